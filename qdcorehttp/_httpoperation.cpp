/*
 * Moves work between a requesting thread and the service thread and back, and keeps a process-wide
 * table that turns a handle into its operation. A stage method runs on the service thread, records
 * its outcome in the operation and ends with addAsReply; visitNotifier later passes that outcome
 * to the handler. The table holds weak pointers, so a handle never keeps an operation alive. The
 * stop, cancel and option operations at the end each do their work in stageFromRequest alone.
 */
#include "_httpoperation.h"

#include "_httpservice.h"

#include "_httppolicyoptions.h"
#include "_httpreplyqueue.h"
#include "httpresponse.h"

#include "qderror.h"
#include "qdtimer.h"

namespace QDCore
{

// Guards the handle table; mMyHandle is atomic and is read and swapped outside it.
std::mutex HttpOperation::mOpMutex;

HttpOperation::handleMap_t& HttpOperation::handleMap()
{
    static handleMap_t* map = new handleMap_t;
    return *map;
}

HttpOperation::HttpOperation()
    : mReqPolicy(0), mReqPriority(0), mStatus(), mMetricCreated(totalTime()), mTracing(TRACE_NONE),
      mMyHandle(HTTP_HANDLE_INVALID)
{
}

HttpOperation::~HttpOperation()
{
    // The weak pointer in the table has already expired here, so a lookup that comes before the
    // erase finds the entry but gets an empty pointer.
    destroyHandle();
}

void HttpOperation::setReplyPath(const HttpReplyQueuePtr_t& replyQueue, const HttpHandler::ptr_t& handler)
{
    mReplyQueue = replyQueue;
    mUserHandler = handler;
}

void HttpOperation::stageFromRequest(HttpService*)
{
    QD_LOG_ERROR("CoreHttp") << "Default stageFromRequest method may not be called.";
}

void HttpOperation::stageFromReady(HttpService*)
{
    QD_LOG_ERROR("CoreHttp") << "Default stageFromReady method may not be called.";
}

void HttpOperation::stageFromActive(HttpService*)
{
    QD_LOG_ERROR("CoreHttp") << "Default stageFromActive method may not be called.";
}

void HttpOperation::visitNotifier(HttpRequest*)
{
    if (!mUserHandler)
    {
        return;
    }
    HttpResponse* response = new HttpResponse();
    response->setStatus(mStatus);
    mUserHandler->onCompleted(getHandle(), response);
    response->release();
}

HttpStatus HttpOperation::cancel()
{
    return HttpStatus();
}

void HttpOperation::addAsReply()
{
    if (mTracing > TRACE_NONE)
    {
        QD_LOG_INFO("CoreHttp") << "TRACE, ToReplyQueue, Handle:  " << getHandle();
    }
    // The strong pointer keeps the queue alive until addOp returns, even if its owner lets go
    // meanwhile.
    HttpReplyQueuePtr_t queue = mReplyQueue.lock();
    if (!queue)
    {
        return;
    }
    ptr_t self = weak_from_this().lock();
    if (!self)
    {
        QD_LOG_ERROR("CoreHttp") << "ASSERT (self)";
        return;
    }
    queue->addOp(self);
}

HttpHandle HttpOperation::getHandle()
{
    // Two threads may both see no handle and both create one; each stores the same address, so the
    // result is the same.
    HttpHandle handle = mMyHandle.load();
    return handle == HTTP_HANDLE_INVALID ? createHandle() : handle;
}

HttpHandle HttpOperation::createHandle()
{
    wptr_t self = weak_from_this();
    if (self.expired())
    {
        QD_LOG_ERROR("CoreHttp") << "ASSERT (self)";
        return HTTP_HANDLE_INVALID;
    }
    // The handle is the object's address: unique while the operation lives, but a later operation
    // may get the same value. The entry must therefore go before the memory is freed.
    HttpHandle handle = static_cast<HttpHandle>(this);
    std::lock_guard<std::mutex> lock(mOpMutex);
    handleMap()[handle] = self;
    mMyHandle.store(handle);
    return handle;
}

void HttpOperation::destroyHandle()
{
    // The exchange lets only one call erase the entry, and an operation that never had a handle
    // skips the mutex.
    HttpHandle handle = mMyHandle.exchange(HTTP_HANDLE_INVALID);
    if (handle == HTTP_HANDLE_INVALID)
    {
        return;
    }
    std::lock_guard<std::mutex> lock(mOpMutex);
    handleMap().erase(handle);
}

HttpOperation::ptr_t HttpOperation::findByHandle(HttpHandle handle)
{
    if (handle == HTTP_HANDLE_INVALID)
    {
        return ptr_t();
    }
    // Only a weak pointer is copied under the mutex. Dropping a last strong pointer there would
    // run the destructor, whose destroyHandle locks the same non-recursive mutex.
    wptr_t found;
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(mOpMutex);
        handleMap_t::const_iterator it = handleMap().find(handle);
        if (it != handleMap().end())
        {
            found = it->second;
            known = true;
        }
    }
    if (!known)
    {
        QD_LOG_WARN("QDCore::HTTP") << "Could not find operation for handle " << handle;
        return ptr_t();
    }
    return found.lock();
}

HttpOpStop::HttpOpStop() = default;

HttpOpStop::~HttpOpStop() = default;

void HttpOpStop::stageFromRequest(HttpService* service)
{
    service->stopRequested();
    addAsReply();
}

HttpOpCancel::HttpOpCancel(HttpHandle handle) : mHandle(handle)
{
}

HttpOpCancel::~HttpOpCancel() = default;

void HttpOpCancel::stageFromRequest(HttpService* service)
{
    if (!service->cancel(mHandle))
    {
        mStatus = HttpStatus(HttpStatus::TYPE_CORE, CORE_HANDLE_NOT_FOUND);
        mStatus.setMessage("Request handle not found");
    }
    addAsReply();
}

// Without a successful setupSet, mReqDoSet stays false and the operation reads the option.
HttpOpSetGet::HttpOpSetGet()
    : mReqOption(HttpRequest::OPT_CONNECTION_LIMIT), mReqClass(INVALID_CLASS_ID), mReqDoSet(false),
      mReqValue(0), mReplyValue(0)
{
}

HttpOpSetGet::~HttpOpSetGet() = default;

HttpStatus HttpOpSetGet::setupSet(HttpRequest::EPolicyOption opt, HttpRequest::policy_t pclass, long value)
{
    // Both checks come before any field is written: setting a non-dynamic number option to 8 on a
    // new operation returns CORE_OPT_NOT_DYNAMIC and leaves it a read.
    const HttpPolicyOptions::Desc* desc = HttpPolicyOptions::getDesc(opt);
    if (!desc || !desc->mIsLong)
    {
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
    }
    if (!desc->mIsDynamic)
    {
        return HttpStatus(HttpStatus::TYPE_CORE, CORE_OPT_NOT_DYNAMIC);
    }
    mReqOption = opt;
    mReqClass = pclass;
    mReqValue = value;
    mReqDoSet = true;
    return HttpStatus();
}

void HttpOpSetGet::stageFromRequest(HttpService* service)
{
    const HttpPolicyOptions::Desc* desc = HttpPolicyOptions::getDesc(mReqOption);
    // An option without a descriptor takes the number path, leaving the service call to supply the
    // status.
    const bool isNumber = !desc || desc->mIsLong;
    if (mReqDoSet)
    {
        mStatus = isNumber ? service->setPolicyOption(mReqOption, mReqClass, mReqValue, &mReplyValue)
                           : service->setPolicyOption(mReqOption, mReqClass, mReqStrValue, &mReplyStrValue);
    }
    else
    {
        mStatus = isNumber ? service->getPolicyOption(mReqOption, mReqClass, &mReplyValue)
                           : service->getPolicyOption(mReqOption, mReqClass, &mReplyStrValue);
    }
    addAsReply();
}

} // namespace QDCore
