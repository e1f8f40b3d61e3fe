#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qdaccordionctrl.h"
#include "qdaccordionctrltab.h"
#include "qdcontrol.h"
#include "qdfocusmgr.h"
#include "qdfontgl.h"
#include "qdframetimer.h"
#include "qdkeyboard.h"
#include "qdpanel.h"
#include "qdrunframe.h"
#include "qdscrollbar.h"
#include "qdtextbox.h"
#include "qduictrlfactory.h"
#include "qduifixture.h"

namespace
{
constexpr int BAR = 10;
constexpr int W = 200;
constexpr int H = 150;

// Keeps the notices that reach it.
class RecordingPanel : public QDPanel
{
public:
    explicit RecordingPanel(const QDPanel::Params& p) : QDPanel(p) {}
    std::int32_t notify(const QDSD& info) override
    {
        mNotified.push_back(info["action"].asString());
        return 1;
    }
    std::int32_t notifyParent(const QDSD& info) override
    {
        mFromChildren.push_back(info);
        return 7;
    }
    std::vector<std::string> mNotified;
    std::vector<QDSD> mFromChildren;
};

class AccordionTabTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        qdtest::UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        qdtest::UIRoot::declare("UIScrollbarSize", TYPE_S32, QDSD(BAR));
    }

    // A tab W x H at (0, 0) under the root holding a panel of the given
    // height, laid out for its own size as its owner would.
    QDAccordionCtrlTab* build(int content_height, const std::string& attributes = "",
                              const std::string& title = "Title")
    {
        const std::string xml = "<accordion_tab name=\"tab\" left=\"0\" bottom=\"0\" width=\"" + std::to_string(W) +
                                "\" height=\"" + std::to_string(H) + "\" title=\"" + title + "\" " + attributes +
                                "><panel name=\"content\" width=\"196\" height=\"" +
                                std::to_string(content_height) + "\" /></accordion_tab>";
        QDAccordionCtrlTab* tab = dynamic_cast<QDAccordionCtrlTab*>(buildFromXUI(xml));
        if (tab)
        {
            tab->reshape(tab->getRect().getWidth(), tab->getRect().getHeight());
        }
        return tab;
    }

    // A tab made in code under a recording parent, with a recording content.
    QDAccordionCtrlTab* buildInCode(RecordingPanel*& parent, RecordingPanel*& content)
    {
        QDPanel::Params pp;
        pp.name = "parent";
        pp.rect = QDRectBase<int>(0, 300, 300, 0);
        parent = new RecordingPanel(pp);
        root()->addChild(parent);
        QDAccordionCtrlTab::Params tp;
        tp.name = "tab";
        tp.rect = QDRectBase<int>(0, H, W, 0);
        QDAccordionCtrlTab* tab = QDUICtrlFactory::create<QDAccordionCtrlTab>(tp, parent);
        QDPanel::Params cp;
        cp.name = "content";
        cp.rect = QDRectBase<int>(0, 100, 196, 0);
        content = new RecordingPanel(cp);
        tab->addChild(content);
        tab->reshape(W, H);
        return tab;
    }

    static QDSD action(const char* name) { return QDSD().with("action", QDSD(name)); }
};
} // namespace

TEST_F(AccordionTabTest, HeaderAndContentLayout)
{
    struct Case
    {
        const char* attributes;
        int header_height;
        QDRectBase<int> content;
    };
    const Case cases[] = {
        {"", 23, QDRectBase<int>(2, H - 25, W - 2, 2)},
        // Without a header the content starts padding top below the top.
        {"header_visible=\"false\"", 0, QDRectBase<int>(2, H - 2, W - 2, 2)},
        {"padding_left=\"5\" padding_right=\"6\" padding_top=\"7\" padding_bottom=\"8\"", 23,
         QDRectBase<int>(5, H - 30, W - 6, 8)},
    };
    for (const Case& c : cases)
    {
        QDAccordionCtrlTab* tab = build(60, c.attributes);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->getHeaderHeight(), c.header_height) << c.attributes;
        EXPECT_EQ(tab->getContentRect(W, H), c.content) << c.attributes;
        EXPECT_EQ(tab->getContentPanel()->getName(), "content");
        EXPECT_EQ(tab->getContentPanel()->getRect(), c.content) << c.attributes;
        EXPECT_EQ(tab->getExpandedHeight(), H);
        QDAccordionCtrlTab::QDAccordionCtrlTabHeader* header = tab->getHeader();
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->getName(), "dd_header");
        EXPECT_EQ(header->getVisible(), c.header_height != 0);
        EXPECT_EQ(header->getRect(), QDRectBase<int>(0, H, W, H - 23));
        EXPECT_EQ(tab->getTitle(), "Title");
        // The title starts 30 in and is centred.
        const QDRectBase<int> title = header->getTitleBox()->getRect();
        EXPECT_EQ(title.mLeft, 30);
        EXPECT_EQ(title.mRight, W);
        EXPECT_LE(std::abs((title.mTop + title.mBottom) - 23), 1);
        EXPECT_EQ(tab->getScrollbar(), nullptr);

        // Closed it is 23 high, header or not, and keeps its top.
        tab->changeOpenClose(true);
        EXPECT_EQ(tab->getRect(), QDRectBase<int>(0, H, W, H - 23));
        EXPECT_FALSE(tab->getContentPanel()->getVisible());
        tab->changeOpenClose(false);
        EXPECT_EQ(tab->getRect(), QDRectBase<int>(0, H, W, 0));
        root()->removeChild(tab);
        delete tab;
    }
}

TEST_F(AccordionTabTest, ClicksOnTheHeaderToggleAndReport)
{
    QDAccordionCtrlTab* tab = build(60);
    ASSERT_NE(tab, nullptr);
    std::vector<bool> states;
    tab->setDropDownStateChangedCallback([&](QDUICtrl* ctrl, const QDSD& v)
                                         {
                                             EXPECT_EQ(ctrl, tab);
                                             states.push_back(v.asBoolean());
                                         });
    std::vector<int> header_focus;
    tab->setFocusReceivedCallback([&](QDFocusableElement*) { header_focus.push_back(1); });

    // Below the header strip nothing toggles.
    mouseDown(50, H - 30);
    mouseUp(50, H - 30);
    EXPECT_TRUE(tab->getDisplayChildren());
    mouseDown(50, H - 5);
    mouseUp(50, H - 5);
    EXPECT_FALSE(tab->getDisplayChildren());
    EXPECT_TRUE(tab->getHeader()->hasFocus());
    EXPECT_EQ(header_focus.size(), 1u);
    // The tab is 23 high now: its header moved down with its top.
    EXPECT_EQ(tab->getRect().mBottom, H - 23);
    mouseDown(50, H - 5);
    mouseUp(50, H - 5);
    EXPECT_TRUE(tab->getDisplayChildren());
    EXPECT_EQ(states, (std::vector<bool>{false, true}));

    // Opening by code goes through the same callback; the display flag alone
    // does not.
    tab->setDisplayChildren(false);
    EXPECT_EQ(states.size(), 2u);
    EXPECT_EQ(tab->getRect().getHeight(), 23);
}

TEST_F(AccordionTabTest, HeaderlessAndFixedTabsIgnoreTheMouse)
{
    struct Case
    {
        const char* attributes;
        bool collapsible;
    };
    const Case cases[] = {{"header_visible=\"false\"", true}, {"collapsible=\"false\" expanded=\"false\"", false}};
    for (const Case& c : cases)
    {
        QDAccordionCtrlTab* tab = build(60, c.attributes);
        ASSERT_NE(tab, nullptr);
        // A tab that cannot be collapsed is open once it has content.
        EXPECT_TRUE(tab->getDisplayChildren()) << c.attributes;
        EXPECT_EQ(tab->getCollapsible(), c.collapsible);
        mouseDown(50, H - 5);
        mouseUp(50, H - 5);
        EXPECT_TRUE(tab->getDisplayChildren()) << c.attributes;
        // The keys still work while the header has focus.
        tab->getHeader()->setFocus(true);
        EXPECT_TRUE(key(KEY_RETURN)) << c.attributes;
        EXPECT_FALSE(tab->getDisplayChildren()) << c.attributes;
        root()->removeChild(tab);
        delete tab;
    }
}

TEST_F(AccordionTabTest, KeysOnAFocusedHeader)
{
    QDAccordionCtrlTab* tab = build(60);
    ASSERT_NE(tab, nullptr);
    // Without header focus the tab's keys are not the tab's.
    EXPECT_FALSE(key(KEY_RETURN));
    EXPECT_TRUE(tab->getDisplayChildren());
    tab->getHeader()->setFocus(true);

    struct Case
    {
        KEY key;
        MASK mask;
        bool open_before;
        bool handled;
        bool open_after;
    };
    const Case cases[] = {
        {KEY_RETURN, MASK_NONE, true, true, false},
        {KEY_RETURN, MASK_NONE, false, true, true},
        {KEY_LEFT, MASK_NONE, true, true, false},
        {KEY_LEFT, MASK_NONE, false, false, false},
        {KEY_SUBTRACT, MASK_NONE, true, true, false},
        {KEY_RIGHT, MASK_NONE, false, true, true},
        {KEY_RIGHT, MASK_NONE, true, false, true},
        {KEY_ADD, MASK_NONE, false, true, true},
        {KEY_RETURN, MASK_CTL, true, false, true},
        {KEY_LEFT, MASK_SHIFT, true, false, true},
        {'A', MASK_NONE, true, false, true},
    };
    for (const Case& c : cases)
    {
        if (tab->getDisplayChildren() != c.open_before)
        {
            tab->changeOpenClose(tab->getDisplayChildren());
        }
        EXPECT_EQ(key(c.key, c.mask), c.handled) << int(c.key) << " " << c.mask;
        EXPECT_EQ(tab->getDisplayChildren(), c.open_after) << int(c.key) << " " << c.mask;
    }
}

TEST_F(AccordionTabTest, UnfittedContentScrollsWithTheTabsBar)
{
    QDAccordionCtrlTab* tab = build(300, "fit_panel=\"false\"");
    ASSERT_NE(tab, nullptr);
    QDScrollbar* bar = tab->getScrollbar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->getVisible());
    EXPECT_EQ(bar->getRect(), QDRectBase<int>(W - 4 - BAR, H - 32, W - 4, 5));
    // The page is the content rectangle's height, 150 - 27.
    EXPECT_EQ(bar->getPageSize(), 123);
    EXPECT_EQ(bar->getDocSize(), 300);
    QDView* content = tab->getContentPanel();
    // Narrower by the bar, its top at the top of the content rectangle.
    EXPECT_EQ(content->getRect(), QDRectBase<int>(2, 125, W - 2 - BAR, 125 - 300));

    EXPECT_TRUE(tab->handleScrollWheel(50, 50, 2));
    EXPECT_EQ(bar->getDocPos(), 32);
    EXPECT_EQ(content->getRect().mTop, 125 + 32);
    bar->setDocPos(1000);
    // At the end the content's bottom meets the content rectangle's.
    EXPECT_EQ(content->getRect().mBottom, 2);

    // A child at the content's top asks to be shown: it comes out at the
    // top of the content rectangle, not under the header.
    QDPanel::Params cp;
    cp.name = "near_top";
    cp.rect = QDRectBase<int>(0, 300, 50, 280);
    QDPanel* near_top = new QDPanel(cp);
    content->addChild(near_top);
    tab->onUpdateScrollToChild(near_top);
    EXPECT_EQ(bar->getDocPos(), 0);
    // One near the bottom: its bottom comes to the content's bottom.
    cp.name = "near_bottom";
    cp.rect = QDRectBase<int>(0, 40, 50, 20);
    QDPanel* near_bottom = new QDPanel(cp);
    content->addChild(near_bottom);
    tab->onUpdateScrollToChild(near_bottom);
    // At 0 it lies from -155 to -135.
    EXPECT_EQ(bar->getDocPos(), 157);
    EXPECT_EQ(content->getRect().mBottom + 20, 2);

    // Closed, the bar goes; content that fits needs none.
    tab->changeOpenClose(true);
    EXPECT_FALSE(bar->getVisible());
    tab->changeOpenClose(false);
    EXPECT_TRUE(bar->getVisible());
    content->reshape(196, 100);
    tab->reshape(W, H);
    EXPECT_FALSE(bar->getVisible());
    EXPECT_EQ(bar->getDocPos(), 0);
    EXPECT_EQ(content->getRect(), QDRectBase<int>(2, 125, W - 2, 25));
    EXPECT_FALSE(tab->handleScrollWheel(50, 50, 2));

    if (glReady())
    {
        drawOneFrame();
    }
}

TEST_F(AccordionTabTest, DragHeldOverAClosedHeaderOpensItAfterASecond)
{
    qdtest::TestClock clock;
    QDFrameTimer::updateFrameTime();
    QDAccordionCtrlTab* tab = build(60, "expanded=\"false\"");
    ASSERT_NE(tab, nullptr);
    ASSERT_FALSE(tab->getDisplayChildren());
    QDAccordionCtrlTab::QDAccordionCtrlTabHeader* header = tab->getHeader();
    std::string tip;
    std::int32_t accept = 0;
    auto drag = [&]() { return header->handleDragAndDrop(50, 10, MASK_NONE, false, 0, nullptr, &accept, tip); };
    auto wait = [&](double seconds)
    {
        clock.advance(seconds);
        QDFrameTimer::updateFrameTime();
    };

    // A header made long ago does not open on the drag's first arrival.
    wait(5.0);
    EXPECT_FALSE(drag());
    EXPECT_FALSE(tab->getDisplayChildren());
    wait(0.6);
    EXPECT_FALSE(drag());
    EXPECT_FALSE(tab->getDisplayChildren());
    wait(0.5);
    EXPECT_TRUE(drag());
    EXPECT_TRUE(tab->getDisplayChildren());
    // An open tab lets drags through.
    wait(2.0);
    EXPECT_FALSE(drag());
    EXPECT_TRUE(tab->getDisplayChildren());

    // Leaving the header starts the wait over.
    tab->changeOpenClose(true);
    EXPECT_FALSE(drag());
    wait(0.8);
    header->onMouseLeave(0, 0, MASK_NONE);
    EXPECT_FALSE(header->getHover());
    wait(0.5);
    EXPECT_FALSE(drag());
    EXPECT_FALSE(tab->getDisplayChildren());
    wait(1.1);
    EXPECT_TRUE(drag());
    EXPECT_TRUE(tab->getDisplayChildren());

    // A tab that cannot be collapsed never opens by dragging.
    QDAccordionCtrlTab* fixed = build(60, "collapsible=\"false\"");
    ASSERT_NE(fixed, nullptr);
    fixed->setDisplayChildren(false);
    fixed->getHeader()->handleDragAndDrop(50, 10, MASK_NONE, false, 0, nullptr, &accept, tip);
    wait(3.0);
    fixed->getHeader()->handleDragAndDrop(50, 10, MASK_NONE, false, 0, nullptr, &accept, tip);
    EXPECT_FALSE(fixed->getDisplayChildren());
}

TEST_F(AccordionTabTest, TitlesToolTipsAndStyles)
{
    // The tool tip itself is not shown: the tool tip manager stays unmade
    // for the tests that own it.
    QDControlGroup& config = qdtest::UIRoot::config();
    if (!config.controlExists("BasicUITooltips"))
    {
        config.declareBOOL("BasicUITooltips", false, "test");
    }
    config.setBOOL("BasicUITooltips", false);

    const std::string long_title(60, 'W');
    QDAccordionCtrlTab* tab = build(60, "", long_title);
    ASSERT_NE(tab, nullptr);
    QDAccordionCtrlTab::QDAccordionCtrlTabHeader* header = tab->getHeader();
    EXPECT_EQ(header->getToolTip(), long_title);
    // The top 34 pixels answer for the header.
    EXPECT_TRUE(tab->handleToolTip(50, H - 30, MASK_NONE));

    tab->setTitle("Hats and gloves", "GLOVES");
    tab->reshape(W, H);
    EXPECT_EQ(tab->getTitle(), "Hats and gloves");
    EXPECT_EQ(header->getToolTip(), "");

    QDTextBox* title = header->getTitleBox();
    const QDFontGL* before = title->getFont();
    ASSERT_NE(before, nullptr);
    tab->setTitleFontStyle("BOLD");
    EXPECT_EQ(tab->getTitle(), "Hats and gloves");
    tab->setTitleColor(QDUIColor(QDColor4(1.f, 0.f, 0.f, 1.f)));
    tab->setSelected(true);
    EXPECT_TRUE(header->getSelected());
    tab->setSelected(false);
    EXPECT_FALSE(header->getSelected());
    if (glReady())
    {
        drawOneFrame();
    }
    config.setBOOL("BasicUITooltips", true);
}

TEST_F(AccordionTabTest, StoredStateComesBackUnlessTheUserChangedIt)
{
    QDAccordionCtrlTab* tab = build(60);
    ASSERT_NE(tab, nullptr);
    std::vector<bool> states;
    tab->setDropDownStateChangedCallback([&](QDUICtrl*, const QDSD& v) { states.push_back(v.asBoolean()); });

    EXPECT_EQ(tab->notifyChildren(action("store_state")), 1);
    tab->changeOpenClose(true);
    // A second store keeps the first state.
    EXPECT_EQ(tab->notifyChildren(action("store_state")), 1);
    EXPECT_EQ(tab->notifyChildren(action("restore_state")), 1);
    EXPECT_TRUE(tab->getDisplayChildren());
    EXPECT_EQ(states, (std::vector<bool>{false, true}));
    // Nothing stored: nothing restored.
    tab->changeOpenClose(true);
    EXPECT_EQ(tab->notifyChildren(action("restore_state")), 1);
    EXPECT_FALSE(tab->getDisplayChildren());

    // A click after the store wins over it.
    tab->notifyChildren(action("store_state"));
    mouseDown(50, H - 5);
    mouseUp(50, H - 5);
    EXPECT_TRUE(tab->getDisplayChildren());
    tab->notifyChildren(action("restore_state"));
    EXPECT_TRUE(tab->getDisplayChildren());
    // Other notices go to the children.
    EXPECT_EQ(tab->notifyChildren(action("something")), 0);
}

TEST_F(AccordionTabTest, SizeChangesResizeAnOpenTab)
{
    QDAccordionCtrl::Params ap;
    ap.name = "acc";
    ap.rect = QDRectBase<int>(0, 400, 200, 0);
    QDAccordionCtrl* acc = QDUICtrlFactory::create<QDAccordionCtrl>(ap, root());
    ASSERT_NE(acc, nullptr);
    QDAccordionCtrlTab* first = build(60);
    QDAccordionCtrlTab* second = build(60);
    acc->addCollapsibleCtrl(first);
    acc->addCollapsibleCtrl(second);
    ASSERT_EQ(second->getRect().mTop, 398 - H);

    struct Case
    {
        int height;
        bool ignore;
        int expanded;
        int shown;
    };
    const Case cases[] = {{50, false, 77, 77}, {3, false, 37, 37}, {90, true, 117, 37}};
    for (const Case& c : cases)
    {
        first->setIgnoreSizeChanges(c.ignore);
        EXPECT_EQ(first->notifyParent(action("size_changes").with("height", QDSD(c.height))), 1);
        EXPECT_EQ(first->getExpandedHeight(), c.expanded) << c.height;
        EXPECT_EQ(first->getRect().getHeight(), c.shown) << c.height;
        EXPECT_EQ(first->getRect().mTop, 398) << c.height;
        // The accordion stacked the second tab under it again.
        EXPECT_EQ(second->getRect().mTop, 398 - c.shown) << c.height;
    }
    // Shown again, the tab takes the height it was last asked for; closed by
    // its header, it keeps the height it had instead.
    first->setDisplayChildren(false);
    EXPECT_EQ(first->getRect().getHeight(), 23);
    first->setDisplayChildren(true);
    EXPECT_EQ(first->getRect().getHeight(), 117);
    first->reshape(W, 117);
    first->setRect(QDRectBase<int>(2, 398, 198, 398 - 60));
    first->changeOpenClose(true);
    first->changeOpenClose(false);
    EXPECT_EQ(first->getRect().getHeight(), 60);
}

TEST_F(AccordionTabTest, NavigationNoticesAndTheirLimits)
{
    RecordingPanel* parent = nullptr;
    RecordingPanel* content = nullptr;
    QDAccordionCtrlTab* tab = buildInCode(parent, content);
    ASSERT_EQ(tab->getContentPanel(), content);
    tab->getHeader()->setFocus(true);

    // Down on an open header goes into the content; on a closed one to the
    // next tab; Up to the previous one.
    EXPECT_TRUE(key(KEY_DOWN));
    EXPECT_EQ(content->mNotified, (std::vector<std::string>{"select_first"}));
    tab->changeOpenClose(true);
    EXPECT_TRUE(key(KEY_DOWN));
    EXPECT_TRUE(key(KEY_UP));
    ASSERT_GE(parent->mFromChildren.size(), 2u);
    EXPECT_EQ(parent->mFromChildren[parent->mFromChildren.size() - 2]["action"].asString(), "select_next");
    EXPECT_EQ(parent->mFromChildren.back()["action"].asString(), "select_prev");

    // "select_last": a closed tab focuses its header and answers 0; an open
    // one hands it to its content.
    gFocusMgr.setKeyboardFocus(nullptr);
    parent->mFromChildren.clear();
    EXPECT_EQ(tab->notify(action("select_last")), 0);
    EXPECT_TRUE(tab->getHeader()->hasFocus());
    ASSERT_FALSE(parent->mFromChildren.empty());
    EXPECT_TRUE(parent->mFromChildren.back().has("scrollToShowRect"));
    tab->changeOpenClose(false);
    EXPECT_EQ(tab->notify(action("select_last")), 0);
    EXPECT_EQ(content->mNotified.back(), "select_last");
    EXPECT_EQ(tab->notify(action("other")), 0);

    // "select_prev" from the content focuses the header and stops here.
    gFocusMgr.setKeyboardFocus(nullptr);
    parent->mFromChildren.clear();
    EXPECT_EQ(tab->notifyParent(action("select_prev")), 1);
    EXPECT_TRUE(tab->getHeader()->hasFocus());

    // Rectangles to show pass up from an open tab only.
    const QDSD show = QDSD().with("scrollToShowRect", QDRectBase<int>(0, 10, 10, 0).getValue());
    EXPECT_EQ(tab->notifyParent(show), 7);
    tab->changeOpenClose(true);
    parent->mFromChildren.clear();
    EXPECT_EQ(tab->notifyParent(show), 1);
    EXPECT_TRUE(parent->mFromChildren.empty());
    // Other actions go on up.
    EXPECT_EQ(tab->notifyParent(action("other")), 7);

    // Hiding the tab tells its parent.
    parent->mFromChildren.clear();
    tab->setVisible(false);
    ASSERT_FALSE(parent->mFromChildren.empty());
    EXPECT_EQ(parent->mFromChildren.back()["child_visibility_change"].asInteger(), 0);
}

TEST_F(AccordionTabTest, ATabOutlivesWhatItHolds)
{
    RecordingPanel* parent = nullptr;
    RecordingPanel* content = nullptr;
    QDAccordionCtrlTab* tab = buildInCode(parent, content);
    delete content;
    EXPECT_EQ(tab->getContentPanel(), nullptr);
    tab->changeOpenClose(true);
    tab->changeOpenClose(false);
    tab->reshape(W, H);
    tab->getHeader()->setFocus(true);
    // Down on an open tab with nothing in it does nothing of the tab's.
    EXPECT_FALSE(key(KEY_DOWN));
    EXPECT_EQ(tab->notify(action("select_last")), 0);

    delete tab->getHeader();
    EXPECT_EQ(tab->getHeader(), nullptr);
    EXPECT_EQ(tab->getTitle(), "");
    tab->setTitle("x");
    tab->showAndFocusHeader();
    tab->changeOpenClose(true);
    EXPECT_FALSE(tab->setFocusReceivedCallback([](QDFocusableElement*) {}).connected());
    if (glReady())
    {
        drawOneFrame();
    }

    // A tab without a parent keeps its notices to itself.
    root()->removeChild(parent);
    parent->removeChild(tab);
    EXPECT_EQ(tab->notifyParent(QDSD().with("scrollToShowRect", QDRectBase<int>(0, 1, 1, 0).getValue())), 1);
    tab->showAndFocusHeader();
    delete tab;
    delete parent;
}
