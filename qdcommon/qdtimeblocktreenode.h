#ifndef QD_QDTIMEBLOCKTREENODE_H
#define QD_QDTIMEBLOCKTREENODE_H

#include <cstdint>
#include <vector>

// The per-thread state of the block timers that a thread recorder holds. It
// needs only declarations of the timer classes, so that the recorder's header
// can hold them by value without including the block timers.
namespace QDTrace
{

class BlockTimer;
class BlockTimerStatHandle;

// The calling thread's innermost open block-timer scope.
struct BlockTimerStackRecord
{
    BlockTimer* mActiveTimer = nullptr;
    BlockTimerStatHandle* mTimeBlock = nullptr;
    // Clock counts spent in already closed scopes nested in the innermost one.
    std::uint64_t mChildTime = 0;
};

// A block's place in the timer tree of one thread recorder.
class TimeBlockTreeNode
{
public:
    // Moves this node under parent in the calling thread's recorder. The
    // parent may be neither null nor this node's own block.
    void setParent(BlockTimerStatHandle* parent);
    BlockTimerStatHandle* getParent() const { return mParent; }

    BlockTimerStatHandle* mBlock = nullptr;
    BlockTimerStatHandle* mParent = nullptr;
    std::vector<BlockTimerStatHandle*> mChildren;
    bool mCollapsed = true;
    // Set whenever a child is added; the tree pass then keeps the children
    // sorted by name.
    bool mNeedsSorting = false;
};

} // namespace QDTrace

#endif
