/*
 * Feeds hand-built packets through a test message system into the transfer manager and watches its
 * lists, the files on disk and the recorded outcomes. A packet is first taken in by receive() and
 * then handled by the matching process call, which reads its fields from the message system.
 * Downloads start with requestFile and advance on data packets; uploads start with a peer's
 * request and advance on confirmations. The periodic pass, retransmitUnackedPackets, starts
 * waiting uploads, resends unconfirmed packets and drops transfers that cannot go on. Templates
 * must be registered before a packet can be read.
 */
#include "qdxfermanager.h"

#include "messagetestsystem.h"
#include "qddir.h"
#include "qdlogcapture.h"
#include "qdmessageprehash.h"
#include "qdrunframe.h"
#include "qdtemphome.h"
#include "xferoutcome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{

using Bytes = std::vector<U8>;

// Writes the low byte first: le(7685, 2) gives 05 1E. Taking a U64 keeps shifts of up to 56 bits
// defined.
Bytes le(U64 value, int size)
{
    Bytes out;
    for (int i = 0; i < size; ++i)
    {
        out.push_back(static_cast<U8>(value >> (8 * i)));
    }
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
    {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

const Bytes kHeader = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00};

Bytes sendXferPacket(U64 id, U32 packet, const Bytes& data)
{
    // The single byte 21 is the message number of a high-frequency template. The data follows a
    // two-byte length, as its template's variable field demands.
    return cat({kHeader, {21}, le(id, 8), le(packet, 4), le(data.size(), 2), data});
}

Bytes abortXfer(U64 id, S32 result)
{
    // A low-frequency number takes four bytes, high byte first, unlike the fields after it. The
    // cast keeps the bits of a negative result: -43 goes out as D5 FF FF FF.
    return cat({kHeader, {0xFF, 0xFF, 0x00, 0x01}, le(id, 8), le(static_cast<U32>(result), 4)});
}

// The defaults serve requests by file name; requests for a cached asset pass an id and a type
// instead.
Bytes requestXfer(U64 id, const std::string& name, U8 root, const Bytes& vfile = Bytes(16, 0),
                  U16 type = 0xFFFF)
{
    Bytes text(name.begin(), name.end());
    // The closing zero is part of the field and counts in its one-byte length, so "a.tmp" is sent
    // with length 6.
    text.push_back(0);
    // The two zero bytes after the root switch off deletion on completion and big packets, so
    // these uploads use packets of 1000 bytes and leave the file in place.
    return cat({kHeader,
                {0xFF, 0xFF, 0x01, 0x44},
                le(id, 8),
                le(text.size(), 1),
                text,
                {root},
                {0},
                {0},
                vfile,
                le(type, 2)});
}

using Outcome = qdtest::XferOutcome;
using qdtest::recordXferOutcome;

class QDXferProtocolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gDirUtilp->initAppDirs("Vantomere", mHome.path("app"));
        std::filesystem::create_directories(gDirUtilp->getExpandedFilename(QD_PATH_CACHE, ""));
        // Field order and sizes must match the byte builders above; a change on one side needs the
        // same change on the other, or later fields are read from the wrong place.
        mSystem.addTemplate(
            _PREHASH_SendXferPacket, 21, FREQ_HIGH,
            {{_PREHASH_XferID, MBT_SINGLE, {{_PREHASH_ID, MVT_U64, 8}, {_PREHASH_Packet, MVT_U32, 4}}},
             {_PREHASH_DataPacket, MBT_SINGLE, {{_PREHASH_Data, MVT_VARIABLE, 2}}}});
        mSystem.addTemplate(
            _PREHASH_ConfirmXferPacket, 12, FREQ_HIGH,
            {{_PREHASH_XferID, MBT_SINGLE, {{_PREHASH_ID, MVT_U64, 8}, {_PREHASH_Packet, MVT_U32, 4}}}});
        mSystem.addTemplate(
            _PREHASH_AbortXfer, 0xFFFF0001, FREQ_LOW,
            {{_PREHASH_XferID, MBT_SINGLE, {{_PREHASH_ID, MVT_U64, 8}, {_PREHASH_Result, MVT_S32, 4}}}});
        mSystem.addTemplate(_PREHASH_RequestXfer, 0xFFFF0144, FREQ_LOW,
                            {{_PREHASH_XferID,
                              MBT_SINGLE,
                              {{_PREHASH_ID, MVT_U64, 8},
                               {_PREHASH_Filename, MVT_VARIABLE, 1},
                               {_PREHASH_FilePath, MVT_U8, 1},
                               {_PREHASH_DeleteOnCompletion, MVT_BOOL, 1},
                               {_PREHASH_UseBigPackets, MVT_BOOL, 1},
                               {_PREHASH_VFileID, MVT_QDUUID, 16},
                               {_PREHASH_VFileType, MVT_S16, 2}}}});
        mLocal = mHome.path("wanted.dat");
        // Packets count as coming from this host, and the manager matches transfers by host as
        // well as by id.
        mSystem.system().setSender(mPeer);
    }

    // An empty local name stands for mLocal. The outcome is written through a raw pointer when the
    // download ends, so it must outlive the request.
    U64 request(Outcome& outcome, BOOL priority = FALSE, const std::string& local = std::string())
    {
        return mManager.requestFile(local.empty() ? mLocal : local, "remote.tmp", QD_PATH_CACHE, mPeer, FALSE,
                                    recordXferOutcome, reinterpret_cast<void**>(&outcome), priority);
    }

    void deliver(const Bytes& packet)
    {
        // A failed assertion here leaves this helper only; the calling test goes on.
        ASSERT_TRUE(mSystem.receive(packet));
        mManager.processReceiveData(&mSystem.system(), nullptr);
    }

    static Bytes read(const std::string& name)
    {
        std::ifstream in(name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The manager is declared after the temporary home, the clock and the message system, so it is
    // destroyed before them.
    qdtest::TempHome mHome;
    qdtest::TestClock mClock;
    qdtest::MessageTestSystem mSystem;
    QDXferManager mManager;
    const QDHost mPeer{0x0100007f, 13000};
    std::string mLocal;
};

TEST_F(QDXferProtocolTest, DownloadAcceptsPacketsInOrderAndCommitsOnTheLastOne)
{
    Outcome outcome;
    const U64 id = request(outcome);
    ASSERT_EQ(mManager.getReceiveList().size(), 1u);
    EXPECT_EQ(mManager.getReceiveList().front()->mStatus, XFER_IN_PROGRESS);

    qdtest::LogCapture log;
    // Packet 0: the 4-byte total size, then data; bits 28 to 30 are ignored.
    deliver(sendXferPacket(id, 0x70000000u, cat({le(6, 4), {'a', 'b', 'c'}})));
    // A repeat of the packet just taken is confirmed again, but its data is dropped: no 'x'
    // reaches the file.
    deliver(sendXferPacket(id, 0, {'x'}));
    EXPECT_TRUE(log.contains("Reconfirming xfer"));
    // A packet ahead of the expected one is dropped, not kept for later, so the peer has to send
    // it again in turn.
    deliver(sendXferPacket(id, 3, {'x'}));
    EXPECT_TRUE(log.contains("recv'd packet 3; expecting 1"));
    EXPECT_EQ(outcome.calls, 0);
    // This is packet 1 with the end mark. It completes the announced 6 bytes, and handling it
    // commits the file, calls back and takes the download off the list.
    deliver(sendXferPacket(id, 0x80000001u, {'d', 'e', 'f'}));

    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(read(mLocal), (Bytes{'a', 'b', 'c', 'd', 'e', 'f'}));
    EXPECT_TRUE(mManager.getReceiveList().empty());
}

TEST_F(QDXferProtocolTest, MalformedOrForeignDataIsIgnored)
{
    Outcome outcome;
    const U64 id = request(outcome);
    qdtest::LogCapture log;
    // One byte over the limit: a first packet holds at most the 4-byte size and 7680 bytes of
    // data, 7684 together.
    deliver(sendXferPacket(id, 0, Bytes(7685, 1)));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Received invalid xfer data size of 7685"));
    // Three bytes cannot hold the 4-byte size that packet 0 must begin with.
    deliver(sendXferPacket(id, 0, {1, 2, 3}));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Received invalid xfer data size of 3"));
    deliver(sendXferPacket(id + 1, 0, le(0, 4)));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "for non-existent xfer id"));
    // The right id from another host is not the download's data.
    mSystem.system().setSender(QDHost(0x0200007f, 13000));
    // The previous step logged the same text, so the log is emptied to make the next check prove
    // something.
    log.clear();
    deliver(sendXferPacket(id, 0, le(0, 4)));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "for non-existent xfer id"));
    mSystem.system().setSender(mPeer);
    ASSERT_EQ(mManager.getReceiveList().size(), 1u);
    // None of the refused packets moved the download on; it still waits for packet 0.
    EXPECT_EQ(mManager.getReceiveList().front()->mPacketNumber, 0);

    // The largest block is taken.
    deliver(sendXferPacket(id, 0, cat({le(7680, 4), Bytes(7680, 2)})));
    EXPECT_EQ(mManager.getReceiveList().front()->mPacketNumber, 1);
    EXPECT_EQ(outcome.calls, 0);
}

TEST_F(QDXferProtocolTest, PeerAbortEndsOnlyDownloadsAndKeepsTheLocalFile)
{
    {
        std::ofstream(mLocal) << "mine";
    }
    Outcome outcome;
    // Asking the peer to delete its temporary copy leaves ours as it is.
    const U64 id = mManager.requestFile(mLocal, "remote.tmp", QD_PATH_CACHE, mPeer, TRUE, recordXferOutcome,
                                        reinterpret_cast<void**>(&outcome));
    EXPECT_TRUE(std::filesystem::exists(mLocal));
    // The peer's own code, -43, is handed to the callback unchanged.
    ASSERT_TRUE(mSystem.receive(abortXfer(id, -43)));
    mManager.processAbort(&mSystem.system(), nullptr);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result, -43);
    EXPECT_TRUE(mManager.getReceiveList().empty());
    EXPECT_EQ(read(mLocal), (Bytes{'m', 'i', 'n', 'e'}));

    // Nothing listed under the id: ignored.
    ASSERT_TRUE(mSystem.receive(abortXfer(id, -1)));
    mManager.processAbort(&mSystem.system(), nullptr);
    EXPECT_EQ(outcome.calls, 1);
}

TEST_F(QDXferProtocolTest, RequestsAreMergedAndPriorityOnesStartFirst)
{
    Outcome a, b, p1, p2;
    // A limit of 0 keeps the requests waiting, so the whole list is in place before anything
    // starts.
    mManager.setMaxIncomingXfers(0);
    const U64 first = request(a, FALSE, mHome.path("a"));
    // Asking again for the same file gives back the first id and adds no entry, so five calls
    // leave four downloads.
    EXPECT_EQ(request(a, FALSE, mHome.path("a")), first);
    request(p1, TRUE, mHome.path("p1"));
    request(b, FALSE, mHome.path("b"));
    request(p2, TRUE, mHome.path("p2"));
    ASSERT_EQ(mManager.getReceiveList().size(), 4u);

    std::vector<std::string> started;
    // The limit rises by one each round, so one more download starts per pass and the order of
    // starting can be read off.
    for (S32 slots = 1; slots <= 4; ++slots)
    {
        mManager.setMaxIncomingXfers(slots);
        mManager.startPendingDownloads();
        for (const auto& xfer : mManager.getReceiveList())
        {
            const std::string name = std::filesystem::path(xfer->getFileName()).filename().string();
            if (xfer->mStatus == XFER_IN_PROGRESS &&
                std::find(started.begin(), started.end(), name) == started.end())
            {
                started.push_back(name);
            }
        }
    }
    // A priority request goes ahead of those already waiting, so p2, asked for last, starts before
    // p1. Ordinary ones keep the order of asking.
    EXPECT_EQ(started, (std::vector<std::string>{"p2", "p1", "a", "b"}));

    // With no circuit to the peer, the periodic pass ends every download.
    mManager.retransmitUnackedPackets();
    EXPECT_TRUE(mManager.getReceiveList().empty());
    EXPECT_EQ(a.result, XFER_ERR_CIRCUIT_GONE);
    EXPECT_EQ(p2.result, XFER_ERR_CIRCUIT_GONE);
}

TEST_F(QDXferProtocolTest, PeerRequestsReachOnlyAllowedFiles)
{
    const std::string cached = gDirUtilp->getExpandedFilename(QD_PATH_CACHE, "a.tmp");
    {
        std::ofstream(cached) << "cached";
    }
    struct Case
    {
        std::string name;
        U8 root;
        bool served;
    };
    const Case cases[] = {
        {"a.tmp", QD_PATH_CACHE, true},          {"data/a.tmp", QD_PATH_NONE, true},
        {"../a.tmp", QD_PATH_CACHE, false},      {"/etc/passwd", QD_PATH_NONE, false},
        {"a.tmp", QD_PATH_USER_SETTINGS, false},
    };
    U64 id = 100;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Emptying the list ties the counts below to this row's request.
        mManager.getSendList().clear();
        ASSERT_TRUE(mSystem.receive(requestXfer(++id, c.name, c.root)));
        mManager.processFileRequest(&mSystem.system(), nullptr);
        if (c.served)
        {
            ASSERT_EQ(mManager.getSendList().size(), 1u);
            // Both served rows end at the same file, since "data/a.tmp" is resolved into the cache
            // folder.
            EXPECT_EQ(mManager.getSendList().front()->getFileName(), cached);
            // The total is the length of the file's content, "cached", without the size prefix.
            EXPECT_EQ(mManager.getSendList().front()->mTotalSize, 6);
        }
        else
        {
            EXPECT_TRUE(mManager.getSendList().empty());
        }
    }
    EXPECT_TRUE(std::filesystem::exists(cached));

    // Cached assets by id: an unknown type is refused, a missing asset aborted.
    qdtest::LogCapture log;
    mManager.getSendList().clear();
    // The type 999 is turned down before any lookup of the asset.
    ASSERT_TRUE(mSystem.receive(requestXfer(200, "", 0, Bytes(16, 0x11), 999)));
    mManager.processFileRequest(&mSystem.system(), nullptr);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Invalid type for xfer request"));
    // This type is valid, so the request gets as far as the cache, where nothing is stored under
    // the id. Neither case leaves an upload on the list.
    ASSERT_TRUE(mSystem.receive(requestXfer(201, "", 0, Bytes(16, 0x11), QDAssetType::AT_NOTECARD)));
    mManager.processFileRequest(&mSystem.system(), nullptr);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "can't read cache file"));
    EXPECT_TRUE(mManager.getSendList().empty());
}

Bytes confirmXfer(U64 id, U32 packet)
{
    return cat({kHeader, {12}, le(id, 8), le(packet, 4)});
}

TEST_F(QDXferProtocolTest, UploadsAdvanceOnConfirmationsAndGiveUpAfterTwelveSends)
{
    // Without a circuit to the peer, the periodic pass would end the upload instead of sending.
    mSystem.system().enableCircuit(mPeer, FALSE);
    ASSERT_NE(mSystem.system().findCircuit(mPeer), nullptr);
    const std::string cached = gDirUtilp->getExpandedFilename(QD_PATH_CACHE, "up.tmp");
    {
        std::ofstream out(cached, std::ios::binary);
        // 2500 bytes make three packets: 0 and 1 with 1000 bytes each, and 2 with 500 and the end
        // mark.
        out << std::string(2500, 'u');
    }
    ASSERT_TRUE(mSystem.receive(requestXfer(300, "up.tmp", QD_PATH_CACHE)));
    mManager.processFileRequest(&mSystem.system(), nullptr);
    ASSERT_EQ(mManager.getSendList().size(), 1u);
    // The list owns the upload, so this pointer is good only while the entry stays there; it is
    // fetched anew for the second request.
    QDXfer* upload = mManager.getSendList().front().get();
    // The first request from a host waits for the pass that counts hosts.
    EXPECT_EQ(upload->mStatus, XFER_PENDING);
    mManager.retransmitUnackedPackets();
    EXPECT_EQ(upload->mStatus, XFER_IN_PROGRESS);
    EXPECT_EQ(upload->mPacketNumber, 0);

    // An upload ignores the peer's abort.
    ASSERT_TRUE(mSystem.receive(abortXfer(300, -1)));
    mManager.processAbort(&mSystem.system(), nullptr);
    ASSERT_EQ(mManager.getSendList().size(), 1u);

    // A repeated confirmation still releases one more packet.
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(mSystem.receive(confirmXfer(300, 0)));
        mManager.processConfirmation(&mSystem.system(), nullptr);
    }
    // Both confirmations name packet 0, yet the first releases packet 1 and the second packet 2.
    EXPECT_EQ(upload->mPacketNumber, 2);
    // The upload counts as complete once its last packet is sent, but it stays on the list until
    // that packet is confirmed.
    EXPECT_EQ(upload->mStatus, XFER_COMPLETE);
    ASSERT_TRUE(mSystem.receive(confirmXfer(300, 2)));
    mManager.processConfirmation(&mSystem.system(), nullptr);
    EXPECT_TRUE(mManager.getSendList().empty());
    EXPECT_TRUE(std::filesystem::exists(cached));

    // Never confirmed: sent once, resent eleven times, then dropped.
    ASSERT_TRUE(mSystem.receive(requestXfer(301, "up.tmp", QD_PATH_CACHE)));
    mManager.processFileRequest(&mSystem.system(), nullptr);
    ASSERT_EQ(mManager.getSendList().size(), 1u);
    upload = mManager.getSendList().front().get();
    mManager.retransmitUnackedPackets();
    EXPECT_EQ(upload->mStatus, XFER_IN_PROGRESS);
    qdtest::LogCapture log;
    for (int pass = 0; pass < 12; ++pass)
    {
        // Each step of 3.5 is long enough for the unconfirmed packet to be due again. Eleven
        // passes resend it, and the twelfth reaches the limit and drops the upload.
        mClock.advance(3.5);
        mManager.retransmitUnackedPackets();
    }
    EXPECT_EQ(log.count("resending xfer"), 11u);
    EXPECT_TRUE(log.contains("packet retransmit limit exceeded"));
    EXPECT_TRUE(mManager.getSendList().empty());
}

TEST_F(QDXferProtocolTest, AcknowledgementPassRunsTheXferPeriodicPass)
{
    Outcome outcome;
    request(outcome);
    QDXferManager* previous = gXferManager;
    // processAcks finds the manager through this global, so the fixture's manager is put there for
    // the call. The old pointer returns before the checks, or it would dangle once the fixture is
    // gone.
    gXferManager = &mManager;
    {
        // processAcks takes the lock as its argument; the block ends the lock's life right after
        // the call.
        LockMessageChecker lock(&mSystem.system());
        mSystem.system().processAcks(lock);
    }
    gXferManager = previous;
    // The download's peer has no live circuit.
    EXPECT_EQ(outcome.result, XFER_ERR_CIRCUIT_GONE);
    EXPECT_TRUE(mManager.getReceiveList().empty());
}

} // namespace
