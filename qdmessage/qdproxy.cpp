#include "qdproxy.h"

#include "httpcommon.h"
#include "qdapr.h"
#include "qderror.h"

#include <mutex>
#include <shared_mutex>
#include <string.h>

bool QDProxy::sUDPProxyEnabled = false;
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
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

} // namespace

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
    if (username.empty() || password.empty() || username.size() > 255 || password.size() > 255)
    {
        QD_LOG_WARN("Proxy") << "Invalid SOCKS 5 password or username length.";
        return false;
    }
    std::lock_guard<QDMutex> lock(mProxyMutex);
    mAuthMethodSelected = METHOD_PASSWORD;
    mSocksUsername = username;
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
    QDProxy* self = sProxyInstance.load();
    return self ? self->mUDPProxy : QDHost();
}

void QDProxy::stopSOCKSProxy()
{
    sUDPProxyEnabled = false;

    bool socksType = false;
    {
        std::lock_guard<QDMutex> lock(mProxyMutex);
        socksType = mProxyType == PROXY_SOCKS;
    }
    // HTTP through the SOCKS server stops with the relay; a web proxy stays.
    if (socksType)
    {
        disableHTTPProxy();
    }

    mProxyControlChannel.reset();
}
