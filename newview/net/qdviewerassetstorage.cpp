/*
 * Moves assets between the asset cache and the network. A download is queued as pending and
 * fetched by a pool coroutine with one HTTP GET; on success the bytes are in the cache before the
 * pending requests for that asset are answered. Uploads run the other way: a file on disk is first
 * copied into the cache, then the cached asset is announced to the upstream host in a message.
 * Download coroutines can outlast the storage, so gAssetStorage is the shared sign of whether its
 * members may still be touched, and it is tested after each suspension.
 */
#include "qdviewerassetstorage.h"

#include "httpheaders.h"
#include "httpoptions.h"
#include "httprequest.h"
#include "qdagent.h"
#include "qdapp.h"
#include "qdcoprocedure.h"
#include "qdcorehttpcoroutine.h"
#include "qdeventcoro.h"
#include "qderror.h"
#include "qdevents.h"
#include "qdfile.h"
#include "qdfilesystem.h"
#include "qdmemory.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"
#include "qdtimer.h"
#include "qdviewerassetstats.h"
#include "qdviewerregion.h"
#include "qdworld.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace
{

// The texture fetch class of the application's HTTP set-up, by number.
constexpr std::uint32_t ASSET_FETCH_POLICY_CLASS = 1;
constexpr std::size_t FILE_COPY_CHUNK = 65536;

// Counts a running download coroutine for as long as it lives, whichever way
// it leaves.
class CoroCount
{
public:
    explicit CoroCount(std::int32_t& count) : mCount(count) { ++mCount; }
    ~CoroCount() { --mCount; }
    CoroCount(const CoroCount&) = delete;
    CoroCount& operator=(const CoroCount&) = delete;

private:
    // Held by reference, so the counter has to outlive the coroutine's frame; the static
    // sAssetCoroCount does, even when the storage is destroyed first.
    std::int32_t& mCount;
};

// Compares the pointer without dereferencing it, so a coroutine can ask about a storage that has
// already been destroyed. Application exit counts as gone too, even while the storage still
// exists.
bool storageGone(const QDAssetStorage* storage)
{
    return gAssetStorage != storage || QDApp::isExiting();
}

} // namespace

std::int32_t QDViewerAssetStorage::sAssetCoroCount = 0;

void QDViewerAssetRequest::recordMetrics()
{
    // Zero means there is nothing to time: a duplicate is queued without a start time, and a
    // request already recorded was set back to zero, so the destructor's call adds no second
    // record.
    if (mMetricsStartTime == 0)
    {
        return;
    }
    QDViewerAssetStatsFF::record_dequeue(mType, mWithHTTP, false);
    const std::uint64_t now = QDTimer::getTotalTime();
    // The subtraction is unsigned: a start of 900 and a now of 880 would wrap to a huge value, so
    // a clock that steps back yields 0 instead.
    const std::uint64_t elapsed = now > mMetricsStartTime ? now - mMetricsStartTime : 0;
    QDViewerAssetStatsFF::record_response(mType, mWithHTTP, false,
                                          QDUnit<unsigned long long, QDUnits::Microseconds>(elapsed),
                                          mBytesFetched);
    mMetricsStartTime = 0;
}

QDViewerAssetStorage::QDViewerAssetStorage(QDMessageSystem* msg, QDXferManager* xfer) : QDAssetStorage(msg, xfer)
{
    QDCoprocedureManager::getInstance()->initializePool(VIEWER_ASSET_STORAGE_CORO_POOL);
}

QDViewerAssetStorage::~QDViewerAssetStorage()
{
    // Download coroutines still waiting test this when they resume.
    if (gAssetStorage == this)
    {
        gAssetStorage = nullptr;
    }
    if (QDCoprocedureManager::instanceExists())
    {
        // Closing comes after the global pointer is cleared, so a coroutine that resumes from here
        // on finds the storage gone and leaves its members alone.
        QDCoprocedureManager::getInstance()->close(VIEWER_ASSET_STORAGE_CORO_POOL);
    }
}

// Sends an asset that is already in the cache. The first three checks run before anything is
// queued, and a failed one reports through the callback at once, where one was given. On success
// the request is still in mPendingUploads when the function returns. The last two arguments are
// unused.
void QDViewerAssetStorage::storeAssetData(const QDTransactionID& tid, QDAssetType::EType atype,
                                          QDStoreAssetCallback callback, void* user_data, bool temp_file,
                                          bool is_priority, bool store_local, bool, F64)
{
    const QDUUID asset_id = tid.makeAssetID(gAgent.getSecureSessionID());
    QD_LOG_DEBUG("AssetStorage") << "QDViewerAssetStorage::storeAssetData (legacy) " << tid << ":"
                                 << QDAssetType::lookup(atype) << " ASSET_ID: " << asset_id;

    if (mUpstreamHost.getAddress() == 0 || mUpstreamHost.getPort() == 0 || !mMessageSystem)
    {
        QD_LOG_WARN("AssetStorage") << "Attempt to move asset store request upstream w/o valid upstream provider";
        reportMetric(asset_id, atype, std::string(), QDUUID::null, 0, MR_NO_UPSTREAM, __FILE__, __LINE__,
                     "No upstream provider");
        if (callback)
        {
            callback(asset_id, user_data, QD_ERR_CIRCUIT_GONE, QD_EXSTAT_NO_UPSTREAM);
        }
        return;
    }

    if (!QDFileSystem::getExists(asset_id, atype))
    {
        QD_LOG_WARN("AssetStorage") << "AssetStorage: attempt to upload non-existent vfile " << asset_id << ":"
                                    << QDAssetType::lookup(atype);
        reportMetric(asset_id, atype, std::string(), QDUUID::null, 0, MR_ZERO_SIZE, __FILE__, __LINE__,
                     "The file didn't exist or was zero length (cache - can't tell which)");
        if (callback)
        {
            callback(asset_id, user_data, QD_ERR_ASSET_REQUEST_NONEXISTENT_FILE, QD_EXSTAT_NONEXISTENT_FILE);
        }
        return;
    }

    QDFileSystem vfile(asset_id, atype, QDFileSystem::READ);
    const std::int32_t asset_size = vfile.getSize();
    if (asset_size <= 0)
    {
        QD_LOG_WARN("AssetStorage")
            << "QDViewerAssetStorage::storeAssetData()  Data _should_ already be in the cache, but it's not! "
            << asset_id;
        if (callback)
        {
            callback(asset_id, user_data, QD_ERR_ASSET_REQUEST_FAILED, QD_EXSTAT_CACHE_CORRUPT);
        }
        return;
    }

    // From here on the request is held through mPendingUploads; an early exit has to take it off
    // the list as well as free it.
    auto* req = new QDAssetRequest(asset_id, atype);
    req->mUploadCallback = callback;
    req->mUserData = user_data;
    reportMetric(asset_id, atype, std::string(), QDUUID::null, asset_size, MR_OKAY, __FILE__, __LINE__,
                 "Added to upload queue");
    if (is_priority)
    {
        mPendingUploads.push_front(req);
    }
    else
    {
        mPendingUploads.push_back(req);
    }

    std::vector<std::uint8_t> buffer;
    // An asset of 1099 bytes is read whole and travels in the message; one of 1100 leaves the
    // buffer empty, so the message goes out without data and mDataSentInFirstPacket is not set
    // here.
    if (asset_size <= MAX_INLINE_UPLOAD_SIZE)
    {
        buffer.resize(static_cast<std::size_t>(asset_size));
        vfile.read(buffer.data(), asset_size);
        if (vfile.getLastBytesRead() != asset_size)
        {
            QD_LOG_WARN("AssetStorage") << "Probable corruption in cache file, aborting store asset data";
            // Removed before it is deleted, since the list holds the bare pointer and would
            // otherwise keep a dangling entry.
            mPendingUploads.remove(req);
            delete req;
            if (callback)
            {
                callback(asset_id, user_data, QD_ERR_ASSET_REQUEST_NONEXISTENT_FILE, QD_EXSTAT_CACHE_CORRUPT);
            }
            return;
        }
        req->mDataSentInFirstPacket = true;
    }

    mMessageSystem->newMessageFast(_PREHASH_AssetUploadRequest);
    mMessageSystem->nextBlockFast(_PREHASH_AssetBlock);
    mMessageSystem->addUUIDFast(_PREHASH_TransactionID, tid);
    mMessageSystem->addS8Fast(_PREHASH_Type, static_cast<S8>(atype));
    mMessageSystem->addBOOLFast(_PREHASH_Tempfile, temp_file);
    mMessageSystem->addBOOLFast(_PREHASH_StoreLocal, store_local);
    mMessageSystem->addBinaryDataFast(_PREHASH_AssetData, buffer.empty() ? nullptr : buffer.data(),
                                      static_cast<S32>(buffer.size()));
    mMessageSystem->sendReliable(mUpstreamHost);
}

// Copies the file into the cache under its asset id, then hands over to the cache overload, which
// checks the size of the cached copy and sends the message. That overload gets store_local as
// false.
void QDViewerAssetStorage::storeAssetData(const std::string& filename, const QDTransactionID& tid,
                                          QDAssetType::EType atype, QDStoreAssetCallback callback,
                                          void* user_data, bool temp_file, bool is_priority, bool, F64)
{
    if (filename.empty())
    {
        QD_LOG_ERROR() << "No filename specified";
        return;
    }

    const QDUUID asset_id = tid.makeAssetID(gAgent.getSecureSessionID());
    QD_LOG_DEBUG("AssetStorage") << "QDViewerAssetStorage::storeAssetData (legacy)" << asset_id << ":"
                                 << QDAssetType::lookup(atype);
    QD_LOG_DEBUG("AssetStorage") << "ASSET_ID: " << asset_id;

    FILE* fp = QDFile::fopen(filename, "rb");
    // Stays 0 when the seek fails, and ftell gives -1 on failure, so one test for zero or less
    // covers an empty file and one that cannot be measured.
    long file_size = 0;
    if (fp)
    {
        if (std::fseek(fp, 0, SEEK_END) == 0)
        {
            file_size = std::ftell(fp);
        }
        std::fseek(fp, 0, SEEK_SET);
    }
    if (!fp || file_size <= 0)
    {
        if (!fp)
        {
            reportMetric(asset_id, atype, filename, QDUUID::null, 0, MR_FILE_NONEXIST, __FILE__, __LINE__,
                         "The file didn't exist");
        }
        else
        {
            reportMetric(asset_id, atype, filename, QDUUID::null, 0, MR_ZERO_SIZE, __FILE__, __LINE__,
                         "The file was zero length");
            std::fclose(fp);
        }
        if (callback)
        {
            callback(asset_id, user_data, QD_ERR_CANNOT_OPEN_FILE, QD_EXSTAT_BLOCKED_FILE);
        }
        return;
    }

    // The cache overload carries a single user pointer, so the caller's callback and pointer
    // travel together in this record, which legacyStoreDataCallback receives in their place.
    auto* legacy = new QDLegacyRequestData;
    legacy->mUpCallback = callback;
    legacy->mUserData = user_data;

    {
        // The inner scope ends this object's life before storeAssetData opens the same entry for
        // reading. A file of 150000 bytes arrives in reads of 65536, 65536 and 18928 bytes; the
        // next read returns 0 and ends the loop.
        QDFileSystem file(asset_id, atype, QDFileSystem::APPEND);
        std::vector<std::uint8_t> copy_buf(FILE_COPY_CHUNK);
        std::size_t size = 0;
        while ((size = std::fread(copy_buf.data(), 1, copy_buf.size(), fp)) > 0)
        {
            file.write(copy_buf.data(), static_cast<std::int32_t>(size));
        }
    }
    std::fclose(fp);
    if (temp_file)
    {
        QDFile::remove(filename);
    }

    storeAssetData(tid, atype, legacyStoreDataCallback, legacy, temp_file, is_priority, false, false, 0.0);
}

// Counts duplicates too, so mCountRequests can exceed mCountStarted, which rises only when a
// coroutine runs.
void QDViewerAssetStorage::_queueDataRequest(const QDUUID& uuid, QDAssetType::EType atype,
                                             QDGetAssetCallback callback, void* user_data, bool duplicate,
                                             bool is_priority)
{
    ++mCountRequests;
    queueRequestHttp(uuid, atype, std::move(callback), user_data, duplicate, is_priority);
}

// Queues the request before starting the coroutine, because the answer is given through
// mPendingDownloads, by asset id and type, and not through the callback handed to the coroutine.
void QDViewerAssetStorage::queueRequestHttp(const QDUUID& uuid, QDAssetType::EType atype,
                                            QDGetAssetCallback callback, void* user_data, bool duplicate,
                                            bool is_priority)
{
    QD_LOG_DEBUG("ViewerAsset") << "Request asset via HTTP " << uuid << " type " << QDAssetType::lookup(atype);

    auto* req = new QDViewerAssetRequest(uuid, atype, true);
    req->mDownloadCallback = callback;
    req->mUserData = user_data;
    req->mIsPriority = is_priority;
    if (duplicate)
    {
        // The download already running answers this one too.
        mPendingDownloads.push_back(req);
        return;
    }

    req->mMetricsStartTime = QDTimer::getTotalTime();
    mPendingDownloads.push_back(req);
    QDViewerAssetStatsFF::record_enqueue(atype, true, false);

    // The lambda copies the bare req pointer, which does not keep the request alive; the coroutine
    // therefore looks for it in the pending list before using it.
    const QDUUID job = QDCoprocedureManager::getInstance()->enqueueCoprocedure(
        VIEWER_ASSET_STORAGE_CORO_POOL, "QDViewerAssetStorage::assetRequestCoro",
        [this, req, uuid, atype, callback, user_data](QDCoreHttpUtil::HttpCoroutineAdapter::ptr_t&, const QDUUID&)
        { assetRequestCoro(req, uuid, atype, callback, user_data); });
    if (job.isNull())
    {
        // A closed pool would leave the request waiting for its time-out.
        QD_LOG_WARN("ViewerAsset") << "Asset request fails: no download pool for " << uuid;
        removeAndCallbackPendingDownloads(uuid, atype, uuid, atype, QD_ERR_ASSET_REQUEST_FAILED, QD_EXSTAT_NONE);
    }
}

// Leaves mViewerAssetUrl as it was when the region is unknown, but posts in both cases: the
// coroutine is suspended on the pump, and without the post it would not wake.
void QDViewerAssetStorage::capsRecvForRegion(const QDUUID& region_id, const std::string& pumpname)
{
    QDWorld* world = QDWorld::getInstance();
    QDViewerRegion* regionp = world ? world->getRegionFromID(region_id) : nullptr;
    if (regionp)
    {
        mViewerAssetUrl = regionp->getViewerAssetUrl();
    }
    else
    {
        QD_LOG_WARN("ViewerAsset") << "region not found for region_id " << region_id;
    }
    QDEventPumps::getInstance()->obtain(pumpname).post(QDSD());
}

std::string QDViewerAssetStorage::getAssetURL(const std::string& cap_url, const QDUUID& uuid,
                                              QDAssetType::EType atype)
{
    return cap_url + "/?" + QDAssetType::lookup(atype) + "_id=" + uuid.asString();
}

// Runs one download in order: wait for the region's capabilities if needed, settle the URL,
// suspend on the GET, store the bytes, answer. Both suspensions can outlast the storage, so
// storageGone comes straight after each, and a true result means leaving without touching a
// member. The callback and user pointer are unnamed because the answer goes to the pending
// requests for the asset.
void QDViewerAssetStorage::assetRequestCoro(QDViewerAssetRequest* req, const QDUUID uuid,
                                            QDAssetType::EType atype, QDGetAssetCallback, void*)
{
    CoroCount counted(sAssetCoroCount);
    if (!gAssetStorage)
    {
        QD_LOG_WARN_ONCE("ViewerAsset") << "Asset request fails: asset storage no longer exists";
        return;
    }

    ++mCountStarted;

    if (!gAgent.getRegion())
    {
        QD_LOG_WARN_ONCE("ViewerAsset") << "Asset request fails: no region set";
        removeAndCallbackPendingDownloads(uuid, atype, uuid, atype, QD_ERR_ASSET_REQUEST_FAILED, QD_EXSTAT_NONE);
        return;
    }

    if (!gAgent.getRegion()->capabilitiesReceived())
    {
        QD_LOG_WARN_ONCE("ViewerAsset") << "Waiting for capabilities";
        QDEventStream caps_recv("waitForCaps", true);
        const std::string pumpname = caps_recv.getName();
        QDAssetStorage* self = this;
        // The storage may be gone by the time the capabilities arrive: only
        // the one still published is told, and the waiting coroutine is woken
        // either way so that it can leave.
        gAgent.getRegion()->setCapabilitiesReceivedCallback(
            [self, pumpname](const QDUUID& region_id, QDViewerRegion*)
            {
                if (gAssetStorage == self)
                {
                    static_cast<QDViewerAssetStorage*>(self)->capsRecvForRegion(region_id, pumpname);
                }
                else
                {
                    QDEventPumps::getInstance()->obtain(pumpname).post(QDSD());
                }
            });
        qdcoro::suspendUntilEventOn(caps_recv);
        if (storageGone(this))
        {
            return;
        }
        QD_LOG_WARN_ONCE("ViewerAsset") << "capsRecv got event";
        QD_LOG_WARN_ONCE("ViewerAsset") << "region " << static_cast<const void*>(gAgent.getRegion())
                                        << " mViewerAssetUrl " << mViewerAssetUrl;
    }

    // Still empty when the capabilities were there from the start and no URL was taken before, or
    // when capsRecvForRegion did not find the region. The agent's region may have changed during
    // the wait, hence the second null test.
    if (mViewerAssetUrl.empty() && gAgent.getRegion())
    {
        mViewerAssetUrl = gAgent.getRegion()->getViewerAssetUrl();
    }
    if (mViewerAssetUrl.empty())
    {
        QD_LOG_WARN_ONCE("ViewerAsset") << "asset request fails: caps received but no viewer asset cap found";
        removeAndCallbackPendingDownloads(uuid, atype, uuid, atype, QD_ERR_ASSET_REQUEST_FAILED, QD_EXSTAT_NONE);
        return;
    }

    const std::string url = getAssetURL(mViewerAssetUrl, uuid, atype);
    QD_LOG_DEBUG("ViewerAsset") << "request url: " << url;

    auto adapter = std::make_shared<QDCoreHttpUtil::HttpCoroutineAdapter>("assetRequestCoro",
                                                                          ASSET_FETCH_POLICY_CLASS);
    auto request = std::make_shared<QDCore::HttpRequest>();
    const QDSD result = adapter->getRawAndSuspend(request, url, std::make_shared<QDCore::HttpOptions>(),
                                                  std::make_shared<QDCore::HttpHeaders>());

    if (storageGone(this))
    {
        return;
    }
    // Counts replies of every kind, failed ones included; mCountSucceeded rises only after the
    // rename.
    ++mCountCompleted;

    // Assumes failure, so a branch below that only logs ends as a failed request. The code becomes
    // 0 in one place, after the asset is stored under its own id.
    std::int32_t result_code = QD_ERR_ASSET_REQUEST_FAILED;
    QDExtStat ext_status = QD_EXSTAT_NONE;
    const QDSD& http_results = result[QDCoreHttpUtil::HttpCoroutineAdapter::HTTP_RESULTS];
    const QDCore::HttpStatus status = QDCoreHttpUtil::HttpCoroutineAdapter::getStatusFromQDSD(http_results);
    if (!status)
    {
        QD_LOG_DEBUG("ViewerAsset") << "request failed, status " << status.toTerseString();
    }
    else if (!result.has(QDCoreHttpUtil::HttpCoroutineAdapter::HTTP_RESULTS_RAW))
    {
        QD_LOG_DEBUG("ViewerAsset") << "request failed, no data returned!";
    }
    else if (!result[QDCoreHttpUtil::HttpCoroutineAdapter::HTTP_RESULTS_RAW].isBinary())
    {
        QD_LOG_DEBUG("ViewerAsset") << "request failed, invalid data format!";
    }
    else
    {
        QD_LOG_DEBUG("ViewerAsset") << "request succeeded, url " << url;
        const QDSD::Binary& raw = result[QDCoreHttpUtil::HttpCoroutineAdapter::HTTP_RESULTS_RAW].asBinary();
        const auto size = static_cast<std::int32_t>(raw.size());
        if (size <= 0)
        {
            QD_LOG_WARN("ViewerAsset") << "bad size";
        }
        else
        {
            mTotalBytesFetched += size;
            // The request may have timed out and been deleted while the GET
            // ran: only a request still pending is touched.
            for (QDBaseDownloadRequest* pending : mPendingDownloads)
            {
                if (pending == req)
                {
                    req->mBytesFetched = size;
                    break;
                }
            }

            // Written under a fresh id and renamed when whole, so that the
            // asset id never names a partial entry.
            QDUUID temp_id;
            temp_id.generate();
            bool written = false;
            {
                // Scoped so that the file object is destroyed before the entry is renamed or
                // removed.
                QDFileSystem vf(temp_id, atype, QDFileSystem::WRITE);
                written = vf.write(raw.data(), size);
            }
            if (!written)
            {
                QD_LOG_WARN("ViewerAsset") << "Failure in vf.write()";
                QDFileSystem::removeFile(temp_id, atype, ENOENT);
                // Tells a cache failure from a network one: both give QD_ERR_ASSET_REQUEST_FAILED,
                // but a failed GET leaves QD_EXSTAT_NONE.
                ext_status = QD_EXSTAT_CACHE_CORRUPT;
            }
            else if (!QDFileSystem::renameFile(temp_id, atype, uuid, atype))
            {
                QD_LOG_WARN("ViewerAsset") << "rename failed";
                QDFileSystem::removeFile(temp_id, atype, ENOENT);
                ext_status = QD_EXSTAT_CACHE_CORRUPT;
            }
            else
            {
                ++mCountSucceeded;
                result_code = 0;
            }
        }
    }

    // Reached by success and failure alike, and last: when the result is 0, the asset is already
    // in the cache under its id for the callbacks to find.
    removeAndCallbackPendingDownloads(uuid, atype, uuid, atype, result_code, ext_status);
}

void QDViewerAssetStorage::logAssetStorageInfo()
{
    QDMemory::logMemoryInfo(true);
    // Shared by all storages, unlike the counters below, which belong to this one. Started 100,
    // completed 90 and succeeded 85 would mean five replies that gave no stored asset, and ten
    // coroutines that are still running or ended before a reply was counted.
    QD_LOG_INFO("AssetStorage") << "Active coros " << sAssetCoroCount;
    QD_LOG_INFO("AssetStorage") << "mPendingDownloads size " << mPendingDownloads.size();
    QD_LOG_INFO("AssetStorage") << "mCountStarted " << mCountStarted;
    QD_LOG_INFO("AssetStorage") << "mCountCompleted " << mCountCompleted;
    QD_LOG_INFO("AssetStorage") << "mCountSucceeded " << mCountSucceeded;
    QD_LOG_INFO("AssetStorage") << "mTotalBytesFetched " << mTotalBytesFetched;
}
