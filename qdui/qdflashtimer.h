#ifndef QD_QDFLASHTIMER_H
#define QD_QDFLASHTIMER_H

#include <cstdint>
#include <functional>

#include "qdeventtimer.h"

// Switches a highlight on and off at a fixed period for a fixed number of
// ticks, reporting each change, then stops by itself. The owner never deletes
// it: it calls unset() and the timer pass deletes it at its next tick.
class QDFlashTimer : public QDEventTimer
{
public:
    using callback_t = std::function<void(bool)>;

    // count <= 0 and period <= 0 take "FlashCount" and "FlashPeriod" of the
    // UI's "config" settings group, read once here.
    QDFlashTimer(callback_t cb = callback_t(), std::int32_t count = 0, float period = 0.0f);
    ~QDFlashTimer() override;

    bool tick() override;

    void startFlashing();
    void stopFlashing();

    bool isFlashingInProgress() const { return mIsFlashingInProgress; }
    bool isCurrentlyHighlighted() const { return mIsCurrentlyHighlighted; }
    std::int32_t getFlashCount() const { return mFlashCount; }

    // Hands the timer over to the timer pass; the owner must not touch it again.
    void unset();

    static constexpr std::int32_t DEFAULT_FLASH_COUNT = 4;
    static constexpr float DEFAULT_FLASH_PERIOD = 0.5f;

private:
    callback_t mCallback;
    std::int32_t mFlashCount;
    std::int32_t mCurrentTickCount = 0;
    bool mIsFlashingInProgress = false;
    bool mIsCurrentlyHighlighted = false;
    bool mUnset = false;
    // The base timer always runs; this says whether a tick counts.
    bool mRunning = false;
};

#endif
