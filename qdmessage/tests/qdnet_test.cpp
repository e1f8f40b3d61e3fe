/*
 * Checks UDP socket setup, the retry rules for sending, and the packet ring that drops or
 * throttles datagrams. The port and ring tests open real loopback sockets through SocketScope and
 * feed them with sendTo() or the ring itself; the retry tests swap the global gNetSendTo for a
 * script and put a real sender back afterwards. The throttle tests move a test clock, then call
 * getMessageTimeSeconds(true) so that the ring sees the new time on its next send or receive.
 */
#include "messageclocktest.h"
#include "qdlogcapture.h"
#include "qdnet.h"
#include "qdpacketring.h"
#include "qdmessagesystem.h"
#include "qdrunframe.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace
{

// Holds a socket from start_net() to end_net(). mPort goes in as the wanted port and comes out as
// the one in use, so port() may differ from the request.
class SocketScope
{
public:
    explicit SocketScope(int requested = 0) : mPort(requested) { mResult = start_net(mSocket, mPort); }
    ~SocketScope() { end_net(mSocket); }
    int result() const { return mResult; }
    int socket() const { return mSocket; }
    int port() const { return mPort; }
    // The address is in network byte order, the port in host order.
    QDHost host() const { return QDHost(htonl(INADDR_LOOPBACK), U32(mPort)); }

private:
    int mSocket = -1;
    int mPort;
    int mResult;
};

void sendTo(const SocketScope& to, const std::vector<char>& bytes)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(U16(to.port()));
    ::sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::close(s);
}

TEST(QDNet, SystemChosenPortIsReportedAndAnEmptySocketReadsNothing)
{
    SocketScope net;
    ASSERT_EQ(net.result(), 0);
    EXPECT_NE(net.port(), 0);
    char buffer[NET_BUFFER_SIZE];
    // Has to return 0 at once on an empty socket; the reading loop in
    // OutThrottleSendsQueuedDatagramsFirst ends on that 0.
    EXPECT_EQ(receive_packet(net.socket(), buffer), 0);
    sendTo(net, {'a', 'b', 'c'});
    EXPECT_EQ(receive_packet(net.socket(), buffer), 3);
    EXPECT_EQ(get_sender().getAddress(), htonl(INADDR_LOOPBACK));
    EXPECT_FALSE(get_receiving_interface().isValid());
}

TEST(QDNet, TakenPortMovesToTheFallbackRange)
{
    SocketScope first;
    ASSERT_EQ(first.result(), 0);
    SocketScope second(first.port());
    if (second.result() == 3)
    {
        GTEST_SKIP() << "ports 13000-13050 all taken on this machine";
    }
    ASSERT_EQ(second.result(), 0);
    EXPECT_GE(second.port(), 13000);
    EXPECT_LE(second.port(), 13050);
}

TEST(QDNet, PortWithoutPermissionFailsAtOnce)
{
    if (::geteuid() == 0)
    {
        GTEST_SKIP() << "privileged ports are open to root";
    }
    // Port 1 is privileged; the refusal gives 4, with no move to the fallback range as for a taken
    // port.
    SocketScope net(1);
    EXPECT_EQ(net.result(), 4);
}

// One error code per send attempt; 0, or an attempt past the end of the list, succeeds.
std::vector<int> gSendErrors;
int gSendCalls = 0;

long scriptedSendTo(int, const void*, unsigned long len, int, const void*, unsigned int)
{
    const std::size_t call = std::size_t(gSendCalls++);
    if (call < gSendErrors.size() && gSendErrors[call] != 0)
    {
        errno = gSendErrors[call];
        return -1;
    }
    return long(len);
}

struct RetryCase
{
    std::vector<int> errors;
    int expected;
    int calls;
};

class QDNetRetryTest : public ::testing::TestWithParam<RetryCase>
{
};

TEST_P(QDNetRetryTest, RetriesOnlyWouldBlockAndRefused)
{
    gSendErrors = GetParam().errors;
    gSendCalls = 0;
    gNetSendTo = scriptedSendTo;
    qdtest::LogCapture log;
    const char bytes[] = "xyz";
    const int result = send_packet(3, bytes, 3, htonl(INADDR_LOOPBACK), 9000);
    // Puts a real sender back before the checks, as the pointer is global and would otherwise stay
    // scripted for later tests.
    gNetSendTo = [](int fd, const void* buf, unsigned long len, int flags, const void* addr, unsigned int alen)
    { return long(::sendto(fd, buf, len, flags, static_cast<const sockaddr*>(addr), alen)); };
    EXPECT_EQ(result, GetParam().expected);
    EXPECT_EQ(gSendCalls, GetParam().calls);
    // The bail-out message belongs to three failed attempts. {EAGAIN, EAGAIN, 0} also makes three
    // calls but succeeds, and {EPERM} fails after one, so neither may log it.
    EXPECT_EQ(log.contains("sendPacket() bailed out of send!"), GetParam().calls == 3 && !GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Errors, QDNetRetryTest,
                         ::testing::Values(RetryCase{{EAGAIN, EAGAIN, 0}, 1, 3}, RetryCase{{EAGAIN, EAGAIN, EAGAIN}, 0, 3},
                                           RetryCase{{ECONNREFUSED, 0}, 1, 2}, RetryCase{{EPERM}, 0, 1}));

class QDPacketRingTest : public qdtest::MessageClockTest
{
protected:
    SocketScope mNet;
};

TEST_F(QDPacketRingTest, DroppedCountSkipsOnlyRealDatagrams)
{
    QDPacketRing ring;
    char buffer[MAX_BUFFER_SIZE];
    ring.dropPackets(3);
    // Reading an empty socket must not use up the count of three; if it did, '3' would also get
    // through below.
    EXPECT_EQ(ring.receivePacket(mNet.socket(), buffer), 0);
    for (char c = '1'; c <= '5'; ++c)
    {
        sendTo(mNet, {c, c});
    }
    std::vector<char> got;
    for (int i = 0; i < 5; ++i)
    {
        if (ring.receivePacket(mNet.socket(), buffer) == 2)
        {
            got.push_back(buffer[0]);
        }
    }
    EXPECT_EQ(got, (std::vector<char>{'4', '5'}));
    EXPECT_EQ(ring.takeBitsIn(), 0);

    ring.setDropPercentage(100.f);
    sendTo(mNet, {'6'});
    EXPECT_EQ(ring.receivePacket(mNet.socket(), buffer), 0);
}

TEST_F(QDPacketRingTest, InThrottleQueuesAndRefusesOverflow)
{
    QDPacketRing ring;
    ring.setUseInThrottle(TRUE);
    char buffer[MAX_BUFFER_SIZE];
    EXPECT_EQ(ring.receivePacket(mNet.socket(), buffer), 0);
    EXPECT_EQ(ring.getReceiveQueueLength(), 0u);
    EXPECT_EQ(ring.getInBufferLength(), 0);

    // The throttle starts empty: datagrams wait in the queue, up to 64000 bytes.
    for (int i = 0; i < 9; ++i)
    {
        sendTo(mNet, std::vector<char>(8000, char('a' + i)));
    }
    // Nine datagrams make 72000 bytes: eight fill the limit exactly and the ninth is refused. A
    // single receive call drains the socket into the queue, and the bit counter includes the
    // refused datagram: 9 * 8000 * 8 = 576000.
    qdtest::LogCapture log;
    EXPECT_EQ(ring.receivePacket(mNet.socket(), buffer), 0);
    EXPECT_EQ(ring.getInBufferLength(), 64000);
    EXPECT_EQ(ring.getReceiveQueueLength(), 8u);
    EXPECT_TRUE(log.contains("Throwing away packet, overflowing buffer"));
    EXPECT_EQ(ring.takeBitsIn(), 9 * 8000 * 8);

    mClock.advance(1.0);
    QDMessageSystem::getMessageTimeSeconds(true);
    EXPECT_EQ(ring.receivePacket(mNet.socket(), buffer), 8000);
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_EQ(ring.getInBufferLength(), 56000);
}

TEST_F(QDPacketRingTest, OutThrottleSendsQueuedDatagramsFirst)
{
    QDPacketRing ring;
    ring.setUseOutThrottle(TRUE);
    SocketScope peer;
    mClock.advance(1.0);
    QDMessageSystem::getMessageTimeSeconds(true);
    const std::vector<char> first(16000 / 8, '1');
    EXPECT_TRUE(ring.sendPacket(mNet.socket(), first.data(), S32(first.size()), peer.host()));
    // The bucket is spent: the next one waits for a later call.
    const std::vector<char> second(100, '2');
    // TRUE here means accepted, not sent: the datagram sits in the queue.
    EXPECT_TRUE(ring.sendPacket(mNet.socket(), second.data(), S32(second.size()), peer.host()));
    EXPECT_EQ(ring.getSendQueueLength(), 1u);
    mClock.advance(1.0);
    QDMessageSystem::getMessageTimeSeconds(true);
    const std::vector<char> third(100, '3');
    // This call flushes the waiting '2' before sending '3', which keeps the order.
    EXPECT_TRUE(ring.sendPacket(mNet.socket(), third.data(), S32(third.size()), peer.host()));
    EXPECT_EQ(ring.getSendQueueLength(), 0u);
    char buffer[NET_BUFFER_SIZE];
    std::vector<char> order;
    while (receive_packet(peer.socket(), buffer) > 0)
    {
        order.push_back(buffer[0]);
    }
    EXPECT_EQ(order, (std::vector<char>{'1', '2', '3'}));
}

} // namespace
