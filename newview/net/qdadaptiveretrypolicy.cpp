/*
 * Turns reported failures into a yes or no on retrying and a running wait. Both onFailure
 * overloads extract any server-given wait and hand it to onFailureCommon, which updates the delay,
 * the count and the timer; shouldRetry then only reads that state. Once mShouldRetry is false it
 * stays so until reset() or onSuccess().
 */
#include "qdadaptiveretrypolicy.h"

#include "qderror.h"
#include "qdhttpconstants.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

QDAdaptiveRetryPolicy::QDAdaptiveRetryPolicy(float min_delay, float max_delay, float backoff_factor,
                                             std::uint32_t max_retries, bool retry_on_4xx)
    : mMinDelay(min_delay), mMaxDelay(max_delay), mBackoffFactor(backoff_factor), mMaxRetries(max_retries),
      mDelay(min_delay), mRetryCount(0), mShouldRetry(true), mRetryOn4xx(retry_on_4xx)
{
}

void QDAdaptiveRetryPolicy::reset()
{
    mDelay = mMinDelay;
    mRetryCount = 0;
    mShouldRetry = true;
}

void QDAdaptiveRetryPolicy::onSuccess()
{
    reset();
}

void QDAdaptiveRetryPolicy::onFailure(std::int32_t status, const QDSD& headers)
{
    float retry_header_time = 0.f;
    const bool has_retry_header_time = getRetryAfter(headers, retry_header_time);
    onFailureCommon(status, has_retry_header_time, retry_header_time);
}

void QDAdaptiveRetryPolicy::onFailure(const QDCore::HttpResponse* response)
{
    if (!response)
    {
        // Without a response nothing is counted, so the earlier decision and timer stand.
        return;
    }
    float retry_header_time = 0.f;
    const bool has_retry_header_time = getRetryAfter(response->getHeaders(), retry_header_time);
    onFailureCommon(response->getStatus().getType(), has_retry_header_time, retry_header_time);
}

bool QDAdaptiveRetryPolicy::parseRetryAfter(const std::string& text, float& retry_header_time)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const double seconds = std::strtod(begin, &end);
    // The number must use up the whole text: "120" gives 120, while a date stops strtod early and
    // goes on to curl_getdate.
    if (end == begin + text.size())
    {
        retry_header_time = static_cast<float>(seconds);
        return true;
    }

    const time_t date = curl_getdate(begin, nullptr);
    if (date == -1)
    {
        return false;
    }
    // Subtracts in double before narrowing, since a float near 1.7 billion seconds moves in steps
    // of 128.
    retry_header_time = static_cast<float>(static_cast<double>(date) - QDTimer::getTotalSeconds());
    return true;
}

bool QDAdaptiveRetryPolicy::getRetryAfter(const QDSD& headers, float& retry_header_time)
{
    if (!headers.has(HTTP_IN_HEADER_RETRY_AFTER))
    {
        return false;
    }
    return parseRetryAfter(headers[HTTP_IN_HEADER_RETRY_AFTER].asString(), retry_header_time);
}

bool QDAdaptiveRetryPolicy::getRetryAfter(const QDCore::HttpHeaders::ptr_t& headers, float& retry_header_time)
{
    if (!headers)
    {
        return false;
    }
    const std::string* value = headers->find(HTTP_IN_HEADER_RETRY_AFTER);
    if (!value)
    {
        return false;
    }
    return parseRetryAfter(*value, retry_header_time);
}

void QDAdaptiveRetryPolicy::onFailureCommon(std::int32_t status, bool has_retry_header_time,
                                            float retry_header_time)
{
    if (!mShouldRetry)
    {
        QD_LOG_INFO() << "keep on failing";
        return;
    }
    // The first failure waits the unscaled minimum. With minimum 1, maximum 10 and factor 2, the
    // waits run 1, 2, 4, 8, 10, 10.
    if (mRetryCount > 0)
    {
        const float grown = mDelay * mBackoffFactor;
        mDelay = grown < mMinDelay ? mMinDelay : std::min(grown, mMaxDelay);
    }
    // A server's wait takes the place of ours, but ours keeps growing.
    const float wait_secs = has_retry_header_time ? retry_header_time : mDelay;
    // Tested before the count goes up, so a maximum of 2 allows retries after two failures and
    // gives up on the third.
    if (mRetryCount >= mMaxRetries)
    {
        QD_LOG_INFO() << "Too many retries " << mRetryCount << ", will not retry";
        mShouldRetry = false;
    }
    if (!mRetryOn4xx && !(status == 499 || (status >= 500 && status <= 599)))
    {
        QD_LOG_INFO() << "Non-server error " << status << ", will not retry";
        mShouldRetry = false;
    }
    else if (mShouldRetry)
    {
        QD_LOG_INFO() << "Retry count " << mRetryCount << " should retry after " << wait_secs;
        mRetryTimer.reset();
        mRetryTimer.setTimerExpirySec(wait_secs);
    }
    // Counts the failure that ends the retries as well; later ones return early above and are not
    // counted.
    mRetryCount++;
}

bool QDAdaptiveRetryPolicy::shouldRetry(float& seconds_to_wait) const
{
    // No failure has been reported yet, so there is nothing to retry.
    if (mRetryCount == 0)
    {
        seconds_to_wait = std::numeric_limits<float>::max();
        return false;
    }
    if (mShouldRetry)
    {
        const float remaining = mRetryTimer.getRemainingTimeF32();
        // A wait that has run out, or a server date already past, reads as 0 and not as a negative
        // time.
        seconds_to_wait = remaining < 0.f ? 0.f : remaining;
        return true;
    }
    seconds_to_wait = std::numeric_limits<float>::max();
    return false;
}
