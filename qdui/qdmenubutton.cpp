/*
 * Implements a button that pops up a menu and stays pressed while that menu is open. A press or
 * Return reaches toggleMenu, which hands the button's screen rectangle to the menu, asks
 * toggleVisibility whether to show it, then lays it out and calls showPopup at the chosen corner.
 * News travels back through a signal: the menu's onVisibilityChange fires it and
 * onMenuVisibilityChange releases the button. The closed-by-button flag ties the two together, so
 * that the press which closes a menu does not open it again.
 */
#include "qdmenubutton.h"

#include "qdfocusmgr.h"
#include "qdmenuholdergl.h"
#include "qdui.h"
#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDToggleableMenu>
    sRegisterToggleableMenu("toggleable_menu");
QDChildRegistry<QDDefaultChildRegistry>::Register<QDMenuButton> sRegisterMenuButton("menu_button");
} // namespace

QDToggleableMenu::Params::Params() = default;

void QDMenuButton::MenuPositions::declareValues()
{
    declare("topleft", MP_TOP_LEFT);
    declare("topright", MP_TOP_RIGHT);
    declare("bottomleft", MP_BOTTOM_LEFT);
    declare("bottomright", MP_BOTTOM_RIGHT);
}

QDMenuButton::Params::Params()
{
    addSynonym(menu_position, "position");
}

QDToggleableMenu::QDToggleableMenu(const Params& p) : QDMenuGL(p)
{
}

QDToggleableMenu::~QDToggleableMenu() = default;

bool QDToggleableMenu::addChild(QDView* view, std::int32_t tab_group)
{
    return addContextChild(view, tab_group);
}

boost::signals2::connection QDToggleableMenu::setVisibilityChangeCallback(const commit_callback_t& cb)
{
    // Created on the first connection; until then onVisibilityChange skips building the event
    // data.
    if (!mVisibilityChangeSignal)
    {
        mVisibilityChangeSignal = std::make_unique<commit_signal_t>();
    }
    return mVisibilityChangeSignal->connect(cb);
}

void QDToggleableMenu::setButtonRect(const QDRectBase<int>& rect, const QDView* view)
{
    view->localRectToScreen(rect, &mButtonRect);
}

void QDToggleableMenu::setButtonRect(const QDView* view)
{
    view->localRectToScreen(view->getLocalRect(), &mButtonRect);
}

bool QDToggleableMenu::pointOnButton(const QDView* view, std::int32_t x, std::int32_t y) const
{
    std::int32_t screen_x = 0;
    std::int32_t screen_y = 0;
    view->localPointToScreen(x, y, &screen_x, &screen_y);
    // The left and bottom edges count as inside, the right and top edges do not: with mLeft 10 and
    // mRight 30, screen x from 10 to 29 hits.
    return screen_x >= mButtonRect.mLeft && screen_x < mButtonRect.mRight &&
           screen_y >= mButtonRect.mBottom && screen_y < mButtonRect.mTop;
}

void QDToggleableMenu::onVisibilityChange(bool new_visibility)
{
    std::int32_t x = 0;
    std::int32_t y = 0;
    QDView* root = getRootView();
    QDUI::getInstance()->getMousePositionLocal(root, &x, &y);
    // The menu is being hidden while the pointer is on the button and the mouse is captured, so
    // the button's own press is taken as the cause. The flag is left for toggleVisibility to use
    // up.
    if (!new_visibility && pointOnButton(root, x, y) && gFocusMgr.getMouseCapture())
    {
        mClosedByButtonClick = true;
    }
    if (mVisibilityChangeSignal)
    {
        QDSD info = QDSD::emptyMap();
        info["visibility"] = QDSD(static_cast<std::int32_t>(new_visibility));
        info["closed_by_button_click"] = QDSD(mClosedByButtonClick);
        (*mVisibilityChangeSignal)(this, info);
    }
}

bool QDToggleableMenu::toggleVisibility()
{
    // The press has already closed the menu, so use up the flag and report that nothing is to be
    // shown. Left set, it would swallow the next press too.
    if (mClosedByButtonClick)
    {
        mClosedByButtonClick = false;
        return false;
    }
    if (getVisible())
    {
        setVisible(false);
        mClosedByButtonClick = false;
        return false;
    }
    return true;
}

QDMenuButton::e_menu_position QDMenuButton::positionFromName(const std::string& name)
{
    e_menu_position position = MP_BOTTOM_LEFT;
    MenuPositions::getValueFromName(name, position);
    return position;
}

QDMenuButton::QDMenuButton(const Params& p) : QDButton(p), mMenuPosition(p.menu_position())
{
    setMenu(p.menu_filename(), mMenuPosition);
}

QDMenuButton::~QDMenuButton()
{
    // Cut the link before the menu dies, so that hiding it cannot call into a half-destroyed
    // button.
    mMenuConnection.disconnect();
    if (mIsMenuOwned)
    {
        if (QDToggleableMenu* menu = getMenu())
        {
            menu->die();
        }
    }
}

void QDMenuButton::setMenu(const std::string& filename, e_menu_position position)
{
    if (filename.empty())
    {
        return;
    }
    auto* menu = QDUICtrlFactory::createFromFile<QDToggleableMenu>(filename, QDMenuGL::sMenuContainer);
    if (!menu)
    {
        QD_LOG_WARN() << "Error loading menu_button menu";
        return;
    }
    setMenu(menu, position, true);
}

void QDMenuButton::setMenu(QDToggleableMenu* menu, e_menu_position position, bool take_ownership)
{
    if (!menu)
    {
        return;
    }
    // An owned predecessor is retired, but passing the current menu again must not kill it, hence
    // the address test. A null menu has returned above and leaves the current one in place.
    if (QDToggleableMenu* old = getMenu(); old && mIsMenuOwned && old != menu)
    {
        old->die();
    }
    mMenuHandle = menu->getHandle();
    mMenuPosition = position;
    mIsMenuOwned = take_ownership;
    // Assigning the scoped connection also drops the link to the previous menu.
    mMenuConnection = menu->setVisibilityChangeCallback([this](QDUICtrl*, const QDSD& param)
                                                        { onMenuVisibilityChange(param); });
}

QDToggleableMenu* QDMenuButton::getMenu() const
{
    return dynamic_cast<QDToggleableMenu*>(mMenuHandle.get());
}

void QDMenuButton::hideMenu()
{
    if (QDToggleableMenu* menu = getMenu())
    {
        menu->setVisible(false);
    }
}

void QDMenuButton::toggleMenu()
{
    if (enable_signal_t* validate = getValidateSignal();
        validate && !validate->empty() && !(*validate)(this, QDSD()))
    {
        return;
    }
    QDToggleableMenu* menu = getMenu();
    if (!menu)
    {
        return;
    }
    menu->setButtonRect(this);
    // Hiding the menu below already clears the shown flag through the
    // visibility listener; read it first so that closing does not reopen.
    const bool was_shown = mMenuShown;
    // The shown flag is still set when the press closed the menu beforehand, because
    // onMenuVisibilityChange ignores closes marked as the button's own; the pressed state is
    // released here instead.
    if (!menu->toggleVisibility() && was_shown)
    {
        setForcePressedState(false);
        mMenuShown = false;
        return;
    }
    // Lay the menu out before reading its rectangle: the top cases below use its height and the
    // right cases its width.
    menu->buildDrawLabels();
    menu->arrangeAndClear();
    // Without a container the menu stays where it is rather than being
    // taken from its parent and left nowhere.
    if (QDMenuGL::sMenuContainer)
    {
        menu->updateParent(QDMenuGL::sMenuContainer);
    }
    const QDRectBase<int>& button = getRect();
    const QDRectBase<int>& rect = menu->getRect();
    // The origin is the menu's top left corner in the coordinates of the button's parent, with y
    // growing upwards. For a button top at 100 and a menu 60 high, the top cases give 160, so the
    // menu ends at 100, right on the button.
    switch (mMenuPosition)
    {
    case MP_TOP_LEFT:
        mX = button.mLeft;
        mY = button.mTop + rect.getHeight();
        break;
    case MP_TOP_RIGHT:
        mX = button.mRight - rect.getWidth();
        mY = button.mTop + rect.getHeight();
        break;
    case MP_BOTTOM_LEFT:
        mX = button.mLeft;
        mY = button.mBottom;
        break;
    case MP_BOTTOM_RIGHT:
        mX = button.mRight - rect.getWidth();
        mY = button.mBottom;
        break;
    }
    menu->showPopup(getParent(), mX, mY);
    // A menu with nothing to show stays closed; the button must not stay
    // pressed for it.
    if (menu->getVisible())
    {
        setForcePressedState(true);
        mMenuShown = true;
    }
}

void QDMenuButton::onMenuVisibilityChange(const QDSD& param)
{
    const bool visible = param["visibility"].asBoolean();
    const bool closed_by_button = param["closed_by_button_click"].asBoolean();
    if (!visible && !closed_by_button && mMenuShown)
    {
        setForcePressedState(false);
        mMenuShown = false;
    }
}

boost::signals2::connection QDMenuButton::setMouseDownCallback(const mouse_callback_t& cb)
{
    return QDUICtrl::setMouseDownCallback(cb);
}

bool QDMenuButton::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    QDButton::handleMouseDown(x, y, mask);
    toggleMenu();
    return true;
}

bool QDMenuButton::handleKeyHere(KEY key, MASK mask)
{
    QDToggleableMenu* menu = getMenu();
    if (!menu)
    {
        return false;
    }
    // A held Return is refused, since each repeat would toggle the menu again.
    if (key == KEY_RETURN && mask == MASK_NONE && !(gKeyboard && gKeyboard->getKeyRepeated(key)))
    {
        // Fires the mouse-down signal with -1, -1 in place of a real position. The base control is
        // called directly, which leaves out QDButton's own press handling.
        QDUICtrl::handleMouseDown(-1, -1, MASK_NONE);
        toggleMenu();
        return true;
    }
    if (key == KEY_ESCAPE && mask == MASK_NONE && menu->getVisible())
    {
        menu->setVisible(false);
        return true;
    }
    return false;
}
