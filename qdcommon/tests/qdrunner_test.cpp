/*
 * Checks a scheduler that runs jobs once after a delay or repeatedly at an interval. RecordingJob
 * appends its name and handle to a shared list, so the tests can compare both which jobs ran and
 * in what order. Time moves only when a test sets the static frame clock, which the fixture starts
 * at 100 seconds, and run then returns the number of jobs it ran.
 */
#include "qdrunner.h"

#include "qdframetimer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

class RecordingJob : public QDRunnable
{
public:
    RecordingJob(std::string name, std::vector<std::string>* calls,
                 std::function<void(QDRunner*)> action = {})
        : mName(std::move(name)), mCalls(calls), mAction(std::move(action))
    {
    }

    void run(QDRunner* runner, int64_t handle) override
    {
        mCalls->push_back(mName + "#" + std::to_string(handle));
        if (mAction)
        {
            mAction(runner);
        }
    }

private:
    std::string mName;
    std::vector<std::string>* mCalls;
    std::function<void(QDRunner*)> mAction;
};

// The runner reads the frame clock; the test sets it.
class QDRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock is static and outlives the fixture, so its old value is put back in TearDown
        // for later tests.
        mSavedSeconds = QDFrameTimer::sTotalSeconds;
        QDFrameTimer::sTotalSeconds = 100.0;
    }
    void TearDown() override { QDFrameTimer::sTotalSeconds = mSavedSeconds; }

    std::shared_ptr<QDRunnable> job(const std::string& name, std::function<void(QDRunner*)> action = {})
    {
        return std::make_shared<RecordingJob>(name, &mCalls, std::move(action));
    }

    double mSavedSeconds = 0.0;
    std::vector<std::string> mCalls;
    QDRunner mRunner;
};

TEST_F(QDRunnerTest, EmptyRunnerRunsNothing)
{
    EXPECT_EQ(0u, mRunner.run());
    // A null job is refused with handle 0, while real handles start at 1.
    EXPECT_EQ(0, mRunner.addRunnable(nullptr, QDRunner::RUN_IN, 1.0));
}

TEST_F(QDRunnerTest, RunOnceIsDueStrictlyAfterItsTime)
{
    int64_t handle = mRunner.addRunnable(job("once"), QDRunner::RUN_IN, 2.0);
    EXPECT_EQ(1, handle);

    // The job was added at 100 with a delay of 2, so it is due at 102. Being exactly on time is
    // not enough; it runs at 102.5.
    QDFrameTimer::sTotalSeconds = 102.0;
    EXPECT_EQ(0u, mRunner.run());
    QDFrameTimer::sTotalSeconds = 102.5;
    EXPECT_EQ(1u, mRunner.run());
    QDFrameTimer::sTotalSeconds = 200.0;
    EXPECT_EQ(0u, mRunner.run());
    EXPECT_EQ(std::vector<std::string>{"once#1"}, mCalls);
}

TEST_F(QDRunnerTest, RepeatingEntryIsNextDueFromTheRunTime)
{
    mRunner.addRunnable(job("every"), QDRunner::RUN_EVERY, 1.0);

    QDFrameTimer::sTotalSeconds = 105.0; // due at 101, late
    EXPECT_EQ(1u, mRunner.run());
    QDFrameTimer::sTotalSeconds = 106.0; // next due at 106, not 102
    EXPECT_EQ(0u, mRunner.run());
    QDFrameTimer::sTotalSeconds = 106.25;
    EXPECT_EQ(1u, mRunner.run());
    EXPECT_EQ(2u, mCalls.size());
}

TEST_F(QDRunnerTest, RunOnceJobsRunFirstAndChangesWaitForTheNextRun)
{
    mRunner.addRunnable(job("every"), QDRunner::RUN_EVERY, 0.5);
    mRunner.addRunnable(job("late"), QDRunner::RUN_IN, 50.0);
    // The job it adds has a delay of -1, so it is due at 100 and already late at 101, yet it must
    // wait for the next run.
    mRunner.addRunnable(
        job("adder", [this](QDRunner* runner) { runner->addRunnable(job("added"), QDRunner::RUN_IN, -1.0); }),
        QDRunner::RUN_IN, 0.5);
    mRunner.addRunnable(job("once"), QDRunner::RUN_IN, 0.25);

    QDFrameTimer::sTotalSeconds = 101.0;
    EXPECT_EQ(3u, mRunner.run());
    // Handles follow the order of adding. Run-once jobs also run in that order and not by due
    // time: adder is due at 100.5 and once at 100.25, yet adder goes first.
    EXPECT_EQ((std::vector<std::string>{"adder#3", "once#4", "every#1"}), mCalls);

    mCalls.clear();
    QDFrameTimer::sTotalSeconds = 101.25;
    // The repeating job ran at 101 and is next due at 101.5, so only the added job runs now.
    EXPECT_EQ(1u, mRunner.run());
    EXPECT_EQ(std::vector<std::string>{"added#5"}, mCalls);
}

TEST_F(QDRunnerTest, RemovedEntriesDoNotRun)
{
    auto kept = job("kept");
    int64_t a = mRunner.addRunnable(kept, QDRunner::RUN_EVERY, 0.0);
    int64_t b = mRunner.addRunnable(job("gone"), QDRunner::RUN_IN, 0.0);
    EXPECT_EQ(kept, mRunner.removeRunnable(a));
    EXPECT_NE(nullptr, mRunner.removeRunnable(b));
    EXPECT_EQ(nullptr, mRunner.removeRunnable(b));
    QDFrameTimer::sTotalSeconds = 1000.0;
    EXPECT_EQ(0u, mRunner.run());
}

} // namespace
