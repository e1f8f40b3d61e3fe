/*
 * Holds the options shared by all policy classes: numbers, strings and one callback. The type of
 * the value picks the overload, and each overload accepts only the options of its own type,
 * answering CORE_INVALID_ARG for the rest and changing nothing. Numbers are clamped when set,
 * while strings and the callback are stored as given.
 */
#include "_httppolicyglobal.h"

#include "qderror.h"

#include <algorithm>
#include <utility>

namespace QDCore
{

namespace
{
HttpStatus invalidArg()
{
    return HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
}
} // namespace

HttpPolicyGlobal::HttpPolicyGlobal() : mConnectionLimit(8), mTrace(TRACE_NONE), mUseQDProxy(0)
{
}

// Out-of-range numbers are adjusted rather than refused, so success does not mean the value was
// stored unchanged; read it back to learn what is in force.
HttpStatus HttpPolicyGlobal::set(HttpRequest::EPolicyOption opt, long value)
{
    switch (opt)
    {
    case HttpRequest::OPT_CONNECTION_LIMIT:
        // Separate from the class option set under the same name: activeLimit reads the class's
        // value, not this one. A value of 0 becomes 1 and 1000 becomes 256.
        mConnectionLimit = std::clamp(value, 1L, 256L);
        break;

    case HttpRequest::OPT_TRACE:
        mTrace = std::clamp(value, long(TRACE_NONE), long(TRACE_BODIES));
        break;

    case HttpRequest::OPT_USE_QDPROXY:
        // Acts as a switch: 5 is stored as 1, and -1 as 0.
        mUseQDProxy = std::clamp(value, 0L, 1L);
        break;

    default:
        return invalidArg();
    }
    return HttpStatus();
}

HttpStatus HttpPolicyGlobal::set(HttpRequest::EPolicyOption opt, const std::string& value)
{
    switch (opt)
    {
    case HttpRequest::OPT_CA_PATH:
        QD_LOG_DEBUG("CoreHttp") << "Setting global CA Path to " << value;
        mCAPath = value;
        break;

    case HttpRequest::OPT_CA_FILE:
        QD_LOG_DEBUG("CoreHttp") << "Setting global CA File to " << value;
        mCAFile = value;
        break;

    case HttpRequest::OPT_HTTP_PROXY:
        QD_LOG_DEBUG("CoreHttp") << "Setting global Proxy to " << value;
        mHttpProxy = value;
        break;

    default:
        return invalidArg();
    }
    return HttpStatus();
}

HttpStatus HttpPolicyGlobal::set(HttpRequest::EPolicyOption opt, HttpRequest::SSLVerifyCallback value)
{
    if (opt != HttpRequest::OPT_SSL_VERIFY_CALLBACK)
    {
        return invalidArg();
    }
    // The parameter is already the caller's copy, so moving it avoids making another.
    mSslCtxCallback = std::move(value);
    return HttpStatus();
}

HttpStatus HttpPolicyGlobal::get(HttpRequest::EPolicyOption opt, long* value) const
{
    const long* src = nullptr;
    switch (opt)
    {
    case HttpRequest::OPT_CONNECTION_LIMIT:
        src = &mConnectionLimit;
        break;

    case HttpRequest::OPT_TRACE:
        src = &mTrace;
        break;

    case HttpRequest::OPT_USE_QDPROXY:
        src = &mUseQDProxy;
        break;

    default:
        break;
    }
    // Checked before the copy, so a refused call leaves the caller's variable as it was.
    if (!src || !value)
    {
        return invalidArg();
    }
    *value = *src;
    return HttpStatus();
}

HttpStatus HttpPolicyGlobal::get(HttpRequest::EPolicyOption opt, std::string* value) const
{
    // Pointing at the member first means the string is copied just once, and only after both
    // checks pass.
    const std::string* src = nullptr;
    switch (opt)
    {
    case HttpRequest::OPT_CA_PATH:
        src = &mCAPath;
        break;

    case HttpRequest::OPT_CA_FILE:
        src = &mCAFile;
        break;

    case HttpRequest::OPT_HTTP_PROXY:
        src = &mHttpProxy;
        break;

    default:
        break;
    }
    if (!src || !value)
    {
        return invalidArg();
    }
    *value = *src;
    return HttpStatus();
}

HttpStatus HttpPolicyGlobal::get(HttpRequest::EPolicyOption opt, HttpRequest::SSLVerifyCallback* value) const
{
    if (opt != HttpRequest::OPT_SSL_VERIFY_CALLBACK || !value)
    {
        return invalidArg();
    }
    *value = mSslCtxCallback;
    return HttpStatus();
}

} // namespace QDCore
