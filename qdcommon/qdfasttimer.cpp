/*
 * Keeps the calling thread's tree of timed blocks in step with how the blocks nest, charges timers
 * that are still running, and reports the results. processTimes() drives this: blocks still under
 * the root go to their last caller, flagged blocks climb a level, running timers are charged up to
 * now, and the caller marks are cleared. The tree links live in nodes of the calling thread's
 * recorder. logStats() and dumpCurTimes() read the last frame recording, and logged records wait
 * in a shared queue until writeLog() drains it.
 */
#include "qdfasttimer.h"

#include "qderror.h"
#include "qdmutex.h"
#include "qdprocessorinfo.h"
#include "qdsdserialize.h"
#include "qdtracerecording.h"
#include "qdtracethreadrecorder.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <type_traits>

namespace QDTrace
{

namespace
{

using TimerTracker = QDInstanceTracker<StatType<TimeBlockAccumulator>, std::string>;

std::deque<QDSD>& log_queue()
{
    static std::deque<QDSD> queue;
    return queue;
}

QDMutex* sLogLock = nullptr;

std::atomic<std::uint64_t> sCountsPerSecondOverride{0};

// Every registered block, in name order; each block timer statistic is a
// BlockTimerStatHandle.
template <typename FN> void for_each_block(FN&& fn)
{
    TimerTracker::instance_snapshot snapshot;
    for (StatType<TimeBlockAccumulator>& stat : snapshot)
        fn(static_cast<BlockTimerStatHandle&>(stat));
}

// True when block lies in the subtree below node (node itself included).
bool in_subtree(BlockTimerStatHandle* block, BlockTimerStatHandle* node)
{
    // A walk up the parents, bounded so that a damaged tree cannot hold it.
    std::size_t steps = AccumulatorBuffer<TimeBlockAccumulator>::getNumIndices() + 1;
    for (BlockTimerStatHandle* cur = block; cur && steps; --steps)
    {
        if (cur == node)
            return true;
        BlockTimerStatHandle* parent = cur->getParent();
        if (parent == cur)
            return false;
        cur = parent;
    }
    return false;
}

// The recorder's node of a block slot; recorders that hold no tree nodes give
// none.
template <typename RECORDER> TimeBlockTreeNode* tree_node_of(RECORDER* recorder, std::size_t index)
{
    if constexpr (requires { recorder->getTimeBlockTreeNode(index); })
    {
        // The recorder may return its node by pointer or by reference. decltype(auto) keeps a
        // reference a reference, so the address taken below is that of the recorder's node and not
        // of a local copy.
        decltype(auto) node = recorder->getTimeBlockTreeNode(index);
        if constexpr (std::is_pointer_v<std::remove_reference_t<decltype(node)>>)
            return node;
        else
            return &node;
    }
    else
    {
        return nullptr;
    }
}

} // namespace

BlockTimerStatHandle::BlockTimerStatHandle(const char* name, const char* description)
    : StatType<TimeBlockAccumulator>(name, description)
{
}

BlockTimerStatHandle::~BlockTimerStatHandle() = default;

TimeBlockTreeNode* BlockTimerStatHandle::getTreeNode() const
{
    // Null when the calling thread has no recorder or its recorder keeps no nodes, so callers must
    // test the result.
    ThreadRecorder* recorder = get_thread_recorder();
    return recorder ? tree_node_of(recorder, getIndex()) : nullptr;
}

std::vector<BlockTimerStatHandle*>& BlockTimerStatHandle::getChildren()
{
    TimeBlockTreeNode* node = getTreeNode();
    if (node)
        return node->mChildren;
    // A block without a node has no children; callers may not add any.
    static thread_local std::vector<BlockTimerStatHandle*> sNoChildren;
    // Emptied on each call, so that an entry pushed by an earlier caller cannot reappear as a
    // child.
    sNoChildren.clear();
    return sNoChildren;
}

BlockTimerStatHandle::child_iter BlockTimerStatHandle::beginChildren()
{
    return getChildren().begin();
}

BlockTimerStatHandle::child_iter BlockTimerStatHandle::endChildren()
{
    return getChildren().end();
}

BlockTimerStatHandle* BlockTimerStatHandle::getParent() const
{
    TimeBlockTreeNode* node = getTreeNode();
    return node ? node->mParent : nullptr;
}

void TimeBlockTreeNode::setParent(BlockTimerStatHandle* parent)
{
    if (parent == mBlock)
        QD_LOG_ERROR() << "ASSERT ("
                       << "parent != mBlock"
                       << ")";
    if (!parent)
        QD_LOG_ERROR() << "ASSERT ("
                       << "parent != NULL"
                       << ")";
    TimeBlockTreeNode* parent_node = parent->getTreeNode();
    if (!parent_node)
        return;
    // Moving a block under one of its own descendants would cut both off the
    // tree; such a block stays where it is until its descendant moves up.
    if (mBlock && in_subtree(parent, mBlock))
    {
        QD_LOG_DEBUG("FastTimers") << "Not moving " << mBlock->getName() << " under its descendant "
                                   << parent->getName();
        return;
    }
    if (mParent)
    {
        // The block leaves its old parent's list before joining the new one; otherwise a tree walk
        // would reach it twice.
        if (TimeBlockTreeNode* old_node = mParent->getTreeNode())
        {
            auto& siblings = old_node->mChildren;
            auto found = std::find(siblings.begin(), siblings.end(), mBlock);
            if (found != siblings.end())
                siblings.erase(found);
        }
    }
    mParent = parent;
    // The accumulator holds its own copy of the parent link, which has to agree with the node's.
    if (mBlock)
        mBlock->getCurrentAccumulator().mParent = parent;
    parent_node->mChildren.push_back(mBlock);
    parent_node->mNeedsSorting = true;
}

BlockTimerStatHandle& BlockTimer::getRootTimeBlock()
{
    static BlockTimerStatHandle sRoot("root", nullptr);
    return sRoot;
}

namespace
{
BlockTimerStatHandle& process_times_block()
{
    static BlockTimerStatHandle sProcessTimes("Process FastTimer Times", "");
    return sProcessTimes;
}

// Both blocks exist from static initialisation on, so that recorders made
// later give them tree nodes.
const bool sBlocksMade = (BlockTimer::getRootTimeBlock(), process_times_block(), true);
} // namespace

void BlockTimer::setCountsPerSecondOverride(std::uint64_t counts)
{
    sCountsPerSecondOverride.store(counts);
}

std::uint64_t BlockTimer::countsPerSecond()
{
    if (std::uint64_t counts = sCountsPerSecondOverride.load())
        return counts;
    // Worked out once and kept, unlike the override, which is read on each call and ignored when
    // zero. Without QD_BLOCK_TIMER_TSC the rate is 1000000000; with it, a 3000 MHz processor gives
    // 3000000000, and a frequency not above zero gives 0.
    static const std::uint64_t sCountsPerSecond = []
    {
#ifndef QD_BLOCK_TIMER_TSC
        return std::uint64_t(1000000000);
#endif
        double mhz = QDProcessorInfo().getCPUFrequency();
        return mhz > 0.0 ? static_cast<std::uint64_t>(mhz * 1000.0 * 1000.0) : std::uint64_t(0);
    }();
    return sCountsPerSecond;
}

// Charges the running timers up to now without stopping them, from the innermost outwards. Say the
// outer timer started at 100 and the inner at 160, no child time is recorded yet, and now is 200:
// the inner adds 40 to its total and self time and passes 40 on as child time, then the outer adds
// 100 to its total and 60 to its self time.
void BlockTimer::updateTimes()
{
    BlockTimerStackRecord* record = QDThreadLocalSingletonPointer<BlockTimerStackRecord>::getInstance();
    if (!record || !record->mTimeBlock)
        return;
    std::uint64_t now = getCPUClockCount64();
    BlockTimer* timer = record->mActiveTimer;
    TimeBlockAccumulator* acc = &record->mTimeBlock->getCurrentAccumulator();
    // A timer that its own parent data names as active ends the walk and is not charged.
    while (timer && timer->mParentTimerData.mActiveTimer != timer)
    {
        std::uint64_t delta = now - timer->mStartTime;
        // Restarting at now, and clearing the child time below, keeps a later reading from
        // counting the same span twice.
        timer->mStartTime = now;
        acc->mTotalTimeCounter += delta;
        acc->mSelfTimeCounter += delta - record->mChildTime;
        record->mChildTime = 0;

        record = &timer->mParentTimerData;
        timer = record->mActiveTimer;
        if (!record->mTimeBlock)
            break;
        acc = &record->mTimeBlock->getCurrentAccumulator();
        record->mChildTime += delta;
    }
}

// Places only the blocks still directly under the root, using the caller last recorded for each;
// blocks with a deeper parent are left to incrementalUpdateTimerTree().
void BlockTimer::bootstrapTimerTree()
{
    BlockTimerStatHandle& root = getRootTimeBlock();
    for_each_block(
        [&root](BlockTimerStatHandle& block)
        {
            if (&block == &root)
                return;
            TimeBlockTreeNode* node = block.getTreeNode();
            if (!node || node->mParent != &root)
                return;
            TimeBlockAccumulator& acc = block.getCurrentAccumulator();
            if (acc.mLastCaller && acc.mLastCaller != &block)
                node->setParent(acc.mLastCaller);
            // A block's first scope may raise the flag before it has a real parent.
            acc.mMoveUpTree = false;
        });
}

// Sorts the child lists marked for it and lifts flagged blocks by one level. With Draw under Frame
// under the root and Draw flagged, Draw leaves Frame's list and becomes its sibling; climbing
// further needs the flag to be raised again.
void BlockTimer::incrementalUpdateTimerTree()
{
    BlockTimerStatHandle& root = getRootTimeBlock();
    for (auto it = begin_block_timer_tree_df_post(root); !it.done(); ++it)
    {
        BlockTimerStatHandle* block = *it;
        TimeBlockTreeNode* node = block->getTreeNode();
        if (!node)
            continue;
        if (node->mNeedsSorting)
            std::sort(node->mChildren.begin(), node->mChildren.end(), SortTimerByName());

        if (block == &root)
            continue;
        TimeBlockAccumulator& acc = block->getCurrentAccumulator();
        if (!acc.mMoveUpTree)
            continue;
        BlockTimerStatHandle* parent = node->mParent;
        BlockTimerStatHandle* grandparent = parent ? parent->getParent() : nullptr;
        // There is no higher place to go, so the request is dropped instead of being kept for a
        // later pass.
        if (!grandparent)
        {
            acc.mMoveUpTree = false;
            continue;
        }
        QD_LOG_DEBUG("FastTimers") << "Moving " << block->getName() << " from child of " << parent->getName()
                                   << " to child of " << grandparent->getName();
        node->setParent(grandparent);
        acc.mParent = node->mParent;
        acc.mMoveUpTree = false;
        it.skipAncestors(true);
    }
}

void BlockTimer::processTimes()
{
    BlockTimer timer(process_times_block());
    // The order matters: this step drops the move requests of blocks still under the root before
    // the incremental pass can act on them, and the caller marks it reads are cleared only at the
    // end.
    bootstrapTimerTree();
    incrementalUpdateTimerTree();
    updateTimes();
    for_each_block(
        [](BlockTimerStatHandle& block)
        {
            TimeBlockAccumulator& acc = block.getCurrentAccumulator();
            acc.mLastCaller = nullptr;
            acc.mMoveUpTree = false;
        });
}

void BlockTimer::logStats()
{
    if (!sLog)
        return;
    static std::uint64_t sCallCount = 0;
    // Logs the clock details when the count is 0, 100, 200 and so on, starting with the first call
    // that gets past the sLog test.
    if (sCallCount % 100 == 0)
    {
        double mhz = QDProcessorInfo().getCPUFrequency();
        std::uint64_t clock64 = getCPUClockCount64();
        QD_LOG_DEBUG("FastTimers") << "countsPerSecond: " << countsPerSecond();
        QD_LOG_DEBUG("FastTimers") << "QDProcessorInfo().getCPUFrequency() " << mhz << "MHz";
        QD_LOG_DEBUG("FastTimers") << "getCPUClockCount32() " << getCPUClockCount32();
        QD_LOG_DEBUG("FastTimers") << "getCPUClockCount64() " << clock64;
        QD_LOG_DEBUG("FastTimers") << "elapsed sec "
                                   << static_cast<double>(clock64) / (mhz * 1000.0 * 1000.0);
    }
    ++sCallCount;

    Recording& frame = get_frame_recording().getLastRecording();
    QDSD record;
    double total_time = 0.0;
    for_each_block(
        [&](BlockTimerStatHandle& block)
        {
            double seconds = frame.getSum(block);
            std::int32_t calls = static_cast<std::int32_t>(frame.getSum(block.callCount()));
            record[block.getName()]["Time"] = seconds;
            record[block.getName()]["Calls"] = calls;
            total_time += seconds;
        });
    record["Total"]["Time"] = total_time;
    record["Total"]["Calls"] = 1;
    pushLog(record);
}

void BlockTimer::dumpCurTimes()
{
    Recording& frame = get_frame_recording().getLastRecording();
    std::size_t max_depth = AccumulatorBuffer<TimeBlockAccumulator>::getNumIndices() + 1;
    for (auto it = begin_block_timer_tree_df(getRootTimeBlock()); !it.done(); ++it)
    {
        BlockTimerStatHandle* block = *it;
        double total = frame.getSum(*block);
        std::uint64_t calls = frame.getSum(block->callCount());
        // The limit is 0.1 ms. Only the line is left out: the walk still goes on to the block's
        // children.
        if (total < static_cast<double>(0.0001f))
            continue;

        std::ostringstream line;
        std::size_t depth = 0;
        for (BlockTimerStatHandle* cur = block; depth < max_depth; ++depth)
        {
            BlockTimerStatHandle* parent = cur->getParent();
            if (!parent || parent == cur)
                break;
            cur = parent;
        }
        // The precision means significant digits, not decimals: 0.0123456 seconds prints as 12.3
        // ms, and 1.2345 seconds as 1.23e+03 ms.
        line << std::string(depth, '\t') << block->getName() << " " << std::setprecision(3) << total * 1000.0
             << " ms, " << calls << " calls";
        QD_LOG_INFO() << line.str();
    }
}

void BlockTimer::pushLog(QDSD record)
{
    // One copy of the pointer serves both calls, so the mutex that was locked is the one unlocked
    // even if setLogLock() runs in between.
    QDMutex* lock = sLogLock;
    if (lock)
        lock->lock();
    log_queue().push_back(record);
    if (lock)
        lock->unlock();
}

void BlockTimer::writeLog(std::ostream& os)
{
    QDMutex* lock = sLogLock;
    for (;;)
    {
        // The lock covers only the taking of one record; the XML is written outside it, so a slow
        // stream does not hold up pushLog(). The loop ends when the queue is found empty, so
        // records pushed meanwhile are written too.
        QDSD record;
        if (lock)
            lock->lock();
        bool empty = log_queue().empty();
        if (!empty)
        {
            record = log_queue().front();
            log_queue().pop_front();
        }
        if (lock)
            lock->unlock();
        if (empty)
            return;
        QDSDSerialize::toXML(record, os);
    }
}

void BlockTimer::setLogLock(QDMutex* lock)
{
    // The mutex is not owned and must outlive its use here. Null turns locking off, which suits
    // only a queue used from one thread.
    sLogLock = lock;
}

block_timer_tree_df_iterator_t begin_block_timer_tree_df(BlockTimerStatHandle& id)
{
    // The child ranges come from getChildren(), so the walk follows the calling thread's tree.
    return block_timer_tree_df_iterator_t(&id, std::mem_fn(&BlockTimerStatHandle::beginChildren),
                                          std::mem_fn(&BlockTimerStatHandle::endChildren));
}

block_timer_tree_df_iterator_t end_block_timer_tree_df()
{
    return block_timer_tree_df_iterator_t();
}

block_timer_tree_df_post_iterator_t begin_block_timer_tree_df_post(BlockTimerStatHandle& id)
{
    return block_timer_tree_df_post_iterator_t(&id, std::mem_fn(&BlockTimerStatHandle::beginChildren),
                                               std::mem_fn(&BlockTimerStatHandle::endChildren));
}

block_timer_tree_df_post_iterator_t end_block_timer_tree_df_post()
{
    return block_timer_tree_df_post_iterator_t();
}

block_timer_tree_df_iterator_t begin_timer_tree(BlockTimerStatHandle& id)
{
    return begin_block_timer_tree_df(id);
}

block_timer_tree_df_iterator_t end_timer_tree()
{
    return end_block_timer_tree_df();
}

} // namespace QDTrace
