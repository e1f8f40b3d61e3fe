#ifndef QD_QDIOSOCKET_H
#define QD_QDIOSOCKET_H

#include "qdhost.h"
#include "qdiopipe.h"

#include <apr_network_io.h>
#include <apr_pools.h>

#include <cstdint>
#include <memory>

extern const char* CONTEXT_REMOTE_HOST;
extern const char* CONTEXT_REMOTE_PORT;

// Logs a socket at debug level with the tag "Socket".
void qd_debug_socket(const char* msg, apr_socket_t* apr_sock);

// One APR socket with a pool of its own; closed and freed with the last
// shared pointer.
class QDSocket
{
public:
    typedef std::shared_ptr<QDSocket> ptr_t;

    enum EType
    {
        TCP_SOCKET = 0,
        UDP_SOCKET = 1,
    };

    // A port of 0 binds nothing. Empty on any failure.
    static ptr_t create(apr_pool_t* pool, EType type, std::uint16_t port = 0, const char* hostname = "0.0.0.0");
    // Wraps an accepted socket, taking ownership of its pool.
    static ptr_t create(apr_socket_t* socket, apr_pool_t* pool);

    ~QDSocket();
    QDSocket(const QDSocket&) = delete;
    QDSocket& operator=(const QDSocket&) = delete;

    bool blockingConnect(const QDHost& host);
    void setBlocking(std::int32_t timeout);
    void setNonBlocking();

    std::uint16_t getPort() const { return mPort; }
    apr_socket_t* getAPRSocket() const { return mSocket; }

private:
    QDSocket(apr_socket_t* socket, apr_pool_t* pool);

    apr_socket_t* mSocket;
    apr_pool_t* mPool;
    std::uint16_t mPort;
};

// The pipe that reads a socket into its output channel.
class QDIOSocketReader : public QDIOPipe
{
public:
    explicit QDIOSocketReader(QDSocket::ptr_t socket);
    ~QDIOSocketReader() override;

protected:
    EStatus process_impl(const QDChannelDescriptors& channels, buffer_ptr_t& buffer, bool& eos, QDSD& context,
                         QDPumpIO* pump) override;

private:
    QDSocket::ptr_t mSource;
    bool mInitialized;
};

#endif
