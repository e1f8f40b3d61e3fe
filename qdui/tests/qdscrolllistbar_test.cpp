/*
 * Checks that a scroll list and the scroll bar inside it agree on visibility, geometry and
 * position. The fixture declares the bar size before a list is built, then fills lists with
 * numbered rows whose values equal their indexes. One test compares a short list with an
 * overflowing one and follows the bar through disabling and clearing. The other moves the view by
 * wheel, bar, keys and selection, and reads the same position back from both objects.
 */
#include <gtest/gtest.h>

#include <string>

#include "qdcontrol.h"
#include "qdkeyboard.h"
#include "qdkeyboardtest.h"
#include "qdscrollbar.h"
#include "qdscrolllistctrl.h"
#include "qduifixture.h"
#include "qdviewborder.h"

namespace
{
// Scroll lists with their own scroll bar, 16 pixels wide.
class ScrollListBarTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        qdtest::UIRoot::declare("UIScrollbarSize", TYPE_S32, QDSD(16));
        qdtest::readyHeadlessKeyboard();
    }

    QDScrollListCtrl* build(int rows, const std::string& attributes = "")
    {
        // The cast gives null when the factory returns nothing or another type, so rows are added
        // after the check and callers assert the result.
        auto* list = dynamic_cast<QDScrollListCtrl*>(
            buildFromXUI("<scroll_list name=\"list\" left=\"10\" bottom=\"10\" width=\"300\" height=\"200\" " +
                         attributes + " />"));
        if (list)
        {
            for (int i = 0; i < rows; ++i)
            {
                list->addSimpleElement("Row " + std::to_string(i), ADD_POSITION_BOTTOM, QDSD(i));
            }
        }
        return list;
    }
};
} // namespace

TEST_F(ScrollListBarTest, BarAppearsOnlyWhenRowsOverflow)
{
    QDScrollListCtrl* few = build(3);
    ASSERT_NE(few, nullptr);
    ASSERT_NE(few->getScrollbar(), nullptr);
    EXPECT_FALSE(few->getScrollbar()->getVisible());
    EXPECT_EQ(few->getItemListRect().mRight, 300);
    EXPECT_EQ(few->getBorder(), nullptr);

    QDScrollListCtrl* many = build(10000, "draw_border=\"true\"");
    ASSERT_NE(many, nullptr);
    QDScrollbar* bar = many->getScrollbar();
    ASSERT_NE(bar, nullptr);
    const int line = many->getLineHeight();
    ASSERT_GT(line, 0);
    EXPECT_TRUE(bar->getVisible());
    EXPECT_EQ(bar->getDocSize(), 10000);
    EXPECT_EQ(bar->getPageSize(), many->getPageLines());
    // The border takes 2 pixels on the right and the bar 16, so the rows end at 300 - 2 - 16 = 282
    // and the bar runs from 282 to 298.
    EXPECT_EQ(many->getItemListRect().mRight, 300 - 2 - 16);
    EXPECT_EQ(bar->getRect(), QDRectBase<int>(300 - 2 - 16, 198, 298, 2));
    ASSERT_NE(many->getBorder(), nullptr);
    EXPECT_EQ(many->getBorder()->getRect(), QDRectBase<int>(0, 200, 300, 0));
    // The added 4 is the 2-pixel border at top and bottom.
    EXPECT_EQ(many->getRequiredRect(), QDRectBase<int>(0, line * 10000 + 4, 300, 0));

    // A disabled list keeps its bar reachable from the keyboard.
    many->setEnabled(false);
    EXPECT_TRUE(bar->hasTabStop());
    many->setEnabled(true);
    EXPECT_FALSE(bar->hasTabStop());

    many->clearRows();
    EXPECT_EQ(bar->getDocSize(), 0);
    EXPECT_EQ(bar->getDocPos(), 0);
    EXPECT_FALSE(bar->getVisible());
    EXPECT_EQ(many->getItemListRect().mRight, 298);
}

TEST_F(ScrollListBarTest, WheelKeysAndBarMoveTheSameScrollPosition)
{
    QDScrollListCtrl* list = build(10000);
    ASSERT_NE(list, nullptr);
    QDScrollbar* bar = list->getScrollbar();
    ASSERT_NE(bar, nullptr);
    const int page = list->getPageLines();
    ASSERT_GT(page, 1);

    EXPECT_TRUE(scroll(100, 100, 3));
    EXPECT_GT(list->getScrollPos(), 0);
    EXPECT_EQ(list->getScrollPos(), bar->getDocPos());
    EXPECT_TRUE(scroll(100, 100, -100000));
    EXPECT_EQ(list->getScrollPos(), 0);

    bar->setDocPos(500);
    EXPECT_EQ(list->getScrollPos(), 500);

    list->setFocus(true);
    list->selectFirstItem();
    EXPECT_TRUE(key(KEY_END));
    EXPECT_EQ(list->getFirstSelectedIndex(), 9999);
    // The furthest position puts row 9999 on the bottom line, hence row count minus page.
    EXPECT_EQ(list->getScrollPos(), 10000 - page);
    EXPECT_EQ(bar->getDocPos(), 10000 - page);
    EXPECT_TRUE(bar->isAtEnd());

    EXPECT_TRUE(key(KEY_HOME));
    EXPECT_EQ(list->getScrollPos(), 0);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(key(KEY_PAGE_DOWN));
    }
    const int selected = list->getFirstSelectedIndex();
    // A page key moves by one row less than a page: with 12 rows per page, three presses from row
    // 0 reach row 33.
    EXPECT_EQ(selected, 3 * (page - 1));
    EXPECT_GE(selected, list->getScrollPos());
    EXPECT_LT(selected, list->getScrollPos() + page);

    // Rows shown below the view are brought up to be the last on the page.
    list->setScrollPos(0);
    list->selectNthItem(40);
    list->scrollToShowSelected();
    // With 12 rows per page the position becomes 29, showing rows 29 to 40.
    EXPECT_EQ(list->getScrollPos(), 40 - page + 1);
    EXPECT_EQ(bar->getDocPos(), 40 - page + 1);

    drawOneFrame();
    EXPECT_FALSE(savePicture("scroll_list_bar").empty());
}
