#ifndef QD_QDMATRIX4_H
#define QD_QDMATRIX4_H

#include <ostream>

#include "qdmath.h"
#include "qdmatrix3.h"
#include "qdquaternion.h"
#include "qdvector3.h"
#include "qdvector4.h"

class QDSD;
class QDMatrix4a;

// A 4×4 affine transform stored row by row with the translation in row 3;
// vectors transform as v·M. Default-constructed it is the identity.
class QDMatrix4
{
public:
    float mMatrix[4][4];

    QDMatrix4() { setIdentity(); }
    explicit QDMatrix4(const float* m);
    QDMatrix4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
              float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33);
    explicit QDMatrix4(const QDMatrix3& m);
    explicit QDMatrix4(const QDQuaternion& q);
    explicit QDMatrix4(const QDMatrix4a& m);
    QDMatrix4(const QDQuaternion& q, const QDVector4& position);
    QDMatrix4(float angle, const QDVector4& axis);
    // Euler rotation as initRotation.
    QDMatrix4(float roll, float pitch, float yaw);

    QDSD getValue() const;
    void setValue(const QDSD& sd);

    const QDMatrix4& setIdentity();
    const QDMatrix4& setZero();
    bool isIdentity() const;

    const QDMatrix4& initRotTrans(const QDQuaternion& q, const QDVector4& position);
    const QDMatrix4& initRotTrans(float angle, const QDVector3& axis, const QDVector3& translation);
    const QDMatrix4& initRotation(float roll, float pitch, float yaw);
    const QDMatrix4& initRotation(const QDQuaternion& q);
    const QDMatrix4& initRows(const QDVector4& row0, const QDVector4& row1, const QDVector4& row2,
                              const QDVector4& row3);
    const QDMatrix4& initScale(const QDVector3& scale);
    // Scaled rotation plus translation; [0][3], [1][3] and [2][3] are kept.
    const QDMatrix4& initAll(const QDVector3& scale, const QDQuaternion& q, const QDVector3& position);

    const QDMatrix4& transpose();
    float determinant() const;
    // Inverse of a rigid transform: the upper-left 3×3 must be a pure
    // rotation. QDMatrix3::invert is the general inverse.
    const QDMatrix4& invert();
    // Sets to exactly 0 the elements of the upper-left 3×3 below 2⁻²³.
    const QDMatrix4& condition();
    QDQuaternion quaternion() const;

    QDVector4 getFwdRow4() const { return QDVector4(mMatrix[VX]); }
    QDVector4 getLeftRow4() const { return QDVector4(mMatrix[VY]); }
    QDVector4 getUpRow4() const { return QDVector4(mMatrix[VZ]); }
    QDVector3 getTranslation() const { return QDVector3(mMatrix[3]); }
    QDMatrix3 getMat3() const;

    const QDMatrix4& setFwdRow(const QDVector3& row);
    const QDMatrix4& setLeftRow(const QDVector3& row);
    const QDMatrix4& setUpRow(const QDVector3& row);
    const QDMatrix4& setFwdCol(const QDVector3& col);
    const QDMatrix4& setLeftCol(const QDVector3& col);
    const QDMatrix4& setUpCol(const QDVector3& col);
    const QDMatrix4& setTranslation(const QDVector3& t);
    const QDMatrix4& setTranslation(float x, float y, float z);
    const QDMatrix4& translate(const QDVector3& t);
    // M = M·R(q): the existing transform first, then the rotation about the
    // origin.
    const QDMatrix4& rotate(const QDQuaternion& q);
};

// a = a·b.
const QDMatrix4& operator*=(QDMatrix4& a, const QDMatrix4& b);
QDMatrix4 operator*(const QDMatrix4& a, const QDMatrix4& b);
QDVector4 operator*(const QDVector4& v, const QDMatrix4& m);
// A point: x·row0 + y·row1 + z·row2 + row3.
QDVector3 operator*(const QDVector3& v, const QDMatrix4& m);
// Rotation and scale only: x·row0 + y·row1 + z·row2 over the first three
// columns.
QDVector3 rotate_vector(const QDVector3& v, const QDMatrix4& m);
bool operator==(const QDMatrix4& a, const QDMatrix4& b);
bool operator!=(const QDMatrix4& a, const QDMatrix4& b);
// Lexicographic over the sixteen elements, row-major.
bool operator<(const QDMatrix4& a, const QDMatrix4& b);

std::ostream& operator<<(std::ostream& s, const QDMatrix4& m);

#endif
