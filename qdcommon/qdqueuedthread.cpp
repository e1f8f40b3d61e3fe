/*
 * Serves prioritised requests on a thread of its own or, without one, on whichever thread calls
 * update(). The data lock guards two containers: the hash finds a request by handle until it is
 * deleted, while the ordered queue holds it only while it waits for a turn. processNextRequest()
 * takes the first one, runs one step of it outside the lock, then finishes it or queues it again.
 * A finished request stays in the hash until auto-completion, completeRequest() or shutdown()
 * deletes it.
 */
#include "qdqueuedthread.h"

#include "qderror.h"
#include "qdtimer.h"
#include "qdtrace.h"

#include <chrono>

namespace
{
// Only logs: the caller carries on after a failed check.
void assertFailed(const char* condition)
{
    QD_LOG_ERROR() << "ASSERT (" << condition << ")";
}

// Hands the statistics gathered on this thread to the main thread's recorder.
void pushStatisticsToParent()
{
    QDTrace::ThreadRecorder* recorder = QDTrace::get_thread_recorder();
    if (recorder && recorder->getParent())
        recorder->pushToParent();
}
} // namespace

QDQueuedThread::QueuedRequest::QueuedRequest(handle_t handle, std::uint32_t priority, std::uint32_t flags)
    : QDSimpleHashEntry<handle_t>(handle), mPriority(priority), mFlags(flags)
{
}

QDQueuedThread::QueuedRequest::~QueuedRequest()
{
    // Reports a request destroyed by another route than deleteRequest(), which sets this status
    // just before deleting.
    if (mStatus.load() != STATUS_DELETE)
    {
        assertFailed("mStatus == STATUS_DELETE");
    }
}

void QDQueuedThread::QueuedRequest::finishRequest(bool)
{
}

void QDQueuedThread::QueuedRequest::deleteRequest()
{
    if (mStatus.load() == STATUS_INPROGRESS)
    {
        assertFailed("mStatus != STATUS_INPROGRESS");
    }
    setStatus(STATUS_DELETE);
    delete this;
}

QDQueuedThread::QDQueuedThread(const std::string& name, bool threaded, bool should_pause)
    : QDThread(name), mThreaded(threaded)
{
    if (mThreaded)
    {
        if (should_pause)
        {
            // Paused before it starts, the thread stops at the first checkPause() in run(), so
            // even startThread() waits for the unpause.
            pause();
        }
        start();
    }
}

QDQueuedThread::~QDQueuedThread()
{
    QDQueuedThread::shutdown();
}

void QDQueuedThread::shutdown()
{
    // When a subclass destructor has already shut the queue down, the call from the base
    // destructor ends here.
    if (mShutDown)
    {
        return;
    }
    // Quitting is set before the unpause, so a thread released from its pause sees the flag and
    // leaves its loop.
    setQuitting();
    unpause();

    bool stopped = true;
    if (mThreaded)
    {
        // Polled finely so that a thread that stops at once costs no more
        // than a millisecond; the bound stays 10 s.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!isStopped() && std::chrono::steady_clock::now() < deadline)
        {
            ms_sleep(1);
            yield();
        }
        if (!isStopped())
        {
            QD_LOG_WARN() << "~QDQueuedThread (" << getName() << ") timed out!";
            stopped = false;
        }
    }

    lockData();
    mShutDown = true;
    if (!stopped)
    {
        // The thread may still be inside a request or about to take one:
        // its requests are left to it rather than deleted under it.
        unlockData();
        return;
    }
    std::size_t active = 0;
    // The queue holds bare pointers to the requests deleted below, so it is emptied first.
    mRequestQueue.clear();
    while (QDSimpleHashEntry<handle_t>* entry = mRequestHash.takeAny())
    {
        auto* req = static_cast<QueuedRequest*>(entry);
        status_t status = req->getStatus();
        if (status == STATUS_QUEUED || status == STATUS_INPROGRESS)
        {
            // Takes the request out of STATUS_INPROGRESS, which deleteRequest() would report.
            req->setStatus(STATUS_ABORTED);
            ++active;
        }
        req->deleteRequest();
    }
    unlockData();

    if (active)
    {
        QD_LOG_WARN() << "~QDQueuedThread() called with active requests: " << active;
    }
}

QDQueuedThread::handle_t QDQueuedThread::generateHandle()
{
    lockData();
    handle_t handle;
    do
    {
        // The counter starts at 0, which is the null handle, so the first handle given out is 1.
        // After the counter wraps, handles still in the hash are skipped.
        handle = mNextHandle++;
    } while (handle == nullHandle() || mRequestHash.find(handle));
    unlockData();
    return handle;
}

bool QDQueuedThread::addRequest(QueuedRequest* req)
{
    if (isQuitting())
    {
        return false;
    }
    lockData();
    if (mShutDown)
    {
        unlockData();
        return false;
    }
    req->setStatus(STATUS_QUEUED);
    mRequestQueue.insert(req);
    mRequestHash.add(req);
    unlockData();

    if (!isStopped() && !isPaused() && mThreaded)
    {
        wake();
    }
    return true;
}

QDQueuedThread::QueuedRequest* QDQueuedThread::getRequest(handle_t handle)
{
    if (handle == nullHandle())
    {
        return nullptr;
    }
    lockData();
    auto* req = static_cast<QueuedRequest*>(mRequestHash.find(handle));
    unlockData();
    return req;
}

void QDQueuedThread::abortRequest(handle_t handle, bool autocomplete)
{
    lockData();
    if (auto* req = static_cast<QueuedRequest*>(mRequestHash.find(handle)))
    {
        // Only marks the request; the abort happens when it is next taken from the queue. A step
        // already running is not interrupted, and if it completes the request, that counts as
        // completed.
        std::uint32_t flags = FLAG_ABORT;
        if (autocomplete)
        {
            flags |= FLAG_AUTO_COMPLETE;
        }
        req->setFlags(flags);
    }
    unlockData();
}

void QDQueuedThread::setPriority(handle_t handle, std::uint32_t priority)
{
    lockData();
    if (auto* req = static_cast<QueuedRequest*>(mRequestHash.find(handle)))
    {
        // A request in progress is outside the queue, so its priority can be changed in place and
        // applies if it is queued again. A queued one must be taken out first, because the set is
        // sorted by priority.
        if (req->getStatus() == STATUS_INPROGRESS)
        {
            req->setPriority(priority);
        }
        else if (req->getStatus() == STATUS_QUEUED)
        {
            mRequestQueue.erase(req);
            req->setPriority(priority);
            mRequestQueue.insert(req);
        }
    }
    unlockData();
}

bool QDQueuedThread::completeRequest(handle_t handle)
{
    lockData();
    auto* req = static_cast<QueuedRequest*>(mRequestHash.find(handle));
    if (!req)
    {
        unlockData();
        return false;
    }
    if (req->getStatus() == STATUS_QUEUED)
    {
        assertFailed("req->getStatus() != STATUS_QUEUED");
    }
    if (req->getStatus() == STATUS_INPROGRESS)
    {
        assertFailed("req->getStatus() != STATUS_INPROGRESS");
    }
    mRequestHash.remove(handle);
    req->deleteRequest();
    unlockData();
    return true;
}

std::size_t QDQueuedThread::getPending()
{
    lockData();
    std::size_t pending = mRequestQueue.size();
    unlockData();
    return pending;
}

void QDQueuedThread::finish(QueuedRequest* req, bool completed)
{
    // The final status is in place before the hook runs. An auto-completing request leaves the
    // hash before it is deleted, so no lookup can return a dangling pointer.
    req->setStatus(completed ? STATUS_COMPLETE : STATUS_ABORTED);
    req->finishRequest(completed);
    if (req->getFlags() & FLAG_AUTO_COMPLETE)
    {
        mRequestHash.remove(req->getHandle());
        req->deleteRequest();
    }
}

std::size_t QDQueuedThread::processNextRequest()
{
    lockData();
    while (!mRequestQueue.empty())
    {
        QueuedRequest* req = *mRequestQueue.begin();
        mRequestQueue.erase(mRequestQueue.begin());
        // Aborted requests do not use up the call: the loop goes on to the next one. While
        // quitting, this drains the whole queue.
        if ((req->getFlags() & FLAG_ABORT) || isQuitting())
        {
            finish(req, false);
            continue;
        }
        if (req->getStatus() != STATUS_QUEUED)
        {
            assertFailed("req->getStatus() == STATUS_QUEUED");
        }
        req->setStatus(STATUS_INPROGRESS);
        // Read under the lock, since setPriority() may change it during the step. If the step
        // leaves work over, 0x1FFFFFFF leads to the sleep below and 0x20000000 does not.
        std::uint32_t start_priority = req->getPriority();
        unlockData();

        bool complete = req->processRequest();

        lockData();
        if (complete)
        {
            finish(req, true);
            unlockData();
        }
        else
        {
            req->setStatus(STATUS_QUEUED);
            mRequestQueue.insert(req);
            unlockData();
            if (start_priority < PRIORITY_NORMAL && mThreaded)
            {
                ms_sleep(1);
            }
        }
        if (mThreaded)
        {
            pushStatisticsToParent();
        }
        return getPending();
    }
    unlockData();
    return getPending();
}

std::size_t QDQueuedThread::update(float max_time_ms)
{
    if (!mThreaded && !mStarted)
    {
        startThread();
        mStarted = true;
    }
    return updateQueue(max_time_ms);
}

std::size_t QDQueuedThread::updateQueue(float max_time_ms)
{
    // With a thread, the caller does no work here; it only lifts a pause when requests are
    // waiting.
    if (mThreaded)
    {
        std::size_t pending = getPending();
        if (pending > 0)
        {
            unpause();
        }
        return pending;
    }
    // A limit of 0 means no limit: requests are run, and unfinished ones run again, until the
    // queue is empty.
    if (max_time_ms == 0.f)
    {
        while (processNextRequest() > 0)
        {
        }
        return 0;
    }
    // 5 ms becomes 0.005 s. The time is checked only after a request, so at least one call is made
    // and a long step can overrun the limit.
    const float max_time = max_time_ms * 0.001f;
    QDTimer timer;
    std::size_t pending;
    do
    {
        pending = processNextRequest();
    } while (pending > 0 && timer.getElapsedTimeF32() <= max_time);
    return pending;
}

bool QDQueuedThread::runCondition()
{
    lockData();
    // During a step the queue may be empty, but mIdle is false then, so the thread still counts as
    // having work.
    bool result = !(mRequestQueue.empty() && mIdle.load());
    unlockData();
    return result;
}

void QDQueuedThread::run()
{
    checkPause();
    startThread();
    mStarted = true;

    for (;;)
    {
        checkPause();
        if (isQuitting())
        {
            break;
        }
        mIdle = false;
        threadedUpdate();
        if (processNextRequest() == 0)
        {
            mIdle = true;
            ms_sleep(1);
        }
    }

    // Covers statistics gathered since the last processed request.
    pushStatisticsToParent();
    endThread();
    QD_LOG_INFO() << "QDQueuedThread " << getName() << " EXITING.";
}
