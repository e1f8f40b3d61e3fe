#include "qduictrl.h"

QDUICtrl::QDUICtrl(const Params& p)
    : QDView(p), mIsChrome(p.chrome()), mRequestsFront(p.requests_front()), mTabStop(p.tab_stop())
{
}

QDUICtrl::~QDUICtrl()
{
    // A dying default would otherwise be handed the focus it just gave up.
    if (gFocusMgr.getDefaultKeyboardFocus() == this)
    {
        gFocusMgr.setDefaultKeyboardFocus(nullptr);
    }
    gFocusMgr.releaseFocusIfNeeded(this);
    gFocusMgr.removeTopCtrlWithoutCallback(this);
}

void QDUICtrl::setFocus(bool take_focus)
{
    if (take_focus)
    {
        if (!hasFocus())
        {
            gFocusMgr.setKeyboardFocus(this);
        }
    }
    else if (gFocusMgr.childHasKeyboardFocus(this))
    {
        gFocusMgr.setKeyboardFocus(nullptr);
    }
}

bool QDUICtrl::hasFocus() const
{
    return gFocusMgr.childHasKeyboardFocus(this);
}
