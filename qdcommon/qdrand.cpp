/*
 * Draws numbers from one process-wide engine as doubles in [0, 1) and scales them to the range
 * asked for. Results that reach the excluded bound become 0.
 */
#include "qdrand.h"

#include <cmath>
#include <mutex>

#include <boost/random/lagged_fibonacci.hpp>

#include "qduuid.h"

namespace
{
// One generator for the process, behind a mutex so that threads never share
// a half-updated state.
struct RandomGenerator
{
    std::mutex mMutex;
    boost::random::lagged_fibonacci2281 mEngine{QDUUID::getRandomSeed()};
};

RandomGenerator& generator()
{
    // Built on first call, so static initialisers elsewhere may draw numbers before sSeeded is
    // set.
    static RandomGenerator sGenerator;
    return sGenerator;
}

// Seed the generator during static initialisation.
[[maybe_unused]] const bool sSeeded = (generator(), true);

double nextDouble()
{
    RandomGenerator& gen = generator();
    std::lock_guard<std::mutex> lock(gen.mMutex);
    double r = gen.mEngine();
    if (!(r >= 0.0 && r < 1.0))
    {
        r = std::fmod(r, 1.0);
    }
    return r;
}

float nextFloat()
{
    // Narrowing can round up: 0.99999999 becomes 1.0f, which fmod turns into 0.
    float f = static_cast<float>(nextDouble());
    if (!(f >= 0.0f && f < 1.0f))
    {
        f = std::fmod(f, 1.0f);
    }
    return f;
}
} // namespace

int32_t qd_rand()
{
    int32_t rv = static_cast<int32_t>(nextDouble() * 2147483647.0);
    if (rv == 2147483647)
    {
        rv = 0;
    }
    return rv;
}

int32_t qd_rand(int32_t val)
{
    // The cast truncates towards zero: -10 with 0.99 gives -9.9, hence -9.
    int32_t rv = static_cast<int32_t>(val * nextDouble());
    if (rv == val)
    {
        rv = 0;
    }
    return rv;
}

float qd_frand()
{
    return nextFloat();
}

float qd_frand(float val)
{
    float rv = nextFloat() * val;
    if (val > 0.0f)
    {
        if (rv >= val)
        {
            rv = 0.0f;
        }
    }
    else if (rv <= val)
    {
        rv = 0.0f;
    }
    return rv;
}
