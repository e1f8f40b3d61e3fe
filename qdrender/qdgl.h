#ifndef QD_QDGL_H
#define QD_QDGL_H

#include "qdsd.h"

#include <cstdint>
#include <fstream>
#include <list>
#include <string>
#include <unordered_map>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

// The record of what the GPU and its driver can do. One instance, filled once
// by initGL with the window's context current; read everywhere to choose code
// paths. Flags are integers used as booleans.
class QDGLManager
{
public:
    QDGLManager();

    bool initGL();
    void initExtensions();
    void shutdownGL();

    std::string getRawGLString();
    void getGLInfo(QDSD& info);
    void printGLInfoString();
    void asQDSD(QDSD& record) const;

    std::int32_t mInited = 0;
    std::int32_t mIsDisabled = 0;

    std::int32_t mHasMultitexture = 0;
    std::int32_t mHasATIMemInfo = 0;
    std::int32_t mHasNVXMemInfo = 0;
    std::int32_t mNumTextureUnits = 1;
    std::int32_t mHasMipMapGeneration = 0;
    std::int32_t mHasCompressedTextures = 0;
    std::int32_t mHasFramebufferObject = 0;
    std::int32_t mMaxSamples = 0;
    std::int32_t mHasBlendFuncSeparate = 0;
    std::int32_t mHasVertexBufferObject = 0;
    std::int32_t mHasVertexArrayObject = 0;
    std::int32_t mHasSync = 0;
    std::int32_t mHasMapBufferRange = 0;
    std::int32_t mHasFlushBufferRange = 0;
    std::int32_t mHasPBuffer = 0;
    std::int32_t mNumTextureImageUnits = 0;
    std::int32_t mHasOcclusionQuery = 0;
    std::int32_t mHasTimerQuery = 0;
    std::int32_t mHasOcclusionQuery2 = 0;
    std::int32_t mHasPointParameters = 0;
    std::int32_t mHasDrawBuffers = 0;
    std::int32_t mHasDepthClamp = 0;
    std::int32_t mHasTextureRectangle = 0;
    std::int32_t mHasTextureMultisample = 0;
    std::int32_t mHasTransformFeedback = 0;
    std::int32_t mMaxSampleMaskWords = 0;
    std::int32_t mMaxColorTextureSamples = 0;
    std::int32_t mMaxDepthTextureSamples = 0;
    std::int32_t mMaxIntegerSamples = 0;
    std::int32_t mHasAnisotropic = 0;
    std::int32_t mHasARBEnvCombine = 0;
    std::int32_t mHasCubeMap = 0;
    std::int32_t mHasDebugOutput = 0;
    std::int32_t mHasSRGBTexture = 0;
    std::int32_t mHasSRGBFramebuffer = 0;
    std::int32_t mHasTextureSRGBDecode = 0;
    std::int32_t mIsATI = 0;
    std::int32_t mIsNVIDIA = 0;
    std::int32_t mIsIntel = 0;
    std::int32_t mHasRequirements = 1;
    std::int32_t mHasSeparateSpecularColor = 0;

    std::int32_t mDriverVersionMajor = 1;
    std::int32_t mDriverVersionMinor = 0;
    std::int32_t mDriverVersionRelease = 0;
    float mGLVersion = 1.f;
    std::int32_t mGLSLVersionMajor = 0;
    std::int32_t mGLSLVersionMinor = 0;
    std::string mDriverVersionVendorString;
    std::string mGLVersionString;

    std::int32_t mVRAM = 0;
    std::int32_t mGLMaxVertexRange = 0;
    std::int32_t mGLMaxIndexRange = 0;
    std::int32_t mGLMaxTextureSize = 0;

    std::string mGLVendor;
    std::string mGLVendorShort;
    std::string mGLRenderer;
};

extern QDGLManager gGLManager;

// The driver's extension string followed by two blanks; null until loaded.
extern char* gGLHExts;
extern std::int32_t gHeadlessClient;
extern const char* const HEADLESS_VENDOR_STRING;
extern const char* const HEADLESS_RENDERER_STRING;
extern const char* const HEADLESS_VERSION_STRING;

void parse_gl_version(std::int32_t* major, std::int32_t* minor, std::int32_t* release, std::string* vendorSpecific,
                      std::string* versionString);
void parse_glsl_version(std::int32_t& major, std::int32_t& minor);
// Version parsing on given text, for the two functions above.
void qd_parse_gl_version_string(const char* version, std::int32_t* major, std::int32_t* minor,
                                std::int32_t* release, std::string* vendorSpecific);
void qd_parse_glsl_version_string(const char* version, std::int32_t& major, std::int32_t& minor);
std::int32_t glh_init_extensions(const char* list);
std::int32_t ExtensionExists(const char* name, const char* extensions);
// Vendor recognition on an upper-cased vendor string; sets the short name and
// the vendor flags of the manager.
void qd_recognise_gl_vendor(QDGLManager& manager, const std::string& upperVendor);
// The video memory rule: probed megabytes, or the window's figure when the
// probe found nothing or less than 256 MB.
std::int32_t qd_settle_vram(std::int32_t windowValue, std::int32_t probedValue);

// GL error checks and the failure log.
extern std::int32_t gDebugGL;
extern std::int32_t gDebugSession;
extern std::int32_t gDebugGLSession;
extern std::ofstream gFailLog;

void assert_glerror();
void do_assert_glerror();
void log_glerror();
void clear_glerror();
void qd_init_fail_log(const std::string& path);
void qd_fail(const std::string& message);
void qd_close_fail_log();
// A description of a standard GL error code, null for an unknown code.
const char* qd_gl_error_string(GLenum error);

// Scoped enable or disable of one GL capability, through a cache of what every
// capability is believed to be; restores the old state when it ends.
class QDGLState
{
public:
    enum
    {
        CURRENT_STATE = -2
    };

    QDGLState(GLenum state, std::int32_t enabled = CURRENT_STATE);
    ~QDGLState();
    QDGLState(const QDGLState&) = delete;
    QDGLState& operator=(const QDGLState&) = delete;

    void setEnabled(std::int32_t enabled);

    static void checkStates(const std::string& message = {});
    static void checkTextureChannels(const std::string& message = {});
    static void dumpStates();
    // The cached flag of a capability, inserting "disabled" for a new one.
    static bool isCachedEnabled(GLenum state);

    static std::unordered_map<GLenum, GLboolean> sStateMap;

private:
    GLenum mState = 0;
    std::int32_t mWasEnabled = 0;
    std::int32_t mIsEnabled = 0;
};

// Scoped depth test, depth writes and compare function.
class QDGLDepthTest
{
public:
    QDGLDepthTest(GLboolean depthEnabled, GLboolean writeEnabled = GL_TRUE, GLenum depthFunc = GL_LEQUAL);
    ~QDGLDepthTest();
    QDGLDepthTest(const QDGLDepthTest&) = delete;
    QDGLDepthTest& operator=(const QDGLDepthTest&) = delete;

    void checkState();

    static GLboolean sDepthEnabled;
    static GLenum sDepthFunc;
    static GLboolean sWriteEnabled;

private:
    GLboolean mPrevDepthEnabled;
    GLenum mPrevDepthFunc;
    GLboolean mPrevWriteEnabled;
};

// Projection squashed so that everything lands just in front of the far plane.
class QDGLSquashToFarClip
{
public:
    QDGLSquashToFarClip();
    ~QDGLSquashToFarClip();
};

class QDGLSUIDefault
{
protected:
    QDGLState mBlend{GL_BLEND, GL_TRUE};
    QDGLState mAlphaTest{GL_ALPHA_TEST, GL_TRUE};
    QDGLState mCullFace{GL_CULL_FACE, GL_FALSE};
    QDGLDepthTest mDepthTest{GL_FALSE, GL_TRUE, GL_LEQUAL};
};

class QDGLSDefault
{
protected:
    QDGLState mColorMaterial{GL_COLOR_MATERIAL, GL_TRUE};
    QDGLState mAlphaTest{GL_ALPHA_TEST, GL_FALSE};
    QDGLState mBlend{GL_BLEND, GL_FALSE};
    QDGLState mCullFace{GL_CULL_FACE, GL_FALSE};
    QDGLState mDither{GL_DITHER, GL_FALSE};
    QDGLState mFog{GL_FOG, GL_FALSE};
    QDGLState mLineSmooth{GL_LINE_SMOOTH, GL_FALSE};
    QDGLState mLineStipple{GL_LINE_STIPPLE, GL_FALSE};
    QDGLState mNormalize{GL_NORMALIZE, GL_FALSE};
    QDGLState mPolygonSmooth{GL_POLYGON_SMOOTH, GL_FALSE};
    QDGLState mMultisample{GL_MULTISAMPLE, GL_FALSE};
};

class QDGLSPipelineSkyBox
{
protected:
    QDGLState mAlphaTest{GL_ALPHA_TEST, GL_FALSE};
    QDGLState mCullFace{GL_CULL_FACE, GL_FALSE};
    QDGLSquashToFarClip mSquashClip;
};

// Base of objects whose GL data is rebuilt later on the main thread.
class QDGLUpdate
{
public:
    QDGLUpdate() = default;
    virtual ~QDGLUpdate();
    virtual void updateGL() = 0;

    static std::list<QDGLUpdate*> sGLQ;
    bool mInQ = false;
};

#endif
