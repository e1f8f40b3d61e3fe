/*
 * Builds, combines and converts 3x3 matrices under the row-vector convention: a vector stands on
 * the left, and the rows are the images of the X, Y and Z axes. In a product a * b, a therefore
 * acts first. Angle-and-axis rotations pass through a quaternion, while roll, pitch and yaw are
 * expanded directly. Inverting, transposing and orthogonalizing work in place and return the
 * matrix for chaining.
 */
#include "qdmatrix3.h"

#include <cmath>

QDMatrix3::QDMatrix3(const float* m)
{
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            // The source is row by row: m[5] lands in row 1, column 2.
            mMatrix[r][c] = m[3 * r + c];
        }
    }
}

QDMatrix3::QDMatrix3(const QDQuaternion& q)
{
    setRot(q);
}

QDMatrix3::QDMatrix3(float angle, const QDVector3& axis)
{
    setRot(angle, axis);
}

QDMatrix3::QDMatrix3(float angle, const QDVector3d& axis)
{
    setRot(angle, QDVector3(axis));
}

QDMatrix3::QDMatrix3(float roll, float pitch, float yaw)
{
    setRot(roll, pitch, yaw);
}

const QDMatrix3& QDMatrix3::setIdentity()
{
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            mMatrix[r][c] = r == c ? 1.f : 0.f;
        }
    }
    return *this;
}

const QDMatrix3& QDMatrix3::setZero()
{
    for (auto& row : mMatrix)
    {
        for (float& e : row)
        {
            e = 0.f;
        }
    }
    return *this;
}

const QDMatrix3& QDMatrix3::setRot(const QDQuaternion& q)
{
    *this = q.getMatrix3();
    return *this;
}

const QDMatrix3& QDMatrix3::setRot(float angle, const QDVector3& axis)
{
    return setRot(QDQuaternion(angle, axis));
}

// Angles are in radians. The result equals yaw * pitch * roll, so a row vector is turned about Z
// first, then Y, then X, all fixed axes. With a yaw of 90 degrees alone, row 0 becomes (0, 1, 0):
// X turns to Y.
const QDMatrix3& QDMatrix3::setRot(float roll, float pitch, float yaw)
{
    float cr = std::cos(roll);
    float sr = std::sin(roll);
    float cp = std::cos(pitch);
    float sp = std::sin(pitch);
    float cy = std::cos(yaw);
    float sy = std::sin(yaw);
    float cp_x_sy = cp * sy;
    float cp_x_cy = cp * cy;

    mMatrix[0][0] = cp_x_cy;
    mMatrix[0][1] = sr * sp * cy + cr * sy;
    mMatrix[0][2] = -cr * sp * cy + sr * sy;

    mMatrix[1][0] = -cp_x_sy;
    mMatrix[1][1] = -sr * sp * sy + cr * cy;
    mMatrix[1][2] = cr * sp * sy + sr * cy;

    mMatrix[2][0] = sp;
    mMatrix[2][1] = -sr * cp;
    mMatrix[2][2] = cr * cp;
    return *this;
}

const QDMatrix3& QDMatrix3::transpose()
{
    for (int r = 0; r < 3; ++r)
    {
        // Starting right of the diagonal swaps each pair once; a full loop would swap every pair
        // back.
        for (int c = r + 1; c < 3; ++c)
        {
            float t = mMatrix[r][c];
            mMatrix[r][c] = mMatrix[c][r];
            mMatrix[c][r] = t;
        }
    }
    return *this;
}

float QDMatrix3::determinant() const
{
    const auto& m = mMatrix;
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) +
           m[0][1] * (m[1][2] * m[2][0] - m[1][0] * m[2][2]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

const QDMatrix3& QDMatrix3::invert()
{
    float det = determinant();
    // A near-singular matrix is left as it was, with no signal to the caller. The limit is
    // absolute, so small scales meet it too: a uniform scale of 0.005 has determinant 0.000000125
    // and is not inverted.
    if (std::fabs(det) <= 0.000001f)
    {
        return *this;
    }
    const auto& m = mMatrix;
    // m refers to the live matrix, so results are gathered apart; writing them directly would
    // spoil the cofactors still to come.
    float inv[3][3];
    inv[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            mMatrix[r][c] = inv[r][c];
        }
    }
    return *this;
}

// Expects a pure rotation, as the first branch returns without normalising.
QDQuaternion QDMatrix3::quaternion() const
{
    const auto& m = mMatrix;
    QDQuaternion quat;
    float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.f)
    {
        // For a rotation s is twice the w component. A 90 degree yaw has trace 1, so s is 1.414, w
        // is 0.707 and z is (1 + 1) * 0.354 = 0.707.
        float s = std::sqrt(trace + 1.f);
        float k = 0.5f / s;
        quat.mQ[VW] = s * 0.5f;
        quat.mQ[VX] = (m[1][2] - m[2][1]) * k;
        quat.mQ[VY] = (m[2][0] - m[0][2]) * k;
        quat.mQ[VZ] = (m[0][1] - m[1][0]) * k;
        return quat;
    }

    // With a trace of zero or less w may be near zero, so the largest diagonal element picks the
    // component to solve first, keeping the divisor large. A half turn about Z has diagonal (-1,
    // -1, 1): i is 2, s is 2 and z is 1. The table gives the other two indices in cyclic order,
    // which fixes the signs below.
    static const int next[3] = {1, 2, 0};
    int i = m[1][1] > m[0][0] ? 1 : 0;
    if (m[2][2] > m[i][i])
    {
        i = 2;
    }
    int j = next[i];
    int k = next[j];

    float s = std::sqrt(m[i][i] - (m[j][j] + m[k][k]) + 1.f);
    quat.mQ[i] = s * 0.5f;
    if (s != 0.f)
    {
        s = 0.5f / s;
    }
    quat.mQ[VW] = (m[j][k] - m[k][j]) * s;
    quat.mQ[j] = (m[i][j] + m[j][i]) * s;
    quat.mQ[k] = (m[i][k] + m[k][i]) * s;
    quat.normalize();
    return quat;
}

const QDMatrix3& QDMatrix3::setRows(const QDVector3& fwd, const QDVector3& left, const QDVector3& up)
{
    for (int c = 0; c < 3; ++c)
    {
        mMatrix[0][c] = fwd.mV[c];
        mMatrix[1][c] = left.mV[c];
        mMatrix[2][c] = up.mV[c];
    }
    return *this;
}

const QDMatrix3& QDMatrix3::orthogonalize()
{
    QDVector3 x_axis(mMatrix[VX]);
    QDVector3 y_axis(mMatrix[VY]);
    x_axis.normalize();
    // X must already be unit for this to remove exactly its share of Y: rows (2, 0, 0) and (1, 1,
    // 0) become (1, 0, 0) and (0, 1, 0).
    y_axis -= x_axis * dot(x_axis, y_axis);
    y_axis.normalize();
    // The old third row is ignored, so the result is right-handed even if the input was mirrored.
    QDVector3 z_axis = cross(x_axis, y_axis);
    return setRows(x_axis, y_axis, z_axis);
}

// The product is completed in a separate matrix before the assignment, so m *= m works.
const QDMatrix3& QDMatrix3::operator*=(const QDMatrix3& b)
{
    *this = *this * b;
    return *this;
}

QDMatrix3 operator*(const QDMatrix3& a, const QDMatrix3& b)
{
    QDMatrix3 res;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            res.mMatrix[r][c] = a.mMatrix[r][0] * b.mMatrix[0][c] + a.mMatrix[r][1] * b.mMatrix[1][c] +
                                a.mMatrix[r][2] * b.mMatrix[2][c];
        }
    }
    return res;
}

QDVector3 operator*(const QDVector3& v, const QDMatrix3& m)
{
    const auto& e = m.mMatrix;
    return QDVector3(v.mV[VX] * e[0][0] + v.mV[VY] * e[1][0] + v.mV[VZ] * e[2][0],
                     v.mV[VX] * e[0][1] + v.mV[VY] * e[1][1] + v.mV[VZ] * e[2][1],
                     v.mV[VX] * e[0][2] + v.mV[VY] * e[1][2] + v.mV[VZ] * e[2][2]);
}

QDVector3d operator*(const QDVector3d& v, const QDMatrix3& m)
{
    const auto& e = m.mMatrix;
    double r[3];
    for (int c = 0; c < 3; ++c)
    {
        // Elements are widened before multiplying, so large coordinates keep double precision.
        r[c] = v.mdV[VX] * double(e[0][c]) + v.mdV[VY] * double(e[1][c]) + v.mdV[VZ] * double(e[2][c]);
    }
    return QDVector3d(r);
}

// Exact comparison without tolerance: rounding differences count as unequal, and a matrix holding
// a NaN differs even from itself.
bool operator==(const QDMatrix3& a, const QDMatrix3& b)
{
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            if (a.mMatrix[r][c] != b.mMatrix[r][c])
            {
                return false;
            }
        }
    }
    return true;
}

bool operator!=(const QDMatrix3& a, const QDMatrix3& b)
{
    return !(a == b);
}

std::ostream& operator<<(std::ostream& s, const QDMatrix3& m)
{
    s << "{ ";
    for (int r = 0; r < 3; ++r)
    {
        s << "{ " << m.mMatrix[r][0] << ", " << m.mMatrix[r][1] << ", " << m.mMatrix[r][2] << " }";
        // The last row closes the outer brace, so the identity prints as { { 1, 0, 0 }, { 0, 1, 0
        // }, { 0, 0, 1 } }.
        s << (r < 2 ? ", " : " }");
    }
    return s;
}
