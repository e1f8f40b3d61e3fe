/*
 * Tests the conversion of vectors, colours and quaternions to structured data arrays and back.
 * Writers produce one real per component, and readers take an optional start index. Missing
 * elements or an unusable index read as zeros instead of failing, and a round trip must return
 * exactly the same values.
 */
#include <vector>

#include <gtest/gtest.h>

#include "qdmathsd.h"

namespace
{

QDSD reals(std::initializer_list<double> values)
{
    // Starts as an array, so an empty list would still give an array and not an undefined value.
    QDSD sd = QDSD::emptyArray();
    for (double v : values)
    {
        sd.append(QDSD(v));
    }
    return sd;
}

void expectReals(const std::vector<double>& expected, const QDSD& sd)
{
    ASSERT_TRUE(sd.isArray());
    // The sizes must match before the loop, which indexes sd by the expected count.
    ASSERT_EQ(expected.size(), sd.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_TRUE(sd[i].isReal()) << i;
        EXPECT_EQ(expected[i], sd[i].asReal()) << i;
    }
}

TEST(QDMathSDTest, Writers)
{
    expectReals({1.0, 2.0, 3.0}, qd_sd_from_vector3(QDVector3(1.f, 2.f, 3.f)));
    expectReals({1.0, 0.0, 0.0, 1.0}, qd_sd_from_color4(QDColor4(1.f, 0.f, 0.f, 1.f)));
    expectReals({0.5, -2.0, 3.0, 0.25}, qd_sd_from_vector4(QDVector4(0.5f, -2.f, 3.f, 0.25f)));
    expectReals({0.0, 0.0, 0.0, 2.0}, qd_sd_from_quaternion(QDQuaternion(0.f, 0.f, 0.f, 2.f)));
    // 1e300 is beyond the range of a float, so this writer must keep doubles throughout.
    expectReals({0.1, 1e300, -3.0}, qd_sd_from_vector3d(QDVector3d(0.1, 1e300, -3.0)));
    // Floats widen exactly.
    expectReals({double(0.1f), 0.0, 0.0}, qd_sd_from_vector3(QDVector3(0.1f, 0.f, 0.f)));
}

TEST(QDMathSDTest, Readers)
{
    // Start index 1 skips the leading 9.
    EXPECT_EQ(QDVector3(1.f, 2.f, 3.f), qd_vector3_from_sd(reals({9, 1, 2, 3}), 1));
    EXPECT_EQ(QDVector3(1.f, 2.f, 0.f), qd_vector3_from_sd(reals({1, 2})));
    EXPECT_EQ(QDVector3(0.f, 0.f, 0.f), qd_vector3_from_sd(QDSD()));
    EXPECT_EQ(QDVector3(0.f, 0.f, 0.f), qd_vector3_from_sd(reals({1, 2, 3}), -1));
    // With the largest int as start index, adding the component offset would overflow, so the
    // range has to be checked without that sum.
    EXPECT_EQ(QDVector3(0.f, 0.f, 0.f), qd_vector3_from_sd(reals({1, 2, 3}), 2147483647));

    const QDVector4 v4 = qd_vector4_from_sd(reals({0, 4, 3, 2, 1}), 1);
    EXPECT_EQ(4.f, v4.mV[VX]);
    EXPECT_EQ(1.f, v4.mV[VW]);

    const QDQuaternion q = qd_quaternion_from_sd(reals({0, 0, 0, 2}));
    // The length of 2 survives: reading doesn't normalise the quaternion.
    EXPECT_EQ(QDQuaternion(0.f, 0.f, 0.f, 2.f), q);
}

TEST(QDMathSDTest, RoundTripsAreExact)
{
    // The third value has more digits than a float can hold, so a detour through float would fail
    // the exact comparison.
    const QDVector3d vd(0.1, -1.0 / 3.0, 123456789.123456789);
    const QDVector3d back_d = qd_vector3d_from_sd(qd_sd_from_vector3d(vd));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(vd.mdV[i], back_d.mdV[i]);
    }
    const QDVector3 v(0.1f, -1.f / 3.f, 3.4e38f);
    EXPECT_EQ(v, qd_vector3_from_sd(qd_sd_from_vector3(v)));
    const QDQuaternion q(0.1f, 0.2f, 0.3f, 0.9f);
    EXPECT_EQ(q, qd_quaternion_from_sd(qd_sd_from_quaternion(q)));
}

} // namespace
