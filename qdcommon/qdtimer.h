#ifndef QD_QDTIMER_H
#define QD_QDTIMER_H

#include <cstdint>
#include <ctime>

// The wall clock in microseconds (gettimeofday), read through gClockCountFunction.
std::uint64_t get_clock_count();
// The accumulated clock in microseconds: the wall clock at the first call,
// then advanced by every step the wall clock takes.
std::uint64_t totalTime();

// The clock every timer reads; tests point it at a clock they control and set
// it back to nullptr (the system clock) afterwards.
using QDClockCountFunction = std::uint64_t (*)();
extern QDClockCountFunction gClockCountFunction;

// Sleeps the calling thread; an interrupted sleep goes on with the remainder.
void ms_sleep(std::uint32_t ms);

// The sleeping loop of ms_sleep over a nanosleep-like function, so that its
// handling of interruptions can be driven from a test.
using QDNanosleepFunction = int (*)(const struct timespec* request, struct timespec* remain);
void ms_sleep_with(std::uint32_t ms, QDNanosleepFunction sleeper);

// A stopwatch on the microsecond clock.
class QDTimer
{
public:
    QDTimer();

    void reset();
    // Seconds since construction or the last reset; never negative.
    float getElapsedTimeF32() const;
    double getElapsedTimeF64() const;

    // Wall-clock seconds since 1970-01-01T00:00:00Z, microsecond resolution.
    static double getTotalSeconds();
    static std::uint64_t getTotalTime();

    // The process-wide timer, made by initClass and deleted by cleanupClass.
    static void initClass();
    static void cleanupClass();
    static QDTimer* sTimer;

private:
    std::uint64_t mLastClockCount;
    std::uint64_t mExpirationTicks = 0;
    bool mStarted = true;
};

#endif
