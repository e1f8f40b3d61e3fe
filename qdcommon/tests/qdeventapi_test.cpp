/*
 * Drives QDEventAPI through the pump registry: requests are posted by pump name, a small API
 * subclass handles them, and a recorder pump collects the replies. A Response sends its reply when
 * it is destroyed, so the tests count recorded events after a handler has returned or thrown, or
 * after the last shared pointer is gone. APIs and pumps are found in registries shared by the
 * whole process, so each test uses names of its own and leaves scope exit to unregister them.
 */
#include "qdeventapi.h"

#include "eventtestsupport.h"
#include "qdlogcapture.h"
#include "qdsdserialize.h"
#include "qdsdutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using qdtest::PumpRecorder;
using qdtest::sd;
using qdtest::text;

class EchoAPI : public QDEventAPI
{
public:
    explicit EchoAPI(const std::string& name) : QDEventAPI(name, "Echoes requests")
    {
        // The prototype demands a 'value' member but leaves its type open. A request without it
        // gets an error reply and echo() is not called.
        addMethod<EchoAPI>("echo", "Reply with [\"value\"].", &EchoAPI::echo, sd("{'value':!}"));
        addMethod<EchoAPI>("fail", "Warn twice, err twice, then throw.", &EchoAPI::fail);
    }

    void echo(const QDSD& request) const
    {
        // There is no explicit send: the reply leaves when response goes out of scope, after the
        // value has been filled in.
        Response response(QDSD(), request);
        response["value"] = request["value"];
    }

    void fail(const QDSD& request)
    {
        // Starting with a member of its own shows that warnings, errors and the reqid are added to
        // the given map and do not replace it.
        Response response(sd("{'partial':i1}"), request);
        response.warn("first warning");
        response.warn("second warning");
        response.error("first error");
        response.error("second error");
        // Unwinding destroys response, which sends the reply, and the exception then travels on to
        // whoever posted the request.
        throw std::runtime_error("operation failed");
    }
};

TEST(QDEventAPI, RequestsGetOneReplyWithTheirReqID)
{
    EchoAPI api("api-echo");
    EXPECT_EQ(api.getName(), "api-echo");
    EXPECT_EQ(api.getDesc(), "Echoes requests");
    EXPECT_EQ(api.getDispatchKey(), "op");
    EXPECT_EQ(QDEventAPI::getInstance("api-echo").get(), &api);
    EXPECT_FALSE(QDEventAPI::getInstance("api-none"));

    PumpRecorder replies("api-echo-replies");
    QDEventPumps& pumps = *QDEventPumps::getInstance();
    pumps.post("api-echo", sd("{'op':'echo','value':[i1,'x'],'reply':'api-echo-replies','reqid':i9}"));
    // This request names no reply pump, so it adds nothing to the recorder and the count below
    // stays at one.
    pumps.post("api-echo", sd("{'op':'echo','value':i2}"));
    ASSERT_EQ(replies.mEvents.size(), 1u);
    EXPECT_EQ(text(replies.mEvents[0]), "{'reqid':i9,'value':[i1,'x']}");

    // Refused requests are answered with an error, and the program goes on.
    replies.mEvents.clear();
    qdtest::LogCapture log;
    pumps.post("api-echo", sd("{'op':'echo','reply':'api-echo-replies','reqid':i10}"));
    pumps.post("api-echo", sd("{'op':'nope','reply':'api-echo-replies'}"));
    ASSERT_EQ(replies.mEvents.size(), 2u);
    EXPECT_EQ(
        text(replies.mEvents[0]),
        "{'error':'QDEventDispatcher(api-echo) calling \\'echo\\': bad request: Map missing keys: value',"
        "'reqid':i10}");
    EXPECT_EQ(text(replies.mEvents[1]),
              "{'error':'QDEventDispatcher(api-echo): bad op value \\'nope\\'','reqid':!}");
}

TEST(QDEventAPI, ResponseCollectsWarningsAndTheLastErrorAndSendsWhileThrowing)
{
    EchoAPI api("api-fail");
    PumpRecorder replies("api-fail-replies");
    qdtest::LogCapture log;
    bool replyBeforeCatch = false;
    try
    {
        QDEventPumps::getInstance()->post("api-fail",
                                          sd("{'op':'fail','reply':'api-fail-replies','reqid':'r'}"));
    }
    catch (const std::runtime_error&)
    {
        // Read first thing in the handler, so a count of one means that the reply went out during
        // unwinding.
        replyBeforeCatch = replies.mEvents.size() == 1;
    }
    EXPECT_TRUE(replyBeforeCatch);
    ASSERT_EQ(replies.mEvents.size(), 1u);
    // Warnings pile up in order, while a later error replaces the earlier one. The log still gets
    // all four messages, errors included, at warning level.
    EXPECT_EQ(
        text(replies.mEvents[0]),
        "{'error':'second error','partial':i1,'reqid':'r','warnings':['first warning','second warning']}");
    for (const char* message : {"first warning", "second warning", "first error", "second error"})
    {
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, message)) << message;
    }
    EXPECT_TRUE(log.contains("QDEventAPI::Response"));
}

TEST(QDEventAPI, ResponseUsesItsReplyKey)
{
    PumpRecorder replies("api-response-replies");
    {
        QDEventAPI::Response response(QDSD(), sd("{'other':'api-response-replies','reqid':i1}"));
    }
    EXPECT_TRUE(replies.mEvents.empty()) << "no \"reply\" member, nothing sent";
    {
        // The third argument names the request member that holds the reply pump, here 'other' in
        // place of 'reply'.
        QDEventAPI::Response response(QDSD(), sd("{'other':'api-response-replies'}"), "other");
    }
    ASSERT_EQ(replies.mEvents.size(), 1u);
    EXPECT_EQ(text(replies.mEvents[0]), "{'reqid':!}");

    // Shared, it replies when the last holder lets go.
    auto shared =
        std::make_shared<QDEventAPI::Response>(QDSD(), sd("{'reply':'api-response-replies','reqid':i2}"));
    auto holder = shared;
    shared.reset();
    EXPECT_EQ(replies.mEvents.size(), 1u);
    holder.reset();
    EXPECT_EQ(replies.mEvents.size(), 2u);
}

TEST(QDEventAPI, ListedUnderItsNameWhenThePumpNameIsTaken)
{
    QDEventStream plain("api-taken");
    // The plain stream already holds the name, so the API's pump gets a number appended, while
    // getInstance() still finds the API under the name it asked for.
    EchoAPI api("api-taken");
    EXPECT_EQ(api.getPumpName(), "api-taken1");
    EXPECT_EQ(QDEventAPI::getInstance("api-taken").get(), &api);

    PumpRecorder replies("api-taken-replies");
    QDEventPumps::getInstance()->post("api-taken1",
                                      sd("{'op':'echo','value':i1,'reply':'api-taken-replies'}"));
    EXPECT_EQ(replies.mEvents.size(), 1u);
}

TEST(QDEventAPI, SnapshotSkipsAPIsDestroyedMeanwhile)
{
    auto first = std::make_unique<EchoAPI>("api-snap-a");
    auto second = std::make_unique<EchoAPI>("api-snap-b");
    auto third = std::make_unique<EchoAPI>("api-snap-c");
    // Taken while all three APIs exist. Iteration has to notice that the second has gone since, or
    // it would hand out a dangling reference.
    QDEventAPI::instance_snapshot snapshot;
    second.reset();
    std::vector<std::string> names;
    for (QDEventAPI& api : snapshot)
    {
        // A search limited to position 0 is a prefix test. It leaves out any other API that is
        // registered in the process.
        if (api.getName().rfind("api-snap-", 0) == 0)
        {
            names.push_back(api.getName());
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"api-snap-a", "api-snap-c"}));
    EXPECT_FALSE(QDEventAPI::getInstance("api-snap-b"));
    EXPECT_FALSE(QDEventPumps::getInstance()->post("api-snap-b", sd("{'op':'echo','value':i1}")))
        << "the pump left the registry";
}

TEST(QDEventAPIDeathTest, SecondAPIUnderOneNameIsFatal)
{
    EchoAPI api("api-twice");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            EchoAPI again("api-twice");
        },
        "fatal: .*instance with key 'api-twice' already exists!");
}

} // namespace
