// Transfers a peer asks of the client: assets served from the client's
// cache through the asset storage, in priority order and under the
// circuit's asset budget, with the refusals, duplicates and lost deliveries
// the peer can cause.

#include "transfertestfixture.h"

#include "messagetemplatetest.h"
#include "qdcircuit.h"
#include "qdlogcapture.h"
#include "qdtemplatemessagebuilder.h"
#include "qdtemplatemessagereader.h"
#include "qdtransfersourceasset.h"

namespace
{

using qdtest::appendLE;
using qdtest::Bytes;
using qdtest::patterned;
using qdtest::putCached;

// Plays a simulator that asks the client for assets and checks what the client sends back.
// Requests go out through mServer, or field by field through mSim where a test needs control of
// the ids or wants bad values, and run() moves the exchange on. Cached assets are served at once;
// for others the source waits until a test answers through mStorage. The observer added in SetUp()
// notes every TransferPacket in order of arrival, which is how the tests see who was served first.
// setBudget() decides how much a pass may send.
class TransferUploadTest : public qdtest::TransferFixture
{
protected:
    void SetUp() override
    {
        TransferFixture::SetUp();
        mSim.addObserver(
            [this](const qdtest::TestSimulator::Received& received, QDTemplateMessageReader& reader)
            {
                if (received.name == "TransferPacket")
                {
                    QDUUID id;
                    reader.getUUID(_PREHASH_TransferData, _PREHASH_TransferID, id);
                    // Both lists grow together, so the same index, or back(), names the same
                    // packet in each.
                    mPacketOrder.push_back(id);
                    mPacketDatagrams.push_back(received.bytes);
                }
            });
    }

    // Looked up afresh on each call, since some tests remove the circuit and a kept pointer would
    // then dangle.
    QDCircuitData* circuit() { return mClient->findCircuit(mSim.host()); }

    // The asset budget of the circuit, in bits; the test clock stands still
    // so it does not refill.
    void setBudget(F32 bits) { circuit()->getThrottleGroup().setAvailable(TC_ASSET, bits); }

    // The id is new each time, and the seed varies the content, so a test with several transfers
    // can tell whose bytes arrived.
    QDUUID cachedSound(std::size_t size, U8 seed = 1)
    {
        const QDUUID id = QDUUID::generateNewID();
        putCached(id, QDAssetType::AT_SOUND, patterned(size, seed));
        return id;
    }

    // Holds one entry per packet, not per transfer: an asset of 3000 bytes adds its transfer id
    // three times.
    std::vector<QDUUID> mPacketOrder;
    std::vector<Bytes> mPacketDatagrams;
};

TEST_F(TransferUploadTest, CachedAssetsGoOutInThousandBytePackets)
{
    // 2000 bytes fill two packets exactly and no empty third one follows; one byte more needs a
    // packet of its own.
    const struct
    {
        std::size_t size;
        std::vector<std::size_t> packets;
    } cases[] = {{2000, {1000, 1000}}, {2001, {1000, 1000, 1}}, {1, {1}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        const QDUUID asset = cachedSound(c.size);
        const QDUUID transfer_id = mServer.requestAsset(asset, QDAssetType::AT_SOUND);
        run(3);
        const auto* in = mServer.incoming(transfer_id);
        ASSERT_NE(in, nullptr);
        ASSERT_TRUE(in->gotInfo);
        EXPECT_EQ(in->infoStatus, 0);
        EXPECT_EQ(in->size, S32(c.size));
        EXPECT_EQ(in->targetType, 0);
        // The info reply repeats the request's parameters: the asset id, then the type as four
        // bytes, lowest first.
        Bytes params(asset.mData, asset.mData + 16);
        appendLE(params, U32(QDAssetType::AT_SOUND), 4);
        EXPECT_EQ(in->params, params);
        ASSERT_EQ(in->data.size(), c.packets.size());
        for (std::size_t i = 0; i < c.packets.size(); ++i)
        {
            EXPECT_EQ(in->data.at(S32(i)).size(), c.packets[i]);
            // Only the last packet carries status 1, which ends the transfer; those before it
            // carry 0.
            EXPECT_EQ(in->statuses.at(S32(i)), i + 1 == c.packets.size() ? 1 : 0);
        }
        EXPECT_EQ(in->assembled(), patterned(c.size));
        // The source is gone once its last packet is out.
        EXPECT_EQ(gTransferManager.findTransferSource(transfer_id), nullptr);
    }

    // The last packet as written on the wire: reliable, message 24, the id,
    // channel 2, packet 0, status DONE and one byte of data.
    const Bytes& datagram = mPacketDatagrams.back();
    ASSERT_GE(datagram.size(), 37u);
    EXPECT_TRUE(datagram[0] & 0x40);
    Bytes expected = {0x18};
    const QDUUID transfer_id = mPacketOrder.back();
    expected.insert(expected.end(), transfer_id.mData, transfer_id.mData + 16);
    appendLE(expected, 2, 4);
    appendLE(expected, 0, 4);
    appendLE(expected, 1, 4);
    // The length of the data is a field of two bytes, unlike the fields of four before it.
    appendLE(expected, 1, 2);
    expected.push_back(patterned(1)[0]);
    // The six bytes in front of the message number are left out of the comparison, and so is
    // anything after the data.
    EXPECT_EQ(Bytes(datagram.begin() + 6, datagram.begin() + 6 + std::ptrdiff_t(expected.size())), expected);
}

TEST_F(TransferUploadTest, TheStorageAnswerDecidesTheReply)
{
    // storage_result is what the storage answers and info_status what the peer then reads: -4
    // becomes -2, while the other failures all become -1. In the rows that never ask the storage,
    // storage_result is not used.
    const struct
    {
        const char* name;
        QDAssetType::EType type;
        S32 storage_result;
        S32 info_status;
        bool asks_storage;
    } cases[] = {
        {"not in the database", QDAssetType::AT_SOUND, -4, -2, true},
        {"failed", QDAssetType::AT_SOUND, -1, -1, true},
        {"timed out", QDAssetType::AT_SOUND, -23016, -1, true},
        {"type not fetched by id", QDAssetType::AT_NOTECARD, 0, -1, false},
        {"type unknown", QDAssetType::EType(77), 0, -1, false},
    };
    // The notecard row means something only while this type may not be fetched by id.
    ASSERT_FALSE(QDAssetType::lookupIsAssetFetchByIDAllowed(QDAssetType::AT_NOTECARD));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so the counts below see only this case's fetch.
        mStorage->mQueued.clear();
        const QDUUID asset = QDUUID::generateNewID();
        const QDUUID transfer_id = mServer.requestAsset(asset, c.type);
        run(2);
        const auto* in = mServer.incoming(transfer_id);
        ASSERT_NE(in, nullptr);
        if (c.asks_storage)
        {
            // Until the storage answers, the source has nothing to send.
            EXPECT_FALSE(in->gotInfo);
            EXPECT_TRUE(in->data.empty());
            ASSERT_EQ(mStorage->mQueued.size(), 1u);
            mStorage->answer(asset, c.type, c.storage_result);
            run(2);
        }
        else
        {
            EXPECT_TRUE(mStorage->mQueued.empty());
        }
        EXPECT_TRUE(in->gotInfo);
        EXPECT_EQ(in->infoStatus, c.info_status);
        EXPECT_TRUE(in->data.empty());
        // A refusal ends the source just as a finished transfer does.
        EXPECT_EQ(gTransferManager.findTransferSource(transfer_id), nullptr);
    }
}

TEST_F(TransferUploadTest, AnAnswerForAGoneSourceIsIgnored)
{
    qdtest::LogCapture log;
    const QDUUID asset = QDUUID::generateNewID();
    const QDUUID transfer_id = mServer.requestAsset(asset, QDAssetType::AT_SOUND);
    // The request has to reach the client and start its fetch before the abort arrives, or there
    // would be no answer left to come.
    run(1);
    mServer.sendAbort(transfer_id, 2);
    run(1);
    EXPECT_EQ(gTransferManager.findTransferSource(transfer_id), nullptr);
    // The asset is now cached and the answer reports success, so the missing source is the only
    // reason that nothing is sent.
    putCached(asset, QDAssetType::AT_SOUND, patterned(10));
    mStorage->answer(asset, QDAssetType::AT_SOUND, 0);
    run(1);
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "Aborting transfer " + transfer_id.asString() +
                                                      " callback, transfer source went away"));
    EXPECT_TRUE(mServer.incoming(transfer_id)->data.empty());
}

TEST_F(TransferUploadTest, ARepeatedRequestIsIgnoredAndTheQueueIsBounded)
{
    qdtest::LogCapture log;
    const QDUUID asset = QDUUID::generateNewID();
    // Built by hand because the test has to choose the transfer id, so that it can send the same
    // one twice.
    auto request = [&](const QDUUID& transfer_id)
    {
        Bytes params(asset.mData, asset.mData + 16);
        appendLE(params, U32(QDAssetType::AT_SOUND), 4);
        QDTemplateMessageBuilder& b = mSim.start("TransferRequest");
        b.nextBlock(_PREHASH_TransferInfo);
        b.addUUID(_PREHASH_TransferID, transfer_id);
        b.addS32(_PREHASH_ChannelType, 2);
        b.addS32(_PREHASH_SourceType, 2);
        b.addF32(_PREHASH_Priority, 1.f);
        b.addBinaryData(_PREHASH_Params, params.data(), S32(params.size()));
        mSim.send(true);
    };
    const QDUUID first = QDUUID::generateNewID();
    request(first);
    request(first);
    run(1);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                             "Duplicate request for transfer " + first.asString() + ", aborting!"));
    QDTransferSourceChannel* channel = gTransferManager.getSourceChannel(mSim.host(), TRANSFER_CHANNEL_ASSET);
    // The asset is not cached and the storage is never answered, so sources stay in the queue and
    // can be counted.
    EXPECT_EQ(channel->getQueueSize(), 1u);

    // The first request already holds one place. The loop sends the maximum plus 4 more, of which
    // the maximum less 1 fit, so exactly 5 are turned away.
    for (std::size_t i = 1; i < QD_TRANSFER_MAX_QUEUED_SOURCES + 5; ++i)
    {
        request(QDUUID::generateNewID());
        // Lets the client take the requests in batches of fifty instead of all at the end.
        if (i % 50 == 0)
        {
            run(1);
        }
    }
    run(1);
    EXPECT_EQ(channel->getQueueSize(), QD_TRANSFER_MAX_QUEUED_SOURCES);
    EXPECT_EQ(log.count("Too many transfers queued for "), 5u);
}

TEST_F(TransferUploadTest, RequestsWithBadParametersCreateNothing)
{
    qdtest::LogCapture log;
    // Leaves the source type, the channel and the parameters open, so each call below can spoil
    // one of them.
    auto request = [&](S32 source_type, S32 channel, const Bytes& params)
    {
        QDTemplateMessageBuilder& b = mSim.start("TransferRequest");
        b.nextBlock(_PREHASH_TransferInfo);
        b.addUUID(_PREHASH_TransferID, QDUUID::generateNewID());
        b.addS32(_PREHASH_ChannelType, channel);
        b.addS32(_PREHASH_SourceType, source_type);
        b.addF32(_PREHASH_Priority, 1.f);
        b.addBinaryData(_PREHASH_Params, params.data(), S32(params.size()));
        mSim.send(true);
    };
    // Each request fails a different check: 1025 bytes of parameters, then source type 3, then
    // channel 5. All are sent before run(), so one refusal must not keep the next request from
    // being handled.
    request(2, 2, Bytes(1025, 1));
    request(3, 2, Bytes(100, 1));
    request(2, 5, Bytes(20, 1));
    // Too short to name an asset: answered as a blocked request.
    request(2, 2, Bytes(3, 1));
    run(2);
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN, "QDTransferManager::processTransferRequest params too big."));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Unknown transfer source type: 3"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                             "QDTransferManager::processTransferRequest couldn't create transfer source!"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "TransferRequest for unknown channel type 5"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Attempted to request blocked asset "));
    // Whatever the reason for the refusal, no source is left in the queue.
    EXPECT_EQ(gTransferManager.getSourceChannel(mSim.host(), TRANSFER_CHANNEL_ASSET)->getQueueSize(), 0u);
}

TEST_F(TransferUploadTest, SourcesAreServedByPriorityWithoutInterleaving)
{
    // The sizes give three, three and two packets, eight in all. The seeds differ so that mixed-up
    // data would show at the end.
    const QDUUID a = cachedSound(3000, 1);
    const QDUUID b = cachedSound(3000, 2);
    const QDUUID c = cachedSound(2000, 3);
    // One packet per pass: the budget is spent by the first.
    auto pass = [&]()
    {
        // A single bit is still more than nothing, so one packet may go; it overdraws the budget
        // and ends the pass.
        setBudget(1.f);
        run(1);
    };
    const QDUUID ta = mServer.requestAsset(a, QDAssetType::AT_SOUND, 10.f);
    const QDUUID tb = mServer.requestAsset(b, QDAssetType::AT_SOUND, 10.f);
    // Two passes send two of the three packets of one source, so the request that follows arrives
    // in the middle of a transfer.
    pass();
    pass();
    const QDUUID tc = mServer.requestAsset(c, QDAssetType::AT_SOUND, 50.f);
    // Six packets remain, so ten passes leave some to spare; the count below shows that the spare
    // ones send nothing.
    for (int i = 0; i < 10; ++i)
    {
        pass();
    }
    ASSERT_EQ(mPacketOrder.size(), 8u);
    // Equal priorities go one after the other; the later, higher one is
    // served from the pass after it joined.
    const QDUUID first = mPacketOrder[0];
    // The test does not fix which of two equal priorities goes first, only that the other waits
    // until it is finished.
    const QDUUID second = first == ta ? tb : ta;
    EXPECT_EQ(mPacketOrder[1], first);
    EXPECT_EQ(mPacketOrder[2], tc);
    EXPECT_EQ(mPacketOrder[3], tc);
    // The interrupted source goes on with its third packet once the higher one is done, and still
    // ahead of its equal.
    EXPECT_EQ(mPacketOrder[4], first);
    EXPECT_EQ(mPacketOrder[5], second);
    EXPECT_EQ(mPacketOrder[6], second);
    EXPECT_EQ(mPacketOrder[7], second);
    EXPECT_EQ(mServer.incoming(ta)->assembled(), patterned(3000, 1));
    EXPECT_EQ(mServer.incoming(tb)->assembled(), patterned(3000, 2));
    EXPECT_EQ(mServer.incoming(tc)->assembled(), patterned(2000, 3));
}

TEST_F(TransferUploadTest, ASourceWithoutDataLetsTheNextOneSend)
{
    // The higher source waits for the storage; the lower one is cached.
    const QDUUID waiting = QDUUID::generateNewID();
    const QDUUID cached = cachedSound(1500);
    const QDUUID tw = mServer.requestAsset(waiting, QDAssetType::AT_SOUND, 90.f);
    const QDUUID tc = mServer.requestAsset(cached, QDAssetType::AT_SOUND, 10.f);
    // Enough for one packet only: if the waiting source used up the pass, the cached one would
    // send nothing.
    setBudget(1.f);
    run(1);
    ASSERT_EQ(mPacketOrder.size(), 1u);
    EXPECT_EQ(mPacketOrder[0], tc);

    putCached(waiting, QDAssetType::AT_SOUND, patterned(100));
    mStorage->answer(waiting, QDAssetType::AT_SOUND, 0);
    setBudget(1.f);
    run(1);
    ASSERT_EQ(mPacketOrder.size(), 2u);
    // The cached sound still has 500 bytes to send, but the higher source has its data now and
    // goes first.
    EXPECT_EQ(mPacketOrder[1], tw);
}

TEST_F(TransferUploadTest, ThePassStopsAtTheBudgetAndWhileTheCircuitIsBlocked)
{
    const QDUUID asset = cachedSound(20000);
    const QDUUID transfer_id = mServer.requestAsset(asset, QDAssetType::AT_SOUND);
    setBudget(0.f);
    run(1);
    EXPECT_TRUE(mPacketOrder.empty());

    // Room for one whole packet: it goes, and one more that overdraws.
    setBudget(1100.f * 8.f);
    run(1);
    EXPECT_EQ(mPacketOrder.size(), 2u);
    EXPECT_LT(circuit()->getThrottleGroup().getAvailable(TC_ASSET), 0.f);

    // Ample budget, so that the blocked circuit is the only thing that can hold the packets back.
    setBudget(100000.f);
    // Four pings started with no reply taken in between are enough to block the circuit, as the
    // assertion confirms.
    for (int i = 0; i < 4; ++i)
    {
        circuit()->pingTimerStart();
    }
    ASSERT_TRUE(circuit()->isBlocked());
    run(1);
    EXPECT_EQ(mPacketOrder.size(), 2u);
    // A blocked circuit only delays the source; it stays in place with the rest of its data.
    EXPECT_NE(gTransferManager.findTransferSource(transfer_id), nullptr);
}

TEST_F(TransferUploadTest, AFailedReliableDeliveryAbortsTheSource)
{
    const QDUUID asset = cachedSound(5000);
    const QDUUID transfer_id = mServer.requestAsset(asset, QDAssetType::AT_SOUND);
    mSim.pump();
    mSim.setFaults(1.f, 0.f, 0.f, 0.f);
    // One of the five packets goes out, so the source still has data and must still exist when the
    // delivery fails.
    setBudget(1.f);
    mClient.pass();
    ASSERT_NE(gTransferManager.findTransferSource(transfer_id), nullptr);
    // Nothing more is sent; the packet out is resent until its tries run out.
    for (int i = 0; i < 4; ++i)
    {
        // Blocks the circuit, as in the budget test, so the resends concern just the packet
        // already out.
        circuit()->pingTimerStart();
    }
    qdtest::LogCapture log;
    // Stops as soon as the source is gone; the limit of 30 turns a source that never ends into a
    // failed check instead of an endless loop.
    for (int i = 0; i < 30 && gTransferManager.findTransferSource(transfer_id); ++i)
    {
        mSim.pump();
        mClient.pass(3.0);
    }
    EXPECT_EQ(gTransferManager.findTransferSource(transfer_id), nullptr);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Aborting reliable transfer " + transfer_id.asString() +
                                                      " due to failed reliable resends!"));
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_INFO, "QDTransferSource::Aborting transfer " + transfer_id.asString()));
}

TEST_F(TransferUploadTest, TheLossOfTheCircuitAbortsItsSources)
{
    // Not cached, so the source is still waiting for the storage when the circuit goes.
    const QDUUID asset = QDUUID::generateNewID();
    const QDUUID transfer_id = mServer.requestAsset(asset, QDAssetType::AT_SOUND);
    run(1);
    ASSERT_NE(gTransferManager.findTransferSource(transfer_id), nullptr);
    qdtest::LogCapture log;
    mClient->getCircuitTable().removeCircuitData(mSim.host());
    // Checked without another run(): removing the circuit ends its sources within the call itself.
    EXPECT_EQ(gTransferManager.findTransferSource(transfer_id), nullptr);
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_INFO, "QDTransferSource::Aborting transfer " + transfer_id.asString()));
    // The storage's later answer finds nothing to serve.
    mStorage->answer(asset, QDAssetType::AT_SOUND, 0);
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "callback, transfer source went away"));
}

TEST_F(TransferUploadTest, SourcesEndBeforeTheCircuitReportsTheirPacketsLost)
{
    const QDUUID asset = cachedSound(20000);
    const QDUUID transfer_id = mServer.requestAsset(asset, QDAssetType::AT_SOUND);
    // One packet of twenty goes out, which leaves a live source and a reliable packet with no
    // acknowledgement at the same time.
    setBudget(1.f);
    // The client sends without the simulator reading, so nothing is
    // acknowledged.
    mClient.pass();
    ASSERT_NE(gTransferManager.findTransferSource(transfer_id), nullptr);
    qdtest::LogCapture log;
    // Removing the circuit both ends the source and reports the open packet as lost.
    mClient->getCircuitTable().removeCircuitData(mSim.host());
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_INFO, "QDTransferSource::Aborting transfer " + transfer_id.asString()));
    // This wording proves the order: the report of the lost packet looks for its source and no
    // longer finds it. With the source still there, the warning would be the one about failed
    // resends, as in the delivery test.
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Aborting reliable transfer " + transfer_id.asString() +
                                                      " but can't find the QDTransferSource object"));
}

TEST(QDTransferManagerDeathTest, InitialisingTwiceIsAProgrammingError)
{
    // Runs in a child process, so the message system set to null there does not touch the other
    // tests. The first init() has to succeed; the second one is fatal, and the line that puts the
    // pointer back is reached only if it is not.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QDMessageSystem* previous = gMessageSystem;
            gMessageSystem = nullptr;
            QDTransferManager manager;
            manager.init();
            manager.init();
            gMessageSystem = previous;
        },
        "fatal: Double initializing QDTransferManager!");
}

} // namespace
