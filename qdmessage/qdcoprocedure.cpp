/*
 * Runs queued jobs on named pools of coroutines. QDCoprocedureManager maps a name to its pool and
 * passes jobs on; a pool has to be initialised before jobs can be queued in it. QDCoprocedurePool
 * puts each job into a bounded queue, from which its coroutines take jobs and run them, every
 * coroutine with an HTTP adapter of its own. The queue and a small state object are held by shared
 * pointers, so a coroutine can outlast the pool that launched it. Closing the queue is what ends
 * the coroutines.
 */
#include "qdcoprocedure.h"

#include "qdcoros.h"
#include "qderror.h"
#include "qdexception.h"
#include "qdsdserialize.h"
#include "qdtimer.h"

#include <boost/fiber/operations.hpp>

#include <chrono>
#include <sstream>

namespace
{

// Used when no setting gives a size. With a single coroutine, the jobs of a pool run one after
// another in queue order; pools not named here get DEFAULT_POOL_SIZE.
const std::map<std::string, std::uint32_t> DefaultPoolSizes{
    {"AIS", 1},
    {"Upload", 1},
};

constexpr std::uint32_t DEFAULT_POOL_SIZE = 5;
// Every invoker coroutine maps a stack of its own, so a size setting beyond
// any sensible concurrency would exhaust memory while the pool is created.
constexpr std::uint32_t MAX_POOL_SIZE = 100;
// Ten million microseconds, which is the 10s named in the status text in coprocedureInvokerCoro;
// change both together.
constexpr std::uint64_t WAIT_FOR_WORK_MICROS = 10 * 1000 * 1000;

// Pops a job, waiting at most the given time. On the system clock the fiber
// sleeps in the scheduler until the deadline; when a test installed its own
// timer clock it yields once per pass, so that clock decides when time is up.
boost::fibers::channel_op_status popWithTimeout(QDCoprocedurePool::CoprocQueue& queue,
                                                QDCoprocedurePool::QueuedCoproc::ptr_t& coproc,
                                                std::uint64_t micros)
{
    if (gClockCountFunction == nullptr)
    {
        return queue.pop_wait_until(coproc,
                                    std::chrono::steady_clock::now() + std::chrono::microseconds(micros));
    }
    const std::uint64_t deadline = get_clock_count() + micros;
    for (;;)
    {
        const boost::fibers::channel_op_status status = queue.try_pop(coproc);
        // Only an empty queue keeps the loop going. A job or a closed queue is reported at once,
        // and because the queue is tried before the clock is read, even a wait of 0 makes one
        // attempt.
        if (status != boost::fibers::channel_op_status::empty)
        {
            return status;
        }
        if (get_clock_count() >= deadline)
        {
            return boost::fibers::channel_op_status::timeout;
        }
        // Without the yield this loop would hold the thread, and no other fiber on it could queue
        // a job or move the test clock.
        boost::this_fiber::yield();
    }
}

} // namespace

QDCoprocedureManager::QDCoprocedureManager() = default;

// Closes every pool before any is destroyed, so that all the queues stop taking jobs first.
QDCoprocedureManager::~QDCoprocedureManager()
{
    for (auto& entry : mPoolMap)
    {
        entry.second->close();
    }
    mPropertyQueryFn = nullptr;
    mPropertyDefineFn = nullptr;
    mPoolMap.clear();
}

// The two functions are stored before the pools are created, because initializePool reads the size
// through one and writes a default back through the other.
void QDCoprocedureManager::setPropertyMethods(SettingQuery_t queryFunction, SettingUpdate_t updateFunction)
{
    mPropertyQueryFn = std::move(queryFunction);
    mPropertyDefineFn = std::move(updateFunction);
    initializePool("Upload");
    initializePool("AIS");
}

void QDCoprocedureManager::initializePool(const std::string& poolName)
{
    if (mPoolMap.find(poolName) != mPoolMap.end())
    {
        QD_LOG_ERROR() << "Pool is already present " << poolName;
        return;
    }

    // For the pool Upload the setting is called PoolSizeUpload.
    const std::string keyName = "PoolSize" + poolName;
    if (poolName.empty())
    {
        QD_LOG_ERROR("CoprocedureManager") << "(poolName.empty())Poolname must not be empty";
        return;
    }

    QD_LOG_INFO("CoprocedureManager") << "Initializing pool " << poolName;

    // Zero stands for no usable setting, whether the query function is absent or returned 0. A
    // setting of 250 is cut to 100 and the setting itself stays as it was. A result of 0 for
    // Upload becomes 1, and that default is written back through mPropertyDefineFn.
    std::uint32_t size = 0;
    if (mPropertyQueryFn)
    {
        size = mPropertyQueryFn(keyName);
        if (size > MAX_POOL_SIZE)
        {
            QD_LOG_WARN("CoProcMgr") << "QDCoprocedureManager: Setting \"" << keyName << "\" of " << size
                                     << " is above the limit, pool size set to " << MAX_POOL_SIZE;
            size = MAX_POOL_SIZE;
        }
    }
    if (size == 0)
    {
        const auto found = DefaultPoolSizes.find(poolName);
        size = found == DefaultPoolSizes.end() ? DEFAULT_POOL_SIZE : found->second;
        if (mPropertyDefineFn)
        {
            mPropertyDefineFn(keyName, size, "Coroutine Pool size for " + poolName);
        }
        QD_LOG_WARN("CoProcMgr") << "QDCoprocedureManager: No setting for \"" << keyName
                                 << "\" setting pool size to default of " << size;
    }

    const bool inserted =
        mPoolMap.emplace(poolName, std::make_shared<QDCoprocedurePool>(poolName, size)).second;
    if (!inserted)
    {
        QD_LOG_ERROR("CoprocedureManager")
            << "(!inserted)Unable to add pool named \"" << poolName << "\" to map. FATAL!";
    }
}

// A null id means that the job was not queued, be it for an unknown pool, a full queue or a closed
// one.
QDUUID QDCoprocedureManager::enqueueCoprocedure(const std::string& pool, const std::string& name,
                                                const CoProcedure_t& proc)
{
    const auto found = mPoolMap.find(pool);
    if (found == mPoolMap.end())
    {
        QD_LOG_ERROR() << "Uninitialized pool " << pool;
        return QDUUID::null;
    }
    return found->second->enqueueCoprocedure(name, proc);
}

// An unknown pool also counts as 0, so this cannot tell a missing pool from an idle one.
std::uint64_t QDCoprocedureManager::countPending(const std::string& pool) const
{
    const auto found = mPoolMap.find(pool);
    return found == mPoolMap.end() ? 0 : found->second->countPending();
}

// The pool stays in the map after closing, so its name cannot be initialised again.
void QDCoprocedureManager::close(const std::string& pool)
{
    const auto found = mPoolMap.find(pool);
    if (found != mPoolMap.end())
    {
        found->second->close();
    }
}

QDCoprocedurePool::QDCoprocedurePool(const std::string& name, std::size_t size, std::size_t queueCapacity)
    : mState(std::make_shared<State>(name)), mPoolSize(size), mQueueCapacity(queueCapacity)
{
    // A Boost buffered channel needs a capacity that is a power of two and at least 2. The mask
    // finds the others: 1024 & 1023 is 0, while 1000 & 999 is 992.
    if (queueCapacity < 2 || (queueCapacity & (queueCapacity - 1)) != 0)
    {
        QD_LOG_ERROR("CoProcMgr") << "ASSERT (queueCapacity >= 2 && power of two)";
        mQueueCapacity = QDCoprocedureManager::DEFAULT_QUEUE_SIZE;
    }
    mPendingJobs = std::make_shared<CoprocQueue>(mQueueCapacity);

    QDEventPump& appPump = QDEventPumps::getInstance()->obtain("QDApp");
    try
    {
        // The listener captures the queue and a copy of the name instead of the pool, so it holds
        // nothing that dies with the pool.
        CoprocQueuePtr queue = mPendingJobs;
        const std::string poolName = name;
        mStatusListener = appPump.listen(name + "_pool",
                                         [queue, poolName](const QDSD& status)
                                         {
                                             if (status["status"].asString() == "running")
                                             {
                                                 return false;
                                             }
                                             std::ostringstream text;
                                             QDSDSerialize::toNotation(status["status"], text);
                                             QD_LOG_INFO("CoProcMgr")
                                                 << "Pool " << poolName << " closing queue because status "
                                                 << text.str();
                                             // Further pushes are refused, but jobs already in the
                                             // queue can still be popped. As mPoolGone is not set
                                             // on this path, they still run.
                                             queue->close();
                                             return false;
                                         });
    }
    catch (const QDEventPump::DupListenerName&)
    {
        // The pool works without the listener, but a status change of the application then no
        // longer closes its queue.
        QD_LOG_WARN("CoProcMgr") << "Attempted to register dupplicate listener name: " << name
                                 << "_pool. Failed to start listener.";
    }

    for (std::size_t count = 0; count < size; ++count)
    {
        auto adapter =
            std::make_shared<QDCoreHttpUtil::HttpCoroutineAdapter>(name + "Adapter", mHTTPPolicy, 0);
        // The lambda takes shared pointers and not the pool itself, which keeps state and queue
        // alive until the last coroutine has ended.
        const std::string coroName =
            QDCoros::getInstance()->launch("QDCoprocedurePool(" + name + ")::coprocedureInvokerCoro",
                                           [state = mState, queue = mPendingJobs, adapter]()
                                           { coprocedureInvokerCoro(state, queue, adapter); });
        mCoroMapping.emplace(coroName, adapter);
    }

    QD_LOG_INFO("CoProcMgr") << "Created coprocedure pool named \"" << name << "\" with " << size
                             << " items, queue max " << mQueueCapacity;
}

QDCoprocedurePool::~QDCoprocedurePool()
{
    // Jobs still queued are dropped by the coroutines, which then end.
    mState->mPoolGone = true;
    // The flag is set before this close, so a coroutine woken by it already sees that the pool is
    // gone.
    mPendingJobs->close();
    mCoroMapping.clear();
    mStatusListener.disconnect();
}

QDUUID QDCoprocedurePool::enqueueCoprocedure(const std::string& name, const CoProcedure_t& proc)
{
    const QDUUID id = QDUUID::generateNewID(std::string());
    const std::string& poolName = mState->mName;
    const bool isAIS = poolName == "AIS";

    if (isAIS)
    {
        QD_LOG_DEBUG("CoProcMgr", "Inventory")
            << "Coprocedure(" << name << ") enqueuing with id=" << id.asString() << " in pool \"" << poolName
            << "\" at " << mState->mPending;
        // A buffered channel holds one item less than its capacity, for example 3 at a capacity of
        // 4, so at this count there is no free place left.
        if (mState->mPending >= mQueueCapacity - 1)
        {
            QD_LOG_WARN("CoProcMgr", "Inventory")
                << "About to run out of queue space for Coprocedure(" << name
                << ") enqueuing with id=" << id.asString() << " Already pending:" << mState->mPending;
        }
    }
    else
    {
        QD_LOG_INFO("CoProcMgr") << "Coprocedure(" << name << ") enqueuing with id=" << id.asString()
                                 << " in pool \"" << poolName << "\" at " << mState->mPending;
    }

    auto coproc = std::make_shared<QueuedCoproc>(name, id, proc);
    // Does not wait for space: a full queue is reported to the caller at once and the job is not
    // kept.
    const boost::fibers::channel_op_status status = mPendingJobs->try_push(coproc);
    if (status == boost::fibers::channel_op_status::success)
    {
        // Raised only after a successful push and lowered just before the job runs, so jobs being
        // run are not part of the count.
        ++mState->mPending;
        return id;
    }
    if (status == boost::fibers::channel_op_status::closed)
    {
        QD_LOG_WARN("CoProcMgr") << "Discarding coprocedure '" << name << "' because shutdown";
        return QDUUID::null;
    }
    QD_LOG_ERROR("CoProcMgr") << "Enqueue into '" << name << "' failed (" << static_cast<int>(status) << ")";
    return QDUUID::null;
}

// The loop of each pool coroutine: wait for a job, run it with this coroutine's adapter, repeat
// until the queue is closed and empty.
void QDCoprocedurePool::coprocedureInvokerCoro(StatePtr state, CoprocQueuePtr pendingJobs,
                                               QDCoreHttpUtil::HttpCoroutineAdapter::ptr_t adapter)
{
    for (;;)
    {
        // Declared inside the loop so that a finished job is released before the next wait instead
        // of being held through it.
        QueuedCoproc::ptr_t coproc;
        boost::fibers::channel_op_status status;
        {
            const std::string previousStatus = QDCoros::getStatus();
            QDCoros::setStatus("waiting for work for 10s");
            status = popWithTimeout(*pendingJobs, coproc, WAIT_FOR_WORK_MICROS);
            // Puts the earlier status back, so a job does not run under the waiting text.
            QDCoros::setStatus(previousStatus);
        }

        if (status == boost::fibers::channel_op_status::timeout)
        {
            QD_LOG_DEBUG_ONCE("CoProcMgr") << "pool '" << state->mName << "' waiting.";
            continue;
        }
        // A closed channel still hands out what it contains, so this point is reached only after
        // the remaining jobs have been popped.
        if (status != boost::fibers::channel_op_status::success)
        {
            break;
        }
        if (state->mPoolGone)
        {
            QD_LOG_DEBUG("CoProcMgr")
                << "Dropping coprocedure(" << coproc->mName << ") with id=" << coproc->mId.asString()
                << " because pool \"" << state->mName << "\" is gone";
            // Goes on instead of leaving, so that the rest of the queue is emptied too and its
            // jobs are released.
            continue;
        }

        --state->mPending;
        QD_LOG_DEBUG("CoProcMgr") << "Dequeued and invoking coprocedure(" << coproc->mName
                                  << ") with id=" << coproc->mId.asString() << " in pool \"" << state->mName
                                  << "\" (" << state->mPending << " left)";

        try
        {
            coproc->mProc(adapter, coproc->mId);
        }
        catch (const QDCoros::Stop& e)
        {
            QD_LOG_INFO("QDCoros") << "coprocedureInvokerCoro terminating because " << e.what();
            // Thrown on so that a stop request really ends the coroutine. This handler must stand
            // before the general one, which would swallow the request and carry on with the loop.
            throw;
        }
        catch (...)
        {
            log_unhandled_exception_(__FILE__, __LINE__,
                                     "void QDCoprocedurePool::coprocedureInvokerCoro(QDCoprocedurePool::"
                                     "CoprocQueuePtr, QDCoreHttpUtil::HttpCoroutineAdapter::ptr_t)",
                                     "Coprocedure('" + coproc->mName + "', id=" + coproc->mId.asString() +
                                         ") in pool '" + state->mName + "'");
            // A job that throws costs only itself: the error is logged and the coroutine stays
            // available for the next job.
            continue;
        }

        QD_LOG_DEBUG("CoProcMgr") << "Finished coprocedure(" << coproc->mName << ") in pool \""
                                  << state->mName << "\"";
    }
}
