/*
 * Tests the GL layer in two parts. The parsing of version strings, vendor recognition, the video
 * memory rule, extension lookup and the failure log are checked without a context. The other tests
 * run on a real context, expected to be Mesa's, and check detected capabilities, error reporting
 * and the scope objects that set GL state and put it back. Debug and headless modes are global
 * flags, so a test that sets one clears it before it ends.
 */
#include "qdgl.h"
#include "qdrender.h"
#include "qdrendertestsupport.h"

#include "qdlogcapture.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

// The vendor part is what follows the first blank, and a missing release number counts as 0. Text
// that does not start with a number gives zeros and an empty vendor.
TEST(QDGLVersion, ParsesDriverVersionStrings)
{
    struct Case
    {
        const char* text;
        int major, minor, release;
        const char* vendor;
    } cases[] = {
        {"2.1 NVIDIA-10.4.2 310.41.35f01", 2, 1, 0, "NVIDIA-10.4.2 310.41.35f01"},
        {"4.1 ATI-4.0.20", 4, 1, 0, "ATI-4.0.20"},
        {"3.3.0 Build 7", 3, 3, 0, "Build 7"},
        {"4.5 (Compatibility Profile) Mesa 22.3.6", 4, 5, 0, "(Compatibility Profile) Mesa 22.3.6"},
        {"7", 7, 0, 0, ""},
        {"x.y", 0, 0, 0, ""},
    };
    for (const Case& c : cases)
    {
        // The outputs start with values no case expects, so one that the parser leaves untouched
        // shows up as a failure.
        std::int32_t major = -1, minor = -1, release = -1;
        std::string vendor = "old";
        qd_parse_gl_version_string(c.text, &major, &minor, &release, &vendor);
        EXPECT_EQ(major, c.major) << c.text;
        EXPECT_EQ(minor, c.minor) << c.text;
        EXPECT_EQ(release, c.release) << c.text;
        EXPECT_EQ(vendor, c.vendor) << c.text;
    }
    std::int32_t major = 5, minor = 5, release = 5;
    std::string vendor = "x";
    // A null string, which glGetString returns on error, must clear the outputs and not leave the
    // old values.
    qd_parse_gl_version_string(nullptr, &major, &minor, &release, &vendor);
    EXPECT_EQ(major + minor + release, 0);
    EXPECT_TRUE(vendor.empty());
}

TEST(QDGLVersion, ParsesShadingLanguageVersion)
{
    std::int32_t major = 0, minor = 0;
    qd_parse_glsl_version_string("1.20", major, minor);
    // The digits after the point form a whole number: 1.20 has minor version 20, not 2.
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 20);
    qd_parse_glsl_version_string("4.60 NVIDIA", major, minor);
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 60);
    qd_parse_glsl_version_string(nullptr, major, minor);
    EXPECT_EQ(major + minor, 0);
}

// The name must match as a whole word: NVIDIACORP is not taken for NVIDIA. An unknown vendor
// becomes MISC with no flag set.
TEST(QDGLVendor, RecognisesVendors)
{
    struct Case
    {
        const char* vendor;
        const char* shortName;
        int ati, nvidia, intel;
    } cases[] = {
        {"ATI TECHNOLOGIES INC.", "AMD", 1, 0, 0}, {"NVIDIA CORPORATION", "NVIDIA", 0, 1, 0},
        {"INTEL INC.", "INTEL", 0, 0, 1},          {"APPLE", "MISC", 0, 0, 0},
        {"NVIDIACORP", "MISC", 0, 0, 0},           {"MESA", "MISC", 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        // A new manager for each case keeps a flag set by one vendor from showing up in the next.
        QDGLManager manager;
        qd_recognise_gl_vendor(manager, c.vendor);
        EXPECT_EQ(manager.mGLVendorShort, c.shortName) << c.vendor;
        EXPECT_EQ(manager.mIsATI, c.ati) << c.vendor;
        EXPECT_EQ(manager.mIsNVIDIA, c.nvidia) << c.vendor;
        EXPECT_EQ(manager.mIsIntel, c.intel) << c.vendor;
    }
}

TEST(QDGLVendor, VideoMemoryRule)
{
    // (window figure, probed figure) -> settled figure
    int cases[][3] = {{1536, 0, 1536}, {1536, 200, 1536}, {0, 200, 200}, {1536, 4096, 4096}, {0, 0, 0}};
    // In these cases the larger figure wins: 1536 against 200 stays 1536, and 1536 against 4096
    // becomes 4096. A figure of 0 means unknown and loses to the other.
    for (auto& c : cases)
    {
        EXPECT_EQ(qd_settle_vram(c[0], c[1]), c[2]) << c[0] << " " << c[1];
    }
}

// A plain substring search would find the first name inside the longer one that ends in 2.
// Trailing blanks and a null list must be handled too.
TEST(QDGLExtensions, ExactNamesOnly)
{
    const char* extensions = "GL_ARB_occlusion_query2 GL_ARB_sync  ";
    EXPECT_FALSE(ExtensionExists("GL_ARB_occlusion_query", extensions));
    EXPECT_TRUE(ExtensionExists("GL_ARB_occlusion_query2", extensions));
    EXPECT_TRUE(ExtensionExists("GL_ARB_sync", extensions));
    EXPECT_FALSE(ExtensionExists("GL_ARB_sync", nullptr));
}

TEST(QDGLFailLog, RecordsFailuresOnlyInDebugSessions)
{
    qdtest::TempHome home;
    std::string path = home.path("test_failures.log");
    qd_init_fail_log(path);
    gDebugSession = 0;
    qd_fail("not written");
    gDebugSession = 1;
    qd_fail("assert_glerror failed");
    gDebugSession = 0;
    // Closing comes before reading, so that buffered output is in the file.
    qd_close_fail_log();

    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string log = text.str();
    EXPECT_EQ(log.find("not written"), std::string::npos);
    // The time of writing changes from run to run, so just its length is checked, against a sample
    // of the same format: 20 characters up to the first blank.
    std::size_t blank = log.find(' ');
    ASSERT_NE(blank, std::string::npos);
    EXPECT_EQ(blank, std::string("2024-02-29T13:05:09Z").size());
    EXPECT_EQ(log.substr(blank), " assert_glerror failed\nStack Trace:\nEnd of Stack Trace.\n\n");
}

using QDGLManagerTest = QDRenderGLTest;

// The suite names in this file are aliases of one fixture class, which gives each group its own
// name in the results while the setup stays shared.
TEST_F(QDGLManagerTest, DetectsMesaCapabilities)
{
    EXPECT_TRUE(gGLManager.mInited);
    EXPECT_TRUE(gGLManager.mHasRequirements);
    EXPECT_TRUE(gGLManager.mHasFramebufferObject);
    EXPECT_GE(gGLManager.mGLVersion, 2.1f);
    EXPECT_EQ(gGLManager.mGLSLVersionMajor, 1);
    EXPECT_EQ(gGLManager.mGLSLVersionMinor, 20);
    EXPECT_LE(gGLManager.mNumTextureImageUnits, 32);
    EXPECT_LE(gGLManager.mNumTextureUnits, 16);
    EXPECT_EQ(gGLManager.mGLVendorShort, "MISC");
    // Mesa has neither memory query: the settled figure is 0 without a window.
    EXPECT_EQ(gGLManager.mVRAM, 0);

    QDSD record;
    gGLManager.asQDSD(record);
    // An exact count, so adding or removing a key in asQDSD() means changing this number as well.
    EXPECT_EQ(record.size(), 52u);
    for (const char* key :
         {"has_pbuffer", "has_point_parameters", "has_depth_clamp", "has_texture_multisample"})
    {
        EXPECT_EQ(record[key].asInteger(), 0) << key;
    }
    EXPECT_EQ(record["has_vertex_shader"].asString(), "Assumed TRUE");

    QDSD info;
    gGLManager.getGLInfo(info);
    EXPECT_GT(info["GLInfo"]["GLExtensions"].size(), 10u);
    EXPECT_EQ(gGLManager.getRawGLString().find("Mesa") != std::string::npos ||
                  gGLManager.getRawGLString().find("llvmpipe") != std::string::npos,
              true);
}

// The flag replaces the driver's answers although a real context exists. EXPECT checks do not
// leave the function on failure, so the reset at the end still runs.
TEST_F(QDGLManagerTest, HeadlessClientReportsFixedStrings)
{
    gHeadlessClient = 1;
    EXPECT_EQ(gGLManager.getRawGLString(), "Quarve Lab Headless");
    QDSD info;
    gGLManager.getGLInfo(info);
    EXPECT_EQ(info["GLInfo"]["GLVersion"].asString(), "1.0");
    EXPECT_FALSE(info["GLInfo"].has("GLExtensions"));
    gHeadlessClient = 0;
}

TEST_F(QDGLManagerTest, ErrorsAreWarningsThenFailureRecordInDebugSession)
{
    qdtest::TempHome home;
    qd_init_fail_log(home.path("test_failures.log"));
    gDebugGL = gDebugSession = 1;
    qdtest::LogCapture capture;
    // Mesa keeps one error flag: the second error is not queued.
    glEnable(0x1234);
    glBindTexture(0x4321, 0);
    // Reading the error clears it, so the first call reports and the second finds nothing; that is
    // why the message is counted exactly once. 1280 is 0x500, GL_INVALID_ENUM.
    do_assert_glerror();
    do_assert_glerror();
    // Both flags go back to 0 before the checks, so that a failing one cannot leave debug mode on
    // for later tests.
    gDebugGL = gDebugSession = 0;
    qd_close_fail_log();
    EXPECT_EQ(capture.count("GL Error:1280"), 1u);
    EXPECT_TRUE(capture.contains("GL Error String:invalid enumerant"));
    std::ifstream in(home.path("test_failures.log"));
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("GL Error:invalid enumerant\n"), std::string::npos);
    EXPECT_NE(text.str().find(" assert_glerror failed\nStack Trace:\n"), std::string::npos);
}

TEST_F(QDGLManagerTest, ChecksAreFreeOutsideDebugRuns)
{
    glEnable(0x1234);
    assert_glerror();
    // The pending error is still there: the check never read it.
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
}

using QDGLManagerDeathTest = QDRenderGLTest;

TEST_F(QDGLManagerDeathTest, UnhandledErrorIsFatalOutsideSessions)
{
    // The threadsafe style runs the test binary again for the child process instead of continuing
    // from a fork, so the child sets up its own GL context.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The debug flag is set in the child process and needs no reset here. With no debug session
    // running, the error ends the process instead of going to the failure log.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            gDebugGL = 1;
            glEnable(0x1234);
            assert_glerror();
        },
        "One or more unhandled GL errors.");
}

using QDGLStateTest = QDRenderGLTest;

TEST_F(QDGLStateTest, NestedScopesRestoreOnce)
{
    {
        // Gives the test a known starting state whatever earlier tests left behind.
        QDGLState blendOff(GL_BLEND, GL_FALSE);
        ASSERT_FALSE(glIsEnabled(GL_BLEND));
        {
            QDGLState outer(GL_BLEND, GL_TRUE);
            EXPECT_TRUE(glIsEnabled(GL_BLEND));
            {
                QDGLState inner(GL_BLEND, GL_TRUE);
                EXPECT_TRUE(glIsEnabled(GL_BLEND));
            }
            // The inner scope found blending on and leaves it on.
            EXPECT_TRUE(glIsEnabled(GL_BLEND));
        }
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        // The cached value has to follow GL when a scope closes, because later scopes rely on it
        // to know what to restore.
        EXPECT_FALSE(QDGLState::isCachedEnabled(GL_BLEND));
    }
}

TEST_F(QDGLStateTest, LegacyCapabilitiesAndCurrentState)
{
    std::size_t before = QDGLState::sStateMap.size();
    {
        QDGLState fog(GL_FOG, GL_TRUE);
        QDGLState alpha(GL_ALPHA_TEST, GL_FALSE);
    }
    // Fixed-function capabilities are kept out of the state map, so these scopes must leave no
    // entry and the map must not grow.
    EXPECT_EQ(QDGLState::sStateMap.count(GL_FOG), 0u);
    EXPECT_EQ(QDGLState::sStateMap.size(), before);

    ASSERT_FALSE(glIsEnabled(GL_CULL_FACE));
    {
        // CURRENT_STATE changes nothing on entry but still remembers the value found, so the later
        // setEnabled() is undone when the scope ends.
        QDGLState cull(GL_CULL_FACE, QDGLState::CURRENT_STATE);
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        cull.setEnabled(GL_TRUE);
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    }
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(QDGLStateTest, DepthTestOffForcesWritesOff)
{
    // Starts as true, so the false seen in the inner scope must have come from GL.
    GLboolean mask = GL_TRUE;
    {
        QDGLDepthTest on(GL_TRUE, GL_TRUE, GL_LESS);
        {
            // Asks for depth writes with the test off. The write mask must come out false all the
            // same, and closing the scope must bring back both settings of the outer one.
            QDGLDepthTest off(GL_FALSE, GL_TRUE, GL_LEQUAL);
            glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
            EXPECT_FALSE(mask);
            EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        }
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        EXPECT_TRUE(mask);
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    }
    // Compares the cached states with GL once more after the scopes have closed, with debug mode
    // on just for this call.
    gDebugGL = 1;
    QDGLState::checkStates("after depth scopes");
    gDebugGL = 0;
}

TEST_F(QDGLStateTest, SquashChangesOnlyDepthRow)
{
    gGL.matrixMode(QDRender::MM_PROJECTION);
    gGL.loadMatrix(gl_perspective(60.f, 1.f, 1.f, 100.f).m);
    // A copy, not a reference, because the scope below changes the live matrix.
    QDGLMatrix4 before = gGL.getMatrix(QDRender::MM_PROJECTION);
    {
        QDGLSquashToFarClip squash;
        const QDGLMatrix4& p = gGL.getMatrix(QDRender::MM_PROJECTION);
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_FLOAT_EQ(p(0, c), before(0, c));
            EXPECT_FLOAT_EQ(p(1, c), before(1, c));
            EXPECT_FLOAT_EQ(p(3, c), before(3, c));
            // Row 2 gives clip z and row 3 gives clip w, so z becomes 0.99999 * w. After the
            // divide, depth is 0.99999 for any point, just inside the far plane at 1, and the x
            // and y rows keep its place on screen.
            EXPECT_FLOAT_EQ(p(2, c), before(3, c) * 0.99999f);
        }
    }
    // Element 10 is row 2, column 2 in either storage order, one of the values the scope had
    // changed.
    EXPECT_FLOAT_EQ(gGL.getMatrix(QDRender::MM_PROJECTION).m[10], before.m[10]);
    // Makes the modelview matrix current again, since later matrix calls act on whichever mode was
    // set last.
    gGL.matrixMode(QDRender::MM_MODELVIEW);
}
