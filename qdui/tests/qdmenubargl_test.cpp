/*
 * Builds a menu bar from XML text, then drives it with clicks, hovers and keys and checks which
 * menu is visible, which title is highlighted and which items committed. The fixture adds a menu
 * holder to the root before a bar is built, because the sub-menus are parented to that holder and
 * not to the bar. makeBar places the bar, lays out its titles and hooks callbacks that record
 * committed items by name. Keyboard mode, the menu container and the key-name translator are
 * static state shared between tests, so the fixture sets or clears them around each one. The
 * picture test adds tabs and a toolbar and needs GL.
 */
#include "qdcommandmanager.h"
#include "qdcontextmenu.h"
#include "qdmenubargl.h"
#include "qdmenuholdergl.h"
#include "qdeventtimer.h"
#include "qdmenuholdertest.h"
#include "qdrunframe.h"
#include "qdtabcontainer.h"
#include "qdtoolbar.h"

#include "qdkeyboard.h"
#include "qdlogcapture.h"
#include "qdtrans.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace
{

// Relies on the function keys having consecutive codes: F1 plus 9 is F10.
constexpr KEY KEY_F10 = KEY_F1 + 9;

// The tests index into this by position, so adding or reordering entries shifts their numbers.
// File has six children, of which four become items: the nested bar and the unknown widget are
// there to be refused. The labels matter too: "Edit" supplies the jump key 'e', and no title
// starts with 'q'.
const char* const BAR_XUI = R"(
<menu_bar name="bar" create_jump_keys="true" height="20" width="400" follows="left|top">
  <menu name="file" label="File">
    <menu_item_call name="open" label="Open" shortcut="control|O"/>
    <Menu_Item_Call name="save" label="Save"/>
    <menu_item_separator/>
    <menu_bar name="nested"/>
    <bogus_widget name="bogus"/>
    <context_menu name="recent" label="Recent">
      <menu_item_call name="first" label="First"/>
    </context_menu>
  </menu>
  <menu name="edit" label="Edit">
    <menu_item_call name="undo" label="Undo" shortcut="control|Z"/>
    <menu_item_check name="wrap" label="Wrap"/>
  </menu>
  <menu name="help" label="Help">
    <menu_item_call name="about" label="About"/>
  </menu>
</menu_bar>)";

class MenuBarTest : public qdtest::UIFixture
{
protected:
    // Tab images for the picture, from the skin's push buttons.
    static std::string tabLooks()
    {
        std::string looks;
        for (const char* which : {"first_tab", "middle_tab", "last_tab"})
        {
            // The dotted tag sets a nested parameter of the tab container, so the result has to be
            // placed inside a tab_container element, ahead of its panels.
            looks += std::string("<tab_container.") + which +
                     " tab_top_image_unselected=\"PushButton_Off\" tab_top_image_selected=\"PushButton_Selected\"/>";
        }
        return looks;
    }

    // The installed labels of the toolbar commands, over the test's strings.
    static void layerCommandStrings()
    {
        std::ifstream in(std::string(std::getenv("QD_TEST_SOURCE_DIR")) + "/newview/skins/default/xui/en/strings.xml");
        std::string xml = "<strings>";
        for (std::string line; std::getline(in, line);)
        {
            // Picks single lines of the strings file, so an entry has to open and close on one
            // line to stay valid XML. The leading quote limits the match to attribute values that
            // begin with Command_.
            if (line.find("\"Command_") != std::string::npos)
            {
                xml += line;
            }
        }
        xml += "</strings>";
        QDXMLNodePtr root;
        ASSERT_TRUE(QDXMLNode::parseBuffer(xml.data(), static_cast<std::uint32_t>(xml.size()), root, nullptr));
        ASSERT_TRUE(QDTrans::parseLanguageStrings(root));
    }

    void SetUp() override
    {
        // The base class goes first because root(), used below for the holder, comes from it.
        UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        QDKeyboard::setStringTranslatorFunc(QDTrans::getKeyboardString);
        mHolder = qdtest::addMenuHolder(root());
        // The flag is static, and a test such as the jump key one ends with it set; without this
        // reset the next test would begin in keyboard mode.
        QDMenuGL::sKeyboardMode = false;
    }

    void TearDown() override
    {
        // This static pointer outlives the fixture, so it is cleared before the base class tears
        // the views down and cannot carry over into the next test.
        QDMenuGL::sMenuContainer = nullptr;
        UIFixture::TearDown();
    }

    // The bar of BAR_XUI along the top of the window, its titles laid out.
    QDMenuBarGL* makeBar()
    {
        // A failure here is recorded and reported as nullptr, since ASSERT macros can't be used in
        // a function that returns a value. Callers therefore check the result before using it.
        auto* bar = dynamic_cast<QDMenuBarGL*>(buildFromXUI(BAR_XUI));
        EXPECT_NE(bar, nullptr);
        if (!bar)
        {
            return nullptr;
        }
        // Rectangles are left, top, right, bottom with y growing upwards, so the bar fills the top
        // 20 pixels of the window.
        bar->setRect(QDRectBase<int>(0, HEIGHT, 400, HEIGHT - 20));
        bar->arrange();
        // Raises the bar above its siblings, among them the holder added in SetUp.
        root()->sendChildToFront(bar);
        for (const char* name : {"open", "save", "undo", "about", "first"})
        {
            if (auto* item = dynamic_cast<QDUICtrl*>(bar->findChildView(name, true)))
            {
                // The name is captured as a pointer, which stays valid because it refers to a
                // string literal. The fixture is captured too, so the items must not commit after
                // it is gone.
                item->setCommitCallback([this, name](QDUICtrl*, const QDSD&) { mCommitted.push_back(name); });
            }
        }
        return bar;
    }

    // Indexes follow the order in BAR_XUI and a hidden title keeps its own: with Edit hidden, 2 is
    // still Help.
    QDMenuItemGL* title(QDMenuBarGL* bar, int index) { return bar->getItem(index); }
    QDMenuGL* menuOf(QDMenuBarGL* bar, int index)
    {
        // The cast is unchecked and holds because the bar's entries in BAR_XUI are all menus,
        // which become branch items.
        return static_cast<QDMenuItemBranchGL*>(bar->getItem(index))->getBranch();
    }
    // The middle of a title in window coordinates.
    void clickTitle(QDMenuBarGL* bar, int index)
    {
        // The title's rectangle is relative to the bar. Its left edge serves as a window x only
        // because makeBar puts the bar at x 0; HEIGHT - 10 is halfway down the 20 pixel bar.
        const QDRectBase<int>& r = title(bar, index)->getRect();
        mouseDown(r.mLeft + 5, HEIGHT - 10);
        mouseUp(r.mLeft + 5, HEIGHT - 10);
    }

    // Item names in the order they committed, so a double commit shows up as a repeated entry.
    std::vector<std::string> mCommitted;
    QDMenuHolderGL* mHolder = nullptr;
};

TEST_F(MenuBarTest, XUIBuildsTitlesSubMenusAndRejectsForeignChildren)
{
    // Has to exist before the bar is built, as the warnings checked below are logged during the
    // build.
    qdtest::LogCapture log;
    QDMenuBarGL* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->getItemCount(), 3);
    EXPECT_EQ(title(bar, 0)->getLabel(), "File");
    EXPECT_EQ(title(bar, 0)->getName(), "file");
    EXPECT_NE(dynamic_cast<QDMenuItemBranchDownGL*>(title(bar, 1)), nullptr);

    // Menus live in the holder, hidden until opened.
    QDMenuGL* file = menuOf(bar, 0);
    EXPECT_EQ(file->getParent(), mHolder);
    EXPECT_FALSE(file->getVisible());

    // open, save (tag matched case-blind), separator, then the context menu
    // as an ordinary sub-menu; the nested bar and the unknown tag are dropped.
    ASSERT_EQ(file->getItemCount(), 4);
    EXPECT_NE(dynamic_cast<QDMenuItemCallGL*>(file->getItem(1)), nullptr);
    EXPECT_TRUE(file->getItem(2)->isSeparator());
    auto* recent = dynamic_cast<QDMenuItemBranchGL*>(file->getItem(3));
    ASSERT_NE(recent, nullptr);
    EXPECT_NE(dynamic_cast<QDContextMenu*>(recent->getBranch()), nullptr);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "menu_bar is not a valid child of menu"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Could not create widget named bogus_widget"));
    EXPECT_EQ(bar->findChildView("nested", true), nullptr);
}

TEST_F(MenuBarTest, ContextMenusFromXUIStartHiddenAndNestAsContextBranches)
{
    auto* menu = dynamic_cast<QDContextMenu*>(buildFromXUI(R"(
<context_menu name="ctx">
  <menu_item_call name="cut" label="Cut"/>
  <context_menu name="more" label="More">
    <menu_item_call name="x" label="X"/>
  </context_menu>
  <menu name="plain" label="Plain"/>
</context_menu>)"));
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->getVisible());
    ASSERT_EQ(menu->getItemCount(), 3);
    // Inside a context menu a nested context menu gets its own kind of branch, whereas under a
    // plain menu, as with "recent" in BAR_XUI, an ordinary branch item is expected.
    EXPECT_NE(dynamic_cast<QDContextMenuBranch*>(menu->getItem(1)), nullptr);
    EXPECT_NE(dynamic_cast<QDMenuItemBranchGL*>(menu->getItem(2)), nullptr);
}

TEST_F(MenuBarTest, TitlesLineUpAndHiddenOnesTakeNoRoom)
{
    QDMenuBarGL* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    // With widths of 40 and 44, say, hiding the middle title must leave the first at 0 to 40 and
    // the last at 40 to 84, and shrink the bar from 400 to 84.
    const int w0 = static_cast<int>(title(bar, 0)->getNominalWidth());
    const int w2 = static_cast<int>(title(bar, 2)->getNominalWidth());
    title(bar, 1)->setVisible(false);
    bar->arrange();
    EXPECT_EQ(title(bar, 0)->getRect().mLeft, 0);
    EXPECT_EQ(title(bar, 0)->getRect().mRight, w0);
    EXPECT_EQ(title(bar, 2)->getRect().mLeft, w0);
    EXPECT_EQ(title(bar, 2)->getRect().mRight, w0 + w2);
    EXPECT_EQ(bar->getRect().getWidth(), w0 + w2);
    EXPECT_EQ(bar->getRightmostMenuEdge(), w0 + w2);
    for (int i = 0; i < 3; ++i)
    {
        title(bar, i)->setVisible(false);
    }
    // There is no arrange call after hiding the titles: the edge has to follow their current
    // visibility, not the last layout.
    EXPECT_EQ(bar->getRightmostMenuEdge(), 0);
}

TEST_F(MenuBarTest, ClicksOpenToggleAndSwitchMenus)
{
    QDMenuBarGL* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    clickTitle(bar, 0);
    QDMenuGL* file = menuOf(bar, 0);
    ASSERT_TRUE(file->getVisible());
    // The menu hangs below its title's left edge.
    EXPECT_EQ(file->getRect().mLeft, 0);
    EXPECT_EQ(file->getRect().mTop, HEIGHT - 20);

    clickTitle(bar, 1);
    EXPECT_FALSE(file->getVisible());
    EXPECT_TRUE(menuOf(bar, 1)->getVisible());

    // A second click on the title of an open menu closes it and leaves it closed after the button
    // is released.
    clickTitle(bar, 1);
    EXPECT_FALSE(menuOf(bar, 1)->getVisible());
}

TEST_F(MenuBarTest, HoverAlongTheBarFollowsAnOpenMenuOnly)
{
    QDMenuBarGL* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    // handleHover takes coordinates local to the bar, unlike clickTitle, which works in window
    // coordinates; 10 is half the bar's height.
    const int y = 10;
    auto centre = [&](int i) { return title(bar, i)->getRect().mLeft + 5; };

    bar->handleHover(centre(1), y, 0);
    EXPECT_TRUE(title(bar, 1)->getHighlight());
    EXPECT_FALSE(menuOf(bar, 1)->getVisible());

    clickTitle(bar, 0);
    ASSERT_TRUE(menuOf(bar, 0)->getVisible());
    bar->handleHover(centre(2), y, 0);
    EXPECT_TRUE(menuOf(bar, 2)->getVisible());
    EXPECT_FALSE(menuOf(bar, 0)->getVisible());
}

TEST_F(MenuBarTest, SmallMovesLeaveTheKeyboardHighlightAlone)
{
    QDMenuBarGL* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    const int x = title(bar, 2)->getRect().mLeft + 5;
    bar->handleHover(x, 10, 0);
    // Imitates keyboard navigation resting on File while the pointer is over Help.
    title(bar, 0)->setHighlight(true);
    QDMenuGL::sKeyboardMode = true;
    // Rest the pointer, then move one pixel: half of it rounds to nothing.
    bar->handleHover(x, 10, 0);
    bar->handleHover(x, 10, 0);
    bar->handleHover(x + 1, 10, 0);
    EXPECT_TRUE(title(bar, 0)->getHighlight());
    // From x + 1 to x + 3 is two pixels, and half of that is one, so this counts as a real move:
    // the pointer takes the highlight back and keyboard mode ends.
    bar->handleHover(x + 3, 10, 0);
    EXPECT_TRUE(title(bar, 2)->getHighlight());
    EXPECT_FALSE(title(bar, 0)->getHighlight());
    EXPECT_FALSE(QDMenuGL::sKeyboardMode);
}

TEST_F(MenuBarTest, ShortcutsFireItemsOfClosedMenusAndFlashTheTitle)
{
    QDMenuBarGL* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    // Edit was never opened, so the bar has to search its closed menus. The title, not the item
    // inside, ends up as the last selected one.
    EXPECT_TRUE(bar->handleAcceleratorKey('Z', MASK_CTL));
    EXPECT_EQ(mCommitted, std::vector<std::string>{"undo"});
    EXPECT_EQ(QDMenuHolderGL::sItemLastSelectedHandle.get(), title(bar, 1));
    // An unmatched key must be reported as unhandled so that the caller can offer it elsewhere.
    EXPECT_FALSE(bar->handleAcceleratorKey('Q', MASK_CTL));

    // While the titles are navigated, plain letters are not shortcuts.
    title(bar, 0)->setHighlight(true);
    EXPECT_FALSE(bar->handleAcceleratorKey('O', MASK_NONE));
}

TEST_F(MenuBarTest, ControlF10TogglesKeyboardNavigation)
{
    QDMenuBarGL* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->handleAcceleratorKey(KEY_F10, MASK_CTL));
    EXPECT_TRUE(title(bar, 0)->getHighlight());
    EXPECT_TRUE(QDMenuGL::sKeyboardMode);
    // Shift+F10 is refused and must leave the mode as it is: the next Control+F10 still finds
    // navigation on and switches it off.
    EXPECT_FALSE(bar->handleAcceleratorKey(KEY_F10, MASK_SHIFT));
    EXPECT_TRUE(bar->handleAcceleratorKey(KEY_F10, MASK_CTL));
    EXPECT_EQ(bar->getHighlightedItem(), nullptr);
    EXPECT_FALSE(QDMenuGL::sKeyboardMode);
}

TEST_F(MenuBarTest, ArrowsWalkTitlesAndEnterMenus)
{
    QDMenuBarGL* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    // Puts the highlight on the first title, which is why the first arrow key below is sent to
    // title 0.
    bar->handleAcceleratorKey(KEY_F10, MASK_CTL);
    // Without an open menu, Right only moves the highlight.
    EXPECT_TRUE(title(bar, 0)->handleKeyHere(KEY_RIGHT, 0));
    EXPECT_TRUE(title(bar, 1)->getHighlight());
    EXPECT_FALSE(menuOf(bar, 1)->getVisible());
    // Down opens the menu at its first item; Right then opens the next title's.
    EXPECT_TRUE(title(bar, 1)->handleKeyHere(KEY_DOWN, 0));
    ASSERT_TRUE(menuOf(bar, 1)->getVisible());
    EXPECT_EQ(menuOf(bar, 1)->getHighlightedItem(), menuOf(bar, 1)->getItem(0));
    EXPECT_TRUE(title(bar, 1)->handleKeyHere(KEY_RIGHT, 0));
    EXPECT_TRUE(menuOf(bar, 2)->getVisible());
    EXPECT_FALSE(menuOf(bar, 1)->getVisible());
    // Esc closes everything and says whether anything was open.
    EXPECT_TRUE(bar->handleKeyHere(KEY_ESCAPE, 0));
    EXPECT_FALSE(menuOf(bar, 2)->getVisible());
    EXPECT_FALSE(bar->handleKeyHere(KEY_ESCAPE, 0));
}

TEST_F(MenuBarTest, JumpKeysOpenTitlesAndUnknownLettersAreSwallowed)
{
    QDMenuBarGL* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    // The unknown letter still returns true, meaning it was consumed, although no title is
    // highlighted.
    EXPECT_TRUE(bar->handleJumpKey('q'));
    EXPECT_EQ(bar->getHighlightedItem(), nullptr);
    EXPECT_TRUE(bar->handleJumpKey('e'));
    EXPECT_TRUE(menuOf(bar, 1)->getVisible());
    EXPECT_TRUE(QDMenuGL::sKeyboardMode);
}

TEST_F(MenuBarTest, PictureOfAWindowWithAnOpenMenu)
{
    if (!glReady())
    {
        GTEST_SKIP() << "no GL";
    }
    QDMenuBarGL* bar = makeBar();
    ASSERT_NE(bar, nullptr);
    // Comes before the toolbar is built so that its commands can find their labels.
    layerCommandStrings();
    auto* tabs = dynamic_cast<QDTabContainer*>(
        buildFromXUI("<tab_container name=\"tabs\" left=\"4\" bottom=\"100\" width=\"248\" height=\"60\" "
                     "tab_height=\"20\" tab_min_width=\"50\">" +
                     tabLooks() +
                     "<panel name=\"general\" label=\"General\" background_visible=\"true\"/>"
                     "<panel name=\"chat\" label=\"Chat\"/><panel name=\"sound\" label=\"Sound\"/>"
                     "</tab_container>"));
    ASSERT_NE(tabs, nullptr);
    // Other tests may have emptied the shared command table.
    if (!QDCommandManager::getInstance()->getCommand(std::string("avatar")))
    {
        ASSERT_TRUE(QDCommandManager::load());
    }
    auto* toolbar = dynamic_cast<QDToolBar*>(
        buildFromXUI("<toolbar name=\"toolbar_bottom\" side=\"bottom\" button_display_mode=\"icons_with_text\" "
                     "left=\"0\" bottom=\"0\" width=\"256\" height=\"64\">"
                     "<command name=\"avatar\"/><command name=\"chat\"/><command name=\"map\"/>"
                     "<command name=\"snapshot\"/><command name=\"speak\"/></toolbar>"));
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->getButtons().size(), 5u);
    clickTitle(bar, 0);
    ASSERT_TRUE(menuOf(bar, 0)->getVisible());
    // The holder is stretched over the whole window and raised, so the open File menu is drawn
    // above the tabs and the toolbar.
    mHolder->setRect(QDRectBase<int>(0, HEIGHT, WIDTH, 0));
    root()->sendChildToFront(mHolder);
    // The tab strip places its tabs while it draws: a first frame lays it out.
    drawOneFrame(40, 40, 60);
    drawOneFrame(40, 40, 60);
    EXPECT_FALSE(savePicture("menu_bar_open_menu").empty());
    // Flash timers of the toolbar's buttons are reclaimed at their next tick.
    deleteView(toolbar);
    qdtest::TestClock clock;
    // Moves the test clock on by a minute without waiting, so the timers are due when updateClass
    // runs. The toolbar has to be deleted before this tick for its timers to be reclaimed.
    clock.advance(60.0);
    QDEventTimer::updateClass();
}

TEST_F(MenuBarTest, UIGlobalsLoadTheInstalledCommands)
{
    // Asks for the count noted at start-up instead of querying the command table, which another
    // test may have emptied by now.
    EXPECT_GE(qdtest::UIRoot::commandsLoadedAtStart(), 1u);
}

TEST_F(MenuBarTest, ShortcutLabelsNeedNoTranslator)
{
    // Undoes what SetUp installed, and does so before the item exists, so that no part of its
    // label can come from the translator.
    QDKeyboard::setStringTranslatorFunc(nullptr);
    QDMenuItemCallGL::Params p;
    p.name = "open";
    p.label = "Open";
    p.shortcut = "control|O";
    QDMenuItemCallGL item(p);
    std::string text;
    item.appendAcceleratorString(text);
    EXPECT_EQ(text, "Ctrl+O");
    EXPECT_GT(item.getNominalWidth(), 0u);
    // The translator is static; putting it back keeps later tests outside this fixture from
    // running without one.
    QDKeyboard::setStringTranslatorFunc(QDTrans::getKeyboardString);
}

} // namespace
