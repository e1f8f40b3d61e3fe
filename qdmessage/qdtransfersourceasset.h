/*
 * Declares three parameter blocks that identify what to transfer, and the source that serves the
 * simplest of them. Each block packs and unpacks its own fields, and the two methods must keep the
 * same field order. Only the id-and-type block has its source here; that source holds one as
 * mParams and forwards its own packing to it. Its progress lives in two members: whether the
 * storage has answered, and how far the file has been read.
 */
#ifndef QD_QDTRANSFERSOURCEASSET_H
#define QD_QDTRANSFERSOURCEASSET_H

#include "qdassetstorage.h"
#include "qdassettype.h"
#include "qdtransfermanager.h"

// An asset by id and type: 20 bytes.
class QDTransferSourceParamsAsset : public QDTransferSourceParams
{
public:
    QDTransferSourceParamsAsset();
    void packParams(QDDataPacker& dp) const override;
    bool unpackParams(QDDataPacker& dp) override;

    void setAsset(const QDUUID& asset_id, QDAssetType::EType type);
    const QDUUID& getAssetID() const { return mAssetID; }
    QDAssetType::EType getAssetType() const { return mAssetType; }

private:
    // One 16-byte id and a 4-byte type: 16 + 4 = 20 bytes when packed.
    QDUUID mAssetID;
    QDAssetType::EType mAssetType = QDAssetType::AT_NONE;
};

// The asset of an inventory item held by a simulator: 100 bytes.
class QDTransferSourceParamsInvItem : public QDTransferSourceParams
{
public:
    QDTransferSourceParamsInvItem();
    void packParams(QDDataPacker& dp) const override;
    bool unpackParams(QDDataPacker& dp) override;

    void setAgentSession(const QDUUID& agent_id, const QDUUID& session_id);
    void setInvItem(const QDUUID& owner_id, const QDUUID& task_id, const QDUUID& item_id);
    void setAsset(const QDUUID& asset_id, QDAssetType::EType type);

    const QDUUID& getAgentID() const { return mAgentID; }
    const QDUUID& getSessionID() const { return mSessionID; }
    const QDUUID& getOwnerID() const { return mOwnerID; }
    const QDUUID& getTaskID() const { return mTaskID; }
    const QDUUID& getItemID() const { return mItemID; }
    const QDUUID& getAssetID() const { return mAssetID; }
    QDAssetType::EType getAssetType() const { return mAssetType; }

private:
    // Six 16-byte ids and a 4-byte type: 6 * 16 + 4 = 100 bytes when packed.
    QDUUID mAgentID;
    QDUUID mSessionID;
    QDUUID mOwnerID;
    QDUUID mTaskID;
    QDUUID mItemID;
    QDUUID mAssetID;
    QDAssetType::EType mAssetType = QDAssetType::AT_NONE;
};

// An estate asset held by a simulator: 36 bytes.
class QDTransferSourceParamsEstate : public QDTransferSourceParams
{
public:
    QDTransferSourceParamsEstate();
    void packParams(QDDataPacker& dp) const override;
    bool unpackParams(QDDataPacker& dp) override;

    void setAgentSession(const QDUUID& agent_id, const QDUUID& session_id);
    void setEstateAssetType(e_estate_type type) { mEstateAssetType = type; }

    const QDUUID& getAgentID() const { return mAgentID; }
    const QDUUID& getSessionID() const { return mSessionID; }
    S32 getEstateAssetType() const { return mEstateAssetType; }

private:
    QDUUID mAgentID;
    QDUUID mSessionID;
    // Held as S32 rather than as the enum, so it packs and unpacks without a cast: 2 * 16 + 4 = 36
    // bytes in all.
    S32 mEstateAssetType = ESTATE_ASSET_NONE;
};

// Serves an asset from the local asset cache, obtained through the asset
// storage, in packets of at most 1000 bytes.
class QDTransferSourceAsset : public QDTransferSource
{
public:
    QDTransferSourceAsset(const QDUUID& transfer_id, F32 priority);

    void initTransfer() override;
    void updatePriority() override {}
    S32 dataCallback(S32 packet_id, S32 max_bytes, U8** data_handle, S32& returned_bytes,
                     bool& delete_returned) override;
    // Nothing to release at the end: the cache file is opened and closed within each dataCallback,
    // and packet buffers are handed to the caller.
    void completionCallback(S32) override {}
    void packParams(QDDataPacker& dp) const override;
    bool unpackParams(QDDataPacker& dp) override;

    // The asset storage's answer; user_data is a heap copy of the transfer id.
    static void responderCallback(const QDUUID& uuid, QDAssetType::EType type, void* user_data, S32 result,
                                  QDExtStat ext_status);

    const QDTransferSourceParamsAsset& getParams() const { return mParams; }

private:
    QDTransferSourceParamsAsset mParams;
    // Set by responderCallback on success and on failure alike; until then dataCallback answers
    // TRANSFER_SKIP.
    bool mGotResponse = false;
    // Offset of the next byte to send; it advances by the bytes really read, not by max_bytes.
    S32 mCurPos = 0;
};

#endif
