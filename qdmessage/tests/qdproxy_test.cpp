/*
 * Tests how QDProxy stores its proxy host, type and SOCKS credentials, and how those settings show
 * up in real transfers over the loopback interface. Transfers run either on a bare libcurl handle
 * that performProxied() has QDProxy configure, or through the HTTP service that the second fixture
 * starts and stops. An HttpTestServer plays the origin or the web proxy, and SocksPeer plays the
 * SOCKS server on its own thread. The verdict mostly comes from what those servers received rather
 * than from the proxy's own state. QDProxy is a singleton shared by the whole process, so it is
 * removed after each test to let the next start from the defaults.
 */
#include "qdproxy.h"

#include "httpcommon.h"
#include "httphandler.h"
#include "httprequest.h"
#include "httpresponse.h"
#include "httpstats.h"
#include "qderrorcontrol.h"
#include "qdhost.h"

#include "qdhttptestserver.h"
#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Port 0 is allowed here, since the refusal tests use it to build a host that has an address but
// no usable port.
QDHost loopback(std::uint16_t port)
{
    return QDHost(ip_string_to_u32("127.0.0.1"), port);
}

// Takes ints so that computed values such as port >> 8 can be listed without a narrowing error.
// Each value is cut to its low eight bits.
Bytes bytesOf(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
    {
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

// The username/password request of a client, byte for byte.
Bytes authRequest(const std::string& username, const std::string& password)
{
    // The message is a version byte, then each string behind a one-byte length, which is why
    // neither may exceed 255 bytes. "avatar:resident" has 15 characters, so its message starts
    // 0x01 0x0f.
    Bytes out = {0x01, static_cast<std::uint8_t>(username.size())};
    out.insert(out.end(), username.begin(), username.end());
    out.push_back(static_cast<std::uint8_t>(password.size()));
    out.insert(out.end(), password.begin(), password.end());
    return out;
}

// A SOCKS 5 server on 127.0.0.1 for one client connection: it answers the
// method selection (username/password when offered, else none), checks the
// username and password, grants a CONNECT to an IPv4 address and then relays
// bytes both ways until either side closes. Every request it read is kept.
class SocksPeer
{
public:
    // Sets up everything the thread uses before starting it. If a step fails, the thread is not
    // started and the port stays 0, which the destructor copes with.
    SocksPeer(std::string username, std::string password)
        : mUsername(std::move(username)), mPassword(std::move(password))
    {
        mListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, which getsockname() reads back, so parallel
        // runs do not collide. Because listen() is done here, a client can connect before the
        // thread reaches accept().
        addr.sin_port = 0;
        socklen_t len = sizeof(addr);
        if (::bind(mListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            ::listen(mListen, 4) != 0 ||
            ::getsockname(mListen, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe(mStop) != 0)
        {
            ADD_FAILURE() << "SOCKS peer could not listen";
            return;
        }
        mPort = ntohs(addr.sin_port);
        mThread = std::thread([this]() { run(); });
    }

    // Wakes the thread through the pipe and joins it before closing the descriptors, as the thread
    // may still be polling them.
    ~SocksPeer()
    {
        if (mThread.joinable())
        {
            const char stop = 'x';
            // Nobody reads this byte, so the pipe stays readable and each later poll in the thread
            // sees the stop as well.
            [[maybe_unused]] ssize_t n = ::write(mStop[1], &stop, 1);
            mThread.join();
        }
        for (int fd : {mListen, mStop[0], mStop[1]})
        {
            // Descriptors that were not opened before a failed setup are still -1.
            if (fd >= 0)
            {
                ::close(fd);
            }
        }
    }

    std::uint16_t port() const { return mPort; }

    struct Record
    {
        Bytes greeting;
        Bytes auth;
        Bytes connect;
        bool connected = false;
    };

    // Returns a copy under the lock, because the peer's thread may still be running when a test
    // looks.
    Record record() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRecord;
    }

private:
    // Waits until fd is readable; false when the peer is being stopped.
    bool waitReadable(int fd)
    {
        // Watches the stop pipe next to fd with no time limit. A stop wins even if fd is readable
        // too.
        pollfd fds[2] = {{fd, POLLIN, 0}, {mStop[0], POLLIN, 0}};
        // A failed poll, for example one interrupted by a signal, is simply repeated.
        while (::poll(fds, 2, -1) < 0)
        {
        }
        return !(fds[1].revents & POLLIN);
    }

    // Appends to out instead of replacing it, so successive calls build up one message. Returns
    // false on stop, error or an early close, and out may then hold part of the bytes.
    bool readExact(int fd, std::size_t count, Bytes& out)
    {
        while (count > 0)
        {
            if (!waitReadable(fd))
            {
                return false;
            }
            std::uint8_t buffer[512];
            // Asking for no more than count leaves the bytes of the next message in the socket.
            const ssize_t n = ::recv(fd, buffer, std::min(count, sizeof(buffer)), 0);
            if (n <= 0)
            {
                return false;
            }
            out.insert(out.end(), buffer, buffer + n);
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }

    static bool sendAll(int fd, const Bytes& data)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return, where SIGPIPE
        // would end the test process. A short send counts as a failure and is not continued.
        return ::send(fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
    }

    // The member pointer picks which request of the record to store, so the locking is written
    // once.
    void keep(Bytes Record::*field, const Bytes& data)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRecord.*field = data;
    }

    // Accepts one connection and then ends, so a second transfer needs a new peer.
    void run()
    {
        if (!waitReadable(mListen))
        {
            return;
        }
        const int client = ::accept(mListen, nullptr, nullptr);
        if (client < 0)
        {
            return;
        }
        serve(client);
        ::close(client);
    }

    // Each request is kept before its answer goes out. A client that has got its answer can
    // therefore rely on record() holding the request, without waiting for this thread to end.
    void serve(int client)
    {
        Bytes greeting;
        // The second byte tells how many method bytes follow. The || makes sure it has been read
        // before it is used as a count.
        if (!readExact(client, 2, greeting) || !readExact(client, greeting[1], greeting))
        {
            return;
        }
        keep(&Record::greeting, greeting);
        const bool offersPassword =
            std::find(greeting.begin() + 2, greeting.end(), QDProxy::METHOD_PASSWORD) != greeting.end();
        const std::uint8_t method = offersPassword ? QDProxy::METHOD_PASSWORD : QDProxy::METHOD_NOAUTH;
        if (!sendAll(client, {0x05, method}))
        {
            return;
        }

        if (method == QDProxy::METHOD_PASSWORD)
        {
            Bytes auth;
            // The lengths sit inside the message, so it is read in three parts. For the name "ab"
            // and the password "xyz" these are 2 bytes, then 2 + 1 (the name and the password
            // length), then the 3 that auth.back() announces, 8 in all.
            if (!readExact(client, 2, auth) || !readExact(client, auth[1] + 1u, auth) ||
                !readExact(client, auth.back(), auth))
            {
                return;
            }
            keep(&Record::auth, auth);
            // Compares the whole message, so a wrong version or length byte is refused as well as
            // a wrong name or password.
            const bool accepted = auth == authRequest(mUsername, mPassword);
            // Status 0 means accepted. A refused client gets its status first and is then
            // disconnected.
            if (!sendAll(client, {0x01, std::uint8_t(accepted ? 0x00 : 0x01)}) || !accepted)
            {
                return;
            }
        }

        Bytes connect;
        // The fourth byte is the address type, and 0x01 is IPv4, the only one handled here. Four
        // address bytes and two port bytes follow, which makes 10 in total.
        if (!readExact(client, 4, connect) || connect[3] != 0x01 || !readExact(client, 6, connect))
        {
            return;
        }
        keep(&Record::connect, connect);

        sockaddr_in target{};
        target.sin_family = AF_INET;
        // The address and port arrive in network byte order, which is what sockaddr_in holds, so
        // they are copied without conversion.
        std::memcpy(&target.sin_addr.s_addr, &connect[4], 4);
        std::memcpy(&target.sin_port, &connect[8], 2);
        const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(upstream, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0)
        {
            // Reply code 0x05 is "connection refused" in SOCKS 5; the address and port after it
            // are left zero.
            sendAll(client, bytesOf({0x05, 0x05, 0x00, 0x01, 0, 0, 0, 0, 0, 0}));
            ::close(upstream);
            return;
        }
        {
            // Set before the reply is sent, so that a test whose transfer succeeded cannot still
            // read false.
            std::lock_guard<std::mutex> lock(mMutex);
            mRecord.connected = true;
        }
        Bytes reply = bytesOf({0x05, 0x00, 0x00, 0x01});
        // Fills the bound address field of the reply with the requested address and port.
        reply.insert(reply.end(), connect.begin() + 4, connect.end());
        if (sendAll(client, reply))
        {
            relay(client, upstream);
        }
        ::close(upstream);
    }

    // Returns when either side closes, a send fails or the peer is stopped; the callers then close
    // both sockets.
    void relay(int client, int upstream)
    {
        pollfd fds[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {mStop[0], POLLIN, 0}};
        for (;;)
        {
            if (::poll(fds, 3, -1) < 0)
            {
                continue;
            }
            if (fds[2].revents & POLLIN)
            {
                return;
            }
            for (int i = 0; i < 2; ++i)
            {
                // Hangups and errors also lead to recv(), whose result ends the relay. If they
                // were ignored, poll() would keep returning at once.
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                {
                    std::uint8_t buffer[4096];
                    const ssize_t n = ::recv(fds[i].fd, buffer, sizeof(buffer), 0);
                    // Index 1 - i is the opposite side: bytes from the client go upstream and the
                    // other way round.
                    if (n <= 0 || !sendAll(fds[1 - i].fd, Bytes(buffer, buffer + n)))
                    {
                        return;
                    }
                }
            }
        }
    }

    // Constant after construction, so the thread reads the name and password without the lock.
    const std::string mUsername;
    const std::string mPassword;
    int mListen = -1;
    // Index 0 is the end the thread polls, index 1 the end the destructor writes to.
    int mStop[2] = {-1, -1};
    std::uint16_t mPort = 0;
    // Guards mRecord, which the thread fills while tests copy it.
    mutable std::mutex mMutex;
    Record mRecord;
    std::thread mThread;
};

// One transfer on its own easy handle, configured by the proxy first.
struct Transfer
{
    CURLcode code = CURLE_OK;
    std::string body;
};

// Works with or without a QDProxy instance, since applyProxySettings() is static. Failures are
// reported in the returned code and not asserted here.
Transfer performProxied(const std::string& url)
{
    Transfer out;
    CURL* handle = curl_easy_init();
    QDProxy::applyProxySettings(handle);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Keeps name lookups to IPv4, the only address type SocksPeer grants.
    curl_easy_setopt(handle, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
    // Only a guard against a hang; every peer answers at once.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &out.body);
    curl_easy_setopt(
        handle, CURLOPT_WRITEFUNCTION,
        +[](char* data, size_t size, size_t count, void* user) -> size_t
        {
            // The unary + on the lambda makes it a plain function pointer, which the variadic
            // curl_easy_setopt() needs. It must return the full byte count, because libcurl treats
            // a smaller number as a write error and aborts the transfer.
            static_cast<std::string*>(user)->append(data, size * count);
            return size * count;
        });
    out.code = curl_easy_perform(handle);
    curl_easy_cleanup(handle);
    return out;
}

// Without a line break find() gives npos, and the whole text is returned.
std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find("\r\n"));
}

// A colon in the name must reach the SOCKS server unsplit.
const std::string USER = "avatar:resident";
const std::string PASSWORD = "s3cr3t-P4ss";

class QDProxyTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QDCore::QDHttp::initialize(); }
    static void TearDownTestSuite() { QDCore::QDHttp::cleanup(); }

    // Runs after failed tests too, so leftover credentials or an enabled proxy do not reach the
    // next test.
    void TearDown() override { QDProxy::cleanupClass(); }

    QDProxy* proxy() { return QDProxy::getInstance(); }
};

} // namespace

TEST_F(QDProxyTest, StartsDisabledWithNoAuthenticationAndRegistersItsApplier)
{
    QDProxy* p = proxy();
    EXPECT_FALSE(p->isHTTPProxyEnabled());
    EXPECT_EQ(p->getHTTPProxyType(), PROXY_SOCKS);
    EXPECT_EQ(p->getSelectedAuthMethod(), QDProxy::METHOD_NOAUTH);
    EXPECT_FALSE(QDProxy::sUDPProxyEnabled);
    EXPECT_EQ(QDCore::QDHttp::getProxyApplier(), &QDProxy::applyProxySettings);
}

// Each length must fit in the single length byte of the SOCKS request and must not be zero, so 1
// and 255 are accepted while 0 and 256 are refused.
TEST_F(QDProxyTest, SetAuthPasswordRefusesBadLengthsAndKeepsTheMethod)
{
    struct Case
    {
        const char* name;
        std::string username;
        std::string password;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"empty username", "", "pw", false},
        {"empty password", "user", "", false},
        {"username of 256", std::string(256, 'u'), "pw", false},
        {"password of 256", "user", std::string(256, 'p'), false},
        {"both of 255", std::string(255, 'u'), std::string(255, 'p'), true},
        {"one character each", "u", "p", true},
    };
    // Runs the cases from both starting methods, because a refusal has to keep whichever was
    // selected before.
    for (const std::uint8_t before : {QDProxy::METHOD_NOAUTH, QDProxy::METHOD_PASSWORD})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (before ? " after password" : " after none"));
            QDProxy* p = proxy();
            // Set again for each case, as an accepted case before it leaves the password method
            // selected.
            if (before == QDProxy::METHOD_PASSWORD)
            {
                ASSERT_TRUE(p->setAuthPassword(USER, PASSWORD));
            }
            else
            {
                p->setAuthNone();
            }
            qdtest::LogCapture log;
            EXPECT_EQ(p->setAuthPassword(c.username, c.password), c.accepted);
            EXPECT_EQ(p->getSelectedAuthMethod(), c.accepted ? QDProxy::METHOD_PASSWORD : before);
            // Checks both directions: the warning appears on a refusal and stays away on success.
            EXPECT_EQ(log.contains(QDError::LEVEL_WARN, "Invalid SOCKS 5 password or username length."),
                      !c.accepted);
        }
    }
    proxy()->setAuthNone();
    EXPECT_EQ(proxy()->getSelectedAuthMethod(), QDProxy::METHOD_NOAUTH);
}

// The bad hosts lack the port, the address, or both. Each is tried with the proxy off and again
// with a good web proxy in place.
TEST_F(QDProxyTest, EnableHTTPProxyRefusesAHostWithoutAddressOrPort)
{
    const QDHost good = loopback(3128);
    for (const QDHttpProxyType type : {PROXY_SOCKS, PROXY_HTTP})
    {
        for (const QDHost& bad : {loopback(0), QDHost(0, 1080), QDHost()})
        {
            SCOPED_TRACE(bad.getIPandPort() + (type == PROXY_HTTP ? " web" : " socks"));
            QDProxy* p = proxy();

            p->disableHTTPProxy();
            qdtest::LogCapture log;
            EXPECT_FALSE(p->enableHTTPProxy(bad, type));
            // The same text is expected for both proxy types, web included.
            EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Invalid SOCKS 5 Server"));
            EXPECT_FALSE(p->isHTTPProxyEnabled());

            // A refusal leaves a working configuration as it was.
            ASSERT_TRUE(p->enableHTTPProxy(good, PROXY_HTTP));
            EXPECT_FALSE(p->enableHTTPProxy(bad, type));
            EXPECT_TRUE(p->isHTTPProxyEnabled());
            EXPECT_EQ(p->getHTTPProxy(), good);
            // In the SOCKS rounds this also shows that the refused call did not store its type
            // before checking the host.
            EXPECT_EQ(p->getHTTPProxyType(), PROXY_HTTP);
        }
    }
    proxy()->disableHTTPProxy();
    EXPECT_FALSE(proxy()->isHTTPProxyEnabled());
}

TEST_F(QDProxyTest, ADisabledOrMissingProxyLeavesTheTransferDirect)
{
    qdtest::HttpTestServer server;
    struct Case
    {
        const char* name;
        // A plain function pointer is enough, because none of the lambdas below captures anything.
        void (*prepare)(const QDHost& server);
    };
    const Case cases[] = {
        {"no proxy object", [](const QDHost&) { QDProxy::cleanupClass(); }},
        {"never enabled", [](const QDHost&) { QDProxy::getInstance(); }},
        {"disabled after use",
         [](const QDHost& host)
         {
             ASSERT_TRUE(QDProxy::getInstance()->enableHTTPProxy(host, PROXY_HTTP));
             QDProxy::getInstance()->disableHTTPProxy();
         }},
        {"object deleted while enabled",
         [](const QDHost& host)
         {
             ASSERT_TRUE(QDProxy::getInstance()->enableHTTPProxy(host, PROXY_HTTP));
             QDProxy::deleteSingleton();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.prepare(loopback(server.port()));
        const Transfer t = performProxied(server.url("/echo"));
        ASSERT_EQ(t.code, CURLE_OK) << curl_easy_strerror(t.code);
        EXPECT_EQ(firstLine(t.body), "GET /echo HTTP/1.1");
        // The cases share one test, so the state has to be cleared here and not only in
        // TearDown().
        QDProxy::cleanupClass();
    }
}

// The stored credentials belong to SOCKS and must not leak to a web proxy. The .invalid domain is
// reserved and does not resolve, so the transfer can succeed only if the proxy was given the name.
TEST_F(QDProxyTest, AWebProxyGetsTheAbsoluteTargetAndNoCredentials)
{
    qdtest::HttpTestServer server;
    QDProxy* p = proxy();
    ASSERT_TRUE(p->setAuthPassword(USER, PASSWORD));
    ASSERT_TRUE(p->enableHTTPProxy(loopback(server.port()), PROXY_HTTP));

    // The test server routes origin-form paths only, so what it answers
    // does not matter here: what it received does.
    const Transfer t = performProxied("http://proxied.invalid/echo");
    ASSERT_EQ(t.code, CURLE_OK) << curl_easy_strerror(t.code);
    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.target, "http://proxied.invalid/echo");
    EXPECT_EQ(request.header("Host"), "proxied.invalid");
    EXPECT_EQ(request.header("Proxy-Authorization"), "");
    // Looks for the password as plain text; a Basic header would carry it encoded, which the check
    // above covers.
    EXPECT_EQ(t.body.find(PASSWORD), std::string::npos);
}

TEST_F(QDProxyTest, ASocksProxyAuthenticatesOnlyWhenPasswordIsSelected)
{
    qdtest::HttpTestServer server;
    // The expected CONNECT request: version, command, a reserved zero, the IPv4 type, the address,
    // then the port with its high byte first. Port 8080 would give 31 and 144.
    const Bytes connectRequest =
        bytesOf({0x05, 0x01, 0x00, 0x01, 127, 0, 0, 1, server.port() >> 8, server.port() & 0xff});
    for (const bool password : {true, false})
    {
        SCOPED_TRACE(password ? "password" : "none");
        // Made anew for each round, since a peer serves a single connection.
        SocksPeer peer(USER, PASSWORD);
        QDProxy* p = proxy();
        // Credentials are stored in both rounds, so the second shows that setAuthNone() stops them
        // from being used even though they were set.
        ASSERT_TRUE(p->setAuthPassword(USER, PASSWORD));
        if (!password)
        {
            p->setAuthNone();
        }
        ASSERT_TRUE(p->enableHTTPProxy(loopback(peer.port()), PROXY_SOCKS));

        const Transfer t = performProxied(server.url("/echo"));
        ASSERT_EQ(t.code, CURLE_OK) << curl_easy_strerror(t.code);
        EXPECT_EQ(firstLine(t.body), "GET /echo HTTP/1.1");

        const SocksPeer::Record record = peer.record();
        // The shortest valid greeting is the version, a count of one and one method.
        ASSERT_GE(record.greeting.size(), 3u);
        EXPECT_EQ(record.greeting[0], 0x05);
        EXPECT_EQ(record.greeting[1], record.greeting.size() - 2);
        const bool offered = std::find(record.greeting.begin() + 2, record.greeting.end(),
                                       QDProxy::METHOD_PASSWORD) != record.greeting.end();
        EXPECT_EQ(offered, password);
        // Without the password method the peer skips that step, and the recorded message stays
        // empty.
        EXPECT_EQ(record.auth, password ? authRequest(USER, PASSWORD) : Bytes());
        EXPECT_EQ(record.connect, connectRequest);
        EXPECT_TRUE(record.connected);
        QDProxy::cleanupClass();
    }
}

// One thread keeps applying the settings while this one deletes the instance, so
// applyProxySettings() has to cope with the instance vanishing before or during a call.
TEST_F(QDProxyTest, DeletingTheProxyWhileTransfersAreConfiguredIsSafe)
{
    QDProxy* p = proxy();
    ASSERT_TRUE(p->setAuthPassword(USER, PASSWORD));
    ASSERT_TRUE(p->enableHTTPProxy(loopback(1080), PROXY_SOCKS));

    std::atomic<bool> started{false};
    std::atomic<bool> deleted{false};
    std::thread applier(
        [&]()
        {
            CURL* handle = curl_easy_init();
            // Goes on for a while after the delete, so that a use of the
            // freed instance would show under AddressSanitizer.
            for (int afterDelete = 0; afterDelete < 1000;)
            {
                QDProxy::applyProxySettings(handle);
                // Set after the first call, so the delete happens while the loop is already
                // running.
                started = true;
                afterDelete += deleted ? 1 : 0;
            }
            curl_easy_cleanup(handle);
        });
    while (!started)
    {
        std::this_thread::yield();
    }
    QDProxy::cleanupClass();
    // Set only after cleanupClass() has returned, so the calls that the loop counts begin with the
    // instance already gone.
    deleted = true;
    applier.join();
    // Also shows that applying the settings does not create a new instance.
    EXPECT_FALSE(QDProxy::instanceExists());
}

// The proxy settings reach the transfers of the HTTP service.
class QDProxyServiceTest : public QDProxyTest
{
protected:
    // A static member hides the base version instead of overriding it, so the HTTP library is
    // initialised only because the base is called here.
    static void SetUpTestSuite()
    {
        QDProxyTest::SetUpTestSuite();
        QDCore::HTTPStats::getInstance();
    }

    void SetUp() override { QDCore::HttpRequest::createService(); }

    // Stops the service, whose transfers use the proxy settings, before removing the proxy. The
    // last test has already done both itself, so these calls may be the second ones.
    void TearDown() override
    {
        QDCore::HttpRequest::destroyService();
        QDProxyTest::TearDown();
    }

    class Handler : public QDCore::HttpHandler
    {
    public:
        void onCompleted(QDCore::HttpHandle, QDCore::HttpResponse* response) override
        {
            mStatus = response->getStatus();
            // A response may have no body, and mBody then stays empty.
            if (QDCore::BufferArray* data = response->getBody())
            {
                mBody.resize(data->size());
                data->read(0, mBody.data(), mBody.size());
            }
            // Set last, so that get() sees it only once the status and body are stored.
            mDone = true;
        }

        bool mDone = false;
        QDCore::HttpStatus mStatus;
        std::string mBody;
    };

    // Starts the service with the option, runs one GET and returns its
    // handler once it completed.
    std::shared_ptr<Handler> get(long useProxy, const std::string& url)
    {
        // The checks here are EXPECT because gtest's ASSERT macros return without a value, which a
        // function with a return type does not allow.
        EXPECT_TRUE(QDCore::HttpRequest::setStaticPolicyOption(QDCore::HttpRequest::OPT_USE_QDPROXY,
                                                               QDCore::GLOBAL_CLASS_ID, useProxy, nullptr));
        EXPECT_TRUE(QDCore::HttpRequest::startThread());
        auto handler = std::make_shared<Handler>();
        QDCore::HttpRequest request;
        EXPECT_NE(request.requestGet(0, 0, url, {}, {}, handler), QDCore::HTTP_HANDLE_INVALID);
        // The limit only guards against a hang; the reply comes from the
        // service thread.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Keeps calling update() while waiting; the handler is returned even when the limit runs
        // out.
        while (!handler->mDone && std::chrono::steady_clock::now() < limit)
        {
            request.update(0);
            std::this_thread::yield();
        }
        EXPECT_TRUE(handler->mDone);
        return handler;
    }
};

// The handler's result is ignored, because the test server does not route absolute targets. What
// counts is the target it received.
TEST_F(QDProxyServiceTest, TransfersGoThroughAWebProxyOnlyWhenTheOptionAsks)
{
    qdtest::HttpTestServer server;
    QDProxy* p = proxy();
    ASSERT_TRUE(p->setAuthPassword(USER, PASSWORD));
    ASSERT_TRUE(p->enableHTTPProxy(loopback(server.port()), PROXY_HTTP));

    get(1, "http://proxied.invalid/echo");
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].target, "http://proxied.invalid/echo");
    EXPECT_EQ(server.requests()[0].header("Proxy-Authorization"), "");
}

// The server is proxy and origin at once, so the request would arrive either way; the path-only
// request line shows that it came directly.
TEST_F(QDProxyServiceTest, WithoutTheOptionTheProxyIsNotApplied)
{
    qdtest::HttpTestServer server;
    ASSERT_TRUE(proxy()->enableHTTPProxy(loopback(server.port()), PROXY_HTTP));

    auto handler = get(0, server.url("/echo"));
    ASSERT_TRUE(handler->mStatus) << handler->mStatus.toString();
    EXPECT_EQ(firstLine(handler->mBody), "GET /echo HTTP/1.1");
}

// Turns logging and tracing up to make a leaked password likely to show, then searches each
// captured line for it.
TEST_F(QDProxyServiceTest, TransfersGoThroughASocksProxyWithThePasswordNeverLogged)
{
    qdtest::HttpTestServer server;
    SocksPeer peer(USER, PASSWORD);
    const QDError::ELevel level = QDError::getDefaultLevel();
    QDError::setDefaultLevel(QDError::LEVEL_DEBUG);
    qdtest::LogCapture log;
    QDProxy* p = proxy();
    ASSERT_TRUE(p->setAuthPassword(USER, PASSWORD));
    // Refused credentials leave the stored ones in use.
    ASSERT_FALSE(p->setAuthPassword("other", PASSWORD + std::string(250, 'x')));
    ASSERT_TRUE(p->enableHTTPProxy(loopback(peer.port()), PROXY_SOCKS));
    ASSERT_TRUE(QDCore::HttpRequest::setStaticPolicyOption(
        QDCore::HttpRequest::OPT_TRACE, QDCore::GLOBAL_CLASS_ID, QDCore::TRACE_BODIES, nullptr));

    auto handler = get(1, server.url("/echo"));
    ASSERT_TRUE(handler->mStatus) << handler->mStatus.toString();
    EXPECT_EQ(firstLine(handler->mBody), "GET /echo HTTP/1.1");
    const SocksPeer::Record record = peer.record();
    EXPECT_EQ(record.auth, authRequest(USER, PASSWORD));
    EXPECT_TRUE(record.connected);

    // Shuts the service and the proxy down before the log is read, so that messages from the
    // shutdown are searched too.
    QDCore::HttpRequest::destroyService();
    QDProxy::cleanupClass();
    QDError::setDefaultLevel(level);
    // An empty log would let the loop below pass without checking anything.
    EXPECT_GT(log.size(), 0u);
    for (const auto& line : log.lines())
    {
        // The password refused above begins with PASSWORD, so a warning that quoted the rejected
        // value would be caught here as well.
        EXPECT_EQ(line.text.find(PASSWORD), std::string::npos) << line.text;
    }
}
