#ifndef QD_UDPTESTCLIENT_H
#define QD_UDPTESTCLIENT_H

#include "qdapr.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"
#include "qdrunframe.h"
#include "qdtestsimulator.h"

#include <gtest/gtest.h>

#include <functional>

namespace qdtest
{

// The real message system started from the installed template file on an
// ephemeral port, with the built-in handlers, on a test clock; one pass
// reads every waiting datagram and then runs the acknowledgement pass.
class UdpTestClient
{
public:
    UdpTestClient()
    {
        if (!gAPRPoolp)
        {
            qd_init_apr();
        }
        mPrevious = gMessageSystem;
        gMessageSystem = nullptr;
        const bool started = start_messaging_system(installed_template_file(), 0, 1, 2, 3, false, "", nullptr,
                                                    true, 5.f, 100.f);
        EXPECT_TRUE(started);
        mSystem = gMessageSystem;
    }
    ~UdpTestClient()
    {
        end_messaging_system(false);
        gMessageSystem = mPrevious;
    }
    UdpTestClient(const UdpTestClient&) = delete;
    UdpTestClient& operator=(const UdpTestClient&) = delete;

    QDMessageSystem& system() { return *mSystem; }
    QDMessageSystem* operator->() { return mSystem; }
    TestClock& clock() { return mClock; }

    // Opens a circuit to the simulator and sends it one datagram, from which
    // it learns the client's address; the simulator then forgets what it got.
    void connectTo(TestSimulator& sim)
    {
        mSystem->enableCircuit(sim.host(), FALSE);
        mSystem->newMessageFast(_PREHASH_PacketAck);
        mSystem->nextBlockFast(_PREHASH_Packets);
        mSystem->addU32Fast(_PREHASH_ID, 0);
        mSystem->sendMessage(sim.host());
        sim.pump();
        sim.clearReceived();
    }

    // Handles every waiting datagram; returns how many messages were valid.
    int receive()
    {
        LockMessageChecker lmc(mSystem);
        int valid = 0;
        while (mSystem->checkMessages(lmc))
        {
            ++valid;
        }
        return valid;
    }

    // Moves the clock on, receives and runs the acknowledgement pass.
    int pass(double seconds = 0.0, F32 collect_time = 0.f)
    {
        mClock.advance(seconds);
        LockMessageChecker lmc(mSystem);
        int valid = 0;
        while (mSystem->checkMessages(lmc))
        {
            ++valid;
        }
        mSystem->processAcks(lmc, collect_time);
        return valid;
    }

private:
    TestClock mClock;
    QDMessageSystem* mSystem = nullptr;
    QDMessageSystem* mPrevious = nullptr;
};

} // namespace qdtest

#endif
