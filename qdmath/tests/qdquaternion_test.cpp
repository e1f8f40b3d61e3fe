/*
 * Checks quaternion rotation from construction through products, blends and angle conversions to
 * packing and text. A quaternion is stored as x, y, z, w and turns row vectors from the right, so
 * the left factor of a product acts first, in agreement with the matrices. Since q and -q are the
 * same rotation, many tests look at which sign comes out, and the comparisons by component would
 * fail on the other one. Degenerate input, such as a zero axis or a zero quaternion, is expected
 * to give the identity or some other finite value, not NaN.
 */
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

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
    // An axis of nearly zero length has no direction, so the angle is ignored. In the next case
    // the fourth component, 5, is not part of the axis and does not rescue it.
    EXPECT_EQ(QDQuaternion::DEFAULT, QDQuaternion(1.f, QDVector3(0.f, 0.f, 1e-8f)));
    EXPECT_EQ(QDQuaternion::DEFAULT, QDQuaternion(2.f, QDVector4(0.f, 0.f, 0.f, 5.f)));
    // Starts from other values, so the check proves that setAngleAxis() writes the identity and
    // does not merely leave the quaternion alone.
    QDQuaternion q(0.1f, 0.2f, 0.3f, 0.4f);
    q.setAngleAxis(3.f, 0.f, 0.f, 0.f);
    EXPECT_EQ(QDQuaternion::DEFAULT, q);

    // The axis need not be of unit length.
    QDQuaternion half_turn(QD_PI, QDVector3(0.f, 0.f, 2.f));
    // Half of pi is a quarter turn, with sine 1 and cosine 0. Had the axis kept its length of 2, z
    // would be 2.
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
    // The result is the length before normalising, not the new length of 1.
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
    // The arguments are roll, pitch and yaw, as for the Euler constructor of the 3x3 matrix, so
    // the same two quarter turns must come out.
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

void expectQuat(const QDQuaternion& expected, const QDQuaternion& actual, float tolerance = 1e-6f)
{
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(expected.mQ[i], actual.mQ[i], tolerance) << "component " << i << " of " << actual;
    }
}

TEST(QDQuaternionTest, ShortestArc)
{
    struct Case
    {
        QDVector3 a;
        QDVector3 b;
        QDQuaternion expected;
    };
    // Opposite vectors have no unique axis between them, so a perpendicular one is picked: y for a
    // turn from x to -x, and x for a turn from z to -z. A zero vector gives no direction to turn
    // to, hence the identity.
    const Case cases[] = {
        {{1.f, 0.f, 0.f}, {2.f, 0.f, 0.f}, QDQuaternion::DEFAULT},
        {{1.f, 0.f, 0.f}, {-1.f, 0.f, 0.f}, {0.f, 1.f, 0.f, 0.f}},
        {{0.f, 0.f, 1.f}, {0.f, 0.f, -1.f}, {1.f, 0.f, 0.f, 0.f}},
        {{0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, QDQuaternion::DEFAULT},
        {{1.f, 0.f, 0.f}, {0.f, 0.f, 0.f}, QDQuaternion::DEFAULT},
    };
    for (const Case& c : cases)
    {
        // Filled with other values, so a case that returned without writing would be noticed.
        QDQuaternion q(0.1f, 0.2f, 0.3f, 0.4f);
        q.shortestArc(c.a, c.b);
        EXPECT_EQ(c.expected, q) << c.a << " to " << c.b;
    }

    // A general pair: the rotation is unit length and carries a onto b's
    // direction.
    const QDVector3 a(1.f, 2.f, -0.5f);
    const QDVector3 b(-3.f, 0.25f, 2.f);
    QDQuaternion q;
    q.shortestArc(a, b);
    EXPECT_NEAR(1.f, std::sqrt(dot(q, q)), 1e-6f);
    // A rotation keeps lengths, so the result has the direction of b but still the length of a.
    expectVec(b.normalized() * a.length(), a * q, 1e-5f);

    q.shortestArc(QDVector3::x_axis, QDVector3::y_axis);
    // The angle is 90 degrees, and the sine and cosine of half of it are both about 0.7071.
    expectQuat(QDQuaternion(0.f, 0.f, 0.70710677f, 0.70710677f), q);
}

TEST(QDQuaternionTest, ConstrainLimitsTheAngle)
{
    // The vector (1, 2, 2) has length 3, so this axis has unit length.
    const QDVector3 axis = QDVector3(1.f, 2.f, 2.f) / 3.f;

    // Within the limit: kept, apart from the sign.
    const QDQuaternion small(0.4f, axis);
    QDQuaternion q = small;
    q.constrain(1.f);
    EXPECT_EQ(small, q);
    // The same rotation with a negative w. It comes back with w positive, so constrain() may flip
    // the sign even when the angle is within the limit.
    q.set(-small.mQ[VX], -small.mQ[VY], -small.mQ[VZ], -small.mQ[VW]);
    q.constrain(1.f);
    EXPECT_EQ(small, q);

    // Beyond it: exactly the limit about the same axis.
    q = QDQuaternion(2.5f, axis);
    q.constrain(0.5f);
    // The quaternion stores half the angle, so a limit of 0.5 sets w to cos(0.25).
    EXPECT_EQ(std::cos(0.25f), q.mQ[VW]);
    float angle = 0.f;
    QDVector3 out_axis;
    q.getAngleAxis(&angle, out_axis);
    EXPECT_NEAR(0.5f, angle, 1e-6f);
    expectVec(axis, out_axis);

    // No vector part: nothing to scale, and no NaN.
    q.set(0.f, 0.f, 0.f, 0.5f);
    q.constrain(0.5f);
    EXPECT_TRUE(q.isFinite());
    EXPECT_EQ(std::cos(0.25f), q.mQ[VW]);
}

TEST(QDQuaternionTest, AngleAxis)
{
    // An impossible starting value, to show that the angle is written even when it is 0.
    float angle = -1.f;
    QDVector3 axis;
    QDQuaternion::DEFAULT.getAngleAxis(&angle, axis);
    EXPECT_EQ(0.f, angle);
    // The identity has no axis of its own, and z is reported in its place.
    EXPECT_EQ(QDVector3::z_axis, axis);

    // Negative w: the same rotation, reported with an angle in [0, pi].
    QDQuaternion(0.f, 0.f, -0.7071068f, -0.7071068f).getAngleAxis(&angle, axis);
    EXPECT_NEAR(QD_PI_BY_TWO, angle, 1e-6f);
    expectVec(QDVector3::z_axis, axis);

    // The axis comes back with unit length, whatever length was used to build the rotation.
    QDQuaternion(2.f, QDVector3(0.f, -3.f, 0.f)).getAngleAxis(&angle, axis);
    EXPECT_NEAR(2.f, angle, 1e-6f);
    expectVec(QDVector3(0.f, -1.f, 0.f), axis);
}

TEST(QDQuaternionTest, EulerAnglesInvertSetQuat)
{
    // The pitches stay between -pi/2 and pi/2 and the other angles between -pi and pi. Outside
    // these ranges another set of angles describes the same rotation, and the input would not come
    // back.
    const float angles[][3] = {
        {0.f, 0.f, 0.f}, {0.3f, -0.2f, 1.1f}, {-2.f, 1.2f, -3.f}, {1.f, -1.5f, 0.5f}, {3.f, 0.f, -0.1f}};
    for (const auto& in : angles)
    {
        QDQuaternion q;
        q.setQuat(in[0], in[1], in[2]);
        float roll = 0.f;
        float pitch = 0.f;
        float yaw = 0.f;
        q.getEulerAngles(&roll, &pitch, &yaw);
        EXPECT_NEAR(in[0], roll, 1e-5f);
        EXPECT_NEAR(in[1], pitch, 1e-5f);
        EXPECT_NEAR(in[2], yaw, 1e-5f);
    }

    // Gimbal lock: the roll is folded into the yaw.
    const float pitches[] = {QD_PI_BY_TWO, -QD_PI_BY_TWO};
    for (float p : pitches)
    {
        QDQuaternion q;
        q.setQuat(0.3f, p, 0.2f);
        float roll = -1.f;
        float pitch = 0.f;
        float yaw = 0.f;
        q.getEulerAngles(&roll, &pitch, &yaw);
        EXPECT_EQ(0.f, roll);
        EXPECT_EQ(p > 0.f ? 1.5707964f : -1.5707964f, pitch);
        QDQuaternion back;
        back.setQuat(roll, pitch, yaw);
        // The angles differ from the input, so the rotations are compared by what they do to a
        // vector.
        expectVec(QDVector3(0.3f, 0.4f, 0.5f) * q, QDVector3(0.3f, 0.4f, 0.5f) * back, 1e-5f);
    }
    QDQuaternion q;
    q.setQuat(0.3f, QD_PI_BY_TWO, 0.2f);
    float roll;
    float pitch;
    float yaw;
    q.getEulerAngles(&roll, &pitch, &yaw);
    // With the pitch at +90 degrees, roll and yaw turn about the same line, and their angles add
    // up: 0.3 + 0.2 = 0.5.
    EXPECT_NEAR(0.5f, yaw, 1e-5f);
}

TEST(QDQuaternionTest, Blends)
{
    // All rotations here share the z axis, so the angles blend like numbers: halfway between 0.4
    // and 1.6 is 1.0.
    const QDQuaternion a(0.4f, QDVector3(0.f, 0.f, 1.f));
    const QDQuaternion b(1.6f, QDVector3(0.f, 0.f, 1.f));
    const QDQuaternion neg_b(-b.mQ[VX], -b.mQ[VY], -b.mQ[VZ], -b.mQ[VW]);
    const QDQuaternion mid(1.f, QDVector3(0.f, 0.f, 1.f));

    expectQuat(mid, slerp(0.5f, a, b));
    expectQuat(b, slerp(1.f, a, b));
    // Against the negated end the blend takes the short way, from -a to
    // -b: the same rotations, negated.
    const QDQuaternion neg_mid(-mid.mQ[VX], -mid.mQ[VY], -mid.mQ[VZ], -mid.mQ[VW]);
    expectQuat(neg_mid, slerp(0.5f, a, neg_b));
    // Even at 0 the result is -a and not a, because the sign is chosen to suit the far end. It is
    // the same rotation, but code that compares components will see a jump.
    const QDQuaternion at_start = slerp(0.f, a, neg_b);
    expectQuat(QDQuaternion(-a.mQ[VX], -a.mQ[VY], -a.mQ[VZ], -a.mQ[VW]), at_start);

    // Halfway is the one point between the ends where normalised linear blending gives the same
    // angle as slerp, so the same expected value serves for both.
    expectQuat(mid, nlerp(0.5f, a, b));
    expectQuat(neg_mid, nlerp(0.5f, a, neg_b));
    QDQuaternion l = lerp(0.5f, a, b);
    expectQuat(mid, l);
    EXPECT_NEAR(1.f, std::sqrt(dot(l, l)), 1e-6f);

    // Nearly opposite: a plain linear blend, not normalised.
    const QDQuaternion p(0.f, 0.f, 0.f, 1.f);
    const QDQuaternion q(0.f, 0.f, 0.001f, -0.9999995f);
    const float t = 0.25f;
    const QDQuaternion r = nlerp(t, p, q);
    for (int i = 0; i < 4; ++i)
    {
        // The dot product of the two is negative, so p enters with its sign reversed. For w this
        // gives 0.25 * -0.9999995 - 0.75, very close to -1.
        EXPECT_FLOAT_EQ(t * q.mQ[i] - (1.f - t) * p.mQ[i], r.mQ[i]);
    }
}

TEST(QDQuaternionTest, MayaQComposesInTheNamedOrder)
{
    const float xd = 30.f;
    const float yd = -45.f;
    const float zd = 70.f;
    const QDQuaternion qx(xd * QD_DEG_TO_RAD, QDVector3::x_axis);
    const QDQuaternion qy(yd * QD_DEG_TO_RAD, QDVector3::y_axis);
    const QDQuaternion qz(zd * QD_DEG_TO_RAD, QDVector3::z_axis);
    const struct
    {
        QDQuaternion::Order order;
        QDQuaternion expected;
    } cases[] = {
        {QDQuaternion::XYZ, qx * qy * qz}, {QDQuaternion::YZX, qy * qz * qx},
        {QDQuaternion::ZXY, qz * qx * qy}, {QDQuaternion::XZY, qx * qz * qy},
        {QDQuaternion::YXZ, qy * qx * qz}, {QDQuaternion::ZYX, qz * qy * qx},
    };
    for (const auto& c : cases)
    {
        expectQuat(c.expected, mayaQ(xd, yd, zd, c.order));
    }
    // A value outside the enumeration gives the identity.
    EXPECT_EQ(QDQuaternion::DEFAULT, mayaQ(xd, yd, zd, static_cast<QDQuaternion::Order>(6)));

    // ZYX in degrees is the Euler rotation of setQuat in radians.
    QDQuaternion euler;
    euler.setQuat(xd * QD_DEG_TO_RAD, yd * QD_DEG_TO_RAD, zd * QD_DEG_TO_RAD);
    // This order yaws first, then pitches, then rolls, the same sequence the Euler matrix follows.
    expectQuat(euler, mayaQ(xd, yd, zd, QDQuaternion::ZYX));
}

TEST(QDQuaternionTest, StringToOrder)
{
    const struct
    {
        const char* text;
        QDQuaternion::Order order;
    } cases[] = {
        {"XYZ", QDQuaternion::XYZ},  {"yzx", QDQuaternion::YZX}, {"ZXY", QDQuaternion::ZXY},
        {"xzy", QDQuaternion::XZY},  {"YXZ", QDQuaternion::YXZ}, {"ZYX", QDQuaternion::ZYX},
        {"zyxw", QDQuaternion::ZYX}, {"Zyx", QDQuaternion::XYZ}, {"", QDQuaternion::XYZ},
        {"ZY", QDQuaternion::XYZ},   {"abc", QDQuaternion::XYZ},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.order, StringToOrder(c.text)) << '"' << c.text << '"';
    }
}

TEST(QDQuaternionTest, PackToThreeComponents)
{
    const struct
    {
        QDQuaternion q;
        QDVector3 packed;
    } cases[] = {
        {{0.f, 0.f, -0.6f, -0.8f}, {0.f, 0.f, 0.6f}},
        {{0.f, 0.f, 0.6f, 0.8f}, {0.f, 0.f, 0.6f}},
        {{0.f, 0.f, 1.2f, 1.6f}, {0.f, 0.f, 0.6f}},
        // A w of -0 is not negative.
        {{0.f, 0.f, 0.6f, -0.f}, {0.f, 0.f, 1.f}},
        {{0.f, 0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}},
    };
    for (const auto& c : cases)
    {
        expectVec(c.packed, c.q.packToVector3());
    }

    QDQuaternion q;
    // The squared length is 2, so 1 - 2 would put a negative number under the square root. The
    // result is w = 0 instead of NaN.
    q.unpackFromVector3(QDVector3(1.f, 1.f, 0.f));
    EXPECT_EQ(0.f, q.mQ[VW]);

    const QDQuaternion rot(2.f, QDVector3(1.f, -1.f, 3.f));
    q.unpackFromVector3(rot.packToVector3());
    expectQuat(rot, q);
    const QDQuaternion flipped(-rot.mQ[VX], -rot.mQ[VY], -rot.mQ[VZ], -rot.mQ[VW]);
    // The packed form does not keep the sign, so the negated quaternion comes back as the one with
    // positive w.
    q.unpackFromVector3(flipped.packToVector3());
    expectQuat(rot, q);
}

TEST(QDQuaternionTest, ParseQuat)
{
    const QDQuaternion untouched(0.1f, 0.2f, 0.3f, 0.4f);
    const struct
    {
        const char* text;
        bool ok;
        QDQuaternion expected;
    } cases[] = {
        {"0 0 0 0", true, QDQuaternion::DEFAULT},
        {"0 0 0 2", true, {0.f, 0.f, 0.f, 1.f}},
        {"0 0.6 0 0.8", true, {0.f, 0.6f, 0.f, 0.8f}},
        {"1 2 3", false, untouched},
        {"", false, untouched},
        {"a b c d", false, untouched},
        {"nan 0 0 1", false, untouched},
        {"1e39 0 0 1", false, untouched},
    };
    for (const auto& c : cases)
    {
        // Text that fails must leave the output as it was, so a caller can put a default there
        // beforehand. This covers missing components, words, NaN, and 1e39, which is too large for
        // a float.
        QDQuaternion out = untouched;
        EXPECT_EQ(c.ok, QDQuaternion::parseQuat(c.text, &out)) << '"' << c.text << '"';
        EXPECT_EQ(c.expected, out) << '"' << c.text << '"';
    }
    EXPECT_FALSE(QDQuaternion::parseQuat("0 0 0 1", nullptr));
}

} // namespace
