/*
 * Brings up the GL context, the renderer and two shader programs once for the whole test program,
 * then puts the shared state back to a known start before each test. SetUpTestSuite records its
 * outcome in sReady, which SetUp asserts and TearDown consults. The reading helpers flush gGL
 * first, because vertices still queued would be absent from the window.
 */
#include "qdrendertestsupport.h"

#include "qdgl.h"
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdrendertarget.h"
#include "qdvertexbuffer.h"

#include <cstdlib>

namespace
{

// Becomes true only when both programs were built; an early return in the set-up leaves it false
// and makes each drawing test fail in SetUp.
bool sReady = false;
bool sTried = false;

} // namespace

std::string QDTestShaderMgr::getShaderDirPrefix()
{
    const char* root = std::getenv("QD_TEST_SOURCE_DIR");
    return std::string(root ? root : ".") + "/newview/app_settings/shaders/class";
}

qdtest::GLContext* QDRenderGLTest::context()
{
    return qdtest::GLContext::get();
}

void QDRenderGLTest::SetUpTestSuite()
{
    // The test framework calls this for each suite using the fixture. The flag is set before the
    // work, so a failed set-up is not tried again either.
    if (sTried)
    {
        return;
    }
    sTried = true;
    if (!context())
    {
        return;
    }
    if (!gGLManager.initGL())
    {
        return;
    }
    // Comes before makeTexture, which asks gGL for the texture bound to the current unit.
    gGL.init(true);
    std::uint8_t white[4] = {255, 255, 255, 255};
    QDTexUnit::sWhiteTexture = makeTexture(1, 1, white);

    // Static because sInstance keeps the pointer after this function has returned.
    static QDTestShaderMgr manager;
    QDShaderMgr::sInstance = &manager;
    manager.initAttribsAndUniforms();
    // The shared file every program without feature files gets.
    std::int32_t sharedLevel = 1;
    manager.loadShaderFile("objects/nonindexedTextureV.glsl", sharedLevel, GL_VERTEX_SHADER, nullptr, -1);
    gUIProgram.mName = "UI Shader";
    gUIProgram.mShaderLevel = 1;
    gUIProgram.mShaderFiles = {{"interface/uiV.glsl", GL_VERTEX_SHADER},
                               {"interface/uiF.glsl", GL_FRAGMENT_SHADER}};
    gSolidColorProgram.mName = "Solid Color Shader";
    gSolidColorProgram.mShaderLevel = 1;
    gSolidColorProgram.mShaderFiles = {{"interface/solidcolorV.glsl", GL_VERTEX_SHADER},
                                       {"interface/solidcolorF.glsl", GL_FRAGMENT_SHADER}};
    sReady = gUIProgram.createShader() && gSolidColorProgram.createShader();
}

void QDRenderGLTest::SetUp()
{
    // A failed assertion leaves SetUp at once, so the lines below never use a null context.
    ASSERT_TRUE(context()) << "no GL context: " << qdtest::GLContext::error();
    ASSERT_TRUE(sReady) << "GL set-up failed";
    context()->bindWindow();
    // The statics are set to match the window just bound, so nothing carries over from a target
    // that an earlier test left current.
    QDRenderTarget::sCurFBO = context()->windowFramebuffer();
    QDRenderTarget::sCurResX = qdtest::GLContext::WIDTH;
    QDRenderTarget::sCurResY = qdtest::GLContext::HEIGHT;
    gUIProgram.bind();
    gl_state_for_2d(qdtest::GLContext::WIDTH, qdtest::GLContext::HEIGHT);
    gGL.setSceneBlendType(QDRender::BT_ALPHA);
    gGL.color4f(1.f, 1.f, 1.f, 1.f);
    gGL.getTexUnit(0)->activate();
    gGL.getTexUnit(0)->enable(QDTexUnit::TT_TEXTURE);
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
}

void QDRenderGLTest::TearDown()
{
    // TearDown also runs after a failed SetUp, when there may be no context to flush or query.
    if (sReady)
    {
        // Drawing what is still queued charges its GL errors to this test and not to the next one.
        gGL.flush();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

unsigned QDRenderGLTest::makeTexture(int width, int height, const std::uint8_t* rgba)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Leave the unit's binding as the renderer believes it to be.
    glBindTexture(GL_TEXTURE_2D, gGL.getTexUnit(gGL.getCurrentTexUnitIndex())->getCurrTexture());
    return name;
}

std::uint32_t QDRenderGLTest::pixel(int x, int y) const
{
    gGL.flush();
    return context()->pixel(x, y);
}

void QDRenderGLTest::savePicture(const std::string& name) const
{
    gGL.flush();
    qdtest::writeTestPicture(name,
                             context()->readRGBA(0, 0, qdtest::GLContext::WIDTH, qdtest::GLContext::HEIGHT),
                             qdtest::GLContext::WIDTH, qdtest::GLContext::HEIGHT);
}
