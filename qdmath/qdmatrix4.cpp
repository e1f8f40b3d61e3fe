/*
 * Implements a 4×4 float transform for row vectors, with rotation and scale in the upper-left 3×3
 * and the translation in row 3. Constructors and init functions fill the array from quaternions,
 * Euler angles, rows or raw floats, often by copying a 3×3 rotation into an identity. Products
 * read left to right, so in v·A·B the transform A acts first. The setters return a const
 * reference, which can be read in the same expression but not modified through it. QDSD and the
 * aligned QDMatrix4a exchange the sixteen values in row-major order.
 */
#include "qdmatrix4.h"

#include <cmath>

#include "qdmatrix4a.h"
#include "qdsd.h"

// Defined here because the header of QDMatrix4a only forward-declares QDMatrix4. The pointer
// overload then reads the contiguous rows four floats at a time.
void QDMatrix4a::loadu(const QDMatrix4& m)
{
    loadu(&m.mMatrix[0][0]);
}

QDMatrix4::QDMatrix4(const float* m)
{
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            // The source is row-major and must supply sixteen floats; element [2][1] comes from
            // m[9].
            mMatrix[r][c] = m[4 * r + c];
        }
    }
}

QDMatrix4::QDMatrix4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                     float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
    : mMatrix{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}}
{
}

QDMatrix4::QDMatrix4(const QDMatrix3& m)
{
    // The identity supplies row 3 and column 3, which the 3×3 copy below does not reach.
    setIdentity();
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            mMatrix[r][c] = m.mMatrix[r][c];
        }
    }
}

QDMatrix4::QDMatrix4(const QDQuaternion& q)
{
    initRotation(q);
}

// The four aligned rows can be read as sixteen consecutive floats because QDMatrix4a is exactly 64
// bytes, without gaps.
QDMatrix4::QDMatrix4(const QDMatrix4a& m) : QDMatrix4(m.getF32ptr())
{
}

QDMatrix4::QDMatrix4(const QDQuaternion& q, const QDVector4& position)
{
    initRotTrans(q, position);
}

QDMatrix4::QDMatrix4(float angle, const QDVector4& axis)
{
    initRotation(QDQuaternion(angle, axis));
}

QDMatrix4::QDMatrix4(float roll, float pitch, float yaw)
{
    initRotation(roll, pitch, yaw);
}

QDSD QDMatrix4::getValue() const
{
    QDSD ret;
    for (int i = 0; i < 16; ++i)
    {
        // Entry i is row i / 4, column i % 4, so entry 6 is [1][2]; widening to double loses
        // nothing.
        ret[i] = double(mMatrix[i / 4][i % 4]);
    }
    return ret;
}

void QDMatrix4::setValue(const QDSD& sd)
{
    for (int i = 0; i < 16; ++i)
    {
        // Uses the same index mapping as getValue; narrowing rounds a real that has no exact float
        // form.
        mMatrix[i / 4][i % 4] = static_cast<float>(sd[i].asReal());
    }
}

const QDMatrix4& QDMatrix4::setIdentity()
{
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            mMatrix[r][c] = r == c ? 1.f : 0.f;
        }
    }
    return *this;
}

const QDMatrix4& QDMatrix4::setZero()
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

// Compares exactly, without tolerance, so a single rounding error makes the result false.
bool QDMatrix4::isIdentity() const
{
    return *this == QDMatrix4();
}

const QDMatrix4& QDMatrix4::initRotation(const QDQuaternion& q)
{
    // Clears any old translation and fourth column, so the result is a pure rotation whatever the
    // matrix held before.
    setIdentity();
    QDMatrix3 rot = q.getMatrix3();
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            mMatrix[r][c] = rot.mMatrix[r][c];
        }
    }
    return *this;
}

const QDMatrix4& QDMatrix4::initRotTrans(const QDQuaternion& q, const QDVector4& position)
{
    initRotation(q);
    // Has to follow initRotation, which resets row 3. The w of position is ignored and [3][3]
    // stays 1.
    setTranslation(position.mV[VX], position.mV[VY], position.mV[VZ]);
    return *this;
}

const QDMatrix4& QDMatrix4::initRotTrans(float angle, const QDVector3& axis, const QDVector3& translation)
{
    initRotation(QDQuaternion(angle, axis));
    return setTranslation(translation);
}

const QDMatrix4& QDMatrix4::initRotation(float roll, float pitch, float yaw)
{
    *this = QDMatrix4(QDMatrix3(roll, pitch, yaw));
    return *this;
}

const QDMatrix4& QDMatrix4::initRows(const QDVector4& row0, const QDVector4& row1, const QDVector4& row2,
                                     const QDVector4& row3)
{
    // Pointers let the loop choose a row without copying vectors; the w components are stored in
    // column 3.
    const QDVector4* rows[4] = {&row0, &row1, &row2, &row3};
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            mMatrix[r][c] = rows[r]->mV[c];
        }
    }
    return *this;
}

const QDMatrix4& QDMatrix4::initScale(const QDVector3& scale)
{
    setIdentity();
    mMatrix[0][0] = scale.mV[VX];
    mMatrix[1][1] = scale.mV[VY];
    mMatrix[2][2] = scale.mV[VZ];
    return *this;
}

// Writes the product of scale, rotation and translation directly. Each row carries one scale
// factor, so under v·M the scale acts first, along the unrotated axes. The formulas expect a unit
// quaternion; another length would distort the 3×3 block.
const QDMatrix4& QDMatrix4::initAll(const QDVector3& scale, const QDQuaternion& q, const QDVector3& position)
{
    float x = q.mQ[VX];
    float y = q.mQ[VY];
    float z = q.mQ[VZ];
    float w = q.mQ[VW];
    float xx = x * x;
    float yy = y * y;
    float zz = z * z;
    float xy = x * y;
    float xz = x * z;
    float yz = y * z;
    float xw = x * w;
    float yw = y * w;
    float zw = z * w;

    float sx = scale.mV[VX];
    float sy = scale.mV[VY];
    float sz = scale.mV[VZ];

    // For a quarter turn about z, z and w are both √½, so zz and zw are 0.5: row 0 becomes (0, sx,
    // 0) and row 1 (-sy, 0, 0).
    mMatrix[0][0] = sx * (1.f - 2.f * (yy + zz));
    mMatrix[0][1] = sx * (2.f * (xy + zw));
    mMatrix[0][2] = sx * (2.f * (xz - yw));

    mMatrix[1][0] = sy * (2.f * (xy - zw));
    mMatrix[1][1] = sy * (1.f - 2.f * (zz + xx));
    mMatrix[1][2] = sy * (2.f * (yz + xw));

    mMatrix[2][0] = sz * (2.f * (yw + xz));
    mMatrix[2][1] = sz * (2.f * (yz - xw));
    mMatrix[2][2] = sz * (1.f - 2.f * (yy + xx));

    mMatrix[3][0] = position.mV[VX];
    mMatrix[3][1] = position.mV[VY];
    mMatrix[3][2] = position.mV[VZ];
    mMatrix[3][3] = 1.f;
    return *this;
}

const QDMatrix4& QDMatrix4::transpose()
{
    for (int r = 0; r < 4; ++r)
    {
        // Starts right of the diagonal so that each pair is swapped once; running over the full
        // square would swap them back.
        for (int c = r + 1; c < 4; ++c)
        {
            float t = mMatrix[r][c];
            mMatrix[r][c] = mMatrix[c][r];
            mMatrix[c][r] = t;
        }
    }
    return *this;
}

float QDMatrix4::determinant() const
{
    const auto& m = mMatrix;
    // Expansion along the first row over the 2×2 minors of the lower rows.
    float s0 = m[2][2] * m[3][3] - m[2][3] * m[3][2];
    float s1 = m[2][1] * m[3][3] - m[2][3] * m[3][1];
    float s2 = m[2][1] * m[3][2] - m[2][2] * m[3][1];
    float s3 = m[2][0] * m[3][3] - m[2][3] * m[3][0];
    float s4 = m[2][0] * m[3][2] - m[2][2] * m[3][0];
    float s5 = m[2][0] * m[3][1] - m[2][1] * m[3][0];

    // c0 to c3 are the 3×3 minors left after deleting row 0 and one column. Each 2×2 minor above
    // serves two of them.
    float c0 = m[1][1] * s0 - m[1][2] * s1 + m[1][3] * s2;
    float c1 = m[1][0] * s0 - m[1][2] * s3 + m[1][3] * s4;
    float c2 = m[1][0] * s1 - m[1][1] * s3 + m[1][3] * s5;
    float c3 = m[1][0] * s2 - m[1][1] * s4 + m[1][2] * s5;

    return m[0][0] * c0 - m[0][1] * c1 + m[0][2] * c2 - m[0][3] * c3;
}

const QDMatrix4& QDMatrix4::invert()
{
    // Rotation and translation are copied first because the writes below overwrite elements that
    // later steps still need.
    float r[3][3];
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            r[i][j] = mMatrix[i][j];
        }
    }
    float t[3] = {mMatrix[3][0], mMatrix[3][1], mMatrix[3][2]};

    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            // The inverse of a pure rotation is its transpose, so no determinant or division is
            // needed; scale or shear would give a wrong result.
            mMatrix[i][j] = r[j][i];
        }
    }
    for (int c = 0; c < 3; ++c)
    {
        // The new translation is minus the dot product of t with each old row. With row 0 (0, 1,
        // 0), row 1 (-1, 0, 0), row 2 (0, 0, 1) and t = (5, 0, 0) it is (0, 5, 0).
        mMatrix[3][c] = -(t[0] * r[c][0] + t[1] * r[c][1] + t[2] * r[c][2]);
    }
    // Only the top of column 3 is reset; [3][3] is not written and so must already be 1.
    mMatrix[0][3] = 0.f;
    mMatrix[1][3] = 0.f;
    mMatrix[2][3] = 0.f;
    return *this;
}

const QDMatrix4& QDMatrix4::condition()
{
    constexpr float threshold = 1.1920929e-7f;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            // Tests the magnitude, so tiny negative values are cleared too; the translation is
            // outside the loop.
            if (std::fabs(mMatrix[r][c]) < threshold)
            {
                mMatrix[r][c] = 0.f;
            }
        }
    }
    return *this;
}

QDQuaternion QDMatrix4::quaternion() const
{
    return getMat3().quaternion();
}

QDMatrix3 QDMatrix4::getMat3() const
{
    QDMatrix3 m;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            m.mMatrix[r][c] = mMatrix[r][c];
        }
    }
    return m;
}

// Leaves [0][3] alone and normalises nothing, so the caller keeps the rows orthonormal if invert
// is to be used later.
const QDMatrix4& QDMatrix4::setFwdRow(const QDVector3& row)
{
    for (int c = 0; c < 3; ++c)
    {
        mMatrix[0][c] = row.mV[c];
    }
    return *this;
}

const QDMatrix4& QDMatrix4::setLeftRow(const QDVector3& row)
{
    for (int c = 0; c < 3; ++c)
    {
        mMatrix[1][c] = row.mV[c];
    }
    return *this;
}

const QDMatrix4& QDMatrix4::setUpRow(const QDVector3& row)
{
    for (int c = 0; c < 3; ++c)
    {
        mMatrix[2][c] = row.mV[c];
    }
    return *this;
}

// Writes one component of each of the first three rows, so it overwrites part of what the row
// setters stored.
const QDMatrix4& QDMatrix4::setFwdCol(const QDVector3& col)
{
    for (int r = 0; r < 3; ++r)
    {
        mMatrix[r][0] = col.mV[r];
    }
    return *this;
}

const QDMatrix4& QDMatrix4::setLeftCol(const QDVector3& col)
{
    for (int r = 0; r < 3; ++r)
    {
        mMatrix[r][1] = col.mV[r];
    }
    return *this;
}

const QDMatrix4& QDMatrix4::setUpCol(const QDVector3& col)
{
    for (int r = 0; r < 3; ++r)
    {
        mMatrix[r][2] = col.mV[r];
    }
    return *this;
}

const QDMatrix4& QDMatrix4::setTranslation(const QDVector3& t)
{
    return setTranslation(t.mV[VX], t.mV[VY], t.mV[VZ]);
}

const QDMatrix4& QDMatrix4::setTranslation(float x, float y, float z)
{
    mMatrix[3][0] = x;
    mMatrix[3][1] = y;
    mMatrix[3][2] = z;
    return *this;
}

// Adds after rotation and scale, so t is not turned or scaled by the matrix.
const QDMatrix4& QDMatrix4::translate(const QDVector3& t)
{
    mMatrix[3][0] += t.mV[VX];
    mMatrix[3][1] += t.mV[VY];
    mMatrix[3][2] += t.mV[VZ];
    return *this;
}

// Row 3 is multiplied as well, so an existing translation swings around the origin.
const QDMatrix4& QDMatrix4::rotate(const QDQuaternion& q)
{
    *this *= QDMatrix4(q);
    return *this;
}

const QDMatrix4& operator*=(QDMatrix4& a, const QDMatrix4& b)
{
    // The product is complete before it is assigned, so a and b may be the same matrix.
    a = a * b;
    return a;
}

QDMatrix4 operator*(const QDMatrix4& a, const QDMatrix4& b)
{
    QDMatrix4 res;
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            res.mMatrix[r][c] = a.mMatrix[r][0] * b.mMatrix[0][c] + a.mMatrix[r][1] * b.mMatrix[1][c] +
                                a.mMatrix[r][2] * b.mMatrix[2][c] + a.mMatrix[r][3] * b.mMatrix[3][c];
        }
    }
    return res;
}

QDVector4 operator*(const QDVector4& v, const QDMatrix4& m)
{
    const auto& e = m.mMatrix;
    QDVector4 res;
    for (int c = 0; c < 4; ++c)
    {
        // A w of 1 adds row 3 in full, as for a point; a w of 0 leaves the translation out.
        res.mV[c] = v.mV[VX] * e[0][c] + v.mV[VY] * e[1][c] + v.mV[VZ] * e[2][c] + v.mV[VW] * e[3][c];
    }
    return res;
}

QDVector3 operator*(const QDVector3& v, const QDMatrix4& m)
{
    const auto& e = m.mMatrix;
    QDVector3 res;
    for (int c = 0; c < 3; ++c)
    {
        // Takes w as 1 and ignores column 3, without a perspective divide.
        res.mV[c] = v.mV[VX] * e[0][c] + v.mV[VY] * e[1][c] + v.mV[VZ] * e[2][c] + e[3][c];
    }
    return res;
}

QDVector3 rotate_vector(const QDVector3& v, const QDMatrix4& m)
{
    const auto& e = m.mMatrix;
    QDVector3 res;
    for (int c = 0; c < 3; ++c)
    {
        res.mV[c] = v.mV[VX] * e[0][c] + v.mV[VY] * e[1][c] + v.mV[VZ] * e[2][c];
    }
    return res;
}

bool operator==(const QDMatrix4& a, const QDMatrix4& b)
{
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            // A NaN element makes a matrix unequal even to itself, while 0 and -0 count as equal.
            if (a.mMatrix[r][c] != b.mMatrix[r][c])
            {
                return false;
            }
        }
    }
    return true;
}

bool operator!=(const QDMatrix4& a, const QDMatrix4& b)
{
    return !(a == b);
}

// Equal matrices give false, as sorted containers require. NaN elements have no consistent order
// and must not occur in keys.
bool operator<(const QDMatrix4& a, const QDMatrix4& b)
{
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            if (a.mMatrix[r][c] != b.mMatrix[r][c])
            {
                return a.mMatrix[r][c] < b.mMatrix[r][c];
            }
        }
    }
    return false;
}

std::ostream& operator<<(std::ostream& s, const QDMatrix4& m)
{
    s << "{ ";
    for (int r = 0; r < 4; ++r)
    {
        s << "{ " << m.mMatrix[r][0] << ", " << m.mMatrix[r][1] << ", " << m.mMatrix[r][2] << ", "
          << m.mMatrix[r][3] << " }";
        s << (r < 3 ? ", " : " }");
    }
    return s;
}
