/*
 * Declares a batching, immediate-mode layer over OpenGL: matrices, texture units, lights and the
 * renderer that ties them together. Callers set a current colour and texture coordinate, then emit
 * vertices between begin() and end(); the vertices gather in one batch until a flush draws them.
 * Hash values stand beside the matrices and the lights, so that a draw can tell whether they have
 * changed since they were last sent. The renderer reached through gGL belongs to the calling
 * thread, while the static members and the extern matrix arrays exist once for the whole program.
 */
#ifndef QD_QDRENDER_H
#define QD_QDRENDER_H

#include "qdcolor4.h"
#include "qdcolor4u.h"
#include "qdgl.h"
#include "qdpointer.h"
#include "qdstrider.h"
#include "qdvector2.h"
#include "qdvector3.h"
#include "qdvector4.h"

#include <cstdint>
#include <memory>
#include <vector>

class QDCubeMap;
class QDImageGL;
class QDRenderTarget;
class QDTexture;
class QDVertexBuffer;

// A 4x4 float matrix in GL (column-major) order: element (row r, column c) at
// index 4c + r, translation at 12, 13, 14.
struct QDGLMatrix4
{
    // Sixteen contiguous floats, so a pointer to them can go straight to GL calls that take a
    // column-major matrix, with no transpose.
    float m[16];

    QDGLMatrix4() { makeIdentity(); }
    explicit QDGLMatrix4(const float* values);
    void makeIdentity();
    QDGLMatrix4 operator*(const QDGLMatrix4& other) const;
    QDGLMatrix4 inverse() const;
    QDGLMatrix4 transpose() const;
    // M times the column vector (x, y, z, w).
    QDVector4 transform(const QDVector4& v) const;
    // Puts a on the left. Since transform() takes column vectors, a then acts after what this
    // matrix already does: with a scale S held here and a translation T passed in, T * S scales
    // first and moves second. The product is complete before it is assigned, so a may be this same
    // matrix.
    void mult_left(const QDGLMatrix4& a) { *this = a * *this; }
    // Puts a on the right, so that it acts before the transform already held. GL's own translate,
    // scale and rotate calls compose in this order.
    void mult_right(const QDGLMatrix4& a) { *this = *this * a; }
    // Takes the row first although storage runs by column: (0, 3), the x translation, reads m[3 *
    // 4 + 0] = m[12]. Both indices must be 0 to 3, as neither is checked.
    float operator()(int row, int column) const { return m[column * 4 + row]; }
};

QDGLMatrix4 copy_matrix(const float* values);
QDGLMatrix4 get_current_modelview();
QDGLMatrix4 get_current_projection();
void set_current_modelview(const QDGLMatrix4& matrix);
void set_current_projection(const QDGLMatrix4& matrix);
QDGLMatrix4 gl_ortho(float left, float right, float bottom, float top, float zNear, float zFar);
QDGLMatrix4 gl_perspective(float fovy, float aspect, float zNear, float zFar);
// The smallest power of two that is at least n (1 for n <= 1).
std::uint32_t nhpo2(std::uint32_t n);

extern float gGLModelView[16];
extern float gGLProjection[16];
extern float gGLLastModelView[16];
extern float gGLLastProjection[16];
extern std::int32_t gGLViewport[4];
extern QDGLMatrix4 gGLObliqueProjectionInverse;

constexpr std::uint32_t QD_NUM_TEXTURE_LAYERS = 32;

// One GL texture unit of the calling thread's renderer: what type is enabled
// and which name is bound, so that redundant GL calls are skipped.
class QDTexUnit
{
public:
    // TT_NONE stands for a unit with nothing enabled, the state in which a new unit starts.
    enum eTextureType
    {
        TT_TEXTURE = 0,
        TT_RECT_TEXTURE,
        TT_CUBE_MAP,
        TT_MULTISAMPLE_TEXTURE,
        TT_TEXTURE_3D,
        TT_NONE
    };
    // Decides what happens to texture coordinates outside 0 to 1. Tiling needs TAM_WRAP:
    // gl_rect_2d_checkerboard passes coordinates above 1 and relies on the image repeating.
    enum eTextureAddressMode
    {
        TAM_WRAP = 0,
        TAM_MIRROR,
        TAM_CLAMP
    };
    enum eTextureFilterOptions
    {
        TFO_POINT = 0,
        TFO_BILINEAR,
        TFO_TRILINEAR,
        TFO_ANISOTROPIC
    };
    enum eTextureColorSpace
    {
        TCS_LINEAR = 0,
        TCS_SRGB
    };

    explicit QDTexUnit(std::int32_t index);

    static GLenum getInternalType(eTextureType type);

    void activate();
    void enable(eTextureType type);
    void disable();
    bool bind(QDTexture* texture, bool forRendering = false, bool forceBind = false);
    bool bind(QDImageGL* image, bool forRendering = false, bool forceBind = false, std::uint32_t useName = 0);
    bool bind(QDCubeMap* cubeMap);
    bool bind(QDRenderTarget* target, bool bindDepth = false);
    void bindFast(QDTexture* texture);
    bool bindManual(eTextureType type, std::uint32_t name, bool hasMips = false);
    void unbind(eTextureType type);
    void unbindFast(eTextureType type);
    void setTextureAddressMode(eTextureAddressMode mode);
    void setTextureFilteringOption(eTextureFilterOptions option);
    // Records the choice and makes no GL call of its own.
    void setTextureColorSpace(eTextureColorSpace space) { mTexColorSpace = space; }
    void refreshState();

    std::int32_t getIndex() const { return mIndex; }
    eTextureType getCurrType() const { return mCurrTexType; }
    // Answers from the cache without asking GL. A texture bound by a direct glBindTexture call
    // does not show here, so code that mixes the two has to bring the cache back in step.
    std::uint32_t getCurrTexture() const { return mCurrTexture; }
    eTextureColorSpace getCurrColorSpace() const { return mTexColorSpace; }
    bool getHasMipMaps() const { return mHasMipMaps; }
    void setHasMipMaps(bool hasMips) { mHasMipMaps = hasMips; }

    static std::uint32_t sWhiteTexture;

private:
    std::int32_t mIndex;
    std::uint32_t mCurrTexture = 0;
    eTextureType mCurrTexType = TT_NONE;
    eTextureColorSpace mTexColorSpace = TCS_LINEAR;
    bool mHasMipMaps = false;
};

// The inputs of one light, kept in eye space; sent to shaders only when a
// draw finds the renderer's light hash changed.
class QDLightState
{
public:
    explicit QDLightState(std::int32_t index = 0);

    // Flips the flag alone; the renderer's light hash is not bumped here.
    void enable() { mEnabled = true; }
    void disable() { mEnabled = false; }
    void setDiffuse(const QDColor4& diffuse);
    void setDiffuseB(const QDColor4& diffuse);
    void setSunPrimary(bool primary);
    void setAmbient(const QDColor4& ambient);
    void setSpecular(const QDColor4& specular);
    void setPosition(const QDVector4& position);
    void setSpotDirection(const QDVector3& direction);
    void setConstantAttenuation(const float& attenuation);
    void setLinearAttenuation(const float& attenuation);
    void setQuadraticAttenuation(const float& attenuation);
    void setSpotExponent(const float& exponent);
    void setSpotCutoff(const float& cutoff);

    std::int32_t mIndex;
    bool mEnabled = false;
    QDColor4 mDiffuse;
    QDColor4 mDiffuseB;
    bool mSunIsPrimary = true;
    QDColor4 mAmbient;
    QDColor4 mSpecular;
    QDVector4 mPosition;
    QDVector3 mSpotDirection;
    // With these defaults the usual GL falloff, 1 / (constant + linear * d + quadratic * d * d),
    // is 1 at any distance d, so a new light does not fade.
    float mConstantAtten = 1.f;
    float mLinearAtten = 0.f;
    float mQuadraticAtten = 0.f;
    float mSpotExponent = 0.f;
    // In GL's light model 180 degrees is the special value for a light that shines in all
    // directions; a real spot cone uses 0 to 90.
    float mSpotCutoff = 180.f;
};

// Immediate-mode drawing on top of one batch vertex buffer, with CPU-side
// caches of the GL state it owns. One renderer per thread: gGL.
class QDRender
{
public:
    enum eTexIndex
    {
        DIFFUSE_MAP = 0,
        NORMAL_MAP,
        SPECULAR_MAP
    };
    enum eGeomMode
    {
        TRIANGLES = 0,
        TRIANGLE_STRIP,
        TRIANGLE_FAN,
        POINTS,
        LINES,
        LINE_STRIP,
        QUADS,
        LINE_LOOP,
        NUM_MODES
    };
    enum eBlendType
    {
        BT_ALPHA = 0,
        BT_ADD,
        BT_ADD_WITH_ALPHA,
        BT_MULT,
        BT_MULT_ALPHA,
        BT_MULT_X2,
        BT_REPLACE
    };
    enum eBlendFactor
    {
        BF_ONE = 0,
        BF_ZERO,
        BF_DEST_COLOR,
        BF_SOURCE_COLOR,
        BF_ONE_MINUS_DEST_COLOR,
        BF_ONE_MINUS_SOURCE_COLOR,
        BF_DEST_ALPHA,
        BF_SOURCE_ALPHA,
        BF_ONE_MINUS_DEST_ALPHA,
        BF_ONE_MINUS_SOURCE_ALPHA,
        BF_UNDEF
    };
    enum eMatrixMode
    {
        MM_MODELVIEW = 0,
        MM_PROJECTION,
        MM_TEXTURE0,
        MM_TEXTURE1,
        MM_TEXTURE2,
        MM_TEXTURE3,
        NUM_MATRIX_MODES,
        // Comes after NUM_MATRIX_MODES, so it is no index into the matrix arrays: those have six
        // entries, 0 to 5, and this value is 7. The getters that index by mode need one of the
        // first six.
        MM_TEXTURE
    };

    // The three sizes must keep their order, EARLY_FLUSH < VERTEX_LIMIT < BATCH_CAPACITY. The
    // limit stays two slots below the capacity.
    static constexpr std::uint32_t BATCH_CAPACITY = 4096;
    static constexpr std::uint32_t EARLY_FLUSH = 2048;
    static constexpr std::uint32_t VERTEX_LIMIT = 4094;
    static constexpr std::uint32_t NUM_LIGHTS = 8;
    // Slots per stack, fixed at build time. An index runs from 0 to 31, so 31 nested pushes fit
    // above the bottom entry.
    static constexpr std::uint32_t MATRIX_DEPTH = 32;

    QDRender();
    ~QDRender();
    // Copying is ruled out because the renderer owns its texture units and lights through
    // unique_ptr, and two copies would each cache state for the same GL context.
    QDRender(const QDRender&) = delete;
    QDRender& operator=(const QDRender&) = delete;

    void init(bool createVertexBuffer);
    void shutdown();
    void initVertexBuffer();
    void resetVertexBuffer();
    void refreshState();

    QDTexUnit* getTexUnit(std::uint32_t index);
    QDLightState* getLight(std::uint32_t index);
    std::uint32_t getCurrentTexUnitIndex() const { return mCurrTextureUnitIndex; }
    // Only notes which unit is current; the matching glActiveTexture call is up to the caller.
    void setCurrentTexUnitIndex(std::uint32_t index) { mCurrTextureUnitIndex = index; }
    bool isRefreshing() const { return mDirty; }

    // Matrix stacks.
    void matrixMode(std::uint32_t mode);
    std::uint32_t getMatrixMode() const;
    std::uint32_t getCurrentMatrixMode() const { return mMatrixMode; }
    void loadIdentity();
    void loadMatrix(const float* m);
    void multMatrix(const float* m);
    void translatef(const float& x, const float& y, const float& z);
    void scalef(const float& x, const float& y, const float& z);
    void rotatef(const float& a, const float& x, const float& y, const float& z);
    void ortho(float left, float right, float bottom, float top, float zNear, float zFar);
    void pushMatrix();
    void popMatrix();
    // Points into the stack slot that is on top at the time of the call. It does not follow the
    // stack when the index moves, so copy the 16 floats to keep them across pushes and pops.
    const float* getModelviewMatrix() const { return mMatrix[MM_MODELVIEW][mMatIdx[MM_MODELVIEW]].m; }
    // Returns a reference to a live slot under the same limit as getModelviewMatrix(); mode must
    // be below NUM_MATRIX_MODES.
    const QDGLMatrix4& getMatrix(std::uint32_t mode) const { return mMatrix[mode][mMatIdx[mode]]; }
    std::uint32_t getMatrixHash(std::uint32_t mode) const { return mMatHash[mode]; }
    std::uint32_t getMatrixIndex(std::uint32_t mode) const { return mMatIdx[mode]; }
    void syncMatrices();

    // UI transform stack.
    void pushUIMatrix();
    void popUIMatrix();
    void translateUI(float x, float y, float z);
    void scaleUI(float x, float y, float z);
    void loadUIIdentity();
    QDVector3 getUITranslation() const;
    QDVector3 getUIScale() const;

    // Batch.
    void begin(const std::uint32_t& mode);
    void end();
    // Code that changes drawing state by direct GL calls has to flush before the change and again
    // before undoing it, as gl_stippled_line_3d does around glLineWidth. Otherwise vertices still
    // pending are drawn with the wrong state.
    void flush();
    void vertex2i(std::int32_t x, std::int32_t y);
    void vertex2f(float x, float y);
    void vertex3f(const float& x, const float& y, const float& z);
    void vertex2fv(const float* v);
    void vertex3fv(const float* v);
    void texCoord2i(std::int32_t s, std::int32_t t);
    // Sets the current coordinate for the vertices that follow, so it has to come before the
    // vertex call it belongs to. The colour calls work the same way.
    void texCoord2f(float s, float t);
    void texCoord2fv(const float* tc);
    void color4ub(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
    void color4ubv(const std::uint8_t* c);
    void color4f(float r, float g, float b, float a);
    void color4fv(const float* c);
    void color3f(float r, float g, float b);
    void color3fv(const float* c);
    void diffuseColor3f(float r, float g, float b);
    void diffuseColor4f(float r, float g, float b, float a);
    void diffuseColor4fv(const float* c);
    void diffuseColor4ubv(const std::uint8_t* c);
    // Positions must already hold the UI translation and scale. Callers work them out from
    // getUITranslation() and getUIScale(): add the translation first, then multiply by the scale.
    void vertexBatchPreTransformed(const QDVector3* verts, std::int32_t count);
    void vertexBatchPreTransformed(const QDVector3* verts, const QDVector2* uvs, std::int32_t count);
    void vertexBatchPreTransformed(const QDVector3* verts, const QDVector2* uvs, const QDColor4U* colors,
                                   std::int32_t count);
    std::uint32_t getPendingCount() const { return mCount; }
    std::uint32_t getMode() const { return mMode; }
    // Number of batch draws issued by this renderer, for tests and statistics.
    std::uint32_t getDrawCount() const { return mDrawCount; }

    // Blending, colour mask and lights.
    void blendFunc(eBlendFactor sfactor, eBlendFactor dfactor);
    void blendFunc(eBlendFactor colorSfactor, eBlendFactor colorDfactor, eBlendFactor alphaSfactor,
                   eBlendFactor alphaDfactor);
    void setSceneBlendType(std::int32_t type);
    void setColorMask(bool writeColor, bool writeAlpha);
    void setColorMask(bool writeRed, bool writeGreen, bool writeBlue, bool writeAlpha);
    void setAmbientLightColor(const QDColor4& color);
    void syncLightState();
    std::uint32_t getLightHash() const { return mLightHash; }
    // The hash is a plain counter that wraps after 2^32 steps, so compare it for equality with a
    // remembered value and not for order.
    void bumpLightHash() { ++mLightHash; }

    static bool sGLCoreProfile;
    // Static, so the renderers of all threads share these counts and the scale factor, unlike the
    // batch and the stacks.
    static std::uint32_t sUICalls;
    static std::uint32_t sUIVerts;
    static QDVector2 sUIGLScaleFactor;
    static bool sNsightDebugSupport;

private:
    void writeVertex(float x, float y, float z);
    void copySlot(std::uint32_t from, std::uint32_t to);
    bool atPrimitiveBoundary() const;

    std::uint32_t mMatrixMode = MM_MODELVIEW;
    std::uint32_t mMatIdx[NUM_MATRIX_MODES] = {};
    std::uint32_t mMatHash[NUM_MATRIX_MODES] = {};
    // All stacks sit inside the object: 6 modes * 32 slots * 64 bytes is 12288 bytes, and mMatIdx
    // picks the top slot of each. Pushing therefore needs no allocation.
    QDGLMatrix4 mMatrix[NUM_MATRIX_MODES][MATRIX_DEPTH];

    std::uint32_t mLightHash = 0;
    QDColor4 mAmbientLightColor;
    bool mDirty = false;
    std::int32_t mQuadCycle = 0;
    std::uint32_t mCount = 0;
    std::uint32_t mMode = TRIANGLES;
    std::uint32_t mCurrTextureUnitIndex = 0;
    bool mCurrColorMask[4] = {true, true, true, true};
    QDPointer<QDVertexBuffer> mBuffer;
    QDStrider<QDVector3> mVerticesp;
    QDStrider<QDVector2> mTexcoordsp;
    QDStrider<QDColor4U> mColorsp;
    std::vector<std::unique_ptr<QDTexUnit>> mTexUnits;
    std::unique_ptr<QDTexUnit> mDummyTexUnit;
    std::vector<std::unique_ptr<QDLightState>> mLightState;
    // BF_UNDEF equals none of the real factors, so the cache starts out matching no blend function
    // a caller could ask for.
    eBlendFactor mCurrBlendColorSFactor = BF_UNDEF;
    eBlendFactor mCurrBlendColorDFactor = BF_UNDEF;
    eBlendFactor mCurrBlendAlphaSFactor = BF_UNDEF;
    eBlendFactor mCurrBlendAlphaDFactor = BF_UNDEF;

public:
    float mMaxAnisotropy = 0.f;

private:
    std::vector<QDVector3> mUIOffset;
    std::vector<QDVector3> mUIScale;
    std::uint32_t mDrawCount = 0;
};

// The renderer of the calling thread, built on the thread's first use.
QDRender& qd_gl_renderer();
// Expands to a function call at each use, so the same line of code reaches a different renderer,
// with its own batch and stacks, on each thread.
#define gGL (qd_gl_renderer())

#endif
