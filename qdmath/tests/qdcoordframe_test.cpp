/*
 * Tests a coordinate frame made of an origin and three axes: how it turns, how it is aimed and how
 * points pass between it and its parent. Much of the file pins down non-finite input. Setters that
 * would leave a NaN or infinity in the frame reset all of it with one warning, whereas lookDir()
 * ignores such input silently. The remaining tests check the matrices built from a frame and the
 * bounding box transform, in which points are row vectors multiplied from the left.
 */
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "qdcoordframe.h"
#include "qdlogcapture.h"
#include "qdmatrix4.h"
#include "qdmatrix4a.h"

namespace
{

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

void expectVec(const QDVector3& expected, const QDVector3& actual, float tolerance = 1e-6f)
{
    EXPECT_NEAR(expected.mV[VX], actual.mV[VX], tolerance) << actual;
    EXPECT_NEAR(expected.mV[VY], actual.mV[VY], tolerance) << actual;
    EXPECT_NEAR(expected.mV[VZ], actual.mV[VZ], tolerance) << actual;
}

void expectAxes(const QDCoordFrame& f, const QDVector3& x, const QDVector3& y, const QDVector3& z,
                float tolerance = 1e-6f)
{
    expectVec(x, f.getXAxis(), tolerance);
    expectVec(y, f.getYAxis(), tolerance);
    expectVec(z, f.getZAxis(), tolerance);
}

// Compares exactly, since a reset assigns the default values and involves no arithmetic that could
// round.
void expectDefault(const QDCoordFrame& f)
{
    EXPECT_EQ(QDVector3(0.f, 0.f, 0.f), f.getOrigin());
    EXPECT_EQ(QDVector3::x_axis, f.getXAxis());
    EXPECT_EQ(QDVector3::y_axis, f.getYAxis());
    EXPECT_EQ(QDVector3::z_axis, f.getZAxis());
}

// A frame turned and moved away from the default one.
QDCoordFrame movedFrame()
{
    // Both the axes and the origin leave their defaults, so a test can tell a full reset from one
    // that restores only half of the frame.
    QDCoordFrame f;
    f.rotate(0.7f, QDVector3(1.f, 2.f, -1.f));
    f.setOrigin(3.f, -4.f, 5.f);
    return f;
}

TEST(QDCoordFrameTest, NonFiniteOriginResetsTheWholeFrame)
{
    const float bad[3] = {kNaN, 0.f, 0.f};
    // The member is written directly because setOrigin() would reset the frame, and the infinity
    // would be gone before the test could pass it on.
    const QDCoordFrame source = []
    {
        QDCoordFrame f;
        f.mOrigin.set(0.f, kInf, 0.f);
        return f;
    }();
    // One entry for each form of argument used here: three floats, a vector, a float array and
    // another frame.
    const std::function<void(QDCoordFrame&)> setters[] = {
        [](QDCoordFrame& f) { f.setOrigin(kNaN, 0.f, 0.f); },
        [](QDCoordFrame& f) { f.setOrigin(QDVector3(0.f, 0.f, -kInf)); },
        [&](QDCoordFrame& f) { f.setOrigin(bad); },
        [&](QDCoordFrame& f) { f.setOrigin(source); },
    };
    for (const auto& set : setters)
    {
        QDCoordFrame f = movedFrame();
        // The capture starts after movedFrame(), so the count of one below covers only the
        // setter's own logging.
        qdtest::LogCapture log;
        set(f);
        expectDefault(f);
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Non Finite mOrigin"));
        EXPECT_EQ(1u, log.size());
    }
}

TEST(QDCoordFrameTest, NonFiniteAxesResetTheWholeFrame)
{
    const std::function<void(QDCoordFrame&)> changes[] = {
        [](QDCoordFrame& f) { f.setAxes(QDVector3(kInf, 0.f, 0.f), QDVector3::y_axis, QDVector3::z_axis); },
        [](QDCoordFrame& f)
        {
            QDCoordFrame other;
            // Written straight into the member, so the NaN first meets a check when setAxes()
            // copies the axes into f.
            other.mZAxis.mV[VY] = kNaN;
            f.setAxes(other);
        },
        // An infinite axis normalises to NaN.
        [](QDCoordFrame& f)
        {
            f.resetAxes();
            QDMatrix3 m;
            m.mMatrix[0][0] = kInf;
            f.rotate(m);
        },
    };
    for (const auto& change : changes)
    {
        QDCoordFrame f = movedFrame();
        qdtest::LogCapture log;
        change(f);
        // The origin is checked too: bad axes also throw away the position set by movedFrame().
        expectDefault(f);
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Non Finite in QDCoordFrame "));
        EXPECT_EQ(1u, log.size());
    }
}

TEST(QDCoordFrameTest, NonFiniteRotationKeepsNoNaN)
{
    // A NaN rotation normalises to zero axes, which are finite: no reset.
    const std::function<void(QDCoordFrame&)> changes[] = {
        [](QDCoordFrame& f) { f.rotate(QDQuaternion(kNaN, 0.f, 0.f, 1.f)); },
        [](QDCoordFrame& f) { f.rotate(kNaN, 0.f, 0.f, 1.f); },
        [](QDCoordFrame& f) { f.pitch(kInf); },
        [](QDCoordFrame& f) { f.yaw(kNaN); },
    };
    for (const auto& change : changes)
    {
        QDCoordFrame f = movedFrame();
        change(f);
        // Only finiteness is required. The axes may have become zero, so a finite frame is not
        // necessarily a usable rotation.
        EXPECT_TRUE(f.isFinite());
    }
}

TEST(QDCoordFrameTest, PitchAndYawTurnAboutTheFramesOwnAxes)
{
    // Pitch turns about the frame's Y axis and yaw about its Z axis. A quarter pitch takes X to -Z
    // and Z to X, and a quarter yaw takes X to Y and Y to -X.
    QDCoordFrame f;
    f.pitch(QD_PI_BY_TWO);
    expectAxes(f, {0.f, 0.f, -1.f}, {0.f, 1.f, 0.f}, {1.f, 0.f, 0.f});

    f.reset();
    f.yaw(QD_PI_BY_TWO);
    expectAxes(f, {0.f, 1.f, 0.f}, {-1.f, 0.f, 0.f}, {0.f, 0.f, 1.f});

    // After the yaw the pitch turns about the new Y axis (world -X).
    f.pitch(QD_PI_BY_TWO);
    expectAxes(f, {0.f, 0.f, -1.f}, {-1.f, 0.f, 0.f}, {0.f, 1.f, 0.f});
    EXPECT_EQ(QDVector3(0.f, 0.f, 0.f), f.getOrigin());
}

TEST(QDCoordFrameTest, RotationsAgreeAndStayOrthonormal)
{
    // The same turn is given as a quaternion, a matrix and an angle with an axis. The squares of
    // the axis add up to 0.98, so it isn't quite unit length, yet the three results must agree to
    // 1e-6.
    const QDQuaternion q(1.2f, QDVector3(-0.3f, 0.5f, 0.8f));
    QDCoordFrame by_quat;
    by_quat.rotate(q);
    QDCoordFrame by_matrix;
    by_matrix.rotate(q.getMatrix3());
    QDCoordFrame by_angle;
    by_angle.rotate(1.2f, -0.3f, 0.5f, 0.8f);

    expectAxes(by_quat, QDVector3::x_axis * q, QDVector3::y_axis * q, QDVector3::z_axis * q);
    expectAxes(by_matrix, by_quat.getXAxis(), by_quat.getYAxis(), by_quat.getZAxis());
    expectAxes(by_angle, by_quat.getXAxis(), by_quat.getYAxis(), by_quat.getZAxis());

    // The quaternion of the axes turns the unit axes onto them.
    const QDQuaternion back = by_quat.getQuaternion();
    expectVec(by_quat.getXAxis(), QDVector3::x_axis * back);
    expectVec(by_quat.getZAxis(), QDVector3::z_axis * back);

    // The order of the axes matters: X keeps its direction and the others are adjusted to it. (2,
    // 0, 0) becomes (1, 0, 0), (1, 3, 0) loses its X part and becomes (0, 1, 0), and (5, 5, 5)
    // loses its X and Y parts and becomes (0, 0, 1).
    QDCoordFrame skew;
    skew.mXAxis.set(2.f, 0.f, 0.f);
    skew.mYAxis.set(1.f, 3.f, 0.f);
    skew.mZAxis.set(5.f, 5.f, 5.f);
    skew.orthonormalize();
    expectAxes(skew, QDVector3::x_axis, QDVector3::y_axis, QDVector3::z_axis);
}

TEST(QDCoordFrameTest, LookDir)
{
    // The expected X axis is at itself, Y is up x at made unit length, and Z is X x Y. In the
    // third row (0, 0, 3) x (2, 0, 0) = (0, 6, 0), so Y is (0, 1, 0) and Z is (2, 0, 0) x (0, 1,
    // 0) = (0, 0, 2), which keeps the length of at. In the first row at and up are parallel, but Y
    // is still found.
    const struct
    {
        QDVector3 at;
        QDVector3 up;
        QDVector3 x;
        QDVector3 y;
        QDVector3 z;
    } cases[] = {
        {{0.f, 0.f, 1.f}, {0.f, 0.f, 1.f}, {0.f, 0.f, 1.f}, {0.f, 1.f, 0.f}, {-1.f, 0.f, 0.f}},
        // Both along X: no side can be found and the axes come out zero.
        {{1.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}},
        // at is not normalised.
        {{2.f, 0.f, 0.f}, {0.f, 0.f, 3.f}, {2.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 2.f}},
        {{0.f, 1.f, 0.f}, {0.f, 0.f, 1.f}, {0.f, 1.f, 0.f}, {-1.f, 0.f, 0.f}, {0.f, 0.f, 1.f}},
    };
    for (const auto& c : cases)
    {
        QDCoordFrame f;
        qdtest::LogCapture log;
        f.lookDir(c.at, c.up);
        expectAxes(f, c.x, c.y, c.z, 1e-4f);
        // Nothing is logged even for the row that ends with zero axes, because zero is finite and
        // passes the check.
        EXPECT_EQ(0u, log.size());
    }

    // A non-finite direction leaves the frame as it was, silently.
    QDCoordFrame f = movedFrame();
    const QDCoordFrame before = f;
    qdtest::LogCapture log;
    f.lookDir(QDVector3(kNaN, 0.f, 0.f), QDVector3::z_axis);
    // The tolerance of 0 demands untouched axes, not merely a turn back to nearly the same place.
    expectAxes(f, before.getXAxis(), before.getYAxis(), before.getZAxis(), 0.f);
    EXPECT_EQ(0u, log.size());
}

TEST(QDCoordFrameTest, LookAt)
{
    QDCoordFrame f;
    // The direction is (0, 10, 0), yet the X axis comes out with length 1: lookAt() normalises the
    // direction, while lookDir() takes it as given.
    f.lookAt(QDVector3(1.f, 1.f, 1.f), QDVector3(1.f, 11.f, 1.f), QDVector3::z_axis);
    EXPECT_EQ(QDVector3(1.f, 1.f, 1.f), f.getOrigin());
    expectAxes(f, {0.f, 1.f, 0.f}, {-1.f, 0.f, 0.f}, {0.f, 0.f, 1.f});

    // Looking at its own position leaves no direction, and the X axis becomes zero instead of NaN.
    f.lookAt(QDVector3(2.f, 2.f, 2.f), QDVector3(2.f, 2.f, 2.f), QDVector3::z_axis);
    EXPECT_EQ(QDVector3(0.f, 0.f, 0.f), f.getXAxis());
}

TEST(QDCoordFrameTest, TransformsBetweenParentAndFrame)
{
    const QDCoordFrame f = movedFrame();
    const QDVector3 p(0.5f, -2.f, 7.f);

    // The rotate calls ignore the origin, so it is subtracted by hand first. transformToAbsolute()
    // adds it back, while rotateToAbsolute() returns the offset from the origin.
    const QDVector3 local = f.rotateToLocal(p - f.getOrigin());
    expectVec(p, f.transformToAbsolute(local), 1e-5f);
    expectVec(p - f.getOrigin(), f.rotateToAbsolute(local), 1e-5f);

    // The matrix does both steps at once, subtracting the origin and rotating, so it takes p
    // itself. Its last column must stay 0, 0, 0, 1 for an affine transform, and two of those
    // elements are checked exactly.
    QDMatrix4 to_local;
    f.getMatrixToLocal(to_local);
    expectVec(local, p * to_local, 1e-5f);
    EXPECT_EQ(0.f, to_local.mMatrix[0][3]);
    EXPECT_EQ(1.f, to_local.mMatrix[3][3]);

    // Column-major: element (row r, column c) at 4c + r.
    float gl[16];
    f.getOpenGLTransform(gl);
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_EQ(to_local.mMatrix[c][r], gl[4 * c + r]) << r << ", " << c;
        }
    }

    QDCoordFrame moved;
    moved.setOrigin(1.f, 2.f, 3.f);
    moved.getOpenGLTransform(gl);
    // The translation is in elements 12 to 14 and is negative, because going into a frame at (1,
    // 2, 3) subtracts that origin.
    const float expected[16] = {1.f, 0.f, 0.f, 0.f, 0.f,  1.f,  0.f,  0.f,
                                0.f, 0.f, 1.f, 0.f, -1.f, -2.f, -3.f, 1.f};
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(expected[i], gl[i]) << i;
    }
}

TEST(QDCoordFrameTest, RotMatrixToParentSwapsAxes)
{
    QDMatrix4 m;
    // A marker in the translation row: it is still 9 in the expected matrix, so
    // getRotMatrixToParent() must write the rotation part and leave this element alone.
    m.mMatrix[3][0] = 9.f;
    QDCoordFrame().getRotMatrixToParent(m);
    const QDMatrix4 expected(0.f, -1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, -1.f, 0.f, 0.f, 0.f, 9.f, 0.f, 0.f,
                             1.f);
    EXPECT_EQ(expected, m);
}

TEST(QDCoordFrameTest, MatMulBoundBox)
{
    // The w of 7 must not carry over: the results below have w = 1.
    const QDVector4a in[2] = {QDVector4a(-1.f, 0.f, 2.f, 7.f), QDVector4a(3.f, 1.f, 4.f, 7.f)};
    QDMatrix4a m;
    m.setIdentity();
    QDVector4a out[2];
    matMulBoundBox(m, in, out);
    EXPECT_TRUE(out[0].equals4(QDVector4a(-1.f, 0.f, 2.f, 1.f), 0.f)) << out[0];
    EXPECT_TRUE(out[1].equals4(QDVector4a(3.f, 1.f, 4.f, 1.f), 0.f)) << out[1];

    // A quarter turn about Z (x goes to y) and a move.
    QDMatrix4 turn(QDQuaternion(QD_PI_BY_TWO, QDVector3::z_axis));
    turn.translate(QDVector3(10.f, 20.f, 30.f));
    m.loadu(turn);
    // The turn maps (x, y) to (-y, x). X then spans -1 to 0, moved to 9 to 10, Y spans -1 to 3,
    // moved to 19 to 23, and Z becomes 32 to 34. Transforming just the two given corners would
    // swap the X limits, so the minimum and maximum have to be found anew.
    matMulBoundBox(m, in, out);
    EXPECT_TRUE(out[0].equals3(QDVector4a(9.f, 19.f, 32.f), 1e-5f)) << out[0];
    EXPECT_TRUE(out[1].equals3(QDVector4a(10.f, 23.f, 34.f), 1e-5f)) << out[1];
}

} // namespace
