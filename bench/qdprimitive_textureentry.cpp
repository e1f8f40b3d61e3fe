/*
 * Times the packing and unpacking of a primitive's texture entry block. One representative block
 * is made by setting up an eight-face primitive and packing it. The unpack benchmark reads it
 * repeatedly into a primitive, and the pack benchmark first unpacks it once, then writes it out
 * over and over. For unpacking, the block needs a length in front, which both benchmarks add
 * themselves.
 */
#include <benchmark/benchmark.h>

#include "qddatapacker.h"
#include "qderrorcontrol.h"
#include "qdprimitive.h"

#include <vector>

namespace
{

// A typical object: eight faces sharing most settings, two images, a tinted
// face, a glowing face and one with a material.
std::vector<std::uint8_t> typicalBlock()
{
    QDPrimitive prim;
    // The face count is set first because the calls below address faces by index, up to 6.
    prim.setNumTEs(8);
    QDUUID wood("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    QDUUID metal("9f8e7d6c-5b4a-3928-1706-f5e4d3c2b1a0");
    prim.setAllTETextures(wood);
    // Faces 3 and 5 override the image just given to the whole object, so the block holds a shared
    // value plus exceptions.
    prim.setTETexture(3, metal);
    prim.setTETexture(5, metal);
    prim.setTEColor(2, QDColor4(0.8f, 0.6f, 0.4f, 1.f));
    prim.setTEScale(1, 2.f, 2.f);
    prim.setTEGlow(4, 0.2f);
    std::uint8_t id[16] = {1, 2, 3};
    QDMaterialID material;
    material.set(id);
    prim.setTEMaterialID(6, material);
    std::vector<std::uint8_t> block(8192);
    // packTEBlock returns the number of bytes written, and the buffer shrinks to that so its size
    // can serve as the length.
    block.resize(prim.packTEBlock(block.data(), std::uint32_t(block.size())));
    return block;
}

void unpackTypicalEntry(benchmark::State& state)
{
    // As in a running viewer: debug lines of the reader are filtered out.
    QDError::setDefaultLevel(QDError::LEVEL_INFO);
    const std::vector<std::uint8_t> block = typicalBlock();
    // A four-byte little-endian length: 300 bytes would give 44, 1, 0, 0. The upper two bytes can
    // stay zero because the block is at most 8,192 bytes.
    std::vector<std::uint8_t> framed = {std::uint8_t(block.size()), std::uint8_t(block.size() >> 8), 0, 0};
    framed.insert(framed.end(), block.begin(), block.end());
    QDPrimitive prim;
    prim.setNumTEs(8);
    bool flip = false;
    for (auto _ : state)
    {
        // Alternate with a reset face so every unpack applies changes.
        prim.setTETexture(0, flip ? QDUUID() : QDUUID("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"));
        flip = !flip;
        // Made anew for each pass so that reading starts at the length again.
        QDDataPackerBinaryBuffer dp(framed.data(), std::int32_t(framed.size()));
        benchmark::DoNotOptimize(prim.unpackTEMessage(dp));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["block_bytes"] = double(block.size());
}
BENCHMARK(unpackTypicalEntry);

void packTypicalEntry(benchmark::State& state)
{
    QDPrimitive prim;
    prim.setNumTEs(8);
    const std::vector<std::uint8_t> block = typicalBlock();
    std::vector<std::uint8_t> framed = {std::uint8_t(block.size()), std::uint8_t(block.size() >> 8), 0, 0};
    framed.insert(framed.end(), block.begin(), block.end());
    QDDataPackerBinaryBuffer dp(framed.data(), std::int32_t(framed.size()));
    // Fills the primitive from the packed block, so the loop packs the settings of typicalBlock
    // without repeating them.
    prim.unpackTEMessage(dp);
    std::vector<std::uint8_t> out(8192);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(prim.packTEBlock(out.data(), std::uint32_t(out.size())));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(packTypicalEntry);

} // namespace

BENCHMARK_MAIN();
