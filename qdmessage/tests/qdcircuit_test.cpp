/*
 * Checks the bookkeeping a circuit does for its packets and the table that holds circuits:
 * numbering, gaps, duplicates, pings, timeouts and acknowledgements. Most tests call a
 * QDCircuitData directly and move the fixture's clock with advance(), so nothing depends on real
 * time. State changes that depend on age take effect at the next call that looks at the clock,
 * such as updateWatchDogTimers() or resendUnackedPackets(), which is why those follow each
 * advance(). The acknowledgement test alone sends real datagrams to a simulator.
 */
#include "udptestclient.h"

#include "messageclocktest.h"
#include "messagetemplatetest.h"
#include "qdcircuit.h"
#include "qdlogcapture.h"
#include "qdmessageprehash.h"
#include "qdpacketring.h"
#include "qdsd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <sstream>
#include <vector>

namespace
{

class QDCircuitTest : public qdtest::MessageClockTest
{
protected:
    // On a little-endian machine the address lies in memory as 7f 00 00 01 and prints as
    // 127.0.0.1.
    const QDHost mHost{0x0100007f, 9000};
};

TEST_F(QDCircuitTest, OutgoingIdsWrapAtTwentyFourBits)
{
    QDCircuitData circuit(mHost, 0, 5.f, 100.f);
    EXPECT_EQ(circuit.nextPacketOutID(), 1u);
    // The call above gave 1 and the loop makes 16777214 more, which ends at 16777215 or 0xFFFFFF,
    // the last id before the wrap to 0.
    for (U32 i = 1; i < 0xFFFFFF; ++i)
    {
        circuit.nextPacketOutID();
    }
    EXPECT_EQ(circuit.getPacketOutID(), 0xFFFFFFu);
    EXPECT_EQ(circuit.nextPacketOutID(), 0u);

    // An incoming 0 after 16777215 is in order.
    circuit.checkPacketInID(0xFFFFFF, FALSE);
    EXPECT_EQ(circuit.getExpectedInID(), 0u);
    circuit.checkPacketInID(0, FALSE);
    EXPECT_EQ(circuit.getExpectedInID(), 1u);
    EXPECT_EQ(circuit.getPotentialLostCount(), 0u);
}

TEST_F(QDCircuitTest, GapsAreNotedRecoveredAndCountedAsLost)
{
    QDCircuitData circuit(mHost, 0, 5.f, 100.f);
    for (U32 id = 0; id < 100; ++id)
    {
        circuit.checkPacketInID(id, FALSE);
    }
    ASSERT_EQ(circuit.getExpectedInID(), 100u);
    // Skips 100, 101 and 102, so three ids are noted as possibly lost and the next expected id
    // becomes 104.
    circuit.checkPacketInID(103, FALSE);
    EXPECT_EQ(circuit.getPotentialLostCount(), 3u);
    EXPECT_EQ(circuit.getExpectedInID(), 104u);
    // A late arrival from the noted gap is struck off the list and leaves the expected id alone.
    circuit.checkPacketInID(101, FALSE);
    EXPECT_EQ(circuit.getPotentialLostCount(), 2u);
    EXPECT_EQ(circuit.getExpectedInID(), 104u);

    // 100 and 102 are lost at the first heartbeat after the loss timeout.
    advance(6.0);
    ASSERT_TRUE(circuit.updateWatchDogTimers(nullptr));
    EXPECT_EQ(circuit.getPacketsLost(), 2);
    EXPECT_EQ(mSystem.mDroppedPackets, 2u);

    qdtest::LogCapture log;
    // 20 ids ahead of 104, too far to be noted as a gap: the jump is logged, no id is listed as
    // missing and counting goes on from 125.
    circuit.checkPacketInID(124, FALSE);
    EXPECT_EQ(circuit.getPotentialLostCount(), 0u);
    EXPECT_TRUE(log.contains("packet_out_of_order - got packet 124 expecting 104 from "));
    EXPECT_EQ(circuit.getExpectedInID(), 125u);
    // An id behind the expected one that is neither a noted gap nor a resend restarts the count,
    // so 51 is expected next.
    circuit.checkPacketInID(50, FALSE);
    EXPECT_EQ(circuit.getExpectedInID(), 51u);
    // A resend that was not missed changes nothing.
    circuit.checkPacketInID(20, TRUE);
    EXPECT_EQ(circuit.getExpectedInID(), 51u);
}

struct Outcome
{
    std::vector<S32> statuses;
};

// The circuit passes the callback data through untouched, so the cast undoes the one made when the
// parameters were filled in. The Outcome has to outlive the circuit, whose destructor also
// reports.
void record(void** data, S32 status)
{
    reinterpret_cast<Outcome*>(data)->statuses.push_back(status);
}

// The id fills bytes 1 to 4 with the most significant first, so id 5 is stored as 00 00 00 05.
std::vector<U8> datagram(U32 id)
{
    return {0x00, U8(id >> 24), U8(id >> 16), U8(id >> 8), U8(id), 0x00, 0x01, 0x02};
}

TEST_F(QDCircuitTest, ReliableWithoutRetriesOnlyWaitsForItsTimeout)
{
    // Allocated with new so that the test can destroy it midway and still read the outcome.
    auto* circuit = new QDCircuitData(mHost, 0, 5.f, 100.f);
    Outcome outcome;
    QDReliablePacketParams params;
    params.mHost = mHost;
    params.mRetries = 0;
    params.mPingBasedRetry = FALSE;
    params.mTimeout = 2.f;
    params.mCallback = record;
    params.mCallbackData = reinterpret_cast<void**>(&outcome);
    std::vector<U8> bytes = datagram(5);
    circuit->addReliablePacket(-1, bytes.data(), S32(bytes.size()), &params);
    EXPECT_EQ(circuit->getUnackedPacketCount(), 1);
    EXPECT_EQ(circuit->getUnackedPacketBytes(), 0);
    // 1.9 s is short of the 2 s timeout and 2.1 s is past it. With no retries allowed the packet
    // is never resent, it just fails.
    advance(1.9);
    circuit->resendUnackedPackets(QDMessageSystem::getMessageTimeSeconds());
    EXPECT_TRUE(outcome.statuses.empty());
    advance(0.2);
    circuit->resendUnackedPackets(QDMessageSystem::getMessageTimeSeconds());
    EXPECT_EQ(outcome.statuses, std::vector<S32>{QD_ERR_TCP_TIMEOUT});
    EXPECT_EQ(mSystem.mResentPackets, 0u);

    // Acknowledged packets report 0; those pending when the circuit goes
    // report that it is gone; an unknown id is ignored.
    params.mRetries = 2;
    bytes = datagram(6);
    circuit->addReliablePacket(-1, bytes.data(), S32(bytes.size()), &params);
    bytes = datagram(7);
    circuit->addReliablePacket(-1, bytes.data(), S32(bytes.size()), &params);
    // The first call settles packet 6. The repeat and the unknown id 99 add no status, so packet 7
    // alone is left for the destructor to report.
    circuit->ackReliablePacket(6);
    circuit->ackReliablePacket(6);
    circuit->ackReliablePacket(99);
    EXPECT_EQ(circuit->getUnackedPacketCount(), 1);
    delete circuit;
    EXPECT_EQ(outcome.statuses, (std::vector<S32>{QD_ERR_TCP_TIMEOUT, QD_ERR_NOERR, QD_ERR_CIRCUIT_GONE}));
}

TEST_F(QDCircuitTest, PingReplyUpdatesTheAveragedDelay)
{
    QDCircuitData circuit(mHost, 0, 5.f, 100.f);
    circuit.pingTimerStart();
    // An outstanding ping makes the estimate at least 4 s, capped at 2 s.
    EXPECT_FLOAT_EQ(circuit.getPingDelayAveraged(), 2000.f);
    // Half a millisecond more keeps the truncation to whole milliseconds
    // clear of rounding in the clock's seconds.
    advance(0.3005);
    circuit.pingTimerStop(0);
    EXPECT_EQ(circuit.getPingDelay(), 300u);
    // The result agrees with four fifths of the earlier estimate plus one fifth of the new delay:
    // 0.8 x 2000 + 0.2 x 300 = 1660.
    EXPECT_NEAR(circuit.getPingDelayAveraged(), 1660.f, 0.01f);
    EXPECT_EQ(circuit.getPingsInTransit(), 0);
}

TEST_F(QDCircuitTest, DuplicateWindowIsPrunedByThePeersOldestUnacked)
{
    QDCircuitData circuit(mHost, 0, 5.f, 100.f);
    for (U32 id = 1; id <= 10; ++id)
    {
        circuit.checkPacketInID(id, FALSE);
        circuit.recordReliableReceived(id, QDMessageSystem::getMessageTimeUsecs());
    }
    // Ids above the highest are left from before a wrap of the numbering;
    // they go once they are a minute old.
    circuit.recordReliableReceived(0xFFFFF0, QDMessageSystem::getMessageTimeUsecs());
    // Ids below 5 can no longer be resent by the peer and are forgotten, while 5 to 10 stay.
    circuit.clearDuplicateList(5);
    EXPECT_FALSE(circuit.isDuplicateResend(4));
    EXPECT_TRUE(circuit.isDuplicateResend(5));
    EXPECT_TRUE(circuit.isDuplicateResend(10));
    EXPECT_TRUE(circuit.isDuplicateResend(0xFFFFF0));
    advance(61.0);
    qdtest::LogCapture log;
    circuit.clearDuplicateList(5);
    EXPECT_FALSE(circuit.isDuplicateResend(0xFFFFF0));
    EXPECT_TRUE(log.contains("Clearing 16777200 from recent list"));
}

TEST_F(QDCircuitTest, FourOutstandingPingsBlockTheCircuit)
{
    QDCircuitData circuit(mHost, 0, 5.f, 100.f);
    for (int i = 0; i < 3; ++i)
    {
        circuit.pingTimerStart();
    }
    EXPECT_FALSE(circuit.isBlocked());
    circuit.pingTimerStart();
    EXPECT_TRUE(circuit.isBlocked());
    // Marking the circuit alive also resets the count of open pings, which lifts the block.
    circuit.setAlive(TRUE);
    EXPECT_FALSE(circuit.isBlocked());
    EXPECT_EQ(circuit.getPingsInTransit(), 0);
}

TEST_F(QDCircuitTest, TableDescribesItsCircuits)
{
    QDCircuit table(5.f, 100.f);
    table.addCircuitData(mHost, 0);
    table.addCircuitData(QDHost(0x0100007f, 9001), 0)->setAlive(FALSE);
    advance(2.0);
    QDSD info;
    table.getInfo(info);
    ASSERT_EQ(info["Circuits"].size(), 2);
    EXPECT_EQ(info["Circuits"][0]["Host"].asString(), "127.0.0.1:9000");
    EXPECT_EQ(info["Circuits"][0]["Alive"].asInteger(), 1);
    EXPECT_EQ(info["Circuits"][1]["Alive"].asInteger(), 0);
    EXPECT_NEAR(info["Circuits"][0]["Age"].asReal(), 2.0, 0.01);

    std::ostringstream text;
    text << table;
    // rfind() with position 0 can match only at the start, so this tests the beginning of the
    // text.
    EXPECT_EQ(text.str().rfind("Circuit Info:\nCircuit 127.0.0.1:9000 ", 0), 0u) << text.str();
    EXPECT_NE(text.str().find(" Not Alive Timeout Allowed\n"), std::string::npos);
    EXPECT_NE(text.str().find(" Packets Lost: 0 Measured Ping: 1000ms Averaged Ping: 1000ms\n"), std::string::npos);
    // Looks the host up just before removal, so that a remembered result would show in the next
    // check as a pointer that is not null.
    EXPECT_EQ(table.findCircuit(mHost), table.findCircuit(mHost));
    table.removeCircuitData(mHost);
    EXPECT_EQ(table.findCircuit(mHost), nullptr);
    EXPECT_FALSE(table.isCircuitAlive(QDHost(0x0100007f, 9001)));
}

TEST(QDCircuitAcks, SixHundredAcknowledgementsLeaveInThreePacketAcks)
{
    qdtest::UdpTestClient client;
    qdtest::TestSimulator sim(qdtest::installed_template_file());
    client->enableCircuit(sim.host(), FALSE);
    QDCircuitData* circuit = client->getCircuitTable().findCircuit(sim.host());
    for (U32 id = 1; id <= 600; ++id)
    {
        circuit->collectRAck(id);
    }
    // Younger than the collect time: they wait.
    client.pass(0.1, 0.5f);
    EXPECT_EQ(sim.pump(), 0);
    client.pass(0.5, 0.5f);
    sim.pump();
    std::vector<std::size_t> sizes;
    for (const qdtest::TestSimulator::Received& r : sim.received())
    {
        if (r.name == "PacketAck")
        {
            // A PacketAck here is 11 bytes plus 4 for each id, so 251 ids take 1015 bytes. The 600
            // ids split into 251 + 251 + 98.
            sizes.push_back((r.bytes.size() - 11) / 4);
        }
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{251, 251, 98}));
    EXPECT_EQ(circuit->getAcksToSendCount(), 0u);
    EXPECT_TRUE(client->getCircuitTable().mSendAckMap.empty());
}

TEST(QDCircuitDeathTest, OversizedQueuedDatagramIsAProgrammingError)
{
    // The block runs in a child process, which has to print the fatal message on stderr for the
    // pattern to match. 9000 bytes exceed the limit of 8192.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            std::vector<char> bytes(9000);
            QDPacketBuffer buffer(QDHost(), bytes.data(), 9000);
        },
        "fatal: Sending packet > 8192 of size 9000");
}

} // namespace
