#ifndef QD_QDQUEUEDTHREAD_H
#define QD_QDQUEUEDTHREAD_H

#include "qdsimplehash.h"
#include "qdthread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

// A thread serving a queue of prioritised requests, each known by a handle.
// Built without a thread, it processes its requests inside update() on the
// caller's thread instead.
//
// A subclass that overrides the hooks calls shutdown() in its own destructor,
// so that the thread no longer calls them once it is gone.
class QDQueuedThread : public QDThread
{
public:
    using handle_t = std::uint32_t;

    enum status_t : std::uint32_t
    {
        STATUS_UNKNOWN = 0,
        STATUS_QUEUED = 1,
        STATUS_INPROGRESS = 2,
        STATUS_COMPLETE = 3,
        STATUS_ABORTED = 4,
        STATUS_DELETE = 5
    };

    enum flags_t : std::uint32_t
    {
        // Finished or aborted, the request is removed and deleted by the
        // queue; otherwise it stays until completeRequest().
        FLAG_AUTO_COMPLETE = 1,
        // Abort the request the next time it is taken from the queue.
        FLAG_ABORT = 4
    };

    // Priorities: larger first. The queue itself knows only this threshold,
    // below which a threaded queue pauses after queueing a request again.
    static constexpr std::uint32_t PRIORITY_NORMAL = 0x20000000;

    class QueuedRequest : public QDSimpleHashEntry<handle_t>
    {
        friend class QDQueuedThread;

    public:
        QueuedRequest(handle_t handle, std::uint32_t priority, std::uint32_t flags = 0);

        status_t getStatus() const { return static_cast<status_t>(mStatus.load()); }
        std::uint32_t getPriority() const { return mPriority; }
        std::uint32_t getFlags() const { return mFlags; }
        handle_t getHandle() const { return mHashKey; }

        // One step of the work, outside any lock: true when complete, false
        // to be queued again and called later.
        virtual bool processRequest() = 0;
        // Under the data lock, once complete (true) or aborted (false).
        virtual void finishRequest(bool completed);
        // Deletes the request; an override releases its own resources first
        // and then calls this.
        virtual void deleteRequest();

    protected:
        // Only deleteRequest() destroys a request.
        ~QueuedRequest() override;

        void setStatus(status_t status) { mStatus.store(status); }
        void setPriority(std::uint32_t priority) { mPriority = priority; }
        void setFlags(std::uint32_t flags) { mFlags |= flags; }

        std::atomic<std::uint32_t> mStatus{STATUS_UNKNOWN};
        std::uint32_t mPriority;
        std::uint32_t mFlags;
    };

    // Higher priority first; equal priorities by lower handle.
    struct queued_request_less
    {
        bool operator()(const QueuedRequest* lhs, const QueuedRequest* rhs) const
        {
            if (lhs->getPriority() == rhs->getPriority())
            {
                return lhs->getHandle() < rhs->getHandle();
            }
            return lhs->getPriority() > rhs->getPriority();
        }
    };

    static constexpr handle_t nullHandle() { return 0; }

    // Threaded: starts the thread, paused when asked to.
    QDQueuedThread(const std::string& name, bool threaded = true, bool should_pause = false);
    ~QDQueuedThread() override;

    // Stops the thread (waiting up to 10 s) and deletes every request still
    // known, without finishing them.
    void shutdown() override;

    // Runs the requests when not threaded, wakes the thread otherwise; the
    // count of requests still queued.
    virtual std::size_t update(float max_time_ms);
    std::size_t updateQueue(float max_time_ms);
    virtual std::size_t getPending();
    bool getThreaded() const { return mThreaded; }
    bool isIdle() const { return mIdle.load(); }

    // Never 0 and never a handle still in use.
    handle_t generateHandle();
    // False, leaving the request untouched and the caller's, when the thread
    // is quitting or shut down.
    bool addRequest(QueuedRequest* req);
    // Null for handles not known; valid until the request is deleted.
    QueuedRequest* getRequest(handle_t handle);
    void abortRequest(handle_t handle, bool autocomplete);
    void setPriority(handle_t handle, std::uint32_t priority);
    // Removes and deletes a finished request; false for handles not known.
    bool completeRequest(handle_t handle);
    // Processes at most one request (after draining aborted ones); the count
    // still queued.
    std::size_t processNextRequest();

protected:
    void run() override;
    bool runCondition() override;

    virtual void startThread() {}
    virtual void endThread() {}
    virtual void threadedUpdate() {}

    using request_queue_t = std::set<QueuedRequest*, queued_request_less>;

    bool mThreaded;
    bool mStarted = false;
    std::atomic<bool> mIdle{true};
    bool mShutDown = false;
    request_queue_t mRequestQueue;
    QDSimpleHash<handle_t, 512> mRequestHash;
    handle_t mNextHandle = 0;

private:
    // Under the data lock: removes the request from the handle table and
    // deletes it when it completes itself.
    void finish(QueuedRequest* req, bool completed);
};

#endif
