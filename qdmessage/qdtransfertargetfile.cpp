/*
 * Receives a transfer into a local file named by its parameters. applyParams must supply the file
 * name before data arrives; the first dataCallback opens the file and later ones append to the
 * open handle. completionCallback closes it, removes it on abort or error, and then tells the
 * requester.
 */
#include "qdtransfertargetfile.h"

#include "qderror.h"
#include "qdfile.h"

QDTransferTargetFile::QDTransferTargetFile(const QDUUID& transfer_id, S32 source_type)
    : QDTransferTarget(TRANSFER_TARGET_FILE, transfer_id, source_type)
{
}

QDTransferTargetFile::~QDTransferTargetFile()
{
    if (mFP)
    {
        QD_LOG_ERROR("Transfer")
            << "QDTransferTargetFile::~QDTransferTargetFile - Should have been cleaned up in "
               "completion callback";
    }
}

void QDTransferTargetFile::applyParams(QDTransferTargetParams& params)
{
    // The check guards the static_cast below. On a mismatch mParams keeps its defaults, with no
    // callback set.
    if (params.getType() != mType)
    {
        QD_LOG_WARN("Transfer") << "Target parameter type doesn't match!";
        return;
    }
    mParams = static_cast<QDTransferTargetParamsFile&>(params);
}

S32 QDTransferTargetFile::dataCallback(S32, U8* in_datap, S32 in_size)
{
    if (!mFP)
    {
        // Opened on the first packet, even an empty one; "wb" discards what a file of that name
        // held before.
        mFP = QDFile::fopen(mParams.mFilename, "wb");
        if (!mFP)
        {
            QD_LOG_WARN("Transfer") << "Failure opening " << mParams.mFilename
                                    << " for write by QDTransferTargetFile";
            return TRANSFER_ERROR;
        }
    }
    if (in_size > 0 && in_datap &&
        std::fwrite(in_datap, 1, std::size_t(in_size), mFP) != std::size_t(in_size))
    {
        QD_LOG_WARN("Transfer") << "Failure in QDTransferTargetFile::dataCallback!";
        return TRANSFER_ERROR;
    }
    return TRANSFER_OK;
}

void QDTransferTargetFile::completionCallback(S32 status)
{
    QD_LOG_INFO("Transfer") << "QDTransferTargetFile::completionCallback";
    // An abort that comes back in from the callback below is not reported
    // a second time.
    if (mCompleted)
    {
        return;
    }
    mCompleted = true;
    // Remembered before mFP is cleared: if this target never opened the file, one that already
    // existed under that name must survive the failure.
    const bool opened = mFP != nullptr;
    if (mFP)
    {
        // Closed before the removal below, because Windows does not normally delete a file that is
        // still open.
        std::fclose(mFP);
        mFP = nullptr;
    }
    if (status == TRANSFER_ABORT || status == TRANSFER_ERROR)
    {
        QD_LOG_WARN("Transfer") << "Aborting file transfer for " << mParams.mFilename;
        if (opened)
        {
            QDFile::remove(mParams.mFilename);
        }
    }
    // Last: the callback may end this target.
    if (mParams.mCompleteCallback)
    {
        mParams.mCompleteCallback(status, mParams.mUserData);
    }
}
