#ifndef QD_QDRENDERTESTSUPPORT_H
#define QD_QDRENDERTESTSUPPORT_H

#include "qdglcontext.h"
#include "qdglslshader.h"

#include "qderrorcontrol.h"
#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// A shader manager that reads the installed shader files of the source tree.
class QDTestShaderMgr : public QDShaderMgr
{
public:
    std::string getShaderDirPrefix() override;
    void updateShaderUniforms(QDGLSLShader*) override {}
};

// Drawing tests share one GL context, set up once per program: the GL
// manager initialised, gGL with its batch buffer, a white texture for empty
// units and the UI shader bound. Each test starts on a cleared stand-in
// window with 2D projection of its size.
class QDRenderGLTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    static qdtest::GLContext* context();
    // Creates an RGBA texture of the given bytes (rows from the bottom).
    static unsigned makeTexture(int width, int height, const std::uint8_t* rgba);
    std::uint32_t pixel(int x, int y) const;
    void savePicture(const std::string& name) const;
};

#endif
