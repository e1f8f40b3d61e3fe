#ifndef QD_QDGLSLSHADER_H
#define QD_QDGLSLSHADER_H

#include "qdgl.h"
#include "qdvector4.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QDGLSLShader;

// What a program needs of the shared shader files, set by the shader-set
// loaders before the program is created, and the number of diffuse texture
// channels it selects among by the per-vertex texture index.
struct QDShaderFeatureSet
{
    bool vertexLighting = false;
    bool vertexAtmospherics = false;
    bool fragmentLighting = false;
    bool skipLightSum = false;
    bool shinyLighting = false;
    bool fullbrightLighting = false;
    bool specularVertexLighting = false;
    bool waterFog = false;
    bool atmosphericTransport = false;
    bool avatarSkinning = false;
    bool objectSkinning = false;
    bool fragmentAtmospherics = false;
    bool gammaCorrection = false;
    bool shadowSampling = false;
    bool ambientOcclusion = false;
    bool srgbConversion = false;
    bool normalEncoding = false;
    bool deferredUtilities = false;
    bool indirectLighting = false;
    std::int32_t mIndexedTextureChannels = 0;
    bool noTextureIndex = false;
    bool alphaMask = false;
    bool attachNoFiles = false;
};

// The shader manager base: the reserved attribute and uniform names, and the
// compiled shader objects by file name. The application supplies the
// concrete manager.
class QDShaderMgr
{
public:
    enum eReservedUniform
    {
        MODELVIEW_MATRIX = 0,
        PROJECTION_MATRIX,
        INVERSE_PROJECTION_MATRIX,
        MODELVIEW_PROJECTION_MATRIX,
        INVERSE_MODELVIEW_MATRIX,
        NORMAL_MATRIX,
        TEXTURE_MATRIX0,
        TEXTURE_MATRIX1,
        TEXTURE_MATRIX2,
        TEXTURE_MATRIX3,
        LIGHT_POSITION = 13,
        LIGHT_DIRECTION = 14,
        LIGHT_ATTENUATION = 15,
        LIGHT_DIFFUSE = 16,
        LIGHT_AMBIENT = 17,
        DIFFUSE_COLOR = 34,
        DIFFUSE_MAP = 35,
        SUNLIGHT_COLOR = 45,
        AMBIENT_COLOR = 46,
        MINIMUM_ALPHA = 74,
        SUN_UP_FACTOR = 189,
        MOONLIGHT_COLOR = 190,
        END_RESERVED_UNIFORMS = 191
    };
    static constexpr std::size_t NUM_RESERVED_ATTRIBUTES = 13;

    QDShaderMgr();
    virtual ~QDShaderMgr();
    QDShaderMgr(const QDShaderMgr&) = delete;
    QDShaderMgr& operator=(const QDShaderMgr&) = delete;

    virtual void initAttribsAndUniforms();
    virtual std::string getShaderDirPrefix() = 0;
    virtual void updateShaderUniforms(QDGLSLShader* shader) = 0;

    static QDShaderMgr* instance();

    // Compiles one installed shader file (a path relative to a class
    // folder), looked for from the class of the level down to class 1, with
    // the version line and the injected block before it; a failed compile
    // is tried again a level lower, lowering the level. 0 on failure.
    GLuint loadShaderFile(const std::string& filename, std::int32_t& shaderLevel, GLenum type,
                          std::map<std::string, std::string>* defines, std::int32_t texture_index_channels);
    // The source GL is given for a file's lines: the version line, the
    // injected block at the file's marker (or after the version line), the
    // lines. Empty when the block would not fit.
    std::vector<std::string> assembleShaderSource(const std::vector<std::string>& fileLines, GLenum type,
                                                  const std::map<std::string, std::string>* defines,
                                                  std::int32_t texture_index_channels) const;
    // Compiles shader text directly, for programs built in code.
    GLuint compileShaderSource(const std::string& name, const std::string& source, GLenum type,
                               const std::map<std::string, std::string>& defines);
    // Attaches the shared files the program's features ask for.
    bool attachShaderFeatures(QDGLSLShader* shader);
    // Links; a program the driver would run in software counts as unlinked.
    bool linkProgramObject(GLuint program, bool suppressErrors = false);
    void dumpObjectLog(GLuint object, bool warnAsError, const std::string& filename = std::string());
    void dumpShaderSource(std::uint32_t count, const std::vector<std::string>& entries);
    // Whether a shader object is the one kept under some file name.
    bool isRegisteredObject(GLuint object) const;

    // Entries of an assembled source, lines of the injected block and the
    // bytes of one entry read from a file.
    static constexpr std::size_t MAX_SOURCE_ENTRIES = 4096;
    static constexpr std::size_t MAX_INJECTED_LINES = 1024;
    static constexpr std::size_t MAX_ENTRY_BYTES = 1023;

    std::map<std::string, GLuint> mVertexShaderObjects;
    std::map<std::string, GLuint> mFragmentShaderObjects;
    std::vector<std::string> mReservedAttribs;
    std::vector<std::string> mReservedUniforms;

    static QDShaderMgr* sInstance;
};

// One GLSL program: its files, defines, and the tables that address reserved
// attributes and uniforms by index.
class QDGLSLShader
{
public:
    QDGLSLShader();
    ~QDGLSLShader();
    QDGLSLShader(const QDGLSLShader&) = delete;
    QDGLSLShader& operator=(const QDGLSLShader&) = delete;

    void addPermutation(const std::string& name, const std::string& value) { mDefines[name] = value; }
    void clearPermutations() { mDefines.clear(); }

    // Attach a compiled shared file by name; false with a warning when it was
    // never compiled.
    bool attachVertexObject(const std::string& name);
    bool attachFragmentObject(const std::string& name);

    bool createShader(const std::vector<std::string>* attributes = nullptr,
                      const std::vector<std::string>* uniforms = nullptr);
    // Builds the program from shader text held by the caller instead of files.
    bool createShaderFromSource(const std::string& vertexSource, const std::string& fragmentSource);
    void unload();
    void unloadInternal();

    bool mapAttributes(const std::vector<std::string>* attributes);
    void mapUniforms(const std::vector<std::string>* uniforms);
    std::int32_t mapUniformTextureChannel(GLint location, GLenum type, GLint size);

    std::int32_t getUniformLocation(std::uint32_t index);
    std::int32_t getUniformLocation(const std::string& name);
    std::int32_t getAttribLocation(std::uint32_t index) const;
    std::int32_t getTextureChannel(std::uint32_t index) const;

    void bind();
    static void unbind();
    static void bindNoShader();

    void uniform1i(std::uint32_t index, std::int32_t i);
    void uniform1f(std::uint32_t index, float v);
    void uniform2f(std::uint32_t index, float x, float y);
    void uniform3f(std::uint32_t index, float x, float y, float z);
    void uniform4f(std::uint32_t index, float x, float y, float z, float w);
    void uniform1iv(std::uint32_t index, std::uint32_t count, const GLint* i);
    void uniform3fv(std::uint32_t index, std::uint32_t count, const GLfloat* v);
    void uniform4fv(std::uint32_t index, std::uint32_t count, const GLfloat* v);
    void uniformMatrix3fv(std::uint32_t index, std::uint32_t count, GLboolean transpose, const GLfloat* v);
    void uniformMatrix4fv(std::uint32_t index, std::uint32_t count, GLboolean transpose, const GLfloat* v);
    void uniform1i(const std::string& name, std::int32_t i);
    void setMinimumAlpha(float minimum);

    static void initProfile();
    static void startProfile() {}
    static void stopProfile(std::uint32_t, std::uint32_t) {}
    static void finishProfile(bool emitReport);

    std::uint32_t mMatHash[6];
    std::uint32_t mLightHash = 0xFFFFFFFF;
    GLuint mProgramObject = 0;
    std::vector<GLint> mAttribute;
    std::uint32_t mAttributeMask = 0;
    std::vector<GLint> mUniform;
    std::unordered_map<std::string, GLint> mUniformMap;
    std::unordered_map<GLint, std::string> mUniformNameMap;
    std::unordered_map<GLint, QDVector4> mValue;
    std::vector<GLint> mTexture;
    std::int32_t mActiveTextureChannels = 0;
    std::int32_t mShaderLevel = 0;
    std::int32_t mShaderGroup = 0;
    bool mUniformsDirty = false;
    QDShaderFeatureSet mFeatures;
    std::vector<std::pair<std::string, GLenum>> mShaderFiles;
    std::string mName;
    std::map<std::string, std::string> mDefines;
    QDGLSLShader* mRiggedVariant = nullptr;

    static std::set<QDGLSLShader*> sInstances;
    static GLuint sCurBoundShader;
    static QDGLSLShader* sCurBoundShaderPtr;
    static std::int32_t sIndexedTextureChannels;
    static std::uint64_t sTotalTimeElapsed;
    static std::uint32_t sTotalTrianglesDrawn;
    static std::uint64_t sTotalSamplesDrawn;

private:
    bool cachedUnchanged(GLint location, const QDVector4& value);
    bool attachObject(const std::string& name, bool vertex);
    void assignIndexedTextureChannels();
    bool link();
    bool mFromSource = false;
    std::string mVertexSource;
    std::string mFragmentSource;
};

extern QDGLSLShader gUIProgram;
extern QDGLSLShader gSolidColorProgram;

#endif
