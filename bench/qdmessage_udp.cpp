// The UDP message system's two hot paths on loopback: datagrams received
// through the full check, acknowledge, expand and dispatch path beside a
// floor of plain recvfrom of the same datagrams, and reliable sends with
// acknowledgements appended.

#include "qdapr.h"
#include "qdmessagestringtable.h"
#include "qdmessagesystem.h"
#include "qdtemplatemessagebuilder.h"
#include "qdtestsimulator.h"
#include "qdvector3.h"
#include "testmessagebody.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace
{

using qdtest::interned;

// Shared by successive calls of the receive benchmark. The library may call a benchmark function
// more than once while it picks an iteration count, so BM_ReceivePath zeroes this on entry.
U32 gHandled = 0;

void countMessage(QDMessageSystem*, void**)
{
    ++gHandled;
}

// The client message system and a simulator with an open circuit.
struct Bench
{
    Bench()
    {
        // The APR pool is process-wide while a Bench is built for each benchmark call, so it is
        // set up only when absent. The destructor leaves it in place.
        if (!gAPRPoolp)
        {
            qd_init_apr();
        }
        // This comes first because the handler, the circuit and the listen port below are reached
        // through gMessageSystem. The simulator must exist before its host can be enabled as a
        // circuit.
        start_messaging_system(qdtest::installed_template_file(), 0, 1, 0, 0, false, "", nullptr, true, 5.f, 100.f);
        gMessageSystem->setHandlerFunc("TestMessage", countMessage);
        sim = std::make_unique<qdtest::TestSimulator>(qdtest::installed_template_file());
        gMessageSystem->enableCircuit(sim->host(), FALSE);
        client = QDHost(htonl(INADDR_LOOPBACK), U32(gMessageSystem->getListenPort()));
    }
    ~Bench()
    {
        sim.reset();
        end_messaging_system(false);
    }

    // A reliable, zero-coded-when-shorter TestMessage with two appended
    // acknowledgements, as a simulator sends it.
    std::vector<U8> datagram(U32 id)
    {
        // Built at the largest encoded size, then cut to what buildMessage returned so that the
        // acknowledgements land directly behind the message.
        std::vector<U8> buffer(QDTemplateMessageBuilder::ENCODE_BUFFER_SIZE);
        QDTemplateMessageBuilder& b = sim->start("TestMessage");
        qdtest::addTestMessageBlocks(b, id);
        const U32 size = b.buildMessage(buffer.data(), U32(buffer.size()), 0);
        buffer.resize(size);
        buffer[0] = PACKET_FLAG_RELIABLE | PACKET_FLAG_ACKS;
        // The packet id goes in big-endian: id 0x01020304 becomes the bytes 1, 2, 3, 4. Callers
        // pass a rising id, so datagrams within a run differ.
        buffer[1] = U8(id >> 24);
        buffer[2] = U8(id >> 16);
        buffer[3] = U8(id >> 8);
        buffer[4] = U8(id);
        // The tail is two four-byte big-endian ids, 1 and 2, followed by their count in the last
        // byte: nine bytes in total.
        buffer.insert(buffer.end(), {0, 0, 0, 1, 0, 0, 0, 2, 2});
        return buffer;
    }

    std::unique_ptr<qdtest::TestSimulator> sim;
    QDHost client;
};

constexpr int BATCH = 64;

void BM_ReceivePath(benchmark::State& state)
{
    Bench bench;
    U32 id = 0;
    gHandled = 0;
    for (auto _ : state)
    {
        // Building and sending the 64 datagrams stays off the clock, so they are already under way
        // to the client socket when timing resumes.
        state.PauseTiming();
        for (int i = 0; i < BATCH; ++i)
        {
            bench.sim->sendRaw(bench.datagram(++id), bench.client);
        }
        state.ResumeTiming();
        LockMessageChecker lmc(gMessageSystem);
        // The work happens in the condition: messages are taken until checkMessages reports false.
        while (gMessageSystem->checkMessages(lmc))
        {
        }
        // Kept inside the timed part, so acknowledgement handling counts towards the receive cost.
        gMessageSystem->processAcks(lmc, 1.f);
    }
    // The rate is based on handler calls, not datagrams sent, so a datagram that is lost or not
    // dispatched does not inflate it.
    state.SetItemsProcessed(std::int64_t(gHandled));
    state.counters["handled"] = double(gHandled);
}
BENCHMARK(BM_ReceivePath)->Unit(benchmark::kMicrosecond);

void BM_RecvfromFloor(benchmark::State& state)
{
    Bench bench;
    U32 id = 0;
    std::int64_t read = 0;
    char buffer[8192];
    const int fd = gMessageSystem->getSocket();
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < BATCH; ++i)
        {
            bench.sim->sendRaw(bench.datagram(++id), bench.client);
        }
        state.ResumeTiming();
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        // The loop ends at the first result of zero or less, so it depends on the socket not
        // blocking once the batch is drained.
        while (::recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &len) > 0)
        {
            ++read;
            // recvfrom overwrites len with the address size it stored, so the full capacity is
            // restored before the next call.
            len = sizeof(from);
        }
    }
    state.SetItemsProcessed(read);
}
BENCHMARK(BM_RecvfromFloor)->Unit(benchmark::kMicrosecond);

void BM_SendReliableWithAcks(benchmark::State& state)
{
    Bench bench;
    QDCircuitData* circuit = gMessageSystem->getCircuitTable().findCircuit(bench.sim->host());
    U32 value = 0;
    std::int64_t sent = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < BATCH; ++i)
        {
            // Two acknowledgements are queued ahead of each message to give the send something to
            // append. The first message follows ids 1 and 2 and carries 2 in its body.
            circuit->collectRAck(++value);
            circuit->collectRAck(++value);
            gMessageSystem->newMessageFast(interned("TestMessage"));
            qdtest::addTestMessageBlocks(gMessageSystem->getTemplateBuilder(), value);
            gMessageSystem->sendReliable(bench.sim->host());
            // Acknowledges the latest outgoing packet id on the circuit itself instead of waiting
            // for a reply from the simulator, so reliable packets need not pile up during the run.
            circuit->ackReliablePacket(circuit->getPacketOutID());
            ++sent;
        }
        // The simulator reads its side off the clock, and its record of received messages is
        // cleared so it does not grow from batch to batch.
        state.PauseTiming();
        bench.sim->pump();
        bench.sim->clearReceived();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(sent);
}
BENCHMARK(BM_SendReliableWithAcks)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
