#ifndef QD_QDQUATERNION_H
#define QD_QDQUATERNION_H

#include <ostream>
#include <string>

#include "qdmath.h"
#include "qdvector3.h"
#include "qdvector3d.h"
#include "qdvector4.h"

class QDSD;
class QDMatrix3;
class QDMatrix4;

// A rotation: (x, y, z) the vector part, w the scalar part. Vectors are row
// vectors rotated as v·q, and a·b is the rotation a followed by b.
class QDQuaternion
{
public:
    float mQ[4];

    static const QDQuaternion DEFAULT;

    // Euler axis orders of mayaQ; each name is the order of the factors of
    // the product, the first factor applied first.
    enum Order
    {
        XYZ = 0,
        YZX = 1,
        ZXY = 2,
        XZY = 3,
        YXZ = 4,
        ZYX = 5
    };

    constexpr QDQuaternion() : mQ{0.f, 0.f, 0.f, 1.f} {}
    constexpr QDQuaternion(float x, float y, float z, float w) : mQ{x, y, z, w} {}
    explicit QDQuaternion(const float* q) : mQ{q[VX], q[VY], q[VZ], q[VW]} {}
    explicit QDQuaternion(const QDMatrix4& m);
    explicit QDQuaternion(const QDMatrix3& m);
    QDQuaternion(float angle, const QDVector4& axis);
    QDQuaternion(float angle, const QDVector3& axis);
    QDQuaternion(const QDVector3& x_axis, const QDVector3& y_axis, const QDVector3& z_axis);
    explicit QDQuaternion(const QDSD& sd);

    QDSD getValue() const;

    bool isIdentity() const { return mQ[VX] == 0.f && mQ[VY] == 0.f && mQ[VZ] == 0.f && mQ[VW] == 1.f; }
    bool isFinite() const
    {
        return qd_is_finite(mQ[VX]) && qd_is_finite(mQ[VY]) && qd_is_finite(mQ[VZ]) && qd_is_finite(mQ[VW]);
    }

    void loadIdentity() { set(0.f, 0.f, 0.f, 1.f); }
    const QDQuaternion& set(float x, float y, float z, float w)
    {
        mQ[VX] = x;
        mQ[VY] = y;
        mQ[VZ] = z;
        mQ[VW] = w;
        return *this;
    }
    const QDQuaternion& set(const float* q) { return set(q[VX], q[VY], q[VZ], q[VW]); }

    const QDQuaternion& setAngleAxis(float angle, float x, float y, float z);
    const QDQuaternion& setAngleAxis(float angle, const QDVector3& axis);
    const QDQuaternion& setQuat(float angle, float x, float y, float z)
    {
        return setAngleAxis(angle, x, y, z);
    }
    const QDQuaternion& setQuat(float angle, const QDVector3& axis) { return setAngleAxis(angle, axis); }
    // Euler rotation: roll about x, pitch about y, yaw about z.
    const QDQuaternion& setQuat(float roll, float pitch, float yaw);

    QDMatrix3 getMatrix3() const;

    // The rotation taking direction a to direction b (neither need be of
    // unit length); the identity when either is zero.
    void shortestArc(const QDVector3& a, const QDVector3& b);
    // Limits the rotation angle to max_angle about the same axis; the result
    // has a non-negative w.
    const QDQuaternion& constrain(float max_angle);
    // Angle in [0, pi] and unit axis; a rotation too small to have an axis
    // gives angle 0 about (0, 0, 1).
    void getAngleAxis(float* angle, QDVector3& axis) const;
    // Inverse of setQuat(roll, pitch, yaw); at pitch ±pi/2 the roll is
    // folded into the yaw.
    void getEulerAngles(float* roll, float* pitch, float* yaw) const;

    // The vector part of the normalised rotation with non-negative w: three
    // components suffice to carry a unit rotation.
    QDVector3 packToVector3() const;
    void unpackFromVector3(const QDVector3& v);

    // Reads four numbers "x y z w" and normalises them; out is left as it was
    // when the text does not hold four finite numbers.
    static bool parseQuat(const std::string& text, QDQuaternion* out);

    // Scales to unit length and returns the old length; a nearly unit
    // quaternion is left bit for bit, a nearly zero one becomes the identity.
    float normalize();
    // The conjugate in place: the inverse of a unit rotation.
    const QDQuaternion& conjugate()
    {
        mQ[VX] = -mQ[VX];
        mQ[VY] = -mQ[VY];
        mQ[VZ] = -mQ[VZ];
        return *this;
    }

    float operator[](int i) const { return mQ[i]; }
    float& operator[](int i) { return mQ[i]; }
};

inline constexpr QDQuaternion QDQuaternion::DEFAULT{0.f, 0.f, 0.f, 1.f};

inline bool operator==(const QDQuaternion& a, const QDQuaternion& b)
{
    return a.mQ[VX] == b.mQ[VX] && a.mQ[VY] == b.mQ[VY] && a.mQ[VZ] == b.mQ[VZ] && a.mQ[VW] == b.mQ[VW];
}

inline bool operator!=(const QDQuaternion& a, const QDQuaternion& b)
{
    return !(a == b);
}

inline QDQuaternion operator~(const QDQuaternion& a)
{
    return QDQuaternion(-a.mQ[VX], -a.mQ[VY], -a.mQ[VZ], a.mQ[VW]);
}

inline float dot(const QDQuaternion& a, const QDQuaternion& b)
{
    return a.mQ[VX] * b.mQ[VX] + a.mQ[VY] * b.mQ[VY] + a.mQ[VZ] * b.mQ[VZ] + a.mQ[VW] * b.mQ[VW];
}

// The rotation a followed by b; not normalised.
QDQuaternion operator*(const QDQuaternion& a, const QDQuaternion& b);
// v rotated by q (q·v·q⁻¹); a non-unit q also scales the vector.
QDVector3 operator*(const QDVector3& v, const QDQuaternion& q);
QDVector3d operator*(const QDVector3d& v, const QDQuaternion& q);

// ((1 - t)·p + t·q), normalised; no sign correction.
QDQuaternion lerp(float t, const QDQuaternion& p, const QDQuaternion& q);
// Spherical blend along the shorter arc; not normalised.
QDQuaternion slerp(float t, const QDQuaternion& a, const QDQuaternion& b);
// Linear blend, normalised, when the inputs lie on the same side; spherical
// (and not normalised) when they point apart.
QDQuaternion nlerp(float t, const QDQuaternion& a, const QDQuaternion& b);

// Euler rotation from angles in degrees, composed in the given order; an
// order outside the six gives the identity.
QDQuaternion mayaQ(float x_degrees, float y_degrees, float z_degrees, QDQuaternion::Order order);
// The order named by the first three characters, in upper or lower case;
// anything else gives XYZ.
QDQuaternion::Order StringToOrder(const std::string& text);

// "{ x, y, z, w }" with the stream's float formatting.
std::ostream& operator<<(std::ostream& s, const QDQuaternion& q);

#endif
