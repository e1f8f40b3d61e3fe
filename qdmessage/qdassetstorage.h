#ifndef QD_QDASSETSTORAGE_H
#define QD_QDASSETSTORAGE_H

#include "qdassettype.h"
#include "qdmessagetypes.h"
#include "qduuid.h"

#include <cstdint>
#include <functional>
#include <list>

// A finer code that goes with every asset status.
using QDExtStat = std::uint32_t;

constexpr QDExtStat QD_EXSTAT_NONE = 0x00000000;
constexpr QDExtStat QD_EXSTAT_NULL_UUID = 0x00010001;
constexpr QDExtStat QD_EXSTAT_NO_UPSTREAM = 0x00010002;
constexpr QDExtStat QD_EXSTAT_CACHE_HIT = 0xC0000001;

// The statuses asset callbacks receive; 0 is success.
constexpr std::int32_t QD_ERR_ASSET_REQUEST_FAILED = -1;
constexpr std::int32_t QD_ERR_ASSET_REQUEST_NONEXISTENT_FILE = -3;
constexpr std::int32_t QD_ERR_ASSET_REQUEST_NOT_IN_DATABASE = -4;
constexpr std::int32_t QD_ERR_EOF = -39;
constexpr std::int32_t QD_ERR_CANNOT_OPEN_FILE = -42;
constexpr std::int32_t QD_ERR_FILE_NOT_FOUND = -43;
constexpr std::int32_t QD_ERR_PRICE_MISMATCH = -23018;

// Called when a download ends: id, type, user data, status, extended status.
using QDGetAssetCallback =
    std::function<void(const QDUUID&, QDAssetType::EType, void*, std::int32_t, QDExtStat)>;

// One pending download.
class QDBaseDownloadRequest
{
public:
    QDBaseDownloadRequest(const QDUUID& uuid, QDAssetType::EType type);
    virtual ~QDBaseDownloadRequest() = default;

    QDUUID mUUID;
    QDAssetType::EType mType;
    QDGetAssetCallback mDownloadCallback;
    void* mUserData = nullptr;
    bool mIsPriority = false;
    // Message time at creation, in seconds.
    F64 mTime = 0.0;
};

// The asset storage service, download side: answers from the asset disk cache
// when it can, merges duplicate requests and hands new ones to the subclass,
// which fetches them and ends them with removeAndCallbackPendingDownloads.
// Main thread only.
class QDAssetStorage
{
public:
    QDAssetStorage() = default;
    // Aborts every pending download with QD_ERR_CIRCUIT_GONE; a callback that
    // asks for another asset meanwhile is answered at once with
    // QD_ERR_ASSET_REQUEST_FAILED.
    virtual ~QDAssetStorage();
    QDAssetStorage(const QDAssetStorage&) = delete;
    QDAssetStorage& operator=(const QDAssetStorage&) = delete;

    bool hasLocalAsset(const QDUUID& uuid, QDAssetType::EType type);

    // The callback may run before this returns (cache hits, null ids).
    void getAssetData(QDUUID uuid, QDAssetType::EType type, QDGetAssetCallback callback, void* user_data,
                      bool is_priority = false);

    static const char* getErrorString(std::int32_t status);

    // Ends every pending download of that id and type, the latest first.
    static void removeAndCallbackPendingDownloads(const QDUUID& file_id, QDAssetType::EType file_type,
                                                  const QDUUID& callback_id,
                                                  QDAssetType::EType callback_type, std::int32_t result_code,
                                                  QDExtStat ext_status);

    std::size_t getNumPendingDownloads() const { return mPendingDownloads.size(); }

    // Ends the downloads pending for longer than the time-out with
    // QD_ERR_TCP_TIMEOUT, the latest taken first.
    virtual void checkForTimeouts();

protected:
    // Must add a request to mPendingDownloads and, unless it duplicates one
    // already pending, start fetching.
    virtual void _queueDataRequest(const QDUUID& uuid, QDAssetType::EType type, QDGetAssetCallback callback,
                                   void* user_data, bool duplicate, bool is_priority) = 0;

    bool findInCacheAndInvokeCallback(const QDUUID& uuid, QDAssetType::EType type,
                                      const QDGetAssetCallback& callback, void* user_data);

    bool mShutDown = false;
    std::list<QDBaseDownloadRequest*> mPendingDownloads;
};

extern QDAssetStorage* gAssetStorage;

#endif
