/*
 * Builds rotations from matrices, axes, Euler angles, text and QDSD values, converts them back,
 * and composes, limits and blends them. The products, the vector rotation and getMatrix3 share one
 * convention: row vectors, with the left factor applied first. normalize is the usual last step
 * where rounding or outside input may have spoiled the length, while getMatrix3, constrain and
 * slerp rely on unit input. Since q and -q are the same rotation, constrain, getAngleAxis,
 * packToVector3 and the spherical blends each choose a sign.
 */
#include "qdquaternion.h"

#include <cmath>
#include <cstdio>

#include "qdmatrix3.h"
#include "qdmatrix4.h"
#include "qdsd.h"

QDQuaternion::QDQuaternion(const QDMatrix4& m)
{
    *this = m.quaternion();
    normalize();
}

QDQuaternion::QDQuaternion(const QDMatrix3& m)
{
    *this = m.quaternion();
    normalize();
}

QDQuaternion::QDQuaternion(float angle, const QDVector4& axis)
{
    setAngleAxis(angle, axis.mV[VX], axis.mV[VY], axis.mV[VZ]);
}

QDQuaternion::QDQuaternion(float angle, const QDVector3& axis)
{
    setAngleAxis(angle, axis);
}

// The rows of a row-vector rotation matrix are the images of X, Y and Z, so the axes go in as
// rows. They must be orthonormal and right-handed to describe a rotation.
QDQuaternion::QDQuaternion(const QDVector3& x_axis, const QDVector3& y_axis, const QDVector3& z_axis)
{
    QDMatrix3 mat;
    mat.setRows(x_axis, y_axis, z_axis);
    *this = mat.quaternion();
    normalize();
}

// The components are taken as stored, without normalize, so a rotation needs a unit quaternion in
// sd.
QDQuaternion::QDQuaternion(const QDSD& sd)
{
    for (int i = 0; i < 4; ++i)
    {
        mQ[i] = static_cast<float>(sd[i].asReal());
    }
}

QDSD QDQuaternion::getValue() const
{
    QDSD ret;
    for (int i = 0; i < 4; ++i)
    {
        ret[i] = double(mQ[i]);
    }
    return ret;
}

const QDQuaternion& QDQuaternion::setAngleAxis(float angle, float x, float y, float z)
{
    float len = std::sqrt(x * x + y * y + z * z);
    if (len > QD_FP_MAG_THRESHOLD)
    {
        float half = angle * 0.5f;
        // Dividing by the length here lets the axis have any length above the threshold: pi about
        // (0, 0, 2) gives s = 1/2 and, up to rounding, (0, 0, 1, 0).
        float s = std::sin(half) / len;
        float c = std::cos(half);
        set(x * s, y * s, z * s, c);
    }
    else
    {
        // Without a direction to turn about, the angle is ignored.
        loadIdentity();
    }
    return *this;
}

const QDQuaternion& QDQuaternion::setAngleAxis(float angle, const QDVector3& axis)
{
    return setAngleAxis(angle, axis.mV[VX], axis.mV[VY], axis.mV[VZ]);
}

// The expanded product qz * qy * qx of the three half-angle quaternions: yaw acts first, then
// pitch, then roll. mayaQ gives the same rotation for ZYX, but takes degrees.
const QDQuaternion& QDQuaternion::setQuat(float roll, float pitch, float yaw)
{
    float hr = roll * 0.5f;
    float hp = pitch * 0.5f;
    float hy = yaw * 0.5f;
    float cr = std::cos(hr);
    float sr = std::sin(hr);
    float cp = std::cos(hp);
    float sp = std::sin(hp);
    float cy = std::cos(hy);
    float sy = std::sin(hy);
    mQ[VX] = sr * cp * cy + cr * sp * sy;
    mQ[VY] = cr * sp * cy - sr * cp * sy;
    mQ[VZ] = cr * cp * sy + sr * sp * cy;
    mQ[VW] = cr * cp * cy - sr * sp * sy;
    return *this;
}

// Row i is the image of unit axis i, so v times this matrix matches v * q. The 1 - 2(...) diagonal
// holds only for a unit quaternion; there is no rescaling here.
QDMatrix3 QDQuaternion::getMatrix3() const
{
    float x = mQ[VX];
    float y = mQ[VY];
    float z = mQ[VZ];
    float w = mQ[VW];
    float xx = x * x;
    float yy = y * y;
    float zz = z * z;
    float xy = x * y;
    float xz = x * z;
    float yz = y * z;
    float xw = x * w;
    float yw = y * w;
    float zw = z * w;

    QDMatrix3 m;
    m.mMatrix[0][0] = 1.f - 2.f * (yy + zz);
    m.mMatrix[0][1] = 2.f * (xy + zw);
    m.mMatrix[0][2] = 2.f * (xz - yw);
    m.mMatrix[1][0] = 2.f * (xy - zw);
    m.mMatrix[1][1] = 1.f - 2.f * (xx + zz);
    m.mMatrix[1][2] = 2.f * (yz + xw);
    m.mMatrix[2][0] = 2.f * (xz + yw);
    m.mMatrix[2][1] = 2.f * (yz - xw);
    m.mMatrix[2][2] = 1.f - 2.f * (xx + yy);
    return m;
}

float QDQuaternion::normalize()
{
    float mag = std::sqrt(mQ[VX] * mQ[VX] + mQ[VY] * mQ[VY] + mQ[VZ] * mQ[VZ] + mQ[VW] * mQ[VW]);
    if (mag > QD_FP_MAG_THRESHOLD)
    {
        // A nearly unit quaternion stays bit for bit, so repeated conversions
        // do not drift.
        if (std::fabs(1.f - mag) > 0.000001f)
        {
            float inv = 1.f / mag;
            mQ[VX] *= inv;
            mQ[VY] *= inv;
            mQ[VZ] *= inv;
            mQ[VW] *= inv;
        }
    }
    else
    {
        // A NaN length also ends up here, because its comparison with the threshold is false.
        loadIdentity();
    }
    return mag;
}

// This is the Hamilton product with the factors swapped, b times a, which makes v * (a * b) equal
// (v * a) * b. Swapping the operands reverses the order of the rotations.
QDQuaternion operator*(const QDQuaternion& a, const QDQuaternion& b)
{
    return QDQuaternion(b.mQ[VW] * a.mQ[VX] + b.mQ[VX] * a.mQ[VW] + b.mQ[VY] * a.mQ[VZ] - b.mQ[VZ] * a.mQ[VY],
                        b.mQ[VW] * a.mQ[VY] + b.mQ[VY] * a.mQ[VW] + b.mQ[VZ] * a.mQ[VX] - b.mQ[VX] * a.mQ[VZ],
                        b.mQ[VW] * a.mQ[VZ] + b.mQ[VZ] * a.mQ[VW] + b.mQ[VX] * a.mQ[VY] - b.mQ[VY] * a.mQ[VX],
                        b.mQ[VW] * a.mQ[VW] - b.mQ[VX] * a.mQ[VX] - b.mQ[VY] * a.mQ[VY] -
                            b.mQ[VZ] * a.mQ[VZ]);
}

namespace
{

// Treats v as a quaternion with zero scalar part: r = q·v first, then r times the conjugate of q,
// whose scalar part is zero and is not computed. The result is scaled by the squared length of q.
// A quarter turn about Z takes (1, 0, 0) to (0, 1, 0).
template <typename V, typename T> V rotate(T x, T y, T z, T w, T vx, T vy, T vz)
{
    T rw = -x * vx - y * vy - z * vz;
    T rx = w * vx + y * vz - z * vy;
    T ry = w * vy + z * vx - x * vz;
    T rz = w * vz + x * vy - y * vx;
    return V(-rw * x + rx * w - ry * z + rz * y, -rw * y + ry * w - rz * x + rx * z,
             -rw * z + rz * w - rx * y + ry * x);
}

} // namespace

QDVector3 operator*(const QDVector3& v, const QDQuaternion& q)
{
    return rotate<QDVector3, float>(q.mQ[VX], q.mQ[VY], q.mQ[VZ], q.mQ[VW], v.mV[VX], v.mV[VY], v.mV[VZ]);
}

// With T = double the float components are widened before any product, so the vector keeps its
// precision.
QDVector3d operator*(const QDVector3d& v, const QDQuaternion& q)
{
    return rotate<QDVector3d, double>(q.mQ[VX], q.mQ[VY], q.mQ[VZ], q.mQ[VW], v.mdV[VX], v.mdV[VY],
                                      v.mdV[VZ]);
}

std::ostream& operator<<(std::ostream& s, const QDQuaternion& q)
{
    return s << "{ " << q.mQ[VX] << ", " << q.mQ[VY] << ", " << q.mQ[VZ] << ", " << q.mQ[VW] << " }";
}

void QDQuaternion::shortestArc(const QDVector3& a, const QDVector3& b)
{
    QDVector3 c = cross(a, b);
    float d = dot(a, b);
    float cross_sq = c.lengthSquared();
    // Equals |a|²·|b|², so its root is the product of the lengths and no input needs normalising.
    float sum_sq = d * d + cross_sq;
    if (sum_sq == 0.f)
    {
        loadIdentity();
        return;
    }
    if (cross_sq > 0.f)
    {
        // (a × b, a·b + |a||b|) points along the half-angle quaternion. For (1, 0, 0) and (0, 2,
        // 0): c = (0, 0, 2), w = 0 + 2, len = √8, giving (0, 0, 0.707, 0.707), a quarter turn
        // about Z.
        float w = d + std::sqrt(sum_sq);
        float len = std::sqrt(cross_sq + w * w);
        set(c.mV[VX] / len, c.mV[VY] / len, c.mV[VZ] / len, w / len);
        return;
    }
    if (d < 0.f)
    {
        // Opposite directions: any axis perpendicular to them gives a half
        // turn; take one in the XY plane, or X when both lie along Z.
        QDVector3 e = a - b;
        float m = std::sqrt(e.mV[VX] * e.mV[VX] + e.mV[VY] * e.mV[VY]);
        if (m > QD_FP_MAG_THRESHOLD)
        {
            set(-e.mV[VY] / m, e.mV[VX] / m, 0.f, 0.f);
        }
        else
        {
            set(1.f, 0.f, 0.f, 0.f);
        }
        return;
    }
    // Parallel and in the same direction: nothing to turn.
    loadIdentity();
}

const QDQuaternion& QDQuaternion::constrain(float max_angle)
{
    float half = max_angle * 0.5f;
    float s = std::sin(half);
    float c = std::cos(half);
    // Choosing the sign with w >= 0 brings the rotation angle into [0, pi], so the test on w below
    // compares the shorter turn.
    if (mQ[VW] < 0.f)
    {
        mQ[VX] = -mQ[VX];
        mQ[VY] = -mQ[VY];
        mQ[VZ] = -mQ[VZ];
        mQ[VW] = -mQ[VW];
    }
    // w is the cosine of half the angle, so a smaller w means a larger turn. A half turn (0, 0, 1,
    // 0) limited to pi/2 has c = 0.707 and becomes (0, 0, 0.707, 0.707).
    if (c > mQ[VW])
    {
        mQ[VW] = c;
        float len = std::sqrt(mQ[VX] * mQ[VX] + mQ[VY] * mQ[VY] + mQ[VZ] * mQ[VZ]);
        // A quaternion without a vector part has no axis to rescale along.
        if (len > 0.f)
        {
            // Gives the vector part length s, which together with w = c keeps the result at unit
            // length.
            float k = s / len;
            mQ[VX] *= k;
            mQ[VY] *= k;
            mQ[VZ] *= k;
        }
    }
    return *this;
}

void QDQuaternion::getAngleAxis(float* angle, QDVector3& axis) const
{
    float len = std::sqrt(mQ[VX] * mQ[VX] + mQ[VY] * mQ[VY] + mQ[VZ] * mQ[VZ]);
    if (len > QD_FP_MAG_THRESHOLD)
    {
        axis.set(mQ[VX] / len, mQ[VY] / len, mQ[VZ] / len);
        // Negating the axis goes with the fabs below: (0, 0, 0.707, -0.707), three quarters of a
        // turn about Z, comes out as pi/2 about (0, 0, -1).
        if (mQ[VW] < 0.f)
        {
            axis = -axis;
        }
        *angle = 2.f * std::atan2(len, std::fabs(mQ[VW]));
    }
    else
    {
        *angle = 0.f;
        axis.set(0.f, 0.f, 1.f);
    }
}

void QDQuaternion::getEulerAngles(float* roll, float* pitch, float* yaw) const
{
    float x = mQ[VX];
    float y = mQ[VY];
    float z = mQ[VZ];
    float w = mQ[VW];
    float big_x = w * w - x * x - y * y + z * z;
    float big_y = 2.f * (x * w - y * z);
    // For a unit quaternion this is the cosine of the pitch. atan2 with it, unlike asin, tolerates
    // a sine that rounding pushed past 1. The limit below is reached about 0.025 degrees from the
    // poles.
    float len = std::sqrt(big_x * big_x + big_y * big_y);
    float sin_pitch = 2.f * (x * z + y * w);
    if (len > 0.000436f)
    {
        *roll = std::atan2(big_y, big_x);
        *pitch = std::atan2(sin_pitch, len);
        *yaw = std::atan2(2.f * (z * w - x * y), w * w + x * x - y * y - z * z);
    }
    else
    {
        // Gimbal lock: roll and yaw turn about the same axis, so all of it
        // goes to the yaw.
        *roll = 0.f;
        // At the upper pole only roll + yaw can be recovered, at the lower one only yaw - roll;
        // the yaw receives that value.
        if (sin_pitch > 0.f)
        {
            *pitch = 1.5707964f;
            *yaw = 2.f * std::atan2(z + x, w + y);
        }
        else
        {
            *pitch = -1.5707964f;
            *yaw = 2.f * std::atan2(z - x, w - y);
        }
    }
}

QDVector3 QDQuaternion::packToVector3() const
{
    float x = mQ[VX];
    float y = mQ[VY];
    float z = mQ[VZ];
    float mag = std::sqrt(x * x + y * y + z * z + mQ[VW] * mQ[VW]);
    if (mag > QD_FP_MAG_THRESHOLD)
    {
        x /= mag;
        y /= mag;
        z /= mag;
    }
    // unpackFromVector3 restores w as non-negative, so the sign must be flipped here or the
    // unpacked rotation would differ.
    if (mQ[VW] < 0.f)
    {
        return QDVector3(-x, -y, -z);
    }
    return QDVector3(x, y, z);
}

void QDQuaternion::unpackFromVector3(const QDVector3& v)
{
    mQ[VX] = v.mV[VX];
    mQ[VY] = v.mV[VY];
    mQ[VZ] = v.mV[VZ];
    // Unit length fixes w: (0.6, 0, 0) leaves t = 0.64 and w = 0.8. Rounding can make t slightly
    // negative, hence the clamp before the root.
    float t = 1.f - (v.mV[VX] * v.mV[VX] + v.mV[VY] * v.mV[VY] + v.mV[VZ] * v.mV[VZ]);
    mQ[VW] = t > 0.f ? std::sqrt(t) : 0.f;
}

bool QDQuaternion::parseQuat(const std::string& text, QDQuaternion* out)
{
    if (!out || text.empty())
    {
        return false;
    }
    // Scanning into a local keeps out untouched on failure.
    QDQuaternion q;
    // Text after the fourth number is ignored. "0 0 0 0" is accepted and becomes the identity in
    // normalize.
    int count = std::sscanf(text.c_str(), "%f %f %f %f", &q.mQ[VX], &q.mQ[VY], &q.mQ[VZ], &q.mQ[VW]);
    // "nan" and out-of-range numbers scan as numbers but make no rotation.
    if (count != 4 || !q.isFinite())
    {
        return false;
    }
    q.normalize();
    *out = q;
    return true;
}

// With q = -p the sum vanishes at t = 0.5 and normalize yields the identity, so callers should
// pass inputs with a non-negative dot product.
QDQuaternion lerp(float t, const QDQuaternion& p, const QDQuaternion& q)
{
    float u = 1.f - t;
    QDQuaternion r(u * p.mQ[VX] + t * q.mQ[VX], u * p.mQ[VY] + t * q.mQ[VY], u * p.mQ[VZ] + t * q.mQ[VZ],
                   u * p.mQ[VW] + t * q.mQ[VW]);
    r.normalize();
    return r;
}

namespace
{

// alpha·b + beta·a.
QDQuaternion blend(float alpha, const QDQuaternion& b, float beta, const QDQuaternion& a)
{
    return QDQuaternion(alpha * b.mQ[VX] + beta * a.mQ[VX], alpha * b.mQ[VY] + beta * a.mQ[VY],
                        alpha * b.mQ[VZ] + beta * a.mQ[VZ], alpha * b.mQ[VW] + beta * a.mQ[VW]);
}

} // namespace

QDQuaternion slerp(float t, const QDQuaternion& a, const QDQuaternion& b)
{
    float c = dot(a, b);
    float k = std::fabs(c);
    float alpha;
    float beta;
    // Also catches k rounded above 1, which acos could not take, and keeps sin_theta away from
    // zero for the divisions.
    if (1.f - k < 0.00001f)
    {
        // Nearly the same rotation: the sines vanish, blend linearly.
        alpha = t;
        beta = 1.f - t;
    }
    else
    {
        // For k = 0.5, theta is pi/3, and t = 0.5 gives both weights 0.5 / 0.866 = 0.577.
        float theta = std::acos(k);
        float sin_theta = std::sin(theta);
        alpha = std::sin(t * theta) / sin_theta;
        beta = std::sin((1.f - t) * theta) / sin_theta;
    }
    // Negating a's weight takes the shorter arc; at t = 0 the result is then -a, the same rotation
    // as a.
    if (c < 0.f)
    {
        beta = -beta;
    }
    return blend(alpha, b, beta, a);
}

QDQuaternion nlerp(float t, const QDQuaternion& a, const QDQuaternion& b)
{
    float c = dot(a, b);
    if (c < 0.f)
    {
        float alpha;
        float beta;
        if (1.f + c < 0.00001f)
        {
            alpha = t;
            beta = 1.f - t;
        }
        else
        {
            // c is negative here, so -c is the cosine between b and -a, and the blend runs along
            // that shorter arc.
            float theta = std::acos(-c);
            float sin_theta = std::sin(theta);
            alpha = std::sin(t * theta) / sin_theta;
            beta = std::sin((1.f - t) * theta) / sin_theta;
        }
        return blend(alpha, b, -beta, a);
    }
    QDQuaternion r = blend(t, b, 1.f - t, a);
    r.normalize();
    return r;
}

// Each factor turns about one axis by half its angle in radians; 90 degrees about X gives (0.707,
// 0, 0, 0.707).
QDQuaternion mayaQ(float x_degrees, float y_degrees, float z_degrees, QDQuaternion::Order order)
{
    float hx = x_degrees * QD_DEG_TO_RAD * 0.5f;
    float hy = y_degrees * QD_DEG_TO_RAD * 0.5f;
    float hz = z_degrees * QD_DEG_TO_RAD * 0.5f;
    QDQuaternion qx(std::sin(hx), 0.f, 0.f, std::cos(hx));
    QDQuaternion qy(0.f, std::sin(hy), 0.f, std::cos(hy));
    QDQuaternion qz(0.f, 0.f, std::sin(hz), std::cos(hz));
    switch (order)
    {
    case QDQuaternion::XYZ:
        return qx * qy * qz;
    case QDQuaternion::YZX:
        return qy * qz * qx;
    case QDQuaternion::ZXY:
        return qz * qx * qy;
    case QDQuaternion::XZY:
        return qx * qz * qy;
    case QDQuaternion::YXZ:
        return qy * qx * qz;
    case QDQuaternion::ZYX:
        return qz * qy * qx;
    }
    return QDQuaternion::DEFAULT;
}

QDQuaternion::Order StringToOrder(const std::string& text)
{
    static const struct
    {
        const char* upper;
        const char* lower;
        QDQuaternion::Order order;
    } sOrders[] = {{"XYZ", "xyz", QDQuaternion::XYZ}, {"YZX", "yzx", QDQuaternion::YZX},
                   {"ZXY", "zxy", QDQuaternion::ZXY}, {"XZY", "xzy", QDQuaternion::XZY},
                   {"YXZ", "yxz", QDQuaternion::YXZ}, {"ZYX", "zyx", QDQuaternion::ZYX}};
    for (const auto& entry : sOrders)
    {
        // Comparing at most three characters lets "zyx_rot" match ZYX. Mixed case such as "Zyx"
        // matches neither spelling, and shorter text matches no entry.
        if (text.compare(0, 3, entry.upper) == 0 || text.compare(0, 3, entry.lower) == 0)
        {
            return entry.order;
        }
    }
    return QDQuaternion::XYZ;
}
