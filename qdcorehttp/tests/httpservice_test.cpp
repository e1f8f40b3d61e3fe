/*
 * Tests the service that takes operations from the request queue and stages them, on its own
 * thread or on a requester's thread that drives it as a guest. The fixture builds the queue first
 * and the service on top of it, and tears them down in reverse. Small function-carrying operations
 * let a test run code inside a stage, record the thread it ran on and signal back through a
 * future. Some tests call the service directly without starting its thread, which makes intake and
 * shutdown deterministic. The request tests further down use real loopback sockets to provoke
 * refused and never-answered connections, and the last test covers fatal misuse.
 */
#include "_httpservice.h"

#include "_httplibcurl.h"
#include "_httpoperation.h"
#include "_httpoprequest.h"
#include "_httpreplyqueue.h"
#include "_httprequestqueue.h"
#include "httpstats.h"

#include "qderror.h"
#include "qdexception.h"
#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using QDCore::HttpOperation;
using QDCore::HttpReplyQueue;
using QDCore::HttpRequest;
using QDCore::HttpRequestQueue;
using QDCore::HttpService;
using QDCore::HttpStatus;

// Runs a function on the service thread when staged, then replies and
// signals the test.
class FuncOp : public HttpOperation
{
public:
    using func_t = std::function<void(HttpService*, FuncOp*)>;

    explicit FuncOp(func_t func = nullptr) : mFunc(std::move(func)) {}

    // The order matters. The reply is queued before the promise is set, so a test that returns
    // from waitStaged finds it in the reply queue. If the function throws, neither step happens:
    // there is no reply, and waitStaged would run into its limit. The promise can be set once
    // only, so an operation must not be staged twice.
    void stageFromRequest(HttpService* service) override
    {
        mStagedOn = std::this_thread::get_id();
        if (mFunc)
        {
            mFunc(service, this);
        }
        addAsReply();
        mStaged.set_value();
    }

    // Only counts the call and adds no reply, so tests can tell a cancelled operation from one
    // that was staged or silently dropped.
    HttpStatus cancel() override
    {
        ++mCancels;
        return HttpStatus();
    }

    // Waits for the staging; false if it did not come within a generous
    // limit (a hang, not a timing check).
    bool waitStaged()
    {
        // Waiting does not consume the future, so this may be called repeatedly. A true result
        // also makes the fields written during the stage visible to the caller.
        return mStagedFuture.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }

    // Keeps the default id, which matches no running thread, until the operation is staged.
    std::thread::id mStagedOn;
    int mCancels = 0;
    int mTraceSeen = -1;

private:
    func_t mFunc;
    std::promise<void> mStaged;
    // Must stay below mStaged: members are initialized in declaration order, and this one takes
    // its future from that promise.
    std::future<void> mStagedFuture = mStaged.get_future();
};

class HttpServiceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QDCore::QDHttp::initialize(); }
    static void TearDownTestSuite() { QDCore::QDHttp::cleanup(); }

    void SetUp() override
    {
        // The queue comes first because the service is initialized with a pointer to it.
        HttpRequestQueue::init();
        mQueue = HttpRequestQueue::instanceOf();
        HttpService::init(mQueue);
        mService = HttpService::instanceOf();
        mReplies = std::make_shared<HttpReplyQueue>();
    }

    void TearDown() override
    {
        // Reverse order of SetUp. Tests that have already terminated the service may still pass
        // through here, since a second term does nothing.
        HttpService::term();
        HttpRequestQueue::term();
    }

    // Queues an operation that replies to mReplies. With no function it is merely staged and
    // replied, which is enough to observe order and thread.
    std::shared_ptr<FuncOp> queue(FuncOp::func_t func = nullptr)
    {
        auto op = std::make_shared<FuncOp>(std::move(func));
        op->setReplyPath(mReplies, nullptr);
        EXPECT_TRUE(static_cast<bool>(mQueue->addOp(op)));
        return op;
    }

    std::shared_ptr<FuncOp> queueStop()
    {
        // The stop is requested from inside a stage, so it takes effect at a definite place in the
        // batch: operations before it are handled, those behind it are not.
        return queue([](HttpService* service, FuncOp*) { service->stopRequested(); });
    }

    // The service thread sets STOPPED as its last act.
    static bool waitForStopped()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (HttpService::getState() != HttpService::STOPPED)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }

    HttpRequestQueue* mQueue = nullptr;
    HttpService* mService = nullptr;
    std::shared_ptr<HttpReplyQueue> mReplies;
};

TEST_F(HttpServiceTest, TermWithoutThreadDestroysAtOnce)
{
    EXPECT_EQ(HttpService::INITIALIZED, HttpService::getState());
    EXPECT_EQ(mService, HttpService::instanceOf());
    // One reference belongs to the queue's singleton, the other to the service; terminating the
    // service gives the second one back.
    EXPECT_EQ(2, mQueue->getRefCount());
    HttpService::term();
    EXPECT_EQ(nullptr, HttpService::instanceOf());
    EXPECT_EQ(HttpService::NOT_INITIALIZED, HttpService::getState());
    EXPECT_EQ(1, mQueue->getRefCount());
    // A second term is harmless.
    HttpService::term();
    EXPECT_EQ(HttpService::NOT_INITIALIZED, HttpService::getState());
}

TEST_F(HttpServiceTest, QueueOutlivingTheServiceNoLongerWakesIt)
{
    // The queue would otherwise call into the destroyed transport.
    HttpService::term();
    mQueue->wakeAll();
    EXPECT_TRUE(static_cast<bool>(mQueue->addOp(std::make_shared<FuncOp>())));
    mQueue->stopQueue();
}

TEST_F(HttpServiceTest, StartMakesTheStatisticsForTheThread)
{
    // Removes an instance that an earlier test may have left, so that its existence below can only
    // be due to startThread.
    QDCore::HTTPStats::deleteSingleton();
    mService->startThread();
    EXPECT_TRUE(QDCore::HTTPStats::instanceExists());
}

TEST_F(HttpServiceTest, OperationsAreStagedOnTheServiceThreadInOrder)
{
    // Filled on the service thread without a lock; it may be read once both waitStaged calls have
    // returned.
    std::vector<int> order;
    mService->startThread();
    EXPECT_EQ(HttpService::RUNNING, HttpService::getState());

    auto first = queue([&order](HttpService*, FuncOp*) { order.push_back(1); });
    auto second = queue([&order](HttpService*, FuncOp*) { order.push_back(2); });
    ASSERT_TRUE(first->waitStaged());
    ASSERT_TRUE(second->waitStaged());
    EXPECT_EQ((std::vector<int>{1, 2}), order);
    EXPECT_NE(std::this_thread::get_id(), first->mStagedOn);
    EXPECT_EQ(first->mStagedOn, second->mStagedOn);
    EXPECT_EQ(first, mReplies->fetchOp());
    EXPECT_EQ(second, mReplies->fetchOp());
}

// Waits, with a generous limit against hangs, until the predicate holds.
bool eventually(const std::function<bool()>& predicate)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The predicate is tried before the clock is read, so a condition that already holds succeeds
    // without waiting.
    while (!predicate())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Holds the service thread inside a stage, with the drive lock, until a
// guest waits for the lock (or until let go); the operations queued
// meanwhile then go to that guest.
class ServiceThreadHold
{
public:
    using Queue = std::function<std::shared_ptr<FuncOp>(FuncOp::func_t)>;

    // With forGuest false, only letGo ends the hold.
    ServiceThreadHold(HttpService* service, const Queue& queue, bool forGuest = true)
    {
        // A shared future is needed because the function is stored in a std::function, which must
        // be copyable; a plain std::future is not.
        std::shared_future<void> released = mRelease.get_future().share();
        mBlocker = queue(
            [this, released](HttpService*, FuncOp*)
            {
                mEntered.set_value();
                released.wait();
            });
        // True once the blocker is inside its stage. Tests check this before they queue more work,
        // as otherwise the service thread could still take that work itself.
        mHeld = mEntered.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        // Runs on a thread of its own because the test thread is busy inside drive at the moment
        // the hold has to end.
        mReleaser = std::thread(
            [this, service, forGuest]()
            {
                eventually([&]() { return mLetGo.load() || (forGuest && service->isGuestDriving()); });
                // Set whether or not the condition came true, so the service thread is let go
                // after ten seconds at the latest.
                mRelease.set_value();
            });
    }

    // The releaser captures this object, so it must finish before the members go. Without letGo or
    // a guest, the join lasts until the limit in eventually runs out.
    ~ServiceThreadHold() { join(); }

    void letGo() { mLetGo = true; }

    void join()
    {
        if (mReleaser.joinable())
        {
            mReleaser.join();
        }
    }

    bool mHeld = false;
    std::shared_ptr<FuncOp> mBlocker;

private:
    std::promise<void> mEntered;
    std::promise<void> mRelease;
    // Written by the test thread and polled by the releaser, hence atomic.
    std::atomic<bool> mLetGo{false};
    std::thread mReleaser;
};

TEST_F(HttpServiceTest, WaitingRequesterDrivesOnceTheServiceThreadHandsOver)
{
    const auto waitLimit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Nothing to drive before the thread runs.
    EXPECT_FALSE(mQueue->drive([]() { return false; }, waitLimit));
    mService->startThread();

    // A separate reply queue lets the predicate of drive see the reply to this operation alone;
    // the blocker's reply goes to mReplies.
    auto ownReplies = std::make_shared<HttpReplyQueue>();
    auto op = std::make_shared<FuncOp>();
    op->setReplyPath(ownReplies, nullptr);
    {
        ServiceThreadHold hold(mService, [this](FuncOp::func_t func) { return queue(std::move(func)); });
        ASSERT_TRUE(hold.mHeld);
        ASSERT_TRUE(static_cast<bool>(mQueue->addOp(op)));
        const bool drove = mQueue->drive([&ownReplies]() { return ownReplies->hasOps(); }, waitLimit);
        // Joined before the result is asserted, so the hold has ended by the time the blocker's
        // stage is waited for.
        hold.join();
        ASSERT_TRUE(drove);
        EXPECT_EQ(std::this_thread::get_id(), op->mStagedOn);
        EXPECT_EQ(op, ownReplies->fetchOp());
        // The blocker finishes on the service thread even though the guest did the work queued
        // behind it.
        ASSERT_TRUE(hold.mBlocker->waitStaged());
        EXPECT_NE(std::this_thread::get_id(), hold.mBlocker->mStagedOn);

        // With no guest left, the service thread takes new work up again.
        auto later = queue();
        ASSERT_TRUE(later->waitStaged());
        EXPECT_EQ(hold.mBlocker->mStagedOn, later->mStagedOn);
    }

    // A guest that cannot get the lock in time gives up and drives nothing.
    ServiceThreadHold hold(
        mService, [this](FuncOp::func_t func) { return queue(std::move(func)); }, false);
    ASSERT_TRUE(hold.mHeld);
    auto missed = std::make_shared<FuncOp>();
    missed->setReplyPath(ownReplies, nullptr);
    ASSERT_TRUE(static_cast<bool>(mQueue->addOp(missed)));
    // One millisecond is not enough, because this hold ignores waiting guests and keeps the lock
    // until letGo. The operation stays queued and is staged later by the service thread.
    EXPECT_FALSE(mQueue->drive([&ownReplies]() { return ownReplies->hasOps(); },
                               std::chrono::steady_clock::now() + std::chrono::milliseconds(1)));
    EXPECT_FALSE(ownReplies->hasOps());
    hold.letGo();
    hold.join();
    ASSERT_TRUE(missed->waitStaged());
    EXPECT_EQ(hold.mBlocker->mStagedOn, missed->mStagedOn);
}

TEST_F(HttpServiceTest, StopTakenUpByAGuestStillEndsTheThread)
{
    mService->startThread();
    ServiceThreadHold hold(mService, [this](FuncOp::func_t func) { return queue(std::move(func)); });
    ASSERT_TRUE(hold.mHeld);
    // Both are queued while the service thread is held, so the guest takes them in one go and
    // meets the stop first.
    auto stop = queueStop();
    auto behind = queue();
    // The predicate never holds, so it is the stop that ends the drive; the result is still true
    // because the guest did get to drive.
    EXPECT_TRUE(
        mQueue->drive([]() { return false; }, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    hold.join();
    EXPECT_EQ(std::this_thread::get_id(), stop->mStagedOn);
    ASSERT_TRUE(waitForStopped());
    EXPECT_TRUE(mQueue->isStopped());
    // Dropped behind the stop: neither staged nor replied.
    EXPECT_EQ(std::thread::id(), behind->mStagedOn);
    // The service has ended, so there is nothing left to drive and the call returns false.
    EXPECT_FALSE(
        mQueue->drive([]() { return false; }, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
}

TEST_F(HttpServiceTest, TermWakesABlockedThread)
{
    mService->startThread();
    auto op = queue();
    // Makes sure the thread has entered its loop and handled one operation before it is
    // terminated.
    ASSERT_TRUE(op->waitStaged());
    // The thread is now blocked waiting for requests.
    HttpService::term();
    EXPECT_EQ(HttpService::NOT_INITIALIZED, HttpService::getState());
    EXPECT_TRUE(mQueue->isStopped());
    EXPECT_EQ(HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_SHUTTING_DOWN),
              mQueue->addOp(std::make_shared<FuncOp>()));
}

TEST_F(HttpServiceTest, DestructionWaitsForAThreadThatHasNotEnded)
{
    // Captures the log, whose warning is the only sign that term has given up its timed wait and
    // gone on to destruction.
    qdtest::LogCapture log;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool serviceIntact = false;
    mService->startThread();
    // The captured locals are used on the service thread, so this function must not leave before
    // that thread is done with them.
    auto busy = queue(
        [&](HttpService* service, FuncOp*)
        {
            entered.set_value();
            released.wait();
            // Still the live service, with its scheduler, after term gave up
            // waiting for the thread.
            serviceIntact = service == HttpService::instanceOf() &&
                            service->getPolicy().getClassCount() == 1 && service->isExitRequested();
        });
    ASSERT_EQ(std::future_status::ready, entered.get_future().wait_for(std::chrono::seconds(10)));

    // Runs on another thread because term blocks for as long as the operation is held, and it is
    // this test that has to release it.
    auto terminated = std::async(std::launch::async, []() { HttpService::term(); });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Releasing earlier would let the thread end in time, and the case under test would not arise.
    while (
        !log.contains(QDError::LEVEL_WARN, "Destroying HttpService with running thread.  Expect problems.") &&
        std::chrono::steady_clock::now() < limit)
    {
        std::this_thread::yield();
    }
    EXPECT_TRUE(log.contains("State: 1 Last policy: 0"));
    // The thread is still held inside its operation, so term cannot be done.
    EXPECT_NE(std::future_status::ready, terminated.wait_for(std::chrono::seconds(0)));

    // From here the stage can finish, the thread can end and term can complete. serviceIntact is
    // read only after get has returned.
    release.set_value();
    terminated.get();
    EXPECT_TRUE(serviceIntact);
    EXPECT_EQ(nullptr, HttpService::instanceOf());
    EXPECT_EQ(HttpService::NOT_INITIALIZED, HttpService::getState());
    // The operation got its reply even though term was already under way.
    EXPECT_EQ(busy, mReplies->fetchOp());
}

TEST_F(HttpServiceTest, StopDropsTheRestOfItsBatch)
{
    // Queued before the thread starts, so the first turn takes all three.
    auto before = queue();
    auto stop = queueStop();
    auto after = queue();
    mService->startThread();
    ASSERT_TRUE(waitForStopped());

    // Only the two operations up to and including the stop have replies. The third was dropped
    // without a cancel, as its count of 0 shows.
    EXPECT_EQ(before, mReplies->fetchOp());
    EXPECT_EQ(stop, mReplies->fetchOp());
    EXPECT_EQ(nullptr, mReplies->fetchOp());
    EXPECT_EQ(0, after->mCancels);
    EXPECT_TRUE(mService->isExitRequested());
    EXPECT_EQ(HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_SHUTTING_DOWN),
              mQueue->addOp(std::make_shared<FuncOp>()));
}

TEST_F(HttpServiceTest, ContinuableErrorKeepsTheLoopAndBatchGoing)
{
    // The exception leaves the stage before the reply is added, so this operation never reaches
    // mReplies and must not be waited for.
    auto failing = queue([](HttpService*, FuncOp*) { throw QDContinueError("stage failed"); });
    auto next = queue();
    mService->startThread();
    ASSERT_TRUE(next->waitStaged());
    // Queued after the error, it shows that the loop itself goes on and not just the batch that
    // contained the failure.
    auto later = queue();
    ASSERT_TRUE(later->waitStaged());
    EXPECT_EQ(HttpService::RUNNING, HttpService::getState());
    // The first reply belongs to the second operation, which confirms that the failing one
    // produced none.
    EXPECT_EQ(next, mReplies->fetchOp());
    EXPECT_EQ(later, mReplies->fetchOp());
}

// No service thread is started here: processRequestQueue runs on the test thread, so a wait in the
// wrong place would hang the test.
TEST_F(HttpServiceTest, IntakeWaitsOnlyWhenIdle)
{
    // Busy: an empty queue returns at once.
    EXPECT_EQ(HttpService::SPEED_IDLE, mService->processRequestQueue(HttpService::SPEED_NORMAL));

    auto a = queue();
    auto b = queue();
    // Idle intake may wait, but with two operations queued it has no reason to. It takes both in
    // one call and stages them on the calling thread.
    EXPECT_EQ(HttpService::SPEED_IDLE, mService->processRequestQueue(HttpService::SPEED_IDLE));
    EXPECT_EQ(std::this_thread::get_id(), a->mStagedOn);
    EXPECT_EQ(a, mReplies->fetchOp());
    EXPECT_EQ(b, mReplies->fetchOp());

    // Idle on a stopped queue: no wait either.
    mQueue->stopQueue();
    EXPECT_EQ(HttpService::SPEED_IDLE, mService->processRequestQueue(HttpService::SPEED_IDLE));
}

TEST_F(HttpServiceTest, ShutdownCancelsQueuedOperations)
{
    auto a = queue();
    auto b = queue();
    // Called directly, without a thread. The queued operations are taken out and cancelled, not
    // staged, so no replies appear.
    mService->shutdown();
    EXPECT_EQ(1, a->mCancels);
    EXPECT_EQ(1, b->mCancels);
    EXPECT_TRUE(mQueue->isStopped());
    EXPECT_EQ(nullptr, mReplies->fetchOp());
}

TEST_F(HttpServiceTest, CancelOfUnknownHandleFails)
{
    // This operation has a valid handle but was never queued, so the service does not know it; the
    // invalid handle must fail likewise.
    auto elsewhere = std::make_shared<FuncOp>();
    EXPECT_FALSE(mService->cancel(elsewhere->getHandle()));
    EXPECT_FALSE(mService->cancel(QDCore::HTTP_HANDLE_INVALID));
}

TEST_F(HttpServiceTest, GlobalTraceRaisesOperationTrace)
{
    ASSERT_TRUE(static_cast<bool>(
        mService->setPolicyOption(HttpRequest::OPT_TRACE, QDCore::GLOBAL_CLASS_ID, 2L, nullptr)));
    mService->startThread();
    // The level is copied during the stage, as the point of interest is what the operation sees
    // after the service has picked it up.
    auto low = queue([](HttpService*, FuncOp* op) { op->mTraceSeen = op->mTracing; });
    // Built by hand because its level has to be set before it is queued; the service thread is
    // already running and could take it at once.
    auto high = std::make_shared<FuncOp>([](HttpService*, FuncOp* op) { op->mTraceSeen = op->mTracing; });
    high->mTracing = QDCore::TRACE_BODIES;
    ASSERT_TRUE(static_cast<bool>(mQueue->addOp(high)));
    ASSERT_TRUE(low->waitStaged());
    ASSERT_TRUE(high->waitStaged());
    // The global level acts as a floor: the operation without a level of its own is raised to 2,
    // while the one set higher keeps its level.
    EXPECT_EQ(2, low->mTraceSeen);
    EXPECT_EQ(QDCore::TRACE_BODIES, high->mTraceSeen);
}

TEST_F(HttpServiceTest, PolicyOptionRules)
{
    const HttpStatus invalid(HttpStatus::TYPE_CORE, QDCore::CORE_INVALID_ARG);
    const auto global = QDCore::GLOBAL_CLASS_ID;
    long value = -1;
    std::string text;

    // Read-back returns the clamped value.
    EXPECT_TRUE(
        static_cast<bool>(mService->setPolicyOption(HttpRequest::OPT_CONNECTION_LIMIT, 0, 0L, &value)));
    // A connection limit of 0 is raised to 1, and a pipelining depth of 25 is cut to 20. The value
    // stored is the clamped one, as the separate read below confirms.
    EXPECT_EQ(1, value);
    EXPECT_TRUE(
        static_cast<bool>(mService->setPolicyOption(HttpRequest::OPT_PIPELINING_DEPTH, 0, 25L, &value)));
    EXPECT_EQ(20, value);
    EXPECT_TRUE(static_cast<bool>(mService->getPolicyOption(HttpRequest::OPT_PIPELINING_DEPTH, 0, &value)));
    EXPECT_EQ(20, value);

    // Class ids beyond the last class, and class options given globally.
    EXPECT_EQ(invalid, mService->setPolicyOption(HttpRequest::OPT_THROTTLE_RATE, 1, 5L, nullptr));
    EXPECT_EQ(invalid, mService->setPolicyOption(HttpRequest::OPT_PIPELINING_DEPTH, global, 5L, nullptr));
    ASSERT_EQ(1u, mService->createPolicyClass());
    EXPECT_EQ(1u, mService->getLastPolicy());
    EXPECT_TRUE(static_cast<bool>(mService->setPolicyOption(HttpRequest::OPT_THROTTLE_RATE, 1, 5L, &value)));
    EXPECT_EQ(5, value);
    EXPECT_EQ(invalid, mService->getPolicyOption(HttpRequest::OPT_THROTTLE_RATE, 2, &value));

    // Value types.
    EXPECT_EQ(invalid, mService->getPolicyOption(HttpRequest::OPT_HTTP_PROXY, global, &value));
    EXPECT_EQ(invalid, mService->getPolicyOption(HttpRequest::OPT_TRACE, global, &text));
    EXPECT_EQ(invalid, mService->setPolicyOption(HttpRequest::OPT_CA_FILE, global, 3L, nullptr));
    EXPECT_TRUE(static_cast<bool>(
        mService->setPolicyOption(HttpRequest::OPT_CA_FILE, global, std::string("/etc/ca.pem"), &text)));
    EXPECT_EQ("/etc/ca.pem", text);
    // The reverse of the pipelining case above: this option exists only globally and is refused
    // for a class.
    EXPECT_EQ(invalid, mService->setPolicyOption(HttpRequest::OPT_CA_FILE, 0, std::string("x"), nullptr));

    int calls = 0;
    HttpRequest::SSLVerifyCallback check =
        [&calls](const std::string&, const QDCore::HttpHandler::ptr_t&, void*)
    {
        ++calls;
        return HttpStatus();
    };
    HttpRequest::SSLVerifyCallback stored;
    EXPECT_TRUE(static_cast<bool>(
        mService->setPolicyOption(HttpRequest::OPT_SSL_VERIFY_CALLBACK, global, check, &stored)));
    ASSERT_TRUE(static_cast<bool>(stored));
    // Calling the callback that was read back raises the local counter, which proves that it is
    // the one that was set.
    stored("", nullptr, nullptr);
    EXPECT_EQ(1, calls);
}

TEST_F(HttpServiceTest, StaticOptionsAreRefusedWhileRunning)
{
    const HttpStatus invalid(HttpStatus::TYPE_CORE, QDCore::CORE_INVALID_ARG);
    mService->startThread();
    // Both default to success, so the failure expected for the first must come from the call. For
    // the second, traceValue starts at -1 to show that the option was really applied.
    HttpStatus caFile;
    HttpStatus trace;
    long traceValue = -1;
    // The options are set from inside a stage, on the service thread, while the service is
    // running. The trace level may change then; the CA file may not.
    auto op = queue(
        [&](HttpService* service, FuncOp*)
        {
            caFile = service->setPolicyOption(HttpRequest::OPT_CA_FILE, QDCore::GLOBAL_CLASS_ID,
                                              std::string("/etc/ca.pem"), nullptr);
            trace =
                service->setPolicyOption(HttpRequest::OPT_TRACE, QDCore::GLOBAL_CLASS_ID, 1L, &traceValue);
        });
    ASSERT_TRUE(op->waitStaged());
    EXPECT_EQ(invalid, caFile);
    EXPECT_TRUE(static_cast<bool>(trace));
    EXPECT_EQ(1, traceValue);
}

// A loopback socket bound to a free port: listening (connections are
// accepted by the kernel but never answered) or closed again (connections
// are refused).
class LoopbackPort
{
public:
    explicit LoopbackPort(bool listening)
    {
        mFd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0 from the initialization, which asks the kernel to choose a free one;
        // getsockname then reports the choice.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        ::getsockname(mFd, reinterpret_cast<sockaddr*>(&addr), &len);
        mPort = ntohs(addr.sin_port);
        if (listening)
        {
            ::listen(mFd, 4);
        }
        else
        {
            ::close(mFd);
            // Marks the socket as closed so that the destructor does not close the descriptor a
            // second time. The port number is kept for url.
            mFd = -1;
        }
    }
    ~LoopbackPort()
    {
        if (mFd >= 0)
        {
            ::close(mFd);
        }
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(mPort) + "/"; }

private:
    int mFd;
    int mPort;
};

class HttpServiceRequestTest : public HttpServiceTest
{
protected:
    // Queues a GET in policy class 0 with the given number of retries. Equal lower and upper
    // backoff bounds keep the delay from growing between retries.
    std::shared_ptr<QDCore::HttpOpRequest> issue(const std::string& url, std::uint32_t retries)
    {
        auto options = std::make_shared<QDCore::HttpOptions>();
        options->setRetries(retries);
        options->setMinBackoff(1000);
        options->setMaxBackoff(1000);
        auto op = std::make_shared<QDCore::HttpOpRequest>();
        EXPECT_TRUE(static_cast<bool>(op->setupGet(0, 0, url, options, nullptr)));
        op->setReplyPath(mReplies, nullptr);
        EXPECT_TRUE(static_cast<bool>(mQueue->addOp(op)));
        return op;
    }

    // Polls the reply queue; empty if nothing came within a generous limit
    // (a hang, not a timing check).
    HttpReplyQueue::opPtr_t waitReply()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (auto op = mReplies->fetchOp())
            {
                return op;
            }
            std::this_thread::yield();
        }
        return nullptr;
    }
};

TEST_F(HttpServiceRequestTest, RefusedConnectionIsRetriedThenReplied)
{
    const LoopbackPort closed(false);
    mService->startThread();
    for (std::uint32_t retries : {0u, 2u})
    {
        SCOPED_TRACE(testing::Message() << "retries " << retries);
        auto op = issue(closed.url(), retries);
        ASSERT_EQ(op, waitReply());
        // The status is that of the last attempt, passed through unchanged, and the retry count
        // must use up the allowance exactly: 0 for the first pass, 2 for the second.
        EXPECT_EQ(HttpStatus(HttpStatus::TYPE_CURL_EASY, CURLE_COULDNT_CONNECT), op->mStatus);
        EXPECT_EQ(static_cast<int>(retries), op->mPolicyRetries);
    }
}

TEST_F(HttpServiceRequestTest, CancelReachesWaitingAndRunningRequests)
{
    // Connections succeed here but no answer ever comes, so a request stays active until it is
    // cancelled.
    const LoopbackPort silent(true);
    mService->startThread();
    auto running = issue(silent.url(), 0);

    // Once the first transfer runs, stall the class so that a second request
    // stays waiting in the scheduler, then cancel both on the service thread.
    bool started = false;
    for (int attempt = 0; attempt < 10000 && !started; ++attempt)
    {
        // The transport and the scheduler are examined from inside a stage, on the service thread
        // that works with them. One probe is sent at a time until the transfer shows up as active.
        auto probe = queue(
            [&started](HttpService* service, FuncOp*)
            {
                started = service->getTransport().getActiveCountInClass(0) == 1;
                if (started)
                {
                    // Stalled in the same stage that saw the transfer running, so the class is
                    // already blocked when the second request is queued.
                    service->getPolicy().stallPolicy(0, true);
                }
            });
        ASSERT_TRUE(probe->waitStaged());
        // Takes the probe's own reply out again, so that only the replies counted at the end
        // remain to come.
        EXPECT_EQ(probe, mReplies->fetchOp());
    }
    ASSERT_TRUE(started);
    std::vector<bool> found;
    // Queued after the stall, it cannot start and is still with the scheduler when the cancel
    // runs.
    auto waiting = issue(silent.url(), 0);
    auto cancel = queue(
        [&](HttpService* service, FuncOp*)
        {
            found.push_back(service->cancel(waiting->getHandle()));
            found.push_back(service->cancel(running->getHandle()));
            // The second cancel of the same handle fails because the first one already ended the
            // request.
            found.push_back(service->cancel(running->getHandle()));
        });
    ASSERT_TRUE(cancel->waitStaged());
    EXPECT_EQ((std::vector<bool>{true, true, false}), found);

    std::vector<HttpReplyQueue::opPtr_t> replies;
    // Three replies are due: the two cancelled requests and the operation that cancelled them.
    // Their order is not checked; the statuses are read only once all three have arrived.
    while (replies.size() < 3)
    {
        auto op = waitReply();
        ASSERT_NE(nullptr, op);
        replies.push_back(op);
    }
    const HttpStatus cancelled(HttpStatus::TYPE_CORE, QDCore::CORE_OP_CANCELLED);
    EXPECT_EQ(cancelled, waiting->mStatus);
    EXPECT_EQ(cancelled, running->mStatus);
}

class HttpServiceDeathTest : public HttpServiceTest
{
protected:
    static void reportFatal()
    {
        QDError::setFatalFunction([](const std::string& message)
                                  { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
    }
};

TEST_F(HttpServiceDeathTest, LifecycleMisuseIsFatal)
{
    // The fixture has already created the service, so another init has to trip the assertion. The
    // printed word appears only if the call returns, which makes a failure easy to recognise in
    // the output.
    EXPECT_DEATH(
        {
            reportFatal();
            HttpService::init(mQueue);
            std::fprintf(stderr, "survived\n");
        },
        "fatal: ASSERT \\(! sInstance\\)");
    // The first start is legitimate and happens in the child process only. The second finds a
    // thread that has not stopped, which the assertion forbids.
    EXPECT_DEATH(
        {
            reportFatal();
            mService->startThread();
            mService->startThread();
            std::fprintf(stderr, "survived\n");
        },
        "fatal: ASSERT \\(! mThread \\|\\| STOPPED == sState\\)");
}

} // namespace
