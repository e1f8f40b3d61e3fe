/*
 * Pins down how the volume parameter classes clamp, round, validate, order and serialise shape
 * values. The setters return a verdict and store a usable value separately: a refused request
 * still leaves a legal value behind, and an accepted one may be adjusted, so tests read the getter
 * back as well as the result. Some limits depend on values set earlier, so the type comes first,
 * then ratio, taper and revolutions, and last radius offset and skew. Later tests cover warnings,
 * comparison, convexity, the QDSD round trip with bad input, and the printed form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "qdlogcapture.h"
#include "qdsd.h"
#include "qdvolumeparams.h"

namespace
{

// Sets the type before anything else, because the limits for hollow, ratio and radius offset
// follow from it. The result of setType is dropped, so an unknown code would be replaced and not
// reported here.
QDVolumeParams makeParams(std::uint8_t profile, std::uint8_t path)
{
    QDVolumeParams params;
    params.setType(profile, path);
    return params;
}

TEST(QDVolumeParamsTest, ProfileCutClampsAndQuantises)
{
    struct Case
    {
        float begin, end;
        bool result;
        float stored_begin, stored_end;
    };
    // The cut keeps a gap of at least 0.02, and a gap of about 0.015 is snapped up without
    // failing. For 0.5 to 0.515, begin becomes 0.515 - 0.02 = 0.495, which float arithmetic puts a
    // hair lower, so rounding down to steps of 0.00001 stores 0.49499. Overshooting 0 or 1 by
    // 0.0005 is tolerated.
    const Case cases[] = {
        {0.99f, 1.f, false, 0.98f, 1.f},       {0.f, 0.0149f, true, 0.f, 0.02f},
        {0.f, 0.0148f, false, 0.f, 0.02f},     {0.5f, 0.515f, true, 0.49499f, 0.515f},
        {0.5f, 0.51f, false, 0.48999f, 0.51f}, {0.123456789f, 1.f, true, 0.12345f, 1.f},
        {-0.0005f, 1.0005f, true, 0.f, 1.f},   {-0.5f, 2.f, false, 0.f, 1.f},
    };
    for (const Case& c : cases)
    {
        QDVolumeParams params;
        EXPECT_EQ(c.result, params.setBeginAndEndS(c.begin, c.end)) << c.begin << " " << c.end;
        EXPECT_FLOAT_EQ(c.stored_begin, params.getBeginS()) << c.begin << " " << c.end;
        EXPECT_FLOAT_EQ(c.stored_end, params.getEndS()) << c.begin << " " << c.end;
    }
}

TEST(QDVolumeParamsTest, PathCutIsClampedButNotQuantised)
{
    QDVolumeParams params;
    EXPECT_TRUE(params.setBeginAndEndT(0.123456789f, 0.9f));
    // Compared exactly on purpose: the same begin given to the profile is stored as 0.12345.
    EXPECT_EQ(0.123456789f, params.getBeginT());
    // The 0.0149 snap is the profile's alone.
    EXPECT_FALSE(params.setBeginAndEndT(0.f, 0.0149f));
    // The minimum gap of 0.02 holds for the path too, even though the call reported failure.
    EXPECT_EQ(0.02f, params.getEndT());
}

TEST(QDVolumeParamsTest, HollowLimitDependsOnHoleAndCurve)
{
    struct Case
    {
        std::uint8_t profile;
        float hollow;
        bool result;
        float stored;
    };
    // A square hole in a circle or triangle stops at 0.7, while the other combinations here reach
    // 0.95. An excess of 0.0005 is clamped and still accepted. Rounding down, as from 0.333333 to
    // 0.33333, does not count as failure.
    const Case cases[] = {
        {QD_PCODE_PROFILE_CIRCLE | QD_PCODE_HOLE_SQUARE, 0.9f, false, 0.7f},
        {QD_PCODE_PROFILE_CIRCLE | QD_PCODE_HOLE_SAME, 0.9f, true, 0.9f},
        {QD_PCODE_PROFILE_SQUARE | QD_PCODE_HOLE_SQUARE, 0.95f, true, 0.95f},
        {QD_PCODE_PROFILE_TRIANGLE_B | QD_PCODE_HOLE_SQUARE, 0.7005f, true, 0.7f},
        {QD_PCODE_PROFILE_SQUARE, 0.9505f, true, 0.95f},
        {QD_PCODE_PROFILE_SQUARE, -0.1f, false, 0.f},
        {QD_PCODE_PROFILE_SQUARE, 0.333333f, true, 0.33333f},
    };
    for (const Case& c : cases)
    {
        QDVolumeParams params = makeParams(c.profile, QD_PCODE_PATH_LINE);
        // The cast makes the code print as a number; a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(c.result, params.setHollow(c.hollow)) << int(c.profile) << " " << c.hollow;
        EXPECT_FLOAT_EQ(c.stored, params.getHollow()) << int(c.profile) << " " << c.hollow;
    }
}

TEST(QDVolumeParamsTest, RangeSettersUseTolerance)
{
    QDVolumeParams params;
    // An overshoot of 0.0009 is within tolerance, so the call succeeds, yet the stored value is
    // the limit itself.
    EXPECT_TRUE(params.setTwistBegin(-1.0009f));
    EXPECT_EQ(-1.f, params.getTwistBegin());
    EXPECT_FALSE(params.setTwistEnd(1.5f));
    // getTwist returns the end twist; the begin twist has its own getter.
    EXPECT_EQ(1.f, params.getTwist());
    EXPECT_FALSE(params.setRevolutions(0.5f));
    EXPECT_EQ(1.f, params.getRevolutions());
    EXPECT_TRUE(params.setTaperX(0.3f));
    EXPECT_FALSE(params.setTaperY(-2.f));
    EXPECT_EQ(-1.f, params.getTaperY());
    // Both halves of a two-value setter are clamped even when the first fails.
    EXPECT_FALSE(params.setShear(0.6f, -0.6f));
    EXPECT_EQ(0.5f, params.getShearX());
    EXPECT_EQ(-0.5f, params.getShearY());
}

TEST(QDVolumeParamsTest, RatioBoundsFollowPathAndProfile)
{
    QDVolumeParams line = makeParams(QD_PCODE_PROFILE_SQUARE, QD_PCODE_PATH_LINE);
    EXPECT_TRUE(line.setRatio(2.f, 0.f));

    QDVolumeParams torus = makeParams(QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_CIRCLE);
    // Both values are out of bounds for a full circle swept along a circle, so X drops to 1 and Y
    // rises to 0.05.
    EXPECT_FALSE(torus.setRatio(2.f, 0.01f));
    EXPECT_EQ(1.f, torus.getRatioX());
    EXPECT_EQ(0.05f, torus.getRatioY());
    // X is legal this time, so the failure comes from Y alone, whose upper bound is 0.5.
    EXPECT_FALSE(torus.setRatio(1.f, 0.6f));
    EXPECT_EQ(0.5f, torus.getRatioY());

    // Same path as the torus, but the half circle profile lifts the tighter bounds, so X = 2 and Y
    // = 0 pass.
    QDVolumeParams half = makeParams(QD_PCODE_PROFILE_CIRCLE_HALF, QD_PCODE_PATH_CIRCLE);
    EXPECT_TRUE(half.setRatio(2.f, 0.f));
}

TEST(QDVolumeParamsTest, RadiusOffsetLimit)
{
    QDVolumeParams line = makeParams(QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_LINE);
    // A line path has no radius to offset: the request succeeds, but 0 is stored.
    EXPECT_TRUE(line.setRadiusOffset(0.3f));
    EXPECT_EQ(0.f, line.getRadiusOffset());

    struct Case
    {
        float offset;
        bool result;
        float stored;
    };
    // With ratio Y at 0.25 the limit is 2/3, which matches 1 - 0.25 / (1 - 0.25). Asking for 0.7
    // overshoots by about 0.03 and is accepted after clamping; 0.9 overshoots by about 0.23 and is
    // refused.
    const Case cases[] = {
        {0.9f, false, 0.6666667f},
        {0.7f, true, 0.6666667f},
        {-0.7f, true, -0.6666667f},
        {0.5f, true, 0.5f},
    };
    for (const Case& c : cases)
    {
        QDVolumeParams torus = makeParams(QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_CIRCLE);
        // The ratio must be in place first, because the offset limit is worked out from it.
        torus.setRatio(1.f, 0.25f);
        EXPECT_EQ(c.result, torus.setRadiusOffset(c.offset)) << c.offset;
        EXPECT_FLOAT_EQ(c.stored, torus.getRadiusOffset()) << c.offset;
    }

    // A taper of the same sign widens the limit; the opposite sign does not.
    QDVolumeParams tapered = makeParams(QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_CIRCLE);
    tapered.setRatio(1.f, 0.25f);
    tapered.setTaperY(0.5f);
    EXPECT_TRUE(tapered.setRadiusOffset(0.8f));
    EXPECT_FLOAT_EQ(0.8f, tapered.getRadiusOffset());
    // Against the positive taper the limit falls back to 2/3, the same as without taper.
    EXPECT_FALSE(tapered.setRadiusOffset(-0.9f));
    EXPECT_FLOAT_EQ(-0.6666667f, tapered.getRadiusOffset());
}

TEST(QDVolumeParamsTest, RadiusOffsetStaysFiniteForUnclampedHoleSize)
{
    QDVolumeParams torus = makeParams(QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_CIRCLE);
    // Writing the path scale directly skips the 0.5 cap that setRatio applies to this type. At a
    // hole size of 1, a term such as y / (1 - y) would divide by zero, so the offset has to be
    // refused and stored as 0.
    torus.getPathParams().setScaleY(1.f);
    EXPECT_FALSE(torus.setRadiusOffset(0.5f));
    EXPECT_EQ(0.f, torus.getRadiusOffset());
}

TEST(QDVolumeParamsTest, SkewMinimumDependsOnRevolutions)
{
    QDVolumeParams params = makeParams(QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_CIRCLE);
    // Ratio X and revolutions come before skew. With 1 and 2 the smallest magnitude is 2/3, which
    // matches 1 - 1 / (2 * 1 + 1).
    params.setRatio(1.f, 0.5f);
    params.setRevolutions(2.f);
    EXPECT_FALSE(params.setSkew(0.1f));
    EXPECT_FLOAT_EQ(0.6666667f, params.getSkew());
    // Zero has no sign to keep, so it is raised to the positive minimum; -0.1 below goes to the
    // negative one.
    EXPECT_FALSE(params.setSkew(0.f));
    EXPECT_FLOAT_EQ(0.6666667f, params.getSkew());
    EXPECT_FALSE(params.setSkew(-0.1f));
    EXPECT_FLOAT_EQ(-0.6666667f, params.getSkew());
    // Only about 0.007 short of the minimum, so it is raised and still accepted.
    EXPECT_TRUE(params.setSkew(0.66f));
    EXPECT_FLOAT_EQ(0.6666667f, params.getSkew());
    // Too large a skew is cut to 0.95 and reported as success, unlike setTwistEnd(1.5f), which
    // returns false.
    EXPECT_TRUE(params.setSkew(2.f));
    EXPECT_FLOAT_EQ(0.95f, params.getSkew());

    // A single revolution has no minimum skew, so 0.1 is stored as given.
    params.setRevolutions(1.f);
    EXPECT_TRUE(params.setSkew(0.1f));
    EXPECT_FLOAT_EQ(0.1f, params.getSkew());
}

TEST(QDVolumeParamsTest, SetTypeReplacesBadCodes)
{
    struct Case
    {
        std::uint8_t profile, path;
        bool result;
        std::uint8_t stored_profile, stored_path;
        const char* warning;
    };
    // A bad part is replaced by the square profile or the line path, and a bad hole resets the
    // whole profile byte, as 0x41 becomes 0x01. The messages hold the code as a raw byte, not as
    // digits. 0x8f is kept with its low bits intact, while 0x90 is refused.
    const Case cases[] = {
        {0x07, 0x10, false, 0x01, 0x10,
         "QDVolumeParams::setType changing bad profile type (\x07) to be QD_PCODE_PROFILE_SQUARE"},
        {0x41, 0x10, false, 0x01, 0x10, "changing bad hole type"},
        {0x01, 0x90, false, 0x01, 0x10,
         "QDVolumeParams::setType changing bad path (\x90) to be QD_PCODE_PATH_LINE"},
        {0x01, 0x05, false, 0x01, 0x10, "changing bad path"},
        {0x35, 0x8f, true, 0x35, 0x8f, nullptr},
    };
    for (const Case& c : cases)
    {
        // One capture per row, so a warning from one row cannot satisfy or spoil the check of
        // another.
        qdtest::LogCapture log;
        QDVolumeParams params;
        EXPECT_EQ(c.result, params.setType(c.profile, c.path)) << int(c.profile) << " " << int(c.path);
        EXPECT_EQ(c.stored_profile, params.getProfileParams().getCurveType());
        EXPECT_EQ(c.stored_path, params.getPathParams().getCurveType());
        if (c.warning)
        {
            EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, c.warning)) << int(c.profile) << " " << int(c.path);
        }
        else
        {
            EXPECT_EQ(0u, log.size());
        }
    }
}

TEST(QDVolumeParamsTest, EqualityAndOrder)
{
    QDVolumeParams a;
    QDVolumeParams b;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b);

    // With all else equal, the sculpt type alone must decide the order.
    b.mSculptType = 3;
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);

    // A path difference decides before the profile.
    QDVolumeParams c;
    // The two differences pull in opposite directions: c has the smaller path scale but the larger
    // hollow. Only an order that looks at the path first puts c before d.
    c.getPathParams().setScaleX(0.5f);
    c.getProfileParams().setHollow(0.5f);
    QDVolumeParams d;
    d.getProfileParams().setHollow(0.1f);
    EXPECT_TRUE(c < d);
    EXPECT_FALSE(d < c);

    // The path order looks at scale before the cut.
    QDPathParams p1;
    QDPathParams p2;
    p1.setScaleY(0.9f);
    p2.setBegin(0.5f);
    EXPECT_TRUE(p1 < p2);

    QDVolumeParams nan_params;
    // Set on the path object, past the clamping of the volume's setSkew. Equality has to compare
    // floats by value, so an object holding NaN is not equal even to itself; a shortcut on
    // identity would break this.
    nan_params.getPathParams().setSkew(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(nan_params == nan_params);
}

TEST(QDVolumeParamsTest, IsConvex)
{
    QDVolumeParams box;
    EXPECT_TRUE(box.isConvex());

    QDVolumeParams twisted = box;
    twisted.setTwistEnd(0.5f);
    EXPECT_FALSE(twisted.isConvex());

    QDVolumeParams cut = box;
    // Taking a quarter out of the square's outline leaves a notch, so the solid is no longer
    // convex.
    cut.setBeginAndEndS(0.f, 0.75f);
    EXPECT_FALSE(cut.isConvex());

    QDVolumeParams torus = makeParams(QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_CIRCLE);
    EXPECT_FALSE(torus.isConvex());
    // A half circle swept all the way round gives a ball; stopping at 0.75 below opens a wedge in
    // it.
    QDVolumeParams sphere = makeParams(QD_PCODE_PROFILE_CIRCLE_HALF, QD_PCODE_PATH_CIRCLE);
    EXPECT_TRUE(sphere.isConvex());
    sphere.setBeginAndEndT(0.f, 0.75f);
    EXPECT_FALSE(sphere.isConvex());

    QDVolumeParams sculpted = box;
    QDUUID id;
    id.mData[0] = 1;
    sculpted.setSculptID(id, QD_SCULPT_TYPE_SPHERE);
    EXPECT_FALSE(sculpted.isConvex());
    EXPECT_TRUE(sculpted.isSculpt());
    EXPECT_FALSE(sculpted.isMeshSculpt());
    // The mirror flag shares the value with the type, so the mesh check has to see past the flag
    // bits.
    sculpted.setSculptID(id, QD_SCULPT_TYPE_MESH | QD_SCULPT_FLAG_MIRROR);
    EXPECT_TRUE(sculpted.isMeshSculpt());
}

TEST(QDVolumeParamsTest, QDSDRoundTrip)
{
    QDVolumeParams params =
        makeParams(QD_PCODE_PROFILE_CIRCLE | QD_PCODE_HOLE_TRIANGLE, QD_PCODE_PATH_CIRCLE);
    // Gives the fields non-default values, so that a key lost in either direction makes the final
    // comparison fail. The setters' results are ignored because the test compares what was stored,
    // not what was asked for.
    params.setBeginAndEndS(0.125f, 0.75f);
    params.setBeginAndEndT(0.25f, 0.5f);
    params.setHollow(0.5f);
    params.setRatio(0.75f, 0.25f);
    params.setShear(0.1f, -0.2f);
    params.setTwistBegin(-0.25f);
    params.setTwistEnd(0.5f);
    params.setTaperX(0.25f);
    params.setTaperY(-0.5f);
    params.setRevolutions(1.5f);
    params.setRadiusOffset(0.25f);
    params.setSkew(0.5f);
    QDUUID id;
    id.generate();
    params.setSculptID(id, QD_SCULPT_TYPE_TORUS | QD_SCULPT_FLAG_INVERT);

    const QDSD sd = params.asQDSD();
    EXPECT_EQ(QD_PCODE_PROFILE_CIRCLE | QD_PCODE_HOLE_TRIANGLE, sd["profile"]["curve"].asInteger());
    // The key "twist" carries the end twist; the begin twist has a key of its own.
    EXPECT_DOUBLE_EQ(0.5, sd["path"]["twist"].asReal());
    EXPECT_DOUBLE_EQ(-0.25, sd["path"]["twist_begin"].asReal());
    EXPECT_EQ(id, sd["sculpt"]["id"].asUUID());
    EXPECT_EQ(QD_SCULPT_TYPE_TORUS | QD_SCULPT_FLAG_INVERT, sd["sculpt"]["type"].asInteger());

    QDVolumeParams copy;
    EXPECT_TRUE(copy.fromQDSD(sd));
    EXPECT_TRUE(copy == params) << copy << " vs " << params;
}

TEST(QDVolumeParamsTest, ProfileFromQDSDQuantises)
{
    struct Case
    {
        double begin, end;
        float stored_begin, stored_end;
    };
    // A cut with begin equal to end at either extreme is read as the full range 0 to 1. Other
    // values are rounded down to five decimals.
    const Case cases[] = {
        {1.0, 1.0, 0.f, 1.f},
        {0.0, 0.0, 0.f, 1.f},
        {0.123456789, 0.987654321, 0.12345f, 0.98765f},
    };
    for (const Case& c : cases)
    {
        QDSD sd;
        // Wider than a byte: only the low eight bits, 0x01, survive as the curve type.
        sd["curve"] = 0x101;
        sd["begin"] = c.begin;
        sd["end"] = c.end;
        sd["hollow"] = 0.123456789;
        QDProfileParams profile;
        EXPECT_TRUE(profile.fromQDSD(sd));
        EXPECT_EQ(0x01, profile.getCurveType());
        EXPECT_FLOAT_EQ(c.stored_begin, profile.getBegin());
        EXPECT_FLOAT_EQ(c.stored_end, profile.getEnd());
        EXPECT_FLOAT_EQ(0.12345f, profile.getHollow());
    }
}

TEST(QDVolumeParamsTest, QuantisedValuesReadBackUnchanged)
{
    // Truncating 0.57095f * 100000 gave 57094: every read moved the hollow
    // one step down.
    QDSD sd;
    sd["curve"] = 0x30;
    sd["begin"] = 0.0;
    sd["end"] = 1.0;
    sd["hollow"] = 0.5709551615;
    QDProfileParams first;
    first.fromQDSD(sd);
    EXPECT_FLOAT_EQ(0.57095f, first.getHollow());
    // Steps of 7 share no factor with 10, so the last digit of the step runs through all ten
    // values while the loop stays at 14286 rounds.
    for (int step = 0; step < 100000; step += 7)
    {
        sd["begin"] = step / 100000.0;
        // From step 50001 on, begin is larger than end. That is fine here, since the test asks
        // only that a second read changes nothing, not which cut is stored.
        sd["end"] = (100000 - step) / 100000.0;
        sd["hollow"] = 0.95 * step / 100000.0 + 1e-7;
        QDProfileParams once;
        once.fromQDSD(sd);
        QDProfileParams twice;
        twice.fromQDSD(once.asQDSD());
        // The first read may round; the second must not. ASSERT stops at the first bad step
        // instead of reporting thousands.
        ASSERT_TRUE(twice == once) << step << ": " << once << " became " << twice;
    }
}

TEST(QDVolumeParamsTest, FromQDSDRejectsOutsideValues)
{
    qdtest::LogCapture log;
    QDVolumeParams good;
    // Starts from valid data, so the values changed below are the only cause of the failure.
    QDSD sd = good.asQDSD();
    sd["profile"]["curve"] = 0x09;
    sd["profile"]["hollow"] = 50.0;
    sd["path"]["curve"] = 0x05;
    sd["path"]["revolutions"] = 1e9;
    // Infinity is not treated as a very large twist, which would clamp to 1; like NaN, it ends up
    // as 0.
    sd["path"]["twist"] = std::numeric_limits<double>::infinity();
    sd["path"]["skew"] = std::numeric_limits<double>::quiet_NaN();

    QDVolumeParams params;
    EXPECT_FALSE(params.fromQDSD(sd));
    EXPECT_EQ(QD_PCODE_PROFILE_SQUARE, params.getProfileParams().getCurveType());
    EXPECT_EQ(QD_PCODE_PATH_LINE, params.getPathParams().getCurveType());
    // The finite values are clamped to their limits: 0.95 for a square without a hole code, and 4
    // revolutions.
    EXPECT_FLOAT_EQ(0.95f, params.getHollow());
    EXPECT_EQ(4.f, params.getRevolutions());
    EXPECT_EQ(0.f, params.getTwist());
    EXPECT_EQ(0.f, params.getSkew());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "changing bad profile type"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "changing bad path"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "out of range"));
}

TEST(QDVolumeParamsTest, TextForm)
{
    QDVolumeParams params = makeParams(QD_PCODE_PROFILE_SQUARE | QD_PCODE_HOLE_CIRCLE, QD_PCODE_PATH_LINE);
    params.setHollow(0.5f);
    params.setTwistEnd(0.25f);
    std::ostringstream out;
    out << params;
    // The whole string is matched, so field order and spacing are fixed. Types print in decimal:
    // 17 is 0x11, the square 0x01 plus the circle hole 0x10, and 16 is the line path 0x10.
    EXPECT_EQ(
        "{profileparams = {type=17, begin=0, end=1, hollow=0.5}, pathparams = {type=16, begin=0, end=1, "
        "twist=0.25, scale={ 1, 1 }, shear={ 0, 0 }, twist_begin=0, radius_offset=0, taper={ 0, 0 }, "
        "revolutions=1, skew=0}}",
        out.str());
}

} // namespace
