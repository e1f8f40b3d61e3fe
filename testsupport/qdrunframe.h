#ifndef QD_RUNFRAME_H
#define QD_RUNFRAME_H

#include <gtest/gtest.h>

#include "qdapp.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace qdtest
{

// A clock the test controls. While it lives it is the clock of every
// QDTimer, QDFrameTimer and coroutine time-out (gClockCountFunction) and of
// the work-queue schedules (QD::gScheduleNowFunction); it starts at the
// system clock's reading and moves only when advanced. One at a time.
class TestClock
{
public:
    TestClock();
    ~TestClock();
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void advance(double seconds);
    void advanceMicroseconds(std::uint64_t micros);
    std::uint64_t now() const;
};

// Runs frames of the main loop for tests of coroutines, timers, idle
// callbacks and work queues, on a TestClock of its own. It sets the
// application status to "running" while it lives (coroutines refuse to wait
// otherwise) and gives the previous status back at the end, after ending the
// coroutines still alive.
//
// One frame, in the main loop's order: advance the clock; post on the
// "mainloop" pump; yield once through qdcoro::suspend, so that every ready
// coroutine runs until it waits again; then the idle step: frame clock and
// frame count, QDEventTimer::updateClass, the idle callbacks and the due
// items of the "mainloop" work queue (when one exists). Since the clock does
// not move during a frame, an item that keeps posting itself for "now" would
// keep the frame running.
class FrameRunner
{
public:
    FrameRunner();
    ~FrameRunner();
    FrameRunner(const FrameRunner&) = delete;
    FrameRunner& operator=(const FrameRunner&) = delete;

    // One frame, after moving the clock on by the given seconds.
    void runFrame(double seconds = 0.0);

    // Frames of the given length until the predicate holds, at most
    // maxFrames of them; true when the predicate held.
    bool runUntil(const std::function<bool()>& predicate, std::size_t maxFrames = 1000, double seconds = 0.0);

    // Frames until the predicate holds when what it waits for comes from
    // another thread (replies of the HTTP service); the wall-clock limit only
    // guards against a hang. True when the predicate held.
    bool runUntilFromOtherThread(const std::function<bool()>& predicate,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Ends every live coroutine: the status goes to "quitting" (every wait
    // raises QDCoros::Stopping), frames run until none is left (at most
    // maxFrames), and the status goes back to "running". True when none is
    // left.
    bool endCoroutines(std::size_t maxFrames = 100);

    TestClock& clock() { return mClock; }

    // The number of live launched coroutines (main-routine records aside).
    static std::size_t liveCoroutines();

private:
    TestClock mClock;
    QDApp::EAppStatus mPreviousStatus;
};

} // namespace qdtest

// GCC 12's AddressSanitizer misreads a fiber's stack when an exception is
// thrown on it after deeper calls (a false stack-buffer-overflow inside its
// own no-return handler), so tests that throw inside coroutines run only in
// builds without it.
#if defined(__SANITIZE_ADDRESS__)
#define QD_SKIP_THROWS_IN_COROUTINES() GTEST_SKIP() << "exceptions on fiber stacks confuse AddressSanitizer"
#else
#define QD_SKIP_THROWS_IN_COROUTINES() static_cast<void>(0)
#endif

#endif
