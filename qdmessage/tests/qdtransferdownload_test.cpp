// Transfers the client asks for: inventory-item and estate assets fetched
// from the test simulator into the asset cache, against replies the
// simulator builds, replies written by hand, and replies reordered,
// refused, oversized or aimed at transfers that do not exist.

#include "transfertestfixture.h"

#include "qddiskcache.h"
#include "qdlogcapture.h"
#include "qdtransfertargetvfile.h"

#include <filesystem>
#include <functional>

namespace
{

using qdtest::appendLE;
using qdtest::AssetOutcome;
using qdtest::Bytes;
using qdtest::patterned;
using qdtest::readCached;

// Appends the 16 bytes of the id in the order they are stored. They are not a number, so they do
// not go through appendLE.
void appendId(Bytes& out, const QDUUID& id)
{
    out.insert(out.end(), id.mData, id.mData + 16);
}

// "TransferInfo" (Low 399), unreliable and not zero-coded.
Bytes infoDatagram(U32 packet_id, const QDUUID& transfer_id, S32 status, S32 size, const Bytes& params)
{
    // The header is written by hand with the high byte first: packet id 7001 is 0x1B59 and goes
    // out as 00 00 1B 59. The last four bytes are the message number, where FF FF marks the Low
    // frequency and 01 8F is 256 + 143 = 399. The fields of the body go through appendLE instead.
    Bytes b = {0x00,
               U8(packet_id >> 24),
               U8(packet_id >> 16),
               U8(packet_id >> 8),
               U8(packet_id),
               0x00,
               0xFF,
               0xFF,
               0x01,
               0x8F};
    appendId(b, transfer_id);
    // Channel type 2 is the one the client names in its request; a reply with another channel type
    // does not reach the transfer.
    appendLE(b, 2, 4);
    appendLE(b, 0, 4);
    appendLE(b, U32(status), 4);
    appendLE(b, U32(size), 4);
    // The length goes in two bytes ahead of the data it counts. An inventory item's parameters are
    // six ids and a 4-byte type, 6 * 16 + 4 = 100 bytes.
    appendLE(b, U32(params.size()), 2);
    b.insert(b.end(), params.begin(), params.end());
    return b;
}

// "TransferPacket" (High 24), unreliable.
Bytes packetDatagram(U32 packet_id, const QDUUID& transfer_id, S32 packet, S32 status, const Bytes& data)
{
    // A High message number takes a single byte, 0x18 = 24, so this header is three bytes shorter
    // than the one for TransferInfo.
    Bytes b = {0x00, U8(packet_id >> 24), U8(packet_id >> 16), U8(packet_id >> 8), U8(packet_id), 0x00, 0x18};
    appendId(b, transfer_id);
    appendLE(b, 2, 4);
    appendLE(b, U32(packet), 4);
    appendLE(b, U32(status), 4);
    appendLE(b, U32(data.size()), 2);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Counts the files under the cache directory, which is found by asking for the path of a made-up
// id and taking its parent. The directory must exist already, or the iterator throws. Tests
// compare counts taken before and after instead of expecting a fixed number.
std::size_t cacheEntries()
{
    const std::filesystem::path dir =
        std::filesystem::path(QDDiskCache::getInstance()->metaDataToFilepath(
                                  QDUUID::generateNewID().asString(), QDAssetType::AT_NOTECARD, ""))
            .parent_path();
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    {
        count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
}

// Adds two helpers to the shared fixture: a look-up of the client's side of a transfer, and a way
// to start a transfer that the server leaves unanswered so that the test can play the peer.
class TransferDownloadTest : public qdtest::TransferFixture
{
protected:
    // Look the transfer up again after each receive instead of keeping the pointer: a transfer
    // that completes or is aborted leaves its channel, and this then returns null.
    QDTransferTarget* target(const QDUUID& transfer_id)
    {
        return gTransferManager.getTargetChannel(mSim.host(), TRANSFER_CHANNEL_ASSET)
            ->findTransferTarget(transfer_id);
    }

    // Starts an item request whose replies the test sends itself; the
    // transfer id the client chose.
    QDUUID startHeld(const QDUUID& asset, AssetOutcome& outcome)
    {
        // Holding has to start before the request is delivered, or the server's own answer would
        // go out. Once that answer is dropped, holding is switched off again so that the replies
        // sent by the test leave at once.
        mServer.setHoldReplies(true);
        requestItem(asset, outcome);
        mSim.pump();
        mServer.dropHeld();
        mServer.setHoldReplies(false);
        EXPECT_FALSE(mServer.requests().empty());
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // an id, so an empty list is reported by the line above and handled here, because back()
        // on an empty vector is undefined.
        return mServer.requests().empty() ? QDUUID() : mServer.requests().back().transferId;
    }
};

TEST_F(TransferDownloadTest, HandWrittenRepliesCompleteAnInventoryItemDownload)
{
    const QDUUID asset = QDUUID::generateNewID();
    AssetOutcome outcome;
    const QDUUID transfer_id = startHeld(asset, outcome);

    const auto& request = mServer.requests().back();
    EXPECT_EQ(request.sourceType, 3);
    EXPECT_EQ(request.channelType, 2);
    EXPECT_EQ(request.priority, 100.f);
    // The expected block is compared byte for byte, so the order of the ids matters. The same
    // bytes then serve as the parameters of the hand-written TransferInfo.
    Bytes params;
    for (const QDUUID& id : {mAgent, mSession, mOwner, mTask, mItem, asset})
    {
        appendId(params, id);
    }
    appendLE(params, U32(QDAssetType::AT_NOTECARD), 4);
    EXPECT_EQ(request.params, params);

    // Status 0 accepts the transfer and announces 5 bytes. In the packet that follows, status 1
    // marks the last one; a packet with status 0 would leave the transfer waiting for more.
    mSim.sendRaw(infoDatagram(7001, transfer_id, 0, 5, params), mSim.client());
    mSim.sendRaw(packetDatagram(7002, transfer_id, 0, 1, {'h', 'e', 'l', 'l', 'o'}), mSim.client());
    mClient.receive();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.id, asset);
    EXPECT_EQ(readCached(asset, QDAssetType::AT_NOTECARD), (Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(target(transfer_id), nullptr);
    EXPECT_GT(gTransferManager.getTransferBitsIn(TRANSFER_CHANNEL_ASSET), 0);
}

TEST_F(TransferDownloadTest, PrioritySetsTheRequestedPriority)
{
    AssetOutcome outcome;
    // The replies stay held, since only the two requests are examined. The priority flag adds 1 to
    // the base of 100, giving 101 for the item request and 100 for the estate request.
    mServer.setHoldReplies(true);
    requestItem(QDUUID::generateNewID(), outcome, true);
    mStorage->getEstateAsset(mSim.host(), mAgent, mSession, QDUUID::generateNewID(), QDAssetType::AT_NOTECARD,
                             ESTATE_ASSET_COVENANT, qdtest::recordOutcome(outcome), nullptr, false);
    mSim.pump();
    ASSERT_EQ(mServer.requests().size(), 2u);
    EXPECT_EQ(mServer.requests()[0].priority, 101.f);
    EXPECT_EQ(mServer.requests()[1].priority, 100.f);
    // The estate block: agent, session and the estate kind.
    Bytes estate;
    appendId(estate, mAgent);
    appendId(estate, mSession);
    // The block is 16 + 16 + 4 = 36 bytes and names no asset id, so the peer has to choose the
    // asset by its kind.
    appendLE(estate, 0, 4);
    EXPECT_EQ(mServer.requests()[1].sourceType, 4);
    EXPECT_EQ(mServer.requests()[1].params, estate);
}

// Packets that come before the info or ahead of their turn are held until what they wait for
// arrives. In the last case packet 3 waits for packet 2, which completes the transfer, so the
// second copy of 3 reaches a transfer that is already over and must not call back again.
TEST_F(TransferDownloadTest, PacketsArriveInAnyOrderAroundTheirInfo)
{
    // Held replies: 0 is the TransferInfo, 1 to 3 the packets of 2500 bytes.
    const struct
    {
        const char* name;
        std::vector<std::size_t> order;
    } cases[] = {
        {"in order", {0, 1, 2, 3}},
        {"packets before their info", {2, 3, 1, 0}},
        {"reversed after the info", {0, 3, 2, 1}},
        {"repeated datagrams", {0, 1, 1, 3, 2, 3}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh id for each case matters because the bytes are the same each time: a file cached
        // by an earlier case would make the comparison at the end pass by itself.
        const QDUUID asset = QDUUID::generateNewID();
        const Bytes bytes = patterned(2500);
        mServer.addAsset(asset, bytes);
        mServer.setHoldReplies(true);
        AssetOutcome outcome;
        requestItem(asset, outcome);
        mSim.pump();
        // Guards the indexes 0 to 3 used below and confirms that the 2500 bytes were split into
        // three packets.
        ASSERT_EQ(mServer.heldCount(), 4u);
        for (std::size_t index : c.order)
        {
            mServer.sendHeld(index);
        }
        // Sending a held reply does not remove it, which is what lets a case send one twice.
        // Without this call the next case would find more than four.
        mServer.dropHeld();
        run(2);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(readCached(asset, QDAssetType::AT_NOTECARD), bytes);
    }
}

// Status -2 becomes -4 and -3 becomes -5; -1 and the unexpected 3 both end as the general failure
// -1. The count is taken anew for each case, so a file left behind shows up in the case that left
// it.
TEST_F(TransferDownloadTest, RefusalsMapToAssetResultsAndLeaveNoTemporaryFile)
{
    const struct
    {
        S32 status;
        S32 result;
    } cases[] = {{-2, -4}, {-3, -5}, {-1, -1}, {3, -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.status);
        const std::size_t before = cacheEntries();
        mServer.setReplyStatus(c.status);
        AssetOutcome outcome;
        requestItem(QDUUID::generateNewID(), outcome);
        run(2);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.status, c.result);
        EXPECT_EQ(outcome.ext, QD_EXSTAT_NONE);
        EXPECT_EQ(cacheEntries(), before);
    }
}

TEST_F(TransferDownloadTest, AFailedTransferAfterDataRemovesItsTemporaryFile)
{
    const std::size_t before = cacheEntries();
    AssetOutcome outcome;
    const QDUUID asset = QDUUID::generateNewID();
    const QDUUID transfer_id = startHeld(asset, outcome);
    // The info announces 3000 bytes but only the first 1000 arrive, with status 0, so the transfer
    // stays open with its data in a temporary file. Packet 1 then carries -1 and ends it.
    mServer.sendInfo(transfer_id, 2, 0, 3000, {});
    mServer.sendPacket(transfer_id, 2, 0, 0, patterned(1000));
    run(1);
    // Proves that a temporary file was really there; without this check the equal counts at the
    // end could also mean that none was ever made.
    EXPECT_EQ(cacheEntries(), before + 1);
    mServer.sendPacket(transfer_id, 2, 1, -1, {});
    run(1);
    EXPECT_EQ(outcome.status, -1);
    EXPECT_EQ(cacheEntries(), before);
    EXPECT_TRUE(readCached(asset, QDAssetType::AT_NOTECARD).empty());
}

TEST_F(TransferDownloadTest, TheDataIsStoredUnderTheRequestedIdWhateverThePeerEchoes)
{
    qdtest::LogCapture log;
    const QDUUID asset = QDUUID::generateNewID();
    const QDUUID other = QDUUID::generateNewID();
    // Only the other asset is known to the server, so the bytes that arrive are those of the
    // echoed id, yet they are filed under the id the client asked for and the difference is logged
    // as a warning.
    mServer.addAsset(other, patterned(1500));
    mServer.setEchoedAssetId(other);
    AssetOutcome outcome;
    requestItem(asset, outcome);
    run(3);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.id, asset);
    EXPECT_EQ(readCached(asset, QDAssetType::AT_NOTECARD), patterned(1500));
    EXPECT_FALSE(QDFileSystem::getExists(other, QDAssetType::AT_NOTECARD));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "instead of " + asset.asString()));

    // A null id in the echoed block refuses the transfer, which is aborted.
    mServer.addAsset(QDUUID(), patterned(10));
    mServer.setEchoedAssetId(QDUUID());
    AssetOutcome refused;
    requestItem(QDUUID::generateNewID(), refused);
    run(3);
    EXPECT_EQ(refused.status, -1);
    // The client does more than report the failure to its caller: it also tells the peer to stop.
    EXPECT_EQ(mServer.abortsReceived().size(), 1u);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "QDTransferManager::processTransferInfo: bad parameters."));
}

TEST_F(TransferDownloadTest, HostileOrStrayMessagesAreDroppedWithWarnings)
{
    AssetOutcome outcome;
    const QDUUID transfer_id = startHeld(QDUUID::generateNewID(), outcome);
    // Capturing starts after the request has gone out, so the counts below cover only the messages
    // sent from here on.
    qdtest::LogCapture log;

    const QDUUID stray = QDUUID::generateNewID();
    mServer.sendPacket(stray, 2, 0, 0, {1});
    mServer.sendInfo(stray, 2, 0, 1, {});
    mServer.sendAbort(stray, 2);
    // Channel types no peer may open, both ways.
    mServer.sendPacket(transfer_id, 9, 0, 0, {1});
    mServer.sendPacket(transfer_id, -1, 0, 0, {1});
    mServer.sendInfo(transfer_id, 1000000, 0, 1, {});
    // Data and parameters one byte over their limits, then at the limit.
    mServer.sendPacket(transfer_id, 2, 1, 0, Bytes(2049, 1));
    mServer.sendInfo(transfer_id, 2, 0, 1, Bytes(1025, 1));
    // The only message here that the waiting transfer accepts: exactly 2048 bytes on the right
    // channel. With no info yet, it is held, which explains the held count of 1 at the end.
    mServer.sendPacket(transfer_id, 2, 2, 0, Bytes(2048, 2));
    run(1);

    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Didn't find matching transfer for " + stray.asString() +
                                                      " processing packet 0 from " +
                                                      mSim.host().getIPandPort()));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                             "TransferInfo for unknown transfer!  Not able to handle this yet!"));
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN, "Couldn't find transfer " + stray.asString() + " to abort!"));
    EXPECT_EQ(log.count("for unknown channel type"), 3u);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Invalid transfer packet size 2049"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "QDTransferManager::processTransferInfo params too big."));
    // The three messages with channel types 9, -1 and 1000000 must not have created channels of
    // their own beside the one the request uses.
    ASSERT_EQ(gTransferManager.getTransferConnection(mSim.host())->getTargetChannels().size(), 1u);
    QDTransferTarget* waiting = target(transfer_id);
    ASSERT_NE(waiting, nullptr);
    // The info with 1025 bytes of parameters was dropped whole, so the transfer still waits for
    // one and the caller has heard nothing.
    EXPECT_FALSE(waiting->gotInfo());
    EXPECT_EQ(waiting->getHeldCount(), 1u);
    EXPECT_EQ(outcome.calls, 0);
}

// Numbering starts at 1 and no info is sent, so nothing can be written out and each packet stays
// in the hold. The 101st still fits; the 102nd ends the transfer with -1, sends one abort to the
// peer and removes the target.
TEST_F(TransferDownloadTest, TheHoldKeepsOneHundredAndOnePacketsAndAbortsOnTheNext)
{
    AssetOutcome outcome;
    const QDUUID transfer_id = startHeld(QDUUID::generateNewID(), outcome);
    for (S32 packet = 1; packet <= 101; ++packet)
    {
        mServer.sendPacket(transfer_id, 2, packet, 0, {U8(packet)});
    }
    run(1);
    ASSERT_NE(target(transfer_id), nullptr);
    EXPECT_EQ(target(transfer_id)->getHeldCount(), 101u);
    EXPECT_EQ(outcome.calls, 0);

    qdtest::LogCapture log;
    mServer.sendPacket(transfer_id, 2, 102, 0, {1});
    run(1);
    EXPECT_EQ(target(transfer_id), nullptr);
    EXPECT_EQ(outcome.status, -1);
    ASSERT_EQ(mServer.abortsReceived().size(), 1u);
    EXPECT_EQ(mServer.abortsReceived()[0], transfer_id);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Too many delayed packets processing transfer " +
                                                      transfer_id.asString() + " from " +
                                                      mSim.host().getIPandPort()));
}

TEST_F(TransferDownloadTest, AbortsFromThePeerAndTheLossOfTheCircuitEndTransfers)
{
    AssetOutcome aborted;
    const QDUUID transfer_id = startHeld(QDUUID::generateNewID(), aborted);
    mServer.sendAbort(transfer_id, 2);
    run(1);
    EXPECT_EQ(aborted.calls, 1);
    EXPECT_EQ(aborted.status, -1);
    // The client answers the peer's abort with one of its own for the same transfer.
    ASSERT_EQ(mServer.abortsReceived().size(), 1u);
    EXPECT_EQ(mServer.abortsReceived()[0], transfer_id);

    AssetOutcome lost;
    startHeld(QDUUID::generateNewID(), lost);
    EXPECT_EQ(gTransferManager.getConnectionCount(), 1u);
    // Removing the circuit ends its transfers at once: the callback has already run when the call
    // returns, with no pump or receive in between.
    mClient->getCircuitTable().removeCircuitData(mSim.host());
    EXPECT_EQ(lost.calls, 1);
    EXPECT_EQ(lost.status, -1);
    EXPECT_EQ(gTransferManager.getConnectionCount(), 0u);
}

// The peer reports success, with size 0 and a last packet without data, but the caller gets -4,
// the same result as for a refusal with status -2.
TEST_F(TransferDownloadTest, AnEmptyTransferWithoutDataIsReportedMissing)
{
    AssetOutcome outcome;
    const QDUUID asset = QDUUID::generateNewID();
    const QDUUID transfer_id = startHeld(asset, outcome);
    qdtest::LogCapture log;
    mServer.sendInfo(transfer_id, 2, 0, 0, {});
    mServer.sendPacket(transfer_id, 2, 0, 1, {});
    run(1);
    EXPECT_EQ(outcome.status, -4);
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN, "downloadCompleteCallback has non-existent or zero-size asset!"));
}

TEST_F(TransferDownloadTest, EstateAssetsComeFromTheirKind)
{
    const QDUUID covenant = QDUUID::generateNewID();
    mServer.addAsset(covenant, patterned(700));
    // The server finds the asset by its kind, while the id passed to the client below decides
    // where the data is cached.
    mServer.setEstateAsset(ESTATE_ASSET_COVENANT, covenant);
    AssetOutcome outcome;
    mStorage->getEstateAsset(mSim.host(), mAgent, mSession, covenant, QDAssetType::AT_NOTECARD,
                             ESTATE_ASSET_COVENANT, qdtest::recordOutcome(outcome), nullptr);
    run(3);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(readCached(covenant, QDAssetType::AT_NOTECARD), patterned(700));
}

TEST_F(TransferDownloadTest, ShutDownEndsTransfersWithoutCallingTheGoneStorage)
{
    AssetOutcome outcome;
    startHeld(QDUUID::generateNewID(), outcome);
    qdtest::LogCapture log;
    // The global must be cleared before the cleanup: an ending transfer that finds no storage logs
    // a warning and skips the callback, so the outcome stays untouched.
    gAssetStorage = nullptr;
    gTransferManager.cleanup();
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Aborting vfile transfer after asset storage shut down!"));
    EXPECT_FALSE(gTransferManager.isValid());
    // Cleanup leaves the manager invalid until init() is called. Both globals are put back so that
    // whatever runs after this test finds them in working order; mStorage owned the storage all
    // along.
    gTransferManager.init();
    gAssetStorage = mStorage.get();
}

// The callback removes the circuit, which ends the connection and with it the transfer that is
// still making the call. That must neither call back a second time nor leave a connection behind.
TEST_F(TransferDownloadTest, ACallbackMayEndTheConnectionOfItsOwnTransfer)
{
    // The caller hears of the refusal and drops the region at once.
    const struct
    {
        const char* name;
        std::function<void()> reply;
    } cases[] = {
        {"refused", [this] { mServer.setReplyStatus(-2); }},
        {"completed", [this] { mServer.setReplyStatus(0); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The callback of the previous case removed the circuit, so each case has to enable it
        // again.
        mClient->enableCircuit(mSim.host(), FALSE);
        // The reply status stays set on the server, so the second case has to put it back to 0
        // after the refusal of the first.
        c.reply();
        const QDUUID asset = QDUUID::generateNewID();
        mServer.addAsset(asset, patterned(1200));
        int calls = 0;
        mStorage->getInvItemAsset(
            mSim.host(), mAgent, mSession, mOwner, mTask, mItem, asset, QDAssetType::AT_NOTECARD,
            [&](const QDUUID&, QDAssetType::EType, void*, S32, QDExtStat)
            {
                ++calls;
                mClient->getCircuitTable().removeCircuitData(mSim.host());
            },
            nullptr);
        run(3);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(gTransferManager.getConnectionCount(), 0u);
    }
}

} // namespace
