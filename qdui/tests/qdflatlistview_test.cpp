/*
 * Tests a scrolling list of panels: layout, values, mouse and key selection, focus, sorting,
 * detaching and filtering. The fixture puts a NoticeView in the window, makeList() creates a list
 * inside it, and fill() adds panels named and valued by single letters. Events go in through the
 * mouse and key helpers or through notify(). Results are read from the list's selection, from the
 * events an ItemPanel counts and from the notices NoticeView records, whose preset answer steers
 * the list in turn. A panel belongs to the list once it is accepted; refused and detached ones
 * stay with the test, which deletes them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qdcontrol.h"
#include "qdflatlistview.h"
#include "qdfocusmgr.h"
#include "qdkeyboard.h"
#include "qdlogcapture.h"
#include "qdmortician.h"
#include "qduictrlfactory.h"
#include "qduifixture.h"
#include "qdviewborder.h"

namespace
{
// An item panel that remembers the selection events it was sent, matches a
// filter when its name holds it (upper case) and agrees to be detached when
// told to.
class ItemPanel : public QDPanel
{
public:
    explicit ItemPanel(const QDPanel::Params& p) : QDPanel(p) {}

    void setValue(const QDSD& value) override
    {
        // Selection reaches a panel as a map with a selected flag; counting these events lets a
        // test see that a repeated selection sends nothing.
        if (value.has("selected"))
        {
            mSelected = value["selected"].asBoolean();
            ++mEvents;
        }
    }

    std::int32_t notify(const QDSD& info) override
    {
        // Zero means a match and 1 a miss, the reverse of the detach answer below, where 1 agrees.
        if (info.has("match_filter"))
        {
            std::string upper = getName();
            for (char& c : upper)
            {
                // toupper is undefined for negative values other than EOF, which a plain char can
                // hold, hence the cast to unsigned char.
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            return upper.find(info["match_filter"].asString()) != std::string::npos ? 0 : 1;
        }
        if (info.has("detach"))
        {
            return mDetachable ? 1 : 0;
        }
        return 0;
    }

    bool mSelected = false;
    int mEvents = 0;
    bool mDetachable = false;
};

// Records the notices its children send up and answers them with mAnswer.
class NoticeView : public QDView
{
public:
    explicit NoticeView(const QDView::Params& p) : QDView(p) {}
    std::int32_t notifyParent(const QDSD& info) override
    {
        mNotices.push_back(info);
        return mAnswer;
    }
    std::vector<QDSD> mNotices;
    // Zero says that the parent did not take the request; a test sets 1 to make it take over, as
    // with an arrow key past the end of the list.
    std::int32_t mAnswer = 0;
};

// Orders item panels by name.
class ByName : public QDFlatListView::ItemComparator
{
public:
    bool compare(const QDPanel* a, const QDPanel* b) const override { return a->getName() < b->getName(); }
};

class FlatListViewTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        qdtest::UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        qdtest::UIRoot::declare("UIScrollbarSize", TYPE_S32, QDSD(16));

        QDView::Params vp;
        vp.name = "parent";
        vp.rect = QDRectBase<int>(0, HEIGHT, WIDTH, 0);
        mParent = new NoticeView(vp);
        root()->addChild(mParent);
    }

    void TearDown() override
    {
        QDMortician::updateClass();
        qdtest::UIFixture::TearDown();
        // Item panels of lists destroyed with the fixture die at the next pass.
        QDMortician::updateClass();
    }

    template <class LIST = QDFlatListView>
    LIST* makeList(typename LIST::Params p, int height = 100)
    {
        // The parameters are a copy, so the name, rectangle and size set here do not reach the
        // caller's. The rectangle is 200 wide and starts at (10, 10).
        p.name = "list";
        p.rect = QDRectBase<int>(10, 10 + height, 210, 10);
        p.size = 16;
        LIST* list = QDUICtrlFactory::create<LIST>(p, mParent);
        if (list)
        {
            list->postBuild();
        }
        return list;
    }

    QDFlatListView* makeList(bool allow, bool multi, int height = 100)
    {
        QDFlatListView::Params p;
        p.allow_select = allow;
        p.multi_select = multi;
        return makeList<QDFlatListView>(p, height);
    }

    // The panel is returned as a plain pointer: the list owns it once it accepts it, and until
    // then the caller has to delete it.
    static ItemPanel* item(const std::string& name, int height = 20)
    {
        QDPanel::Params p(QDUICtrlFactory::getInstance()->getDefaultParams<QDPanel::Params>());
        p.name = name;
        p.rect = QDRectBase<int>(0, height, 100, 0);
        p.background_visible = true;
        // The first letter sets the red part, so neighbouring items differ in a picture: 'a' is 97
        // % 64 = 33 and gives 0.53. The largest remainder, 63, gives 0.83, still below 1.
        p.bg_alpha_color = QDUIColor(QDColor4(0.2f + 0.01f * static_cast<float>(name[0] % 64), 0.3f, 0.5f, 1.f));
        return new ItemPanel(p);
    }

    // Adds items named by the letters, valued by their names, at the bottom.
    static std::vector<ItemPanel*> fill(QDFlatListView* list, const std::string& names, int height = 20)
    {
        std::vector<ItemPanel*> items;
        for (char c : names)
        {
            items.push_back(item(std::string(1, c), height));
            list->addItem(items.back(), QDSD(std::string(1, c)));
        }
        return items;
    }

    // Names come in the order of selection, not of layout, so EDBA and ABDE are different results.
    static std::string selection(const QDFlatListView* list)
    {
        std::string names;
        for (const auto* pair : list->getSelectedItemPairs())
        {
            names += pair->first->getName();
        }
        return names;
    }

    bool click(QDPanel* panel, MASK mask = MASK_NONE)
    {
        std::int32_t x = 0;
        std::int32_t y = 0;
        // The point lies near the panel's lower left corner, so the panel has to be laid out and
        // in view before a click can hit it.
        panel->localPointToScreen(5, 5, &x, &y);
        const bool handled = mouseDown(x, y, mask);
        mouseUp(x, y, mask);
        return handled;
    }

    bool parentSaw(const std::string& action) const
    {
        for (const QDSD& notice : mParent->mNotices)
        {
            if (notice["action"].asString() == action)
            {
                return true;
            }
        }
        return false;
    }

    NoticeView* mParent = nullptr;
};
} // namespace

TEST_F(FlatListViewTest, BuildsFromXUIWithItsAttributes)
{
    QDFlatListView* list = dynamic_cast<QDFlatListView*>(
        buildFromXUI("<flat_list_view name=\"fl\" left=\"0\" bottom=\"0\" width=\"120\" height=\"80\" "
                     "allow_select=\"true\" multi_select=\"true\" item_pad=\"3\" />"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->getItemsPanel(), nullptr);
    EXPECT_EQ(list->getScrolledView(), list->getItemsPanel());
    EXPECT_TRUE(list->hasTabStop());
    EXPECT_FALSE(list->canFocusChildren());
    fill(list, "ab");
    list->selectAll();
    EXPECT_EQ(selection(list), "ab");
    // Two items of 20 with the pad of 3 between them: 20 + 3 + 20 = 43.
    EXPECT_EQ(list->getRequiredRect().getHeight(), 43);
}

TEST_F(FlatListViewTest, LaysOutVisibleItemsWithPadding)
{
    QDFlatListView::Params p;
    p.item_pad = 5;
    QDFlatListView* list = makeList<QDFlatListView>(p, 200);
    ASSERT_NE(list, nullptr);
    ItemPanel* a = item("a", 20);
    ItemPanel* b = item("b", 30);
    ItemPanel* c = item("c", 40);
    ItemPanel* d = item("d", 10);
    d->setVisible(false);
    for (ItemPanel* each : {a, b, c, d})
    {
        ASSERT_TRUE(list->addItem(each, QDSD(each->getName())));
    }
    // Padding goes between visible items: 20 + 5 + 30 + 5 + 40 = 100. The tops run down from
    // there: a at 100, b at 100 - 20 - 5 = 75, c at 75 - 30 - 5 = 40.
    EXPECT_EQ(list->getItemsRect().getHeight(), 100);
    EXPECT_EQ(a->getRect().mTop, 100);
    EXPECT_EQ(b->getRect().mTop, 75);
    EXPECT_EQ(c->getRect().mTop, 40);
    // The hidden panel takes no part in the layout: it keeps its old rectangle and width of 100,
    // while a visible one is stretched to 200.
    EXPECT_EQ(d->getRect(), QDRectBase<int>(0, 10, 100, 0));
    EXPECT_EQ(a->getRect().getWidth(), 200);
    EXPECT_FALSE(list->getNoItemsCommentTextbox()->getVisible());
    EXPECT_EQ(list->size(true), 3u);
    EXPECT_EQ(list->size(false), 4u);

    // Everything hidden: no height, the comment shows and the border hides.
    for (ItemPanel* each : {a, b, c})
    {
        each->setVisible(false);
    }
    list->rearrangeItems();
    EXPECT_EQ(list->getItemsRect().getHeight(), 0);
    EXPECT_TRUE(list->getNoItemsCommentTextbox()->getVisible());
    EXPECT_FALSE(list->getSelectionBorder()->getVisible());
}

TEST_F(FlatListViewTest, ItemsNarrowOnlyWhenContentOverflows)
{
    struct Case
    {
        int list_height;
        int expected_width;
    };
    // Three items of 20 need 60 pixels, so a list 60 high just fits them at the full width of 200;
    // at 59 the scrollbar takes 16 and leaves 184.
    const Case cases[] = {{60, 200}, {59, 184}};
    for (const Case& c : cases)
    {
        QDFlatListView* list = makeList(false, false, c.list_height);
        ASSERT_NE(list, nullptr);
        std::vector<ItemPanel*> items = fill(list, "abc");
        EXPECT_EQ(items[0]->getRect().getWidth(), c.expected_width) << c.list_height;
        EXPECT_EQ(list->getItemsRect().getWidth(), c.expected_width) << c.list_height;
    }
}

TEST_F(FlatListViewTest, AddingAndRemovingRefusesBadInput)
{
    QDFlatListView* list = makeList(true, false);
    ASSERT_NE(list, nullptr);
    std::vector<QDSD> values{QDSD("kept")};
    // An empty list leaves the vector as it was, whereas a list with items replaces its contents,
    // as the count of 3 further down shows.
    list->getValues(values);
    EXPECT_EQ(values.size(), 1u);

    ItemPanel* a = item("a");
    ItemPanel* loose = item("loose");
    // An empty list has nothing to insert after.
    EXPECT_FALSE(list->insertItemAfter(a, loose, QDSD("z")));
    EXPECT_TRUE(list->addItem(a, QDSD("a")));
    // A panel can be in the list once, whatever value comes with it. An undefined value, the
    // default position and a null panel are refused too, so the size stays 1.
    EXPECT_FALSE(list->addItem(a, QDSD("again")));
    EXPECT_FALSE(list->addItem(loose, QDSD()));
    EXPECT_FALSE(list->addItem(loose, QDSD("x"), ADD_POSITION_DEFAULT));
    EXPECT_FALSE(list->addItem(nullptr, QDSD("x")));
    EXPECT_EQ(list->size(false), 1u);

    const QDUUID id = QDUUID::generateNewID();
    ItemPanel* top = item("top");
    EXPECT_TRUE(list->addItem(top, QDSD(id), ADD_POSITION_TOP));
    ItemPanel* middle = item("middle");
    EXPECT_TRUE(list->insertItemAfter(top, middle, QDSD("m")));
    EXPECT_FALSE(list->insertItemAfter(loose, loose, QDSD("n")));
    EXPECT_FALSE(list->insertItemAfter(top, middle, QDSD("again")));
    list->getValues(values);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].asUUID(), id);
    EXPECT_EQ(values[1].asString(), "m");
    EXPECT_EQ(values[2].asString(), "a");

    EXPECT_EQ(list->getItemByValue(QDSD("m")), middle);
    EXPECT_EQ(list->getItemByValue(QDSD()), nullptr);
    EXPECT_TRUE(list->removeItemByUUID(id));
    EXPECT_FALSE(list->removeItemByUUID(id));
    EXPECT_FALSE(list->removeItem(loose));
    EXPECT_FALSE(list->removeItemByValue(QDSD()));
    EXPECT_TRUE(list->removeItem(middle));
    EXPECT_EQ(list->size(false), 1u);
    // Every attempt to add this panel was refused, so it still belongs to the test.
    delete loose;
}

TEST_F(FlatListViewTest, ValueEqualityByTypeAndContent)
{
    QDSD ab;
    ab["a"] = 1;
    ab["b"] = "x";
    QDSD ba;
    ba["b"] = "x";
    ba["a"] = 1;
    QDSD different;
    different["a"] = 1;
    different["b"] = "y";
    QDSD bigger = ab;
    bigger["c"] = true;
    const QDUUID id = QDUUID::generateNewID();
    struct Case
    {
        QDSD a;
        QDSD b;
        bool equal;
    };
    // Types must agree before contents do: the number 1 differs from the string 1, and an id from
    // its own text. Maps are equal when they hold the same keys and values, in whatever order they
    // were filled, so one extra key is enough to differ.
    const Case cases[] = {
        {ab, ba, true},
        {ab, different, false},
        {ab, bigger, false},
        {QDSD(1), QDSD("1"), false},
        {QDSD(1), QDSD(1), true},
        {QDSD(id), QDSD(id), true},
        {QDSD(id), QDSD(id.asString()), false},
        {QDSD(), QDSD(), true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(qdsds_are_equal(c.a, c.b), c.equal) << c.a.asString() << " vs " << c.b.asString();
    }

    QDFlatListView* list = makeList(true, false);
    ASSERT_NE(list, nullptr);
    ItemPanel* mapped = item("mapped");
    list->addItem(mapped, ab);
    EXPECT_EQ(list->getItemByValue(ba), mapped);
}

TEST_F(FlatListViewTest, SelectionPrimitivesAndCommits)
{
    QDFlatListView* list = makeList(true, false);
    ASSERT_NE(list, nullptr);
    int commits = 0;
    list->setCommitCallback([&commits](QDUICtrl*, const QDSD&) { ++commits; });
    list->setCommitOnSelectionChange(true);
    list->resetSelection();
    EXPECT_EQ(commits, 0);

    std::vector<ItemPanel*> items = fill(list, "abc");
    EXPECT_TRUE(list->selectItem(items[0]));
    // Selecting from code adds to the selection even with multi_select off; the single-item rule
    // shows up in the mouse handling.
    EXPECT_TRUE(list->selectItemByValue(QDSD("b")));
    EXPECT_EQ(selection(list), "ab");
    EXPECT_TRUE(items[0]->mSelected);
    EXPECT_EQ(commits, 2);
    // Selecting again changes nothing and sends nothing.
    EXPECT_TRUE(list->selectItem(items[1]));
    EXPECT_EQ(items[1]->mEvents, 1);
    EXPECT_EQ(list->getSelectedValue().asString(), "a");
    EXPECT_EQ(list->getSelectedItem(), items[0]);

    std::vector<QDSD> values{QDSD("earlier")};
    list->getSelectedValues(values);
    // getSelectedValues() appends, unlike getValues(): the earlier entry stays at index 0, and a
    // and b follow at 1 and 2.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[2].asString(), "b");
    EXPECT_TRUE(list->getSelectedUUID().isNull());

    // The selection border sits one pixel inside the current item.
    const QDRectBase<int> current = items[1]->getRect();
    EXPECT_EQ(list->getSelectionBorder()->getRect(),
              QDRectBase<int>(current.mLeft + 1, current.mTop - 1, current.mRight - 1, current.mBottom + 1));

    // Removing a selected item commits.
    EXPECT_TRUE(list->removeItem(items[0]));
    EXPECT_EQ(commits, 3);
    EXPECT_EQ(selection(list), "b");

    list->resetSelection(true);
    // The argument true suppresses the commit, though the panel is still told that it is no longer
    // selected.
    EXPECT_EQ(commits, 3);
    EXPECT_FALSE(items[1]->mSelected);
    EXPECT_EQ(list->getSelectionBorder()->getRect(), QDRectBase<int>(-1, -1, -1, -1));

    QDFlatListView* locked = makeList(false, false);
    ASSERT_NE(locked, nullptr);
    std::vector<ItemPanel*> more = fill(locked, "x");
    EXPECT_FALSE(locked->selectItem(more[0]));
    EXPECT_TRUE(locked->selectItem(more[0], false));
}

TEST_F(FlatListViewTest, MouseClicksFollowTheSelectionRules)
{
    QDFlatListView* list = makeList(true, true, 150);
    ASSERT_NE(list, nullptr);
    std::vector<ItemPanel*> items = fill(list, "ABCDE");
    items[2]->setVisible(false);
    list->rearrangeItems();

    click(items[1]);
    EXPECT_EQ(selection(list), "B");
    EXPECT_TRUE(list->hasFocus());
    // Shift selects from the last selected item to the clicked one and skips the hidden C. From B
    // to E that gives BDE; the next range starts at E and walks up, which gives EDBA.
    click(items[4], MASK_SHIFT);
    EXPECT_EQ(selection(list), "BDE");
    click(items[0], MASK_SHIFT);
    EXPECT_EQ(selection(list), "EDBA");

    // A right-click on a selected item keeps the whole selection; with control
    // it toggles the item.
    click(items[3], MASK_NONE);
    EXPECT_EQ(selection(list), "D");
    click(items[4], MASK_CTL);
    EXPECT_EQ(selection(list), "DE");
    std::int32_t x = 0;
    std::int32_t y = 0;
    items[3]->localPointToScreen(5, 5, &x, &y);
    EXPECT_TRUE(list->getItemPair(items[3]));
    // The handler is called on the panel itself, so (5, 5) is in the panel's own coordinates; the
    // list still reacts to it.
    items[3]->handleRightMouseDown(5, 5, MASK_NONE);
    EXPECT_EQ(selection(list), "DE");
    items[3]->handleRightMouseDown(5, 5, MASK_CTL);
    EXPECT_EQ(selection(list), "E");
}

TEST_F(FlatListViewTest, SingleSelectionControlClickAndKeepOne)
{
    struct Case
    {
        bool keep_one;
        std::string after_control_click;
    };
    const Case cases[] = {{false, ""}, {true, "a"}};
    for (const Case& c : cases)
    {
        QDFlatListView::Params p;
        p.allow_select = true;
        p.keep_one_selected = c.keep_one;
        QDFlatListView* list = makeList<QDFlatListView>(p);
        ASSERT_NE(list, nullptr);
        std::vector<ItemPanel*> items = fill(list, "ab");
        click(items[0]);
        // A control-click on the one selected item empties the selection unless keep_one_selected
        // is on. With multi_select off, a shift-click selects just the clicked item, so b replaces
        // a.
        click(items[0], MASK_CTL);
        EXPECT_EQ(selection(list), c.after_control_click) << c.keep_one;
        click(items[1], MASK_SHIFT);
        EXPECT_EQ(selection(list), "b") << c.keep_one;
    }
}

TEST_F(FlatListViewTest, ArrowKeysMoveAndExtendTheSelection)
{
    QDFlatListView* list = makeList(true, true, 150);
    ASSERT_NE(list, nullptr);
    std::vector<ItemPanel*> items = fill(list, "abcd");
    list->setFocus(true);

    // With nothing selected, down starts at the first item and up, at the end of this test, at the
    // last.
    EXPECT_TRUE(key(KEY_DOWN));
    EXPECT_EQ(selection(list), "a");
    EXPECT_TRUE(key(KEY_DOWN));
    EXPECT_EQ(selection(list), "b");

    click(items[1]);
    click(items[3], MASK_CTL);
    EXPECT_EQ(selection(list), "bd");
    // The first shift-arrow after a mouse selection starts again from the current item.
    EXPECT_TRUE(key(KEY_UP, MASK_SHIFT));
    // The current item is d, selected last, so b is dropped and the range grows upwards from d.
    // Going back down takes items off the far end, from dcb to dc.
    EXPECT_EQ(selection(list), "dc");
    EXPECT_TRUE(list->getArrowKeySelection());
    EXPECT_TRUE(key(KEY_UP, MASK_SHIFT));
    EXPECT_EQ(selection(list), "dcb");
    EXPECT_TRUE(key(KEY_DOWN, MASK_SHIFT));
    EXPECT_EQ(selection(list), "dc");

    list->resetSelection();
    EXPECT_TRUE(key(KEY_UP));
    EXPECT_EQ(selection(list), "d");
}

TEST_F(FlatListViewTest, ArrowKeysPastTheEndAskTheParent)
{
    QDFlatListView* list = makeList(true, false);
    ASSERT_NE(list, nullptr);
    int commits = 0;
    list->setCommitCallback([&commits](QDUICtrl*, const QDSD&) { ++commits; });
    std::vector<ItemPanel*> items = fill(list, "ab");
    list->setFocus(true);
    list->selectItem(items[0]);
    list->setCommitOnSelectionChange(true);

    mParent->mNotices.clear();
    // At the first item the list asks its parent. An answer of 0 leaves the selection alone; an
    // answer of 1 means that the parent took over, so the list clears its selection and commits
    // once.
    key(KEY_UP);
    EXPECT_TRUE(parentSaw("select_prev"));
    EXPECT_EQ(selection(list), "a");

    mParent->mAnswer = 1;
    EXPECT_FALSE(key(KEY_UP));
    EXPECT_EQ(selection(list), "");
    EXPECT_EQ(commits, 1);

    QDSD first;
    first["action"] = "select_last";
    EXPECT_EQ(list->notify(first), 1);
    EXPECT_EQ(selection(list), "b");
    mParent->mNotices.clear();
    key(KEY_DOWN);
    EXPECT_TRUE(parentSaw("select_next"));

    QDSD other;
    other["action"] = "something";
    // The result tells whether the message was handled: 0 for an unknown action, 1 for a known
    // one.
    EXPECT_EQ(list->notify(other), 0);
    QDSD rearrange;
    rearrange["rearrange"] = true;
    EXPECT_EQ(list->notify(rearrange), 1);
}

TEST_F(FlatListViewTest, EnterFiresReturnOnlyPlainWithASelection)
{
    QDFlatListView* list = makeList(true, false);
    ASSERT_NE(list, nullptr);
    int returns = 0;
    list->setReturnCallback([&returns](QDUICtrl*, const QDSD&) { ++returns; });
    std::vector<ItemPanel*> items = fill(list, "ab");
    list->setFocus(true);
    // Return needs a selected item and no modifier key: here nothing is selected, and the next try
    // holds control.
    key(KEY_RETURN);
    EXPECT_EQ(returns, 0);
    list->selectItem(items[0]);
    key(KEY_RETURN, MASK_CTL);
    EXPECT_EQ(returns, 0);
    key(KEY_RETURN);
    EXPECT_EQ(returns, 1);

    key(KEY_ESCAPE);
    EXPECT_FALSE(list->hasFocus());
}

TEST_F(FlatListViewTest, FocusShowsTheBorderAndOwnsTheEditMenu)
{
    QDFlatListView* list = makeList(true, true);
    ASSERT_NE(list, nullptr);
    std::vector<ItemPanel*> items = fill(list, "ab");
    list->setFocus(true);
    EXPECT_TRUE(list->getSelectionBorder()->getVisible());
    EXPECT_EQ(QDEditMenuHandler::gEditMenuHandler, list);
    EXPECT_TRUE(list->canSelectAll());
    QDEditMenuHandler::gEditMenuHandler->selectAll();
    EXPECT_EQ(selection(list), "ab");
    EXPECT_TRUE(items[1]->mSelected);
    drawOneFrame();
    EXPECT_FALSE(savePicture("flat_list").empty());
    list->setFocus(false);
    EXPECT_FALSE(list->getSelectionBorder()->getVisible());
    EXPECT_EQ(QDEditMenuHandler::gEditMenuHandler, nullptr);
}

TEST_F(FlatListViewTest, SortsAndMergesWithAComparator)
{
    QDFlatListView* list = makeList(true, false);
    ASSERT_NE(list, nullptr);
    std::vector<ItemPanel*> items = fill(list, "dba");
    {
        qdtest::LogCapture log;
        list->sort();
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "No comparator specified for sorting FlatListView items."));
        // Without a comparator the pairs are refused and ownership stays here, so both the panel
        // and the pair are deleted.
        QDFlatListView::pairs_list_t refused{new QDFlatListView::item_pair_t(item("q"), QDSD("q"))};
        EXPECT_FALSE(list->addItemPairs(refused));
        delete refused.front()->first;
        delete refused.front();
    }
    ByName by_name;
    list->setComparator(&by_name);
    list->sort();
    std::vector<QDSD> values;
    list->getValues(values);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].asString() + values[1].asString() + values[2].asString(), "abd");
    EXPECT_EQ(items[2]->getRect().mTop, list->getItemsRect().getHeight());

    ItemPanel* existing = items[0];
    QDFlatListView::pairs_list_t incoming{new QDFlatListView::item_pair_t(item("e"), QDSD("e")),
                                          new QDFlatListView::item_pair_t(item("c"), QDSD("c")),
                                          new QDFlatListView::item_pair_t(existing, QDSD("dup"))};
    EXPECT_TRUE(list->addItemPairs(incoming));
    // The list took over the pairs for e and c. The pair for a panel it already held was left out,
    // so that pair is deleted here, but not its panel, which the list still owns.
    delete incoming.back();
    list->getValues(values);
    std::string order;
    for (const QDSD& v : values)
    {
        order += v.asString();
    }
    EXPECT_EQ(order, "abcde");

    QDFlatListView::ItemReverseComparator reverse(by_name);
    list->setComparator(&reverse);
    list->sort();
    list->getValues(values);
    EXPECT_EQ(values.front().asString(), "e");
}

TEST_F(FlatListViewTest, ClearAndDetachTellTheParentTheNewSize)
{
    QDFlatListView* list = makeList(true, false);
    ASSERT_NE(list, nullptr);
    std::vector<ItemPanel*> items = fill(list, "abc");
    ASSERT_FALSE(mParent->mNotices.empty());
    EXPECT_EQ(mParent->mNotices.back()["action"].asString(), "size_changes");
    EXPECT_EQ(mParent->mNotices.back()["height"].asInteger(), 60);

    items[1]->mDetachable = true;
    list->selectItem(items[1]);
    // The vector serves as output: its earlier entry is gone afterwards, and it holds the panel
    // that answered 1 to the detach question.
    std::vector<QDPanel*> detached{items[0]};
    list->detachItems(detached);
    ASSERT_EQ(detached.size(), 1u);
    EXPECT_EQ(detached[0], items[1]);
    EXPECT_EQ(items[1]->getParent(), nullptr);
    EXPECT_EQ(selection(list), "");
    EXPECT_EQ(list->size(false), 2u);
    EXPECT_EQ(mParent->mNotices.back()["height"].asInteger(), 40);
    // The detached panel no longer reaches back into the list.
    items[1]->handleMouseDown(5, 5, MASK_NONE);
    EXPECT_EQ(selection(list), "");
    // The detached panel has no parent that would delete it.
    delete items[1];

    list->clear();
    EXPECT_EQ(list->size(false), 0u);
    EXPECT_EQ(list->getItemsRect().getHeight(), 0);
    EXPECT_TRUE(list->getNoItemsCommentTextbox()->getVisible());
    EXPECT_FALSE(list->getSelectionBorder()->getVisible());
}

TEST_F(FlatListViewTest, KeysScrollTheCurrentItemIntoView)
{
    QDFlatListView* list = makeList(true, false, 100);
    ASSERT_NE(list, nullptr);
    std::vector<ItemPanel*> items;
    std::string names;
    for (int i = 0; i < 50; ++i)
    {
        // Fifty consecutive characters from '0' to 'a' give unique names; at 20 pixels each the
        // content is 1000 high in a list of 100.
        names += static_cast<char>('0' + i);
    }
    items = fill(list, names);
    list->reshape(200, 100);
    QDScrollbar* bar = list->getVerticalScrollbar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->getVisible());
    EXPECT_EQ(bar->getDocPos(), 0);

    list->setFocus(true);
    key(KEY_UP);
    EXPECT_EQ(list->getSelectedItem(), items.back());
    EXPECT_EQ(bar->getDocPos(), bar->getDocPosMax());

    EXPECT_EQ(list->notify([] { QDSD s; s["action"] = "select_first"; return s; }()), 1);
    list->resetSelection();
    key(KEY_DOWN);
    EXPECT_EQ(list->getSelectedItem(), items.front());
    EXPECT_EQ(bar->getDocPos(), 0);

    // This adds to the selection, so the first selected item is still the one at the top and the
    // scroll position stays 0, although item 30 lies out of view.
    list->selectItem(items[30], true);
    list->scrollToShowFirstSelectedItem();
    EXPECT_EQ(bar->getDocPos(), 0);
}

TEST_F(FlatListViewTest, FilteredListHidesUnmatchedItemsAndExplains)
{
    QDFlatListViewEx::Params p;
    p.allow_select = true;
    p.multi_select = true;
    p.no_items_msg = "Nothing here";
    p.no_filtered_items_msg = "No match for [SEARCH_TERM]";
    QDFlatListViewEx* list = makeList<QDFlatListViewEx>(p);
    ASSERT_NE(list, nullptr);
    ByName by_name;

    // Filtering is tried before there are items or a comparator, and it finds no match.
    list->filterItems();
    EXPECT_FALSE(list->hasMatchedItems());

    list->setComparator(&by_name);
    int commits = 0;
    list->setCommitCallback([&commits](QDUICtrl*, const QDSD&) { ++commits; });
    std::vector<ItemPanel*> items{item("bobby"), item("alice"), item("robert")};
    for (ItemPanel* each : items)
    {
        list->addItem(each, QDSD(each->getName()));
    }
    list->selectAll();
    // Commits are turned on after selectAll(), so the 2 counted below come from the filter
    // deselecting alice and robert.
    list->setCommitOnSelectionChange(true);

    list->setFilterSubString("bob");
    // Of the upper-cased names only BOBBY contains BOB; ROBERT has ROB but no BOB, so it is hidden
    // too and one item of 20 pixels remains.
    EXPECT_TRUE(list->hasMatchedItems());
    EXPECT_TRUE(items[0]->getVisible());
    EXPECT_FALSE(items[1]->getVisible());
    EXPECT_FALSE(items[2]->getVisible());
    EXPECT_EQ(selection(list), "bobby");
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(list->getItemsRect().getHeight(), 20);

    list->setFilterSubString("BOB");
    EXPECT_EQ(list->getFilterSubString(), "bob");

    list->setFilterSubString("a b");
    EXPECT_FALSE(list->hasMatchedItems());
    // The search term goes into the message in URL-escaped form, with the space as %20.
    EXPECT_EQ(list->getNoItemsCommentTextbox()->getValue().asString(), "No match for a%20b");
    EXPECT_TRUE(list->getNoItemsCommentTextbox()->getVisible());

    list->setForceShowingUnmatchedItems(true);
    list->setFilterSubString("ali");
    EXPECT_TRUE(items[0]->getVisible());
    EXPECT_TRUE(items[2]->getVisible());

    list->setFilterSubString("");
    // An empty filter brings back the plain message and counts as matched.
    EXPECT_EQ(list->getNoItemsCommentTextbox()->getValue().asString(), "Nothing here");
    EXPECT_TRUE(list->hasMatchedItems());

    // Forcing has to be off again, or the failed match below would leave the item visible.
    list->setForceShowingUnmatchedItems(false);
    QDSD action;
    action["match_filter"] = "ZZZ";
    list->updateItemVisibility(items[1], action);
    EXPECT_FALSE(items[1]->getVisible());
    list->updateItemVisibility(nullptr, action);
}
