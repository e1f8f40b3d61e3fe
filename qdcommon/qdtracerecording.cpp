/*
 * Implements recordings of trace statistics that can be started, paused, stopped and split like a
 * stopwatch. A running Recording is attached to its thread's recorder, which gathers new values in
 * an active group; queries combine that group with the stored mBuffers through sides(), after
 * update() has refreshed time and attachment. PeriodicRecording keeps a ring, or a growing list,
 * of such recordings and computes figures across them. ExtendablePeriodicRecording collects data
 * provisionally until extend() accepts it. The play state is changed after the handlers have run,
 * and the reset handlers depend on that order.
 */
#include "qdtracerecording.h"

#include "qderror.h"
#include "qdfasttimer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

void QDStopWatchControlsMixinCommon::start()
{
    switch (mPlayState)
    {
    case STATE_STOPPED:
        // Starting from a stop discards old data, whereas starting from a pause continues it. The
        // state is still STOPPED while both handlers run, so a reset handler that reads it does
        // not start anything early.
        handleReset();
        handleStart();
        mPlayState = STATE_RUNNING;
        break;
    case STATE_PAUSED:
        handleStart();
        mPlayState = STATE_RUNNING;
        break;
    default:
        break;
    }
}

void QDStopWatchControlsMixinCommon::stop()
{
    switch (mPlayState)
    {
    case STATE_RUNNING:
        handleStop();
        mPlayState = STATE_STOPPED;
        break;
    case STATE_PAUSED:
        // Pausing has already run handleStop, so running it again would process the same stop
        // twice.
        mPlayState = STATE_STOPPED;
        break;
    default:
        break;
    }
}

void QDStopWatchControlsMixinCommon::pause()
{
    if (mPlayState == STATE_RUNNING)
    {
        handleStop();
        mPlayState = STATE_PAUSED;
    }
}

void QDStopWatchControlsMixinCommon::resume()
{
    // Unlike start, this keeps the data even when coming from a stop.
    if (mPlayState != STATE_RUNNING)
    {
        handleStart();
        mPlayState = STATE_RUNNING;
    }
}

void QDStopWatchControlsMixinCommon::restart()
{
    // A running watch is cleared in place and goes on running without a second handleStart.
    handleReset();
    if (mPlayState != STATE_RUNNING)
    {
        handleStart();
        mPlayState = STATE_RUNNING;
    }
}

void QDStopWatchControlsMixinCommon::reset()
{
    handleReset();
}

void QDStopWatchControlsMixinCommon::setPlayState(EPlayState state)
{
    switch (state)
    {
    case STATE_RUNNING:
        start();
        break;
    case STATE_PAUSED:
        pause();
        break;
    case STATE_STOPPED:
        stop();
        break;
    }
    // Needed for a pause requested on a stopped watch: pause() does nothing there, yet the
    // requested state must still be stored.
    mPlayState = state;
}

namespace QDTrace
{

namespace
{
// Picks the group's buffer for an accumulator type at compile time. Types not named here fall
// through to the stack timers.
template <typename ACC> const AccumulatorBuffer<ACC>& buffer_of(const AccumulatorBufferGroup& group)
{
    if constexpr (std::is_same_v<ACC, CountAccumulator>)
        return group.mCounts;
    else if constexpr (std::is_same_v<ACC, SampleAccumulator>)
        return group.mSamples;
    else if constexpr (std::is_same_v<ACC, EventAccumulator>)
        return group.mEvents;
    else if constexpr (std::is_same_v<ACC, MemAccumulator>)
        return group.mMemStats;
    else
        return group.mStackTimers;
}

constexpr double KILOBYTE = 1024.0;

// The smaller (or larger) minimum of the sides that have a value, compared in
// single precision; fallback when neither has one.
double pick_min(bool has_a, float a, bool has_b, float b)
{
    // The flags are checked before comparing because a side without a value holds NaN, for which
    // std::min would give a result that depends on argument order.
    if (has_a && has_b)
        return std::min(a, b);
    if (has_a)
        return a;
    if (has_b)
        return b;
    return FLT_MAX;
}

double pick_max(bool has_a, float a, bool has_b, float b)
{
    if (has_a && has_b)
        return std::max(a, b);
    if (has_a)
        return a;
    if (has_b)
        return b;
    // The negative extreme loses against any real maximum, so callers can fold it in without a
    // check.
    return -FLT_MAX;
}

// The mean of two sides weighted by their numbers of samples; a side without
// samples contributes nothing.
double weighted_mean(double m1, std::int32_t n1, double m2, std::int32_t n2, double fallback)
{
    double sum = 0.0;
    double weight = 0.0;
    // An empty side may have a NaN mean, and even NaN * 0 is NaN, so it is skipped rather than
    // multiplied. Example: mean 2 of 3 samples and mean 6 of 1 sample give 12 / 4 = 3.
    if (n1 > 0)
    {
        sum += m1 * n1;
        weight += n1;
    }
    if (n2 > 0)
    {
        sum += m2 * n2;
        weight += n2;
    }
    return weight > 0.0 ? sum / weight : fallback;
}

double sample_mean(const SampleAccumulator* s, const SampleAccumulator* a)
{
    // A level carried over by a reset has a value but zero samples. If neither side has samples,
    // the fallback returns that carried level of the active side.
    if (a && a->hasValue())
        return weighted_mean(s ? s->mMean : NaN, s ? s->mNumSamples : 0, a->mMean, a->mNumSamples, a->mMean);
    return s ? s->mMean : NaN;
}

// Sorts the caller's vector in place. An empty list gives 0 rather than NaN; 8, 1, 10, 3 gives (3
// + 8) / 2 = 5.5.
double median_of(std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    if (n % 2)
        return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Accepts null, which find() returns for a statistic whose index lies beyond the buffer.
bool sample_has(const SampleAccumulator* acc)
{
    return acc && acc->hasValue();
}

bool event_has(const EventAccumulator* acc)
{
    return acc && acc->mNumSamples > 0;
}
} // namespace

Recording::Recording(EPlayState state) : mBuffers(new AccumulatorBufferGroup())
{
    claim_alloc(gTraceMemStat, this);
    claim_alloc(gTraceMemStat, &mBuffers);
    // Comes after mBuffers exists, because a running state attaches that group to the recorder at
    // once.
    setPlayState(state);
}

Recording::Recording(const Recording& other) : QDStopWatchControlsMixin<Recording>()
{
    claim_alloc(gTraceMemStat, this);
    claim_alloc(gTraceMemStat, &mBuffers);
    *this = other;
}

Recording& Recording::operator=(const Recording& other)
{
    if (this == &other)
        return *this;
    // A running target has to leave its recorder before its group is replaced, as the recorder was
    // handed that very group.
    pause();
    // Reading a running source changes it: its elapsed time is folded in and its partial values
    // are brought into its stored group, so that the copy includes both.
    Recording& source = const_cast<Recording&>(other);
    source.update();
    source.bringBuffersUpToDate();
    mBuffers = other.mBuffers;
    mElapsedSeconds = other.mElapsedSeconds;
    mSamplingTimer = other.mSamplingTimer;
    setPlayState(other.getPlayState());
    return *this;
}

Recording::~Recording()
{
    disclaim_alloc(gTraceMemStat, this);
    disclaim_alloc(gTraceMemStat, &mBuffers);
    // The recorder must not be left with a group whose owner is going away.
    if (isStarted())
        detachFromRecorder();
}

ThreadRecorder* Recording::activeRecorder() const
{
    // The stored pointer is used only while the recorder's lifetime token is alive and only on the
    // thread that attached to it. Callers get null otherwise and must handle it.
    if (!mActiveRecorder || mActiveRecorderLifetime.expired() || mActiveThread != std::this_thread::get_id())
        return nullptr;
    return mActiveRecorder;
}

void Recording::detachFromRecorder()
{
    // Deactivation needs the recorder of the attaching thread. The warning is for a call from
    // another thread that has a recorder while the original one still exists; with no attachment
    // at all this passes silently.
    if (ThreadRecorder* recorder = activeRecorder())
        recorder->deactivate(mBuffers.write());
    else if (mActiveRecorder && get_thread_recorder() && !mActiveRecorderLifetime.expired())
        QD_LOG_WARN() << "Recording not active on this thread";
    // Cleared in every case, so a second detach finds nothing to do.
    mActiveBuffers = nullptr;
    mActiveRecorder = nullptr;
    mActiveRecorderLifetime.reset();
}

void Recording::attachTo(ThreadRecorder* recorder)
{
    // Two groups are in play from here on: mBuffers holds the stored values, and the group
    // returned by the recorder takes the new ones until they are brought over.
    mActiveBuffers = recorder->activate(mBuffers.write());
    mActiveRecorder = recorder;
    mActiveRecorderLifetime = recorder->getLifetime();
    mActiveThread = std::this_thread::get_id();
}

void Recording::update()
{
    if (!isStarted())
        return;
    // Folds the running interval into the total; the timer restarts at the end, so no interval is
    // added twice.
    mElapsedSeconds += mSamplingTimer.getElapsedTimeF64();
    if (ThreadRecorder* recorder = get_thread_recorder())
    {
        // Another recording activated later on this thread may have taken over as the write
        // target. In that case this one is deactivated and attached again, which makes it the
        // innermost. A recording started before its thread had a recorder is attached here too.
        bool innermost = activeRecorder() == recorder && mActiveBuffers && mActiveBuffers->isCurrent();
        if (!innermost)
        {
            if (activeRecorder())
                activeRecorder()->deactivate(mBuffers.write());
            attachTo(recorder);
        }
    }
    mSamplingTimer.reset();
}

void Recording::handleStart()
{
    mSamplingTimer.reset();
    // Set before attaching and lifted after detaching in handleStop, so it covers the whole time
    // the recorder works with the group obtained from mBuffers.write().
    mBuffers.setStayUnique(true);
    // Without a recorder only time is measured; update() attaches later if one appears.
    if (ThreadRecorder* recorder = get_thread_recorder())
        attachTo(recorder);
}

void Recording::handleStop()
{
    // Time is taken before detaching, so the work of deactivation is not counted.
    mElapsedSeconds += mSamplingTimer.getElapsedTimeF64();
    detachFromRecorder();
    mBuffers.setStayUnique(false);
}

void Recording::bringBuffersUpToDate()
{
    if (!isStarted())
        return;
    if (ThreadRecorder* recorder = activeRecorder())
        recorder->bringUpToDate(mBuffers.write());
}

void Recording::handleReset()
{
    // Values still in the partial group of a running recording are cleared
    // too, after the recordings beneath it have received them.
    bringBuffersUpToDate();
    // Called without a source, so levels and last values are forgotten as well and stay without a
    // value until the next sample. The play state is untouched, which lets PeriodicRecording call
    // this handler directly on its periods.
    mBuffers.write()->reset();
    mElapsedSeconds = 0.0;
    mSamplingTimer.reset();
}

void Recording::handleSplitTo(Recording& other)
{
    // Other starts with zero totals but inherits the last levels, so levels continue across the
    // split.
    mBuffers.write()->handOffTo(*other.mBuffers.write());
}

// Finds a statistic's slot in the stored group and, while recording, in the active group; every
// query adds or compares the two. With 5 stored and 2 active, a sum reads 7. Either pointer is
// null if its buffer is too small for the index. The pointers are meant for immediate use, as a
// later update can switch groups.
template <typename ACC> Recording::Sides<ACC> Recording::sides(const StatType<ACC>& stat)
{
    // Has to come first, since it may attach again and so replace mActiveBuffers.
    update();
    std::size_t index = stat.getIndex();
    Sides<ACC> result{buffer_of<ACC>(*mBuffers).find(index), nullptr};
    if (isStarted() && mActiveBuffers && activeRecorder())
        result.mActive = buffer_of<ACC>(*mActiveBuffers).find(index);
    return result;
}

bool Recording::hasValue(const StatType<CountAccumulator>&)
{
    return true;
}

bool Recording::hasValue(const StatType<SampleAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    return sample_has(s) || sample_has(a);
}

bool Recording::hasValue(const StatType<EventAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    return event_has(s) || event_has(a);
}

bool Recording::hasValue(const StatType<MemAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    return (s && s->mSize.hasValue()) || (a && a->mSize.hasValue());
}

double Recording::getSum(const StatType<CountAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    return (s ? s->mSum : 0.0) + (a ? a->mSum : 0.0);
}

double Recording::getPerSec(const StatType<CountAccumulator>& stat)
{
    // Zero elapsed time divides to infinity or NaN, which is why getPeriodMedianPerSec leaves out
    // periods without duration.
    return getSum(stat) / mElapsedSeconds;
}

std::int32_t Recording::getSampleCount(const StatType<CountAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    return (s ? s->mNumSamples : 0) + (a ? a->mNumSamples : 0);
}

double Recording::getMin(const StatType<SampleAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    // A level carried over from before counts here even if no new sample was taken.
    return pick_min(sample_has(s), s ? s->mMin : NaNf, sample_has(a), a ? a->mMin : NaNf);
}

double Recording::getMax(const StatType<SampleAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    return pick_max(sample_has(s), s ? s->mMax : NaNf, sample_has(a), a ? a->mMax : NaNf);
}

double Recording::getMean(const StatType<SampleAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    return sample_mean(s, a);
}

double Recording::getLastValue(const StatType<SampleAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    // The active group is the later one, so its level wins; the stored level is used until the
    // active side has a value.
    if (sample_has(a))
        return a->mLastValue;
    return s ? s->mLastValue : NaN;
}

std::int32_t Recording::getSampleCount(const StatType<SampleAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    return (s ? s->mNumSamples : 0) + (sample_has(a) ? a->mNumSamples : 0);
}

double Recording::getSum(const StatType<EventAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    return (s ? s->mSum : 0.0) + (event_has(a) ? a->mSum : 0.0);
}

double Recording::getMin(const StatType<EventAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    return pick_min(event_has(s), s ? s->mMin : NaNf, event_has(a), a ? a->mMin : NaNf);
}

double Recording::getMax(const StatType<EventAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    return pick_max(event_has(s), s ? s->mMax : NaNf, event_has(a), a ? a->mMax : NaNf);
}

double Recording::getMean(const StatType<EventAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    // Events weigh equally, so weighting by their number gives the exact mean of both sides
    // together.
    if (event_has(a))
        return weighted_mean(s ? s->mMean : NaN, s ? s->mNumSamples : 0, a->mMean, a->mNumSamples, a->mMean);
    return s ? s->mMean : NaN;
}

// Population deviation: the squares are divided by n, not n - 1. Example: 2 and 4 stored (mean 3,
// squares 2) and 6 active give 2 + 9 * 2 * 1 / 3 = 8, and the root of 8 / 3 is about 1.63.
double Recording::getStandardDeviation(const StatType<EventAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    double n_s = s ? s->mNumSamples : 0;
    if (event_has(a))
    {
        double n_a = a->mNumSamples;
        // Without stored events the stored mean may be NaN, but its weight of 0 makes the helper
        // return the active squares unchanged.
        double ss = combine_sum_of_squares(s ? s->mSumOfSquares : 0.0, a->mSumOfSquares, s ? s->mMean : NaN,
                                           a->mMean, n_s, n_a);
        return std::sqrt(static_cast<float>(ss / (n_s + n_a)));
    }
    if (!s)
        return NaN;
    // With no events this is 0 / 0, so the result is NaN.
    return std::sqrt(static_cast<float>(s->mSumOfSquares / n_s));
}

double Recording::getLastValue(const StatType<EventAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    if (a)
        return a->mLastValue;
    return s ? s->mLastValue : NaN;
}

std::int32_t Recording::getSampleCount(const StatType<EventAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    return (s ? s->mNumSamples : 0) + (a ? a->mNumSamples : 0);
}

double Recording::getMin(const StatType<MemAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    bool has_s = s && s->mSize.hasValue();
    bool has_a = a && a->mSize.hasValue();
    // Returns the sentinel before the division below, so that callers see FLT_MAX itself and not a
    // 1024th of it. Real values are converted from bytes to units of 1024 bytes.
    if (!has_s && !has_a)
        return FLT_MAX;
    return pick_min(has_s, s ? s->mSize.mMin : NaNf, has_a, a ? a->mSize.mMin : NaNf) / KILOBYTE;
}

double Recording::getMax(const StatType<MemAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    bool has_s = s && s->mSize.hasValue();
    bool has_a = a && a->mSize.hasValue();
    if (!has_s && !has_a)
        return -FLT_MAX;
    return pick_max(has_s, s ? s->mSize.mMax : NaNf, has_a, a ? a->mSize.mMax : NaNf) / KILOBYTE;
}

double Recording::getMean(const StatType<MemAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    // The mean comes from the size level, not from the sizes of single allocations; a NaN passes
    // through the division.
    return sample_mean(s ? &s->mSize : nullptr, a ? &a->mSize : nullptr) / KILOBYTE;
}

double Recording::getLastValue(const StatType<MemAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    if (a)
        return a->mSize.mLastValue / KILOBYTE;
    return (s ? s->mSize.mLastValue : NaN) / KILOBYTE;
}

bool Recording::hasValue(const StatType<TimeBlockAccumulator>&)
{
    return true;
}

double Recording::getSum(const StatType<TimeBlockAccumulator>& stat)
{
    auto [s, a] = sides(stat);
    // The counts are added as 64-bit integers and converted once, which keeps rounding out of the
    // addition.
    std::uint64_t counts = (s ? s->mTotalTimeCounter : 0) + (a ? a->mTotalTimeCounter : 0);
    return static_cast<double>(counts) / static_cast<double>(BlockTimer::countsPerSecond());
}

double Recording::getSum(const StatType<TimeBlockAccumulator::SelfTimeFacet>& stat)
{
    // The facet has no slot of its own; it reads another field in the slot of the block it belongs
    // to.
    auto [s, a] = sides(stat.getBlock());
    std::uint64_t counts = (s ? s->mSelfTimeCounter : 0) + (a ? a->mSelfTimeCounter : 0);
    return static_cast<double>(counts) / static_cast<double>(BlockTimer::countsPerSecond());
}

std::uint64_t Recording::getSum(const StatType<TimeBlockAccumulator::CallCountFacet>& stat)
{
    auto [s, a] = sides(stat.getBlock());
    // Each 32-bit count is widened before the addition, so the sum cannot wrap at 32 bits.
    return std::uint64_t(s ? s->mCalls : 0) + std::uint64_t(a ? a->mCalls : 0);
}

PeriodicRecording::PeriodicRecording(std::size_t num_periods, EPlayState state)
    : mAutoResize(num_periods == 0)
{
    // A count of 0 selects the growing mode but still creates one period, because the index
    // arithmetic takes remainders by the size and a current period must exist.
    for (std::size_t i = 0; i < std::max<std::size_t>(num_periods, 1); ++i)
        mRecordingPeriods.emplace_back(STATE_STOPPED);
    setPlayState(state);
    claim_alloc(gTraceMemStat, this);
}

PeriodicRecording::~PeriodicRecording()
{
    disclaim_alloc(gTraceMemStat, this);
}

// Closes the current period and moves on to the next. In growing mode a new period is added first;
// in fixed mode the ring wraps and reuses the oldest. With 3 periods, index 2 is followed by 0,
// and the recorded count stays at 2 because one slot is the current period.
void PeriodicRecording::nextPeriod()
{
    if (mAutoResize)
        mRecordingPeriods.emplace_back(STATE_STOPPED);
    std::size_t size = mRecordingPeriods.size();
    std::size_t old = mCurPeriod;
    mCurPeriod = (old + 1) % size;
    // Indices rather than references are kept across the growth above, and the split passes the
    // levels on to the new period.
    mRecordingPeriods[old].splitTo(mRecordingPeriods[mCurPeriod]);
    mNumRecordedPeriods = std::min(size - 1, mNumRecordedPeriods + 1);
}

std::size_t PeriodicRecording::getNumUsablePeriods() const
{
    // The current period is counted only while this recording is not started.
    return mNumRecordedPeriods + (isStarted() ? 0 : 1);
}

Recording& PeriodicRecording::getLastRecording()
{
    std::size_t size = mRecordingPeriods.size();
    // Adding the size first keeps the unsigned subtraction from wrapping below zero. With a single
    // period this is the current one.
    return mRecordingPeriods[(mCurPeriod + size - 1) % size];
}

Recording& PeriodicRecording::getPrevRecording(std::size_t offset)
{
    std::size_t size = mRecordingPeriods.size();
    // Offset 0 is the current period, and larger offsets go back in time up to the farthest slot.
    // With 4 periods and current index 1, offset 3 gives (1 + 4 - 3) % 4 = 2.
    offset = std::min(offset, size - 1);
    return mRecordingPeriods[(mCurPeriod + size - offset) % size];
}

double PeriodicRecording::getDuration() const
{
    double duration = 0.0;
    for (const Recording& period : mRecordingPeriods)
        duration += period.getDuration();
    return duration;
}

// Adds the data to the current period and then closes it, so the next samples go into a new
// period. The source is brought up to date first, since its buffers and elapsed time are read
// directly.
void PeriodicRecording::appendRecording(Recording& recording)
{
    Recording& current = getCurRecording();
    current.update();
    recording.update();
    recording.bringBuffersUpToDate();
    current.mBuffers.write()->append(*recording.mBuffers);
    current.mElapsedSeconds += recording.mElapsedSeconds;
    nextPeriod();
}

void PeriodicRecording::appendPeriodicRecording(PeriodicRecording& other)
{
    // The remainders by n below need at least one period.
    if (other.mRecordingPeriods.empty())
        return;
    getCurRecording().update();
    other.getCurRecording().update();
    other.getCurRecording().bringBuffersUpToDate();
    std::size_t n = other.mRecordingPeriods.size();
    std::size_t c = other.mCurPeriod;
    std::size_t u = std::min(other.getNumUsablePeriods(), n);
    // Goes back u slots from the other's current period. Example: a started source with n = 3, c =
    // 2 and 2 recorded periods has u = 2 and o = (2 + 3 - 2) % 3 = 0.
    std::size_t o = (c + n - u) % n;

    Recording& current = getCurRecording();
    const Recording& oldest = other.mRecordingPeriods[o];
    // The first period is joined to our current one rather than added as a new one, so data
    // already gathered here is kept in front of it.
    current.mBuffers.write()->append(*oldest.mBuffers);
    current.mElapsedSeconds += oldest.mElapsedSeconds;

    if (mAutoResize)
    {
        // Stops at the current period, which is dealt with separately; the test against o ends the
        // walk after one full round.
        for (std::size_t i = (o + 1) % n; i != c && i != o; i = (i + 1) % n)
            mRecordingPeriods.push_back(other.mRecordingPeriods[i]);
        // The current period is taken unless it already went in as the oldest.
        if (u >= 2 && c != o)
            mRecordingPeriods.push_back(other.mRecordingPeriods[c]);
        // The last added period becomes the current one so that nextPeriod() below closes it and
        // opens a new one behind it.
        mCurPeriod = mRecordingPeriods.size() - 1;
        mNumRecordedPeriods = mRecordingPeriods.size() - 1;
    }
    else
    {
        std::size_t size = mRecordingPeriods.size();
        // Counts the period already joined, so m - 1 remain to be copied. The lower limit of 1
        // keeps m - 1 from wrapping, and the upper limit keeps the copies from running round the
        // ring onto the current slot.
        std::size_t m = std::max<std::size_t>(std::min(size, u), 1);
        for (std::size_t j = 0; j + 1 < m; ++j)
            mRecordingPeriods[(mCurPeriod + 1 + j) % size] = other.mRecordingPeriods[(o + 1 + j) % n];
        mCurPeriod = (mCurPeriod + m - 1) % size;
        mNumRecordedPeriods = std::min(size - 1, mNumRecordedPeriods + m - 1);
    }
    nextPeriod();
    // A copied period brings along the play state of its source, so the new current period is set
    // to the state of this recording.
    getCurRecording().setPlayState(getPlayState());
}

std::size_t PeriodicRecording::periodsToVisit(std::size_t num_periods) const
{
    return std::min(num_periods, getNumUsablePeriods());
}

template <typename ACC>
double PeriodicRecording::periodMin(const StatType<ACC>& stat, std::size_t num_periods)
{
    std::size_t k = periodsToVisit(num_periods);
    double result = DBL_MAX;
    bool found = false;
    for (std::size_t i = 1; i <= k; ++i)
    {
        Recording& period = getPrevRecording(i);
        // A period without a value would return the FLT_MAX sentinel, so it is skipped; if all are
        // skipped the result is NaN, not a huge number.
        if (!period.hasValue(stat))
            continue;
        result = std::min(result, period.getMin(stat));
        found = true;
    }
    return found ? result : NaN;
}

template <typename ACC>
double PeriodicRecording::periodMax(const StatType<ACC>& stat, std::size_t num_periods)
{
    std::size_t k = periodsToVisit(num_periods);
    double result = -DBL_MAX;
    bool found = false;
    for (std::size_t i = 1; i <= k; ++i)
    {
        Recording& period = getPrevRecording(i);
        if (!period.hasValue(stat))
            continue;
        result = std::max(result, period.getMax(stat));
        found = true;
    }
    return found ? result : NaN;
}

template <typename ACC>
double PeriodicRecording::periodMean(const StatType<ACC>& stat, std::size_t num_periods)
{
    std::size_t k = periodsToVisit(num_periods);
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 1; i <= k; ++i)
    {
        Recording& period = getPrevRecording(i);
        if (!period.hasValue(stat))
            continue;
        sum += period.getMean(stat);
        ++count;
    }
    // Each period counts equally, whatever its length or number of samples: period means of 10 and
    // 20 give 15.
    return count ? sum / count : NaN;
}

double PeriodicRecording::getPeriodMin(const StatType<SampleAccumulator>& stat, std::size_t num_periods)
{
    return periodMin(stat, num_periods);
}

double PeriodicRecording::getPeriodMax(const StatType<SampleAccumulator>& stat, std::size_t num_periods)
{
    return periodMax(stat, num_periods);
}

double PeriodicRecording::getPeriodMean(const StatType<SampleAccumulator>& stat, std::size_t num_periods)
{
    return periodMean(stat, num_periods);
}

double PeriodicRecording::getPeriodMin(const StatType<EventAccumulator>& stat, std::size_t num_periods)
{
    return periodMin(stat, num_periods);
}

double PeriodicRecording::getPeriodMax(const StatType<EventAccumulator>& stat, std::size_t num_periods)
{
    return periodMax(stat, num_periods);
}

double PeriodicRecording::getPeriodMean(const StatType<EventAccumulator>& stat, std::size_t num_periods)
{
    return periodMean(stat, num_periods);
}

double PeriodicRecording::getPeriodMin(const StatType<MemAccumulator>& stat, std::size_t num_periods)
{
    std::size_t k = periodsToVisit(num_periods);
    // Periods are not tested for a value here, since an empty one returns FLT_MAX and loses
    // against a real minimum. With no period to visit the result is DBL_MAX, where the other kinds
    // give NaN.
    double result = DBL_MAX;
    for (std::size_t i = 1; i <= k; ++i)
        result = std::min(result, getPrevRecording(i).getMin(stat));
    return result;
}

double PeriodicRecording::getPeriodMax(const StatType<MemAccumulator>& stat, std::size_t num_periods)
{
    std::size_t k = periodsToVisit(num_periods);
    // Starting at 0 means that empty periods, which return -FLT_MAX, do not show and that the
    // result is not below 0.
    double result = 0.0;
    for (std::size_t i = 1; i <= k; ++i)
        result = std::max(result, getPrevRecording(i).getMax(stat));
    return result;
}

double PeriodicRecording::getPeriodMean(const StatType<MemAccumulator>& stat, std::size_t num_periods)
{
    std::size_t k = periodsToVisit(num_periods);
    // Avoids 0 / 0 explicitly; as with the other kinds, the mean is taken over periods and not
    // over samples.
    if (k == 0)
        return NaN;
    double sum = 0.0;
    for (std::size_t i = 1; i <= k; ++i)
        sum += getPrevRecording(i).getMean(stat);
    return sum / k;
}

double PeriodicRecording::getPeriodMedian(const StatType<SampleAccumulator>& stat, std::size_t num_periods)
{
    std::size_t k = periodsToVisit(num_periods);
    std::vector<double> means;
    for (std::size_t i = 1; i <= k; ++i)
    {
        Recording& period = getPrevRecording(i);
        // Periods that covered no time are left out, so unused slots do not pull the median. If
        // none remain, median_of returns 0.
        if (period.getDuration() > 0.0 && period.hasValue(stat))
            means.push_back(period.getMean(stat));
    }
    return median_of(means);
}

double PeriodicRecording::getPeriodMedianPerSec(const StatType<CountAccumulator>& stat,
                                                std::size_t num_periods)
{
    std::size_t k = periodsToVisit(num_periods);
    std::vector<double> rates;
    for (std::size_t i = 1; i <= k; ++i)
    {
        Recording& period = getPrevRecording(i);
        // The check protects the division by elapsed time in getPerSec; an infinite or NaN rate
        // would upset the sort in median_of.
        if (period.getDuration() > 0.0)
            rates.push_back(period.getPerSec(stat));
    }
    return median_of(rates);
}

void PeriodicRecording::handleStart()
{
    getCurRecording().start();
}

void PeriodicRecording::handleStop()
{
    // Paused rather than stopped, because Recording::start clears the data when it comes from a
    // stop. Thus a pause and restart of the whole continue the same period.
    getCurRecording().pause();
}

void PeriodicRecording::handleReset()
{
    // Detaches the current period from the recorder before the list is cleared or its buffers are
    // reset.
    getCurRecording().stop();
    if (mAutoResize)
    {
        mRecordingPeriods.clear();
        mRecordingPeriods.emplace_back(STATE_STOPPED);
    }
    else
    {
        for (Recording& period : mRecordingPeriods)
            period.handleReset();
    }
    mCurPeriod = 0;
    mNumRecordedPeriods = 0;
    // Period 0 takes over the state of the whole: it runs again after a reset in mid-recording,
    // and stays stopped when start() calls this, until handleStart starts it.
    getCurRecording().setPlayState(getPlayState());
}

void PeriodicRecording::handleSplitTo(PeriodicRecording& other)
{
    getCurRecording().splitTo(other.getCurRecording());
}

ExtendablePeriodicRecording::ExtendablePeriodicRecording()
    : mAcceptedRecording(0, STATE_STOPPED), mPotentialRecording(0, STATE_STOPPED)
{
}

// Accepts what was gathered since the last call. The potential part is emptied afterwards, so the
// same periods are not appended twice, and it keeps its play state.
void ExtendablePeriodicRecording::extend()
{
    mAcceptedRecording.appendPeriodicRecording(mPotentialRecording);
    mPotentialRecording.reset();
}

void ExtendablePeriodicRecording::handleStart()
{
    // Just the potential part records; the accepted part stays stopped and gets its data through
    // extend().
    mPotentialRecording.start();
}

void ExtendablePeriodicRecording::handleStop()
{
    mPotentialRecording.pause();
}

void ExtendablePeriodicRecording::handleReset()
{
    mAcceptedRecording.reset();
    mPotentialRecording.reset();
}

void ExtendablePeriodicRecording::handleSplitTo(ExtendablePeriodicRecording& other)
{
    // Splits only the potential part; what has been accepted stays with this object.
    mPotentialRecording.splitTo(other.mPotentialRecording);
}

// Each thread has its own recording, created and started on that thread's first call and destroyed
// when the thread ends. The returned reference must not outlive the thread. Its 200 slots form a
// fixed ring, so at most 199 closed periods are kept beside the current one.
PeriodicRecording& get_frame_recording()
{
    thread_local PeriodicRecording sRecording(200, QDStopWatchControlsMixinCommon::STATE_RUNNING);
    return sRecording;
}

} // namespace QDTrace
