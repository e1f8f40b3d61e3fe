/*
 * Tracks one span of activity in clock ticks. start() opens it, ringBell() pushes the deadline on,
 * and either a late bell or isExpired() closes it, after which isExpired() hands out the result
 * once. No timer runs here, so expiry is noticed only inside those calls.
 */
#include "qddeadmantimer.h"

#include "qdtimer.h"

namespace
{
std::uint64_t nowOr(std::uint64_t now)
{
    return now ? now : QDTimer::getCurrentClockCount();
}
} // namespace

// A negative horizon becomes 0, as converting a negative double to unsigned is undefined.
QDDeadmanTimer::QDDeadmanTimer(double horizon, bool inc_cpu)
    : mHorizon(std::uint64_t((horizon < 0.0 ? 0.0 : horizon) * get_timer_info().mClockFrequency)),
      mIncCPU(inc_cpu)
{
}

void QDDeadmanTimer::start(std::uint64_t now)
{
    now = nowOr(now);
    mActive = true;
    mDone = false;
    mStarted = now;
    mExpires = now + mHorizon;
    mStopped = now;
    mCount = 0;
    if (mIncCPU)
    {
        QDProcInfo::getCPUUsage(mUStartCPU, mSStartCPU);
        // A span without bells has used no CPU time.
        mUEndCPU = mUStartCPU;
        mSEndCPU = mSStartCPU;
    }
}

void QDDeadmanTimer::ringBell(std::uint64_t now, std::uint32_t count)
{
    if (!mActive)
        return;
    now = nowOr(now);
    // A late bell closes the span uncounted: with horizon 100 and start at 1000, a bell at 1050
    // moves the deadline to 1150, and one at 1150 ends the span with its stop still 1050.
    if (now >= mExpires)
    {
        mActive = false;
        mDone = true;
        return;
    }
    mStopped = now;
    mExpires = now + mHorizon;
    mCount += count;
    if (mIncCPU)
        QDProcInfo::getCPUUsage(mUEndCPU, mSEndCPU);
}

bool QDDeadmanTimer::isExpired(std::uint64_t now, double& started, double& stopped, std::uint64_t& count,
                               std::uint64_t& user_cpu, std::uint64_t& sys_cpu)
{
    if (mActive && !mDone && nowOr(now) >= mExpires)
    {
        mActive = false;
        mDone = true;
    }
    if (!mDone)
        return false;
    const double inverse = get_timer_info().mClockFrequencyInv;
    started = double(mStarted) * inverse;
    stopped = double(mStopped) * inverse;
    count = mCount;
    // A failed CPU query reads 0; never report a wrapped difference.
    user_cpu = mUEndCPU > mUStartCPU ? mUEndCPU - mUStartCPU : 0;
    sys_cpu = mSEndCPU > mSStartCPU ? mSEndCPU - mSStartCPU : 0;
    // Later calls return false until another span finishes.
    mDone = false;
    return true;
}

bool QDDeadmanTimer::isExpired(std::uint64_t now, double& started, double& stopped, std::uint64_t& count)
{
    std::uint64_t user_cpu = 0;
    std::uint64_t sys_cpu = 0;
    return isExpired(now, started, stopped, count, user_cpu, sys_cpu);
}
