#include "qdtimer.h"

#include <cerrno>
#include <sys/time.h>

QDClockCountFunction gClockCountFunction = nullptr;
QDTimer* QDTimer::sTimer = nullptr;

namespace
{
struct TimerInfo
{
    double mClockFrequency = 0.0;
    double mClockFrequencyInv = 0.0;
    double mClocksToMicroseconds = 0.0;
    std::uint64_t mTotalTimeClockCount = 0;
    std::uint64_t mLastTotalTimeClockCount = 0;
};

TimerInfo& timerInfo()
{
    static TimerInfo sInfo;
    return sInfo;
}

void initTimerInfo(TimerInfo& info)
{
    info.mClockFrequency = 1000000.0;
    info.mClockFrequencyInv = 1e-6;
    info.mClocksToMicroseconds = 1.0;
}
} // namespace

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
    TimerInfo& info = timerInfo();
    std::uint64_t now = get_clock_count();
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

void ms_sleep_with(std::uint32_t ms, QDNanosleepFunction sleeper)
{
    struct timespec request;
    request.tv_sec = ms / 1000;
    request.tv_nsec = long(ms % 1000) * 1000000L;
    for (;;)
    {
        struct timespec remain = {0, 0};
        if (sleeper(&request, &remain) == 0 || errno != EINTR)
            return;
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

QDTimer::QDTimer()
{
    TimerInfo& info = timerInfo();
    if (info.mClockFrequency == 0.0)
        initTimerInfo(info);
    mLastClockCount = get_clock_count();
}

void QDTimer::reset()
{
    mLastClockCount = get_clock_count();
    mExpirationTicks = 0;
}

double QDTimer::getElapsedTimeF64() const
{
    std::uint64_t now = get_clock_count();
    std::uint64_t elapsed = now > mLastClockCount ? now - mLastClockCount : 0;
    return double(elapsed) * timerInfo().mClockFrequencyInv;
}

float QDTimer::getElapsedTimeF32() const
{
    return float(getElapsedTimeF64());
}

std::uint64_t QDTimer::getTotalTime()
{
    return totalTime();
}

double QDTimer::getTotalSeconds()
{
    return double(totalTime()) / 1000000.0;
}

void QDTimer::initClass()
{
    if (!sTimer)
        sTimer = new QDTimer;
}

void QDTimer::cleanupClass()
{
    delete sTimer;
    sTimer = nullptr;
}
