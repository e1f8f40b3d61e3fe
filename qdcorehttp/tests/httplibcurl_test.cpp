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

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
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
    HttpLibcurlTest() : mPolicy(nullptr), mTransport(nullptr)
    {
        mPolicy.setTransport(&mTransport);
        mTransport.setPolicy(&mPolicy);
    }

    ~HttpLibcurlTest() override { mTransport.shutdown(); }

    void start(int classes = 1)
    {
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
        for (int turn = 0; turn < 2000; ++turn)
        {
            mTransport.processTransport();
            if (!mTransport.getActiveCount())
            {
                return;
            }
            curl_multi_wait(mTransport.getMultiHandle(0), nullptr, 0, 20, nullptr);
        }
        FAIL() << "transfers did not end";
    }

    // Turns the loop until the server holds count slow replies.
    void runUntilSlow(qdtest::HttpTestServer& server, std::size_t count)
    {
        for (int turn = 0; turn < 2000 && server.slowWaiting() < count; ++turn)
        {
            mTransport.processTransport();
            curl_multi_wait(mTransport.getMultiHandle(0), nullptr, 0, 20, nullptr);
        }
        ASSERT_EQ(count, server.slowWaiting());
    }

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
    auto options = noRetries();
    options->setFollowRedirects(true);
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
        EXPECT_EQ(nullptr, ops[i]->mCurlHandle);
    }
    EXPECT_EQ("text/plain", ops[0]->mReplyConType.substr(0, 10));
    EXPECT_EQ(2.0, ops[0]->mStatsSizeDownload);
    EXPECT_EQ(0, mTransport.getActiveCountInClass(0));
}

TEST_F(HttpLibcurlTest, TransportFailureKeepsLibcurlCode)
{
    start();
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
    op->setupGetByteRange(0, 0, server.url("/range?size=1000"), 100, 50, noRetries(), nullptr);
    mTransport.addOp(op);
    runUntilIdle();
    EXPECT_EQ(HttpStatus(206), op->mStatus);
    EXPECT_EQ(100u, op->mReplyOffset);
    EXPECT_EQ(50u, op->mReplyLength);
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
    headers->append("Content-Type", "application/llsd+xml");
    headers->append("X-First", "1");
    BufferArray* body = new BufferArray();
    body->append("<llsd/>", 7);
    auto op = std::make_shared<HttpOpRequest>();
    op->setupPost(0, 0, server.url("/echo"), body, noRetries(), headers);
    body->release();
    mTransport.addOp(op);
    runUntilIdle();
    EXPECT_EQ(HttpStatus(200), op->mStatus);
    ASSERT_EQ(1u, server.requestCount());
    const auto request = server.requests()[0];
    EXPECT_EQ("POST", request.method);
    EXPECT_EQ("<llsd/>", request.body);
    // libcurl adds lines of its own around ours; ours keep their order.
    const std::vector<std::string> ours = {"Connection", "Keep-alive", "Content-Type", "X-First"};
    std::vector<std::string> names;
    for (const auto& header : request.headers)
    {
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

TEST_F(HttpLibcurlTest, CertificateCheckFailureIsKept)
{
    qdtest::HttpTestServer server(qdtest::HttpTestServer::Mode::TLS);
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
    auto waiting = std::make_shared<HttpOpRequest>();
    waiting->setupGet(0, 0, server.url("/status/200"), nullptr, nullptr);
    EXPECT_FALSE(mTransport.cancel(waiting->getHandle()));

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
    EXPECT_EQ(nullptr, mTransport.getMultiHandle(0));
    server.releaseSlow();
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
    mTransport.getHandleCache().freeHandle(curl_easy_init());
    mTransport.getHandleCache().freeHandle(busy);

    auto queue = std::make_shared<QDCore::HttpReplyQueue>();
    auto op = std::make_shared<HttpOpRequest>();
    op->setupGet(0, 0, "http://127.0.0.1:9/", nullptr, nullptr);
    op->setReplyPath(queue, nullptr);
    mTransport.addOp(op);

    EXPECT_EQ(HttpStatus(HttpStatus::TYPE_CURL_MULTI, CURLM_ADDED_ALREADY), op->mStatus);
    EXPECT_EQ(op, queue->fetchOp());
    EXPECT_EQ(0, mTransport.getActiveCountInClass(0));
    EXPECT_FALSE(op->mCurlActive);
    EXPECT_EQ(nullptr, op->mCurlHandle);
    EXPECT_EQ(1u, mTransport.getHandleCache().cachedCount()) << "the handle went back to the cache";
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "libcurl multi error detected:  "));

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
            op->visitNotifier(nullptr);
            done.push_back(op);
        }
        else
        {
            std::this_thread::yield();
        }
    }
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
    EXPECT_NE(std::string::npos, postHandler->mBody.find("\r\n\r\npayload"));
}

TEST(HttpLibcurlOptionTest, ClassSettingsBecomeMultiOptions)
{
    using Options = std::vector<HttpLibcurl::MultiOption>;
    QDCore::HttpPolicyClass plain;
    plain.mConnectionLimit = 12;
    plain.mPerHostConnectionLimit = 6;
    plain.mPipelining = 1;
    EXPECT_EQ((Options{{CURLMOPT_PIPELINING, CURLPIPE_NOTHING},
                       {CURLMOPT_MAX_HOST_CONNECTIONS, 0},
                       {CURLMOPT_MAX_TOTAL_CONNECTIONS, 12}}),
              HttpLibcurl::classMultiOptions(plain));

    QDCore::HttpPolicyClass pipelined;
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
    QDCore::check_curl_multi_setopt(multi, static_cast<CURLMoption>(99999), 1L);
    curl_multi_cleanup(multi);
    QDCore::check_curl_easy_code(CURLE_OK, CURLOPT_URL);
    QDCore::check_curl_easy_code(CURLE_UNKNOWN_OPTION, 77);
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
    cache.freeHandle(nullptr);
    EXPECT_EQ(nullptr, cache.getTemplate());
    cache.freeHandle(first);
    EXPECT_EQ(first, cache.getTemplate());
    EXPECT_EQ(0u, cache.cachedCount());

    CURL* duplicate = cache.getHandle();
    EXPECT_NE(first, duplicate);
    cache.freeHandle(second);
    EXPECT_EQ(1u, cache.cachedCount());
    EXPECT_EQ(second, cache.getHandle());
    cache.freeHandle(second);

    std::vector<CURL*> many;
    for (int i = 0; i < 120; ++i)
    {
        many.push_back(cache.getHandle());
    }
    EXPECT_EQ(0u, cache.cachedCount());
    for (CURL* handle : many)
    {
        cache.freeHandle(handle);
    }
    EXPECT_EQ(120u, cache.cachedCount());
    cache.freeHandle(duplicate);
}

class HttpLibcurlDeathTest : public ::testing::Test
{
protected:
    static void reportFatal()
    {
        QDError::setFatalFunction([](const std::string& message)
                                  { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
    }
};

TEST_F(HttpLibcurlDeathTest, MisuseIsFatal)
{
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
    EXPECT_DEATH(
        {
            reportFatal();
            HttpPolicy policy(nullptr);
            HttpLibcurl transport(nullptr);
            transport.setPolicy(&policy);
            transport.start(1);
            auto op = std::make_shared<HttpOpRequest>();
            op->setupGet(4, 0, "http://127.0.0.1/", nullptr, nullptr);
            transport.addOp(op);
        },
        "fatal: ASSERT \\(op->mReqPolicy < mPolicyCount\\)");
}

} // namespace
