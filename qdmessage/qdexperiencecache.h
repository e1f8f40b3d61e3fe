#ifndef QD_QDEXPERIENCECACHE_H
#define QD_QDEXPERIENCECACHE_H

#include "qdcorehttpcoroutine.h"
#include "qdframetimer.h"
#include "qdsd.h"
#include "qdsingleton.h"
#include "qduuid.h"

#include <boost/signals2.hpp>

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>

// Experience records by public id: answered from memory, fetched in batches
// from the region's "GetExperienceInfo" capability, refreshed or dropped
// when they expire, and kept between runs in "experience_cache.xml".
class QDExperienceCache : public QDSingleton<QDExperienceCache>
{
    QDSINGLETON(QDExperienceCache);

public:
    using CapabilityQuery_t = std::function<std::string(const std::string&)>;
    using ExperienceGetFn_t = std::function<void(const QDSD&)>;

    ~QDExperienceCache() override;

    static const std::string PRIVATE_KEY;
    static const std::string MISSING;
    static const std::string AGENT_ID;
    static const std::string GROUP_ID;
    static const std::string EXPERIENCE_ID;
    static const std::string NAME;
    static const std::string PROPERTIES;
    static const std::string EXPIRES;
    static const std::string DESCRIPTION;
    static const std::string QUOTA;
    static const std::string MATURITY;
    static const std::string METADATA;
    static const std::string VNURL;

    static const int PROPERTY_INVALID;
    static const int PROPERTY_PRIVILEGED;
    static const int PROPERTY_GRID;
    static const int PROPERTY_PRIVATE;
    static const int PROPERTY_DISABLED;

    void setCapabilityQuery(CapabilityQuery_t query) { mCapability = std::move(query); }

    // The stored record (even expired), or undefined while it is fetched.
    const QDSD& get(const QDUUID& key);
    // Calls the callback now with a stored record, else once one arrives.
    void get(const QDUUID& key, ExperienceGetFn_t slot);
    // True when the id was queued for asking.
    bool fetch(const QDUUID& key, bool refresh = false);
    void insert(const QDSD& experience_data);
    // Stores a record whose "expiration" is relative to now.
    void processExperience(const QDUUID& public_key, const QDSD& experience);

    // Saves the cache file and stops further requests.
    void cleanup();

    // False when the text is no cache file; nothing is loaded then.
    bool importFile(std::istream& istr);
    void exportFile(std::ostream& ostr) const;

    // One pass of the idle coroutine's work, for callers that drive it.
    void eraseExpired();
    void requestExperiences();

    // One-off requests of the experience services; each answers through its
    // callback once the reply is in.
    void fetchAssociatedExperience(const QDUUID& object_id, const QDUUID& item_id, ExperienceGetFn_t fn);
    void fetchAssociatedExperience(const QDUUID& object_id, const QDUUID& item_id, std::string url,
                                   ExperienceGetFn_t fn);
    void findExperienceByName(const std::string text, int page, ExperienceGetFn_t fn);
    void getGroupExperiences(const QDUUID& group_id, ExperienceGetFn_t fn);
    void getRegionExperiences(CapabilityQuery_t region_capabilities, ExperienceGetFn_t fn);
    void setRegionExperiences(CapabilityQuery_t region_capabilities, const QDSD& experiences,
                              ExperienceGetFn_t fn);
    void getExperiencePermission(const QDUUID& experience_id, ExperienceGetFn_t fn);
    void setExperiencePermission(const QDUUID& experience_id, const std::string& permission,
                                 ExperienceGetFn_t fn);
    void forgetExperiencePermission(const QDUUID& experience_id, ExperienceGetFn_t fn);
    void getExperienceAdmin(const QDUUID& experience_id, ExperienceGetFn_t fn);
    void updateExperience(QDSD update_data, ExperienceGetFn_t fn);

    std::size_t size() const { return mCache.size(); }
    static bool isShutdown() { return sShutdown; }

protected:
    void initSingleton() override;

private:
    using signal_t = boost::signals2::signal<void(const QDSD&)>;

    using Adapter_t = QDCoreHttpUtil::HttpCoroutineAdapter::ptr_t;
    using invokationFn_t = std::function<QDSD(Adapter_t&, QDCore::HttpRequest::ptr_t&, const std::string&)>;

    bool hasCapabilityQuery() const;
    std::string capability(const std::string& name) const { return mCapability(name); }
    // The named capability of the live cache; empty, with the missing warning
    // logged, when the cache is gone or the region lacks it.
    static std::string liveCapability(const std::string& name, const char* missing);
    void enqueue(const std::string& label, std::function<void(Adapter_t&)> job);
    void experiencePermissionJob(const std::string& url, invokationFn_t invoke, ExperienceGetFn_t fn);

    static void idleCoro();
    static void requestExperiencesCoro(QDCoreHttpUtil::HttpCoroutineAdapter::ptr_t& adapter, std::string url,
                                       std::set<QDUUID> ids);

    std::map<QDUUID, QDSD> mCache;
    std::map<QDUUID, std::shared_ptr<signal_t>> mSignalMap;
    std::set<QDUUID> mRequestQueue;
    std::map<QDUUID, double> mPendingQueue;
    QDFrameTimer mEraseExpiredTimer;
    CapabilityQuery_t mCapability;
    std::string mCacheFileName;

    static bool sShutdown;
};

namespace QDExperienceCacheImpl
{
// Seconds before a failed batch is asked again.
double getErrorRetryDeltaTime(int status, const QDSD& headers);
bool maxAgeFromCacheControl(const std::string& cache_control, int* max_age);
} // namespace QDExperienceCacheImpl

#endif
