/*
 * Turns timer passes into highlight changes: tick() flips the state, reports it to the callback
 * and stops after the stored number of ticks. startFlashing() lets ticks count and stopFlashing()
 * clears the count. After unset() the callback is gone and tick() returns true.
 */
#include "qdflashtimer.h"

#include "qdcontrol.h"
#include "qduiconfig.h"

#include <utility>

namespace
{

// A positive argument wins, then a positive setting, then the default: an argument of 0 with a
// setting of -1 gives 4.
std::int32_t configuredFlashCount(std::int32_t count)
{
    if (count > 0)
    {
        return count;
    }
    QDControlGroup* config = qdUIConfigGroup();
    if (config && config->controlExists("FlashCount"))
    {
        count = config->getS32("FlashCount");
    }
    return count > 0 ? count : QDFlashTimer::DEFAULT_FLASH_COUNT;
}

float configuredFlashPeriod(float period)
{
    if (period > 0.0f)
    {
        return period;
    }
    QDControlGroup* config = qdUIConfigGroup();
    if (config && config->controlExists("FlashPeriod"))
    {
        period = config->getF32("FlashPeriod");
    }
    return period > 0.0f ? period : QDFlashTimer::DEFAULT_FLASH_PERIOD;
}

} // namespace

// One flash is two ticks, on and off, so a count of 4 is stored as 8.
QDFlashTimer::QDFlashTimer(callback_t cb, std::int32_t count, float period)
    : QDEventTimer(configuredFlashPeriod(period)), mCallback(std::move(cb)),
      mFlashCount(2 * configuredFlashCount(count))
{
}

QDFlashTimer::~QDFlashTimer()
{
    mCallback = callback_t();
}

void QDFlashTimer::unset()
{
    mUnset = true;
    mCallback = callback_t();
}

bool QDFlashTimer::tick()
{
    // A timer released while stopped is reclaimed at the next pass as well.
    if (!mRunning)
    {
        return mUnset;
    }
    mIsCurrentlyHighlighted = !mIsCurrentlyHighlighted;
    if (mCallback)
    {
        mCallback(mIsCurrentlyHighlighted);
    }
    if (++mCurrentTickCount >= mFlashCount)
    {
        stopFlashing();
    }
    return mUnset;
}

void QDFlashTimer::startFlashing()
{
    mIsFlashingInProgress = true;
    mIsCurrentlyHighlighted = true;
    mEventTimer.reset();
    mRunning = true;
}

void QDFlashTimer::stopFlashing()
{
    mRunning = false;
    mIsFlashingInProgress = false;
    mIsCurrentlyHighlighted = false;
    mCurrentTickCount = 0;
}
