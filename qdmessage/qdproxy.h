#ifndef QD_QDPROXY_H
#define QD_QDPROXY_H

#include "qdhost.h"
#include "qdiosocket.h"
#include "qdmutex.h"
#include "qdsingleton.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <string>

enum QDHttpProxyType
{
    PROXY_SOCKS = 0,
    PROXY_HTTP = 1
};

// The program's proxy configuration: a SOCKS 5 relay for the UDP message
// traffic and an HTTP proxy (a SOCKS 5 server or a web proxy) that the HTTP
// service applies to each of its transfers. Configured on the main thread;
// applyProxySettings runs on the HTTP service thread.
class QDProxy : public QDSingleton<QDProxy>
{
    QDSINGLETON(QDProxy);

public:
    // Authentication method codes offered to a SOCKS 5 server.
    static constexpr std::uint8_t METHOD_NOAUTH = 0x00;
    static constexpr std::uint8_t METHOD_PASSWORD = 0x02;

    void setAuthNone();
    // Refused (false, settings unchanged) when either length is 0 or above 255.
    bool setAuthPassword(const std::string& username, const std::string& password);

    // Refused (false, settings unchanged) when the host's address or port is 0.
    bool enableHTTPProxy(const QDHost& httpHost, QDHttpProxyType type);
    void disableHTTPProxy();
    bool isHTTPProxyEnabled() const { return mHTTPProxyEnabled.load(); }

    QDHost getHTTPProxy() const;
    QDHttpProxyType getHTTPProxyType() const;
    std::uint8_t getSelectedAuthMethod() const;

    // Gives the transfer the HTTP proxy settings; leaves it untouched while no
    // proxy object exists or the HTTP proxy is disabled. Any thread.
    static void applyProxySettings(CURL* handle);

    // Stops the relay and destroys the proxy object, if it was made.
    static void cleanupClass();

    // Result codes of startSOCKSProxy.
    enum ESocksStatus
    {
        SOCKS_OK = 0,
        SOCKS_CONNECT_ERROR = -1,
        SOCKS_NOT_PERMITTED = -2,
        SOCKS_NOT_ACCEPTABLE = -3,
        SOCKS_AUTH_FAIL = -4,
        SOCKS_UDP_FWD_NOT_GRANTED = -5,
        SOCKS_HOST_CONNECT_FAILED = -6,
        SOCKS_INVALID_HOST = -7
    };

    // Opens the control connection to the SOCKS 5 server, authenticates and
    // asks for a UDP relay; on success the message traffic goes through it.
    // Main thread only.
    std::int32_t startSOCKSProxy(const QDHost& host);
    // Takes the relay down; any state.
    void stopSOCKSProxy();

    // How long one exchange on the control channel may wait for the server,
    // in microseconds.
    static std::int32_t sControlTimeoutUsec;

    // The UDP relay is up. Main thread only.
    static bool sUDPProxyEnabled;
    // Where relayed datagrams go and come from; empty while no proxy object
    // exists. Main thread only.
    static QDHost udpRelayHost();

private:
    ~QDProxy() override;

    void initSingleton() override;
    std::int32_t proxyHandshake(const QDHost& proxy);

    std::atomic<bool> mHTTPProxyEnabled;
    // Guards the HTTP proxy host, the proxy type, the method and the credentials.
    mutable QDMutex mProxyMutex;

    QDHost mUDPProxy;
    QDHost mTCPProxy;
    QDSocket::ptr_t mProxyControlChannel;

    QDHost mHTTPProxy;
    QDHttpProxyType mProxyType;
    std::uint8_t mAuthMethodSelected;
    std::string mSocksUsername;
    std::string mSocksPassword;

    // Read by the HTTP service thread under a lock that the destructor also
    // takes to clear it, so the instance is never freed under a transfer
    // being configured.
    static std::atomic<QDProxy*> sProxyInstance;
};

#endif
