/*
 * Implements the horizontal menu bar and the titles in it, each of which drops its menu down below
 * itself. appendMenu wraps a menu in a title item and moves the menu into the shared menu
 * container; arrange lays the titles out from left to right. Highlighting ties things together:
 * lighting one title clears the other, and clearing a title hides its attached menu. The static
 * sKeyboardMode, shared by bar and titles, decides whether keys or the mouse lead, and draw drops
 * a highlight that neither an open menu, the mouse nor keyboard mode supports.
 */
#include "qdmenubargl.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "qdmenuholdergl.h"
#include "qdrender2dutils.h"
#include "qdui.h"
#include "qduicolortable.h"
#include "qdwindow.h"

namespace
{
constexpr std::int32_t TITLE_PAD = 25;
constexpr std::int32_t LABEL_BOTTOM = 2;
// Relies on the function keys having consecutive codes.
constexpr KEY KEY_F10 = KEY_F1 + 9;

// Without a container no menu counts as visible, so callers need no null check of their own.
bool holderHasVisibleMenu()
{
    return QDMenuGL::sMenuContainer && QDMenuGL::sMenuContainer->hasVisibleMenu();
}

void hideAllMenus()
{
    if (QDMenuGL::sMenuContainer)
    {
        QDMenuGL::sMenuContainer->hideMenus();
    }
}
} // namespace

QDMenuItemBranchDownGL::QDMenuItemBranchDownGL(const Params& p) : QDMenuItemBranchGL(p)
{
}

std::uint32_t QDMenuItemBranchDownGL::getNominalWidth() const
{
    // The padding is included in the item's width: a label 40 wide gives a title 65 wide, and draw
    // centres the text in it.
    return static_cast<std::uint32_t>(mFont->getWidth(mLabel.getString()) + TITLE_PAD);
}

void QDMenuItemBranchDownGL::buildDrawLabel()
{
    // Only the shortcut text is built here; draw takes the title straight from mLabel.
    std::string accel;
    appendAcceleratorString(accel);
    mDrawAccelLabel = accel;
}

bool QDMenuItemBranchDownGL::isActive() const
{
    return isOpen();
}

void QDMenuItemBranchDownGL::openMenu()
{
    QDMenuGL* branch = getBranch();
    if (!branch)
    {
        return;
    }
    // A torn-off menu already has a window of its own, so it is focused and brought to the front
    // instead of being placed under the title.
    if (branch->getTornOff())
    {
        if (QDView* floater = branch->getParent())
        {
            floater->setFocus(true);
            if (QDView* above = floater->getParent())
            {
                above->sendChildToFront(floater);
            }
        }
        return;
    }
    if (branch->getVisible())
    {
        // A second press on the title closes its menu.
        branch->setVisible(false);
        return;
    }
    // Arranged before its rectangle is read, because the size is used for the placement below.
    branch->arrange();
    QDView* parent = branch->getParent();
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (parent)
    {
        // The menu is a child of another view than the title, so the title's lower left corner is
        // converted to that view's coordinates.
        localPointToOtherView(0, 0, &x, &y, parent);
    }
    const std::int32_t width = branch->getRect().getWidth();
    const std::int32_t height = branch->getRect().getHeight();
    // y grows upward, so the menu's top sits at the title's bottom edge and its bottom lies height
    // below: y 600 and height 150 give a bottom of 450.
    QDRectBase<int> rect(x, y, x + width, y - height);
    // Only the window's width limits a bar menu; it may hang below the screen.
    std::int32_t screen_x = 0;
    std::int32_t screen_y = 0;
    if (parent)
    {
        parent->localPointToScreen(rect.mLeft, rect.mBottom, &screen_x, &screen_y);
    }
    QDView* root = QDUI::getInstance()->getRootView();
    // Without a root view the limit equals the menu's own right edge, so no shift happens.
    const std::int32_t window_width = root ? root->getRect().getWidth() : screen_x + width;
    if (screen_x + width > window_width)
    {
        // A menu at 900 with width 200 in a window 1000 wide reaches 1100 and moves left by 100.
        const std::int32_t shift = screen_x + width - window_width;
        rect = QDRectBase<int>(rect.mLeft - shift, rect.mTop, rect.mRight - shift, rect.mBottom);
    }
    branch->setRect(rect);
    // Clears the previously highlighted title, which hides its attached menu, before this one
    // shows.
    setHighlight(true);
    branch->setVisible(true);
    if (parent)
    {
        parent->sendChildToFront(branch);
    }
}

void QDMenuItemBranchDownGL::setHighlight(bool highlight)
{
    // Repeated calls with the same value stop here, so they neither hide the menu again nor
    // disturb other titles.
    if (highlight == mHighlight)
    {
        return;
    }
    QDMenuGL* branch = getBranch();
    if (highlight)
    {
        if (QDMenuGL* menu = getMenu())
        {
            if (QDMenuItemGL* other = menu->getHighlightedItem(); other && other != this)
            {
                other->setHighlight(false);
            }
        }
    }
    mHighlight = highlight;
    dirtyRect();
    if (!highlight && branch)
    {
        // Losing the highlight closes an attached menu. A torn-off one stays on screen and only
        // loses focus and its hovered item.
        if (!branch->getTornOff())
        {
            branch->setVisible(false);
        }
        else
        {
            if (QDView* floater = branch->getParent())
            {
                floater->setFocus(false);
            }
            branch->clearHoverItem();
        }
    }
}

bool QDMenuItemBranchDownGL::handleMouseDown(std::int32_t, std::int32_t, MASK)
{
    QDMenuGL::sKeyboardMode = false;
    // Pressing the title of an open menu closes all menus; otherwise the press commits the title
    // like a keyboard choice. Either way the mouse takes over from keyboard mode.
    if (getVisible() && isOpen())
    {
        hideAllMenus();
    }
    else
    {
        onCommit();
    }
    make_ui_sound("UISndClick");
    return true;
}

bool QDMenuItemBranchDownGL::handleMouseUp(std::int32_t, std::int32_t, MASK)
{
    // Takes the release that follows a press, so it does not go on to other handlers.
    return true;
}

bool QDMenuItemBranchDownGL::handleAcceleratorKey(KEY key, MASK mask)
{
    QDMenuGL* branch = getBranch();
    if (!branch)
    {
        return false;
    }
    // Read before the key is passed on, because the item that fires may change the menu's
    // visibility.
    const bool was_hidden = !branch->getVisible();
    const bool handled = branch->handleAcceleratorKey(key, mask);
    if (handled && was_hidden && isInVisibleChain())
    {
        // Flash the title of the menu whose item fired.
        QDMenuHolderGL::setActivatedItem(this);
    }
    return handled;
}

void QDMenuItemBranchDownGL::setFocus(bool focus)
{
    // Focus, keyboard mode and highlight change together, so giving up focus also closes an
    // attached menu through setHighlight.
    QDMenuItemBranchGL::setFocus(focus);
    QDMenuGL::sKeyboardMode = focus;
    setHighlight(focus);
}

void QDMenuItemBranchDownGL::onFocusLost()
{
    QDMenuItemBranchGL::onFocusLost();
    QDMenuGL::sKeyboardMode = false;
    setHighlight(false);
}

bool QDMenuItemBranchDownGL::handleKeyHere(KEY key, MASK)
{
    QDMenuGL* branch = getBranch();
    // Remembered before the highlight moves: highlighting the neighbour clears this title and
    // hides its menu, and the old state decides whether the neighbour's menu opens in its place.
    const bool menu_open = branch && branch->getVisible();
    QDMenuGL* bar = getMenu();
    // Arrow keys act only on the highlighted title of an open bar, and only while its menu is open
    // or keyboard mode is on; otherwise the key is left to others.
    if (!mHighlight || !bar || !bar->isOpen() || !(isActive() || QDMenuGL::sKeyboardMode))
    {
        return false;
    }
    if (key == KEY_LEFT || key == KEY_RIGHT)
    {
        QDMenuGL::sKeyboardMode = true;
        QDMenuItemGL* next = key == KEY_LEFT ? bar->highlightPrevItem(this) : bar->highlightNextItem(this);
        if (next && menu_open && next->getEnabled())
        {
            next->onCommit();
        }
        return true;
    }
    if (key == KEY_UP || key == KEY_DOWN)
    {
        QDMenuGL::sKeyboardMode = true;
        if (!isOpen())
        {
            onCommit();
        }
        if (branch)
        {
            if (key == KEY_UP)
            {
                // Null gives no item to start from, so the move does not depend on an earlier
                // highlight in the menu.
                branch->highlightPrevItem(nullptr);
            }
            else
            {
                branch->highlightNextItem(nullptr);
            }
        }
        return true;
    }
    return false;
}

void QDMenuItemBranchDownGL::draw()
{
    QDMenuGL* branch = getBranch();
    if (branch && branch->getVisible() && !branch->getTornOff())
    {
        // The title of the open menu stays marked.
        mHighlight = true;
    }
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    if (mHighlight)
    {
        gl_rect_2d(0, height, width, 0, mHighlightBackground.get(), true);
    }
    const QDColor4 color = mHighlight ? mHighlightForeground.get()
                                      : (getEnabled() ? mEnabledColor.get() : mDisabledColor.get());
    const std::string label = mLabel.getString();
    mFont->renderUTF8(label, 0, static_cast<float>(width) / 2.f, static_cast<float>(LABEL_BOTTOM), color,
                      QDFontGL::HCENTER, QDFontGL::BOTTOM);
    QDMenuGL* bar = getMenu();
    if (mJumpKey != KEY_NONE && QDMenuGL::sKeyboardMode && bar && bar->jumpKeysActive())
    {
        // Upper case on both sides makes the search ignore case, as appendMenu stores the jump key
        // in upper case. The conversion works byte by byte, so a position found here is also valid
        // in the original label.
        std::string upper_label = label;
        std::transform(upper_label.begin(), upper_label.end(), upper_label.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        const std::size_t pos = upper_label.find(static_cast<char>(mJumpKey));
        if (pos != std::string::npos)
        {
            const float label_width = mFont->getWidthF32(label);
            // The left edge of the centred label, rounded to a whole pixel: a title 100 wide with
            // a label 40 wide gives 30.
            const auto left = static_cast<std::int32_t>(std::floor(width / 2.f - label_width / 2.f + 0.5f));
            // The underline runs from the width of the text before the letter to the width
            // including it. For F in "File" the first is 0, so the line starts at the label's left
            // edge.
            const std::int32_t from = left + mFont->getWidth(label.substr(0, pos));
            const std::int32_t to = left + mFont->getWidth(label.substr(0, pos + 1));
            gl_line_2d(from, LABEL_BOTTOM, to, LABEL_BOTTOM);
        }
    }
}

QDMenuBarGL::Params::Params() = default;

QDMenuBarGL::QDMenuBarGL(const Params& p) : QDMenuGL(p)
{
}

QDMenuBarGL::~QDMenuBarGL()
{
    mAccelerators.clear();
}

bool QDMenuBarGL::appendMenu(QDMenuGL* menu)
{
    if (menu == this)
    {
        QD_LOG_ERROR() << "** Attempt to attach menu to itself. This is certainly "
                       << "a logic error.";
    }
    QDUIColorTable* colors = QDUIColorTable::getInstance();
    QDMenuItemBranchDownGL::Params p;
    p.name = menu->getName();
    p.label = menu->getLabel();
    p.visible = menu->getVisible();
    p.branch = menu;
    p.enabled_color = colors->getColor("MenuItemEnabledColor");
    p.disabled_color = colors->getColor("MenuItemDisabledColor");
    p.highlight_bg_color = colors->getColor("MenuItemHighlightBgColor");
    p.highlight_fg_color = colors->getColor("MenuItemHighlightFgColor");
    auto* item = QDUICtrlFactory::create<QDMenuItemBranchDownGL>(p);
    // Both results are stored before they are combined, so the item is appended even when its
    // shortcut could not be added to the list; the return value then reports the failure.
    const bool bound = item->addToAcceleratorList(mAccelerators);
    const bool appended = append(item);
    // Upper case is what handleJumpKey and the underline in draw compare against.
    item->setJumpKey(static_cast<KEY>(std::toupper(item->getJumpKey())));
    if (sMenuContainer && menu->getParent() != sMenuContainer)
    {
        if (menu->getParent())
        {
            // Taken out of its old parent first, so that the menu has a single parent when the
            // container adopts it.
            menu->getParent()->removeChild(menu);
        }
        sMenuContainer->addChild(menu);
    }
    return bound && appended;
}

bool QDMenuBarGL::addSeparator()
{
    return append(new QDMenuItemVerticalSeparatorGL());
}

void QDMenuBarGL::arrange()
{
    mNeedsArrange = false;
    std::int32_t x = 0;
    const std::int32_t height = getRect().getHeight();
    for (QDMenuItemGL* item : mItems)
    {
        // Hidden titles take no room, and the visible ones close up. Widths of 65 and 70 put the
        // second title at 65 and make the bar 135 wide.
        if (!item->getVisible())
        {
            continue;
        }
        const auto width = static_cast<std::int32_t>(item->getNominalWidth());
        item->setRect(QDRectBase<int>(x, height, x + width, 0));
        x += width;
        item->buildDrawLabel();
    }
    reshape(x, height);
}

std::int32_t QDMenuBarGL::getRightmostMenuEdge() const
{
    // Walks from the end to the last visible title; 0 means none is visible. The edge is current
    // only after arrange has run.
    for (auto it = mItems.rbegin(); it != mItems.rend(); ++it)
    {
        if ((*it)->getVisible())
        {
            return (*it)->getRect().mRight;
        }
    }
    return 0;
}

void QDMenuBarGL::openKeyboardNavigation()
{
    // Works as a toggle: a second call while a title is highlighted leaves keyboard navigation.
    if (QDMenuItemGL* highlighted = getHighlightedItem())
    {
        highlighted->setHighlight(false);
        sKeyboardMode = false;
        return;
    }
    hideAllMenus();
    highlightNextItem(nullptr);
    // Without this, draw would drop the new highlight at once, since the title is neither open nor
    // under the mouse.
    sKeyboardMode = true;
}

bool QDMenuBarGL::handleAcceleratorKey(KEY key, MASK mask)
{
    // While a title is highlighted, unmodified keys are left for menu navigation and do not count
    // as shortcuts.
    if (getHighlightedItem() && mask == MASK_NONE)
    {
        return false;
    }
    bool taken = false;
    if (getEnabled())
    {
        for (QDMenuItemGL* item : mItems)
        {
            if (item->handleAcceleratorKey(key, mask))
            {
                taken = true;
                // Stops at the first title that takes the key, so one press fires one item.
                break;
            }
        }
    }
    if (taken)
    {
        if (mask & MASK_ALT)
        {
            // Alt was part of a shortcut, so its later release must not start keyboard navigation.
            mAltKeyTrigger = false;
        }
        if (!getHighlightedItem() && holderHasVisibleMenu())
        {
            hideAllMenus();
        }
        return true;
    }
    const bool repeated = gKeyboard && gKeyboard->getKeyRepeated(key);
    // Repeats are ignored because openKeyboardNavigation toggles; holding the keys would switch it
    // on and off.
    if (key == KEY_F10 && mask == MASK_CTL && !repeated && isInVisibleChain())
    {
        openKeyboardNavigation();
        return true;
    }
    return false;
}

bool QDMenuBarGL::handleKeyHere(KEY key, MASK mask)
{
    if (key == KEY_ALT)
    {
        static QDUICachedControl<bool> use_alt("UseAltKeyForMenus", false);
        const bool repeated = gKeyboard && gKeyboard->getKeyRepeated(key);
        // A fresh press of Alt arms the trigger if the setting allows it. Another key reaching
        // this handler disarms it, so Alt works as a menu key only when tapped alone.
        mAltKeyTrigger = !repeated && use_alt;
    }
    else
    {
        mAltKeyTrigger = false;
        if (key == KEY_ESCAPE && mask == MASK_NONE)
        {
            sKeyboardMode = false;
            // Escape counts as handled only if a menu was actually hidden; otherwise it passes on.
            return sMenuContainer && sMenuContainer->hideMenus();
        }
    }
    checkMenuTrigger();
    return false;
}

void QDMenuBarGL::checkMenuTrigger()
{
    // Waits for Alt to be let go; while it is held the trigger stays armed and nothing happens.
    if (!mAltKeyTrigger || !gKeyboard || gKeyboard->getKeyHeld(KEY_ALT))
    {
        return;
    }
    static QDUICachedControl<float> access_time("MenuAccessKeyTime", 0.f);
    // Accepts a tap that was short in time or lasted at most one frame. The frame test helps at
    // low frame rates: with a limit of 0.2 seconds and frames of 0.5, a quick tap would otherwise
    // measure as too long.
    if (gKeyboard->getKeyElapsedTime(KEY_ALT) <= access_time || gKeyboard->getKeyElapsedFrameCount(KEY_ALT) <= 1)
    {
        openKeyboardNavigation();
    }
    // Disarmed after a long press too, so one release is judged once.
    mAltKeyTrigger = false;
}

bool QDMenuBarGL::handleJumpKey(KEY key)
{
    key = static_cast<KEY>(std::toupper(key));
    auto found = mJumpKeys.find(key);
    // The stored pointer is checked against the current items before it is used; the order of the
    // tests matters, since the later ones dereference it.
    if (found != mJumpKeys.end() && std::find(mItems.begin(), mItems.end(), found->second) != mItems.end() &&
        found->second->getEnabled() && found->second->getVisible())
    {
        sKeyboardMode = true;
        found->second->setHighlight(true);
        found->second->onCommit();
    }
    // The key counts as handled even when no title matched it.
    return true;
}

bool QDMenuBarGL::jumpKeysActive() const
{
    return sKeyboardMode && getHighlightedItem() && QDMenuGL::jumpKeysActive();
}

bool QDMenuBarGL::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    QDMenuItemGL* highlighted = getHighlightedItem();
    // A press while the highlighted title is active keeps its menu, so that title can decide
    // itself whether to close it.
    if (!(highlighted && highlighted->isActive()))
    {
        hideAllMenus();
    }
    return QDUICtrl::handleMouseDown(x, y, mask);
}

bool QDMenuBarGL::handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask)
{
    // The second click acts as another press on the title, but without the hiding of menus that
    // handleMouseDown does first.
    return QDUICtrl::handleMouseDown(x, y, mask);
}

bool QDMenuBarGL::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    // A last position of 0, 0 counts as none, so the first hover does not register as a large
    // jump.
    if (mLastMouseX != 0 || mLastMouseY != 0)
    {
        dx = (x - mLastMouseX) / 2;
        dy = (y - mLastMouseY) / 2;
    }
    // Half the old speed plus half the new movement. A move of 10 from rest gives 5, then a still
    // mouse gives 2, 1 and 0. A move of one pixel from rest gives 0, so slight jitter does not end
    // keyboard mode.
    mMouseVelX = mMouseVelX / 2 + dx;
    mMouseVelY = mMouseVelY / 2 + dy;
    mLastMouseX = x;
    mLastMouseY = y;
    // A resting mouse leaves a keyboard highlight alone; only real movement hands control back to
    // the pointer.
    if (!getHighlightedItem() || !sKeyboardMode || mMouseVelX != 0 || mMouseVelY != 0)
    {
        QDMenuItemGL* active = nullptr;
        for (QDMenuItemGL* item : mItems)
        {
            // Found before any highlight changes, because highlighting another title closes the
            // open menu.
            if (item->isOpen())
            {
                active = item;
            }
        }
        QDMenuItemGL* taker = nullptr;
        for (QDMenuItemGL* item : mItems)
        {
            const QDRectBase<int>& r = item->getRect();
            const std::int32_t lx = x - r.mLeft;
            const std::int32_t ly = y - r.mBottom;
            // The tests run left to right, so handleHover is called only for a visible, enabled
            // title under the pointer, and not once a taker is found.
            if (taker || !item->getVisible() || !item->getEnabled() || !item->pointInView(lx, ly) ||
                !item->handleHover(lx, ly, mask))
            {
                continue;
            }
            taker = item;
            item->setHighlight(true);
            if (active && active != item)
            {
                // With one menu open, moving to another title opens that one without a click.
                item->onCommit();
            }
            sKeyboardMode = false;
        }
        // Highlights are cleared only when another title took the hover, so moving off the titles
        // leaves an open menu as it is.
        if (taker)
        {
            for (QDMenuItemGL* item : mItems)
            {
                const QDRectBase<int>& r = item->getRect();
                if (item != taker && item->getHighlight() && !item->pointInView(x - r.mLeft, y - r.mBottom))
                {
                    item->setHighlight(false);
                }
            }
        }
    }
    if (QDWindow* window = QDUI::getInstance()->getWindow())
    {
        window->setCursor(UI_CURSOR_ARROW);
    }
    return true;
}

void QDMenuBarGL::draw()
{
    QDMenuItemGL* highlighted = getHighlightedItem();
    // Clears a highlight left behind by the mouse; an open menu or keyboard mode keeps it.
    if (highlighted && !highlighted->isOpen() && !highlighted->getHover() && !sKeyboardMode)
    {
        highlighted->setHighlight(false);
    }
    // Checked on each draw as well as on key presses, so the release of Alt is noticed without a
    // further key.
    checkMenuTrigger();
    QDMenuGL::draw();
}
