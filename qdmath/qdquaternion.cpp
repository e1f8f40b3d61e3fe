#include "qdquaternion.h"

#include <cmath>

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

QDQuaternion::QDQuaternion(const QDVector3& x_axis, const QDVector3& y_axis, const QDVector3& z_axis)
{
    QDMatrix3 mat;
    mat.setRows(x_axis, y_axis, z_axis);
    *this = mat.quaternion();
    normalize();
}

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
        float s = std::sin(half) / len;
        float c = std::cos(half);
        set(x * s, y * s, z * s, c);
    }
    else
    {
        loadIdentity();
    }
    return *this;
}

const QDQuaternion& QDQuaternion::setAngleAxis(float angle, const QDVector3& axis)
{
    return setAngleAxis(angle, axis.mV[VX], axis.mV[VY], axis.mV[VZ]);
}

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
        loadIdentity();
    }
    return mag;
}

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

QDVector3d operator*(const QDVector3d& v, const QDQuaternion& q)
{
    return rotate<QDVector3d, double>(q.mQ[VX], q.mQ[VY], q.mQ[VZ], q.mQ[VW], v.mdV[VX], v.mdV[VY],
                                      v.mdV[VZ]);
}

std::ostream& operator<<(std::ostream& s, const QDQuaternion& q)
{
    return s << "{ " << q.mQ[VX] << ", " << q.mQ[VY] << ", " << q.mQ[VZ] << ", " << q.mQ[VW] << " }";
}
