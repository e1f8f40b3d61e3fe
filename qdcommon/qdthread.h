#ifndef QD_QDTHREAD_H
#define QD_QDTHREAD_H

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class QDCondition;
class QDMutex;
class QDVolatileAPRPool;
struct apr_pool_t;

namespace QDTrace
{
class ThreadRecorder;
}

// A named thread object owning one OS thread. Subclasses implement run(),
// which returns once isQuitting() reads true and calls checkPause() at its
// check points.
class QDThread
{
public:
    enum EThreadStatus
    {
        STOPPED = 0,
        RUNNING = 1,
        QUITTING = 2
    };

    // The thread is not started. The pool is accepted for callers that share
    // one; the thread needs none of its own.
    explicit QDThread(const std::string& name, apr_pool_t* poolp = nullptr);
    virtual ~QDThread();
    QDThread(const QDThread&) = delete;
    QDThread& operator=(const QDThread&) = delete;

    // Asks a running thread to quit, wakes it and waits (600 checks 100 ms
    // apart) for it to stop; cancels it if it will not. Later calls do nothing.
    virtual void shutdown();

    // Starts the OS thread; on failure logs a warning and stays stopped. A
    // thread object is started once; later calls only warn.
    void start();

    void pause();
    void unpause();
    // Lets a sleeping thread run when it has something to do.
    void wake();
    // A running thread becomes quitting; other statuses stay.
    void setQuitting();

    bool isStopped() const { return mStatus.load() == STOPPED; }
    bool isRunning() const { return mStatus.load() == RUNNING; }
    bool isQuitting() const { return mStatus.load() == QUITTING; }
    bool isPaused() const { return mPaused.load(); }
    EThreadStatus getStatus() const { return EThreadStatus(mStatus.load()); }
    const std::string& getName() const { return mName; }
    // The thread's own id, recorded when it begins; empty before.
    std::thread::id getID() const { return mID.load(); }

    // The thread's own pool, if it was given one; owned by the thread object.
    QDVolatileAPRPool* getLocalAPRFilePool() const { return mLocalAPRFilePoolp.get(); }

    // Continuable errors after which a thread's body is no longer
    // entered again.
    static constexpr int MAX_RUN_REENTRIES = 100;

    void lockData();
    void unlockData();

    static void yield();
    static std::thread::id currentID();
    static void registerThreadID() {}

protected:
    // The thread's body.
    virtual void run() = 0;
    // True when the thread has something to do.
    virtual bool runCondition() { return true; }
    // Sleeps while the thread is running and paused or has nothing to do.
    void checkPause();
    // Takes ownership of the pool, replacing any earlier one.
    void setLocalAPRFilePool(QDVolatileAPRPool* pool);

private:
    static void threadFunction(QDThread* thread);

    std::atomic<bool> mPaused{false};
    std::string mName;
    QDCondition* mRunCondition;
    QDMutex* mDataLock;
    std::unique_ptr<std::thread> mThread;
    std::atomic<int> mStatus{STOPPED};
    std::atomic<std::thread::id> mID{};
    QDTrace::ThreadRecorder* mRecorder = nullptr;
    std::unique_ptr<QDVolatileAPRPool> mLocalAPRFilePoolp;
};

// True on the main thread: the thread that first called on_main_thread or
// assert_main_thread.
bool on_main_thread();
// Warns when called outside the main thread.
void assert_main_thread();

#endif
