#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "qdcamera.h"

namespace
{

constexpr int kBoxCount = 100000;

// A camera at (128, 128, 30) looking along +X with a 128 m far distance.
QDCamera makeCamera()
{
    QDCamera cam;
    cam.setOrigin(128.f, 128.f, 30.f);
    cam.setFar(128.f);
    const float dists[2] = {cam.getNear(), cam.getFar()};
    QDVector3 corners[8];
    for (int k = 0; k < 2; ++k)
    {
        const float d = dists[k];
        const float h = d * std::tan(cam.getView() * 0.5f);
        const float w = h * cam.getAspect();
        corners[4 * k + 0] = cam.transformToAbsolute(QDVector3(d, w, -h));
        corners[4 * k + 1] = cam.transformToAbsolute(QDVector3(d, -w, -h));
        corners[4 * k + 2] = cam.transformToAbsolute(QDVector3(d, -w, h));
        corners[4 * k + 3] = cam.transformToAbsolute(QDVector3(d, w, h));
    }
    cam.calcAgentFrustumPlanes(corners);
    return cam;
}

// Boxes spread over a 256 m region around the camera: some inside, some
// crossing, most outside, as in a scene octree.
void makeBoxes(std::vector<QDVector4a>& centers, std::vector<QDVector4a>& radii)
{
    std::uint32_t state = 12345u;
    auto next = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    };
    centers.resize(kBoxCount);
    radii.resize(kBoxCount);
    for (int i = 0; i < kBoxCount; ++i)
    {
        centers[i].set(next() * 256.f, next() * 256.f, next() * 60.f);
        const float r = 0.5f + next() * 8.f;
        radii[i].set(r, r, r);
    }
}

using BoxTest = int (QDCamera::*)(const QDVector4a&, const QDVector4a&, const QDPlane*);

// Counts the visible boxes with one of the camera's box tests, bound at
// compile time so that the call is as direct as in the viewer.
template <BoxTest Test> void countVisibleBoxes(benchmark::State& state)
{
    QDCamera cam = makeCamera();
    std::vector<QDVector4a> centers;
    std::vector<QDVector4a> radii;
    makeBoxes(centers, radii);
    for (auto _ : state)
    {
        int visible = 0;
        for (int i = 0; i < kBoxCount; ++i)
        {
            visible += (cam.*Test)(centers[i], radii[i], nullptr);
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}

void BM_AABBInFrustum(benchmark::State& state)
{
    countVisibleBoxes<&QDCamera::AABBInFrustum>(state);
}
BENCHMARK(BM_AABBInFrustum);

void BM_AABBInFrustumNoFarClip(benchmark::State& state)
{
    countVisibleBoxes<&QDCamera::AABBInFrustumNoFarClip>(state);
}
BENCHMARK(BM_AABBInFrustumNoFarClip);

} // namespace

BENCHMARK_MAIN();
