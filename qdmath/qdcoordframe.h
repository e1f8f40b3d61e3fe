#ifndef QD_QDCOORDFRAME_H
#define QD_QDCOORDFRAME_H

#include "qderror.h"
#include "qdmatrix3.h"
#include "qdmatrix4.h"
#include "qdmatrix4a.h"
#include "qdquaternion.h"
#include "qdvector3.h"
#include "qdvector4a.h"

// A rigid frame: an origin and three axes, X forward, Y left, Z up. The
// mutating operations never keep a non-finite value: they warn and fall back
// to the identity frame at the origin.
class QDCoordFrame
{
    QD_LOG_CLASS(QDCoordFrame);

public:
    QDCoordFrame() = default;

    bool isFinite() const
    {
        return mOrigin.isFinite() && mXAxis.isFinite() && mYAxis.isFinite() && mZAxis.isFinite();
    }

    void reset();
    void resetAxes();

    void setOrigin(float x, float y, float z);
    void setOrigin(const QDVector3& origin);
    void setOrigin(const float* origin);
    void setOrigin(const QDCoordFrame& frame);

    void setAxes(const QDVector3& x_axis, const QDVector3& y_axis, const QDVector3& z_axis);
    void setAxes(const QDCoordFrame& frame);

    const QDVector3& getOrigin() const { return mOrigin; }
    const QDVector3& getXAxis() const { return mXAxis; }
    const QDVector3& getYAxis() const { return mYAxis; }
    const QDVector3& getZAxis() const { return mZAxis; }
    const QDVector3& getAtAxis() const { return mXAxis; }
    const QDVector3& getLeftAxis() const { return mYAxis; }
    const QDVector3& getUpAxis() const { return mZAxis; }

    void rotate(float angle, float x, float y, float z);
    void rotate(float angle, const QDVector3& axis);
    void rotate(const QDQuaternion& q);
    // Turns the X and Y axes by the matrix and rebuilds Z from them.
    void rotate(const QDMatrix3& m);

    // Normalises X, makes Y orthogonal to it and unit, and sets Z = X × Y.
    void orthonormalize();

    // Turns about the frame's own Y axis: a positive angle lowers the nose.
    void pitch(float angle);
    // Turns about the frame's own Z axis: a positive angle turns left.
    void yaw(float angle);

    QDQuaternion getQuaternion() const;

    // Writes the axes into columns 0-2 and the parent-to-frame translation
    // into row 3; the caller's last column is kept.
    void getMatrixToLocal(QDMatrix4& out) const;
    // Writes rows 0-2 as (-Y, Z, -X): the frame's axes turned to the GL eye
    // axes.
    void getRotMatrixToParent(QDMatrix4& out) const;

    QDVector3 rotateToLocal(const QDVector3& v) const;
    QDVector3 rotateToAbsolute(const QDVector3& v) const;
    QDVector3 transformToAbsolute(const QDVector3& v) const;

    // The parent-to-frame transform, column-major, 16 floats.
    void getOpenGLTransform(float* out) const;

    // Points X along at (not normalised) with Z toward up; a non-finite
    // result leaves the frame unchanged.
    void lookDir(const QDVector3& at, const QDVector3& up = QDVector3::z_axis);
    void lookAt(const QDVector3& origin, const QDVector3& point_of_interest,
                const QDVector3& up = QDVector3::z_axis);

    QDVector3 mOrigin{0.f, 0.f, 0.f};
    QDVector3 mXAxis{1.f, 0.f, 0.f};
    QDVector3 mYAxis{0.f, 1.f, 0.f};
    QDVector3 mZAxis{0.f, 0.f, 1.f};
};

// The axis-aligned bounds of the box in[0] (minimum) - in[1] (maximum)
// transformed by m: the lane-wise minimum and maximum of its eight corners.
void matMulBoundBox(const QDMatrix4a& m, const QDVector4a* in, QDVector4a* out);

#endif
