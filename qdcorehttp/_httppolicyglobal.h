#ifndef QDCORE_HTTPPOLICYGLOBAL_H
#define QDCORE_HTTPPOLICYGLOBAL_H

#include "httpcommon.h"
#include "httprequest.h"

#include <string>

namespace QDCore
{

// The policy options that apply to every request. Owned by the scheduler;
// no lock: written before the service thread starts, then only on it.
class HttpPolicyGlobal
{
public:
    HttpPolicyGlobal();

    // Each call returns a TYPE_CORE CORE_INVALID_ARG status, storing nothing,
    // for an option this record does not hold in that value type. Numbers are
    // clamped to the option's range.
    HttpStatus set(HttpRequest::EPolicyOption opt, long value);
    HttpStatus set(HttpRequest::EPolicyOption opt, const std::string& value);
    HttpStatus set(HttpRequest::EPolicyOption opt, HttpRequest::SSLVerifyCallback value);

    HttpStatus get(HttpRequest::EPolicyOption opt, long* value) const;
    HttpStatus get(HttpRequest::EPolicyOption opt, std::string* value) const;
    HttpStatus get(HttpRequest::EPolicyOption opt, HttpRequest::SSLVerifyCallback* value) const;

    long mConnectionLimit;
    std::string mCAPath;
    std::string mCAFile;
    std::string mHttpProxy;
    long mTrace;
    long mUseQDProxy;
    HttpRequest::SSLVerifyCallback mSslCtxCallback;
};

} // namespace QDCore

#endif
