/*
 * Resolves avatar ids to name records held in mNames. Lookups answer from that map and put missing
 * or stale ids into mIdsToRequest unless a request is in flight; idle() later drains the set,
 * either batched into a URL for a coroutine or id by id through gCacheName. Names that come back
 * go through processName, which stores the record, clears the in-flight mark and fires the slots
 * waiting on that id. Held records are not handed out before the first idle(). The coroutine is
 * static: it tests the file-scope HTTP pointers before its request and the singleton after it.
 */
#include "qdavatarnamecache.h"

#include "httpheaders.h"
#include "httpoptions.h"
#include "httprequest.h"
#include "qdcachename.h"
#include "qdcorehttpcoroutine.h"
#include "qdcoros.h"
#include "qderror.h"
#include "qdexception.h"
#include "qdframetimer.h"
#include "qdsdserialize.h"

#include <boost/tokenizer.hpp>

#include <cstdlib>

namespace
{

// Gates idle(): no request pass or sweep runs until it expires, and idle() rearms it only when no
// ids are left waiting.
QDFrameTimer sRequestTimer;
// These pointers are made in the constructor and dropped in the destructor; a coroutine that
// starts after the drop finds them null and stops.
QDCore::HttpRequest::ptr_t sHttpRequest;
QDCore::HttpHeaders::ptr_t sHttpHeaders;
QDCore::HttpOptions::ptr_t sHttpOptions;
QDCore::HttpRequest::policy_t sHttpPolicy = 0;
QDCore::HttpRequest::priority_t sHttpPriority = 0;

const std::string MAX_AGE("max-age");
const boost::char_separator<char> COMMA_SEPARATOR(",");
const boost::char_separator<char> EQUALS_SEPARATOR("=");

// An id requested this recently is in flight and not asked again.
constexpr double MAX_UNREFRESHED_REQUEST_SECS = 300.0;
// Lifetime of names from a reply without a usable max-age.
constexpr double DEFAULT_EXPIRES_SECS = 3600.0;
// Lifetime of names from the legacy pass, the minimum time between sweeps,
// and how long past its expiry a record is kept and saved.
constexpr double MAX_UNREFRESHED_SECS = 1200.0;
// Lifetime of a cached record whose refresh failed.
constexpr double TEMP_EXPIRES_SECS = 60.0;
// Pause once the queue is empty, during which newly wanted ids collect into one batch.
constexpr float SECS_BETWEEN_REQUESTS = 0.1f;
// Only the capacity reserved for the URL string, not a checked limit; the threshold below is what
// ends a batch.
constexpr std::size_t NAME_URL_MAX = 4096;
// Compared after an id is appended, so a URL passes it by at most one "&ids=" plus id, 41
// characters. With a 100-character base the first id makes 141 and 82 more make 3503, which closes
// the batch at 83 ids.
constexpr std::size_t NAME_URL_SEND_THRESHOLD = 3500;
// With 250 ids waiting on the legacy path, three successive idle() calls send 100, 100 and 50.
constexpr std::size_t LEGACY_REQUESTS_PER_PASS = 100;

// Clock for in-flight marks, sweeps and reply lifetimes, so they can be compared with each other
// and with mExpires.
double now()
{
    return QDFrameTimer::getTotalSeconds();
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos)
    {
        return std::string();
    }
    const std::size_t last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

} // namespace

// Splits the value at commas; the first directive starting with max-age alone decides the result.
// "private, max-age=600" gives 600. On false *max_age is left as it was, so callers must test the
// result.
bool max_age_from_cache_control(const std::string& cache_control, int* max_age)
{
    const boost::tokenizer<boost::char_separator<char>> directives(cache_control, COMMA_SEPARATOR);
    for (const std::string& raw : directives)
    {
        const std::string directive = trimmed(raw);
        // A prefix test: "s-maxage=60" is passed over, while "max-age = 60" gets through to the
        // exact check made after the split.
        if (directive.compare(0, MAX_AGE.size(), MAX_AGE) != 0)
        {
            continue;
        }
        const boost::tokenizer<boost::char_separator<char>> parts(directive, EQUALS_SEPARATOR);
        auto it = parts.begin();
        if (it == parts.end() || trimmed(*it) != MAX_AGE)
        {
            return false;
        }
        ++it;
        // Reached by a bare "max-age" and by "max-age=", since the separator drops empty tokens.
        if (it == parts.end())
        {
            return false;
        }
        const std::string value = trimmed(*it);
        // Zero is matched as text because atoi also returns 0 for text that is no number:
        // "max-age=abc" has to end as unusable, not as an immediate expiry.
        if (value == "0")
        {
            *max_age = 0;
            return true;
        }
        const int age = std::atoi(value.c_str());
        if (age > 0 && age < 2147483647)
        {
            *max_age = age;
            return true;
        }
        return false;
    }
    return false;
}

QDAvatarNameCache::QDAvatarNameCache()
{
    sHttpRequest = std::make_shared<QDCore::HttpRequest>();
    sHttpHeaders = std::make_shared<QDCore::HttpHeaders>();
    sHttpOptions = std::make_shared<QDCore::HttpOptions>();
    sHttpPolicy = 0;
    sHttpPriority = 0;
    sRequestTimer.resetWithExpiry(0.f);
}

QDAvatarNameCache::~QDAvatarNameCache()
{
    // Coroutines may still be suspended at this point; they find the cache through
    // instanceExists() and getInstance(), not through a pointer they hold.
    sHttpRequest.reset();
    sHttpHeaders.reset();
    sHttpOptions.reset();
    mIdsToRequest.clear();
    mRequestsInFlight.clear();
    mWaitingCallbacks.clear();
    mNames.clear();
}

bool QDAvatarNameCache::get(const QDUUID& agent_id, QDAvatarName* av_name)
{
    return getInstance()->getName(agent_id, av_name);
}

QDAvatarNameCache::callback_connection_t QDAvatarNameCache::get(const QDUUID& agent_id,
                                                                const callback_slot_t& slot)
{
    return getInstance()->getNameCallback(agent_id, slot);
}

// The mark lapses after 300 seconds so that a lost request can be repeated. An id asked at 1000 is
// in flight at 1299 and free to be asked again at 1300.
bool QDAvatarNameCache::isRequestInFlight(const QDUUID& agent_id)
{
    auto it = mRequestsInFlight.find(agent_id);
    return it != mRequestsInFlight.end() && it->second > now() - MAX_UNREFRESHED_REQUEST_SECS;
}

// An expired record is still handed back while its refresh is queued, so a caller can go on
// showing the old name until the new one lands. On false *av_name is untouched, which includes the
// time before the first idle(), when a held record counts as missing.
bool QDAvatarNameCache::getName(const QDUUID& agent_id, QDAvatarName* av_name)
{
    if (mIdleStarted)
    {
        auto it = mNames.find(agent_id);
        if (it != mNames.end())
        {
            *av_name = it->second;
            if (av_name->mExpires < now() && !isRequestInFlight(agent_id))
            {
                QD_LOG_DEBUG("AvNameCache") << "QDAvatarNameCache refresh agent " << agent_id;
                mIdsToRequest.insert(agent_id);
            }
            return true;
        }
    }
    // The queue is a set, so asking for the same id many times before the next pass adds it once.
    if (!isRequestInFlight(agent_id))
    {
        QD_LOG_DEBUG("AvNameCache") << "QDAvatarNameCache queue request for agent " << agent_id;
        mIdsToRequest.insert(agent_id);
    }
    return false;
}

// Stricter than getName: an expired record is not passed to the slot, which waits for the refresh
// instead.
QDAvatarNameCache::callback_connection_t QDAvatarNameCache::getNameCallback(const QDUUID& agent_id,
                                                                            const callback_slot_t& slot)
{
    if (mIdleStarted)
    {
        auto it = mNames.find(agent_id);
        if (it != mNames.end() && it->second.mExpires > now())
        {
            // The slot has already run, so the returned connection is empty and there is nothing
            // to disconnect.
            fireSignal(agent_id, slot, it->second);
            return callback_connection_t();
        }
    }
    if (!isRequestInFlight(agent_id))
    {
        mIdsToRequest.insert(agent_id);
    }
    // A new id gets an empty pointer from operator[]; slots of later callers for the same id join
    // the one signal, and processName fires them together.
    std::unique_ptr<callback_signal_t>& signal = mWaitingCallbacks[agent_id];
    if (!signal)
    {
        signal = std::make_unique<callback_signal_t>();
    }
    return signal->connect(slot);
}

// Goes through a throwaway signal instead of calling the slot directly, so that Boost's tracking
// applies: a slot whose tracked object is gone is not run.
void QDAvatarNameCache::fireSignal(const QDUUID& agent_id, const callback_slot_t& slot,
                                   const QDAvatarName& av_name)
{
    callback_signal_t signal;
    signal.connect(slot);
    signal(agent_id, av_name);
}

// Stores the record and nothing more. Unlike processName it fires no waiting slots and leaves an
// in-flight mark in place.
void QDAvatarNameCache::insert(const QDUUID& agent_id, const QDAvatarName& av_name)
{
    mNames[agent_id] = av_name;
}

void QDAvatarNameCache::erase(const QDUUID& agent_id)
{
    mNames.erase(agent_id);
}

// Linear scan, so the cost grows with the cache. Of several records with the same user name the
// lowest id wins, as the map is walked in key order. A null result means that neither the records
// nor gCacheName knew the name.
QDUUID QDAvatarNameCache::findIdByName(const std::string& name)
{
    for (const auto& [id, av_name] : mNames)
    {
        if (av_name.getUserName(false) == name)
        {
            return id;
        }
    }
    QDUUID id;
    if (gCacheName && gCacheName->getUUID(name, id))
    {
        return id;
    }
    return QDUUID::null;
}

void QDAvatarNameCache::setNameLookupURL(const std::string& name_lookup_url)
{
    mNameLookupURL = name_lookup_url;
}

// Listeners hear of real changes only; setting the same value again is silent. setUseUsernames
// fires the same signal, so a listener can't tell from it which of the two settings moved.
void QDAvatarNameCache::setUseDisplayNames(bool use)
{
    if (use != QDAvatarName::useDisplayNames())
    {
        QDAvatarName::setUseDisplayNames(use);
        mUseDisplayNamesSignal();
    }
}

void QDAvatarNameCache::setUseUsernames(bool use)
{
    if (use != QDAvatarName::useUsernames())
    {
        QDAvatarName::setUseUsernames(use);
        mUseDisplayNamesSignal();
    }
}

void QDAvatarNameCache::addUseDisplayNamesCallback(const use_display_name_signal_t::slot_type& cb)
{
    mUseDisplayNamesSignal.connect(cb);
}

void QDAvatarNameCache::idle()
{
    // Set ahead of the timer test, so held records become available from the first call even if
    // that call sends nothing.
    mIdleStarted = true;
    if (!sRequestTimer.hasExpired())
    {
        return;
    }
    if (!mIdsToRequest.empty())
    {
        // Batching needs both a service URL and the API switch; with either missing, ids take the
        // legacy path.
        if (!mNameLookupURL.empty() && mUsePeopleAPI)
        {
            requestNamesViaCapability();
        }
        else
        {
            QD_LOG_WARN_ONCE("AvNameCache") << "QDAvatarNameCache still using legacy api";
            requestNamesViaLegacy();
        }
        if (!mIdsToRequest.empty())
        {
            // More than one pass's worth: the rest go on the next frame.
            eraseUnrefreshed();
            return;
        }
    }
    sRequestTimer.resetWithExpiry(SECS_BETWEEN_REQUESTS);
    eraseUnrefreshed();
}

// Moves ids from the queue into one URL of the form base?ids=A&ids=B and starts one coroutine for
// it. Ids beyond the threshold stay queued for a later pass.
void QDAvatarNameCache::requestNamesViaCapability()
{
    const double when = now();
    std::string url;
    url.reserve(NAME_URL_MAX);
    std::vector<QDUUID> agent_ids;
    agent_ids.reserve(128);
    std::size_t ids = 0;
    while (!mIdsToRequest.empty())
    {
        // A copy, not a reference, because erasing the element would leave a reference dangling.
        const QDUUID agent_id = *mIdsToRequest.begin();
        mIdsToRequest.erase(mIdsToRequest.begin());
        if (url.empty())
        {
            url = mNameLookupURL + "?ids=";
            ids = 1;
        }
        else
        {
            url += "&ids=";
            ++ids;
        }
        url += agent_id.asString();
        agent_ids.push_back(agent_id);
        // Keeps lookups from queueing the id again before the reply. If no answer ever comes, the
        // mark lapses by age.
        mRequestsInFlight[agent_id] = when;
        if (url.size() > NAME_URL_SEND_THRESHOLD)
        {
            break;
        }
    }
    if (url.empty())
    {
        return;
    }
    QD_LOG_DEBUG("AvNameCache") << "requested " << ids << " ids";
    // The closure carries copies of the URL and ids and no this pointer, since the cache may be
    // destroyed before the request ends.
    const std::string name =
        QDCoros::getInstance()->launch("QDAvatarNameCache::requestAvatarNameCache_", [url, agent_ids]()
                                       { QDAvatarNameCache::requestAvatarNameCache_(url, agent_ids); });
    QD_LOG_DEBUG("AvNameCache") << name << " with  url '" << url
                                << "', agent_ids.size()=" << agent_ids.size();
}

// The parameters are by value, so they belong to the coroutine and survive its suspension in
// getAndSuspend. A failed request becomes one handleAgentError per id asked; a good one passes the
// whole reply and its HTTP part to handleAvNameCacheSuccess.
void QDAvatarNameCache::requestAvatarNameCache_(std::string url, std::vector<QDUUID> agent_ids)
{
    QD_LOG_DEBUG("AvNameCache") << "Entering coroutine " << QDCoros::getName() << " with url '" << url
                                << "', requesting " << agent_ids.size() << " Agent Ids";
    if (!sHttpRequest || !sHttpOptions || !sHttpHeaders)
    {
        QD_LOG_WARN("AvNameCache") << " Trying to request name cache when http pointers are not initialized.";
        return;
    }
    QDSD results;
    // Declared outside the try, like results, so that the catch-all can log how far the request
    // got.
    bool success = true;
    try
    {
        QDCoreHttpUtil::HttpCoroutineAdapter adapter("NameCache", sHttpPolicy, sHttpPriority);
        // The lifetime of the names comes from the reply's Cache-Control.
        auto options = std::make_shared<QDCore::HttpOptions>();
        // Without reply headers expirationFromCacheControl would find no cache-control entry, and
        // the names would get the default hour.
        options->setWantHeaders(true);
        results = adapter.getAndSuspend(sHttpRequest, url, options, std::make_shared<QDCore::HttpHeaders>());
        QD_LOG_DEBUG() << results;

        const std::string& result_key = QDCoreHttpUtil::HttpCoroutineAdapter::HTTP_RESULTS;
        if (!results.isMap())
        {
            QD_LOG_WARN("AvNameCache") << " Invalid result returned from QDCoreHttpUtil::HttpCoroHandler.";
            success = false;
        }
        else if (!results[result_key].isMap())
        {
            QD_LOG_WARN("AvNameCache")
                << " Invalid http_result returned from QDCoreHttpUtil::HttpCoroHandler.";
            success = false;
        }
        else if (!results[result_key]["success"].asBoolean())
        {
            QD_LOG_WARN("AvNameCache") << "Error result from QDCoreHttpUtil::HttpCoroHandler. Code "
                                       << results[result_key]["status"].asString() << ": '"
                                       << results[result_key]["message"].asString() << "'";
            success = false;
        }

        // The singleton can be destroyed while the coroutine is suspended, so it is looked up
        // after the wait, not before.
        if (!instanceExists())
        {
            return;
        }
        QDAvatarNameCache* cache = getInstance();
        if (success)
        {
            cache->handleAvNameCacheSuccess(results, results[result_key]);
        }
        else
        {
            for (const QDUUID& agent_id : agent_ids)
            {
                cache->handleAgentError(agent_id);
            }
        }
    }
    catch (const QDCoros::Stop&)
    {
        // A shutdown is a normal end and stops here; other exceptions are logged and thrown on.
        QD_LOG_DEBUG("AvNameCache") << "Received a shutdown exception";
    }
    catch (...)
    {
        QD_LOG_UNHANDLED_EXCEPTION("coroutine " + QDCoros::getName() + "('" + url + "', " +
                                   std::to_string(agent_ids.size()) + "Agent Ids," +
                                   " http result: " + std::to_string(success ? 1 : 0) +
                                   " has response: " + std::to_string(results.size()) + ")");
        throw;
    }
}

// Turns each row of "agents" into a record and treats each id in "bad_ids" as a failed lookup. The
// rows share one expiry: at frame time 5000, a max-age of 600 makes them stale at 5600.
void QDAvatarNameCache::handleAvNameCacheSuccess(const QDSD& data, const QDSD& http_result)
{
    double expires = 0.0;
    if (!expirationFromCacheControl(http_result[QDCoreHttpUtil::HttpCoroutineAdapter::HTTP_RESULTS_HEADERS],
                                    &expires))
    {
        expires = now() + DEFAULT_EXPIRES_SECS;
    }

    const QDSD& agents = data["agents"];
    for (auto it = agents.beginArray(); it != agents.endArray(); ++it)
    {
        const QDSD& row = *it;
        const QDUUID agent_id = row["id"].asUUID();
        QDAvatarName av_name;
        av_name.fromQDSD(row);
        // Assigned after fromQDSD so that the reply's lifetime overrides any expiry the row may
        // have set.
        av_name.mExpires = expires;
        QD_LOG_DEBUG("AvNameCache") << "QDAvatarNameResponder::result for " << agent_id;
        av_name.dump();
        processName(agent_id, av_name);
    }

    const QDSD& unresolved = data["bad_ids"];
    if (unresolved.size() > 0)
    {
        QD_LOG_WARN("AvNameCache") << "QDAvatarNameResponder::result " << unresolved.size()
                                   << " unresolved ids; "
                                   << "expires in " << expires - now() << " seconds";
        for (auto it = unresolved.beginArray(); it != unresolved.endArray(); ++it)
        {
            const QDUUID agent_id = it->asUUID();
            QD_LOG_DEBUG("AvNameCache") << "QDAvatarNameResponder::result "
                                        << "failed id " << agent_id;
            handleAgentError(agent_id);
        }
    }
    QD_LOG_DEBUG("AvNameCache") << "QDAvatarNameResponder::result " << mNames.size() << " cached names";
}

// With a record in hand, the old name is kept and the mark dropped; the 60-second expiry then
// spaces out the retries. Without one the legacy cache is asked, and the mark stays until
// processName clears it or it lapses.
void QDAvatarNameCache::handleAgentError(const QDUUID& agent_id)
{
    auto it = mNames.find(agent_id);
    if (it != mNames.end())
    {
        mRequestsInFlight.erase(agent_id);
        QD_LOG_DEBUG("AvNameCache") << "QDAvatarNameCache use cache for agent " << agent_id;
        it->second.dump();
        it->second.setExpires(TEMP_EXPIRES_SECS);
        return;
    }
    QD_LOG_DEBUG("AvNameCache") << "QDAvatarNameCache get legacy for agent " << agent_id;
    if (gCacheName)
    {
        gCacheName->get(agent_id, false, &QDAvatarNameCache::legacyNameFetch);
    }
}

void QDAvatarNameCache::requestNamesViaLegacy()
{
    if (mIdsToRequest.empty())
    {
        return;
    }
    const double when = now();
    for (std::size_t i = 0; i < LEGACY_REQUESTS_PER_PASS && !mIdsToRequest.empty(); ++i)
    {
        const QDUUID agent_id = *mIdsToRequest.begin();
        mIdsToRequest.erase(mIdsToRequest.begin());
        // Marked before the legacy call: were the callback to run inside get(), a mark set
        // afterwards would outlive the answer.
        mRequestsInFlight[agent_id] = when;
        QD_LOG_DEBUG("AvNameCache") << "agent " << agent_id;
        if (gCacheName)
        {
            gCacheName->get(agent_id, false, &QDAvatarNameCache::legacyNameCallback);
        }
    }
}

// Sends a plain name down the same path as a service reply, so waiting slots fire for it too.
// is_group only affects the log.
void QDAvatarNameCache::legacyNameFetch(const QDUUID& agent_id, const std::string& full_name, bool is_group)
{
    QD_LOG_DEBUG("AvNameCache") << "QDAvatarNameCache agent " << agent_id << " "
                                << "full name '" << full_name << "'" << (is_group ? " [group]" : "");
    QDAvatarName av_name;
    av_name.fromString(full_name);
    getInstance()->processName(agent_id, av_name);
}

// For the pass where the legacy cache is the main source: the 60-second expiry set by fromString
// is raised to 1200, or each shown name would be asked again every minute. The raise follows
// processName, so slots fired there still see the short expiry.
void QDAvatarNameCache::legacyNameCallback(const QDUUID& agent_id, const std::string& full_name,
                                           bool is_group)
{
    legacyNameFetch(agent_id, full_name, is_group);
    QDAvatarNameCache* cache = getInstance();
    auto it = cache->mNames.find(agent_id);
    // The record can be absent, because processName ignores a null id and a slot may have erased
    // the entry.
    if (it != cache->mNames.end())
    {
        it->second.setExpires(MAX_UNREFRESHED_SECS);
    }
}

// Names from the service and from the legacy cache both land here. The record is stored before
// callbacks run, so a slot that looks the id up again already finds it.
void QDAvatarNameCache::processName(const QDUUID& agent_id, const QDAvatarName& av_name)
{
    if (agent_id.isNull())
    {
        return;
    }
    auto held = mNames.find(agent_id);
    // Worked out before the store, after which held would compare the new record with itself. A
    // first record or a different user name counts as a change; a new display name alone does not.
    const bool changed = held == mNames.end() || held->second.mUsername != av_name.mUsername;
    mNames[agent_id] = av_name;
    mRequestsInFlight.erase(agent_id);
    if (changed && mUserNameChangedCallback)
    {
        mUserNameChangedCallback(agent_id, av_name);
    }
    auto waiting = mWaitingCallbacks.find(agent_id);
    if (waiting != mWaitingCallbacks.end())
    {
        // Taken out first: a slot may ask for names again.
        std::unique_ptr<callback_signal_t> signal = std::move(waiting->second);
        mWaitingCallbacks.erase(waiting);
        (*signal)(agent_id, av_name);
    }
}

// Fills *expires whichever way it returns: from a usable max-age, else one hour ahead. The result
// tells which, for callers that set a default of their own.
bool QDAvatarNameCache::expirationFromCacheControl(const QDSD& headers, double* expires)
{
    const double when = now();
    std::string cache_control;
    if (headers.has("cache-control"))
    {
        cache_control = headers["cache-control"].asString();
    }
    bool found = false;
    int max_age = 0;
    if (!cache_control.empty() && max_age_from_cache_control(cache_control, &max_age))
    {
        *expires = when + max_age;
        found = true;
    }
    else
    {
        *expires = when + DEFAULT_EXPIRES_SECS;
    }
    QD_LOG_DEBUG("AvNameCache") << "QDAvatarNameCache "
                                << (found ? "expires based on cache control " : "default expiration ")
                                << "in " << *expires - when << " seconds";
    return found;
}

double QDAvatarNameCache::nameExpirationFromHeaders(const QDSD& headers)
{
    double expires = 0.0;
    expirationFromCacheControl(headers, &expires);
    return expires;
}

// Drops records long past their expiry. At time 5000 the limit is 3800: a record that expired at
// 3799 goes and one from 3900 stays. A previous sweep at 4000 would make the call return at once,
// one at 3700 would not.
void QDAvatarNameCache::eraseUnrefreshed()
{
    const double when = now();
    const double max_unrefreshed = when - MAX_UNREFRESHED_SECS;
    // Zero stands for no sweep yet, so the first call goes ahead whatever the clock says.
    if (mLastSweepTime != 0.0 && mLastSweepTime >= max_unrefreshed)
    {
        return;
    }
    mLastSweepTime = when;
    std::size_t expired = 0;
    for (auto it = mNames.begin(); it != mNames.end();)
    {
        if (it->second.mExpires < max_unrefreshed)
        {
            QD_LOG_DEBUG("AvNameCacheExpired")
                << "QDAvatarNameCache " << it->first << " user '" << it->second.getUserName() << "' "
                << "expired " << when - it->second.mExpires << " secs ago";
            // Continues from the iterator erase returns, as the erased one can no longer be
            // advanced.
            it = mNames.erase(it);
            ++expired;
        }
        else
        {
            ++it;
        }
    }
    QD_LOG_INFO("AvNameCache") << "QDAvatarNameCache expired " << expired << " cached avatar names, "
                               << mNames.size() << " remaining";
}

// Applies the sweep's age limit again, since records may have passed it after the last sweep. The
// output maps id text to record under "agents", the shape importFile reads.
void QDAvatarNameCache::exportFile(std::ostream& ostr)
{
    QD_LOG_INFO("AvNameCache") << "QDAvatarNameCache at exit cache has " << mNames.size();
    const double max_unrefreshed = now() - MAX_UNREFRESHED_SECS;
    QDSD agents;
    std::size_t saved = 0;
    for (const auto& [agent_id, av_name] : mNames)
    {
        if (av_name.mIsProvisional || av_name.mExpires < max_unrefreshed)
        {
            continue;
        }
        agents[agent_id.asString()] = av_name.asQDSD();
        ++saved;
    }
    QD_LOG_INFO("AvNameCache") << "QDAvatarNameCache returning " << saved;
    QDSD data;
    data["agents"] = agents;
    QDSDSerialize::toPrettyXML(data, ostr);
}

// Merges into the held records: a loaded one replaces that of the same id and the others stay. An
// entry whose key is no valid id is skipped without failing the load.
bool QDAvatarNameCache::importFile(std::istream& istr)
{
    QDSD data;
    if (QDSDSerialize::fromXMLDocument(data, istr) == QDSDParser::PARSE_FAILED)
    {
        QD_LOG_WARN("AvNameCache") << "avatar name cache data xml parse failed";
        return false;
    }
    const QDSD& agents = data["agents"];
    for (auto it = agents.beginMap(); it != agents.endMap(); ++it)
    {
        QDUUID agent_id;
        if (!agent_id.set(it->first))
        {
            continue;
        }
        QDAvatarName av_name;
        av_name.fromQDSD(it->second);
        mNames[agent_id] = av_name;
    }
    QD_LOG_INFO("AvNameCache") << "QDAvatarNameCache loaded " << mNames.size();
    return true;
}
