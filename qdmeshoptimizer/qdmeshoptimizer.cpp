/*
 * Finds vertices that are equal in position, normal and texture coordinate, and rewrites index and
 * vertex arrays so that each distinct vertex is stored once. The remap table from
 * generateRemapMultiU16 comes first, and the other methods then apply that same table to the
 * indices and to each vertex array. The work is left to meshoptimizer; the code here adapts
 * strides, index width and list length to what the library accepts.
 */
#include "qdmeshoptimizer.h"

#include <meshoptimizer.h>

#include <vector>

#include "qderror.h"

std::size_t QDMeshOptimizer::generateRemapMultiU16(std::uint32_t* remap, const std::uint16_t* indices,
                                                   std::size_t indexCount, const float* positions,
                                                   const float* normals, const float* texCoords,
                                                   std::size_t vertexCount)
{
    // Each stream gives the bytes compared and then the step to the next vertex. Positions and
    // normals compare 12 bytes of every 16, so vertices that differ only in the fourth float are
    // merged.
    const meshopt_Stream streams[] = {
        {positions, sizeof(float) * 3, sizeof(float) * 4},
        {normals, sizeof(float) * 3, sizeof(float) * 4},
        {texCoords, sizeof(float) * 2, sizeof(float) * 2},
    };

    // The library takes whole triangles only; a list whose length is not a
    // multiple of three is padded by repeating its last index, which leaves
    // the set of referenced vertices, and so the remap, unchanged.
    auto padded = [](std::size_t n) { return (n + 2) / 3 * 3; };

    if (!indices)
    {
        // The library accepts a null index list as 0, 1, 2 and so on, but the count must still be
        // a multiple of three.
        if (vertexCount % 3 == 0)
        {
            return meshopt_generateVertexRemapMulti(remap, static_cast<const unsigned int*>(nullptr),
                                                    vertexCount, vertexCount, streams, 3);
        }
        // The fill value doubles as the padding: four vertices give 0, 1, 2, 3, 3, 3. A count of
        // zero took the branch above, so the subtraction cannot wrap.
        std::vector<unsigned int> identity(padded(vertexCount), static_cast<unsigned int>(vertexCount - 1));
        for (std::size_t i = 0; i < vertexCount; ++i)
        {
            identity[i] = static_cast<unsigned int>(i);
        }
        return meshopt_generateVertexRemapMulti(remap, identity.data(), identity.size(), vertexCount, streams,
                                                3);
    }

    std::vector<unsigned int> indices32(padded(indexCount));
    std::size_t outOfRange = 0;
    for (std::size_t i = 0; i < indexCount; ++i)
    {
        unsigned int idx = indices[i];
        if (idx >= vertexCount)
        {
            // An index past the end would make the library read outside the streams.
            idx = 0;
            ++outOfRange;
        }
        indices32[i] = idx;
    }
    if (outOfRange)
    {
        QD_LOG_WARN() << outOfRange << " indices are out of range.";
    }
    // With no indices the padded list is empty too, so the loop body and its indexCount - 1 are
    // not reached.
    for (std::size_t i = indexCount; i < indices32.size(); ++i)
    {
        indices32[i] = indices32[indexCount - 1];
    }
    return meshopt_generateVertexRemapMulti(remap, indices32.data(), indices32.size(), vertexCount, streams,
                                            3);
}

void QDMeshOptimizer::remapIndexBufferU16(std::uint16_t* dest, const std::uint16_t* indices,
                                          std::size_t indexCount, const std::uint32_t* remap)
{
    // Each index needs an entry in remap. The zeroing of bad indices in generateRemapMultiU16
    // works on a copy and does not change the caller's list.
    meshopt_remapIndexBuffer<std::uint16_t>(dest, indices, indexCount, remap);
}

void QDMeshOptimizer::remapPositionsBuffer(float* dest, const float* positions, std::size_t vertexCount,
                                           const std::uint32_t* remap)
{
    // All 16 bytes are copied, the fourth float included, although it played no part in the
    // comparison.
    meshopt_remapVertexBuffer(dest, positions, vertexCount, sizeof(float) * 4, remap);
}

void QDMeshOptimizer::remapNormalsBuffer(float* dest, const float* normals, std::size_t vertexCount,
                                         const std::uint32_t* remap)
{
    meshopt_remapVertexBuffer(dest, normals, vertexCount, sizeof(float) * 4, remap);
}

void QDMeshOptimizer::remapUVBuffer(float* dest, const float* texCoords, std::size_t vertexCount,
                                    const std::uint32_t* remap)
{
    meshopt_remapVertexBuffer(dest, texCoords, vertexCount, sizeof(float) * 2, remap);
}
