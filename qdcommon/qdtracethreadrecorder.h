#ifndef QD_QDTRACETHREADRECORDER_H
#define QD_QDTRACETHREADRECORDER_H

#include "qdmutex.h"
#include "qdtimeblocktreenode.h"
#include "qdtraceaccumulators.h"

#include <cstddef>
#include <list>
#include <memory>
#include <vector>

namespace QDTrace
{

// The statistics recorder of one thread. It decides which buffer group the
// thread writes into, keeps the stack of recordings running on the thread and
// hands the thread's data to its parent. The master recorder belongs to the
// main thread; each QDThread makes a child of it while its body runs.
class ThreadRecorder
{
public:
    // A recording running on this thread: the group it stores into and the
    // values written since that group was last brought up to date.
    struct ActiveRecording
    {
        explicit ActiveRecording(AccumulatorBufferGroup* target) : mTargetRecording(target) {}

        AccumulatorBufferGroup* mTargetRecording;
        AccumulatorBufferGroup mPartialRecording;
    };

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // A master recorder: no parent.
    ThreadRecorder();
    // A child recorder, added to the end of the parent's child list; the
    // parent must outlive it.
    explicit ThreadRecorder(ThreadRecorder& parent);
    ~ThreadRecorder();
    ThreadRecorder(const ThreadRecorder&) = delete;
    ThreadRecorder& operator=(const ThreadRecorder&) = delete;

    // Starts recording into target; returns the partial group the thread now
    // writes into.
    AccumulatorBufferGroup* activate(AccumulatorBufferGroup* target);
    // Stops recording into target after bringing it up to date.
    void deactivate(AccumulatorBufferGroup* target);
    // Moves the partial data of every recording from the innermost down to
    // target's into their targets; returns target's position in the active
    // recordings, or npos when it is not active here.
    std::size_t bringUpToDate(AccumulatorBufferGroup* target);

    // Hands this thread's data over to the shared buffers for the parent.
    void pushToParent();
    // Takes every child's handed-over data into the innermost recording.
    void pullFromChildren();

    // Removes every occurrence of the child from the child list.
    void removeChildRecorder(ThreadRecorder* child);
    std::size_t getChildCount();
    ThreadRecorder* getParent() const { return mParentRecorder; }

    TimeBlockTreeNode* getTimeBlockTreeNode(std::size_t index)
    {
        return index < mNumTimeBlockTreeNodes ? &mTimeBlockTreeNodes[index] : nullptr;
    }
    std::size_t getActiveRecordingCount() const { return mActiveRecordings.size(); }
    // Expires when this recorder is destroyed, so that a recording can tell
    // whether the recorder that holds its partial group still exists.
    std::weak_ptr<void> getLifetime() const { return mLifetime; }

private:
    void init();

    AccumulatorBufferGroup mThreadRecordingBuffers;
    std::vector<std::unique_ptr<ActiveRecording>> mActiveRecordings;
    std::list<ThreadRecorder*> mChildThreadRecorders;
    QDMutex mChildListMutex;
    QDMutex mSharedRecordingMutex;
    AccumulatorBufferGroup mSharedRecordingBuffers;
    ThreadRecorder* mParentRecorder = nullptr;
    std::shared_ptr<void> mLifetime;
    BlockTimerStackRecord mBlockTimerStackRecord;
    std::unique_ptr<BlockTimer> mRootTimer;
    std::unique_ptr<TimeBlockTreeNode[]> mTimeBlockTreeNodes;
    std::size_t mNumTimeBlockTreeNodes = 0;
};

// The calling thread's recorder, null when it has none.
ThreadRecorder* get_thread_recorder();
ThreadRecorder*& get_thread_recorder_ptr();
void set_master_thread_recorder(ThreadRecorder* recorder);
ThreadRecorder* get_master_thread_recorder();

} // namespace QDTrace

#endif
