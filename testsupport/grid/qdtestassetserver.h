#ifndef QD_TESTASSETSERVER_H
#define QD_TESTASSETSERVER_H

#include "qdtestsimulator.h"
#include "qduuid.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qdtest
{

// Asset services of a test simulator over its circuit, written from the
// wire formats on their own:
// - as a transfer source it answers "TransferRequest" for assets, inventory
//   items and estate assets with a "TransferInfo" and numbered
//   "TransferPacket"s of 1000 bytes;
// - as a transfer target it asks the client for assets and collects what
//   comes back;
// - as an xfer peer it serves files for "RequestXfer", one
//   "SendXferPacket" per "ConfirmXferPacket".
// Replies can be held and sent later in any order, so tests can reorder,
// drop and repeat them.
class TestAssetServer
{
public:
    using Bytes = std::vector<U8>;

    struct Request
    {
        QDUUID transferId;
        S32 channelType = 0;
        S32 sourceType = 0;
        F32 priority = 0.f;
        Bytes params;
    };

    // A transfer the server asked the client for.
    struct Incoming
    {
        bool gotInfo = false;
        S32 infoStatus = 0;
        S32 size = 0;
        S32 targetType = -1;
        Bytes params;
        // Packet numbers in arrival order, with their status and data.
        std::vector<S32> packetOrder;
        std::map<S32, S32> statuses;
        std::map<S32, Bytes> data;
        bool aborted = false;

        Bytes assembled() const;
    };

    explicit TestAssetServer(TestSimulator& sim);

    // Transfer source side.
    void addAsset(const QDUUID& id, Bytes bytes);
    // The asset an estate request of that kind is answered with.
    void setEstateAsset(S32 estate_type, const QDUUID& id);
    // Status of the TransferInfo for later requests; 0 serves the asset.
    void setReplyStatus(S32 status) { mReplyStatus = status; }
    // The asset id echoed in an inventory item's block instead of the one
    // asked for.
    void setEchoedAssetId(std::optional<QDUUID> id) { mEchoedAssetId = id; }
    // While held, replies are queued instead of sent.
    void setHoldReplies(bool hold) { mHold = hold; }
    // The replies queued: index 0 is the TransferInfo, then the packets.
    std::size_t heldCount() const { return mHeld.size(); }
    void sendHeld(std::size_t index);
    void sendAllHeld();
    void dropHeld() { mHeld.clear(); }

    const std::vector<Request>& requests() const { return mRequests; }
    // Transfer ids the client aborted.
    const std::vector<QDUUID>& abortsReceived() const { return mAbortsReceived; }

    // Hand-made transfer messages to the client.
    void sendInfo(const QDUUID& transfer_id, S32 channel, S32 status, S32 size, const Bytes& params);
    void sendPacket(const QDUUID& transfer_id, S32 channel, S32 packet, S32 status, const Bytes& data);
    void sendAbort(const QDUUID& transfer_id, S32 channel);

    // Transfer target side: asks the client for an asset from its cache.
    QDUUID requestAsset(const QDUUID& asset_id, S32 asset_type, F32 priority = 100.f, S32 channel = 2);
    const Incoming* incoming(const QDUUID& transfer_id) const;

    // Xfer side.
    void addFile(const std::string& name, Bytes bytes);
    // Files served to the end, by name.
    const std::vector<std::string>& filesCompleted() const { return mFilesCompleted; }
    // Xfer ids the client confirmed, in order, with their packet numbers.
    const std::vector<std::pair<U64, U32>>& confirmations() const { return mConfirmations; }

private:
    struct XferOut
    {
        std::string name;
        Bytes bytes;
        U32 next = 0;
        bool done = false;
    };

    void onMessage(const TestSimulator::Received& received, QDTemplateMessageReader& reader);
    void serveTransfer(const Request& request);
    void emit(bool reliable);
    void sendXferPacket(U64 id, XferOut& xfer);

    TestSimulator& mSim;
    std::map<QDUUID, Bytes> mAssets;
    std::map<S32, QDUUID> mEstateAssets;
    S32 mReplyStatus = 0;
    std::optional<QDUUID> mEchoedAssetId;
    bool mHold = false;
    std::vector<Bytes> mHeld;
    std::vector<Request> mRequests;
    std::vector<QDUUID> mAbortsReceived;
    std::map<QDUUID, Incoming> mIncoming;
    std::map<std::string, Bytes> mFiles;
    std::map<U64, XferOut> mXfers;
    std::vector<std::string> mFilesCompleted;
    std::vector<std::pair<U64, U32>> mConfirmations;
};

} // namespace qdtest

#endif
