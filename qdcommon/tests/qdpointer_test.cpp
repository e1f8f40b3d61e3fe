/*
 * Checks that the counted pointers take and release exactly one reference each through copying,
 * moving, assignment and explicit release. Node counts its living instances in gAlive, and the
 * fixture requires that count to be back at zero after each test, so a leak or a double release
 * fails even without an expectation of its own. The awkward cases are assigning the object already
 * held and a destructor that writes to the pointer being released.
 */
#include "qderrorcontrol.h"
#include "qdlogcapture.h"
#include "qdpointer.h"
#include "qdrefcount.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
int gAlive = 0;

class Node : public QDRefCount
{
public:
    Node() { ++gAlive; }
    ~Node() override
    {
        --gAlive;
        // Runs while the pointer is still in the middle of letting this node go. The new node has
        // no mRefill of its own, so the chain ends there.
        if (mRefill)
            *mRefill = new Node;
    }

    // When set, the destructor stores a new node into this pointer.
    QDPointer<Node>* mRefill = nullptr;
};

class Leaf : public Node
{
};

class QDPointerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDError::resetSettings();
        gAlive = 0;
    }
    void TearDown() override
    {
        // The test's local pointers are gone by now, so any node still counted was leaked.
        EXPECT_EQ(gAlive, 0);
        QDError::resetSettings();
    }
};
} // namespace

TEST_F(QDPointerTest, HoldsOneReferencePerPointer)
{
    QDPointer<Node> a(new Node);
    EXPECT_EQ(a->getNumRefs(), 1);
    {
        QDPointer<Node> b = a;
        QDConstPointer<Node> c = a;
        // One reference each for a, b and the const pointer c.
        EXPECT_EQ(a->getNumRefs(), 3);
        EXPECT_TRUE(b == a);
        EXPECT_TRUE(c.get() == a.get());
    }
    EXPECT_EQ(a->getNumRefs(), 1);
    QDPointer<Node> moved = std::move(a);
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(moved->getNumRefs(), 1);
    moved = nullptr;
    EXPECT_EQ(gAlive, 0);
    EXPECT_FALSE(moved);
}

TEST_F(QDPointerTest, AssigningTheHeldObjectKeepsIt)
{
    QDPointer<Node> only(new Node);
    Node* raw = only.get();
    // Releasing the old object before taking the new one would drop the count from 1 to 0 and
    // delete the very node being assigned.
    only = raw;
    EXPECT_EQ(gAlive, 1);
    EXPECT_EQ(only->getNumRefs(), 1);
    const auto& alias = only;
    only = alias;
    EXPECT_EQ(only->getNumRefs(), 1);
}

TEST_F(QDPointerTest, ReassignmentReleasesTheOldObject)
{
    QDPointer<Node> p(new Node);
    p = new Node;
    EXPECT_EQ(gAlive, 1);
    QDPointer<Node> q;
    q = p;
    EXPECT_EQ(p->getNumRefs(), 2);
    QDPointer<Node> leaf(new Leaf);
    p = leaf;
    // The second node lives on through q, and the leaf is held by both leaf and p, so two objects
    // exist.
    EXPECT_EQ(gAlive, 2);
    std::map<QDPointer<Node>, int> ordered;
    ordered[p] = 1;
    ordered[q] = 2;
    // p and q hold different objects, which makes them different keys.
    EXPECT_EQ(ordered.size(), 2u);
}

TEST_F(QDPointerTest, DestructorRefillingThePointerIsReleasedToo)
{
    qdtest::LogCapture capture;
    QDPointer<Node> p(new Node);
    p->mRefill = &p;
    // Deleting the first node puts a second one into p, so a single release would leave p non-null
    // and a node alive.
    p.unref();
    EXPECT_TRUE(p.isNull());
    EXPECT_EQ(gAlive, 0);
    EXPECT_EQ(capture.count("Unreference did assignment to non-NULL because of destructor"), 1u);
}
