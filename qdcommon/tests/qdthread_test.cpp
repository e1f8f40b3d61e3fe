/*
 * Drives the thread class through its life: start, sleep, wake, pause, quit, re-entry after a
 * continue error, and ownership of recorders and pools. Small subclasses supply the thread bodies
 * and report back through atomics or a mutex with a condition variable, so the tests wait for
 * events instead of sleeping. A body sleeps in checkPause() until runCondition() allows it on or
 * the thread is told to quit. Tests call shutdown() before they read plain fields or final counts,
 * since the worker has finished by then.
 */
#include "qdapr.h"
#include "qderrorcontrol.h"
#include "qdexception.h"
#include "qdlogcapture.h"
#include "qdthread.h"
#include "qdtrace.h"
#include "qdworkerthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
// Counts how often it finds work; reports each pass to the test.
class Worker : public QDThread
{
public:
    Worker() : QDThread("Worker") {}
    // The thread is stopped here, while the mutex, the condition variable and the overridden
    // methods still exist. Left to the base destructor, run() could go on using members already
    // destroyed.
    ~Worker() override { shutdown(); }

    void setHasWork(bool hasWork)
    {
        // Both the test and the worker set this flag, so it is changed under the thread's data
        // lock.
        lockData();
        mHasWork = hasWork;
        unlockData();
    }

    // Waits until the worker has made at least that many passes.
    void waitForPasses(int passes)
    {
        std::unique_lock<std::mutex> lock(mPassMutex);
        // The condition is a running count, so a pass made before the wait starts is not missed.
        mPassChanged.wait(lock, [&] { return mPasses >= passes; });
    }

    int passes()
    {
        std::lock_guard<std::mutex> lock(mPassMutex);
        return mPasses;
    }

    std::atomic<bool> mSawRecorder{false};

protected:
    bool runCondition() override { return mHasWork; }

    void run() override
    {
        mSawRecorder = QDTrace::get_thread_recorder() != nullptr;
        while (!isQuitting())
        {
            // The thread sleeps here and may be woken by a shutdown as well as by work. Hence the
            // second check below: without it, quitting would be counted as a pass.
            checkPause();
            if (isQuitting())
                break;
            // Take the work before reporting, so new work is not lost.
            setHasWork(false);
            {
                // The count changes under the mutex, so a waiter cannot miss the notification
                // between testing the count and going to sleep.
                std::lock_guard<std::mutex> lock(mPassMutex);
                ++mPasses;
            }
            mPassChanged.notify_all();
        }
    }

private:
    bool mHasWork = false;
    std::mutex mPassMutex;
    std::condition_variable mPassChanged;
    int mPasses = 0;
};

// The body returns at once. The destructor does not call shutdown(), so a test that starts this
// thread does so itself.
class Quick : public QDThread
{
public:
    Quick() : QDThread("Quick") {}
    std::atomic<bool> mRan{false};

protected:
    void run() override { mRan = true; }
};

// Throws a continue error on each of its first failures runs, then returns;
// with waitForQuit it throws only once asked to quit.
class Stumbler : public QDThread
{
public:
    // With failures at 1, run 1 throws and run 2 returns. A number far above the re-entry limit
    // stands for a body that fails on each run.
    Stumbler(int failures, bool waitForQuit = false)
        : QDThread("Stumbler"), mFailures(failures), mWaitForQuit(waitForQuit)
    {
    }
    ~Stumbler() override { shutdown(); }
    std::atomic<int> mRuns{0};
    std::thread::id mRanOn;

protected:
    void run() override
    {
        // Not atomic, so it is read after shutdown(), when the worker no longer writes it.
        mRanOn = std::this_thread::get_id();
        // As runCondition() is false, checkPause() sleeps until the thread is asked to quit, and
        // the throw then falls into the quitting phase.
        while (mWaitForQuit && !isQuitting())
            checkPause();
        int runs = ++mRuns;
        // Wakes a test blocked in wait() on this counter, before the throw can leave the function.
        mRuns.notify_all();
        if (runs <= mFailures)
            throw QDContinueError("tripped");
    }
    bool runCondition() override { return false; }

private:
    int mFailures;
    bool mWaitForQuit;
};

class Warner : public QDThread
{
public:
    Warner() : QDThread("Warner") {}
    // Starts as true, so reading false afterwards proves that the body ran and got its answer on
    // the other thread.
    std::atomic<bool> mOnMain{true};

protected:
    void run() override
    {
        mOnMain = on_main_thread();
        assert_main_thread();
    }
};
} // namespace

TEST(QDThread, NeverStartedShutsDownAtOnce)
{
    Quick thread;
    EXPECT_TRUE(thread.isStopped());
    // A thread without a body to finish has to stay stopped when asked to quit; if it left that
    // state, nothing would bring it back.
    thread.setQuitting();
    EXPECT_TRUE(thread.isStopped());
    thread.shutdown();
    thread.shutdown();
    EXPECT_FALSE(thread.mRan);
    EXPECT_EQ(thread.getName(), "Quick");
}

TEST(QDThread, BodyThatReturnsLeavesItStoppedAndStartsOnce)
{
    QDError::resetSettings();
    qdtest::LogCapture capture;
    Quick thread;
    thread.start();
    thread.start();
    thread.shutdown();
    EXPECT_TRUE(thread.mRan);
    EXPECT_TRUE(thread.isStopped());
    thread.start();
    EXPECT_TRUE(thread.isStopped());
    // Two refused starts: the one right after the first, and the one after the body had ended. A
    // finished thread cannot be started again.
    EXPECT_EQ(capture.count("thread Quick was already started"), 2u);
}

TEST(QDThread, SleepsUntilWokenWithWork)
{
    Worker worker;
    worker.start();
    EXPECT_TRUE(worker.isRunning());
    worker.setHasWork(true);
    worker.wake();
    // The second piece of work waits for the first pass. The flag holds one state and not a count,
    // so setting it twice in a row could end in a single pass.
    worker.waitForPasses(1);
    worker.setHasWork(true);
    worker.wake();
    worker.waitForPasses(2);
    worker.shutdown();
    EXPECT_TRUE(worker.isStopped());
    EXPECT_EQ(worker.passes(), 2);
}

TEST(QDThread, PausedThreadStillQuitsOnShutdown)
{
    Worker worker;
    // Paused before the start, so the worker cannot make a pass before the pause takes hold.
    worker.pause();
    worker.start();
    worker.setHasWork(true);
    worker.wake();
    EXPECT_TRUE(worker.isPaused());
    worker.shutdown();
    EXPECT_TRUE(worker.isStopped());
    EXPECT_EQ(worker.passes(), 0);
}

TEST(QDThread, UnpauseLetsPendingWorkRun)
{
    Worker worker;
    worker.pause();
    worker.start();
    worker.setHasWork(true);
    // No wake() follows: lifting the pause has to be enough for work that was set while paused.
    worker.unpause();
    worker.waitForPasses(1);
    worker.shutdown();
    EXPECT_EQ(worker.passes(), 1);
}

TEST(QDThread, RunsWithChildRecorderOfTheMaster)
{
    QDTrace::ThreadRecorder master;
    // The master is set before the worker starts, so that the new thread finds it. The inner block
    // ends the worker, and its child recorder with it, while the master still exists.
    QDTrace::set_master_thread_recorder(&master);
    {
        Worker worker;
        worker.start();
        worker.setHasWork(true);
        worker.wake();
        worker.waitForPasses(1);
        EXPECT_EQ(master.getChildCount(), 1u);
        EXPECT_TRUE(worker.mSawRecorder);
    }
    EXPECT_EQ(master.getChildCount(), 0u);
    // The master is a local variable, so the global pointer has to be cleared before it goes out
    // of scope.
    QDTrace::set_master_thread_recorder(nullptr);
}

TEST(QDThread, MainThreadCheckWarnsElsewhere)
{
    QDError::resetSettings();
    ASSERT_TRUE(on_main_thread());
    qdtest::LogCapture capture;
    assert_main_thread();
    EXPECT_EQ(capture.size(), 0u);
    Warner warner;
    warner.start();
    warner.shutdown();
    EXPECT_FALSE(warner.mOnMain);
    ASSERT_EQ(capture.size(), 1u);
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "Illegal execution from thread id 0x"));
    EXPECT_TRUE(capture.contains(" outside main thread 0x"));
}

TEST(QDTraceThreadRecorder, ChildrenRegisterWithTheirParent)
{
    QDTrace::ThreadRecorder master;
    EXPECT_EQ(QDTrace::get_thread_recorder(), &master);
    {
        QDTrace::ThreadRecorder child(master);
        EXPECT_EQ(child.getParent(), &master);
        EXPECT_EQ(master.getChildCount(), 1u);
        // Removed by hand first; the child's destructor then runs on a child no longer listed and
        // has to cope with that.
        master.removeChildRecorder(&child);
        EXPECT_EQ(master.getChildCount(), 0u);
    }
    QDTrace::ThreadRecorder* child = new QDTrace::ThreadRecorder(master);
    EXPECT_EQ(master.getChildCount(), 1u);
    delete child;
    EXPECT_EQ(master.getChildCount(), 0u);
}

TEST(QDThread, ContinueErrorReentersRun)
{
    QDError::resetSettings();
    qdtest::LogCapture capture;
    Stumbler thread(1);
    thread.start();
    // wait() returns once the counter differs from the value passed, so the loop steps from 0 or 1
    // up to 2. Shutting down before the second run would end the thread without the re-entry under
    // test.
    for (int runs = thread.mRuns; runs < 2; runs = thread.mRuns)
        thread.mRuns.wait(runs);
    thread.shutdown();
    EXPECT_EQ(thread.mRuns, 2);
    // Equal ids show that run() was entered again on the same thread, not on a new one.
    EXPECT_EQ(thread.getID(), thread.mRanOn);
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "#THREAD#"));
    EXPECT_TRUE(capture.contains(
        "ContinueException on thread 'Stumbler' reentering run(). Error what is: 'tripped'"));
    EXPECT_FALSE(capture.contains("not reentering"));
}

TEST(QDThread, ContinueErrorsDoNotHoldTheThreadForever)
{
    QDError::resetSettings();
    {
        // A body that always fails stops by itself after a bounded number of
        // re-entries.
        qdtest::LogCapture capture;
        Stumbler thread(1000000);
        thread.start();
        // Polled without shutdown(), because a quit request would end the thread early and hide
        // the limit.
        while (!thread.isStopped())
            QDThread::yield();
        // The first run is not a re-entry, hence the one added: 100 re-entries make the 101 errors
        // named in the message.
        EXPECT_EQ(thread.mRuns, QDThread::MAX_RUN_REENTRIES + 1);
        EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN,
                                     "not reentering run() on thread 'Stumbler' after 101 "
                                     "ContinueExceptions"));
    }
    {
        // A failure while quitting ends the thread at once.
        qdtest::LogCapture capture;
        Stumbler thread(1000000, true);
        thread.start();
        thread.shutdown();
        EXPECT_EQ(thread.mRuns, 1);
        EXPECT_TRUE(thread.isStopped());
        EXPECT_TRUE(capture.contains("after 1 ContinueExceptions"));
    }
}

namespace
{
class Pooled : public QDThread
{
public:
    // The pool is handed over to the base class, which is why nothing here deletes it.
    Pooled() : QDThread("Pooled") { setLocalAPRFilePool(new QDVolatileAPRPool(true)); }

protected:
    void run() override {}
};
} // namespace

TEST(QDThread, OwnsTheLocalPoolItIsGiven)
{
    // APR has to be up before the first pool is made, and the inner block destroys the threads
    // with their pools before it is shut down.
    qd_init_apr();
    {
        Quick plain;
        EXPECT_EQ(plain.getLocalAPRFilePool(), nullptr);
        Pooled pooled;
        ASSERT_NE(pooled.getLocalAPRFilePool(), nullptr);
        EXPECT_NE(pooled.getLocalAPRFilePool()->getVolatileAPRPool(), nullptr);
        pooled.getLocalAPRFilePool()->clearVolatileAPRPool();
        pooled.start();
        pooled.shutdown();

        QDWorkerThread worker("PooledWorker", false);
        EXPECT_NE(worker.getLocalAPRFilePool(), nullptr);
    }
    qd_cleanup_apr();
    // Without APR there is no pool to make.
    QDWorkerThread worker("PoollessWorker", false);
    EXPECT_EQ(worker.getLocalAPRFilePool(), nullptr);
}
