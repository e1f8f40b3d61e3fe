#ifndef QD_QDWORKERTHREAD_H
#define QD_QDWORKERTHREAD_H

#include "qdmutex.h"
#include "qdqueuedthread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

class QDWorkerClass;

// A queued thread that runs the work of long-lived QDWorkerClass objects and
// deletes them once they are scheduled for deletion and their work has ended.
class QDWorkerThread : public QDQueuedThread
{
    friend class QDWorkerClass;

public:
    class WorkRequest : public QDQueuedThread::QueuedRequest
    {
    public:
        WorkRequest(handle_t handle, std::uint32_t priority, QDWorkerClass* workerclass, std::int32_t param);

        std::int32_t getParam() const { return mParam; }
        QDWorkerClass* getWorkerClass() const { return mWorkerClass; }

        bool processRequest() override;
        void finishRequest(bool completed) override;

    protected:
        ~WorkRequest() override = default;

    private:
        QDWorkerClass* mWorkerClass;
        std::int32_t mParam;
    };

    QDWorkerThread(const std::string& name, bool threaded = true, bool should_pause = false);
    // Warns about workers still scheduled and leaves them undeleted; a
    // subclass calls clearDeleteList() after stopping its thread.
    ~QDWorkerThread() override;

    // The queued-thread result plus the workers deleted and those asked to
    // abort.
    std::size_t update(float max_time_ms) override;

    handle_t addWorkRequest(QDWorkerClass* workerclass, std::int32_t param,
                            std::uint32_t priority = PRIORITY_NORMAL);

    // Deletes every scheduled worker at once; only once the thread has stopped.
    void clearDeleteList();

private:
    void addToDeleteList(QDWorkerClass* workerclass);

    std::list<QDWorkerClass*> mDeleteList;
    QDMutex mDeleteMutex;
};

// A long-lived object with at most one piece of work pending at a time. Its
// owner adds work and polls it with checkWork(); the worker thread runs
// doWork() step by step. Only the worker thread deletes it, after
// scheduleDelete().
class QDWorkerClass
{
    friend class QDWorkerThread;
    friend class QDWorkerThread::WorkRequest;

public:
    using handle_t = QDWorkerThread::handle_t;

    enum : std::uint32_t
    {
        WCF_HAVE_WORK = 0x01,
        WCF_WORKING = 0x02,
        WCF_WORK_DONE = 0x10,
        WCF_WORK_ABORTED = 0x20,
        WCF_DELETE_REQUESTED = 0x40,
        WCF_ABORT_REQUESTED = 0x80
    };

    QDWorkerClass(QDWorkerThread* workerthread, const std::string& name);
    virtual ~QDWorkerClass();

    // One step on the worker thread, outside the work mutex: true when the
    // work is complete.
    virtual bool doWork(std::int32_t param) = 0;
    // On the worker thread under its data lock, when the request ends.
    virtual void finishWork(std::int32_t param, bool completed);
    // False keeps a scheduled worker alive for now.
    virtual bool deleteOK() { return true; }

    void addWork(std::int32_t param, std::uint32_t priority = QDQueuedThread::PRIORITY_NORMAL);
    // True when no work is pending any more: collected now (endWork called)
    // or none to collect.
    bool checkWork(bool aborting = false);
    void setPriority(std::uint32_t priority);
    std::uint32_t getPriority() const { return mRequestPriority; }
    // Hands the worker to its thread for deletion; the owner no longer
    // touches it afterwards.
    void scheduleDelete();

    std::uint32_t getFlags(std::uint32_t flags) const { return mWorkFlags.load() & flags; }
    const std::string& getName() const { return mWorkerClassName; }

protected:
    // On the owner's thread under the work mutex, before the request is queued.
    virtual void startWork(std::int32_t param) = 0;
    // On the owner's thread under the work mutex, when checkWork collects the
    // work.
    virtual void endWork(std::int32_t param, bool aborted) = 0;

    void setFlags(std::uint32_t flags) { mWorkFlags.fetch_or(flags); }
    void clearFlags(std::uint32_t flags) { mWorkFlags.fetch_and(~flags); }

    QDWorkerThread* mWorkerThread;
    std::string mWorkerClassName;
    handle_t mRequestHandle = 0;
    std::uint32_t mRequestPriority = QDQueuedThread::PRIORITY_NORMAL;
    QDMutex mMutex;

private:
    void setWorking(bool working);

    std::atomic<std::uint32_t> mWorkFlags{0};
};

#endif
