/*
 * Plays a SOCKS 5 proxy on loopback, with one background thread doing the accepting, the handshake
 * and the relaying. The thread waits in run() for a client, then stays in serveControl() until
 * that connection ends, calling relay() for datagrams in either place. Request records and the
 * client's UDP address are shared with test threads under mMutex; counters and flags are atomics.
 * Waits are cut into 20 ms polls so that mStop is noticed soon.
 */
#include "qdsocks5testserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace qdtest
{

namespace
{
// loopback_socket leaves the port at 0, which makes the kernel pick a free one; this reads the
// choice back, in host order, so servers running side by side do not clash.
std::uint16_t bound_port(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

int loopback_socket(int type)
{
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    {
        throw std::runtime_error("socks test server socket");
    }
    return fd;
}

// Reads exactly n bytes unless the peer closes or the server stops.
bool read_exact(int fd, std::uint8_t* out, std::size_t n, const std::atomic<bool>& stop)
{
    std::size_t got = 0;
    while (got < n && !stop.load())
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
        {
            // A timeout goes back to the loop test, where a stop request ends the wait.
            continue;
        }
        const ssize_t r = ::recv(fd, out + got, n - got, 0);
        if (r <= 0)
        {
            return false;
        }
        got += std::size_t(r);
    }
    return got == n;
}
} // namespace

Socks5TestServer::Socks5TestServer(Options options) : mOptions(std::move(options))
{
    mListen = loopback_socket(SOCK_STREAM);
    ::listen(mListen, 4);
    mTcpPort = bound_port(mListen);
    mUdp = loopback_socket(SOCK_DGRAM);
    mUdpPort = bound_port(mUdp);
    // Started last, because the thread uses both sockets and mUdpPort without a lock.
    mThread = std::thread([this] { run(); });
}

Socks5TestServer::~Socks5TestServer()
{
    mStop = true;
    // Joined before the sockets are closed, so the thread never polls a closed descriptor.
    mThread.join();
    ::close(mListen);
    ::close(mUdp);
}

std::vector<std::vector<std::uint8_t>> Socks5TestServer::requests() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
}

void Socks5TestServer::run()
{
    while (!mStop.load())
    {
        pollfd fds[2] = {{mListen, POLLIN, 0}, {mUdp, POLLIN, 0}};
        if (::poll(fds, 2, 20) <= 0)
        {
            continue;
        }
        if (fds[1].revents & POLLIN)
        {
            relay();
        }
        if (fds[0].revents & POLLIN)
        {
            const int fd = ::accept(mListen, nullptr, nullptr);
            if (fd >= 0)
            {
                serveControl(fd);
            }
        }
    }
}

void Socks5TestServer::serveControl(int fd)
{
    auto record = [this](const std::uint8_t* data, std::size_t n)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRequests.emplace_back(data, data + n);
    };
    std::uint8_t head[2];
    if (!read_exact(fd, head, 2, mStop))
    {
        ::close(fd);
        return;
    }
    std::vector<std::uint8_t> greeting(head, head + 2);
    // The second byte counts the offered methods: 05 02 00 02 gives head[1] = 2 and a greeting of
    // 4 bytes.
    greeting.resize(2 + head[1]);
    read_exact(fd, greeting.data() + 2, head[1], mStop);
    record(greeting.data(), greeting.size());
    const std::uint8_t choice[2] = {0x05, mOptions.method};
    ::send(fd, choice, mOptions.shortGreeting ? mOptions.shortGreeting : 2, MSG_NOSIGNAL);
    if (mOptions.method == 0xFF || mOptions.shortGreeting)
    {
        // Holds the connection open until the client sends a byte or hangs up, or the server
        // stops, so that the client can read the reply before the close.
        read_exact(fd, head, 1, mStop);
        ::close(fd);
        mControlClosed = true;
        return;
    }
    if (mOptions.method == 0x02)
    {
        std::uint8_t ver_len[2];
        read_exact(fd, ver_len, 2, mStop);
        std::vector<std::uint8_t> auth(ver_len, ver_len + 2);
        auth.resize(2 + ver_len[1]);
        read_exact(fd, auth.data() + 2, ver_len[1], mStop);
        std::uint8_t plen = 0;
        read_exact(fd, &plen, 1, mStop);
        auth.push_back(plen);
        // The password starts here: for the name "user" at 2 + 4 + 1 = 7, after version, name
        // length, name and password length.
        const std::size_t at = auth.size();
        auth.resize(at + plen);
        read_exact(fd, auth.data() + at, plen, mStop);
        record(auth.data(), auth.size());
        const std::string user(auth.begin() + 2, auth.begin() + 2 + ver_len[1]);
        const std::string pass(auth.begin() + std::ptrdiff_t(at), auth.end());
        const bool ok = user == mOptions.username && pass == mOptions.password;
        const std::uint8_t reply[2] = {0x01, std::uint8_t(ok ? 0 : 1)};
        ::send(fd, reply, 2, MSG_NOSIGNAL);
        if (!ok)
        {
            read_exact(fd, head, 1, mStop);
            ::close(fd);
            mControlClosed = true;
            return;
        }
    }
    std::uint8_t request[10];
    if (!read_exact(fd, request, 10, mStop))
    {
        ::close(fd);
        mControlClosed = true;
        return;
    }
    record(request, 10);
    const std::uint16_t announced = mOptions.announcedPort ? mOptions.announcedPort : mUdpPort;
    // The port goes out high byte first: 12345 is 0x3039, sent as 0x30, 0x39. After a refusal
    // (second byte 1) the loop below still runs until the client hangs up.
    const std::uint8_t reply[10] = {0x05, std::uint8_t(mOptions.grantUdp ? 0 : 1), 0, 0x01, 0, 0, 0, 0,
                                    std::uint8_t(announced >> 8), std::uint8_t(announced)};
    ::send(fd, reply, 10, MSG_NOSIGNAL);
    // The relay lives as long as the control connection.
    while (!mStop.load())
    {
        pollfd fds[2] = {{fd, POLLIN, 0}, {mUdp, POLLIN, 0}};
        if (::poll(fds, 2, 20) <= 0)
        {
            continue;
        }
        if (fds[1].revents & POLLIN)
        {
            relay();
        }
        if (fds[0].revents & (POLLIN | POLLHUP))
        {
            std::uint8_t b;
            // A result of 0 means the client closed, which ends the association; bytes it sends
            // are dropped.
            if (::recv(fd, &b, 1, 0) <= 0)
            {
                break;
            }
        }
    }
    ::close(fd);
    mControlClosed = true;
}

void Socks5TestServer::relay()
{
    std::uint8_t buffer[8192 + 16];
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    const ssize_t got = ::recvfrom(mUdp, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (got <= 0)
    {
        return;
    }
    std::uint32_t client_address = 0;
    std::uint16_t client_port = 0;
    {
        // Released at the end of this block, since injectFrom locks the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(mMutex);
        // The first datagram of at least 10 bytes, the size of an IPv4 relay header, fixes the
        // client for the server's lifetime. A shorter one before that falls through to injectFrom,
        // which drops it while mClientPort is 0.
        if (!mClientPort && got >= 10)
        {
            mClientAddress = from.sin_addr.s_addr;
            mClientPort = ntohs(from.sin_port);
        }
        client_address = mClientAddress;
        client_port = mClientPort;
    }
    if (from.sin_addr.s_addr == client_address && ntohs(from.sin_port) == client_port)
    {
        if (got < 10 || buffer[3] != 0x01)
        {
            return;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        // The address is already in network order and is copied as it stands; the port is built
        // from its two bytes, 0x30 0x39 giving 12345.
        std::memcpy(&to.sin_addr.s_addr, buffer + 4, 4);
        to.sin_port = htons(std::uint16_t((buffer[8] << 8) | buffer[9]));
        ::sendto(mUdp, buffer + 10, std::size_t(got - 10), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        ++mRelayedOut;
        return;
    }
    std::vector<std::uint8_t> payload(buffer, buffer + got);
    injectFrom(from.sin_addr.s_addr, ntohs(from.sin_port), payload);
}

void Socks5TestServer::injectFrom(std::uint32_t address, std::uint16_t port, const std::vector<std::uint8_t>& payload)
{
    std::uint32_t client_address = 0;
    std::uint16_t client_port = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        client_address = mClientAddress;
        client_port = mClientPort;
    }
    if (!client_port)
    {
        return;
    }
    // The relay header is two reserved bytes, fragment 0, type IPv4, address and port, so a
    // payload of 5 bytes leaves as 15.
    std::vector<std::uint8_t> wrapped = {0, 0, 0, 0x01};
    wrapped.resize(10);
    std::memcpy(wrapped.data() + 4, &address, 4);
    wrapped[8] = std::uint8_t(port >> 8);
    wrapped[9] = std::uint8_t(port);
    wrapped.insert(wrapped.end(), payload.begin(), payload.end());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = client_address;
    to.sin_port = htons(client_port);
    ::sendto(mUdp, wrapped.data(), wrapped.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    ++mRelayedIn;
}

void Socks5TestServer::sendFromStranger(const std::vector<std::uint8_t>& bytes)
{
    std::uint32_t client_address = 0;
    std::uint16_t client_port = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        client_address = mClientAddress;
        client_port = mClientPort;
    }
    // A fresh socket gets a source port of its own, so the client sees a sender other than the
    // relay. The client must have sent a datagram first; until then its address and port are 0.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = client_address;
    to.sin_port = htons(client_port);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    ::close(fd);
}

} // namespace qdtest
