/*
 * Drives a QDZuruListener through event pumps alone: a request is a QDSD map posted to the
 * listener's own pump, and its answer arrives on a reply pump set up by the fixture. The connect
 * callback given to the listener takes the place of a child process and records events in mSent,
 * so a test can tell what reached the child from what was forwarded to another pump. Posting runs
 * the handlers before it returns, which is why mReplies and mSent are read straight after post().
 * Source pumps get invented names because the pump registry is a single instance shared by the
 * tests.
 */
#include "qdleaplistener.h"

#include "qdevents.h"
#include "qdlogcapture.h"
#include "qdsdutil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Returns the pump of that name from the shared registry, so two calls with the same name reach
// the same pump.
QDEventPump& pump(const std::string& name)
{
    return QDEventPumps::getInstance()->obtain(name);
}

// A command listener whose "child" is a list of (pump name, event) pairs.
class QDZuruListenerTest : public ::testing::Test
{
protected:
    // The listener comes first, then the reply pump; request() needs both in place before its
    // first post.
    void SetUp() override
    {
        mListener = std::make_unique<QDZuruListener>(
            [this](QDEventPump& source, const std::string& listener)
            {
                // The name is captured by value because the inner handler runs after this callback
                // has returned and its reference parameters are gone.
                const std::string name = source.getName();
                return source.listen(listener,
                                     [this, name](const QDSD& event)
                                     {
                                         // The source name is kept beside the event, as several
                                         // pumps may feed this one vector.
                                         mSent.emplace_back(name, event);
                                         return false;
                                     });
            });
        mReply = QDEventPump::inventName("zurureply");
        mReplyConnection = pump(mReply).listen("test",
                                               [this](const QDSD& reply)
                                               {
                                                   mReplies.push_back(reply);
                                                   return false;
                                               });
    }

    // Posts the request with a reply pump and returns the one reply.
    QDSD request(QDSD req)
    {
        // These keys go into the by-value copy. The caller's map stays without them, and
        // PingAnswersOnlyWhenAskedTo relies on that when it posts the same map again.
        req["reply"] = mReply;
        req["reqid"] = 7;
        // Earlier answers must go first, or the count of one below would include them.
        mReplies.clear();
        pump(mListener->getPumpName()).post(req);
        EXPECT_EQ(1u, mReplies.size());
        // EXPECT_EQ doesn't stop the function, so a missing reply still gets here; an undefined
        // QDSD is returned then, since back() on an empty vector is undefined behaviour.
        return mReplies.empty() ? QDSD() : mReplies.back();
    }

    // Leaves out "dest", so events of the source go through the connect callback and end in mSent.
    QDSD listen(const std::string& source, const std::string& listener)
    {
        QDSD req;
        req["op"] = "listen";
        req["source"] = source;
        req["listener"] = listener;
        return request(req);
    }

    // The pair of source and listener name identifies the connection to cut; "status" tells
    // whether this listener had one.
    QDSD stop(const std::string& source, const std::string& listener)
    {
        QDSD req;
        req["op"] = "stoplistening";
        req["source"] = source;
        req["listener"] = listener;
        return request(req);
    }

    // A pointer rather than a plain member, so that a test can destroy the listener early with
    // reset().
    std::unique_ptr<QDZuruListener> mListener;
    // Holds only events that came through the connect callback, in order of arrival; forwarded
    // events don't show up here.
    std::vector<std::pair<std::string, QDSD>> mSent;
    std::string mReply;
    QDTempBoundListener mReplyConnection;
    std::vector<QDSD> mReplies;
};

// The answer to a ping holds nothing but the echoed reqid, hence the size of 1. The second post
// bypasses request(), so the map has no "reply" key and no answer may appear.
TEST_F(QDZuruListenerTest, PingAnswersOnlyWhenAskedTo)
{
    QDSD ping;
    ping["op"] = "ping";
    const QDSD reply = request(ping);
    ASSERT_TRUE(reply.isMap());
    EXPECT_EQ(1, reply.size());
    EXPECT_EQ(7, reply["reqid"].asInteger());

    mReplies.clear();
    pump(mListener->getPumpName()).post(ping);
    EXPECT_TRUE(mReplies.empty());
}

// A repeated listen for the same pair answers false and must not connect twice: a second
// connection would put two entries in mSent for the one event. Stopping works the same way, true
// the first time and false once the pair is gone.
TEST_F(QDZuruListenerTest, ListenConnectsOncePerPair)
{
    const std::string source = QDEventPump::inventName("zurusource");
    EXPECT_TRUE(listen(source, "child")["status"].asBoolean());
    EXPECT_FALSE(listen(source, "child")["status"].asBoolean());
    pump(source).post("event");
    ASSERT_EQ(1u, mSent.size());
    EXPECT_EQ(source, mSent[0].first);
    EXPECT_EQ("event", mSent[0].second.asString());

    EXPECT_TRUE(stop(source, "child")["status"].asBoolean());
    EXPECT_FALSE(stop(source, "child")["status"].asBoolean());
    pump(source).post("after");
    // Still the one entry from before the stop; "after" must not add another.
    EXPECT_EQ(1u, mSent.size());
}

// Some other code already holds the name "taken" on this pump, so the listen request fails and
// nothing reaches the child. The stop request must fail as well, because the listener may only cut
// connections it made itself; the foreign one has to stay connected.
TEST_F(QDZuruListenerTest, ListenNameTakenByAnotherComponent)
{
    const std::string source = QDEventPump::inventName("zurusource");
    QDTempBoundListener other = pump(source).listen("taken", [](const QDSD&) { return false; });
    EXPECT_FALSE(listen(source, "taken")["status"].asBoolean());
    pump(source).post("event");
    EXPECT_TRUE(mSent.empty());
    EXPECT_FALSE(stop(source, "taken")["status"].asBoolean());
    EXPECT_TRUE(other.connected());
}

// With a "dest" the event is posted to that pump as it came, with no pump name or wrapper added,
// and the child sees nothing.
TEST_F(QDZuruListenerTest, ListenWithDestinationForwardsUndecorated)
{
    const std::string source = QDEventPump::inventName("zurusource");
    const std::string dest = QDEventPump::inventName("zurudest");
    std::vector<QDSD> forwarded;
    QDTempBoundListener watcher = pump(dest).listen("test",
                                                    [&](const QDSD& event)
                                                    {
                                                        forwarded.push_back(event);
                                                        return false;
                                                    });
    QDSD req;
    req["op"] = "listen";
    req["source"] = source;
    req["listener"] = "fwd";
    req["dest"] = dest;
    EXPECT_TRUE(request(req)["status"].asBoolean());
    QDSD event;
    event["x"] = 1;
    pump(source).post(event);
    ASSERT_EQ(1u, forwarded.size());
    EXPECT_TRUE(qdsd_equals(event, forwarded[0], -1));
    EXPECT_TRUE(mSent.empty());
}

// Builds the chain a to b to c and tries to close it. Requests that would lead back to their own
// source are refused with an error instead of being connected.
TEST_F(QDZuruListenerTest, ForwardingCyclesAreRefused)
{
    const std::string a = QDEventPump::inventName("zurucycle");
    const std::string b = QDEventPump::inventName("zurucycle");
    const std::string c = QDEventPump::inventName("zurucycle");
    auto forward = [this](const std::string& source, const std::string& dest, const std::string& listener)
    {
        QDSD req;
        req["op"] = "listen";
        req["source"] = source;
        req["dest"] = dest;
        req["listener"] = listener;
        return request(req);
    };
    qdtest::LogCapture log;
    // The shortest cycle is a pump forwarding to itself. Here the whole error text is compared.
    const QDSD self = forward(a, a, "l");
    EXPECT_FALSE(self["status"].asBoolean());
    EXPECT_EQ("listen: forwarding \"" + a + "\" to \"" + a + "\" would make a cycle", self["error"].asString());

    EXPECT_TRUE(forward(a, b, "l")["status"].asBoolean());
    EXPECT_TRUE(forward(b, c, "l")["status"].asBoolean());
    // Since a already reaches c by way of b, an edge from c to a would close the ring. The check
    // therefore has to follow the chain and not just compare the two names.
    const QDSD closing = forward(c, a, "l");
    EXPECT_FALSE(closing["status"].asBoolean());
    EXPECT_TRUE(closing.has("error"));
    // With the last edge refused, this event travels a, b, c and ends. Had the edge been made, it
    // would come back to a.
    pump(a).post("no loop");

    // Once the chain is cut the same forward is allowed.
    EXPECT_TRUE(stop(b, "l")["status"].asBoolean());
    // Only a to b is left after the stop, so c to a now makes the open chain c, a, b.
    EXPECT_TRUE(forward(c, a, "l")["status"].asBoolean());
    std::vector<QDSD> reached;
    QDTempBoundListener watcher = pump(b).listen("test",
                                                 [&](const QDSD& event)
                                                 {
                                                     reached.push_back(event);
                                                     return false;
                                                 });
    // The event enters at c and must reach b exactly once, by way of a.
    pump(c).post("around");
    ASSERT_EQ(1u, reached.size());
    EXPECT_EQ("around", reached[0].asString());
}

// The way back from b to a is an ordinary handler that the listener was never asked to make, so
// the forward from a to b is accepted although the two form a loop. A limit on nested forwarding
// has to end it at run time.
TEST_F(QDZuruListenerTest, CycleThroughAnotherComponentIsCutShort)
{
    const std::string a = QDEventPump::inventName("zurucycle");
    const std::string b = QDEventPump::inventName("zurucycle");
    QDSD req;
    req["op"] = "listen";
    req["source"] = a;
    req["dest"] = b;
    req["listener"] = "l";
    ASSERT_TRUE(request(req)["status"].asBoolean());
    int echoes = 0;
    QDTempBoundListener back = pump(b).listen("back",
                                              [&](const QDSD& event)
                                              {
                                                  ++echoes;
                                                  // Posting from inside the handler nests each round
                                                  // within the one before, so the depth grows by one
                                                  // forward per echo.
                                                  return pump(a).post(event);
                                              });
    qdtest::LogCapture log;
    EXPECT_FALSE(pump(a).post("ping-pong"));
    // Forwards 1 to 32 are delivered and each causes one echo. The 33rd exceeds the limit, is
    // dropped and logs the single message counted below.
    EXPECT_EQ(32, echoes);
    EXPECT_EQ(1u, log.count("forwarding nested deeper than 32"));

    // The depth unwinds: a later event runs the same course again.
    pump(a).post("again");
    // 32 echoes from the first event and 32 from this one. If the depth weren't taken back on the
    // way out, the second event would stop at once and the total would stay at 32.
    EXPECT_EQ(64, echoes);
}

// A pump made on request gets a free name and is connected to the child without a separate listen
// request.
TEST_F(QDZuruListenerTest, NewPumpIsMadeAndConnected)
{
    const std::string name = QDEventPump::inventName("zurunew");
    // Obtaining the pump registers its name, which forces the clash: the request below has to
    // answer with the name plus "1".
    pump(name);
    QDSD req;
    req["op"] = "newpump";
    req["name"] = name;
    const std::string made = request(req)["name"].asString();
    EXPECT_EQ(name + "1", made);
    pump(made).post("hello");
    ASSERT_EQ(1u, mSent.size());
    EXPECT_EQ(made, mSent[0].first);
    // The automatic connection uses the listener name "qdleap", so an ordinary stop request can
    // cut it.
    EXPECT_TRUE(stop(made, "qdleap")["status"].asBoolean());

    req["name"] = QDEventPump::inventName("zurumaildrop");
    // The same request map is reused with a new name; the added "type" selects the pump class,
    // which the dynamic_cast below confirms.
    req["type"] = "QDEventMailDrop";
    const std::string drop = request(req)["name"].asString();
    EXPECT_NE(nullptr, dynamic_cast<QDEventMailDrop*>(&pump(drop)));
}

// The reply to a failed newpump carries the error text and leaves "name" out, so a caller can't
// take the requested name for a pump that was made.
TEST_F(QDZuruListenerTest, NewPumpOfUnknownTypeAnswersAnError)
{
    qdtest::LogCapture log;
    QDSD req;
    req["op"] = "newpump";
    req["name"] = "zurunosuch";
    req["type"] = "nosuch";
    const QDSD reply = request(req);
    EXPECT_EQ("BadType: nosuch", reply["error"].asString());
    EXPECT_FALSE(reply.has("name"));
    EXPECT_FALSE(QDEventPumps::getInstance()->post("zurunosuch", QDSD()));
}

// A size of 1 means that the reply holds the reqid alone: no feature is listed, and asking for an
// unknown one adds no key and no error.
TEST_F(QDZuruListenerTest, FeaturesAreEmpty)
{
    QDSD req;
    req["op"] = "getFeatures";
    QDSD reply = request(req);
    EXPECT_EQ(1, reply.size());
    EXPECT_TRUE(QDZuruListener::getFeatures().isMap());
    EXPECT_EQ(0, QDZuruListener::getFeatures().size());

    req["op"] = "getFeature";
    req["feature"] = "anything";
    reply = request(req);
    EXPECT_EQ(1, reply.size());
    EXPECT_EQ(7, reply["reqid"].asInteger());
}

// The operations are listed in alphabetical order, so the expected names are compared by position
// and index 4 is "listen".
TEST_F(QDZuruListenerTest, DescribesTheEventAPIs)
{
    QDSD req;
    req["op"] = "getAPI";
    req["api"] = mListener->getKey();
    const QDSD reply = request(req);
    EXPECT_EQ(mListener->getKey(), reply["name"].asString());
    EXPECT_EQ("Operations relating to the QDSD Event API Plugin (ZURU) protocol", reply["desc"].asString());
    EXPECT_EQ("op", reply["key"].asString());
    const std::vector<std::string> names = {"getAPI", "getAPIs", "getFeature", "getFeatures",
                                            "listen", "newpump", "ping",   "stoplistening"};
    ASSERT_EQ(static_cast<int>(names.size()), reply["ops"].size());
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ(names[i], reply["ops"][static_cast<int>(i)]["name"].asString());
    }
    const QDSD listenOp = reply["ops"][4];
    EXPECT_TRUE(listenOp["required"].has("source"));
    EXPECT_TRUE(listenOp["required"].has("listener"));
    // A find() result of 0 means the description starts with this text; what follows it is left
    // open.
    EXPECT_EQ(0u, listenOp["desc"].asString().find("Listen to an existing QDEventPump named [\"source\"]"));

    req["api"] = "no such api";
    // An unknown API name gives no error, just a reply with the reqid in it.
    EXPECT_EQ(1, request(req).size());

    QDSD all;
    all["op"] = "getAPIs";
    // The getAPIs reply is a map keyed by API name, here the listener's own key.
    EXPECT_EQ("Operations relating to the QDSD Event API Plugin (ZURU) protocol",
              request(all)[mListener->getKey()]["desc"].asString());
}

// The four maps have no op, an unknown op, a newpump without a name and a listen without a
// listener name. Each must give a reply with an error text and exactly one log message, and the
// listener must go on answering.
TEST_F(QDZuruListenerTest, BadRequestsAreAnsweredNotFatal)
{
    QDSD noOp;
    noOp["x"] = 1;
    QDSD unknown;
    unknown["op"] = "explode";
    QDSD newpump;
    newpump["op"] = "newpump";
    QDSD listener;
    listener["op"] = "listen";
    listener["source"] = "s";
    for (const QDSD& bad : {noOp, unknown, newpump, listener})
    {
        SCOPED_TRACE(bad["op"].asString());
        // A new capture for each round keeps the expected log size at 1.
        qdtest::LogCapture log;
        EXPECT_FALSE(request(bad)["error"].asString().empty());
        EXPECT_EQ(1u, log.size());
    }
    EXPECT_TRUE(mSent.empty());
}

// Covers both ways a connection comes about, by a listen request and by newpump. The pumps belong
// to the registry and outlast the listener, so posting to them after reset() is still valid and
// must reach nobody.
TEST_F(QDZuruListenerTest, DestructionCutsEveryConnection)
{
    const std::string source = QDEventPump::inventName("zurusource");
    EXPECT_TRUE(listen(source, "child")["status"].asBoolean());
    QDSD req;
    req["op"] = "newpump";
    req["name"] = QDEventPump::inventName("zurunew");
    const std::string made = request(req)["name"].asString();
    mListener.reset();
    pump(source).post("late");
    pump(made).post("late");
    EXPECT_TRUE(mSent.empty());
}

} // namespace
