/*
 * Checks the coroutine HTTP adapter against a local test server. A fixture test launches adapter
 * calls inside coroutines, runs frames until the result has been stored, and then compares two
 * records of the same exchange: the QDSD that the call returned and the requests that the server
 * received. The fixture holds the server, one request object and the frame runner, which must be
 * set up and torn down in a fixed order around the HTTP service. Two tests at the end work without
 * the fixture, as they need neither a server nor a coroutine.
 */
#include "qdcorehttpcoroutine.h"

#include "httpheaders.h"
#include "httpoptions.h"
#include "httprequest.h"
#include "httpstats.h"
#include "qdcoros.h"
#include "qddiskcache.h"
#include "qdfilesystem.h"
#include "qdmessagesystem.h"
#include "qdsdserialize.h"

#include "qdhttptestserver.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"
#include "qdtemphome.h"
#include "httpservicetest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using QDCore::HttpHeaders;
using QDCore::HttpRequest;
using QDCoreHttpUtil::HttpCoroutineAdapter;
using Request = qdtest::HttpTestServer::Request;

// Counts instead of looking up a value, so that a header sent twice shows up as 2. Names match in
// any letter case.
std::size_t headerCount(const Request& request, const std::string& name)
{
    std::size_t count = 0;
    for (const auto& header : request.headers)
    {
        count += strcasecmp(header.first.c_str(), name.c_str()) == 0 ? 1 : 0;
    }
    return count;
}

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The headers of the given names, in the order they went out.
HeaderList headersNamed(const Request& request, const std::vector<std::string>& names)
{
    HeaderList found;
    for (const auto& header : request.headers)
    {
        for (const std::string& name : names)
        {
            if (strcasecmp(header.first.c_str(), name.c_str()) == 0)
            {
                // Stores the name as the caller spelled it, not as it was sent, so that a
                // comparison with an expected list does not depend on letter case.
                found.emplace_back(name, header.second);
            }
        }
    }
    return found;
}

// The request line and headers that the echo route sent back as raw bytes.
Request echoedRequest(const QDSD& result)
{
    const QDSD::Binary raw = result["raw"].asBinary();
    std::istringstream text(std::string(raw.begin(), raw.end()));
    Request request;
    std::string line;
    std::getline(text, line);
    request.method = line.substr(0, line.find(' '));
    // getline removes the line feed but leaves the carriage return, so the blank line that ends
    // the headers reads as a lone "\r". Stopping there keeps body text from being taken for
    // headers.
    while (std::getline(text, line) && line != "\r")
    {
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos && !line.empty() && line.back() == '\r')
        {
            // The value starts two characters after the colon and leaves out the final carriage
            // return, hence the 3. For "A: b\r" the size is 5 and the colon is at 1, so one
            // character is taken from position 3: "b". The check above ensures that the length
            // cannot drop below zero.
            request.headers.emplace_back(line.substr(0, colon),
                                         line.substr(colon + 2, line.size() - colon - 3));
        }
    }
    return request;
}

// Runs a message system listening on the port for the life of the object.
class MessageSystemScope
{
public:
    explicit MessageSystemScope(std::int32_t port) : mSystem(port) { gMessageSystem = &mSystem; }
    // The body of a destructor runs before the members are destroyed, so the global pointer is
    // cleared while mSystem still exists. It is set to null, not to its earlier value, so these
    // scopes must not be nested.
    ~MessageSystemScope() { gMessageSystem = nullptr; }

private:
    QDMessageSystem mSystem;
};

// The disk cache singleton for one test, in a folder of its temporary home,
// unless the program made one already. The singleton cannot be made twice in
// one process, so one test at most relies on this.
class DiskCacheScope
{
public:
    // The test for an existing instance has to come before the creation below, since afterwards it
    // would be true in both cases. The home must outlive this object because the cache folder lies
    // inside it.
    explicit DiskCacheScope(const qdtest::TempHome& home) : mOwned(!QDDiskCache::instanceExists())
    {
        if (mOwned)
        {
            QDDiskCache::initParamSingleton(home.path("cache"), 1024 * 1024, false);
        }
    }
    ~DiskCacheScope()
    {
        // Deletes the singleton only if this object made it; one that was there before stays for
        // its other users.
        if (mOwned)
        {
            QDDiskCache::deleteSingleton();
        }
    }

private:
    const bool mOwned;
};

class HttpCoroutineAdapterTest : public qdtest::HttpSuiteTest
{
protected:
    // The service starts before the request object is made and before a test sends anything.
    // Without a running service a request is refused at once, as the test of the refused request
    // shows.
    void SetUp() override
    {
        qdtest::startHttpService();
        mRequest = std::make_shared<HttpRequest>();
        mFrames = std::make_unique<qdtest::FrameRunner>();
    }

    // Takes things down in the reverse order of their use. Held replies are let go first, then
    // coroutines left over from a failed assertion are ended while mRequest and the service still
    // exist, and the service goes last.
    void TearDown() override
    {
        mServer.releaseSlow();
        mFrames->endCoroutines();
        mFrames.reset();
        mRequest.reset();
        HttpRequest::destroyService();
    }

    // Runs the call in a coroutine and keeps its result.
    void launch(std::function<QDSD()> call, std::optional<QDSD>& result)
    {
        // The callable is copied into the coroutine, but the result is held by reference and must
        // live until the coroutine has ended. It stays empty until the call returns, so
        // has_value() tells that the call is finished.
        QDCoros::getInstance()->launch("adapterTest", [call, &result]() { result = call(); });
    }

    bool runUntil(const std::function<bool()>& predicate) { return mFrames->runUntilFromOtherThread(predicate); }

    // Makes a suspending call look like a plain one: launches it, runs frames until the result is
    // there and returns it. If it never comes, the test is marked as failed and goes on with an
    // undefined QDSD, so that no empty optional is read.
    QDSD run(std::function<QDSD()> call)
    {
        std::optional<QDSD> result;
        launch(std::move(call), result);
        EXPECT_TRUE(runUntil([&]() { return result.has_value(); }));
        return result.value_or(QDSD());
    }

    // Each test has its own fixture object and therefore its own server, so the recorded requests
    // start empty and can be checked by index.
    qdtest::HttpTestServer mServer;
    HttpRequest::ptr_t mRequest;
    // Held by pointer so that SetUp can create it after the service has started and TearDown can
    // destroy it before mRequest.
    std::unique_ptr<qdtest::FrameRunner> mFrames;
};

TEST_F(HttpCoroutineAdapterTest, GetResumesWithTheResultAndLeavesTheAdapterIdle)
{
    auto adapter = std::make_shared<HttpCoroutineAdapter>("getTest");
    const std::string url = mServer.url("/status/200");

    // The second pass uses the same adapter again, which works only if the first call left nothing
    // behind in it.
    for (int call = 0; call < 2; ++call)
    {
        QDSD result = run([&]() { return adapter->getAndSuspend(mRequest, url); });
        const QDSD status = result[HttpCoroutineAdapter::HTTP_RESULTS];
        EXPECT_TRUE(status["success"].asBoolean());
        // For a reply from the server, type holds the HTTP code and status stays 0. Errors without
        // a reply use both fields in another way, as the tests for cancelling and refusal show.
        EXPECT_EQ(200, status["type"].asInteger());
        EXPECT_EQ(0, status["status"].asInteger());
        EXPECT_EQ(url, status["url"].asString());
        EXPECT_TRUE(status.has("headers"));
        EXPECT_FALSE(adapter->isSuspended());
    }

    const std::vector<Request> sent = mServer.requests();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("GET", sent[0].method);
    EXPECT_EQ("application/qdsd+xml", sent[0].header("Accept"));
    EXPECT_EQ("application/qdsd+xml", sent[0].header("Content-Type"));
    // No message system runs in this test, so there is no port to announce.
    EXPECT_EQ(0u, headerCount(sent[0], "X-Vantomere-UDP-Listen-Port"));
}

TEST_F(HttpCoroutineAdapterTest, FailureReplyResumesWithFailureResult)
{
    auto adapter = std::make_shared<HttpCoroutineAdapter>("failTest");
    QDSD result = run([&]() { return adapter->getAndSuspend(mRequest, mServer.url("/status/404")); });
    const QDSD status = result[HttpCoroutineAdapter::HTTP_RESULTS];
    EXPECT_FALSE(status["success"].asBoolean());
    // Takes the inner status map, not the whole result, and turns it back into an HttpStatus that
    // can be compared.
    EXPECT_EQ(QDCore::HttpStatus(404), HttpCoroutineAdapter::getStatusFromQDSD(status));
    EXPECT_EQ("status 404", status["error_body"].asString());
    EXPECT_FALSE(adapter->isSuspended());
}

TEST_F(HttpCoroutineAdapterTest, CallerHeadersAreKeptAndOnlyMissingDefaultsAdded)
{
    auto adapter = std::make_shared<HttpCoroutineAdapter>("headerTest");
    auto headers = std::make_shared<HttpHeaders>();
    headers->append("Content-Type", "application/json");
    // No message system is running, so this value can only come from the caller. It must still go
    // out.
    headers->append("X-Vantomere-UDP-Listen-Port", "13000");
    run([&]() { return adapter->getAndSuspend(mRequest, mServer.url("/status/200"), nullptr, headers); });

    const std::vector<Request> sent = mServer.requests();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(1u, headerCount(sent[0], "Content-Type"));
    EXPECT_EQ("application/json", sent[0].header("Content-Type"));
    EXPECT_EQ("application/qdsd+xml", sent[0].header("Accept"));
    EXPECT_EQ(1u, headerCount(sent[0], "X-Vantomere-UDP-Listen-Port"));
    EXPECT_EQ("13000", sent[0].header("X-Vantomere-UDP-Listen-Port"));
}

TEST_F(HttpCoroutineAdapterTest, DefaultHeadersAnnounceTheUdpPortWhileTheMessageSystemRuns)
{
    const std::string accept = "Accept";
    const std::string type = "Content-Type";
    const std::string port = "X-Vantomere-UDP-Listen-Port";
    const std::string qdsd = "application/qdsd+xml";
    struct Case
    {
        bool messageSystem;
        HeaderList callerHeaders;
        HeaderList sent;
    };
    // The expected lists are in sending order: the caller's headers first, then the missing
    // defaults as accept, type, port. In the fourth row the caller gives port 13000, so the
    // running system's 13005 is not added and only accept and type follow.
    const std::vector<Case> cases = {
        {true, {}, {{accept, qdsd}, {type, qdsd}, {port, "13005"}}},
        {false, {}, {{accept, qdsd}, {type, qdsd}}},
        {true, {{type, "application/json"}}, {{type, "application/json"}, {accept, qdsd}, {port, "13005"}}},
        {true, {{port, "13000"}}, {{port, "13000"}, {accept, qdsd}, {type, qdsd}}},
        {true,
         {{accept, "text/plain"}, {port, "1"}, {type, "text/plain"}},
         {{accept, "text/plain"}, {port, "1"}, {type, "text/plain"}}},
    };

    auto adapter = std::make_shared<HttpCoroutineAdapter>("udpPortTest");
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        // Declared inside the loop so that it ends with each row. Otherwise gMessageSystem would
        // still be set when a row without a message system follows.
        std::optional<MessageSystemScope> messageSystem;
        if (c.messageSystem)
        {
            messageSystem.emplace(13005);
        }
        // Stays null for rows without caller headers, so these also cover the adapter making the
        // list itself.
        HttpHeaders::ptr_t headers;
        if (!c.callerHeaders.empty())
        {
            headers = std::make_shared<HttpHeaders>();
            for (const auto& header : c.callerHeaders)
            {
                headers->append(header.first, header.second);
            }
        }
        // The raw call to the echo route returns the request as it was sent, so each row can check
        // its own headers from its own reply.
        const QDSD result = run(
            [&]() { return adapter->getRawAndSuspend(mRequest, mServer.url("/echo"), nullptr, headers); });

        EXPECT_EQ(c.sent, headersNamed(echoedRequest(result), {accept, type, port}));
    }
}

TEST_F(HttpCoroutineAdapterTest, FileBodiesArriveByteForByte)
{
    qdtest::TempHome home;
    DiskCacheScope cache(home);
    // The length is given because the text starts with a zero byte and would otherwise be empty.
    // It is 4 bytes up to \xff, 9 for " payload " with its spaces, and 2 at the end: 15.
    const std::string bytes("\0\r\n\xff payload \x01\x7f", 15);
    home.writeFile("upload.bin", bytes);

    QDUUID cached;
    cached.generate();
    QDUUID missing;
    missing.generate();
    // The asset has to be in the cache before the request that reads it. Without it the third body
    // below would prove nothing, so a failed write ends the test.
    ASSERT_TRUE(QDFileSystem(cached, QDAssetType::AT_NOTECARD, QDFileSystem::WRITE)
                    .write(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::int32_t(bytes.size())));

    auto adapter = std::make_shared<HttpCoroutineAdapter>("fileTest");
    const std::string url = mServer.url("/echo");
    run([&]() { return adapter->postFileAndSuspend(mRequest, url, home.path("upload.bin")); });
    run([&]() { return adapter->postFileAndSuspend(mRequest, url, home.path("absent.bin")); });
    run([&]() { return adapter->postFileAndSuspend(mRequest, url, cached, QDAssetType::AT_NOTECARD); });
    const QDSD result =
        run([&]() { return adapter->postFileAndSuspend(mRequest, url, missing, QDAssetType::AT_NOTECARD); });
    EXPECT_TRUE(result["http_result"]["success"].asBoolean());

    const std::vector<Request> sent = mServer.requests();
    ASSERT_EQ(4u, sent.size());
    // In the order of the calls above: file, absent file, cached asset, missing asset. A source
    // that cannot be found does not stop the request; it is sent with an empty body, and the last
    // result even reports success.
    const std::vector<std::string> bodies = {bytes, "", bytes, ""};
    for (std::size_t i = 0; i < sent.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ("POST", sent[i].method);
        EXPECT_EQ(bodies[i], sent[i].body);
        EXPECT_EQ("application/qdsd+xml", sent[i].header("Content-Type"));
    }
}

TEST_F(HttpCoroutineAdapterTest, EachOperationSendsItsMethodAndBodyAndUsesItsHandler)
{
    auto adapter = std::make_shared<HttpCoroutineAdapter>("operationTest");
    const std::string url = mServer.url("/echo");
    QDSD body = QDSD::emptyMap();
    body["name"] = "value";
    std::ostringstream xml;
    QDSDSerialize::toXML(body, xml);
    // Nine bytes: "raw", a zero byte and "bytes". The zero shows that the body is sent by length
    // and not cut off as a C string.
    const std::string rawBytes("raw\0bytes", 9);
    // Makes a new buffer on each call, so that no two cases share one.
    auto buffer = [&rawBytes]()
    {
        HttpCoroutineAdapter::BufferPtr data(new QDCore::BufferArray, false);
        data->append(rawBytes.data(), rawBytes.size());
        return data;
    };

    // The echo reply is no QDSD and no JSON: the QDSD handler succeeds with
    // nothing, the JSON handler fails to parse it, the raw handler keeps it.
    enum Handler
    {
        QDSD_REPLY,
        JSON_REPLY,
        RAW_REPLY
    };
    struct Case
    {
        std::function<QDSD()> call;
        std::string method;
        std::string body;
        Handler handler;
    };
    // The calls are only stored here and run one at a time in the loop below. They refer to the
    // locals above, which outlive the list.
    const std::vector<Case> cases = {
        {[&]() { return adapter->postAndSuspend(mRequest, url, body); }, "POST", xml.str(), QDSD_REPLY},
        {[&]() { return adapter->postAndSuspend(mRequest, url, buffer()); }, "POST", rawBytes, QDSD_REPLY},
        {[&]() { return adapter->postRawAndSuspend(mRequest, url, buffer()); }, "POST", rawBytes, RAW_REPLY},
        {[&]() { return adapter->putAndSuspend(mRequest, url, body); }, "PUT", xml.str(), QDSD_REPLY},
        {[&]() { return adapter->patchAndSuspend(mRequest, url, body); }, "PATCH", xml.str(), QDSD_REPLY},
        {[&]() { return adapter->getAndSuspend(mRequest, url); }, "GET", "", QDSD_REPLY},
        {[&]() { return adapter->getRawAndSuspend(mRequest, url); }, "GET", "", RAW_REPLY},
        {[&]() { return adapter->getJsonAndSuspend(mRequest, url); }, "GET", "", JSON_REPLY},
        {[&]() { return adapter->deleteJsonAndSuspend(mRequest, url); }, "DELETE", "", JSON_REPLY},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.method + " case " + std::to_string(i));
        const QDSD result = run(c.call);
        const std::vector<Request> sent = mServer.requests();
        // The server keeps the requests of earlier cases too, so case i finds its own at index i.
        // The assertion protects that access and also catches a call that sent more than one
        // request.
        ASSERT_EQ(i + 1, sent.size());
        EXPECT_EQ(c.method, sent[i].method);
        EXPECT_EQ(c.body, sent[i].body);

        const QDSD status = result["http_result"];
        EXPECT_EQ(c.handler != JSON_REPLY, status["success"].asBoolean());
        // The server answers 200 in every case. The 499 comes from the JSON handler, which reports
        // a body it cannot parse as a failure with that type.
        EXPECT_EQ(c.handler == JSON_REPLY ? 499 : 200, status["type"].asInteger());
        EXPECT_EQ(c.handler == RAW_REPLY, result.has("raw"));
        if (c.handler == RAW_REPLY)
        {
            const QDSD::Binary echo = result["raw"].asBinary();
            const std::string text(echo.begin(), echo.end());
            // Position 0 means that the echoed text begins with the request line, for example "GET
            // /echo HTTP/1.1".
            EXPECT_EQ(0u, text.find(c.method + " /echo HTTP/1.1"));
        }
    }
}

TEST_F(HttpCoroutineAdapterTest, BodiesAndMethodsReachTheServer)
{
    auto adapter = std::make_shared<HttpCoroutineAdapter>("bodyTest");
    const std::string url = mServer.url("/echo");
    auto destination = std::make_shared<HttpHeaders>();
    destination->append("Destination", "/first");

    qdtest::LogCapture log;
    QDSD secret = QDSD::emptyMap();
    secret["password"] = "hunter2";
    run([&]() { return adapter->putJsonAndSuspend(mRequest, url, secret, HttpHeaders::ptr_t()); });
    EXPECT_FALSE(log.contains(QDError::LEVEL_WARN, "hunter2"));
    // The masked text is {"password":"hunter2"} and a line feed: 10 characters for the quoted key,
    // 9 for the quoted value, 3 for braces and colon, and 1 for the line feed make 23.
    EXPECT_TRUE(log.contains(QDError::LEVEL_DEBUG, "JSON Generates: \"[masked 23 bytes]\""));
    run([&]() { return adapter->postJsonAndSuspend(mRequest, url, QDSD::emptyMap(), HttpHeaders::ptr_t()); });
    // An empty map is logged as it is, with its line feed escaped.
    EXPECT_TRUE(log.contains(QDError::LEVEL_DEBUG, "JSON Generates: \"{}\\n\""));
    run([&]() { return adapter->postFileAndSuspend(mRequest, url, "/nonexistent/qdc8/file"); });
    run([&]() { return adapter->copyAndSuspend(mRequest, url, "/second", nullptr, destination); });
    run([&]() { return adapter->deleteAndSuspend(mRequest, url); });

    std::vector<Request> sent = mServer.requests();
    ASSERT_EQ(5u, sent.size());
    EXPECT_EQ("PUT", sent[0].method);
    EXPECT_EQ("{\"password\":\"hunter2\"}\n", sent[0].body);
    // Removing the PUT moves the others down by one: from here 0 is the JSON post, 1 the file
    // post, 2 the copy and 3 the delete.
    sent.erase(sent.begin());
    EXPECT_EQ("POST", sent[0].method);
    EXPECT_EQ("{}\n", sent[0].body);
    EXPECT_EQ("POST", sent[1].method);
    EXPECT_EQ("", sent[1].body);
    EXPECT_EQ("COPY", sent[2].method);
    // Collects all values of this header, since the copy call adds its own destination after the
    // caller's instead of replacing it. Both are sent, in that order.
    std::vector<std::string> destinations;
    for (const auto& header : sent[2].headers)
    {
        if (strcasecmp(header.first.c_str(), "Destination") == 0)
        {
            destinations.push_back(header.second);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"/first", "/second"}), destinations);
    EXPECT_EQ("DELETE", sent[3].method);
}

TEST_F(HttpCoroutineAdapterTest, CancelResumesTheWaitingCoroutineWithCancelledResult)
{
    auto adapter = std::make_shared<HttpCoroutineAdapter>("cancelTest");
    std::optional<QDSD> result;
    launch([&]() { return adapter->getAndSuspend(mRequest, mServer.url("/slow")); }, result);
    // No frame has been run yet, so the test relies on launch carrying the call as far as its wait
    // before returning. Once the server holds the request, the cancel below is sure to meet one in
    // flight.
    ASSERT_TRUE(mServer.waitForSlowWaiting(1));
    EXPECT_TRUE(adapter->isSuspended());

    qdtest::LogCapture log;
    adapter->cancelSuspendedOperation();
    EXPECT_EQ(1u, log.count("Canceling yielding request!"));
    // The adapter is idle as soon as the cancel returns, before a frame has let the coroutine go
    // on and store its result.
    EXPECT_FALSE(adapter->isSuspended());

    ASSERT_TRUE(runUntil([&]() { return result.has_value(); }));
    const QDSD status = (*result)[HttpCoroutineAdapter::HTTP_RESULTS];
    EXPECT_FALSE(status["success"].asBoolean());
    EXPECT_EQ(2, status["type"].asInteger());
    // A cancelled request gives type 2 with status 3, while a refused one gives type 2 with status
    // 2, so callers can tell them apart by status.
    EXPECT_EQ(3, status["status"].asInteger());

    // Completions still on their way (the cancel operation's own) reach a
    // handler whose call has returned and are dropped.
    for (int frame = 0; frame < 20; ++frame)
    {
        mFrames->runFrame();
    }

    // Cleared so that the count below covers the second cancel alone. With nothing waiting, it
    // must do nothing and log nothing.
    log.clear();
    adapter->cancelSuspendedOperation();
    EXPECT_EQ(0u, log.size());
}

TEST_F(HttpCoroutineAdapterTest, AdaptersOfOneNameReceiveOnlyTheirOwnResults)
{
    auto first = std::make_shared<HttpCoroutineAdapter>("sameName");
    auto second = std::make_shared<HttpCoroutineAdapter>("sameName");
    std::optional<QDSD> slowResult;
    std::optional<QDSD> fastResult;
    launch([&]() { return first->getAndSuspend(mRequest, mServer.url("/slow")); }, slowResult);
    // Makes sure that the first request is held at the server before the second starts, so both
    // adapters wait at the same time.
    ASSERT_TRUE(mServer.waitForSlowWaiting(1));
    launch([&]() { return second->getAndSuspend(mRequest, mServer.url("/status/404")); }, fastResult);

    ASSERT_TRUE(runUntil([&]() { return fastResult.has_value(); }));
    // If replies were matched by adapter name, the 404 could have woken the first coroutine, which
    // is still waiting here.
    EXPECT_FALSE(slowResult.has_value());
    EXPECT_EQ(404, (*fastResult)["http_result"]["type"].asInteger());

    mServer.releaseSlow();
    ASSERT_TRUE(runUntil([&]() { return slowResult.has_value(); }));
    EXPECT_EQ(200, (*slowResult)["http_result"]["type"].asInteger());
    EXPECT_EQ(mServer.url("/slow"), (*slowResult)["http_result"]["url"].asString());
}

TEST_F(HttpCoroutineAdapterTest, StoppingWhileWaitingLeavesTheAdapterIdle)
{
    QD_SKIP_THROWS_IN_COROUTINES();
    auto adapter = std::make_shared<HttpCoroutineAdapter>("stopTest");
    std::optional<QDSD> result;
    launch([&]() { return adapter->getAndSuspend(mRequest, mServer.url("/slow")); }, result);
    ASSERT_TRUE(mServer.waitForSlowWaiting(1));
    EXPECT_TRUE(adapter->isSuspended());

    EXPECT_TRUE(mFrames->endCoroutines());
    // Ending the coroutine leaves the call without a return value, so the result is never stored.
    EXPECT_FALSE(result.has_value());
    EXPECT_FALSE(adapter->isSuspended());

    // The reply still arrives, for a handler whose call is over: it is
    // dropped, not posted into the released reply channel. A later request
    // on the same request object marks when the replies have come back.
    mServer.releaseSlow();
    ASSERT_TRUE(mServer.waitForRequests(1));
    auto sentinel = std::make_shared<qdtest::SentinelHandler>();
    ASSERT_NE(QDCore::HTTP_HANDLE_INVALID,
              mRequest->requestGet(0, 0, mServer.url("/status/200"), nullptr, nullptr, sentinel));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Replies are delivered by update, which is called by hand here because the coroutines have
    // been ended. The deadline turns a lost reply into a failed check instead of an endless loop.
    while (!sentinel->mDone && std::chrono::steady_clock::now() < deadline)
    {
        mRequest->update(0);
        std::this_thread::yield();
    }
    EXPECT_TRUE(sentinel->mDone);
    EXPECT_FALSE(result.has_value());
}

TEST_F(HttpCoroutineAdapterTest, CallbackRequestsReportToTheMatchingCallable)
{
    std::vector<std::string> calls;
    QDSD successResult;
    QDSD failureStatus;
    auto success = [&](const QDSD& result)
    {
        calls.push_back("success");
        successResult = result;
    };
    auto failure = [&](const QDSD& status)
    {
        calls.push_back("failure");
        failureStatus = status;
    };

    HttpCoroutineAdapter::callbackHttpGet(mServer.url("/status/200"), success, failure);
    // Waits for the first request to finish before starting the second, which fixes the order of
    // the entries in calls.
    ASSERT_TRUE(runUntil([&]() { return calls.size() == 1; }));
    HttpCoroutineAdapter::callbackHttpPost(mServer.url("/status/404"), QDSD::emptyMap(), success, failure);
    ASSERT_TRUE(runUntil([&]() { return calls.size() == 2; }));

    EXPECT_EQ((std::vector<std::string>{"success", "failure"}), calls);
    EXPECT_TRUE(successResult["http_result"]["success"].asBoolean());
    EXPECT_EQ(404, failureStatus["type"].asInteger());
    // The two callables receive different things: success gets the whole result with the status
    // under "http_result", failure gets that inner status map directly.
    EXPECT_FALSE(failureStatus.has("http_result"));

    // Without callables a failing request ends quietly.
    HttpCoroutineAdapter::callbackHttpGet(mServer.url("/status/404"));
    // With no callable to record the end, the test waits until no coroutine is left alive.
    ASSERT_TRUE(runUntil([]() { return qdtest::FrameRunner::liveCoroutines() == 0; }));
    EXPECT_EQ(2u, calls.size());
}

TEST_F(HttpCoroutineAdapterTest, MessagePostLogsOnlyTheOutcomeMessage)
{
    qdtest::LogCapture log;
    HttpCoroutineAdapter::messageHttpPost(mServer.url("/status/200"), QDSD::emptyMap(), "sent", "lost");
    HttpCoroutineAdapter::messageHttpPost(mServer.url("/status/404"), QDSD::emptyMap(), "sent", "lost");
    // Both requests are under way together and may finish in either order, so the checks below
    // look only at which messages appear and how often.
    ASSERT_TRUE(runUntil([]() { return qdtest::FrameRunner::liveCoroutines() == 0; }));

    EXPECT_TRUE(log.contains("HttpCoroutineAdapter Success 'sent' for " + mServer.url("/status/200")));
    EXPECT_TRUE(
        log.contains("HttpCoroutineAdapter Possible failure 'lost' for " + mServer.url("/status/404")));
    EXPECT_EQ(1u, log.count("Success 'sent'"));
    EXPECT_EQ(1u, log.count("Possible failure 'lost'"));
    EXPECT_EQ(2u, mServer.requestCount());
}

TEST(HttpCoroutineAdapterRefusedTest, RefusedRequestGivesImmediateErrorResult)
{
    qdtest::LogCapture log;
    HttpRequest::destroyService();
    auto request = std::make_shared<HttpRequest>();
    HttpCoroutineAdapter adapter("refusedTest");
    const std::string url = "http://127.0.0.1:9/refused";

    log.clear();
    // Called outside a coroutine, which works only because the request is refused before the
    // adapter would have to wait.
    const QDSD result = adapter.getAndSuspend(request, url);

    // The result holds the status map and nothing else. It has no headers either, since there was
    // no reply to take them from.
    ASSERT_EQ(1, result.size());
    const QDSD status = result["http_result"];
    EXPECT_FALSE(status["success"].asBoolean());
    EXPECT_EQ(2, status["type"].asInteger());
    EXPECT_EQ(2, status["status"].asInteger());
    EXPECT_EQ(url, status["url"].asString());
    EXPECT_FALSE(status.has("headers"));
    EXPECT_FALSE(adapter.isSuspended());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Error posting to " + url + " Status=2 message = "));
}

TEST(HttpCoroutineAdapterHeadersTest, NullHeadersGetTheDefaults)
{
    HttpHeaders::ptr_t headers;
    // Takes the pointer by reference and puts a new list into it when it is null.
    HttpCoroutineAdapter::checkDefaultHeaders(headers);
    ASSERT_TRUE(headers);
    std::vector<HttpHeaders::header_t> expected{{"Accept", "application/qdsd+xml"},
                                                {"Content-Type", "application/qdsd+xml"}};
    EXPECT_EQ(expected, std::vector<HttpHeaders::header_t>(headers->begin(), headers->end()));

    // A second pass finds both defaults present and must add nothing, so a list can be checked
    // repeatedly without growing.
    HttpCoroutineAdapter::checkDefaultHeaders(headers);
    EXPECT_EQ(expected, std::vector<HttpHeaders::header_t>(headers->begin(), headers->end()));
}

} // namespace
