/*
 * Provides a four-component float vector in which w is treated apart from x, y and z. Construction
 * and set() from separate components give w the value 1 unless one is passed, and length and
 * normalisation ignore it, but the arithmetic operators, comparisons, scaleVec() and the finite
 * and zero tests include it. Code that adds or scales such vectors therefore has to mind what
 * happens to w.
 */
#ifndef QD_QDVECTOR4_H
#define QD_QDVECTOR4_H

#include <cmath>
#include <ostream>

#include "qdmath.h"

class QDSD;

// Four floats: matrix rows and other homogeneous quantities.
class QDVector4
{
public:
    float mV[4];

    constexpr QDVector4() : mV{0.f, 0.f, 0.f, 1.f} {}
    constexpr QDVector4(float x, float y, float z, float w = 1.f) : mV{x, y, z, w} {}
    // v must point to at least four floats.
    explicit QDVector4(const float* v) : mV{v[VX], v[VY], v[VZ], v[VW]} {}
    explicit QDVector4(const QDSD& sd);

    QDSD getValue() const;
    void setValue(const QDSD& sd);

    // Returns to the default-constructed state with w = 1, while setZero() zeroes w as well, so
    // only the latter leaves a vector that passes isExactlyZero().
    void clear() { set(0.f, 0.f, 0.f, 1.f); }
    void setZero() { set(0.f, 0.f, 0.f, 0.f); }
    void set(float x, float y, float z, float w = 1.f)
    {
        mV[VX] = x;
        mV[VY] = y;
        mV[VZ] = z;
        mV[VW] = w;
    }
    void set(const float* v) { set(v[VX], v[VY], v[VZ], v[VW]); }
    void setVec(float x, float y, float z, float w = 1.f) { set(x, y, z, w); }
    void setVec(const QDVector4& v) { *this = v; }
    void setVec(const float* v) { set(v); }

    // Length and normalisation over x, y and z; w is left alone.
    float length() const { return std::sqrt(lengthSquared()); }
    float lengthSquared() const { return mV[VX] * mV[VX] + mV[VY] * mV[VY] + mV[VZ] * mV[VZ]; }
    float normalize();

    bool isFinite() const
    {
        return qd_is_finite(mV[VX]) && qd_is_finite(mV[VY]) && qd_is_finite(mV[VZ]) && qd_is_finite(mV[VW]);
    }
    bool isExactlyZero() const { return mV[VX] == 0.f && mV[VY] == 0.f && mV[VZ] == 0.f && mV[VW] == 0.f; }

    // Component-wise multiplication of all four components in place.
    const QDVector4& scaleVec(const QDVector4& s)
    {
        mV[VX] *= s.mV[VX];
        mV[VY] *= s.mV[VY];
        mV[VZ] *= s.mV[VZ];
        mV[VW] *= s.mV[VW];
        return *this;
    }

    // The index is unchecked and must lie in 0 to 3.
    float operator[](int i) const { return mV[i]; }
    float& operator[](int i) { return mV[i]; }
};

inline QDVector4 operator+(const QDVector4& a, const QDVector4& b)
{
    // w is summed too: adding two vectors with the default w gives w = 2.
    return QDVector4(a.mV[VX] + b.mV[VX], a.mV[VY] + b.mV[VY], a.mV[VZ] + b.mV[VZ], a.mV[VW] + b.mV[VW]);
}

inline QDVector4 operator-(const QDVector4& a, const QDVector4& b)
{
    return QDVector4(a.mV[VX] - b.mV[VX], a.mV[VY] - b.mV[VY], a.mV[VZ] - b.mV[VZ], a.mV[VW] - b.mV[VW]);
}

inline QDVector4 operator*(const QDVector4& a, float k)
{
    return QDVector4(a.mV[VX] * k, a.mV[VY] * k, a.mV[VZ] * k, a.mV[VW] * k);
}

inline bool operator==(const QDVector4& a, const QDVector4& b)
{
    return a.mV[VX] == b.mV[VX] && a.mV[VY] == b.mV[VY] && a.mV[VZ] == b.mV[VZ] && a.mV[VW] == b.mV[VW];
}

inline bool operator!=(const QDVector4& a, const QDVector4& b)
{
    return !(a == b);
}

std::ostream& operator<<(std::ostream& s, const QDVector4& v);

#endif
