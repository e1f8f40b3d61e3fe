/*
 * Draws into off-screen targets and reads the results back, either by sampling the target as a
 * texture in the window or by copying between targets. Binding a target redirects drawing and its
 * flush returns to the window, but the 2D projection has to be set for the new size on each
 * switch. Attachment limits are checked through return values and captured warnings.
 */
#include "qdrendertarget.h"
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdrendertestsupport.h"

#include "qdlogcapture.h"

#include <gtest/gtest.h>

using qdtest::rgba;

using QDRenderTargetTest = QDRenderGLTest;

TEST_F(QDRenderTargetTest, DrawIntoTargetThenSampleIt)
{
    QDRenderTarget target;
    ASSERT_TRUE(target.allocate(64, 32, GL_RGBA8, true, true, QDTexUnit::TT_TEXTURE, true));
    EXPECT_TRUE(target.isComplete());
    EXPECT_EQ(target.getNumTextures(), 1u);

    target.bindTarget();
    glClearColor(0.f, 0.f, 0.f, 1.f);
    target.clear();
    // The projection must match the target's 64 x 32, not the window; it is set back after the
    // flush.
    gl_state_for_2d(64, 32);
    // Left half red, right half blue.
    gl_rect_2d(0, 32, 32, 0, QDColor4(1.f, 0.f, 0.f, 1.f));
    gl_rect_2d(32, 32, 64, 0, QDColor4(0.f, 0.f, 1.f, 1.f));
    target.flush();

    // Back on the window with its size.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], qdtest::GLContext::WIDTH);
    EXPECT_EQ(QDRenderTarget::sCurFBO, context()->windowFramebuffer());

    gl_state_for_2d(qdtest::GLContext::WIDTH, qdtest::GLContext::HEIGHT);
    gGL.getTexUnit(0)->bind(&target);
    gGL.getTexUnit(0)->setTextureFilteringOption(QDTexUnit::TFO_POINT);
    // White leaves the sampled colours unchanged when they are multiplied by the vertex colour.
    gGL.color4f(1.f, 1.f, 1.f, 1.f);
    gGL.pushUIMatrix();
    gGL.translateUI(10.f, 10.f, 0.f);
    // Drawn at twice the target's size from (10, 10): red covers x 10 to 74, blue 74 to 138, and x
    // = 150 lies outside.
    gl_rect_2d_simple_tex(128, 64);
    gGL.popUIMatrix();
    EXPECT_EQ(pixel(20, 20), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixel(130, 60), rgba(0, 0, 255, 255));
    EXPECT_EQ(pixel(150, 20), rgba(0, 0, 0, 0));
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
}

TEST_F(QDRenderTargetTest, TexturedQuadSamplesTexels)
{
    // A 2 x 2 texture: red, green on the bottom row; blue, white on top.
    const std::uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    unsigned name = makeTexture(2, 2, texels);
    gGL.getTexUnit(0)->bindManual(QDTexUnit::TT_TEXTURE, name);
    gGL.color4f(1.f, 1.f, 1.f, 1.f);
    // Each texel covers 50 x 50 pixels, so the samples at 25 and 75 hit texel centres, where
    // filtering cannot mix neighbours.
    gl_rect_2d_simple_tex(100, 100);
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
    EXPECT_EQ(pixel(25, 25), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixel(75, 25), rgba(0, 255, 0, 255));
    EXPECT_EQ(pixel(25, 75), rgba(0, 0, 255, 255));
    EXPECT_EQ(pixel(75, 75), rgba(255, 255, 255, 255));
    glDeleteTextures(1, &name);
}

TEST_F(QDRenderTargetTest, AttachmentLimitsAndCopy)
{
    QDRenderTarget target;
    ASSERT_TRUE(target.allocate(16, 16, GL_RGBA8, false, false, QDTexUnit::TT_TEXTURE, true));
    qdtest::LogCapture capture;
    // allocate made the first colour attachment, so three more reach the limit of four and the
    // next is refused.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(target.addColorAttachment(GL_RGBA8));
    }
    EXPECT_FALSE(target.addColorAttachment(GL_RGBA8));
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "Too many color attachments"));

    // Without the last argument no framebuffer object is made: allocation succeeds, but further
    // attachments are refused.
    QDRenderTarget noFBO;
    EXPECT_TRUE(noFBO.allocate(16, 16, GL_RGBA8, false, false));
    EXPECT_FALSE(noFBO.addColorAttachment(GL_RGBA8));
    EXPECT_TRUE(capture.contains("FBO not used or no drawbuffers available; mFBO=0"));

    QDRenderTarget source;
    ASSERT_TRUE(source.allocate(16, 16, GL_RGBA8, false, false, QDTexUnit::TT_TEXTURE, true));
    source.bindTarget();
    glClearColor(0.f, 1.f, 0.f, 1.f);
    source.clear();
    source.flush();
    target.copyContents(source, 0, 0, 16, 16, 0, 0, 16, 16, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.getFBO());
    // The target has four colour attachments, so the one to read is named.
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    EXPECT_EQ(context()->pixel(8, 8), rgba(0, 255, 0, 255));
    glBindFramebuffer(GL_FRAMEBUFFER, context()->windowFramebuffer());
    // Back to transparent black, the background that drawing tests compare against.
    glClearColor(0.f, 0.f, 0.f, 0.f);
}
