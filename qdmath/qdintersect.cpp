/*
 * Closed-form tests of lines, rays and segments against planes, triangles, spheres, tetrahedra and
 * boxes. The tetrahedron test moves a unit shape into place and hands its faces to the triangle
 * test. The sphere and tetrahedron segment tests turn the segment into a unit direction and a
 * length, run the ray test from its first point, then reject a hit beyond the length. The box test
 * stands apart: it looks for a separating axis in SIMD lanes and yields no hit point. Nothing is
 * kept between calls.
 */
#include "qdintersect.h"

bool line_plane(const QDVector3& point, const QDVector3& direction, const QDVector3& plane_point,
                QDVector3 plane_normal, QDVector3& intersection)
{
    float n = dot(direction, plane_normal);
    if (n == 0.f)
    {
        return false;
    }
    // k may have either sign, since this is a line and not a ray. From z = 5 along (0, 0, -1) to
    // the plane z = 0 with normal (0, 0, 1), n is -1 and k is -5, giving z = 5 - 5 = 0. The normal
    // need not be unit, as its length cancels in the division.
    float k = (dot(point, plane_normal) - dot(plane_point, plane_normal)) / n;
    intersection = point - direction * k;
    return true;
}

bool ray_triangle(const QDVector3& ray_point, const QDVector3& ray_direction, const QDVector3& p0,
                  const QDVector3& p1, const QDVector3& p2, QDVector3& intersection,
                  QDVector3& intersection_normal)
{
    QDVector3 side_01 = p1 - p0;
    QDVector3 side_12 = p2 - p1;

    intersection_normal = cross(side_01, side_12);
    intersection_normal.normalize();

    float dot_product = dot(intersection_normal, ray_direction);
    if (dot_product == 0.f)
    {
        return false;
    }

    // t counts in lengths of ray_direction, so the direction need not be unit here. A negative t
    // puts the plane behind the start.
    float t = dot(p0 - ray_point, intersection_normal) / dot_product;
    if (t < 0.f)
    {
        return false;
    }

    intersection = ray_point + ray_direction * t;

    // Inside when the point lies on the inner side of every edge; points on
    // an edge count.
    QDVector3 side_20 = p0 - p2;
    return dot(cross(side_01, intersection - p0), intersection_normal) >= 0.f &&
           dot(cross(side_12, intersection - p1), intersection_normal) >= 0.f &&
           dot(cross(side_20, intersection - p2), intersection_normal) >= 0.f;
}

bool ray_sphere(const QDVector3& ray_point, const QDVector3& ray_direction, const QDVector3& sphere_center,
                float sphere_radius, QDVector3& intersection, QDVector3& intersection_normal)
{
    QDVector3 v = sphere_center - ray_point;
    // w runs from the sphere's centre to the point of the line nearest to it, which holds only for
    // a unit direction. From (-5, 0, 0) along X past a centre at (0, 3, 0), v is (5, 3, 0) and w
    // is (0, -3, 0).
    QDVector3 w = ray_direction * dot(v, ray_direction) - v;

    float w_squared = w.lengthSquared();
    float r_squared = sphere_radius * sphere_radius;
    if (w_squared > r_squared)
    {
        return false;
    }

    // Half the chord inside the sphere, by Pythagoras: with radius 5 and w of length 3, h is 4, so
    // the crossings lie 4 either side of the closest point.
    float h = std::sqrt(r_squared - w_squared);
    QDVector3 closest = sphere_center + w;

    intersection = closest + ray_direction * h;
    // The far crossing is tested first: if even that lies behind the start, the whole sphere does.
    if (dot(intersection - ray_point, ray_direction) < 0.f)
    {
        return false;
    }

    if (dot((closest - ray_direction * h) - ray_point, ray_direction) > 0.f)
    {
        // The ray starts outside: take the near crossing.
        intersection = intersection - ray_direction * (2.f * h);
    }

    if (sphere_radius > 0.f)
    {
        intersection_normal = (intersection - sphere_center) / sphere_radius;
    }
    else
    {
        intersection_normal.clear();
    }
    return true;
}

bool ray_tetrahedron(const QDVector3& ray_point, const QDVector3& ray_direction, const QDVector3& center,
                     const QDVector3& scale, const QDQuaternion& rotation, QDVector3& intersection,
                     QDVector3& intersection_normal)
{
    QDVector3 corners[4] = {QDVector3(0.f, 0.f, 0.75f), QDVector3(0.7071067f, 0.f, -0.25f),
                            QDVector3(-0.3535534f, 0.6123724f, -0.25f),
                            QDVector3(-0.3535534f, -0.6123724f, -0.25f)};
    // Scaling comes before rotation, so scale acts along the tetrahedron's own axes and not the
    // world's.
    for (QDVector3& corner : corners)
    {
        corner.scaleVec(scale);
        corner = corner * rotation;
        corner += center;
    }
    const QDVector3& a = corners[0];
    const QDVector3& b = corners[1];
    const QDVector3& c = corners[2];
    const QDVector3& d = corners[3];
    // With positive scales these corner orders make each face normal point outward, which the
    // facing test below relies on. Swapping two corners of a face would cull it from the wrong
    // side.
    const QDVector3* faces[4][3] = {{&b, &c, &a}, {&c, &d, &a}, {&d, &b, &a}, {&d, &c, &b}};

    bool hit = false;
    float nearest = 0.f;
    for (int i = 0; i < 4; ++i)
    {
        const QDVector3& first = *faces[i][0];
        const QDVector3& second = *faces[i][1];
        const QDVector3& third = *faces[i][2];
        QDVector3 face_normal = cross(second - first, third - first);
        // Faces turned away from the ray or parallel to it are skipped. A ray starting inside
        // therefore finds no hit, as the faces left lie behind it. A zero direction skips all
        // four.
        if (dot(face_normal, ray_direction) >= 0.f)
        {
            continue;
        }
        if (i == 0)
        {
            // No hit can be recorded before the first face, so it may write straight to the
            // outputs. Later faces use temporaries, so that a miss or a farther hit cannot
            // overwrite a nearer one.
            if (ray_triangle(ray_point, ray_direction, first, second, third, intersection,
                             intersection_normal))
            {
                hit = true;
                nearest = dist_vec_squared(intersection, ray_point);
            }
            continue;
        }
        QDVector3 face_hit;
        QDVector3 face_hit_normal;
        if (ray_triangle(ray_point, ray_direction, first, second, third, face_hit, face_hit_normal))
        {
            float distance = dist_vec_squared(face_hit, ray_point);
            // Squared distances order the same way as distances and save the root. On a tie the
            // earlier face stays.
            if (!hit || distance < nearest)
            {
                hit = true;
                nearest = distance;
                intersection = face_hit;
                intersection_normal = face_hit_normal;
            }
        }
    }
    return hit;
}

namespace
{

// Unit direction and length from a to b; zero direction and length for a
// degenerate segment.
float segmentDirection(const QDVector3& a, const QDVector3& b, QDVector3& direction)
{
    direction = b - a;
    float length = direction.length();
    if (length > QD_FP_MAG_THRESHOLD)
    {
        direction.mV[VX] /= length;
        direction.mV[VY] /= length;
        direction.mV[VZ] /= length;
        return length;
    }
    // With a zero direction the sphere test reduces to whether the point lies within the radius,
    // while the tetrahedron test reports a miss.
    direction.clear();
    return 0.f;
}

} // namespace

bool linesegment_sphere(const QDVector3& point_a, const QDVector3& point_b, const QDVector3& sphere_center,
                        float sphere_radius, QDVector3& intersection, QDVector3& intersection_normal)
{
    QDVector3 direction;
    float length = segmentDirection(point_a, point_b, direction);
    // The ray test reports a single crossing. From a start inside the sphere that is the far one,
    // so a segment of nonzero length that ends before reaching the surface returns false.
    return ray_sphere(point_a, direction, sphere_center, sphere_radius, intersection, intersection_normal) &&
           dist_vec(point_a, intersection) <= length;
}

bool linesegment_tetrahedron(const QDVector3& point_a, const QDVector3& point_b, const QDVector3& center,
                             const QDVector3& scale, const QDQuaternion& rotation, QDVector3& intersection,
                             QDVector3& intersection_normal)
{
    QDVector3 direction;
    float length = segmentDirection(point_a, point_b, direction);
    // Checking the nearest hit is enough: if it lies past the end, so do the others.
    return ray_tetrahedron(point_a, direction, center, scale, rotation, intersection, intersection_normal) &&
           dist_vec(point_a, intersection) <= length;
}

bool QDLineSegmentBoxIntersect(const QDVector4a& start, const QDVector4a& end, const QDVector4a& center,
                               const QDVector4a& size)
{
    const __m128 half_k = _mm_set1_ps(0.5f);
    // The segment becomes a half-extent and a midpoint relative to the box centre, so both shapes
    // can be compared by their projected radii.
    __m128 half = _mm_mul_ps(_mm_sub_ps(end, start), half_k);
    __m128 mid = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(end, start), half_k), center);
    QDVector4a ahalf;
    ahalf.setAbs(half);
    QDVector4a amid;
    amid.setAbs(mid);

    // Separation along the box axes.
    if (_mm_movemask_ps(_mm_cmpgt_ps(amid, _mm_add_ps(size, ahalf))) & 0x7)
    {
        return false;
    }

    // Separation along the cross products of the segment with the box axes.
    QDVector4a f;
    // Catches segments that pass a box edge diagonally. For half-size 1 at the origin and a
    // segment from (3, 0, 0) to (0, 3, 0), the axis test sees 1.5 against 2.5 and finds no gap,
    // but here the z lane has 4.5 against a limit of 3.
    f.setCross3(half, mid);
    f.setAbs(f);

    // (size.y·ahalf.z + size.z·ahalf.y, size.x·ahalf.z + size.z·ahalf.x,
    //  size.x·ahalf.y + size.y·ahalf.x)
    __m128 s = size;
    __m128 a = ahalf;
    __m128 size_yxx = _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 0, 0, 1));
    __m128 ahalf_zzy = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 2, 2));
    __m128 size_zzy = _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 1, 2, 2));
    __m128 ahalf_yxx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 0, 1));
    __m128 limit = _mm_add_ps(_mm_mul_ps(size_yxx, ahalf_zzy), _mm_mul_ps(size_zzy, ahalf_yxx));

    return (_mm_movemask_ps(_mm_cmpgt_ps(f, limit)) & 0x7) == 0;
}

bool QDLineSegmentBoxIntersect(const float* start, const float* end, const float* center, const float* size)
{
    QDVector4a s;
    QDVector4a e;
    QDVector4a c;
    QDVector4a h;
    s.load3(start);
    e.load3(end);
    c.load3(center);
    h.load3(size);
    return QDLineSegmentBoxIntersect(s, e, c, h);
}
