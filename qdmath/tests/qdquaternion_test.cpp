#include <sstream>

#include <gtest/gtest.h>

#include "qdmatrix3.h"
#include "qdquaternion.h"
#include "qdsd.h"

namespace
{

void expectVec(const QDVector3& expected, const QDVector3& actual, float tolerance = 1e-6f)
{
    EXPECT_NEAR(expected.mV[VX], actual.mV[VX], tolerance) << actual;
    EXPECT_NEAR(expected.mV[VY], actual.mV[VY], tolerance) << actual;
    EXPECT_NEAR(expected.mV[VZ], actual.mV[VZ], tolerance) << actual;
}

TEST(QDQuaternionTest, AngleAxisWithZeroAxisIsIdentity)
{
    EXPECT_EQ(QDQuaternion::DEFAULT, QDQuaternion(1.f, QDVector3(0.f, 0.f, 1e-8f)));
    EXPECT_EQ(QDQuaternion::DEFAULT, QDQuaternion(2.f, QDVector4(0.f, 0.f, 0.f, 5.f)));
    QDQuaternion q(0.1f, 0.2f, 0.3f, 0.4f);
    q.setAngleAxis(3.f, 0.f, 0.f, 0.f);
    EXPECT_EQ(QDQuaternion::DEFAULT, q);

    // The axis need not be of unit length.
    QDQuaternion half_turn(QD_PI, QDVector3(0.f, 0.f, 2.f));
    EXPECT_NEAR(1.f, half_turn.mQ[VZ], 1e-7f);
    EXPECT_NEAR(0.f, half_turn.mQ[VW], 1e-7f);
}

TEST(QDQuaternionTest, Normalize)
{
    QDQuaternion zero(0.f, 0.f, 0.f, 0.f);
    zero.normalize();
    EXPECT_EQ(QDQuaternion::DEFAULT, zero);

    // Within 1e-6 of unit length: left bit for bit.
    QDQuaternion near(0.f, 0.f, 0.f, 1.0000005f);
    near.normalize();
    EXPECT_EQ(1.0000005f, near.mQ[VW]);

    QDQuaternion two(0.f, 0.f, 0.f, 2.f);
    EXPECT_EQ(2.f, two.normalize());
    EXPECT_EQ(QDQuaternion::DEFAULT, two);
}

TEST(QDQuaternionTest, ProductAppliesLeftOperandFirst)
{
    QDQuaternion yaw(QD_PI_BY_TWO, QDVector3::z_axis);
    QDQuaternion roll(QD_PI_BY_TWO, QDVector3::x_axis);
    // x → y under the yaw, then y → z under the roll.
    expectVec(QDVector3::z_axis, QDVector3::x_axis * (yaw * roll));
    expectVec((QDVector3::x_axis * yaw) * roll, QDVector3::x_axis * (yaw * roll));
    // The other order: x stays under the roll, then turns to y.
    expectVec(QDVector3::y_axis, QDVector3::x_axis * (roll * yaw));

    QDVector3d vd = QDVector3d(1.0, 0.0, 0.0) * yaw;
    EXPECT_NEAR(0.0, vd.mdV[VX], 1e-7);
    EXPECT_NEAR(1.0, vd.mdV[VY], 1e-7);
}

TEST(QDQuaternionTest, MatrixAgreesWithVectorRotation)
{
    QDQuaternion q(0.9f, QDVector3(1.f, -2.f, 0.5f));
    QDMatrix3 m = q.getMatrix3();
    const QDVector3 v(0.3f, -1.f, 2.f);
    expectVec(v * q, v * m, 1e-5f);

    // Three axes of a rotation give back the rotation.
    QDQuaternion from_axes(m.getFwdRow(), m.getLeftRow(), m.getUpRow());
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(q.mQ[i], from_axes.mQ[i], 1e-6f);
    }
}

TEST(QDQuaternionTest, EulerMatchesMatrixEuler)
{
    QDQuaternion q;
    q.setQuat(0.f, 0.f, QD_PI_BY_TWO);
    expectVec(QDVector3::y_axis, QDVector3::x_axis * q);
    q.setQuat(QD_PI_BY_TWO, 0.f, 0.f);
    expectVec(QDVector3::z_axis, QDVector3::y_axis * q);
}

TEST(QDQuaternionTest, StructuredAndTextForms)
{
    QDSD sd = QDQuaternion(0.f, 0.f, 0.f, 2.f).getValue();
    ASSERT_EQ(4u, sd.size());
    // Read back without normalising.
    EXPECT_EQ(QDQuaternion(0.f, 0.f, 0.f, 2.f), QDQuaternion(sd));

    std::ostringstream out;
    out << QDQuaternion::DEFAULT;
    EXPECT_EQ("{ 0, 0, 0, 1 }", out.str());
}

} // namespace
