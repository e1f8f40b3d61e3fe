/*
 * Drives TCP and UDP sockets and the pipe that reads from them over real loopback connections, so
 * the kernel supplies the refusals, hang-ups and resets. The fixture builds a connected pair: the
 * client end is the socket under test, and the peer end is a plain descriptor the test writes to
 * or closes. Some tests call the reader directly with a buffer and channels. Others put it at the
 * head of a pump chain, step the pump, and judge the result from the chain list, the log and the
 * reference count of the socket. Pump loops have a step limit, so a chain that fails to end shows
 * up as a failed check and not as a hang.
 */
#include "qdiosocket.h"

#include "qdapr.h"
#include "qdbufferstream.h"
#include "qdlogcapture.h"
#include "qdpumpio.h"
#include "qdrunframe.h"
#include "segmentsizes.h"

#include <gtest/gtest.h>

#include <apr_portable.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace
{

// The poll entry that makes a chain wait until the socket can be read.
apr_pollfd_t readableOn(const QDSocket& socket)
{
    // Zeroed first, so that the returned events and client data start out empty. The entry holds
    // the raw APR socket and no share in its owner, so the QDSocket has to outlive the entry.
    apr_pollfd_t fd{};
    fd.desc_type = APR_POLL_SOCKET;
    fd.reqevents = APR_POLLIN;
    fd.desc.s = socket.getAPRSocket();
    return fd;
}

// A TCP socket bound to a fresh loopback port; listening unless told not
// to: connections to a bound socket that does not listen are refused, and
// nobody else can take its port while it is open.
int listenLoopback(std::uint16_t& port, bool listen = true)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below reads the choice back, and
    // ntohs turns it into host order for the caller.
    addr.sin_port = 0;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        (listen && ::listen(fd, 4) != 0))
    {
        return -1;
    }
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// A port that was free a moment ago.
std::uint16_t freePort()
{
    std::uint16_t port = 0;
    // The listener has to be closed before the number is handed out, since the caller is going to
    // bind the same port itself.
    int fd = listenLoopback(port);
    ::close(fd);
    return port;
}

// Gives the descriptor beneath the APR socket, or -1 if APR does not supply one. It still belongs
// to the QDSocket, so callers must not close it.
int osSocket(const QDSocket::ptr_t& socket)
{
    apr_os_sock_t fd = -1;
    apr_os_sock_get(&fd, socket->getAPRSocket());
    return fd;
}

// Reads an integer option at socket level. The value starts at -1, so a failed query does not pass
// for an option that is off.
int sockOption(int fd, int option)
{
    int value = -1;
    socklen_t len = sizeof(value);
    ::getsockopt(fd, SOL_SOCKET, option, &value, &len);
    return value;
}

// Waits (in poll, not in sleep) until the socket has the given bytes queued.
bool waitForBytes(int fd, int bytes)
{
    // At most 100 polls of 100 ms each, so the wait is limited to about ten seconds.
    for (int i = 0; i < 100; ++i)
    {
        int queued = 0;
        ::ioctl(fd, FIONREAD, &queued);
        // FIONREAD counts the unread bytes without taking them, so the code under test still finds
        // all of them afterwards.
        if (queued >= bytes)
        {
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 100);
    }
    return false;
}

// Owns the listener and the peer end as plain descriptors. A test that closes one itself sets the
// field back to -1; otherwise TearDown would close the same number again, which by then might
// belong to something else.
class QDSocketTest : public ::testing::Test
{
protected:
    // The tests create their sockets and pumps from gAPRPoolp, so APR has to be set up first.
    void SetUp() override { qd_init_apr(); }

    void TearDown() override
    {
        if (mListener >= 0)
        {
            ::close(mListener);
        }
        if (mPeer >= 0)
        {
            ::close(mPeer);
        }
    }

    // A TCP socket connected to a loopback listener; the peer end is mPeer
    // once accepted.
    QDSocket::ptr_t connectClient(bool accept_now = true)
    {
        std::uint16_t port = 0;
        mListener = listenLoopback(port);
        EXPECT_GE(mListener, 0);
        QDSocket::ptr_t socket = QDSocket::create(gAPRPoolp, QDSocket::TCP_SOCKET);
        EXPECT_TRUE(socket);
        // The kernel completes the handshake out of the listen backlog, so connecting can succeed
        // before anybody calls accept. That is what lets one thread play both ends here.
        EXPECT_TRUE(socket->blockingConnect(QDHost(ip_string_to_u32("127.0.0.1"), port)));
        // With accept_now false the connection stays in the backlog for a thread of the test to
        // accept, and mPeer remains -1.
        if (accept_now)
        {
            mPeer = ::accept(mListener, nullptr, nullptr);
            EXPECT_GE(mPeer, 0);
        }
        return socket;
    }

    int mListener = -1;
    int mPeer = -1;
};

// Collects what arrives on its input channel; done once the stream ended.
class Collector : public QDIOPipe
{
public:
    std::string mText;
    int mCalls = 0;
    bool mSawEOS = false;
    // Whether the poll descriptors of the chain were already gone when the call with end of stream
    // came in.
    bool mDescriptorsGoneAtEOS = false;

protected:
    EStatus process_impl(const QDChannelDescriptors& channels, buffer_ptr_t& buffer, bool& eos, QDSD&,
                         QDPumpIO* pump) override
    {
        ++mCalls;
        QDBufferStream stream(channels, buffer.get());
        char block[1024];
        // The last block usually comes up short, which turns the stream false although bytes were
        // read, so gcount has to be asked as well. With 1500 bytes the first read gives 1024, the
        // second fails with a count of 476 that is still appended, and the third counts 0 and ends
        // the loop.
        while (stream.read(block, sizeof(block)) || stream.gcount() > 0)
        {
            mText.append(block, std::size_t(stream.gcount()));
        }
        if (eos)
        {
            mSawEOS = true;
            // Looks at the first running chain, so the collector has to be used in a pump where
            // its own chain is at the front, and with a pump that is not null.
            mDescriptorsGoneAtEOS = pump->runningChains().front().mDescriptors.empty();
            return STATUS_DONE;
        }
        return STATUS_OK;
    }
};

// Adds a chain, that never expires, of the socket's reader feeding the
// collector.
bool addReaderChain(QDPumpIO& pump, const QDSocket::ptr_t& socket,
                    const boost::intrusive_ptr<Collector>& collector)
{
    // The order matters: the reader comes first and fills the channel that the collector after it
    // takes as input.
    return pump.addChain({QDIOPipe::ptr_t(new QDIOSocketReader(socket)), collector},
                         QDPumpIO::NEVER_CHAIN_EXPIRY_SECS);
}

} // namespace

// Checks what create does for each type with and without a port, by asking the operating system
// about the resulting descriptor and not just the wrapper.
TEST_F(QDSocketTest, CreateBindsAndListensAsAsked)
{
    // The type value 2 and a null APR socket must each give an empty pointer.
    EXPECT_FALSE(QDSocket::create(gAPRPoolp, QDSocket::EType(2)));
    EXPECT_FALSE(QDSocket::create(nullptr, gAPRPoolp));

    struct Case
    {
        const char* what;
        QDSocket::EType type;
        bool bind;
        int listening;
    };
    // Only TCP with a port is expected to listen. UDP with a port is bound but has no listening
    // state, and without a port neither type listens.
    const Case cases[] = {
        {"tcp without port", QDSocket::TCP_SOCKET, false, 0},
        {"udp without port", QDSocket::UDP_SOCKET, false, 0},
        {"tcp with port", QDSocket::TCP_SOCKET, true, 1},
        {"udp with port", QDSocket::UDP_SOCKET, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Port 0 stands for no port here; getPort is then expected to give 0 back.
        std::uint16_t port = c.bind ? freePort() : 0;
        QDSocket::ptr_t socket = QDSocket::create(gAPRPoolp, c.type, port, "127.0.0.1");
        ASSERT_TRUE(socket);
        EXPECT_EQ(port, socket->getPort());
        int fd = osSocket(socket);
        EXPECT_EQ(c.listening, sockOption(fd, SO_ACCEPTCONN));
        EXPECT_EQ(c.type == QDSocket::TCP_SOCKET ? SOCK_STREAM : SOCK_DGRAM, sockOption(fd, SO_TYPE));
        sockaddr_in addr{};
        socklen_t len = sizeof(addr);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        if (c.bind)
        {
            EXPECT_EQ(port, ntohs(addr.sin_port));
        }
        // Starts at a value that is neither on nor off, so a query that writes nothing fails the
        // check.
        apr_int32_t nonblock = -1;
        apr_socket_opt_get(socket->getAPRSocket(), APR_SO_NONBLOCK, &nonblock);
        EXPECT_EQ(1, nonblock);
    }
}

TEST_F(QDSocketTest, CreateFailsOnAPortInUse)
{
    std::uint16_t port = 0;
    // Has to stay open until create has been tried, because it is what keeps the port taken.
    int busy = listenLoopback(port);
    ASSERT_GE(busy, 0);
    qdtest::LogCapture log;
    EXPECT_FALSE(QDSocket::create(gAPRPoolp, QDSocket::TCP_SOCKET, port, "127.0.0.1"));
    EXPECT_GT(log.size(), 0u);
    ::close(busy);
}

TEST_F(QDSocketTest, BlockingConnectAndModes)
{
    QDSocket::ptr_t socket = connectClient();
    // Neither start value is an expected result, so a getter that leaves its output alone cannot
    // pass unnoticed.
    apr_interval_time_t timeout = -5;
    apr_int32_t nonblock = -1;
    apr_socket_timeout_get(socket->getAPRSocket(), &timeout);
    apr_socket_opt_get(socket->getAPRSocket(), APR_SO_NONBLOCK, &nonblock);
    // Although the connect itself blocks, a successful one must hand the socket back in
    // non-blocking mode with a zero timeout.
    EXPECT_EQ(0, timeout);
    EXPECT_EQ(1, nonblock);

    // APR counts intervals in microseconds, so this is a quarter of a second. A positive timeout
    // goes with the non-blocking flag being off.
    socket->setBlocking(250000);
    apr_socket_timeout_get(socket->getAPRSocket(), &timeout);
    apr_socket_opt_get(socket->getAPRSocket(), APR_SO_NONBLOCK, &nonblock);
    EXPECT_EQ(250000, timeout);
    EXPECT_EQ(0, nonblock);

    // A refused connection fails and leaves the socket open.
    std::uint16_t refusingPort = 0;
    const int refusing = listenLoopback(refusingPort, false);
    ASSERT_GE(refusing, 0);
    QDSocket::ptr_t refused = QDSocket::create(gAPRPoolp, QDSocket::TCP_SOCKET);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->blockingConnect(QDHost(ip_string_to_u32("127.0.0.1"), refusingPort)));
    ::close(refusing);
    EXPECT_NE(nullptr, refused->getAPRSocket());
    // It is left in the blocking mode of the attempt.
    apr_socket_timeout_get(refused->getAPRSocket(), &timeout);
    apr_socket_opt_get(refused->getAPRSocket(), APR_SO_NONBLOCK, &nonblock);
    // In microseconds again: one millisecond, in contrast to the zero timeout after a successful
    // connect.
    EXPECT_EQ(1000, timeout);
    EXPECT_EQ(0, nonblock);
}

// Covers the other way to get a QDSocket: wrapping a socket that APR has accepted, together with
// the pool it was accepted into.
TEST_F(QDSocketTest, AcceptedSocketIsWrapped)
{
    std::uint16_t port = freePort();
    QDSocket::ptr_t server = QDSocket::create(gAPRPoolp, QDSocket::TCP_SOCKET, port, "127.0.0.1");
    ASSERT_TRUE(server);
    QDSocket::ptr_t client = QDSocket::create(gAPRPoolp, QDSocket::TCP_SOCKET);
    ASSERT_TRUE(client->blockingConnect(QDHost(ip_string_to_u32("127.0.0.1"), port)));

    apr_pool_t* pool = nullptr;
    ASSERT_EQ(APR_SUCCESS, apr_pool_create(&pool, gAPRPoolp));
    apr_socket_t* accepted = nullptr;
    // Lets accept wait up to one second for the connection instead of returning at once when none
    // is ready.
    server->setBlocking(1000000);
    ASSERT_EQ(APR_SUCCESS, apr_socket_accept(&accepted, server->getAPRSocket(), pool));
    QDSocket::ptr_t wrapped = QDSocket::create(accepted, pool);
    ASSERT_TRUE(wrapped);
    // The wrapper was not created with a port, so it reports 0 and not the port of the server.
    EXPECT_EQ(0, wrapped->getPort());

    apr_size_t len = 3;
    ASSERT_EQ(APR_SUCCESS, apr_socket_send(client->getAPRSocket(), "abc", &len));
    // All three bytes have to be queued first, so that the single receive below gets the whole
    // text and not a part of it or nothing.
    ASSERT_TRUE(waitForBytes(osSocket(wrapped), 3));
    char got[4] = {};
    // The length goes both ways: the room in the array on entry, the number of bytes received on
    // return. The comparison below depends on the latter.
    len = 3;
    EXPECT_EQ(APR_SUCCESS, apr_socket_recv(wrapped->getAPRSocket(), got, &len));
    EXPECT_EQ(std::string("abc"), std::string(got, len));
}

TEST_F(QDSocketTest, ReaderWithoutSocketFailsItsPrecondition)
{
    QDIOPipe::ptr_t reader(new QDIOSocketReader(QDSocket::ptr_t()));
    auto buffer = std::make_shared<QDBufferArray>();
    bool eos = false;
    QDSD context;
    // Run twice to show that the first failure does not change how the next call answers. Neither
    // call may leave a segment in the buffer.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(QDIOPipe::STATUS_PRECONDITION_NOT_MET,
                  reader->process(QDChannelDescriptors(0), buffer, eos, context, nullptr));
    }
    EXPECT_EQ(0u, buffer->segmentCount());
}

TEST_F(QDSocketTest, ReaderDrainsInKilobyteSegments)
{
    struct Case
    {
        int bytes;
        std::vector<std::int32_t> segments;
    };
    // 3000 bytes split into 1024 + 1024 + 952. 2048 is an exact multiple and must not add an empty
    // third segment, and with nothing sent there are no segments at all.
    const Case cases[] = {
        {3000, {1024, 1024, 952}},
        {2048, {1024, 1024}},
        {0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        QDSocket::ptr_t socket = connectClient();
        std::string sent(std::size_t(c.bytes), 'q');
        for (std::size_t i = 0; i < sent.size(); ++i)
        {
            // The pattern repeats every 251 bytes, which does not divide 1024, so the segments
            // differ: the second one starts with 1024 % 251 = 20. Swapped or repeated segments
            // would therefore spoil the final comparison.
            sent[i] = char(i % 251);
        }
        if (c.bytes > 0)
        {
            ASSERT_EQ(c.bytes, ::send(mPeer, sent.data(), sent.size(), 0));
            // The segment sizes are predictable only if one process call finds everything queued.
            ASSERT_TRUE(waitForBytes(osSocket(socket), c.bytes));
        }
        QDIOPipe::ptr_t reader(new QDIOSocketReader(socket));
        auto buffer = std::make_shared<QDBufferArray>();
        bool eos = false;
        QDSD context;
        QDChannelDescriptors channels(4);
        // Also holds for the case without data: an open connection that is merely idle is neither
        // an error nor the end of the stream.
        EXPECT_EQ(QDIOPipe::STATUS_OK, reader->process(channels, buffer, eos, context, nullptr));
        EXPECT_FALSE(eos);
        EXPECT_EQ(c.segments, qdtest::sizesOn(*buffer, channels.outChannel()));
        std::string got;
        for (const QDSegment& segment : buffer->segments())
        {
            got.append(reinterpret_cast<const char*>(segment.data()), std::size_t(segment.size()));
        }
        EXPECT_EQ(sent, got);
        ::close(mPeer);
        ::close(mListener);
        // Cleared because the next case connects anew through the same fields, and TearDown closes
        // whatever they still hold.
        mPeer = mListener = -1;
    }
}

TEST_F(QDSocketTest, PumpChainReadsFromAPeerUntilItCloses)
{
    QDSocket::ptr_t socket = connectClient(false);
    std::string expected;
    // The text comes to 10 * 7 + 90 * 8 + 200 * 9 = 2590 bytes, so each of the two sends carries
    // 1295, more than one segment of the reader.
    for (int i = 0; i < 300; ++i)
    {
        expected += "line " + std::to_string(i) + "\n";
    }
    // The thread gets its own copy of the text but uses the fixture through its pointer, so it is
    // joined before the test ends.
    std::thread peer([this, expected] {
        int fd = ::accept(mListener, nullptr, nullptr);
        std::size_t half = expected.size() / 2;
        ::send(fd, expected.data(), half, 0);
        ::send(fd, expected.data() + half, expected.size() - half, 0);
        ::close(fd);
    });

    QDPumpIO pump(gAPRPoolp);
    boost::intrusive_ptr<Collector> collector(new Collector);
    ASSERT_TRUE(addReaderChain(pump, socket, collector));
    pump.pump();
    ASSERT_EQ(1u, pump.runningChains().size());
    // After its first step the chain waits on a single descriptor, that of the reader.
    EXPECT_EQ(1u, pump.runningChains().front().mDescriptors.size());
    for (int i = 0; i < 200 && !pump.runningChains().empty(); ++i)
    {
        pump.pump(100000);
    }
    peer.join();
    EXPECT_TRUE(pump.runningChains().empty());
    EXPECT_EQ(expected, collector->mText);
    EXPECT_TRUE(collector->mSawEOS);
    // By the time the collector hears of the end, the reader must have given up its descriptor, or
    // the chain would still be tied to a finished socket.
    EXPECT_TRUE(collector->mDescriptorsGoneAtEOS);
    // The chain released the reader, and with it the socket.
    EXPECT_EQ(1, socket.use_count());
}

TEST_F(QDSocketTest, HangUpRemovesTheChainWithAWarning)
{
    // Waits for readability but does no reading, so that the hang-up is met by the pump's own
    // polling and not by a failed read.
    class Watcher : public QDIOPipe
    {
    public:
        explicit Watcher(QDSocket::ptr_t socket) : mSocket(std::move(socket)) {}
        int mCalls = 0;

    protected:
        EStatus process_impl(const QDChannelDescriptors&, buffer_ptr_t&, bool&, QDSD&, QDPumpIO* pump) override
        {
            // Registers on the first call alone. The counter also serves the check below that the
            // pipe was not run again for the hang-up.
            if (mCalls++ == 0)
            {
                apr_pollfd_t fd = readableOn(*mSocket);
                pump->setConditional(this, &fd);
            }
            return STATUS_OK;
        }

    private:
        // Keeps the socket open as long as the pipe exists, since the poll entry refers to it by
        // raw pointer.
        QDSocket::ptr_t mSocket;
    };
    QDSocket::ptr_t socket = connectClient();
    QDPumpIO pump(gAPRPoolp);
    boost::intrusive_ptr<Watcher> watcher(new Watcher(socket));
    ASSERT_TRUE(pump.addChain({watcher}, QDPumpIO::NEVER_CHAIN_EXPIRY_SECS));
    pump.pump();
    ASSERT_EQ(1u, pump.runningChains().size());

    // Both directions shut: the poll reports a hang-up.
    ::close(mPeer);
    mPeer = -1;
    // Closing the peer alone would just make the socket readable with an end of stream; the
    // hang-up needs this end shut for writing too.
    apr_socket_shutdown(socket->getAPRSocket(), APR_SHUTDOWN_WRITE);
    qdtest::LogCapture log;
    for (int i = 0; i < 20 && !pump.runningChains().empty(); ++i)
    {
        pump.pump(100000);
    }
    EXPECT_TRUE(pump.runningChains().empty());
    EXPECT_EQ(1, watcher->mCalls);
    bool found = false;
    for (const auto& line : log.lines())
    {
        const std::string message = line.message();
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        if (line.level == QDError::LEVEL_WARN && message.rfind("Removing pipe ", 0) == 0)
        {
            // The size test keeps size() - 6 from wrapping around on a short message. Each
            // matching line overwrites the result, so with several of them the last one decides.
            found = message.size() >= 7 && message.compare(message.size() - 6, 6, "hangup") == 0 &&
                    message.find("'' because: ") != std::string::npos;
        }
    }
    EXPECT_TRUE(found);
}

// Both arguments may be null: a missing note is logged as empty text and a missing socket as "no
// socket".
TEST(QDDebugSocketTest, LogLines)
{
    qdtest::LogCapture log;
    qd_debug_socket("hello", nullptr);
    qd_debug_socket(nullptr, nullptr);
    EXPECT_TRUE(log.contains(QDError::LEVEL_DEBUG, "Socket -- hello: no socket."));
    EXPECT_TRUE(log.contains("Socket -- : no socket."));
}

TEST_F(QDSocketTest, ReaderLeavesDataInTheSocketWhileItsOutputIsBackedUp)
{
    QDSocket::ptr_t socket = connectClient();
    QDIOPipe::ptr_t reader(new QDIOSocketReader(socket));
    auto buffer = std::make_shared<QDBufferArray>();
    QDChannelDescriptors channels(0);
    std::vector<std::uint8_t> block(16384, 'b');
    // 64 blocks of 16384 bytes make 1048576, exactly 1 << 20. At this backlog the reader is
    // expected to take nothing more from its socket.
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_TRUE(buffer->append(channels.outChannel(), block.data(), std::int32_t(block.size())));
    }
    const std::int64_t backlog = buffer->bytesOnChannel(channels.outChannel());
    ASSERT_EQ(1 << 20, backlog);

    ASSERT_EQ(100, ::send(mPeer, std::string(100, 'n').data(), 100, 0));
    ASSERT_TRUE(waitForBytes(osSocket(socket), 100));
    bool eos = false;
    QDSD context;
    // Holding back is reported as success, and the 100 bytes must still be queued in the kernel
    // afterwards, neither lost nor read.
    EXPECT_EQ(QDIOPipe::STATUS_OK, reader->process(channels, buffer, eos, context, nullptr));
    EXPECT_EQ(backlog, buffer->bytesOnChannel(channels.outChannel()));
    int queued = 0;
    ::ioctl(osSocket(socket), FIONREAD, &queued);
    EXPECT_EQ(100, queued);

    // Once the consumer took some, the reader picks the rest up.
    EXPECT_TRUE(buffer->eraseSegment(buffer->beginSegment()));
    EXPECT_EQ(QDIOPipe::STATUS_OK, reader->process(channels, buffer, eos, context, nullptr));
    // 1048576 - 16384 + 100 = 1032292: one erased block makes enough room for the reader to go on.
    EXPECT_EQ(backlog - 16384 + 100, buffer->bytesOnChannel(channels.outChannel()));
    EXPECT_EQ(100, qdtest::sizesOn(*buffer, channels.outChannel()).back());
}

TEST_F(QDSocketTest, QuietSocketCostsItsChainNothing)
{
    QDSocket::ptr_t socket = connectClient();
    QDPumpIO pump(gAPRPoolp);
    boost::intrusive_ptr<Collector> collector(new Collector);
    ASSERT_TRUE(addReaderChain(pump, socket, collector));
    for (int i = 0; i < 4; ++i)
    {
        pump.pump();
    }
    // Four steps but one call: the first step runs the chain, and after that it sleeps in the poll
    // set until its socket has something.
    EXPECT_EQ(1, collector->mCalls);
    EXPECT_TRUE(pump.hasPollSet());

    ASSERT_EQ(4, ::send(mPeer, "ping", 4, 0));
    for (int i = 0; i < 50 && collector->mText.empty(); ++i)
    {
        pump.pump(100000);
    }
    EXPECT_EQ("ping", collector->mText);
    // The arrival of data accounts for exactly one further call.
    EXPECT_EQ(2, collector->mCalls);
    EXPECT_FALSE(collector->mSawEOS);
}

TEST_F(QDSocketTest, PeerResetRemovesTheChain)
{
    QDSocket::ptr_t socket = connectClient();
    QDPumpIO pump(gAPRPoolp);
    boost::intrusive_ptr<Collector> collector(new Collector);
    ASSERT_TRUE(addReaderChain(pump, socket, collector));
    pump.pump();
    ASSERT_EQ(1u, pump.runningChains().size());

    // Lingering switched on with a time of zero makes close drop the connection with a reset
    // instead of an orderly end, so the reader meets an error.
    linger abort{1, 0};
    ::setsockopt(mPeer, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    ::close(mPeer);
    mPeer = -1;
    qdtest::LogCapture log;
    for (int i = 0; i < 50 && !pump.runningChains().empty(); ++i)
    {
        pump.pump(100000);
    }
    EXPECT_TRUE(pump.runningChains().empty());
    // A reset is not an end of stream: the chain goes away without the collector being told that
    // the data is complete.
    EXPECT_FALSE(collector->mSawEOS);
    bool warned = false;
    for (const auto& line : log.lines())
    {
        warned = warned || line.level == QDError::LEVEL_WARN;
    }
    EXPECT_TRUE(warned);
    // Only the pointer of the test is left, so removing the chain released the reader as well.
    EXPECT_EQ(1, socket.use_count());
}

TEST_F(QDSocketTest, SocketClosesWithItsChain)
{
    // Ends the chain from its second place, after the reader has had its turn.
    class Stopper : public QDIOPipe
    {
    protected:
        EStatus process_impl(const QDChannelDescriptors&, buffer_ptr_t&, bool&, QDSD&, QDPumpIO*) override
        {
            return STATUS_STOP;
        }
    };
    struct Case
    {
        const char* what;
        bool run;
    };
    const Case cases[] = {{"chain stopped by its pipe", true}, {"pump destroyed with the chain pending", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        QDSocket::ptr_t socket = connectClient();
        ASSERT_EQ(5, ::send(mPeer, "hello", 5, 0));
        // Watches the socket without keeping it alive. The only strong pointer moves into the
        // reader below, so the watch expires exactly when the chain lets go of it.
        std::weak_ptr<QDSocket> watch = socket;
        {
            // The inner scope destroys the pump before the checks after it. In the second case no
            // step is ever run, so the destructor alone has to release the pending chain.
            QDPumpIO pump(gAPRPoolp);
            ASSERT_TRUE(pump.addChain({QDIOPipe::ptr_t(new QDIOSocketReader(std::move(socket))),
                                       QDIOPipe::ptr_t(new Stopper)},
                                      QDPumpIO::NEVER_CHAIN_EXPIRY_SECS));
            if (c.run)
            {
                pump.pump();
                EXPECT_TRUE(pump.runningChains().empty());
                EXPECT_TRUE(watch.expired());
            }
        }
        EXPECT_TRUE(watch.expired());
        // The peer sees the connection end.
        pollfd p{mPeer, POLLIN, 0};
        ASSERT_EQ(1, ::poll(&p, 1, 5000));
        char byte = 0;
        // Accepts 0 and -1 alike: if a socket is closed with "hello" still unread, the kernel
        // sends a reset and the receive fails instead of reporting an orderly end.
        EXPECT_GE(0, ::recv(mPeer, &byte, 1, 0));
        ::close(mPeer);
        ::close(mListener);
        mPeer = mListener = -1;
    }
}

TEST_F(QDSocketTest, ErrorHandlerMayDropItsDescriptor)
{
    // Registers for readability, and on a lost connection drops its
    // descriptor and declares the error handled.
    class Watcher : public QDIOPipe
    {
    public:
        explicit Watcher(QDSocket::ptr_t socket) : mSocket(std::move(socket)) {}
        EStatus mHandled = STATUS_OK;

        // Returning STATUS_OK tells the pump that the error is dealt with and the chain may stay.
        // A hang-up persists on the socket, so the descriptor is dropped first.
        EStatus handleError(EStatus status, QDPumpIO* pump) override
        {
            mHandled = status;
            EXPECT_TRUE(pump->setConditional(this, nullptr));
            return STATUS_OK;
        }

    protected:
        EStatus process_impl(const QDChannelDescriptors&, buffer_ptr_t&, bool&, QDSD&, QDPumpIO* pump) override
        {
            // Registers once. A pipe that registered on every run could put back the descriptor
            // its error handler has just dropped.
            if (!mRegistered)
            {
                mRegistered = true;
                apr_pollfd_t fd = readableOn(*mSocket);
                pump->setConditional(this, &fd);
            }
            return STATUS_OK;
        }

    private:
        QDSocket::ptr_t mSocket;
        bool mRegistered = false;
    };
    QDSocket::ptr_t socket = connectClient();
    QDPumpIO pump(gAPRPoolp);
    boost::intrusive_ptr<Watcher> watcher(new Watcher(socket));
    boost::intrusive_ptr<Collector> collector(new Collector);
    ASSERT_TRUE(pump.addChain({watcher, collector}, QDPumpIO::NEVER_CHAIN_EXPIRY_SECS));
    pump.pump();
    ASSERT_EQ(1, collector->mCalls);

    ::close(mPeer);
    mPeer = -1;
    apr_socket_shutdown(socket->getAPRSocket(), APR_SHUTDOWN_WRITE);
    qdtest::LogCapture log;
    for (int i = 0; i < 50 && watcher->mHandled == QDIOPipe::STATUS_OK; ++i)
    {
        pump.pump(100000);
    }
    EXPECT_EQ(QDIOPipe::STATUS_LOST_CONNECTION, watcher->mHandled);
    ASSERT_EQ(1u, pump.runningChains().size());
    // The chain survives but no longer waits on anything, and no removal may have been logged.
    EXPECT_TRUE(pump.runningChains().front().mDescriptors.empty());
    EXPECT_FALSE(log.contains("Removing pipe"));
    // Without a descriptor the chain runs every step, from after the handler.
    pump.pump();
    EXPECT_FALSE(pump.hasPollSet());
    // One call comes from the first step; the hang-up step and the step after it add just one more
    // between them.
    EXPECT_EQ(2, collector->mCalls);
}

TEST_F(QDSocketTest, ChainWaitingOnAQuietSocketStillExpires)
{
    // The test clock has to be in place before the frame time is first updated, so that the start
    // of the chain and the later readings come from the same clock.
    qdtest::TestClock clock;
    QDFrameTimer::updateFrameTime();
    QDSocket::ptr_t socket = connectClient();
    std::weak_ptr<QDSocket> watch = socket;
    QDPumpIO pump(gAPRPoolp);
    ASSERT_TRUE(pump.addChain({QDIOPipe::ptr_t(new QDIOSocketReader(std::move(socket)))}, 5.0f));
    pump.pump();
    // The limit is five seconds: at 4.9 the chain must still be there, and another 0.2 brings the
    // age to 5.1. Each advance is followed by a frame time update, so the pump step works with the
    // new time.
    clock.advance(4.9);
    QDFrameTimer::updateFrameTime();
    pump.pump();
    ASSERT_EQ(1u, pump.runningChains().size());
    clock.advance(0.2);
    QDFrameTimer::updateFrameTime();
    pump.pump();
    EXPECT_TRUE(pump.runningChains().empty());
    // Expiry releases the reader, which held the only strong pointer to the socket.
    EXPECT_TRUE(watch.expired());
    pump.pump();
    // Once the last chain is gone, a further step must leave no poll set behind.
    EXPECT_FALSE(pump.hasPollSet());
}
