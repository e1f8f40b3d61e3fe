#ifndef QD_QDTRACE_H
#define QD_QDTRACE_H

#include "qdmutex.h"

#include <list>

namespace QDTrace
{

// The statistics recorder of one thread. The master recorder belongs to the
// main thread; each QDThread makes a child of it while its body runs.
class ThreadRecorder
{
public:
    // A master recorder: no parent.
    ThreadRecorder();
    // A child recorder, added to the end of the parent's child list; the
    // parent must outlive it.
    explicit ThreadRecorder(ThreadRecorder& parent);
    ~ThreadRecorder();
    ThreadRecorder(const ThreadRecorder&) = delete;
    ThreadRecorder& operator=(const ThreadRecorder&) = delete;

    // Removes every occurrence of the child from the child list.
    void removeChildRecorder(ThreadRecorder* child);
    std::size_t getChildCount();
    ThreadRecorder* getParent() const { return mParentRecorder; }

private:
    void init();

    std::list<ThreadRecorder*> mChildThreadRecorders;
    QDMutex mChildListMutex;
    ThreadRecorder* mParentRecorder = nullptr;
};

// The calling thread's recorder, null when it has none.
ThreadRecorder* get_thread_recorder();
void set_master_thread_recorder(ThreadRecorder* recorder);
ThreadRecorder* get_master_thread_recorder();

} // namespace QDTrace

#endif
