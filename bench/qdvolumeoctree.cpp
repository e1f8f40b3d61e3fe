/*
 * Times the octree over the triangles of one volume face: building it, and casting rays through
 * it. Both benchmarks set the global octree limits first and then fill a face with the same wavy
 * height field. The build benchmark creates and destroys the tree in each iteration; the ray
 * benchmark builds it once and sends prepared vertical rays down, checking at the end that each
 * one hit.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "qdoctree.h"
#include "qdvolumeface.h"
#include "qdvolumeoctree.h"

namespace
{

// A 225 x 225 vertex height field in the unit cube: 100,352 triangles whose
// fronts face up.
constexpr std::int32_t GRID = 225;

void buildTerrain(QDVolumeFace& face)
{
    face.resizeVertices(GRID * GRID);
    // Two triangles of three indices per cell: 224 * 224 * 6 = 301,056.
    face.resizeIndices((GRID - 1) * (GRID - 1) * 6);
    for (std::int32_t y = 0; y < GRID; ++y)
    {
        for (std::int32_t x = 0; x < GRID; ++x)
        {
            const float fx = static_cast<float>(x) / (GRID - 1) - 0.5f;
            const float fy = static_cast<float>(y) / (GRID - 1) - 0.5f;
            // Heights stay within 0.05 of zero, far below the rays' start at 0.5.
            const float fz = 0.05f * std::sin(fx * 31.f) * std::cos(fy * 23.f);
            const std::int32_t i = y * GRID + x;
            face.mPositions[i].set(fx, fy, fz);
            face.mNormals[i].set(0.f, 0.f, 1.f);
            face.mTexCoords[i].set(fx + 0.5f, fy + 0.5f);
        }
    }
    std::uint16_t* idx = face.mIndices;
    for (std::int32_t y = 0; y < GRID - 1; ++y)
    {
        for (std::int32_t x = 0; x < GRID - 1; ++x)
        {
            // Indices are 16 bits wide. The last vertex is 225 * 225 - 1 = 50624, which fits; a
            // GRID above 256 would make these casts wrap.
            const auto i = static_cast<std::uint16_t>(y * GRID + x);
            const auto right = static_cast<std::uint16_t>(i + 1);
            const auto up = static_cast<std::uint16_t>(i + GRID);
            const auto diag = static_cast<std::uint16_t>(i + GRID + 1);
            *idx++ = i;
            *idx++ = right;
            *idx++ = up;
            *idx++ = right;
            *idx++ = diag;
            *idx++ = up;
        }
    }
}

// Sets the global octree limits when constructed and does not restore them. It must exist before a
// tree is created, so that both benchmarks build under the same limits whatever ran before.
struct Tuning
{
    Tuning()
    {
        gOctreeMaxCapacity = 128;
        gOctreeMinSize = 0.01f;
    }
};

void BM_FaceOctreeBuild(benchmark::State& state)
{
    Tuning tuning;
    QDVolumeFace face;
    buildTerrain(face);
    for (auto _ : state)
    {
        face.createOctree();
        benchmark::DoNotOptimize(face.getOctree());
        // The tree is removed inside the timed loop so that the next pass starts without one; the
        // figure covers both steps.
        face.destroyOctree();
    }
    state.SetItemsProcessed(state.iterations() * face.mNumIndices / 3);
}
BENCHMARK(BM_FaceOctreeBuild)->Unit(benchmark::kMillisecond);

// Vertical segments through the height field, spread over it by a fixed
// sequence, each asking for every output.
void BM_FaceOctreeRayCast(benchmark::State& state)
{
    Tuning tuning;
    QDVolumeFace face;
    buildTerrain(face);
    face.createOctree();

    constexpr int RAYS = 1024;
    std::vector<QDVector4a> starts;
    starts.reserve(RAYS);
    std::uint32_t seed = 12345;
    auto next = [&seed]()
    {
        seed = seed * 1664525u + 1013904223u;
        // Keeps the top 24 bits, which a float holds exactly, and maps them to the range from -0.5
        // up to but not including 0.5.
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
    };
    for (int i = 0; i < RAYS; ++i)
    {
        // Scaling by 0.98 keeps x and y within 0.49 of the centre, so no ray runs along the outer
        // edge of the field.
        starts.emplace_back(next() * 0.98f, next() * 0.98f, 0.5f);
    }
    const QDVector4a dir(0.f, 0.f, -1.f);

    std::int64_t hits = 0;
    std::size_t r = 0;
    for (auto _ : state)
    {
        // Set anew for each ray, as the intersection gets a pointer to it and a nearer hit from
        // the last ray could hide this one. With a direction of length 1, hits lie between 0.45
        // and 0.55 along the ray, well under 2.
        float closest = 2.f;
        QDVector4a point;
        QDVector2 tc;
        QDVector4a normal;
        QDOctreeTriangleRayIntersect ray(starts[r], dir, &face, &closest, &point, &tc, &normal);
        ray.traverse(face.getOctree());
        hits += ray.mHitFace ? 1 : 0;
        benchmark::DoNotOptimize(point);
        r = (r + 1) % RAYS;
    }
    // A miss would do less work and make the time look better, so the run counts only if every ray
    // hit.
    if (hits != state.iterations())
    {
        state.SkipWithError("a ray missed the height field");
    }
}
BENCHMARK(BM_FaceOctreeRayCast);

} // namespace

BENCHMARK_MAIN();
