#include "qduictrl.h"

QDUICtrl::QDUICtrl(const Params& p, const QDPointer<QDViewModel>& viewmodel)
    : QDView(p), mViewModel(viewmodel), mIsChrome(p.chrome()), mRequestsFront(p.requests_front()), mTabStop(p.tab_stop())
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

filterResult_t QDUICtrl::QDTextInputFilter::operator()(const QDView* const view, const viewList_t&) const
{
    return {view->isCtrl() && static_cast<const QDUICtrl*>(view)->acceptsTextInput(), true};
}

bool QDUICtrl::focusFirstItem(bool, bool focus_flash)
{
    QDViewQuery query = getTabOrderQuery();
    viewList_t result = query.run(this);
    if (result.empty())
    {
        return false;
    }
    QDUICtrl* first = static_cast<QDUICtrl*>(result.front());
    if (first->hasFocus())
    {
        return true;
    }
    first->setFocus(true);
    first->onTabInto();
    if (focus_flash)
    {
        gFocusMgr.triggerFocusFlash();
    }
    return true;
}

bool QDUICtrl::focusNextItem(bool text_entry_only)
{
    QDViewQuery query = getTabOrderQuery();
    if (text_entry_only)
    {
        query.addPreFilter(QDTextInputFilter::getInstance());
    }
    viewList_t result = query.run(this);
    return focusNext(result);
}

bool QDUICtrl::focusPrevItem(bool text_entry_only)
{
    QDViewQuery query = getTabOrderQuery();
    if (text_entry_only)
    {
        query.addPreFilter(QDTextInputFilter::getInstance());
    }
    viewList_t result = query.run(this);
    return focusPrev(result);
}

QDUICtrl* QDUICtrl::getParentUICtrl() const
{
    for (QDView* parent = getParent(); parent; parent = parent->getParent())
    {
        if (parent->isCtrl())
        {
            return static_cast<QDUICtrl*>(parent);
        }
    }
    return nullptr;
}

QDUICtrl* QDUICtrl::findRootMostFocusRoot()
{
    QDUICtrl* result = nullptr;
    for (QDUICtrl* control = this; control && control->canFocusChildren(); control = control->getParentUICtrl())
    {
        if (control->isFocusRoot())
        {
            result = control;
        }
    }
    return result;
}
