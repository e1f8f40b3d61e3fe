/*
 * Pins down the option object as a plain store of values with two special rules: asking for
 * headers only also switches on header saving, and the peer verification default is shared by the
 * whole process. The fixture puts that default back after each test, so the tests can run in any
 * order.
 */
#include "httpoptions.h"

#include <gtest/gtest.h>

using QDCore::HttpOptions;

namespace
{

// Restores the process-wide default whatever a test leaves behind.
class HttpOptionsTest : public ::testing::Test
{
protected:
    void TearDown() override { HttpOptions::setDefaultSSLVerifyPeer(true); }
};

TEST_F(HttpOptionsTest, Defaults)
{
    HttpOptions options;
    EXPECT_FALSE(options.getWantHeaders());
    EXPECT_EQ(0, options.getTrace());
    EXPECT_EQ(30u, options.getTimeout());
    EXPECT_EQ(0u, options.getTransferTimeout());
    EXPECT_EQ(5u, options.getRetries());
    EXPECT_EQ(1000000u, options.getMinBackoff());
    EXPECT_EQ(5000000u, options.getMaxBackoff());
    EXPECT_TRUE(options.getUseRetryAfter());
    EXPECT_TRUE(options.getFollowRedirects());
    EXPECT_TRUE(options.getSSLVerifyPeer());
    // The certificate must name the host unless a caller opts out.
    EXPECT_TRUE(options.getSSLVerifyHost());
    EXPECT_EQ(-1, options.getDNSCacheTimeout());
    EXPECT_FALSE(options.getHeadersOnly());
}

// No limits are applied here. A request applies its own when it adopts the options, so 1000
// retries read back as 1000. The value 4000000000 exceeds a signed 32-bit integer, and the maximum
// back-off needs 48 bits, so narrower fields would fail.
TEST_F(HttpOptionsTest, SettersStoreValuesUnchanged)
{
    HttpOptions options;
    options.setWantHeaders(true);
    options.setTimeout(0);
    options.setTransferTimeout(4000000000u);
    options.setRetries(1000);
    options.setMinBackoff(7);
    options.setMaxBackoff(0xffffffffffffull);
    options.setUseRetryAfter(false);
    options.setFollowRedirects(false);
    options.setSSLVerifyPeer(false);
    options.setSSLVerifyHost(false);
    options.setDNSCacheTimeout(-7);
    EXPECT_TRUE(options.getWantHeaders());
    EXPECT_EQ(0u, options.getTimeout());
    EXPECT_EQ(4000000000u, options.getTransferTimeout());
    EXPECT_EQ(1000u, options.getRetries());
    EXPECT_EQ(7u, options.getMinBackoff());
    EXPECT_EQ(0xffffffffffffull, options.getMaxBackoff());
    EXPECT_FALSE(options.getUseRetryAfter());
    EXPECT_FALSE(options.getFollowRedirects());
    EXPECT_FALSE(options.getSSLVerifyPeer());
    EXPECT_FALSE(options.getSSLVerifyHost());
    EXPECT_EQ(-7, options.getDNSCacheTimeout());
}

TEST_F(HttpOptionsTest, HeadersOnlyImpliesWantHeaders)
{
    HttpOptions options;
    options.setHeadersOnly(true);
    EXPECT_TRUE(options.getHeadersOnly());
    EXPECT_TRUE(options.getWantHeaders());
    // The link works in one direction: switching headers-only off again does not take back the
    // header saving it switched on.
    options.setHeadersOnly(false);
    EXPECT_FALSE(options.getHeadersOnly());
    EXPECT_TRUE(options.getWantHeaders());

    HttpOptions other;
    other.setHeadersOnly(false);
    EXPECT_FALSE(other.getWantHeaders());
}

// The default is read when an object is constructed. Changing it later leaves existing objects
// alone in both directions, as before keeps true and after keeps false.
TEST_F(HttpOptionsTest, DefaultVerifyPeerAffectsOnlyLaterObjects)
{
    HttpOptions before;
    HttpOptions::setDefaultSSLVerifyPeer(false);
    EXPECT_FALSE(HttpOptions::getDefaultSSLVerifyPeer());
    HttpOptions after;
    EXPECT_TRUE(before.getSSLVerifyPeer());
    EXPECT_FALSE(after.getSSLVerifyPeer());
    HttpOptions::setDefaultSSLVerifyPeer(true);
    EXPECT_FALSE(after.getSSLVerifyPeer());
    EXPECT_TRUE(HttpOptions().getSSLVerifyPeer());
}

} // namespace
