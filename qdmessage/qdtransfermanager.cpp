/*
 * Moves data between hosts in numbered packets over the message system, acting as sender and as
 * receiver. The manager holds one connection per host, a connection holds source and target
 * channels by type, and a channel owns its transfers. A TransferRequest creates a source, which
 * answers with TransferInfo and is then drained packet by packet from updateTransfers; on the
 * receiving side, packets are handed to the target in order, and early ones are held. Callbacks
 * and sends can destroy transfers, channels or whole connections, so code that runs after them
 * looks objects up again by host, channel type and ID instead of keeping pointers.
 */
#include "qdtransfermanager.h"

#include "qdcircuit.h"
#include "qddatapacker.h"
#include "qderror.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"
#include "qdtransfersourceasset.h"
#include "qdtransfertargetfile.h"
#include "qdtransfertargetvfile.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <list>

namespace
{
// The channel of a connection that carries the given type, or null.
template <typename Channel>
Channel* channelOfType(const std::list<Channel*>& channels, S32 channel_type)
{
    // The connection's get functions create a channel only when this search fails, so a type
    // occurs at most once and the first match is the one.
    for (Channel* channel : channels)
    {
        if (channel->getChannelType() == channel_type)
        {
            return channel;
        }
    }
    return nullptr;
}
} // namespace

// The message handlers are static and reach the connections through this object.
QDTransferManager gTransferManager;
// Creators for source types other than TRANSFER_SOURCE_ASSET, which createSource builds itself.
std::map<S32, QDTransferSource::creator_t> QDTransferSource::sSourceCreateMap;

QDTransferPacket::QDTransferPacket(S32 packet_id, S32 status, const U8* data, S32 size)
    : mPacketID(packet_id), mStatus(status), mDatap(nullptr), mSize(size)
{
    // The bytes are copied because the caller's buffer is on the handler's stack and is gone
    // before a held packet is used. Without data the size becomes 0, so mDatap is null exactly
    // when mSize is 0.
    if (size > 0 && data)
    {
        mDatap = new U8[std::size_t(size)];
        std::memcpy(mDatap, data, std::size_t(size));
    }
    else
    {
        mSize = 0;
    }
}

QDTransferPacket::~QDTransferPacket()
{
    delete[] mDatap;
}

QDTransferManager::~QDTransferManager()
{
    if (mValid)
    {
        cleanup();
    }
}

void QDTransferManager::init()
{
    if (mValid)
    {
        QD_LOG_ERROR("Transfer") << "Double initializing QDTransferManager!";
    }
    // Set even when there is no message system, so that the destructor still runs cleanup().
    mValid = true;
    if (!gMessageSystem)
    {
        return;
    }
    gMessageSystem->setHandlerFuncFast(_PREHASH_TransferRequest, processTransferRequest, nullptr);
    gMessageSystem->setHandlerFuncFast(_PREHASH_TransferInfo, processTransferInfo, nullptr);
    gMessageSystem->setHandlerFuncFast(_PREHASH_TransferPacket, processTransferPacket, nullptr);
    gMessageSystem->setHandlerFuncFast(_PREHASH_TransferAbort, processTransferAbort, nullptr);
}

void QDTransferManager::cleanup()
{
    mValid = false;
    // Taken out first: an abort's callback may start transfers anew.
    std::map<QDHost, std::unique_ptr<QDTransferConnection>> connections;
    connections.swap(mTransferConnections);
    // Destroying the connections destroys their channels, which abort each queued transfer.
    // Lookups made by callbacks meanwhile search the emptied member map and do not meet objects
    // that are half gone.
    connections.clear();
}

void QDTransferManager::updateTransfers()
{
    // A send pass may end the circuit of a later host; walk by key.
    std::vector<QDHost> hosts;
    hosts.reserve(mTransferConnections.size());
    for (const auto& [host, connection] : mTransferConnections)
    {
        hosts.push_back(host);
    }
    for (const QDHost& host : hosts)
    {
        auto it = mTransferConnections.find(host);
        // The host may have gone since the snapshot was taken. Hosts added during the pass wait
        // for the next one.
        if (it != mTransferConnections.end())
        {
            it->second->updateTransfers();
        }
    }
}

void QDTransferManager::cleanupConnection(const QDHost& host)
{
    auto it = mTransferConnections.find(host);
    if (it == mTransferConnections.end())
    {
        return;
    }
    // The connection leaves the map before it is destroyed, because its destructor aborts
    // transfers and runs their callbacks. Those then no longer find it, and a new connection for
    // the same host can be created without touching the old one.
    std::unique_ptr<QDTransferConnection> connection = std::move(it->second);
    mTransferConnections.erase(it);
    connection.reset();
}

QDTransferConnection* QDTransferManager::getTransferConnection(const QDHost& host)
{
    // operator[] inserts an empty entry for a new host, which is filled at once. The returned
    // pointer stays valid until the connection is cleaned up, as the map holds it through a
    // unique_ptr.
    std::unique_ptr<QDTransferConnection>& connection = mTransferConnections[host];
    if (!connection)
    {
        connection = std::make_unique<QDTransferConnection>(host);
    }
    return connection.get();
}

QDTransferSourceChannel* QDTransferManager::getSourceChannel(const QDHost& host, S32 channel_type)
{
    return getTransferConnection(host)->getSourceChannel(channel_type);
}

QDTransferTargetChannel* QDTransferManager::getTargetChannel(const QDHost& host, S32 channel_type)
{
    return getTransferConnection(host)->getTargetChannel(channel_type);
}

// Searches every connection, for callers that know only the ID, such as reliablePacketCallback.
QDTransferSource* QDTransferManager::findTransferSource(const QDUUID& transfer_id)
{
    for (const auto& [host, connection] : mTransferConnections)
    {
        for (QDTransferSourceChannel* scp : connection->getSourceChannels())
        {
            if (QDTransferSource* source = scp->findTransferSource(transfer_id))
            {
                return source;
            }
        }
    }
    return nullptr;
}

// Unlike getSourceChannel, this creates neither a connection nor a channel, so it can be used for
// pure lookups. findTargetChannel works the same way.
QDTransferSourceChannel* QDTransferManager::findSourceChannel(const QDHost& host, S32 channel_type) const
{
    auto it = mTransferConnections.find(host);
    return it == mTransferConnections.end() ? nullptr : channelOfType(it->second->getSourceChannels(), channel_type);
}

QDTransferTargetChannel* QDTransferManager::findTargetChannel(const QDHost& host, S32 channel_type) const
{
    auto it = mTransferConnections.find(host);
    return it == mTransferConnections.end() ? nullptr : channelOfType(it->second->getTargetChannels(), channel_type);
}

S32 QDTransferManager::getTransferBitsIn(S32 channel_type) const
{
    // The type is used as an array index, so an unknown one has to be turned away first.
    return isKnownChannelType(channel_type) ? mTransferBitsIn[channel_type] : 0;
}

void QDTransferManager::resetTransferBitsIn(S32 channel_type)
{
    if (isKnownChannelType(channel_type))
    {
        mTransferBitsIn[channel_type] = 0;
    }
}

void QDTransferManager::addTransferBitsIn(S32 channel_type, S32 bits)
{
    if (!isKnownChannelType(channel_type) || bits <= 0)
    {
        return;
    }
    S32& counter = mTransferBitsIn[channel_type];
    // Comparing with the remaining room avoids signed overflow. At 2147483000 there is room for
    // 647, so adding 1000 sets the counter to the maximum, where it stays until it is reset.
    counter =
        bits > std::numeric_limits<S32>::max() - counter ? std::numeric_limits<S32>::max() : counter + bits;
}

namespace
{
// Peers name channel types in every message; only the known ones make
// channels and index the statistics.
bool acceptChannelType(S32 channel_type, const char* message, const QDHost& sender)
{
    if (QDTransferManager::isKnownChannelType(channel_type))
    {
        return true;
    }
    QD_LOG_WARN("Transfer") << message << " for unknown channel type " << channel_type << " from " << sender;
    return false;
}

// Completion callbacks reach the asset storage and its callers, which may
// end the host's connection: the target is looked up again before it goes.
void deleteTargetIfPresent(const QDHost& host, S32 channel_type, const QDUUID& transfer_id)
{
    // Uses the find variant so that a connection ended by the callback is not created anew just to
    // delete from it. A target that is already gone yields null, which deleteTransfer ignores.
    QDTransferTargetChannel* ttcp = gTransferManager.findTargetChannel(host, channel_type);
    if (ttcp)
    {
        ttcp->deleteTransfer(ttcp->findTransferTarget(transfer_id));
    }
}

void completeTarget(QDTransferTarget* ttp, S32 status, const QDHost& host, S32 channel_type,
                    const QDUUID& transfer_id)
{
    // After this call ttp may be dangling, so callers must return without using it. The ID has to
    // be the caller's own copy, not a reference into the target, because it is needed for the
    // lookup afterwards.
    ttp->completionCallback(status);
    deleteTargetIfPresent(host, channel_type, transfer_id);
}

void abortTarget(QDTransferTarget* ttp, const QDHost& host, S32 channel_type, const QDUUID& transfer_id)
{
    // Tells the peer and runs the completion callback with TRANSFER_ABORT; the target itself is
    // removed by the next line.
    ttp->abortTransfer();
    deleteTargetIfPresent(host, channel_type, transfer_id);
}

// Received message bytes as they were on the wire.
S32 receivedBytes(QDMessageSystem* msg)
{
    const U32 coded = msg->getIncomingCompressedSize();
    // A compressed size of 0 means there is none to report, and the plain receive size is used.
    return coded ? S32(coded) : msg->getReceiveSize();
}

// The channel's transfer with the given ID, or null.
template <typename Transfer>
Transfer* findTransferByID(const std::list<Transfer*>& transfers, const QDUUID& transfer_id)
{
    for (Transfer* transfer : transfers)
    {
        if (transfer->getID() == transfer_id)
        {
            return transfer;
        }
    }
    return nullptr;
}

// Takes the transfer off the channel's list and deletes it; one the channel
// does not hold is left alone with a warning.
template <typename Transfer>
void deleteChannelTransfer(std::list<Transfer*>& transfers, Transfer* transfer, const char* kind)
{
    // Lets callers pass on the result of a find without testing it.
    if (!transfer)
    {
        return;
    }
    // The transfer must still be alive, since the warning reads its ID. No completion callback is
    // run here; callers do that before deleting.
    auto it = std::find(transfers.begin(), transfers.end(), transfer);
    if (it == transfers.end())
    {
        QD_LOG_WARN("Transfer") << "Unable to find transfer " << kind << " id " << transfer->getID()
                                << " to delete!";
        return;
    }
    transfers.erase(it);
    delete transfer;
}

} // namespace

// Validates the request step by step and drops it with a warning at the first failure, without a
// reply to the peer. Only a source that has unpacked its parameters is put in the queue.
void QDTransferManager::processTransferRequest(QDMessageSystem* msg, void**)
{
    QDUUID transfer_id;
    S32 source_type = 0;
    S32 channel_type = 0;
    F32 priority = 0.f;
    msg->getUUIDFast(_PREHASH_TransferInfo, _PREHASH_TransferID, transfer_id);
    msg->getS32Fast(_PREHASH_TransferInfo, _PREHASH_SourceType, source_type);
    msg->getS32Fast(_PREHASH_TransferInfo, _PREHASH_ChannelType, channel_type);
    msg->getF32Fast(_PREHASH_TransferInfo, _PREHASH_Priority, priority);
    const QDHost sender = msg->getSender();
    // Has to come before getSourceChannel, which creates a channel for whatever type it is given.
    if (!acceptChannelType(channel_type, "TransferRequest", sender))
    {
        return;
    }

    QDTransferSourceChannel* scp = gTransferManager.getSourceChannel(sender, channel_type);
    // Transfers are looked up by ID within a channel, so a second one with the same ID would make
    // the result ambiguous.
    if (scp->findTransferSource(transfer_id))
    {
        QD_LOG_WARN("Transfer") << "Duplicate request for transfer " << transfer_id << ", aborting!";
        return;
    }
    // Bounds how many sources one host can have waiting in a channel.
    if (scp->getQueueSize() >= QD_TRANSFER_MAX_QUEUED_SOURCES)
    {
        QD_LOG_WARN("Transfer") << "Too many transfers queued for " << sender << ", refusing " << transfer_id;
        return;
    }

    const S32 size = msg->getSizeFast(_PREHASH_TransferInfo, _PREHASH_Params);
    // The size comes from the message and must fit the stack buffer below; negative values are
    // refused as well.
    if (size > QD_TRANSFER_MAX_PARAMS || size < 0)
    {
        QD_LOG_WARN("Transfer") << "QDTransferManager::processTransferRequest params too big.";
        return;
    }

    QDTransferSource* tsp = QDTransferSource::createSource(source_type, transfer_id, priority);
    if (!tsp)
    {
        QD_LOG_WARN("Transfer") << "QDTransferManager::processTransferRequest couldn't create"
                                << " transfer source!";
        return;
    }
    U8 tmp[QD_TRANSFER_MAX_PARAMS];
    if (size > 0)
    {
        msg->getBinaryDataFast(_PREHASH_TransferInfo, _PREHASH_Params, tmp, size, 0, QD_TRANSFER_MAX_PARAMS);
    }
    QDDataPackerBinaryBuffer dpb(tmp, size);
    if (!tsp->unpackParams(dpb))
    {
        QD_LOG_WARN("Transfer") << "QDTransferManager::processTransferRequest: bad parameters.";
        // The source is in no channel yet, so it is deleted directly, with neither an abort
        // message nor a callback.
        delete tsp;
        return;
    }
    // Channel and queue entry must be in place before initTransfer: sendTransferStatus needs the
    // channel to address its reply, and on failure it removes the source through the channel's
    // list.
    tsp->setChannel(scp);
    scp->addTransferSource(tsp);
    // May report a failure at once, which ends and destroys the source.
    tsp->initTransfer();
}

// Handles the sender's answer to a request. A good status supplies size and parameters and opens
// the target for data; any other status ends it.
void QDTransferManager::processTransferInfo(QDMessageSystem* msg, void**)
{
    QDUUID transfer_id;
    S32 target_type = 0;
    S32 channel_type = 0;
    S32 status = 0;
    S32 size = 0;
    msg->getUUIDFast(_PREHASH_TransferInfo, _PREHASH_TransferID, transfer_id);
    msg->getS32Fast(_PREHASH_TransferInfo, _PREHASH_TargetType, target_type);
    msg->getS32Fast(_PREHASH_TransferInfo, _PREHASH_ChannelType, channel_type);
    msg->getS32Fast(_PREHASH_TransferInfo, _PREHASH_Status, status);
    msg->getS32Fast(_PREHASH_TransferInfo, _PREHASH_Size, size);
    const QDHost sender = msg->getSender();
    if (!acceptChannelType(channel_type, "TransferInfo", sender))
    {
        return;
    }

    QDTransferTargetChannel* ttcp = gTransferManager.getTargetChannel(sender, channel_type);
    QDTransferTarget* ttp = ttcp->findTransferTarget(transfer_id);
    if (!ttp)
    {
        QD_LOG_WARN("Transfer") << "TransferInfo for unknown transfer!  Not able to handle this yet!";
        return;
    }
    if (status != TRANSFER_OK)
    {
        QD_LOG_WARN("Transfer") << transfer_id << ": Non-ok status, cleaning up";
        // The peer has already given up on the transfer, so the target is completed with its
        // status and no abort is sent back.
        completeTarget(ttp, status, sender, channel_type, transfer_id);
        return;
    }

    const S32 params_size = msg->getSizeFast(_PREHASH_TransferInfo, _PREHASH_Params);
    if (params_size > QD_TRANSFER_MAX_PARAMS || params_size < 0)
    {
        QD_LOG_WARN("Transfer") << "QDTransferManager::processTransferInfo params too big.";
        return;
    }
    // Empty parameters are allowed and skip unpackParams altogether.
    if (params_size > 0)
    {
        U8 tmp[QD_TRANSFER_MAX_PARAMS];
        msg->getBinaryDataFast(_PREHASH_TransferInfo, _PREHASH_Params, tmp, params_size, 0,
                               QD_TRANSFER_MAX_PARAMS);
        QDDataPackerBinaryBuffer dpb(tmp, params_size);
        if (!ttp->unpackParams(dpb))
        {
            QD_LOG_WARN("Transfer") << "QDTransferManager::processTransferInfo: bad parameters.";
            abortTarget(ttp, sender, channel_type, transfer_id);
            return;
        }
    }

    ttp->setSize(size);
    // Until this is set, processTransferPacket holds every packet, even the next one in order.
    // That way no data reaches the target before its size and parameters do.
    ttp->setGotInfo(true);
    // Replays packets that overtook the info message, in order, and stops at the first gap. Each
    // is moved out of the map and freed at the end of its pass.
    while (std::unique_ptr<QDTransferPacket> packet = ttp->takeDelayedPacket(ttp->getNextPacketID()))
    {
        // Data is delivered before the status is looked at, because the packet that ends a
        // transfer can carry data too. The last ID moves on only when the target accepted the
        // data.
        if (ttp->dataCallback(packet->mPacketID, packet->mDatap, packet->mSize) == TRANSFER_OK)
        {
            ttp->setLastPacketID(packet->mPacketID);
        }
        if (packet->mStatus != TRANSFER_OK)
        {
            if (packet->mStatus == TRANSFER_DONE)
            {
                QD_LOG_INFO("Transfer")
                    << "QDTransferManager::processTransferInfo replay FINISHED for " << transfer_id;
            }
            else
            {
                QD_LOG_WARN("Transfer") << "QDTransferManager::processTransferInfo Error in playback!";
            }
            completeTarget(ttp, packet->mStatus, sender, channel_type, transfer_id);
            // completeTarget has ended the target, so the loop condition must not be evaluated
            // again.
            return;
        }
    }
}

// Delivers data strictly in packet order. Suppose packet 3 is due: 5 arrives and is held, 3
// arrives and is delivered, and the search for 4 ends the call; when 4 arrives, it and then 5 are
// delivered.
void QDTransferManager::processTransferPacket(QDMessageSystem* msg, void**)
{
    QDUUID transfer_id;
    S32 channel_type = 0;
    S32 packet_id = 0;
    S32 status = 0;
    msg->getUUIDFast(_PREHASH_TransferData, _PREHASH_TransferID, transfer_id);
    msg->getS32Fast(_PREHASH_TransferData, _PREHASH_ChannelType, channel_type);
    msg->getS32Fast(_PREHASH_TransferData, _PREHASH_Packet, packet_id);
    msg->getS32Fast(_PREHASH_TransferData, _PREHASH_Status, status);
    const QDHost sender = msg->getSender();
    if (!acceptChannelType(channel_type, "TransferPacket", sender))
    {
        return;
    }

    QDTransferTargetChannel* ttcp = gTransferManager.getTargetChannel(sender, channel_type);
    QDTransferTarget* ttp = ttcp->findTransferTarget(transfer_id);
    if (!ttp)
    {
        QD_LOG_WARN("Transfer") << "Didn't find matching transfer for " << transfer_id
                                << " processing packet " << packet_id << " from " << sender;
        return;
    }
    // Counted once the target is known and before the size check, so held and refused packets are
    // included. The factor turns bytes into bits.
    gTransferManager.addTransferBitsIn(channel_type, receivedBytes(msg) * 8);

    S32 size = msg->getSizeFast(_PREHASH_TransferData, _PREHASH_Data);
    // Checked before copying, as the data goes into a fixed stack buffer.
    if (size < 0 || size > QD_TRANSFER_MAX_PACKET_DATA)
    {
        QD_LOG_WARN("Transfer") << "Invalid transfer packet size " << size;
        return;
    }
    U8 tmp[QD_TRANSFER_MAX_PACKET_DATA];
    if (size > 0)
    {
        msg->getBinaryDataFast(_PREHASH_TransferData, _PREHASH_Data, tmp, size, 0,
                               QD_TRANSFER_MAX_PACKET_DATA);
    }

    if (!ttp->gotInfo() || packet_id != ttp->getNextPacketID())
    {
        // Held packets get their own copy of the data. A refusal means too many are waiting, and
        // the transfer is given up rather than left to collect more.
        if (!ttp->addDelayedPacket(packet_id, status, tmp, size))
        {
            QD_LOG_WARN("Transfer") << "Too many delayed packets processing transfer " << transfer_id
                                    << " from " << sender;
            abortTarget(ttp, sender, channel_type, transfer_id);
        }
        return;
    }

    // Delivers this packet, then every held one that follows it.
    std::unique_ptr<QDTransferPacket> held;
    // Points at the stack buffer for the packet just received and into the held packet on later
    // passes.
    U8* data = tmp;
    while (true)
    {
        if (ttp->dataCallback(packet_id, data, size) == TRANSFER_OK)
        {
            ttp->setLastPacketID(packet_id);
        }
        if (status != TRANSFER_OK)
        {
            if (status != TRANSFER_DONE)
            {
                QD_LOG_WARN("Transfer") << "QDTransferManager::processTransferPacket Error in transfer!";
            }
            completeTarget(ttp, status, sender, channel_type, transfer_id);
            return;
        }
        // The assignment frees the previously held packet and its bytes, so data is stale until it
        // is set again below. All four values have to be replaced together.
        held = ttp->takeDelayedPacket(ttp->getNextPacketID());
        if (!held)
        {
            return;
        }
        packet_id = held->mPacketID;
        status = held->mStatus;
        data = held->mDatap;
        size = held->mSize;
    }
}

// Either end can abort, so the ID is looked up among the targets first and then among the sources.
void QDTransferManager::processTransferAbort(QDMessageSystem* msg, void**)
{
    QDUUID transfer_id;
    S32 channel_type = 0;
    msg->getUUIDFast(_PREHASH_TransferInfo, _PREHASH_TransferID, transfer_id);
    msg->getS32Fast(_PREHASH_TransferInfo, _PREHASH_ChannelType, channel_type);
    const QDHost sender = msg->getSender();
    if (!acceptChannelType(channel_type, "TransferAbort", sender))
    {
        return;
    }

    QDTransferTargetChannel* ttcp = gTransferManager.getTargetChannel(sender, channel_type);
    if (QDTransferTarget* ttp = ttcp->findTransferTarget(transfer_id))
    {
        abortTarget(ttp, sender, channel_type, transfer_id);
        return;
    }
    QDTransferSourceChannel* tscp = gTransferManager.getSourceChannel(sender, channel_type);
    if (QDTransferSource* tsp = tscp->findTransferSource(transfer_id))
    {
        // Sends a TransferAbort in return and runs the callback with TRANSFER_ABORT; it does not
        // remove the source, which is why the deletion follows.
        tsp->abortTransfer();
        tscp->deleteTransfer(tsp);
        return;
    }
    // Nothing is sent from here, so the aborts that two ends send each other stop once neither
    // holds the transfer.
    QD_LOG_WARN("Transfer") << "Couldn't find transfer " << transfer_id << " to abort!";
}

// Runs when the fate of a reliable data packet is known, possibly long after the send. user_data
// is the heap copy of the transfer ID made in updateTransfers, and this function owns it. An ID is
// passed instead of the source because the source may have finished in the meantime.
void QDTransferManager::reliablePacketCallback(void** user_data, S32 result)
{
    auto* transfer_idp = reinterpret_cast<QDUUID*>(user_data);
    if (!transfer_idp)
    {
        return;
    }
    if (result != 0)
    {
        QDTransferSource* tsp = gTransferManager.findTransferSource(*transfer_idp);
        if (tsp)
        {
            QD_LOG_WARN("Transfer") << "Aborting reliable transfer " << *transfer_idp
                                    << " due to failed reliable resends!";
            tsp->abortTransfer();
            // The abort's callback may have ended it already.
            if (QDTransferSource* still = gTransferManager.findTransferSource(*transfer_idp))
            {
                still->getChannel()->deleteTransfer(still);
            }
        }
        else
        {
            QD_LOG_WARN("Transfer") << "Aborting reliable transfer " << *transfer_idp
                                    << " but can't find the QDTransferSource object";
        }
    }
    // Reached for success and failure alike, so each ID handed over is freed once.
    delete transfer_idp;
}

QDTransferConnection::QDTransferConnection(const QDHost& host) : mHost(host)
{
}

QDTransferConnection::~QDTransferConnection()
{
    // Each channel is unlinked before it is deleted. Its destructor runs abort callbacks, and
    // these must not find the dying channel in the list.
    while (!mTransferSourceChannels.empty())
    {
        QDTransferSourceChannel* scp = mTransferSourceChannels.front();
        mTransferSourceChannels.pop_front();
        delete scp;
    }
    while (!mTransferTargetChannels.empty())
    {
        QDTransferTargetChannel* tcp = mTransferTargetChannels.front();
        mTransferTargetChannels.pop_front();
        delete tcp;
    }
}

void QDTransferConnection::updateTransfers()
{
    // Only sources need driving; targets move when messages arrive.
    for (QDTransferSourceChannel* scp : mTransferSourceChannels)
    {
        scp->updateTransfers();
    }
}

QDTransferSourceChannel* QDTransferConnection::getSourceChannel(S32 channel_type)
{
    if (QDTransferSourceChannel* found = channelOfType(mTransferSourceChannels, channel_type))
    {
        return found;
    }
    // Created on first use and owned by the connection, which deletes it in its destructor.
    auto* scp = new QDTransferSourceChannel(channel_type, mHost);
    mTransferSourceChannels.push_back(scp);
    return scp;
}

QDTransferTargetChannel* QDTransferConnection::getTargetChannel(S32 channel_type)
{
    if (QDTransferTargetChannel* found = channelOfType(mTransferTargetChannels, channel_type))
    {
        return found;
    }
    auto* tcp = new QDTransferTargetChannel(channel_type, mHost);
    mTransferTargetChannels.push_back(tcp);
    return tcp;
}

QDTransferSourceChannel::QDTransferSourceChannel(S32 channel_type, const QDHost& host)
    : mChannelType(channel_type), mHost(host)
{
}

QDTransferSourceChannel::~QDTransferSourceChannel()
{
    while (!mTransferSources.empty())
    {
        QDTransferSource* tsp = mTransferSources.front();
        // Unlinked before the abort, so a callback that looks the transfer up or deletes it by ID
        // finds nothing and the delete below stays the only one. The channel is still usable here,
        // which abortTransfer needs for host and type.
        mTransferSources.pop_front();
        tsp->abortTransfer();
        delete tsp;
    }
}

void QDTransferSourceChannel::addTransferSource(QDTransferSource* sourcep)
{
    // Highest priority first; among equals the higher address first.
    const F32 priority = QDTransferSource::sGetPriority(sourcep);
    // Finds the first queued source that ranks below the new one: adding priority 2 to 5, 3, 1
    // inserts before the 1, and the end of the list is used if none ranks lower. std::less orders
    // unrelated pointers, for which plain '<' gives no guarantee.
    auto it = std::find_if(mTransferSources.begin(), mTransferSources.end(),
                           [&](QDTransferSource* queued)
                           {
                               const F32 queued_priority = QDTransferSource::sGetPriority(queued);
                               return queued_priority < priority ||
                                      (queued_priority == priority &&
                                       std::less<QDTransferSource*>()(queued, sourcep));
                           });
    mTransferSources.insert(it, sourcep);
}

QDTransferSource* QDTransferSourceChannel::findTransferSource(const QDUUID& transfer_id) const
{
    return findTransferByID(mTransferSources, transfer_id);
}

void QDTransferSourceChannel::deleteTransfer(QDTransferSource* sourcep)
{
    deleteChannelTransfer(mTransferSources, sourcep, "source");
}

// Sends from the front of the queue until the throttle is used up or no source is left. A source
// that returns TRANSFER_OK is asked again at once, so the highest priority is served until it
// finishes, skips or exhausts the budget.
void QDTransferSourceChannel::updateTransfers()
{
    if (!gMessageSystem || mTransferSources.empty())
    {
        return;
    }
    QDCircuitData* cdp = gMessageSystem->findCircuit(mHost);
    if (!cdp || cdp->isBlocked())
    {
        return;
    }
    // Asking for 0 bits only tests whether the balance is positive. A send may push it into debt,
    // and passes then do nothing until the debt is paid off.
    if (cdp->getThrottleGroup().checkOverflow(mThrottleID, 0.f))
    {
        return;
    }

    QDTransferSource* tsp = mTransferSources.front();
    while (tsp)
    {
        // Sends can abort and destroy sources, so the next one is found again
        // by its id.
        auto here = std::find(mTransferSources.begin(), mTransferSources.end(), tsp);
        auto after = here == mTransferSources.end() ? here : std::next(here);
        // A null ID stands for "no next source". If the next one has been destroyed in the
        // meantime, its lookup gives null too and the pass ends.
        const QDUUID next_id = after == mTransferSources.end() ? QDUUID() : (*after)->getID();
        auto advance = [this, &next_id]()
        { return next_id.isNull() ? nullptr : findTransferSource(next_id); };

        U8* datap = nullptr;
        S32 data_size = 0;
        bool delete_data = false;
        const S32 packet_id = tsp->getNextPacketID();
        const S32 status =
            tsp->dataCallback(packet_id, QD_TRANSFER_CHUNK_SIZE, &datap, data_size, delete_data);
        // The source has nothing to send at the moment; it keeps its place and its packet number.
        if (status == TRANSFER_SKIP)
        {
            tsp = advance();
            continue;
        }

        // Copied because the send below may destroy the source.
        const QDUUID transfer_id = tsp->getID();
        gMessageSystem->newMessageFast(_PREHASH_TransferPacket);
        gMessageSystem->nextBlockFast(_PREHASH_TransferData);
        gMessageSystem->addUUIDFast(_PREHASH_TransferID, transfer_id);
        gMessageSystem->addS32Fast(_PREHASH_ChannelType, mChannelType);
        gMessageSystem->addS32Fast(_PREHASH_Packet, packet_id);
        gMessageSystem->addS32Fast(_PREHASH_Status, status);
        gMessageSystem->addBinaryDataFast(_PREHASH_Data, datap, data_size);
        // Read before the send, while the packet is still the message being built.
        const S32 packet_bytes = gMessageSystem->getCurrentSendTotal();
        auto* idp = new QDUUID(transfer_id);
        if (!gMessageSystem->sendReliable(mHost, 3, TRUE, 0.f, QDTransferManager::reliablePacketCallback,
                                          reinterpret_cast<void**>(idp)))
        {
            // Never registered, so its callback will not free it.
            delete idp;
        }
        // The throttle counts bits: a message of 1000 bytes is charged as 8000. The result is only
        // remembered here, so that this packet's status is still dealt with before the loop stops.
        const bool budget_spent =
            cdp->getThrottleGroup().throttleOverflow(mThrottleID, F32(packet_bytes) * 8.f);
        // dataCallback decides through this flag whether the buffer is ours to free; the message
        // has been sent by now.
        if (delete_data)
        {
            delete[] datap;
        }

        tsp = findTransferSource(transfer_id);
        if (!tsp)
        {
            // The source went away during the send; carry on with the next only if budget remains.
            tsp = budget_spent ? nullptr : advance();
            continue;
        }
        tsp->setLastPacketID(packet_id);
        switch (status)
        {
        case TRANSFER_OK:
            break;
        case TRANSFER_ERROR:
            QD_LOG_WARN("Transfer") << "Error in transfer dataCallback!";
            [[fallthrough]];
        case TRANSFER_DONE:
            // The peer learns the final status from the packet just sent, so what remains is to
            // notify the local side and remove the source. An error takes the same path as a
            // normal end.
            tsp->completionCallback(status);
            deleteTransfer(tsp);
            tsp = advance();
            break;
        default:
            QD_LOG_ERROR("Transfer") << "Unknown transfer error code!";
            break;
        }
        if (budget_spent)
        {
            break;
        }
    }
}

QDTransferTargetChannel::QDTransferTargetChannel(S32 channel_type, const QDHost& host)
    : mChannelType(channel_type), mHost(host)
{
}

QDTransferTargetChannel::~QDTransferTargetChannel()
{
    while (!mTransferTargets.empty())
    {
        QDTransferTarget* ttp = mTransferTargets.front();
        mTransferTargets.pop_front();
        // Unlinked first for the same reason as in the source channel: callbacks must not find a
        // target that is about to be deleted.
        ttp->abortTransfer();
        delete ttp;
    }
}

// The requesting side chooses the ID, and both ends use it from then on. On failure nothing is
// sent and the caller gets no result, only a warning in the log.
void QDTransferTargetChannel::requestTransfer(const QDTransferSourceParams& source_params,
                                              QDTransferTargetParams& target_params, F32 priority)
{
    QDUUID transfer_id;
    transfer_id.generate();
    QDTransferTarget* ttp =
        QDTransferTarget::createTarget(target_params.getType(), transfer_id, source_params.getType());
    if (!ttp)
    {
        QD_LOG_WARN("Transfer")
            << "QDTransferManager::requestTransfer aborting due to target creation failure!";
        return;
    }
    ttp->applyParams(target_params);
    ttp->setChannel(this);
    // Listed before the request goes out, because replies are matched by looking the ID up in this
    // list.
    mTransferTargets.push_back(ttp);
    sendTransferRequest(ttp, source_params, priority);
}

void QDTransferTargetChannel::sendTransferRequest(QDTransferTarget* targetp,
                                                  const QDTransferSourceParams& params, F32 priority)
{
    if (!gMessageSystem)
    {
        return;
    }
    gMessageSystem->newMessageFast(_PREHASH_TransferRequest);
    gMessageSystem->nextBlockFast(_PREHASH_TransferInfo);
    gMessageSystem->addUUIDFast(_PREHASH_TransferID, targetp->getID());
    gMessageSystem->addS32Fast(_PREHASH_SourceType, params.getType());
    gMessageSystem->addS32Fast(_PREHASH_ChannelType, mChannelType);
    gMessageSystem->addF32Fast(_PREHASH_Priority, priority);
    U8 tmp[QD_TRANSFER_MAX_PARAMS];
    // The buffer has the size that processTransferRequest accepts at the other end, and only the
    // part actually filled is sent.
    QDDataPackerBinaryBuffer dp(tmp, QD_TRANSFER_MAX_PARAMS);
    params.packParams(dp);
    gMessageSystem->addBinaryDataFast(_PREHASH_Params, tmp, dp.getCurrentSize());
    gMessageSystem->sendReliable(mHost);
}

QDTransferTarget* QDTransferTargetChannel::findTransferTarget(const QDUUID& transfer_id) const
{
    return findTransferByID(mTransferTargets, transfer_id);
}

void QDTransferTargetChannel::deleteTransfer(QDTransferTarget* targetp)
{
    deleteChannelTransfer(mTransferTargets, targetp, "target");
}

QDTransferSource::QDTransferSource(S32 source_type, const QDUUID& transfer_id, F32 priority)
    : mType(source_type), mID(transfer_id), mPriority(priority)
{
}

// Reports status, size and parameters to the receiver as a TransferInfo. Any status other than
// TRANSFER_OK also ends the source: its callback runs and the channel deletes it, so the caller
// must not touch the object afterwards. Without a channel nothing is sent or deleted.
void QDTransferSource::sendTransferStatus(S32 status)
{
    if (gMessageSystem && mChannelp)
    {
        gMessageSystem->newMessageFast(_PREHASH_TransferInfo);
        gMessageSystem->nextBlockFast(_PREHASH_TransferInfo);
        gMessageSystem->addUUIDFast(_PREHASH_TransferID, getID());
        gMessageSystem->addS32Fast(_PREHASH_TargetType, TRANSFER_TARGET_UNSPECIFIED);
        gMessageSystem->addS32Fast(_PREHASH_ChannelType, mChannelp->getChannelType());
        gMessageSystem->addS32Fast(_PREHASH_Status, status);
        gMessageSystem->addS32Fast(_PREHASH_Size, mSize);
        U8 tmp[QD_TRANSFER_MAX_PARAMS];
        QDDataPackerBinaryBuffer dp(tmp, QD_TRANSFER_MAX_PARAMS);
        packParams(dp);
        gMessageSystem->addBinaryDataFast(_PREHASH_Params, tmp, dp.getCurrentSize());
        gMessageSystem->sendReliable(mChannelp->getHost());
    }
    if (status != TRANSFER_OK)
    {
        completionCallback(status);
        if (mChannelp)
        {
            mChannelp->deleteTransfer(this);
        }
    }
}

// Notifies the peer, then runs the completion callback. The object stays in its channel, so
// removing and deleting it is up to the caller.
void QDTransferSource::abortTransfer()
{
    const QDHost host = mChannelp ? mChannelp->getHost() : QDHost();
    QD_LOG_INFO("Transfer") << "QDTransferSource::Aborting transfer " << getID() << " to " << host;
    if (gMessageSystem && mChannelp)
    {
        gMessageSystem->newMessageFast(_PREHASH_TransferAbort);
        gMessageSystem->nextBlockFast(_PREHASH_TransferInfo);
        gMessageSystem->addUUIDFast(_PREHASH_TransferID, getID());
        gMessageSystem->addS32Fast(_PREHASH_ChannelType, mChannelp->getChannelType());
        gMessageSystem->sendReliable(host);
    }
    completionCallback(TRANSFER_ABORT);
}

// Returns an object the caller owns, or null for a type with no creator or an empty one.
QDTransferSource* QDTransferSource::createSource(S32 source_type, const QDUUID& transfer_id, F32 priority)
{
    if (source_type == TRANSFER_SOURCE_ASSET)
    {
        return new QDTransferSourceAsset(transfer_id, priority);
    }
    auto it = sSourceCreateMap.find(source_type);
    if (it == sSourceCreateMap.end() || !it->second)
    {
        QD_LOG_WARN("Transfer") << "Unknown transfer source type: " << source_type;
        return nullptr;
    }
    return it->second(transfer_id, priority);
}

void QDTransferSource::sSetPriority(QDTransferSource*& source, F32 priority)
{
    // Changes only the value. The queue position is settled in addTransferSource, so a source that
    // is already queued does not move.
    source->mPriority = priority;
}

F32 QDTransferSource::sGetPriority(QDTransferSource* source)
{
    return source->mPriority;
}

QDTransferTarget::QDTransferTarget(S32 target_type, const QDUUID& transfer_id, S32 source_type)
    : mType(target_type), mSourceType(source_type), mID(transfer_id)
{
}

// Packets still held are freed with the map, which owns them through unique_ptr.
QDTransferTarget::~QDTransferTarget() = default;

// Mirrors the source's abort: the peer is told first, then the callback runs with TRANSFER_ABORT,
// and deletion is left to the caller.
void QDTransferTarget::abortTransfer()
{
    const QDHost host = mChannelp ? mChannelp->getHost() : QDHost();
    QD_LOG_INFO("Transfer") << "QDTransferTarget::Aborting transfer " << getID() << " from " << host;
    if (gMessageSystem && mChannelp)
    {
        gMessageSystem->newMessageFast(_PREHASH_TransferAbort);
        gMessageSystem->nextBlockFast(_PREHASH_TransferInfo);
        gMessageSystem->addUUIDFast(_PREHASH_TransferID, getID());
        gMessageSystem->addS32Fast(_PREHASH_ChannelType, mChannelp->getChannelType());
        gMessageSystem->sendReliable(host);
    }
    completionCallback(TRANSFER_ABORT);
}

bool QDTransferTarget::addDelayedPacket(S32 packet_id, S32 status, const U8* data, S32 size)
{
    if (S32(mDelayedPacketMap.size()) > QD_TRANSFER_MAX_HELD_PACKETS)
    {
        return false;
    }
    // Keyed by packet ID, so a packet that arrives twice replaces its earlier copy instead of
    // taking a second slot.
    mDelayedPacketMap[packet_id] = std::make_unique<QDTransferPacket>(packet_id, status, data, size);
    return true;
}

// Hands the packet over to the caller and forgets it. Null means it has not arrived, which is what
// ends the delivery loops in both handlers.
std::unique_ptr<QDTransferPacket> QDTransferTarget::takeDelayedPacket(S32 packet_id)
{
    auto it = mDelayedPacketMap.find(packet_id);
    if (it == mDelayedPacketMap.end())
    {
        return nullptr;
    }
    std::unique_ptr<QDTransferPacket> packet = std::move(it->second);
    mDelayedPacketMap.erase(it);
    return packet;
}

// The caller owns the result; null for an unknown type makes requestTransfer give up before
// anything is sent.
QDTransferTarget* QDTransferTarget::createTarget(S32 target_type, const QDUUID& transfer_id, S32 source_type)
{
    switch (target_type)
    {
    case TRANSFER_TARGET_FILE:
        return new QDTransferTargetFile(transfer_id, source_type);
    case TRANSFER_TARGET_VFILE:
        return new QDTransferTargetVFile(transfer_id, source_type);
    default:
        QD_LOG_WARN("Transfer") << "Unknown transfer target type: " << target_type;
        return nullptr;
    }
}
