/*
 * Exercises gGL, the batching renderer, through its counters and through pixels read back from the
 * shared window. Vertices gather as a pending count until an end, a full batch or a flush draws
 * them, which shows as a step in the draw count, so tests compare both before and after. Later
 * tests cover the matrix stacks, the UI transform, blending, colour mask and lights. gGL outlives
 * each test: the fixture renews colour, blend type and texture unit 0, while tests that change the
 * primitive mode, matrix mode or colour mask set them back themselves. Fatal errors are provoked
 * in child processes.
 */
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdrendertestsupport.h"
#include "qdvertexbuffer.h"

#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <cmath>

using qdtest::nearColor;
using qdtest::rgba;

using QDRenderBatchTest = QDRenderGLTest;

// Separate begin and end pairs of a batchable mode add up: two triangles leave 2 x 3 = 6 vertices
// pending and cost one draw at the flush.
TEST_F(QDRenderBatchTest, BatchablePrimitivesShareOneDraw)
{
    // The counter runs on through the whole program, so only differences from this value mean
    // anything.
    std::uint32_t draws = gGL.getDrawCount();
    for (int i = 0; i < 2; ++i)
    {
        gGL.begin(QDRender::TRIANGLES);
        gGL.vertex2i(0, 0);
        gGL.vertex2i(10, 0);
        gGL.vertex2i(0, 10);
        gGL.end();
    }
    EXPECT_EQ(gGL.getPendingCount(), 6u);
    gGL.flush();
    EXPECT_EQ(gGL.getDrawCount(), draws + 1);

    // A strip is drawn at its end; a following begin is no error.
    gGL.begin(QDRender::LINE_STRIP);
    for (int i = 0; i < 4; ++i)
    {
        gGL.vertex2i(i, i);
    }
    // Strips cannot be joined, since the last vertex of one would connect to the first of the
    // next. The end therefore draws at once and leaves nothing pending.
    gGL.end();
    EXPECT_EQ(gGL.getPendingCount(), 0u);
    EXPECT_EQ(gGL.getDrawCount(), draws + 2);
    // The primitive mode outlives the test, so it goes back to TRIANGLES.
    gGL.begin(QDRender::TRIANGLES);
}

// Each vertex count leaves a remainder: 4 is one triangle and 1 over, 3 is one line and 1 over, 6
// is one quad and 2 over. The remainder is dropped with a warning and must not leak into the next
// batch.
TEST_F(QDRenderBatchTest, IncompletePrimitivesAreTrimmed)
{
    struct Case
    {
        std::uint32_t mode;
        int vertices;
        const char* warning;
    } cases[] = {{QDRender::TRIANGLES, 4, "Incomplete triangle requested."},
                 {QDRender::LINES, 3, "Incomplete line requested."},
                 {QDRender::QUADS, 6, "Incomplete quad requested."}};
    for (const Case& c : cases)
    {
        // A capture for each case keeps a warning from an earlier case out of this one's check.
        qdtest::LogCapture capture;
        gGL.begin(c.mode);
        for (int i = 0; i < c.vertices; ++i)
        {
            gGL.vertex2i(i, 0);
        }
        // There is no end() here: the flush alone has to trim and empty the batch.
        gGL.flush();
        EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, c.warning)) << c.warning;
        EXPECT_EQ(gGL.getPendingCount(), 0u);
    }
    gGL.begin(QDRender::TRIANGLES);
}

// A batch is flushed at the first whole primitive above 2048 vertices: 3 x 683 = 2049 for
// triangles, 2050 for lines and 4 x 513 = 2052 for quads. Flushing elsewhere would tear a
// primitive apart.
TEST_F(QDRenderBatchTest, EarlyFlushAtPrimitiveBoundaries)
{
    struct Case
    {
        std::uint32_t mode;
        std::uint32_t flushedAt;
    } cases[] = {{QDRender::TRIANGLES, 2049},
                 {QDRender::POINTS, 2049},
                 {QDRender::LINES, 2050},
                 {QDRender::QUADS, 2052}};
    for (const Case& c : cases)
    {
        gGL.begin(c.mode);
        // Read after begin, so that a draw made by begin itself would not be taken for the early
        // flush.
        std::uint32_t draws = gGL.getDrawCount();
        std::uint32_t i = 0;
        // The limit of 3000 ends the loop if no flush ever comes; the count check below then
        // fails.
        while (gGL.getDrawCount() == draws && i < 3000)
        {
            gGL.vertex2i(0, 0);
            ++i;
        }
        // The vertex call that found the threshold passed flushed first and
        // then became the first vertex of the next batch.
        EXPECT_EQ(i - 1, c.flushedAt) << c.mode;
        EXPECT_EQ(gGL.getPendingCount(), 1u) << c.mode;
        // Gets rid of the one vertex left over, so that the next mode begins with an empty batch.
        gGL.end();
        gGL.flush();
    }
    gGL.begin(QDRender::TRIANGLES);
}

TEST_F(QDRenderBatchTest, LongStripIsDrawnInPiecesNotDropped)
{
    // A strip of 5000 vertices across the whole window: a band 1 pixel high
    // whose right end lies far past the batch's capacity.
    gGL.color4ub(0, 255, 0, 255);
    gGL.begin(QDRender::TRIANGLE_STRIP);
    const int n = 5000;
    for (int i = 0; i < n; ++i)
    {
        // Vertices come in pairs with the same x, one at y 10 and one at y 20. With n = 5000 the
        // divisor is 2499, so the last pair, i / 2 = 2499, lands exactly on x = 256.
        float x = 256.f * float(i / 2) / float(n / 2 - 1);
        gGL.vertex2f(x, (i % 2) ? 20.f : 10.f);
    }
    gGL.end();
    // The samples at 200 and 250 are reached only near vertices 3904 and 4880, well past the early
    // flush threshold, so they are empty if the rest of the strip is dropped.
    for (int x : {5, 100, 200, 250})
    {
        EXPECT_EQ(pixel(x, 15), rgba(0, 255, 0, 255)) << x;
    }
    gGL.color4ub(255, 255, 255, 255);
    gGL.begin(QDRender::TRIANGLES);
}

TEST_F(QDRenderBatchTest, TexCoordAndColourCarryOver)
{
    // Components are clamped to 0..1 and then cut to bytes: 2 gives 255, -1 gives 0, and 0.5 x 255
    // = 127.5 gives 127.
    gGL.color4f(2.f, -1.f, 0.5f, 1.f);
    // Colour bytes: (255, 0, 127, 255). Drawn without blending they show
    // exactly.
    gGL.setSceneBlendType(QDRender::BT_REPLACE);
    gGL.begin(QDRender::TRIANGLES);
    gGL.vertex2i(0, 0);
    gGL.vertex2i(50, 0);
    gGL.vertex2i(0, 50);
    // No begin follows this flush, so the second triangle also shows that the primitive mode stays
    // in force.
    gGL.flush();
    // The colour stays in force for the next batch.
    gGL.vertex2i(100, 100);
    gGL.vertex2i(150, 100);
    gGL.vertex2i(100, 150);
    gGL.flush();
    EXPECT_EQ(pixel(10, 10), rgba(255, 0, 127, 255));
    EXPECT_EQ(pixel(110, 110), rgba(255, 0, 127, 255));
    gGL.setSceneBlendType(QDRender::BT_ALPHA);
}

TEST_F(QDRenderBatchTest, PreTransformedBatchBeyondLimitIsIgnored)
{
    std::vector<QDVector3> verts(4000, QDVector3(0.f, 0.f, 0.f));
    gGL.begin(QDRender::TRIANGLES);
    for (int i = 0; i < 99; ++i)
    {
        gGL.vertex2i(0, 0);
    }
    // 99 + 4000 vertices do not fit in one batch. The call is refused as a whole, with no part of
    // it copied, so the count stays at 99; the 3 vertices after it still fit.
    gGL.vertexBatchPreTransformed(verts.data(), 4000);
    EXPECT_EQ(gGL.getPendingCount(), 99u);
    gGL.vertexBatchPreTransformed(verts.data(), 3);
    EXPECT_EQ(gGL.getPendingCount(), 102u);
    gGL.flush();
}

TEST_F(QDRenderBatchTest, DummyTextureUnitBeyondLast)
{
    // An index past the last unit gives a usable dummy instead of null. Callers need no check, but
    // its index is -1 and binding to it reports failure.
    QDTexUnit* dummy = gGL.getTexUnit(40);
    EXPECT_EQ(dummy->getIndex(), -1);
    EXPECT_FALSE(dummy->bindManual(QDTexUnit::TT_TEXTURE, 1));
    // Lights have no such dummy: 7 is the last valid index and anything looking up 8 must be ready
    // for null.
    EXPECT_EQ(gGL.getLight(8), nullptr);
    EXPECT_NE(gGL.getLight(7), nullptr);
}

using QDRenderDeathTest = QDRenderGLTest;

TEST_F(QDRenderDeathTest, BeginWhileStripPendingIsFatal)
{
    // The threadsafe style runs the test program again for the child, which then builds its own GL
    // state instead of inheriting a forked context. The pending strip exists only in that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            gGL.begin(QDRender::LINE_STRIP);
            gGL.vertex2i(0, 0);
            gGL.begin(QDRender::POINTS);
        },
        "gGL.begin\\(\\) called redundantly.");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            gGL.setSceneBlendType(9);
        },
        "Unknown Scene Blend Type: 9");
}

TEST(QDRenderMatrix, BuildersMatchTheirDefinitions)
{
    QDGLMatrix4 o = gl_ortho(0.f, 100.f, 0.f, 50.f, -1.f, 1.f);
    // Pairs of element index and value in column order, with the translation at 12 to 14. The
    // scales are 2 / 100 = 0.02 and 2 / 50 = 0.04, and the x offset is -(100 + 0) / 100 = -1.
    float expectedOrtho[][2] = {{0, 0.02f}, {5, 0.04f}, {10, -1.f}, {12, -1.f},
                                {13, -1.f}, {14, 0.f},  {15, 1.f}};
    for (auto& e : expectedOrtho)
    {
        EXPECT_FLOAT_EQ(o.m[int(e[0])], e[1]) << e[0];
    }
    QDGLMatrix4 p = gl_perspective(90.f, 2.f, 1.f, 3.f);
    // With 90 degrees the cotangent of the half angle is 1, and the aspect of 2 halves it for x.
    // For near 1 and far 3, element 10 is (3 + 1) / (1 - 3) = -2 and element 14 is 2 x 3 x 1 / (1
    // - 3) = -3.
    float expectedPerspective[][2] = {{0, 0.5f}, {5, 1.f}, {10, -2.f}, {11, -1.f}, {14, -3.f}, {15, 0.f}};
    for (auto& e : expectedPerspective)
    {
        EXPECT_NEAR(p.m[int(e[0])], e[1], 1e-6f) << e[0];
    }
    // Rounds up to a power of two: a power itself is kept, and 0 gives 1.
    EXPECT_EQ(nhpo2(0), 1u);
    EXPECT_EQ(nhpo2(5), 8u);
    EXPECT_EQ(nhpo2(64), 64u);

    QDGLMatrix4 m = gl_perspective(60.f, 1.5f, 0.5f, 200.f) * gl_ortho(-3.f, 4.f, -1.f, 2.f, 0.f, 9.f);
    QDGLMatrix4 id = m * m.inverse();
    for (int i = 0; i < 16; ++i)
    {
        // Indices 0, 5, 10 and 15, the multiples of 5, are the diagonal of a 4 x 4 matrix.
        EXPECT_NEAR(id.m[i], i % 5 == 0 ? 1.f : 0.f, 1e-5f) << i;
    }
}

using QDRenderMatrixTest = QDRenderGLTest;

// A pop at the bottom and a push at the top are refused with a warning and leave the stack as it
// was. The index runs from 0 to 31, so 31 pushes fill it.
TEST_F(QDRenderMatrixTest, StackLimitsAreWarnings)
{
    gGL.matrixMode(QDRender::MM_TEXTURE1);
    qdtest::LogCapture capture;
    std::uint32_t hash = gGL.getMatrixHash(QDRender::MM_TEXTURE1);
    gGL.popMatrix();
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "Matrix stack underflow."));
    EXPECT_EQ(gGL.getMatrixHash(QDRender::MM_TEXTURE1), hash);
    for (int i = 0; i < 31; ++i)
    {
        gGL.pushMatrix();
    }
    EXPECT_EQ(gGL.getMatrixIndex(QDRender::MM_TEXTURE1), 31u);
    // A push copies the top, so the current matrix and its hash stay the same.
    EXPECT_EQ(gGL.getMatrixHash(QDRender::MM_TEXTURE1), hash);
    gGL.pushMatrix();
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "Matrix stack overflow."));
    EXPECT_EQ(gGL.getMatrixIndex(QDRender::MM_TEXTURE1), 31u);
    for (int i = 0; i < 31; ++i)
    {
        gGL.popMatrix();
    }
    // Each of the 31 pops counts as a change of the current matrix, even though every entry here
    // is equal.
    EXPECT_EQ(gGL.getMatrixHash(QDRender::MM_TEXTURE1), hash + 31);
    gGL.matrixMode(QDRender::MM_MODELVIEW);
}

// The general MM_TEXTURE is resolved to the matrix of the active unit: unit 2 gives MM_TEXTURE2.
// Unit 5 has no matrix of its own and falls back to MM_TEXTURE0. getMatrixMode still reports the
// mode that was asked for.
TEST_F(QDRenderMatrixTest, TextureModeFollowsActiveUnit)
{
    gGL.getTexUnit(2)->activate();
    gGL.matrixMode(QDRender::MM_TEXTURE);
    EXPECT_EQ(gGL.getCurrentMatrixMode(), std::uint32_t(QDRender::MM_TEXTURE2));
    EXPECT_EQ(gGL.getMatrixMode(), std::uint32_t(QDRender::MM_TEXTURE));
    gGL.getTexUnit(5)->activate();
    gGL.matrixMode(QDRender::MM_TEXTURE);
    EXPECT_EQ(gGL.getCurrentMatrixMode(), std::uint32_t(QDRender::MM_TEXTURE0));
    gGL.getTexUnit(0)->activate();
    gGL.matrixMode(QDRender::MM_MODELVIEW);
}

TEST_F(QDRenderMatrixTest, RotationAxisIsNotNormalised)
{
    gGL.pushMatrix();
    gGL.loadIdentity();
    gGL.rotatef(90.f, 0.f, 0.f, 1.f);
    QDVector4 v = gGL.getMatrix(QDRender::MM_MODELVIEW).transform(QDVector4(1.f, 0.f, 0.f, 1.f));
    EXPECT_NEAR(v.mV[0], 0.f, 1e-6f);
    EXPECT_NEAR(v.mV[1], 1.f, 1e-6f);
    gGL.loadIdentity();
    gGL.rotatef(90.f, 0.f, 0.f, 2.f);
    v = gGL.getMatrix(QDRender::MM_MODELVIEW).transform(QDVector4(1.f, 0.f, 0.f, 1.f));
    // The sine term is multiplied by the axis length, so 2 x sin 90 = 2 instead of 1. Callers that
    // want a pure rotation must pass a unit axis.
    EXPECT_NEAR(v.mV[1], 2.f, 1e-6f);
    gGL.popMatrix();
}

TEST_F(QDRenderMatrixTest, UITransformsAccumulateInEitherOrder)
{
    EXPECT_EQ(gGL.getUIScale().mV[0], 1.f);
    EXPECT_EQ(gGL.getUITranslation().mV[0], 0.f);
    gGL.pushUIMatrix();
    gGL.scaleUI(2.f, 2.f, 1.f);
    // The scale in force applies to the translation too: 10 becomes 20.
    gGL.translateUI(10.f, 0.f, 0.f);
    // A quad at (0..10, 0..10) lands at (20..40, 0..20).
    gGL.color4ub(255, 0, 0, 255);
    gl_rect_2d(0, 10, 10, 0);
    gGL.popUIMatrix();
    // The other order gives the same rule: x is again (0..10 + 10) x 2 = 20..40, and y is (0..10 +
    // 50) x 2 = 100..120. With an ordinary matrix product the quad would start at (10, 50)
    // instead.
    gGL.pushUIMatrix();
    gGL.translateUI(10.f, 50.f, 0.f);
    gGL.scaleUI(2.f, 2.f, 1.f);
    gGL.color4ub(0, 0, 255, 255);
    gl_rect_2d(0, 10, 10, 0);
    gGL.popUIMatrix();
    EXPECT_EQ(pixel(30, 10), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixel(10, 10), rgba(0, 0, 0, 0));
    EXPECT_EQ(pixel(30, 110), rgba(0, 0, 255, 255));
}

TEST_F(QDRenderMatrixTest, MatricesReachTheShader)
{
    // Moving the model-view moves what is drawn.
    gGL.pushMatrix();
    gGL.translatef(100.f, 0.f, 0.f);
    gGL.color4ub(255, 255, 0, 255);
    // No explicit flush stands between this rectangle and the pop. The pixel at (105, 5) shows
    // that the pop does not move it back.
    gl_rect_2d(0, 10, 10, 0);
    gGL.popMatrix();
    gl_rect_2d(0, 30, 10, 20);
    EXPECT_EQ(pixel(105, 5), rgba(255, 255, 0, 255));
    EXPECT_EQ(pixel(5, 5), rgba(0, 0, 0, 0));
    EXPECT_EQ(pixel(5, 25), rgba(255, 255, 0, 255));
}

using QDRenderBlendTest = QDRenderGLTest;

TEST_F(QDRenderBlendTest, CachedBlendFunctionAndMask)
{
    GLint src = 0, dst = 0;
    gGL.setSceneBlendType(QDRender::BT_REPLACE);
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(src, GL_ONE);
    EXPECT_EQ(dst, GL_ZERO);
    // Changed behind the cache's back: the cache skips the equal request.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    gGL.blendFunc(QDRender::BF_ONE, QDRender::BF_ZERO);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(dst, GL_ONE);
    // A request that differs from the cached one reaches GL, which brings the cache and GL back in
    // step.
    gGL.setSceneBlendType(QDRender::BT_ALPHA);
    glGetIntegerv(GL_BLEND_SRC, &src);
    EXPECT_EQ(src, GL_SRC_ALPHA);

    // The two flags stand for the colour channels and for alpha, hence red is off and alpha stays
    // on.
    gGL.setColorMask(false, true);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_FALSE(mask[0]);
    EXPECT_TRUE(mask[3]);
    gGL.setColorMask(true, true);
}

TEST_F(QDRenderBlendTest, AlphaBlendingOverFilledRectangle)
{
    QDGLState blend(GL_BLEND, GL_TRUE);
    gl_rect_2d(10, 60, 60, 10, QDColor4(0.f, 0.f, 1.f, 1.f));
    gl_rect_2d(30, 80, 80, 30, QDColor4(1.f, 0.f, 0.f, 0.5f));
    EXPECT_EQ(pixel(20, 20), rgba(0, 0, 255, 255));
    // Half red over opaque blue gives (128, 0, 127). Alpha goes through the same factors: 0.5 x
    // 0.5 + 1 x 0.5 = 0.75, or 191. Over the empty background it is 0.25, or 64. The tolerance of
    // 2 allows for rounding.
    EXPECT_TRUE(nearColor(pixel(40, 40), rgba(128, 0, 127, 191), 2)) << std::hex << pixel(40, 40);
    EXPECT_TRUE(nearColor(pixel(70, 70), rgba(128, 0, 0, 64), 2)) << std::hex << pixel(70, 70);
    EXPECT_EQ(pixel(5, 5), rgba(0, 0, 0, 0));

    gGL.setSceneBlendType(QDRender::BT_ADD);
    gl_rect_2d(100, 60, 150, 10, QDColor4(0.25f, 0.f, 0.f, 1.f));
    gl_rect_2d(100, 60, 150, 10, QDColor4(0.25f, 0.5f, 0.f, 1.f));
    // Two layers of 0.25 red add up to about 126, while alpha saturates at 255.
    EXPECT_TRUE(nearColor(pixel(120, 20), rgba(126, 127, 0, 255), 2)) << std::hex << pixel(120, 20);
    gGL.setSceneBlendType(QDRender::BT_ALPHA);
}

TEST_F(QDRenderBlendTest, LightHashChangesOnlyOnRealChanges)
{
    QDLightState* light = gGL.getLight(1);
    std::uint32_t hash = gGL.getLightHash();
    // Setting the value already held, or switching the light on and off again, must not touch the
    // hash; it moves by one when the colour really differs.
    light->setDiffuse(light->mDiffuse);
    light->enable();
    light->disable();
    EXPECT_EQ(gGL.getLightHash(), hash);
    light->setDiffuse(QDColor4(0.5f, 0.f, 0.f, 1.f));
    EXPECT_EQ(gGL.getLightHash(), hash + 1);

    gGL.pushMatrix();
    gGL.loadIdentity();
    gGL.rotatef(90.f, 1.f, 0.f, 0.f);
    // The position is transformed by the model-view matrix current at this call, and the result is
    // stored. A turn of 90 degrees about x takes (0, 0, 1) to (0, -1, 0), which stays after the
    // pop.
    light->setPosition(QDVector4(0.f, 0.f, 1.f, 0.f));
    gGL.popMatrix();
    EXPECT_NEAR(light->mPosition.mV[1], -1.f, 1e-6f);
    EXPECT_NEAR(light->mPosition.mV[2], 0.f, 1e-6f);
}
