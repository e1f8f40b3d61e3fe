/*
 * Runs the qdcoro wait functions inside coroutines and checks what can end a wait: a reply, a
 * time-out, a change of application status or the loss of the reply pump. The launch() helper
 * starts a body, which runs until it first suspends, and the fixture keeps its result or stop
 * text. A post or status change only fulfils the wait; the coroutine resumes in the next
 * runFrame(), so results are read after that call unless the reply came during the request's own
 * post. The application status is shared by the whole process, so tests that set it to quitting
 * put it back to running.
 */
#include "qdeventcoro.h"

#include "qdapp.h"
#include "qdcoros.h"
#include "qdevents.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"
#include "qdsdutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// Each test has its own pumps, so that no listener of one test meets another.
class QDEventCoroTest : public ::testing::Test
{
protected:
    // TearDown() runs before the fixture's members are destroyed, so coroutines still waiting are
    // ended while the pumps they refer to exist.
    void TearDown() override { EXPECT_TRUE(mRunner.endCoroutines()); }

    // Launches a coroutine running the body and records how it ended: the
    // value returned, or the text of the stop exception.
    std::string launch(const std::string& prefix, std::function<QDSD()> body)
    {
        // Returns the name the coroutine was given. Its waits listen under that same name, which
        // is how tests look up their connections.
        return QDCoros::getInstance()->launch(prefix,
                                              [this, body]()
                                              {
                                                  // Only Stop is handled here. A body that expects
                                                  // another exception has to catch it itself, or
                                                  // mFinished is not set.
                                                  try
                                                  {
                                                      mResult = body();
                                                  }
                                                  catch (const QDCoros::Stop& exc)
                                                  {
                                                      mStopText = exc.what();
                                                      // Taken after the wait has unwound, so it shows
                                                      // whether the wait put back the status it had
                                                      // replaced.
                                                      mStatusAfter = QDCoros::getStatus();
                                                  }
                                                  mFinished = true;
                                              });
    }

    static bool connected(QDEventPump& pump, const std::string& listener)
    {
        // Gives false for a listener that was dropped and also for a name that was never
        // connected.
        return pump.getListener(listener).connected();
    }

    // A waiting coroutine listens on this pump too, under its own name, so that a status change
    // can wake it.
    static QDEventPump& appPump() { return QDEventPumps::getInstance()->obtain("QDApp"); }

    qdtest::FrameRunner mRunner;
    QDEventStream mRequests{"eventcoro_test_requests", true};
    QDEventStream mReplies{"eventcoro_test_replies", true};
    // Empty means that the body returned no value, which is different from returning an undefined
    // QDSD. launch() does not clear it, so a test that launches again resets it first.
    std::optional<QDSD> mResult;
    std::string mStopText;
    std::string mStatusAfter;
    bool mFinished = false;
};

TEST_F(QDEventCoroTest, ImmediateReplyFromTheRequestPump)
{
    std::vector<QDSD> requests;
    // The service answers from inside the post. That works only because postAndSuspend connects
    // its reply listener before it sends the request; in the other order this reply would be lost.
    QDTempBoundListener service = mRequests.listen("service",
                                                   [&requests](const QDSD& request)
                                                   {
                                                       requests.push_back(request);
                                                       QDSD reply = QDSD::emptyMap();
                                                       reply["answer"] = request["question"].asInteger() + 1;
                                                       sendReply(reply, request);
                                                       return false;
                                                   });

    QDSD event = QDSD::emptyMap();
    event["question"] = 41;
    const std::string name =
        launch("asker", [&]() { return qdcoro::postAndSuspend(event, mRequests, mReplies, "reply"); });

    // Answered during the post: the coroutine never suspended.
    EXPECT_TRUE(mFinished);
    ASSERT_TRUE(mResult);
    EXPECT_EQ((*mResult)["answer"].asInteger(), 42);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["reply"].asString(), mReplies.getName());
    // The reply pump's name went into a copy, so the caller's event has no such member. Both of
    // the wait's listeners are gone as well.
    EXPECT_FALSE(event.has("reply"));
    EXPECT_FALSE(connected(mReplies, name));
    EXPECT_FALSE(connected(appPump(), name));
}

TEST_F(QDEventCoroTest, ReplyNamePathWritesIntoACopyOfTheEvent)
{
    QDSD nested = QDSD::emptyArray();
    nested.append("keep");
    struct Case
    {
        const char* label;
        QDSD path;
        // Reads the member where the pump name should have been written. It is null for the
        // undefined path, where the request must arrive unchanged.
        std::function<QDSD(const QDSD&)> at;
    };
    // The path leads to event['a'][1]['b'], but 'a' holds a single item. Writing the name
    // therefore has to extend the array and create a map at index 1, giving ['keep', {'b': name}].
    QDSD arrayPath = QDSD::emptyArray();
    arrayPath.append("a");
    arrayPath.append(1);
    arrayPath.append("b");
    const std::vector<Case> cases = {
        {"undefined", QDSD(), nullptr},
        {"key", QDSD("reply"), [](const QDSD& sent) { return sent["reply"]; }},
        {"nested", arrayPath, [](const QDSD& sent) { return sent["a"][1]["b"]; }},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        QDSD event = QDSD::emptyMap();
        event["x"] = 1;
        event["a"] = nested;
        // Cloned so that a write reaching the nested array shows up as a difference and does not
        // alter both sides of the comparison.
        const QDSD original = qdsd_clone(event);

        std::vector<QDSD> sent;
        QDTempBoundListener service = mRequests.listen("service",
                                                       [&sent](const QDSD& request)
                                                       {
                                                           sent.push_back(request);
                                                           return false;
                                                       });
        mResult.reset();
        // The body borrows event and c by reference, so it has to finish within this round of the
        // loop. The post and runFrame() below see to that.
        launch("pathed", [&]() { return qdcoro::postAndSuspend(event, mRequests, mReplies, c.path); });
        ASSERT_EQ(sent.size(), 1u);
        if (c.at)
        {
            EXPECT_EQ(c.at(sent[0]).asString(), mReplies.getName());
        }
        else
        {
            EXPECT_TRUE(qdsd_equals(sent[0], original));
        }
        EXPECT_TRUE(qdsd_equals(event, original));
        mReplies.post("done");
        mRunner.runFrame();
        ASSERT_TRUE(mResult);
        EXPECT_EQ(mResult->asString(), "done");
    }
}

TEST_F(QDEventCoroTest, WaitsRefuseOnceTheApplicationIsQuitting)
{
    QD_SKIP_THROWS_IN_COROUTINES();
    int posted = 0;
    QDTempBoundListener service = mRequests.listen("service",
                                                   [&posted](const QDSD&)
                                                   {
                                                       ++posted;
                                                       return false;
                                                   });
    // One entry for each way of waiting. The two that post a request would raise the posted count
    // if they sent it before looking at the application status.
    const std::vector<std::pair<const char*, std::function<QDSD()>>> waits = {
        {"suspend",
         []
         {
             qdcoro::suspend();
             return QDSD();
         }},
        {"sleep",
         []
         {
             qdcoro::suspendUntilTimeout(5.0f);
             return QDSD();
         }},
        {"post", [this] { return qdcoro::postAndSuspend("req", mRequests, mReplies, "reply"); }},
        {"timed", [this]
         { return qdcoro::postAndSuspendWithTimeout("req", mRequests, mReplies, "reply", 5.0f, "t"); }},
    };
    for (const auto& entry : waits)
    {
        SCOPED_TRACE(entry.first);
        const std::function<QDSD()>& wait = entry.second;
        mStopText.clear();
        mResult.reset();
        launch("late",
               [&wait]()
               {
                   // Parks the coroutine while the application is still running, so that the
                   // status is already quitting before wait() could begin.
                   qdcoro::suspend();
                   return wait();
               });
        QDApp::setStatus(QDApp::APP_STATUS_QUITTING);
        mRunner.runFrame();
        // Put back before the checks, so that the next round launches its coroutine under a
        // running application.
        QDApp::setStatus(QDApp::APP_STATUS_RUNNING);
        EXPECT_EQ(mStopText, "viewer is stopping");
        EXPECT_FALSE(mResult);
    }
    // Refusal comes ahead of the post: no request goes out when nobody would be there to take its
    // reply.
    EXPECT_EQ(posted, 0);
}

TEST_F(QDEventCoroTest, StatusChangeWakesAWaitingCoroutine)
{
    QD_SKIP_THROWS_IN_COROUTINES();
    const std::string name =
        launch("waiter",
               [this]()
               {
                   QDCoros::setStatus("before");
                   // With an undefined event and no request pump nothing is posted, and the call
                   // simply waits on mReplies.
                   return qdcoro::postAndSuspend(QDSD(), QDEventPumpOrPumpName(), mReplies, QDSD());
               });
    EXPECT_EQ(QDCoros::CoroData::getInstance(name)->mStatus, "waiting for " + mReplies.getName());
    EXPECT_TRUE(connected(mReplies, name));
    EXPECT_TRUE(connected(appPump(), name));

    // "running" never disturbs a wait.
    QDSD running = QDSD::emptyMap();
    running["status"] = "running";
    appPump().post(running);
    // Gives the coroutine a frame in which it would resume if the "running" event had fulfilled
    // its wait.
    mRunner.runFrame();
    EXPECT_FALSE(mFinished);

    QDApp::setStatus(QDApp::APP_STATUS_QUITTING);
    mRunner.runFrame();
    QDApp::setStatus(QDApp::APP_STATUS_RUNNING);
    EXPECT_TRUE(mFinished);
    // A wait already under way stops with the new status in its text, unlike the "viewer is
    // stopping" of a wait that is refused at the start.
    EXPECT_EQ(mStopText, "status quitting");
    // While waiting, the status read "waiting for" and the pump name. Unwinding restored the one
    // set by the body.
    EXPECT_EQ(mStatusAfter, "before");
}

TEST_F(QDEventCoroTest, ConsumingCoroutineStopsTheReplyAtItself)
{
    for (bool consuming : {false, true})
    {
        SCOPED_TRACE(consuming);
        mResult.reset();
        const std::string name = launch("consumer",
                                        [this, consuming]()
                                        {
                                            // Decides whether the wait's listener reports the
                                            // reply as handled, which keeps it from the listeners
                                            // that come after.
                                            QDCoros::set_consuming(consuming);
                                            return qdcoro::suspendUntilEventOn(mReplies);
                                        });
        std::vector<QDSD> later;
        // The list with the coroutine's name orders this listener behind the waiting one. Without
        // it, this listener might run first and see the reply in both rounds.
        QDTempBoundListener after = mReplies.listen("after_coro",
                                                    [&later](const QDSD& event)
                                                    {
                                                        later.push_back(event);
                                                        return false;
                                                    },
                                                    {name});
        EXPECT_EQ(mReplies.post("reply"), consuming);
        EXPECT_EQ(later.size(), consuming ? 0u : 1u);
        // The coroutine gets the reply either way; consuming affects only the listeners behind it.
        mRunner.runFrame();
        ASSERT_TRUE(mResult);
        EXPECT_EQ(mResult->asString(), "reply");
    }
}

TEST_F(QDEventCoroTest, TimedWaitOnTheTestClock)
{
    std::vector<QDSD> others;
    QDTempBoundListener other = mReplies.listen("zz_other",
                                                [&others](const QDSD& event)
                                                {
                                                    others.push_back(event);
                                                    return false;
                                                });

    const std::string name = launch(
        "timed", [this]() { return qdcoro::suspendUntilEventOnWithTimeout(mReplies, 10.0f, "timed out"); });
    EXPECT_EQ(QDCoros::CoroData::getInstance(name)->mStatus,
              "waiting for " + mReplies.getName() + " for 10s");
    // The clock moves only by what runFrame() is given: 6 seconds is short of the 10 second limit,
    // and the second call brings it to 12, which is past it.
    mRunner.runFrame(6.0);
    EXPECT_FALSE(mFinished);
    mRunner.runFrame(6.0);
    EXPECT_TRUE(mFinished);
    ASSERT_TRUE(mResult);
    // A time-out is not an exception here. The wait returns the value passed in for that case.
    EXPECT_EQ(mResult->asString(), "timed out");
    EXPECT_FALSE(connected(mReplies, name));

    // The late reply reaches only the other listener.
    mReplies.post("late");
    EXPECT_EQ(others.size(), 1u);

    // A reply within the time-out is the result.
    mResult.reset();
    launch("timed",
           [this]() { return qdcoro::suspendUntilEventOnWithTimeout(mReplies, 10.0f, "timed out"); });
    // At 6 of the 10 seconds the wait is still open, so the post that follows decides the result.
    mRunner.runFrame(6.0);
    mReplies.post("in time");
    mRunner.runFrame();
    ASSERT_TRUE(mResult);
    EXPECT_EQ(mResult->asString(), "in time");

    // Below a millisecond is no wait at all: over at the first pass.
    mResult.reset();
    launch("timed",
           [this]() { return qdcoro::suspendUntilEventOnWithTimeout(mReplies, 0.0005f, "instant"); });
    mRunner.runFrame();
    ASSERT_TRUE(mResult);
    EXPECT_EQ(mResult->asString(), "instant");
}

TEST_F(QDEventCoroTest, SleepEndsOnTimeOrOnQuitting)
{
    QD_SKIP_THROWS_IN_COROUTINES();
    launch("sleeper",
           []()
           {
               qdcoro::suspendUntilTimeout(2.0f);
               return QDSD("awake");
           });
    mRunner.runFrame(1.0);
    EXPECT_FALSE(mFinished);
    // Brings the total to 2.5 seconds, past the 2 second sleep, after 1.0 was not enough.
    mRunner.runFrame(1.5);
    EXPECT_TRUE(mFinished);
    ASSERT_TRUE(mResult);

    // launch() leaves the earlier outcome in place, so without these resets the checks below would
    // be reading the first sleeper's values.
    mFinished = false;
    mResult.reset();
    launch("sleeper",
           []()
           {
               // Far longer than the test clock advances, so only the status change can end this
               // sleep.
               qdcoro::suspendUntilTimeout(1000.0f);
               return QDSD("awake");
           });
    QDApp::setStatus(QDApp::APP_STATUS_QUITTING);
    mRunner.runFrame();
    QDApp::setStatus(QDApp::APP_STATUS_RUNNING);
    EXPECT_TRUE(mFinished);
    EXPECT_FALSE(mResult);
    EXPECT_EQ(mStopText, "status quitting");
}

TEST_F(QDEventCoroTest, TwoWaitsInARowReuseTheListenerName)
{
    std::vector<std::string> got;
    launch("twice",
           [this, &got]()
           {
               // Both waits listen under the coroutine's one name. The first listener must be gone
               // before the second connects, or the pump would refuse the duplicate.
               got.push_back(qdcoro::suspendUntilEventOn(mReplies).asString());
               got.push_back(qdcoro::suspendUntilEventOn(mReplies).asString());
               return QDSD();
           });
    mReplies.post("one");
    // A second reply before the coroutine resumed meets a fulfilled wait.
    mReplies.post("ignored");
    mRunner.runFrame();
    // The coroutine is now in its second wait. The "ignored" event was not kept for it, so this
    // post is what it receives.
    mReplies.post("two");
    mRunner.runFrame();
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(mFinished);
}

TEST_F(QDEventCoroTest, MainRoutineWaitInventsAListenerName)
{
    qdtest::LogCapture log;
    std::string listener;
    QDTempBoundListener service = mRequests.listen("service",
                                                   [this](const QDSD& request)
                                                   {
                                                       // Echoing during the post puts the reply in place
                                                       // before the main routine would have to suspend.
                                                       mReplies.post(request);
                                                       return false;
                                                   });
    const QDSD reply = qdcoro::postAndSuspend("ping", mRequests, mReplies, QDSD());
    EXPECT_EQ(reply.asString(), "ping");
    bool invented = false;
    for (const std::string& message : log.messages())
    {
        // Compares only the start of the message, because the rest of the invented name may vary.
        invented = invented || message.rfind("listenerNameForCoro(): inventing coro name 'coro", 0) == 0;
    }
    EXPECT_TRUE(invented);
}

TEST_F(QDEventCoroTest, RefusedListenerOrFailingPostLeavesNothingConnected)
{
    QD_SKIP_THROWS_IN_COROUTINES();
    // A listener under the coroutine's name already on the reply pump.
    QDTempBoundListener squatter = mReplies.listen("squatted", [](const QDSD&) { return false; });
    int posted = 0;
    QDTempBoundListener service = mRequests.listen("service",
                                                   [&posted](const QDSD& request)
                                                   {
                                                       ++posted;
                                                       if (request.asString() == "fail")
                                                       {
                                                           throw std::runtime_error("service failed");
                                                       }
                                                       return false;
                                                   });
    std::string error;
    auto body = [this, &error](const QDSD& request)
    {
        // The request is captured by value because this inner lambda outlives the call that made
        // it, while error belongs to the test and is shared by both launches.
        return [this, &error, request]()
        {
            try
            {
                return qdcoro::postAndSuspend(request, mRequests, mReplies, QDSD());
            }
            catch (const QDEventPump::DupListenerName&)
            {
                error = "duplicate";
            }
            catch (const std::runtime_error& exc)
            {
                error = exc.what();
            }
            return QDSD();
        };
    };
    launch("squatted", body("ok"));
    EXPECT_EQ(error, "duplicate");
    // The duplicate name is found when the reply listener is connected, before the post, so the
    // service saw no request.
    EXPECT_EQ(posted, 0);
    EXPECT_FALSE(connected(appPump(), "squatted"));

    const std::string name = launch("failing", body("fail"));
    EXPECT_EQ(error, "service failed");
    EXPECT_EQ(posted, 1);
    // The exception came out of the post, after the listeners had been connected, so unwinding had
    // to take both of them away.
    EXPECT_FALSE(connected(mReplies, name));
    EXPECT_FALSE(connected(appPump(), name));
}

TEST_F(QDEventCoroTest, ReplyPumpGoingAwayEndsTheWaitQuietly)
{
    QD_SKIP_THROWS_IN_COROUTINES();
    auto pump = std::make_unique<QDEventStream>("eventcoro_test_doomed", true);
    // The test keeps ownership so that it can destroy the pump under the wait; the coroutine gets
    // only a plain pointer.
    QDEventPump* raw = pump.get();
    const std::string name = launch("orphan", [raw]() { return qdcoro::suspendUntilEventOn(*raw); });
    qdtest::LogCapture log;
    // Destroying the pump drops its listeners, which ends the wait. The coroutine learns of it
    // when the next frame resumes it.
    pump.reset();
    mRunner.runFrame();
    EXPECT_TRUE(mFinished);
    EXPECT_FALSE(mResult);
    // The pump no longer exists when this text is read, so its name must have been taken down
    // beforehand.
    EXPECT_EQ(mStopText, "reply pump eventcoro_test_doomed went away");
    EXPECT_FALSE(connected(appPump(), name));

    // The same when the pump is cleared under the wait.
    mFinished = false;
    launch("orphan", [this]() { return qdcoro::suspendUntilEventOn(mReplies); });
    mReplies.clear();
    mRunner.runFrame();
    EXPECT_TRUE(mFinished);
    EXPECT_EQ(mStopText, "reply pump " + mReplies.getName() + " went away");
}

TEST(QDEventCoroDeathTest, ReplyPumpIsRequired)
{
    // In this style the child process runs the test program afresh and does not continue from a
    // fork of the current one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both pumps are left out, but the failure is about the reply pump alone: a wait without a
    // request pump is allowed.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            qdcoro::postAndSuspend(QDSD(), QDEventPumpOrPumpName(), QDEventPumpOrPumpName(), QDSD());
        },
        "fatal: ASSERT \\(replyPump required for postAndSuspend\\(\\)\\)");
}

} // namespace
