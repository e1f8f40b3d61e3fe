#ifndef QD_QDFRAMETIMER_H
#define QD_QDFRAMETIMER_H

#include <cstdint>

// A timer in frame time: the clock is read once per frame by updateFrameTime,
// and every frame timer sees that single reading until the next frame.
class QDFrameTimer
{
public:
    QDFrameTimer();

    // Called by the main loop once per frame.
    static void updateFrameTime();

    // Restarts the timer at the current frame time and marks it started.
    void reset();
    bool getStarted() const { return mStarted; }
    // Seconds of frame time since the last start; while not started, the
    // stored start value itself.
    double getElapsedSeconds() const;
    float getElapsedTimeF32() const { return float(getElapsedSeconds()); }

    // totalTime() when the program's static data was initialised.
    static std::uint64_t sStartTotalTime;
    // totalTime() at the last frame update; 0 before the first.
    static std::uint64_t sTotalTime;
    // sTotalTime in seconds.
    static double sTotalSeconds;
    // Seconds from program start to the last frame update.
    static double sFrameTime;
    // sTotalTime minus its previous value, in microseconds.
    static std::uint64_t sFrameDeltaTime;
    // Incremented by the application once per frame.
    static std::uint32_t sFrameCount;

private:
    double mStartTime;
    double mExpiry = 0.0;
    bool mStarted = true;
};

#endif
