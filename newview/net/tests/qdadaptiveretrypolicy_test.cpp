/*
 * Checks when the retry policy allows another attempt and how long it asks the caller to wait. The
 * tests report failures to a policy, then read the answer and the remaining wait from
 * shouldRetry(). A test clock moves time by hand, and a log capture lets them check the reasons
 * given for stopping. The cases cover the growing delay, the choice of retried statuses and the
 * retry-after header, both as a number and as a date.
 */
#include "qdadaptiveretrypolicy.h"

#include "qdlogcapture.h"
#include "qdrunframe.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

namespace
{

// The wait expected along with a refusal, so that a caller who ignores the returned false would
// still not retry soon.
constexpr float MAX_WAIT = std::numeric_limits<float>::max();

// The key is in lower case because the lookup is expected to match it exactly; RetryAfterValues
// checks that "Retry-After" is not found.
QDSD retryAfter(const std::string& value)
{
    QDSD headers = QDSD::emptyMap();
    headers["retry-after"] = value;
    return headers;
}

// Formats a time in the date form HTTP headers use. It goes through gmtime_r since the text claims
// GMT, whatever the zone of the machine.
std::string httpDate(std::time_t when)
{
    std::tm tm{};
    gmtime_r(&when, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof(buffer), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buffer;
}

class QDAdaptiveRetryPolicyTest : public ::testing::Test
{
protected:
    qdtest::TestClock mClock;
    qdtest::LogCapture mLog;
};

// The policy starts at 10 seconds, doubles up to 3600 and allows ten retries.
TEST_F(QDAdaptiveRetryPolicyTest, ServerErrorsBackOffToTheMaximumThenStop)
{
    QDAdaptiveRetryPolicy policy(10.f, 3600.f, 2.f, 10, false);
    float wait = 0.f;
    // Before any failure there is nothing to retry.
    EXPECT_FALSE(policy.shouldRetry(wait));
    EXPECT_EQ(MAX_WAIT, wait);

    // Nine doublings of 10 would give 5120 for the tenth failure, which the maximum cuts to 3600.
    const float expected[] = {10, 20, 40, 80, 160, 320, 640, 1280, 2560, 3600};
    for (float delay : expected)
    {
        policy.onFailure(503, QDSD());
        ASSERT_TRUE(policy.shouldRetry(wait));
        EXPECT_FLOAT_EQ(delay, wait);
    }
    // The wait counts down from the last failure: 3600 less 3599 leaves 1 second. Once the time
    // has passed it stays at 0 and does not go negative.
    mClock.advance(3599.0);
    ASSERT_TRUE(policy.shouldRetry(wait));
    EXPECT_NEAR(1.f, wait, 1e-3);
    mClock.advance(5.0);
    ASSERT_TRUE(policy.shouldRetry(wait));
    EXPECT_EQ(0.f, wait);

    // The eleventh failure exceeds the ten retries allowed. Further ones are logged differently
    // and no longer raise the count.
    policy.onFailure(503, QDSD());
    EXPECT_TRUE(mLog.contains("Too many retries 10, will not retry"));
    EXPECT_FALSE(policy.shouldRetry(wait));
    EXPECT_EQ(MAX_WAIT, wait);
    EXPECT_EQ(11u, policy.getRetryCount());

    policy.onFailure(503, QDSD());
    EXPECT_TRUE(mLog.contains("keep on failing"));
    EXPECT_EQ(11u, policy.getRetryCount());

    // Success clears both the count and the delay but does not itself call for a retry; the next
    // failure starts again at 10 seconds.
    policy.onSuccess();
    EXPECT_FALSE(policy.shouldRetry(wait));
    policy.onFailure(500, QDSD());
    ASSERT_TRUE(policy.shouldRetry(wait));
    EXPECT_FLOAT_EQ(10.f, wait);
}

TEST_F(QDAdaptiveRetryPolicyTest, WhichStatusesAreRetried)
{
    struct Case
    {
        std::int32_t status;
        bool retry_on_4xx;
        bool retried;
    };
    // Covers the edges of the retried range, 499 and 599, with 600 just outside. A 404 is retried
    // only when the flag asks for it.
    const Case cases[] = {
        {404, false, false}, {499, false, true},  {500, false, true}, {599, false, true},
        {600, false, false}, {400, false, false}, {404, true, true},  {0, true, true},
    };
    for (const Case& c : cases)
    {
        QDAdaptiveRetryPolicy policy(1.f, 8.f, 2.f, 3, c.retry_on_4xx);
        policy.onFailure(c.status, QDSD());
        float wait = 0.f;
        EXPECT_EQ(c.retried, policy.shouldRetry(wait)) << c.status;
        // A failure is counted even when its status rules out a retry.
        EXPECT_EQ(1u, policy.getRetryCount());
        if (!c.retried)
        {
            EXPECT_EQ(MAX_WAIT, wait);
        }
    }
    EXPECT_TRUE(mLog.contains("Non-server error 404, will not retry"));
}

TEST_F(QDAdaptiveRetryPolicyTest, RetryAfterTakesThePlaceOfTheDelay)
{
    QDAdaptiveRetryPolicy policy(10.f, 3600.f, 2.f, 10);
    float wait = 0.f;
    policy.onFailure(503, retryAfter("120"));
    ASSERT_TRUE(policy.shouldRetry(wait));
    EXPECT_FLOAT_EQ(120.f, wait);
    // The policy's own delay keeps doubling behind the header's value: it stands at 20 after this
    // second failure, so the third, whose header is unusable, waits 40.
    policy.onFailure(503, retryAfter("120"));
    ASSERT_TRUE(policy.shouldRetry(wait));
    EXPECT_FLOAT_EQ(120.f, wait);
    EXPECT_FLOAT_EQ(20.f, policy.getDelay());

    // Neither a number nor a date: our own delay.
    policy.onFailure(503, retryAfter("soon"));
    ASSERT_TRUE(policy.shouldRetry(wait));
    EXPECT_FLOAT_EQ(40.f, wait);
}

TEST_F(QDAdaptiveRetryPolicyTest, RetryAfterValues)
{
    // The test clock counts in microseconds, while HTTP dates need whole seconds.
    const std::time_t now = static_cast<std::time_t>(mClock.now() / 1000000);
    struct Case
    {
        std::string text;
        bool found;
        float seconds;
    };
    const Case cases[] = {
        {"120", true, 120.f},
        {"", true, 0.f},
        {"1.5", true, 1.5f},
        {"12abc", false, 0.f},
        {httpDate(now + 300), true, 300.f},
        {httpDate(now - 60), true, -60.f},
    };
    for (const Case& c : cases)
    {
        float seconds = 1234.f;
        EXPECT_EQ(c.found, QDAdaptiveRetryPolicy::getRetryAfter(retryAfter(c.text), seconds)) << c.text;
        if (c.found)
        {
            // Dates carry no fraction of a second, so the result may be off by up to one second.
            EXPECT_NEAR(c.seconds, seconds, 1.01f) << c.text;
        }

        // With the header given twice, the last one counts. The 999 must not show through, not
        // even when the last value is unreadable.
        auto headers = std::make_shared<QDCore::HttpHeaders>();
        headers->append("retry-after", "999");
        headers->append("retry-after", c.text);
        float from_list = 1234.f;
        EXPECT_EQ(c.found, QDAdaptiveRetryPolicy::getRetryAfter(headers, from_list)) << c.text;
        if (c.found)
        {
            EXPECT_NEAR(seconds, from_list, 1.01f);
        }
    }
    // A missing header, a null header list and a differently cased name all have to be reported as
    // not found.
    float seconds = 0.f;
    EXPECT_FALSE(QDAdaptiveRetryPolicy::getRetryAfter(QDSD::emptyMap(), seconds));
    EXPECT_FALSE(QDAdaptiveRetryPolicy::getRetryAfter(QDCore::HttpHeaders::ptr_t(), seconds));
    auto other_case = std::make_shared<QDCore::HttpHeaders>();
    other_case->append("Retry-After", "5");
    EXPECT_FALSE(QDAdaptiveRetryPolicy::getRetryAfter(other_case, seconds));
}

// getRetryAfter() gives a negative number for a past date, but the policy has to turn it into a
// wait of 0.
TEST_F(QDAdaptiveRetryPolicyTest, PastDateIsDueAtOnce)
{
    const std::time_t now = static_cast<std::time_t>(mClock.now() / 1000000);
    QDAdaptiveRetryPolicy policy(10.f, 3600.f, 2.f, 10);
    policy.onFailure(503, retryAfter(httpDate(now - 3600)));
    float wait = 99.f;
    ASSERT_TRUE(policy.shouldRetry(wait));
    EXPECT_EQ(0.f, wait);
}

// Checks the overload that takes status and headers from the response itself: the 7 seconds can
// come only from its header.
TEST_F(QDAdaptiveRetryPolicyTest, FailureFromAResponse)
{
    QDAdaptiveRetryPolicy policy(10.f, 3600.f, 2.f, 10);
    auto* response = new QDCore::HttpResponse();
    response->setStatus(QDCore::HttpStatus(503));
    auto headers = std::make_shared<QDCore::HttpHeaders>();
    headers->append("retry-after", "7");
    response->setHeaders(headers);
    policy.onFailure(response);
    float wait = 0.f;
    ASSERT_TRUE(policy.shouldRetry(wait));
    EXPECT_FLOAT_EQ(7.f, wait);

    // A transport failure is not a server error.
    response->setStatus(QDCore::HttpStatus(QDCore::HttpStatus::TYPE_CURL_EASY, 28));
    // Also checks that a response without a header list is accepted.
    response->setHeaders(QDCore::HttpHeaders::ptr_t());
    policy.onFailure(response);
    EXPECT_FALSE(policy.shouldRetry(wait));
    // Responses are reference counted, so the one created above is released rather than deleted.
    response->release();
}

} // namespace
