/*
 * Tests workers that hand one job at a time to a queue thread and are deleted through that thread.
 * A job passes through startWork, repeated doWork steps, finishWork and endWork, and checkWork
 * collects it on the owner's side before the next addWork. In the tests without a real thread,
 * update runs the steps in the caller, so step counts and return values are exact. Each worker
 * writes into a Record that outlives it, which lets a test check the calls and the deletion
 * afterwards.
 */
#include "qdlogcapture.h"
#include "qdworkerthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{

// The calls a worker received, kept outside the worker so that they can be
// read after its deletion.
struct Record
{
    // Guards mCalls, because finishWork may run on the queue's thread while the owner adds entries
    // of its own.
    std::mutex mMutex;
    std::vector<std::string> mCalls;
    std::atomic<int> mDoWork{0};
    bool mDeleted = false;
};

class Worker : public QDWorkerClass
{
public:
    // doWork reports completion after the given number of extra steps; -1
    // never completes.
    Worker(QDWorkerThread* thread, Record& record, int steps = 0)
        : QDWorkerClass(thread, "TestWorker"), mRecord(record), mSteps(steps)
    {
    }
    ~Worker() override { mRecord.mDeleted = true; }

    bool doWork(std::int32_t) override
    {
        ++mRecord.mDoWork;
        // The count is kept in the Record and not reset per job. With one extra step the first job
        // takes two calls, 1 > 1 being false and 2 > 1 true; a second job on the same worker then
        // finishes in its first call.
        return mSteps >= 0 && mRecord.mDoWork > mSteps;
    }
    void finishWork(std::int32_t param, bool completed) override
    {
        add("finish " + std::to_string(param) + (completed ? " completed" : " aborted"));
    }

    // While false, a worker scheduled for deletion is kept and not even asked to abort.
    bool mDeleteOK = true;

protected:
    bool deleteOK() override { return mDeleteOK; }
    void startWork(std::int32_t param) override { add("start " + std::to_string(param)); }
    void endWork(std::int32_t param, bool aborted) override
    {
        add("end " + std::to_string(param) + (aborted ? " aborted" : " completed"));
    }

private:
    // Not under the work mutex: finishWork runs under the thread's data lock,
    // which comes after the work mutex in the lock order.
    void add(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mRecord.mMutex);
        mRecord.mCalls.push_back(call);
    }

    Record& mRecord;
    int mSteps;
};

using Calls = std::vector<std::string>;

TEST(QDWorkerThread, WorkIsRunCollectedAndRepeated)
{
    Record record;
    QDWorkerThread thread("Workers", false);
    auto* worker = new Worker(&thread, record, 1);
    // A worker without work answers true, as there is nothing to wait for.
    EXPECT_TRUE(worker->checkWork());

    worker->addWork(7, 0x30000000);
    EXPECT_EQ(QDWorkerClass::WCF_HAVE_WORK, worker->getFlags(0xff));
    EXPECT_FALSE(worker->checkWork());
    // An argument of 0 lets both steps run in one call, whereas -1 in the next test runs a single
    // step.
    thread.update(0);
    EXPECT_EQ(2, record.mDoWork.load());
    // Finished work still counts as held until checkWork collects it; only then does WCF_HAVE_WORK
    // go away.
    EXPECT_EQ(QDWorkerClass::WCF_HAVE_WORK | QDWorkerClass::WCF_WORK_DONE, worker->getFlags(0xff));
    EXPECT_TRUE(worker->checkWork());
    EXPECT_EQ(QDWorkerClass::WCF_WORK_DONE, worker->getFlags(0xff));
    EXPECT_EQ((Calls{"start 7", "finish 7 completed", "end 7 completed"}), record.mCalls);
    EXPECT_EQ(0u, thread.getPending());

    // The stored priority follows setPriority only while work is pending.
    worker->setPriority(0x10000000);
    // Neither the 0x30000000 of the collected job nor the 0x10000000 just requested.
    EXPECT_EQ(0x20000000u, worker->getPriority());
    worker->addWork(8);
    worker->setPriority(0x10000000);
    EXPECT_EQ(0x10000000u, worker->getPriority());
    thread.update(0);
    EXPECT_TRUE(worker->checkWork());

    worker->scheduleDelete();
    // Scheduling twice must not delete twice; the update below reports a single deletion.
    worker->scheduleDelete();
    EXPECT_EQ(1u, thread.update(0)) << "one worker deleted";
    EXPECT_TRUE(record.mDeleted);
}

TEST(QDWorkerThread, ScheduledWorkerWithPendingWorkIsAbortedThenDeleted)
{
    Record record;
    QDWorkerThread thread("Workers", false);
    // With -1 the work never completes by itself, so the worker can only go by way of an abort.
    auto* worker = new Worker(&thread, record, -1);
    worker->addWork(3);
    worker->mDeleteOK = false;
    worker->scheduleDelete();
    // A negative time runs one step, and the return value adds what is still queued to the workers
    // that were handled.
    EXPECT_EQ(1u, thread.update(-1.f)) << "one step, still queued; the worker may not be deleted yet";
    EXPECT_EQ(0u, worker->getFlags(QDWorkerClass::WCF_ABORT_REQUESTED));

    worker->mDeleteOK = true;
    // Queued thread result 1, plus one worker asked to abort.
    EXPECT_EQ(2u, thread.update(-1.f));
    EXPECT_TRUE(worker->getFlags(QDWorkerClass::WCF_ABORT_REQUESTED));
    EXPECT_FALSE(record.mDeleted);
    EXPECT_EQ(2, record.mDoWork.load());

    // The request is taken first, aborted, and the worker deleted.
    EXPECT_EQ(1u, thread.update(-1.f));
    EXPECT_TRUE(record.mDeleted);
    // Still 2: the abort takes effect before another step is run.
    EXPECT_EQ(2, record.mDoWork.load());
    // There is no end entry, since the worker is deleted without checkWork having collected the
    // result.
    EXPECT_EQ((Calls{"start 3", "finish 3 aborted"}), record.mCalls);
}

TEST(QDWorkerThread, ScheduledWorkerThatNeverHadWorkIsDeleted)
{
    Record record;
    QDWorkerThread thread("Workers", false);
    (new Worker(&thread, record))->scheduleDelete();
    thread.update(0);
    thread.update(0);
    EXPECT_TRUE(record.mDeleted);
}

TEST(QDWorkerThread, ClearDeleteListWarnsAndDeletes)
{
    // Both records are declared before the thread and so are destroyed after it.
    Record first;
    Record second;
    QDWorkerThread thread("Workers", false);
    (new Worker(&thread, first))->scheduleDelete();
    auto* busy = new Worker(&thread, second, -1);
    busy->addWork(1);
    busy->scheduleDelete();
    qdtest::LogCapture log;
    // Takes the whole list at once, including the worker whose request is still in the queue, and
    // the warning gives the number of entries.
    thread.clearDeleteList();
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN, "Worker Thread: Workers destroyed with 2 entries in delete list."));
    EXPECT_TRUE(first.mDeleted);
    EXPECT_TRUE(second.mDeleted);
}

TEST(QDWorkerThread, ThreadedWorkRunsOffTheOwnersThread)
{
    Record record;
    QDWorkerThread thread("Workers", true);
    auto* worker = new Worker(&thread, record, 3);
    worker->addWork(5);
    thread.update(0);
    // Turns a job that never finishes into a test failure instead of a hang.
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (!worker->checkWork())
    {
        ASSERT_LT(std::chrono::steady_clock::now(), limit);
        std::this_thread::yield();
    }
    // Three extra steps make four calls, the last of which reports completion.
    EXPECT_EQ(4, record.mDoWork.load());
    EXPECT_EQ((Calls{"start 5", "finish 5 completed", "end 5 completed"}), record.mCalls);
    worker->scheduleDelete();
    thread.update(0);
    EXPECT_TRUE(record.mDeleted);
}

TEST(QDWorkerThread, WorkLeftAtShutdownIsAcceptedAsFinished)
{
    Record record;
    // Created with the third argument true, the thread runs no step before shutdown, so doWork is
    // still at 0 in the end.
    QDWorkerThread thread("Workers", true, true);
    auto* worker = new Worker(&thread, record, -1);
    worker->addWork(1);
    qdtest::LogCapture log;
    thread.shutdown();
    EXPECT_TRUE(log.contains("~QDQueuedThread() called with active requests: 1"));
    // The request was lost in the shutdown and can no longer complete. checkWork(true) accepts it
    // as finished and clears WCF_HAVE_WORK, which releases the worker for deletion.
    EXPECT_TRUE(worker->checkWork(true));
    EXPECT_EQ(0u, worker->getFlags(QDWorkerClass::WCF_HAVE_WORK));
    worker->scheduleDelete();
    thread.clearDeleteList();
    EXPECT_TRUE(record.mDeleted);
    EXPECT_EQ(0, record.mDoWork.load());
}

class QDWorkerThreadDeathTest : public ::testing::Test
{
protected:
    // This style runs the test program anew for each death check instead of only forking, which
    // matters in a program that has started threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    static void reportFatal()
    {
        // EXPECT_DEATH matches its pattern against the standard error of the dying process, so the
        // fatal message has to be sent there. The call stands inside each statement because only
        // that process should be changed.
        qdtest::reportFatalOnStderr();
    }
};

TEST_F(QDWorkerThreadDeathTest, ProtocolMisuseIsFatal)
{
    Record record;
    EXPECT_DEATH(
        {
            reportFatal();
            Worker worker(nullptr, record);
        },
        "fatal: QDWorkerClass\\(\\) called with NULL workerthread: TestWorker");
    // The first job has not been collected by checkWork, so a second addWork breaks the rule of
    // one job at a time. The pattern is a regular expression, hence the escaped brackets and bars.
    EXPECT_DEATH(
        {
            reportFatal();
            QDWorkerThread thread("Workers", false);
            auto* worker = new Worker(&thread, record);
            worker->addWork(1);
            worker->addWork(2);
        },
        "fatal: ASSERT \\(!\\(mWorkFlags & \\(WCF_WORKING\\|WCF_HAVE_WORK\\)\\)\\)");
    // Deleting a worker directly skips scheduleDelete, and the destructor insists on that request.
    EXPECT_DEATH(
        {
            reportFatal();
            QDWorkerThread thread("Workers", false);
            delete new Worker(&thread, record);
        },
        "fatal: ASSERT \\(mWorkFlags & WCF_DELETE_REQUESTED\\)");
    EXPECT_DEATH(
        {
            reportFatal();
            QDWorkerThread thread("Workers", false);
            thread.shutdown();
            auto* worker = new Worker(&thread, record);
            worker->addWork(1);
        },
        "fatal: add called after QDWorkerThread::cleanupClass\\(\\)");
}

} // namespace
