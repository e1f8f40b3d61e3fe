#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "qdcamera.h"

namespace
{

// The eight agent corners of a camera frustum for a frame at the origin
// looking along +X: near rectangle 0-3, far rectangle 4-7, each bottom-left,
// bottom-right, top-right, top-left (left is +Y).
void frustumCorners(const QDCamera& cam, float near_dist, float far_dist, QDVector3* out)
{
    const float dists[2] = {near_dist, far_dist};
    for (int k = 0; k < 2; ++k)
    {
        const float d = dists[k];
        const float h = d * std::tan(cam.getView() * 0.5f);
        const float w = h * cam.getAspect();
        out[4 * k + 0] = cam.transformToAbsolute(QDVector3(d, w, -h));
        out[4 * k + 1] = cam.transformToAbsolute(QDVector3(d, -w, -h));
        out[4 * k + 2] = cam.transformToAbsolute(QDVector3(d, -w, h));
        out[4 * k + 3] = cam.transformToAbsolute(QDVector3(d, w, h));
    }
}

// A default camera with its agent planes built for near 1, far 10.
class QDCameraFrustumTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDVector3 corners[8];
        frustumCorners(mCamera, 1.f, 10.f, corners);
        mCamera.calcAgentFrustumPlanes(corners);
    }

    int box(float x, float y, float z, float r)
    {
        return mCamera.AABBInFrustum(QDVector4a(x, y, z), QDVector4a(r, r, r));
    }

    QDCamera mCamera;
};

TEST(QDCameraTest, Defaults)
{
    QDCamera cam;
    EXPECT_EQ(1.0471976f, cam.getView());
    EXPECT_EQ(1.3333334f, cam.getAspect());
    EXPECT_EQ(-1, cam.getViewHeightInPixels());
    EXPECT_EQ(0.25f, cam.getNear());
    EXPECT_EQ(64.f, cam.getFar());
    EXPECT_EQ(6u, cam.getPlaneCount());

    // The left plane passes through the camera and the left edge of the view,
    // its normal pointing inward (toward -Y).
    const QDPlane& left = cam.getLocalPlane(QDCamera::LOCAL_PLANE_LEFT);
    EXPECT_NEAR(0.f, left.dist(QDVector3(1.f, 1.3333334f * std::tan(QD_PI / 6.f), 0.f)), 1e-6f);
    EXPECT_LT(left[1], 0.f);
    EXPECT_EQ(0.f, left[3]);
    EXPECT_GT(cam.getLocalPlane(QDCamera::LOCAL_PLANE_TOP).dist(QDVector3(1.f, 0.f, 0.f)), 0.f);
    EXPECT_EQ(QDVector3(32.f, 0.f, 0.f), cam.mBoundingSphereCenter);
    EXPECT_FLOAT_EQ(1075.2f, cam.mBoundingSphereRadiusSquared);

    // No planes yet: everything is inside.
    EXPECT_EQ(QDCamera::INSIDE, cam.AABBInFrustum(QDVector4a(1e6f, 0.f, 0.f), QDVector4a(1.f, 1.f, 1.f)));
    EXPECT_EQ(QDCamera::INSIDE,
              cam.AABBInRegionFrustumNoFarClip(QDVector4a(-5.f, 0.f, 0.f), QDVector4a(1.f)));
    EXPECT_EQ(QDCamera::INSIDE, cam.sphereInFrustum(QDVector3(-1e6f, 0.f, 0.f), 1.f));
}

TEST(QDCameraTest, SettersClamp)
{
    QDCamera cam;
    const struct
    {
        void (QDCamera::*set)(float);
        float (QDCamera::*get)() const;
        float value;
        float stored;
    } cases[] = {
        {&QDCamera::setView, &QDCamera::getView, 0.f, 0.08726646f},
        {&QDCamera::setView, &QDCamera::getView, 4.f, 3.054326f},
        {&QDCamera::setView, &QDCamera::getView, 1.f, 1.f},
        {&QDCamera::setAspect, &QDCamera::getAspect, 100.f, 50.f},
        {&QDCamera::setAspect, &QDCamera::getAspect, 0.f, 0.02f},
        {&QDCamera::setNear, &QDCamera::getNear, 0.f, 0.1f},
        {&QDCamera::setNear, &QDCamera::getNear, 11.f, 10.f},
        {&QDCamera::setFar, &QDCamera::getFar, 1e6f, 100000.f},
        {&QDCamera::setFar, &QDCamera::getFar, 0.1f, 0.2f},
    };
    for (const auto& c : cases)
    {
        (cam.*c.set)(c.value);
        EXPECT_EQ(c.stored, (cam.*c.get)()) << c.value;
    }

    cam.setAspect(0.5f);
    EXPECT_EQ(0.17453292f, cam.getMinView());
    EXPECT_EQ(3.054326f, cam.getMaxView());
    cam.setAspect(2.f);
    EXPECT_EQ(0.08726646f, cam.getMinView());
    EXPECT_EQ(1.527163f, cam.getMaxView());

    // The bounding sphere follows the far distance and the frame.
    cam.setOrigin(1.f, 2.f, 3.f);
    cam.setFar(20.f);
    EXPECT_EQ(QDVector3(11.f, 2.f, 3.f), cam.mBoundingSphereCenter);
    EXPECT_FLOAT_EQ(105.f, cam.mBoundingSphereRadiusSquared);
}

TEST(QDCameraTest, WindowPlanesOfTheFullViewMatchTheView)
{
    QDCamera cam;
    cam.setView(0.9f);
    QDPlane full[4];
    for (int i = 0; i < 4; ++i)
    {
        full[i] = cam.getLocalPlane(i);
    }
    cam.calculateFrustumPlanesFromWindow(-0.5f, 0.5f, 0.5f, -0.5f);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(full[i].getVector4a().equals4(cam.getLocalPlane(i).getVector4a(), 1e-6f)) << i;
    }

    // The right half of the view: its left plane runs along the view axis.
    cam.calculateFrustumPlanesFromWindow(0.f, 0.5f, 0.5f, -0.5f);
    EXPECT_NEAR(0.f, cam.getLocalPlane(QDCamera::LOCAL_PLANE_LEFT).dist(QDVector3(1.f, 0.f, 0.f)), 1e-6f);
}

TEST_F(QDCameraFrustumTest, AgentPlanesPointOutward)
{
    EXPECT_NEAR(dist_vec(mCamera.getAgentCorners()[5], QDVector3()), mCamera.getCornerDistance(), 1e-6f);
    const QDVector3 inside(5.f, 0.f, 0.f);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_LT(mCamera.getAgentPlane(i).dist(inside), 0.f) << i;
        EXPECT_NE(QDCamera::PLANE_MASK_NONE, mCamera.getPlaneMask(i)) << i;
    }
    EXPECT_EQ(QDCamera::PLANE_MASK_NONE, mCamera.getPlaneMask(QDCamera::AGENT_PLANE_USER_CLIP));
    EXPECT_NEAR(-1.f, mCamera.getAgentPlane(QDCamera::AGENT_PLANE_NEAR)[0], 1e-6f);
    EXPECT_NEAR(1.f, mCamera.getAgentPlane(QDCamera::AGENT_PLANE_FAR)[0], 1e-6f);
    EXPECT_NEAR(-10.f, mCamera.getAgentPlane(QDCamera::AGENT_PLANE_FAR)[3], 1e-5f);
    // Normal (-1, 0, 0): only the y and z bits.
    EXPECT_EQ(6, mCamera.getPlaneMask(QDCamera::AGENT_PLANE_NEAR));
}

TEST_F(QDCameraFrustumTest, BoxAndSphereTests)
{
    const struct
    {
        QDVector3 center;
        float radius;
        int box;
        int box_no_far;
        int sphere;
    } cases[] = {
        {{5.f, 0.f, 0.f}, 0.5f, 2, 2, 2},   {{10.f, 0.f, 0.f}, 0.5f, 1, 2, 1},
        {{20.f, 0.f, 0.f}, 0.5f, 0, 2, 0},  {{5.f, 50.f, 0.f}, 0.5f, 0, 0, 0},
        {{5.f, 0.f, -50.f}, 0.5f, 0, 0, 0}, {{-5.f, 0.f, 0.f}, 0.5f, 0, 0, 0},
        {{1.f, 0.f, 0.f}, 0.5f, 1, 1, 1},   {{5.f, 0.f, 0.f}, 100.f, 1, 1, 1},
    };
    for (const auto& c : cases)
    {
        const QDVector4a center(c.center.mV[VX], c.center.mV[VY], c.center.mV[VZ]);
        const QDVector4a radius(c.radius, c.radius, c.radius);
        EXPECT_EQ(c.box, mCamera.AABBInFrustum(center, radius)) << c.center;
        EXPECT_EQ(c.box_no_far, mCamera.AABBInFrustumNoFarClip(center, radius)) << c.center;
        EXPECT_EQ(c.sphere, mCamera.sphereInFrustum(c.center, c.radius)) << c.center;
    }

    // Explicit planes replace the agent planes; the masks stay the camera's.
    QDPlane shifted[7];
    for (int i = 0; i < 7; ++i)
    {
        shifted[i] = mCamera.getAgentPlane(i);
    }
    shifted[QDCamera::AGENT_PLANE_FAR] = QDPlane(1.f, 0.f, 0.f, -30.f);
    EXPECT_EQ(2, mCamera.AABBInFrustum(QDVector4a(20.f, 0.f, 0.f), QDVector4a(0.5f), shifted));
}

TEST(QDCameraTest, BoxOnAPlaneIsNotRejected)
{
    // Only the user clip plane is in use: outside where x > 1.
    QDCamera cam;
    cam.setUserClipPlane(QDPlane(1.f, 0.f, 0.f, -1.f));
    EXPECT_EQ(7u, cam.getPlaneCount());
    const struct
    {
        float x;
        int expected;
    } cases[] = {
        // Minimal corner on the plane: kept, crossing.
        {2.f, 1},
        {2.5f, 0},
        {0.5f, 1},
        // Maximal corner on the plane: wholly inside.
        {0.f, 2},
        {-5.f, 2},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.expected, cam.AABBInFrustum(QDVector4a(c.x, 3.f, -3.f), QDVector4a(1.f, 1.f, 1.f)))
            << c.x;
    }
    // The sphere test never looks at the user clip plane.
    EXPECT_EQ(2, cam.sphereInFrustum(QDVector3(20.f, 0.f, 0.f), 1.f));

    cam.disableUserClipPlane();
    EXPECT_EQ(6u, cam.getPlaneCount());
    EXPECT_EQ(2, cam.AABBInFrustum(QDVector4a(2.5f, 3.f, -3.f), QDVector4a(1.f, 1.f, 1.f)));
}

TEST_F(QDCameraFrustumTest, UserClipPlane)
{
    // Outside above z = 0.
    mCamera.setUserClipPlane(QDPlane(0.f, 0.f, 1.f, 0.f));
    const QDVector4a above(5.f, 0.f, 2.f);
    const QDVector4a r(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(0, mCamera.AABBInFrustum(above, r));
    EXPECT_EQ(0, mCamera.AABBInFrustumNoFarClip(above, r));
    EXPECT_EQ(2, mCamera.sphereInFrustum(QDVector3(5.f, 0.f, 2.f), 0.5f));

    // Rebuilding the agent planes keeps plane 6 and refreshes its mask.
    QDVector3 corners[8];
    frustumCorners(mCamera, 1.f, 10.f, corners);
    mCamera.calcAgentFrustumPlanes(corners);
    EXPECT_EQ(0, mCamera.AABBInFrustum(above, r));

    mCamera.disableUserClipPlane();
    EXPECT_EQ(2, mCamera.AABBInFrustum(above, r));

    // The region planes still carry plane 6 by its kept mask.
    mCamera.calcRegionFrustumPlanes(QDVector3(0.f, 0.f, 7.f), 10.f);
    EXPECT_EQ(7.f, mCamera.getRegionPlane(QDCamera::AGENT_PLANE_USER_CLIP)[3]);
}

TEST_F(QDCameraFrustumTest, RegionPlanes)
{
    mCamera.setOrigin(2.f, 0.f, 0.f);
    QDVector3 corners[8];
    frustumCorners(mCamera, 1.f, 10.f, corners);
    mCamera.calcAgentFrustumPlanes(corners);

    const QDVector3 shift(100.f, -50.f, 3.f);
    mCamera.calcRegionFrustumPlanes(shift, 20.f);
    // A region point is its agent point less the shift.
    const QDVector3 agent(6.f, 1.f, -1.f);
    const QDVector3 region = agent - shift;
    for (int i = 0; i < 6; ++i)
    {
        if (i == QDCamera::AGENT_PLANE_FAR)
        {
            continue;
        }
        EXPECT_NEAR(mCamera.getAgentPlane(i).dist(agent), mCamera.getRegionPlane(i).dist(region), 1e-4f) << i;
    }
    // The far plane lies at the far clip distance from the camera.
    EXPECT_NEAR(-20.f,
                mCamera.getRegionPlane(QDCamera::AGENT_PLANE_FAR).dist(QDVector3(2.f, 0.f, 0.f) - shift),
                1e-4f);
    EXPECT_NEAR(0.f,
                mCamera.getRegionPlane(QDCamera::AGENT_PLANE_FAR).dist(QDVector3(22.f, 0.f, 0.f) - shift),
                1e-4f);

    const QDVector4a r(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(2, mCamera.AABBInRegionFrustumNoFarClip(QDVector4a(-94.f, 50.f, -3.f), r));
    EXPECT_EQ(0, mCamera.AABBInRegionFrustumNoFarClip(QDVector4a(-104.f, 50.f, -3.f), r));
}

TEST_F(QDCameraFrustumTest, IsChanged)
{
    EXPECT_TRUE(mCamera.isChanged());
    EXPECT_FALSE(mCamera.isChanged());

    const struct
    {
        int component;
        float delta;
        bool changed;
    } cases[] = {{3, 2e-5f, true}, {0, 5e-6f, false}, {2, -1e-4f, true}, {1, std::nanf(""), true}};
    for (const auto& c : cases)
    {
        QDVector4a v = mCamera.mAgentFrustumPlanes[QDCamera::AGENT_PLANE_TOP].getVector4a();
        v.setScalarAt(c.component, v[c.component] + c.delta);
        mCamera.mAgentFrustumPlanes[QDCamera::AGENT_PLANE_TOP] = QDPlane(v);
        EXPECT_EQ(c.changed, mCamera.isChanged()) << c.component << " by " << c.delta;
    }
    mCamera.mAgentFrustumPlanes[QDCamera::AGENT_PLANE_TOP] = QDPlane(0.f, 0.f, 1.f, 0.f);
    EXPECT_TRUE(mCamera.isChanged());
    EXPECT_FALSE(mCamera.isChanged());
}

} // namespace
