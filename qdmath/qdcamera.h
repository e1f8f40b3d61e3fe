#ifndef QD_QDCAMERA_H
#define QD_QDCAMERA_H

#include <cstdint>

#include "qdcoordframe.h"
#include "qdplane.h"
#include "qdvector3.h"
#include "qdvector4a.h"

// A coordinate frame with a perspective view volume, and the visibility
// tests against its frustum planes.
class QDCamera : public QDCoordFrame
{
public:
    // Indices of the agent and region frustum planes.
    enum
    {
        AGENT_PLANE_LEFT = 0,
        AGENT_PLANE_RIGHT = 1,
        AGENT_PLANE_NEAR = 2,
        AGENT_PLANE_BOTTOM = 3,
        AGENT_PLANE_TOP = 4,
        AGENT_PLANE_FAR = 5,
        AGENT_PLANE_USER_CLIP = 6,
        AGENT_PLANE_COUNT = 7
    };

    // Indices of the camera-local side planes.
    enum
    {
        LOCAL_PLANE_LEFT = 0,
        LOCAL_PLANE_RIGHT = 1,
        LOCAL_PLANE_BOTTOM = 2,
        LOCAL_PLANE_TOP = 3,
        LOCAL_PLANE_COUNT = 4
    };

    // Results of the box and sphere tests.
    enum
    {
        OUTSIDE = 0,
        PARTLY_INSIDE = 1,
        INSIDE = 2
    };

    // A plane whose mask is this takes no part in the tests.
    static constexpr std::uint8_t PLANE_MASK_NONE = 0xff;

    static constexpr float MIN_FIELD_OF_VIEW = 0.08726646f;
    static constexpr float MAX_FIELD_OF_VIEW = 3.054326f;
    static constexpr float MIN_ASPECT_RATIO = 0.02f;
    static constexpr float MAX_ASPECT_RATIO = 50.f;
    static constexpr float MIN_NEAR_PLANE = 0.1f;
    static constexpr float MAX_NEAR_PLANE = 10.f;
    static constexpr float MIN_FAR_PLANE = 0.2f;
    static constexpr float MAX_FAR_PLANE = 100000.f;

    // Entry m holds ±1 per axis by the sign bits of mask m: scaled by a box's
    // half-extent it reaches the corner farthest along normals of that mask.
    static const QDVector4a sFrustumScaler[8];

    QDCamera();
    virtual ~QDCamera() = default;

    // The aspect-dependent field-of-view limits, for callers that want them;
    // the setters clamp to the fixed limits.
    float getMinView() const;
    float getMaxView() const;

    virtual void setView(float vertical_fov_rads);
    void setViewHeightInPixels(int height);
    void setAspect(float aspect);
    void setNear(float near_plane);
    void setFar(float far_plane);

    float getView() const { return mView; }
    float getAspect() const { return mAspect; }
    int getViewHeightInPixels() const { return mViewHeightInPixels; }
    float getNear() const { return mNear; }
    float getFar() const { return mFar; }
    float getCornerDistance() const { return mCornerDistance; }
    unsigned getPlaneCount() const { return mPlaneCount; }
    const QDPlane& getAgentPlane(int i) const { return mAgentFrustumPlanes[i]; }
    const QDPlane& getRegionPlane(int i) const { return mRegionFrustumPlanes[i]; }
    const QDPlane& getLocalPlane(int i) const { return mLocalSidePlanes[i]; }
    std::uint8_t getPlaneMask(int i) const { return mPlaneMasks[i]; }
    const QDVector3* getAgentCorners() const { return mAgentCorners; }

    // The side extents at the far distance in camera coordinates (left and
    // top positive for a centred view).
    void calculateFrustumPlanes(float left, float right, float top, float bottom);
    // A sub-rectangle of the view in fractions centred on 0: (-0.5, 0.5,
    // 0.5, -0.5) is the full view.
    void calculateFrustumPlanesFromWindow(float x1, float y1, float x2, float y2);
    // Near corners 0-3 and far corners 4-7, each bottom-left, bottom-right,
    // top-right, top-left looking along the view.
    void calcAgentFrustumPlanes(const QDVector3* corners);
    void calcRegionFrustumPlanes(const QDVector3& shift, float far_clip);

    void setUserClipPlane(const QDPlane& plane);
    void disableUserClipPlane();

    // OUTSIDE, PARTLY_INSIDE or INSIDE for the box of the given centre and
    // half-extent; null planes select the agent planes.
    int AABBInFrustum(const QDVector4a& center, const QDVector4a& radius, const QDPlane* planes = nullptr);
    int AABBInFrustumNoFarClip(const QDVector4a& center, const QDVector4a& radius,
                               const QDPlane* planes = nullptr);
    int AABBInRegionFrustumNoFarClip(const QDVector4a& center, const QDVector4a& radius);
    int sphereInFrustum(const QDVector3& center, float radius) const;

    // True when an agent plane moved since the last call.
    bool isChanged();

    QDPlane mAgentFrustumPlanes[AGENT_PLANE_COUNT];
    QDPlane mRegionFrustumPlanes[AGENT_PLANE_COUNT];
    QDPlane mPreviousAgentPlanes[AGENT_PLANE_COUNT];
    std::uint8_t mPlaneMasks[8];
    float mView;
    float mAspect;
    int mViewHeightInPixels;
    float mNear;
    float mFar;
    QDPlane mLocalSidePlanes[LOCAL_PLANE_COUNT];
    QDVector3 mBoundingSphereCenter;
    float mBoundingSphereRadiusSquared;
    unsigned mPlaneCount;
    QDVector3 mAgentCorners[8];
    float mCornerDistance;
    // Kept for derived cameras; this class only initialises them.
    QDPlane mWorldPlanes[6];
    float mFixedDistance;

protected:
    // Rebuilds the local planes from the view, the aspect and the far
    // distance.
    void calculateFrustumPlanes();

private:
    unsigned activePlaneCount() const
    {
        return mPlaneCount < unsigned(AGENT_PLANE_COUNT) ? mPlaneCount : unsigned(AGENT_PLANE_COUNT);
    }
    int boxTest(const QDVector4a& center, const QDVector4a& radius, const QDPlane* planes,
                bool skip_far) const;
};

#endif
