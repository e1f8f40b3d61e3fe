#include "qduictrl.h"

#include "qduictrlfactory.h"
#include "qduiusage.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDUICtrl> sRegisterCtrl("ui_ctrl");

void default_commit_handler(QDUICtrl*, const QDSD&)
{
}
} // namespace

QDUICtrl::CallbackParam::CallbackParam()
{
    addSynonym(parameter, "userdata");
}

QDUICtrl::Params::Params()
{
    addSynonym(initial_value, "initial_value");
}

float QDUICtrl::sActiveControlTransparency = 1.0f;
float QDUICtrl::sInactiveControlTransparency = 1.0f;

QDUICtrl::QDUICtrl(const Params& p, const QDPointer<QDViewModel>& viewmodel)
    : QDView(p), mViewModel(viewmodel), mIsChrome(p.chrome()), mRequestsFront(p.requests_front()),
      mTabStop(p.tab_stop())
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
    for (QDUICtrl* control = this; control && control->canFocusChildren();
         control = control->getParentUICtrl())
    {
        if (control->isFocusRoot())
        {
            result = control;
        }
    }
    return result;
}

void QDUICtrl::initFromParams(const Params& p)
{
    QDView::initFromParams(p);
    mRequestsFront = p.requests_front();
    mIsChrome = p.chrome();
    mTabStop = p.tab_stop();
    if (p.initial_value.isProvided())
    {
        setValue(p.initial_value());
    }
    if (p.commit_callback.isProvided() && p.commit_callback().validateBlock(false))
    {
        setCommitCallback(initCommitCallback(p.commit_callback()));
        if (!p.commit_callback().function.isProvided())
        {
            mFunctionName = p.commit_callback().function_name();
        }
    }
    if (p.init_callback.isProvided() && p.init_callback().validateBlock(false))
    {
        const CommitCallbackParam& init = p.init_callback();
        if (init.function.isProvided())
        {
            init.function()(this, init.parameter());
        }
        else if (const commit_callback_t* found =
                     CommitCallbackRegistry::instance().getValue(init.function_name()))
        {
            (*found)(this, init.parameter());
        }
    }
}

boost::signals2::connection QDUICtrl::setCommitCallback(const commit_callback_t& cb)
{
    if (!mCommitSignal)
    {
        mCommitSignal = std::make_unique<commit_signal_t>();
    }
    return mCommitSignal->connect(cb);
}

QDUICtrl::commit_callback_t QDUICtrl::initCommitCallback(const CommitCallbackParam& cb)
{
    const bool bound = cb.parameter.isProvided();
    const QDSD parameter = cb.parameter();
    commit_callback_t function;
    if (cb.function.isProvided())
    {
        function = cb.function();
    }
    else if (const commit_callback_t* found = CommitCallbackRegistry::instance().getValue(cb.function_name()))
    {
        function = *found;
    }
    else
    {
        if (!cb.function_name().empty())
        {
            QD_LOG_WARN() << "No callback found for: '" << cb.function_name()
                          << "' in control: " << getName();
        }
        return &default_commit_handler;
    }
    if (bound)
    {
        return [function, parameter](QDUICtrl* ctrl, const QDSD&) { function(ctrl, parameter); };
    }
    return function;
}

void QDUICtrl::onCommit()
{
    if (!mCommitSignal)
    {
        return;
    }
    if (!mFunctionName.empty())
    {
        QD_LOG_DEBUG() << "calling commit function " << mFunctionName;
        QDUIUsage::getInstance()->logCommand(mFunctionName);
        QDUIUsage::getInstance()->logControl(getPathname());
    }
    (*mCommitSignal)(this, getValue());
}

float QDUICtrl::getCurrentTransparency()
{
    switch (mTransparencyType)
    {
    case TRANSPARENCY_CONTEXT:
        return QDViewDrawContext::getCurrentContext().mAlpha;
    case TRANSPARENCY_ACTIVE:
        return sActiveControlTransparency;
    case TRANSPARENCY_INACTIVE:
        return sInactiveControlTransparency;
    case TRANSPARENCY_FADING:
        return sInactiveControlTransparency * 0.5f;
    }
    return 0.0f;
}
