/*
 * Drives the libcurl transport against local test servers and checks what goes over the wire and
 * what each request ends with. The fixture joins a policy and a transport without a service
 * thread, so a test adds requests directly and then turns the transport loop until the transfers
 * have ended. From there the tests read the status, body and handles off the request, and the
 * received headers off the server. Further tests cover waiting and waking across threads, the
 * handle cache and reuse of its handles, option settings, fatal misuse, and one full run through
 * the request queue, service thread and reply queue. Statistics are shared by the whole process,
 * so counts are compared with a value taken beforehand.
 */
#include "_httplibcurl.h"
#include "_httpoprequest.h"
#include "_httppolicy.h"
#include "_httpreplyqueue.h"
#include "_httprequestqueue.h"
#include "_httpservice.h"
#include "bufferarray.h"
#include "httpoptions.h"
#include "httpresponse.h"
#include "httpstats.h"

#include "qdhttptestserver.h"
#include "qdlogcapture.h"
#include "qdtemphome.h"
#include "qdscopedenv.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using QDCore::BufferArray;
using QDCore::HttpHeaders;
using QDCore::HttpLibcurl;
using QDCore::HttpOpRequest;
using QDCore::HttpOptions;
using QDCore::HttpPolicy;
using QDCore::HttpStatus;

// A null body reads as an empty text. The string gets its full size first, because read() copies
// into memory that must already be there.
std::string bodyText(const BufferArray* body)
{
    std::string text(body ? body->size() : 0, '\0');
    if (body)
    {
        body->read(0, text.data(), text.size());
    }
    return text;
}

// A transport with its scheduler and no service thread: the test starts
// transfers as the scheduler would and turns the loop itself.
class HttpLibcurlTest : public ::testing::Test
{
protected:
    // Policy and transport each need the other, so both start without a partner and are joined
    // once both exist.
    HttpLibcurlTest() : mPolicy(nullptr), mTransport(nullptr)
    {
        mPolicy.setTransport(&mTransport);
        mTransport.setPolicy(&mPolicy);
    }

    // Ends transfers that a test left running while the policy is still alive. It also runs after
    // tests that called shutdown() themselves, so a second call has to be harmless.
    ~HttpLibcurlTest() override { mTransport.shutdown(); }

    void start(int classes = 1)
    {
        // Counts from 1 because the policy already has class 0. The classes are created before the
        // transport starts, so that both sides agree on their number.
        for (int c = 1; c < classes; ++c)
        {
            mPolicy.createPolicyClass();
        }
        mTransport.start(classes);
    }

    // Options that never retry, so that failures end at once.
    static HttpOptions::ptr_t noRetries()
    {
        auto options = std::make_shared<HttpOptions>();
        options->setRetries(0);
        return options;
    }

    // The default argument is evaluated at each call, so each request gets an options object of
    // its own. Passing nullptr means no options at all, which is a different case. The request
    // goes straight to the transport, past the queues.
    HttpOpRequest::ptr_t get(const std::string& url, const HttpOptions::ptr_t& options = noRetries())
    {
        auto op = std::make_shared<HttpOpRequest>();
        op->setupGet(0, 0, url, options, nullptr);
        mTransport.addOp(op);
        return op;
    }

    // Turns the loop until no transfer runs, waiting for socket activity
    // between turns.
    void runUntilIdle()
    {
        // With waits of at most 20 ms each, 2000 turns limit the waiting to about 40 seconds, so a
        // stuck transfer fails the test instead of hanging it.
        for (int turn = 0; turn < 2000; ++turn)
        {
            mTransport.processTransport();
            if (!mTransport.getActiveCount())
            {
                return;
            }
            // Waits on the first class that has a transfer running.
            int busy = 0;
            // The total is not zero at this point, so some class has a transfer and the search
            // stops before it reaches an id that the transport would reject.
            while (!mTransport.getActiveCountInClass(busy))
            {
                ++busy;
            }
            curl_multi_wait(mTransport.getMultiHandle(busy), nullptr, 0, 20, nullptr);
        }
        // This leaves the helper alone; the test that called it goes on to its own checks.
        FAIL() << "transfers did not end";
    }

    // Turns the loop until the request's transfer has ended.
    void runUntilIdleOf(const HttpOpRequest::ptr_t& op)
    {
        // Looks at this one request, so the loop can end while transfers of other requests are
        // still running.
        for (int turn = 0; turn < 2000 && op->mCurlActive; ++turn)
        {
            mTransport.processTransport();
            if (op->mCurlActive)
            {
                curl_multi_wait(mTransport.getMultiHandle(int(op->mReqPolicy)), nullptr, 0, 20, nullptr);
            }
        }
        ASSERT_FALSE(op->mCurlActive) << "the transfer did not end";
    }

    // Turns the loop until the server holds count slow replies.
    void runUntilSlow(qdtest::HttpTestServer& server, std::size_t count)
    {
        for (int turn = 0; turn < 2000 && server.slowWaiting() < count; ++turn)
        {
            mTransport.processTransport();
            curl_multi_wait(mTransport.getMultiHandle(0), nullptr, 0, 20, nullptr);
        }
        // The loop ends at count or more; this check also rejects more held replies than the test
        // asked for.
        ASSERT_EQ(count, server.slowWaiting());
    }

    // Declared before the transport and therefore destroyed after it, so the transport never
    // outlives the policy it points to.
    HttpPolicy mPolicy;
    HttpLibcurl mTransport;
};

TEST_F(HttpLibcurlTest, ReplyCodesBecomeStatuses)
{
    qdtest::HttpTestServer server;
    start();
    struct Case
    {
        std::string path;
        HttpStatus status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"/status/200", HttpStatus(200), "ok"},
        {"/status/204", HttpStatus(204), ""},
        {"/status/404", HttpStatus(404), "status 404"},
        {"/redirect", HttpStatus(200), "ok"},
    };
    // Redirects are turned on for the sake of the /redirect row, which then ends with the status
    // and body of the page it leads to.
    auto options = noRetries();
    options->setFollowRedirects(true);
    // Kept in the order of the cases, so that the checks below can pair both by index. The four
    // transfers run together.
    std::vector<HttpOpRequest::ptr_t> ops;
    for (const Case& c : cases)
    {
        ops.push_back(get(server.url(c.path), options));
    }
    runUntilIdle();
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].path);
        EXPECT_EQ(cases[i].status, ops[i]->mStatus);
        EXPECT_EQ(cases[i].body, bodyText(ops[i]->mReplyBody));
        EXPECT_FALSE(ops[i]->mCurlActive);
        // A finished request no longer holds an easy handle; it has been given back by the time
        // the loop is idle.
        EXPECT_EQ(nullptr, ops[i]->mCurlHandle);
    }
    // Compares the ten characters of "text/plain" and leaves out any parameters that follow the
    // type.
    EXPECT_EQ("text/plain", ops[0]->mReplyConType.substr(0, 10));
    EXPECT_EQ(2.0, ops[0]->mStatsSizeDownload);
    EXPECT_EQ(0, mTransport.getActiveCountInClass(0));
}

TEST_F(HttpLibcurlTest, ReplyCodesOutsideTheHttpRangeAreRefused)
{
    qdtest::HttpTestServer server;
    qdtest::TempHome home;
    home.writeFile("reply.txt", "ok");
    start();
    // libcurl itself may refuse a status line with such a code; either way
    // the reply must end as a failure, never as a success.
    for (const char* code : {"1000", "099"})
    {
        SCOPED_TRACE(code);
        qdtest::LogCapture log;
        auto op = get(server.url(std::string("/rawstatus/") + code));
        runUntilIdle();
        EXPECT_FALSE(bool(op->mStatus));
        // Which branch runs depends on the libcurl in use: it may reject the status line itself,
        // or pass the code on to the transport's own range check.
        if (op->mStatus.getType() == HttpStatus::TYPE_CURL_EASY)
        {
            const HttpStatus refusals[] = {
                HttpStatus(HttpStatus::TYPE_CURL_EASY, CURLE_UNSUPPORTED_PROTOCOL),
                HttpStatus(HttpStatus::TYPE_CURL_EASY, CURLE_WEIRD_SERVER_REPLY)};
            EXPECT_TRUE(op->mStatus == refusals[0] || op->mStatus == refusals[1]) << op->mStatus.toString();
        }
        else
        {
            EXPECT_EQ(HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_BAD_HTTP_STATUS), op->mStatus);
            // The code is logged as a number, so "099" appears as 99 without its leading zero.
            EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, std::string("Invalid HTTP response code (") +
                                                              std::to_string(std::atoi(code)) +
                                                              ") received from server."));
        }
    }

    // A transfer that succeeds without any reply code (0) is refused by the
    // range check.
    qdtest::LogCapture log;
    // A file URL involves no HTTP reply, so libcurl succeeds and reports 0 as the reply code. The
    // body has been read all the same, as the last check shows.
    auto op = get("file://" + home.path("reply.txt"));
    runUntilIdle();
    EXPECT_EQ(HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_BAD_HTTP_STATUS), op->mStatus);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Invalid HTTP response code (0) received from server."));
    EXPECT_EQ("ok", bodyText(op->mReplyBody));
}

TEST_F(HttpLibcurlTest, TransferTimeoutEndsTheTransfer)
{
    qdtest::HttpTestServer server;
    start();
    auto options = noRetries();
    // One second is enough, since the server holds the reply to /slow until it is released.
    options->setTransferTimeout(1);
    auto op = get(server.url("/slow"), options);
    // The options set no connect timeout, so the request reports its default of 30 seconds,
    // untouched by the shorter transfer timeout.
    EXPECT_EQ(30, op->getConnectTimeout());
    EXPECT_EQ(1, op->getTransferTimeout());
    runUntilIdle();
    EXPECT_EQ(HttpStatus(HttpStatus::TYPE_CURL_EASY, CURLE_OPERATION_TIMEDOUT), op->mStatus);
    server.releaseSlow();
}

TEST_F(HttpLibcurlTest, AssetClassesAskForHttp2WhenTheEnvironmentSaysSo)
{
    if (!(curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_HTTP2))
    {
        GTEST_SKIP() << "libcurl without HTTP/2";
    }
    qdtest::HttpTestServer server;
    start(2);
    // Class 0 asks for pipelining and class 1 does not. Together with the environment variable
    // this gives the three rows below, of which just class 0 with the variable set offers an
    // upgrade.
    mPolicy.getClassOptions(0).mPipelining = 2;
    mPolicy.getClassOptions(1).mPipelining = 1;
    struct Case
    {
        int policyClass;
        const char* variable;
        bool upgrade;
    };
    const Case cases[] = {{0, "1", true}, {0, nullptr, false}, {1, "1", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.policyClass) + (c.variable ? " with" : " without"));
        // The number of requests so far is also the index of the next one in the server's list.
        const std::size_t before = server.requestCount();
        auto op = std::make_shared<HttpOpRequest>();
        op->setupGet(c.policyClass, 0, server.url("/echo"), noRetries(), nullptr);
        {
            // The variable is set just while the request is added and is restored before the loop
            // turns. The decision must therefore be made when the transfer is prepared.
            qdtest::ScopedEnv env("VIEWERASSET", c.variable);
            mTransport.addOp(op);
        }
        runUntilIdle();
        EXPECT_EQ(HttpStatus(200), op->mStatus);
        ASSERT_EQ(before + 1, server.requestCount());
        const auto request = server.requests()[before];
        // An HTTP/1.1 client offers cleartext HTTP/2 with "Upgrade: h2c" and an HTTP2-Settings
        // header. The server stays with HTTP/1.1 here, so the echoed request shows the offer too.
        EXPECT_EQ(c.upgrade ? "h2c" : "", request.header("Upgrade"));
        EXPECT_EQ(c.upgrade, !request.header("HTTP2-Settings").empty());
        EXPECT_EQ(c.upgrade, bodyText(op->mReplyBody).find("Upgrade: h2c\r\n") != std::string::npos);
    }
}

TEST_F(HttpLibcurlTest, HostNameIsCheckedEvenWhenTheCertificateCallbackAccepts)
{
    qdtest::HttpTestServer server(qdtest::HttpTestServer::Mode::TLS_OTHER_HOST);
    // With the signing CA known, the chain itself is valid and the host name is the one thing left
    // to refuse.
    mPolicy.getGlobalOptions().set(QDCore::HttpRequest::OPT_CA_FILE, server.caFile());
    start();
    int checks = 0;
    const QDCore::HttpRequest::SSLVerifyCallback accept =
        [&](const std::string&, const QDCore::HttpHandler::ptr_t&, void*)
    {
        // The count shows that the callback really ran and accepted, so a refusal can only come
        // from the host name check.
        ++checks;
        return HttpStatus();
    };
    struct Case
    {
        bool callback;
        bool verifyHost;
        HttpStatus status;
    };
    const HttpStatus refused(HttpStatus::TYPE_CURL_EASY, CURLE_PEER_FAILED_VERIFICATION);
    // The expected status follows the second column alone: accepting in the callback does not
    // rescue a wrong host name, and without the host check the request passes with or without a
    // callback.
    const Case cases[] = {
        {true, true, refused},
        {true, false, HttpStatus(200)},
        {false, true, refused},
        {false, false, HttpStatus(200)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.callback ? "callback" : "no callback") +
                     (c.verifyHost ? ", host checked" : ", host not checked"));
        // Changed while the transport is running; the next request must see the new setting, and
        // nullptr must take the callback of the previous row away.
        mPolicy.getGlobalOptions().mSslCtxCallback = c.callback ? accept : nullptr;
        checks = 0;
        auto options = noRetries();
        options->setSSLVerifyHost(c.verifyHost);
        auto op = get(server.url("/status/200"), options);
        runUntilIdle();
        EXPECT_EQ(c.status, op->mStatus);
        EXPECT_EQ(c.callback ? 1 : 0, checks);
    }
}

TEST_F(HttpLibcurlTest, RequestWithoutAnEasyHandleIsReplied)
{
    qdtest::LogCapture log;
    start();
    // Makes each attempt to create an easy handle fail, as it would when memory runs out.
    mTransport.getHandleCache().setHandleMaker([]() -> CURL* { return nullptr; });
    auto queue = std::make_shared<QDCore::HttpReplyQueue>();
    auto op = std::make_shared<HttpOpRequest>();
    op->setupGet(0, 0, "http://127.0.0.1:9/", nullptr, nullptr);
    op->setReplyPath(queue, nullptr);
    // There is no loop turn after this call: the failure is set and the reply queued before
    // addOp() returns. A request dropped here would leave its caller waiting forever.
    mTransport.addOp(op);

    EXPECT_EQ(HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_BAD_ALLOC), op->mStatus);
    EXPECT_EQ(op, queue->fetchOp());
    EXPECT_EQ(0, mTransport.getActiveCountInClass(0));
    EXPECT_FALSE(op->mCurlActive);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Failed to allocate libcurl easy handle.  Continuing."));
}

TEST_F(HttpLibcurlTest, TracingShowsStagesAndHeadersButNoCredentials)
{
    qdtest::HttpTestServer server;
    start();
    // Below the header level only the stages are traced; without tracing
    // nothing is.
    for (int level : {QDCore::TRACE_NONE, QDCore::TRACE_STAGES})
    {
        SCOPED_TRACE(level);
        qdtest::LogCapture quiet;
        auto op = std::make_shared<HttpOpRequest>();
        op->mTracing = level;
        op->setupGet(0, 0, server.url("/status/200"), noRetries(), nullptr);
        mTransport.addOp(op);
        runUntilIdle();
        EXPECT_EQ(HttpStatus(200), op->mStatus);
        EXPECT_EQ(level == QDCore::TRACE_STAGES, quiet.contains("TRACE, ToActiveQueue, Handle:  "));
        EXPECT_EQ(level == QDCore::TRACE_STAGES, quiet.contains("TRACE, RequestComplete, Handle:  "));
        EXPECT_FALSE(quiet.contains("TRACE, LibcurlDebug"));
    }

    auto headers = std::make_shared<HttpHeaders>();
    // Three headers carry something confidential out, and the /cookie page sends a cookie back, so
    // masking is needed in both directions.
    headers->append("Authorization", "Basic auth-secret");
    headers->append("Proxy-Authorization", "Basic proxy-secret");
    headers->append("Cookie", "client=cookie-secret-out");
    qdtest::LogCapture log;
    auto op = std::make_shared<HttpOpRequest>();
    op->mTracing = QDCore::TRACE_HEADERS;
    op->setupGet(0, 0, server.url("/cookie"), noRetries(), headers);
    mTransport.addOp(op);
    runUntilIdle();
    EXPECT_EQ(HttpStatus(200), op->mStatus);
    // Two requests came from the loop above, so this one is the third and has index 2.
    ASSERT_EQ(3u, server.requestCount());
    // Masking applies to the log alone; the server still receives the real value.
    EXPECT_EQ("Basic auth-secret", server.requests()[2].header("Authorization"));

    std::ostringstream handle;
    handle << op->getHandle();
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "TRACE, ToActiveQueue, Handle:  " + handle.str() +
                                                      ", Actives:  1, Readies:  0"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "TRACE, RequestComplete, Handle:  " + handle.str() +
                                                      ", Status:  " + HttpStatus(200).toTerseString()));
    // The two blanks at the end stand where the carriage return and line feed were, which keeps a
    // header block on one log line.
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "TRACE, LibcurlDebug, Handle:  " + handle.str() +
                                                      ", Type:  HEADEROUT, Data:  GET /cookie HTTP/1.1  "));
    EXPECT_TRUE(log.contains("  Authorization: ********  "));
    EXPECT_TRUE(log.contains(", Type:  HEADERIN, Data:  Set-Cookie: ********  "));
    // Body data is traced by its size and not by its content: "ok" shows as 2 bytes.
    EXPECT_TRUE(log.contains(", Type:  DATAIN, Data:  2 Bytes"));
    // Matching is by substring, so "cookie-secret" also catches the longer value that the client
    // sent.
    for (const char* secret : {"auth-secret", "proxy-secret", "cookie-secret"})
    {
        EXPECT_FALSE(log.contains(secret)) << secret << testing::PrintToString(log.messages());
    }
}

TEST_F(HttpLibcurlTest, TransportFailureKeepsLibcurlCode)
{
    start();
    // Declared outside the block so that the address outlives the server, whose end closes the
    // port.
    std::string url;
    {
        // A port that just closed refuses connections.
        qdtest::HttpTestServer server;
        url = server.url("/status/200");
    }
    auto op = get(url);
    runUntilIdle();
    EXPECT_EQ(HttpStatus(HttpStatus::TYPE_CURL_EASY, CURLE_COULDNT_CONNECT), op->mStatus);
}

TEST_F(HttpLibcurlTest, ByteRangeGet)
{
    qdtest::HttpTestServer server;
    start();
    auto op = std::make_shared<HttpOpRequest>();
    // The arguments are offset and length, while the Range header names the last byte inclusively:
    // 100 + 50 - 1 gives 149.
    op->setupGetByteRange(0, 0, server.url("/range?size=1000"), 100, 50, noRetries(), nullptr);
    mTransport.addOp(op);
    runUntilIdle();
    EXPECT_EQ(HttpStatus(206), op->mStatus);
    EXPECT_EQ(100u, op->mReplyOffset);
    EXPECT_EQ(50u, op->mReplyLength);
    // The total comes from the reply, not from the request: the size in the URL tells the server
    // to pretend to a resource of 1000 bytes.
    EXPECT_EQ(1000u, op->mReplyFullLength);
    EXPECT_EQ(qdtest::HttpTestServer::patternBody(100, 50), bodyText(op->mReplyBody));
    ASSERT_EQ(1u, server.requestCount());
    EXPECT_EQ("bytes=100-149", server.requests()[0].header("Range"));
}

TEST_F(HttpLibcurlTest, PostSendsBodyAndHeadersInOrder)
{
    qdtest::HttpTestServer server;
    start();
    auto headers = std::make_shared<HttpHeaders>();
    headers->append("Content-Type", "application/qdsd+xml");
    headers->append("X-First", "1");
    BufferArray* body = new BufferArray();
    body->append("<qdsd/>", 7);
    auto op = std::make_shared<HttpOpRequest>();
    op->setupPost(0, 0, server.url("/echo"), body, noRetries(), headers);
    // Drops the test's own reference. The body is sent later, during the loop, so the request must
    // hold a reference of its own from setupPost() on.
    body->release();
    mTransport.addOp(op);
    runUntilIdle();
    EXPECT_EQ(HttpStatus(200), op->mStatus);
    ASSERT_EQ(1u, server.requestCount());
    const auto request = server.requests()[0];
    EXPECT_EQ("POST", request.method);
    EXPECT_EQ("<qdsd/>", request.body);
    // libcurl adds lines of its own around ours; ours keep their order.
    const std::vector<std::string> ours = {"Connection", "Keep-alive", "Content-Type", "X-First"};
    std::vector<std::string> names;
    for (const auto& header : request.headers)
    {
        // Keeps just the four names of interest, in the order received, so that lines added by
        // libcurl do not disturb the comparison.
        if (std::find(ours.begin(), ours.end(), header.first) != ours.end())
        {
            names.push_back(header.first);
        }
    }
    EXPECT_EQ(ours, names);
    EXPECT_EQ("keep-alive", request.header("Connection"));
    EXPECT_EQ("300", request.header("Keep-alive"));
    EXPECT_EQ("", request.header("Expect"));
    EXPECT_EQ("", request.header("Pragma"));
    EXPECT_EQ("7", request.header("Content-Length"));
}

TEST_F(HttpLibcurlTest, MethodsOnTheWire)
{
    qdtest::HttpTestServer server;
    start();
    auto headersOnly = noRetries();
    headersOnly->setHeadersOnly(true);
    // A null body means that none is passed to the setup call, and an empty contentLength means
    // that the header must be absent.
    struct Case
    {
        HttpOpRequest::EMethod method;
        const char* body;
        HttpOptions::ptr_t options;
        const char* wireMethod;
        const char* contentLength;
    };
    // POST and PUT without a body still announce a length of 0, while DELETE, COPY, GET and HEAD
    // send no length at all. The GET row has null options, which must work as well.
    const Case cases[] = {
        {HttpOpRequest::METHOD_POST, nullptr, noRetries(), "POST", "0"},
        {HttpOpRequest::METHOD_POST, "abc", noRetries(), "POST", "3"},
        {HttpOpRequest::METHOD_PUT, "put body", noRetries(), "PUT", "8"},
        {HttpOpRequest::METHOD_PUT, nullptr, noRetries(), "PUT", "0"},
        {HttpOpRequest::METHOD_PATCH, "{}", noRetries(), "PATCH", "2"},
        {HttpOpRequest::METHOD_DELETE, nullptr, noRetries(), "DELETE", ""},
        {HttpOpRequest::METHOD_COPY, nullptr, noRetries(), "COPY", ""},
        {HttpOpRequest::METHOD_GET, nullptr, nullptr, "GET", ""},
        {HttpOpRequest::METHOD_GET, nullptr, headersOnly, "HEAD", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.wireMethod) + (c.body ? " with a body" : ""));
        BufferArray* body = nullptr;
        if (c.body)
        {
            body = new BufferArray();
            body->append(c.body, std::strlen(c.body));
        }
        auto op = std::make_shared<HttpOpRequest>();
        const std::string url = server.url("/echo");
        switch (c.method)
        {
        case HttpOpRequest::METHOD_POST:
            op->setupPost(0, 0, url, body, c.options, nullptr);
            break;
        case HttpOpRequest::METHOD_PUT:
            op->setupPut(0, 0, url, body, c.options, nullptr);
            break;
        case HttpOpRequest::METHOD_PATCH:
            op->setupPatch(0, 0, url, body, c.options, nullptr);
            break;
        case HttpOpRequest::METHOD_DELETE:
            op->setupDelete(0, 0, url, c.options, nullptr);
            break;
        case HttpOpRequest::METHOD_COPY:
            op->setupCopy(0, 0, url, c.options, nullptr);
            break;
        // Takes both GET rows; the options with headers only turn the second one into HEAD on the
        // wire.
        default:
            op->setupGet(0, 0, url, c.options, nullptr);
            break;
        }
        // Releases the test's reference if there is a body; rows without one have nothing to
        // release.
        if (body)
        {
            body->release();
        }
        const std::size_t before = server.requestCount();
        mTransport.addOp(op);
        runUntilIdle();
        EXPECT_EQ(HttpStatus(200), op->mStatus);
        ASSERT_EQ(before + 1, server.requestCount());
        const auto request = server.requests()[before];
        EXPECT_EQ(c.wireMethod, request.method);
        EXPECT_EQ(c.body ? c.body : "", request.body);
        EXPECT_EQ(c.contentLength, request.header("Content-Length"));
        EXPECT_EQ("", request.header("Expect"));
        EXPECT_EQ("", request.header("Pragma"));
        EXPECT_FALSE(request.header("Accept-Encoding").empty());
        if (std::string(c.wireMethod) == "HEAD")
        {
            // No body buffer is created for HEAD, so the pointer is null and does not refer to an
            // empty buffer.
            EXPECT_EQ(nullptr, op->mReplyBody);
        }
    }

    // Without options redirects are followed.
    auto op = get(server.url("/redirect"), nullptr);
    runUntilIdle();
    EXPECT_EQ(HttpStatus(200), op->mStatus);
    EXPECT_EQ("ok", bodyText(op->mReplyBody));
}

TEST_F(HttpLibcurlTest, CertificateCheckFailureIsKept)
{
    qdtest::HttpTestServer server(qdtest::HttpTestServer::Mode::TLS);
    // A core status that libcurl could not produce. Finding it on the request proves that the
    // callback's own answer was kept and not replaced by libcurl's general certificate error.
    const HttpStatus rejected(HttpStatus::TYPE_CORE, QDCore::CORE_INVALID_ARG);
    int checks = 0;
    std::string checkedUrl;
    mPolicy.getGlobalOptions().set(QDCore::HttpRequest::OPT_CA_FILE, server.caFile());
    mPolicy.getGlobalOptions().set(QDCore::HttpRequest::OPT_SSL_VERIFY_CALLBACK,
                                   QDCore::HttpRequest::SSLVerifyCallback(
                                       [&](const std::string& url, const QDCore::HttpHandler::ptr_t&, void*)
                                       {
                                           ++checks;
                                           checkedUrl = url;
                                           return rejected;
                                       }));
    start();
    auto op = get(server.url("/status/200"));
    runUntilIdle();
    EXPECT_EQ(1, checks);
    // The callback receives the full request URL, path included, and not just the host.
    EXPECT_EQ(server.url("/status/200"), checkedUrl);
    EXPECT_EQ(rejected, op->mStatus);
}

TEST_F(HttpLibcurlTest, TlsPeerAndHostAreVerified)
{
    qdtest::HttpTestServer server(qdtest::HttpTestServer::Mode::TLS);
    mPolicy.getGlobalOptions().set(QDCore::HttpRequest::OPT_CA_FILE, server.caFile());
    start();
    auto trusted = get(server.url("/status/200"));
    runUntilIdle();
    EXPECT_EQ(HttpStatus(200), trusted->mStatus);

    // Without the signing CA the chain is refused by default.
    mPolicy.getGlobalOptions().mCAFile = "/nonexistent/ca.pem";
    auto untrusted = get(server.url("/status/200"));
    runUntilIdle();
    // Checks the kind of error and leaves the exact libcurl code open.
    EXPECT_EQ(HttpStatus::TYPE_CURL_EASY, untrusted->mStatus.getType());
    EXPECT_FALSE(bool(untrusted->mStatus));
}

TEST_F(HttpLibcurlTest, LoopSpeedAndCancel)
{
    qdtest::HttpTestServer server;
    start();
    EXPECT_EQ(QDCore::HttpService::SPEED_IDLE, mTransport.processTransport());
    auto slow = get(server.url("/slow"));
    runUntilSlow(server, 1);
    EXPECT_EQ(1, mTransport.getActiveCountInClass(0));
    EXPECT_EQ(QDCore::HttpService::SPEED_NORMAL, mTransport.processTransport());

    EXPECT_FALSE(mTransport.cancel(nullptr));
    // This request has a handle but was never added to the transport, so there is nothing to
    // cancel.
    auto waiting = std::make_shared<HttpOpRequest>();
    waiting->setupGet(0, 0, server.url("/status/200"), nullptr, nullptr);
    EXPECT_FALSE(mTransport.cancel(waiting->getHandle()));

    // Cancelling takes effect within the call: the status, the class count and the easy handle are
    // checked before the loop turns again. A second cancel of the same handle finds nothing and
    // returns false.
    EXPECT_TRUE(mTransport.cancel(slow->getHandle()));
    EXPECT_EQ(HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_OP_CANCELLED), slow->mStatus);
    EXPECT_EQ(0, mTransport.getActiveCountInClass(0));
    EXPECT_EQ(nullptr, slow->mCurlHandle);
    EXPECT_FALSE(mTransport.cancel(slow->getHandle()));
    EXPECT_EQ(QDCore::HttpService::SPEED_IDLE, mTransport.processTransport());
    server.releaseSlow();
}

TEST_F(HttpLibcurlTest, OptionChangeWaitsForRunningTransfers)
{
    qdtest::HttpTestServer server;
    start();
    std::vector<HttpOpRequest::ptr_t> running;
    for (int i = 0; i < 3; ++i)
    {
        running.push_back(get(server.url("/slow")));
    }
    runUntilSlow(server, 3);

    // Three transfers are running when the limit changes. The new value is not applied under them;
    // the class stalls until they have ended.
    mPolicy.getClassOptions(0).mConnectionLimit = 4;
    mTransport.policyUpdated(0);
    // A stalled class keeps the scheduler turning although nothing waits.
    EXPECT_EQ(QDCore::HTTP_SPEED_NORMAL, mPolicy.processReadyQueue());

    server.releaseSlow();
    runUntilIdle();
    for (const auto& op : running)
    {
        EXPECT_EQ(HttpStatus(200), op->mStatus);
    }
    // The turn that ended the last transfer did not yet apply the change, so the class still
    // counts as stalled until processTransport() runs once more.
    EXPECT_EQ(QDCore::HTTP_SPEED_NORMAL, mPolicy.processReadyQueue()) << "applied by the next pass only";
    mTransport.processTransport();
    EXPECT_EQ(QDCore::HTTP_SPEED_IDLE, mPolicy.processReadyQueue());
}

TEST_F(HttpLibcurlTest, ShutdownCancelsRunningTransfers)
{
    qdtest::HttpTestServer server;
    start();
    auto slow = get(server.url("/slow"));
    runUntilSlow(server, 1);
    mTransport.shutdown();
    EXPECT_EQ(HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_OP_CANCELLED), slow->mStatus);
    EXPECT_EQ(0, mTransport.getActiveCount());
    // The multi handles are gone after shutdown, and asking for one gives null.
    EXPECT_EQ(nullptr, mTransport.getMultiHandle(0));
    server.releaseSlow();
}

// Yields 0 for a type that has not been counted yet. The counts belong to the whole process and
// may include earlier tests, so callers compare against an earlier result.
std::int32_t resultCount(std::int32_t type)
{
    const auto codes = QDCore::HTTPStats::getInstance()->getResultCodes();
    const auto it = codes.find(type);
    return it == codes.end() ? 0 : it->second;
}

TEST_F(HttpLibcurlTest, CancelledTransfersAreCounted)
{
    qdtest::HttpTestServer server;
    start();
    const std::int32_t before = resultCount(HttpStatus::TYPE_CORE);
    auto first = get(server.url("/slow"));
    auto second = get(server.url("/slow"));
    runUntilSlow(server, 2);

    EXPECT_TRUE(mTransport.cancel(first->getHandle()));
    EXPECT_EQ(before + 1, resultCount(HttpStatus::TYPE_CORE));
    // Cancelling again finds no running transfer and must not count it twice.
    EXPECT_FALSE(mTransport.cancel(first->getHandle()));
    EXPECT_EQ(before + 1, resultCount(HttpStatus::TYPE_CORE));
    mTransport.shutdown();
    EXPECT_EQ(HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_OP_CANCELLED), second->mStatus);
    // Transfers ended by shutdown are counted like those cancelled one by one: the second request
    // brings the total to two above the start.
    EXPECT_EQ(before + 2, resultCount(HttpStatus::TYPE_CORE));
    server.releaseSlow();
}

TEST_F(HttpLibcurlTest, IdleConnectionsStayOpenForLaterRequests)
{
    // Eight transfers at once open eight connections; a single transfer in
    // between must not make libcurl close the idle ones.
    qdtest::HttpTestServer server;
    start();
    auto batch = [this, &server]()
    {
        std::vector<HttpOpRequest::ptr_t> ops;
        for (int i = 0; i < 8; ++i)
        {
            ops.push_back(get(server.url("/status/200")));
        }
        runUntilIdle();
        for (const auto& op : ops)
        {
            EXPECT_EQ(HttpStatus(200), op->mStatus);
        }
    };
    batch();
    const std::size_t opened = server.acceptedConnections();
    // None of the eight can share a connection while they overlap, so each opens its own. This is
    // the number the second batch must get by with.
    EXPECT_EQ(8u, opened);
    auto single = get(server.url("/status/200"));
    runUntilIdle();
    EXPECT_EQ(HttpStatus(200), single->mStatus);
    batch();
    // An unchanged count means that all eight requests of the second batch ran on connections left
    // from the first, so none was closed in between.
    EXPECT_EQ(opened, server.acceptedConnections());
}

// Counting from the service thread must never create the statistics: made
// off the main thread, they wait for the main thread, which may be waiting
// for the service thread.
TEST_F(HttpLibcurlTest, TransfersCountIntoExistingStatisticsOnly)
{
    qdtest::HttpTestServer server;
    start();
    auto post = [this, &server]()
    {
        BufferArray* body = new BufferArray();
        body->append("payload", 7);
        auto op = std::make_shared<HttpOpRequest>();
        op->setupPost(0, 0, server.url("/echo"), body, noRetries(), nullptr);
        body->release();
        mTransport.addOp(op);
        return op;
    };

    // Creates the statistics on the test's own thread, before the first transfer is counted.
    QDCore::HTTPStats* stats = QDCore::HTTPStats::getInstance();
    const float sentBefore = stats->getBytesSent();
    const float receivedBefore = stats->getBytesReceived();
    auto counted = post();
    runUntilIdle();
    ASSERT_EQ(HttpStatus(200), counted->mStatus);
    // The payload has 7 bytes; headers do not count as sent data.
    EXPECT_EQ(sentBefore + 7.0f, stats->getBytesSent());
    EXPECT_EQ(receivedBefore + float(counted->mReplyBody->size()), stats->getBytesReceived());

    // From here on a completed transfer and a cancelled one both reach the counting code without
    // an instance. Both paths must skip it, which instanceExists() confirms below.
    QDCore::HTTPStats::deleteSingleton();
    auto uncounted = post();
    runUntilIdle();
    auto slow = get(server.url("/slow"));
    runUntilSlow(server, 1);
    EXPECT_TRUE(mTransport.cancel(slow->getHandle()));
    EXPECT_EQ(HttpStatus(200), uncounted->mStatus);
    EXPECT_FALSE(QDCore::HTTPStats::instanceExists());
    server.releaseSlow();
    // Puts the instance back for the tests that follow in the same process.
    QDCore::HTTPStats::getInstance();
}

// Runs waitForActivity again and again on a thread of its own, as the
// service thread does, until told to end. libcurl may end a wait early for
// timers of its own, so no single wait is relied on.
class ActivityWaiter
{
public:
    // Returns once the thread is inside a wait that can be woken.
    explicit ActivityWaiter(HttpLibcurl& transport)
        : mTransport(transport), mEnd(false), mEnded(false), mThread([this]() { run(); })
    {
        // Needs a transfer that is already running, because waitForActivity() returns at once when
        // there is none and the thread might never be seen waiting.
        while (!mTransport.isWaiting())
        {
            std::this_thread::yield();
        }
    }

    // Lets the thread end after its current wait, waking its waits meanwhile
    // when asked to.
    void end(bool wake)
    {
        // Set before the first wakeup, so that a woken thread finds the flag and leaves its loop.
        mEnd = true;
        // One wakeup would not be enough. If it arrives after the thread has tested mEnd but
        // before it waits, it is lost and the thread starts another long wait; repeating it ends
        // that one too. Without waking, socket activity has to end the wait.
        while (!mEnded)
        {
            if (wake)
            {
                mTransport.wakeup();
            }
            std::this_thread::yield();
        }
        // Must be reached before the object is destroyed, since destroying a std::thread that has
        // not been joined terminates the program.
        mThread.join();
    }

    // Beyond the test runner's own limit: a wait that is not ended early
    // fails as a hang instead of passing late.
    static constexpr std::chrono::milliseconds WAIT_LIMIT{std::chrono::hours(1)};

private:
    void run()
    {
        while (!mEnd)
        {
            mTransport.waitForActivity(WAIT_LIMIT, nullptr);
        }
        // Set after the last wait, as the signal for end() to stop waking and join.
        mEnded = true;
    }

    HttpLibcurl& mTransport;
    std::atomic<bool> mEnd;
    std::atomic<bool> mEnded;
    // Declared last because members are initialised in this order: the thread starts at once and
    // reads the transport reference and the flags.
    std::thread mThread;
};

TEST_F(HttpLibcurlTest, WaitEndsOnWakeupOrWork)
{
    qdtest::HttpTestServer server;
    start();
    // Nothing runs: nothing to wait for.
    mTransport.waitForActivity(ActivityWaiter::WAIT_LIMIT, nullptr);
    EXPECT_FALSE(mTransport.isWaiting());

    auto slow = get(server.url("/slow"));
    runUntilSlow(server, 1);
    // Work already there: no wait.
    mTransport.waitForActivity(ActivityWaiter::WAIT_LIMIT, []() { return true; });
    // A wakeup while nobody waits does nothing.
    mTransport.wakeup();

    // The reply is still held, so no bytes can end the wait; end(true) must do it by waking.
    ActivityWaiter waiter(mTransport);
    waiter.end(true);
    EXPECT_FALSE(mTransport.isWaiting());
    // A wakeup ends the wait and leaves the transfer itself running.
    EXPECT_EQ(1, mTransport.getActiveCount());
    server.releaseSlow();
    runUntilIdle();
    EXPECT_EQ(HttpStatus(200), slow->mStatus);
}

TEST_F(HttpLibcurlTest, WaitEndsWhenReplyBytesArrive)
{
    // The first class's transfer stays silent; the reply of the other class's
    // transfer must end the wait all the same.
    qdtest::HttpTestServer silent;
    qdtest::HttpTestServer answering;
    start(2);
    // Without libcurl timers of its own that could end the wait.
    auto patient = noRetries();
    // Timeouts of an hour keep the quiet transfer from causing activity by itself.
    patient->setTimeout(3600);
    patient->setTransferTimeout(3600);
    auto quiet = get(silent.url("/slow"), patient);
    auto other = std::make_shared<HttpOpRequest>();
    // Placed in class 1, which has a multi handle of its own, so a wait that watched class 0 alone
    // would miss its reply.
    other->setupGet(1, 0, answering.url("/slow"), noRetries(), nullptr);
    mTransport.addOp(other);
    for (int turn = 0; turn < 2000 && (silent.slowWaiting() < 1 || answering.slowWaiting() < 1); ++turn)
    {
        mTransport.processTransport();
        curl_multi_wait(mTransport.getMultiHandle(0), nullptr, 0, 20, nullptr);
    }
    ASSERT_EQ(1u, silent.slowWaiting());
    ASSERT_EQ(1u, answering.slowWaiting());

    // The class 1 transfer answers first while class 0 is still silent. In the second round the
    // quiet transfer is the one left, and its reply must end the wait as well.
    for (qdtest::HttpTestServer* server : {&answering, &silent})
    {
        ActivityWaiter waiter(mTransport);
        server->releaseSlow();
        // No wakeups here: if the arriving bytes did not end the wait, the thread would stay in it
        // and the test would hang.
        waiter.end(false);
        // Waits for this request alone, because in the first round the other one is still held by
        // its server.
        runUntilIdleOf(server == &answering ? other : quiet);
    }
    EXPECT_EQ(HttpStatus(200), other->mStatus);
    EXPECT_EQ(HttpStatus(200), quiet->mStatus);
}

TEST_F(HttpLibcurlTest, RequestThatCannotStartIsReplied)
{
    qdtest::LogCapture log;
    start();
    // A cached handle that another multi handle still holds makes libcurl
    // refuse to add the transfer.
    CURLM* other = curl_multi_init();
    CURL* busy = curl_easy_init();
    curl_multi_add_handle(other, busy);
    // The first handle given back becomes the template and is not handed out. A spare one takes
    // that place, so that the busy handle lands in the cache and is the next to be used.
    mTransport.getHandleCache().freeHandle(curl_easy_init());
    mTransport.getHandleCache().freeHandle(busy);

    auto queue = std::make_shared<QDCore::HttpReplyQueue>();
    auto op = std::make_shared<HttpOpRequest>();
    op->setupGet(0, 0, "http://127.0.0.1:9/", nullptr, nullptr);
    op->setReplyPath(queue, nullptr);
    mTransport.addOp(op);

    // As with a missing handle, the failure is complete when addOp() returns: libcurl's own multi
    // code is kept, the reply is queued and the class count is back at 0.
    EXPECT_EQ(HttpStatus(HttpStatus::TYPE_CURL_MULTI, CURLM_ADDED_ALREADY), op->mStatus);
    EXPECT_EQ(op, queue->fetchOp());
    EXPECT_EQ(0, mTransport.getActiveCountInClass(0));
    EXPECT_FALSE(op->mCurlActive);
    EXPECT_EQ(nullptr, op->mCurlHandle);
    EXPECT_EQ(1u, mTransport.getHandleCache().cachedCount()) << "the handle went back to the cache";
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "libcurl multi error detected:  "));

    // Detaches the handle before its multi handle is destroyed. The handle itself is not freed
    // here, because it went back to the transport's cache.
    curl_multi_remove_handle(other, busy);
    curl_multi_cleanup(other);
}

// Records the response of the one completion it expects.
class ResponseRecorder : public QDCore::HttpHandler
{
public:
    void onCompleted(QDCore::HttpHandle handle, QDCore::HttpResponse* response) override
    {
        mHandle = handle;
        mStatus = response->getStatus();
        // The text is copied out, so the checks do not depend on the response living on after this
        // call.
        mBody = bodyText(response->getBody());
        mMethod = response->getRequestMethod();
        ++mCalls;
    }

    QDCore::HttpHandle mHandle = nullptr;
    HttpStatus mStatus;
    std::string mBody;
    std::string mMethod;
    int mCalls = 0;
};

TEST(HttpLibcurlServiceTest, RequestsRunOnTheServiceThread)
{
    qdtest::HttpTestServer server;
    // The order matters: the library and the queue must exist before the service that uses them,
    // and the thread starts last. The end of the test takes them down in reverse.
    QDCore::QDHttp::initialize();
    // Made here so that the service thread never has to ask for it.
    QDCore::HTTPStats::getInstance();
    QDCore::HttpRequestQueue::init();
    QDCore::HttpRequestQueue* requests = QDCore::HttpRequestQueue::instanceOf();
    QDCore::HttpService::init(requests);
    QDCore::HttpService::instanceOf()->startThread();

    auto replies = std::make_shared<QDCore::HttpReplyQueue>();
    auto getHandler = std::make_shared<ResponseRecorder>();
    auto postHandler = std::make_shared<ResponseRecorder>();
    auto getOp = std::make_shared<HttpOpRequest>();
    getOp->setupGet(0, 0, server.url("/status/200"), nullptr, nullptr);
    getOp->setReplyPath(replies, getHandler);
    BufferArray* body = new BufferArray();
    body->append("payload", 7);
    auto postOp = std::make_shared<HttpOpRequest>();
    postOp->setupPost(0, 0, server.url("/echo"), body, nullptr, nullptr);
    // The request has not run yet, so from here its own reference is what keeps the body alive for
    // the service thread.
    body->release();
    postOp->setReplyPath(replies, postHandler);
    EXPECT_TRUE(bool(requests->addOp(getOp)));
    EXPECT_TRUE(bool(requests->addOp(postOp)));

    // A generous limit against a hang, not a timing check.
    std::vector<QDCore::HttpOperation::ptr_t> done;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done.size() < 2 && std::chrono::steady_clock::now() < deadline)
    {
        if (auto op = replies->fetchOp())
        {
            // The handler is called from here, on the test's thread. The recorders therefore need
            // no locking, although the transfers ran on the service thread.
            op->visitNotifier(nullptr);
            done.push_back(op);
        }
        else
        {
            std::this_thread::yield();
        }
    }
    // Everything is taken down before the first fatal check, so a failed ASSERT cannot leave the
    // service thread running.
    QDCore::HttpService::term();
    QDCore::HttpRequestQueue::term();
    QDCore::QDHttp::cleanup();

    ASSERT_EQ(2u, done.size());
    EXPECT_EQ(1, getHandler->mCalls);
    EXPECT_EQ(getOp->getHandle(), getHandler->mHandle);
    EXPECT_EQ(HttpStatus(200), getHandler->mStatus);
    EXPECT_EQ("ok", getHandler->mBody);
    EXPECT_EQ("GET", getHandler->mMethod);
    EXPECT_EQ(1, postHandler->mCalls);
    EXPECT_EQ(HttpStatus(200), postHandler->mStatus);
    EXPECT_EQ("POST", postHandler->mMethod);
    // The echoed text is the whole request, so the payload comes directly after the blank line
    // that ends its headers.
    EXPECT_NE(std::string::npos, postHandler->mBody.find("\r\n\r\npayload"));
}

TEST(HttpLibcurlOptionTest, ClassSettingsBecomeMultiOptions)
{
    using Options = std::vector<HttpLibcurl::MultiOption>;
    QDCore::HttpPolicyClass plain;
    // Without pipelining the per-host limit of 6 is not passed on: libcurl gets 0, which means no
    // limit per host, and just the total of 12 applies.
    plain.mConnectionLimit = 12;
    plain.mPerHostConnectionLimit = 6;
    plain.mPipelining = 1;
    EXPECT_EQ((Options{{CURLMOPT_PIPELINING, CURLPIPE_NOTHING},
                       {CURLMOPT_MAX_HOST_CONNECTIONS, 0},
                       {CURLMOPT_MAX_TOTAL_CONNECTIONS, 12}}),
              HttpLibcurl::classMultiOptions(plain));

    QDCore::HttpPolicyClass pipelined;
    // With a depth of 4 an additional entry carries the pipeline length, and the per-host limit of
    // 2 is now used. The vectors are compared as they stand, so the order of the options is
    // checked too.
    pipelined.mConnectionLimit = 8;
    pipelined.mPerHostConnectionLimit = 2;
    pipelined.mPipelining = 4;
    EXPECT_EQ((Options{{CURLMOPT_PIPELINING, CURLPIPE_HTTP1},
                       {CURLMOPT_MAX_PIPELINE_LENGTH, 4},
                       {CURLMOPT_MAX_HOST_CONNECTIONS, 2},
                       {CURLMOPT_MAX_TOTAL_CONNECTIONS, 8}}),
              HttpLibcurl::classMultiOptions(pipelined));
}

TEST(HttpLibcurlOptionTest, RefusedOptionsAreLogged)
{
    qdtest::LogCapture log;
    CURLM* multi = curl_multi_init();
    QDCore::check_curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 8L);
    EXPECT_EQ(0u, log.size());
    // An option number unknown to libcurl, so the call is refused and logged. The option accepted
    // before it left no line.
    QDCore::check_curl_multi_setopt(multi, static_cast<CURLMoption>(99999), 1L);
    curl_multi_cleanup(multi);
    QDCore::check_curl_easy_code(CURLE_OK, CURLOPT_URL);
    QDCore::check_curl_easy_code(CURLE_UNKNOWN_OPTION, 77);
    // The whole log is compared, which also shows that CURLE_OK added nothing between the two
    // messages.
    const std::vector<std::string> expected = {
        std::string("libcurl multi error detected:  ") + curl_multi_strerror(CURLM_UNKNOWN_OPTION) +
            ", curl_multi_setopt option:  99999",
        std::string("libcurl error detected:  ") + curl_easy_strerror(CURLE_UNKNOWN_OPTION) +
            ", curl_easy_setopt option:  77"};
    EXPECT_EQ(expected, log.messages());
}

TEST(HttpLibcurlHandleCacheTest, FirstReturnedHandleBecomesTheTemplate)
{
    HttpLibcurl::HandleCache cache;
    CURL* first = cache.getHandle();
    CURL* second = cache.getHandle();
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    // A null handle is ignored and must not take the place of the template.
    cache.freeHandle(nullptr);
    EXPECT_EQ(nullptr, cache.getTemplate());
    cache.freeHandle(first);
    EXPECT_EQ(first, cache.getTemplate());
    // The template is kept apart from the cached handles, so the count stays at 0 after the first
    // return.
    EXPECT_EQ(0u, cache.cachedCount());

    // With the cache empty this is a copy of the template; the template itself is not handed out.
    CURL* duplicate = cache.getHandle();
    EXPECT_NE(first, duplicate);
    cache.freeHandle(second);
    EXPECT_EQ(1u, cache.cachedCount());
    EXPECT_EQ(second, cache.getHandle());
    cache.freeHandle(second);

    std::vector<CURL*> many;
    // The first round takes the one cached handle and the rest are newly made, which leaves the
    // cache empty before all 120 go back.
    for (int i = 0; i < 120; ++i)
    {
        many.push_back(cache.getHandle());
    }
    EXPECT_EQ(0u, cache.cachedCount());
    for (CURL* handle : many)
    {
        cache.freeHandle(handle);
    }
    // Each of the 120 is kept, so returning this many at once meets no upper limit.
    EXPECT_EQ(120u, cache.cachedCount());
    // Returns the last handle still held by the test, so that each one it took ends up with the
    // cache.
    cache.freeHandle(duplicate);
}

class HttpLibcurlDeathTest : public ::testing::Test
{
protected:
    static void reportFatal()
    {
        // Death tests match their pattern against the standard error output, so the fatal message
        // has to be written there. It is installed inside each death statement, which runs in a
        // child process and leaves the parent's handler as it was.
        QDError::setFatalFunction([](const std::string& message)
                                  { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
    }
};

TEST_F(HttpLibcurlDeathTest, MisuseIsFatal)
{
    // More classes than the limit allows are refused before anything is set up, so no policy is
    // needed here. The patterns are regular expressions, hence the escaped parentheses.
    EXPECT_DEATH(
        {
            reportFatal();
            HttpLibcurl transport(nullptr);
            transport.start(33);
        },
        "fatal: ASSERT \\(policy_count <= HTTP_POLICY_CLASS_LIMIT\\)");
    EXPECT_DEATH(
        {
            reportFatal();
            HttpPolicy policy(nullptr);
            HttpLibcurl transport(nullptr);
            transport.setPolicy(&policy);
            transport.start(1);
            transport.start(1);
        },
        "fatal: ASSERT \\(! mMultiHandles\\)");
    // One class was started, so 0 is the single valid id and 1 is already past the end.
    EXPECT_DEATH(
        {
            reportFatal();
            HttpPolicy policy(nullptr);
            HttpLibcurl transport(nullptr);
            transport.setPolicy(&policy);
            transport.start(1);
            transport.getActiveCountInClass(1);
        },
        "fatal: ASSERT \\(policy_class < mPolicyCount\\)");
    // Class ids past the started count, also one that is negative as a
    // signed number.
    for (const std::uint32_t policyClass : {4u, 0xffffffffu})
    {
        // Read as a signed number, 0xffffffff is -1 and would pass a plain "less than" test
        // against the class count. The comparison has to be unsigned to catch it.
        EXPECT_DEATH(
            {
                reportFatal();
                HttpPolicy policy(nullptr);
                HttpLibcurl transport(nullptr);
                transport.setPolicy(&policy);
                transport.start(1);
                auto op = std::make_shared<HttpOpRequest>();
                op->setupGet(policyClass, 0, "http://127.0.0.1/", nullptr, nullptr);
                transport.addOp(op);
            },
            "fatal: ASSERT \\(op->mReqPolicy < mPolicyCount\\)");
    }
}

} // namespace

namespace
{

// Kept-configured handles: what one request set must not reach the next
// request that gets the same handle.
class HttpLibcurlHandleReuseTest : public HttpLibcurlTest
{
protected:
    // Runs one request to its end before returning, so its handle is back in the cache for the
    // next one.
    HttpOpRequest::ptr_t run(const HttpOpRequest::ptr_t& op)
    {
        mTransport.addOp(op);
        runUntilIdle();
        return op;
    }

    HttpOpRequest::ptr_t plainGet(const std::string& url)
    {
        auto op = std::make_shared<HttpOpRequest>();
        // With null options and headers the request sets as little as possible, so anything left
        // on a reused handle would show.
        op->setupGet(0, 0, url, nullptr, nullptr);
        return run(op);
    }
};

TEST_F(HttpLibcurlHandleReuseTest, PlainRequestAfterAnyOtherCarriesNothingOfIt)
{
    qdtest::HttpTestServer server;
    start();
    auto headers = std::make_shared<HttpHeaders>();
    headers->append("Authorization", "Basic reuse-secret");
    headers->append("X-Extra", "1");
    // Returns a new body that the caller owns; each setup below releases it after passing it on.
    auto bodyFor = []()
    {
        BufferArray* body = new BufferArray();
        body->append("<qdsd/>", 7);
        return body;
    };
    // Asks for two things that could linger on a handle: saving the reply headers and sending HEAD
    // in place of GET.
    auto withHeaders = []()
    {
        auto options = std::make_shared<HttpOptions>();
        options->setRetries(0);
        options->setWantHeaders(true);
        options->setHeadersOnly(true);
        return options;
    };

    struct Case
    {
        const char* name;
        // Prepares the request without starting it, so that the loop below can run the different
        // kinds in the same way.
        std::function<void(const HttpOpRequest::ptr_t&)> setup;
    };
    const std::string echo = server.url("/echo");
    const std::vector<Case> cases = {
        {"post",
         [&](const auto& op)
         {
             BufferArray* body = bodyFor();
             op->setupPost(0, 0, echo, body, noRetries(), headers);
             body->release();
         }},
        {"put",
         [&](const auto& op)
         {
             BufferArray* body = bodyFor();
             op->setupPut(0, 0, echo, body, noRetries(), headers);
             body->release();
         }},
        {"patch",
         [&](const auto& op)
         {
             BufferArray* body = bodyFor();
             op->setupPatch(0, 0, echo, body, noRetries(), headers);
             body->release();
         }},
        {"delete", [&](const auto& op) { op->setupDelete(0, 0, echo, noRetries(), headers); }},
        {"copy", [&](const auto& op) { op->setupCopy(0, 0, echo, noRetries(), headers); }},
        {"range", [&](const auto& op)
         { op->setupGetByteRange(0, 0, server.url("/range?size=1000"), 100, 50, noRetries(), headers); }},
        {"head with saved headers",
         [&](const auto& op) { op->setupGet(0, 0, echo, withHeaders(), headers); }},
        {"traced",
         [&](const auto& op)
         {
             op->mTracing = QDCore::TRACE_HEADERS;
             op->setupGet(0, 0, echo, noRetries(), headers);
         }},
    };

    // The first handle given back becomes the template: later ones are
    // duplicated from it and then reused.
    plainGet(server.url("/status/200"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto first = std::make_shared<HttpOpRequest>();
        c.setup(first);
        run(first);
        EXPECT_TRUE(bool(first->mStatus)) << first->mStatus.toString();
        // Taken after the first request has ended, so it is the index of the plain request that
        // follows.
        const std::size_t before = server.requestCount();

        // Begins after the first request, so the trace lines that the traced case writes for
        // itself are not captured, while tracing left on the handle would be.
        qdtest::LogCapture log;
        // Requests run one at a time, so the handle that the first one just returned is the one
        // this request gets.
        auto plain = plainGet(server.url("/status/200"));
        EXPECT_EQ(HttpStatus(200), plain->mStatus);
        EXPECT_EQ("ok", bodyText(plain->mReplyBody));
        EXPECT_EQ(nullptr, plain->mReplyHeaders);
        // Both are unsigned, so a sum of 0 means that neither field carries anything from the byte
        // range case.
        EXPECT_EQ(0u, plain->mReplyOffset + plain->mReplyLength);
        EXPECT_FALSE(log.contains("TRACE, LibcurlDebug"));
        ASSERT_EQ(before + 1, server.requestCount());
        const auto request = server.requests()[before];
        EXPECT_EQ("GET", request.method);
        EXPECT_EQ("", request.body);
        for (const char* name :
             {"Authorization", "X-Extra", "Range", "Expect", "Content-Length", "Content-Type"})
        {
            EXPECT_EQ("", request.header(name)) << name;
        }
        // This header is the transport's own default and has to be present again after requests
        // that brought their own header lists.
        EXPECT_EQ("keep-alive", request.header("Connection"));
    }
    EXPECT_GE(mTransport.getHandleCache().cachedCount(), 1u);
}

TEST_F(HttpLibcurlHandleReuseTest, RedirectSettingFollowsEachRequest)
{
    qdtest::HttpTestServer server;
    start();
    plainGet(server.url("/status/200"));
    // The values alternate, so each setting follows its opposite on a reused handle, in both
    // directions.
    for (bool follow : {false, true, false, true})
    {
        SCOPED_TRACE(follow);
        auto options = noRetries();
        options->setFollowRedirects(follow);
        auto op = std::make_shared<HttpOpRequest>();
        op->setupGet(0, 0, server.url("/redirect"), options, nullptr);
        run(op);
        // Without following, the redirect itself is the result and ends as 302, which counts as a
        // failure.
        EXPECT_EQ(follow ? HttpStatus(200) : HttpStatus(302), op->mStatus);
    }
}

} // namespace
