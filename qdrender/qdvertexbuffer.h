/*
 * Declares a mesh's vertex and index storage, the write access to it, and the draw calls that read
 * it. A type mask given at construction fixes which attributes exist; the vertex count then fixes
 * where each attribute block begins. Writers obtain a strider, fill it, and the written ranges
 * wait in two lists until the buffer is flushed or unmapped, after which GL can draw the new data.
 * GL buffer names come with a set of pools shared by the whole class, as are the record of what is
 * bound and the running totals. Usage 0 selects plain client memory instead of buffer objects.
 */
#ifndef QD_QDVERTEXBUFFER_H
#define QD_QDVERTEXBUFFER_H

#include "qdcolor4u.h"
#include "qdgl.h"
#include "qdrefcount.h"
#include "qdstrider.h"
#include "qdvbopool.h"
#include "qdvector2.h"
#include "qdvector3.h"
#include "qdvector4.h"
#include "qdvector4a.h"

#include <cstdint>
#include <vector>

// Vertices and 16-bit indices of one mesh or batch. Attributes are stored in
// one block per attribute type, in type order, each on a 16-byte boundary;
// the type number is also the mask bit and the generic attribute location.
class QDVertexBuffer : public QDRefCount
{
public:
    // The order is part of the storage layout, the mask values and the attribute locations at
    // once, so inserting or moving an entry changes all three together.
    enum
    {
        TYPE_VERTEX = 0,
        TYPE_NORMAL,
        TYPE_TEXCOORD0,
        TYPE_TEXCOORD1,
        TYPE_TEXCOORD2,
        TYPE_TEXCOORD3,
        TYPE_COLOR,
        TYPE_EMISSIVE,
        TYPE_TANGENT,
        TYPE_WEIGHT,
        TYPE_WEIGHT4,
        TYPE_CLOTHWEIGHT,
        TYPE_TEXTURE_INDEX,
        // Works out as 13 and sizes the per-attribute tables, so a new attribute has to go before
        // it. TYPE_INDEX follows as 14 and therefore has no slot in sTypeSize or mOffsets.
        TYPE_MAX,
        TYPE_INDEX
    };
    // Masks are combined with bitwise or: position, normal and colour give 1 + 2 + 64 = 67. The
    // indices have no bit here because they are stored apart from the attributes.
    enum
    {
        MAP_VERTEX = 1 << TYPE_VERTEX,
        MAP_NORMAL = 1 << TYPE_NORMAL,
        MAP_TEXCOORD0 = 1 << TYPE_TEXCOORD0,
        MAP_TEXCOORD1 = 1 << TYPE_TEXCOORD1,
        MAP_TEXCOORD2 = 1 << TYPE_TEXCOORD2,
        MAP_TEXCOORD3 = 1 << TYPE_TEXCOORD3,
        MAP_COLOR = 1 << TYPE_COLOR,
        MAP_EMISSIVE = 1 << TYPE_EMISSIVE,
        MAP_TANGENT = 1 << TYPE_TANGENT,
        MAP_WEIGHT = 1 << TYPE_WEIGHT,
        MAP_WEIGHT4 = 1 << TYPE_WEIGHT4,
        MAP_CLOTHWEIGHT = 1 << TYPE_CLOTHWEIGHT,
        MAP_TEXTURE_INDEX = 1 << TYPE_TEXTURE_INDEX
    };

    static const std::int32_t sTypeSize[TYPE_MAX];
    // Holds 15 entries, since TYPE_INDEX is 14 and must be a valid subscript; slot 13 belongs to
    // TYPE_MAX.
    static const char* const vb_type_name[TYPE_INDEX + 1];
    static const GLenum sGLMode[8];

    // A range written since the last flush: elements [mIndex, mIndex + mCount)
    // of one attribute type or of the indices (TYPE_INDEX).
    struct MappedRegion
    {
        // One of the TYPE_ values. For attributes it also tells which block mIndex counts in, as
        // an element number and not a byte offset.
        std::int32_t mType;
        std::int32_t mIndex;
        std::int32_t mCount;
    };

    // The mask and usage have no setter here, so both are chosen once. Usage 0 makes useVBOs()
    // answer false.
    QDVertexBuffer(std::uint32_t typemask, std::int32_t usage);

    // Block starts depend on the vertex count as well as the mask. If the first attribute took 12
    // bytes per vertex, 3 vertices would fill 36 bytes and the next block would start at 48.
    // Changing the count therefore moves the blocks behind the first.
    static std::int32_t calcOffsets(const std::uint32_t& typemask, std::int32_t* offsets,
                                    std::int32_t numVertices);
    static std::int32_t calcVertexSize(const std::uint32_t& typemask);
    static void setupClientArrays(std::uint32_t dataMask);
    static void unbind();
    static void initClass(bool useVBO, bool noVBOMapping);
    static void cleanupClass();
    static void seedPools();

    // Vertex data has a third pool for the dynamic copy usage, while indices have just the stream
    // and dynamic ones, so vertexPool() and indexPool() do not choose from matching sets.
    static QDVBOPool sStreamVBOPool;
    static QDVBOPool sDynamicVBOPool;
    static QDVBOPool sDynamicCopyVBOPool;
    static QDVBOPool sStreamIBOPool;
    static QDVBOPool sDynamicIBOPool;

    virtual void setupVertexBuffer(std::uint32_t dataMask);
    virtual void setBuffer(std::uint32_t dataMask);
    virtual bool resizeBuffer(std::int32_t newnverts, std::int32_t newnindices);

    bool allocateBuffer(std::int32_t nverts, std::int32_t nindices, bool create);
    bool updateNumVerts(std::int32_t nverts);
    bool useVBOs() const { return mUsage != 0; }
    bool isMappable() const { return mMappable; }
    std::uint32_t getTypeMask() const { return mTypeMask; }
    // Meant for attribute types. TYPE_INDEX would test bit 14, which no MAP_ constant sets, so it
    // cannot tell whether a buffer has indices; getNumIndices() can.
    bool hasDataType(std::int32_t type) const { return (mTypeMask & (1u << type)) != 0; }
    std::int32_t getNumVerts() const { return mNumVerts; }
    std::int32_t getNumIndices() const { return mNumIndices; }
    std::int32_t getSize() const { return mSize; }
    // There is no range check, so the type must be below TYPE_MAX. The result is a byte offset
    // valid for the present vertex count; ask again after a resize.
    std::int32_t getOffset(std::int32_t type) const { return mOffsets[type]; }
    std::uint32_t getGLBuffer() const { return mGLBuffer; }
    std::uint32_t getGLIndices() const { return mGLIndices; }
    std::int32_t getIndicesSize() const { return mIndicesSize; }
    std::intptr_t getAlignedOffset() const { return mAlignedOffset; }
    bool isVertexLocked() const { return mVertexLocked; }
    bool isIndexLocked() const { return mIndexLocked; }

    // Write access to elements [index, index + count) of one attribute (count
    // -1: to the end); what is written reaches GL at the next flush. The range
    // flag asks for only the written ranges to be handed over.
    bool getVertexStrider(QDStrider<QDVector3>& strider, std::int32_t index = 0, std::int32_t count = -1,
                          bool mapRange = false);
    // The strider's element type picks the overload, so a caller chooses how positions are viewed
    // by the strider it declares. Tangents offer the same choice.
    bool getVertexStrider(QDStrider<QDVector4a>& strider, std::int32_t index = 0, std::int32_t count = -1,
                          bool mapRange = false);
    bool getIndexStrider(QDStrider<std::uint16_t>& strider, std::int32_t index = 0, std::int32_t count = -1,
                         bool mapRange = false);
    bool getTexCoord0Strider(QDStrider<QDVector2>& strider, std::int32_t index = 0, std::int32_t count = -1,
                             bool mapRange = false);
    bool getTexCoord1Strider(QDStrider<QDVector2>& strider, std::int32_t index = 0, std::int32_t count = -1,
                             bool mapRange = false);
    bool getTexCoord2Strider(QDStrider<QDVector2>& strider, std::int32_t index = 0, std::int32_t count = -1,
                             bool mapRange = false);
    bool getNormalStrider(QDStrider<QDVector3>& strider, std::int32_t index = 0, std::int32_t count = -1,
                          bool mapRange = false);
    bool getTangentStrider(QDStrider<QDVector3>& strider, std::int32_t index = 0, std::int32_t count = -1,
                           bool mapRange = false);
    bool getTangentStrider(QDStrider<QDVector4a>& strider, std::int32_t index = 0, std::int32_t count = -1,
                           bool mapRange = false);
    bool getColorStrider(QDStrider<QDColor4U>& strider, std::int32_t index = 0, std::int32_t count = -1,
                         bool mapRange = false);
    bool getEmissiveStrider(QDStrider<QDColor4U>& strider, std::int32_t index = 0, std::int32_t count = -1,
                            bool mapRange = false);
    bool getWeightStrider(QDStrider<float>& strider, std::int32_t index = 0, std::int32_t count = -1,
                          bool mapRange = false);
    bool getWeight4Strider(QDStrider<QDVector4>& strider, std::int32_t index = 0, std::int32_t count = -1,
                           bool mapRange = false);
    bool getClothWeightStrider(QDStrider<QDVector4>& strider, std::int32_t index = 0, std::int32_t count = -1,
                               bool mapRange = false);
    // Index and count are in elements of the given type, not bytes. The pointer belongs to the
    // buffer and should not be kept past the flush that ends the mapping.
    std::uint8_t* mapVertexBuffer(std::int32_t type, std::int32_t index, std::int32_t count, bool mapRange);
    std::uint8_t* mapIndexBuffer(std::int32_t index, std::int32_t count, bool mapRange);
    // The two locks are separate: writing indices alone sets one of them, and either is enough to
    // make this true.
    bool isLocked() const { return mVertexLocked || mIndexLocked; }
    // Hands everything written since the last call to GL: uploads the written
    // ranges of a client copy, or flushes them and unmaps a mapped buffer.
    void unmapBuffer();
    void flush();

    const std::vector<MappedRegion>& getMappedVertexRegions() const { return mMappedVertexRegions; }
    const std::vector<MappedRegion>& getMappedIndexRegions() const { return mMappedIndexRegions; }

    void draw(std::uint32_t mode, std::uint32_t count, std::uint32_t indicesOffset) const;
    void drawRange(std::uint32_t mode, std::uint32_t start, std::uint32_t end, std::uint32_t count,
                   std::uint32_t indicesOffset) const;
    void drawArrays(std::uint32_t mode, std::uint32_t first, std::uint32_t count) const;
    // Takes the same numbers as drawRange() apart from the mode, so a caller can test a range
    // before drawing it.
    bool validateRange(std::uint32_t start, std::uint32_t end, std::uint32_t count,
                       std::uint32_t indicesOffset) const;

    static bool sEnableVBOs;
    static bool sUseStreamDraw;
    static bool sPreferStreamDraw;
    static bool sDisableVBOMapping;
    static bool sUseVAO;
    // This and the next four fields are class-wide because GL bindings and enabled arrays belong
    // to the context and not to one buffer. Code that changes those bindings directly leaves these
    // records out of step.
    static std::uint32_t sLastMask;
    static std::uint32_t sGLRenderBuffer;
    static std::uint32_t sGLRenderIndices;
    static bool sVBOActive;
    static bool sIBOActive;
    static std::uint32_t sBindCount;
    static std::uint32_t sSetCount;
    static std::int32_t sCount;
    static std::int32_t sGLCount;
    static std::int32_t sMappedCount;
    static std::int32_t sVertexCount;
    static std::int32_t sIndexCount;
    // Byte totals are 64-bit while the counts above are 32-bit, so a sum over many buffers can
    // pass 2 GiB.
    static std::int64_t sAllocatedBytes;
    static std::int64_t sAllocatedIndexBytes;

protected:
    // Protected, so a buffer cannot live on the stack or be deleted from outside; its lifetime
    // runs through the reference count.
    ~QDVertexBuffer() override;

private:
    QDVBOPool& vertexPool() const;
    QDVBOPool& indexPool() const;
    bool createGLBuffer(std::uint32_t size);
    bool createGLIndices(std::uint32_t size);
    bool updateNumIndices(std::int32_t nindices);
    void releaseBuffer();
    void releaseIndices();
    void bindGLBuffer(bool force);
    void bindGLIndices(bool force);
    void prepareDraw() const;
    // The pointer is taken by reference so that one body can serve both targets and change the
    // member it was handed, mMappedData or mMappedIndexData.
    void unmapGLBuffer(GLenum target, std::uint8_t*& data);

    std::int32_t mNumVerts = 0;
    std::int32_t mNumIndices = 0;
    std::int32_t mSize = 0;
    std::int32_t mIndicesSize = 0;
    // Neither this nor mUsage has a default value, unlike the fields around them, so the
    // constructor must set both.
    std::uint32_t mTypeMask;
    std::int32_t mUsage;
    std::uint32_t mGLBuffer = 0;
    std::uint32_t mGLIndices = 0;
    // How far the vertex pointer of the last GL mapping was moved to reach a
    // 16-byte boundary; added to every attribute pointer of a buffer object.
    std::intptr_t mAlignedOffset = 0;
    std::intptr_t mAlignedIndexOffset = 0;
    // Client memory, the pool's client copy, the GL mapping while mapped, or
    // null (a mappable buffer between mappings).
    std::uint8_t* mMappedData = nullptr;
    std::uint8_t* mMappedIndexData = nullptr;
    bool mVertexLocked = false;
    bool mIndexLocked = false;
    // Mutable lets const methods change it, so the answer of isMappable() can differ between two
    // calls on a const buffer.
    mutable bool mMappable = false;
    // Indexed by attribute type. The zeros are merely the starting state: an absent attribute's
    // entry looks just like a block at offset 0, so check the mask with hasDataType() first.
    std::int32_t mOffsets[TYPE_MAX] = {};

    // Static because it works on whichever of the two lists it is given; the type argument records
    // which data the range belongs to.
    static void addMappedRegion(std::vector<MappedRegion>& regions, std::int32_t type, std::int32_t index,
                                std::int32_t count);

    std::vector<MappedRegion> mMappedVertexRegions;
    std::vector<MappedRegion> mMappedIndexRegions;
};

#endif
