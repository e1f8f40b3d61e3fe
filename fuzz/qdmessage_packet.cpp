// Feeds arbitrary bytes as one datagram through the whole receive path of
// the message system: the packet ring, the header and acknowledgement
// trailer checks, zero-code expansion, circuit and trust checks, decoding
// and the built-in handlers, then the acknowledgement pass. The low bit of
// the first byte (ignored by the format) picks a sender with or without a
// circuit. Nothing here may stop the program.
#include "qdapr.h"
#include "qderror.h"
#include "qdmessagesystem.h"
#include "qdmessageprehash.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// One message system and two loopback UDP sockets are built on the first input and shared by every
// later one. A run sends its bytes from one socket to the system's listening port, reads until
// checkMessages has nothing more, runs the acknowledgement pass and then empties both sockets.
// State in the system carries over between inputs; the run itself only reopens a missing circuit.
// setup() has to come before any use of gMessageSystem, because it creates it from this template
// text.
const char* const kTemplates = R"(version 2.0
{ StartPingCheck High 1 NotTrusted Unencoded { PingID Single { PingID U8 } { OldestUnacked U32 } } }
{ CompletePingCheck High 2 NotTrusted Unencoded { PingID Single { PingID U8 } } }
{ Objects Medium 2 Trusted Zerocoded
  { AgentData Single { AgentID QDUUID } { Flags BOOL } }
  { ObjectData Variable { LocalID U32 } { Name Variable 1 } { Data Variable 2 } }
}
{ UseCircuitCode Low 3 NotTrusted Zerocoded
  { CircuitCode Single { Code U32 } { SessionID QDUUID } { ID QDUUID } }
}
{ AddCircuitCode Low 4 NotTrusted Unencoded { CircuitCode Single { Code U32 } { SessionID QDUUID } } }
{ CreateTrustedCircuit Low 5 NotTrusted Zerocoded { DataBlock Variable { EndPointID QDUUID } { Digest Fixed 32 } } }
{ DenyTrustedCircuit Low 6 NotTrusted Zerocoded { DataBlock Variable { EndPointID QDUUID } } }
{ Error Low 7 NotTrusted Zerocoded
  { Data Single { Code S32 } { Token Variable 1 } { ID QDUUID } { System Variable 1 } { Message Variable 2 } }
}
{ PacketAck Fixed 0xFFFFFFFB NotTrusted Unencoded { Packets Variable { ID U32 } } }
)";

struct Peer
{
    // Nothing closes the descriptor and a copied Peer shares it, so both sockets live as long as
    // the process.
    int fd = -1;
    QDHost host;
};

Peer makePeer()
{
    Peer peer;
    peer.fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(peer.fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    // The bind above left the port at zero, so the system picked a free one; reading the name back
    // is the only way to learn it.
    socklen_t len = sizeof(addr);
    ::getsockname(peer.fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // The address stays in network byte order while the port is turned into host order.
    peer.host = QDHost(addr.sin_addr.s_addr, ntohs(addr.sin_port));
    return peer;
}

struct Setup
{
    Setup()
    {
        // Installed before the rest of the setup, so a fatal report while the templates load also
        // ends in an abort that the fuzzer records.
        QDError::setFatalFunction(
            [](const std::string& message)
            {
                std::fprintf(stderr, "fatal: %s\n", message.c_str());
                std::abort();
            });
        qd_init_apr();
        // mkstemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char path[] = "/tmp/qdmessage_packet_XXXXXX";
        const int fd = ::mkstemp(path);
        const std::string text(kTemplates);
        // A short write counts as failure too, since a cut template would leave messages
        // undefined.
        if (fd < 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size()))
        {
            std::abort();
        }
        ::close(fd);
        // The file is unlinked right after this, so the constructor must have finished with it
        // when it returns.
        gMessageSystem = new QDMessageSystem(path, 0, 1, 0, 0, true, 5.f, 100.f);
        ::unlink(path);
        gMessageSystem->setHandlerFuncFast(_PREHASH_StartPingCheck, process_start_ping_check);
        gMessageSystem->setHandlerFuncFast(_PREHASH_CompletePingCheck, process_complete_ping_check);
        gMessageSystem->setHandlerFuncFast(_PREHASH_UseCircuitCode, QDMessageSystem::processUseCircuitCode);
        gMessageSystem->setHandlerFuncFast(_PREHASH_AddCircuitCode, QDMessageSystem::processAddCircuitCode);
        gMessageSystem->setHandlerFuncFast(_PREHASH_CreateTrustedCircuit, process_create_trusted_circuit);
        gMessageSystem->setHandlerFuncFast(_PREHASH_DenyTrustedCircuit, process_deny_trusted_circuit);
        gMessageSystem->setHandlerFunc("Error", QDMessageSystem::processError);
        gMessageSystem->setHandlerFuncFast(_PREHASH_PacketAck, process_packet_ack);
        gMessageSystem->setHandlerFunc("Objects", null_message_callback);
        g_shared_secret = "fuzz secret";
        onCircuit = makePeer();
        stranger = makePeer();
        // The port is asked of the running system, so this can only follow its construction.
        client = QDHost(htonl(INADDR_LOOPBACK), U32(gMessageSystem->getListenPort()));
    }

    Peer onCircuit;
    Peer stranger;
    QDHost client;
};

Setup& setup()
{
    static Setup s;
    return s;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& s = setup();
    // The empty case must leave before data[0] is read below.
    if (size == 0 || size > 8192)
    {
        return 0;
    }
    // Each input starts from an open circuit, so that handlers which close
    // or refuse circuits do not starve the next input.
    if (!gMessageSystem->getCircuitTable().findCircuit(s.onCircuit.host))
    {
        gMessageSystem->enableCircuit(s.onCircuit.host, FALSE);
    }
    // A first byte of 0x41 selects the stranger and 0x40 the peer on the circuit.
    const Peer& from = (data[0] & 0x01) ? s.stranger : s.onCircuit;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = s.client.getAddress();
    to.sin_port = htons(std::uint16_t(s.client.getPort()));
    ::sendto(from.fd, data, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    {
        // The same checker is handed to both calls, and the inner scope ends it before the sockets
        // are drained.
        LockMessageChecker lmc(gMessageSystem);
        while (gMessageSystem->checkMessages(lmc))
        {
        }
        gMessageSystem->processAcks(lmc, 0.f);
    }
    // Drain what the client answered.
    char sink[8192];
    // MSG_DONTWAIT makes recv fail on an empty socket instead of blocking, which ends the loop;
    // undrained replies would pile up over many inputs.
    while (::recv(s.onCircuit.fd, sink, sizeof(sink), MSG_DONTWAIT) > 0)
    {
    }
    while (::recv(s.stranger.fd, sink, sizeof(sink), MSG_DONTWAIT) > 0)
    {
    }
    return 0;
}
