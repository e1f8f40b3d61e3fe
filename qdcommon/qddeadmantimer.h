#ifndef QD_QDDEADMANTIMER_H
#define QD_QDDEADMANTIMER_H

#include <cstdint>

// Measures a burst of activity: a span starts with start(), each ringBell()
// extends it, and it ends once no bell has rung for the horizon. Clock
// arguments of 0 mean now.
class QDDeadmanTimer
{
public:
    QDDeadmanTimer(double horizon, bool inc_cpu);

    void start(std::uint64_t now);
    void ringBell(std::uint64_t now, std::uint32_t count);
    // True once per finished span, reporting it: start and last bell in
    // seconds on the clock's scale, the bells' count and the CPU time used
    // between start and last bell.
    bool isExpired(std::uint64_t now, double& started, double& stopped, std::uint64_t& count,
                   std::uint64_t& user_cpu, std::uint64_t& sys_cpu);
    bool isExpired(std::uint64_t now, double& started, double& stopped, std::uint64_t& count);

    std::uint64_t getHorizon() const { return mHorizon; }
    bool isActive() const { return mActive; }

private:
    std::uint64_t mHorizon;
    bool mActive = false;
    bool mDone = false;
    std::uint64_t mStarted = 0;
    std::uint64_t mExpires = 0;
    std::uint64_t mStopped = 0;
    std::uint64_t mCount = 0;
    bool mIncCPU;
    std::uint64_t mUStartCPU = 0;
    std::uint64_t mUEndCPU = 0;
    std::uint64_t mSStartCPU = 0;
    std::uint64_t mSEndCPU = 0;
};

#endif
