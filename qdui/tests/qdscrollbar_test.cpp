#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qdfocusmgr.h"
#include "qdkeyboard.h"
#include "qdscrollbar.h"
#include "qduictrlfactory.h"
#include "qduifixture.h"

namespace
{
class ScrollbarTest : public qdtest::UIFixture
{
protected:
    QDScrollbar* build(const std::string& attributes)
    {
        QDScrollbar* bar = dynamic_cast<QDScrollbar*>(buildFromXUI("<scroll_bar name=\"bar\" " + attributes + " />"));
        if (bar)
        {
            bar->setChangeCallback([this](std::int32_t pos, QDScrollbar*) { mChanges.push_back(pos); });
        }
        return bar;
    }

    // A vertical bar 116 high, 16 thick: trough 84 between the arrows.
    QDScrollbar* vertical(const std::string& extra = "")
    {
        return build("orientation=\"vertical\" left=\"10\" bottom=\"10\" width=\"16\" height=\"116\" "
                     "thickness=\"16\" doc_size=\"100\" page_size=\"10\" " +
                     extra);
    }

    std::vector<std::int32_t> mChanges;
};
} // namespace

TEST_F(ScrollbarTest, PositionIsClampedAndReported)
{
    QDScrollbar* bar = vertical();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getDocPosMax(), 90);
    EXPECT_FALSE(bar->setDocPos(0));
    EXPECT_TRUE(mChanges.empty());
    EXPECT_TRUE(bar->setDocPos(1000));
    EXPECT_EQ(bar->getDocPos(), 90);
    EXPECT_TRUE(bar->isAtEnd());
    EXPECT_TRUE(bar->setDocPos(-5));
    EXPECT_EQ(bar->getDocPos(), 0);
    EXPECT_EQ(mChanges, (std::vector<std::int32_t>{90, 0}));

    // Unchanged sizes do nothing; a smaller document pulls the position in.
    bar->setDocPos(80);
    mChanges.clear();
    bar->setDocSize(100);
    bar->setPageSize(10);
    EXPECT_TRUE(mChanges.empty());
    bar->setDocSize(50);
    EXPECT_EQ(bar->getDocPos(), 40);
    EXPECT_EQ(mChanges, (std::vector<std::int32_t>{40}));

    // Page not smaller than the document: nothing to scroll.
    bar->setPageSize(60);
    EXPECT_EQ(bar->getDocPosMax(), 0);
    EXPECT_EQ(bar->getDocPos(), 0);
    bar->pageDown(0);
    EXPECT_EQ(bar->getDocPos(), 0);

    // Document size 0: every request gives 0.
    bar->setDocParams(0, 30);
    EXPECT_EQ(bar->getDocPos(), 0);
}

TEST_F(ScrollbarTest, ThumbGeometry)
{
    struct Case
    {
        const char* orientation;
        int length;
        int doc;
        int page;
        int pos;
        QDRectBase<int> thumb;
    };
    const Case cases[] = {
        // Empty document: the thumb fills the trough.
        {"vertical", 116, 0, 10, 0, {0, 100, 16, 16}},
        // Thumb in proportion, at the top, then at the bottom.
        {"vertical", 116, 100, 50, 0, {0, 100, 16, 58}},
        {"vertical", 116, 100, 50, 50, {0, 58, 16, 16}},
        // A tiny page still gets a 16 pixel thumb.
        {"vertical", 132, 1000, 10, 0, {0, 116, 16, 100}},
        // No trough at all: the thumb is empty, its top at the arrow.
        {"vertical", 20, 100, 10, 0, {0, 16, 16, 16}},
        {"horizontal", 116, 100, 50, 0, {16, 16, 58, 0}},
        {"horizontal", 116, 100, 50, 50, {58, 16, 100, 0}},
    };
    for (const Case& c : cases)
    {
        const bool is_vertical = std::string(c.orientation) == "vertical";
        const std::string size = is_vertical ? "width=\"16\" height=\"" + std::to_string(c.length) + "\""
                                             : "height=\"16\" width=\"" + std::to_string(c.length) + "\"";
        QDScrollbar* bar = build(std::string("orientation=\"") + c.orientation + "\" left=\"0\" bottom=\"0\" " +
                                 size + " thickness=\"16\" doc_size=\"" + std::to_string(c.doc) +
                                 "\" page_size=\"" + std::to_string(c.page) + "\"");
        ASSERT_NE(bar, nullptr);
        bar->setDocPos(c.pos);
        EXPECT_EQ(bar->getThumbRect(), c.thumb) << c.orientation << " " << c.length << " " << c.doc << "/" << c.page;
    }
}

TEST_F(ScrollbarTest, WheelKeysAndArrows)
{
    QDScrollbar* bar = vertical("step_size=\"3\"");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(scroll(15, 50, 2));
    EXPECT_EQ(bar->getDocPos(), 6);
    EXPECT_TRUE(bar->handleScrollWheel(0, 0, -10));
    EXPECT_EQ(bar->getDocPos(), 0);
    EXPECT_FALSE(bar->handleScrollWheel(0, 0, -1));
    EXPECT_FALSE(bar->handleScrollHWheel(0, 0, 1));

    struct KeyCase
    {
        KEY key;
        std::int32_t expected;
        bool handled;
    };
    const KeyCase keys[] = {
        {KEY_DOWN, 3, true}, {KEY_DOWN, 6, true},       {KEY_UP, 3, true},  {KEY_END, 90, true},
        {KEY_HOME, 0, true}, {KEY_PAGE_DOWN, 9, false}, {KEY_PAGE_UP, 0, false}, {KEY_RETURN, 0, false},
    };
    for (const KeyCase& k : keys)
    {
        EXPECT_EQ(bar->handleKeyHere(k.key, MASK_NONE), k.handled) << k.key;
        EXPECT_EQ(bar->getDocPos(), k.expected) << k.key;
    }

    // A hidden bar with nothing to scroll refuses every key; a visible one
    // still answers the arrows.
    bar->setPageSize(200);
    EXPECT_TRUE(bar->handleKeyHere(KEY_DOWN, MASK_NONE));
    bar->setVisible(false);
    EXPECT_FALSE(bar->handleKeyHere(KEY_DOWN, MASK_NONE));
    bar->setVisible(true);
    bar->setPageSize(10);

    // Clicks on the arrow buttons: the lower arrow sits at the bar's bottom.
    EXPECT_TRUE(mouseDown(18, 15));
    EXPECT_TRUE(mouseUp(18, 15));
    EXPECT_EQ(bar->getDocPos(), 3);
    EXPECT_TRUE(mouseDown(18, 120));
    EXPECT_TRUE(mouseUp(18, 120));
    EXPECT_EQ(bar->getDocPos(), 0);
}

TEST_F(ScrollbarTest, TrackClicksPageAndThumbDrags)
{
    QDScrollbar* bar = vertical();
    ASSERT_NE(bar, nullptr);
    // The thumb is 16 high at the top of the trough (local 84..100).
    EXPECT_EQ(bar->getThumbRect(), QDRectBase<int>(0, 100, 16, 84));
    // Below the thumb: one page down; a double click pages once more.
    EXPECT_TRUE(mouseDown(15, 40));
    mouseUp(15, 40);
    EXPECT_EQ(bar->getDocPos(), 10);
    bar->handleDoubleClick(5, 30, MASK_NONE);
    EXPECT_EQ(bar->getDocPos(), 20);
    bar->setDocPos(0);

    // Drag the thumb far below the bar: it stops one pixel inside the lower
    // arrow and the position reaches the end.
    EXPECT_TRUE(mouseDown(15, 100));
    EXPECT_EQ(gFocusMgr.getMouseCapture(), bar);
    hover(15, -400);
    EXPECT_EQ(bar->getThumbRect().mBottom, 15);
    EXPECT_EQ(bar->getDocPos(), 90);
    // Back up to the middle.
    hover(15, 100 - 34);
    EXPECT_GT(bar->getDocPos(), 30);
    EXPECT_LT(bar->getDocPos(), 60);
    mouseUp(15, 66);
    EXPECT_EQ(gFocusMgr.getMouseCapture(), nullptr);
    // A later hover without capture leaves the position alone.
    const std::int32_t pos = bar->getDocPos();
    hover(15, 20);
    EXPECT_EQ(bar->getDocPos(), pos);
}

TEST_F(ScrollbarTest, ReshapeShrinksArrowsAndDraws)
{
    QDScrollbar* bar = vertical("track_color=\"Grey\" thumb_color=\"White\"");
    ASSERT_NE(bar, nullptr);
    bar->reshape(16, 20);
    QDView* up = bar->findChildView("Line Up", false);
    QDView* down = bar->findChildView("Line Down", false);
    ASSERT_NE(up, nullptr);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(up->getRect(), QDRectBase<int>(0, 20, 16, 10));
    EXPECT_EQ(down->getRect(), QDRectBase<int>(0, 10, 16, 0));
    bar->reshape(16, 116);
    EXPECT_EQ(up->getRect(), QDRectBase<int>(0, 116, 16, 100));
    EXPECT_EQ(bar->getThumbRect(), QDRectBase<int>(0, 100, 16, 84));
    if (glReady())
    {
        bar->setDocPos(40);
        drawOneFrame();
        // Plain style: a grey track and a white thumb (local 54..70).
        EXPECT_NE(pixel(18, 10 + 60), pixel(18, 10 + 30));
        EXPECT_NE(pixel(18, 10 + 30), pixel(40, 10 + 30));
        savePicture("scrollbar");
    }
}
