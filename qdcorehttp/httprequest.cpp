/*
 * Turns calls on a requesting thread into operations on the shared request queue and brings their
 * completions back. A request passes the class check, is set up by its operation, gets the
 * object's own reply queue as its reply path and is then queued; update later takes finished
 * operations from that reply queue and runs their handlers. The static functions manage the one
 * service behind all objects: create it, add classes and set static options, start the thread, and
 * destroy it once the thread has stopped. Refusals are kept as the object's last status.
 */
#include "httprequest.h"

#include "_httpoperation.h"
#include "_httpoprequest.h"
#include "_httpreplyqueue.h"
#include "_httprequestqueue.h"
#include "_httpservice.h"
#include "httpstats.h"
#include "qderror.h"
#include "qdtimer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace QDCore
{

// Makes repeated createService and destroyService calls harmless: the second of two equal calls
// changes nothing. A plain bool is enough because both belong to the main thread.
bool HttpRequest::sInitialized = false;

namespace
{

// The highest class id handed out since the service was created. Requests
// naming a higher one are refused here, because the scheduler indexes its
// classes by the id without a check. Read on requesting threads, written on
// the main thread while no service thread runs.
std::atomic<HttpRequest::policy_t> sLastClassId{0};

// True only when a service exists and its thread runs. The static setters and createPolicyClass
// ask this first, as they change service state directly instead of queueing an operation.
bool serviceRunning()
{
    return HttpService::instanceOf() && HttpService::isRunning();
}

} // namespace

// The request queue is a shared singleton, so the object takes a counted reference that the
// destructor gives back. Without a queue the pointer stays null, and queueOperation answers with
// CORE_SHUTTING_DOWN instead of using it.
HttpRequest::HttpRequest()
    : mLastReqStatus(), mReplyQueue(std::make_shared<HttpReplyQueue>()),
      mRequestQueue(HttpRequestQueue::instanceOf())
{
    if (mRequestQueue)
    {
        mRequestQueue->addRef();
    }
    else
    {
        QD_LOG_WARN("CoreHttp") << "HttpRequest created before the HTTP service; its requests will fail.";
    }
    HTTPStats::getInstance()->recordRequestCreated();
}

HttpRequest::~HttpRequest()
{
    if (mRequestQueue)
    {
        mRequestQueue->release();
        mRequestQueue = nullptr;
    }
    // Completions still queued go with the queue; operations in flight refer
    // to it weakly and are dropped when they finish.
    mReplyQueue.reset();
}

// Ids are handed out in sequence from 0, so one comparison covers them. With two classes created
// the highest id is 2: 0, 1 and 2 pass, 3 is refused, and so are the very large GLOBAL_CLASS_ID
// and INVALID_CLASS_ID.
bool HttpRequest::checkPolicyId(policy_t policyId)
{
    if (policyId <= sLastClassId.load())
    {
        return true;
    }
    QD_LOG_WARN("CoreHttp") << "Request refused for unknown policy class " << policyId;
    mLastReqStatus = HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
    return false;
}

HttpHandle HttpRequest::queueOperation(const HttpOperationPtr& op, const HttpHandler::ptr_t& handler)
{
    if (!mRequestQueue)
    {
        mLastReqStatus = HttpStatus(HttpStatus::TYPE_CORE, CORE_SHUTTING_DOWN);
        return HTTP_HANDLE_INVALID;
    }
    // Must precede addOp: once queued, the operation may be picked up by the service thread at any
    // moment, and it needs to know where its completion goes.
    op->setReplyPath(mReplyQueue, handler);
    // Made before queueing, so the service thread never sees it change.
    const HttpHandle handle = op->getHandle();
    mLastReqStatus = mRequestQueue->addOp(op);
    // The queue did not take the operation, so the handle made above is withheld; a caller holding
    // it would wait for a completion that never comes.
    if (!mLastReqStatus)
    {
        return HTTP_HANDLE_INVALID;
    }
    return handle;
}

// Setup runs before this function returns, which is why the callers' lambdas may capture their
// arguments by reference. A failed setup ends here with its own status and nothing is queued;
// after a successful one, the last status is the queue's answer.
template <typename Setup>
HttpHandle HttpRequest::issueRequest(policy_t policyId, const HttpHandler::ptr_t& handler, const Setup& setup)
{
    if (!checkPolicyId(policyId))
    {
        return HTTP_HANDLE_INVALID;
    }
    auto op = std::make_shared<HttpOpRequest>();
    const HttpStatus status = setup(*op);
    if (!status)
    {
        mLastReqStatus = status;
        return HTTP_HANDLE_INVALID;
    }
    return queueOperation(op, handler);
}

HttpHandle HttpRequest::requestGet(policy_t policyId, priority_t priority, const std::string& url,
                                   const HttpOptionsPtr& options, const HttpHeadersPtr& headers,
                                   const HttpHandler::ptr_t& handler)
{
    return issueRequest(policyId, handler,
                        [&](HttpOpRequest& op)
                        { return op.setupGet(policyId, priority, url, options, headers); });
}

HttpHandle HttpRequest::requestGetByteRange(policy_t policyId, priority_t priority, const std::string& url,
                                            std::size_t offset, std::size_t len,
                                            const HttpOptionsPtr& options, const HttpHeadersPtr& headers,
                                            const HttpHandler::ptr_t& handler)
{
    return issueRequest(
        policyId, handler,
        [&](HttpOpRequest& op)
        { return op.setupGetByteRange(policyId, priority, url, offset, len, options, headers); });
}

HttpHandle HttpRequest::requestPost(policy_t policyId, priority_t priority, const std::string& url,
                                    BufferArray* body, const HttpOptionsPtr& options,
                                    const HttpHeadersPtr& headers, const HttpHandler::ptr_t& handler)
{
    return issueRequest(policyId, handler,
                        [&](HttpOpRequest& op)
                        { return op.setupPost(policyId, priority, url, body, options, headers); });
}

HttpHandle HttpRequest::requestPut(policy_t policyId, priority_t priority, const std::string& url,
                                   BufferArray* body, const HttpOptionsPtr& options,
                                   const HttpHeadersPtr& headers, const HttpHandler::ptr_t& handler)
{
    return issueRequest(policyId, handler,
                        [&](HttpOpRequest& op)
                        { return op.setupPut(policyId, priority, url, body, options, headers); });
}

HttpHandle HttpRequest::requestDelete(policy_t policyId, priority_t priority, const std::string& url,
                                      const HttpOptionsPtr& options, const HttpHeadersPtr& headers,
                                      const HttpHandler::ptr_t& handler)
{
    return issueRequest(policyId, handler,
                        [&](HttpOpRequest& op)
                        { return op.setupDelete(policyId, priority, url, options, headers); });
}

HttpHandle HttpRequest::requestPatch(policy_t policyId, priority_t priority, const std::string& url,
                                     BufferArray* body, const HttpOptionsPtr& options,
                                     const HttpHeadersPtr& headers, const HttpHandler::ptr_t& handler)
{
    return issueRequest(policyId, handler,
                        [&](HttpOpRequest& op)
                        { return op.setupPatch(policyId, priority, url, body, options, headers); });
}

HttpHandle HttpRequest::requestCopy(policy_t policyId, priority_t priority, const std::string& url,
                                    const HttpOptionsPtr& options, const HttpHeadersPtr& headers,
                                    const HttpHandler::ptr_t& handler)
{
    return issueRequest(policyId, handler,
                        [&](HttpOpRequest& op)
                        { return op.setupCopy(policyId, priority, url, options, headers); });
}

// The class id does not go through checkPolicyId, which would refuse GLOBAL_CLASS_ID; setupSet
// judges the arguments instead. Its refusal is reported at once through getStatus, whereas the
// result of the change itself arrives with the completion.
HttpHandle HttpRequest::setPolicyOption(EPolicyOption opt, policy_t pclass, long value,
                                        const HttpHandler::ptr_t& handler)
{
    auto op = std::make_shared<HttpOpSetGet>();
    const HttpStatus status = op->setupSet(opt, pclass, value);
    if (!status)
    {
        mLastReqStatus = status;
        return HTTP_HANDLE_INVALID;
    }
    return queueOperation(op, handler);
}

// The returned handle names the cancel operation, not the request being cancelled. The two
// complete separately.
HttpHandle HttpRequest::requestCancel(HttpHandle request, const HttpHandler::ptr_t& handler)
{
    return queueOperation(std::make_shared<HttpOpCancel>(request), handler);
}

// A valid handle means only that the stop was queued; the thread may still be running when this
// returns.
HttpHandle HttpRequest::requestStopThread(const HttpHandler::ptr_t& handler)
{
    return queueOperation(std::make_shared<HttpOpStop>(), handler);
}

HttpStatus HttpRequest::update(long usecs)
{
    if (usecs == 0)
    {
        HttpReplyQueue::OpContainer ops;
        // Takes the whole batch out of the queue first. Completions that arrive while handlers run
        // wait for the next update, so handlers that issue new requests cannot keep this loop
        // going.
        mReplyQueue->fetchAll(ops);
        for (HttpOperationPtr& op : ops)
        {
            op->visitNotifier(this);
            // Drops this reference right after the handler ran, rather than holding each finished
            // operation until the batch is through.
            op.reset();
        }
        return HttpStatus();
    }

    // Signed 64-bit arithmetic lets a negative budget work: at clock 1000000, a budget of -1 gives
    // deadline 999999 and the loop is never entered, while 5000 gives 1005000. A handler already
    // running is not interrupted at the deadline.
    const std::int64_t deadline = static_cast<std::int64_t>(totalTime()) + usecs;
    while (static_cast<std::int64_t>(totalTime()) <= deadline)
    {
        // Fetched singly, so that completions left when the budget runs out stay queued in order
        // for the next call.
        HttpOperationPtr op = mReplyQueue->fetchOp();
        if (!op)
        {
            break;
        }
        op->visitNotifier(this);
    }
    return HttpStatus();
}

bool HttpRequest::waitForReplies(std::chrono::microseconds limit)
{
    // Driving transfers makes no sense without a request queue, with a reply already waiting or
    // with no time to spend; waitForOp alone then gives the answer.
    if (!mRequestQueue || mReplyQueue->hasOps() || limit <= std::chrono::microseconds::zero())
    {
        return mReplyQueue->waitForOp(limit);
    }
    // Rather than sleep until the service thread hands the replies over,
    // this thread runs the service's work itself while it may.
    const auto start = std::chrono::steady_clock::now();
    const HttpReplyQueue* replies = mReplyQueue.get();
    // The predicate lets the work end as soon as a reply reaches this object, even if transfers of
    // other requesters are unfinished. The raw pointer holds because mReplyQueue keeps the queue
    // alive throughout the call.
    mRequestQueue->drive([replies]() { return replies->hasOps(); }, start + limit);
    const auto spent =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    // Only the unspent time is waited: of a limit of 10000, 4000 spent leaves 6000. Should driving
    // overrun to 10300, the difference of -300 is raised to zero.
    return mReplyQueue->waitForOp(std::max(limit - spent, std::chrono::microseconds::zero()));
}

HttpStatus HttpRequest::createService()
{
    if (!sInitialized)
    {
        // The queue comes first because the service is initialised with it.
        HttpRequestQueue::init();
        HttpService::init(HttpRequestQueue::instanceOf());
        sLastClassId = 0;
        sInitialized = true;
    }
    return HttpStatus();
}

HttpStatus HttpRequest::destroyService()
{
    if (sInitialized)
    {
        // Reverse order of creation: the service was given the queue, so it has to go before the
        // queue does.
        HttpService::term();
        HttpRequestQueue::term();
        // Ids of the destroyed service lose their meaning; a later service again begins with class
        // 0 alone.
        sLastClassId = 0;
        sInitialized = false;
    }
    return HttpStatus();
}

HttpStatus HttpRequest::startThread()
{
    HttpService* service = HttpService::instanceOf();
    if (!service)
    {
        QD_LOG_WARN("CoreHttp") << "HTTP service thread not started: the service was not created.";
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
    }
    service->startThread();
    return HttpStatus();
}

HttpRequest::policy_t HttpRequest::createPolicyClass()
{
    if (serviceRunning())
    {
        return 0;
    }
    HttpService* service = HttpService::instanceOf();
    if (!service)
    {
        return INVALID_CLASS_ID;
    }
    const policy_t id = service->createPolicyClass();
    // The failure value must not be stored: as the largest 32-bit number it would make
    // checkPolicyId accept any id, and the scheduler would index its classes out of range.
    if (id != INVALID_CLASS_ID)
    {
        sLastClassId = id;
    }
    return id;
}

// A running thread is tested before a missing service, so the two refusals stay distinct:
// CORE_OPT_NOT_DYNAMIC asks for the thread to be stopped, CORE_INVALID_ARG for the service to be
// created. Past both, the service's own verdict is returned.
HttpStatus HttpRequest::setStaticPolicyOption(EPolicyOption opt, policy_t pclass, long value, long* ret_value)
{
    if (serviceRunning())
    {
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_OPT_NOT_DYNAMIC);
    }
    HttpService* service = HttpService::instanceOf();
    if (!service)
    {
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
    }
    return service->setPolicyOption(opt, pclass, value, ret_value);
}

HttpStatus HttpRequest::setStaticPolicyOption(EPolicyOption opt, policy_t pclass, const std::string& value,
                                              std::string* ret_value)
{
    if (serviceRunning())
    {
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_OPT_NOT_DYNAMIC);
    }
    HttpService* service = HttpService::instanceOf();
    if (!service)
    {
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
    }
    return service->setPolicyOption(opt, pclass, value, ret_value);
}

HttpStatus HttpRequest::setStaticPolicyOption(EPolicyOption opt, policy_t pclass, SSLVerifyCallback value,
                                              SSLVerifyCallback* ret_value)
{
    if (serviceRunning())
    {
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_OPT_NOT_DYNAMIC);
    }
    HttpService* service = HttpService::instanceOf();
    if (!service)
    {
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
    }
    // The callback was received by value and is not used here again, so it is passed on as
    // movable.
    return service->setPolicyOption(opt, pclass, std::move(value), ret_value);
}

} // namespace QDCore
