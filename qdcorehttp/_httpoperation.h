#ifndef QDCORE_HTTPOPERATION_H
#define QDCORE_HTTPOPERATION_H

#include "httpcommon.h"
#include "httphandler.h"
#include "httprequest.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace QDCore
{

class HttpReplyQueue;
class HttpService;

// Work for the service thread: created on a requesting thread, passed through
// the request queue, staged on the service thread and handed back through the
// requester's reply queue, where it delivers its result to a handler on the
// requesting thread. Always owned through shared pointers.
//
// An operation holds its reply queue weakly: the request object that owns the
// queue is its only strong owner, so a queue holding replies can never keep
// itself alive through them once its request object is gone; replies that
// arrive after that are dropped.
class HttpOperation : public std::enable_shared_from_this<HttpOperation>
{
public:
    using ptr_t = std::shared_ptr<HttpOperation>;
    using wptr_t = std::weak_ptr<HttpOperation>;
    using HttpReplyQueuePtr_t = std::shared_ptr<HttpReplyQueue>;

    HttpOperation();
    virtual ~HttpOperation();

    HttpOperation(const HttpOperation&) = delete;
    HttpOperation& operator=(const HttpOperation&) = delete;

    // Either may be empty.
    void setReplyPath(const HttpReplyQueuePtr_t& replyQueue, const HttpHandler::ptr_t& handler);

    // The reply queue while its owner keeps it; empty otherwise.
    HttpReplyQueuePtr_t getReplyQueue() const { return mReplyQueue.lock(); }
    const HttpHandler::ptr_t& getUserHandler() const { return mUserHandler; }

    // Service-thread stages; the defaults are fatal.
    virtual void stageFromRequest(HttpService* service);
    virtual void stageFromReady(HttpService* service);
    virtual void stageFromActive(HttpService* service);

    // Delivers the result on the requesting thread, inside the update of the
    // request object. The default gives the handler, if any, a response that
    // carries only the status.
    virtual void visitNotifier(HttpRequest* request);

    // The default does nothing and reports success.
    virtual HttpStatus cancel();

    // Queues the operation on its reply queue; without one it is dropped by
    // its last owner.
    void addAsReply();

    // The operation's handle, made on first use. The operation must be owned
    // by a shared pointer.
    HttpHandle getHandle();

    // The live operation of a handle; empty for the null handle, for an
    // operation being destroyed, and (with a warning) for an unknown handle.
    static ptr_t findByHandle(HttpHandle handle);

    template <typename OPT> static std::shared_ptr<OPT> fromHandle(HttpHandle handle)
    {
        return std::dynamic_pointer_cast<OPT>(findByHandle(handle));
    }

    std::uint64_t getMetricCreated() const { return mMetricCreated; }

protected:
    HttpHandle createHandle();
    void destroyHandle();

    std::weak_ptr<HttpReplyQueue> mReplyQueue;
    HttpHandler::ptr_t mUserHandler;

public:
    // Written on the requesting thread before queueing, then only on the
    // service thread until the operation is replied.
    HttpRequest::policy_t mReqPolicy;
    HttpRequest::priority_t mReqPriority;
    HttpStatus mStatus;
    std::uint64_t mMetricCreated;
    int mTracing;

private:
    using handleMap_t = std::map<HttpHandle, wptr_t>;

    // Never destroyed, so operations that outlive static destruction can
    // still leave it.
    static handleMap_t& handleMap();

    // Atomic: the requesting thread may make the handle after queueing while
    // the service thread reads it.
    std::atomic<HttpHandle> mMyHandle;

    static std::mutex mOpMutex;
};

// Tells the service to stop, then replies.
class HttpOpStop : public HttpOperation
{
public:
    HttpOpStop();
    ~HttpOpStop() override;

    void stageFromRequest(HttpService* service) override;
};

// Asks the service to cancel another operation by its handle, then replies:
// success when it was found, CORE_HANDLE_NOT_FOUND otherwise.
class HttpOpCancel : public HttpOperation
{
public:
    explicit HttpOpCancel(HttpHandle handle);
    ~HttpOpCancel() override;

    HttpHandle getCancelHandle() const { return mHandle; }

    void stageFromRequest(HttpService* service) override;

protected:
    HttpHandle mHandle;
};

// Sets or reads one policy option on the service thread.
class HttpOpSetGet : public HttpOperation
{
public:
    HttpOpSetGet();
    ~HttpOpSetGet() override;

    // Prepares a set of a number option: CORE_INVALID_ARG when the option
    // does not take a number, CORE_OPT_NOT_DYNAMIC when it may not change
    // while the service runs.
    HttpStatus setupSet(HttpRequest::EPolicyOption opt, HttpRequest::policy_t pclass, long value);

    // Sets or reads the option on the service, then replies with the call's
    // status; the value read back goes to the reply fields.
    void stageFromRequest(HttpService* service) override;

    HttpRequest::EPolicyOption mReqOption;
    HttpRequest::policy_t mReqClass;
    bool mReqDoSet;
    long mReqValue;
    std::string mReqStrValue;
    long mReplyValue;
    std::string mReplyStrValue;
};

} // namespace QDCore

#endif
