/*
 * Decides when open menus close and which input they swallow. Mouse presses go to the children
 * first; one that no child takes closes the visible menus, unless it lies on whatever opened them,
 * and is reported as unhandled. Keys go to the first visible menu. The activation flash works
 * through static state: setActivatedItem stores a handle and starts a timer, and draw reads both
 * until the time is up.
 */
#include "qdmenuholdergl.h"

#include "qdmenubutton.h"
#include "qdmenugl.h"
#include "qdrender.h"
#include "qdrender2dutils.h"

// A handle and not a pointer, because the item may be gone before its flash ends; draw then gets
// no item and skips the flash.
QDHandle<QDView> QDMenuHolderGL::sItemLastSelectedHandle;
QDFrameTimer QDMenuHolderGL::sItemActivationTimer;
std::int32_t QDMenuHolderGL::sContextMenuSpawnX = QDMenuHolderGL::NO_SPAWN;
std::int32_t QDMenuHolderGL::sContextMenuSpawnY = QDMenuHolderGL::NO_SPAWN;

QDMenuHolderGL::Params::Params() = default;

QDMenuHolderGL::QDMenuHolderGL(const Params& p) : QDPanel(p)
{
    sItemActivationTimer.stop();
}

QDMenuHolderGL::~QDMenuHolderGL()
{
    // Another holder may have been installed since, so the shared pointer is cleared only when it
    // still names this one.
    if (QDMenuGL::sMenuContainer == this)
    {
        QDMenuGL::sMenuContainer = nullptr;
    }
}

QDMenuGL* QDMenuHolderGL::getVisibleMenu() const
{
    for (QDView* child : *getChildList())
    {
        if (child->getVisible())
        {
            if (auto* menu = dynamic_cast<QDMenuGL*>(child))
            {
                return menu;
            }
        }
    }
    return nullptr;
}

bool QDMenuHolderGL::hasVisibleMenu() const
{
    return getVisibleMenu() != nullptr;
}

// Returns true only when a menu was open. Keyboard mode ends in either case, as the flag is
// cleared before the early return.
bool QDMenuHolderGL::hideMenus()
{
    QDMenuGL::sKeyboardMode = false;
    if (!hasVisibleMenu())
    {
        return false;
    }
    // Hiding may reorder children; walk a copy.
    const std::vector<QDView*> children(getChildList()->begin(), getChildList()->end());
    for (QDView* child : children)
    {
        if (dynamic_cast<QDMenuGL*>(child) && child->getVisible())
        {
            child->setVisible(false);
        }
    }
    return true;
}

QDRectBase<int> QDMenuHolderGL::getMenuRect() const
{
    return QDRectBase<int>(0, getRect().getHeight(), getRect().getWidth(), 0);
}

void QDMenuHolderGL::setActivatedItem(QDMenuItemGL* item)
{
    if (!item)
    {
        return;
    }
    if (sItemLastSelectedHandle.get() != item)
    {
        sItemLastSelectedHandle = item->getHandle();
    }
    sItemActivationTimer.start();
}

bool QDMenuHolderGL::pointOnOpenMenus(std::int32_t x, std::int32_t y) const
{
    for (QDView* child : *getChildList())
    {
        auto* menu = dynamic_cast<QDMenuGL*>(child);
        if (!menu || !menu->getVisible())
        {
            continue;
        }
        // Menus are direct children, so subtracting the menu's corner turns holder coordinates
        // into menu coordinates: x 130 with a left edge of 100 becomes 30.
        if (menu->pointInView(x - menu->getRect().mLeft, y - menu->getRect().mBottom))
        {
            return true;
        }
        QDMenuItemGL* opener = menu->getParentMenuItem();
        if (opener && opener->getVisible())
        {
            QDRectBase<int> rect;
            opener->localRectToOtherView(opener->getLocalRect(), &rect, this);
            if (x >= rect.mLeft && x < rect.mRight && y >= rect.mBottom && y < rect.mTop)
            {
                return true;
            }
        }
        if (pointOnMenuButton(menu, x, y))
        {
            return true;
        }
    }
    return false;
}

bool QDMenuHolderGL::pointOnMenuButton(const QDMenuGL* menu, std::int32_t x, std::int32_t y) const
{
    // The button closes its own menu; closing it here first would let the
    // same press open it again.
    const auto* toggleable = dynamic_cast<const QDToggleableMenu*>(menu);
    return toggleable && toggleable->pointOnButton(this, x, y);
}

void QDMenuHolderGL::hideMenusOnPressOutside(const QDView* root, std::int32_t x, std::int32_t y)
{
    QDMenuHolderGL* holder = QDMenuGL::sMenuContainer;
    if (!root || !holder || !holder->hasVisibleMenu())
    {
        return;
    }
    const QDView* top = holder;
    while (top->getParent())
    {
        top = top->getParent();
    }
    // A press in a separate view tree leaves the menus alone, as its coordinates share no common
    // parent with the holder.
    if (top != root)
    {
        return;
    }
    std::int32_t local_x = x;
    std::int32_t local_y = y;
    root->localPointToOtherView(x, y, &local_x, &local_y, holder);
    if (!holder->pointOnOpenMenus(local_x, local_y))
    {
        holder->hideMenus();
    }
}

bool QDMenuHolderGL::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (childrenHandleMouseDown(x, y, mask) != nullptr)
    {
        return true;
    }
    // Reached only when no child took the press. If it lies on the opener or button of the first
    // visible menu, the menus stay open and the press stays unhandled, so the opener can still get
    // it.
    if (QDMenuGL* menu = getVisibleMenu())
    {
        QDMenuItemGL* opener = menu->getParentMenuItem();
        if (opener && opener->getVisible())
        {
            QDRectBase<int> rect;
            opener->localRectToOtherView(opener->getLocalRect(), &rect, this);
            if (x >= rect.mLeft && x < rect.mRight && y >= rect.mBottom && y < rect.mTop)
            {
                // The press belongs to the item that opens and closes its own menu.
                return false;
            }
        }
        if (pointOnMenuButton(menu, x, y))
        {
            return false;
        }
    }
    hideMenus();
    return false;
}

bool QDMenuHolderGL::handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    const bool handled = childrenHandleRightMouseDown(x, y, mask) != nullptr;
    if (!handled)
    {
        hideMenus();
    }
    return handled;
}

bool QDMenuHolderGL::handleRightMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    // Unsigned distance test: the "no spawn point" value never matches.
    const auto dx = static_cast<std::uint32_t>(static_cast<std::int64_t>(x) + 2 - sContextMenuSpawnX);
    const auto dy = static_cast<std::uint32_t>(static_cast<std::int64_t>(y) + 2 - sContextMenuSpawnY);
    // Adding 2 before the unsigned cast folds a range test into one comparison. With the spawn at
    // 100, x from 98 to 102 gives 0 to 4 and matches, while 97 gives -1, which wraps to
    // 4294967295. The 64-bit sum cannot overflow.
    if (dx <= 4 && dy <= 4)
    {
        // The release that ends the click which opened the menu.
        sContextMenuSpawnX = NO_SPAWN;
        sContextMenuSpawnY = NO_SPAWN;
        return true;
    }
    if (childrenHandleRightMouseUp(x, y, mask) != nullptr)
    {
        return true;
    }
    hideMenus();
    return false;
}

void QDMenuHolderGL::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    if (width != getRect().getWidth() || height != getRect().getHeight())
    {
        // Menus close before the new size is applied; a reshape to the same size leaves them open.
        hideMenus();
    }
    QDView::reshape(width, height, called_from_parent);
}

bool QDMenuHolderGL::handleKey(KEY key, MASK mask, bool called_from_parent)
{
    QDMenuGL* menu = getVisibleMenu();
    if (!menu)
    {
        return false;
    }
    // A plain Tab is swallowed while a menu is open, so it reaches neither the menu nor the
    // caller.
    if (key == KEY_TAB && mask == MASK_NONE)
    {
        return true;
    }
    if (QDView::handleKey(key, mask, called_from_parent))
    {
        return true;
    }
    if (menu->getHighlightedItem())
    {
        return menu->handleKey(key, mask, true);
    }
    // With no item highlighted, an unmodified key, or an arrow key with any modifiers, starts the
    // highlight; null means there is no current item to go on from. The range test needs the arrow
    // key codes to be consecutive.
    if (mask == MASK_NONE || (key >= KEY_LEFT && key <= KEY_DOWN))
    {
        return menu->highlightNextItem(nullptr) != nullptr;
    }
    return false;
}

void QDMenuHolderGL::draw()
{
    QDView::draw();
    auto* item = dynamic_cast<QDMenuItemGL*>(sItemLastSelectedHandle.get());
    if (!item || !item->getVisible() || !sItemActivationTimer.getStarted())
    {
        return;
    }
    const auto elapsed = static_cast<float>(sItemActivationTimer.getElapsedSeconds());
    if (elapsed >= ACTIVATION_FLASH_SECONDS)
    {
        return;
    }
    item->buildDrawLabel();
    QDRectBase<int> rect;
    item->localRectToOtherView(item->getLocalRect(), &rect, this);
    QDColor4 color = item->getHighlightBgColor();
    // Opacity climbs from 0 towards the item's full value: at 0.15 s of 0.3 s the factor is 0.5.
    // The colour is a local copy, so the item keeps its own.
    color.mV[3] *= elapsed / ACTIVATION_FLASH_SECONDS;
    gGL.pushUIMatrix();
    // Moves the origin to the item's corner, since the background and the item are both drawn from
    // 0, 0; the pop restores it.
    gGL.translateUI(static_cast<float>(rect.mLeft), static_cast<float>(rect.mBottom), 0.f);
    gl_rect_2d(0, rect.getHeight(), rect.getWidth(), 0, color, true);
    item->draw();
    gGL.popUIMatrix();
}
