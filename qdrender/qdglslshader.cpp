/*
 * Builds GLSL programs, links them and feeds them uniforms. Shader text comes either from files,
 * where the manager adds a version line and compatibility macros and keeps the compiled objects by
 * name, or directly from strings. createShader runs the whole path: compile, attach, bind
 * attribute names, link, look up uniform locations and hand out texture units. If a file-based
 * program fails to compile or link, it is rebuilt at a lower shader level. The uniform setters
 * drop values equal to the last one sent, and they write to whichever program GL has current, so
 * bind must come first.
 */
#include "qdglslshader.h"

#include "qderror.h"
#include "qdfile.h"
#include "qdformat.h"
#include "qdrender.h"
#include "qdvertexbuffer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

// Null means that no application manager exists. Code that can work without one tests this pointer
// directly, because instance() logs an error when it finds null.
QDShaderMgr* QDShaderMgr::sInstance = nullptr;

// Must stay defined above the two global programs below. Objects of one source file are destroyed
// in reverse order, and the destructors of those programs still erase themselves from this set.
std::set<QDGLSLShader*> QDGLSLShader::sInstances;
// Mirrors what was last given to glUseProgram. bind() trusts it and skips the GL call when the
// program already matches, so code that changes the current program must update both this and the
// pointer below, or put the old program back as mapUniforms does.
GLuint QDGLSLShader::sCurBoundShader = 0;
QDGLSLShader* QDGLSLShader::sCurBoundShaderPtr = nullptr;
std::int32_t QDGLSLShader::sIndexedTextureChannels = 0;
std::uint64_t QDGLSLShader::sTotalTimeElapsed = 0;
std::uint32_t QDGLSLShader::sTotalTrianglesDrawn = 0;
std::uint64_t QDGLSLShader::sTotalSamplesDrawn = 0;

QDGLSLShader gUIProgram;
QDGLSLShader gSolidColorProgram;

namespace
{

// The position in this list is also the attribute location: mapAttributes binds "position" to 0,
// "normal" to 1, "texcoord0" to 2 and so on. Reordering the list moves the vertex data slots and
// the bits of mAttributeMask.
const char* const sReservedAttributes[] = {
    "position", "normal",  "texcoord0", "texcoord1", "texcoord2", "texcoord3",    "diffuse_color",
    "emissive", "tangent", "weight",    "weight4",   "clothing",  "texture_index"};

// The position in this list is the index that the uniform setters take, so it has to run in the
// same order as the enum in QDShaderMgr. A new name needs a matching enum entry at the same place.
const char* const sReservedUniforms[] = {"modelview_matrix",
                                         "projection_matrix",
                                         "inv_proj",
                                         "modelview_projection_matrix",
                                         "inv_modelview",
                                         "normal_matrix",
                                         "texture_matrix0",
                                         "texture_matrix1",
                                         "texture_matrix2",
                                         "texture_matrix3",
                                         "object_plane_s",
                                         "object_plane_t",
                                         "viewport",
                                         "light_position",
                                         "light_direction",
                                         "light_attenuation",
                                         "light_diffuse",
                                         "light_ambient",
                                         "light_count",
                                         "light",
                                         "light_col",
                                         "far_z",
                                         "proj_mat",
                                         "proj_near",
                                         "proj_p",
                                         "proj_n",
                                         "proj_origin",
                                         "proj_range",
                                         "proj_ambiance",
                                         "proj_shadow_idx",
                                         "shadow_fade",
                                         "proj_focus",
                                         "proj_lod",
                                         "proj_ambient_lod",
                                         "color",
                                         "diffuseMap",
                                         "altDiffuseMap",
                                         "specularMap",
                                         "bumpMap",
                                         "bumpMap2",
                                         "environmentMap",
                                         "cloud_noise_texture",
                                         "cloud_noise_texture_next",
                                         "fullbright",
                                         "lightnorm",
                                         "sunlight_color",
                                         "ambient_color",
                                         "blue_horizon",
                                         "blue_density",
                                         "haze_horizon",
                                         "haze_density",
                                         "cloud_shadow",
                                         "density_multiplier",
                                         "distance_multiplier",
                                         "max_y",
                                         "glow",
                                         "cloud_color",
                                         "cloud_pos_density1",
                                         "cloud_pos_density2",
                                         "cloud_scale",
                                         "gamma",
                                         "scene_light_strength",
                                         "center",
                                         "size",
                                         "falloff",
                                         "box_center",
                                         "box_size",
                                         "minLuminance",
                                         "maxExtractAlpha",
                                         "lumWeights",
                                         "warmthWeights",
                                         "warmthAmount",
                                         "glowStrength",
                                         "glowDelta",
                                         "minimum_alpha",
                                         "emissive_brightness",
                                         "shadow_matrix",
                                         "env_mat",
                                         "shadow_clip",
                                         "sun_wash",
                                         "shadow_noise",
                                         "blur_size",
                                         "ssao_radius",
                                         "ssao_max_radius",
                                         "ssao_factor",
                                         "ssao_factor_inv",
                                         "ssao_effect_mat",
                                         "screen_res",
                                         "near_clip",
                                         "shadow_offset",
                                         "shadow_bias",
                                         "spot_shadow_bias",
                                         "spot_shadow_offset",
                                         "sun_dir",
                                         "moon_dir",
                                         "shadow_res",
                                         "proj_shadow_res",
                                         "depth_cutoff",
                                         "norm_cutoff",
                                         "shadow_target_width",
                                         "tc_scale",
                                         "rcp_screen_res",
                                         "rcp_frame_opt",
                                         "rcp_frame_opt2",
                                         "focal_distance",
                                         "blur_constant",
                                         "tan_pixel_angle",
                                         "magnification",
                                         "max_cof",
                                         "res_scale",
                                         "dof_width",
                                         "dof_height",
                                         "depthMap",
                                         "shadowMap0",
                                         "shadowMap1",
                                         "shadowMap2",
                                         "shadowMap3",
                                         "shadowMap4",
                                         "shadowMap5",
                                         "normalMap",
                                         "positionMap",
                                         "diffuseRect",
                                         "specularRect",
                                         "noiseMap",
                                         "lightFunc",
                                         "lightMap",
                                         "bloomMap",
                                         "projectionMap",
                                         "norm_mat",
                                         "texture_gamma",
                                         "specular_color",
                                         "env_intensity",
                                         "matrixPalette",
                                         "translationPalette",
                                         "screenTex",
                                         "screenDepth",
                                         "refTex",
                                         "eyeVec",
                                         "time",
                                         "waveDir1",
                                         "waveDir2",
                                         "lightDir",
                                         "specular",
                                         "lightExp",
                                         "waterFogColor",
                                         "waterFogDensity",
                                         "waterFogKS",
                                         "refScale",
                                         "waterHeight",
                                         "waterPlane",
                                         "normScale",
                                         "fresnelScale",
                                         "fresnelOffset",
                                         "blurMultiplier",
                                         "sunAngle",
                                         "scaledAngle",
                                         "sunAngle2",
                                         "camPosLocal",
                                         "gWindDir",
                                         "gSinWaveParams",
                                         "gGravity",
                                         "detail_0",
                                         "detail_1",
                                         "detail_2",
                                         "detail_3",
                                         "alpha_ramp",
                                         "origin",
                                         "display_gamma",
                                         "inscatter",
                                         "sun_size",
                                         "fog_color",
                                         "transmittance_texture",
                                         "scattering_texture",
                                         "single_mie_scattering_texture",
                                         "irradiance_texture",
                                         "blend_factor",
                                         "no_atmo",
                                         "moisture_level",
                                         "droplet_radius",
                                         "ice_level",
                                         "rainbow_map",
                                         "halo_map",
                                         "moon_brightness",
                                         "cloud_variance",
                                         "sh_input_r",
                                         "sh_input_g",
                                         "sh_input_b",
                                         "sun_moon_glow_factor",
                                         "water_edge",
                                         "sun_up_factor",
                                         "moonlight_color"};

// Compares counts only. It catches a forgotten entry, or a missing comma that would glue two names
// into one string, but two names in swapped order still compile and would send values to the wrong
// uniform.
static_assert(sizeof(sReservedUniforms) / sizeof(sReservedUniforms[0]) == QDShaderMgr::END_RESERVED_UNIFORMS);
static_assert(sizeof(sReservedAttributes) / sizeof(sReservedAttributes[0]) ==
              QDShaderMgr::NUM_RESERVED_ATTRIBUTES);

// Reserved names as the program object sees them when no manager exists
// (tests and tools that build programs from text).
const std::vector<std::string>& reservedAttributes()
{
    // Built once on the first call. The returned reference points either at this list or at the
    // manager's own, and the manager's list is used only once initAttribsAndUniforms has filled
    // it.
    static const std::vector<std::string> names(std::begin(sReservedAttributes),
                                                std::end(sReservedAttributes));
    return QDShaderMgr::sInstance && !QDShaderMgr::sInstance->mReservedAttribs.empty()
               ? QDShaderMgr::sInstance->mReservedAttribs
               : names;
}

const std::vector<std::string>& reservedUniforms()
{
    // Follows the same choice as the attribute names above: the manager's list when it exists and
    // is filled, otherwise this built-in copy, so indices mean the same in both cases.
    static const std::vector<std::string> names(std::begin(sReservedUniforms), std::end(sReservedUniforms));
    return QDShaderMgr::sInstance && !QDShaderMgr::sInstance->mReservedUniforms.empty()
               ? QDShaderMgr::sInstance->mReservedUniforms
               : names;
}

// The info log of a shader or program object.
std::string getObjectLog(GLuint object)
{
    // Programs and shaders have separate query functions in GL, so the kind of object has to be
    // known before its log can be asked for.
    const bool program = glIsProgram(object);
    GLint length = 0;
    if (program)
    {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    else
    {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    // GL reports a length of 0 when there is no log. Callers get an empty string, which
    // dumpObjectLog takes as nothing to print.
    if (length < 1)
    {
        return {};
    }
    // The reported length already counts the closing null. The extra zeroed byte keeps the text
    // terminated even if the driver writes fewer characters than it announced.
    std::vector<char> text(std::size_t(length) + 1, '\0');
    if (program)
    {
        glGetProgramInfoLog(object, length, nullptr, text.data());
    }
    else
    {
        glGetShaderInfoLog(object, length, nullptr, text.data());
    }
    return std::string(text.data());
}

// Reads a file as the compiler will see it: lines of at most 1023 bytes
// (longer lines continue in the next entry), at most limit entries.
std::vector<std::string> readShaderLines(FILE* file, std::size_t limit)
{
    std::vector<std::string> lines;
    char buffer[QDShaderMgr::MAX_ENTRY_BYTES + 1];
    // The limit is tested before reading, so no line is taken from the file and then dropped.
    // fgets keeps the newline at the end of each line, which matters later because the entries are
    // joined without separators. The file stays open; the caller closes it.
    while (lines.size() < limit && std::fgets(buffer, sizeof(buffer), file))
    {
        lines.emplace_back(buffer);
    }
    return lines;
}

// Programs built from text without an application manager still link and
// report through the base manager's functions.
class FallbackShaderMgr : public QDShaderMgr
{
public:
    // With an empty prefix and no uniform updates this manager serves only the text path:
    // compiling source strings, linking, and printing logs. Constructing it does not set
    // sInstance, so the rest of the code still sees that there is no application manager.
    std::string getShaderDirPrefix() override { return {}; }
    void updateShaderUniforms(QDGLSLShader*) override {}
};

QDShaderMgr& fallbackManager()
{
    static FallbackShaderMgr manager;
    return manager;
}

bool isSampler(GLenum type)
{
    // Only the types listed here receive texture units in mapUniformTextureChannel. A sampler type
    // that shaders start to use has to be added, or it keeps GLSL's default of unit 0 and shares
    // that unit with another sampler.
    switch (type)
    {
    case GL_SAMPLER_1D:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_3D:
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_2D_RECT:
    case GL_SAMPLER_2D_SHADOW:
    case GL_SAMPLER_2D_MULTISAMPLE:
        return true;
    default:
        return false;
    }
}

} // namespace

QDShaderMgr::QDShaderMgr() = default;

QDShaderMgr::~QDShaderMgr() = default;

QDShaderMgr* QDShaderMgr::instance()
{
    // Logs but still returns null when there is no manager. Programs built from files go through
    // here, so they need the application's manager to exist before createShader is called.
    if (!sInstance)
    {
        QD_LOG_ERROR("Shaders") << "QDShaderMgr should already have been instantiated by the application!";
    }
    return sInstance;
}

void QDShaderMgr::initAttribsAndUniforms()
{
    // Appends to the lists instead of replacing them, so it is meant to run once per manager. A
    // second run would add each name again and report the uniforms as duplicates.
    mReservedAttribs.insert(mReservedAttribs.end(), std::begin(sReservedAttributes),
                            std::end(sReservedAttributes));
    mReservedUniforms.insert(mReservedUniforms.end(), std::begin(sReservedUniforms),
                             std::end(sReservedUniforms));
    // A name listed twice would make two indices stand for one uniform. mapUniforms stops at the
    // first match, so the second index would stay at -1 and values set through it would vanish
    // silently.
    std::set<std::string> seen;
    for (const std::string& name : mReservedUniforms)
    {
        if (seen.count(name))
        {
            QD_LOG_ERROR() << "Duplicate reserved uniform name found: " << name;
        }
        seen.insert(name);
    }
}

GLuint QDShaderMgr::compileShaderSource(const std::string& name, const std::string& source, GLenum type,
                                        const std::map<std::string, std::string>& defines)
{
    // Text programs are compiled as GLSL 1.20 whatever the driver offers. The version line has to
    // come before the defines and the source, so the given source must not carry a version line of
    // its own.
    std::string text = "#version 120\n";
    for (const auto& [key, value] : defines)
    {
        text += "#define " + key + " " + value + "\n";
    }
    text += source;
    // The finished object is not entered in the manager's maps, so it belongs to the caller.
    // createShader attaches it to its program, and unloadInternal deletes it again because it is
    // not registered.
    GLuint shader = glCreateShader(type);
    if (!shader)
    {
        QD_LOG_WARN("ShaderLoading") << "Failed to create shader object for " << name;
        return 0;
    }
    const char* sources[] = {text.c_str()};
    glShaderSource(shader, 1, sources, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // A failed object is deleted here after its log is read; the order matters, since the log goes
    // away with the object. Zero tells the caller that nothing was made.
    if (!ok)
    {
        QD_LOG_WARN("ShaderLoading") << "Failed to compile " << name << ": " << getObjectLog(shader);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

std::vector<std::string> QDShaderMgr::assembleShaderSource(const std::vector<std::string>& fileLines,
                                                           GLenum type,
                                                           const std::map<std::string, std::string>* defines,
                                                           std::int32_t texture_index_channels) const
{
    // The minor version is compared as a two-digit number: GLSL 1.20 is major 1, minor 20, and
    // 3.30 is major 3, minor 30. The pair selects the version line and the macros that let one
    // shader file serve old and new language versions.
    const std::int32_t major = gGLManager.mGLSLVersionMajor;
    const std::int32_t minor = gGLManager.mGLSLVersionMinor;
    std::vector<std::string> source;
    std::vector<std::string> block;
    // Maps the old names to the ones used from GLSL 1.30 on. Data leaves the vertex stage and
    // enters the fragment stage, so VARYING becomes "out" in one and "in" in the other. Shadow
    // lookups now return a single float; wrapping it in vec2 lets older shader code that reads
    // ".x" from the result still compile.
    auto modernLines = [&]()
    {
        block.insert(block.end(), {"#define DEFINE_GL_FRAGCOLOR 1\n", "#define FXAA_GLSL_130 1\n",
                                   "#define ATTRIBUTE in\n"});
        if (type == GL_VERTEX_SHADER)
        {
            block.insert(block.end(), {"#define VARYING out\n", "#define VARYING_FLAT flat out\n"});
        }
        else
        {
            block.insert(block.end(), {"#define VARYING in\n", "#define VARYING_FLAT flat in\n"});
        }
        block.insert(block.end(),
                     {"#define texture2D texture\n", "#define textureCube texture\n",
                      "#define texture2DLod textureLod\n", "#define shadow2D(a,b) vec2(texture(a,b))\n"});
        // Rectangle lookups join the common texture function from GLSL 1.40. With major 1 and
        // minor 30 the macros are left out and the older names remain in force.
        if (major > 1 || minor >= 40)
        {
            block.insert(block.end(), {"#define texture2DRect texture\n",
                                       "#define shadow2DRect(a,b) vec2(texture(a,b))\n"});
        }
    };
    // An empty result means refusal. loadShaderFile then creates no shader object and goes on as
    // it does after a failed compile.
    if (major == 1 && minor >= 0 && minor < 10)
    {
        QD_LOG_ERROR() << "Unsupported GLSL Version.";
        return {};
    }
    if (major == 1 && minor >= 10 && minor < 20)
    {
        source.emplace_back("#version 110\n");
        block.insert(block.end(), {"#define ATTRIBUTE attribute\n", "#define VARYING varying\n",
                                   "#define VARYING_FLAT varying\n"});
    }
    else if (major == 1 && minor >= 20 && minor < 30)
    {
        source.emplace_back("#version 120\n");
        block.insert(block.end(), {"#define FXAA_GLSL_120 1\n", "#define FXAA_FAST_PIXEL_OFFSET 0\n",
                                   "#define ATTRIBUTE attribute\n", "#define VARYING varying\n",
                                   "#define VARYING_FLAT varying\n"});
    }
    else if (major == 3 || major >= 4)
    {
        // Picks the version line from the minor number for major 3: minor 0 gives 300, 10 gives
        // 310, 20 gives 320, and 30 or more gives 330. Everything from major 4 up uses 400, so a
        // 4.60 driver still compiles the shaders as 400.
        const char* version = major >= 4   ? "#version 400\n"
                              : minor < 10 ? "#version 300\n"
                              : minor < 20 ? "#version 310\n"
                              : minor < 30 ? "#version 320\n"
                                           : "#version 330\n";
        source.emplace_back(version);
        modernLines();
    }
    else
    {
        // Takes what the cases above leave over, such as 1.30, 1.40 and 1.50, and compiles it as
        // version 130. The precision lines go in ahead of the macros.
        source.emplace_back("#version 130\n");
        block.insert(block.end(), {"precision mediump int;\n", "precision highp float;\n"});
        modernLines();
    }
    if (defines)
    {
        // The map is ordered by name, so the defines come out in the same order on each run, and
        // each name appears at most once.
        for (const auto& [name, value] : *defines)
        {
            block.push_back("#define " + name + " " + value + "\n");
        }
    }
    if (gGLManager.mIsATI)
    {
        block.emplace_back("#define IS_AMD_CARD 1\n");
    }
    // Writes a diffuseLookup function for fragment shaders that choose between several bound
    // textures per vertex. The samplers are named tex0, tex1 and so on, the names that
    // assignIndexedTextureChannels later ties to units 0, 1 and so on.
    if (type == GL_FRAGMENT_SHADER && texture_index_channels > 0)
    {
        const std::int32_t n = texture_index_channels;
        block.emplace_back("#define HAS_DIFFUSE_LOOKUP\n");
        // The test uses "<=" so that an excessive channel count stops the loop one line beyond the
        // limit, not at it. The size check further down then sees the block as too large and
        // refuses it. With "<" the loop would stop exactly at the limit and the cut could go
        // unnoticed.
        for (std::int32_t i = 0; i < n && block.size() <= MAX_INJECTED_LINES; ++i)
        {
            block.push_back(qdformat("uniform sampler2D tex%d;\n", i));
        }
        if (n > 1)
        {
            block.emplace_back("VARYING_FLAT int vary_texture_index;\n");
        }
        block.insert(block.end(), {"vec4 diffuseLookup(vec2 texcoord)\n", "{\n"});
        // With one channel there is nothing to choose, so the function reads tex0 directly and the
        // shader needs no vary_texture_index input.
        if (n == 1)
        {
            block.insert(block.end(), {"return texture2D(tex0, texcoord);\n", "}\n"});
        }
        else if (major > 1 || minor >= 30)
        {
            if (gGLManager.mIsNVIDIA)
            {
                // Produces an if chain. For two channels it reads "if (vary_texture_index == 0)"
                // returning tex0, then "else if (vary_texture_index == 1)" returning tex1. An
                // index outside the range falls through to magenta, which makes a wrong index
                // visible on screen.
                for (std::int32_t i = 0; i < n && block.size() <= MAX_INJECTED_LINES; ++i)
                {
                    block.push_back(
                        qdformat("\t%sif (vary_texture_index == %d) { return texture2D(tex%d, texcoord); }\n",
                                 i ? "else " : "", i, i));
                }
                block.insert(block.end(), {"\treturn vec4(1,0,1,1);\n", "}\n"});
            }
            else
            {
                // The same choice written as a switch. Each case returns at once, so "ret" keeps
                // its magenta value and is seen only when no case matches.
                block.insert(block.end(),
                             {"\tvec4 ret = vec4(1,0,1,1);\n", "\tswitch (vary_texture_index)\n", "\t{\n"});
                for (std::int32_t i = 0; i < n && block.size() <= MAX_INJECTED_LINES; ++i)
                {
                    block.push_back(qdformat("\t\tcase %d: return texture2D(tex%d, texcoord);\n", i, i));
                }
                block.insert(block.end(), {"\t}\n", "\treturn ret;\n", "}\n"});
            }
        }
        else
        {
            QD_LOG_ERROR() << "Indexed texture rendering requires GLSL 1.30 or later.";
            return {};
        }
    }
    // A block beyond its room (defines or channels without bound) is refused
    // rather than cut: a half lookup function or a lost define would compile
    // to something else.
    if (block.size() > MAX_INJECTED_LINES)
    {
        QD_LOG_WARN("ShaderLoading") << "Injected shader code of " << block.size() << " lines exceeds "
                                     << MAX_INJECTED_LINES << " lines";
        return {};
    }
    bool placed = false;
    for (const std::string& line : fileLines)
    {
        if (source.size() >= MAX_SOURCE_ENTRIES)
        {
            break;
        }
        // The first line holding the marker is dropped and the block takes its place, which lets a
        // shader file put its own lines, such as extension directives, ahead of the injected code.
        // Later marker lines are copied like normal lines.
        if (!placed && line.find("[EXTRA_CODE_HERE]") != std::string::npos)
        {
            placed = true;
            std::size_t room = MAX_SOURCE_ENTRIES - source.size();
            source.insert(source.end(), block.begin(),
                          block.begin() + std::ptrdiff_t(std::min(room, block.size())));
            continue;
        }
        source.push_back(line);
    }
    if (!placed)
    {
        // Without a marker the block follows the version line.
        std::size_t room = MAX_SOURCE_ENTRIES - std::min(source.size(), MAX_SOURCE_ENTRIES);
        // Position 0 holds the version line, which each branch above has already put there and
        // which GLSL wants ahead of other code. Inserting at position 1 keeps it first and still
        // places the macros before the file's own lines that use them.
        source.insert(source.begin() + 1, block.begin(),
                      block.begin() + std::ptrdiff_t(std::min(room, block.size())));
        if (source.size() > MAX_SOURCE_ENTRIES)
        {
            source.resize(MAX_SOURCE_ENTRIES);
        }
    }
    return source;
}

GLuint QDShaderMgr::loadShaderFile(const std::string& filename, std::int32_t& shaderLevel, GLenum type,
                                   std::map<std::string, std::string>* defines,
                                   std::int32_t texture_index_channels)
{
    if (defines)
    {
        (*defines)["OLD_SELECT"] = "1";
    }
    // glGetError hands back a recorded error and clears it. Reading it here keeps an error left by
    // earlier code from being blamed on this file by the checks further down.
    if (GLenum error = glGetError(); error != GL_NO_ERROR)
    {
        QD_LOG_WARN_ONCE("ShaderLoading")
            << "GL ERROR entering loadShaderFile(): " << error << " for file: " << filename;
    }
    if (filename.empty())
    {
        return 0;
    }
    std::string path;
    FILE* file = nullptr;
    std::int32_t foundClass = shaderLevel;
    // Searches from the wanted level downwards in one directory per level. With level 3 it tries
    // "3/", then "2/", then "1/" under the prefix and takes the first file that opens. A level of
    // 0 or less tries nothing and ends as not found.
    for (std::int32_t c = shaderLevel; c >= 1 && !file; --c)
    {
        path = getShaderDirPrefix() + std::to_string(c) + "/" + filename;
        QD_LOG_DEBUG("ShaderLoading") << "Looking in " << path;
        file = QDFile::fopen(path, "r");
        foundClass = c;
    }
    // Returns without the retry at the end of the function, because the lower levels have already
    // been searched.
    if (!file)
    {
        QD_LOG_WARN("ShaderLoading") << "GLSL Shader file not found: " << path;
        return 0;
    }
    QD_LOG_DEBUG("ShaderLoading") << "Loading file: " << path << " (Want class " << foundClass << ")";
    // The version line takes one entry; the block may take the place of one.
    std::vector<std::string> lines = readShaderLines(file, MAX_SOURCE_ENTRIES);
    std::fclose(file);
    std::vector<std::string> source = assembleShaderSource(lines, type, defines, texture_index_channels);

    GLuint shader = 0;
    if (!source.empty())
    {
        shader = glCreateShader(type);
        if (GLenum error = glGetError(); error != GL_NO_ERROR)
        {
            QD_LOG_WARN("ShaderLoading")
                << "GL ERROR in glCreateShaderObjectARB: " << error << " for file: " << path;
        }
        // These are bare pointers into the strings of "source", so that vector must stay unchanged
        // until glShaderSource has copied the text.
        std::vector<const char*> entries;
        entries.reserve(source.size());
        for (const std::string& entry : source)
        {
            entries.push_back(entry.c_str());
        }
        // The null length argument makes GL read each entry up to its null byte. GL joins the
        // entries with nothing in between, which is why each injected line carries its own
        // newline.
        glShaderSource(shader, GLsizei(entries.size()), entries.data(), nullptr);
        if (GLenum error = glGetError(); error != GL_NO_ERROR)
        {
            QD_LOG_WARN("ShaderLoading")
                << "GL ERROR in glShaderSourceARB: " << error << " for file: " << path;
        }
        glCompileShader(shader);
        if (GLenum error = glGetError(); error != GL_NO_ERROR)
        {
            QD_LOG_WARN("ShaderLoading")
                << "GL ERROR in glCompileShaderARB: " << error << " for file: " << path;
            glDeleteShader(shader);
            shader = 0;
        }
        else
        {
            GLint status = GL_TRUE;
            glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
            // The log and the numbered source are printed before the object is deleted. Setting
            // shader to 0 then leads to the retry at a lower level.
            if (glGetError() != GL_NO_ERROR || status == GL_FALSE)
            {
                QD_LOG_WARN("ShaderLoading") << "GLSL Compilation Error:";
                dumpObjectLog(shader, true, path);
                dumpShaderSource(std::uint32_t(source.size()), source);
                glDeleteShader(shader);
                shader = 0;
            }
        }
    }
    assert_glerror();

    if (shader)
    {
        if (type == GL_VERTEX_SHADER || type == GL_FRAGMENT_SHADER)
        {
            // Vertex and fragment objects are kept in separate maps under the name without its
            // level directory, so a name has one object per stage whatever level it came from.
            // Looking up a new name inserts 0, which the next test treats as nothing to replace.
            // Programs find these objects by name in attachObject.
            GLuint& kept =
                (type == GL_VERTEX_SHADER ? mVertexShaderObjects : mFragmentShaderObjects)[filename];
            // The object this one replaces lives on only in the programs it
            // is attached to.
            if (kept && kept != shader)
            {
                glDeleteShader(kept);
            }
            kept = shader;
        }
        return shader;
    }
    // Ends the retries. A file wanted at level 3 that does not compile is tried again from level 2
    // and then from level 1, and after that the caller gets 0.
    if (shaderLevel < 2)
    {
        QD_LOG_WARN("ShaderLoading") << "Failed to load " << filename;
        return 0;
    }
    // shaderLevel is a reference, so the caller's level drops as well. In createShader this is the
    // program's own mShaderLevel, and the files loaded after this one start from the lowered
    // level.
    --shaderLevel;
    return loadShaderFile(filename, shaderLevel, type, defines, texture_index_channels);
}

bool QDShaderMgr::isRegisteredObject(GLuint object) const
{
    // A linear search by object rather than by name. unloadInternal uses it to tell shared
    // objects, which must outlive one program, from those that belong to that program alone.
    for (const auto* objects : {&mVertexShaderObjects, &mFragmentShaderObjects})
    {
        for (const auto& entry : *objects)
        {
            if (entry.second == object)
            {
                return true;
            }
        }
    }
    return false;
}

// Attaches the shared objects that a program's feature flags ask for. It compiles nothing: each
// file must already have been loaded through loadShaderFile for the right stage, and the first one
// not found ends the function with false.
bool QDShaderMgr::attachShaderFeatures(QDGLSLShader* shader)
{
    if (!shader)
    {
        QD_LOG_ERROR() << "ASSERT ("
                       << "shader != NULL"
                       << ")";
        return false;
    }
    QDShaderFeatureSet& f = shader->mFeatures;
    if (f.attachNoFiles)
    {
        return true;
    }
    auto vertex = [shader](const char* name) { return shader->attachVertexObject(name); };
    auto fragment = [shader](const char* name) { return shader->attachFragmentObject(name); };

    if (f.vertexAtmospherics &&
        !vertex(f.waterFog ? "aethrel/atmosphericsVarsWaterV.glsl" : "aethrel/atmosphericsVarsV.glsl"))
    {
        return false;
    }
    if (f.vertexLighting || f.vertexAtmospherics)
    {
        if (!vertex("aethrel/atmosphericsHelpersV.glsl"))
        {
            return false;
        }
        // Vertex lighting takes up to three files, in a specular or a plain family. The middle
        // one, which holds the light sum, can be left out with skipLightSum.
        if (f.vertexLighting)
        {
            const bool specular = f.specularVertexLighting;
            if (!vertex(specular ? "lighting/lightFuncSpecularV.glsl" : "lighting/lightFuncV.glsl") ||
                (!f.skipLightSum &&
                 !vertex(specular ? "lighting/sumLightsSpecularV.glsl" : "lighting/sumLightsV.glsl")) ||
                !vertex(specular ? "lighting/lightSpecularV.glsl" : "lighting/lightV.glsl"))
            {
                return false;
            }
        }
        // The same atmosphericsFuncs.glsl is attached again in the fragment list below. The two
        // are separate objects, since each stage looks the name up in its own map, so the file has
        // to be loaded once for each stage.
        if (f.vertexAtmospherics &&
            (!vertex("aethrel/atmosphericsFuncs.glsl") || !vertex("aethrel/atmosphericsV.glsl")))
        {
            return false;
        }
    }
    if (f.avatarSkinning && !vertex("avatar/avatarSkinV.glsl"))
    {
        return false;
    }
    if (f.objectSkinning)
    {
        // A program that does object skinning itself is its own rigged variant, so following this
        // pointer leads back to the same program.
        shader->mRiggedVariant = shader;
        if (!vertex("avatar/objectSkinV.glsl"))
        {
            return false;
        }
    }

    if (f.vertexAtmospherics &&
        !fragment(f.waterFog ? "aethrel/atmosphericsVarsWaterF.glsl" : "aethrel/atmosphericsVarsF.glsl"))
    {
        return false;
    }
    // Pairs of a condition and a file, worked through in order. A feature that needs two files
    // simply has two rows, and a new feature only needs a new row.
    const std::pair<bool, const char*> fragmentFiles[] = {
        {f.vertexLighting || f.vertexAtmospherics, "aethrel/atmosphericsHelpersF.glsl"},
        {f.deferredUtilities, "deferred/deferredUtil.glsl"},
        {f.shadowSampling, "deferred/shadowUtil.glsl"},
        {f.ambientOcclusion, "deferred/aoUtil.glsl"},
        {f.indirectLighting, "deferred/indirect.glsl"},
        {f.gammaCorrection, "aethrel/gammaF.glsl"},
        {f.srgbConversion, "environment/srgbF.glsl"},
        {f.normalEncoding, "environment/encodeNormF.glsl"},
        {f.fragmentAtmospherics, "aethrel/atmosphericsFuncs.glsl"},
        {f.fragmentAtmospherics, "aethrel/atmosphericsF.glsl"},
        {f.atmosphericTransport, "aethrel/transportF.glsl"},
        {f.waterFog, "environment/waterFogF.glsl"},
    };
    for (const auto& [wanted, name] : fragmentFiles)
    {
        if (wanted && !fragment(name))
        {
            return false;
        }
    }

    // The lighting file: the plain family first, then fullbright (shiny or
    // not), then shiny; the names are as installed.
    const char* lighting = nullptr;
    // Held as bool so that each is exactly 0 or 1 when it indexes the name tables. With water fog
    // on, indexing allowed and the alpha mask on, names[1][0][1] gives
    // "lighting/lightWaterAlphaMaskF.glsl". The two shiny tables have no mask variant and ignore
    // the third flag.
    const bool water = f.waterFog;
    const bool nonIndexed = f.noTextureIndex;
    const bool mask = f.alphaMask;
    if (f.fragmentLighting)
    {
        static const char* const names[2][2][2] = {
            {{"lighting/lightF.glsl", "lighting/lightAlphaMaskF.glsl"},
             {"lighting/lightNonIndexedF.glsl", "lighting/lightAlphaMaskNonIndexedF.glsl"}},
            {{"lighting/lightWaterF.glsl", "lighting/lightWaterAlphaMaskF.glsl"},
             {"lighting/lightWaterNonIndexedF.glsl", "lighting/lightWaterAlphaMaskNonIndexedF.glsl"}}};
        lighting = names[water][nonIndexed][mask];
    }
    else if (f.fullbrightLighting && f.shinyLighting)
    {
        static const char* const names[2][2] = {
            {"lighting/lightFullbrightShinyF.glsl", "lighting/lightFullbrightShinyNonIndexedF.glsl"},
            {"lighting/lightFullbrightShinyWaterF.glsl",
             "lighting/lightFullbrightShinyWaterNonIndexedF.glsl"}};
        lighting = names[water][nonIndexed];
    }
    else if (f.fullbrightLighting)
    {
        static const char* const names[2][2][2] = {
            {{"lighting/lightFullbrightF.glsl", "lighting/lightFullbrightAlphaMaskF.glsl"},
             {"lighting/lightFullbrightNonIndexedF.glsl",
              "lighting/lightFullbrightNonIndexedAlphaMaskF.glsl"}},
            {{"lighting/lightFullbrightWaterF.glsl", "lighting/lightFullbrightWaterAlphaMaskF.glsl"},
             {"lighting/lightFullbrightWaterNonIndexedF.glsl",
              "lighting/lightFullbrightWaterNonIndexedAlphaMaskF.glsl"}}};
        lighting = names[water][nonIndexed][mask];
    }
    else if (f.shinyLighting)
    {
        static const char* const names[2][2] = {
            {"lighting/lightShinyF.glsl", "lighting/lightShinyNonIndexedF.glsl"},
            {"lighting/lightShinyWaterF.glsl", "lighting/lightShinyWaterNonIndexedF.glsl"}};
        lighting = names[water][nonIndexed];
    }
    if (lighting)
    {
        if (!fragment(lighting))
        {
            return false;
        }
        // The file name itself says whether the lighting code uses the indexed lookup, so new file
        // names have to keep the word "NonIndexed" where it applies.
        if (!std::strstr(lighting, "NonIndexed"))
        {
            // One channel fewer than the global count, but never below 1. A global count of 16
            // gives 15 here, and a count of 0, 1 or 2 gives 1.
            f.mIndexedTextureChannels = std::max(QDGLSLShader::sIndexedTextureChannels - 1, 1);
        }
    }
    // Has to come after the lighting choice, which may just have changed the channel count. More
    // than one channel selects the vertex file for indexed textures; one or none selects the plain
    // file.
    return vertex(f.mIndexedTextureChannels > 1 ? "objects/indexedTextureV.glsl"
                                                : "objects/nonindexedTextureV.glsl");
}

// Links and judges the result. suppressErrors silences only the message about a failed link; it
// does not change the return value.
bool QDShaderMgr::linkProgramObject(GLuint program, bool suppressErrors)
{
    glLinkProgram(program);
    GLint status = GL_TRUE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (!suppressErrors && status == GL_FALSE)
    {
        QD_LOG_WARN_ONCE("ShaderLoading") << "GLSL Linker Error:";
    }
    // The log is read even after a successful link. If it mentions "software" in upper or lower
    // case, the program counts as failed, so that createShader does not settle for one the driver
    // would run on the CPU.
    std::string log = getObjectLog(program);
    std::transform(log.begin(), log.end(), log.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (log.find("software") != std::string::npos)
    {
        QD_LOG_WARN_ONCE("ShaderLoading") << "GLSL Linker: Running in Software:";
        status = GL_FALSE;
    }
    return status != GL_FALSE;
}

void QDShaderMgr::dumpObjectLog(GLuint object, bool /*warnAsError*/, const std::string& filename)
{
    // Takes a shader object or a program, since getObjectLog works out which it has. An empty log
    // prints nothing at all.
    const std::string log = getObjectLog(object);
    const std::string name = filename.empty() ? std::string("unknown shader file") : filename;
    if (!log.empty())
    {
        QD_LOG_WARN_ONCE("ShaderLoading") << "Shader loading from " << name;
        QD_LOG_WARN_ONCE("ShaderLoading") << "\n" << log;
    }
}

void QDShaderMgr::dumpShaderSource(std::uint32_t count, const std::vector<std::string>& entries)
{
    std::string text = "\n";
    for (std::uint32_t i = 0; i < count && i < entries.size(); ++i)
    {
        // The numbers count the entries as sent to the compiler, including the version line and
        // the injected block, so they line up with the compiler's messages and not with lines of
        // the file on disk. A line split for length uses up several numbers.
        text += qdformat("%4d: ", int(i + 1)) + entries[i];
    }
    QD_LOG_WARN_ONCE("ShaderLoading") << text;
}

QDGLSLShader::QDGLSLShader()
{
    for (std::uint32_t& hash : mMatHash)
    {
        hash = 0xFFFFFFFF;
    }
}

QDGLSLShader::~QDGLSLShader()
{
    // Makes no GL call, so the program object is not released here. unload() has to run earlier,
    // while the context still exists.
    sInstances.erase(this);
}

void QDGLSLShader::unload()
{
    // Forgets the file list and defines as well, unlike unloadInternal, which keeps them so that
    // createShader can build the program again from the same settings.
    mShaderFiles.clear();
    mDefines.clear();
    unloadInternal();
}

void QDGLSLShader::unloadInternal()
{
    sInstances.erase(this);
    // GL is called only while the manager is initialised. The bookkeeping after this block is
    // cleared in either case, so the object can be built anew later.
    if (mProgramObject && gGLManager.mInited)
    {
        GLuint attached[1024];
        GLsizei count = 0;
        glGetAttachedShaders(mProgramObject, 1024, &count, attached);
        for (GLsizei i = 0; i < count; ++i)
        {
            glDetachShader(mProgramObject, attached[i]);
            // Objects the manager keeps by file name serve other programs
            // and the next link of this one.
            // A replaced object was flagged for deletion and may be gone now.
            if ((!QDShaderMgr::sInstance || !QDShaderMgr::sInstance->isRegisteredObject(attached[i])) &&
                glIsShader(attached[i]))
            {
                glDeleteShader(attached[i]);
            }
        }
        // Unbinds first, because GL only marks a program for deletion while it is in use. It also
        // keeps sCurBoundShader from holding a dead number: GL may give that number to a new
        // program, and bind() would then wrongly take it as already current.
        if (sCurBoundShader == mProgramObject)
        {
            bindNoShader();
        }
        glDeleteProgram(mProgramObject);
    }
    mProgramObject = 0;
    mAttribute.clear();
    mAttributeMask = 0;
    mUniform.clear();
    mUniformMap.clear();
    mUniformNameMap.clear();
    mValue.clear();
    mTexture.clear();
    mActiveTextureChannels = 0;
}

bool QDGLSLShader::attachVertexObject(const std::string& name)
{
    return attachObject(name, true);
}

bool QDGLSLShader::attachFragmentObject(const std::string& name)
{
    return attachObject(name, false);
}

bool QDGLSLShader::attachObject(const std::string& name, bool vertex)
{
    QDShaderMgr* manager = QDShaderMgr::sInstance;
    if (manager)
    {
        const auto& objects = vertex ? manager->mVertexShaderObjects : manager->mFragmentShaderObjects;
        auto it = objects.find(name);
        if (it != objects.end())
        {
            // Checks for errors on both sides of the call, so that an error from earlier work is
            // not taken for a failed attach.
            assert_glerror();
            glAttachShader(mProgramObject, it->second);
            assert_glerror();
            return true;
        }
    }
    QD_LOG_WARN_ONCE("ShaderLoading")
        << "Attempting to attach shader object: '" << name << "' that hasn't been compiled.";
    return false;
}

bool QDGLSLShader::createShaderFromSource(const std::string& vertexSource, const std::string& fragmentSource)
{
    // Keeps the two texts in the object, so a later createShader call can rebuild the program
    // without being given them again.
    mFromSource = true;
    mVertexSource = vertexSource;
    mFragmentSource = fragmentSource;
    return createShader();
}

bool QDGLSLShader::createShader(const std::vector<std::string>* attributes,
                                const std::vector<std::string>* uniforms)
{
    // Drops the previous program first, which makes this function usable for reloading as well as
    // for the first build. The retry at the end relies on this too, since it calls in again with a
    // half-built program still in place.
    unloadInternal();
    sInstances.insert(this);
    for (std::uint32_t& hash : mMatHash)
    {
        hash = 0xFFFFFFFF;
    }
    mLightHash = 0xFFFFFFFF;
    if (mShaderFiles.empty() && !mFromSource)
    {
        QD_LOG_ERROR("ShaderLoading") << "ASSERT ("
                                      << "!mShaderFiles.empty()"
                                      << ")";
        return false;
    }
    mProgramObject = glCreateProgram();
    if (!mProgramObject)
    {
        QD_LOG_WARN_ONCE("ShaderLoading") << "Failed to create handle for shader: " << mName;
        unloadInternal();
        return false;
    }
    mDefines["OLD_SELECT"] = "1";
    bool allCompiled = true;
    if (mFromSource)
    {
        // Programs built from text compile without a manager.
        QDShaderMgr& compiler = QDShaderMgr::sInstance ? *QDShaderMgr::sInstance : fallbackManager();
        GLuint vs =
            compiler.compileShaderSource(mName + " vertex", mVertexSource, GL_VERTEX_SHADER, mDefines);
        GLuint fs =
            compiler.compileShaderSource(mName + " fragment", mFragmentSource, GL_FRAGMENT_SHADER, mDefines);
        // Both stages are compiled before the result is looked at, so errors in either are logged
        // in one go. A missing stage only clears allCompiled, which stops the program from being
        // linked.
        for (GLuint object : {vs, fs})
        {
            if (object)
            {
                glAttachShader(mProgramObject, object);
            }
            else
            {
                allCompiled = false;
            }
        }
    }
    else
    {
        QDShaderMgr* mgr = QDShaderMgr::instance();
        // Goes on after a failure so that the errors of the remaining files are logged too.
        // mShaderLevel is passed by reference: if the second file compiles only at level 1, the
        // third is loaded at level 1 as well.
        for (const auto& [file, type] : mShaderFiles)
        {
            GLuint object =
                mgr->loadShaderFile(file, mShaderLevel, type, &mDefines, mFeatures.mIndexedTextureChannels);
            QD_LOG_DEBUG("ShaderLoading") << "SHADER FILE: " << file << " mShaderLevel=" << mShaderLevel;
            if (object)
            {
                glAttachShader(mProgramObject, object);
                assert_glerror();
            }
            else
            {
                allCompiled = false;
            }
        }
        // Runs after the program's own files are loaded. A false result leaves the function at
        // once, without the retry at a lower level below.
        if (!mgr->attachShaderFeatures(this))
        {
            return false;
        }
    }
    if (gGLManager.mGLSLVersionMajor <= 1 && gGLManager.mGLSLVersionMinor <= 2)
    {
        mFeatures.mIndexedTextureChannels = std::min(mFeatures.mIndexedTextureChannels, 1);
    }
    // Linking takes place inside mapAttributes and is skipped when a stage is missing. The order
    // is fixed: uniform locations exist only after the link, and the indexed samplers can be moved
    // only after mapUniforms has handed out the units.
    if (allCompiled && mapAttributes(attributes))
    {
        mapUniforms(uniforms);
        assignIndexedTextureChannels();
        return true;
    }
    QD_LOG_WARN_ONCE("ShaderLoading") << "Failed to link shader: " << mName;
    // Rebuilds one level lower until a build succeeds or level 0 has failed, and mShaderLevel is
    // left at the level reached. Programs built from text are not retried, as their text does not
    // depend on the level.
    if (mShaderLevel > 0 && !mFromSource)
    {
        QD_LOG_WARN_ONCE("ShaderLoading") << "Failed to link using shader level " << mShaderLevel
                                          << " trying again using shader level " << (mShaderLevel - 1);
        --mShaderLevel;
        return createShader(attributes, uniforms);
    }
    return false;
}

// The diffuse samplers "tex0" to "texN-1" of an indexed lookup take texture
// units 0 to N-1; samplers that had one of those units move up past them.
void QDGLSLShader::assignIndexedTextureChannels()
{
    const std::int32_t channels = mFeatures.mIndexedTextureChannels;
    if (channels <= 0)
    {
        return;
    }
    // Needed because the uniform calls below act on the current program, and mapUniforms has put
    // the previous one back.
    bind();
    for (std::int32_t i = 0; i < channels; ++i)
    {
        // Looks the sampler up by name, since the "tex" samplers are not among the reserved
        // uniforms. A name the linker removed has no location and is skipped.
        uniform1i(qdformat("tex%d", i), i);
    }
    std::int32_t next = channels;
    for (std::size_t index = 0; index < mTexture.size(); ++index)
    {
        // A value of -1 marks a uniform that is not an active sampler. With four channels, a
        // sampler sitting on unit 0 is moved to unit 4.
        if (mTexture[index] >= 0 && mTexture[index] < channels)
        {
            uniform1i(std::uint32_t(index), next);
            // Kept in step with the value just sent, because getTextureChannel reports this number
            // as the unit a texture has to be bound to.
            mTexture[index] = next++;
        }
    }
    gGL.flush();
    assert_glerror();
    QDVertexBuffer::unbind();
    // Leaves no program current, so the caller has to bind before it draws or sets uniforms.
    glUseProgram(0);
    sCurBoundShader = 0;
    sCurBoundShaderPtr = nullptr;
    assert_glerror();
}

bool QDGLSLShader::mapAttributes(const std::vector<std::string>* attributes)
{
    const std::vector<std::string>& reserved = reservedAttributes();
    for (std::size_t i = 0; i < reserved.size(); ++i)
    {
        // Attribute bindings take effect at the next link, so they must be set before
        // linkProgramObject runs. Names the shader does not use are harmless here.
        glBindAttribLocation(mProgramObject, GLuint(i), reserved[i].c_str());
    }
    QDShaderMgr& manager = QDShaderMgr::sInstance ? *QDShaderMgr::sInstance : fallbackManager();
    if (!manager.linkProgramObject(mProgramObject, false))
    {
        manager.dumpObjectLog(mProgramObject, true, mName);
        return false;
    }
    // Reserved names come first, followed by the caller's own in their given order, so own
    // attribute u is found at the reserved count plus u. An attribute that is absent from the
    // linked program stays at -1.
    mAttribute.assign(reserved.size() + (attributes ? attributes->size() : 0), -1);
    mAttributeMask = 0;
    for (std::size_t i = 0; i < reserved.size(); ++i)
    {
        GLint location = glGetAttribLocation(mProgramObject, reserved[i].c_str());
        mAttribute[i] = location;
        if (location >= 0)
        {
            // One bit per reserved attribute in use. A shader that reads only "position" (0) and
            // "texcoord0" (2) gets 1 + 4 = 5. The caller's own attributes are not part of the
            // mask.
            mAttributeMask |= 1u << i;
        }
    }
    if (attributes)
    {
        for (std::size_t i = 0; i < attributes->size(); ++i)
        {
            // These names were not bound before the link, so the driver chose their locations and
            // they have to be asked for.
            mAttribute[reserved.size() + i] = glGetAttribLocation(mProgramObject, (*attributes)[i].c_str());
        }
    }
    return true;
}

// Gives a sampler the next free texture units and returns the first of them, or -1 for a uniform
// that is not a sampler. The program must be current, as the units are written at once.
std::int32_t QDGLSLShader::mapUniformTextureChannel(GLint location, GLenum type, GLint size)
{
    if (!isSampler(type) || location < 0)
    {
        return -1;
    }
    std::int32_t channel = mActiveTextureChannels;
    GLint units[32];
    GLint count = std::min<GLint>(size, 32);
    // An array takes one unit per element. A sampler array of size 4 that starts when two units
    // are taken gets units 2 to 5, returns 2 and leaves the counter at 6. At most 32 elements are
    // given units.
    for (GLint i = 0; i < count; ++i)
    {
        units[i] = channel + i;
    }
    glUniform1iv(location, count, units);
    mActiveTextureChannels += count;
    return channel;
}

void QDGLSLShader::mapUniforms(const std::vector<std::string>* uniforms)
{
    // Rebuilds the tables from what the linker kept. Reserved uniforms come first and the caller's
    // follow, so own uniform u has the index reserved count plus u. Entries left at -1 make the
    // setters do nothing for uniforms this program lacks.
    const std::vector<std::string>& reserved = reservedUniforms();
    std::size_t total = reserved.size() + (uniforms ? uniforms->size() : 0);
    mUniform.assign(total, -1);
    mTexture.assign(total, -1);
    mUniformMap.clear();
    mUniformNameMap.clear();
    // The cache is keyed by location, and a new link can give the same location to another
    // uniform. An old entry could then suppress a value that the new program has never received.
    mValue.clear();
    mActiveTextureChannels = 0;

    GLuint previous = sCurBoundShader;
    glUseProgram(mProgramObject);
    GLint active = 0;
    glGetProgramiv(mProgramObject, GL_ACTIVE_UNIFORMS, &active);
    for (GLint i = 0; i < active; ++i)
    {
        char nameBuffer[256];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(mProgramObject, GLuint(i), sizeof(nameBuffer), &length, &size, &type, nameBuffer);
        std::string name(nameBuffer, std::size_t(length));
        // GL reports an array as "name[0]". Cutting at the bracket lets the plain name match the
        // reserved list, and asking for the plain name yields the location of the first element.
        std::size_t bracket = name.find('[');
        if (bracket != std::string::npos)
        {
            name.resize(bracket);
        }
        GLint location = glGetUniformLocation(mProgramObject, name.c_str());
        // Active uniforms can lack a location; the built-in "gl_" ones are an example. There is
        // nothing to set for them.
        if (location < 0)
        {
            continue;
        }
        mUniformMap[name] = location;
        mUniformNameMap[location] = name;
        // The total serves as the mark for "not in a list", as valid indices are below it. Such a
        // uniform can still be reached by name through mUniformMap.
        std::size_t index = total;
        for (std::size_t r = 0; r < reserved.size(); ++r)
        {
            if (reserved[r] == name)
            {
                index = r;
                break;
            }
        }
        if (index == total && uniforms)
        {
            for (std::size_t u = 0; u < uniforms->size(); ++u)
            {
                if ((*uniforms)[u] == name)
                {
                    index = reserved.size() + u;
                    break;
                }
            }
        }
        // Called for unlisted names as well, so that a sampler reached only by name also gets
        // units of its own.
        std::int32_t channel = mapUniformTextureChannel(location, type, size);
        if (index < total)
        {
            mUniform[index] = location;
            mTexture[index] = channel;
        }
    }
    // sCurBoundShader was not touched in here, so putting the same program back keeps it in
    // agreement with GL.
    glUseProgram(previous);
    mUniformsDirty = false;
}

std::int32_t QDGLSLShader::getUniformLocation(std::uint32_t index)
{
    if (!mProgramObject)
    {
        return -1;
    }
    // An index beyond the table is a mistake by the caller and is logged. A valid index whose
    // uniform is not in this program returns -1 without a message.
    if (index < mUniform.size())
    {
        return mUniform[index];
    }
    QD_LOG_WARN_ONCE("Shader") << "Uniform index " << index << " out of bounds " << mUniform.size();
    return -1;
}

std::int32_t QDGLSLShader::getUniformLocation(const std::string& name)
{
    if (!mProgramObject || mUniformMap.empty())
    {
        return -1;
    }
    // Finds uniforms outside the reserved list too, at the price of a map lookup on each call.
    // Array names are stored without their bracket.
    auto it = mUniformMap.find(name);
    return it == mUniformMap.end() ? -1 : it->second;
}

std::int32_t QDGLSLShader::getAttribLocation(std::uint32_t index) const
{
    return index < mAttribute.size() ? mAttribute[index] : -1;
}

std::int32_t QDGLSLShader::getTextureChannel(std::uint32_t index) const
{
    // Returns the unit for a reserved or caller-given sampler, or -1 when the index is out of
    // range, the uniform is not a sampler, or the program does not use it.
    return index < mTexture.size() ? mTexture[index] : -1;
}

void QDGLSLShader::bind()
{
    // Flushes before the switch, so that work already queued in gGL is drawn with the program it
    // was queued for.
    gGL.flush();
    if (sCurBoundShader != mProgramObject)
    {
        QDVertexBuffer::unbind();
        glUseProgram(mProgramObject);
        sCurBoundShader = mProgramObject;
        sCurBoundShaderPtr = this;
    }
    // Has to follow glUseProgram, because the manager's update sets uniforms on this program. The
    // flag is also cleared when no manager exists.
    if (mUniformsDirty)
    {
        if (QDShaderMgr::sInstance)
        {
            QDShaderMgr::sInstance->updateShaderUniforms(this);
        }
        mUniformsDirty = false;
    }
}

void QDGLSLShader::unbind()
{
    gGL.flush();
    assert_glerror();
    QDVertexBuffer::unbind();
    glUseProgram(0);
    sCurBoundShader = 0;
    sCurBoundShaderPtr = nullptr;
    assert_glerror();
}

void QDGLSLShader::bindNoShader()
{
    // Unlike unbind(), this neither flushes nor checks for GL errors. Callers with queued drawing
    // that still needs the current program should use unbind().
    QDVertexBuffer::unbind();
    glUseProgram(0);
    sCurBoundShader = 0;
    sCurBoundShaderPtr = nullptr;
}

bool QDGLSLShader::cachedUnchanged(GLint location, const QDVector4& value)
{
    auto it = mValue.find(location);
    if (it != mValue.end())
    {
        const QDVector4& old = it->second;
        // A NaN never compares equal, so it is sent every time.
        if (old.mV[0] == value.mV[0] && old.mV[1] == value.mV[1] && old.mV[2] == value.mV[2] &&
            old.mV[3] == value.mV[3])
        {
            return true;
        }
    }
    // Stores the new value before it has been sent, so a caller that gets false must go on to make
    // the GL call. Otherwise the cache would claim a value that the program does not have.
    mValue[location] = value;
    return false;
}

namespace
{

bool checkIndex(const QDGLSLShader& shader, std::uint32_t index, GLint& location)
{
    if (!shader.mProgramObject)
    {
        return false;
    }
    if (index >= shader.mUniform.size())
    {
        QD_LOG_WARN_ONCE("Shader") << "Uniform index out of bounds.";
        return false;
    }
    // A location of -1 gives false without a message. Shared code can therefore set a uniform on
    // programs whose shaders do not use it.
    location = shader.mUniform[index];
    return location >= 0;
}

} // namespace

void QDGLSLShader::uniform1i(std::uint32_t index, std::int32_t i)
{
    GLint location = -1;
    if (!checkIndex(*this, index, location))
    {
        return;
    }
    auto it = mValue.find(location);
    if (it != mValue.end() && it->second.mV[0] == float(i))
    {
        return;
    }
    glUniform1i(location, i);
    mValue[location] = QDVector4(float(i), 0.f, 0.f, 0.f);
}

void QDGLSLShader::uniform1f(std::uint32_t index, float v)
{
    GLint location = -1;
    // Unused components are filled with zeros so that one four-float entry per location serves
    // each of these setters. The index check comes first, as the location is not valid until it
    // has passed.
    if (checkIndex(*this, index, location) && !cachedUnchanged(location, QDVector4(v, 0.f, 0.f, 0.f)))
    {
        glUniform1f(location, v);
    }
}

void QDGLSLShader::uniform2f(std::uint32_t index, float x, float y)
{
    GLint location = -1;
    if (checkIndex(*this, index, location) && !cachedUnchanged(location, QDVector4(x, y, 0.f, 0.f)))
    {
        glUniform2f(location, x, y);
    }
}

void QDGLSLShader::uniform3f(std::uint32_t index, float x, float y, float z)
{
    GLint location = -1;
    if (checkIndex(*this, index, location) && !cachedUnchanged(location, QDVector4(x, y, z, 0.f)))
    {
        glUniform3f(location, x, y, z);
    }
}

void QDGLSLShader::uniform4f(std::uint32_t index, float x, float y, float z, float w)
{
    GLint location = -1;
    if (checkIndex(*this, index, location) && !cachedUnchanged(location, QDVector4(x, y, z, w)))
    {
        glUniform4f(location, x, y, z, w);
    }
}

void QDGLSLShader::uniform1iv(std::uint32_t index, std::uint32_t count, const GLint* i)
{
    GLint location = -1;
    if (!checkIndex(*this, index, location))
    {
        return;
    }
    // Only a single element is compared with the cache; longer arrays go to GL each time. The same
    // holds for the float array versions below.
    if (count == 1 && cachedUnchanged(location, QDVector4(float(i[0]), 0.f, 0.f, 0.f)))
    {
        return;
    }
    glUniform1iv(location, GLsizei(count), i);
}

void QDGLSLShader::uniform3fv(std::uint32_t index, std::uint32_t count, const GLfloat* v)
{
    GLint location = -1;
    if (!checkIndex(*this, index, location))
    {
        return;
    }
    if (count == 1 && cachedUnchanged(location, QDVector4(v[0], v[1], v[2], 0.f)))
    {
        return;
    }
    glUniform3fv(location, GLsizei(count), v);
}

void QDGLSLShader::uniform4fv(std::uint32_t index, std::uint32_t count, const GLfloat* v)
{
    GLint location = -1;
    if (!checkIndex(*this, index, location))
    {
        return;
    }
    if (count == 1 && cachedUnchanged(location, QDVector4(v[0], v[1], v[2], v[3])))
    {
        return;
    }
    glUniform4fv(location, GLsizei(count), v);
}

void QDGLSLShader::uniformMatrix3fv(std::uint32_t index, std::uint32_t count, GLboolean transpose,
                                    const GLfloat* v)
{
    GLint location = -1;
    // Matrices bypass the cache, whose entries hold just four floats, and are sent on each call.
    if (checkIndex(*this, index, location))
    {
        glUniformMatrix3fv(location, GLsizei(count), transpose, v);
    }
}

void QDGLSLShader::uniformMatrix4fv(std::uint32_t index, std::uint32_t count, GLboolean transpose,
                                    const GLfloat* v)
{
    GLint location = -1;
    if (checkIndex(*this, index, location))
    {
        glUniformMatrix4fv(location, GLsizei(count), transpose, v);
    }
}

void QDGLSLShader::uniform1i(const std::string& name, std::int32_t i)
{
    // Unknown names and programs that are not built both give -1 and are ignored silently. This is
    // what allows assignIndexedTextureChannels to try sampler names the linker may have dropped.
    GLint location = getUniformLocation(name);
    if (location < 0)
    {
        return;
    }
    if (cachedUnchanged(location, QDVector4(float(i), 0.f, 0.f, 0.f)))
    {
        return;
    }
    glUniform1i(location, i);
}

void QDGLSLShader::setMinimumAlpha(float minimum)
{
    // Must come before the uniform changes. Otherwise geometry still waiting in gGL would be
    // tested against the new alpha limit.
    gGL.flush();
    uniform1f(QDShaderMgr::MINIMUM_ALPHA, minimum);
}

void QDGLSLShader::initProfile()
{
    // Starts a new measurement. These totals are static, so they are shared by all programs, and
    // finishProfile reads them without clearing them.
    sTotalTimeElapsed = 0;
    sTotalTrianglesDrawn = 0;
    sTotalSamplesDrawn = 0;
}

void QDGLSLShader::finishProfile(bool emitReport)
{
    if (!emitReport)
    {
        return;
    }
    QD_LOG_INFO() << "-----------------------------------";
    // Dividing by 1,000,000 turns nanoseconds into milliseconds: 16,600,000 prints as "16.6000
    // ms". The sample and triangle counts below are scaled by the same number to give millions.
    QD_LOG_INFO() << "Total rendering time: "
                  << qdformat("%.4f ms", double(float(sTotalTimeElapsed) / 1000000.f));
    QD_LOG_INFO() << "Total samples drawn: "
                  << qdformat("%.4f million", double(float(sTotalSamplesDrawn) / 1000000.f));
    QD_LOG_INFO() << "Total triangles drawn: "
                  << qdformat("%.3f million", double(float(sTotalTrianglesDrawn) / 1000000.f));
}
