#include "qdvolumeoctree.h"

#include <cmath>
#include <new>

#include "qderror.h"
#include "qdintersect.h"
#include "qdvolumeface.h"

QDVolumeOctreeListener::QDVolumeOctreeListener(QDVolumeOctreeNode* node)
{
    node->addListener(this);
}

void QDVolumeOctreeListener::handleChildAddition(const QDVolumeOctreeNode*, QDVolumeOctreeNode* child)
{
    new QDVolumeOctreeListener(child);
}

namespace
{

QDVolumeOctreeListener* boundsOf(const QDVolumeOctreeNode* node)
{
    return static_cast<QDVolumeOctreeListener*>(node->getListener(0));
}

// True when any of x, y, z of a is below b.
bool anyLess3(const QDVector4a& a, const QDVector4a& b)
{
    return (a.lessThanMask(b) & 0x7) != 0;
}

} // namespace

void QDVolumeOctreeRebound::visit(const QDVolumeOctreeNode* node)
{
    QDVolumeOctreeListener* bounds = boundsOf(node);
    QDVector4a& min = bounds->mExtents[0];
    QDVector4a& max = bounds->mExtents[1];

    if (!node->isEmpty())
    {
        const QDVolumeTriangle* first = node->getData()[0];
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

    bounds->mBounds[0].setAdd(min, max);
    bounds->mBounds[0].mul(0.5f);
    bounds->mBounds[1].setSub(max, min);
    bounds->mBounds[1].mul(0.5f);
}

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
    if (((loDiff.lessThanMask(tolerance) & 0x7) != 0x7 || (hiDiff.lessThanMask(tolerance) & 0x7) != 0x7))
    {
        QD_LOG_ERROR() << "Bad bounding box data found.";
    }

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
    mEnd.setAdd(start, dir);
}

void QDOctreeTriangleRayIntersect::traverse(const QDVolumeOctreeNode* node)
{
    const QDVolumeOctreeListener* bounds = boundsOf(node);
    if (!QDLineSegmentBoxIntersect(mStart, mEnd, bounds->mBounds[0], bounds->mBounds[1]))
    {
        return;
    }
    visit(node);
    for (std::uint32_t i = 0; i < node->getChildCount(); ++i)
    {
        traverse(node->getChild(i));
    }
}

void QDOctreeTriangleRayIntersect::visit(const QDVolumeOctreeNode* node)
{
    for (const QDVolumeTriangle* tri : node->getData())
    {
        float a;
        float b;
        float t;
        if (!QDTriangleRayIntersect(*tri->mVertexPtrs[0], *tri->mVertexPtrs[1], *tri->mVertexPtrs[2], mStart, mDir,
                                    a, b, t))
        {
            continue;
        }
        if (!(t >= 0.f && t <= 1.f && t < *mClosestT))
        {
            continue;
        }
        *mClosestT = t;
        mHitFace = true;

        if (mIntersection)
        {
            QDVector4a offset;
            offset.setMul(mDir, t);
            mIntersection->setAdd(mStart, offset);
        }

        const float w = 1.f - a - b;
        const std::uint16_t i0 = tri->mVertexIndices[0];
        const std::uint16_t i1 = tri->mVertexIndices[1];
        const std::uint16_t i2 = tri->mVertexIndices[2];

        if (mTexCoord)
        {
            const QDVector2* tc = mFace->mTexCoords;
            mTexCoord->set(tc[i0].mV[0] * w + tc[i1].mV[0] * a + tc[i2].mV[0] * b,
                           tc[i0].mV[1] * w + tc[i1].mV[1] * a + tc[i2].mV[1] * b);
        }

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
        if (mNormal)
        {
            interpolate(mFace->mNormals, mNormal);
        }
        if (mTangent && mFace->mTangents)
        {
            interpolate(mFace->mTangents, mTangent);
        }
    }
}

namespace
{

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
    if (mOctree)
    {
        return;
    }

    QDOctreeRoot<QDVolumeTriangle>* root = new QDOctreeRoot<QDVolumeTriangle>(center, size);
    new QDVolumeOctreeListener(root);

    const std::int32_t numTriangles = mNumIndices > 0 ? mNumIndices / 3 : 0;
    QDVolumeTriangle* triangles = new (std::nothrow) QDVolumeTriangle[numTriangles];
    if (!triangles)
    {
        QD_LOG_WARN("QDVOLUME") << "Could not allocate " << numTriangles << " octree triangles";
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
        if (idx[0] >= mNumVertices || idx[1] >= mNumVertices || idx[2] >= mNumVertices)
        {
            ++badTriangles;
            continue;
        }

        const QDVector4a& v0 = mPositions[idx[0]];
        const QDVector4a& v1 = mPositions[idx[1]];
        const QDVector4a& v2 = mPositions[idx[2]];
        record.mBinIndex = -1;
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
        record.mTriCenter = middle;

        QDVector4a diagonal;
        diagonal.setSub(max, min);
        record.mRadius = diagonal.getLength3() * scaler;

        root->insert(&record);
    }
    if (badTriangles > 0)
    {
        QD_LOG_WARN("QDVOLUME") << "Skipped " << badTriangles << " triangles with indices past the "
                                << mNumVertices << " vertices of the face";
    }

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
