#include "qdvolumeoctree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "qdlogcapture.h"
#include "qdvolumeface.h"

namespace
{

using Node = QDOctreeNode<QDVolumeTriangle>;

struct Tri
{
    float v[3][3];
};

// A face of separate triangles: vertex 3i + k is corner k of triangle i, with
// normal (k, 1, 0), tangent (0, 0, k) and texture coordinate (k, 2k).
void fillFace(QDVolumeFace& face, const std::vector<Tri>& tris)
{
    const std::int32_t count = static_cast<std::int32_t>(tris.size()) * 3;
    face.resizeVertices(count);
    face.resizeIndices(count);
    ASSERT_TRUE(face.allocateTangents(count));
    for (std::int32_t i = 0; i < count; ++i)
    {
        const float* p = tris[i / 3].v[i % 3];
        const float k = static_cast<float>(i % 3);
        face.mPositions[i].set(p[0], p[1], p[2]);
        face.mNormals[i].set(k, 1.f, 0.f);
        face.mTangents[i].set(0.f, 0.f, k);
        face.mTexCoords[i].set(k, 2.f * k);
        face.mIndices[i] = static_cast<std::uint16_t>(i);
    }
}

// A triangle in the plane x = at whose front faces -x, with corners
// (at, 0, 0), (at, 0, 1), (at, 1, 0).
Tri wall(float at)
{
    return Tri{{{at, 0.f, 0.f}, {at, 0.f, 1.f}, {at, 1.f, 0.f}}};
}

const QDVolumeOctreeListener* boundsOf(const Node* node)
{
    return static_cast<const QDVolumeOctreeListener*>(node->getListener(0));
}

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
        gDebugGL = 0;
    }

    // Every node, with its depth, in traversal order.
    static void collect(const Node* node, std::vector<const Node*>& out)
    {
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

    float a = -1.f;
    float b = -1.f;
    float param = -1.f;
    ASSERT_TRUE(QDTriangleRayIntersect(v0, v1, v2, QDVector4a(0.f, 0.25f, 0.5f), QDVector4a(1.f, 0.f, 0.f), a, b,
                                       param));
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
    for (const Node* node : nodes)
    {
        ASSERT_EQ(1u, node->getListenerCount());
        for (std::size_t i = 0; i < node->getData().size(); ++i)
        {
            const QDVolumeTriangle* tri = node->getData()[i];
            EXPECT_EQ(static_cast<std::int32_t>(i), tri->getBinIndex());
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
            continue;
        }
        ++leaves;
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
        EXPECT_TRUE(lo.equals3(boundsOf(node)->mExtents[0], 0.f));
        EXPECT_TRUE(hi.equals3(boundsOf(node)->mExtents[1], 0.f));
    }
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
        ASSERT_GT(face.getOctree()->getChildCount(), 1u);

        float closest = 2.f;
        QDVector4a hit;
        QDVector2 tc;
        QDVector4a normal;
        QDVector4a tangent;
        QDOctreeTriangleRayIntersect ray(QDVector4a(-0.6f, 0.2f, 0.4f), QDVector4a(1.f, 0.f, 0.f), &face, &closest,
                                         &hit, &tc, &normal, &tangent);
        ray.traverse(face.getOctree());
        ASSERT_TRUE(ray.mHitFace);
        EXPECT_FLOAT_EQ(0.3f, closest);
        EXPECT_FLOAT_EQ(-0.3f, hit[0]);
        EXPECT_FLOAT_EQ(0.2f, hit[1]);
        EXPECT_FLOAT_EQ(0.4f, hit[2]);
        // Weights: 0.4 for corner 1 and 0.2 for corner 2, 0.4 for corner 0.
        EXPECT_FLOAT_EQ(0.4f * 1.f + 0.2f * 2.f, tc.mV[0]);
        EXPECT_FLOAT_EQ(0.4f * 2.f + 0.2f * 4.f, tc.mV[1]);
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
    EXPECT_FLOAT_EQ(0.4f + 2.f * 0.2f, normal[0]);

    // A face without tangents gives no tangent rather than reading nothing.
    QDVolumeFace bare;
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
    Counting miss(QDVector4a(-0.5f, 0.45f, -0.45f), QDVector4a(1.f, 0.f, 0.f), &face, &closest);
    miss.traverse(face.getOctree());
    EXPECT_EQ(0, miss.visits);
    EXPECT_FALSE(miss.mHitFace);

    Counting through(QDVector4a(-0.5f, 0.402f, 0.402f), QDVector4a(1.f, 0.f, 0.f), &face, &closest);
    through.traverse(face.getOctree());
    EXPECT_TRUE(through.mHitFace);
    EXPECT_GT(through.visits, 0);
}

TEST_F(QDVolumeOctreeTest, OutOfRangeIndicesAreLeftOutOfTheTree)
{
    QDVolumeFace face;
    fillFace(face, {wall(0.3f), wall(-0.3f)});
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
    ASSERT_NE(nullptr, face.getOctree());
    float closest = 2.f;
    QDOctreeTriangleRayIntersect ray(QDVector4a(-1.f, 0.f, 0.f), QDVector4a(2.f, 0.f, 0.f), &face, &closest);
    ray.traverse(face.getOctree());
    EXPECT_FALSE(ray.mHitFace);
}

void validateBroken(int what)
{
    QDError::setFatalFunction([](const std::string& message) { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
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
        top->mExtents[0].set(-5.f, -5.f, -5.f);
        break;
    case 1:
        child->mExtents[1].set(5.f, 0.f, 0.f);
        break;
    default:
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
