#include <gtest/gtest.h>

#include <string>

#include "qdfocusmgr.h"

#include "qdframetimer.h"
#include "qdkeyboard.h"
#include "qdlogcapture.h"
#include "qdpanel.h"
#include "qdrunframe.h"
#include "qdscrollcontainer.h"
#include "qduifixture.h"

namespace
{
// Records the notices its children send up.
class NoticeView : public QDView
{
public:
    explicit NoticeView(const QDView::Params& p) : QDView(p) {}
    std::int32_t notifyParent(const QDSD& info) override
    {
        mLast = info;
        return 1;
    }
    QDSD mLast;
};

class ScrollContainerTest : public qdtest::UIFixture
{
protected:
    // A container at (20, 20) with bars 16 thick around a content panel.
    QDScrollContainer* build(int width, int height, int content_width, int content_height,
                             const std::string& attributes = "")
    {
        const std::string xml = "<scroll_container name=\"sc\" left=\"20\" bottom=\"20\" width=\"" +
                                std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" size=\"16\" " +
                                attributes + "><panel name=\"content\" left=\"0\" bottom=\"0\" width=\"" +
                                std::to_string(content_width) + "\" height=\"" + std::to_string(content_height) +
                                "\" background_visible=\"true\" background_opaque=\"true\" "
                                "bg_opaque_color=\"White\" /></scroll_container>";
        QDScrollContainer* container = dynamic_cast<QDScrollContainer*>(buildFromXUI(xml));
        if (container)
        {
            container->reshape(width, height);
        }
        return container;
    }

    static bool barShown(QDScrollbar* bar) { return bar && bar->getVisible(); }
};
} // namespace

TEST_F(ScrollContainerTest, BarsAppearOnlyForRealOverflow)
{
    struct Case
    {
        int content_width;
        int content_height;
        const char* attributes;
        bool horizontal;
        bool vertical;
        int visible_width;
        int visible_height;
    };
    const Case cases[] = {
        {100, 100, "", false, false, 100, 100},
        // One pixel of overflow shows no bar.
        {100, 101, "", false, false, 100, 100},
        // Two pixels show the vertical bar, which then makes the content too
        // wide, so the horizontal bar shows as well.
        {100, 102, "", true, true, 84, 84},
        {200, 50, "", true, false, 100, 84},
        {80, 300, "", false, true, 84, 100},
        {300, 300, "hide_scrollbar=\"true\"", false, false, 100, 100},
    };
    for (const Case& c : cases)
    {
        QDScrollContainer* container = build(100, 100, c.content_width, c.content_height, c.attributes);
        ASSERT_NE(container, nullptr);
        ASSERT_EQ(container->getScrolledView()->getName(), "content");
        std::int32_t vw = 0;
        std::int32_t vh = 0;
        bool show_h = false;
        bool show_v = false;
        container->calcVisibleSize(&vw, &vh, &show_h, &show_v);
        EXPECT_EQ(show_h, c.horizontal) << c.content_width << "x" << c.content_height;
        EXPECT_EQ(show_v, c.vertical) << c.content_width << "x" << c.content_height;
        EXPECT_EQ(vw, c.visible_width) << c.content_width << "x" << c.content_height;
        EXPECT_EQ(vh, c.visible_height) << c.content_width << "x" << c.content_height;
        container->updateScroll();
        EXPECT_EQ(barShown(container->getHorizontalScrollbar()), c.horizontal);
        EXPECT_EQ(barShown(container->getVerticalScrollbar()), c.vertical);
        // The content's top-left corner sits at the window's top-left.
        EXPECT_EQ(container->getScrolledViewRect().mLeft, 0);
        EXPECT_EQ(container->getScrolledViewRect().mTop, 100);
        root()->removeChild(container);
        delete container;
    }
}

TEST_F(ScrollContainerTest, BarLayoutBorderAndCorner)
{
    QDScrollContainer* container = build(100, 100, 80, 300, "reserve_scroll_corner=\"true\"");
    ASSERT_NE(container, nullptr);
    container->updateScroll();
    QDScrollbar* vbar = container->getVerticalScrollbar();
    // Only the vertical bar: shorter by the corner and lifted above it.
    EXPECT_EQ(vbar->getRect(), QDRectBase<int>(84, 100, 100, 16));
    EXPECT_EQ(vbar->getDocSize(), 300);
    EXPECT_EQ(vbar->getPageSize(), 100);

    QDScrollContainer* bordered = build(100, 100, 300, 300, "border_visible=\"true\"");
    ASSERT_NE(bordered, nullptr);
    const std::int32_t bw = bordered->getBorderWidth();
    ASSERT_GT(bw, 0);
    EXPECT_EQ(bordered->getInnerRect(), QDRectBase<int>(bw, 100 - bw, 100 - bw, bw));
    bordered->updateScroll();
    EXPECT_EQ(bordered->getScrolledViewRect().mLeft, bw);
    EXPECT_EQ(bordered->getScrolledViewRect().mTop, 100 - bw);
    // The horizontal bar stays at x = 0 whatever the border.
    EXPECT_EQ(bordered->getHorizontalScrollbar()->getRect().mLeft, 0);
    EXPECT_EQ(bordered->getContentWindowRect(),
              QDRectBase<int>(bw, 16 + 100 - 2 * bw - 16, bw + 100 - 2 * bw - 16, 16));

    if (glReady())
    {
        root()->removeChild(container);
        delete container;
        drawOneFrame();
        // The white content shows inside the window and is clipped at its
        // edges: nothing of it is drawn over the corner between the bars.
        const std::uint32_t inside = pixel(20 + 40, 20 + 60);
        EXPECT_NE(inside, pixel(5, 5));
        EXPECT_NE(inside, pixel(20 + 100 - bw - 8, 20 + bw + 8));
        savePicture("scrollcontainer");
    }
}

TEST_F(ScrollContainerTest, WheelKeysAndThumbScrollTheContent)
{
    QDScrollContainer* container = build(100, 100, 84, 400);
    ASSERT_NE(container, nullptr);
    container->updateScroll();
    QDScrollbar* vbar = container->getVerticalScrollbar();
    ASSERT_TRUE(vbar->getVisible());

    EXPECT_TRUE(scroll(50, 70, 2));
    EXPECT_EQ(vbar->getDocPos(), 32);
    EXPECT_EQ(container->getScrolledViewRect().mTop, 132);
    EXPECT_EQ(container->getVisibleContentRect(), QDRectBase<int>(0, 400 - 32, 84, 400 - 32 - 100));

    // At the end the wheel is still consumed and nothing moves.
    container->goToBottom();
    EXPECT_EQ(vbar->getDocPos(), 300);
    EXPECT_EQ(container->getScrolledViewRect().mBottom, 0);
    EXPECT_TRUE(scroll(50, 70, 3));
    EXPECT_EQ(vbar->getDocPos(), 300);

    EXPECT_TRUE(container->handleKeyHere(KEY_HOME, MASK_NONE));
    EXPECT_EQ(container->getScrolledViewRect().mTop, 100);
    EXPECT_TRUE(container->handleKeyHere(KEY_DOWN, MASK_NONE));
    EXPECT_EQ(container->getScrolledViewRect().mTop, 116);
    // Page keys move the bar but leave the key unhandled.
    EXPECT_FALSE(container->handleKeyHere(KEY_PAGE_DOWN, MASK_NONE));
    EXPECT_EQ(vbar->getDocPos(), 16 + 99);
    container->pageUp(0);
    EXPECT_EQ(vbar->getDocPos(), 15);
    container->goToTop();
    EXPECT_EQ(vbar->getDocPos(), 0);

    // Dragging the thumb (screen x 112, at the top of the bar) scrolls.
    std::int32_t sx = 0;
    std::int32_t sy = 0;
    vbar->localPointToScreen(8, vbar->getThumbRect().mTop - 2, &sx, &sy);
    mouseDown(sx, sy);
    hover(sx, sy - 30);
    mouseUp(sx, sy - 30);
    container->updateScroll();
    EXPECT_GT(vbar->getDocPos(), 0);
    EXPECT_EQ(container->getScrolledViewRect().mTop, 100 + vbar->getDocPos());

    // A short content: the bottom is the top.
    QDScrollContainer* shorter = build(100, 100, 50, 50);
    shorter->goToBottom();
    EXPECT_EQ(shorter->getVerticalScrollbar()->getDocPos(), 0);
    EXPECT_FALSE(shorter->handleScrollWheel(10, 10, 1));
}

TEST_F(ScrollContainerTest, ScrollToShowRectMovesLeastAndTellsTheParent)
{
    QDView::Params holder_p;
    holder_p.name = "holder";
    holder_p.rect = QDRectBase<int>(0, 200, 200, 0);
    NoticeView* holder = new NoticeView(holder_p);
    root()->addChild(holder);
    QDScrollContainer* container = build(100, 100, 84, 400);
    ASSERT_NE(container, nullptr);
    holder->addChild(container);
    container->updateScroll();
    QDScrollbar* vbar = container->getVerticalScrollbar();
    const QDRectBase<int> window(0, 100, 84, 0);

    // Already in view: no move, but the parent still hears of it.
    container->scrollToShowRect(QDRectBase<int>(0, 390, 20, 350), window);
    EXPECT_EQ(vbar->getDocPos(), 0);
    EXPECT_TRUE(holder->mLast.has("scrollToShowRect"));

    // Below the window: scrolled just enough to bring its bottom in.
    container->scrollToShowRect(QDRectBase<int>(0, 200, 20, 180), window);
    EXPECT_EQ(vbar->getDocPos(), 120);
    EXPECT_EQ(container->getVisibleContentRect().mBottom, 180);
    // Taller than the window: the top stays in view.
    container->scrollToShowRect(QDRectBase<int>(0, 250, 20, 0), window);
    EXPECT_EQ(container->getVisibleContentRect().mTop, 250);

    QDScrollContainer::Params empty_p;
    empty_p.rect = QDRectBase<int>(0, 50, 50, 0);
    QDScrollContainer* empty = QDUICtrlFactory::create<QDScrollContainer>(empty_p);
    root()->addChild(empty);
    qdtest::LogCapture log;
    empty->scrollToShowRect(QDRectBase<int>(0, 10, 10, 0), window);
    EXPECT_TRUE(log.contains("QDScrollContainer::scrollToShowRect with no view!"));
    empty->updateScroll();
    EXPECT_FALSE(empty->handleUnicodeCharHere('a'));
}

TEST_F(ScrollContainerTest, AutoScrollRampsOnTheTestClockAndKeepsDrops)
{
    qdtest::TestClock clock;
    QDFrameTimer::updateFrameTime();
    QDScrollContainer* container = build(100, 100, 84, 4000);
    ASSERT_NE(container, nullptr);
    container->updateScroll();
    QDScrollbar* vbar = container->getVerticalScrollbar();
    vbar->setDocPos(3000);

    // A drag held in the top zone for two seconds, ten frames a second.
    container->draw();
    EXPECT_FLOAT_EQ(container->getAutoScrollRate(), 100.f);
    for (int frame = 0; frame < 20; ++frame)
    {
        clock.advance(0.1);
        QDFrameTimer::updateFrameTime();
        EXPECT_TRUE(container->autoScroll(40, 95));
        container->draw();
    }
    EXPECT_NEAR(container->getAutoScrollRate(), 340.f, 0.01f);
    EXPECT_LT(vbar->getDocPos(), 3000);
    // A frame without a step resets the speed.
    container->draw();
    EXPECT_FLOAT_EQ(container->getAutoScrollRate(), 100.f);

    // A drop in a zone is refused and not offered to the children; in the
    // middle it goes to the children.
    std::int32_t accept = 5;
    std::string tip;
    EXPECT_TRUE(container->handleDragAndDrop(40, 95, MASK_NONE, true, 0, nullptr, &accept, tip));
    EXPECT_EQ(accept, 1);
    container->draw();
    EXPECT_FALSE(container->canAutoScroll(40, 50));
    // The zones reach past the container to the window's edges.
    const std::int32_t before = vbar->getDocPos();
    EXPECT_TRUE(container->autoScroll(40, 150));
    EXPECT_LT(vbar->getDocPos(), before);
}
