#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qdbutton.h"
#include "qdcontrol.h"
#include "qdcustombuttoniconctrl.h"
#include "qdeventtimer.h"
#include "qdfocusmgr.h"
#include "qdfontgl.h"
#include "qdframetimer.h"
#include "qdiconctrl.h"
#include "qdkeyboard.h"
#include "qdlogcapture.h"
#include "qdmortician.h"
#include "qdrunframe.h"
#include "qdtabcontainer.h"
#include "qdtextbox.h"
#include "qduictrlfactory.h"
#include "qduifixture.h"

namespace
{
class TabContainerTest : public qdtest::UIFixture
{
protected:
    void TearDown() override
    {
        qdtest::UIFixture::TearDown();
        // Flash timers of destroyed tab buttons are reclaimed at their next
        // tick: let it come.
        qdtest::TestClock clock;
        clock.advance(60.0);
        QDEventTimer::updateClass();
    }

    void SetUp() override
    {
        qdtest::UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        const std::pair<const char*, int> settings[] = {
            {"ButtonHeight", 20},        {"UITabPadding", 10},           {"UITabCntrArrowBtnSize", 16},
            {"UITabCntrvArrowBtnSize", 16}, {"UITabCntrvPad", 2},        {"UITabCntrTabHPad", 4},
            {"UITabCntrTabPartialWidth", 0}, {"UITabCntrButtonPanelOverlap", 0}, {"UITabCntrVertTabMinWidth", 80}};
        QDControlGroup& config = qdtest::UIRoot::config();
        for (const auto& [name, value] : settings)
        {
            if (config.controlExists(name))
            {
                config.setS32(name, value);
            }
            else
            {
                config.declareS32(name, value, "test");
            }
        }
    }

    // A container of the given width, 100 high, with tabs of exactly 40
    // pixels (short labels under the minimum width) named p0, p1, ...
    QDTabContainer* build(int width, int tabs, const std::string& attributes = "")
    {
        std::string xml = "<tab_container name=\"tabs\" left=\"0\" bottom=\"0\" width=\"" + std::to_string(width) +
                          "\" height=\"100\" tab_height=\"20\" tab_min_width=\"40\" tab_max_width=\"60\" " +
                          attributes + ">";
        for (int i = 0; i < tabs; ++i)
        {
            xml += "<panel name=\"p" + std::to_string(i) + "\" label=\"" + std::to_string(i) + "\"/>";
        }
        xml += "</tab_container>";
        return dynamic_cast<QDTabContainer*>(buildFromXUI(xml));
    }

    static QDRectBase<int> rectOf(QDView* view) { return view->getRect(); }
};
} // namespace

TEST_F(TabContainerTest, SelectionCallbacksAndRemoval)
{
    QDTabContainer* tabs = build(400, 3);
    ASSERT_NE(nullptr, tabs);
    ASSERT_EQ(3, tabs->getTabCount());
    EXPECT_EQ(0, tabs->getCurrentPanelIndex());
    EXPECT_EQ(120, tabs->getTotalTabWidth());
    EXPECT_EQ("htab_p1", tabs->getTabButton(1)->getName());

    std::vector<std::string> committed;
    tabs->setCommitCallback([&](QDUICtrl*, const QDSD& value) { committed.push_back(value.asString()); });
    boost::signals2::connection refuse_p1 =
        tabs->setValidateCallback([](QDUICtrl*, const QDSD& value) { return value.asString() != "p1"; });

    EXPECT_FALSE(tabs->selectTab(1));
    EXPECT_FALSE(tabs->selectTab(3));
    EXPECT_FALSE(tabs->selectTab(-1));
    EXPECT_EQ(0, tabs->getCurrentPanelIndex());
    // The refused tab is skipped.
    tabs->selectNextTab();
    EXPECT_EQ(2, tabs->getCurrentPanelIndex());
    tabs->selectNextTab();
    EXPECT_EQ(0, tabs->getCurrentPanelIndex());
    tabs->selectPrevTab();
    EXPECT_EQ(2, tabs->getCurrentPanelIndex());
    EXPECT_EQ((std::vector<std::string>{"p2", "p0", "p2"}), committed);
    EXPECT_TRUE(tabs->getPanelByName("p2")->getVisible());
    EXPECT_FALSE(tabs->getPanelByName("p0")->getVisible());
    EXPECT_TRUE(tabs->getTabButton(2)->getToggleState());

    {
        qdtest::LogCapture log;
        EXPECT_FALSE(tabs->selectTabByName("nothing"));
        EXPECT_TRUE(log.contains("QDTabContainer::selectTabByName(nothing) failed"));
    }

    // Removing the current last tab selects the one before, through the
    // callbacks again.
    refuse_p1.disconnect();
    QDPanel* last = tabs->getPanelByIndex(2);
    committed.clear();
    tabs->removeTabPanel(last);
    EXPECT_EQ(2, tabs->getTabCount());
    EXPECT_EQ(80, tabs->getTotalTabWidth());
    EXPECT_EQ(nullptr, last->getParent());
    delete last;
    EXPECT_EQ((std::vector<std::string>{"p1"}), committed);

    // Removing every tab leaves the panels to their owner.
    std::vector<QDPanel*> panels;
    for (std::int32_t i = 0; i < tabs->getTabCount(); ++i)
    {
        panels.push_back(tabs->getPanelByIndex(i));
    }
    tabs->deleteAllTabs();
    for (QDPanel* panel : panels)
    {
        EXPECT_EQ(nullptr, panel->getParent());
        delete panel;
    }
    EXPECT_EQ(nullptr, tabs->getCurrentPanel());
    EXPECT_EQ(-1, tabs->getCurrentPanelIndex());
    EXPECT_EQ(-1, tabs->getPanelIndexByTitle("0"));
    tabs->selectNextTab();
    tabs->selectPrevTab();
    EXPECT_EQ(0, tabs->getTotalTabWidth());
}

TEST_F(TabContainerTest, ButtonsKeepTheirTabAfterEarlierTabsAreRemoved)
{
    QDTabContainer* tabs = build(400, 4);
    ASSERT_NE(nullptr, tabs);
    QDPanel* p3 = tabs->getPanelByName("p3");
    QDButton* p3_button = tabs->getTabButton(3);
    QDPanel* p0 = tabs->getPanelByIndex(0);
    tabs->selectTab(2);
    tabs->removeTabPanel(p0);
    delete p0;
    // The current tab is still p2, now at index 1.
    EXPECT_EQ("p2", tabs->getCurrentPanel()->getName());
    p3_button->onCommit();
    EXPECT_EQ(p3, tabs->getCurrentPanel());
    EXPECT_EQ(2, tabs->getCurrentPanelIndex());
    EXPECT_EQ(2, tabs->getPanelIndexByTitle("3"));
}

TEST_F(TabContainerTest, KeysMoveBetweenTabs)
{
    QDTabContainer* tabs = build(400, 3);
    ASSERT_NE(nullptr, tabs);
    EXPECT_TRUE(tabs->handleKeyHere(KEY_RIGHT, MASK_ALT));
    EXPECT_EQ(1, tabs->getCurrentPanelIndex());
    // With focus inside the page, plain arrows are the page's own.
    gFocusMgr.setKeyboardFocus(nullptr);
    EXPECT_TRUE(tabs->handleKeyHere(KEY_LEFT, 0));
    EXPECT_EQ(0, tabs->getCurrentPanelIndex());
    // Down on a top strip moves focus into the page, not to another tab.
    EXPECT_TRUE(tabs->handleKeyHere(KEY_DOWN, 0));
    EXPECT_EQ(0, tabs->getCurrentPanelIndex());
    EXPECT_FALSE(tabs->handleKeyHere('A', 0));
}

TEST_F(TabContainerTest, StripScrollingLimitsAndArrows)
{
    // Six tabs of 40 in 150: room for the walk is 150 - 4 - 4 x 16 = 82.
    qdtest::TestClock clock;
    QDFrameTimer::updateFrameTime();
    QDTabContainer* tabs = build(150, 6);
    ASSERT_NE(nullptr, tabs);
    ASSERT_NE(nullptr, tabs->getNextArrowBtn());
    EXPECT_EQ(4, tabs->getMaxScrollPos());
    EXPECT_EQ(0, tabs->getScrollPos());

    tabs->onNextBtn();
    EXPECT_EQ(1, tabs->getScrollPos());
    EXPECT_EQ(1, tabs->getCurrentPanelIndex());
    tabs->onJumpLastBtn();
    EXPECT_EQ(4, tabs->getScrollPos());
    tabs->onJumpFirstBtn();
    EXPECT_EQ(0, tabs->getScrollPos());
    EXPECT_EQ(1, tabs->getCurrentPanelIndex());

    // Held: one step per 0.4 s; the release selects but does not scroll.
    clock.advance(0.5);
    QDFrameTimer::updateFrameTime();
    tabs->onNextBtnHeld();
    EXPECT_EQ(1, tabs->getScrollPos());
    EXPECT_EQ(2, tabs->getCurrentPanelIndex());
    clock.advance(0.3);
    QDFrameTimer::updateFrameTime();
    tabs->onNextBtnHeld();
    EXPECT_EQ(1, tabs->getScrollPos());
    EXPECT_EQ(2, tabs->getCurrentPanelIndex());
    // The release selects without a step of its own; the selection alone
    // brings tab 3 into view.
    tabs->onNextBtn();
    EXPECT_EQ(2, tabs->getScrollPos());
    EXPECT_EQ(3, tabs->getCurrentPanelIndex());

    // The right offset moves the next arrow and comes back.
    const QDRectBase<int> next_place = rectOf(tabs->getNextArrowBtn());
    tabs->setRightTabBtnOffset(11);
    EXPECT_EQ(next_place.mLeft - 11, rectOf(tabs->getNextArrowBtn()).mLeft);
    tabs->setRightTabBtnOffset(0);
    EXPECT_EQ(next_place.mLeft, rectOf(tabs->getNextArrowBtn()).mLeft);

    // However narrow, the limit stays below the tab count.
    tabs->reshape(20, 100);
    EXPECT_EQ(5, tabs->getMaxScrollPos());
    // Wide enough: no scrolling at all.
    tabs->reshape(400, 100);
    EXPECT_EQ(0, tabs->getMaxScrollPos());
    EXPECT_EQ(0, tabs->getScrollPos());
}

TEST_F(TabContainerTest, DrawingPlacesButtonsAndShowsArrowsOnlyWhenNeeded)
{
    if (!glReady())
    {
        GTEST_SKIP() << "no GL on this machine";
    }
    QDTabContainer* fits = build(400, 3);
    QDTabContainer* hidden = build(150, 6, "hide_scroll_arrows=\"true\"");
    QDTabContainer* scrolled = build(150, 6);
    ASSERT_TRUE(fits && hidden && scrolled);
    hidden->translate(0, 110);
    scrolled->translate(0, 220);
    drawOneFrame();
    EXPECT_FALSE(fits->getPrevArrowBtn()->getVisible());
    EXPECT_EQ(5, rectOf(fits->getTabButton(0)).mLeft);
    EXPECT_EQ(45, rectOf(fits->getTabButton(1)).mLeft);
    EXPECT_FALSE(hidden->getNextArrowBtn()->getVisible());
    EXPECT_TRUE(scrolled->getNextArrowBtn()->getVisible());
    EXPECT_TRUE(scrolled->getJumpNextArrowBtn()->getVisible());
    EXPECT_EQ(33, rectOf(scrolled->getTabButton(0)).mLeft);

    // Clicking a tab selects it; dragging along the strip selects each tab
    // passed over; the page takes focus at the release.
    mouseDown(50, 90);
    EXPECT_EQ(fits, gFocusMgr.getMouseCapture());
    mouseUp(50, 90);
    EXPECT_EQ(1, fits->getCurrentPanelIndex());
    EXPECT_EQ(nullptr, gFocusMgr.getMouseCapture());
    mouseDown(50, 90);
    hover(10, 90);
    EXPECT_EQ(0, fits->getCurrentPanelIndex());
    hover(90, 90);
    EXPECT_EQ(2, fits->getCurrentPanelIndex());
    mouseUp(90, 90);
    EXPECT_EQ(nullptr, gFocusMgr.getMouseCapture());
    savePicture("tabcontainer");
}

TEST_F(TabContainerTest, DraggingOverATabOpensItAfterADwell)
{
    QDTabContainer* tabs = build(400, 3, "open_tabs_on_drag_and_drop=\"true\"");
    ASSERT_NE(nullptr, tabs);
    // Place the buttons as a draw would, without needing GL.
    for (int i = 0; i < 3; ++i)
    {
        tabs->getTabButton(i)->translate(5 + 40 * i - rectOf(tabs->getTabButton(i)).mLeft, 0);
        tabs->getTabButton(i)->setVisible(true);
    }
    tabs->enableTabButton(1, false);
    qdtest::TestClock clock;
    QDFrameTimer::updateFrameTime();
    std::int32_t accept = 0;
    std::string tip;
    auto drag = [&](int x) { tabs->handleDragAndDrop(x, 90, 0, false, 0, nullptr, &accept, tip); };

    drag(90);
    clock.advance(0.3);
    QDFrameTimer::updateFrameTime();
    drag(90);
    EXPECT_EQ(0, tabs->getCurrentPanelIndex());
    clock.advance(0.3);
    QDFrameTimer::updateFrameTime();
    drag(90);
    EXPECT_EQ(2, tabs->getCurrentPanelIndex());

    // A disabled tab is never opened.
    drag(50);
    clock.advance(0.6);
    QDFrameTimer::updateFrameTime();
    drag(50);
    EXPECT_EQ(2, tabs->getCurrentPanelIndex());
}

TEST_F(TabContainerTest, FlashingPlaceholdersAndAContainerWithoutArrows)
{
    QDTabContainer* tabs = build(400, 2, "enable_tabs_flashing=\"true\"");
    ASSERT_NE(nullptr, tabs);
    QDPanel* p0 = tabs->getPanelByIndex(0);
    tabs->setTabPanelFlashing(p0, true);
    EXPECT_TRUE(tabs->getTabPanelFlashing(p0));
    tabs->setTabPanelFlashing(p0, false);
    EXPECT_FALSE(tabs->getTabPanelFlashing(p0));
    EXPECT_FALSE(tabs->getTabPanelFlashing(nullptr));

    // A placeholder tab keeps its text box after the tab is gone.
    QDView* built = buildFromXUI("<tab_container name=\"ph\" width=\"200\" height=\"0\" tab_height=\"20\">"
                                 "<placeholder name=\"wait\" label=\"Loading\"/></tab_container>");
    QDTabContainer* zero = dynamic_cast<QDTabContainer*>(built);
    ASSERT_NE(nullptr, zero);
    // Made with no height: no arrows yet, and nothing dereferences them.
    EXPECT_EQ(nullptr, zero->getPrevArrowBtn());
    ASSERT_NE(nullptr, zero->getPlaceholderText(0));
    EXPECT_EQ("Loading", zero->getPlaceholderText(0)->getName());
    zero->handleMouseDown(5, 5, 0);
    zero->handleHover(5, 5, 0);
    zero->handleMouseUp(5, 5, 0);
    zero->onNextBtn();
    zero->setRightTabBtnOffset(11);
    QDPanel* wait = zero->getPanelByIndex(0);
    zero->removeTabPanel(wait);
    delete wait;
    EXPECT_NE(nullptr, zero->getChildView("Loading", false));
    zero->reshape(200, 100);
    EXPECT_NE(nullptr, zero->getPrevArrowBtn());
}

namespace
{
QDIconCtrl* makeIcon(const std::string& name)
{
    QDIconCtrl::Params p;
    p.name = name;
    p.image_name = "white";
    p.rect = QDRectBase<int>(0, 10, 10, 0);
    return QDUICtrlFactory::create<QDIconCtrl>(p);
}
} // namespace

TEST_F(TabContainerTest, IconTabsHoldTheirIconInsideTheButtonAndGrowForIt)
{
    QDView* built = buildFromXUI(
        "<tab_container name=\"chats\" left=\"0\" bottom=\"0\" width=\"500\" height=\"100\" tab_height=\"20\" "
        "tab_min_width=\"40\" tab_max_width=\"300\" use_custom_icon_ctrl=\"true\" tab_icon_ctrl_pad=\"2\">"
        "<panel name=\"a\" label=\"Nearby chat\"/><panel name=\"b\" label=\"A long conversation\"/>"
        "</tab_container>");
    auto* tabs = dynamic_cast<QDTabContainer*>(built);
    ASSERT_NE(tabs, nullptr);
    EXPECT_TRUE(tabs->getUseCustomIconCtrl());
    auto* button = dynamic_cast<QDCustomButtonIconCtrl*>(tabs->getTabButton(1));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getIconCtrlPad(), 2);
    EXPECT_EQ(button->getIcon(), nullptr);
    EXPECT_EQ(button->getIconAlignment(), QDFontGL::HCENTER);
    const QDFontGL* font = QDFontGL::getFontSansSerifSmall();
    const std::int32_t plain_width = button->getRect().getWidth();
    EXPECT_EQ(plain_width, font->getWidth(std::string("A long conversation")) + 10);
    const std::int32_t total = tabs->getTotalTabWidth();

    QDPanel* b = tabs->getPanelByName("b");
    // Away from the container's origin, as the strip places it when drawn.
    button->translate(120, 0);
    QDIconCtrl* first = makeIcon("first");
    tabs->setTabImage(b, first);
    EXPECT_EQ(button->getIcon(), first);
    EXPECT_EQ(first->getParent(), button);
    EXPECT_EQ(button->getIconAlignment(), QDFontGL::LEFT);
    // A 16 pixel square 2 pixels in from the button's own top-left corner,
    // although the button does not start at the container's left edge.
    EXPECT_EQ(first->getRect(), QDRectBase<int>(2, 18, 18, 2));
    EXPECT_EQ(button->getLeftHPad(), 20);
    // The tab grows by the icon's width, and the strip with it.
    EXPECT_EQ(button->getRect().getWidth(), plain_width + 16);
    EXPECT_EQ(tabs->getTabTuple(1)->mPadding, 16);
    EXPECT_EQ(tabs->getTotalTabWidth(), total + 16);

    // A second icon replaces the first, which is disposed of later; no icon
    // only measures the tab again.
    QDHandle<QDView> first_handle = first->getHandle();
    QDIconCtrl* second = makeIcon("second");
    tabs->setTabImage(b, second);
    EXPECT_EQ(button->getIcon(), second);
    EXPECT_EQ(first->getParent(), nullptr);
    QDMortician::updateClass();
    EXPECT_TRUE(first_handle.isDead());
    tabs->setTabImage(b, nullptr);
    EXPECT_EQ(button->getIcon(), second);
    EXPECT_EQ(tabs->getTotalTabWidth(), total + 16);

    // A panel that is no tab: the icon is disposed of.
    QDIconCtrl* stray = makeIcon("stray");
    QDHandle<QDView> stray_handle = stray->getHandle();
    tabs->setTabImage(nullptr, stray);
    QDMortician::updateClass();
    EXPECT_TRUE(stray_handle.isDead());
}

TEST_F(TabContainerTest, PlainTabsDisposeOfIconsAndMeasureTheirOverlayImage)
{
    QDTabContainer* tabs = build(400, 2);
    ASSERT_NE(tabs, nullptr);
    EXPECT_FALSE(tabs->getUseCustomIconCtrl());
    QDPanel* p0 = tabs->getPanelByIndex(0);
    const std::int32_t width = tabs->getTabButton(0)->getRect().getWidth();
    QDIconCtrl* icon = makeIcon("unused");
    QDHandle<QDView> handle = icon->getHandle();
    tabs->setTabImage(p0, icon);
    QDMortician::updateClass();
    EXPECT_TRUE(handle.isDead());
    EXPECT_EQ(tabs->getTabButton(0)->getRect().getWidth(), width);

    // Plain buttons make room for their overlay image's full width.
    QDButton* button = tabs->getTabButton(0);
    button->setImageOverlay("white", QDFontGL::LEFT);
    ASSERT_TRUE(button->getImageOverlay().notNull());
    const std::int32_t overlay = button->getImageOverlay()->getImage()
                                     ? button->getImageOverlay()->getImage()->getWidth(0)
                                     : 0;
    if (glReady())
    {
        EXPECT_GT(overlay, 0);
    }
    const std::int32_t total = tabs->getTotalTabWidth();
    tabs->reshapeTuple(*tabs->getTabTuple(0));
    EXPECT_EQ(tabs->getTabTuple(0)->mPadding, overlay);
    const std::int32_t wanted = QDFontGL::getFontSansSerifSmall()->getWidth(std::string("0")) + 10 + overlay;
    const std::int32_t expected = wanted < 40 ? 40 : std::min(wanted, 60);
    EXPECT_EQ(button->getRect().getWidth(), expected);
    EXPECT_EQ(tabs->getTotalTabWidth(), total - width + expected);
}
