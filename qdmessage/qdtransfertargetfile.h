/*
 * Declares a transfer target that writes to a local file, and the parameters that give it a file
 * name and a completion callback.
 */
#ifndef QD_QDTRANSFERTARGETFILE_H
#define QD_QDTRANSFERTARGETFILE_H

#include "qdtransfermanager.h"

#include <cstdio>
#include <string>

using QDTTFCompleteCallback = void (*)(S32 status, void* user_data);

class QDTransferTargetParamsFile : public QDTransferTargetParams
{
public:
    QDTransferTargetParamsFile() : QDTransferTargetParams(TRANSFER_TARGET_FILE) {}
    void setFilename(const std::string& filename) { mFilename = filename; }
    void setCallback(QDTTFCompleteCallback callback, void* user_data)
    {
        mCompleteCallback = callback;
        // Kept as a bare pointer and passed back untouched, so what it points to must live until
        // the callback has run.
        mUserData = user_data;
    }

    std::string mFilename;
    QDTTFCompleteCallback mCompleteCallback = nullptr;
    void* mUserData = nullptr;
};

// Writes a transfer into a local file; an aborted or failed transfer
// removes what it wrote.
class QDTransferTargetFile : public QDTransferTarget
{
public:
    QDTransferTargetFile(const QDUUID& transfer_id, S32 source_type);
    ~QDTransferTargetFile() override;

    // Takes nothing from the packed data; the file name and callback come through applyParams.
    bool unpackParams(QDDataPacker&) override { return true; }
    void applyParams(QDTransferTargetParams& params) override;
    S32 dataCallback(S32 packet_id, U8* in_datap, S32 in_size) override;
    void completionCallback(S32 status) override;

private:
    QDTransferTargetParamsFile mParams;
    // Null until the first dataCallback and again after completion.
    std::FILE* mFP = nullptr;
    bool mCompleted = false;
};

#endif
