/*
 * Runs the HTTP requests of a service over libcurl, with one multi handle per policy class. addOp
 * prepares a request and adds its easy handle to the class's multi handle; processTransport drives
 * the transfers, and completeRequest takes finished ones off, stores their status and statistics
 * and passes them to the policy. Easy handles go back to a cache for reuse. start must run before
 * requests are added, and mActiveOps, mActiveHandles and mCurlActive have to change together.
 * waitForActivity and wakeup share mWaitingMulti under a mutex, so that another thread can end the
 * wait.
 */
#include "_httplibcurl.h"

#include "_httppolicy.h"
#include "_httppolicyclass.h"
#include "_httpservice.h"
#include "httpstats.h"

#include "qderror.h"

#include <sys/select.h>

#include <thread>

namespace QDCore
{

// curl_multi_setopt is variadic and reads numeric options as a long, so the typed parameter makes
// sure that a long is passed. A refused option is logged and otherwise ignored; the multi handle
// stays in use with its earlier setting.
void check_curl_multi_setopt(CURLM* handle, CURLMoption option, long value)
{
    CURLMcode code = curl_multi_setopt(handle, option, value);
    if (code != CURLM_OK)
    {
        QD_LOG_WARN("CoreHttp") << "libcurl multi error detected:  " << curl_multi_strerror(code)
                                << ", curl_multi_setopt option:  " << option;
    }
}

HttpLibcurl::HandleCache::HandleCache() : mMakeHandle(&curl_easy_init), mHandleTemplate(nullptr)
{
    mCache.reserve(STACK_GROWTH);
}

// Only idle handles are left here: ~HttpLibcurl runs shutdown first, which returns the handles of
// active requests to the cache. A handle is either the template or in mCache, so none is cleaned
// up twice.
HttpLibcurl::HandleCache::~HandleCache()
{
    for (CURL* handle : mCache)
    {
        curl_easy_cleanup(handle);
    }
    mCache.clear();
    if (mHandleTemplate)
    {
        curl_easy_cleanup(mHandleTemplate);
        mHandleTemplate = nullptr;
    }
}

// Takes the most recently returned handle, else copies the template, else makes and configures a
// new one. The copy needs no configureBase because duplication carries the options over. The
// result is null when libcurl cannot make a handle.
CURL* HttpLibcurl::HandleCache::getHandle()
{
    if (!mCache.empty())
    {
        CURL* handle = mCache.back();
        mCache.pop_back();
        return handle;
    }
    if (mHandleTemplate)
    {
        return curl_easy_duphandle(mHandleTemplate);
    }
    CURL* handle = mMakeHandle();
    if (handle)
    {
        configureBase(handle);
    }
    return handle;
}

// Takes over the handle, which must no longer be in a multi handle. A full reset returns the
// options to their defaults and applies the base set again. The lighter path clears just what
// clearRequestOptions lists, so an option newly set per request has to be added there too.
void HttpLibcurl::HandleCache::freeHandle(CURL* handle, bool fullReset)
{
    if (!handle)
    {
        return;
    }
    if (fullReset)
    {
        // Reset keeps the list of cookie files of a transfer that never ran;
        // it is freed by clearing it first.
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
        curl_easy_reset(handle);
        configureBase(handle);
    }
    else
    {
        clearRequestOptions(handle);
    }
    // The first handle returned becomes the template and is not handed out again itself; getHandle
    // gives out duplicates of it.
    if (!mHandleTemplate)
    {
        mHandleTemplate = handle;
        return;
    }
    if (mCache.size() == mCache.capacity())
    {
        mCache.reserve(mCache.capacity() + STACK_GROWTH);
    }
    mCache.push_back(handle);
}

void HttpLibcurl::HandleCache::configureBase(CURL* handle)
{
    check_curl_easy_code(curl_easy_setopt(handle, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4)),
                         CURLOPT_IPRESOLVE);
    // Without this libcurl may use signals to time out name lookups, which does not suit a program
    // with several threads.
    check_curl_easy_code(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L), CURLOPT_NOSIGNAL);
    check_curl_easy_code(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L), CURLOPT_NOPROGRESS);
    check_curl_easy_code(curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, ""), CURLOPT_ACCEPT_ENCODING);
    check_curl_easy_code(curl_easy_setopt(handle, CURLOPT_AUTOREFERER, 1L), CURLOPT_AUTOREFERER);
    check_curl_easy_code(curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L), CURLOPT_MAXREDIRS);
    check_curl_easy_code(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, HttpOpRequest::writeCallback),
                         CURLOPT_WRITEFUNCTION);
    check_curl_easy_code(curl_easy_setopt(handle, CURLOPT_READFUNCTION, HttpOpRequest::readCallback),
                         CURLOPT_READFUNCTION);
    check_curl_easy_code(curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, HttpOpRequest::seekCallback),
                         CURLOPT_SEEKFUNCTION);
    // Turns the cookie engine on; the cookies stay with the handle.
    check_curl_easy_code(curl_easy_setopt(handle, CURLOPT_COOKIEFILE, ""), CURLOPT_COOKIEFILE);
}

void HttpLibcurl::HandleCache::clearRequestOptions(CURL* handle)
{
    // The user data of every callback, so that a stale transfer can never
    // reach a request.
    curl_easy_setopt(handle, CURLOPT_PRIVATE, static_cast<void*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_READDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_SEEKDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, static_cast<void*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, static_cast<void*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, static_cast<void*>(nullptr));
    // The header list belonged to the request and is freed with it.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, static_cast<void*>(nullptr));
    // Back to a plain GET without a body.
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, static_cast<void*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(-1));
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(-1));
    // Comes last because setting CURLOPT_POSTFIELDS, even to null, also selects POST.
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
}

// Lists the libcurl options for a class without applying them. With mPipelining 5 the result holds
// HTTP/1 pipelining, length 5 and the per-host limit; with 0 or 1 pipelining is off. Both branches
// name the per-host limit because a multi handle keeps its options when the class changes: the 0,
// meaning no limit, undoes an earlier value.
std::vector<HttpLibcurl::MultiOption> HttpLibcurl::classMultiOptions(const HttpPolicyClass& options)
{
    std::vector<MultiOption> result;
    if (options.mPipelining > 1)
    {
        result.emplace_back(CURLMOPT_PIPELINING, long(CURLPIPE_HTTP1));
        result.emplace_back(CURLMOPT_MAX_PIPELINE_LENGTH, options.mPipelining);
        result.emplace_back(CURLMOPT_MAX_HOST_CONNECTIONS, options.mPerHostConnectionLimit);
    }
    else
    {
        result.emplace_back(CURLMOPT_PIPELINING, long(CURLPIPE_NOTHING));
        result.emplace_back(CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
    }
    result.emplace_back(CURLMOPT_MAX_TOTAL_CONNECTIONS, options.mConnectionLimit);
    return result;
}

HttpLibcurl::HttpLibcurl(HttpService* service)
    : mService(service), mPolicy(nullptr), mPolicyCount(0), mMultiHandles(nullptr), mActiveHandles(nullptr),
      mDirtyPolicy(nullptr), mCompletedInLastPass(false), mWaitingMulti(nullptr)
{
}

HttpPolicy& HttpLibcurl::getPolicy()
{
    return mPolicy ? *mPolicy : mService->getPolicy();
}

HttpLibcurl::~HttpLibcurl()
{
    shutdown();
}

void HttpLibcurl::start(int policyCount)
{
    if (!(policyCount <= int(HTTP_POLICY_CLASS_LIMIT)))
    {
        QD_LOG_ERROR("CoreHttp") << "ASSERT (policy_count <= HTTP_POLICY_CLASS_LIMIT)";
        return;
    }
    if (mMultiHandles)
    {
        QD_LOG_ERROR("CoreHttp") << "ASSERT (! mMultiHandles)";
        return;
    }
    if (policyCount < 0)
    {
        policyCount = 0;
    }
    mPolicyCount = policyCount;
    mMultiHandles = new CURLM*[policyCount];
    mActiveHandles = new int[policyCount];
    mDirtyPolicy = new bool[policyCount];
    for (int policy = 0; policy < policyCount; ++policy)
    {
        mMultiHandles[policy] = curl_multi_init();
        if (!mMultiHandles[policy])
        {
            // The null entry stays in the array; addOp refuses requests for this class and the
            // transport loops skip it.
            QD_LOG_ERROR("CoreHttp") << "Failed to allocate multi handle in libcurl.";
        }
        else
        {
            // libcurl otherwise keeps idle connections only up to four per
            // transfer added at the moment, and closes warm connections
            // whenever replies are away with their requesters. The class's
            // total limit still bounds how many exist.
            check_curl_multi_setopt(mMultiHandles[policy], CURLMOPT_MAXCONNECTS, CLASS_CONNECTION_CACHE);
        }
        mActiveHandles[policy] = 0;
        mDirtyPolicy[policy] = false;
        // Needs the array entries of this class filled in, as it reads the active count and the
        // multi handle. With a count of 0 it applies the class options at once instead of
        // postponing them.
        policyUpdated(policy);
    }
}

// Cancels the active requests while the multi handles still exist, since an easy handle has to be
// taken out of its multi handle before that is cleaned up. Pointers and count are cleared, so a
// second call finds nothing to do and start may be called again.
void HttpLibcurl::shutdown()
{
    while (!mActiveOps.empty())
    {
        opReqPtr_t op = *mActiveOps.begin();
        mActiveOps.erase(mActiveOps.begin());
        cancelRequest(op);
    }
    if (mMultiHandles)
    {
        for (int policy = 0; policy < mPolicyCount; ++policy)
        {
            if (mMultiHandles[policy])
            {
                curl_multi_cleanup(mMultiHandles[policy]);
            }
        }
        delete[] mMultiHandles;
        mMultiHandles = nullptr;
    }
    delete[] mActiveHandles;
    mActiveHandles = nullptr;
    delete[] mDirtyPolicy;
    mDirtyPolicy = nullptr;
    mPolicyCount = 0;
}

CURLM* HttpLibcurl::getMultiHandle(int policyClass) const
{
    if (policyClass < 0 || policyClass >= mPolicyCount || !mMultiHandles)
    {
        return nullptr;
    }
    return mMultiHandles[policyClass];
}

// Applies changed class options, but only while no request of the class is active. Otherwise it
// marks the class dirty and stalls it; further changes then do nothing more, as the options are
// read when they are applied. With two active requests, a change stalls the class, both finish,
// and a later processTransport pass finds a count of 0 and calls this again, which lifts the stall
// and sets the newest options.
void HttpLibcurl::policyUpdated(int policyClass)
{
    if (policyClass < 0 || policyClass >= mPolicyCount || !mMultiHandles)
    {
        return;
    }
    HttpPolicy& policy = getPolicy();
    if (!mActiveHandles[policyClass])
    {
        policy.stallPolicy(policyClass, false);
        mDirtyPolicy[policyClass] = false;

        CURLM* multi = mMultiHandles[policyClass];
        if (!multi)
        {
            return;
        }
        for (const MultiOption& option : classMultiOptions(policy.getClassOptions(policyClass)))
        {
            check_curl_multi_setopt(multi, option.first, option.second);
        }
    }
    else if (!mDirtyPolicy[policyClass])
    {
        mDirtyPolicy[policyClass] = true;
        policy.stallPolicy(policyClass, true);
    }
}

// For requests that never got into a multi handle: there is nothing to undo in mActiveOps or the
// counts, and the easy handle can go back directly. The pointer is cleared so that the handle is
// not returned twice.
void HttpLibcurl::failRequest(const opReqPtr_t& op, const HttpStatus& status)
{
    if (op->mCurlHandle)
    {
        mHandleCache.freeHandle(op->mCurlHandle);
        op->mCurlHandle = nullptr;
    }
    op->mCurlActive = false;
    op->mStatus = status;
    op->stageFromActive(mService);
}

void HttpLibcurl::addOp(const opReqPtr_t& op)
{
    // Compared unsigned, so that no class id wraps to a negative index.
    if (!(op->mReqPolicy < static_cast<HttpRequest::policy_t>(mPolicyCount)))
    {
        QD_LOG_ERROR("CoreHttp") << "ASSERT (op->mReqPolicy < mPolicyCount)";
        return;
    }
    if (!(mMultiHandles[op->mReqPolicy] != nullptr))
    {
        QD_LOG_ERROR("CoreHttp") << "ASSERT (mMultiHandles[op->mReqPolicy] != NULL)";
        return;
    }

    HttpStatus status = op->prepareRequest(getPolicy(), *this, mService);
    if (!status)
    {
        failRequest(op, status);
        return;
    }

    CURLMcode code = curl_multi_add_handle(mMultiHandles[op->mReqPolicy], op->mCurlHandle);
    if (code != CURLM_OK)
    {
        QD_LOG_WARN("CoreHttp") << "libcurl multi error detected:  " << curl_multi_strerror(code);
        failRequest(op, HttpStatus(HttpStatus::TYPE_CURL_MULTI, static_cast<short>(code)));
        return;
    }

    // Set only once libcurl has accepted the handle; completeRequest rejects requests without this
    // flag.
    op->mCurlActive = true;
    mActiveOps.insert(op);
    ++mActiveHandles[op->mReqPolicy];

    if (op->mTracing >= TRACE_STAGES)
    {
        QD_LOG_INFO("CoreHttp") << "TRACE, ToActiveQueue, Handle:  " << op->getHandle()
                                << ", Actives:  " << mActiveOps.size()
                                << ", Readies:  " << getPolicy().getReadyCount(op->mReqPolicy);
    }
}

HttpService::ELoopSpeed HttpLibcurl::processTransport()
{
    HttpService::ELoopSpeed result = HttpService::SPEED_IDLE;
    mCompletedInLastPass = false;
    for (int policy = 0; policy < mPolicyCount; ++policy)
    {
        CURLM* multi = mMultiHandles[policy];
        if (!multi)
        {
            continue;
        }
        if (mActiveHandles[policy] > 0)
        {
            int running = 0;
            CURLMcode code;
            do
            {
                running = 0;
                code = curl_multi_perform(multi, &running);
            } while (code == CURLM_CALL_MULTI_PERFORM && running);

            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
            {
                if (msg->msg == CURLMSG_DONE)
                {
                    // Handle and result are passed as copies, because msg is no longer valid once
                    // completeRequest removes the handle from the multi handle.
                    completeRequest(multi, msg->easy_handle, msg->data.result);
                    result = HttpService::SPEED_NORMAL;
                    mCompletedInLastPass = true;
                }
                else if (msg->msg != CURLMSG_NONE)
                {
                    QD_LOG_WARN_ONCE("CoreHttp")
                        << "Unexpected message from libcurl.  Msg code:  " << msg->msg;
                }
            }
        }
        else if (mDirtyPolicy[policy])
        {
            // Reached only in a pass that finds no active request, so a stalled class is released
            // in a pass after the one that saw its last completion.
            policyUpdated(policy);
        }
    }
    return mActiveOps.empty() ? result : HttpService::SPEED_NORMAL;
}

// Collects the sockets of the other active classes, for a wait that polls only one multi handle
// itself. A class that has no open socket yet leaves maxFd at -1 and adds nothing.
std::vector<curl_waitfd> HttpLibcurl::otherClassSockets(int skip) const
{
    std::vector<curl_waitfd> sockets;
    for (int policy = 0; policy < mPolicyCount; ++policy)
    {
        if (policy == skip || mActiveHandles[policy] <= 0 || !mMultiHandles[policy])
        {
            continue;
        }
        // Sockets numbered FD_SETSIZE or above are left out; the wait's time
        // limit still bounds how late their activity is seen.
        fd_set readSet;
        fd_set writeSet;
        fd_set exceptSet;
        FD_ZERO(&readSet);
        FD_ZERO(&writeSet);
        FD_ZERO(&exceptSet);
        int maxFd = -1;
        if (curl_multi_fdset(mMultiHandles[policy], &readSet, &writeSet, &exceptSet, &maxFd) != CURLM_OK)
        {
            continue;
        }
        for (int fd = 0; fd <= maxFd; ++fd)
        {
            short events = 0;
            if (FD_ISSET(fd, &readSet))
            {
                events |= CURL_WAIT_POLLIN;
            }
            if (FD_ISSET(fd, &writeSet))
            {
                events |= CURL_WAIT_POLLOUT;
            }
            if (FD_ISSET(fd, &exceptSet))
            {
                events |= CURL_WAIT_POLLPRI;
            }
            if (events)
            {
                sockets.push_back(curl_waitfd{fd, events, 0});
            }
        }
    }
    return sockets;
}

// Blocks up to the limit until a socket of an active class is ready or wakeup is called.
// curl_multi_poll serves one multi handle, so the first active class is polled and the others join
// as extra sockets. Returns at once, without asking hasWork, when no class is active.
void HttpLibcurl::waitForActivity(std::chrono::milliseconds limit, const std::function<bool()>& hasWork)
{
    int first = 0;
    while (first < mPolicyCount && (mActiveHandles[first] <= 0 || !mMultiHandles[first]))
    {
        ++first;
    }
    if (first >= mPolicyCount)
    {
        return;
    }
    CURLM* multi = mMultiHandles[first];
    std::vector<curl_waitfd> others = otherClassSockets(first);

    {
        // The mutex covers only the pointer and is not held during the poll, as wakeup has to take
        // it meanwhile.
        std::lock_guard<std::mutex> lock(mWaitMutex);
        mWaitingMulti = multi;
    }
    // Asked only now: work that arrives from here on wakes the wait, work
    // that arrived before is seen here.
    CURLMcode code = CURLM_OK;
    // A wakeup sent between this check and the poll is not lost: libcurl remembers it and the poll
    // returns at once.
    if (!hasWork || !hasWork())
    {
        code = curl_multi_poll(multi, others.empty() ? nullptr : others.data(),
                               static_cast<unsigned int>(others.size()), static_cast<int>(limit.count()),
                               nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(mWaitMutex);
        mWaitingMulti = nullptr;
    }
    // A wait that libcurl refuses must not turn the loop into a spin.
    if (code != CURLM_OK)
    {
        QD_LOG_WARN_ONCE("CoreHttp") << "libcurl multi error detected:  " << curl_multi_strerror(code);
        std::this_thread::sleep_for(limit);
    }
}

// For threads other than the waiting one. Holding the mutex during the call keeps waitForActivity
// from returning before libcurl is done with the multi handle.
void HttpLibcurl::wakeup()
{
    std::lock_guard<std::mutex> lock(mWaitMutex);
    if (mWaitingMulti)
    {
        curl_multi_wakeup(mWaitingMulti);
    }
}

bool HttpLibcurl::isWaiting() const
{
    std::lock_guard<std::mutex> lock(mWaitMutex);
    return mWaitingMulti != nullptr;
}

// Finishes a transfer that libcurl reports as done. The request is found through the value stored
// in CURLINFO_PRIVATE and must agree that it owns this easy handle and is active; otherwise the
// result is false. The order matters: status and statistics are read from the easy handle before
// it is removed and recycled, and the policy comes last, when the request no longer holds a
// libcurl handle.
bool HttpLibcurl::completeRequest(CURLM* multiHandle, CURL* handle, CURLcode status)
{
    char* privateValue = nullptr;
    CURLcode ccode = curl_easy_getinfo(handle, CURLINFO_PRIVATE, &privateValue);
    if (ccode != CURLE_OK)
    {
        QD_LOG_WARN("CoreHttp") << "libcurl error: " << ccode
                                << " Unable to retrieve operation handle from CURL handle";
        return false;
    }
    opReqPtr_t op = HttpOperation::fromHandle<HttpOpRequest>(static_cast<HttpHandle>(privateValue));
    if (!op)
    {
        QD_LOG_WARN("CoreHttp") << "Unable to locate operation by handle. May have expired!";
        return false;
    }
    if (op->mCurlHandle != handle || !op->mCurlActive)
    {
        QD_LOG_WARN("CoreHttp")
            << "libcurl handle and HttpOpRequest handle in disagreement or inactive request."
            << "  Handle:  " << static_cast<void*>(handle);
        return false;
    }
    auto found = mActiveOps.find(op);
    if (found == mActiveOps.end())
    {
        QD_LOG_WARN("CoreHttp") << "libcurl completion for request not on active list.  Continuing."
                                << "  Handle:  " << static_cast<void*>(handle);
        return false;
    }

    mActiveOps.erase(found);
    --mActiveHandles[op->mReqPolicy];
    op->mCurlActive = false;

    // A failure recorded earlier is kept; libcurl's result is stored only over a status that is
    // still good.
    if (op->mStatus)
    {
        op->mStatus = HttpStatus(HttpStatus::TYPE_CURL_EASY, static_cast<short>(status));
        if (status == CURLE_OK)
        {
            // libcurl also reports 0 when no response code was received; that falls outside 100 to
            // 999 and becomes CORE_BAD_HTTP_STATUS, while a 404 is stored as the status 404.
            long httpStatus = 0;
            if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &httpStatus) != CURLE_OK)
            {
                op->mStatus = HttpStatus(HttpStatus::TYPE_CORE, CORE_BAD_HTTP_STATUS);
            }
            else if (httpStatus < 100 || httpStatus > 999)
            {
                QD_LOG_WARN("CoreHttp")
                    << "Invalid HTTP response code (" << httpStatus << ") received from server.";
                op->mStatus = HttpStatus(HttpStatus::TYPE_CORE, CORE_BAD_HTTP_STATUS);
            }
            else
            {
                char* contentType = nullptr;
                ccode = curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType);
                if (ccode != CURLE_OK)
                {
                    QD_LOG_WARN("CoreHttp") << "CURL error:" << ccode << " Attempting to get content type.";
                }
                else if (contentType)
                {
                    op->mReplyConType = contentType;
                }
                op->mStatus = HttpStatus(static_cast<int>(httpStatus));
            }
        }
    }

    curl_off_t count = 0;
    if (curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &count) == CURLE_OK)
    {
        op->mStatsSizeDownload = static_cast<double>(count);
    }
    double seconds = 0.0;
    if (curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME, &seconds) == CURLE_OK)
    {
        op->mStatsTotalTime = seconds;
    }
    if (curl_easy_getinfo(handle, CURLINFO_SPEED_DOWNLOAD_T, &count) == CURLE_OK)
    {
        op->mStatsSpeedDownload = static_cast<double>(count);
    }

    // Has to leave the multi handle before it is recycled, because libcurl refuses to add an easy
    // handle that is still in one. Requests not marked mCurlPlain get the full reset.
    curl_multi_remove_handle(multiHandle, handle);
    mHandleCache.freeHandle(handle, !op->mCurlPlain);
    op->mCurlHandle = nullptr;

    if (op->mTracing >= TRACE_STAGES)
    {
        QD_LOG_INFO("CoreHttp") << "TRACE, RequestComplete, Handle:  " << op->getHandle()
                                << ", Status:  " << op->mStatus.toTerseString();
    }
    return getPolicy().stageAfterCompletion(op);
}

bool HttpLibcurl::cancel(HttpHandle handle)
{
    opReqPtr_t op = HttpOperation::fromHandle<HttpOpRequest>(handle);
    if (!op)
    {
        return false;
    }
    auto found = mActiveOps.find(op);
    if (found == mActiveOps.end())
    {
        return false;
    }
    cancelRequest(op);
    mActiveOps.erase(found);
    --mActiveHandles[op->mReqPolicy];
    return true;
}

// Shared by cancel and shutdown. It leaves mActiveOps and mActiveHandles alone: cancel updates
// both itself, while shutdown empties the set and then frees the counts.
void HttpLibcurl::cancelRequest(const opReqPtr_t& op)
{
    op->mCurlActive = false;
    if (op->mCurlHandle)
    {
        if (CURLM* multi = getMultiHandle(int(op->mReqPolicy)))
        {
            curl_multi_remove_handle(multi, op->mCurlHandle);
        }
        mHandleCache.freeHandle(op->mCurlHandle);
        op->mCurlHandle = nullptr;
    }
    if (op->mTracing >= TRACE_STAGES)
    {
        QD_LOG_INFO("CoreHttp") << "TRACE, RequestCanceled, Handle:  " << op->getHandle()
                                << ", Status:  " << op->mStatus.toTerseString();
    }
    op->cancel();
    // Counted as the scheduler counts requests cancelled while waiting.
    HTTPStats::countResultCode(op->mStatus.getType());
}

// Before start and after shutdown mPolicyCount is 0, so a class id of 0 or above logs the error
// and gets 0 without touching the array.
int HttpLibcurl::getActiveCountInClass(int policyClass) const
{
    if (!(policyClass < mPolicyCount))
    {
        QD_LOG_ERROR("CoreHttp") << "ASSERT (policy_class < mPolicyCount)";
        return 0;
    }
    if (policyClass < 0)
    {
        return 0;
    }
    return mActiveHandles[policyClass];
}

} // namespace QDCore
