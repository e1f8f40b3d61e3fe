/*
 * Measures time against a clock reading shared by all frame timers, which changes only in
 * updateFrameTime. Start and expiry are seconds on that frame clock, so elapsed time and expiry
 * stay constant within a frame.
 */
#include "qdframetimer.h"

#include "qdtimer.h"

std::uint64_t QDFrameTimer::sStartTotalTime = totalTime();
std::uint64_t QDFrameTimer::sTotalTime = 0;
double QDFrameTimer::sTotalSeconds = 0.0;
double QDFrameTimer::sFrameTime = 0.0;
std::uint64_t QDFrameTimer::sFrameDeltaTime = 0;
std::uint32_t QDFrameTimer::sFrameCount = 0;

QDFrameTimer::QDFrameTimer() : mStartTime(sFrameTime)
{
}

void QDFrameTimer::updateFrameTime()
{
    std::uint64_t now = totalTime();
    // Taken before sTotalTime is overwritten, as it needs the previous reading.
    sFrameDeltaTime = now - sTotalTime;
    sTotalTime = now;
    sTotalSeconds = double(now) * 1e-6;
    sFrameTime = double(sTotalTime - sStartTotalTime) * 1e-6;
}

float QDFrameTimer::getFrameDeltaTimeF32()
{
    return float(double(sFrameDeltaTime) * 1e-6);
}

void QDFrameTimer::start()
{
    reset();
    mStarted = true;
}

void QDFrameTimer::reset()
{
    mStartTime = sFrameTime;
    mExpiry = sFrameTime;
}

void QDFrameTimer::stop()
{
    mStarted = false;
}

void QDFrameTimer::resetWithExpiry(float expiration)
{
    mStartTime = sFrameTime;
    mExpiry = sFrameTime + double(expiration);
}

void QDFrameTimer::setTimerExpirySec(float expiration)
{
    mExpiry = mStartTime + double(expiration);
}

void QDFrameTimer::setExpiryAt(double seconds_since_epoch)
{
    mStartTime = sFrameTime;
    // Converts Unix time to the frame clock, which counts from sStartTotalTime.
    mExpiry = seconds_since_epoch - double(sStartTotalTime) * 1e-6;
}

bool QDFrameTimer::checkExpirationAndReset(float expiration)
{
    if (sFrameTime < mExpiry)
        return false;
    resetWithExpiry(expiration);
    return true;
}

void QDFrameTimer::pause()
{
    // While paused, mStartTime holds the elapsed time instead of a start. Started at 10 and paused
    // at 14 it holds 4; unpausing at 20 makes it 16, so 4 seconds still show. The mStarted test
    // keeps a repeated pause from converting twice.
    if (mStarted)
        mStartTime = sFrameTime - mStartTime;
    mStarted = false;
}

void QDFrameTimer::unpause()
{
    if (!mStarted)
        mStartTime = sFrameTime - mStartTime;
    mStarted = true;
}

double QDFrameTimer::getElapsedSeconds() const
{
    return mStarted ? sFrameTime - mStartTime : mStartTime;
}
