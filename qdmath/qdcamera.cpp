/*
 * Turns view angle, aspect and far distance into frustum planes and tests boxes and spheres
 * against planes. The setters rebuild the camera-space side planes and the bounding sphere, while
 * the agent-space planes come from the eight corners given to calcAgentFrustumPlanes, which also
 * fills the masks that the culling tests read. Region planes are derived from the agent planes, so
 * calcRegionFrustumPlanes has to run after it. Agent plane normals point outward, so a positive
 * distance means outside.
 */
#include "qdcamera.h"

#include <cmath>

namespace
{

// Swapping a and b flips the normal, so the argument order decides which side of a plane is
// inside.
QDVector3 planeNormal(const QDVector3& a, const QDVector3& b)
{
    QDVector3 n = cross(a, b);
    n.normalize();
    return n;
}

} // namespace

// Indexed by plane mask: a set bit 0, 1 or 2 means +1 on X, Y or Z, a clear one -1. Mask 5 is (1,
// -1, 1).
const QDVector4a QDCamera::sFrustumScaler[8] = {
    QDVector4a(-1.f, -1.f, -1.f, 0.f), QDVector4a(1.f, -1.f, -1.f, 0.f), QDVector4a(-1.f, 1.f, -1.f, 0.f),
    QDVector4a(1.f, 1.f, -1.f, 0.f),   QDVector4a(-1.f, -1.f, 1.f, 0.f), QDVector4a(1.f, -1.f, 1.f, 0.f),
    QDVector4a(-1.f, 1.f, 1.f, 0.f),   QDVector4a(1.f, 1.f, 1.f, 0.f)};

QDCamera::QDCamera()
    : mView(1.0471976f), mAspect(1.3333334f), mViewHeightInPixels(-1), mNear(0.25f), mFar(64.f),
      mBoundingSphereRadiusSquared(0.f), mPlaneCount(6), mCornerDistance(0.f), mFixedDistance(-1.f)
{
    // With no plane usable yet, sphereInFrustum skips all six and reports INSIDE until
    // calcAgentFrustumPlanes has run.
    for (std::uint8_t& mask : mPlaneMasks)
    {
        mask = PLANE_MASK_NONE;
    }
    // The extents that the defaults above work out to: 64 * tan(30 degrees) = 36.95, and 4/3 of
    // that is 49.27.
    calculateFrustumPlanes(49.267223f, -49.267223f, 36.950417f, -36.950417f);
}

float QDCamera::getMinView() const
{
    // A tall view raises the minimum: an aspect of 0.5 doubles it.
    return mAspect > 1.f ? MIN_FIELD_OF_VIEW : MIN_FIELD_OF_VIEW / mAspect;
}

float QDCamera::getMaxView() const
{
    // A wide view lowers the maximum: an aspect of 2 halves it.
    return mAspect > 1.f ? MAX_FIELD_OF_VIEW / mAspect : MAX_FIELD_OF_VIEW;
}

void QDCamera::setView(float vertical_fov_rads)
{
    mView = qd_clamp(vertical_fov_rads, MIN_FIELD_OF_VIEW, MAX_FIELD_OF_VIEW);
    calculateFrustumPlanes();
}

void QDCamera::setViewHeightInPixels(int height)
{
    mViewHeightInPixels = height;
    calculateFrustumPlanes();
}

void QDCamera::setAspect(float aspect)
{
    mAspect = qd_clamp(aspect, MIN_ASPECT_RATIO, MAX_ASPECT_RATIO);
    calculateFrustumPlanes();
}

void QDCamera::setNear(float near_plane)
{
    mNear = qd_clamp(near_plane, MIN_NEAR_PLANE, MAX_NEAR_PLANE);
    calculateFrustumPlanes();
}

void QDCamera::setFar(float far_plane)
{
    mFar = qd_clamp(far_plane, MIN_FAR_PLANE, MAX_FAR_PLANE);
    calculateFrustumPlanes();
}

void QDCamera::calculateFrustumPlanes()
{
    float top = mFar * std::tan(0.5f * mView);
    // +Y points left, so the left edge is positive and the right edge its negative.
    float left = mAspect * top;
    calculateFrustumPlanes(left, -left, top, -top);
}

void QDCamera::calculateFrustumPlanes(float left, float right, float top, float bottom)
{
    const float f = mFar;
    const QDVector3 lt(f, left, top);
    const QDVector3 lb(f, left, bottom);
    const QDVector3 rt(f, right, top);
    const QDVector3 rb(f, right, bottom);

    // Planes through the camera origin, normals pointing into the frustum.
    const QDVector3 origin(0.f, 0.f, 0.f);
    mLocalSidePlanes[LOCAL_PLANE_LEFT].setVec(origin, planeNormal(lb, lt));
    mLocalSidePlanes[LOCAL_PLANE_RIGHT].setVec(origin, planeNormal(rt, rb));
    mLocalSidePlanes[LOCAL_PLANE_BOTTOM].setVec(origin, planeNormal(rb, lb));
    mLocalSidePlanes[LOCAL_PLANE_TOP].setVec(origin, planeNormal(lt, rt));

    const float half_far = f * 0.5f;
    mBoundingSphereCenter = transformToAbsolute(QDVector3(half_far, 0.f, 0.f));
    // The factor scales the square, so the radius grows by about 2.5 percent. A far distance of 64
    // gives 1.05 * 32 * 32 = 1075.2.
    mBoundingSphereRadiusSquared = 1.05f * (half_far * half_far);
}

void QDCamera::calculateFrustumPlanesFromWindow(float x1, float y1, float x2, float y2)
{
    float h = mFar * std::tan(0.5f * mView);
    float w = mAspect * h;
    // Window coordinates of -0.5 to 0.5 span the full view: x1 = -0.5 gives left = w. X is negated
    // because +Y points left, and y1 is the top edge.
    calculateFrustumPlanes(-2.f * x1 * w, -2.f * x2 * w, 2.f * y1 * h, 2.f * y2 * h);
}

// Corners 0 to 3 go round one end face and 4 to 7 round the other in the same order, with i + 4
// joined to i by a side edge. Another order would turn normals around.
void QDCamera::calcAgentFrustumPlanes(const QDVector3* corners)
{
    for (int i = 0; i < 8; ++i)
    {
        mAgentCorners[i] = corners[i];
    }
    mCornerDistance = dist_vec(corners[5], mOrigin);

    // Corners of each plane, wound so that the normal points out of the
    // frustum.
    static const int sPlaneCorners[6][3] = {{0, 7, 4}, {1, 5, 6}, {0, 1, 2}, {0, 4, 1}, {2, 6, 3}, {4, 6, 5}};
    for (int i = 0; i < 6; ++i)
    {
        const QDVector3& a = corners[sPlaneCorners[i][0]];
        const QDVector3& b = corners[sPlaneCorners[i][1]];
        const QDVector3& c = corners[sPlaneCorners[i][2]];
        QDVector3 n = planeNormal(b - a, c - a);
        mAgentFrustumPlanes[i].setVec(a, n);
    }

    // Masks follow from the normals, so they come last. When a user clip plane is set its mask is
    // refreshed too, though the loop above leaves that plane alone.
    for (unsigned i = 0; i < mPlaneCount && i < AGENT_PLANE_COUNT; ++i)
    {
        mPlaneMasks[i] = mAgentFrustumPlanes[i].calcPlaneMask();
    }
}

void QDCamera::calcRegionFrustumPlanes(const QDVector3& shift, float far_clip)
{
    for (int i = 0; i < AGENT_PLANE_COUNT; ++i)
    {
        if (mPlaneMasks[i] == PLANE_MASK_NONE)
        {
            continue;
        }
        const QDPlane& p = mAgentFrustumPlanes[i];
        QDVector3 n = p.getNormal();
        float d = p.getDistanceTerm();
        if (i != AGENT_PLANE_FAR)
        {
            // shift takes a region point to agent coordinates, so substituting it into the plane
            // equation adds dot(n, shift). With n = (1, 0, 0), d = -10 and shift = (4, 0, 0), the
            // plane x = 10 becomes x = 6.
            d = d + dot(n, shift);
        }
        else
        {
            // The region far plane lies at far_clip from the camera, on the
            // side of the agent far plane the camera is on.
            float n_origin = dot(n, mOrigin);
            float side = d + n_origin < 0.f ? -1.f : 1.f;
            // With n = (1, 0, 0), the camera at x = 2 on the inner side, far_clip 100 and no
            // shift, d is -100 - 2 = -102, the plane x = 102.
            d = side * far_clip - n_origin + dot(n, shift);
        }
        mRegionFrustumPlanes[i].setVec(n.mV[VX], n.mV[VY], n.mV[VZ], d);
    }
}

void QDCamera::setUserClipPlane(const QDPlane& plane)
{
    mPlaneCount = AGENT_PLANE_COUNT;
    // Given in agent coordinates; boxTest rejects what lies on its positive side, as with the
    // other planes.
    mAgentFrustumPlanes[AGENT_PLANE_USER_CLIP] = plane;
    mPlaneMasks[AGENT_PLANE_USER_CLIP] = plane.calcPlaneMask();
}

void QDCamera::disableUserClipPlane()
{
    mPlaneCount = 6;
}

int QDCamera::boxTest(const QDVector4a& center, const QDVector4a& radius, const QDPlane* planes,
                      bool skip_far) const
{
    const unsigned count = activePlaneCount();
    bool partial = false;
    for (unsigned i = 0; i < count; ++i)
    {
        const std::uint8_t mask = mPlaneMasks[i];
        if (mask > 7 || (skip_far && i == AGENT_PLANE_FAR))
        {
            continue;
        }
        const QDVector4a& plane = planes[i].getVector4a();
        QDVector4a offset;
        // The mask's signs align the half sizes with the normal, so center - offset is the
        // innermost corner and center + offset the outermost. For the plane x = 10 facing +X,
        // center 9 and radius 2 give 7 and 11, partly inside; center 13 gives 11 as the innermost,
        // outside.
        offset.setMul(sFrustumScaler[mask], radius);
        const float neg_d = -plane[3];

        QDVector4a nearest;
        nearest.setSub(center, offset);
        if (plane.dot3(nearest) > neg_d)
        {
            return OUTSIDE;
        }
        // One cut plane settles this flag, but the loop goes on because a later plane may still
        // reject the box.
        if (!partial)
        {
            QDVector4a farthest;
            farthest.setAdd(center, offset);
            partial = plane.dot3(farthest) > neg_d;
        }
    }
    return partial ? PARTLY_INSIDE : INSIDE;
}

int QDCamera::AABBInFrustum(const QDVector4a& center, const QDVector4a& radius, const QDPlane* planes)
{
    // Null selects the camera's own planes. Planes passed in are tested with the agent planes'
    // masks, so their normals need matching signs on each axis.
    return boxTest(center, radius, planes ? planes : mAgentFrustumPlanes, false);
}

int QDCamera::AABBInFrustumNoFarClip(const QDVector4a& center, const QDVector4a& radius,
                                     const QDPlane* planes)
{
    return boxTest(center, radius, planes ? planes : mAgentFrustumPlanes, true);
}

int QDCamera::AABBInRegionFrustumNoFarClip(const QDVector4a& center, const QDVector4a& radius)
{
    // The box must be in the region coordinates for which calcRegionFrustumPlanes last ran.
    return boxTest(center, radius, mRegionFrustumPlanes, true);
}

int QDCamera::sphereInFrustum(const QDVector3& center, float radius) const
{
    bool partial = false;
    // Six planes, so a user clip plane is not considered here.
    for (int i = 0; i < 6; ++i)
    {
        if (mPlaneMasks[i] == PLANE_MASK_NONE)
        {
            continue;
        }
        float dist = mAgentFrustumPlanes[i].dist(center);
        if (dist > radius)
        {
            return OUTSIDE;
        }
        // With radius 2, a distance of 1 means that the sphere crosses the plane, and -2 or less
        // that it lies wholly inside it.
        partial = partial || dist > -radius;
    }
    return partial ? PARTLY_INSIDE : INSIDE;
}

// Compares the active planes with those saved by the previous call, then saves the current ones.
// Asking therefore uses up the change: a second call with the same finite planes returns false, so
// two independent callers would miss each other's changes.
bool QDCamera::isChanged()
{
    const unsigned count = activePlaneCount();
    bool changed = false;
    for (unsigned i = 0; i < count; ++i)
    {
        if (!changed && mPlaneMasks[i] != PLANE_MASK_NONE)
        {
            QDVector4a diff;
            diff.setSub(mAgentFrustumPlanes[i].getVector4a(), mPreviousAgentPlanes[i].getVector4a());
            diff.setAbs(diff);
            // A NaN difference fails the comparison and counts as a change.
            changed = _mm_movemask_ps(_mm_cmplt_ps(diff, _mm_set1_ps(0.00001f))) != 0xF;
        }
    }
    for (unsigned i = 0; i < count; ++i)
    {
        mPreviousAgentPlanes[i] = mAgentFrustumPlanes[i];
    }
    return changed;
}
