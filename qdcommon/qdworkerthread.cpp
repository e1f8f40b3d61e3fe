/*
 * Runs the work of long-lived worker objects on a queued thread and deletes them once that work is
 * over. addWork() queues a request that names the worker; processing it calls doWork() until the
 * work is complete, then finishRequest() sets WCF_WORK_DONE. The owner polls checkWork(), which
 * calls endWork() and gives the request up, so that new work can be added. scheduleDelete() puts
 * the worker on the delete list instead, and update() aborts what is still pending and deletes the
 * worker on a later pass. The work flags are atomic because both threads change them.
 */
#include "qdworkerthread.h"

#include "qdapr.h"
#include "qderror.h"

#include <vector>

namespace
{
// Only logs: the caller carries on, so the code after each check still runs when its condition is
// broken.
void assertFailed(const char* condition)
{
    QD_LOG_ERROR() << "ASSERT (" << condition << ")";
}

// Replaces the owner's chosen priority once update() has asked for a request to be aborted.
constexpr std::uint32_t PRIORITY_ABORTING = 0x7fffffff;
} // namespace

QDWorkerThread::WorkRequest::WorkRequest(handle_t handle, std::uint32_t priority, QDWorkerClass* workerclass,
                                         std::int32_t param)
    : QueuedRequest(handle, priority, 0), mWorkerClass(workerclass), mParam(param)
{
}

bool QDWorkerThread::WorkRequest::processRequest()
{
    // setWorking() releases the worker's mutex before it returns, so doWork() runs unlocked and
    // the owner can call checkWork() or setPriority() during a long step.
    mWorkerClass->setWorking(true);
    bool complete = mWorkerClass->doWork(mParam);
    mWorkerClass->setWorking(false);
    return complete;
}

void QDWorkerThread::WorkRequest::finishRequest(bool completed)
{
    mWorkerClass->finishWork(mParam, completed);
    std::uint32_t flags = QDWorkerClass::WCF_WORK_DONE;
    if (!completed)
    {
        flags |= QDWorkerClass::WCF_WORK_ABORTED;
    }
    // Set after finishWork() has returned, since update() takes WCF_WORK_DONE as leave to delete
    // the worker. Aborted work sets both flags, 0x10 | 0x20 = 0x30, so it counts as done too.
    mWorkerClass->setFlags(flags);
}

QDWorkerThread::QDWorkerThread(const std::string& name, bool threaded, bool should_pause)
    : QDQueuedThread(name, threaded, should_pause)
{
    // A pool can only be made once APR is initialised.
    if (!getLocalAPRFilePool() && qd_apr_is_initialized())
    {
        setLocalAPRFilePool(new QDVolatileAPRPool(true));
    }
}

QDWorkerThread::~QDWorkerThread()
{
    // Done here and not left to the base destructor, which runs only after mDeleteList and
    // mDeleteMutex are destroyed, while update() uses both.
    shutdown();
    if (!mDeleteList.empty())
    {
        QD_LOG_WARN() << "Worker Thread: " << getName() << " destroyed with " << mDeleteList.size()
                      << " entries in delete list.";
    }
}

void QDWorkerThread::clearDeleteList()
{
    if (!mDeleteList.empty())
    {
        QD_LOG_WARN() << "Worker Thread: " << getName() << " destroyed with " << mDeleteList.size()
                      << " entries in delete list.";
    }
    mDeleteMutex.lock();
    for (QDWorkerClass* worker : mDeleteList)
    {
        // With a zero handle the worker's destructor does not look up a request.
        worker->mRequestHandle = 0;
        worker->clearFlags(QDWorkerClass::WCF_HAVE_WORK);
        delete worker;
    }
    mDeleteList.clear();
    mDeleteMutex.unlock();
}

// A scheduled worker with unfinished work needs more than one pass: one asks for the abort, and a
// later one finds WCF_WORK_DONE and deletes it. The list lock is held only while workers are
// sorted into the two local lists, so worker destructors run without it and may schedule other
// workers.
std::size_t QDWorkerThread::update(float max_time_ms)
{
    std::size_t result = QDQueuedThread::update(max_time_ms);

    std::vector<QDWorkerClass*> delete_list;
    std::vector<QDWorkerClass*> abort_list;
    mDeleteMutex.lock();
    for (auto it = mDeleteList.begin(); it != mDeleteList.end();)
    {
        QDWorkerClass* worker = *it;
        // A worker that refuses stays listed, is not asked to abort, and is asked again at the
        // next update.
        if (!worker->deleteOK())
        {
            ++it;
        }
        else if (worker->getFlags(QDWorkerClass::WCF_WORK_DONE))
        {
            delete_list.push_back(worker);
            it = mDeleteList.erase(it);
        }
        else
        {
            // A worker already asked to abort just stays listed until its request ends, so the
            // abort is sent once.
            if (!worker->getFlags(QDWorkerClass::WCF_ABORT_REQUESTED))
            {
                abort_list.push_back(worker);
            }
            ++it;
        }
    }
    mDeleteMutex.unlock();

    for (QDWorkerClass* worker : abort_list)
    {
        worker->mMutex.lock();
        if (worker->mRequestHandle)
        {
            abortRequest(worker->mRequestHandle, false);
            setPriority(worker->mRequestHandle, PRIORITY_ABORTING);
            worker->setFlags(QDWorkerClass::WCF_ABORT_REQUESTED);
        }
        else
        {
            // Nothing pending, so nothing to wait for: without this a worker
            // that never had work would stay in the list for good.
            worker->setFlags(QDWorkerClass::WCF_WORK_DONE);
        }
        worker->mMutex.unlock();
    }

    for (QDWorkerClass* worker : delete_list)
    {
        // A handle left here means the owner never collected the result through checkWork(). The
        // request is given up in its place, without a call to endWork().
        if (worker->mRequestHandle)
        {
            completeRequest(worker->mRequestHandle);
            worker->mRequestHandle = 0;
            worker->clearFlags(QDWorkerClass::WCF_HAVE_WORK);
        }
        delete worker;
    }

    // For example, a base result of 1 with two workers deleted and one on the abort list gives 4.
    return result + delete_list.size() + abort_list.size();
}

QDWorkerThread::handle_t QDWorkerThread::addWorkRequest(QDWorkerClass* workerclass, std::int32_t param,
                                                        std::uint32_t priority)
{
    handle_t handle = generateHandle();
    auto* req = new WorkRequest(handle, priority, workerclass, param);
    if (!addRequest(req))
    {
        QD_LOG_ERROR() << "add called after QDWorkerThread::cleanupClass()";
    }
    return handle;
}

void QDWorkerThread::addToDeleteList(QDWorkerClass* workerclass)
{
    mDeleteMutex.lock();
    mDeleteList.push_back(workerclass);
    mDeleteMutex.unlock();
}

QDWorkerClass::QDWorkerClass(QDWorkerThread* workerthread, const std::string& name)
    : mWorkerThread(workerthread), mWorkerClassName(name)
{
    if (!mWorkerThread)
    {
        QD_LOG_ERROR() << "QDWorkerClass() called with NULL workerthread: " << name;
    }
}

// Expects an idle worker that was scheduled for deletion, with its mutex free and any request it
// still holds complete or aborted. A breach is logged and destruction goes ahead.
QDWorkerClass::~QDWorkerClass()
{
    if (mWorkFlags.load() & WCF_WORKING)
    {
        assertFailed("!(mWorkFlags & WCF_WORKING)");
    }
    if (!(mWorkFlags.load() & WCF_DELETE_REQUESTED))
    {
        assertFailed("mWorkFlags & WCF_DELETE_REQUESTED");
    }
    if (mMutex.isLocked())
    {
        assertFailed("!mMutex.isLocked()");
    }
    if (mRequestHandle)
    {
        auto* workreq = static_cast<QDWorkerThread::WorkRequest*>(mWorkerThread->getRequest(mRequestHandle));
        if (!workreq)
        {
            QD_LOG_ERROR() << "QDWorkerClass destroyed with stale work handle";
        }
        else if (workreq->getStatus() != QDQueuedThread::STATUS_ABORTED &&
                 workreq->getStatus() != QDQueuedThread::STATUS_COMPLETE)
        {
            QD_LOG_ERROR() << "QDWorkerClass destroyed with active worker! Worker Status: "
                           << workreq->getStatus();
        }
    }
}

void QDWorkerClass::finishWork(std::int32_t, bool)
{
}

void QDWorkerClass::setWorking(bool working)
{
    // The lock keeps WCF_WORKING from changing in the middle of the owner's addWork() or
    // checkWork().
    mMutex.lock();
    if (working)
    {
        if (mWorkFlags.load() & WCF_WORKING)
        {
            assertFailed("!(mWorkFlags & WCF_WORKING)");
        }
        setFlags(WCF_WORKING);
    }
    else
    {
        if (!(mWorkFlags.load() & WCF_WORKING))
        {
            assertFailed("(mWorkFlags & WCF_WORKING)");
        }
        clearFlags(WCF_WORKING);
    }
    mMutex.unlock();
}

void QDWorkerClass::addWork(std::int32_t param, std::uint32_t priority)
{
    mMutex.lock();
    if (mWorkFlags.load() & (WCF_WORKING | WCF_HAVE_WORK))
    {
        assertFailed("!(mWorkFlags & (WCF_WORKING|WCF_HAVE_WORK))");
    }
    if (mRequestHandle != 0)
    {
        QD_LOG_ERROR() << "QDWorkerClass attempt to add work with active worker!";
    }
    startWork(param);
    // Cleared before the request is queued: the thread could finish the work soon after, and
    // clearing later could wipe the new WCF_WORK_DONE that update() waits for.
    clearFlags(WCF_WORK_DONE | WCF_WORK_ABORTED);
    setFlags(WCF_HAVE_WORK);
    // The thread may pick the request up at once, but setWorking() has to wait for mMutex, so
    // doWork() starts only after the handle is stored.
    mRequestHandle = mWorkerThread->addWorkRequest(this, param, priority);
    mMutex.unlock();
}

bool QDWorkerClass::checkWork(bool aborting)
{
    mMutex.lock();
    bool complete = true;
    if (mRequestHandle != 0)
    {
        auto* workreq = static_cast<QDWorkerThread::WorkRequest*>(mWorkerThread->getRequest(mRequestHandle));
        if (!workreq)
        {
            if (mWorkerThread->isRunning())
            {
                assertFailed("workreq");
            }
            // The thread's shutdown has deleted the request.
            mRequestHandle = 0;
            clearFlags(WCF_HAVE_WORK);
        }
        else
        {
            QDQueuedThread::status_t status = workreq->getStatus();
            if (status == QDQueuedThread::STATUS_COMPLETE || status == QDQueuedThread::STATUS_ABORTED)
            {
                if (getFlags(WCF_WORKING))
                {
                    assertFailed("!(getFlags(WCF_WORKING))");
                }
                // The param is read from the request, so this comes before completeRequest() gives
                // the request up.
                endWork(workreq->getParam(), status == QDQueuedThread::STATUS_ABORTED);
                mWorkerThread->completeRequest(mRequestHandle);
                mRequestHandle = 0;
                clearFlags(WCF_HAVE_WORK);
            }
            else
            {
                // Passing aborting does not request an abort; it states that one was already
                // requested, which is checked here.
                if (aborting && !(workreq->getFlags() & QDQueuedThread::FLAG_ABORT))
                {
                    assertFailed("!aborting || (workreq->getFlags() & QDQueuedThread::FLAG_ABORT)");
                }
                complete = false;
            }
        }
    }
    mMutex.unlock();
    return complete;
}

void QDWorkerClass::setPriority(std::uint32_t priority)
{
    mMutex.lock();
    // Without a pending request the new priority is dropped, and getPriority() keeps its old
    // value.
    if (mRequestHandle != 0 && priority != mRequestPriority)
    {
        mRequestPriority = priority;
        mWorkerThread->setPriority(mRequestHandle, priority);
    }
    mMutex.unlock();
}

void QDWorkerClass::scheduleDelete()
{
    bool do_delete = false;
    mMutex.lock();
    // Only the first call lists the worker; a second entry would have it deleted twice.
    if (!(mWorkFlags.load() & WCF_DELETE_REQUESTED))
    {
        setFlags(WCF_DELETE_REQUESTED);
        do_delete = true;
    }
    mMutex.unlock();
    // Done after the unlock, because update() may delete this object as soon as it is listed, and
    // its mutex with it.
    if (do_delete)
    {
        mWorkerThread->addToDeleteList(this);
    }
}
