/*
 * Drives operation objects by hand and checks what comes out. A test makes an operation with
 * std::make_shared, may give it a queue or handler through setReplyPath, calls addAsReply or
 * visitNotifier, and then inspects the queue, the recorded calls or the captured log. Shared
 * ownership runs through it all: handles and queued replies need a shared pointer to the
 * operation, so lifetimes are tested by dropping the last one, and misuse by building operations
 * on the stack.
 */
#include "_httpoperation.h"
#include "_httpreplyqueue.h"
#include "httpresponse.h"

#include "qdlogcapture.h"
#include "qdrunframe.h"
#include "qdtimer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using QDCore::HttpHandle;
using QDCore::HttpOperation;
using QDCore::HttpReplyQueue;
using QDCore::HttpRequest;
using QDCore::HttpResponse;
using QDCore::HttpStatus;

// Records each completion it receives.
class RecordingHandler : public QDCore::HttpHandler
{
public:
    struct Call
    {
        HttpHandle handle;
        HttpStatus status;
        bool hadBody;
    };

    void onCompleted(HttpHandle handle, HttpResponse* response) override
    {
        // Keeps only values and a body flag, so a record stays usable after the response is gone.
        // The response must not be null, even when the operation has no reply data.
        mCalls.push_back({handle, response->getStatus(), response->getBody() != nullptr});
    }

    std::vector<Call> mCalls;
};

// Streams the handle because the printed form of a pointer differs between platforms, so expected
// log text cannot be written as a literal.
std::string handleText(HttpHandle handle)
{
    std::ostringstream out;
    out << handle;
    return out.str();
}

TEST(HttpOperationTest, NewOperation)
{
    // The clock must be in place before the first time is read, or the exact comparisons below
    // would depend on real elapsed time.
    qdtest::TestClock clock;
    const std::uint64_t created = totalTime();
    auto op = std::make_shared<HttpOperation>();
    EXPECT_EQ(created, op->getMetricCreated());
    clock.advanceMicroseconds(1234);
    // An operation made after the step reads created + 1234 while the first keeps its stamp, so
    // the time is taken at construction and not on each call.
    EXPECT_EQ(created + 1234, std::make_shared<HttpOperation>()->getMetricCreated());
    EXPECT_EQ(created, op->getMetricCreated());
    EXPECT_EQ(0u, op->mReqPolicy);
    EXPECT_EQ(0u, op->mReqPriority);
    EXPECT_TRUE(bool(op->mStatus));
    EXPECT_EQ(QDCore::TRACE_NONE, op->mTracing);
    EXPECT_FALSE(op->getReplyQueue());
    EXPECT_FALSE(op->getUserHandler());
    // The default cancel does nothing and reports success.
    EXPECT_TRUE(bool(op->cancel()));
}

TEST(HttpOperationTest, HandlesFindLiveOperationsOnly)
{
    auto op = std::make_shared<QDCore::HttpOpCancel>(reinterpret_cast<HttpHandle>(0x10));
    const HttpHandle handle = op->getHandle();
    ASSERT_NE(QDCore::HTTP_HANDLE_INVALID, handle);
    EXPECT_EQ(handle, op->getHandle());
    EXPECT_EQ(op, HttpOperation::findByHandle(handle));
    EXPECT_EQ(op, HttpOperation::fromHandle<QDCore::HttpOpCancel>(handle));
    // The handle is live but belongs to an HttpOpCancel, so asking for another type gives null
    // instead of a wrongly typed pointer.
    EXPECT_FALSE(HttpOperation::fromHandle<QDCore::HttpOpStop>(handle));

    qdtest::LogCapture log;
    EXPECT_FALSE(HttpOperation::findByHandle(QDCore::HTTP_HANDLE_INVALID));
    EXPECT_EQ(0u, log.size());

    // This was the only owner, so the operation dies here and its handle goes stale. A stale
    // handle logs a warning, unlike the invalid handle above.
    op.reset();
    EXPECT_FALSE(HttpOperation::findByHandle(handle));
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN, "Could not find operation for handle " + handleText(handle)));
    EXPECT_TRUE(log.contains("QDCore::HTTP"));
}

TEST(HttpOperationTest, HandleOfAnOperationBeingDestroyedFindsNothingQuietly)
{
    // Looks its own handle up while it is being destroyed.
    struct Probe : public HttpOperation
    {
        // A derived destructor body runs before the base destructor, so the base part still exists
        // here although no shared owner is left. The lookup must return null and not hand out a
        // dying object.
        ~Probe() override
        {
            qdtest::LogCapture log;
            *mFound = bool(findByHandle(mHandle));
            *mLogged = log.size();
        }
        // Filled in before destruction, since getHandle needs a shared owner and would assert
        // inside the destructor.
        HttpHandle mHandle = nullptr;
        bool* mFound = nullptr;
        std::size_t* mLogged = nullptr;
    };
    // Starting values are the opposite of the expected ones, so false and 0 can only have been
    // written by the destructor.
    bool found = true;
    std::size_t logged = 99;
    auto probe = std::make_shared<Probe>();
    probe->mHandle = probe->getHandle();
    probe->mFound = &found;
    probe->mLogged = &logged;
    probe.reset();
    EXPECT_FALSE(found);
    EXPECT_EQ(0u, logged);
}

TEST(HttpOperationTest, DefaultNotifierGivesTheHandlerTheStatusAndHandle)
{
    auto handler = std::make_shared<RecordingHandler>();
    auto op = std::make_shared<HttpOperation>();
    op->mStatus = HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_HANDLE_NOT_FOUND);
    op->setReplyPath(nullptr, handler);

    op->visitNotifier(nullptr);
    ASSERT_EQ(1u, handler->mCalls.size());
    EXPECT_EQ(op->getHandle(), handler->mCalls[0].handle);
    EXPECT_EQ("Request handle not found", handler->mCalls[0].status.toString());
    EXPECT_FALSE(handler->mCalls[0].hadBody);

    // Without a handler nothing is delivered, and nothing breaks.
    auto silent = std::make_shared<HttpOperation>();
    silent->visitNotifier(nullptr);
}

TEST(HttpOperationTest, ReplyGoesToTheReplyQueueWithTraceOnlyWhenTracing)
{
    auto queue = std::make_shared<HttpReplyQueue>();
    auto op = std::make_shared<HttpOperation>();
    op->setReplyPath(queue, nullptr);
    EXPECT_EQ(queue, op->getReplyQueue());

    qdtest::LogCapture log;
    op->addAsReply();
    EXPECT_EQ(0u, log.count("TRACE, ToReplyQueue"));
    EXPECT_EQ(op, queue->fetchOp());

    op->mTracing = QDCore::TRACE_STAGES;
    op->addAsReply();
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_INFO, "TRACE, ToReplyQueue, Handle:  " + handleText(op->getHandle())));
    EXPECT_TRUE(log.contains("CoreHttp"));
    EXPECT_EQ(op, queue->fetchOp());
    // Two addAsReply calls and two earlier fetches leave the queue empty, so each call queued the
    // operation exactly once.
    EXPECT_FALSE(queue->fetchOp());

    // Without a reply queue a reply is simply dropped.
    auto orphan = std::make_shared<HttpOperation>();
    orphan->addAsReply();
}

TEST(HttpOperationTest, RepliesNeverKeepAQueueAndItsOperationsAlive)
{
    auto queue = std::make_shared<HttpReplyQueue>();
    std::weak_ptr<HttpReplyQueue> queueAlive = queue;

    // One reply already queued when the owner lets go, one still in flight.
    auto queued = std::make_shared<HttpOperation>();
    auto inFlight = std::make_shared<HttpOperation>();
    queued->setReplyPath(queue, std::make_shared<RecordingHandler>());
    inFlight->setReplyPath(queue, std::make_shared<RecordingHandler>());
    queued->addAsReply();
    std::weak_ptr<HttpOperation> queuedAlive = queued;
    // From here only the queue owns this operation. If the operation owned the queue in return,
    // the two would form a cycle and neither would be freed.
    queued.reset();

    queue.reset();
    EXPECT_TRUE(queueAlive.expired());
    EXPECT_TRUE(queuedAlive.expired());

    std::weak_ptr<HttpOperation> inFlightAlive = inFlight;
    // The queue has already gone, so the reply is dropped and the local pointer remains the sole
    // owner.
    inFlight->addAsReply();
    EXPECT_FALSE(inFlight->getReplyQueue());
    inFlight.reset();
    EXPECT_TRUE(inFlightAlive.expired());
}

TEST(HttpOperationTest, SetGetPreparesOnlyDynamicNumberOptions)
{
    struct Case
    {
        // A plain int lets the table hold raw numbers such as -1 and 10, which become the enum
        // type only at the call.
        int option;
        HttpStatus expected;
    };
    const HttpStatus invalid(HttpStatus::TYPE_CORE, QDCore::CORE_INVALID_ARG);
    const Case cases[] = {
        {HttpRequest::OPT_TRACE, HttpStatus()},
        {HttpRequest::OPT_CONNECTION_LIMIT, HttpStatus()},
        {HttpRequest::OPT_THROTTLE_RATE, HttpStatus()},
        {HttpRequest::OPT_CA_FILE, invalid},
        {HttpRequest::OPT_HTTP_PROXY, invalid},
        {HttpRequest::OPT_SSL_VERIFY_CALLBACK, invalid},
        {-1, invalid},
        {10, invalid},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.option);
        auto op = std::make_shared<QDCore::HttpOpSetGet>();
        EXPECT_EQ(c.expected, op->setupSet(HttpRequest::EPolicyOption(c.option), 3, 77));
        if (c.expected)
        {
            EXPECT_EQ(c.option, op->mReqOption);
            EXPECT_EQ(3u, op->mReqClass);
            EXPECT_EQ(77, op->mReqValue);
            EXPECT_TRUE(op->mReqDoSet);
        }
        else
        {
            // A rejected call leaves no trace of its arguments: OPT_CA_FILE with class 3 and value
            // 77 still shows INVALID_CLASS_ID and 0. OPT_CONNECTION_LIMIT is also a valid option,
            // so mReqDoSet is what tells the two outcomes apart.
            EXPECT_EQ(HttpRequest::OPT_CONNECTION_LIMIT, op->mReqOption);
            EXPECT_EQ(QDCore::INVALID_CLASS_ID, op->mReqClass);
            EXPECT_EQ(0, op->mReqValue);
            EXPECT_FALSE(op->mReqDoSet);
        }
        EXPECT_EQ("", op->mReqStrValue);
        EXPECT_EQ(0, op->mReplyValue);
        EXPECT_EQ("", op->mReplyStrValue);
    }
}

class HttpOperationDeathTest : public ::testing::Test
{
protected:
    // Called inside each EXPECT_DEATH statement so that the function is installed only in the
    // dying child process. It writes to stderr because that is the output EXPECT_DEATH matches
    // against its pattern.
    static void reportFatal()
    {
        QDError::setFatalFunction([](const std::string& message)
                                  { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
    }
};

TEST_F(HttpOperationDeathTest, MisuseIsFatal)
{
    EXPECT_DEATH(
        {
            reportFatal();
            std::make_shared<HttpOperation>()->stageFromRequest(nullptr);
        },
        "fatal: Default stageFromRequest method may not be called\\.");
    EXPECT_DEATH(
        {
            reportFatal();
            std::make_shared<QDCore::HttpOpStop>()->stageFromReady(nullptr);
        },
        "fatal: Default stageFromReady method may not be called\\.");
    EXPECT_DEATH(
        {
            reportFatal();
            std::make_shared<HttpOperation>()->stageFromActive(nullptr);
        },
        "fatal: Default stageFromActive method may not be called\\.");
    // An object on the stack has no shared owner, so it cannot obtain the shared pointer to itself
    // that a handle requires.
    EXPECT_DEATH(
        {
            reportFatal();
            HttpOperation unshared;
            unshared.getHandle();
        },
        "fatal: ASSERT \\(self\\)");
    // The queue has to be real: without one, addAsReply drops the reply and never reaches the
    // assertion.
    EXPECT_DEATH(
        {
            reportFatal();
            auto queue = std::make_shared<HttpReplyQueue>();
            HttpOperation unshared;
            unshared.setReplyPath(queue, nullptr);
            unshared.addAsReply();
        },
        "fatal: ASSERT \\(self\\)");
}

} // namespace
