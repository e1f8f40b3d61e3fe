/*
 * Plays the asset side of a simulator for client tests, in both directions. The constructor
 * registers onMessage() as an observer, so its answers are made while the simulator handles
 * incoming messages. A TransferRequest is recorded and answered by serveTransfer(); TransferInfo,
 * TransferPacket and TransferAbort update the Incoming entry that requestAsset() opened; an xfer
 * advances one packet for each matching confirmation. Replies pass through emit(), which either
 * sends them or queues the finished datagrams for sendHeld() and sendAllHeld(). Add assets and
 * files before the client asks, since they are looked up when the request arrives.
 */
#include "qdtestassetserver.h"

#include "qdmessageprehash.h"
#include "qdtemplatemessagebuilder.h"
#include "qdtemplatemessagereader.h"

#include <cstring>

namespace qdtest
{

namespace
{
constexpr S32 kChunk = 1000;
constexpr U32 kLastXferPacket = 0x80000000u;

// Returns a default QDUUID when fewer than 16 bytes remain at offset, so short params never cause
// a read past the end.
QDUUID uuidAt(const std::vector<U8>& bytes, std::size_t offset)
{
    QDUUID id;
    if (bytes.size() >= offset + 16)
    {
        std::memcpy(id.mData, bytes.data() + offset, 16);
    }
    return id;
}

// Reads little-endian, so 01 02 00 00 gives 513. The fallback is returned when fewer than four
// bytes are left.
S32 s32At(const std::vector<U8>& bytes, std::size_t offset, S32 fallback)
{
    if (bytes.size() < offset + 4)
    {
        return fallback;
    }
    return S32(U32(bytes[offset]) | (U32(bytes[offset + 1]) << 8) | (U32(bytes[offset + 2]) << 16) |
               (U32(bytes[offset + 3]) << 24));
}

std::vector<U8> readVariable(QDTemplateMessageReader& reader, const char* block, const char* var)
{
    const S32 size = reader.getSize(block, var);
    std::vector<U8> out(size > 0 ? std::size_t(size) : 0);
    if (size > 0)
    {
        reader.getBinaryData(block, var, out.data(), size);
    }
    return out;
}
} // namespace

// Joins the data by packet number, not by arrival, as the map is sorted. Gaps are not marked: with
// only packets 0 and 2 present, the result is those two joined.
TestAssetServer::Bytes TestAssetServer::Incoming::assembled() const
{
    Bytes out;
    for (const auto& [packet, bytes] : data)
    {
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// The observer captures this, so the server must stay at the same address and live as long as the
// simulator handles messages.
TestAssetServer::TestAssetServer(TestSimulator& sim) : mSim(sim)
{
    mSim.addObserver([this](const TestSimulator::Received& received, QDTemplateMessageReader& reader)
                     { onMessage(received, reader); });
}

void TestAssetServer::addAsset(const QDUUID& id, Bytes bytes)
{
    mAssets[id] = std::move(bytes);
}

void TestAssetServer::setEstateAsset(S32 estate_type, const QDUUID& id)
{
    mEstateAssets[estate_type] = id;
}

void TestAssetServer::addFile(const std::string& name, Bytes bytes)
{
    mFiles[name] = std::move(bytes);
}

// Finishes the message begun with mSim.start(). A held reply takes its packet id now and, if
// reliable, already counts as unacknowledged, so the simulator's resendUnacked() sends it even
// while it is held.
void TestAssetServer::emit(bool reliable)
{
    if (mHold)
    {
        mHeld.push_back(mSim.build(reliable));
    }
    else
    {
        mSim.send(reliable);
    }
}

// Leaves the datagram queued, so the same index can be sent again to repeat a reply. An index past
// the end does nothing.
void TestAssetServer::sendHeld(std::size_t index)
{
    if (index < mHeld.size())
    {
        mSim.sendRaw(mHeld[index], mSim.client());
    }
}

void TestAssetServer::sendAllHeld()
{
    for (const Bytes& datagram : mHeld)
    {
        mSim.sendRaw(datagram, mSim.client());
    }
    mHeld.clear();
}

// Goes through emit() like the served replies, so a hand-made message is queued too while replies
// are held.
void TestAssetServer::sendInfo(const QDUUID& transfer_id, S32 channel, S32 status, S32 size,
                               const Bytes& params)
{
    QDTemplateMessageBuilder& b = mSim.start("TransferInfo");
    b.nextBlock(_PREHASH_TransferInfo);
    b.addUUID(_PREHASH_TransferID, transfer_id);
    b.addS32(_PREHASH_ChannelType, channel);
    b.addS32(_PREHASH_TargetType, 0);
    b.addS32(_PREHASH_Status, status);
    b.addS32(_PREHASH_Size, size);
    b.addBinaryData(_PREHASH_Params, params.data(), S32(params.size()));
    emit(true);
}

void TestAssetServer::sendPacket(const QDUUID& transfer_id, S32 channel, S32 packet, S32 status,
                                 const Bytes& data)
{
    QDTemplateMessageBuilder& b = mSim.start("TransferPacket");
    b.nextBlock(_PREHASH_TransferData);
    b.addUUID(_PREHASH_TransferID, transfer_id);
    b.addS32(_PREHASH_ChannelType, channel);
    b.addS32(_PREHASH_Packet, packet);
    b.addS32(_PREHASH_Status, status);
    b.addBinaryData(_PREHASH_Data, data.data(), S32(data.size()));
    emit(true);
}

void TestAssetServer::sendAbort(const QDUUID& transfer_id, S32 channel)
{
    QDTemplateMessageBuilder& b = mSim.start("TransferAbort");
    b.nextBlock(_PREHASH_TransferInfo);
    b.addUUID(_PREHASH_TransferID, transfer_id);
    b.addS32(_PREHASH_ChannelType, channel);
    emit(true);
}

// Params are the 16 id bytes followed by the type in little-endian order, 20 bytes in all. The
// request is sent directly, so holding replies does not delay it.
QDUUID TestAssetServer::requestAsset(const QDUUID& asset_id, S32 asset_type, F32 priority, S32 channel)
{
    const QDUUID transfer_id = QDUUID::generateNewID();
    Bytes params(asset_id.mData, asset_id.mData + 16);
    for (int i = 0; i < 4; ++i)
    {
        params.push_back(U8(U32(asset_type) >> (8 * i)));
    }
    QDTemplateMessageBuilder& b = mSim.start("TransferRequest");
    b.nextBlock(_PREHASH_TransferInfo);
    b.addUUID(_PREHASH_TransferID, transfer_id);
    b.addS32(_PREHASH_ChannelType, channel);
    b.addS32(_PREHASH_SourceType, 2);
    b.addF32(_PREHASH_Priority, priority);
    b.addBinaryData(_PREHASH_Params, params.data(), S32(params.size()));
    mSim.send(true);
    // Creates the empty entry; onMessage() ignores transfer info and packets for an id that has
    // none.
    mIncoming[transfer_id];
    return transfer_id;
}

const TestAssetServer::Incoming* TestAssetServer::incoming(const QDUUID& transfer_id) const
{
    auto it = mIncoming.find(transfer_id);
    return it == mIncoming.end() ? nullptr : &it->second;
}

// Finds the asset id by source type, then sends the info and, only for status 0, the packets. A
// non-zero status from setReplyStatus() wins over the lookup; otherwise an unknown asset gives -2.
void TestAssetServer::serveTransfer(const Request& request)
{
    QDUUID asset_id;
    Bytes echoed = request.params;
    switch (request.sourceType)
    {
    case 2:
        asset_id = uuidAt(request.params, 0);
        break;
    case 3:
        // The id sits at bytes 80 to 95 of the params. A replacement id changes both the echoed
        // params and the asset served, so the two agree.
        asset_id = uuidAt(request.params, 80);
        if (mEchoedAssetId && echoed.size() >= 96)
        {
            std::memcpy(echoed.data() + 80, mEchoedAssetId->mData, 16);
            asset_id = *mEchoedAssetId;
        }
        break;
    case 4:
    {
        // Params too short to hold the estate type give -1, which matches nothing unless an asset
        // was set for -1.
        auto it = mEstateAssets.find(s32At(request.params, 32, -1));
        asset_id = it == mEstateAssets.end() ? QDUUID() : it->second;
        break;
    }
    default:
        break;
    }
    auto found = mAssets.find(asset_id);
    S32 status = mReplyStatus;
    if (status == 0 && found == mAssets.end())
    {
        status = -2;
    }
    if (status != 0)
    {
        sendInfo(request.transferId, request.channelType, status, 0, echoed);
        return;
    }
    const Bytes& bytes = found->second;
    sendInfo(request.transferId, request.channelType, 0, S32(bytes.size()), echoed);
    // Rounds up: 2500 bytes make 3 packets of 1000, 1000 and 500, with status 0, 0 and 1. An empty
    // asset still gets one empty packet, to carry the final status 1.
    const S32 packets = bytes.empty() ? 1 : S32((bytes.size() + kChunk - 1) / kChunk);
    for (S32 packet = 0; packet < packets; ++packet)
    {
        const std::size_t from = std::size_t(packet) * kChunk;
        const std::size_t to = std::min(bytes.size(), from + kChunk);
        sendPacket(request.transferId, request.channelType, packet, packet + 1 == packets ? 1 : 0,
                   Bytes(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(to)));
    }
}

// Sends packet number xfer.next and notes in done whether it was the last. A file of 2500 bytes
// goes out as packets 0, 1 and 0x80000002, the high bit marking the end.
void TestAssetServer::sendXferPacket(U64 id, XferOut& xfer)
{
    const std::size_t from = std::size_t(xfer.next) * kChunk;
    const std::size_t to = std::min(xfer.bytes.size(), from + kChunk);
    Bytes data;
    if (xfer.next == 0)
    {
        const U32 total = U32(xfer.bytes.size());
        // The total size, little-endian, comes before the file bytes of the first packet, which
        // can so reach 1004 bytes.
        data = {U8(total), U8(total >> 8), U8(total >> 16), U8(total >> 24)};
    }
    if (from < to)
    {
        data.insert(data.end(), xfer.bytes.begin() + std::ptrdiff_t(from),
                    xfer.bytes.begin() + std::ptrdiff_t(to));
    }
    // True at once for an empty file, whose only packet holds just the size.
    const bool last = to >= xfer.bytes.size();
    QDTemplateMessageBuilder& b = mSim.start("SendXferPacket");
    b.nextBlock(_PREHASH_XferID);
    b.addU64(_PREHASH_ID, id);
    b.addU32(_PREHASH_Packet, last ? (xfer.next | kLastXferPacket) : xfer.next);
    b.nextBlock(_PREHASH_DataPacket);
    b.addBinaryData(_PREHASH_Data, data.data(), S32(data.size()));
    // Unreliable, so the simulator keeps no copy to resend; the next packet waits for the client's
    // confirmation instead.
    emit(false);
    xfer.done = last;
}

void TestAssetServer::onMessage(const TestSimulator::Received& received, QDTemplateMessageReader& reader)
{
    if (received.name == "TransferRequest")
    {
        Request request;
        reader.getUUID(_PREHASH_TransferInfo, _PREHASH_TransferID, request.transferId);
        reader.getS32(_PREHASH_TransferInfo, _PREHASH_ChannelType, request.channelType);
        reader.getS32(_PREHASH_TransferInfo, _PREHASH_SourceType, request.sourceType);
        reader.getF32(_PREHASH_TransferInfo, _PREHASH_Priority, request.priority);
        request.params = readVariable(reader, _PREHASH_TransferInfo, _PREHASH_Params);
        mRequests.push_back(request);
        serveTransfer(request);
    }
    else if (received.name == "TransferAbort")
    {
        QDUUID transfer_id;
        reader.getUUID(_PREHASH_TransferInfo, _PREHASH_TransferID, transfer_id);
        mAbortsReceived.push_back(transfer_id);
        auto it = mIncoming.find(transfer_id);
        if (it != mIncoming.end())
        {
            it->second.aborted = true;
        }
    }
    else if (received.name == "TransferInfo")
    {
        QDUUID transfer_id;
        reader.getUUID(_PREHASH_TransferInfo, _PREHASH_TransferID, transfer_id);
        auto it = mIncoming.find(transfer_id);
        if (it == mIncoming.end())
        {
            return;
        }
        Incoming& in = it->second;
        in.gotInfo = true;
        reader.getS32(_PREHASH_TransferInfo, _PREHASH_TargetType, in.targetType);
        reader.getS32(_PREHASH_TransferInfo, _PREHASH_Status, in.infoStatus);
        reader.getS32(_PREHASH_TransferInfo, _PREHASH_Size, in.size);
        in.params = readVariable(reader, _PREHASH_TransferInfo, _PREHASH_Params);
    }
    else if (received.name == "TransferPacket")
    {
        QDUUID transfer_id;
        reader.getUUID(_PREHASH_TransferData, _PREHASH_TransferID, transfer_id);
        auto it = mIncoming.find(transfer_id);
        if (it == mIncoming.end())
        {
            return;
        }
        S32 packet = 0;
        S32 status = 0;
        reader.getS32(_PREHASH_TransferData, _PREHASH_Packet, packet);
        reader.getS32(_PREHASH_TransferData, _PREHASH_Status, status);
        // A repeated packet is listed again here, but its status and data replace the earlier
        // ones.
        it->second.packetOrder.push_back(packet);
        it->second.statuses[packet] = status;
        it->second.data[packet] = readVariable(reader, _PREHASH_TransferData, _PREHASH_Data);
    }
    else if (received.name == "RequestXfer")
    {
        U64 id = 0;
        std::string name;
        reader.getU64(_PREHASH_XferID, _PREHASH_ID, id);
        reader.getString(_PREHASH_XferID, _PREHASH_Filename, name);
        auto file = mFiles.find(name);
        if (file == mFiles.end())
        {
            QDTemplateMessageBuilder& b = mSim.start("AbortXfer");
            b.nextBlock(_PREHASH_XferID);
            b.addU64(_PREHASH_ID, id);
            b.addS32(_PREHASH_Result, -43);
            emit(true);
            return;
        }
        // A repeated request with the same id starts over from packet 0. The bytes are copied, so
        // a later addFile() does not alter a running xfer.
        XferOut& xfer = mXfers[id];
        xfer.name = name;
        xfer.bytes = file->second;
        xfer.next = 0;
        sendXferPacket(id, xfer);
    }
    else if (received.name == "ConfirmXferPacket")
    {
        U64 id = 0;
        U32 packet = 0;
        reader.getU64(_PREHASH_XferID, _PREHASH_ID, id);
        reader.getU32(_PREHASH_XferID, _PREHASH_Packet, packet);
        mConfirmations.emplace_back(id, packet);
        auto it = mXfers.find(id);
        // Only a confirmation of the packet sent last moves the xfer on; others are recorded above
        // and send nothing. The number must come without the high bit, which next does not hold.
        if (it == mXfers.end() || packet != it->second.next)
        {
            return;
        }
        XferOut& xfer = it->second;
        if (xfer.done)
        {
            // The name is copied before the erase, which leaves xfer dangling.
            mFilesCompleted.push_back(xfer.name);
            mXfers.erase(it);
            return;
        }
        ++xfer.next;
        sendXferPacket(id, xfer);
    }
}

} // namespace qdtest
