#ifndef QDCORE_HTTPPOLICYCLASS_H
#define QDCORE_HTTPPOLICYCLASS_H

#include "httpcommon.h"
#include "httprequest.h"

namespace QDCore
{

// The options of one policy class: its connection limits, pipelining depth
// and throttle. Owned by the scheduler, no lock.
class HttpPolicyClass
{
public:
    HttpPolicyClass();

    // A TYPE_CORE CORE_INVALID_ARG status, storing nothing, for an option
    // that is not a class option. Values are clamped to the option's range;
    // the per-host limit also to the connection limit stored at that moment.
    HttpStatus set(HttpRequest::EPolicyOption opt, long value);
    HttpStatus get(HttpRequest::EPolicyOption opt, long* value) const;

    long mConnectionLimit;
    long mPerHostConnectionLimit;
    long mPipelining;
    long mThrottleRate;
};

} // namespace QDCore

#endif
