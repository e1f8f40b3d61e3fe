/*
 * Opens a non-blocking IPv4 UDP socket and sends and receives single datagrams on it. start_net
 * has to succeed first, as it supplies the descriptor that the other calls take. Three file-level
 * addresses carry state between calls: the local one is used while binding, the destination is
 * rewritten by each send, and the source is filled by each receive. get_sender reads that last
 * one, so it must be called before the next receive_packet replaces it.
 */
#include "qdnet.h"

#include "qderror.h"
#include "qdformat.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{
sockaddr_in stLclAddr{};
sockaddr_in stDstAddr{};
sockaddr_in stSrcAddr{};

// Matches the QDSendToFunction signature, which keeps sockaddr out of it by passing the address as
// a plain pointer.
long system_sendto(int fd, const void* buf, unsigned long len, int flags, const void* addr, unsigned int addrlen)
{
    return ::sendto(fd, buf, len, flags, static_cast<const sockaddr*>(addr), addrlen);
}

// These are requests; the system may grant other sizes, which is why start_net reads them back and
// logs them.
constexpr int RECEIVE_BUFFER_SIZE = 200000;
constexpr int SEND_BUFFER_SIZE = 200000;
constexpr int FALLBACK_PORT_FIRST = 13000;
constexpr int FALLBACK_PORT_LAST = 13050;

bool bind_port(int fd, int port)
{
    // Only the port changes here; start_net must have set the family and address already. On
    // failure errno is left for the caller to inspect.
    stLclAddr.sin_port = htons(static_cast<std::uint16_t>(port));
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&stLclAddr), sizeof(stLclAddr)) == 0;
}
} // namespace

// send_packet goes through this pointer. A replacement must return a negative value and set errno
// on failure, because the retry decision depends on both.
QDSendToFunction gNetSendTo = &system_sendto;

// Returns 0 on success, 1 if no socket could be made, 3 if no fallback port could be bound and 4
// if the wanted port failed for a reason other than being in use. nPort is read as the wish, with
// 0 leaving the choice to the system, and receives the port obtained; socket_out is written only
// on success.
int start_net(int& socket_out, int& nPort)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
    {
        QD_LOG_WARN("Socket") << "socket() failed";
        return 1;
    }
    std::memset(&stLclAddr, 0, sizeof(stLclAddr));
    stLclAddr.sin_family = AF_INET;
    stLclAddr.sin_addr.s_addr = htonl(INADDR_ANY);

    if (nPort != 0)
    {
        QD_LOG_INFO("Socket") << "attempting to connect on port " << nPort;
        if (!bind_port(fd, nPort))
        {
            // Saved at once, since logging may change errno.
            const int err = errno;
            if (err != EADDRINUSE)
            {
                QD_LOG_WARN("Socket") << qdformat("bind() port: %d failed, Err: %s\n", nPort, std::strerror(err));
                ::close(fd);
                return 4;
            }
            bool bound = false;
            // Both ends are included, which makes 51 candidates. If 13000 is taken and 13001 is
            // free, nPort becomes 13001.
            for (int port = FALLBACK_PORT_FIRST; port <= FALLBACK_PORT_LAST; ++port)
            {
                QD_LOG_INFO("Socket") << "trying port " << port;
                if (bind_port(fd, port))
                {
                    nPort = port;
                    bound = true;
                    break;
                }
                // Another port would not cure any other error, so the search ends and the call
                // returns 3.
                if (errno != EADDRINUSE)
                {
                    break;
                }
            }
            if (!bound)
            {
                QD_LOG_WARN("Socket") << "startNet() : Couldn't find available network port.";
                ::close(fd);
                return 3;
            }
        }
        QD_LOG_INFO("Socket") << "connected on port " << nPort;
    }
    else
    {
        QD_LOG_INFO("Socket") << "attempting to connect on OS assigned port";
        // The cleared address still has port 0, which asks the system to pick one; getsockname
        // then tells which it was.
        const int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&stLclAddr), sizeof(stLclAddr));
        if (rc != 0)
        {
            QD_LOG_WARN("Socket") << "Failed to bind on an OS assigned port error: " << rc;
        }
        else
        {
            sockaddr_in bound{};
            socklen_t len = sizeof(bound);
            const int got = ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
            QD_LOG_INFO("Socket") << "Get socket returned: " << got << " length " << len;
            nPort = ntohs(bound.sin_port);
            QD_LOG_INFO("Socket") << "Assigned port: " << nPort;
        }
    }

    ::fcntl(fd, F_SETFL, O_NONBLOCK);

    int size = RECEIVE_BUFFER_SIZE;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0)
    {
        QD_LOG_INFO("Socket") << "Can't set receive size!";
    }
    size = SEND_BUFFER_SIZE;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) != 0)
    {
        QD_LOG_INFO("Socket") << "Can't set send size!";
    }
    int rec_size = 0;
    int snd_size = 0;
    socklen_t optlen = sizeof(int);
    ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rec_size, &optlen);
    // getsockopt overwrites the length, so it is set again before the second query.
    optlen = sizeof(int);
    ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &snd_size, &optlen);
    QD_LOG_INFO("Socket") << "startNet - receive buffer size : " << rec_size;
    QD_LOG_INFO("Socket") << "startNet - send buffer size    : " << snd_size;

    // Until the first send the destination is this machine's loopback address at our own port.
    std::memset(&stDstAddr, 0, sizeof(stDstAddr));
    stDstAddr.sin_family = AF_INET;
    stDstAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    stDstAddr.sin_port = htons(static_cast<std::uint16_t>(nPort));

    socket_out = fd;
    return 0;
}

void end_net(int& socket_out)
{
    if (socket_out >= 0)
    {
        ::close(socket_out);
    }
}

// The buffer must have room for NET_BUFFER_SIZE bytes, and a longer datagram is cut to that. An
// empty datagram, an error and nothing waiting all return 0, so the caller cannot tell them apart.
int receive_packet(int hSocket, char* receiveBuffer)
{
    socklen_t addr_size = sizeof(stSrcAddr);
    const ssize_t got = ::recvfrom(hSocket, receiveBuffer, NET_BUFFER_SIZE, 0,
                                   reinterpret_cast<sockaddr*>(&stSrcAddr), &addr_size);
    return got > 0 ? static_cast<int>(got) : 0;
}

// recipient is already in network byte order and is stored as it is, while nPort is in host order
// and is converted. Returns 1 once the datagram is handed over and 0 otherwise.
int send_packet(int hSocket, const char* sendBuffer, int size, unsigned int recipient, int nPort)
{
    stDstAddr.sin_family = AF_INET;
    stDstAddr.sin_addr.s_addr = recipient;
    stDstAddr.sin_port = htons(static_cast<std::uint16_t>(nPort));

    // A full buffer or a refused connection is tried again at once, without a pause, up to three
    // times in all; any other error gives up on the spot.
    for (int attempt = 1; attempt <= 3; ++attempt)
    {
        const long sent = gNetSendTo(hSocket, sendBuffer, static_cast<unsigned long>(size), 0, &stDstAddr,
                                     sizeof(stDstAddr));
        if (sent >= 0)
        {
            return 1;
        }
        const int err = errno;
        if (err == EAGAIN)
        {
            QD_LOG_INFO("Socket") << "sendto() reported buffer full, resending (attempt " << attempt << ")";
        }
        else if (err == ECONNREFUSED)
        {
            QD_LOG_INFO("Socket") << "sendto() reported connection refused, resending (attempt " << attempt << ")";
        }
        else
        {
            QD_LOG_INFO("Socket") << "sendto() failed: " << err << ", " << std::strerror(err);
            QD_LOG_INFO("Socket") << u32_to_ip_string(recipient) << ":" << nPort;
            return 0;
        }
        QD_LOG_INFO("Socket") << u32_to_ip_string(recipient) << ":" << nPort;
    }
    QD_LOG_INFO("Socket") << "sendPacket() bailed out of send!";
    return 0;
}

QDHost get_sender()
{
    // The address stays in network order, as send_packet expects it, and only the port is
    // converted. Before the first datagram both are 0.
    return QDHost(stSrcAddr.sin_addr.s_addr, ntohs(stSrcAddr.sin_port));
}

QDHost get_receiving_interface()
{
    return QDHost();
}
