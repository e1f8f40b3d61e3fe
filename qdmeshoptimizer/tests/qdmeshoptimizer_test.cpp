/*
 * Runs QDMeshOptimizer on four small vertices and checks the remap table and the arrays rewritten
 * with it. New vertex numbers follow the order of first use in the index list, and the expected
 * tables depend on that. The remaining tests cover input that needs preparing before the library
 * sees it: indices out of range, no indices at all, and lists that end in a partial triangle.
 */
#include "qdmeshoptimizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qdlogcapture.h"

namespace
{

// Four vertices: 0 and 2 are equal in every stream, 3 differs from 1 only in
// its texture coordinate.
struct FourVertices
{
    // The fourth floats 9, 9, 7, 5 differ between vertices 0 and 2 on purpose, to show that they
    // do not prevent a merge.
    std::vector<float> positions{0, 0, 0, 9, 1, 0, 0, 9, 0, 0, 0, 7, 1, 0, 0, 5};
    std::vector<float> normals{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 0, 0, 1, 0};
    std::vector<float> texCoords{0, 0, 1, 0, 0, 0, 1, 1};
};

TEST(QDMeshOptimizerTest, RemapMergesVerticesEqualInAllStreamsIgnoringW)
{
    FourVertices v;
    const std::uint16_t indices[] = {0, 1, 2, 2, 1, 3};
    std::vector<std::uint32_t> remap(4, 0);
    std::size_t n = QDMeshOptimizer::generateRemapMultiU16(remap.data(), indices, 6, v.positions.data(),
                                                           v.normals.data(), v.texCoords.data(), 4);
    EXPECT_EQ(3u, n);
    // Vertex 2 shares slot 0 with its twin, so vertex 3 is the third distinct one and gets slot 2.
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 0, 2}), remap);

    std::uint16_t out[6];
    QDMeshOptimizer::remapIndexBufferU16(out, indices, 6, remap.data());
    EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 0, 0, 1, 2}), std::vector<std::uint16_t>(out, out + 6));

    // Room for the three distinct vertices only: four floats each for positions and normals, two
    // for texture coordinates.
    std::vector<float> pos(12, -1.f), nrm(12, -1.f), uv(6, -1.f);
    QDMeshOptimizer::remapPositionsBuffer(pos.data(), v.positions.data(), 4, remap.data());
    QDMeshOptimizer::remapNormalsBuffer(nrm.data(), v.normals.data(), 4, remap.data());
    QDMeshOptimizer::remapUVBuffer(uv.data(), v.texCoords.data(), 4, remap.data());
    // Elements 4 and 8 are the x values of slots 1 and 2, and normal element 10 is the z value of
    // slot 2, which came from vertex 3.
    EXPECT_EQ(1.f, pos[4]);
    EXPECT_EQ(1.f, pos[8]);
    EXPECT_EQ(1.f, nrm[10]);
    EXPECT_EQ((std::vector<float>{0, 0, 1, 0, 1, 1}), uv);
}

TEST(QDMeshOptimizerTest, OutOfRangeIndicesCountAsZeroWithWarning)
{
    FourVertices v;
    v.positions[12] = 2.f; // vertex 3 unique
    // With four vertices index 7 is out of range and counts as 0, so both lists should give the
    // same table.
    const std::uint16_t bad[] = {0, 1, 7};
    const std::uint16_t good[] = {0, 1, 0};
    std::vector<std::uint32_t> remapBad(4, 0), remapGood(4, 0);

    qdtest::LogCapture log;
    std::size_t nBad = QDMeshOptimizer::generateRemapMultiU16(remapBad.data(), bad, 3, v.positions.data(),
                                                              v.normals.data(), v.texCoords.data(), 4);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "1 indices are out of range."));
    // Drops the first call's warning, so the count below covers only the valid list.
    log.clear();
    std::size_t nGood = QDMeshOptimizer::generateRemapMultiU16(remapGood.data(), good, 3, v.positions.data(),
                                                               v.normals.data(), v.texCoords.data(), 4);
    EXPECT_EQ(0u, log.count("out of range"));
    EXPECT_EQ(nGood, nBad);
    EXPECT_EQ(remapGood, remapBad);
}

TEST(QDMeshOptimizerTest, WithoutIndicesEveryVertexStandsForItself)
{
    FourVertices v;
    std::vector<std::uint32_t> remap(4, 0);
    // Four vertices are not a multiple of three, so this takes the path that builds and pads an
    // identity list.
    std::size_t n = QDMeshOptimizer::generateRemapMultiU16(remap.data(), nullptr, 0, v.positions.data(),
                                                           v.normals.data(), v.texCoords.data(), 4);
    EXPECT_EQ(3u, n);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 0, 2}), remap);
}

} // namespace

namespace
{

// The library itself only takes whole triangles; lists of other lengths must
// not reach it as they are.
TEST(QDMeshOptimizerTest, ListsOfPartialTrianglesAreAccepted)
{
    FourVertices v;
    std::vector<std::uint32_t> remap(4, 0);
    // Padded to 3, 1, 0, 2, 2, 2. First use gives vertex 3 slot 0, vertex 1 slot 1 and vertex 0
    // slot 2, which vertex 2 shares.
    const std::uint16_t indices[] = {3, 1, 0, 2};
    EXPECT_EQ(3u, QDMeshOptimizer::generateRemapMultiU16(remap.data(), indices, 4, v.positions.data(),
                                                         v.normals.data(), v.texCoords.data(), 4));
    EXPECT_EQ((std::vector<std::uint32_t>{2, 1, 2, 0}), remap);

    // Vertex 3 is unreferenced here: the padding must not make it count.
    const std::uint16_t two[] = {0, 1};
    // The list is padded to 0, 1, 1, so only vertices 0 and 1 are counted.
    EXPECT_EQ(2u, QDMeshOptimizer::generateRemapMultiU16(remap.data(), two, 2, v.positions.data(),
                                                         v.normals.data(), v.texCoords.data(), 4));
}

} // namespace
