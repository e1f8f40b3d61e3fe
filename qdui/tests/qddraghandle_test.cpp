/*
 * Exercises a left-hand drag handle added to a target view: captured mouse moves shift the parent,
 * the handle remembers the drag direction, and attempts to title it leave it untitled. The fixture
 * builds the handle and adds it to the target before a test runs; the tests then feed it screen
 * positions through the mouse helpers.
 */
#include "qddraghandleleft.h"

#include "qdfocusmgr.h"
#include "qdtargetviewtest.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

namespace
{

class DragHandleTest : public qdtest::TargetViewTest<>
{
protected:
    void SetUp() override
    {
        TargetViewTest::SetUp();

        QDDragHandle::Params hp;
        hp.name = "drag";
        hp.label = "ignored";
        hp.rect = QDRectBase<int>(0, 160, 10, 0);
        mHandle = new QDDragHandleLeft(hp);
        mHandle->initFromParams(hp);
        mTarget->addChild(mHandle);
    }

    QDDragHandleLeft* mHandle = nullptr;
};

TEST_F(DragHandleTest, DragMovesTheParentWithTheMouse)
{
    EXPECT_EQ(mHandle->getFollows(), static_cast<std::uint32_t>(QDView::FOLLOWS_ALL));
    ASSERT_TRUE(mouseDown(45, 100));
    EXPECT_EQ(gFocusMgr.getMouseCapture(), mHandle);
    EXPECT_TRUE(hover(60, 90));
    // From the press at (45, 100) the mouse went +15 and -10, which takes the target from (40,
    // 200, 200, 40) to this rectangle.
    EXPECT_EQ(mTarget->getRect(), QDRectBase<int>(55, 190, 215, 30));
    EXPECT_TRUE(hover(50, 95));
    EXPECT_EQ(mTarget->getRect(), QDRectBase<int>(45, 195, 205, 35));
    EXPECT_TRUE(mouseUp(50, 95));
    EXPECT_EQ(gFocusMgr.getMouseCapture(), nullptr);
    // Without the capture a hover moves nothing but is still taken.
    EXPECT_TRUE(mHandle->handleHover(1, 1, 0));
    EXPECT_EQ(mTarget->getRect(), QDRectBase<int>(45, 195, 205, 35));
}

TEST_F(DragHandleTest, StandingMouseKeepsTheLastDirection)
{
    ASSERT_TRUE(mouseDown(45, 100));
    hover(50, 100);
    EXPECT_EQ(mHandle->getLastMouseDir(), QDCoordGL(5, 0));
    hover(50, 97);
    // The axes are kept apart: x did not move, so it holds 5 while y becomes -3.
    EXPECT_EQ(mHandle->getLastMouseDir(), QDCoordGL(5, -3));
    hover(50, 97);
    EXPECT_EQ(mHandle->getLastMouseDir(), QDCoordGL(5, -3));
    mouseUp(50, 97);
}

TEST_F(DragHandleTest, LeftHandleHasNoTitle)
{
    mHandle->setTitle("  Inventory  ");
    EXPECT_EQ(mHandle->getTitle(), "");
    mHandle->setValue(QDSD("Chat"));
    EXPECT_EQ(mHandle->getTitle(), "");
    EXPECT_TRUE(mHandle->getForeground());
    mHandle->setForeground(false);
    EXPECT_FALSE(mHandle->getForeground());
}

} // namespace
