#ifndef QD_QDADAPTIVERETRYPOLICY_H
#define QD_QDADAPTIVERETRYPOLICY_H

#include "httpheaders.h"
#include "httpresponse.h"
#include "qdrefcount.h"
#include "qdsd.h"
#include "qdtimer.h"

#include <cstdint>

// Decides whether, and after how long, a failed HTTP request is tried again.
// The owner reports each outcome and polls shouldRetry(); the policy never
// issues requests.
class QDHTTPRetryPolicy : public QDThreadSafeRefCount
{
public:
    virtual ~QDHTTPRetryPolicy() = default;

    virtual void onSuccess() = 0;
    virtual void onFailure(std::int32_t status, const QDSD& headers) = 0;
    virtual void onFailure(const QDCore::HttpResponse* response) = 0;
    // Writes the seconds still to wait.
    virtual bool shouldRetry(float& seconds_to_wait) const = 0;
    virtual void reset() = 0;
};

// Geometric back-off between a minimum and a maximum delay, a server's
// "retry-after" taking the place of the delay, a cap on the retry count, and
// (unless asked otherwise) retries only for server errors (499 and 5xx).
class QDAdaptiveRetryPolicy : public QDHTTPRetryPolicy
{
public:
    QDAdaptiveRetryPolicy(float min_delay, float max_delay, float backoff_factor, std::uint32_t max_retries,
                          bool retry_on_4xx = false);

    void onSuccess() override;
    void reset() override;
    void onFailure(std::int32_t status, const QDSD& headers) override;
    void onFailure(const QDCore::HttpResponse* response) override;
    bool shouldRetry(float& seconds_to_wait) const override;

    // The wait a "retry-after" value asks for: a number of seconds, or an
    // HTTP date (then relative to now, negative when past). False when the
    // header is missing or unusable.
    static bool getRetryAfter(const QDSD& headers, float& retry_header_time);
    static bool getRetryAfter(const QDCore::HttpHeaders::ptr_t& headers, float& retry_header_time);

    std::uint32_t getRetryCount() const { return mRetryCount; }
    float getDelay() const { return mDelay; }

private:
    static bool parseRetryAfter(const std::string& text, float& retry_header_time);
    void onFailureCommon(std::int32_t status, bool has_retry_header_time, float retry_header_time);

    float mMinDelay;
    float mMaxDelay;
    float mBackoffFactor;
    std::uint32_t mMaxRetries;
    float mDelay;
    std::uint32_t mRetryCount;
    QDTimer mRetryTimer;
    bool mShouldRetry;
    bool mRetryOn4xx;
};

#endif
