/*
 * Does the arithmetic behind trace statistics: taking samples, joining two sets of them and
 * resetting, for counts, held levels, events, memory and timed blocks. Levels are weighted by the
 * time they held, so their methods take a time stamp and integrate the old value before a new one
 * replaces it. AccumulatorBufferGroup owns one buffer per kind and switches them together as the
 * calling thread's write target. Its append treats the other data as a later stretch, its merge as
 * data from another thread, and both end in the per-kind addSamples methods.
 */
#include "qdtraceaccumulators.h"
#include "qdtracethreadrecorder.h"

#include "qdtimer.h"
#include "qdtrace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace QDTrace
{

namespace detail
{
void* allocate_slots(std::size_t bytes)
{
    return ::operator new(bytes, std::align_val_t(32));
}

// The alignment must match the one in allocate_slots, since aligned storage has to be released by
// the aligned form of delete.
void free_slots(void* storage)
{
    if (storage)
        ::operator delete(storage, std::align_val_t(32));
}

// A function-local static is built on first use, so statistics registered during static
// initialization find it ready. The mutex is not recursive: code that holds it must not call a
// function that locks it again.
std::mutex& default_buffer_mutex()
{
    static std::mutex sMutex;
    return sMutex;
}

double now()
{
    return QDTimer::getTotalSeconds();
}
} // namespace detail

namespace
{
// The smaller of two optional single-precision values; NaN means none.
float min_of(float a, float b)
{
    if (std::isnan(a))
        return b;
    if (std::isnan(b))
        return a;
    return std::min(a, b);
}

float max_of(float a, float b)
{
    if (std::isnan(a))
        return b;
    if (std::isnan(b))
        return a;
    return std::max(a, b);
}

// Integrates the held value of a sample accumulator up to now.
void integrate(SampleAccumulator& acc, double now)
{
    // Callers skip this when no time has passed, because a first interval of zero length would
    // divide 0 by 0 in the mean. Example: mean 4 over 2 s, then 10 held for 2 s, gives a mean of 4
    // + (2/4) * 6 = 7 and adds 6 * 2 * 3 = 36 to the squares.
    double dt = now - acc.mLastSampleTimeStamp;
    acc.mSum += acc.mLastValue * dt;
    acc.mTotalSamplingTime += dt;
    double old_mean = acc.mMean;
    acc.mMean = old_mean + (dt / acc.mTotalSamplingTime) * (acc.mLastValue - old_mean);
    acc.mSumOfSquares += (acc.mLastValue - old_mean) * dt * (acc.mLastValue - acc.mMean);
}
} // namespace

double combine_sum_of_squares(double s1, double s2, double m1, double m2, double w1, double w2)
{
    // An empty part may have a NaN mean, so it has to be dropped before the means are subtracted.
    // Two constant parts, 4 and 10 with weight 2 each, give 36 * 4 / 4 = 36, the same as
    // integrating them in sequence.
    if (w1 == 0.0)
        return s2;
    if (w2 == 0.0)
        return s1;
    double delta = m2 - m1;
    return s1 + s2 + delta * delta * w1 * w2 / (w1 + w2);
}

// Sums do not depend on order, so both append types are handled alike.
void CountAccumulator::addSamples(const CountAccumulator& other, EBufferAppendType)
{
    mSum += other.mSum;
    mNumSamples += other.mNumSamples;
}

void CountAccumulator::reset(const CountAccumulator*)
{
    mSum = 0.0;
    mNumSamples = 0;
}

void SampleAccumulator::sample(double value, double now)
{
    if (mHasValue)
    {
        // The old value held until now, so it is integrated before mLastValue is overwritten
        // below. Two samples at the same time stamp skip this, and the earlier one then has no
        // weight in the mean but still counts in the minimum and maximum.
        if (now != mLastSampleTimeStamp)
            integrate(*this, now);
        mLastSampleTimeStamp = now;
        float v = static_cast<float>(value);
        if (v < mMin)
            mMin = v;
        else if (v > mMax)
            mMax = v;
    }
    else
    {
        mHasValue = true;
        mMin = mMax = static_cast<float>(value);
        // A single sample has held for no time yet, so its own value stands in as the mean until
        // the first integration, where dt equals the total time and the mean is replaced by the
        // held value.
        mMean = value;
        mLastSampleTimeStamp = now;
    }
    mLastValue = value;
    ++mNumSamples;
}

void SampleAccumulator::sync(double now)
{
    if (mHasValue && now != mLastSampleTimeStamp)
        integrate(*this, now);
    // The stamp moves even without a value, and moving it after integration keeps the same stretch
    // from being counted twice.
    mLastSampleTimeStamp = now;
}

void SampleAccumulator::addSamples(const SampleAccumulator& other, EBufferAppendType type)
{
    // Levels of another thread running at the same time cannot be laid end to end with ours, so
    // they are ignored.
    if (type == APPEND_CONCURRENT)
        return;
    if (!mHasValue)
    {
        *this = other;
        return;
    }
    if (!other.mHasValue)
        return;
    mSum += other.mSum;
    mMin = min_of(mMin, other.mMin);
    mMax = max_of(mMax, other.mMax);
    mNumSamples += other.mNumSamples;
    double t1 = mTotalSamplingTime;
    double t2 = other.mTotalSamplingTime;
    // Uses both old means, so it has to run before mMean is updated.
    if (t1 > 1e-7 && t2 > 1e-7)
        mSumOfSquares =
            combine_sum_of_squares(mSumOfSquares, other.mSumOfSquares, mMean, other.mMean, t1, t2);
    // With no time on either side our mean stays, which avoids 0 / 0. Example: mean 4 over 1 s and
    // mean 10 over 3 s give 4 + 0.75 * 6 = 8.5.
    if (t1 + t2 > 0.0)
        mMean = mMean + (t2 / (t1 + t2)) * (other.mMean - mMean);
    mTotalSamplingTime = t1 + t2;
    mLastValue = other.mLastValue;
    // The next integration then starts where the other stretch ended.
    mLastSampleTimeStamp = other.mLastSampleTimeStamp;
}

void SampleAccumulator::reset(const SampleAccumulator* other, double now)
{
    // The level still holds after a reset, so it becomes the starting value, minimum and maximum,
    // with zero samples and zero time. Hence mHasValue can be true while mNumSamples is 0.
    if (other && other->mHasValue)
    {
        mHasValue = true;
        mLastValue = other->mLastValue;
        mMean = mLastValue;
        mMin = mMax = static_cast<float>(mLastValue);
    }
    else
    {
        mHasValue = false;
        mLastValue = mMean = NaN;
        mMin = mMax = NaNf;
    }
    mSum = 0.0;
    mSumOfSquares = 0.0;
    mTotalSamplingTime = 0.0;
    mNumSamples = 0;
    mLastSampleTimeStamp = now;
}

void EventAccumulator::record(double value)
{
    if (mNumSamples != 0)
    {
        mSum += value;
        double old_mean = mMean;
        // The count is raised only at the end, hence the + 1. Example: 2 then 4 gives a mean of 2
        // + 2/2 = 3 and squares of (4 - 2) * (4 - 3) = 2.
        mMean = old_mean + (value - old_mean) / (mNumSamples + 1);
        mSumOfSquares += (value - old_mean) * (value - mMean);
        float v = static_cast<float>(value);
        if (v < mMin)
            mMin = v;
        else if (v > mMax)
            mMax = v;
    }
    else
    {
        mSum = mMean = value;
        mMin = mMax = static_cast<float>(value);
    }
    ++mNumSamples;
    mLastValue = value;
}

void EventAccumulator::addSamples(const EventAccumulator& other, EBufferAppendType type)
{
    if (other.mNumSamples == 0)
        return;
    // With nothing here to weigh, the other side is taken whole, its last value included, for both
    // append types.
    if (mNumSamples == 0)
    {
        *this = other;
        return;
    }
    double n1 = mNumSamples;
    double n2 = other.mNumSamples;
    mSum += other.mSum;
    mMin = min_of(mMin, other.mMin);
    mMax = max_of(mMax, other.mMax);
    // Needs the means from before the join, so it precedes the update of mMean.
    mSumOfSquares = combine_sum_of_squares(mSumOfSquares, other.mSumOfSquares, mMean, other.mMean, n1, n2);
    mMean = mMean * n1 / (n1 + n2) + other.mMean * n2 / (n1 + n2);
    mNumSamples += other.mNumSamples;
    if (type == APPEND_FOLLOWING)
        mLastValue = other.mLastValue;
}

void EventAccumulator::reset(const EventAccumulator* other)
{
    // Read before the assignment below, which would wipe it if other is this same object.
    double last = other ? other->mLastValue : NaN;
    *this = EventAccumulator();
    mLastValue = last;
}

void MemAccumulator::claim(double bytes, double now)
{
    // The level is a running total starting from 0: claims of 100 and 40 and a disclaim of 30
    // sample 100, 140 and 110.
    mSize.sample((mSize.hasValue() ? mSize.mLastValue : 0.0) + bytes, now);
    mAllocations.record(bytes);
}

void MemAccumulator::disclaim(double bytes, double now)
{
    mSize.sample((mSize.hasValue() ? mSize.mLastValue : 0.0) - bytes, now);
    mDeallocations.add(bytes);
}

void MemAccumulator::addSamples(const MemAccumulator& other, EBufferAppendType type, double now)
{
    // The net change made by the other thread. For concurrent data it shifts our level as one new
    // sample: a level of 500 with 200 allocated and 50 freed elsewhere becomes 650.
    double net = other.mAllocations.mSum - other.mDeallocations.mSum;
    mAllocations.addSamples(other.mAllocations, type);
    mDeallocations.addSamples(other.mDeallocations, type);
    if (type == APPEND_FOLLOWING)
    {
        mSize.addSamples(other.mSize, APPEND_FOLLOWING);
    }
    else
    {
        double level = net + (mSize.hasValue() ? mSize.mLastValue : 0.0);
        mSize.sample(level, now);
    }
}

void MemAccumulator::reset(const MemAccumulator* other, double now)
{
    mSize.reset(other ? &other->mSize : nullptr, now);
    mAllocations.reset(other ? &other->mAllocations : nullptr);
    mDeallocations.reset(other ? &other->mDeallocations : nullptr);
}

void TimeBlockAccumulator::addSamples(const TimeBlockAccumulator& other, EBufferAppendType)
{
    mTotalTimeCounter += other.mTotalTimeCounter;
    mSelfTimeCounter += other.mSelfTimeCounter;
    mCalls += other.mCalls;
    // Counters add up, but the place in the timer tree is a state, so the newer one replaces ours.
    mParent = other.mParent;
    mLastCaller = other.mLastCaller;
    mActiveCount = other.mActiveCount;
    mMoveUpTree = other.mMoveUpTree;
}

void TimeBlockAccumulator::reset(const TimeBlockAccumulator* other)
{
    mTotalTimeCounter = 0;
    mSelfTimeCounter = 0;
    mCalls = 0;
    // Without a source the existing tree place is kept and just the counters are cleared.
    if (other)
    {
        mParent = other->mParent;
        mLastCaller = other->mLastCaller;
        mActiveCount = other->mActiveCount;
        mMoveUpTree = other->mMoveUpTree;
    }
}

AccumulatorBufferGroup::AccumulatorBufferGroup()
{
    claimSizes(true);
}

AccumulatorBufferGroup::AccumulatorBufferGroup(const AccumulatorBufferGroup& other)
    : QDRefCount(), mCounts(other.mCounts), mSamples(other.mSamples), mEvents(other.mEvents),
      mStackTimers(other.mStackTimers), mMemStats(other.mMemStats)
{
    claimSizes(true);
}

AccumulatorBufferGroup::~AccumulatorBufferGroup()
{
    // The destructor body runs before the member buffers are destroyed, so their sizes can still
    // be read.
    claimSizes(false);
}

void AccumulatorBufferGroup::claimSizes(bool claim)
{
    const std::size_t sizes[] = {
        mCounts.size() * sizeof(CountAccumulator), mSamples.size() * sizeof(SampleAccumulator),
        mEvents.size() * sizeof(EventAccumulator), mStackTimers.size() * sizeof(TimeBlockAccumulator),
        mMemStats.size() * sizeof(MemAccumulator),
    };
    for (std::size_t bytes : sizes)
    {
        if (claim)
            claim_alloc(gTraceMemStat, bytes);
        else
            disclaim_alloc(gTraceMemStat, bytes);
    }
}

void AccumulatorBufferGroup::makeCurrent()
{
    mCounts.makeCurrent();
    mSamples.makeCurrent();
    mEvents.makeCurrent();
    mStackTimers.makeCurrent();
    mMemStats.makeCurrent();
    // Refreshes each timer's parent from this thread's own tree, as the buffer may have been
    // filled under another arrangement. Without a recorder, or for a timer without a node, the
    // stored parent stays.
    if (ThreadRecorder* recorder = get_thread_recorder())
        for (std::size_t i = 0; i < mStackTimers.size(); ++i)
            if (TimeBlockTreeNode* node = recorder->getTimeBlockTreeNode(i))
                mStackTimers[i].mParent = node->mParent;
}

void AccumulatorBufferGroup::clearCurrent()
{
    AccumulatorBuffer<CountAccumulator>::clearCurrent();
    AccumulatorBuffer<SampleAccumulator>::clearCurrent();
    AccumulatorBuffer<EventAccumulator>::clearCurrent();
    AccumulatorBuffer<TimeBlockAccumulator>::clearCurrent();
    AccumulatorBuffer<MemAccumulator>::clearCurrent();
}

bool AccumulatorBufferGroup::isCurrent() const
{
    // One kind stands for all five, which relies on makeCurrent and clearCurrent switching them
    // together.
    return mCounts.isCurrent();
}

void AccumulatorBufferGroup::append(const AccumulatorBufferGroup& other)
{
    // The clock is read once so that all slots share one time stamp.
    double now = QDTimer::getTotalSeconds();
    mCounts.addSamples(other.mCounts, APPEND_FOLLOWING, now);
    mSamples.addSamples(other.mSamples, APPEND_FOLLOWING, now);
    mEvents.addSamples(other.mEvents, APPEND_FOLLOWING, now);
    mMemStats.addSamples(other.mMemStats, APPEND_FOLLOWING, now);
    mStackTimers.addSamples(other.mStackTimers, APPEND_FOLLOWING, now);
}

void AccumulatorBufferGroup::merge(const AccumulatorBufferGroup& other)
{
    // Sampled levels and stack timers are left out of a merge; memory levels take part through
    // their net change.
    double now = QDTimer::getTotalSeconds();
    mCounts.addSamples(other.mCounts, APPEND_CONCURRENT, now);
    mEvents.addSamples(other.mEvents, APPEND_CONCURRENT, now);
    mMemStats.addSamples(other.mMemStats, APPEND_CONCURRENT, now);
}

void AccumulatorBufferGroup::reset(const AccumulatorBufferGroup* other)
{
    double now = QDTimer::getTotalSeconds();
    mCounts.reset(other ? &other->mCounts : nullptr, now);
    mSamples.reset(other ? &other->mSamples : nullptr, now);
    mEvents.reset(other ? &other->mEvents : nullptr, now);
    mStackTimers.reset(other ? &other->mStackTimers : nullptr, now);
    mMemStats.reset(other ? &other->mMemStats : nullptr, now);
}

void AccumulatorBufferGroup::sync()
{
    // Levels advance just in the group that receives this thread's samples; extending any other
    // would count time during which it was not recording.
    if (!isCurrent())
        return;
    double now = QDTimer::getTotalSeconds();
    mSamples.sync(now);
    mMemStats.sync(now);
}

// Starts other with zero totals but with this group's last levels, last event values and timer
// tree places, so a level that does not change in the next period still has a value there.
void AccumulatorBufferGroup::handOffTo(AccumulatorBufferGroup& other) const
{
    other.reset(this);
}

} // namespace QDTrace
