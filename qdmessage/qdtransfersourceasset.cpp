/*
 * Serializes the parameter blocks that name what a transfer should fetch, and serves one kind of
 * them: an asset looked up by id and type. The source needs its parameters unpacked first;
 * initTransfer then asks the asset storage for the data, with a heap copy of the transfer id as
 * the only link back to the source. The answer arrives in responderCallback, which finds the
 * source again by that id, records the size and reports the status. After that dataCallback reads
 * the cached file piece by piece, with mCurPos carrying the position from one call to the next.
 */
#include "qdtransfersourceasset.h"

#include "qddatapacker.h"
#include "qderror.h"
#include "qdfilesystem.h"

QDTransferSourceParamsAsset::QDTransferSourceParamsAsset() : QDTransferSourceParams(TRANSFER_SOURCE_ASSET)
{
}

void QDTransferSourceParamsAsset::setAsset(const QDUUID& asset_id, QDAssetType::EType type)
{
    mAssetID = asset_id;
    mAssetType = type;
}

void QDTransferSourceParamsAsset::packParams(QDDataPacker& dp) const
{
    dp.packUUID(mAssetID, "AssetID");
    dp.packS32(mAssetType, "AssetType");
}

bool QDTransferSourceParamsAsset::unpackParams(QDDataPacker& dp)
{
    // The packer fills an S32, which an enum member cannot stand in for, so the value passes
    // through a local and is cast back afterwards.
    S32 type = mAssetType;
    dp.unpackUUID(mAssetID, "AssetID");
    dp.unpackS32(type, "AssetType");
    mAssetType = QDAssetType::EType(type);
    return true;
}

QDTransferSourceParamsInvItem::QDTransferSourceParamsInvItem()
    : QDTransferSourceParams(TRANSFER_SOURCE_SIM_INV_ITEM)
{
}

void QDTransferSourceParamsInvItem::setAgentSession(const QDUUID& agent_id, const QDUUID& session_id)
{
    mAgentID = agent_id;
    mSessionID = session_id;
}

void QDTransferSourceParamsInvItem::setInvItem(const QDUUID& owner_id, const QDUUID& task_id,
                                               const QDUUID& item_id)
{
    mOwnerID = owner_id;
    mTaskID = task_id;
    mItemID = item_id;
}

void QDTransferSourceParamsInvItem::setAsset(const QDUUID& asset_id, QDAssetType::EType type)
{
    mAssetID = asset_id;
    mAssetType = type;
}

// The order of the seven fields is part of the format: unpackParams below and
// QDTransferTargetVFile::unpackParams read them in this same sequence, so a field added or moved
// here has to change in both.
void QDTransferSourceParamsInvItem::packParams(QDDataPacker& dp) const
{
    QD_LOG_DEBUG("Transfer") << "QDTransferSourceParamsInvItem::packParams()";
    dp.packUUID(mAgentID, "AgentID");
    dp.packUUID(mSessionID, "SessionID");
    dp.packUUID(mOwnerID, "OwnerID");
    dp.packUUID(mTaskID, "TaskID");
    dp.packUUID(mItemID, "ItemID");
    dp.packUUID(mAssetID, "AssetID");
    dp.packS32(mAssetType, "AssetType");
}

bool QDTransferSourceParamsInvItem::unpackParams(QDDataPacker& dp)
{
    S32 type = mAssetType;
    dp.unpackUUID(mAgentID, "AgentID");
    dp.unpackUUID(mSessionID, "SessionID");
    dp.unpackUUID(mOwnerID, "OwnerID");
    dp.unpackUUID(mTaskID, "TaskID");
    dp.unpackUUID(mItemID, "ItemID");
    dp.unpackUUID(mAssetID, "AssetID");
    dp.unpackS32(type, "AssetType");
    mAssetType = QDAssetType::EType(type);
    return true;
}

QDTransferSourceParamsEstate::QDTransferSourceParamsEstate()
    : QDTransferSourceParams(TRANSFER_SOURCE_SIM_ESTATE)
{
}

void QDTransferSourceParamsEstate::setAgentSession(const QDUUID& agent_id, const QDUUID& session_id)
{
    mAgentID = agent_id;
    mSessionID = session_id;
}

void QDTransferSourceParamsEstate::packParams(QDDataPacker& dp) const
{
    dp.packUUID(mAgentID, "AgentID");
    dp.packUUID(mSessionID, "SessionID");
    dp.packS32(mEstateAssetType, "EstateAssetType");
}

bool QDTransferSourceParamsEstate::unpackParams(QDDataPacker& dp)
{
    dp.unpackUUID(mAgentID, "AgentID");
    dp.unpackUUID(mSessionID, "SessionID");
    // Unlike the asset types above, this member is a plain S32 and can be unpacked in place.
    dp.unpackS32(mEstateAssetType, "EstateAssetType");
    return true;
}

QDTransferSourceAsset::QDTransferSourceAsset(const QDUUID& transfer_id, F32 priority)
    : QDTransferSource(TRANSFER_SOURCE_ASSET, transfer_id, priority)
{
}

void QDTransferSourceAsset::initTransfer()
{
    // Copies rather than references into mParams, so that id and type stay valid for the storage
    // call even if the source ends while it runs.
    const QDUUID asset_id = mParams.getAssetID();
    const QDAssetType::EType type = mParams.getAssetType();
    if (!gAssetStorage)
    {
        QD_LOG_WARN("Transfer") << "Attempted to request asset " << asset_id << ":"
                                << QDAssetType::lookupHumanReadable(type) << " without an asset system!";
        sendTransferStatus(TRANSFER_ERROR);
        return;
    }
    // Types that may not be fetched by bare id are refused before the storage is asked, so no
    // callback follows for them.
    if (!QDAssetType::lookupIsAssetFetchByIDAllowed(type))
    {
        QD_LOG_WARN("Transfer") << "Attempted to request blocked asset " << asset_id << ":"
                                << QDAssetType::lookupHumanReadable(type);
        sendTransferStatus(TRANSFER_ERROR);
        return;
    }
    // The answer may come before this returns and end the source: nothing
    // of it is touched afterwards.
    gAssetStorage->getAssetData(asset_id, type, &QDTransferSourceAsset::responderCallback,
                                new QDUUID(getID()), false);
}

S32 QDTransferSourceAsset::dataCallback(S32 packet_id, S32 max_bytes, U8** data_handle, S32& returned_bytes,
                                        bool& delete_returned)
{
    *data_handle = nullptr;
    returned_bytes = 0;
    delete_returned = false;
    // Until responderCallback has run there is nothing to read. Skipping leaves mCurPos alone, so
    // the first real packet still starts at byte 0.
    if (!mGotResponse)
    {
        return TRANSFER_SKIP;
    }

    QDFileSystem file(mParams.getAssetID(), mParams.getAssetType(), QDFileSystem::READ);
    const S32 cached_size = file.getSize();
    // A size of zero counts as an error, not as a finished empty transfer.
    if (cached_size <= 0)
    {
        return TRANSFER_ERROR;
    }
    if (packet_id != mLastPacketID + 1)
    {
        QD_LOG_ERROR("Transfer") << "Can't handle out of order file transfer yet!";
    }
    if (!file.seek(mCurPos))
    {
        QD_LOG_WARN("Transfer") << "QDTransferSourceAsset Can't seek to " << mCurPos << " length "
                                << cached_size;
        QD_LOG_WARN("Transfer") << "While sending " << mParams.getAssetID();
        return TRANSFER_ERROR;
    }

    U8* buffer = new U8[std::size_t(max_bytes)];
    // A false result alone is not taken as failure: a read that got some bytes still yields a
    // packet. It is an error when nothing was read although bytes remain, and the buffer is then
    // freed here because the caller never received it.
    if (!file.read(buffer, max_bytes) && file.getLastBytesRead() == 0 && mCurPos < cached_size)
    {
        delete[] buffer;
        return TRANSFER_ERROR;
    }
    *data_handle = buffer;
    delete_returned = true;
    returned_bytes = file.getLastBytesRead();
    mCurPos += returned_bytes;
    // The last packet is recognised by position, in the same call that delivers it. With 2500
    // bytes and max_bytes 1000, the calls return 1000, 1000 and 500 bytes, mCurPos goes 1000,
    // 2000, 2500, and the third call returns TRANSFER_DONE. With exactly 2000 bytes the second
    // call is already the last.
    if (mCurPos >= cached_size)
    {
        // Reached when mCurPos was already at the end before the read. The buffer is dropped and
        // delete_returned withdrawn, so the caller does not free it a second time.
        if (returned_bytes == 0)
        {
            delete[] buffer;
            *data_handle = nullptr;
            delete_returned = false;
        }
        return TRANSFER_DONE;
    }
    return TRANSFER_OK;
}

void QDTransferSourceAsset::packParams(QDDataPacker& dp) const
{
    mParams.packParams(dp);
}

bool QDTransferSourceAsset::unpackParams(QDDataPacker& dp)
{
    return mParams.unpackParams(dp);
}

void QDTransferSourceAsset::responderCallback(const QDUUID& uuid, QDAssetType::EType, void* user_data,
                                              S32 result, QDExtStat)
{
    auto* transfer_idp = static_cast<QDUUID*>(user_data);
    // This callback owns the heap id, so it is copied out and freed before any of the returns
    // below.
    const QDUUID transfer_id = transfer_idp ? *transfer_idp : QDUUID();
    delete transfer_idp;

    // The source may have ended while the storage was working, hence the lookup by id instead of a
    // stored pointer. The type check must precede the static_cast, which verifies nothing itself.
    QDTransferSource* found = gTransferManager.findTransferSource(transfer_id);
    if (!found || found->getType() != TRANSFER_SOURCE_ASSET)
    {
        QD_LOG_INFO("Transfer") << "Aborting transfer " << transfer_id
                                << " callback, transfer source went away";
        return;
    }
    auto* tsp = static_cast<QDTransferSourceAsset*>(found);
    if (result != 0)
    {
        QD_LOG_INFO("Transfer") << "AssetStorage: Error " << QDAssetStorage::getErrorString(result)
                                << " downloading uuid " << uuid;
        tsp->mGotResponse = true;
        // A missing asset keeps its own status: QDTransferTargetVFile turns
        // TRANSFER_UNKNOWN_SOURCE back into QD_ERR_ASSET_REQUEST_NOT_IN_DATABASE, while
        // TRANSFER_ERROR becomes a general request failure there.
        tsp->sendTransferStatus(result == QD_ERR_ASSET_REQUEST_NOT_IN_DATABASE ? TRANSFER_UNKNOWN_SOURCE
                                                                               : TRANSFER_ERROR);
        return;
    }
    tsp->mGotResponse = true;
    QDFileSystem file(tsp->mParams.getAssetID(), tsp->mParams.getAssetType(), QDFileSystem::READ);
    // Stored before the OK status is sent, since the size can be read only once the asset is in
    // the cache.
    tsp->mSize = file.getSize();
    tsp->sendTransferStatus(TRANSFER_OK);
}
