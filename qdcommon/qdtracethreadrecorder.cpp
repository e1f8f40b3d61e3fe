/*
 * Collects one thread's trace statistics in a stack of active recordings, each pairing a partial
 * buffer group with a target group. New values go to the innermost partial; bringUpToDate() folds
 * them outward and into the targets, while activate() and deactivate() change the stack. The
 * recorder's own thread buffers sit at the bottom, so values from recordings above reach them too.
 * A child hands its values over through pushToParent(), and its parent collects them with
 * pullFromChildren().
 */
#include "qdtracethreadrecorder.h"

#include "qderror.h"
#include "qdfasttimer.h"
#include "qdtrace.h"

#include <atomic>

namespace
{
thread_local QDTrace::ThreadRecorder* s_thread_recorder = nullptr;
std::atomic<QDTrace::ThreadRecorder*> sMasterThreadRecorder{nullptr};
} // namespace

namespace QDTrace
{

ThreadRecorder::ThreadRecorder()
{
    init();
}

// The parent must outlive this recorder, because the destructor calls back into it to leave the
// child list.
ThreadRecorder::ThreadRecorder(ThreadRecorder& parent) : mParentRecorder(&parent)
{
    init();
    parent.mChildListMutex.lock();
    parent.mChildThreadRecorders.push_back(this);
    parent.mChildListMutex.unlock();
}

void ThreadRecorder::init()
{
    // Weak references to this token expire when the destructor resets it, so their holders can
    // tell that the recorder is gone.
    mLifetime = std::make_shared<int>(0);
    QDThreadLocalSingletonPointer<BlockTimerStackRecord>::setInstance(&mBlockTimerStackRecord);
    s_thread_recorder = this;
    BlockTimerStatHandle& root = BlockTimer::getRootTimeBlock();
    mBlockTimerStackRecord.mTimeBlock = &root;
    mBlockTimerStackRecord.mActiveTimer = nullptr;
    mNumTimeBlockTreeNodes = AccumulatorBuffer<TimeBlockAccumulator>::getNumIndices();
    mTimeBlockTreeNodes.reset(new TimeBlockTreeNode[mNumTimeBlockTreeNodes]);
    // Makes a partial group current before the loop below touches current accumulators and before
    // the root timer starts.
    activate(&mThreadRecordingBuffers);
    {
        QDInstanceTracker<StatType<TimeBlockAccumulator>, std::string>::instance_snapshot snap;
        for (auto& stat : snap)
        {
            auto& block = static_cast<BlockTimerStatHandle&>(stat);
            TimeBlockTreeNode* node = getTimeBlockTreeNode(block.getIndex());
            if (!node)
                continue;
            node->mBlock = &block;
            node->mParent = &root;
            block.getCurrentAccumulator().mParent = &root;
        }
    }
    mRootTimer = std::make_unique<BlockTimer>(root);
    claim_alloc(gTraceMemStat, this);
}

ThreadRecorder::~ThreadRecorder()
{
    QDThreadLocalSingletonPointer<BlockTimerStackRecord>::setInstance(nullptr);
    disclaim_alloc(gTraceMemStat, this);
    if (!mActiveRecordings.empty())
        deactivate(&mThreadRecordingBuffers);
    mRootTimer.reset();
    // Recordings still active leave entries here. Whether one is current must be read before
    // clear() frees them, or the current group could be left dangling.
    bool current = false;
    for (const auto& entry : mActiveRecordings)
        current = current || entry->mPartialRecording.isCurrent();
    mActiveRecordings.clear();
    if (current)
        AccumulatorBufferGroup::clearCurrent();
    mLifetime.reset();
    if (s_thread_recorder == this)
        s_thread_recorder = nullptr;
    if (mParentRecorder)
        mParentRecorder->removeChildRecorder(this);
}

AccumulatorBufferGroup* ThreadRecorder::activate(AccumulatorBufferGroup* target)
{
    auto entry = std::make_unique<ActiveRecording>(target);
    if (!mActiveRecordings.empty())
    {
        AccumulatorBufferGroup& prev = mActiveRecordings.back()->mPartialRecording;
        prev.sync();
        // Charges the time elapsed so far to the previous partial before the new one takes over.
        BlockTimer::updateTimes();
        prev.handOffTo(entry->mPartialRecording);
    }
    mActiveRecordings.push_back(std::move(entry));
    AccumulatorBufferGroup* partial = &mActiveRecordings.back()->mPartialRecording;
    partial->makeCurrent();
    return partial;
}

std::size_t ThreadRecorder::bringUpToDate(AccumulatorBufferGroup* target)
{
    if (mActiveRecordings.empty())
        return npos;
    mActiveRecordings.back()->mPartialRecording.sync();
    BlockTimer::updateTimes();
    // Walks from the innermost entry outward. With entries 0, 1, 2 and the target at 1, partial 2
    // goes into partial 1 and target 2, then partial 1, now holding both, goes into partial 0 and
    // target 1. Partial 0 keeps the sum for a later walk, and each reset prevents adding values
    // twice.
    for (std::size_t i = mActiveRecordings.size(); i-- > 0;)
    {
        ActiveRecording& entry = *mActiveRecordings[i];
        if (i > 0)
            mActiveRecordings[i - 1]->mPartialRecording.append(entry.mPartialRecording);
        entry.mTargetRecording->append(entry.mPartialRecording);
        entry.mPartialRecording.reset(&entry.mPartialRecording);
        if (entry.mTargetRecording == target)
            return i;
    }
    QD_LOG_WARN() << "Recording not active on this thread";
    return npos;
}

void ThreadRecorder::deactivate(AccumulatorBufferGroup* target)
{
    std::size_t position = bringUpToDate(target);
    if (position == npos)
    {
        if (mActiveRecordings.empty())
            QD_LOG_ERROR() << "ASSERT ("
                           << "recording_it != mActiveRecordings.end()"
                           << ")";
        return;
    }
    bool was_current = mActiveRecordings[position]->mPartialRecording.isCurrent();
    // The values are already folded outward, so erasing loses none. The local pointer keeps the
    // partial alive until another group is current.
    std::unique_ptr<ActiveRecording> entry = std::move(mActiveRecordings[position]);
    mActiveRecordings.erase(mActiveRecordings.begin() + static_cast<std::ptrdiff_t>(position));
    if (was_current)
    {
        if (mActiveRecordings.empty())
            AccumulatorBufferGroup::clearCurrent();
        else
            mActiveRecordings.back()->mPartialRecording.makeCurrent();
    }
}

void ThreadRecorder::pushToParent()
{
    // Guards the shared buffers against a parent pulling at the same time; the active stack has no
    // lock and belongs to the recorder's thread.
    mSharedRecordingMutex.lock();
    bringUpToDate(&mThreadRecordingBuffers);
    mSharedRecordingBuffers.append(mThreadRecordingBuffers);
    mThreadRecordingBuffers.reset();
    mSharedRecordingMutex.unlock();
}

void ThreadRecorder::pullFromChildren()
{
    if (mActiveRecordings.empty())
        return;
    // Held for the whole walk, so a child being destroyed waits in removeChildRecorder() with its
    // members still intact.
    mChildListMutex.lock();
    AccumulatorBufferGroup& innermost = mActiveRecordings.back()->mPartialRecording;
    innermost.sync();
    for (ThreadRecorder* child : mChildThreadRecorders)
    {
        child->mSharedRecordingMutex.lock();
        // Merging into the innermost partial lets the next bringUpToDate() carry child values to
        // the outer recordings as well.
        innermost.merge(child->mSharedRecordingBuffers);
        child->mSharedRecordingBuffers.reset();
        child->mSharedRecordingMutex.unlock();
    }
    mChildListMutex.unlock();
}

void ThreadRecorder::removeChildRecorder(ThreadRecorder* child)
{
    mChildListMutex.lock();
    mChildThreadRecorders.remove(child);
    mChildListMutex.unlock();
}

std::size_t ThreadRecorder::getChildCount()
{
    mChildListMutex.lock();
    std::size_t count = mChildThreadRecorders.size();
    mChildListMutex.unlock();
    return count;
}

ThreadRecorder*& get_thread_recorder_ptr()
{
    // Returned by reference, so a caller can replace the calling thread's pointer.
    return s_thread_recorder;
}

ThreadRecorder* get_thread_recorder()
{
    return s_thread_recorder;
}

void set_master_thread_recorder(ThreadRecorder* recorder)
{
    sMasterThreadRecorder.store(recorder);
}

ThreadRecorder* get_master_thread_recorder()
{
    return sMasterThreadRecorder.load();
}

} // namespace QDTrace
