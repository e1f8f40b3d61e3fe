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

    static double getFrameTime() { return sFrameTime; }
    static std::uint64_t getTotalTime() { return sTotalTime; }
    static double getTotalSeconds() { return sTotalSeconds; }
    static std::uint32_t getFrameCount() { return sFrameCount; }
    static float getFrameDeltaTimeF32();

    // Restarts at the current frame time and runs.
    void start();
    // Restarts at the current frame time; running or not stays as it was.
    void reset();
    // Stops without saving the elapsed time (unlike pause).
    void stop();
    void resetWithExpiry(float expiration);
    // Expires that many seconds after the timer's start.
    void setTimerExpirySec(float expiration);
    // Restarts now and expires at the given Unix time.
    void setExpiryAt(double seconds_since_epoch);
    // When expired, restarts now with a new expiry and returns true.
    bool checkExpirationAndReset(float expiration);
    bool hasExpired() const { return sFrameTime >= mExpiry; }
    void pause();
    void unpause();

    bool getStarted() const { return mStarted; }
    // Seconds of frame time since the last start; while not started, the
    // stored start value itself.
    double getElapsedSeconds() const;
    double getElapsedTimeF64() const { return getElapsedSeconds(); }
    float getElapsedTimeF32() const { return float(getElapsedSeconds()); }
    double getStartTime() const { return mStartTime; }
    double getExpiry() const { return mExpiry; }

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
