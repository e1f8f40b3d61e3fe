/*
 * Runs the event queue poller against a local server that holds a poll open until the test
 * releases an answer. A test typically waits with pollsReach() for the next held poll, releases a
 * reply or status, and then looks at the following poll's ack, the captured log or the messages
 * gathered in gDropped. Coroutines move only while frames run, and the test clock advances with
 * those frames, so long retry waits cost little real time. The end of a poller is seen from the
 * count of live coroutines.
 */
#include "qdeventpoll.h"

#include "httprequest.h"
#include "httpstats.h"
#include "nettestsupport.h"
#include "qdagent.h"
#include "qdappviewer.h"
#include "qdapr.h"
#include "qdeventqueuetestserver.h"
#include "qdlogcapture.h"
#include "qdmessagesystem.h"
#include "qdnetstrings.h"
#include "qdrunframe.h"
#include "qdsdserialize.h"
#include "qdtestsimulator.h"
#include "qdviewerregion.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{

struct Dropped
{
    QDUUID group;
    std::string sender;
};
// Filled by the message handler, a free function without access to the fixture, and cleared in
// SetUp() so that tests do not see each other's messages.
std::vector<Dropped> gDropped;

// Keeps the sender as well as the group, since an event carries no address of its own and the
// poller has to supply its host.
void onAgentDropGroup(QDMessageSystem* msg, void**)
{
    Dropped seen;
    msg->getUUID("AgentData", "GroupID", seen.group);
    seen.sender = msg->getSender().getIPandPort();
    gDropped.push_back(seen);
}

// Builds one event as the server would list it: a message name and a body in which the AgentData
// block is an array of maps, here with a single entry.
std::string event(const QDUUID& group)
{
    return "<map><key>message</key><string>AgentDropGroup</string><key>body</key><map><key>AgentData</key>"
           "<array><map><key>AgentID</key><uuid>00000000-0000-0000-0000-000000000001</uuid>"
           "<key>GroupID</key><uuid>" +
           group.asString() + "</uuid></map></array></map></map>";
}

// Both arguments are raw XML rather than values, so that a test can also send an events element of
// the wrong type.
std::string reply(const std::string& id, const std::string& events)
{
    return "<?xml version=\"1.0\" ?><qdsd><map><key>id</key>" + id + "<key>events</key>" + events +
           "</map></qdsd>";
}

QDSD parsed(const std::string& xml)
{
    QDSD value;
    std::istringstream in(xml);
    QDSDSerialize::fromXMLDocument(value, in);
    return value;
}

class QDEventPollTest : public QDNetHttpTest
{
protected:
    void SetUp() override
    {
        QDCore::HttpRequest::createService();
        QDCore::HttpRequest::startThread();
        mFrames = std::make_unique<qdtest::FrameRunner>();
        ASSERT_TRUE(qdStartTestMessaging());
        // Needs the message system that qdStartTestMessaging() has just made, and comes before a
        // test creates a poller, so no event can arrive unhandled.
        gMessageSystem->setHandlerFunc("AgentDropGroup", onAgentDropGroup);
        gDropped.clear();
        gDisconnected = false;
        mSender = QDHost(std::string("127.0.0.1:13000"));
    }

    void TearDown() override
    {
        // Stopped pollers leave on their own, so that no stop has to be
        // thrown into them.
        mPoll.reset();
        mFrames->runUntilFromOtherThread([&]() { return qdtest::FrameRunner::liveCoroutines() == 0; });
        // Destroyed after the wait above, so that the server is still there while the last poll is
        // being cancelled.
        mServer.reset();
        mFrames->endCoroutines();
        mFrames.reset();
        end_messaging_system(false);
        QDCore::HttpRequest::destroyService();
        gAgent.setRegion(nullptr);
        gDisconnected = false;
    }

    // Frames until the predicate holds, the clock moving a second a frame so
    // that waits between retries pass.
    bool runUntil(const std::function<bool()>& predicate)
    {
        return mFrames->runUntilFromOtherThread(
            [&]()
            {
                mFrames->clock().advance(1.0);
                return predicate();
            });
    }

    bool pollsReach(std::size_t count)
    {
        // A recorded poll may already have been answered, so the count alone is not enough: one
        // must also be held, or the next release would have no poll waiting for it.
        return runUntil([&]() { return mServer->polls().size() >= count && mServer->held() > 0; });
    }

    std::unique_ptr<qdtest::FrameRunner> mFrames;
    std::unique_ptr<qdtest::EventQueueTestServer> mServer = std::make_unique<qdtest::EventQueueTestServer>();
    std::unique_ptr<QDEventPoll> mPoll;
    QDHost mSender;
};

TEST_F(QDEventPollTest, EmptyUrlNeverPosts)
{
    qdtest::LogCapture log;
    mPoll = std::make_unique<QDEventPoll>("", mSender);
    // One frame gives a coroutine the chance to start, had the poller launched one for the empty
    // URL.
    mFrames->runFrame();
    EXPECT_EQ(0u, qdtest::FrameRunner::liveCoroutines());
    EXPECT_TRUE(mServer->polls().empty());
}

TEST_F(QDEventPollTest, EventsReachTheHandlersAndAreAcknowledged)
{
    mPoll = std::make_unique<QDEventPoll>(mServer->url(), mSender);
    ASSERT_TRUE(pollsReach(1));
    const QDSD first = parsed(mServer->polls()[0]);
    // The first poll has nothing to acknowledge, yet it sends the key with an undefined value
    // instead of leaving it out.
    EXPECT_TRUE(first.has("ack"));
    EXPECT_TRUE(first["ack"].isUndefined());
    EXPECT_FALSE(first["done"].asBoolean());

    const QDUUID a("10000000-0000-4000-8000-00000000000a");
    const QDUUID b("10000000-0000-4000-8000-00000000000b");
    // The middle entry has no message name. It is passed over without stopping the batch, so a and
    // b still arrive, in that order, and the next poll acknowledges id 7.
    mServer->releaseBody(
        reply("<integer>7</integer>",
              "<array>" + event(a) + "<map><key>body</key><map/></map>" + event(b) + "</array>"));
    ASSERT_TRUE(pollsReach(2));
    ASSERT_EQ(2u, gDropped.size());
    EXPECT_EQ(a, gDropped[0].group);
    EXPECT_EQ(b, gDropped[1].group);
    EXPECT_EQ("127.0.0.1:13000", gDropped[0].sender);
    EXPECT_EQ(7, parsed(mServer->polls()[1])["ack"].asInteger());

    // Malformed: logged, acknowledgement unchanged.
    qdtest::LogCapture log;
    // Here events is a map, not an array, so the reply is rejected as a whole and the next poll
    // repeats 7 rather than moving on to 8.
    mServer->releaseBody(reply("<integer>8</integer>", "<map/>"));
    ASSERT_TRUE(pollsReach(3));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "received event poll with no events or id key: "));
    EXPECT_EQ(7, parsed(mServer->polls()[2])["ack"].asInteger());

    // An undefined id goes back as it came.
    mServer->releaseBody("<?xml version=\"1.0\" ?><qdsd><map><key>id</key><undef /><key>events</key><array/>"
                         "</map></qdsd>");
    ASSERT_TRUE(pollsReach(4));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, " id undefined"));
    EXPECT_TRUE(parsed(mServer->polls()[3])["ack"].isUndefined());
}

TEST_F(QDEventPollTest, HttpErrorsAreRetriedWithGrowingWaits)
{
    qdtest::LogCapture log;
    mPoll = std::make_unique<QDEventPoll>(mServer->url(), mSender);
    const int n = mPoll->impl().pollerNumber();
    ASSERT_TRUE(pollsReach(1));
    mServer->releaseStatus(403);
    ASSERT_TRUE(pollsReach(2));
    // The wait grows by 5 seconds per error in a row: 20 after the first, 25 after the second and,
    // in the stall test below, 65 after the tenth.
    EXPECT_TRUE(log.contains("<" + std::to_string(n) + "> Retrying in 20 seconds, error count is now 1"));
    mServer->releaseStatus(403);
    ASSERT_TRUE(pollsReach(3));
    EXPECT_TRUE(log.contains("Retrying in 25 seconds, error count is now 2"));
    // A good reply sets the error count back to zero, so the next 403 waits 20 seconds again
    // instead of 30.
    mServer->releaseBody(reply("<integer>1</integer>", "<array/>"));
    ASSERT_TRUE(pollsReach(4));
    // Without this the message from the first error would satisfy the check below.
    log.clear();
    mServer->releaseStatus(403);
    ASSERT_TRUE(pollsReach(5));
    EXPECT_TRUE(log.contains("Retrying in 20 seconds, error count is now 1"));
    EXPECT_TRUE(log.contains("Error result from QDCoreHttpUtil::HttpCoroHandler. Code Http_403"));
}

TEST_F(QDEventPollTest, StalledMainRegionForcesADisconnect)
{
    QDNetStrings::setTranslationBridge(nullptr);
    QDAppViewer app;
    // Shares the poller's host, which makes the poller that of the agent's main region.
    QDViewerRegion region(mSender);
    gAgent.setRegion(&region);
    qdtest::LogCapture log;
    mPoll = std::make_unique<QDEventPoll>(mServer->url(), mSender);
    ASSERT_TRUE(pollsReach(1));
    // Ten errors are still retried, the i-th being followed by poll i + 1. The eleventh 403,
    // released after the loop, is the one that makes the poller give up, so the server sees 11
    // polls in all.
    for (int i = 1; i <= 10; ++i)
    {
        mServer->releaseStatus(403);
        ASSERT_TRUE(pollsReach(i + 1));
    }
    EXPECT_TRUE(log.contains("Retrying in 65 seconds, error count is now 10"));
    EXPECT_FALSE(gDisconnected);
    mServer->releaseStatus(403);
    ASSERT_TRUE(
        runUntil([&]() { return mPoll->impl().isFinished() && qdtest::FrameRunner::liveCoroutines() == 0; }));
    EXPECT_TRUE(log.contains("Forcing disconnect due to stalled main region event poll."));
    EXPECT_TRUE(gDisconnected);
    EXPECT_EQ(11u, mServer->polls().size());
}

TEST_F(QDEventPollTest, StalledNeighbourStopsQuietly)
{
    QDAppViewer app;
    // Differs from the poller's host in the port alone, which is enough to make the poller that of
    // a neighbour. The same eleven errors then end it without touching gDisconnected.
    const QDHost elsewhere(std::string("127.0.0.1:13001"));
    QDViewerRegion region(elsewhere);
    gAgent.setRegion(&region);
    mPoll = std::make_unique<QDEventPoll>(mServer->url(), mSender);
    for (int i = 0; i <= 10; ++i)
    {
        ASSERT_TRUE(pollsReach(i + 1));
        mServer->releaseStatus(403);
    }
    ASSERT_TRUE(runUntil([&]() { return qdtest::FrameRunner::liveCoroutines() == 0; }));
    EXPECT_FALSE(gDisconnected);
}

TEST_F(QDEventPollTest, NotFoundEndsThePoller)
{
    qdtest::LogCapture log;
    mPoll = std::make_unique<QDEventPoll>(mServer->url(), mSender);
    ASSERT_TRUE(pollsReach(1));
    // Unlike 403, a 404 is final: the coroutine ends on the first one and no second poll is sent.
    mServer->releaseStatus(404);
    ASSERT_TRUE(runUntil([&]() { return qdtest::FrameRunner::liveCoroutines() == 0; }));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Canceling coroutine"));
    EXPECT_EQ(1u, mServer->polls().size());
    // Stopping a poller whose coroutine has ended does nothing.
    mPoll.reset();
    EXPECT_TRUE(log.contains("previously stopped.  No action taken."));
}

TEST_F(QDEventPollTest, DestroyingThePollerCancelsTheHeldPoll)
{
    qdtest::LogCapture log;
    mPoll = std::make_unique<QDEventPoll>(mServer->url(), mSender);
    const int n = mPoll->impl().pollerNumber();
    ASSERT_TRUE(pollsReach(1));
    mPoll.reset();
    // The request is logged by the destructor itself, before another frame runs. The coroutine
    // ends in the frames that follow.
    EXPECT_TRUE(log.contains("requesting stop for event poll coroutine <" + std::to_string(n) + ">"));
    ASSERT_TRUE(runUntil([&]() { return qdtest::FrameRunner::liveCoroutines() == 0; }));
    EXPECT_TRUE(log.contains("Canceling coroutine"));
    EXPECT_EQ(1u, mServer->polls().size());
}

TEST_F(QDEventPollTest, RepliesWhileDisconnectingAreDropped)
{
    qdtest::LogCapture log;
    mPoll = std::make_unique<QDEventPoll>(mServer->url(), mSender);
    ASSERT_TRUE(pollsReach(1));
    // Set while the poll is held, so that the reply, well formed and with an event in it, arrives
    // at a viewer that is already disconnecting.
    gDisconnected = true;
    mServer->releaseBody(reply("<integer>1</integer>", "<array>" + event(QDUUID::null) + "</array>"));
    ASSERT_TRUE(runUntil([&]() { return qdtest::FrameRunner::liveCoroutines() == 0; }));
    EXPECT_TRUE(gDropped.empty());
    EXPECT_TRUE(log.contains("Dropping event messages"));
}

} // namespace

namespace
{

TEST_F(QDEventPollTest, OversizedEventBodiesAreDropped)
{
    qdtest::LogCapture log;
    mPoll = std::make_unique<QDEventPoll>(mServer->url(), mSender);
    ASSERT_TRUE(pollsReach(1));
    // One character above the limit before the rest of the body is counted. The event after it
    // must still be delivered, as the limit drops single events and not the reply.
    const std::string huge(QDEventPolling::Details::QDEventPollImpl::MAX_EVENT_BODY_SIZE + 1, 'x');
    const QDUUID a("10000000-0000-4000-8000-00000000000a");
    mServer->releaseBody(
        reply("<integer>1</integer>",
              "<array><map><key>message</key><string>AgentDropGroup</string><key>body</key><map>"
              "<key>Padding</key><string>" +
                  huge + "</string></map></map>" + event(a) + "</array>"));
    ASSERT_TRUE(pollsReach(2));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "dropping oversized event AgentDropGroup"));
    ASSERT_EQ(1u, gDropped.size());
    EXPECT_EQ(a, gDropped[0].group);
}

} // namespace

namespace
{

TEST_F(QDEventPollTest, BadGatewayIsRetriedAfterTheServiceGivesUp)
{
    qdtest::LogCapture log;
    mPoll = std::make_unique<QDEventPoll>(mServer->url(), mSender);
    ASSERT_TRUE(pollsReach(1));
    // The HTTP service itself tries a 502 five more times before the poller
    // sees it.
    for (int i = 0; i < 6; ++i)
    {
        mServer->releaseStatus(502);
    }
    // Six 502 answers use up the first try and the service's five repeats. The seventh poll is the
    // poller's own retry, and the six failures count as one error.
    ASSERT_TRUE(pollsReach(7));
    EXPECT_TRUE(log.contains("Error result from QDCoreHttpUtil::HttpCoroHandler. Code Http_502"));
    EXPECT_TRUE(log.contains("Retrying in 20 seconds, error count is now 1"));
}

} // namespace
