#ifndef QD_QDTIMER_H
#define QD_QDTIMER_H

#include <cstdint>
#include <ctime>
#include <string>

// The process's clock constants and its accumulated clock; zero until first
// used by totalTime() or a QDTimer.
struct QDTimerInfo
{
    double mClockFrequency = 0.0;
    double mClockFrequencyInv = 0.0;
    double mClocksToMicroseconds = 0.0;
    std::uint64_t mTotalTimeClockCount = 0;
    std::uint64_t mLastTotalTimeClockCount = 0;
};

QDTimerInfo& get_timer_info();

// The wall clock in microseconds (gettimeofday), read through gClockCountFunction.
std::uint64_t get_clock_count();
// The accumulated clock in microseconds: the wall clock at the first call,
// then advanced by every step the wall clock takes.
std::uint64_t totalTime();

// The clock every timer reads; tests point it at a clock they control and set
// it back to nullptr (the system clock) afterwards.
using QDClockCountFunction = std::uint64_t (*)();
extern QDClockCountFunction gClockCountFunction;

// Seconds to add to the local clock to get the servers' Unix time.
extern std::int32_t gUTCOffset;
// The current Unix time by the servers' clock.
std::time_t time_corrected();

// Sleeps the calling thread; an interrupted sleep goes on with the remainder.
void ms_sleep(std::uint32_t ms);

// The sleeping loop of ms_sleep over a nanosleep-like function, so that its
// handling of interruptions can be driven from a test.
using QDNanosleepFunction = int (*)(const struct timespec* request, struct timespec* remain);
void ms_sleep_with(std::uint32_t ms, QDNanosleepFunction sleeper);

// Writes "hhh:mm:ss:ff.ss": hours, minutes, seconds, frames at 24 per second
// and hundredths of a frame.
void microsecondsToTimecodeString(std::uint64_t current_time, std::string& tcstring);

// A stopwatch with an expiry on the microsecond clock.
class QDTimer
{
public:
    QDTimer();

    void reset();
    bool getStarted() const { return mStarted; }

    // Seconds since construction or the last reset; never negative.
    float getElapsedTimeF32() const;
    double getElapsedTimeF64() const;
    float getElapsedTimeAndResetF32();
    double getElapsedTimeAndResetF64();

    // Expires that many seconds from now; the elapsed time is not reset.
    void setTimerExpirySec(float expiration);
    // Seconds until the expiry; 0 once it has passed.
    float getRemainingTimeF32() const;
    // When expired, sets the next expiry that many seconds from now and
    // returns true.
    bool checkExpirationAndReset(float expiration);
    bool hasExpired() const;

    // Wall-clock seconds since 1970-01-01T00:00:00Z, microsecond resolution.
    static double getTotalSeconds();
    static std::uint64_t getTotalTime();
    static std::uint64_t getCurrentClockCount();
    static bool knownBadTimer() { return false; }

    // The process-wide timer, made by initClass and deleted by cleanupClass.
    static void initClass();
    static void cleanupClass();
    static QDTimer* sTimer;

private:
    double elapsedSince(std::uint64_t now) const;

    std::uint64_t mLastClockCount;
    std::uint64_t mExpirationTicks = 0;
    bool mStarted = true;
};

// The process's CPU time.
class QDProcInfo
{
public:
    // User and system CPU time of the process in microseconds; both 0 when
    // the system cannot tell.
    static void getCPUUsage(std::uint64_t& user_time, std::uint64_t& system_time);

    // getCPUUsage over a getrusage-like function, for tests.
    using GetrusageFunction = int (*)(int who, struct rusage* usage);
    static void getCPUUsageWith(GetrusageFunction query, std::uint64_t& user_time,
                                std::uint64_t& system_time);
};

#endif
