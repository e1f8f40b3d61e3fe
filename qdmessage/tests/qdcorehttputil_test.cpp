/*
 * Checks how HTTP completions turn into QDSD result maps, first by handing hand-built responses
 * straight to the coroutine handlers, then by running the callback helpers against a loopback
 * server. The handler fixture listens on one event stream, and its helper completes a new handler
 * there and returns the map it posted, so no network or frame loop is involved. In such a map the
 * status details sit under "http_result", beside whatever the body was parsed into. The masking,
 * summary, conversion and log functions are called directly. The loopback tests need the HTTP
 * service running before coroutines are launched, and those coroutines ended before the service is
 * destroyed.
 */
#include "qdcorehttpcoroutine.h"
#include "qdcorehttputil.h"

#include "_refcounted.h"
#include "bufferarray.h"
#include "httpheaders.h"
#include "httprequest.h"
#include "httpresponse.h"
#include "httpstats.h"
#include "qdcontrol.h"
#include "qdcoros.h"
#include "qdevents.h"
#include "qdhttptestserver.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"
#include "qdsdserialize.h"
#include "httpservicetest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using QDCore::HttpStatus;
using namespace QDCoreHttpUtil;

namespace
{

// Stored in hand-built responses and passed to helpers as text; nothing here connects to it.
const std::string URL("http://127.0.0.1:1/cap");

// Request bodies, reply bodies and expected bodies go through the same serialiser, so the
// comparisons do not depend on its exact XML text.
std::string xmlOf(const QDSD& value)
{
    std::ostringstream out;
    QDSDSerialize::toXML(value, out);
    return out.str();
}

// The two values differ in type, so a round trip that turned everything into strings or numbers
// would show.
QDSD mapAB()
{
    QDSD map = QDSD::emptyMap();
    map["a"] = 1;
    map["b"] = std::string("two");
    return map;
}

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A response as the service delivers it; headers only when given.
QDCoreInt::IntrusivePtr<QDCore::HttpResponse> makeResponse(const HttpStatus& status, const std::string& body,
                                                           const HeaderList* headers = nullptr,
                                                           const std::string& url = URL)
{
    // With false the pointer takes over the reference that the new object starts with instead of
    // adding a second one, which nobody would drop.
    QDCoreInt::IntrusivePtr<QDCore::HttpResponse> response(new QDCore::HttpResponse, false);
    response->setStatus(status);
    response->setRequestURL(url);
    response->setRequestMethod("GET");
    // An empty string leaves the response without a body object, so the cases with "" exercise the
    // path for a missing body, not that of a zero-length buffer.
    if (!body.empty())
    {
        QDCore::BufferArray* buffer = new QDCore::BufferArray;
        buffer->append(body.data(), body.size());
        response->setBody(buffer);
        // Gives up the reference from the creation above. The response has to hold its own by now,
        // because it alone keeps the bytes alive afterwards.
        buffer->release();
    }
    // A null list leaves the headers unset, which differs from passing an empty list: that would
    // attach an empty HttpHeaders object.
    if (headers)
    {
        auto list = std::make_shared<QDCore::HttpHeaders>();
        for (const auto& header : *headers)
        {
            list->append(header.first, header.second);
        }
        response->setHeaders(list);
    }
    return response;
}

// Delivery is synchronous here: a result posted to mReply is in mResults by the time onCompleted
// returns, and the tests rely on that.
class CoroHandlerTest : public ::testing::Test
{
protected:
    CoroHandlerTest() : mReply("qdcorehttputil_test", true)
    {
        mConnection = mReply.listen("collector",
                                    [this](const QDSD& event)
                                    {
                                        mResults.push_back(event);
                                        return false;
                                    });
    }

    // Removes the property callbacks that some tests install. Those refer to locals of the test
    // body, so they must not survive into the next test.
    ~CoroHandlerTest() override { setPropertyMethods(nullptr, nullptr); }

    // Uses a new handler per call, because a handler that has posted its result does not post
    // again. Clearing mResults first lets the size check prove exactly one post for this
    // completion. If none came, an undefined QDSD is returned, so the caller's checks fail instead
    // of front() being called on an empty vector.
    template <class Handler>
    QDSD complete(const HttpStatus& status, const std::string& body, const HeaderList* headers = nullptr,
                  const std::string& url = URL)
    {
        mResults.clear();
        auto handler = std::make_shared<Handler>(mReply);
        auto response = makeResponse(status, body, headers, url);
        handler->onCompleted(QDCore::HTTP_HANDLE_INVALID, response.get());
        EXPECT_EQ(mResults.size(), 1u);
        return mResults.empty() ? QDSD() : mResults.front();
    }

    // Names come out in the map's iteration order, and callers compare them as a vector. A key
    // added to the results must therefore be put at its place in that order in the expected lists.
    static std::vector<std::string> keys(const QDSD& map)
    {
        std::vector<std::string> names;
        for (auto it = map.beginMap(); it != map.endMap(); ++it)
        {
            names.push_back(it->first);
        }
        return names;
    }

    QDEventStream mReply;
    // Declared after mReply and so destroyed before it, which ends the connection while the stream
    // still exists.
    QDTempBoundListener mConnection;
    std::vector<QDSD> mResults;
};

// Pins how status and body together decide the shape of the result. Map entries are merged at the
// top level, while a value that is not a map goes under "content". Bodies of 4xx replies are
// parsed as well, although the request failed, and "error_body" still holds their raw text.
TEST_F(CoroHandlerTest, QDSDHandlerResultMapByStatus)
{
    QDSD array;
    array.append(1);
    array.append(2);
    struct Case
    {
        int code;
        std::string body;
        bool success;
        int status;
        std::vector<std::string> keys;
        bool errorBody;
    };
    // The 499 and 500 rows mark the edge of the parsed error range: the array sent with 499 comes
    // back under "content", while the valid map sent with 500 is not merged at all. The empty 200
    // reply still has a "content" key, but the empty 503 reply does not.
    const std::vector<Case> cases = {
        {200, xmlOf(mapAB()), true, 0, {"a", "b", "http_result"}, false},
        {200, xmlOf(array), true, 0, {"content", "http_result"}, false},
        {200, "", true, 0, {"content", "http_result"}, false},
        {404, xmlOf(mapAB()), false, 1, {"a", "b", "http_result"}, true},
        {499, xmlOf(array), false, 1, {"content", "http_result"}, true},
        {404, "not xml at all", false, 1, {"http_result"}, true},
        {500, xmlOf(mapAB()), false, 1, {"http_result"}, true},
        {503, "", false, 1, {"http_result"}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.code) + " body " + c.body);
        const QDSD result = complete<HttpCoroQDSDHandler>(HttpStatus(c.code), c.body);
        EXPECT_EQ(keys(result), c.keys);
        const QDSD& status = result["http_result"];
        EXPECT_EQ(status["success"].asBoolean(), c.success);
        // "type" carries the HTTP code itself, whereas "status" is 0 for success and 1 for these
        // HTTP errors. A 404 thus reads as type 404, status 1.
        EXPECT_EQ(status["type"].asInteger(), c.code);
        EXPECT_EQ(status["status"].asInteger(), c.status);
        EXPECT_EQ(status["message"].asString(), "");
        EXPECT_EQ(status["url"].asString(), URL);
        // The responses were built without headers, yet the result holds an empty map, so readers
        // can look up a header name without checking first.
        EXPECT_TRUE(status["headers"].isMap());
        EXPECT_EQ(status["headers"].size(), 0);
        EXPECT_EQ(status.has("error_body"), c.errorBody);
        if (c.errorBody)
        {
            EXPECT_EQ(status["error_body"].asString(), c.body);
        }
    }
    // The table compares key names alone, so the parsed values are checked separately here.
    const QDSD ok = complete<HttpCoroQDSDHandler>(HttpStatus(200), xmlOf(mapAB()));
    EXPECT_EQ(ok["a"].asInteger(), 1);
    EXPECT_EQ(ok["b"].asString(), "two");
    EXPECT_EQ(complete<HttpCoroQDSDHandler>(HttpStatus(200), xmlOf(array))["content"].size(), 2);
    // The key is present, as the table shows, but its value is undefined because there was no body
    // to parse.
    EXPECT_FALSE(complete<HttpCoroQDSDHandler>(HttpStatus(200), "")["content"].isDefined());
}

// Failures that are not HTTP replies keep the numeric type and code of their source. A curl error
// 28 reads as type 0, status 28, and the core code -7 must stay negative instead of wrapping to a
// large unsigned number.
TEST_F(CoroHandlerTest, TransportFailureKeepsSignedCodesAndLogsOnce)
{
    qdtest::LogCapture log;
    const QDSD result = complete<HttpCoroRawHandler>(HttpStatus(HttpStatus::TYPE_CURL_EASY, 28), "partial");
    // The bytes that arrived before the failure are not offered as "raw"; they appear under
    // "error_body" alone.
    EXPECT_EQ(keys(result), std::vector<std::string>{"http_result"});
    EXPECT_EQ(result["http_result"]["type"].asInteger(), 0);
    EXPECT_EQ(result["http_result"]["status"].asInteger(), 28);
    EXPECT_EQ(result["http_result"]["error_body"].asString(), "partial");
    EXPECT_EQ(log.count("Possible failure ["), 1u);
    EXPECT_TRUE(log.contains("cannot GET url '" + URL + "' because "));

    const QDSD negative = complete<HttpCoroRawHandler>(HttpStatus(HttpStatus::TYPE_CORE, -7), "");
    EXPECT_EQ(negative["http_result"]["status"].asInteger(), -7);
    EXPECT_EQ(negative["http_result"]["error_body"].asString(), "");
}

// A header with an empty value becomes boolean true, so a plain truth test still tells that it was
// sent. A repeated name keeps its last value: four headers go in, and the two named "c" collapse
// to "y", leaving three entries.
TEST_F(CoroHandlerTest, ReplyHeadersBecomeStringsOrTrue)
{
    const HeaderList headers = {{"a", "1"}, {"b", ""}, {"c", "x"}, {"c", "y"}};
    const QDSD result = complete<HttpCoroQDSDHandler>(HttpStatus(200), "", &headers);
    const QDSD& map = result["http_result"]["headers"];
    EXPECT_EQ(map.size(), 3);
    EXPECT_EQ(map["a"].type(), QDSD::TypeString);
    EXPECT_EQ(map["a"].asString(), "1");
    EXPECT_EQ(map["b"].type(), QDSD::TypeBoolean);
    EXPECT_TRUE(map["b"].asBoolean());
    EXPECT_EQ(map["c"].asString(), "y");
}

// The content type decides whether an unreadable body is an error. With the QDSD type a 200 reply
// is turned into a failure; with another type, or with no headers at all, it stays a success.
TEST_F(CoroHandlerTest, UnparsableSuccessBodyFailsOnlyWhenDeclaredQDSD)
{
    const std::string body = "this is not xml";
    const HeaderList qdsd = {{"content-type", "application/qdsd+xml"}};
    const HeaderList text = {{"content-type", "text/plain"}};
    {
        qdtest::LogCapture log;
        const QDSD result = complete<HttpCoroQDSDHandler>(HttpStatus(200), body, &qdsd);
        EXPECT_EQ(keys(result), std::vector<std::string>{"http_result"});
        const QDSD& status = result["http_result"];
        EXPECT_FALSE(status["success"].asBoolean());
        // The 200 from the server is replaced by 499 with status 1, so a caller that looks at the
        // code alone also sees a failure.
        EXPECT_EQ(status["type"].asInteger(), 499);
        EXPECT_EQ(status["status"].asInteger(), 1);
        EXPECT_EQ(status["message"].asString(), "Failed to deserialize QDSD.");
        EXPECT_EQ(status["error_body"].asString(), body);
        EXPECT_EQ(log.count("Failed to deserialize . " + URL), 1u);
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Failed to deserialize . " + URL + " [status:] "));
        // The caller gets the body in "error_body", while the warning names the URL and leaves the
        // text out.
        EXPECT_FALSE(log.contains(QDError::LEVEL_WARN, body));
        // The parse failure has its own warning, so the general failure line must not report it a
        // second time.
        EXPECT_EQ(log.count("Possible failure ["), 0u);
    }
    // The cast gives both list elements the same type; with a bare nullptr the element type of the
    // braced list could not be deduced.
    for (const HeaderList* headers : {&text, static_cast<const HeaderList*>(nullptr)})
    {
        const QDSD result = complete<HttpCoroQDSDHandler>(HttpStatus(200), body, headers);
        // There is no "content" key here, unlike for an empty 200 body, where the key exists with
        // an undefined value.
        EXPECT_EQ(keys(result), std::vector<std::string>{"http_result"});
        EXPECT_TRUE(result["http_result"]["success"].asBoolean());
        EXPECT_FALSE(result["http_result"].has("error_body"));
    }
}

// A raw reply is delivered as binary under "raw", and a reply without a body has no such key.
TEST_F(CoroHandlerTest, RawHandlerKeepsEveryByte)
{
    const QDSD none = complete<HttpCoroRawHandler>(HttpStatus(204), "");
    EXPECT_EQ(keys(none), std::vector<std::string>{"http_result"});

    // The explicit length is needed because the text begins with a zero byte; built from the
    // literal alone the string would be empty. The space and newline after it would reveal any
    // trimming.
    const std::string bytes("\0 \n", 3);
    const QDSD three = complete<HttpCoroRawHandler>(HttpStatus(200), bytes);
    ASSERT_EQ(three["raw"].type(), QDSD::TypeBinary);
    EXPECT_EQ(three["raw"].asBinary(), QDSD::Binary({0, ' ', '\n'}));

    // A failed raw reply never parses its body, even from 400 to 499.
    const QDSD missing = complete<HttpCoroRawHandler>(HttpStatus(404), xmlOf(mapAB()));
    EXPECT_EQ(keys(missing), std::vector<std::string>{"http_result"});
}

// JSON replies follow the QDSD layout, with objects merged and arrays under "content", except that
// an empty 200 body adds no "content" key.
TEST_F(CoroHandlerTest, JsonHandlerConvertsAndReportsParseErrors)
{
    const QDSD object = complete<HttpCoroJSONHandler>(HttpStatus(200), R"({"a": 1, "b": [true, "x"]})");
    EXPECT_EQ(keys(object), (std::vector<std::string>{"a", "b", "http_result"}));
    EXPECT_EQ(object["a"].asInteger(), 1);
    EXPECT_EQ(object["b"][1].asString(), "x");

    const QDSD array = complete<HttpCoroJSONHandler>(HttpStatus(200), "[1, 2, 3]");
    EXPECT_EQ(array["content"].size(), 3);
    EXPECT_TRUE(array["http_result"]["success"].asBoolean());

    EXPECT_EQ(keys(complete<HttpCoroJSONHandler>(HttpStatus(200), "")),
              std::vector<std::string>{"http_result"});

    qdtest::LogCapture log;
    // The object breaks off before its value. As with undecodable QDSD, the 200 becomes 499, but
    // the message comes from the parser, so the test asks just that it is not empty.
    const QDSD bad = complete<HttpCoroJSONHandler>(HttpStatus(200), "{\"a\": ");
    EXPECT_EQ(keys(bad), std::vector<std::string>{"http_result"});
    EXPECT_FALSE(bad["http_result"]["success"].asBoolean());
    EXPECT_EQ(bad["http_result"]["type"].asInteger(), 499);
    EXPECT_FALSE(bad["http_result"]["message"].asString().empty());
    EXPECT_EQ(bad["http_result"]["error_body"].asString(), "{\"a\": ");
    EXPECT_EQ(log.count("Possible failure ["), 0u);

    const QDSD notFound = complete<HttpCoroJSONHandler>(HttpStatus(404), R"({"error": "gone"})");
    EXPECT_EQ(notFound["error"].asString(), "gone");
    EXPECT_EQ(complete<HttpCoroJSONHandler>(HttpStatus(404), "[1, 2]")["content"].size(), 2);
    // Error bodies from 400 to 499 are parsed when they can be; when they cannot, the reply has no
    // merged keys.
    const QDSD notFoundBad = complete<HttpCoroJSONHandler>(HttpStatus(404), "<html>");
    EXPECT_EQ(keys(notFoundBad), std::vector<std::string>{"http_result"});
}

// One handler is kept across several completions here, unlike in complete(), to show what it
// remembers between them.
TEST_F(CoroHandlerTest, PostsAtMostOneResultPerCall)
{
    auto handler = std::make_shared<HttpCoroQDSDHandler>(mReply);
    auto gone = makeResponse(HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_HANDLE_NOT_FOUND), "");
    handler->onCompleted(QDCore::HTTP_HANDLE_INVALID, gone.get());
    // A handle that was not found posts nothing and does not use up the handler's single result,
    // since the cancellation below is still delivered.
    EXPECT_TRUE(mResults.empty());

    auto cancelled = makeResponse(HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_OP_CANCELLED), "");
    handler->onCompleted(QDCore::HTTP_HANDLE_INVALID, cancelled.get());
    ASSERT_EQ(mResults.size(), 1u);
    // The core status type reads as 2 and the cancelled operation as 3.
    EXPECT_EQ(mResults[0]["http_result"]["type"].asInteger(), 2);
    EXPECT_EQ(mResults[0]["http_result"]["status"].asInteger(), 3);

    // A late completion (the cancel's own success) is not posted again.
    auto late = makeResponse(HttpStatus(), "");
    handler->onCompleted(QDCore::HTTP_HANDLE_INVALID, late.get());
    EXPECT_EQ(mResults.size(), 1u);

    auto released = std::make_shared<HttpCoroRawHandler>(mReply);
    // Once its reply pump is released, a handler stays silent even on its first completion, so the
    // count remains at the one result posted above.
    released->releaseReplyPump();
    released->onCompleted(QDCore::HTTP_HANDLE_INVALID, late.get());
    EXPECT_EQ(mResults.size(), 1u);
}

// Follows a failed body into the log: it is absent while the setting is off, at debug level when
// it is on, and replaced by its length when it looks sensitive. The result map holds the full body
// in the masked 401 and 403 cases too.
TEST_F(CoroHandlerTest, FailedBodyLoggedOnlyWhenEnabledAndNeverAtWarning)
{
    std::vector<std::pair<std::string, bool>> declared;
    bool enabled = false;
    // The getter reads the local flag by reference, so changing the flag later takes effect
    // without installing the callbacks again.
    setPropertyMethods([&](const std::string& name) { return name == "HTTPLogBodyOnError" && enabled; },
                       [&](const std::string& name, bool value, const std::string& comment)
                       {
                           declared.emplace_back(name, value);
                           EXPECT_EQ(comment, "Log the entire HTTP body in the case of an HTTP error.");
                       });
    // The setting is declared during setPropertyMethods itself, before any request completes, and
    // its default is false.
    ASSERT_EQ(declared.size(), 1u);
    EXPECT_EQ(declared[0], std::make_pair(std::string("HTTPLogBodyOnError"), false));

    qdtest::LogCapture log;
    complete<HttpCoroQDSDHandler>(HttpStatus(500), "server trace");
    EXPECT_FALSE(log.contains("Returned body="));

    enabled = true;
    complete<HttpCoroQDSDHandler>(HttpStatus(500), "server trace");
    // The doubled backslash means the log holds a backslash and the letter n, not a line break, so
    // the entry stays on one line.
    EXPECT_TRUE(log.contains(QDError::LEVEL_DEBUG, "Returned body=\\nserver trace"));
    EXPECT_FALSE(log.contains(QDError::LEVEL_WARN, "server trace"));

    log.clear();
    // The body has 16 characters, hence "[masked 16 bytes]" below, while the caller still receives
    // it unchanged.
    const QDSD login = complete<HttpCoroQDSDHandler>(HttpStatus(401), "password=hunter2");
    EXPECT_EQ(login["http_result"]["error_body"].asString(), "password=hunter2");
    EXPECT_FALSE(log.contains("hunter2"));
    EXPECT_TRUE(log.contains("[masked 16 bytes]"));
    // Nothing in this body or its headers is sensitive; the word login in the URL is enough to
    // keep the text out of the log.
    complete<HttpCoroQDSDHandler>(HttpStatus(500), "plain", nullptr, "https://127.0.0.1/login");
    EXPECT_FALSE(log.contains("plain"));
    // Here the reply's own cookie header causes the masking, and "welcome back" counts 12 bytes.
    const HeaderList cookie = {{"set-cookie", "session=abc"}};
    const QDSD session = complete<HttpCoroQDSDHandler>(HttpStatus(403), "welcome back", &cookie);
    EXPECT_EQ(session["http_result"]["error_body"].asString(), "welcome back");
    EXPECT_FALSE(log.contains("welcome back"));
    EXPECT_TRUE(log.contains("[masked 12 bytes]"));
}

// Uses a real control group in place of the lambdas, to show that its member functions fit the
// callback signatures and that the setting appears there with its type, default, comment and
// persistence.
TEST_F(CoroHandlerTest, BodyLoggingFollowsASettingOfTheControlGroup)
{
    QDControlGroup settings("CoroHandlerTestSettings");
    using namespace std::placeholders;
    // The bind fixes the fourth argument of declareBOOL, leaving the three that the declaring
    // callback is given. Both callables keep a plain pointer to the local group, which is why the
    // fixture clears them afterwards.
    setPropertyMethods(
        std::bind(&QDControlGroup::getBOOL, &settings, _1),
        std::bind(&QDControlGroup::declareBOOL, &settings, _1, _2, _3, QDControlVariable::PERSIST_NONDFT));

    QDControlVariablePtr control = settings.getControl("HTTPLogBodyOnError");
    ASSERT_TRUE(control.notNull());
    EXPECT_EQ(control->type(), TYPE_BOOLEAN);
    EXPECT_FALSE(control->getValue().asBoolean());
    EXPECT_EQ(control->getComment(), "Log the entire HTTP body in the case of an HTTP error.");
    EXPECT_EQ(control->getPersist(), QDControlVariable::PERSIST_NONDFT);

    qdtest::LogCapture log;
    complete<HttpCoroQDSDHandler>(HttpStatus(500), "server trace");
    EXPECT_FALSE(log.contains("Returned body="));

    // The setting is read afresh at every failure, and declaring it again
    // keeps the value it has.
    settings.setBOOL("HTTPLogBodyOnError", true);
    // Declares the setting a second time with default false; the stored true has to win.
    setPropertyMethods(
        std::bind(&QDControlGroup::getBOOL, &settings, _1),
        std::bind(&QDControlGroup::declareBOOL, &settings, _1, _2, _3, QDControlVariable::PERSIST_NONDFT));
    EXPECT_TRUE(settings.getBOOL("HTTPLogBodyOnError"));
    complete<HttpCoroQDSDHandler>(HttpStatus(500), "server trace");
    EXPECT_TRUE(log.contains("Returned body=\\nserver trace"));
    EXPECT_FALSE(log.contains("not found"));
}

// Text is hidden if the URL, the headers or the body itself hints at credentials, and is otherwise
// returned unchanged. The replacement states the length, so "plain failure" becomes "[masked 13
// bytes]".
TEST(CoreHttpUtilTest, MaskedBodyForLog)
{
    QDCore::HttpHeaders plainHeaders;
    plainHeaders.append("content-type", "text/plain");
    QDCore::HttpHeaders cookieHeaders;
    cookieHeaders.append("content-type", "text/plain");
    cookieHeaders.append("Set-Cookie", "id=1");
    QDCore::HttpHeaders authHeaders;
    authHeaders.append("Authorization", "Bearer abc");
    struct Case
    {
        std::string url;
        // Not owned: points to one of the header objects above, or is null for a response without
        // headers.
        const QDCore::HttpHeaders* headers;
        std::string body;
        bool masked;
    };
    // Having headers does not mask by itself, as the content-type row shows. The URL row spells
    // Login with a capital, so that match must ignore case, and four rows find the hint inside the
    // body text.
    const std::vector<Case> cases = {
        {URL, nullptr, "plain failure", false},
        {URL, &plainHeaders, "plain failure", false},
        {URL, nullptr, "", false},
        {URL, &cookieHeaders, "plain failure", true},
        {URL, &authHeaders, "plain failure", true},
        {"https://127.0.0.1/Login/cap", nullptr, "plain failure", true},
        {URL, nullptr, "GET / HTTP/1.1\r\nCookie: session=abc\r\n", true},
        {URL, nullptr, "GET / HTTP/1.1\r\nAuthorization: Basic dXNlcjpwdw==\r\n", true},
        {URL, nullptr, "{\"passwd\":\"x\"}", true},
        {URL, nullptr, "<map><key>secret</key></map>", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url + " " + c.body);
        const std::string text = maskedBodyForLog(c.url, c.headers, c.body);
        EXPECT_EQ(text, c.masked ? "[masked " + std::to_string(c.body.size()) + " bytes]" : c.body);
    }
}

// A body that parses as QDSD is shown in pretty notation, other text is cut to its first 1024
// characters, and a null response or a missing body gives "[Empty]".
TEST(CoreHttpUtilTest, ResponseToStringSummaries)
{
    EXPECT_EQ(responseToString(nullptr), "[Empty]");
    EXPECT_EQ(responseToString(makeResponse(HttpStatus(200), "").get()), "[Empty]");

    std::string plain(2000, 'x');
    for (std::size_t i = 0; i < plain.size(); ++i)
    {
        // A repeating alphabet makes the position of the cut visible. With one repeated letter, a
        // wrong slice of the right length would pass too.
        plain[i] = static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(responseToString(makeResponse(HttpStatus(200), plain).get()), plain.substr(0, 1024));
    EXPECT_EQ(responseToString(makeResponse(HttpStatus(200), "short").get()), "short");

    std::ostringstream pretty;
    QDSDSerialize::toPrettyNotation(mapAB(), pretty);
    EXPECT_EQ(responseToString(makeResponse(HttpStatus(200), xmlOf(mapAB())).get()), pretty.str());
}

// Both the missing body and the XML that breaks off return false, and the caller's earlier value
// survives them. Success replaces the value as a whole.
TEST(CoreHttpUtilTest, ResponseToQDSDLeavesValueOnFailure)
{
    QDSD value = std::string("kept");
    EXPECT_FALSE(responseToQDSD(makeResponse(HttpStatus(200), "").get(), false, value));
    EXPECT_FALSE(responseToQDSD(makeResponse(HttpStatus(200), "<qdsd><map>").get(), false, value));
    EXPECT_EQ(value.asString(), "kept");
    EXPECT_TRUE(responseToQDSD(makeResponse(HttpStatus(200), xmlOf(mapAB())).get(), false, value));
    EXPECT_EQ(value["b"].asString(), "two");
}

// Goes the other way from the result map: "type" and "status" rebuild an HttpStatus equal to the
// original, including a negative code.
TEST(CoreHttpUtilTest, StatusFromResultMap)
{
    QDSD map;
    map["type"] = 404;
    map["status"] = 1;
    EXPECT_EQ(statusFromResultMap(map), HttpStatus(404));
    map["type"] = 0;
    map["status"] = -1;
    EXPECT_EQ(statusFromResultMap(map), HttpStatus(HttpStatus::TYPE_CURL_EASY, -1));
    // Absent keys read as zero, and type 0 with status 0 counts as success, so an empty map does
    // not look like an error.
    const HttpStatus none = statusFromResultMap(QDSD());
    EXPECT_TRUE(static_cast<bool>(none));
    EXPECT_EQ(none.getType(), 0);
}

TEST(CoreHttpUtilTest, WriteStatusCodesForImmediateError)
{
    QDSD map;
    HttpCoroHandler::writeStatusCodes(HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_SHUTTING_DOWN), URL,
                                      map);
    // The five keys are those checked below; there is no "headers" entry, as no response exists.
    // The size is taken first because indexing a map that can be changed may add a missing key.
    EXPECT_EQ(map.size(), 5);
    EXPECT_FALSE(map["success"].asBoolean());
    EXPECT_EQ(map["type"].asInteger(), 2);
    EXPECT_EQ(map["status"].asInteger(), 2);
    EXPECT_EQ(map["message"].asString(), "");
    EXPECT_EQ(map["url"].asString(), URL);
}

// Compares whole lines, so the adapter name, the quoted message and the URL are pinned together
// with their order.
TEST(CoreHttpUtilTest, MessageLogLines)
{
    qdtest::LogCapture log;
    logMessageSuccess("Adapter", URL, "done");
    logMessageFail("Adapter", URL, "oops");
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Adapter Success 'done' for " + URL);
    EXPECT_EQ(messages[1], "Adapter Possible failure 'oops' for " + URL);
}

// The fire-and-forget helpers, end to end against a loopback server.
class CallbackHttpTest : public qdtest::HttpSuiteTest
{
protected:
    void SetUp() override
    {
        qdtest::startHttpService();
        mFrames = std::make_unique<qdtest::FrameRunner>();
        // Taken before the test launches anything, as the level that runUntilDone() waits to get
        // back to.
        mBefore = qdtest::FrameRunner::liveCoroutines();
    }

    // Coroutines are ended and the runner dropped before the service goes, since a coroutine still
    // waiting on a request depends on that service. The server is a member, so it is still there
    // throughout.
    void TearDown() override
    {
        mFrames->endCoroutines();
        mFrames.reset();
        QDCore::HttpRequest::destroyService();
    }

    // Frames until the launched coroutines have ended.
    bool runUntilDone()
    {
        // Compares with "at most", not "equal", because coroutines that were alive before the test
        // may also end while the frames run.
        return mFrames->runUntilFromOtherThread([this]() { return qdtest::FrameRunner::liveCoroutines() <= mBefore; });
    }

    qdtest::HttpTestServer mServer;
    std::unique_ptr<qdtest::FrameRunner> mFrames;
    std::size_t mBefore = 0;
};

// The callbacks receive different maps: success gets the whole result with "http_result" inside,
// while failure gets the status map itself, so "type" and "url" are at its top level. Both
// overloads are covered, with and without the integer argument.
TEST_F(CallbackHttpTest, GetCallsSuccessWithResultOrFailureWithStatusMap)
{
    std::vector<QDSD> successes;
    std::vector<QDSD> failures;
    auto onSuccess = [&](const QDSD& result) { successes.push_back(result); };
    auto onFailure = [&](const QDSD& status) { failures.push_back(status); };

    HttpCoroutineAdapter::callbackHttpGet(mServer.url("/status/200"), onSuccess, onFailure);
    HttpCoroutineAdapter::callbackHttpGet(mServer.url("/status/404"), 0, onSuccess, onFailure);
    // The callbacks write into local vectors and run during these frames, so nothing may be read
    // from the vectors before this returns.
    ASSERT_TRUE(runUntilDone());

    ASSERT_EQ(successes.size(), 1u);
    EXPECT_TRUE(successes[0]["http_result"]["success"].asBoolean());
    EXPECT_TRUE(successes[0]["http_result"]["headers"].has("content-length"));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]["type"].asInteger(), 404);
    EXPECT_EQ(failures[0]["url"].asString(), mServer.url("/status/404"));

    // Empty callables are skipped on either outcome.
    HttpCoroutineAdapter::callbackHttpGet(mServer.url("/status/404"), nullptr, nullptr);
    HttpCoroutineAdapter::callbackHttpGet(mServer.url("/status/200"), nullptr, nullptr);
    ASSERT_TRUE(runUntilDone());
    // The total still stands at the two calls from the first round.
    EXPECT_EQ(successes.size() + failures.size(), 2u);
}

// A callback post sends its QDSD as XML and hands the reply on, while a message post has no
// callbacks and reports its outcome through the log.
TEST_F(CallbackHttpTest, PostSendsQDSDXmlAndMessagePostOnlyLogs)
{
    QDSD received;
    HttpCoroutineAdapter::callbackHttpPost(
        mServer.url("/echo"), mapAB(), [&](const QDSD& result) { received = result; }, nullptr);
    ASSERT_TRUE(runUntilDone());
    ASSERT_EQ(mServer.requestCount(), 1u);
    const auto request = mServer.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, xmlOf(mapAB()));
    EXPECT_EQ(request.header("Content-Type"), "application/qdsd+xml");
    EXPECT_TRUE(received["http_result"]["success"].asBoolean());

    // Capture starts after the echo post has finished, so the counts below cover just the three
    // message posts.
    qdtest::LogCapture log;
    HttpCoroutineAdapter::messageHttpPost(mServer.url("/status/200"), mapAB(), "stored", "lost");
    HttpCoroutineAdapter::messageHttpPost(mServer.url("/status/404"), mapAB(), "stored", "lost");
    // Empty messages suppress the adapter's line. That is why 'lost' is counted once although two
    // posts received a 404.
    HttpCoroutineAdapter::messageHttpPost(mServer.url("/status/404"), mapAB(), "", "");
    ASSERT_TRUE(runUntilDone());
    EXPECT_EQ(log.count("HttpCoroutineAdapter Success 'stored' for " + mServer.url("/status/200")), 1u);
    EXPECT_EQ(log.count("HttpCoroutineAdapter Possible failure 'lost' for " + mServer.url("/status/404")),
              1u);
    // The handler's own failure line does not depend on the messages, so both 404 replies produce
    // one.
    EXPECT_EQ(log.count("Possible failure ["), 2u);
    EXPECT_EQ(log.count("Generic POST for "), 3u);
}

} // namespace
