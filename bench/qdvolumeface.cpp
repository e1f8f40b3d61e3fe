/*
 * Times the loading of a mesh face, once as a whole and once for the vertex cache ordering alone.
 * A synthetic block is built in memory: quantized vertex data and triangles are packed as bytes
 * into a structured value and compressed. Both benchmarks unpack that block into a volume with a
 * mesh sculpt id; the second then copies out the decoded face and reorders a new copy in each
 * iteration.
 */
#include "qdpointer.h"
#include "qdsd.h"
#include "qduuid.h"
#include "qduziphelper.h"
#include "qdvolume.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace
{

// Writes the low byte first whatever the machine's own byte order: 40000 (0x9C40) becomes 0x40,
// 0x9C.
void appendU16(QDSD::Binary& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Only the first n components are stored, so the two-component texture domain passes zeros for the
// third and they are dropped.
QDSD domain(double lo0, double lo1, double lo2, double hi0, double hi1, double hi2, int n)
{
    QDSD d;
    d["Min"] = QDSD::emptyArray();
    d["Max"] = QDSD::emptyArray();
    const double lo[3] = {lo0, lo1, lo2};
    const double hi[3] = {hi0, hi1, hi2};
    for (int i = 0; i < n; ++i)
    {
        d["Min"].append(lo[i]);
        d["Max"].append(hi[i]);
    }
    return d;
}

// One face of a 256 x 256 vertex grid (65,536 vertices, 130,050 triangles)
// with normals, texture coordinates and one or two skin weights per vertex.
std::string gridBlock()
{
    const std::uint32_t n = 256;
    QDSD::Binary positions, normals, texCoords, triangles, weights;
    for (std::uint32_t y = 0; y < n; ++y)
    {
        for (std::uint32_t x = 0; x < n; ++x)
        {
            // Spreads 0 to 255 over the whole 16-bit range: 255 * 257 is exactly 65535, so the
            // grid reaches both ends of the domain.
            const std::uint32_t qx = x * 257;
            const std::uint32_t qy = y * 257;
            appendU16(positions, qx);
            appendU16(positions, qy);
            appendU16(positions, (qx ^ qy) & 0xFFFF);
            appendU16(normals, 32768);
            appendU16(normals, 32768);
            appendU16(normals, 65535);
            appendU16(texCoords, qx);
            appendU16(texCoords, qy);
            // A vertex's weights are pairs of a joint byte and a 16-bit weight. Even rows have one
            // pair; odd rows add a second with a joint from 9 to 15, and 40000 + 25535 fills the
            // range of 65535.
            weights.push_back(static_cast<std::uint8_t>(x % 8));
            appendU16(weights, 40000);
            if (y % 2)
            {
                weights.push_back(static_cast<std::uint8_t>(y % 8 + 8));
                appendU16(weights, 25535);
            }
            // Ends the vertex's list, which has fewer entries than a vertex may hold. The joints
            // here stay below 16, so none can be taken for this mark.
            weights.push_back(0xFF);
        }
    }
    for (std::uint32_t y = 0; y + 1 < n; ++y)
    {
        for (std::uint32_t x = 0; x + 1 < n; ++x)
        {
            const std::uint32_t v = y * n + x;
            // Splits a grid cell into two triangles with the same winding: for v = 0 they are 0,
            // 1, 256 and 1, 257, 256. The largest index, in the last cell, is 65535, so a 256 x
            // 256 grid is the largest square one that 16-bit indices can address.
            for (std::uint32_t idx : {v, v + 1, v + n, v + 1, v + n + 1, v + n})
            {
                appendU16(triangles, idx);
            }
        }
    }

    QDSD face;
    face["Position"] = positions;
    face["PositionDomain"] = domain(-0.5, -0.5, -0.5, 0.5, 0.5, 0.5, 3);
    face["Normal"] = normals;
    face["TexCoord0"] = texCoords;
    face["TexCoord0Domain"] = domain(0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 2);
    face["TriangleList"] = triangles;
    face["Weights"] = weights;
    QDSD faces = QDSD::emptyArray();
    faces.append(face);
    return zip_qdsd(faces);
}

// Decompression, decoding and vertex cache ordering of the whole block.
void BM_UnpackMeshFace65536(benchmark::State& state)
{
    const std::string block = gridBlock();
    QDVolumeParams params;
    QDUUID id;
    id.generate();
    params.setSculptID(id, QD_SCULPT_TYPE_MESH);
    QDPointer<QDVolume> volume = new QDVolume(params, 1.f);

    for (auto _ : state)
    {
        const bool ok = volume->unpackVolumeFaces(reinterpret_cast<const std::uint8_t*>(block.data()),
                                                  static_cast<std::int32_t>(block.size()));
        benchmark::DoNotOptimize(ok);
        if (!ok)
        {
            state.SkipWithError("unpack failed");
            // SkipWithError does not leave the loop by itself, so the break is needed.
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_UnpackMeshFace65536)->Unit(benchmark::kMillisecond);

// The vertex cache ordering alone, on a face decoded once.
void BM_CacheOptimize65536(benchmark::State& state)
{
    const std::string block = gridBlock();
    QDVolumeParams params;
    QDUUID id;
    id.generate();
    params.setSculptID(id, QD_SCULPT_TYPE_MESH);
    QDPointer<QDVolume> volume = new QDVolume(params, 1.f);
    volume->unpackVolumeFaces(reinterpret_cast<const std::uint8_t*>(block.data()),
                              static_cast<std::int32_t>(block.size()));
    const QDVolumeFace source = volume->getVolumeFace(0);

    for (auto _ : state)
    {
        state.PauseTiming();
        // The ordering changes the face in place, so each pass needs a fresh copy; otherwise later
        // passes would time a face already in order. Copying is kept off the clock.
        QDVolumeFace face = source;
        state.ResumeTiming();
        benchmark::DoNotOptimize(face.cacheOptimize());
    }
    state.SetItemsProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_CacheOptimize65536)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
