/*
 * Probes the OpenGL driver, reports its errors and caches part of its state. initGL() reads
 * version and vendor first, because extension flags and limits depend on them, and leaves the
 * results in QDGLManager for the reporting methods. The error functions drain pending GL errors
 * into the log, and in a debug session into gFailLog too. QDGLState and QDGLDepthTest are scope
 * guards that use static caches to skip redundant GL calls, so the states they cover have to be
 * changed through them. Another guard alters the projection matrix for a scope.
 */
#include "qdgl.h"

#include "qderror.h"
#include "qderrorrecorders.h"
#include "qdformat.h"
#include "qdrender.h"
#include "qdstring.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

QDGLManager gGLManager;

char* gGLHExts = nullptr;
// When nonzero, the methods that report vendor, renderer and version use the constants below and
// make no GL calls.
std::int32_t gHeadlessClient = 0;
const char* const HEADLESS_VENDOR_STRING = "Quarve Lab";
const char* const HEADLESS_RENDERER_STRING = "Headless";
const char* const HEADLESS_VERSION_STRING = "1.0";

// Turns on the error and state checks around GL calls. gDebugSession is separate: it decides
// whether a failed check goes to gFailLog or to the normal log.
std::int32_t gDebugGL = 0;
std::int32_t gDebugSession = 0;
std::int32_t gDebugGLSession = 0;
std::ofstream gFailLog;

namespace
{

// Frees the extension copy at exit.
struct GLHExts
{
    ~GLHExts()
    {
        std::free(gGLHExts);
        gGLHExts = nullptr;
    }
} sGLHExtsHolder;

// The GL image thread may write to the failure log too.
std::mutex sFailLogMutex;

std::string glString(GLenum name)
{
    // glGetString returns null when it has no answer, for instance without a current context, and
    // a std::string must not be built from null.
    const GLubyte* text = glGetString(name);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

std::string upper(std::string text)
{
    for (char& c : text)
    {
        // toupper is undefined for negative values, which a plain char can have, hence the cast to
        // unsigned char.
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::int32_t toS32(const std::string& text)
{
    std::int32_t value = 0;
    QDStringUtil::convertToS32(text, value);
    return value;
}

} // namespace

QDGLManager::QDGLManager() = default;

// Looks for name followed by a space, so "GL_ARB_occlusion_query" is not found merely because
// "GL_ARB_occlusion_query2" is in the list. The list must therefore have a space after its last
// name too, which glh_init_extensions() takes care of.
std::int32_t ExtensionExists(const char* name, const char* extensions)
{
    if (!name)
    {
        return 0;
    }
    if (std::strcmp(name, "GL_VERSION_1_2") == 0)
    {
        // This name is a core version and not an extension, so it is answered from the version
        // string: anything but 1.0 and 1.1 counts as having it.
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        return version && std::strncmp(version, "1.0", 3) != 0 && std::strncmp(version, "1.1", 3) != 0;
    }
    if (!extensions)
    {
        return 0;
    }
    std::string needle = std::string(name) + " ";
    return std::strstr(extensions, needle.c_str()) != nullptr;
}

// Returns 1 when every whitespace-separated name in list is present, and also when list is null or
// holds no names. The driver's string is copied on the first successful call and reused from then
// on. If the driver gives no string the result is 0 and gGLHExts stays null, so the next call asks
// again.
std::int32_t glh_init_extensions(const char* list)
{
    if (!gGLHExts)
    {
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        if (!extensions)
        {
            return 0;
        }
        std::size_t length = std::strlen(extensions);
        // Room for two spaces and the terminating zero. The three bytes copied below are exactly
        // those, so the copy ends as a proper string.
        gGLHExts = static_cast<char*>(std::malloc(length + 3));
        if (!gGLHExts)
        {
            std::printf("Error allocating memory in file %s, line %d\n", __FILE__, __LINE__);
            std::exit(-1);
        }
        std::memcpy(gGLHExts, extensions, length);
        std::memcpy(gGLHExts + length, "  ", 3);
    }
    if (!list)
    {
        return 1;
    }
    std::int32_t all = 1;
    std::string copy(list);
    std::size_t pos = 0;
    while (pos < copy.size())
    {
        std::size_t start = copy.find_first_not_of(" \t\n", pos);
        if (start == std::string::npos)
        {
            break;
        }
        std::size_t end = copy.find_first_of(" \t\n", start);
        std::string token = copy.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The loop goes on after a missing name; one miss is enough to make the result 0.
        if (!ExtensionExists(token.c_str(), gGLHExts))
        {
            all = 0;
        }
        pos = end == std::string::npos ? copy.size() : end;
    }
    return all;
}

// Splits a version string into numbers and the text behind them. "2.1.2 Vendor build" gives major
// 2, minor 1, release 2 and the vendor text "Vendor build"; "2.1 Vendor build" leaves release at
// 0. The outputs are cleared first, so a null version yields zeros and an empty text. The pointers
// themselves must not be null.
void qd_parse_gl_version_string(const char* version, std::int32_t* major, std::int32_t* minor,
                                std::int32_t* release, std::string* vendorSpecific)
{
    *major = *minor = *release = 0;
    vendorSpecific->clear();
    if (!version)
    {
        return;
    }
    std::string text(version);
    std::size_t dot = text.find('.');
    *major = toS32(text.substr(0, dot));
    // Without a dot the whole text was handed over as the major number, and there is no vendor
    // text to look for.
    if (dot == std::string::npos)
    {
        return;
    }
    std::size_t pos = dot + 1;
    std::size_t end = pos;
    while (end < text.size() && text[end] != '.' && !std::isspace(static_cast<unsigned char>(text[end])))
    {
        ++end;
    }
    *minor = toS32(text.substr(pos, end - pos));
    pos = end;
    // The minor number ended either at a dot or at whitespace; just the dot announces a release
    // number.
    if (pos < text.size() && text[pos] == '.')
    {
        ++pos;
        end = pos;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
        {
            ++end;
        }
        *release = toS32(text.substr(pos, end - pos));
        pos = end;
    }
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
    {
        ++pos;
    }
    if (pos < text.size())
    {
        *vendorSpecific = text.substr(pos);
    }
}

// versionString keeps its old content when the driver returns no version, while the other outputs
// are reset by the parser.
void parse_gl_version(std::int32_t* major, std::int32_t* minor, std::int32_t* release, std::string* vendorSpecific,
                      std::string* versionString)
{
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    qd_parse_gl_version_string(version, major, minor, release, vendorSpecific);
    if (version)
    {
        *versionString = version;
    }
}

// The minor number keeps both of its digits: "1.20" gives 1 and 20, not 1 and 2. Comparisons
// against the result have to use the same scale, as initGL() does with 30.
void qd_parse_glsl_version_string(const char* version, std::int32_t& major, std::int32_t& minor)
{
    major = minor = 0;
    if (!version)
    {
        return;
    }
    std::string text(version);
    std::size_t dot = text.find('.');
    major = toS32(text.substr(0, dot));
    if (dot == std::string::npos)
    {
        return;
    }
    std::size_t end = dot + 1;
    while (end < text.size() && text[end] != '.' && !std::isspace(static_cast<unsigned char>(text[end])))
    {
        ++end;
    }
    minor = toS32(text.substr(dot + 1, end - dot - 1));
}

void parse_glsl_version(std::int32_t& major, std::int32_t& minor)
{
    qd_parse_glsl_version_string(reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)), major,
                                 minor);
}

// Expects the vendor in upper case, since the searches are case-sensitive. The flags are cleared
// first, so at most one of them is set afterwards. The first test wants "ATI " at the very start,
// because the letters ATI also occur inside words such as CORPORATION.
void qd_recognise_gl_vendor(QDGLManager& manager, const std::string& upperVendor)
{
    manager.mIsATI = manager.mIsNVIDIA = manager.mIsIntel = 0;
    if (upperVendor.compare(0, 4, "ATI ") == 0)
    {
        manager.mGLVendorShort = "AMD";
        manager.mIsATI = 1;
    }
    else if (upperVendor.find("NVIDIA ") != std::string::npos)
    {
        manager.mGLVendorShort = "NVIDIA";
        manager.mIsNVIDIA = 1;
    }
    else if (upperVendor.find("INTEL") != std::string::npos)
    {
        manager.mGLVendorShort = "INTEL";
        manager.mIsIntel = 1;
    }
    else
    {
        manager.mGLVendorShort = "MISC";
    }
}

// Chooses between the window's figure and the probed one, both in megabytes. The window's figure
// is used when it is positive and the probe gave 255 or less: 2048 and 0 give 2048, 2048 and 4096
// give 4096. With a window figure of 0 the probed value stands, however small.
std::int32_t qd_settle_vram(std::int32_t windowValue, std::int32_t probedValue)
{
    if (windowValue > 0 && probedValue <= 255)
    {
        return windowValue;
    }
    return probedValue;
}

// Needs a current GL context. Returns false when multitexture or framebuffer objects are missing,
// and clears mHasRequirements in both cases. initExtensions() has set mInited by then, so
// shutdownGL() still does its work after such a failure.
bool QDGLManager::initGL()
{
    if (mInited)
    {
        QD_LOG_ERROR("GLInit") << "Calling init on QDGLManager after already initialized!";
    }
    assert_glerror();
    mGLVendor = upper(glString(GL_VENDOR));
    mGLRenderer = upper(glString(GL_RENDERER));

    parse_gl_version(&mDriverVersionMajor, &mDriverVersionMinor, &mDriverVersionRelease,
                     &mDriverVersionVendorString, &mGLVersionString);
    // Major 2 and minor 1 become 2.1. initExtensions() compares this value, so it has to be set
    // before that call.
    mGLVersion = float(mDriverVersionMinor) * 0.1f + float(mDriverVersionMajor);

    // The shading language version is queried from GL 2.0 on, where that string belongs to the
    // core. A driver reporting 4.60 ends up as 1 and 20 here, while 1.20 passes unchanged.
    if (mGLVersion >= 2.f)
    {
        parse_glsl_version(mGLSLVersionMajor, mGLSLVersionMinor);
        // Shaders are written for GLSL 1.20 whatever the driver offers.
        if (mGLSLVersionMajor > 1 || mGLSLVersionMinor >= 30)
        {
            mGLSLVersionMajor = 1;
            mGLSLVersionMinor = 20;
        }
    }

    // Has to precede initExtensions(), which turns mipmap generation off when mIsIntel is set.
    qd_recognise_gl_vendor(*this, mGLVendor);

    assert_glerror();
    initExtensions();
    assert_glerror();

    // The value found here on entry is put aside, because the probes below write to the same
    // member; qd_settle_vram() weighs the two afterwards.
    std::int32_t windowVRAM = mVRAM;
    mVRAM = 0;
    if (mHasATIMemInfo)
    {
        GLint meminfo[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_TEXTURE_FREE_MEMORY_ATI, meminfo);
        // The driver answers in kilobytes, so 4194304 becomes 4096 megabytes. The first of the
        // four numbers is the total free memory of the texture pool.
        mVRAM = meminfo[0] / 1024;
        QD_LOG_WARN("GLInit") << "VRAM Detected (ATIMemInfo):" << mVRAM;
    }
    // Asked just when the ATI query was not available or gave 0, so a figure found above is kept.
    if (mHasNVXMemInfo && mVRAM == 0)
    {
        GLint dedicated = 0;
        glGetIntegerv(GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX, &dedicated);
        mVRAM = dedicated / 1024;
        QD_LOG_WARN("GLInit") << "VRAM Detected (NVXMemInfo):" << mVRAM;
    }
    mVRAM = qd_settle_vram(windowVRAM, mVRAM);
    assert_glerror();

    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    mNumTextureImageUnits = std::min<std::int32_t>(units, 32);
    if (!mHasMultitexture)
    {
        mHasRequirements = 0;
        QD_LOG_WARN("GLInit") << "GL Drivers do not support GL_ARB_multitexture";
        return false;
    }
    if (QDRender::sGLCoreProfile)
    {
        // The core profile has no fixed-function texture units, so the limit comes from the image
        // units instead of GL_MAX_TEXTURE_UNITS. A driver with 32 image units gives 16 here.
        mNumTextureUnits = std::min<std::int32_t>(mNumTextureImageUnits, 16);
    }
    else
    {
        GLint fixedUnits = 0;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS, &fixedUnits);
        mNumTextureUnits = std::min<std::int32_t>(fixedUnits, 16);
        if (mIsIntel)
        {
            // Applied after the cap of 16, so an Intel driver that reports 8 units is used with 2.
            mNumTextureUnits = std::min<std::int32_t>(mNumTextureUnits, 2);
        }
    }

    assert_glerror();
    if (!mHasFramebufferObject)
    {
        mHasRequirements = 0;
        QD_LOG_WARN("GLInit") << "GL Drivers do not support GL_ARB_framebuffer_object";
        return false;
    }
    // The limits are recorded for asQDSD() while the flag still tells whether the queries are
    // valid. The flag is cleared right after, so code that tests it later finds multisample
    // textures off even where the driver has them.
    if (mHasTextureMultisample)
    {
        glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &mMaxColorTextureSamples);
        glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &mMaxDepthTextureSamples);
        glGetIntegerv(GL_MAX_INTEGER_SAMPLES, &mMaxIntegerSamples);
        glGetIntegerv(GL_MAX_SAMPLE_MASK_WORDS, &mMaxSampleMaskWords);
    }
    mHasTextureMultisample = 0;
    assert_glerror();
    // GL_MAX_SAMPLES comes with framebuffer objects, whose presence was checked above.
    glGetIntegerv(GL_MAX_SAMPLES, &mMaxSamples);
    assert_glerror();
    // GL starts with dithering and multisampling enabled, while the cache takes an unknown state
    // as disabled. Dithering is therefore entered as on, and multisampling is entered as off and
    // switched off in GL to match.
    QDGLState::sStateMap[GL_DITHER] = GL_TRUE;
    QDGLState::sStateMap[GL_MULTISAMPLE] = GL_FALSE;
    glDisable(GL_MULTISAMPLE);
    assert_glerror();
    return true;
}

// Relies on mGLVersion and mIsIntel being set already. It also sets mInited, which log_glerror()
// and shutdownGL() depend on.
void QDGLManager::initExtensions()
{
    // This call comes first because it fills gGLHExts; the ExtensionExists() calls below are
    // handed that pointer and would find nothing while it is null.
    mHasMultitexture = glh_init_extensions("GL_ARB_multitexture");
    mHasATIMemInfo = ExtensionExists("GL_ATI_meminfo", gGLHExts);
    mHasNVXMemInfo = ExtensionExists("GL_NVX_gpu_memory_info", gGLHExts);
    mHasSeparateSpecularColor = glh_init_extensions("GL_EXT_separate_specular_color");
    mHasAnisotropic = glh_init_extensions("GL_EXT_texture_filter_anisotropic");
    glh_init_extensions("GL_ARB_texture_cube_map");
    mHasCubeMap = ExtensionExists("GL_ARB_texture_cube_map", gGLHExts);
    mHasARBEnvCombine = ExtensionExists("GL_ARB_texture_env_combine", gGLHExts);
    mHasCompressedTextures = glh_init_extensions("GL_ARB_texture_compression");
    mHasOcclusionQuery = ExtensionExists("GL_ARB_occlusion_query", gGLHExts);
    mHasTimerQuery = ExtensionExists("GL_ARB_timer_query", gGLHExts);
    mHasOcclusionQuery2 = ExtensionExists("GL_ARB_occlusion_query2", gGLHExts);
    mHasVertexBufferObject = ExtensionExists("GL_ARB_vertex_buffer_object", gGLHExts);
    mHasVertexArrayObject = ExtensionExists("GL_ARB_vertex_array_object", gGLHExts);
    mHasSync = ExtensionExists("GL_ARB_sync", gGLHExts);
    mHasMapBufferRange = ExtensionExists("GL_ARB_map_buffer_range", gGLHExts);
    mHasFlushBufferRange = ExtensionExists("GL_APPLE_flush_buffer_range", gGLHExts);
    mHasDepthClamp = 0;
    mHasFramebufferObject = ExtensionExists("GL_ARB_framebuffer_object", gGLHExts);
    mHasSRGBTexture = ExtensionExists("GL_EXT_texture_sRGB", gGLHExts);
    mHasSRGBFramebuffer = ExtensionExists("GL_ARB_framebuffer_sRGB", gGLHExts);
    mHasTextureSRGBDecode = ExtensionExists("GL_EXT_texture_sRGB_decode", gGLHExts);
    // Generating mipmaps is possible either through framebuffer objects or through the older
    // texture parameter that GL 1.4 brought into the core.
    mHasMipMapGeneration = mHasFramebufferObject || mGLVersion >= 1.4f;
    mHasDrawBuffers = ExtensionExists("GL_ARB_draw_buffers", gGLHExts);
    mHasBlendFuncSeparate = ExtensionExists("GL_EXT_blend_func_separate", gGLHExts);
    mHasTextureRectangle = ExtensionExists("GL_ARB_texture_rectangle", gGLHExts);
    mHasTextureMultisample = ExtensionExists("GL_ARB_texture_multisample", gGLHExts);
    mHasDebugOutput = ExtensionExists("GL_ARB_debug_output", gGLHExts);
    mHasTransformFeedback = mGLVersion >= 4.f;

    if (!mHasMultitexture)
        QD_LOG_INFO("GLInit") << "Couldn't initialize multitexturing";
    if (!mHasMipMapGeneration)
        QD_LOG_INFO("GLInit") << "Couldn't initialize mipmap generation";
    if (!mHasARBEnvCombine)
        QD_LOG_INFO("GLInit") << "Couldn't initialize GL_ARB_texture_env_combine";
    if (!mHasSeparateSpecularColor)
        QD_LOG_INFO("GLInit") << "Couldn't initialize separate specular color";
    if (!mHasAnisotropic)
        QD_LOG_INFO("GLInit") << "Couldn't initialize anisotropic filtering";
    if (!mHasCompressedTextures)
        QD_LOG_INFO("GLInit") << "Couldn't initialize GL_ARB_texture_compression";
    if (!mHasOcclusionQuery)
        QD_LOG_INFO("GLInit") << "Couldn't initialize GL_ARB_occlusion_query";
    if (!mHasOcclusionQuery2)
        QD_LOG_INFO("GLInit") << "Couldn't initialize GL_ARB_occlusion_query2";
    QD_LOG_INFO("GLInit") << "Couldn't initialize GL_ARB_point_parameters";
    if (!mHasBlendFuncSeparate)
        QD_LOG_INFO("GLInit") << "Couldn't initialize GL_EXT_blend_func_separate";
    if (!mHasDrawBuffers)
        QD_LOG_INFO("GLInit") << "Couldn't initialize GL_ARB_draw_buffers";

    // Done after the messages above, so on Intel the log shows that the feature was present and
    // was then turned off.
    if (mIsIntel && mHasMipMapGeneration)
    {
        QD_LOG_INFO("GLInit") << "Disabling mip-map generation for Intel GPUs";
        mHasMipMapGeneration = 0;
    }
    glGetIntegerv(GL_MAX_ELEMENTS_VERTICES, &mGLMaxVertexRange);
    glGetIntegerv(GL_MAX_ELEMENTS_INDICES, &mGLMaxIndexRange);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &mGLMaxTextureSize);
    mInited = 1;
}

void QDGLManager::shutdownGL()
{
    if (mInited)
    {
        // Waits until the driver has completed the commands issued so far. Clearing mInited makes
        // a second call do nothing.
        glFinish();
        assert_glerror();
        mInited = 0;
    }
}

std::string QDGLManager::getRawGLString()
{
    if (gHeadlessClient)
    {
        return std::string(HEADLESS_VENDOR_STRING) + " " + HEADLESS_RENDERER_STRING;
    }
    return glString(GL_VENDOR) + " " + glString(GL_RENDERER);
}

void QDGLManager::getGLInfo(QDSD& info)
{
    QDSD& entry = info["GLInfo"];
    if (gHeadlessClient)
    {
        entry["GLVendor"] = QDSD(std::string(HEADLESS_VENDOR_STRING));
        entry["GLRenderer"] = QDSD(std::string(HEADLESS_RENDERER_STRING));
        entry["GLVersion"] = QDSD(std::string(HEADLESS_VERSION_STRING));
        return;
    }
    entry["GLVendor"] = QDSD(glString(GL_VENDOR));
    entry["GLRenderer"] = QDSD(glString(GL_RENDERER));
    entry["GLVersion"] = QDSD(glString(GL_VERSION));
    QDSD& extensions = entry["GLExtensions"];
    // Splitting on whitespace also swallows the two spaces at the end of the copy, so no empty
    // entry is appended. Before the extensions have been read the list stays empty.
    std::istringstream words(gGLHExts ? gGLHExts : "");
    std::string word;
    while (words >> word)
    {
        extensions.append(QDSD(word));
    }
}

void QDGLManager::printGLInfoString()
{
    bool headless = gHeadlessClient != 0;
    // The conditional evaluates just the chosen side, so glGetString is not reached in headless
    // mode.
    QD_LOG_INFO("GLInit") << "GL_VENDOR:     " << (headless ? HEADLESS_VENDOR_STRING : glString(GL_VENDOR));
    QD_LOG_INFO("GLInit") << "GL_RENDERER:   " << (headless ? HEADLESS_RENDERER_STRING : glString(GL_RENDERER));
    QD_LOG_INFO("GLInit") << "GL_VERSION:    " << (headless ? HEADLESS_VERSION_STRING : glString(GL_VERSION));
    std::string extensions(gGLHExts ? gGLHExts : "");
    std::replace(extensions.begin(), extensions.end(), ' ', '\n');
    QD_LOG_DEBUG("GLInit") << "GL_EXTENSIONS:\n" << extensions;
}

// Writes the probed values into record, replacing entries that have the same keys. Flags go in as
// integers, 0 or 1, not as booleans. Before initGL() has run, this reports whatever the members
// were initialised with.
void QDGLManager::asQDSD(QDSD& record) const
{
    auto put = [&record](const char* key, std::int32_t value) { record[key] = QDSD(value); };
    put("has_multitexture", mHasMultitexture);
    put("has_ati_mem_info", mHasATIMemInfo);
    put("has_nvx_mem_info", mHasNVXMemInfo);
    put("num_texture_units", mNumTextureUnits);
    put("has_mip_map_generation", mHasMipMapGeneration);
    put("has_compressed_textures", mHasCompressedTextures);
    put("has_framebuffer_object", mHasFramebufferObject);
    put("max_samples", mMaxSamples);
    put("has_blend_func_separate", mHasBlendFuncSeparate);
    put("has_vertex_buffer_object", mHasVertexBufferObject);
    put("has_vertex_array_object", mHasVertexArrayObject);
    put("has_sync", mHasSync);
    put("has_map_buffer_range", mHasMapBufferRange);
    put("has_flush_buffer_range", mHasFlushBufferRange);
    put("has_pbuffer", mHasPBuffer);
    record["has_shader_objects"] = QDSD(std::string("Assumed TRUE"));
    record["has_vertex_shader"] = QDSD(std::string("Assumed TRUE"));
    record["has_fragment_shader"] = QDSD(std::string("Assumed TRUE"));
    put("num_texture_image_units", mNumTextureImageUnits);
    put("has_occlusion_query", mHasOcclusionQuery);
    put("has_timer_query", mHasTimerQuery);
    put("has_occlusion_query2", mHasOcclusionQuery2);
    put("has_point_parameters", mHasPointParameters);
    put("has_draw_buffers", mHasDrawBuffers);
    put("has_depth_clamp", mHasDepthClamp);
    put("has_texture_rectangle", mHasTextureRectangle);
    put("has_texture_multisample", mHasTextureMultisample);
    put("has_transform_feedback", mHasTransformFeedback);
    put("max_sample_mask_words", mMaxSampleMaskWords);
    put("max_color_texture_samples", mMaxColorTextureSamples);
    put("max_depth_texture_samples", mMaxDepthTextureSamples);
    put("max_integer_samples", mMaxIntegerSamples);
    put("has_anisotropic", mHasAnisotropic);
    put("has_arb_env_combine", mHasARBEnvCombine);
    put("has_cube_map", mHasCubeMap);
    put("has_debug_output", mHasDebugOutput);
    put("has_srgb_texture", mHasSRGBTexture);
    put("has_srgb_framebuffer", mHasSRGBFramebuffer);
    put("has_texture_srgb_decode", mHasTextureSRGBDecode);
    put("is_ati", mIsATI);
    put("is_nvidia", mIsNVIDIA);
    put("is_intel", mIsIntel);
    put("has_requirements", mHasRequirements);
    put("has_separate_specular_color", mHasSeparateSpecularColor);
    put("vram", mVRAM);
    put("max_vertex_range", mGLMaxVertexRange);
    put("max_index_range", mGLMaxIndexRange);
    put("max_texture_size", mGLMaxTextureSize);
    record["gpu_vendor"] = QDSD(mGLVendorShort);
    record["gpu_version"] = QDSD(mDriverVersionVendorString);
    record["opengl_version"] = QDSD(mGLVersionString);
    record["gl_renderer"] = QDSD(mGLRenderer);
}

// Returns null for a code it does not know; callers test for that and print the number in
// hexadecimal instead.
const char* qd_gl_error_string(GLenum error)
{
    switch (error)
    {
    case GL_INVALID_ENUM:
        return "invalid enumerant";
    case GL_INVALID_VALUE:
        return "invalid value";
    case GL_INVALID_OPERATION:
        return "invalid operation";
    case GL_STACK_OVERFLOW:
        return "stack overflow";
    case GL_STACK_UNDERFLOW:
        return "stack underflow";
    case GL_OUT_OF_MEMORY:
        return "out of memory";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "invalid framebuffer operation";
    default:
        return nullptr;
    }
}

void assert_glerror()
{
    if (gDebugGL)
    {
        do_assert_glerror();
    }
}

// Logs the pending errors until GL reports none. glGetError hands out one recorded error per call
// and clears it, hence the loop. Unlike assert_glerror() it does not look at gDebugGL, so the
// callers decide.
void do_assert_glerror()
{
    GLenum error = glGetError();
    if (error == GL_NO_ERROR)
    {
        return;
    }
    while (error != GL_NO_ERROR)
    {
        const char* text = qd_gl_error_string(error);
        if (text)
        {
            QD_LOG_WARN("render") << "GL Error:" << error;
            QD_LOG_WARN("render") << "GL Error String:" << text;
            if (gDebugSession)
            {
                // The lock ends with this block. qd_fail() below takes the same mutex, which is
                // not recursive, so holding it until then would deadlock.
                std::lock_guard<std::mutex> lock(sFailLogMutex);
                gFailLog << "GL Error:" << text << std::endl;
            }
        }
        else
        {
            std::ostringstream line;
            line << "GL Error: UNKNOWN 0x" << std::hex << error;
            QD_LOG_WARN("render") << line.str();
            if (gDebugSession)
            {
                std::lock_guard<std::mutex> lock(sFailLogMutex);
                gFailLog << line.str() << std::endl;
            }
        }
        error = glGetError();
    }
    if (gDebugSession)
    {
        qd_fail("assert_glerror failed");
        return;
    }
    QD_LOG_ERROR("render") << "One or more unhandled GL errors.";
}

// Works without gDebugGL and does not treat errors as a failure. It does need an initialised
// manager, since glGetError requires a context.
void log_glerror()
{
    if (!gGLManager.mInited)
    {
        return;
    }
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
    {
        const char* text = qd_gl_error_string(error);
        if (text)
        {
            QD_LOG_WARN("render") << "GL Error: " << error << " GL Error String: " << text;
        }
        else
        {
            std::ostringstream line;
            line << "GL Error: UNKNOWN 0x" << std::hex << error;
            QD_LOG_WARN("render") << line.str();
        }
    }
}

// Drops up to two pending errors without logging them.
void clear_glerror()
{
    glGetError();
    glGetError();
}

void qd_init_fail_log(const std::string& path)
{
    std::lock_guard<std::mutex> lock(sFailLogMutex);
    if (gFailLog.is_open())
    {
        gFailLog.setstate(std::ios::failbit);
        return;
    }
    // Truncates, so the log holds just what was written since this call.
    gFailLog.open(path, std::ios::out | std::ios::trunc);
}

// Records a failure but does not stop the program. It does nothing outside a debug session. It
// locks sFailLogMutex itself, so the caller must not hold it.
void qd_fail(const std::string& message)
{
    if (!gDebugSession)
    {
        return;
    }
    std::lock_guard<std::mutex> lock(sFailLogMutex);
    gFailLog << QDError::utcTime() << " " << message << "\n";
    gFailLog << "Stack Trace:\n";
    gFailLog << "End of Stack Trace.\n\n";
    gFailLog.flush();
}

void qd_close_fail_log()
{
    std::lock_guard<std::mutex> lock(sFailLogMutex);
    if (gFailLog.is_open())
    {
        gFailLog.flush();
        gFailLog.close();
    }
}

std::unordered_map<GLenum, GLboolean> QDGLState::sStateMap;

namespace
{

// These capabilities belong to the fixed-function pipeline and do not exist in the core profile,
// where enabling them raises an error. A QDGLState for one of them becomes inert.
bool isLegacyCapability(GLenum state)
{
    switch (state)
    {
    case GL_LINE_STIPPLE:
    case GL_POLYGON_STIPPLE:
    case GL_LIGHTING:
    case GL_COLOR_MATERIAL:
    case GL_FOG:
    case GL_NORMALIZE:
    case GL_ALPHA_TEST:
    case GL_TEXTURE_GEN_S:
    case GL_TEXTURE_GEN_T:
    case GL_TEXTURE_GEN_R:
    case GL_TEXTURE_GEN_Q:
        return true;
    default:
        return false;
    }
}

} // namespace

// The first question about a state enters it as disabled, which is the GL default for nearly every
// capability. This also puts it in the map that checkStates() compares with the driver.
bool QDGLState::isCachedEnabled(GLenum state)
{
    auto [it, inserted] = sStateMap.try_emplace(state, GL_FALSE);
    return it->second != GL_FALSE;
}

// Sets a capability for the lifetime of the object. An mState of 0 marks a guard that does
// nothing, and setEnabled() and the destructor both test for it.
QDGLState::QDGLState(GLenum state, std::int32_t enabled) : mState(state)
{
    if (isLegacyCapability(state))
    {
        mState = 0;
    }
    assert_glerror();
    if (!mState)
    {
        return;
    }
    // Read before setEnabled() changes the cache; the destructor returns to this value.
    mWasEnabled = isCachedEnabled(mState);
    setEnabled(enabled);
    assert_glerror();
}

// Calls GL just when the cache disagrees with the wish. A repeated request costs no flush and no
// GL call.
void QDGLState::setEnabled(std::int32_t enabled)
{
    if (!mState)
    {
        return;
    }
    bool cached = isCachedEnabled(mState);
    if (enabled == 1)
    {
        if (!cached)
        {
            // Flushed before the switch, so that what gGL has queued so far is still drawn under
            // the old state.
            gGL.flush();
            glEnable(mState);
            sStateMap[mState] = GL_TRUE;
        }
    }
    else if (enabled == 0)
    {
        if (cached)
        {
            gGL.flush();
            glDisable(mState);
            sStateMap[mState] = GL_FALSE;
        }
    }
    else if (enabled == CURRENT_STATE)
    {
        // CURRENT_STATE changes nothing in GL, but it is turned into 0 or 1 so that the destructor
        // can compare mIsEnabled with mWasEnabled.
        enabled = cached ? 1 : 0;
    }
    mIsEnabled = enabled;
}

QDGLState::~QDGLState()
{
    assert_glerror();
    if (mState)
    {
        // glIsEnabled asks the driver, so the cache is verified only in GL debug mode.
        if (gDebugGL)
        {
            bool cached = isCachedEnabled(mState);
            if (cached != (glIsEnabled(mState) != GL_FALSE))
            {
                if (gDebugSession)
                {
                    qd_fail("GL enabled state does not match expected");
                }
                else
                {
                    QD_LOG_ERROR("render") << "ASSERT (" << "sStateMap[mState] == glIsEnabled(mState)" << ")";
                }
            }
        }
        // Compares the object's own two values, not the cache. This is right as long as guards for
        // the same state are nested, so that an inner one has restored its state before the outer
        // one ends.
        if (mIsEnabled != mWasEnabled)
        {
            gGL.flush();
            if (mWasEnabled)
            {
                glEnable(mState);
                sStateMap[mState] = GL_TRUE;
            }
            else
            {
                glDisable(mState);
                sStateMap[mState] = GL_FALSE;
            }
        }
    }
    assert_glerror();
}

// Compares the blend function and the cached states with the driver, in GL debug mode only. It
// expects the blend function to be source alpha and one minus source alpha, so it has to be called
// where that is in force; message is printed to tell the places apart.
void QDGLState::checkStates(const std::string& message)
{
    if (!gDebugGL)
    {
        return;
    }
    bool failed = false;
    do_assert_glerror();
    GLint src = 0;
    GLint dst = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    do_assert_glerror();
    if (src != GL_SRC_ALPHA || dst != GL_ONE_MINUS_SRC_ALPHA)
    {
        std::ostringstream text;
        text << "Blend function corrupted: " << std::hex << src << " " << dst << "  " << message;
        if (gDebugSession)
        {
            gFailLog << text.str() << std::endl;
            failed = true;
        }
        else
        {
            QD_LOG_ERROR("render") << text.str();
        }
    }
    // The loop must not add to sStateMap, since an insertion can invalidate its iterators.
    // dumpStates() just reads the map, whereas isCachedEnabled() could insert.
    for (const auto& [state, cached] : sStateMap)
    {
        do_assert_glerror();
        GLboolean actual = glIsEnabled(state);
        do_assert_glerror();
        if ((cached != GL_FALSE) != (actual != GL_FALSE))
        {
            dumpStates();
            std::string text = qdformat("QDGLState error. State: 0x%04x", state);
            if (gDebugSession)
            {
                gFailLog << text << std::endl;
                failed = true;
            }
            else
            {
                QD_LOG_ERROR("render") << text;
            }
        }
    }
    if (failed)
    {
        qd_fail("QDGLState::checkStates failed.");
    }
    do_assert_glerror();
}

void QDGLState::checkTextureChannels(const std::string&)
{
}

void QDGLState::dumpStates()
{
    QD_LOG_INFO("render") << "GL States:";
    for (const auto& [state, cached] : sStateMap)
    {
        QD_LOG_INFO("render") << qdformat(" 0x%04x : %s", state, cached ? "TRUE" : "FALSE");
    }
}

// These three start at the values a new GL context has: depth test off, GL_LESS, writing on. The
// first guard compares against them without asking the driver.
GLboolean QDGLDepthTest::sDepthEnabled = GL_FALSE;
GLenum QDGLDepthTest::sDepthFunc = GL_LESS;
GLboolean QDGLDepthTest::sWriteEnabled = GL_TRUE;

namespace
{

// Brings GL to the wanted depth state and the cache with it. Each setting is compared separately
// and flushed before it changes, so a guard that repeats the current state makes no GL calls.
void applyDepth(GLboolean enabled, GLenum func, GLboolean write)
{
    if (enabled != QDGLDepthTest::sDepthEnabled)
    {
        gGL.flush();
        if (enabled)
        {
            glEnable(GL_DEPTH_TEST);
        }
        else
        {
            glDisable(GL_DEPTH_TEST);
        }
        QDGLDepthTest::sDepthEnabled = enabled;
    }
    if (func != QDGLDepthTest::sDepthFunc)
    {
        gGL.flush();
        glDepthFunc(func);
        QDGLDepthTest::sDepthFunc = func;
    }
    if (write != QDGLDepthTest::sWriteEnabled)
    {
        gGL.flush();
        glDepthMask(write);
        QDGLDepthTest::sWriteEnabled = write;
    }
}

} // namespace

// Saves the three cached values before applyDepth() overwrites them. The destructor puts them
// back, so these guards have to be nested.
QDGLDepthTest::QDGLDepthTest(GLboolean depthEnabled, GLboolean writeEnabled, GLenum depthFunc)
    : mPrevDepthEnabled(sDepthEnabled), mPrevDepthFunc(sDepthFunc), mPrevWriteEnabled(sWriteEnabled)
{
    assert_glerror();
    checkState();
    // GL does not write depth while the test is off, so the mask is switched off along with it
    // whatever the caller asked for.
    if (!depthEnabled)
    {
        writeEnabled = GL_FALSE;
    }
    applyDepth(depthEnabled, depthFunc, writeEnabled);
}

QDGLDepthTest::~QDGLDepthTest()
{
    checkState();
    applyDepth(mPrevDepthEnabled, mPrevDepthFunc, mPrevWriteEnabled);
}

// Asks the driver for the three settings and reports a mismatch with the cache, which points to
// code that changed the depth state directly. It corrects nothing.
void QDGLDepthTest::checkState()
{
    if (!gDebugGL)
    {
        return;
    }
    GLint func = 0;
    GLboolean mask = GL_FALSE;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    GLboolean enabled = glIsEnabled(GL_DEPTH_TEST);
    if (GLenum(func) != sDepthFunc || mask != sWriteEnabled || enabled != sDepthEnabled)
    {
        if (gDebugSession)
        {
            gFailLog << "Unexpected depth testing state." << std::endl;
        }
        else
        {
            QD_LOG_ERROR("render") << "Unexpected depth testing state.";
        }
    }
}

// Makes everything drawn during its lifetime land just in front of the far plane, whatever its
// distance, while its place on the screen stays the same.
QDGLSquashToFarClip::QDGLSquashToFarClip()
{
    QDGLMatrix4 projection = gGL.getMatrix(QDRender::MM_PROJECTION);
    for (int column = 0; column < 4; ++column)
    {
        // The matrix is stored by columns, so indices 2, 6, 10 and 14 form the row that gives z,
        // and 3, 7, 11 and 15 the one that gives w. With z set to 0.99999 times w, the division by
        // w leaves 0.99999 for every vertex; exactly 1 would lie on the far plane itself.
        projection.m[column * 4 + 2] = projection.m[column * 4 + 3] * 0.99999f;
    }
    // The caller's matrix mode is saved and set again afterwards, as pushMatrix() and loadMatrix()
    // work on the current mode.
    std::uint32_t mode = gGL.getCurrentMatrixMode();
    gGL.matrixMode(QDRender::MM_PROJECTION);
    gGL.pushMatrix();
    gGL.loadMatrix(projection.m);
    gGL.matrixMode(mode);
}

// Pops the projection pushed by the constructor, so pushes made on that stack in between must have
// been popped by now.
QDGLSquashToFarClip::~QDGLSquashToFarClip()
{
    std::uint32_t mode = gGL.getCurrentMatrixMode();
    gGL.matrixMode(QDRender::MM_PROJECTION);
    gGL.popMatrix();
    gGL.matrixMode(mode);
}

std::list<QDGLUpdate*> QDGLUpdate::sGLQ;

// The queue holds plain pointers, so an object destroyed while still queued has to take itself
// out, or sGLQ would keep a dangling entry. The flag spares the search through the list for
// objects that are not queued.
QDGLUpdate::~QDGLUpdate()
{
    if (mInQ)
    {
        auto it = std::find(sGLQ.begin(), sGLQ.end(), this);
        if (it != sGLQ.end())
        {
            sGLQ.erase(it);
        }
    }
}
