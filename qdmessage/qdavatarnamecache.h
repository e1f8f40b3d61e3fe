#ifndef QD_QDAVATARNAMECACHE_H
#define QD_QDAVATARNAMECACHE_H

#include "qdavatarname.h"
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
#include <vector>

// Avatar ids to name records for the whole client: asked in batches of the
// region's name service, falling back to the legacy name cache; records go
// stale after the lifetime the service gives, and persist in a cache file.
class QDAvatarNameCache : public QDSingleton<QDAvatarNameCache>
{
    QDSINGLETON(QDAvatarNameCache);

public:
    ~QDAvatarNameCache() override;

    using use_display_name_signal_t = boost::signals2::signal<void()>;
    using callback_signal_t =
        boost::signals2::signal<void(const QDUUID& agent_id, const QDAvatarName& av_name)>;
    using callback_slot_t = callback_signal_t::slot_type;
    using callback_connection_t = boost::signals2::connection;
    using mute_avatar_signal_t = std::function<void(const QDUUID& agent_id, const QDAvatarName& av_name)>;

    // The cached record, stale or not, once the cache runs (idle called).
    static bool get(const QDUUID& agent_id, QDAvatarName* av_name);
    // Calls the slot now with a fresh record, else when the name arrives.
    static callback_connection_t get(const QDUUID& agent_id, const callback_slot_t& slot);

    bool getName(const QDUUID& agent_id, QDAvatarName* av_name);
    callback_connection_t getNameCallback(const QDUUID& agent_id, const callback_slot_t& slot);

    void insert(const QDUUID& agent_id, const QDAvatarName& av_name);
    void erase(const QDUUID& agent_id);
    QDUUID findIdByName(const std::string& name);

    void setNameLookupURL(const std::string& name_lookup_url);
    bool hasNameLookupURL() const { return !mNameLookupURL.empty(); }
    void setUsePeopleAPI(bool use_api) { mUsePeopleAPI = use_api; }

    void setUseDisplayNames(bool use);
    void setUseUsernames(bool use);
    void addUseDisplayNamesCallback(const use_display_name_signal_t::slot_type& cb);
    void setUserNameChangedCallback(const mute_avatar_signal_t& cb) { mUserNameChangedCallback = cb; }

    // One request pass and sweep; once per frame.
    void idle();

    // False when the text is no cache file; the records are unchanged then.
    bool importFile(std::istream& istr);
    void exportFile(std::ostream& ostr);

    double nameExpirationFromHeaders(const QDSD& headers);
    bool expirationFromCacheControl(const QDSD& headers, double* expires);

    std::size_t size() const { return mNames.size(); }

private:
    void requestNamesViaCapability();
    void requestNamesViaLegacy();
    static void requestAvatarNameCache_(std::string url, std::vector<QDUUID> agent_ids);
    void handleAvNameCacheSuccess(const QDSD& data, const QDSD& http_result);
    void handleAgentError(const QDUUID& agent_id);
    void processName(const QDUUID& agent_id, const QDAvatarName& av_name);
    static void legacyNameFetch(const QDUUID& agent_id, const std::string& full_name, bool is_group);
    static void legacyNameCallback(const QDUUID& agent_id, const std::string& full_name, bool is_group);
    void eraseUnrefreshed();
    void fireSignal(const QDUUID& agent_id, const callback_slot_t& slot, const QDAvatarName& av_name);
    bool isRequestInFlight(const QDUUID& agent_id);

    use_display_name_signal_t mUseDisplayNamesSignal;
    mute_avatar_signal_t mUserNameChangedCallback;
    bool mIdleStarted = false;
    bool mUsePeopleAPI = true;
    std::string mNameLookupURL;
    std::set<QDUUID> mIdsToRequest;
    std::map<QDUUID, double> mRequestsInFlight;
    std::map<QDUUID, std::unique_ptr<callback_signal_t>> mWaitingCallbacks;
    std::map<QDUUID, QDAvatarName> mNames;
    double mLastSweepTime = 0.0;
};

// The max-age of a Cache-Control value, when it has a usable one.
bool max_age_from_cache_control(const std::string& cache_control, int* max_age);

#endif
