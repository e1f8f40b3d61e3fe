/*
 * Checks the three-component vector types in single and double precision, along with some two- and
 * four-component relatives. Most tests feed an operation a table or a few literal vectors and
 * compare the resulting components, plus the returned flag where an operation changes the vector
 * in place and reports on it. Exact comparison is used where a result must match to the bit, and a
 * tolerance where steps such as rotation or normalisation round.
 */
#include <cmath>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "qdquaternion.h"
#include "qdsd.h"
#include "qdvector2.h"
#include "qdvector3.h"
#include "qdvector3d.h"
#include "qdvector4.h"

namespace
{

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Compares within an absolute tolerance, component by component; a NaN in either vector fails, as
// no comparison with NaN holds.
void expectVec(const QDVector3& expected, const QDVector3& actual, float tolerance = 1e-6f)
{
    EXPECT_NEAR(expected.mV[VX], actual.mV[VX], tolerance) << actual;
    EXPECT_NEAR(expected.mV[VY], actual.mV[VY], tolerance) << actual;
    EXPECT_NEAR(expected.mV[VZ], actual.mV[VZ], tolerance) << actual;
}

TEST(QDVector3Test, ClampRaisesThenLowersAndReportsChange)
{
    QDVector3 v(-1.f, 0.5f, 2.f);
    EXPECT_TRUE(v.clamp(0.f, 1.f));
    EXPECT_EQ(QDVector3(0.f, 0.5f, 1.f), v);

    QDVector3 inside(0.5f, 0.5f, 0.5f);
    EXPECT_FALSE(inside.clamp(0.f, 1.f));
    EXPECT_EQ(QDVector3(0.5f, 0.5f, 0.5f), inside);
}

TEST(QDVector3Test, ClampLength)
{
    struct Case
    {
        QDVector3 in;
        float limit;
        QDVector3 out;
        bool result;
    };
    // (3, 4, 0) has length 5, so limit 1 scales it by 0.2. A NaN or infinite component cannot be
    // scaled back, so the whole vector becomes zero.
    const Case cases[] = {
        {{3.f, 4.f, 0.f}, 1.f, {0.6f, 0.8f, 0.f}, true},
        {{0.3f, 0.4f, 0.f}, 1.f, {0.3f, 0.4f, 0.f}, false},
        // Squares overflow: rescued to the limit but reported as unchanged.
        {{1e30f, 1e30f, 0.f}, 1.f, {0.70710677f, 0.70710677f, 0.f}, false},
        {{kNaN, 0.f, 0.f}, 1.f, {0.f, 0.f, 0.f}, true},
        {{kInf, 1.f, 0.f}, 1.f, {0.f, 0.f, 0.f}, true},
        // A negative limit shrinks an over-long vector to nothing.
        {{3.f, 4.f, 0.f}, -2.f, {0.f, 0.f, 0.f}, true},
    };
    for (const Case& c : cases)
    {
        QDVector3 v = c.in;
        EXPECT_EQ(c.result, v.clampLength(c.limit)) << c.in;
        expectVec(c.out, v);
    }
}

TEST(QDVector3Test, AbsReportsNegatives)
{
    QDVector3 v(-1.f, 2.f, -3.f);
    EXPECT_TRUE(v.abs());
    EXPECT_EQ(QDVector3(1.f, 2.f, 3.f), v);
    EXPECT_FALSE(v.abs());

    QDVector3d d(1.0, -2.0, 0.0);
    EXPECT_TRUE(d.abs());
    EXPECT_EQ(QDVector3d(1.0, 2.0, 0.0), d);
}

TEST(QDVector3Test, Quantize)
{
    QDVector3 zero;
    // Zero falls midway between two 16-bit steps of -1 to 1 (0.5 * 65535 = 32767.5), so a plain
    // floor would return about -0.000015; the result has to be exactly 0.
    zero.quantize16(-1.f, 1.f, -1.f, 1.f);
    EXPECT_EQ(0.f, zero.mV[VX]);
    EXPECT_EQ(0.f, zero.mV[VY]);
    EXPECT_EQ(0.f, zero.mV[VZ]);

    // Floor, not round: 0.999 * 255 = 254.7 falls to step 254.
    QDVector3 v(0.999f, 0.f, 0.f);
    v.quantize8(0.f, 1.f, 0.f, 1.f);
    EXPECT_FLOAT_EQ(254.f / 255.f, v.mV[VX]);
    EXPECT_EQ(0.f, v.mV[VY]);

    // Out of range values clamp first; z uses its own range.
    QDVector3 w(5.f, -5.f, 300.f);
    w.quantize16(-1.f, 1.f, 0.f, 256.f);
    EXPECT_FLOAT_EQ(1.f, w.mV[VX]);
    EXPECT_FLOAT_EQ(-1.f, w.mV[VY]);
    EXPECT_FLOAT_EQ(256.f, w.mV[VZ]);

    // An empty range must not convert a NaN to an integer.
    QDVector3 empty(0.5f, 0.5f, 0.5f);
    // The value's distance from the lower bound and the width of the range are both 0 here, and 0
    // / 0 is where the NaN would come from.
    empty.quantize16(0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_TRUE(empty.isFinite());
}

TEST(QDVector3Test, SnapRoundsHalvesAwayFromZero)
{
    // 0.25 is exact in binary, so 0.25 * 10 = 2.5 is a true tie; it goes to 3, and -2.5 goes to
    // -3.
    QDVector3 v(0.25f, -0.25f, 0.f);
    v.snap(1);
    EXPECT_EQ(QDVector3(0.3f, -0.3f, 0.f), v);

    QDVector3 w(1.5f, -2.5f, 2.4f);
    w.snap(0);
    EXPECT_EQ(QDVector3(2.f, -3.f, 2.f), w);

    // The first two values lie far beyond any 64-bit integer, so rounding through one would ruin
    // them; they must come back as they were.
    QDVector3 big(1e30f, kInf, 1.f);
    big.snap(2);
    EXPECT_EQ(1e30f, big.mV[VX]);
    EXPECT_EQ(kInf, big.mV[VY]);
    EXPECT_EQ(1.f, big.mV[VZ]);
}

TEST(QDVector3Test, RotationByQuaternionAndAngleAxis)
{
    // x forward turns to y left under a quarter turn about z.
    QDQuaternion q(QD_PI_BY_TWO, QDVector3::z_axis);
    expectVec(QDVector3(0.f, 1.f, 0.f), QDVector3::x_axis * q);

    QDVector3 v(1.f, 0.f, 0.f);
    v *= q;
    expectVec(QDVector3(0.f, 1.f, 0.f), v);

    QDVector3 r(1.f, 0.f, 0.f);
    r.rotVec(QD_PI_BY_TWO, 0.f, 0.f, 1.f);
    expectVec(QDVector3(0.f, 1.f, 0.f), r);

    // A zero angle or an exactly zero axis leaves the vector alone.
    QDVector3 same(1.f, 2.f, 3.f);
    same.rotVec(0.f, QDVector3::z_axis);
    same.rotVec(1.f, QDVector3::zero);
    EXPECT_EQ(QDVector3(1.f, 2.f, 3.f), same);

    // A non-unit quaternion scales by its squared length.
    expectVec(QDVector3(4.f, 0.f, 0.f), QDVector3::x_axis * QDQuaternion(0.f, 0.f, 0.f, 2.f));
}

TEST(QDVector3Test, RotVec3dUsesDoubleProduct)
{
    // A single-precision pi / 2 is off by about 4e-8, which at a radius of 1e6 moves x by about
    // 0.04; the tolerance of 0.1 leaves room for that.
    QDVector3d v(1.0e6, 0.0, 0.0);
    v.rotVec(QD_PI_BY_TWO, QDVector3d::z_axis);
    EXPECT_NEAR(0.0, v.mdV[VX], 0.1);
    EXPECT_NEAR(1.0e6, v.mdV[VY], 0.1);

    QDVector3d same(1.0, 2.0, 3.0);
    same.rotVec(0.0, 0.0, 0.0, 1.0);
    same.rotVec(1.0, 0.0, 0.0, 0.0);
    EXPECT_EQ(QDVector3d(1.0, 2.0, 3.0), same);
}

TEST(QDVector3Test, ScaleVecAndScaledVec)
{
    QDVector3 v(1.f, 2.f, 3.f);
    // scaledVec returns a new vector and leaves v as it was, whereas scaleVec multiplies in place.
    EXPECT_EQ(QDVector3(2.f, 6.f, 12.f), v.scaledVec(QDVector3(2.f, 3.f, 4.f)));
    EXPECT_EQ(QDVector3(1.f, 2.f, 3.f), v);
    v.scaleVec(QDVector3(2.f, 3.f, 4.f));
    EXPECT_EQ(QDVector3(2.f, 6.f, 12.f), v);

    QDVector4 w(1.f, 2.f, 3.f, 4.f);
    w.scaleVec(QDVector4(2.f, 2.f, 2.f, 2.f));
    EXPECT_EQ(QDVector4(2.f, 4.f, 6.f, 8.f), w);
}

TEST(QDVector3Test, Parse)
{
    struct Case
    {
        const char* text;
        bool ok;
        QDVector3 out;
    };
    // Preset output that no successful case parses to: a failed parse must leave it whole, even
    // when the first two numbers were readable.
    const QDVector3 keep(9.f, 9.f, 9.f);
    const Case cases[] = {
        {"1 2 3", true, {1.f, 2.f, 3.f}},   {"  1.5 -2 3e1", true, {1.5f, -2.f, 30.f}},
        {"1 2 3 4", true, {1.f, 2.f, 3.f}}, {"1 2", false, keep},
        {"x 1 2 3", false, keep},           {"", false, keep},
    };
    for (const Case& c : cases)
    {
        QDVector3 out = keep;
        EXPECT_EQ(c.ok, QDVector3::parseVector3(c.text, &out)) << c.text;
        EXPECT_EQ(c.out, out) << c.text;
    }
    EXPECT_FALSE(QDVector3::parseVector3("1 2 3", nullptr));

    QDVector3d d(7.0, 7.0, 7.0);
    // 123456789.123 does not fit a float, whose steps are 8 apart at that size, so a detour
    // through single precision would show.
    EXPECT_TRUE(QDVector3d::parseVector3d("0.1 0.2 123456789.123", &d));
    EXPECT_EQ(QDVector3d(0.1, 0.2, 123456789.123), d);
    EXPECT_FALSE(QDVector3d::parseVector3d("1 2", &d));
    EXPECT_EQ(QDVector3d(0.1, 0.2, 123456789.123), d);
}

TEST(QDVector3Test, AngleBetween2D)
{
    // A zero vector has no direction and is treated as perpendicular. For equal or opposite
    // vectors rounding can push a cosine just past 1 or -1, where acos gives NaN, so exactly 0 and
    // pi are asked for.
    EXPECT_FLOAT_EQ(QD_PI_BY_TWO, angle_between(QDVector2(1.f, 0.f), QDVector2(0.f, 0.f)));
    EXPECT_EQ(0.f, angle_between(QDVector2(3.f, 4.f), QDVector2(3.f, 4.f)));
    EXPECT_EQ(3.1415927f, angle_between(QDVector2(1.f, 0.f), QDVector2(-2.f, 0.f)));
    EXPECT_FLOAT_EQ(QD_PI_BY_TWO, angle_between(QDVector2(0.f, 2.f), QDVector2(5.f, 0.f)));

    EXPECT_EQ(25.f, dist_vec_squared(QDVector2(1.f, 1.f), QDVector2(4.f, 5.f)));
    EXPECT_EQ(QDVector2(2.f, 3.f), lerp(QDVector2(0.f, 1.f), QDVector2(4.f, 5.f), 0.5f));
}

TEST(QDVector3Test, BoxHelpers)
{
    const QDVector3 box[2] = {QDVector3(-1.f, -1.f, -1.f), QDVector3(1.f, 1.f, 1.f)};
    // Points on a face count as inside. Outside, each axis gives the signed distance past the
    // nearer face: -2 - (-1) = -1 and 3 - 1 = 2.
    EXPECT_EQ(QDVector3::zero, point_to_box_offset(QDVector3(0.5f, -1.f, 1.f), box));
    EXPECT_EQ(QDVector3(-1.f, 2.f, 0.f), point_to_box_offset(QDVector3(-2.f, 3.f, 0.f), box));

    EXPECT_TRUE(box_valid_and_non_zero(box));
    const QDVector3 zero_box[2];
    EXPECT_FALSE(box_valid_and_non_zero(zero_box));
    const QDVector3 nan_box[2] = {QDVector3(kNaN, 0.f, 0.f), QDVector3(1.f, 1.f, 1.f)};
    EXPECT_FALSE(box_valid_and_non_zero(nan_box));
    const QDVector3 inf_box[2] = {QDVector3(0.f, 0.f, 0.f), QDVector3(1.f, kInf, 1.f)};
    EXPECT_FALSE(box_valid_and_non_zero(inf_box));
}

TEST(QDVector3Test, NormalizeTreatsTinyLengthAsZero)
{
    // A length of 1e-8 counts as too short to give a direction, so the vector is zeroed instead of
    // scaled up to (1, 0, 0).
    QDVector3 tiny(1e-8f, 0.f, 0.f);
    tiny.normalize();
    EXPECT_EQ(QDVector3::zero, tiny);

    QDVector3 v(0.f, 3.f, 4.f);
    EXPECT_EQ(5.f, v.normalize());
    expectVec(QDVector3(0.f, 0.6f, 0.8f), v);
}

TEST(QDVector3Test, ConversionsAndStructuredForms)
{
    EXPECT_EQ(QDVector3(1.f, 2.f, 0.f), QDVector3(QDVector2(1.f, 2.f)));
    EXPECT_EQ(QDVector3(1.f, 2.f, 3.f), QDVector3(QDVector4(1.f, 2.f, 3.f, 4.f)));
    EXPECT_EQ(QDVector3(0.1f, 0.f, 0.f), QDVector3(QDVector3d(0.1, 0.0, 0.0)));
    EXPECT_EQ(QDVector3(1.f, 2.f, 3.f), vec4to3(QDVector4(1.f, 2.f, 3.f, 4.f)));

    QDVector3d d;
    d = QDVector4(0.1f, 2.f, 3.f, 4.f);
    // 0.1f widened to double differs from 0.1, so the assignment must carry the float's value over
    // unchanged.
    EXPECT_EQ(double(0.1f), d.mdV[VX]);

    QDSD sd = QDVector3(0.1f, -2.f, 3.5f).getValue();
    ASSERT_TRUE(sd.isArray());
    ASSERT_EQ(3u, sd.size());
    EXPECT_EQ(double(0.1f), sd[0].asReal());
    // Float to double and back is lossless, which allows an exact round trip.
    EXPECT_EQ(QDVector3(0.1f, -2.f, 3.5f), QDVector3(sd));

    QDSD dsd = QDVector3d(0.1, 0.2, 0.3).getValue();
    QDVector3d back(dsd);
    EXPECT_EQ(QDVector3d(0.1, 0.2, 0.3), back);

    QDVector2 v2;
    v2.setValue(QDVector2(1.5f, -2.f).getValue());
    EXPECT_EQ(QDVector2(1.5f, -2.f), v2);

    // Missing elements read as 0.
    QDSD short_sd;
    short_sd[0] = 1.0;
    EXPECT_EQ(QDVector3(1.f, 0.f, 0.f), QDVector3(short_sd));
}

TEST(QDVector3Test, StreamForm3d)
{
    std::ostringstream out;
    // Default stream formatting drops trailing zeros, so 1.0 prints as 1.
    out << QDVector3d(1.0, -2.5, 0.0);
    EXPECT_EQ("{ 1, -2.5, 0 }", out.str());
}

} // namespace
