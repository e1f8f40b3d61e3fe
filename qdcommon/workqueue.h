#ifndef QD_WORKQUEUE_H
#define QD_WORKQUEUE_H

#include "qdinstancetracker.h"
#include "qdthreadsafequeue.h"
#include "threadsafeschedule.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace QD
{

// A named queue of work items, each run once its time has come. Any thread
// may find a queue by name and post to it; one or more threads run it.
class WorkQueue : public QDInstanceTracker<WorkQueue, std::string>
{
public:
    using super = QDInstanceTracker<WorkQueue, std::string>;
    using Work = std::function<void()>;
    using Queue = ThreadSafeSchedule<Work>;
    using TimePoint = Queue::TimePoint;
    using TimedWork = Queue::TimedItem;
    using weak_t = super::weak_t;

    // An empty name is replaced by a generated one (makeName). A second queue
    // of an existing name is fatal.
    explicit WorkQueue(const std::string& name = std::string(), std::size_t capacity = 1024);
    // Drops the items not yet run. Waits for posts to this queue that are in
    // flight on other threads, so holders of getInstance() pointers must let
    // go of them before the queue is destroyed.
    ~WorkQueue() override;

    // A non-empty name unchanged; an empty one becomes "WorkQueue" and a
    // process-wide count.
    static std::string makeName(const std::string& name);

    static TimePoint now() { return Queue::now(); }

    std::string getName() const { return getKey(); }

    // Waits while full; throws QDThreadSafeQueueInterrupt when closed.
    template <typename CALLABLE> void post(CALLABLE&& callable)
    {
        mQueue.push(TimedWork(now(), Work(std::forward<CALLABLE>(callable))));
    }
    template <typename CALLABLE> void post(const TimePoint& time, CALLABLE&& callable)
    {
        mQueue.push(TimedWork(time, Work(std::forward<CALLABLE>(callable))));
    }

    // Posts to the target if it still exists and is open. Never throws for a
    // closed or vanished target.
    template <typename CALLABLE> static bool postMaybe(const weak_t& target, CALLABLE&& callable)
    {
        return postMaybe(target, now(), std::forward<CALLABLE>(callable));
    }
    template <typename CALLABLE>
    static bool postMaybe(const weak_t& target, const TimePoint& time, CALLABLE&& callable)
    {
        std::shared_ptr<WorkQueue> queue = target.lock();
        if (!queue)
        {
            return false;
        }
        try
        {
            queue->post(time, std::forward<CALLABLE>(callable));
            return true;
        }
        catch (const QDThreadSafeQueueInterrupt&)
        {
            return false;
        }
    }

    // Runs the callable on the target's thread, then its reply on this
    // queue's thread: with the callable's result when it has one. An exception
    // from the callable is carried back and rethrown here, where callWork logs
    // it; the reply is then not called. False, posting nothing, when the
    // target no longer exists; QDThreadSafeQueueInterrupt when it is closed.
    // When this queue is gone or closed by the time of the reply, the reply is
    // dropped.
    template <typename CALLABLE, typename REPLY>
    bool postTo(const weak_t& target, CALLABLE&& callable, REPLY&& reply)
    {
        return postTo(target, now(), std::forward<CALLABLE>(callable), std::forward<REPLY>(reply));
    }
    template <typename CALLABLE, typename REPLY>
    bool postTo(const weak_t& target, const TimePoint& time, CALLABLE&& callable, REPLY&& reply);

    // Runs due items until the deadline; an item started before it runs to
    // its end. Stops early, without waiting, when the lock is busy or nothing
    // is due. False only when the queue is closed and empty.
    bool runUntil(const TimePoint& until);
    template <typename Rep, typename Period> bool runFor(const std::chrono::duration<Rep, Period>& timeslice)
    {
        return runUntil(now() + timeslice);
    }
    // Runs items, waiting for them, until the queue is closed and empty.
    void runUntilClose();
    // Runs one item, logging whatever it throws.
    void callWork(const Work& work);

    void close() { mQueue.close(); }
    bool isClosed() { return mQueue.isClosed(); }
    bool done() { return mQueue.done(); }
    // Counts items not yet due too.
    std::size_t size() { return mQueue.size(); }

private:
    // Calls the callable of the (callable, reply) state and makes the item
    // that hands its result to the reply.
    template <typename STATE> static Work makeReplyLambda(const std::shared_ptr<STATE>& state);

    Queue mQueue;
};

template <typename STATE> WorkQueue::Work WorkQueue::makeReplyLambda(const std::shared_ptr<STATE>& state)
{
    using Result = std::invoke_result_t<decltype(state->first)&>;
    if constexpr (std::is_void_v<Result>)
    {
        state->first();
        return Work([state]() { state->second(); });
    }
    else
    {
        auto result = std::make_shared<Result>(state->first());
        return Work([state, result]() { state->second(std::move(*result)); });
    }
}

template <typename CALLABLE, typename REPLY>
bool WorkQueue::postTo(const weak_t& target, const TimePoint& time, CALLABLE&& callable, REPLY&& reply)
{
    std::shared_ptr<WorkQueue> target_queue = target.lock();
    if (!target_queue)
    {
        return false;
    }
    // Shared so that move-only callables fit into a copyable Work.
    auto state = std::make_shared<std::pair<std::decay_t<CALLABLE>, std::decay_t<REPLY>>>(
        std::forward<CALLABLE>(callable), std::forward<REPLY>(reply));
    weak_t origin = getWeak();
    target_queue->post(time,
                       [origin, state]()
                       {
                           Work reply_work;
                           try
                           {
                               reply_work = makeReplyLambda(state);
                           }
                           catch (...)
                           {
                               reply_work = [error = std::current_exception()]()
                               { std::rethrow_exception(error); };
                           }
                           postMaybe(origin, now(), std::move(reply_work));
                       });
    return true;
}

} // namespace QD

#endif
