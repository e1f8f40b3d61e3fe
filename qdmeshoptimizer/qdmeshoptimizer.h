#ifndef QD_QDMESHOPTIMIZER_H
#define QD_QDMESHOPTIMIZER_H

#include <cstddef>
#include <cstdint>

// Adapts the program's vertex formats to the meshoptimizer library. Positions
// and normals are arrays of four floats per vertex (16 bytes, x, y and z
// used); texture coordinates are two floats per vertex (8 bytes).
class QDMeshOptimizer
{
public:
    QDMeshOptimizer() = delete;

    // Fills remap (one entry per vertex: the vertex's index in the
    // de-duplicated list) and returns the number of distinct vertices.
    // Indices not below the vertex count are treated as 0, with a warning.
    // Without indices the vertices stand for themselves in order.
    static std::size_t generateRemapMultiU16(std::uint32_t* remap, const std::uint16_t* indices,
                                             std::size_t indexCount, const float* positions,
                                             const float* normals, const float* texCoords,
                                             std::size_t vertexCount);

    // dest[i] = remap[indices[i]].
    static void remapIndexBufferU16(std::uint16_t* dest, const std::uint16_t* indices, std::size_t indexCount,
                                    const std::uint32_t* remap);

    // Copy each of vertexCount source elements to its remapped slot.
    static void remapPositionsBuffer(float* dest, const float* positions, std::size_t vertexCount,
                                     const std::uint32_t* remap);
    static void remapNormalsBuffer(float* dest, const float* normals, std::size_t vertexCount,
                                   const std::uint32_t* remap);
    static void remapUVBuffer(float* dest, const float* texCoords, std::size_t vertexCount,
                              const std::uint32_t* remap);
};

#endif
