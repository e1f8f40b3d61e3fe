#include "qdtransfertargetvfile.h"

#include "qddatapacker.h"
#include "qderror.h"
#include "qdfilesystem.h"

QDTransferTargetParamsVFile::QDTransferTargetParamsVFile() : QDTransferTargetParams(TRANSFER_TARGET_VFILE)
{
}

void QDTransferTargetParamsVFile::setAsset(const QDUUID& asset_id, QDAssetType::EType asset_type)
{
    mAssetID = asset_id;
    mAssetType = asset_type;
}

void QDTransferTargetParamsVFile::setCallback(QDTTVFCompleteCallback callback,
                                              const QDBaseDownloadRequest& request)
{
    mCompleteCallback = callback;
    mRequest.reset(request.getCopy());
}

QDTransferTargetVFile::QDTransferTargetVFile(const QDUUID& transfer_id, S32 source_type)
    : QDTransferTarget(TRANSFER_TARGET_VFILE, transfer_id, source_type), mTempID(QDUUID::generateNewID())
{
}

void QDTransferTargetVFile::updateQueue(bool)
{
}

bool QDTransferTargetVFile::unpackParams(QDDataPacker& dp)
{
    if (mSourceType != TRANSFER_SOURCE_SIM_INV_ITEM)
    {
        return true;
    }
    // The simulator echoes the item's block. Its asset id is checked but
    // the data stays under the id that was asked for: a peer does not get to
    // choose which cache entry it writes.
    QDUUID echoed;
    if (dp.hasNext())
    {
        QDUUID ignored;
        S32 ignored_type = 0;
        dp.unpackUUID(ignored, "AgentID");
        dp.unpackUUID(ignored, "SessionID");
        dp.unpackUUID(ignored, "OwnerID");
        dp.unpackUUID(ignored, "TaskID");
        dp.unpackUUID(ignored, "ItemID");
        dp.unpackUUID(echoed, "AssetID");
        dp.unpackS32(ignored_type, "AssetType");
    }
    if (echoed.isNull())
    {
        return false;
    }
    if (mAssetID.notNull() && echoed != mAssetID)
    {
        QD_LOG_WARN("Transfer") << "Transfer " << mID << " names asset " << echoed << " instead of "
                                << mAssetID << "; keeping the one asked for";
    }
    return true;
}

void QDTransferTargetVFile::applyParams(QDTransferTargetParams& params)
{
    if (params.getType() != mType)
    {
        QD_LOG_WARN("Transfer") << "Target parameter type doesn't match!";
        return;
    }
    auto& vparams = static_cast<QDTransferTargetParamsVFile&>(params);
    mAssetID = vparams.getAssetID();
    mAssetType = vparams.getAssetType();
    mCompleteCallback = vparams.getCallback();
    mRequest = vparams.takeRequest();
}

S32 QDTransferTargetVFile::dataCallback(S32, U8* in_datap, S32 in_size)
{
    QDFileSystem file(mTempID, mAssetType, QDFileSystem::APPEND);
    mNeedsCreate = false;
    if (in_size <= 0 || !in_datap)
    {
        return TRANSFER_OK;
    }
    if (!file.write(in_datap, in_size))
    {
        QD_LOG_WARN("Transfer") << "Failure in QDTransferTargetVFile::dataCallback!";
        return TRANSFER_ERROR;
    }
    return TRANSFER_OK;
}

void QDTransferTargetVFile::completionCallback(S32 status)
{
    if (!gAssetStorage)
    {
        QD_LOG_WARN("Transfer") << "Aborting vfile transfer after asset storage shut down!";
        return;
    }

    S32 err_code = 0;
    if (status == TRANSFER_DONE)
    {
        // An empty data packet leaves nothing to move; the caller then
        // finds no asset.
        if (!mNeedsCreate && QDFileSystem::getExists(mTempID, mAssetType))
        {
            QDFileSystem file(mTempID, mAssetType, QDFileSystem::WRITE);
            if (!file.rename(mAssetID, mAssetType))
            {
                // A disk failure, not a fault of the program: the caller
                // hears of a failed request.
                QD_LOG_WARN("Transfer") << "QDTransferTargetVFile: rename failed";
                QDFileSystem::removeFile(mTempID, mAssetType);
                err_code = QD_ERR_ASSET_REQUEST_FAILED;
            }
        }
        QD_LOG_DEBUG("Transfer") << "QDTransferTargetVFile::completionCallback for " << mAssetID << ","
                                 << QDAssetType::lookup(mAssetType) << " with temp id " << mTempID;
    }
    else
    {
        QD_LOG_WARN("Transfer") << "Aborting vfile transfer for " << mAssetID;
        QDFileSystem file(mTempID, mAssetType, QDFileSystem::APPEND);
        file.remove();
        switch (status)
        {
        case TRANSFER_UNKNOWN_SOURCE:
            err_code = QD_ERR_ASSET_REQUEST_NOT_IN_DATABASE;
            break;
        case TRANSFER_NO_PERMISSION:
            err_code = QD_ERR_INSUFFICIENT_PERMISSIONS;
            break;
        default:
            err_code = QD_ERR_ASSET_REQUEST_FAILED;
            break;
        }
    }

    // The callback may end this target's connection and so this target:
    // nothing of it is touched afterwards, and an abort that comes back in
    // meanwhile finds no request left to report.
    std::unique_ptr<QDBaseDownloadRequest> request = std::move(mRequest);
    if (request && mCompleteCallback)
    {
        const QDUUID asset_id = mAssetID;
        const QDAssetType::EType asset_type = mAssetType;
        mCompleteCallback(err_code, asset_id, asset_type, request.get(), QD_EXSTAT_NONE);
    }
}
