/*
 * Provides a two-component float vector whose small operations are inline, with conversion,
 * normalize(), the angle and printing defined out of line. A few primitives carry the rest:
 * length() takes the root of lengthSquared(), normalized() runs normalize() on a copy, and
 * division multiplies by a reciprocal. Compound operators change the object and return it, while
 * the free arithmetic operators return new values. The components are public, so nothing keeps NaN
 * or infinity out; isFinite() is the test for that.
 */
#ifndef QD_QDVECTOR2_H
#define QD_QDVECTOR2_H

#include <cmath>
#include <ostream>

#include "qdmath.h"

class QDSD;

// Two floats: texture coordinates and other plane quantities.
class QDVector2
{
public:
    float mV[2];

    // Only declared here, because a constexpr object of the class needs the complete type; the
    // inline definition follows the class.
    static const QDVector2 zero;

    constexpr QDVector2() : mV{0.f, 0.f} {}
    constexpr QDVector2(float x, float y) : mV{x, y} {}
    // Reads two floats through v, which must not be null.
    explicit QDVector2(const float* v) : mV{v[VX], v[VY]} {}
    explicit QDVector2(const QDSD& sd);

    QDSD getValue() const;
    void setValue(const QDSD& sd);

    void clear() { mV[VX] = mV[VY] = 0.f; }
    void setZero() { clear(); }
    void set(float x, float y)
    {
        mV[VX] = x;
        mV[VY] = y;
    }
    void set(const float* v) { set(v[VX], v[VY]); }
    void setVec(float x, float y) { set(x, y); }
    void setVec(const QDVector2& v) { *this = v; }
    void setVec(const float* v) { set(v); }

    float length() const { return std::sqrt(lengthSquared()); }
    // Overflows to infinity once a component passes about 1.8e19, since its square no longer fits
    // a float.
    float lengthSquared() const { return mV[VX] * mV[VX] + mV[VY] * mV[VY]; }
    // Scales to unit length and returns the old length; a length at or below
    // the zero threshold gives the zero vector.
    float normalize();
    QDVector2 normalized() const
    {
        QDVector2 v(*this);
        v.normalize();
        return v;
    }

    bool isFinite() const { return qd_is_finite(mV[VX]) && qd_is_finite(mV[VY]); }
    bool isExactlyZero() const { return mV[VX] == 0.f && mV[VY] == 0.f; }

    // The index is not checked and must be 0 or 1.
    float operator[](int i) const { return mV[i]; }
    float& operator[](int i) { return mV[i]; }

    QDVector2& operator+=(const QDVector2& b)
    {
        mV[VX] += b.mV[VX];
        mV[VY] += b.mV[VY];
        return *this;
    }
    QDVector2& operator-=(const QDVector2& b)
    {
        mV[VX] -= b.mV[VX];
        mV[VY] -= b.mV[VY];
        return *this;
    }
    QDVector2& operator*=(float k)
    {
        mV[VX] *= k;
        mV[VY] *= k;
        return *this;
    }
    // A zero k makes the reciprocal infinite, so non-zero finite components become infinite and
    // zero ones NaN.
    QDVector2& operator/=(float k) { return *this *= 1.f / k; }
};

inline constexpr QDVector2 QDVector2::zero{0.f, 0.f};

inline QDVector2 operator+(const QDVector2& a, const QDVector2& b)
{
    return QDVector2(a.mV[VX] + b.mV[VX], a.mV[VY] + b.mV[VY]);
}

inline QDVector2 operator-(const QDVector2& a, const QDVector2& b)
{
    return QDVector2(a.mV[VX] - b.mV[VX], a.mV[VY] - b.mV[VY]);
}

inline QDVector2 operator-(const QDVector2& a)
{
    return QDVector2(-a.mV[VX], -a.mV[VY]);
}

inline QDVector2 operator*(const QDVector2& a, float k)
{
    return QDVector2(a.mV[VX] * k, a.mV[VY] * k);
}

inline QDVector2 operator*(float k, const QDVector2& a)
{
    return a * k;
}

inline QDVector2 operator/(const QDVector2& a, float k)
{
    return a * (1.f / k);
}

inline bool operator==(const QDVector2& a, const QDVector2& b)
{
    // Exact comparison without tolerance: 0 equals -0, and a vector holding NaN differs even from
    // itself.
    return a.mV[VX] == b.mV[VX] && a.mV[VY] == b.mV[VY];
}

inline bool operator!=(const QDVector2& a, const QDVector2& b)
{
    return !(a == b);
}

inline float dot(const QDVector2& a, const QDVector2& b)
{
    return a.mV[VX] * b.mV[VX] + a.mV[VY] * b.mV[VY];
}

inline float dist_vec(const QDVector2& a, const QDVector2& b)
{
    return (a - b).length();
}

inline float dist_vec_squared(const QDVector2& a, const QDVector2& b)
{
    float x = a.mV[VX] - b.mV[VX];
    float y = a.mV[VY] - b.mV[VY];
    return x * x + y * y;
}

inline QDVector2 lerp(const QDVector2& a, const QDVector2& b, float u)
{
    // u is not clamped, so values outside [0, 1] extrapolate: from 2 to 6, u = 0.25 gives 3 and u
    // = 1.5 gives 8.
    return QDVector2(a.mV[VX] + (b.mV[VX] - a.mV[VX]) * u, a.mV[VY] + (b.mV[VY] - a.mV[VY]) * u);
}

// Angle in radians between the two directions; a zero vector counts as
// perpendicular to everything.
float angle_between(const QDVector2& a, const QDVector2& b);

std::ostream& operator<<(std::ostream& s, const QDVector2& v);

#endif
