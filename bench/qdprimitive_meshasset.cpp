/*
 * Measures how fast a serialised mesh asset is read back, split into stages. One asset is built in
 * memory on first use and shared by the benchmarks, which time the whole load, the unpacking of
 * the high level block, a bare zlib inflate of that block and the parsing of the header. Comparing
 * them shows where the load time goes. The block benchmarks find their data through the header's
 * recorded size and the length of the header itself.
 */
#include <benchmark/benchmark.h>

#include "qdmodel.h"
#include "qdsdserialize.h"

#include <zlib.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Used both for the model that is written and for those that read it back, so the two sides agree
// on their volume parameters.
QDVolumeParams meshParams()
{
    QDVolumeParams params;
    params.setType(QD_PCODE_PROFILE_SQUARE, QD_PCODE_PATH_LINE);
    params.setSculptID(QDUUID("11111111-2222-3333-4444-555555555555"), QD_SCULPT_TYPE_MESH);
    return params;
}

// A high level of four faces, each a grid of 64 x 64 vertices on a wavy
// sheet with normals and texture coordinates.
struct Asset
{
    std::string bytes;
    QDSD header;
    // Length of the serialised header at the front of bytes, and so the offset at which the block
    // benchmarks start reading.
    std::size_t header_size = 0;
};

const Asset& testAsset()
{
    // Built once, on the first call. The benchmarks call this before their timed loops, so
    // construction is not measured.
    static const Asset asset = []
    {
        QDPointer<QDModel> model(new QDModel(meshParams(), QDModel::LOD_HIGH));
        constexpr int N = 64;
        model->setNumVolumeFaces(4);
        for (int f = 0; f < 4; ++f)
        {
            QDVolumeFace& face = model->getVolumeFace(f);
            face.resizeVertices(N * N);
            // Two triangles for each of the 63 x 63 cells, 23,814 indices per face.
            face.resizeIndices((N - 1) * (N - 1) * 6);
            for (int y = 0; y < N; ++y)
            {
                for (int x = 0; x < N; ++x)
                {
                    const int i = y * N + x;
                    // Dividing by N - 1 makes the last column exactly 1: x = 63 gives 63 / 63.
                    const float fx = float(x) / (N - 1);
                    const float fy = float(y) / (N - 1);
                    // Adding f sets the faces side by side along x, so face 2 spans 2 to 3.
                    face.mPositions[i].set(fx + float(f), fy, 0.1f * std::sin(fx * 7.f) * std::cos(fy * 5.f));
                    face.mNormals[i].set(0.f, 0.f, 1.f);
                    face.mTexCoords[i].set(fx, fy);
                }
            }
            int k = 0;
            for (int y = 0; y + 1 < N; ++y)
            {
                for (int x = 0; x + 1 < N; ++x)
                {
                    // Indices are 16 bits wide. With 4,096 vertices the highest is 4,095, which
                    // fits; a much larger N would not.
                    const std::uint16_t a = std::uint16_t(y * N + x);
                    const std::uint16_t b = std::uint16_t(a + 1);
                    const std::uint16_t c = std::uint16_t(a + N);
                    const std::uint16_t d = std::uint16_t(c + 1);
                    const std::uint16_t tri[6] = {a, b, d, a, d, c};
                    for (std::uint16_t v : tri)
                    {
                        face.mIndices[k++] = v;
                    }
                }
            }
        }
        std::ostringstream out;
        QDModel::writeModel(out, nullptr, model.get(), nullptr, nullptr, nullptr, QDModel::Decomposition(),
                            false, false, false);
        Asset a;
        a.bytes = out.str();
        std::istringstream in(a.bytes);
        QDSDSerialize::fromBinary(a.header, in, 1 << 20);
        // Parsing leaves the stream just past the header, so its position is the header's length.
        a.header_size = std::size_t(in.tellg());
        return a;
    }();
    return asset;
}

void headerAndHighLevel(benchmark::State& state)
{
    const Asset& asset = testAsset();
    for (auto _ : state)
    {
        // A fresh model per pass keeps a load from finding faces left by the previous one.
        // Creating it, and copying the bytes into the stream, is included in the time.
        QDPointer<QDModel> model(new QDModel(meshParams(), QDModel::LOD_HIGH));
        std::istringstream in(asset.bytes);
        benchmark::DoNotOptimize(model->loadModel(in));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(asset.bytes.size()));
}
BENCHMARK(headerAndHighLevel)->Unit(benchmark::kMicrosecond);

void highLevelBlockOnly(benchmark::State& state)
{
    const Asset& asset = testAsset();
    const std::int32_t size = asset.header["high_lod"]["size"].asInteger();
    const auto* block = reinterpret_cast<const std::uint8_t*>(asset.bytes.data()) + asset.header_size;
    for (auto _ : state)
    {
        QDPointer<QDModel> model(new QDModel(meshParams(), QDModel::LOD_HIGH));
        benchmark::DoNotOptimize(model->unpackVolumeFaces(block, size));
    }
    // The rate counts bytes of the block as stored, not the unpacked geometry, which makes it
    // comparable with the zlib benchmark below.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * size);
}
BENCHMARK(highLevelBlockOnly)->Unit(benchmark::kMicrosecond);

// Bare zlib inflate of the same compressed block, for scale.
void zlibInflateOfTheBlock(benchmark::State& state)
{
    const Asset& asset = testAsset();
    const std::int32_t size = asset.header["high_lod"]["size"].asInteger();
    const auto* block = reinterpret_cast<const Bytef*>(asset.bytes.data()) + asset.header_size;
    // One 8 MiB buffer is reused, so allocation stays out of the loop. uncompress returns an error
    // if the output does not fit.
    std::vector<Bytef> out(8 << 20);
    for (auto _ : state)
    {
        // uncompress reads the capacity from this variable and replaces it with the length
        // written, so it has to be reset on each pass.
        uLongf out_size = uLongf(out.size());
        benchmark::DoNotOptimize(uncompress(out.data(), &out_size, block, uLong(size)));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * size);
}
BENCHMARK(zlibInflateOfTheBlock)->Unit(benchmark::kMicrosecond);

void headerParse(benchmark::State& state)
{
    const Asset& asset = testAsset();
    // Cut down to the header alone, so the stream made in each pass does not copy the geometry
    // blocks.
    const std::string header = asset.bytes.substr(0, asset.header_size);
    for (auto _ : state)
    {
        QDSD sd;
        std::istringstream in(header);
        benchmark::DoNotOptimize(QDSDSerialize::fromBinary(sd, in, 1 << 20, 32));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(header.size()));
}
BENCHMARK(headerParse);

} // namespace

BENCHMARK_MAIN();
