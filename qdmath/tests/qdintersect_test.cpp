/*
 * Tests the intersection of lines, rays and segments with planes, triangles, spheres, tetrahedra
 * and boxes. The functions return whether there is a hit, and those for triangles, spheres and
 * tetrahedra also fill in a point and a normal through output arguments. The segment forms add a
 * limit on distance to the ray forms. The shapes treat a start inside them differently: a sphere
 * reports the far crossing, a tetrahedron reports a miss, and a box counts any overlap. Many cases
 * sit just on or just off a boundary, which shows that touching counts as a hit.
 */
#include <gtest/gtest.h>

#include "qdintersect.h"

namespace
{

void expectVec(const QDVector3& expected, const QDVector3& actual, float tolerance = 1e-6f)
{
    EXPECT_NEAR(expected.mV[VX], actual.mV[VX], tolerance) << actual;
    EXPECT_NEAR(expected.mV[VY], actual.mV[VY], tolerance) << actual;
    EXPECT_NEAR(expected.mV[VZ], actual.mV[VZ], tolerance) << actual;
}

TEST(QDIntersectTest, LinePlane)
{
    QDVector3 hit;
    // The direction needn't be unit length: the plane at z = 1 is reached after (1 - 5) / -2 = 2
    // steps, giving z = 5 - 4 = 1 while x and y stay as they are.
    EXPECT_TRUE(line_plane(QDVector3(1.f, 2.f, 5.f), QDVector3(0.f, 0.f, -2.f), QDVector3(0.f, 0.f, 1.f),
                           QDVector3::z_axis, hit));
    expectVec(QDVector3(1.f, 2.f, 1.f), hit);

    // A line behind the plane point still meets the plane.
    EXPECT_TRUE(line_plane(QDVector3(0.f, 0.f, -3.f), QDVector3(0.f, 0.f, -1.f), QDVector3::zero,
                           QDVector3::z_axis, hit));
    expectVec(QDVector3::zero, hit);

    // Parallel, off the plane and in it.
    EXPECT_FALSE(
        line_plane(QDVector3(0.f, 0.f, 1.f), QDVector3::x_axis, QDVector3::zero, QDVector3::z_axis, hit));
    // A line lying in the plane meets it everywhere, so there is no single point to return, and it
    // counts as a miss.
    EXPECT_FALSE(line_plane(QDVector3::zero, QDVector3::y_axis, QDVector3::zero, QDVector3::z_axis, hit));
}

TEST(QDIntersectTest, RayTriangleIsTwoSided)
{
    const QDVector3 p0(0.f, 0.f, 0.f);
    const QDVector3 p1(1.f, 0.f, 0.f);
    const QDVector3 p2(0.f, 1.f, 0.f);
    struct Case
    {
        QDVector3 start;
        QDVector3 dir;
        bool hit;
        QDVector3 at;
    };
    // Borders belong to the triangle: rays through the corner p0 and through (0.5, 0.5) on the
    // slanted edge hit, and so does a ray that starts on the surface. (0.6, 0.6) misses because x
    // + y = 1.2 exceeds 1. The last two rows point away from the triangle and run parallel to it.
    const Case cases[] = {
        {{0.f, 0.f, 1.f}, {0.f, 0.f, -1.f}, true, {0.f, 0.f, 0.f}},
        {{0.f, 0.f, -1.f}, {0.f, 0.f, 1.f}, true, {0.f, 0.f, 0.f}},
        {{0.25f, 0.25f, 0.f}, {0.f, 0.f, -1.f}, true, {0.25f, 0.25f, 0.f}},
        {{0.5f, 0.5f, 2.f}, {0.f, 0.f, -1.f}, true, {0.5f, 0.5f, 0.f}},
        {{0.25f, 0.25f, 1.f}, {0.f, 0.f, 1.f}, false, {}},
        {{0.6f, 0.6f, 1.f}, {0.f, 0.f, -1.f}, false, {}},
        {{0.f, 0.f, 1.f}, {1.f, 0.f, 0.f}, false, {}},
    };
    for (const Case& c : cases)
    {
        QDVector3 hit;
        QDVector3 normal;
        // The normal is checked below for misses as well, so ray_triangle() has to set it before
        // any early return, even for the parallel ray.
        EXPECT_EQ(c.hit, ray_triangle(c.start, c.dir, p0, p1, p2, hit, normal)) << c.start << c.dir;
        // The normal follows the corner order, whichever side is hit.
        expectVec(QDVector3::z_axis, normal);
        if (c.hit)
        {
            expectVec(c.at, hit);
        }
    }
}

TEST(QDIntersectTest, RaySphere)
{
    struct Case
    {
        QDVector3 start;
        QDVector3 dir;
        bool hit;
        QDVector3 at;
    };
    // The sphere has radius 1 and is centred at the origin. A sphere wholly behind the start is a
    // miss, as in the third row, although the line through the ray would cross it.
    const Case cases[] = {
        {{-5.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, true, {-1.f, 0.f, 0.f}},
        // From inside: the far crossing.
        {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, true, {1.f, 0.f, 0.f}},
        {{5.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, false, {}},
        // Grazing: |w| = r gives one touching point.
        {{-5.f, 1.f, 0.f}, {1.f, 0.f, 0.f}, true, {0.f, 1.f, 0.f}},
        {{-5.f, 1.01f, 0.f}, {1.f, 0.f, 0.f}, false, {}},
    };
    for (const Case& c : cases)
    {
        QDVector3 hit;
        QDVector3 normal;
        EXPECT_EQ(c.hit, ray_sphere(c.start, c.dir, QDVector3::zero, 1.f, hit, normal)) << c.start;
        if (c.hit)
        {
            expectVec(c.at, hit);
            // On a unit sphere at the origin the outward normal has the same coordinates as the
            // point hit. It points outward for the ray from inside too.
            expectVec(c.at, normal);
        }
    }

    QDVector3 hit;
    QDVector3 normal;
    // The top of this sphere is at 1 + 2 = 3, and the normal is (hit - centre) / radius = (0, 0,
    // 2) / 2, so both the offset and the radius must be taken out.
    EXPECT_TRUE(ray_sphere(QDVector3(0.f, 0.f, 10.f), QDVector3::z_axis_neg, QDVector3(0.f, 0.f, 1.f), 2.f,
                           hit, normal));
    expectVec(QDVector3(0.f, 0.f, 3.f), hit);
    expectVec(QDVector3::z_axis, normal);
}

TEST(QDIntersectTest, RayTetrahedron)
{
    QDVector3 hit;
    QDVector3 normal;
    // The ray comes straight down on the apex, where three faces meet. They are all hit at the
    // same point, so the normal depends on which face is tried first, and a change in face order
    // would alter it.
    ASSERT_TRUE(ray_tetrahedron(QDVector3(0.f, 0.f, 10.f), QDVector3::z_axis_neg, QDVector3::zero,
                                QDVector3(1.f, 1.f, 1.f), QDQuaternion(), hit, normal));
    expectVec(QDVector3(0.f, 0.f, 0.75f), hit, 1e-5f);
    // The first face (b, c, a) supplies the normal.
    const QDVector3 a(0.f, 0.f, 0.75f);
    // At scale 1 the corners lie 0.75 from the centre: for b, 0.5 + 0.0625 = 0.5625, which is 0.75
    // squared. The base is therefore at z = -0.25 and the apex at z = 0.75.
    const QDVector3 b(0.7071067f, 0.f, -0.25f);
    const QDVector3 c(-0.3535534f, 0.6123724f, -0.25f);
    // The corner order b, c, a makes this cross product point away from the centre. Reversing it
    // would flip the sign.
    expectVec(cross(c - b, a - c).normalized(), normal, 1e-5f);

    // From below, the base is hit at z = -0.25 with its outward normal.
    ASSERT_TRUE(ray_tetrahedron(QDVector3(0.f, 0.f, -10.f), QDVector3::z_axis, QDVector3::zero,
                                QDVector3(1.f, 1.f, 1.f), QDQuaternion(), hit, normal));
    expectVec(QDVector3(0.f, 0.f, -0.25f), hit, 1e-5f);
    expectVec(QDVector3::z_axis_neg, normal, 1e-5f);

    // Scale, rotation and centre move the shape: a half turn about x puts the
    // apex below the centre.
    ASSERT_TRUE(ray_tetrahedron(QDVector3(5.f, 5.f, -10.f), QDVector3::z_axis, QDVector3(5.f, 5.f, 0.f),
                                QDVector3(1.f, 1.f, 2.f), QDQuaternion(QD_PI, QDVector3::x_axis), hit,
                                normal));
    // The z scale of 2 puts the apex at 1.5, and the half turn takes it to -1.5, where the ray
    // from below meets it first.
    expectVec(QDVector3(5.f, 5.f, -1.5f), hit, 1e-5f);

    // From inside, the faces that look toward the ray lie behind it.
    EXPECT_FALSE(ray_tetrahedron(QDVector3::zero, QDVector3::z_axis, QDVector3::zero,
                                 QDVector3(1.f, 1.f, 1.f), QDQuaternion(), hit, normal));
    // A miss beside the shape.
    EXPECT_FALSE(ray_tetrahedron(QDVector3(2.f, 2.f, 10.f), QDVector3::z_axis_neg, QDVector3::zero,
                                 QDVector3(1.f, 1.f, 1.f), QDQuaternion(), hit, normal));
}

TEST(QDIntersectTest, LineSegments)
{
    QDVector3 hit;
    QDVector3 normal;
    // The segment ends inside the sphere, so it crosses the surface once, at x = -1, before its
    // end.
    EXPECT_TRUE(linesegment_sphere(QDVector3(-5.f, 0.f, 0.f), QDVector3(-0.5f, 0.f, 0.f), QDVector3::zero,
                                   1.f, hit, normal));
    expectVec(QDVector3(-1.f, 0.f, 0.f), hit);
    // Ends just short of the sphere although the ray would hit.
    EXPECT_FALSE(linesegment_sphere(QDVector3(-5.f, 0.f, 0.f), QDVector3(-1.01f, 0.f, 0.f), QDVector3::zero,
                                    1.f, hit, normal));
    // A degenerate segment has no direction: it reaches the sphere only when
    // its point lies within it, and then the point itself is the hit.
    EXPECT_TRUE(linesegment_sphere(QDVector3(0.5f, 0.f, 0.f), QDVector3(0.5f, 0.f, 0.f), QDVector3::zero, 1.f,
                                   hit, normal));
    expectVec(QDVector3(0.5f, 0.f, 0.f), hit);
    EXPECT_FALSE(linesegment_sphere(QDVector3(2.f, 0.f, 0.f), QDVector3(2.f, 0.f, 0.f), QDVector3::zero, 1.f,
                                    hit, normal));

    // The apex at z = 0.75 lies between the two ends. The next segment stops at 0.8, which is 0.05
    // short of it.
    EXPECT_TRUE(linesegment_tetrahedron(QDVector3(0.f, 0.f, 10.f), QDVector3(0.f, 0.f, 0.f), QDVector3::zero,
                                        QDVector3(1.f, 1.f, 1.f), QDQuaternion(), hit, normal));
    EXPECT_FALSE(linesegment_tetrahedron(QDVector3(0.f, 0.f, 10.f), QDVector3(0.f, 0.f, 0.8f),
                                         QDVector3::zero, QDVector3(1.f, 1.f, 1.f), QDQuaternion(), hit,
                                         normal));
}

TEST(QDIntersectTest, LineSegmentBox)
{
    const QDVector4a center(0.f, 0.f, 0.f);
    // The size is measured from the centre to a face, so this box spans -1 to 1 on each axis. The
    // cases at y = 1 and y = 1.01 depend on that.
    const QDVector4a size(1.f, 1.f, 1.f);
    struct Case
    {
        QDVector4a start;
        QDVector4a end;
        bool hit;
        const char* what;
    };
    // A segment wholly inside counts as a hit although it crosses no face. The two diagonals run
    // along x + y = 2.1 and x + y = 1.9, and the box corner lies at x + y = 2, so the first passes
    // outside it and the second cuts it.
    const Case cases[] = {
        {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true, "inside"},
        {{-5.f, 0.f, 0.f}, {5.f, 0.f, 0.f}, true, "through"},
        {{-5.f, 1.f, 0.f}, {5.f, 1.f, 0.f}, true, "touching a face"},
        {{-5.f, 1.01f, 0.f}, {5.f, 1.01f, 0.f}, false, "parallel just outside"},
        {{2.f, 0.f, 0.f}, {3.f, 0.f, 0.f}, false, "beyond the end"},
        // Passes the corner (1, 1) diagonally: every axis overlaps, only a
        // cross-axis test separates.
        {{2.1f, 0.f, 0.f}, {0.f, 2.1f, 0.f}, false, "near a corner"},
        {{1.9f, 0.f, 0.f}, {0.f, 1.9f, 0.f}, true, "clipping a corner"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.hit, QDLineSegmentBoxIntersect(c.start, c.end, center, size)) << c.what;
        // Swapping the ends must not change the answer, since the test concerns overlap and not a
        // first point of contact.
        EXPECT_EQ(c.hit, QDLineSegmentBoxIntersect(c.end, c.start, center, size)) << c.what << " reversed";
    }

    // The same test through plain float arrays, away from the origin: the box spans 9.5 to 10.5,
    // and the segment runs down through it from z = 12 to z = 8.
    const float start[3] = {10.f, 10.f, 12.f};
    const float end[3] = {10.f, 10.f, 8.f};
    const float box_center[3] = {10.f, 10.f, 10.f};
    const float box_size[3] = {0.5f, 0.5f, 0.5f};
    EXPECT_TRUE(QDLineSegmentBoxIntersect(start, end, box_center, box_size));
}

} // namespace
