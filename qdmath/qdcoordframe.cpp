/*
 * Keeps an origin and three axes, turns and aims them, and converts vectors and matrices between
 * the frame and its parent. The origin and axis setters store first and check afterwards, falling
 * back to the default frame when a value is not finite. The angle and quaternion forms of rotate,
 * with pitch and yaw, end in rotate(QDMatrix3), which restores orthonormal axes; the conversions
 * rely on that, as they use dot products in place of a true inverse. matMulBoundBox stands apart
 * and uses no frame.
 */
#include "qdcoordframe.h"

// The checks log from the operation that failed, so they are macros: the
// log statement names the enclosing function.
#define QD_CHECK_ORIGIN()                                                                                    \
    if (!mOrigin.isFinite())                                                                                 \
    {                                                                                                        \
        QD_LOG_WARN() << "Non Finite mOrigin";                                                               \
        reset();                                                                                             \
    }

// Calls isFinite() and reset() unqualified, so it works only inside a member function.
#define QD_CHECK_FRAME()                                                                                     \
    if (!isFinite())                                                                                         \
    {                                                                                                        \
        QD_LOG_WARN() << "Non Finite in QDCoordFrame ";                                                      \
        reset();                                                                                             \
    }

namespace
{

QDVector3 normalizedOrZero(const QDVector3& v)
{
    QDVector3 r(v);
    r.normalize();
    return r;
}

} // namespace

void QDCoordFrame::reset()
{
    mOrigin.set(0.f, 0.f, 0.f);
    resetAxes();
}

void QDCoordFrame::resetAxes()
{
    mXAxis.set(1.f, 0.f, 0.f);
    mYAxis.set(0.f, 1.f, 0.f);
    mZAxis.set(0.f, 0.f, 1.f);
}

void QDCoordFrame::setOrigin(float x, float y, float z)
{
    mOrigin.set(x, y, z);
    // A bad origin costs the axes too, since reset() restores the whole frame.
    QD_CHECK_ORIGIN();
}

void QDCoordFrame::setOrigin(const QDVector3& origin)
{
    mOrigin = origin;
    QD_CHECK_ORIGIN();
}

void QDCoordFrame::setOrigin(const float* origin)
{
    mOrigin.set(origin);
    QD_CHECK_ORIGIN();
}

void QDCoordFrame::setOrigin(const QDCoordFrame& frame)
{
    mOrigin = frame.mOrigin;
    QD_CHECK_ORIGIN();
}

void QDCoordFrame::setAxes(const QDVector3& x_axis, const QDVector3& y_axis, const QDVector3& z_axis)
{
    mXAxis = x_axis;
    mYAxis = y_axis;
    mZAxis = z_axis;
    QD_CHECK_FRAME();
}

void QDCoordFrame::setAxes(const QDCoordFrame& frame)
{
    mXAxis = frame.mXAxis;
    mYAxis = frame.mYAxis;
    mZAxis = frame.mZAxis;
    QD_CHECK_FRAME();
}

void QDCoordFrame::rotate(float angle, float x, float y, float z)
{
    rotate(QDQuaternion(angle, QDVector3(x, y, z)));
    QD_CHECK_FRAME();
}

void QDCoordFrame::rotate(float angle, const QDVector3& axis)
{
    rotate(QDQuaternion(angle, axis));
    QD_CHECK_FRAME();
}

void QDCoordFrame::rotate(const QDQuaternion& q)
{
    rotate(q.getMatrix3());
    QD_CHECK_FRAME();
}

void QDCoordFrame::rotate(const QDMatrix3& m)
{
    // The z axis is not rotated because orthonormalize() rebuilds it from x and y.
    mXAxis.rotVec(m);
    mYAxis.rotVec(m);
    orthonormalize();
    QD_CHECK_FRAME();
}

void QDCoordFrame::orthonormalize()
{
    // The x axis keeps its direction and must be unit length before the projection. With x (2, 0,
    // 0) and y (1, 1, 0), x becomes (1, 0, 0), y loses its part along x and becomes (0, 1, 0), and
    // z comes out as (0, 0, 1).
    mXAxis.normalize();
    mYAxis -= dot(mXAxis, mYAxis) * mXAxis;
    mYAxis.normalize();
    mZAxis = cross(mXAxis, mYAxis);
}

void QDCoordFrame::pitch(float angle)
{
    // Turns about the frame's own current y axis, so the result depends on earlier rotations; yaw
    // does the same with z.
    rotate(QDQuaternion(angle, mYAxis).getMatrix3());
    QD_CHECK_FRAME();
}

void QDCoordFrame::yaw(float angle)
{
    rotate(QDQuaternion(angle, mZAxis).getMatrix3());
    QD_CHECK_FRAME();
}

QDQuaternion QDCoordFrame::getQuaternion() const
{
    return QDQuaternion(mXAxis, mYAxis, mZAxis);
}

void QDCoordFrame::getMatrixToLocal(QDMatrix4& out) const
{
    out.setFwdCol(mXAxis);
    out.setLeftCol(mYAxis);
    out.setUpCol(mZAxis);
    // Moves the origin to zero: with default axes and origin (5, 0, 0) this entry is -5.
    out.mMatrix[3][0] = -dot(mXAxis, mOrigin);
    out.mMatrix[3][1] = -dot(mYAxis, mOrigin);
    out.mMatrix[3][2] = -dot(mZAxis, mOrigin);
}

void QDCoordFrame::getRotMatrixToParent(QDMatrix4& out) const
{
    out.setFwdRow(-mYAxis);
    out.setLeftRow(mZAxis);
    out.setUpRow(-mXAxis);
}

// Undoes rotateToAbsolute as long as the axes are orthonormal; the origin plays no part in either.
QDVector3 QDCoordFrame::rotateToLocal(const QDVector3& v) const
{
    return QDVector3(dot(mXAxis, v), dot(mYAxis, v), dot(mZAxis, v));
}

QDVector3 QDCoordFrame::rotateToAbsolute(const QDVector3& v) const
{
    return v.mV[VX] * mXAxis + v.mV[VY] * mYAxis + v.mV[VZ] * mZAxis;
}

QDVector3 QDCoordFrame::transformToAbsolute(const QDVector3& v) const
{
    return mOrigin + rotateToAbsolute(v);
}

void QDCoordFrame::getOpenGLTransform(float* out) const
{
    const QDVector3* axes[3] = {&mXAxis, &mYAxis, &mZAxis};
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            // Column-major layout with the axes as rows: r 1, c 2 puts the y axis's third
            // component in out[9]. Elements 12 to 14 take the translation, and out needs room for
            // 16 floats.
            out[4 * c + r] = axes[r]->mV[c];
        }
        out[12 + r] = -dot(*axes[r], mOrigin);
        out[4 * r + 3] = 0.f;
    }
    out[15] = 1.f;
}

// at becomes the x axis as it stands, so it should already be unit length, as lookAt makes it.
void QDCoordFrame::lookDir(const QDVector3& at, const QDVector3& up)
{
    QDVector3 left = cross(up, at);
    // A squared length: for unit vectors it catches an angle of about 0.18 degrees or less between
    // up and the view.
    if (left.lengthSquared() < 0.00001f)
    {
        // Up along the view: nudge the view off the up axis to find a side.
        left = cross(up, normalizedOrZero(at + QDVector3(0.01f, 0.f, 0.f)));
    }
    left.normalize();
    QDVector3 new_up = cross(at, left);
    if (!at.isFinite() || !left.isFinite() || !new_up.isFinite())
    {
        // The frame keeps its previous axes, unlike the setters, which reset it.
        return;
    }
    setAxes(at, left, new_up);
}

void QDCoordFrame::lookAt(const QDVector3& origin, const QDVector3& point_of_interest, const QDVector3& up)
{
    setOrigin(origin);
    lookDir(normalizedOrZero(point_of_interest - origin), up);
}

// in holds two opposite corners, and the bits of i choose between them per axis: i 5 takes x and z
// from in[1] and y from in[0]. All eight corners are needed because a rotation can make any of
// them an extreme. in is read again after out is written, so they must not be the same array.
void matMulBoundBox(const QDMatrix4a& m, const QDVector4a* in, QDVector4a* out)
{
    for (int i = 0; i < 8; ++i)
    {
        QDVector4a corner(in[i & 1][0], in[(i >> 1) & 1][1], in[(i >> 2) & 1][2], 0.f);
        QDVector4a t;
        m.affineTransform(corner, t);
        // The first corner seeds both bounds, so no artificial starting extremes are needed.
        if (i == 0)
        {
            out[0] = t;
            out[1] = t;
        }
        else
        {
            out[0].setMin(out[0], t);
            out[1].setMax(out[1], t);
        }
    }
}
