/*
 * Runs the request scheduler against fakes: a request that logs the calls made on it, a transport
 * whose active counts the test sets, and a clock that stands still until advance() moves it.
 * Requests enter through addOp() or retryOp(), processReadyQueue() starts what limits, throttling
 * and due times permit, and stageAfterCompletion() either puts a failed request back for a retry
 * or finishes it. The fixture gathers start, finish and cancel events in one list, which
 * takeEvents() empties between steps. Tests also read the loop speed, normal while work waits or a
 * class is stalled and idle otherwise.
 */
#include "_httppolicy.h"
#include "_httpreplyqueue.h"

#include "httpstats.h"
#include "qderror.h"
#include "qdlogcapture.h"
#include "qdtimer.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using QDCore::HttpOperation;
using QDCore::HttpPolicyClass;
using QDCore::HttpPolicyMath;
using QDCore::HttpRequest;
using QDCore::HttpService;
using QDCore::HttpStatus;

std::uint64_t gFakeClock = 0;

std::uint64_t fakeClock()
{
    return gFakeClock;
}

// A request that records what the scheduler does with it.
class FakeRequest : public HttpOperation
{
public:
    FakeRequest(std::vector<std::string>* events, std::string name) : mEvents(events), mName(std::move(name))
    {
    }

    void stageFromReady(HttpService*) override { mEvents->push_back("start " + mName); }
    void stageFromActive(HttpService*) override
    {
        // The event is recorded before the request goes to the reply queue, from which tests fetch
        // it to confirm that it was delivered.
        mEvents->push_back("finish " + mName);
        addAsReply();
    }
    HttpStatus cancel() override
    {
        mStatus = HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_OP_CANCELLED);
        mEvents->push_back("cancel " + mName);
        addAsReply();
        return HttpStatus();
    }

    // The scheduler is a template over the request type and uses these fields by name, so the
    // names must stay as they are. The retry limit and back-offs equal the HttpOptions defaults,
    // with times in microseconds.
    int mPolicyRetries = 0;
    int mPolicy503Retries = 0;
    std::uint64_t mPolicyRetryAt = 0;
    int mPolicyRetryLimit = 5;
    std::uint64_t mPolicyMinRetryBackoff = 1000000;
    std::uint64_t mPolicyMaxRetryBackoff = 5000000;
    int mReplyRetryAfter = 0;

private:
    std::vector<std::string>* mEvents;
    std::string mName;
};

// Supplies the number of running requests per class. Starting a request does not raise the count,
// so a second processReadyQueue() sees the same free slots unless the test changes mActive. A
// class without an entry counts as 0, since the map's index operator inserts one.
struct FakeTransport
{
    int getActiveCountInClass(int pclass) { return mActive[pclass]; }
    std::map<int, int> mActive;
};

using Policy = QDCore::HttpPolicyT<FakeRequest, FakeTransport>;
using ReqPtr = std::shared_ptr<FakeRequest>;

// One second in counts of the fake clock, which like the back-off times runs in microseconds.
constexpr std::uint64_t SECOND = 1000000;

class HttpPolicyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reads the clock before replacing it, so fake time starts from the real count. Once
        // fakeClock is installed, the same call would just return gFakeClock.
        gFakeClock = get_clock_count();
        gClockCountFunction = fakeClock;
        mPolicy = std::make_unique<Policy>(nullptr);
        mPolicy->setTransport(&mTransport);
        mReplies = std::make_shared<QDCore::HttpReplyQueue>();
    }

    void TearDown() override
    {
        // The policy's destructor cancels what still waits, and that writes to mEvents and
        // mReplies. Resetting it here does so while both exist and the fake clock is still in
        // place.
        mPolicy.reset();
        gClockCountFunction = nullptr;
    }

    void advance(std::uint64_t micros) { gFakeClock += micros; }

    ReqPtr makeRequest(const std::string& name, HttpRequest::policy_t pclass = 0)
    {
        auto op = std::make_shared<FakeRequest>(&mEvents, name);
        op->mReqPolicy = pclass;
        op->setReplyPath(mReplies, nullptr);
        return op;
    }

    ReqPtr add(const std::string& name, HttpRequest::policy_t pclass = 0)
    {
        ReqPtr op = makeRequest(name, pclass);
        mPolicy->addOp(op);
        return op;
    }

    // Puts a request on the retry queue as a retryable failure.
    ReqPtr addRetry(const std::string& name, int retryAfter = 0)
    {
        ReqPtr op = makeRequest(name);
        op->mStatus = HttpStatus(503);
        op->mReplyRetryAfter = retryAfter;
        mPolicy->retryOp(op);
        return op;
    }

    // Swapping leaves mEvents empty, so a check sees just what happened since the previous call.
    std::vector<std::string> takeEvents()
    {
        std::vector<std::string> events;
        events.swap(mEvents);
        return events;
    }

    std::vector<std::string> mEvents;
    FakeTransport mTransport;
    std::unique_ptr<Policy> mPolicy;
    std::shared_ptr<QDCore::HttpReplyQueue> mReplies;
};

using Events = std::vector<std::string>;

// stallPolicy() returns the previous state, which is why the first stall yields false and the
// release yields true. A stalled class keeps the loop at normal speed even with nothing queued.
// Class 0 exists from the start, so the first class created is 1.
TEST_F(HttpPolicyTest, LoopSpeedFollowsWaitingWorkAndStalls)
{
    EXPECT_EQ(QDCore::HTTP_SPEED_IDLE, mPolicy->processReadyQueue());

    ASSERT_EQ(1u, mPolicy->createPolicyClass());
    EXPECT_FALSE(mPolicy->stallPolicy(1, true));
    EXPECT_EQ(QDCore::HTTP_SPEED_NORMAL, mPolicy->processReadyQueue());
    EXPECT_TRUE(mPolicy->stallPolicy(1, false));
    EXPECT_EQ(QDCore::HTTP_SPEED_IDLE, mPolicy->processReadyQueue());

    // A stalled class starts nothing; once released its work is started.
    mPolicy->stallPolicy(1, true);
    add("a", 1);
    EXPECT_EQ(QDCore::HTTP_SPEED_NORMAL, mPolicy->processReadyQueue());
    EXPECT_TRUE(takeEvents().empty());
    mPolicy->stallPolicy(1, false);
    EXPECT_EQ(QDCore::HTTP_SPEED_IDLE, mPolicy->processReadyQueue());
    EXPECT_EQ(Events{"start a"}, takeEvents());

    // Unknown classes.
    EXPECT_FALSE(mPolicy->stallPolicy(2, true));
    EXPECT_EQ(0, mPolicy->getReadyCount(2));
    EXPECT_EQ(QDCore::HTTP_SPEED_IDLE, mPolicy->processReadyQueue());
}

TEST_F(HttpPolicyTest, StartsUpToTheClassLimit)
{
    struct Case
    {
        long connections;
        long perHost;
        long pipelining;
        int active;
        int waiting;
        int expectStarted;
    };
    // The number started is the smaller of the waiting requests and the limit minus the active
    // ones, and at least 0. With 30 active against a limit of 4 * 5 = 20, nothing starts.
    const Case cases[] = {
        {8, 8, 0, 8, 3, 0},    // full: nothing starts
        {8, 8, 1, 5, 10, 3},   // depth 1 is no pipelining
        {2, 2, 5, 0, 25, 10},  // per-host limit times depth, not connections
        {64, 4, 5, 0, 25, 20}, // 4 hosts times depth 5
        {64, 4, 5, 30, 5, 0},  // more active than the limit
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "connections " << c.connections << " pipelining " << c.pipelining
                                        << " active " << c.active);
        mPolicy = std::make_unique<Policy>(nullptr);
        mPolicy->setTransport(&mTransport);
        HttpPolicyClass& options = mPolicy->getClassOptions(0);
        options.set(HttpRequest::OPT_CONNECTION_LIMIT, c.connections);
        options.set(HttpRequest::OPT_PER_HOST_CONNECTION_LIMIT, c.perHost);
        options.set(HttpRequest::OPT_PIPELINING_DEPTH, c.pipelining);
        mTransport.mActive[0] = c.active;
        for (int i = 0; i < c.waiting; ++i)
        {
            add(std::to_string(i));
        }
        const int speed = mPolicy->processReadyQueue();
        EXPECT_EQ(c.expectStarted, static_cast<int>(takeEvents().size()));
        EXPECT_EQ(c.waiting - c.expectStarted, mPolicy->getReadyCount(0));
        EXPECT_EQ(c.waiting > c.expectStarted ? QDCore::HTTP_SPEED_NORMAL : QDCore::HTTP_SPEED_IDLE, speed);
        // Cancels what is left over and discards the cancel events, so the next case starts with
        // an empty list and replacing the policy adds nothing to it.
        mPolicy->shutdown();
        takeEvents();
    }
}

// With a rate of 1, b must wait a full second after a: one microsecond short it is still held
// back, and the loop stays at normal speed because work is waiting.
TEST_F(HttpPolicyTest, ThrottleStartsRatePerSecondWindow)
{
    mPolicy->getClassOptions(0).set(HttpRequest::OPT_THROTTLE_RATE, 1);
    add("a");
    add("b");
    add("c");

    EXPECT_EQ(QDCore::HTTP_SPEED_NORMAL, mPolicy->processReadyQueue());
    EXPECT_EQ(Events{"start a"}, takeEvents());

    advance(SECOND - 1);
    EXPECT_EQ(QDCore::HTTP_SPEED_NORMAL, mPolicy->processReadyQueue());
    EXPECT_TRUE(takeEvents().empty());

    advance(1);
    EXPECT_EQ(QDCore::HTTP_SPEED_NORMAL, mPolicy->processReadyQueue());
    EXPECT_EQ(Events{"start b"}, takeEvents());

    // The window opens with the first start after the last one ended.
    advance(5 * SECOND);
    EXPECT_EQ(QDCore::HTTP_SPEED_IDLE, mPolicy->processReadyQueue());
    EXPECT_EQ(Events{"start c"}, takeEvents());
}

// The allowance does not refill gradually. Half a second into the window nothing starts, and after
// the full second the two left over start together.
TEST_F(HttpPolicyTest, ThrottleRateThreeAllowsThreePerWindow)
{
    mPolicy->getClassOptions(0).set(HttpRequest::OPT_THROTTLE_RATE, 3);
    for (const char* name : {"a", "b", "c", "d", "e"})
    {
        add(name);
    }
    mPolicy->processReadyQueue();
    EXPECT_EQ((Events{"start a", "start b", "start c"}), takeEvents());
    advance(SECOND / 2);
    mPolicy->processReadyQueue();
    EXPECT_TRUE(takeEvents().empty());
    advance(SECOND / 2);
    mPolicy->processReadyQueue();
    EXPECT_EQ((Events{"start d", "start e"}), takeEvents());
}

// The new request was queued first, yet the retry starts ahead of it once its back-off of one
// second is over.
TEST_F(HttpPolicyTest, DueRetriesStartBeforeNewRequests)
{
    add("new");
    addRetry("retry");
    advance(SECOND);
    mPolicy->processReadyQueue();
    EXPECT_EQ((Events{"start retry", "start new"}), takeEvents());

    // A retry that is not due is passed over.
    addRetry("later");
    add("fresh");
    EXPECT_EQ(QDCore::HTTP_SPEED_NORMAL, mPolicy->processReadyQueue());
    EXPECT_EQ(Events{"start fresh"}, takeEvents());
    advance(SECOND);
    EXPECT_EQ(QDCore::HTTP_SPEED_IDLE, mPolicy->processReadyQueue());
    EXPECT_EQ(Events{"start later"}, takeEvents());
}

// Queued in the opposite order of their due times. After two seconds nothing starts, as the
// remaining retry is due at three.
TEST_F(HttpPolicyTest, RetriesStartInOrderOfTheirTime)
{
    addRetry("three", 3);
    addRetry("one", 1);
    advance(SECOND);
    mPolicy->processReadyQueue();
    EXPECT_EQ(Events{"start one"}, takeEvents());
    advance(SECOND);
    mPolicy->processReadyQueue();
    EXPECT_TRUE(takeEvents().empty());
    advance(SECOND);
    mPolicy->processReadyQueue();
    EXPECT_EQ(Events{"start three"}, takeEvents());
}

// In the first round class 0 is full with 2 of 2 active, so just b1 starts. In the second a0 and
// d0 start together while class 1 is full. Within class 1, b1 goes before c1 although its priority
// number is lower, because it arrived first.
TEST_F(HttpPolicyTest, ClassesStartWithinTheirOwnLimitsInArrivalOrder)
{
    ASSERT_EQ(1u, mPolicy->createPolicyClass());
    mPolicy->getClassOptions(0).set(HttpRequest::OPT_CONNECTION_LIMIT, 2);
    mPolicy->getClassOptions(1).set(HttpRequest::OPT_CONNECTION_LIMIT, 1);
    // The priority is carried but orders nothing.
    const struct
    {
        const char* name;
        HttpRequest::policy_t pclass;
        HttpRequest::priority_t priority;
    } requests[] = {{"a0", 0, 9}, {"b1", 1, 0}, {"c1", 1, 5}, {"d0", 0, 1}};
    for (const auto& r : requests)
    {
        add(r.name, r.pclass)->mReqPriority = r.priority;
    }

    // A full class does not hold back another one.
    mTransport.mActive[0] = 2;
    EXPECT_EQ(QDCore::HTTP_SPEED_NORMAL, mPolicy->processReadyQueue());
    EXPECT_EQ(Events{"start b1"}, takeEvents());

    mTransport.mActive[0] = 0;
    mTransport.mActive[1] = 1;
    EXPECT_EQ(QDCore::HTTP_SPEED_NORMAL, mPolicy->processReadyQueue());
    EXPECT_EQ((Events{"start a0", "start d0"}), takeEvents());

    mTransport.mActive[1] = 0;
    EXPECT_EQ(QDCore::HTTP_SPEED_IDLE, mPolicy->processReadyQueue());
    EXPECT_EQ(Events{"start c1"}, takeEvents());
}

TEST_F(HttpPolicyTest, RetriesFollowTheBackOffOnTheClock)
{
    struct Case
    {
        const char* name;
        std::uint64_t minBackoff;
        std::uint64_t maxBackoff;
        int retryLimit;
        int retryAfter;
        int trace;
        // One entry per expected retry, so the size equals the retry limit.
        std::vector<std::uint64_t> delays;
        const char* kind;
    };
    // The back-off doubles from the minimum up to the maximum: 1, 2, 4 and then 5 seconds instead
    // of 8. A Retry-After of 10 seconds replaces it and may exceed the maximum, while 45 seconds
    // is too long and is ignored. In the narrow case 200000 doubles to 400000, capped at 300000.
    // With a limit of 0 the first failure is final.
    const Case cases[] = {
        {"defaults",
         SECOND,
         5 * SECOND,
         5,
         0,
         0,
         {SECOND, 2 * SECOND, 4 * SECOND, 5 * SECOND, 5 * SECOND},
         "internal"},
        {"retry-after", SECOND, 5 * SECOND, 2, 10, 1, {10 * SECOND, 10 * SECOND}, "external"},
        {"long retry-after", SECOND, 5 * SECOND, 2, 45, 0, {SECOND, 2 * SECOND}, "internal"},
        {"narrow back-off", 200000, 300000, 3, 0, 1, {200000, 300000, 300000}, "internal"},
        {"no retries", SECOND, 5 * SECOND, 0, 0, 0, {}, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReqPtr op = makeRequest("a");
        op->mPolicyMinRetryBackoff = c.minBackoff;
        op->mPolicyMaxRetryBackoff = c.maxBackoff;
        op->mPolicyRetryLimit = c.retryLimit;
        op->mTracing = c.trace;
        mPolicy->addOp(op);
        mPolicy->processReadyQueue();
        ASSERT_EQ(Events{"start a"}, takeEvents());
        char handle[32];
        std::snprintf(handle, sizeof(handle), "%p", op->getHandle());

        for (std::size_t i = 0; i < c.delays.size(); ++i)
        {
            const std::uint64_t delay = c.delays[i];
            const std::string retry = std::to_string(i + 1);
            const std::string millis = std::to_string(delay / 1000);
            op->mStatus = HttpStatus(503);
            op->mReplyRetryAfter = c.retryAfter;
            qdtest::LogCapture log;
            ASSERT_TRUE(mPolicy->stageAfterCompletion(op));
            EXPECT_TRUE(log.contains(QDError::LEVEL_DEBUG, std::string("HTTP request ") + handle + " retry " +
                                                               retry + " scheduled in " + millis + " mS (" +
                                                               c.kind + ").  Status:  Http_503"));
            EXPECT_EQ(c.trace > 0, log.contains(QDError::LEVEL_INFO,
                                                std::string("TRACE, ToRetryQueue, Handle:  ") + handle +
                                                    ", Delta:  " + millis + ", Retries:  " + retry));

            // Tests both sides of the due time: one microsecond early nothing starts, and at the
            // exact time the request does.
            advance(delay - 1);
            EXPECT_EQ(QDCore::HTTP_SPEED_NORMAL, mPolicy->processReadyQueue());
            EXPECT_TRUE(takeEvents().empty());
            advance(1);
            EXPECT_EQ(QDCore::HTTP_SPEED_IDLE, mPolicy->processReadyQueue());
            EXPECT_EQ(Events{"start a"}, takeEvents());
        }

        op->mStatus = HttpStatus(503);
        EXPECT_FALSE(mPolicy->stageAfterCompletion(op));
        EXPECT_EQ(Events{"finish a"}, takeEvents());
        // The last failure is not counted, as it led to no retry. Both counters agree because each
        // failure here was a 503.
        EXPECT_EQ(static_cast<int>(c.delays.size()), op->mPolicyRetries);
        EXPECT_EQ(static_cast<int>(c.delays.size()), op->mPolicy503Retries);
        // Fetching also takes the request off the reply queue before the next case.
        EXPECT_EQ(op, mReplies->fetchOp());
    }
}

TEST_F(HttpPolicyTest, RequestsCancelledWhileWaitingAreCounted)
{
    // Creates the statistics if needed, as the scheduler counts only into an existing object. They
    // are shared by the whole process, so the test compares with the counts taken at the start.
    QDCore::HTTPStats* stats = QDCore::HTTPStats::getInstance();
    auto count = [stats](int type)
    {
        const auto codes = stats->getResultCodes();
        auto it = codes.find(type);
        return it == codes.end() ? 0 : it->second;
    };
    const int cancelled = count(HttpStatus::TYPE_CORE);
    const int unavailable = count(503);

    // From either queue, and at shut-down; a retry's earlier failure is not
    // an outcome.
    ReqPtr waiting = add("w");
    ReqPtr retrying = addRetry("r");
    add("s");
    EXPECT_FALSE(mPolicy->cancel(makeRequest("x")->getHandle()));
    EXPECT_EQ(cancelled, count(HttpStatus::TYPE_CORE));
    EXPECT_TRUE(mPolicy->cancel(waiting->getHandle()));
    EXPECT_TRUE(mPolicy->cancel(retrying->getHandle()));
    EXPECT_EQ(cancelled + 2, count(HttpStatus::TYPE_CORE));
    mPolicy->shutdown();
    EXPECT_EQ((Events{"cancel w", "cancel r", "cancel s"}), takeEvents());
    EXPECT_EQ(cancelled + 3, count(HttpStatus::TYPE_CORE));
    EXPECT_EQ(unavailable, count(503));
}

TEST_F(HttpPolicyTest, OutcomesNeverCreateTheStatistics)
{
    // Made off the main thread, the statistics would wait for the main
    // thread; the scheduler counts only into an existing object.
    QDCore::HTTPStats::deleteSingleton();
    EXPECT_FALSE(mPolicy->stageAfterCompletion(makeRequest("done")));
    add("waiting");
    mPolicy->shutdown();
    EXPECT_EQ((Events{"finish done", "cancel waiting"}), takeEvents());
    EXPECT_FALSE(QDCore::HTTPStats::instanceExists());
    // Leaves the process with an instance again after the deletion above.
    QDCore::HTTPStats::getInstance();
}

TEST(HttpPolicyMathTest, RetryDelay)
{
    struct Case
    {
        int retries;
        std::uint64_t minBackoff;
        std::uint64_t maxBackoff;
        int retryAfter;
        std::uint64_t delay;
        bool external;
    };
    // The delay is the minimum times two to the power of the retries, capped at the maximum. The
    // exponent stops at 10: retries of 9 give 1000 * 512 = 512000, and both 10 and 40 give 1000 *
    // 1024 = 1024000, which keeps large counts from overflowing. A Retry-After of 1 to 29 seconds
    // is used as it is, while 0, negative values and 30 or more fall back to the computed delay.
    const Case cases[] = {
        {0, SECOND, 5 * SECOND, 0, SECOND, false},
        {1, SECOND, 5 * SECOND, 0, 2 * SECOND, false},
        {2, SECOND, 5 * SECOND, 0, 4 * SECOND, false},
        {3, SECOND, 5 * SECOND, 0, 5 * SECOND, false},
        {4, SECOND, 5 * SECOND, 0, 5 * SECOND, false},
        {0, SECOND, 5 * SECOND, 10, 10 * SECOND, true},
        {0, SECOND, 5 * SECOND, 1, SECOND, true},
        {3, SECOND, 5 * SECOND, 29, 29 * SECOND, true},
        {0, SECOND, 5 * SECOND, 30, SECOND, false},
        {1, SECOND, 5 * SECOND, 45, 2 * SECOND, false},
        {0, SECOND, 5 * SECOND, -3, SECOND, false},
        {9, 1000, 20 * SECOND, 0, 512000, false},
        {10, 1000, 20 * SECOND, 0, 1024000, false},
        {40, 1000, 20 * SECOND, 0, 1024000, false},
        {12, 20 * SECOND, 20 * SECOND, 0, 20 * SECOND, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "retries " << c.retries << " retry-after " << c.retryAfter);
        // Preset to the wrong answer, so the check fails if the function leaves the flag
        // unwritten.
        bool external = !c.external;
        EXPECT_EQ(c.delay,
                  HttpPolicyMath::retryDelay(c.retries, c.minBackoff, c.maxBackoff, c.retryAfter, &external));
        EXPECT_EQ(c.external, external);
    }
}

TEST_F(HttpPolicyTest, RetryOpSchedulesOnTheClock)
{
    const std::uint64_t now = totalTime();
    ReqPtr op = addRetry("a");
    EXPECT_EQ(now + SECOND, op->mPolicyRetryAt);
    EXPECT_EQ(1, op->mPolicyRetries);
    EXPECT_EQ(1, op->mPolicy503Retries);

    ReqPtr other = makeRequest("b");
    other->mStatus = HttpStatus(HttpStatus::TYPE_CURL_EASY, CURLE_COULDNT_CONNECT);
    // Two retries already made give 1 second * 2 * 2 = 4 seconds. A connection failure raises the
    // general count but not the one for 503.
    other->mPolicyRetries = 2;
    mPolicy->retryOp(other);
    EXPECT_EQ(now + 4 * SECOND, other->mPolicyRetryAt);
    EXPECT_EQ(3, other->mPolicyRetries);
    EXPECT_EQ(0, other->mPolicy503Retries);
    EXPECT_EQ(2, mPolicy->getReadyCount(0));
}

// Follows three requests to their outcome: a retryable failure, a final one and a success. A limit
// of 2 allows two retries, so the third report of the same failure finishes the request.
TEST_F(HttpPolicyTest, CompletionRetriesOrFinishes)
{
    QDCore::HTTPStats* stats = QDCore::HTTPStats::getInstance();
    const auto before = stats->getResultCodes();
    std::vector<std::string> warnings;
    auto recorder = QDError::addGenericRecorder(
        [&warnings](QDError::ELevel level, const std::string& message)
        {
            if (level == QDError::LEVEL_WARN)
            {
                warnings.push_back(message);
            }
        });

    // Retryable failures go back with back-off until the limit is used up.
    ReqPtr op = makeRequest("a");
    op->mPolicyRetryLimit = 2;
    op->mStatus = HttpStatus(503);
    EXPECT_TRUE(mPolicy->stageAfterCompletion(op));
    EXPECT_TRUE(mPolicy->stageAfterCompletion(op));
    EXPECT_FALSE(mPolicy->stageAfterCompletion(op));
    EXPECT_EQ(Events{"finish a"}, takeEvents());
    EXPECT_EQ(2, op->mPolicyRetries);
    EXPECT_EQ(mReplies->fetchOp(), op);

    // Not retryable: finished at once.
    ReqPtr missing = makeRequest("b");
    missing->mStatus = HttpStatus(404);
    EXPECT_FALSE(mPolicy->stageAfterCompletion(missing));
    EXPECT_EQ(0, missing->mPolicyRetries);

    // Success.
    ReqPtr ok = makeRequest("c");
    EXPECT_FALSE(mPolicy->stageAfterCompletion(ok));
    EXPECT_EQ((Events{"finish b", "finish c"}), takeEvents());

    // Removed ahead of the first assertion that can leave the test early, because the recorder
    // refers to the local warnings vector.
    QDError::removeRecorder(recorder);
    // One warning comes from the exhausted request and one from the 404. Scheduling a retry and
    // succeeding do not warn.
    ASSERT_EQ(2u, warnings.size());
    char handle[32];
    std::snprintf(handle, sizeof(handle), "%p", op->getHandle());
    EXPECT_NE(std::string::npos,
              warnings[0].find(std::string("HTTP request ") + handle + " failed after 2 retries.  Reason:  " +
                               op->mStatus.toString() + " (" + op->mStatus.toTerseString() + ")"))
        << warnings[0];

    const auto after = stats->getResultCodes();
    auto count = [](const QDCore::HTTPStats::result_map_t& map, int type)
    {
        auto it = map.find(type);
        return it == map.end() ? 0 : it->second;
    };
    // Three 503 reports add just one to the statistics, since the two that led to retries are not
    // outcomes.
    EXPECT_EQ(count(before, 503) + 1, count(after, 503));
    EXPECT_EQ(count(before, 404) + 1, count(after, 404));
    EXPECT_EQ(count(before, ok->mStatus.getType()) + 1, count(after, ok->mStatus.getType()));
}

// The due times are 3, 1 and 2 seconds, so cancelling r3 removes the middle of the retry queue.
// The rest must still start as r2, then r1, with the new request n2 last. An unknown handle
// returns false and leaves the five waiting requests alone.
TEST_F(HttpPolicyTest, CancelFindsWaitingRequestsOnly)
{
    ReqPtr r1 = addRetry("r1", 3);
    ReqPtr r2 = addRetry("r2", 1);
    ReqPtr r3 = addRetry("r3", 2);
    ReqPtr n1 = add("n1");
    ReqPtr n2 = add("n2");
    ReqPtr elsewhere = makeRequest("elsewhere");

    EXPECT_FALSE(mPolicy->cancel(elsewhere->getHandle()));
    EXPECT_FALSE(mPolicy->cancel(QDCore::HTTP_HANDLE_INVALID));
    EXPECT_EQ(5, mPolicy->getReadyCount(0));
    EXPECT_TRUE(takeEvents().empty());

    EXPECT_TRUE(mPolicy->cancel(r3->getHandle()));
    EXPECT_TRUE(mPolicy->cancel(n1->getHandle()));
    EXPECT_EQ((Events{"cancel r3", "cancel n1"}), takeEvents());
    EXPECT_EQ(HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_OP_CANCELLED), r3->mStatus);

    // The retry queue keeps its order.
    advance(3 * SECOND);
    mPolicy->processReadyQueue();
    EXPECT_EQ((Events{"start r2", "start r1", "start n2"}), takeEvents());
}

TEST_F(HttpPolicyTest, ShutdownCancelsEverythingWaiting)
{
    ASSERT_EQ(1u, mPolicy->createPolicyClass());
    addRetry("r1", 2);
    addRetry("r2", 1);
    add("n1");
    add("m1", 1);
    mPolicy->shutdown();
    // Retries go first in order of their due time, so r2 at one second precedes r1 at two, then
    // the new requests, then the next class.
    EXPECT_EQ((Events{"cancel r2", "cancel r1", "cancel n1", "cancel m1"}), takeEvents());
    EXPECT_EQ(0, mPolicy->getReadyCount(0));
    EXPECT_EQ(0, mPolicy->getReadyCount(1));
    EXPECT_EQ(QDCore::HTTP_SPEED_IDLE, mPolicy->processReadyQueue());

    // The destructor shuts down too.
    add("late");
    mPolicy.reset();
    EXPECT_EQ(Events{"cancel late"}, takeEvents());
}

// Class 0 takes one place, which leaves room for the limit minus one more. Refused calls leave the
// class count unchanged.
TEST_F(HttpPolicyTest, ClassCreationStopsAtTheLimit)
{
    for (HttpRequest::policy_t expected = 1; expected < QDCore::HTTP_POLICY_CLASS_LIMIT; ++expected)
    {
        ASSERT_EQ(expected, mPolicy->createPolicyClass());
    }
    EXPECT_EQ(QDCore::INVALID_CLASS_ID, mPolicy->createPolicyClass());
    EXPECT_EQ(QDCore::INVALID_CLASS_ID, mPolicy->createPolicyClass());
    EXPECT_EQ(QDCore::HTTP_POLICY_CLASS_LIMIT, mPolicy->getClassCount());
}

// Class 1 was not created here. addOp() then sets the status and puts the request on the reply
// queue itself, so its owner still gets an answer although no start, finish or cancel event
// occurs.
TEST_F(HttpPolicyTest, RequestForUnknownClassIsRepliedNotQueued)
{
    ReqPtr op = makeRequest("stray", 1);
    EXPECT_FALSE(mPolicy->addOp(op));
    EXPECT_EQ(HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_INVALID_ARG), op->mStatus);
    EXPECT_EQ(mReplies->fetchOp(), op);
    EXPECT_EQ(QDCore::HTTP_SPEED_IDLE, mPolicy->processReadyQueue());
    EXPECT_TRUE(takeEvents().empty());

    // A request arriving back with a stray class is finished, not retried.
    op->mStatus = HttpStatus(503);
    EXPECT_FALSE(mPolicy->stageAfterCompletion(op));
    EXPECT_EQ(Events{"finish stray"}, takeEvents());
    // retryOp() cannot queue a stray request either. It finishes it and replaces the 503 by the
    // invalid argument status.
    mPolicy->retryOp(op);
    EXPECT_EQ(Events{"finish stray"}, takeEvents());
    EXPECT_EQ(HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_INVALID_ARG), op->mStatus);
    EXPECT_EQ(0, mPolicy->getReadyCount(0));
}

// The retry limit applies anew each time a request is queued, so counts left from earlier use must
// not shorten it.
TEST_F(HttpPolicyTest, AddResetsRetryCounts)
{
    ReqPtr op = makeRequest("a");
    op->mPolicyRetries = 3;
    op->mPolicy503Retries = 2;
    mPolicy->addOp(op);
    EXPECT_EQ(0, op->mPolicyRetries);
    EXPECT_EQ(0, op->mPolicy503Retries);
}

using HttpPolicyDeathTest = HttpPolicyTest;

// The alias gives the fixture a suite name ending in DeathTest, which googletest runs before other
// suites. Just class 0 exists, so asking for the options of class 1 trips the assertion. The child
// process prints the message to stderr, where the pattern is matched with its parentheses escaped.
TEST_F(HttpPolicyDeathTest, ClassOptionsOfUnknownClassIsFatal)
{
    EXPECT_DEATH(
        {
            QDError::setFatalFunction([](const std::string& message)
                                      { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
            mPolicy->getClassOptions(1);
        },
        "fatal: ASSERT \\(pclass >= 0 && pclass < mClasses.size\\(\\)\\)");
}

} // namespace
