/*
 * Imitates immediate-mode OpenGL on top of one vertex buffer and remembers GL state to avoid
 * repeated calls. Positions, texture coordinates and colours gather in slot mCount until flush()
 * draws them, so changes of blending, colour mask or matrices flush first, or waiting vertices
 * would be drawn with the new state. Matrix and light changes only bump counters; syncMatrices()
 * and syncLightState() compare these with the values kept in the bound shader and upload what
 * differs. Each texture unit tracks its own binding and type. A renderer needs initVertexBuffer()
 * before it can take vertices.
 */
#include "qdrender.h"

#include "qdcubemap.h"
#include "qderror.h"
#include "qdglslshader.h"
#include "qdgltexture.h"
#include "qdimagegl.h"
#include "qdrendertarget.h"
#include "qdvertexbuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// These arrays are column-major, with the translation in elements 12 to 14. They are separate from
// the matrix stacks of QDRender: writing them neither flushes nor bumps a matrix counter.
float gGLModelView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float gGLProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float gGLLastModelView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float gGLLastProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
std::int32_t gGLViewport[4] = {0, 0, 0, 0};
QDGLMatrix4 gGLObliqueProjectionInverse;

bool QDRender::sGLCoreProfile = false;
std::uint32_t QDRender::sUICalls = 0;
std::uint32_t QDRender::sUIVerts = 0;
QDVector2 QDRender::sUIGLScaleFactor(1.f, 1.f);
bool QDRender::sNsightDebugSupport = false;
// Name that the unbind methods put on a 2D target in place of the old texture. While it is 0, they
// leave that target with no texture.
std::uint32_t QDTexUnit::sWhiteTexture = 0;

namespace
{

// Degrees to radians as the single-precision constant 0x3C8EFA35.
constexpr float DEG_TO_RAD = 0.017453292f;

// Indexed directly by eBlendFactor, so the entries must stay in the order of that enumeration.
const GLenum sGLBlendFactor[] = {GL_ONE,
                                 GL_ZERO,
                                 GL_DST_COLOR,
                                 GL_SRC_COLOR,
                                 GL_ONE_MINUS_DST_COLOR,
                                 GL_ONE_MINUS_SRC_COLOR,
                                 GL_DST_ALPHA,
                                 GL_SRC_ALPHA,
                                 GL_ONE_MINUS_DST_ALPHA,
                                 GL_ONE_MINUS_SRC_ALPHA,
                                 GL_ZERO};

// The buffer is allocated and drawn with this same mask. An attribute added here also needs a
// strider, a copy in copySlot() and a starting value in slot 0.
const std::uint32_t sBatchMask =
    QDVertexBuffer::MAP_VERTEX | QDVertexBuffer::MAP_TEXCOORD0 | QDVertexBuffer::MAP_COLOR;

// These modes are made of independent primitives, so vertices from several begin()/end() pairs can
// share one draw. Two strips, fans or loops put together would be joined by unwanted edges, so
// they are not listed.
bool isBatchable(std::uint32_t mode)
{
    return mode == QDRender::TRIANGLES || mode == QDRender::POINTS || mode == QDRender::LINES ||
           mode == QDRender::QUADS;
}

// Clamping comes first because converting an out-of-range float to a byte is undefined. The
// product is cut off, not rounded: 0.5 gives 127.5 and is stored as 127.
std::uint8_t unitToByte(float v)
{
    v = std::clamp(v, 0.f, 1.f);
    return std::uint8_t(v * 255.f);
}

} // namespace

// The caller must supply sixteen readable floats in column-major order; there is no length to
// check against.
QDGLMatrix4::QDGLMatrix4(const float* values)
{
    std::memcpy(m, values, sizeof(m));
}

void QDGLMatrix4::makeIdentity()
{
    for (int i = 0; i < 16; ++i)
    {
        // The diagonal of a 4x4 matrix lies at 0, 5, 10 and 15, the multiples of five.
        m[i] = (i % 5 == 0) ? 1.f : 0.f;
    }
}

// Column-major product in which b acts first on a column vector. syncMatrices() relies on this
// when it forms projection times modelview. The result is built in a separate matrix, so either
// operand may also be the destination of the assignment.
QDGLMatrix4 QDGLMatrix4::operator*(const QDGLMatrix4& b) const
{
    QDGLMatrix4 r;
    for (int c = 0; c < 4; ++c)
    {
        for (int row = 0; row < 4; ++row)
        {
            float sum = 0.f;
            for (int k = 0; k < 4; ++k)
            {
                sum += m[k * 4 + row] * b.m[c * 4 + k];
            }
            r.m[c * 4 + row] = sum;
        }
    }
    return r;
}

QDGLMatrix4 QDGLMatrix4::transpose() const
{
    QDGLMatrix4 r;
    for (int c = 0; c < 4; ++c)
    {
        for (int row = 0; row < 4; ++row)
        {
            r.m[row * 4 + c] = m[c * 4 + row];
        }
    }
    return r;
}

// Reduces the left half of a 4x8 table to identity while the right half, which starts as identity,
// turns into the inverse. A singular matrix is not reported: the caller gets a default-constructed
// matrix instead.
QDGLMatrix4 QDGLMatrix4::inverse() const
{
    // Gauss-Jordan elimination with partial pivoting, in double precision.
    double a[4][8];
    for (int row = 0; row < 4; ++row)
    {
        for (int c = 0; c < 4; ++c)
        {
            a[row][c] = m[c * 4 + row];
            a[row][c + 4] = row == c ? 1.0 : 0.0;
        }
    }
    for (int col = 0; col < 4; ++col)
    {
        int pivot = col;
        for (int row = col + 1; row < 4; ++row)
        {
            // Taking the largest remaining entry as pivot limits rounding error, and it also finds
            // a usable row when the diagonal entry is zero.
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col]))
            {
                pivot = row;
            }
        }
        // As the pivot is the largest entry left in the column, zero here means that the whole
        // rest is zero and no inverse exists. The test is exact, so a nearly singular matrix is
        // still inverted and can give very large values.
        if (a[pivot][col] == 0.0)
        {
            return QDGLMatrix4();
        }
        if (pivot != col)
        {
            for (int k = 0; k < 8; ++k)
            {
                std::swap(a[pivot][k], a[col][k]);
            }
        }
        // The factor is saved before the loop because the loop changes a[col][col] itself.
        double scale = 1.0 / a[col][col];
        for (int k = 0; k < 8; ++k)
        {
            a[col][k] *= scale;
        }
        for (int row = 0; row < 4; ++row)
        {
            if (row != col && a[row][col] != 0.0)
            {
                // Saved for the same reason: the first subtractions overwrite a[row][col] while
                // later columns still need the old value.
                double factor = a[row][col];
                for (int k = 0; k < 8; ++k)
                {
                    a[row][k] -= factor * a[col][k];
                }
            }
        }
    }
    QDGLMatrix4 r;
    for (int row = 0; row < 4; ++row)
    {
        for (int c = 0; c < 4; ++c)
        {
            r.m[c * 4 + row] = float(a[row][c + 4]);
        }
    }
    return r;
}

// Treats v as a column vector and leaves w undivided. With w = 0 the translation in elements 12 to
// 14 drops out, so directional light positions are only rotated and scaled.
QDVector4 QDGLMatrix4::transform(const QDVector4& v) const
{
    QDVector4 r;
    for (int row = 0; row < 4; ++row)
    {
        r.mV[row] = m[row] * v.mV[0] + m[4 + row] * v.mV[1] + m[8 + row] * v.mV[2] + m[12 + row] * v.mV[3];
    }
    return r;
}

QDGLMatrix4 copy_matrix(const float* values)
{
    return QDGLMatrix4(values);
}

QDGLMatrix4 get_current_modelview()
{
    return QDGLMatrix4(gGLModelView);
}

QDGLMatrix4 get_current_projection()
{
    return QDGLMatrix4(gGLProjection);
}

void set_current_modelview(const QDGLMatrix4& matrix)
{
    std::memcpy(gGLModelView, matrix.m, sizeof(gGLModelView));
}

void set_current_projection(const QDGLMatrix4& matrix)
{
    std::memcpy(gGLProjection, matrix.m, sizeof(gGLProjection));
}

// Maps the given box to the range -1 to 1 on each axis. For l = 0 and r = 800, m[0] is 0.0025 and
// m[12] is -1, so x = 0 lands on -1 and x = 800 on 1. Opposite sides must differ, since each
// difference is a divisor.
QDGLMatrix4 gl_ortho(float l, float r, float b, float t, float n, float f)
{
    QDGLMatrix4 o;
    std::fill(std::begin(o.m), std::end(o.m), 0.f);
    o.m[0] = 2.f / (r - l);
    o.m[5] = 2.f / (t - b);
    o.m[10] = -2.f / (f - n);
    o.m[12] = -(r + l) / (r - l);
    o.m[13] = -(t + b) / (t - b);
    o.m[14] = -(f + n) / (f - n);
    o.m[15] = 1.f;
    return o;
}

// Takes the full vertical angle in degrees. At 90 degrees q is 1, and an aspect of 2 makes m[0]
// 0.5. With n = 1 and f = 3, m[10] is -2 and m[14] is -3: a point at z = -1 ends at depth -1 and
// one at z = -3 at 3 / 3 = 1. The aspect must not be zero and n must differ from f.
QDGLMatrix4 gl_perspective(float fovy, float aspect, float n, float f)
{
    QDGLMatrix4 p;
    std::fill(std::begin(p.m), std::end(p.m), 0.f);
    float q = 1.f / std::tan(fovy * DEG_TO_RAD * 0.5f);
    p.m[0] = q / aspect;
    p.m[5] = q;
    p.m[10] = (n + f) / (n - f);
    // Puts -z into w, which is what makes the later division by w shrink distant points.
    p.m[11] = -1.f;
    p.m[14] = 2.f * f * n / (n - f);
    p.m[15] = 0.f;
    return p;
}

// Returns the smallest power of two that is not below n: 5 gives 8, 8 stays 8 and 0 gives 1. Above
// 0x80000000 no such value fits in 32 bits, and 0x80000000 is returned.
std::uint32_t nhpo2(std::uint32_t n)
{
    std::uint32_t r = 1;
    // Without the second condition, r would shift from 0x80000000 to 0 and the loop would never
    // end.
    while (r < n && r < 0x80000000u)
    {
        r <<= 1;
    }
    return r;
}

// Each thread gets a renderer of its own, built on the first call and destroyed when the thread
// ends. A renderer on another thread therefore shares no batch, matrix stack or cached binding
// with this one, and has no vertex buffer until one is set up there.
QDRender& qd_gl_renderer()
{
    thread_local QDRender renderer;
    return renderer;
}

// An index that is too high is logged but kept. A negative index makes an inert unit, because the
// methods that touch GL return early for it; QDRender hands out such a unit for bad requests.
QDTexUnit::QDTexUnit(std::int32_t index) : mIndex(index)
{
    if (index >= std::int32_t(QD_NUM_TEXTURE_LAYERS))
    {
        QD_LOG_ERROR("render") << "ASSERT (index < (S32)QD_NUM_TEXTURE_LAYERS)";
    }
}

GLenum QDTexUnit::getInternalType(eTextureType type)
{
    // The table is indexed by eTextureType, so its order must match the enumerators below TT_NONE.
    // TT_NONE itself gives 0, which is no valid target.
    static const GLenum targets[] = {GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE, GL_TEXTURE_CUBE_MAP,
                                     GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_3D};
    return type < TT_NONE ? targets[type] : 0;
}

// Makes this unit the one that later GL texture calls act on. The call is skipped when the
// renderer already records this index, except during a refresh, when the record may no longer
// match the real GL state.
void QDTexUnit::activate()
{
    if (mIndex < 0)
    {
        return;
    }
    if (std::int32_t(gGL.getCurrentTexUnitIndex()) != mIndex || gGL.isRefreshing())
    {
        // Flushing must come before the switch so that waiting vertices are drawn under the state
        // they were given with.
        gGL.flush();
        glActiveTexture(GL_TEXTURE0 + mIndex);
        gGL.setCurrentTexUnitIndex(std::uint32_t(mIndex));
    }
}

// Records the kind of texture the unit is to hold; binding the texture itself is left to the
// caller. Asking for TT_NONE does nothing, as clearing is the job of disable().
void QDTexUnit::enable(eTextureType type)
{
    if (mIndex < 0)
    {
        return;
    }
    if (type == mCurrTexType && !(gGL.isRefreshing() && type != TT_NONE))
    {
        return;
    }
    if (type == TT_NONE)
    {
        return;
    }
    assert_glerror();
    activate();
    assert_glerror();
    if (mCurrTexType != TT_NONE && !gGL.isRefreshing())
    {
        // The old target is cleared first so that two targets are not left bound on one unit. This
        // also sets mCurrTexture to 0, which is why the bind methods store the new name only after
        // enable().
        disable();
        assert_glerror();
    }
    mCurrTexType = type;
    gGL.flush();
}

void QDTexUnit::disable()
{
    if (mIndex < 0 || mCurrTexType == TT_NONE)
    {
        return;
    }
    activate();
    // Must run before mCurrTexType is reset, because unbind() does nothing unless the given type
    // matches the current one.
    unbind(mCurrTexType);
    gGL.flush();
    mCurrTexType = TT_NONE;
    mTexColorSpace = TCS_LINEAR;
}

// Binds the GL image behind a texture and returns false when there is nothing to bind. An image
// without a GL name is asked to update at once, and a default image is bound for now. The second
// parameter is ignored, while forceBind repeats the bind even if the name is already current.
bool QDTexUnit::bind(QDTexture* texture, bool, bool forceBind)
{
    assert_glerror();
    if (mIndex < 0)
    {
        return false;
    }
    gGL.flush();
    if (!texture)
    {
        QD_LOG_DEBUG("render") << "NULL QDTexUnit::bind texture";
        return false;
    }
    QDImageGL* image = texture->getGLTexture();
    if (!image)
    {
        QD_LOG_DEBUG("render") << "NULL QDTexUnit::bind GL image";
        return false;
    }
    if (!image->getTexName())
    {
        texture->forceImmediateUpdate();
        image->forceUpdateBindStats();
        return texture->bindDefaultImage(mIndex);
    }
    if (image->getTexName() != mCurrTexture || forceBind)
    {
        activate();
        enable(image->mBindTarget);
        mCurrTexture = image->getTexName();
        glBindTexture(getInternalType(image->mBindTarget), mCurrTexture);
        if (image->updateBindStats(std::int32_t(image->mTextureMemory)))
        {
            texture->setActive();
            texture->updateBindStatsForTester();
        }
        // Stored before the options are applied, because setTextureFilteringOption() chooses the
        // minification filter from it.
        mHasMipMaps = image->mHasMipMaps;
        // Address mode and filter belong to the GL texture object, so they are sent only after a
        // change. The two setters act on the bound texture and so have to follow glBindTexture.
        if (image->mTexOptionsDirty)
        {
            image->mTexOptionsDirty = false;
            setTextureAddressMode(image->mAddressMode);
            setTextureFilteringOption(image->mFilteringOption);
        }
    }
    return true;
}

// Binds an image, or the texture called useName with the target and options of that image. If
// neither has a name, the default texture is bound in its place, and false is returned when that
// is not possible either.
bool QDTexUnit::bind(QDImageGL* image, bool, bool forceBind, std::uint32_t useName)
{
    assert_glerror();
    if (mIndex < 0)
    {
        return false;
    }
    if (!image)
    {
        QD_LOG_DEBUG("render") << "NULL QDTexUnit::bind texture";
        return false;
    }
    std::uint32_t name = useName ? useName : image->getTexName();
    if (!name)
    {
        // The default texture must have a name and differ from image; otherwise the call below
        // would come back here without end.
        if (QDImageGL::sDefaultGLTexture.notNull() && QDImageGL::sDefaultGLTexture->getTexName() &&
            QDImageGL::sDefaultGLTexture.get() != image)
        {
            return bind(QDImageGL::sDefaultGLTexture.get());
        }
        assert_glerror();
        return false;
    }
    if (name != mCurrTexture || forceBind)
    {
        gGL.flush();
        activate();
        enable(image->mBindTarget);
        mCurrTexture = name;
        glBindTexture(getInternalType(image->mBindTarget), name);
        image->updateBindStats(std::int32_t(image->mTextureMemory));
        mHasMipMaps = image->mHasMipMaps;
        if (image->mTexOptionsDirty)
        {
            image->mTexOptionsDirty = false;
            setTextureAddressMode(image->mAddressMode);
            setTextureFilteringOption(image->mFilteringOption);
        }
    }
    assert_glerror();
    return true;
}

// Uses the GL name of face 0 for the entire cube map. A cube map that is already current returns
// true before the checks for cube map support are made.
bool QDTexUnit::bind(QDCubeMap* cubeMap)
{
    if (mIndex < 0)
    {
        return false;
    }
    gGL.flush();
    if (!cubeMap)
    {
        QD_LOG_WARN("render") << "NULL QDTexUnit::bind cubemap";
        return false;
    }
    QDImageGL* face = cubeMap->getFace(0);
    if (!face)
    {
        QD_LOG_WARN("render") << "NULL QDTexUnit::bind cubemap";
        return false;
    }
    if (face->getTexName() == mCurrTexture)
    {
        return true;
    }
    if (gGLManager.mHasCubeMap && QDCubeMap::sUseCubeMaps)
    {
        activate();
        enable(TT_CUBE_MAP);
        mCurrTexture = face->getTexName();
        glBindTexture(GL_TEXTURE_CUBE_MAP, mCurrTexture);
        mHasMipMaps = face->mHasMipMaps;
        face->updateBindStats(std::int32_t(face->mTextureMemory));
        if (face->mTexOptionsDirty)
        {
            face->mTexOptionsDirty = false;
            setTextureAddressMode(face->mAddressMode);
            setTextureFilteringOption(face->mFilteringOption);
        }
        return true;
    }
    QD_LOG_WARN("render") << "Using cube map without extension!";
    return false;
}

// Short path that rebinds every time, without a flush, a comparison with the current name or a
// call to enable(). Vertices still waiting and the recorded texture type are therefore left to the
// caller.
void QDTexUnit::bindFast(QDTexture* texture)
{
    if (mIndex < 0 || !texture || !texture->getGLTexture())
    {
        return;
    }
    glActiveTexture(GL_TEXTURE0 + mIndex);
    gGL.setCurrentTexUnitIndex(std::uint32_t(mIndex));
    QDImageGL* image = texture->getGLTexture();
    mCurrTexture = image->getTexName();
    if (!mCurrTexture)
    {
        texture->forceImmediateUpdate();
        image->forceUpdateBindStats();
        texture->bindDefaultImage(mIndex);
        return;
    }
    glBindTexture(getInternalType(image->mBindTarget), mCurrTexture);
}

// Binds the first colour attachment, or the depth attachment if bindDepth is set. True means that
// the unit and the target were usable; the result of bindManual() is not passed on.
bool QDTexUnit::bind(QDRenderTarget* target, bool bindDepth)
{
    if (mIndex < 0 || !target)
    {
        return false;
    }
    gGL.flush();
    if (!bindDepth)
    {
        bindManual(target->getUsage(), target->getTexture(0), false);
    }
    else
    {
        if (target->hasStencil())
        {
            QD_LOG_ERROR("render")
                << "Cannot bind a render buffer for sampling.  Allocate render target without a "
                   "stencil buffer if sampling of depth buffer is required.";
        }
        bindManual(target->getUsage(), target->getDepth(), false);
    }
    return true;
}

// For names that have no image object, so no bind statistics or options are handled. Only the name
// is compared: repeating the current name with another type or mip flag changes nothing.
bool QDTexUnit::bindManual(eTextureType type, std::uint32_t name, bool hasMips)
{
    if (mIndex < 0)
    {
        return false;
    }
    if (name == mCurrTexture)
    {
        return true;
    }
    gGL.flush();
    activate();
    enable(type);
    mCurrTexture = name;
    glBindTexture(getInternalType(type), name);
    mHasMipMaps = hasMips;
    return true;
}

// Clears the unit only if it currently holds a texture of the given type; for another type the
// binding stays. The recorded type is kept, and only disable() sets it to TT_NONE.
void QDTexUnit::unbind(eTextureType type)
{
    if (mIndex < 0)
    {
        return;
    }
    assert_glerror();
    gGL.flush();
    activate();
    if (type == mCurrTexType && type != TT_NONE)
    {
        mCurrTexture = 0;
        mTexColorSpace = TCS_LINEAR;
        // A 2D unit gets sWhiteTexture, so a draw that still samples it reads that texture and not
        // an unbound target.
        glBindTexture(getInternalType(type), type == TT_TEXTURE ? sWhiteTexture : 0);
        assert_glerror();
    }
}

// Same effect as unbind() without the error checks and the unconditional flush. A flush still
// happens through activate() when another unit was active.
void QDTexUnit::unbindFast(eTextureType type)
{
    if (mIndex < 0)
    {
        return;
    }
    activate();
    if (type == mCurrTexType && type != TT_NONE)
    {
        mCurrTexture = 0;
        mTexColorSpace = TCS_LINEAR;
        glBindTexture(getInternalType(type), type == TT_TEXTURE ? sWhiteTexture : 0);
    }
}

// Changes the wrap mode of the bound texture object, not of the unit, so the setting stays with
// the texture wherever it is bound next. Nothing happens when no texture is recorded.
void QDTexUnit::setTextureAddressMode(eTextureAddressMode mode)
{
    if (mIndex < 0 || mCurrTexture == 0 || mCurrTexType == TT_NONE)
    {
        return;
    }
    gGL.flush();
    activate();
    static const GLint wraps[] = {GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE};
    GLenum target = getInternalType(mCurrTexType);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wraps[mode]);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wraps[mode]);
    if (mCurrTexType == TT_CUBE_MAP)
    {
        glTexParameteri(target, GL_TEXTURE_WRAP_R, wraps[mode]);
    }
}

void QDTexUnit::setTextureFilteringOption(eTextureFilterOptions option)
{
    // Multisample textures have no filter state in GL, and setting it would raise an error.
    if (mIndex < 0 || mCurrTexture == 0 || mCurrTexType == TT_NONE || mCurrTexType == TT_MULTISAMPLE_TEXTURE)
    {
        return;
    }
    gGL.flush();
    activate();
    GLenum target = getInternalType(mCurrTexType);
    GLint mag = option == TFO_POINT ? GL_NEAREST : GL_LINEAR;
    GLint minFilter = GL_LINEAR;
    // A filter that reads mipmaps makes a texture without them incomplete, so each option has a
    // second choice for textures with a single level.
    if (option == TFO_POINT)
    {
        minFilter = mHasMipMaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
    }
    else if (option == TFO_BILINEAR)
    {
        minFilter = mHasMipMaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR;
    }
    else
    {
        minFilter = mHasMipMaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    }
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
    if (gGLManager.mHasAnisotropic)
    {
        // The other options write 1, which removes anisotropy that an earlier option may have left
        // on the same texture.
        float anisotropy = 1.f;
        if (option == TFO_ANISOTROPIC)
        {
            // The driver limit is asked for once, on first use; a value below 1 means that it has
            // not been read yet.
            if (gGL.mMaxAnisotropy < 1.f)
            {
                glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &gGL.mMaxAnisotropy);
                QD_LOG_INFO("render") << "gGL.mMaxAnisotropy: " << gGL.mMaxAnisotropy;
            }
            anisotropy = gGL.mMaxAnisotropy;
        }
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
    }
}

// Sends the recorded binding to GL again without changing the record. It calls glActiveTexture
// directly and leaves the renderer's unit index alone, so QDRender::refreshState() can return to
// the right unit afterwards.
void QDTexUnit::refreshState()
{
    if (mIndex < 0)
    {
        return;
    }
    gGL.flush();
    glActiveTexture(GL_TEXTURE0 + mIndex);
    if (mCurrTexType != TT_NONE)
    {
        glBindTexture(getInternalType(mCurrTexType), mCurrTexture);
    }
    else
    {
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

// Light 0 starts with white diffuse and specular colours and the others start black, as in
// fixed-function OpenGL. The zero w of the position marks a directional light.
QDLightState::QDLightState(std::int32_t index)
    : mIndex(index), mDiffuse(0.f, 0.f, 0.f, 1.f), mDiffuseB(0.f, 0.f, 0.f, 1.f),
      mAmbient(0.f, 0.f, 0.f, 1.f), mSpecular(0.f, 0.f, 0.f, 1.f), mPosition(0.f, 0.f, 1.f, 0.f),
      mSpotDirection(0.f, 0.f, -1.f)
{
    if (index == 0)
    {
        mDiffuse = QDColor4(1.f, 1.f, 1.f, 1.f);
        mDiffuseB = QDColor4(0.f, 0.f, 0.f, 0.f);
        mSpecular = QDColor4(1.f, 1.f, 1.f, 1.f);
    }
}

namespace
{

// The counter moves only on a real change, which spares syncLightState() an upload when a caller
// sets the same value in every frame.
template <class T> void setLightValue(T& field, const T& value)
{
    if (!(field == value))
    {
        field = value;
        gGL.bumpLightHash();
    }
}

bool sameColor(const QDColor4& a, const QDColor4& b)
{
    return a.mV[0] == b.mV[0] && a.mV[1] == b.mV[1] && a.mV[2] == b.mV[2] && a.mV[3] == b.mV[3];
}

void setLightColor(QDColor4& field, const QDColor4& value)
{
    if (!sameColor(field, value))
    {
        field = value;
        gGL.bumpLightHash();
    }
}

} // namespace

void QDLightState::setDiffuse(const QDColor4& diffuse)
{
    setLightColor(mDiffuse, diffuse);
}

void QDLightState::setDiffuseB(const QDColor4& diffuse)
{
    setLightColor(mDiffuseB, diffuse);
}

void QDLightState::setSunPrimary(bool primary)
{
    setLightValue(mSunIsPrimary, primary);
}

void QDLightState::setAmbient(const QDColor4& ambient)
{
    setLightColor(mAmbient, ambient);
}

void QDLightState::setSpecular(const QDColor4& specular)
{
    setLightColor(mSpecular, specular);
}

// Stores the position after transforming it by the modelview matrix current at this call. The
// camera matrix must be loaded before, and later matrix changes do not move the light. The counter
// is bumped even for the same input, since the matrix may have changed.
void QDLightState::setPosition(const QDVector4& position)
{
    gGL.bumpLightHash();
    mPosition = gGL.getMatrix(QDRender::MM_MODELVIEW).transform(position);
}

// Uses the same matrix as setPosition(), but only its upper 3x3 part: a direction must not pick up
// the translation. The result is not normalised, so a scale in the matrix changes its length.
void QDLightState::setSpotDirection(const QDVector3& direction)
{
    gGL.bumpLightHash();
    const QDGLMatrix4& mv = gGL.getMatrix(QDRender::MM_MODELVIEW);
    QDVector3 d;
    for (int row = 0; row < 3; ++row)
    {
        d.mV[row] =
            mv.m[row] * direction.mV[0] + mv.m[4 + row] * direction.mV[1] + mv.m[8 + row] * direction.mV[2];
    }
    mSpotDirection = d;
}

void QDLightState::setConstantAttenuation(const float& attenuation)
{
    setLightValue(mConstantAtten, attenuation);
}

void QDLightState::setLinearAttenuation(const float& attenuation)
{
    setLightValue(mLinearAtten, attenuation);
}

void QDLightState::setQuadraticAttenuation(const float& attenuation)
{
    setLightValue(mQuadraticAtten, attenuation);
}

void QDLightState::setSpotExponent(const float& exponent)
{
    setLightValue(mSpotExponent, exponent);
}

void QDLightState::setSpotCutoff(const float& cutoff)
{
    setLightValue(mSpotCutoff, cutoff);
}

// Creates only CPU-side objects and makes no GL calls, so a renderer can be constructed on a
// thread that has no GL context. GL work starts with init().
QDRender::QDRender() : mAmbientLightColor(0.f, 0.f, 0.f, 1.f)
{
    for (std::uint32_t i = 0; i < QD_NUM_TEXTURE_LAYERS; ++i)
    {
        mTexUnits.push_back(std::make_unique<QDTexUnit>(std::int32_t(i)));
    }
    mDummyTexUnit = std::make_unique<QDTexUnit>(-1);
    for (std::uint32_t i = 0; i < NUM_LIGHTS; ++i)
    {
        mLightState.push_back(std::make_unique<QDLightState>(std::int32_t(i)));
    }
}

QDRender::~QDRender()
{
    shutdown();
}

// Needs a current GL context. Without createVertexBuffer the renderer can still set state, but it
// takes no vertices until initVertexBuffer() is called.
void QDRender::init(bool createVertexBuffer)
{
    // An alignment of 1 means tightly packed rows. An RGB row of 3 pixels then takes 9 bytes,
    // where the GL default of 4 would expect 12.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    setSceneBlendType(BT_ALPHA);
    setAmbientLightColor(QDColor4(0.f, 0.f, 0.f, 1.f));
    glCullFace(GL_BACK);
    if (createVertexBuffer)
    {
        initVertexBuffer();
    }
}

// Releases the units, the lights and the buffer, and may be called more than once. Afterwards
// getTexUnit() and getLight() return null, and init() does not create the units or lights again.
void QDRender::shutdown()
{
    mTexUnits.clear();
    mDummyTexUnit.reset();
    mLightState.clear();
    mBuffer = nullptr;
}

// Allocates the batch buffer and points the three striders into it. An existing buffer is logged
// as an error and then replaced.
void QDRender::initVertexBuffer()
{
    if (!mBuffer.isNull())
    {
        QD_LOG_ERROR("render") << "ASSERT (mBuffer.isNull())";
    }
    assert_glerror();
    mBuffer = new QDVertexBuffer(sBatchMask, 0);
    // Slack past the capacity takes the two slots a finished quad adds.
    mBuffer->allocateBuffer(BATCH_CAPACITY + 4, 0, true);
    mBuffer->getVertexStrider(mVerticesp);
    mBuffer->getTexCoord0Strider(mTexcoordsp);
    mBuffer->getColorStrider(mColorsp);
    mCount = 0;
    // Slot 0 needs starting attributes, because a vertex takes whatever colour and texture
    // coordinate its slot holds. Without them, vertices drawn before the first colour call would
    // have undefined values.
    mColorsp[0] = QDColor4U(255, 255, 255, 255);
    mTexcoordsp[0] = QDVector2(0.f, 0.f);
    assert_glerror();
}

void QDRender::resetVertexBuffer()
{
    mBuffer = nullptr;
}

// Sends every unit's recorded texture to GL again, for use when the real state may differ from the
// record.
void QDRender::refreshState()
{
    mDirty = true;
    std::uint32_t active = mCurrTextureUnitIndex;
    for (auto& unit : mTexUnits)
    {
        unit->refreshState();
    }
    if (active < mTexUnits.size())
    {
        // The loop leaves the last unit active in GL while the recorded index still names the
        // earlier one. activate() would see no difference and skip the call, so it has to run
        // while mDirty is still set.
        mTexUnits[active]->activate();
    }
    flush();
    mDirty = false;
}

// An index out of range gives the inert unit, so callers can chain a call without checking while
// the renderer is set up.
QDTexUnit* QDRender::getTexUnit(std::uint32_t index)
{
    if (index < mTexUnits.size())
    {
        return mTexUnits[index].get();
    }
    QD_LOG_DEBUG("render") << "Non-existing texture unit layer requested: " << index;
    return mDummyTexUnit.get();
}

QDLightState* QDRender::getLight(std::uint32_t index)
{
    return index < mLightState.size() ? mLightState[index].get() : nullptr;
}

// MM_TEXTURE is turned into the matrix of the unit that is active now; a later unit switch does
// not move the selection. A unit without a matrix of its own falls back to MM_TEXTURE0.
void QDRender::matrixMode(std::uint32_t mode)
{
    if (mode == MM_TEXTURE)
    {
        std::uint32_t computed = MM_TEXTURE0 + mCurrTextureUnitIndex;
        if (computed >= NUM_MATRIX_MODES)
        {
            QD_LOG_WARN_ONCE("render") << "Attempted to assign matrix mode out of bounds: " << computed;
            computed = MM_TEXTURE0;
        }
        mode = computed;
    }
    mMatrixMode = mode;
}

// Folds the per-unit texture modes back into MM_TEXTURE. A caller that saves and restores this
// value gets the matrix of whichever unit is active at the time of restoring.
std::uint32_t QDRender::getMatrixMode() const
{
    if (mMatrixMode >= MM_TEXTURE0 && mMatrixMode <= MM_TEXTURE3)
    {
        return MM_TEXTURE;
    }
    return mMatrixMode;
}

void QDRender::loadIdentity()
{
    if (mMatrixMode >= NUM_MATRIX_MODES)
    {
        QD_LOG_ERROR("render") << "ASSERT (mMatrixMode < NUM_MATRIX_MODES)";
        return;
    }
    // Waiting vertices belong to the old matrix and must be drawn before it changes; the other
    // matrix methods flush for the same reason. The counter then tells syncMatrices() that shaders
    // hold an old value.
    flush();
    mMatrix[mMatrixMode][mMatIdx[mMatrixMode]].makeIdentity();
    ++mMatHash[mMatrixMode];
}

void QDRender::loadMatrix(const float* m)
{
    flush();
    mMatrix[mMatrixMode][mMatIdx[mMatrixMode]] = QDGLMatrix4(m);
    ++mMatHash[mMatrixMode];
}

void QDRender::multMatrix(const float* m)
{
    flush();
    mMatrix[mMatrixMode][mMatIdx[mMatrixMode]].mult_right(QDGLMatrix4(m));
    ++mMatHash[mMatrixMode];
}

void QDRender::translatef(const float& x, const float& y, const float& z)
{
    // Only the translation is written, so this depends on the default constructor producing an
    // identity matrix; scalef() does too.
    QDGLMatrix4 t;
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    multMatrix(t.m);
}

void QDRender::scalef(const float& x, const float& y, const float& z)
{
    QDGLMatrix4 s;
    s.m[0] = x;
    s.m[5] = y;
    s.m[10] = z;
    multMatrix(s.m);
}

// Rotates by a degrees around the axis (x, y, z), which must have unit length because it is not
// normalised here. For 90 degrees around z, s is 1 and c is 0, so m[1] is 1 and m[4] is -1: the x
// axis turns onto the y axis.
void QDRender::rotatef(const float& a, const float& x, const float& y, const float& z)
{
    float r = a * DEG_TO_RAD;
    float s = std::sin(r);
    float c = std::cos(r);
    float k = 1.f - c;
    QDGLMatrix4 rot;
    std::fill(std::begin(rot.m), std::end(rot.m), 0.f);
    rot.m[0] = x * x * k + c;
    rot.m[1] = x * y * k + z * s;
    rot.m[2] = x * z * k - y * s;
    rot.m[4] = x * y * k - z * s;
    rot.m[5] = y * y * k + c;
    rot.m[6] = y * z * k + x * s;
    rot.m[8] = x * z * k + y * s;
    rot.m[9] = y * z * k - x * s;
    rot.m[10] = z * z * k + c;
    rot.m[15] = 1.f;
    multMatrix(rot.m);
}

void QDRender::ortho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    multMatrix(gl_ortho(left, right, bottom, top, zNear, zFar).m);
}

// The new top is a copy of the old one, so the matrix in effect does not change and the counter
// can stay. A push on a full stack logs a warning and adds no level.
void QDRender::pushMatrix()
{
    flush();
    std::uint32_t& idx = mMatIdx[mMatrixMode];
    if (idx < MATRIX_DEPTH - 1)
    {
        mMatrix[mMatrixMode][idx + 1] = mMatrix[mMatrixMode][idx];
        ++idx;
    }
    else
    {
        QD_LOG_WARN("render") << "Matrix stack overflow.";
    }
}

void QDRender::popMatrix()
{
    flush();
    std::uint32_t& idx = mMatIdx[mMatrixMode];
    if (idx > 0)
    {
        --idx;
        // The counter goes forward here too. It numbers changes and not matrix values, so a
        // restored matrix counts as new and is uploaded again.
        ++mMatHash[mMatrixMode];
    }
    else
    {
        QD_LOG_WARN("render") << "Matrix stack underflow.";
    }
}

// Uploads to the bound shader those matrices whose counters differ from the ones stored in it,
// then the lights if the shader uses them. It does nothing without a bound shader. The uniforms
// are therefore current only after this has run, not right after a matrix call.
void QDRender::syncMatrices()
{
    QDGLSLShader* shader = QDGLSLShader::sCurBoundShaderPtr;
    if (!shader)
    {
        return;
    }
    // These results depend on the matrices and not on the shader, so several shaders can share
    // them. The starting value of the counters cannot match until a matrix counter itself reaches
    // it.
    static QDGLMatrix4 cached_mvp;
    static QDGLMatrix4 cached_inv_mdv;
    static QDGLMatrix4 cached_normal;
    static std::uint32_t cached_mvp_mdv_hash = 0xFFFFFFFF;
    static std::uint32_t cached_mvp_proj_hash = 0xFFFFFFFF;
    static std::uint32_t cached_normal_hash = 0xFFFFFFFF;

    const QDGLMatrix4& mat = getMatrix(MM_MODELVIEW);
    const QDGLMatrix4& proj = getMatrix(MM_PROJECTION);
    std::uint32_t mvHash = mMatHash[MM_MODELVIEW];
    std::uint32_t projHash = mMatHash[MM_PROJECTION];

    auto sendMVP = [&]()
    {
        // A negative location means that the shader has no such active uniform, and the product
        // need not be formed for it.
        if (shader->getUniformLocation(QDShaderMgr::MODELVIEW_PROJECTION_MATRIX) >= 0)
        {
            if (cached_mvp_mdv_hash != mvHash || cached_mvp_proj_hash != projHash)
            {
                cached_mvp = proj * mat;
                cached_mvp_mdv_hash = mvHash;
                cached_mvp_proj_hash = projHash;
            }
            shader->uniformMatrix4fv(QDShaderMgr::MODELVIEW_PROJECTION_MATRIX, 1, GL_FALSE, cached_mvp.m);
        }
    };

    bool mvpDone = false;
    if (shader->mMatHash[MM_MODELVIEW] != mvHash)
    {
        if (cached_mvp_mdv_hash != mvHash)
        {
            cached_inv_mdv = mat.inverse();
        }
        shader->uniformMatrix4fv(QDShaderMgr::MODELVIEW_MATRIX, 1, GL_FALSE, mat.m);
        shader->mMatHash[MM_MODELVIEW] = mvHash;
        if (shader->getUniformLocation(QDShaderMgr::NORMAL_MATRIX) >= 0)
        {
            if (cached_normal_hash != mvHash)
            {
                cached_normal = cached_inv_mdv.transpose();
                cached_normal_hash = mvHash;
            }
            // The transposed inverse keeps normals perpendicular to surfaces under uneven scaling.
            // The picked elements are the first three of each of the first three columns, which
            // leaves out the translation and the last row.
            const float* n = cached_normal.m;
            float norm[9] = {n[0], n[1], n[2], n[4], n[5], n[6], n[8], n[9], n[10]};
            shader->uniformMatrix3fv(QDShaderMgr::NORMAL_MATRIX, 1, GL_FALSE, norm);
        }
        if (shader->getUniformLocation(QDShaderMgr::INVERSE_MODELVIEW_MATRIX) >= 0)
        {
            shader->uniformMatrix4fv(QDShaderMgr::INVERSE_MODELVIEW_MATRIX, 1, GL_FALSE, cached_inv_mdv.m);
        }
        sendMVP();
        mvpDone = true;
    }
    if (shader->mMatHash[MM_PROJECTION] != projHash)
    {
        shader->uniformMatrix4fv(QDShaderMgr::PROJECTION_MATRIX, 1, GL_FALSE, proj.m);
        shader->mMatHash[MM_PROJECTION] = projHash;
        // When both matrices changed, the branch above has already sent the product made from the
        // new projection.
        if (!mvpDone)
        {
            sendMVP();
        }
    }
    for (std::uint32_t i = MM_TEXTURE0; i < NUM_MATRIX_MODES; ++i)
    {
        if (shader->mMatHash[i] != mMatHash[i])
        {
            // Counts on the TEXTURE_MATRIX uniform numbers being consecutive and in the same order
            // as the matrix modes.
            shader->uniformMatrix4fv(QDShaderMgr::TEXTURE_MATRIX0 + i - MM_TEXTURE0, 1, GL_FALSE,
                                     getMatrix(i).m);
            shader->mMatHash[i] = mMatHash[i];
        }
    }
    if (shader->mFeatures.fragmentLighting || shader->mFeatures.vertexLighting ||
        shader->mFeatures.vertexAtmospherics)
    {
        syncLightState();
    }
}

// Starts a new UI frame that inherits the current offset and scale. The two stacks grow and shrink
// together, which is why testing one of them is enough in popUIMatrix() and loadUIIdentity().
void QDRender::pushUIMatrix()
{
    mUIOffset.push_back(mUIOffset.empty() ? QDVector3(0.f, 0.f, 0.f) : mUIOffset.back());
    mUIScale.push_back(mUIScale.empty() ? QDVector3(1.f, 1.f, 1.f) : mUIScale.back());
}

void QDRender::popUIMatrix()
{
    if (mUIOffset.empty())
    {
        QD_LOG_ERROR("render") << "UI offset stack blown.";
        return;
    }
    mUIOffset.pop_back();
    mUIScale.pop_back();
}

// Adds to the offset of the current frame. No flush is needed, as writeVertex() applies offset and
// scale when a vertex is stored, so vertices already waiting are not affected. The scale of the
// frame does not act on the added amount until then.
void QDRender::translateUI(float x, float y, float z)
{
    if (mUIOffset.empty())
    {
        QD_LOG_ERROR("render") << "Need to push a UI translation frame before offsetting";
        return;
    }
    mUIOffset.back() += QDVector3(x, y, z);
}

void QDRender::scaleUI(float x, float y, float z)
{
    if (mUIScale.empty())
    {
        QD_LOG_ERROR("render") << "Need to push a UI transformation frame before scaling.";
        return;
    }
    mUIScale.back().scaleVec(QDVector3(x, y, z));
}

void QDRender::loadUIIdentity()
{
    if (mUIOffset.empty())
    {
        QD_LOG_ERROR("render") << "Need to push UI translation frame before clearing offset.";
        return;
    }
    mUIOffset.back().set(0.f, 0.f, 0.f);
    mUIScale.back().set(1.f, 1.f, 1.f);
}

QDVector3 QDRender::getUITranslation() const
{
    return mUIOffset.empty() ? QDVector3(0.f, 0.f, 0.f) : mUIOffset.back();
}

QDVector3 QDRender::getUIScale() const
{
    return mUIScale.empty() ? QDVector3(1.f, 1.f, 1.f) : mUIScale.back();
}

// Starting the mode that is already set keeps the batch going, which is how many small
// begin()/end() pairs become one draw. A new mode must flush before mMode changes, because flush()
// draws with mMode.
void QDRender::begin(const std::uint32_t& mode)
{
    if (mode == mMode)
    {
        return;
    }
    if (mode == QUADS)
    {
        mQuadCycle = 1;
    }
    if (isBatchable(mMode))
    {
        flush();
    }
    else if (mCount != 0)
    {
        QD_LOG_ERROR("render") << "gGL.begin() called redundantly.";
    }
    mMode = mode;
}

// Strips, fans and loops are drawn at once, since the next primitive must not connect to them.
// Independent primitives stay in the batch until it passes EARLY_FLUSH, so a flush() is needed
// when they have to reach GL earlier.
void QDRender::end()
{
    if (mCount == 0)
    {
        return;
    }
    if (!isBatchable(mMode) || mCount > EARLY_FLUSH)
    {
        flush();
    }
}

void QDRender::copySlot(std::uint32_t from, std::uint32_t to)
{
    mVerticesp[to] = mVerticesp[from];
    mTexcoordsp[to] = mTexcoordsp[from];
    mColorsp[to] = mColorsp[from];
}

// Tells whether the batch can be cut here without splitting a primitive. Strips, fans and loops
// answer false, as their next vertex always depends on earlier ones. In the core profile a quad
// fills six slots, and the cycle must also be back at its start.
bool QDRender::atPrimitiveBoundary() const
{
    switch (mMode)
    {
    case TRIANGLES:
        return mCount % 3 == 0;
    case POINTS:
        return true;
    case LINES:
        return mCount % 2 == 0;
    case QUADS:
        return sGLCoreProfile ? (mQuadCycle == 1 && mCount % 6 == 0) : mCount % 4 == 0;
    default:
        return false;
    }
}

// Every vertex call ends here. It makes room if needed, applies the UI offset and scale, stores
// the position in slot mCount and prepares the next slot. Colour and texture coordinate must be
// set before the vertex, because they are already in the slot when the position arrives.
void QDRender::writeVertex(float x, float y, float z)
{
    if (mCount > EARLY_FLUSH && atPrimitiveBoundary())
    {
        flush();
    }
    if (mCount > VERTEX_LIMIT)
    {
        if (mBuffer.isNull())
        {
            return;
        }
        // A primitive longer than the batch is drawn in pieces rather than
        // dropped: what a strip, fan or loop still needs is carried over.
        std::uint32_t count = mCount;
        QDVector3 pos[3];
        QDVector2 tc[3];
        QDColor4U col[3];
        std::uint32_t keep = 0;
        std::uint32_t sources[3] = {0, 0, 0};
        switch (mMode)
        {
        case TRIANGLE_STRIP:
            // In a strip every second triangle has reversed winding. After 6 vertices the next
            // triangle has even number 4, so slots 4 and 5 can start a new strip as its first two
            // vertices.
            if (count % 2 == 0)
            {
                keep = 2;
                sources[0] = count - 2;
                sources[1] = count - 1;
            }
            else
            {
                // A degenerate triangle first keeps the winding of the rest.
                keep = 3;
                // After 5 vertices the next triangle is number 3, an odd one. Slots 3, 3 and 4
                // give an empty triangle 0 and make the next real one number 1, which is odd
                // again.
                sources[0] = count - 2;
                sources[1] = count - 2;
                sources[2] = count - 1;
            }
            break;
        case TRIANGLE_FAN:
            keep = 2;
            // All triangles of a fan share the first vertex, so it is kept along with the latest
            // one.
            sources[0] = 0;
            sources[1] = count - 1;
            break;
        case LINE_STRIP:
        case LINE_LOOP:
            keep = 1;
            sources[0] = count - 1;
            break;
        default:
            break;
        }
        for (std::uint32_t i = 0; i < keep; ++i)
        {
            pos[i] = mVerticesp[sources[i]];
            tc[i] = mTexcoordsp[sources[i]];
            col[i] = mColorsp[sources[i]];
        }
        // Slot count holds the attributes already set for the vertex being written. They are saved
        // here and put back behind the carried vertices.
        QDVector2 pendingTexCoord = mTexcoordsp[count];
        QDColor4U pendingColor = mColorsp[count];
        // A loop drawn in pieces is drawn as a strip; its closing edge is lost.
        std::uint32_t mode = mMode;
        if (mMode == LINE_LOOP)
        {
            mMode = LINE_STRIP;
        }
        flush();
        // The caller's mode is restored so that later vertices and end() still treat the primitive
        // as a loop.
        mMode = mode;
        for (std::uint32_t i = 0; i < keep; ++i)
        {
            // Carried positions already include the UI offset and scale, so they are stored
            // directly; passing them through writeVertex() would apply both twice.
            mVerticesp[i] = pos[i];
            mTexcoordsp[i] = tc[i];
            mColorsp[i] = col[i];
        }
        if (keep)
        {
            mCount = keep;
            mTexcoordsp[keep] = pendingTexCoord;
            mColorsp[keep] = pendingColor;
        }
    }
    if (mBuffer.isNull())
    {
        QD_LOG_ERROR("render") << "A flush call from outside main rendering thread";
        return;
    }
    QDVector3 v(x, y, z);
    if (!mUIOffset.empty())
    {
        // The offset is added before scaling, so it is measured in unscaled units: x = 10 with an
        // offset of 5 and a scale of 2 becomes 30.
        v += mUIOffset.back();
        v.scaleVec(mUIScale.back());
    }
    mVerticesp[mCount] = v;
    // The core profile has no quads, so each one is stored as two triangles. With vertices a, b, c
    // and d, storing c also copies a and c behind it; d then completes a, b, c, a, c, d.
    if (sGLCoreProfile && mMode == QUADS)
    {
        ++mQuadCycle;
        if (mQuadCycle == 4)
        {
            mQuadCycle = 0;
            // For the first quad mCount is 2 here: slot 0 is copied to slot 3 and slot 2 to slot
            // 4. After the increments d goes to slot 5, and the cycle returns to 1 with six slots
            // used.
            copySlot(mCount - 2, mCount + 1);
            copySlot(mCount, mCount + 2);
            mCount += 2;
        }
    }
    ++mCount;
    // Hands the colour and texture coordinate on to the next slot, so they stay in effect until
    // changed, as in immediate mode. It also means that one slot past the last vertex must always
    // be writable.
    copySlot(mCount - 1, mCount);
}

// Draws the waiting vertices with the current mode and empties the batch. With nothing waiting it
// returns at once, so state setters can call it freely. In the modes checked below, vertices of an
// unfinished primitive are dropped with a warning.
void QDRender::flush()
{
    if (mCount == 0)
    {
        return;
    }
    if (!mUIOffset.empty())
    {
        ++sUICalls;
        sUIVerts += mCount;
    }
    std::uint32_t count = mCount;
    if (mMode == QUADS && !sGLCoreProfile && count % 4 != 0)
    {
        QD_LOG_WARN("render") << "Incomplete quad requested.";
        // Cuts back to whole primitives: 7 vertices in quad mode become 4.
        count -= count % 4;
    }
    else if (mMode == TRIANGLES && count % 3 != 0)
    {
        QD_LOG_WARN("render") << "Incomplete triangle requested.";
        count -= count % 3;
    }
    else if (mMode == LINES && count % 2 != 0)
    {
        QD_LOG_WARN("render") << "Incomplete line requested.";
        count -= 1;
    }
    std::uint32_t pending = mCount;
    // Cleared before the buffer is used, so that a flush() reached from inside the drawing calls
    // finds nothing to do and returns.
    mCount = 0;
    if (mBuffer.isNull())
    {
        QD_LOG_ERROR("render") << "A flush call from outside main rendering thread";
        return;
    }
    if (count > 0)
    {
        if (mBuffer->useVBOs() && !mBuffer->isLocked())
        {
            mBuffer->getVertexStrider(mVerticesp, 0, std::int32_t(count));
            mBuffer->getTexCoord0Strider(mTexcoordsp, 0, std::int32_t(count));
            mBuffer->getColorStrider(mColorsp, 0, std::int32_t(count));
        }
        mBuffer->flush();
        mBuffer->setBuffer(sBatchMask);
        std::uint32_t mode = mMode;
        if (sGLCoreProfile && mMode == QUADS)
        {
            // Quad vertices were already stored as triangles, so only the mode has to change. The
            // cycle restarts because the next vertex begins a new quad in slot 0.
            mode = TRIANGLES;
            mQuadCycle = 1;
        }
        mBuffer->drawArrays(mode, 0, count);
        ++mDrawCount;
    }
    // The slot after the last vertex holds the current colour and texture coordinate. Moving it to
    // slot 0 keeps them in effect for the next batch.
    copySlot(pending, 0);
    mCount = 0;
}

void QDRender::vertex2i(std::int32_t x, std::int32_t y)
{
    writeVertex(float(x), float(y), 0.f);
}

void QDRender::vertex2f(float x, float y)
{
    writeVertex(x, y, 0.f);
}

void QDRender::vertex3f(const float& x, const float& y, const float& z)
{
    writeVertex(x, y, z);
}

void QDRender::vertex2fv(const float* v)
{
    writeVertex(v[0], v[1], 0.f);
}

void QDRender::vertex3fv(const float* v)
{
    writeVertex(v[0], v[1], v[2]);
}

void QDRender::texCoord2i(std::int32_t s, std::int32_t t)
{
    texCoord2f(float(s), float(t));
}

// Sets the coordinate of the next vertex; it moves no counter, so a second call before the vertex
// replaces the first.
void QDRender::texCoord2f(float s, float t)
{
    if (mTexcoordsp.isNull())
    {
        return;
    }
    mTexcoordsp[mCount] = QDVector2(s, t);
}

void QDRender::texCoord2fv(const float* tc)
{
    texCoord2f(tc[0], tc[1]);
}

// The colour goes into the next vertex slot if no shader is bound or the bound one reads a colour
// attribute. Otherwise it is sent as the DIFFUSE_COLOR uniform, scaled to 0 to 1, and the vertex
// slots keep their old colour. The choice depends on the shader bound at this call.
void QDRender::color4ub(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    QDGLSLShader* shader = QDGLSLShader::sCurBoundShaderPtr;
    if (!shader || (shader->mAttributeMask & (1u << QDVertexBuffer::TYPE_COLOR)))
    {
        if (!mColorsp.isNull())
        {
            mColorsp[mCount] = QDColor4U(r, g, b, a);
        }
    }
    else
    {
        shader->uniform4f(QDShaderMgr::DIFFUSE_COLOR, r / 255.f, g / 255.f, b / 255.f, a / 255.f);
    }
}

void QDRender::color4ubv(const std::uint8_t* c)
{
    color4ub(c[0], c[1], c[2], c[3]);
}

void QDRender::color4f(float r, float g, float b, float a)
{
    color4ub(unitToByte(r), unitToByte(g), unitToByte(b), unitToByte(a));
}

void QDRender::color4fv(const float* c)
{
    color4f(c[0], c[1], c[2], c[3]);
}

void QDRender::color3f(float r, float g, float b)
{
    color4f(r, g, b, 1.f);
}

void QDRender::color3fv(const float* c)
{
    color4f(c[0], c[1], c[2], 1.f);
}

void QDRender::diffuseColor3f(float r, float g, float b)
{
    diffuseColor4f(r, g, b, 1.f);
}

// Unlike the color methods, this never touches the vertex slots. The value becomes a uniform of
// the bound shader, or the fixed-function current colour if there is none, and is not clamped to
// bytes on the way.
void QDRender::diffuseColor4f(float r, float g, float b, float a)
{
    if (QDGLSLShader* shader = QDGLSLShader::sCurBoundShaderPtr)
    {
        shader->uniform4f(QDShaderMgr::DIFFUSE_COLOR, r, g, b, a);
    }
    else
    {
        glColor4f(r, g, b, a);
    }
}

void QDRender::diffuseColor4fv(const float* c)
{
    if (QDGLSLShader* shader = QDGLSLShader::sCurBoundShaderPtr)
    {
        shader->uniform4fv(QDShaderMgr::DIFFUSE_COLOR, 1, c);
    }
    else
    {
        glColor4fv(c);
    }
}

void QDRender::diffuseColor4ubv(const std::uint8_t* c)
{
    if (QDGLSLShader* shader = QDGLSLShader::sCurBoundShaderPtr)
    {
        shader->uniform4f(QDShaderMgr::DIFFUSE_COLOR, c[0] / 255.f, c[1] / 255.f, c[2] / 255.f, c[3] / 255.f);
    }
    else
    {
        glColor4ubv(c);
    }
}

void QDRender::vertexBatchPreTransformed(const QDVector3* verts, std::int32_t count)
{
    vertexBatchPreTransformed(verts, nullptr, nullptr, count);
}

void QDRender::vertexBatchPreTransformed(const QDVector3* verts, const QDVector2* uvs, std::int32_t count)
{
    vertexBatchPreTransformed(verts, uvs, nullptr, count);
}

// Appends vertices to which the caller has already applied any UI offset and scale; they are
// stored unchanged. begin() must have set the mode. A batch has to fit whole, since it is neither
// split nor preceded by a flush, and nothing is stored if it would pass VERTEX_LIMIT.
void QDRender::vertexBatchPreTransformed(const QDVector3* verts, const QDVector2* uvs,
                                         const QDColor4U* colors, std::int32_t count)
{
    if (count <= 0 || mBuffer.isNull())
    {
        return;
    }
    bool quadsAsTriangles = sGLCoreProfile && mMode == QUADS;
    // Four corners take six slots in the core profile, so 8 vertices count as 12 against the
    // limit.
    std::uint32_t added = quadsAsTriangles ? std::uint32_t(count) * 3 / 2 : std::uint32_t(count);
    if (mCount + added > VERTEX_LIMIT)
    {
        return;
    }
    auto store = [&](std::int32_t i)
    {
        mVerticesp[mCount] = verts[i];
        if (uvs)
        {
            mTexcoordsp[mCount] = uvs[i];
        }
        else if (mCount > 0)
        {
            mTexcoordsp[mCount] = mTexcoordsp[mCount - 1];
        }
        if (colors)
        {
            mColorsp[mCount] = colors[i];
        }
        else if (mCount > 0)
        {
            mColorsp[mCount] = mColorsp[mCount - 1];
        }
        ++mCount;
    };
    if (quadsAsTriangles)
    {
        // The same two triangles that writeVertex() builds, so both ways of adding quads can share
        // a batch. The loop below takes whole quads only and leaves out up to three spare
        // vertices.
        static const int order[6] = {0, 1, 2, 0, 2, 3};
        for (std::int32_t q = 0; q + 3 < count; q += 4)
        {
            for (int k : order)
            {
                store(q + k);
            }
        }
    }
    else
    {
        for (std::int32_t i = 0; i < count; ++i)
        {
            store(i);
        }
    }
    if (mCount > 0)
    {
        // Keeps the last attributes in effect for the next vertex, as writeVertex() does.
        copySlot(mCount - 1, mCount);
    }
}

// Sets one pair of factors for colour and alpha. All four recorded factors are compared, because
// an earlier call with separate factors may have left alpha different while colour already
// matches.
void QDRender::blendFunc(eBlendFactor sfactor, eBlendFactor dfactor)
{
    if (mCurrBlendColorSFactor == sfactor && mCurrBlendColorDFactor == dfactor &&
        mCurrBlendAlphaSFactor == sfactor && mCurrBlendAlphaDFactor == dfactor)
    {
        return;
    }
    mCurrBlendColorSFactor = mCurrBlendAlphaSFactor = sfactor;
    mCurrBlendColorDFactor = mCurrBlendAlphaDFactor = dfactor;
    flush();
    glBlendFunc(sGLBlendFactor[sfactor], sGLBlendFactor[dfactor]);
}

void QDRender::blendFunc(eBlendFactor colorSfactor, eBlendFactor colorDfactor, eBlendFactor alphaSfactor,
                         eBlendFactor alphaDfactor)
{
    if (!gGLManager.mHasBlendFuncSeparate)
    {
        // Without separate blending the alpha factors are ignored, and alpha is blended with the
        // colour pair.
        QD_LOG_WARN_ONCE("render") << "no glBlendFuncSeparateEXT(), using color-only blend func";
        blendFunc(colorSfactor, colorDfactor);
        return;
    }
    if (mCurrBlendColorSFactor == colorSfactor && mCurrBlendColorDFactor == colorDfactor &&
        mCurrBlendAlphaSFactor == alphaSfactor && mCurrBlendAlphaDFactor == alphaDfactor)
    {
        return;
    }
    mCurrBlendColorSFactor = colorSfactor;
    mCurrBlendColorDFactor = colorDfactor;
    mCurrBlendAlphaSFactor = alphaSfactor;
    mCurrBlendAlphaDFactor = alphaDfactor;
    flush();
    glBlendFuncSeparate(sGLBlendFactor[colorSfactor], sGLBlendFactor[colorDfactor],
                        sGLBlendFactor[alphaSfactor], sGLBlendFactor[alphaDfactor]);
}

// Translates a named blend type into factors. An unknown type is logged and leaves the blending as
// it was.
void QDRender::setSceneBlendType(std::int32_t type)
{
    switch (type)
    {
    case BT_ALPHA:
        blendFunc(BF_SOURCE_ALPHA, BF_ONE_MINUS_SOURCE_ALPHA);
        break;
    case BT_ADD:
        blendFunc(BF_ONE, BF_ONE);
        break;
    case BT_ADD_WITH_ALPHA:
        blendFunc(BF_SOURCE_ALPHA, BF_ONE);
        break;
    case BT_MULT:
        blendFunc(BF_DEST_COLOR, BF_ZERO);
        break;
    case BT_MULT_ALPHA:
        blendFunc(BF_DEST_ALPHA, BF_ZERO);
        break;
    case BT_MULT_X2:
        // Source times destination is added twice, so a source of 0.5 leaves the destination
        // unchanged, darker values darken it and brighter ones lighten it.
        blendFunc(BF_DEST_COLOR, BF_SOURCE_COLOR);
        break;
    case BT_REPLACE:
        blendFunc(BF_ONE, BF_ZERO);
        break;
    default:
        QD_LOG_ERROR("render") << "Unknown Scene Blend Type: " << type;
        break;
    }
}

void QDRender::setColorMask(bool writeColor, bool writeAlpha)
{
    setColorMask(writeColor, writeColor, writeColor, writeAlpha);
}

void QDRender::setColorMask(bool writeRed, bool writeGreen, bool writeBlue, bool writeAlpha)
{
    // The flush comes before the comparison, so waiting vertices are drawn even when the mask
    // stays the same.
    flush();
    if (mCurrColorMask[0] == writeRed && mCurrColorMask[1] == writeGreen && mCurrColorMask[2] == writeBlue &&
        mCurrColorMask[3] == writeAlpha)
    {
        return;
    }
    mCurrColorMask[0] = writeRed;
    mCurrColorMask[1] = writeGreen;
    mCurrColorMask[2] = writeBlue;
    mCurrColorMask[3] = writeAlpha;
    glColorMask(writeRed, writeGreen, writeBlue, writeAlpha);
}

void QDRender::setAmbientLightColor(const QDColor4& color)
{
    if (!sameColor(color, mAmbientLightColor))
    {
        mAmbientLightColor = color;
        ++mLightHash;
    }
}

// Packs all lights into arrays and uploads them, unless the shader already holds the current light
// counter. One counter covers every light and the ambient colour, so a change to one of them sends
// everything again.
void QDRender::syncLightState()
{
    QDGLSLShader* shader = QDGLSLShader::sCurBoundShaderPtr;
    if (!shader || shader->mLightHash == mLightHash)
    {
        return;
    }
    shader->mLightHash = mLightHash;
    float position[NUM_LIGHTS * 4];
    float direction[NUM_LIGHTS * 3];
    float attenuation[NUM_LIGHTS * 4];
    float diffuse[NUM_LIGHTS * 3];
    float diffuseB[NUM_LIGHTS * 3];
    for (std::uint32_t i = 0; i < NUM_LIGHTS && i < mLightState.size(); ++i)
    {
        const QDLightState& light = *mLightState[i];
        // Positions and directions were transformed when they were set, so no matrix is applied
        // here.
        std::memcpy(position + i * 4, light.mPosition.mV, sizeof(float) * 4);
        std::memcpy(direction + i * 3, light.mSpotDirection.mV, sizeof(float) * 3);
        // The four components hold the linear and quadratic attenuation, then the third and fourth
        // specular components. Shaders must read them in this order.
        attenuation[i * 4 + 0] = light.mLinearAtten;
        attenuation[i * 4 + 1] = light.mQuadraticAtten;
        attenuation[i * 4 + 2] = light.mSpecular.mV[2];
        attenuation[i * 4 + 3] = light.mSpecular.mV[3];
        std::memcpy(diffuse + i * 3, light.mDiffuse.mV, sizeof(float) * 3);
        std::memcpy(diffuseB + i * 3, light.mDiffuseB.mV, sizeof(float) * 3);
    }
    // Only the flag of light 0 counts; without lights the sun is taken as primary.
    bool sunPrimary = mLightState.empty() || mLightState[0]->mSunIsPrimary;
    shader->uniform4fv(QDShaderMgr::LIGHT_POSITION, NUM_LIGHTS, position);
    shader->uniform3fv(QDShaderMgr::LIGHT_DIRECTION, NUM_LIGHTS, direction);
    shader->uniform4fv(QDShaderMgr::LIGHT_ATTENUATION, NUM_LIGHTS, attenuation);
    shader->uniform3fv(QDShaderMgr::LIGHT_DIFFUSE, NUM_LIGHTS, diffuse);
    shader->uniform4fv(QDShaderMgr::LIGHT_AMBIENT, 1, mAmbientLightColor.mV);
    shader->uniform1i(QDShaderMgr::SUN_UP_FACTOR, sunPrimary ? 1 : 0);
    shader->uniform4fv(QDShaderMgr::AMBIENT_COLOR, 1, mAmbientLightColor.mV);
    // The fourth component of the two light colours carries 1.
    float sun[4] = {diffuse[0], diffuse[1], diffuse[2], 1.f};
    // Both colours come from light 0, whose values open the two arrays: its first diffuse colour
    // is sent as sunlight and its second as moonlight.
    float moon[4] = {diffuseB[0], diffuseB[1], diffuseB[2], 1.f};
    shader->uniform4fv(QDShaderMgr::SUNLIGHT_COLOR, 1, sun);
    shader->uniform4fv(QDShaderMgr::MOONLIGHT_COLOR, 1, moon);
}
