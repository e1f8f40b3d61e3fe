/*
 * Everything here counts time in wall-clock microseconds taken from get_clock_count(), which tests
 * can redirect. One shared QDTimerInfo holds the conversion constants and the accumulated clock;
 * totalTime() or the first QDTimer fills in the constants under a mutex. A QDTimer keeps a start
 * count and a separate expiry count, and turns differences between counts into seconds with those
 * constants. Sleeping and CPU usage stand apart from that state and take the system call as a
 * parameter.
 */
#include "qdtimer.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <sys/resource.h>
#include <sys/time.h>

QDClockCountFunction gClockCountFunction = nullptr;
std::int32_t gUTCOffset = 0;
QDTimer* QDTimer::sTimer = nullptr;

namespace
{
// Clock functions are called from every thread; the accumulator is guarded so
// that each call applies its step exactly once.
std::mutex& timerInfoMutex()
{
    // Being local, the mutex is built on first use, so a timer constructed during static
    // initialisation can already lock it.
    static std::mutex sMutex;
    return sMutex;
}

// One tick is one microsecond. The accumulated counts are left alone, and callers hold
// timerInfoMutex().
void initTimerInfo(QDTimerInfo& info)
{
    info.mClockFrequency = 1000000.0;
    info.mClockFrequencyInv = 1e-6;
    info.mClocksToMicroseconds = 1.0;
}

std::uint64_t secondsToTicks(float seconds)
{
    // Narrowing to float rounds away the error of the float input before the cast truncates: 0.7f
    // gives about 699999.988, which becomes 700000 ticks instead of 699999. The seconds must not
    // be negative, as the result is unsigned.
    return std::uint64_t(float(double(seconds) * get_timer_info().mClockFrequency));
}
} // namespace

QDTimerInfo& get_timer_info()
{
    static QDTimerInfo sInfo;
    return sInfo;
}

std::uint64_t get_clock_count()
{
    if (gClockCountFunction)
        return gClockCountFunction();
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return std::uint64_t(tv.tv_sec) * 1000000 + std::uint64_t(tv.tv_usec);
}

std::uint64_t totalTime()
{
    std::lock_guard<std::mutex> lock(timerInfoMutex());
    QDTimerInfo& info = get_timer_info();
    // Read under the lock, so that another thread cannot store a later count between this reading
    // and its use.
    std::uint64_t now = get_clock_count();
    // A QDTimer may have set the constants already, so a zero total is what marks the first call.
    if (info.mTotalTimeClockCount == 0 || info.mClocksToMicroseconds == 0.0)
    {
        initTimerInfo(info);
        info.mTotalTimeClockCount = now;
    }
    else if (now >= info.mLastTotalTimeClockCount)
    {
        info.mTotalTimeClockCount += now - info.mLastTotalTimeClockCount;
    }
    else
    {
        // The wall clock was set back: step back with it, modulo 2^64.
        info.mTotalTimeClockCount += (UINT64_MAX - info.mLastTotalTimeClockCount) + now;
    }
    info.mLastTotalTimeClockCount = now;
    return std::uint64_t(double(info.mTotalTimeClockCount) * info.mClocksToMicroseconds);
}

std::time_t time_corrected()
{
    return std::time(nullptr) + gUTCOffset;
}

void ms_sleep_with(std::uint32_t ms, QDNanosleepFunction sleeper)
{
    struct timespec request;
    request.tv_sec = ms / 1000;
    request.tv_nsec = long(ms % 1000) * 1000000L;
    for (;;)
    {
        struct timespec remain = {0, 0};
        // Only an interruption is retried; success or any other error ends the sleep.
        if (sleeper(&request, &remain) == 0 || errno != EINTR)
            return;
        // A remainder that did not shrink would repeat the same request, so it is trimmed below.
        bool notShorter = remain.tv_sec > request.tv_sec ||
                          (remain.tv_sec == request.tv_sec && remain.tv_nsec >= request.tv_nsec);
        if (notShorter)
        {
            // Make sure repeated interruptions still make progress.
            if (remain.tv_nsec > 1000000L)
                remain.tv_nsec -= 1000000L;
            else if (remain.tv_sec == 0)
                return;
            else
                remain.tv_nsec = 0;
        }
        request = remain;
    }
}

void ms_sleep(std::uint32_t ms)
{
    ms_sleep_with(ms, &nanosleep);
}

void microsecondsToTimecodeString(std::uint64_t current_time, std::string& tcstring)
{
    const std::int32_t hours = std::int32_t(current_time / 3600000000ULL);
    const std::int32_t minutes = std::int32_t((current_time / 60000000ULL) % 60);
    const std::int32_t seconds = std::int32_t((current_time / 1000000ULL) % 60);
    const std::int32_t frames = std::int32_t((current_time / 41667ULL) % 24);
    const std::int32_t subframes = std::int32_t((current_time / 42ULL) % 100);
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%3.3d:%2.2d:%2.2d:%2.2d.%2.2d", hours, minutes, seconds, frames,
                  subframes);
    tcstring = buffer;
}

QDTimer::QDTimer()
{
    {
        // The lock covers only the constants, which totalTime() may have filled in first.
        std::lock_guard<std::mutex> lock(timerInfoMutex());
        QDTimerInfo& info = get_timer_info();
        if (info.mClockFrequency == 0.0)
            initTimerInfo(info);
    }
    mLastClockCount = get_clock_count();
}

void QDTimer::reset()
{
    mLastClockCount = get_clock_count();
    // An expiry of zero counts as already passed, so hasExpired() is true after a reset.
    mExpirationTicks = 0;
}

double QDTimer::elapsedSince(std::uint64_t now) const
{
    // A clock set back behind the start gives 0; the unsigned difference would otherwise wrap to a
    // huge value.
    std::uint64_t elapsed = now > mLastClockCount ? now - mLastClockCount : 0;
    return double(elapsed) * get_timer_info().mClockFrequencyInv;
}

double QDTimer::getElapsedTimeF64() const
{
    return elapsedSince(get_clock_count());
}

float QDTimer::getElapsedTimeF32() const
{
    return float(getElapsedTimeF64());
}

double QDTimer::getElapsedTimeAndResetF64()
{
    // One reading both ends this interval and starts the next, so no time is lost between them.
    // Unlike reset(), this keeps the expiry.
    std::uint64_t now = get_clock_count();
    double elapsed = elapsedSince(now);
    mLastClockCount = now;
    return elapsed;
}

float QDTimer::getElapsedTimeAndResetF32()
{
    return float(getElapsedTimeAndResetF64());
}

void QDTimer::setTimerExpirySec(float expiration)
{
    mExpirationTicks = get_clock_count() + secondsToTicks(expiration);
}

float QDTimer::getRemainingTimeF32() const
{
    std::uint64_t now = get_clock_count();
    // Tested before the subtraction, which is unsigned. With an expiry of 5000000 and now at
    // 3500000, the result is 1.5.
    if (mExpirationTicks < now)
        return 0.0f;
    return float(double(mExpirationTicks - now) * get_timer_info().mClockFrequencyInv);
}

bool QDTimer::checkExpirationAndReset(float expiration)
{
    std::uint64_t now = get_clock_count();
    if (now < mExpirationTicks)
        return false;
    // Counted from now and not from the old expiry, so a late call does not cause a burst of
    // expiries to catch up.
    mExpirationTicks = now + secondsToTicks(expiration);
    return true;
}

bool QDTimer::hasExpired() const
{
    return get_clock_count() >= mExpirationTicks;
}

std::uint64_t QDTimer::getTotalTime()
{
    return totalTime();
}

double QDTimer::getTotalSeconds()
{
    return double(totalTime()) / 1000000.0;
}

std::uint64_t QDTimer::getCurrentClockCount()
{
    return get_clock_count();
}

void QDTimer::initClass()
{
    if (!sTimer)
        sTimer = new QDTimer;
}

void QDTimer::cleanupClass()
{
    delete sTimer;
    // Cleared so that a later initClass() makes a new timer.
    sTimer = nullptr;
}

void QDProcInfo::getCPUUsageWith(GetrusageFunction query, std::uint64_t& user_time,
                                 std::uint64_t& system_time)
{
    struct rusage usage;
    // On failure the usage struct is not filled in, so it must not be read.
    if (query(RUSAGE_SELF, &usage) != 0)
    {
        user_time = 0;
        system_time = 0;
        return;
    }
    user_time = std::uint64_t(usage.ru_utime.tv_sec) * 1000000 + std::uint64_t(usage.ru_utime.tv_usec);
    system_time = std::uint64_t(usage.ru_stime.tv_sec) * 1000000 + std::uint64_t(usage.ru_stime.tv_usec);
}

void QDProcInfo::getCPUUsage(std::uint64_t& user_time, std::uint64_t& system_time)
{
    getCPUUsageWith([](int who, struct rusage* usage) { return getrusage(who, usage); }, user_time,
                    system_time);
}
