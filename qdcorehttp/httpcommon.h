#ifndef QDCORE_HTTPCOMMON_H
#define QDCORE_HTTPCOMMON_H

#include "qdsd.h"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace QDCore
{

// Opaque identifier of an issued operation; the null value means none.
using HttpHandle = void*;
inline constexpr HttpHandle HTTP_HANDLE_INVALID = nullptr;

// The library's own failure codes (status values of TYPE_CORE statuses).
enum HttpError : short
{
    CORE_SUCCESS = 0,
    CORE_REPLY_ERROR = 1,
    CORE_SHUTTING_DOWN = 2,
    CORE_OP_CANCELLED = 3,
    CORE_BAD_CONTENT_RANGE = 4,
    CORE_HANDLE_NOT_FOUND = 5,
    CORE_INVALID_ARG = 6,
    CORE_OPT_NOT_SET = 7,
    CORE_OPT_NOT_DYNAMIC = 8,
    CORE_BAD_HTTP_STATUS = 9,
    CORE_BAD_ALLOC = 10
};

// Outcome of an HTTP operation: an HTTP reply code, a libcurl easy or multi
// result, or one of the library's own codes. Copies share one detail record,
// so a message set through one copy is seen through all of them.
class HttpStatus
{
public:
    using type_enum_t = unsigned short;

    static constexpr type_enum_t TYPE_CURL_EASY = 0;
    static constexpr type_enum_t TYPE_CURL_MULTI = 1;
    static constexpr type_enum_t TYPE_CORE = 2;

    struct Details
    {
        Details(type_enum_t type, short status) : mType(type), mStatus(status) {}

        type_enum_t mType;
        short mStatus;
        std::string mMessage;
        QDSD mErrorInfo;
    };

    HttpStatus();
    // From an HTTP reply code: success only for 200 to 299.
    HttpStatus(int httpStatus);
    HttpStatus(int httpStatus, const std::string& message);
    HttpStatus(type_enum_t type, short status);

    explicit operator bool() const { return mDetails->mStatus == 0; }
    bool operator!() const { return mDetails->mStatus != 0; }

    bool operator==(const HttpStatus& rhs) const
    {
        return mDetails->mType == rhs.mDetails->mType && mDetails->mStatus == rhs.mDetails->mStatus;
    }
    bool operator!=(const HttpStatus& rhs) const { return !(*this == rhs); }

    type_enum_t getType() const { return mDetails->mType; }
    short getStatus() const { return mDetails->mStatus; }
    bool isHttpCode() const { return mDetails->mType >= 100 && mDetails->mType <= 999; }

    const std::string& getMessage() const { return mDetails->mMessage; }
    void setMessage(const std::string& message) { mDetails->mMessage = message; }
    const QDSD& getErrorInfo() const { return mDetails->mErrorInfo; }
    void setErrorInfo(const QDSD& info) { mDetails->mErrorInfo = info; }

    // Type in the upper 16 bits, the sign-extended status value or-ed in.
    // For logs and keys only. Explicit, like the success test, so that a
    // status never silently turns into a number or a bool.
    explicit operator unsigned int() const;

    std::string toHex() const;
    std::string toString() const;
    std::string toTerseString() const;
    bool isRetryable() const;

private:
    std::shared_ptr<Details> mDetails;
};

namespace QDHttp
{

void initialize();
void cleanup();
void check_curl_code(CURLcode code, int curlSetoptCode);
std::string getCURLVersion();

// Gives a transfer the application's proxy settings when the global option
// asks for them. The settings object lives in a library above this one, so it
// registers itself here; with nothing registered transfers connect directly.
using ProxyApplier = void (*)(CURL* handle);
void setProxyApplier(ProxyApplier applier);
ProxyApplier getProxyApplier();

} // namespace QDHttp

} // namespace QDCore

#endif
