#ifndef QD_QDTRANSFERTARGETVFILE_H
#define QD_QDTRANSFERTARGETVFILE_H

#include "qdassetstorage.h"
#include "qdassettype.h"
#include "qdtransfermanager.h"

#include <memory>

using QDTTVFCompleteCallback = void (*)(S32 status, const QDUUID& file_id, QDAssetType::EType file_type,
                                        QDBaseDownloadRequest* request, QDExtStat ext_status);

class QDTransferTargetParamsVFile : public QDTransferTargetParams
{
public:
    QDTransferTargetParamsVFile();

    void setAsset(const QDUUID& asset_id, QDAssetType::EType asset_type);
    // Keeps its own copy of the request.
    void setCallback(QDTTVFCompleteCallback callback, const QDBaseDownloadRequest& request);

    const QDUUID& getAssetID() const { return mAssetID; }
    QDAssetType::EType getAssetType() const { return mAssetType; }
    QDTTVFCompleteCallback getCallback() const { return mCompleteCallback; }
    QDBaseDownloadRequest* getRequest() const { return mRequest.get(); }
    // Hands the request copy over; the parameters no longer hold it.
    std::unique_ptr<QDBaseDownloadRequest> takeRequest() { return std::move(mRequest); }

private:
    QDUUID mAssetID;
    QDAssetType::EType mAssetType = QDAssetType::AT_NONE;
    QDTTVFCompleteCallback mCompleteCallback = nullptr;
    std::unique_ptr<QDBaseDownloadRequest> mRequest;
};

// Writes a transfer into the asset cache under a temporary id and moves it
// to the asset's id when complete; reports the result through its callback.
class QDTransferTargetVFile : public QDTransferTarget
{
public:
    QDTransferTargetVFile(const QDUUID& transfer_id, S32 source_type);

    bool unpackParams(QDDataPacker& dp) override;
    void applyParams(QDTransferTargetParams& params) override;
    S32 dataCallback(S32 packet_id, U8* in_datap, S32 in_size) override;
    void completionCallback(S32 status) override;

    // Completions are reported at once, so there is nothing to run here;
    // kept for the receive pass and shut-down that call it.
    static void updateQueue(bool shutdown = false);

    const QDUUID& getAssetID() const { return mAssetID; }
    QDAssetType::EType getAssetType() const { return mAssetType; }
    const QDUUID& getTempID() const { return mTempID; }

private:
    QDUUID mAssetID;
    QDAssetType::EType mAssetType = QDAssetType::AT_NONE;
    QDTTVFCompleteCallback mCompleteCallback = nullptr;
    std::unique_ptr<QDBaseDownloadRequest> mRequest;
    bool mNeedsCreate = true;
    QDUUID mTempID;
};

#endif
