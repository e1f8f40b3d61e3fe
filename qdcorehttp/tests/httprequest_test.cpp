/*
 * Exercises the request interface from call to completion, first with no service thread and then
 * with one running against a local test server. A request call queues an operation and returns its
 * handle; the finished operation lands on the reply queue of the request object, and update hands
 * it to the handler on the calling thread. All tests but one use a fixture that creates a service
 * before the test and destroys it afterwards. Handlers record what they are given, and the polling
 * loops have a time limit, so a lost reply ends in a failed check and not in a hang.
 */
#include "httprequest.h"

#include "_httpoperation.h"
#include "_httpoprequest.h"
#include "_httpreplyqueue.h"
#include "_httprequestqueue.h"
#include "_httpservice.h"
#include "bufferarray.h"
#include "httpcommon.h"
#include "httpresponse.h"
#include "httpstats.h"

#include "qdhttptestserver.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using QDCore::HttpHandle;
using QDCore::HttpOperation;
using QDCore::HttpRequest;
using QDCore::HttpResponse;
using QDCore::HttpStatus;

// Exposes the reply queue, so tests can hand completions to update without a
// service thread.
class TestRequest : public HttpRequest
{
public:
    using HttpRequest::getReplyQueue;
};

// Keeps one entry per completion in parallel vectors, so index i describes the same delivery in
// each of them. Nothing is locked: read the vectors on the thread that calls update, or after that
// thread has been joined.
class RecordingHandler : public QDCore::HttpHandler
{
public:
    void onCompleted(HttpHandle handle, HttpResponse* response) override
    {
        mHandles.push_back(handle);
        mStatuses.push_back(response->getStatus());
        std::string body;
        // A completion can come without a body. An empty string is recorded then, which keeps the
        // vectors equally long.
        if (QDCore::BufferArray* data = response->getBody())
        {
            body.resize(data->size());
            data->read(0, body.data(), body.size());
        }
        mBodies.push_back(body);
        std::uint32_t retries = 0;
        std::uint32_t retries503 = 0;
        response->getRetries(&retries, &retries503);
        mRetries.push_back({retries, retries503});
        // Runs last, so the hook finds this completion already recorded.
        if (mOnCall)
        {
            mOnCall();
        }
    }

    std::vector<HttpHandle> mHandles;
    std::vector<HttpStatus> mStatuses;
    std::vector<std::string> mBodies;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> mRetries;
    std::function<void()> mOnCall;
};

const HttpStatus INVALID_ARG(HttpStatus::TYPE_CORE, QDCore::CORE_INVALID_ARG);
const HttpStatus SHUTTING_DOWN(HttpStatus::TYPE_CORE, QDCore::CORE_SHUTTING_DOWN);
const HttpStatus NOT_DYNAMIC(HttpStatus::TYPE_CORE, QDCore::CORE_OPT_NOT_DYNAMIC);

// One request call of each method, all on the given class.
using Issue = std::function<HttpHandle(HttpRequest&, HttpRequest::policy_t)>;
// The name goes to SCOPED_TRACE, so a failure inside a loop over the methods tells which call it
// came from.
struct Method
{
    const char* name;
    Issue issue;
};

// The lambdas copy the body pointer without taking a reference, so the caller keeps the buffer
// alive until the last call is made. A null body will do where the calls are expected to be
// refused. The tests that use this list do not start the service thread, so nothing connects to
// the address.
std::vector<Method> everyMethod(QDCore::BufferArray* body)
{
    const std::string url = "http://127.0.0.1:9/";
    return {
        {"GET", [=](HttpRequest& r, auto c) { return r.requestGet(c, 0, url, {}, {}, {}); }},
        {"GET range",
         [=](HttpRequest& r, auto c) { return r.requestGetByteRange(c, 0, url, 10, 20, {}, {}, {}); }},
        {"POST", [=](HttpRequest& r, auto c) { return r.requestPost(c, 0, url, body, {}, {}, {}); }},
        {"PUT", [=](HttpRequest& r, auto c) { return r.requestPut(c, 0, url, body, {}, {}, {}); }},
        {"DELETE", [=](HttpRequest& r, auto c) { return r.requestDelete(c, 0, url, {}, {}, {}); }},
        {"PATCH", [=](HttpRequest& r, auto c) { return r.requestPatch(c, 0, url, body, {}, {}, {}); }},
        {"COPY", [=](HttpRequest& r, auto c) { return r.requestCopy(c, 0, url, {}, {}, {}); }},
    };
}

// Sets the library up once for the suite and gives each test a service without a thread. A test
// that needs transfers calls startThread itself, after creating its classes and setting static
// options, because both are refused once the thread runs.
class HttpRequestTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QDCore::QDHttp::initialize(); }
    static void TearDownTestSuite() { QDCore::QDHttp::cleanup(); }

    void SetUp() override { HttpRequest::createService(); }
    // Also runs after tests that destroyed the service themselves, which works because a second
    // destroy succeeds.
    void TearDown() override { HttpRequest::destroyService(); }
};

// Queues a completion carrying the status on the request's reply queue.
std::shared_ptr<HttpOperation> reply(TestRequest& request, const QDCore::HttpHandler::ptr_t& handler,
                                     short code)
{
    // The stop operation is just a carrier for the status. It goes straight to the reply queue and
    // not through the request queue, so no service is stopped by it.
    auto op = std::make_shared<QDCore::HttpOpStop>();
    op->mStatus = HttpStatus(HttpStatus::TYPE_CORE, code);
    // Has to come before addAsReply, which needs to know the queue to join. An empty handler is
    // allowed; the completion is then delivered to nobody.
    op->setReplyPath(request.getReplyQueue(), handler);
    op->addAsReply();
    return op;
}

} // namespace

TEST_F(HttpRequestTest, CreateAndDestroyServiceAreIdempotent)
{
    QDCore::HttpService* service = QDCore::HttpService::instanceOf();
    ASSERT_NE(service, nullptr);
    // A second create keeps the existing instance, as the unchanged pointer shows, so work already
    // queued there is not lost.
    EXPECT_TRUE(HttpRequest::createService());
    EXPECT_EQ(QDCore::HttpService::instanceOf(), service);

    EXPECT_TRUE(HttpRequest::destroyService());
    EXPECT_EQ(QDCore::HttpService::instanceOf(), nullptr);
    EXPECT_EQ(QDCore::HttpRequestQueue::instanceOf(), nullptr);
    EXPECT_TRUE(HttpRequest::destroyService());
}

TEST_F(HttpRequestTest, RequestsNameOnlyCreatedClasses)
{
    // The reference that comes with new belongs to this test, which gives it up with release after
    // the last method was issued.
    QDCore::BufferArray* body = new QDCore::BufferArray();
    TestRequest request;
    // Class 1 does not exist yet, so each method is refused at the call and leaves the reason in
    // getStatus. The global class is a target for options, not a class a request can run in.
    for (const Method& method : everyMethod(body))
    {
        SCOPED_TRACE(method.name);
        EXPECT_EQ(method.issue(request, 1), QDCore::HTTP_HANDLE_INVALID);
        EXPECT_EQ(request.getStatus(), INVALID_ARG);
        EXPECT_EQ(method.issue(request, QDCore::GLOBAL_CLASS_ID), QDCore::HTTP_HANDLE_INVALID);
    }

    // Class 0 exists from the start, so the first class created is number 1, and 2 is still
    // unknown in the check after the inner loop.
    ASSERT_EQ(HttpRequest::createPolicyClass(), 1u);
    for (const Method& method : everyMethod(body))
    {
        SCOPED_TRACE(method.name);
        for (HttpRequest::policy_t pclass : {0u, 1u})
        {
            const HttpHandle handle = method.issue(request, pclass);
            ASSERT_NE(handle, QDCore::HTTP_HANDLE_INVALID);
            // getStatus describes the latest call, so a success has to replace the failure left by
            // the refused call before it.
            EXPECT_TRUE(request.getStatus());
            // The handle names the queued operation, set up for its class.
            auto op = HttpOperation::fromHandle<QDCore::HttpOpRequest>(handle);
            ASSERT_TRUE(op);
            EXPECT_EQ(op->mReqPolicy, pclass);
        }
        EXPECT_EQ(method.issue(request, 2), QDCore::HTTP_HANDLE_INVALID);
    }
    body->release();
}

TEST_F(HttpRequestTest, RequestsFailOnceTheRequestQueueStopped)
{
    TestRequest request;
    // Stops only the queue and leaves the service in place, so this covers a refusal by the queue
    // itself and not the case where no service exists.
    QDCore::HttpRequestQueue::instanceOf()->stopQueue();
    for (const Method& method : everyMethod(nullptr))
    {
        SCOPED_TRACE(method.name);
        EXPECT_EQ(method.issue(request, 0), QDCore::HTTP_HANDLE_INVALID);
        EXPECT_EQ(request.getStatus(), SHUTTING_DOWN);
        EXPECT_EQ(request.getStatus().toString(), "Services shutting down");
    }
    // The made-up handle is not the reason for the refusal. While the queue accepts work,
    // cancelling an unknown handle yields a valid handle and the miss is reported in the
    // completion.
    EXPECT_EQ(request.requestCancel(reinterpret_cast<HttpHandle>(0x10), {}), QDCore::HTTP_HANDLE_INVALID);
    EXPECT_EQ(request.requestStopThread({}), QDCore::HTTP_HANDLE_INVALID);
    EXPECT_EQ(request.getStatus(), SHUTTING_DOWN);
}

TEST_F(HttpRequestTest, SetPolicyOptionRefusesOptionsWithoutANumberBeforeQueueing)
{
    TestRequest request;
    // The CA file option holds a string, so a number for it is refused at the call and no
    // operation is made. OPT_TRACE takes a number and gets an operation that its handle leads back
    // to.
    EXPECT_EQ(request.setPolicyOption(HttpRequest::OPT_CA_FILE, QDCore::GLOBAL_CLASS_ID, 1, {}),
              QDCore::HTTP_HANDLE_INVALID);
    EXPECT_EQ(request.getStatus(), INVALID_ARG);

    const HttpHandle handle = request.setPolicyOption(HttpRequest::OPT_TRACE, QDCore::GLOBAL_CLASS_ID, 2, {});
    EXPECT_NE(handle, QDCore::HTTP_HANDLE_INVALID);
    EXPECT_TRUE(request.getStatus());
    EXPECT_TRUE(HttpOperation::fromHandle<QDCore::HttpOpSetGet>(handle));

    // No thread runs here, so these handles show that the operations were accepted, not that they
    // were carried out.
    EXPECT_NE(request.requestCancel(handle, {}), QDCore::HTTP_HANDLE_INVALID);
    EXPECT_NE(request.requestStopThread({}), QDCore::HTTP_HANDLE_INVALID);
}

TEST_F(HttpRequestTest, StaticOptionsApplyAtOnceBeforeTheThreadStarts)
{
    // Starts at a value the option is not set to, so a call that leaves the output untouched fails
    // the comparison with 2.
    long traceBack = -1;
    EXPECT_TRUE(
        HttpRequest::setStaticPolicyOption(HttpRequest::OPT_TRACE, QDCore::GLOBAL_CLASS_ID, 2, &traceBack));
    EXPECT_EQ(traceBack, 2);
    std::string caBack;
    EXPECT_TRUE(HttpRequest::setStaticPolicyOption(HttpRequest::OPT_CA_FILE, QDCore::GLOBAL_CLASS_ID,
                                                   std::string("/tmp/ca.pem"), &caBack));
    EXPECT_EQ(caBack, "/tmp/ca.pem");
    // The type of the value selects the overload. The numeric one refuses an option that holds a
    // string, just as setPolicyOption does.
    EXPECT_EQ(
        HttpRequest::setStaticPolicyOption(HttpRequest::OPT_CA_FILE, QDCore::GLOBAL_CLASS_ID, 5, nullptr),
        INVALID_ARG);
}

TEST(HttpRequestWithoutService, EveryCallFailsInOrder)
{
    // This test stays off the fixture, which would create a service. The check catches one left
    // behind by an earlier test.
    ASSERT_EQ(QDCore::HttpService::instanceOf(), nullptr);
    qdtest::LogCapture log;
    TestRequest request;
    EXPECT_EQ(request.requestGet(0, 0, "http://127.0.0.1:9/", {}, {}, {}), QDCore::HTTP_HANDLE_INVALID);
    EXPECT_EQ(request.getStatus(), SHUTTING_DOWN);
    EXPECT_EQ(request.requestStopThread({}), QDCore::HTTP_HANDLE_INVALID);
    // Having no service is no error for update: there is nothing to deliver, and it reports
    // success.
    EXPECT_TRUE(request.update(0));

    EXPECT_EQ(HttpRequest::startThread(), INVALID_ARG);
    EXPECT_EQ(HttpRequest::createPolicyClass(), QDCore::INVALID_CLASS_ID);
    EXPECT_EQ(HttpRequest::setStaticPolicyOption(HttpRequest::OPT_TRACE, QDCore::GLOBAL_CLASS_ID, 1, nullptr),
              INVALID_ARG);
    EXPECT_TRUE(HttpRequest::destroyService());
    // A lower bound: at least two of the refused calls leave a line in the log, and which ones is
    // left open.
    EXPECT_GE(log.lines().size(), 2u);
}

TEST_F(HttpRequestTest, RequestObjectOutlivingTheServiceIsRefused)
{
    TestRequest request;
    // The request object was built while the service existed, unlike in the test without a
    // service, so it must notice that the service has gone since then.
    HttpRequest::destroyService();
    EXPECT_EQ(request.requestGet(0, 0, "http://127.0.0.1:9/", {}, {}, {}), QDCore::HTTP_HANDLE_INVALID);
    EXPECT_EQ(request.getStatus(), SHUTTING_DOWN);
}

TEST_F(HttpRequestTest, EachRequestObjectIsCounted)
{
    // Earlier tests in the same process have added to this counter, so only the difference is
    // compared.
    const std::int32_t before = QDCore::HTTPStats::getInstance()->getRequestCount();
    {
        TestRequest first;
        TestRequest second;
    }
    // Both objects are destroyed by now and still counted: the number tells how many were created,
    // not how many are alive.
    EXPECT_EQ(QDCore::HTTPStats::getInstance()->getRequestCount(), before + 2);
}

TEST_F(HttpRequestTest, UpdateDeliversInArrivalOrderWithinTheBudget)
{
    // update measures its budget with this clock, so the number of deliveries that fit depends on
    // the time the handler adds and not on the speed of the machine.
    qdtest::TestClock clock;
    TestRequest request;
    auto handler = std::make_shared<RecordingHandler>();
    // Each delivery takes 10 microseconds of the test's clock.
    handler->mOnCall = [&] { clock.advanceMicroseconds(10); };

    // An empty queue is a success, without a limit as well as with a budget.
    EXPECT_TRUE(request.update(0));
    EXPECT_TRUE(request.update(1000));

    std::vector<HttpHandle> handles;
    for (short code : {QDCore::CORE_OP_CANCELLED, QDCore::CORE_HANDLE_NOT_FOUND, QDCore::CORE_SUCCESS})
    {
        handles.push_back(reply(request, handler, code)->getHandle());
    }

    // A negative budget delivers nothing and still succeeds. The three replies stay queued for the
    // calls that follow.
    EXPECT_TRUE(request.update(-1));
    EXPECT_TRUE(handler->mHandles.empty());

    // The budget is checked between deliveries, so even a tiny one lets the first through. That
    // one moves the clock by 10 microseconds, past the budget of 1, and the other two stay queued.
    EXPECT_TRUE(request.update(1));
    ASSERT_EQ(handler->mHandles.size(), 1u);
    EXPECT_EQ(handler->mHandles[0], handles[0]);
    EXPECT_EQ(handler->mStatuses[0], HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_OP_CANCELLED));

    // Zero stands for no limit, so both remaining replies arrive although they take 20
    // microseconds together.
    EXPECT_TRUE(request.update(0));
    EXPECT_EQ(handler->mHandles, handles);
    EXPECT_EQ(handler->mStatuses[1], HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_HANDLE_NOT_FOUND));

    // A budget that covers every delivery takes them all.
    reply(request, handler, 0);
    reply(request, handler, 0);
    // Two deliveries take 20 of the 25 microseconds, so both fit and the total goes from 3 to 5.
    EXPECT_TRUE(request.update(25));
    EXPECT_EQ(handler->mHandles.size(), 5u);
}

TEST_F(HttpRequestTest, DeliveredAndAbandonedCompletionsAreReleased)
{
    auto handler = std::make_shared<RecordingHandler>();
    // Weak pointers show when an operation is released without keeping it alive. The handler is
    // held outside the request's scope, so an unwanted late delivery would show up in its vectors.
    std::weak_ptr<HttpOperation> delivered;
    std::weak_ptr<HttpOperation> silent;
    std::weak_ptr<HttpOperation> abandoned;
    std::shared_ptr<HttpOperation> inFlight;
    {
        TestRequest request;
        delivered = reply(request, handler, 0);
        // Without a handler the completion is still taken off the queue and released by update.
        silent = reply(request, {}, 0);
        request.update(0);
        EXPECT_TRUE(delivered.expired());
        EXPECT_TRUE(silent.expired());
        EXPECT_EQ(handler->mHandles.size(), 1u);

        abandoned = reply(request, handler, 0);
        // Stands for an operation that is still being worked on: it knows its reply queue but has
        // not been added to it when the request object goes away.
        inFlight = std::make_shared<QDCore::HttpOpStop>();
        inFlight->setReplyPath(request.getReplyQueue(), handler);
        EXPECT_FALSE(abandoned.expired());
    }
    // The undelivered reply goes away with the request object, even though inFlight was tied to
    // the same queue.
    EXPECT_TRUE(abandoned.expired());
    // Its request object is gone: the late reply is dropped, never delivered.
    inFlight->addAsReply();
    // If the queue had kept the late reply, this pointer would outlive the reset below.
    std::weak_ptr<HttpOperation> late = inFlight;
    inFlight.reset();
    EXPECT_TRUE(late.expired());
    EXPECT_EQ(handler->mHandles.size(), 1u);
}

namespace
{

// Calls update until the handler has seen count completions or ten seconds
// of real time passed; the service thread works meanwhile.
bool deliverUntil(HttpRequest& request, const RecordingHandler& handler, std::size_t count)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (handler.mHandles.size() < count && std::chrono::steady_clock::now() < limit)
    {
        // Delivery happens on this thread, so the handler's unlocked vectors are written and read
        // by a single thread.
        request.update(0);
        std::this_thread::yield();
    }
    // More than count may have arrived, because one update without a limit delivers everything
    // that is queued.
    return handler.mHandles.size() >= count;
}

} // namespace

TEST_F(HttpRequestTest, RequestsIssuedBeforeTheThreadCompleteOnceItRuns)
{
    qdtest::HttpTestServer server;
    TestRequest request;
    auto handler = std::make_shared<RecordingHandler>();
    const HttpHandle early = request.requestGet(0, 0, server.url("/status/200"), {}, {}, handler);
    ASSERT_NE(early, QDCore::HTTP_HANDLE_INVALID);
    const HttpHandle silent = request.requestGet(0, 0, server.url("/echo"), {}, {}, {});
    ASSERT_NE(silent, QDCore::HTTP_HANDLE_INVALID);
    // Issuing only queues the operations. Nothing reaches the server until the thread starts.
    EXPECT_EQ(server.requestCount(), 0u);

    ASSERT_TRUE(HttpRequest::startThread());
    // With the thread running no class is created, and the refusal comes back as 0, which is also
    // the number of the class that exists from the start.
    EXPECT_EQ(HttpRequest::createPolicyClass(), 0u);
    EXPECT_EQ(HttpRequest::setStaticPolicyOption(HttpRequest::OPT_TRACE, QDCore::GLOBAL_CLASS_ID, 1, nullptr),
              NOT_DYNAMIC);
    EXPECT_EQ(HttpRequest::setStaticPolicyOption(HttpRequest::OPT_CA_FILE, QDCore::GLOBAL_CLASS_ID,
                                                 std::string("/tmp/ca.pem"), nullptr),
              NOT_DYNAMIC);

    ASSERT_TRUE(deliverUntil(request, *handler, 1));
    EXPECT_EQ(handler->mHandles[0], early);
    EXPECT_TRUE(handler->mStatuses[0]) << handler->mStatuses[0].toString();
    EXPECT_EQ(handler->mBodies[0], "ok");
    // The request without a handler ran too; nothing is delivered for it.
    EXPECT_TRUE(server.waitForRequests(2));
    request.update(0);
    EXPECT_EQ(handler->mHandles.size(), 1u);

    // Cancelling a finished request: the cancel itself reports the miss.
    const HttpHandle cancel = request.requestCancel(early, handler);
    ASSERT_NE(cancel, QDCore::HTTP_HANDLE_INVALID);
    ASSERT_TRUE(deliverUntil(request, *handler, 2));
    // A cancel is an operation with its own handle and completion. The finished request is not
    // reported a second time.
    EXPECT_EQ(handler->mHandles[1], cancel);
    EXPECT_EQ(handler->mStatuses[1], HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_HANDLE_NOT_FOUND));
    EXPECT_EQ(handler->mStatuses[1].toString(), "Request handle not found");

    // A dynamic option changed on the service thread reports its outcome.
    const HttpHandle option =
        request.setPolicyOption(HttpRequest::OPT_TRACE, QDCore::GLOBAL_CLASS_ID, 0, handler);
    ASSERT_NE(option, QDCore::HTTP_HANDLE_INVALID);
    ASSERT_TRUE(deliverUntil(request, *handler, 3));
    EXPECT_EQ(handler->mHandles[2], option);
    EXPECT_TRUE(handler->mStatuses[2]) << handler->mStatuses[2].toString();
}

TEST_F(HttpRequestTest, AfterTheStopRequestNewRequestsAreRefused)
{
    qdtest::HttpTestServer server;
    TestRequest request;
    auto handler = std::make_shared<RecordingHandler>();
    ASSERT_TRUE(HttpRequest::startThread());

    const HttpHandle stop = request.requestStopThread(handler);
    ASSERT_NE(stop, QDCore::HTTP_HANDLE_INVALID);
    ASSERT_TRUE(deliverUntil(request, *handler, 1));
    EXPECT_EQ(handler->mHandles[0], stop);
    EXPECT_TRUE(handler->mStatuses[0]);

    // The thread stops the request queue on its way out.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The stop operation is answered while the thread is still on its way out, so its completion
    // does not yet prove that the queue refuses work. Without this wait the request below could
    // still be accepted.
    while (!QDCore::HttpService::isStopped() && std::chrono::steady_clock::now() < limit)
    {
        std::this_thread::yield();
    }
    ASSERT_TRUE(QDCore::HttpService::isStopped());
    EXPECT_EQ(request.requestGet(0, 0, server.url("/status/200"), {}, {}, handler),
              QDCore::HTTP_HANDLE_INVALID);
    EXPECT_EQ(request.getStatus().toString(), "Services shutting down");
    // A refused request leaves no trace at the server.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpRequestTest, CancelEndsARunningRequest)
{
    qdtest::HttpTestServer server;
    TestRequest request;
    auto handler = std::make_shared<RecordingHandler>();
    ASSERT_TRUE(HttpRequest::startThread());
    const HttpHandle slow = request.requestGet(0, 0, server.url("/slow"), {}, {}, handler);
    ASSERT_NE(slow, QDCore::HTTP_HANDLE_INVALID);
    // Once the server holds the request, the cancel meets a running transfer and not one that
    // still waits in a queue.
    ASSERT_TRUE(server.waitForSlowWaiting(1));

    const HttpHandle cancel = request.requestCancel(slow, handler);
    ASSERT_NE(cancel, QDCore::HTTP_HANDLE_INVALID);
    ASSERT_TRUE(deliverUntil(request, *handler, 2));
    // The server answers only after both completions are in, so the normal answer cannot overtake
    // the cancel.
    server.releaseSlow();
    // The cancelled request and the cancel may complete in either order, so the expected status is
    // chosen by handle: the slow request must report the cancellation, the cancel itself success.
    for (std::size_t i = 0; i < 2; ++i)
    {
        const HttpStatus expected = handler->mHandles[i] == slow
                                        ? HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_OP_CANCELLED)
                                        : HttpStatus();
        EXPECT_EQ(handler->mStatuses[i], expected) << handler->mStatuses[i].toString();
    }
    // Without this, two deliveries for the same handle would pass the loop.
    EXPECT_NE(handler->mHandles[0], handler->mHandles[1]);
}

namespace
{

// The type is an HTTP code such as 200, or TYPE_CORE for outcomes made by the library itself. A
// type without an entry counts as zero. The lookup works on a copy of the map, so the iterator
// stays valid while the service thread goes on counting.
int resultCount(int type)
{
    const auto codes = QDCore::HTTPStats::getInstance()->getResultCodes();
    auto it = codes.find(type);
    return it == codes.end() ? 0 : it->second;
}

// The service thread counts an outcome just after it queues the reply, so a
// reply can be seen a moment before its count: waits (bounded) for the count.
int resultCountReaching(int type, int expected)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int count = resultCount(type);
    while (count < expected && std::chrono::steady_clock::now() < limit)
    {
        std::this_thread::yield();
        count = resultCount(type);
    }
    // On a timeout this is the last count seen, and it can also lie above expected, so the caller
    // still has to compare.
    return count;
}

// Starts the service with one transfer at a time for class 0, then issues a
// slow request that holds the class and two more that wait behind it.
std::vector<HttpHandle> issueBehindASlowRequest(qdtest::HttpTestServer& server, HttpRequest& request,
                                                const std::shared_ptr<RecordingHandler>& handler)
{
    std::vector<HttpHandle> handles;
    // The limit is a static option and has to be set before the thread starts. Each failure in
    // this function returns fewer than three handles, which is why callers check the size first.
    if (!HttpRequest::setStaticPolicyOption(HttpRequest::OPT_CONNECTION_LIMIT, 0, 1, nullptr) ||
        !HttpRequest::startThread())
    {
        return handles;
    }
    handles.push_back(request.requestGet(0, 0, server.url("/slow"), {}, {}, handler));
    // The other two are issued only once the slow request holds the single slot. Issued earlier,
    // one of them might not have to wait at all.
    if (!server.waitForSlowWaiting(1))
    {
        return {};
    }
    handles.push_back(request.requestGet(0, 0, server.url("/status/200"), {}, {}, handler));
    handles.push_back(request.requestPost(0, 0, server.url("/echo"), nullptr, {}, {}, handler));
    return handles;
}

// Pairs each handle with its status, because cancelled requests may be reported in any order. A
// handle delivered twice collapses into one entry, so callers compare the size with the number of
// completions they expect.
std::map<HttpHandle, HttpStatus> outcomes(const RecordingHandler& handler)
{
    std::map<HttpHandle, HttpStatus> result;
    for (std::size_t i = 0; i < handler.mHandles.size(); ++i)
    {
        result[handler.mHandles[i]] = handler.mStatuses[i];
    }
    return result;
}

const HttpStatus CANCELLED(HttpStatus::TYPE_CORE, QDCore::CORE_OP_CANCELLED);

} // namespace

TEST_F(HttpRequestTest, StopRequestCancelsRequestsRunningAndWaiting)
{
    qdtest::HttpTestServer server;
    TestRequest request;
    auto handler = std::make_shared<RecordingHandler>();
    // Counts from earlier tests in this process remain, so the check at the end works with the
    // increase since this point.
    const int cancelledBefore = resultCount(HttpStatus::TYPE_CORE);
    const std::vector<HttpHandle> handles = issueBehindASlowRequest(server, request, handler);
    ASSERT_EQ(handles.size(), 3u);
    const HttpHandle stop = request.requestStopThread(handler);
    ASSERT_NE(stop, QDCore::HTTP_HANDLE_INVALID);

    // Four completions: the three requests and the stop itself. The result is kept so that the
    // server is released before ASSERT_TRUE may leave the test.
    const bool delivered = deliverUntil(request, *handler, 4);
    server.releaseSlow();
    ASSERT_TRUE(delivered);
    std::map<HttpHandle, HttpStatus> outcome = outcomes(*handler);
    // Looking up a missing handle would insert a default status, which counts as success, so the
    // size has to be right before the lookups mean anything.
    EXPECT_EQ(outcome.size(), 4u);
    for (HttpHandle handle : handles)
    {
        EXPECT_EQ(outcome[handle], CANCELLED);
    }
    EXPECT_TRUE(outcome[stop]);
    // Only the slow request got as far as the server; the two behind it were cancelled before they
    // were sent.
    EXPECT_EQ(server.requestCount(), 1u);
    // The two that waited count as cancelled outcomes.
    EXPECT_GE(resultCountReaching(HttpStatus::TYPE_CORE, cancelledBefore + 2), cancelledBefore + 2);
}

TEST_F(HttpRequestTest, DestroyingTheRunningServiceCancelsRequestsRunningAndWaiting)
{
    qdtest::HttpTestServer server;
    TestRequest request;
    auto handler = std::make_shared<RecordingHandler>();
    const std::vector<HttpHandle> handles = issueBehindASlowRequest(server, request, handler);
    ASSERT_EQ(handles.size(), 3u);
    // Operations are staged in order: once this one is answered, the two
    // requests wait in the scheduler.
    const HttpHandle barrier =
        request.setPolicyOption(HttpRequest::OPT_TRACE, QDCore::GLOBAL_CLASS_ID, 0, handler);
    const bool staged = deliverUntil(request, *handler, 1);
    // ASSERT_TRUE leaves the test on failure, so the held request is released first.
    if (!staged)
    {
        server.releaseSlow();
    }
    ASSERT_TRUE(staged);
    EXPECT_EQ(handler->mHandles[0], barrier);

    // The cancellations are on the request's queue by the time this returns, so a single update is
    // enough where other tests have to poll.
    HttpRequest::destroyService();
    server.releaseSlow();
    request.update(0);
    std::map<HttpHandle, HttpStatus> outcome = outcomes(*handler);
    // The three cancelled requests and the option change that served as barrier.
    EXPECT_EQ(outcome.size(), 4u);
    for (HttpHandle handle : handles)
    {
        EXPECT_EQ(outcome[handle], CANCELLED);
    }
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(HttpRequestTest, RetriedRequestReportsItsRetriesAndOneOutcome)
{
    qdtest::HttpTestServer server;
    TestRequest request;
    auto handler = std::make_shared<RecordingHandler>();
    ASSERT_TRUE(HttpRequest::startThread());
    const int okBefore = resultCount(200);
    const int unavailableBefore = resultCount(503);

    auto options = std::make_shared<QDCore::HttpOptions>();
    // The waits between attempts follow the small backoff limits set here and not a Retry-After
    // header from the server, which keeps both retries well inside the ten seconds.
    options->setUseRetryAfter(false);
    options->setMinBackoff(1000);
    options->setMaxBackoff(2000);
    const HttpHandle handle =
        request.requestGet(0, 0, server.url("/retry?fails=2&status=503"), options, {}, handler);
    ASSERT_NE(handle, QDCore::HTTP_HANDLE_INVALID);
    ASSERT_TRUE(deliverUntil(request, *handler, 1));
    EXPECT_TRUE(handler->mStatuses[0]) << handler->mStatuses[0].toString();
    EXPECT_EQ(handler->mBodies[0], "ok");
    // Both failures were 503 answers, so the total and the 503 count are 2 each. With the attempt
    // that succeeded, the server saw 3 requests.
    EXPECT_EQ(handler->mRetries[0], (std::pair<std::uint32_t, std::uint32_t>(2, 2)));
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(resultCountReaching(200, okBefore + 1), okBefore + 1);
    // Answers that lead to a retry are not outcomes. The 200 was awaited just before, so this is
    // read after the request's only outcome was counted.
    EXPECT_EQ(resultCount(503), unavailableBefore);
}

TEST_F(HttpRequestTest, OptionChangesNameOnlyExistingClasses)
{
    TestRequest request;
    auto handler = std::make_shared<RecordingHandler>();
    ASSERT_TRUE(HttpRequest::startThread());
    // The class is checked when the service thread carries the change out, so an unknown one still
    // yields a handle and the refusal arrives in the completion. An option that takes no number is
    // refused at the call instead.
    const HttpHandle unknown = request.setPolicyOption(HttpRequest::OPT_THROTTLE_RATE, 7, 3, handler);
    ASSERT_NE(unknown, QDCore::HTTP_HANDLE_INVALID);
    const HttpHandle known = request.setPolicyOption(HttpRequest::OPT_THROTTLE_RATE, 0, 3, handler);
    ASSERT_NE(known, QDCore::HTTP_HANDLE_INVALID);
    ASSERT_TRUE(deliverUntil(request, *handler, 2));
    // Option changes are carried out in the order they were issued, so the completions can be
    // compared by position.
    EXPECT_EQ(handler->mHandles, (std::vector<HttpHandle>{unknown, known}));
    EXPECT_EQ(handler->mStatuses[0], INVALID_ARG);
    EXPECT_TRUE(handler->mStatuses[1]) << handler->mStatuses[1].toString();
}

namespace
{

// Waits for replies on the calling thread (which then runs the service's
// turns itself) and delivers them, until the handler has seen count; a
// generous limit against hangs.
bool waitAndDeliver(HttpRequest& request, const RecordingHandler& handler, std::size_t count)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (handler.mHandles.size() < count && std::chrono::steady_clock::now() < limit)
    {
        // Waiting does not call handlers; the update that follows does. The short wait lets the
        // loop look at its time limit again when no reply comes.
        request.waitForReplies(std::chrono::milliseconds(5));
        request.update(0);
    }
    return handler.mHandles.size() >= count;
}

} // namespace

TEST_F(HttpRequestTest, WaitingRequestersOnSeveralThreadsGetTheirRepliesOnTheirOwnThreads)
{
    qdtest::HttpTestServer server;
    ASSERT_TRUE(HttpRequest::startThread());
    constexpr int THREADS = 4;
    constexpr std::size_t REQUESTS = 40;
    constexpr std::size_t IN_FLIGHT = 3;
    struct Outcome
    {
        std::size_t delivered = 0;
        std::size_t good = 0;
        std::size_t onOwnThread = 0;
    };
    // Sized before the threads start, so the reference each one captures stays valid. Each thread
    // writes only its own entry, and the entries are read after the joins, so no lock is needed.
    std::vector<Outcome> outcomes(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
    {
        threads.emplace_back(
            [&server, &outcome = outcomes[t]]()
            {
                // Created inside the thread, because replies belong to the thread that owns the
                // request object.
                TestRequest request;
                auto handler = std::make_shared<RecordingHandler>();
                const std::thread::id owner = std::this_thread::get_id();
                handler->mOnCall = [&outcome, owner]()
                { outcome.onOwnThread += std::this_thread::get_id() == owner ? 1 : 0; };
                std::size_t issued = 0;
                while (handler->mHandles.size() < REQUESTS)
                {
                    // Tops up to three requests in flight. With 5 issued and 3 delivered, 2 are
                    // under way, so one more goes out and the loop stops at 6 - 3 = 3. Near the
                    // end the limit of 40 stops it first.
                    while (issued < REQUESTS && issued - handler->mHandles.size() < IN_FLIGHT)
                    {
                        if (request.requestGet(0, 0, server.url("/status/200"), {}, {}, handler) ==
                            QDCore::HTTP_HANDLE_INVALID)
                        {
                            // Leaves delivered and good at zero, so the checks after the joins
                            // report the failure.
                            return;
                        }
                        ++issued;
                    }
                    // One more completion is enough to make room for the next request. On a
                    // timeout the loop ends, and the shortfall shows in delivered.
                    if (!waitAndDeliver(request, *handler, handler->mHandles.size() + 1))
                    {
                        break;
                    }
                }
                outcome.delivered = handler->mHandles.size();
                for (std::size_t i = 0; i < handler->mHandles.size(); ++i)
                {
                    // Adds one only if the status is a success and the body is the expected one.
                    outcome.good += handler->mStatuses[i] && handler->mBodies[i] == "ok" ? 1 : 0;
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    for (const Outcome& outcome : outcomes)
    {
        EXPECT_EQ(outcome.delivered, REQUESTS);
        EXPECT_EQ(outcome.good, REQUESTS);
        EXPECT_EQ(outcome.onOwnThread, REQUESTS);
    }
}

TEST_F(HttpRequestTest, TransferAWaitingRequesterLeavesRunningIsFinishedWithoutIt)
{
    qdtest::HttpTestServer server;
    TestRequest request;
    auto handler = std::make_shared<RecordingHandler>();
    ASSERT_TRUE(HttpRequest::startThread());
    ASSERT_NE(request.requestGet(0, 0, server.url("/slow"), {}, {}, handler), QDCore::HTTP_HANDLE_INVALID);
    ASSERT_TRUE(server.waitForSlowWaiting(1));
    // The wait runs the transfer on this thread for five milliseconds and returns false, because
    // the server is still holding the answer.
    EXPECT_FALSE(request.waitForReplies(std::chrono::milliseconds(5)));
    server.releaseSlow();
    // Only update from here on: the service thread takes the transfer over.
    ASSERT_TRUE(deliverUntil(request, *handler, 1));
    EXPECT_TRUE(handler->mStatuses[0]) << handler->mStatuses[0].toString();
    EXPECT_EQ(handler->mBodies[0], "slow");
}

TEST_F(HttpRequestTest, DestroyingTheServiceWhileARequesterWaitsCancelsItsRequest)
{
    qdtest::HttpTestServer server;
    ASSERT_TRUE(HttpRequest::startThread());
    // Lives outside the requester thread so that its records can be read after the join, while the
    // request object stays inside the thread that uses it.
    auto handler = std::make_shared<RecordingHandler>();
    std::atomic<bool> waiting{false};
    std::thread requester(
        [&]()
        {
            TestRequest request;
            if (request.requestGet(0, 0, server.url("/slow"), {}, {}, handler) == QDCore::HTTP_HANDLE_INVALID)
            {
                return;
            }
            waiting = true;
            waitAndDeliver(request, *handler, 1);
        });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Both conditions are needed: the request must have been issued, and the requester must be
    // running the service's turns. Only then does the destroy below meet a waiting requester.
    while (!(waiting && QDCore::HttpService::instanceOf()->isGuestDriving()) &&
           std::chrono::steady_clock::now() < limit)
    {
        std::this_thread::yield();
    }
    // An expectation and not an assertion, because leaving the test here would destroy a thread
    // that is still joinable, and that ends the program.
    EXPECT_TRUE(server.waitForSlowWaiting(1));
    // The cancellation goes to the requester's own reply queue, and the requester delivers it with
    // its next update. This lets its loop end and the join return.
    HttpRequest::destroyService();
    requester.join();
    server.releaseSlow();
    // The join makes the requester's writes to the handler visible here.
    ASSERT_EQ(handler->mStatuses.size(), 1u);
    EXPECT_EQ(handler->mStatuses[0], CANCELLED);
}
