/*
 * Carries one HTTP request from its description through a libcurl transfer to the caller's
 * completion handler. A setup method records what to send, stageFromRequest and stageFromReady
 * pass the request to the policy and the transport, and prepareRequest configures an easy handle
 * for it. During the transfer libcurl hands the request's handle back as user data, and the static
 * callbacks resolve it to the object and update its body, range, header and status fields.
 * stageFromActive closes the attempt and visitNotifier builds the response from those fields.
 * resetAttempt clears them between attempts but keeps the retry counters.
 */
#include "_httpoprequest.h"

#include "_httplibcurl.h"
#include "_httppolicy.h"
#include "_httppolicyclass.h"
#include "_httppolicyglobal.h"
#include "_httpservice.h"
#include "httpresponse.h"
#include "httpstats.h"

#include "qderror.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace QDCore
{

namespace
{

// Whole-value decimal number above 0 and within 32 bits, else 0.
std::int32_t parseRetryAfter(const char* value)
{
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // reject a good value.
    errno = 0;
    long long seconds = std::strtoll(value, &end, 10);
    // The end check refuses trailing text: "120" gives 120, while "120s" and an HTTP date give 0.
    if (end == value || *end != '\0' || errno == ERANGE || seconds <= 0 || seconds > 0x7fffffffLL)
    {
        return 0;
    }
    return static_cast<std::int32_t>(seconds);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Reads an unsigned decimal number, advancing the cursor.
bool readNumber(const char*& p, std::uint64_t* out)
{
    // At least one digit is required. On failure the output is left untouched, though the cursor
    // may already have moved past some digits.
    if (!std::isdigit(static_cast<unsigned char>(*p)))
    {
        return false;
    }
    std::uint64_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)))
    {
        std::uint64_t next = value * 10 + static_cast<std::uint64_t>(*p - '0');
        // Unsigned arithmetic wraps, so dividing back reveals overflow: adding a last 6 to
        // 1844674407370955161 wraps to 0, and 0 / 10 differs from the old value.
        if (next / 10 != value)
        {
            return false;
        }
        value = next;
        ++p;
    }
    *out = value;
    return true;
}

// Names of headers whose values are never written to a trace log.
const char* const sSecretHeaders[] = {"authorization", "proxy-authorization", "cookie", "set-cookie"};

// Compares the lower-cased text between start and colon with the secret names. The caller skips
// leading blanks, and trailing ones are dropped here so that "Cookie : x" still matches.
bool isSecretHeaderLine(const std::string& line, std::size_t start, std::size_t colon)
{
    std::string name = line.substr(start, colon - start);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    while (!name.empty() && isBlank(name.back()))
    {
        name.pop_back();
    }
    for (const char* secret : sSecretHeaders)
    {
        if (name == secret)
        {
            return true;
        }
    }
    return false;
}

// Only the text is lower-cased, so the word must be passed in lower case to match.
bool containsNoCase(const std::string& text, const char* word)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(word) != std::string::npos;
}

// libcurl's own messages about the cookies it stores quote each cookie's
// value; those values are replaced.
std::string maskCookieText(const std::string& text)
{
    if (!containsNoCase(text, "cookie"))
    {
        return text;
    }
    std::string out;
    std::size_t pos = 0;
    for (;;)
    {
        const std::size_t open = text.find('"', pos);
        if (open == std::string::npos)
        {
            out.append(text, pos, std::string::npos);
            return out;
        }
        // Text outside the quotes is kept, and the quotes go with the value: a="b" becomes
        // a=********.
        out.append(text, pos, open - pos);
        out += "********";
        // An unclosed quote hides the rest.
        const std::size_t close = text.find('"', open + 1);
        if (close == std::string::npos)
        {
            return out;
        }
        pos = close + 1;
    }
}

// curl_easy_setopt is variadic and reads its argument by the option's type, so these overloads fix
// the type as long, string or pointer. A plain int or a bare NULL passed straight through could be
// read with the wrong width.
void setopt(CURL* handle, CURLoption option, long value)
{
    check_curl_easy_code(curl_easy_setopt(handle, option, value), option);
}

void setopt(CURL* handle, CURLoption option, const char* value)
{
    check_curl_easy_code(curl_easy_setopt(handle, option, value), option);
}

void setopt(CURL* handle, CURLoption option, void* value)
{
    check_curl_easy_code(curl_easy_setopt(handle, option, value), option);
}

// Has its own name because curl_off_t is the same type as long on some platforms, where another
// setopt overload would clash.
void setoptLarge(CURL* handle, CURLoption option, curl_off_t value)
{
    check_curl_easy_code(curl_easy_setopt(handle, option, value), option);
}

// The headers of a request that adds none of its own, shared by all such
// requests instead of building a list for each. libcurl only reads it.
char sKeepAliveLine[] = "Connection: keep-alive";
char sKeepAliveTimeLine[] = "Keep-alive: 300";
// A header name with nothing after the colon tells libcurl to leave that header out of the
// request.
char sNoPragmaLine[] = "Pragma:";
// The nodes are linked statically and were not allocated by libcurl, so this list must not reach
// curl_slist_free_all. That is why mCurlHeaders, which is owned, is kept apart from
// mCurlHeaderList, which is only lent to libcurl.
curl_slist sFixedHeaders[] = {
    {sKeepAliveLine, &sFixedHeaders[1]}, {sKeepAliveTimeLine, &sFixedHeaders[2]}, {sNoPragmaLine, nullptr}};

// The user data is the request's handle rather than its address, so a lookup may yield null and
// callers test for it. Only a raw pointer comes back, so something else has to keep the request
// alive while it is used.
HttpOpRequest* fromUserData(void* userdata)
{
    return HttpOperation::fromHandle<HttpOpRequest>(static_cast<HttpHandle>(userdata)).get();
}

} // namespace

// A failed option is logged and nothing more: callers get no result, and the transfer goes on with
// the option unset.
void check_curl_easy_code(CURLcode code, int curlSetoptCode)
{
    if (code != CURLE_OK)
    {
        QD_LOG_WARN("CoreHttp") << "libcurl error detected:  " << curl_easy_strerror(code)
                                << ", curl_easy_setopt option:  " << curlSetoptCode;
    }
}

// Returns the new head of the list, which the caller must store, since a null slist gets its first
// node here.
curl_slist* append_headers_to_slist(const HttpHeaders::ptr_t& headers, curl_slist* slist)
{
    if (!headers)
    {
        return slist;
    }
    for (const auto& header : *headers)
    {
        std::string line = header.first + ": " + header.second;
        // curl_slist_append returns null on failure and leaves the old list intact. Keeping the
        // old head loses one header instead of the whole list.
        curl_slist* next = curl_slist_append(slist, line.c_str());
        if (next)
        {
            slist = next;
        }
    }
    return slist;
}

// The retry limit and backoff values set here stay in force for a request without options;
// setupCommon replaces them when options are given.
HttpOpRequest::HttpOpRequest()
    : mProcFlags(0), mReqMethod(METHOD_GET), mReqBody(nullptr), mReqOffset(0), mReqLength(0),
      mCurlActive(false), mCurlPlain(true), mCurlHandle(nullptr), mCurlService(nullptr),
      mCurlHeaders(nullptr), mCurlHeaderList(nullptr), mCurlBodyPos(0), mCurlTemp(nullptr), mCurlTempLen(0),
      mReplyBody(nullptr), mReplyOffset(0), mReplyLength(0), mReplyFullLength(0), mReplyRetryAfter(0),
      mPolicyRetries(0), mPolicy503Retries(0), mPolicyRetryAt(0), mPolicyRetryLimit(5),
      mPolicyMinRetryBackoff(1000000), mPolicyMaxRetryBackoff(5000000), mStatsSizeDownload(0.0),
      mStatsTotalTime(0.0), mStatsSpeedDownload(0.0), mConnectTimeout(0), mTransferTimeout(0)
{
}

HttpOpRequest::~HttpOpRequest()
{
    // Balances the addRef made in setupCommon.
    if (mReqBody)
    {
        mReqBody->release();
        mReqBody = nullptr;
    }
    // The easy handle goes before the header list because libcurl holds a pointer to the list
    // without copying it.
    if (mCurlHandle)
    {
        curl_easy_cleanup(mCurlHandle);
        mCurlHandle = nullptr;
    }
    if (mCurlHeaders)
    {
        curl_slist_free_all(mCurlHeaders);
        mCurlHeaders = nullptr;
    }
    delete[] mCurlTemp;
    mCurlTemp = nullptr;
    mCurlTempLen = 0;
    if (mReplyBody)
    {
        mReplyBody->release();
        mReplyBody = nullptr;
    }
}

// The cancellation is recorded in mStatus and travels to the handler as an ordinary reply. The
// return value speaks of the cancel call itself, not of the request.
HttpStatus HttpOpRequest::cancel()
{
    mStatus = HttpStatus(HttpStatus::TYPE_CORE, CORE_OP_CANCELLED);
    addAsReply();
    return HttpStatus();
}

HttpStatus HttpOpRequest::setupCommon(HttpRequest::policy_t policyId, HttpRequest::priority_t priority,
                                      const std::string& url, BufferArray* body,
                                      const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers)
{
    // Clears all flags, so a setup method that adds its own flag must do so after calling this.
    mProcFlags = 0;
    mReqPolicy = policyId;
    mReqPriority = priority;
    mReqURL = url;
    if (body)
    {
        // The new reference is taken before the old one is dropped, so passing the body already
        // held cannot free it in between.
        body->addRef();
        if (mReqBody)
        {
            mReqBody->release();
        }
        mReqBody = body;
    }
    // Headers already stored win; a later call does not replace them.
    if (headers && !mReqHeaders)
    {
        mReqHeaders = headers;
    }
    if (options && !mReqOptions)
    {
        mReqOptions = options;
        if (options->getWantHeaders())
        {
            mProcFlags |= FLAG_SAVE_HEADERS;
        }
        if (options->getUseRetryAfter())
        {
            mProcFlags |= FLAG_USE_RETRY_AFTER;
        }
        mPolicyRetryLimit = static_cast<std::int32_t>(std::min(options->getRetries(), MAX_RETRIES));
        int trace = std::clamp(options->getTrace(), int(TRACE_NONE), int(TRACE_BODIES));
        // Options can raise the trace level but not lower one already set on the request.
        mTracing = std::max(mTracing, trace);
        mPolicyMinRetryBackoff = std::min(options->getMinBackoff(), MAX_BACKOFF);
        // The maximum is lifted to at least the minimum and then capped. As the minimum is already
        // within MAX_BACKOFF, minimum <= maximum <= MAX_BACKOFF holds afterwards.
        mPolicyMaxRetryBackoff =
            std::min(std::max(options->getMaxBackoff(), mPolicyMinRetryBackoff), MAX_BACKOFF);
    }
    return HttpStatus();
}

HttpStatus HttpOpRequest::setupGet(HttpRequest::policy_t policyId, HttpRequest::priority_t priority,
                                   const std::string& url, const HttpOptions::ptr_t& options,
                                   const HttpHeaders::ptr_t& headers)
{
    setupCommon(policyId, priority, url, nullptr, options, headers);
    mReqMethod = METHOD_GET;
    return HttpStatus();
}

// Zero for both offset and len is a plain GET of the whole resource. A zero len with an offset
// asks for everything from there on, and otherwise len bytes are requested.
HttpStatus HttpOpRequest::setupGetByteRange(HttpRequest::policy_t policyId, HttpRequest::priority_t priority,
                                            const std::string& url, std::size_t offset, std::size_t len,
                                            const HttpOptions::ptr_t& options,
                                            const HttpHeaders::ptr_t& headers)
{
    setupCommon(policyId, priority, url, nullptr, options, headers);
    mReqMethod = METHOD_GET;
    mReqOffset = offset;
    mReqLength = len;
    if (offset || len)
    {
        // Makes headerCallback look for Content-Range, whose length stageFromActive later compares
        // with the body received.
        mProcFlags |= FLAG_SCAN_RANGE;
    }
    return HttpStatus();
}

// The request takes its own reference to the body, so the caller keeps and releases its own. A
// null body is sent with length 0.
HttpStatus HttpOpRequest::setupPost(HttpRequest::policy_t policyId, HttpRequest::priority_t priority,
                                    const std::string& url, BufferArray* body,
                                    const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers)
{
    setupCommon(policyId, priority, url, body, options, headers);
    mReqMethod = METHOD_POST;
    return HttpStatus();
}

HttpStatus HttpOpRequest::setupPut(HttpRequest::policy_t policyId, HttpRequest::priority_t priority,
                                   const std::string& url, BufferArray* body,
                                   const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers)
{
    setupCommon(policyId, priority, url, body, options, headers);
    mReqMethod = METHOD_PUT;
    return HttpStatus();
}

HttpStatus HttpOpRequest::setupPatch(HttpRequest::policy_t policyId, HttpRequest::priority_t priority,
                                     const std::string& url, BufferArray* body,
                                     const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers)
{
    setupCommon(policyId, priority, url, body, options, headers);
    mReqMethod = METHOD_PATCH;
    return HttpStatus();
}

HttpStatus HttpOpRequest::setupDelete(HttpRequest::policy_t policyId, HttpRequest::priority_t priority,
                                      const std::string& url, const HttpOptions::ptr_t& options,
                                      const HttpHeaders::ptr_t& headers)
{
    setupCommon(policyId, priority, url, nullptr, options, headers);
    mReqMethod = METHOD_DELETE;
    return HttpStatus();
}

HttpStatus HttpOpRequest::setupCopy(HttpRequest::policy_t policyId, HttpRequest::priority_t priority,
                                    const std::string& url, const HttpOptions::ptr_t& options,
                                    const HttpHeaders::ptr_t& headers)
{
    setupCommon(policyId, priority, url, nullptr, options, headers);
    mReqMethod = METHOD_COPY;
    return HttpStatus();
}

// Gives the name reported in the response; an unknown method yields an empty string rather than
// null.
const char* HttpOpRequest::methodName(std::uint32_t method)
{
    switch (method)
    {
    case METHOD_GET:
        return "GET";
    case METHOD_POST:
        return "POST";
    case METHOD_PUT:
        return "PUT";
    case METHOD_DELETE:
        return "DELETE";
    case METHOD_PATCH:
        return "PATCH";
    case METHOD_COPY:
        return "COPY";
    default:
        return "";
    }
}

// Returns the request to its state before a transfer. The request description, the retry counters
// and the header scratch buffer survive, so the same object can be tried again.
void HttpOpRequest::resetAttempt()
{
    mStatus = HttpStatus();
    mCurlActive = false;
    mCurlService = nullptr;
    // A handle still held here is destroyed, not returned to the handle cache.
    if (mCurlHandle)
    {
        curl_easy_cleanup(mCurlHandle);
        mCurlHandle = nullptr;
    }
    if (mCurlHeaders)
    {
        curl_slist_free_all(mCurlHeaders);
        mCurlHeaders = nullptr;
    }
    // Just forgotten, not freed: it points either to the list released above or to the static
    // sFixedHeaders.
    mCurlHeaderList = nullptr;
    mCurlBodyPos = 0;
    if (mReplyBody)
    {
        mReplyBody->release();
        mReplyBody = nullptr;
    }
    mReplyOffset = 0;
    mReplyLength = 0;
    mReplyFullLength = 0;
    mReplyHeaders.reset();
    mReplyConType.clear();
    mReplyRetryAfter = 0;
}

// Without options the connect timeout is DEFAULT_TIMEOUT. With a timeout of 30, no transfer
// timeout and depth 1, both results are 30; at depth 5 the transfer gets 60.
void HttpOpRequest::computeTimeouts(const HttpOptions* options, long pipelineDepth, long* connectTimeout,
                                    long* transferTimeout)
{
    long connect = DEFAULT_TIMEOUT;
    long transfer = 0;
    if (options)
    {
        connect = std::min(options->getTimeout(), MAX_TIMEOUT);
        transfer = std::min(options->getTransferTimeout(), MAX_TIMEOUT);
    }
    // A transfer timeout of 0 means none was given, so the connect timeout is used for both.
    if (!transfer)
    {
        transfer = connect;
    }
    // Pipelined requests share a connection and may wait for one another, so they get twice the
    // time. This follows the cap, so the result can reach 2 * MAX_TIMEOUT.
    if (pipelineDepth >= 2)
    {
        transfer *= 2;
    }
    *connectTimeout = connect;
    *transferTimeout = transfer;
}

void HttpOpRequest::setupHandle(CURL* handle, const HttpPolicyGlobal& global,
                                const HttpPolicyClass& classOptions)
{
    // Must run before the new handle is stored, since it destroys whatever mCurlHandle holds.
    resetAttempt();
    mCurlHandle = handle;
    void* self = getHandle();

    // Options the cache cannot clear cheaply make the handle go back with a
    // full reset.
    mCurlPlain = true;

    setopt(handle, CURLOPT_URL, mReqURL.c_str());
    // The private pointer lets code that has only the easy handle find its request. For write,
    // read and seek this method sets just the data pointers, so the handle has to arrive with
    // functions that accept a request handle.
    setopt(handle, CURLOPT_PRIVATE, self);
    setopt(handle, CURLOPT_WRITEDATA, self);
    setopt(handle, CURLOPT_READDATA, self);
    setopt(handle, CURLOPT_SEEKDATA, self);

    if (global.mSslCtxCallback)
    {
        check_curl_easy_code(curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, curlSslCtxCallback),
                             CURLOPT_SSL_CTX_FUNCTION);
        setopt(handle, CURLOPT_SSL_CTX_DATA, self);
        // Kept on the request because the SSL callbacks receive only the request's handle and not
        // the global policy.
        mCallbackSSLVerify = global.mSslCtxCallback;
    }
    else
    {
        mCallbackSSLVerify = nullptr;
    }

    // Stands in when the request has no options, and must outlive the reference bound on the next
    // line.
    HttpOptions defaults;
    const HttpOptions& options = mReqOptions ? *mReqOptions : defaults;
    setopt(handle, CURLOPT_FOLLOWLOCATION, long(options.getFollowRedirects()));
    setopt(handle, CURLOPT_SSL_VERIFYPEER, long(options.getSSLVerifyPeer()));
    // libcurl wants 2 here, not 1, to check that the certificate matches the host name.
    setopt(handle, CURLOPT_SSL_VERIFYHOST, options.getSSLVerifyHost() ? 2L : 0L);
    setopt(handle, CURLOPT_NOBODY, long(options.getHeadersOnly()));
    setopt(handle, CURLOPT_DNS_CACHE_TIMEOUT, long(options.getDNSCacheTimeout()));

    // A value of 1 takes precedence: mHttpProxy is then not used, even if no applier is
    // registered.
    if (global.mUseQDProxy == 1)
    {
        if (QDHttp::ProxyApplier apply = QDHttp::getProxyApplier())
        {
            apply(handle);
            mCurlPlain = false;
        }
    }
    else if (!global.mHttpProxy.empty())
    {
        setopt(handle, CURLOPT_PROXY, global.mHttpProxy.c_str());
        setopt(handle, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        mCurlPlain = false;
    }
    // The certificate places cannot change while the service runs, so every
    // request of a handle sets the same ones.
    if (!global.mCAPath.empty())
    {
        setopt(handle, CURLOPT_CAPATH, global.mCAPath.c_str());
    }
    if (!global.mCAFile.empty())
    {
        setopt(handle, CURLOPT_CAINFO, global.mCAFile.c_str());
    }

    const curl_off_t bodyLen = mReqBody ? static_cast<curl_off_t>(mReqBody->size()) : 0;
    switch (mReqMethod)
    {
    case METHOD_GET:
        // CURLOPT_HTTPGET switches CURLOPT_NOBODY off again, so setting it on a headers-only
        // request would fetch the body after all.
        if (!options.getHeadersOnly())
        {
            setopt(handle, CURLOPT_HTTPGET, 1L);
        }
        break;
    case METHOD_POST:
        setopt(handle, CURLOPT_POST, 1L);
        // With null post fields libcurl pulls the body through the read callback. It cannot know
        // the length then, so the size is given explicitly.
        setopt(handle, CURLOPT_POSTFIELDS, static_cast<void*>(nullptr));
        setoptLarge(handle, CURLOPT_POSTFIELDSIZE_LARGE, bodyLen);
        // Suppresses "Expect: 100-continue", which could hold the body back until the server
        // answers.
        mCurlHeaders = curl_slist_append(mCurlHeaders, "Expect:");
        break;
    case METHOD_PATCH:
        // Changes only the verb. The body is sent as an upload, exactly as for PUT, hence the fall
        // through.
        setopt(handle, CURLOPT_CUSTOMREQUEST, "PATCH");
        [[fallthrough]];
    case METHOD_PUT:
        setopt(handle, CURLOPT_UPLOAD, 1L);
        setoptLarge(handle, CURLOPT_INFILESIZE_LARGE, bodyLen);
        mCurlHeaders = curl_slist_append(mCurlHeaders, "Expect:");
        break;
    case METHOD_DELETE:
        setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    case METHOD_COPY:
        setopt(handle, CURLOPT_CUSTOMREQUEST, "COPY");
        break;
    default:
        QD_LOG_ERROR("CoreHttp") << "Invalid HTTP method in request:  " << mReqMethod << ".  Can't recover.";
        break;
    }

    const bool ranged = mReqMethod == METHOD_GET && (mReqOffset || mReqLength);
    // The shared list fits only if nothing else must be sent. POST, PUT and PATCH have already
    // added "Expect:", so for them mCurlHeaders is normally set and a list of their own is built.
    const bool fixedHeaders = !mCurlHeaders && !ranged && (!mReqHeaders || mReqHeaders->empty());
    if (!fixedHeaders)
    {
        mCurlHeaders = curl_slist_append(mCurlHeaders, sKeepAliveLine);
        mCurlHeaders = curl_slist_append(mCurlHeaders, sKeepAliveTimeLine);
    }

    // libcurl calls the debug function only while CURLOPT_VERBOSE is on, so both are set together.
    if (mTracing >= TRACE_HEADERS)
    {
        mCurlPlain = false;
        setopt(handle, CURLOPT_VERBOSE, 1L);
        setopt(handle, CURLOPT_DEBUGDATA, self);
        check_curl_easy_code(curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, debugCallback),
                             CURLOPT_DEBUGFUNCTION);
    }

    if (ranged)
    {
        char range[64];
        // Both ends of a byte range are inclusive, hence the - 1: offset 100 and length 50 give
        // "bytes=100-149". With length 0 the end stays open: "bytes=100-".
        if (mReqLength)
        {
            std::snprintf(range, sizeof(range), "Range: bytes=%lu-%lu",
                          static_cast<unsigned long>(mReqOffset),
                          static_cast<unsigned long>(mReqOffset + mReqLength - 1));
        }
        else
        {
            std::snprintf(range, sizeof(range), "Range: bytes=%lu-", static_cast<unsigned long>(mReqOffset));
        }
        mCurlHeaders = curl_slist_append(mCurlHeaders, range);
    }

    if (!fixedHeaders)
    {
        mCurlHeaders = curl_slist_append(mCurlHeaders, sNoPragmaLine);
    }

    long connectTimeout = 0;
    long transferTimeout = 0;
    computeTimeouts(mReqOptions.get(), classOptions.mPipelining, &connectTimeout, &transferTimeout);
    // HTTP/2 is requested only with a depth of 2 or more and VIEWERASSET present in the
    // environment; the variable's value does not matter.
    if (classOptions.mPipelining >= 2 && std::getenv("VIEWERASSET"))
    {
        mCurlPlain = false;
        setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2_0));
    }
    setopt(handle, CURLOPT_TIMEOUT, transferTimeout);
    setopt(handle, CURLOPT_CONNECTTIMEOUT, connectTimeout);
    mConnectTimeout = connectTimeout;
    mTransferTimeout = transferTimeout;

    mCurlHeaders = append_headers_to_slist(mReqHeaders, mCurlHeaders);
    // In the fixed case mCurlHeaders is still null here, so the later clean-up of owned lists
    // passes the static one by.
    mCurlHeaderList = fixedHeaders ? sFixedHeaders : mCurlHeaders;
    // libcurl stores this pointer without copying the list, which must therefore stay intact until
    // the transfer ends; stageFromActive frees it.
    setopt(handle, CURLOPT_HTTPHEADER, static_cast<void*>(const_cast<curl_slist*>(mCurlHeaderList)));

    // Header lines are parsed only when a flag asks for something from them; other requests skip
    // that work.
    if (mProcFlags & (FLAG_SCAN_RANGE | FLAG_SAVE_HEADERS | FLAG_USE_RETRY_AFTER))
    {
        check_curl_easy_code(curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, headerCallback),
                             CURLOPT_HEADERFUNCTION);
        setopt(handle, CURLOPT_HEADERDATA, self);
    }
}

// libcurl aborts the transfer if fewer bytes are reported than it delivered, so an unknown request
// or a short append ends it. The body is created with the first data, and a reply without data
// leaves mReplyBody null.
std::size_t HttpOpRequest::writeCallback(char* data, std::size_t size, std::size_t nmemb, void* userdata)
{
    HttpOpRequest* op = fromUserData(userdata);
    if (!op)
    {
        return 0;
    }
    if (!op->mReplyBody)
    {
        op->mReplyBody = new BufferArray();
    }
    const std::size_t wanted = size * nmemb;
    const std::size_t written = op->mReplyBody->append(data, wanted);
    HTTPStats::countBytesReceived(written);
    return written;
}

// Feeds the request body from mCurlBodyPos on, with 0 meaning the end. For a body of 100 bytes at
// position 90 and a large buffer, it hands over 10 bytes and then returns 0.
std::size_t HttpOpRequest::readCallback(char* data, std::size_t size, std::size_t nmemb, void* userdata)
{
    HttpOpRequest* op = fromUserData(userdata);
    if (!op || !op->mReqBody)
    {
        return 0;
    }
    const std::uint64_t bodySize = op->mReqBody->size();
    // Without this test the unsigned subtraction below would wrap to a huge count.
    if (op->mCurlBodyPos > bodySize)
    {
        QD_LOG_WARN("CoreHttp") << "Request body position beyond body size.  Truncating request body.";
        return 0;
    }
    const std::size_t toRead = static_cast<std::size_t>(
        std::min<std::uint64_t>(bodySize - op->mCurlBodyPos, std::uint64_t(size) * nmemb));
    if (!toRead)
    {
        return 0;
    }
    const std::size_t done = op->mReqBody->read(static_cast<std::size_t>(op->mCurlBodyPos), data, toRead);
    HTTPStats::countBytesSent(done);
    op->mCurlBodyPos += done;
    return done;
}

// libcurl calls this when it has to send the body again, for instance after a redirect. It only
// moves mCurlBodyPos, from which readCallback continues.
int HttpOpRequest::seekCallback(void* userdata, curl_off_t offset, int origin)
{
    HttpOpRequest* op = fromUserData(userdata);
    if (!op || !op->mReqBody)
    {
        return CURL_SEEKFUNC_OK;
    }
    std::uint64_t newPos = 0;
    switch (origin)
    {
    case SEEK_SET:
        // A negative offset becomes a huge unsigned number. Here the range check below refuses it,
        // while in the relative cases the sum wraps back to the right place: -10 from position 50
        // gives 40.
        newPos = static_cast<std::uint64_t>(offset);
        break;
    case SEEK_CUR:
        newPos = static_cast<std::uint64_t>(offset) + op->mCurlBodyPos;
        break;
    case SEEK_END:
        newPos = static_cast<std::uint64_t>(offset) + op->mReqBody->size();
        break;
    default:
        return CURL_SEEKFUNC_CANTSEEK;
    }
    // Accepted positions run from 0 to size - 1. On refusal the old position stays.
    if (newPos >= op->mReqBody->size())
    {
        QD_LOG_WARN("CoreHttp") << "Attempt to seek to position outside post body.";
        return CURL_SEEKFUNC_CANTSEEK;
    }
    op->mCurlBodyPos = newPos;
    return CURL_SEEKFUNC_OK;
}

// Has three outcomes. A consistent range is stored, one that parses but contradicts itself sets
// mStatus to an error, and text that does not parse is logged and ignored. "bytes 0-499/1234"
// gives offset 0, length 500 and full length 1234.
void HttpOpRequest::parseContentRange(const char* line, const char* value)
{
    // Words separated by spaces and tabs: the unit, then the range.
    const char* p = value;
    auto nextWord = [&p]() -> std::string
    {
        while (*p && isBlank(*p))
        {
            ++p;
        }
        const char* start = p;
        while (*p && !isBlank(*p))
        {
            ++p;
        }
        return std::string(start, p);
    };
    const std::string unit = nextWord();
    const std::string range = nextWord();

    bool odd = true;
    bool bad = false;
    if (range.size() && unit.size() == 5 && strncasecmp(unit.c_str(), "bytes", 5) == 0)
    {
        const char* r = range.c_str();
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        std::uint64_t full = 0;
        // The tests stop at the first mismatch, so nothing beyond the end of the string is read.
        if (readNumber(r, &first) && *r++ == '-' && readNumber(r, &last) && *r++ == '/')
        {
            if (*r == '*')
            {
                odd = false;
                if (first <= last)
                {
                    mReplyOffset = first;
                    mReplyLength = last - first + 1;
                    // A "*" means the server does not know the total, which is recorded as 0.
                    mReplyFullLength = 0;
                }
                else
                {
                    bad = true;
                }
            }
            else if (readNumber(r, &full))
            {
                odd = false;
                // Positions count from 0, so the last byte must lie below the full length:
                // "0-1234/1234" is bad, "0-1233/1234" is good.
                if (first <= last && last < full)
                {
                    mReplyOffset = first;
                    mReplyLength = last - first + 1;
                    mReplyFullLength = full;
                }
                else
                {
                    bad = true;
                }
            }
        }
    }
    if (bad)
    {
        mStatus = HttpStatus(HttpStatus::TYPE_CORE, CORE_BAD_CONTENT_RANGE);
    }
    else if (odd)
    {
        QD_LOG_INFO_ONCE("CoreHttp") << "Problem parsing odd Content-Range header:  '" << line
                                     << "'.  Ignoring.";
    }
}

// Runs once for each header line. It returns the full size even for an unknown request or an
// unusable line, because libcurl takes another value as an error and stops the transfer.
std::size_t HttpOpRequest::headerCallback(char* data, std::size_t size, std::size_t nmemb, void* userdata)
{
    const std::size_t total = size * nmemb;
    HttpOpRequest* op = fromUserData(userdata);
    if (!op)
    {
        return total;
    }

    // A status line opens a new response, and one transfer can bring several through redirects or
    // interim replies. Dropping what was gathered so far leaves only the last response's headers,
    // range and status.
    if (total >= 5 && std::memcmp(data, "HTTP/", 5) == 0)
    {
        op->mReplyOffset = 0;
        op->mReplyLength = 0;
        op->mReplyFullLength = 0;
        op->mReplyRetryAfter = 0;
        op->mStatus = HttpStatus();
        if (op->mReplyHeaders)
        {
            op->mReplyHeaders->clear();
        }
        return total;
    }

    // The data has no terminating zero, so the length alone marks its end. A line end of CR LF or
    // a bare LF is removed.
    std::size_t len = total;
    if (len && data[len - 1] == '\n')
    {
        --len;
        if (len && data[len - 1] == '\r')
        {
            --len;
        }
    }
    // Needs room for len + 1 bytes, and growing to 2 * len + 1 spares later reallocations: 40
    // characters allocate 81. The first call allocates even for an empty line, as the stored
    // length starts at 0.
    if (len >= op->mCurlTempLen)
    {
        delete[] op->mCurlTemp;
        op->mCurlTempLen = 2 * len + 1;
        op->mCurlTemp = new char[op->mCurlTempLen];
    }
    std::memcpy(op->mCurlTemp, data, len);
    op->mCurlTemp[len] = '\0';
    // Embedded zero bytes end the line early.
    const std::string line(op->mCurlTemp);

    std::string name;
    std::string value;
    bool hasValue = false;
    // Only the first colon separates, so "Date: 10:20" yields the name "date" and the value
    // "10:20".
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos)
    {
        std::size_t start = 0;
        while (start < colon && isBlank(line[start]))
        {
            ++start;
        }
        std::size_t end = colon;
        while (end > start && isBlank(line[end - 1]))
        {
            --end;
        }
        name = line.substr(start, end - start);
        // The comparisons with "content-range" and "retry-after" below rely on the lower-case
        // name.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::size_t vstart = colon + 1;
        while (vstart < line.size() && isBlank(line[vstart]))
        {
            ++vstart;
        }
        value = line.substr(vstart);
        hasValue = true;
    }
    else
    {
        std::size_t start = 0;
        while (start < line.size() && isBlank(line[start]))
        {
            ++start;
        }
        name = line.substr(start);
    }
    // The empty line that closes a header block ends up here, as does a line with nothing before
    // its colon.
    if (name.empty())
    {
        return total;
    }

    if (op->mProcFlags & FLAG_SAVE_HEADERS)
    {
        if (!op->mReplyHeaders)
        {
            op->mReplyHeaders = std::make_shared<HttpHeaders>();
        }
        op->mReplyHeaders->append(name, hasValue ? value : std::string());
    }

    if ((op->mProcFlags & FLAG_SCAN_RANGE) && hasValue && !value.empty() && name == "content-range")
    {
        op->parseContentRange(line.c_str(), value.c_str());
    }

    if ((op->mProcFlags & FLAG_USE_RETRY_AFTER) && hasValue && !value.empty() && name == "retry-after")
    {
        const std::int32_t seconds = parseRetryAfter(value.c_str());
        // A date or other unusable value parses to 0 and leaves mReplyRetryAfter as it was.
        if (seconds > 0)
        {
            op->mReplyRetryAfter = seconds;
        }
    }
    return total;
}

// Makes at most TRACE_DATA_LIMIT input bytes printable. An "A" followed by a line feed gives "A "
// with scrub and "A%0A" without. A literal "%" is not escaped, so the text cannot be decoded back
// reliably.
std::string HttpOpRequest::escape_libcurl_debug_data(const char* buffer, std::size_t len, bool scrub)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    const std::size_t count = std::min(len, TRACE_DATA_LIMIT);
    out.reserve(scrub ? count : count * 3);
    for (std::size_t i = 0; i < count; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(buffer[i]);
        if (c >= 32 && c <= 126)
        {
            out += static_cast<char>(c);
        }
        else if (scrub)
        {
            out += ' ';
        }
        else
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0f];
        }
    }
    return out;
}

// Works line by line and keeps line ends, including a carriage return: "Cookie: a=b" becomes
// "Cookie: ********". Lines without a colon, such as a status line, pass unchanged.
std::string HttpOpRequest::maskCredentials(const std::string& text)
{
    // Header blocks: keep each name, replace the value of a secret header.
    std::string out;
    std::size_t pos = 0;
    // The <= lets text that ends in a line feed make one last pass over an empty line, which then
    // leaves the loop.
    while (pos <= text.size())
    {
        std::size_t eol = text.find('\n', pos);
        const std::size_t lineEnd = eol == std::string::npos ? text.size() : eol;
        std::string line = text.substr(pos, lineEnd - pos);
        std::size_t start = 0;
        while (start < line.size() && isBlank(line[start]))
        {
            ++start;
        }
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && isSecretHeaderLine(line, start, colon))
        {
            const bool cr = !line.empty() && line.back() == '\r';
            line = line.substr(0, colon + 1) + " ********" + (cr ? "\r" : "");
        }
        out += line;
        if (eol == std::string::npos)
        {
            break;
        }
        out += '\n';
        pos = eol + 1;
    }
    return out;
}

// libcurl passes the buffer without a terminating zero, so len governs each use of it. The result
// is 0 on all paths, as libcurl requires.
int HttpOpRequest::debugCallback(CURL*, curl_infotype info, char* buffer, std::size_t len, void* userdata)
{
    HttpOpRequest* op = fromUserData(userdata);
    if (!op)
    {
        return 0;
    }
    std::string tag;
    std::string shown;
    const bool bodies = op->mTracing >= TRACE_BODIES;
    switch (info)
    {
    case CURLINFO_TEXT:
    {
        tag = "TEXT";
        const std::string masked = maskCookieText(std::string(buffer, len));
        shown = escape_libcurl_debug_data(masked.data(), masked.size(), true);
        break;
    }
    case CURLINFO_HEADER_IN:
    case CURLINFO_HEADER_OUT:
    {
        tag = info == CURLINFO_HEADER_IN ? "HEADERIN" : "HEADEROUT";
        // Masking has to come before the scrub, which turns line ends into spaces; maskCredentials
        // could then no longer tell the headers apart.
        const std::string masked = maskCredentials(std::string(buffer, len));
        shown = escape_libcurl_debug_data(masked.data(), masked.size(), true);
        break;
    }
    case CURLINFO_DATA_IN:
    case CURLINFO_DATA_OUT:
        tag = info == CURLINFO_DATA_IN ? "DATAIN" : "DATAOUT";
        // Below TRACE_BODIES only the size of the data is logged.
        if (!bodies)
        {
            shown = std::to_string(len) + " Bytes";
        }
        else if (info == CURLINFO_DATA_OUT &&
                 (containsNoCase(op->mReqURL, "login") || containsNoCase(std::string(buffer, len), "passw")))
        {
            // Login bodies carry credentials: show only their size.
            shown = std::to_string(len) + " Bytes (masked)";
        }
        else
        {
            shown = escape_libcurl_debug_data(buffer, len, false);
        }
        break;
    default:
        return 0;
    }
    QD_LOG_INFO("CoreHttp") << "TRACE, LibcurlDebug, Handle:  " << static_cast<HttpHandle>(userdata)
                            << ", Type:  " << tag << ", Data:  " << shown;
    return 0;
}

// Runs as libcurl sets up the TLS context. It routes certificate checking to sslCertVerifyCallback
// and passes the request's handle along as the argument.
CURLcode HttpOpRequest::curlSslCtxCallback(CURL*, void* sslCtx, void* userdata)
{
    HttpOpRequest* op = fromUserData(userdata);
    if (op && op->mCallbackSSLVerify)
    {
        SSL_CTX* ctx = static_cast<SSL_CTX*>(sslCtx);
        const bool verifyPeer =
            op->mReqOptions ? op->mReqOptions->getSSLVerifyPeer() : HttpOptions().getSSLVerifyPeer();
        SSL_CTX_set_verify(ctx, verifyPeer ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
        // This replaces OpenSSL's own chain verification, so the registered callback decides
        // alone. The lambda captures nothing and so converts to the C function pointer OpenSSL
        // expects.
        SSL_CTX_set_cert_verify_callback(
            ctx, [](X509_STORE_CTX* store, void* arg) { return sslCertVerifyCallback(store, arg); },
            userdata);
    }
    return CURLE_OK;
}

// Returns 1 to accept the certificate and 0 to refuse it; an unknown request is refused. The
// verdict stays in mStatus, so the reason for a refusal is kept with the request.
int HttpOpRequest::sslCertVerifyCallback(void* storeContext, void* userdata)
{
    HttpOpRequest* op = fromUserData(userdata);
    if (!op)
    {
        return 0;
    }
    if (op->mCallbackSSLVerify)
    {
        op->mStatus = op->mCallbackSSLVerify(op->mReqURL, op->getUserHandler(), storeContext);
    }
    return op->mStatus ? 1 : 0;
}

// Passes on a shared pointer to itself, so the request must already be owned by a shared_ptr; the
// same goes for stageFromReady.
void HttpOpRequest::stageFromRequest(HttpService* service)
{
    service->getPolicy().addOp(std::static_pointer_cast<HttpOpRequest>(shared_from_this()));
}

void HttpOpRequest::stageFromReady(HttpService* service)
{
    service->getTransport().addOp(std::static_pointer_cast<HttpOpRequest>(shared_from_this()));
}

HttpStatus HttpOpRequest::prepareRequest(HttpService* service)
{
    return prepareRequest(service->getPolicy(), service->getTransport(), service);
}

HttpStatus HttpOpRequest::prepareRequest(HttpPolicy& policy, HttpLibcurl& transport, HttpService* service)
{
    // Releases what an earlier attempt left behind before another handle is taken from the cache.
    resetAttempt();
    const HttpPolicyClass& classOptions = policy.getClassOptions(mReqPolicy);
    CURL* handle = transport.getHandleCache().getHandle();
    // The caller learns of the failure only from the return value; mStatus is not changed.
    if (!handle)
    {
        QD_LOG_WARN("CoreHttp") << "Failed to allocate libcurl easy handle.  Continuing.";
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_BAD_ALLOC);
    }
    setupHandle(handle, policy.getGlobalOptions(), classOptions);
    // Must follow setupHandle, whose reset sets mCurlService to null.
    mCurlService = service;
    return HttpStatus();
}

void HttpOpRequest::stageFromActive(HttpService*)
{
    // If Content-Range announced 500 bytes and 300 arrived, the request fails even if the transfer
    // itself succeeded. An empty body is not compared.
    if (mReplyLength && mReplyBody)
    {
        const std::size_t got = mReplyBody->size();
        if (got && got != mReplyLength)
        {
            mStatus = HttpStatus(HttpStatus::TYPE_CORE, CORE_BAD_CONTENT_RANGE);
        }
    }
    // libcurl may read the list until the transfer is over, so this must not run any earlier.
    if (mCurlHeaders)
    {
        curl_slist_free_all(mCurlHeaders);
        mCurlHeaders = nullptr;
    }
    mCurlHeaderList = nullptr;
    delete[] mCurlTemp;
    mCurlTemp = nullptr;
    mCurlTempLen = 0;
    // Comes last, so that the reply carries the final status.
    addAsReply();
}

// Copies the results into a response and calls the handler directly. Without a handler nothing is
// built and the result is dropped.
void HttpOpRequest::visitNotifier(HttpRequest*)
{
    if (!mUserHandler)
    {
        return;
    }
    HttpResponse* response = new HttpResponse();
    response->setStatus(mStatus);
    response->setBody(mReplyBody);
    response->setHeaders(mReplyHeaders);
    response->setRequestURL(mReqURL);
    response->setRequestMethod(methodName(mReqMethod));
    // A range starting at offset 0 is still reported because its length is not 0. Both are 0 only
    // when no range was stored.
    if (mReplyOffset || mReplyLength)
    {
        response->setRange(static_cast<std::uint32_t>(mReplyOffset), static_cast<std::uint32_t>(mReplyLength),
                           static_cast<std::uint32_t>(mReplyFullLength));
    }
    response->setContentType(mReplyConType);
    response->setRetries(static_cast<std::uint32_t>(mPolicyRetries),
                         static_cast<std::uint32_t>(mPolicy503Retries));
    auto stats = std::make_shared<HttpResponse::TransferStats>();
    stats->mSizeDownload = mStatsSizeDownload;
    stats->mTotalTime = mStatsTotalTime;
    stats->mSpeedDownload = mStatsSpeedDownload;
    response->setTransferStats(stats);
    mUserHandler->onCompleted(getHandle(), response);
    // Drops the reference held since creation, so a handler that wants the response after
    // onCompleted returns needs one of its own.
    response->release();
}

} // namespace QDCore
