#include "qdeventcoro.h"

#include "qdcoros.h"
#include "qderror.h"
#include "qdsdserialize.h"
#include "qdsdutil.h"
#include "qdtimer.h"

#include <boost/fiber/exceptions.hpp>
#include <boost/fiber/future.hpp>
#include <boost/fiber/operations.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>

namespace
{

// What one wait shares with its listeners. The listeners may outlive the wait
// (a delivery in progress holds them), so they hold this, never the stack.
struct WaitState
{
    boost::fibers::promise<QDSD> mPromise;
    // Set when the wait has finished; later listener calls change nothing.
    std::atomic<bool> mFinished{false};
};

using WaitStatePtr = std::shared_ptr<WaitState>;

// Held only by the reply listener: when the last copy of that listener is
// dropped while the wait is still unanswered, the reply pump has gone away
// (destroyed, cleared or reset), and the wait ends with Stopping instead of
// suspending its coroutine forever.
class ReplyPumpGuard
{
public:
    ReplyPumpGuard(const WaitStatePtr& state, const std::string& pumpName)
        : mState(state), mPumpName(pumpName)
    {
    }

    ~ReplyPumpGuard()
    {
        if (mState->mFinished.load())
        {
            return;
        }
        try
        {
            mState->mPromise.set_exception(
                std::make_exception_ptr(QDCoros::Stopping("reply pump " + mPumpName + " went away")));
        }
        catch (const boost::fibers::future_error&)
        {
        }
    }

    ReplyPumpGuard(const ReplyPumpGuard&) = delete;
    ReplyPumpGuard& operator=(const ReplyPumpGuard&) = delete;

private:
    WaitStatePtr mState;
    std::string mPumpName;
};

// Restores the calling coroutine's status text when the wait ends, however
// it ends.
class StatusScope
{
public:
    StatusScope() : mPrevious(QDCoros::getStatus()) {}
    ~StatusScope() { QDCoros::setStatus(mPrevious); }
    StatusScope(const StatusScope&) = delete;
    StatusScope& operator=(const StatusScope&) = delete;

private:
    std::string mPrevious;
};

// Disconnects the wait's listeners and marks it finished when it ends.
class WaitConnections
{
public:
    explicit WaitConnections(const WaitStatePtr& state) : mState(state) {}

    ~WaitConnections()
    {
        mState->mFinished.store(true);
        mReply.disconnect();
        mStatus.disconnect();
    }

    WaitConnections(const WaitConnections&) = delete;
    WaitConnections& operator=(const WaitConnections&) = delete;

    WaitStatePtr mState;
    QDBoundListener mReply;
    QDBoundListener mStatus;
};

// Connects the status and reply listeners and posts the request. On any
// exception the connections already made are dropped by the caller's
// WaitConnections.
void postAndSuspendSetup(const std::string& callerName, const std::string& listenerName,
                         WaitConnections& connections, const QDSD& event,
                         const QDEventPumpOrPumpName& requestPump, const QDEventPumpOrPumpName& replyPump,
                         const QDSD& replyPumpNamePath)
{
    QDCoros::checkStop();
    const bool consuming = QDCoros::get_consuming();
    if (!replyPump)
    {
        QD_LOG_ERROR() << "ASSERT ("
                       << "replyPump required for " << callerName << ")";
    }
    const WaitStatePtr& state = connections.mState;

    QDEventPump& statusPump = QDEventPumps::getInstance()->obtain("QDApp");
    connections.mStatus =
        statusPump.listen(listenerName,
                          [state, listenerName](const QDSD& status)
                          {
                              const std::string statusName = status["status"].asString();
                              if (statusName == "running" || state->mFinished.load())
                              {
                                  return false;
                              }
                              QD_LOG_DEBUG("qdeventcoro") << listenerName << " spotted status " << statusName
                                                          << ", throwing Stopping";
                              try
                              {
                                  state->mPromise.set_exception(
                                      std::make_exception_ptr(QDCoros::Stopping("status " + statusName)));
                              }
                              catch (const boost::fibers::future_error&)
                              {
                                  QD_LOG_WARN("qdeventcoro")
                                      << listenerName
                                      << " couldn't throw Stopping because promise already set";
                              }
                              return false;
                          });

    QDEventPump& reply = replyPump.getPump();
    auto guard = std::make_shared<ReplyPumpGuard>(state, reply.getName());
    connections.mReply = reply.listen(listenerName,
                                      [state, guard, consuming, listenerName](const QDSD& event)
                                      {
                                          if (state->mFinished.load())
                                          {
                                              return false;
                                          }
                                          try
                                          {
                                              state->mPromise.set_value(event);
                                              return consuming;
                                          }
                                          catch (const boost::fibers::future_error& exc)
                                          {
                                              QD_LOG_DEBUG("qdeventcoro")
                                                  << "promise already satisfied in '" << listenerName
                                                  << "': " << exc.what();
                                              return false;
                                          }
                                      });
    guard.reset();

    if (requestPump)
    {
        QDSD modevent(event);
        if (!replyPumpNamePath.isUndefined())
        {
            qdsd::drill_ref(modevent, replyPumpNamePath) = reply.getName();
        }
        QD_LOG_DEBUG("qdeventcoro") << callerName << ": coroutine " << listenerName << " posting to "
                                    << requestPump.getPump().getName();
        requestPump.getPump().post(modevent);
    }
    QD_LOG_DEBUG("qdeventcoro") << callerName << ": coroutine " << listenerName
                                << " about to wait on QDEventPump " << reply.getName();
}

constexpr std::uint64_t sMaxSleepSlice = 3600ull * 1000000ull;

// Longer waits are capped at about 31,000 years.
constexpr double sMaxTimeoutMicros = 1e18;

// The deadline on the timer clock: the time-out in whole milliseconds,
// truncated toward zero, so 0.0005 s is no wait at all.
std::uint64_t deadlineAfter(float seconds)
{
    const float millis = seconds * 1000.0f;
    double micros = 0.0;
    if (millis > 0.0f)
    {
        micros = std::min(std::floor(double(millis)) * 1000.0, sMaxTimeoutMicros);
    }
    const std::uint64_t now = get_clock_count();
    const std::uint64_t span = std::uint64_t(micros);
    return span > UINT64_MAX - now ? UINT64_MAX : now + span;
}

// Waits on the future until the timer clock reaches the deadline. On the
// system clock the fiber sleeps in the scheduler; with a test clock installed
// it yields once per pass, so the test's clock decides when time is up.
boost::fibers::future_status waitUntil(boost::fibers::future<QDSD>& future, std::uint64_t deadline)
{
    boost::fibers::future_status status;
    do
    {
        const std::uint64_t now = get_clock_count();
        std::chrono::microseconds remaining(0);
        if (gClockCountFunction == nullptr && deadline > now)
        {
            // Sleep in slices of at most an hour, so that the scheduler's
            // nanosecond deadline cannot overflow.
            remaining = std::chrono::microseconds(std::min<std::uint64_t>(deadline - now, sMaxSleepSlice));
        }
        status = future.wait_for(remaining);
    } while (status != boost::fibers::future_status::ready && get_clock_count() < deadline);
    return status;
}

} // namespace

namespace qdcoro
{

std::string listenerNameForCoro()
{
    std::string name = QDCoros::getName();
    if (!name.empty())
    {
        return name;
    }
    name = QDEventPump::inventName("coro");
    QD_LOG_INFO("QDEventCoro") << "listenerNameForCoro(): inventing coro name '" << name << "'";
    return name;
}

void suspend()
{
    QDCoros::checkStop();
    StatusScope restore;
    QDCoros::setStatus("waiting one tick");
    boost::this_fiber::yield();
}

void suspendUntilTimeout(float seconds)
{
    QDCoros::checkStop();
    QDEventStream timerPump("xyzzy", true);
    postAndSuspendWithTimeout(QDSD(), QDEventPumpOrPumpName(), timerPump, QDSD(), seconds, QDSD());
}

QDSD postAndSuspend(const QDSD& event, const QDEventPumpOrPumpName& requestPump,
                    const QDEventPumpOrPumpName& replyPump, const QDSD& replyPumpNamePath)
{
    WaitConnections connections(std::make_shared<WaitState>());
    const std::string listenerName = listenerNameForCoro();
    postAndSuspendSetup("postAndSuspend()", listenerName, connections, event, requestPump, replyPump,
                        replyPumpNamePath);
    boost::fibers::future<QDSD> future = connections.mState->mPromise.get_future();

    StatusScope restore;
    QDCoros::setStatus("waiting for " + replyPump.getPump().getName());
    QDSD value = future.get();
    QD_LOG_DEBUG("qdeventcoro") << "postAndSuspend(): coroutine " << listenerName << " resuming with "
                                << value;
    return value;
}

QDSD postAndSuspendWithTimeout(const QDSD& event, const QDEventPumpOrPumpName& requestPump,
                               const QDEventPumpOrPumpName& replyPump, const QDSD& replyPumpNamePath,
                               float timeout, const QDSD& timeoutResult)
{
    WaitConnections connections(std::make_shared<WaitState>());
    const std::string listenerName = listenerNameForCoro();
    postAndSuspendSetup("postAndSuspendWithTimeout()", listenerName, connections, event, requestPump,
                        replyPump, replyPumpNamePath);
    boost::fibers::future<QDSD> future = connections.mState->mPromise.get_future();

    boost::fibers::future_status status;
    {
        StatusScope restore;
        std::ostringstream text;
        text << "waiting for " << replyPump.getPump().getName() << " for " << timeout << "s";
        QDCoros::setStatus(text.str());
        status = waitUntil(future, deadlineAfter(timeout));
    }

    if (status == boost::fibers::future_status::timeout)
    {
        QD_LOG_DEBUG("qdeventcoro") << "postAndSuspendWithTimeout(): coroutine " << listenerName
                                    << " timed out after " << timeout << " seconds,"
                                    << " resuming with " << timeoutResult;
        return timeoutResult;
    }
    if (status != boost::fibers::future_status::ready)
    {
        QD_LOG_ERROR() << "ASSERT ("
                       << "status == boost::fibers::future_status::ready"
                       << ")";
    }
    QDSD value = future.get();
    QD_LOG_DEBUG("qdeventcoro") << "postAndSuspendWithTimeout(): coroutine " << listenerName
                                << " resuming with " << value;
    return value;
}

} // namespace qdcoro
