/*
 * Keeps the numeric limits of one policy class, clamping each value on the way in and copying it
 * out unchanged. Set the connection limit before the per-host limit, because the first caps the
 * second only at the moment the second is set.
 */
#include "_httppolicyclass.h"

#include <algorithm>

namespace QDCore
{

HttpPolicyClass::HttpPolicyClass()
    : mConnectionLimit(8), mPerHostConnectionLimit(8), mPipelining(0), mThrottleRate(0)
{
}

HttpStatus HttpPolicyClass::set(HttpRequest::EPolicyOption opt, long value)
{
    switch (opt)
    {
    case HttpRequest::OPT_CONNECTION_LIMIT:
        mConnectionLimit = std::clamp(value, 1L, 256L);
        break;

    case HttpRequest::OPT_PER_HOST_CONNECTION_LIMIT:
        // With the default connection limit of 8, asking for 20 stores 8, and raising the
        // connection limit later leaves it at 8.
        mPerHostConnectionLimit = value <= 0 ? 1L : std::min(value, mConnectionLimit);
        break;

    case HttpRequest::OPT_PIPELINING_DEPTH:
        // Depths 0 and 1 act alike in activeLimit, which multiplies only above 1.
        mPipelining = std::clamp(value, 0L, 20L);
        break;

    case HttpRequest::OPT_THROTTLE_RATE:
        // Zero turns the throttle off.
        mThrottleRate = std::clamp(value, 0L, 1000000L);
        break;

    default:
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
    }
    return HttpStatus();
}

HttpStatus HttpPolicyClass::get(HttpRequest::EPolicyOption opt, long* value) const
{
    const long* src = nullptr;
    switch (opt)
    {
    case HttpRequest::OPT_CONNECTION_LIMIT:
        src = &mConnectionLimit;
        break;

    case HttpRequest::OPT_PER_HOST_CONNECTION_LIMIT:
        src = &mPerHostConnectionLimit;
        break;

    case HttpRequest::OPT_PIPELINING_DEPTH:
        src = &mPipelining;
        break;

    case HttpRequest::OPT_THROTTLE_RATE:
        src = &mThrottleRate;
        break;

    default:
        break;
    }
    // An unknown option leaves src null, so one test covers it and a null destination.
    if (!src || !value)
    {
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
    }
    *value = *src;
    return HttpStatus();
}

} // namespace QDCore
