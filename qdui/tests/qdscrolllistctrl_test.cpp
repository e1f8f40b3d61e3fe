/*
 * Exercises a multi-column scroll list through XUI, its public calls and simulated input, on up to
 * 10000 rows. The base fixture builds a list and turns row numbers into screen points; later
 * fixtures reuse it for a plain one-column list, right-click menus and tool tips. Tests mostly
 * identify a row by its value and read order and selection back as values, because sorting changes
 * indexes. Process-wide state such as the clipboard window, URL callback, menu container and frame
 * time is set for a test and restored or cleared afterwards, so those steps must stay paired.
 */
#include "qdscrolllistctrl.h"
#include "qdscrolllisttestrows.h"

#include "qdclipboard.h"
#include "qdclipboardwindow.h"
#include "qdcontextmenu.h"
#include "qdcontrol.h"
#include "qdfocusmgr.h"
#include "qdframetimer.h"
#include "qdkeyboard.h"
#include "qdkeyboardtest.h"
#include "qdmenuholdergl.h"
#include "qdmenuholdertest.h"
#include "qdmortician.h"
#include "qdresizebar.h"
#include "qdscrollbar.h"
#include "qdstring.h"
#include "qdtooltip.h"
#include "qdui.h"
#include "qduictrlfactory.h"
#include "qduifixture.h"
#include "qdurlaction.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

using qdtest::ClipboardWindow;

// The helpers share one assumption: rows made by fill() carry their number N as value, which is
// what selectedValues() reads back. Tests can therefore state expected selections as plain
// numbers, whatever order the rows are in.
class ScrollListTest : public qdtest::KeyboardUITest
{
protected:
    // Attributes and contents are pasted into the XML as they are, so they must be well formed in
    // place. The cast yields null for another view type, hence the null checks in the tests. A
    // test that needs a second list passes a different name for it.
    QDScrollListCtrl* build(const std::string& attributes, const std::string& contents = "",
                            const std::string& name = "list")
    {
        return dynamic_cast<QDScrollListCtrl*>(buildFromXUI(
            "<scroll_list name=\"" + name + "\" left=\"10\" bottom=\"10\" width=\"300\" height=\"200\" " +
            attributes + ">" + contents + "</scroll_list>"));
    }

    static std::string cellText(const QDScrollListItem* item, std::int32_t column)
    {
        // A missing row or cell becomes a fixed placeholder text, so a wrong lookup fails as a
        // readable comparison instead of dereferencing null.
        const QDScrollListCell* cell = item ? item->getColumn(column) : nullptr;
        return cell ? cell->getValue().asString() : std::string("<none>");
    }

    // Adds rows "name" (Resident N, numbered from the given order) and "group"
    // (N mod 7) with value N.
    static void fill(QDScrollListCtrl* list, const std::vector<int>& order)
    {
        for (int n : order)
        {
            // When this assertion fails it returns from fill() alone; the calling test is marked
            // failed but goes on with the rows added so far.
            ASSERT_NE(list->addRow(qdtest::residentRow(n, "g" + std::to_string(n % 7))), nullptr);
        }
    }

    // Screen point in the middle of row `index` of the visible page, at x.
    void rowPoint(QDScrollListCtrl* list, std::int32_t index, std::int32_t x, std::int32_t* sx,
                  std::int32_t* sy)
    {
        const std::int32_t line = list->getLineHeight();
        // Local y grows upward, so later rows have smaller y. With the rows' top at 200, a line
        // height of 16 and no scrolling, row 2 gives 200 - 1 - 32 - 8 = 159, the middle of its
        // line. Subtracting the scroll position makes index count from the start of the list, not
        // of the page.
        const std::int32_t y =
            list->getItemListRect().mTop - 1 - (index - list->getScrollPos()) * line - line / 2;
        list->localPointToScreen(x, y, sx, sy);
    }

    void click(QDScrollListCtrl* list, std::int32_t index, MASK mask = 0)
    {
        std::int32_t x = 0;
        std::int32_t y = 0;
        // Press and release go to the same point, 20 pixels from the list's left edge, and both
        // carry the same modifier mask.
        rowPoint(list, index, 20, &x, &y);
        mouseDown(x, y, mask);
        mouseUp(x, y, mask);
    }

    static std::vector<int> selectedValues(const QDScrollListCtrl* list)
    {
        std::vector<int> values;
        for (const QDScrollListItem* item : list->getAllSelected())
        {
            values.push_back(static_cast<int>(item->getValue().asInteger()));
        }
        return values;
    }
};

TEST_F(ScrollListTest, XUIColumnsRowsAndCellsPlacedByColumnName)
{
    QDScrollListCtrl* list = build("", R"(
        <column name="name" label="Name" width="120"/>
        <column name="age" label="Age" dynamic_width="true"/>
        <row value="a"><column column="name" value="Ann"/><column column="age" value="30"/></row>
        <row value="b"><column column="age" value="40"/></row>
        <row value="c"><column column="extra" value="x"/></row>)");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getItemCount(), 3);
    // Two columns are declared; the third comes from the last row, whose cell names the undeclared
    // column extra. It takes its name as label and the next free index, 2.
    ASSERT_EQ(list->getNumColumns(), 3);
    EXPECT_EQ(list->getColumn(0)->mName, "name");
    EXPECT_EQ(list->getColumn(0)->getWidth(), 120);
    EXPECT_EQ(list->getColumn("extra")->mLabel.getString(), "extra");
    EXPECT_EQ(list->getColumn("extra")->mIndex, 2);

    const std::vector<QDScrollListItem*> rows = list->getAllData();
    EXPECT_EQ(cellText(rows[0], 0), "Ann");
    EXPECT_EQ(cellText(rows[0], 1), "30");
    // The second row filled only "age": the others are spacers of their column's width.
    ASSERT_NE(rows[1]->getColumn(0), nullptr);
    EXPECT_FALSE(rows[1]->getColumn(0)->isText());
    EXPECT_EQ(rows[1]->getColumn(0)->getWidth(), 120);
    EXPECT_EQ(cellText(rows[1], 1), "40");
    EXPECT_EQ(cellText(rows[2], 2), "x");

    // Column lookups past the end, and by unknown name.
    EXPECT_EQ(list->getColumn(3), nullptr);
    EXPECT_EQ(list->getColumn(-1), nullptr);
    EXPECT_EQ(list->getColumn("missing"), nullptr);
}

TEST_F(ScrollListTest, UnnamedCellsAndValueOnlyRowsMakeNumberedColumns)
{
    QDScrollListCtrl* list = build("");
    ASSERT_NE(list, nullptr);
    QDScrollListItem::Params row;
    row.value = QDSD("r");
    QDScrollListCell::Params cell;
    cell.value = QDSD("one");
    row.columns.add(cell);
    cell.value = QDSD("two");
    row.columns.add(cell);
    ASSERT_NE(list->addRow(row), nullptr);
    // Neither cell names a column, so their positions supply the names 0 and 1.
    ASSERT_EQ(list->getNumColumns(), 2);
    EXPECT_NE(list->getColumn("0"), nullptr);
    EXPECT_NE(list->getColumn("1"), nullptr);

    QDScrollListCtrl* other = build("", "", "other");
    ASSERT_NE(other, nullptr);
    QDScrollListItem::Params bare;
    bare.value = QDSD(7);
    // A row with a value but no cells still shows something: column 0 is made and its cell holds
    // the value's text, here 7.
    QDScrollListItem* item = other->addRow(bare);
    ASSERT_NE(item, nullptr);
    EXPECT_NE(other->getColumn("0"), nullptr);
    EXPECT_EQ(cellText(item, 0), "7");

    // The comment text stands in for the rows only while there are none.
    QDScrollListCtrl* empty = build("", "", "empty");
    empty->setCommentText("Nothing here");
    QDView* comment = empty->findChildView("comment_text", true);
    ASSERT_NE(comment, nullptr);
    EXPECT_TRUE(comment->getVisible());
    empty->addSimpleElement("row", ADD_POSITION_BOTTOM, QDSD());
    EXPECT_FALSE(comment->getVisible());
    empty->clearRows();
    EXPECT_TRUE(comment->getVisible());

    // Values match by their string forms; every matching row is deleted.
    other->addSimpleElement("dup", ADD_POSITION_BOTTOM, QDSD("5"));
    other->addSimpleElement("dup2", ADD_POSITION_BOTTOM, QDSD(5));
    EXPECT_NE(other->getItem(QDSD(5)), nullptr);
    other->deleteItems(QDSD(5));
    // The integer 5 finds both the string row and the integer row, so two go and the row with
    // value 7 stays.
    EXPECT_EQ(other->getItemCount(), 1);

    // A label without an id is the row's value.
    QDScrollListItem* labelled = other->addSimpleElement("Plain", ADD_POSITION_TOP, QDSD());
    EXPECT_EQ(other->getItem(QDSD("Plain")), labelled);
    EXPECT_EQ(other->getItemByLabel("PLAIN", false, 0), labelled);
    EXPECT_EQ(other->getItemByLabel("PLAIN", true, 0), nullptr);
    EXPECT_EQ(other->getItemByLabel("", false, 0), nullptr);

    // A separator is a disabled row holding the separator image, not its name as text.
    QDScrollListItem* separator = other->addSeparator();
    ASSERT_NE(separator, nullptr);
    EXPECT_FALSE(separator->getEnabled());
    ASSERT_NE(separator->getColumn(0), nullptr);
    EXPECT_FALSE(separator->getColumn(0)->isText());
    EXPECT_EQ(separator->getColumn(0)->getValue().asString(), "menu_separator");
}

TEST_F(ScrollListTest, RowLimitRefusesRowsWithoutKeepingThem)
{
    QDScrollListCtrl* list = build("");
    ASSERT_NE(list, nullptr);
    list->addSimpleElement("a", ADD_POSITION_BOTTOM, QDSD("a"));
    list->addSimpleElement("b", ADD_POSITION_BOTTOM, QDSD("b"));
    // A limit equal to the present count is accepted. One below the count is refused and the old
    // limit stays, so the two rows are kept.
    EXPECT_TRUE(list->setMaxItemCount(2));
    EXPECT_FALSE(list->setMaxItemCount(1));
    EXPECT_EQ(list->getMaxItemCount(), 2);

    // Refused rows come back as null; the block forms delete what they made.
    EXPECT_EQ(list->addStringUUIDItem("c", QDUUID::generateNewID()), nullptr);
    EXPECT_EQ(list->addSimpleElement("c", ADD_POSITION_BOTTOM, QDSD("c")), nullptr);
    EXPECT_EQ(list->addElement(QDSD().with("value", "d")), nullptr);
    EXPECT_EQ(list->addSeparator(), nullptr);
    EXPECT_EQ(list->getItemCount(), 2);
    EXPECT_EQ(list->getItem(QDSD("c")), nullptr);

    // A row the caller built stays the caller's when refused.
    QDScrollListItem::Params p;
    p.value = QDSD("e");
    // The unique_ptr keeps ownership across the refused call, since get() gives nothing away. That
    // is why the same row can be offered again further down.
    auto own = std::make_unique<QDScrollListItem>(p);
    EXPECT_EQ(list->addRow(own.get(), p), nullptr);
    EXPECT_EQ(list->getItem(QDSD("e")), nullptr);

    EXPECT_TRUE(list->setMaxItemCount(3));
    // release() gives the row up before addRow() answers, so room is made first: a refusal at this
    // point would leave the row without an owner.
    EXPECT_NE(list->addRow(own.release(), p), nullptr);
    EXPECT_EQ(list->getItemCount(), 3);
}

TEST_F(ScrollListTest, SortOrderKeysAndDictionaryComparison)
{
    QDScrollListCtrl* list = build("");
    ASSERT_NE(list, nullptr);
    fill(list, {1, 2, 3});
    list->addColumn(QDSD().with("name", "third"));

    // The last key set is primary; setting it again with the same direction is no change.
    EXPECT_TRUE(list->setSort(1, true));
    EXPECT_TRUE(list->setSort(2, false));
    EXPECT_TRUE(list->setSort(1, false));
    EXPECT_FALSE(list->setSort(1, false));
    EXPECT_FALSE(list->setSort(9, true));
    const std::vector<QDScrollListCtrl::sort_column_t> expected{{2, false}, {1, false}};
    // The vector keeps the primary key at the back. Column 1 is entered first, column 2 is
    // appended behind it, and setting column 1 again moves its entry to the back with the new
    // direction. Index 9 was refused because the list has three columns.
    EXPECT_EQ(list->getSortColumns(), expected);
    EXPECT_EQ(list->getSortColumnName(), "group");
    list->clearSortOrder();
    EXPECT_EQ(list->getSortColumnName(), "");

    list = build("", "", "words");
    for (const char* text : {"Item 10", "item 9", "Item 9"})
    {
        list->addSimpleElement(text, ADD_POSITION_BOTTOM, QDSD(text));
    }
    // Digits compare as numbers, so 9 comes before 10, where a plain character comparison would
    // put Item 10 ahead of Item 9. The two spellings of item 9 differ in case alone, and the
    // capital one goes first.
    list->sortByColumnIndex(0, true);
    std::vector<std::string> order;
    for (const QDScrollListItem* item : list->getAllData())
    {
        order.push_back(cellText(item, 0));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Item 9", "item 9", "Item 10"}));

    // An owner comparison replaces the texts; slots are combined by the largest answer.
    list->addSortCallback([](std::int32_t, const QDScrollListItem*, const QDScrollListItem*) { return -1; });
    // The other slot answers -1 for every pair, so the larger answer is the one given here. It
    // compares the value strings by character code, which gives Item 10, Item 9, item 9 in
    // ascending order; the descending sort below therefore puts item 9 on top.
    list->addSortCallback([](std::int32_t, const QDScrollListItem* a, const QDScrollListItem* b)
                          { return b->getValue().asString() < a->getValue().asString() ? 1 : -1; });
    // The present order was computed with the old comparison, so it is marked stale once the
    // callbacks are in place.
    list->setNeedsSort();
    list->sortByColumnIndex(0, false);
    EXPECT_EQ(cellText(list->getAllData().front(), 0), "item 9");
}

TEST_F(ScrollListTest, TenThousandRowsSortByColumnsAndHeaderClicks)
{
    QDScrollListCtrl* list = build("multi_select=\"true\"");
    ASSERT_NE(list, nullptr);
    std::vector<int> order;
    for (int i = 0; i < 10000; ++i)
    {
        // 7919 shares no factor with 10000, so the products taken modulo 10000 hit each number
        // from 0 to 9999 exactly once, in scattered order: 0, 7919, 5838 and so on. The largest
        // product, about 79 million, fits in an int.
        order.push_back((i * 7919) % 10000);
    }
    fill(list, order);
    ASSERT_EQ(list->getItemCount(), 10000);

    list->sortByColumn("name", true);
    std::vector<QDScrollListItem*> rows = list->getAllData();
    for (std::size_t i = 1; i < rows.size(); ++i)
    {
        // Values must follow the names numerically, Resident 2 before Resident 10. The strict
        // comparison also rules out a row listed twice.
        ASSERT_LT(rows[i - 1]->getValue().asInteger(), rows[i]->getValue().asInteger()) << i;
    }

    // Group then name: the earlier order breaks ties within a group.
    list->sortByColumn("group", false);
    rows = list->getAllData();
    EXPECT_EQ(cellText(rows.front(), 1), "g6");
    // The group is the number modulo 7, so descending order starts with g6, and the smallest
    // number with remainder 6 is 6 itself.
    EXPECT_EQ(rows.front()->getValue().asInteger(), 6);
    for (std::size_t i = 1; i < rows.size(); ++i)
    {
        const std::string before = cellText(rows[i - 1], 1);
        const std::string after = cellText(rows[i], 1);
        ASSERT_GE(before, after) << i;
        if (before == after)
        {
            ASSERT_LT(rows[i - 1]->getValue().asInteger(), rows[i]->getValue().asInteger()) << i;
        }
    }

    // A header click on the primary column reverses it; another column starts in its stored direction.
    int changes = 0;
    // Registered after the two sorts made by direct calls, so the expected count of 2 covers just
    // the two header clicks.
    list->setSortChangedCallback([&changes] { ++changes; });
    list->onClickColumn(list->getColumn("group"));
    EXPECT_EQ(list->getSortColumns().back(), QDScrollListCtrl::sort_column_t(1, true));
    EXPECT_EQ(cellText(list->getAllData().front(), 1), "g0");
    list->onClickColumn(list->getColumn("name"));
    EXPECT_EQ(list->getSortColumns().back(), QDScrollListCtrl::sort_column_t(0, true));
    EXPECT_EQ(changes, 2);

    // A column that sorts by another: clicks act on that one.
    list->addColumn(QDSD().with("name", "alias").with("sort_column", "group"));
    list->onClickColumn(list->getColumn("alias"));
    EXPECT_EQ(list->getSortColumns().back().first, 1);

    // Adding a row unsorts; the next position query sorts again.
    QDScrollListCtrl* fresh = build("can_sort=\"false\"", "", "fresh");
    fill(fresh, {3, 1, 2});
    fresh->onClickColumn(fresh->getColumn("name"));
    // With can_sort off, a header click leaves the sort order empty. The direct call to
    // sortByColumn() below still sorts.
    EXPECT_TRUE(fresh->getSortColumns().empty());
    fresh->sortByColumn("name", true);
    // Row 0 is appended after three sorted rows and the list is merely marked unsorted.
    // getItemIndex() needs real positions, so it sorts first and answers 0 rather than 3.
    fill(fresh, {0});
    EXPECT_FALSE(fresh->isSorted());
    EXPECT_EQ(fresh->getItemIndex(fresh->getItem(QDSD(0))), 0);
    EXPECT_TRUE(fresh->isSorted());
}

TEST_F(ScrollListTest, SearchPrefixSubstringAndHighlight)
{
    QDScrollListCtrl* list = build("search_column=\"-1\"");
    ASSERT_NE(list, nullptr);
    list->addSimpleElement("  Bob", ADD_POSITION_BOTTOM, QDSD("bob"));
    list->addSimpleElement("Banana", ADD_POSITION_BOTTOM, QDSD("banana"));
    list->addSimpleElement("", ADD_POSITION_BOTTOM, QDSD("empty"));
    list->addSimpleElement("Mango", ADD_POSITION_BOTTOM, QDSD("mango"));

    // Leading spaces are skipped in the match, so bo finds the row whose text starts with two
    // blanks, and two characters are highlighted. The case-sensitive call further down fails
    // because the text has a capital B.
    EXPECT_TRUE(list->selectItemByPrefix(std::string("bo"), false));
    ASSERT_EQ(list->getFirstSelectedIndex(), 0);
    auto* cell = dynamic_cast<QDScrollListText*>(list->getFirstSelected()->getColumn(0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->getHighlightCount(), 2);
    EXPECT_FALSE(list->selectItemByPrefix(std::string("bo"), true));
    EXPECT_TRUE(list->selectItemByPrefix(std::string(""), false));
    EXPECT_EQ(list->getSelectedValue().asString(), "empty");

    // Single selection: only the first row containing the text.
    EXPECT_EQ(list->searchItems(std::string("an"), false, true), 1);
    // Banana and Mango both contain an, and the earlier row wins. The scroll to it is left
    // pending, not done at once, as the next check shows.
    EXPECT_EQ(list->getSelectedValue().asString(), "banana");
    EXPECT_TRUE(list->getNeedsScroll());
    EXPECT_EQ(list->searchItems(std::string(""), false, true), 0);
    EXPECT_EQ(list->getSelectedValue().asString(), "banana");

    QDScrollListCtrl* multi = build("multi_select=\"true\"", "", "multi");
    for (const char* text : {"Banana", "Mango", "Kiwi", "Orange"})
    {
        multi->addSimpleElement(text, ADD_POSITION_BOTTOM, QDSD(text));
    }
    // Ignoring case, Banana, Mango and Orange contain an while Kiwi does not, so three rows are
    // counted and selected.
    EXPECT_EQ(multi->searchItems(std::string("AN"), false, false), 3);
    EXPECT_EQ(multi->getNumSelected(), 3);

    // Highlighting is separate from selecting: it marks the rows that match a filter text. A blank
    // filter clears the earlier marks and answers false.
    EXPECT_TRUE(multi->highlightMatchingItems("BAN"));
    EXPECT_TRUE(multi->getItem(QDSD("Banana"))->getHighlighted());
    EXPECT_FALSE(multi->getItem(QDSD("Kiwi"))->getHighlighted());
    EXPECT_FALSE(multi->highlightMatchingItems(" "));
    EXPECT_FALSE(multi->getItem(QDSD("Banana"))->getHighlighted());
}

TEST_F(ScrollListTest, SelectionByValueRangeAndNeighbours)
{
    QDScrollListCtrl* list = build("");
    ASSERT_NE(list, nullptr);
    fill(list, {0, 1, 2, 3, 4});
    // The string 0 passed next matches the integer value 0, and selecting that row drops row 1
    // from the selection.
    EXPECT_TRUE(list->setSelectedByValue(QDSD(1), true));
    EXPECT_TRUE(list->setSelectedByValue(QDSD("0"), true));
    EXPECT_FALSE(list->isSelected(QDSD(1)));
    EXPECT_TRUE(list->isSelected(QDSD(0)));
    EXPECT_FALSE(list->setSelectedByValue(QDSD("zzz"), true));

    struct Range
    {
        int first;
        int last;
        std::vector<int> selected;
    };
    // Bounds are repaired rather than refused. An end before the start collapses to the start, so
    // 2..0 selects row 2; a start of -5 becomes 0 and an end of -1 reaches the last row; an end of
    // 99 is cut to 4. Unlike selection by value, a range selects several rows at once.
    for (const Range& r : {Range{2, 0, {2}}, Range{-5, -1, {0, 1, 2, 3, 4}}, Range{3, 99, {3, 4}}})
    {
        EXPECT_TRUE(list->selectItemRange(r.first, r.last));
        EXPECT_EQ(selectedValues(list), r.selected) << r.first << ".." << r.last;
    }
    EXPECT_FALSE(list->selectNthItem(5));
    EXPECT_FALSE(list->selectNthItem(-1));

    // Extending upwards and downwards from the selection.
    list->selectNthItem(2);
    // The selection grows from row 2 at its upper edge to 1, 2 and then at its lower edge to 1, 2,
    // 3. Without extending, the row after the last selected one, 4, replaces all three.
    list->selectPrevItem(true);
    EXPECT_EQ(selectedValues(list), (std::vector<int>{1, 2}));
    list->selectNextItem(true);
    EXPECT_EQ(selectedValues(list), (std::vector<int>{1, 2, 3}));
    list->selectNextItem(false);
    EXPECT_EQ(selectedValues(list), (std::vector<int>{4}));
    // At the bottom nothing changes, but a keyboard list still commits.
    int commits = 0;
    list->setCommitCallback([&commits](QDUICtrl*, const QDSD&) { ++commits; });
    list->selectNextItem(false);
    EXPECT_EQ(selectedValues(list), (std::vector<int>{4}));
    EXPECT_EQ(commits, 1);

    // Binary values match only the same bytes.
    QDScrollListCtrl* bin = build("", "", "bin");
    QDScrollListItem::Params p;
    // The first lookup passes the bytes 1 2, a strict prefix of the stored 1 2 3, and must fail.
    // The other row holds a string value, so the search also meets a value of a different kind.
    p.value = QDSD(QDSD::Binary{1, 2, 3});
    QDScrollListCell::Params cell;
    cell.value = QDSD("b");
    p.columns.add(cell);
    bin->addRow(p);
    bin->addSimpleElement("s", ADD_POSITION_BOTTOM, QDSD("x"));
    EXPECT_FALSE(bin->setSelectedByValue(QDSD(QDSD::Binary{1, 2}), true));
    EXPECT_TRUE(bin->setSelectedByValue(QDSD(QDSD::Binary{1, 2, 3}), true));
}

TEST_F(ScrollListTest, TenThousandRowsSelectWithMouseAndKeysAndCopy)
{
    // The clipboard is a singleton and is given a pointer to a local window object. Deleting the
    // old instance gives the test a new one, and the pointer is taken back at the end.
    QDClipboard::deleteSingleton();
    ClipboardWindow window;
    QDClipboard::getInstance()->setWindow(&window);

    QDScrollListCtrl* list = build("multi_select=\"true\" commit_on_keyboard_movement=\"false\"");
    ASSERT_NE(list, nullptr);
    std::vector<int> order;
    for (int i = 0; i < 10000; ++i)
    {
        order.push_back(i);
    }
    fill(list, order);
    ASSERT_GT(list->getLineHeight(), 0);
    // The clicks below go as far as row 7, so at least eight rows must be on the page.
    ASSERT_GE(list->getPageLines(), 8);

    click(list, 2);
    EXPECT_EQ(selectedValues(list), (std::vector<int>{2}));
    EXPECT_TRUE(list->hasFocus());
    click(list, 6, MASK_SHIFT);
    EXPECT_EQ(selectedValues(list), (std::vector<int>{2, 3, 4, 5, 6}));
    // Control toggles a single row: 4 leaves the range 2 to 6, and the four rows that stay
    // selected are exactly the limit set below. Row 7 would then be the fifth.
    click(list, 4, MASK_CTL);
    EXPECT_EQ(selectedValues(list), (std::vector<int>{2, 3, 5, 6}));
    // A limit of selectable rows stops control-clicks and reports it.
    int refused = 0;
    list->setMaxSelectable(4);
    list->setMaxSelectionCallback([&refused] { ++refused; });
    click(list, 7, MASK_CTL);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(list->getNumSelected(), 4);
    EXPECT_FALSE(list->canSelectAll());
    // Zero lifts the limit. While it was 4, selecting all 10000 rows was not possible, so
    // canSelectAll() now changes its answer.
    list->setMaxSelectable(0);
    EXPECT_TRUE(list->canSelectAll());

    // Copy: each selected row's cells joined by ", ", a line each.
    ASSERT_TRUE(list->canCopy());
    list->copy();
    EXPECT_EQ(wstring_to_utf8str(window.mText),
              "Resident 2, g2\nResident 3, g3\nResident 5, g5\nResident 6, g6\n");
    EXPECT_FALSE(list->canCut());
    // Called although canCut() says no, to show that the call itself leaves the rows alone.
    list->cut();
    EXPECT_EQ(list->getItemCount(), 10000);

    // Keys: a plain click, then down, end, page up, home.
    click(list, 0);
    EXPECT_TRUE(key(KEY_DOWN));
    EXPECT_EQ(selectedValues(list), (std::vector<int>{1}));
    EXPECT_TRUE(key(KEY_END));
    EXPECT_EQ(selectedValues(list), (std::vector<int>{9999}));
    EXPECT_GT(list->getScrollPos(), 9000);
    const std::int32_t page = list->getPageLines();
    EXPECT_TRUE(key(KEY_PAGE_UP));
    // Page up moves by one row less than a page: from 9999 with 12 rows per page it reaches 9988,
    // which is 10000 - 12.
    EXPECT_EQ(selectedValues(list), (std::vector<int>{10000 - page}));
    EXPECT_TRUE(key(KEY_HOME));
    EXPECT_EQ(selectedValues(list), (std::vector<int>{0}));
    EXPECT_EQ(list->getScrollPos(), 0);
    // Modified keys belong to others.
    EXPECT_FALSE(list->handleKeyHere(KEY_DOWN, MASK_SHIFT));

    // Typing finds by prefix in the sorted order.
    list->sortByColumn("name", false);
    list->clearSearchString();
    typeChar('r');
    // Sorted downwards, Resident 9999 is the top row. All the names begin with R, so the letter
    // picks the first row in sorted order. The search string was cleared beforehand so that the
    // letter starts a new search.
    EXPECT_EQ(selectedValues(list), (std::vector<int>{9999}));

    list->selectAll();
    EXPECT_EQ(list->getNumSelected(), 10000);
    list->deselect();
    EXPECT_EQ(list->getNumSelected(), 0);
    EXPECT_FALSE(list->canCopy());

    // The singleton outlives this test while the window does not, so the pointer has to go before
    // the window is destroyed.
    QDClipboard::getInstance()->setWindow(nullptr);
}

TEST_F(ScrollListTest, HeadersSortOnClickAndTradeWidthWithTheirNeighbours)
{
    QDScrollListCtrl* list = build("draw_heading=\"true\" heading_height=\"20\"", R"(
        <column name="a" label="A" width="100"/>
        <column name="b" label="B" width="40"/>
        <column name="c" label="C" dynamic_width="true"/>)");
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 5; ++i)
    {
        QDScrollListItem::Params row;
        row.value = QDSD(i);
        for (const char* column : {"a", "b", "c"})
        {
            QDScrollListCell::Params cell;
            cell.column = column;
            // The cell numbers run against the row values: row 0 holds a4, b4, c4 and row 4 holds
            // a0, b0, c0. An ascending sort by a column must therefore bring the last row to the
            // top.
            cell.value = QDSD(std::string(column) + std::to_string(4 - i));
            row.columns.add(cell);
        }
        list->addRow(row);
    }
    // Widths and headers are read directly below, so the column layout is brought up to date
    // first.
    list->updateColumns(true);
    // The list is 200 high and the heading takes 20 of it, so the rows start at 180.
    EXPECT_EQ(list->getItemListRect().mTop, 180);
    QDScrollColumnHeader* a = list->getColumn("a")->mHeader;
    QDScrollColumnHeader* b = list->getColumn("b")->mHeader;
    QDScrollColumnHeader* c = list->getColumn("c")->mHeader;
    ASSERT_TRUE(a && b && c);
    // The dynamic column takes what the fixed ones leave: 300 - 100 - 40 = 160.
    EXPECT_EQ(list->getColumn("c")->getWidth(), 160);
    // Every resizable header but the last can be dragged.
    EXPECT_TRUE(a->getResizeBar()->getEnabled());
    EXPECT_TRUE(b->getResizeBar()->getEnabled());
    EXPECT_FALSE(c->getResizeBar()->getEnabled());

    // Widening A by 30: B gives down to 20, C the rest.
    QDRectBase<int> rect = a->getRect();
    rect.mRight += 30;
    a->setShape(rect, true);
    EXPECT_EQ(list->getColumn("a")->getWidth(), 130);
    // The sum stays 300. The extra 30 pixels are paid from the right of A: B drops from 40 to its
    // floor of 20, and C pays the other 10, going from 160 to 150.
    EXPECT_EQ(list->getColumn("b")->getWidth(), 20);
    EXPECT_EQ(list->getColumn("c")->getWidth(), 150);
    // Narrowing A gives everything to B.
    rect = a->getRect();
    rect.mRight -= 15;
    a->setShape(rect, true);
    EXPECT_EQ(list->getColumn("a")->getWidth(), 115);
    // The freed 15 pixels bring B to 20 + 15 = 35; with C still at 150 the three widths again add
    // up to 300.
    EXPECT_EQ(list->getColumn("b")->getWidth(), 35);

    // Clicks on a header sort by its column, a second click reverses.
    std::int32_t x = 0;
    std::int32_t y = 0;
    // The point is given in the header's own coordinates. Converting it to the screen sends the
    // click through the usual mouse path instead of calling the sort directly.
    b->localPointToScreen(5, 5, &x, &y);
    mouseDown(x, y);
    mouseUp(x, y);
    EXPECT_EQ(list->getSortColumnName(), "b");
    const bool first_direction = list->getSortColumns().back().second;
    mouseDown(x, y);
    mouseUp(x, y);
    EXPECT_NE(list->getSortColumns().back().second, first_direction);
    // The list now stands in the opposite of the first direction. If the first click sorted
    // ascending, the order is descending and b4 leads, otherwise b0 does.
    EXPECT_EQ(cellText(list->getAllData().front(), 1), first_direction ? "b4" : "b0");

    list->clearColumns();
    // The header of column a is a child view named btn_a; clearing the columns must remove that
    // view as well, not just the column record.
    EXPECT_FALSE(list->hasChild("btn_a", false));
}

TEST_F(ScrollListTest, CellKindsByTypeAndBarSpans)
{
    struct Kind
    {
        const char* type;
        bool text;
    };
    // Type names are matched by exact case: Icon is not icon and falls back to a text cell, just
    // as an unknown name does. Neither one yields null.
    for (const Kind& k : {Kind{"text", true}, Kind{"Icon", true}, Kind{"unknown", true}, Kind{"icon", false},
                          Kind{"bar", false}, Kind{"checkbox", false}, Kind{"date", true}})
    {
        QDScrollListCell::Params p;
        p.type = k.type;
        p.value = QDSD("v");
        std::unique_ptr<QDScrollListCell> cell(QDScrollListCell::create(p));
        ASSERT_NE(cell, nullptr) << k.type;
        EXPECT_EQ(cell->isText(), k.text) << k.type;
    }

    // Dates show in RFC 1123 form and stay dates as values, so they sort by time.
    QDScrollListCell::Params when;
    when.type = "date";
    when.label = "unused";
    when.value = QDSD(QDDate(86400.0));
    std::unique_ptr<QDScrollListCell> date(QDScrollListCell::create(when));
    // 86400 seconds is one day after the start of 1970, hence Friday, 2 January. getValue() gives
    // the date itself; the qualified call below bypasses the virtual override and reads the text
    // shown, which replaces the label passed in.
    EXPECT_TRUE(date->getValue().isDate());
    EXPECT_EQ(dynamic_cast<QDScrollListText*>(date.get())->QDScrollListText::getValue().asString(),
              "Friday, 02 Jan 1970 00:00:00 GMT");

    QDScrollListCell::Params text;
    text.value = QDSD("abc");
    std::unique_ptr<QDScrollListCell> plain(QDScrollListCell::create(text));
    auto* text_cell = dynamic_cast<QDScrollListText*>(plain.get());
    // A negative length counts as nothing to highlight, so the count ends at 0 and not at -5.
    text_cell->highlightText(2, -5);
    EXPECT_EQ(text_cell->getHighlightCount(), 0);

    struct Span
    {
        double ratio;
        std::int32_t left;
    };
    // The fill is anchored on the right and grows leftwards in a cell 100 wide. The right end
    // stays at 99; ratio 0 leaves a sliver from 98, ratio 0.25 starts at 73 and ratio 1 starts at
    // 1.
    for (const Span& s : {Span{0.25, 73}, Span{0.0, 98}, Span{1.0, 1}})
    {
        QDScrollListCell::Params p;
        p.type = "bar";
        p.width = 100;
        p.value = QDSD().with("ratio", s.ratio);
        std::unique_ptr<QDScrollListCell> cell(QDScrollListCell::create(p));
        auto* bar = dynamic_cast<QDScrollListBar*>(cell.get());
        ASSERT_NE(bar, nullptr);
        std::int32_t left = 0;
        std::int32_t right = 0;
        bar->getFillSpan(&left, &right);
        EXPECT_EQ(left, s.left) << s.ratio;
        EXPECT_EQ(right, 99) << s.ratio;
    }
}

TEST_F(ScrollListTest, CheckBoxClickCopiesTheStateToEverySelectedRow)
{
    QDScrollListCtrl* list = build("multi_select=\"true\"", R"(
        <column name="on" width="20"/>
        <column name="name" dynamic_width="true"/>)");
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 4; ++i)
    {
        QDScrollListItem::Params row;
        row.value = QDSD(i);
        QDScrollListCell::Params box;
        box.column = "on";
        box.type = "checkbox";
        box.width = 20;
        box.value = QDSD(false);
        // Row 3 alone gets a disabled box, for the last check of the test.
        box.enabled = i != 3;
        row.columns.add(box);
        QDScrollListCell::Params name;
        name.column = "name";
        name.value = QDSD("row " + std::to_string(i));
        row.columns.add(name);
        list->addRow(row);
    }
    int commits = 0;
    list->setCommitCallback([&commits](QDUICtrl*, const QDSD&) { ++commits; });
    click(list, 1);
    click(list, 2, MASK_CTL);
    ASSERT_EQ(selectedValues(list), (std::vector<int>{1, 2}));
    // The clicks that made the selection may have committed already, so the count starts again
    // here.
    commits = 0;

    std::int32_t x = 0;
    std::int32_t y = 0;
    // x is 5, so the press lands inside the 20-pixel box column; click() would use 20.
    rowPoint(list, 1, 5, &x, &y);
    mouseDown(x, y);
    // The state is read before the release, so the press alone does the work. Rows 1 and 2 are
    // selected and both change, though row 1 was the one pressed. Row 0 is not selected and keeps
    // its state. Two changed rows make one commit.
    EXPECT_TRUE(list->getItem(QDSD(1))->getColumn(0)->getValue().asBoolean());
    EXPECT_TRUE(list->getItem(QDSD(2))->getColumn(0)->getValue().asBoolean());
    EXPECT_FALSE(list->getItem(QDSD(0))->getColumn(0)->getValue().asBoolean());
    EXPECT_EQ(commits, 1);
    mouseUp(x, y);

    // A disabled box takes the click without changing.
    QDScrollListCell* disabled = list->getItem(QDSD(3))->getColumn(0);
    // True means the click was consumed, not that the state changed.
    EXPECT_TRUE(disabled->handleClick());
    EXPECT_FALSE(disabled->getValue().asBoolean());
}

TEST_F(ScrollListTest, TypeAheadGrowsOnMatchesCyclesOnOneLetterAndBacksUp)
{
    QDScrollListCtrl* list = build("");
    ASSERT_NE(list, nullptr);
    // The order matters: banana stands between the words with a, so the walk has to skip it. From
    // apple the letter leads to Avocado, then apricot, then round to apple.
    for (const char* text : {"apple", "Avocado", "banana", "apricot", "blueberry"})
    {
        list->addSimpleElement(text, ADD_POSITION_BOTTOM, QDSD(text));
    }
    list->setFocus(true);
    EXPECT_TRUE(typeChar('A'));
    EXPECT_EQ(list->getSelectedValue().asString(), "apple");
    // The same letter again walks through the rows starting with it, wrapping.
    for (const char* expected : {"Avocado", "apricot", "apple"})
    {
        typeChar('a');
        EXPECT_EQ(list->getSelectedValue().asString(), expected);
    }
    // Four presses of the letter leave one character in the string, not four: repeating a single
    // letter moves on to the next match instead of making the search text longer.
    EXPECT_EQ(wstring_to_utf8str(list->getSearchString()), "a");
    // Typing p makes ap, which apple still matches. Typing r makes apr, and apricot is the one row
    // that matches it.
    typeChar('p');
    typeChar('r');
    EXPECT_EQ(list->getSelectedValue().asString(), "apricot");
    // A letter that matches nothing is not kept.
    typeChar('z');
    EXPECT_EQ(wstring_to_utf8str(list->getSearchString()), "apr");
    // Backspace answers false although it shortens the string. The shorter ap is searched again
    // and selects apple, the first row that matches it.
    EXPECT_FALSE(key(KEY_BACKSPACE));
    EXPECT_EQ(wstring_to_utf8str(list->getSearchString()), "ap");
    EXPECT_EQ(list->getSelectedValue().asString(), "apple");
    list->onFocusLost();
    EXPECT_TRUE(list->getSearchString().empty());
}

TEST_F(ScrollListTest, PictureOfAListWithColumns)
{
    // Drawing needs GL, so without it the test is skipped rather than failed.
    if (!glReady())
    {
        GTEST_SKIP() << "no GL";
    }
    QDScrollListCtrl* list =
        build("background_visible=\"true\" draw_heading=\"true\" heading_height=\"20\"", R"(
        <column name="name" label="Name" width="150"/>
        <column name="group" label="Group" dynamic_width="true"/>)");
    ASSERT_NE(list, nullptr);
    std::vector<int> order;
    for (int i = 0; i < 40; ++i)
    {
        order.push_back(i);
    }
    fill(list, order);
    list->sortByColumn("group", true);
    list->selectNthItem(3);
    // Among rows 0 to 39 this text occurs in 1 and in 10 to 19, eleven rows. The test asks that a
    // picture was saved and compares no pixels.
    list->highlightMatchingItems("Resident 1");
    drawOneFrame(40, 40, 40);
    EXPECT_FALSE(savePicture("scroll_list").empty());
}

// A one-column list of text rows, as a combo box uses.
class ScrollListSimpleTest : public ScrollListTest
{
protected:
    // The list is made by its constructor from the factory's default parameters, without XUI and
    // without being added to a parent. The test therefore owns it, and the unique_ptr destroys it
    // at the end.
    std::unique_ptr<QDScrollListCtrl> makeList()
    {
        QDScrollListCtrl::Params p(
            QDUICtrlFactory::getInstance()->getDefaultParams<QDScrollListCtrl::Params>());
        p.name = "list";
        p.rect = QDRectBase<int>(0, 100, 100, 0);
        p.commit_on_keyboard_movement = true;
        auto list = std::make_unique<QDScrollListCtrl>(p);
        for (const char* label : {"Apple", "apricot", "Banana", "Cherry"})
        {
            list->addSimpleElement(label, ADD_POSITION_BOTTOM, QDSD());
        }
        return list;
    }
};

TEST_F(ScrollListSimpleTest, LookupsAndDeletionStayInBounds)
{
    auto list = makeList();
    EXPECT_EQ(list->getItemCount(), 4);
    EXPECT_EQ(list->getItemByLabel(""), nullptr);
    EXPECT_EQ(list->getItemByLabel("banana"), nullptr);
    ASSERT_NE(list->getItemByLabel("banana", false), nullptr);
    // A row without a value takes its label as value.
    EXPECT_EQ(list->getItem(QDSD("Cherry")), list->getAllData()[3]);
    // Valid indexes are 0 to 3. The loop tries one below them, the first one above and one far
    // above, and none may remove a row.
    for (std::int32_t index : {-1, 4, 100})
    {
        list->deleteSingleItem(index);
    }
    EXPECT_EQ(list->getItemCount(), 4);

    ASSERT_TRUE(list->selectNthItem(2));
    EXPECT_EQ(list->getLastSelectedItem(), list->getAllData()[2]);
    list->deleteSingleItem(2);
    // The last selected row is handed out as a pointer, so deleting that row has to clear it;
    // otherwise callers would receive the address of a deleted row.
    EXPECT_EQ(list->getLastSelectedItem(), nullptr);
    EXPECT_EQ(list->getFirstSelectedIndex(), -1);
    // Three rows remain, so index 3, valid before the deletion, is refused now.
    EXPECT_FALSE(list->selectNthItem(3));
}

// Cells of every text kind: tool tips, alternative texts, icon-and-text
// placement and the fatal misuse of a row's cell vector.
TEST_F(ScrollListTest, TextCellToolTipsAndIconTextPlacement)
{
    QDScrollListCell::Params long_text;
    long_text.value = QDSD("a text far wider than its narrow cell");
    long_text.width = 30;
    std::unique_ptr<QDScrollListCell> narrow(QDScrollListCell::create(long_text));
    // No tool tip was set, but 30 pixels cannot show the text, so the full text serves as the tip.
    // At a width of 1000 the text fits, and the explicit tip is then the sole reason to show one.
    EXPECT_TRUE(narrow->needsToolTip());
    EXPECT_EQ(narrow->getToolTip(), "a text far wider than its narrow cell");
    long_text.width = 1000;
    long_text.tool_tip = "explained";
    std::unique_ptr<QDScrollListCell> wide(QDScrollListCell::create(long_text));
    EXPECT_TRUE(wide->needsToolTip());
    EXPECT_EQ(wide->getToolTip(), "explained");
    wide->setToolTip("");
    EXPECT_FALSE(wide->needsToolTip());
    wide->setAltValue(QDSD(7));
    EXPECT_EQ(wide->getAltValue().asString(), "7");

    // Non-text kinds answer empty strings, not undefined values.
    QDScrollListCell::Params spacer_params;
    QDScrollListSpacer spacer(spacer_params);
    EXPECT_TRUE(spacer.getValue().isString());
    EXPECT_TRUE(spacer.getAltValue().isString());
    EXPECT_FALSE(spacer.needsToolTip());

    // An icon-and-text cell keeps its label as text and takes the value as
    // its icon; without a label the value's text is shown.
    QDScrollListCell::Params both;
    both.type = "icontext";
    both.label = "Resident";
    both.value = QDSD("white");
    both.width = 200;
    std::unique_ptr<QDScrollListCell> cell(QDScrollListCell::create(both));
    auto* icon_text = dynamic_cast<QDScrollListIconText*>(cell.get());
    ASSERT_NE(icon_text, nullptr);
    EXPECT_TRUE(icon_text->isText());
    // Both answers come from one object: the virtual getValue() reports the icon name, while the
    // qualified call reads the text kept by the base class.
    EXPECT_EQ(icon_text->getValue().asString(), "white");
    EXPECT_EQ(icon_text->QDScrollListText::getValue().asString(), "Resident");
    const std::int32_t line = icon_text->getHeight();
    const std::int32_t text_width = icon_text->getContentWidth();
    // The icon is a square as high as the line, with 4 more pixels set aside. For a line height of
    // 16 the text gets 200 - 4 - 16 = 180, and after the change of width 150 - 4 - 16 = 130.
    EXPECT_EQ(icon_text->getTextWidth(), 200 - 4 - line);
    icon_text->setWidth(150);
    EXPECT_EQ(icon_text->getTextWidth(), 150 - 4 - line);

    struct Placement
    {
        const char* name;
        QDFontGL::HAlign halign;
        std::int32_t text_left;
        std::int32_t icon_left;
    };
    const std::int32_t space = line + 4;
    // Expected positions in a cell 150 wide. Take a line height of 16, so icon and gap need 20
    // pixels, and a text 50 wide. Right alignment puts the text at 100 and the icon at 80;
    // centring puts them at 75 + 10 - 25 = 60 and 75 - 35 = 40. The text starts 20 pixels after
    // the icon either way. The casts drop the half pixel that centring can produce.
    const Placement placements[] = {
        {"left", QDFontGL::LEFT, space + 1, 1},
        {"right", QDFontGL::RIGHT, 150 - text_width, 150 - space - text_width},
        {"center", QDFontGL::HCENTER, static_cast<std::int32_t>(75.f + space * 0.5f - text_width * 0.5f),
         static_cast<std::int32_t>(75.f - (space + text_width) * 0.5f)},
    };
    for (const Placement& p : placements)
    {
        QDScrollListCell::Params aligned = both;
        aligned.width = 150;
        aligned.font_halign = p.halign;
        std::unique_ptr<QDScrollListCell> placed(QDScrollListCell::create(aligned));
        std::int32_t text_left = 0;
        std::int32_t icon_left = 0;
        dynamic_cast<QDScrollListIconText*>(placed.get())->getPlacement(&text_left, &icon_left);
        EXPECT_EQ(text_left, p.text_left) << p.name;
        EXPECT_EQ(icon_left, p.icon_left) << p.name;
    }

    // Without an icon the text starts at 1 and keeps its narrowed width.
    both.value = QDSD("");
    std::unique_ptr<QDScrollListCell> bare(QDScrollListCell::create(both));
    std::int32_t text_left = 0;
    std::int32_t icon_left = 0;
    dynamic_cast<QDScrollListIconText*>(bare.get())->getPlacement(&text_left, &icon_left);
    EXPECT_EQ(text_left, 1);
    EXPECT_EQ(bare->getValue().asString(), "");
    EXPECT_EQ(dynamic_cast<QDScrollListText*>(bare.get())->getTextWidth(), 200 - 4 - line);
}

using ScrollListDeathTest = ScrollListTest;

// The alias gives this suite a name ending in DeathTest, which GoogleTest runs ahead of the
// ordinary suites.
TEST_F(ScrollListDeathTest, SettingACellOutsideTheRowIsFatal)
{
    // The threadsafe style starts the test program again for the child process instead of going on
    // from a plain fork, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process, so the replaced fatal handler does not reach other tests.
    // EXPECT_DEATH matches the child's stderr, hence the fprintf. With one column, index 0 is the
    // sole valid one, so index 1 must end the process.
    EXPECT_DEATH(
        {
            QDError::setFatalFunction([](const std::string& message)
                                      { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
            QDScrollListItem::Params p;
            QDScrollListItem row(p);
            row.setNumColumns(1);
            QDScrollListCell::Params cell;
            row.setColumn(1, new QDScrollListSpacer(cell));
        },
        "QDScrollListItem::setColumn: bad column: 1");
}

TEST_F(ScrollListTest, IconTextCellDrawsItsIconInTheCellColour)
{
    if (!glReady())
    {
        GTEST_SKIP() << "no GL";
    }
    QDScrollListCtrl* list = build("background_visible=\"false\"", R"(
        <column name="who" width="200"/>
        <row value="1">
          <column column="who" type="icontext" label="Resident" value="white" color="1 0 0 1"/>
        </row>)");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getItemCount(), 1);
    auto* cell = dynamic_cast<QDScrollListIconText*>(list->getAllData()[0]->getColumn(0));
    ASSERT_NE(cell, nullptr);
    // Without a loaded icon the pixel check below would say nothing about the icon's colour.
    ASSERT_TRUE(cell->getIcon().notNull());
    // The frame is cleared to black and the list's background is off, so the cell's own drawing
    // stands out. The icon named white, tinted with the cell's red, should come out as pure red
    // within a tolerance of 3.
    drawOneFrame(0, 0, 0);
    const QDRectBase<int>& row = list->getAllData()[0]->getRect();
    const std::int32_t side = cell->getHeight();
    std::int32_t x = 0;
    std::int32_t y = 0;
    // The middle of the icon square, which starts 1 pixel into the cell.
    list->localPointToScreen(row.mLeft + 1 + side / 2, row.mBottom + side / 2, &x, &y);
    EXPECT_TRUE(qdtest::nearColor(pixel(x, y), qdtest::rgba(255, 0, 0, 255), 3));
    // Beyond the text nothing is drawn.
    list->localPointToScreen(row.mLeft + 190, row.mBottom + side / 2, &x, &y);
    // 190 is still inside the 200-pixel column, so this point belongs to the row but lies past its
    // text, where the black of the cleared frame must remain.
    EXPECT_TRUE(qdtest::nearColor(pixel(x, y), qdtest::rgba(0, 0, 0, 255), 3));
}

TEST_F(ScrollListTest, DraggedHeaderEdgeSnapsToContentWidth)
{
    QDControlGroup& config = qdtest::UIRoot::config();
    // The settings group is shared, and the setting may be declared already. Declaring is
    // therefore conditional, while the value is set in either case.
    if (!config.controlExists("SnapMargin"))
    {
        config.declareS32("SnapMargin", 20, "", QDControlVariable::PERSIST_NO);
    }
    config.setS32("SnapMargin", 20);
    QDScrollListCtrl* list = build("draw_heading=\"true\" heading_height=\"20\"", R"(
        <column name="a" label="A" width="100"/>
        <column name="b" label="B" width="60"/>
        <column name="c" label="C" dynamic_width="true"/>)");
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        QDScrollListItem::Params row;
        for (const char* column : {"a", "b", "c"})
        {
            QDScrollListCell::Params cell;
            cell.column = column;
            cell.value = QDSD(std::string(column) + std::to_string(i));
            row.columns.add(cell);
        }
        list->addRow(row);
    }
    list->updateColumns(true);
    // The content width is read from the column just below, so it is measured first.
    list->calcMaxContentWidth();
    QDScrollListColumn* a = list->getColumn("a");
    QDScrollListColumn* b = list->getColumn("b");
    const std::int32_t content = a->mMaxContentWidth;
    // These bounds keep the cases meaningful: even the widest proposed width, content plus 15,
    // must stay below the starting width of 100, so that the mouse drag further down really
    // narrows the column.
    ASSERT_GT(content, 20);
    ASSERT_LT(content + 15, 100);

    // Asked directly: the threshold is at most 10 pixels and the drag must
    // move toward the content width.
    struct Snap
    {
        std::int32_t width;
        std::int32_t dir;
        std::int32_t threshold;
        std::int32_t edge;
    };
    QDScrollColumnHeader* header = a->mHeader;
    const std::int32_t left = header->getRect().mLeft;
    // In order: 5 too wide and moving left snaps; 5 too narrow and moving right snaps; 5 too wide
    // and moving right goes away from the content width and keeps its edge; 15 too wide exceeds
    // the cap of 10 although 50 was asked for; 5 too wide is out of reach of a threshold of 3.
    const Snap snaps[] = {
        {content + 5, -1, 50, left + content},
        {content - 5, 1, 50, left + content},
        {content + 5, 1, 50, left + content + 5},
        {content + 15, -1, 50, left + content + 15},
        {content + 5, -1, 3, left + content + 5},
    };
    for (const Snap& s : snaps)
    {
        const QDRectBase<int> saved = header->getRect();
        QDRectBase<int> proposed = saved;
        proposed.mRight = proposed.mLeft + s.width;
        header->setRect(proposed);
        std::int32_t edge = proposed.mRight;
        // The edge goes in as the proposed position and comes back changed when it snaps. The
        // header is returned in either case, so the result alone does not tell whether a snap took
        // place. The saved rectangle is put back so that the next case starts from the same width.
        EXPECT_EQ(header->findSnapEdge(edge, QDCoordGL(s.dir, 0), QDView::SNAP_RIGHT,
                                       QDView::SNAP_PARENT_AND_SIBLINGS, s.threshold),
                  header);
        EXPECT_EQ(edge, s.edge) << s.width << " " << s.dir << " " << s.threshold;
        header->setRect(saved);
    }

    // Dragged with the mouse: within 10 pixels of the content width the
    // edge snaps to it although the snap margin is 20; B takes the rest.
    QDResizeBar* bar = header->getResizeBar();
    ASSERT_TRUE(bar->getEnabled());
    std::int32_t x = 0;
    std::int32_t y = 0;
    bar->localPointToScreen(1, bar->getRect().getHeight() / 2, &x, &y);
    ASSERT_TRUE(mouseDown(x, y));
    // The distance that takes the edge from width 100 to 6 pixels above the content width. With a
    // content width of 30 it is -64: the edge would stop at 36, snaps to 30, and B grows to 60 +
    // 100 - 30 = 130.
    const std::int32_t target = content + 6 - 100;
    hover(x - 1, y);
    hover(x + target, y);
    mouseUp(x + target, y);
    EXPECT_EQ(a->getWidth(), content);
    EXPECT_EQ(b->getWidth(), 60 + 100 - content);
}

TEST_F(ScrollListTest, HeaderImagesFocusAndLineHeight)
{
    QDScrollListCtrl* list = build("draw_heading=\"true\" heading_height=\"20\"", R"(
        <column name="icon" image="white" label="unused" width="30"/>
        <column name="name" label="Name" width="100"/>
        <row value="a"><column column="name" value="Anna"/></row>
        <row value="b"><column column="name" value="Bert"/></row>)");
    ASSERT_NE(list, nullptr);
    QDScrollColumnHeader* image_header = list->getColumn("icon")->mHeader;
    QDScrollColumnHeader* text_header = list->getColumn("name")->mHeader;
    ASSERT_TRUE(image_header && text_header);
    // An image header shows the image instead of its label.
    EXPECT_TRUE(image_header->getImageUnselected().notNull());
    EXPECT_EQ(image_header->getLabelUnselected(), "");
    EXPECT_EQ(text_header->getLabelUnselected(), "Name");
    // The scroll bar stays in front of the headers.
    EXPECT_EQ(list->getChildList()->front(), static_cast<QDView*>(list->getScrollbar()));

    EXPECT_TRUE(QDScrollListCtrl::preProcessChildNode("column"));
    EXPECT_TRUE(QDScrollListCtrl::preProcessChildNode("row"));
    EXPECT_FALSE(QDScrollListCtrl::preProcessChildNode("text"));

    // Taking focus without a selection selects the first row.
    EXPECT_FALSE(list->hasSelectedItem());
    list->setFocus(true);
    EXPECT_EQ(list->getSelectedValue().asString(), "a");
    list->selectNthItem(1);
    // Row b is selected when focus is set again, so the first row is not forced on the user.
    list->setFocus(true);
    EXPECT_EQ(list->getSelectedValue().asString(), "b");

    // The line height only grows while rows come; recomputing it starts over.
    const std::int32_t line = list->getLineHeight();
    list->clearRows();
    EXPECT_EQ(list->getLineHeight(), line);
    list->updateLineHeight();
    // Zero is therefore a possible answer for an empty list; tests that compute row positions from
    // the line height add their rows first.
    EXPECT_EQ(list->getLineHeight(), 0);
}

// A right click on a row naming an avatar or a group opens its name menu,
// whose commands act on the row's id.
class ScrollListMenuTest : public ScrollListTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the menu holder is added to its root view. The
        // callback records each URL so that a test can compare them, and it captures this, which
        // ties it to the fixture's lifetime.
        ScrollListTest::SetUp();
        mHolder = qdtest::addMenuHolder(root());
        QDUrlAction::setExecuteVNURLCallback(
            [this](const std::string& url, bool)
            {
                mExecuted.push_back(url);
                return true;
            });
    }

    void TearDown() override
    {
        // The callback and the menu container are static and would outlive the fixture: one
        // captures this, the other refers to the menus under the root view. Both are cleared
        // before the base tears the fixture down.
        QDUrlAction::setExecuteVNURLCallback(nullptr);
        QDMenuGL::sMenuContainer = nullptr;
        ScrollListTest::TearDown();
    }

    QDScrollListCtrl* buildNames()
    {
        // Three kinds of row: a usable id, a value that is not an id, and a usable id on a
        // disabled row.
        QDScrollListCtrl* list = build("", R"(
            <column name="name" width="200"/>
            <row value="11111111-2222-3333-4444-555555555555"><column column="name" value="Avatar"/></row>
            <row value="not an id"><column column="name" value="Plain"/></row>
            <row value="66666666-7777-8888-9999-000000000000" enabled="false">
              <column column="name" value="Disabled"/>
            </row>)");
        return list;
    }

    bool rightClick(QDScrollListCtrl* list, std::int32_t row)
    {
        const std::int32_t line = list->getLineHeight();
        // The point goes to the handler in the list's own coordinates, with no conversion to the
        // screen. Unlike rowPoint() it ignores the scroll position, which suffices for three rows.
        // Row 5 is below the last one and hits empty space.
        return list->handleRightMouseDown(20, list->getItemListRect().mTop - 1 - row * line - line / 2, 0);
    }

    static void run(QDContextMenu* menu, const std::string& item)
    {
        // The entry is found by name and committed directly, without a mouse click. A failed
        // assertion leaves run() alone, and the name in its message tells which entry was missing.
        auto* entry = dynamic_cast<QDMenuItemGL*>(menu->findChildView(item));
        ASSERT_NE(entry, nullptr) << item;
        entry->onCommit();
    }

    QDMenuHolderGL* mHolder = nullptr;
    std::vector<std::string> mExecuted;
};

TEST_F(ScrollListMenuTest, AvatarRowOpensTheAgentMenuWhoseCommandsUseItsId)
{
    QDScrollListCtrl* list = buildNames();
    ASSERT_NE(list, nullptr);
    const std::string id = "11111111-2222-3333-4444-555555555555";

    // Without a menu kind the click falls through, and no menu is made.
    EXPECT_FALSE(rightClick(list, 0));
    EXPECT_EQ(list->getPopupMenu(), nullptr);

    list->setContextMenu(QDScrollListCtrl::MENU_AVATAR);
    bool is_friend = false;
    // The lambda reads is_friend by reference, so changing the variable later changes the answer
    // for the next menu without a new callback.
    list->setIsFriendCallback([&is_friend](const QDUUID&) { return is_friend; });
    ASSERT_TRUE(rightClick(list, 0));
    QDContextMenu* menu = list->getPopupMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getParent(), mHolder);
    EXPECT_TRUE(menu->getVisible());
    // Not a friend yet, so adding is enabled and removing is not; the second menu expects the
    // reverse.
    EXPECT_TRUE(menu->findChildView("add_friend")->getEnabled());
    EXPECT_FALSE(menu->findChildView("remove_friend")->getEnabled());

    run(menu, "send_im");
    run(menu, "show_agent");
    run(menu, "report_abuse");
    const std::vector<std::string> expected = {"vantomere:///app/agent/" + id + "/im",
                                               "vantomere:///app/agent/" + id + "/about",
                                               "vantomere:///app/agent/" + id + "/reportAbuse"};
    EXPECT_EQ(mExecuted, expected);

    // A second menu replaces the first, which dies at the next pass.
    is_friend = true;
    // The handle is kept to watch the first menu after it has been replaced. Once that menu is
    // deleted, its raw pointer must not be followed any more, while the handle can still be asked.
    QDHandle<QDView> first = menu->getHandle();
    ASSERT_TRUE(rightClick(list, 0));
    QDContextMenu* second = list->getPopupMenu();
    ASSERT_NE(second, nullptr);
    // Deletion is deferred to the QDMortician pass below, so the first menu still holds its memory
    // here and two different addresses really mean two menus.
    EXPECT_NE(second, menu);
    EXPECT_FALSE(second->findChildView("add_friend")->getEnabled());
    EXPECT_TRUE(second->findChildView("remove_friend")->getEnabled());
    QDMortician::updateClass();
    EXPECT_TRUE(first.isDead());
    // The commands were registered only while the menu was built.
    EXPECT_EQ(QDUICtrl::CommitCallbackRegistry::instance().getValue("Url.SendIM"), nullptr);

    // A row that is not an id, a disabled row and empty space open nothing.
    EXPECT_FALSE(rightClick(list, 1));
    EXPECT_FALSE(rightClick(list, 2));
    EXPECT_FALSE(rightClick(list, 5));
    // The three refused clicks leave the earlier menu in place as the current one.
    EXPECT_EQ(list->getPopupMenu(), second);
}

TEST_F(ScrollListMenuTest, GroupRowOpensTheGroupMenu)
{
    QDScrollListCtrl* list = buildNames();
    ASSERT_NE(list, nullptr);
    list->setContextMenu(QDScrollListCtrl::MENU_GROUP);
    ASSERT_TRUE(rightClick(list, 0));
    QDContextMenu* menu = list->getPopupMenu();
    ASSERT_NE(menu, nullptr);
    // The group menu has its own entries: the message entry of the avatar menu is absent, and the
    // same row id now goes into a group URL.
    EXPECT_EQ(menu->findChildView("send_im"), nullptr);
    run(menu, "show_group");
    ASSERT_EQ(mExecuted.size(), 1u);
    EXPECT_EQ(mExecuted[0], "vantomere:///app/group/11111111-2222-3333-4444-555555555555/about");
    mExecuted.clear();
    // Groups are never reported.
    QDScrollListCtrl::reportAbuse("11111111-2222-3333-4444-555555555555", true);
    // The record was emptied just before the call, so an empty record proves that no URL was
    // issued.
    EXPECT_TRUE(mExecuted.empty());
}

// Cells whose text does not fit, or that carry a tool tip, show it over the
// cell; over the header row the header's own tool tip shows.
class ScrollListToolTipTest : public ScrollListTest
{
protected:
    void SetUp() override
    {
        ScrollListTest::SetUp();
        QDControlGroup& config = qdtest::UIRoot::config();
        for (const char* name : {"ToolTipDelay", "ToolTipFastDelay"})
        {
            // Declaring is conditional because the shared settings may hold the name already. A
            // missing delay is declared as 0.1 seconds, well under the idle second made below.
            if (!config.controlExists(name))
            {
                config.declareF32(name, 0.1f, "", QDControlVariable::PERSIST_NO);
            }
        }
        QDToolTipView::Params p;
        p.name = "tooltip view";
        p.rect = QDRectBase<int>(0, HEIGHT, WIDTH, 0);
        // The view is added to the root, and the global is a second reference to it, so TearDown()
        // resets the global before the base is torn down.
        gToolTipView = new QDToolTipView(p);
        root()->addChild(gToolTipView);
        QDToolTipMgr::deleteSingleton();
        mSavedFrameTime = QDFrameTimer::sFrameTime;
        QDFrameTimer::sFrameTime = 1000.0;
        // The order of the steps decides the idle time: the clock is put at 1000, the idle timer
        // is reset at that moment, and the clock then moves to 1001. The mouse thus counts as idle
        // for one second without any waiting.
        QDUI::getInstance()->resetMouseIdleTimer();
        QDFrameTimer::sFrameTime += 1.0;
    }

    void TearDown() override
    {
        // Later tests find a fresh manager rather than a deleted one.
        QDToolTipMgr::deleteSingleton();
        QDToolTipMgr::getInstance();
        gToolTipView = nullptr;
        // The frame time is static and was moved by hand, so the saved value goes back for later
        // tests.
        QDFrameTimer::sFrameTime = mSavedFrameTime;
        ScrollListTest::TearDown();
    }

    static std::string shownMessage()
    {
        if (!QDToolTipMgr::getInstance()->needsToolTip())
        {
            return "<none>";
        }
        // The order counts: ask whether a tool tip is wanted, let the view draw, then read the
        // message.
        gToolTipView->draw();
        std::string text;
        QDToolTipMgr::getInstance()->getToolTipMessage(text);
        return text;
    }

    double mSavedFrameTime = 0.0;
};

TEST_F(ScrollListToolTipTest, CellsThatNeedOneShowTheirToolTipOverTheCell)
{
    QDScrollListCtrl* list = build("draw_heading=\"true\" heading_height=\"20\"", R"(
        <column name="short" label="Short" width="40" tool_tip="the short column"/>
        <column name="long" label="Long" width="200"/>
        <row value="1">
          <column column="short" value="a name much too long to fit"/>
          <column column="long" value="fits"/>
        </row>
        <row value="2">
          <column column="short" value="ok"/>
          <column column="long" value="fits" tool_tip="explained"/>
        </row>)");
    ASSERT_NE(list, nullptr);
    list->updateColumns(true);
    const std::int32_t line = list->getLineHeight();
    const std::int32_t top = list->getItemListRect().mTop;
    struct Ask
    {
        std::int32_t x;
        std::int32_t y;
        bool handled;
        const char* message;
    };
    // The first column is 40 wide, so x 10 falls in it and x 100 in the second. Rows go down from
    // top, one line each, while top + 10 lies in the 20-pixel heading. A cell that needs no tool
    // tip still counts as handled, with nothing shown. The point ten lines down is under both rows
    // and is not handled.
    const Ask asks[] = {
        {10, top - line / 2, true, "a name much too long to fit"},
        {100, top - line / 2, true, "<none>"},
        {10, top - line - line / 2, true, "<none>"},
        {100, top - line - line / 2, true, "explained"},
        {10, top + 10, true, "the short column"},
        {100, top - 10 * line, false, "<none>"},
    };
    for (const Ask& a : asks)
    {
        // Each case begins without the old manager, so a tool tip left from the case before cannot
        // pass for this one's.
        QDToolTipMgr::deleteSingleton();
        EXPECT_EQ(list->handleToolTip(a.x, a.y, 0), a.handled) << a.x << "," << a.y;
        EXPECT_EQ(shownMessage(), a.message) << a.x << "," << a.y;
    }

    // The tool tip sits at the cell's top-left corner, its sticky rectangle
    // over the cell.
    QDToolTipMgr::deleteSingleton();
    list->handleToolTip(10, top - line / 2, 0);
    ASSERT_EQ(shownMessage(), "a name much too long to fit");
    QDRectBase<int> cell;
    // getCellRect() answers in the list's coordinates while the tool tip is compared in screen
    // coordinates, so the rectangle is converted first.
    list->localRectToScreen(list->getCellRect(0, 0), &cell);
    const QDToolTip* tip = QDToolTipMgr::getInstance()->getToolTip();
    ASSERT_NE(tip, nullptr);
    // The tip's left edge stands 5 pixels to the left of the cell's own edge.
    EXPECT_EQ(tip->getRect().mLeft, cell.mLeft - 5);
    EXPECT_EQ(QDToolTipMgr::getInstance()->getMouseNearRect(), cell);
}

} // namespace
