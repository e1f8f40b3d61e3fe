#ifndef QD_QDRENDERBENCH_H
#define QD_QDRENDERBENCH_H

#include "qdgl.h"
#include "qdglcontext.h"
#include "qdglslshader.h"
#include "qdrender.h"
#include "qdrender2dutils.h"

#include <benchmark/benchmark.h>

// Sets up the GL context, the GL manager, gGL and a UI program once per
// benchmark program; false when no GL context can be made.
inline bool qdBenchGLSetUp()
{
    static bool ready = []
    {
        qdtest::GLContext* context = qdtest::GLContext::get();
        if (!context || !gGLManager.initGL())
        {
            return false;
        }
        gGL.init(true);
        static QDGLSLShader program;
        program.mName = "bench UI";
        bool ok = program.createShaderFromSource(
            "uniform mat4 modelview_projection_matrix; attribute vec3 position; attribute vec4 diffuse_color;"
            "attribute vec2 texcoord0; varying vec4 color; varying vec2 tc;"
            "void main() { gl_Position = modelview_projection_matrix * vec4(position, 1.0);"
            " color = diffuse_color; tc = texcoord0; }",
            "uniform sampler2D diffuseMap; varying vec4 color; varying vec2 tc;"
            "void main() { gl_FragColor = color * texture2D(diffuseMap, tc); }");
        if (!ok)
        {
            return false;
        }
        GLuint white = 0;
        const unsigned char texel[4] = {255, 255, 255, 255};
        glGenTextures(1, &white);
        glBindTexture(GL_TEXTURE_2D, white);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        QDTexUnit::sWhiteTexture = white;
        program.bind();
        gGL.getTexUnit(0)->enable(QDTexUnit::TT_TEXTURE);
        gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
        context->bindWindow();
        gl_state_for_2d(qdtest::GLContext::WIDTH, qdtest::GLContext::HEIGHT);
        return true;
    }();
    return ready;
}

// The GL set-up for one benchmark, which is skipped when there is no context.
inline bool qdBenchGLReady(benchmark::State& state)
{
    if (!qdBenchGLSetUp())
    {
        state.SkipWithError("no GL context");
        return false;
    }
    return true;
}

#endif
