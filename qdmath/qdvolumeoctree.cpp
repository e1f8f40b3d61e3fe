/*
 * Builds and checks a triangle octree for a volume face, intersects line segments with volumes,
 * and extracts silhouette edges and triangle counts. A segment query first rejects faces by their
 * extents, then tests triangles directly for a unique volume or through the face's octree, which
 * is built on demand, for a shared one. Each octree node carries a listener holding its box; the
 * boxes are filled after the tree is balanced and must be in place before a query descends. The
 * triangle records point into the face's position array, so the octree must be destroyed before
 * that array is replaced.
 */
#include "qdvolumeoctree.h"

#include <cmath>
#include <new>

#include "qderror.h"
#include "qdintersect.h"
#include "qdvolume.h"
#include "qdvolumeface.h"

QDVolumeOctreeListener::QDVolumeOctreeListener(QDVolumeOctreeNode* node)
{
    // The listener registers itself, and callers drop the result of new, so the node's listener
    // list is the only way back to it.
    node->addListener(this);
}

void QDVolumeOctreeListener::handleChildAddition(const QDVolumeOctreeNode*, QDVolumeOctreeNode* child)
{
    // Passes the box listener on to each new child, so that nodes created at greater depth get one
    // as well.
    new QDVolumeOctreeListener(child);
}

namespace
{

QDVolumeOctreeListener* boundsOf(const QDVolumeOctreeNode* node)
{
    // The cast relies on the box listener being the first one added to the node; another listener
    // type at index 0 would break every user of the boxes.
    return static_cast<QDVolumeOctreeListener*>(node->getListener(0));
}

// True when any of x, y, z of a is below b.
bool anyLess3(const QDVector4a& a, const QDVector4a& b)
{
    return (a.lessThanMask(b) & 0x7) != 0;
}

} // namespace

// Computes the node's box from its own triangles and its children's boxes. The children's extents
// are read here, so children must be visited before their parent.
void QDVolumeOctreeRebound::visit(const QDVolumeOctreeNode* node)
{
    QDVolumeOctreeListener* bounds = boundsOf(node);
    QDVector4a& min = bounds->mExtents[0];
    QDVector4a& max = bounds->mExtents[1];

    if (!node->isEmpty())
    {
        const QDVolumeTriangle* first = node->getData()[0];
        // Starting from a real corner, not from zero, keeps the origin from being drawn into the
        // box.
        min = *first->mVertexPtrs[0];
        max = min;
        for (const QDVolumeTriangle* tri : node->getData())
        {
            for (const QDVector4a* corner : tri->mVertexPtrs)
            {
                min.setMin(min, *corner);
                max.setMax(max, *corner);
            }
        }
    }
    else if (node->getChildCount() > 0)
    {
        // A node without triangles of its own starts from its first child; the loop below merges
        // that child again without effect.
        const QDVolumeOctreeListener* child = boundsOf(node->getChild(0));
        min = child->mExtents[0];
        max = child->mExtents[1];
    }
    else
    {
        // Only an empty root gets here: give it an empty box at its centre.
        min = node->getCenter();
        max = min;
    }

    for (std::uint32_t i = 0; i < node->getChildCount(); ++i)
    {
        const QDVolumeOctreeListener* child = boundsOf(node->getChild(i));
        min.setMin(min, child->mExtents[0]);
        max.setMax(max, child->mExtents[1]);
    }

    // Stores the box a second time as centre and half size, the form the segment test in traverse
    // uses. An extent from 1 to 3 becomes centre 2 and half size 1.
    bounds->mBounds[0].setAdd(min, max);
    bounds->mBounds[0].mul(0.5f);
    bounds->mBounds[1].setSub(max, min);
    bounds->mBounds[1].mul(0.5f);
}

// Rebuilds the corners from centre and half size and compares them with the stored extents, then
// checks that child boxes and triangles lie inside. It only logs and changes nothing in the tree.
void QDVolumeOctreeValidate::visit(const QDVolumeOctreeNode* node)
{
    const QDVolumeOctreeListener* bounds = boundsOf(node);
    const QDVector4a& center = bounds->mBounds[0];
    const QDVector4a& size = bounds->mBounds[1];

    QDVector4a lo;
    lo.setSub(center, size);
    QDVector4a hi;
    hi.setAdd(center, size);

    QDVector4a loDiff;
    loDiff.setSub(lo, bounds->mExtents[0]);
    loDiff.setAbs(loDiff);
    QDVector4a hiDiff;
    hiDiff.setSub(hi, bounds->mExtents[1]);
    hiDiff.setAbs(hiDiff);
    const QDVector4a tolerance(0.001f);
    if ((loDiff.lessThanMask(tolerance) & 0x7) != 0x7 || (hiDiff.lessThanMask(tolerance) & 0x7) != 0x7)
    {
        QD_LOG_ERROR() << "Bad bounding box data found.";
    }

    // Widening the box by the tolerance keeps rounding in the centre and half size from being
    // reported as a protrusion below.
    lo.sub(tolerance);
    hi.add(tolerance);

    for (std::uint32_t i = 0; i < node->getChildCount(); ++i)
    {
        const QDVolumeOctreeListener* child = boundsOf(node->getChild(i));
        if (anyLess3(child->mExtents[0], lo) || anyLess3(hi, child->mExtents[1]))
        {
            QD_LOG_ERROR() << "Child protrudes from bounding box.";
        }
    }

    for (const QDVolumeTriangle* tri : node->getData())
    {
        for (const QDVector4a* corner : tri->mVertexPtrs)
        {
            if (anyLess3(hi, *corner) || anyLess3(*corner, lo))
            {
                QD_LOG_ERROR() << "Triangle protrudes from node.";
            }
        }
    }
}

QDOctreeTriangleRayIntersect::QDOctreeTriangleRayIntersect(const QDVector4a& start, const QDVector4a& dir,
                                                           const QDVolumeFace* face, float* closest_t,
                                                           QDVector4a* intersection, QDVector2* tex_coord,
                                                           QDVector4a* normal, QDVector4a* tangent)
    : mFace(face), mStart(start), mDir(dir), mIntersection(intersection), mTexCoord(tex_coord), mNormal(normal),
      mTangent(tangent), mClosestT(closest_t)
{
    // The direction is the full vector from start to end, not a unit vector, so a hit distance t
    // runs from 0 at the start to 1 at the end.
    mEnd.setAdd(start, dir);
}

void QDOctreeTriangleRayIntersect::traverse(const QDVolumeOctreeNode* node)
{
    const QDVolumeOctreeListener* bounds = boundsOf(node);
    // A missed box rules out the whole subtree, because each node's box encloses the boxes of its
    // children. This holds only after the rebound pass has run.
    if (!QDLineSegmentBoxIntersect(mStart, mEnd, bounds->mBounds[0], bounds->mBounds[1]))
    {
        return;
    }
    visit(node);
    // Children are not sorted by distance; the shared closest value is what settles which hit is
    // kept.
    for (std::uint32_t i = 0; i < node->getChildCount(); ++i)
    {
        traverse(node->getChild(i));
    }
}

namespace
{

// Tests one triangle of a face and, for a hit inside the segment nearer than
// *closest_t, records it and fills the outputs that are present.
bool testFaceTriangle(const QDVolumeFace& face, const QDVector4a& v0, const QDVector4a& v1, const QDVector4a& v2,
                      std::uint16_t i0, std::uint16_t i1, std::uint16_t i2, const QDVector4a& start,
                      const QDVector4a& dir, float* closest_t, QDVector4a* intersection, QDVector2* tex_coord,
                      QDVector4a* normal, QDVector4a* tangent)
{
    float a;
    float b;
    float t;
    if (!QDTriangleRayIntersect(v0, v1, v2, start, dir, a, b, t))
    {
        return false;
    }
    // The negated form also rejects a t that is not a number. The strict comparison keeps the
    // earlier hit when two are equally near, as on an edge shared by two triangles.
    if (!(t >= 0.f && t <= 1.f && t < *closest_t))
    {
        return false;
    }
    *closest_t = t;

    if (intersection)
    {
        QDVector4a offset;
        offset.setMul(dir, t);
        intersection->setAdd(start, offset);
    }

    // The values a and b weight the second and third corners, and w gives the first corner the
    // rest: a = 0.25 and b = 0.5 leave w = 0.25.
    const float w = 1.f - a - b;
    if (tex_coord)
    {
        const QDVector2* tc = face.mTexCoords;
        tex_coord->set(tc[i0].mV[0] * w + tc[i1].mV[0] * a + tc[i2].mV[0] * b,
                       tc[i0].mV[1] * w + tc[i1].mV[1] * a + tc[i2].mV[1] * b);
    }

    // The blended vector is not normalised again, so between differing normals it comes out
    // shorter than unit length.
    auto interpolate = [&](const QDVector4a* values, QDVector4a* out)
    {
        QDVector4a n0;
        n0.setMul(values[i0], w);
        QDVector4a n1;
        n1.setMul(values[i1], a);
        QDVector4a n2;
        n2.setMul(values[i2], b);
        out->setAdd(n0, n1);
        out->add(n2);
    };
    if (normal)
    {
        interpolate(face.mNormals, normal);
    }
    // A face without tangents leaves the output alone.
    if (tangent && face.mTangents)
    {
        interpolate(face.mTangents, tangent);
    }
    return true;
}

} // namespace

void QDOctreeTriangleRayIntersect::visit(const QDVolumeOctreeNode* node)
{
    for (const QDVolumeTriangle* tri : node->getData())
    {
        // Each accepted hit lowers the shared closest value and overwrites the outputs, so after
        // the traversal they describe the nearest hit. The flag therefore means that this face
        // beat whatever was found before it.
        if (testFaceTriangle(*mFace, *tri->mVertexPtrs[0], *tri->mVertexPtrs[1], *tri->mVertexPtrs[2],
                             tri->mVertexIndices[0], tri->mVertexIndices[1], tri->mVertexIndices[2], mStart, mDir,
                             mClosestT, mIntersection, mTexCoord, mNormal, mTangent))
        {
            mHitFace = true;
        }
    }
}

namespace
{

// The face's pointers are not reset here, so the caller must do that before the face is used
// again.
void releaseFaceOctree(QDVolumeFace& face)
{
    // The tree resets the triangles' bin indices as it goes, so it goes
    // before the triangle records.
    delete face.mOctree;
    delete[] face.mOctreeTriangles;
}

} // namespace

void QDVolumeFace::createOctree(float scaler, const QDVector4a& center, const QDVector4a& size)
{
    // An existing octree is kept whatever the arguments are; after a change to the vertices or
    // indices it has to be destroyed first.
    if (mOctree)
    {
        return;
    }

    QDOctreeRoot<QDVolumeTriangle>* root = new QDOctreeRoot<QDVolumeTriangle>(center, size);
    // The root needs its listener before the first insert, since children created during insertion
    // get theirs through it.
    new QDVolumeOctreeListener(root);

    // A face without indices gets a zero-length record array and an empty tree, whose root the
    // rebound pass gives an empty box.
    const std::int32_t numTriangles = mNumIndices > 0 ? mNumIndices / 3 : 0;
    QDVolumeTriangle* triangles = new (std::nothrow) QDVolumeTriangle[numTriangles];
    if (!triangles)
    {
        QD_LOG_WARN("QDVOLUME") << "Could not allocate " << numTriangles << " octree triangles";
        // The face's members are still unset at this point, so a failed allocation leaves it
        // without an octree, and lineSegmentIntersect then passes over it.
        delete root;
        return;
    }

    mOctree = root;
    mOctreeTriangles = triangles;
    mOctreeRelease = &releaseFaceOctree;

    std::int32_t badTriangles = 0;
    for (std::int32_t tri = 0; tri < numTriangles; ++tri)
    {
        QDVolumeTriangle& record = triangles[tri];
        const std::uint16_t* idx = mIndices + tri * 3;
        // A rejected triangle keeps its slot in the record array but is never inserted, so queries
        // do not meet it.
        if (idx[0] >= mNumVertices || idx[1] >= mNumVertices || idx[2] >= mNumVertices)
        {
            ++badTriangles;
            continue;
        }

        const QDVector4a& v0 = mPositions[idx[0]];
        const QDVector4a& v1 = mPositions[idx[1]];
        const QDVector4a& v2 = mPositions[idx[2]];
        record.mBinIndex = -1;
        // These are addresses inside mPositions, not copies of the corners.
        record.mVertexPtrs[0] = &v0;
        record.mVertexPtrs[1] = &v1;
        record.mVertexPtrs[2] = &v2;
        record.mVertexIndices[0] = idx[0];
        record.mVertexIndices[1] = idx[1];
        record.mVertexIndices[2] = idx[2];

        QDVector4a min;
        min.setMin(v0, v1);
        min.setMin(min, v2);
        QDVector4a max;
        max.setMax(v0, v1);
        max.setMax(max, v2);

        QDVector4a middle;
        middle.setAdd(min, max);
        middle.mul(0.5f);
        // The centre is the middle of the bounding box, not the average of the three corners.
        record.mTriCenter = middle;

        QDVector4a diagonal;
        diagonal.setSub(max, min);
        // The scaler affects nothing but this radius. A box measuring 3 by 4 by 0 has a diagonal
        // of 5, which the default 0.25 turns into 1.25.
        record.mRadius = diagonal.getLength3() * scaler;

        root->insert(&record);
    }
    if (badTriangles > 0)
    {
        QD_LOG_WARN("QDVOLUME") << "Skipped " << badTriangles << " triangles with indices past the "
                                << mNumVertices << " vertices of the face";
    }

    // Repeats until balance reports that it is done; the boxes are computed only then, on the
    // settled tree.
    while (!root->balance())
    {
    }

    QDVolumeOctreeRebound rebound;
    rebound.traverse(root);

    if (gDebugGL)
    {
        QDVolumeOctreeValidate validate;
        validate.traverse(root);
    }
}

// Returns the index of the face with the nearest hit, or -1. The optional outputs are written only
// on a hit. The call can add tangents and octrees to the faces, so it is not a read-only query.
std::int32_t QDVolume::lineSegmentIntersect(const QDVector4a& start, const QDVector4a& end, std::int32_t face,
                                            QDVector4a* intersection, QDVector2* tex_coord, QDVector4a* normal,
                                            QDVector4a* tangent)
{
    QDVolume& volume = *this;
    const std::int32_t numFaces = volume.getNumVolumeFaces();
    std::int32_t first = 0;
    std::int32_t last = numFaces - 1;
    // A face of -1 means all faces, and other negative values find nothing. An index past the end
    // yields an empty range: face 7 of 6 gives first 7 and last 5, so the loop does not run.
    if (face != -1)
    {
        if (face < 0)
        {
            return -1;
        }
        first = face;
        last = face < numFaces - 1 ? face : numFaces - 1;
    }

    QDVector4a dir;
    dir.setSub(end, start);
    // Hits are accepted only up to t = 1, so starting at 2 lets the first one win, even at the
    // very end of the segment.
    float closest = 2.f;
    std::int32_t hitFace = -1;

    for (std::int32_t i = first; i <= last; ++i)
    {
        QDVolumeFace& f = volume.getVolumeFace(i);
        if (!f.mExtents)
        {
            continue;
        }
        QDVector4a boxCenter;
        boxCenter.setAdd(f.mExtents[0], f.mExtents[1]);
        boxCenter.mul(0.5f);
        QDVector4a boxSize;
        boxSize.setSub(f.mExtents[1], f.mExtents[0]);
        if (!QDLineSegmentBoxIntersect(start, end, boxCenter, boxSize))
        {
            continue;
        }

        // Tangents are made only when the caller asks for them and the face has none. If the
        // allocation fails, the search goes on and the tangent output is left alone.
        if (tangent && !f.mTangents && f.mNumVertices > 0 && f.allocateTangents(f.mNumVertices))
        {
            for (std::int32_t v = 0; v < f.mNumVertices; ++v)
            {
                f.mTangents[v].clear();
            }
            CalculateTangentArray(static_cast<std::uint32_t>(f.mNumVertices), f.mPositions, f.mNormals,
                                  f.mTexCoords, static_cast<std::uint32_t>(f.mNumIndices / 3), f.mIndices,
                                  f.mTangents);
            for (std::int32_t v = 0; v < f.mNumVertices; ++v)
            {
                f.mNormals[v].normalize3fast();
            }
        }

        // A unique volume has its triangles tested one by one and no octree is built for it; a
        // shared volume's octree is kept for later queries.
        if (volume.isUnique())
        {
            const std::int32_t numTriangles = f.mIndices ? f.mNumIndices / 3 : 0;
            for (std::int32_t tri = 0; tri < numTriangles; ++tri)
            {
                const std::uint16_t* idx = f.mIndices + tri * 3;
                if (idx[0] >= f.mNumVertices || idx[1] >= f.mNumVertices || idx[2] >= f.mNumVertices)
                {
                    continue;
                }
                if (testFaceTriangle(f, f.mPositions[idx[0]], f.mPositions[idx[1]], f.mPositions[idx[2]], idx[0],
                                     idx[1], idx[2], start, dir, &closest, intersection, tex_coord, normal,
                                     tangent))
                {
                    // The closest value carries over from face to face, so a later face takes over
                    // only with a nearer hit.
                    hitFace = i;
                }
            }
        }
        else
        {
            if (!f.getOctree())
            {
                f.createOctree(0.25f, QDVector4a(0.f, 0.f, 0.f), QDVector4a(0.5f, 0.5f, 0.5f));
            }
            if (f.getOctree())
            {
                // The hit flag starts afresh for each face while the closest value is shared.
                QDOctreeTriangleRayIntersect intersect(start, dir, &f, &closest, intersection, tex_coord, normal,
                                                       tangent);
                intersect.traverse(f.getOctree());
                if (intersect.mHitFace)
                {
                    hitFace = i;
                }
            }
        }
    }
    return hitFace;
}

namespace
{

// The values work as bits: front and back share none (1 & 2 is 0), which marks an outline edge,
// while degenerate (3) overlaps both and so never forms one.
enum : std::uint8_t
{
    FACING_FRONT = 1,
    FACING_BACK = 2,
    FACING_DEGENERATE = 3
};

} // namespace

// Fills both lists in step, two entries per edge, so each consecutive pair is one line segment.
// The view point must be in the volume's own space, because it is compared with untransformed
// positions; the matrices are applied only to the output.
void QDVolume::generateSilhouetteVertices(std::vector<QDVector3>& vertices, std::vector<QDVector3>& normals,
                                          const QDVector3& view_point, const QDMatrix4a& mat,
                                          const QDMatrix4a& norm_mat, std::uint32_t face_mask) const
{
    const QDVolume& volume = *this;
    vertices.clear();
    normals.clear();
    if ((volume.getParams().getSculptType() & QD_SCULPT_TYPE_MASK) == QD_SCULPT_TYPE_MESH)
    {
        // Mesh sculpts return with both lists empty.
        return;
    }

    const QDVector4a view(view_point.mV[0], view_point.mV[1], view_point.mV[2]);

    for (std::int32_t fi = 0; fi < volume.getNumVolumeFaces(); ++fi)
    {
        // The mask repeats every 32 faces, so face 33 is governed by bit 1.
        if (!(face_mask & (1u << (fi % 32))))
        {
            continue;
        }
        const QDVolumeFace& face = volume.getVolumeFace(fi);
        const std::int32_t numTriangles = face.mIndices ? face.mNumIndices / 3 : 0;
        // The edge list has one neighbour per index slot; a shorter one does
        // not belong to these indices.
        if (numTriangles == 0 || face.mEdge.size() < static_cast<std::size_t>(numTriangles) * 3)
        {
            continue;
        }

        // Takes positions in the index array, not vertex numbers, and drops the edge if either
        // vertex number is out of range.
        auto emitEdge = [&](std::int32_t from_slot, std::int32_t to_slot)
        {
            const std::uint16_t a = face.mIndices[from_slot];
            const std::uint16_t b = face.mIndices[to_slot];
            if (a >= face.mNumVertices || b >= face.mNumVertices)
            {
                return;
            }
            for (std::uint16_t index : {a, b})
            {
                QDVector4a pos;
                mat.affineTransform(face.mPositions[index], pos);
                vertices.emplace_back(pos[0], pos[1], pos[2]);
                QDVector4a norm;
                norm_mat.rotate(face.mNormals[index], norm);
                // Restores unit length, which the matrix may have changed.
                norm.normalize3fast();
                normals.emplace_back(norm[0], norm[1], norm[2]);
            }
        };
        // A neighbour outside the face's triangles counts as none.
        auto neighbour = [&](std::int32_t slot) -> std::int32_t
        {
            const std::int32_t m = face.mEdge[slot];
            return m >= 0 && m < numTriangles ? m : -1;
        };

        // A cap is outlined by its open border alone, whatever the view point, so no facing is
        // worked out for it.
        if (face.mKindMask & QDVolumeFace::FACE_CAP)
        {
            for (std::int32_t i = 0; i < numTriangles; ++i)
            {
                for (std::int32_t k = 0; k < 3; ++k)
                {
                    if (face.mEdge[i * 3 + k] == -1)
                    {
                        // Slot k stands for the edge from corner k to the next, wrapping at the
                        // end: for triangle 4 and k = 2 the edge runs from slot 14 to slot 12.
                        emitEdge(i * 3 + k, i * 3 + (k + 1) % 3);
                    }
                }
            }
            continue;
        }

        // Starting as degenerate means that triangles skipped below for bad indices are treated
        // like those without area.
        std::vector<std::uint8_t> facing(static_cast<std::size_t>(numTriangles), FACING_DEGENERATE);
        for (std::int32_t i = 0; i < numTriangles; ++i)
        {
            const std::uint16_t* idx = face.mIndices + i * 3;
            if (idx[0] >= face.mNumVertices || idx[1] >= face.mNumVertices || idx[2] >= face.mNumVertices)
            {
                continue;
            }
            const QDVector4a& v0 = face.mPositions[idx[0]];
            const QDVector4a& v1 = face.mPositions[idx[1]];
            const QDVector4a& v2 = face.mPositions[idx[2]];
            QDVector4a d0;
            d0.setSub(v0, v1);
            QDVector4a d1;
            d1.setSub(v1, v2);
            QDVector4a n;
            n.setCross3(d0, d1);
            // The cross product's length is twice the triangle's area, so this squared limit drops
            // triangles with an area below 0.00005, whose direction would be unreliable.
            if (n.dot3(n) < 0.00000001f)
            {
                continue;
            }
            QDVector4a toView;
            toView.setSub(view, v0);
            // A triangle seen exactly edge-on gives 0 and counts as facing back.
            facing[i] = toView.dot3(n) > 0.f ? FACING_FRONT : FACING_BACK;
        }

        for (std::int32_t i = 0; i < numTriangles; ++i)
        {
            // A triangle still degenerate here copies the facing of its first neighbour and emits
            // no edges itself.
            if (facing[i] == FACING_DEGENERATE)
            {
                for (std::int32_t k = 0; k < 3; ++k)
                {
                    const std::int32_t m = neighbour(i * 3 + k);
                    if (m != -1)
                    {
                        facing[i] = facing[m];
                        break;
                    }
                }
                continue;
            }
            for (std::int32_t k = 0; k < 3; ++k)
            {
                const std::int32_t m = neighbour(i * 3 + k);
                if (m == -1)
                {
                    // An edge with no triangle on its other side belongs to the outline whichever
                    // way this one faces.
                    emitEdge(i * 3 + k, i * 3 + (k + 1) % 3);
                }
                else if (facing[m] == FACING_DEGENERATE)
                {
                    // The sliver takes on this triangle's facing, so no edge is drawn between
                    // them. If it comes later in the list, it is then handled as an ordinary
                    // triangle and the outline can appear on its far side.
                    facing[m] = facing[i];
                }
                else if (!(facing[i] & facing[m]))
                {
                    emitEdge(i * 3 + k, i * 3 + (k + 1) % 3);
                }
            }
        }
    }
}

// Sums over all faces, so a vertex position stored in two faces counts twice. The vertex count is
// optional and may be null.
std::int32_t QDVolume::getNumTriangles(std::int32_t* vertex_count) const
{
    const QDVolume& volume = *this;
    std::int32_t triangles = 0;
    std::int32_t vertices = 0;
    for (std::int32_t i = 0; i < volume.getNumVolumeFaces(); ++i)
    {
        const QDVolumeFace& face = volume.getVolumeFace(i);
        triangles += face.mNumIndices / 3;
        vertices += face.mNumVertices;
    }
    if (vertex_count)
    {
        *vertex_count = vertices;
    }
    return triangles;
}
