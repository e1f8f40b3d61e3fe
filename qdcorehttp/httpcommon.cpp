/*
 * Expresses the outcome of HTTP work as one status value and wraps libcurl's process-wide setup. A
 * status pairs a type with a number: the type is a marker for this library or for one of libcurl's
 * two interfaces, or else the HTTP reply code itself. The text forms and the retry decision look
 * at the type to know how to read the number. The functions at the end start and stop libcurl, log
 * its errors and keep one shared proxy callback.
 */
#include "httpcommon.h"

#include "qderror.h"

#include <atomic>
#include <cstdio>
#include <iterator>

namespace QDCore
{

namespace
{

struct ReasonRow
{
    int mCode;
    const char* mText;
};

// Sorted by code: toString bisects it.
const ReasonRow sReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Time-out"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Large"},
    {415, "Unsupported Media Type"},
    {416, "Requested range not satisfiable"},
    {417, "Expectation Failed"},
    {499, "Quarve Catch-All"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Time-out"},
    {505, "HTTP Version not supported"},
};

// Indexed by the status number itself, so the order must follow the core codes: 3 reads "Operation
// canceled". A code added without a row here comes out of toString as UNKNOWN_ERROR.
const char* const sCoreErrors[] = {
    "",
    "HTTP error reply status",
    "Services shutting down",
    "Operation canceled",
    "Invalid Content-Range header encountered",
    "Request handle not found",
    "Invalid datatype for argument or option",
    "Option has not been explicitly set",
    "Option is not dynamic and must be set early",
    "Invalid HTTP status code received from server",
    "Could not allocate required resource",
};

const char* const UNKNOWN_ERROR = "Unknown error";

} // namespace

HttpStatus::HttpStatus() : mDetails(std::make_shared<Details>(TYPE_CORE, CORE_SUCCESS))
{
}

// The reply code becomes the type and the number tells success from failure: 204 gives
// CORE_SUCCESS, while 304 and 404 give CORE_REPLY_ERROR.
HttpStatus::HttpStatus(int httpStatus)
    : mDetails(std::make_shared<Details>(static_cast<type_enum_t>(httpStatus),
                                         (httpStatus >= 200 && httpStatus <= 299) ? CORE_SUCCESS : CORE_REPLY_ERROR))
{
}

HttpStatus::HttpStatus(int httpStatus, const std::string& message) : HttpStatus(httpStatus)
{
    mDetails->mMessage = message;
}

HttpStatus::HttpStatus(type_enum_t type, short status) : mDetails(std::make_shared<Details>(type, status))
{
}

// Packs the type into the upper 16 bits and the number into the lower: type 404 with number 1
// gives 0x01940001.
HttpStatus::operator unsigned int() const
{
    return (static_cast<unsigned int>(mDetails->mType) << 16) |
           static_cast<unsigned int>(static_cast<int>(mDetails->mStatus));
}

std::string HttpStatus::toHex() const
{
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%08x", static_cast<unsigned int>(*this));
    return buf;
}

std::string HttpStatus::toString() const
{
    const type_enum_t type = mDetails->mType;
    const short status = mDetails->mStatus;
    // Number 0 has no text, whatever the type, so the tables are not consulted.
    if (status == 0)
    {
        return std::string();
    }
    switch (type)
    {
    case TYPE_CURL_EASY:
        return curl_easy_strerror(static_cast<CURLcode>(status));
    case TYPE_CURL_MULTI:
        return curl_multi_strerror(static_cast<CURLMcode>(status));
    case TYPE_CORE:
        if (status >= 0 && status < static_cast<short>(std::size(sCoreErrors)))
        {
            return sCoreErrors[status];
        }
        return UNKNOWN_ERROR;
    default:
        break;
    }
    if (!isHttpCode())
    {
        return UNKNOWN_ERROR;
    }
    // Only 499 shows a stored message; without one it falls back to its row in the table.
    if (type == 499 && !mDetails->mMessage.empty())
    {
        return mDetails->mMessage;
    }
    // Bisects the rows from bottom up to, but not including, top. When at equals bottom, one row
    // is left and has just been compared, which ends the loop. With 41 rows, 404 is hit at once at
    // row 20, while 306 narrows down to row 14, which holds 305, and stays unknown.
    int bottom = 0;
    int top = static_cast<int>(std::size(sReasons));
    while (true)
    {
        const int at = (bottom + top) / 2;
        if (sReasons[at].mCode == type)
        {
            return sReasons[at].mText;
        }
        if (at == bottom)
        {
            break;
        }
        if (type < sReasons[at].mCode)
        {
            top = at;
        }
        else
        {
            bottom = at;
        }
    }
    return UNKNOWN_ERROR;
}

std::string HttpStatus::toTerseString() const
{
    const type_enum_t type = mDetails->mType;
    // Taken as unsigned, so a number of -1 prints as 65535.
    const unsigned int value = static_cast<unsigned short>(mDetails->mStatus);
    switch (type)
    {
    case TYPE_CURL_EASY:
        return "Easy_" + std::to_string(value);
    case TYPE_CURL_MULTI:
        return "Multi_" + std::to_string(value);
    case TYPE_CORE:
        return "Core_" + std::to_string(value);
    default:
        break;
    }
    if (isHttpCode())
    {
        return "Http_" + std::to_string(type);
    }
    return "Unknown_" + std::to_string(value);
}

bool HttpStatus::isRetryable() const
{
    static const HttpStatus retryable[] = {
        HttpStatus(TYPE_CURL_EASY, CURLE_COULDNT_CONNECT),
        HttpStatus(TYPE_CURL_EASY, CURLE_COULDNT_RESOLVE_PROXY),
        HttpStatus(TYPE_CURL_EASY, CURLE_COULDNT_RESOLVE_HOST),
        HttpStatus(TYPE_CURL_EASY, CURLE_SEND_ERROR),
        HttpStatus(TYPE_CURL_EASY, CURLE_RECV_ERROR),
        HttpStatus(TYPE_CURL_EASY, CURLE_UPLOAD_FAILED),
        HttpStatus(TYPE_CURL_EASY, CURLE_OPERATION_TIMEDOUT),
        HttpStatus(TYPE_CURL_EASY, CURLE_HTTP_POST_ERROR),
        HttpStatus(TYPE_CURL_EASY, CURLE_PARTIAL_FILE),
        HttpStatus(TYPE_CORE, CORE_BAD_HTTP_STATUS),
        HttpStatus(TYPE_CORE, CORE_BAD_CONTENT_RANGE),
    };

    // Types 499 to 599 are retryable whatever their number; anything else must equal an entry of
    // the table above.
    if (mDetails->mType >= 499 && mDetails->mType <= 599)
    {
        return true;
    }
    for (const HttpStatus& candidate : retryable)
    {
        if (*this == candidate)
        {
            return true;
        }
    }
    return false;
}

namespace QDHttp
{

void initialize()
{
    // Has to run before other use of libcurl. A failure is logged, not returned; the flags are
    // handed on just to appear in that log line.
    check_curl_code(curl_global_init(CURL_GLOBAL_ALL), CURL_GLOBAL_ALL);
}

void cleanup()
{
    curl_global_cleanup();
}

namespace
{
// Atomic, so that one thread may set it while another reads it; getProxyApplier returns null until
// an applier is set.
std::atomic<ProxyApplier> sProxyApplier{nullptr};
}

void setProxyApplier(ProxyApplier applier)
{
    sProxyApplier.store(applier);
}

ProxyApplier getProxyApplier()
{
    return sProxyApplier.load();
}

// Logs a failure and returns, so the caller carries on; the second argument is just printed to
// help tell which call failed.
void check_curl_code(CURLcode code, int curlSetoptCode)
{
    if (code == CURLE_OK)
    {
        return;
    }
    QD_LOG_WARN() << "libcurl error detected:  " << curl_easy_strerror(code)
                  << ", curl_easy_setopt option:  " << curlSetoptCode;
}

std::string getCURLVersion()
{
    return curl_version();
}

} // namespace QDHttp

} // namespace QDCore
