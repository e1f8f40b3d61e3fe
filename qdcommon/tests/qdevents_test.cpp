/*
 * Exercises named event pumps: how a process-wide registry hands them out, how listeners are
 * ordered, refused and disconnected, and how request IDs travel into replies. Most pump tests
 * build a pump, connect listeners that write into a local vector, post an event and compare the
 * vector with the expected calls. The bool from post() tells whether a listener handled the event,
 * and a listener returning true ends the delivery. Since the registry is shared by the whole
 * process, the tests keep to pump names of their own; reusing one while its pump is alive would
 * throw or hand back that pump.
 */
#include "qdevents.h"

#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

QDEventPumps& pumps()
{
    return *QDEventPumps::getInstance();
}

// A listener that records its name and returns the given result.
QDEventListener recorder(std::vector<std::string>& calls, const std::string& name, bool handled = false)
{
    // The vector is captured by reference and must outlive the last post to the pump, while the
    // name and the result are copied into the listener.
    return [&calls, name, handled](const QDSD&)
    {
        calls.push_back(name);
        return handled;
    };
}

// Only EXC and types derived from it are turned into text; another exception leaves this helper
// and fails the test. Asking for a base class therefore works too, and the text still shows the
// concrete type, as with the "Cycle:" message caught as ListenError.
template <typename EXC, typename F> std::string thrownText(F&& f)
{
    try
    {
        f();
    }
    catch (const EXC& e)
    {
        return e.what();
    }
    return "(nothing thrown)";
}

TEST(QDEventPumps, ObtainMakesOneOwnedStreamPerName)
{
    QDEventPump& first = pumps().obtain("events-obtain");
    EXPECT_EQ(&pumps().obtain("events-obtain"), &first);
    EXPECT_NE(dynamic_cast<QDEventStream*>(&first), nullptr);
    EXPECT_EQ(dynamic_cast<QDEventMailDrop*>(&first), nullptr);
    EXPECT_NE(dynamic_cast<QDEventStream*>(&pumps().obtain("placeholder")), nullptr);

    EXPECT_FALSE(pumps().post("events-nobody", QDSD()));
    EXPECT_FALSE(pumps().post("events-nobody", QDSD()));
    // Constructing a pump with a name already in the registry throws DupPumpName, so this line
    // would fail if either post above had created a pump.
    QDEventStream own("events-nobody");
    EXPECT_EQ(own.getName(), "events-nobody") << "posting registered nothing";
}

TEST(QDEventPumps, MakeByType)
{
    EXPECT_NE(dynamic_cast<QDEventStream*>(&pumps().make("events-make-stream")), nullptr);
    EXPECT_NE(dynamic_cast<QDEventMailDrop*>(&pumps().make("events-make-drop", false, "QDEventMailDrop")),
              nullptr);
    EXPECT_EQ(
        thrownText<QDEventPumps::BadType>([] { pumps().make("events-make-bad", false, "QDEventNope"); }),
        "BadType: QDEventNope");
    EXPECT_FALSE(pumps().post("events-make-bad", QDSD()));
}

TEST(QDEventPumps, TweakedNamesTakeTheSmallestFreeSuffix)
{
    struct Case
    {
        std::vector<std::string> registered;
        std::string expected;
    };
    // The suffix is compared as a number. With foo, foo1 and foo3 taken, the gap at 2 is used.
    // foo01 counts as 1, so the result is foo2 although foo1 itself is free. foox1 and foo1x have
    // no purely numeric suffix and block nothing, and a suffix too large for a 32-bit integer must
    // neither fail nor push the result upwards.
    const std::vector<Case> cases = {
        {{"foo"}, "foo1"},
        {{"foo", "foo1", "foo3"}, "foo2"},
        {{"foo", "foo01"}, "foo2"},
        {{"foo", "foox1", "foo1x"}, "foo1"},
        {{"foo", "foo1", "foo99999999999"}, "foo2"},
    };
    int round = 0;
    for (const auto& c : cases)
    {
        // A prefix per round keeps the cases apart in the shared registry: round 1 registers
        // tw1foo, tw1foo1 and tw1foo3 and expects tw1foo2.
        const std::string prefix = "tw" + std::to_string(round++);
        // The pumps have to stay alive until the tweaked one is built, because only living pumps
        // occupy their names.
        std::vector<std::unique_ptr<QDEventStream>> held;
        for (const auto& name : c.registered)
        {
            held.push_back(std::make_unique<QDEventStream>(prefix + name));
        }
        QDEventStream tweaked(prefix + "foo", true);
        EXPECT_EQ(tweaked.getName(), prefix + c.expected);
    }

    QDEventStream taken("events-taken");
    EXPECT_EQ(thrownText<QDEventPump::DupPumpName>([] { QDEventStream again("events-taken"); }),
              "DupPumpName: Duplicate QDEventPump name 'events-taken'");
    // A pump built directly is registered as well, so obtain() finds this local object instead of
    // making a new one. The failed duplicate above has not displaced it.
    EXPECT_EQ(&pumps().obtain("events-taken"), &taken);
}

TEST(QDEventPump, NamedListenersWithoutConstraintsRunInDescendingNameOrder)
{
    QDEventStream pump("events-order");
    std::vector<std::string> calls;
    pump.listen("alpha", recorder(calls, "alpha"));
    pump.listen("beta", recorder(calls, "beta"));
    pump.listen("gamma", recorder(calls, "gamma"));
    pump.listen(QDEventPump::ANONYMOUS, recorder(calls, "anon1"));
    pump.listen(QDEventPump::ANONYMOUS, recorder(calls, "anon2"));
    // No recorder handles the event, so the delivery runs through the whole list and post()
    // returns false. Named listeners come out in descending name order, whereas anonymous ones
    // keep the order in which they were connected.
    EXPECT_FALSE(pump.post(QDSD()));
    // alpha sits at 1.0 with the anonymous ones after it.
    EXPECT_EQ(calls, (std::vector<std::string>{"gamma", "beta", "alpha", "anon1", "anon2"}));
}

TEST(QDEventPump, AfterAndBeforePlaceNewListeners)
{
    QDEventStream pump("events-place");
    std::vector<std::string> calls;
    pump.listen("m", recorder(calls, "m"));
    // The third argument lists the names that must run before the new listener, the fourth those
    // that must run after it. Both constraints agree with descending name order, so m does not
    // have to move.
    pump.listen("a", recorder(calls, "a"), {"m"});
    pump.listen("z", recorder(calls, "z"), {}, {"m"});
    pump.post(QDSD());
    EXPECT_EQ(calls, (std::vector<std::string>{"z", "m", "a"}));
}

TEST(QDEventPump, RefusesConstraintsThatMoveOrLoop)
{
    QDEventStream pump("events-refuse");
    std::vector<std::string> calls;
    pump.listen("x", recorder(calls, "x"));
    pump.listen("y", recorder(calls, "y"));
    // The pump currently runs y, then x. Asking for z after x and before y can only be met as x,
    // z, y, which would swap two connected listeners, so the call throws and the old order stands.
    EXPECT_EQ(
        thrownText<QDEventPump::OrderChange>([&] { pump.listen("z", recorder(calls, "z"), {"x"}, {"y"}); }),
        "OrderChange: New listener 'z' on QDEventStream 'events-refuse' would move previous listener 'y'\n"
        "was: y, x\nnow: x, z, y");

    // A constraint may name a listener that does not exist yet. It is remembered, which is why
    // connecting q after p closes a loop in the next step.
    pump.listen("p", recorder(calls, "p"), {"q"});
    const std::string cycle =
        thrownText<QDEventPump::ListenError>([&] { pump.listen("q", recorder(calls, "q"), {"p"}); });
    EXPECT_EQ(cycle, "Cycle: New listener 'q' on QDEventStream 'events-refuse' would cause cycle: "
                     "QDDependencies cycle: The graph must be a DAG.\nafter (\"q\") -> \"p\"\nafter (\"p\") -> \"q\"");

    pump.post(QDSD());
    EXPECT_EQ(calls, (std::vector<std::string>{"y", "x", "p"})) << "refused listeners are not connected";

    // A refusal drops the refused constraints, so the names can connect later.
    pump.listen("z", recorder(calls, "z"));
    // This agrees with the remembered wish of p to run after q, so nothing connected moves and q
    // slips in directly ahead of p.
    pump.listen("q", recorder(calls, "q"), {}, {"p"});
    calls.clear();
    pump.post(QDSD());
    EXPECT_EQ(calls, (std::vector<std::string>{"z", "y", "x", "q", "p"}));
}

TEST(QDEventPump, DuplicateNamesAndStopListening)
{
    QDEventStream pump("events-dup");
    std::vector<std::string> calls;
    QDBoundListener first = pump.listen("l", recorder(calls, "first"));
    EXPECT_TRUE(pump.getListener("l").connected());
    // Looking up an unknown name yields an unconnected listener instead of throwing, so callers
    // have to check connected().
    EXPECT_FALSE(pump.getListener("none").connected());
    EXPECT_EQ(
        thrownText<QDEventPump::DupListenerName>([&] { pump.listen("l", recorder(calls, "second")); }),
        "DupListenerName: Attempt to register duplicate listener name 'l' on QDEventStream 'events-dup'");

    // Stopping a listener frees its name for reuse, and stopping an unknown name does nothing.
    // Disconnecting through the object from getListener() frees the name as well, otherwise the
    // listen() for "third" would throw.
    pump.stopListening("l");
    pump.stopListening("never");
    pump.listen("l", recorder(calls, "second"));
    pump.getListener("l").disconnect();
    pump.listen("l", recorder(calls, "third"));
    pump.post(QDSD());
    EXPECT_EQ(calls, (std::vector<std::string>{"third"}));
}

TEST(QDEventPump, DeliveryStopsWhenHandledAndSkipsContinueErrors)
{
    QDEventStream pump("events-deliver");
    std::vector<std::string> calls;
    pump.listen("c",
                [&](const QDSD&) -> bool
                {
                    calls.push_back("c");
                    throw QDContinueError("keep going");
                });
    pump.listen("b", recorder(calls, "b", true));
    pump.listen("a", recorder(calls, "a"), {"b"});

    qdtest::LogCapture log;
    // The QDContinueError from c is logged as a warning and the delivery goes on to b. b returns
    // true, so post() returns true and a is never reached.
    EXPECT_TRUE(pump.post(QDSD()));
    EXPECT_EQ(calls, (std::vector<std::string>{"c", "b"}));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "QDEventPump"));

    calls.clear();
    pump.enable(false);
    EXPECT_FALSE(pump.enabled());
    EXPECT_FALSE(pump.post(QDSD()));
    EXPECT_TRUE(calls.empty());
}

TEST(QDEventPump, OtherExceptionsReachThePoster)
{
    QDEventStream pump("events-throw");
    std::vector<std::string> calls;
    // The name b sorts ahead of a, so the throw happens before a gets its turn. Unlike
    // QDContinueError, this exception ends the delivery and passes through post().
    pump.listen("b", [](const QDSD&) -> bool { throw std::runtime_error("stop"); });
    pump.listen("a", recorder(calls, "a"));
    EXPECT_THROW(pump.post(QDSD()), std::runtime_error);
    EXPECT_TRUE(calls.empty());
}

TEST(QDEventPump, ListenerConnectedDuringDeliveryWaitsForTheNextEvent)
{
    QDEventStream pump("events-reentrant");
    std::vector<std::string> calls;
    pump.listen("adder",
                [&](const QDSD&)
                {
                    // The vector is empty only in the first delivery. Without this condition the
                    // second one would connect "late" again and throw for the duplicate name.
                    if (calls.empty())
                    {
                        pump.listen("late", recorder(calls, "late"));
                    }
                    calls.push_back("adder");
                    return false;
                });
    pump.post(QDSD());
    EXPECT_EQ(calls, (std::vector<std::string>{"adder"}));
    pump.post(QDSD());
    EXPECT_EQ(calls, (std::vector<std::string>{"adder", "late", "adder"}));

    // Clearing from inside a delivery finishes that delivery on the old signal.
    calls.clear();
    pump.listen("clearer",
                [&](const QDSD&)
                {
                    calls.push_back("clearer");
                    // By now "late" has already run and filled the vector, so adder, which still
                    // runs after this, does not connect anything to the cleared pump.
                    pump.clear();
                    return false;
                });
    pump.post(QDSD());
    EXPECT_EQ(calls, (std::vector<std::string>{"late", "clearer", "adder"}));
    calls.clear();
    pump.post(QDSD());
    EXPECT_TRUE(calls.empty());
}

TEST(QDEventPump, ResetLeavesThePumpInert)
{
    QDEventStream pump("events-reset");
    std::vector<std::string> calls;
    pump.listen("a", recorder(calls, "a", true));
    pump.reset();
    qdtest::LogCapture log;
    // On a reset pump listen() does not throw; it logs a warning and returns an unconnected
    // listener. Listener a would have returned true, so the false from post() below shows that it
    // is gone too.
    EXPECT_FALSE(pump.listen("b", recorder(calls, "b")).connected());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Can't connect listener"));
    EXPECT_FALSE(pump.post(QDSD()));
    EXPECT_TRUE(calls.empty());
}

TEST(QDEventMailDrop, KeepsUnhandledEventsForLaterListeners)
{
    QDEventMailDrop drop("events-drop");
    for (int i = 0; i < 3; ++i)
    {
        QDSD event;
        event["n"] = i;
        EXPECT_FALSE(drop.post(event));
    }
    std::vector<int> firstGot;
    // Connecting replays the kept events in posting order. Returning true removes an event: 0 and
    // 2 are taken here, while 1 is declined and stays for the second listener.
    drop.listen("first",
                [&](const QDSD& event)
                {
                    firstGot.push_back(int(event["n"].asInteger()));
                    return event["n"].asInteger() != 1;
                });
    EXPECT_EQ(firstGot, (std::vector<int>{0, 1, 2}));

    std::vector<int> secondGot;
    drop.listen("second",
                [&](const QDSD& event)
                {
                    secondGot.push_back(int(event["n"].asInteger()));
                    return true;
                });
    EXPECT_EQ(secondGot, (std::vector<int>{1}));

    drop.enable(false);
    EXPECT_FALSE(drop.post(QDSD()));
    // Kept events are offered even by a disabled drop, as the next test shows, so it is discard()
    // that leaves the third listener with nothing.
    drop.discard();
    std::vector<int> thirdGot;
    drop.listen("third",
                [&](const QDSD&)
                {
                    thirdGot.push_back(0);
                    return true;
                });
    EXPECT_TRUE(thirdGot.empty());
}

TEST(QDEventMailDrop, KeepsWhatIsPostedWhileDisabledAndOffersBeforeRefusing)
{
    QDEventMailDrop drop("events-drop-disabled");
    std::vector<std::string> calls;
    drop.listen("busy", recorder(calls, "busy", true));
    drop.enable(false);
    EXPECT_FALSE(drop.post(QDSD("kept")));
    EXPECT_TRUE(calls.empty());

    // A listener refused for its name has still been offered the kept events.
    std::vector<std::string> offered;
    // The replay happens before the duplicate name is noticed. A listener can thus consume events
    // for good although listen() throws, and a retry under another name will not see them again.
    EXPECT_THROW(drop.listen("busy",
                             [&](const QDSD& event)
                             {
                                 offered.push_back(event.asString());
                                 return true;
                             }),
                 QDEventPump::DupListenerName);
    EXPECT_EQ(offered, (std::vector<std::string>{"kept"}));
    std::vector<std::string> later;
    drop.listen("later",
                [&](const QDSD& event)
                {
                    later.push_back(event.asString());
                    return true;
                });
    EXPECT_TRUE(later.empty()) << "the refused listener took it";
}

TEST(QDEventMailDrop, KeepsABoundedNumberOfEvents)
{
    QDEventMailDrop drop("events-drop-bounded");
    qdtest::LogCapture log;
    // The bound is inclusive, so this posts one event more than fits: 0 up to MAX_KEPT. Event 0 is
    // dropped and the values 1 to MAX_KEPT remain.
    for (int i = 0; i <= int(QDEventMailDrop::MAX_KEPT); ++i)
    {
        drop.post(QDSD(i));
    }
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "dropping the oldest"));
    std::vector<int> got;
    drop.listen("all",
                [&](const QDSD& event)
                {
                    got.push_back(event.asInteger());
                    return true;
                });
    // An assertion that stops the test, because front() and back() on an empty vector are
    // undefined.
    ASSERT_EQ(got.size(), QDEventMailDrop::MAX_KEPT);
    EXPECT_EQ(got.front(), 1);
    EXPECT_EQ(got.back(), int(QDEventMailDrop::MAX_KEPT));
}

TEST(QDEventPump, InventNameCountsAcrossPrefixes)
{
    const std::string a = QDEventPump::inventName("ReadPipe");
    const std::string b = QDEventPump::inventName("WritePipe");
    // Skips the 8 letters of "ReadPipe" to reach the number. One counter serves all prefixes, so
    // ReadPipe5 would be followed by WritePipe6.
    const long long n = std::stoll(a.substr(8));
    EXPECT_EQ(b, "WritePipe" + std::to_string(n + 1));
}

// The listener holds a copy of the shared token, so a use count back at 1 proves that the registry
// deleted its own pump together with the listener. The pump made with new is not deleted by the
// registry; it stays valid but refuses listeners and posts, and its owner must still delete it.
// The child exits with 0 only if all of these checks hold.
TEST(QDEventPumpsDeathTest, DestroyedRegistryDeletesItsPumpsAndLeavesOthersInert)
{
    // Runs in a child: deleting the registry must not disturb other tests.
    EXPECT_EXIT(
        {
            auto token = std::make_shared<int>(0);
            pumps().obtain("events-owned").listen("l", [token](const QDSD&) { return false; });
            auto* external = new QDEventStream("events-external");
            QDEventPumps::deleteSingleton();
            const bool ownedGone = token.use_count() == 1;
            const bool inert = !external->listen("l", [](const QDSD&) { return true; }).connected() &&
                               !external->post(QDSD());
            // Must not reach back into the destroyed registry.
            delete external;
            std::exit(QDEventPumps::wasDeleted() && ownedGone && inert ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

class EvenFilter : public QDEventFilter
{
public:
    EvenFilter(QDEventPump& source) : QDEventFilter(source, "events-even") {}

    bool post(const QDSD& event) override
    {
        // Odd events stop here and count as unhandled. Even ones go to this filter's own
        // listeners; the base class is named explicitly because a plain post() would call this
        // override again without end.
        return event["n"].asInteger() % 2 == 0 && QDEventStream::post(event);
    }
};

TEST(QDEventFilter, PassesOnWhatItsPostAccepts)
{
    QDEventStream source("events-filter-source");
    std::vector<int> got;
    {
        EvenFilter filter(source);
        filter.listen("sink",
                      [&](const QDSD& event)
                      {
                          got.push_back(int(event["n"].asInteger()));
                          return true;
                      });
        for (int n : {1, 2, 3, 4})
        {
            QDSD event;
            event["n"] = n;
            // The source reports what the filter's post() returned. The sink accepts whatever it
            // gets, so the result is true for 2 and 4 and false for 1 and 3.
            EXPECT_EQ(source.post(event), n % 2 == 0);
        }
    }
    EXPECT_EQ(got, (std::vector<int>{2, 4}));
    QDSD event;
    event["n"] = 6;
    EXPECT_FALSE(source.post(event)) << "the filter stopped listening when it died";
}

TEST(QDReqID, StampCopiesTheRequestID)
{
    QDSD request;
    request["reqid"] = 17;
    QDReqID reqid(request);

    // Stamping an undefined value turns it into a map, so a response need not be prepared
    // beforehand.
    QDSD undefinedResponse;
    reqid.stamp(undefinedResponse);
    EXPECT_TRUE(undefinedResponse.isMap());
    EXPECT_EQ(undefinedResponse["reqid"].asInteger(), 17);
    EXPECT_EQ(reqid.makeResponse()["reqid"].asInteger(), 17);

    qdtest::LogCapture log;
    // An ID that is already present and equal is accepted silently; a different one is kept and
    // reported at INFO level, as the next block shows.
    QDSD same;
    same["reqid"] = 17;
    reqid.stamp(same);
    EXPECT_EQ(same["reqid"].asInteger(), 17);
    EXPECT_EQ(log.size(), 0u);

    QDSD other;
    other["reqid"] = 5;
    reqid.stamp(other);
    EXPECT_EQ(other["reqid"].asInteger(), 5);
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_INFO,
                     "stamp(i17) preserving existing [\"reqid\"] value i5 in response: {'reqid':i5}"));

    QDSD scalar("text");
    reqid.stamp(scalar);
    EXPECT_EQ(scalar.asString(), "text");
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "stamp(i17) leaving non-map response unmodified: 'text'"));

    QDSD noID;
    // A request without an ID still stamps the key, with an undefined value, so has() is true
    // although there is no number to read.
    QDReqID(QDSD()).stamp(noID);
    EXPECT_TRUE(noID.has("reqid"));
    EXPECT_TRUE(noID["reqid"].isUndefined());
}

TEST(QDReqID, SendReplyPostsOnTheNamedPump)
{
    QDSD request;
    request["reqid"] = 3;
    QDSD reply;
    reply["data"] = "x";
    // Without a "reply" entry in the request there is no pump to post on, and the call just
    // returns false.
    EXPECT_FALSE(sendReply(reply, request));

    request["reply"] = "events-reply-pump";
    EXPECT_FALSE(sendReply(reply, request)) << "made the pump, nobody listens";
    QDSD got;
    pumps()
        .obtain("events-reply-pump")
        .listen("l",
                [&](const QDSD& event)
                {
                    got = event;
                    return true;
                });
    EXPECT_TRUE(sendReply(reply, request));
    EXPECT_EQ(got["reqid"].asInteger(), 3);
    EXPECT_EQ(got["data"].asString(), "x");
    EXPECT_FALSE(reply.has("reqid")) << "the caller's reply is not changed";
}

} // namespace
