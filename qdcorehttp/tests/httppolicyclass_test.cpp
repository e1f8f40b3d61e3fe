/*
 * Checks how a policy object for one request class stores its four numeric options: what a new
 * object holds, how out-of-range input is pulled into range, and which calls are refused. The
 * tests write through set() and read back through the stored() helper, which also requires the
 * read to succeed. The per-host limit is capped by the connection limit at the moment it is set,
 * so the order of those two calls matters.
 */
#include "_httppolicyclass.h"

#include <gtest/gtest.h>

namespace
{

using QDCore::HttpPolicyClass;
using QDCore::HttpRequest;
using QDCore::HttpStatus;

// Starts from -100, which no test expects, so a get() that reports success without writing its
// output is caught by the caller's comparison.
long stored(const HttpPolicyClass& options, HttpRequest::EPolicyOption opt)
{
    long value = -100;
    EXPECT_TRUE(bool(options.get(opt, &value)));
    return value;
}

TEST(HttpPolicyClassTest, Defaults)
{
    HttpPolicyClass options;
    EXPECT_EQ(8, stored(options, HttpRequest::OPT_CONNECTION_LIMIT));
    EXPECT_EQ(8, stored(options, HttpRequest::OPT_PER_HOST_CONNECTION_LIMIT));
    EXPECT_EQ(0, stored(options, HttpRequest::OPT_PIPELINING_DEPTH));
    EXPECT_EQ(0, stored(options, HttpRequest::OPT_THROTTLE_RATE));
}

TEST(HttpPolicyClassTest, SetsAreClamped)
{
    struct Case
    {
        HttpRequest::EPolicyOption opt;
        long input;
        long stored;
    };
    const Case cases[] = {
        {HttpRequest::OPT_CONNECTION_LIMIT, 0, 1},
        {HttpRequest::OPT_CONNECTION_LIMIT, 1000, 256},
        {HttpRequest::OPT_CONNECTION_LIMIT, 17, 17},
        // Bounded by the default connection limit of 8.
        {HttpRequest::OPT_PER_HOST_CONNECTION_LIMIT, 300, 8},
        {HttpRequest::OPT_PER_HOST_CONNECTION_LIMIT, -5, 1},
        {HttpRequest::OPT_PER_HOST_CONNECTION_LIMIT, 0, 1},
        {HttpRequest::OPT_PER_HOST_CONNECTION_LIMIT, 3, 3},
        {HttpRequest::OPT_PIPELINING_DEPTH, -1, 0},
        {HttpRequest::OPT_PIPELINING_DEPTH, 5, 5},
        {HttpRequest::OPT_PIPELINING_DEPTH, 25, 20},
        {HttpRequest::OPT_THROTTLE_RATE, -7, 0},
        {HttpRequest::OPT_THROTTLE_RATE, 1000000, 1000000},
        {HttpRequest::OPT_THROTTLE_RATE, 2000000, 1000000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "option " << c.opt << " input " << c.input);
        // A new object per row keeps the rows independent. With a shared one, the earlier row that
        // stores a connection limit of 17 would let the per-host input 300 come back as 17 instead
        // of 8.
        HttpPolicyClass options;
        EXPECT_TRUE(bool(options.set(c.opt, c.input)));
        EXPECT_EQ(c.stored, stored(options, c.opt));
    }
}

TEST(HttpPolicyClassTest, PerHostLimitFollowsTheConnectionLimitOnlyWhenSet)
{
    HttpPolicyClass options;
    EXPECT_TRUE(bool(options.set(HttpRequest::OPT_PER_HOST_CONNECTION_LIMIT, 300L)));
    EXPECT_EQ(8, stored(options, HttpRequest::OPT_PER_HOST_CONNECTION_LIMIT));

    // Lowering the connection limit leaves the stored 8 alone. The cap is applied at the next
    // per-host set, where 5 becomes min(5, 2) = 2.
    EXPECT_TRUE(bool(options.set(HttpRequest::OPT_CONNECTION_LIMIT, 2L)));
    EXPECT_EQ(8, stored(options, HttpRequest::OPT_PER_HOST_CONNECTION_LIMIT));

    EXPECT_TRUE(bool(options.set(HttpRequest::OPT_PER_HOST_CONNECTION_LIMIT, 5L)));
    EXPECT_EQ(2, stored(options, HttpRequest::OPT_PER_HOST_CONNECTION_LIMIT));
}

TEST(HttpPolicyClassTest, GlobalOptionsAreRefusedAndChangeNothing)
{
    const HttpStatus invalid(HttpStatus::TYPE_CORE, QDCore::CORE_INVALID_ARG);
    HttpPolicyClass options;
    for (int raw : {-1, 2, 3, 4, 5, 6, 9, 10})
    {
        SCOPED_TRACE(raw);
        const auto opt = HttpRequest::EPolicyOption(raw);
        EXPECT_EQ(invalid, options.set(opt, 3L));
        long value = 42;
        EXPECT_EQ(invalid, options.get(opt, &value));
        EXPECT_EQ(42, value);
    }
    // A null output is refused even for an option this object does hold.
    EXPECT_EQ(invalid, options.get(HttpRequest::OPT_CONNECTION_LIMIT, nullptr));
    EXPECT_EQ(8, options.mConnectionLimit);
    EXPECT_EQ(8, options.mPerHostConnectionLimit);
    EXPECT_EQ(0, options.mPipelining);
    EXPECT_EQ(0, options.mThrottleRate);
}

} // namespace
