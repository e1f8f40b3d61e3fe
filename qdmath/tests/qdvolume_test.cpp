/*
 * Tests how a volume is built from a 2D profile swept along a path, from outline points up to
 * finished faces. Profile tests pin down points and face ranges, path tests the positions, scales
 * and openness, and volume tests the mesh grid (path points times profile points) and the faces
 * cut from it. Sculpted volumes come last: they start without faces, and a later sculpt call takes
 * grid size and points from an image map. Point counts predicted without building are checked
 * against real builds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "qdlogcapture.h"
#include "qdpointer.h"
#include "qdvolume.h"

namespace
{

// The defaults give an uncut, solid profile; begin and end are fractions of the way round.
QDProfileParams profileParams(std::uint8_t curve, float begin = 0.f, float end = 1.f, float hollow = 0.f)
{
    return QDProfileParams(curve, begin, end, hollow);
}

QDPathParams pathParams(std::uint8_t curve)
{
    // Everything but the curve type keeps its default, so tests set twist, scale and the rest
    // afterwards.
    QDPathParams params;
    params.setCurveType(curve);
    return params;
}

QDVolumeParams volumeParams(std::uint8_t profile, std::uint8_t path)
{
    QDVolumeParams params;
    params.setType(profile, path);
    return params;
}

// The fourth lane is not looked at. For profile points, z holds not a height but the parameter t
// along the outline.
void expectPoint(const QDVector4a& p, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(x, p[VX], tolerance) << p;
    EXPECT_NEAR(y, p[VY], tolerance) << p;
    EXPECT_NEAR(z, p[VZ], tolerance) << p;
}

// Expected face as a run of outline points: the start index, the number of points and the bit
// naming the face's role. Neighbouring sides share their end point, and a run may wrap past the
// last point.
struct FaceRecord
{
    std::int32_t first;
    std::int32_t count;
    std::uint16_t bit;
};

void expectFaces(const QDProfile& profile, const std::vector<FaceRecord>& expected)
{
    // A wrong count ends this helper, which keeps the loop below inside both lists.
    ASSERT_EQ(expected.size(), profile.mFaceList.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(expected[i].first, profile.mFaceList[i].mFirst) << "face " << i;
        EXPECT_EQ(expected[i].count, profile.mFaceList[i].mCount) << "face " << i;
        EXPECT_EQ(expected[i].bit, profile.mFaceList[i].mFaceBit) << "face " << i;
    }
}

TEST(QDProfileTest, FullSolidCircle)
{
    QDProfile profile;
    ASSERT_TRUE(profile.generate(profileParams(QD_PCODE_PROFILE_CIRCLE), false, 1.f));
    // Detail 1 gives 6 sides; the seventh point repeats the first at t = 1, so the outline closes
    // while the parameter runs on.
    ASSERT_EQ(7, profile.mPointCount);
    for (int i = 0; i < 7; ++i)
    {
        const float ang = 2.f * QD_PI * float(i) / 6.f;
        expectPoint(profile.mPoints[i], 0.525f * std::cos(ang), 0.525f * std::sin(ang), float(i) / 6.f);
    }
    EXPECT_FALSE(profile.isOpen());
    expectFaces(profile, {{0, 7, PROFILE_FACE_OUTER_0}});
    EXPECT_EQ(0.f, profile.mFaceList[0].mTexScaleU);
    EXPECT_FALSE(profile.mFaceList[0].mIsFlat);

    // Nothing changed: nothing to do, unless a sculpt asks.
    EXPECT_FALSE(profile.generate(profileParams(QD_PCODE_PROFILE_CIRCLE), false, 1.f));
    // The sculpt flag forces a rebuild, and the size 8 replaces the detail: 8 sides plus the
    // closing point.
    EXPECT_TRUE(profile.generate(profileParams(QD_PCODE_PROFILE_CIRCLE), false, 1.f, 0, true, 8));
    EXPECT_EQ(9, profile.mPointCount);
}

TEST(QDProfileTest, FullSquare)
{
    QDProfile profile;
    ASSERT_TRUE(profile.generate(profileParams(QD_PCODE_PROFILE_SQUARE), false, 1.f));
    // Four corners plus a copy of the first; t counts whole sides, so point 2 has t = 2.
    ASSERT_EQ(5, profile.mPointCount);
    const float corners[5][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}, {-0.5f, -0.5f}};
    for (int i = 0; i < 5; ++i)
    {
        expectPoint(profile.mPoints[i], corners[i][0], corners[i][1], float(i));
    }
    expectFaces(profile, {{0, 2, PROFILE_FACE_OUTER_0},
                          {1, 2, PROFILE_FACE_OUTER_1},
                          {2, 2, PROFILE_FACE_OUTER_2},
                          {3, 2, PROFILE_FACE_OUTER_3}});
    EXPECT_TRUE(profile.mFaceList[0].mIsFlat);
    EXPECT_EQ(1.f, profile.mFaceList[0].mTexScaleU);
}

TEST(QDProfileTest, CutSquareIsOpenAndConcave)
{
    QDProfile profile;
    ASSERT_TRUE(profile.generate(profileParams(QD_PCODE_PROFILE_SQUARE, 0.25f, 1.f), false, 1.f));
    ASSERT_EQ(5, profile.mPointCount);
    // The cut drops the first side, so the outline starts at the second corner with t = 1. Point 4
    // is the centre, added because the cut shape is solid; three quarters of a square around it
    // leave a notch, hence concave.
    expectPoint(profile.mPoints[0], 0.5f, -0.5f, 1.f);
    expectPoint(profile.mPoints[4], 0.f, 0.f, 0.f);
    EXPECT_TRUE(profile.isOpen());
    EXPECT_TRUE(profile.isConcave());
    // The start cut runs from the centre, point 4, and wraps to point 0, as 4 + 2 is past the 5
    // points. The end cut joins the last corner, point 3, to the centre.
    expectFaces(profile, {{0, 2, PROFILE_FACE_OUTER_1},
                          {1, 2, PROFILE_FACE_OUTER_2},
                          {2, 2, PROFILE_FACE_OUTER_3},
                          {4, 2, PROFILE_FACE_CUT_START},
                          {3, 2, PROFILE_FACE_CUT_END}});
    EXPECT_EQ(0.5f, profile.mFaceList[3].mTexScaleU);
}

TEST(QDProfileTest, SplitInsertsMidpoints)
{
    QDProfile profile;
    // The last argument adds one point per side: 4 * 2 segments + 1 = 9 points, and the faces
    // start 2 apart.
    ASSERT_TRUE(profile.generate(profileParams(QD_PCODE_PROFILE_SQUARE), false, 1.f, 1));
    ASSERT_EQ(9, profile.mPointCount);
    expectPoint(profile.mPoints[1], 0.f, -0.5f, 0.5f);
    expectFaces(profile, {{0, 3, PROFILE_FACE_OUTER_0},
                          {2, 3, PROFILE_FACE_OUTER_1},
                          {4, 3, PROFILE_FACE_OUTER_2},
                          {6, 3, PROFILE_FACE_OUTER_3}});
}

TEST(QDProfileTest, HollowSquareWithCaps)
{
    QDProfile profile;
    ASSERT_TRUE(profile.generate(profileParams(QD_PCODE_PROFILE_SQUARE, 0.f, 1.f, 0.5f), true, 1.f));
    ASSERT_EQ(10, profile.mPointCount);
    EXPECT_EQ(5, profile.mOuterCount);
    // The second argument of generate asks for caps; they are the first and last faces here and
    // span all 10 points, hole included.
    expectFaces(profile, {{0, 10, PROFILE_FACE_CAP_TOP},
                          {0, 2, PROFILE_FACE_OUTER_0},
                          {1, 2, PROFILE_FACE_OUTER_1},
                          {2, 2, PROFILE_FACE_OUTER_2},
                          {3, 2, PROFILE_FACE_OUTER_3},
                          {5, 5, PROFILE_FACE_INNER},
                          {0, 10, PROFILE_FACE_CAP_BOTTOM}});
    EXPECT_TRUE(profile.mFaceList[5].mIsFlat);
    EXPECT_TRUE(profile.mFaceList[0].mIsCap);
    // The hole runs backwards and is scaled, its t included.
    expectPoint(profile.mPoints[5], -0.25f, -0.25f, 0.5f);
    // Hole points run from t = 1 down to 0, times the hollow of 0.5: the second has 0.75 * 0.5 =
    // 0.375.
    expectPoint(profile.mPoints[6], -0.25f, 0.25f, 0.375f);
    expectPoint(profile.mPoints[9], -0.25f, -0.25f, 0.f);
}

TEST(QDProfileTest, HoleShapes)
{
    // Triangles get half the hollow as the hole scale.
    QDProfile triangle;
    ASSERT_TRUE(triangle.generate(profileParams(QD_PCODE_PROFILE_TRIANGLE_A, 0.f, 1.f, 0.5f), false, 1.f));
    ASSERT_EQ(8, triangle.mPointCount);
    // The outline's first corner lies at x = 0.5, and 0.5 * (0.5 / 2) = 0.125. It comes last
    // because the hole is reversed.
    expectPoint(triangle.mPoints[7], 0.125f, 0.f, 0.f);

    // A square hole in a circle rounds 9 sides up to 12.
    QDProfile circle;
    ASSERT_TRUE(circle.generate(profileParams(QD_PCODE_PROFILE_CIRCLE | QD_PCODE_HOLE_SQUARE, 0.f, 1.f, 0.5f),
                                false, 1.5f));
    // 6 * 1.5 = 9 sides become 12, a multiple of the hole's 4 sides: 13 outer points and 5 for the
    // hole make 18.
    EXPECT_EQ(13, circle.mOuterCount);
    EXPECT_EQ(18, circle.mPointCount);

    // A circular hole in a square follows the detail, never split.
    QDProfile square;
    ASSERT_TRUE(square.generate(profileParams(QD_PCODE_PROFILE_SQUARE | QD_PCODE_HOLE_CIRCLE, 0.f, 1.f, 0.5f),
                                false, 1.f, 1));
    // The split doubles the outer sides to 8, so 9 points, while the hole keeps 6 sides and 7
    // points.
    EXPECT_EQ(9, square.mOuterCount);
    EXPECT_EQ(16, square.mPointCount);
    EXPECT_FALSE(square.mFaceList.back().mIsFlat);
}

TEST(QDProfileTest, HalfCircle)
{
    QDProfile solid;
    ASSERT_TRUE(solid.generate(profileParams(QD_PCODE_PROFILE_CIRCLE_HALF), true, 1.f));
    // 3 sides give 4 outline points, followed by the centre and a copy of the first point; closed
    // this way, the shape does not count as open.
    ASSERT_EQ(6, solid.mPointCount);
    expectPoint(solid.mPoints[0], -0.525f, 0.f, 0.f);
    expectPoint(solid.mPoints[3], 0.525f, 0.f, 1.f);
    expectPoint(solid.mPoints[4], 0.f, 0.f, 0.f);
    expectPoint(solid.mPoints[5], -0.525f, 0.f, 0.f);
    EXPECT_FALSE(solid.isOpen());
    expectFaces(
        solid, {{0, 5, PROFILE_FACE_CAP_TOP}, {0, 4, PROFILE_FACE_OUTER_0}, {0, 6, PROFILE_FACE_CAP_BOTTOM}});
    EXPECT_EQ(6, QDProfile::getNumPoints(profileParams(QD_PCODE_PROFILE_CIRCLE_HALF), true, 1.f));

    QDProfile hollow;
    ASSERT_TRUE(hollow.generate(profileParams(QD_PCODE_PROFILE_CIRCLE_HALF, 0.f, 1.f, 0.5f), false, 1.f));
    EXPECT_TRUE(hollow.isOpen());
    EXPECT_EQ(PROFILE_FACE_CUT_END, hollow.mFaceList.back().mFaceBit);
    // The cut face starts at the last outer point and continues to the first hole point.
    EXPECT_EQ(hollow.mOuterCount - 1, hollow.mFaceList.back().mFirst);
}

TEST(QDProfileTest, RejectedParameters)
{
    struct Case
    {
        QDProfileParams params;
        float detail;
        bool result;
        std::int32_t points;
        QDError::ELevel level;
        const char* message;
    };
    // The cut from 0.5 to 0.505 counts as empty although begin is below end, so a cut needs some
    // minimum width. A detail of -1 is raised to 0, which a square survives because its corners do
    // not depend on detail.
    const Case cases[] = {
        {profileParams(QD_PCODE_PROFILE_SQUARE, 0.5f, 0.505f), 1.f, false, 0, QDError::LEVEL_WARN,
         "QDProfile::generate() assertion failed (begin >= end)"},
        {profileParams(0x07), 1.f, false, 0, QDError::LEVEL_WARN, "Unknown profile: getCurveType()="},
        {profileParams(QD_PCODE_PROFILE_SQUARE), -1.f, true, 5, QDError::LEVEL_INFO,
         "Generating profile with LOD < MIN_LOD.  CLAMPING"},
        // A circle at detail 0 has no side to draw.
        {profileParams(QD_PCODE_PROFILE_CIRCLE), -1.f, true, 0, QDError::LEVEL_INFO, "CLAMPING"},
    };
    for (const Case& c : cases)
    {
        qdtest::LogCapture log;
        QDProfile profile;
        EXPECT_EQ(c.result, profile.generate(c.params, false, c.detail)) << c.message;
        EXPECT_EQ(c.points, std::int32_t(profile.mPoints.size())) << c.message;
        // Even a refused profile ends up marked as up to date.
        EXPECT_FALSE(profile.mDirty);
        EXPECT_TRUE(log.contains(c.level, c.message)) << c.message;
    }
}

TEST(QDProfileTest, PointCountMatchesGeneration)
{
    struct Case
    {
        QDProfileParams params;
        float detail;
    };
    const Case cases[] = {
        {profileParams(QD_PCODE_PROFILE_SQUARE), 1.f},
        {profileParams(QD_PCODE_PROFILE_SQUARE, 0.25f, 1.f), 1.f},
        {profileParams(QD_PCODE_PROFILE_SQUARE, 0.1f, 0.8f, 0.3f), 2.5f},
        {profileParams(QD_PCODE_PROFILE_TRIANGLE_B, 0.2f, 0.7f), 1.f},
        {profileParams(QD_PCODE_PROFILE_CIRCLE), 1.f},
        {profileParams(QD_PCODE_PROFILE_CIRCLE), 4.f},
        {profileParams(QD_PCODE_PROFILE_CIRCLE, 0.15f, 0.65f), 2.5f},
        {profileParams(QD_PCODE_PROFILE_CIRCLE, 0.f, 1.f, 0.4f), 1.5f},
        {profileParams(QD_PCODE_PROFILE_CIRCLE_HALF), 1.5f},
        {profileParams(QD_PCODE_PROFILE_CIRCLE_HALF, 0.f, 1.f, 0.2f), 4.f},
        {profileParams(QD_PCODE_PROFILE_CIRCLE_HALF, 0.3f, 0.9f), 2.5f},
    };
    for (const Case& c : cases)
    {
        QDProfile profile;
        profile.generate(c.params, false, c.detail);
        EXPECT_EQ(profile.mPointCount, QDProfile::getNumPoints(c.params, false, c.detail))
            << c.params << " at " << c.detail;
    }
    // An unknown curve predicts no points; the sculpt size of 32 overrides the detail and gives
    // 33.
    EXPECT_EQ(0, QDProfile::getNumPoints(profileParams(0x09), false, 1.f));
    EXPECT_EQ(33, QDProfile::getNumPoints(profileParams(QD_PCODE_PROFILE_CIRCLE), false, 1.f, 0, true, 32));
}

TEST(QDPathTest, Line)
{
    QDPath path;
    ASSERT_TRUE(path.generate(pathParams(QD_PCODE_PATH_LINE), 1.f, 0));
    ASSERT_EQ(2, path.getPathLength());
    expectPoint(path[0].mPosition, 0.f, 0.f, -0.5f);
    expectPoint(path[1].mPosition, 0.f, 0.f, 0.5f);
    EXPECT_EQ(1.f, path[1].mTexCoordT);
    EXPECT_TRUE(path.isOpen());
    EXPECT_FALSE(path.generate(pathParams(QD_PCODE_PATH_LINE), 1.f, 0));

    QDPath split;
    ASSERT_TRUE(split.generate(pathParams(QD_PCODE_PATH_LINE), 1.f, 3));
    EXPECT_EQ(5, split.getPathLength());
    // The step is 1 / (5 - 1), the share of the path between two points.
    EXPECT_EQ(0.25f, split.getStep());

    // A scale of 1.5 narrows the start; the end keeps full size.
    QDPathParams scaled = pathParams(QD_PCODE_PATH_LINE);
    scaled.setScale(1.5f, 0.5f);
    // In x, 2 - 1.5 = 0.5 goes to the start, while the 0.5 in y is applied as it is to the end.
    EXPECT_EQ(0.5f, scaled.getBeginScale().mV[VX]);
    EXPECT_EQ(1.f, scaled.getEndScale().mV[VX]);
    EXPECT_EQ(1.f, scaled.getBeginScale().mV[VY]);
    EXPECT_EQ(0.5f, scaled.getEndScale().mV[VY]);
    QDPath scaled_path;
    scaled_path.generate(scaled, 1.f);
    expectPoint(scaled_path[0].mPointScale, 0.5f, 1.f, 0.f);
    expectPoint(scaled_path[1].mPointScale, 1.f, 0.5f, 0.f);
}

TEST(QDPathTest, TwistedLine)
{
    QDPathParams params = pathParams(QD_PCODE_PATH_LINE);
    params.setTwistEnd(1.f);
    QDPath path;
    ASSERT_TRUE(path.generate(params, 1.f));
    // A twist of 1 is half a turn and brings in a middle point; each of the two segments turns a
    // quarter, which carries the x axis to y and then to -x.
    ASSERT_EQ(3, path.getPathLength());
    const float rows[3][2] = {{1.f, 0.f}, {0.f, 1.f}, {-1.f, 0.f}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(0.5f * float(i), path[i].mTexCoordT);
        expectPoint(path[i].mOrientation.mMatrix[0], rows[i][0], rows[i][1], 0.f);
    }
    EXPECT_TRUE(path.isOpen());
}

TEST(QDPathTest, Circle)
{
    QDPathParams params = pathParams(QD_PCODE_PATH_CIRCLE);
    params.setScale(1.f, 0.25f);
    QDPath path;
    ASSERT_TRUE(path.generate(params, 1.f));
    ASSERT_EQ(7, path.getPathLength());
    EXPECT_FALSE(path.isOpen());
    // The ring radius follows from the y scale, 0.525 * (1 - 0.25) = 0.39375, and the ring lies in
    // the y-z plane.
    expectPoint(path[0].mPosition, 0.f, 0.39375f, 0.f);
    expectPoint(path[1].mPosition, 0.f, 0.39375f * std::cos(QD_PI / 3.f), 0.39375f * std::sin(QD_PI / 3.f));
    EXPECT_FLOAT_EQ(1.f / 6.f, path[1].mTexCoordT);
    // The last point must land on exactly 1, whatever the steps before it add up to.
    EXPECT_EQ(1.f, path[6].mTexCoordT);

    // The parameter accumulates in single precision: 12 sides give 14 points.
    QDPath fine;
    fine.generate(params, 2.f);
    // Twelve added steps end just short of 1, so one more point is needed to reach the end: 12 + 1
    // + 1.
    EXPECT_EQ(14, fine.getPathLength());

    struct OpenCase
    {
        float begin, skew, taper_x, radius_offset;
        bool open;
    };
    // Each open case changes a single setting of the closed ring; even a skew of 0.002 keeps the
    // two ends from meeting.
    const OpenCase cases[] = {
        {0.f, 0.f, 0.f, 0.f, false}, {0.1f, 0.f, 0.f, 0.f, true}, {0.f, 0.002f, 0.f, 0.f, true},
        {0.f, 0.f, 0.5f, 0.f, true}, {0.f, 0.f, 0.f, 0.3f, true},
    };
    for (const OpenCase& c : cases)
    {
        QDPathParams p = params;
        p.setBegin(c.begin);
        p.setSkew(c.skew);
        p.setTaperX(c.taper_x);
        p.setRadiusOffset(c.radius_offset);
        QDPath open_path;
        open_path.generate(p, 1.f);
        EXPECT_EQ(c.open, open_path.isOpen()) << p;
    }
}

TEST(QDPathTest, Circle2AndTest)
{
    QDPath circle2;
    ASSERT_TRUE(circle2.generate(pathParams(QD_PCODE_PATH_CIRCLE2), 1.f));
    ASSERT_EQ(7, circle2.getPathLength());
    // x flips between 0.5 and -0.5 from point to point; with an even number of sides the last
    // point is back where the first one is.
    EXPECT_EQ(0.5f, circle2[0].mPosition[VX]);
    EXPECT_EQ(-0.5f, circle2[1].mPosition[VX]);
    EXPECT_EQ(0.5f, circle2[6].mPosition[VX]);

    // This path has 5 points at each of these details, even at 0, where a circle profile has none.
    for (float detail : {0.f, 1.f, 4.f})
    {
        QDPathParams params = pathParams(QD_PCODE_PATH_TEST);
        params.setTwistEnd(1.f);
        QDPath test_path;
        ASSERT_TRUE(test_path.generate(params, detail));
        ASSERT_EQ(5, test_path.getPathLength());
        expectPoint(test_path[0].mPosition, 0.f, 0.f, -0.5f);
        expectPoint(test_path[4].mPosition, 0.f, 0.f, -0.5f);
    }
}

TEST(QDPathTest, PointCountMatchesGeneration)
{
    // A circle path counts its sides (the point count can be one more than
    // sides + 1 when the accumulated step falls short of the end).
    struct Case
    {
        std::uint8_t curve;
        float twist_end;
        float revolutions;
        float detail;
        std::int32_t circle_sides;
    };
    // Sides are 6 * detail, truncated after the revolutions: 15 * 2.5 = 37.5 gives 37. A twist of
    // 0.5 at detail 2.5 raises 15 to 18.
    const Case cases[] = {
        {QD_PCODE_PATH_LINE, 0.f, 1.f, 1.f, 0},      {QD_PCODE_PATH_LINE, 0.7f, 1.f, 4.f, 0},
        {QD_PCODE_PATH_CIRCLE, 0.f, 1.f, 1.5f, 9},   {QD_PCODE_PATH_CIRCLE, 0.f, 2.5f, 2.5f, 37},
        {QD_PCODE_PATH_CIRCLE, 0.5f, 1.f, 2.5f, 18}, {QD_PCODE_PATH_CIRCLE2, 0.f, 1.f, 1.f, 0},
        {QD_PCODE_PATH_CIRCLE2, 0.f, 1.f, 2.5f, 0},  {QD_PCODE_PATH_TEST, 0.f, 1.f, 3.f, 0},
        {QD_PCODE_PATH_FLEXIBLE, 0.f, 1.f, 1.f, 0},
    };
    for (const Case& c : cases)
    {
        QDPathParams params = pathParams(c.curve);
        params.setTwistEnd(c.twist_end);
        params.setRevolutions(c.revolutions);
        params.setScale(1.f, 0.25f);
        QDPath path;
        path.generate(params, c.detail);
        // The other curves keep 0 in circle_sides because their prediction is compared with the
        // built path.
        const std::int32_t expected = c.curve == QD_PCODE_PATH_CIRCLE ? c.circle_sides : path.getPathLength();
        EXPECT_EQ(expected, QDPath::getNumPoints(params, c.detail)) << params << " at " << c.detail;
    }
}

// A flexible path is moved from outside: generate creates the points and on a repeat call leaves
// their positions alone, still returning true, which lets a volume pick up the moved points.
TEST(QDPathTest, DynamicPathKeepsItsPoints)
{
    QDDynamicPath path;
    ASSERT_TRUE(path.generate(pathParams(QD_PCODE_PATH_FLEXIBLE)));
    ASSERT_EQ(2, path.getPathLength());
    expectPoint(path[1].mPosition, 0.f, 0.f, 0.f);
    expectPoint(path[1].mOrientation.mMatrix[1], 0.f, 1.f, 0.f);
    expectPoint(path[1].mPointScale, 1.f, 1.f, 0.f);

    path[1].mPosition.set(1.f, 2.f, 3.f);
    EXPECT_TRUE(path.generate(pathParams(QD_PCODE_PATH_FLEXIBLE)));
    expectPoint(path[1].mPosition, 1.f, 2.f, 3.f);
    EXPECT_TRUE(path.isOpen());
}

// Other bits may be set as well; tests that need the exact mask compare mKindMask directly.
bool hasKinds(const QDVolumeFace& face, std::uint32_t kinds)
{
    return (face.mKindMask & kinds) == kinds;
}

TEST(QDVolumeTest, DefaultBox)
{
    // The counter is shared by all volumes, so it is compared relative to its value before. The
    // inner scope ends the last reference, and destroying the volume must give the 10 points back.
    const std::int64_t points_before = QDVolume::sNumMeshPoints;
    {
        QDPointer<QDVolume> volume = new QDVolume(QDVolumeParams(), 1.f);
        EXPECT_EQ(2, volume->getPath().getPathLength());
        EXPECT_EQ(5, volume->getProfile().mPointCount);
        ASSERT_EQ(10u, volume->getMeshPoints().size());
        EXPECT_EQ(points_before + 10, QDVolume::sNumMeshPoints);
        expectPoint(volume->getMeshPoints()[0], -0.5f, -0.5f, -0.5f);
        // Points are stored path step by path step, 5 profile points each: index 7 is step 1,
        // corner 2.
        expectPoint(volume->getMeshPoints()[7], 0.5f, 0.5f, 0.5f);

        ASSERT_EQ(6, volume->getNumVolumeFaces());
        EXPECT_EQ(6, volume->getNumFaces());
        EXPECT_EQ(unsigned(QDVolumeFace::FACE_CAP | QDVolumeFace::FACE_TOP),
                  volume->getVolumeFace(0).mKindMask);
        for (int i = 1; i <= 4; ++i)
        {
            EXPECT_EQ(unsigned(QDVolumeFace::FACE_SIDE | QDVolumeFace::FACE_FLAT | QDVolumeFace::FACE_OUTER),
                      volume->getVolumeFace(i).mKindMask);
            EXPECT_EQ(4, volume->getVolumeFace(i).mNumVertices);
            EXPECT_EQ(6, volume->getVolumeFace(i).mNumIndices);
        }
        EXPECT_EQ(unsigned(QDVolumeFace::FACE_CAP | QDVolumeFace::FACE_BOTTOM),
                  volume->getVolumeFace(5).mKindMask);
        EXPECT_EQ(4, volume->getVolumeFace(0).mNumVertices);
        // Six bits are set, one for each face.
        EXPECT_EQ(0x1e3u, volume->mFaceBits);
    }
    EXPECT_EQ(points_before, QDVolume::sNumMeshPoints);
}

TEST(QDVolumeTest, DetailScaleBiasAndSplit)
{
    struct Case
    {
        std::uint8_t profile, path, sculpt_type;
        float bias_x, bias_z;
    };
    // x and y take the bias of the profile, z that of the path. A round profile or ring path gives
    // 0.6, a straight path under a round profile 0, and the mesh sculpt type puts all three back
    // to 0.5.
    const Case cases[] = {
        {QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_LINE, 0, 0.6f, 0.f},
        {QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_CIRCLE, 0, 0.6f, 0.6f},
        {QD_PCODE_PROFILE_SQUARE, QD_PCODE_PATH_LINE, 0, 0.5f, 0.5f},
        {QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_CIRCLE, QD_SCULPT_TYPE_MESH, 0.5f, 0.5f},
    };
    for (const Case& c : cases)
    {
        QDVolumeParams params = volumeParams(c.profile, c.path);
        params.mSculptType = c.sculpt_type;
        QDPointer<QDVolume> volume = new QDVolume(params, 1.f);
        EXPECT_EQ(c.bias_x, volume->mDetailScaleBias.mV[VX]) << params;
        EXPECT_EQ(c.bias_x, volume->mDetailScaleBias.mV[VY]) << params;
        EXPECT_EQ(c.bias_z, volume->mDetailScaleBias.mV[VZ]) << params;
    }

    // A stretched box keeps unsplit sides.
    QDVolumeParams stretched;
    stretched.setRatio(0.5f, 1.f);
    QDPointer<QDVolume> flat_box = new QDVolume(stretched, 4.f);
    EXPECT_EQ(2, flat_box->getPath().getPathLength());
    EXPECT_EQ(5, flat_box->getProfile().mPointCount);
    QDPointer<QDVolume> box = new QDVolume(QDVolumeParams(), 4.f);
    EXPECT_EQ(4, box->getPath().getPathLength());
    // The split of 2 at this detail adds two points to the path and to each side: 4 * 3 + 1 = 13.
    // The stretched box gets none.
    EXPECT_EQ(13, box->getProfile().mPointCount);
}

TEST(QDVolumeTest, HollowSquareInnerFace)
{
    QDVolumeParams params;
    params.setHollow(0.5f);
    QDPointer<QDVolume> volume = new QDVolume(params, 1.f);
    ASSERT_EQ(7, volume->getNumVolumeFaces());
    const QDVolumeFace& inner = volume->getVolumeFace(5);
    EXPECT_TRUE(hasKinds(inner, QDVolumeFace::FACE_SIDE | QDVolumeFace::FACE_FLAT | QDVolumeFace::FACE_INNER |
                                    QDVolumeFace::FACE_HOLLOW));
    // The hole outline has 5 points but the face counts 10 across, two for each; times 2 path
    // points that makes 20.
    EXPECT_EQ(10, inner.mCountS);
    EXPECT_EQ(20, inner.mNumVertices);
}

TEST(QDVolumeTest, CutFacesAreFlatEnds)
{
    QDVolumeParams params = volumeParams(QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_LINE);
    params.setBeginAndEndS(0.f, 0.5f);
    QDPointer<QDVolume> volume = new QDVolume(params, 1.f);
    const int n = volume->getNumVolumeFaces();
    ASSERT_GE(n, 2);
    // The cut faces come after both caps, so the last face here is not the bottom cap as it is for
    // a plain box.
    for (int i = n - 2; i < n; ++i)
    {
        EXPECT_TRUE(hasKinds(volume->getVolumeFace(i),
                             QDVolumeFace::FACE_END | QDVolumeFace::FACE_FLAT | QDVolumeFace::FACE_OPEN));
    }
}

TEST(QDVolumeTest, NonFinitePathPositionSweepsAtOrigin)
{
    QDVolumeParams params = volumeParams(QD_PCODE_PROFILE_SQUARE, QD_PCODE_PATH_FLEXIBLE);
    QDPointer<QDVolume> volume = new QDVolume(params, 1.f);
    ASSERT_EQ(2, volume->getPath().getPathLength());
    // A flexible path keeps edits made to its points, so the next generate sweeps with them. The
    // infinite position counts as the origin, which puts the first profile point of step 1, index
    // 5, at z = 0.
    volume->mPathp->mPoints[1].mPosition.set(std::numeric_limits<float>::infinity(), 0.f, 0.f);
    volume->mPathp->mPoints[0].mPosition.set(0.f, 0.f, 2.f);
    ASSERT_TRUE(volume->generate());
    expectPoint(volume->getMeshPoints()[0], -0.5f, -0.5f, 2.f);
    expectPoint(volume->getMeshPoints()[5], -0.5f, -0.5f, 0.f);
}

TEST(QDVolumeTest, UnknownProfileBuildsNothing)
{
    // Set up before the volume, whose constructor already generates and logs.
    qdtest::LogCapture log;
    QDVolumeParams params;
    params.getProfileParams().setCurveType(0x07);
    QDPointer<QDVolume> volume = new QDVolume(params, 1.f);
    EXPECT_EQ(0, volume->getNumVolumeFaces());
    EXPECT_EQ(0u, volume->getMeshPoints().size());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Unknown profile: getCurveType()="));
}

TEST(QDVolumeTest, SingleFaceOnlyAndRegen)
{
    // With the third argument true the constructor builds no faces.
    QDPointer<QDVolume> single = new QDVolume(QDVolumeParams(), 1.f, true);
    EXPECT_EQ(0, single->getNumVolumeFaces());

    QDPointer<QDVolume> volume = new QDVolume(QDVolumeParams(), 1.f);
    // The address is remembered to tell reuse from reallocation.
    const std::uint16_t* indices = volume->getVolumeFace(2).mIndices;
    EXPECT_FALSE(volume->generate());
    volume->regen();
    ASSERT_EQ(6, volume->getNumVolumeFaces());
    // A partial rebuild keeps the side's index buffer.
    EXPECT_EQ(indices, volume->getVolumeFace(2).mIndices);

    volume->resizePath(3);
    // The old faces no longer fit the new path length, so they are dropped, not rebuilt on the
    // spot.
    EXPECT_EQ(0, volume->getNumVolumeFaces());
    EXPECT_EQ(3, volume->getPath().getPathLength());
}

TEST(QDVolumeTest, LevelOfDetailChoices)
{
    struct Case
    {
        float detail;
        int split;
        int circle_sides;
        int half_circle_sides;
        int sculpt_sides;
    };
    // Round outlines get 6 * detail sides and half circles half of that, truncated, so 4.5 gives
    // 4. Sculpts go by fixed steps, which for a 64 x 64 map come out as 6, 8, 16 and 32.
    const Case cases[] = {
        {1.f, 0, 6, 3, 6},
        {1.5f, 0, 9, 4, 8},
        {2.5f, 1, 15, 7, 16},
        {4.f, 2, 24, 12, 32},
    };
    for (const Case& c : cases)
    {
        QDPointer<QDVolume> cylinder =
            new QDVolume(volumeParams(QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_LINE), c.detail);
        EXPECT_EQ(c.split + 2, cylinder->getPath().getPathLength()) << c.detail;
        EXPECT_EQ(c.circle_sides + 1, cylinder->getProfile().mPointCount) << c.detail;

        // Outline, centre and the closing copy of the first point.
        QDPointer<QDVolume> sphere =
            new QDVolume(volumeParams(QD_PCODE_PROFILE_CIRCLE_HALF, QD_PCODE_PATH_CIRCLE), c.detail);
        EXPECT_EQ(c.half_circle_sides + 3, sphere->getProfile().mPointCount) << c.detail;
        // For a circular path this returns sides, not points, hence no + 1.
        EXPECT_EQ(c.circle_sides,
                  QDPath::getNumPoints(volumeParams(0, QD_PCODE_PATH_CIRCLE).getPathParams(), c.detail));

        QDVolumeParams sculpt_params = volumeParams(QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_CIRCLE);
        QDUUID id;
        id.mData[0] = 1;
        sculpt_params.setSculptID(id, QD_SCULPT_TYPE_TORUS);
        QDPointer<QDVolume> sculpted = new QDVolume(sculpt_params, c.detail);
        std::vector<std::uint8_t> map(64 * 64 * 3, 0);
        for (std::size_t i = 0; i < map.size(); ++i)
        {
            // Varied bytes keep the surface from being flat, as a flat one is replaced above
            // detail 1.
            map[i] = std::uint8_t(i * 7);
        }
        sculpted->sculpt(64, 64, 3, map.data(), 0, false);
        EXPECT_EQ(c.sculpt_sides + 1, sculpted->getPath().getPathLength()) << c.detail;
        EXPECT_EQ(c.sculpt_sides + 1, sculpted->getProfile().mPointCount) << c.detail;
    }
}

TEST(QDVolumeTest, GenTangentsOnDemand)
{
    QDPointer<QDVolume> volume = new QDVolume(volumeParams(QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_LINE), 2.f);
    // Face 0 is the top cap, so 1 is the side. The reference stays usable below because
    // genTangents works on the face in place.
    QDVolumeFace& side = volume->getVolumeFace(1);
    ASSERT_EQ(nullptr, side.mTangents);
    volume->genTangents(1);
    ASSERT_NE(nullptr, side.mTangents);
    for (int i = 0; i < side.mNumVertices; ++i)
    {
        EXPECT_NEAR(1.f, side.mNormals[i].getLength3(), 2e-3f) << i;
        EXPECT_TRUE(side.mTangents[i].isFinite4()) << i;
        // Around the side the tangent lies in the horizontal plane.
        EXPECT_NEAR(0.f, side.mTangents[i][VZ], 1e-3f) << i;
    }

    // Existing tangents are kept; a face that does not exist is refused.
    const QDVector4a* tangents = side.mTangents;
    volume->genTangents(1);
    EXPECT_EQ(tangents, side.mTangents);
    qdtest::LogCapture log;
    volume->genTangents(99);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "genTangents"));
}

TEST(QDVolumeTest, LoDTriangleCounts)
{
    std::int32_t counts[4];
    QDVolume::getLoDTriangleCounts(QDVolumeParams(), counts);
    for (std::int32_t count : counts)
    {
        // The figure fits (5 - 1) * 2 * (2 - 1) + 2 * 5 for 5 profile and 2 path points. It is the
        // same at all four levels, so the extra splits of a finer box do not enter.
        EXPECT_EQ(18, count);
    }

    QDVolume::getLoDTriangleCounts(volumeParams(QD_PCODE_PROFILE_CIRCLE_HALF, QD_PCODE_PATH_CIRCLE), counts);
    // The same sum with 6 profile points and a path count of 6, the sides of the ring: 5 * 2 * 5 +
    // 2 * 6 = 62.
    EXPECT_EQ(5 * 10 + 12, counts[0]);
    EXPECT_LT(counts[0], counts[1]);
    EXPECT_LT(counts[1], counts[2]);
    EXPECT_LT(counts[2], counts[3]);
}

TEST(QDVolumeTest, FacesAreWellFormedAcrossShapes)
{
    struct Case
    {
        std::uint8_t profile, path;
        float begin_s, end_s, hollow, twist;
    };
    // The mix covers caps, cuts, holes of another shape, twists and rings, each at the details
    // where the side counts change.
    const Case cases[] = {
        {QD_PCODE_PROFILE_SQUARE, QD_PCODE_PATH_LINE, 0.f, 1.f, 0.f, 0.f},
        {QD_PCODE_PROFILE_SQUARE | QD_PCODE_HOLE_CIRCLE, QD_PCODE_PATH_LINE, 0.2f, 0.9f, 0.6f, 0.5f},
        {QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_LINE, 0.f, 1.f, 0.3f, 0.f},
        {QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_CIRCLE, 0.f, 1.f, 0.f, 0.f},
        {QD_PCODE_PROFILE_CIRCLE_HALF, QD_PCODE_PATH_CIRCLE, 0.f, 1.f, 0.f, 0.f},
        {QD_PCODE_PROFILE_CIRCLE_HALF, QD_PCODE_PATH_CIRCLE, 0.1f, 0.6f, 0.5f, 0.f},
        {QD_PCODE_PROFILE_TRIANGLE_A | QD_PCODE_HOLE_SQUARE, QD_PCODE_PATH_LINE, 0.f, 0.7f, 0.4f, -0.5f},
        {QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_CIRCLE2, 0.f, 1.f, 0.f, 0.f},
    };
    for (const Case& c : cases)
    {
        QDVolumeParams params = volumeParams(c.profile, c.path);
        params.setBeginAndEndS(c.begin_s, c.end_s);
        params.setHollow(c.hollow);
        params.setTwistEnd(c.twist);
        if (c.path == QD_PCODE_PATH_CIRCLE)
        {
            params.setRatio(1.f, 0.25f);
        }
        for (float detail : {1.f, 1.5f, 2.5f, 4.f})
        {
            QDPointer<QDVolume> volume = new QDVolume(params, detail);
            ASSERT_GT(volume->getNumVolumeFaces(), 0) << params;
            for (int f = 0; f < volume->getNumVolumeFaces(); ++f)
            {
                const QDVolumeFace& face = volume->getVolumeFace(f);
                ASSERT_GT(face.mNumVertices, 0) << params << " detail " << detail << " face " << f;
                for (int i = 0; i < face.mNumIndices; ++i)
                {
                    ASSERT_LT(face.mIndices[i], face.mNumVertices) << params << " face " << f;
                }
                for (int i = 0; i < face.mNumVertices; ++i)
                {
                    ASSERT_TRUE(face.mPositions[i].isFinite3()) << params << " face " << f;
                    ASSERT_TRUE(face.mNormals[i].isFinite3()) << params << " face " << f;
                }
            }
        }
    }
}

// The type may carry the invert and mirror flags besides the kind.
QDVolumeParams sculptParams(std::uint8_t type)
{
    QDVolumeParams params = volumeParams(QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_CIRCLE);
    params.setRatio(1.f, 0.5f);
    QDUUID id;
    id.mData[15] = 7;
    params.setSculptID(id, type);
    return params;
}

// A map whose pixel (x, y) holds x and y in red and green, in steps of 16.
std::vector<std::uint8_t> coordinateMap(int width, int height)
{
    std::vector<std::uint8_t> map(std::size_t(width * height * 3));
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Values wrap at 16 pixels since 16 * 16 = 256, so coordinates can be read back from
            // maps up to 16 wide and high; larger maps serve the test that looks at sizes.
            map[std::size_t((y * width + x) * 3)] = std::uint8_t(x * 16);
            map[std::size_t((y * width + x) * 3 + 1)] = std::uint8_t(y * 16);
            map[std::size_t((y * width + x) * 3 + 2)] = 128;
        }
    }
    return map;
}

int decode(float v)
{
    return int(std::lround((v + 0.5f) * 255.f / 16.f));
}

TEST(QDSculptTest, ResolutionFollowsDetailAndMapSize)
{
    struct Case
    {
        float detail;
        int width, height;
        int rows, cols;
    };
    // Small maps hold the grid to half their pixels: 32 x 16 at detail 4 gives 16 by 8 sides, so
    // 17 columns and 9 rows. A 1 x 1 map falls back to the count a large map gets at that detail.
    const Case cases[] = {
        {1.f, 64, 64, 7, 7}, {4.f, 64, 64, 33, 33}, {4.f, 32, 16, 9, 17},
        {1.f, 1, 1, 7, 7},   {2.f, 64, 64, 9, 9},   {3.f, 64, 64, 17, 17},
    };
    for (const Case& c : cases)
    {
        QDPointer<QDVolume> volume = new QDVolume(sculptParams(QD_SCULPT_TYPE_SPHERE), c.detail);
        EXPECT_EQ(0, volume->getNumVolumeFaces());
        std::vector<std::uint8_t> map = coordinateMap(c.width, c.height);
        volume->sculpt(std::uint16_t(c.width), std::uint16_t(c.height), 3, map.data(), 2, false);
        EXPECT_EQ(c.rows, volume->getPath().getPathLength())
            << c.width << "x" << c.height << " at " << c.detail;
        EXPECT_EQ(c.cols, volume->getProfile().mPointCount)
            << c.width << "x" << c.height << " at " << c.detail;
        EXPECT_EQ(std::uint32_t(c.rows * c.cols), volume->getMeshPoints().size());
        EXPECT_GT(volume->getNumVolumeFaces(), 0);
    }
}

TEST(QDSculptTest, MissingMap)
{
    std::vector<std::uint8_t> map = coordinateMap(8, 8);
    struct Case
    {
        std::uint16_t width;
        std::int8_t components;
        const std::uint8_t* data;
        bool placeholder;
    };
    // No width, fewer than 3 components and no data each count as missing. The level then reads -1
    // instead of the 3 passed in, and the points form a sphere of radius 0.3 or collapse to the
    // origin.
    const Case cases[] = {
        {0, 3, map.data(), true},
        {0, 3, map.data(), false},
        {8, 2, map.data(), true},
        {8, 3, nullptr, false},
    };
    for (const Case& c : cases)
    {
        QDPointer<QDVolume> volume = new QDVolume(sculptParams(QD_SCULPT_TYPE_SPHERE), 1.f);
        volume->sculpt(c.width, 8, c.components, c.data, 3, c.placeholder);
        EXPECT_EQ(-1, volume->getSculptLevel());
        const float radius = c.placeholder ? 0.3f : 0.f;
        for (std::uint32_t i = 0; i < volume->getMeshPoints().size(); ++i)
        {
            ASSERT_NEAR(radius, volume->getMeshPoints()[int(i)].getLength3(), 1e-5f) << i;
        }
    }
}

TEST(QDSculptTest, SamplingByKindAndFlags)
{
    // An 8x8 map at detail 1 gives a 5x5 grid sampling rows and columns 0, 2,
    // 4, 6 and the wrapped or clamped eighth.
    struct Case
    {
        std::uint8_t type;
        int last_row;
        int first_col, last_col;
        int pole_col;
        bool negated;
    };
    // Planes clamp column and row 8 to 7, a torus wraps both to 0, cylinders and spheres wrap just
    // the columns. Sphere poles take the middle column, 8 / 2 = 4. Invert or mirror alone reverses
    // the columns, both together cancel out, and mirror also negates x.
    const Case cases[] = {
        {QD_SCULPT_TYPE_PLANE, 7, 0, 7, 0, false},
        {QD_SCULPT_TYPE_TORUS, 0, 0, 0, 0, false},
        {QD_SCULPT_TYPE_CYLINDER, 7, 0, 0, 0, false},
        {QD_SCULPT_TYPE_SPHERE, 7, 0, 0, 4, false},
        {QD_SCULPT_TYPE_PLANE | QD_SCULPT_FLAG_INVERT, 7, 7, 0, 7, false},
        {QD_SCULPT_TYPE_PLANE | QD_SCULPT_FLAG_MIRROR, 7, 7, 0, 7, true},
        {QD_SCULPT_TYPE_PLANE | QD_SCULPT_FLAG_INVERT | QD_SCULPT_FLAG_MIRROR, 7, 0, 7, 0, true},
    };
    const std::vector<std::uint8_t> map = coordinateMap(8, 8);
    for (const Case& c : cases)
    {
        QDPointer<QDVolume> volume = new QDVolume(sculptParams(c.type), 1.f);
        volume->sculpt(8, 8, 3, map.data(), 4, false);
        EXPECT_EQ(4, volume->getSculptLevel());
        const auto& grid = volume->getMeshPoints();
        ASSERT_EQ(25u, grid.size());
        // Widened because a uint8_t would print as a character in a failure message.
        const int type = c.type;

        // Middle row: the sampled row is 4 whatever the kind.
        EXPECT_EQ(4, decode(grid[2 * 5 + 1][VY])) << type;
        // Undo the mirror's negation; a missing or extra one decodes to a
        // column off the map.
        const float sign = c.negated ? -1.f : 1.f;
        EXPECT_EQ(c.first_col, decode(sign * grid[2 * 5 + 0][VX])) << type;
        EXPECT_EQ(c.last_col, decode(sign * grid[2 * 5 + 4][VX])) << type;

        EXPECT_EQ(0, decode(grid[0][VY])) << type;
        EXPECT_EQ(c.last_row, decode(grid[4 * 5 + 2][VY])) << type;
        if ((c.type & QD_SCULPT_TYPE_MASK) == QD_SCULPT_TYPE_SPHERE)
        {
            // Grid columns 1 and 3 would otherwise sample map columns 2 and 6; reading 4 from both
            // shows that they share the pole's pixel column.
            EXPECT_EQ(c.pole_col, decode(sign * grid[0 * 5 + 1][VX]));
            EXPECT_EQ(c.pole_col, decode(sign * grid[4 * 5 + 3][VX]));
        }
        // At detail 1 the area is not computed.
        EXPECT_EQ(1.f, volume->mArea);
    }
}

TEST(QDSculptTest, FlatMapBecomesPlaceholderAboveDetailOne)
{
    // One colour puts every point in the same place, so the area is 0 and the placeholder is used
    // although the last argument declines it. The level still becomes 1, unlike for a missing map.
    std::vector<std::uint8_t> map(16 * 16 * 3, 200);
    QDPointer<QDVolume> volume = new QDVolume(sculptParams(QD_SCULPT_TYPE_SPHERE), 2.f);
    volume->sculpt(16, 16, 3, map.data(), 1, false);
    EXPECT_EQ(1, volume->getSculptLevel());
    EXPECT_EQ(0.f, volume->mArea);
    for (std::uint32_t i = 0; i < volume->getMeshPoints().size(); ++i)
    {
        ASSERT_NEAR(0.3f, volume->getMeshPoints()[int(i)].getLength3(), 1e-5f);
    }

    // A real surface is kept.
    QDPointer<QDVolume> real = new QDVolume(sculptParams(QD_SCULPT_TYPE_PLANE), 2.f);
    std::vector<std::uint8_t> coords = coordinateMap(16, 16);
    real->sculpt(16, 16, 3, coords.data(), 1, false);
    EXPECT_GT(real->mArea, 0.002f);
    // Pixel (0, 0) stays in the corner, about 0.71 from the origin, which the placeholder of
    // radius 0.3 could not reach.
    expectPoint(real->getMeshPoints()[0], -0.5f, -0.5f, 128.f / 255.f - 0.5f);
}

} // namespace
