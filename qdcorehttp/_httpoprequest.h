#ifndef QDCORE_HTTPOPREQUEST_H
#define QDCORE_HTTPOPREQUEST_H

#include "_httpoperation.h"
#include "bufferarray.h"
#include "httpcommon.h"
#include "httpheaders.h"
#include "httpoptions.h"
#include "httprequest.h"

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace QDCore
{

class HttpLibcurl;
class HttpPolicyClass;
class HttpPolicyGlobal;
class HttpService;
template <typename REQUEST, typename TRANSPORT> class HttpPolicyT;

// One HTTP request on its way through the service: set up on the requesting
// thread, prepared as a libcurl transfer once per attempt on the service
// thread, and delivered to its handler back on the requesting thread.
class HttpOpRequest : public HttpOperation
{
public:
    using ptr_t = std::shared_ptr<HttpOpRequest>;

    enum EMethod : std::uint32_t
    {
        METHOD_GET = 0,
        METHOD_POST = 1,
        METHOD_PUT = 2,
        METHOD_DELETE = 3,
        METHOD_PATCH = 4,
        METHOD_COPY = 5
    };

    static constexpr std::uint32_t FLAG_SCAN_RANGE = 0x1;
    static constexpr std::uint32_t FLAG_SAVE_HEADERS = 0x2;
    static constexpr std::uint32_t FLAG_USE_RETRY_AFTER = 0x4;

    // Limits applied when a request adopts its options.
    static constexpr std::uint32_t MAX_RETRIES = 100;
    static constexpr std::uint64_t MAX_BACKOFF = 20000000;
    static constexpr std::uint32_t MAX_TIMEOUT = 3600;
    static constexpr std::uint32_t DEFAULT_TIMEOUT = 30;
    // Trace data shown per libcurl debug call.
    static constexpr std::size_t TRACE_DATA_LIMIT = 200;

    HttpOpRequest();
    ~HttpOpRequest() override;

    void stageFromRequest(HttpService* service) override;
    void stageFromReady(HttpService* service) override;
    void stageFromActive(HttpService* service) override;
    void visitNotifier(HttpRequest* request) override;
    HttpStatus cancel() override;

    HttpStatus setupGet(HttpRequest::policy_t policyId, HttpRequest::priority_t priority,
                        const std::string& url, const HttpOptions::ptr_t& options,
                        const HttpHeaders::ptr_t& headers);
    HttpStatus setupGetByteRange(HttpRequest::policy_t policyId, HttpRequest::priority_t priority,
                                 const std::string& url, std::size_t offset, std::size_t len,
                                 const HttpOptions::ptr_t& options, const HttpHeaders::ptr_t& headers);
    HttpStatus setupPost(HttpRequest::policy_t policyId, HttpRequest::priority_t priority,
                         const std::string& url, BufferArray* body, const HttpOptions::ptr_t& options,
                         const HttpHeaders::ptr_t& headers);
    HttpStatus setupPut(HttpRequest::policy_t policyId, HttpRequest::priority_t priority,
                        const std::string& url, BufferArray* body, const HttpOptions::ptr_t& options,
                        const HttpHeaders::ptr_t& headers);
    HttpStatus setupPatch(HttpRequest::policy_t policyId, HttpRequest::priority_t priority,
                          const std::string& url, BufferArray* body, const HttpOptions::ptr_t& options,
                          const HttpHeaders::ptr_t& headers);
    HttpStatus setupDelete(HttpRequest::policy_t policyId, HttpRequest::priority_t priority,
                           const std::string& url, const HttpOptions::ptr_t& options,
                           const HttpHeaders::ptr_t& headers);
    HttpStatus setupCopy(HttpRequest::policy_t policyId, HttpRequest::priority_t priority,
                         const std::string& url, const HttpOptions::ptr_t& options,
                         const HttpHeaders::ptr_t& headers);

    // Prepares one attempt: resets the per-attempt state, takes an easy
    // handle from the service's transport and sets it up. CORE_BAD_ALLOC when
    // no handle could be had.
    HttpStatus prepareRequest(HttpService* service);
    // The same with the scheduler and transport given; the service may be
    // none.
    HttpStatus prepareRequest(HttpPolicyT<HttpOpRequest, HttpLibcurl>& policy, HttpLibcurl& transport,
                              HttpService* service);

    // The part of the preparation that needs no service: resets the attempt,
    // takes ownership of the given easy handle, which carries the options
    // every request shares, and sets the request's own options and headers
    // on it from the global and class options.
    void setupHandle(CURL* handle, const HttpPolicyGlobal& global, const HttpPolicyClass& classOptions);

    // Connect and transfer timeouts in seconds for the given options (none
    // for defaults) and the class's pipelining depth.
    static void computeTimeouts(const HttpOptions* options, long pipelineDepth, long* connectTimeout,
                                long* transferTimeout);

    // The connect and transfer timeouts, in seconds, set on the handle of the
    // last attempt prepared; 0 before any.
    long getConnectTimeout() const { return mConnectTimeout; }
    long getTransferTimeout() const { return mTransferTimeout; }

    // The method's name as sent on the wire.
    static const char* methodName(std::uint32_t method);

    // What a libcurl debug call shows: at most the first 200 bytes, bytes
    // outside 32..126 as spaces (scrub) or as %XX (escape).
    static std::string escape_libcurl_debug_data(const char* buffer, std::size_t len, bool scrub);

    // Header and body text with credentials replaced, for trace logs.
    static std::string maskCredentials(const std::string& text);

    static std::size_t writeCallback(char* data, std::size_t size, std::size_t nmemb, void* userdata);
    static std::size_t readCallback(char* data, std::size_t size, std::size_t nmemb, void* userdata);
    static int seekCallback(void* userdata, curl_off_t offset, int origin);
    static std::size_t headerCallback(char* data, std::size_t size, std::size_t nmemb, void* userdata);
    static int debugCallback(CURL* handle, curl_infotype info, char* buffer, std::size_t len, void* userdata);
    static CURLcode curlSslCtxCallback(CURL* curl, void* sslCtx, void* userdata);
    static int sslCertVerifyCallback(void* storeContext, void* userdata);

    std::uint32_t mProcFlags;
    HttpRequest::SSLVerifyCallback mCallbackSSLVerify;
    std::uint32_t mReqMethod;
    std::string mReqURL;
    BufferArray* mReqBody;
    std::uint64_t mReqOffset;
    std::uint64_t mReqLength;
    HttpHeaders::ptr_t mReqHeaders;
    HttpOptions::ptr_t mReqOptions;

    bool mCurlActive;
    // True when the handle was given only options that its cache clears
    // cheaply when it takes the handle back.
    bool mCurlPlain;
    CURL* mCurlHandle;
    HttpService* mCurlService;
    // The header lines built for this request, none when it shares the
    // fixed list.
    curl_slist* mCurlHeaders;
    // The list the handle sends: mCurlHeaders or the shared fixed one.
    const curl_slist* mCurlHeaderList;
    std::uint64_t mCurlBodyPos;
    char* mCurlTemp;
    std::size_t mCurlTempLen;

    BufferArray* mReplyBody;
    std::uint64_t mReplyOffset;
    std::uint64_t mReplyLength;
    std::uint64_t mReplyFullLength;
    HttpHeaders::ptr_t mReplyHeaders;
    std::string mReplyConType;
    std::int32_t mReplyRetryAfter;

    std::int32_t mPolicyRetries;
    std::int32_t mPolicy503Retries;
    std::uint64_t mPolicyRetryAt;
    std::int32_t mPolicyRetryLimit;
    std::uint64_t mPolicyMinRetryBackoff;
    std::uint64_t mPolicyMaxRetryBackoff;

    double mStatsSizeDownload;
    double mStatsTotalTime;
    double mStatsSpeedDownload;

protected:
    HttpStatus setupCommon(HttpRequest::policy_t policyId, HttpRequest::priority_t priority,
                           const std::string& url, BufferArray* body, const HttpOptions::ptr_t& options,
                           const HttpHeaders::ptr_t& headers);

    // Clears everything a previous attempt left.
    void resetAttempt();

    // Reads one Content-Range value; a bad range sets the status.
    void parseContentRange(const char* line, const char* value);

private:
    long mConnectTimeout;
    long mTransferTimeout;
};

// Appends "name: value" lines for every header, in order.
curl_slist* append_headers_to_slist(const HttpHeaders::ptr_t& headers, curl_slist* slist);

// Logs a refused easy option.
void check_curl_easy_code(CURLcode code, int curlSetoptCode);

} // namespace QDCore

#endif
