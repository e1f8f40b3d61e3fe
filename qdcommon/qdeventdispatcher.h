#ifndef QD_QDEVENTDISPATCHER_H
#define QD_QDEVENTDISPATCHER_H

#include "qdevents.h"
#include "qdexception.h"
#include "qdsd.h"

#include <boost/iterator/transform_iterator.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

// Hands out positional arguments one at a time. Asking for more than there
// are is fatal; leaving some unused is reported with a warning when the source
// goes away.
class QDSDArgsSource
{
public:
    // The args must be undefined or an array.
    QDSDArgsSource(const std::string& function, const QDSD& args);
    ~QDSDArgsSource();

    QDSDArgsSource(const QDSDArgsSource&) = delete;
    QDSDArgsSource& operator=(const QDSDArgsSource&) = delete;

    QDSD next();
    void done() const;

private:
    std::string mFunction;
    QDSD mArgs;
    std::int32_t mIndex = 0;
};

// Turns a request (a map of named values or an array of positional ones) into
// the positional argument array of a function whose parameter names and
// defaults were given at construction. Defaults given as an array are
// right-aligned with the names; given as a map they are matched by name.
class QDSDArgsMapper
{
public:
    // A request that cannot be mapped; the reason has already been logged as a
    // warning and is the exception's text.
    class BadArgs : public QDException
    {
    public:
        explicit BadArgs(const std::string& what) : QDException(what) {}
    };

    // Malformed names or defaults are programming errors and fatal.
    QDSDArgsMapper(const std::string& function, const QDSD& names, const QDSD& defaults);

    // Throws BadArgs for a request that is not undefined, a map or an array,
    // or that leaves a parameter without a value or a default.
    QDSD map(const QDSD& argsmap) const;

    // The elements as strings, joined by ", ".
    static std::string formatlist(const QDSD& list);

private:
    std::string mFunction;
    QDSD mNames;
    std::map<std::string, std::int32_t> mIndexes;
    QDSD mDefaults;
    std::vector<std::uint8_t> mHas;
};

// Calls one of a table of named operations for each event, chosen by the
// string value of the event's key member.
//
// A request that names no operation, fails an operation's prototype or lacks
// an operation's arguments is refused with a warning and, when the request
// names a "reply" pump, an error reply carrying its "reqid". Mistakes in the
// registration itself are fatal.
class QDEventDispatcher
{
public:
    using Callable = std::function<void(const QDSD&)>;
    using args_source = std::function<QDSD()>;
    using invoker_function = std::function<void(const args_source&)>;
    using NameDesc = std::pair<std::string, std::string>;

    QDEventDispatcher(const std::string& desc, const std::string& key);
    virtual ~QDEventDispatcher();

    QDEventDispatcher(const QDEventDispatcher&) = delete;
    QDEventDispatcher& operator=(const QDEventDispatcher&) = delete;

    // Registers an operation taking the whole event, which must first match
    // the required prototype (undefined accepts anything). A name already
    // registered keeps its first operation.
    void add(const std::string& name, const std::string& desc, const Callable& callable,
             const QDSD& required = QDSD());
    void add(const std::string& name, const std::string& desc, void (*f)(const QDSD&),
             const QDSD& required = QDSD());

    // Registers a member function of a subclass (taking const QDSD&) to be
    // called on this object.
    template <typename CLASS, typename METHOD>
    void addMethod(const std::string& name, const std::string& desc, const METHOD& method,
                   const QDSD& required = QDSD())
    {
        CLASS* downcast = dynamic_cast<CLASS*>(this);
        if (!downcast)
        {
            addFail(name, typeid(CLASS).name());
            return;
        }
        add(name, desc,
            Callable([downcast, method](const QDSD& event) { std::invoke(method, downcast, event); }),
            required);
    }

    // Registers a free function with typed parameters. The request's values
    // are mapped onto the parameter names (defaults as for QDSDArgsMapper) and
    // converted to the parameter types in declaration order.
    template <typename R, typename... ARGS>
    void add(const std::string& name, const std::string& desc, R (*f)(ARGS...), const QDSD& params,
             const QDSD& defaults = QDSD())
    {
        addMapParamsDispatchEntry(name, desc, invoker<R (*)(ARGS...)>(f), params, defaults);
    }

    void addMapParamsDispatchEntry(const std::string& name, const std::string& desc,
                                   const invoker_function& invoker, const QDSD& params, const QDSD& defaults);

    // Fatal: the dispatcher is not an object of the named class.
    void addFail(const std::string& name, const std::string& classname) const;

    // False, logging nothing, when no operation has that name.
    bool try_call(const std::string& name, const QDSD& event) const;
    bool try_call(const QDSD& event) const;
    // As try_call, but a request naming no operation is refused with a warning
    // and an error reply.
    void operator()(const QDSD& event) const;

    // {"name", "desc", and what the operation adds: "required", "optional"},
    // or undefined for an unknown name.
    QDSD getMetadata(const std::string& name) const;

    std::string getDesc() const { return mDesc; }
    std::string getDispatchKey() const { return mKey; }

    // Sends {"error": text} to the request's "reply" pump, stamped with its
    // "reqid"; nothing when the request names no reply pump.
    static void replyError(const std::string& text, const QDSD& request);

    // The value converter of a typed parameter.
    template <typename U> static U convertArg(const QDSD& value)
    {
        if constexpr (std::is_same_v<U, QDSD>)
        {
            return value;
        }
        else if constexpr (std::is_same_v<U, bool>)
        {
            return value.asBoolean();
        }
        else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>)
        {
            return static_cast<U>(value.asInteger());
        }
        else if constexpr (std::is_floating_point_v<U>)
        {
            return static_cast<U>(value.asReal());
        }
        else if constexpr (std::is_same_v<U, std::string>)
        {
            return value.asString();
        }
        else if constexpr (std::is_same_v<U, QDUUID>)
        {
            return value.asUUID();
        }
        else if constexpr (std::is_same_v<U, QDDate>)
        {
            return value.asDate();
        }
        else if constexpr (std::is_same_v<U, QDURI>)
        {
            return value.asURI();
        }
        else if constexpr (std::is_same_v<U, QDSD::Binary>)
        {
            return value.asBinary();
        }
        else
        {
            return U(value);
        }
    }

    // Calls a typed function with arguments taken one by one from a source.
    template <typename FUNC> class invoker;

    template <typename R, typename... ARGS> class invoker<R (*)(ARGS...)>
    {
    public:
        explicit invoker(R (*f)(ARGS...)) : mFunction(f) {}

        void operator()(const args_source& src) const
        {
            // A braced list evaluates its elements in order, so the arguments
            // are taken in declaration order.
            std::tuple<std::remove_cvref_t<ARGS>...> values{convertArg<std::remove_cvref_t<ARGS>>(src())...};
            std::apply(mFunction, std::move(values));
        }

    private:
        R (*mFunction)(ARGS...);
    };

protected:
    class DispatchEntry;
    class QDSDDispatchEntry;
    class ParamsDispatchEntry;
    class MapParamsDispatchEntry;
    using DispatchMap = std::map<std::string, std::shared_ptr<DispatchEntry>>;

public:
    static NameDesc makeNameDesc(const DispatchMap::value_type& item);
    using const_iterator =
        boost::transform_iterator<NameDesc (*)(const DispatchMap::value_type&), DispatchMap::const_iterator>;

    // (name, description) of every operation, in name order.
    const_iterator begin() const { return const_iterator(mDispatch.begin(), makeNameDesc); }
    const_iterator end() const { return const_iterator(mDispatch.end(), makeNameDesc); }

private:
    void addEntry(const std::string& name, const std::shared_ptr<DispatchEntry>& entry);

    std::string mDesc;
    std::string mKey;
    DispatchMap mDispatch;
};

// A dispatcher listening on its own event stream: every event posted there is
// dispatched, and then goes on to the stream's other listeners. A taken pump
// name gets a numeric suffix; the dispatcher's description keeps the name
// asked for.
class QDDispatchListener : public QDEventDispatcher
{
public:
    QDDispatchListener(const std::string& pumpname, const std::string& key);
    ~QDDispatchListener() override;

    // The name the stream was registered under.
    std::string getPumpName() const { return mPump.getName(); }

    // Dispatches the event; false, so that it reaches the other listeners.
    bool process(const QDSD& event);

private:
    QDEventStream mPump;
    QDTempBoundListener mBoundListener;
};

#endif
