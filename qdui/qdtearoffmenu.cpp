#include "qdtearoffmenu.h"

#include <cmath>

#include "qdfloaterview.h"
#include "qdmenugl.h"
#include "qdmenuholdergl.h"
#include "qdsmoothinterpolation.h"

namespace
{
// How fast the floater grows to make room for its title bar, in seconds.
constexpr float GROW_TIME_CONSTANT = 0.05f;

// The floater rectangle around a menu of the given size, in floater-view
// coordinates: one pixel left of the menu, three right, and extra_height above.
QDRectBase<int> frameAround(const QDMenuGL* menu, std::int32_t extra_height)
{
    const QDRectBase<int> local(-1, menu->getRect().getHeight() + extra_height,
                                menu->getRect().getWidth() + 3, 0);
    QDRectBase<int> out = local;
    if (gFloaterView)
    {
        menu->localRectToOtherView(local, &out, gFloaterView);
    }
    else
    {
        menu->localRectToScreen(local, &out);
    }
    return out;
}
} // namespace

QDTearOffMenu* QDTearOffMenu::create(QDMenuGL* menu)
{
    if (!menu)
    {
        return nullptr;
    }
    if (!gFloaterView)
    {
        // A floater outside the floater view would never be drawn or freed.
        QD_LOG_WARN() << "No floater view to tear menu " << menu->getName() << " off into";
        return nullptr;
    }
    auto* tear_off = new QDTearOffMenu(menu);
    gFloaterView->adjustToFitScreen(tear_off, false, false);
    tear_off->openFloater(QDSD());
    return tear_off;
}

QDTearOffMenu::QDTearOffMenu(QDMenuGL* menu) : QDFloater(QDSD(), getDefaultParams())
{
    const std::int32_t header = getHeaderHeight();
    setName(menu->getName());
    setTitle(menu->getLabel());
    setCanMinimize(false);

    menu->setTornOff(true);
    menu->needsArrange();

    const QDRectBase<int> rect = frameAround(menu, 0);
    mTargetHeight = rect.getHeight() + header;
    reshape(rect.getWidth(), rect.getHeight());
    setRect(rect);

    menu->setFollows(FOLLOWS_LEFT | FOLLOWS_BOTTOM);
    mOldParent = menu->getParent() ? menu->getParent()->getHandle() : QDHandle<QDView>();
    addChild(menu, 0);
    menu->setVisible(true);
    const std::int32_t width = menu->getRect().getWidth();
    const std::int32_t height = menu->getRect().getHeight();
    menu->setRect(QDRectBase<int>(1, 1 + height, 1 + width, 1));
    menu->setDropShadowed(false);

    mMenu = menu->getHandle();
    menu->highlightNextItem(nullptr, true);

    setCloseCallback([this](QDUICtrl*, const QDSD&) { closeTearOff(); });
}

QDTearOffMenu::~QDTearOffMenu()
{
    // Destroyed without being closed: the menu is not ours to delete.
    QDMenuGL* menu = getMenu();
    if (menu && menu->getParent() == this)
    {
        closeTearOff();
    }
}

QDMenuGL* QDTearOffMenu::getMenu() const
{
    return dynamic_cast<QDMenuGL*>(mMenu.get());
}

void QDTearOffMenu::draw()
{
    QDMenuGL* menu = getMenu();
    if (!menu)
    {
        // The menu was destroyed by its owner: nothing is left to show.
        if (!mQuitRequested)
        {
            mQuitRequested = true;
            closeFloater(false);
        }
        return;
    }
    menu->setBackgroundVisible(getBackgroundOpaque());
    const std::int32_t height = getRect().getHeight();
    if (height != mTargetHeight)
    {
        const float step =
            static_cast<float>(height) + static_cast<float>(mTargetHeight - height) *
                                             QDSmoothInterpolation::getInterpolant(GROW_TIME_CONSTANT);
        // Round towards the target so that the animation always arrives.
        const auto next =
            static_cast<std::int32_t>(mTargetHeight > height ? std::ceil(step) : std::floor(step));
        reshape(getRect().getWidth(), next);
    }
    menu->needsArrange();
    QDFloater::draw();
}

void QDTearOffMenu::updateSize()
{
    QDMenuGL* menu = getMenu();
    if (!menu)
    {
        return;
    }
    const QDRectBase<int> rect = frameAround(menu, getHeaderHeight());
    if (getRect().getWidth() != rect.getWidth() || mTargetHeight != rect.getHeight())
    {
        mTargetHeight = rect.getHeight();
        reshape(rect.getWidth(), rect.getHeight());
        const std::int32_t width = menu->getRect().getWidth();
        const std::int32_t height = menu->getRect().getHeight();
        menu->setRect(QDRectBase<int>(1, 1 + height, 1 + width, 1));
    }
}

bool QDTearOffMenu::handleKeyHere(KEY key, MASK mask)
{
    QDMenuGL* menu = getMenu();
    if (!menu)
    {
        return false;
    }
    if (!menu->getHighlightedItem())
    {
        if (key == KEY_UP)
        {
            menu->highlightPrevItem(nullptr);
            return true;
        }
        if (key == KEY_DOWN)
        {
            menu->highlightNextItem(nullptr);
            return true;
        }
    }
    return menu->handleKey(key, mask, true);
}

bool QDTearOffMenu::handleUnicodeChar(std::uint32_t uni_char, bool called_from_parent)
{
    if (QDMenuGL* menu = getMenu())
    {
        return menu->handleUnicodeChar(uni_char, true);
    }
    return QDFloater::handleUnicodeChar(uni_char, called_from_parent);
}

void QDTearOffMenu::translate(std::int32_t x, std::int32_t y)
{
    // A diagonal drag is not a keyboard walk along the menu.
    if (x != 0 && y != 0)
    {
        if (QDMenuGL* menu = getMenu())
        {
            menu->clearHoverItem();
        }
    }
    QDFloater::translate(x, y);
}

void QDTearOffMenu::onFocusReceived()
{
    if (mQuitRequested)
    {
        return;
    }
    if (QDMenuGL* menu = getMenu())
    {
        if (!menu->getHighlightedItem())
        {
            menu->highlightNextItem(nullptr);
        }
        // Mark the rows that lead to this menu in the menus still open.
        QDMenuItemGL* item = menu->getParentMenuItem();
        while (item && item->getMenu() && item->getMenu()->getVisible())
        {
            item->setHighlight(true);
            item = item->getMenu()->getParentMenuItem();
        }
    }
    QDFloater::onFocusReceived();
}

void QDTearOffMenu::onFocusLost()
{
    if (QDMenuGL* menu = getMenu())
    {
        menu->clearHoverItem();
    }
    QDFloater::onFocusLost();
}

void QDTearOffMenu::closeTearOff()
{
    QDMenuGL* menu = getMenu();
    if (menu && menu->getParent() == this)
    {
        removeChild(menu);
        QDView* home = mOldParent.get();
        if (!home)
        {
            home = QDMenuGL::sMenuContainer;
        }
        if (home)
        {
            home->addChild(menu, 0);
        }
        menu->clearHoverItem();
        menu->setFollows(FOLLOWS_NONE);
        menu->setBackgroundVisible(true);
        menu->setVisible(false);
        menu->setTornOff(false);
        menu->setDropShadowed(true);
        if (!home)
        {
            // Its old parent is gone and there is no holder to take it.
            menu->die();
        }
    }
    mQuitRequested = true;
}
