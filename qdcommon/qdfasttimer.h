#ifndef QD_QDFASTTIMER_H
#define QD_QDFASTTIMER_H

#include "qdsd.h"
#include "qdthreadlocalsingletonpointer.h"
#include "qdtimeblocktreenode.h"
#include "qdtrace.h"
#include "qdtraceaccumulators.h"
#include "qdtreeiterator.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define QD_BLOCK_TIMER_TSC 1
#else
#include <ctime>
#endif

class QDMutex;

namespace QDTrace
{

// A block read through one of its facets: the same statistic and the same
// slot, under which a recording's sum is the facet's value instead of the
// block's total time.
template <typename FACET> class TimeBlockFacetView
{
public:
    using accumulator_t = TimeBlockAccumulator;
    using value_t = typename FACET::value_t;

    explicit TimeBlockFacetView(const StatType<TimeBlockAccumulator>& block) : mBlock(block) {}
    TimeBlockFacetView(const TimeBlockFacetView&) = delete;
    TimeBlockFacetView& operator=(const TimeBlockFacetView&) = delete;

    const StatType<TimeBlockAccumulator>& getBlock() const { return mBlock; }
    std::uint64_t getIndex() const { return mBlock.getIndex(); }
    const std::string& getName() const { return mBlock.getName(); }
    const std::string& getDescription() const { return mBlock.getDescription(); }

private:
    const StatType<TimeBlockAccumulator>& mBlock;
};

// The number of closed scopes of a block.
template <>
class StatType<TimeBlockAccumulator::CallCountFacet>
    : public TimeBlockFacetView<TimeBlockAccumulator::CallCountFacet>
{
public:
    using TimeBlockFacetView::TimeBlockFacetView;
};

// The time spent in a block outside its nested scopes.
template <>
class StatType<TimeBlockAccumulator::SelfTimeFacet>
    : public TimeBlockFacetView<TimeBlockAccumulator::SelfTimeFacet>
{
public:
    using TimeBlockFacetView::TimeBlockFacetView;
};

// A named block of code timed by BlockTimer scopes. Declared once, with static
// storage, by the code it times; names are unique.
class BlockTimerStatHandle : public StatType<TimeBlockAccumulator>
{
public:
    using child_iter = std::vector<BlockTimerStatHandle*>::iterator;

    BlockTimerStatHandle(const char* name, const char* description = nullptr);
    ~BlockTimerStatHandle() override;

    // This block's node in the calling thread's recorder; null when the thread
    // has no recorder or the block was declared after the recorder started.
    TimeBlockTreeNode* getTreeNode() const;
    std::vector<BlockTimerStatHandle*>& getChildren();
    child_iter beginChildren();
    child_iter endChildren();
    BlockTimerStatHandle* getParent() const;

    // The slot of this block that the calling thread writes into.
    TimeBlockAccumulator& getCurrentAccumulator() const
    {
        TimeBlockAccumulator* slot = nullptr;
        AccumulatorBuffer<TimeBlockAccumulator>::write(getIndex(),
                                                       [&slot](TimeBlockAccumulator& acc) { slot = &acc; });
        return *slot;
    }

    // This block read as its call count or as its self time.
    const StatType<TimeBlockAccumulator::CallCountFacet>& callCount() const { return mCallCountFacet; }
    const StatType<TimeBlockAccumulator::SelfTimeFacet>& selfTime() const { return mSelfTimeFacet; }

private:
    StatType<TimeBlockAccumulator::CallCountFacet> mCallCountFacet{*this};
    StatType<TimeBlockAccumulator::SelfTimeFacet> mSelfTimeFacet{*this};
};

// Orders blocks by name, byte-wise.
struct SortTimerByName
{
    bool operator()(const BlockTimerStatHandle* a, const BlockTimerStatHandle* b) const
    {
        return a->getName() < b->getName();
    }
};

// A timed scope: from construction to destruction the calling thread's time is
// counted against the block, and the block learns its place in the tree from
// the scope that encloses it. Does nothing on a thread without a recorder.
class BlockTimer
{
public:
    explicit BlockTimer(BlockTimerStatHandle& timer);
    ~BlockTimer();
    BlockTimer(const BlockTimer&) = delete;
    BlockTimer& operator=(const BlockTimer&) = delete;

    // The processor's time-stamp counter.
    static std::uint64_t getCPUClockCount64()
    {
        if (sClockCountFunction) [[unlikely]]
            return sClockCountFunction();
#ifdef QD_BLOCK_TIMER_TSC
        return __rdtsc();
#else
        // Without a time-stamp counter: monotonic nanoseconds.
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull +
               static_cast<std::uint64_t>(now.tv_nsec);
#endif
    }
    // Bits 8 to 39 of the counter.
    static std::uint32_t getCPUClockCount32()
    {
        return static_cast<std::uint32_t>(getCPUClockCount64() >> 8);
    }

    // Counter ticks per second, measured once per process.
    static std::uint64_t countsPerSecond();

    static BlockTimerStatHandle& getRootTimeBlock();

    // Credits the time of every scope open on the calling thread up to now.
    static void updateTimes();
    // The per-frame tree pass, on the main thread.
    static void processTimes();
    static void bootstrapTimerTree();
    static void incrementalUpdateTimerTree();

    // Queues this frame's times for the performance log when sLog is set.
    static void logStats();
    // Logs the last frame's tree of times.
    static void dumpCurTimes();

    static void pushLog(QDSD record);
    // Writes the queued records as XML documents, oldest first, emptying the
    // queue; the caller flushes the stream.
    static void writeLog(std::ostream& os);
    static void setLogLock(QDMutex* lock);

    static inline bool sLog = false;
    static inline bool sMetricLog = false;
    static inline std::string sLogName;

    // A clock tests control in place of the time-stamp counter, and the rate
    // they give it; nullptr and 0 restore the processor's.
    using ClockCountFunction = std::uint64_t (*)();
    static inline ClockCountFunction sClockCountFunction = nullptr;
    static void setCountsPerSecondOverride(std::uint64_t counts);

private:
    std::uint64_t mStartTime;
    BlockTimerStackRecord mParentTimerData;
};

using block_timer_tree_df_iterator_t = QDTreeDFSIter<BlockTimerStatHandle, BlockTimerStatHandle::child_iter>;
using block_timer_tree_df_post_iterator_t =
    QDTreeDFSPostIter<BlockTimerStatHandle, BlockTimerStatHandle::child_iter>;

block_timer_tree_df_iterator_t begin_block_timer_tree_df(BlockTimerStatHandle& id);
block_timer_tree_df_iterator_t end_block_timer_tree_df();
block_timer_tree_df_post_iterator_t begin_block_timer_tree_df_post(BlockTimerStatHandle& id);
block_timer_tree_df_post_iterator_t end_block_timer_tree_df_post();
block_timer_tree_df_iterator_t begin_timer_tree(BlockTimerStatHandle& id);
block_timer_tree_df_iterator_t end_timer_tree();

inline BlockTimer::BlockTimer(BlockTimerStatHandle& timer)
{
    BlockTimerStackRecord* record = QDThreadLocalSingletonPointer<BlockTimerStackRecord>::getInstance();
    if (!record)
    {
        mStartTime = 0;
        return;
    }
    TimeBlockAccumulator& acc = timer.getCurrentAccumulator();
    ++acc.mActiveCount;
    // Opened while the block's parent is not open: the tree pass moves the
    // block one level up. A block without a parent yet counts as under the
    // root, which is always open.
    if (acc.mParent && acc.mParent->getCurrentAccumulator().mActiveCount == 0)
        acc.mMoveUpTree = true;
    mParentTimerData = *record;
    record->mActiveTimer = this;
    record->mTimeBlock = &timer;
    record->mChildTime = 0;
    mStartTime = getCPUClockCount64();
}

inline BlockTimer::~BlockTimer()
{
    std::uint64_t total = getCPUClockCount64() - mStartTime;
    BlockTimerStackRecord* record = QDThreadLocalSingletonPointer<BlockTimerStackRecord>::getInstance();
    // A scope opened without a record, or under a record replaced since, is
    // not the innermost one and must not pop another scope.
    if (!record || record->mActiveTimer != this)
        return;
    TimeBlockAccumulator& acc = record->mTimeBlock->getCurrentAccumulator();
    ++acc.mCalls;
    acc.mTotalTimeCounter += total;
    acc.mSelfTimeCounter += total - record->mChildTime;
    --acc.mActiveCount;
    acc.mLastCaller = mParentTimerData.mTimeBlock;
    mParentTimerData.mChildTime += total;
    *record = mParentTimerData;
}

} // namespace QDTrace

#endif
