#ifndef QD_QDMATRIX3_H
#define QD_QDMATRIX3_H

#include <ostream>

#include "qdmath.h"
#include "qdquaternion.h"
#include "qdvector3.h"
#include "qdvector3d.h"

// A 3×3 linear map stored row by row; vectors transform as v·M, so rows 0, 1
// and 2 of a rotation are the forward, left and up axes.
class QDMatrix3
{
public:
    float mMatrix[3][3];

    QDMatrix3() { setIdentity(); }
    explicit QDMatrix3(const float* m);
    explicit QDMatrix3(const QDQuaternion& q);
    // Rotation of angle radians about the axis; identity for a zero axis.
    QDMatrix3(float angle, const QDVector3& axis);
    QDMatrix3(float angle, const QDVector3d& axis);
    // Euler rotation: yaw about the fixed z axis first, then pitch about the
    // fixed y axis, then roll about the fixed x axis.
    QDMatrix3(float roll, float pitch, float yaw);

    const QDMatrix3& setIdentity();
    const QDMatrix3& setZero();
    const QDMatrix3& setRot(const QDQuaternion& q);
    const QDMatrix3& setRot(float angle, const QDVector3& axis);
    const QDMatrix3& setRot(float roll, float pitch, float yaw);

    const QDMatrix3& transpose();
    float determinant() const;
    // General inverse; a matrix with |determinant| at or below 1e-6 is left
    // unchanged.
    const QDMatrix3& invert();
    QDQuaternion quaternion() const;

    const QDMatrix3& setRows(const QDVector3& fwd, const QDVector3& left, const QDVector3& up);
    QDVector3 getFwdRow() const { return QDVector3(mMatrix[VX]); }
    QDVector3 getLeftRow() const { return QDVector3(mMatrix[VY]); }
    QDVector3 getUpRow() const { return QDVector3(mMatrix[VZ]); }

    // Gram–Schmidt on the rows: row 0 normalised, row 1 made orthogonal to it
    // and normalised, row 2 replaced by their cross product.
    const QDMatrix3& orthogonalize();

    const QDMatrix3& operator*=(const QDMatrix3& b);
};

QDMatrix3 operator*(const QDMatrix3& a, const QDMatrix3& b);
QDVector3 operator*(const QDVector3& v, const QDMatrix3& m);
QDVector3d operator*(const QDVector3d& v, const QDMatrix3& m);
bool operator==(const QDMatrix3& a, const QDMatrix3& b);
bool operator!=(const QDMatrix3& a, const QDMatrix3& b);

std::ostream& operator<<(std::ostream& s, const QDMatrix3& m);

#endif
