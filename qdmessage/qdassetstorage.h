#ifndef QD_QDASSETSTORAGE_H
#define QD_QDASSETSTORAGE_H

#include "qdassettype.h"
#include "qdhost.h"
#include "qdmessagetypes.h"
#include "qdsd.h"
#include "qdtrace.h"
#include "qduuid.h"

#include <cstdint>
#include <functional>
#include <list>
#include <string>

class QDMessageSystem;
class QDXferManager;

// A finer code that goes with every asset status.
using QDExtStat = std::uint32_t;

constexpr QDExtStat QD_EXSTAT_NONE = 0x00000000;
constexpr QDExtStat QD_EXSTAT_NULL_UUID = 0x00010001;
constexpr QDExtStat QD_EXSTAT_NO_UPSTREAM = 0x00010002;
constexpr QDExtStat QD_EXSTAT_NONEXISTENT_FILE = 0x00010004;
constexpr QDExtStat QD_EXSTAT_BLOCKED_FILE = 0x00010005;
constexpr QDExtStat QD_EXSTAT_CACHE_HIT = 0xC0000001;
constexpr QDExtStat QD_EXSTAT_CACHE_CORRUPT = 0xC0000002;

// The statuses asset callbacks receive; 0 is success.
constexpr std::int32_t QD_ERR_ASSET_REQUEST_FAILED = -1;
constexpr std::int32_t QD_ERR_ASSET_REQUEST_NONEXISTENT_FILE = -3;
constexpr std::int32_t QD_ERR_ASSET_REQUEST_NOT_IN_DATABASE = -4;
constexpr std::int32_t QD_ERR_INSUFFICIENT_PERMISSIONS = -5;
constexpr std::int32_t QD_ERR_EOF = -39;
constexpr std::int32_t QD_ERR_CANNOT_OPEN_FILE = -42;
constexpr std::int32_t QD_ERR_FILE_NOT_FOUND = -43;
constexpr std::int32_t QD_ERR_PRICE_MISMATCH = -23018;

// The id of the lost and found category, as inventory parents name it.
extern const QDUUID CATEGORIZE_LOST_AND_FOUND_ID;

// Called when a download ends: id, type, user data, status, extended status.
using QDGetAssetCallback =
    std::function<void(const QDUUID&, QDAssetType::EType, void*, std::int32_t, QDExtStat)>;
// Called when an upload ends: id, user data, status, extended status.
using QDStoreAssetCallback = std::function<void(const QDUUID&, void*, std::int32_t, QDExtStat)>;
// The file-name form of a finished download: the file name is empty when
// the fetch failed.
using QDLegacyGetDataCallback = void (*)(const char* filename, const QDUUID& uuid, void* user_data,
                                         std::int32_t status, QDExtStat ext_status);

// What the upload code knows of an asset it sends.
class QDAssetInfo
{
public:
    QDAssetInfo() = default;

    // Both keep at most 63 and 127 characters and drop every "|", the
    // separator of the text forms these fields travel in; an empty text
    // changes nothing.
    void setName(const std::string& name);
    void setDescription(const std::string& desc);

    std::string mDescription;
    std::string mName;
    QDUUID mUuid;
    QDTransactionID mTransactionID;
    QDUUID mCreatorID;
    QDAssetType::EType mType = QDAssetType::AT_NONE;
};

// One download in progress.
class QDBaseDownloadRequest
{
public:
    QDBaseDownloadRequest(const QDUUID& uuid, QDAssetType::EType type);
    virtual ~QDBaseDownloadRequest() = default;
    // A new heap object of the same class with every field copied.
    virtual QDBaseDownloadRequest* getCopy() const;

    QDUUID mUUID;
    QDAssetType::EType mType;
    QDGetAssetCallback mDownloadCallback;
    void* mUserData = nullptr;
    QDHost mHost;
    bool mIsTemp = false;
    // Message time at creation, in seconds.
    F64 mTime = 0.0;
    bool mIsPriority = false;
    bool mDataSentInFirstPacket = false;
    bool mDataIsInCache = false;

protected:
    QDBaseDownloadRequest(const QDBaseDownloadRequest&) = default;
    QDBaseDownloadRequest& operator=(const QDBaseDownloadRequest&) = default;
};

// A download or upload on the storage's pending lists.
class QDAssetRequest : public QDBaseDownloadRequest
{
public:
    QDAssetRequest(const QDUUID& uuid, QDAssetType::EType type);
    QDBaseDownloadRequest* getCopy() const override;
    virtual QDSD getTerseDetails() const;
    virtual QDSD getFullDetails() const;

    QDStoreAssetCallback mUploadCallback;
    bool mIsLocal = false;
    QDUUID mRequestingAgentID;
    F64 mBytesFetched = 0.0;

protected:
    QDAssetRequest(const QDAssetRequest&) = default;
};

// The asset of an inventory item, fetched from a simulator by transfer.
class QDInvItemRequest : public QDBaseDownloadRequest
{
public:
    QDInvItemRequest(const QDUUID& uuid, QDAssetType::EType type) : QDBaseDownloadRequest(uuid, type) {}
    QDBaseDownloadRequest* getCopy() const override;

protected:
    QDInvItemRequest(const QDInvItemRequest&) = default;
};

// An estate asset, fetched from a simulator by transfer.
class QDEstateAssetRequest : public QDBaseDownloadRequest
{
public:
    QDEstateAssetRequest(const QDUUID& uuid, QDAssetType::EType type, std::int32_t estate_type);
    QDBaseDownloadRequest* getCopy() const override;

    // An e_estate_type value.
    std::int32_t mEstateAssetType;

protected:
    QDEstateAssetRequest(const QDEstateAssetRequest&) = default;
};

// The caller of the file-name interface, carried as user data.
struct QDLegacyRequestData
{
    QDLegacyGetDataCallback mDownCallback = nullptr;
    QDStoreAssetCallback mUpCallback;
    void* mUserData = nullptr;
};

// The asset storage service: answers from the asset disk cache when it can,
// merges duplicate downloads and hands new ones to the subclass, which
// fetches them and ends them with removeAndCallbackPendingDownloads; fetches
// simulator-held assets by transfer; completes uploads; gives every status
// its text. Main thread only.
class QDAssetStorage
{
public:
    enum ERequestType
    {
        RT_INVALID = -1,
        RT_DOWNLOAD = 0,
        RT_UPLOAD = 1,
        RT_LOCALUPLOAD = 2,
        RT_COUNT = 3
    };

    // Result codes of the store metrics.
    enum EMetricResult
    {
        MR_INVALID = -1,
        MR_OKAY = 0,
        MR_ZERO_SIZE = 1,
        MR_BAD_FUNCTION = 2,
        MR_FILE_NONEXIST = 3,
        MR_NO_FILENAME = 4,
        MR_NO_UPSTREAM = 5,
        MR_VFS_CORRUPTION = 6
    };

    using request_list_t = std::list<QDAssetRequest*>;

    // Registers the "AssetUploadComplete" handler on msg when there is one.
    QDAssetStorage(QDMessageSystem* msg, QDXferManager* xfer);
    // Aborts every pending request with QD_ERR_CIRCUIT_GONE; a callback that
    // asks for another asset meanwhile is answered at once with
    // QD_ERR_ASSET_REQUEST_FAILED.
    virtual ~QDAssetStorage();
    QDAssetStorage(const QDAssetStorage&) = delete;
    QDAssetStorage& operator=(const QDAssetStorage&) = delete;

    // Uploads: the subclass adds a QDAssetRequest to mPendingUploads (a
    // priority one at the front) and sends it; "AssetUploadComplete" ends it.
    virtual void storeAssetData(const QDTransactionID& tid, QDAssetType::EType atype,
                                QDStoreAssetCallback callback, void* user_data, bool temp_file,
                                bool is_priority, bool store_local, bool user_waiting, F64 timeout) = 0;
    virtual void logAssetStorageInfo() = 0;
    // Ends the downloads pending for longer than the time-out with
    // QD_ERR_TCP_TIMEOUT, the latest taken first.
    virtual void checkForTimeouts();
    virtual void storeAssetData(const std::string& filename, const QDTransactionID& tid,
                                QDAssetType::EType atype, QDStoreAssetCallback callback, void* user_data,
                                bool temp_file, bool is_priority, bool user_waiting, F64 timeout) = 0;

    // The default simulator for transfers.
    void setUpstream(const QDHost& upstream_host);
    const QDHost& getUpstream() const { return mUpstreamHost; }

    bool hasLocalAsset(const QDUUID& uuid, QDAssetType::EType type);

    // The callback may run before this returns (cache hits, null ids).
    void getAssetData(QDUUID uuid, QDAssetType::EType type, QDGetAssetCallback callback, void* user_data,
                      bool is_priority = false);
    // The file-name form: the asset is copied out of the cache into a file
    // of the cache directory whose name the callback gets.
    void getAssetData(const QDUUID& uuid, QDAssetType::EType type, QDLegacyGetDataCallback callback,
                      void* user_data, bool is_priority = false);

    // Simulator-held assets, fetched by transfer into the cache; the source
    // host is object_sim when valid, else the upstream host.
    void getInvItemAsset(const QDHost& object_sim, const QDUUID& agent_id, const QDUUID& session_id,
                         const QDUUID& owner_id, const QDUUID& task_id, const QDUUID& item_id,
                         const QDUUID& asset_id, QDAssetType::EType atype, QDGetAssetCallback callback,
                         void* user_data, bool is_priority = false);
    void getEstateAsset(const QDHost& object_sim, const QDUUID& agent_id, const QDUUID& session_id,
                        const QDUUID& asset_id, QDAssetType::EType atype, std::int32_t estate_type,
                        QDGetAssetCallback callback, void* user_data, bool is_priority = false);
    static void downloadInvItemCompleteCallback(std::int32_t result, const QDUUID& file_id,
                                                QDAssetType::EType file_type, QDBaseDownloadRequest* request,
                                                QDExtStat ext_status);
    static void downloadEstateAssetCompleteCallback(std::int32_t result, const QDUUID& file_id,
                                                    QDAssetType::EType file_type,
                                                    QDBaseDownloadRequest* request, QDExtStat ext_status);

    std::int32_t getNumPendingUploads() const { return std::int32_t(mPendingUploads.size()); }
    std::size_t getNumPendingDownloads() const { return mPendingDownloads.size(); }

    static const char* getErrorString(std::int32_t status);

    // Ends every pending download of that id and type, the latest first.
    static void removeAndCallbackPendingDownloads(const QDUUID& file_id, QDAssetType::EType file_type,
                                                  const QDUUID& callback_id, QDAssetType::EType callback_type,
                                                  std::int32_t result_code, QDExtStat ext_status);

    static void processUploadComplete(QDMessageSystem* msg, void** user_data);
    void _callUploadCallbacks(const QDUUID& uuid, QDAssetType::EType asset_type, bool success,
                              QDExtStat ext_status);

    static void legacyGetDataCallback(const QDUUID& uuid, QDAssetType::EType type, void* user_data,
                                      std::int32_t status, QDExtStat ext_status);
    static void legacyStoreDataCallback(const QDUUID& uuid, void* user_data, std::int32_t status,
                                        QDExtStat ext_status);

    void reportMetric(const QDUUID& asset_id, QDAssetType::EType asset_type, const std::string& filename,
                      const QDUUID& agent_id, std::int32_t asset_size, EMetricResult result, const char* file,
                      std::int32_t line, const std::string& message);

    // Null, or an empty name, with a warning for a type outside the three.
    request_list_t* getRequestList(ERequestType rt);
    const request_list_t* getRequestList(ERequestType rt) const;
    std::string getRequestName(ERequestType rt) const;

    // The sink of store metrics; nothing installs one.
    static void* metric_recipient;
    // Downloads that ended in failure, counted as they are answered.
    static QDTrace::CountStatHandle<> sFailedDownloadCount;

protected:
    // Must add a QDAssetRequest to mPendingDownloads and, unless it
    // duplicates one already pending, start fetching.
    virtual void _queueDataRequest(const QDUUID& uuid, QDAssetType::EType type, QDGetAssetCallback callback,
                                   void* user_data, bool duplicate, bool is_priority) = 0;

    bool findInCacheAndInvokeCallback(const QDUUID& uuid, QDAssetType::EType type,
                                      const QDGetAssetCallback& callback, void* user_data);
    // Ends the requests of every list when all is set, else the downloads
    // that timed out; the latest taken is answered first.
    void _cleanupRequests(bool all, std::int32_t error);

    bool mShutDown = false;
    QDHost mUpstreamHost;
    QDMessageSystem* mMessageSystem = nullptr;
    QDXferManager* mXferManager = nullptr;
    request_list_t mPendingDownloads;
    request_list_t mPendingUploads;
    request_list_t mPendingLocalUploads;
};

extern QDAssetStorage* gAssetStorage;

#endif
