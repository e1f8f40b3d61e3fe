/*
 * Checks pools of coroutines that work through a queue of jobs, and the manager that keeps such
 * pools by name. enqueueCoprocedure() returns an id and leaves the job in the queue until a frame
 * of the test's runner resumes a coroutine of the pool, which then calls the job with an HTTP
 * adapter and that same id. Nothing runs between frames, so a test can count pending jobs or close
 * and destroy a pool at a known point. The last tests keep a real request open on a local server
 * while the pool around it goes away.
 */
#include "qdcoprocedure.h"

#include "httprequest.h"
#include "httpservicetest.h"
#include "httpstats.h"
#include "messagetemplatetest.h"
#include "qdapp.h"
#include "qdcontrol.h"
#include "qdcoros.h"
#include "qderrorcontrol.h"
#include "qdeventcoro.h"
#include "qdhttptestserver.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Adapter = QDCoreHttpUtil::HttpCoroutineAdapter::ptr_t;

class QDCoprocedureTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Several tests never create the manager, so its existence is checked first. Deleting it
        // here gives the next test a fresh one, without pools or property methods from this one.
        if (QDCoprocedureManager::instanceExists())
        {
            QDCoprocedureManager::deleteSingleton();
        }
        // Comes after the manager is gone and while mRan and mIds still exist, since jobs made by
        // recorder() write to them through this.
        EXPECT_TRUE(mRunner.endCoroutines());
    }

    // A job that records its name and the id it was handed.
    QDCoprocedurePool::CoProcedure_t recorder(const std::string& name)
    {
        return [this, name](Adapter& adapter, const QDUUID& id)
        {
            EXPECT_TRUE(adapter);
            mRan.push_back(name);
            mIds.push_back(id);
        };
    }

    qdtest::FrameRunner mRunner;
    std::vector<std::string> mRan;
    std::vector<QDUUID> mIds;
};

TEST_F(QDCoprocedureTest, PoolOfOneRunsJobsOneAfterAnotherInQueuedOrder)
{
    QDCoprocedurePool pool("OrderPool", 1);
    std::vector<QDUUID> returned;
    for (const std::string name : {"a", "b", "c"})
    {
        // The name is captured by value because the loop variable is gone by the time the job
        // runs.
        returned.push_back(pool.enqueueCoprocedure(name,
                                                   [this, name](Adapter&, const QDUUID& id)
                                                   {
                                                       mRan.push_back("start " + name);
                                                       mIds.push_back(id);
                                                       // Gives way in the middle of the job. With a second
                                                       // coroutine in the pool "start b" could slip in
                                                       // before "end a", so the strict order below shows
                                                       // that there is just one.
                                                       qdcoro::suspend();
                                                       mRan.push_back("end " + name);
                                                   }));
    }
    EXPECT_EQ(pool.countPending(), 3u);

    mRunner.runFrame();
    // One frame let the single coroutine take job a and stop at its suspend(), which leaves b and
    // c in the queue.
    EXPECT_EQ(pool.countPending(), 2u);
    ASSERT_TRUE(mRunner.runUntil([this]() { return mRan.size() == 6; }));

    EXPECT_EQ(mRan, (std::vector<std::string>{"start a", "end a", "start b", "end b", "start c", "end c"}));
    // Each job was handed the very id that its enqueue call returned, in the same order.
    EXPECT_EQ(mIds, returned);
    EXPECT_TRUE(returned[0].notNull());
    EXPECT_NE(returned[0], returned[1]);
    EXPECT_NE(returned[1], returned[2]);
    EXPECT_EQ(pool.countPending(), 0u);
}

TEST_F(QDCoprocedureTest, PoolOfFiveNeverHasMoreThanFiveJobsInFlight)
{
    QDCoprocedurePool pool("WidePool", 5);
    int inFlight = 0;
    int maxInFlight = 0;
    int finished = 0;
    std::vector<int> started;
    for (int i = 0; i < 8; ++i)
    {
        pool.enqueueCoprocedure("job",
                                [&, i](Adapter&, const QDUUID&)
                                {
                                    started.push_back(i);
                                    // Counts the job in and keeps the highest number seen. No lock
                                    // is needed, as the coroutines take turns and switch only
                                    // where they suspend.
                                    maxInFlight = std::max(maxInFlight, ++inFlight);
                                    // Holds the pool's coroutine for a second of the test's clock,
                                    // long enough for the other four to start as well.
                                    qdcoro::suspendUntilTimeout(1.0f);
                                    --inFlight;
                                    ++finished;
                                });
    }

    mRunner.runFrame();
    EXPECT_EQ(inFlight, 5);
    // 8 jobs less the 5 under way leave 3 waiting until a coroutine is free again.
    EXPECT_EQ(pool.countPending(), 3u);

    ASSERT_TRUE(mRunner.runUntil([&]() { return finished == 8; }, 100, 0.5));
    EXPECT_EQ(maxInFlight, 5);
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(pool.countPending(), 0u);
}

TEST_F(QDCoprocedureTest, EnqueueLineIsDebugForAISAndInfoElsewhere)
{
    const struct
    {
        const char* pool;
        QDError::ELevel level;
    } cases[] = {{"AIS", QDError::LEVEL_DEBUG}, {"Plain", QDError::LEVEL_INFO}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pool);
        QDCoprocedurePool pool(c.pool, 1);
        // Queued before the capture starts, so that its own line is not counted and the second job
        // finds one job ahead of it, the "at 1" in the expected text.
        pool.enqueueCoprocedure("first", recorder("first"));
        qdtest::LogCapture log;
        const QDUUID id = pool.enqueueCoprocedure("second", recorder("second"));
        EXPECT_TRUE(log.contains(c.level, "Coprocedure(second) enqueuing with id=" + id.asString() +
                                              " in pool \"" + c.pool + "\" at 1"));
        // One line per enqueue: the pool name chooses the level, it does not add a second line.
        EXPECT_EQ(log.size(), 1u);
    }
}

TEST_F(QDCoprocedureTest, IdleCoroutineKeepsWaitingAfterTimeouts)
{
    QDCoprocedurePool pool("IdlePool", 1);
    for (int i = 0; i < 3; ++i)
    {
        // The long frames let the idle wait run into its timeout several times. A coroutine that
        // ended on a timeout would leave the job below in the queue for good.
        mRunner.runFrame(10.5);
    }
    pool.enqueueCoprocedure("job", recorder("job"));
    ASSERT_TRUE(mRunner.runUntil([this]() { return !mRan.empty(); }));
}

TEST_F(QDCoprocedureTest, ClosedPoolRefusesNewJobsRunsQueuedOnesAndEnds)
{
    const std::size_t before = qdtest::FrameRunner::liveCoroutines();
    QDCoprocedurePool pool("ClosingPool", 2);
    // The constructor starts the coroutines itself, one for each unit of pool size, before any
    // frame has run.
    EXPECT_EQ(qdtest::FrameRunner::liveCoroutines(), before + 2);
    pool.enqueueCoprocedure("a", recorder("a"));
    pool.enqueueCoprocedure("b", recorder("b"));
    pool.close();

    qdtest::LogCapture log;
    // A closed pool answers with a null id, which is how a caller learns that the job was not
    // taken. The pending count stays at the two earlier jobs.
    EXPECT_TRUE(pool.enqueueCoprocedure("late", recorder("late")).isNull());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Discarding coprocedure 'late' because shutdown"));
    EXPECT_EQ(pool.countPending(), 2u);

    // The coroutines first empty the queue and then end, so the number of live ones falls back to
    // where it was before the pool.
    ASSERT_TRUE(mRunner.runUntil([&]() { return qdtest::FrameRunner::liveCoroutines() == before; }));
    EXPECT_EQ(mRan, (std::vector<std::string>{"a", "b"}));
}

TEST_F(QDCoprocedureTest, RunningJobFinishesWhenItsPoolIsClosedOrDestroyed)
{
    // Both cases go through the same steps and differ in how the pool ends: close() still lets
    // queued jobs run, while destruction drops them. In either case the job under way finishes.
    const struct
    {
        const char* name;
        bool destroy;
        std::vector<std::string> ran;
    } cases[] = {
        {"closed: queued jobs still run", false, {"start busy", "end busy", "queued"}},
        {"destroyed: queued jobs are dropped", true, {"start busy", "end busy"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        mRan.clear();
        const std::size_t before = qdtest::FrameRunner::liveCoroutines();
        // Declared inside the loop body and read by the job through a reference, so the job has to
        // end before the iteration does. The wait for the live count to return to its start value
        // sees to that.
        bool release = false;
        auto pool = std::make_unique<QDCoprocedurePool>("BusyPool", 1);
        pool->enqueueCoprocedure("busy",
                                 [this, &release](Adapter& adapter, const QDUUID&)
                                 {
                                     mRan.push_back("start busy");
                                     // Keeps the job in the middle of its work, so that the pool
                                     // can be closed or destroyed while its coroutine is
                                     // suspended.
                                     while (!release)
                                     {
                                         qdcoro::suspend();
                                     }
                                     // The adapter must stay valid after the pool object is gone,
                                     // because the job may still be using it.
                                     EXPECT_TRUE(adapter);
                                     mRan.push_back("end busy");
                                 });
        pool->enqueueCoprocedure("queued", recorder("queued"));
        ASSERT_TRUE(mRunner.runUntil([this]() { return !mRan.empty(); }));

        if (c.destroy)
        {
            pool.reset();
        }
        else
        {
            pool->close();
            EXPECT_TRUE(pool->enqueueCoprocedure("late", recorder("late")).isNull());
        }
        // A frame with the job still held: the queued job must not start, as the one coroutine is
        // busy.
        mRunner.runFrame();
        EXPECT_EQ(mRan, std::vector<std::string>{"start busy"});

        release = true;
        ASSERT_TRUE(mRunner.runUntil([&]() { return qdtest::FrameRunner::liveCoroutines() == before; }));
        EXPECT_EQ(mRan, c.ran);
        // The pointer is null in the case that destroyed the pool, so the count is read only after
        // close().
        if (pool)
        {
            EXPECT_EQ(pool->countPending(), 0u);
        }
    }
}

TEST_F(QDCoprocedureTest, SecondPoolOfANameRunsWithoutStatusListener)
{
    QDCoprocedurePool first("Twin", 1);
    qdtest::LogCapture log;
    // The listener for the application status is registered under the pool's name plus "_pool", so
    // a second "Twin" collides with the first. The pool goes without a listener and runs jobs all
    // the same.
    QDCoprocedurePool second("Twin", 1);
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN,
                     "Attempted to register dupplicate listener name: Twin_pool. Failed to start listener."));
    second.enqueueCoprocedure("job", recorder("job"));
    ASSERT_TRUE(mRunner.runUntil([this]() { return !mRan.empty(); }));
}

TEST_F(QDCoprocedureTest, DequeueAndFinishLinesNameJobAndPool)
{
    QDCoprocedurePool pool("LinePool", 1);
    // The lines looked for are at debug level, so the default level is lowered for the run. It is
    // put back before the first ASSERT, which could otherwise leave the test with the level still
    // changed.
    const QDError::ELevel saved = QDError::getDefaultLevel();
    QDError::setDefaultLevel(QDError::LEVEL_DEBUG);
    qdtest::LogCapture log;
    const QDUUID id = pool.enqueueCoprocedure("job", recorder("job"));
    const bool ran = mRunner.runUntil([this]() { return !mRan.empty(); });
    // The predicate turns true inside the job, so one more frame makes sure that the coroutine has
    // got past it to the finish line.
    mRunner.runFrame();
    QDError::setDefaultLevel(saved);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(log.contains(QDError::LEVEL_DEBUG, "Dequeued and invoking coprocedure(job) with id=" +
                                                       id.asString() + " in pool \"LinePool\" (0 left)"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_DEBUG, "Finished coprocedure(job) in pool \"LinePool\""));
}

TEST_F(QDCoprocedureTest, LeavingRunningClosesTheQueueForGood)
{
    QDCoprocedurePool pool("StatusPool", 1);
    pool.enqueueCoprocedure("before", recorder("before"));

    qdtest::LogCapture log;
    // Leaving the running state closes the queue through the pool's status listener.
    QDApp::setStatus(QDApp::APP_STATUS_QUITTING);
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "Pool StatusPool closing queue because status 'quitting'"));
    // Back to running, which does not reopen the queue. It also leaves the application status as
    // later tests expect it.
    QDApp::setStatus(QDApp::APP_STATUS_RUNNING);

    EXPECT_TRUE(pool.enqueueCoprocedure("after", recorder("after")).isNull());
    ASSERT_TRUE(mRunner.runUntil([this]() { return !mRan.empty(); }));
    mRunner.runFrame();
    // The job queued before the status change still ran, as it does after a plain close().
    EXPECT_EQ(mRan, std::vector<std::string>{"before"});
}

TEST_F(QDCoprocedureTest, ThrowingJobDoesNotStopItsCoroutine)
{
    QD_SKIP_THROWS_IN_COROUTINES();
    QDCoprocedurePool pool("ThrowPool", 1);
    qdtest::LogCapture log;
    const QDUUID id =
        pool.enqueueCoprocedure("thrower", [](Adapter&, const QDUUID&) { throw std::runtime_error("boom"); });
    // A job with no function in it must be handled like one that throws: logged by name, with the
    // coroutine going on to the next job.
    pool.enqueueCoprocedure("empty", QDCoprocedurePool::CoProcedure_t());
    pool.enqueueCoprocedure("next", recorder("next"));

    ASSERT_TRUE(mRunner.runUntil([this]() { return !mRan.empty(); }));
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN,
                     "Unhandled exception caught in void QDCoprocedurePool::coprocedureInvokerCoro("
                     "QDCoprocedurePool::CoprocQueuePtr, QDCoreHttpUtil::HttpCoroutineAdapter::ptr_t): "
                     "Coprocedure('thrower', id=" +
                         id.asString() + ") in pool 'ThrowPool':"));
    EXPECT_TRUE(log.contains("Coprocedure('empty'"));
}

TEST_F(QDCoprocedureTest, StopExceptionEndsTheCoroutine)
{
    QD_SKIP_THROWS_IN_COROUTINES();
    const std::size_t before = qdtest::FrameRunner::liveCoroutines();
    QDCoprocedurePool pool("StopPool", 1);
    qdtest::LogCapture log;
    // This exception is a request to end and not a failed job, so the coroutine leaves its loop
    // with an info line and does not go on to the next job.
    pool.enqueueCoprocedure("stopper", [](Adapter&, const QDUUID&) { throw QDCoros::Stopping("halt"); });
    pool.enqueueCoprocedure("never", recorder("never"));

    ASSERT_TRUE(mRunner.runUntil([&]() { return qdtest::FrameRunner::liveCoroutines() == before; }));
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "coprocedureInvokerCoro terminating because halt"));
    EXPECT_TRUE(mRan.empty());
    // The pool's one coroutine has ended, so the second job stays in the queue with nobody to take
    // it.
    EXPECT_EQ(pool.countPending(), 1u);
}

TEST_F(QDCoprocedureTest, FullQueueIsFatalAndAISWarnsFirst)
{
    // Runs the death test in a freshly started copy of the program instead of a bare fork, which
    // matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            qdtest::LogCapture log;
            QDError::setFatalFunction(
                [&log](const std::string& message)
                {
                    // Looked up at the moment of the fatal error, so it tells whether the warning
                    // came before it.
                    const bool warned =
                        log.contains(QDError::LEVEL_WARN,
                                     "About to run out of queue space for Coprocedure(d) enqueuing with id=");
                    // The parent process sees just the child's stderr, so the result of the log
                    // check is printed there for the pattern to match.
                    std::fprintf(stderr, "warned %d fatal: %s\n", int(warned), message.c_str());
                });
            QDCoprocedurePool pool("AIS", 1, 4);
            for (const char* name : {"a", "b", "c", "d"})
            {
                // No frame runs, so nothing leaves the queue of size 4. The jobs a, b and c fit,
                // and d is refused with status 2.
                pool.enqueueCoprocedure(name, recorder(name));
            }
        },
        "warned 1 fatal: Enqueue into 'd' failed \\(2\\)");
}

// Manager

std::string createdLine(const std::string& pool, int size)
{
    // The queue size is the same 2^20 whatever the number of coroutines, so callers pass just the
    // pool and its size.
    return "Created coprocedure pool named \"" + pool + "\" with " + std::to_string(size) +
           " items, queue max 1048576";
}

// Also used to show that the line is absent, for pools whose size came from a setting.
std::string defaultLine(const std::string& pool, int size)
{
    return "QDCoprocedureManager: No setting for \"PoolSize" + pool + "\" setting pool size to default of " +
           std::to_string(size);
}

// With no way to read settings each pool falls back to a built-in size, which is 1 for AIS and 5
// for a name without an entry of its own.
TEST_F(QDCoprocedureTest, PoolsWithoutPropertyMethodsUseBuiltInSizes)
{
    qdtest::LogCapture log;
    QDCoprocedureManager::getInstance()->initializePool("AIS");
    QDCoprocedureManager::getInstance()->initializePool("Other");

    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "Initializing pool AIS"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, defaultLine("AIS", 1)));
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, createdLine("AIS", 1)));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, defaultLine("Other", 5)));
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, createdLine("Other", 5)));
}

TEST_F(QDCoprocedureTest, PropertyMethodsSizePoolsAndDeclareMissingSettings)
{
    std::vector<std::string> queried;
    std::vector<std::string> defined;
    qdtest::LogCapture log;
    QDCoprocedureManager* manager = QDCoprocedureManager::getInstance();
    // Does more than store the two functions: it also creates the Upload and AIS pools, which is
    // why their settings are queried ahead of "Set" and "Unset" below.
    manager->setPropertyMethods(
        [&](const std::string& name) -> std::uint32_t
        {
            queried.push_back(name);
            // 0 stands for a missing setting and leads to the built-in size and a call of the
            // second function. Here that happens for Upload and Unset.
            return name == "PoolSizeAIS" ? 2 : name == "PoolSizeSet" ? 3 : 0;
        },
        [&](const std::string& name, std::uint32_t size, const std::string& comment)
        { defined.push_back(name + "=" + std::to_string(size) + " " + comment); });
    manager->initializePool("Set");
    manager->initializePool("Unset");

    EXPECT_EQ(queried,
              (std::vector<std::string>{"PoolSizeUpload", "PoolSizeAIS", "PoolSizeSet", "PoolSizeUnset"}));
    EXPECT_EQ(defined, (std::vector<std::string>{"PoolSizeUpload=1 Coroutine Pool size for Upload",
                                                 "PoolSizeUnset=5 Coroutine Pool size for Unset"}));
    const struct
    {
        const char* pool;
        int size;
        bool builtIn;
    } cases[] = {{"Upload", 1, true}, {"AIS", 2, false}, {"Set", 3, false}, {"Unset", 5, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pool);
        EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, createdLine(c.pool, c.size)));
        // The default line must appear for built-in sizes and must not appear where the setting
        // supplied the size.
        EXPECT_EQ(log.contains(defaultLine(c.pool, c.size)), c.builtIn);
    }
}

TEST_F(QDCoprocedureTest, PoolSizesComeFromTheSettingsStore)
{
    QDControlGroup settings("CoprocedureTestSettings");
    // Declared before the manager asks for them, so these three settings must keep their value,
    // comment and persistence whatever the manager does.
    settings.declareU32("PoolSizeUpload", 3, "preset", QDControlVariable::PERSIST_NONDFT);
    settings.declareU32("PoolSizeZero", 0, "preset zero", QDControlVariable::PERSIST_NONDFT);
    settings.declareU32("PoolSizeHuge", 4000000000u, "preset huge", QDControlVariable::PERSIST_NONDFT);

    qdtest::LogCapture log;
    QDCoprocedureManager* manager = QDCoprocedureManager::getInstance();
    // The functions refer to the local settings group and are called again by each
    // initializePool() below, so the group has to exist as long as pools are being created.
    manager->setPropertyMethods(
        [&settings](const std::string& name) { return settings.getU32(name); },
        [&settings](const std::string& name, std::uint32_t size, const std::string& comment)
        { settings.declareU32(name, size, comment, QDControlVariable::PERSIST_ALWAYS); });
    manager->initializePool("Zero");
    // Taken after the Zero pool is made, so the difference is due to Huge alone: 100 coroutines
    // and not the 4000000000 that its setting asks for.
    const std::size_t before = qdtest::FrameRunner::liveCoroutines();
    manager->initializePool("Huge");
    EXPECT_EQ(qdtest::FrameRunner::liveCoroutines(), before + 100);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                             "QDCoprocedureManager: Setting \"PoolSizeHuge\" of 4000000000 is "
                             "above the limit, pool size set to 100"));

    // The size is what the pool got and the setting is what the store holds. They differ for Zero,
    // where a stored 0 gives the built-in 5, and for Huge, where the cap applies. AIS had no
    // setting, so it is declared with the built-in size.
    const struct
    {
        const char* pool;
        std::uint32_t size;
        std::uint32_t setting;
        const char* comment;
        QDControlVariable::ePersist persist;
    } cases[] = {
        {"Upload", 3, 3, "preset", QDControlVariable::PERSIST_NONDFT},
        {"AIS", 1, 1, "Coroutine Pool size for AIS", QDControlVariable::PERSIST_ALWAYS},
        {"Zero", 5, 0, "preset zero", QDControlVariable::PERSIST_NONDFT},
        {"Huge", 100, 4000000000u, "preset huge", QDControlVariable::PERSIST_NONDFT},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pool);
        EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, createdLine(c.pool, c.size)));
        const QDControlVariablePtr control = settings.getControl(std::string("PoolSize") + c.pool);
        // Has to stop the test on failure, because the pointer is used just below.
        ASSERT_TRUE(control.notNull());
        EXPECT_EQ(settings.getU32(std::string("PoolSize") + c.pool), c.setting);
        EXPECT_EQ(control->getComment(), c.comment);
        EXPECT_EQ(control->getPersist(), c.persist);
    }
}

TEST_F(QDCoprocedureTest, ManagerComesBackEmptyAfterDeletion)
{
    EXPECT_FALSE(QDCoprocedureManager::instanceExists());
    QDCoprocedureManager::getInstance()->initializePool("Life");
    EXPECT_TRUE(QDCoprocedureManager::instanceExists());
    QDCoprocedureManager::deleteSingleton();
    EXPECT_FALSE(QDCoprocedureManager::instanceExists());

    qdtest::LogCapture log;
    QDCoprocedureManager* manager = QDCoprocedureManager::getInstance();
    // The new manager knows nothing of the earlier "Life" pool, so the count is 0 and the same
    // name can be initialized again without the fatal error for a pool already present.
    EXPECT_EQ(manager->countPending("Life"), 0u);
    manager->initializePool("Life");
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, createdLine("Life", 5)));
    EXPECT_TRUE(manager->enqueueCoprocedure("Life", "job", recorder("job")).notNull());
    ASSERT_TRUE(mRunner.runUntil([this]() { return !mRan.empty(); }));
}

TEST_F(QDCoprocedureTest, ManagerQueuesCountsAndClosesByName)
{
    QDCoprocedureManager* manager = QDCoprocedureManager::getInstance();
    manager->initializePool("Jobs");
    // Counting or closing an unknown pool is harmless, in contrast to enqueueing into one, which
    // is fatal.
    EXPECT_EQ(manager->countPending("Nowhere"), 0u);
    manager->close("Nowhere");

    const QDUUID first = manager->enqueueCoprocedure("Jobs", "one", recorder("one"));
    const QDUUID second = manager->enqueueCoprocedure("Jobs", "two", recorder("two"));
    EXPECT_NE(first, second);
    EXPECT_EQ(manager->countPending("Jobs"), 2u);

    ASSERT_TRUE(mRunner.runUntil([this]() { return mRan.size() == 2; }));
    EXPECT_EQ(manager->countPending("Jobs"), 0u);
    EXPECT_EQ(mIds, (std::vector<QDUUID>{first, second}));

    manager->close("Jobs");
    // The closed pool is still registered, so this call returns a null id and does not end in the
    // fatal error for an unknown pool.
    EXPECT_TRUE(manager->enqueueCoprocedure("Jobs", "three", recorder("three")).isNull());
}

TEST_F(QDCoprocedureTest, JobsOfADestroyedManagerAreDroppedAndCoroutinesEnd)
{
    const std::size_t before = qdtest::FrameRunner::liveCoroutines();
    QDCoprocedureManager::getInstance()->initializePool("Doomed");
    QDCoprocedureManager::getInstance()->enqueueCoprocedure("Doomed", "late", recorder("late"));
    // No frame has run since the job was queued, so it has not started and goes away with its
    // pool. The coroutines themselves need later frames to notice and end.
    QDCoprocedureManager::deleteSingleton();

    ASSERT_TRUE(mRunner.runUntil([&]() { return qdtest::FrameRunner::liveCoroutines() == before; }));
    EXPECT_TRUE(mRan.empty());
}

TEST_F(QDCoprocedureTest, ManagerMisuseIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QDCoprocedureManager::getInstance()->enqueueCoprocedure("Nowhere", "job", recorder("job"));
        },
        "fatal: Uninitialized pool Nowhere");
    // The expected text is a regular expression, hence the escaped brackets. The message starts
    // with the failed condition itself.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QDCoprocedureManager::getInstance()->initializePool("");
        },
        "fatal: \\(poolName.empty\\(\\)\\)Poolname must not be empty");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QDCoprocedureManager::getInstance()->initializePool("Twice");
            QDCoprocedureManager::getInstance()->initializePool("Twice");
        },
        "fatal: Pool is already present Twice");
}

// Pools whose jobs wait on real requests.
class QDCoprocedureHttpTest : public QDCoprocedureTest
{
protected:
    static void SetUpTestSuite() { qdtest::setUpHttpSuite(); }
    static void TearDownTestSuite() { qdtest::tearDownHttpSuite(); }

    void SetUp() override
    {
        // The service has to be running before the request object is created, and TearDown()
        // undoes the two in reverse.
        qdtest::startHttpService();
        mRequest = std::make_shared<QDCore::HttpRequest>();
    }

    void TearDown() override
    {
        // Lets held replies go first, so that no request is left hanging while the coroutines end.
        // The base class then removes the manager and the coroutines, and the request is released
        // before the service it belongs to is destroyed.
        mServer.releaseSlow();
        QDCoprocedureTest::TearDown();
        mRequest.reset();
        QDCore::HttpRequest::destroyService();
    }

    // The reply comes from another thread in real time, so a fixed number of frames would not be a
    // reliable wait.
    bool runUntilReplied(const std::function<bool()>& predicate) { return mRunner.runUntilFromOtherThread(predicate); }

    // A job that waits on the slow reply and keeps the result.
    QDCoprocedurePool::CoProcedure_t slowGet(std::optional<QDSD>& result)
    {
        // The result is written through a reference once the reply is in, so the optional has to
        // outlive the job. While it is empty, the job has not come back from its wait.
        return [this, &result](Adapter& adapter, const QDUUID&)
        { result = adapter->getAndSuspend(mRequest, mServer.url("/slow")); };
    }

    qdtest::HttpTestServer mServer;
    QDCore::HttpRequest::ptr_t mRequest;
};

TEST_F(QDCoprocedureHttpTest, ReplyStillReachesTheJobOfADestroyedManager)
{
    const std::size_t before = qdtest::FrameRunner::liveCoroutines();
    std::optional<QDSD> result;
    QDCoprocedureManager* manager = QDCoprocedureManager::getInstance();
    manager->initializePool("Upload");
    manager->enqueueCoprocedure("Upload", "fetch", slowGet(result));
    manager->enqueueCoprocedure("Upload", "queued", recorder("queued"));
    // The server holding one request proves that the first job is suspended in the middle of its
    // call, with the second still in the queue.
    ASSERT_TRUE(runUntilReplied([this]() { return mServer.slowWaiting() == 1; }));

    // Destroys the pool while its coroutine waits for the network. The job still gets its reply
    // and stores status 200, while the queued one is dropped.
    QDCoprocedureManager::deleteSingleton();
    mServer.releaseSlow();
    ASSERT_TRUE(runUntilReplied([&]() { return result.has_value(); }));
    EXPECT_EQ((*result)["http_result"]["type"].asInteger(), 200);

    ASSERT_TRUE(mRunner.runUntil([&]() { return qdtest::FrameRunner::liveCoroutines() == before; }));
    EXPECT_TRUE(mRan.empty());
}

TEST_F(QDCoprocedureHttpTest, ReplyForAStoppedJobIsDropped)
{
    QD_SKIP_THROWS_IN_COROUTINES();
    std::optional<QDSD> result;
    QDCoprocedurePool pool("Net", 1);
    pool.enqueueCoprocedure("fetch", slowGet(result));
    ASSERT_TRUE(runUntilReplied([this]() { return mServer.slowWaiting() == 1; }));

    qdtest::LogCapture log;
    // Ends the coroutine while it waits for the reply, so the job never reaches the assignment to
    // result.
    EXPECT_TRUE(mRunner.endCoroutines());
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "coprocedureInvokerCoro terminating because"));
    // Once its coroutines have been stopped the pool takes no more jobs, although the test never
    // called close().
    EXPECT_TRUE(pool.enqueueCoprocedure("late", recorder("late")).isNull());

    // The late reply reaches a handler whose coroutine is gone; a later
    // request on the same request object shows that it has been delivered.
    mServer.releaseSlow();
    ASSERT_TRUE(mServer.waitForRequests(1));
    auto sentinel = std::make_shared<qdtest::SentinelHandler>();
    ASSERT_NE(mRequest->requestGet(0, 0, mServer.url("/status/200"), nullptr, nullptr, sentinel),
              QDCore::HTTP_HANDLE_INVALID);
    // A limit in real time, so that a lost reply fails the test after ten seconds instead of
    // hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sentinel->mDone && std::chrono::steady_clock::now() < deadline)
    {
        // Delivers finished replies to their handlers on this thread, so the loop has to keep
        // calling it until the sentinel has been reached.
        mRequest->update(0);
        std::this_thread::yield();
    }
    EXPECT_TRUE(sentinel->mDone);
    // One more frame gives anything the late reply might have woken a chance to run before the
    // checks that nothing changed.
    mRunner.runFrame();
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(mRan.empty());
}

} // namespace
