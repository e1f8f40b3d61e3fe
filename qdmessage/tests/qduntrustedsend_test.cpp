// Messages sent as QDSD: posted to the region's untrusted-message capability
// by a coroutine, with the reliable callback told the outcome.

#include "httpservicetest.h"
#include "qdcoros.h"
#include "qdhttptestserver.h"
#include "qdlogcapture.h"
#include "qdmessagesystem.h"
#include "qdrunframe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

using QDCore::HttpRequest;

// The members are built in SetUp rather than as plain values because the frame runner is made only
// after the HTTP service has started.
class QDUntrustedSendTest : public qdtest::HttpSuiteTest
{
protected:
    void SetUp() override
    {
        qdtest::startHttpService();
        mFrames = std::make_unique<qdtest::FrameRunner>();
    }

    void TearDown() override
    {
        // Coroutines end first, while the service a waiting post depends on still exists; the
        // service itself goes last.
        mFrames->endCoroutines();
        mFrames.reset();
        HttpRequest::destroyService();
    }

    qdtest::HttpTestServer mServer;
    std::unique_ptr<qdtest::FrameRunner> mFrames;
};

TEST_F(QDUntrustedSendTest, MessageIsPostedToTheCapabilityOfTheHost)
{
    QDMessageSystem system(0);
    QDHost host(0x0100007f, 13000);
    host.setUntrustedMessageCap(mServer.url("/status/200"));
    QDSD body;
    body["AgentData"][0]["Flag"] = 3;
    // The 1 does not mean the message arrived: the test below gets 1 with an empty capability too.
    // The result is read from the server after the coroutine has ended.
    EXPECT_EQ(system.sendMessage(host, "TestMessage", body), 1);
    ASSERT_TRUE(mFrames->runUntilFromOtherThread([]() { return qdtest::FrameRunner::liveCoroutines() == 0; }));
    const auto requests = mServer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/status/200");
    EXPECT_NE(requests[0].body.find("TestMessage"), std::string::npos);
    EXPECT_NE(requests[0].body.find("Flag"), std::string::npos);
}

TEST_F(QDUntrustedSendTest, EmptyCapabilityAndInvalidHostSendNothing)
{
    QDMessageSystem system(0);
    qdtest::LogCapture log;
    EXPECT_EQ(system.sendMessage(QDHost(0x0100007f, 13000), "TestMessage", QDSD()), 1);
    // The missing capability is noticed inside the coroutine, so a frame is run before looking for
    // its warning. An invalid host is refused by sendMessage itself, with 0.
    mFrames->runFrame();
    EXPECT_TRUE(log.contains("sendUntrustedSimulatorMessageCoro called with empty capability!"));
    EXPECT_EQ(system.sendMessage(QDHost(), "TestMessage", QDSD()), 0);
    EXPECT_TRUE(log.contains("trying to send message to invalid host"));
    EXPECT_EQ(mServer.requestCount(), 0u);
}

TEST_F(QDUntrustedSendTest, CallbackHearsSuccessOrTimeout)
{
    std::vector<S32> statuses;
    for (const char* path : {"/status/200", "/status/404"})
    {
        const std::string url = mServer.url(path);
        // The url is captured by value because the loop's string may be gone before the coroutine
        // finishes.
        QDCoros::getInstance()->launch("untrustedTest",
                                       [url, &statuses]()
                                       {
                                           QDMessageSystem::sendUntrustedSimulatorMessageCoro(
                                               url, "TestMessage", QDSD(),
                                               [&statuses](S32 status) { statuses.push_back(status); });
                                       });
    }
    ASSERT_TRUE(mFrames->runUntilFromOtherThread([&]() { return statuses.size() == 2; }));
    // The two posts can finish in either order. Sorting makes the result fixed, with the timeout
    // code, reported for the 404 reply, below the success code.
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<S32>{QD_ERR_TCP_TIMEOUT, QD_ERR_NOERR}));
}

} // namespace
