#ifndef QD_QDVOLUMEOCTREE_H
#define QD_QDVOLUMEOCTREE_H

#include <cstdint>
#include <vector>

#include "qdmatrix4a.h"
#include "qdoctree.h"
#include "qdrefcount.h"
#include "qdvector2.h"
#include "qdvector3.h"
#include "qdvector4a.h"

class QDVolume;
class QDVolumeFace;

// One triangle of a face as an element of the face's octree. The records of
// a face live in one array owned by the face; the tree only points at them.
class alignas(16) QDVolumeTriangle : public QDRefCount
{
public:
    QDVolumeTriangle() = default;
    ~QDVolumeTriangle() override = default;

    virtual const QDVector4a& getPositionGroup() const { return mTriCenter; }
    virtual float getBinRadius() const { return mRadius; }

    std::int32_t getBinIndex() const { return mBinIndex; }
    void setBinIndex(std::int32_t index) { mBinIndex = index; }

    // Middle of the box of the three corners.
    QDVector4a mTriCenter;
    const QDVector4a* mVertexPtrs[3] = {nullptr, nullptr, nullptr};
    std::uint16_t mVertexIndices[3] = {0, 0, 0};
    // Diagonal of the corner box times the tree's scale factor.
    float mRadius = 0.f;
    std::int32_t mBinIndex = -1;
};

using QDVolumeOctreeNode = QDOctreeNode<QDVolumeTriangle>;

// Keeps the true bounding box of everything in its node and below (the loose
// cubes do not bound their triangles) and puts a listener of its own on every
// child added to the node.
class alignas(16) QDVolumeOctreeListener : public QDOctreeListener<QDVolumeTriangle>
{
public:
    // Creates the listener and adds it to the node's listeners.
    explicit QDVolumeOctreeListener(QDVolumeOctreeNode* node);

    void handleChildAddition(const QDVolumeOctreeNode* parent, QDVolumeOctreeNode* child) override;
    void handleInsertion(const QDTreeNode<QDVolumeTriangle>*, QDVolumeTriangle*) override {}
    void handleRemoval(const QDTreeNode<QDVolumeTriangle>*, QDVolumeTriangle*) override {}
    void handleDestruction(const QDTreeNode<QDVolumeTriangle>*) override {}
    void handleStateChange(const QDTreeNode<QDVolumeTriangle>*) override {}
    void handleChildRemoval(const QDVolumeOctreeNode*, const QDVolumeOctreeNode*) override {}

    // Centre and half-extent of the node's true box.
    QDVector4a mBounds[2];
    // Lowest and highest corner of everything in the node and below.
    QDVector4a mExtents[2];

protected:
    ~QDVolumeOctreeListener() override = default;
};

// Computes every node's true box from its triangles and its children, which
// are done first.
class QDVolumeOctreeRebound : public QDOctreeTravelerDepthFirst<QDVolumeTriangle>
{
public:
    void visit(const QDVolumeOctreeNode* node) override;
};

// Checks every node's box against its children and triangles; a failure is
// fatal.
class QDVolumeOctreeValidate : public QDOctreeTraveler<QDVolumeTriangle>
{
public:
    void visit(const QDVolumeOctreeNode* node) override;
};

// Finds the nearest front-facing triangle that the segment from start to
// start + dir hits, below the parameter *closest_t, and interpolates the
// face's attributes there. The outputs other than closest_t may be null.
class QDOctreeTriangleRayIntersect : public QDOctreeTraveler<QDVolumeTriangle>
{
public:
    QDOctreeTriangleRayIntersect(const QDVector4a& start, const QDVector4a& dir, const QDVolumeFace* face,
                                 float* closest_t, QDVector4a* intersection = nullptr,
                                 QDVector2* tex_coord = nullptr, QDVector4a* normal = nullptr,
                                 QDVector4a* tangent = nullptr);

    void traverse(const QDVolumeOctreeNode* node) override;
    void visit(const QDVolumeOctreeNode* node) override;

    const QDVolumeFace* mFace;
    QDVector4a mStart;
    QDVector4a mDir;
    QDVector4a mEnd;
    QDVector4a* mIntersection;
    QDVector2* mTexCoord;
    QDVector4a* mNormal;
    QDVector4a* mTangent;
    float* mClosestT;
    bool mHitFace = false;
};

// One-sided ray and triangle test: a hit needs the triangle's front towards
// the ray (determinant at least 0.00001) and the point inside the triangle.
// a and b are the weights of vert1 and vert2, t the parameter along dir (may
// be negative; callers check its range).
inline bool QDTriangleRayIntersect(const QDVector4a& vert0, const QDVector4a& vert1, const QDVector4a& vert2,
                                   const QDVector4a& orig, const QDVector4a& dir, float& a, float& b, float& t)
{
    QDVector4a edge1;
    edge1.setSub(vert1, vert0);
    QDVector4a edge2;
    edge2.setSub(vert2, vert0);
    QDVector4a pvec;
    pvec.setCross3(dir, edge2);

    const float det = edge1.dot3(pvec);
    if (!(det >= 0.00001f))
    {
        return false;
    }

    QDVector4a tvec;
    tvec.setSub(orig, vert0);
    const float u = tvec.dot3(pvec);
    if (!(u >= 0.f && u <= det))
    {
        return false;
    }

    QDVector4a qvec;
    qvec.setCross3(tvec, edge1);
    const float v = dir.dot3(qvec);
    if (!(v >= 0.f && u + v <= det))
    {
        return false;
    }

    a = u / det;
    b = v / det;
    t = edge2.dot3(qvec) / det;
    return true;
}

#endif
