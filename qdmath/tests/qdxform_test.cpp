/*
 * Tests how QDXform and QDXformMatrix store a position, rotation and scale and combine them with
 * those of a parent. World values are read after update(), and the matrix and bounds after
 * updateMatrix(), so the tests call these once the setters are done and update a parent before its
 * child. The last tests cover the replacement of non-finite input and the walk up to the root.
 */
#include <limits>

#include <gtest/gtest.h>

#include "qdlogcapture.h"
#include "qdxform.h"

namespace
{

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

void expectVec(const QDVector3& expected, const QDVector3& actual, float tolerance = 1e-6f)
{
    EXPECT_NEAR(expected.mV[VX], actual.mV[VX], tolerance) << actual;
    EXPECT_NEAR(expected.mV[VY], actual.mV[VY], tolerance) << actual;
    EXPECT_NEAR(expected.mV[VZ], actual.mV[VZ], tolerance) << actual;
}

// A quarter turn about z, which takes the x axis to the y axis.
const QDQuaternion kQuarterZ(QD_PI_BY_TWO, QDVector3::z_axis);

TEST(QDXformTest, Defaults)
{
    QDXformMatrix x;
    EXPECT_EQ(QDVector3::zero, x.getPosition());
    EXPECT_EQ(QDQuaternion::DEFAULT, x.getRotation());
    EXPECT_EQ(QDVector3(1.f, 1.f, 1.f), x.getScale());
    EXPECT_EQ(0u, x.getChanged());
    EXPECT_TRUE(x.isRoot());
    EXPECT_TRUE(x.isRootEdit());
    EXPECT_TRUE(x.getWorldMatrix().isIdentity());
}

TEST(QDXformTest, RootWorldValuesAreLocal)
{
    QDXformMatrix root;
    root.setPosition(QDVector3(1.f, 2.f, 3.f));
    root.setRotation(kQuarterZ);
    // The setters alone are not enough: the world values are read only after this step has worked
    // them out.
    root.update();
    EXPECT_EQ(QDVector3(1.f, 2.f, 3.f), root.getWorldPosition());
    EXPECT_EQ(kQuarterZ, root.getWorldRotation());
}

TEST(QDXformTest, ChildOfScaledParent)
{
    QDXformMatrix parent;
    parent.setPosition(QDVector3(10.f, 0.f, 0.f));
    parent.setScale(QDVector3(2.f, 2.f, 2.f));
    parent.update();

    QDXformMatrix child;
    child.setParent(&parent);
    child.setPosition(QDVector3(1.f, 0.f, 0.f));
    EXPECT_FALSE(child.isRoot());
    child.update();
    // By default the parent's scale does not stretch the child's offset: 10 + 1 = 11.
    EXPECT_EQ(QDVector3(11.f, 0.f, 0.f), child.getWorldPosition());

    parent.setScaleChildOffset(true);
    child.update();
    // With the flag set the offset is scaled first: 10 + 1 * 2 = 12.
    EXPECT_EQ(QDVector3(12.f, 0.f, 0.f), child.getWorldPosition());

    // The parent's scale never reaches the child's matrix.
    child.updateMatrix();
    EXPECT_EQ(1.f, child.getWorldMatrix().mMatrix[0][0]);
}

TEST(QDXformTest, ChildOfRotatedParent)
{
    QDXformMatrix parent;
    parent.setPosition(QDVector3(5.f, 5.f, 0.f));
    parent.setRotation(kQuarterZ);
    parent.update();

    QDXformMatrix child;
    child.setParent(&parent);
    child.setPosition(QDVector3(1.f, 0.f, 0.f));
    child.setRotation(kQuarterZ);
    child.update();
    // The parent turns the offset (1, 0, 0) into (0, 1, 0) and then adds its own position (5, 5,
    // 0).
    expectVec(QDVector3(5.f, 6.f, 0.f), child.getWorldPosition());
    // Own rotation first, then the parent's: a half turn in all.
    expectVec(QDVector3(-1.f, 0.f, 0.f), QDVector3::x_axis * child.getWorldRotation());
}

TEST(QDXformTest, UpdateMatrixBounds)
{
    QDXformMatrix x;
    x.setScale(QDVector3(2.f, 4.f, 6.f));
    x.setPosition(QDVector3(1.f, 1.f, 1.f));
    x.updateMatrix();
    // The bounds are the position plus and minus half the scale: 1 - 2/2 = 0, 1 - 4/2 = -1 and 1 -
    // 6/2 = -2.
    EXPECT_EQ(QDVector3(0.f, -1.f, -2.f), x.getMin());
    EXPECT_EQ(QDVector3(2.f, 3.f, 4.f), x.getMax());
    EXPECT_EQ(QDVector3(1.f, 1.f, 1.f), x.getWorldMatrix().getTranslation());

    // A quarter turn about z swaps the x and y extents.
    x.setRotation(kQuarterZ);
    x.updateMatrix();
    // The half extents 1, 2, 3 become 2, 1, 3, so x now runs from 1 - 2 = -1 to 1 + 2 = 3.
    expectVec(QDVector3(-1.f, 0.f, -2.f), x.getMin());
    expectVec(QDVector3(3.f, 2.f, 4.f), x.getMax());
}

TEST(QDXformTest, UpdateMatrixLeavesBoundsWhenNotAsked)
{
    QDXformMatrix x;
    x.setScale(QDVector3(2.f, 2.f, 2.f));
    // With false the matrix is still built, as the scale of 2 in it shows, but the bounds keep
    // their old values.
    x.updateMatrix(false);
    EXPECT_EQ(QDVector3::zero, x.getMin());
    EXPECT_EQ(QDVector3::zero, x.getMax());
    EXPECT_EQ(2.f, x.getWorldMatrix().mMatrix[1][1]);

    QDXformMatrix unchanged;
    // Nothing was set, so even a request for bounds leaves them at zero; a unit scale would
    // otherwise give -0.5 to 0.5.
    unchanged.updateMatrix(true);
    EXPECT_EQ(QDVector3::zero, unchanged.getMin());
    EXPECT_EQ(QDVector3::zero, unchanged.getMax());
}

TEST(QDXformTest, NonFiniteInputIsReplacedAndLogged)
{
    qdtest::LogCapture log;
    QDXform x;
    x.setPosition(QDVector3(1.f, 2.f, 3.f));
    x.setScale(QDVector3(3.f, 3.f, 3.f));
    x.setRotation(kQuarterZ);
    // Clears the flags raised by the valid values, so the checks below see only what the bad input
    // raises.
    x.clearChanged(QDXform::MOVED);

    // One NaN replaces the whole vector with the default, not with the previous position, and
    // still counts as a change.
    x.setPosition(QDVector3(kNaN, 0.f, 0.f));
    EXPECT_EQ(QDVector3::zero, x.getPosition());
    EXPECT_TRUE(x.isChanged(QDXform::TRANSLATED));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Non Finite in QDXform::setPosition(QDVector3)"));

    x.setRotation(QDQuaternion(0.f, kNaN, 0.f, 1.f));
    EXPECT_EQ(QDQuaternion::DEFAULT, x.getRotation());
    EXPECT_TRUE(x.isChanged(QDXform::ROTATED));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Non Finite in QDXform::setRotation"));

    // Infinity is refused like NaN, and the scale falls back to ones rather than zeros.
    x.setScale(QDVector3(1.f, std::numeric_limits<float>::infinity(), 1.f));
    EXPECT_EQ(QDVector3(1.f, 1.f, 1.f), x.getScale());
    // The three replacements together raise exactly the flags that make up MOVED.
    EXPECT_EQ(QDXform::MOVED, x.getChanged());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Non Finite in QDXform::setScale"));
}

TEST(QDXformTest, GetRootFromAnyLevel)
{
    QDXform top;
    QDXform middle;
    QDXform leaf;
    middle.setParent(&top);
    leaf.setParent(&middle);
    // An object without a parent is its own root.
    EXPECT_EQ(&top, top.getRoot());
    EXPECT_EQ(&top, middle.getRoot());
    EXPECT_EQ(&top, leaf.getRoot());
    const QDXform& const_leaf = leaf;
    EXPECT_EQ(&top, const_leaf.getRoot());
}

} // namespace
