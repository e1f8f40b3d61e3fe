/*
 * Provides a three-component vector in double precision, with arithmetic, products, distances and
 * interpolation inline and the longer operations defined out of line. Members such as normalize(),
 * abs() and rotVec() change the object itself, while normalized() and the free arithmetic
 * functions leave their inputs alone and return new values. Conversion from the float vector is
 * explicit, through a constructor, set() or setVec(), whereas a four-component vector can be
 * assigned directly.
 */
#ifndef QD_QDVECTOR3D_H
#define QD_QDVECTOR3D_H

#include <cmath>
#include <ostream>
#include <string>

#include "qdmath.h"
#include "qdvector4.h"

class QDSD;
// A forward declaration is enough for the references below, and including its header would form a
// cycle, since that header includes this one.
class QDVector3;

// Three doubles: global positions that must keep precision across a grid.
class QDVector3d
{
public:
    double mdV[3];

    // Declared here and defined after the class, where the type is complete and constexpr objects
    // of it can be built.
    static const QDVector3d zero;
    static const QDVector3d x_axis;
    static const QDVector3d y_axis;
    static const QDVector3d z_axis;
    static const QDVector3d x_axis_neg;
    static const QDVector3d y_axis_neg;
    static const QDVector3d z_axis_neg;

    constexpr QDVector3d() : mdV{0.0, 0.0, 0.0} {}
    constexpr QDVector3d(double x, double y, double z) : mdV{x, y, z} {}
    explicit QDVector3d(const double* v) : mdV{v[VX], v[VY], v[VZ]} {}
    explicit QDVector3d(const QDVector3& v);
    explicit QDVector3d(const QDSD& sd);

    QDSD getValue() const;
    void setValue(const QDSD& sd);

    // Takes x, y and z as they are; w is dropped and not divided out.
    QDVector3d& operator=(const QDVector4& v)
    {
        mdV[VX] = v.mV[VX];
        mdV[VY] = v.mV[VY];
        mdV[VZ] = v.mV[VZ];
        return *this;
    }

    void clear() { mdV[VX] = mdV[VY] = mdV[VZ] = 0.0; }
    void setZero() { clear(); }
    void set(double x, double y, double z)
    {
        mdV[VX] = x;
        mdV[VY] = y;
        mdV[VZ] = z;
    }
    void set(const double* v) { set(v[VX], v[VY], v[VZ]); }
    // Defined out of line, because the members of QDVector3 are not visible here.
    void set(const QDVector3& v);
    void setVec(double x, double y, double z) { set(x, y, z); }
    void setVec(const QDVector3d& v) { *this = v; }
    void setVec(const QDVector3& v) { set(v); }

    double length() const { return std::sqrt(lengthSquared()); }
    double lengthSquared() const { return mdV[VX] * mdV[VX] + mdV[VY] * mdV[VY] + mdV[VZ] * mdV[VZ]; }
    // Scales to unit length and returns the old length; a length at or below
    // the zero threshold gives the zero vector.
    double normalize();
    QDVector3d normalized() const
    {
        QDVector3d v(*this);
        v.normalize();
        return v;
    }

    bool isFinite() const { return qd_is_finite(mdV[VX]) && qd_is_finite(mdV[VY]) && qd_is_finite(mdV[VZ]); }
    // No tolerance: a tiny component makes this false, though normalize() may still treat the
    // vector as zero.
    bool isExactlyZero() const { return mdV[VX] == 0.0 && mdV[VY] == 0.0 && mdV[VZ] == 0.0; }

    // Replaces each negative component by its negation; true when any was
    // negative.
    bool abs();

    // Rotates by angle radians about the axis through the single-precision
    // rotation matrix, the product taken in double; unchanged for a zero angle
    // or an exactly zero axis.
    const QDVector3d& rotVec(double angle, const QDVector3d& axis);
    const QDVector3d& rotVec(double angle, double ax, double ay, double az);

    // Reads three numbers from the start of text. Returns false, without writing, for a null out,
    // empty text or fewer than three numbers.
    static bool parseVector3d(const std::string& text, QDVector3d* out);

    // The index is unchecked and must lie in 0 to 2.
    double operator[](int i) const { return mdV[i]; }
    double& operator[](int i) { return mdV[i]; }

    QDVector3d& operator+=(const QDVector3d& b)
    {
        mdV[VX] += b.mdV[VX];
        mdV[VY] += b.mdV[VY];
        mdV[VZ] += b.mdV[VZ];
        return *this;
    }
    QDVector3d& operator-=(const QDVector3d& b)
    {
        mdV[VX] -= b.mdV[VX];
        mdV[VY] -= b.mdV[VY];
        mdV[VZ] -= b.mdV[VZ];
        return *this;
    }
    QDVector3d& operator*=(double k)
    {
        mdV[VX] *= k;
        mdV[VY] *= k;
        mdV[VZ] *= k;
        return *this;
    }
    // Multiplying by the reciprocal can differ from a true division in the last bits; a k of 0
    // gives infinities or NaN.
    QDVector3d& operator/=(double k) { return *this *= 1.0 / k; }
};

inline constexpr QDVector3d QDVector3d::zero{0.0, 0.0, 0.0};
inline constexpr QDVector3d QDVector3d::x_axis{1.0, 0.0, 0.0};
inline constexpr QDVector3d QDVector3d::y_axis{0.0, 1.0, 0.0};
inline constexpr QDVector3d QDVector3d::z_axis{0.0, 0.0, 1.0};
inline constexpr QDVector3d QDVector3d::x_axis_neg{-1.0, 0.0, 0.0};
inline constexpr QDVector3d QDVector3d::y_axis_neg{0.0, -1.0, 0.0};
inline constexpr QDVector3d QDVector3d::z_axis_neg{0.0, 0.0, -1.0};

inline QDVector3d operator+(const QDVector3d& a, const QDVector3d& b)
{
    return QDVector3d(a.mdV[VX] + b.mdV[VX], a.mdV[VY] + b.mdV[VY], a.mdV[VZ] + b.mdV[VZ]);
}

inline QDVector3d operator-(const QDVector3d& a, const QDVector3d& b)
{
    return QDVector3d(a.mdV[VX] - b.mdV[VX], a.mdV[VY] - b.mdV[VY], a.mdV[VZ] - b.mdV[VZ]);
}

inline QDVector3d operator-(const QDVector3d& a)
{
    return QDVector3d(-a.mdV[VX], -a.mdV[VY], -a.mdV[VZ]);
}

inline QDVector3d operator*(const QDVector3d& a, double k)
{
    return QDVector3d(a.mdV[VX] * k, a.mdV[VY] * k, a.mdV[VZ] * k);
}

inline QDVector3d operator*(double k, const QDVector3d& a)
{
    return a * k;
}

inline QDVector3d operator/(const QDVector3d& a, double k)
{
    return a * (1.0 / k);
}

inline bool operator==(const QDVector3d& a, const QDVector3d& b)
{
    return a.mdV[VX] == b.mdV[VX] && a.mdV[VY] == b.mdV[VY] && a.mdV[VZ] == b.mdV[VZ];
}

inline bool operator!=(const QDVector3d& a, const QDVector3d& b)
{
    return !(a == b);
}

inline double dot(const QDVector3d& a, const QDVector3d& b)
{
    return a.mdV[VX] * b.mdV[VX] + a.mdV[VY] * b.mdV[VY] + a.mdV[VZ] * b.mdV[VZ];
}

inline QDVector3d cross(const QDVector3d& a, const QDVector3d& b)
{
    // The order of the operands sets the sign: x_axis with y_axis gives z_axis, since 1 * 1 - 0 *
    // 0 lands in z, and swapping them gives z_axis_neg.
    return QDVector3d(a.mdV[VY] * b.mdV[VZ] - b.mdV[VY] * a.mdV[VZ],
                      a.mdV[VZ] * b.mdV[VX] - b.mdV[VZ] * a.mdV[VX],
                      a.mdV[VX] * b.mdV[VY] - b.mdV[VX] * a.mdV[VY]);
}

inline double dist_vec(const QDVector3d& a, const QDVector3d& b)
{
    return (a - b).length();
}

inline double dist_vec_squared(const QDVector3d& a, const QDVector3d& b)
{
    // Skips the square root, which is enough for comparing distances as long as the limit is
    // squared too.
    return (a - b).lengthSquared();
}

inline QDVector3d lerp(const QDVector3d& a, const QDVector3d& b, double u)
{
    // u = 0 gives a for finite inputs; u is not limited to [0, 1], so going from 10 to 20 with u =
    // 1.5 yields 25.
    return QDVector3d(a.mdV[VX] + (b.mdV[VX] - a.mdV[VX]) * u, a.mdV[VY] + (b.mdV[VY] - a.mdV[VY]) * u,
                      a.mdV[VZ] + (b.mdV[VZ] - a.mdV[VZ]) * u);
}

// "{ x, y, z }" with the stream's number formatting.
std::ostream& operator<<(std::ostream& s, const QDVector3d& v);

#endif
