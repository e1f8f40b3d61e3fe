/*
 * Builds the triangles of one face of a volume and reworks them afterwards. The builders read the
 * volume's mesh points as rings, one ring of profile points for each path point, and turn a run of
 * them into positions, texture coordinates, indices, normals and bounds. Welding, remapping and
 * cache reordering then rewrite those arrays in place, and a free function derives tangents from
 * them. Positions, normals and texture coordinates share one allocation owned through mPositions,
 * so the other two pointers are never freed by themselves. Code that replaces the vertex block
 * also destroys the octree, and frees or rebuilds the tangents, because both belong to the old
 * vertices.
 */
#include "qdvolumeface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <vector>

#include "qdalignedarray.h"
#include "qderror.h"
#include "qdmeshoptimizer.h"
#include "qdvcachelru.h"
#include "qdvolume.h"

std::int32_t gDebugGL = 0;

namespace
{

// Bytes of a vertex block for n vertices: positions and normals of 16 bytes
// each, then texture coordinates of 8 bytes rounded up to whole 16 bytes.
std::size_t vertexBlockBytes(std::size_t n)
{
    // For n = 3 this is 96 bytes of positions and normals plus 24 bytes of texture coordinates
    // rounded up to 32, 128 in total. The rounding lets the texture coordinates be copied in whole
    // 16-byte steps without running past the block.
    return 32 * n + ((8 * n + 15) & ~std::size_t(15));
}

std::size_t round16(std::size_t bytes)
{
    return (bytes + 15) & ~std::size_t(15);
}

void copy16(void* dst, const void* src, std::size_t bytes)
{
    // The size test keeps empty copies away from memcpyNonAliased16, so a count of zero may come
    // with null pointers. Callers pass sizes that are already multiples of 16, using round16 where
    // the element size does not guarantee it.
    if (bytes)
    {
        QDVector4a::memcpyNonAliased16(static_cast<float*>(dst), static_cast<const float*>(src), bytes);
    }
}

// The three pointers into one vertex block of the given capacity.
struct VertexBlock
{
    QDVector4a* positions = nullptr;
    QDVector4a* normals = nullptr;
    QDVector2* texCoords = nullptr;

    // Leaves the three pointers null when the capacity is zero or the allocation fails, and
    // reports both as false. Callers for which zero is a valid size, such as remap, have to test
    // it before calling. The caller takes ownership of the block and frees it through positions
    // alone.
    bool allocate(std::size_t capacity)
    {
        void* block = capacity ? qd_aligned_malloc<64>(vertexBlockBytes(capacity)) : nullptr;
        if (!block)
        {
            return false;
        }
        positions = static_cast<QDVector4a*>(block);
        // The arrays are spaced by capacity, not by the number of vertices in use. Growing a face
        // therefore means copying each array separately into its new place.
        normals = positions + capacity;
        texCoords = reinterpret_cast<QDVector2*>(normals + capacity);
        return true;
    }
};

// The integer part of a float, with values an integer cannot hold (and NaN)
// pinned so that the conversion is defined.
std::int64_t truncToInt(float f)
{
    // NaN is the one value that differs from itself. optimize produces it when the bounds have no
    // extent along an axis, because the offset and the range are then both 0.
    if (!(f == f))
    {
        return 0;
    }
    // The limit lies just under 2^63, about 9.22e18, so the clamped value fits a signed 64-bit
    // integer.
    constexpr float kLimit = 9.0e18f;
    return static_cast<std::int64_t>(std::clamp(f, -kLimit, kLimit));
}

// Compares x, y and z and ignores the fourth component. The negated test makes a NaN difference
// count as too far apart, so a vertex with a NaN coordinate matches nothing, not even itself.
bool within3(const QDVector4a& a, const QDVector4a& b, float tolerance)
{
    for (int i = 0; i < 3; ++i)
    {
        if (!(std::fabs(a[i] - b[i]) < tolerance))
        {
            return false;
        }
    }
    return true;
}

// Expects extents to have been seeded with a first point already. The builders do that at index 0,
// since starting from the default box would keep the bounds from ever being smaller than it.
void growBounds(QDVector4a* extents, const QDVector4a& p)
{
    extents[0].setMin(extents[0], p);
    extents[1].setMax(extents[1], p);
}

// Takes the midpoint of the box rather than the average of the points, so it has to run after the
// last growBounds call.
void setCenter(QDVector4a* extents, QDVector4a* center)
{
    center->setAdd(extents[0], extents[1]);
    center->mul(0.5f);
}

} // namespace

// ---------------------------------------------------------------------------

QDVolumeFace::VertexData::VertexData()
{
    // Position and normal live in a separate 16-byte aligned allocation, so each object owns heap
    // memory and needs the deep copies below.
    mData = static_cast<QDVector4a*>(qd_aligned_malloc<16>(2 * sizeof(QDVector4a)));
    if (!mData)
    {
        throw std::bad_alloc();
    }
    mData[POSITION].clear();
    mData[NORMAL].clear();
}

QDVolumeFace::VertexData::VertexData(const VertexData& rhs) : VertexData()
{
    mData[POSITION] = rhs.mData[POSITION];
    mData[NORMAL] = rhs.mData[NORMAL];
    mTexCoord = rhs.mTexCoord;
}

QDVolumeFace::VertexData& QDVolumeFace::VertexData::operator=(const VertexData& rhs)
{
    if (this != &rhs)
    {
        // Storage is normally reused, and it is allocated only when this object has none. The
        // self-assignment test above avoids pointless work on the same buffers.
        if (!mData)
        {
            mData = static_cast<QDVector4a*>(qd_aligned_malloc<16>(2 * sizeof(QDVector4a)));
            if (!mData)
            {
                throw std::bad_alloc();
            }
        }
        mData[POSITION] = rhs.mData[POSITION];
        mData[NORMAL] = rhs.mData[NORMAL];
        mTexCoord = rhs.mTexCoord;
    }
    return *this;
}

QDVolumeFace::VertexData::~VertexData()
{
    qd_aligned_free(mData);
    mData = nullptr;
}

// Orders lexicographically by position, then normal, then texture coordinate, using exact
// comparison. The first pair of values that differs decides; for example, equal positions with
// normals differing in x are ordered by that x alone.
bool QDVolumeFace::VertexData::operator<(const VertexData& rhs) const
{
    const float lhsValues[8] = {getPosition()[0], getPosition()[1], getPosition()[2], getNormal()[0],
                                getNormal()[1],   getNormal()[2],   mTexCoord.mV[VX], mTexCoord.mV[VY]};
    const float rhsValues[8] = {rhs.getPosition()[0], rhs.getPosition()[1], rhs.getPosition()[2],
                                rhs.getNormal()[0],   rhs.getNormal()[1],   rhs.getNormal()[2],
                                rhs.mTexCoord.mV[VX], rhs.mTexCoord.mV[VY]};
    for (int i = 0; i < 8; ++i)
    {
        if (!(lhsValues[i] == rhsValues[i]))
        {
            return lhsValues[i] < rhsValues[i];
        }
    }
    return false;
}

// Position and normal match within a tolerance, while the texture coordinates are compared through
// their own equality operator. Being tolerant, this relation is not transitive and does not agree
// with the exact ordering of operator<.
bool QDVolumeFace::VertexMapData::operator==(const VertexData& rhs) const
{
    return within3(getPosition(), rhs.getPosition(), QD_APPROXIMATELY_ZERO) && mTexCoord == rhs.mTexCoord &&
           within3(getNormal(), rhs.getNormal(), QD_APPROXIMATELY_ZERO);
}

// A strict ordering by x, then y, then z with exact comparison, so it can serve as the comparator
// of an ordered container. Positions that differ by a rounding error count as different keys.
bool QDVolumeFace::VertexMapData::ComparePosition::operator()(const QDVector3& a, const QDVector3& b) const
{
    if (a.mV[VX] != b.mV[VX])
    {
        return a.mV[VX] < b.mV[VX];
    }
    if (a.mV[VY] != b.mV[VY])
    {
        return a.mV[VY] < b.mV[VY];
    }
    return a.mV[VZ] < b.mV[VZ];
}

// ---------------------------------------------------------------------------

QDVolumeFace::QDVolumeFace()
{
    allocateExtents();
}

QDVolumeFace::QDVolumeFace(const QDVolumeFace& src)
{
    // The assignment that follows writes into mExtents and mCenter, so their storage has to exist
    // before it runs.
    allocateExtents();
    *this = src;
}

QDVolumeFace& QDVolumeFace::operator=(const QDVolumeFace& src)
{
    if (this == &src)
    {
        return *this;
    }

    mFaceID = src.mFaceID;
    mKindMask = src.mKindMask;
    mStartS = src.mStartS;
    mStartT = src.mStartT;
    mCountS = src.mCountS;
    mCountT = src.mCountT;
    mExtents[0] = src.mExtents[0];
    mExtents[1] = src.mExtents[1];
    *mCenter = *src.mCenter;

    // The counts are zeroed before the arrays are freed, so the face describes an empty mesh until
    // the resizes below succeed.
    mNumVertices = 0;
    mNumIndices = 0;
    freeData();

    // A source whose data was freed keeps its counts; it copies as empty.
    resizeVertices(src.mPositions ? src.mNumVertices : 0);
    // Sizing from the pointer as well as the count keeps a source with a stale count from being
    // read through null.
    resizeIndices(src.mIndices ? src.mNumIndices : 0);

    // A failed allocation leaves a count of 0 and nothing to copy into.
    if (mNumVertices && src.mNumVertices)
    {
        // Positions, normals, tangents and weights all take 16 bytes for each vertex, so this one
        // size serves for the four copies.
        const std::size_t vertBytes = std::size_t(mNumVertices) * sizeof(QDVector4a);
        copy16(mPositions, src.mPositions, vertBytes);
        if (src.mNormals)
        {
            copy16(mNormals, src.mNormals, vertBytes);
        }
        if (src.mTexCoords)
        {
            copy16(mTexCoords, src.mTexCoords, round16(std::size_t(mNumVertices) * sizeof(QDVector2)));
        }
        // A face without normals or texture coordinates copies as one without
        // them, rather than with arrays of undefined values.
        if (!src.mNormals)
        {
            // Only the pointer is dropped. Its memory is part of the block held by mPositions and
            // is released together with it.
            mNormals = nullptr;
        }
        if (!src.mTexCoords)
        {
            mTexCoords = nullptr;
        }

        // Tangents and weights are optional extras. If their allocation fails, the copy goes on
        // without them instead of failing as a whole.
        if (src.mTangents && allocateTangents(mNumVertices))
        {
            copy16(mTangents, src.mTangents, vertBytes);
        }
        else
        {
            freeTangents();
        }

        if (src.mWeights && allocateWeights(mNumVertices))
        {
            copy16(mWeights, src.mWeights, vertBytes);
            mWeightsCleaned = src.mWeightsCleaned;
        }
        else
        {
            freeWeights();
            mWeightsCleaned = false;
        }
    }

    if (mNumIndices)
    {
        // The copy is rounded up to 16 bytes: 3 indices take 6 bytes and copy as 16. Both index
        // buffers therefore have to be allocated with that padding, as the allocations in optimize
        // and remap are.
        copy16(mIndices, src.mIndices, round16(std::size_t(mNumIndices) * sizeof(std::uint16_t)));
    }
    else
    {
        freeIndices();
    }

    mOptimized = src.mOptimized;
    return *this;
}

QDVolumeFace::~QDVolumeFace()
{
    // mCenter points into the mExtents allocation, so it is cleared here and never freed
    // separately.
    qd_aligned_free(mExtents);
    mExtents = nullptr;
    mCenter = nullptr;
    freeData();
}

void QDVolumeFace::allocateExtents()
{
    // One allocation holds three vectors: the minimum corner, the maximum corner and the centre.
    // Failure throws instead of leaving null, because the builders and the assignment write to the
    // box without testing it.
    mExtents = static_cast<QDVector4a*>(qd_aligned_malloc<16>(3 * sizeof(QDVector4a)));
    if (!mExtents)
    {
        throw std::bad_alloc();
    }
    mExtents[0].splat(-0.5f);
    mExtents[1].splat(0.5f);
    mCenter = mExtents + 2;
    // Not part of the default box, but never left as stale memory.
    mCenter->clear();
}

// Leaves mNumVertices as it was. Callers that want an empty face reset the count themselves, and
// those that install a new block set the pointers, the count and the capacity afterwards.
void QDVolumeFace::freeVertexBlock()
{
    qd_aligned_free(mPositions);
    mPositions = nullptr;
    mNormals = nullptr;
    mTexCoords = nullptr;
    // The capacity went with the block: a later pushVertex must allocate.
    mNumAllocatedVertices = 0;
}

void QDVolumeFace::freeTangents()
{
    qd_aligned_free(mTangents);
    mTangents = nullptr;
}

void QDVolumeFace::freeWeights()
{
    qd_aligned_free(mWeights);
    mWeights = nullptr;
}

void QDVolumeFace::freeIndices()
{
    qd_aligned_free(mIndices);
    mIndices = nullptr;
}

// Frees everything except the bounds, and keeps the counts. A face in this state has null arrays
// with nonzero counts, which is why the copy assignment tests the source pointers as well.
void QDVolumeFace::freeData()
{
    freeVertexBlock();
    freeIndices();
    freeTangents();
    freeWeights();
    destroyOctree();
}

void QDVolumeFace::destroyOctree()
{
    // The release callback receives the face while the octree pointers are still set, so it can
    // reach what it has to free. They are cleared afterwards, which makes a second call do
    // nothing.
    if (mOctreeRelease)
    {
        mOctreeRelease(*this);
    }
    mOctreeRelease = nullptr;
    mOctree = nullptr;
    mOctreeTriangles = nullptr;
}

bool QDVolumeFace::allocateTangents(std::int32_t num_verts)
{
    // The old array goes first, so the result is either an array of the requested size with
    // undefined contents or null. A count of zero or less just frees and returns false.
    freeTangents();
    if (num_verts > 0)
    {
        mTangents = static_cast<QDVector4a*>(
            qd_aligned_malloc<16>(static_cast<std::size_t>(num_verts) * sizeof(QDVector4a)));
    }
    return mTangents != nullptr;
}

bool QDVolumeFace::allocateWeights(std::int32_t num_verts)
{
    freeWeights();
    if (num_verts > 0)
    {
        mWeights = static_cast<QDVector4a*>(
            qd_aligned_malloc<16>(static_cast<std::size_t>(num_verts) * sizeof(QDVector4a)));
    }
    return mWeights != nullptr;
}

// Appends one vertex and grows the block when it is full. If the block cannot grow, the face stays
// as it was and a warning is logged; there is no return value, so a caller such as optimize
// detects the failure by comparing mNumVertices before and after.
void QDVolumeFace::pushVertex(const QDVector4a& pos, const QDVector4a& norm, const QDVector2& tc)
{
    if (mNumVertices >= mNumAllocatedVertices || !mPositions)
    {
        // Capacity grows as 2 * (n + 1), giving 2, 6, 14 and so on from an empty face, so a long
        // series of appends copies each vertex only a few times on average. The + 1 lets an empty
        // face grow at all.
        const std::size_t capacity = 2 * (static_cast<std::size_t>(mNumVertices) + 1);
        VertexBlock block;
        // mNumAllocatedVertices is a 32-bit signed value, so a larger capacity is refused before
        // anything is allocated.
        if (capacity > std::size_t(std::numeric_limits<std::int32_t>::max()) || !block.allocate(capacity))
        {
            QD_LOG_WARN("QDVOLUME") << "Failed to allocate " << capacity << " vertices";
            return;
        }
        if (mPositions && mNumVertices > 0)
        {
            const std::size_t vertBytes = std::size_t(mNumVertices) * sizeof(QDVector4a);
            copy16(block.positions, mPositions, vertBytes);
            copy16(block.normals, mNormals, vertBytes);
            copy16(block.texCoords, mTexCoords, round16(std::size_t(mNumVertices) * sizeof(QDVector2)));
        }
        // The old block is released only after its contents were copied. Octree and tangents go
        // with it, since both were made for the previous vertex arrays.
        destroyOctree();
        freeTangents();
        qd_aligned_free(mPositions);
        mPositions = block.positions;
        mNormals = block.normals;
        mTexCoords = block.texCoords;
        mNumAllocatedVertices = static_cast<std::int32_t>(capacity);
    }

    mPositions[mNumVertices] = pos;
    mNormals[mNumVertices] = norm;
    mTexCoords[mNumVertices] = tc;
    ++mNumVertices;
}

void QDVolumeFace::fillFromLegacyData(std::vector<VertexData>& verts, std::vector<std::uint16_t>& indices)
{
    resizeVertices(static_cast<std::int32_t>(verts.size()));
    resizeIndices(static_cast<std::int32_t>(indices.size()));

    // The loops run to the face's own counts rather than the vector sizes, so a resize that failed
    // and left a count of 0 copies nothing.
    for (std::int32_t i = 0; i < mNumVertices; ++i)
    {
        mPositions[i] = verts[i].getPosition();
        mNormals[i] = verts[i].getNormal();
        mTexCoords[i] = verts[i].mTexCoord;
    }
    for (std::int32_t i = 0; i < mNumIndices; ++i)
    {
        mIndices[i] = indices[i];
    }
}

// ---------------------------------------------------------------------------
// Builders

bool QDVolumeFace::createCap(QDVolume* volume, bool partial_build)
{
    const QDVolumeParams& params = volume->getParams();
    // A full square swept along an uncut straight path gets a regular grid instead of a fan. The
    // exact float comparisons are deliberate in effect: any cut at all, however small, takes the
    // general route below.
    if (!(mKindMask & HOLLOW_MASK) && !(mKindMask & OPEN_MASK) && params.getPathParams().getBegin() == 0.f &&
        params.getPathParams().getEnd() == 1.f &&
        params.getProfileParams().getCurveType() == QD_PCODE_PROFILE_SQUARE &&
        params.getPathParams().getCurveType() == QD_PCODE_PATH_LINE)
    {
        return createUnCutCubeCap(volume, partial_build);
    }

    const QDProfile& profile = volume->getProfile();
    const QDAlignedArray<QDVector4a, 64>& mesh = volume->getMeshPoints();
    const std::int32_t n = profile.count();
    const bool solid = !(mKindMask & HOLLOW_MASK) && !(mKindMask & OPEN_MASK);
    const bool top = (mKindMask & TOP_MASK) != 0;

    // A solid cap gains one extra vertex at its centre. With n = 5 profile points that gives 6
    // vertices and 4 triangles, or 12 indices. A hollow or open cap uses the n points alone and
    // yields n - 2 triangles.
    const std::int32_t num_vertices = solid ? n + 1 : n;
    const std::int32_t num_indices = std::max(0, solid ? 3 * (n - 1) : 3 * (n - 2));

    // The top cap reads the last ring of the mesh: with 2 path points and 5 points in each ring it
    // starts at 5. The bottom cap starts at mStartS. The 64-bit sum in the test below keeps offset
    // + n from overflowing before it is compared with the mesh size.
    const std::int32_t offset = top ? (volume->getPath().getPathLength() - 1) * profile.getTotal() : mStartS;
    if (n <= 0 || offset < 0 || std::int64_t(offset) + n > std::int64_t(mesh.size()))
    {
        QD_LOG_WARN("QDVOLUME") << "Cap face " << mFaceID << " lies outside the volume's points";
        resizeVertices(0);
        resizeIndices(0);
        return false;
    }

    resizeVertices(num_vertices);
    resizeIndices(num_indices);
    if (mNumVertices != num_vertices || mNumIndices != num_indices)
    {
        return false;
    }

    QDVector2 tcMin, tcMax;
    for (std::int32_t i = 0; i < n; ++i)
    {
        const QDVector4a& p = profile.mPoints[i];
        // V runs in opposite directions on the two caps, since they are looked at from opposite
        // sides. Texture coordinates come from the untransformed profile, so twist, taper and
        // shear of the path do not distort them.
        QDVector2 tc = top ? QDVector2(p[0] + 0.5f, p[1] + 0.5f) : QDVector2(p[0] + 0.5f, 0.5f - p[1]);
        mPositions[i] = mesh[offset + i];
        mTexCoords[i] = tc;
        if (i == 0)
        {
            mExtents[0] = mPositions[0];
            mExtents[1] = mPositions[0];
            tcMin = tc;
            tcMax = tc;
        }
        else
        {
            growBounds(mExtents, mPositions[i]);
            tcMin.set(std::min(tcMin.mV[VX], tc.mV[VX]), std::min(tcMin.mV[VY], tc.mV[VY]));
            tcMax.set(std::max(tcMax.mV[VX], tc.mV[VX]), std::max(tcMax.mV[VY], tc.mV[VY]));
        }
    }
    setCenter(mExtents, mCenter);

    if (solid)
    {
        // The centre vertex is the middle of the bounding box and takes the middle of the texture
        // range, so on an uneven outline it is not the centroid.
        mPositions[n] = *mCenter;
        mTexCoords[n] = (tcMin + tcMax) * 0.5f;
    }

    std::int32_t written = 0;
    if (num_vertices >= 3)
    {
        if (!(mKindMask & HOLLOW_MASK))
        {
            // The fan pivots on the last vertex. For a solid cap that is the added centre; for an
            // open cap without a hole it is the last profile point. Swapping the other two corners
            // between top and bottom makes each cap face outwards.
            const std::uint16_t a = static_cast<std::uint16_t>(num_vertices - 1);
            for (std::int32_t k = 0; k < num_vertices - 2; ++k)
            {
                mIndices[written++] = a;
                mIndices[written++] = static_cast<std::uint16_t>(top ? k : k + 1);
                mIndices[written++] = static_cast<std::uint16_t>(top ? k + 1 : k);
            }
        }
        else
        {
            // Twice the signed area of a triangle in the profile plane, positive when its corners
            // run anticlockwise. The sign shows whether a candidate triangle would fold over.
            auto area = [](const QDVector4a& x, const QDVector4a& y, const QDVector4a& z)
            { return (y[0] - x[0]) * (z[1] - x[1]) - (y[1] - x[1]) * (z[0] - x[0]); };
            // The outline is stored from the front of the profile and the hole from the back, so
            // the two cursors walk towards each other and bridge the gap with triangles. Each step
            // moves one cursor by one, which gives n - 2 triangles, exactly the number of indices
            // reserved.
            std::int32_t i = 0;
            std::int32_t c = n - 1;
            while (c - i > 1 && written + 3 <= num_indices)
            {
                const QDVector4a& A = profile.mPoints[i];
                const QDVector4a& B = profile.mPoints[c];
                const QDVector4a& C = profile.mPoints[i + 1];
                const QDVector4a& D = profile.mPoints[c - 1];
                bool useC;
                // A and C are consecutive points at the front cursor, B and D at the back cursor.
                // Advancing to C is ruled out when triangle A, C, B turns the wrong way or when
                // the quad left over would be folded at B, C, D.
                if (area(A, C, B) < 0.f || area(B, C, D) < 0.f)
                {
                    useC = false;
                }
                else if (area(A, D, C) < 0.f || area(A, D, B) < 0.f)
                {
                    useC = true;
                }
                else
                {
                    // Both choices are valid here, so the shorter of the two edges A-C and B-D is
                    // consumed. This keeps the cursors level when outline and hole have different
                    // point densities.
                    QDVector4a ac, bd;
                    ac.setSub(A, C);
                    bd.setSub(B, D);
                    useC = ac.getLengthSquared3() < bd.getLengthSquared3();
                }
                if (useC)
                {
                    mIndices[written++] = static_cast<std::uint16_t>(i);
                    mIndices[written++] = static_cast<std::uint16_t>(top ? i + 1 : c);
                    mIndices[written++] = static_cast<std::uint16_t>(top ? c : i + 1);
                    ++i;
                }
                else
                {
                    mIndices[written++] = static_cast<std::uint16_t>(i);
                    mIndices[written++] = static_cast<std::uint16_t>(top ? c - 1 : c);
                    mIndices[written++] = static_cast<std::uint16_t>(top ? c : c - 1);
                    --c;
                }
            }
        }
    }
    mNumIndices = written;

    QDVector4a normal(0.f, 0.f, 1.f);
    if (written >= 3)
    {
        // One normal serves the whole flat cap and comes from its first triangle. Because the
        // index order already depends on the side, the cross product points outwards for top and
        // bottom alike.
        QDVector4a e1, e2;
        e1.setSub(mPositions[mIndices[1]], mPositions[mIndices[0]]);
        e2.setSub(mPositions[mIndices[2]], mPositions[mIndices[0]]);
        normal.setCross3(e1, e2);
        if (normal.getLengthSquared3() > 0.00001f)
        {
            normal.normalize3fast();
        }
        else
        {
            // A first triangle with almost no area gives no usable direction, so the normal falls
            // back to the z axis and keeps only the sign of the cross product.
            normal.set(0.f, 0.f, normal[2] >= 0.f ? 1.f : -1.f);
        }
    }
    for (std::int32_t i = 0; i < mNumVertices; ++i)
    {
        mNormals[i] = normal;
    }
    return true;
}

bool QDVolumeFace::createUnCutCubeCap(QDVolume* volume, bool partial_build)
{
    const QDProfile& profile = volume->getProfile();
    const QDAlignedArray<QDVector4a, 64>& mesh = volume->getMeshPoints();
    const std::int32_t n = profile.count();
    // Grid steps along each side of the square. The profile repeats its first point at the end, so
    // 5 points give g = 1 and 17 points give g = 4, with corners at 0, g, 2g and 3g.
    const std::int32_t g = std::max(0, (n - 1) / 4);
    const bool top = (mKindMask & TOP_MASK) != 0;

    const std::int32_t offset = top ? (volume->getPath().getPathLength() - 1) * profile.getTotal() : mStartS;
    // The highest mesh point read is offset + 3 * g, so that is the one tested against the mesh
    // size.
    if (n <= 0 || offset < 0 || std::int64_t(offset) + 3 * g >= std::int64_t(mesh.size()))
    {
        QD_LOG_WARN("QDVOLUME") << "Cap face " << mFaceID << " lies outside the volume's points";
        resizeVertices(0);
        resizeIndices(0);
        return false;
    }

    QDVector4a corners[4];
    QDVector2 cornerTC[4];
    for (int k = 0; k < 4; ++k)
    {
        corners[k] = mesh[offset + k * g];
        const QDVector4a& p = profile.mPoints[k * g];
        cornerTC[k].set(p[0] + 0.5f, 0.5f - p[1]);
    }

    QDVector4a e1, e2, normal;
    e1.setSub(corners[1], corners[0]);
    e2.setSub(corners[2], corners[1]);
    normal.setCross3(e1, e2);
    normal.normalize3fast();
    if (top)
    {
        // Exchanging corner 0 with 3 and 1 with 2 reverses the texture along the direction from
        // corner 0 to corner 3. For the bottom cap the texture stays as it is and the normal is
        // turned round instead.
        std::swap(cornerTC[0], cornerTC[3]);
        std::swap(cornerTC[1], cornerTC[2]);
    }
    else
    {
        normal.negate();
    }

    const std::int32_t r = g + 1;
    resizeVertices(r * r);
    if (mNumVertices != r * r)
    {
        return false;
    }

    QDVector4a along, across;
    // The grid is interpolated from corner 0 along its two adjacent sides, so corner 2 is used for
    // the normal only and the cap is a parallelogram. Index a * r + b moves towards corner 1 with
    // a and towards corner 3 with b.
    along.setSub(corners[3], corners[0]);
    across.setSub(corners[1], corners[0]);
    const QDVector2 tcAlong = cornerTC[3] - cornerTC[0];
    const QDVector2 tcAcross = cornerTC[1] - cornerTC[0];

    for (std::int32_t a = 0; a <= g; ++a)
    {
        // A single-point grid has no steps to divide.
        const float wa = g ? float(a) / float(g) : 0.f;
        for (std::int32_t b = 0; b <= g; ++b)
        {
            const float wb = g ? float(b) / float(g) : 0.f;
            const std::int32_t idx = a * r + b;
            QDVector4a t1, t2;
            t1.setMul(along, wb);
            t2.setMul(across, wa);
            mPositions[idx].setAdd(corners[0], t1);
            mPositions[idx].add(t2);
            mNormals[idx] = normal;
            mTexCoords[idx] = cornerTC[0] + tcAlong * wb + tcAcross * wa;
            if (idx == 0)
            {
                mExtents[0] = mPositions[0];
                mExtents[1] = mPositions[0];
            }
            else
            {
                growBounds(mExtents, mPositions[idx]);
            }
        }
    }
    setCenter(mExtents, mCenter);

    // A partial build refreshes positions, normals, texture coordinates and bounds, then stops, so
    // indices and mEdge are not rewritten.
    if (partial_build)
    {
        return true;
    }

    // Six indices for each of the g * g cells: with g = 4 there are 25 vertices and 96 indices.
    const std::int32_t num_indices = 6 * g * g;
    resizeIndices(num_indices);
    if (mNumIndices != num_indices)
    {
        return false;
    }
    if (!volume->isMeshAssetLoaded())
    {
        try
        {
            mEdge.resize(num_indices);
        }
        catch (const std::bad_alloc&)
        {
            QD_LOG_WARN("QDVOLUME") << "Resize of mEdge to " << num_indices << " failed";
            return false;
        }
    }
    // mEdge is not resized here once a mesh asset is loaded, so it may be shorter than the index
    // list. Edges are written only when all of them fit.
    const bool writeEdges = mEdge.size() >= std::size_t(num_indices);

    std::int32_t cur = 0;
    for (std::int32_t i = 0; i < g; ++i)
    {
        for (std::int32_t j = 0; j < g; ++j)
        {
            const std::int32_t v = i + j * r;
            std::int32_t tri[6];
            if (top)
            {
                // Both orders split the cell along the diagonal from v to v + r + 1. The bottom
                // order is the reverse of the top one, which matches the negated normal.
                const std::int32_t t[6] = {v, v + r, v + r + 1, v + r + 1, v + 1, v};
                std::copy(t, t + 6, tri);
            }
            else
            {
                const std::int32_t t[6] = {v, v + 1, v + r + 1, v + r + 1, v + r, v};
                std::copy(t, t + 6, tri);
            }
            const std::int32_t m = 2 * i + 2 * g * j;
            std::int32_t edge[6];
            if (top)
            {
                const std::int32_t e[6] = {i > 0 ? m : -1,     j < g - 1 ? m : -1, m,
                                           i < g - 1 ? m : -1, j > 0 ? m : -1,     m};
                std::copy(e, e + 6, edge);
            }
            else
            {
                const std::int32_t e[6] = {j > 0 ? m : -1,     i < g - 1 ? m : -1, m,
                                           j < g - 1 ? m : -1, i > 0 ? m : -1,     m};
                std::copy(e, e + 6, edge);
            }
            for (int k = 0; k < 6; ++k)
            {
                mIndices[cur + k] = static_cast<std::uint16_t>(tri[k]);
                if (writeEdges)
                {
                    mEdge[cur + k] = edge[k];
                }
            }
            cur += 6;
        }
    }
    return true;
}

bool QDVolumeFace::createSide(QDVolume* volume, bool partial_build)
{
    const QDVolumeParams& params = volume->getParams();
    const QDProfile& profile = volume->getProfile();
    const QDPath& path = volume->getPath();
    const QDAlignedArray<QDVector4a, 64>& mesh = volume->getMeshPoints();

    const std::int32_t S = mCountS;
    const std::int32_t T = mCountT;
    // The face is a grid of T rows with S vertices each. With S = 5 and T = 2 there are 10
    // vertices, 4 quads and 24 indices. A single row or column has no quads, and the test stops
    // two negative factors from producing a positive count.
    const std::int32_t Q = (S > 1 && T > 1) ? (S - 1) * (T - 1) : 0;
    const std::int32_t total = profile.getTotal();
    const std::int32_t profileCount = profile.count();

    // Every row read later has to lie inside both the path and the mesh, and mStartS has to be a
    // real profile point because its third component is read directly. The product uses 64 bits so
    // that large grids cannot wrap round before the comparison.
    if (S <= 0 || T <= 0 || total <= 0 || mStartS < 0 || mStartS >= profileCount || mStartT < 0 ||
        std::int64_t(mStartT) + T > std::int64_t(path.getPathLength()) ||
        std::int64_t(mStartT + T) * total > std::int64_t(mesh.size()))
    {
        QD_LOG_WARN("QDVOLUME") << "Side face " << mFaceID << " lies outside the volume's points";
        resizeVertices(0);
        resizeIndices(0);
        return false;
    }

    // When only the shape moved, the grid topology is unchanged and the existing arrays can be
    // refilled. Indices and edges are then kept, while positions, texture coordinates and normals
    // are always recomputed.
    const bool reuse = partial_build && mNumVertices >= S * T && mNumIndices >= 6 * Q;
    if (!reuse)
    {
        resizeVertices(S * T);
        resizeIndices(6 * Q);
        if (mNumVertices != S * T || mNumIndices != 6 * Q)
        {
            return false;
        }
        if (!volume->isMeshAssetLoaded())
        {
            try
            {
                mEdge.resize(6 * Q);
            }
            catch (const std::bad_alloc&)
            {
                QD_LOG_WARN("QDVOLUME") << "Resize of mEdge to " << 6 * Q << " failed";
                return false;
            }
        }
    }
    else
    {
        // The kept octree would describe the old positions. In the other branch the arrays are
        // resized instead.
        destroyOctree();
    }

    const std::uint8_t sculptType = params.getSculptType();
    const bool mirror = (sculptType & QD_SCULPT_FLAG_MIRROR) != 0;
    // True when exactly one of the mirror and invert flags is set. Each of them reverses the U
    // direction, so both together cancel out.
    const bool flip = (sculptType & QD_SCULPT_FLAG_INVERT) ? !mirror : mirror;

    const bool flat = (mKindMask & FLAT_MASK) != 0;
    // Flat inner sides need a hard edge at each profile point, so their vertices are doubled and
    // only half as many distinct columns are read. With S = 8 a row reads 4 columns and emits 1 +
    // 3 * 2 + 1 = 8 vertices.
    const bool flatInner = flat && (mKindMask & INNER_MASK) && S > 2;
    const std::int32_t columns = flatInner ? S / 2 : S;
    // The third component of a profile point is its U position along the outline. Subtracting its
    // whole part restarts a flat side at zero: points running from 2.0 to 3.0 become 0.0 to 1.0.
    const float f = flat ? std::floor(profile.mPoints[mStartS][2]) : 0.f;

    const std::int32_t vertexLimit = S * T;
    std::int32_t cur = 0;
    auto emit = [&](const QDVector4a& pos, float s, float t)
    {
        // The limit guards the arrays against a row layout that would emit more than S vertices.
        if (cur < vertexLimit)
        {
            mPositions[cur] = pos;
            mTexCoords[cur].set(s, t);
            ++cur;
        }
    };

    for (std::int32_t t = mStartT; t < mStartT + T; ++t)
    {
        const float tcT = path.mPoints[t].mTexCoordT;
        for (std::int32_t k = 0; k < columns; ++k)
        {
            float s;
            if (mKindMask & END_MASK)
            {
                // A cut face spans the whole texture between its two edges, so U is 0 at the first
                // column and 1 afterwards, whatever the profile says.
                s = k > 0 ? 1.f : 0.f;
            }
            else
            {
                const std::int32_t index = mStartS + k;
                if (index < profileCount)
                {
                    s = flat ? profile.mPoints[index][2] - f : profile.mPoints[index][2];
                }
                else
                {
                    // A column past the last profile point closes the loop. Its position wraps to
                    // the start of the ring below, but U must not jump back to 0 with it, or the
                    // last quad would show the whole texture in reverse.
                    s = flat ? 1.f - f : 1.f;
                }
            }
            if (flip)
            {
                s = 1.f - s;
            }

            std::int32_t column = mStartS + k;
            if (column >= total)
            {
                column -= total;
            }
            const QDVector4a& pos = mesh[t * total + column];
            emit(pos, s, tcT);
            // The second copy lets one vertex end a flat segment and the other begin the next, so
            // each can carry its own normal.
            if (flatInner && k > 0)
            {
                emit(pos, s, tcT);
            }
        }

        if (flatInner)
        {
            // The last vertex of a doubled row ends the final segment. On a closed inner side that
            // is the first column again, on an open one the last column read.
            std::int32_t index = mStartS + ((mKindMask & OPEN_MASK) ? S / 2 - 1 : 0);
            std::int32_t column = index >= total ? index - total : index;
            const float s = index < profileCount ? profile.mPoints[index][2] - f : 1.f - f;
            emit(mesh[t * total + column], s, tcT);
        }
    }

    const std::int32_t used = std::min(cur, mNumVertices);
    for (std::int32_t i = 0; i < used; ++i)
    {
        // The first vertex seeds both the spatial and the texture bounds, so nothing from an
        // earlier build survives in them.
        if (i == 0)
        {
            mExtents[0] = mPositions[0];
            mExtents[1] = mPositions[0];
            mTexCoordExtents[0] = mTexCoords[0];
            mTexCoordExtents[1] = mTexCoords[0];
        }
        else
        {
            growBounds(mExtents, mPositions[i]);
            const QDVector2& tc = mTexCoords[i];
            mTexCoordExtents[0].set(std::min(mTexCoordExtents[0].mV[VX], tc.mV[VX]),
                                    std::min(mTexCoordExtents[0].mV[VY], tc.mV[VY]));
            mTexCoordExtents[1].set(std::max(mTexCoordExtents[1].mV[VX], tc.mV[VX]),
                                    std::max(mTexCoordExtents[1].mV[VY], tc.mV[VY]));
        }
    }
    // Slots the row layout did not reach still need defined values.
    for (std::int32_t i = used; i < mNumVertices; ++i)
    {
        mPositions[i] = used ? mPositions[used - 1] : QDVector4a(0.f, 0.f, 0.f);
        mTexCoords[i] = used ? mTexCoords[used - 1] : QDVector2();
    }
    setCenter(mExtents, mCenter);

    const bool pathClosed = !path.isOpen();
    const bool profileClosed = !profile.isOpen();

    if (!reuse)
    {
        const bool writeEdges = mEdge.size() >= std::size_t(6 * Q);
        // Triangles in one row of quads, two for each: 8 when S = 5. Triangle numbers below are 2
        // * k + R * t for the first half of a quad and one more for the second.
        const std::int32_t R = 2 * S - 2;
        std::int32_t slot = 0;
        for (std::int32_t t = 0; t < T - 1; ++t)
        {
            for (std::int32_t k = 0; k < S - 1; ++k)
            {
                const std::int32_t p00 = k + S * t;
                const std::int32_t p10 = k + 1 + S * t;
                const std::int32_t p01 = k + S * (t + 1);
                const std::int32_t p11 = k + 1 + S * (t + 1);
                // Both triangles share the diagonal from p00 to p11. The edge values and the extra
                // normal weighting below depend on this corner order, so they have to change
                // together.
                const std::int32_t tri[6] = {p00, p11, p01, p00, p10, p11};

                const std::int32_t base = 2 * k + R * t;
                std::int32_t edge[6];
                // Each entry names the triangle across the corresponding edge, or -1 where the
                // surface ends. With S = 5, T = 3, k = 1 and t = 0, base is 2 and the first
                // triangle borders 3 across the diagonal, 11 in the next row and 1 in the previous
                // quad.
                edge[0] = base + 1;
                // On the last row of a closed path the neighbour is found in the first row, and
                // the matching entry for the first row leads back to the last.
                edge[1] = t < T - 2 ? 2 * k + R * (t + 1) + 1 : (T > 3 && pathClosed ? 2 * k + 1 : -1);
                // A closed, non-flat profile joins its first and last quads, so column 0 borders
                // the last triangle of its own row. Flat sides end at hard edges and get -1 there.
                edge[2] = k > 0 ? base - 1 : (!flat && profileClosed ? R * t + 2 * S - 3 : -1);
                edge[3] = t > 0 ? R * (t - 1) + 2 * k : (T > 3 && pathClosed ? (T - 2) * R + 2 * k : -1);
                edge[4] = k < S - 2 ? base + 2 : (!flat && profileClosed ? R * t : -1);
                edge[5] = base;

                for (int e = 0; e < 6; ++e)
                {
                    mIndices[slot + e] = static_cast<std::uint16_t>(tri[e]);
                    if (writeEdges)
                    {
                        mEdge[slot + e] = edge[e];
                    }
                }
                slot += 6;
            }
        }
    }

    // Normals: per-triangle cross products summed at the corners, with one
    // corner counted twice so that quads split either way shade alike.
    for (std::int32_t i = 0; i < mNumVertices; ++i)
    {
        // Normals are accumulated by addition, so values left from a resize or an earlier build
        // have to be cleared first.
        mNormals[i].clear();
    }

    const std::int32_t numTriangles = mNumIndices / 3;
    // Kept for each thread so that building many faces reuses the storage. Old contents do no
    // harm, because each triangle's slot is either computed or cleared in the loop.
    thread_local std::vector<QDVector4a> triangleNormals;
    try
    {
        triangleNormals.resize(numTriangles);
    }
    catch (const std::bad_alloc&)
    {
        QD_LOG_WARN("QDVOLUME") << "Resize of triangle_normals to " << numTriangles << " failed";
        return false;
    }

    for (std::int32_t tn = 0; tn < numTriangles; ++tn)
    {
        const std::uint16_t a = mIndices[3 * tn];
        const std::uint16_t b = mIndices[3 * tn + 1];
        const std::uint16_t c = mIndices[3 * tn + 2];
        // Indices kept from an earlier build are tested before use, and a triangle that points
        // past the vertices contributes nothing.
        if (a >= mNumVertices || b >= mNumVertices || c >= mNumVertices)
        {
            triangleNormals[tn].clear();
            continue;
        }
        QDVector4a ab, ac;
        ab.setSub(mPositions[a], mPositions[b]);
        ac.setSub(mPositions[a], mPositions[c]);
        // The cross product is left at its full length, twice the triangle's area, so larger
        // triangles weigh more in the shared normals. The sums are not normalised in this method.
        triangleNormals[tn].setCross3(ab, ac);
        mNormals[a].add(triangleNormals[tn]);
        mNormals[b].add(triangleNormals[tn]);
        mNormals[c].add(triangleNormals[tn]);
        if (tn % 2 == 0)
        {
            mNormals[b].add(triangleNormals[tn]);
        }
        else
        {
            mNormals[c].add(triangleNormals[tn]);
        }
    }

    // The seam code addresses vertices up to S * T - 1, so it requires the full grid.
    if (mNumVertices < S * T)
    {
        return true;
    }

    // Vertices along a seam are duplicated so that they can hold different texture coordinates.
    // Giving both copies the same summed normal hides the seam in the shading.
    auto weld = [&](std::int32_t i, std::int32_t j)
    {
        QDVector4a sum;
        sum.setAdd(mNormals[i], mNormals[j]);
        mNormals[i] = sum;
        mNormals[j] = sum;
    };
    // Joins the first and last vertex of each row, where the profile closes on itself.
    auto columnSeam = [&]()
    {
        for (std::int32_t t = 0; t < T; ++t)
        {
            weld(S * t, S * t + S - 1);
        }
    };
    // Joins the first and last row, where the path closes on itself.
    auto rowSeam = [&]()
    {
        for (std::int32_t k = 0; k < S; ++k)
        {
            weld(k, k + S * (T - 1));
        }
    };

    switch (sculptType & QD_SCULPT_TYPE_MASK)
    {
    case QD_SCULPT_TYPE_NONE:
    {
        if (pathClosed)
        {
            rowSeam();
        }
        // The row T - 2 read next would be negative with a single row.
        if (T < 2)
        {
            break;
        }
        QDVector4a d;
        // Tests whether an edge column has collapsed to one point, as at the pole of a sphere. Row
        // T - 2 is used because on a closed path the last row coincides with the first even when
        // the column is spread out. The squared limit of 0.000001 stands for a distance of 0.001.
        d.setSub(mPositions[0], mPositions[S * (T - 2)]);
        const bool bottomApart = d.getLengthSquared3() >= 0.000001f;
        d.setSub(mPositions[S - 1], mPositions[S - 1 + S * (T - 2)]);
        const bool topApart = d.getLengthSquared3() >= 0.000001f;
        if (profileClosed && bottomApart)
        {
            columnSeam();
        }
        // A half circle swept round a circle makes a sphere whose edge columns shrink to the
        // poles. The triangles there are degenerate and their sums unreliable, so collapsed
        // columns get fixed normals along the x axis.
        if (params.getPathParams().getCurveType() == QD_PCODE_PATH_CIRCLE &&
            (params.getProfileParams().getCurveType() & QD_PCODE_PROFILE_MASK) ==
                QD_PCODE_PROFILE_CIRCLE_HALF)
        {
            for (std::int32_t t = 0; t < T; ++t)
            {
                if (!bottomApart)
                {
                    mNormals[S * t].set(1.f, 0.f, 0.f);
                }
                if (!topApart)
                {
                    mNormals[S * t + S - 1].set(-1.f, 0.f, 0.f);
                }
            }
        }
        break;
    }
    // The first and last rows each represent a single pole, so all vertices of a row share the sum
    // of that row. The column seam is joined afterwards for the rows in between.
    case QD_SCULPT_TYPE_SPHERE:
    {
        QDVector4a first(0.f, 0.f, 0.f), last(0.f, 0.f, 0.f);
        for (std::int32_t k = 0; k < S; ++k)
        {
            first.add(mNormals[k]);
            last.add(mNormals[k + S * (T - 1)]);
        }
        for (std::int32_t k = 0; k < S; ++k)
        {
            mNormals[k] = first;
            mNormals[k + S * (T - 1)] = last;
        }
        columnSeam();
        break;
    }
    case QD_SCULPT_TYPE_TORUS:
        // Running both joins in turn leaves the four grid corners with the sum of all four, since
        // the second join adds pairs that the first has already merged.
        columnSeam();
        rowSeam();
        break;
    case QD_SCULPT_TYPE_CYLINDER:
        columnSeam();
        break;
    default:
        break;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Vertex cache optimisation

namespace
{

// The three most recent positions get a fixed 0.75, so the triangle just drawn does not dominate.
// Position 3 scores 1.0 and the score then falls towards 0 at the end of the cache; a vertex
// outside the cache scores 0.
double cachePositionScore(std::int32_t cachePos)
{
    if (cachePos < 0)
    {
        return 0.0;
    }
    if (cachePos < 3)
    {
        return 0.75;
    }
    return std::pow(1.0 - double(cachePos - 3) / double(QD_VCACHE_SIZE - 3), 1.5);
}

// Vertices with few triangles left score higher, so they are finished off instead of being left as
// stragglers: 1 remaining gives 2.0 and 4 give 1.0. Zero gives infinity, which is never added into
// a candidate, because a finished vertex has no pending triangle.
double valenceScore(std::uint32_t remainingTris)
{
    return remainingTris ? 2.0 / std::sqrt(double(remainingTris)) : std::numeric_limits<double>::infinity();
}

// The optimiser scores the cached vertices after every triangle; the two
// parts come from tables for the positions and the common valences.
struct ScoreTables
{
    static constexpr std::uint32_t kValences = 64;
    double position[QD_VCACHE_SLOTS + 1];
    double valence[kValences];

    ScoreTables()
    {
        for (std::int32_t i = -1; i < QD_VCACHE_SLOTS; ++i)
        {
            // The table is shifted by one so that position -1, meaning not cached, lands in slot
            // 0.
            position[i + 1] = cachePositionScore(i);
        }
        for (std::uint32_t i = 0; i < kValences; ++i)
        {
            valence[i] = valenceScore(i);
        }
    }
};

const ScoreTables sScoreTables;

} // namespace

double qd_vcache_vertex_score(std::int32_t cachePos, std::uint32_t remainingTris)
{
    // Positions and valences outside the tables are computed directly by the same formulas, so the
    // tables change the speed and not the result.
    const double cachePart = (cachePos >= -1 && cachePos < QD_VCACHE_SLOTS)
                                 ? sScoreTables.position[cachePos + 1]
                                 : cachePositionScore(cachePos);
    const double valencePart = remainingTris < ScoreTables::kValences ? sScoreTables.valence[remainingTris]
                                                                      : valenceScore(remainingTris);
    return cachePart + valencePart;
}

void QDVCacheLRU::addTriangle(QDVCacheTriangleData* tri)
{
    for (QDVCacheVertexData* vert : tri->mCorners)
    {
        const std::int32_t pos = vert->mCachePos;
        // A vertex already at the front needs no move.
        if (pos == 0)
        {
            continue;
        }
        std::int32_t last;
        if (pos < 0 || pos >= QD_VCACHE_SLOTS)
        {
            // A new vertex pushes everything back by one, so the occupant of the last slot falls
            // out and has to be told that it is no longer cached.
            if (mCache[QD_VCACHE_SLOTS - 1])
            {
                mCache[QD_VCACHE_SLOTS - 1]->mCachePos = -1;
            }
            last = QD_VCACHE_SLOTS - 2;
        }
        else
        {
            // A cached vertex only displaces those in front of it. With a, b, c in the first
            // slots, touching c shifts a and b back and gives c, a, b.
            last = pos - 1;
        }
        for (std::int32_t i = last; i >= 0; --i)
        {
            mCache[i + 1] = mCache[i];
            if (mCache[i + 1])
            {
                mCache[i + 1]->mCachePos = i + 1;
            }
        }
        mCache[0] = vert;
        vert->mCachePos = 0;
    }
}

void QDVCacheLRU::updateScores()
{
    // Slots from QD_VCACHE_SIZE on take the vertices pushed out by the last triangle. They are
    // marked as uncached first but stay in the array, because their triangles are still examined
    // below.
    for (int i = QD_VCACHE_SIZE; i < QD_VCACHE_SLOTS; ++i)
    {
        if (mCache[i])
        {
            mCache[i]->mCachePos = -1;
        }
    }
    for (int i = 0; i < QD_VCACHE_SIZE; ++i)
    {
        if (mCache[i])
        {
            mCache[i]->mScore = qd_vcache_vertex_score(mCache[i]->mCachePos, mCache[i]->mRemainingTris);
        }
    }

    mBest = nullptr;
    // Triangles of the overflow vertices are rescored too, since another of their corners may have
    // changed. The strict comparison keeps the first of equal candidates, the one found nearest
    // the front of the cache.
    for (int i = 0; i < QD_VCACHE_SLOTS; ++i)
    {
        if (!mCache[i])
        {
            continue;
        }
        for (QDVCacheTriangleData* tri : mCache[i]->mTriList)
        {
            if (!tri->mPending)
            {
                continue;
            }
            tri->mScore = tri->mCorners[0]->mScore + tri->mCorners[1]->mScore + tri->mCorners[2]->mScore;
            if (!mBest || tri->mScore > mBest->mScore)
            {
                mBest = tri;
            }
        }
    }

    // The overflow slots are emptied only now, after the search has used them.
    for (int i = QD_VCACHE_SIZE; i < QD_VCACHE_SLOTS; ++i)
    {
        mCache[i] = nullptr;
    }
}

// Greedy reordering: triangles are emitted by score so that consecutive ones share cached
// vertices, then the vertices are renumbered in the order the new list uses them. A face too small
// for a triangle returns true untouched; false means an allocation failed, and the arrays are then
// still usable.
bool QDVolumeFace::cacheOptimize()
{
    mOptimized = true;
    if (mNumVertices < 3 || mNumIndices < 3 || !mPositions || !mIndices)
    {
        return true;
    }

    // Indices past the last whole triangle belong to no triangle: they are
    // dropped rather than left in the old numbering.
    mNumIndices -= mNumIndices % 3;
    const std::int32_t numTriangles = mNumIndices / 3;

    std::vector<QDVCacheTriangleData> triangles;
    std::vector<QDVCacheVertexData> vertices;
    std::vector<std::uint16_t> newIndices;
    try
    {
        // Triangles and vertices point at each other from here on, so neither vector may be
        // resized again. Reserving the index list means that the later appends do not allocate.
        triangles.resize(numTriangles);
        vertices.resize(mNumVertices);
        newIndices.reserve(mNumIndices);

        for (std::int32_t i = 0; i < mNumIndices; ++i)
        {
            std::uint16_t idx = mIndices[i];
            if (idx >= mNumVertices)
            {
                // An index past the vertices is replaced by the last vertex, in the face as well,
                // so that the passes below can index without tests.
                idx = static_cast<std::uint16_t>(mNumVertices - 1);
                mIndices[i] = idx;
                QD_LOG_DEBUG_ONCE("QDVOLUME") << "Invalid index, substituting";
            }
            QDVCacheTriangleData* tri = &triangles[i / 3];
            vertices[idx].mTriList.push_back(tri);
            vertices[idx].mVertexIndex = idx;
            tri->mCorners[i % 3] = &vertices[idx];
        }
    }
    catch (const std::bad_alloc&)
    {
        QD_LOG_WARN("QDVOLUME") << "Resize for " << mNumVertices << " vertices failed";
        return false;
    }

    for (QDVCacheVertexData& vert : vertices)
    {
        vert.mRemainingTris = static_cast<std::uint32_t>(vert.mTriList.size());
        // Every vertex starts outside the cache, so the first ranking depends on valence alone:
        // triangles whose corners have few neighbours come first.
        vert.mScore = qd_vcache_vertex_score(-1, vert.mRemainingTris);
        for (QDVCacheTriangleData* tri : vert.mTriList)
        {
            tri->mScore += vert.mScore;
        }
    }

    std::vector<QDVCacheTriangleData*> ranked;
    try
    {
        ranked.reserve(numTriangles);
    }
    catch (const std::bad_alloc&)
    {
        QD_LOG_WARN("QDVOLUME") << "Resize for " << mNumVertices << " vertices failed";
        return false;
    }
    for (QDVCacheTriangleData& tri : triangles)
    {
        ranked.push_back(&tri);
    }
    // A stable sort keeps the original order among equal scores, which makes the result
    // repeatable.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const QDVCacheTriangleData* a, const QDVCacheTriangleData* b)
                     { return a->mScore > b->mScore; });

    QDVCacheLRU cache;
    // The cache is updated before the counts drop, and the scores are refreshed only by the next
    // updateScores call. Clearing mPending keeps the triangle from being chosen twice.
    auto emit = [&](QDVCacheTriangleData* tri)
    {
        cache.addTriangle(tri);
        for (QDVCacheVertexData* corner : tri->mCorners)
        {
            newIndices.push_back(static_cast<std::uint16_t>(corner->mVertexIndex));
            --corner->mRemainingTris;
        }
        tri->mPending = false;
    };

    emit(ranked[0]);
    std::size_t fallback = 0;
    for (std::int32_t n = 1; n < numTriangles; ++n)
    {
        cache.updateScores();
        QDVCacheTriangleData* next = cache.mBest;
        // No cached vertex has a pending triangle, which happens when a connected piece is
        // finished. The search then resumes in the initial ranking. The cursor never moves back,
        // so all such searches together pass over the list once, and a pending triangle must exist
        // because fewer than numTriangles were emitted.
        if (!next)
        {
            while (!ranked[fallback]->mPending)
            {
                ++fallback;
            }
            next = ranked[fallback];
        }
        emit(next);
    }

    // The new triangle order is stored while the vertices keep their old numbers. The face is
    // therefore consistent at this point, and the failure returns below leave it that way.
    std::copy(newIndices.begin(), newIndices.end(), mIndices);

    // Renumber the vertices in order of first use.
    VertexBlock block;
    if (!block.allocate(static_cast<std::size_t>(mNumVertices)))
    {
        QD_LOG_WARN("QDVOLUME") << "Allocation of positions vector[" << vertexBlockBytes(mNumVertices)
                                << "] failed. ";
        return false;
    }
    const std::size_t vertBytes = std::size_t(mNumVertices) * sizeof(QDVector4a);
    QDVector4a* weights = nullptr;
    QDVector4a* tangents = nullptr;
    // Weights and tangents are carried along only if the face has them. Everything is allocated
    // before the old arrays are touched, so each failure only has to release the new ones.
    if (mWeights)
    {
        weights = static_cast<QDVector4a*>(qd_aligned_malloc<16>(vertBytes));
        if (!weights)
        {
            QD_LOG_WARN("QDVOLUME") << "Allocation of weights[" << vertBytes << "] failed";
            qd_aligned_free(block.positions);
            return false;
        }
    }
    if (mTangents)
    {
        tangents = static_cast<QDVector4a*>(qd_aligned_malloc<16>(vertBytes));
        if (!tangents)
        {
            QD_LOG_WARN("QDVOLUME") << "Allocation of binormals[" << vertBytes << "] failed";
            qd_aligned_free(block.positions);
            qd_aligned_free(weights);
            return false;
        }
    }
    std::vector<std::int32_t> newNumber;
    try
    {
        newNumber.assign(mNumVertices, -1);
    }
    catch (const std::bad_alloc&)
    {
        QD_LOG_WARN("QDVOLUME") << "Resize failed: " << mNumVertices;
        qd_aligned_free(block.positions);
        qd_aligned_free(weights);
        qd_aligned_free(tangents);
        return false;
    }

    // New numbers are handed out on first sight: the indices 5, 2, 7, 2 become 0, 1, 2, 1.
    // Vertices are then fetched from memory nearly in sequence.
    std::int32_t next = 0;
    for (std::int32_t i = 0; i < mNumIndices; ++i)
    {
        const std::uint16_t idx = mIndices[i];
        if (newNumber[idx] < 0)
        {
            const std::int32_t to = next++;
            newNumber[idx] = to;
            block.positions[to] = mPositions[idx];
            block.normals[to] = mNormals[idx];
            block.texCoords[to] = mTexCoords[idx];
            if (weights)
            {
                weights[to] = mWeights[idx];
            }
            if (tangents)
            {
                tangents[to] = mTangents[idx];
            }
        }
        mIndices[i] = static_cast<std::uint16_t>(newNumber[idx]);
    }

    // Vertices no index uses are not carried over; their slots are zeroed so
    // that the whole output is defined.
    const QDVector4a zero(0.f, 0.f, 0.f, 0.f);
    for (std::int32_t i = next; i < mNumVertices; ++i)
    {
        block.positions[i] = zero;
        block.normals[i] = zero;
        block.texCoords[i].clear();
        if (weights)
        {
            weights[i] = zero;
        }
        if (tangents)
        {
            tangents[i] = zero;
        }
    }

    destroyOctree();
    const std::int32_t count = mNumVertices;
    freeVertexBlock();
    freeWeights();
    freeTangents();
    mPositions = block.positions;
    mNormals = block.normals;
    mTexCoords = block.texCoords;
    // Freeing the block reset the capacity to zero, so it is set again to match the new block.
    // mNumVertices is unchanged, with unused slots collected at the end.
    mNumAllocatedVertices = count;
    mWeights = weights;
    mTangents = tangents;
    return true;
}

// ---------------------------------------------------------------------------
// Welding and remapping

void QDVolumeFace::optimize(float angleCutoff)
{
    // Welds vertices that agree in position, texture coordinate and normal, and rebuilds the index
    // list to match. It builds the result in a separate face and swaps it in at the end, so every
    // early return keeps the vertex arrays. Vertices that no index uses disappear, since the walk
    // follows the indices.
    if (mNumVertices <= 0 || mNumIndices <= 0 || !mPositions || !mIndices)
    {
        return;
    }

    QDVolumeFace welded;
    std::vector<std::uint16_t> indices;
    std::map<std::uint64_t, std::vector<VertexMapData>> buckets;

    const QDVector4a lo = mExtents[0];
    QDVector4a range;
    range.setSub(mExtents[1], lo);

    const QDVector4a zero(0.f, 0.f, 0.f, 0.f);
    indices.reserve(std::size_t(mNumIndices));

    for (std::int32_t i = 0; i < mNumIndices; ++i)
    {
        std::uint16_t v = mIndices[i];
        if (v >= mNumVertices)
        {
            v = static_cast<std::uint16_t>(mNumVertices - 1);
            mIndices[i] = v;
            QD_LOG_DEBUG_ONCE("QDVOLUME") << "Invalid index, substituting";
        }

        const QDVector4a& p = mPositions[v];
        const QDVector4a n = mNormals ? mNormals[v] : zero;
        const QDVector2 c = mTexCoords ? mTexCoords[v] : QDVector2();

        QDVector4a e;
        e.setSub(p, lo);
        e.div(range);
        // Each axis is scaled to 0..65535 across the bounds and packed into one key, so halfway
        // along an axis becomes 32767. The key only selects a bucket: values outside the range may
        // share one, which costs extra comparisons but cannot cause a false weld.
        const std::uint64_t key = (static_cast<std::uint64_t>(truncToInt(e[0] * 65535.f)) & 0xFFFF) |
                                  (static_cast<std::uint64_t>(truncToInt(e[1] * 65535.f)) << 16) |
                                  (static_cast<std::uint64_t>(truncToInt(e[2] * 65535.f)) << 32);

        std::vector<VertexMapData>& bucket = buckets[key];
        const VertexMapData* found = nullptr;
        for (const VertexMapData& r : bucket)
        {
            if (!within3(p, r.getPosition(), QD_APPROXIMATELY_ZERO) ||
                !(std::fabs(c.mV[VX] - r.mTexCoord.mV[VX]) < QD_APPROXIMATELY_ZERO) ||
                !(std::fabs(c.mV[VY] - r.mTexCoord.mV[VY]) < QD_APPROXIMATELY_ZERO))
            {
                continue;
            }
            // A cutoff above 1 cannot be exceeded by the dot product of unit normals, so it stands
            // for requiring equal normals. With 0.9, unit normals up to about 26 degrees apart are
            // welded. The first vertex stored keeps its normal, so the outcome depends on index
            // order.
            const bool normalsMatch = angleCutoff > 1.f ? within3(n, r.getNormal(), QD_APPROXIMATELY_ZERO)
                                                        : r.getNormal().dot3(n) > angleCutoff;
            if (normalsMatch)
            {
                found = &r;
                break;
            }
        }

        if (found)
        {
            indices.push_back(found->mIndex);
        }
        else
        {
            const std::int32_t before = welded.mNumVertices;
            welded.pushVertex(p, n, c);
            // An unchanged count means pushVertex could not grow. The partial result is dropped
            // with the local face.
            if (welded.mNumVertices == before)
            {
                return;
            }
            VertexMapData record;
            record.setPosition(p);
            record.setNormal(n);
            record.mTexCoord = c;
            record.mIndex = static_cast<std::uint16_t>(welded.mNumVertices - 1);
            indices.push_back(record.mIndex);
            bucket.push_back(record);
        }
    }

    // Vertices that match nothing are added once for each index. Without normals and with a cutoff
    // of 0.9 the zero normals never match, so 4 vertices with 6 indices would become 6, and the
    // face is then kept as it was.
    if (welded.mNumVertices > mNumVertices)
    {
        return;
    }

    std::uint16_t* newIndices =
        static_cast<std::uint16_t*>(qd_aligned_malloc<16>(round16(indices.size() * sizeof(std::uint16_t))));
    if (!newIndices)
    {
        QD_LOG_WARN("QDVOLUME") << "Failed to allocate " << indices.size() << " indices";
        return;
    }
    std::copy(indices.begin(), indices.end(), newIndices);

    // Freeing the block clears these pointers: note what the face had first.
    const bool hadNormals = mNormals != nullptr;
    const bool hadTexCoords = mTexCoords != nullptr;
    destroyOctree();
    freeVertexBlock();
    freeTangents();
    freeIndices();

    mPositions = welded.mPositions;
    // Without original normals, a cutoff above 1 leaves the face without them; a lower one keeps
    // the welded array, filled with zeros. Dropping the pointer does not leak, as the block is
    // freed through mPositions.
    mNormals = (angleCutoff > 1.f && !hadNormals) ? nullptr : welded.mNormals;
    mTexCoords = hadTexCoords ? welded.mTexCoords : nullptr;
    mTangents = welded.mTangents;
    mNumAllocatedVertices = welded.mNumAllocatedVertices;
    mNumVertices = welded.mNumVertices;
    mIndices = newIndices;
    mNumIndices = static_cast<std::int32_t>(indices.size());

    // The arrays now belong to this face. Clearing the pointers stops the destructor of the local
    // face from freeing them a second time.
    welded.mPositions = nullptr;
    welded.mNormals = nullptr;
    welded.mTexCoords = nullptr;
    welded.mTangents = nullptr;
}

void QDVolumeFace::remap()
{
    if (mNumVertices <= 0 || !mPositions || !mNormals || !mTexCoords)
    {
        return;
    }

    std::vector<std::uint32_t> table;
    std::vector<std::uint16_t> source;
    try
    {
        // The table gives each old vertex its new number. The indices are copied so that they can
        // be corrected without altering the face before the allocations have succeeded.
        table.assign(mNumVertices, 0);
        source.assign(mIndices, mIndices + mNumIndices);
    }
    catch (const std::bad_alloc&)
    {
        QD_LOG_WARN("QDVOLUME") << "Resize failed: " << mNumVertices;
        return;
    }

    // Returns the number of distinct vertices and fills the table. The buffers below are sized by
    // this count, while the copying calls walk all the old vertices.
    const std::size_t count =
        QDMeshOptimizer::generateRemapMultiU16(table.data(), mIndices, mNumIndices, mPositions->getF32ptr(),
                                               mNormals->getF32ptr(), mTexCoords->mV, mNumVertices);

    // The remap treats indices past the vertices as vertex 0; the index
    // rewrite must read the table the same way.
    for (std::uint16_t& idx : source)
    {
        if (idx >= mNumVertices)
        {
            idx = 0;
        }
    }

    std::uint16_t* newIndices = nullptr;
    if (mNumIndices > 0)
    {
        newIndices = static_cast<std::uint16_t*>(
            qd_aligned_malloc<16>(round16(std::size_t(mNumIndices) * sizeof(std::uint16_t))));
        if (!newIndices)
        {
            QD_LOG_WARN("QDVOLUME") << "Failed to allocate " << mNumIndices << " indices";
            return;
        }
        QDMeshOptimizer::remapIndexBufferU16(newIndices, source.data(), mNumIndices, table.data());
    }

    VertexBlock block;
    if (count && !block.allocate(count))
    {
        QD_LOG_WARN("QDVOLUME") << "Allocation of positions vector[" << vertexBlockBytes(count)
                                << "] failed. ";
        // The old arrays have not been touched yet, so releasing the new indices is enough to
        // leave the face unchanged.
        qd_aligned_free(newIndices);
        return;
    }
    if (count)
    {
        // Clearing the whole block also defines the padding after the texture coordinates and any
        // slot that the remap calls do not fill.
        std::memset(static_cast<void*>(block.positions), 0, vertexBlockBytes(count));
        QDMeshOptimizer::remapPositionsBuffer(block.positions->getF32ptr(), mPositions->getF32ptr(),
                                              mNumVertices, table.data());
        QDMeshOptimizer::remapNormalsBuffer(block.normals->getF32ptr(), mNormals->getF32ptr(), mNumVertices,
                                            table.data());
        QDMeshOptimizer::remapUVBuffer(block.texCoords->mV, mTexCoords->mV, mNumVertices, table.data());
    }

    destroyOctree();
    freeIndices();
    freeVertexBlock();
    // Tangents are not remapped. They are dropped here and have to be computed again for the new
    // numbering.
    freeTangents();
    mIndices = newIndices;
    mPositions = block.positions;
    mNormals = block.normals;
    mTexCoords = block.texCoords;
    mNumVertices = static_cast<std::int32_t>(count);
    mNumAllocatedVertices = static_cast<std::int32_t>(count);
}

// ---------------------------------------------------------------------------
// Tangents

void CalculateTangentArray(std::uint32_t vertexCount, const QDVector4a* positions, const QDVector4a* normals,
                           const QDVector2* texCoords, std::uint32_t triangleCount,
                           const std::uint16_t* indices, QDVector4a* tangents)
{
    // Sums a U and a V direction for each vertex over its triangles, then makes the U direction
    // perpendicular to the normal and stores the handedness in the fourth component. The tangents
    // array must have room for vertexCount entries, and each of them is written.
    if (!vertexCount)
    {
        return;
    }
    std::vector<QDVector4a> sdirs(vertexCount, QDVector4a(0.f, 0.f, 0.f, 0.f));
    std::vector<QDVector4a> tdirs(vertexCount, QDVector4a(0.f, 0.f, 0.f, 0.f));

    for (std::uint32_t tri = 0; tri < triangleCount; ++tri)
    {
        const std::uint16_t i1 = indices[3 * tri];
        const std::uint16_t i2 = indices[3 * tri + 1];
        const std::uint16_t i3 = indices[3 * tri + 2];
        // A corner past the vertex arrays has nothing to read or write.
        if (i1 >= vertexCount || i2 >= vertexCount || i3 >= vertexCount)
        {
            continue;
        }

        const QDVector4a& v1 = positions[i1];
        const QDVector4a& v2 = positions[i2];
        const QDVector4a& v3 = positions[i3];
        const QDVector2& w1 = texCoords[i1];
        const QDVector2& w2 = texCoords[i2];
        const QDVector2& w3 = texCoords[i3];

        QDVector4a d1, d2;
        d1.setSub(v2, v1);
        d2.setSub(v3, v1);
        // The fourth component of a position is cleared from the edges so that it cannot leak into
        // the sums.
        d1.setScalarAt(3, 0.f);
        d2.setScalarAt(3, 0.f);

        const float s1 = w2.mV[VX] - w1.mV[VX];
        const float s2 = w3.mV[VX] - w1.mV[VX];
        const float t1 = w2.mV[VY] - w1.mV[VY];
        const float t2 = w3.mV[VY] - w1.mV[VY];

        // Twice the signed area of the triangle in texture space. With edges (1, 0) and (0, 1) it
        // is 1 and sdir is simply d1, the edge along U.
        const float den = s1 * t2 - s2 * t1;
        float r;
        if (den * den > 1.1920929e-7f)
        {
            r = 1.f / den;
        }
        else
        {
            // Below about 0.00035 the texture triangle is treated as degenerate, and a fixed scale
            // replaces a reciprocal that could be huge or infinite. The sign is kept so that
            // mirrored mappings stay mirrored; exactly 0 counts as negative.
            r = den > 0.f ? 1024.f : -1024.f;
        }

        QDVector4a a, b, sdir, tdir;
        a.setMul(d1, t2);
        b.setMul(d2, t1);
        sdir.setSub(a, b);
        sdir.mul(r);
        a.setMul(d2, s1);
        b.setMul(d1, s2);
        tdir.setSub(a, b);
        tdir.mul(r);

        sdirs[i1].add(sdir);
        sdirs[i2].add(sdir);
        sdirs[i3].add(sdir);
        tdirs[i1].add(tdir);
        tdirs[i2].add(tdir);
        tdirs[i3].add(tdir);
    }

    for (std::uint32_t a = 0; a < vertexCount; ++a)
    {
        const QDVector4a& n = normals[a];
        const QDVector4a& t = sdirs[a];

        QDVector4a tp;
        // Subtracts the part of the U direction that lies along the normal. It is removed
        // completely when n has unit length.
        tp.setMul(n, n.dot3(t));
        tp.setSub(t, tp);

        if (tp.getLengthSquared3() > 0.00001f)
        {
            tp.normalize3fast();
            QDVector4a ncrosst;
            ncrosst.setCross3(n, t);
            // The sign tells whether the V direction agrees with the cross product of normal and
            // tangent, so that it can be rebuilt from those two later. Mirrored texture mappings
            // give -1.
            tp.setScalarAt(3, ncrosst.dot3(tdirs[a]) < 0.f ? -1.f : 1.f);
            tangents[a] = tp;
        }
        else
        {
            // Reached by vertices without triangles, by those whose contributions cancel out, and
            // where the U direction is parallel to the normal. A fixed vector avoids normalising a
            // length near zero.
            tangents[a].set(0.f, 0.f, 1.f, 1.f);
        }
    }
}
