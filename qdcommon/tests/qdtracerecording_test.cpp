/*
 * Checks recordings, which gather trace statistics while they run, and rings that keep one
 * recording per period. Writes reach a recording through the thread's ThreadRecorder, and reading
 * a running one joins its stored values with those still being gathered. The first fixture owns
 * such a recorder and replaces the clock with one the test moves; the second adds the same for
 * block timers. The cases cover overlapping, copied, split and outliving recordings, and the
 * expected sums show which writes each of them sees.
 */
#include "qdtracerecording.h"

#include "qdfasttimer.h"
#include "qdtimer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace
{

QDTrace::CountStatHandle<> sRecCount("qdtracerecording_test count");
QDTrace::SampleStatHandle<> sRecSample("qdtracerecording_test sample");
// The silent statistics are read but not written here, to show what a reading without data gives.
QDTrace::SampleStatHandle<> sRecSilentSample("qdtracerecording_test silent sample");
QDTrace::EventStatHandle<> sRecEvent("qdtracerecording_test event");
QDTrace::EventStatHandle<> sRecSilentEvent("qdtracerecording_test silent event");

using State = QDStopWatchControlsMixinCommon::EPlayState;
constexpr State STOPPED = QDStopWatchControlsMixinCommon::STATE_STOPPED;
constexpr State PAUSED = QDStopWatchControlsMixinCommon::STATE_PAUSED;
constexpr State RUNNING = QDStopWatchControlsMixinCommon::STATE_RUNNING;

// A thread recorder on the test thread and a clock the test moves.
class QDTraceRecordingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mRecorder is constructed before SetUp, while the real clock is in use, so the test clock
        // takes over from a real reading and does not jump back.
        sNow = get_clock_count();
        gClockCountFunction = &now;
    }
    // Runs before mRecorder is destroyed, so its destructor sees the real clock again.
    void TearDown() override { gClockCountFunction = nullptr; }

    // The clock counts microseconds: advance(1.0) adds 1000000.
    static void advance(double seconds) { sNow += static_cast<std::uint64_t>(seconds * 1e6); }

    QDTrace::ThreadRecorder mRecorder;

private:
    static std::uint64_t now() { return sNow; }
    static inline std::uint64_t sNow = 0;
};

// Logs one letter per hook call, so a test can check both which hooks ran and in what order.
class Probe : public QDStopWatchControlsMixin<Probe>
{
public:
    void handleStart() override { mHooks += 'S'; }
    void handleStop() override { mHooks += 'T'; }
    void handleReset() override { mHooks += 'R'; }
    std::string mHooks;
};

TEST(QDStopWatchControls, HooksAndStatesFollowTheTable)
{
    enum Op
    {
        START,
        STOP,
        PAUSE,
        RESUME,
        RESET,
        RESTART
    };
    struct Case
    {
        State from;
        Op op;
        const char* hooks;
        State to;
    };
    // Start clears when stopped but continues when paused, while restart clears from each state.
    // Stopping a paused probe calls no hook, since handleStop already ran at the pause. Reset
    // leaves the play state alone.
    const Case cases[] = {
        {STOPPED, START, "RS", RUNNING},   {PAUSED, START, "S", RUNNING},    {RUNNING, START, "", RUNNING},
        {STOPPED, STOP, "", STOPPED},      {PAUSED, STOP, "", STOPPED},      {RUNNING, STOP, "T", STOPPED},
        {STOPPED, PAUSE, "", STOPPED},     {PAUSED, PAUSE, "", PAUSED},      {RUNNING, PAUSE, "T", PAUSED},
        {STOPPED, RESUME, "S", RUNNING},   {PAUSED, RESUME, "S", RUNNING},   {RUNNING, RESUME, "", RUNNING},
        {STOPPED, RESET, "R", STOPPED},    {PAUSED, RESET, "R", PAUSED},     {RUNNING, RESET, "R", RUNNING},
        {STOPPED, RESTART, "RS", RUNNING}, {PAUSED, RESTART, "RS", RUNNING}, {RUNNING, RESTART, "R", RUNNING},
    };
    for (const Case& c : cases)
    {
        Probe probe;
        probe.setPlayState(c.from);
        ASSERT_EQ(probe.getPlayState(), c.from);
        // Getting into the initial state can call hooks too; the ones before the operation are not
        // part of the result.
        probe.mHooks.clear();
        switch (c.op)
        {
        case START:
            probe.start();
            break;
        case STOP:
            probe.stop();
            break;
        case PAUSE:
            probe.pause();
            break;
        case RESUME:
            probe.resume();
            break;
        case RESET:
            probe.reset();
            break;
        case RESTART:
            probe.restart();
            break;
        }
        EXPECT_EQ(probe.mHooks, c.hooks) << "from " << c.from << " op " << c.op;
        EXPECT_EQ(probe.getPlayState(), c.to) << "from " << c.from << " op " << c.op;
    }
}

TEST_F(QDTraceRecordingTest, ResumeKeepsRestartClearsResetKeepsState)
{
    QDTrace::Recording recording;
    recording.start();
    QDTrace::addCount(sRecCount, 2);
    recording.stop();
    // Resume keeps the 2 from before the stop, so the sum becomes 5; start would have cleared it.
    recording.resume();
    QDTrace::addCount(sRecCount, 3);
    EXPECT_EQ(recording.getSum(sRecCount), 5.0);

    recording.restart();
    EXPECT_TRUE(recording.isStarted());
    EXPECT_EQ(recording.getSum(sRecCount), 0.0);

    QDTrace::addCount(sRecCount, 1);
    // Clears what has been gathered so far without stopping, so both the sum and the play state
    // are checked.
    recording.reset();
    EXPECT_TRUE(recording.isStarted());
    EXPECT_EQ(recording.getSum(sRecCount), 0.0);
    recording.stop();
    recording.reset();
    EXPECT_TRUE(recording.isStopped());
}

TEST_F(QDTraceRecordingTest, SampleMeansAreTimeWeighted)
{
    QDTrace::Recording recording(RUNNING);
    QDTrace::sample(sRecSample, 2.0);
    QDTrace::addCount(sRecCount, 6);
    advance(1.0);
    QDTrace::sample(sRecSample, 4.0);
    advance(2.0);
    // Stopping credits 4.0 with the 2 seconds since it was set. The mean is (2 * 1 + 4 * 2) / 3,
    // and the count of 6 over 3 seconds gives 2 per second.
    recording.stop();
    EXPECT_NEAR(recording.getMean(sRecSample), 10.0 / 3.0, 1e-6);
    EXPECT_EQ(recording.getMin(sRecSample), 2.0);
    EXPECT_EQ(recording.getMax(sRecSample), 4.0);
    EXPECT_EQ(recording.getLastValue(sRecSample), 4.0);
    EXPECT_EQ(recording.getSampleCount(sRecSample), 2);
    EXPECT_NEAR(recording.getDuration(), 3.0, 1e-6);
    EXPECT_NEAR(recording.getPerSec(sRecCount), 2.0, 1e-6);

    // Without any value, minimum and maximum are the float extremes.
    EXPECT_EQ(recording.getMin(sRecSilentSample), FLT_MAX);
    EXPECT_EQ(recording.getMax(sRecSilentSample), -FLT_MAX);
    EXPECT_TRUE(std::isnan(recording.getStandardDeviation(sRecSilentEvent)));
}

TEST_F(QDTraceRecordingTest, LaterRecordingCountsOnlyWhatFollowsAndStartsAtTheLevel)
{
    QDTrace::Recording first(RUNNING);
    QDTrace::addCount(sRecCount, 1);
    QDTrace::sample(sRecSample, 5.0);
    // Starts while the first is running. The earlier count of 1 stays out of it, but the level 5.0
    // still holds and so is already its value.
    QDTrace::Recording second(RUNNING);
    QDTrace::addCount(sRecCount, 10);
    EXPECT_EQ(second.getSum(sRecCount), 10.0);
    EXPECT_EQ(first.getSum(sRecCount), 11.0);
    EXPECT_EQ(second.getLastValue(sRecSample), 5.0);
    EXPECT_TRUE(second.hasValue(sRecSample));

    // Reading first made it innermost; both still count.
    QDTrace::addCount(sRecCount, 100);
    // Both saw 10 and 100, and the first also has the 1 from before the second started: 111 and
    // 110.
    second.stop();
    first.stop();
    EXPECT_EQ(first.getSum(sRecCount), 111.0);
    EXPECT_EQ(second.getSum(sRecCount), 110.0);
}

TEST_F(QDTraceRecordingTest, RunningMeanCombinesStoredAndActiveParts)
{
    QDTrace::Recording recording(RUNNING);
    for (int i = 0; i < 3; ++i)
        QDTrace::record(sRecEvent, 1.0);
    // The inner recording takes the innermost place, so the next read of the outer one has to
    // collect its values from further down.
    QDTrace::Recording inner(RUNNING);
    // Not innermost: reading brings the three values into the stored part.
    EXPECT_EQ(recording.getSampleCount(sRecEvent), 3);
    EXPECT_EQ(recording.getBuffers().mEvents[sRecEvent.getIndex()].mNumSamples, 3);
    QDTrace::record(sRecEvent, 5.0);
    // Three stored values of 1 and an active 5 give a mean of 8 / 4 = 2. The squared deviations
    // are 1 + 1 + 1 + 9 = 12, and the deviation divides by the count: the root of 12 / 4.
    EXPECT_DOUBLE_EQ(recording.getMean(sRecEvent), 2.0);
    EXPECT_DOUBLE_EQ(recording.getSum(sRecEvent), 8.0);
    EXPECT_NEAR(recording.getStandardDeviation(sRecEvent), std::sqrt(3.0), 1e-6);
    EXPECT_EQ(recording.getMin(sRecEvent), 1.0);
    EXPECT_EQ(recording.getMax(sRecEvent), 5.0);
    EXPECT_EQ(recording.getLastValue(sRecEvent), 5.0);
    inner.stop();
    recording.stop();
}

TEST_F(QDTraceRecordingTest, CopiesShareBuffersUntilWritten)
{
    QDTrace::Recording original(RUNNING);
    QDTrace::addCount(sRecCount, 4);
    original.stop();
    QDTrace::Recording copy(original);
    // Equal addresses show that copying the recording did not copy its buffers.
    EXPECT_EQ(&copy.getBuffers(), &original.getBuffers());
    EXPECT_EQ(copy.getSum(sRecCount), 4.0);
    // Resuming is about to write, so the copy gets buffers of its own here; otherwise the added 1
    // would show up in the original too.
    copy.resume();
    EXPECT_NE(&copy.getBuffers(), &original.getBuffers());
    QDTrace::addCount(sRecCount, 1);
    copy.stop();
    EXPECT_EQ(copy.getSum(sRecCount), 5.0);
    EXPECT_EQ(original.getSum(sRecCount), 4.0);

    // Assigned while paused, a copy continues from the other's values.
    QDTrace::Recording running(RUNNING);
    QDTrace::addCount(sRecCount, 9);
    QDTrace::Recording paused(RUNNING);
    paused.pause();
    // Takes over the play state along with the values, so the paused recording is running
    // afterwards.
    paused = running;
    EXPECT_TRUE(paused.isStarted());
    EXPECT_EQ(paused.getSum(sRecCount), 9.0);
    paused.stop();
    running.stop();
}

TEST_F(QDTraceRecordingTest, SplitCarriesLevelsIntoTheFollowOn)
{
    QDTrace::Recording before(RUNNING);
    QDTrace::sample(sRecSample, 7.0);
    QDTrace::addCount(sRecCount, 2);
    QDTrace::Recording after;
    // Stops one recording and starts the other in a single step. The count of 2 stays behind,
    // while the level 7.0 goes along and can be read without a new sample.
    before.splitTo(after);
    EXPECT_TRUE(before.isStopped());
    EXPECT_TRUE(after.isStarted());
    QDTrace::addCount(sRecCount, 3);
    after.stop();
    EXPECT_EQ(before.getSum(sRecCount), 2.0);
    EXPECT_EQ(after.getSum(sRecCount), 3.0);
    EXPECT_EQ(after.getLastValue(sRecSample), 7.0);
}

TEST_F(QDTraceRecordingTest, RecordingOutlivingItsRecorderStaysSafe)
{
    auto recording = std::make_unique<QDTrace::Recording>();
    {
        // Becomes the thread's recorder inside the fixture's own one, and goes away while the
        // recording is still running. The 6 has to be in the recording by then.
        QDTrace::ThreadRecorder nested;
        recording->start();
        QDTrace::addCount(sRecCount, 6);
    }
    EXPECT_EQ(recording->getSum(sRecCount), 6.0);
    // The destructor has to manage without the recorder the recording was started on.
    recording.reset();
}

TEST(QDTracePeriodicRecording, RingPositions)
{
    // 250 steps in a ring of 200 end at position 50. One slot is the current period, so 199 count
    // as recorded, and asking for 500 back is limited to 199.
    QDTrace::PeriodicRecording ring(200);
    for (int i = 0; i < 250; ++i)
        ring.nextPeriod();
    EXPECT_EQ(ring.getCurrentPeriod(), 50u);
    EXPECT_EQ(ring.getNumRecordedPeriods(), 199u);
    EXPECT_EQ(&ring.getPrevRecording(500), &ring.getPrevRecording(199));
    EXPECT_NE(&ring.getPrevRecording(199), &ring.getPrevRecording(198));
    EXPECT_EQ(&ring.getLastRecording(), &ring.getPrevRecording(1));

    // A ring created with size 0 gets one more slot with each step instead of wrapping, so after
    // three steps there are four periods, three of them recorded.
    QDTrace::PeriodicRecording growing(0);
    for (std::size_t i = 1; i <= 3; ++i)
    {
        growing.nextPeriod();
        EXPECT_EQ(growing.getNumPeriods(), i + 1);
        EXPECT_EQ(growing.getNumRecordedPeriods(), i);
    }

    // With a single slot the next period is the same slot, so the last and the current recording
    // are one object.
    QDTrace::PeriodicRecording single(1);
    single.nextPeriod();
    EXPECT_EQ(&single.getLastRecording(), &single.getCurRecording());
}

TEST_F(QDTraceRecordingTest, PeriodStatistics)
{
    QDTrace::PeriodicRecording frames(10, RUNNING);
    // The values are negative so that a maximum wrongly started from 0 would show. The empty third
    // frame has to be skipped, not counted as 0.
    const std::vector<std::vector<double>> events = {{-3.0, -1.0}, {-2.0}, {}, {-2.5}};
    const double counts[] = {1.0, 5.0, 3.0, 7.0};
    for (std::size_t frame = 0; frame < events.size(); ++frame)
    {
        for (double v : events[frame])
            QDTrace::record(sRecEvent, v);
        QDTrace::addCount(sRecCount, counts[frame]);
        advance(1.0);
        frames.nextPeriod();
    }
    EXPECT_EQ(frames.getPeriodMax(sRecEvent), -1.0);
    EXPECT_EQ(frames.getPeriodMin(sRecEvent), -3.0);
    // The mean of the period means -2, -2 and -2.5, not of the four single values.
    EXPECT_DOUBLE_EQ(frames.getPeriodMean(sRecEvent), (-2.0 - 2.0 - 2.5) / 3.0);
    // Only the most recent periods: the last holds -2.5, the one before none.
    EXPECT_EQ(frames.getPeriodMax(sRecEvent, 2), -2.5);
    // Each period lasts 1 second, so the rates are 1, 5, 3 and 7. An even number takes the middle
    // pair, (3 + 5) / 2 = 4; the last three, 5, 3 and 7, give 5.
    EXPECT_NEAR(frames.getPeriodMedianPerSec(sRecCount), 4.0, 1e-6);
    EXPECT_NEAR(frames.getPeriodMedianPerSec(sRecCount, 3), 5.0, 1e-6);

    EXPECT_TRUE(std::isnan(frames.getPeriodMean(sRecSilentSample)));
    EXPECT_TRUE(std::isnan(frames.getPeriodMin(sRecSilentEvent)));
    // With no data the median is 0, unlike the mean and minimum above, which are NaN.
    EXPECT_EQ(frames.getPeriodMedian(sRecSilentSample), 0.0);
    frames.stop();
}

TEST_F(QDTraceRecordingTest, ExtendMovesPotentialPeriodsToAccepted)
{
    QDTrace::ExtendablePeriodicRecording recording;
    recording.start();
    QDTrace::addCount(sRecCount, 2);
    // Moves the count of 2 to the accepted side and leaves the potential side with a single
    // period, so what follows is not accepted until the next extend.
    recording.extend();
    QDTrace::PeriodicRecording& accepted = recording.getAcceptedRecording();
    EXPECT_EQ(accepted.getLastRecording().getSum(sRecCount), 2.0);
    EXPECT_EQ(recording.getPotentialRecording().getNumPeriods(), 1u);

    QDTrace::addCount(sRecCount, 3);
    EXPECT_EQ(recording.getPotentialRecording().getCurRecording().getSum(sRecCount), 3.0);
    EXPECT_EQ(accepted.getLastRecording().getSum(sRecCount), 2.0);
    recording.stop();
}

TEST_F(QDTraceRecordingTest, AppendRecordingFillsOnePeriod)
{
    QDTrace::PeriodicRecording ring(4);
    QDTrace::Recording piece(RUNNING);
    QDTrace::addCount(sRecCount, 8);
    // The piece is still running when it is appended. Its values fill the current period, which is
    // then closed, so the ring moves on to position 1.
    ring.appendRecording(piece);
    piece.stop();
    EXPECT_EQ(ring.getCurrentPeriod(), 1u);
    EXPECT_EQ(ring.getLastRecording().getSum(sRecCount), 8.0);
}

TEST(QDTraceFrameRecording, ClosesOnePeriodPerFrame)
{
    // A thread of its own keeps the fixture-free recorder and its writes apart from the main
    // thread.
    std::thread worker(
        []
        {
            // Has to exist before the frame recording is fetched, because that one is already
            // started when it is returned.
            QDTrace::ThreadRecorder recorder;
            QDTrace::PeriodicRecording& frames = QDTrace::get_frame_recording();
            EXPECT_EQ(&frames, &QDTrace::get_frame_recording());
            EXPECT_EQ(frames.getNumPeriods(), 200u);
            EXPECT_TRUE(frames.isStarted());
            QDTrace::addCount(sRecCount, 4);
            frames.nextPeriod();
            QDTrace::addCount(sRecCount, 1);
            frames.nextPeriod();
            // Two periods back lies the first frame, with its 4; the current period is still
            // empty.
            EXPECT_EQ(frames.getPrevRecording(2).getSum(sRecCount), 4.0);
            EXPECT_EQ(frames.getLastRecording().getSum(sRecCount), 1.0);
        });
    worker.join();
}

QDTrace::BlockTimerStatHandle sRecOuterBlock("qdtracerecording_test outer block");
QDTrace::BlockTimerStatHandle sRecInnerBlock("qdtracerecording_test inner block");
QDTrace::BlockTimerStatHandle sRecIdleBlock("qdtracerecording_test idle block");

// Block timers on a clock the test steps; one count is a millisecond.
class QDTraceBlockTimerRecordingTest : public QDTraceRecordingTest
{
protected:
    void SetUp() override
    {
        QDTraceRecordingTest::SetUp();
        sCounts = 1000;
        // The count function gives the lengths and the rate turns them into seconds, so both are
        // replaced together: tick(10) reads as 0.01 seconds.
        QDTrace::BlockTimer::sClockCountFunction = &counts;
        QDTrace::BlockTimer::setCountsPerSecondOverride(1000);
    }
    void TearDown() override
    {
        QDTrace::BlockTimer::sClockCountFunction = nullptr;
        // A rate of 0 ends the override.
        QDTrace::BlockTimer::setCountsPerSecondOverride(0);
        QDTraceRecordingTest::TearDown();
    }

    static void tick(std::uint64_t n) { sCounts += n; }

    // A block's total seconds, self seconds and calls in a recording.
    struct Reading
    {
        double mTotal;
        double mSelf;
        std::uint64_t mCalls;
        bool operator==(const Reading&) const = default;
        friend std::ostream& operator<<(std::ostream& os, const Reading& r)
        {
            return os << "{" << r.mTotal << ", " << r.mSelf << ", " << r.mCalls << "}";
        }
    };
    static Reading read(QDTrace::Recording& rec, const QDTrace::BlockTimerStatHandle& block)
    {
        // One block is read through three views: the handle itself for total time, and its own
        // self time and call count statistics.
        return {rec.getSum(block), rec.getSum(block.selfTime()), rec.getSum(block.callCount())};
    }

private:
    static std::uint64_t counts() { return sCounts; }
    static inline std::uint64_t sCounts = 0;
};

TEST_F(QDTraceBlockTimerRecordingTest, SumsSelfTimeAndCallsOfNestedScopes)
{
    EXPECT_EQ(&sRecOuterBlock.callCount().getBlock(), &sRecOuterBlock);
    EXPECT_EQ(sRecOuterBlock.selfTime().getIndex(), sRecOuterBlock.getIndex());

    QDTrace::Recording rec(RUNNING);
    {
        // The outer block lasts 10 + 20 + 10 + 5 + 55 = 100 counts. Its self time leaves out the
        // 25 spent in the inner block and comes to 75, while the inner block has two calls.
        QDTrace::BlockTimer outer(sRecOuterBlock);
        tick(10);
        {
            QDTrace::BlockTimer inner(sRecInnerBlock);
            tick(20);
        }
        tick(10);
        {
            QDTrace::BlockTimer inner(sRecInnerBlock);
            tick(5);
        }
        tick(55);
    }
    // Running: stored and active parts together.
    EXPECT_EQ(read(rec, sRecOuterBlock), (Reading{0.1, 0.075, 1}));
    EXPECT_EQ(read(rec, sRecInnerBlock), (Reading{0.025, 0.025, 2}));
    EXPECT_EQ(read(rec, sRecIdleBlock), (Reading{0.0, 0.0, 0}));
    // A block that was not entered still has a value: zero time and zero calls.
    EXPECT_TRUE(rec.hasValue(sRecIdleBlock));

    rec.stop();
    {
        QDTrace::BlockTimer outer(sRecOuterBlock);
        tick(7);
    }
    EXPECT_EQ(read(rec, sRecOuterBlock), (Reading{0.1, 0.075, 1}));
    // Seconds follow the clock rate.
    QDTrace::BlockTimer::setCountsPerSecondOverride(100);
    // The recording keeps raw counts and converts them when read: 100 counts at 100 per second are
    // 1 second.
    EXPECT_EQ(read(rec, sRecOuterBlock), (Reading{1.0, 0.75, 1}));
}

TEST_F(QDTraceBlockTimerRecordingTest, OpenScopesAreCreditedUpToAStopWithoutACall)
{
    // Optionals let the test end the recording and the outer scope at points of its choice instead
    // of at a closing brace.
    std::optional<QDTrace::Recording> rec(std::in_place, RUNNING);
    std::optional<QDTrace::BlockTimer> outer(std::in_place, sRecOuterBlock);
    tick(30);
    {
        QDTrace::BlockTimer inner(sRecInnerBlock);
        tick(10);
    }
    tick(5);
    // The outer block is still open here. It is credited with 30 + 10 + 5 = 45 counts, 35 of them
    // its own, but with no call, because a call is counted when the scope closes.
    rec->stop();
    EXPECT_EQ(read(*rec, sRecOuterBlock), (Reading{0.045, 0.035, 0}));
    EXPECT_EQ(read(*rec, sRecInnerBlock), (Reading{0.010, 0.010, 1}));

    // Time before a recording starts is not credited to it.
    tick(100);
    QDTrace::Recording after(RUNNING);
    tick(15);
    // Closing the scope adds the 15 counts since the second recording began, plus the call. The
    // 100 counts between the recordings belong to neither.
    outer.reset();
    EXPECT_EQ(read(after, sRecOuterBlock), (Reading{0.015, 0.015, 1}));
    EXPECT_EQ(read(*rec, sRecOuterBlock), (Reading{0.045, 0.035, 0}));
}

TEST_F(QDTraceBlockTimerRecordingTest, NestedRecordingsEachSeeTheScopesClosedWhileTheyRun)
{
    // Opens and closes one outer block that lasts the given number of counts.
    auto scope = [](std::uint64_t counts)
    {
        QDTrace::BlockTimer timer(sRecOuterBlock);
        tick(counts);
    };
    QDTrace::Recording a(RUNNING);
    scope(10);
    QDTrace::Recording b(RUNNING);
    scope(20);
    // Reading the outer recording while the nested one runs must not disturb either: the scope of
    // 4 that follows reaches both, giving 34 and 24 counts.
    EXPECT_EQ(read(a, sRecOuterBlock), (Reading{0.030, 0.030, 2}));
    EXPECT_EQ(read(b, sRecOuterBlock), (Reading{0.020, 0.020, 1}));
    scope(4);
    EXPECT_EQ(read(a, sRecOuterBlock), (Reading{0.034, 0.034, 3}));
    EXPECT_EQ(read(b, sRecOuterBlock), (Reading{0.024, 0.024, 2}));
}

TEST_F(QDTraceBlockTimerRecordingTest, PeriodsSplitAScopeOpenAcrossTheirBoundary)
{
    QDTrace::PeriodicRecording frames(3, RUNNING);
    std::optional<QDTrace::BlockTimer> outer(std::in_place, sRecOuterBlock);
    tick(30);
    // The period boundary cuts the open scope in two: 30 counts stay in the first period without a
    // call, and the 12 that follow go to the second, which also gets the call.
    frames.nextPeriod();
    tick(12);
    outer.reset();
    frames.nextPeriod();
    EXPECT_EQ(read(frames.getPrevRecording(2), sRecOuterBlock), (Reading{0.030, 0.030, 0}));
    EXPECT_EQ(read(frames.getLastRecording(), sRecOuterBlock), (Reading{0.012, 0.012, 1}));
    // This period began after the scope had closed, so nothing carries over into it.
    EXPECT_EQ(read(frames.getCurRecording(), sRecOuterBlock), (Reading{0.0, 0.0, 0}));
}

} // namespace
