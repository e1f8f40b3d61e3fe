#include "qdglslshader.h"
#include "qdrender.h"
#include "qdrendertestsupport.h"

#include "qdlogcapture.h"

#include <gtest/gtest.h>

TEST(QDShaderMgrNames, ReservedListsInOrder)
{
    QDTestShaderMgr manager;
    manager.initAttribsAndUniforms();
    ASSERT_EQ(manager.mReservedAttribs.size(), 13u);
    ASSERT_EQ(manager.mReservedUniforms.size(), 191u);
    EXPECT_EQ(manager.mReservedAttribs[0], "position");
    EXPECT_EQ(manager.mReservedAttribs[12], "texture_index");
    struct Case
    {
        std::size_t index;
        const char* name;
    } cases[] = {{0, "modelview_matrix"}, {34, "color"},       {76, "shadow_matrix"}, {127, "projectionMap"},
                 {128, "norm_mat"},       {129, "texture_gamma"}, {189, "sun_up_factor"}, {190, "moonlight_color"}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(manager.mReservedUniforms[c.index], c.name) << c.index;
    }
}

TEST(QDShaderMgrDeathTest, InstanceBeforeCreationIsFatal)
{
    QDShaderMgr* saved = QDShaderMgr::sInstance;
    QDShaderMgr::sInstance = nullptr;
    EXPECT_DEATH(
        {
            QDError::setFatalFunction([](const std::string& m) { std::fprintf(stderr, "fatal: %s\n", m.c_str()); });
            QDShaderMgr::instance();
        },
        "QDShaderMgr should already have been instantiated by the application!");
    QDShaderMgr::sInstance = saved;
}

TEST(QDShaderProfile, ReportOfAnEmptyFrame)
{
    QDGLSLShader::initProfile();
    qdtest::LogCapture capture;
    QDGLSLShader::finishProfile(false);
    EXPECT_EQ(capture.size(), 0u);
    QDGLSLShader::finishProfile(true);
    std::vector<std::string> lines = capture.messages();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "-----------------------------------");
    EXPECT_EQ(lines[1], "Total rendering time: 0.0000 ms");
    EXPECT_EQ(lines[2], "Total samples drawn: 0.0000 million");
    EXPECT_EQ(lines[3], "Total triangles drawn: 0.000 million");
}

using QDGLSLShaderTest = QDRenderGLTest;

TEST_F(QDGLSLShaderTest, InstalledProgramsMapReservedNames)
{
    EXPECT_NE(gUIProgram.mProgramObject, 0u);
    EXPECT_EQ(gUIProgram.getAttribLocation(0), 0);
    EXPECT_EQ(gUIProgram.getAttribLocation(6), 6);
    EXPECT_EQ(gUIProgram.getAttribLocation(1), -1);
    EXPECT_NE(gUIProgram.mAttributeMask & (1u << 6), 0u);
    EXPECT_GE(gUIProgram.getUniformLocation(QDShaderMgr::MODELVIEW_PROJECTION_MATRIX), 0);
    EXPECT_EQ(gUIProgram.getUniformLocation(QDShaderMgr::NORMAL_MATRIX), -1);
    EXPECT_EQ(gUIProgram.getTextureChannel(QDShaderMgr::DIFFUSE_MAP), 0);
    qdtest::LogCapture capture;
    EXPECT_EQ(gUIProgram.getUniformLocation(500u), -1);
    EXPECT_TRUE(capture.contains("Uniform index 500 out of bounds 191"));
}

TEST_F(QDGLSLShaderTest, UniformValuesAreCachedAndColourRouted)
{
    // A program without a colour attribute takes the colour as a uniform.
    QDGLSLShader flat;
    flat.mName = "flat";
    ASSERT_TRUE(flat.createShaderFromSource(
        "uniform mat4 modelview_projection_matrix; attribute vec3 position;"
        "void main() { gl_Position = modelview_projection_matrix * vec4(position, 1.0); }",
        "uniform vec4 color; void main() { gl_FragColor = color; }"));
    flat.bind();
    EXPECT_EQ(QDGLSLShader::sCurBoundShaderPtr, &flat);
    gGL.color4ub(255, 0, 0, 255);
    GLint location = flat.getUniformLocation(QDShaderMgr::DIFFUSE_COLOR);
    ASSERT_GE(location, 0);
    GLfloat value[4] = {};
    glGetUniformfv(flat.mProgramObject, location, value);
    EXPECT_FLOAT_EQ(value[0], 1.f);
    EXPECT_FLOAT_EQ(value[1], 0.f);

    // The same value again makes no GL call: a change behind the cache's back
    // stays.
    glUniform4f(location, 0.f, 1.f, 0.f, 1.f);
    flat.uniform4f(QDShaderMgr::DIFFUSE_COLOR, 1.f, 0.f, 0.f, 1.f);
    glGetUniformfv(flat.mProgramObject, location, value);
    EXPECT_FLOAT_EQ(value[1], 1.f);

    gGL.begin(QDRender::TRIANGLES);
    gGL.vertex2i(0, 0);
    gGL.vertex2i(40, 0);
    gGL.vertex2i(0, 40);
    gGL.end();
    EXPECT_EQ(pixel(5, 5), qdtest::rgba(0, 255, 0, 255));

    flat.unload();
    EXPECT_EQ(QDGLSLShader::sCurBoundShaderPtr, nullptr);
    gUIProgram.bind();
}

TEST_F(QDGLSLShaderTest, BrokenSourceFailsWithWarning)
{
    QDGLSLShader broken;
    broken.mName = "broken";
    qdtest::LogCapture capture;
    EXPECT_FALSE(broken.createShaderFromSource("void main() { nonsense }", "void main() {}"));
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "Failed to link shader: broken"));
    broken.unload();
}
