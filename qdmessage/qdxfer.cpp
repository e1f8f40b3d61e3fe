/*
 * Moves one file, cache entry or memory block between two hosts in numbered packets. When sending,
 * startSend opens the source and sendNextPacket has buildPacket cut the next chunk out of a 64 KB
 * window that suck refills. When receiving, initializeRequest and startDownload ask the peer for
 * the data, receiveData collects it in the same buffer, flush appends the buffer to a temporary
 * file or cache entry, and processEOF moves that into place and runs the callback. mStatus tells
 * the manager what to do next, and mResult carries the outcome to the callback.
 */
#include "qdxfer.h"

#include "qderror.h"
#include "qdfilesystem.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"
#include "qdxfermanager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace
{
// QDXfer_File::init cuts longer names to this many characters.
constexpr std::size_t MAX_LOCAL_NAME = 1023;
constexpr std::size_t COPY_BLOCK = 16384;

// The length test comes first because size() - 4 would wrap around for a shorter name. The bare
// name .tmp passes.
bool endsWithTmp(const std::string& name)
{
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
}

// The result of std::remove is ignored, since a temporary file may never have been created.
void removeQuietly(const std::string& name)
{
    if (!name.empty())
    {
        std::remove(name.c_str());
    }
}
} // namespace

// A chunk size of zero or less falls back to XFER_CHUNK_SIZE, so a caller can pass 0 for the
// default, as processFileRequest does when big packets were not asked for.
QDXfer::QDXfer(S32 chunk_size) : mChunkBytes(chunk_size > 0 ? chunk_size : XFER_CHUNK_SIZE)
{
}

// Virtual calls no longer reach a subclass here, so the subclass destructors run their own cleanup
// first and this one just frees the buffer.
QDXfer::~QDXfer()
{
    QDXfer::cleanup();
}

void QDXfer::cleanup()
{
    mBuffer.reset();
}

// Resets the window as well as allocating it. A sender therefore starts with mBufferLength 0,
// which makes its first buildPacket call suck, and a receiver starts filling at offset 0.
void QDXfer::allocateBuffer()
{
    mBuffer = std::make_unique<U8[]>(XFER_BUFFER_SIZE);
    mBufferLength = 0;
    mBufferStart = 0;
}

// The base class has no source to open. The nonzero result makes processFileRequest abort and
// remove the xfer.
S32 QDXfer::startSend(U64, const QDHost&)
{
    QD_LOG_WARN("Xfer") << "unexpected call to base class QDXfer::startSend for " << getFileName();
    return -1;
}

void QDXfer::closeFileHandle()
{
    QD_LOG_WARN("Xfer") << "unexpected call to base class QDXfer::closeFileHandle for " << getFileName();
}

S32 QDXfer::reopenFileHandle()
{
    QD_LOG_WARN("Xfer") << "unexpected call to base class QDXfer::reopenFileHandle for " << getFileName();
    return -1;
}

S32 QDXfer::startDownload()
{
    QD_LOG_WARN("Xfer") << "undifferentiated QDXfer::startDownload for " << getFileName();
    return -1;
}

// Reached when a packet lies outside the buffer and the class has nothing to refill it from.
// buildPacket turns the -1 into an abort.
S32 QDXfer::suck(S32)
{
    QD_LOG_WARN("Xfer") << "Attempted to send a packet outside the buffer bounds in QDXfer::suck()";
    return -1;
}

// There is nowhere to write to here, so data that outgrows the buffer is an error, which
// receiveData hands back.
S32 QDXfer::flush()
{
    return -1;
}

std::string QDXfer::getFileName()
{
    return std::to_string(mXferID);
}

// Sets the top bit for the last packet and leaves the number alone otherwise: packet 5 as the last
// one becomes 0x80000005. The work is done in U32 because that bit is the sign bit of an S32.
// QDXferManager::isLastPacket and decodePacketNum take the two parts apart again.
S32 QDXfer::encodePacketNum(S32 packet_num, S32 is_eof)
{
    return is_eof ? static_cast<S32>(static_cast<U32>(packet_num) | 0x80000000u) : packet_num;
}

// Appends one packet's payload to the buffer, flushing first when it would pass getMaxBufferSize.
// With the 65536-byte limit of the file classes and 1000-byte packets, 65 packets fill 65000
// bytes; the next would make 66000, so the 65000 are written out and the new packet lands at
// offset 0. The tail stays in the buffer until processEOF flushes it. Packets must arrive here in
// order, which processReceiveData sees to.
S32 QDXfer::receiveData(const U8* data, S32 length)
{
    if (length < 0)
    {
        return XFER_ERR_FAILED;
    }
    if (!mBuffer)
    {
        allocateBuffer();
    }
    if (mBufferLength + length > getMaxBufferSize())
    {
        const S32 result = flush();
        if (result != 0)
        {
            return result;
        }
    }
    // A packet is far smaller than the buffer, so after a flush it fits.
    if (mBufferLength + length > XFER_BUFFER_SIZE)
    {
        return XFER_ERR_CANNOT_OPEN_FILE;
    }
    std::memcpy(mBuffer.get() + mBufferLength, data, static_cast<std::size_t>(length));
    mBufferLength += length;
    return 0;
}

// Treats the buffer as a window on the source, starting at mBufferStart and mBufferLength bytes
// long. With 1000-byte chunks, packet 65 spans 65000 to 66000 and runs past a first window of
// 65536 bytes, so suck reloads from 65000 and the packet then starts at offset 0. Starting the
// reload at the packet, not at the old window's end, keeps a packet from being split over two
// windows.
bool QDXfer::buildPacket(S32 packet_num, QDXferPacket& packet)
{
    const U32 chunk = static_cast<U32>(mChunkBytes);
    const U32 start = static_cast<U32>(packet_num) * chunk;
    // Clipping to the total size lets a short last packet count as buffered. Without it the packet
    // would seem to run past the window and call suck, which fails for a base QDXfer.
    const U32 end = std::min(static_cast<U32>(mTotalSize), (static_cast<U32>(packet_num) + 1) * chunk);
    if (!mBuffer || start < static_cast<U32>(mBufferStart) ||
        end > static_cast<U32>(mBufferStart) + static_cast<U32>(mBufferLength))
    {
        // suck reads straight into mBuffer, so the buffer must exist before the call.
        if (!mBuffer)
        {
            allocateBuffer();
        }
        if (suck(static_cast<S32>(start)) != 0)
        {
            abort(XFER_ERR_END_OF_FILE);
            return false;
        }
    }
    const S64 offset = static_cast<S64>(start) - mBufferStart;
    // For 2500 bytes in 1000-byte chunks, packet 2 has offset 2000 and count min(1000, 500) = 500.
    // A source that turned out shorter than mTotalSize can make the count negative, which the next
    // test catches before the copy.
    const S64 count = std::min<S64>(chunk, static_cast<S64>(mBufferLength) - offset);
    if (count < 0 || offset < 0)
    {
        QD_LOG_WARN("Xfer") << "negative data size in xfer send, aborting";
        abort(XFER_ERR_END_OF_FILE);
        return false;
    }
    // Reaching the end of the window is not enough: in a large file that happens once per window,
    // so the window must also hold the end of the data.
    packet.mLast = (offset + count >= mBufferLength) && mBufferHasEnd;
    packet.mData.clear();
    if (packet_num == 0)
    {
        // The total size leads packet 0, low byte first, the order in which processReceiveData
        // reads it: 2500 is sent as C4 09 00 00. Packet 0 is thus up to four bytes longer than a
        // chunk.
        const S32 size = mTotalSize;
        const U8 prefix[4] = {U8(size & 0xFF), U8((size >> 8) & 0xFF), U8((size >> 16) & 0xFF),
                              U8((U32(size) >> 24) & 0xFF)};
        packet.mData.assign(prefix, prefix + 4);
    }
    packet.mData.insert(packet.mData.end(), mBuffer.get() + offset, mBuffer.get() + offset + count);
    packet.mEncodedNumber = encodePacketNum(packet_num, packet.mLast);
    return true;
}

// Builds the packet again from the window on each call, so a resend needs no saved copy. The
// status moves on only after the send worked; XFER_COMPLETE here means that the last packet went
// out, not that the peer confirmed it.
void QDXfer::sendPacket(S32 packet_num)
{
    QDXferPacket packet;
    // buildPacket has already aborted the xfer when it returns false.
    if (!buildPacket(packet_num, packet))
    {
        return;
    }
    const EXferStatus next = packet.mLast ? XFER_COMPLETE : XFER_IN_PROGRESS;
    // Packet 0 always carries its size prefix; an empty block is never sent.
    if (packet.mData.empty())
    {
        mStatus = next;
        return;
    }
    S32 sent = 0;
    if (gMessageSystem)
    {
        gMessageSystem->newMessage("SendXferPacket");
        gMessageSystem->nextBlock("XferID");
        gMessageSystem->addU64("ID", mXferID);
        gMessageSystem->addU32("Packet", static_cast<U32>(packet.mEncodedNumber));
        gMessageSystem->nextBlock("DataPacket");
        gMessageSystem->addBinaryData("Data", packet.mData.data(), static_cast<S32>(packet.mData.size()));
        sent = gMessageSystem->sendMessage(mPeerHost);
    }
    // Zero covers both a failed send and a missing message system. The error code chosen keeps
    // abort from sending to that peer again.
    if (sent == 0)
    {
        abort(XFER_ERR_CIRCUIT_GONE);
        return;
    }
    // Restarts the wait for this packet. retransmitUnackedPackets looks at the timer only while
    // mAwaitingConfirm is set.
    mConfirmTimer.reset();
    mAwaitingConfirm = TRUE;
    mStatus = next;
}

// startSend leaves mPacketNumber at -1, so the first call sends packet 0. Clearing the count gives
// each new packet its full allowance of resends.
void QDXfer::sendNextPacket()
{
    mResendCount = 0;
    sendPacket(++mPacketNumber);
}

void QDXfer::resendLastPacket()
{
    ++mResendCount;
    sendPacket(mPacketNumber);
}

// Reports the outcome to the requester. The overrides first settle their files and mResult and
// call this last, so the callback sees the final state.
S32 QDXfer::processEOF()
{
    mStatus = XFER_COMPLETE;
    if (mResult == 0)
    {
        QD_LOG_INFO("Xfer") << "xfer from " << mPeerHost << " complete: " << getFileName();
    }
    else
    {
        QD_LOG_INFO("Xfer") << "xfer from " << mPeerHost << " failed, code " << mResult << ": "
                            << getFileName();
    }
    if (mCallback)
    {
        mCallback(mCallbackData, mResult, QD_EXSTAT_NONE);
    }
    return 0;
}

// Records the error, tells the peer and marks the xfer; it neither runs the callback nor removes
// the xfer from its list, which is left to the manager. No message goes out for
// XFER_ERR_CIRCUIT_GONE, as the peer can no longer be reached.
void QDXfer::abort(S32 result)
{
    mResult = result;
    QD_LOG_INFO("Xfer") << "Aborting xfer from " << mPeerHost << " named " << getFileName()
                        << " - error: " << result;
    if (result != XFER_ERR_CIRCUIT_GONE && gMessageSystem)
    {
        gMessageSystem->newMessage("AbortXfer");
        gMessageSystem->nextBlock("XferID");
        gMessageSystem->addU64("ID", mXferID);
        gMessageSystem->addS32("Result", result);
        gMessageSystem->sendMessage(mPeerHost);
    }
    mStatus = XFER_ABORTED;
}

QDXfer_File::QDXfer_File(S32 chunk_size) : QDXfer(chunk_size)
{
    init(std::string(), FALSE, chunk_size);
}

QDXfer_File::QDXfer_File(const std::string& local_filename, BOOL delete_local_on_completion, S32 chunk_size)
    : QDXfer(chunk_size)
{
    init(local_filename, delete_local_on_completion, chunk_size);
}

QDXfer_File::~QDXfer_File()
{
    QDXfer_File::cleanup();
}

// The deletion flag is honoured for .tmp names alone: a request to delete report.txt after sending
// leaves it in place, while a1.tmp may go. The test runs on the shortened name, the one that will
// be opened.
void QDXfer_File::init(const std::string& local_filename, BOOL delete_local_on_completion, S32)
{
    mFile = nullptr;
    mLocalName.clear();
    mRemoteName.clear();
    mRemotePath = QD_PATH_NONE;
    mTempName.clear();
    mDeleteLocalWhenDone = FALSE;
    mDeleteRemoteWhenDone = FALSE;
    if (!local_filename.empty())
    {
        mLocalName = local_filename.substr(0, MAX_LOCAL_NAME);
        // Only temporary files may be removed after sending.
        mDeleteLocalWhenDone = delete_local_on_completion && endsWithTmp(mLocalName);
    }
}

// Closes the handle before removing anything, because some platforms refuse to delete an open
// file. mTempName is still set here only if the download did not reach its final place, so what is
// removed is a leftover. Clearing the names and flags makes a second call harmless.
void QDXfer_File::cleanup()
{
    if (mFile)
    {
        std::fclose(mFile);
        mFile = nullptr;
    }
    removeQuietly(mTempName);
    mTempName.clear();
    // A temporary file handed out for sending goes only once it was all sent;
    // a failed upload leaves it for a retry.
    if (mDeleteLocalWhenDone && mStatus == XFER_COMPLETE)
    {
        QD_LOG_DEBUG("Xfer") << "Removing file: " << mLocalName;
        removeQuietly(mLocalName);
    }
    else
    {
        QD_LOG_DEBUG("Xfer") << "Keeping local file: " << mLocalName;
    }
    mDeleteLocalWhenDone = FALSE;
    QDXfer::cleanup();
}

// Only fills in the request; neither the disk nor the network is touched until startDownload.
// XFER_PENDING is what makes startPendingDownloads pick it up. On the receiving side mPacketNumber
// is the number expected next, hence 0, while a sender keeps the number last sent.
S32 QDXfer_File::initializeRequest(U64 xfer_id, const std::string& local_filename,
                                   const std::string& remote_filename, EQDPath remote_path,
                                   const QDHost& remote_host, BOOL delete_remote_on_completion,
                                   QDXferCallback callback, void** user_data)
{
    mXferID = xfer_id;
    mLocalName = local_filename;
    mRemoteName = remote_filename;
    mRemotePath = remote_path;
    mPeerHost = remote_host;
    mDeleteRemoteWhenDone = delete_remote_on_completion;
    mTempName = gDirUtilp->getTempFilename();
    mCallback = callback;
    mCallbackData = user_data;
    mResult = 0;
    QD_LOG_INFO("Xfer") << "Requesting xfer from " << remote_host << " for file: " << mLocalName;
    allocateBuffer();
    mPacketNumber = 0;
    mStatus = XFER_PENDING;
    return 0;
}

S32 QDXfer_File::startDownload()
{
    // Creating the file now finds an unwritable directory before the peer is asked for anything.
    // It also empties the file, which matters because flush appends.
    std::FILE* file = std::fopen(mTempName.c_str(), "w+b");
    if (!file)
    {
        QD_LOG_WARN("Xfer") << "Couldn't create file to be received!";
        return XFER_ERR_FAILED;
    }
    std::fclose(file);
    if (gMessageSystem)
    {
        gMessageSystem->newMessage("RequestXfer");
        gMessageSystem->nextBlock("XferID");
        gMessageSystem->addU64("ID", mXferID);
        gMessageSystem->addString("Filename", mRemoteName);
        gMessageSystem->addU8("FilePath", static_cast<U8>(mRemotePath));
        gMessageSystem->addBOOL("DeleteOnCompletion", mDeleteRemoteWhenDone);
        gMessageSystem->addBOOL("UseBigPackets", mChunkBytes == XFER_BIG_CHUNK_SIZE);
        // The null id makes processFileRequest on the other side go by the file name instead of a
        // cache entry.
        gMessageSystem->addUUID("VFileID", QDUUID());
        gMessageSystem->addS16Fast(_PREHASH_VFileType, -1);
        // The request is sent reliably, whereas data packets rely on the confirm and resend
        // scheme.
        gMessageSystem->sendReliable(mPeerHost);
    }
    mStatus = XFER_IN_PROGRESS;
    return 0;
}

// Opens, appends and closes on each call, so no handle is held between buffers. An empty buffer
// counts as success, which lets processEOF call it without checking.
S32 QDXfer_File::flush()
{
    if (mBufferLength <= 0)
    {
        return 0;
    }
    std::FILE* file = std::fopen(mTempName.c_str(), "a+b");
    if (!file)
    {
        QD_LOG_WARN("Xfer") << "QDXfer_File::flush() unable to open " << mTempName << " for writing!";
        return XFER_ERR_CANNOT_OPEN_FILE;
    }
    const std::size_t written = std::fwrite(mBuffer.get(), 1, static_cast<std::size_t>(mBufferLength), file);
    // Buffered data may reach the disk only at fclose, so a full disk can show up here after
    // fwrite reported the whole count.
    const bool closed = std::fclose(file) == 0;
    if (written != static_cast<std::size_t>(mBufferLength) || !closed)
    {
        QD_LOG_WARN("Xfer") << "Non-matching write size, requested " << mBufferLength << " but wrote "
                            << written;
        // A short file must not be renamed into place as if it were whole.
        mBufferLength = 0;
        return XFER_ERR_CANNOT_OPEN_FILE;
    }
    mBufferLength = 0;
    return 0;
}

// Writes the tail, then puts the finished file in place. An error already in mResult, such as one
// from the peer's abort, is kept over the flush result and prevents the rename; cleanup later
// removes the temporary file.
S32 QDXfer_File::processEOF()
{
    mStatus = XFER_COMPLETE;
    const S32 flushed = flush();
    if (mResult == 0)
    {
        mResult = flushed;
    }
    // The user's file is replaced only by a whole download, in one rename, and
    // kept as it was on any failure.
    if (mResult == 0 && !mTempName.empty())
    {
        std::error_code error;
        std::filesystem::rename(mTempName, mLocalName, error);
        if (!error)
        {
            // The temporary name no longer exists, and an empty name tells cleanup that there is
            // nothing to remove.
            mTempName.clear();
        }
        else
        {
            QD_LOG_INFO("Xfer") << "Rename failure (" << error.value() << ") - " << mTempName << " to "
                                << mLocalName;
            // EXDEV means that the two names are on different file systems, where a rename cannot
            // move the data.
            if (error.value() == EXDEV)
            {
                // Copy beside the target first, so that it too is replaced in
                // one rename.
                const std::string staged = mLocalName + ".part";
                std::error_code staged_error;
                // The comma runs the rename for its effect and then tests staged_error. If the
                // copy failed, the rename is not tried and the half-written staged file is removed
                // below.
                if (qdXferCopyFile(mTempName, staged) == 0 &&
                    (std::filesystem::rename(staged, mLocalName, staged_error), !staged_error))
                {
                    QD_LOG_INFO("Xfer") << "Rename across mounts; copying+unlinking the file instead.";
                    removeQuietly(mTempName);
                    mTempName.clear();
                }
                else
                {
                    QD_LOG_WARN("Xfer") << "Copy failure - " << mTempName << " to " << mLocalName;
                    removeQuietly(staged);
                    mResult = XFER_ERR_CANNOT_OPEN_FILE;
                }
            }
            else
            {
                QD_LOG_WARN("Xfer") << "Rename fatally failed, can only handle EXDEV (" << EXDEV << ")";
                mResult = XFER_ERR_CANNOT_OPEN_FILE;
            }
        }
    }
    if (mFile)
    {
        std::fclose(mFile);
        mFile = nullptr;
    }
    return QDXfer::processEOF();
}

// Opens the local file and measures it, leaving the xfer pending; the manager decides when packet
// 0 goes out. An empty file is refused. The size must be set before buildPacket runs, which uses
// it for the prefix and for finding the last packet.
S32 QDXfer_File::startSend(U64 xfer_id, const QDHost& remote_host)
{
    mPeerHost = remote_host;
    mXferID = xfer_id;
    mPacketNumber = -1;
    allocateBuffer();
    mBufferHasEnd = FALSE;
    if (mFile)
    {
        std::fclose(mFile);
    }
    mFile = std::fopen(mLocalName.c_str(), "rb");
    if (!mFile)
    {
        QD_LOG_INFO("Xfer") << "Warning: " << mLocalName << " not found.";
        return XFER_ERR_FILE_NOT_FOUND;
    }
    std::fseek(mFile, 0, SEEK_END);
    const long size = std::ftell(mFile);
    // The wire carries the size as a signed 32-bit number.
    if (size < 1 || size > 0x7FFFFFFF)
    {
        return XFER_ERR_FILE_EMPTY;
    }
    setXferSize(static_cast<S32>(size));
    std::fseek(mFile, 0, SEEK_SET);
    mStatus = XFER_PENDING;
    return 0;
}

// Called for an upload that has to queue, so that waiting uploads do not hold files open.
// reopenFileHandle undoes it.
void QDXfer_File::closeFileHandle()
{
    if (mFile)
    {
        std::fclose(mFile);
        mFile = nullptr;
    }
}

// Does nothing if the file is still open. The file position need not be restored, because suck
// seeks before it reads.
S32 QDXfer_File::reopenFileHandle()
{
    if (!mFile)
    {
        mFile = std::fopen(mLocalName.c_str(), "rb");
        if (!mFile)
        {
            QD_LOG_INFO("Xfer") << "Warning: " << mLocalName << " not found when re-opening file";
            return XFER_ERR_FILE_NOT_FOUND;
        }
    }
    return 0;
}

// Moves the window to start_position. The caller must have allocated mBuffer, as buildPacket does.
S32 QDXfer_File::suck(S32 start_position)
{
    if (!mFile)
    {
        return -1;
    }
    if (std::fseek(mFile, start_position, SEEK_SET) != 0)
    {
        return -1;
    }
    const std::size_t got = std::fread(mBuffer.get(), 1, XFER_BUFFER_SIZE, mFile);
    mBufferLength = static_cast<S32>(got);
    mBufferStart = start_position;
    // The sum is taken in 64 bits because a start near 2 GB plus a full buffer would overflow S32.
    // For 100000 bytes read from 65000, got is 35000 and the end is reached. feof also catches a
    // file that ended before the announced size.
    mBufferHasEnd =
        (static_cast<S64>(start_position) + static_cast<S64>(got) >= mTotalSize) || std::feof(mFile);
    return 0;
}

// A failed write leaves the loop and is found through ferror, and a failed close counts as an
// error too. 40000 bytes go as blocks of 16384, 16384 and 7232. A partial destination is left for
// the caller to remove.
S32 qdXferCopyFile(const std::string& source, const std::string& destination)
{
    std::FILE* in = std::fopen(source.c_str(), "rb");
    if (!in)
    {
        return -1;
    }
    std::FILE* out = std::fopen(destination.c_str(), "wb");
    if (!out)
    {
        std::fclose(in);
        return -1;
    }
    std::vector<char> block(COPY_BLOCK);
    std::size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), in)) > 0)
    {
        if (std::fwrite(block.data(), 1, got, out) != got)
        {
            break;
        }
    }
    const bool failed = std::ferror(in) || std::ferror(out);
    std::fclose(in);
    const bool closed = std::fclose(out) == 0;
    return (failed || !closed) ? -2 : 0;
}

QDXfer_VFile::QDXfer_VFile() : QDXfer(XFER_CHUNK_SIZE)
{
    init(QDUUID(), QDAssetType::AT_NONE);
}

QDXfer_VFile::QDXfer_VFile(const QDUUID& local_id, QDAssetType::EType type) : QDXfer(XFER_CHUNK_SIZE)
{
    init(local_id, type);
}

QDXfer_VFile::~QDXfer_VFile()
{
    QDXfer_VFile::cleanup();
}

// Sets what a sender needs; a download overwrites these in initializeRequest. mName serves as the
// name in log messages.
void QDXfer_VFile::init(const QDUUID& local_id, QDAssetType::EType type)
{
    mLocalID = local_id;
    mAssetType = type;
    mCacheFile.reset();
    mName = "VFile " + mLocalID.asString() + ":" + QDAssetType::lookup(mAssetType);
}

// mDeleteTemp stays TRUE from initializeRequest until processEOF has renamed the entry, so a
// failed or dropped download does not leave its partial data in the cache.
void QDXfer_VFile::cleanup()
{
    if (mTempID.notNull() && mDeleteTemp)
    {
        if (QDFileSystem::getExists(mTempID, mAssetType))
        {
            QDFileSystem::removeFile(mTempID, mAssetType);
        }
        else
        {
            QD_LOG_WARN("Xfer") << "QDXfer_VFile::cleanup() can't open to delete cache file " << mTempID
                                << "." << QDAssetType::lookup(mAssetType) << ", mRemoteID is " << mRemoteID;
        }
        mDeleteTemp = FALSE;
    }
    mCacheFile.reset();
    QDXfer::cleanup();
}

// A fresh temporary id keeps partial data apart from the entry stored under local_id and from
// other downloads of the same asset. As with files, nothing is sent until startDownload.
S32 QDXfer_VFile::initializeRequest(U64 xfer_id, const QDUUID& local_id, const QDUUID& remote_id,
                                    QDAssetType::EType type, const QDHost& remote_host,
                                    QDXferCallback callback, void** user_data)
{
    mPeerHost = remote_host;
    mLocalID = local_id;
    mRemoteID = remote_id;
    mAssetType = type;
    mXferID = xfer_id;
    mCallback = callback;
    mCallbackData = user_data;
    mResult = 0;
    mName = "VFile " + mLocalID.asString() + ":" + QDAssetType::lookup(mAssetType);
    QD_LOG_INFO("Xfer") << "Requesting " << mName;
    allocateBuffer();
    mPacketNumber = 0;
    mTempID.generate();
    mDeleteTemp = TRUE;
    mStatus = XFER_PENDING;
    return 0;
}

S32 QDXfer_VFile::startDownload()
{
    if (gMessageSystem)
    {
        gMessageSystem->newMessage("RequestXfer");
        gMessageSystem->nextBlock("XferID");
        gMessageSystem->addU64("ID", mXferID);
        gMessageSystem->addString("Filename", "");
        gMessageSystem->addU8("FilePath", 0);
        gMessageSystem->addBOOL("DeleteOnCompletion", FALSE);
        gMessageSystem->addBOOL("UseBigPackets", mChunkBytes == XFER_BIG_CHUNK_SIZE);
        // A non-null id is what selects the cache entry branch in the peer's processFileRequest,
        // which tests it before the file name.
        gMessageSystem->addUUID("VFileID", mRemoteID);
        gMessageSystem->addS16Fast(_PREHASH_VFileType, static_cast<S16>(mAssetType));
        gMessageSystem->sendReliable(mPeerHost);
    }
    mStatus = XFER_IN_PROGRESS;
    return 0;
}

// Appends the buffer to the entry under the temporary id. The length is cleared even after a
// failed write, so the same bytes are not appended a second time.
S32 QDXfer_VFile::flush()
{
    if (mBufferLength > 0)
    {
        QDFileSystem file(mTempID, mAssetType, QDFileSystem::APPEND);
        const bool written = file.write(mBuffer.get(), mBufferLength);
        mBufferLength = 0;
        if (!written)
        {
            // A partial entry must never be renamed into the cache.
            return XFER_ERR_CANNOT_OPEN_FILE;
        }
    }
    return 0;
}

// Same order as for files: flush the tail, keep an earlier error, rename only on success, then run
// the callback through the base class.
S32 QDXfer_VFile::processEOF()
{
    mStatus = XFER_COMPLETE;
    const S32 flushed = flush();
    if (mResult == 0)
    {
        mResult = flushed;
    }
    if (mResult == 0)
    {
        // Stored under the id this side asked for, whatever the peer sent.
        if (QDFileSystem::getExists(mTempID, mAssetType))
        {
            if (QDFileSystem::renameFile(mTempID, mAssetType, mLocalID, mAssetType))
            {
                // The temporary id now names nothing, so cleanup must not look for it.
                mDeleteTemp = FALSE;
            }
            else
            {
                mResult = XFER_ERR_CANNOT_OPEN_FILE;
            }
        }
        else
        {
            QD_LOG_WARN("Xfer") << "QDXfer_VFile::processEOF() can't open for renaming cache file " << mTempID
                                << "." << QDAssetType::lookup(mAssetType);
        }
    }
    mCacheFile.reset();
    return QDXfer::processEOF();
}

// Checks that the entry exists before opening it, then announces its size. An entry of zero or
// negative size is refused and closed again.
S32 QDXfer_VFile::startSend(U64 xfer_id, const QDHost& remote_host)
{
    mPeerHost = remote_host;
    mXferID = xfer_id;
    mPacketNumber = -1;
    allocateBuffer();
    mBufferHasEnd = FALSE;
    mCacheFile.reset();
    if (!QDFileSystem::getExists(mLocalID, mAssetType))
    {
        QD_LOG_WARN("Xfer") << "QDXfer_VFile::startSend() can't read cache file " << mLocalID << "."
                            << QDAssetType::lookup(mAssetType);
        return XFER_ERR_FILE_NOT_FOUND;
    }
    mCacheFile = std::make_unique<QDFileSystem>(mLocalID, mAssetType, QDFileSystem::READ);
    const S32 size = mCacheFile->getSize();
    if (size < 1)
    {
        QD_LOG_WARN("Xfer") << "QDXfer_VFile::startSend() cache file " << mLocalID << "."
                            << QDAssetType::lookup(mAssetType) << " has unexpected file size of " << size;
        mCacheFile.reset();
        return XFER_ERR_FILE_EMPTY;
    }
    setXferSize(size);
    mStatus = XFER_PENDING;
    return 0;
}

// Releases the entry while the upload queues; reopenFileHandle opens it again by the same id and
// type.
void QDXfer_VFile::closeFileHandle()
{
    mCacheFile.reset();
}

S32 QDXfer_VFile::reopenFileHandle()
{
    if (!mCacheFile)
    {
        if (!QDFileSystem::getExists(mLocalID, mAssetType))
        {
            QD_LOG_WARN("Xfer") << "QDXfer_VFile::reopenFileHandle() can't read cache file " << mLocalID
                                << "." << QDAssetType::lookup(mAssetType);
            return XFER_ERR_FILE_NOT_FOUND;
        }
        mCacheFile = std::make_unique<QDFileSystem>(mLocalID, mAssetType, QDFileSystem::READ);
    }
    return 0;
}

// Moves the window like the file version, with the end taken from the entry's own position and
// size. A short read is fine, since mBufferLength holds the bytes actually read.
S32 QDXfer_VFile::suck(S32 start_position)
{
    if (!mCacheFile)
    {
        return -1;
    }
    if (!mCacheFile->seek(start_position, 0))
    {
        QD_LOG_WARN("Xfer") << "VFile Xfer Can't seek to position " << start_position << ", file length "
                            << mCacheFile->getSize();
        QD_LOG_WARN("Xfer") << "While sending file " << mLocalID;
        return -1;
    }
    if (!mCacheFile->read(mBuffer.get(), XFER_BUFFER_SIZE))
    {
        return -1;
    }
    mBufferLength = mCacheFile->getLastBytesRead();
    mBufferStart = start_position;
    mBufferHasEnd = mCacheFile->tell() >= mCacheFile->getSize();
    return 0;
}
