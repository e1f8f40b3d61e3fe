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

ThreadRecorder::ThreadRecorder(ThreadRecorder& parent) : mParentRecorder(&parent)
{
    init();
    parent.mChildListMutex.lock();
    parent.mChildThreadRecorders.push_back(this);
    parent.mChildListMutex.unlock();
}

void ThreadRecorder::init()
{
    s_thread_recorder = this;
}

ThreadRecorder::~ThreadRecorder()
{
    if (s_thread_recorder == this)
        s_thread_recorder = nullptr;
    if (mParentRecorder)
        mParentRecorder->removeChildRecorder(this);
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
