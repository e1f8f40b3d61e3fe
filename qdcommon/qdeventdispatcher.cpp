/*
 * Routes a request to a named operation and shapes its data to suit that operation. The dispatcher
 * reads the name from the event's key member, finds the entry in its table and lets that entry
 * check or convert the event before the function runs. Entries for whole-event functions compare
 * the event with a prototype; entries for typed functions map it to a positional array, which is
 * then handed out one value at a time. Requests that fail on the way are logged and answered
 * through replyError(). The listener class at the end feeds the events of its own pump into the
 * same path.
 */
#include "qdeventdispatcher.h"

#include "qderror.h"
#include "qdsdserialize.h"
#include "qdsdutil.h"

#include <sstream>

namespace
{

// The notation form of a value, for messages.
std::string notation(const QDSD& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

} // namespace

QDSDArgsSource::QDSDArgsSource(const std::string& function, const QDSD& args)
    : mFunction(function), mArgs(args)
{
    if (!(mArgs.isUndefined() || mArgs.isArray()))
    {
        QD_LOG_ERROR("QDSDArgsSource") << function << " needs an args array instead of " << args;
    }
}

QDSDArgsSource::~QDSDArgsSource()
{
    // Runs also when the call ends by an exception. done() keeps no record of having run, so
    // calling it earlier by hand does not cancel this check.
    done();
}

QDSD QDSDArgsSource::next()
{
    // With three arguments, mIndex 0 to 2 pass and a fourth request stops here.
    if (mIndex >= static_cast<std::int32_t>(mArgs.size()))
    {
        QD_LOG_ERROR("QDSDArgsSource")
            << mFunction << " requires more arguments than the " << mArgs.size() << " provided: " << mArgs;
        return QDSD();
    }
    // After the increment mIndex equals the number of values handed out, which is what done()
    // compares with the size.
    return mArgs[mIndex++];
}

void QDSDArgsSource::done() const
{
    if (mIndex < static_cast<std::int32_t>(mArgs.size()))
    {
        QD_LOG_WARN("QDSDArgsSource") << mFunction << " only consumed " << mIndex << " of the "
                                      << mArgs.size() << " arguments provided: " << mArgs;
    }
}

QDSDArgsMapper::QDSDArgsMapper(const std::string& function, const QDSD& names, const QDSD& defaults)
    : mFunction(function), mNames(names)
{
    if (!(names.isUndefined() || names.isArray()))
    {
        QD_LOG_ERROR("QDSDArgsMapper") << function << " names must be an array, not " << names;
        return;
    }
    const std::size_t nparams = names.size();
    // The length of mHas is the parameter count that map() works with; a zero means the parameter
    // at that position has no default.
    mHas.assign(nparams, 0);
    for (std::size_t i = 0; i < nparams; ++i)
    {
        // A name listed twice keeps only its last position here.
        mIndexes[names[i].asString()] = static_cast<std::int32_t>(i);
    }
    // Gives mDefaults one undefined element per name, so defaults can be stored by position below.
    for (std::size_t i = 0; i < nparams; ++i)
    {
        mDefaults.append(QDSD());
    }

    if (defaults.isUndefined() || defaults.isArray())
    {
        const std::size_t ndefaults = defaults.size();
        if (ndefaults > nparams)
        {
            QD_LOG_ERROR("QDSDArgsMapper")
                << function << " names array " << names << " shorter than defaults array " << defaults;
            return;
        }
        // Right alignment: for names a, b, c and defaults [7, 8] the offset is 1, so b gets 7, c
        // gets 8 and a stays without a default.
        const std::size_t offset = nparams - ndefaults;
        for (std::size_t i = 0; i < ndefaults; ++i)
        {
            mDefaults[offset + i] = defaults[i];
            mHas[offset + i] = 1;
        }
    }
    else if (defaults.isMap())
    {
        // Unknown names are collected first so that a single message reports them together.
        QDSD bogus;
        for (auto it = defaults.beginMap(); it != defaults.endMap(); ++it)
        {
            auto found = mIndexes.find(it->first);
            if (found == mIndexes.end())
            {
                bogus.append(it->first);
            }
            else
            {
                // The presence flag is kept apart from the value, so a default that is itself
                // undefined still counts as a default.
                mDefaults[found->second] = it->second;
                mHas[found->second] = 1;
            }
        }
        if (bogus.size())
        {
            QD_LOG_ERROR("QDSDArgsMapper")
                << function << " defaults specified for nonexistent params " << formatlist(bogus);
        }
    }
    else
    {
        QD_LOG_ERROR("QDSDArgsMapper") << function << " defaults must be a map or an array, not " << defaults;
    }
}

// Fills one slot per parameter: first from the request, then from the defaults. Slots still empty
// after both are collected and reported in one exception.
QDSD QDSDArgsMapper::map(const QDSD& argsmap) const
{
    if (!(argsmap.isUndefined() || argsmap.isMap() || argsmap.isArray()))
    {
        const std::string text = mFunction + " map() needs a map or array, not " + notation(argsmap);
        QD_LOG_WARN("QDSDArgsMapper") << text;
        QD_THROW(BadArgs(text));
    }
    const std::size_t nslots = mHas.size();
    // The loop below would leave args undefined without parameters, so an actual empty array is
    // returned. Whatever the request holds is ignored.
    if (!nslots)
    {
        return QDSD::emptyArray();
    }

    QDSD args;
    for (std::size_t i = 0; i < nslots; ++i)
    {
        args.append(QDSD());
    }
    // Records that a value was passed, not what it was: an undefined value given explicitly fills
    // its slot and keeps the default out.
    std::vector<std::uint8_t> filled(nslots, 0);

    if (argsmap.isArray())
    {
        std::size_t passed = argsmap.size();
        // Surplus positional values are dropped from the end: five values for three parameters
        // keep the first three.
        if (passed > nslots)
        {
            QD_LOG_WARN("QDSDArgsMapper") << mFunction << " needs " << nslots << " params, ignoring last "
                                          << (passed - nslots) << " of passed " << passed << ": " << argsmap;
            passed = nslots;
        }
        for (std::size_t i = 0; i < passed; ++i)
        {
            args[i] = argsmap[i];
            filled[i] = 1;
        }
    }
    else
    {
        // An undefined request also takes this branch, which leaves its slots to the defaults.
        for (auto it = argsmap.beginMap(); it != argsmap.endMap(); ++it)
        {
            auto found = mIndexes.find(it->first);
            if (found == mIndexes.end())
            {
                QD_LOG_DEBUG("QDSDArgsMapper") << mFunction << " ignoring " << it->first << "=" << it->second;
                // Not an error, because the dispatcher passes the whole event, including members
                // such as its own key that need not be parameters.
                continue;
            }
            args[found->second] = it->second;
            filled[found->second] = 1;
        }
    }

    QDSD missing;
    for (std::size_t i = 0; i < nslots; ++i)
    {
        if (filled[i])
        {
            continue;
        }
        if (mHas[i])
        {
            args[i] = mDefaults[i];
        }
        else
        {
            missing.append(mNames[i]);
        }
    }
    if (missing.size())
    {
        const std::string text =
            mFunction + " missing required arguments " + formatlist(missing) + " from " + notation(argsmap);
        QD_LOG_WARN("QDSDArgsMapper") << text;
        QD_THROW(BadArgs(text));
    }
    return args;
}

// An empty list gives an empty string.
std::string QDSDArgsMapper::formatlist(const QDSD& list)
{
    std::string out;
    for (auto it = list.beginArray(); it != list.endArray(); ++it)
    {
        if (it != list.beginArray())
        {
            out += ", ";
        }
        out += it->asString();
    }
    return out;
}

// What the dispatch table stores: the dispatcher needs just call() and addMetadata(), whatever the
// kind of operation. mDesc is public so that getMetadata() and makeNameDesc() can read it.
class QDEventDispatcher::DispatchEntry
{
public:
    explicit DispatchEntry(const std::string& desc) : mDesc(desc) {}
    virtual ~DispatchEntry() = default;

    virtual void call(const std::string& context, const QDSD& event) const = 0;
    virtual QDSD addMetadata(QDSD meta) const = 0;

    std::string mDesc;
};

class QDEventDispatcher::QDSDDispatchEntry : public QDEventDispatcher::DispatchEntry
{
public:
    QDSDDispatchEntry(const std::string& desc, const Callable& func, const QDSD& required)
        : DispatchEntry(desc), mFunc(func), mRequired(required)
    {
    }

    void call(const std::string& context, const QDSD& event) const override
    {
        // An empty text means the event matches; otherwise it says what is wrong and becomes part
        // of the error reply.
        const std::string mismatch = qdsd_matches(mRequired, event);
        if (!mismatch.empty())
        {
            const std::string text = context + ": bad request: " + mismatch;
            QD_LOG_WARN("QDEventDispatcher") << text;
            replyError(text, event);
            return;
        }
        // Exceptions from the function are not caught here and reach whoever dispatched the event.
        mFunc(event);
    }

    QDSD addMetadata(QDSD meta) const override
    {
        meta["required"] = mRequired;
        return meta;
    }

private:
    Callable mFunc;
    QDSD mRequired;
};

class QDEventDispatcher::ParamsDispatchEntry : public QDEventDispatcher::DispatchEntry
{
public:
    ParamsDispatchEntry(const std::string& desc, const invoker_function& func)
        : DispatchEntry(desc), mInvoker(func)
    {
    }

    void call(const std::string& context, const QDSD& args) const override
    {
        // The invoker draws on src by reference, so src must live until the call is over. Its
        // destructor then reports arguments left unused, with the context as function name.
        QDSDArgsSource src(context, args);
        mInvoker([&src] { return src.next(); });
    }

private:
    invoker_function mInvoker;
};

// Adds the mapping step in front of the positional call, and keeps required and optional names
// apart for getMetadata().
class QDEventDispatcher::MapParamsDispatchEntry : public QDEventDispatcher::ParamsDispatchEntry
{
public:
    MapParamsDispatchEntry(const std::string& name, const std::string& desc, const invoker_function& func,
                           const QDSD& params, const QDSD& defaults)
        : ParamsDispatchEntry(desc, func), mMapper(name, params, defaults)
    {
        // Every parameter starts as required; those with a default are moved to optional below.
        // Params [a, b, c] with defaults [7, 8] end as required {a} and optional {b: 7, c: 8}.
        for (auto it = params.beginArray(); it != params.endArray(); ++it)
        {
            mRequired[it->asString()] = QDSD();
        }
        if (defaults.isUndefined() || defaults.isArray())
        {
            const std::size_t nparams = params.size();
            const std::size_t ndefaults = defaults.size();
            // Must follow the same alignment as the mapper's constructor, or the metadata would
            // disagree with what a call accepts.
            const std::size_t offset = nparams - ndefaults;
            for (std::size_t i = 0; i < ndefaults; ++i)
            {
                const std::string pname = params[offset + i].asString();
                mRequired.erase(pname);
                mOptional[pname] = defaults[i];
            }
        }
        else if (defaults.isMap())
        {
            mOptional = defaults;
            for (auto it = defaults.beginMap(); it != defaults.endMap(); ++it)
            {
                mRequired.erase(it->first);
            }
        }
    }

    void call(const std::string& context, const QDSD& event) const override
    {
        QDSD args;
        // Only the mapping is guarded, so a BadArgs thrown inside the called function is not
        // turned into a reply here. The mapper has logged the reason already.
        try
        {
            args = mMapper.map(event);
        }
        catch (const QDSDArgsMapper::BadArgs& e)
        {
            replyError(e.what(), event);
            return;
        }
        // The mapped array has one element per parameter name, so the argument source runs short
        // or has leftovers only when the number of names differs from the number the function
        // takes.
        ParamsDispatchEntry::call(context, args);
    }

    QDSD addMetadata(QDSD meta) const override
    {
        meta["required"] = mRequired;
        meta["optional"] = mOptional;
        return meta;
    }

private:
    QDSDArgsMapper mMapper;
    QDSD mRequired;
    QDSD mOptional;
};

QDEventDispatcher::QDEventDispatcher(const std::string& desc, const std::string& key) : mDesc(desc), mKey(key)
{
}

QDEventDispatcher::~QDEventDispatcher() = default;

void QDEventDispatcher::addEntry(const std::string& name, const std::shared_ptr<DispatchEntry>& entry)
{
    mDispatch.emplace(name, entry);
}

void QDEventDispatcher::add(const std::string& name, const std::string& desc, const Callable& callable,
                            const QDSD& required)
{
    addEntry(name, std::make_shared<QDSDDispatchEntry>(desc, callable, required));
}

// Being no template, this overload is preferred over the typed add() for a plain function taking
// const QDSD&, so the fourth argument is read as a prototype and not as parameter names. The
// explicit Callable selects the overload above.
void QDEventDispatcher::add(const std::string& name, const std::string& desc, void (*f)(const QDSD&),
                            const QDSD& required)
{
    add(name, desc, Callable(f), required);
}

void QDEventDispatcher::addMapParamsDispatchEntry(const std::string& name, const std::string& desc,
                                                  const invoker_function& invoker, const QDSD& params,
                                                  const QDSD& defaults)
{
    addEntry(name, std::make_shared<MapParamsDispatchEntry>(name, desc, invoker, params, defaults));
}

void QDEventDispatcher::addFail(const std::string& name, const std::string& classname) const
{
    QD_LOG_ERROR("QDEventDispatcher")
        << "QDEventDispatcher(" << mDesc << ")::add(" << name
        << "): " << QDError::Log::demangle(classname.c_str()) << " is not a subclass of QDEventDispatcher";
}

// True means that the name was found, not that the operation ran: the entry may have refused the
// request and sent an error reply.
bool QDEventDispatcher::try_call(const std::string& name, const QDSD& event) const
{
    auto found = mDispatch.find(name);
    if (found == mDispatch.end())
    {
        return false;
    }
    found->second->call("QDEventDispatcher(" + mDesc + ") calling '" + name + "'", event);
    return true;
}

bool QDEventDispatcher::try_call(const QDSD& event) const
{
    return try_call(event[mKey].asString(), event);
}

void QDEventDispatcher::operator()(const QDSD& event) const
{
    const std::string name = event[mKey].asString();
    if (!try_call(name, event))
    {
        const std::string text = "QDEventDispatcher(" + mDesc + "): bad " + mKey + " value '" + name + "'";
        QD_LOG_WARN("QDEventDispatcher") << text;
        replyError(text, event);
    }
}

QDSD QDEventDispatcher::getMetadata(const std::string& name) const
{
    auto found = mDispatch.find(name);
    if (found == mDispatch.end())
    {
        return QDSD();
    }
    QDSD meta;
    meta["name"] = name;
    meta["desc"] = found->second->mDesc;
    return found->second->addMetadata(meta);
}

void QDEventDispatcher::replyError(const std::string& text, const QDSD& request)
{
    QDSD reply;
    reply["error"] = text;
    sendReply(reply, request, "reply");
}

// Applied by the iterators to each table item as it is read, so callers get copies of the two
// strings and never see the entry itself.
QDEventDispatcher::NameDesc QDEventDispatcher::makeNameDesc(const DispatchMap::value_type& item)
{
    return NameDesc(item.first, item.second->mDesc);
}

QDDispatchListener::QDDispatchListener(const std::string& pumpname, const std::string& key)
    : QDEventDispatcher(pumpname, key), mPump(pumpname, true)
{
    // The lambda holds this, so the object must stay at its address; the base class forbids
    // copying. mBoundListener is declared after mPump and is therefore destroyed before it.
    mBoundListener = mPump.listen("self", [this](const QDSD& event) { return process(event); });
}

QDDispatchListener::~QDDispatchListener() = default;

bool QDDispatchListener::process(const QDSD& event)
{
    (*this)(event);
    return false;
}
