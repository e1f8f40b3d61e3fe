/*
 * Runs the main loop by hand, frame by frame, on a clock that moves only when told to. TestClock
 * swaps the global clock hooks for readers of one atomic counter and restores them on destruction.
 * FrameRunner advances the clock, then drives events, coroutines, timers, idle callbacks and due
 * queue work; its waiting methods repeat such frames until a predicate holds or a limit is
 * reached.
 */
#include "qdrunframe.h"

#include "qdcallbacklist.h"
#include "qdcoros.h"
#include "qdeventcoro.h"
#include "qdevents.h"
#include "qdeventtimer.h"
#include "qdframetimer.h"
#include "qdtimer.h"
#include "threadsafeschedule.h"
#include "workqueue.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace qdtest
{

namespace
{

std::atomic<std::uint64_t> sTestClockNow{0};
QDClockCountFunction sSavedClock = nullptr;

// The work-queue schedules follow the same clock, from where their own clock
// stood when the test clock was made.
std::uint64_t sScheduleStartMicros = 0;
QD::ScheduleTimePoint sScheduleStart;
QD::ScheduleNowFunction sSavedSchedule = nullptr;

std::uint64_t readTestClock()
{
    return sTestClockNow.load();
}

QD::ScheduleTimePoint readScheduleClock()
{
    // With the start at 5000 and the counter at 21000, this gives sScheduleStart plus 16000
    // microseconds.
    return sScheduleStart + std::chrono::microseconds(sTestClockNow.load() - sScheduleStartMicros);
}

} // namespace

TestClock::TestClock()
{
    // Starting from the current count keeps time from jumping at the swap. Both clocks are read
    // before their hooks are replaced, since the new readers depend on these values.
    sTestClockNow.store(get_clock_count());
    sSavedClock = gClockCountFunction;
    gClockCountFunction = &readTestClock;

    sScheduleStartMicros = sTestClockNow.load();
    sScheduleStart = QD::scheduleNow();
    sSavedSchedule = QD::gScheduleNowFunction;
    QD::gScheduleNowFunction = &readScheduleClock;
}

TestClock::~TestClock()
{
    QD::gScheduleNowFunction = sSavedSchedule;
    gClockCountFunction = sSavedClock;
}

void TestClock::advance(double seconds)
{
    if (seconds > 0.0)
    {
        // Adding 0.5 rounds to the nearest microsecond: a product of 15999.9999 becomes 16000, not
        // 15999.
        advanceMicroseconds(std::uint64_t(seconds * 1e6 + 0.5));
    }
}

void TestClock::advanceMicroseconds(std::uint64_t micros)
{
    sTestClockNow.fetch_add(micros);
}

std::uint64_t TestClock::now() const
{
    return sTestClockNow.load();
}

FrameRunner::FrameRunner() : mPreviousStatus(QDApp::sStatus.get())
{
    QDApp::setStatus(QDApp::APP_STATUS_RUNNING);
}

FrameRunner::~FrameRunner()
{
    // Comes before the status is restored, because it can leave the status at running.
    endCoroutines();
    QDApp::setStatus(mPreviousStatus);
}

void FrameRunner::runFrame(double seconds)
{
    // The clock moves first so that everything below sees the new time.
    mClock.advance(seconds);
    QDEventPumps::getInstance()->obtain("mainloop").post(QDSD());
    qdcoro::suspend();

    QDFrameTimer::updateFrameTime();
    ++QDFrameTimer::sFrameCount;
    QDEventTimer::updateClass();
    gIdleCallbacks.callFunctions();
    if (std::shared_ptr<QD::WorkQueue> mainloop = QD::WorkQueue::getInstance("mainloop"))
    {
        // The test clock stands still meanwhile: this runs what is due.
        mainloop->runFor(std::chrono::milliseconds(100));
    }
}

bool FrameRunner::runUntil(const std::function<bool()>& predicate, std::size_t maxFrames, double seconds)
{
    // The predicate is checked before each frame and once after the last, so even a maxFrames of 0
    // checks it once.
    for (std::size_t frame = 0; frame < maxFrames; ++frame)
    {
        if (predicate())
        {
            return true;
        }
        runFrame(seconds);
    }
    return predicate();
}

bool FrameRunner::runUntilFromOtherThread(const std::function<bool()>& predicate, std::chrono::milliseconds limit)
{
    // Measured in real time, since other threads do not progress with the test clock.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        runFrame();
        std::this_thread::yield();
    }
    return true;
}

bool FrameRunner::endCoroutines(std::size_t maxFrames)
{
    if (liveCoroutines() == 0)
    {
        return true;
    }
    QDApp::setStatus(QDApp::APP_STATUS_QUITTING);
    bool ended = runUntil([] { return liveCoroutines() == 0; }, maxFrames);
    // Set back even when coroutines remain after maxFrames, in which case the result is false.
    QDApp::setStatus(QDApp::APP_STATUS_RUNNING);
    return ended;
}

std::size_t FrameRunner::liveCoroutines()
{
    std::size_t count = 0;
    QDCoros::CoroData::instance_snapshot snapshot;
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it)
    {
        if (!(*it).mName.empty())
        {
            ++count;
        }
    }
    return count;
}

} // namespace qdtest
