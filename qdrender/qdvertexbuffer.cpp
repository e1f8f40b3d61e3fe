#include "qdvertexbuffer.h"

#include "qderror.h"
#include "qdglslshader.h"
#include "qdrender.h"

#include <algorithm>
#include <cstring>
#include <new>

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
std::int32_t QDVertexBuffer::sVertexCount = 0;
std::int32_t QDVertexBuffer::sIndexCount = 0;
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

// Whether the pool of a usage keeps a client copy beside the GL buffer.
bool keepsClientCopy(std::int32_t usage)
{
    if (usage == GL_DYNAMIC_COPY)
    {
        return false;
    }
    return !(usage == GL_DYNAMIC_DRAW && !QDVertexBuffer::sDisableVBOMapping);
}

// Client memory is allocated like the pools' client copies so one free
// serves both.
std::uint8_t* allocateClientMemory(std::size_t size)
{
    auto* data = static_cast<std::uint8_t*>(::operator new[](size, std::align_val_t(64), std::nothrow));
    if (data)
    {
        std::memset(data, 0, size);
    }
    return data;
}

// An address in a bound buffer object given by its byte offset.
const void* bufferOffset(std::intptr_t offset)
{
    return reinterpret_cast<const void*>(offset);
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
    sVertexCount -= mNumVerts;
    sIndexCount -= mNumIndices;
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
        mMappedData = vertexPool().allocate(mGLBuffer, std::uint32_t(mSize));
        // The pool leaves nothing bound to the target.
        sGLRenderBuffer = 0;
        sVBOActive = false;
        ++sGLCount;
        // Mappable and dynamic-copy buffers keep no client copy by design.
        return mMappedData || !keepsClientCopy(mUsage);
    }
    mGLBuffer = sNextVertexSerial++;
    mSize = std::int32_t(size);
    mMappedData = allocateClientMemory(size);
    return mMappedData != nullptr;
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
        mMappedIndexData = indexPool().allocate(mGLIndices, std::uint32_t(mIndicesSize));
        sGLRenderIndices = 0;
        sIBOActive = false;
        ++sGLCount;
        return mMappedIndexData || !keepsClientCopy(mUsage);
    }
    mGLIndices = sNextIndexSerial++;
    mIndicesSize = std::int32_t(size) + 16;
    mMappedIndexData = allocateClientMemory(std::size_t(mIndicesSize));
    return mMappedIndexData != nullptr;
}

// Ends a GL mapping still open on the storage about to go, so the pool never
// takes the mapping for a client copy and the name is deleted unmapped.
void QDVertexBuffer::unmapGLBuffer(GLenum target, std::uint8_t*& data)
{
    glUnmapBuffer(target);
    data = nullptr;
}

void QDVertexBuffer::releaseBuffer()
{
    if (mUsage && mGLBuffer)
    {
        if (mMappable && mVertexLocked && mMappedData)
        {
            bindGLBuffer(true);
            unmapGLBuffer(GL_ARRAY_BUFFER, mMappedData);
        }
        if (sGLRenderBuffer == mGLBuffer)
        {
            unbind();
        }
        (mUsage == GL_STREAM_DRAW ? sStreamVBOPool : sDynamicVBOPool).deleteBuffer(mGLBuffer);
        sAllocatedBytes -= mSize;
        --sGLCount;
    }
    QDVBOPool::freeClientData(mMappedData);
    mMappedData = nullptr;
    mGLBuffer = 0;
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
        if (mMappable && mIndexLocked && mMappedIndexData)
        {
            bindGLIndices(true);
            unmapGLBuffer(GL_ELEMENT_ARRAY_BUFFER, mMappedIndexData);
        }
        if (sGLRenderIndices == mGLIndices)
        {
            unbind();
        }
        indexPool().deleteBuffer(mGLIndices);
        sAllocatedIndexBytes -= mIndicesSize;
        --sGLCount;
    }
    QDVBOPool::freeClientData(mMappedIndexData);
    mMappedIndexData = nullptr;
    mGLIndices = 0;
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
    bool ok = updateNumVerts(nverts);
    ok = updateNumIndices(nindices) && ok;
    if (create && (nverts || nindices))
    {
        flush();
    }
    return ok;
}

bool QDVertexBuffer::resizeBuffer(std::int32_t newnverts, std::int32_t newnindices)
{
    bool ok = updateNumVerts(newnverts);
    ok = updateNumIndices(newnindices) && ok;
    if (useVBOs())
    {
        flush();
    }
    return ok;
}

// Storage is made again only when it is too small or more than twice what is
// needed, so buffers that change size a little keep theirs.
bool QDVertexBuffer::updateNumVerts(std::int32_t nverts)
{
    bool ok = true;
    if (nverts > MAX_VERTICES)
    {
        QD_LOG_WARN("render") << "Vertex buffer overflow!";
        nverts = MAX_VERTICES;
    }
    std::int32_t needed = calcOffsets(mTypeMask, mOffsets, nverts);
    if (needed > mSize || needed <= mSize / 2)
    {
        ok = createGLBuffer(std::uint32_t(needed));
    }
    sVertexCount += nverts - mNumVerts;
    mNumVerts = nverts;
    return ok;
}

bool QDVertexBuffer::updateNumIndices(std::int32_t nindices)
{
    bool ok = true;
    std::int32_t needed = nindices * 2;
    if (needed > mIndicesSize || needed <= mIndicesSize / 2)
    {
        ok = createGLIndices(std::uint32_t(needed));
    }
    sIndexCount += nindices - mNumIndices;
    mNumIndices = nindices;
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
void QDVertexBuffer::addMappedRegion(std::vector<MappedRegion>& regions, std::int32_t type,
                                     std::int32_t index, std::int32_t count)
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
                                              bool mapRange)
{
    if (mUsage)
    {
        bindGLBuffer(true);
    }
    else if (!mMappedData && !mMappedIndexData)
    {
        QD_LOG_ERROR("render") << "QDVertexBuffer::mapVertexBuffer() called on unallocated buffer.";
        return nullptr;
    }
    // Requests beyond the allocation are a caller's fault; refuse them rather
    // than hand out memory past the end.
    if (index < 0 || index > mNumVerts || count < -1 || count > mNumVerts - index)
    {
        QD_LOG_ERROR("render") << "Bad vertex buffer map range: " << index << " + " << count << " vs "
                               << mNumVerts;
        return nullptr;
    }
    if (!mUsage)
    {
        return mMappedData + mOffsets[type] + sTypeSize[type] * index;
    }
    if (count < 0)
    {
        count = mNumVerts - index;
    }
    addMappedRegion(mMappedVertexRegions, type, index, count);
    if (mVertexLocked && mapRange)
    {
        QD_LOG_ERROR("render") << "Attempted to map a specific range of a buffer that was already mapped.";
        return nullptr;
    }
    if (!mVertexLocked)
    {
        mVertexLocked = true;
        ++sMappedCount;
        assert_glerror();
        if (mMappable)
        {
            // The whole buffer is mapped once; only the recorded regions are
            // flushed at unmap.
            void* mapped = gGLManager.mHasMapBufferRange
                               ? glMapBufferRange(GL_ARRAY_BUFFER, 0, mSize,
                                                  GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT)
                               : glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY);
            auto address = reinterpret_cast<std::uintptr_t>(mapped);
            std::uintptr_t aligned = (address + 15) & ~std::uintptr_t(15);
            mAlignedOffset = std::intptr_t(aligned - address);
            mMappedData = mapped ? reinterpret_cast<std::uint8_t*>(aligned) : nullptr;
            assert_glerror();
        }
        if (!mMappedData)
        {
            log_glerror();
            if (!mMappable)
            {
                QD_LOG_ERROR("render") << "memory allocation for vertex data failed.";
                return nullptr;
            }
            // A driver may refuse a mapping (out of memory, lost context):
            // the caller is told and nothing is left locked.
            GLint glSize = 0;
            glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &glSize);
            QD_LOG_INFO("render") << "vertex buffer size: (num verts : num indices) = " << mNumVerts << " : "
                                  << mNumIndices;
            QD_LOG_INFO("render") << "GL_ARRAY_BUFFER_ARB size is " << glSize;
            QD_LOG_WARN("render") << "glMapBuffer returned NULL (no vertex data)";
            mVertexLocked = false;
            --sMappedCount;
            mMappedVertexRegions.clear();
            return nullptr;
        }
    }
    return mMappedData + mOffsets[type] + sTypeSize[type] * index;
}

std::uint8_t* QDVertexBuffer::mapIndexBuffer(std::int32_t index, std::int32_t count, bool mapRange)
{
    if (mUsage)
    {
        bindGLIndices(true);
    }
    else if (!mMappedData && !mMappedIndexData)
    {
        QD_LOG_ERROR("render") << "QDVertexBuffer::mapIndexBuffer() called on unallocated buffer.";
        return nullptr;
    }
    if (index < 0 || index > mNumIndices || count < -1 || count > mNumIndices - index)
    {
        QD_LOG_ERROR("render") << "Bad index buffer map range: " << index << " + " << count << " vs "
                               << mNumIndices;
        return nullptr;
    }
    if (!mUsage)
    {
        return mMappedIndexData + index * 2;
    }
    if (count < 0)
    {
        count = mNumIndices - index;
    }
    addMappedRegion(mMappedIndexRegions, TYPE_INDEX, index, count);
    if (mIndexLocked && mapRange)
    {
        QD_LOG_ERROR("render") << "Attempted to map a specific range of a buffer that was already mapped.";
        return nullptr;
    }
    if (!mIndexLocked)
    {
        mIndexLocked = true;
        ++sMappedCount;
        assert_glerror();
        if (gDebugGL)
        {
            GLint bound = 0;
            glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
            if (GLuint(bound) != mGLIndices)
            {
                QD_LOG_ERROR("render") << "Wrong index buffer bound!";
            }
        }
        if (mMappable)
        {
            void* mapped = gGLManager.mHasMapBufferRange
                               ? glMapBufferRange(GL_ELEMENT_ARRAY_BUFFER, 0, mIndicesSize,
                                                  GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT)
                               : glMapBuffer(GL_ELEMENT_ARRAY_BUFFER, GL_WRITE_ONLY);
            mMappedIndexData = static_cast<std::uint8_t*>(mapped);
            mAlignedIndexOffset = 0;
            assert_glerror();
        }
        if (!mMappedIndexData)
        {
            log_glerror();
            if (!mMappable)
            {
                QD_LOG_ERROR("render") << "memory allocation for Index data failed. ";
                return nullptr;
            }
            QD_LOG_WARN("render") << "glMapBuffer returned NULL (no index data)";
            mIndexLocked = false;
            --sMappedCount;
            mMappedIndexRegions.clear();
            return nullptr;
        }
    }
    return mMappedIndexData + index * 2;
}

void QDVertexBuffer::unmapBuffer()
{
    if (!mUsage)
    {
        return;
    }
    const bool explicitFlush = mMappable && gGLManager.mHasMapBufferRange;
    auto handOver = [&](GLenum target, std::uint8_t*& data, std::vector<MappedRegion>& regions,
                        std::int32_t size, std::intptr_t alignedOffset)
    {
        if (!mMappable && regions.empty())
        {
            glBufferSubData(target, 0, size, data);
        }
        for (const MappedRegion& region : regions)
        {
            std::int32_t offset;
            std::int32_t length;
            if (region.mType == TYPE_INDEX)
            {
                offset = region.mIndex * 2;
                length = region.mCount * 2;
            }
            else
            {
                offset = mOffsets[region.mType] + sTypeSize[region.mType] * region.mIndex;
                length = sTypeSize[region.mType] * region.mCount;
            }
            if (alignedOffset + offset + length > size)
            {
                GLint glSize = 0;
                glGetBufferParameteriv(target, GL_BUFFER_SIZE, &glSize);
                QD_LOG_WARN("render") << "Attempted to map regions to a buffer that is too small, "
                                      << "mapped size: " << size << ", gl buffer size: " << glSize
                                      << ", length: " << length << ", offset: " << offset;
            }
            else if (!mMappable)
            {
                glBufferSubData(target, offset, length, data + offset);
            }
            else if (explicitFlush && length > 0)
            {
                glFlushMappedBufferRange(target, alignedOffset + offset, length);
            }
            assert_glerror();
        }
        regions.clear();
        if (mMappable)
        {
            if (glUnmapBuffer(target) == GL_FALSE)
            {
                QD_LOG_WARN("render") << "GL lost the contents of a mapped buffer while it was mapped";
            }
            data = nullptr;
        }
    };
    if (mMappedData && mVertexLocked)
    {
        bindGLBuffer(true);
        handOver(GL_ARRAY_BUFFER, mMappedData, mMappedVertexRegions, mSize, mAlignedOffset);
        mVertexLocked = false;
        --sMappedCount;
    }
    if (mMappedIndexData && mIndexLocked)
    {
        bindGLIndices(false);
        handOver(GL_ELEMENT_ARRAY_BUFFER, mMappedIndexData, mMappedIndexRegions, mIndicesSize,
                 mAlignedIndexOffset);
        mIndexLocked = false;
        --sMappedCount;
    }
}

void QDVertexBuffer::flush()
{
    if (mUsage)
    {
        unmapBuffer();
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

bool QDVertexBuffer::getIndexStrider(QDStrider<std::uint16_t>& strider, std::int32_t index,
                                     std::int32_t count, bool mapRange)
{
    return getStrider(*this, strider, TYPE_INDEX, index, count, mapRange);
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

bool QDVertexBuffer::getTexCoord2Strider(QDStrider<QDVector2>& strider, std::int32_t index,
                                         std::int32_t count, bool mapRange)
{
    return getStrider(*this, strider, TYPE_TEXCOORD2, index, count, mapRange);
}

bool QDVertexBuffer::getNormalStrider(QDStrider<QDVector3>& strider, std::int32_t index, std::int32_t count,
                                      bool mapRange)
{
    return getStrider(*this, strider, TYPE_NORMAL, index, count, mapRange);
}

bool QDVertexBuffer::getTangentStrider(QDStrider<QDVector3>& strider, std::int32_t index, std::int32_t count,
                                       bool mapRange)
{
    return getStrider(*this, strider, TYPE_TANGENT, index, count, mapRange);
}

bool QDVertexBuffer::getTangentStrider(QDStrider<QDVector4a>& strider, std::int32_t index, std::int32_t count,
                                       bool mapRange)
{
    return getStrider(*this, strider, TYPE_TANGENT, index, count, mapRange);
}

bool QDVertexBuffer::getColorStrider(QDStrider<QDColor4U>& strider, std::int32_t index, std::int32_t count,
                                     bool mapRange)
{
    return getStrider(*this, strider, TYPE_COLOR, index, count, mapRange);
}

bool QDVertexBuffer::getEmissiveStrider(QDStrider<QDColor4U>& strider, std::int32_t index, std::int32_t count,
                                        bool mapRange)
{
    return getStrider(*this, strider, TYPE_EMISSIVE, index, count, mapRange);
}

bool QDVertexBuffer::getWeightStrider(QDStrider<float>& strider, std::int32_t index, std::int32_t count,
                                      bool mapRange)
{
    return getStrider(*this, strider, TYPE_WEIGHT, index, count, mapRange);
}

bool QDVertexBuffer::getWeight4Strider(QDStrider<QDVector4>& strider, std::int32_t index, std::int32_t count,
                                       bool mapRange)
{
    return getStrider(*this, strider, TYPE_WEIGHT4, index, count, mapRange);
}

bool QDVertexBuffer::getClothWeightStrider(QDStrider<QDVector4>& strider, std::int32_t index,
                                           std::int32_t count, bool mapRange)
{
    return getStrider(*this, strider, TYPE_CLOTHWEIGHT, index, count, mapRange);
}

void QDVertexBuffer::setupVertexBuffer(std::uint32_t dataMask)
{
    assert_glerror();
    const std::intptr_t base = mUsage ? mAlignedOffset : reinterpret_cast<std::intptr_t>(mMappedData);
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
                              bufferOffset(base + mOffsets[source]));
        if (t == TYPE_EMISSIVE && !(dataMask & MAP_COLOR))
        {
            glVertexAttribPointer(TYPE_COLOR, f.components, f.type, f.normalised, sTypeSize[t],
                                  bufferOffset(base + mOffsets[TYPE_EMISSIVE]));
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
        const std::uint16_t* idx = reinterpret_cast<const std::uint16_t*>(mMappedIndexData) + indicesOffset;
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
    const std::intptr_t base =
        mUsage ? mAlignedIndexOffset : reinterpret_cast<std::intptr_t>(mMappedIndexData);
    QDGLSLShader::startProfile();
    glDrawRangeElements(sGLMode[mode], start, end, GLsizei(count), GL_UNSIGNED_SHORT,
                        bufferOffset(base + indicesOffset * 2));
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
    const std::intptr_t base =
        mUsage ? mAlignedIndexOffset : reinterpret_cast<std::intptr_t>(mMappedIndexData);
    QDGLSLShader::startProfile();
    glDrawElements(sGLMode[mode], GLsizei(count), GL_UNSIGNED_SHORT, bufferOffset(base + indicesOffset * 2));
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
