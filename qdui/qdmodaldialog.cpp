/*
 * Shows dialogs that can block the rest of the interface. Opening a modal one hides the dialog at
 * the front of a shared static stack, takes mouse capture and focus, and goes in front itself.
 * Closing runs stopModal through the close callback, which removes it and shows the next one. The
 * mouse handlers defined here return true whether or not the dialog is modal, so those events stop
 * at it. Modeless dialogs use the same class but do not enter the stack.
 */
#include "qdmodaldialog.h"

#include <algorithm>
#include <cmath>

#include "qdfocusmgr.h"
#include "qdmenugl.h"
#include "qdmenuholdergl.h"
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdui.h"
#include "qduicolortable.h"
#include "qduicursor.h"

// The front entry is the dialog in use; those behind it are hidden and wait. The list holds plain
// pointers and owns nothing.
std::list<QDModalDialog*> QDModalDialog::sModalStack;

namespace
{
constexpr KEY KEY_Q = 'Q';

void invalidOp()
{
    if (QDUI::instanceExists())
    {
        make_ui_sound("UISndInvalidOp");
    }
}

void addPopup(QDView* view)
{
    if (QDUI::instanceExists())
    {
        QDUI::getInstance()->addPopup(view);
    }
}

// The menu the application's menu holder shows, when the mouse is over it
// (screen coordinates in x and y); null otherwise.
QDMenuGL* visibleMenu()
{
    return QDMenuGL::sMenuContainer ? QDMenuGL::sMenuContainer->getVisibleMenu() : nullptr;
}

bool mouseInMenu(const QDMenuGL* menu, std::int32_t& x, std::int32_t& y)
{
    if (!QDUI::instanceExists())
    {
        return false;
    }
    QDUI::getInstance()->getMousePositionScreen(&x, &y);
    const QDRectBase<int> screen = menu->calcScreenRect();
    return x >= screen.mLeft && x < screen.mRight && y >= screen.mBottom && y < screen.mTop;
}

void hideMenus()
{
    if (QDMenuGL::sMenuContainer)
    {
        QDMenuGL::sMenuContainer->hideMenus();
    }
}
} // namespace

QDModalDialog::QDModalDialog(const QDSD& key, bool modal) : QDFloater(key, getDefaultParams()), mIsModal(modal)
{
    mCreationTimer.start();
    if (mIsModal)
    {
        setCanMinimize(false);
        setCanClose(false);
    }
    // Runs this class's own setVisible, which reads mIsModal, so the flag must already be set.
    setVisible(false);
    setBackgroundVisible(true);
    setBackgroundOpaque(true);
    centerOnScreen();
    setCloseCallback([this](QDUICtrl*, const QDSD&) { stopModal(); });
}

QDModalDialog::~QDModalDialog()
{
    if (gFocusMgr.childHasKeyboardFocus(this))
    {
        gFocusMgr.unlockFocus();
    }
    // The stack does not notice a deleted dialog, so stopModal has to take it off before it is
    // destroyed; an entry found here is logged, not removed.
    if (std::find(sModalStack.begin(), sModalStack.end(), this) != sModalStack.end())
    {
        QD_LOG_ERROR() << "Attempt to delete dialog while still in sModalStack!";
    }
}

bool QDModalDialog::postBuild()
{
    return QDFloater::postBuild();
}

void QDModalDialog::openFloater(const QDSD& key)
{
    // A dialog is never opened inside a host floater.
    QDMultiFloater* host = sHostp;
    // sHostp is shared, so it is cleared only for this call and then put back for floaters opened
    // later.
    sHostp = nullptr;
    QDFloater::openFloater(key);
    sHostp = host;
}

void QDModalDialog::onOpen(const QDSD&)
{
    if (!mIsModal)
    {
        return;
    }
    // The old front dialog gives up focus while being hidden, so this must come before the new one
    // takes capture and focus. It stays on the stack: with A open, opening B gives B, A, and
    // closing B shows A again.
    if (!sModalStack.empty() && sModalStack.front() != this)
    {
        sModalStack.front()->setVisible(false);
    }
    gFocusMgr.setMouseCapture(this);
    addPopup(this);
    setFocus(true);
    // Reopening a dialog that is already on the stack moves it to the front instead of listing it
    // twice.
    sModalStack.remove(this);
    sModalStack.push_front(this);
}

void QDModalDialog::stopModal()
{
    gFocusMgr.unlockFocus();
    gFocusMgr.releaseFocusIfNeeded(this);
    if (mIsModal)
    {
        auto found = std::find(sModalStack.begin(), sModalStack.end(), this);
        if (found != sModalStack.end())
        {
            sModalStack.erase(found);
        }
        else
        {
            QD_LOG_WARN() << "QDModalDialog::stopModal not in list!";
        }
    }
    // Runs for modeless dialogs too. Showing the front dialog through setVisible also gives it
    // back the capture, popup place and focus.
    if (!sModalStack.empty())
    {
        sModalStack.front()->setVisible(true);
    }
}

void QDModalDialog::setVisible(bool visible)
{
    if (mIsModal)
    {
        if (visible)
        {
            gFocusMgr.setMouseCapture(this);
            addPopup(this);
            setFocus(true);
        }
        else
        {
            gFocusMgr.releaseFocusIfNeeded(this);
        }
    }
    QDFloater::setVisible(visible);
}

void QDModalDialog::centerOnScreen()
{
    if (!QDUI::instanceExists())
    {
        return;
    }
    const QDVector2 size = QDUI::getInstance()->getWindowSize();
    const std::int32_t w = static_cast<std::int32_t>(std::floor(size.mV[0] + 0.5f));
    const std::int32_t h = static_cast<std::int32_t>(std::floor(size.mV[1] + 0.5f));
    centerWithin(QDRectBase<int>(0, 0, w, h));
}

void QDModalDialog::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    QDFloater::reshape(width, height, called_from_parent);
    centerOnScreen();
}

void QDModalDialog::draw()
{
    static const QDUIColor sShadowColor =
        QDUIColorTable::getInstance()->getColor("ColorDropShadow", QDColor4::magenta);
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
    gl_drop_shadow(0, getHeight(), getWidth(), 0, sShadowColor.get(), qdFloaterSettingS32("DropShadowFloater", 0));
    QDFloater::draw();
}

bool QDModalDialog::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    // A click outside a menu opened from the dialog closes it.
    if (const QDMenuGL* menu = visibleMenu())
    {
        std::int32_t screen_x = 0;
        std::int32_t screen_y = 0;
        if (!mouseInMenu(menu, screen_x, screen_y))
        {
            hideMenus();
        }
    }
    if (!QDFloater::handleMouseDown(x, y, mask) && mIsModal)
    {
        invalidOp();
    }
    return true;
}

bool QDModalDialog::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    childrenHandleMouseUp(x, y, mask);
    return true;
}

bool QDModalDialog::handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks)
{
    childrenHandleScrollWheel(x, y, clicks);
    return true;
}

bool QDModalDialog::handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    // Comes before the children see the click; otherwise a context menu they open in response
    // would be closed at once.
    hideMenus();
    childrenHandleRightMouseDown(x, y, mask);
    return true;
}

bool QDModalDialog::handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask)
{
    if (!QDFloater::handleDoubleClick(x, y, mask))
    {
        invalidOp();
    }
    return true;
}

bool QDModalDialog::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    if (!childrenHandleHover(x, y, mask))
    {
        qdSetUICursor(UI_CURSOR_ARROW);
        QD_LOG_DEBUG("UserInput") << "hover handled by " << getName();
    }
    // The dialog holds the mouse: a menu it opened gets the hover by hand and
    // the capture is given up, so the menu can be used.
    if (QDMenuGL* menu = visibleMenu())
    {
        std::int32_t screen_x = 0;
        std::int32_t screen_y = 0;
        if (mouseInMenu(menu, screen_x, screen_y))
        {
            const QDRectBase<int>& rect = menu->getRect();
            menu->handleHover(screen_x - rect.mLeft, screen_y - rect.mBottom, mask);
            gFocusMgr.setMouseCapture(nullptr);
        }
    }
    return true;
}

bool QDModalDialog::handleKeyHere(KEY key, MASK mask)
{
    // The base result is ignored. A modal dialog swallows each key but Ctrl+Q, and the mask must
    // match exactly, so Ctrl+Shift+Q is swallowed as well.
    QDFloater::handleKeyHere(key, mask);
    if (mIsModal)
    {
        // Ctrl+Q still reaches the application, so it can always quit.
        return !(key == KEY_Q && mask == MASK_CTL);
    }
    // Counted from construction, not from opening: Escape at 0.4 s falls through as unhandled,
    // while at 1.5 s it closes the dialog.
    if (key == KEY_ESCAPE && mCreationTimer.getElapsedTimeF32() > 1.0f)
    {
        closeFloater(false);
        return true;
    }
    return false;
}

void QDModalDialog::onAppFocusGained()
{
    if (sModalStack.empty())
    {
        return;
    }
    QDModalDialog* top = sModalStack.front();
    gFocusMgr.setMouseCapture(top);
    top->setFocus(true);
    addPopup(top);
    // Centres again in case the window changed size while the application was in the background.
    top->centerOnScreen();
}

void QDModalDialog::shutdownModals()
{
    // Only empties the list: no dialog is closed or deleted here, and their destructors then find
    // no entry to report.
    sModalStack.clear();
}
