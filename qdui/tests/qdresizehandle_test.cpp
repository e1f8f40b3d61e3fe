/*
 * Tests corner handles that resize a target view when dragged. The tests hang handles on the
 * fixture's shared mTarget, then check its rectangle, the mouse capture or the drawn pixels.
 * Rectangles are written left, top, right, bottom, with y growing upwards. In a drag the press
 * comes first, because it takes the capture that the hover and release depend on.
 */
#include "qdresizehandle.h"

#include "qdfocusmgr.h"
#include "qdtestimages.h"
#include "qdtargetviewtest.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

namespace
{

class ResizeHandleTest : public qdtest::TargetViewTest<>
{
protected:
    // A 16-pixel handle in the corner of the target.
    QDResizeHandle* addHandle(QDResizeHandle::ECorner corner, std::int32_t min_w = 50,
                              std::int32_t min_h = 50)
    {
        QDResizeHandle::Params p;
        p.corner = corner;
        p.min_width = min_w;
        p.min_height = min_h;
        const std::int32_t w = mTarget->getWidth();
        const std::int32_t h = mTarget->getHeight();
        const bool left = corner == QDResizeHandle::LEFT_TOP || corner == QDResizeHandle::LEFT_BOTTOM;
        const bool bottom = corner == QDResizeHandle::LEFT_BOTTOM || corner == QDResizeHandle::RIGHT_BOTTOM;
        const std::int32_t l = left ? 0 : w - 16;
        const std::int32_t b = bottom ? 0 : h - 16;
        // In the target's own coordinates, a 160 x 160 target gives (144, 16, 160, 0) for
        // RIGHT_BOTTOM and (0, 160, 16, 144) for LEFT_TOP.
        p.rect = QDRectBase<int>(l, b + 16, l + 16, b);
        auto* handle = new QDResizeHandle(p);
        mTarget->addChild(handle);
        return handle;
    }
};

TEST_F(ResizeHandleTest, EachCornerMovesItsTwoEdges)
{
    struct Case
    {
        QDResizeHandle::ECorner corner;
        int pressX, pressY;
        QDRectBase<int> expected; // after a drag by (+10, +10)
    };
    const Case cases[] = {
        {QDResizeHandle::LEFT_TOP, 41, 198, QDRectBase<int>(50, 210, 200, 40)},
        {QDResizeHandle::LEFT_BOTTOM, 41, 41, QDRectBase<int>(50, 200, 200, 50)},
        {QDResizeHandle::RIGHT_TOP, 198, 198, QDRectBase<int>(40, 210, 210, 40)},
        {QDResizeHandle::RIGHT_BOTTOM, 195, 45, QDRectBase<int>(40, 200, 210, 50)},
    };
    for (const Case& c : cases)
    {
        // The previous case left the target resized, and addHandle places the handle from the
        // current size, so the shape is reset first.
        mTarget->setShape(QDRectBase<int>(40, 200, 200, 40));
        QDResizeHandle* handle = addHandle(c.corner);
        ASSERT_TRUE(mouseDown(c.pressX, c.pressY)) << c.corner;
        EXPECT_EQ(gFocusMgr.getMouseCapture(), handle);
        EXPECT_TRUE(hover(c.pressX + 10, c.pressY + 10));
        EXPECT_TRUE(mouseUp(c.pressX + 10, c.pressY + 10));
        EXPECT_EQ(mTarget->getRect(), c.expected) << c.corner;
        // Removed so that the next case's press can meet only its own handle.
        mTarget->removeChild(handle);
        deleteView(handle);
    }
}

TEST_F(ResizeHandleTest, OnlyTheOuterBandTakesTheMouse)
{
    QDResizeHandle* handle = addHandle(QDResizeHandle::LEFT_TOP);
    struct Case
    {
        int x, y;
        bool grip;
    };
    // The points pin the band's edges on both axes: it ends between x 3 and 4, and starts between
    // y 12 and 13.
    const Case cases[] = {{3, 5, true}, {4, 5, false}, {8, 13, true}, {8, 12, false}, {16, 5, false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(handle->pointInGrip(c.x, c.y), c.grip) << c.x << "," << c.y;
        EXPECT_EQ(handle->handleMouseDown(c.x, c.y, 0), c.grip) << c.x << "," << c.y;
        EXPECT_EQ(handle->handleMouseUp(c.x, c.y, 0), c.grip) << c.x << "," << c.y;
    }
    // A press in the middle falls through to the views below.
    mouseDown(48, 192);
    EXPECT_EQ(gFocusMgr.getMouseCapture(), nullptr);
    // The right-bottom corner takes its whole area.
    QDResizeHandle* rb = addHandle(QDResizeHandle::RIGHT_BOTTOM);
    EXPECT_TRUE(rb->pointInGrip(8, 8));
    EXPECT_EQ(rb->getFollows(), static_cast<std::uint32_t>(QDView::FOLLOWS_RIGHT | QDView::FOLLOWS_BOTTOM));
}

TEST_F(ResizeHandleTest, MinimumHoldsAndTheMouseIsKeptInTheWindow)
{
    addHandle(QDResizeHandle::RIGHT_TOP, 100, 120);
    ASSERT_TRUE(mouseDown(198, 198));
    // The mouse moves by -108 both ways, which would leave 52 x 52. The minimums stop the right
    // edge at 40 + 100 and the top at 40 + 120.
    hover(90, 90); // far past both minimums
    EXPECT_EQ(mTarget->getRect(), QDRectBase<int>(40, 160, 140, 40));
    // Past the window's corner the mouse counts as at the corner.
    hover(1000, 1000);
    // The press was 2 pixels inside the edge at 200, and the edge keeps that lead: a mouse held at
    // 256 has moved 58, giving 258.
    EXPECT_EQ(mTarget->getRect().mRight, 256 + 2);
    EXPECT_EQ(mTarget->getRect().mTop, 256 + 2);
    mouseUp(1000, 1000);
}

} // namespace

namespace
{

TEST_F(ResizeHandleTest, OnlyTheBottomRightCornerDrawsItsGrip)
{
    if (!glReady())
    {
        GTEST_SKIP() << "no GL on this machine";
    }
    qdtest::SolidImageProvider::install();
    QDResizeHandle* grip = addHandle(QDResizeHandle::RIGHT_BOTTOM);
    QDResizeHandle* other = addHandle(QDResizeHandle::LEFT_TOP);
    ASSERT_TRUE(grip->getImage().notNull());
    EXPECT_TRUE(other->getImage().isNull());
    drawOneFrame();
    // The target's bottom-right corner shows the grip; the left-top one nothing.
    EXPECT_NE(pixel(200 - 4, 40 + 4), 0xff000000u);
    // The point (5, 5) lies outside the target and serves as the plain background colour.
    EXPECT_EQ(pixel(40 + 4, 200 - 4), pixel(5, 5));
}

} // namespace
