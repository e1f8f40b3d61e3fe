/*
 * Decides how long a failed request waits, how many transfers a class may run, and when its
 * throttle ends a pass. The scheduler asks for the limit first, then reports each start to the
 * throttle.
 */
#include "_httppolicy.h"

#include <algorithm>

namespace QDCore
{

std::uint64_t HttpPolicyMath::retryDelay(int retries, std::uint64_t minBackoff, std::uint64_t maxBackoff,
                                         int retryAfterSecs, bool* external)
{
    if (retryAfterSecs >= 1 && retryAfterSecs <= 29)
    {
        if (external)
        {
            *external = true;
        }
        return static_cast<std::uint64_t>(retryAfterSecs) * 1000000u;
    }
    if (external)
    {
        *external = false;
    }
    // With a minimum of 1000000, three earlier retries give 8000000 microseconds, unless the
    // maximum is lower.
    const int shift = std::clamp(retries, 0, 10);
    return std::min(minBackoff * (std::uint64_t(1) << shift), maxBackoff);
}

long HttpPolicyMath::activeLimit(const HttpPolicyClass& options)
{
    if (options.mPipelining > 1)
    {
        return options.mPerHostConnectionLimit * options.mPipelining;
    }
    return options.mConnectionLimit;
}

bool HttpThrottle::step(std::uint64_t now, long rate, std::int64_t requestCount)
{
    if (now >= mThrottleEnd)
    {
        QD_LOG_DEBUG("CoreHttp") << "Throttle expired with " << mThrottleLeft << " requests to go and "
                                 << requestCount << " requests issued.";
        mThrottleLeft = rate;
        mThrottleEnd = now + 1000000u;
        --mThrottleLeft;
        // The start that opens the window uses a slot too, so a rate of 1 stops the pass at once.
        return rate >= 2;
    }
    const std::int64_t before = mThrottleLeft--;
    // Tests the count before this start: 2 leaves one more, 1 was the last.
    return before >= 2;
}

} // namespace QDCore
