/*
 * Drives a toggleable menu and the button that opens it through clicks, key presses and XUI
 * markup, and checks after each step that the menu's visibility and the button's pressed state
 * agree. The fixture puts a menu holder into the UI root, makes it the shared menu container and
 * gives the UI a window whose cursor the tests place. That cursor matters because a menu judges
 * from it, together with the mouse capture, whether its own button closed it. The container, the
 * window and the keyboard are process-wide, so setup and teardown must both run around a test.
 */
#include "qdmenubutton.h"

#include "qdcontextmenu.h"
#include "qdfocusmgr.h"
#include "qdkeyboard.h"
#include "qdlogcapture.h"
#include "qdmenuholdergl.h"
#include "qdui.h"
#include "qduifixture.h"
#include "qdwindowheadless.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

// A headless window whose cursor stands where the test puts it.
class PointerWindow : public QDWindowHeadless
{
public:
    PointerWindow()
        : QDWindowHeadless(nullptr, "t", "t", 0, 0, 256, 256, 0, false, false, false, false, false)
    {
    }
    // Answers with mCursor and reports success, so code that asks the window for the pointer sees
    // the position the test stored last, starting from (0, 0).
    bool getCursorPosition(QDCoordWindow* position) override
    {
        *position = mCursor;
        return true;
    }
    QDCoordWindow mCursor{0, 0};
};

// A menu holder over the root, installed as the menu container, and a
// pointer resting away from every button.
class ToggleableMenuTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        // The keyboard is made once and stays for later tests. Its key state is therefore cleared
        // on every setup, or a key left down by an earlier test would look like an auto-repeat
        // here.
        if (!gKeyboard)
        {
            gKeyboard = new QDKeyboardHeadless();
        }
        gKeyboard->resetKeys();
        QDMenuHolderGL::Params hp;
        hp.name = "Menu Holder";
        // The rectangle takes left, top, right, bottom with y growing upwards, so this one covers
        // the whole root. A holder of that size must not be mouse-opaque, or it would take presses
        // meant for views behind it.
        hp.rect = QDRectBase<int>(0, HEIGHT, WIDTH, 0);
        hp.mouse_opaque = false;
        mHolder = new QDMenuHolderGL(hp);
        root()->addChild(mHolder);
        QDMenuGL::sMenuContainer = mHolder;
        QDUI::getInstance()->setWindow(&mWindow);
    }

    void TearDown() override
    {
        // mWindow is a member of the fixture and dies with it, so the UI has to let go of the
        // pointer first.
        QDUI::getInstance()->setWindow(nullptr);
        gKeyboard->resetKeys();
        QDMenuGL::sMenuContainer = nullptr;
        UIFixture::TearDown();
    }

    // A hidden toggleable menu in the holder with one item per label.
    QDToggleableMenu* makeMenu(const std::vector<std::string>& labels = {"Pick"})
    {
        QDToggleableMenu::Params p;
        p.name = "menu";
        p.visible = false;
        auto* menu = new QDToggleableMenu(p);
        for (const std::string& label : labels)
        {
            QDMenuItemCallGL::Params ip;
            ip.name = label;
            ip.label = label;
            menu->addChild(new QDMenuItemCallGL(ip));
        }
        mHolder->addChild(menu);
        return menu;
    }

    // A 40 x 20 menu button at (100, 130) of the root, in front of the holder.
    QDMenuButton* makeButton()
    {
        QDMenuButton::Params p;
        p.name = "gear";
        p.rect = QDRectBase<int>(100, 150, 140, 130);
        auto* button = new QDMenuButton(p);
        root()->addChild(button);
        return button;
    }

    // The cursor is moved along with the events because a closing menu looks at the window's
    // cursor, not at the event's position. Without the first line the click would seem to happen
    // wherever the pointer rested before.
    void click(int x, int y)
    {
        mWindow.mCursor = QDCoordWindow{x, y};
        mouseDown(x, y);
        mouseUp(x, y);
    }

    QDMenuHolderGL* mHolder = nullptr;
    PointerWindow mWindow;
};

using MenuButtonFileTest = ToggleableMenuTest;

// The same four children go through both tags: a toggleable menu must sort them exactly as a
// context menu does, into a call item, a separator, a context branch and a drop-down branch.
TEST_F(ToggleableMenuTest, TakesChildrenAsAContextMenuDoes)
{
    const std::string children =
        R"(<menu_item_call name="call" label="Call"/><menu_item_separator name="sep"/>
        <context_menu name="more" label="More"><menu_item_call name="deep" label="Deep"/></context_menu>
        <menu name="sub" label="Sub"><menu_item_call name="inner" label="Inner"/></menu>)";
    for (const std::string tag : {"toggleable_menu", "context_menu"})
    {
        auto* menu = dynamic_cast<QDMenuGL*>(
            buildFromXUI("<" + tag + " name=\"m\" visible=\"false\">" + children + "</" + tag + ">"));
        ASSERT_NE(menu, nullptr) << tag;
        ASSERT_EQ(menu->getItemCount(), 4) << tag;
        EXPECT_NE(dynamic_cast<QDMenuItemCallGL*>(menu->getItem(0)), nullptr) << tag;
        EXPECT_NE(dynamic_cast<QDMenuItemSeparatorGL*>(menu->getItem(1)), nullptr) << tag;
        // A context menu child becomes a context branch; its sub-menu waits
        // hidden in the holder.
        auto* branch = dynamic_cast<QDContextMenuBranch*>(menu->getItem(2));
        ASSERT_NE(branch, nullptr) << tag;
        QDContextMenu* more = branch->getBranch();
        ASSERT_NE(more, nullptr) << tag;
        EXPECT_EQ(more->getName(), "more");
        EXPECT_EQ(more->getParent(), mHolder) << tag;
        EXPECT_EQ(more->getParentMenuItem(), branch) << tag;
        EXPECT_FALSE(more->getVisible()) << tag;
        // Any other menu is appended as a drop-down branch.
        auto* sub = dynamic_cast<QDMenuItemBranchGL*>(menu->getItem(3));
        ASSERT_NE(sub, nullptr) << tag;
        EXPECT_EQ(sub->getBranch()->getName(), "sub");

        QDView::Params vp;
        vp.name = "plain";
        // A refused child is not adopted, so the unique_ptr stays its sole owner and frees it at
        // the end of the round.
        std::unique_ptr<QDView> plain = std::make_unique<QDView>(vp);
        EXPECT_FALSE(menu->addChild(plain.get())) << tag;
        EXPECT_EQ(menu->getItemCount(), 4) << tag;
    }
}

// Two conditions must hold together for a close to count as a button click: the cursor lies inside
// the button and some view holds the mouse capture. (120, 140) without capture fails the second,
// (20, 20) with capture fails the first, and (140, 140) fails because the right edge is exclusive.
TEST_F(ToggleableMenuTest, ClosedByAClickOnItsButtonOnlyWhileAViewHoldsTheMouse)
{
    struct Case
    {
        std::int32_t x;
        std::int32_t y;
        bool captured;
        bool closed_by_button;
    };
    // The button covers left <= x < 140 and 130 <= y < 150.
    const Case cases[] = {{120, 140, true, true},  {100, 130, true, true},   {140, 140, true, false},
                          {120, 150, true, false}, {120, 140, false, false}, {20, 20, true, false}};
    QDView::Params bp;
    bp.name = "button";
    bp.rect = QDRectBase<int>(100, 150, 140, 130);
    auto* button = new QDView(bp);
    root()->addChild(button);
    for (const Case& c : cases)
    {
        QDToggleableMenu* menu = makeMenu();
        menu->setButtonRect(button);
        std::vector<QDSD> seen;
        auto connection = menu->setVisibilityChangeCallback(
            [&](QDUICtrl* ctrl, const QDSD& value)
            {
                EXPECT_EQ(ctrl, menu);
                seen.push_back(value);
            });
        menu->setVisible(true);
        mWindow.mCursor = QDCoordWindow{c.x, c.y};
        // The capture is set just for the moment of closing and released right after, so it cannot
        // leak into the next case.
        gFocusMgr.setMouseCapture(c.captured ? button : nullptr);
        menu->setVisible(false);
        gFocusMgr.setMouseCapture(nullptr);

        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0]["visibility"].asInteger(), 1);
        EXPECT_FALSE(seen[0]["closed_by_button_click"].asBoolean());
        EXPECT_EQ(seen[1]["visibility"].asInteger(), 0);
        EXPECT_EQ(seen[1]["closed_by_button_click"].asBoolean(), c.closed_by_button) << c.x << "," << c.y;
        // The click that closed the menu does not open it again; after it,
        // toggling a hidden menu only says that the caller should show it.
        EXPECT_EQ(menu->toggleVisibility(), !c.closed_by_button) << c.x << "," << c.y;
        // The call before this one used up the closed-by-button mark, so the answer is now true in
        // every case. Neither call changes the visibility itself, which is why the callback count
        // stays at two.
        EXPECT_TRUE(menu->toggleVisibility());
        EXPECT_FALSE(menu->getVisible());
        EXPECT_EQ(seen.size(), 2u);
    }
}

TEST_F(MenuButtonFileTest, BuildsItsMenuFromAFileAndOpensAtTheNamedCorner)
{
    // HOME must be set: a std::string cannot be built from the null pointer that getenv returns
    // otherwise.
    const std::string file = std::string(std::getenv("HOME")) + "/gear_menu.xml";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a button reads the file.
    std::ofstream(file)
        << R"(<toggleable_menu name="gear_menu" visible="false"><menu_item_call name="a" label="Alpha"/>
        <menu_item_call name="b" label="Beta"/></toggleable_menu>)";
    struct Case
    {
        std::string attribute;
        bool right;
        bool above;
    };
    // The first case uses the attribute menu_position and the next two its shorter form position.
    // With neither given the menu opens at the bottom left.
    const Case cases[] = {{"menu_position=\"topleft\"", false, true},
                          {"position=\"topright\"", true, true},
                          {"position=\"bottomright\"", true, false},
                          {"", false, false}};
    for (const Case& c : cases)
    {
        auto* button = dynamic_cast<QDMenuButton*>(
            buildFromXUI("<menu_button name=\"gear\" left=\"100\" bottom=\"130\" width=\"40\" height=\"20\" "
                         "menu_filename=\"" +
                         file + "\" " + c.attribute + "/>"));
        ASSERT_NE(button, nullptr) << c.attribute;
        QDToggleableMenu* menu = button->getMenu();
        ASSERT_NE(menu, nullptr) << c.attribute;
        EXPECT_EQ(menu->getParent(), mHolder);
        EXPECT_EQ(menu->getItemCount(), 2);
        EXPECT_FALSE(menu->getVisible());

        button->toggleMenu();
        ASSERT_TRUE(menu->getVisible()) << c.attribute;
        const QDRectBase<int>& rect = menu->getRect();
        std::int32_t x = 0;
        std::int32_t y = 0;
        button->getMenuOrigin(x, y);
        // The origin is the menu's top left corner. For a menu 60 wide and 50 high, the top right
        // position gives x = 140 - 60 = 80 and y = 150 + 50 = 200, so the right edges line up.
        EXPECT_EQ(x, c.right ? 140 - rect.getWidth() : 100) << c.attribute;
        EXPECT_EQ(y, c.above ? 150 + rect.getHeight() : 130) << c.attribute;
        // Above the button the menu's bottom meets its top; below, the
        // menu's top meets its bottom.
        EXPECT_EQ(c.above ? rect.mBottom : rect.mTop, c.above ? 150 : 130) << c.attribute;

        // The button owns a menu it built: the menu goes with it.
        root()->removeChild(button);
        delete button;
        // The button's destructor only marks the menu as dead. Its memory stays until the
        // mortician runs, so the pointer can still be read here.
        EXPECT_TRUE(menu->isDead()) << c.attribute;
    }
}

TEST_F(MenuButtonFileTest, WithoutAMenuItActsAsAPlainButton)
{
    // The capture has to exist before the button is built, because the warning is logged during
    // the build.
    qdtest::LogCapture log;
    auto* button = dynamic_cast<QDMenuButton*>(
        buildFromXUI("<menu_button name=\"gear\" left=\"100\" bottom=\"130\" width=\"40\" height=\"20\" "
                     "menu_filename=\"no_such_menu.xml\"/>"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Error loading menu_button menu"));
    EXPECT_EQ(button->getMenu(), nullptr);
    std::vector<std::pair<std::int32_t, std::int32_t>> downs;
    button->setMouseDownCallback([&](QDUICtrl*, std::int32_t x, std::int32_t y, MASK)
                                 { downs.emplace_back(x, y); });
    std::int32_t clicks = 0;
    button->setClickedCallback([&](QDUICtrl*, const QDSD&) { ++clicks; });

    click(120, 140);
    EXPECT_EQ(downs.size(), 1u);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->getForcePressedState());
    EXPECT_FALSE(button->isMenuShown());
    // With no menu to toggle, Return is left unhandled and fires no mouse-down signal, so the
    // count below is still the one from the click.
    EXPECT_FALSE(button->handleKeyHere(KEY_RETURN, MASK_NONE));
    EXPECT_EQ(downs.size(), 1u);
    EXPECT_TRUE(mHolder->getChildList()->empty());
}

// The second click is the delicate one: its press lands outside the open menu but on the menu's
// own button, and it must end with the menu closed rather than closed and opened again.
TEST_F(MenuButtonFileTest, ThreeClicksOpenCloseAndOpenAgain)
{
    QDToggleableMenu* menu = makeMenu();
    QDMenuButton* button = makeButton();
    button->setMenu(menu, QDMenuButton::MP_BOTTOM_LEFT, false);
    const bool expected[] = {true, false, true};
    for (bool open : expected)
    {
        click(120, 140);
        EXPECT_EQ(menu->getVisible(), open);
        EXPECT_EQ(button->isMenuShown(), open);
        EXPECT_EQ(button->getForcePressedState(), open);
        // The closed-by-button mark must be spent by the end of each click. If it survived the
        // second click, the third would be taken for the closing one and not open the menu.
        EXPECT_FALSE(menu->getClosedByButtonClick());
    }
}

TEST_F(MenuButtonFileTest, ReturnTogglesOncePerPressAndFiresTheMouseDownSignal)
{
    QDToggleableMenu* menu = makeMenu();
    QDMenuButton* button = makeButton();
    button->setMenu(menu, QDMenuButton::MP_BOTTOM_LEFT, false);
    std::vector<std::pair<std::int32_t, std::int32_t>> downs;
    button->setMouseDownCallback([&](QDUICtrl*, std::int32_t x, std::int32_t y, MASK)
                                 { downs.emplace_back(x, y); });

    // The keyboard is told of the press before the button is. The handleKeyHere calls are
    // identical, so only a second key-down without a key-up between them marks the repeat.
    gKeyboard->handleTranslatedKeyDown(KEY_RETURN, MASK_NONE);
    EXPECT_TRUE(button->handleKeyHere(KEY_RETURN, MASK_NONE));
    EXPECT_TRUE(menu->getVisible());
    // The key's auto-repeat does not toggle again.
    gKeyboard->handleTranslatedKeyDown(KEY_RETURN, MASK_NONE);
    EXPECT_FALSE(button->handleKeyHere(KEY_RETURN, MASK_NONE));
    EXPECT_TRUE(menu->getVisible());
    gKeyboard->handleTranslatedKeyUp(KEY_RETURN, MASK_NONE);

    // A second press closes the menu and leaves it closed.
    gKeyboard->handleTranslatedKeyDown(KEY_RETURN, MASK_NONE);
    EXPECT_TRUE(button->handleKeyHere(KEY_RETURN, MASK_NONE));
    EXPECT_FALSE(menu->getVisible());
    EXPECT_FALSE(button->isMenuShown());
    EXPECT_FALSE(button->getForcePressedState());
    gKeyboard->handleTranslatedKeyUp(KEY_RETURN, MASK_NONE);

    EXPECT_FALSE(button->handleKeyHere(KEY_RETURN, MASK_SHIFT));
    // A key press has no pointer position and reports (-1, -1). Two accepted presses give two
    // entries; the repeat and the shifted Return add none.
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected{{-1, -1}, {-1, -1}};
    EXPECT_EQ(downs, expected);
}

TEST_F(MenuButtonFileTest, RefusedOrEmptyOpeningsLeaveTheButtonUnpressed)
{
    // A validate callback that says no keeps the menu closed.
    QDToggleableMenu* menu = makeMenu();
    QDMenuButton* button = makeButton();
    button->setMenu(menu, QDMenuButton::MP_BOTTOM_LEFT, false);
    // The validate callback captures this flag by reference, so flipping it later changes the
    // answer without installing another callback.
    bool allow = false;
    button->setValidateCallback(
        [&](QDUICtrl* ctrl, const QDSD& param)
        {
            EXPECT_EQ(ctrl, button);
            EXPECT_TRUE(param.isUndefined());
            return allow;
        });
    click(120, 140);
    EXPECT_FALSE(menu->getVisible());
    EXPECT_FALSE(button->getForcePressedState());
    allow = true;
    click(120, 140);
    EXPECT_TRUE(menu->getVisible());
    EXPECT_TRUE(button->getForcePressedState());
    button->hideMenu();
    EXPECT_FALSE(button->getForcePressedState());

    // A menu whose only item is disabled does not open, and the button
    // does not stay pressed for it.
    QDToggleableMenu* disabled = makeMenu();
    disabled->getItem(0)->setEnabled(false);
    // The button still points to the first menu, which is closed by now, so this swaps menus on an
    // unpressed button.
    button->setMenu(disabled, QDMenuButton::MP_BOTTOM_LEFT, false);
    click(120, 140);
    EXPECT_FALSE(disabled->getVisible());
    EXPECT_FALSE(button->isMenuShown());
    EXPECT_FALSE(button->getForcePressedState());
}

} // namespace
