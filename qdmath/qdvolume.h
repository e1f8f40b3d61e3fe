#ifndef QD_QDVOLUME_H
#define QD_QDVOLUME_H

#include <cstdint>
#include <istream>
#include <vector>

#include "qdalignedarray.h"
#include "qdmatrix4a.h"
#include "qdrefcount.h"
#include "qdvector3.h"
#include "qdvector4a.h"
#include "qdvolumeface.h"
#include "qdvolumeparams.h"

class QDSD;

// Face-id bits of the profile's faces; a volume keeps the OR of them.
enum : std::uint16_t
{
    PROFILE_FACE_CAP_TOP = 0x001,
    PROFILE_FACE_CAP_BOTTOM = 0x002,
    PROFILE_FACE_INNER = 0x004,
    PROFILE_FACE_CUT_START = 0x008,
    PROFILE_FACE_CUT_END = 0x010,
    PROFILE_FACE_OUTER_0 = 0x020,
    PROFILE_FACE_OUTER_1 = 0x040,
    PROFILE_FACE_OUTER_2 = 0x080,
    PROFILE_FACE_OUTER_3 = 0x100
};

// The two-dimensional cross-section of a primitive: outline points, then hole
// points, with face records saying which runs form caps, sides and cut faces.
class QDProfile
{
public:
    struct Face
    {
        std::int32_t mFirst = 0;
        std::int32_t mCount = 0;
        float mTexScaleU = 0.f;
        bool mIsCap = false;
        bool mIsFlat = false;
        std::uint16_t mFaceBit = 0;
    };

    QDProfile() = default;
    QDProfile(const QDProfile&) = delete;
    QDProfile& operator=(const QDProfile&) = delete;

    // Rebuilds the points and faces; false when nothing was dirty or the
    // parameters were rejected.
    bool generate(const QDProfileParams& params, bool path_open, float detail = 1.f, int split = 0,
                  bool is_sculpted = false, int sculpt_size = 0);
    // The point count generate would make, split points not included.
    static std::int32_t getNumPoints(const QDProfileParams& params, bool path_open, float detail = 1.f,
                                     int split = 0, bool is_sculpted = false, int sculpt_size = 0);

    std::int32_t getTotal() const { return mPointCount; }
    std::int32_t count() const { return static_cast<std::int32_t>(mPoints.size()); }
    const QDVector4a& operator[](int i) const { return mPoints[i]; }
    bool isFlat(int face) const { return mFaceList[face].mIsFlat; }
    bool isOpen() const { return mIsOpen; }
    bool isConcave() const { return mIsConcave; }
    std::int32_t getNumFaces() const { return static_cast<std::int32_t>(mFaceList.size()); }
    const Face& getFace(int i) const { return mFaceList[i]; }

    void genNGon(const QDProfileParams& params, int sides, float offset = 0.f, float bevel = 0.f,
                 float ang_scale = 1.f, int split = 0);
    void addHole(const QDProfileParams& params, bool flat, float sides, float offset, float box_hollow,
                 float ang_scale, int split = 0);

    QDAlignedArray<QDVector4a, 64> mPoints;
    std::vector<Face> mFaceList;
    bool mIsOpen = false;
    bool mIsConcave = false;
    bool mDirty = true;
    std::int32_t mOuterCount = 0;
    std::int32_t mPointCount = 2;

private:
    void addCap(std::uint16_t face_bit);
    void addFace(std::int32_t first, std::int32_t count, float scale_u, std::uint16_t face_bit, bool flat);
};

// The curve the profile is swept along: positions, rotations, scales and
// texture coordinates of the path points.
class QDPath
{
public:
    struct alignas(16) PathPt
    {
        QDMatrix4a mOrientation;
        QDVector4a mPosition;
        QDVector4a mPointScale;
        float mTexCoordT;
    };

    QDPath() = default;
    QDPath(const QDPath&) = delete;
    QDPath& operator=(const QDPath&) = delete;
    virtual ~QDPath() = default;

    virtual bool generate(const QDPathParams& params, float detail = 1.f, int split = 0,
                          bool is_sculpted = false, int sculpt_size = 0);
    static std::int32_t getNumPoints(const QDPathParams& params, float detail);

    void genNGon(const QDPathParams& params, int sides, float start_off = 0.f, float end_scale = 1.f,
                 float twist_scale = 1.f);

    bool isOpen() const { return mIsOpen; }
    float getStep() const { return mStep; }
    void setDirty() { mDirty = true; }
    std::int32_t getPathLength() const { return static_cast<std::int32_t>(mPoints.size()); }
    void resizePath(std::int32_t length) { mPoints.resize(static_cast<std::uint32_t>(length)); }
    const PathPt& operator[](int i) const { return mPoints[i]; }
    PathPt& operator[](int i) { return mPoints[i]; }

    QDAlignedArray<PathPt, 64> mPoints;
    bool mIsOpen = false;
    std::int32_t mPointCount = 0;
    bool mDirty = true;
    float mStep = 1.f;
};

static_assert(sizeof(QDPath::PathPt) == 112);

// The path of a flexible object: its points are written by the flexible
// simulation; generation only supplies a two-point default.
class QDDynamicPath : public QDPath
{
public:
    bool generate(const QDPathParams& params, float detail = 1.f, int split = 0, bool is_sculpted = false,
                  int sculpt_size = 0) override;
};

// The generated geometry of one shape at one level of detail.
class QDVolume : public QDRefCount
{
public:
    QDVolume(const QDVolumeParams& params, float detail, bool generate_single_face = false,
             bool is_unique = false);
    ~QDVolume() override;
    QDVolume(const QDVolume&) = delete;
    QDVolume& operator=(const QDVolume&) = delete;

    virtual void setMeshAssetLoaded(bool loaded);
    virtual bool isMeshAssetLoaded() const;

    bool generate();
    void createVolumeFaces();
    void regen();
    void resizePath(std::int32_t length);
    void genTangents(std::int32_t face);

    // Replace the faces by those of a compressed mesh level-of-detail block,
    // read from a stream or from memory; true when the faces were replaced.
    bool unpackVolumeFaces(std::istream& is, std::int32_t size);
    bool unpackVolumeFaces(const std::uint8_t* in, std::int32_t size);
    bool unpackVolumeFacesInternal(const QDSD& mdl);

    void sculpt(std::uint16_t sculpt_width, std::uint16_t sculpt_height, std::int8_t sculpt_components,
                const std::uint8_t* sculpt_data, std::int32_t sculpt_level, bool visible_placeholder);

    std::int32_t getNumFaces() const;
    std::int32_t getNumVolumeFaces() const { return static_cast<std::int32_t>(mFaces.size()); }
    QDVolumeFace& getVolumeFace(int i) { return mFaces[i]; }
    const QDVolumeFace& getVolumeFace(int i) const { return mFaces[i]; }

    // The queries over the faces. face is -1 for all faces or one face
    // index. Returns the face of the hit nearest to start, or -1; the outputs
    // (each may be null) describe that hit. Builds the face octrees of a
    // shared volume, and the tangents of a face when a tangent is asked for.
    std::int32_t lineSegmentIntersect(const QDVector4a& start, const QDVector4a& end, std::int32_t face = -1,
                                      QDVector4a* intersection = nullptr, QDVector2* tex_coord = nullptr,
                                      QDVector4a* normal = nullptr, QDVector4a* tangent = nullptr);
    // The outline edges of the faces selected by face_mask (bit f modulo 32
    // for face f) as seen from view_point: two points per edge, transformed by
    // mat, with their normals transformed by norm_mat and normalised.
    void generateSilhouetteVertices(std::vector<QDVector3>& vertices, std::vector<QDVector3>& normals,
                                    const QDVector3& view_point, const QDMatrix4a& mat, const QDMatrix4a& norm_mat,
                                    std::uint32_t face_mask) const;
    // The triangles of all faces; the vertex total goes to vertex_count when
    // given.
    std::int32_t getNumTriangles(std::int32_t* vertex_count = nullptr) const;

    void copyFacesTo(std::vector<QDVolumeFace>& faces) const;
    void copyFacesFrom(const std::vector<QDVolumeFace>& faces);
    void copyVolumeFaces(const QDVolume* volume);

    // Triangle counts at the detail values 1.0, 1.5, 2.5 and 4.0.
    static void getLoDTriangleCounts(const QDVolumeParams& params, std::int32_t* counts);

    const QDVolumeParams& getParams() const { return mParams; }
    float getDetail() const { return mDetail; }
    const QDProfile& getProfile() const { return *mProfilep; }
    const QDPath& getPath() const { return *mPathp; }
    const QDAlignedArray<QDVector4a, 64>& getMeshPoints() const { return mMeshPoints; }
    std::int32_t getSculptLevel() const { return mSculptLevel; }
    void setSculptLevel(std::int32_t level) { mSculptLevel = level; }
    bool isUnique() const { return mIsUnique; }
    std::uint32_t getFaceMask() const { return mFaceBits; }

    static std::int64_t sNumMeshPoints;

    std::uint32_t mFaceBits = 0;
    QDVector3 mDetailScaleBias{1.f, 1.f, 1.f};
    bool mIsUnique = false;
    float mDetail = 0.f;
    std::int32_t mSculptLevel = -2;
    float mArea = 1.f;
    bool mMeshAssetLoaded = false;
    QDVolumeParams mParams;
    QDPath* mPathp = nullptr;
    QDProfile* mProfilep = nullptr;
    QDAlignedArray<QDVector4a, 64> mMeshPoints;
    bool mSingleFaceOnly = false;
    std::vector<QDVolumeFace> mFaces;
    void* mHullPoints = nullptr;
    void* mHullIndices = nullptr;

    void sculptGenerateMapVertices(std::uint16_t sculpt_width, std::uint16_t sculpt_height,
                                   std::int8_t sculpt_components, const std::uint8_t* sculpt_data,
                                   std::uint8_t sculpt_type);

private:
    void resizeMeshPoints(std::uint32_t count);
    void sculptGeneratePlaceholder();
    float sculptGetSurfaceArea() const;
};

#endif
