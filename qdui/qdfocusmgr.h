/*
 * Separates what can hold focus from the manager that decides who does. Elements expose virtual
 * notifications and signals, and the manager calls the notifications as focus or the top role
 * moves. The manager stores its current holders as plain pointers it does not own, and uses
 * handles for the focus chain and the per-group history. A view that goes away therefore has to be
 * released from it first.
 */
#ifndef QD_QDFOCUSMGR_H
#define QD_QDFOCUSMGR_H

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>

#include <boost/signals2.hpp>

#include "qdcolor4.h"
#include "qdframetimer.h"
#include "qdhandle.h"
#include "qdkeyboard.h"

class QDMouseHandler;
class QDUICtrl;
class QDView;

// Anything that can hold keyboard focus.
class QDFocusableElement
{
public:
    using focus_signal_t = boost::signals2::signal<void(QDFocusableElement*)>;
    using focus_slot_t = focus_signal_t::slot_type;

    QDFocusableElement() = default;
    virtual ~QDFocusableElement();
    QDFocusableElement(const QDFocusableElement&) = delete;
    QDFocusableElement& operator=(const QDFocusableElement&) = delete;

    // The base class ignores focus requests and reports false for keys; derived classes override
    // what they support.
    virtual void setFocus(bool) {}
    virtual bool hasFocus() const;
    virtual bool handleKey(KEY, MASK, bool) { return false; }
    virtual bool handleKeyUp(KEY, MASK, bool) { return false; }
    virtual bool handleUnicodeChar(std::uint32_t, bool) { return false; }
    virtual bool wantsKeyUpKeyDown() const { return false; }
    virtual bool wantsReturnKey() const { return false; }
    virtual void onTopLost();
    virtual void onFocusReceived();
    virtual void onFocusLost();

    // The returned connection lets the caller disconnect. Several slots can be connected to the
    // same signal, and each receives the element concerned.
    boost::signals2::connection setFocusLostCallback(const focus_slot_t& cb);
    boost::signals2::connection setFocusReceivedCallback(const focus_slot_t& cb);
    boost::signals2::connection setFocusChangedCallback(const focus_slot_t& cb);
    boost::signals2::connection setTopLostCallback(const focus_slot_t& cb);

private:
    std::unique_ptr<focus_signal_t> mFocusLostCallback;
    std::unique_ptr<focus_signal_t> mFocusReceivedCallback;
    std::unique_ptr<focus_signal_t> mFocusChangedCallback;
    std::unique_ptr<focus_signal_t> mTopLostCallback;
};

// Who holds keyboard focus, mouse capture and the top-control role.
class QDFocusMgr
{
public:
    // Time for the focus highlight to fade from white to the focus colour.
    static constexpr float FOCUS_FADE_TIME = 0.3f;

    QDFocusMgr();
    ~QDFocusMgr();
    QDFocusMgr(const QDFocusMgr&) = delete;
    QDFocusMgr& operator=(const QDFocusMgr&) = delete;

    void setKeyboardFocus(QDFocusableElement* new_focus, bool lock = false, bool keystrokes_only = false);
    QDFocusableElement* getKeyboardFocus() const { return mKeyboardFocus; }
    QDFocusableElement* getLastKeyboardFocus() const { return mLastKeyboardFocus; }
    void setDefaultKeyboardFocus(QDFocusableElement* element) { mDefaultKeyboardFocus = element; }
    QDFocusableElement* getDefaultKeyboardFocus() const { return mDefaultKeyboardFocus; }
    bool getKeystrokesOnly() const { return mKeystrokesOnly; }
    bool childHasKeyboardFocus(const QDView* parent) const;
    bool keyboardFocusHasAccelerators() const;

    // Drops capture and focus held by the view or by a descendant, then calls the popup hook
    // whether or not either was held.
    void releaseFocusIfNeeded(QDView* view);
    // Lifts the restriction only; focus stays where it is.
    void unlockFocus() { mLockedView = nullptr; }
    bool focusLocked() const { return mLockedView != nullptr; }

    void setMouseCapture(QDMouseHandler* new_captor);
    QDMouseHandler* getMouseCapture() const { return mMouseCaptor; }
    // For a captor that must not get onMouseCaptureLost(), unlike setMouseCapture(nullptr).
    void removeMouseCaptureWithoutCallback(const QDMouseHandler* captor);
    bool childHasMouseCapture(const QDView* parent) const;

    void setTopCtrl(QDUICtrl* new_top);
    QDUICtrl* getTopCtrl() const { return mTopCtrl; }
    void removeTopCtrlWithoutCallback(const QDUICtrl* top_view);

    void triggerFocusFlash();
    float getFocusFlashAmt() const;
    QDColor4 getFocusColor() const;

    void setAppHasFocus(bool focus);
    bool getAppHasFocus() const { return mAppHasFocus; }

    QDView* getLastFocusForGroup(QDView* subtree_root) const;
    void clearLastFocusForGroup(QDView* subtree_root);

    // Hooks of the UI root: popups are closed when a view goes away and when
    // the application loses focus.
    std::function<void(QDView*)> mRemovePopup;
    // Either hook may stay empty, as the manager tests it before calling.
    std::function<void()> mClearPopups;

private:
    // Limits keyboard focus requests; mouse capture is not checked against it.
    QDUICtrl* mLockedView = nullptr;
    QDMouseHandler* mMouseCaptor = nullptr;
    QDFocusableElement* mKeyboardFocus = nullptr;
    // The holder before the latest real change; requests for the current holder leave it alone.
    QDFocusableElement* mLastKeyboardFocus = nullptr;
    // Asked to take focus when a change leaves no holder.
    QDFocusableElement* mDefaultKeyboardFocus = nullptr;
    bool mKeystrokesOnly = false;
    QDUICtrl* mTopCtrl = nullptr;
    QDFrameTimer mFocusFlashTimer;
    // Starts true, so a first setAppHasFocus(true) causes no flash.
    bool mAppHasFocus = true;

    // Focused view first, root last. During a change it is edited step by step along with the
    // notifications.
    std::list<QDHandle<QDView>> mFocusChain;
    // Maps an outermost focus root to the view last focused beneath it, or to itself.
    std::map<QDHandle<QDView>, QDHandle<QDView>> mFocusHistory;
};

extern QDFocusMgr gFocusMgr;

#endif
