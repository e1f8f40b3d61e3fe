#ifndef QD_QDXFER_H
#define QD_QDXFER_H

#include "qdassetstorage.h"
#include "qddir.h"
#include "qdhost.h"
#include "qdmessagetypes.h"
#include "qdtimer.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

enum EXferStatus : S32
{
    XFER_UNINITIALIZED = 0,
    XFER_REGISTERED = 1,
    XFER_PENDING = 2,
    XFER_IN_PROGRESS = 3,
    XFER_COMPLETE = 4,
    XFER_ABORTED = 5,
};

// Called once when a download ends: the caller's data, the result (0 is
// success) and the extended status.
using QDXferCallback = void (*)(void** user_data, S32 result, QDExtStat ext_status);

constexpr S32 XFER_BUFFER_SIZE = 65536;

// One packet's wire form: the encoded number and the data block.
struct QDXferPacket
{
    S32 mEncodedNumber = 0;
    bool mLast = false;
    std::vector<U8> mData;
};

// One transfer in one direction: packet numbering, a 64 KB buffer, the status,
// the confirmation timer and the completion callback.
class QDXfer
{
public:
    explicit QDXfer(S32 chunk_size);
    virtual ~QDXfer();

    virtual void cleanup();
    virtual S32 startSend(U64 xfer_id, const QDHost& remote_host);
    virtual void closeFileHandle();
    virtual S32 reopenFileHandle();
    virtual void sendPacket(S32 packet_num);
    virtual void sendNextPacket();
    virtual void resendLastPacket();
    virtual S32 processEOF();
    virtual S32 startDownload();
    virtual S32 receiveData(const U8* data, S32 length);
    virtual void abort(S32 result);
    virtual S32 suck(S32 start_position);
    virtual S32 flush();
    virtual S32 encodePacketNum(S32 packet_num, S32 is_eof);
    virtual void setXferSize(S32 size) { mTotalSize = size; }
    virtual S32 getMaxBufferSize() { return mTotalSize; }
    virtual std::string getFileName();
    virtual U32 getXferTypeTag() { return 0; }

    // Builds packet n from the buffer, refilling it when needed; false (and
    // the xfer aborted) when the data cannot be read.
    bool buildPacket(S32 packet_num, QDXferPacket& packet);

    U64 mXferID = 0;
    S32 mChunkBytes;
    S32 mPacketNumber = -1;
    QDHost mPeerHost;
    S32 mTotalSize = 0;
    std::unique_ptr<U8[]> mBuffer;
    S32 mBufferLength = 0;
    S32 mBufferStart = 0;
    S32 mBufferHasEnd = FALSE;
    EXferStatus mStatus = XFER_UNINITIALIZED;
    S32 mAwaitingConfirm = FALSE;
    QDXferCallback mCallback = nullptr;
    void** mCallbackData = nullptr;
    S32 mResult = 0;
    QDTimer mConfirmTimer;
    S32 mResendCount = 0;

protected:
    void allocateBuffer();
};

// A local file: read when sending; when receiving, collected in a temporary
// file that replaces the local file only once the download succeeded.
class QDXfer_File : public QDXfer
{
public:
    explicit QDXfer_File(S32 chunk_size = 0);
    QDXfer_File(const std::string& local_filename, BOOL delete_local_on_completion, S32 chunk_size = 0);
    ~QDXfer_File() override;

    void cleanup() override;
    S32 startSend(U64 xfer_id, const QDHost& remote_host) override;
    void closeFileHandle() override;
    S32 reopenFileHandle() override;
    S32 processEOF() override;
    S32 startDownload() override;
    S32 suck(S32 start_position) override;
    S32 flush() override;
    S32 getMaxBufferSize() override { return XFER_BUFFER_SIZE; }
    std::string getFileName() override { return mLocalName; }
    U32 getXferTypeTag() override { return 1; }

    virtual void init(const std::string& local_filename, BOOL delete_local_on_completion, S32 chunk_size);
    virtual S32 initializeRequest(U64 xfer_id, const std::string& local_filename,
                                  const std::string& remote_filename, EQDPath remote_path,
                                  const QDHost& remote_host, BOOL delete_remote_on_completion,
                                  QDXferCallback callback, void** user_data);
    virtual bool matchesLocalFilename(const std::string& filename) const { return mLocalName == filename; }
    virtual bool matchesRemoteFilename(const std::string& filename, EQDPath remote_path) const
    {
        return mRemoteName == filename && mRemotePath == remote_path;
    }

    const std::string& getTempName() const { return mTempName; }
    BOOL getDeleteLocalWhenDone() const { return mDeleteLocalWhenDone; }

private:
    std::FILE* mFile = nullptr;
    std::string mLocalName;
    std::string mRemoteName;
    EQDPath mRemotePath = QD_PATH_NONE;
    std::string mTempName;
    BOOL mDeleteLocalWhenDone = FALSE;
    BOOL mDeleteRemoteWhenDone = FALSE;
};

class QDFileSystem;

// An asset-cache entry: read when sending; when receiving, collected under a
// temporary id and renamed to the requested asset's id only when whole.
class QDXfer_VFile : public QDXfer
{
public:
    QDXfer_VFile();
    QDXfer_VFile(const QDUUID& local_id, QDAssetType::EType type);
    ~QDXfer_VFile() override;

    void cleanup() override;
    S32 startSend(U64 xfer_id, const QDHost& remote_host) override;
    void closeFileHandle() override;
    S32 reopenFileHandle() override;
    S32 processEOF() override;
    S32 startDownload() override;
    S32 suck(S32 start_position) override;
    S32 flush() override;
    void setXferSize(S32 size) override { mTotalSize = size; }
    S32 getMaxBufferSize() override { return XFER_BUFFER_SIZE; }
    std::string getFileName() override { return mName; }
    U32 getXferTypeTag() override { return 2; }

    virtual void init(const QDUUID& local_id, QDAssetType::EType type);
    virtual S32 initializeRequest(U64 xfer_id, const QDUUID& local_id, const QDUUID& remote_id,
                                  QDAssetType::EType type, const QDHost& remote_host, QDXferCallback callback,
                                  void** user_data);
    virtual bool matchesLocalFile(const QDUUID& id, QDAssetType::EType type) const
    {
        return mLocalID == id && mAssetType == type;
    }
    virtual bool matchesRemoteFile(const QDUUID& id, QDAssetType::EType type) const
    {
        return mRemoteID == id && mAssetType == type;
    }

    const QDUUID& getTempID() const { return mTempID; }

private:
    QDUUID mLocalID;
    QDUUID mRemoteID;
    QDUUID mTempID;
    QDAssetType::EType mAssetType = QDAssetType::AT_NONE;
    std::unique_ptr<QDFileSystem> mCacheFile;
    std::string mName;
    BOOL mDeleteTemp = FALSE;
};

// Copies a file in blocks: 0, -1 when either file cannot be opened, -2 on a
// read or write error.
S32 qdXferCopyFile(const std::string& source, const std::string& destination);

#endif
