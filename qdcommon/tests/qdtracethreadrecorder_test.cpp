/*
 * Drives a thread recorder with writes to a few shared statistic handles and checks which
 * recordings end up holding them. On one thread, a group is activated, written to through the
 * current buffers, and read once it has been deactivated. Across threads, a child has to push its
 * data and the master has to pull them before a running recording shows them. Promises fix that
 * order between threads, so the expected sums do not depend on timing.
 */
#include "qdtrace.h"
#include "qdtracerecording.h"

#include "qdlogcapture.h"
#include "qdqueuedthread.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

namespace
{

// The handles live as long as the program and are shared by the tests below. The tests stay
// independent because each one makes its own recorder and its own groups or recording.
QDTrace::CountStatHandle<> sRecorderCount("qdtracethreadrecorder_test count");
QDTrace::SampleStatHandle<> sRecorderSample("qdtracethreadrecorder_test sample");
QDTrace::EventStatHandle<> sRecorderEvent("qdtracethreadrecorder_test event");
QDTrace::MemStatHandle sRecorderMem("qdtracethreadrecorder_test memory");

// Reads the sum straight from the group's slot for this handle, so the group must have been
// brought up to date first, for example by deactivating it.
double count_in(const QDTrace::AccumulatorBufferGroup& group)
{
    return group.mCounts[sRecorderCount.getIndex()].mSum;
}

TEST(QDTraceThreadRecorder, NestedRecordingsEachSeeWhatWasWrittenWhileTheyRan)
{
    QDTrace::ThreadRecorder recorder;
    // A new recorder already holds one active recording, so later counts are one higher than the
    // number of groups activated here.
    EXPECT_EQ(recorder.getActiveRecordingCount(), 1u);
    QDTrace::AccumulatorBufferGroup a;
    QDTrace::AccumulatorBufferGroup b;

    recorder.activate(&a);
    QDTrace::addCount(sRecorderCount, 1);
    // The returned group is the one that takes this thread's writes from now on; b itself is
    // checked only after deactivation.
    QDTrace::AccumulatorBufferGroup* b_partial = recorder.activate(&b);
    EXPECT_TRUE(b_partial->isCurrent());
    QDTrace::addCount(sRecorderCount, 10);

    recorder.deactivate(&b);
    // Only the 10 fell inside b's run: the 1 came before it and the 100 after it.
    EXPECT_EQ(count_in(b), 10.0);
    QDTrace::addCount(sRecorderCount, 100);
    recorder.deactivate(&a);
    // The outer recording spans all three writes: 1 + 10 + 100 = 111.
    EXPECT_EQ(count_in(a), 111.0);
    EXPECT_EQ(recorder.getActiveRecordingCount(), 1u);
}

TEST(QDTraceThreadRecorder, StoppingAnOuterRecordingKeepsTheInnerCurrent)
{
    QDTrace::ThreadRecorder recorder;
    QDTrace::AccumulatorBufferGroup a;
    QDTrace::AccumulatorBufferGroup b;
    recorder.activate(&a);
    QDTrace::AccumulatorBufferGroup* b_partial = recorder.activate(&b);
    // Stops the recordings out of nesting order. What remains is b and the recorder's initial
    // entry, hence a count of 2.
    recorder.deactivate(&a);
    EXPECT_EQ(recorder.getActiveRecordingCount(), 2u);
    EXPECT_TRUE(b_partial->isCurrent());
    QDTrace::addCount(sRecorderCount, 3);
    recorder.deactivate(&b);
    EXPECT_EQ(count_in(b), 3.0);
    EXPECT_EQ(count_in(a), 0.0);
}

TEST(QDTraceThreadRecorder, UnknownGroupWarnsAndRemovesNothing)
{
    QDTrace::ThreadRecorder recorder;
    QDTrace::AccumulatorBufferGroup a;
    QDTrace::AccumulatorBufferGroup stranger;
    recorder.activate(&a);
    QDTrace::addCount(sRecorderCount, 4);
    qdtest::LogCapture capture;
    recorder.deactivate(&stranger);
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "Recording not active on this thread"));
    EXPECT_EQ(recorder.getActiveRecordingCount(), 2u);
    // Every entry was brought up to date on the way.
    EXPECT_EQ(count_in(a), 4.0);
    EXPECT_EQ(recorder.bringUpToDate(&stranger), QDTrace::ThreadRecorder::npos);
    // The result is the position in the active list: the initial entry holds 0, so a is at 1.
    EXPECT_EQ(recorder.bringUpToDate(&a), 1u);
    recorder.deactivate(&a);
}

TEST(QDTraceThreadRecorder, ChildDataReachTheMastersInnermostRecordingAfterPushAndPull)
{
    QDTrace::ThreadRecorder master;
    // Started after the master recorder exists on this thread, so it is the recording that the
    // pull below feeds.
    QDTrace::Recording recording(QDTrace::Recording::STATE_RUNNING);
    // The two promises keep the child recorder alive, and idle, from its push until the master has
    // pulled.
    std::promise<void> pushed;
    std::promise<void> pulled;
    std::thread child_thread(
        [&]
        {
            QDTrace::ThreadRecorder child(master);
            QDTrace::addCount(sRecorderCount, 7);
            QDTrace::sample(sRecorderSample, 42.0);
            QDTrace::record(sRecorderEvent, 2.0);
            QDTrace::claim_alloc(sRecorderMem, std::size_t(2048));
            child.pushToParent();
            // Written after the hand-over: stays with the child.
            QDTrace::addCount(sRecorderCount, 1000);
            pushed.set_value();
            pulled.get_future().wait();
        });
    pushed.get_future().wait();
    EXPECT_EQ(master.getChildCount(), 1u);
    master.pullFromChildren();
    pulled.set_value();
    child_thread.join();

    EXPECT_EQ(recording.getSum(sRecorderCount), 7.0);
    EXPECT_EQ(recording.getSampleCount(sRecorderEvent), 1);
    // Samples are not carried from child to parent, whereas counts, events and memory are.
    EXPECT_FALSE(recording.hasValue(sRecorderSample));
    // The 2048 bytes claimed read back as 2.0, in units of 1024 bytes.
    EXPECT_EQ(recording.getLastValue(sRecorderMem), 2.0);

    // The destroyed child left the list; later pulls do not visit it.
    EXPECT_EQ(master.getChildCount(), 0u);
    master.pullFromChildren();
    EXPECT_EQ(recording.getSum(sRecorderCount), 7.0);
    recording.stop();
}

// Runs a step on the queued thread, then reports and waits.
class StepRequest : public QDQueuedThread::QueuedRequest
{
public:
    StepRequest(QDQueuedThread::handle_t handle, std::function<void()> step)
        : QueuedRequest(handle, QDQueuedThread::PRIORITY_NORMAL), mStep(std::move(step))
    {
    }
    bool processRequest() override
    {
        mStep();
        return true;
    }

private:
    std::function<void()> mStep;
};

class StepQueue : public QDQueuedThread
{
public:
    StepQueue() : QDQueuedThread("TraceQueue", true) {}
    // Shuts down here, while the derived object is still whole, and not first in the base
    // destructor.
    ~StepQueue() override { shutdown(); }
    // The caller gets no handle back, so a test that must wait for a step has to signal from
    // inside it.
    void add(std::function<void()> step) { addRequest(new StepRequest(generateHandle(), std::move(step))); }
};

TEST(QDTraceThreadRecorder, QueuedThreadHandsItsCountsOverAfterEachRequest)
{
    QDTrace::ThreadRecorder master;
    // Set before the queue starts its thread, and cleared at the end because the recorder is local
    // to this test.
    QDTrace::set_master_thread_recorder(&master);
    QDTrace::Recording recording(QDTrace::Recording::STATE_RUNNING);
    std::promise<void> second_started;
    std::promise<void> pulled;
    {
        StepQueue queue;
        queue.add(
            []
            {
                QDTrace::addCount(sRecorderCount, 5);
                QDTrace::sample(sRecorderSample, 3.0);
            });
        // The first request's data were handed over before this one runs.
        queue.add(
            [&]
            {
                second_started.set_value();
                pulled.get_future().wait();
            });
        // Once the second step has started, the first request's data are ready to pull, and the
        // blocked step keeps the thread alive meanwhile.
        second_started.get_future().wait();
        master.pullFromChildren();
        pulled.set_value();
    }
    EXPECT_EQ(recording.getSum(sRecorderCount), 5.0);
    EXPECT_FALSE(recording.hasValue(sRecorderSample));
    recording.stop();
    QDTrace::set_master_thread_recorder(nullptr);
}

} // namespace
