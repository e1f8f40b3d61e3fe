#ifndef QD_QDVCACHELRU_H
#define QD_QDVCACHELRU_H

#include <cstdint>
#include <vector>

// The model of the graphics vertex cache that QDVolumeFace::cacheOptimize
// orders triangles against: a least-recently-used list of vertices, scored
// by recent use and by how few triangles still need them.

struct QDVCacheTriangleData;

struct QDVCacheVertexData
{
    std::int32_t mVertexIndex = -1;
    // 0 = most recently used; -1 = not cached.
    std::int32_t mCachePos = -1;
    double mScore = 0.0;
    std::uint32_t mRemainingTris = 0;
    // A triangle that uses the vertex twice is listed twice.
    std::vector<QDVCacheTriangleData*> mTriList;
};

struct QDVCacheTriangleData
{
    bool mPending = true;
    double mScore = 0.0;
    QDVCacheVertexData* mCorners[3] = {nullptr, nullptr, nullptr};
};

constexpr int QD_VCACHE_SIZE = 32;
// Slots past the cache proper take the vertices the last triangle pushed out.
constexpr int QD_VCACHE_SLOTS = QD_VCACHE_SIZE + 3;

// Score of a vertex at a cache position (-1: not cached) with a number of
// triangles left to emit; infinite for a vertex that no triangle needs.
double qd_vcache_vertex_score(std::int32_t cachePos, std::uint32_t remainingTris);

class QDVCacheLRU
{
public:
    // Moves the triangle's vertices, in corner order, to the front.
    void addTriangle(QDVCacheTriangleData* tri);
    // Rescores the cached vertices and the pending triangles around them,
    // picks mBest and empties the slots past the cache proper.
    void updateScores();

    QDVCacheVertexData* mCache[QD_VCACHE_SLOTS] = {};
    QDVCacheTriangleData* mBest = nullptr;
};

#endif
