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
    sFrameDeltaTime = now - sTotalTime;
    sTotalTime = now;
    sTotalSeconds = double(now) * 1e-6;
    sFrameTime = double(sTotalTime - sStartTotalTime) * 1e-6;
}

void QDFrameTimer::reset()
{
    mStartTime = sFrameTime;
    mExpiry = sFrameTime;
    mStarted = true;
}

double QDFrameTimer::getElapsedSeconds() const
{
    return mStarted ? sFrameTime - mStartTime : mStartTime;
}
