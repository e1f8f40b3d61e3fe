/*
 * Turns QDSD values into request bodies and finished HTTP replies into QDSD results. The request
 * helpers serialize a value into a buffer and issue the call with a handler. When the reply is
 * complete, onCompleted in the base handler picks the path by status, lets the QDSD, raw or JSON
 * handler convert the body, adds the status map under "http_result" and posts the whole to the
 * reply stream. A handler may turn a successful status into a failure while converting, so the
 * status is written only after the conversion. The two setting callbacks are shared by all
 * handlers and decide whether failed bodies are logged.
 */
#include "qdcorehttputil.h"

#include "bufferarraystream.h"
#include "qdcorehttpcoroutine.h"
#include "qdcoros.h"
#include "qderror.h"
#include "qdevents.h"
#include "qdhttpconstants.h"
#include "qdsdjson.h"
#include "qdsdserialize.h"

#include <json/json.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>
#include <vector>

namespace QDCoreHttpUtil
{

namespace
{

const std::string HTTP_LOGBODY_KEY("HTTPLogBodyOnError");
// Upper bound, in bytes, on the text responseToString returns; the cut may fall inside a multibyte
// character.
const std::size_t SUMMARY_LIMIT = 1024;

// Both stay empty until setPropertyMethods runs, so each is tested before it is called.
BoolSettingQuery_t mBoolSettingGet;
BoolSettingUpdate_t mBoolSettingPut;

// Treats a null response and a missing body as size 0, so callers that get a nonzero size may use
// getBody() without a check of their own.
std::size_t bodySize(QDCore::HttpResponse* response)
{
    return (response && response->getBody()) ? response->getBody()->size() : 0;
}

std::string bodyToString(QDCore::HttpResponse* response)
{
    std::string text;
    const std::size_t size = bodySize(response);
    if (size)
    {
        text.resize(size);
        // The second resize trims the text to the count read() reports, so a short read leaves no
        // trailing zero bytes.
        text.resize(response->getBody()->read(0, text.data(), size));
    }
    return text;
}

std::string lowered(const std::string& text)
{
    std::string out(text);
    // The unsigned char parameter matters: tolower is undefined for the negative values a plain
    // char can hold.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Shared body of the POST, PUT and PATCH helpers, which differ only in the member function passed
// as call. The body travels as QDSD XML, and the handle is returned just as the call gave it.
QDCore::HttpHandle
requestWithQDSD(QDCore::HttpHandle (QDCore::HttpRequest::*call)(
                    QDCore::HttpRequest::policy_t, QDCore::HttpRequest::priority_t, const std::string&,
                    QDCore::BufferArray*, const QDCore::HttpRequest::HttpOptionsPtr&,
                    const QDCore::HttpRequest::HttpHeadersPtr&, const QDCore::HttpHandler::ptr_t&),
                QDCore::HttpRequest* request, QDCore::HttpRequest::policy_t policyId,
                QDCore::HttpRequest::priority_t priority, const std::string& url, const QDSD& body,
                const QDCore::HttpOptions::ptr_t& options, const QDCore::HttpHeaders::ptr_t& headers,
                const QDCore::HttpHandler::ptr_t& handler)
{
    QDCore::BufferArray* buffer = new QDCore::BufferArray;
    {
        // The inner block ends the stream's life before the buffer is handed to the request.
        QDCore::BufferArrayStream stream(buffer);
        QDSDSerialize::toXML(body, stream);
    }
    const QDCore::HttpHandle handle =
        (request->*call)(policyId, priority, url, buffer, options, headers, handler);
    // Drops this function's own hold on the buffer, whether or not a valid handle came back; the
    // buffer must not be touched here afterwards.
    buffer->release();
    return handle;
}

} // namespace

void setPropertyMethods(BoolSettingQuery_t queryfn, BoolSettingUpdate_t updatefn)
{
    mBoolSettingGet = std::move(queryfn);
    mBoolSettingPut = std::move(updatefn);
    // Without an update function the key is not announced, but onCompleted still queries it if a
    // query function was given.
    if (mBoolSettingPut)
    {
        mBoolSettingPut(HTTP_LOGBODY_KEY, false, "Log the entire HTTP body in the case of an HTTP error.");
    }
}

// Returns false for an empty body as well as for one that does not parse; callers that must tell
// the two apart check the size first.
bool responseToQDSD(QDCore::HttpResponse* response, bool log, QDSD& value)
{
    if (!bodySize(response))
    {
        return false;
    }
    QDCore::BufferArrayStream stream(response->getBody());
    // Parsed into a local, so the caller's value stays untouched on failure.
    QDSD parsed;
    if (QDSDSerialize::fromXMLEmbedded(parsed, stream, log) == -1)
    {
        return false;
    }
    value = parsed;
    return true;
}

// Gives a short text for logs: pretty notation if the body is QDSD, otherwise its leading raw
// bytes. A 5000-byte plain text body yields its first 1024 bytes.
std::string responseToString(QDCore::HttpResponse* response)
{
    static const std::string empty("[Empty]");
    if (!bodySize(response))
    {
        return empty;
    }
    QDSD parsed;
    // Parse logging is off because a body that is not QDSD is an ordinary case here.
    if (responseToQDSD(response, false, parsed))
    {
        std::ostringstream out;
        QDSDSerialize::toPrettyNotation(parsed, out);
        const std::string text = out.str();
        return text.empty() ? empty : text.substr(0, SUMMARY_LIMIT);
    }
    std::string text(SUMMARY_LIMIT, '\0');
    text.resize(response->getBody()->read(0, text.data(), SUMMARY_LIMIT));
    return text.empty() ? empty : text;
}

QDCore::HttpHandle requestPostWithQDSD(QDCore::HttpRequest* request, QDCore::HttpRequest::policy_t policyId,
                                       QDCore::HttpRequest::priority_t priority, const std::string& url,
                                       const QDSD& body, const QDCore::HttpOptions::ptr_t& options,
                                       const QDCore::HttpHeaders::ptr_t& headers,
                                       const QDCore::HttpHandler::ptr_t& handler)
{
    return requestWithQDSD(&QDCore::HttpRequest::requestPost, request, policyId, priority, url, body, options,
                           headers, handler);
}

QDCore::HttpHandle requestPutWithQDSD(QDCore::HttpRequest* request, QDCore::HttpRequest::policy_t policyId,
                                      QDCore::HttpRequest::priority_t priority, const std::string& url,
                                      const QDSD& body, const QDCore::HttpOptions::ptr_t& options,
                                      const QDCore::HttpHeaders::ptr_t& headers,
                                      const QDCore::HttpHandler::ptr_t& handler)
{
    return requestWithQDSD(&QDCore::HttpRequest::requestPut, request, policyId, priority, url, body, options,
                           headers, handler);
}

QDCore::HttpHandle requestPatchWithQDSD(QDCore::HttpRequest* request, QDCore::HttpRequest::policy_t policyId,
                                        QDCore::HttpRequest::priority_t priority, const std::string& url,
                                        const QDSD& body, const QDCore::HttpOptions::ptr_t& options,
                                        const QDCore::HttpHeaders::ptr_t& headers,
                                        const QDCore::HttpHandler::ptr_t& handler)
{
    return requestWithQDSD(&QDCore::HttpRequest::requestPatch, request, policyId, priority, url, body,
                           options, headers, handler);
}

void logMessageSuccess(const std::string& logAuth, const std::string& url, const std::string& message)
{
    QD_LOG_INFO() << logAuth << " Success '" << message << "' for " << url;
}

void logMessageFail(const std::string& logAuth, const std::string& url, const std::string& message)
{
    QD_LOG_INFO("CoreHTTP") << logAuth << " Possible failure '" << message << "' for " << url;
}

// Reads back the numeric codes stored by writeStatusCodes, so the key names must match there. The
// message text is not carried over.
QDCore::HttpStatus statusFromResultMap(const QDSD& statusMap)
{
    const auto type = static_cast<QDCore::HttpStatus::type_enum_t>(statusMap["type"].asInteger());
    const auto status = static_cast<short>(statusMap["status"].asInteger());
    return QDCore::HttpStatus(type, status);
}

// Replaces the whole body by its size when a credential header is present or a marker word occurs
// in the URL or body; otherwise returns it unchanged. The body {"Token":"x"} becomes "[masked 13
// bytes]". Headers may be null.
std::string maskedBodyForLog(const std::string& url, const QDCore::HttpHeaders* headers,
                             const std::string& body)
{
    static const std::array<const char*, 8> markers = {"login", "password", "passwd",        "secret",
                                                       "token", "cookie",   "authorization", "credential"};
    static const std::array<const char*, 4> credentialHeaders = {"authorization", "proxy-authorization",
                                                                 "cookie", "set-cookie"};
    const std::string masked = "[masked " + std::to_string(body.size()) + " bytes]";
    if (headers)
    {
        for (const auto& header : *headers)
        {
            const std::string name = lowered(header.first);
            for (const char* credential : credentialHeaders)
            {
                if (name == credential)
                {
                    return masked;
                }
            }
        }
    }
    const std::string lowUrl = lowered(url);
    const std::string lowBody = lowered(body);
    for (const char* marker : markers)
    {
        // Matches substrings of the lowercased text, so "tokenize" masks the body too.
        if (lowUrl.find(marker) != std::string::npos || lowBody.find(marker) != std::string::npos)
        {
            return masked;
        }
    }
    return body;
}

// Keeps only the address: the stream must outlive the wait for the first posted result.
HttpCoroHandler::HttpCoroHandler(QDEventStream& reply) : mReplyPump(&reply)
{
}

HttpCoroHandler::~HttpCoroHandler() = default;

void HttpCoroHandler::onCompleted(QDCore::HttpHandle, QDCore::HttpResponse* response)
{
    QDCore::HttpStatus status = response->getStatus();
    // Returns without posting and leaves mReplyPump set, so a later completion can still deliver
    // the result.
    if (status == QDCore::HttpStatus(QDCore::HttpStatus::TYPE_CORE, QDCore::CORE_HANDLE_NOT_FOUND))
    {
        return;
    }

    QDSD result;
    if (!status)
    {
        result = QDSD::emptyMap();
        QD_LOG_INFO() << "Possible failure [" << status.toTerseString() << "] cannot "
                      << response->getRequestMethod() << " url '" << response->getRequestURL() << "' because "
                      << status.toString();
        // For HTTP replies the type is the HTTP code itself, so this selects the 4xx range. Other
        // failures get no converted body, only the raw text added further down.
        if (status.getType() >= 400 && status.getType() <= 499)
        {
            bool parsed = false;
            // The flag can be ignored: a failed parse returns an undefined value, which adds
            // nothing to the result.
            QDSD body = parseBody(response, parsed);
            if (body.isMap())
            {
                result = body;
            }
            else if (body.isDefined())
            {
                result["content"] = body;
            }
        }
    }
    else
    {
        // Status is passed by reference; a body that cannot be converted may turn it into a 499.
        result = handleSuccess(response, status);
    }

    // Must follow the conversion, both to record a changed status and to replace any "http_result"
    // key the body brought along.
    buildStatusEntry(response, status, result);

    // Tested afresh, so a successful reply downgraded during conversion also gets its error body.
    // The entry goes in after buildStatusEntry, which assigns the whole map and would drop it.
    if (!status)
    {
        const std::string errorBody = bodyToString(response);
        result["http_result"][HTTP_RESULTS_ERROR_BODY] = errorBody;
        if (mBoolSettingGet && mBoolSettingGet(HTTP_LOGBODY_KEY))
        {
            // Failed bodies may carry personal data: they go to the debug log only.
            QD_LOG_DEBUG("CoreHTTP") << "Returned body=" << std::endl
                                     << maskedBodyForLog(response->getRequestURL(),
                                                         response->getHeaders().get(), errorBody);
        }
    }

    // One result per call: a late completion (such as that of a cancel)
    // must not reach a channel whose call may have returned.
    QDEventStream* pump = mReplyPump;
    // Cleared before the post, so anything the post sets off already finds this handler spent.
    mReplyPump = nullptr;
    if (pump)
    {
        pump->post(result);
    }
}

void HttpCoroHandler::buildStatusEntry(QDCore::HttpResponse* response, const QDCore::HttpStatus& status,
                                       QDSD& result)
{
    QDSD statusMap = QDSD::emptyMap();
    writeStatusCodes(status, response->getRequestURL(), statusMap);

    QDSD headerMap = QDSD::emptyMap();
    if (const QDCore::HttpHeaders::ptr_t& headers = response->getHeaders())
    {
        for (const auto& header : *headers)
        {
            // A header without a value is stored as true, so its presence still shows. If a name
            // occurs more than once, the last one in the list wins.
            if (header.second.empty())
            {
                headerMap[header.first] = true;
            }
            else
            {
                headerMap[header.first] = header.second;
            }
        }
    }
    statusMap["headers"] = headerMap;
    result["http_result"] = statusMap;
}

void HttpCoroHandler::writeStatusCodes(const QDCore::HttpStatus& status, const std::string& url, QDSD& result)
{
    result["success"] = static_cast<bool>(status);
    result["type"] = static_cast<QDSD::Integer>(status.getType());
    result["status"] = static_cast<QDSD::Integer>(status.getStatus());
    result["message"] = status.getMessage();
    result["url"] = url;
}

// An empty body counts as success with an undefined value; only a nonempty body that does not
// parse clears the flag.
QDSD HttpCoroQDSDHandler::parseBody(QDCore::HttpResponse* response, bool& success)
{
    success = true;
    QDSD value;
    if (!bodySize(response))
    {
        return value;
    }
    if (!responseToQDSD(response, true, value))
    {
        success = false;
        return QDSD();
    }
    return value;
}

QDSD HttpCoroQDSDHandler::handleSuccess(QDCore::HttpResponse* response, QDCore::HttpStatus& status)
{
    bool success = true;
    QDSD value = parseBody(response, success);
    if (success)
    {
        if (value.isMap())
        {
            return value;
        }
        // The result must be a map to take "http_result", so other values are wrapped: the integer
        // 5 becomes a map with "content" set to 5. An empty body takes this path too, with
        // undefined content.
        QDSD result = QDSD::emptyMap();
        result["content"] = value;
        return result;
    }

    const QDCore::HttpHeaders::ptr_t& headers = response->getHeaders();
    if (headers)
    {
        const std::string* contentType = headers->find(HTTP_IN_HEADER_CONTENT_TYPE);
        // Only a reply whose type equals the QDSD XML constant exactly is treated as broken. With
        // another type or no such header, the status stays successful and the result is an empty
        // map.
        if (contentType && *contentType == HTTP_CONTENT_QDSD_XML)
        {
            // The body itself stays out of warnings; it may hold personal data.
            QD_LOG_WARN("CoreHTTP") << "Failed to deserialize . " << response->getRequestURL()
                                    << " [status:" << status.toString() << "] ";
            // Size and markers are judged on the summary, so a masked entry reports at most 1024
            // bytes even for a larger body.
            QD_LOG_DEBUG("CoreHTTP") << " body: "
                                     << maskedBodyForLog(response->getRequestURL(), headers.get(),
                                                         responseToString(response));
            // 499 makes the status test false, so onCompleted reports a failure although the
            // server answered with success.
            status = QDCore::HttpStatus(499, "Failed to deserialize QDSD.");
        }
    }
    return QDSD::emptyMap();
}

// Leaves error bodies unconverted; a 4xx reply still carries its text in the error body entry.
QDSD HttpCoroRawHandler::parseBody(QDCore::HttpResponse*, bool& success)
{
    success = true;
    return QDSD();
}

QDSD HttpCoroRawHandler::handleSuccess(QDCore::HttpResponse* response, QDCore::HttpStatus&)
{
    QDSD result = QDSD::emptyMap();
    const std::size_t size = bodySize(response);
    // An empty body leaves "raw" out altogether, so readers must allow for the missing key.
    if (size)
    {
        QDSD::Binary data(size);
        data.resize(response->getBody()->read(0, data.data(), size));
        result["raw"] = data;
    }
    return result;
}

// Used for 4xx bodies, where malformed JSON is tolerated and merely adds nothing to the result.
QDSD HttpCoroJSONHandler::parseBody(QDCore::HttpResponse* response, bool& success)
{
    success = true;
    if (!bodySize(response))
    {
        return QDSD();
    }
    QDCore::BufferArrayStream stream(response->getBody());
    Json::Value json;
    try
    {
        stream >> json;
    }
    catch (const Json::Exception&)
    {
        success = false;
        return QDSD();
    }
    return QdsdFromJson(json);
}

// Parses here instead of through parseBody because the exception text is needed for the status
// message. Unlike the QDSD handler, it gives an empty map for an empty body and does not look at
// the content type before failing.
QDSD HttpCoroJSONHandler::handleSuccess(QDCore::HttpResponse* response, QDCore::HttpStatus& status)
{
    if (!bodySize(response))
    {
        return QDSD::emptyMap();
    }
    QDCore::BufferArrayStream stream(response->getBody());
    Json::Value json;
    try
    {
        stream >> json;
    }
    catch (const Json::Exception& error)
    {
        status = QDCore::HttpStatus(499, error.what());
        return QDSD::emptyMap();
    }
    QDSD value = QdsdFromJson(json);
    if (value.isMap())
    {
        return value;
    }
    // An array such as [1,2] is wrapped under "content", leaving room for the status map beside
    // it.
    QDSD result = QDSD::emptyMap();
    result["content"] = value;
    return result;
}

} // namespace QDCoreHttpUtil
