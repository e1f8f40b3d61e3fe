/*
 * Exercises the vertex cache ranking and the face reordering that uses it. The first tests drive
 * the scoring function and the cache by hand, linking triangles to vertices with raw pointers and
 * checking slots, back-references and scores. The later ones build a face whose attributes encode
 * each vertex's original number, run cacheOptimize on it and read the attributes back to learn
 * where each vertex went. A separate LRU simulation then judges whether the new order loads fewer
 * vertices.
 */
#include "qdvcachelru.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "qdlogcapture.h"
#include "qdvolumeface.h"

namespace
{

// A vertex scores 2 / sqrt(remaining) for scarcity plus a bonus for its cache slot: 0.75 in the
// tested slots 0 and 2, then (1 - (pos - 3) / 29)^1.5 from slot 3 on. Slot 3 with one triangle
// left gives 1 + 2 = 3; position -1, not cached, earns no bonus.
TEST(QDVCacheLRUTest, VertexScore)
{
    struct Case
    {
        std::int32_t pos;
        std::uint32_t remaining;
        double score;
    };
    const Case cases[] = {
        {-1, 1, 2.0}, {-1, 4, 1.0}, {0, 4, 1.75},
        {2, 1, 2.75}, {3, 1, 3.0},  {31, 4, std::pow(1.0 - 28.0 / 29.0, 1.5) + 1.0},
    };
    for (const Case& cs : cases)
    {
        EXPECT_DOUBLE_EQ(cs.score, qd_vcache_vertex_score(cs.pos, cs.remaining))
            << cs.pos << " " << cs.remaining;
    }
    EXPECT_EQ(std::numeric_limits<double>::infinity(), qd_vcache_vertex_score(5, 0));
}

TEST(QDVCacheLRUTest, AddTriangleMovesCornersToFrontAndPushesOut)
{
    // Both vectors get their full size up front: corners and cache hold raw pointers into them,
    // which a reallocation would leave dangling.
    std::vector<QDVCacheVertexData> verts(40);
    std::vector<QDVCacheTriangleData> tris(13);
    for (int t = 0; t < 13; ++t)
    {
        for (int c = 0; c < 3; ++c)
        {
            tris[t].mCorners[c] = &verts[3 * t + c];
        }
    }

    QDVCacheLRU cache;
    for (int t = 0; t < 11; ++t)
    {
        cache.addTriangle(&tris[t]);
    }
    // 33 vertices: the last triangle's corners in reverse order at the front.
    EXPECT_EQ(&verts[32], cache.mCache[0]);
    EXPECT_EQ(&verts[30], cache.mCache[2]);
    EXPECT_EQ(&verts[0], cache.mCache[32]);
    EXPECT_EQ(32, verts[0].mCachePos);

    // Two slots were free: the third new vertex pushes the oldest out.
    cache.addTriangle(&tris[11]);
    EXPECT_EQ(-1, verts[0].mCachePos);
    EXPECT_EQ(34, verts[1].mCachePos);
    // Vertices 36 to 38 enter a full cache of 35 slots, so 1, 2 and 3 fall off and 4 becomes the
    // oldest.
    cache.addTriangle(&tris[12]);
    for (int i = 1; i < 4; ++i)
    {
        EXPECT_EQ(-1, verts[i].mCachePos);
    }
    EXPECT_EQ(&verts[4], cache.mCache[34]);

    // A cached vertex moves to the front; the ones before it shift back.
    QDVCacheTriangleData again;
    // Vertex 30 moves to the front, then 38 moves ahead of it; the repeated 38 is already first
    // and changes nothing. Vertex 37 thus goes from slot 1 to slot 2.
    again.mCorners[0] = &verts[30];
    again.mCorners[1] = &verts[38];
    again.mCorners[2] = &verts[38];
    cache.addTriangle(&again);
    EXPECT_EQ(&verts[38], cache.mCache[0]);
    EXPECT_EQ(&verts[30], cache.mCache[1]);
    EXPECT_EQ(&verts[37], cache.mCache[2]);
    EXPECT_EQ(2, verts[37].mCachePos);
}

TEST(QDVCacheLRUTest, UpdateScoresPicksBestPendingAndEmptiesOverflow)
{
    std::vector<QDVCacheVertexData> verts(5);
    QDVCacheTriangleData first, second, done;
    first.mCorners[0] = &verts[0];
    first.mCorners[1] = &verts[1];
    first.mCorners[2] = &verts[2];
    second.mCorners[0] = &verts[2];
    second.mCorners[1] = &verts[3];
    second.mCorners[2] = &verts[4];
    // A finished twin of first: with the same corners it would tie at 8.25, so the best pick shows
    // that a triangle no longer pending is passed over.
    done = first;
    done.mPending = false;
    for (QDVCacheTriangleData* tri : {&first, &second, &done})
    {
        for (QDVCacheVertexData* v : tri->mCorners)
        {
            v->mTriList.push_back(tri);
        }
    }
    for (QDVCacheVertexData& v : verts)
    {
        v.mRemainingTris = 1;
        v.mScore = qd_vcache_vertex_score(-1, 1);
    }

    QDVCacheLRU cache;
    cache.addTriangle(&done);
    // Slot 32 is the first one past the 32 scored entries. The slot and the vertex's own position
    // refer to each other, so both must be set.
    cache.mCache[32] = &verts[4];
    verts[4].mCachePos = 32;
    cache.updateScores();

    // Cached vertices score 0.75 + 2; vertex 4 was past the cache and keeps
    // its old score.
    EXPECT_DOUBLE_EQ(2.75, verts[0].mScore);
    EXPECT_DOUBLE_EQ(2.0, verts[4].mScore);
    EXPECT_EQ(-1, verts[4].mCachePos);
    EXPECT_EQ(nullptr, cache.mCache[32]);
    EXPECT_DOUBLE_EQ(3 * 2.75, first.mScore);
    EXPECT_DOUBLE_EQ(2.75 + 2.0 + 2.0, second.mScore);
    EXPECT_EQ(&first, cache.mBest);
}

// ---------------------------------------------------------------------------

QDVolumeFace makeFace(std::int32_t numVertices, const std::vector<std::uint16_t>& indices)
{
    // Vertex i carries its own number in every attribute, so after a reorder the values tell which
    // old vertex a slot holds. The resizes come first because they provide the arrays written
    // below.
    QDVolumeFace face;
    face.resizeVertices(numVertices);
    face.resizeIndices(static_cast<std::int32_t>(indices.size()));
    for (std::int32_t i = 0; i < numVertices; ++i)
    {
        face.mPositions[i].set(float(i), 0.f, 0.f, 0.f);
        face.mNormals[i].set(0.f, float(i), 0.f, 0.f);
        face.mTexCoords[i].set(float(i), -float(i));
    }
    std::copy(indices.begin(), indices.end(), face.mIndices);
    return face;
}

std::vector<std::uint16_t> indicesOf(const QDVolumeFace& face)
{
    return std::vector<std::uint16_t>(face.mIndices, face.mIndices + face.mNumIndices);
}

TEST(QDVCacheOptimizeTest, TooSmallFacesAreLeftAlone)
{
    QDVolumeFace twoVertices = makeFace(2, {0, 1, 1});
    EXPECT_TRUE(twoVertices.cacheOptimize());
    EXPECT_TRUE(twoVertices.mOptimized);
    EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 1}), indicesOf(twoVertices));

    // Renumbering by first use would turn {2, 1} into {0, 1}, so unchanged indices show that the
    // face was skipped, even though it is marked optimized.
    QDVolumeFace twoIndices = makeFace(3, {2, 1});
    EXPECT_TRUE(twoIndices.cacheOptimize());
    EXPECT_TRUE(twoIndices.mOptimized);
    EXPECT_EQ((std::vector<std::uint16_t>{2, 1}), indicesOf(twoIndices));
}

TEST(QDVCacheOptimizeTest, SingleTriangleKeepsOrder)
{
    QDVolumeFace face = makeFace(3, {0, 1, 2});
    ASSERT_TRUE(face.cacheOptimize());
    EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2}), indicesOf(face));
    EXPECT_EQ(2.f, face.mPositions[2][0]);
}

TEST(QDVCacheOptimizeTest, OrdersByScoreAndRenumbersInFirstUse)
{
    // Triangle 1 stands alone and scores highest; once it is out the cache
    // holds nothing pending, so the first ranked triangle 0 follows, and
    // triangle 2, sharing its edge 1-2 with it, comes last.
    QDVolumeFace face = makeFace(8, {0, 1, 2, 3, 4, 5, 1, 2, 6});
    // Starting scores: triangle 1 has three unshared corners, 3 * 2 = 6; triangles 0 and 2 each
    // have one unshared and two shared corners, 2 + 2 * 2 / sqrt(2) = 4.83. The tie goes to the
    // lower number.
    ASSERT_TRUE(face.allocateWeights(8));
    ASSERT_TRUE(face.allocateTangents(8));
    for (int i = 0; i < 8; ++i)
    {
        face.mWeights[i].set(float(i), 0.f, 0.f, 0.f);
        face.mTangents[i].set(0.f, 0.f, float(i), 1.f);
    }

    ASSERT_TRUE(face.cacheOptimize());
    EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5, 4, 5, 6}), indicesOf(face));
    EXPECT_EQ(8, face.mNumVertices);

    // New vertex k holds old vertex order[k], with every attribute.
    const int order[] = {3, 4, 5, 0, 1, 2, 6};
    for (int k = 0; k < 7; ++k)
    {
        EXPECT_EQ(float(order[k]), face.mPositions[k][0]) << k;
        EXPECT_EQ(float(order[k]), face.mNormals[k][1]) << k;
        EXPECT_EQ(QDVector2(float(order[k]), -float(order[k])), face.mTexCoords[k]) << k;
        EXPECT_EQ(float(order[k]), face.mWeights[k][0]) << k;
        EXPECT_EQ(float(order[k]), face.mTangents[k][2]) << k;
    }
    // Vertex 7, which no index uses, is not carried over; its slot is zero.
    EXPECT_TRUE(face.mPositions[7].equals4(QDVector4a(0.f, 0.f, 0.f, 0.f), 0.f));
    EXPECT_TRUE(face.mWeights[7].equals4(QDVector4a(0.f, 0.f, 0.f, 0.f), 0.f));
    EXPECT_EQ(QDVector2(), face.mTexCoords[7]);
}

TEST(QDVCacheOptimizeTest, OutOfRangeIndexBecomesLastVertex)
{
    qdtest::LogCapture log;
    // Index 3 is one past the last vertex and occurs three times counting both triangles' needs as
    // written, yet the warning may show up at most once.
    QDVolumeFace face = makeFace(3, {0, 1, 3, 0, 3, 1});
    ASSERT_TRUE(face.cacheOptimize());
    for (std::uint16_t idx : indicesOf(face))
    {
        EXPECT_LT(idx, 3);
    }
    // The substituted vertex is old vertex 2, at x = 2.
    std::set<float> used;
    for (std::uint16_t idx : indicesOf(face))
    {
        used.insert(face.mPositions[idx][0]);
    }
    EXPECT_EQ((std::set<float>{0.f, 1.f, 2.f}), used);
    EXPECT_LE(log.count("Invalid index, substituting"), 1u);
}

// Simulates a 32-entry LRU cache with the newest entry in front. The list needs at least three
// indices, as the divisor is the number of whole triangles. For example {0, 1, 2, 1, 2, 3} has 4
// misses over 2 triangles, or 2.0.
double missesPerTriangle(const std::vector<std::uint16_t>& indices)
{
    std::vector<std::uint16_t> cache;
    int misses = 0;
    for (std::uint16_t idx : indices)
    {
        auto it = std::find(cache.begin(), cache.end(), idx);
        if (it == cache.end())
        {
            ++misses;
            if (cache.size() == 32)
            {
                cache.pop_back();
            }
        }
        else
        {
            cache.erase(it);
        }
        cache.insert(cache.begin(), idx);
    }
    return double(misses) / double(indices.size() / 3);
}

TEST(QDVCacheOptimizeTest, GridKeepsEveryTriangleAndUsesCacheWell)
{
    // A 29 x 29 grid of quads listed column-major, so that the input order
    // is cache-hostile along rows.
    const int n = 30;
    std::vector<std::uint16_t> indices;
    for (int x = 0; x < n - 1; ++x)
    {
        for (int y = 0; y < n - 1; ++y)
        {
            const std::uint16_t v = static_cast<std::uint16_t>(y * n + x);
            const std::uint16_t q[6] = {v,
                                        std::uint16_t(v + 1),
                                        std::uint16_t(v + n),
                                        std::uint16_t(v + 1),
                                        std::uint16_t(v + n + 1),
                                        std::uint16_t(v + n)};
            indices.insert(indices.end(), q, q + 6);
        }
    }
    QDVolumeFace face = makeFace(n * n, indices);
    // Inner sets ignore corner order and the outer one ignores triangle order, while multisets
    // still count duplicates, so a lost or doubled triangle shows up.
    std::multiset<std::multiset<float>> before;
    for (std::size_t i = 0; i < indices.size(); i += 3)
    {
        before.insert({float(indices[i]), float(indices[i + 1]), float(indices[i + 2])});
    }

    ASSERT_TRUE(face.cacheOptimize());
    std::multiset<std::multiset<float>> after;
    std::int32_t next = 0;
    for (std::int32_t i = 0; i < face.mNumIndices; ++i)
    {
        // First uses come in order 0, 1, 2, ...
        if (face.mIndices[i] == next)
        {
            ++next;
        }
        // An index that skips ahead, say 5 while next is 3, does not advance next and fails here.
        EXPECT_LT(face.mIndices[i], next);
    }
    for (std::int32_t i = 0; i < face.mNumIndices; i += 3)
    {
        after.insert({face.mPositions[face.mIndices[i]][0], face.mPositions[face.mIndices[i + 1]][0],
                      face.mPositions[face.mIndices[i + 2]][0]});
    }
    EXPECT_EQ(before, after);
    EXPECT_EQ(n * n, next);

    // Vertex loads per triangle with a 32-entry LRU cache: the column-major
    // input misses on about every vertex, the optimised order on few.
    EXPECT_GT(missesPerTriangle(indices), 1.0);
    // Every vertex must load once, so 900 / 1682 = 0.54 is the floor. The input needs about 60 /
    // 58 = 1.03: one strip touches 60 vertices and pushes out the shared column before the next
    // strip reads it.
    EXPECT_LT(missesPerTriangle(indicesOf(face)), 0.7);
}

TEST(QDVCacheOptimizeTest, PartialTriangleIsDropped)
{
    // Four indices make one whole triangle; the left-over index 3 goes and the count shrinks to
    // match.
    QDVolumeFace face = makeFace(4, {0, 1, 2, 3});
    ASSERT_TRUE(face.cacheOptimize());
    EXPECT_EQ(3, face.mNumIndices);
    EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2}), indicesOf(face));
}

} // namespace
