#include "threadpool.h"

#include "qderror.h"
#include "qdevents.h"
#include "qdsd.h"

namespace QD
{

namespace
{
// The pool whose thread is running, so that a pool closed from one of its own
// items does not wait for itself.
thread_local ThreadPool* sCurrentPool = nullptr;
} // namespace

ThreadPool::ThreadPool(const std::string& name, std::size_t threads, std::size_t capacity)
    : super(name), mQueue(name, capacity), mName("ThreadPool:" + name), mThreadCount(threads)
{
}

ThreadPool::~ThreadPool()
{
    mStatusListener.disconnect();
    close();
}

void ThreadPool::start()
{
    if (mStarted)
    {
        QD_LOG_WARN("ThreadPool") << mName << " was already started";
        return;
    }
    mStarted = true;
    for (std::size_t i = 1; i <= mThreadCount; ++i)
    {
        std::string threadName = mName + ":" + std::to_string(i) + "/" + std::to_string(mThreadCount);
        std::thread thread([this, threadName]() { run(threadName); });
        mThreads.emplace_back(threadName, std::move(thread));
    }

    mStatusListener = QDEventPumps::getInstance()->obtain("QDApp").listen(
        mName,
        [this](const QDSD& event)
        {
            std::string status = event["status"].asString();
            if (status != "running")
            {
                QD_LOG_DEBUG("ThreadPool") << mName << " saw " << status;
                close();
            }
            return false;
        });
}

void ThreadPool::close()
{
    if (sCurrentPool == this)
    {
        // The owner or the destructor joins this thread later.
        mQueue.close();
        return;
    }
    std::lock_guard<std::mutex> lock(mCloseMutex);
    // Threads are joined even when someone else closed the queue directly.
    if (mQueue.isClosed() && mThreads.empty())
    {
        return;
    }
    QD_LOG_DEBUG("ThreadPool") << mName << " closing queue and joining threads";
    mQueue.close();
    for (auto& [threadName, thread] : mThreads)
    {
        QD_LOG_DEBUG("ThreadPool") << mName << " waiting on thread " << threadName;
        if (thread.joinable())
        {
            thread.join();
        }
    }
    mThreads.clear();
    QD_LOG_DEBUG("ThreadPool") << mName << " shutdown complete";
}

void ThreadPool::run()
{
    mQueue.runUntilClose();
}

void ThreadPool::run(const std::string& name)
{
    QD_LOG_DEBUG("ThreadPool") << name << " starting";
    sCurrentPool = this;
    run();
    sCurrentPool = nullptr;
    QD_LOG_DEBUG("ThreadPool") << name << " stopping";
}

} // namespace QD
