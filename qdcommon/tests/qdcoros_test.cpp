/*
 * Exercises the coroutine manager from a gtest fixture, using real coroutines on the main thread.
 * Most tests launch a body that runs to its first wait, change some outside state, and then run a
 * frame or post to the gate pump so that the body goes on. Results come back through locals
 * captured by reference, so a body must finish, or stop touching them, before its test returns.
 * The manager is a singleton shared by the tests, so a test that changes its stack size, the
 * application status or the main record's status puts it back.
 */
#include "qdcoros.h"

#include "qdapp.h"
#include "qdeventcoro.h"
#include "qdevents.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"

#include <boost/fiber/fiber.hpp>
#include <boost/fiber/operations.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

class QDCorosTest : public ::testing::Test
{
protected:
    // Runs after every test in this fixture. A false result from endCoroutines fails the test even
    // when its own checks passed.
    void TearDown() override
    {
        EXPECT_TRUE(mRunner.endCoroutines());
        if (QDCoros::wasDeleted())
        {
            // getInstance brings a deleted manager back, so the test that deletes the singleton
            // does not hand that state on to the tests after it.
            QDCoros::getInstance();
        }
    }

    // A body that parks the coroutine until "qdcoros_test_gate" is posted.
    static QDCoros::callable_t waitAtGate()
    {
        // The lambda captures nothing, so it may outlive the caller. Bodies made here share one
        // pump, and a single post releases them all.
        return []() { qdcoro::suspendUntilEventOn("qdcoros_test_gate"); };
    }

    // Posts an empty event and then runs a frame, so that by its return the bodies parked at the
    // gate have had their turn to finish.
    void openGate()
    {
        QDEventPumps::getInstance()->obtain("qdcoros_test_gate").post(QDSD());
        mRunner.runFrame();
    }

    // Returns the number that launch appended to a prefix, for example 12 for "abc12" and "abc". A
    // name without digits after the prefix makes std::stoul throw, which fails the test.
    static std::size_t suffixOf(const std::string& name, const std::string& prefix)
    {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // starts-with check. It is an EXPECT because gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
        return std::stoul(name.substr(prefix.size()));
    }

    qdtest::FrameRunner mRunner;
};

TEST_F(QDCorosTest, NamesAreUniqueAmongLiveCoroutines)
{
    // The test body itself runs outside any launched coroutine, and there the name is empty.
    EXPECT_EQ(QDCoros::getName(), "");

    QDCoros& coros = *QDCoros::getInstance();
    std::string seen;
    EXPECT_EQ(coros.launch("abc",
                           [&seen]()
                           {
                               seen = QDCoros::getName();
                               qdcoro::suspendUntilEventOn("qdcoros_test_gate");
                           }),
              "abc");
    // Safe to read already, because the body stores its name before its first wait and launch
    // returns only after that.
    EXPECT_EQ(seen, "abc");

    // Collisions take the next value of one counter shared by all prefixes.
    const std::size_t first = suffixOf(coros.launch("abc", waitAtGate()), "abc");
    // This name is free and so takes no number from the counter. That is why the collision on the
    // next line gets exactly first + 1.
    EXPECT_EQ(coros.launch("xyz", waitAtGate()), "xyz");
    EXPECT_EQ(suffixOf(coros.launch("xyz", waitAtGate()), "xyz"), first + 1);

    // A candidate refused because it is live still uses up its number, and
    // the suffix always goes on the prefix passed in.
    const std::string taken = "abc" + std::to_string(first + 2);
    // If first is 1, the second xyz took 2 and this name is "abc3". The next "abc" then tries 3,
    // finds it live and ends up with 4, which is first + 3.
    EXPECT_EQ(coros.launch(taken, waitAtGate()), taken);
    EXPECT_EQ(suffixOf(coros.launch("abc", waitAtGate()), "abc"), first + 3);

    // Three abc launches, two xyz launches and the one under the taken name are all parked at this
    // point.
    EXPECT_EQ(qdtest::FrameRunner::liveCoroutines(), 6u);
    openGate();
    EXPECT_EQ(qdtest::FrameRunner::liveCoroutines(), 0u);

    // Once the first abc has ended its name is free again.
    EXPECT_EQ(coros.launch("abc", []() {}), "abc");
}

TEST_F(QDCorosTest, LaunchRunsTheBodyUpToItsFirstWait)
{
    std::vector<std::string> steps;
    const std::string name = QDCoros::getInstance()->launch("stepper",
                                                            [&steps]()
                                                            {
                                                                steps.push_back("started");
                                                                qdcoro::suspend();
                                                                steps.push_back("resumed");
                                                            });
    EXPECT_EQ(steps, std::vector<std::string>{"started"});
    // The record can be looked up by name while the coroutine lives, and the lookup comes back
    // false once the body has ended.
    EXPECT_TRUE(QDCoros::CoroData::getInstance(name));

    mRunner.runFrame();
    EXPECT_EQ(steps, (std::vector<std::string>{"started", "resumed"}));
    EXPECT_FALSE(QDCoros::CoroData::getInstance(name));

    // A body that never waits has ended by the time launch returns.
    const std::string quick =
        QDCoros::getInstance()->launch("quick", [&steps]() { steps.push_back("quick"); });
    EXPECT_EQ(steps.back(), "quick");
    EXPECT_FALSE(QDCoros::CoroData::getInstance(quick));
}

TEST_F(QDCorosTest, NoExceptionEscapesACoroutine)
{
    // One thrown object and its expected trace. For LEVEL_INFO the text follows the coroutine's
    // name in the log line; for the other level it precedes the name. The queued flag tells
    // whether the exception is also kept in getExceptions().
    struct Case
    {
        const char* label;
        std::function<void()> body;
        QDError::ELevel level;
        std::string text;
        bool queued;
    };
    const std::vector<Case> cases = {
        {"stop", [] { throw QDCoros::Stopping("told to stop"); }, QDError::LEVEL_INFO,
         " terminating because told to stop", false},
        {"continue", [] { throw QDContinueError("carry on"); }, QDError::LEVEL_WARN,
         "Unhandled exception caught in void QDCoros::toplevel(std::string, QDCoros::callable_t): coroutine ",
         false},
        {"runtime", [] { throw std::runtime_error("boom"); }, QDError::LEVEL_WARN,
         "Capturing uncaught exception in coroutine ", true},
        {"empty", nullptr, QDError::LEVEL_WARN, "Capturing uncaught exception in coroutine ", true},
        {"int", [] { throw 42; }, QDError::LEVEL_WARN, "Capturing uncaught exception in coroutine ", true},
    };

    QDCoros& coros = *QDCoros::getInstance();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        qdtest::LogCapture log;
        // The queue may already hold entries from earlier cases, so the check below measures
        // growth and not an absolute size.
        const std::size_t queued = coros.getExceptions().size();
        QDCoros::callable_t body;
        // For the "empty" case body stays default-constructed, so launch gets a callable that is
        // itself empty and not one wrapping an empty std::function.
        if (c.body)
        {
            body = c.body;
        }
        const std::string name = coros.launch(c.label, body);

        // Built from the name launch returned, since that may carry a suffix. The "stop" case
        // gives "coroutine stop terminating because told to stop", and "runtime" gives "Capturing
        // uncaught exception in coroutine runtime".
        const std::string expected =
            c.level == QDError::LEVEL_INFO ? "coroutine " + name + c.text : c.text + name;
        EXPECT_TRUE(log.contains(c.level, expected));
        EXPECT_EQ(log.count("terminating because"), c.level == QDError::LEVEL_INFO ? 1u : 0u);
        EXPECT_EQ(coros.getExceptions().size(), queued + (c.queued ? 1 : 0));
        if (c.queued)
        {
            EXPECT_EQ(coros.getExceptions().back().mName, name);
            EXPECT_TRUE(coros.getExceptions().back().mException);
        }
    }
}

TEST_F(QDCorosTest, CheckStopFollowsTheApplicationStatus)
{
    QD_SKIP_THROWS_IN_COROUTINES();
    // The stopped flag tells which exception type is due: true for Stopped, false for Stopping.
    struct Case
    {
        QDApp::EAppStatus status;
        bool stopped;
        std::string text;
    };
    const std::vector<Case> cases = {
        {QDApp::APP_STATUS_QUITTING, false, "viewer is stopping"},
        {QDApp::APP_STATUS_STOPPED, true, "viewer is stopped"},
        {QDApp::APP_STATUS_ERROR, false, "viewer is stopping"},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Stays empty if checkStop returns normally, which keeps "did not throw" apart from "threw
        // Stopping", stored as false.
        std::optional<bool> stopped;
        std::string what;
        QDCoros::getInstance()->launch("checker",
                                       [&stopped, &what]()
                                       {
                                           // Gives control back to the test, so that the status is
                                           // changed before checkStop runs in the coroutine.
                                           qdcoro::suspend();
                                           try
                                           {
                                               QDCoros::checkStop();
                                           }
                                           catch (const QDCoros::Stopped& exc)
                                           {
                                               stopped = true;
                                               what = exc.what();
                                           }
                                           catch (const QDCoros::Stopping& exc)
                                           {
                                               stopped = false;
                                               what = exc.what();
                                           }
                                       });
        QDApp::setStatus(c.status);
        // The main routine is never stopped this way.
        EXPECT_NO_THROW(QDCoros::checkStop());
        mRunner.runFrame();
        // Restored before the ASSERT below, which leaves the test at once on failure and would
        // otherwise leave the application marked as stopping for later tests.
        QDApp::setStatus(QDApp::APP_STATUS_RUNNING);

        ASSERT_TRUE(stopped);
        EXPECT_EQ(*stopped, c.stopped);
        EXPECT_EQ(what, c.text);
    }
}

TEST_F(QDCorosTest, StatusAndConsumingBelongToTheCurrentRecord)
{
    QDCoros::setStatus("main status");
    std::string inside;
    // Both flags start as the opposite of what is expected, so a body that never ran cannot pass
    // the checks.
    bool consumingBefore = true;
    bool consumingAfter = false;
    QDCoros::getInstance()->launch("flags",
                                   [&]()
                                   {
                                       QDCoros::setStatus("coro status");
                                       consumingBefore = QDCoros::get_consuming();
                                       QDCoros::set_consuming(true);
                                       consumingAfter = QDCoros::get_consuming();
                                       inside = QDCoros::getStatus();
                                   });
    EXPECT_EQ(inside, "coro status");
    EXPECT_FALSE(consumingBefore);
    EXPECT_TRUE(consumingAfter);
    // The coroutine wrote its own status and consuming flag, and neither write reached the main
    // routine's record.
    EXPECT_EQ(QDCoros::getStatus(), "main status");
    EXPECT_FALSE(QDCoros::get_consuming());
    // The main record outlives this test, and the listing test expects an empty status in it.
    QDCoros::setStatus("");
}

TEST_F(QDCorosTest, PrintActiveCoroutinesListsRecordsInKeyOrder)
{
    QDCoros& coros = *QDCoros::getInstance();
    coros.launch("zz_printer", waitAtGate());
    // Puts 2.5 seconds between the two launches, which is the life shown for zz_printer. Launching
    // zz before aa also makes launch order differ from key order.
    mRunner.runFrame(2.5);
    coros.launch("aa_printer", waitAtGate());

    qdtest::LogCapture log;
    coros.printActiveCoroutines("now");
    const std::vector<std::string> messages = log.messages();
    // An ASSERT, because the lines below index into the three messages: the count, the list and
    // the closing rule.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0],
              "Number of active coroutines now: " + std::to_string(QDCoros::CoroData::instanceCount()));
    // Line breaks appear escaped in captured lines.
    const std::string& list = messages[1];
    EXPECT_EQ(list.rfind("-------------- List of active coroutines ------------\\n", 0), 0u);
    const std::size_t aa = list.find("\\naa_printer waiting for qdcoros_test_gate life: 0\\n");
    // Key, status and life are separated by single spaces, so the main routine's empty status
    // leaves two spaces in a row.
    const std::size_t main = list.find("\\n" + QDCoros::get_CoroData().getKey() + "  life: ");
    const std::size_t zz = list.find("\\nzz_printer waiting for qdcoros_test_gate life: 2.5");
    EXPECT_NE(aa, std::string::npos) << list;
    EXPECT_NE(main, std::string::npos) << list;
    EXPECT_NE(zz, std::string::npos) << list;
    EXPECT_LT(aa, main);
    EXPECT_LT(main, zz);
    EXPECT_EQ(messages[2], std::string(53, '-'));
    openGate();
}

TEST_F(QDCorosTest, DeletedManagerShutsDownWaitsAndCleanupYieldsTenTimes)
{
    QD_SKIP_THROWS_IN_COROUTINES();
    QDCoros& coros = *QDCoros::getInstance();
    std::string ending;
    coros.launch("survivor",
                 [&ending]()
                 {
                     // The loop has no exit of its own. It ends when suspend throws after the
                     // manager has gone.
                     try
                     {
                         for (;;)
                         {
                             qdcoro::suspend();
                         }
                     }
                     catch (const QDCoros::Stop& exc)
                     {
                         ending = exc.what();
                         // Rethrown so that the exception leaves the body and produces the
                         // "terminating because" line checked below.
                         throw;
                     }
                 });

    // A fiber QDCoros did not launch counts the clean-up's yields.
    int passes = 0;
    bool done = false;
    // Boost.Fiber's default launch policy only queues a new fiber, so passes is still 0 here. Each
    // yield of the main fiber then lets the loop run once.
    boost::fibers::fiber counter(
        [&passes, &done]()
        {
            while (!done)
            {
                ++passes;
                boost::this_fiber::yield();
            }
        });

    qdtest::LogCapture log;
    QDCoros::deleteSingleton();
    EXPECT_EQ(passes, 10);
    EXPECT_TRUE(log.contains("Number of active coroutines at entry to ~QDCoros(): "));
    EXPECT_TRUE(log.contains("Number of active coroutines after pumping: "));
    // Must come before the join, because the counter loops until it sees this flag.
    done = true;
    counter.join();

    // The survivor's next wait refuses, and it ends quietly.
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_INFO, "coroutine survivor terminating because QDCoros was deleted"));
    EXPECT_EQ(ending, "QDCoros was deleted");
    EXPECT_EQ(qdtest::FrameRunner::liveCoroutines(), 0u);

    // The main routine's record serves without bringing the manager back;
    // only the stop check refuses.
    EXPECT_EQ(QDCoros::getName(), "");
    EXPECT_TRUE(QDCoros::wasDeleted());
    try
    {
        QDCoros::checkStop();
        ADD_FAILURE() << "checkStop did not throw";
    }
    catch (const QDCoros::Shutdown& exc)
    {
        EXPECT_STREQ(exc.what(), "QDCoros was deleted");
    }
    QDCoros::getInstance();
    EXPECT_NO_THROW(QDCoros::checkStop());
}

TEST_F(QDCorosTest, StackSize)
{
    QDCoros& coros = *QDCoros::getInstance();
    EXPECT_EQ(coros.getStackSize(), 524288);
    qdtest::LogCapture log;
    // A refused size is logged and leaves the previous value in force.
    coros.setStackSize(-1);
    coros.setStackSize(16);
    EXPECT_EQ(log.count("Refusing coroutine stack size"), 2u);
    EXPECT_EQ(coros.getStackSize(), 524288);
    coros.setStackSize(1 << 20);
    EXPECT_EQ(coros.getStackSize(), 1 << 20);
    // Later coroutines would otherwise be launched with the larger stack.
    coros.setStackSize(524288);
}

// Uses up at least 1024 bytes of stack per level. The volatile array and the addition after the
// recursive call keep the compiler from turning the recursion into a loop. A depth of 100000 needs
// about 100 MB, so a 65536-byte stack runs out within 64 levels.
int recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    return depth == 0 ? frame[0] : recurse(depth - 1) + frame[0];
}

TEST_F(QDCorosTest, DeathCases)
{
    // This style runs the test binary again for each death check instead of continuing in a plain
    // fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QDCoros::getInstance()->launch("", []() {});
        },
        "fatal: QDCoros::launch\\(\\): pass non-empty name string");
    // The main routine's record has an empty name, and that is what the assertion refuses.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QDCoros::set_consuming(true);
        },
        "fatal: ASSERT \\(! data.mName.empty\\(\\)\\)");
    // The guard page below a coroutine's stack turns an overflow into a fault.
    EXPECT_DEATH(
        {
            QDCoros::getInstance()->setStackSize(65536);
            QDCoros::getInstance()->launch("deep", []() { recurse(100000); });
        },
        "");
}

} // namespace
