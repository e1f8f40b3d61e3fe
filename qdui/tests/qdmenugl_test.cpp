/*
 * Exercises menus, their items, the menu holder, context menus, menu buttons and the command
 * table, mostly by sending events to real views and reading back what was highlighted, committed
 * or shown. The menu fixtures share one base that builds a holder in the UI root; the commit
 * callbacks its builders attach write a number or label into a list, which shows what fired and in
 * which order. Keyboard mode, menu container and context-menu spawn point are static and outlive a
 * test, so setup must reset them before a menu is built. The command table tests use a fixture of
 * their own that writes small XML files and loads them.
 */
#include "qdmenugl.h"
#include "qdmenuholdergl.h"

#include "qdkeyboard.h"
#include "qdmenuholdertest.h"
#include "qdtrans.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{

// The caller owns the returned item until a menu takes it; tests that never append it wrap it in a
// unique_ptr. An empty shortcut is not assigned at all, so the parameter keeps its default.
QDMenuItemCallGL* makeCall(const std::string& name, const std::string& label,
                           const std::string& shortcut = "", bool mac_ctrl = false)
{
    QDMenuItemCallGL::Params p;
    p.name = name;
    p.label = label;
    if (!shortcut.empty())
    {
        p.shortcut = shortcut;
    }
    p.use_mac_ctrl = mac_ctrl;
    return new QDMenuItemCallGL(p);
}

class MenuTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        QDKeyboard::setStringTranslatorFunc(QDTrans::getKeyboardString);
        mHolder = qdtest::addMenuHolder(root());
        // A spawn point left pending by an earlier test would change what the holder does with the
        // next right release, and a leftover keyboard mode would hide whether a key press turned
        // it on.
        QDMenuGL::sKeyboardMode = false;
        QDMenuHolderGL::sContextMenuSpawnX = QDMenuHolderGL::NO_SPAWN;
        QDMenuHolderGL::sContextMenuSpawnY = QDMenuHolderGL::NO_SPAWN;
    }

    void TearDown() override
    {
        QDMenuGL::sMenuContainer = nullptr;
        UIFixture::TearDown();
    }

    // A visible menu at the top left of the root with one call item per label.
    QDMenuGL* makeMenu(const std::vector<std::string>& labels, bool jump_keys = false)
    {
        QDMenuGL::Params p;
        p.name = "menu";
        p.create_jump_keys = jump_keys;
        // Only the top left corner of this rectangle lasts. arrange() sets the width and height
        // from the items and keeps the top edge where it is.
        p.rect = QDRectBase<int>(20, HEIGHT - 20, 220, HEIGHT - 120);
        auto* menu = new QDMenuGL(p);
        for (std::size_t i = 0; i < labels.size(); ++i)
        {
            auto* item = makeCall("item" + std::to_string(i), labels[i]);
            // The index is captured by value, so each item keeps its own number after the loop has
            // moved on.
            item->setCommitCallback([this, i](QDUICtrl*, const QDSD&) { mCommitted.push_back(int(i)); });
            menu->append(item);
        }
        // Jump keys are handed out here, after all items are in, because the choice depends on the
        // words the labels share.
        menu->postBuild();
        mHolder->addChild(menu);
        menu->arrange();
        menu->setVisible(true);
        return menu;
    }

    // Numbers of the committed items in firing order. Items outside makeMenu use numbers of their
    // own: 100 for "Alpha" in a sub-menu, 7 for "Pick" in a toggleable menu.
    std::vector<int> mCommitted;
    QDMenuHolderGL* mHolder = nullptr;
};

TEST_F(MenuTest, ShortcutTextGivesKeyAndMask)
{
    struct Case
    {
        std::string shortcut;
        bool mac_ctrl;
        KEY key;
        MASK mask;
    };
    // The mask is a sum of bits: control 1, alt 2, shift 4 and Mac control 8. So control|shift
    // gives 1 + 4 = 5, and 13 with use_mac_ctrl. Letters are turned to upper case, and an unknown
    // key name gives KEY_NONE while the modifiers read before it remain.
    const Case cases[] = {
        {"control|shift|S", false, 'S', 5},
        {"control|shift|S", true, 'S', 13},
        {"control|F", true, 'F', 9},
        {"alt|x", false, 'X', 2},
        {"", false, KEY_NONE, 0},
        {"control|Nokey", false, KEY_NONE, 1},
        {"shift|Enter", false, KEY_RETURN, 4},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<QDMenuItemCallGL> item(makeCall("i", "Item", c.shortcut, c.mac_ctrl));
        EXPECT_EQ(item->getAcceleratorKey(), c.key) << c.shortcut;
        EXPECT_EQ(item->getAcceleratorMask(), c.mask) << c.shortcut;
    }
}

TEST_F(MenuTest, AcceleratorsCompareOnlyNormalModifiersAndRespectEnabling)
{
    QDMenuGL* menu = makeMenu({});
    auto* save = makeCall("save", "Save", "control|shift|S");
    auto* find = makeCall("find", "Find", "control|F", true);
    int saves = 0;
    int finds = 0;
    save->setCommitCallback([&](QDUICtrl*, const QDSD&) { ++saves; });
    find->setCommitCallback([&](QDUICtrl*, const QDSD&) { ++finds; });
    menu->append(save);
    menu->append(find);
    // Shortcuts must work while the menu is closed, which is how they are normally used, so the
    // menu is hidden before the first key is sent.
    menu->setVisible(false);

    // The modifiers have to match exactly: control alone does not fire control|shift|S.
    EXPECT_FALSE(menu->handleAcceleratorKey('S', MASK_CTL));
    EXPECT_TRUE(menu->handleAcceleratorKey('S', MASK_CTL | MASK_SHIFT));
    EXPECT_EQ(saves, 1);
    // Mac control is set in the item but a typed key carries only the normal bits.
    EXPECT_TRUE(menu->hasAccelerator('F', 9));
    // The item stores mask 9, which hasAccelerator finds as it stands. For a typed key the Mac bit
    // 8 is left out of the comparison, so 1 meets 1.
    EXPECT_TRUE(menu->handleAcceleratorKey('F', MASK_CTL));
    EXPECT_EQ(finds, 1);

    // A callback that now enables the item lets it commit even though it was disabled.
    bool allow = false;
    save->setEnableCallback([&](QDUICtrl*, const QDSD&) { return allow; });
    save->setEnabled(false);
    // The enable callback is asked when the key arrives. That is why the next attempt succeeds
    // without a setEnabled call in between.
    EXPECT_FALSE(menu->handleAcceleratorKey('S', MASK_CTL | MASK_SHIFT));
    allow = true;
    EXPECT_TRUE(menu->handleAcceleratorKey('S', MASK_CTL | MASK_SHIFT));
    EXPECT_EQ(saves, 2);

    // A disabled menu hands out no shortcut.
    menu->setEnabled(false);
    EXPECT_FALSE(menu->handleAcceleratorKey('S', MASK_CTL | MASK_SHIFT));

    // A plain item that is disabled ignores its shortcut.
    QDMenuItemGL::Params plain;
    plain.name = "plain";
    plain.label = "Plain";
    plain.shortcut = "control|P";
    QDMenuItemGL item(plain);
    item.setEnabled(false);
    EXPECT_FALSE(item.handleAcceleratorKey('P', MASK_CTL));
}

TEST_F(MenuTest, AcceleratorListRefusesSecondBinding)
{
    std::list<QDMenuKeyboardBinding> list;
    std::unique_ptr<QDMenuItemCallGL> a(makeCall("a", "A", "control|S"));
    std::unique_ptr<QDMenuItemCallGL> b(makeCall("b", "B", "control|S", true));
    std::unique_ptr<QDMenuItemCallGL> none(makeCall("c", "C"));
    // The first item binds control|S with mask 1. The second has mask 9 but the same normal bits,
    // so it is refused. The third has no key, which counts as success and adds nothing, leaving
    // one binding in the list.
    EXPECT_TRUE(a->addToAcceleratorList(list));
    EXPECT_FALSE(b->addToAcceleratorList(list));
    EXPECT_TRUE(none->addToAcceleratorList(list));
    EXPECT_EQ(list.size(), 1u);
}

// "Open" occurs in two labels, so its letters are passed over and the items take F and R from
// their second words. "Find" then finds F taken and moves on to I. Digits are not exclusive: both
// labels that start with 1 keep it.
TEST_F(MenuTest, JumpKeysAvoidSharedWordsAndTakenLetters)
{
    QDMenuGL* menu = makeMenu({"Open File", "Open Recent", "Find", "1 Copy", "1x Paste"}, true);
    EXPECT_EQ(menu->getItem(0)->getJumpKey(), 'F');
    EXPECT_EQ(menu->getItem(1)->getJumpKey(), 'R');
    EXPECT_EQ(menu->getItem(2)->getJumpKey(), 'I');
    EXPECT_EQ(menu->getItem(3)->getJumpKey(), '1');
    EXPECT_EQ(menu->getItem(4)->getJumpKey(), '1');

    // The first holder of a digit takes it; an unknown letter is swallowed.
    EXPECT_TRUE(menu->handleUnicodeCharHere('1'));
    ASSERT_EQ(mCommitted.size(), 1u);
    EXPECT_EQ(mCommitted[0], 3);
    // The commit above closed the menu, and a closed menu answers no jump keys, so it has to be
    // shown again.
    menu->setVisible(true);
    EXPECT_TRUE(menu->handleUnicodeCharHere('z'));
    EXPECT_EQ(mCommitted.size(), 1u);
    EXPECT_TRUE(menu->handleUnicodeCharHere('r'));
    EXPECT_EQ(mCommitted.back(), 1);
    EXPECT_FALSE(menu->getVisible()) << "a committed item closes the menus";

    // A closed menu leaves typed characters alone.
    menu->setVisible(false);
    EXPECT_FALSE(menu->handleUnicodeCharHere('f'));
}

// Both items ask for A. The first one added keeps it, and the second falls back to the first free
// letter of its own label, the B of "Beta".
TEST_F(MenuTest, ExplicitJumpKeyCollisionFallsBackToLabel)
{
    QDMenuGL::Params p;
    p.name = "menu";
    p.create_jump_keys = true;
    QDMenuGL menu(p);
    for (const char* label : {"Alpha", "Beta"})
    {
        QDMenuItemCallGL::Params ip;
        ip.name = label;
        ip.label = label;
        ip.jump_key = "A";
        menu.append(new QDMenuItemCallGL(ip));
    }
    menu.postBuild();
    EXPECT_EQ(menu.getItem(0)->getJumpKey(), 'A');
    EXPECT_EQ(menu.getItem(1)->getJumpKey(), 'B');
}

TEST_F(MenuTest, HiddenOrDisabledItemsDoNotFireJumpKeys)
{
    QDMenuGL* menu = makeMenu({"Copy", "Paste"}, true);
    menu->getItem(0)->setVisible(false);
    menu->getItem(1)->setEnabled(false);
    // The letters are still swallowed while the menu is open, although nothing commits and nothing
    // becomes highlighted.
    EXPECT_TRUE(menu->handleUnicodeCharHere('c'));
    EXPECT_TRUE(menu->handleUnicodeCharHere('p'));
    EXPECT_TRUE(mCommitted.empty());
    EXPECT_EQ(menu->getHighlightedItem(), nullptr);
}

TEST_F(MenuTest, RemovedItemsLeaveNoPointersBehind)
{
    QDMenuGL* menu = makeMenu({"Copy", "Paste", "Delete"}, true);
    QDMenuItemGL* paste = menu->getItem(1);
    paste->setHighlight(true);
    // The range is half open, so (1, 2) removes just the item at index 1. That item was
    // highlighted, so the highlight, the jump key table and the item list all have to forget it.
    EXPECT_TRUE(menu->erase(1, 2));
    EXPECT_EQ(menu->getItemCount(), 2);
    EXPECT_EQ(menu->getHighlightedItem(), nullptr);
    for (const auto& [key, item] : menu->getJumpKeys())
    {
        EXPECT_NE(item, paste) << key;
    }
    EXPECT_TRUE(menu->handleUnicodeCharHere('p'));
    EXPECT_TRUE(mCommitted.empty());

    // Removing through the view tree also updates the item list.
    QDMenuItemGL* copy = menu->getItem(0);
    // removeChild hands the item back to the caller, which must delete it; erase destroys its
    // items itself.
    menu->removeChild(copy);
    delete copy;
    EXPECT_EQ(menu->getItemCount(), 1);
    EXPECT_EQ(menu->getItem(0)->getLabel(), "Delete");

    // Out-of-range requests change nothing.
    EXPECT_FALSE(menu->erase(0, 5));
    EXPECT_FALSE(menu->erase(-1, 0));
    EXPECT_EQ(menu->getItem(3), nullptr);
}

TEST_F(MenuTest, KeyboardWalksEnabledItemsAndWraps)
{
    QDMenuGL* menu = makeMenu({"One", "Two", "Three"});
    auto* separator = new QDMenuItemSeparatorGL();
    menu->append(separator);
    menu->append(makeCall("four", "Four"));
    // Items now run One, Two (disabled), Three, separator, Four. Keyboard steps land on indexes 0,
    // 2 and 4, so Down from 4 wraps to 0 and Up from 0 wraps to 4.
    menu->getItem(1)->setEnabled(false);

    EXPECT_EQ(menu->highlightNextItem(nullptr), menu->getItem(0));
    EXPECT_TRUE(key(KEY_DOWN));
    EXPECT_EQ(menu->getHighlightedItem(), menu->getItem(2));
    EXPECT_TRUE(QDMenuGL::sKeyboardMode);
    EXPECT_TRUE(key(KEY_DOWN));
    EXPECT_EQ(menu->getHighlightedItem()->getName(), "four");
    EXPECT_TRUE(key(KEY_DOWN));
    EXPECT_EQ(menu->getHighlightedItem(), menu->getItem(0));
    EXPECT_TRUE(key(KEY_UP));
    EXPECT_EQ(menu->getHighlightedItem()->getName(), "four");
    EXPECT_TRUE(key(KEY_UP));
    EXPECT_EQ(menu->getHighlightedItem(), menu->getItem(2));
    // Only one item is ever highlighted.
    int highlighted = 0;
    for (QDMenuItemGL* item : menu->getItems())
    {
        highlighted += item->getHighlight() ? 1 : 0;
    }
    EXPECT_EQ(highlighted, 1);

    // Return with a modifier does nothing; plain Return commits and closes.
    EXPECT_FALSE(key(KEY_RETURN, MASK_SHIFT));
    EXPECT_TRUE(mCommitted.empty());
    EXPECT_TRUE(key(KEY_RETURN));
    // The walk ended on "Three", so index 2 is the one that commits.
    ASSERT_EQ(mCommitted.size(), 1u);
    EXPECT_EQ(mCommitted[0], 2);
    EXPECT_FALSE(menu->getVisible());
}

TEST_F(MenuTest, WithoutSkippingOnlyTheNeighbourIsTried)
{
    QDMenuGL* menu = makeMenu({"One", "Two", "Three"});
    menu->getItem(1)->setEnabled(false);
    // With skipping off, the search looks at the direct neighbour alone. "Two" is disabled, so
    // both directions give null instead of reaching past it.
    EXPECT_EQ(menu->highlightNextItem(menu->getItem(0), false), nullptr);
    EXPECT_EQ(menu->highlightPrevItem(menu->getItem(2), false), nullptr);
    for (QDMenuItemGL* item : menu->getItems())
    {
        item->setEnabled(false);
    }
    // When no item can be highlighted, the wrapping search has to stop after one round and return
    // null; it must not circle for ever.
    EXPECT_EQ(menu->highlightNextItem(nullptr), nullptr);
    EXPECT_EQ(menu->highlightPrevItem(nullptr), nullptr);
    EXPECT_EQ(menu->highlightNextItem(menu->getItem(0)), nullptr);
}

TEST_F(MenuTest, ArrangeStacksItemsFromTheTop)
{
    QDMenuGL* menu = makeMenu({"Short", "A much longer label"});
    menu->append(new QDMenuItemSeparatorGL());
    menu->arrange();
    const std::int32_t row = static_cast<std::int32_t>(menu->getItem(0)->getNominalHeight());
    // The height is 4 for the menu itself, one nominal height per text row and 8 for the
    // separator. With rows of 20 this makes 4 + 40 + 8 = 52.
    EXPECT_EQ(menu->getRect().getHeight(), 4 + 2 * row + 8);
    EXPECT_EQ(menu->getRect().mTop, HEIGHT - 20);
    EXPECT_EQ(menu->getItem(0)->getRect().mTop, menu->getRect().getHeight());
    EXPECT_EQ(menu->getItem(1)->getRect().mTop, menu->getItem(0)->getRect().mBottom);
    // The widest row sets the width for the whole menu, here the longer of the two labels.
    EXPECT_EQ(static_cast<std::uint32_t>(menu->getRect().getWidth()), menu->getItem(1)->getNominalWidth());
    EXPECT_EQ(menu->getItem(2)->getRect().getHeight(), 8);

    // Hidden items take no room.
    menu->getItem(1)->setVisible(false);
    menu->arrange();
    EXPECT_EQ(menu->getRect().getHeight(), 4 + row + 8);
}

TEST_F(MenuTest, ClickCommitsAndSeparatorPassesClicksToNeighbours)
{
    QDMenuGL* menu = makeMenu({"Top", "Bottom"});
    auto* separator = new QDMenuItemSeparatorGL();
    menu->append(separator);
    menu->append(makeCall("last", "Last"));
    menu->arrange();
    // Items appended in order: the separator's next sibling in the child list
    // is "Last" (drawn below it); the previous one is "Bottom".
    const QDRectBase<int>& sep = separator->getRect();
    std::int32_t sx = 0;
    std::int32_t sy = 0;
    // Mouse events take screen coordinates while item rectangles are local to the menu, so the
    // point must be converted first.
    menu->localPointToScreen(10, sep.mBottom + 1, &sx, &sy);
    EXPECT_TRUE(mouseDown(sx, sy));
    EXPECT_NE(menu->getHighlightedItem(), nullptr);
    // The press landed on the separator's own rectangle, yet a neighbour is highlighted: a
    // separator never keeps a press for itself.
    EXPECT_NE(menu->getHighlightedItem(), separator);

    const QDRectBase<int>& top = menu->getItem(0)->getRect();
    menu->localPointToScreen(10, (top.mTop + top.mBottom) / 2, &sx, &sy);
    // The press only highlights the row. The commit comes with the release, which also closes the
    // menu.
    mouseDown(sx, sy);
    EXPECT_EQ(menu->getHighlightedItem(), menu->getItem(0));
    mouseUp(sx, sy);
    ASSERT_EQ(mCommitted.size(), 1u);
    EXPECT_EQ(mCommitted[0], 0);
    EXPECT_FALSE(menu->getVisible());
    EXPECT_FALSE(QDMenuGL::sKeyboardMode);
}

TEST_F(MenuTest, HoverKeepsHighlightWhileSlidingRight)
{
    QDMenuGL* menu = makeMenu({"One", "Two", "Three"});
    const QDRectBase<int> one = menu->getItem(0)->getRect();
    const QDRectBase<int> two = menu->getItem(1)->getRect();
    // Two hovers a pixel apart are sent because the menu judges the pointer's direction of travel,
    // and a single one has no earlier position to compare with.
    menu->handleHover(20, one.mBottom + 2, 0);
    menu->handleHover(20, one.mBottom + 3, 0);
    EXPECT_EQ(menu->getHighlightedItem(), menu->getItem(0));
    // Shallow move to the right into the next row: the highlight stays.
    menu->handleHover(60, two.mTop - 1, 0);
    EXPECT_EQ(menu->getHighlightedItem(), menu->getItem(0));
    // A move to the left takes the row under the pointer.
    menu->handleHover(40, two.mTop - 2, 0);
    EXPECT_EQ(menu->getHighlightedItem(), menu->getItem(1));
}

TEST_F(MenuTest, CallbacksDecideEnableVisibilityAndCheck)
{
    QDMenuGL* menu = makeMenu({});
    QDMenuItemCheckGL::Params p;
    p.name = "check";
    p.label = "Check";
    auto* check = new QDMenuItemCheckGL(p);
    menu->append(check);
    auto* call = makeCall("call", "Call");
    menu->append(call);
    auto* separator = new QDMenuItemSeparatorGL();
    menu->append(separator);

    // No check callback: the mark shows.
    menu->buildDrawLabels();
    EXPECT_EQ(check->getCheckLabel(), QDMenuGL::BOOLEAN_TRUE_PREFIX);
    bool checked = false;
    bool enabled = false;
    bool visible = false;
    int calls = 0;
    // Setting a callback adds it and does not replace the earlier one. All of them run and one
    // false decides: the second check callback is called once although the first has said false,
    // and its true does not win. The two visible callbacks below show the same with the answers
    // swapped.
    check->setCheckCallback([&](QDUICtrl*, const QDSD&) { return checked; });
    check->setCheckCallback(
        [&](QDUICtrl*, const QDSD&)
        {
            ++calls;
            return true;
        });
    call->setEnableCallback([&](QDUICtrl*, const QDSD&) { return enabled; });
    call->setVisibleCallback([&](QDUICtrl*, const QDSD&) { return true; });
    call->setVisibleCallback([&](QDUICtrl*, const QDSD&) { return visible; });
    separator->mVisibleSignal.push_back([&](QDUICtrl*, const QDSD&) { return visible; });
    menu->buildDrawLabels();
    EXPECT_EQ(check->getCheckLabel(), "");
    EXPECT_FALSE(check->getValue().asBoolean());
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(call->getEnabled());
    EXPECT_FALSE(call->getVisible());
    EXPECT_FALSE(separator->getVisible());
    // The callbacks hold these flags by reference, but the items change only when buildDrawLabels
    // asks again.
    checked = enabled = visible = true;
    menu->buildDrawLabels();
    EXPECT_TRUE(check->getValue().asBoolean());
    EXPECT_TRUE(call->getEnabled());
    EXPECT_TRUE(call->getVisible());
    EXPECT_TRUE(separator->getVisible());
}

TEST_F(MenuTest, WheelOverAPlainMenuIsSwallowed)
{
    QDMenuGL* menu = makeMenu({"One"});
    // The menu has nothing to scroll, but the wheel is consumed inside its area so that views
    // beneath do not scroll. A point outside the menu is left to others.
    EXPECT_TRUE(menu->getItem(0)->handleScrollWheel(1, 1, 3));
    EXPECT_TRUE(menu->handleScrollWheel(1, 1, 3));
    EXPECT_FALSE(menu->handleScrollWheel(-50, -50, 3));
}

TEST_F(MenuTest, PopupStaysInsideItsParentAndNeedsAnEnabledItem)
{
    QDMenuGL* menu = makeMenu({"One", "Two"});
    menu->setVisible(false);
    // A menu opening right and down from here would cross both the right and the bottom edge, so
    // it has to be shifted back into the holder.
    menu->showPopup(mHolder, WIDTH - 5, 10, WIDTH - 5, 10);
    EXPECT_TRUE(menu->getVisible());
    EXPECT_LE(menu->getRect().mRight, WIDTH);
    EXPECT_GE(menu->getRect().mBottom, 0);

    menu->setVisible(false);
    for (QDMenuItemGL* item : menu->getItems())
    {
        item->setEnabled(false);
    }
    // showPopup leaves the menu hidden when no item in it is enabled, so an all-disabled menu
    // cannot open with nothing to choose.
    menu->showPopup(mHolder, 50, 50, 50, 50);
    EXPECT_FALSE(menu->getVisible());
}

TEST_F(MenuTest, DrawsHighlightedRow)
{
    if (!glReady())
    {
        GTEST_SKIP() << "no GL";
    }
    QDMenuGL* menu = makeMenu({"Open", "Save", "Quit"});
    menu->getItem(1)->setHighlight(true);
    drawOneFrame();
    const QDRectBase<int> row = menu->getItem(1)->getRect();
    std::int32_t sx = 0;
    std::int32_t sy = 0;
    // The sample is taken 3 pixels from the row's right end, away from the start of the label, so
    // that it reads background rather than text.
    menu->localPointToScreen(row.mRight - 3, row.mBottom + 1, &sx, &sy);
    const std::uint32_t highlighted = pixel(sx, sy);
    // Since y grows upwards, one row height more is the same spot in the row above, which is not
    // highlighted.
    const std::uint32_t plain = pixel(sx, sy + row.getHeight());
    EXPECT_NE(highlighted, plain);
    EXPECT_NE(plain, pixel(WIDTH - 2, 2)) << "the menu background is drawn";
    savePicture("menu_open");
}

} // namespace

namespace
{

TEST_F(MenuTest, HolderRightReleaseNearTheSpawnPointKeepsTheMenu)
{
    QDMenuGL* menu = makeMenu({"One", "Two"});
    menu->setVisible(false);
    menu->showPopup(mHolder, 100, 200, 100, 200);
    ASSERT_TRUE(menu->getVisible());
    // The release is 2 + 2 = 4 pixels from the spawn point, which still counts as the click that
    // opened the menu. It is consumed and uses up the pending spawn point, and the menu stays.
    EXPECT_TRUE(mHolder->handleRightMouseUp(102, 198, 0));
    EXPECT_FALSE(QDMenuHolderGL::contextMenuSpawnPending());
    EXPECT_TRUE(menu->getVisible());

    // Farther away the release goes to the item under the mouse, which
    // commits while a spawn point is pending.
    menu->setVisible(false);
    menu->showPopup(mHolder, 100, 200, 100, 200);
    const QDRectBase<int> first = menu->getItem(0)->getRect();
    std::int32_t hx = 0;
    std::int32_t hy = 0;
    // The holder's handler expects points in its own space, so the row's position is converted to
    // the holder. The check below makes sure the point is beyond the 4 pixel limit.
    menu->localPointToOtherView(first.mLeft + 30, first.mBottom + 3, &hx, &hy, mHolder);
    ASSERT_GT(std::abs(hx - 100) + std::abs(hy - 200), 4);
    EXPECT_TRUE(mHolder->handleRightMouseUp(hx, hy, 0));
    ASSERT_EQ(mCommitted.size(), 1u);
    EXPECT_EQ(mCommitted[0], 0);
    EXPECT_FALSE(menu->getVisible());

    // Outside every menu the release closes them and is not consumed.
    menu->showPopup(mHolder, 100, 200, 100, 200);
    EXPECT_FALSE(mHolder->handleRightMouseUp(WIDTH - 2, 2, 0));
    EXPECT_FALSE(menu->getVisible());
}

TEST_F(MenuTest, HolderClosesMenusOnOutsidePressAndResize)
{
    QDMenuGL* menu = makeMenu({"One"});
    EXPECT_FALSE(mHolder->handleMouseDown(WIDTH - 2, 2, 0));
    EXPECT_FALSE(menu->getVisible());

    menu->setVisible(true);
    // Reshaping to the same size must not close anything; only a real change of size does.
    mHolder->reshape(WIDTH, HEIGHT);
    EXPECT_TRUE(menu->getVisible());
    mHolder->reshape(WIDTH - 10, HEIGHT);
    EXPECT_FALSE(menu->getVisible());

    QDMenuGL::sKeyboardMode = true;
    // No menu is open, so nothing is hidden and the result is false, but keyboard mode ends all
    // the same.
    EXPECT_FALSE(mHolder->hideMenus());
    EXPECT_FALSE(QDMenuGL::sKeyboardMode);
}

TEST_F(MenuTest, HolderRoutesKeysToTheOpenMenu)
{
    QDMenuGL* menu = makeMenu({"One", "Two"});
    // With "One" disabled, "Two" is the sole item a key can highlight, so one comparison is enough
    // for every case whichever way the key moves.
    menu->getItem(0)->setEnabled(false);
    struct Case
    {
        KEY key;
        MASK mask;
        bool handled;
        bool highlights;
    };
    const Case cases[] = {
        {KEY_TAB, MASK_NONE, true, false}, {KEY_TAB, MASK_SHIFT, false, false},
        {'A', MASK_CTL, false, false},     {KEY_UP, MASK_CTL, true, true},
        {'A', MASK_NONE, true, true},      {KEY_DOWN, MASK_NONE, true, true},
    };
    for (const Case& c : cases)
    {
        // Each case starts without a highlight, so a row marked by the case before cannot pass for
        // the result of this key.
        menu->clearHoverItem();
        EXPECT_EQ(mHolder->handleKey(c.key, c.mask, true), c.handled) << int(c.key) << "/" << c.mask;
        EXPECT_EQ(menu->getHighlightedItem() == menu->getItem(1), c.highlights)
            << int(c.key) << "/" << c.mask;
    }
    menu->setVisible(false);
    EXPECT_FALSE(mHolder->handleKey(KEY_DOWN, MASK_NONE, true));
}

TEST_F(MenuTest, CallItemCommitRecordsTheActivatedItem)
{
    // The item is committed directly, without a click, because the last-selected handle and the
    // activation timer are set by the commit itself.
    QDMenuGL* menu = makeMenu({"One"});
    menu->getItem(0)->onCommit();
    EXPECT_EQ(QDMenuHolderGL::sItemLastSelectedHandle.get(), menu->getItem(0));
    EXPECT_TRUE(QDMenuHolderGL::sItemActivationTimer.getStarted());
    // A destroyed item leaves an empty handle behind, not a dangling one.
    menu->erase(0, 1);
    EXPECT_EQ(QDMenuHolderGL::sItemLastSelectedHandle.get(), nullptr);
    // Drawing once more goes through the frame code while the activation timer has been started
    // but its item is gone.
    if (glReady())
    {
        drawOneFrame();
    }
}

} // namespace

namespace
{

// Adds a two-level menu to the base fixture. The tree's branch row is index 2 of the top menu,
// after "One" and "Two", and the caller receives the sub-menu through the reference parameter.
class BranchTest : public MenuTest
{
protected:
    // A top menu "One, Two, More>" whose sub-menu holds "Alpha, Beta".
    QDMenuGL* makeTree(QDMenuGL*& sub)
    {
        QDMenuGL* top = makeMenu({"One", "Two"});
        QDMenuGL::Params p;
        p.name = "sub";
        p.label = "More stuff";
        p.preferred_width = 80;
        sub = new QDMenuGL(p);
        auto* alpha = makeCall("alpha", "Alpha", "control|A");
        alpha->setCommitCallback([this](QDUICtrl*, const QDSD&) { mCommitted.push_back(100); });
        sub->append(alpha);
        sub->append(makeCall("beta", "Beta"));
        // appendMenu creates the branch row and moves the sub-menu into the holder, so the
        // sub-menu is a sibling of the top menu in the view tree and not its child.
        EXPECT_TRUE(top->appendMenu(sub));
        // makeMenu arranged the menu before the branch row existed, so the layout must be done
        // again.
        top->arrange();
        return top;
    }
};

TEST_F(BranchTest, HighlightOpensTheSubMenuBesideTheRow)
{
    QDMenuGL* sub = nullptr;
    QDMenuGL* top = makeTree(sub);
    auto* branch = dynamic_cast<QDMenuItemBranchGL*>(top->getItem(2));
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(sub->getParent(), mHolder);
    EXPECT_EQ(sub->getParentMenuItem(), branch);
    EXPECT_FALSE(sub->getVisible());

    branch->setHighlight(true);
    ASSERT_TRUE(sub->getVisible());
    std::int32_t hx = 0;
    std::int32_t hy = 0;
    // The corner taken is the row's top right, converted to the holder's space because the
    // sub-menu's rectangle lives there. It must meet the sub-menu's top left corner.
    branch->localPointToOtherView(branch->getRect().getWidth(), branch->getRect().getHeight(), &hx, &hy,
                                  mHolder);
    EXPECT_EQ(sub->getRect().mLeft, hx);
    EXPECT_EQ(sub->getRect().mTop, hy);
    // Open and active differ: the sub-menu is visible, but none of its own items is highlighted
    // yet.
    EXPECT_TRUE(branch->isOpen());
    EXPECT_FALSE(branch->isActive());

    // Leaving the row closes the sub-menu.
    top->getItem(0)->setHighlight(true);
    EXPECT_FALSE(sub->getVisible());

    // A disabled branch row highlights without opening.
    branch->setEnabled(false);
    branch->setHighlight(true);
    EXPECT_FALSE(sub->getVisible());
}

TEST_F(BranchTest, NearTheRightEdgeTheSubMenuOpensToTheLeft)
{
    QDMenuGL* sub = nullptr;
    QDMenuGL* top = makeTree(sub);
    // This leaves the menu's right edge one pixel short of the root's edge, with no room for a
    // sub-menu there. The sub-menu must go to the left side, where a one pixel overlap is allowed.
    top->translate(WIDTH - top->getRect().mRight - 1, 0);
    auto* branch = dynamic_cast<QDMenuItemBranchGL*>(top->getItem(2));
    branch->setHighlight(true);
    ASSERT_TRUE(sub->getVisible());
    EXPECT_LE(sub->getRect().mRight, top->getRect().mLeft + 1);
    EXPECT_GE(sub->getRect().mLeft, 0);
}

TEST_F(BranchTest, KeyboardEntersAndLeavesTheSubMenu)
{
    QDMenuGL* sub = nullptr;
    QDMenuGL* top = makeTree(sub);
    auto* branch = dynamic_cast<QDMenuItemBranchGL*>(top->getItem(2));
    QDMenuGL::sKeyboardMode = true;
    // Going back from nothing starts at the last item, which is the branch row.
    top->highlightPrevItem(nullptr);
    ASSERT_EQ(top->getHighlightedItem(), branch);
    EXPECT_TRUE(branch->handleKeyHere(KEY_RIGHT, MASK_NONE));
    EXPECT_EQ(sub->getHighlightedItem(), sub->getItem(0));
    EXPECT_TRUE(branch->isActive());
    EXPECT_FALSE(top->jumpKeysActive()) << "an active branch takes the jump keys";
    // Left takes the highlight out of the sub-menu but does not close it, so Right can enter it
    // again from the branch row.
    EXPECT_TRUE(branch->handleKeyHere(KEY_LEFT, MASK_NONE));
    EXPECT_EQ(sub->getHighlightedItem(), nullptr);
    EXPECT_TRUE(sub->getVisible());
    EXPECT_EQ(top->getHighlightedItem(), branch);
}

TEST_F(BranchTest, ShortcutsAndNamesReachIntoSubMenus)
{
    QDMenuGL* sub = nullptr;
    QDMenuGL* top = makeTree(sub);
    EXPECT_TRUE(top->hasAccelerator('A', MASK_CTL));
    // The sub-menu has never been opened. The key is passed down through the branch row, so
    // shortcuts do not depend on what is visible.
    EXPECT_TRUE(top->handleAcceleratorKey('A', MASK_CTL));
    ASSERT_EQ(mCommitted.size(), 1u);
    EXPECT_EQ(mCommitted[0], 100);
    EXPECT_EQ(top->findChildMenuByName("sub", true), sub);
    EXPECT_NE(top->findChildView("beta"), nullptr);
    EXPECT_EQ(top->findChildMenuByName("nothing", true), nullptr);

    auto* branch = dynamic_cast<QDMenuItemBranchGL*>(top->getItem(2));
    // This disables the sub-menu itself, and a disabled menu hands out no shortcut even when asked
    // through its parent.
    branch->setEnabledSubMenus(false);
    EXPECT_FALSE(sub->getEnabled());
    EXPECT_FALSE(top->handleAcceleratorKey('A', MASK_CTL));
}

TEST_F(BranchTest, RemovingTheBranchRowRetiresItsSubMenu)
{
    QDMenuGL* sub = nullptr;
    QDMenuGL* top = makeTree(sub);
    // A handle is kept because the raw pointer stops being usable once the mortician has run; the
    // handle then reads as null.
    const QDHandle<QDView> handle = sub->getHandle();
    top->erase(2, 3);
    EXPECT_EQ(sub->getParentMenuItem(), nullptr);
    // The branch row is gone at once, but its sub-menu is only marked as dead. Until updateClass
    // runs it can still be read, as these two checks do.
    EXPECT_TRUE(sub->isDead());
    QDMortician::updateClass();
    EXPECT_EQ(handle.get(), nullptr);
    EXPECT_FALSE(top->hasAccelerator('A', MASK_CTL));
}

using BranchDeathTest = BranchTest;

TEST_F(BranchDeathTest, AttachingAMenuToItselfIsFatal)
{
    // The threadsafe style runs the test binary again for the child process, so the child does not
    // inherit threads or locks in the middle of their work.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXPECT_DEATH matches against the child's stderr, so the fatal handler prints the message
    // there. The menu is built inside the statement too, which keeps all of it in the child.
    EXPECT_DEATH(
        {
            QDError::setFatalFunction([](const std::string& message)
                                      { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
            QDMenuGL* menu = makeMenu({"One"});
            menu->appendMenu(menu);
        },
        "Attempt to attach menu to itself");
}

} // namespace

#include "qdcontextmenu.h"

namespace
{

// Adds a builder for context menus whose items record their label when picked. Such a menu starts
// hidden in the holder and needs show() to appear.
class ContextMenuTest : public MenuTest
{
protected:
    QDContextMenu* makeContext(const std::string& name, const std::vector<std::string>& labels)
    {
        QDContextMenu::Params p;
        p.name = name;
        p.label = name;
        auto* menu = new QDContextMenu(p);
        for (const std::string& label : labels)
        {
            auto* item = makeCall(label, label);
            item->setCommitCallback([this, label](QDUICtrl*, const QDSD&) { mPicked.push_back(label); });
            menu->addChild(item);
        }
        mHolder->addChild(menu);
        menu->arrange();
        return menu;
    }

    // Labels of the picked items in firing order. Labels read better than indexes where several
    // menus are in play.
    std::vector<std::string> mPicked;
};

TEST_F(ContextMenuTest, ShowFlipsUpAndLeftOnceAtTheRegionEdges)
{
    QDContextMenu* menu = makeContext("ctx", {"Copy", "Paste"});
    // The size is read before the first show() because the expected corners depend on it. A menu
    // of height 50 shown at y = 5 would end at -45, so it flips and its top lies at 5 + 50 = 55.
    const std::int32_t w = menu->getRect().getWidth();
    const std::int32_t h = menu->getRect().getHeight();
    struct Case
    {
        std::int32_t x, y, left, top;
    };
    const Case cases[] = {
        {10, 200, 10, 200},                     // fits
        {WIDTH - 10, 200, WIDTH - 10 - w, 200}, // flips left
        {10, 5, 10, 5 + h},                     // flips up
    };
    for (const Case& c : cases)
    {
        // The menu from the previous case has to be closed first, so that each case is a fresh
        // opening.
        menu->hide();
        menu->show(c.x, c.y, root());
        EXPECT_TRUE(menu->getVisible());
        EXPECT_EQ(menu->getRect().mLeft, c.left) << c.x << "," << c.y;
        EXPECT_EQ(menu->getRect().mTop, c.top) << c.x << "," << c.y;
        EXPECT_EQ(menu->getSpawnerView(), root());
        EXPECT_EQ(QDMenuHolderGL::sContextMenuSpawnX, c.x);
    }

    // Only show() makes it visible.
    menu->hide();
    // A context menu ignores setVisible(true), since that call brings neither a position nor a
    // spawning view.
    menu->setVisible(true);
    EXPECT_FALSE(menu->getVisible());

    // An empty context menu is never shown and records no spawn point.
    QDContextMenu* empty = makeContext("empty", {});
    // The points recorded by the cases above are cleared first, otherwise the check for a pending
    // spawn point would see those.
    QDMenuHolderGL::sContextMenuSpawnX = QDMenuHolderGL::NO_SPAWN;
    QDMenuHolderGL::sContextMenuSpawnY = QDMenuHolderGL::NO_SPAWN;
    empty->show(50, 50);
    EXPECT_FALSE(empty->getVisible());
    EXPECT_FALSE(QDMenuHolderGL::contextMenuSpawnPending());
}

TEST_F(ContextMenuTest, SubMenuFollowsTheBranchHighlight)
{
    QDContextMenu* top = makeContext("ctx", {"Copy", "Paste"});
    QDContextMenu* sub = makeContext("Spelling", {"Suggest", "Ignore"});
    // The sub-menu already sits in the holder from makeContext. Adding it to another context menu
    // wraps it in a branch row, which becomes item 2, and the row links back to it as its parent
    // item.
    ASSERT_TRUE(top->addChild(sub));
    top->arrange();
    auto* branch = dynamic_cast<QDContextMenuBranch*>(top->getItem(2));
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(sub->getParentMenuItem(), branch);
    top->show(20, 200, root());

    // Hover the branch row: its sub-menu opens beside it.
    const QDRectBase<int> row = branch->getRect();
    // The first hover supplies a position and the second a movement; the row under the pointer
    // then becomes the hover item and opens its sub-menu.
    top->handleHover(10, row.mBottom + 2, 0);
    top->handleHover(10, row.mBottom + 4, 0);
    ASSERT_EQ(top->getHoverItem(), branch);
    EXPECT_TRUE(sub->getVisible());
    std::int32_t sx = 0;
    std::int32_t sy = 0;
    branch->localPointToScreen(row.getWidth(), row.getHeight(), &sx, &sy);
    EXPECT_EQ(sub->getRect().mLeft, sx);

    // Moving to a plain row hides it.
    const QDRectBase<int> first = top->getItem(0)->getRect();
    top->handleHover(10, first.mBottom + 3, 0);
    EXPECT_EQ(top->getHoverItem(), top->getItem(0));
    EXPECT_FALSE(sub->getVisible());

    // With every sub-item disabled the branch is drawn disabled but still opens.
    for (QDMenuItemGL* item : sub->getItems())
    {
        item->setEnabled(false);
    }
    // The drawn state is worked out again only here, from the sub-items as they are now. The
    // branch itself stays enabled, which is why highlighting it can still open the sub-menu.
    branch->buildDrawLabel();
    EXPECT_TRUE(branch->isDrawnDisabled());
    EXPECT_TRUE(branch->getEnabled());
    branch->setHighlight(true);
    EXPECT_TRUE(sub->getVisible());

    // The holder closes both.
    mHolder->hideMenus();
    EXPECT_FALSE(top->getVisible());
    EXPECT_FALSE(sub->getVisible());
}

TEST_F(ContextMenuTest, RightReleaseSelectsOrCloses)
{
    QDContextMenu* menu = makeContext("ctx", {"Copy", "Paste"});
    menu->show(20, 200, root());
    // Released away from the menu with nothing hovered: everything closes.
    EXPECT_TRUE(menu->handleRightMouseUp(-50, -50, 0));
    EXPECT_FALSE(menu->getVisible());
    EXPECT_TRUE(mPicked.empty());

    // Press, drag over an item and release on it: the item is picked.
    menu->show(20, 200, root());
    const QDRectBase<int> paste = menu->getItem(1)->getRect();
    // The hover item has to be set before the press, because a release with nothing hovered closes
    // the menu without picking.
    menu->handleHover(10, paste.mBottom + 2, 0);
    menu->handleHover(10, paste.mBottom + 4, 0);
    EXPECT_TRUE(menu->handleRightMouseDown(10, paste.mBottom + 4, 0));
    menu->handleRightMouseUp(10, paste.mBottom + 4, 0);
    ASSERT_EQ(mPicked.size(), 1u);
    EXPECT_EQ(mPicked[0], "Paste");
    EXPECT_FALSE(menu->getVisible());
}

TEST_F(ContextMenuTest, RemovedHoverItemLeavesNothingBehind)
{
    QDContextMenu* menu = makeContext("ctx", {"Copy", "Paste"});
    menu->show(20, 200, root());
    const QDRectBase<int> copy = menu->getItem(0)->getRect();
    menu->handleHover(10, copy.mBottom + 2, 0);
    menu->handleHover(10, copy.mBottom + 4, 0);
    ASSERT_NE(menu->getHoverItem(), nullptr);
    // Both items are destroyed while the menu is shown and the pointer rests on one of them. The
    // hover pointer must be cleared with them, or the next event would touch freed memory.
    menu->erase(0, 2);
    EXPECT_EQ(menu->getHoverItem(), nullptr);
    menu->hide();
}

} // namespace

#include "qdmenubutton.h"

namespace
{

// Pairs a menu button with a toggleable menu on top of the base fixture. The menu's one item
// commits the number 7, and the button covers x from 100 to 140 and y from 130 to 150.
class MenuButtonTest : public MenuTest
{
protected:
    QDToggleableMenu* makeToggleable(const std::string& name)
    {
        QDToggleableMenu::Params p;
        p.name = name;
        p.visible = false;
        auto* menu = new QDToggleableMenu(p);
        auto* item = makeCall("pick", "Pick");
        item->setCommitCallback([this](QDUICtrl*, const QDSD&) { mCommitted.push_back(7); });
        menu->addChild(item);
        mHolder->addChild(menu);
        return menu;
    }

    QDMenuButton* makeButton(const std::string& position = "bottomleft")
    {
        QDMenuButton::Params p;
        p.name = "gear";
        p.rect = QDRectBase<int>(100, 150, 140, 130);
        p.menu_position = QDMenuButton::positionFromName(position);
        auto* button = new QDMenuButton(p);
        root()->addChild(button);
        return button;
    }
};

TEST_F(MenuButtonTest, OpensAtTheChosenCornerAndStaysPressedWhileOpen)
{
    struct Case
    {
        std::string position;
        bool right;
        bool above;
    };
    const Case cases[] = {{"topleft", false, true},
                          {"topright", true, true},
                          {"bottomleft", false, false},
                          {"bottomright", true, false}};
    for (const Case& c : cases)
    {
        QDToggleableMenu* menu = makeToggleable("menu_" + c.position);
        QDMenuButton* button = makeButton(c.position);
        // The last argument decides ownership. With false the menu belongs to the holder, so it
        // outlives the button that is deleted at the end of the round.
        button->setMenu(menu, QDMenuButton::positionFromName(c.position), false);
        button->toggleMenu();
        ASSERT_TRUE(menu->getVisible()) << c.position;
        EXPECT_TRUE(button->isMenuShown());
        EXPECT_TRUE(button->getForcePressedState());
        std::int32_t x = 0;
        std::int32_t y = 0;
        button->getMenuOrigin(x, y);
        EXPECT_EQ(x, c.right ? 140 - menu->getRect().getWidth() : 100) << c.position;
        // For a top position the menu's bottom edge rests on the button's top at 150, so the
        // origin, its top edge, is 150 plus the height. For a bottom position the menu hangs from
        // 130.
        EXPECT_EQ(y, c.above ? 150 + menu->getRect().getHeight() : 130) << c.position;

        // Pressing again closes it and unpresses the button.
        button->toggleMenu();
        EXPECT_FALSE(menu->getVisible());
        EXPECT_FALSE(button->isMenuShown());
        EXPECT_FALSE(button->getForcePressedState());
        root()->removeChild(button);
        delete button;
    }
}

TEST_F(MenuButtonTest, ClosingByAnItemOrEscapeUnpressesTheButton)
{
    QDToggleableMenu* menu = makeToggleable("menu");
    QDMenuButton* button = makeButton();
    button->setMenu(menu, QDMenuButton::MP_BOTTOM_LEFT, false);
    EXPECT_TRUE(button->handleKeyHere(KEY_RETURN, MASK_NONE));
    ASSERT_TRUE(menu->getVisible());
    // The item is committed directly and the button is not called at all. It must notice through
    // its link to the menu that the menu closed, and unpress itself.
    menu->getItem(0)->onCommit();
    EXPECT_EQ(mCommitted.size(), 1u);
    EXPECT_FALSE(menu->getVisible());
    EXPECT_FALSE(button->isMenuShown());
    EXPECT_FALSE(button->getForcePressedState());

    button->toggleMenu();
    EXPECT_TRUE(button->handleKeyHere(KEY_ESCAPE, MASK_NONE));
    EXPECT_FALSE(menu->getVisible());
    EXPECT_FALSE(button->isMenuShown());
    // With the menu already closed Escape is not consumed, so another view can still use it.
    EXPECT_FALSE(button->handleKeyHere(KEY_ESCAPE, MASK_NONE));
}

TEST_F(MenuButtonTest, ReplacedOrOrphanedMenusKeepNoLinkToTheButton)
{
    QDToggleableMenu* first = makeToggleable("first");
    QDToggleableMenu* second = makeToggleable("second");
    QDMenuButton* button = makeButton();
    button->setMenu(first, QDMenuButton::MP_BOTTOM_LEFT, false);
    // Replacing the menu has to cut the link to the first one. This time the button owns its menu,
    // so the second menu dies with it and the first does not.
    button->setMenu(second, QDMenuButton::MP_BOTTOM_LEFT, true);
    button->toggleMenu();
    ASSERT_TRUE(second->getVisible());
    // The first menu, not owned, stays alive but no longer reaches the button.
    EXPECT_FALSE(first->isDead());
    // If the first menu were still linked, hiding it would unpress the button while the second
    // menu is open.
    first->setVisible(true);
    first->setVisible(false);
    EXPECT_TRUE(button->isMenuShown());

    // The owned menu dies with the button; the other one can still be used.
    root()->removeChild(button);
    delete button;
    EXPECT_TRUE(second->isDead());
    // The button no longer exists. Showing and hiding this menu would reach into freed memory if a
    // callback to the button were left.
    first->setVisible(true);
    first->setVisible(false);

    // A button whose menu was deleted elsewhere does nothing.
    QDMenuButton* other = makeButton();
    QDToggleableMenu* third = makeToggleable("third");
    other->setMenu(third, QDMenuButton::MP_BOTTOM_LEFT, false);
    mHolder->removeChild(third);
    // The menu is deleted outright and not merely marked as dead, so the button cannot rely on a
    // raw pointer; getMenu has to come back null afterwards.
    delete third;
    EXPECT_EQ(other->getMenu(), nullptr);
    other->toggleMenu();
    EXPECT_FALSE(other->handleKeyHere(KEY_RETURN, MASK_NONE));
}

} // namespace

#include "qdcommandmanager.h"
#include "qdtemphome.h"

#include <cstdlib>

namespace
{

// Loads command files written to a temporary home. The command table is a singleton, so it is
// thrown away before and after each test to keep commands from passing between them.
class CommandManagerTest : public qdtest::TempHomeFileTest
{
protected:
    std::string write(const std::string& body)
    {
        writeFile("commands.xml", body);
        return path("commands.xml");
    }

    void TearDown() override { QDCommandManager::deleteSingleton(); }

    // The UI globals may already have filled the shared table.
    static QDCommandManager& freshManager()
    {
        QDCommandManager::deleteSingleton();
        return *QDCommandManager::getInstance();
    }

    // This is bound while the fixture object is constructed, before the test body, so a test
    // begins with an empty table. TearDown deletes the table, after which the reference must not
    // be used.
    QDCommandManager& mManager = freshManager();
};

const char* const kCommand =
    R"(<command name="%s" available_in_toybox="true" icon="i" label_ref="l" tooltip_ref="t" execute_function="f"/>)";

std::string command(const std::string& name)
{
    std::string text(kCommand);
    // Only the first "%s" is found and its two characters are replaced. The template never goes
    // through printf, so a percent sign in a name does no harm.
    return text.replace(text.find("%s"), 2, name);
}

TEST_F(CommandManagerTest, KeepsFileOrderAndFindsByIdNameAndIndex)
{
    const std::string xml = "<commands>" + command("chat") + command("map") + command("chat") +
                            R"(<command name="speak" available_in_toybox="false" icon="mic" label_ref="L" )"
                            R"(tooltip_ref="T" execute_function="Press" execute_parameters="7" )"
                            R"(execute_stop_function="Release" is_flashing_allowed="true"/></commands>)";
    ASSERT_TRUE(mManager.loadFile(write(xml)));
    ASSERT_EQ(mManager.commandCount(), 4u);
    // getCommand is overloaded for an index, an id and a name. The arguments are therefore spelled
    // with their exact types, as in 0u and std::string("chat"), to make clear which lookup is
    // meant.
    EXPECT_EQ(mManager.getCommand(0u)->name(), "chat");
    EXPECT_EQ(mManager.getCommand(1u)->name(), "map");
    // Same name twice: the id finds the later one, the name the earlier one.
    EXPECT_EQ(mManager.getCommand(QDCommandId("chat")), mManager.getCommand(2u));
    EXPECT_EQ(mManager.getCommand(std::string("chat")), mManager.getCommand(0u));
    // Names are compared with case, so "Chat" does not find "chat".
    EXPECT_EQ(mManager.getCommand(std::string("Chat")), nullptr);
    EXPECT_EQ(mManager.getCommand(QDCommandId("nothing")), nullptr);

    const QDCommand* speak = mManager.getCommand(std::string("speak"));
    ASSERT_NE(speak, nullptr);
    EXPECT_FALSE(speak->availableInToybox());
    EXPECT_EQ(speak->icon(), "mic");
    EXPECT_EQ(speak->executeParameters().asString(), "7");
    EXPECT_EQ(speak->executeStopFunctionName(), "Release");
    // Attributes left out of the file come back as an empty string or an undefined value, so a
    // caller can tell that no such function was given.
    EXPECT_TRUE(speak->isEnabledFunctionName().empty());
    EXPECT_TRUE(speak->isEnabledParameters().isUndefined());
    EXPECT_TRUE(speak->isFlashingAllowed());
}

TEST_F(CommandManagerTest, IdsComeFromNames)
{
    EXPECT_EQ(QDCommandId("chat"), QDCommandId("chat"));
    EXPECT_NE(QDCommandId("chat"), QDCommandId("Chat"));
    EXPECT_EQ(QDCommandId("chat").uuid(), QDUUID::generateNewID("chat"));
    // Equal names give equal ids, with the empty name as the exception: two ids made from it
    // differ, so unnamed commands never match each other.
    EXPECT_NE(QDCommandId(""), QDCommandId(""));
    // The null id is an ordinary id made from the name "null command". Its UUID is therefore not
    // the null UUID, and comparing with QDUUID::null does not detect it.
    EXPECT_EQ(QDCommandId::null, QDCommandId("null command"));
    EXPECT_NE(QDCommandId::null.uuid(), QDUUID::null);
}

TEST_F(CommandManagerTest, RejectsFilesWithoutAValidCommand)
{
    struct Case
    {
        const char* name;
        std::string xml;
    };
    const Case cases[] = {
        {"empty root", "<commands/>"},
        {"missing attribute",
         R"(<commands><command name="x" icon="i" label_ref="l" tooltip_ref="t"/></commands>)"},
        {"not xml", "<commands"},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(mManager.loadFile(write(c.xml))) << c.name;
    }
    // One manager is used for all the failing loads, so the count of zero below also shows that
    // none of them left a command behind.
    EXPECT_FALSE(mManager.loadFile(path("absent.xml")));
    EXPECT_EQ(mManager.commandCount(), 0u);
}

TEST_F(CommandManagerTest, InstalledTableLoads)
{
    // Without the variable the path is taken from the current directory, so the test must then be
    // run from the source root.
    const char* source = std::getenv("QD_TEST_SOURCE_DIR");
    const std::string root = source ? source : ".";
    ASSERT_TRUE(mManager.loadFile(root + "/newview/app_settings/commands.xml"));
    EXPECT_GE(mManager.commandCount(), 1u);
    for (std::uint32_t i = 0; i < mManager.commandCount(); ++i)
    {
        const QDCommand* cmd = mManager.getCommand(i);
        EXPECT_FALSE(cmd->executeFunctionName().empty()) << cmd->name();
        // An id lookup returns the last command with a given name. Each entry finding itself
        // therefore also proves that no name occurs twice in the table.
        EXPECT_EQ(mManager.getCommand(cmd->id()), cmd);
    }
}

} // namespace

#include "qdbutton.h"
#include "qdframetimer.h"
#include "qdmortician.h"
#include "qdrunframe.h"

namespace
{

class MenuLayoutTest : public MenuTest
{
protected:
    // The default for max_items is the largest 32-bit value, which means no limit by count; the
    // room in the holder alone then decides.
    QDMenuGL* makeLong(int count, bool scrollable, std::uint32_t max_items = 4294967295u)
    {
        QDMenuGL::Params p;
        p.name = "long";
        p.scrollable = scrollable;
        p.max_scrollable_items = max_items;
        p.rect = QDRectBase<int>(20, HEIGHT - 20, 220, HEIGHT - 120);
        auto* menu = new QDMenuGL(p);
        for (int i = 0; i < count; ++i)
        {
            auto* item = makeCall("item" + std::to_string(i), "Item " + std::to_string(i));
            item->setCommitCallback([this, i](QDUICtrl*, const QDSD&) { mCommitted.push_back(i); });
            menu->append(item);
        }
        menu->postBuild();
        mHolder->addChild(menu);
        menu->setVisible(true);
        menu->arrange();
        return menu;
    }

    // Rows inside the shown window sit at the menu's left edge; the others
    // wait beyond the region's right edge.
    static std::vector<int> shownRows(const QDMenuGL* menu)
    {
        std::vector<int> shown;
        for (int i = 0; i < menu->getItemCount(); ++i)
        {
            if (menu->getItem(i)->getRect().mLeft == 0)
            {
                shown.push_back(i);
            }
        }
        return shown;
    }

    void SetUp() override
    {
        MenuTest::SetUp();
        QDTransUtil::parseStrings("strings.xml", {});
    }

    // Moves the test clock past the pace limit of scrolling.
    void nextStep() { mClock.advance(0.05); }

    // Replaces real time so that the scroll limit depends on the test alone. nextStep moves it by
    // 0.05 seconds, enough for one more scroll step.
    qdtest::TestClock mClock;
};

TEST_F(MenuLayoutTest, ScrollableMenuShowsAWindowBetweenArrows)
{
    QDMenuGL* menu = makeLong(8, true, 5);
    QDMenuScrollItem* up = menu->getArrowUpItem();
    QDMenuScrollItem* down = menu->getArrowDownItem();
    ASSERT_NE(up, nullptr);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(shownRows(menu), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(up->getVisible());
    EXPECT_FALSE(up->getEnabled());
    EXPECT_TRUE(down->getEnabled());
    const std::int32_t row = static_cast<std::int32_t>(menu->getItem(0)->getNominalHeight());
    const std::int32_t arrow = static_cast<std::int32_t>(up->getNominalHeight());
    // A menu with arrows has no extra 4 pixels: its height is the five shown rows plus the two
    // arrows. The up arrow takes the top, disabled as long as the first row is shown.
    EXPECT_EQ(menu->getRect().getHeight(), 5 * row + 2 * arrow);
    EXPECT_EQ(up->getRect().mTop, menu->getRect().getHeight());
    EXPECT_EQ(menu->getItem(0)->getRect().mTop, menu->getRect().getHeight() - arrow);
    EXPECT_EQ(down->getRect().mBottom, 0);
    // Rows outside the window are not hidden. They are parked beyond the right edge, so they stay
    // visible items that the keyboard can still reach.
    EXPECT_EQ(menu->getItem(5)->getRect().mLeft, WIDTH);

    // Down on the fifth shown row scrolls by one and highlights the sixth.
    menu->getItem(4)->setHighlight(true);
    EXPECT_EQ(menu->highlightNextItem(menu->getItem(4)), menu->getItem(5));
    EXPECT_EQ(shownRows(menu), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(up->getEnabled());
    // Another step within the pace limit does nothing and keeps the highlight.
    EXPECT_EQ(menu->highlightNextItem(menu->getItem(5)), nullptr);
    EXPECT_EQ(menu->getHighlightedItem(), menu->getItem(5));

    // Down on the last row wraps to the first and scrolls back to the top.
    nextStep();
    // The starting item is an argument, so the wrap can be tried from item 7 although the window
    // shows rows 1 to 5 at that moment.
    EXPECT_EQ(menu->highlightNextItem(menu->getItem(7)), menu->getItem(0));
    EXPECT_EQ(menu->getFirstVisibleItem(), menu->getItem(0));
    // Up on the first row wraps to the last and scrolls to the end.
    nextStep();
    EXPECT_EQ(menu->highlightPrevItem(menu->getItem(0)), menu->getItem(7));
    // With 8 rows and a window of 5 the last possible start is 8 - 5 = 3, and the down arrow is
    // disabled there.
    EXPECT_EQ(shownRows(menu), (std::vector<int>{3, 4, 5, 6, 7}));
    EXPECT_FALSE(down->getEnabled());
    // Up on the first shown row scrolls up one row.
    nextStep();
    EXPECT_EQ(menu->highlightPrevItem(menu->getItem(3)), menu->getItem(2));
    EXPECT_EQ(menu->getFirstVisibleItem(), menu->getItem(2));
}

TEST_F(MenuLayoutTest, WheelAndArrowButtonsScrollAtALimitedPace)
{
    QDMenuGL* menu = makeLong(8, true, 5);
    std::int32_t x = 0;
    std::int32_t y = 0;
    menu->localPointToScreen(10, menu->getRect().getHeight() / 2, &x, &y);

    // A burst of clicks within one step moves one row.
    EXPECT_TRUE(scroll(x, y, 3));
    EXPECT_EQ(menu->getFirstVisibleItem(), menu->getItem(1));
    nextStep();
    EXPECT_TRUE(scroll(x, y, -1));
    EXPECT_EQ(menu->getFirstVisibleItem(), menu->getItem(0));

    // A click on the down arrow's button scrolls one row.
    nextStep();
    QDMenuScrollItem* down = menu->getArrowDownItem();
    ASSERT_NE(down, nullptr);
    down->localPointToScreen(10, 2, &x, &y);
    EXPECT_TRUE(mouseDown(x, y));
    // The arrow's button takes the mouse capture on the press, so a held button goes on receiving
    // the hover events that drive the scrolling.
    EXPECT_TRUE(down->getArrowButton()->hasMouseCapture());
    mouseUp(x, y);
    EXPECT_EQ(menu->getFirstVisibleItem(), menu->getItem(1));
    // A click on an arrow is not a choice: it commits nothing and leaves the menu open.
    EXPECT_TRUE(mCommitted.empty());
    EXPECT_TRUE(menu->getVisible());

    // Holding the button down keeps scrolling, one row per step. The frame
    // clock is brought to this test's clock before the press.
    QDFrameTimer::updateFrameTime();
    mouseDown(x, y);
    // Two rounds take the first shown row from 1 to 3. The press itself adds nothing, as the clock
    // has not moved since the click above and the pace limit still holds.
    for (int i = 0; i < 2; ++i)
    {
        nextStep();
        mClock.advance(1.0);
        QDFrameTimer::updateFrameTime();
        QDFrameTimer::updateFrameTime();
        hover(x, y);
    }
    mouseUp(x, y);
    EXPECT_EQ(menu->getFirstVisibleItem(), menu->getItem(3));
    nextStep();
    menu->scrollItems(QDMenuGL::SD_BEGIN);

    // Unknown directions are reported and still re-arrange.
    nextStep();
    EXPECT_TRUE(menu->scrollItems(static_cast<QDMenuGL::e_scrolling_direction>(7)));

    // Showing the menu again starts from the top.
    nextStep();
    menu->scrollItems(QDMenuGL::SD_DOWN);
    ASSERT_NE(menu->getFirstVisibleItem(), menu->getItem(0));
    menu->setVisible(false);
    menu->showPopup(mHolder, 20, HEIGHT - 20, 20, HEIGHT - 20);
    EXPECT_EQ(menu->getFirstVisibleItem(), menu->getItem(0));
}

TEST_F(MenuLayoutTest, ScrollableMenuThatFitsShowsNoArrows)
{
    QDMenuGL* menu = makeLong(3, true, 5);
    EXPECT_TRUE(menu->getArrowUpItem() == nullptr || !menu->getArrowUpItem()->getVisible());
    EXPECT_EQ(shownRows(menu), (std::vector<int>{0, 1, 2}));
    const std::int32_t row = static_cast<std::int32_t>(menu->getItem(0)->getNominalHeight());
    // Five rows would be allowed and three exist, so the arrows take no room and the height
    // follows the plain formula of 4 plus the rows.
    EXPECT_EQ(menu->getRect().getHeight(), 4 + 3 * row);
}

TEST_F(MenuLayoutTest, TallMenuSpillsIntoMoreAndTakesItsRowsBack)
{
    // The holder is made 120 high before the menu is built, so that twelve rows cannot fit.
    mHolder->reshape(WIDTH, 120);
    QDMenuGL* menu = makeLong(12, false);
    const int count = menu->getItemCount();
    ASSERT_GE(count, 2);
    QDMenuItemBranchGL* more = menu->getSpilloverBranch();
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(menu->getItem(count - 1), more);
    EXPECT_EQ(more->getLabel(), "More");
    QDMenuGL* spill = menu->getSpilloverMenu();
    ASSERT_NE(spill, nullptr);
    EXPECT_EQ(spill->getParent(), mHolder);
    // The count includes the "More" row, so count - 1 real rows stayed behind. If the menu had 5
    // items, 4 would be real rows, 8 would sit in "More", and the first of those would be "Item
    // 4".
    EXPECT_EQ(count - 1 + spill->getItemCount(), 12);
    EXPECT_EQ(spill->getItem(0)->getLabel(), "Item " + std::to_string(count - 1));
    EXPECT_LE(menu->getRect().getHeight(), 120);

    // The next arrange first takes every row back, in order.
    mHolder->reshape(WIDTH, HEIGHT);
    menu->arrange();
    EXPECT_EQ(menu->getItemCount(), 12);
    EXPECT_EQ(menu->getSpilloverBranch(), nullptr);
    EXPECT_EQ(menu->getItem(11)->getLabel(), "Item 11");
    // Frees the retired "More" objects, so the next part starts from a clean holder.
    QDMortician::updateClass();

    // A torn-off menu never spills over.
    mHolder->reshape(WIDTH, 120);
    menu->setTornOff(true);
    menu->arrange();
    EXPECT_EQ(menu->getSpilloverBranch(), nullptr);
    // The flag is set back so that the menu is an ordinary one again when the fixture is torn
    // down.
    menu->setTornOff(false);
}

TEST_F(MenuLayoutTest, ASingleOverflowingRowStaysAndTheMenuIsCut)
{
    // A one-row menu is built just to measure a row. It is then marked as dead and freed at once,
    // so that it does not stay in the holder beside the menu under test.
    QDMenuGL* probe = makeLong(1, false);
    const auto row = static_cast<std::int32_t>(probe->getItem(0)->getNominalHeight());
    const std::int32_t more_row = QDFontGL::getFontSansSerif()->getLineHeight() + 4;
    probe->die();
    QDMortician::updateClass();

    // Room for all but the last row, with the row kept free for "More".
    const std::int32_t region = 4 + 5 * row + more_row;
    // The region holds five rows, the 4 extra pixels and one "More" row. Moving a single row into
    // "More" would spend as much room as it saves, so all six rows stay and the height stops at
    // the region's.
    mHolder->reshape(WIDTH, region);
    QDMenuGL* menu = makeLong(6, false);
    EXPECT_EQ(menu->getSpilloverBranch(), nullptr);
    EXPECT_EQ(menu->getItemCount(), 6);
    EXPECT_EQ(menu->getRect().getHeight(), region);
}

TEST_F(MenuLayoutTest, WideHorizontalMenuSpillsIntoMore)
{
    QDMenuGL::Params p;
    p.name = "row";
    p.horizontal_layout = true;
    p.rect = QDRectBase<int>(0, HEIGHT, WIDTH, HEIGHT - 20);
    auto* menu = new QDMenuGL(p);
    for (int i = 0; i < 40; ++i)
    {
        menu->append(makeCall("t" + std::to_string(i), "Title " + std::to_string(i)));
    }
    mHolder->addChild(menu);
    menu->arrange();
    ASSERT_NE(menu->getSpilloverBranch(), nullptr);
    EXPECT_LE(menu->getRect().getWidth(), WIDTH);
    // Everything is accounted for: the titles still in the row, without the "More" item, and those
    // moved into its menu add up to the 40 that were appended.
    EXPECT_EQ(menu->getItemCount() - 1 + menu->getSpilloverMenu()->getItemCount(), 40);
}

TEST_F(MenuLayoutTest, InsertPutsRowsBeforeAPositionAndRefusesTheRest)
{
    QDMenuGL* menu = makeMenu({"One", "Two"});
    EXPECT_TRUE(menu->insert(0, makeCall("zero", "Zero")));
    EXPECT_EQ(menu->getItem(0)->getName(), "zero");
    EXPECT_EQ(menu->getItem(0)->getParent(), menu);
    EXPECT_TRUE(menu->getNeedsArrange());

    std::unique_ptr<QDMenuItemCallGL> at_end(makeCall("end", "End"));
    // After the insertion above the menu has three items, so position 3 is past the last one.
    // insert only places a row before an existing one; adding at the end is the job of append.
    EXPECT_FALSE(menu->insert(3, at_end.get()));
    EXPECT_FALSE(menu->insert(-1, at_end.get()));
    QDView::Params vp;
    vp.name = "plain view";
    // This view lives on the stack. If the refused insert had adopted it all the same, the menu
    // would later delete something it must not.
    QDView plain(vp);
    EXPECT_FALSE(menu->insert(0, &plain));
    EXPECT_EQ(menu->getItemCount(), 3);

    // The item is looked up by name and not by its text, so it can be relabelled without being
    // found differently afterwards.
    menu->setItemLabel("zero", "Nothing");
    EXPECT_EQ(menu->getItem(0)->getLabel(), "Nothing");
}

TEST_F(MenuLayoutTest, UnderscoresMarkTheJumpKeyOfAMenuLabel)
{
    struct Case
    {
        std::string written;
        std::string label;
        KEY jump_key;
    };
    // All underscores are removed, and the letter after the last one becomes the key: "A_b_c"
    // gives "Abc" and c. An underscore at the very start or end marks nothing. The menu keeps the
    // letter in the case it was written.
    const Case cases[] = {
        {"Fi_le", "File", 'l'},      {"A_b_c", "Abc", 'c'},        {"File_", "File", KEY_NONE},
        {"_File", "File", KEY_NONE}, {"Plain", "Plain", KEY_NONE},
    };
    for (const Case& c : cases)
    {
        QDMenuGL::Params p;
        p.name = "m";
        p.label = c.written;
        QDMenuGL menu(p);
        EXPECT_EQ(menu.getLabel(), c.label) << c.written;
        EXPECT_EQ(menu.getJumpKey(), c.jump_key) << c.written;
    }

    // The marked letter opens the sub-menu from its parent.
    QDMenuGL* top = dynamic_cast<QDMenuGL*>(buildFromXUI(
        "<menu name=\"top\" create_jump_keys=\"true\">"
        "<menu_item_call name=\"list\" label=\"List\"/>"
        "<menu name=\"file\" label=\"Fi_le\"><menu_item_call name=\"open\" label=\"Open\"/></menu>"
        "</menu>"));
    ASSERT_NE(top, nullptr);
    mHolder->addChild(top);
    top->setVisible(true);
    top->arrange();
    QDMenuGL* file = top->findChildMenuByName("file", true);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(top->getItem(1)->getLabel(), "File");
    // The branch row holds the marked letter in upper case. It wins L although "List" comes first,
    // because a marked key goes before one picked from a label.
    EXPECT_EQ(top->getItem(1)->getJumpKey(), 'L');
    EXPECT_TRUE(top->handleUnicodeCharHere('l'));
    EXPECT_TRUE(file->getVisible());
    EXPECT_EQ(top->getHighlightedItem(), top->getItem(1));
}

TEST_F(MenuLayoutTest, TearOffRowComesFirstAndCanBeTakenAway)
{
    QDMenuGL* menu = dynamic_cast<QDMenuGL*>(buildFromXUI(
        "<menu name=\"tools\" tear_off=\"true\"><menu_item_call name=\"a\" label=\"Alpha\"/></menu>"));
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->getTearOffItem(), nullptr);
    // The tear-off row is a real item at index 0, so the first row from the markup moves to index
    // 1.
    EXPECT_EQ(menu->getItem(0), menu->getTearOffItem());
    EXPECT_EQ(menu->getTearOffItem()->getNominalHeight(), 10u);
    mHolder->addChild(menu);
    menu->setVisible(true);
    // Keyboard highlighting from nothing skips the tear-off row.
    EXPECT_EQ(menu->highlightNextItem(nullptr), menu->getItem(1));

    // Taking the ability away removes the row itself, so the remaining item moves back to index 0.
    menu->setCanTearOff(false);
    EXPECT_EQ(menu->getTearOffItem(), nullptr);
    EXPECT_EQ(menu->getItemCount(), 1);
    // Synonym of the attribute.
    QDMenuGL* other = dynamic_cast<QDMenuGL*>(buildFromXUI("<menu name=\"o\" can_tear_off=\"true\"/>"));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->getTearOffItem(), nullptr);
}

} // namespace

#include "qdlogcapture.h"
#include "qduicolortable.h"

namespace
{

TEST_F(MenuTest, EnableAndCheckStatesFollowBoundSettings)
{
    QDControlGroup& config = qdtest::UIRoot::config();
    for (const char* name : {"MenuTestItemEnabled", "MenuTestItemChecked"})
    {
        // The settings outlive a test, and declaring one twice is avoided by this check. The value
        // is set in either case, so an earlier run cannot leave it false.
        if (!config.controlExists(name))
        {
            config.declareBOOL(name, true, "test", QDControlVariable::PERSIST_NO);
        }
        config.setBOOL(name, true);
    }
    QDMenuGL* menu = makeMenu({});
    bool allow = true;
    QDMenuItemCallGL::Params p;
    p.name = "bound";
    p.label = "Bound";
    p.on_enable.function = [&](QDUICtrl*, const QDSD&) { return allow; };
    p.on_enable.control_name = "MenuTestItemEnabled";
    auto* bound = new QDMenuItemCallGL(p);
    menu->append(bound);
    bound->buildDrawLabel();
    EXPECT_TRUE(config.getBOOL("MenuTestItemEnabled"));
    EXPECT_TRUE(bound->getEnabled());
    // The callback may only switch the setting off; the setting drives the row.
    allow = false;
    bound->buildDrawLabel();
    EXPECT_FALSE(config.getBOOL("MenuTestItemEnabled"));
    EXPECT_FALSE(bound->getEnabled());
    allow = true;
    bound->buildDrawLabel();
    // The callback says true again, but it cannot switch the setting back on; that takes the
    // direct write below.
    EXPECT_FALSE(config.getBOOL("MenuTestItemEnabled"));
    config.setBOOL("MenuTestItemEnabled", true);
    // No buildDrawLabel is needed here: a change of the setting reaches the item directly.
    EXPECT_TRUE(bound->getEnabled());

    // A missing setting is reported once and the callback still decides.
    qdtest::LogCapture log;
    p.name = "orphan";
    p.on_enable.control_name = "MenuTestNoSuchSetting";
    auto* orphan = new QDMenuItemCallGL(p);
    menu->append(orphan);
    EXPECT_EQ(log.count("Failed to assign 'enabled' control variable to menu orphan: control "
                        "MenuTestNoSuchSetting does not exist."),
              1u);
    allow = false;
    orphan->buildDrawLabel();
    EXPECT_FALSE(orphan->getEnabled());

    bool checked = true;
    QDMenuItemCheckGL::Params cp;
    cp.name = "check";
    cp.label = "Check";
    cp.on_check.function = [&](QDUICtrl*, const QDSD&) { return checked; };
    cp.on_check.control_name = "MenuTestItemChecked";
    auto* check = new QDMenuItemCheckGL(cp);
    menu->append(check);
    check->buildDrawLabel();
    EXPECT_EQ(check->getCheckLabel(), QDMenuGL::BOOLEAN_TRUE_PREFIX);
    checked = false;
    check->buildDrawLabel();
    // The check item follows the same rule: a callback that says false is written into the bound
    // setting, and the mark disappears with it.
    EXPECT_FALSE(config.getBOOL("MenuTestItemChecked"));
    EXPECT_EQ(check->getCheckLabel(), "");
}

} // namespace

namespace
{

// A view that takes every press that reaches it.
class PressTaker : public QDView
{
public:
    explicit PressTaker(const QDView::Params& p) : QDView(p) {}
    bool handleMouseDown(std::int32_t, std::int32_t, MASK) override
    {
        ++mPresses;
        return true;
    }
    bool handleRightMouseDown(std::int32_t, std::int32_t, MASK) override
    {
        ++mPresses;
        return true;
    }
    // Counts left and right presses together, so a test compares the number before and after a
    // single press.
    int mPresses = 0;
};

TEST_F(MenuTest, APressOutsideTheOpenMenusClosesThemWhereverItLands)
{
    QDView::Params p;
    p.name = "behind";
    p.rect = QDRectBase<int>(300, 200, 400, 100);
    auto* behind = new PressTaker(p);
    root()->addChild(behind);
    // This gives three layers: one view behind the holder, the holder with the menu, and the view
    // added after it in front. A press on the front view never travels through the holder, yet it
    // must close the menu too.
    root()->sendChildToBack(behind);
    p.name = "in front";
    p.rect = QDRectBase<int>(500, 200, 600, 100);
    auto* front = new PressTaker(p);
    root()->addChild(front);
    QDMenuGL* menu = makeMenu({"One", "Two"});
    ASSERT_TRUE(menu->getVisible());

    struct Case
    {
        const char* what;
        int x;
        int y;
        bool right;
        PressTaker* taker;
    };
    const Case cases[] = {
        {"left press on a view behind the holder", 350, 150, false, behind},
        {"left press on a view in front of the holder", 550, 150, false, front},
        {"right press on a view in front of the holder", 550, 150, true, front},
    };
    for (const Case& c : cases)
    {
        // The case before closed the menu, so it has to be opened again for this one to prove
        // anything.
        menu->setVisible(true);
        const int before = c.taker->mPresses;
        if (c.right)
        {
            root()->handleRightMouseDown(c.x, c.y, 0);
        }
        else
        {
            mouseDown(c.x, c.y);
        }
        EXPECT_FALSE(menu->getVisible()) << c.what;
        // The view under the mouse still gets the press.
        EXPECT_EQ(c.taker->mPresses, before + 1) << c.what;
    }

    // A press on the open menu itself keeps it open.
    menu->setVisible(true);
    std::int32_t x = 0;
    std::int32_t y = 0;
    menu->localPointToScreen(5, 5, &x, &y);
    // The point (5, 5) lies near the menu's bottom left corner. Visibility is checked before the
    // release, because a release on a row may commit it and close the menu.
    mouseDown(x, y);
    EXPECT_TRUE(menu->getVisible());
    mouseUp(x, y);
}

} // namespace

namespace
{

TEST_F(MenuLayoutTest, RemovedScrollTearOffAndSpilloverRowsLeaveNoPointersBehind)
{
    QDMenuGL* menu = makeLong(8, true, 5);
    // The row is deleted directly and not through the menu, so its own destruction must take it
    // out of the item list and clear the first-visible pointer.
    delete menu->getFirstVisibleItem();
    EXPECT_EQ(menu->getFirstVisibleItem(), nullptr);
    EXPECT_EQ(menu->getItemCount(), 7);
    delete menu->getArrowUpItem();
    EXPECT_EQ(menu->getArrowUpItem(), nullptr);
    // The lost pointers stay null until now. arrange() picks a new first row and creates the
    // missing arrow again.
    menu->arrange();
    EXPECT_EQ(menu->getFirstVisibleItem(), menu->getItem(0));
    ASSERT_NE(menu->getArrowUpItem(), nullptr);
    EXPECT_TRUE(menu->getArrowUpItem()->getVisible());

    menu->setCanTearOff(true);
    ASSERT_NE(menu->getTearOffItem(), nullptr);
    delete menu->getTearOffItem();
    EXPECT_EQ(menu->getTearOffItem(), nullptr);
    EXPECT_EQ(menu->getItemCount(), 7);

    // empty() also removes the arrows and forgets the first visible row. The arrange() at the end
    // shows that a menu without rows can still be laid out.
    menu->empty();
    EXPECT_EQ(menu->getItemCount(), 0);
    EXPECT_EQ(menu->getArrowDownItem(), nullptr);
    EXPECT_EQ(menu->getFirstVisibleItem(), nullptr);
    menu->arrange();
}

TEST_F(MenuLayoutTest, RowsInMoreTakeNoJumpKeysFromTheirOldMenu)
{
    mHolder->reshape(WIDTH, 120);
    QDMenuGL::Params p;
    p.name = "letters";
    p.create_jump_keys = true;
    p.rect = QDRectBase<int>(20, 110, 220, 10);
    auto* menu = new QDMenuGL(p);
    const std::string labels[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel"};
    for (int i = 0; i < 8; ++i)
    {
        auto* item = makeCall(labels[i], labels[i]);
        item->setCommitCallback([this, i](QDUICtrl*, const QDSD&) { mCommitted.push_back(i); });
        menu->append(item);
    }
    menu->postBuild();
    mHolder->addChild(menu);
    menu->setVisible(true);
    menu->arrange();
    ASSERT_NE(menu->getSpilloverBranch(), nullptr);
    // "Hotel" is the last of eight rows and has moved into "More". The old menu still swallows the
    // letter while it is open, but must not commit a row that it no longer holds.
    EXPECT_TRUE(menu->handleUnicodeCharHere('h'));
    EXPECT_TRUE(mCommitted.empty());

    // Back in the menu, the row answers its key again.
    mHolder->reshape(WIDTH, HEIGHT);
    // Reshaping the holder closes the open menus, so the menu must be shown again before it can
    // answer a key.
    menu->setVisible(true);
    menu->arrange();
    EXPECT_EQ(menu->getSpilloverBranch(), nullptr);
    EXPECT_TRUE(menu->handleUnicodeCharHere('h'));
    EXPECT_EQ(mCommitted, std::vector<int>{7});

    // The "More" row deleted with its rows inside takes their keys along.
    mHolder->reshape(WIDTH, 120);
    menu->setVisible(true);
    menu->arrange();
    ASSERT_NE(menu->getSpilloverBranch(), nullptr);
    // The rows inside "More" go with it. A jump key that still pointed to one of them would lead
    // to freed memory, so each remaining key is looked up in the item list.
    delete menu->getSpilloverBranch();
    QDMortician::updateClass();
    for (const auto& [key, item] : menu->getJumpKeys())
    {
        EXPECT_NE(std::find(menu->getItems().begin(), menu->getItems().end(), item), menu->getItems().end())
            << static_cast<char>(key);
    }
    EXPECT_TRUE(menu->handleUnicodeCharHere('h'));
    // The single 7 is from the earlier commit; the letter h has added nothing since its row is
    // gone.
    EXPECT_EQ(mCommitted, std::vector<int>{7});
}

} // namespace

namespace
{

TEST_F(MenuLayoutTest, SkinTemplatesGiveMenusAndRowsTheirDefaults)
{
    // Capturing starts before the build, so a template that fails to parse would show up in the
    // check below.
    qdtest::LogCapture log;
    auto* menu = dynamic_cast<QDMenuGL*>(buildFromXUI(
        "<menu name=\"skinned\" tear_off=\"true\"><menu_item_call name=\"a\" label=\"Alpha\"/></menu>"));
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(log.contains("Couldn't parse widget"));
    // The markup sets neither this padding nor the drop shadow, so both values must come from the
    // skin's template.
    EXPECT_EQ(menu->getShortcutPad(), 10);
    EXPECT_TRUE(menu->getDropShadowed());
    const QDColor4 highlight = QDUIColorTable::getInstance()->getColor("MenuItemHighlightBgColor").get();
    // Index 0 is the tear-off row, so the call item is at 1. Both kinds of row must take the same
    // highlight colour.
    EXPECT_EQ(menu->getItem(1)->getHighlightBgColor(), highlight);
    EXPECT_EQ(menu->getTearOffItem()->getHighlightBgColor(), highlight);
}

} // namespace
