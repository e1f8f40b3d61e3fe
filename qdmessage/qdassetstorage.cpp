/*
 * Fetches assets by id and type, answering from the local cache when it can and otherwise queueing
 * a request or starting a transfer from a simulator. Queued requests wait on lists of
 * heap-allocated QDAssetRequest objects until a result, a timeout or the shutdown takes them off,
 * runs their callbacks and deletes them. Inventory and estate fetches go straight to the transfer
 * manager and end in static completion callbacks. Callbacks may run before the requesting call
 * returns, and may ask for further assets, so requests are unlinked before they are answered.
 */
#include "qdassetstorage.h"

#include "qdcircuit.h"
#include "qddir.h"
#include "qderror.h"
#include "qdfile.h"
#include "qdfilesystem.h"
#include "qdformat.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"
#include "qdtransfersourceasset.h"
#include "qdtransfertargetvfile.h"

#include <algorithm>
#include <ctime>
#include <vector>

// The static functions reach the storage through this pointer and give up early while it is null.
QDAssetStorage* gAssetStorage = nullptr;
const QDUUID CATEGORIZE_LOST_AND_FOUND_ID(std::string("00000000-0000-0000-0000-000000000010"));
void* QDAssetStorage::metric_recipient = nullptr;
QDTrace::CountStatHandle<>
    QDAssetStorage::sFailedDownloadCount("faileddownloads",
                                         "Number of times QDAssetStorage::getAssetData() has failed");

namespace
{
// Goes with a failed answer: the failing paths call it just before they run the download callback.
void countFailedDownload()
{
    QDTrace::addCount(QDAssetStorage::sFailedDownloadCount, 1);
}

// Keeps the first limit characters, then drops every "|".
std::string scrubbedField(const std::string& text, std::size_t limit)
{
    // The cut comes first, so a removed bar is not made up for by later text: with a limit of 4,
    // "ab|cd" becomes "abc".
    std::string out = text.substr(0, limit);
    out.erase(std::remove(out.begin(), out.end(), '|'), out.end());
    return out;
}
} // namespace

void QDAssetInfo::setName(const std::string& name)
{
    // An empty name is ignored, so a name once set cannot be cleared this way.
    if (!name.empty())
    {
        mName = scrubbedField(name, 63);
    }
}

void QDAssetInfo::setDescription(const std::string& desc)
{
    // As with the name, empty text leaves the old description in place.
    if (!desc.empty())
    {
        mDescription = scrubbedField(desc, 127);
    }
}

// The time stamp taken here is what _cleanupRequests later measures a download's age from.
QDBaseDownloadRequest::QDBaseDownloadRequest(const QDUUID& uuid, QDAssetType::EType type)
    : mUUID(uuid), mType(type), mTime(QDMessageSystem::getMessageTimeSeconds(true))
{
}

QDBaseDownloadRequest* QDBaseDownloadRequest::getCopy() const
{
    // The copy belongs to the caller. Derived requests have their own version, as a plain base
    // copy would lose fields such as mEstateAssetType.
    return new QDBaseDownloadRequest(*this);
}

QDAssetRequest::QDAssetRequest(const QDUUID& uuid, QDAssetType::EType type)
    : QDBaseDownloadRequest(uuid, type)
{
}

QDBaseDownloadRequest* QDAssetRequest::getCopy() const
{
    return new QDAssetRequest(*this);
}

QDSD QDAssetRequest::getTerseDetails() const
{
    QDSD sd;
    sd["asset_id"] = mUUID;
    sd["type_long"] = QDAssetType::lookupHumanReadable(mType);
    sd["type"] = QDAssetType::lookup(mType);
    sd["time"] = mTime;
    // The conversion drops the fraction of a second, while the "time" entry keeps the stored
    // value.
    const std::time_t whole = static_cast<std::time_t>(mTime);
    char text[64] = {0};
    std::tm local{};
    // If the conversion fails or the text does not fit, strftime is skipped or returns 0 and
    // "time_string" is left out. The text ends in a newline, which is part of the format.
    if (::localtime_r(&whole, &local) && std::strftime(text, sizeof(text), "%a %b %e %H:%M:%S %Y\n", &local))
    {
        sd["time_string"] = std::string(text);
    }
    return sd;
}

QDSD QDAssetRequest::getFullDetails() const
{
    QDSD sd = getTerseDetails();
    sd["host"] = mHost.getIPandPort();
    sd["requesting_agent"] = mRequestingAgentID;
    // The flags are stored as the integers 0 and 1, not as booleans.
    sd["is_temp"] = S32(mIsTemp);
    sd["is_local"] = S32(mIsLocal);
    sd["is_priority"] = S32(mIsPriority);
    sd["data_send_in_first_packet"] = S32(mDataSentInFirstPacket);
    sd["data_is_in_vfs"] = S32(mDataIsInCache);
    return sd;
}

QDBaseDownloadRequest* QDInvItemRequest::getCopy() const
{
    return new QDInvItemRequest(*this);
}

QDEstateAssetRequest::QDEstateAssetRequest(const QDUUID& uuid, QDAssetType::EType type,
                                           std::int32_t estate_type)
    : QDBaseDownloadRequest(uuid, type), mEstateAssetType(estate_type)
{
}

QDBaseDownloadRequest* QDEstateAssetRequest::getCopy() const
{
    return new QDEstateAssetRequest(*this);
}

QDAssetStorage::QDAssetStorage(QDMessageSystem* msg, QDXferManager* xfer)
    : mMessageSystem(msg), mXferManager(xfer)
{
    setUpstream(QDHost());
    if (mMessageSystem)
    {
        // The storage itself travels as the handler's user data, and processUploadComplete casts
        // it back. The registration must therefore not outlive this object, which the destructor
        // sees to.
        mMessageSystem->setHandlerFuncFast(_PREHASH_AssetUploadComplete, processUploadComplete,
                                           reinterpret_cast<void**>(this));
    }
}

QDAssetStorage::~QDAssetStorage()
{
    // Set before the cleanup, because the callbacks run there may ask for assets again:
    // getAssetData then refuses at once instead of queueing on a storage that is going away.
    mShutDown = true;
    _cleanupRequests(true, QD_ERR_CIRCUIT_GONE);
    // Only the system the handler went to has it to take back.
    if (gMessageSystem && gMessageSystem == mMessageSystem)
    {
        // Clearing the handler keeps a late upload message from reaching the destroyed storage.
        gMessageSystem->setHandlerFuncFast(_PREHASH_AssetUploadComplete, nullptr, nullptr);
    }
}

void QDAssetStorage::setUpstream(const QDHost& upstream_host)
{
    QD_LOG_DEBUG("AppInit") << "AssetStorage: Setting upstream provider to " << upstream_host;
    mUpstreamHost = upstream_host;
}

void QDAssetStorage::checkForTimeouts()
{
    // With false only overdue downloads are dropped; uploads are left waiting however old they
    // are.
    _cleanupRequests(false, QD_ERR_TCP_TIMEOUT);
}

// Returns the live list, not a copy. _cleanupRequests uses the result without a null test for each
// value below RT_COUNT, so a new request type needs a case here and in getRequestName.
QDAssetStorage::request_list_t* QDAssetStorage::getRequestList(ERequestType rt)
{
    switch (rt)
    {
    case RT_DOWNLOAD:
        return &mPendingDownloads;
    case RT_UPLOAD:
        return &mPendingUploads;
    case RT_LOCALUPLOAD:
        return &mPendingLocalUploads;
    default:
        QD_LOG_WARN("AssetStorage") << "Unable to find request list for request type '" << S32(rt) << "'";
        return nullptr;
    }
}

const QDAssetStorage::request_list_t* QDAssetStorage::getRequestList(ERequestType rt) const
{
    // Shares the switch above. The cast does not let a const caller change anything, as the result
    // is const again.
    return const_cast<QDAssetStorage*>(this)->getRequestList(rt);
}

std::string QDAssetStorage::getRequestName(ERequestType rt) const
{
    switch (rt)
    {
    case RT_DOWNLOAD:
        return "download";
    case RT_UPLOAD:
        return "upload";
    case RT_LOCALUPLOAD:
        return "localupload";
    default:
        QD_LOG_WARN("AssetStorage") << "Unable to find request name for request type '" << S32(rt) << "'";
        return std::string();
    }
}

// Works in two passes: it first takes the matching requests off all lists, then answers and
// deletes them. With all set, each request goes, whatever its kind or age; otherwise only
// downloads past the time limit do.
void QDAssetStorage::_cleanupRequests(bool all, std::int32_t error)
{
    const F64 now = QDMessageSystem::getMessageTimeSeconds();
    std::vector<QDAssetRequest*> taken;
    for (S32 rt = RT_DOWNLOAD; rt < RT_COUNT; ++rt)
    {
        request_list_t* requests = getRequestList(ERequestType(rt));
        for (auto it = requests->begin(); it != requests->end();)
        {
            QDAssetRequest* req = *it;
            // The age is compared in minutes: a download stamped 120 seconds ago counts as 2.0. A
            // request exactly at the limit stays.
            const bool expired =
                rt == RT_DOWNLOAD && static_cast<F32>((now - req->mTime) / 60.0) > QD_ASSET_STORAGE_TIMEOUT;
            if (!all && !expired)
            {
                ++it;
                continue;
            }
            QD_LOG_WARN("AssetStorage") << "Asset " << getRequestName(ERequestType(rt)) << " request "
                                        << (all ? "aborted" : "timed out") << " for " << req->mUUID << "."
                                        << QDAssetType::lookup(req->mType);
            taken.push_back(req);
            // Erasing invalidates the iterator, so the loop goes on from the one that erase
            // returns.
            it = requests->erase(it);
        }
    }
    // Unlinked before any callback, so a callback may ask again.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
    {
        QDAssetRequest* req = *it;
        if (req->mUploadCallback)
        {
            req->mUploadCallback(req->mUUID, req->mUserData, error, QD_EXSTAT_NONE);
        }
        if (req->mDownloadCallback)
        {
            req->mDownloadCallback(req->mUUID, req->mType, req->mUserData, error, QD_EXSTAT_NONE);
        }
        // The lists owned the request, and it is on none of them now. Its user data is not freed
        // here; that is left to the callback.
        delete req;
    }
}

bool QDAssetStorage::hasLocalAsset(const QDUUID& uuid, QDAssetType::EType type)
{
    return QDFileSystem::getExists(uuid, type);
}

// A return of true means the request is settled and the caller must not go on, even when the
// callback is empty and nobody was told. The callback runs inside this call, with status 0 and the
// cache-hit mark. An entry of size zero counts as a miss.
bool QDAssetStorage::findInCacheAndInvokeCallback(const QDUUID& uuid, QDAssetType::EType type,
                                                  const QDGetAssetCallback& callback, void* user_data)
{
    if (!QDFileSystem::getExists(uuid, type))
    {
        return false;
    }
    QDFileSystem file(uuid, type, QDFileSystem::READ);
    const std::int32_t size = file.getSize();
    if (size != 0)
    {
        if (callback)
        {
            callback(uuid, type, user_data, 0, QD_EXSTAT_CACHE_HIT);
        }
        return true;
    }
    QD_LOG_WARN("AssetStorage") << "Asset vfile " << uuid << ":" << int(type)
                                << " found in static cache with bad size " << size << ", ignoring";
    return false;
}

namespace
{
// After a cache probe that did not deliver: an empty entry is useless and
// goes.
void removeEmptyCacheEntry(const QDUUID& uuid, QDAssetType::EType type)
{
    if (!QDFileSystem::getExists(uuid, type))
    {
        return;
    }
    QDFileSystem file(uuid, type, QDFileSystem::READ);
    const std::int32_t size = file.getSize();
    // Only a size of exactly zero leads to removal. If the entry stayed, each later probe would
    // find it, log a warning and miss again.
    if (size == 0)
    {
        QD_LOG_WARN("AssetStorage") << "Asset vfile " << uuid << ":" << int(type) << " found with bad size "
                                    << size << ", removing";
        file.remove();
    }
}
} // namespace

// Settles what it can on the spot, in a fixed order: shutdown, null id, cache, repeated request.
// Only what is left over is queued. In the first three cases the callback has already run when
// this returns.
void QDAssetStorage::getAssetData(QDUUID uuid, QDAssetType::EType type, QDGetAssetCallback callback,
                                  void* user_data, bool is_priority)
{
    QD_LOG_DEBUG("AssetStorage") << "QDAssetStorage::getAssetData() - " << uuid << ","
                                 << QDAssetType::lookup(type);
    QD_LOG_DEBUG("AssetStorage") << "ASSET_TRACE requesting " << uuid << " type "
                                 << QDAssetType::lookup(type);
    if (mShutDown)
    {
        QD_LOG_DEBUG("AssetStorage") << "ASSET_TRACE cancelled " << uuid << " type "
                                     << QDAssetType::lookup(type) << " shutting down";
        // Without a callback there is nobody to tell, and the failure is not counted either.
        if (callback)
        {
            countFailedDownload();
            callback(uuid, type, user_data, QD_ERR_ASSET_REQUEST_FAILED, QD_EXSTAT_NONE);
        }
        return;
    }
    // Tested before the cache, so a null id is reported with its own status and does not reach the
    // file system.
    if (uuid.isNull())
    {
        if (callback)
        {
            countFailedDownload();
            callback(uuid, type, user_data, QD_ERR_ASSET_REQUEST_NOT_IN_DATABASE, QD_EXSTAT_NULL_UUID);
        }
        return;
    }
    if (findInCacheAndInvokeCallback(uuid, type, callback, user_data))
    {
        QD_LOG_DEBUG("AssetStorage") << "ASSET_TRACE asset " << uuid << " found in cache";
        return;
    }
    removeEmptyCacheEntry(uuid, type);

    // Only the id, the type and the user data tell a repeated request apart:
    // function objects cannot be compared.
    bool duplicate = false;
    for (const QDAssetRequest* req : mPendingDownloads)
    {
        if (req->mType == type && req->mUUID == uuid)
        {
            // The search goes on after a match with other user data, because an exact repeat may
            // still follow in the list.
            duplicate = true;
            // The second request gets no answer of its own. Callers that each need one must pass
            // different user data; two requests for the same asset that both pass null count as
            // one.
            if (req->mUserData == user_data)
            {
                QD_LOG_WARN("AssetStorage")
                    << "Discarding duplicate request for asset " << uuid << "." << QDAssetType::lookup(type);
                return;
            }
        }
    }
    if (duplicate)
    {
        QD_LOG_DEBUG("AssetStorage") << "Adding additional non-duplicate request for asset " << uuid << "."
                                     << QDAssetType::lookup(type);
    }
    // A request for an asset that is already pending is still queued, since its callback needs an
    // answer too, and the flag tells the queue that it is not the first.
    _queueDataRequest(uuid, type, std::move(callback), user_data, duplicate, is_priority);
}

// Answers each waiting download of one asset with the same result. The file id and type pick the
// requests, while the callback id and type are what the callbacks are told, so the two may differ.
void QDAssetStorage::removeAndCallbackPendingDownloads(const QDUUID& file_id, QDAssetType::EType file_type,
                                                       const QDUUID& callback_id,
                                                       QDAssetType::EType callback_type,
                                                       std::int32_t result_code, QDExtStat ext_status)
{
    if (!gAssetStorage)
    {
        return;
    }
    std::vector<QDAssetRequest*> taken;
    auto& pending = gAssetStorage->mPendingDownloads;
    for (auto it = pending.begin(); it != pending.end();)
    {
        if ((*it)->mUUID == file_id && (*it)->mType == file_type)
        {
            taken.push_back(*it);
            it = pending.erase(it);
        }
        else
        {
            ++it;
        }
    }
    // Every match is unlinked before the first callback, so that a callback
    // may ask for the same asset again.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
    {
        QDAssetRequest* req = *it;
        if (req->mDownloadCallback)
        {
            // Failures are counted per answered request, so three waiting callbacks raise the
            // counter by three.
            if (result_code != 0)
            {
                countFailedDownload();
            }
            req->mDownloadCallback(callback_id, callback_type, req->mUserData, result_code, ext_status);
        }
        delete req;
    }
}

void QDAssetStorage::processUploadComplete(QDMessageSystem* msg, void** user_data)
{
    // Undoes the cast made in the constructor: the pointer is the storage itself, not a pointer to
    // a pointer.
    auto* storage = reinterpret_cast<QDAssetStorage*>(user_data);
    if (!storage)
    {
        return;
    }
    QDUUID uuid;
    S8 asset_type = 0;
    BOOL success = FALSE;
    msg->getUUIDFast(_PREHASH_AssetBlock, _PREHASH_UUID, uuid);
    msg->getS8Fast(_PREHASH_AssetBlock, _PREHASH_Type, asset_type);
    msg->getBOOLFast(_PREHASH_AssetBlock, _PREHASH_Success, success);
    storage->_callUploadCallbacks(uuid, QDAssetType::EType(asset_type), success != FALSE, QD_EXSTAT_NONE);
}

// Finishes matching uploads from both the normal and the local list. They are unlinked before the
// first callback runs, so a callback may start a new upload of the same asset.
void QDAssetStorage::_callUploadCallbacks(const QDUUID& uuid, QDAssetType::EType asset_type, bool success,
                                          QDExtStat ext_status)
{
    std::vector<QDAssetRequest*> taken;
    for (request_list_t* requests : {&mPendingUploads, &mPendingLocalUploads})
    {
        for (auto it = requests->begin(); it != requests->end();)
        {
            if ((*it)->mUUID == uuid && (*it)->mType == asset_type)
            {
                taken.push_back(*it);
                it = requests->erase(it);
            }
            else
            {
                ++it;
            }
        }
    }
    // Reverse order again, which puts the local uploads ahead of the normal ones.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
    {
        QDAssetRequest* req = *it;
        if (req->mUploadCallback)
        {
            // The callback sees status 0 or a general failure. The failure counter is not touched,
            // as it covers downloads only.
            req->mUploadCallback(uuid, req->mUserData, success ? 0 : QD_ERR_ASSET_REQUEST_FAILED, ext_status);
        }
        delete req;
    }
}

// Fits the older callback, which expects a file name, onto the other overload by wrapping it and
// its user data in a heap object. Repeats have to be found here: each call makes a new wrapper
// with its own address, so the user data test in the other overload would not recognise them.
void QDAssetStorage::getAssetData(const QDUUID& uuid, QDAssetType::EType type,
                                  QDLegacyGetDataCallback callback, void* user_data, bool is_priority)
{
    for (const QDAssetRequest* req : mPendingDownloads)
    {
        if (req->mType != type || req->mUUID != uuid)
        {
            continue;
        }
        // target() gives null unless the stored callable is exactly this type of function pointer.
        // Only when it is also this very function is the user data known to be a
        // QDLegacyRequestData, which makes the cast below valid.
        const auto* target = req->mDownloadCallback.target<decltype(&legacyGetDataCallback)>();
        if (!target || *target != &legacyGetDataCallback)
        {
            continue;
        }
        const auto* legacy = static_cast<const QDLegacyRequestData*>(req->mUserData);
        if (legacy && legacy->mDownCallback == callback && legacy->mUserData == user_data)
        {
            QD_LOG_DEBUG("AssetStorage") << "Discarding duplicate request for UUID " << uuid;
            return;
        }
    }
    // Handed on as the user data of the new request; legacyGetDataCallback deletes it after
    // passing on the answer.
    auto* legacy = new QDLegacyRequestData;
    legacy->mDownCallback = callback;
    legacy->mUserData = user_data;
    getAssetData(uuid, type, &legacyGetDataCallback, legacy, is_priority);
}

// Copies a fetched asset out of the cache into an ordinary file and gives the old-style callback
// its name. If the download itself failed, no file is made and the name is empty; if only the
// copying failed, the name is set but the status is an error.
void QDAssetStorage::legacyGetDataCallback(const QDUUID& uuid, QDAssetType::EType type, void* user_data,
                                           std::int32_t status, QDExtStat ext_status)
{
    auto* legacy = static_cast<QDLegacyRequestData*>(user_data);
    if (!legacy)
    {
        return;
    }
    std::string filename;
    if (status == 0)
    {
        QDFileSystem file(uuid, type, QDFileSystem::READ);
        filename = qdformat("%s.%s", gDirUtilp->getExpandedFilename(QD_PATH_CACHE, uuid.asString()).c_str(),
                            QDAssetType::lookup(type));
        std::FILE* fp = QDFile::fopen(filename, "wb");
        if (!fp)
        {
            status = QD_ERR_CANNOT_OPEN_FILE;
        }
        else
        {
            // Copies in pieces of up to 65536 bytes: an asset of 150000 bytes takes two full
            // pieces and one of 18928.
            std::vector<U8> buffer(65536);
            while (file.read(buffer.data(), S32(buffer.size())))
            {
                const S32 got = file.getLastBytesRead();
                if (got <= 0)
                {
                    break;
                }
                // The piece is written as a single item, so any result other than 1 means that it
                // was not written in full. The loop goes on reading, but the callback gets the
                // error.
                if (std::fwrite(buffer.data(), std::size_t(got), 1, fp) != 1)
                {
                    status = QD_ERR_CANNOT_OPEN_FILE;
                }
            }
            std::fclose(fp);
        }
    }
    if (status != 0)
    {
        countFailedDownload();
    }
    if (legacy->mDownCallback)
    {
        // The name points into a local string and is valid only during the callback, so a receiver
        // that needs it later must copy it.
        legacy->mDownCallback(filename.c_str(), uuid, legacy->mUserData, status, ext_status);
    }
    // Freed whether or not there was a callback, as this function is the wrapper's last user.
    delete legacy;
}

// The upload counterpart: passes the result on unchanged and frees the wrapper, so it must run
// once per wrapper.
void QDAssetStorage::legacyStoreDataCallback(const QDUUID& uuid, void* user_data, std::int32_t status,
                                             QDExtStat ext_status)
{
    auto* legacy = static_cast<QDLegacyRequestData*>(user_data);
    if (!legacy)
    {
        return;
    }
    if (legacy->mUpCallback)
    {
        legacy->mUpCallback(uuid, legacy->mUserData, status, ext_status);
    }
    delete legacy;
}

void QDAssetStorage::reportMetric(const QDUUID&, QDAssetType::EType, const std::string&, const QDUUID&,
                                  std::int32_t, EMetricResult, const char*, std::int32_t, const std::string&)
{
    if (!metric_recipient)
    {
        QD_LOG_DEBUG("AssetStorage") << "Couldn't store QDAssetStoreage::reportMetric - no metrics_recipient";
    }
}

// The texts are string literals, so the caller must not free them, and an unlisted code gives a
// fixed text rather than null.
const char* QDAssetStorage::getErrorString(std::int32_t status)
{
    switch (status)
    {
    case 0:
        return "No error";
    case QD_ERR_ASSET_REQUEST_FAILED:
        return "Asset request: failed";
    case QD_ERR_ASSET_REQUEST_NONEXISTENT_FILE:
        return "Asset request: non-existent file";
    case QD_ERR_ASSET_REQUEST_NOT_IN_DATABASE:
        return "Asset request: asset not found in database";
    case QD_ERR_EOF:
        return "End of file";
    case QD_ERR_CANNOT_OPEN_FILE:
        return "Cannot open file";
    case QD_ERR_FILE_NOT_FOUND:
        return "File not found";
    case QD_ERR_TCP_TIMEOUT:
        return "File transfer timeout";
    case QD_ERR_CIRCUIT_GONE:
        return "Circuit gone";
    case QD_ERR_PRICE_MISMATCH:
        return "Viewer and server do not agree on price";
    default:
        return "Unknown status";
    }
}

namespace
{
// The simulator a transfer goes to: the object's when known, else the
// upstream one.
QDHost transferSource(const QDHost& object_sim, const QDHost& upstream)
{
    return object_sim.isValid() ? object_sim : upstream;
}

// Ends a fetch that has no host to go to. It runs the callback itself, so the caller has only to
// return.
void failWithoutUpstream(const QDUUID& asset_id, QDAssetType::EType atype, const QDGetAssetCallback& callback,
                         void* user_data)
{
    QD_LOG_WARN("AssetStorage") << "Attempt to move asset data request upstream w/o valid upstream provider";
    if (callback)
    {
        countFailedDownload();
        callback(asset_id, atype, user_data, QD_ERR_CIRCUIT_GONE, QD_EXSTAT_NO_UPSTREAM);
    }
}
} // namespace

// Fetches the asset behind an inventory item. The asset id may be null, since the item is named by
// its owner, task and item ids; the id is then taken from the finished transfer. The request is
// not put on mPendingDownloads here, so that list's duplicate check and time limit do not apply to
// it.
void QDAssetStorage::getInvItemAsset(const QDHost& object_sim, const QDUUID& agent_id,
                                     const QDUUID& session_id, const QDUUID& owner_id, const QDUUID& task_id,
                                     const QDUUID& item_id, const QDUUID& asset_id, QDAssetType::EType atype,
                                     QDGetAssetCallback callback, void* user_data, bool is_priority)
{
    QD_LOG_DEBUG() << "QDAssetStorage::getInvItemAsset() - " << asset_id << "," << QDAssetType::lookup(atype);
    // A null id cannot be looked up, so the cache is skipped and the simulator is asked directly.
    if (asset_id.notNull())
    {
        if (findInCacheAndInvokeCallback(asset_id, atype, callback, user_data))
        {
            return;
        }
        removeEmptyCacheEntry(asset_id, atype);
    }

    const QDHost source_host = transferSource(object_sim, mUpstreamHost);
    if (!source_host.isValid())
    {
        failWithoutUpstream(asset_id, atype, callback, user_data);
        return;
    }
    QDInvItemRequest req(asset_id, atype);
    // Moved only now, because the cache probe and the missing-host path above still needed the
    // callback.
    req.mDownloadCallback = std::move(callback);
    req.mUserData = user_data;
    req.mIsPriority = is_priority;

    // The source parameters say what the simulator is to send, and the target parameters further
    // down say which cache entry receives it and who is told at the end.
    QDTransferSourceParamsInvItem spi;
    spi.setAgentSession(agent_id, session_id);
    spi.setInvItem(owner_id, task_id, item_id);
    spi.setAsset(asset_id, atype);
    QD_LOG_DEBUG("ViewerAsset") << "requesting inv item id " << item_id << " asset_id " << asset_id
                                << " type " << QDAssetType::lookup(atype);

    QDTransferTargetParamsVFile tpvf;
    tpvf.setAsset(asset_id, atype);
    tpvf.setCallback(downloadInvItemCompleteCallback, req);

    QD_LOG_DEBUG("AssetStorage") << "Starting transfer for inventory asset " << item_id << " owned by "
                                 << owner_id << "," << task_id;
    QDTransferTargetChannel* ttcp = gTransferManager.getTargetChannel(source_host, TRANSFER_CHANNEL_ASSET);
    // Priority changes nothing but the number given to the transfer, 101 instead of 100.
    ttcp->requestTransfer(spi, tpvf, is_priority ? 101.f : 100.f);
}

// Follows the same path as getInvItemAsset, except that a null asset id is refused at once.
void QDAssetStorage::getEstateAsset(const QDHost& object_sim, const QDUUID& agent_id,
                                    const QDUUID& session_id, const QDUUID& asset_id,
                                    QDAssetType::EType atype, std::int32_t estate_type,
                                    QDGetAssetCallback callback, void* user_data, bool is_priority)
{
    QD_LOG_DEBUG() << "QDAssetStorage::getEstateAsset() - " << asset_id << "," << QDAssetType::lookup(atype)
                   << ", estatetype " << estate_type;
    if (asset_id.isNull())
    {
        if (callback)
        {
            countFailedDownload();
            callback(asset_id, atype, user_data, QD_ERR_ASSET_REQUEST_NOT_IN_DATABASE, QD_EXSTAT_NULL_UUID);
        }
        return;
    }
    if (findInCacheAndInvokeCallback(asset_id, atype, callback, user_data))
    {
        return;
    }
    removeEmptyCacheEntry(asset_id, atype);

    const QDHost source_host = transferSource(object_sim, mUpstreamHost);
    if (!source_host.isValid())
    {
        failWithoutUpstream(asset_id, atype, callback, user_data);
        return;
    }
    QDEstateAssetRequest req(asset_id, atype, estate_type);
    req.mDownloadCallback = std::move(callback);
    req.mUserData = user_data;
    req.mIsPriority = is_priority;

    // The source is described by session and estate type alone. The asset id is not sent with it;
    // it only names the cache entry that receives the data.
    QDTransferSourceParamsEstate spe;
    spe.setAgentSession(agent_id, session_id);
    spe.setEstateAssetType(e_estate_type(estate_type));

    QDTransferTargetParamsVFile tpvf;
    tpvf.setAsset(asset_id, atype);
    tpvf.setCallback(downloadEstateAssetCompleteCallback, req);

    QD_LOG_DEBUG("AssetStorage") << "Starting transfer for " << asset_id;
    QDTransferTargetChannel* ttcp = gTransferManager.getTargetChannel(source_host, TRANSFER_CHANNEL_ASSET);
    ttcp->requestTransfer(spe, tpvf, is_priority ? 101.f : 100.f);
}

namespace
{
// Whether a simulator fetch can be finished: it needs its request and the
// asset system, and warns with the caller's text for what is missing.
bool canFinishSimulatorDownload(const QDBaseDownloadRequest* request, const char* no_request,
                                const char* no_asset_system)
{
    // When either test fails, the caller stops without running the download callback.
    if (!request)
    {
        QD_LOG_WARN("AssetStorage") << no_request;
        return false;
    }
    // The pointer is only tested, not used: a transfer may end after the storage is gone, and the
    // result is then dropped.
    if (!gAssetStorage)
    {
        QD_LOG_WARN("AssetStorage") << no_asset_system;
        return false;
    }
    return true;
}

// The common end of both simulator fetches.
void finishSimulatorDownload(std::int32_t result, const QDUUID& file_id, QDAssetType::EType file_type,
                             QDBaseDownloadRequest* req, QDExtStat ext_status)
{
    // The id the data was stored under replaces the one asked for, which may have been null for an
    // inventory item. It has to happen before the file is opened below.
    req->mUUID = file_id;
    req->mType = file_type;
    if (result == 0)
    {
        QDFileSystem file(req->mUUID, req->mType, QDFileSystem::READ);
        // A transfer can report success and still leave nothing behind. A result of 0 with an
        // empty file becomes "not in database", and the entry is removed so that it is not found
        // in the cache later.
        if (file.getSize() <= 0)
        {
            QD_LOG_WARN("AssetStorage") << "downloadCompleteCallback has non-existent or zero-size asset!";
            file.remove();
            result = QD_ERR_ASSET_REQUEST_NOT_IN_DATABASE;
        }
    }
    // Tested after the size check, so an empty file counts as a failed download as well.
    if (result != 0)
    {
        countFailedDownload();
    }
    if (req->mDownloadCallback)
    {
        // The file object above has already gone out of scope, so the callback can open the entry
        // itself. Unlike the queued requests, this one is not deleted here.
        req->mDownloadCallback(req->mUUID, req->mType, req->mUserData, result, ext_status);
    }
}
} // namespace

// This and the estate version below differ only in their warning texts; a change to how a fetch
// ends belongs in finishSimulatorDownload, where it reaches both.
void QDAssetStorage::downloadInvItemCompleteCallback(std::int32_t result, const QDUUID& file_id,
                                                     QDAssetType::EType file_type,
                                                     QDBaseDownloadRequest* request, QDExtStat ext_status)
{
    if (canFinishSimulatorDownload(
            request, "QDAssetStorage::downloadInvItemCompleteCallback called without a valid request.",
            "QDAssetStorage::downloadCompleteCallback called without any asset system, aborting!"))
    {
        finishSimulatorDownload(result, file_id, file_type, request, ext_status);
    }
}

void QDAssetStorage::downloadEstateAssetCompleteCallback(std::int32_t result, const QDUUID& file_id,
                                                         QDAssetType::EType file_type,
                                                         QDBaseDownloadRequest* request, QDExtStat ext_status)
{
    if (canFinishSimulatorDownload(
            request, "QDAssetStorage::downloadEstateAssetCompleteCallback called without a valid request.",
            "QDAssetStorage::downloadEstateAssetCompleteCallback called without any asset system, aborting!"))
    {
        finishSimulatorDownload(result, file_id, file_type, request, ext_status);
    }
}
