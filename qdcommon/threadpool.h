#ifndef QD_THREADPOOL_H
#define QD_THREADPOOL_H

#include "qdinstancetracker.h"
#include "workqueue.h"

#include <boost/signals2/connection.hpp>

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace QD
{

// A named set of threads that together run the work queue of the same name.
// The pool closes its queue and joins its threads when the "QDApp" pump
// reports a status other than "running".
class ThreadPool : public QDInstanceTracker<ThreadPool, std::string>
{
public:
    using super = QDInstanceTracker<ThreadPool, std::string>;

    // Makes the work queue; starts nothing.
    ThreadPool(const std::string& name, std::size_t threads = 1, std::size_t capacity = 1024);
    // Closes the pool. A subclass overriding run() closes it in its own
    // destructor, while its run() can still be called.
    ~ThreadPool() override;

    // Starts the threads and the "QDApp" listener. Called once.
    void start();
    // Closes the queue and joins every thread, which first run the items
    // still queued. Later calls do nothing.
    void close();

    std::string getName() const { return mName; }
    std::size_t getWidth() const { return mThreadCount; }
    WorkQueue& getQueue() { return mQueue; }

protected:
    // The body of each thread; the default runs the queue until it is closed
    // and empty.
    virtual void run();

private:
    void run(const std::string& name);

    WorkQueue mQueue;
    std::string mName;
    std::size_t mThreadCount;
    bool mStarted = false;
    std::vector<std::pair<std::string, std::thread>> mThreads;
    // Serialises close(): the owner and the "QDApp" listener may both call it.
    std::mutex mCloseMutex;
    boost::signals2::scoped_connection mStatusListener;
};

} // namespace QD

#endif
