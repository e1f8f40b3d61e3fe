/*
 * Ties a view to settings, callbacks, focus and mouse input. initFromParams() turns the parsed
 * parameters into bindings and signal connections; afterwards a changed setting reaches the
 * control through controlListener(), and user actions leave through onCommit() and the mouse
 * handlers. Signals are held by pointer and may be null while nothing is connected, so each
 * emitter tests first. Setting listeners hold a handle instead of a raw pointer, which lets them
 * outlive the control. Focus moves go through gFocusMgr, with tab order supplied by a view query.
 */
#include "qduictrl.h"

#include "qdaccordionctrltab.h"
#include "qdpanel.h"
#include "qdtabcontainer.h"
#include "qdui.h"
#include "qduictrlfactory.h"
#include "qduiusage.h"
#include "qdviewereventrecorder.h"

namespace
{
// Registration happens during static initialisation, making the tag "ui_ctrl" known to the default
// child registry.
QDChildRegistry<QDDefaultChildRegistry>::Register<QDUICtrl> sRegisterCtrl("ui_ctrl");

// The events that the recorder logs carry no screen position of their own.
constexpr std::int32_t RECORDER_NO_GLOBAL = -56;

// Indexed by EBinding, so the order must match that enum. The words must also match those compared
// in controlListener(), which ignores a word it does not know.
const char* const BINDING_KINDS[] = {"enabled", "disabled", "visible", "invisible"};
} // namespace

// Stands in where no commit function is found, so callers of initCommitCallback() get something
// callable.
void default_commit_handler(QDUICtrl*, const QDSD&)
{
}

// Answers true so that a control whose validator cannot be found still accepts its values.
bool default_enable_handler(QDUICtrl*, const QDSD&)
{
    return true;
}

QDUICtrl::CallbackParam::CallbackParam()
{
    addSynonym(parameter, "userdata");
}

QDUICtrl::ControlVisibility::ControlVisibility()
{
    // Synonyms are matched letter by letter, so respelling these would stop layouts that use them
    // from binding.
    addSynonym(visible, "visiblity_control");
    addSynonym(invisible, "invisiblity_control");
}

QDUICtrl::Params::Params()
{
    addSynonym(initial_value, "initial_value");
}

// Shared by every control and read in getCurrentTransparency(); 1.0 leaves controls opaque until
// other values are assigned.
float QDUICtrl::sActiveControlTransparency = 1.0f;
float QDUICtrl::sInactiveControlTransparency = 1.0f;

// Copies plain flags and the view model; settings and callbacks are not connected until
// initFromParams() runs.
QDUICtrl::QDUICtrl(const Params& p, const QDPointer<QDViewModel>& viewmodel)
    : QDView(p), mViewModel(viewmodel), mIsChrome(p.chrome()), mRequestsFront(p.requests_front()),
      mTabStop(p.tab_stop())
{
}

// Detaches the control from the focus manager, which would otherwise keep pointers to it. The
// derived parts are already destroyed here, so virtual calls made back into the control reach this
// class's versions.
QDUICtrl::~QDUICtrl()
{
    // A dying default would otherwise be handed the focus it just gave up.
    if (gFocusMgr.getDefaultKeyboardFocus() == this)
    {
        gFocusMgr.setDefaultKeyboardFocus(nullptr);
    }
    gFocusMgr.releaseFocusIfNeeded(this);
    if (gFocusMgr.getTopCtrl() == this)
    {
        QD_LOG_WARN() << "UI Control holding top ctrl deleted: " << getName() << ".  Top view removed.";
        gFocusMgr.removeTopCtrlWithoutCallback(this);
    }
}

void QDUICtrl::setFocus(bool take_focus)
{
    // A disabled control neither takes nor gives up focus.
    if (!getEnabled())
    {
        return;
    }
    if (take_focus)
    {
        // hasFocus() also counts focus held by a child, so asking for focus does not pull it away
        // from a field inside this control.
        if (!hasFocus())
        {
            gFocusMgr.setKeyboardFocus(this);
        }
    }
    else if (gFocusMgr.childHasKeyboardFocus(this))
    {
        // Clears the focus when it lies with this control or a child, and leaves it alone when it
        // is elsewhere.
        gFocusMgr.setKeyboardFocus(nullptr);
    }
}

bool QDUICtrl::hasFocus() const
{
    return gFocusMgr.childHasKeyboardFocus(this);
}

filterResult_t QDUICtrl::QDTextInputFilter::operator()(const QDView* const view, const viewList_t&) const
{
    // isCtrl() has to come first, as the cast is valid for controls alone.
    return {view->isCtrl() && static_cast<const QDUICtrl*>(view)->acceptsTextInput(), true};
}

// Focuses the first view in tab order and reports whether there was one. The query must yield
// controls, because the cast is unchecked.
bool QDUICtrl::focusFirstItem(bool, bool focus_flash)
{
    QDViewQuery query = getTabOrderQuery();
    viewList_t result = query.run(this);
    if (result.empty())
    {
        return false;
    }
    QDUICtrl* first = static_cast<QDUICtrl*>(result.front());
    // If focus is already there, the call succeeds without a second onTabInto() or flash.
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

namespace
{
// Tab moves only between text fields when the user asks for it.
bool tabToTextFieldsOnly()
{
    // Tested before the static below, so the cached setting is not built until a UI root exists.
    // Once built, it is reused by later calls.
    if (!QDUI::instanceExists())
    {
        return false;
    }
    static QDUICachedControl<bool> sTabToTextFieldsOnly("TabToTextFieldsOnly", false);
    return sTabToTextFieldsOnly();
}
} // namespace

bool QDUICtrl::focusNextItem(bool text_entry_only)
{
    QDViewQuery query = getTabOrderQuery();
    // The user's setting can narrow the search but not widen it: a caller passing true gets text
    // fields even when the setting is off.
    if (text_entry_only || tabToTextFieldsOnly())
    {
        query.addPreFilter(QDTextInputFilter::getInstance());
    }
    viewList_t result = query.run(this);
    return focusNext(result);
}

bool QDUICtrl::focusPrevItem(bool text_entry_only)
{
    QDViewQuery query = getTabOrderQuery();
    if (text_entry_only || tabToTextFieldsOnly())
    {
        query.addPreFilter(QDTextInputFilter::getInstance());
    }
    viewList_t result = query.run(this);
    return focusPrev(result);
}

// Skips plain views in between, so the result may be several levels up; null means no control lies
// above.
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

// Climbs from this control and overwrites the result at each focus root, so the outermost one
// reached wins. A control that cannot focus its children ends the climb: with roots one and three
// levels up, such a control at level two makes the answer the one at level one. If this control
// itself is such a one, the result is null.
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

// Applies the parameters in a fixed order: bindings, then the initial value, then callbacks. Since
// the value is set before the commit callback is connected, that callback does not hear of it.
void QDUICtrl::initFromParams(const Params& p)
{
    QDView::initFromParams(p);
    mRequestsFront = p.requests_front();
    setIsChrome(p.chrome());
    setControlName(p.control_name(), nullptr);
    if (p.enabled_controls.isProvided() && p.enabled_controls().validateBlock(false))
    {
        const EnableControls& controls = p.enabled_controls();
        // One block carries one choice, so parameters can bind either the enabled or the disabled
        // slot, not both.
        if (controls.enabled.isChosen())
        {
            bindFromParams(controls.enabled(), BIND_ENABLED, "'enabled' control variable");
        }
        else if (controls.disabled.isChosen())
        {
            bindFromParams(controls.disabled(), BIND_DISABLED, "'disabled' control variable");
        }
    }
    if (p.controls_visibility.isProvided() && p.controls_visibility().validateBlock(false))
    {
        const ControlVisibility& controls = p.controls_visibility();
        if (controls.visible.isChosen())
        {
            bindFromParams(controls.visible(), BIND_VISIBLE, "visibility control variable");
        }
        else if (controls.invisible.isChosen())
        {
            bindFromParams(controls.invisible(), BIND_INVISIBLE, "invisibility control variable");
        }
    }
    mTabStop = p.tab_stop();
    // A bound control shows its setting's value, not the attribute.
    if (p.initial_value.isProvided() && !p.control_name.isProvided())
    {
        setValue(p.initial_value());
    }
    if (p.commit_callback.isProvided() && p.commit_callback().validateBlock(false))
    {
        setCommitCallback(initCommitCallback(p.commit_callback()));
        // The name is kept when the callback was given by name, as onCommit() uses it for logging.
        // The overload called above takes a ready function and cannot record it.
        if (!p.commit_callback().function.isProvided())
        {
            mFunctionName = p.commit_callback().function_name();
        }
    }
    if (p.validate_callback.isProvided() && p.validate_callback().validateBlock(false))
    {
        setValidateCallback(initEnableCallback(p.validate_callback()));
    }
    if (p.init_callback.isProvided() && p.init_callback().validateBlock(false))
    {
        const CommitCallbackParam& init = p.init_callback();
        // Runs at once with its fixed parameter, after the commit and validate callbacks are in
        // place but before the mouse enter and leave ones. A name missing from the registry is
        // passed over without a warning.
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
    if (p.mouseenter_callback.isProvided() && p.mouseenter_callback().validateBlock(false))
    {
        setMouseEnterCallback(initCommitCallback(p.mouseenter_callback()));
    }
    if (p.mouseleave_callback.isProvided() && p.mouseleave_callback().validateBlock(false))
    {
        setMouseLeaveCallback(initCommitCallback(p.mouseleave_callback()));
    }
}

// If the setting is missing, the slot and the control's current state stay as they were. The text
// in what serves the warning alone.
void QDUICtrl::bindFromParams(const std::string& setting, EBinding which, const char* what)
{
    if (QDControlVariable* control = findControl(setting))
    {
        bindState(which, control);
    }
    else
    {
        QD_LOG_WARN() << "Failed to assign " << what << " to " << getName() << ": control " << setting
                      << " does not exist.";
    }
}

// Adds a slot beside those already connected instead of replacing them; the returned connection is
// the way to remove it again.
boost::signals2::connection QDUICtrl::setCommitCallback(const commit_callback_t& cb)
{
    return qdConnectLazily(mCommitSignal, cb);
}

boost::signals2::connection QDUICtrl::setCommitCallback(const CommitCallbackParam& cb)
{
    // Recorded here because the function built below no longer carries its name.
    if (!cb.function.isProvided())
    {
        mFunctionName = cb.function_name();
    }
    return qdConnectLazily(mCommitSignal, initCommitCallback(cb));
}

// Adapts a plain function pointer, dropping the committed value. The data pointer is captured as
// it is, so what it points at must live as long as the connection.
boost::signals2::connection QDUICtrl::setCommitCallback(void (*cb)(QDUICtrl*, void*), void* data)
{
    return qdConnectLazily(mCommitSignal, [cb, data](QDUICtrl* ctrl, const QDSD&) { cb(ctrl, data); });
}

boost::signals2::connection QDUICtrl::setValidateCallback(const enable_callback_t& cb)
{
    return qdConnectLazily(mValidateSignal, cb);
}

boost::signals2::connection QDUICtrl::setValidateCallback(const EnableCallbackParam& cb)
{
    return qdConnectLazily(mValidateSignal, initEnableCallback(cb));
}

// Adapts a check that needs just the value by dropping the control argument.
boost::signals2::connection QDUICtrl::setValidateBeforeCommit(const std::function<bool(const QDSD&)>& cb)
{
    return qdConnectLazily(mValidateSignal, [cb](QDUICtrl*, const QDSD& value) { return cb(value); });
}

boost::signals2::connection QDUICtrl::setMouseEnterCallback(const commit_callback_t& cb)
{
    return qdConnectLazily(mMouseEnterSignal, cb);
}

boost::signals2::connection QDUICtrl::setMouseLeaveCallback(const commit_callback_t& cb)
{
    return qdConnectLazily(mMouseLeaveSignal, cb);
}

boost::signals2::connection QDUICtrl::setMouseDownCallback(const mouse_callback_t& cb)
{
    return qdConnectLazily(mMouseDownSignal, cb);
}

boost::signals2::connection QDUICtrl::setMouseUpCallback(const mouse_callback_t& cb)
{
    return qdConnectLazily(mMouseUpSignal, cb);
}

boost::signals2::connection QDUICtrl::setRightMouseDownCallback(const mouse_callback_t& cb)
{
    return qdConnectLazily(mRightMouseDownSignal, cb);
}

boost::signals2::connection QDUICtrl::setRightMouseUpCallback(const mouse_callback_t& cb)
{
    return qdConnectLazily(mRightMouseUpSignal, cb);
}

boost::signals2::connection QDUICtrl::setDoubleClickCallback(const mouse_callback_t& cb)
{
    return qdConnectLazily(mDoubleClickSignal, cb);
}

// Prefers a function given directly, then one registered under the name, then the handler that
// accepts everything. An unknown name gives no warning, unlike in initCommitCallback(). With a
// fixed parameter the result captures this, so it must not be called after the control is gone.
QDUICtrl::enable_callback_t QDUICtrl::initEnableCallback(const EnableCallbackParam& cb)
{
    enable_callback_t function;
    if (cb.function.isProvided())
    {
        function = cb.function();
    }
    else if (const enable_callback_t* found = EnableCallbackRegistry::instance().getValue(cb.function_name()))
    {
        function = *found;
    }
    else
    {
        return &default_enable_handler;
    }
    if (cb.parameter.isProvided())
    {
        // A fixed parameter replaces both the signal's control and value.
        const QDSD parameter = cb.parameter();
        return [this, function, parameter](QDUICtrl*, const QDSD&) { return function(this, parameter); };
    }
    return function;
}

// Chooses in the same order as initEnableCallback(), but the result passes on the control that
// fired the signal and does not capture this.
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
        // An empty name means that no callback was asked for, so just a non-empty unknown name is
        // reported.
        if (!cb.function_name().empty())
        {
            QD_LOG_WARN() << "No callback found for: '" << cb.function_name()
                          << "' in control: " << getName();
        }
        return &default_commit_handler;
    }
    if (bound)
    {
        // The fixed parameter displaces the signal's value: with parameter "close", a control
        // committing 5 calls the function with "close".
        return [function, parameter](QDUICtrl* ctrl, const QDSD&) { function(ctrl, parameter); };
    }
    return function;
}

// Sends the current value to the commit slots. With nothing connected it returns before the usage
// log, so such commits are not counted.
void QDUICtrl::onCommit()
{
    if (!mCommitSignal)
    {
        return;
    }
    // Callbacks given as functions instead of names leave this empty unless a name was recorded
    // earlier, and then nothing is logged.
    if (!mFunctionName.empty())
    {
        QD_LOG_DEBUG() << "calling commit function " << mFunctionName;
        QDUIUsage::getInstance()->logCommand(mFunctionName);
        QDUIUsage::getInstance()->logControl(getPathname());
    }
    (*mCommitSignal)(this, getValue());
}

namespace
{
template <typename SIGNAL, typename... ARGS>
void emitIfAny(const std::unique_ptr<SIGNAL>& signal, ARGS... args)
{
    // A null pointer means that nobody has connected yet.
    if (signal)
    {
        (*signal)(args...);
    }
}
} // namespace

// The base class handles the press first, so child views see it before this control's slots do.
// Slots fire whether or not it was handled, while the recorder is told of handled presses alone. A
// slot must leave the control alive, because its path is read afterwards.
bool QDUICtrl::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    QD_LOG_DEBUG() << "mouse down in " << getPathname();
    const bool handled = QDView::handleMouseDown(x, y, mask);
    emitIfAny(mMouseDownSignal, this, x, y, mask);
    if (handled)
    {
        if (QDViewerEventRecorder* recorder = QDViewerEventRecorder::getInstance())
        {
            recorder->updateMouseEventInfo(x, y, RECORDER_NO_GLOBAL, RECORDER_NO_GLOBAL, getPathname());
        }
    }
    QD_LOG_DEBUG() << "mouse down handled: " << handled;
    return handled;
}

bool QDUICtrl::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    QD_LOG_DEBUG() << "mouse up in " << getPathname();
    const bool handled = QDView::handleMouseUp(x, y, mask);
    // Here the recorder comes before the slots, the reverse of handleMouseDown(), so the path
    // logged is the one from before any slot ran.
    if (handled)
    {
        if (QDViewerEventRecorder* recorder = QDViewerEventRecorder::getInstance())
        {
            recorder->updateMouseEventInfo(x, y, RECORDER_NO_GLOBAL, RECORDER_NO_GLOBAL, getPathname());
        }
    }
    emitIfAny(mMouseUpSignal, this, x, y, mask);
    QD_LOG_DEBUG() << "mouse up handled: " << handled;
    return handled;
}

// Right clicks and double clicks follow the same pattern of base class first, then slots, but are
// not passed to the recorder.
bool QDUICtrl::handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    const bool handled = QDView::handleRightMouseDown(x, y, mask);
    emitIfAny(mRightMouseDownSignal, this, x, y, mask);
    return handled;
}

bool QDUICtrl::handleRightMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    const bool handled = QDView::handleRightMouseUp(x, y, mask);
    emitIfAny(mRightMouseUpSignal, this, x, y, mask);
    return handled;
}

bool QDUICtrl::handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask)
{
    const bool handled = QDView::handleDoubleClick(x, y, mask);
    emitIfAny(mDoubleClickSignal, this, x, y, mask);
    return handled;
}

void QDUICtrl::onMouseEnter(std::int32_t, std::int32_t, MASK)
{
    // Passes the control's value, so that enter and leave slots can share the commit callback
    // type.
    if (mMouseEnterSignal)
    {
        (*mMouseEnterSignal)(this, getValue());
    }
}

void QDUICtrl::onMouseLeave(std::int32_t, std::int32_t, MASK)
{
    if (mMouseLeaveSignal)
    {
        (*mMouseLeaveSignal)(this, getValue());
    }
}

// Settings are found by name alone, so the context view changes nothing.
void QDUICtrl::setControlName(const std::string& name, QDView*)
{
    // An empty name keeps the present binding. An unknown name does not: it warns, then passes
    // null on, which removes the old binding.
    if (name.empty())
    {
        return;
    }
    QDControlVariable* control = findControl(name);
    if (!control)
    {
        QD_LOG_WARN() << "Failed to assign control variable to " << getName() << ": control " << name
                      << " does not exist.";
    }
    setControlVariable(control);
}

void QDUICtrl::setControlVariable(QDControlVariable* control)
{
    // The old setting is disconnected first, so that two settings cannot both drive the value.
    removeControlVariable();
    if (!control)
    {
        return;
    }
    mControlVariable = control;
    // The listener captures a handle, not this, so a change signalled after the control's deletion
    // finds null and does nothing.
    const QDHandle<QDUICtrl> handle = getDerivedHandle<QDUICtrl>();
    mControlConnection = control->getSignal()->connect(
        [handle](QDControlVariable*, const QDSD& new_value, const QDSD&)
        { controlListener(new_value, handle, "value"); });
    // The signal reports later changes, so the value the setting has now must be copied by hand.
    setValue(control->getValue());
}

void QDUICtrl::removeControlVariable()
{
    // Stops further updates; the control goes on showing the last value it received.
    mControlConnection.disconnect();
    mControlVariable = nullptr;
}

// Writes to the setting, not to the control, whose own value follows through the listener. Returns
// false when no setting is bound.
bool QDUICtrl::setControlValue(const QDSD& value)
{
    if (!mControlVariable)
    {
        return false;
    }
    mControlVariable->setValue(value, true);
    return true;
}

// Each kind has its own slot, and binding again replaces what that slot held. Null empties the
// slot and leaves the control enabled or visible as it last was.
void QDUICtrl::bindState(EBinding which, QDControlVariable* control)
{
    mStateConnections[which].disconnect();
    mStateVariables[which] = control;
    if (!control)
    {
        return;
    }
    const QDHandle<QDUICtrl> handle = getDerivedHandle<QDUICtrl>();
    const std::string kind = BINDING_KINDS[which];
    mStateConnections[which] = control->getSignal()->connect(
        [handle, kind](QDControlVariable*, const QDSD& new_value, const QDSD&)
        { controlListener(new_value, handle, kind); });
    // Applies the present value at once; a "disabled" binding to a setting that is now true
    // disables the control here.
    controlListener(control->getValue(), handle, kind);
}

void QDUICtrl::setEnabledControlVariable(QDControlVariable* control)
{
    bindState(BIND_ENABLED, control);
}

// The enabled and disabled slots are independent, so if both are bound, the setting that changed
// last decides.
void QDUICtrl::setDisabledControlVariable(QDControlVariable* control)
{
    bindState(BIND_DISABLED, control);
}

void QDUICtrl::setMakeVisibleControlVariable(QDControlVariable* control)
{
    bindState(BIND_VISIBLE, control);
}

void QDUICtrl::setMakeInvisibleControlVariable(QDControlVariable* control)
{
    bindState(BIND_INVISIBLE, control);
}

// Static, so slots can call it without a live control. Returns false when the control is gone or
// the type is unknown. A setting turning true gives setEnabled(true) for "enabled" and
// setEnabled(false) for "disabled"; the two visibility words work alike on setVisible().
bool QDUICtrl::controlListener(const QDSD& new_value, const QDHandle<QDUICtrl>& handle,
                               const std::string& type)
{
    QDUICtrl* ctrl = handle.get();
    if (!ctrl)
    {
        return false;
    }
    if (type == "value")
    {
        ctrl->setValue(new_value);
    }
    else if (type == "enabled")
    {
        ctrl->setEnabled(new_value.asBoolean());
    }
    else if (type == "disabled")
    {
        ctrl->setEnabled(!new_value.asBoolean());
    }
    else if (type == "visible")
    {
        ctrl->setVisible(new_value.asBoolean());
    }
    else if (type == "invisible")
    {
        ctrl->setVisible(!new_value.asBoolean());
    }
    else
    {
        return false;
    }
    return true;
}

bool QDUICtrl::postBuild()
{
    // Gathered first because sendChildToFront() reorders the very list being walked. Children are
    // then sent in list order, so the last one sent ends up frontmost.
    std::vector<QDUICtrl*> to_front;
    for (QDView* child : *getChildList())
    {
        if (child->isCtrl() && static_cast<QDUICtrl*>(child)->mRequestsFront)
        {
            to_front.push_back(static_cast<QDUICtrl*>(child));
        }
    }
    for (QDUICtrl* child : to_front)
    {
        sendChildToFront(child);
    }
    return true;
}

void QDUICtrl::addInfo(QDSD& info)
{
    QDView::addInfo(info);
    info["value"] = getValue();
}

// The flag is inherited: one chrome control above is enough, and a child cannot opt out by
// clearing its own.
bool QDUICtrl::getIsChrome() const
{
    if (mIsChrome)
    {
        return true;
    }
    const QDUICtrl* parent = getParentUICtrl();
    return parent && parent->getIsChrome();
}

// Climbs to the nearest panel, looks below the starting control, then takes the first topic found
// on the way up. Without a panel at or above the start, nothing is searched and the result is
// false. On false the output string is unchanged.
bool QDUICtrl::findHelpTopic(std::string& help_topic_out)
{
    bool searched_below = false;
    for (QDUICtrl* ctrl = this; ctrl; ctrl = ctrl->getParentUICtrl())
    {
        if (!ctrl->isPanel())
        {
            continue;
        }
        // The visible panels below this control come first, nearest first;
        // they are the same at every panel of the walk, so look once.
        if (!searched_below)
        {
            searched_below = true;
            tree_bfs_iterator_t it = beginTreeBFS();
            // The first step skips the starting control, whose own topic is considered later if it
            // is a panel.
            for (++it; it != endTreeBFS(); ++it)
            {
                QDView* view = *it;
                if (view->isPanel())
                {
                    QDPanel* panel = static_cast<QDPanel*>(view);
                    if (panel->isInVisibleChain() && !panel->getHelpTopic().empty())
                    {
                        help_topic_out = panel->getHelpTopic();
                        return true;
                    }
                }
            }
            // Then the page a shown tab container has selected, or the
            // content of an open accordion tab, hidden ancestors or not.
            it = beginTreeBFS();
            for (++it; it != endTreeBFS(); ++it)
            {
                const QDTabContainer* tabs = dynamic_cast<const QDTabContainer*>(*it);
                const QDPanel* page = tabs && tabs->getVisible() ? tabs->getCurrentPanel() : nullptr;
                const QDAccordionCtrlTab* section = dynamic_cast<const QDAccordionCtrlTab*>(*it);
                if (section && section->getDisplayChildren())
                {
                    // Replaces any page found as a tab container; the page becomes null when the
                    // accordion's content is not a panel.
                    page = dynamic_cast<const QDPanel*>(section->getContentPanel());
                }
                if (page && !page->getHelpTopic().empty())
                {
                    help_topic_out = page->getHelpTopic();
                    return true;
                }
            }
        }
        // A topic on the walk itself counts even if that panel is hidden.
        const std::string& topic = static_cast<QDPanel*>(ctrl)->getHelpTopic();
        if (!topic.empty())
        {
            help_topic_out = topic;
            return true;
        }
    }
    return false;
}

float QDUICtrl::getCurrentTransparency()
{
    switch (mTransparencyType)
    {
    case TRANSPARENCY_CONTEXT:
        // Reads the alpha of the current draw context, so the answer depends on where in drawing
        // it is asked.
        return QDViewDrawContext::getCurrentContext().mAlpha;
    case TRANSPARENCY_ACTIVE:
        return sActiveControlTransparency;
    case TRANSPARENCY_INACTIVE:
        return sInactiveControlTransparency;
    case TRANSPARENCY_FADING:
        // Follows the inactive value at half strength: 0.8 gives 0.4.
        return sInactiveControlTransparency * 0.5f;
    }
    // Reached when the type matches none of the cases, giving full transparency.
    return 0.0f;
}
