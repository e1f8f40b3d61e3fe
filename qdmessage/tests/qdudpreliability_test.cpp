// Reliable delivery over a lossy, reordering link: every reliable message
// sent either way arrives exactly once, on a test clock.

#include "testmessagebody.h"
#include "udptestclient.h"

#include "qdmessagestringtable.h"
#include "qdtemplatemessagebuilder.h"
#include "qdtemplatemessagereader.h"
#include "qdvector3.h"

#include <gtest/gtest.h>

#include <iostream>
#include <vector>

namespace
{

using qdtest::TestSimulator;
using qdtest::UdpTestClient;

using qdtest::interned;

// Counters indexed by the value a message carries in TestBlock1.Test1. The test sizes them to
// COUNT before any traffic. They count rather than flag, so a second delivery shows up as 2.
struct Delivery
{
    std::vector<int> clientSaw;
    std::vector<int> acked;
    std::vector<int> failed;
};

void onTestMessage(QDMessageSystem* msg, void** data)
{
    auto* delivery = reinterpret_cast<Delivery*>(data);
    U32 value = 0;
    msg->getU32Fast(interned("TestBlock1"), interned("Test1"), value);
    // Guards the index, since the value comes from the wire.
    if (value < delivery->clientSaw.size())
    {
        ++delivery->clientSaw[value];
    }
}

// The callback data of each reliable send is the slot of its message.
Delivery* gDelivery = nullptr;

// Here data is no pointer but the message's index cast to one, so it must be cast back and not
// dereferenced. gDelivery has to be set whenever a reliable send can end.
void onAcked(void** data, S32 status)
{
    const auto index = reinterpret_cast<std::size_t>(data);
    if (status == 0)
    {
        ++gDelivery->acked[index];
    }
    else
    {
        ++gDelivery->failed[index];
    }
}

TEST(QDUdpReliability, TenThousandReliableMessagesEachWayArriveExactlyOnce)
{
    constexpr std::size_t COUNT = 10000;
    constexpr std::size_t PER_STEP = 20;
    constexpr double STEP_SECONDS = 0.1;
    constexpr int SIM_RESEND_EVERY = 20;
    constexpr int MAX_STEPS = 20000;

    UdpTestClient client;
    TestSimulator sim(qdtest::installed_template_file());
    Delivery delivery;
    delivery.clientSaw.assign(COUNT, 0);
    delivery.acked.assign(COUNT, 0);
    delivery.failed.assign(COUNT, 0);
    gDelivery = &delivery;
    client.system().setHandlerFunc("TestMessage", onTestMessage, reinterpret_cast<void**>(&delivery));

    std::vector<int> simSaw(COUNT, 0);
    sim.onMessage(
        [&](const TestSimulator::Received& received, QDTemplateMessageReader& reader)
        {
            if (received.name != "TestMessage")
            {
                return;
            }
            U32 value = 0;
            reader.getU32(interned("TestBlock1"), interned("Test1"), value);
            // The opening message below carries the value COUNT, one past the last slot, so this
            // check keeps it out of the tally.
            if (value < COUNT)
            {
                ++simSaw[value];
            }
        });

    // The circuit is opened before the link turns bad, so that the
    // simulator knows the client's address.
    client->enableCircuit(sim.host(), FALSE);
    client->newMessage("TestMessage");
    qdtest::addTestMessageBlocks(client->getTemplateBuilder(), COUNT);
    client->sendMessage(sim.host());
    sim.pump();
    ASSERT_TRUE(sim.client().isValid());
    // Set only now because the opening message is sent unreliably and would not be repeated if
    // lost.
    sim.setFaults(0.2f, 0.2f, 0.f, 0.1f, 20261218);

    std::size_t clientSent = 0;
    std::size_t simSent = 0;
    // Tells when traffic has settled: each value seen on both sides, each client send ended either
    // way, and nothing unacknowledged at the simulator. It accepts duplicates and failures; the
    // totals after the loop judge those.
    auto done = [&]()
    {
        for (std::size_t i = 0; i < COUNT; ++i)
        {
            if (delivery.clientSaw[i] == 0 || simSaw[i] == 0 || delivery.acked[i] + delivery.failed[i] == 0)
            {
                return false;
            }
        }
        return sim.unackedCount() == 0;
    };

    int step = 0;
    for (; step < MAX_STEPS; ++step)
    {
        // At 20 messages a step each side needs 500 steps, or 50 s of test clock, to send its
        // 10,000; later steps just finish deliveries.
        for (std::size_t i = 0; i < PER_STEP && clientSent < COUNT; ++i, ++clientSent)
        {
            client->newMessage("TestMessage");
            qdtest::addTestMessageBlocks(client->getTemplateBuilder(), U32(clientSent));
            // Passes the index by value in the callback pointer; onAcked turns it back into a
            // slot.
            client->sendReliable(sim.host(), 100, TRUE, 0.f, onAcked, reinterpret_cast<void**>(clientSent));
        }
        for (std::size_t i = 0; i < PER_STEP && simSent < COUNT; ++i, ++simSent)
        {
            qdtest::addTestMessageBlocks(sim.start("TestMessage"), U32(simSent));
            sim.send(true);
        }
        sim.pump();
        // The simulator resends when told to, here at steps 19, 39 and so on, every 2 s of test
        // clock. The client resends by itself inside pass().
        if (step % SIM_RESEND_EVERY == SIM_RESEND_EVERY - 1)
        {
            sim.resendUnacked();
        }
        client.pass(STEP_SECONDS, 0.f);
        // done() scans up to 10,000 slots, so it runs on every tenth step and only after both
        // sides have sent everything.
        if (clientSent == COUNT && simSent == COUNT && step % 10 == 0 && done())
        {
            break;
        }
    }
    // onAcked dereferences this pointer, so no further pass may follow.
    gDelivery = nullptr;

    // Reaching MAX_STEPS means the loop ran out before done() held.
    ASSERT_LT(step, MAX_STEPS);
    std::size_t clientOnce = 0;
    std::size_t simOnce = 0;
    std::size_t ackedOnce = 0;
    std::size_t failures = 0;
    for (std::size_t i = 0; i < COUNT; ++i)
    {
        // Comparing with 1 rather than testing for nonzero makes both a loss and a repeated
        // delivery lower the total.
        clientOnce += delivery.clientSaw[i] == 1;
        simOnce += simSaw[i] == 1;
        ackedOnce += delivery.acked[i] == 1 && delivery.failed[i] == 0;
        failures += delivery.failed[i];
    }
    EXPECT_EQ(clientOnce, COUNT);
    EXPECT_EQ(simOnce, COUNT);
    EXPECT_EQ(ackedOnce, COUNT);
    EXPECT_EQ(failures, 0u);
    // Shows that the link really misbehaved; without resends and discarded duplicates the totals
    // above would prove little.
    EXPECT_GT(client->mResentPackets, 0u);
    EXPECT_GT(sim.duplicatesDiscarded(), 0u);

    std::cout << "[ reliability ] " << step << " steps (" << step * STEP_SECONDS
              << " s of test clock); client resent " << client->mResentPackets << ", simulator resent "
              << sim.resends() << ", datagrams dropped " << sim.datagramsDropped() << ", duplicates at simulator "
              << sim.duplicatesDiscarded() << std::endl;
}

} // namespace
