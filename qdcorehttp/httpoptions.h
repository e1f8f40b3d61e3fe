#ifndef QDCORE_HTTPOPTIONS_H
#define QDCORE_HTTPOPTIONS_H

#include <cstdint>
#include <memory>

namespace QDCore
{

// Per-request settings. Built on the requesting thread and not changed after
// it was passed to a request: the service thread reads it without a lock.
// The limits applied when a request adopts these values belong to the
// request operation; the setters store their argument unchanged.
class HttpOptions
{
public:
    using ptr_t = std::shared_ptr<HttpOptions>;

    HttpOptions();
    virtual ~HttpOptions();

    HttpOptions(const HttpOptions&) = delete;
    HttpOptions& operator=(const HttpOptions&) = delete;

    // Read by the constructor only: affects objects created afterwards.
    static void setDefaultSSLVerifyPeer(bool verify);
    static bool getDefaultSSLVerifyPeer();

    void setWantHeaders(bool wanted) { mWantHeaders = wanted; }
    bool getWantHeaders() const { return mWantHeaders; }

    int getTrace() const { return mTracing; }

    void setTimeout(std::uint32_t timeout) { mTimeout = timeout; }
    std::uint32_t getTimeout() const { return mTimeout; }

    void setTransferTimeout(std::uint32_t timeout) { mTransferTimeout = timeout; }
    std::uint32_t getTransferTimeout() const { return mTransferTimeout; }

    void setRetries(std::uint32_t retries) { mRetries = retries; }
    std::uint32_t getRetries() const { return mRetries; }

    void setMinBackoff(std::uint64_t delay) { mMinRetryBackoff = delay; }
    std::uint64_t getMinBackoff() const { return mMinRetryBackoff; }

    void setMaxBackoff(std::uint64_t delay) { mMaxRetryBackoff = delay; }
    std::uint64_t getMaxBackoff() const { return mMaxRetryBackoff; }

    void setUseRetryAfter(bool use) { mUseRetryAfter = use; }
    bool getUseRetryAfter() const { return mUseRetryAfter; }

    void setFollowRedirects(bool follow) { mFollowRedirects = follow; }
    bool getFollowRedirects() const { return mFollowRedirects; }

    void setSSLVerifyPeer(bool verify) { mVerifyPeer = verify; }
    bool getSSLVerifyPeer() const { return mVerifyPeer; }

    void setSSLVerifyHost(bool verify) { mVerifyHost = verify; }
    bool getSSLVerifyHost() const { return mVerifyHost; }

    void setDNSCacheTimeout(std::int32_t timeout) { mDNSCacheTimeout = timeout; }
    std::int32_t getDNSCacheTimeout() const { return mDNSCacheTimeout; }

    // Headers only implies wanting the headers.
    void setHeadersOnly(bool nobody);
    bool getHeadersOnly() const { return mNoBody; }

private:
    bool mWantHeaders;
    std::int32_t mTracing;
    std::uint32_t mTimeout;
    std::uint32_t mTransferTimeout;
    std::uint32_t mRetries;
    std::uint64_t mMinRetryBackoff;
    std::uint64_t mMaxRetryBackoff;
    bool mUseRetryAfter;
    bool mFollowRedirects;
    bool mVerifyPeer;
    bool mVerifyHost;
    std::int32_t mDNSCacheTimeout;
    bool mNoBody;
};

} // namespace QDCore

#endif
