/*
 * Opens a UDP relay on a SOCKS 5 server and sets up libcurl handles to use a SOCKS or web proxy.
 * startSOCKSProxy connects a TCP control channel, proxyHandshake negotiates over it and stores the
 * relay address, and sUDPProxyEnabled then switches the packet ring to the relay; stopSOCKSProxy
 * ends this. The authentication method has to be chosen before the start, since the handshake
 * reads it. mProxyMutex guards the HTTP proxy settings and the credentials, while the lifetime
 * mutex keeps the instance from going away during applyProxySettings. Transfers find the instance
 * after initSingleton has run.
 */
#include "qdproxy.h"

#include "httpcommon.h"
#include "qdapr.h"
#include "qderror.h"
#include "qdtimer.h"

#include <apr_strings.h>

#include <mutex>
#include <shared_mutex>
#include <string.h>

bool QDProxy::sUDPProxyEnabled = false;
std::int32_t QDProxy::sControlTimeoutUsec = 2000000;
std::atomic<QDProxy*> QDProxy::sProxyInstance{nullptr};

namespace
{

// Held shared while a transfer is configured from the instance and
// exclusively while the destructor clears the instance pointer. Never
// destroyed, so that a proxy deleted late in the process exit still finds it.
std::shared_mutex& lifetimeMutex()
{
    static std::shared_mutex* sMutex = new std::shared_mutex;
    return *sMutex;
}

// Overwrites a credential before its memory is released or reused.
void wipe(std::string& secret)
{
    // The overwrite has to precede clear, which sets the size to 0. explicit_bzero is used because
    // a plain memset of memory that is not read again may be optimised away.
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

} // namespace

// One request and one reply on the control channel: 0, an APR status, or -1
// when fewer bytes than expected went out or came back.
apr_status_t tcp_blocking_handshake(QDSocket::ptr_t handle, const char* dataout, apr_size_t outlen, char* datain,
                                    apr_size_t maxinlen)
{
    apr_socket_t* apr_socket = handle->getAPRSocket();
    handle->setBlocking(QDProxy::sControlTimeoutUsec);

    // APR writes the number of bytes really sent into outlen, so the wanted length is kept to
    // recognise a partial send.
    apr_size_t expected_len = outlen;
    apr_status_t rv = apr_socket_send(apr_socket, dataout, &outlen);
    if (rv != APR_SUCCESS)
    {
        char buf[128];
        QD_LOG_WARN("Proxy") << "Error sending data to proxy control channel, status: " << rv << " "
                             << apr_strerror(rv, buf, sizeof(buf));
        qd_apr_warn_status(rv);
    }
    else if (expected_len != outlen)
    {
        QD_LOG_WARN("Proxy") << "Incorrect data length sent. Expected: " << expected_len << " Sent: " << outlen;
        rv = -1;
    }

    ms_sleep(1);

    if (rv == APR_SUCCESS)
    {
        expected_len = maxinlen;
        rv = apr_socket_recv(apr_socket, datain, &maxinlen);
        if (rv != APR_SUCCESS)
        {
            char buf[128];
            QD_LOG_WARN("Proxy") << "Error receiving data from proxy control channel, status: " << rv << " "
                                 << apr_strerror(rv, buf, sizeof(buf));
            qd_apr_warn_status(rv);
        }
        else if (expected_len != maxinlen)
        {
            QD_LOG_WARN("Proxy") << "Incorrect data length received. Expected: " << expected_len
                                 << " Received: " << maxinlen;
            rv = -1;
        }
    }

    handle->setNonBlocking();
    return rv;
}

void tcp_close_channel(QDSocket::ptr_t* handle_ptr)
{
    QD_LOG_DEBUG("Proxy") << "Resetting proxy QDSocket handle, use_count == " << handle_ptr->use_count();
    // Leaves the caller's handle empty, which lets stopSOCKSProxy run again without a second
    // close.
    handle_ptr->reset();
}

QDProxy::QDProxy() : mHTTPProxyEnabled(false), mProxyType(PROXY_SOCKS), mAuthMethodSelected(METHOD_NOAUTH)
{
}

QDProxy::~QDProxy()
{
    if (qd_apr_is_initialized())
    {
        stopSOCKSProxy();
        disableHTTPProxy();
    }
    {
        // Waits for running applyProxySettings calls, which hold this mutex shared; later ones no
        // longer find this object. The exchange clears the pointer just if it still names this
        // object, so another registered instance stays in place.
        std::unique_lock<std::shared_mutex> lifetime(lifetimeMutex());
        QDProxy* self = this;
        sProxyInstance.compare_exchange_strong(self, nullptr);
    }
    std::lock_guard<QDMutex> lock(mProxyMutex);
    wipe(mSocksPassword);
}

void QDProxy::initSingleton()
{
    sProxyInstance.store(this);
    QDCore::QDHttp::setProxyApplier(&QDProxy::applyProxySettings);
}

void QDProxy::setAuthNone()
{
    std::lock_guard<QDMutex> lock(mProxyMutex);
    mAuthMethodSelected = METHOD_NOAUTH;
}

bool QDProxy::setAuthPassword(const std::string& username, const std::string& password)
{
    // proxyHandshake sends each length in a single byte, hence the limit of 255.
    if (username.empty() || password.empty() || username.size() > 255 || password.size() > 255)
    {
        QD_LOG_WARN("Proxy") << "Invalid SOCKS 5 password or username length.";
        return false;
    }
    std::lock_guard<QDMutex> lock(mProxyMutex);
    mAuthMethodSelected = METHOD_PASSWORD;
    mSocksUsername = username;
    // Wiped first, since the assignment may move to new memory or put a shorter text over the old
    // one and so leave part of the former password behind.
    wipe(mSocksPassword);
    mSocksPassword = password;
    return true;
}

bool QDProxy::enableHTTPProxy(const QDHost& httpHost, QDHttpProxyType type)
{
    if (httpHost.getAddress() == 0 || httpHost.getPort() == 0)
    {
        QD_LOG_WARN("Proxy") << "Invalid SOCKS 5 Server";
        return false;
    }
    std::lock_guard<QDMutex> lock(mProxyMutex);
    mHTTPProxy = httpHost;
    mProxyType = type;
    mHTTPProxyEnabled.store(true);
    return true;
}

void QDProxy::disableHTTPProxy()
{
    std::lock_guard<QDMutex> lock(mProxyMutex);
    mHTTPProxyEnabled.store(false);
}

QDHost QDProxy::getHTTPProxy() const
{
    std::lock_guard<QDMutex> lock(mProxyMutex);
    return mHTTPProxy;
}

QDHttpProxyType QDProxy::getHTTPProxyType() const
{
    std::lock_guard<QDMutex> lock(mProxyMutex);
    return mProxyType;
}

std::uint8_t QDProxy::getSelectedAuthMethod() const
{
    std::lock_guard<QDMutex> lock(mProxyMutex);
    return mAuthMethodSelected;
}

void QDProxy::applyProxySettings(CURL* handle)
{
    // A quick exit without locking when there is no instance. The pointer is loaded again under
    // the shared lock because the destructor may clear it in between, and the enabled flag is
    // tested again under mProxyMutex because disableHTTPProxy may have run meanwhile.
    if (!sProxyInstance.load())
    {
        return;
    }
    std::shared_lock<std::shared_mutex> lifetime(lifetimeMutex());
    QDProxy* self = sProxyInstance.load();
    if (!self || !self->mHTTPProxyEnabled.load())
    {
        return;
    }
    std::lock_guard<QDMutex> lock(self->mProxyMutex);
    if (!self->mHTTPProxyEnabled.load())
    {
        return;
    }

    using QDCore::QDHttp::check_curl_code;
    // libcurl copies string options, so the address text need not outlive this call, and the
    // credentials below may change once the lock is released.
    check_curl_code(curl_easy_setopt(handle, CURLOPT_PROXY, self->mHTTPProxy.getIPString().c_str()),
                    CURLOPT_PROXY);
    check_curl_code(curl_easy_setopt(handle, CURLOPT_PROXYPORT, long(self->mHTTPProxy.getPort())),
                    CURLOPT_PROXYPORT);

    if (self->mProxyType == PROXY_SOCKS)
    {
        check_curl_code(curl_easy_setopt(handle, CURLOPT_PROXYTYPE, long(CURLPROXY_SOCKS5)),
                        CURLOPT_PROXYTYPE);
        if (self->mAuthMethodSelected == METHOD_PASSWORD)
        {
            // Given apart, so that a colon in the username cannot move
            // the split between name and password.
            check_curl_code(curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, self->mSocksUsername.c_str()),
                            CURLOPT_PROXYUSERNAME);
            check_curl_code(curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, self->mSocksPassword.c_str()),
                            CURLOPT_PROXYPASSWORD);
        }
    }
    else
    {
        check_curl_code(curl_easy_setopt(handle, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP)), CURLOPT_PROXYTYPE);
    }
}

void QDProxy::cleanupClass()
{
    if (instanceExists())
    {
        getInstance()->stopSOCKSProxy();
        deleteSingleton();
    }
}

QDHost QDProxy::udpRelayHost()
{
    // Without an instance the result is a default host. The packet ring sends relayed datagrams to
    // this host and compares it with the source of those it receives.
    QDProxy* self = sProxyInstance.load();
    return self ? self->mUDPProxy : QDHost();
}

void QDProxy::stopSOCKSProxy()
{
    // Turned off first, so that sendPacketImpl stops using the relay before its channel is closed.
    sUDPProxyEnabled = false;

    bool socksType = false;
    {
        std::lock_guard<QDMutex> lock(mProxyMutex);
        // Read in a scope of its own because disableHTTPProxy takes mProxyMutex itself.
        socksType = mProxyType == PROXY_SOCKS;
    }
    // HTTP through the SOCKS server stops with the relay; a web proxy stays.
    if (socksType)
    {
        disableHTTPProxy();
    }

    if (mProxyControlChannel)
    {
        tcp_close_channel(&mProxyControlChannel);
    }
}

std::int32_t QDProxy::startSOCKSProxy(const QDHost& host)
{
    if (host.getAddress() == 0 || host.getPort() == 0)
    {
        return SOCKS_INVALID_HOST;
    }
    mTCPProxy = host;
    // Ends a former session. With the type at PROXY_SOCKS, its initial value, this also disables
    // the HTTP proxy, so enableHTTPProxy for the SOCKS server has to follow a start rather than
    // precede it.
    stopSOCKSProxy();

    mProxyControlChannel = QDSocket::create(nullptr, QDSocket::TCP_SOCKET);
    if (!mProxyControlChannel)
    {
        return SOCKS_HOST_CONNECT_FAILED;
    }
    if (!mProxyControlChannel->blockingConnect(mTCPProxy))
    {
        tcp_close_channel(&mProxyControlChannel);
        return SOCKS_HOST_CONNECT_FAILED;
    }
    const std::int32_t status = proxyHandshake(mTCPProxy);
    if (status != SOCKS_OK)
    {
        stopSOCKSProxy();
        return status;
    }
    // Set after the handshake has filled mUDPProxy; earlier, datagrams would go to an unset or
    // former relay. The channel stays open because a SOCKS 5 server ends the association when its
    // TCP connection closes.
    sUDPProxyEnabled = true;
    return SOCKS_OK;
}

std::int32_t QDProxy::proxyHandshake(const QDHost& proxy)
{
    std::uint8_t method = METHOD_NOAUTH;
    {
        std::lock_guard<QDMutex> lock(mProxyMutex);
        method = mAuthMethodSelected;
    }
    const char greeting[3] = {0x05, 0x01, char(method)};
    char greeting_reply[2] = {};
    apr_status_t result = tcp_blocking_handshake(mProxyControlChannel, greeting, sizeof(greeting), greeting_reply,
                                                 sizeof(greeting_reply));
    if (result != APR_SUCCESS)
    {
        QD_LOG_WARN("Proxy") << "SOCKS authentication request failed, error on TCP control channel : " << result;
        stopSOCKSProxy();
        return SOCKS_CONNECT_ERROR;
    }
    const auto chosen = std::uint8_t(greeting_reply[1]);
    if (chosen == 0xFF)
    {
        QD_LOG_WARN("Proxy") << "SOCKS 5 server refused all our authentication methods.";
        stopSOCKSProxy();
        return SOCKS_NOT_ACCEPTABLE;
    }

    if (chosen == METHOD_PASSWORD)
    {
        std::string request;
        {
            // The lock ends before the exchange, which can block for the control timeout, so
            // transfers being configured do not wait for the server.
            std::lock_guard<QDMutex> lock(mProxyMutex);
            // A version byte, two length bytes and the two texts: "ab" with "xyz" needs 3 + 2 + 3
            // = 8. Reserving it all keeps the string from reallocating as it grows, which would
            // leave credentials in freed memory that wipe cannot reach.
            request.reserve(3 + mSocksUsername.size() + mSocksPassword.size());
            request.push_back(0x01);
            request.push_back(char(mSocksUsername.size()));
            request += mSocksUsername;
            request.push_back(char(mSocksPassword.size()));
            request += mSocksPassword;
        }
        char password_reply[2] = {};
        result = tcp_blocking_handshake(mProxyControlChannel, request.data(), request.size(), password_reply,
                                        sizeof(password_reply));
        wipe(request);
        if (result != APR_SUCCESS)
        {
            QD_LOG_WARN("Proxy") << "SOCKS authentication failed, error on TCP control channel : " << result;
            stopSOCKSProxy();
            return SOCKS_CONNECT_ERROR;
        }
        if (password_reply[1] != 0)
        {
            QD_LOG_WARN("Proxy") << "SOCKS authentication failed";
            stopSOCKSProxy();
            return SOCKS_AUTH_FAIL;
        }
    }

    // Command 3 asks for a UDP association; address type 1 with a zero address and port leaves
    // open where the datagrams will come from.
    const char associate[10] = {0x05, 0x03, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
    char associate_reply[10] = {};
    result = tcp_blocking_handshake(mProxyControlChannel, associate, sizeof(associate), associate_reply,
                                    sizeof(associate_reply));
    if (result != APR_SUCCESS)
    {
        QD_LOG_WARN("Proxy") << "SOCKS connect request failed, error on TCP control channel : " << result;
        stopSOCKSProxy();
        return SOCKS_CONNECT_ERROR;
    }
    if (associate_reply[1] != 0)
    {
        QD_LOG_WARN("Proxy") << "Connection to SOCKS 5 server failed, UDP forward request not granted";
        stopSOCKSProxy();
        return SOCKS_UDP_FWD_NOT_GRANTED;
    }
    // High byte first, through unsigned bytes so that values above 0x7F do not turn negative: 0x04
    // 0x38 is 1080.
    const std::uint32_t port =
        (std::uint32_t(std::uint8_t(associate_reply[8])) << 8) | std::uint32_t(std::uint8_t(associate_reply[9]));
    // The address in the reply is not used: the relay is taken to be at the proxy's own address,
    // on the port it named. The source check in receivePacket relies on this host.
    mUDPProxy.set(proxy.getAddress(), port);
    QD_LOG_INFO("Proxy") << "SOCKS 5 UDP proxy connected on " << mUDPProxy;
    return SOCKS_OK;
}
