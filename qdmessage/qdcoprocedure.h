#ifndef QD_QDCOPROCEDURE_H
#define QD_QDCOPROCEDURE_H

#include "qdcorehttpcoroutine.h"
#include "qdevents.h"
#include "qdsingleton.h"
#include "qduuid.h"

#include <boost/fiber/buffered_channel.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QDCoprocedurePool;

// Runs HTTP jobs (coprocedures) in named pools on coroutines of the main
// thread. Each pool has a first-in first-out job queue and a fixed number of
// invoker coroutines, so at most that many of its jobs are in flight at once.
class QDCoprocedureManager : public QDSingleton<QDCoprocedureManager>
{
    QDSINGLETON(QDCoprocedureManager);

public:
    using CoProcedure_t = std::function<void(QDCoreHttpUtil::HttpCoroutineAdapter::ptr_t&, const QDUUID&)>;
    using SettingQuery_t = std::function<std::uint32_t(const std::string&)>;
    using SettingUpdate_t = std::function<void(const std::string&, std::uint32_t, const std::string&)>;

    // Slots of each pool's queue ring; one slot always stays free.
    static constexpr std::size_t DEFAULT_QUEUE_SIZE = 0x100000;

    // Stores both methods, then initialises the pools "Upload" and "AIS".
    void setPropertyMethods(SettingQuery_t queryFunction, SettingUpdate_t updateFunction);

    // Creates the pool, sized by its "PoolSize" setting (at most 100) or the
    // built-in default. A pool is initialised once.
    void initializePool(const std::string& poolName);

    // Queues the job on the pool; the job's id, or the null id when the pool
    // no longer takes jobs. The pool must have been initialised.
    QDUUID enqueueCoprocedure(const std::string& pool, const std::string& name, const CoProcedure_t& proc);

    // Jobs queued on the pool and not yet started; 0 for an unknown pool.
    std::uint64_t countPending(const std::string& pool) const;

    // Refuses further jobs on the pool; jobs already queued still run.
    void close(const std::string& pool);

private:
    ~QDCoprocedureManager() override;

    using poolPtr_t = std::shared_ptr<QDCoprocedurePool>;
    using poolMap_t = std::map<std::string, poolPtr_t>;

    poolMap_t mPoolMap;
    SettingQuery_t mPropertyQueryFn;
    SettingUpdate_t mPropertyDefineFn;
};

// One pool: a job queue and the invoker coroutines that drain it.
class QDCoprocedurePool
{
public:
    using CoProcedure_t = QDCoprocedureManager::CoProcedure_t;

    struct QueuedCoproc
    {
        using ptr_t = std::shared_ptr<QueuedCoproc>;

        QueuedCoproc(const std::string& name, const QDUUID& id, const CoProcedure_t& proc)
            : mName(name), mId(id), mProc(proc)
        {
        }

        std::string mName;
        QDUUID mId;
        CoProcedure_t mProc;
    };

    using CoprocQueue = boost::fibers::buffered_channel<QueuedCoproc::ptr_t>;
    using CoprocQueuePtr = std::shared_ptr<CoprocQueue>;

    // Launches size invoker coroutines at once. The queue capacity must be a
    // power of two of at least 2; it holds one job fewer than its capacity.
    QDCoprocedurePool(const std::string& name, std::size_t size,
                      std::size_t queueCapacity = QDCoprocedureManager::DEFAULT_QUEUE_SIZE);
    ~QDCoprocedurePool();

    QDCoprocedurePool(const QDCoprocedurePool&) = delete;
    QDCoprocedurePool& operator=(const QDCoprocedurePool&) = delete;

    QDUUID enqueueCoprocedure(const std::string& name, const CoProcedure_t& proc);

    const std::string& getName() const { return mState->mName; }
    std::uint64_t getSize() const { return mPoolSize; }
    std::uint64_t countPending() const { return mState->mPending; }
    // Refuses further jobs; the coroutines run what is queued, then end.
    void close() { mPendingJobs->close(); }

private:
    // What the invoker coroutines share with the pool. They hold it rather
    // than the pool, so that a coroutine never reaches a destroyed pool.
    struct State
    {
        explicit State(const std::string& name) : mName(name) {}

        std::string mName;
        std::uint64_t mPending = 0;
        bool mPoolGone = false;
    };
    using StatePtr = std::shared_ptr<State>;

    static void coprocedureInvokerCoro(StatePtr state, CoprocQueuePtr pendingJobs,
                                       QDCoreHttpUtil::HttpCoroutineAdapter::ptr_t adapter);

    using CoroAdapterMap_t = std::map<std::string, QDCoreHttpUtil::HttpCoroutineAdapter::ptr_t>;

    StatePtr mState;
    std::uint64_t mPoolSize;
    std::size_t mQueueCapacity;
    CoprocQueuePtr mPendingJobs;
    QDTempBoundListener mStatusListener;
    std::uint32_t mHTTPPolicy = 0;
    CoroAdapterMap_t mCoroMapping;
};

#endif
