#include "qduictrl.h"

QDUICtrl::QDUICtrl(const Params& p)
    : QDView(p), mIsChrome(p.chrome()), mRequestsFront(p.requests_front()), mTabStop(p.tab_stop())
{
}

QDUICtrl::~QDUICtrl()
{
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
