/*
 * Measures building a QDVolume from its parameters for three shapes, each at four levels of
 * detail. Each benchmark passes its shape to one shared function, which reads the level as an
 * index from the benchmark's argument and reports the detail and the vertex count beside the time.
 */
#include <benchmark/benchmark.h>

#include "qdpointer.h"
#include "qdvolume.h"

namespace
{

constexpr float DETAILS[] = {1.f, 1.5f, 2.5f, 4.f};

QDVolumeParams sphereParams()
{
    QDVolumeParams params;
    params.setType(QD_PCODE_PROFILE_CIRCLE_HALF, QD_PCODE_PATH_CIRCLE);
    return params;
}

QDVolumeParams torusParams()
{
    QDVolumeParams params;
    params.setType(QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_CIRCLE);
    params.setRatio(1.f, 0.25f);
    return params;
}

QDVolumeParams boxParams()
{
    QDVolumeParams params;
    params.setType(QD_PCODE_PROFILE_SQUARE, QD_PCODE_PATH_LINE);
    return params;
}

// Builds a whole volume (path, profile, grid and faces) per iteration.
void generate(benchmark::State& state, const QDVolumeParams& params)
{
    // The argument must be a valid index into DETAILS: the registrations below pass 0 to 3, so a
    // change in the table's length needs new ranges there.
    const float detail = DETAILS[state.range(0)];
    std::int64_t vertices = 0;
    for (auto _ : state)
    {
        // The pointer goes out of scope at the end of the pass, so letting go of the volume is
        // timed too.
        QDPointer<QDVolume> volume = new QDVolume(params, detail);
        benchmark::DoNotOptimize(volume->getMeshPoints().data());
        // Starting again from zero makes the counter the vertices of one volume, not a sum over
        // iterations.
        vertices = 0;
        for (int i = 0; i < volume->getNumVolumeFaces(); ++i)
        {
            vertices += volume->getVolumeFace(i).mNumVertices;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["detail"] = detail;
    state.counters["vertices"] = static_cast<double>(vertices);
}

void BM_VolumeSphere(benchmark::State& state)
{
    generate(state, sphereParams());
}

void BM_VolumeTorus(benchmark::State& state)
{
    generate(state, torusParams());
}

void BM_VolumeBox(benchmark::State& state)
{
    generate(state, boxParams());
}

BENCHMARK(BM_VolumeSphere)->DenseRange(0, 3);
BENCHMARK(BM_VolumeTorus)->DenseRange(0, 3);
BENCHMARK(BM_VolumeBox)->DenseRange(0, 3);

} // namespace

BENCHMARK_MAIN();
