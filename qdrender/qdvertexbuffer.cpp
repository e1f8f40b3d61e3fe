#include "qdvertexbuffer.h"

#include "qderror.h"
#include "qdglslshader.h"
#include "qdrender.h"

#include <algorithm>

const std::int32_t QDVertexBuffer::sTypeSize[TYPE_MAX] = {16, 16, 8, 8, 8, 8, 4, 4, 16, 4, 16, 16, 16};
const char* const QDVertexBuffer::vb_type_name[TYPE_INDEX + 1] = {
    "TYPE_VERTEX",    "TYPE_NORMAL",      "TYPE_TEXCOORD0",     "TYPE_TEXCOORD1", "TYPE_TEXCOORD2",
    "TYPE_TEXCOORD3", "TYPE_COLOR",       "TYPE_EMISSIVE",      "TYPE_TANGENT",   "TYPE_WEIGHT",
    "TYPE_WEIGHT4",   "TYPE_CLOTHWEIGHT", "TYPE_TEXTURE_INDEX", "TYPE_MAX",       "TYPE_INDEX"};
const GLenum QDVertexBuffer::sGLMode[8] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_POINTS,
                                           GL_LINES,     GL_LINE_STRIP,     GL_QUADS,        GL_LINE_LOOP};

bool QDVertexBuffer::sEnableVBOs = true;
bool QDVertexBuffer::sUseStreamDraw = true;
bool QDVertexBuffer::sPreferStreamDraw = false;
bool QDVertexBuffer::sDisableVBOMapping = false;
bool QDVertexBuffer::sUseVAO = false;
std::uint32_t QDVertexBuffer::sLastMask = 0;
std::uint32_t QDVertexBuffer::sGLRenderBuffer = 0;
std::uint32_t QDVertexBuffer::sGLRenderIndices = 0;
bool QDVertexBuffer::sVBOActive = false;
bool QDVertexBuffer::sIBOActive = false;
std::uint32_t QDVertexBuffer::sBindCount = 0;
std::uint32_t QDVertexBuffer::sSetCount = 0;
std::int32_t QDVertexBuffer::sCount = 0;
std::int32_t QDVertexBuffer::sGLCount = 0;
std::int32_t QDVertexBuffer::sMappedCount = 0;
std::int64_t QDVertexBuffer::sAllocatedBytes = 0;
std::int64_t QDVertexBuffer::sAllocatedIndexBytes = 0;
QDVBOPool QDVertexBuffer::sStreamVBOPool(GL_STREAM_DRAW, GL_ARRAY_BUFFER);
QDVBOPool QDVertexBuffer::sDynamicVBOPool(GL_DYNAMIC_DRAW, GL_ARRAY_BUFFER);
QDVBOPool QDVertexBuffer::sDynamicCopyVBOPool(GL_DYNAMIC_COPY, GL_ARRAY_BUFFER);
QDVBOPool QDVertexBuffer::sStreamIBOPool(GL_STREAM_DRAW, GL_ELEMENT_ARRAY_BUFFER);
QDVBOPool QDVertexBuffer::sDynamicIBOPool(GL_DYNAMIC_DRAW, GL_ELEMENT_ARRAY_BUFFER);

namespace
{

std::uint32_t sNextVertexSerial = 1;
std::uint32_t sNextIndexSerial = 1;
constexpr std::int32_t MAX_VERTICES = 65536;

struct AttribFormat
{
    GLint components;
    GLenum type;
    GLboolean normalised;
};

const AttribFormat sAttribFormat[QDVertexBuffer::TYPE_MAX] = {
    {3, GL_FLOAT, GL_FALSE},        {3, GL_FLOAT, GL_FALSE},        {2, GL_FLOAT, GL_FALSE},
    {2, GL_FLOAT, GL_FALSE},        {2, GL_FLOAT, GL_FALSE},        {2, GL_FLOAT, GL_FALSE},
    {4, GL_UNSIGNED_BYTE, GL_TRUE}, {4, GL_UNSIGNED_BYTE, GL_TRUE}, {4, GL_FLOAT, GL_FALSE},
    {1, GL_FLOAT, GL_FALSE},        {4, GL_FLOAT, GL_FALSE},        {4, GL_FLOAT, GL_TRUE},
    {0, GL_FLOAT, GL_FALSE}};

std::int32_t roundUp(std::int32_t value, std::int32_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

} // namespace

QDVertexBuffer::QDVertexBuffer(std::uint32_t typemask, std::int32_t usage)
    : mTypeMask(typemask), mUsage(usage)
{
    if (!sEnableVBOs)
    {
        mUsage = 0;
    }
    if (mUsage == GL_STREAM_DRAW && !sUseStreamDraw)
    {
        mUsage = 0;
    }
    if (mUsage == GL_DYNAMIC_DRAW && sPreferStreamDraw)
    {
        mUsage = GL_STREAM_DRAW;
    }
    if (mUsage == 0 && QDRender::sGLCoreProfile)
    {
        mUsage = GL_STREAM_DRAW;
    }
    if (mUsage && mUsage != GL_STREAM_DRAW && mUsage != GL_DYNAMIC_COPY)
    {
        mUsage = sDisableVBOMapping ? GL_STREAM_DRAW : GL_DYNAMIC_DRAW;
    }
    mMappable = mUsage == GL_DYNAMIC_DRAW && !sDisableVBOMapping;
    ++sCount;
}

QDVertexBuffer::~QDVertexBuffer()
{
    releaseBuffer();
    releaseIndices();
    if (sGLRenderBuffer == mGLBuffer || sGLRenderIndices == mGLIndices)
    {
        unbind();
    }
    --sCount;
}

std::int32_t QDVertexBuffer::calcOffsets(const std::uint32_t& typemask, std::int32_t* offsets,
                                         std::int32_t numVertices)
{
    std::int32_t running = 0;
    for (std::int32_t t = TYPE_VERTEX; t < TYPE_TEXTURE_INDEX; ++t)
    {
        if ((typemask & (1u << t)) && sTypeSize[t])
        {
            offsets[t] = running;
            running += sTypeSize[t] * numVertices;
            running = roundUp(running, 16);
        }
    }
    offsets[TYPE_TEXTURE_INDEX] = offsets[TYPE_VERTEX] + 12;
    return running + 16;
}

std::int32_t QDVertexBuffer::calcVertexSize(const std::uint32_t& typemask)
{
    std::int32_t size = 0;
    for (std::int32_t t = TYPE_VERTEX; t < TYPE_TEXTURE_INDEX; ++t)
    {
        if (typemask & (1u << t))
        {
            size += sTypeSize[t];
        }
    }
    return size;
}

void QDVertexBuffer::setupClientArrays(std::uint32_t dataMask)
{
    if (dataMask == sLastMask)
    {
        return;
    }
    std::uint32_t effective = dataMask;
    if (!(gGLManager.mGLSLVersionMajor >= 2 || gGLManager.mGLSLVersionMinor >= 30))
    {
        effective &= ~std::uint32_t(MAP_TEXTURE_INDEX);
    }
    for (std::uint32_t t = 0; t < TYPE_MAX; ++t)
    {
        std::uint32_t bit = 1u << t;
        bool was = (sLastMask & bit) != 0;
        bool now = (effective & bit) != 0;
        if (was && !now)
        {
            glDisableVertexAttribArray(t);
        }
        else if (!was && now)
        {
            glEnableVertexAttribArray(t);
        }
    }
    sLastMask = effective;
}

void QDVertexBuffer::unbind()
{
    if (sVBOActive)
    {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        sVBOActive = false;
    }
    if (sIBOActive)
    {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        sIBOActive = false;
    }
    sGLRenderBuffer = 0;
    sGLRenderIndices = 0;
    setupClientArrays(0);
}

void QDVertexBuffer::initClass(bool useVBO, bool noVBOMapping)
{
    sEnableVBOs = useVBO && gGLManager.mHasVertexBufferObject;
    sDisableVBOMapping = sEnableVBOs && noVBOMapping;
}

void QDVertexBuffer::cleanupClass()
{
    unbind();
    sStreamIBOPool.cleanup();
    sDynamicIBOPool.cleanup();
    sStreamVBOPool.cleanup();
    sDynamicVBOPool.cleanup();
    sDynamicCopyVBOPool.cleanup();
}

void QDVertexBuffer::seedPools()
{
    sStreamVBOPool.seed();
    sDynamicVBOPool.seed();
    sDynamicCopyVBOPool.seed();
    sStreamIBOPool.seed();
    sDynamicIBOPool.seed();
}

QDVBOPool& QDVertexBuffer::vertexPool() const
{
    if (mUsage == GL_STREAM_DRAW)
    {
        return sStreamVBOPool;
    }
    return mUsage == GL_DYNAMIC_DRAW ? sDynamicVBOPool : sDynamicCopyVBOPool;
}

QDVBOPool& QDVertexBuffer::indexPool() const
{
    return mUsage == GL_STREAM_DRAW ? sStreamIBOPool : sDynamicIBOPool;
}

bool QDVertexBuffer::createGLBuffer(std::uint32_t size)
{
    releaseBuffer();
    if (size == 0)
    {
        return true;
    }
    if (mUsage)
    {
        mSize = roundUp(std::int32_t(size), 2048);
        // Every buffer keeps its own client copy, so the pool's is not needed.
        QDVBOPool::freeClientData(vertexPool().allocate(mGLBuffer, std::uint32_t(mSize)));
        // The pool leaves nothing bound to the target.
        sGLRenderBuffer = 0;
        sVBOActive = false;
        ++sGLCount;
    }
    else
    {
        mGLBuffer = sNextVertexSerial++;
        mSize = std::int32_t(size);
    }
    mMappedData.assign(std::size_t(mSize), 0);
    return true;
}

bool QDVertexBuffer::createGLIndices(std::uint32_t size)
{
    releaseIndices();
    if (size == 0)
    {
        return true;
    }
    if (mUsage)
    {
        mIndicesSize = roundUp(std::int32_t(size) + 32, 2048);
        QDVBOPool::freeClientData(indexPool().allocate(mGLIndices, std::uint32_t(mIndicesSize)));
        sGLRenderIndices = 0;
        sIBOActive = false;
        ++sGLCount;
    }
    else
    {
        mGLIndices = sNextIndexSerial++;
        mIndicesSize = std::int32_t(size) + 16;
    }
    mMappedIndexData.assign(std::size_t(mIndicesSize), 0);
    return true;
}

void QDVertexBuffer::releaseBuffer()
{
    if (mUsage && mGLBuffer)
    {
        if (sGLRenderBuffer == mGLBuffer)
        {
            unbind();
        }
        (mUsage == GL_STREAM_DRAW ? sStreamVBOPool : sDynamicVBOPool).deleteBuffer(mGLBuffer);
        sAllocatedBytes -= mSize;
        --sGLCount;
    }
    mGLBuffer = 0;
    mMappedData.clear();
    mMappedData.shrink_to_fit();
    mMappedVertexRegions.clear();
    if (mVertexLocked)
    {
        mVertexLocked = false;
        --sMappedCount;
    }
}

void QDVertexBuffer::releaseIndices()
{
    if (mUsage && mGLIndices)
    {
        if (sGLRenderIndices == mGLIndices)
        {
            unbind();
        }
        indexPool().deleteBuffer(mGLIndices);
        sAllocatedIndexBytes -= mIndicesSize;
        --sGLCount;
    }
    mGLIndices = 0;
    mMappedIndexData.clear();
    mMappedIndexData.shrink_to_fit();
    mMappedIndexRegions.clear();
    if (mIndexLocked)
    {
        mIndexLocked = false;
        --sMappedCount;
    }
}

bool QDVertexBuffer::allocateBuffer(std::int32_t nverts, std::int32_t nindices, bool create)
{
    assert_glerror();
    if (nverts > MAX_VERTICES || nverts < 0 || nindices < 0)
    {
        QD_LOG_ERROR("render") << "Bad vertex buffer allocation: " << nverts << " : " << nindices;
        return false;
    }
    bool ok = resizeBuffer(nverts, nindices);
    if (create && (nverts || nindices))
    {
        flush();
    }
    return ok;
}

bool QDVertexBuffer::resizeBuffer(std::int32_t newnverts, std::int32_t newnindices)
{
    bool ok = true;
    if (newnverts > MAX_VERTICES)
    {
        QD_LOG_WARN("render") << "Vertex buffer overflow!";
        newnverts = MAX_VERTICES;
    }
    std::int32_t needed = calcOffsets(mTypeMask, mOffsets, newnverts);
    if (needed > mSize || needed <= mSize / 2)
    {
        ok = createGLBuffer(std::uint32_t(needed)) && ok;
    }
    mNumVerts = newnverts;
    std::int32_t indexBytes = newnindices * 2;
    if (indexBytes > mIndicesSize || indexBytes <= mIndicesSize / 2)
    {
        ok = createGLIndices(std::uint32_t(indexBytes)) && ok;
    }
    mNumIndices = newnindices;
    if (useVBOs())
    {
        flush();
    }
    return ok;
}

void QDVertexBuffer::bindGLBuffer(bool force)
{
    if (mUsage && mGLBuffer && (force || mGLBuffer != sGLRenderBuffer || !sVBOActive))
    {
        glBindBuffer(GL_ARRAY_BUFFER, mGLBuffer);
        sGLRenderBuffer = mGLBuffer;
        ++sBindCount;
        sVBOActive = true;
    }
}

void QDVertexBuffer::bindGLIndices(bool force)
{
    if (mUsage && mGLIndices && (force || mGLIndices != sGLRenderIndices || !sIBOActive))
    {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mGLIndices);
        sGLRenderIndices = mGLIndices;
        ++sBindCount;
        sIBOActive = true;
        assert_glerror();
    }
}

// Records a written range for the next flush, joining it to an overlapping or
// touching range of the same type.
void QDVertexBuffer::addMappedRegion(std::vector<MappedRegion>& regions, std::int32_t type, std::int32_t index,
                                     std::int32_t count)
{
    for (MappedRegion& region : regions)
    {
        if (region.mType == type && region.mIndex <= index + count && index <= region.mIndex + region.mCount)
        {
            std::int32_t end = std::max(region.mIndex + region.mCount, index + count);
            region.mIndex = std::min(region.mIndex, index);
            region.mCount = end - region.mIndex;
            return;
        }
    }
    regions.push_back({type, index, count});
}

std::uint8_t* QDVertexBuffer::mapVertexBuffer(std::int32_t type, std::int32_t index, std::int32_t count,
                                              bool /*mapRange*/)
{
    if (mMappedData.empty())
    {
        QD_LOG_ERROR("render") << "QDVertexBuffer::mapVertexBuffer() called on unallocated buffer.";
        return nullptr;
    }
    // Requests beyond the allocation are a caller's fault; refuse them rather
    // than hand out memory past the end.
    if (index < 0 || index > mNumVerts)
    {
        QD_LOG_ERROR("render") << "Bad vertex buffer map range: " << index << " vs " << mNumVerts;
        return nullptr;
    }
    if (mUsage)
    {
        if (count < 0)
        {
            count = mNumVerts - index;
        }
        addMappedRegion(mMappedVertexRegions, type, index, count);
        if (!mVertexLocked)
        {
            mVertexLocked = true;
            ++sMappedCount;
        }
    }
    return mMappedData.data() + mOffsets[type] + sTypeSize[type] * index;
}

std::uint8_t* QDVertexBuffer::mapIndexBuffer(std::int32_t index, std::int32_t count, bool /*mapRange*/)
{
    if (mMappedIndexData.empty())
    {
        QD_LOG_ERROR("render") << "QDVertexBuffer::mapIndexBuffer() called on unallocated buffer.";
        return nullptr;
    }
    if (index < 0 || index > mNumIndices)
    {
        QD_LOG_ERROR("render") << "Bad index buffer map range: " << index << " vs " << mNumIndices;
        return nullptr;
    }
    if (mUsage)
    {
        if (count < 0)
        {
            count = mNumIndices - index;
        }
        addMappedRegion(mMappedIndexRegions, TYPE_INDEX, index, count);
        if (!mIndexLocked)
        {
            mIndexLocked = true;
            ++sMappedCount;
        }
    }
    return mMappedIndexData.data() + index * 2;
}

void QDVertexBuffer::flush()
{
    if (!mUsage)
    {
        return;
    }
    if (mVertexLocked)
    {
        bindGLBuffer(true);
        if (mMappedVertexRegions.empty())
        {
            glBufferSubData(GL_ARRAY_BUFFER, 0, mSize, mMappedData.data());
        }
        for (const MappedRegion& region : mMappedVertexRegions)
        {
            std::int32_t offset =
                region.mIndex < 0 ? 0 : mOffsets[region.mType] + sTypeSize[region.mType] * region.mIndex;
            std::int32_t length = sTypeSize[region.mType] * region.mCount;
            if (offset + length <= mSize)
            {
                glBufferSubData(GL_ARRAY_BUFFER, offset, length, mMappedData.data() + offset);
            }
            else
            {
                QD_LOG_WARN("render")
                    << "Attempted to map regions to a buffer that is too small, "
                    << "mapped size: " << mSize << ", length: " << length << ", offset: " << offset;
            }
            assert_glerror();
        }
        mMappedVertexRegions.clear();
        mVertexLocked = false;
        --sMappedCount;
    }
    if (mIndexLocked)
    {
        bindGLIndices(false);
        if (mMappedIndexRegions.empty())
        {
            glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, mIndicesSize, mMappedIndexData.data());
        }
        for (const MappedRegion& region : mMappedIndexRegions)
        {
            std::int32_t offset = region.mIndex * 2;
            std::int32_t length = region.mCount * 2;
            if (offset + length <= mIndicesSize)
            {
                glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, offset, length, mMappedIndexData.data() + offset);
            }
            else
            {
                QD_LOG_WARN("render")
                    << "Attempted to map regions to a buffer that is too small, "
                    << "mapped size: " << mIndicesSize << ", length: " << length << ", offset: " << offset;
            }
            assert_glerror();
        }
        mMappedIndexRegions.clear();
        mIndexLocked = false;
        --sMappedCount;
    }
}

namespace
{

template <class T>
bool getStrider(QDVertexBuffer& vb, QDStrider<T>& strider, std::int32_t type, std::int32_t index,
                std::int32_t count, bool mapRange)
{
    if (type == QDVertexBuffer::TYPE_INDEX)
    {
        std::uint8_t* ptr = vb.mapIndexBuffer(index, count, mapRange);
        if (!ptr)
        {
            QD_LOG_WARN("render") << "mapIndexBuffer failed!";
            return false;
        }
        strider = QDStrider<T>(reinterpret_cast<T*>(ptr), 2);
        return true;
    }
    if (!vb.hasDataType(type))
    {
        QD_LOG_ERROR("render") << "VertexBufferStrider could not find valid vertex data.";
        return false;
    }
    std::uint8_t* ptr = vb.mapVertexBuffer(type, index, count, mapRange);
    if (!ptr)
    {
        QD_LOG_WARN("render") << "mapVertexBuffer failed!";
        return false;
    }
    strider = QDStrider<T>(reinterpret_cast<T*>(ptr), std::size_t(QDVertexBuffer::sTypeSize[type]));
    return true;
}

} // namespace

bool QDVertexBuffer::getVertexStrider(QDStrider<QDVector3>& strider, std::int32_t index, std::int32_t count,
                                      bool mapRange)
{
    return getStrider(*this, strider, TYPE_VERTEX, index, count, mapRange);
}

bool QDVertexBuffer::getVertexStrider(QDStrider<QDVector4a>& strider, std::int32_t index, std::int32_t count,
                                      bool mapRange)
{
    return getStrider(*this, strider, TYPE_VERTEX, index, count, mapRange);
}

bool QDVertexBuffer::getNormalStrider(QDStrider<QDVector3>& strider, std::int32_t index, std::int32_t count,
                                      bool mapRange)
{
    return getStrider(*this, strider, TYPE_NORMAL, index, count, mapRange);
}

bool QDVertexBuffer::getTexCoord0Strider(QDStrider<QDVector2>& strider, std::int32_t index,
                                         std::int32_t count, bool mapRange)
{
    return getStrider(*this, strider, TYPE_TEXCOORD0, index, count, mapRange);
}

bool QDVertexBuffer::getTexCoord1Strider(QDStrider<QDVector2>& strider, std::int32_t index,
                                         std::int32_t count, bool mapRange)
{
    return getStrider(*this, strider, TYPE_TEXCOORD1, index, count, mapRange);
}

bool QDVertexBuffer::getColorStrider(QDStrider<QDColor4U>& strider, std::int32_t index, std::int32_t count,
                                     bool mapRange)
{
    return getStrider(*this, strider, TYPE_COLOR, index, count, mapRange);
}

bool QDVertexBuffer::getIndexStrider(QDStrider<std::uint16_t>& strider, std::int32_t index,
                                     std::int32_t count, bool mapRange)
{
    return getStrider(*this, strider, TYPE_INDEX, index, count, mapRange);
}

void QDVertexBuffer::setupVertexBuffer(std::uint32_t dataMask)
{
    assert_glerror();
    const std::uint8_t* base = mUsage ? nullptr : mMappedData.data();
    if (gDebugGL && (dataMask & ~mTypeMask))
    {
        for (std::int32_t t = 0; t <= TYPE_TEXTURE_INDEX; ++t)
        {
            std::uint32_t bit = 1u << t;
            if ((dataMask & bit) && !(mTypeMask & bit))
            {
                QD_LOG_WARN("render") << "Missing required component " << vb_type_name[t];
            }
        }
        QD_LOG_ERROR("render")
            << "QDVertexBuffer::setupVertexBuffer missing required components for supplied data mask.";
    }
    static const std::int32_t order[] = {TYPE_NORMAL,  TYPE_TEXCOORD3, TYPE_TEXCOORD2,   TYPE_TEXCOORD1,
                                         TYPE_TANGENT, TYPE_TEXCOORD0, TYPE_COLOR,       TYPE_EMISSIVE,
                                         TYPE_WEIGHT,  TYPE_WEIGHT4,   TYPE_CLOTHWEIGHT, TYPE_VERTEX};
    for (std::int32_t t : order)
    {
        if (!(dataMask & (1u << t)))
        {
            continue;
        }
        std::int32_t source = t;
        if (t == TYPE_COLOR && (dataMask & MAP_EMISSIVE))
        {
            source = TYPE_EMISSIVE;
        }
        const AttribFormat& f = sAttribFormat[t];
        glVertexAttribPointer(GLuint(t), f.components, f.type, f.normalised, sTypeSize[t],
                              base + mOffsets[source]);
        if (t == TYPE_EMISSIVE && !(dataMask & MAP_COLOR))
        {
            glVertexAttribPointer(TYPE_COLOR, f.components, f.type, f.normalised, sTypeSize[t],
                                  base + mOffsets[TYPE_EMISSIVE]);
        }
    }
    assert_glerror();
}

void QDVertexBuffer::setBuffer(std::uint32_t dataMask)
{
    flush();
    bool setup = dataMask != sLastMask;
    if (dataMask && gDebugGL && QDGLSLShader::sCurBoundShaderPtr)
    {
        QDGLSLShader* shader = QDGLSLShader::sCurBoundShaderPtr;
        static const char* const missing[] = {
            "Missing vert pos", "Missing normals", "Missing TC 0",       "Missing TC 1",
            "Missing TC 2",     "Missing TC 3",    "Missing vert color", "Missing emissive",
            "Missing tangent",  "Missing weight",  "Missing weightx4",   "Missing clothweight"};
        std::uint32_t required = 0;
        for (std::uint32_t t = 0; t < TYPE_TEXTURE_INDEX; ++t)
        {
            if (shader->getAttribLocation(t) >= 0)
            {
                if (!(dataMask & (1u << t)) && QDShaderMgr::sInstance &&
                    t < QDShaderMgr::sInstance->mReservedAttribs.size())
                {
                    QD_LOG_WARN("render")
                        << "Missing attribute: " << QDShaderMgr::sInstance->mReservedAttribs[t];
                }
                required |= 1u << t;
            }
        }
        if ((dataMask & required) != required)
        {
            for (std::uint32_t t = 0; t < TYPE_TEXTURE_INDEX; ++t)
            {
                if ((required & (1u << t)) && !(dataMask & (1u << t)))
                {
                    QD_LOG_INFO("render") << missing[t];
                }
            }
            QD_LOG_ERROR("render") << "Shader consumption mismatches data provision.";
        }
    }
    if (mUsage)
    {
        bool boundVertices = mGLBuffer && (mGLBuffer != sGLRenderBuffer || !sVBOActive);
        bindGLBuffer(false);
        bool boundIndices = mGLIndices && (mGLIndices != sGLRenderIndices || !sIBOActive);
        bindGLIndices(false);
        setup = setup || boundVertices || boundIndices;
    }
    else
    {
        if (mGLBuffer)
        {
            if (sVBOActive)
            {
                glBindBuffer(GL_ARRAY_BUFFER, 0);
                ++sBindCount;
                sVBOActive = false;
                setup = true;
            }
            if (sGLRenderBuffer != mGLBuffer)
            {
                sGLRenderBuffer = mGLBuffer;
                setup = true;
            }
        }
        if (mGLIndices)
        {
            if (sIBOActive)
            {
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
                ++sBindCount;
                sIBOActive = false;
            }
            sGLRenderIndices = mGLIndices;
        }
    }
    setupClientArrays(dataMask);
    if (mGLBuffer && dataMask && setup)
    {
        setupVertexBuffer(dataMask);
        ++sSetCount;
    }
}

void QDVertexBuffer::prepareDraw() const
{
    mMappable = false;
    gGL.syncMatrices();
}

bool QDVertexBuffer::validateRange(std::uint32_t start, std::uint32_t end, std::uint32_t count,
                                   std::uint32_t indicesOffset) const
{
    if (start >= std::uint32_t(mNumVerts) || end >= std::uint32_t(mNumVerts))
    {
        QD_LOG_ERROR("render") << "Bad vertex buffer draw range: [" << start << ", " << end << "] vs "
                               << mNumVerts;
        return false;
    }
    if (indicesOffset >= std::uint32_t(mNumIndices) || indicesOffset + count > std::uint32_t(mNumIndices))
    {
        QD_LOG_ERROR("render") << "Bad index buffer draw range: [" << indicesOffset << ", "
                               << indicesOffset + count << "]";
        return false;
    }
    if (gDebugGL && !mUsage)
    {
        const std::uint16_t* idx =
            reinterpret_cast<const std::uint16_t*>(mMappedIndexData.data()) + indicesOffset;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (idx[i] < start || idx[i] > end)
            {
                QD_LOG_ERROR("render")
                    << "Index out of range: " << idx[i] << " not in [" << start << ", " << end << "]";
                return false;
            }
        }
    }
    return true;
}

void QDVertexBuffer::drawRange(std::uint32_t mode, std::uint32_t start, std::uint32_t end,
                               std::uint32_t count, std::uint32_t indicesOffset) const
{
    if (!validateRange(start, end, count, indicesOffset))
    {
        return;
    }
    prepareDraw();
    if (mGLIndices != sGLRenderIndices)
    {
        QD_LOG_ERROR("render") << "Wrong index buffer bound.";
        return;
    }
    if (mGLBuffer != sGLRenderBuffer)
    {
        QD_LOG_ERROR("render") << "Wrong vertex buffer bound.";
        return;
    }
    if (mode >= 8)
    {
        QD_LOG_ERROR("render") << "Invalid draw mode: " << mode;
        return;
    }
    assert_glerror();
    const std::uint8_t* base = mUsage ? nullptr : mMappedIndexData.data();
    QDGLSLShader::startProfile();
    glDrawRangeElements(sGLMode[mode], start, end, GLsizei(count), GL_UNSIGNED_SHORT,
                        base + indicesOffset * 2);
    QDGLSLShader::stopProfile(count, mode);
    assert_glerror();
}

void QDVertexBuffer::draw(std::uint32_t mode, std::uint32_t count, std::uint32_t indicesOffset) const
{
    prepareDraw();
    if (indicesOffset >= std::uint32_t(mNumIndices) || indicesOffset + count > std::uint32_t(mNumIndices))
    {
        QD_LOG_ERROR("render") << "Bad index buffer draw range: [" << indicesOffset << ", "
                               << indicesOffset + count << "]";
        return;
    }
    if (mGLIndices != sGLRenderIndices)
    {
        QD_LOG_ERROR("render") << "Wrong index buffer bound.";
        return;
    }
    if (mGLBuffer != sGLRenderBuffer)
    {
        QD_LOG_ERROR("render") << "Wrong vertex buffer bound.";
        return;
    }
    if (mode >= 8)
    {
        QD_LOG_ERROR("render") << "Invalid draw mode: " << mode;
        return;
    }
    assert_glerror();
    const std::uint8_t* base = mUsage ? nullptr : mMappedIndexData.data();
    QDGLSLShader::startProfile();
    glDrawElements(sGLMode[mode], GLsizei(count), GL_UNSIGNED_SHORT, base + indicesOffset * 2);
    QDGLSLShader::stopProfile(count, mode);
    assert_glerror();
}

void QDVertexBuffer::drawArrays(std::uint32_t mode, std::uint32_t first, std::uint32_t count) const
{
    prepareDraw();
    QDGLSLShader::startProfile();
    glDrawArrays(sGLMode[mode], GLint(first), GLsizei(count));
    QDGLSLShader::stopProfile(count, mode);
    assert_glerror();
}
