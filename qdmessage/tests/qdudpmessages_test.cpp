// The message system against the test simulator and datagrams written by
// hand: receive checks, acknowledgements, zero-coding, circuit codes, pings,
// refused trust and the send path's acknowledgement trailer.

#include "testmessagebody.h"
#include "udptestclient.h"

#include "qdlogcapture.h"
#include "qdvector3.h"
#include "qdmessageprehash.h"
#include "qdmessagestringtable.h"
#include "qdtemplatemessagebuilder.h"
#include "qdtemplatemessagereader.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <vector>

namespace
{

using qdtest::TestSimulator;
using qdtest::UdpTestClient;
using Bytes = std::vector<U8>;

using qdtest::interned;

// A "TestMessage" (Low 396, unencoded) carrying value in TestBlock1.Test1.
Bytes testMessage(U8 flags, U32 id, U32 value)
{
    // The flags byte, the packet id with its high byte first and one zero byte make up the 6-byte
    // header. FF FF marks a Low message and 01 8C is its number, 256 + 140 = 396.
    Bytes b = {flags, U8(id >> 24), U8(id >> 16), U8(id >> 8), U8(id), 0x00, 0xFF, 0xFF, 0x01, 0x8C};
    // Unlike the packet id, body values go low byte first.
    b.push_back(U8(value));
    b.push_back(U8(value >> 8));
    b.push_back(U8(value >> 16));
    b.push_back(U8(value >> 24));
    // The zero fill brings the datagram to 10 + 4 + 68 = 82 bytes, the length the trailer test
    // also expects of a TestMessage the client builds.
    b.insert(b.end(), 20 + 48, 0x00);
    return b;
}

// Adds the trailer a receiver reads from the end: the ids, high byte first, then their count in
// one byte. For {1} it appends 00 00 00 01 01. Call it once per datagram, since the last byte
// counts the ids of its own call alone, and with at most 255 ids.
void appendAcks(Bytes& b, std::initializer_list<U32> ids)
{
    b[0] |= PACKET_FLAG_ACKS;
    for (U32 id : ids)
    {
        b.insert(b.end(), {U8(id >> 24), U8(id >> 16), U8(id >> 8), U8(id)});
    }
    b.push_back(U8(ids.size()));
}

// Entry i of both lists comes from the same message, until a test clears one list by itself, as
// the duplicate and reorder test does with values.
struct Seen
{
    std::vector<U32> values;
    std::vector<QDHost> senders;
};

void onTestMessage(QDMessageSystem* msg, void** data)
{
    auto* seen = reinterpret_cast<Seen*>(data);
    U32 value = 0;
    msg->getU32Fast(interned("TestBlock1"), interned("Test1"), value);
    seen->values.push_back(value);
    seen->senders.push_back(msg->getSender());
}

// Holds one entry per callback call, so comparing the whole vector with a single status also
// proves that the callback ran exactly once.
struct ReliableOutcome
{
    std::vector<S32> statuses;
};

// Status 0 means acknowledged; the tests below also expect QD_ERR_CIRCUIT_GONE and
// QD_ERR_TCP_TIMEOUT.
void onReliableDone(void** data, S32 status)
{
    reinterpret_cast<ReliableOutcome*>(data)->statuses.push_back(status);
}

class QDUdpMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The message system gets a raw pointer to mSeen, which works because both are members of
        // the same fixture and live through the test body.
        mClient.system().setHandlerFunc("TestMessage", onTestMessage, reinterpret_cast<void**>(&mSeen));
    }

    // FALSE opens the circuit untrusted. It is not part of SetUp because several tests need to
    // start with no circuit.
    void openCircuit() { mClient->enableCircuit(mSim.host(), FALSE); }

    void sendTestMessage(U32 value, bool reliable, ReliableOutcome* outcome = nullptr, S32 retries = 3)
    {
        buildTestMessage(value);
        if (reliable)
        {
            // TRUE with 0.f leaves the time-out to the message system, whereas the fixed time-out
            // test passes FALSE and its own seconds. A given outcome must outlive the send, as the
            // callback writes to it later.
            mClient->sendReliable(mSim.host(), retries, TRUE, 0.f, outcome ? onReliableDone : nullptr,
                                  reinterpret_cast<void**>(outcome));
        }
        else
        {
            mClient->sendMessage(mSim.host());
        }
    }

    // Leaves the message built but unsent, so that a test can choose the host and the kind of send
    // and look at the return value.
    void buildTestMessage(U32 value)
    {
        mClient->newMessage("TestMessage");
        qdtest::addTestMessageBlocks(mClient.system(), value);
    }

    UdpTestClient mClient;
    TestSimulator mSim{qdtest::installed_template_file()};
    Seen mSeen;
};

TEST_F(QDUdpMessagesTest, HandWrittenDatagramsReachTheHandlerOnlyOnACircuit)
{
    qdtest::LogCapture log;
    // Without a circuit the message is refused and counted.
    const QDHost client(htonl(INADDR_LOOPBACK), U32(mClient->getListenPort()));
    mSim.sendRaw(testMessage(0x00, 1, 11), client);
    EXPECT_EQ(mClient.receive(), 0);
    EXPECT_TRUE(mSeen.values.empty());
    // The refused datagram raises this counter and not mInPackets, which is why mInPackets is 1 at
    // the end although two datagrams arrived.
    EXPECT_EQ(mClient->mOffCircuitPackets, 1u);
    EXPECT_TRUE(log.contains("Invalid Packet from invalid circuit "));

    openCircuit();
    mSim.sendRaw(testMessage(0x00, 2, 22), client);
    EXPECT_EQ(mClient.receive(), 1);
    ASSERT_EQ(mSeen.values.size(), 1u);
    EXPECT_EQ(mSeen.values[0], 22u);
    EXPECT_EQ(mSeen.senders[0], mSim.host());
    EXPECT_EQ(mClient->mInPackets, 1u);
}

TEST_F(QDUdpMessagesTest, InvalidDatagramsAreCountedAndTheNextOneIsRead)
{
    openCircuit();
    const QDHost client(htonl(INADDR_LOOPBACK), U32(mClient->getListenPort()));
    int too_short = 0;
    // A lambda without captures converts to the plain function pointer needed here, so the counter
    // travels through the data pointer instead.
    mClient->setExceptionFunc(
        MEX_PACKET_TOO_SHORT, [](QDMessageSystem*, void* data, EMessageException) { ++*static_cast<int*>(data); },
        &too_short);
    qdtest::LogCapture log;
    // Five bytes cannot hold even the 6-byte header.
    mSim.sendRaw({0x00, 0x00, 0x00, 0x00, 0x01}, client);
    // Three acknowledgements announced, too few bytes for them.
    Bytes bad_trailer = {0x10, 0, 0, 0, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3};
    // Of the 18 bytes the last is the count, which leaves the 17 named in the log. Three ids would
    // take 12 of them, and the remaining 5 are shorter than a header.
    mSim.sendRaw(bad_trailer, client);
    // A message number no template holds.
    mSim.sendRaw({0x00, 0, 0, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xF0}, client);
    mSim.sendRaw(testMessage(0x00, 5, 55), client);

    LockMessageChecker lmc(&mClient.system());
    // A single call must step over the three bad datagrams and stop at the good one. Were it to
    // return at the first bad one, mSeen would still be empty here.
    EXPECT_TRUE(mClient->checkMessages(lmc));
    ASSERT_EQ(mSeen.values.size(), 1u);
    EXPECT_EQ(mSeen.values[0], 55u);
    EXPECT_EQ(too_short, 1);
    EXPECT_TRUE(log.contains("Invalid (too short) packet discarded 5"));
    EXPECT_TRUE(log.contains("Malformed packet received. Packet size 17 with invalid no. of acks 3"));
    EXPECT_EQ(mClient->mInvalidOnCircuitPackets, 1u);
    EXPECT_EQ(mClient->mMalformedPackets, 2u);
    // Nothing is left in the socket, so the second call finds no message.
    EXPECT_FALSE(mClient->checkMessages(lmc));
}

TEST_F(QDUdpMessagesTest, ZeroCodedDatagramWrittenByHandExpands)
{
    // UseCircuitCode (Low 417, zero-coded) with code 7 and two ids.
    QDUUID session;
    session.generate();
    QDUUID agent;
    agent.generate();
    // The code has to be known with this session before the datagram arrives, or UseCircuitCode is
    // refused and no circuit opens.
    mClient->addCircuitCode(7, session);
    // 01 A1 is 256 + 161 = 417 and 07 00 00 00 is the code, low byte first. With two 16-byte ids
    // the plain datagram comes to 14 + 32 = 46 bytes.
    Bytes plain = {0x00, 0, 0, 0, 9, 0, 0xFF, 0xFF, 0x01, 0xA1, 0x07, 0x00, 0x00, 0x00};
    plain.insert(plain.end(), session.mData, session.mData + 16);
    plain.insert(plain.end(), agent.mData, agent.mData + 16);
    // The first six bytes stay as they are, zeros included, because coding starts after the
    // header. The three zero bytes of the code shrink to 00 03.
    Bytes coded = {0x80, 0, 0, 0, 9, 0, 0xFF, 0xFF, 0x01, 0xA1, 0x07, 0x00, 0x03};
    // Starts at 14 because the header, the message number and the code are already written above.
    for (std::size_t i = 14; i < plain.size(); ++i)
    {
        // Random ids may hold zero bytes: each is written as a run of one.
        if (plain[i] == 0)
        {
            // Neighbouring zeros are not merged: two of them become 00 01 00 01, which expands to
            // the same two bytes.
            coded.insert(coded.end(), {0x00, 0x01});
        }
        else
        {
            coded.push_back(plain[i]);
        }
    }
    const QDHost client(htonl(INADDR_LOOPBACK), U32(mClient->getListenPort()));
    mSim.sendRaw(coded, client);
    EXPECT_EQ(mClient.receive(), 1);
    // No circuit was opened beforehand, so finding one shows that the datagram itself created it,
    // untrusted and carrying the ids it was sent with.
    QDCircuitData* circuit = mClient->getCircuitTable().findCircuit(mSim.host());
    ASSERT_NE(circuit, nullptr);
    EXPECT_EQ(circuit->getRemoteID(), agent);
    EXPECT_EQ(circuit->getRemoteSessionID(), session);
    EXPECT_FALSE(circuit->getTrusted());
    EXPECT_EQ(mClient->getCircuitCodeForHost(mSim.host()), 7u);
    EXPECT_EQ(mClient->mCompressedPacketsIn, 1u);
    EXPECT_EQ(mClient->mUncompressedBytesIn, S64(plain.size()));
}

// The coded bytes exclude the 6-byte header that the test puts in front; expanded is the full size
// with that header.
struct ExpandCase
{
    Bytes coded;
    S32 expanded;
};

class QDZeroCodeExpandTest : public ::testing::TestWithParam<ExpandCase>
{
};

TEST_P(QDZeroCodeExpandTest, ExpandsRuns)
{
    QDMessageSystem system(0);
    Bytes datagram = {0x80, 0, 0, 0, 1, 0};
    datagram.insert(datagram.end(), GetParam().coded.begin(), GetParam().coded.end());
    U8* data = datagram.data();
    S32 size = S32(datagram.size());
    // The return value is the size as received, while the size after expansion comes back through
    // the second argument.
    EXPECT_EQ(system.zeroCodeExpand(&data, &size), S32(datagram.size()));
    EXPECT_EQ(size, GetParam().expanded);
    // The flag must be gone after expansion, or a later reader would take the plain bytes for
    // coded ones.
    EXPECT_EQ(data[0] & PACKET_FLAG_ZEROCODED, 0);
}

// Bytes 01 00 03 02 give 1 + 3 + 1 = 5. A 00 at the very end stands for one zero. In 01 00 00 05
// the second 00 adds 256 to the run, so it gives 1 + 256 + 5. The last case joins two runs, 255 +
// 45 = 300.
INSTANTIATE_TEST_SUITE_P(Runs, QDZeroCodeExpandTest,
                         ::testing::Values(ExpandCase{{0x01, 0x00, 0x03, 0x02}, 6 + 5},
                                           ExpandCase{{0x01, 0x00}, 6 + 2},
                                           ExpandCase{{0x01, 0x00, 0x00, 0x05}, 6 + 1 + 261},
                                           ExpandCase{{0x00, 0xFF, 0x00, 0x2D}, 6 + 300}));

TEST(QDZeroCodeExpand, OverflowYieldsNothingAndRaisesTheException)
{
    QDMessageSystem system(0);
    int raised = 0;
    system.setExceptionFunc(
        MEX_WROTE_PAST_BUFFER_SIZE, [](QDMessageSystem*, void* data, EMessageException) { ++*static_cast<int*>(data); },
        &raised);
    Bytes datagram = {0x80, 0, 0, 0, 1, 0, 0x01};
    // Forty runs of 255 would expand to 10,200 zeros, more than the expansion buffer takes.
    for (int i = 0; i < 40; ++i)
    {
        datagram.insert(datagram.end(), {0x00, 0xFF});
    }
    qdtest::LogCapture log;
    U8* data = datagram.data();
    S32 size = S32(datagram.size());
    system.zeroCodeExpand(&data, &size);
    // An overflow yields size 0 rather than a shortened message, so no partly expanded body can be
    // decoded.
    EXPECT_EQ(size, 0);
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(log.contains("attempt to write past reasonable encoded buffer size 3"));

    // A run of extra 00 bytes, each standing for 256 zeros, trips the second check.
    Bytes runs = {0x80, 0, 0, 0, 1, 0, 0x00};
    // The first 00 opens the run and the forty after it ask for 40 * 256 = 10,240 zeros.
    runs.insert(runs.end(), 40, 0x00);
    // Both variables are set again because the first call changed them; size in particular is now
    // 0.
    data = runs.data();
    size = S32(runs.size());
    system.zeroCodeExpand(&data, &size);
    EXPECT_EQ(size, 0);
    // The counter is shared by both halves, so 2 means one exception for each.
    EXPECT_EQ(raised, 2);
    EXPECT_TRUE(log.contains("attempt to write past reasonable encoded buffer size 2"));
}

TEST_F(QDUdpMessagesTest, AppendedAcknowledgementSettlesAReliableSend)
{
    openCircuit();
    ReliableOutcome outcome;
    sendTestMessage(1, true, &outcome);
    ASSERT_EQ(mSim.pump(), 1);
    ASSERT_EQ(mSim.received().size(), 1u);
    const Bytes& sent = mSim.received()[0].bytes;
    EXPECT_EQ(sent[0], PACKET_FLAG_RELIABLE);
    // The first packet sent on a new circuit has id 1, which is the id the reply below has to
    // acknowledge.
    EXPECT_EQ(Bytes(sent.begin() + 1, sent.begin() + 5), (Bytes{0, 0, 0, 1}));
    EXPECT_EQ(sent[5], 0);

    // The acknowledgement rides on an ordinary message from the peer: the
    // simulator's own PacketAck is held back by reading the acks away.
    Bytes reply = testMessage(0x00, 1, 99);
    appendAcks(reply, {1});
    const QDHost client(htonl(INADDR_LOOPBACK), U32(mClient->getListenPort()));
    mClient.receive();
    mSim.sendRaw(reply, client);
    EXPECT_EQ(mClient.receive(), 1);
    EXPECT_EQ(outcome.statuses, std::vector<S32>{0});
    // With the acknowledgement taken, the circuit must also leave the map of those awaiting one.
    EXPECT_TRUE(mClient->getCircuitTable().mUnackedCircuitMap.empty());
}

TEST_F(QDUdpMessagesTest, ReliableReceiptsAreAcknowledgedOnTheNextDatagram)
{
    openCircuit();
    const QDHost client(htonl(INADDR_LOOPBACK), U32(mClient->getListenPort()));
    mSim.sendRaw(testMessage(PACKET_FLAG_RELIABLE, 7, 1), client);
    mSim.sendRaw(testMessage(PACKET_FLAG_RELIABLE, 9, 2), client);
    EXPECT_EQ(mClient.receive(), 2);
    sendTestMessage(3, false);
    mSim.pump();
    ASSERT_EQ(mSim.received().size(), 1u);
    const Bytes& sent = mSim.received()[0].bytes;
    EXPECT_EQ(sent[0], PACKET_FLAG_ACKS);
    // Two ids of 4 bytes and the count byte make 9. The ids come in the order of receipt, 7 before
    // 9.
    const Bytes trailer(sent.end() - 9, sent.end());
    EXPECT_EQ(trailer, (Bytes{0, 0, 0, 7, 0, 0, 0, 9, 2}));

    // A resend of an id already handled is acknowledged again, not handled.
    mSim.sendRaw(testMessage(PACKET_FLAG_RELIABLE | PACKET_FLAG_RESENT, 9, 2), client);
    // A duplicate is still counted as a packet received, although receive() reports 0 and the
    // handler does not run.
    const U32 in_before = mClient->mInPackets;
    EXPECT_EQ(mClient.receive(), 0);
    EXPECT_EQ(mSeen.values.size(), 2u);
    EXPECT_EQ(mClient->mInPackets, in_before + 1);
    // No ordinary message is sent that could carry the repeated acknowledgement, so it has to go
    // out in a PacketAck of its own.
    mClient.pass(0.1, 0.f);
    mSim.clearReceived();
    mSim.pump();
    ASSERT_EQ(mSim.received().size(), 1u);
    EXPECT_EQ(mSim.received()[0].name, "PacketAck");
}

TEST_F(QDUdpMessagesTest, AcknowledgementTrailerKeepsWithinItsBudget)
{
    openCircuit();
    QDCircuitData* circuit = mClient->getCircuitTable().findCircuit(mSim.host());
    // Puts the acknowledgements straight into the circuit's queue, so no 300 datagrams need to be
    // received.
    for (U32 id = 1; id <= 300; ++id)
    {
        circuit->collectRAck(id);
    }
    sendTestMessage(1, false);
    mSim.pump();
    ASSERT_EQ(mSim.received().size(), 1u);
    const Bytes& sent = mSim.received()[0].bytes;
    EXPECT_EQ(sent.back(), 250);
    // The message is 82 bytes, followed by 250 ids and the count byte. By length alone (1200 - 82)
    // / 4 = 279 ids would fit, so the limit of 250 ids is what binds here.
    EXPECT_EQ(sent.size(), 82u + 4 * 250 + 1);
    // The ids that did not fit stay queued for a later datagram and are not lost.
    EXPECT_EQ(circuit->getAcksToSendCount(), 50u);

    // PacketAck carries acknowledgements in its body, never in a trailer.
    mClient->newMessageFast(_PREHASH_PacketAck);
    mClient->nextBlockFast(_PREHASH_Packets);
    mClient->addU32Fast(_PREHASH_ID, 5);
    mClient->sendMessage(mSim.host());
    mSim.clearReceived();
    mSim.pump();
    // Fifty acknowledgements were still waiting when this PacketAck was sent, so the cleared flag
    // is not merely the result of an empty queue.
    ASSERT_FALSE(mSim.received().empty());
    EXPECT_EQ(mSim.received()[0].bytes[0] & PACKET_FLAG_ACKS, 0);
}

TEST_F(QDUdpMessagesTest, TrailerRoomDependsOnTheDatagramLength)
{
    // The room is (1200 - length) / 4 ids: a 1196-byte datagram takes one
    // id, a 1197-byte one none.
    openCircuit();
    QDCircuitData* circuit = mClient->getCircuitTable().findCircuit(mSim.host());
    const char* chat = interned("ChatFromViewer");
    for (S32 text_length : {1196, 1197})
    {
        // Two ids are queued so that a trailer of one proves a lack of room, not a lack of ids.
        circuit->collectRAck(40);
        circuit->collectRAck(41);
        mClient->newMessage("ChatFromViewer");
        mClient->nextBlock("AgentData");
        const QDUUID ids("11111111-1111-1111-1111-111111111111");
        mClient->addUUID("AgentID", ids);
        mClient->addUUID("SessionID", ids);
        mClient->nextBlock("ChatData");
        // Header 6, number 4, ids 32, string length 2 and its NUL, type 1,
        // channel 4; without zero runs the body stays plain.
        const std::string text(std::size_t(text_length - 50), 'x');
        mClient->addString("Message", text.c_str());
        mClient->addU8("Type", 1);
        mClient->addS32("Channel", 0x01010101);
        mSim.clearReceived();
        // The returned length includes the trailer that was added on sending.
        const S32 length = mClient->sendMessage(mSim.host());
        mSim.pump();
        ASSERT_EQ(mSim.received().size(), 1u) << chat;
        const Bytes& sent = mSim.received()[0].bytes;
        if (text_length == 1196)
        {
            // Four bytes of id and one of count. The count byte is not charged to the room, so the
            // datagram reaches 1201 bytes.
            EXPECT_EQ(length, 1196 + 5);
            EXPECT_EQ(sent.back(), 1);
        }
        else
        {
            EXPECT_EQ(length, 1197);
            EXPECT_EQ(sent[0] & PACKET_FLAG_ACKS, 0);
        }
        // The first round leaves one id behind and the second leaves two; without clearing, they
        // would carry over into the next round.
        circuit->acksToSend().clear();
    }
}

TEST_F(QDUdpMessagesTest, SendsAreRefusedWithoutALiveCircuit)
{
    qdtest::LogCapture log;
    sendTestMessage(1, true);
    // The refused reliable send must leave nothing waiting for an acknowledgement, as none could
    // ever come.
    EXPECT_EQ(mClient->getCircuitTable().mUnackedCircuitMap.size(), 0u);
    EXPECT_TRUE(log.contains("sendMessage - Trying to send TestMessage on unknown circuit "));
    openCircuit();
    // The circuit still exists but is marked dead, a separate refusal with a log line of its own.
    mClient->getCircuitTable().findCircuit(mSim.host())->setAlive(FALSE);
    buildTestMessage(1);
    EXPECT_EQ(mClient->sendMessage(mSim.host()), 0);
    EXPECT_TRUE(log.contains("to dead circuit "));
    // Covers both attempts: neither put a datagram on the wire.
    EXPECT_EQ(mSim.pump(), 0);
}

TEST_F(QDUdpMessagesTest, PingsAreAnsweredBothWays)
{
    openCircuit();
    // The simulator's StartPingCheck is answered even without a circuit on
    // its side; the client's heartbeat pings the simulator.
    sendTestMessage(0, false);
    // Pumping this first message teaches the simulator the client's address, which its own send()
    // below depends on.
    mSim.pump();
    mSim.clearReceived();
    QDTemplateMessageBuilder& builder = mSim.start("StartPingCheck");
    builder.nextBlock(_PREHASH_PingID);
    builder.addU8(_PREHASH_PingID, 42);
    builder.addU32(_PREHASH_OldestUnacked, 0);
    mSim.send(false);
    EXPECT_EQ(mClient.receive(), 1);
    mSim.pump();
    ASSERT_EQ(mSim.received().size(), 1u);
    EXPECT_EQ(mSim.received()[0].name, "CompletePingCheck");
    // The body starts at byte 6 with a message number of one byte, so the echoed ping id 42 is at
    // byte 7.
    EXPECT_EQ(mSim.received()[0].bytes[6], 11);
    EXPECT_EQ(mSim.received()[0].bytes[7], 42);

    // Within 10.25 s of creation the circuit has pinged and had its answer.
    QDCircuitData* circuit = mClient->getCircuitTable().findCircuit(mSim.host());
    // Eleven passes of one second go beyond the 10.25 s; pumping after each lets the simulator
    // answer a ping before the next pass.
    for (int i = 0; i < 11; ++i)
    {
        mClient.pass(1.0);
        mSim.pump();
    }
    // Read the last answer without moving the clock, so that no new ping
    // is due.
    mClient.pass(0.0);
    EXPECT_GE(mSim.pingsAnswered(), 1u);
    // Zero in transit means that the answers have caught up with the pings sent.
    EXPECT_EQ(circuit->getPingsInTransit(), 0);
    EXPECT_FALSE(circuit->isBlocked());
}

TEST_F(QDUdpMessagesTest, SilentPeerIsDroppedAfterTheTimeoutAndItsReliablesFail)
{
    openCircuit();
    ReliableOutcome outcome;
    // A thousand retries keep the message from running out of attempts before the circuit itself
    // times out, so the failure status comes from the dropped circuit.
    sendTestMessage(1, true, &outcome, 1000);
    qdtest::LogCapture log;
    // Heartbeats come every 4.75 to 5.25 s, so one falls within 5.25 s
    // after the 100 s time-out.
    for (int i = 0; i < 130 && mClient->getCircuitTable().findCircuit(mSim.host()); ++i)
    {
        mClient.pass(1.0);
    }
    EXPECT_EQ(mClient->getCircuitTable().findCircuit(mSim.host()), nullptr);
    EXPECT_TRUE(log.contains(" still dead, dropping."));
    EXPECT_EQ(outcome.statuses, std::vector<S32>{QD_ERR_CIRCUIT_GONE});
}

TEST_F(QDUdpMessagesTest, TrustedMessageOnUntrustedCircuitGetsOneDenial)
{
    openCircuit();
    const QDHost client(htonl(INADDR_LOOPBACK), U32(mClient->getListenPort()));
    const QDMessageTemplate* trusted = nullptr;
    // Takes the first trusted Low message of the installed template, so the test depends on no
    // particular name. Low is required because the datagram below spells its number as FF FF and
    // two bytes.
    for (const auto& [tname, msg_template] : mClient->getTemplatesByName())
    {
        if (msg_template->getTrust() == TRUST_TRUSTED && msg_template->getFrequency() == FREQ_LOW &&
            std::strcmp(tname, "RequestTrustedCircuit") != 0)
        {
            trusted = msg_template;
            break;
        }
    }
    ASSERT_NE(trusted, nullptr);
    // Keeps the low 16 bits, the part that follows the FF FF marker in the datagram.
    const U32 number = trusted->getMessageNumber() & 0xFFFF;
    for (U32 id = 1; id <= 3; ++id)
    {
        Bytes datagram = {0x00, 0, 0, 0, U8(id), 0, 0xFF, 0xFF, U8(number >> 8), U8(number)};
        datagram.insert(datagram.end(), 256, 0x01);
        mSim.sendRaw(datagram, client);
    }
    qdtest::LogCapture log;
    // Zero messages handled: all three are refused within this pass, each with a log line and a
    // count, while the peer gets one denial in total.
    EXPECT_EQ(mClient.pass(), 0);
    EXPECT_EQ(log.count("Received trusted message on untrusted circuit. "), 3u);
    mSim.pump();
    std::size_t denials = 0;
    for (const TestSimulator::Received& r : mSim.received())
    {
        denials += r.name == "DenyTrustedCircuit";
    }
    EXPECT_EQ(denials, 1u);
    EXPECT_EQ(mClient->mInvalidOnCircuitPackets, 3u);
}

TEST_F(QDUdpMessagesTest, SimulatorDuplicatesAndReordersOnDemand)
{
    openCircuit();
    // Lets the simulator learn where the client is before it has to send there.
    sendTestMessage(0, false);
    mSim.pump();
    // Every datagram doubled: a plain (not resent) duplicate is handled
    // twice, as the format has no way to tell it from a new message.
    mSim.setFaults(0.f, 0.f, 1.f, 0.f);
    qdtest::addTestMessageBlocks(mSim.start("TestMessage"), 8);
    mSim.send(false);
    EXPECT_EQ(mClient.receive(), 2);
    EXPECT_EQ(mSeen.values, (std::vector<U32>{8, 8}));

    // Every datagram held back behind the next one.
    mSeen.values.clear();
    mSim.setFaults(0.f, 0.f, 0.f, 1.f);
    const QDHost client(htonl(INADDR_LOOPBACK), U32(mClient->getListenPort()));
    mSim.sendRaw(testMessage(0x00, 20, 1), client, true);
    mSim.sendRaw(testMessage(0x00, 21, 2), client, true);
    // The first datagram waits until the second has gone, so value 2 arrives before value 1.
    EXPECT_EQ(mClient.receive(), 2);
    EXPECT_EQ(mSeen.values, (std::vector<U32>{2, 1}));
}

TEST_F(QDUdpMessagesTest, OpenCircuitFromAnUntrustedPeerIsIgnored)
{
    openCircuit();
    sendTestMessage(0, false);
    mSim.pump();
    const QDHost stranger(htonl(INADDR_LOOPBACK), 4321);
    // Sends the same request each time, so the sender's trust is the only thing that differs
    // between the two calls.
    auto open = [&]()
    {
        QDTemplateMessageBuilder& b = mSim.start("OpenCircuit");
        b.nextBlock(interned("CircuitInfo"));
        b.addIPAddr(interned("IP"), stranger.getAddress());
        b.addIPPort(interned("Port"), U16(stranger.getPort()));
        mSim.send(false);
        mClient.receive();
    };
    qdtest::LogCapture log;
    open();
    EXPECT_EQ(mClient->getCircuitTable().findCircuit(stranger), nullptr);
    EXPECT_TRUE(log.contains("Ignoring OpenCircuit from untrusted sender "));
    // Sets trust directly on the circuit, with no digest exchange.
    mClient->getCircuitTable().findCircuit(mSim.host())->setTrusted(TRUE);
    open();
    EXPECT_NE(mClient->getCircuitTable().findCircuit(stranger), nullptr);
}

TEST_F(QDUdpMessagesTest, ReliableWithFixedTimeoutIsResentThenGivenUp)
{
    openCircuit();
    ReliableOutcome outcome;
    buildTestMessage(1);
    // A time-out of 2.05 s keeps each expiry clear of the 0.1 s steps.
    mClient->sendReliable(mSim.host(), 3, FALSE, 2.05f, onReliableDone, reinterpret_cast<void**>(&outcome));
    // The simulator is never pumped, so nothing is acknowledged: resent at
    // the first pass after each expiry, given up one time-out after the last.
    std::vector<int> resent_at_step;
    // Expiries fall at 2.05 s, then 2.05 s after each resend: 4.15 s after the one at 2.1 s, and
    // 6.25 s after the one at 4.2 s. The third resend comes at 6.3 s, so the message is given up
    // at 8.4 s, step 84, inside the bound of 90.
    for (int step = 1; step <= 90 && outcome.statuses.empty(); ++step)
    {
        // Comparing the counter around each pass tells in which step a resend happened.
        const U32 before = mClient->mResentPackets;
        mClient.pass(0.1);
        if (mClient->mResentPackets != before)
        {
            resent_at_step.push_back(step);
        }
    }
    EXPECT_EQ(resent_at_step, (std::vector<int>{21, 42, 63}));
    EXPECT_EQ(outcome.statuses, std::vector<S32>{QD_ERR_TCP_TIMEOUT});
    EXPECT_EQ(mClient->mFailedResendPackets, 1u);
}

// Records each call with its sender and agent at the same index, so the size gives the number of
// calls.
struct Responder : QDUseCircuitCodeResponder
{
    void onCircuitCodeUsed(const QDHost& sender, const QDUUID& agent_id) override
    {
        senders.push_back(sender);
        agents.push_back(agent_id);
    }
    std::vector<QDHost> senders;
    std::vector<QDUUID> agents;
};

TEST_F(QDUdpMessagesTest, ResponderHearsEachNewUseOfACircuitCodeOnce)
{
    Responder responder;
    // The handler's data must be the address of the QDUseCircuitCodeResponder base. A
    // reinterpret_cast does not adjust pointers, so the static_cast to the base has to come first.
    mClient->setHandlerFuncFast(_PREHASH_UseCircuitCode, QDMessageSystem::processUseCircuitCode,
                                reinterpret_cast<void**>(static_cast<QDUseCircuitCodeResponder*>(&responder)));
    QDUUID session;
    session.generate();
    QDUUID agent;
    agent.generate();
    mClient->addCircuitCode(11, session);
    openCircuit();
    sendTestMessage(0, false);
    mSim.pump();
    // The circuit served to make the client's address known and is removed again, so
    // UseCircuitCode comes from a host without one.
    mClient->getCircuitTable().removeCircuitData(mSim.host());
    // The second round is a new message with the same code, not a resend, and the responder must
    // not hear of it.
    for (int i = 0; i < 2; ++i)
    {
        QDTemplateMessageBuilder& b = mSim.start("UseCircuitCode");
        b.nextBlock(_PREHASH_CircuitCode);
        b.addU32(_PREHASH_Code, 11);
        b.addUUID(_PREHASH_SessionID, session);
        b.addUUID(_PREHASH_ID, agent);
        mSim.send(true);
        mClient.receive();
    }
    ASSERT_EQ(responder.senders.size(), 1u);
    EXPECT_EQ(responder.senders[0], mSim.host());
    EXPECT_EQ(responder.agents[0], agent);
    // The reliable UseCircuitCode is acknowledged on the new circuit.
    mClient.pass(0.1);
    mSim.clearReceived();
    mSim.pump();
    // Both reliable messages must be acknowledged, including the one that the responder was not
    // told about.
    EXPECT_EQ(mSim.unackedCount(), 0u);
}

TEST_F(QDUdpMessagesTest, CircuitCodesBindHostsAndRefuseStrangers)
{
    QDUUID session;
    session.generate();
    QDUUID agent;
    agent.generate();
    mClient->addCircuitCode(7, session);
    // The agent id is the same throughout; simulator, code and session are what the cases vary.
    auto use_code = [&](TestSimulator& sim, U32 code, const QDUUID& session_id)
    {
        QDTemplateMessageBuilder& b = sim.start("UseCircuitCode");
        b.nextBlock(_PREHASH_CircuitCode);
        b.addU32(_PREHASH_Code, code);
        b.addUUID(_PREHASH_SessionID, session_id);
        b.addUUID(_PREHASH_ID, agent);
        sim.send(false);
    };
    // The simulator learns the client's address from a first datagram.
    openCircuit();
    sendTestMessage(0, false);
    mSim.pump();
    mClient->getCircuitTable().removeCircuitData(mSim.host());

    qdtest::LogCapture log;
    QDUUID wrong;
    wrong.generate();
    // A known code with the wrong session and an unknown code with a valid session are both
    // refused, and neither may open a circuit.
    use_code(mSim, 7, wrong);
    use_code(mSim, 8, session);
    mClient.receive();
    EXPECT_EQ(mClient->getCircuitTable().findCircuit(mSim.host()), nullptr);
    EXPECT_TRUE(log.contains("UseCircuitCode unmatched session id. Got "));
    EXPECT_TRUE(log.contains("UseCircuitCode for 8 received without AddCircuitCode message - aborting"));

    use_code(mSim, 7, session);
    mClient.receive();
    ASSERT_NE(mClient->getCircuitTable().findCircuit(mSim.host()), nullptr);
    // Repeating a valid code from the host that already holds it is logged as a duplicate and
    // leaves the circuit in place.
    use_code(mSim, 7, session);
    mClient.receive();
    EXPECT_TRUE(log.contains("Got duplicate UseCircuitCode for circuit 7 to "));

    // The same code from a second address moves the binding there.
    TestSimulator second(qdtest::installed_template_file());
    second.sendRaw({0}, QDHost(htonl(INADDR_LOOPBACK), U32(mClient->getListenPort())));
    mClient.receive();
    // Same steps as for the first simulator: open a circuit, send one message so that the address
    // is learned, then remove the circuit.
    mClient->enableCircuit(second.host(), FALSE);
    buildTestMessage(0);
    mClient->sendMessage(second.host());
    second.pump();
    mClient->getCircuitTable().removeCircuitData(second.host());
    use_code(second, 7, session);
    mClient.receive();
    EXPECT_TRUE(log.contains("Removing derelict lookup entry for circuit "));
    EXPECT_EQ(mClient->getCircuitCodeForHost(second.host()), 7u);
    // A code belongs to one host at a time, so the first host now reads 0, meaning no code. Its
    // circuit stays open all the same.
    EXPECT_EQ(mClient->getCircuitCodeForHost(mSim.host()), 0u);
    EXPECT_NE(mClient->getCircuitTable().findCircuit(mSim.host()), nullptr);

    // A new code from an address that holds one drops the old circuit and
    // code and binds the new one.
    QDUUID session9;
    session9.generate();
    QDUUID session10;
    session10.generate();
    mClient->addCircuitCode(9, session9);
    mClient->addCircuitCode(10, session10);
    use_code(mSim, 9, session9);
    mClient.receive();
    EXPECT_EQ(mClient->getCircuitCodeForHost(mSim.host()), 9u);
    // A host also holds one code at a time: code 10 replaces 9, which is then forgotten
    // altogether.
    use_code(mSim, 10, session10);
    mClient.receive();
    EXPECT_TRUE(log.contains("Disabling existing circuit for "));
    EXPECT_TRUE(log.contains(" from 9 to 10"));
    EXPECT_EQ(mClient->getCircuitCodeForHost(mSim.host()), 10u);
    EXPECT_FALSE(mClient->isCircuitCodeKnown(9));
    EXPECT_NE(mClient->getCircuitTable().findCircuit(mSim.host()), nullptr);

    // A stranger's other messages never open a circuit.
    EXPECT_EQ(mClient->mOffCircuitPackets, 0u);
}

} // namespace
