/*
 * Checks the shader layer in stages: the reserved name tables, the source text built for a GLSL
 * version, the search for files through class folders, the shared files a feature set pulls in,
 * and finally linking, uniforms and drawing. The plain tests work mainly on text and log output,
 * while those on the QDRenderGLTest fixture compile and draw through GL. Much of what they touch
 * is global: the version and vendor flags in gGLManager, the manager's instance pointer, its maps
 * of compiled objects and the program currently bound. Tests that change such state mostly save it
 * first and put it back, or rebind gUIProgram at the end. Expected texts are compared whole and in
 * order, so adding or moving a generated define means updating the lists here.
 */
#include "qderrorcontrol.h"
#include "qdglslshader.h"
#include "qdrender.h"
#include "qdrendertestsupport.h"

#include "qdlogcapture.h"

#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

// A reserved name is addressed by its position, so the order of the tables matters as much as
// their content. The sizes fix the ends (12 is the last of 13 attributes, 190 the last of 191
// uniforms), and the indices sampled between them catch an insertion in the middle that shifts
// later names.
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
    } cases[] = {{0, "modelview_matrix"}, {34, "color"},           {76, "shadow_matrix"},
                 {127, "projectionMap"},  {128, "norm_mat"},       {129, "texture_gamma"},
                 {189, "sun_up_factor"},  {190, "moonlight_color"}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(manager.mReservedUniforms[c.index], c.name) << c.index;
    }
}

TEST(QDShaderMgrDeathTest, InstanceBeforeCreationIsFatal)
{
    // EXPECT_DEATH runs its statement in a child process, but the pointer is cleared in this
    // process. It has to be put back, or later tests would find no manager.
    QDShaderMgr* saved = QDShaderMgr::sInstance;
    QDShaderMgr::sInstance = nullptr;
    // The death test matches its pattern against the child's stderr, so fatal errors are sent
    // there before instance() is called.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QDShaderMgr::instance();
        },
        "QDShaderMgr should already have been instantiated by the application!");
    QDShaderMgr::sInstance = saved;
}

TEST(QDShaderProfile, ReportOfAnEmptyFrame)
{
    // Starting the profile afresh is what makes the totals below zero. Finishing with false logs
    // nothing, and finishing with true writes the four report lines.
    QDGLSLShader::initProfile();
    qdtest::LogCapture capture;
    QDGLSLShader::finishProfile(false);
    EXPECT_EQ(capture.size(), 0u);
    QDGLSLShader::finishProfile(true);
    std::vector<std::string> lines = capture.messages();
    // This stops the test on a wrong count, so the indexing below cannot run past the end of the
    // vector.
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
    // A reserved attribute that the program uses sits at the GL location equal to its reserved
    // index, here 0 and 6. One that it does not use, such as 1, gives -1.
    EXPECT_EQ(gUIProgram.getAttribLocation(0), 0);
    EXPECT_EQ(gUIProgram.getAttribLocation(6), 6);
    EXPECT_EQ(gUIProgram.getAttribLocation(1), -1);
    // The mask holds one bit per reserved attribute index, so attribute 6 shows up as the value
    // 64.
    EXPECT_NE(gUIProgram.mAttributeMask & (1u << 6), 0u);
    EXPECT_GE(gUIProgram.getUniformLocation(QDShaderMgr::MODELVIEW_PROJECTION_MATRIX), 0);
    EXPECT_EQ(gUIProgram.getUniformLocation(QDShaderMgr::NORMAL_MATRIX), -1);
    EXPECT_EQ(gUIProgram.getTextureChannel(QDShaderMgr::DIFFUSE_MAP), 0);
    qdtest::LogCapture capture;
    // Valid indices run from 0 to 190. One beyond them yields -1 with a warning instead of a read
    // past the table.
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
    // The bound program has no colour attribute, so this call ends up in the uniform color. The
    // byte 255 becomes 1.0 on the way, which gives (1, 0, 0, 1).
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
    // The cache still holds red from color4ub while GL now holds green. If this call reached GL,
    // the green component read back would be 0 instead of 1.
    flat.uniform4f(QDShaderMgr::DIFFUSE_COLOR, 1.f, 0.f, 0.f, 1.f);
    glGetUniformfv(flat.mProgramObject, location, value);
    EXPECT_FLOAT_EQ(value[1], 1.f);

    gGL.begin(QDRender::TRIANGLES);
    gGL.vertex2i(0, 0);
    gGL.vertex2i(40, 0);
    gGL.vertex2i(0, 40);
    gGL.end();
    // The triangle covers the pixel because 5 + 5 is less than 40. It comes out green, so drawing
    // did not send the cached red again either.
    EXPECT_EQ(pixel(5, 5), qdtest::rgba(0, 255, 0, 255));

    // Unloading the program that is bound also clears the current shader pointer. The UI program
    // is bound again afterwards so that the next test does not start without one.
    flat.unload();
    EXPECT_EQ(QDGLSLShader::sCurBoundShaderPtr, nullptr);
    gUIProgram.bind();
}

// The vertex source does not parse, yet the failure is reported at the link step and under mName.
// Unloading is still allowed after a failed creation.
TEST_F(QDGLSLShaderTest, BrokenSourceFailsWithWarning)
{
    QDGLSLShader broken;
    broken.mName = "broken";
    qdtest::LogCapture capture;
    EXPECT_FALSE(broken.createShaderFromSource("void main() { nonsense }", "void main() {}"));
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "Failed to link shader: broken"));
    broken.unload();
}

namespace
{

// Sets the GLSL version and vendor flags the source is assembled for, and
// puts the detected ones back afterwards.
class GLSLVersionScope
{
public:
    // The initialisers run before the body, so the members keep the values that were in force on
    // entry. Scopes may therefore nest: a 3.30 scope inside a 1.20 one gives back 1.20 when it
    // ends.
    GLSLVersionScope(std::int32_t major, std::int32_t minor, bool nvidia = false, bool ati = false)
        : mMajor(gGLManager.mGLSLVersionMajor), mMinor(gGLManager.mGLSLVersionMinor),
          mNVIDIA(gGLManager.mIsNVIDIA), mATI(gGLManager.mIsATI)
    {
        gGLManager.mGLSLVersionMajor = major;
        gGLManager.mGLSLVersionMinor = minor;
        gGLManager.mIsNVIDIA = nvidia;
        gGLManager.mIsATI = ati;
    }
    ~GLSLVersionScope()
    {
        gGLManager.mGLSLVersionMajor = mMajor;
        gGLManager.mGLSLVersionMinor = mMinor;
        gGLManager.mIsNVIDIA = mNVIDIA;
        gGLManager.mIsATI = mATI;
    }

private:
    std::int32_t mMajor, mMinor, mNVIDIA, mATI;
};

// Compares whole entries, newline included. Looking for the VARYING define therefore cannot be
// satisfied by the VARYING_FLAT one.
bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A manager reading class folders under a temporary folder.
class TempShaderMgr : public QDShaderMgr
{
public:
    explicit TempShaderMgr(const qdtest::TempHome& home) : mHome(home) {}
    // The prefix stops right before the class number, which is appended without a separator: level
    // 2 reads from shaders/class2.
    std::string getShaderDirPrefix() override { return mHome.path("shaders/class"); }
    void updateShaderUniforms(QDGLSLShader*) override {}

    // Writes a file where the loader looks for that class, such as shaders/class3/a/retriedF.glsl.
    // The folders come first because ofstream does not create them, and the stream is a temporary,
    // so the text is on disk when the statement ends.
    void install(int level, const std::string& name, const std::string& text)
    {
        std::string path = getShaderDirPrefix() + std::to_string(level) + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << text;
    }

private:
    // Held by reference, so the temporary home has to be declared before the manager and outlive
    // it.
    const qdtest::TempHome& mHome;
};

} // namespace

TEST(QDShaderSource, VersionLineAndInjectedBlock)
{
    QDTestShaderMgr manager;
    const std::vector<std::string> file = {"void main() {}\n"};
    // The defines are written in the map's sorted key order, which puts OLD_SELECT before WATER
    // whatever order they were added in.
    const std::map<std::string, std::string> defines = {{"OLD_SELECT", "1"}, {"WATER", "2"}};
    {
        // GLSL 1.20 still has the attribute and varying keywords, so the macros map to those. The
        // file has no marker, so the block lands between the version line and the file's text.
        GLSLVersionScope version(1, 20);
        EXPECT_EQ(
            manager.assembleShaderSource(file, GL_VERTEX_SHADER, &defines, 0),
            (std::vector<std::string>{"#version 120\n", "#define FXAA_GLSL_120 1\n",
                                      "#define FXAA_FAST_PIXEL_OFFSET 0\n", "#define ATTRIBUTE attribute\n",
                                      "#define VARYING varying\n", "#define VARYING_FLAT varying\n",
                                      "#define OLD_SELECT 1\n", "#define WATER 2\n", "void main() {}\n"}));
    }
    {
        // From GLSL 1.30 on, in and out replace the old keywords, so in a fragment shader both
        // ATTRIBUTE and VARYING become in. The old texture function names are mapped to the
        // overloaded texture, and the ATI flag adds its define at the end of the block. A null
        // define map is accepted and adds nothing.
        GLSLVersionScope version(3, 30, false, true);
        EXPECT_EQ(manager.assembleShaderSource(file, GL_FRAGMENT_SHADER, nullptr, 0),
                  (std::vector<std::string>{
                      "#version 330\n", "#define DEFINE_GL_FRAGCOLOR 1\n", "#define FXAA_GLSL_130 1\n",
                      "#define ATTRIBUTE in\n", "#define VARYING in\n", "#define VARYING_FLAT flat in\n",
                      "#define texture2D texture\n", "#define textureCube texture\n",
                      "#define texture2DLod textureLod\n", "#define shadow2D(a,b) vec2(texture(a,b))\n",
                      "#define texture2DRect texture\n", "#define shadow2DRect(a,b) vec2(texture(a,b))\n",
                      "#define IS_AMD_CARD 1\n", "void main() {}\n"}));
    }
    // The emitted version is not always the detected one: 1.40 and 2.0 are written as 130, 3.15 as
    // 310 and 4.60 as 400. In these rows the precision statement goes with version 130 only, and
    // the rectangle texture mapping appears from 1.40 on.
    struct Case
    {
        std::int32_t major, minor;
        GLenum type;
        const char* version;
        bool precision, rectangles;
        const char* varying;
    } cases[] = {
        {1, 10, GL_VERTEX_SHADER, "#version 110\n", false, false, "#define VARYING varying\n"},
        {1, 30, GL_VERTEX_SHADER, "#version 130\n", true, false, "#define VARYING out\n"},
        {1, 40, GL_FRAGMENT_SHADER, "#version 130\n", true, true, "#define VARYING in\n"},
        {2, 0, GL_VERTEX_SHADER, "#version 130\n", true, true, "#define VARYING out\n"},
        {3, 0, GL_VERTEX_SHADER, "#version 300\n", false, true, "#define VARYING out\n"},
        {3, 15, GL_VERTEX_SHADER, "#version 310\n", false, true, "#define VARYING out\n"},
        {3, 20, GL_VERTEX_SHADER, "#version 320\n", false, true, "#define VARYING out\n"},
        {4, 60, GL_VERTEX_SHADER, "#version 400\n", false, true, "#define VARYING out\n"},
    };
    for (const Case& c : cases)
    {
        // The scope ends with each round, so no row sees the version set by the one before.
        GLSLVersionScope version(c.major, c.minor);
        std::vector<std::string> source = manager.assembleShaderSource(file, c.type, nullptr, 0);
        ASSERT_FALSE(source.empty()) << c.major << "." << c.minor;
        EXPECT_EQ(source.front(), c.version) << c.major << "." << c.minor;
        EXPECT_EQ(source.back(), "void main() {}\n");
        EXPECT_EQ(contains(source, "precision highp float;\n"), c.precision) << c.major << "." << c.minor;
        EXPECT_EQ(contains(source, "#define texture2DRect texture\n"), c.rectangles)
            << c.major << "." << c.minor;
        EXPECT_TRUE(contains(source, c.varying)) << c.major << "." << c.minor;
    }
}

TEST(QDShaderSource, BlockGoesAtTheFirstMarker)
{
    QDTestShaderMgr manager;
    GLSLVersionScope version(1, 10);
    const std::vector<std::string> file = {"a\n", "b\n", "// [EXTRA_CODE_HERE]\n", "d\n",
                                           "[EXTRA_CODE_HERE]\n"};
    // The marker's own entry is dropped and the block takes its place, between b and d. The second
    // marker is passed through as ordinary text.
    EXPECT_EQ(manager.assembleShaderSource(file, GL_FRAGMENT_SHADER, nullptr, 0),
              (std::vector<std::string>{"#version 110\n", "a\n", "b\n", "#define ATTRIBUTE attribute\n",
                                        "#define VARYING varying\n", "#define VARYING_FLAT varying\n", "d\n",
                                        "[EXTRA_CODE_HERE]\n"}));

    // A long file is cut at 4096 entries, the block included.
    std::vector<std::string> longFile(5000, "x\n");
    // With the version line and three defines, 5000 lines would make 5004 entries. The surplus is
    // cut from the end, so the file's first line still follows the block at index 4.
    std::vector<std::string> source = manager.assembleShaderSource(longFile, GL_VERTEX_SHADER, nullptr, 0);
    EXPECT_EQ(source.size(), QDShaderMgr::MAX_SOURCE_ENTRIES);
    EXPECT_EQ(source[4], "x\n");

    // Defines beyond the block's room are refused, not cut.
    std::map<std::string, std::string> many;
    // 1100 defines are more than the 1024 lines a block may have. The caller can tell the refusal
    // by the empty result.
    for (int i = 0; i < 1100; ++i)
    {
        many["D" + std::to_string(i)] = "1";
    }
    qdtest::LogCapture capture;
    EXPECT_TRUE(manager.assembleShaderSource(file, GL_VERTEX_SHADER, &many, 0).empty());
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "exceeds 1024 lines"));
}

TEST(QDShaderSource, DiffuseLookupForIndexedFragments)
{
    QDTestShaderMgr manager;
    const std::vector<std::string> file = {"void main() {}\n"};
    // Returns just the generated lookup: from its first define up to, but not including, the
    // file's single line at the end. The result is empty when no lookup was generated. The version
    // is read at the time of the call, so the scopes opened below take effect.
    auto lookup = [&](GLenum type, std::int32_t channels)
    {
        std::vector<std::string> source = manager.assembleShaderSource(file, type, nullptr, channels);
        auto start = std::find(source.begin(), source.end(), "#define HAS_DIFFUSE_LOOKUP\n");
        return start == source.end() ? std::vector<std::string>()
                                     : std::vector<std::string>(start, source.end() - 1);
    };
    GLSLVersionScope version(1, 20);
    // One channel needs no index, so the function samples tex0 directly and works even in GLSL
    // 1.20.
    EXPECT_EQ(lookup(GL_FRAGMENT_SHADER, 1),
              (std::vector<std::string>{"#define HAS_DIFFUSE_LOOKUP\n", "uniform sampler2D tex0;\n",
                                        "vec4 diffuseLookup(vec2 texcoord)\n", "{\n",
                                        "return texture2D(tex0, texcoord);\n", "}\n"}));
    // The lookup belongs to fragment shaders with at least one channel. A vertex shader gets none
    // whatever the count, and neither does a count of 0.
    EXPECT_TRUE(lookup(GL_VERTEX_SHADER, 3).empty());
    EXPECT_TRUE(lookup(GL_FRAGMENT_SHADER, 0).empty());
    {
        // With version 3.30 and the NVIDIA flag the channel is chosen by an if chain. An index
        // that matches no sampler, such as 3 with three channels, falls through to the constant
        // colour (1, 0, 1, 1).
        GLSLVersionScope modern(3, 30, true);
        EXPECT_EQ(lookup(GL_FRAGMENT_SHADER, 3),
                  (std::vector<std::string>{
                      "#define HAS_DIFFUSE_LOOKUP\n", "uniform sampler2D tex0;\n",
                      "uniform sampler2D tex1;\n", "uniform sampler2D tex2;\n",
                      "VARYING_FLAT int vary_texture_index;\n", "vec4 diffuseLookup(vec2 texcoord)\n", "{\n",
                      "\tif (vary_texture_index == 0) { return texture2D(tex0, texcoord); }\n",
                      "\telse if (vary_texture_index == 1) { return texture2D(tex1, texcoord); }\n",
                      "\telse if (vary_texture_index == 2) { return texture2D(tex2, texcoord); }\n",
                      "\treturn vec4(1,0,1,1);\n", "}\n"}));
    }
    {
        // Version 1.30 without vendor flags gives a switch instead. It has no default case, so an
        // unmatched index leaves it and returns ret, which was set to the same constant colour.
        GLSLVersionScope modern(1, 30);
        EXPECT_EQ(
            lookup(GL_FRAGMENT_SHADER, 2),
            (std::vector<std::string>{
                "#define HAS_DIFFUSE_LOOKUP\n", "uniform sampler2D tex0;\n", "uniform sampler2D tex1;\n",
                "VARYING_FLAT int vary_texture_index;\n", "vec4 diffuseLookup(vec2 texcoord)\n", "{\n",
                "\tvec4 ret = vec4(1,0,1,1);\n", "\tswitch (vary_texture_index)\n", "\t{\n",
                "\t\tcase 0: return texture2D(tex0, texcoord);\n",
                "\t\tcase 1: return texture2D(tex1, texcoord);\n", "\t}\n", "\treturn ret;\n", "}\n"}));
    }
}

TEST(QDShaderSourceDeathTest, UnusableVersionsAreFatal)
{
    // The threadsafe style starts the test binary again for the child instead of carrying on from
    // a plain fork, which matters once the process has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QDTestShaderMgr manager;
    const std::vector<std::string> file = {"void main() {}\n"};
    // The scope is a temporary in a comma expression and lives until the whole expression ends, so
    // its version still holds while the source is assembled. The outer parentheses keep the commas
    // from being read as macro arguments.
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), GLSLVersionScope(1, 5),
                  manager.assembleShaderSource(file, GL_VERTEX_SHADER, nullptr, 0)),
                 "Unsupported GLSL Version.");
    // Two channels need the integer index that 1.20 lacks. One channel at the same version is
    // accepted, as DiffuseLookupForIndexedFragments shows.
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), GLSLVersionScope(1, 20),
                  manager.assembleShaderSource(file, GL_FRAGMENT_SHADER, nullptr, 2)),
                 "Indexed texture rendering requires GLSL 1.30 or later.");
}

TEST_F(QDGLSLShaderTest, FilesAreFoundInLowerClassesAndRetriedLower)
{
    qdtest::TempHome home;
    TempShaderMgr manager(home);
    const char* good = "void main() { gl_FragColor = vec4(1.0); }\n";
    const char* broken = "void main() { gl_FragColor = nonsense; }\n";
    // The three files cover the ways a search can go: present only in the lowest class, broken in
    // the upper two but good in the lowest, and broken wherever it exists.
    manager.install(1, "a/onlyOneF.glsl", good);
    manager.install(3, "a/retriedF.glsl", broken);
    manager.install(2, "a/retriedF.glsl", broken);
    manager.install(1, "a/retriedF.glsl", good);
    manager.install(2, "a/brokenF.glsl", broken);
    manager.install(1, "a/brokenF.glsl", broken);

    std::int32_t level = 3;
    std::map<std::string, std::string> defines;
    const QDError::ELevel logLevel = QDError::getDefaultLevel();
    // The folders tried are logged at debug level, so the threshold is lowered for this one load
    // and then put back.
    QDError::setDefaultLevel(QDError::LEVEL_DEBUG);
    qdtest::LogCapture search;
    GLuint found = manager.loadShaderFile("a/onlyOneF.glsl", level, GL_FRAGMENT_SHADER, &defines, 0);
    QDError::setDefaultLevel(logLevel);
    EXPECT_NE(found, 0u);
    // The level is passed by reference and tells the caller what happened. A class that merely
    // lacks the file does not lower it, so it stays 3 although the file came from class 1.
    EXPECT_EQ(level, 3);
    for (int c : {3, 2, 1})
    {
        EXPECT_TRUE(search.contains("Looking in " + manager.getShaderDirPrefix() + std::to_string(c) +
                                    "/a/onlyOneF.glsl"))
            << c;
    }
    EXPECT_TRUE(search.contains("(Want class 1)"));
    // The loader writes into the map it is given: OLD_SELECT was not there before the call.
    EXPECT_EQ(defines["OLD_SELECT"], "1");
    EXPECT_EQ(manager.mFragmentShaderObjects["a/onlyOneF.glsl"], found);
    EXPECT_EQ(manager.mVertexShaderObjects.count("a/onlyOneF.glsl"), 0u);
    // Compiling a file again replaces the kept object and lets the old one go.
    GLuint again = manager.loadShaderFile("a/onlyOneF.glsl", level, GL_FRAGMENT_SHADER, nullptr, 0);
    EXPECT_NE(again, found);
    EXPECT_EQ(manager.mFragmentShaderObjects["a/onlyOneF.glsl"], again);
    // No program has this shader attached, so deleting it takes effect at once. An attached one
    // would live on until it was detached.
    EXPECT_FALSE(glIsShader(found));

    // Compile failures are logged once per text.
    QDError::resetSettings();
    qdtest::LogCapture capture;
    EXPECT_NE(manager.loadShaderFile("a/retriedF.glsl", level, GL_FRAGMENT_SHADER, nullptr, 0), 0u);
    // Unlike a missing file, a failed compile does lower the level. Classes 3 and 2 each fail,
    // which gives the two errors counted below, and class 1 succeeds.
    EXPECT_EQ(level, 1);
    EXPECT_EQ(capture.count("GLSL Compilation Error:"), 2u);

    // The previous load left the level at 1, so it is set again before asking for class 2.
    level = 2;
    EXPECT_EQ(manager.loadShaderFile("a/brokenF.glsl", level, GL_FRAGMENT_SHADER, nullptr, 0), 0u);
    EXPECT_EQ(level, 1);
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "Failed to load a/brokenF.glsl"));
    // The compiler's log and the numbered source go with the failure.
    EXPECT_TRUE(capture.contains("Shader loading from " + manager.getShaderDirPrefix() + "2/a/brokenF.glsl"));
    // The numbers count assembled lines, not those of the file. In GLSL 1.20 the version line and
    // five defines come first, so the file's first line is number 7.
    EXPECT_TRUE(capture.contains("   7: void main() { gl_FragColor = nonsense; }"));

    capture.clear();
    level = 2;
    // With no file in any class nothing is compiled, so the level stays at 2. The warning names
    // the last place tried, class 1.
    EXPECT_EQ(manager.loadShaderFile("a/missingF.glsl", level, GL_FRAGMENT_SHADER, nullptr, 0), 0u);
    EXPECT_EQ(level, 2);
    EXPECT_TRUE(
        capture.contains(QDError::LEVEL_WARN, "GLSL Shader file not found: " + manager.getShaderDirPrefix() +
                                                  "1/a/missingF.glsl"));
    EXPECT_EQ(manager.loadShaderFile("", level, GL_FRAGMENT_SHADER, nullptr, 0), 0u);
    // Classes start at 1, so level 0 loads nothing even though the file exists in class 1.
    level = 0;
    EXPECT_EQ(manager.loadShaderFile("a/onlyOneF.glsl", level, GL_FRAGMENT_SHADER, nullptr, 0), 0u);

    // Stages other than vertex and fragment compile but are kept nowhere.
    {
        // Geometry shaders with layout qualifiers need GLSL 1.50 or later, so the version is
        // raised for this part.
        GLSLVersionScope version(3, 30);
        manager.install(1, "a/pointG.glsl",
                        "layout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                        "void main() { EmitVertex(); }\n");
        level = 1;
        GLuint geometry = manager.loadShaderFile("a/pointG.glsl", level, GL_GEOMETRY_SHADER, nullptr, 0);
        EXPECT_NE(geometry, 0u);
        EXPECT_EQ(manager.mVertexShaderObjects.count("a/pointG.glsl") +
                      manager.mFragmentShaderObjects.count("a/pointG.glsl"),
                  0u);
        // The manager keeps no record of this object, so the caller owns it and has to delete it.
        glDeleteShader(geometry);
    }
    // The objects the manager kept are deleted here by hand, while its map still names them.
    for (const auto& entry : manager.mFragmentShaderObjects)
    {
        glDeleteShader(entry.second);
    }
}

// The shared files a feature set attaches, in order: each call names the
// first file not yet compiled, which is then registered, until all attach.
TEST_F(QDGLSLShaderTest, FeatureFilesAttachInOrder)
{
    // This is the manager the rest of the program uses. Clearing its maps only forgets the names
    // and leaves the GL objects alive, so putting the copies back at the end restores it fully.
    QDShaderMgr* manager = QDShaderMgr::sInstance;
    const auto savedVertex = manager->mVertexShaderObjects;
    const auto savedFragment = manager->mFragmentShaderObjects;
    const std::int32_t savedChannels = QDGLSLShader::sIndexedTextureChannels;
    GLuint vertexObject = glCreateShader(GL_VERTEX_SHADER);
    GLuint fragmentObject = glCreateShader(GL_FRAGMENT_SHADER);

    // Finds the attach order from outside. Attaching stops at the first file that is not
    // registered and logs its name, so each round reveals one more file. For plain fragment
    // lighting, round one names lightF.glsl, round two the texture vertex file, and round three
    // succeeds.
    auto attachOrder = [&](const QDShaderFeatureSet& features, std::int32_t& channels)
    {
        manager->mVertexShaderObjects.clear();
        manager->mFragmentShaderObjects.clear();
        std::vector<std::string> order;
        // The bound only ends a run that makes no progress. The longest list below has 12 files
        // and needs 13 rounds, the last being the one that succeeds.
        for (int round = 0; round < 40; ++round)
        {
            QDGLSLShader program;
            program.mFeatures = features;
            program.mProgramObject = glCreateProgram();
            // The missing-file warning is logged once per file: start afresh.
            QDError::resetSettings();
            qdtest::LogCapture capture;
            const bool done = manager->attachShaderFeatures(&program);
            // Each round starts from a fresh copy of the features, so the value left for the
            // caller is the one from the round that ended the loop.
            channels = program.mFeatures.mIndexedTextureChannels;
            glDeleteProgram(program.mProgramObject);
            program.mProgramObject = 0;
            // One stand-in object serves every name, so a second attach of
            // it to the same program is refused by GL; only the names count.
            while (glGetError() != GL_NO_ERROR)
            {
            }
            if (done)
            {
                break;
            }
            const std::string prefix = "Attempting to attach shader object: '";
            std::string missing;
            for (const std::string& message : capture.messages())
            {
                std::size_t at = message.find(prefix);
                if (at != std::string::npos)
                {
                    // Keeps the text between the quotes. If several messages match, the last one
                    // counts.
                    missing = message.substr(at + prefix.size());
                    missing.resize(missing.find('\''));
                }
            }
            if (missing.empty())
            {
                // ADD_FAILURE records the failure without returning. The ASSERT macros return void
                // and would not compile in a lambda that returns a vector.
                ADD_FAILURE() << "no missing file named";
                break;
            }
            order.push_back(missing);
            // The log message does not say which stage the file belongs to, so the name goes into
            // both maps, each with an object of the matching type.
            manager->mVertexShaderObjects[missing] = vertexObject;
            manager->mFragmentShaderObjects[missing] = fragmentObject;
        }
        return order;
    };

    struct Case
    {
        const char* what;
        std::function<void(QDShaderFeatureSet&)> set;
        // This is the global channel count before the attach, and the next field is the program's
        // own count after it. In the rows with indexed lighting the result is one less than the
        // global but at least 1: 8 gives 7, 3 gives 2, and both 1 and 0 give 1. A result above 1
        // selects the indexed texture vertex file, otherwise the non-indexed one.
        std::int32_t sIndexed;
        std::int32_t channels;
        std::vector<std::string> files;
    } cases[] = {
        {"vertex lighting",
         [](QDShaderFeatureSet& f) { f.vertexLighting = true; },
         8,
         0,
         {"aethrel/atmosphericsHelpersV.glsl", "lighting/lightFuncV.glsl", "lighting/sumLightsV.glsl",
          "lighting/lightV.glsl", "aethrel/atmosphericsHelpersF.glsl", "objects/nonindexedTextureV.glsl"}},
        {"specular atmospherics in water without light sum",
         [](QDShaderFeatureSet& f)
         {
             // Compared with the row above, the specular flag swaps in the specular variants,
             // water brings its own atmospherics variables and the fog file, and skipLightSum
             // leaves out the file that sums the lights.
             f.vertexLighting = f.vertexAtmospherics = f.specularVertexLighting = true;
             f.skipLightSum = f.waterFog = true;
         },
         1,
         0,
         {"aethrel/atmosphericsVarsWaterV.glsl", "aethrel/atmosphericsHelpersV.glsl",
          "lighting/lightFuncSpecularV.glsl", "lighting/lightSpecularV.glsl",
          "aethrel/atmosphericsFuncs.glsl", "aethrel/atmosphericsV.glsl",
          "aethrel/atmosphericsVarsWaterF.glsl", "aethrel/atmosphericsHelpersF.glsl",
          "environment/waterFogF.glsl", "objects/nonindexedTextureV.glsl"}},
        {"indexed fragment lighting",
         [](QDShaderFeatureSet& f) { f.fragmentLighting = true; },
         8,
         7,
         {"lighting/lightF.glsl", "objects/indexedTextureV.glsl"}},
        {"fragment lighting with one channel",
         [](QDShaderFeatureSet& f) { f.fragmentLighting = true; },
         1,
         1,
         {"lighting/lightF.glsl", "objects/nonindexedTextureV.glsl"}},
        {"non-indexed lighting keeps the loader's count",
         [](QDShaderFeatureSet& f)
         {
             // noTextureIndex leaves the count as the loader set it. At 4 it still selects the
             // indexed vertex file, although the lighting file is the non-indexed one.
             f.fragmentLighting = f.noTextureIndex = true;
             f.mIndexedTextureChannels = 4;
         },
         8,
         4,
         {"lighting/lightNonIndexedF.glsl", "objects/indexedTextureV.glsl"}},
        {"water alpha mask without index",
         [](QDShaderFeatureSet& f)
         { f.fragmentLighting = f.waterFog = f.noTextureIndex = f.alphaMask = true; },
         8,
         0,
         {"environment/waterFogF.glsl", "lighting/lightWaterAlphaMaskNonIndexedF.glsl",
          "objects/nonindexedTextureV.glsl"}},
        {"fullbright shiny ignores the alpha mask",
         [](QDShaderFeatureSet& f) { f.fullbrightLighting = f.shinyLighting = f.alphaMask = true; },
         8,
         7,
         {"lighting/lightFullbrightShinyF.glsl", "objects/indexedTextureV.glsl"}},
        {"fullbright water alpha mask without index",
         [](QDShaderFeatureSet& f)
         { f.fullbrightLighting = f.waterFog = f.noTextureIndex = f.alphaMask = true; },
         8,
         0,
         {"environment/waterFogF.glsl", "lighting/lightFullbrightWaterNonIndexedAlphaMaskF.glsl",
          "objects/nonindexedTextureV.glsl"}},
        {"the plain family wins",
         [](QDShaderFeatureSet& f) { f.fragmentLighting = f.fullbrightLighting = f.shinyLighting = true; },
         0,
         1,
         {"lighting/lightF.glsl", "objects/nonindexedTextureV.glsl"}},
        {"shiny in water",
         [](QDShaderFeatureSet& f) { f.shinyLighting = f.waterFog = true; },
         3,
         2,
         {"environment/waterFogF.glsl", "lighting/lightShinyWaterF.glsl", "objects/indexedTextureV.glsl"}},
        {"deferred helpers",
         [](QDShaderFeatureSet& f)
         {
             // The flags are set in a different order from the files expected below: avatar
             // skinning is set last, yet its file attaches first. The order comes from the attach
             // code alone.
             f.deferredUtilities = f.shadowSampling = f.ambientOcclusion = f.indirectLighting = true;
             f.gammaCorrection = f.srgbConversion = f.normalEncoding = true;
             f.fragmentAtmospherics = f.atmosphericTransport = true;
             f.avatarSkinning = true;
         },
         8,
         0,
         {"avatar/avatarSkinV.glsl", "deferred/deferredUtil.glsl", "deferred/shadowUtil.glsl",
          "deferred/aoUtil.glsl", "deferred/indirect.glsl", "aethrel/gammaF.glsl", "environment/srgbF.glsl",
          "environment/encodeNormF.glsl", "aethrel/atmosphericsFuncs.glsl", "aethrel/atmosphericsF.glsl",
          "aethrel/transportF.glsl", "objects/nonindexedTextureV.glsl"}},
        {"no files at all",
         [](QDShaderFeatureSet& f)
         {
             // attachNoFiles overrides the lighting flag. The first round succeeds with an empty
             // list, and the count of 3 is left alone.
             f.attachNoFiles = f.fragmentLighting = true;
             f.mIndexedTextureChannels = 3;
         },
         8,
         3,
         {}},
    };
    for (const Case& c : cases)
    {
        QDGLSLShader::sIndexedTextureChannels = c.sIndexed;
        QDShaderFeatureSet features;
        c.set(features);
        std::int32_t channels = -1;
        // The call also fills channels, so it has to come before the check of the count.
        EXPECT_EQ(attachOrder(features, channels), c.files) << c.what;
        EXPECT_EQ(channels, c.channels) << c.what;
    }

    // The rigged variant is set before its file is attached, even when that fails.
    manager->mVertexShaderObjects.clear();
    QDGLSLShader rigged;
    // With the maps empty, the skinning file cannot be found and the attach fails. The pointer is
    // set by then, and a shader with object skinning is its own rigged variant.
    rigged.mFeatures.objectSkinning = true;
    rigged.mProgramObject = glCreateProgram();
    EXPECT_FALSE(manager->attachShaderFeatures(&rigged));
    EXPECT_EQ(rigged.mRiggedVariant, &rigged);
    glDeleteProgram(rigged.mProgramObject);
    rigged.mProgramObject = 0;

    glDeleteShader(vertexObject);
    glDeleteShader(fragmentObject);
    manager->mVertexShaderObjects = savedVertex;
    manager->mFragmentShaderObjects = savedFragment;
    QDGLSLShader::sIndexedTextureChannels = savedChannels;
}

TEST_F(QDGLSLShaderTest, LinkFailuresAndSourceDumps)
{
    QDShaderMgr* manager = QDShaderMgr::sInstance;
    // Some warnings are logged only once, so the record is reset in case an earlier test already
    // triggered them.
    QDError::resetSettings();
    qdtest::LogCapture capture;
    manager->dumpShaderSource(3, {"one\n", "two\n", "three\n"});
    // Each line is numbered from 1, right-aligned in four columns. The captured message holds a
    // backslash and an n where the dump has line breaks.
    EXPECT_TRUE(capture.contains("\\n   1: one\\n   2: two\\n   3: three\\n"));

    // A fragment stage calling a function no stage defines compiles but
    // does not link.
    GLuint fragment = manager->compileShaderSource(
        "unlinked", "vec4 missing(); void main() { gl_FragColor = missing(); }", GL_FRAGMENT_SHADER, {});
    ASSERT_NE(fragment, 0u);
    GLuint program = glCreateProgram();
    glAttachShader(program, fragment);
    EXPECT_FALSE(manager->linkProgramObject(program, false));
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "GLSL Linker Error:"));
    capture.clear();
    manager->dumpObjectLog(program, true, "");
    EXPECT_TRUE(capture.contains("Shader loading from unknown shader file"));
    // Deleting the program detaches the shader, so the delete that follows frees it at once.
    glDeleteProgram(program);
    glDeleteShader(fragment);
}

// A program of installed files with its fullbright lighting file draws the
// vertex colour times its texture, under the version Mesa is driven with
// and under a modern one.
TEST_F(QDGLSLShaderTest, InstalledProgramWithFeatureFilesDraws)
{
    QDShaderMgr* manager = QDShaderMgr::sInstance;
    const std::uint8_t texel[4] = {255, 128, 0, 255};
    const unsigned texture = makeTexture(1, 1, texel);
    struct Case
    {
        std::int32_t major, minor;
    } cases[] = {{1, 20}, {3, 30}};
    for (const Case& c : cases)
    {
        // The scope covers compiling, linking and drawing, so the stages of one program are built
        // for the same version.
        GLSLVersionScope version(c.major, c.minor);
        std::int32_t level = 1;
        // createShader attaches shared files by name from the manager's maps, so both have to be
        // compiled beforehand. They are loaded again in each round because the version differs,
        // which replaces the objects of the round before.
        ASSERT_NE(
            manager->loadShaderFile("objects/nonindexedTextureV.glsl", level, GL_VERTEX_SHADER, nullptr, -1),
            0u);
        ASSERT_NE(
            manager->loadShaderFile("lighting/lightFullbrightF.glsl", level, GL_FRAGMENT_SHADER, nullptr, 1),
            0u);

        QDGLSLShader fullbright;
        fullbright.mName = "Fullbright Shader";
        fullbright.mShaderLevel = 2;
        fullbright.mFeatures.fullbrightLighting = true;
        fullbright.mShaderFiles = {{"objects/fullbrightV.glsl", GL_VERTEX_SHADER},
                                   {"objects/fullbrightF.glsl", GL_FRAGMENT_SHADER}};
        // One channel selects the non-indexed vertex file loaded above. A larger count would ask
        // for the indexed one.
        QDGLSLShader::sIndexedTextureChannels = 1;
        ASSERT_TRUE(fullbright.createShader()) << c.major << "." << c.minor;
        // Found in class 1 although level 2 was asked; the level stays.
        EXPECT_EQ(fullbright.mShaderLevel, 2);
        EXPECT_EQ(fullbright.mFeatures.mIndexedTextureChannels, 1);
        EXPECT_EQ(fullbright.mDefines["OLD_SELECT"], "1");

        fullbright.bind();
        gGL.getTexUnit(0)->bindManual(QDTexUnit::TT_TEXTURE, texture);
        gGL.color4ub(128, 255, 255, 255);
        gGL.begin(QDRender::TRIANGLES);
        // One coordinate is enough because the texture is a single texel.
        gGL.texCoord2f(0.f, 0.f);
        gGL.vertex2i(0, 0);
        gGL.vertex2i(40, 0);
        gGL.vertex2i(0, 40);
        gGL.end();
        gGL.flush();
        // The vertex colour times the texel gives 128 * 255 / 255 = 128 for red, 255 * 128 / 255 =
        // 128 for green and 0 for blue. The tolerance of 2 allows for rounding.
        EXPECT_TRUE(qdtest::nearColor(pixel(5, 5), qdtest::rgba(128, 128, 0, 255), 2))
            << std::hex << pixel(5, 5) << " at " << std::dec << c.major << "." << c.minor;
        fullbright.unload();
        // The shared objects outlive the program that used them.
        EXPECT_TRUE(glIsShader(manager->mFragmentShaderObjects["lighting/lightFullbrightF.glsl"]));
        gUIProgram.bind();
    }
    GLuint name = texture;
    glDeleteTextures(1, &name);
}

// Two indexed channels reserve units 0 and 1 for tex0 and tex1. diffuseMap takes the next free
// unit, 2, even though the source declares it first.
TEST_F(QDGLSLShaderTest, IndexedDiffuseSamplersTakeTheFirstUnits)
{
    GLSLVersionScope version(3, 30);
    QDGLSLShader indexed;
    indexed.mName = "indexed";
    indexed.mFeatures.mIndexedTextureChannels = 2;
    ASSERT_TRUE(indexed.createShaderFromSource(
        "uniform mat4 modelview_projection_matrix; attribute vec3 position;"
        "void main() { gl_Position = modelview_projection_matrix * vec4(position, 1.0); }",
        "uniform sampler2D diffuseMap; uniform sampler2D tex0; uniform sampler2D tex1;"
        "void main() { gl_FragColor = texture2D(diffuseMap, vec2(0.0)) + texture2D(tex0, vec2(0.0))"
        " + texture2D(tex1, vec2(0.0)); }"));
    // Asks GL which unit a sampler was given. If the name is not an active uniform the query fails
    // and leaves the value at -1, which matches none of the expected units.
    auto unit = [&](const char* name)
    {
        GLint value = -1;
        glGetUniformiv(indexed.mProgramObject, glGetUniformLocation(indexed.mProgramObject, name), &value);
        return value;
    };
    EXPECT_EQ(unit("tex0"), 0);
    EXPECT_EQ(unit("tex1"), 1);
    EXPECT_EQ(unit("diffuseMap"), 2);
    EXPECT_EQ(indexed.getTextureChannel(QDShaderMgr::DIFFUSE_MAP), 2);
    // Creating a program leaves none bound, even though its samplers have been assigned, so code
    // that draws next has to bind one itself.
    EXPECT_EQ(QDGLSLShader::sCurBoundShaderPtr, nullptr);
    indexed.unload();
    gUIProgram.bind();
}
