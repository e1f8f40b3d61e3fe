/*
 * Moves keyboard focus, mouse capture and the top-control role between elements and tells those
 * affected. A focus change compares the parent chains of the old and new holders, so that just the
 * views entering or leaving are notified, and a notification may itself request focus again. A
 * lock confines requests for views to one control's subtree. The flash timer restarts when the
 * application regains focus and drives the highlight colour.
 */
#include "qdfocusmgr.h"

#include <algorithm>

#include "qderror.h"
#include "qduicolortable.h"
#include "qduictrl.h"
#include "qdview.h"

QDFocusMgr gFocusMgr;

QDFocusableElement::~QDFocusableElement() = default;

bool QDFocusableElement::hasFocus() const
{
    return gFocusMgr.getKeyboardFocus() == this;
}

void QDFocusableElement::onTopLost()
{
    if (mTopLostCallback)
    {
        (*mTopLostCallback)(this);
    }
}

void QDFocusableElement::onFocusReceived()
{
    if (mFocusReceivedCallback)
    {
        (*mFocusReceivedCallback)(this);
    }
    // The general signal follows the specific one, and fires for gain and loss alike.
    if (mFocusChangedCallback)
    {
        (*mFocusChangedCallback)(this);
    }
}

void QDFocusableElement::onFocusLost()
{
    if (mFocusLostCallback)
    {
        (*mFocusLostCallback)(this);
    }
    if (mFocusChangedCallback)
    {
        (*mFocusChangedCallback)(this);
    }
}

namespace
{
boost::signals2::connection connect(std::unique_ptr<QDFocusableElement::focus_signal_t>& signal,
                                    const QDFocusableElement::focus_slot_t& cb)
{
    // Signals are made on first connection, so an element without listeners carries null pointers,
    // which the notifying methods test for.
    if (!signal)
    {
        signal = std::make_unique<QDFocusableElement::focus_signal_t>();
    }
    return signal->connect(cb);
}
} // namespace

boost::signals2::connection QDFocusableElement::setFocusLostCallback(const focus_slot_t& cb)
{
    return connect(mFocusLostCallback, cb);
}

boost::signals2::connection QDFocusableElement::setFocusReceivedCallback(const focus_slot_t& cb)
{
    return connect(mFocusReceivedCallback, cb);
}

boost::signals2::connection QDFocusableElement::setFocusChangedCallback(const focus_slot_t& cb)
{
    return connect(mFocusChangedCallback, cb);
}

boost::signals2::connection QDFocusableElement::setTopLostCallback(const focus_slot_t& cb)
{
    return connect(mTopLostCallback, cb);
}

QDFocusMgr::QDFocusMgr()
{
    mFocusFlashTimer.start();
}

QDFocusMgr::~QDFocusMgr()
{
    mFocusHistory.clear();
    mFocusChain.clear();
}

void QDFocusMgr::setKeyboardFocus(QDFocusableElement* new_focus, bool lock, bool keystrokes_only)
{
    // Set by a nested call made from a notification; the outer call then stops.
    static bool sFocusDirty = false;
    // Cleared on entry and set at the end. An outer call that finds it set after a notification
    // knows that a nested call has already completed a focus request.
    sFocusDirty = false;

    // While a lock is held, a null request and one for a view outside the locked subtree are
    // dropped, leaving focus as it was. The locked control and its descendants are still accepted.
    if (mLockedView)
    {
        if (!new_focus)
        {
            return;
        }
        if (new_focus != static_cast<QDFocusableElement*>(static_cast<QDView*>(mLockedView)))
        {
            QDView* view = dynamic_cast<QDView*>(new_focus);
            if (view && !view->hasAncestor(mLockedView))
            {
                return;
            }
        }
    }

    // Updated even when the holder stays the same.
    mKeystrokesOnly = keystrokes_only;

    if (new_focus != mKeyboardFocus)
    {
        mLastKeyboardFocus = mKeyboardFocus;
        // Switched before any notification, so callbacks already see the new holder.
        mKeyboardFocus = new_focus;

        std::list<QDHandle<QDView>> old_chain = mFocusChain;
        std::list<QDHandle<QDView>> new_chain;
        for (QDView* view = dynamic_cast<QDView*>(new_focus); view; view = view->getParent())
        {
            new_chain.push_back(view->getHandle());
        }

        // Chains run from the focused view to the root, so shared ancestors sit at the back.
        // Moving from A to B, both in panel P under root R, turns A,P,R and B,P,R into A and B,
        // and P and R hear nothing.
        while (!old_chain.empty() && !new_chain.empty() && old_chain.back() == new_chain.back())
        {
            old_chain.pop_back();
            new_chain.pop_back();
        }

        for (const QDHandle<QDView>& handle : old_chain)
        {
            if (sFocusDirty)
            {
                break;
            }
            // Removed before the callback, so a nested call starts from a chain without the views
            // already told.
            mFocusChain.remove(handle);
            if (QDView* view = handle.get())
            {
                view->onFocusLost();
            }
        }

        for (auto it = new_chain.rbegin(); it != new_chain.rend(); ++it)
        {
            if (sFocusDirty)
            {
                return;
            }
            // Entering views are told outermost first, and pushing each to the front keeps the
            // chain ordered from focused view to root.
            mFocusChain.push_front(*it);
            if (QDView* view = it->get())
            {
                view->onFocusReceived();
            }
        }
        if (sFocusDirty)
        {
            return;
        }

        // The default's setFocus() may re-enter this method, which is why the history below reads
        // mKeyboardFocus and not new_focus.
        if (!mKeyboardFocus && mDefaultKeyboardFocus)
        {
            mDefaultKeyboardFocus->setFocus(true);
        }

        if (QDView* focused = dynamic_cast<QDView*>(mKeyboardFocus))
        {
            QDView* group_root = focused;
            // The climb does not stop at the first focus root, so the outermost one becomes the
            // key. A view with no focus root above it or in itself is filed under itself.
            for (QDView* view = focused; view; view = view->getParent())
            {
                if (view->isFocusRoot())
                {
                    group_root = view;
                }
            }
            mFocusHistory[group_root->getHandle()] = focused->getHandle();
        }
    }

    if (lock)
    {
        // Locks the actual holder. If that is not a QDUICtrl the cast gives null, and no lock
        // remains.
        mLockedView = dynamic_cast<QDUICtrl*>(mKeyboardFocus);
    }
    sFocusDirty = true;
}

bool QDFocusMgr::childHasKeyboardFocus(const QDView* parent) const
{
    const QDView* focus_view = dynamic_cast<const QDView*>(mKeyboardFocus);
    return focus_view && parent && (focus_view == parent || focus_view->hasAncestor(parent));
}

bool QDFocusMgr::keyboardFocusHasAccelerators() const
{
    for (const QDView* view = dynamic_cast<const QDView*>(mKeyboardFocus); view; view = view->getParent())
    {
        if (view->hasAccelerators())
        {
            return true;
        }
    }
    return false;
}

void QDFocusMgr::releaseFocusIfNeeded(QDView* view)
{
    if (childHasMouseCapture(view))
    {
        setMouseCapture(nullptr);
    }
    if (childHasKeyboardFocus(view))
    {
        if (view == static_cast<QDView*>(mLockedView))
        {
            // The lock has to go first, because a null request is refused while it is held. When
            // another view is released, focus returns to the locked control, or to nobody if there
            // is no lock.
            mLockedView = nullptr;
            setKeyboardFocus(nullptr, false, false);
        }
        else
        {
            setKeyboardFocus(mLockedView, false, false);
        }
    }
    if (mRemovePopup)
    {
        mRemovePopup(view);
    }
}

void QDFocusMgr::setMouseCapture(QDMouseHandler* new_captor)
{
    if (new_captor == mMouseCaptor)
    {
        return;
    }
    QDMouseHandler* old_captor = mMouseCaptor;
    // The new captor is in place before the old one is told, so its handler sees the current
    // state.
    mMouseCaptor = new_captor;
    if (QDView::sDebugMouseHandling)
    {
        QD_LOG_INFO() << "New mouse captor: " << (new_captor ? new_captor->getName() : std::string("NULL"));
    }
    if (old_captor)
    {
        old_captor->onMouseCaptureLost();
    }
}

void QDFocusMgr::removeMouseCaptureWithoutCallback(const QDMouseHandler* captor)
{
    // Does nothing if capture has since passed to another handler.
    if (mMouseCaptor == captor)
    {
        mMouseCaptor = nullptr;
    }
}

bool QDFocusMgr::childHasMouseCapture(const QDView* parent) const
{
    const QDView* captor_view = dynamic_cast<const QDView*>(mMouseCaptor);
    return captor_view && parent && (captor_view == parent || captor_view->hasAncestor(parent));
}

void QDFocusMgr::setTopCtrl(QDUICtrl* new_top)
{
    QDUICtrl* old_top = mTopCtrl;
    if (new_top != old_top)
    {
        mTopCtrl = new_top;
        if (old_top)
        {
            old_top->onTopLost();
        }
    }
}

void QDFocusMgr::removeTopCtrlWithoutCallback(const QDUICtrl* top_view)
{
    if (mTopCtrl == top_view)
    {
        mTopCtrl = nullptr;
    }
}

void QDFocusMgr::triggerFocusFlash()
{
    mFocusFlashTimer.reset();
}

float QDFocusMgr::getFocusFlashAmt() const
{
    // With a fade time of 0.3, 0.075 seconds after the reset give 0.75, and from 0.3 seconds on
    // the result stays 0.
    return std::clamp(1.f - mFocusFlashTimer.getElapsedTimeF32() / FOCUS_FADE_TIME, 0.f, 1.f);
}

QDColor4 QDFocusMgr::getFocusColor() const
{
    static const QDUIColor sFocusColor =
        QDUIColorTable::getInstance()->getColor("FocusColor", QDColor4::magenta);
    const QDColor4 base = sFocusColor.get();
    const float amount = getFocusFlashAmt();
    QDColor4 color;
    for (int i = 0; i < 4; ++i)
    {
        // Moves each component towards 1: a base of 0.2 at amount 0.75 becomes 0.2 + 0.8 * 0.75 =
        // 0.8.
        color.mV[i] = base.mV[i] + (1.f - base.mV[i]) * amount;
    }
    if (!mAppHasFocus)
    {
        color.mV[3] *= 0.4f;
    }
    return color;
}

void QDFocusMgr::setAppHasFocus(bool focus)
{
    // Only a change from unfocused to focused flashes; repeated true calls do not.
    if (!mAppHasFocus && focus)
    {
        triggerFocusFlash();
    }
    // Runs before the flag changes, so the hook still reads the previous application focus state.
    if (!focus && mClearPopups)
    {
        mClearPopups();
    }
    mAppHasFocus = focus;
}

QDView* QDFocusMgr::getLastFocusForGroup(QDView* subtree_root) const
{
    if (!subtree_root)
    {
        return nullptr;
    }
    // Entries are filed under the outermost focus root, so that is the view to ask with. An
    // unknown root gives null.
    auto found = mFocusHistory.find(subtree_root->getHandle());
    return found == mFocusHistory.end() ? nullptr : found->second.get();
}

void QDFocusMgr::clearLastFocusForGroup(QDView* subtree_root)
{
    if (subtree_root)
    {
        mFocusHistory.erase(subtree_root->getHandle());
    }
}
