#ifndef QD_QDVECTOR3_H
#define QD_QDVECTOR3_H

#include <cmath>
#include <ostream>
#include <string>

#include "qdmath.h"
#include "qdvector2.h"
#include "qdvector3d.h"
#include "qdvector4.h"

class QDSD;
class QDMatrix3;
class QDQuaternion;
class QDVector4a;

// Three floats: region-relative positions, directions, scales, velocities.
class QDVector3
{
public:
    float mV[3];

    static const QDVector3 zero;
    static const QDVector3 all_one;
    static const QDVector3 x_axis;
    static const QDVector3 y_axis;
    static const QDVector3 z_axis;
    static const QDVector3 x_axis_neg;
    static const QDVector3 y_axis_neg;
    static const QDVector3 z_axis_neg;

    constexpr QDVector3() : mV{0.f, 0.f, 0.f} {}
    constexpr QDVector3(float x, float y, float z) : mV{x, y, z} {}
    explicit QDVector3(const float* v) : mV{v[VX], v[VY], v[VZ]} {}
    explicit QDVector3(const QDVector2& v) : mV{v.mV[VX], v.mV[VY], 0.f} {}
    explicit QDVector3(const QDVector3d& v)
        : mV{static_cast<float>(v.mdV[VX]), static_cast<float>(v.mdV[VY]), static_cast<float>(v.mdV[VZ])}
    {
    }
    explicit QDVector3(const QDVector4& v) : mV{v.mV[VX], v.mV[VY], v.mV[VZ]} {}
    explicit QDVector3(const QDVector4a& v);
    explicit QDVector3(const QDSD& sd);

    QDSD getValue() const;
    void setValue(const QDSD& sd);

    void clear() { mV[VX] = mV[VY] = mV[VZ] = 0.f; }
    void setZero() { clear(); }
    void set(float x, float y, float z)
    {
        mV[VX] = x;
        mV[VY] = y;
        mV[VZ] = z;
    }
    void set(const float* v) { set(v[VX], v[VY], v[VZ]); }
    void set(const QDVector3d& v)
    {
        set(static_cast<float>(v.mdV[VX]), static_cast<float>(v.mdV[VY]), static_cast<float>(v.mdV[VZ]));
    }
    void setVec(float x, float y, float z) { set(x, y, z); }
    void setVec(const QDVector3& v) { *this = v; }
    void setVec(const float* v) { set(v); }
    void setVec(const QDVector3d& v) { set(v); }
    void setVec(const QDVector4& v) { set(v.mV[VX], v.mV[VY], v.mV[VZ]); }

    float length() const { return std::sqrt(lengthSquared()); }
    float lengthSquared() const { return mV[VX] * mV[VX] + mV[VY] * mV[VY] + mV[VZ] * mV[VZ]; }
    // Scales to unit length and returns the old length; a length at or below
    // the zero threshold gives the zero vector.
    float normalize();
    QDVector3 normalized() const
    {
        QDVector3 v(*this);
        v.normalize();
        return v;
    }

    bool isFinite() const { return qd_is_finite(mV[VX]) && qd_is_finite(mV[VY]) && qd_is_finite(mV[VZ]); }
    bool isExactlyZero() const { return mV[VX] == 0.f && mV[VY] == 0.f && mV[VZ] == 0.f; }

    // Limits each component to [min, max]; true when any was written.
    bool clamp(float min, float max);
    // Limits the length to limit; see the definition for the overflow rescue.
    bool clampLength(float limit);
    // Replaces each negative component by its negation; true when any was
    // negative.
    bool abs();

    // Rounds x and y onto 65536 (256) steps of [lower_xy, upper_xy] and z onto
    // those of [lower_z, upper_z], as the network form carries them.
    void quantize16(float lower_xy, float upper_xy, float lower_z, float upper_z);
    void quantize8(float lower_xy, float upper_xy, float lower_z, float upper_z);

    // Rounds each component to digits decimal places, halves away from zero.
    void snap(int digits);

    const QDVector3& rotVec(const QDMatrix3& m);
    const QDVector3& rotVec(const QDQuaternion& q);
    const QDVector3& rotVec(float angle, const QDVector3& axis);
    const QDVector3& rotVec(float angle, float ax, float ay, float az);

    const QDVector3& scaleVec(const QDVector3& s)
    {
        mV[VX] *= s.mV[VX];
        mV[VY] *= s.mV[VY];
        mV[VZ] *= s.mV[VZ];
        return *this;
    }
    QDVector3 scaledVec(const QDVector3& s) const
    {
        return QDVector3(mV[VX] * s.mV[VX], mV[VY] * s.mV[VY], mV[VZ] * s.mV[VZ]);
    }

    static bool parseVector3(const std::string& text, QDVector3* out);

    float operator[](int i) const { return mV[i]; }
    float& operator[](int i) { return mV[i]; }

    QDVector3& operator+=(const QDVector3& b)
    {
        mV[VX] += b.mV[VX];
        mV[VY] += b.mV[VY];
        mV[VZ] += b.mV[VZ];
        return *this;
    }
    QDVector3& operator-=(const QDVector3& b)
    {
        mV[VX] -= b.mV[VX];
        mV[VY] -= b.mV[VY];
        mV[VZ] -= b.mV[VZ];
        return *this;
    }
    QDVector3& operator*=(float k)
    {
        mV[VX] *= k;
        mV[VY] *= k;
        mV[VZ] *= k;
        return *this;
    }
    QDVector3& operator/=(float k) { return *this *= 1.f / k; }
};

inline constexpr QDVector3 QDVector3::zero{0.f, 0.f, 0.f};
inline constexpr QDVector3 QDVector3::all_one{1.f, 1.f, 1.f};
inline constexpr QDVector3 QDVector3::x_axis{1.f, 0.f, 0.f};
inline constexpr QDVector3 QDVector3::y_axis{0.f, 1.f, 0.f};
inline constexpr QDVector3 QDVector3::z_axis{0.f, 0.f, 1.f};
inline constexpr QDVector3 QDVector3::x_axis_neg{-1.f, 0.f, 0.f};
inline constexpr QDVector3 QDVector3::y_axis_neg{0.f, -1.f, 0.f};
inline constexpr QDVector3 QDVector3::z_axis_neg{0.f, 0.f, -1.f};

inline QDVector3 operator+(const QDVector3& a, const QDVector3& b)
{
    return QDVector3(a.mV[VX] + b.mV[VX], a.mV[VY] + b.mV[VY], a.mV[VZ] + b.mV[VZ]);
}

inline QDVector3 operator-(const QDVector3& a, const QDVector3& b)
{
    return QDVector3(a.mV[VX] - b.mV[VX], a.mV[VY] - b.mV[VY], a.mV[VZ] - b.mV[VZ]);
}

inline QDVector3 operator-(const QDVector3& a)
{
    return QDVector3(-a.mV[VX], -a.mV[VY], -a.mV[VZ]);
}

inline QDVector3 operator*(const QDVector3& a, float k)
{
    return QDVector3(a.mV[VX] * k, a.mV[VY] * k, a.mV[VZ] * k);
}

inline QDVector3 operator*(float k, const QDVector3& a)
{
    return a * k;
}

inline QDVector3 operator/(const QDVector3& a, float k)
{
    return a * (1.f / k);
}

inline bool operator==(const QDVector3& a, const QDVector3& b)
{
    return a.mV[VX] == b.mV[VX] && a.mV[VY] == b.mV[VY] && a.mV[VZ] == b.mV[VZ];
}

inline bool operator!=(const QDVector3& a, const QDVector3& b)
{
    return !(a == b);
}

// Lexicographic over x, y, z: an ordering for sorted containers.
inline bool operator<(const QDVector3& a, const QDVector3& b)
{
    if (a.mV[VX] != b.mV[VX])
    {
        return a.mV[VX] < b.mV[VX];
    }
    if (a.mV[VY] != b.mV[VY])
    {
        return a.mV[VY] < b.mV[VY];
    }
    return a.mV[VZ] < b.mV[VZ];
}

inline float dot(const QDVector3& a, const QDVector3& b)
{
    return a.mV[VX] * b.mV[VX] + a.mV[VY] * b.mV[VY] + a.mV[VZ] * b.mV[VZ];
}

inline QDVector3 cross(const QDVector3& a, const QDVector3& b)
{
    return QDVector3(a.mV[VY] * b.mV[VZ] - b.mV[VY] * a.mV[VZ], a.mV[VZ] * b.mV[VX] - b.mV[VZ] * a.mV[VX],
                     a.mV[VX] * b.mV[VY] - b.mV[VX] * a.mV[VY]);
}

inline float dist_vec(const QDVector3& a, const QDVector3& b)
{
    return (a - b).length();
}

inline float dist_vec_squared(const QDVector3& a, const QDVector3& b)
{
    return (a - b).lengthSquared();
}

inline float dist_vec_squared2D(const QDVector3& a, const QDVector3& b)
{
    float x = a.mV[VX] - b.mV[VX];
    float y = a.mV[VY] - b.mV[VY];
    return x * x + y * y;
}

inline QDVector3 lerp(const QDVector3& a, const QDVector3& b, float u)
{
    return QDVector3(a.mV[VX] + (b.mV[VX] - a.mV[VX]) * u, a.mV[VY] + (b.mV[VY] - a.mV[VY]) * u,
                     a.mV[VZ] + (b.mV[VZ] - a.mV[VZ]) * u);
}

inline QDVector3 vec4to3(const QDVector4& v)
{
    return QDVector3(v.mV[VX], v.mV[VY], v.mV[VZ]);
}

inline QDVector4 vec3to4(const QDVector3& v)
{
    return QDVector4(v.mV[VX], v.mV[VY], v.mV[VZ], 1.f);
}

// Rotates the vector in place by the quaternion.
QDVector3& operator*=(QDVector3& v, const QDQuaternion& q);

// box holds two corners {min, max}: per axis the distance by which the point
// lies outside the box, signed, or 0 inside.
QDVector3 point_to_box_offset(const QDVector3& point, const QDVector3* box);
// True when all six corner components are finite and at least one is not 0.
bool box_valid_and_non_zero(const QDVector3* box);

std::ostream& operator<<(std::ostream& s, const QDVector3& v);

#endif
