/*
 * Keeps a cache from ids to agent and group names, fills it by asking an upstream host, and
 * answers the same questions for other hosts. A lookup that misses puts the id in an ask queue
 * and, where someone waits for the answer, adds an entry to the reply queue. The owner must call
 * processPending regularly: it sends the queued asks and delivers answers whose entries have
 * arrived. Message handlers run in between, storing replies in the cache and telling the
 * observers. The entries can be saved to a file and loaded again by a later session.
 */
#include "qdcachename.h"

#include "qderror.h"
#include "qdframetimer.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"
#include "qdsd.h"
#include "qdsdserialize.h"
#include "qdtimer.h"

#include <cctype>
#include <list>
#include <map>
#include <memory>
#include <set>

QDCacheName* gCacheName = nullptr;

namespace
{

// Keys of the cache file, shared by importFile and exportFile. Changing one makes the matching
// data in files already written unreadable.
const std::string AGENTS("agents");
const std::string GROUPS("groups");
const std::string CTIME("ctime");
const std::string FIRST("first");
const std::string LAST("last");
const std::string NAME("name");

// Last name stored for agents that have a single name. buildFullName and buildUsername drop it
// again, so it stays out of the text they return.
const std::string SINGLE_NAME_LAST("Resident");

// An id asked for is not asked again for this long while its reply is due.
constexpr std::uint32_t PENDING_TIMEOUT_SECS = 300;
// Cache file entries older than this are not loaded.
constexpr std::uint32_t CACHE_FILE_MAX_AGE_SECS = 7 * 24 * 60 * 60;
// processPending does its work at most once per this interval, however often it is called.
constexpr float PROCESS_INTERVAL_SECS = 0.1f;

// A function-local static is built on first use, so texts can be registered even while other
// static objects are still being initialized.
std::map<std::string, std::string>& defaultNames()
{
    static std::map<std::string, std::string> names;
    return names;
}

// Entry ages and ask times are both taken from this clock, so they can be compared with values it
// gives later.
std::uint32_t nowSeconds()
{
    return static_cast<std::uint32_t>(QDTimer::getTotalSeconds());
}

// Both parts are needed: an address without a port, or a port without an address, counts as no
// host.
bool hostIsSet(const QDHost& host)
{
    return host.getAddress() != 0 && host.getPort() != 0;
}

using entry_map_t = std::map<QDUUID, std::unique_ptr<QDCacheNameEntry>>;

// Packs answers to other hosts: one open message per host and kind, sent
// when full, when the host or kind changes, or when the sender goes.
class ReplySender
{
public:
    explicit ReplySender(QDMessageSystem* msg) : mMsg(msg) {}
    ~ReplySender() { flush(); }

    void send(const QDUUID& id, const QDCacheNameEntry& entry, const QDHost& host)
    {
        // The message name depends on the kind and the destination on the host, so a change of
        // either needs a new message. Two agents and then a group for one host give two messages,
        // the first with two blocks if they fit.
        if (!mPending || mCurrIsGroup != entry.mIsGroup || !(mCurrHost == host))
        {
            // This must come before mCurrHost is overwritten, because flush sends the open message
            // to the host stored there.
            flush();
            mPending = true;
            mCurrIsGroup = entry.mIsGroup;
            mCurrHost = host;
            mMsg->newMessageFast(mCurrIsGroup ? _PREHASH_UUIDGroupNameReply : _PREHASH_UUIDNameReply);
        }
        mMsg->nextBlockFast(_PREHASH_UUIDNameBlock);
        mMsg->addUUIDFast(_PREHASH_ID, id);
        if (mCurrIsGroup)
        {
            mMsg->addStringFast(_PREHASH_GroupName, entry.mGroupName);
        }
        else
        {
            mMsg->addStringFast(_PREHASH_FirstName, entry.mFirstName);
            mMsg->addStringFast(_PREHASH_LastName, entry.mLastName);
        }
        // A full message goes out at once, which clears mPending, so the next send starts a new
        // one.
        if (mMsg->isSendFullFast(_PREHASH_UUIDNameBlock))
        {
            flush();
        }
    }

    void flush()
    {
        if (mPending)
        {
            mMsg->sendReliable(mCurrHost);
            mPending = false;
        }
    }

private:
    QDMessageSystem* mMsg;
    bool mPending = false;
    bool mCurrIsGroup = false;
    QDHost mCurrHost;
};

// Someone waiting for a name: either a local callback held in mSignal or a remote host in mHost.
// The signal is created when a callback is set, so a null mSignal marks an entry that has just a
// host to answer.
struct PendingReply
{
    QDUUID mID;
    std::unique_ptr<QDCacheName::callback_signal_t> mSignal;
    QDHost mHost;

    PendingReply(const QDUUID& id, const QDHost& host) : mID(id), mHost(host) {}

    QDCacheName::callback_connection_t setCallback(const QDCacheName::callback_slot_t& slot)
    {
        if (!mSignal)
        {
            mSignal = std::make_unique<QDCacheName::callback_signal_t>();
        }
        return mSignal->connect(slot);
    }

    // A null id doubles as the "answered" mark, so the id can't be looked up or reported after
    // this call.
    void done() { mID.setNull(); }
    bool isDone() const { return mID.isNull(); }
};

} // namespace

class QDCacheName::Impl
{
public:
    explicit Impl(QDMessageSystem* msg) : mMsg(msg) { mProcessTimer.resetWithExpiry(0.f); }

    QDMessageSystem* mMsg;
    QDHost mUpstreamHost;
    entry_map_t mCache;
    std::map<std::string, QDUUID> mReverseCache;
    std::set<QDUUID> mAskNameQueue;
    std::set<QDUUID> mAskGroupQueue;
    // Maps an id to the second it was last queued. It outlives the ask queues, which are emptied
    // on sending, and so holds back repeats while a reply is due.
    std::map<QDUUID, std::uint32_t> mPendingQueue;
    // Waiting entries stay here until their id is in the cache; the 300 s limit on asking doesn't
    // remove them.
    std::list<PendingReply> mReplyQueue;
    callback_signal_t mSignal;
    QDFrameTimer mProcessTimer;

    // The cache keeps ownership of the entry. A later reply updates it in place, but clear() and
    // an import of the same id destroy it, so don't hold the pointer across those calls.
    QDCacheNameEntry* find(const QDUUID& id)
    {
        auto it = mCache.find(id);
        return it == mCache.end() ? nullptr : it->second.get();
    }

    // Queues the id for asking unless it was queued in the last 300 s.
    void queue(const QDUUID& id, bool is_group)
    {
        const std::uint32_t now = nowSeconds();
        auto pending = mPendingQueue.find(id);
        // An id queued at second 1000 is still held back at 1300, because 1000 >= 1300 - 300, and
        // can be queued again from 1301.
        if (pending != mPendingQueue.end() && pending->second >= now - PENDING_TIMEOUT_SECS)
        {
            return;
        }
        mPendingQueue[id] = now;
        (is_group ? mAskGroupQueue : mAskNameQueue).insert(id);
    }

    // Relies on a default QDHost failing hostIsSet, so that processPendingReplies runs the
    // callback and sends nothing over the network.
    callback_connection_t addPending(const QDUUID& id, const callback_slot_t& callback)
    {
        mReplyQueue.emplace_back(id, QDHost());
        return mReplyQueue.back().setCallback(callback);
    }

    void addPending(const QDUUID& id, const QDHost& host) { mReplyQueue.emplace_back(id, host); }

    // Packs as many ids into a message as fit and opens the next one when another id needs it.
    void sendRequest(const char* msg_name, const std::set<QDUUID>& queue)
    {
        if (queue.empty())
        {
            return;
        }
        bool start_new_message = true;
        for (const QDUUID& id : queue)
        {
            if (start_new_message)
            {
                start_new_message = false;
                mMsg->newMessageFast(msg_name);
            }
            mMsg->nextBlockFast(_PREHASH_UUIDNameBlock);
            mMsg->addUUIDFast(_PREHASH_ID, id);
            if (mMsg->isSendFullFast(_PREHASH_UUIDNameBlock))
            {
                start_new_message = true;
                mMsg->sendReliable(mUpstreamHost);
            }
        }
        // The flag is still set if the last id filled its message, which has then been sent
        // already. Sending again here would repeat the call with no message open.
        if (!start_new_message)
        {
            mMsg->sendReliable(mUpstreamHost);
        }
    }

    // The sets are emptied whether or not an answer ever comes. Nothing here asks again by itself:
    // the id has to be looked up once more after its entry in mPendingQueue has expired or been
    // erased.
    void processPendingAsks()
    {
        sendRequest(_PREHASH_UUIDNameRequest, mAskNameQueue);
        sendRequest(_PREHASH_UUIDGroupNameRequest, mAskGroupQueue);
        mAskNameQueue.clear();
        mAskGroupQueue.clear();
    }

    void processPendingReplies()
    {
        // Callbacks may call get() and so append to this queue while it is being walked. That
        // works because adding to a std::list leaves its iterators and references valid.
        for (PendingReply& reply : mReplyQueue)
        {
            const QDCacheNameEntry* entry = find(reply.mID);
            if (!entry || !reply.mSignal)
            {
                continue;
            }
            if (entry->mIsGroup)
            {
                (*reply.mSignal)(reply.mID, entry->mGroupName, true);
            }
            else
            {
                (*reply.mSignal)(reply.mID, buildFullName(entry->mFirstName, entry->mLastName), false);
            }
        }

        // Remote answers need a second pass, since done() nulls the id that the callbacks above
        // are given. It also means no callback runs while the sender has a message open.
        ReplySender sender(mMsg);
        for (PendingReply& reply : mReplyQueue)
        {
            const QDCacheNameEntry* entry = find(reply.mID);
            if (!entry)
            {
                continue;
            }
            if (hostIsSet(reply.mHost))
            {
                sender.send(reply.mID, *entry, reply.mHost);
            }
            reply.done();
        }
        mReplyQueue.remove_if([](const PendingReply& reply) { return reply.isDone(); });
    }

    // Answers from the cache what it can and passes the rest upstream, remembering who asked.
    // Without an upstream host the whole request is dropped, including ids that are already
    // cached.
    void processUUIDRequest(QDMessageSystem* msg, bool is_group)
    {
        if (!hostIsSet(mUpstreamHost))
        {
            QD_LOG_WARN() << "QDCacheName - got UUID name/group request, but no upstream provider!";
            return;
        }
        const QDHost from_host = msg->getSender();
        ReplySender sender(msg);
        const S32 count = msg->getNumberOfBlocksFast(_PREHASH_UUIDNameBlock);
        for (S32 i = 0; i < count; ++i)
        {
            QDUUID id;
            msg->getUUIDFast(_PREHASH_UUIDNameBlock, _PREHASH_ID, id, i);
            const QDCacheNameEntry* entry = find(id);
            if (entry)
            {
                // Ids of agents and groups share one cache, so an id can be found under the other
                // kind. It is then neither answered nor asked for again.
                if (entry->mIsGroup == is_group)
                {
                    sender.send(id, *entry, from_host);
                }
                else
                {
                    QD_LOG_WARN() << "QDCacheName - Asked for " << (is_group ? "group" : "user") << " name, "
                                  << "but found " << (entry->mIsGroup ? "group" : "user") << ": " << id;
                }
            }
            else
            {
                queue(id, is_group);
                // Done even if queue() held the ask back: a second host asking within 300 s is
                // served by the reply already due.
                addPending(id, from_host);
            }
        }
    }

    // Stores the names from a reply and tells the observers block by block. Callbacks given to
    // get() don't run here; they wait for the next processPendingReplies.
    void processUUIDReply(QDMessageSystem* msg, bool is_group)
    {
        const S32 count = msg->getNumberOfBlocksFast(_PREHASH_UUIDNameBlock);
        for (S32 i = 0; i < count; ++i)
        {
            QDUUID id;
            msg->getUUIDFast(_PREHASH_UUIDNameBlock, _PREHASH_ID, id, i);
            // operator[] adds a null slot for a new id, which is filled at once because the rest
            // of the code dereferences cached entries without a check.
            std::unique_ptr<QDCacheNameEntry>& slot = mCache[id];
            if (!slot)
            {
                slot = std::make_unique<QDCacheNameEntry>();
            }
            QDCacheNameEntry& entry = *slot;
            // The answer is in, so a later lookup that needs the id again may ask at once and not
            // wait out the 300 s.
            mPendingQueue.erase(id);
            entry.mIsGroup = is_group;
            entry.mCreateTime = nowSeconds();
            if (is_group)
            {
                std::string name;
                msg->getStringFast(_PREHASH_UUIDNameBlock, _PREHASH_GroupName, name, i);
                entry.mGroupName = scrubbed(name);
                mSignal(id, entry.mGroupName, true);
                mReverseCache[entry.mGroupName] = id;
            }
            else
            {
                std::string first;
                std::string last;
                msg->getStringFast(_PREHASH_UUIDNameBlock, _PREHASH_FirstName, first, i);
                msg->getStringFast(_PREHASH_UUIDNameBlock, _PREHASH_LastName, last, i);
                // Scrubbed like group names: they reach the cache file and
                // the names of chat log files.
                entry.mFirstName = scrubbed(first);
                entry.mLastName = scrubbed(last);
                std::string full_name;
                if (!entry.mLastName.empty())
                {
                    full_name = buildFullName(entry.mFirstName, entry.mLastName);
                }
                else
                {
                    // A reply may carry the whole name in the first-name field. "Ann Resident"
                    // with an empty last name is stored as "Ann" and "Resident", from which
                    // buildFullName gives "Ann" again, the same text observers get here.
                    full_name = cleanFullName(entry.mFirstName);
                    entry.mFirstName = full_name;
                    entry.mLastName = SINGLE_NAME_LAST;
                }
                mSignal(id, full_name, false);
                mReverseCache[full_name] = id;
            }
        }
    }

    static void handleUUIDNameRequest(QDMessageSystem* msg, void** userdata)
    {
        reinterpret_cast<Impl*>(userdata)->processUUIDRequest(msg, false);
    }
    static void handleUUIDGroupNameRequest(QDMessageSystem* msg, void** userdata)
    {
        reinterpret_cast<Impl*>(userdata)->processUUIDRequest(msg, true);
    }
    static void handleUUIDNameReply(QDMessageSystem* msg, void** userdata)
    {
        reinterpret_cast<Impl*>(userdata)->processUUIDReply(msg, false);
    }
    static void handleUUIDGroupNameReply(QDMessageSystem* msg, void** userdata)
    {
        reinterpret_cast<Impl*>(userdata)->processUUIDReply(msg, true);
    }
};

// A null message system is accepted: no handlers are registered and processPending stops early,
// which leaves a cache that works from imported entries.
QDCacheName::QDCacheName(QDMessageSystem* msg) : impl(*new Impl(msg))
{
    if (!msg)
    {
        return;
    }
    // impl is a reference, so this is the address of the Impl object itself, which the static
    // handlers cast back.
    void** data = reinterpret_cast<void**>(&impl);
    msg->setHandlerFuncFast(_PREHASH_UUIDNameRequest, Impl::handleUUIDNameRequest, data);
    msg->setHandlerFuncFast(_PREHASH_UUIDNameReply, Impl::handleUUIDNameReply, data);
    msg->setHandlerFuncFast(_PREHASH_UUIDGroupNameRequest, Impl::handleUUIDGroupNameRequest, data);
    msg->setHandlerFuncFast(_PREHASH_UUIDGroupNameReply, Impl::handleUUIDGroupNameReply, data);
}

QDCacheName::~QDCacheName()
{
    delete &impl;
}

void QDCacheName::setUpstream(const QDHost& upstream_host)
{
    impl.mUpstreamHost = upstream_host;
}

QDCacheName::callback_connection_t QDCacheName::addObserver(const callback_slot_t& callback)
{
    return impl.mSignal.connect(callback, boost::signals2::at_back);
}

void QDCacheName::clear()
{
    impl.mCache.clear();
}

// Replaces control characters, those with codes below 32, by '?'. The cast to unsigned matters:
// where char is signed, bytes of 128 and up are negative and would be replaced too, which would
// ruin UTF-8 names.
std::string QDCacheName::scrubbed(const std::string& name)
{
    std::string text = name;
    for (char& c : text)
    {
        if (static_cast<unsigned char>(c) < 32)
        {
            c = '?';
        }
    }
    return text;
}

// "Ann" and "Lee" give "Ann Lee", while "Ann" and "Resident" give "Ann". Agents are filed in
// mReverseCache under this form, so getUUID has to be asked with it.
std::string QDCacheName::buildFullName(const std::string& first, const std::string& last)
{
    if (last.empty() || last == SINGLE_NAME_LAST)
    {
        return first;
    }
    return first + " " + last;
}

std::string QDCacheName::cleanFullName(const std::string& full_name)
{
    const std::size_t at = full_name.find(" " + SINGLE_NAME_LAST);
    return at == std::string::npos ? full_name : full_name.substr(0, at);
}

// Splits at the first space, joins the parts with a dot and lowers the case: "Ann Lee" becomes
// "ann.lee" and "Ann Resident" becomes "ann". A name without a space is returned as it is,
// capitals included.
std::string QDCacheName::buildUsername(const std::string& name)
{
    // The question marks are escaped because two of them followed by ')' form a trigraph, which
    // older C++ standards turn into ']'.
    if (name == "(\?\?\?) (\?\?\?)")
    {
        return "(\?\?\?)";
    }
    const std::size_t space = name.find(' ');
    if (space == std::string::npos)
    {
        return name;
    }
    const std::string first = name.substr(0, space);
    const std::string last = name.substr(space + 1);
    std::string username = last == SINGLE_NAME_LAST ? first : first + "." + last;
    for (char& c : username)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return username;
}

// Takes the username from the trailing parentheses and capitalizes its parts. For "Al (ann.lee)",
// open is 2 and close is 11, so inner is the 7 characters "ann.lee" and the result is "Ann Lee";
// "Al (ann)" gives "Ann". Text that doesn't end in such a group is returned unchanged.
std::string QDCacheName::buildLegacyName(const std::string& complete_name)
{
    const std::size_t open = complete_name.rfind(" (");
    const std::size_t close = complete_name.rfind(')');
    // The closing parenthesis must be the last character, and the distance check keeps the length
    // passed to substr from wrapping below zero.
    if (open == std::string::npos || close != complete_name.size() - 1 || close < open + 2)
    {
        return complete_name;
    }
    std::string inner = complete_name.substr(open + 2, close - open - 2);
    if (inner.empty())
    {
        return complete_name;
    }
    inner[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(inner[0])));
    const std::size_t dot = inner.find('.');
    if (dot == std::string::npos)
    {
        return inner;
    }
    std::string last = inner.substr(dot + 1);
    if (last.empty())
    {
        return inner.substr(0, dot);
    }
    last[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(last[0])));
    return inner.substr(0, dot) + " " + last;
}

// A key that was never localized gives an empty string, so callers show nothing until
// localizeCacheName has set the text.
std::string QDCacheName::defaultName(const std::string& key)
{
    auto it = defaultNames().find(key);
    return it == defaultNames().end() ? std::string() : it->second;
}

std::string QDCacheName::getDefaultName()
{
    return defaultName("waiting");
}

// Sets the text for a key such as "waiting", "none" or "nobody", which the lookups here use. A
// later value for the same key replaces the earlier one.
void QDCacheName::localizeCacheName(std::string key, std::string value)
{
    if (key.empty() || value.empty())
    {
        QD_LOG_WARN() << " Error localizing cache key " << key << " To " << value;
        return;
    }
    defaultNames()[key] = value;
}

// Merges saved names into the cache, replacing entries that have the same id. A parse failure
// returns before the cache is touched; entries with a malformed id or too great an age are
// skipped, and the result is still true.
bool QDCacheName::importFile(std::istream& istr)
{
    QDSD data;
    if (QDSDSerialize::fromXMLDocument(data, istr) == QDSDParser::PARSE_FAILED)
    {
        return false;
    }
    // The age limit is 604800 s. With the clock at 2000000 the bound is 1395200: an entry created
    // at that second is loaded, one created a second earlier is not.
    const std::uint32_t expire_time = nowSeconds() - CACHE_FILE_MAX_AGE_SECS;

    std::size_t count = 0;
    const QDSD& agents = data[AGENTS];
    for (auto it = agents.beginMap(); it != agents.endMap(); ++it)
    {
        QDUUID id;
        if (!id.set(it->first))
        {
            continue;
        }
        const QDSD& agent = it->second;
        const std::uint32_t ctime = static_cast<std::uint32_t>(agent[CTIME].asInteger());
        if (ctime < expire_time)
        {
            continue;
        }
        auto entry = std::make_unique<QDCacheNameEntry>();
        entry->mIsGroup = false;
        entry->mCreateTime = ctime;
        entry->mFirstName = agent[FIRST].asString();
        entry->mLastName = agent[LAST].asString();
        // The reverse entry has to be made first, because the move on the next line leaves entry
        // null.
        impl.mReverseCache[buildFullName(entry->mFirstName, entry->mLastName)] = id;
        impl.mCache[id] = std::move(entry);
        ++count;
    }
    QD_LOG_INFO() << "QDCacheName loaded " << count << " agent names";

    count = 0;
    const QDSD& groups = data[GROUPS];
    for (auto it = groups.beginMap(); it != groups.endMap(); ++it)
    {
        QDUUID id;
        if (!id.set(it->first))
        {
            continue;
        }
        const QDSD& group = it->second;
        const std::uint32_t ctime = static_cast<std::uint32_t>(group[CTIME].asInteger());
        if (ctime < expire_time)
        {
            continue;
        }
        auto entry = std::make_unique<QDCacheNameEntry>();
        entry->mIsGroup = true;
        entry->mCreateTime = ctime;
        entry->mGroupName = group[NAME].asString();
        impl.mReverseCache[entry->mGroupName] = id;
        impl.mCache[id] = std::move(entry);
        ++count;
    }
    QD_LOG_INFO() << "QDCacheName loaded " << count << " group names";
    return true;
}

void QDCacheName::exportFile(std::ostream& ostr)
{
    QDSD data;
    for (const auto& [id, entry] : impl.mCache)
    {
        // scrubbed() writes '?' for control characters, so a first or group name altered that way
        // isn't saved, nor is one that held a '?' from the start.
        if (entry->mFirstName.find('?') != std::string::npos ||
            entry->mGroupName.find('?') != std::string::npos)
        {
            continue;
        }
        const std::string id_str = id.asString();
        if (!entry->mFirstName.empty() && !entry->mLastName.empty())
        {
            data[AGENTS][id_str][FIRST] = entry->mFirstName;
            data[AGENTS][id_str][LAST] = entry->mLastName;
            // The original creation time is saved, not the time of export, so saving and loading
            // again doesn't extend an entry's life.
            data[AGENTS][id_str][CTIME] = static_cast<QDSD::Integer>(entry->mCreateTime);
        }
        else if (entry->mIsGroup && !entry->mGroupName.empty())
        {
            data[GROUPS][id_str][NAME] = entry->mGroupName;
            data[GROUPS][id_str][CTIME] = static_cast<QDSD::Integer>(entry->mCreateTime);
        }
    }
    QDSDSerialize::toPrettyXML(data, ostr);
}

// Returns true when group holds a final text, which for a null id is the "none" text. On false it
// holds the "waiting" text and the name has been queued; no callback is involved, so the caller
// has to ask again later.
bool QDCacheName::getGroupName(const QDUUID& id, std::string& group)
{
    if (id.isNull())
    {
        group = defaultName("none");
        return true;
    }
    const QDCacheNameEntry* entry = impl.find(id);
    // An entry cached as an agent has no group name, so it counts as a miss here and is asked for
    // as a group.
    if (entry && !entry->mGroupName.empty())
    {
        group = entry->mGroupName;
        return true;
    }
    if (entry)
    {
        QD_LOG_DEBUG() << "QDCacheName queuing HACK group request: " << id;
    }
    group = defaultName("waiting");
    impl.queue(id, true);
    return false;
}

// Knows just the names that replies or an import have brought in and asks nobody. The match is
// exact, including case, and id is left untouched on failure.
bool QDCacheName::getUUID(const std::string& full_name, QDUUID& id)
{
    auto it = impl.mReverseCache.find(full_name);
    if (it == impl.mReverseCache.end())
    {
        return false;
    }
    id = it->second;
    return true;
}

// For a null or cached id the callback runs before this returns, and the connection handed back is
// empty. Otherwise the callback runs later from processPending, and the connection can be used to
// cancel it.
QDCacheName::callback_connection_t QDCacheName::get(const QDUUID& id, bool is_group,
                                                    const callback_slot_t& callback)
{
    if (id.isNull())
    {
        callback_signal_t signal;
        signal.connect(callback);
        signal(id, defaultName("nobody"), is_group);
        return callback_connection_t();
    }
    if (const QDCacheNameEntry* entry = impl.find(id))
    {
        // A temporary signal is used because it skips a slot whose tracked objects have expired,
        // where calling the slot directly would throw.
        callback_signal_t signal;
        signal.connect(callback);
        // The cached entry decides the kind reported to the callback, whatever is_group said.
        if (entry->mIsGroup)
        {
            signal(id, entry->mGroupName, true);
        }
        else
        {
            signal(id, buildFullName(entry->mFirstName, entry->mLastName), false);
        }
        return callback_connection_t();
    }
    impl.queue(id, is_group);
    return impl.addPending(id, callback);
}

QDCacheName::callback_connection_t QDCacheName::getGroup(const QDUUID& group_id,
                                                         const callback_slot_t& callback)
{
    return get(group_id, true, callback);
}

void QDCacheName::processPending()
{
    if (!impl.mProcessTimer.hasExpired())
    {
        return;
    }
    // Restarted before the host check, so the message below is held to the same interval while no
    // upstream is set.
    impl.mProcessTimer.resetWithExpiry(PROCESS_INTERVAL_SECS);
    // Without an upstream host waiting callbacks aren't served either, and the queues are kept
    // until one is set.
    if (!hostIsSet(impl.mUpstreamHost) || !impl.mMsg)
    {
        QD_LOG_DEBUG() << "QDCacheName::processPending() - bad upstream host.";
        return;
    }
    impl.processPendingAsks();
    impl.processPendingReplies();
}
