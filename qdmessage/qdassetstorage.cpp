#include "qdassetstorage.h"

#include "qdcircuit.h"
#include "qderror.h"
#include "qdfilesystem.h"
#include "qdmessagesystem.h"

#include <vector>

QDAssetStorage* gAssetStorage = nullptr;

QDBaseDownloadRequest::QDBaseDownloadRequest(const QDUUID& uuid, QDAssetType::EType type)
    : mUUID(uuid), mType(type), mTime(QDMessageSystem::getMessageTimeSeconds())
{
}

void QDAssetStorage::checkForTimeouts()
{
    const F64 now = QDMessageSystem::getMessageTimeSeconds();
    std::vector<QDBaseDownloadRequest*> taken;
    for (auto it = mPendingDownloads.begin(); it != mPendingDownloads.end();)
    {
        QDBaseDownloadRequest* req = *it;
        if (static_cast<F32>((now - req->mTime) / 60.0) > QD_ASSET_STORAGE_TIMEOUT)
        {
            QD_LOG_WARN("AssetStorage") << "Asset download request timed out for " << req->mUUID << "."
                                        << QDAssetType::lookup(req->mType);
            taken.push_back(req);
            it = mPendingDownloads.erase(it);
        }
        else
        {
            ++it;
        }
    }
    // Unlinked before any callback, so a callback may ask again.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
    {
        QDBaseDownloadRequest* req = *it;
        if (req->mDownloadCallback)
        {
            req->mDownloadCallback(req->mUUID, req->mType, req->mUserData, QD_ERR_TCP_TIMEOUT, QD_EXSTAT_NONE);
        }
        delete req;
    }
}

QDAssetStorage::~QDAssetStorage()
{
    mShutDown = true;
    std::vector<QDBaseDownloadRequest*> taken;
    for (QDBaseDownloadRequest* req : mPendingDownloads)
    {
        QD_LOG_WARN("AssetStorage") << "Asset download request aborted for " << req->mUUID << "."
                                    << QDAssetType::lookup(req->mType);
        taken.push_back(req);
    }
    mPendingDownloads.clear();
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
    {
        QDBaseDownloadRequest* req = *it;
        if (req->mDownloadCallback)
        {
            req->mDownloadCallback(req->mUUID, req->mType, req->mUserData, QD_ERR_CIRCUIT_GONE, QD_EXSTAT_NONE);
        }
        delete req;
    }
}

bool QDAssetStorage::hasLocalAsset(const QDUUID& uuid, QDAssetType::EType type)
{
    return QDFileSystem::getExists(uuid, type);
}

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
    QD_LOG_WARN("AssetStorage") << "Asset vfile " << uuid << ":" << int(type) << " found in static cache with bad size "
                                << size << ", ignoring";
    return false;
}

void QDAssetStorage::getAssetData(QDUUID uuid, QDAssetType::EType type, QDGetAssetCallback callback,
                                  void* user_data, bool is_priority)
{
    QD_LOG_DEBUG("AssetStorage") << "QDAssetStorage::getAssetData() - " << uuid << ","
                                 << QDAssetType::lookup(type);
    if (mShutDown)
    {
        QD_LOG_DEBUG("AssetStorage") << "ASSET_TRACE cancelled " << uuid << " type " << QDAssetType::lookup(type)
                                     << " shutting down";
        if (callback)
        {
            callback(uuid, type, user_data, QD_ERR_ASSET_REQUEST_FAILED, QD_EXSTAT_NONE);
        }
        return;
    }
    if (uuid.isNull())
    {
        if (callback)
        {
            callback(uuid, type, user_data, QD_ERR_ASSET_REQUEST_NOT_IN_DATABASE, QD_EXSTAT_NULL_UUID);
        }
        return;
    }
    if (findInCacheAndInvokeCallback(uuid, type, callback, user_data))
    {
        QD_LOG_DEBUG("AssetStorage") << "ASSET_TRACE asset " << uuid << " found in cache";
        return;
    }

    // Only the id, the type and the user data tell a repeated request apart:
    // function objects cannot be compared.
    bool duplicate = false;
    for (const QDBaseDownloadRequest* req : mPendingDownloads)
    {
        if (req->mType == type && req->mUUID == uuid)
        {
            duplicate = true;
            if (req->mUserData == user_data)
            {
                QD_LOG_WARN("AssetStorage") << "Discarding duplicate request for asset " << uuid << "."
                                            << QDAssetType::lookup(type);
                return;
            }
        }
    }
    if (duplicate)
    {
        QD_LOG_DEBUG("AssetStorage") << "Adding additional non-duplicate request for asset " << uuid << "."
                                     << QDAssetType::lookup(type);
    }
    _queueDataRequest(uuid, type, std::move(callback), user_data, duplicate, is_priority);
}

void QDAssetStorage::removeAndCallbackPendingDownloads(const QDUUID& file_id, QDAssetType::EType file_type,
                                                       const QDUUID& callback_id,
                                                       QDAssetType::EType callback_type, std::int32_t result_code,
                                                       QDExtStat ext_status)
{
    if (!gAssetStorage)
    {
        return;
    }
    std::vector<QDBaseDownloadRequest*> taken;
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
        QDBaseDownloadRequest* req = *it;
        if (req->mDownloadCallback)
        {
            req->mDownloadCallback(callback_id, callback_type, req->mUserData, result_code, ext_status);
        }
        delete req;
    }
}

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
