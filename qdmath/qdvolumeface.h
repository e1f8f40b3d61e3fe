#ifndef QD_QDVOLUMEFACE_H
#define QD_QDVOLUMEFACE_H

#include <cstdint>
#include <vector>

#include "qdjointrigginginfo.h"
#include "qdpointer.h"
#include "qdrefcount.h"
#include "qdvector2.h"
#include "qdvector3.h"
#include "qdvector4a.h"

class QDVolume;
class QDVolumeTriangle;
template <class T> class QDOctreeRoot;

// The process-wide GL debugging flag: false at start, set by the application
// when GL debugging is requested for the run. A freshly built face octree is
// validated while it is set.
extern std::int32_t gDebugGL;

// Derives one tangent per vertex of an indexed triangle list, with the
// handedness of the texture mapping in w. The normals are expected to be of
// unit length.
void CalculateTangentArray(std::uint32_t vertexCount, const QDVector4a* positions, const QDVector4a* normals,
                           const QDVector2* texCoords, std::uint32_t triangleCount,
                           const std::uint16_t* indices, QDVector4a* tangents);

// One renderable face of a volume: an indexed triangle list with positions,
// normals and texture coordinates in one aligned block, optional tangents and
// weights, bounds, edge adjacency and a lazily built triangle octree.
class QDVolumeFace
{
public:
    enum
    {
        SINGLE_MASK = 0x0001,
        CAP_MASK = 0x0002,
        END_MASK = 0x0004,
        SIDE_MASK = 0x0008,
        INNER_MASK = 0x0010,
        OUTER_MASK = 0x0020,
        HOLLOW_MASK = 0x0040,
        OPEN_MASK = 0x0080,
        FLAT_MASK = 0x0100,
        TOP_MASK = 0x0200,
        BOTTOM_MASK = 0x0400
    };

    enum
    {
        FACE_CAP = CAP_MASK,
        FACE_END = END_MASK,
        FACE_SIDE = SIDE_MASK,
        FACE_INNER = INNER_MASK,
        FACE_OUTER = OUTER_MASK,
        FACE_HOLLOW = HOLLOW_MASK,
        FACE_OPEN = OPEN_MASK,
        FACE_FLAT = FLAT_MASK,
        FACE_TOP = TOP_MASK,
        FACE_BOTTOM = BOTTOM_MASK
    };

    // One vertex of the older vertex-record form: position and normal in an
    // owned aligned block, and a texture coordinate. Copies are deep.
    class VertexData
    {
    public:
        VertexData();
        VertexData(const VertexData& rhs);
        VertexData& operator=(const VertexData& rhs);
        ~VertexData();

        QDVector4a& getPosition() { return mData[POSITION]; }
        const QDVector4a& getPosition() const { return mData[POSITION]; }
        QDVector4a& getNormal() { return mData[NORMAL]; }
        const QDVector4a& getNormal() const { return mData[NORMAL]; }
        void setPosition(const QDVector4a& pos) { mData[POSITION] = pos; }
        void setNormal(const QDVector4a& norm) { mData[NORMAL] = norm; }

        // Lexicographic over position x, y, z, normal x, y, z, then u, v; a
        // component that is not a number differs and is not smaller.
        bool operator<(const VertexData& rhs) const;

        QDVector2 mTexCoord;

    private:
        enum
        {
            POSITION = 0,
            NORMAL = 1
        };
        QDVector4a* mData = nullptr;
    };

    // A vertex record with its index in the face being built.
    class VertexMapData : public VertexData
    {
    public:
        // Positions and normals within 0.00001 on x, y and z, texture
        // coordinates exactly equal.
        bool operator==(const VertexData& rhs) const;

        struct ComparePosition
        {
            bool operator()(const QDVector3& a, const QDVector3& b) const;
        };

        std::uint16_t mIndex = 0;
    };

    QDVolumeFace();
    QDVolumeFace(const QDVolumeFace& src);
    QDVolumeFace& operator=(const QDVolumeFace& src);
    ~QDVolumeFace();

    // Rebuilds the face from the volume's point grid as a cap or a side.
    bool create(QDVolume* volume, bool partial_build = false);
    bool createCap(QDVolume* volume, bool partial_build = false);
    bool createUnCutCubeCap(QDVolume* volume, bool partial_build = false);
    bool createSide(QDVolume* volume, bool partial_build = false);

    // Replace the storage by a fresh block for the given count; on an
    // allocation failure the pointers are null and the counts 0.
    void resizeVertices(std::int32_t num_verts);
    void resizeIndices(std::int32_t num_indices);
    void pushVertex(const QDVector4a& pos, const QDVector4a& norm, const QDVector2& tc);
    void fillFromLegacyData(std::vector<VertexData>& verts, std::vector<std::uint16_t>& indices);

    // 16-byte aligned arrays of the face's vertex count; false when the
    // allocation failed (the array is then null).
    bool allocateTangents(std::int32_t num_verts);
    bool allocateWeights(std::int32_t num_verts);

    // Reorders the triangles for the vertex cache and renumbers the vertices
    // in order of first use. False when memory ran out.
    bool cacheOptimize();
    // Welds vertices equal within a tolerance; normals weld when their dot
    // product exceeds angleCutoff (or, above 1, when they are equal).
    void optimize(float angleCutoff = 0.95f);
    // Removes duplicate vertices through the mesh optimiser.
    void remap();

    void createOctree(float scaler = 0.25f, const QDVector4a& center = QDVector4a(0.f, 0.f, 0.f),
                      const QDVector4a& size = QDVector4a(0.5f, 0.5f, 0.5f));
    QDOctreeRoot<QDVolumeTriangle>* getOctree() const { return mOctree; }
    void destroyOctree();

    // Frees vertex block, indices, tangents and weights and the octree; the
    // counts are left as they were.
    void freeData();

    std::int32_t mFaceID = 0;
    std::uint32_t mKindMask = 0;
    std::int32_t mStartS = 0;
    std::int32_t mStartT = 0;
    std::int32_t mCountS = 0;
    std::int32_t mCountT = 0;

    // Two vectors (minimum, maximum) then the centre, in one block.
    QDVector4a* mExtents = nullptr;
    QDVector4a* mCenter = nullptr;
    QDVector2 mTexCoordExtents[2];

    std::int32_t mNumVertices = 0;
    std::int32_t mNumAllocatedVertices = 0;
    std::int32_t mNumIndices = 0;

    QDVector4a* mPositions = nullptr;
    QDVector4a* mNormals = nullptr;
    QDVector4a* mTangents = nullptr;
    QDVector2* mTexCoords = nullptr;
    std::uint16_t* mIndices = nullptr;

    // The face's copy in video memory; the render code owns its type.
    QDPointer<QDRefCount> mVertexBuffer;

    std::vector<std::int32_t> mEdge;

    QDVector4a* mWeights = nullptr;
    bool mWeightsCleaned = false;

    QDJointRiggingInfoTab mJointRiggingInfoTab;

    bool mOptimized = false;

    QDOctreeRoot<QDVolumeTriangle>* mOctree = nullptr;
    QDVolumeTriangle* mOctreeTriangles = nullptr;
    // Set by createOctree: deletes mOctree and the triangle records, which
    // the octree code alone knows how to destroy.
    void (*mOctreeRelease)(QDVolumeFace& face) = nullptr;

private:
    void allocateExtents();
    void freeTangents();
    void freeWeights();
    void freeIndices();
    void freeVertexBlock();
};

#endif
