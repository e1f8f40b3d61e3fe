/*
 * Tests dispatching in layers: QDSDArgsMapper turns a request map or array into an argument array,
 * QDEventDispatcher picks a callable by the value under its key and converts the arguments, and
 * QDDispatchListener feeds a dispatcher from a pump. Requests and expected results are written as
 * QDSD text, in which map keys come out sorted whatever order they went in. Mistakes in
 * registration are fatal and need death tests. Bad requests to a dispatcher are logged and, if
 * they name a reply pump, answered with an error.
 */
#include "qdeventdispatcher.h"

#include "eventtestsupport.h"
#include "qdlogcapture.h"
#include "qdsdserialize.h"
#include "qdsdutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using qdtest::PumpRecorder;
using qdtest::sd;
using qdtest::text;

TEST(QDSDArgsMapper, MapsRequestsOntoNamesAndDefaults)
{
    struct Case
    {
        const char* names;
        const char* defaults;
        const char* request;
        const char* expected;
    };
    // An array of defaults lines up with the last names, while an array request fills from the
    // first. In the first row 11 and 12 belong to c and d, and the request supplies a and b.
    // Surplus array items are dropped, and an undefined or empty request is accepted only when
    // every name has a default.
    const Case cases[] = {
        {"['a','b','c','d']", "[i11,i12]", "{'a':i1,'b':i2,'op':'f'}", "[i1,i2,i11,i12]"},
        {"['a','b','c','d']", "[i11,i12]", "[i1,i2,i3]", "[i1,i2,i3,i12]"},
        {"['a','b','c','d']", "[i11,i12]", "[i1,i2,i3,i4,i5]", "[i1,i2,i3,i4]"},
        {"['a','b','c','d']", "[i1,i2,i3,i4]", "!", "[i1,i2,i3,i4]"},
        {"['a','b','c','d']", "[i1,i2,i3,i4]", "{}", "[i1,i2,i3,i4]"},
        {"['a','b','c','d']", "{'b':i7,'c':i8,'a':i6,'d':i9}", "{'c':'x'}", "[i6,i7,'x',i9]"},
        // A value passed as undefined still counts as passed.
        {"['a','b']", "[i2]", "{'a':i1,'b':!}", "[i1,!]"},
        // A name listed twice maps to its last position.
        {"['a','a']", "[i0,i9]", "{'a':i1}", "[i0,i1]"},
        {"!", "!", "{'a':i1}", "[]"},
        {"[]", "!", "[i1]", "[]"},
        {"[]", "!", "!", "[]"},
    };
    for (const auto& c : cases)
    {
        QDSDArgsMapper mapper("f", sd(c.names), sd(c.defaults));
        EXPECT_EQ(text(mapper.map(sd(c.request))), c.expected)
            << c.names << " " << c.defaults << " " << c.request;
    }
}

TEST(QDSDArgsMapper, ReportsIgnoredAndMissingArguments)
{
    QDSDArgsMapper mapper("f", sd("['a','b','c','d']"), sd("[i11,i12]"));
    qdtest::LogCapture log;
    mapper.map(sd("{'a':i1,'b':i2,'op':'f'}"));
    // A map key that matches no name is noted at debug level only, while surplus array items bring
    // a warning.
    EXPECT_TRUE(log.contains(QDError::LEVEL_DEBUG, "f ignoring op='f'"));
    mapper.map(sd("[i1,i2,i3,i4,i5]"));
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN, "f needs 4 params, ignoring last 1 of passed 5: [i1,i2,i3,i4,i5]"));

    struct Case
    {
        const char* request;
        const char* message;
    };
    // The names c and d have defaults, so just a and b can be missing. The first row passes a, and
    // only b is reported.
    const Case cases[] = {
        {"{'a':i1}", "f missing required arguments b from {'a':i1}"},
        {"{}", "f missing required arguments a, b from {}"},
        {"'text'", "f map() needs a map or array, not 'text'"},
    };
    for (const auto& c : cases)
    {
        // Cleared for each row, so that a message left by an earlier one cannot satisfy the log
        // check.
        log.clear();
        try
        {
            mapper.map(sd(c.request));
            // Reached only if map() returned, which means that the bad request was accepted.
            ADD_FAILURE() << c.request << " was mapped";
        }
        catch (const QDSDArgsMapper::BadArgs& e)
        {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, c.message)) << c.request;
    }

    // Even with no parameters the request must be a map or an array.
    QDSDArgsMapper none("g", QDSD(), QDSD());
    EXPECT_THROW(none.map(QDSD(5)), QDSDArgsMapper::BadArgs);
}

TEST(QDSDArgsMapper, FormatListJoinsStrings)
{
    // The integer in the middle is converted to a string as it is joined.
    EXPECT_EQ(QDSDArgsMapper::formatlist(sd("['a',i2,'c']")), "a, 2, c");
    EXPECT_EQ(QDSDArgsMapper::formatlist(sd("[]")), "");
}

TEST(QDSDArgsMapperDeathTest, BadRegistrationsAreFatal)
{
    struct Case
    {
        const char* names;
        const char* defaults;
        const char* message;
    };
    // The messages are matched as regular expressions, hence the escaped brackets. In the third
    // row 'a' is a real name, so only c and e are listed as nonexistent.
    const Case cases[] = {
        {"'a'", "!", "f names must be an array, not 'a'"},
        {"['a']", "[i1,i2]", "f names array \\['a'\\] shorter than defaults array \\[i1,i2\\]"},
        {"['a','b']", "{'c':i3,'e':i5,'a':i1}", "f defaults specified for nonexistent params c, e"},
        {"['a']", "i1", "f defaults must be a map or an array, not i1"},
    };
    for (const auto& c : cases)
    {
        // The comma expression sends fatal messages to stderr in the child process before the
        // mapper is built, since a death test matches what appears there.
        EXPECT_DEATH((qdtest::reportFatalOnStderr(), QDSDArgsMapper("f", sd(c.names), sd(c.defaults))), c.message) << c.names;
    }
}

struct Typed
{
    // Shared by the whole program, so the test that reads it clears it first.
    static std::vector<std::string> sCalls;

    // Mixes parameters taken by value and by const reference, and ends with a QDSD that is passed
    // through unconverted.
    static void all(int i, const std::string& s, bool b, double d, QDUUID id, QDSD raw)
    {
        std::ostringstream out;
        out << i << "|" << s << "|" << b << "|" << d << "|" << id.asString() << "|" << text(raw);
        sCalls.push_back(out.str());
    }

    static int two(int a, int b)
    {
        sCalls.push_back(std::to_string(a) + "," + std::to_string(b));
        // A function with a return value can be registered like any other; the tests look at the
        // recorded arguments and not at the sum.
        return a + b;
    }
};
std::vector<std::string> Typed::sCalls;

TEST(QDEventDispatcher, TypedFunctionsReceiveConvertedArguments)
{
    Typed::sCalls.clear();
    QDEventDispatcher dispatcher("typed", "op");
    dispatcher.add("all", "every type", &Typed::all, sd("['i','s','b','d','id','raw']"),
                   sd("{'raw':{'k':i1}}"));
    dispatcher.add("two", "two ints", &Typed::two, sd("['a','b']"), sd("[i5]"));
    // Three names feed a function of two parameters. With a and b passed as 1 and 2, c takes the
    // default 5, so the arguments are [1,2,5] and the last is left over with a warning.
    dispatcher.add("three", "more names than parameters", &Typed::two, sd("['a','b','c']"), sd("[i5]"));

    // The arguments arrive in types other than the parameters': text for the int, the double and
    // the id, an integer for the string and the bool. The raw value is absent and comes from its
    // default.
    dispatcher(sd("{'op':'all','i':'42','s':i7,'b':i1,'d':'2.5',"
                  "'id':'01234567-89ab-cdef-0123-456789abcdef'}"));
    // Called by name with a bare array: 3 fills a, and b falls back to its default 5, which is
    // recorded as "3,5".
    EXPECT_TRUE(dispatcher.try_call("two", sd("[i3]")));

    qdtest::LogCapture log;
    EXPECT_TRUE(dispatcher.try_call(sd("{'op':'three','a':i1,'b':i2}")));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "QDEventDispatcher(typed) calling 'three' only consumed 2 "
                                                  "of the 3 arguments provided: [i1,i2,i5]"));

    EXPECT_EQ(Typed::sCalls, (std::vector<std::string>{
                                 "42|7|1|2.5|01234567-89ab-cdef-0123-456789abcdef|{'k':i1}", "3,5", "1,2"}));
}

TEST(QDEventDispatcherDeathTest, TooFewNamesForTheParametersIsFatal)
{
    QDEventDispatcher dispatcher("typed", "op");
    // Registration accepts the short list of names. The shortage comes to light only when a call
    // runs out of arguments.
    dispatcher.add("short", "", &Typed::two, sd("['a']"));
    EXPECT_DEATH(
        (qdtest::reportFatalOnStderr(), dispatcher(sd("{'op':'short','a':i1}"))),
        "QDEventDispatcher\\(typed\\) calling 'short' requires more arguments than the 1 provided: \\[i1\\]");
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), QDSDArgsSource("ctx", sd("'x'"))), "ctx needs an args array instead of 'x'");
}

TEST(QDEventDispatcher, FirstRegistrationWinsAndMetadataDescribesIt)
{
    std::vector<std::string> calls;
    QDEventDispatcher dispatcher("meta", "op");
    dispatcher.add(
        "b", "first b", [&](const QDSD&) { calls.push_back("first"); }, sd("{'x':!}"));
    // The name is already taken, so this registration changes nothing: the first function,
    // description and prototype all stay.
    dispatcher.add("b", "second b", [&](const QDSD&) { calls.push_back("second"); });
    dispatcher.add("a", "typed a", &Typed::two, sd("['a','b']"), sd("[i2]"));

    EXPECT_TRUE(dispatcher.try_call("b", sd("{'x':i1}")));
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));

    EXPECT_EQ(text(dispatcher.getMetadata("b")), "{'desc':'first b','name':'b','required':{'x':!}}");
    // For a function with named parameters, names without a default are listed as required with an
    // undefined value, and the others as optional with their defaults.
    EXPECT_EQ(text(dispatcher.getMetadata("a")),
              "{'desc':'typed a','name':'a','optional':{'b':i2},'required':{'a':!}}");
    EXPECT_TRUE(dispatcher.getMetadata("nope").isUndefined());

    // Iteration goes by name, so "a" comes first although "b" was registered before it.
    std::vector<QDEventDispatcher::NameDesc> listed(dispatcher.begin(), dispatcher.end());
    EXPECT_EQ(listed, (std::vector<QDEventDispatcher::NameDesc>{{"a", "typed a"}, {"b", "first b"}}));
}

TEST(QDEventDispatcher, BadRequestsAreRefusedWithAnErrorReply)
{
    std::vector<QDSD> got;
    QDEventDispatcher dispatcher("desc", "op");
    dispatcher.add(
        "named", "", [&](const QDSD& event) { got.push_back(event); }, sd("{'name':!}"));
    dispatcher.add("typed", "", &Typed::two, sd("['a','b']"));
    PumpRecorder replies("dispatcher-replies");

    qdtest::LogCapture log;
    // Asking try_call for an unknown name is no error: it returns false and logs nothing, whereas
    // the call operator used below warns and replies.
    EXPECT_FALSE(dispatcher.try_call("nope", sd("{'op':'nope'}")));
    EXPECT_FALSE(dispatcher.try_call(sd("{'op':'nope'}")));
    EXPECT_EQ(log.size(), 0u);

    struct Case
    {
        const char* request;
        const char* error;
    };
    // A request without the dispatch key counts as one with an empty name, as the second row
    // shows.
    const Case cases[] = {
        {"{'op':'nope','reply':'dispatcher-replies','reqid':i1}",
         "QDEventDispatcher(desc): bad op value 'nope'"},
        {"{'reply':'dispatcher-replies','reqid':i2}", "QDEventDispatcher(desc): bad op value ''"},
        {"{'op':'named','reply':'dispatcher-replies','reqid':i3}",
         "QDEventDispatcher(desc) calling 'named': bad request: Map missing keys: name"},
        {"{'op':'typed','a':i1,'reply':'dispatcher-replies','reqid':i4}",
         "typed missing required arguments b from "
         "{'a':i1,'op':'typed','reply':'dispatcher-replies','reqid':i4}"},
    };
    for (const auto& c : cases)
    {
        log.clear();
        replies.mEvents.clear();
        // Returns normally even for a bad request, so the outcome has to be read from the log and
        // the reply pump.
        dispatcher(sd(c.request));
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, c.error)) << c.request;
        ASSERT_EQ(replies.mEvents.size(), 1u) << c.request;
        EXPECT_EQ(replies.mEvents[0]["error"].asString(), c.error);
        EXPECT_EQ(replies.mEvents[0]["reqid"].asInteger(), sd(c.request)["reqid"].asInteger());
    }
    // The prototype is checked before the call, so the function did not see the event that lacked
    // a name.
    EXPECT_TRUE(got.empty());

    // Without a reply pump the refusal is only logged; non-map events too.
    replies.mEvents.clear();
    dispatcher(sd("{'op':'nope'}"));
    dispatcher(sd("'just text'"));
    EXPECT_TRUE(replies.mEvents.empty());

    // Members of any type satisfy the prototype; the whole event is passed.
    dispatcher(sd("{'op':'named','name':[i1]}"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(text(got[0]), "{'name':[i1],'op':'named'}");
}

// Registers its own member functions, const and non-const, which are then called on this same
// object. The members count what arrived.
class Derived : public QDEventDispatcher
{
public:
    Derived() : QDEventDispatcher("derived", "op")
    {
        addMethod<Derived>("mutate", "non-const member", &Derived::mutate);
        addMethod<Derived>("look", "const member", &Derived::look);
    }

    void mutate(const QDSD& event) { mSeen.push_back(event["v"].asString()); }
    void look(const QDSD&) const { ++mLooks; }

    std::vector<std::string> mSeen;
    // Mutable so that the const method can record that it was called.
    mutable int mLooks = 0;
};

class Unrelated : public QDEventDispatcher
{
public:
    Unrelated() : QDEventDispatcher("unrelated", "op") {}
};

TEST(QDEventDispatcher, MethodsAreCalledOnTheDispatcher)
{
    Derived derived;
    derived(sd("{'op':'mutate','v':'x'}"));
    derived(sd("{'op':'look'}"));
    EXPECT_EQ(derived.mSeen, (std::vector<std::string>{"x"}));
    EXPECT_EQ(derived.mLooks, 1);
}

TEST(QDEventDispatcherDeathTest, MethodOfAnotherClassIsFatal)
{
    Unrelated unrelated;
    // The object's class is checked as the method is added, before a request could run the method
    // on an object of the wrong type.
    EXPECT_DEATH(
        (qdtest::reportFatalOnStderr(), unrelated.addMethod<Derived>("m", "", &Derived::mutate)),
        "QDEventDispatcher\\(unrelated\\)::add\\(m\\): .*Derived is not a subclass of QDEventDispatcher");
}

TEST(QDDispatchListener, DispatchesPostsAndPassesThemOn)
{
    QDEventStream taken("dispatch-listener");
    std::vector<std::string> calls;
    // The stream above holds the name, so this pump gets a number appended while the description
    // keeps the name asked for. The calls vector is declared earlier and so outlives the functions
    // that refer to it.
    QDDispatchListener listener("dispatch-listener", "cmd");
    listener.add("go", "", [&](const QDSD&) { calls.push_back("go"); });
    EXPECT_EQ(listener.getPumpName(), "dispatch-listener1");
    EXPECT_EQ(listener.getDesc(), "dispatch-listener");
    EXPECT_EQ(listener.getDispatchKey(), "cmd");

    QDEventPump& pump = QDEventPumps::getInstance()->obtain("dispatch-listener1");
    // Placed after the listener called "self", so that "go" is recorded before "other".
    pump.listen("other",
                [&](const QDSD&)
                {
                    calls.push_back("other");
                    return false;
                },
                {"self"});
    // False, since dispatching a request does not mark the event as handled; that is why the
    // second listener saw it too.
    EXPECT_FALSE(pump.post(sd("{'cmd':'go'}")));
    EXPECT_EQ(calls, (std::vector<std::string>{"go", "other"}));

    qdtest::LogCapture log;
    // The warning speaks of a bad cmd value because the text uses the key given to the
    // constructor.
    pump.post(sd("{'cmd':'stop'}"));
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN, "QDEventDispatcher(dispatch-listener): bad cmd value 'stop'"));
}

} // namespace
