#ifndef QDCORE_HTTPREQUEST_H
#define QDCORE_HTTPREQUEST_H

#include "httpcommon.h"
#include "httphandler.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

class BufferArray;
class HttpHeaders;
class HttpOperation;
class HttpOpRequest;
class HttpOptions;
class HttpReplyQueue;
class HttpRequestQueue;

// The door into the HTTP service. The class operations create, start, stop
// and destroy the service and set its static options (main thread, while no
// service thread runs). Each object belongs to one thread: its calls queue
// operations for the service thread and return at once with a handle, and its
// update delivers the completions to their handlers on that thread.
class HttpRequest
{
public:
    using policy_t = std::uint32_t;
    using priority_t = std::uint32_t;
    using ptr_t = std::shared_ptr<HttpRequest>;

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

    using HttpOptionsPtr = std::shared_ptr<HttpOptions>;
    using HttpHeadersPtr = std::shared_ptr<HttpHeaders>;

    // The service must have been created. Without one, every call of the
    // object fails with CORE_SHUTTING_DOWN.
    HttpRequest();
    virtual ~HttpRequest();

    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // The outcome of the latest call that issued or refused an operation.
    HttpStatus getStatus() const { return mLastReqStatus; }

    // Each returns the handle of the queued request, or HTTP_HANDLE_INVALID
    // with the reason in getStatus(). A class id that was never created is
    // refused with CORE_INVALID_ARG. The body gets a reference of its own.
    HttpHandle requestGet(policy_t policyId, priority_t priority, const std::string& url,
                          const HttpOptionsPtr& options, const HttpHeadersPtr& headers,
                          const HttpHandler::ptr_t& handler);
    HttpHandle requestGetByteRange(policy_t policyId, priority_t priority, const std::string& url,
                                   std::size_t offset, std::size_t len, const HttpOptionsPtr& options,
                                   const HttpHeadersPtr& headers, const HttpHandler::ptr_t& handler);
    HttpHandle requestPost(policy_t policyId, priority_t priority, const std::string& url, BufferArray* body,
                           const HttpOptionsPtr& options, const HttpHeadersPtr& headers,
                           const HttpHandler::ptr_t& handler);
    HttpHandle requestPut(policy_t policyId, priority_t priority, const std::string& url, BufferArray* body,
                          const HttpOptionsPtr& options, const HttpHeadersPtr& headers,
                          const HttpHandler::ptr_t& handler);
    HttpHandle requestDelete(policy_t policyId, priority_t priority, const std::string& url,
                             const HttpOptionsPtr& options, const HttpHeadersPtr& headers,
                             const HttpHandler::ptr_t& handler);
    HttpHandle requestPatch(policy_t policyId, priority_t priority, const std::string& url, BufferArray* body,
                            const HttpOptionsPtr& options, const HttpHeadersPtr& headers,
                            const HttpHandler::ptr_t& handler);
    // The destination travels as a header.
    HttpHandle requestCopy(policy_t policyId, priority_t priority, const std::string& url,
                           const HttpOptionsPtr& options, const HttpHeadersPtr& headers,
                           const HttpHandler::ptr_t& handler);

    // Changes a dynamic number option on the service thread; the completion
    // carries the status of the change.
    HttpHandle setPolicyOption(EPolicyOption opt, policy_t pclass, long value,
                               const HttpHandler::ptr_t& handler);

    // The completion carries success when the request was found and
    // cancelled, CORE_HANDLE_NOT_FOUND otherwise.
    HttpHandle requestCancel(HttpHandle request, const HttpHandler::ptr_t& handler);

    // The service thread stops when it reaches this operation.
    HttpHandle requestStopThread(const HttpHandler::ptr_t& handler);

    // Delivers waiting completions in arrival order. Budget 0: all those
    // waiting now. Otherwise until the process clock passes now + budget
    // microseconds, checked before each delivery (a negative budget delivers
    // nothing).
    HttpStatus update(long usecs);

    // Waits, at most the limit, until a completion is waiting for update();
    // true when one is. For a thread that has nothing else to do meanwhile:
    // while the service thread leaves it the work, the waiting thread starts
    // and runs the queued transfers itself (of every requester; handlers
    // still run only in each owner's update), so that a reply needs no
    // hand-over between threads. Certificate check callbacks may then run on
    // this thread, never beside the service thread's own work. Waiting on
    // sockets may overrun the limit by less than a millisecond.
    bool waitForReplies(std::chrono::microseconds limit);

    // Class operations, main thread. createService and destroyService may be
    // called repeatedly.
    static HttpStatus createService();
    static HttpStatus destroyService();
    // CORE_INVALID_ARG without a service.
    static HttpStatus startThread();

    // 0 (the default class) while the service thread runs; INVALID_CLASS_ID
    // once every class is taken or without a service.
    static policy_t createPolicyClass();

    // Refused with CORE_OPT_NOT_DYNAMIC while the service thread runs.
    static HttpStatus setStaticPolicyOption(EPolicyOption opt, policy_t pclass, long value, long* ret_value);
    static HttpStatus setStaticPolicyOption(EPolicyOption opt, policy_t pclass, const std::string& value,
                                            std::string* ret_value);
    static HttpStatus setStaticPolicyOption(EPolicyOption opt, policy_t pclass, SSLVerifyCallback value,
                                            SSLVerifyCallback* ret_value);

protected:
    using HttpOperationPtr = std::shared_ptr<HttpOperation>;

    // Sets the reply path and queues the operation; the common tail of every
    // call that issues one.
    HttpHandle queueOperation(const HttpOperationPtr& op, const HttpHandler::ptr_t& handler);
    // Checks the class id, creates the request operation, lets setup prepare
    // it and queues it. A template, so that the set-up costs no allocation.
    template <typename Setup>
    HttpHandle issueRequest(policy_t policyId, const HttpHandler::ptr_t& handler, const Setup& setup);
    // CORE_INVALID_ARG, as the last status, for a class id never created.
    bool checkPolicyId(policy_t policyId);

    const std::shared_ptr<HttpReplyQueue>& getReplyQueue() const { return mReplyQueue; }

private:
    HttpStatus mLastReqStatus;
    std::shared_ptr<HttpReplyQueue> mReplyQueue;
    HttpRequestQueue* mRequestQueue;

    static bool sInitialized;
};

} // namespace QDCore

#endif
