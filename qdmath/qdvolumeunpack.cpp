/*
 * Turns a compressed mesh block into the faces of a volume. Both public entry points unzip into a
 * temporary QDSD and hand it to one shared routine, which rebuilds the faces one by one: indices,
 * positions, normals, texture coordinates, weights, then mirroring and extents. The mirror and
 * invert flags come from the volume's parameters, so these must be set before unpacking. A damaged
 * face is usually skipped with a warning while the rest load, but a failed cache pass at the end
 * discards all faces. Each step relies on the vertex count fixed by the position block.
 */
#include <algorithm>
#include <cstdint>
#include <istream>

#include "qderror.h"
#include "qdsd.h"
#include "qduziphelper.h"
#include "qdvolume.h"

namespace
{

// Joins two bytes with the low one first, so 0x34 0x12 gives 0x1234 whatever the byte order of the
// machine. Working on single bytes also means that p needs no alignment; the caller must make sure
// two bytes are there.
std::uint16_t readU16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The fourth component is zero so that range arithmetic on whole vectors leaves it at zero.
QDVector4a readDomain3(const QDSD& domain)
{
    return QDVector4a(static_cast<float>(domain[0].asReal()), static_cast<float>(domain[1].asReal()),
                      static_cast<float>(domain[2].asReal()), 0.f);
}

QDVector2 readDomain2(const QDSD& domain)
{
    return QDVector2(static_cast<float>(domain[0].asReal()), static_cast<float>(domain[1].asReal()));
}

// Reads the skin weights of up to count vertices; returns the number of
// vertices decoded and leaves the cursor where decoding stopped. Every byte
// read lies inside the block.
std::int32_t decodeWeights(const QDSD::Binary& data, std::int32_t count, QDVector4a* weights,
                           std::size_t& cursor)
{
    const std::size_t size = data.size();
    std::int32_t vertex = 0;
    // Stops at whichever ends first, the vertices or the bytes. The caller compares both the
    // returned count and the cursor with what it expected, which reveals a short block as well as
    // leftover bytes.
    while (vertex < count && cursor < size)
    {
        float w[4] = {0.f, 0.f, 0.f, 0.f};
        float sum = 0.f;
        // A vertex holds up to four influences of three bytes each: a joint number and a 16-bit
        // weight. A vertex with all four has no end marker after it, so the loop must not look for
        // one.
        for (int influence = 0; influence < 4; ++influence)
        {
            if (cursor >= size)
            {
                break;
            }
            const std::uint8_t joint = data[cursor++];
            // 0xFF ends the list of a vertex with fewer than four influences. The second test
            // stops when the weight's two bytes would run past the block; the vertex then keeps
            // the influences read so far.
            if (joint == 0xFF || cursor + 2 > size)
            {
                break;
            }
            // Joint and weight share one float, the joint as its whole part and the weight as its
            // fraction. The clamp keeps the fraction strictly between 0 and 1: joint 3 with raw
            // weight 65535 becomes 3.999, whereas an unclamped 1.0 would read as joint 4 with no
            // weight.
            const float weight =
                std::clamp(static_cast<float>(readU16(&data[cursor])) / 65535.f, 0.001f, 0.999f);
            cursor += 2;
            w[influence] = static_cast<float>(joint) + weight;
            sum += weight;
        }
        // Accepted weights are at least 0.001, so a zero sum means that no influence was read. The
        // vertex is then bound to joint 0.
        if (sum <= 0.f)
        {
            w[0] = 0.999f;
        }
        weights[vertex].set(w[0], w[1], w[2], w[3]);
        ++vertex;
    }
    return vertex;
}

} // namespace

// Unzips into a local value first, so a failure here returns false with the volume's present faces
// untouched.
bool QDVolume::unpackVolumeFaces(std::istream& is, std::int32_t size)
{
    QDSD mdl;
    const QDUZipHelper::EUnzipResult result = QDUZipHelper::unzip_qdsd(mdl, is, size);
    if (result != QDUZipHelper::UNZIP_OK)
    {
        QD_LOG_DEBUG("MeshStreaming") << "Failed to unzip QDSD blob for LoD with code " << result
                                      << " , will probably fetch from sim again.";
        return false;
    }
    return unpackVolumeFacesInternal(mdl);
}

// Same path as the stream version, for data that is already in memory.
bool QDVolume::unpackVolumeFaces(const std::uint8_t* in, std::int32_t size)
{
    QDSD mdl;
    const QDUZipHelper::EUnzipResult result = QDUZipHelper::unzip_qdsd(mdl, in, size);
    if (result != QDUZipHelper::UNZIP_OK)
    {
        QD_LOG_DEBUG("MeshStreaming") << "Failed to unzip QDSD blob for LoD with code " << result
                                      << " , will probably fetch from sim again.";
        return false;
    }
    return unpackVolumeFacesInternal(mdl);
}

// Replaces the faces from an unzipped array with one entry per face. Returns false for an empty
// array, before anything is changed, or when the cache pass fails. Skipped faces do not make it
// fail, so true does not promise geometry in each face.
bool QDVolume::unpackVolumeFacesInternal(const QDSD& mdl)
{
    const std::int32_t total = static_cast<std::int32_t>(mdl.size());
    if (total == 0)
    {
        QD_LOG_WARN() << "found no faces!";
        return false;
    }

    mFaces.resize(total);
    const std::uint8_t sculptType = mParams.getSculptType();
    // The flags are independent of the kind in the low bits: 0x45 is an inverted mesh, 0xC5 one
    // that is both mirrored and inverted.
    const bool mirror = (sculptType & QD_SCULPT_FLAG_MIRROR) != 0;
    const bool invert = (sculptType & QD_SCULPT_FLAG_INVERT) != 0;

    for (std::int32_t i = 0; i < total; ++i)
    {
        QDVolumeFace& face = mFaces[i];
        const QDSD& desc = mdl[i];
        // A face that was there before the resize may still have an octree built over the geometry
        // about to be replaced.
        face.destroyOctree();

        // A face marked as empty keeps its slot, so face numbers still match the block. It gets a
        // single degenerate triangle, three indices to one vertex at the origin.
        if (desc.has("NoGeometry"))
        {
            face.resizeIndices(3);
            face.resizeVertices(1);
            face.mJointRiggingInfoTab.clear();
            // Bounded by the face's own count rather than by 3, so nothing is written if the
            // resize did not deliver the storage.
            for (std::int32_t k = 0; k < face.mNumIndices; ++k)
            {
                face.mIndices[k] = 0;
            }
            if (face.mNumVertices)
            {
                face.mPositions[0].clear();
                face.mNormals[0].clear();
                face.mTexCoords[0].clear();
            }
            continue;
        }

        const QDSD::Binary& triangles = desc["TriangleList"].asBinary();
        // Two bytes per index. A block of 16 bytes gives 8 indices, of which the step below keeps
        // 6, since two indices don't make a triangle.
        std::int32_t numIndices = static_cast<std::int32_t>(triangles.size() / 2);
        if (numIndices % 3 != 0)
        {
            QD_LOG_WARN() << "Incomplete triangle discarded from face! Indices count " << numIndices
                          << " was not divisible by 3. face index: " << i << " Total: " << total;
            numIndices -= numIndices % 3;
        }

        face.resizeIndices(numIndices);
        // The resize reports no result here, so a count other than the requested one is taken as a
        // failed allocation. This must be checked before the indices are written.
        if (numIndices >= 3 && face.mNumIndices != numIndices)
        {
            QD_LOG_WARN() << "Failed to allocate " << numIndices << " indices for face index: " << i
                          << " Total: " << total;
            continue;
        }
        if (triangles.empty() || face.mNumIndices < 3)
        {
            QD_LOG_WARN() << "Empty face present! Face index: " << i << " Total: " << total;
            continue;
        }
        for (std::int32_t k = 0; k < numIndices; ++k)
        {
            face.mIndices[k] = readU16(&triangles[2 * k]);
        }

        const QDSD::Binary& positions = desc["Position"].asBinary();
        // Six bytes per vertex, three 16-bit values; leftover bytes are ignored. This count
        // governs how much of the other attribute blocks is used.
        const std::int32_t numVertices = static_cast<std::int32_t>(positions.size() / 6);
        face.resizeVertices(numVertices);
        face.mJointRiggingInfoTab.clear();
        if (numVertices > 0 && face.mNumVertices != numVertices)
        {
            QD_LOG_WARN() << "Failed to allocate " << numVertices << " vertices for face index: " << i
                          << " Total: " << total;
            // The indices were stored before the vertices were allocated, so they have to go too,
            // or they would name vertices that don't exist.
            face.resizeIndices(0);
            continue;
        }
        if (numVertices == 0)
        {
            // Indices into no vertices would be read past the arrays.
            QD_LOG_WARN() << "Empty face present! Face index: " << i << " Total: " << total;
            face.resizeIndices(0);
            continue;
        }

        const QDSD& posDomain = desc["PositionDomain"];
        const QDVector4a minPos = readDomain3(posDomain["Min"]);
        QDVector4a posRange;
        // Positions are stored as fractions of the box from Min to Max, so the decoding needs its
        // size and its lower corner.
        posRange.setSub(readDomain3(posDomain["Max"]), minPos);
        const QDVector4a scale(65535.f);

        for (std::int32_t k = 0; k < numVertices; ++k)
        {
            const std::uint8_t* q = &positions[6 * k];
            // Raw 0 maps to Min and 65535 to Max. With Min -1 and Max 1, a raw 13107 becomes 0.2,
            // then 0.4 after the range, then -0.6 after adding Min.
            QDVector4a p(readU16(q), readU16(q + 2), readU16(q + 4), 0.f);
            p.div(scale);
            p.mul(posRange);
            p.add(minPos);
            p.setScalarAt(3, 0.f);
            face.mPositions[k] = p;
        }

        // Blocks shorter than the vertex count leave the remaining vertices
        // as a face without that attribute would have them.
        const QDSD::Binary& normals = desc["Normal"].asBinary();
        const std::int32_t numNormals = std::min<std::int32_t>(numVertices, normals.size() / 6);
        if (!normals.empty() && numNormals < numVertices)
        {
            QD_LOG_WARN() << "Normal block holds " << numNormals << " of " << numVertices
                          << " normals for face index: " << i << " Total: " << total;
        }
        for (std::int32_t k = 0; k < numNormals; ++k)
        {
            const std::uint8_t* q = &normals[6 * k];
            // Normals have no domain of their own: each component maps from 0..65535 to -1..1. The
            // last component of the subtracted vector is 0, which keeps the unused one at 0
            // instead of -1. The result is not normalized here.
            QDVector4a n(readU16(q), readU16(q + 2), readU16(q + 4), 0.f);
            n.div(scale);
            n.mul(2.f);
            n.sub(QDVector4a(1.f, 1.f, 1.f, 0.f));
            face.mNormals[k] = n;
        }
        for (std::int32_t k = numNormals; k < numVertices; ++k)
        {
            face.mNormals[k].clear();
        }

        const QDSD::Binary& texCoords = desc["TexCoord0"].asBinary();
        const std::int32_t numTexCoords = std::min<std::int32_t>(numVertices, texCoords.size() / 4);
        const bool hasTexCoords = !texCoords.empty();
        if (hasTexCoords && numTexCoords < numVertices)
        {
            QD_LOG_WARN() << "Texture coordinate block holds " << numTexCoords << " of " << numVertices
                          << " coordinates for face index: " << i << " Total: " << total;
        }
        {
            const QDSD& tcDomain = desc["TexCoord0Domain"];
            const QDVector2 minTC = readDomain2(tcDomain["Min"]);
            const QDVector2 maxTC = readDomain2(tcDomain["Max"]);
            // Min and range are repeated as x, y, x, y because each vector below holds the
            // coordinates of two vertices.
            const QDVector4a tcMin(minTC.mV[VX], minTC.mV[VY], minTC.mV[VX], minTC.mV[VY]);
            QDVector4a tcRange(maxTC.mV[VX] - minTC.mV[VX], maxTC.mV[VY] - minTC.mV[VY],
                               maxTC.mV[VX] - minTC.mV[VX], maxTC.mV[VY] - minTC.mV[VY]);
            float* out = face.mTexCoords[0].mV;
            // Two vertices per 16-byte store; the slot after an odd last
            // vertex belongs to the rounded-up storage and takes Min.
            for (std::int32_t k = 0; k < numTexCoords; k += 2)
            {
                const std::uint8_t* q = &texCoords[4 * k];
                QDVector4a tc;
                if (k + 1 < numTexCoords)
                {
                    tc.set(readU16(q), readU16(q + 2), readU16(q + 4), readU16(q + 6));
                    tc.div(scale);
                    tc.mul(tcRange);
                    tc.add(tcMin);
                }
                else
                {
                    tc.set(readU16(q), readU16(q + 2), 0.f, 0.f);
                    tc.div(scale);
                    tc.mul(tcRange);
                    tc.add(tcMin);
                    tc.setScalarAt(2, minTC.mV[VX]);
                    tc.setScalarAt(3, minTC.mV[VY]);
                }
                tc.store4a(out + 2 * k);
            }
            // Runs after the paired stores on purpose: when a short block ends on an odd count,
            // the last store also wrote Min into the next vertex, and this loop clears it again.
            for (std::int32_t k = numTexCoords; k < numVertices; ++k)
            {
                face.mTexCoords[k].clear();
            }
        }

        if (numVertices < 3)
        {
            // Too few vertices for the cache pass, which otherwise pins
            // indices past the last vertex.
            for (std::int32_t k = 0; k < face.mNumIndices; ++k)
            {
                // The count is at least 1 here, so the limit can't wrap around. With two vertices,
                // an index of 7 becomes 1.
                face.mIndices[k] = std::min<std::uint16_t>(face.mIndices[k], numVertices - 1);
            }
        }

        if (desc.has("Weights"))
        {
            if (!face.allocateWeights(numVertices))
            {
                QD_LOG_WARN() << "Failed to allocate " << numVertices << " weights for face index: " << i
                              << " Total: " << total;
                // Resetting the counts along with the arrays leaves a consistent empty face, so
                // later loops over it have nothing to visit.
                face.freeData();
                face.mNumVertices = 0;
                face.mNumAllocatedVertices = 0;
                face.mNumIndices = 0;
                face.mJointRiggingInfoTab.clear();
                continue;
            }
            const QDSD::Binary& weights = desc["Weights"].asBinary();
            std::size_t cursor = 0;
            const std::int32_t decoded = decodeWeights(weights, numVertices, face.mWeights, cursor);
            // A mismatch only warns. The vertices that were decoded keep their weights and the
            // rest are filled in below.
            if (decoded != numVertices || cursor != weights.size())
            {
                QD_LOG_WARN() << "Vertex weight count does not match vertex count!";
            }
            // Vertices the block did not reach are bound fully to joint 0,
            // as a vertex without influences is.
            for (std::int32_t k = decoded; k < numVertices; ++k)
            {
                face.mWeights[k].set(0.999f, 0.f, 0.f, 0.f);
            }
        }

        // Negating all three coordinates turns the shape inside out, so the normals are negated
        // with the positions. This has to happen before the extents are measured, or the box would
        // enclose the unmirrored shape.
        if (mirror)
        {
            for (std::int32_t k = 0; k < numVertices; ++k)
            {
                face.mPositions[k].negate();
                face.mNormals[k].negate();
            }
        }
        if (invert)
        {
            for (std::int32_t k = 0; k < numVertices; ++k)
            {
                face.mNormals[k].negate();
            }
        }
        // Swapping two corners reverses a triangle's winding to agree with its normals. Either
        // flag alone negates the normals once and needs the swap; with both, the normals are back
        // to their decoded direction and the winding must stay.
        if (mirror != invert)
        {
            for (std::int32_t k = 0; k + 2 < face.mNumIndices; k += 3)
            {
                std::swap(face.mIndices[k + 1], face.mIndices[k + 2]);
            }
        }

        if (numVertices > 2)
        {
            // Both corners start from the first vertex instead of zero, so a face far from the
            // origin doesn't get a box stretched to reach it.
            face.mExtents[0] = face.mPositions[0];
            face.mExtents[1] = face.mPositions[0];
            for (std::int32_t k = 1; k < numVertices; ++k)
            {
                face.mExtents[0].setMin(face.mExtents[0], face.mPositions[k]);
                face.mExtents[1].setMax(face.mExtents[1], face.mPositions[k]);
            }
            if (hasTexCoords)
            {
                face.mTexCoordExtents[0] = face.mTexCoords[0];
                face.mTexCoordExtents[1] = face.mTexCoords[0];
                for (std::int32_t k = 1; k < numVertices; ++k)
                {
                    const QDVector2& tc = face.mTexCoords[k];
                    face.mTexCoordExtents[0].set(std::min(face.mTexCoordExtents[0].mV[VX], tc.mV[VX]),
                                                 std::min(face.mTexCoordExtents[0].mV[VY], tc.mV[VY]));
                    face.mTexCoordExtents[1].set(std::max(face.mTexCoordExtents[1].mV[VX], tc.mV[VX]),
                                                 std::max(face.mTexCoordExtents[1].mV[VY], tc.mV[VY]));
                }
            }
            else
            {
                // Without a coordinate block the values are all zero, and the full 0 to 1 range is
                // recorded instead of an empty one.
                face.mTexCoordExtents[0].set(0.f, 0.f);
                face.mTexCoordExtents[1].set(1.f, 1.f);
            }
        }
        else
        {
            // With one or two vertices a small fixed box around the origin is used, whatever the
            // positions are.
            face.mExtents[0].set(-0.005f, -0.005f, -0.005f, -0.005f);
            face.mExtents[1].set(0.005f, 0.005f, 0.005f, 0.005f);
        }
        // The midpoint of the box: extents of -1 and 3 on an axis give a center of 1. It is not
        // the average of the vertices.
        face.mCenter->setAdd(face.mExtents[0], face.mExtents[1]);
        face.mCenter->mul(0.5f);
    }

    // Returning right after the clear is essential, since clearing the vector invalidates the
    // loop's iterators.
    for (QDVolumeFace& face : mFaces)
    {
        if (!face.cacheOptimize())
        {
            QD_LOG_WARN() << "Failed to optimize!";
            mFaces.clear();
            return false;
        }
    }

    // Set only on full success, so the failure paths above leave the former level in place.
    mSculptLevel = 0;
    return true;
}
