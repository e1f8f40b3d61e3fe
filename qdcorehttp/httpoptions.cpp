#include "httpoptions.h"

#include <atomic>

namespace QDCore
{

namespace
{

std::atomic<bool> sDefaultVerifyPeer(true);

} // namespace

HttpOptions::HttpOptions()
    : mWantHeaders(false), mTracing(0), mTimeout(30), mTransferTimeout(0), mRetries(5),
      mMinRetryBackoff(1000000), mMaxRetryBackoff(5000000), mUseRetryAfter(true), mFollowRedirects(true),
      mVerifyPeer(sDefaultVerifyPeer.load()),
      // Checking that the certificate names the host is on unless a caller
      // turns it off: a verified chain for another host is no protection.
      mVerifyHost(true), mDNSCacheTimeout(-1), mNoBody(false)
{
}

HttpOptions::~HttpOptions() = default;

void HttpOptions::setDefaultSSLVerifyPeer(bool verify)
{
    sDefaultVerifyPeer = verify;
}

bool HttpOptions::getDefaultSSLVerifyPeer()
{
    return sDefaultVerifyPeer.load();
}

void HttpOptions::setHeadersOnly(bool nobody)
{
    mNoBody = nobody;
    if (nobody)
    {
        mWantHeaders = true;
    }
}

} // namespace QDCore
