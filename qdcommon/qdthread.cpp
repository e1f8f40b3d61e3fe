#include "qdthread.h"

#include "qdapr.h"
#include "qderror.h"
#include "qderrorcontrol.h"
#include "qdexception.h"
#include "qdmutex.h"
#include "qdtimer.h"
#include "qdtrace.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <system_error>

namespace
{
// Lets shutdown() see a thread stop as soon as it does, instead of at its
// next 100 ms check.
std::mutex sStopMutex;
std::condition_variable sStopCondition;

struct MainThread
{
    std::thread::id mID = std::this_thread::get_id();
    pthread_t mHandle = pthread_self();
};

// Recorded by the first caller, under thread-safe static initialisation.
const MainThread& mainThread()
{
    static const MainThread sMainThread;
    return sMainThread;
}
} // namespace

QDThread::QDThread(const std::string& name, apr_pool_t*)
    : mName(name), mRunCondition(new QDCondition), mDataLock(new QDMutex)
{
}

QDThread::~QDThread()
{
    QDThread::shutdown();
    mLocalAPRFilePoolp.reset();
}

void QDThread::setLocalAPRFilePool(QDVolatileAPRPool* pool)
{
    mLocalAPRFilePoolp.reset(pool);
}

void QDThread::threadFunction(QDThread* thread)
{
    thread->mID.store(std::this_thread::get_id());
    QDTrace::ThreadRecorder* master = QDTrace::get_master_thread_recorder();
    thread->mRecorder = master ? new QDTrace::ThreadRecorder(*master) : new QDTrace::ThreadRecorder();

    for (int reentries = 0;; ++reentries)
    {
        try
        {
            thread->run();
            break;
        }
        catch (const QDContinueError& error)
        {
            QD_LOG_WARN("THREAD") << "ContinueException on thread '" << thread->mName
                                  << "' reentering run(). Error what is: '" << error.what() << "'";
            QDError::QDCallStacks::print();
            QD_LOG_UNHANDLED_EXCEPTION("QDThread");
        }
        // A body that keeps failing, or fails while asked to quit, must not
        // hold the thread (and its owner's shutdown) forever.
        if (!thread->isRunning() || reentries >= MAX_RUN_REENTRIES)
        {
            QD_LOG_WARN("THREAD") << "not reentering run() on thread '" << thread->mName << "' after "
                                  << reentries + 1 << " ContinueExceptions";
            break;
        }
    }

    delete thread->mRecorder;
    thread->mRecorder = nullptr;
    {
        std::lock_guard<std::mutex> lock(sStopMutex);
        thread->mStatus.store(STOPPED);
    }
    sStopCondition.notify_all();
}

void QDThread::start()
{
    if (mThread || !mDataLock)
    {
        QD_LOG_WARN() << "thread " << mName << " was already started";
        return;
    }
    mStatus.store(RUNNING);
    try
    {
        mThread = std::make_unique<std::thread>(&QDThread::threadFunction, this);
    }
    catch (const std::system_error& error)
    {
        mStatus.store(STOPPED);
        QD_LOG_WARN() << "failed to start thread " << mName << " " << error.what();
    }
}

void QDThread::shutdown()
{
    if (mThread)
    {
        if (!isStopped())
        {
            setQuitting();
            for (int check = 0; check < 600; ++check)
            {
                {
                    std::unique_lock<std::mutex> lock(sStopMutex);
                    if (sStopCondition.wait_for(lock, std::chrono::milliseconds(100),
                                                [this] { return isStopped(); }))
                        break;
                }
                yield();
            }
        }
        if (!isStopped())
        {
            // The thread would not stop. It may still be inside its lock or
            // condition, so those are left to it rather than deleted.
            pthread_cancel(mThread->native_handle());
            mThread->detach();
            mThread.reset();
            // The thread may still be unwinding and writing its recorder, so
            // the recorder is detached from the master and left to it.
            if (mRecorder)
            {
                if (QDTrace::ThreadRecorder* master = QDTrace::get_master_thread_recorder())
                    master->removeChildRecorder(mRecorder);
                mRecorder = nullptr;
            }
            mRunCondition = nullptr;
            mDataLock = nullptr;
            mStatus.store(STOPPED);
            return;
        }
        mThread->join();
        mThread.reset();
    }
    delete mRunCondition;
    mRunCondition = nullptr;
    delete mDataLock;
    mDataLock = nullptr;
    if (mRecorder)
    {
        if (QDTrace::ThreadRecorder* master = QDTrace::get_master_thread_recorder())
            master->removeChildRecorder(mRecorder);
        mRecorder = nullptr;
    }
}

void QDThread::checkPause()
{
    lockData();
    while (isRunning() && (mPaused || !runCondition()))
    {
        // Take the condition's mutex before letting go of the data lock: a
        // wake() decided under the data lock then signals only once this
        // thread is waiting, and cannot be lost.
        mRunCondition->lock();
        unlockData();
        mRunCondition->wait();
        mRunCondition->unlock();
        lockData();
    }
    unlockData();
}

void QDThread::pause()
{
    mPaused = true;
}

void QDThread::unpause()
{
    mPaused = false;
    wake();
}

void QDThread::wake()
{
    if (!mDataLock)
        return;
    lockData();
    if (!isRunning() || (!mPaused && runCondition()))
    {
        mRunCondition->lock();
        mRunCondition->signal();
        mRunCondition->unlock();
    }
    unlockData();
}

void QDThread::setQuitting()
{
    if (!mDataLock)
        return;
    lockData();
    int running = RUNNING;
    mStatus.compare_exchange_strong(running, QUITTING);
    mRunCondition->lock();
    mRunCondition->broadcast();
    mRunCondition->unlock();
    unlockData();
}

void QDThread::lockData()
{
    mDataLock->lock();
}

void QDThread::unlockData()
{
    mDataLock->unlock();
}

void QDThread::yield()
{
    sched_yield();
}

std::thread::id QDThread::currentID()
{
    return std::this_thread::get_id();
}

bool on_main_thread()
{
    return std::this_thread::get_id() == mainThread().mID;
}

void assert_main_thread()
{
    const MainThread& main = mainThread();
    if (std::this_thread::get_id() != main.mID)
    {
        QD_LOG_WARN() << "Illegal execution from thread id " << reinterpret_cast<void*>(pthread_self())
                      << " outside main thread " << reinterpret_cast<void*>(main.mHandle);
    }
}
