#ifndef QD_SOCKS5TESTSERVER_H
#define QD_SOCKS5TESTSERVER_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qdtest
{

// A SOCKS 5 server on 127.0.0.1 for tests: method selection, the username
// and password sub-negotiation and UDP ASSOCIATE on a TCP control channel,
// and a UDP relay that unwraps what the client sends and wraps what comes
// back. One control connection at a time, served on a thread of its own.
class Socks5TestServer
{
public:
    struct Options
    {
        // The method the server picks from the client's offer; 0xFF refuses.
        std::uint8_t method = 0x00;
        std::string username;
        std::string password;
        bool grantUdp = true;
        // Replies to the method selection with only this many bytes when
        // not 0, to test short replies.
        std::size_t shortGreeting = 0;
        // The bound port announced in the ASSOCIATE reply; 0 announces the
        // relay's real port.
        std::uint16_t announcedPort = 0;
    };

    explicit Socks5TestServer(Options options);
    Socks5TestServer() : Socks5TestServer(Options()) {}
    ~Socks5TestServer();
    Socks5TestServer(const Socks5TestServer&) = delete;
    Socks5TestServer& operator=(const Socks5TestServer&) = delete;

    std::uint16_t port() const { return mTcpPort; }
    std::uint16_t relayPort() const { return mUdpPort; }

    // What the control channel received, in order.
    std::vector<std::vector<std::uint8_t>> requests() const;
    std::size_t relayedOut() const { return mRelayedOut.load(); }
    std::size_t relayedIn() const { return mRelayedIn.load(); }
    bool controlClosed() const { return mControlClosed.load(); }

    // Sends a datagram from the relay's socket to the client as if a
    // host at address (network order) and port had sent it.
    void injectFrom(std::uint32_t address, std::uint16_t port, const std::vector<std::uint8_t>& payload);
    // Sends raw bytes from a socket that is not the relay to the client's
    // UDP address once it is known.
    void sendFromStranger(const std::vector<std::uint8_t>& bytes);

private:
    void run();
    void serveControl(int fd);
    void relay();

    Options mOptions;
    int mListen = -1;
    int mUdp = -1;
    std::uint16_t mTcpPort = 0;
    std::uint16_t mUdpPort = 0;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<std::size_t> mRelayedOut{0};
    std::atomic<std::size_t> mRelayedIn{0};
    std::atomic<bool> mControlClosed{false};
    mutable std::mutex mMutex;
    std::vector<std::vector<std::uint8_t>> mRequests;
    std::uint32_t mClientAddress = 0;
    std::uint16_t mClientPort = 0;
};

} // namespace qdtest

#endif
