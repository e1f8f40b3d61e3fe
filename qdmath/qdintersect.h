#ifndef QD_QDINTERSECT_H
#define QD_QDINTERSECT_H

#include "qdquaternion.h"
#include "qdvector3.h"
#include "qdvector4a.h"

// Intersection tests of rays and segments with simple shapes. Outputs are
// meaningful only when the function returns true; on a miss they may hold
// intermediate values.

// The line through point along direction against the plane through
// plane_point with plane_normal; false when the line is parallel to it.
bool line_plane(const QDVector3& point, const QDVector3& direction, const QDVector3& plane_point,
                QDVector3 plane_normal, QDVector3& intersection);

// Two-sided: true when the ray hits the triangle at or after its start. The
// normal follows the corner order.
bool ray_triangle(const QDVector3& ray_point, const QDVector3& ray_direction, const QDVector3& p0,
                  const QDVector3& p1, const QDVector3& p2, QDVector3& intersection,
                  QDVector3& intersection_normal);

// The direction is expected to be of unit length. From outside the sphere the
// near crossing, from inside the far one.
bool ray_sphere(const QDVector3& ray_point, const QDVector3& ray_direction, const QDVector3& sphere_center,
                float sphere_radius, QDVector3& intersection, QDVector3& intersection_normal);

// The nearest hit on a face that looks toward the ray, of the regular
// tetrahedron of unit height scaled, rotated and moved to the centre.
bool ray_tetrahedron(const QDVector3& ray_point, const QDVector3& ray_direction, const QDVector3& center,
                     const QDVector3& scale, const QDQuaternion& rotation, QDVector3& intersection,
                     QDVector3& intersection_normal);

bool linesegment_sphere(const QDVector3& point_a, const QDVector3& point_b, const QDVector3& sphere_center,
                        float sphere_radius, QDVector3& intersection, QDVector3& intersection_normal);

bool linesegment_tetrahedron(const QDVector3& point_a, const QDVector3& point_b, const QDVector3& center,
                             const QDVector3& scale, const QDQuaternion& rotation, QDVector3& intersection,
                             QDVector3& intersection_normal);

// True when the segment and the axis-aligned box of centre and half-size
// overlap (touching counts); x, y and z lanes only.
bool QDLineSegmentBoxIntersect(const QDVector4a& start, const QDVector4a& end, const QDVector4a& center,
                               const QDVector4a& size);
bool QDLineSegmentBoxIntersect(const float* start, const float* end, const float* center, const float* size);

#endif
