#ifndef QDCORE_HTTPREQUEST_H
#define QDCORE_HTTPREQUEST_H

#include "httpcommon.h"
#include "httphandler.h"

#include <cstdint>
#include <functional>
#include <string>

namespace QDCore
{

// Class 0 exists from the start; created classes get the ids 1 to 31 in
// creation order.
inline constexpr std::uint32_t HTTP_POLICY_CLASS_LIMIT = 32;
// Addresses the global options in option calls.
inline constexpr std::uint32_t GLOBAL_CLASS_ID = 0xFFFFFFFEu;
// What class creation returns when no further class can be made.
inline constexpr std::uint32_t INVALID_CLASS_ID = 0xFFFFFFFFu;

// Trace levels of requests and of the global trace option.
enum HttpTraceLevel : int
{
    TRACE_NONE = 0,
    TRACE_STAGES = 1,
    TRACE_HEADERS = 2,
    TRACE_BODIES = 3
};

// The door into the HTTP service.
class HttpRequest
{
public:
    using policy_t = std::uint32_t;
    using priority_t = std::uint32_t;

    // Policy options; the values are fixed.
    enum EPolicyOption : int
    {
        OPT_CONNECTION_LIMIT = 0,
        OPT_PER_HOST_CONNECTION_LIMIT = 1,
        OPT_CA_PATH = 2,
        OPT_CA_FILE = 3,
        OPT_HTTP_PROXY = 4,
        OPT_USE_QDPROXY = 5,
        OPT_TRACE = 6,
        OPT_PIPELINING_DEPTH = 7,
        OPT_THROTTLE_RATE = 8,
        OPT_SSL_VERIFY_CALLBACK = 9
    };

    // The application's certificate check: the request's URL, its handler
    // (possibly empty) and the TLS library's X509 store context of the chain.
    // A success accepts the chain; a failure rejects it and becomes the
    // request's status.
    using SSLVerifyCallback = std::function<HttpStatus(
        const std::string& url, const HttpHandler::ptr_t& handler, void* storeContext)>;
};

} // namespace QDCore

#endif
