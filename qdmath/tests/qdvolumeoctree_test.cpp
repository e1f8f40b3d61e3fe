/*
 * Checks picking and outlines on volume faces, from a single triangle up to a whole volume.
 * createOctree files a face's triangles into nodes, and listener 0 of a node carries the true box
 * of what lies below it. The ray traversal uses these boxes to skip subtrees and lowers a
 * caller-owned closest parameter as it finds hits, which is also how a volume picks the nearest of
 * several faces. The silhouette tests use no octree: they feed hand-made neighbour lists to
 * generateSilhouetteVertices and compare the edges that come out. Octree limits are globals, so
 * the fixture sets them before a test and restores them afterwards.
 */
#include "qdvolumeoctree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "qdlogcapture.h"
#include "qdvolume.h"
#include "qdvolumeface.h"

namespace
{

using Node = QDOctreeNode<QDVolumeTriangle>;

struct Tri
{
    // Indexed as v[corner][axis].
    float v[3][3];
};

// A face of separate triangles: vertex 3i + k is corner k of triangle i, with
// normal (k, 1, 0), tangent (0, 0, k) and texture coordinate (k, 2k).
void fillFace(QDVolumeFace& face, const std::vector<Tri>& tris)
{
    const std::int32_t count = static_cast<std::int32_t>(tris.size()) * 3;
    face.resizeVertices(count);
    face.resizeIndices(count);
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only fillFace; the
    // caller carries on.
    ASSERT_TRUE(face.allocateTangents(count));
    for (std::int32_t i = 0; i < count; ++i)
    {
        const float* p = tris[i / 3].v[i % 3];
        // The corner number is used as data so that interpolated results reveal the weights: with
        // weights a for corner 1 and b for corner 2, a value k comes out as a + 2b.
        const float k = static_cast<float>(i % 3);
        face.mPositions[i].set(p[0], p[1], p[2]);
        face.mNormals[i].set(k, 1.f, 0.f);
        face.mTangents[i].set(0.f, 0.f, k);
        face.mTexCoords[i].set(k, 2.f * k);
        // Indices are 16 bits wide, so a face built here must stay within 65536 vertices or the
        // numbers wrap.
        face.mIndices[i] = static_cast<std::uint16_t>(i);
    }
}

// A triangle in the plane x = at whose front faces -x, with corners
// (at, 0, 0), (at, 0, 1), (at, 1, 0).
Tri wall(float at)
{
    // Corner 1 lies along z and corner 2 along y, so a hit at (at, y, z) has weight z for corner
    // 1, y for corner 2 and 1 - y - z for corner 0. The edges (0, 0, 1) and (0, 1, 0) have the
    // cross product (-1, 0, 0), which is the front side.
    return Tri{{{at, 0.f, 0.f}, {at, 0.f, 1.f}, {at, 1.f, 0.f}}};
}

// The cast is unchecked and relies on the bounds listener being the first one on the node.
// CreateOctreeFilesEveryTriangleOnce asserts that each node of its tree has exactly one listener.
const QDVolumeOctreeListener* boundsOf(const Node* node)
{
    return static_cast<const QDVolumeOctreeListener*>(node->getListener(0));
}

// Sets a capacity of 1 and a small minimum size, so that even two or three triangles make the tree
// split. With larger limits they could all stay in the root, and the tests that need several nodes
// would fail.
class QDVolumeOctreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mSavedCapacity = gOctreeMaxCapacity;
        mSavedMinSize = gOctreeMinSize;
        gOctreeMaxCapacity = 1;
        gOctreeMinSize = 0.01f;
    }
    void TearDown() override
    {
        gOctreeMaxCapacity = mSavedCapacity;
        gOctreeMinSize = mSavedMinSize;
        // Reset here because a test may switch it on, and a failed assertion would leave that test
        // before it could clean up by itself.
        gDebugGL = 0;
    }

    // Every node, with its depth, in traversal order.
    static void collect(const Node* node, std::vector<const Node*>& out)
    {
        // The parent goes in before its children, so the root is the first entry.
        out.push_back(node);
        for (std::uint32_t i = 0; i < node->getChildCount(); ++i)
        {
            collect(node->getChild(i), out);
        }
    }

private:
    std::uint32_t mSavedCapacity = 0;
    float mSavedMinSize = 0.f;
};

TEST_F(QDVolumeOctreeTest, TriangleRayTestIsOneSided)
{
    const Tri t = wall(0.3f);
    QDVector4a v0(t.v[0][0], t.v[0][1], t.v[0][2]);
    QDVector4a v1(t.v[1][0], t.v[1][1], t.v[1][2]);
    QDVector4a v2(t.v[2][0], t.v[2][1], t.v[2][2]);

    // The outputs start at -1, which none of the expected values equals, so an output left
    // unwritten is noticed.
    float a = -1.f;
    float b = -1.f;
    float param = -1.f;
    ASSERT_TRUE(QDTriangleRayIntersect(v0, v1, v2, QDVector4a(0.f, 0.25f, 0.5f), QDVector4a(1.f, 0.f, 0.f), a, b,
                                       param));
    // The ray crosses the plane at y = 0.25, z = 0.5, so a is the weight of corner 1 (z) and b
    // that of corner 2 (y). The parameter counts in lengths of the direction vector.
    EXPECT_FLOAT_EQ(0.5f, a);
    EXPECT_FLOAT_EQ(0.25f, b);
    EXPECT_FLOAT_EQ(0.3f, param);

    struct Case
    {
        const char* what;
        QDVector4a origin;
        QDVector4a dir;
        bool hit;
    };
    // The weights decide the outcome: y = z = 0.6 sums to 1.2 and misses, z = -0.1 makes a
    // negative, and a = b = 0 on corner 0 still counts as a hit. The parameter is not limited
    // here, so callers must reject hits outside their segment. The last entry has to stay last,
    // because param is read after the loop.
    const Case cases[] = {
        {"from behind", QDVector4a(1.f, 0.25f, 0.5f), QDVector4a(-1.f, 0.f, 0.f), false},
        {"parallel", QDVector4a(0.f, 0.25f, 0.5f), QDVector4a(0.f, 1.f, 0.f), false},
        {"outside the edge a + b = 1", QDVector4a(0.f, 0.6f, 0.6f), QDVector4a(1.f, 0.f, 0.f), false},
        {"outside a >= 0", QDVector4a(0.f, 0.5f, -0.1f), QDVector4a(1.f, 0.f, 0.f), false},
        {"on a corner", QDVector4a(0.f, 0.f, 0.f), QDVector4a(1.f, 0.f, 0.f), true},
        {"behind the origin", QDVector4a(1.f, 0.25f, 0.25f), QDVector4a(1.f, 0.f, 0.f), true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.hit, QDTriangleRayIntersect(v0, v1, v2, c.origin, c.dir, a, b, param)) << c.what;
    }
    // The last case: a hit behind the origin has a negative parameter.
    EXPECT_FLOAT_EQ(-0.7f, param);
}

TEST_F(QDVolumeOctreeTest, CreateOctreeFilesEveryTriangleOnce)
{
    QDVolumeFace face;
    std::vector<Tri> tris;
    for (int i = 0; i < 20; ++i)
    {
        // x runs from -0.45 to 0.405 in steps of 0.045, which spreads the triangles over many
        // nodes.
        const float x = -0.45f + 0.045f * i;
        tris.push_back(Tri{{{x, -0.4f, 0.1f}, {x + 0.02f, -0.38f, 0.12f}, {x, 0.2f, 0.3f}}});
    }
    fillFace(face, tris);
    face.createOctree();
    QDOctreeRoot<QDVolumeTriangle>* root = face.getOctree();
    ASSERT_NE(nullptr, root);

    std::vector<const Node*> nodes;
    collect(root, nodes);
    std::vector<int> seen(tris.size(), 0);
    // Data is gathered from inner nodes as well as leaves, so a triangle filed twice or lost at
    // any depth shows up as a count other than 1.
    for (const Node* node : nodes)
    {
        ASSERT_EQ(1u, node->getListenerCount());
        for (std::size_t i = 0; i < node->getData().size(); ++i)
        {
            const QDVolumeTriangle* tri = node->getData()[i];
            // The bin index must equal the triangle's position in its node's data.
            EXPECT_EQ(static_cast<std::int32_t>(i), tri->getBinIndex());
            // Vertices are not shared between triangles, so the first vertex index divided by 3
            // gives the triangle's number.
            ++seen[tri->mVertexIndices[0] / 3];
        }
    }
    EXPECT_EQ(std::vector<int>(tris.size(), 1), seen);

    // The record of the first triangle: box middle, and the diagonal times
    // the default scaler 0.25.
    const QDVolumeTriangle& first = face.mOctreeTriangles[0];
    EXPECT_FLOAT_EQ(-0.44f, first.mTriCenter[0]);
    EXPECT_FLOAT_EQ(-0.1f, first.mTriCenter[1]);
    EXPECT_FLOAT_EQ(0.2f, first.mTriCenter[2]);
    EXPECT_FLOAT_EQ(std::sqrt(0.02f * 0.02f + 0.6f * 0.6f + 0.2f * 0.2f) * 0.25f, first.mRadius);
    // The records point into the face's own position array instead of copying corners. Moving or
    // freeing that array while the tree exists would leave these pointers dangling.
    EXPECT_EQ(&face.mPositions[1], first.mVertexPtrs[1]);

    // A second call keeps the tree.
    face.createOctree();
    EXPECT_EQ(root, face.getOctree());

    face.destroyOctree();
    EXPECT_EQ(nullptr, face.getOctree());
    EXPECT_EQ(nullptr, face.mOctreeTriangles);
}

TEST_F(QDVolumeOctreeTest, ReboundGivesTrueBoxesAcrossLooseCubes)
{
    QDVolumeFace face;
    // Long thin triangles placed by their middles stick far out of the small
    // cubes that hold them.
    fillFace(face, {Tri{{{-0.45f, 0.1f, 0.1f}, {0.05f, 0.1f, 0.12f}, {-0.45f, 0.11f, 0.1f}}},
                    Tri{{{0.1f, -0.3f, -0.3f}, {0.4f, -0.3f, 0.4f}, {0.1f, -0.29f, -0.3f}}},
                    Tri{{{0.2f, 0.2f, 0.2f}, {0.21f, 0.2f, 0.2f}, {0.2f, 0.21f, 0.2f}}}});
    gDebugGL = 1;
    face.createOctree();
    QDOctreeRoot<QDVolumeTriangle>* root = face.getOctree();

    const QDVolumeOctreeListener* top = boundsOf(root);
    const float expectMin[3] = {-0.45f, -0.3f, -0.3f};
    const float expectMax[3] = {0.4f, 0.21f, 0.4f};
    // mExtents holds the minimum and maximum, mBounds the middle and half size of the same box. On
    // x the range -0.45 to 0.4 gives a middle of -0.025 and a half size of 0.425.
    for (int axis = 0; axis < 3; ++axis)
    {
        EXPECT_FLOAT_EQ(expectMin[axis], top->mExtents[0][axis]);
        EXPECT_FLOAT_EQ(expectMax[axis], top->mExtents[1][axis]);
        EXPECT_FLOAT_EQ((expectMin[axis] + expectMax[axis]) * 0.5f, top->mBounds[0][axis]);
        EXPECT_FLOAT_EQ((expectMax[axis] - expectMin[axis]) * 0.5f, top->mBounds[1][axis]);
    }

    // Each leaf's box is the box of its own corners.
    std::vector<const Node*> nodes;
    collect(root, nodes);
    int leaves = 0;
    for (const Node* node : nodes)
    {
        if (!node->isLeaf())
        {
            // An inner node's box also covers its children, so it cannot be compared with the
            // node's own triangles alone.
            continue;
        }
        ++leaves;
        // Starting from a real corner avoids a made-up initial box, but needs each leaf to hold at
        // least one triangle.
        QDVector4a lo = *node->getData()[0]->mVertexPtrs[0];
        QDVector4a hi = lo;
        for (const QDVolumeTriangle* tri : node->getData())
        {
            for (const QDVector4a* corner : tri->mVertexPtrs)
            {
                lo.setMin(lo, *corner);
                hi.setMax(hi, *corner);
            }
        }
        // A tolerance of 0 works because minimum and maximum pick existing coordinates and round
        // nothing.
        EXPECT_TRUE(lo.equals3(boundsOf(node)->mExtents[0], 0.f));
        EXPECT_TRUE(hi.equals3(boundsOf(node)->mExtents[1], 0.f));
    }
    // With a single leaf the loop would have checked the root alone.
    EXPECT_GT(leaves, 1);
}

TEST_F(QDVolumeOctreeTest, NearestHitWinsWhateverTheOrder)
{
    for (bool nearFirst : {true, false})
    {
        QDVolumeFace face;
        fillFace(face, nearFirst ? std::vector<Tri>{wall(0.3f), wall(-0.3f)}
                                 : std::vector<Tri>{wall(-0.3f), wall(0.3f)});
        face.createOctree();
        // The two walls must sit in different children, otherwise the order of nodes would play no
        // part in the result.
        ASSERT_GT(face.getOctree()->getChildCount(), 1u);

        // Segment parameters run from 0 to 1, so a start value of 2 means that no hit is known
        // yet.
        float closest = 2.f;
        QDVector4a hit;
        QDVector2 tc;
        QDVector4a normal;
        QDVector4a tangent;
        QDOctreeTriangleRayIntersect ray(QDVector4a(-0.6f, 0.2f, 0.4f), QDVector4a(1.f, 0.f, 0.f), &face, &closest,
                                         &hit, &tc, &normal, &tangent);
        ray.traverse(face.getOctree());
        ASSERT_TRUE(ray.mHitFace);
        // From x = -0.6 with a direction of length 1, the wall at -0.3 is met at 0.3 and the wall
        // at 0.3 at 0.9. The smaller one must remain whichever was visited first.
        EXPECT_FLOAT_EQ(0.3f, closest);
        EXPECT_FLOAT_EQ(-0.3f, hit[0]);
        EXPECT_FLOAT_EQ(0.2f, hit[1]);
        EXPECT_FLOAT_EQ(0.4f, hit[2]);
        // Weights: 0.4 for corner 1 and 0.2 for corner 2, 0.4 for corner 0.
        EXPECT_FLOAT_EQ(0.4f * 1.f + 0.2f * 2.f, tc.mV[0]);
        EXPECT_FLOAT_EQ(0.4f * 2.f + 0.2f * 4.f, tc.mV[1]);
        // The normal's x is k at each corner, giving 0.4 + 2 * 0.2 = 0.8, and its y is 1
        // everywhere. The result (0.8, 1, 0) is longer than 1: the interpolated normal is not
        // normalized here.
        EXPECT_FLOAT_EQ(0.8f, normal[0]);
        EXPECT_FLOAT_EQ(1.f, normal[1]);
        EXPECT_FLOAT_EQ(0.8f, tangent[2]);
    }
}

TEST_F(QDVolumeOctreeTest, SegmentRangeAndClosestParameterGateHits)
{
    QDVolumeFace face;
    fillFace(face, {wall(0.3f)});
    face.createOctree();

    struct Case
    {
        const char* what;
        QDVector4a start;
        QDVector4a dir;
        float closestIn;
        bool hit;
        float closestOut;
    };
    const QDVector4a from(0.f, 0.2f, 0.2f);
    // The wall is at x = 0.3 and a parameter is a fraction of dir. A direction of 0.3 meets it at
    // 1 and counts, while 0.3 / 1.0001 would need 1.0001 and does not. Starting at 0.4 gives -0.1,
    // which the plain triangle test would accept but the traversal rejects. A known hit is
    // replaced only by a strictly smaller parameter.
    const Case cases[] = {
        {"ends exactly on it", from, QDVector4a(0.3f, 0.f, 0.f), 2.f, true, 1.f},
        {"ends just before it", from, QDVector4a(0.3f / 1.0001f, 0.f, 0.f), 2.f, false, 2.f},
        {"starts past it", QDVector4a(0.4f, 0.2f, 0.2f), QDVector4a(1.f, 0.f, 0.f), 2.f, false, 2.f},
        {"seen from behind", QDVector4a(0.6f, 0.2f, 0.2f), QDVector4a(-1.f, 0.f, 0.f), 2.f, false, 2.f},
        {"a nearer hit is known", from, QDVector4a(1.f, 0.f, 0.f), 0.2f, false, 0.2f},
        {"an equal hit is known", from, QDVector4a(1.f, 0.f, 0.f), 0.3f, false, 0.3f},
        {"a farther hit is known", from, QDVector4a(1.f, 0.f, 0.f), 0.5f, true, 0.3f},
    };
    for (const Case& c : cases)
    {
        float closest = c.closestIn;
        // 9 is a marker that no hit in this test can produce; a miss must leave it in place.
        QDVector4a hit(9.f);
        QDOctreeTriangleRayIntersect ray(c.start, c.dir, &face, &closest, &hit);
        ray.traverse(face.getOctree());
        EXPECT_EQ(c.hit, ray.mHitFace) << c.what;
        EXPECT_FLOAT_EQ(c.closestOut, closest) << c.what;
        if (!c.hit)
        {
            EXPECT_TRUE(hit.equals4(QDVector4a(9.f), 0.f)) << c.what;
        }
    }
}

TEST_F(QDVolumeOctreeTest, MissingOutputsAreSkippedIndependently)
{
    QDVolumeFace face;
    fillFace(face, {wall(0.3f)});
    face.createOctree();

    float closest = 2.f;
    QDVector4a normal(9.f);
    QDOctreeTriangleRayIntersect ray(QDVector4a(0.f, 0.2f, 0.4f), QDVector4a(1.f, 0.f, 0.f), &face, &closest,
                                     nullptr, nullptr, &normal, nullptr);
    ray.traverse(face.getOctree());
    EXPECT_TRUE(ray.mHitFace);
    // The hit is at z = 0.4 and y = 0.2, the weights of corners 1 and 2. A wanted normal is filled
    // in although the point, texture coordinate and tangent pointers around it are null.
    EXPECT_FLOAT_EQ(0.4f + 2.f * 0.2f, normal[0]);

    // A face without tangents gives no tangent rather than reading nothing.
    QDVolumeFace bare;
    // Built by hand because fillFace would allocate tangents.
    bare.resizeVertices(3);
    bare.resizeIndices(3);
    const Tri t = wall(0.3f);
    for (int i = 0; i < 3; ++i)
    {
        bare.mPositions[i].set(t.v[i][0], t.v[i][1], t.v[i][2]);
        bare.mNormals[i].set(1.f, 0.f, 0.f);
        bare.mTexCoords[i].set(0.f, 0.f);
        bare.mIndices[i] = static_cast<std::uint16_t>(i);
    }
    bare.createOctree();
    // The earlier traversal lowered this to 0.3. The same wall would be met at 0.3 again, and an
    // equal hit is refused, so the limit has to be raised first.
    closest = 2.f;
    QDVector4a tangent(9.f);
    QDOctreeTriangleRayIntersect bareRay(QDVector4a(0.f, 0.2f, 0.4f), QDVector4a(1.f, 0.f, 0.f), &bare, &closest,
                                         nullptr, nullptr, nullptr, &tangent);
    bareRay.traverse(bare.getOctree());
    EXPECT_TRUE(bareRay.mHitFace);
    EXPECT_TRUE(tangent.equals4(QDVector4a(9.f), 0.f));
}

TEST_F(QDVolumeOctreeTest, SegmentMissingTheTrueBoxSkipsTheSubtree)
{
    QDVolumeFace face;
    // Tiny triangles near the corner of the unit cube leave most of their
    // nodes' cubes empty.
    fillFace(face, {Tri{{{0.40f, 0.40f, 0.40f}, {0.40f, 0.40f, 0.41f}, {0.40f, 0.41f, 0.40f}}},
                    Tri{{{-0.40f, -0.40f, -0.40f}, {-0.40f, -0.40f, -0.39f}, {-0.40f, -0.39f, -0.40f}}}});
    face.createOctree();

    // Counts the nodes that get past the box test, then hands on to the base class so that
    // triangles are still tested. Hits therefore come out as they would without the counter.
    struct Counting : QDOctreeTriangleRayIntersect
    {
        using QDOctreeTriangleRayIntersect::QDOctreeTriangleRayIntersect;
        int visits = 0;
        void visit(const Node* node) override
        {
            ++visits;
            QDOctreeTriangleRayIntersect::visit(node);
        }
    };

    // Through both cubes' empty parts but clear of both triangle boxes and
    // of the root's true box.
    float closest = 2.f;
    // The root's true box spans -0.40 to 0.41 on y and z. This segment runs at y = 0.45 and z =
    // -0.45, outside on both axes, so not even the root is visited.
    Counting miss(QDVector4a(-0.5f, 0.45f, -0.45f), QDVector4a(1.f, 0.f, 0.f), &face, &closest);
    miss.traverse(face.getOctree());
    EXPECT_EQ(0, miss.visits);
    EXPECT_FALSE(miss.mHitFace);

    // closest is still 2, since the miss did not touch it. At y = z = 0.402 the segment passes
    // inside the first triangle, 0.002 from its corner along each edge of length 0.01.
    Counting through(QDVector4a(-0.5f, 0.402f, 0.402f), QDVector4a(1.f, 0.f, 0.f), &face, &closest);
    through.traverse(face.getOctree());
    EXPECT_TRUE(through.mHitFace);
    EXPECT_GT(through.visits, 0);
}

TEST_F(QDVolumeOctreeTest, OutOfRangeIndicesAreLeftOutOfTheTree)
{
    QDVolumeFace face;
    fillFace(face, {wall(0.3f), wall(-0.3f)});
    // Index 4 belongs to triangle 1, and the face has only 6 vertices. One bad index drops that
    // whole triangle, which keeps a bin index of -1, while triangle 0 is filed as usual.
    face.mIndices[4] = 99;

    qdtest::LogCapture log;
    face.createOctree();
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Skipped 1 triangles"));
    EXPECT_EQ(-1, face.mOctreeTriangles[1].getBinIndex());
    EXPECT_NE(-1, face.mOctreeTriangles[0].getBinIndex());
}

TEST_F(QDVolumeOctreeTest, EmptyFaceGetsAnEmptyTree)
{
    QDVolumeFace face;
    face.createOctree();
    // A face without triangles still gets a root, so it can be traversed like any other and simply
    // yields no hit.
    ASSERT_NE(nullptr, face.getOctree());
    float closest = 2.f;
    QDOctreeTriangleRayIntersect ray(QDVector4a(-1.f, 0.f, 0.f), QDVector4a(2.f, 0.f, 0.f), &face, &closest);
    ray.traverse(face.getOctree());
    EXPECT_FALSE(ray.mHitFace);
}

void validateBroken(int what)
{
    qdtest::reportFatalOnStderr();
    // The death test does not use the fixture, so the limits are set here. This runs in the child
    // process and leaves the parent's globals alone. Without the split, the root would have no
    // child to damage below.
    gOctreeMaxCapacity = 1;
    gOctreeMinSize = 0.01f;
    QDVolumeFace face;
    fillFace(face, {wall(0.3f), wall(-0.3f)});
    face.createOctree();
    Node* root = face.getOctree();
    QDVolumeOctreeListener* top = static_cast<QDVolumeOctreeListener*>(root->getListener(0));
    QDVolumeOctreeListener* child = static_cast<QDVolumeOctreeListener*>(root->getChild(0)->getListener(0));
    switch (what)
    {
    case 0:
        // Only the minimum moves, so the box no longer agrees with the middle and half size in
        // mBounds.
        top->mExtents[0].set(-5.f, -5.f, -5.f);
        break;
    case 1:
        // The child's box now reaches x = 5, far outside its parent. It also disagrees with the
        // child's own mBounds, so the expected message depends on the parent checking its children
        // before they are visited themselves.
        child->mExtents[1].set(5.f, 0.f, 0.f);
        break;
    default:
        // Halves the box around its middle and derives the extents from it again. The box then
        // agrees with itself and stays within the parent, leaving only the triangle at fault: its
        // corners lie at y = 0 and y = 1, while the box covers 0.25 to 0.75.
        child->mBounds[1].mul(0.5f);
        child->mExtents[0].setSub(child->mBounds[0], child->mBounds[1]);
        child->mExtents[1].setAdd(child->mBounds[0], child->mBounds[1]);
        break;
    }
    QDVolumeOctreeValidate validate;
    validate.traverse(root);
}

TEST(QDVolumeOctreeDeathTest, ValidationStopsOnBadBoxes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(validateBroken(0), "fatal: Bad bounding box data found.");
    EXPECT_DEATH(validateBroken(1), "fatal: Child protrudes from bounding box.");
    EXPECT_DEATH(validateBroken(2), "fatal: Triangle protrudes from node.");
}

} // namespace

namespace
{

QDVolumeParams shapeParams(std::uint8_t profile)
{
    QDVolumeParams params;
    params.setType(profile, QD_PCODE_PATH_LINE);
    return params;
}

// A volume whose faces are replaced by faces of separate triangles, each
// face's box the unit cube around the origin.
QDPointer<QDVolume> volumeOf(const std::vector<std::vector<Tri>>& faces, bool unique)
{
    QDPointer<QDVolume> volume = new QDVolume(shapeParams(QD_PCODE_PROFILE_SQUARE), 1.f, false, unique);
    // The faces made by the constructor are dropped, so face numbers match the positions in the
    // argument.
    volume->mFaces.clear();
    volume->mFaces.resize(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i)
    {
        QDVolumeFace& face = volume->mFaces[i];
        fillFace(face, faces[i]);
        // fillFace does not set the box. The walls reach y = 1 and z = 1, beyond it, so picks have
        // to cross them inside the cube, as those at y = 0.2, z = 0.4 do.
        face.mExtents[0].set(-0.5f, -0.5f, -0.5f);
        face.mExtents[1].set(0.5f, 0.5f, 0.5f);
    }
    return volume;
}

class QDVolumePickTest : public QDVolumeOctreeTest
{
};

TEST_F(QDVolumePickTest, SharedAndUniqueVolumesFindTheSameNearestFace)
{
    for (bool unique : {false, true})
    {
        // Along the segment face 1 is met at 0.2, face 2 at 0.6 and face 0 at 0.8. The nearest is
        // neither first nor last in the list, so stopping early or keeping the last hit would both
        // fail.
        QDPointer<QDVolume> volume = volumeOf({{wall(0.3f)}, {wall(-0.3f)}, {wall(0.1f)}}, unique);
        QDVector4a hit;
        QDVector2 tc;
        QDVector4a normal;
        const std::int32_t face = volume->lineSegmentIntersect(QDVector4a(-0.5f, 0.2f, 0.4f),
                                                               QDVector4a(0.5f, 0.2f, 0.4f), -1, &hit, &tc, &normal);
        EXPECT_EQ(1, face) << unique;
        EXPECT_FLOAT_EQ(-0.3f, hit[0]);
        EXPECT_FLOAT_EQ(0.8f, tc.mV[0]);
        EXPECT_FLOAT_EQ(0.8f, normal[0]);
        // Only a shared volume builds face octrees.
        EXPECT_EQ(!unique, volume->getVolumeFace(0).getOctree() != nullptr);
    }
}

TEST_F(QDVolumePickTest, FaceSelectionAndTies)
{
    // Faces 0 and 1 hold the same triangle: the first face keeps the tie.
    QDPointer<QDVolume> volume = volumeOf({{wall(0.3f)}, {wall(0.3f)}, {wall(-0.3f)}}, false);
    const QDVector4a start(-0.5f, 0.2f, 0.4f);
    const QDVector4a end(0.5f, 0.2f, 0.4f);
    struct Case
    {
        std::int32_t face;
        std::int32_t result;
    };
    // -1 asks for all faces and finds the nearest, face 2. A face number limits the search to that
    // face, even when another is nearer. The numbers 3 and -2 match no face and give -1, the same
    // result as a miss.
    for (const Case& c : {Case{-1, 2}, Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, -1}, Case{-2, -1}})
    {
        EXPECT_EQ(c.result, volume->lineSegmentIntersect(start, end, c.face)) << c.face;
    }

    QDPointer<QDVolume> tied = volumeOf({{wall(0.3f)}, {wall(0.3f)}}, false);
    EXPECT_EQ(0, tied->lineSegmentIntersect(start, end));
    // Reversed, the segment meets both walls from behind, and the one-sided test finds nothing.
    EXPECT_EQ(-1, tied->lineSegmentIntersect(end, start));
}

TEST_F(QDVolumePickTest, TangentRequestBuildsTangentsOnce)
{
    QDPointer<QDVolume> volume = volumeOf({}, false);
    // Made by hand instead of through volumeOf's face list, because fillFace would already have
    // allocated the tangents.
    volume->mFaces.resize(1);
    QDVolumeFace& face = volume->mFaces[0];
    face.resizeVertices(3);
    face.resizeIndices(3);
    const Tri t = wall(0.3f);
    for (std::int32_t i = 0; i < 3; ++i)
    {
        face.mPositions[i].set(t.v[i][0], t.v[i][1], t.v[i][2]);
        // The normals start with length 2, so building the tangents can be seen to normalize them:
        // x becomes -1.
        face.mNormals[i].set(-2.f, 0.f, 0.f);
        // The texture coordinates follow z and y. A tangent needs them to change across the
        // triangle; equal values would give it no direction.
        face.mTexCoords[i].set(t.v[i][2], t.v[i][1]);
        face.mIndices[i] = static_cast<std::uint16_t>(i);
    }
    face.mExtents[0].set(-0.5f, -0.5f, -0.5f);
    face.mExtents[1].set(0.5f, 0.5f, 0.5f);
    ASSERT_EQ(nullptr, face.mTangents);

    const QDVector4a start(0.f, 0.2f, 0.4f);
    const QDVector4a end(1.f, 0.2f, 0.4f);
    QDVector4a tangent;
    EXPECT_EQ(0, volume->lineSegmentIntersect(start, end, -1, nullptr, nullptr, nullptr, &tangent));
    ASSERT_NE(nullptr, face.mTangents);
    for (std::int32_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(-1.f, face.mNormals[i][0], 0.001f);
    }
    EXPECT_NEAR(1.f, tangent.getLength3(), 0.01f);

    // An unchanged pointer after the second request shows that the existing tangents were used
    // again.
    const QDVector4a* tangents = face.mTangents;
    volume->lineSegmentIntersect(start, end, -1, nullptr, nullptr, nullptr, &tangent);
    EXPECT_EQ(tangents, face.mTangents);
    EXPECT_NEAR(-1.f, face.mNormals[0][0], 0.001f);
}

TEST_F(QDVolumePickTest, TriangleAndVertexTotals)
{
    QDPointer<QDVolume> volume = volumeOf({{wall(0.3f), wall(0.1f)}, {wall(-0.3f)}}, false);
    std::int32_t vertices = -1;
    EXPECT_EQ(3, volume->getNumTriangles(&vertices));
    // Each triangle has three vertices of its own here, so 3 triangles give 9.
    EXPECT_EQ(9, vertices);
    EXPECT_EQ(3, volume->getNumTriangles());

    volume->mFaces.clear();
    EXPECT_EQ(0, volume->getNumTriangles(&vertices));
    // The count is overwritten rather than added to, so the 9 from before becomes 0.
    EXPECT_EQ(0, vertices);
}

// Two triangles of a square in the plane z = 0 sharing the diagonal 0-2 (the
// second may be folded up), and optionally a degenerate sliver between them.
struct Outline
{
    std::vector<QDVector3> vertices;
    std::vector<QDVector3> normals;
};

// Runs the silhouette code on one hand-made face. edges has one entry per index: entry 3t + k
// names the triangle across the edge from corner k to the next corner of triangle t, or -1 for
// none. view is given in the volume's own space, before mat is applied.
Outline outlineOf(const std::vector<std::array<float, 3>>& points, const std::vector<std::uint16_t>& indices,
                  const std::vector<std::int32_t>& edges, std::uint32_t kind, const QDVector3& view,
                  std::uint32_t mask = 1, std::uint8_t sculpt = QD_SCULPT_TYPE_NONE)
{
    QDPointer<QDVolume> volume = new QDVolume(shapeParams(QD_PCODE_PROFILE_SQUARE), 1.f);
    // Set after construction, so the constructor still built an ordinary shape and only the
    // silhouette call sees the sculpt type.
    volume->mParams.mSculptType = sculpt;
    volume->mFaces.clear();
    volume->mFaces.resize(1);
    QDVolumeFace& face = volume->mFaces[0];
    face.resizeVertices(static_cast<std::int32_t>(points.size()));
    face.resizeIndices(static_cast<std::int32_t>(indices.size()));
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        face.mPositions[i].set(points[i][0], points[i][1], points[i][2]);
        // Length 2 on purpose: the output normals are expected to have length 1.
        face.mNormals[i].set(0.f, 0.f, 2.f);
        face.mTexCoords[i].set(0.f, 0.f);
    }
    std::copy(indices.begin(), indices.end(), face.mIndices);
    face.mEdge = edges;
    face.mKindMask = kind;

    QDMatrix4a mat;
    mat.setIdentity();
    // Moves the output by 10 along x, which shows that vertices are transformed while the facing
    // test uses the untransformed positions.
    mat.mMatrix[3].set(10.f, 0.f, 0.f, 1.f);
    QDMatrix4a normMat;
    normMat.setIdentity();
    Outline out;
    // A leftover entry that must disappear. The call has to clear the list even when it adds
    // nothing, or the tests for an empty outline would fail.
    out.vertices.push_back(QDVector3(9.f, 9.f, 9.f));
    volume->generateSilhouetteVertices(out.vertices, out.normals, view, mat, normMat, mask);
    return out;
}

// Edges as pairs of the original corner numbers, recovered from the
// translated positions.
std::vector<std::pair<int, int>> edgesOf(const Outline& out, const std::vector<std::array<float, 3>>& points)
{
    auto cornerOf = [&](const QDVector3& v)
    {
        for (std::size_t i = 0; i < points.size(); ++i)
        {
            // Exact comparison is fine because the coordinates in use, such as 0.5 and 1, can be
            // added to 10 without rounding. A vertex that matches no point gives -1 and makes the
            // edge lists differ.
            if (v.mV[0] == points[i][0] + 10.f && v.mV[1] == points[i][1] && v.mV[2] == points[i][2])
            {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    std::vector<std::pair<int, int>> edges;
    for (std::size_t i = 0; i + 1 < out.vertices.size(); i += 2)
    {
        edges.emplace_back(cornerOf(out.vertices[i]), cornerOf(out.vertices[i + 1]));
    }
    return edges;
}

using EdgeList = std::vector<std::pair<int, int>>;

TEST_F(QDVolumePickTest, SilhouetteOfFlatAndFoldedSides)
{
    const std::vector<std::uint16_t> indices = {0, 1, 2, 0, 2, 3};
    // The third entry says that edge 2-0 of triangle 0 borders triangle 1, and the fourth that
    // edge 0-2 of triangle 1 borders triangle 0. The other four are open.
    const std::vector<std::int32_t> edges = {-1, -1, 1, 0, -1, -1};
    const std::vector<std::array<float, 3>> flat = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const EdgeList border = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};

    // Front or back, a flat square shows its border only.
    for (float z : {5.f, -5.f})
    {
        Outline out = outlineOf(flat, indices, edges, QDVolumeFace::FACE_OUTER, QDVector3(0.5f, 0.5f, z));
        EXPECT_EQ(border, edgesOf(out, flat)) << z;
        ASSERT_EQ(out.vertices.size(), out.normals.size());
        EXPECT_NEAR(1.f, out.normals[0].mV[2], 0.001f);
    }

    // Folded so that the viewer sees the front of one and the back of the
    // other: the shared edge shows, once from each side.
    const std::vector<std::array<float, 3>> folded = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}};
    // Triangle 0 faces +z and is seen from the front. Triangle 1 has the normal (1, -1, 0), and
    // 0.2 - 0.6 = -0.4 puts the viewer behind it. Both then list the shared edge, each in its own
    // corner order.
    Outline out = outlineOf(folded, indices, edges, QDVolumeFace::FACE_OUTER, QDVector3(0.2f, 0.6f, 5.f));
    EXPECT_EQ((EdgeList{{0, 1}, {1, 2}, {2, 0}, {0, 2}, {2, 3}, {3, 0}}), edgesOf(out, folded));

    // Cap faces show exactly their edges without a neighbour.
    Outline cap = outlineOf(folded, indices, edges, QDVolumeFace::FACE_CAP, QDVector3(0.6f, 0.2f, 5.f));
    EXPECT_EQ(border, edgesOf(cap, folded));
}

TEST_F(QDVolumePickTest, DegenerateTriangleTakesItsFirstNeighboursFacing)
{
    // Triangle 0 is a sliver on the line 0-2 between the front-facing
    // triangle 1 and the back-facing, folded triangle 2.
    const std::vector<std::array<float, 3>> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {0.5f, 0.5f, 0}};
    // The sliver 0, 4, 2 has no area and so no facing of its own. It adds no edges itself: 4-2 has
    // no neighbour, yet it is absent from both expected lists.
    const std::vector<std::uint16_t> indices = {0, 4, 2, 0, 1, 2, 3, 2, 0};
    const QDVector3 view(0.6f, 0.2f, 5.f);

    // The sliver joins the front side: the back triangle shows its edge to it.
    const std::vector<std::int32_t> frontFirst = {1, -1, 2, -1, -1, 0, -1, 0, -1};
    EXPECT_EQ((EdgeList{{0, 1}, {1, 2}, {3, 2}, {2, 0}, {0, 3}}),
              edgesOf(outlineOf(points, indices, frontFirst, QDVolumeFace::FACE_OUTER, view), points));

    // The sliver joins the back side: the front triangle shows its edge.
    const std::vector<std::int32_t> backFirst = {2, -1, 1, -1, -1, 0, -1, 0, -1};
    EXPECT_EQ((EdgeList{{0, 1}, {1, 2}, {2, 0}, {3, 2}, {0, 3}}),
              edgesOf(outlineOf(points, indices, backFirst, QDVolumeFace::FACE_OUTER, view), points));
}

TEST_F(QDVolumePickTest, SilhouetteSkipsMaskedFacesAndMeshes)
{
    const std::vector<std::array<float, 3>> flat = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<std::uint16_t> indices = {0, 1, 2, 0, 2, 3};
    const std::vector<std::int32_t> edges = {-1, -1, 1, 0, -1, -1};
    const QDVector3 view(0.5f, 0.5f, 5.f);
    // Bit i of the mask selects face i. A mask of 2 leaves out face 0, the only one, while
    // 0x80000001 includes it and has a high bit that matches no face. The 8 vertices are four
    // border edges of two each.
    EXPECT_TRUE(outlineOf(flat, indices, edges, QDVolumeFace::FACE_OUTER, view, 2).vertices.empty());
    EXPECT_EQ(8u, outlineOf(flat, indices, edges, QDVolumeFace::FACE_OUTER, view, 0x80000001u).vertices.size());
    EXPECT_TRUE(
        outlineOf(flat, indices, edges, QDVolumeFace::FACE_OUTER, view, 1, QD_SCULPT_TYPE_MESH).vertices.empty());
    // A face without neighbour data is passed over instead of being read beyond the end of its
    // list.
    EXPECT_TRUE(outlineOf(flat, indices, {}, QDVolumeFace::FACE_OUTER, view).vertices.empty());
}

TEST_F(QDVolumePickTest, CylinderSideAlwaysShowsItsOpenRows)
{
    QDPointer<QDVolume> cylinder = new QDVolume(shapeParams(QD_PCODE_PROFILE_CIRCLE), 1.f);
    QDMatrix4a identity;
    identity.setIdentity();
    std::int32_t side = -1;
    for (std::int32_t i = 0; i < cylinder->getNumVolumeFaces(); ++i)
    {
        // The side is the first face that is not a cap.
        if (!(cylinder->getVolumeFace(i).mKindMask & QDVolumeFace::FACE_CAP))
        {
            side = i;
            break;
        }
    }
    ASSERT_NE(-1, side);
    const QDVolumeFace& face = cylinder->getVolumeFace(side);
    ASSERT_FALSE(face.mEdge.empty());
    std::size_t borders = 0;
    for (std::int32_t m : face.mEdge)
    {
        // An entry of -1 is an edge without a neighbour. Such edges are drawn from any view, so
        // their number sets a lower limit for the outline.
        borders += m == -1 ? 1 : 0;
    }
    ASSERT_GT(borders, 0u);

    // Views from beside the cylinder, from above on its axis, and from its centre.
    for (const QDVector3& view : {QDVector3(5.f, 0.f, 0.f), QDVector3(0.f, 0.f, 5.f), QDVector3(0.f, 0.f, 0.f)})
    {
        std::vector<QDVector3> vertices;
        std::vector<QDVector3> normals;
        // The mask picks the side alone, which needs its number to be below 32.
        cylinder->generateSilhouetteVertices(vertices, normals, view, identity, identity, 1u << side);
        EXPECT_GE(vertices.size(), borders * 2);
        std::size_t top = 0;
        for (const QDVector3& v : vertices)
        {
            // The identity matrix leaves the top row at z = 0.5 exactly, so it can be compared
            // without a tolerance.
            top += v.mV[2] == 0.5f ? 1 : 0;
        }
        EXPECT_GT(top, 0u);
    }
}

} // namespace
