/*
 * Runs pop-up menus and the rows that open sub-menus from them. show places and reveals a menu;
 * handleHover moves the highlight, and a QDContextMenuBranch shows its menu when highlighted and
 * hides it when not. Hiding a menu also clears its hovered row, so a chain of open sub-menus
 * closes from the top. Row and sub-menu are linked both ways, by the row's handle and the menu's
 * parent item, which the row's constructor sets and its destructor clears.
 */
#include "qdcontextmenu.h"

#include "qdmenuholdergl.h"
#include "qduicolortable.h"
#include "qduicursor.h"

QDContextMenu::Params::Params()
{
    visible = false;
}

QDContextMenuBranch::Params::Params() = default;

QDContextMenu::QDContextMenu(const Params& p) : QDMenuGL(p)
{
}

QDContextMenu::~QDContextMenu() = default;

void QDContextMenu::setVisible(bool visible)
{
    if (!visible)
    {
        hide();
    }
}

void QDContextMenu::show(std::int32_t x, std::int32_t y, QDView* spawning_view)
{
    if (getChildList()->empty())
    {
        return;
    }
    QDMenuHolderGL::sContextMenuSpawnX = x;
    QDMenuHolderGL::sContextMenuSpawnY = y;
    // Items that ask the spawning view whether to show lay out for this one.
    mSpawningView = spawning_view ? spawning_view->getHandle() : QDHandle<QDView>();
    if (mNeedsArrange)
    {
        arrange();
    }
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    const QDRectBase<int> region =
        sMenuContainer ? sMenuContainer->getMenuRect() : QDRectBase<int>(0, INT_MAX, INT_MAX, 0);
    const QDMenuItemGL* opener = getParentMenuItem();
    // Without an opener the menu flips to sit above the point: with the region's bottom at 0, y 50
    // and height 120 give 170. With an opener of height 20, y becomes 150, so the menu's bottom is
    // at 30, level with the row's.
    if (y - height < region.mBottom)
    {
        y = opener ? y + height - static_cast<std::int32_t>(opener->getNominalHeight()) : y + height;
    }
    // For a sub-menu x is the opener's right edge, so the opener's width is taken off as well;
    // otherwise the menu would cover the row that opened it.
    if (x + width > region.mRight)
    {
        x = opener ? x - width - opener->getRect().getWidth() : x - width;
    }
    std::int32_t local_x = x;
    std::int32_t local_y = y;
    if (getParent())
    {
        getParent()->screenPointToLocal(x, y, &local_x, &local_y);
    }
    setRect(QDRectBase<int>(local_x, local_y, local_x + width, local_y - height));
    arrange();
    QDView::setVisible(true);
}

void QDContextMenu::hide()
{
    if (!getVisible())
    {
        return;
    }
    // Qualified because this class's own setVisible would call hide again while the menu is still
    // visible, without end.
    QDView::setVisible(false);
    if (QDMenuItemGL* hover = getHoverItem())
    {
        hover->setHighlight(false);
    }
    mHoverItem = QDHandle<QDView>();
}

bool QDContextMenu::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    QDMenuGL::handleHover(x, y, mask);
    QDMenuItemGL* highlighted = getHighlightedItem();
    if (highlighted && highlighted->getEnabled())
    {
        qdSetUICursor(UI_CURSOR_ARROW);
        if (highlighted != getHoverItem())
        {
            // The old row loses its highlight first, so its sub-menu closes before the new row
            // opens one.
            if (QDMenuItemGL* old = getHoverItem())
            {
                old->setHighlight(false);
            }
            mHoverItem = highlighted->getHandle();
        }
        highlighted->setHighlight(true);
        mHoveredAnyItem = true;
        return true;
    }
    if (QDMenuItemGL* old = getHoverItem())
    {
        old->setHighlight(false);
    }
    mHoverItem = QDHandle<QDView>();
    if (pointInView(x, y))
    {
        qdSetUICursor(UI_CURSOR_ARROW);
        return true;
    }
    return false;
}

bool QDContextMenu::handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    // The point is already in the menu's own coordinates.
    if (pointInView(x, y))
    {
        return true;
    }
    QDMenuItemGL* item = getHighlightedItem();
    return item && item->handleMouseDown(0, 0, mask);
}

bool QDContextMenu::handleRightMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    // A release outside before any row was hovered dismisses the menus. Once a row has been
    // hovered, the release is handled as an ordinary mouse-up, so press, drag and release can pick
    // a row.
    if (!mHoveredAnyItem && !pointInView(x, y))
    {
        if (sMenuContainer)
        {
            sMenuContainer->hideMenus();
        }
        else
        {
            hide();
        }
        return true;
    }
    const bool result = QDMenuGL::handleMouseUp(x, y, mask);
    mHoveredAnyItem = false;
    return result;
}

bool QDContextMenu::addChild(QDView* view, std::int32_t tab_group)
{
    return addContextChild(view, tab_group);
}

bool QDMenuGL::appendContextSubMenu(QDContextMenu* menu)
{
    if (menu == this)
    {
        QD_LOG_ERROR() << "Can't attach a context menu to itself";
    }
    QDUIColorTable* colors = QDUIColorTable::getInstance();
    QDContextMenuBranch::Params p;
    p.name = menu->getName();
    p.label = menu->getLabel();
    p.branch = menu;
    p.enabled_color = colors->getColor("MenuItemEnabledColor");
    p.disabled_color = colors->getColor("MenuItemDisabledColor");
    p.highlight_bg_color = colors->getColor("MenuItemHighlightBgColor");
    p.highlight_fg_color = colors->getColor("MenuItemHighlightFgColor");
    auto* item = new QDContextMenuBranch(p);
    item->postBuild();
    // The sub-menu becomes a child of the holder, not of the row, and leaves its former parent
    // first. The row keeps just a handle to it.
    if (sMenuContainer && menu->getParent() != sMenuContainer)
    {
        if (menu->getParent())
        {
            menu->getParent()->removeChild(menu);
        }
        sMenuContainer->addChild(menu);
    }
    return append(item);
}

QDContextMenuBranch::QDContextMenuBranch(const Params& p) : QDMenuItemGL(p)
{
    if (QDContextMenu* branch = p.branch.isProvided() ? p.branch() : nullptr)
    {
        mBranch = branch->getHandle();
        branch->hide();
        branch->setParentMenuItem(this);
    }
}

QDContextMenuBranch::~QDContextMenuBranch()
{
    if (QDContextMenu* branch = getBranch())
    {
        // Cleared before die so that the menu keeps no pointer to the row being destroyed.
        branch->setParentMenuItem(nullptr);
        branch->die();
    }
}

void QDContextMenuBranch::buildDrawLabel()
{
    if (QDContextMenu* branch = getBranch())
    {
        bool any_enabled = false;
        for (QDMenuItemGL* item : branch->getItems())
        {
            item->buildDrawLabel();
            // A nested branch enables itself in this same method even when nothing in it can be
            // used, so isDrawnDisabled has to be tested too. The first usable item settles the
            // answer and ends the loop.
            if (item->getEnabled() && !item->isDrawnDisabled())
            {
                any_enabled = true;
                break;
            }
        }
        mDrawTextDisabled = !any_enabled;
        // Stays enabled so that it can still be highlighted and show its sub-menu.
        setEnabled(true);
    }
    QDMenuItemGL::buildDrawLabel();
    mBranchLabel = QDMenuGL::BRANCH_SUFFIX;
}

void QDContextMenuBranch::showSubMenu()
{
    QDContextMenu* branch = getBranch();
    if (!branch || !getVisible())
    {
        return;
    }
    std::int32_t x = 0;
    std::int32_t y = 0;
    // This is the row's top right corner, where show puts the sub-menu's top left.
    localPointToScreen(getRect().getWidth(), getRect().getHeight(), &x, &y);
    branch->show(x, y, nullptr);
}

void QDContextMenuBranch::onCommit()
{
    showSubMenu();
}

void QDContextMenuBranch::setHighlight(bool highlight)
{
    // handleHover sets the highlight on each move over a row; without this test the sub-menu would
    // be placed and shown anew every time.
    if (highlight == mHighlight)
    {
        return;
    }
    QDMenuItemGL::setHighlight(highlight);
    if (QDContextMenu* branch = getBranch())
    {
        if (highlight)
        {
            showSubMenu();
        }
        else
        {
            branch->hide();
        }
    }
}
