/*
 * Times matrix products, vector normalization, vector transforms and segment-box tests on inputs
 * computed from an index. Two helpers build the inputs before each timed loop, so runs repeat the
 * same values. The single-operation benchmarks count one item per iteration, while those that
 * sweep an array count its elements. Results go to DoNotOptimize so that the compiler cannot drop
 * the work.
 */
#include <vector>

#include <benchmark/benchmark.h>

#include "qdintersect.h"
#include "qdmatrix4.h"
#include "qdmatrix4a.h"
#include "qdquaternion.h"
#include "qdvector3.h"
#include "qdvector4a.h"

namespace
{

// Every matrix differs in both rotation and translation: index 2 uses the angle 0.02 with the axis
// (1, 2, 2) and the translation (2, -2, 1).
std::vector<QDMatrix4> makeMatrices(std::size_t count)
{
    std::vector<QDMatrix4> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        float f = static_cast<float>(i);
        out.emplace_back(QDQuaternion(0.01f * f, QDVector3(1.f, f, 2.f)), QDVector4(f, -f, 0.5f * f, 1.f));
    }
    return out;
}

// Index 2 gives (3, -2, 5). The first component is at least 1, so no vector has zero length and
// normalizing is well defined for all of them.
std::vector<QDVector3> makeVectors(std::size_t count)
{
    std::vector<QDVector3> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        float f = static_cast<float>(i);
        out.emplace_back(f + 1.f, 0.5f * f - 3.f, 7.f - f);
    }
    return out;
}

void BM_Matrix4Multiply(benchmark::State& state)
{
    const auto matrices = makeMatrices(1024);
    QDMatrix4 acc;
    std::size_t i = 0;
    for (auto _ : state)
    {
        // The mask works as a modulo because 1024 is a power of two; index 1023 is multiplied by
        // matrix 0. Changing the count means changing the mask.
        acc = matrices[i & 1023] * matrices[(i + 1) & 1023];
        benchmark::DoNotOptimize(acc);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Matrix4Multiply);

void BM_Matrix4MultiplyInPlace(benchmark::State& state)
{
    const auto matrices = makeMatrices(1024);
    std::size_t i = 0;
    for (auto _ : state)
    {
        // Starts from a fresh copy, so products do not build up from pass to pass. The copy is
        // part of the measured time.
        QDMatrix4 m = matrices[i & 1023];
        m *= matrices[(i + 7) & 1023];
        benchmark::DoNotOptimize(m);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Matrix4MultiplyInPlace);

void BM_Vector3Normalize(benchmark::State& state)
{
    const auto vectors = makeVectors(4096);
    for (auto _ : state)
    {
        // Taken by value, so the stored vectors stay unnormalized for the next pass.
        for (QDVector3 v : vectors)
        {
            v.normalize();
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(vectors.size()));
}
BENCHMARK(BM_Vector3Normalize);

void BM_Vector4aNormalizeFast(benchmark::State& state)
{
    const auto vectors = makeVectors(4096);
    std::vector<QDVector4a> aligned(vectors.size());
    for (std::size_t i = 0; i < vectors.size(); ++i)
    {
        // The conversion happens ahead of the loop, leaving only the copy and normalize3fast to be
        // timed.
        aligned[i].load3(vectors[i].mV);
    }
    for (auto _ : state)
    {
        for (QDVector4a v : aligned)
        {
            v.normalize3fast();
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(aligned.size()));
}
BENCHMARK(BM_Vector4aNormalizeFast);

void BM_Vector3TimesMatrix4(benchmark::State& state)
{
    const auto vectors = makeVectors(4096);
    // Copies the element out before the temporary vector is destroyed.
    const QDMatrix4 m = makeMatrices(3)[2];
    for (auto _ : state)
    {
        for (const QDVector3& v : vectors)
        {
            QDVector3 r = v * m;
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(vectors.size()));
}
BENCHMARK(BM_Vector3TimesMatrix4);

void BM_LineSegmentBoxIntersect(benchmark::State& state)
{
    const auto vectors = makeVectors(4096);
    std::vector<QDVector4a> points(vectors.size());
    for (std::size_t i = 0; i < vectors.size(); ++i)
    {
        points[i].load3(vectors[i].mV);
    }
    const QDVector4a center(0.f, 0.f, 0.f);
    const QDVector4a size(10.f, 10.f, 10.f);
    for (auto _ : state)
    {
        int hits = 0;
        // Starts at 1 because each segment joins a point to the one before it, so 4,096 points
        // make 4,095 segments.
        for (std::size_t i = 1; i < points.size(); ++i)
        {
            // From index 10 on, the first component is above 10 and still growing, so nearly all
            // segments miss the box and the result mostly reflects the cost of a miss.
            hits += QDLineSegmentBoxIntersect(points[i - 1], points[i], center, size) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size() - 1));
}
BENCHMARK(BM_LineSegmentBoxIntersect);

} // namespace

BENCHMARK_MAIN();
