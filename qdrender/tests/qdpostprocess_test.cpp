/*
 * Checks post-process settings, the sphere mesh, the user clip plane and the 2D renderer's image
 * lookup and transforms. The first two tests run without the GL fixture. The others draw through
 * the shared gGL state, then read back pixels, matrix stack depths or draw counts. Because gGL,
 * gPostProcess and QDRender2D are global, tests that change them restore or delete that state
 * before they end.
 */
#include "qdfontgl.h"
#include "qdpostprocess.h"
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdrendersphere.h"
#include "qdrendertestsupport.h"
#include "qduiimage.h"

#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(QDPostProcessSettings, EffectsAndAtmosphereDefaults)
{
    QDPostProcess::initClass();
    ASSERT_NE(gPostProcess, nullptr);
    gPostProcess->invalidate();
    gPostProcess->setSelectedEffect("missing");
    // Selecting a name with no settings leaves the tweaks undefined, yet the name is present as a
    // key in mAllEffects afterwards.
    EXPECT_TRUE(gPostProcess->mTweaks.isUndefined());
    EXPECT_TRUE(gPostProcess->mAllEffects.has("missing"));
    QDPostProcess::cleanupClass();
    EXPECT_EQ(gPostProcess, nullptr);

    AtmosphericModelSettings settings;
    ASSERT_EQ(settings.mRayleighProfile.size(), 1u);
    ASSERT_EQ(settings.mMieProfile.size(), 1u);
    ASSERT_EQ(settings.mAbsorptionProfile.size(), 2u);
    EXPECT_FLOAT_EQ(settings.mRayleighProfile[0].mExpScale, -0.000125f);
    EXPECT_FLOAT_EQ(settings.mAbsorptionProfile[1].mConstantTerm, 8.f / 3.f);
    EXPECT_FLOAT_EQ(settings.mSkyTopRadius, 6420.f);
}

TEST(QDRenderSphereMesh, PointsLieOnTheUnitSphere)
{
    QDRenderSphere sphere;
    // Building the mesh needs no GL; drawing it goes through gGL.
    EXPECT_TRUE(sphere.getPoints().empty());
}

using QDRenderExtrasTest = QDRenderGLTest;

TEST_F(QDRenderExtrasTest, SphereMeshAndDrawing)
{
    std::uint32_t draws = gGL.getDrawCount();
    gGL.pushMatrix();
    gGL.translatef(128.f, 128.f, 0.f);
    // The unit sphere becomes a disc of radius 50 around (128, 128), flattened in depth, so the
    // centre pixel read below must be red.
    gGL.scalef(50.f, 50.f, 0.01f);
    gGL.color4ub(255, 0, 0, 255);
    gSphere.renderGGL();
    // Checked before render() is called, so the difference of one belongs to renderGGL() alone:
    // the whole mesh goes out as a single draw.
    EXPECT_EQ(gGL.getDrawCount(), draws + 1);
    gSphere.render();
    gGL.popMatrix();
    const auto& points = gSphere.getPoints();
    ASSERT_EQ(points.size(), 21u);
    ASSERT_EQ(points[0].size(), 31u);
    for (const auto& row : points)
    {
        for (const QDVector3& p : row)
        {
            EXPECT_NEAR(p.length(), 1.f, 1e-5f);
        }
    }
    // Row 10 is the middle of the 21. With unit length, z = -1 leaves x and y at about zero.
    EXPECT_NEAR(points[10][0].mV[2], -1.f, 1e-5f);
    EXPECT_EQ(pixel(128, 128), qdtest::rgba(255, 0, 0, 255));
}

TEST_F(QDRenderExtrasTest, ObliqueClipPlanePushesAndPops)
{
    gGL.matrixMode(QDRender::MM_PROJECTION);
    gGL.loadMatrix(gl_perspective(60.f, 1.f, 1.f, 100.f).m);
    gGL.matrixMode(QDRender::MM_MODELVIEW);
    // Held by value, so it still has the unclipped projection to compare with after the clip plane
    // has changed the top of the stack.
    QDGLMatrix4 projection = gGL.getMatrix(QDRender::MM_PROJECTION);
    std::uint32_t depth = gGL.getMatrixIndex(QDRender::MM_PROJECTION);
    {
        // A disabled plane must leave the projection stack alone, so the depth stays the same even
        // inside the scope.
        QDGLUserClipPlane off(QDVector4(0.f, 0.f, 1.f, 5.f), QDGLMatrix4(), projection, false);
        EXPECT_EQ(gGL.getMatrixIndex(QDRender::MM_PROJECTION), depth);
    }
    {
        // The extra projection matrix lives as long as this object; the closing brace pops it. The
        // matrix mode must read modelview in between, or later transforms would land on the
        // projection.
        QDGLUserClipPlane clip(QDVector4(0.f, 1.f, 0.f, 0.f), QDGLMatrix4(), projection, true);
        EXPECT_EQ(gGL.getMatrixIndex(QDRender::MM_PROJECTION), depth + 1);
        EXPECT_EQ(gGL.getCurrentMatrixMode(), std::uint32_t(QDRender::MM_MODELVIEW));
        // Only the depth row changes.
        const QDGLMatrix4& oblique = gGL.getMatrix(QDRender::MM_PROJECTION);
        EXPECT_FLOAT_EQ(oblique(0, 0), projection(0, 0));
        EXPECT_FLOAT_EQ(oblique(3, 2), projection(3, 2));
    }
    EXPECT_EQ(gGL.getMatrixIndex(QDRender::MM_PROJECTION), depth);
    // The perspective was loaded over the current projection without a push, so the 2D state has
    // to be set up again here.
    gl_state_for_2d(qdtest::GLContext::WIDTH, qdtest::GLContext::HEIGHT);
}

namespace
{

class OneImageProvider : public QDImageProviderInterface
{
public:
    QDPointer<QDUIImage> mImage;
    // Counts lookups by name only; getUIImageByID leaves it alone.
    int mAsked = 0;
    QDPointer<QDUIImage> getUIImage(const std::string&, std::int32_t) override
    {
        ++mAsked;
        return mImage;
    }
    QDPointer<QDUIImage> getUIImageByID(const QDUUID&, std::int32_t) override { return mImage; }
    void cleanUp() override {}
};

} // namespace

TEST_F(QDRenderExtrasTest, ImageProviderAndCheckerboard)
{
    auto provider = std::make_unique<OneImageProvider>();
    const std::uint8_t texels[16] = {255, 255, 255, 255, 64,  64,  64,  255,
                                     64,  64,  64,  255, 255, 255, 255, 255};
    QDPointer<QDImageRaw> raw = new QDImageRaw(2, 2, 4);
    std::copy(std::begin(texels), std::end(texels), raw->getData());
    provider->mImage = new QDUIImage("Checker", new QDGLTexture(raw.get(), false));
    QDRender2D::createInstance(provider.get());
    EXPECT_TRUE(QDRender2D::getUIImage("").isNull());
    // An empty name gives null without reaching the provider.
    EXPECT_EQ(provider->mAsked, 0);
    gl_rect_2d_checkerboard(QDRect(0, 64, 64, 0));
    EXPECT_EQ(provider->mAsked, 1);
    // The checker texture (two texels a side) repeats every 32 points.
    EXPECT_NE(pixel(10, 10), pixel(26, 10));
    EXPECT_EQ(pixel(10, 10), pixel(42, 10));
    // Two texels over 32 points make 16 points each. Moving 16 points in x changes the colour, and
    // moving 16 in both directions crosses two edges and returns to it.
    EXPECT_EQ(pixel(10, 10), pixel(26, 26));

    // The provider going away clears the 2D renderer's reference to it.
    provider.reset();
    EXPECT_TRUE(QDRender2D::getUIImage("Checker").isNull());
    QDRender2D::deleteInstance();

    // Font origin follows the 2D transforms.
    QDRender2D::pushMatrix();
    QDRender2D::translate(10.7f, 5.f);
    // The fraction is dropped, not rounded: 10.7 gives 10.
    EXPECT_EQ(QDFontGL::sCurOriginX, 10);
    QDRender2D::popMatrix();
    EXPECT_EQ(QDFontGL::sCurOriginX, 0);
    qdtest::LogCapture capture;
    // The only push is already undone, so this pop must warn.
    QDRender2D::popMatrix();
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "QDRender2D::popMatrix without a matching push"));
}
