#ifndef QD_QDMATH_H
#define QD_QDMATH_H

#include <cmath>

// Component indices shared by the vector, quaternion and colour types.
enum
{
    VX = 0,
    VY = 1,
    VZ = 2,
    VW = 3,
    VS = 3
};

enum
{
    VRED = 0,
    VGREEN = 1,
    VBLUE = 2,
    VALPHA = 3
};

constexpr float QD_PI = 3.14159265358979323846f;
constexpr float QD_TWO_PI = 2.f * QD_PI;
constexpr float QD_PI_BY_TWO = 0.5f * QD_PI;
constexpr float QD_DEG_TO_RAD = 0.017453292f;
constexpr float QD_RAD_TO_DEG = 57.295779513f;

// A length at or below this counts as zero when normalising.
constexpr float QD_FP_MAG_THRESHOLD = 1e-7f;
// Tolerance of per-component comparisons of positions, normals and texture
// coordinates.
constexpr float QD_APPROXIMATELY_ZERO = 0.00001f;

inline bool qd_is_finite(float v)
{
    return std::isfinite(v);
}

inline bool qd_is_finite(double v)
{
    return std::isfinite(v);
}

template <typename T> inline T qd_clamp(T v, T low, T high)
{
    return v < low ? low : (v > high ? high : v);
}

inline float qd_lerp(float a, float b, float u)
{
    return a + (b - a) * u;
}

inline bool qd_is_approx_equal(float a, float b, float tolerance = QD_APPROXIMATELY_ZERO)
{
    return std::fabs(a - b) <= tolerance;
}

#endif
