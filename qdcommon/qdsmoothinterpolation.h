#ifndef QD_QDSMOOTHINTERPOLATION_H
#define QD_QDSMOOTHINTERPOLATION_H

#include "qdframetimer.h"

#include <cstddef>
#include <vector>

// Per-frame blend factors for a half-life, independent of the frame rate:
// moving a value towards its target by the factor every frame covers half the
// distance per half-life. Main thread only.
class QDSmoothInterpolation
{
public:
    struct Interpolant
    {
        float mTimeConstant;
        float mInterpolant;
    };

    // Once per frame: measures the frame and refreshes the cached factors.
    static void updateInterpolants();
    // The factor for this frame; a half-life of 0 snaps (1).
    static float getInterpolant(float time_constant, bool use_cache = true);

    static float getTimeDelta() { return sTimeDelta; }
    static std::size_t getCacheSize() { return sInterpolants.size(); }

private:
    static float calcInterpolant(float time_constant);

    static QDFrameTimer sInternalTimer;
    static float sTimeDelta;
    static std::vector<Interpolant> sInterpolants;
};

#endif
