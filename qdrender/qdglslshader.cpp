#include "qdglslshader.h"

#include "qderror.h"
#include "qdformat.h"
#include "qdrender.h"
#include "qdvertexbuffer.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

QDShaderMgr* QDShaderMgr::sInstance = nullptr;

std::set<QDGLSLShader*> QDGLSLShader::sInstances;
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

const char* const sReservedAttributes[] = {"position", "normal",   "texcoord0", "texcoord1", "texcoord2",
                                           "texcoord3", "diffuse_color", "emissive", "tangent", "weight",
                                           "weight4",  "clothing", "texture_index"};

const char* const sReservedUniforms[] = {
    "modelview_matrix", "projection_matrix", "inv_proj", "modelview_projection_matrix", "inv_modelview",
    "normal_matrix", "texture_matrix0", "texture_matrix1", "texture_matrix2", "texture_matrix3",
    "object_plane_s", "object_plane_t", "viewport", "light_position", "light_direction", "light_attenuation",
    "light_diffuse", "light_ambient", "light_count", "light",
    "light_col", "far_z", "proj_mat", "proj_near", "proj_p", "proj_n", "proj_origin", "proj_range",
    "proj_ambiance", "proj_shadow_idx",
    "shadow_fade", "proj_focus", "proj_lod", "proj_ambient_lod", "color", "diffuseMap", "altDiffuseMap",
    "specularMap", "bumpMap", "bumpMap2",
    "environmentMap", "cloud_noise_texture", "cloud_noise_texture_next", "fullbright", "lightnorm",
    "sunlight_color", "ambient_color", "blue_horizon", "blue_density", "haze_horizon",
    "haze_density", "cloud_shadow", "density_multiplier", "distance_multiplier", "max_y", "glow", "cloud_color",
    "cloud_pos_density1", "cloud_pos_density2", "cloud_scale",
    "gamma", "scene_light_strength", "center", "size", "falloff", "box_center", "box_size", "minLuminance",
    "maxExtractAlpha", "lumWeights",
    "warmthWeights", "warmthAmount", "glowStrength", "glowDelta", "minimum_alpha", "emissive_brightness",
    "shadow_matrix", "env_mat", "shadow_clip", "sun_wash",
    "shadow_noise", "blur_size", "ssao_radius", "ssao_max_radius", "ssao_factor", "ssao_factor_inv",
    "ssao_effect_mat", "screen_res", "near_clip", "shadow_offset",
    "shadow_bias", "spot_shadow_bias", "spot_shadow_offset", "sun_dir", "moon_dir", "shadow_res",
    "proj_shadow_res", "depth_cutoff", "norm_cutoff", "shadow_target_width",
    "tc_scale", "rcp_screen_res", "rcp_frame_opt", "rcp_frame_opt2", "focal_distance", "blur_constant",
    "tan_pixel_angle", "magnification", "max_cof", "res_scale",
    "dof_width", "dof_height", "depthMap", "shadowMap0", "shadowMap1", "shadowMap2", "shadowMap3", "shadowMap4",
    "shadowMap5", "normalMap",
    "positionMap", "diffuseRect", "specularRect", "noiseMap", "lightFunc", "lightMap", "bloomMap",
    "projectionMap", "norm_mat", "texture_gamma",
    "specular_color", "env_intensity", "matrixPalette", "translationPalette", "screenTex", "screenDepth",
    "refTex", "eyeVec", "time", "waveDir1",
    "waveDir2", "lightDir", "specular", "lightExp", "waterFogColor", "waterFogDensity", "waterFogKS", "refScale",
    "waterHeight", "waterPlane",
    "normScale", "fresnelScale", "fresnelOffset", "blurMultiplier", "sunAngle", "scaledAngle", "sunAngle2",
    "camPosLocal", "gWindDir", "gSinWaveParams",
    "gGravity", "detail_0", "detail_1", "detail_2", "detail_3", "alpha_ramp", "origin", "display_gamma",
    "inscatter", "sun_size",
    "fog_color", "transmittance_texture", "scattering_texture", "single_mie_scattering_texture",
    "irradiance_texture", "blend_factor", "no_atmo", "moisture_level", "droplet_radius", "ice_level",
    "rainbow_map", "halo_map", "moon_brightness", "cloud_variance", "sh_input_r", "sh_input_g", "sh_input_b",
    "sun_moon_glow_factor", "water_edge", "sun_up_factor", "moonlight_color"};

static_assert(sizeof(sReservedUniforms) / sizeof(sReservedUniforms[0]) == QDShaderMgr::END_RESERVED_UNIFORMS);
static_assert(sizeof(sReservedAttributes) / sizeof(sReservedAttributes[0]) == QDShaderMgr::NUM_RESERVED_ATTRIBUTES);

// Reserved names as the program object sees them when no manager exists
// (tests and tools that build programs from text).
const std::vector<std::string>& reservedAttributes()
{
    static const std::vector<std::string> names(std::begin(sReservedAttributes), std::end(sReservedAttributes));
    return QDShaderMgr::sInstance && !QDShaderMgr::sInstance->mReservedAttribs.empty()
               ? QDShaderMgr::sInstance->mReservedAttribs
               : names;
}

const std::vector<std::string>& reservedUniforms()
{
    static const std::vector<std::string> names(std::begin(sReservedUniforms), std::end(sReservedUniforms));
    return QDShaderMgr::sInstance && !QDShaderMgr::sInstance->mReservedUniforms.empty()
               ? QDShaderMgr::sInstance->mReservedUniforms
               : names;
}

std::string shaderLog(GLuint object, bool program)
{
    GLint length = 0;
    if (program)
    {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    else
    {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    if (length <= 0)
    {
        return {};
    }
    std::string text(std::size_t(length), '\0');
    if (program)
    {
        glGetProgramInfoLog(object, length, nullptr, text.data());
    }
    else
    {
        glGetShaderInfoLog(object, length, nullptr, text.data());
    }
    return text;
}

bool isSampler(GLenum type)
{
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
    if (!sInstance)
    {
        QD_LOG_ERROR("Shaders") << "QDShaderMgr should already have been instantiated by the application!";
    }
    return sInstance;
}

void QDShaderMgr::initAttribsAndUniforms()
{
    mReservedAttribs.insert(mReservedAttribs.end(), std::begin(sReservedAttributes), std::end(sReservedAttributes));
    mReservedUniforms.insert(mReservedUniforms.end(), std::begin(sReservedUniforms), std::end(sReservedUniforms));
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
    std::string text = "#version 120\n";
    for (const auto& [key, value] : defines)
    {
        text += "#define " + key + " " + value + "\n";
    }
    text += source;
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
    if (!ok)
    {
        QD_LOG_WARN("ShaderLoading") << "Failed to compile " << name << ": " << shaderLog(shader, false);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint QDShaderMgr::loadShaderFile(const std::string& filename, std::int32_t& /*shaderLevel*/, GLenum type,
                                   const std::map<std::string, std::string>& defines,
                                   std::int32_t /*texture_index_channels*/)
{
    std::string path = getShaderDirPrefix() + filename;
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        QD_LOG_WARN("ShaderLoading") << "GLSL Shader file not found: " << path;
        return 0;
    }
    std::ostringstream text;
    text << in.rdbuf();
    GLuint shader = compileShaderSource(filename, text.str(), type, defines);
    if (shader)
    {
        (type == GL_VERTEX_SHADER ? mVertexShaderObjects : mFragmentShaderObjects)[filename] = shader;
    }
    return shader;
}

bool QDShaderMgr::attachShaderFeatures(QDGLSLShader*)
{
    return true;
}

bool QDShaderMgr::linkProgramObject(GLuint program, bool suppressErrors)
{
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok && !suppressErrors)
    {
        QD_LOG_WARN("ShaderLoading") << "GLSL Linker Error: " << shaderLog(program, true);
    }
    return ok == GL_TRUE;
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
    sInstances.erase(this);
}

void QDGLSLShader::unload()
{
    mShaderFiles.clear();
    mDefines.clear();
    unloadInternal();
}

void QDGLSLShader::unloadInternal()
{
    sInstances.erase(this);
    if (mProgramObject && gGLManager.mInited)
    {
        GLuint attached[16];
        GLsizei count = 0;
        glGetAttachedShaders(mProgramObject, 16, &count, attached);
        for (GLsizei i = 0; i < count; ++i)
        {
            glDetachShader(mProgramObject, attached[i]);
            glDeleteShader(attached[i]);
        }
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

bool QDGLSLShader::createShaderFromSource(const std::string& vertexSource, const std::string& fragmentSource)
{
    mFromSource = true;
    mVertexSource = vertexSource;
    mFragmentSource = fragmentSource;
    return createShader();
}

bool QDGLSLShader::createShader(const std::vector<std::string>* attributes, const std::vector<std::string>* uniforms)
{
    unloadInternal();
    sInstances.insert(this);
    for (std::uint32_t& hash : mMatHash)
    {
        hash = 0xFFFFFFFF;
    }
    mLightHash = 0xFFFFFFFF;
    if (mShaderFiles.empty() && !mFromSource)
    {
        QD_LOG_ERROR("ShaderLoading") << "ASSERT (" << "!mShaderFiles.empty()" << ")";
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
        QDShaderMgr* mgr = QDShaderMgr::sInstance;
        struct LocalMgr : QDShaderMgr
        {
            std::string getShaderDirPrefix() override { return {}; }
            void updateShaderUniforms(QDGLSLShader*) override {}
        };
        LocalMgr local;
        QDShaderMgr& compiler = mgr ? *mgr : static_cast<QDShaderMgr&>(local);
        GLuint vs = compiler.compileShaderSource(mName + " vertex", mVertexSource, GL_VERTEX_SHADER, mDefines);
        GLuint fs = compiler.compileShaderSource(mName + " fragment", mFragmentSource, GL_FRAGMENT_SHADER, mDefines);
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
        for (const auto& [file, type] : mShaderFiles)
        {
            GLuint object = mgr->loadShaderFile(file, mShaderLevel, type, mDefines,
                                                mFeatures.mIndexedTextureChannels);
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
        if (!mgr->attachShaderFeatures(this))
        {
            return false;
        }
    }
    if (gGLManager.mGLSLVersionMajor <= 1 && gGLManager.mGLSLVersionMinor <= 2)
    {
        mFeatures.mIndexedTextureChannels = std::min(mFeatures.mIndexedTextureChannels, 1);
    }
    if (allCompiled && mapAttributes(attributes))
    {
        mapUniforms(uniforms);
        return true;
    }
    QD_LOG_WARN_ONCE("ShaderLoading") << "Failed to link shader: " << mName;
    if (mShaderLevel > 0 && !mFromSource)
    {
        QD_LOG_WARN_ONCE("ShaderLoading") << "Failed to link using shader level " << mShaderLevel
                                          << " trying again using shader level " << (mShaderLevel - 1);
        --mShaderLevel;
        return createShader(attributes, uniforms);
    }
    return false;
}

bool QDGLSLShader::mapAttributes(const std::vector<std::string>* attributes)
{
    const std::vector<std::string>& reserved = reservedAttributes();
    for (std::size_t i = 0; i < reserved.size(); ++i)
    {
        glBindAttribLocation(mProgramObject, GLuint(i), reserved[i].c_str());
    }
    bool linked = false;
    glLinkProgram(mProgramObject);
    GLint ok = GL_FALSE;
    glGetProgramiv(mProgramObject, GL_LINK_STATUS, &ok);
    linked = ok == GL_TRUE;
    if (!linked)
    {
        QD_LOG_WARN("ShaderLoading") << "GLSL Linker Error: " << shaderLog(mProgramObject, true);
        return false;
    }
    mAttribute.assign(reserved.size() + (attributes ? attributes->size() : 0), -1);
    mAttributeMask = 0;
    for (std::size_t i = 0; i < reserved.size(); ++i)
    {
        GLint location = glGetAttribLocation(mProgramObject, reserved[i].c_str());
        mAttribute[i] = location;
        if (location >= 0)
        {
            mAttributeMask |= 1u << i;
        }
    }
    if (attributes)
    {
        for (std::size_t i = 0; i < attributes->size(); ++i)
        {
            mAttribute[reserved.size() + i] = glGetAttribLocation(mProgramObject, (*attributes)[i].c_str());
        }
    }
    return true;
}

std::int32_t QDGLSLShader::mapUniformTextureChannel(GLint location, GLenum type, GLint size)
{
    if (!isSampler(type) || location < 0)
    {
        return -1;
    }
    std::int32_t channel = mActiveTextureChannels;
    GLint units[32];
    GLint count = std::min<GLint>(size, 32);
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
    const std::vector<std::string>& reserved = reservedUniforms();
    std::size_t total = reserved.size() + (uniforms ? uniforms->size() : 0);
    mUniform.assign(total, -1);
    mTexture.assign(total, -1);
    mUniformMap.clear();
    mUniformNameMap.clear();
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
        std::size_t bracket = name.find('[');
        if (bracket != std::string::npos)
        {
            name.resize(bracket);
        }
        GLint location = glGetUniformLocation(mProgramObject, name.c_str());
        if (location < 0)
        {
            continue;
        }
        mUniformMap[name] = location;
        mUniformNameMap[location] = name;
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
        std::int32_t channel = mapUniformTextureChannel(location, type, size);
        if (index < total)
        {
            mUniform[index] = location;
            mTexture[index] = channel;
        }
    }
    glUseProgram(previous);
    mUniformsDirty = false;
}

std::int32_t QDGLSLShader::getUniformLocation(std::uint32_t index)
{
    if (!mProgramObject)
    {
        return -1;
    }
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
    auto it = mUniformMap.find(name);
    return it == mUniformMap.end() ? -1 : it->second;
}

std::int32_t QDGLSLShader::getAttribLocation(std::uint32_t index) const
{
    return index < mAttribute.size() ? mAttribute[index] : -1;
}

std::int32_t QDGLSLShader::getTextureChannel(std::uint32_t index) const
{
    return index < mTexture.size() ? mTexture[index] : -1;
}

void QDGLSLShader::bind()
{
    gGL.flush();
    if (sCurBoundShader != mProgramObject)
    {
        QDVertexBuffer::unbind();
        glUseProgram(mProgramObject);
        sCurBoundShader = mProgramObject;
        sCurBoundShaderPtr = this;
    }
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

void QDGLSLShader::uniformMatrix3fv(std::uint32_t index, std::uint32_t count, GLboolean transpose, const GLfloat* v)
{
    GLint location = -1;
    if (checkIndex(*this, index, location))
    {
        glUniformMatrix3fv(location, GLsizei(count), transpose, v);
    }
}

void QDGLSLShader::uniformMatrix4fv(std::uint32_t index, std::uint32_t count, GLboolean transpose, const GLfloat* v)
{
    GLint location = -1;
    if (checkIndex(*this, index, location))
    {
        glUniformMatrix4fv(location, GLsizei(count), transpose, v);
    }
}

void QDGLSLShader::uniform1i(const std::string& name, std::int32_t i)
{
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
    gGL.flush();
    uniform1f(QDShaderMgr::MINIMUM_ALPHA, minimum);
}

void QDGLSLShader::initProfile()
{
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
    QD_LOG_INFO() << "Total rendering time: " << qdformat("%.4f ms", double(float(sTotalTimeElapsed) / 1000000.f));
    QD_LOG_INFO() << "Total samples drawn: "
                  << qdformat("%.4f million", double(float(sTotalSamplesDrawn) / 1000000.f));
    QD_LOG_INFO() << "Total triangles drawn: "
                  << qdformat("%.3f million", double(float(sTotalTrianglesDrawn) / 1000000.f));
}
