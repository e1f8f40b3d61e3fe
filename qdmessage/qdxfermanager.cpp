/*
 * Runs the transfers between this host and its peers. mReceiveList owns the downloads and
 * mSendList the uploads. A request made here queues a download, which startPendingDownloads starts
 * when a slot is free; incoming messages reach the process methods through handlers that forward
 * to gXferManager. An upload advances in lockstep, sending its next packet when the last one is
 * confirmed. retransmitUnackedPackets must be called regularly, since it resends, times out,
 * starts queued uploads, rebuilds the per-host counts and sends throttled confirmations.
 */
#include "qdxfermanager.h"

#include "qdcircuit.h"
#include "qddir.h"
#include "qderror.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"
#include "qduuid.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

namespace
{
// The top bit of the wire number, the same one that QDXfer::encodePacketNum sets.
constexpr S32 LAST_PACKET_BIT = static_cast<S32>(0x80000000u);
// Bits 28 to 30 of a received number are not part of it.
constexpr S32 PACKET_NUMBER_MASK = 0x0FFFFFFF;
// The amount charged to the throttle for one confirmation, whatever its real size.
constexpr F32 ACK_BITS = 8000.f;

// Leaves out slashes, backslashes, colons and dots, so a name built from these characters cannot
// point outside its directory.
bool isCacheNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
} // namespace

// Erases through the iterator so that just one copy goes; erasing by value would drop the
// duplicates too. A file that is expected twice can therefore be fetched twice.
bool qdFindAndRemove(std::multiset<std::string>& names, const std::string& name)
{
    auto it = names.find(name);
    if (it == names.end())
    {
        return false;
    }
    names.erase(it);
    return true;
}

QDXferManager::QDXferManager()
{
    init();
}

QDXferManager::~QDXferManager()
{
    QDXferManager::cleanup();
}

// Destroying the xfers closes their files and removes partial downloads, but processEOF is not
// run, so requesters get no callback.
void QDXferManager::cleanup()
{
    mOutgoingHosts.clear();
    mSendList.clear();
    mReceiveList.clear();
}

// The ack throttle is set last because its floor is worked out from the incoming limit set above
// it.
void QDXferManager::init()
{
    cleanup();
    setMaxOutgoingXfersPerCircuit(10);
    setHardLimitOutgoingXfersPerCircuit(500);
    setMaxIncomingXfers(1000);
    setUseAckThrottling(FALSE);
    setAckThrottleBPS(100000.f);
}

// Raises a rate that is too low for the number of downloads allowed. With 1000 downloads the floor
// is 1000 * 8000 / 3, about 2.67 million bits a second or 333 confirmations, and a tenth is added
// on top. The 100000 passed by init thus becomes about 2.93 million. Changing the incoming limit
// later does not adjust the rate; this has to be called again.
void QDXferManager::setAckThrottleBPS(F32 bps)
{
    // Enough to confirm one packet per download every third of a second.
    const F32 min_bps = static_cast<F32>(mMaxIncoming) * ACK_BITS / 3.f;
    QD_LOG_DEBUG("AppInit") << "QDXferManager ack throttle min rate: " << min_bps;
    const F32 actual = std::max(min_bps * 1.1f, bps);
    QD_LOG_DEBUG("AppInit") << "QDXferManager ack throttle actual rate: " << actual;
    mAckThrottle.setRate(actual);
}

// Takes the first eight bytes of a new UUID as the id. Byte order does not matter, because the
// peer merely echoes the value back.
U64 QDXferManager::getNextID()
{
    const QDUUID id = QDUUID::generateNewID();
    U64 value = 0;
    std::memcpy(&value, id.mData, sizeof(value));
    return value;
}

S32 QDXferManager::encodePacketNum(S32 packet_num, S32 is_eof)
{
    return is_eof ? (packet_num | LAST_PACKET_BIT) : packet_num;
}

// Drops the last-packet flag and bits 28 to 30: 0x80000005 gives 5. The result is never negative,
// which the comparisons in processReceiveData rely on.
S32 QDXferManager::decodePacketNum(S32 packet_num)
{
    return packet_num & PACKET_NUMBER_MASK;
}

BOOL QDXferManager::isLastPacket(S32 packet_num)
{
    return (packet_num & LAST_PACKET_BIT) != 0;
}

// Approves one later request by a peer for exactly this name. Each call adds one approval.
void QDXferManager::expectFileForTransfer(const std::string& filename)
{
    mExpectedTransfers.insert(filename);
}

// Uses up one approval when it succeeds, even if the send fails afterwards.
bool QDXferManager::validateFileForTransfer(const std::string& filename)
{
    return qdFindAndRemove(mExpectedTransfers, filename);
}

// Kept apart from mExpectedTransfers, so an approval of one kind does not count as the other.
void QDXferManager::expectFileForRequest(const std::string& filename)
{
    mExpectedRequests.insert(filename);
}

bool QDXferManager::validateFileForRequest(const std::string& filename)
{
    return qdFindAndRemove(mExpectedRequests, filename);
}

// Accepts 1 to 46 plain characters followed by .tmp, such as a1-b.tmp. A further dot is refused,
// as in a.b.tmp, and so is a path separator.
bool QDXferManager::isValidCacheFilename(const std::string& filename)
{
    static const std::string suffix = ".tmp";
    // The lower limit also keeps the size subtractions below from wrapping around.
    if (filename.size() < 5 || filename.size() > 50)
    {
        return false;
    }
    if (filename.compare(filename.size() - suffix.size(), suffix.size(), suffix) != 0)
    {
        return false;
    }
    for (std::size_t i = 0; i < filename.size() - suffix.size(); ++i)
    {
        if (!isCacheNameChar(filename[i]))
        {
            return false;
        }
    }
    return true;
}

// Decides which local path a peer's request may open. A cache root or a data/ prefix leads to the
// cache directory and needs a valid cache name; with no root, the name must have been announced
// through expectFileForTransfer; other roots are refused. So data/a1.tmp becomes a1.tmp in the
// cache directory. An empty result makes processFileRequest drop the request without a reply.
std::optional<std::string> QDXferManager::resolveRequestedFile(const std::string& filename, S32 path_root)
{
    static const std::string data_prefix = "data/";
    auto cache_file = [](const std::string& name) -> std::optional<std::string>
    {
        if (!isValidCacheFilename(name))
        {
            QD_LOG_WARN("Xfer") << "SECURITY: Illegal cache filename '" << name;
            return std::nullopt;
        }
        return gDirUtilp->getExpandedFilename(QD_PATH_CACHE, name);
    };

    if (path_root == QD_PATH_CACHE)
    {
        return cache_file(filename);
    }
    if (path_root != QD_PATH_NONE)
    {
        QD_LOG_WARN("Xfer") << "SECURITY: Restricted file dir enum: " << path_root;
        return std::nullopt;
    }
    // A name shorter than the prefix compares as different, so no length check is needed.
    if (filename.compare(0, data_prefix.size(), data_prefix) == 0)
    {
        return cache_file(filename.substr(data_prefix.size()));
    }
    if (!validateFileForTransfer(filename))
    {
        QD_LOG_WARN("Xfer") << "SECURITY: Unapproved filename '" << filename;
        return std::nullopt;
    }
    return filename;
}

QDXferManager* gXferManager = nullptr;

// Replaces an existing manager, whose transfers are destroyed with it.
void start_xfer_manager()
{
    delete gXferManager;
    gXferManager = new QDXferManager();
}

void cleanup_xfer_manager()
{
    delete gXferManager;
    gXferManager = nullptr;
}

namespace
{
// Message handlers are plain function pointers, so these wrappers find the manager through the
// global. The null test covers messages that arrive after cleanup_xfer_manager, since the handlers
// are not unregistered there.
void process_confirm_packet(QDMessageSystem* msgsystem, void** user_data)
{
    if (gXferManager)
    {
        gXferManager->processConfirmation(msgsystem, user_data);
    }
}

void process_request_xfer(QDMessageSystem* msgsystem, void** user_data)
{
    if (gXferManager)
    {
        gXferManager->processFileRequest(msgsystem, user_data);
    }
}

void continue_file_receive(QDMessageSystem* msgsystem, void** user_data)
{
    if (gXferManager)
    {
        gXferManager->processReceiveData(msgsystem, user_data);
    }
}

void process_abort_xfer(QDMessageSystem* msgsystem, void** user_data)
{
    if (gXferManager)
    {
        gXferManager->processAbort(msgsystem, user_data);
    }
}

std::string xferHost(const QDHost& host)
{
    std::ostringstream out;
    out << host;
    return out.str();
}
} // namespace

// The handlers go to gXferManager, not to the object this is called on.
void QDXferManager::registerCallbacks(QDMessageSystem* msgsystem)
{
    msgsystem->setHandlerFuncFast(_PREHASH_ConfirmXferPacket, process_confirm_packet, nullptr);
    msgsystem->setHandlerFuncFast(_PREHASH_RequestXfer, process_request_xfer, nullptr);
    msgsystem->setHandlerFuncFast(_PREHASH_SendXferPacket, continue_file_receive, nullptr);
    msgsystem->setHandlerFuncFast(_PREHASH_AbortXfer, process_abort_xfer, nullptr);
}

// The position sets the starting order, because startPendingDownloads walks the list from the
// back. Normal requests A and B followed by priority requests P and Q give the list B, A, P, Q,
// which starts as Q, P, A, B: normal ones run oldest first and priority ones newest first.
void QDXferManager::addToList(std::unique_ptr<QDXfer> xfer, XferList& list, BOOL is_priority)
{
    if (is_priority)
    {
        list.push_back(std::move(xfer));
    }
    else
    {
        list.push_front(std::move(xfer));
    }
}

// The pointer is borrowed from the list and is valid until the xfer is removed.
QDXfer* QDXferManager::findXferByID(U64 id, XferList& list)
{
    for (auto& xfer : list)
    {
        if (xfer->mXferID == id)
        {
            return xfer.get();
        }
    }
    return nullptr;
}

// Hands ownership to the caller. Taking an xfer out before processEOF lets its callback call back
// into the manager, for example to request another file, without finding the finished xfer still
// listed. An xfer that is not in the list gives null.
std::unique_ptr<QDXfer> QDXferManager::takeXfer(QDXfer* xfer, XferList& list)
{
    for (auto it = list.begin(); it != list.end(); ++it)
    {
        if (it->get() == xfer)
        {
            std::unique_ptr<QDXfer> owned = std::move(*it);
            list.erase(it);
            return owned;
        }
    }
    return nullptr;
}

// Destroys the xfer when owned goes out of scope, which closes its file and deletes temporary
// files where that is due. The caller's pointer is dangling afterwards.
void QDXferManager::removeXfer(QDXfer* xfer, XferList& list)
{
    if (!xfer)
    {
        return;
    }
    std::unique_ptr<QDXfer> owned = takeXfer(xfer, list);
    if (owned)
    {
        QD_LOG_DEBUG("Xfer") << "Deleting xfer to host " << owned->mPeerHost << " of " << owned->mTotalSize
                             << " bytes"
                             << ", status " << static_cast<S32>(owned->mStatus) << " from the "
                             << (&list == &mReceiveList ? "receive" : "send") << " list";
    }
}

// Null means that the host had no upload listed at the last updateHostStatus. That call rebuilds
// the list, so the pointer must not be kept across it.
const QDHostStatus* QDXferManager::findHostStatus(const QDHost& host) const
{
    for (const QDHostStatus& status : mOutgoingHosts)
    {
        if (status.mHost == host)
        {
            return &status;
        }
    }
    return nullptr;
}

S32 QDXferManager::numActiveXfers(const QDHost& host) const
{
    const QDHostStatus* status = findHostStatus(host);
    return status ? status->mActiveCount : 0;
}

S32 QDXferManager::numPendingXfers(const QDHost& host) const
{
    const QDHostStatus* status = findHostStatus(host);
    return status ? status->mPendingCount : 0;
}

// Keeps the counts current between two calls of updateHostStatus, so that several uploads started
// in a row still respect the limit. A host without an entry is left out.
void QDXferManager::changeNumActiveXfers(const QDHost& host, S32 delta)
{
    for (QDHostStatus& status : mOutgoingHosts)
    {
        if (status.mHost == host)
        {
            status.mActiveCount += delta;
        }
    }
}

// Counts afresh from mSendList, which corrects any drift from changeNumActiveXfers. Uploads that
// are registered, complete or aborted give their host an entry but add to neither count.
void QDXferManager::updateHostStatus()
{
    mOutgoingHosts.clear();
    for (const auto& xfer : mSendList)
    {
        QDHostStatus* found = nullptr;
        for (QDHostStatus& status : mOutgoingHosts)
        {
            if (status.mHost == xfer->mPeerHost)
            {
                found = &status;
                break;
            }
        }
        if (!found)
        {
            mOutgoingHosts.push_front(QDHostStatus{xfer->mPeerHost, 0, 0});
            found = &mOutgoingHosts.front();
        }
        if (xfer->mStatus == XFER_IN_PROGRESS)
        {
            ++found->mActiveCount;
        }
        else if (xfer->mStatus == XFER_PENDING)
        {
            ++found->mPendingCount;
        }
    }
}

// Warns at 80 percent of the hard limit, before processFileRequest starts cutting off circuits:
// with a limit of 500, from 400 active and pending uploads on. A limit of zero or less turns the
// check off.
bool QDXferManager::isHostFlooded(const QDHost& host) const
{
    const QDHostStatus* status = findHostStatus(host);
    if (!status || mHardLimitOutgoingPerCircuit <= 0)
    {
        return false;
    }
    return status->mActiveCount + status->mPendingCount >=
           static_cast<S32>(static_cast<F32>(mHardLimitOutgoingPerCircuit) * 0.8f);
}

U64 QDXferManager::requestFile(const std::string& local_filename, const std::string& remote_filename,
                               EQDPath remote_path, const QDHost& remote_host,
                               BOOL delete_remote_on_completion, QDXferCallback callback, void** user_data,
                               BOOL is_priority, BOOL use_big_packets)
{
    // An identical request, down to callback and user data, joins the download already listed and
    // gets its id, so the callback runs once for both. A different callback or user data starts a
    // download of its own.
    for (const auto& xfer : mReceiveList)
    {
        // The type tag makes the static_cast below valid: 1 is QDXfer_File and 2 is QDXfer_VFile.
        if (xfer->getXferTypeTag() != 1)
        {
            continue;
        }
        auto* file = static_cast<QDXfer_File*>(xfer.get());
        if (file->matchesLocalFilename(local_filename) &&
            file->matchesRemoteFilename(remote_filename, remote_path) && file->mPeerHost == remote_host &&
            file->mCallback == callback && file->mCallbackData == user_data)
        {
            return file->mXferID;
        }
    }

    auto xfer = std::make_unique<QDXfer_File>(use_big_packets ? XFER_BIG_CHUNK_SIZE : XFER_CHUNK_SIZE);
    // The raw pointer is taken before the move, since the list owns the xfer from then on.
    QDXfer_File* file = xfer.get();
    addToList(std::move(xfer), mReceiveList, is_priority);

    // The local file is left alone until a whole download replaces it.
    const U64 id = getNextID();
    file->initializeRequest(id, local_filename, remote_filename, remote_path, remote_host,
                            delete_remote_on_completion, callback, user_data);
    startPendingDownloads();
    return id;
}

// Works like requestFile for cache entries, but returns no id, and a duplicate is silently
// dropped.
void QDXferManager::requestVFile(const QDUUID& local_id, const QDUUID& remote_id, QDAssetType::EType type,
                                 const QDHost& remote_host, QDXferCallback callback, void** user_data,
                                 BOOL is_priority)
{
    for (const auto& xfer : mReceiveList)
    {
        if (xfer->getXferTypeTag() != 2)
        {
            continue;
        }
        auto* vfile = static_cast<QDXfer_VFile*>(xfer.get());
        if (vfile->matchesLocalFile(local_id, type) && vfile->matchesRemoteFile(remote_id, type) &&
            vfile->mPeerHost == remote_host && vfile->mCallback == callback &&
            vfile->mCallbackData == user_data)
        {
            return;
        }
    }
    auto xfer = std::make_unique<QDXfer_VFile>();
    QDXfer_VFile* vfile = xfer.get();
    addToList(std::move(xfer), mReceiveList, is_priority);
    vfile->initializeRequest(getNextID(), local_id, remote_id, type, remote_host, callback, user_data);
    startPendingDownloads();
}

// Fills the free download slots from the back of mReceiveList. With a limit of 1000, 998 in
// progress and 5 pending, two are started. It has to run again whenever a download ends, or the
// waiting ones would stay pending.
void QDXferManager::startPendingDownloads()
{
    std::vector<QDXfer*> pending;
    S32 in_progress = 0;
    for (const auto& xfer : mReceiveList)
    {
        if (xfer->mStatus == XFER_IN_PROGRESS)
        {
            ++in_progress;
        }
        else if (xfer->mStatus == XFER_PENDING)
        {
            pending.push_back(xfer.get());
        }
    }
    // Can be negative if the limit was lowered while downloads were running; the loop then starts
    // none.
    S32 free_slots = mMaxIncoming - in_progress;
    QD_LOG_DEBUG("Xfer") << "QDXferManager::startPendingDownloads() - XFER_IN_PROGRESS: " << in_progress
                         << " XFER_PENDING: " << pending.size() << " startring "
                         << std::min<S64>(static_cast<S64>(pending.size()), free_slots);
    for (auto it = pending.rbegin(); it != pending.rend() && free_slots > 0; ++it)
    {
        const S32 result = (*it)->startDownload();
        if (result == 0)
        {
            // A download that fails to start does not use up a slot, so the next one gets its
            // chance.
            --free_slots;
        }
        else
        {
            (*it)->abort(result);
        }
    }
}

// Sent without reliability. If it is lost, the sender resends the packet and processReceiveData
// confirms it again.
void QDXferManager::sendConfirmPacket(QDMessageSystem* msgsystem, U64 id, S32 packetnum,
                                      const QDHost& remote_host)
{
    msgsystem->newMessageFast(_PREHASH_ConfirmXferPacket);
    msgsystem->nextBlockFast(_PREHASH_XferID);
    msgsystem->addU64Fast(_PREHASH_ID, id);
    msgsystem->addU32Fast(_PREHASH_Packet, static_cast<U32>(packetnum));
    msgsystem->sendMessage(remote_host);
}

// Accepts just the packet whose number is expected next. That one is stored and confirmed, the one
// before it is confirmed again, and any other is ignored. Since the sender waits for each
// confirmation, this keeps the data in order without a reordering buffer.
void QDXferManager::processReceiveData(QDMessageSystem* msgsystem, void**)
{
    U64 id = 0;
    S32 packetnum = 0;
    msgsystem->getU64Fast(_PREHASH_XferID, _PREHASH_ID, id);
    msgsystem->getS32Fast(_PREHASH_XferID, _PREHASH_Packet, packetnum);
    const S32 size = msgsystem->getSizeFast(_PREHASH_DataPacket, _PREHASH_Data);
    const QDHost sender = msgsystem->getSender();
    // Must come before the copy below, which goes into a fixed array on the stack.
    if (size < 0 || size > XFER_MAX_DATA_BLOCK)
    {
        QD_LOG_WARN("Xfer") << "Received invalid xfer data size of " << size << " in packet number "
                            << packetnum << " from " << sender << " for xfer id: " << id;
        return;
    }
    U8 data[XFER_MAX_DATA_BLOCK];
    msgsystem->getBinaryDataFast(_PREHASH_DataPacket, _PREHASH_Data, data, size, 0, XFER_MAX_DATA_BLOCK);

    QDXfer* xfer = findXferByID(id, mReceiveList);
    // The id alone is not enough; the data must also come from the host that was asked.
    if (!xfer || !(xfer->mPeerHost == sender))
    {
        QD_LOG_WARN("Xfer") << "received xfer data from " << sender << " for non-existent xfer id: " << id;
        return;
    }
    const S32 n = decodePacketNum(packetnum);
    if (n == xfer->mPacketNumber)
    {
        const U8* payload = data;
        S32 length = size;
        if (n == 0)
        {
            // Without its size prefix the first packet is malformed; the
            // sender's resend may bring a whole one.
            if (size < 4)
            {
                QD_LOG_WARN("Xfer") << "Received invalid xfer data size of " << size << " in packet number "
                                    << packetnum << " from " << sender << " for xfer id: " << id;
                return;
            }
            // The bytes are joined as U32, low byte first, because shifting a byte into the sign
            // bit of an S32 should be avoided: C4 09 00 00 gives 2500.
            const S32 total = static_cast<S32>(U32(data[0]) | (U32(data[1]) << 8) | (U32(data[2]) << 16) |
                                               (U32(data[3]) << 24));
            xfer->setXferSize(total);
            payload += 4;
            length -= 4;
        }
        if (xfer->receiveData(payload, length) == XFER_ERR_CANNOT_OPEN_FILE)
        {
            xfer->abort(XFER_ERR_CANNOT_OPEN_FILE);
            removeXfer(xfer, mReceiveList);
            startPendingDownloads();
            return;
        }
        ++xfer->mPacketNumber;
        if (mUseAckThrottling)
        {
            // The entry holds copies of the id, number and host, so it can still be sent after the
            // xfer is gone, as happens with the last packet.
            mAckQueue.push_back(QDXferAckInfo{id, n, sender});
        }
        else
        {
            sendConfirmPacket(msgsystem, id, n, sender);
        }
        if (isLastPacket(packetnum))
        {
            // Taken off the list first, because the callback in processEOF may start new requests.
            // The reset then removes leftovers before the next download starts.
            std::unique_ptr<QDXfer> done = takeXfer(xfer, mReceiveList);
            done->processEOF();
            done.reset();
            startPendingDownloads();
        }
    }
    else if (n == xfer->mPacketNumber - 1)
    {
        QD_LOG_INFO("Xfer") << "Reconfirming xfer " << xferHost(xfer->mPeerHost) << ":" << xfer->getFileName()
                            << " packet " << packetnum;
        sendConfirmPacket(msgsystem, id, n, sender);
    }
    else
    {
        QD_LOG_INFO("Xfer") << "Ignoring xfer " << xferHost(xfer->mPeerHost) << ":" << xfer->getFileName()
                            << " recv'd packet " << packetnum << "; expecting " << xfer->mPacketNumber;
    }
}

// Serves a peer's request in one of three ways: a cache entry if an id was given, else a file if a
// name was given, else an xfer already waiting in mSendList. After startSend succeeds, the host's
// load decides whether packet 0 goes out now or the upload waits.
void QDXferManager::processFileRequest(QDMessageSystem* msgsystem, void**)
{
    BOOL use_big = FALSE;
    U64 id = 0;
    std::string filename;
    U8 path_root = 0;
    QDUUID vfile_id;
    S16 vfile_type = -1;
    const QDHost sender = msgsystem->getSender();
    msgsystem->getBOOLFast(_PREHASH_XferID, _PREHASH_UseBigPackets, use_big);
    msgsystem->getU64Fast(_PREHASH_XferID, _PREHASH_ID, id);
    QD_LOG_INFO("Xfer") << "xfer request id: " << id << " to " << sender;
    msgsystem->getStringFast(_PREHASH_XferID, _PREHASH_Filename, filename);
    msgsystem->getU8Fast(_PREHASH_XferID, _PREHASH_FilePath, path_root);
    msgsystem->getUUIDFast(_PREHASH_XferID, _PREHASH_VFileID, vfile_id);
    msgsystem->getS16Fast(_PREHASH_XferID, _PREHASH_VFileType, vfile_type);

    QDXfer* xfer = nullptr;
    // Stays as it is if no xfer is found, so the failure branch below reports it to the peer.
    S32 result = XFER_ERR_FILE_NOT_FOUND;
    if (vfile_id.notNull())
    {
        const auto type = static_cast<QDAssetType::EType>(vfile_type);
        // Accepts a type number only if its name leads back to the same type, which refuses
        // numbers that stand for no known type.
        if (QDAssetType::lookup(QDAssetType::lookup(type)) != type || type == QDAssetType::AT_NONE)
        {
            QD_LOG_WARN("Xfer") << "Invalid type for xfer request: " << vfile_id << ":" << vfile_type
                                << " to " << sender;
            return;
        }
        QD_LOG_INFO("Xfer") << "starting vfile transfer: " << vfile_id << "," << QDAssetType::lookup(type)
                            << " to " << sender;
        auto vfile = std::make_unique<QDXfer_VFile>(vfile_id, type);
        xfer = vfile.get();
        // Listed before startSend, so a failure can be handled by abort and removeXfer in the same
        // way for each kind.
        addToList(std::move(vfile), mSendList, FALSE);
        result = xfer->startSend(id, sender);
    }
    else if (!filename.empty())
    {
        const std::optional<std::string> local = resolveRequestedFile(filename, path_root);
        if (!local)
        {
            return;
        }
        QD_LOG_INFO("Xfer") << "starting file transfer: " << *local << " to " << sender;
        BOOL delete_file = FALSE;
        msgsystem->getBOOLFast(_PREHASH_XferID, _PREHASH_DeleteOnCompletion, delete_file);
        // The peer's wish to delete the file is only passed on; QDXfer_File::init grants it for
        // .tmp names alone.
        auto file = std::make_unique<QDXfer_File>(*local, delete_file, use_big ? XFER_BIG_CHUNK_SIZE : 0);
        xfer = file.get();
        addToList(std::move(file), mSendList, FALSE);
        result = xfer->startSend(id, sender);
    }
    else
    {
        QD_LOG_INFO("Xfer") << "starting memory transfer: " << id << " to " << sender;
        for (const auto& candidate : mSendList)
        {
            // Both id and host must match, so a host cannot collect data that was registered for
            // another one.
            if (candidate->mXferID == id && candidate->mPeerHost == sender)
            {
                xfer = candidate.get();
                break;
            }
        }
        if (xfer)
        {
            result = xfer->startSend(id, sender);
        }
        else
        {
            QD_LOG_INFO("Xfer") << "Warning: xfer ID " << id << " not found.";
        }
    }

    if (result != 0)
    {
        if (xfer)
        {
            xfer->abort(result);
            removeXfer(xfer, mSendList);
        }
        else
        {
            // There is no xfer to call abort on, so the same message is put together by hand.
            QD_LOG_INFO("Xfer") << "Aborting xfer to " << sender << " with error: " << result;
            msgsystem->newMessageFast(_PREHASH_AbortXfer);
            msgsystem->nextBlockFast(_PREHASH_XferID);
            msgsystem->addU64Fast(_PREHASH_ID, id);
            msgsystem->addS32Fast(_PREHASH_Result, result);
            msgsystem->sendMessage(sender);
        }
        return;
    }

    // Without an entry the upload just stays in mSendList. A file or cache entry is pending at
    // this point, so the next retransmitUnackedPackets counts it and can start it.
    const QDHostStatus* status = findHostStatus(xfer->mPeerHost);
    if (!status)
    {
        QD_LOG_WARN("Xfer") << "QDXferManager::processFileRequest() - no QDHostStatus found for id " << id
                            << " host " << xfer->mPeerHost;
        return;
    }
    const S32 active = status->mActiveCount;
    const S32 pending = status->mPendingCount;
    // With the limits from init, 10 active uploads per host send at once, later ones wait with
    // their files closed, and from 500 active and pending together the circuit itself is at stake.
    // A hard limit of 0 means that the queue has no bound.
    if (active < mMaxOutgoingPerCircuit)
    {
        xfer->sendNextPacket();
        changeNumActiveXfers(xfer->mPeerHost, 1);
        QD_LOG_DEBUG("Xfer") << "Starting xfer ID " << id << " immediately";
    }
    else if (mHardLimitOutgoingPerCircuit == 0 || active + pending < mHardLimitOutgoingPerCircuit)
    {
        QD_LOG_INFO("Xfer") << "  queueing xfer request id " << id << ", " << active << " active and "
                            << pending << " pending ahead of this one";
        xfer->closeFileHandle();
    }
    else if (mHardLimitOutgoingPerCircuit > 0)
    {
        xfer->closeFileHandle();
        const QDHost host = xfer->mPeerHost;
        QDCircuitData* circuit = msgsystem->findCircuit(host);
        // A trusted circuit is only warned about and stays open; other circuits are disabled.
        if (circuit && circuit->getTrusted())
        {
            QD_LOG_WARN("Xfer") << "Trusted circuit to " << host
                                << " has too many xfer requests in the queue " << active << " active and "
                                << pending << " pending ahead of this one";
        }
        else if (circuit)
        {
            QD_LOG_WARN("Xfer") << "Killing circuit to " << host
                                << " for having too many xfer requests in the queue " << active
                                << " active and " << pending << " pending ahead of this one";
            msgsystem->disableCircuit(host);
        }
        else
        {
            QD_LOG_WARN("Xfer") << "Backlog with circuit to " << host
                                << " with too many xfer requests in the queue " << active << " active and "
                                << pending << " pending ahead of this one"
                                << " but no QDCircuitData found???";
            msgsystem->disableCircuit(host);
        }
    }
}

// Drives an upload forward: each confirmation sends the next packet. Once the last packet is out
// the status is XFER_COMPLETE, so its confirmation removes the xfer, and destroying it deletes the
// sent temporary file if that was asked for.
void QDXferManager::processConfirmation(QDMessageSystem* msgsystem, void**)
{
    U64 id = 0;
    S32 packetnum = 0;
    msgsystem->getU64Fast(_PREHASH_XferID, _PREHASH_ID, id);
    msgsystem->getS32Fast(_PREHASH_XferID, _PREHASH_Packet, packetnum);
    QDXfer* xfer = findXferByID(id, mSendList);
    if (!xfer)
    {
        return;
    }
    xfer->mAwaitingConfirm = FALSE;
    if (xfer->mStatus == XFER_IN_PROGRESS)
    {
        xfer->sendNextPacket();
    }
    else
    {
        removeXfer(xfer, mSendList);
    }
}

// Ends a download on the peer's word. The peer's code goes into mResult before processEOF, which
// then leaves the user's file or cache entry as it was and passes the code to the callback.
void QDXferManager::processAbort(QDMessageSystem* msgsystem, void**)
{
    U64 id = 0;
    S32 result = 0;
    msgsystem->getU64Fast(_PREHASH_XferID, _PREHASH_ID, id);
    msgsystem->getS32Fast(_PREHASH_XferID, _PREHASH_Result, result);
    QDXfer* xfer = findXferByID(id, mReceiveList);
    if (!xfer)
    {
        return;
    }
    std::unique_ptr<QDXfer> done = takeXfer(xfer, mReceiveList);
    done->mResult = result;
    done->processEOF();
    done.reset();
    startPendingDownloads();
}

void QDXferManager::abortRequestById(U64 xfer_id, S32 result_code)
{
    QDXfer* xfer = findXferByID(xfer_id, mReceiveList);
    if (!xfer)
    {
        return;
    }
    if (xfer->mStatus == XFER_IN_PROGRESS)
    {
        xfer->abort(result_code);
    }
    else
    {
        // This download is not running, so there is no transfer to stop at the peer; it is
        // finished here and its callback gets result_code.
        std::unique_ptr<QDXfer> done = takeXfer(xfer, mReceiveList);
        done->mResult = result_code;
        done->processEOF();
    }
    startPendingDownloads();
}

// The periodic pass. It first ends downloads whose circuit died, then recounts the hosts, then
// goes through the uploads, and last sends queued confirmations. The recount has to come before
// the uploads, because starting a pending one depends on the active count.
void QDXferManager::retransmitUnackedPackets()
{
    for (auto it = mReceiveList.begin(); it != mReceiveList.end();)
    {
        QDXfer* xfer = it->get();
        if (xfer->mStatus == XFER_IN_PROGRESS && gMessageSystem &&
            !gMessageSystem->getCircuitTable().isCircuitAlive(xfer->mPeerHost))
        {
            QD_LOG_WARN("Xfer") << "Xfer found in progress on dead circuit, aborting transfer to "
                                << xferHost(xfer->mPeerHost);
            std::unique_ptr<QDXfer> done = std::move(*it);
            it = mReceiveList.erase(it);
            // Set before processEOF, so that the partial data is not renamed into place.
            done->mResult = XFER_ERR_CIRCUIT_GONE;
            done->processEOF();
            continue;
        }
        ++it;
    }

    updateHostStatus();

    for (auto it = mSendList.begin(); it != mSendList.end();)
    {
        QDXfer* xfer = it->get();
        bool drop = false;
        // A packet gets up to 11 resends, more than three seconds apart because sendPacket
        // restarts the timer. It is therefore sent at most 12 times, and the upload is dropped
        // some 36 seconds after the first attempt.
        if (xfer->mAwaitingConfirm && xfer->mConfirmTimer.getElapsedTimeF32() > 3.0f)
        {
            if (xfer->mResendCount < 11)
            {
                QD_LOG_INFO("Xfer") << "resending xfer " << xferHost(xfer->mPeerHost) << ":"
                                    << xfer->getFileName() << " packet unconfirmed after: "
                                    << xfer->mConfirmTimer.getElapsedTimeF32() << " sec, packet "
                                    << xfer->mPacketNumber;
                xfer->resendLastPacket();
            }
            else
            {
                QD_LOG_INFO("Xfer") << "dropping xfer " << xferHost(xfer->mPeerHost) << ":"
                                    << xfer->getFileName()
                                    << " packet retransmit limit exceeded, xfer dropped";
                xfer->abort(XFER_ERR_TIMEOUT);
                drop = true;
            }
        }
        else if (xfer->mStatus == XFER_REGISTERED && xfer->mConfirmTimer.getElapsedTimeF32() > 60.0f)
        {
            QD_LOG_INFO("Xfer") << "registered xfer never requested, xfer dropped";
            xfer->abort(XFER_ERR_TIMEOUT);
            drop = true;
        }
        else if (xfer->mStatus == XFER_PENDING)
        {
            // With a limit of 10, 8 active and 5 pending uploads to one host, two are started;
            // changeNumActiveXfers raises the count so that the third one sees 10 and waits.
            if (numActiveXfers(xfer->mPeerHost) < mMaxOutgoingPerCircuit)
            {
                // A queued upload had its file closed by processFileRequest. Its packet number is
                // still -1, so sendNextPacket begins with packet 0.
                if (xfer->reopenFileHandle() == 0)
                {
                    QD_LOG_DEBUG("Xfer") << "Moving pending xfer ID " << xfer->mXferID << " to active";
                    xfer->sendNextPacket();
                    changeNumActiveXfers(xfer->mPeerHost, 1);
                }
                else
                {
                    QD_LOG_WARN("Xfer") << "Error re-opening file handle for xfer ID " << xfer->mXferID
                                        << " to host " << xfer->mPeerHost;
                    xfer->abort(XFER_ERR_CANNOT_OPEN_FILE);
                    drop = true;
                }
            }
        }
        else if (xfer->mStatus == XFER_ABORTED)
        {
            QD_LOG_WARN("Xfer") << "Removing aborted xfer " << xferHost(xfer->mPeerHost) << ":"
                                << xfer->getFileName();
            drop = true;
        }
        // Erasing destroys the xfer and yields the next position, so the raw pointer must not be
        // used after this.
        it = drop ? mSendList.erase(it) : std::next(it);
    }

    // Sends confirmations oldest first until the throttle is full and leaves the rest for the next
    // pass. The throttle is charged only after a send, so the check comes before each one.
    while (!mAckQueue.empty() && !mAckThrottle.checkOverflow(ACK_BITS) && gMessageSystem)
    {
        const QDXferAckInfo ack = mAckQueue.front();
        mAckQueue.pop_front();
        sendConfirmPacket(gMessageSystem, ack.mXferID, ack.mPacket, ack.mHost);
        mAckThrottle.throttleOverflow(ACK_BITS);
    }
}
