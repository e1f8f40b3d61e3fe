/*
 * Turns the time since the last update into blend factors and caches one per time constant.
 * updateInterpolants() has to run first in a frame, because getInterpolant() works from the
 * sTimeDelta and cached factors it leaves behind.
 */
#include "qdsmoothinterpolation.h"

#include <algorithm>
#include <cmath>

QDFrameTimer QDSmoothInterpolation::sInternalTimer;
float QDSmoothInterpolation::sTimeDelta = 0.0f;
std::vector<QDSmoothInterpolation::Interpolant> QDSmoothInterpolation::sInterpolants;

// One half-life gives 1 - 2^-1 = 0.5, two give 0.75. A zero time constant is answered by
// getInterpolant() before this division.
float QDSmoothInterpolation::calcInterpolant(float time_constant)
{
    return std::clamp(1.0f - std::exp2(-sTimeDelta / time_constant), 0.0f, 1.0f);
}

void QDSmoothInterpolation::updateInterpolants()
{
    sTimeDelta = float(QDFrameTimer::getFrameTime() - sInternalTimer.getStartTime());
    sInternalTimer.reset();
    for (Interpolant& entry : sInterpolants)
        entry.mInterpolant = calcInterpolant(entry.mTimeConstant);
}

float QDSmoothInterpolation::getInterpolant(float time_constant, bool use_cache)
{
    if (time_constant == 0.0f)
        return 1.0f;
    if (!use_cache)
        return calcInterpolant(time_constant);
    auto it =
        std::lower_bound(sInterpolants.begin(), sInterpolants.end(), time_constant,
                         [](const Interpolant& entry, float value) { return entry.mTimeConstant < value; });
    if (it != sInterpolants.end() && it->mTimeConstant == time_constant)
        return it->mInterpolant;
    float factor = calcInterpolant(time_constant);
    // Inserting at the lower_bound position keeps the vector sorted for the next search.
    sInterpolants.insert(it, Interpolant{time_constant, factor});
    return factor;
}
