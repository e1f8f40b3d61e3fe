#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qdaccordionctrl.h"
#include "qdaccordionctrltab.h"
#include "qdcontrol.h"
#include "qdfocusmgr.h"
#include "qdframetimer.h"
#include "qdkeyboard.h"
#include "qdlogcapture.h"
#include "qdpanel.h"
#include "qdrunframe.h"
#include "qdscrollbar.h"
#include "qdtextbox.h"
#include "qduifixture.h"

namespace
{
constexpr int BAR = 10;

class AccordionTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        qdtest::UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        qdtest::UIRoot::declare("UIScrollbarSize", TYPE_S32, QDSD(BAR));
    }

    // A tab of the given height holding a panel of the given height.
    static std::string tab(const std::string& name, int height, int content_height,
                           const std::string& attributes = "")
    {
        return "<accordion_tab name=\"" + name + "\" title=\"" + name + "\" width=\"196\" height=\"" +
               std::to_string(height) + "\" " + attributes + "><panel name=\"" + name +
               "_content\" width=\"192\" height=\"" + std::to_string(content_height) +
               "\" background_visible=\"true\" background_opaque=\"true\" bg_opaque_color=\"Azure\" />"
               "</accordion_tab>";
    }

    // An accordion 200 wide at the origin.
    QDAccordionCtrl* build(int height, const std::string& tabs, const std::string& attributes = "")
    {
        const std::string xml = "<accordion name=\"acc\" left=\"0\" bottom=\"0\" width=\"200\" height=\"" +
                                std::to_string(height) + "\" " + attributes + ">" + tabs + "</accordion>";
        return dynamic_cast<QDAccordionCtrl*>(buildFromXUI(xml));
    }

    static QDAccordionCtrlTab* at(QDAccordionCtrl* acc, std::size_t i) { return acc->getTabs().at(i); }

    // Clicks the middle of a tab's header.
    void clickHeader(QDAccordionCtrlTab* tab)
    {
        std::int32_t x = 0;
        std::int32_t y = 0;
        tab->localPointToScreen(40, tab->getRect().getHeight() - 10, &x, &y);
        mouseDown(x, y);
        mouseUp(x, y);
    }

    static std::vector<std::string> order(QDAccordionCtrl* acc)
    {
        std::vector<std::string> names;
        for (const QDAccordionCtrlTab* t : acc->getTabs())
        {
            names.push_back(t->getName());
        }
        return names;
    }

    static QDSD action(const char* name) { return QDSD().with("action", QDSD(name)); }
};

class TitleOrder : public QDAccordionCtrl::QDTabComparator
{
public:
    bool compare(const QDAccordionCtrlTab* first, const QDAccordionCtrlTab* second) const override
    {
        return first->getTitle() > second->getTitle();
    }
};
} // namespace

TEST_F(AccordionTest, EmptyAccordionShowsItsHelpAndIgnoresRequests)
{
    QDAccordionCtrl* acc = build(100, "");
    ASSERT_NE(acc, nullptr);
    QDTextBox* help = acc->getHelpTextBox();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->getVisible());
    EXPECT_EQ(help->getRect(), acc->getLocalRect());
    ASSERT_NE(acc->getScrollbar(), nullptr);
    EXPECT_FALSE(acc->getScrollbar()->getVisible());

    acc->expandDefaultTab();
    acc->arrange();
    acc->reset();
    EXPECT_EQ(acc->getExpandedTab(), nullptr);
    EXPECT_EQ(acc->notifyParent(action("select_next")), 0);
    EXPECT_EQ(acc->notifyParent(action("select_prev")), 0);
    EXPECT_EQ(acc->notifyParent(action("select_current")), 0);
    EXPECT_EQ(acc->notifyParent(action("deselect_current")), 0);
    EXPECT_EQ(acc->notifyParent(action("size_changes")), 1);
    // Views that are not tabs are neither adopted nor let go.
    acc->addCollapsibleCtrl(nullptr);
    acc->addCollapsibleCtrl(help);
    acc->removeCollapsibleCtrl(help);
    EXPECT_EQ(acc->size(), 0u);
    EXPECT_EQ(help->getParent(), acc);

    // The help text follows the accordion, and a reshape that is not from
    // the parent still ends.
    acc->reshape(180, 120, false);
    EXPECT_EQ(acc->getRect(), QDRectBase<int>(0, 120, 180, 0));
    EXPECT_EQ(help->getRect(), QDRectBase<int>(0, 120, 180, 0));

    qdtest::LogCapture log;
    acc->sort();
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "No comparator specified for sorting accordion tabs."));
}

TEST_F(AccordionTest, FilterMessagesEscapeTheSearchTerm)
{
    QDAccordionCtrl* acc = build(100, "");
    ASSERT_NE(acc, nullptr);
    QDTextBox* help = acc->getHelpTextBox();
    // Until a filter is set the help shows the no-match text as written.
    EXPECT_EQ(help->getText(), "Nothing here matches [SEARCH_TERM].");
    const std::pair<const char*, const char*> cases[] = {
        {"", "There is nothing to show here."},
        {"hat", "Nothing here matches hat."},
        {"red hat", "Nothing here matches red%20hat."},
        {"a&b/c", "Nothing here matches a%26b%2Fc."},
        {"-._~", "Nothing here matches -._~."},
    };
    for (const auto& [filter, expected] : cases)
    {
        acc->setFilterSubString(filter);
        EXPECT_EQ(help->getText(), expected) << filter;
    }
}

TEST_F(AccordionTest, BuildsFromXUIInFileOrder)
{
    qdtest::LogCapture log;
    QDAccordionCtrl* acc =
        build(300, tab("a", 60, 33) + tab("b", 60, 33) + tab("c", 60, 33), "fit_parent=\"true\"");
    ASSERT_NE(acc, nullptr);
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "fit_parent works best when combined with single_expansion"));
    EXPECT_TRUE(acc->getFitParent());
    EXPECT_FALSE(acc->getSingleExpansion());
    EXPECT_EQ(order(acc), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(at(acc, 1)->getTitle(), "b");
    EXPECT_FALSE(acc->getHelpTextBox()->getVisible());
    EXPECT_EQ(acc->getExpandedTab(), at(acc, 0));
    EXPECT_EQ(at(acc, 0)->getContentPanel()->getName(), "a_content");
}

TEST_F(AccordionTest, OneTabFillsTheAccordionUnlessItFitsItsPanel)
{
    struct Case
    {
        const char* attributes;
        int height;
    };
    const Case cases[] = {{"fit_panel=\"false\"", 200 - 4}, {"fit_panel=\"true\"", 80}};
    for (const Case& c : cases)
    {
        QDAccordionCtrl* acc = build(200, tab("only", 80, 53, c.attributes));
        ASSERT_NE(acc, nullptr);
        QDAccordionCtrlTab* only = at(acc, 0);
        EXPECT_EQ(only->getRect().getHeight(), c.height) << c.attributes;
        EXPECT_EQ(only->getRect().mTop, 198) << c.attributes;
        EXPECT_EQ(only->getRect().getWidth(), 196) << c.attributes;
        root()->removeChild(acc);
        delete acc;
    }
}

TEST_F(AccordionTest, SingleExpansionKeepsOneTabOpen)
{
    // Both tabs start expanded; single expansion keeps the first and lays
    // the stack out again.
    QDAccordionCtrl* acc = build(300, tab("a", 100, 73) + tab("b", 100, 73) + tab("c", 100, 73),
                                 "single_expansion=\"true\" fit_parent=\"true\"");
    ASSERT_NE(acc, nullptr);
    QDAccordionCtrlTab* a = at(acc, 0);
    QDAccordionCtrlTab* b = at(acc, 1);
    QDAccordionCtrlTab* c = at(acc, 2);
    EXPECT_TRUE(a->getDisplayChildren());
    EXPECT_FALSE(b->getDisplayChildren());
    EXPECT_FALSE(c->getDisplayChildren());
    // The open tab fills what the closed ones leave.
    EXPECT_EQ(a->getRect(), QDRectBase<int>(2, 298, 198, 298 - 252));
    EXPECT_EQ(b->getRect(), QDRectBase<int>(2, 46, 198, 23));
    EXPECT_EQ(c->getRect(), QDRectBase<int>(2, 23, 198, 0));

    std::vector<bool> states;
    b->setDropDownStateChangedCallback([&](QDUICtrl*, const QDSD& v) { states.push_back(v.asBoolean()); });
    clickHeader(b);
    EXPECT_FALSE(a->getDisplayChildren());
    EXPECT_TRUE(b->getDisplayChildren());
    EXPECT_EQ(acc->getExpandedTab(), b);
    EXPECT_EQ(a->getRect(), QDRectBase<int>(2, 298, 198, 275));
    EXPECT_EQ(b->getRect(), QDRectBase<int>(2, 275, 198, 23));
    EXPECT_TRUE(b->getContentPanel()->getVisible());
    EXPECT_FALSE(a->getContentPanel()->getVisible());
    // The click put focus on the header and selected the tab.
    EXPECT_TRUE(b->getHeader()->hasFocus());
    EXPECT_EQ(acc->getSelectedTab(), b);
    EXPECT_TRUE(b->getHeader()->getSelected());

    // Enter closes it again: no tab stays open.
    EXPECT_TRUE(key(KEY_RETURN));
    EXPECT_EQ(acc->getExpandedTab(), nullptr);
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    EXPECT_EQ(b->getRect(), QDRectBase<int>(2, 275, 198, 252));

    acc->expandDefaultTab();
    EXPECT_EQ(acc->getExpandedTab(), a);
    EXPECT_EQ(states.size(), 2u);
}

TEST_F(AccordionTest, MultipleExpansionSharesTheRoomLeft)
{
    // Tabs that keep their content's height: each takes an equal share of
    // what is left below the tabs above, but no more than its content and
    // header need, and never less than its header.
    const std::string fixed = "fit_panel=\"false\"";
    QDAccordionCtrl* acc =
        build(300, tab("a", 57, 30, fixed) + tab("b", 227, 200, fixed) + tab("c", 227, 200, fixed) +
                       tab("d", 100, 73, fixed + " expanded=\"false\""),
              "fit_parent=\"true\"");
    ASSERT_NE(acc, nullptr);
    // y starts at 298; d's closed header is set aside for everyone.
    // a: share (298 - 2 - 23) / 3 = 91, content needs 30 + 27 = 57.
    EXPECT_EQ(at(acc, 0)->getRect(), QDRectBase<int>(2, 298, 198, 241));
    // b: (241 - 2 - 23) / 2 = 108.
    EXPECT_EQ(at(acc, 1)->getRect(), QDRectBase<int>(2, 241, 198, 133));
    // c: (133 - 2 - 23) / 1 = 108.
    EXPECT_EQ(at(acc, 2)->getRect(), QDRectBase<int>(2, 133, 198, 25));
    EXPECT_EQ(at(acc, 3)->getRect(), QDRectBase<int>(2, 25, 198, 2));
    EXPECT_FALSE(acc->getScrollbar()->getVisible());
    EXPECT_EQ(acc->getInnerRect(), QDRectBase<int>(0, 296 + 4, 200, 2));

    // An open tab with nothing in it needs only its header and margins.
    QDAccordionCtrl* hollow = build(300,
                                    tab("a", 57, 30, fixed) +
                                        "<accordion_tab name=\"empty\" title=\"empty\" width=\"196\" height=\"100\" />",
                                    "fit_parent=\"true\"");
    ASSERT_NE(hollow, nullptr);
    ASSERT_EQ(at(hollow, 1)->getContentPanel(), nullptr);
    EXPECT_EQ(at(hollow, 1)->getRect(), QDRectBase<int>(2, 241, 198, 241 - 27));

    // Without fit_parent the open tabs keep their heights and the stack
    // overflows into the scroll bar.
    QDAccordionCtrl* tall = build(300, tab("a", 57, 30, fixed) + tab("b", 227, 200, fixed) + tab("c", 227, 200, fixed));
    ASSERT_NE(tall, nullptr);
    EXPECT_EQ(at(tall, 1)->getRect().getHeight(), 227);
    EXPECT_TRUE(tall->getScrollbar()->getVisible());
}

TEST_F(AccordionTest, ScrollBarAppearsWhenTabsOverflowAndGoesWhenTheyFit)
{
    QDAccordionCtrl* acc = build(200, tab("a", 100, 73) + tab("b", 100, 73) + tab("c", 100, 73));
    ASSERT_NE(acc, nullptr);
    QDScrollbar* bar = acc->getScrollbar();
    ASSERT_TRUE(bar->getVisible());
    // 2 in from the side, 5 from top and bottom.
    EXPECT_EQ(bar->getRect(), QDRectBase<int>(200 - 2 - BAR, 195, 198, 5));
    EXPECT_EQ(bar->getDocSize(), 302);
    EXPECT_EQ(bar->getPageSize(), 200);
    // Narrower by the bar.
    EXPECT_EQ(at(acc, 0)->getRect(), QDRectBase<int>(2, 198, 198 - BAR, 98));

    // The wheel over a tab, which does not scroll itself, scrolls the stack.
    EXPECT_TRUE(scroll(50, 150, 2));
    EXPECT_EQ(bar->getDocPos(), 32);
    EXPECT_EQ(at(acc, 0)->getRect().mTop, 198 + 32);
    EXPECT_TRUE(acc->handleKeyHere(KEY_DOWN, MASK_NONE));
    EXPECT_EQ(at(acc, 2)->getRect().mBottom, 198 + 48 - 300);
    EXPECT_TRUE(acc->handleKeyHere(KEY_END, MASK_NONE));
    EXPECT_EQ(bar->getDocPos(), 102);
    EXPECT_EQ(at(acc, 2)->getRect().mBottom, 0);
    // Re-arranging with the bar up keeps the position, one short of the end.
    acc->arrange();
    EXPECT_EQ(bar->getDocPos(), 101);

    // Closing two tabs makes the stack fit: no bar, back to the top, full width.
    at(acc, 1)->changeOpenClose(true);
    at(acc, 2)->changeOpenClose(true);
    EXPECT_FALSE(bar->getVisible());
    EXPECT_EQ(bar->getDocPos(), 0);
    EXPECT_EQ(at(acc, 0)->getRect(), QDRectBase<int>(2, 198, 198, 98));
    EXPECT_EQ(at(acc, 2)->getRect(), QDRectBase<int>(2, 75, 198, 52));
    EXPECT_FALSE(scroll(50, 150, 2));
    EXPECT_FALSE(acc->handleKeyHere(KEY_DOWN, MASK_NONE));
    acc->reset();
    EXPECT_EQ(bar->getDocPos(), 0);

    // Growing the accordion shows everything too.
    at(acc, 1)->changeOpenClose(false);
    at(acc, 2)->changeOpenClose(false);
    EXPECT_TRUE(bar->getVisible());
    acc->reshape(200, 400);
    EXPECT_FALSE(bar->getVisible());
    EXPECT_EQ(at(acc, 0)->getRect().mTop, 398);
}

TEST_F(AccordionTest, KeyboardWalksTheHeadersAndScrollsThemIntoView)
{
    std::string tabs;
    for (int i = 0; i < 6; ++i)
    {
        tabs += tab("t" + std::to_string(i), 60, 33, "expanded=\"false\"");
    }
    QDAccordionCtrl* acc = build(100, tabs);
    ASSERT_NE(acc, nullptr);
    QDScrollbar* bar = acc->getScrollbar();
    ASSERT_TRUE(bar->getVisible());
    // Nothing focused yet: there is no next or previous tab.
    EXPECT_EQ(acc->notifyParent(action("select_next")), 0);

    EXPECT_EQ(at(acc, 0)->notify(action("select_first")), 1);
    EXPECT_TRUE(at(acc, 0)->getHeader()->hasFocus());
    EXPECT_EQ(acc->getSelectedTab(), at(acc, 0));
    EXPECT_EQ(acc->notifyParent(action("select_prev")), 0);

    // t4's header lies below the bottom: Down on each closed header moves to
    // the next one and brings it into view.
    for (int i = 1; i <= 4; ++i)
    {
        EXPECT_TRUE(key(KEY_DOWN));
        EXPECT_TRUE(at(acc, i)->getHeader()->hasFocus()) << i;
    }
    EXPECT_EQ(acc->getSelectedTab(), at(acc, 4));
    EXPECT_FALSE(at(acc, 0)->getHeader()->getSelected());
    EXPECT_EQ(bar->getDocPos(), 17);
    EXPECT_EQ(at(acc, 4)->getRect().mBottom, 0);

    // A hidden tab is stepped over.
    at(acc, 5)->setVisible(false);
    EXPECT_EQ(acc->notifyParent(action("select_next")), 0);
    at(acc, 5)->setVisible(true);

    // Up walks back and scrolls down until the first header shows, which
    // needs all but the top margin.
    for (int i = 3; i >= 0; --i)
    {
        EXPECT_TRUE(key(KEY_UP));
        EXPECT_TRUE(at(acc, i)->getHeader()->hasFocus()) << i;
    }
    EXPECT_EQ(bar->getDocPos(), 2);
    EXPECT_EQ(at(acc, 0)->getRect().mTop, 100);

    // Right opens; Down then goes into the content; Up from the next closed
    // header goes to the open tab's content, which hands it back.
    EXPECT_TRUE(key(KEY_RIGHT));
    EXPECT_TRUE(at(acc, 0)->getDisplayChildren());
    EXPECT_TRUE(key(KEY_LEFT));
    EXPECT_FALSE(at(acc, 0)->getDisplayChildren());
    EXPECT_TRUE(key(KEY_ADD));
    EXPECT_TRUE(at(acc, 0)->getDisplayChildren());
    EXPECT_TRUE(key(KEY_SUBTRACT));
    EXPECT_FALSE(at(acc, 0)->getDisplayChildren());

    // Focus leaving the tabs clears the selection.
    gFocusMgr.setKeyboardFocus(nullptr);
    EXPECT_EQ(acc->getSelectedTab(), nullptr);
    EXPECT_EQ(acc->notifyParent(action("deselect_current")), 0);
}

TEST_F(AccordionTest, DragNearTheEdgesScrollsFasterTheLongerItIsHeld)
{
    qdtest::TestClock clock;
    QDFrameTimer::updateFrameTime();
    std::string tabs;
    for (int i = 0; i < 20; ++i)
    {
        tabs += tab("t" + std::to_string(i), 100, 73);
    }
    QDAccordionCtrl* acc = build(200, tabs);
    ASSERT_NE(acc, nullptr);
    QDScrollbar* bar = acc->getScrollbar();
    ASSERT_TRUE(bar->getVisible());
    const std::int32_t end = 2002 - 200;
    ASSERT_EQ(bar->getDocPosMax(), end);
    clock.advance(0.1);
    QDFrameTimer::updateFrameTime();

    std::string tip;
    std::int32_t accept = 99;
    // In the middle the drag goes to the tabs and nothing scrolls.
    EXPECT_TRUE(acc->handleDragAndDrop(50, 100, MASK_NONE, false, 0, nullptr, &accept, tip));
    EXPECT_EQ(accept, 1);
    EXPECT_EQ(bar->getDocPos(), 0);
    // The top strip does nothing at the top.
    EXPECT_FALSE(acc->autoScroll(50, 195));

    if (!glReady())
    {
        GTEST_SKIP() << "the scroll rate changes as the accordion draws";
    }
    // 120 pixels a second once the accordion has drawn, 12 in a 0.1 s frame,
    // gaining 12 pixels a second every frame of the drag up to 500.
    drawOneFrame();
    EXPECT_FLOAT_EQ(acc->getAutoScrollRate(), 120.f);
    EXPECT_TRUE(acc->handleDragAndDrop(50, 5, MASK_NONE, false, 0, nullptr, &accept, tip));
    EXPECT_EQ(bar->getDocPos(), 12);
    drawOneFrame();
    EXPECT_FLOAT_EQ(acc->getAutoScrollRate(), 132.f);
    EXPECT_TRUE(acc->autoScroll(50, 5));
    EXPECT_EQ(bar->getDocPos(), 25);
    for (int i = 0; i < 40; ++i)
    {
        EXPECT_TRUE(acc->autoScroll(50, 5));
        drawOneFrame();
    }
    EXPECT_FLOAT_EQ(acc->getAutoScrollRate(), 500.f);

    // At the end the bottom strip gives up, the top strip scrolls back.
    bar->setDocPos(end);
    EXPECT_FALSE(acc->autoScroll(50, 5));
    EXPECT_TRUE(acc->autoScroll(50, 195));
    EXPECT_EQ(bar->getDocPos(), end - 50);
    // A frame without auto-scrolling starts the rate over.
    drawOneFrame();
    drawOneFrame();
    EXPECT_FLOAT_EQ(acc->getAutoScrollRate(), 120.f);
}

TEST_F(AccordionTest, SortingReordersTheStackAndCallbacksFollowTheirTabs)
{
    QDAccordionCtrl* acc = build(300, tab("a", 100, 73) + tab("b", 100, 73) + tab("c", 100, 73),
                                 "single_expansion=\"true\"");
    ASSERT_NE(acc, nullptr);
    TitleOrder order_by_title;
    acc->setTabComparator(&order_by_title);
    acc->sort();
    EXPECT_EQ(order(acc), (std::vector<std::string>{"c", "b", "a"}));
    QDAccordionCtrlTab* a = acc->getTabs().back();
    QDAccordionCtrlTab* c = acc->getTabs().front();
    EXPECT_EQ(c->getRect().mTop, 298);
    EXPECT_TRUE(a->getDisplayChildren());

    // c was added third but now stacks first: opening it keeps c open and
    // closes a.
    c->changeOpenClose(false);
    EXPECT_TRUE(c->getDisplayChildren());
    EXPECT_FALSE(a->getDisplayChildren());
    EXPECT_EQ(acc->getExpandedTab(), c);

    // After a removal the tabs below keep their own callbacks.
    QDAccordionCtrlTab* b = at(acc, 1);
    acc->removeCollapsibleCtrl(b);
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(order(acc), (std::vector<std::string>{"c", "a"}));
    a->changeOpenClose(false);
    EXPECT_TRUE(a->getDisplayChildren());
    EXPECT_FALSE(c->getDisplayChildren());
    acc->arrange();
    EXPECT_EQ(a->getRect().mTop, 298 - 23);

    // The removed tab no longer reaches the accordion, even once it is gone.
    root()->removeChild(acc);
    delete acc;
    b->changeOpenClose(b->getDisplayChildren());
    b->changeOpenClose(b->getDisplayChildren());
    delete b;
}

TEST_F(AccordionTest, DestroyedOrDetachedTabsLeaveTheStack)
{
    QDAccordionCtrl* acc = build(300, tab("a", 100, 73) + tab("b", 100, 73) + tab("c", 100, 73));
    ASSERT_NE(acc, nullptr);
    QDAccordionCtrlTab* b = at(acc, 1);
    b->notify(action("select_first"));
    ASSERT_EQ(acc->getSelectedTab(), b);
    delete b;
    EXPECT_EQ(order(acc), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(acc->getSelectedTab(), nullptr);
    acc->arrange();
    EXPECT_EQ(at(acc, 1)->getRect().mTop, 198);

    // A tab moved to another parent goes too; adding one twice stacks it once.
    QDAccordionCtrlTab* c = at(acc, 1);
    root()->addChild(c);
    EXPECT_EQ(order(acc), (std::vector<std::string>{"a"}));
    acc->addCollapsibleCtrl(c);
    acc->addCollapsibleCtrl(c);
    EXPECT_EQ(order(acc), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(c->getParent(), acc);
}

TEST_F(AccordionTest, HelpTextFollowsTheTabsVisibility)
{
    QDAccordionCtrl* acc = build(300, tab("a", 100, 73) + tab("b", 100, 73));
    ASSERT_NE(acc, nullptr);
    QDTextBox* help = acc->getHelpTextBox();
    EXPECT_FALSE(help->getVisible());
    at(acc, 0)->setVisible(false);
    EXPECT_FALSE(help->getVisible());
    at(acc, 1)->setVisible(false);
    EXPECT_TRUE(help->getVisible());
    acc->setFilterSubString("zzz");
    EXPECT_TRUE(help->getVisible());
    at(acc, 1)->setVisible(true);
    EXPECT_FALSE(help->getVisible());
    // Hidden tabs are left out of the stack.
    acc->arrange();
    EXPECT_EQ(at(acc, 1)->getRect().mTop, 298);
}

TEST_F(AccordionTest, ScrollToShowRectAndChildrenScrolledTo)
{
    QDAccordionCtrl* acc = build(200, tab("a", 100, 73) + tab("b", 100, 73) + tab("c", 100, 73));
    ASSERT_NE(acc, nullptr);
    QDScrollbar* bar = acc->getScrollbar();
    struct Case
    {
        int start;
        QDRectBase<int> rect;
        int expected;
    };
    const Case cases[] = {
        {0, QDRectBase<int>(0, 150, 100, 50), 0},
        {0, QDRectBase<int>(0, 20, 100, -30), 30},
        {50, QDRectBase<int>(0, 260, 100, 230), 0},
        {50, QDRectBase<int>(0, 230, 100, 190), 20},
        // Both edges out: the bottom wins.
        {50, QDRectBase<int>(0, 230, 100, -10), 60},
        // Only the side is out: nothing moves.
        {50, QDRectBase<int>(-5, 100, 300, 50), 50},
    };
    for (const Case& c : cases)
    {
        bar->setDocPos(c.start);
        acc->scrollToShowRect(c.rect);
        EXPECT_EQ(bar->getDocPos(), c.expected) << c.rect;
    }
    // A screen rectangle through the notice works the same.
    bar->setDocPos(0);
    EXPECT_EQ(acc->notifyParent(QDSD().with("scrollToShowRect", QDRectBase<int>(0, 20, 100, -30).getValue())), 1);
    EXPECT_EQ(bar->getDocPos(), 30);

    // A child asking to be shown: c's content starts 2 above c's bottom,
    // which lies 102 below the accordion.
    bar->setDocPos(0);
    QDView* content = at(acc, 2)->getContentPanel();
    acc->onUpdateScrollToChild(content);
    EXPECT_EQ(bar->getDocPos(), 100);
    EXPECT_EQ(at(acc, 2)->getRect().mBottom, -2);
}

TEST_F(AccordionTest, HelpTopicComesFromAnOpenTabsPanel)
{
    QDView* built = buildFromXUI(
        "<panel name=\"outer\" left=\"0\" bottom=\"0\" width=\"300\" height=\"300\" help_topic=\"outer_topic\">"
        "<accordion name=\"acc\" left=\"0\" bottom=\"0\" width=\"200\" height=\"200\" visible=\"false\">"
        "<accordion_tab name=\"t\" title=\"t\" width=\"196\" height=\"100\">"
        "<panel name=\"inner\" width=\"192\" height=\"73\" help_topic=\"inner_topic\" />"
        "</accordion_tab></accordion></panel>");
    QDPanel* outer = dynamic_cast<QDPanel*>(built);
    ASSERT_NE(outer, nullptr);
    QDAccordionCtrl* acc = outer->getChild<QDAccordionCtrl>("acc");
    ASSERT_NE(acc, nullptr);
    std::string topic;
    // The accordion is hidden, so only the open tab's panel can answer.
    EXPECT_TRUE(outer->findHelpTopic(topic));
    EXPECT_EQ(topic, "inner_topic");
    at(acc, 0)->changeOpenClose(true);
    EXPECT_TRUE(outer->findHelpTopic(topic));
    EXPECT_EQ(topic, "outer_topic");
    // An open tab that holds nothing is passed over.
    at(acc, 0)->changeOpenClose(false);
    delete at(acc, 0)->getContentPanel();
    EXPECT_TRUE(at(acc, 0)->getDisplayChildren());
    EXPECT_TRUE(outer->findHelpTopic(topic));
    EXPECT_EQ(topic, "outer_topic");
}

TEST_F(AccordionTest, DrawsHeadersAndContentInsideTheirClips)
{
    if (!glReady())
    {
        GTEST_SKIP() << "no GL on this machine";
    }
    QDAccordionCtrl* acc = build(240, tab("a", 80, 53) + tab("b", 100, 73, "expanded=\"false\"") +
                                          "<accordion_tab name=\"c\" title=\"Clothing\" width=\"196\" height=\"120\" "
                                          "fit_panel=\"false\"><panel name=\"tall\" width=\"192\" height=\"300\" "
                                          "background_visible=\"true\" background_opaque=\"true\" "
                                          "bg_opaque_color=\"Ember\" /></accordion_tab>");
    ASSERT_NE(acc, nullptr);
    QDAccordionCtrlTab* c = at(acc, 2);
    ASSERT_EQ(c->getRect(), QDRectBase<int>(2, 135, 198, 15));
    ASSERT_TRUE(c->getScrollbar()->getVisible());
    // Scrolled down, most of c's content lies above its content rectangle.
    c->getScrollbar()->setDocPos(100);
    drawOneFrame();
    savePicture("accordion");

    const std::uint32_t background = pixel(230, 100);
    const std::uint32_t a_content = pixel(100, 185);
    const std::uint32_t c_content = pixel(100, 60);
    const std::uint32_t b_header = pixel(150, 158 - 12);
    EXPECT_NE(a_content, background);
    EXPECT_NE(c_content, background);
    EXPECT_NE(c_content, a_content);
    EXPECT_NE(b_header, background);
    EXPECT_NE(b_header, c_content);
    // c's header is drawn like b's: the content does not spill over it.
    EXPECT_EQ(pixel(150, 135 - 12), b_header);

    // A selected header draws differently.
    at(acc, 1)->setSelected(true);
    drawOneFrame();
    EXPECT_NE(pixel(150, 158 - 12), b_header);
}

TEST_F(AccordionTest, OpeningPassesTheKeyToEveryTabsPanel)
{
    struct OpenCounter : public QDPanel
    {
        explicit OpenCounter(const QDPanel::Params& p) : QDPanel(p) {}
        void onOpen(const QDSD& key) override { mKeys.push_back(key.asString()); }
        std::vector<std::string> mKeys;
    };
    QDAccordionCtrl* acc = build(300, tab("a", 100, 73) + tab("b", 100, 73, "expanded=\"false\""));
    ASSERT_NE(acc, nullptr);
    std::vector<OpenCounter*> counters;
    for (QDAccordionCtrlTab* t : acc->getTabs())
    {
        delete t->getContentPanel();
        QDPanel::Params p;
        p.name = "counter";
        p.rect = QDRectBase<int>(0, 50, 100, 0);
        counters.push_back(new OpenCounter(p));
        t->addChild(counters.back());
    }
    acc->onOpen(QDSD("outfit"));
    for (const OpenCounter* counter : counters)
    {
        EXPECT_EQ(counter->mKeys, (std::vector<std::string>{"outfit"}));
    }
}

TEST_F(AccordionTest, SelectionEnabledTabsStaySelected)
{
    QDAccordionCtrl* acc = build(300, tab("a", 100, 73, "selection_enabled=\"true\"") + tab("b", 100, 73));
    ASSERT_NE(acc, nullptr);
    at(acc, 0)->showAndFocusHeader();
    EXPECT_EQ(acc->getSelectedTab(), at(acc, 0));
    EXPECT_TRUE(at(acc, 0)->getHeader()->getSelected());
    gFocusMgr.setKeyboardFocus(nullptr);
    EXPECT_EQ(acc->getSelectedTab(), at(acc, 0));
    EXPECT_TRUE(at(acc, 0)->getHeader()->getSelected());
    // Another tab taking focus takes the selection.
    at(acc, 1)->showAndFocusHeader();
    EXPECT_EQ(acc->getSelectedTab(), at(acc, 1));
    EXPECT_FALSE(at(acc, 0)->getHeader()->getSelected());
}

TEST_F(AccordionTest, DragHeldOverAClosedHeaderOpensItThroughTheAccordion)
{
    qdtest::TestClock clock;
    QDFrameTimer::updateFrameTime();
    QDAccordionCtrl* acc =
        build(300, tab("a", 100, 73) + tab("b", 100, 73) + tab("c", 100, 73), "single_expansion=\"true\"");
    ASSERT_NE(acc, nullptr);
    QDAccordionCtrlTab* b = at(acc, 1);
    ASSERT_FALSE(b->getDisplayChildren());
    const std::int32_t y = b->getRect().mTop - 10;
    std::string tip;
    std::int32_t accept = 0;
    auto drag = [&]() { acc->handleDragAndDrop(100, y, MASK_NONE, false, 0, nullptr, &accept, tip); };

    drag();
    clock.advance(0.9);
    QDFrameTimer::updateFrameTime();
    drag();
    EXPECT_FALSE(b->getDisplayChildren());
    clock.advance(0.2);
    QDFrameTimer::updateFrameTime();
    drag();
    // Opened like a click: the open tab is the only one.
    EXPECT_TRUE(b->getDisplayChildren());
    EXPECT_FALSE(at(acc, 0)->getDisplayChildren());
    EXPECT_EQ(b->getRect().mTop, 298 - 23);
}
