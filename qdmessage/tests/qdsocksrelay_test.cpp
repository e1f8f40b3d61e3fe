// The SOCKS 5 relay against a loopback SOCKS 5 server: the control exchange,
// its failures, and message traffic carried through the UDP relay.

#include "testmessagebody.h"
#include "udptestclient.h"

#include "qdapr.h"
#include "qdlogcapture.h"
#include "qdproxy.h"
#include "qdsocks5testserver.h"
#include "qdvector3.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>

#include <chrono>
#include <functional>

namespace
{

using Options = qdtest::Socks5TestServer::Options;
using Bytes = std::vector<std::uint8_t>;

// The proxy is a singleton with static state. Cleaning it up after each test keeps a password, a
// running relay or an HTTP proxy setting from leaking into the next one.
class QDSocksRelayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The APR pool is shared by the whole process, so it is set up only if no earlier test has
        // done so.
        if (!gAPRPoolp)
        {
            qd_init_apr();
        }
    }
    void TearDown() override { QDProxy::cleanupClass(); }

    QDProxy* proxy() { return QDProxy::getInstance(); }
    // QDHost takes the address in network byte order, hence htonl, but the port as a plain number.
    static QDHost at(const qdtest::Socks5TestServer& server) { return QDHost(htonl(INADDR_LOOPBACK), server.port()); }
};

TEST_F(QDSocksRelayTest, NoAuthenticationAssociatesAndAnnouncesTheRelay)
{
    Options options;
    options.announcedPort = 40000;
    qdtest::Socks5TestServer server(options);
    EXPECT_EQ(proxy()->startSOCKSProxy(at(server)), QDProxy::SOCKS_OK);
    EXPECT_TRUE(QDProxy::sUDPProxyEnabled);
    // The relay's port is the one announced in the server's reply, 40000, and not the port of the
    // control connection.
    EXPECT_EQ(QDProxy::udpRelayHost(), QDHost(htonl(INADDR_LOOPBACK), 40000));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // With no password set, the greeting offers one method, 0x00 for no authentication. The next
    // request asks for a UDP association and leaves address and port zero, so it does not say
    // where datagrams will come from.
    EXPECT_EQ(requests[0], (Bytes{0x05, 0x01, 0x00}));
    EXPECT_EQ(requests[1], (Bytes{0x05, 0x03, 0x00, 0x01, 0, 0, 0, 0, 0, 0}));

    // An invalid host is refused before anything changes.
    EXPECT_EQ(proxy()->startSOCKSProxy(QDHost(htonl(INADDR_LOOPBACK), 0)), QDProxy::SOCKS_INVALID_HOST);
    EXPECT_TRUE(QDProxy::sUDPProxyEnabled);
}

TEST_F(QDSocksRelayTest, PasswordIsSentOnlyWhenTheServerChoosesIt)
{
    ASSERT_TRUE(proxy()->setAuthPassword("agent", "hunter2"));
    {
        qdtest::Socks5TestServer server;
        EXPECT_EQ(proxy()->startSOCKSProxy(at(server)), QDProxy::SOCKS_OK);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        // Once a password is set, the greeting offers only method 0x02. This server answers with
        // no authentication all the same, so the association request, command 0x03, follows at
        // once and the password is never sent.
        EXPECT_EQ(requests[0], (Bytes{0x05, 0x01, 0x02}));
        EXPECT_EQ(requests[1][1], 0x03);
    }
    Options options;
    options.method = 0x02;
    options.username = "agent";
    options.password = "hunter2";
    {
        qdtest::Socks5TestServer server(options);
        EXPECT_EQ(proxy()->startSOCKSProxy(at(server)), QDProxy::SOCKS_OK);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 3u);
        // Each string is preceded by its length: 5 for "agent" and 7 for "hunter2". The leading
        // 0x01 is the version of the password exchange, not of SOCKS.
        EXPECT_EQ(requests[1], (Bytes{0x01, 5, 'a', 'g', 'e', 'n', 't', 7, 'h', 'u', 'n', 't', 'e', 'r', '2'}));
    }
    options.password = "other";
    qdtest::Socks5TestServer server(options);
    qdtest::LogCapture log;
    EXPECT_EQ(proxy()->startSOCKSProxy(at(server)), QDProxy::SOCKS_AUTH_FAIL);
    // The start before this one succeeded and left the relay enabled, so a failed start has to
    // switch it off again.
    EXPECT_FALSE(QDProxy::sUDPProxyEnabled);
    EXPECT_FALSE(log.contains("hunter2"));
}

// One way for the control exchange to fail: setup alters the default server options, expected is
// the returned code, and logged is text that must occur in the log.
struct FailureCase
{
    const char* what;
    std::function<void(Options&)> setup;
    std::int32_t expected;
    const char* logged;
};

class QDSocksRelayFailureTest : public QDSocksRelayTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(QDSocksRelayFailureTest, LeavesTheRelayDown)
{
    Options options;
    GetParam().setup(options);
    qdtest::Socks5TestServer server(options);
    qdtest::LogCapture log;
    EXPECT_EQ(proxy()->startSOCKSProxy(at(server)), GetParam().expected);
    EXPECT_FALSE(QDProxy::sUDPProxyEnabled);
    EXPECT_TRUE(log.contains(GetParam().logged)) << GetParam().what;
}

// Each case breaks a different point: no method is accepted, the association is refused, or the
// greeting reply has one byte where the client needs two.
INSTANTIATE_TEST_SUITE_P(
    Replies, QDSocksRelayFailureTest,
    ::testing::Values(FailureCase{"no method", [](Options& o) { o.method = 0xFF; }, QDProxy::SOCKS_NOT_ACCEPTABLE,
                                  "SOCKS 5 server refused all our authentication methods."},
                      FailureCase{"refused relay", [](Options& o) { o.grantUdp = false; },
                                  QDProxy::SOCKS_UDP_FWD_NOT_GRANTED,
                                  "Connection to SOCKS 5 server failed, UDP forward request not granted"},
                      FailureCase{"short reply", [](Options& o) { o.shortGreeting = 1; },
                                  QDProxy::SOCKS_CONNECT_ERROR, "Incorrect data length received. Expected: 2 Received: 1"}));

TEST_F(QDSocksRelayTest, UnreachableServerFailsAtOnce)
{
    // Starting a server and letting it go out of scope yields a port that was just free, so the
    // connection should be refused instead of timing out.
    std::uint16_t closed_port = 0;
    {
        qdtest::Socks5TestServer gone;
        closed_port = gone.port();
    }
    EXPECT_EQ(proxy()->startSOCKSProxy(QDHost(htonl(INADDR_LOOPBACK), closed_port)),
              QDProxy::SOCKS_HOST_CONNECT_FAILED);
    EXPECT_FALSE(QDProxy::sUDPProxyEnabled);
}

TEST_F(QDSocksRelayTest, StoppingTheRelayStopsOnlySocksHttpProxying)
{
    qdtest::Socks5TestServer server;
    const QDHost web(htonl(INADDR_LOOPBACK), 3128);
    // A plain HTTP proxy does not depend on the relay, so it must survive stopSOCKSProxy(). Once
    // HTTP traffic is set to go through SOCKS, the same call switches it off, even though the
    // relay is already down by then.
    ASSERT_TRUE(proxy()->enableHTTPProxy(web, PROXY_HTTP));
    ASSERT_EQ(proxy()->startSOCKSProxy(at(server)), QDProxy::SOCKS_OK);
    proxy()->stopSOCKSProxy();
    EXPECT_FALSE(QDProxy::sUDPProxyEnabled);
    EXPECT_TRUE(proxy()->isHTTPProxyEnabled());
    ASSERT_TRUE(proxy()->enableHTTPProxy(at(server), PROXY_SOCKS));
    proxy()->stopSOCKSProxy();
    EXPECT_FALSE(proxy()->isHTTPProxyEnabled());
}

// Waits, bounded, for the client's socket to become readable and reads.
int receiveWithin(qdtest::UdpTestClient& client, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    int valid = 0;
    while (valid == 0 && std::chrono::steady_clock::now() < end)
    {
        // Waits in slices of at most 50 ms, so the deadline is checked again even when nothing
        // arrives. A datagram that yields no valid message adds 0 and the loop goes on.
        pollfd p{client->getSocket(), POLLIN, 0};
        ::poll(&p, 1, 50);
        valid += client.receive();
    }
    return valid;
}

struct Seen
{
    std::vector<QDHost> senders;
};

// data is the address of the Seen object, cast by the test that registered the handler, so that
// object has to outlive the message traffic.
void onTestMessage(QDMessageSystem* msg, void** data)
{
    reinterpret_cast<Seen*>(data)->senders.push_back(msg->getSender());
}

TEST_F(QDSocksRelayTest, MessagesTravelThroughTheRelayAndStrangersAreRefused)
{
    qdtest::Socks5TestServer server;
    qdtest::UdpTestClient client;
    qdtest::TestSimulator sim(qdtest::installed_template_file());
    Seen seen;
    client.system().setHandlerFunc("TestMessage", onTestMessage, reinterpret_cast<void**>(&seen));
    ASSERT_EQ(proxy()->startSOCKSProxy(at(server)), QDProxy::SOCKS_OK);
    // The circuit is opened to the simulator's own address. Callers keep addressing the real host,
    // and the detour through the relay happens below them.
    client->enableCircuit(sim.host(), FALSE);

    client->newMessage("TestMessage");
    qdtest::addTestMessageBlocks(client.system(), 5);
    client->sendMessage(sim.host());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sim.received().empty() && std::chrono::steady_clock::now() < end)
    {
        sim.pump();
    }
    ASSERT_EQ(sim.received().size(), 1u);
    // The simulator saw the relay, and answers it.
    EXPECT_EQ(sim.client().getPort(), server.relayPort());
    // Echoes the client's own message back through the relay. The client must then report the
    // simulator as the sender, not the relay that delivered the datagram.
    sim.sendRaw(sim.received()[0].bytes, sim.client());
    EXPECT_EQ(receiveWithin(client, std::chrono::seconds(5)), 1);
    ASSERT_EQ(seen.senders.size(), 1u);
    EXPECT_EQ(seen.senders[0], sim.host());

    // A datagram that does not come from the relay is dropped.
    qdtest::LogCapture log;
    Bytes forged = {0, 0, 0, 0x01, 127, 0, 0, 1, U8(sim.host().getPort() >> 8), U8(sim.host().getPort())};
    forged.insert(forged.end(), sim.received()[0].bytes.begin(), sim.received()[0].bytes.end());
    server.sendFromStranger(forged);
    // Reading the counter after the send is fine, since the datagram is counted only when
    // receive() takes it from the socket in the loop below.
    const U32 before = client->getPacketRing().getRejectedRelayPackets();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (client->getPacketRing().getRejectedRelayPackets() == before && std::chrono::steady_clock::now() < deadline)
    {
        pollfd p{client->getSocket(), POLLIN, 0};
        ::poll(&p, 1, 50);
        client.receive();
    }
    EXPECT_EQ(client->getPacketRing().getRejectedRelayPackets(), before + 1);
    // The handler list has not grown, so the dropped datagram was counted and never reached
    // message dispatch.
    EXPECT_EQ(seen.senders.size(), 1u);
}

} // namespace
