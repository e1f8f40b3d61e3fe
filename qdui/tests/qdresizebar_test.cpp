/*
 * Drags and double-clicks resize bars on a target view and checks where the target's edges end up.
 * addBar() puts a bar along one edge of the target, simulated mouse events in screen coordinates
 * press and move it, and the bar changes the target's rectangle and reports the new size to it as
 * parent, where RecordingView keeps the message. The target starts at left 40, top 200, right 200,
 * bottom 40, and the expected numbers are worked out from that.
 */
#include "qdresizebar.h"

#include "qdfocusmgr.h"
#include "qdtargetviewtest.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

namespace
{

// A view that records what its children tell it.
class RecordingView : public QDView
{
public:
    explicit RecordingView(const Params& p) : QDView(p) {}
    // Keeps just the latest message, so a test reads the size given in the last report.
    std::int32_t notifyParent(const QDSD& info) override
    {
        mLastInfo = info;
        return 1;
    }
    QDSD mLastInfo;
};

class ResizeBarTest : public qdtest::TargetViewTest<RecordingView>
{
protected:
    void SetUp() override
    {
        TargetViewTest::SetUp();
        // Other tests set a snap margin; these expectations need none, so
        // that an edge goes exactly where the mouse takes it.
        qdtest::UIRoot::ensure();
        qdtest::UIRoot::declare("SnapMargin", TYPE_S32, QDSD(0));
    }

    // A bar of the side along the target's edge, 4 pixels thick.
    QDResizeBar* addBar(QDResizeBar::Side side, std::int32_t min_size = 50,
                        std::int32_t max_size = std::numeric_limits<std::int32_t>::max())
    {
        QDResizeBar::Params p;
        p.resizing_view = mTarget;
        p.side = side;
        p.min_size = min_size;
        p.max_size = max_size;
        // The bar's rectangle is in the target's own coordinates and is measured now, so the
        // target's shape has to be set first. With a 160 by 160 target a RIGHT bar is 156, 160,
        // 160, 0.
        const std::int32_t w = mTarget->getWidth();
        const std::int32_t h = mTarget->getHeight();
        switch (side)
        {
        case QDResizeBar::LEFT:
            p.rect = QDRectBase<int>(0, h, 4, 0);
            break;
        case QDResizeBar::TOP:
            p.rect = QDRectBase<int>(0, h, w, h - 4);
            break;
        case QDResizeBar::RIGHT:
            p.rect = QDRectBase<int>(w - 4, h, w, 0);
            break;
        case QDResizeBar::BOTTOM:
            p.rect = QDRectBase<int>(0, 4, w, 0);
            break;
        }
        auto* bar = new QDResizeBar(p);
        mTarget->addChild(bar);
        return bar;
    }
};

TEST_F(ResizeBarTest, EachSideMovesOnlyItsOwnEdge)
{
    struct Case
    {
        QDResizeBar::Side side;
        int pressX, pressY; // screen point on the bar
        int dx, dy;
        QDRectBase<int> expected;
        std::uint32_t follows;
    };
    // Movement across the bar is added to its edge and movement along it is ignored: LEFT goes
    // from 40 to 40 - 20 = 20 and the 7 has no effect, BOTTOM goes from 40 to 60. The follow flags
    // cover the three sides other than the opposite one.
    const Case cases[] = {
        {QDResizeBar::LEFT, 41, 120, -20, 7, QDRectBase<int>(20, 200, 200, 40),
         QDView::FOLLOWS_LEFT | QDView::FOLLOWS_TOP | QDView::FOLLOWS_BOTTOM},
        {QDResizeBar::TOP, 120, 198, 9, 25, QDRectBase<int>(40, 225, 200, 40),
         QDView::FOLLOWS_LEFT | QDView::FOLLOWS_RIGHT | QDView::FOLLOWS_TOP},
        {QDResizeBar::RIGHT, 198, 120, 30, -3, QDRectBase<int>(40, 200, 230, 40),
         QDView::FOLLOWS_RIGHT | QDView::FOLLOWS_TOP | QDView::FOLLOWS_BOTTOM},
        {QDResizeBar::BOTTOM, 120, 41, 0, 20, QDRectBase<int>(40, 200, 200, 60),
         QDView::FOLLOWS_LEFT | QDView::FOLLOWS_RIGHT | QDView::FOLLOWS_BOTTOM},
    };
    for (const Case& c : cases)
    {
        mTarget->setShape(QDRectBase<int>(40, 200, 200, 40));
        QDResizeBar* bar = addBar(c.side);
        EXPECT_EQ(bar->getFollows(), c.follows);
        ASSERT_TRUE(mouseDown(c.pressX, c.pressY)) << c.side;
        EXPECT_EQ(gFocusMgr.getMouseCapture(), bar);
        EXPECT_TRUE(hover(c.pressX + c.dx, c.pressY + c.dy));
        EXPECT_TRUE(mouseUp(c.pressX + c.dx, c.pressY + c.dy));
        EXPECT_EQ(gFocusMgr.getMouseCapture(), nullptr);
        EXPECT_EQ(mTarget->getRect(), c.expected) << c.side;
        EXPECT_EQ(mTarget->mLastInfo["action"].asString(), "resize");
        EXPECT_EQ(mTarget->mLastInfo["view_name"].asString(), "target");
        EXPECT_EQ(mTarget->mLastInfo["new_width"].asInteger(), c.expected.getWidth());
        EXPECT_EQ(mTarget->mLastInfo["new_height"].asInteger(), c.expected.getHeight());
        // The bar is taken off before the next round, which would otherwise have two bars on the
        // target.
        mTarget->removeChild(bar);
        deleteView(bar);
    }
}

TEST_F(ResizeBarTest, SizeStaysWithinLimitsAndTheMouseKeepsItsPlace)
{
    addBar(QDResizeBar::RIGHT, 100, 200);
    ASSERT_TRUE(mouseDown(198, 120));
    // The press at 198 is 2 pixels inside the edge at 200. At 250 the edge would go to 252, a
    // width of 212, so the width is held at 200 with the edge at 240; at 100 the width would be 62
    // and is held at 100.
    hover(250, 120); // past the maximum
    EXPECT_EQ(mTarget->getWidth(), 200);
    hover(100, 120); // below the minimum
    EXPECT_EQ(mTarget->getWidth(), 100);
    // The drag follows the applied edge, not the mouse's travel: the grip
    // point stays 2 pixels inside the edge, now at 140.
    hover(150, 120);
    EXPECT_EQ(mTarget->getWidth(), 112);
    mouseUp(150, 120);
    EXPECT_EQ(mTarget->getRect().mLeft, 40);
}

TEST_F(ResizeBarTest, UnusableBarIgnoresPressesAndHoversStillReachTheListener)
{
    // Equal limits leave no room to resize, so the first press is refused. After the limits are
    // widened the disabled state alone refuses the second.
    QDResizeBar* bar = addBar(QDResizeBar::RIGHT, 100, 100);
    int heard = 0;
    bar->setResizeListener(
        [&](void* data)
        {
            EXPECT_EQ(data, nullptr);
            ++heard;
        });
    EXPECT_FALSE(bar->handleMouseDown(1, 1, 0));
    bar->setResizeLimits(10, 500);
    bar->setEnabled(false);
    EXPECT_FALSE(bar->handleMouseDown(1, 1, 0));
    EXPECT_EQ(gFocusMgr.getMouseCapture(), nullptr);
    // No press was taken before this hover, so it resizes nothing, yet the listener is called.
    EXPECT_TRUE(bar->handleHover(1, 1, 0));
    EXPECT_EQ(heard, 1);

    // A captured drag outside the window changes nothing but still reports.
    bar->setEnabled(true);
    ASSERT_TRUE(mouseDown(198, 120));
    EXPECT_TRUE(hover(-5, 120));
    EXPECT_EQ(mTarget->getRect(), QDRectBase<int>(40, 200, 200, 40));
    EXPECT_EQ(heard, 2);
    EXPECT_TRUE(bar->handleDoubleClick(1, 1, 0));
    mouseUp(-5, 120);
}

TEST_F(ResizeBarTest, OutOfRangeSideIsAWarningNotACrash)
{
    QDResizeBar::Params p;
    p.resizing_view = mTarget;
    // 9 is no side, and the bar falls back to LEFT instead of keeping it.
    p.side = 9;
    p.rect = QDRectBase<int>(0, 10, 4, 0);
    QDResizeBar bar(p);
    EXPECT_EQ(bar.getSide(), QDResizeBar::LEFT);
    EXPECT_EQ(bar.getName(), "resize_bar");
}

} // namespace

namespace
{

TEST_F(ResizeBarTest, DoubleClickJumpsTheEdgeToTheNearestEdge)
{
    struct Case
    {
        QDResizeBar::Side side;
        bool snapping;
        bool double_click;
        std::int32_t max_size;
        QDRectBase<int> expected;
    };
    const std::int32_t no_max = std::numeric_limits<std::int32_t>::max();
    // The edge jumps outwards to 256 or 0. With a maximum of 180 the right edge stops at 40 + 180
    // = 220. Either switch being off is enough to stop the move.
    const Case cases[] = {
        {QDResizeBar::RIGHT, true, true, no_max, {40, 200, 256, 40}},
        {QDResizeBar::LEFT, true, true, no_max, {0, 200, 200, 40}},
        {QDResizeBar::TOP, true, true, no_max, {40, 256, 200, 40}},
        // The size stays within the limits, laid off from the opposite edge.
        {QDResizeBar::RIGHT, true, true, 180, {40, 200, 220, 40}},
        // Off: nothing moves, and the click is still taken.
        {QDResizeBar::RIGHT, false, true, no_max, {40, 200, 200, 40}},
        {QDResizeBar::RIGHT, true, false, no_max, {40, 200, 200, 40}},
    };
    for (const Case& c : cases)
    {
        mTarget->setShape(QDRectBase<int>(40, 200, 200, 40));
        QDResizeBar* bar = addBar(c.side, 50, c.max_size);
        bar->setEnableSnapping(c.snapping);
        bar->setAllowDoubleClickSnapping(c.double_click);
        EXPECT_TRUE(bar->handleDoubleClick(1, 1, MASK_NONE)) << c.side;
        EXPECT_EQ(mTarget->getRect(), c.expected) << c.side;
        mTarget->removeChild(bar);
        delete bar;
    }
}

} // namespace
