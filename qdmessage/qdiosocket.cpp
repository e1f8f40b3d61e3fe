/*
 * Wraps an APR socket together with its pool, and reads it into the buffer of a pump chain. The
 * create functions return a non-blocking socket or an empty pointer, and the destructor closes
 * what they took over. At its first call the reader gives the pump a poll descriptor for readable
 * data; at each call it then reads a bounded number of chunks and turns the last APR status into a
 * pipe status for waiting, end of stream or failure.
 */
#include "qdiosocket.h"

#include "qdapr.h"
#include "qderror.h"
#include "qdmutex.h"
#include "qdpumpio.h"

#include <apr_poll.h>
#include <apr_portable.h>

const char* CONTEXT_REMOTE_HOST = "remote-host";
const char* CONTEXT_REMOTE_PORT = "remote-port";

namespace
{

constexpr std::int32_t SOCKET_BUFFER_SIZE = 40000;
constexpr std::int32_t LISTEN_BACKLOG = 10;
constexpr apr_interval_time_t CONNECT_TIMEOUT_USEC = 1000;
constexpr apr_size_t READ_CHUNK = 1024;
// A peer that keeps the socket full would otherwise hold the pump in one
// read call; what is left is read at the next step, since the poll reports
// the socket readable again.
constexpr int MAX_CHUNKS_PER_CALL = 256;
// Unread bytes the reader lets pile up on its output channel. Beyond it the
// reader leaves the rest in the socket, so a consumer that falls behind
// throttles the peer through TCP instead of growing the buffer without end.
constexpr std::int64_t MAX_UNREAD_BYTES = 1 << 20;

} // namespace

void qd_debug_socket(const char* msg, apr_socket_t* apr_sock)
{
    if (!msg)
    {
        msg = "";
    }
    if (!apr_sock)
    {
        QD_LOG_DEBUG("Socket") << "Socket -- " << msg << ": no socket.";
        return;
    }
    apr_os_sock_t fd = 0;
    if (apr_os_sock_get(&fd, apr_sock) == APR_SUCCESS)
    {
        QD_LOG_DEBUG("Socket") << "Socket -- " << msg << " on fd " << fd << " at " << static_cast<void*>(apr_sock);
    }
    else
    {
        QD_LOG_DEBUG("Socket") << "Socket -- " << msg << " no fd "
                               << " at " << static_cast<void*>(apr_sock);
    }
}

// The port 65535 is a placeholder that both create functions overwrite before they return the
// socket.
QDSocket::QDSocket(apr_socket_t* socket, apr_pool_t* pool) : mSocket(socket), mPool(pool), mPort(65535)
{
    qd_debug_socket("Constructing wholely formed socket", mSocket);
}

QDSocket::~QDSocket()
{
    // The socket is closed before the pool goes, because a socket made by create is allocated from
    // that pool and could not be used after apr_pool_destroy.
    if (mSocket)
    {
        qd_debug_socket("Destroying socket", mSocket);
        apr_socket_close(mSocket);
        mSocket = nullptr;
    }
    if (mPool)
    {
        apr_pool_destroy(mPool);
        mPool = nullptr;
    }
}

QDSocket::ptr_t QDSocket::create(apr_pool_t* pool, EType type, std::uint16_t port, const char* hostname)
{
    apr_pool_t* new_pool = nullptr;
    // Each socket gets a child pool, so releasing it frees this socket's memory and leaves the
    // caller's pool alone. Destroying a parent pool destroys its children too, so the given pool
    // must outlive the socket.
    apr_status_t status = apr_pool_create(&new_pool, pool);
    if (qd_apr_warn_status(status))
    {
        return ptr_t();
    }
    apr_socket_t* socket = nullptr;
    if (type == TCP_SOCKET)
    {
        status = apr_socket_create(&socket, APR_INET, SOCK_STREAM, APR_PROTO_TCP, new_pool);
    }
    else if (type == UDP_SOCKET)
    {
        status = apr_socket_create(&socket, APR_INET, SOCK_DGRAM, APR_PROTO_UDP, new_pool);
    }
    else
    {
        apr_pool_destroy(new_pool);
        return ptr_t();
    }
    if (qd_apr_warn_status(status))
    {
        apr_pool_destroy(new_pool);
        return ptr_t();
    }
    // From here the socket object owns the handle and the pool, so an early
    // return releases both.
    ptr_t rv(new QDSocket(socket, new_pool));
    if (port > 0)
    {
        apr_sockaddr_t* sa = nullptr;
        status = apr_sockaddr_info_get(&sa, hostname, APR_UNSPEC, port, 0, new_pool);
        if (qd_apr_warn_status(status))
        {
            return ptr_t();
        }
        // Address reuse has to be set before the bind to have an effect on it. A failure here is
        // only logged, and the bind is still tried.
        qd_apr_warn_status(apr_socket_opt_set(socket, APR_SO_REUSEADDR, 1));
        status = apr_socket_bind(socket, sa);
        if (qd_apr_warn_status(status))
        {
            return ptr_t();
        }
        QD_LOG_DEBUG("Socket") << "Bound " << (type == UDP_SOCKET ? "udp" : "tcp") << " socket to port: " << sa->port;
        // Only a stream socket has a listen state; a datagram socket can receive as soon as it is
        // bound.
        if (type == TCP_SOCKET)
        {
            QD_LOG_DEBUG("Socket") << "Setting listen state for socket.";
            status = apr_socket_listen(socket, LISTEN_BACKLOG);
            if (qd_apr_warn_status(status))
            {
                return ptr_t();
            }
        }
    }
    rv->mPort = port;
    rv->setNonBlocking();
    return rv;
}

QDSocket::ptr_t QDSocket::create(apr_socket_t* socket, apr_pool_t* pool)
{
    // Without a socket no object is built to own the pool, so the pool stays with the caller.
    if (!socket)
    {
        return ptr_t();
    }
    ptr_t rv(new QDSocket(socket, pool));
    rv->mPort = 0;
    rv->setNonBlocking();
    return rv;
}

bool QDSocket::blockingConnect(const QDHost& host)
{
    if (!mSocket)
    {
        return false;
    }
    apr_sockaddr_t* sa = nullptr;
    std::string ip = host.getIPString();
    if (qd_apr_warn_status(apr_sockaddr_info_get(&sa, ip.c_str(), APR_UNSPEC, apr_port_t(host.getPort()), 0, mPool)))
    {
        return false;
    }
    setBlocking(std::int32_t(CONNECT_TIMEOUT_USEC));
    qd_debug_socket("Blocking connect", mSocket);
    if (qd_apr_warn_status(apr_socket_connect(mSocket, sa)))
    {
        return false;
    }
    setNonBlocking();
    return true;
}

// The timeout is in microseconds, the unit of APR intervals. A refused option is logged and the
// remaining ones are still set.
void QDSocket::setBlocking(std::int32_t timeout)
{
    qd_apr_warn_status(apr_socket_timeout_set(mSocket, timeout));
    qd_apr_warn_status(apr_socket_opt_set(mSocket, APR_SO_NONBLOCK, 0));
    qd_apr_warn_status(apr_socket_opt_set(mSocket, APR_SO_SNDBUF, SOCKET_BUFFER_SIZE));
    qd_apr_warn_status(apr_socket_opt_set(mSocket, APR_SO_RCVBUF, SOCKET_BUFFER_SIZE));
}

void QDSocket::setNonBlocking()
{
    // With a zero timeout a receive on an empty socket returns at once with an EAGAIN status. The
    // reader relies on this to leave its loop instead of holding up the pump.
    qd_apr_warn_status(apr_socket_timeout_set(mSocket, 0));
    qd_apr_warn_status(apr_socket_opt_set(mSocket, APR_SO_NONBLOCK, 1));
    qd_apr_warn_status(apr_socket_opt_set(mSocket, APR_SO_SNDBUF, SOCKET_BUFFER_SIZE));
    qd_apr_warn_status(apr_socket_opt_set(mSocket, APR_SO_RCVBUF, SOCKET_BUFFER_SIZE));
}

QDIOSocketReader::QDIOSocketReader(QDSocket::ptr_t socket) : mSource(std::move(socket)), mInitialized(false)
{
}

QDIOSocketReader::~QDIOSocketReader() = default;

QDIOPipe::EStatus QDIOSocketReader::process_impl(const QDChannelDescriptors& channels, buffer_ptr_t& buffer,
                                                 bool& eos, QDSD&, QDPumpIO* pump)
{
    if (!mSource)
    {
        return STATUS_PRECONDITION_NOT_MET;
    }
    // The descriptor is built at the first call only, since that is when the pump is known; the
    // constructor does not get it.
    if (!mInitialized)
    {
        mInitialized = true;
        if (pump)
        {
            QD_LOG_DEBUG("Socket") << "Initializing poll descriptor for QDIOSocketReader.";
            apr_pollfd_t poll_fd;
            poll_fd.p = nullptr;
            poll_fd.desc_type = APR_POLL_SOCKET;
            poll_fd.reqevents = APR_POLLIN;
            poll_fd.rtnevents = 0x0;
            poll_fd.desc.s = mSource->getAPRSocket();
            poll_fd.client_data = nullptr;
            pump->setConditional(this, &poll_fd);
        }
    }
    // Starts from what already waits on the output channel, so the limit covers bytes left from
    // earlier calls as well as those read now. A missing buffer counts as zero.
    std::int64_t unread = 0;
    if (buffer)
    {
        QDMutex* mutex = buffer->getMutex();
        if (mutex)
        {
            mutex->lock();
        }
        unread = buffer->bytesOnChannel(channels.outChannel());
        if (mutex)
        {
            mutex->unlock();
        }
    }
    std::uint8_t read_buf[READ_CHUNK];
    apr_status_t status = APR_SUCCESS;
    // One call reads at most 256 * 1024 = 262144 bytes. The limit is tested before each chunk, so
    // it can be passed by up to 1023 bytes: 1048000 unread bytes allow one more full chunk, giving
    // 1049024. If the limit is already reached, nothing is read, status stays APR_SUCCESS and the
    // call returns STATUS_OK.
    for (int chunks = 0; chunks < MAX_CHUNKS_PER_CALL && unread < MAX_UNREAD_BYTES; ++chunks)
    {
        apr_size_t len = READ_CHUNK;
        status = apr_socket_recv(mSource->getAPRSocket(), reinterpret_cast<char*>(read_buf), &len);
        // Bytes are stored before the status is examined, because APR can deliver data along with
        // an end of stream or an error. Without a buffer they are read and dropped.
        if (len > 0 && buffer)
        {
            buffer->append(channels.outChannel(), read_buf, std::int32_t(len));
            unread += std::int64_t(len);
        }
        // A short chunk means the socket is drained for now. If exactly 1024 bytes were waiting,
        // the loop goes round once more and ends on EAGAIN, which is why that status counts as
        // success below.
        if (status != APR_SUCCESS || len < READ_CHUNK)
        {
            break;
        }
    }
    QD_LOG_DEBUG("Socket") << "socket read status: " << status;

    if (APR_STATUS_IS_EAGAIN(status))
    {
        return STATUS_OK;
    }
    // The peer has closed its side. The pump gets a null descriptor in place of the one set at the
    // first call, and eos marks that no more data follows what was appended.
    if (status == APR_EOF)
    {
        if (pump)
        {
            pump->setConditional(this, nullptr);
        }
        eos = true;
        return STATUS_DONE;
    }
    if (status == APR_SUCCESS)
    {
        return STATUS_OK;
    }
    // Other failures, such as a reset connection, end here; bytes appended earlier in this call
    // remain in the buffer.
    qd_apr_warn_status(status);
    return STATUS_ERROR;
}
