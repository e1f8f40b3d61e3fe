/*
 * Keeps experience records by public id and fetches the ones it lacks in batches over HTTP. A miss
 * in get() puts the id in mRequestQueue; idleCoro wakes twice a second and has requestExperiences
 * move the queued ids to mPendingQueue and hand them to a coprocedure pool. The replies end in
 * processExperience, which stores the record, clears the pending mark and calls the waiting slots.
 * The remaining queries run as jobs in the same pool and answer through a callback. Jobs can
 * outlive the singleton, so they check that it exists before using it. initSingleton has to run
 * before any request, and cleanup saves the records and ends the idle loop.
 */
#include "qdexperiencecache.h"

#include "httpheaders.h"
#include "httpoptions.h"
#include "httprequest.h"
#include "qdavatarnamecache.h"
#include "qdcoprocedure.h"
#include "qdcoros.h"
#include "qddir.h"
#include "qderror.h"
#include "qdeventcoro.h"
#include "qdsdserialize.h"
#include "qduri.h"

#include <fstream>
#include <sstream>

// Field names of a record. EXPERIENCE_ID also names the query parameter in requestExperiences, and
// MISSING marks ids the server answered with an error.
const std::string QDExperienceCache::PRIVATE_KEY("private_id");
const std::string QDExperienceCache::MISSING("DoesNotExist");
const std::string QDExperienceCache::AGENT_ID("agent_id");
const std::string QDExperienceCache::GROUP_ID("group_id");
const std::string QDExperienceCache::EXPERIENCE_ID("public_id");
const std::string QDExperienceCache::NAME("name");
const std::string QDExperienceCache::PROPERTIES("properties");
const std::string QDExperienceCache::EXPIRES("expiration");
const std::string QDExperienceCache::DESCRIPTION("description");
const std::string QDExperienceCache::QUOTA("quota");
const std::string QDExperienceCache::MATURITY("maturity");
const std::string QDExperienceCache::METADATA("extended_metadata");
const std::string QDExperienceCache::VNURL("vnurl");

// Bits of the properties field, to be tested with a mask: a value of 9 is both invalid and
// privileged.
const int QDExperienceCache::PROPERTY_INVALID = 1;
const int QDExperienceCache::PROPERTY_PRIVILEGED = 8;
const int QDExperienceCache::PROPERTY_GRID = 16;
const int QDExperienceCache::PROPERTY_PRIVATE = 32;
const int QDExperienceCache::PROPERTY_DISABLED = 64;

// Static, so that a coroutine can read it after the instance has gone.
bool QDExperienceCache::sShutdown = false;

namespace
{

const std::string POOL_NAME("ExpCache");
constexpr float IDLE_PERIOD_SECS = 0.5f;
constexpr float ERASE_EXPIRED_PERIOD_SECS = 60.f;
constexpr double PENDING_TIMEOUT_SECS = 300.0;
constexpr int PAGE_SIZE = 81;
// Compared after an id has been appended, so a URL can exceed this by one id parameter.
constexpr std::size_t MAX_URL_SIZE = 3000;
// A lifetime in seconds, which processExperience turns into a point in time.
constexpr double MISSING_EXPIRES_SECS = 600.0;
constexpr int PLACEHOLDER_QUOTA = 128;

// get() returns a reference, so the empty value it hands out on a miss has to outlive the call.
const QDSD& undefined()
{
    static const QDSD empty;
    return empty;
}

// Stored expirations and the times in mPendingQueue are both taken from this clock, which is what
// lets them be compared with it.
double now()
{
    return QDFrameTimer::getTotalSeconds();
}

std::string notation(const QDSD& value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// Gives an empty string both for an unset query function and for a region without the capability;
// callers stop on either.
std::string regionExperiencesCapability(const QDExperienceCache::CapabilityQuery_t& region_capabilities)
{
    const std::string cap = region_capabilities ? region_capabilities("RegionExperiences") : std::string();
    if (cap.empty())
    {
        QD_LOG_WARN("ExperienceCache") << "No Region Experiences capability";
    }
    return cap;
}

} // namespace

namespace QDExperienceCacheImpl
{

bool maxAgeFromCacheControl(const std::string& cache_control, int* max_age)
{
    return max_age_from_cache_control(cache_control, max_age);
}

// Gives the seconds to wait before a failed id is asked for again. A positive retry-after wins,
// then the max-age of cache-control, then a default by status. A 503 with retry-after 120 gives
// 120, and without either header 600.
double getErrorRetryDeltaTime(int status, const QDSD& headers)
{
    if (headers.has("retry-after"))
    {
        const int retry_after = headers["retry-after"].asInteger();
        if (retry_after > 0)
        {
            return retry_after;
        }
    }
    if (headers.has("cache-control"))
    {
        int max_age = 0;
        if (maxAgeFromCacheControl(headers["cache-control"].asString(), &max_age))
        {
            QD_LOG_WARN("ExperienceCache") << "got EXPIRES from headers, max_age " << max_age;
            return max_age;
        }
    }
    if (status == 503)
    {
        return 600.0;
    }
    if (status == 499)
    {
        return 10.0;
    }
    return 3600.0;
}

} // namespace QDExperienceCacheImpl

QDExperienceCache::QDExperienceCache() = default;

QDExperienceCache::~QDExperienceCache()
{
    // Coroutines still waiting find the cache gone when they resume.
    sShutdown = true;
}

void QDExperienceCache::initSingleton()
{
    // Cleared before the idle coroutine is launched, since its loop ends as soon as it finds the
    // flag set.
    sShutdown = false;
    mCacheFileName = gDirUtilp->getExpandedFilename(QD_PATH_CACHE, "experience_cache.xml");
    QD_LOG_INFO("ExperienceCache") << "Loading " << mCacheFileName;
    std::ifstream cache_stream(mCacheFileName.c_str());
    if (cache_stream.is_open())
    {
        importFile(cache_stream);
    }
    // The pool has to exist before the idle coroutine or a caller puts the first job into it.
    QDCoprocedureManager::getInstance()->initializePool(POOL_NAME);
    QDCoros::getInstance()->launch("QDExperienceCache::idleCoro", []() { idleCoro(); });
}

// Saves first and raises the flag last; the idle loop sees it after its current wait, and replies
// arriving later are dropped by requestExperiencesCoro.
void QDExperienceCache::cleanup()
{
    QD_LOG_INFO("ExperienceCache") << "Saving " << mCacheFileName;
    std::ofstream cache_stream(mCacheFileName.c_str(), std::ios::trunc);
    if (cache_stream.is_open())
    {
        exportFile(cache_stream);
    }
    sShutdown = true;
}

bool QDExperienceCache::importFile(std::istream& istr)
{
    QDSD data;
    if (QDSDSerialize::fromXMLDocument(data, istr) <= 0)
    {
        return false;
    }
    const QDSD& experiences = data["experiences"];
    for (auto it = experiences.beginMap(); it != experiences.endMap(); ++it)
    {
        QDUUID public_key;
        // A key that is no id is not loaded under the null id.
        if (!public_key.set(it->first))
        {
            continue;
        }
        // Stored directly and not through processExperience: the saved expiration is already a
        // point in time, and adding now() again would push it far into the future.
        mCache[public_key] = it->second;
    }
    QD_LOG_DEBUG("ExperienceCache") << "importFile() loaded " << mCache.size();
    return true;
}

void QDExperienceCache::exportFile(std::ostream& ostr) const
{
    QDSD experiences;
    for (const auto& [key, record] : mCache)
    {
        // Records without an id, ids reported as missing and error placeholders stay out of the
        // file, so the next session asks for them afresh instead of loading an old failure.
        if (!record.has(EXPERIENCE_ID) || record[EXPERIENCE_ID].asUUID().isNull() || record.has(MISSING) ||
            (record.has(PROPERTIES) && (record[PROPERTIES].asInteger() & PROPERTY_INVALID)))
        {
            continue;
        }
        experiences[key.asString()] = record;
    }
    QDSD data;
    data["experiences"] = experiences;
    QDSDSerialize::toPrettyXML(data, ostr);
}

// The single way for fetched or inserted records into the cache. It expects the expiration as
// seconds from now and replaces an earlier record under the same key as a whole.
void QDExperienceCache::processExperience(const QDUUID& public_key, const QDSD& experience)
{
    QD_LOG_INFO("ExperienceCache") << "Processing experience \"" << notation(experience[NAME])
                                   << "\" with key " << public_key;
    QDSD& stored = mCache[public_key];
    stored = experience;
    if (stored.has(EXPIRES))
    {
        // Turns a lifetime into a point in time: 600 received when the clock reads 1000 is stored
        // as 1600, which eraseExpired compares with now().
        stored[EXPIRES] = stored[EXPIRES].asReal() + now();
    }
    if (stored.has(EXPERIENCE_ID))
    {
        // Without this, fetch would refuse a refresh of the id until the pending mark times out.
        mPendingQueue.erase(stored[EXPERIENCE_ID].asUUID());
    }
    auto waiting = mSignalMap.find(public_key);
    if (waiting != mSignalMap.end())
    {
        // A slot may call back into the cache, so the shared pointer keeps the signal alive during
        // the call and the entry is then erased by key, not by iterator. Erasing it makes the
        // slots one-shot. They receive the record as passed in, with its expiration still
        // relative.
        std::shared_ptr<signal_t> signal = waiting->second;
        (*signal)(experience);
        mSignalMap.erase(public_key);
    }
}

// Does not wait: a miss queues the id and returns an undefined value, so the caller has to ask
// again later. On a hit the reference points into mCache and must not be kept across a suspension,
// during which the record can be replaced or erased.
const QDSD& QDExperienceCache::get(const QDUUID& key)
{
    if (key.isNull())
    {
        return undefined();
    }
    auto it = mCache.find(key);
    if (it != mCache.end())
    {
        return it->second;
    }
    fetch(key);
    return undefined();
}

// On a hit the slot runs before this returns, otherwise when processExperience stores the id. For
// a null id it is not called.
void QDExperienceCache::get(const QDUUID& key, ExperienceGetFn_t slot)
{
    if (key.isNull())
    {
        return;
    }
    auto it = mCache.find(key);
    if (it != mCache.end())
    {
        signal_t signal;
        signal.connect(slot);
        signal(it->second);
        return;
    }
    fetch(key);
    // The slot is connected whatever fetch answered: when the id is already pending, it joins the
    // request under way, and several slots can share one signal.
    std::shared_ptr<signal_t>& signal = mSignalMap[key];
    if (!signal)
    {
        signal = std::make_shared<signal_t>();
    }
    signal->connect(slot);
}

// Queues the id and leaves the sending to the idle coroutine. refresh skips the check for a cached
// record but not the one for a pending request.
bool QDExperienceCache::fetch(const QDUUID& key, bool refresh)
{
    if (key.isNull())
    {
        return false;
    }
    auto pending = mPendingQueue.find(key);
    // An id sent at 1000 is refused until the clock reaches 1300; after that the request counts as
    // lost and may be repeated.
    if (pending != mPendingQueue.end() && pending->second > now() - PENDING_TIMEOUT_SECS)
    {
        return false;
    }
    if (!refresh && mCache.count(key))
    {
        return false;
    }
    QD_LOG_DEBUG("ExperienceCache") << " queue request for " << EXPERIENCE_ID << " " << key;
    mRequestQueue.insert(key);
    return true;
}

// Takes the expiration as seconds from now, since the data passes through processExperience. A
// record read back from the cache carries a point in time instead and does not fit here unchanged.
void QDExperienceCache::insert(const QDSD& experience_data)
{
    if (experience_data.has(EXPERIENCE_ID))
    {
        processExperience(experience_data[EXPERIENCE_ID].asUUID(), experience_data);
    }
    else
    {
        QD_LOG_WARN("ExperienceCache")
            << ": Ignoring cache insert of experience which is missing " << EXPERIENCE_ID;
    }
}

void QDExperienceCache::requestExperiences()
{
    // Returning here or below leaves mRequestQueue as it is, so the ids are tried again on the
    // next idle pass.
    if (!mCapability)
    {
        QD_LOG_WARN("ExperienceCache") << "Capability query method not set.";
        return;
    }
    std::string url = mCapability("GetExperienceInfo");
    if (url.empty())
    {
        QD_LOG_WARN("ExperienceCache") << "No Experience capability.";
        return;
    }
    if (url.back() != '/')
    {
        url += "/";
    }
    url += "id/";
    const double when = now();
    // The page size takes the question mark, so each id can be appended with an ampersand.
    const std::string prefix = url + "?page_size=" + std::to_string(PAGE_SIZE);
    std::string batch = prefix;
    std::set<QDUUID> ids;
    while (!mRequestQueue.empty() && !sShutdown)
    {
        const QDUUID key = *mRequestQueue.begin();
        mRequestQueue.erase(mRequestQueue.begin());
        ids.insert(key);
        batch += "&" + EXPERIENCE_ID + "=" + key.asString();
        // Marked as pending before the job is queued, so that fetch does not take the id again
        // while the job waits for its turn.
        mPendingQueue[key] = when;
        // A batch goes out when the queue runs dry or the URL has passed 3000 characters. Testing
        // for the empty queue inside the loop means no ids are left over after it.
        if (mRequestQueue.empty() || batch.size() > MAX_URL_SIZE)
        {
            // The job runs later, after batch and ids have been reset for the next request, so it
            // needs copies of its own.
            const std::string batch_url = batch;
            const std::set<QDUUID> batch_ids = ids;
            QDCoprocedureManager::getInstance()->enqueueCoprocedure(
                POOL_NAME, "RequestExperiences",
                [batch_url, batch_ids](QDCoreHttpUtil::HttpCoroutineAdapter::ptr_t& adapter, const QDUUID&)
                { requestExperiencesCoro(adapter, batch_url, batch_ids); });
            batch = prefix;
            ids.clear();
        }
    }
}

// Takes the URL and ids by value because they are used across a suspension.
void QDExperienceCache::requestExperiencesCoro(QDCoreHttpUtil::HttpCoroutineAdapter::ptr_t& adapter,
                                               std::string url, std::set<QDUUID> ids)
{
    auto request = std::make_shared<QDCore::HttpRequest>();
    const QDSD result = adapter->getAndSuspend(request, url);
    // Shutdown may have happened while the request was suspended, so this check has to come before
    // getInstance().
    if (sShutdown || !instanceExists())
    {
        return;
    }
    QDExperienceCache* self = getInstance();
    const QDSD& http_results = result[QDCoreHttpUtil::HttpCoroutineAdapter::HTTP_RESULTS];
    const QDCore::HttpStatus status = QDCoreHttpUtil::HttpCoroutineAdapter::getStatusFromQDSD(http_results);
    if (!status)
    {
        const QDSD& headers = http_results[QDCoreHttpUtil::HttpCoroutineAdapter::HTTP_RESULTS_HEADERS];
        const double retry = QDExperienceCacheImpl::getErrorRetryDeltaTime(status.getType(), headers);
        for (const QDUUID& key : ids)
        {
            // Works on a copy of the cached record, so a failed refresh keeps the known name and
            // other fields and changes little more than the error and the retry time. Only an id
            // with nothing cached becomes an invalid placeholder, which exportFile leaves out.
            QDSD experience = self->get(key);
            if (experience.isUndefined())
            {
                experience[PROPERTIES] = PROPERTY_INVALID;
            }
            // Relative on purpose, overwriting the point in time that a cached copy carries;
            // processExperience adds now().
            experience[EXPIRES] = retry;
            experience[EXPERIENCE_ID] = key;
            experience["key_type"] = EXPERIENCE_ID;
            experience["uuid"] = key;
            experience["error"] = static_cast<QDSD::Integer>(status.getType());
            experience[QUOTA] = PLACEHOLDER_QUOTA;
            // Also clears the pending mark and calls the waiting slots, so callers learn of the
            // failure through the error field.
            self->processExperience(key, experience);
        }
        return;
    }

    // An id found neither here nor in error_ids stays pending, and fetch accepts it again after
    // 300 seconds.
    const QDSD& experiences = result["experience_keys"];
    for (auto it = experiences.beginArray(); it != experiences.endArray(); ++it)
    {
        const QDSD& row = *it;
        const QDUUID public_key = row[EXPERIENCE_ID].asUUID();
        QD_LOG_DEBUG("ExperienceCache")
            << "Received result for " << public_key << " display '" << row[NAME].asString() << "'";
        self->processExperience(public_key, row);
    }
    const QDSD& errors = result["error_ids"];
    for (auto it = errors.beginArray(); it != errors.endArray(); ++it)
    {
        const QDUUID id = it->asUUID();
        // Caching the failure lets get() answer from the cache instead of asking for the same
        // unknown id over and over. eraseExpired removes the placeholder once its 600 seconds are
        // over.
        QDSD experience;
        experience[EXPIRES] = MISSING_EXPIRES_SECS;
        experience[EXPERIENCE_ID] = id;
        experience[PROPERTIES] = PROPERTY_INVALID;
        experience[MISSING] = true;
        experience[QUOTA] = PLACEHOLDER_QUOTA;
        self->processExperience(id, experience);
        QD_LOG_WARN("ExperienceCache") << "QDExperienceResponder::result() error result for " << id;
    }
}

// Expired records are refreshed rather than dropped, so get() goes on serving the old data until
// the reply arrives. Placeholders of missing ids and records without an id are erased. Records
// without an expiration stay.
void QDExperienceCache::eraseExpired()
{
    const double when = now();
    for (auto it = mCache.begin(); it != mCache.end();)
    {
        // The iterator moves on before the body runs, because erasing current would invalidate it.
        auto current = it++;
        const QDSD& exp = current->second;
        if (!exp.has(EXPIRES) || exp[EXPIRES].asReal() >= when)
        {
            continue;
        }
        if (!exp.has(EXPERIENCE_ID))
        {
            QD_LOG_WARN("ExperienceCache") << "Removing experience with no id ";
            mCache.erase(current);
            continue;
        }
        const QDUUID id = exp[EXPERIENCE_ID].asUUID();
        const QDUUID private_key = exp.has(PRIVATE_KEY) ? exp[PRIVATE_KEY].asUUID() : QDUUID::null;
        if (private_key.notNull() || !exp.has(MISSING))
        {
            // This changes the request queue and not mCache, so the loop is undisturbed. While an
            // earlier refresh is pending, fetch declines it.
            fetch(id, true);
        }
        else
        {
            QD_LOG_WARN("ExperienceCache") << "Removing invalid experience " << id;
            mCache.erase(current);
        }
    }
}

void QDExperienceCache::idleCoro()
{
    QD_LOG_INFO("ExperienceCache") << "Launching Experience cache idle coro.";
    do
    {
        // Launched while the singleton is still being made: the first pass
        // finds no instance yet and only waits.
        if (instanceExists())
        {
            QDExperienceCache* self = getInstance();
            // Runs ahead of the queue check so that refreshes queued by eraseExpired go out in the
            // same pass.
            if (self->mEraseExpiredTimer.checkExpirationAndReset(ERASE_EXPIRED_PERIOD_SECS))
            {
                self->eraseExpired();
            }
            if (!self->mRequestQueue.empty())
            {
                self->requestExperiences();
            }
        }
        // The flag is tested after this wait, so the loop can outlast cleanup by about half a
        // second.
        qdcoro::suspendUntilTimeout(IDLE_PERIOD_SECS);
    } while (!sShutdown);
}

// Tested on the caller's side, before a job is queued; when it fails, the public methods return
// without calling their callback.
bool QDExperienceCache::hasCapabilityQuery() const
{
    if (!mCapability)
    {
        QD_LOG_WARN("ExperienceCache") << "Capability query method not set.";
        return false;
    }
    return true;
}

// Puts a job into the cache's pool and drops the id argument the pool passes along. Jobs capture
// values instead of this, since they may run after the cache has gone.
void QDExperienceCache::enqueue(const std::string& label, std::function<void(Adapter_t&)> job)
{
    QDCoprocedureManager::getInstance()->enqueueCoprocedure(
        POOL_NAME, label, [job](Adapter_t& adapter, const QDUUID&) { job(adapter); });
}

namespace
{

// The reply without its status map.
QDSD withoutStatus(QDSD result)
{
    // The parameter is a copy, so the caller's result keeps its status.
    result.erase(QDCoreHttpUtil::HttpCoroutineAdapter::HTTP_RESULTS);
    return result;
}

QDCore::HttpStatus statusOf(const QDSD& result)
{
    return QDCoreHttpUtil::HttpCoroutineAdapter::getStatusFromQDSD(
        result[QDCoreHttpUtil::HttpCoroutineAdapter::HTTP_RESULTS]);
}

} // namespace

void QDExperienceCache::fetchAssociatedExperience(const QDUUID& object_id, const QDUUID& item_id,
                                                  ExperienceGetFn_t fn)
{
    // An empty URL makes the job look up the GetMetadata capability.
    fetchAssociatedExperience(object_id, item_id, std::string(), fn);
}

void QDExperienceCache::fetchAssociatedExperience(const QDUUID& object_id, const QDUUID& item_id,
                                                  std::string url, ExperienceGetFn_t fn)
{
    if (!hasCapabilityQuery())
    {
        return;
    }
    enqueue("Fetch Associated",
            [object_id, item_id, url, fn](Adapter_t& adapter)
            {
                if (!instanceExists())
                {
                    return;
                }
                // Looked up when the job runs, not when it was queued, so it reflects the
                // capabilities of that moment.
                std::string target = url.empty() ? getInstance()->capability("GetMetadata") : url;
                if (target.empty())
                {
                    QD_LOG_WARN("ExperienceCache") << "No Metadata capability.";
                    return;
                }
                QDSD fields;
                fields.append("experience");
                QDSD body;
                body["object-id"] = object_id;
                body["item-id"] = item_id;
                body["fields"] = fields;
                auto request = std::make_shared<QDCore::HttpRequest>();
                const QDSD result = adapter->postAndSuspend(request, target, body);
                const QDCore::HttpStatus status = statusOf(result);
                if (!status)
                {
                    QDSD failure;
                    failure["error"] = static_cast<QDSD::Integer>(status.getType());
                    failure["message"] = status.getMessage();
                    if (fn)
                    {
                        fn(failure);
                    }
                    return;
                }
                if (result.has("experience"))
                {
                    if (instanceExists())
                    {
                        // The id is resolved through the cache, so fn runs at once on a hit and
                        // otherwise once the record has been fetched.
                        getInstance()->get(result["experience"].asUUID(), fn);
                    }
                }
                else
                {
                    QDSD failure;
                    // Tells a reply that succeeded but named no experience from an HTTP failure,
                    // which carries its status type here.
                    failure["error"] = -1;
                    failure["message"] = "no experience";
                    fn(failure);
                }
            });
}

void QDExperienceCache::findExperienceByName(const std::string text, int page, ExperienceGetFn_t fn)
{
    if (!hasCapabilityQuery())
    {
        return;
    }
    enqueue("Search Name",
            [text, page, fn](Adapter_t& adapter)
            {
                if (!instanceExists())
                {
                    return;
                }
                // The text is escaped so that characters such as an ampersand or a space cannot
                // break up the query.
                const std::string url = getInstance()->capability("FindExperienceByName") +
                                        "?page=" + std::to_string(page) +
                                        "&page_size=30&query=" + QDURI::escape(text);
                auto request = std::make_shared<QDCore::HttpRequest>();
                const QDSD result = adapter->getAndSuspend(request, url);
                if (!statusOf(result))
                {
                    // An undefined value tells the caller that the search failed, as opposed to
                    // one that found nothing.
                    fn(QDSD());
                    return;
                }
                if (instanceExists())
                {
                    const QDSD& keys = result["experience_keys"];
                    for (auto it = keys.beginArray(); it != keys.endArray(); ++it)
                    {
                        // Keeps the rows found, so that a later get() for one of them needs no
                        // request.
                        getInstance()->insert(*it);
                    }
                }
                // The callback does not depend on the cache and gets the reply even if the
                // instance went away during the request.
                fn(withoutStatus(result));
            });
}

// Gives an empty string, without a warning, when the instance has gone and, with one, when the
// capability is absent. The jobs using it then end without calling their callback.
std::string QDExperienceCache::liveCapability(const std::string& name, const char* missing)
{
    if (!instanceExists())
    {
        return {};
    }
    std::string cap = getInstance()->capability(name);
    if (cap.empty())
    {
        QD_LOG_WARN("ExperienceCache") << missing;
    }
    return cap;
}

void QDExperienceCache::getGroupExperiences(const QDUUID& group_id, ExperienceGetFn_t fn)
{
    if (!hasCapabilityQuery())
    {
        return;
    }
    enqueue("Group Experiences",
            [group_id, fn](Adapter_t& adapter)
            {
                const std::string cap = liveCapability("GroupExperiences", "No Group Experiences capability");
                if (cap.empty())
                {
                    return;
                }
                auto request = std::make_shared<QDCore::HttpRequest>();
                // The group id is the whole query, without a parameter name.
                const QDSD result = adapter->getAndSuspend(request, cap + "?" + group_id.asString());
                if (!statusOf(result))
                {
                    fn(QDSD());
                    return;
                }
                fn(result["experience_ids"]);
            });
}

// Uses the region's own query function instead of mCapability, so hasCapabilityQuery is not
// needed. On a missing capability or a failed request fn is not called.
void QDExperienceCache::getRegionExperiences(CapabilityQuery_t region_capabilities, ExperienceGetFn_t fn)
{
    enqueue("Region Experiences",
            [region_capabilities, fn](Adapter_t& adapter)
            {
                const std::string cap = regionExperiencesCapability(region_capabilities);
                if (cap.empty())
                {
                    return;
                }
                auto request = std::make_shared<QDCore::HttpRequest>();
                const QDSD result = adapter->getAndSuspend(request, cap);
                if (statusOf(result))
                {
                    fn(withoutStatus(result));
                }
            });
}

// Posts the given experiences to the capability that getRegionExperiences reads. A failure is
// likewise silent, so a caller cannot count on fn being called.
void QDExperienceCache::setRegionExperiences(CapabilityQuery_t region_capabilities, const QDSD& experiences,
                                             ExperienceGetFn_t fn)
{
    enqueue("Region Experiences",
            [region_capabilities, experiences, fn](Adapter_t& adapter)
            {
                const std::string cap = regionExperiencesCapability(region_capabilities);
                if (cap.empty())
                {
                    return;
                }
                auto request = std::make_shared<QDCore::HttpRequest>();
                const QDSD result = adapter->postAndSuspend(request, cap, experiences);
                if (statusOf(result))
                {
                    fn(withoutStatus(result));
                }
            });
}

// The common part of reading, setting and forgetting a permission: invoke chooses the HTTP verb,
// and fn gets the reply without its status map, on success only.
void QDExperienceCache::experiencePermissionJob(const std::string& url, invokationFn_t invoke,
                                                ExperienceGetFn_t fn)
{
    enqueue("Preferences Set",
            [url, invoke, fn](Adapter_t& adapter)
            {
                auto request = std::make_shared<QDCore::HttpRequest>();
                const QDSD result = invoke(adapter, request, url);
                if (statusOf(result))
                {
                    fn(withoutStatus(result));
                }
            });
}

void QDExperienceCache::getExperiencePermission(const QDUUID& experience_id, ExperienceGetFn_t fn)
{
    if (!hasCapabilityQuery())
    {
        return;
    }
    // Resolved here and not in the job, so the request uses the capability as it was at the time
    // of the call.
    const std::string url = capability("ExperiencePreferences") + "?" + experience_id.asString();
    experiencePermissionJob(
        url,
        [](Adapter_t& adapter, QDCore::HttpRequest::ptr_t& request, const std::string& target)
        { return adapter->getAndSuspend(request, target); },
        fn);
}

void QDExperienceCache::setExperiencePermission(const QDUUID& experience_id, const std::string& permission,
                                                ExperienceGetFn_t fn)
{
    if (!hasCapabilityQuery())
    {
        return;
    }
    const std::string url = capability("ExperiencePreferences");
    if (url.empty())
    {
        return;
    }
    // The body maps the experience id to a map whose single entry is the permission.
    QDSD permission_map;
    permission_map["permission"] = permission;
    QDSD body;
    body[experience_id.asString()] = permission_map;
    experiencePermissionJob(
        url,
        [body](Adapter_t& adapter, QDCore::HttpRequest::ptr_t& request, const std::string& target)
        { return adapter->putAndSuspend(request, target, body); },
        fn);
}

// Sends a DELETE to the same URL that getExperiencePermission reads.
void QDExperienceCache::forgetExperiencePermission(const QDUUID& experience_id, ExperienceGetFn_t fn)
{
    if (!hasCapabilityQuery())
    {
        return;
    }
    const std::string url = capability("ExperiencePreferences") + "?" + experience_id.asString();
    experiencePermissionJob(
        url,
        [](Adapter_t& adapter, QDCore::HttpRequest::ptr_t& request, const std::string& target)
        { return adapter->deleteAndSuspend(request, target); },
        fn);
}

void QDExperienceCache::getExperienceAdmin(const QDUUID& experience_id, ExperienceGetFn_t fn)
{
    if (!hasCapabilityQuery())
    {
        return;
    }
    enqueue("IsAdmin",
            [experience_id, fn](Adapter_t& adapter)
            {
                const std::string cap =
                    liveCapability("IsExperienceAdmin", "No Experience Admin capability.");
                if (cap.empty())
                {
                    return;
                }
                auto request = std::make_shared<QDCore::HttpRequest>();
                // The reply is passed on unfiltered, status map included and also after a failure,
                // so fn has to check the status itself.
                fn(adapter->getAndSuspend(request, cap + "?experience_id=" + experience_id.asString()));
            });
}

// Posts the changed record but does not store the reply; the cache shows the change after an
// insert() or a refresh.
void QDExperienceCache::updateExperience(QDSD update_data, ExperienceGetFn_t fn)
{
    if (!hasCapabilityQuery())
    {
        return;
    }
    // Taken by value, the data can be trimmed without changing the caller's copy. The expiration
    // of a cached record, for one, is a time on the local clock.
    update_data.erase(QUOTA);
    update_data.erase(EXPIRES);
    update_data.erase(AGENT_ID);
    enqueue("IsAdmin",
            [update_data, fn](Adapter_t& adapter)
            {
                const std::string cap =
                    liveCapability("UpdateExperience", "No Update Experience capability.");
                if (cap.empty())
                {
                    return;
                }
                auto request = std::make_shared<QDCore::HttpRequest>();
                fn(adapter->postAndSuspend(request, cap, update_data));
            });
}
