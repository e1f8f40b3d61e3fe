/*
 * Checks an octree of triangles: which node an element lands in, how the root grows, how empty
 * branches disappear, and what listeners are told. The fixture owns the elements and the tree
 * refers to them by pointer, noting in each one's bin index its slot within the node, or -1 when
 * it is in none. Sizes are half-sizes, so a root of size 1 around 0 reaches from -1 to 1. Capacity
 * and minimum size are globals that the fixture sets before each test and puts back afterwards,
 * and some tests override them for a deeper tree.
 */
#include "qdoctree.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qdlogcapture.h"
#include "qdvolumeoctree.h"

namespace
{

using Node = QDOctreeNode<QDVolumeTriangle>;
using Root = QDOctreeRoot<QDVolumeTriangle>;

// Counts what the tree tells its listeners and follows every new child, so
// the counts cover the whole tree.
struct Counts
{
    int childAdditions = 0;
    int childRemovals = 0;
    int destructions = 0;
    int insertions = 0;
    int removals = 0;
};

class CountingListener : public QDOctreeListener<QDVolumeTriangle>
{
public:
    // Registers itself with the node, so a test can create one with new and need not keep the
    // pointer.
    CountingListener(Node* node, Counts& counts) : mCounts(counts) { node->addListener(this); }

    void handleInsertion(const QDTreeNode<QDVolumeTriangle>*, QDVolumeTriangle*) override { ++mCounts.insertions; }
    void handleRemoval(const QDTreeNode<QDVolumeTriangle>*, QDVolumeTriangle*) override { ++mCounts.removals; }
    void handleDestruction(const QDTreeNode<QDVolumeTriangle>*) override { ++mCounts.destructions; }
    void handleStateChange(const QDTreeNode<QDVolumeTriangle>*) override {}
    void handleChildAddition(const Node*, Node* child) override
    {
        ++mCounts.childAdditions;
        // A listener hears only the node it was added to. The child therefore gets its own, which
        // shares the same Counts and will follow the child's children in turn.
        new CountingListener(child, mCounts);
    }
    void handleChildRemoval(const Node*, const Node*) override { ++mCounts.childRemovals; }

private:
    Counts& mCounts;
};

class QDOctreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These are globals, so the values found here are kept for TearDown(). Otherwise the small
        // capacity would leak into whatever runs next in the same process.
        mSavedCapacity = gOctreeMaxCapacity;
        mSavedMinSize = gOctreeMinSize;
        gOctreeMaxCapacity = 2;
        gOctreeMinSize = 0.25f;
    }
    void TearDown() override
    {
        // Runs even when an ASSERT has left the test body early, so the globals are restored after
        // a failure too.
        gOctreeMaxCapacity = mSavedCapacity;
        gOctreeMinSize = mSavedMinSize;
    }

    // Each element is allocated on its own, so its address stays valid while the vector grows. The
    // fixture outlives the trees made in a test body, which matters because a dying tree still
    // writes to the bin indices of its elements.
    QDVolumeTriangle* element(float x, float y, float z, float radius)
    {
        mElements.push_back(std::make_unique<QDVolumeTriangle>());
        QDVolumeTriangle* e = mElements.back().get();
        e->mTriCenter.set(x, y, z);
        e->mRadius = radius;
        return e;
    }

    // Searches by position and radius, the same data that decides where an element goes. Moving or
    // resizing an element after inserting it would lead this to another node.
    static Node* nodeOf(Root& root, QDVolumeTriangle* e)
    {
        return root.getNodeAt(e->getPositionGroup(), e->getBinRadius());
    }

    // Counts the steps up to the root, so the root itself has depth 0.
    static int depth(const Node* node)
    {
        int d = 0;
        for (; node->getParent(); node = node->getParent())
        {
            ++d;
        }
        return d;
    }

    // Includes the node it starts from, so a root without children counts as 1.
    static int countNodes(const Node* node)
    {
        int n = 1;
        for (std::uint32_t i = 0; i < node->getChildCount(); ++i)
        {
            n += countNodes(node->getChild(i));
        }
        return n;
    }

    std::vector<std::unique_ptr<QDVolumeTriangle>> mElements;

private:
    std::uint32_t mSavedCapacity = 0;
    float mSavedMinSize = 0.f;
};

TEST_F(QDOctreeTest, FullNodePushesNextElementDownOneLevel)
{
    Root root(QDVector4a(0.f), QDVector4a(1.f));
    Counts counts;
    new CountingListener(&root, counts);

    QDVolumeTriangle* a = element(0.30f, 0.30f, 0.30f, 0.8f);
    QDVolumeTriangle* b = element(0.31f, 0.31f, 0.31f, 0.8f);
    QDVolumeTriangle* c = element(0.32f, 0.32f, 0.32f, 0.8f);
    for (QDVolumeTriangle* e : {a, b, c})
    {
        // The return value is false although the element is stored, and it is also false for
        // refused elements. Whether an insertion worked has to be read from the bin index or the
        // node.
        EXPECT_FALSE(root.insert(e));
    }

    // The half-size 0.5 node is the one that can hold radius 0.8.
    ASSERT_EQ(1u, root.getChildCount());
    Node* holder = root.getChild(0);
    EXPECT_FLOAT_EQ(0.5f, holder->getSize()[0]);
    // An octant number has one bit for each axis, with x lowest, set when the child lies on the
    // upper side. All three coordinates are above the root's centre, hence 7.
    EXPECT_EQ(7, holder->getOctant());
    ASSERT_EQ(2u, holder->getElementCount());
    EXPECT_EQ(a, holder->getData()[0]);
    EXPECT_EQ(b, holder->getData()[1]);
    EXPECT_EQ(0, a->getBinIndex());
    EXPECT_EQ(1, b->getBinIndex());

    ASSERT_EQ(1u, holder->getChildCount());
    // The capacity is 2, so c no longer fits beside a and b. At 0.32 it lies below the holder's
    // centre of 0.5 on each axis, which puts the child's centre at 0.5 - 0.25 = 0.25.
    Node* below = holder->getChild(0);
    EXPECT_FLOAT_EQ(0.25f, below->getSize()[0]);
    EXPECT_FLOAT_EQ(0.25f, below->getCenter()[0]);
    ASSERT_EQ(1u, below->getElementCount());
    EXPECT_EQ(c, below->getData()[0]);
    EXPECT_EQ(0, c->getBinIndex());
    EXPECT_EQ(holder, below->getParent());

    // One addition for the 0.5 node and one for the 0.25 node below it. The third insertion is
    // heard only because the listener has followed both new children.
    EXPECT_EQ(2, counts.childAdditions);
    EXPECT_EQ(3, counts.insertions);
}

TEST_F(QDOctreeTest, RefusesInvalidElements)
{
    Root root(QDVector4a(0.f), QDVector4a(1.f));
    QDVolumeTriangle* e = element(0.3f, 0.3f, 0.3f, 0.8f);
    root.insert(e);

    struct Case
    {
        QDVolumeTriangle* element;
        const char* warning;
    };
    // The first case inserts an element that already sits in a node, the second has no element at
    // all, and the third has a radius of 5000. Each has its own warning, and none may alter the
    // tree.
    const Case cases[] = {
        {e, "!!! INVALID ELEMENT ADDED TO OCTREE BRANCH !!!"},
        {nullptr, "!!! INVALID ELEMENT ADDED TO OCTREE ROOT !!!"},
        {element(0.1f, 0.1f, 0.1f, 5000.f), "!!! ELEMENT EXCEEDS MAXIMUM SIZE IN OCTREE ROOT !!!"},
    };
    for (const Case& c : cases)
    {
        qdtest::LogCapture log;
        EXPECT_FALSE(root.insert(c.element));
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, c.warning)) << c.warning;
    }
    EXPECT_EQ(1u, root.getChild(0)->getElementCount());
    EXPECT_EQ(0, e->getBinIndex());

    // Far away elements, and positions that are not numbers, are refused
    // without a message and leave the root as it was.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The second position lies exactly at -1048576 and is refused as well, so the limit itself is
    // already out of range.
    for (QDVolumeTriangle* far : {element(2000000.f, 0.f, 0.f, 0.1f), element(0.f, 0.f, -1048576.f, 0.1f),
                                  element(nan, 0.f, 0.f, 0.1f)})
    {
        qdtest::LogCapture log;
        EXPECT_FALSE(root.insert(far));
        EXPECT_EQ(0u, log.size());
        // The index still has its initial value, which shows that no node took the element.
        EXPECT_EQ(-1, far->getBinIndex());
    }
    EXPECT_FLOAT_EQ(1.f, root.getSize()[0]);
    EXPECT_EQ(2, countNodes(&root));
}

TEST_F(QDOctreeTest, EmptyRootGrowsByDoublingTowardTheElement)
{
    Root root(QDVector4a(0.f), QDVector4a(1.f));
    QDVolumeTriangle* e = element(5.f, 0.f, 0.f, 0.1f);
    root.insert(e);

    // The root doubles twice, and each time its centre moves by the old half-size toward the
    // element, downward on a tie. From (0, 0, 0) it goes to (1, -1, -1) with half-size 2, reaching
    // only x = 3, and then to (3, 1, 1) with half-size 4, which contains x = 5.
    EXPECT_FLOAT_EQ(4.f, root.getSize()[0]);
    EXPECT_FLOAT_EQ(3.f, root.getCenter()[0]);
    EXPECT_FLOAT_EQ(1.f, root.getCenter()[1]);
    EXPECT_FLOAT_EQ(1.f, root.getCenter()[2]);
    EXPECT_FLOAT_EQ(-1.f, root.getMin()[0]);
    EXPECT_FLOAT_EQ(7.f, root.getMax()[0]);
    EXPECT_NE(-1, e->getBinIndex());
    EXPECT_TRUE(nodeOf(root, e)->isInside(e->getPositionGroup()));
}

TEST_F(QDOctreeTest, PopulatedRootPushesOldChildrenDownAsItGrows)
{
    Root root(QDVector4a(0.f), QDVector4a(1.f));
    Counts counts;
    new CountingListener(&root, counts);
    QDVolumeTriangle* inside = element(0.3f, 0.3f, 0.3f, 0.8f);
    root.insert(inside);
    Node* oldChild = root.getChild(0);

    QDVolumeTriangle* outside = element(3.f, 0.f, 0.f, 0.8f);
    root.insert(outside);

    // One doubling is enough: the new cube reaches up to 1 + 2 = 3 in x, and a position on its
    // upper face counts as inside.
    EXPECT_FLOAT_EQ(2.f, root.getSize()[0]);
    EXPECT_FLOAT_EQ(1.f, root.getCenter()[0]);
    EXPECT_FLOAT_EQ(-1.f, root.getCenter()[1]);
    EXPECT_FLOAT_EQ(-1.f, root.getCenter()[2]);

    // The old root's cube became a child in octant 6 (below in x, above in y
    // and z), holding the old child one level further down.
    const std::uint8_t slot = root.getChildMapEntry(6);
    ASSERT_NE(Node::NO_CHILD_NODES, slot);
    Node* oldRoot = root.getChild(slot);
    EXPECT_FLOAT_EQ(0.f, oldRoot->getCenter()[0]);
    EXPECT_FLOAT_EQ(1.f, oldRoot->getSize()[0]);
    ASSERT_EQ(1u, oldRoot->getChildCount());
    EXPECT_EQ(oldChild, oldRoot->getChild(0));
    EXPECT_EQ(oldRoot, oldChild->getParent());
    // The old child used to hang directly from the root. Now the node that stands for the old root
    // is between them.
    EXPECT_EQ(2, depth(oldChild));
    EXPECT_EQ(inside, oldChild->getData()[0]);

    EXPECT_NE(-1, outside->getBinIndex());
    EXPECT_TRUE(nodeOf(root, outside)->isInside(outside->getPositionGroup()));
    // Every node, the adopted ones too, carries a listener.
    EXPECT_EQ(countNodes(&root) - 1, counts.childAdditions);
}

TEST_F(QDOctreeTest, RemovingLastElementCollapsesEmptyAncestors)
{
    // The fixture's minimum of 0.25 would stop the descent too early for a radius of 0.1.
    gOctreeMinSize = 0.01f;
    Root root(QDVector4a(0.f), QDVector4a(1.f));
    Counts counts;
    new CountingListener(&root, counts);

    // This element sits in a different octant from the other one, so the root still has a child
    // after the deep branch has gone.
    QDVolumeTriangle* keep = element(-0.5f, -0.5f, -0.5f, 0.8f);
    QDVolumeTriangle* deep = element(0.3f, 0.3f, 0.3f, 0.1f);
    root.insert(keep);
    root.insert(deep);
    Node* leaf = nodeOf(root, deep);
    // Halving runs through 0.5, 0.25 and 0.125 to 0.0625, which is four levels down. With the root
    // and the node of the other element that makes six nodes.
    EXPECT_FLOAT_EQ(0.0625f, leaf->getSize()[0]);
    EXPECT_EQ(4, depth(leaf));
    EXPECT_EQ(6, countNodes(&root));

    qdtest::LogCapture log;
    // The removal empties the leaf, and each parent left without elements or children goes as
    // well. Four nodes are destroyed, so the leaf pointer must not be used after this call.
    EXPECT_TRUE(leaf->remove(deep));
    EXPECT_EQ(-1, deep->getBinIndex());
    EXPECT_EQ(2, countNodes(&root));
    EXPECT_EQ(4, counts.childRemovals);
    EXPECT_EQ(4, counts.destructions);
    EXPECT_EQ(1, counts.removals);
    EXPECT_EQ(0u, log.size());

    // Removing from the root finds the element's node by lookup.
    EXPECT_TRUE(root.remove(keep));
    // The root remains even when it is empty.
    EXPECT_EQ(1, countNodes(&root));
    EXPECT_EQ(0u, log.size());
}

TEST_F(QDOctreeTest, RemovalKeepsBinIndicesOfTheOthersCurrent)
{
    Root root(QDVector4a(0.f), QDVector4a(1.f));
    QDVolumeTriangle* a = element(0.30f, 0.30f, 0.30f, 0.8f);
    QDVolumeTriangle* b = element(0.31f, 0.31f, 0.31f, 0.8f);
    root.insert(a);
    root.insert(b);
    Node* holder = root.getChild(0);

    EXPECT_TRUE(holder->remove(a));
    ASSERT_EQ(1u, holder->getElementCount());
    EXPECT_EQ(b, holder->getData()[0]);
    // Its slot changed from 1 to 0 when the other element left. If the index were not updated, the
    // next removal would look in the wrong slot.
    EXPECT_EQ(0, b->getBinIndex());
}

TEST_F(QDOctreeTest, RemovingAnElementInNoNodeSearchesAndChangesNothing)
{
    Root root(QDVector4a(0.f), QDVector4a(1.f));
    QDVolumeTriangle* a = element(0.3f, 0.3f, 0.3f, 0.8f);
    root.insert(a);
    // Never inserted, so its bin index is -1, although its position and radius lead to the node
    // that holds the other element.
    QDVolumeTriangle* stranger = element(0.4f, 0.4f, 0.4f, 0.8f);

    qdtest::LogCapture log;
    // The result is true even though nothing was removed, so it does not tell whether the element
    // was found. The log shows that the slow search took place.
    EXPECT_TRUE(root.remove(stranger));
    EXPECT_EQ(1u, log.count("!!! OCTREE REMOVING ELEMENT BY ADDRESS, SEVERE PERFORMANCE PENALTY |||"));
    EXPECT_FALSE(log.contains("FOUND!"));
    EXPECT_EQ(2, countNodes(&root));
    EXPECT_EQ(0, a->getBinIndex());

    // A stale bin index falls back to the search, which finds it.
    Node* holder = root.getChild(0);
    QDVolumeTriangle* b = element(0.31f, 0.31f, 0.31f, 0.8f);
    root.insert(b);
    // The element really is in slot 1, while slot 0 belongs to the other one. Trusting the false
    // index would remove the wrong element.
    b->setBinIndex(0);
    log.clear();
    EXPECT_TRUE(holder->remove(b));
    EXPECT_TRUE(log.contains("FOUND!"));
    EXPECT_EQ(1u, holder->getElementCount());
    EXPECT_EQ(0, a->getBinIndex());
}

TEST_F(QDOctreeTest, BalanceLiftsSingleEmptyBranchesUntilTheTreeForks)
{
    gOctreeMinSize = 0.01f;
    Root root(QDVector4a(0.f), QDVector4a(1.f));
    QDVolumeTriangle* deep = element(0.3f, 0.3f, 0.3f, 0.1f);
    root.insert(deep);
    Node* leaf = nodeOf(root, deep);

    // Three empty nodes of half-size 0.5, 0.25 and 0.125 stand above the leaf.
    int collapses = 0;
    // A false result means that one level was lifted and there may be more to do, while true means
    // there was nothing left to lift.
    while (!root.balance())
    {
        ++collapses;
        // Stops the test if balance() never reports that it is done.
        ASSERT_LT(collapses, 10);
    }
    EXPECT_EQ(3, collapses);
    EXPECT_FLOAT_EQ(0.125f, root.getSize()[0]);
    ASSERT_EQ(1u, root.getChildCount());
    EXPECT_EQ(leaf, root.getChild(0));
    // The leaf is the same object as before, hung directly below the root. Its parent pointer and
    // the root's octant map must both follow the move, or later lookups would go astray.
    EXPECT_EQ(&root, leaf->getParent());
    EXPECT_EQ(0, root.getChildMapEntry(leaf->getOctant()));
    EXPECT_TRUE(root.balance());

    // A fork stops it at once.
    Root forked(QDVector4a(0.f), QDVector4a(1.f));
    forked.insert(element(0.3f, 0.3f, 0.3f, 0.8f));
    // The opposite sign puts this element in octant 0, while the first went to octant 7, so the
    // root has two children.
    forked.insert(element(-0.3f, -0.3f, -0.3f, 0.8f));
    EXPECT_TRUE(forked.balance());
    EXPECT_FLOAT_EQ(1.f, forked.getSize()[0]);
}

TEST_F(QDOctreeTest, DeletingTheRootResetsEveryElement)
{
    auto root = std::make_unique<Root>(QDVector4a(0.f), QDVector4a(1.f));
    Counts counts;
    new CountingListener(root.get(), counts);
    std::vector<QDVolumeTriangle*> all;
    for (int i = 0; i < 8; ++i)
    {
        all.push_back(element(0.1f * i - 0.4f, 0.05f * i, -0.1f * i, 0.3f));
        root->insert(all.back());
    }
    // Counted before the tree goes away. The root is included on both sides of the comparison, as
    // it has a listener of its own.
    const int nodes = countNodes(root.get());
    root.reset();
    EXPECT_EQ(nodes, counts.destructions);
    for (QDVolumeTriangle* e : all)
    {
        EXPECT_EQ(-1, e->getBinIndex());
    }
}

TEST_F(QDOctreeTest, ZeroSizedElementsStopAtTheLimitOfPrecision)
{
    // Before the settings have been read both tuning values are 0; a
    // degenerate triangle must still find a home.
    gOctreeMaxCapacity = 0;
    gOctreeMinSize = 0.f;
    Root root(QDVector4a(0.f), QDVector4a(0.5f));
    // The radius is 0, below the half-size of any node, so no node suits it the way 0.5 suits a
    // radius of 0.8. The descent has to end for another reason.
    QDVolumeTriangle* point = element(0.2f, 0.1f, 0.3f, 0.f);
    qdtest::LogCapture log;
    root.insert(point);
    EXPECT_EQ(0u, log.size());
    EXPECT_NE(-1, point->getBinIndex());
}

TEST_F(QDOctreeTest, TravelersVisitInTheirOrder)
{
    Root root(QDVector4a(0.f), QDVector4a(1.f));
    root.insert(element(0.30f, 0.30f, 0.30f, 0.8f));
    root.insert(element(0.31f, 0.31f, 0.31f, 0.8f));
    root.insert(element(0.32f, 0.32f, 0.32f, 0.8f));
    root.insert(element(-0.3f, -0.3f, -0.3f, 0.8f));

    struct Recorder : QDOctreeTraveler<QDVolumeTriangle>
    {
        std::vector<float> sizes;
        void visit(const Node* node) override { sizes.push_back(node->getSize()[0]); }
    };
    struct DepthRecorder : QDOctreeTravelerDepthFirst<QDVolumeTriangle>
    {
        std::vector<float> sizes;
        void visit(const Node* node) override { sizes.push_back(node->getSize()[0]); }
    };
    Recorder pre;
    pre.traverse(&root);
    DepthRecorder post;
    post.traverse(&root);
    // The third element was pushed down into a 0.25 node, and the fourth opened a second 0.5
    // branch. Parents come first in this order and last in the next one, while siblings keep their
    // order in both.
    EXPECT_EQ((std::vector<float>{1.f, 0.5f, 0.25f, 0.5f}), pre.sizes);
    EXPECT_EQ((std::vector<float>{0.25f, 0.5f, 0.5f, 1.f}), post.sizes);
}

} // namespace
