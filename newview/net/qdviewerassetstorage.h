#ifndef QD_QDVIEWERASSETSTORAGE_H
#define QD_QDVIEWERASSETSTORAGE_H

#include "qdassetstorage.h"

#include <cstdint>
#include <string>

// A download timed by the asset statistics: queued, then answered once.
class QDViewerAssetRequest : public QDAssetRequest
{
public:
    QDViewerAssetRequest(const QDUUID& uuid, QDAssetType::EType type, bool with_http)
        : QDAssetRequest(uuid, type), mWithHTTP(with_http)
    {
    }
    // Records the timing of a request that was queued and never answered.
    ~QDViewerAssetRequest() override { recordMetrics(); }

    // Records the request's timing, once.
    void recordMetrics();

    // Microseconds of QDTimer::getTotalTime when queued; 0 when no timing
    // is pending.
    std::uint64_t mMetricsStartTime = 0;
    bool mWithHTTP = true;
};

// The client's asset storage. Downloads go over HTTP, one GET per asset on the
// region's "ViewerAsset" capability, in coroutines of the pool "AssetStorage",
// and land in the asset cache; requests for an asset already being fetched
// share its download. Uploads of assets in the cache are announced upstream
// with "AssetUploadRequest", which carries small assets itself.
// Main thread only.
class QDViewerAssetStorage : public QDAssetStorage
{
public:
    static constexpr const char* VIEWER_ASSET_STORAGE_CORO_POOL = "AssetStorage";
    // The largest asset that travels inside the upload request message.
    static constexpr std::int32_t MAX_INLINE_UPLOAD_SIZE = 1099;

    QDViewerAssetStorage(QDMessageSystem* msg, QDXferManager* xfer);
    ~QDViewerAssetStorage() override;

    void storeAssetData(const QDTransactionID& tid, QDAssetType::EType atype, QDStoreAssetCallback callback,
                        void* user_data, bool temp_file, bool is_priority, bool store_local, bool user_waiting,
                        F64 timeout) override;
    void logAssetStorageInfo() override;
    void storeAssetData(const std::string& filename, const QDTransactionID& tid, QDAssetType::EType atype,
                        QDStoreAssetCallback callback, void* user_data, bool temp_file, bool is_priority,
                        bool user_waiting, F64 timeout) override;

    // Called with a region's id when its capabilities arrive: takes its
    // "ViewerAsset" URL and wakes the coroutine waiting on the named pump.
    void capsRecvForRegion(const QDUUID& region_id, const std::string& pumpname);

    // The capability URL, "/?", the type's name, "_id=" and the id.
    static std::string getAssetURL(const std::string& cap_url, const QDUUID& uuid, QDAssetType::EType atype);

    std::int32_t getCountRequests() const { return mCountRequests; }
    std::int32_t getCountStarted() const { return mCountStarted; }
    std::int32_t getCountCompleted() const { return mCountCompleted; }
    std::int32_t getCountSucceeded() const { return mCountSucceeded; }
    std::int64_t getTotalBytesFetched() const { return mTotalBytesFetched; }
    const std::string& getViewerAssetUrl() const { return mViewerAssetUrl; }
    static std::int32_t getAssetCoroCount() { return sAssetCoroCount; }

protected:
    void _queueDataRequest(const QDUUID& uuid, QDAssetType::EType type, QDGetAssetCallback callback,
                           void* user_data, bool duplicate, bool is_priority) override;

    void queueRequestHttp(const QDUUID& uuid, QDAssetType::EType atype, QDGetAssetCallback callback,
                          void* user_data, bool duplicate, bool is_priority);

    void assetRequestCoro(QDViewerAssetRequest* req, const QDUUID uuid, QDAssetType::EType atype,
                          QDGetAssetCallback callback, void* user_data);

    std::string mViewerAssetUrl;
    std::int32_t mCountRequests = 0;
    std::int32_t mCountStarted = 0;
    std::int32_t mCountCompleted = 0;
    std::int32_t mCountSucceeded = 0;
    std::int64_t mTotalBytesFetched = 0;

    static std::int32_t sAssetCoroCount;
};

#endif
