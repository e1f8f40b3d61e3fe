/*
 * Implements a push or toggle button: mouse, key and capture events become signals and commits,
 * and draw picks images, colours and glow from the resulting state. A press takes the mouse
 * capture and starts a timer; hover events while it runs fire the held-down signal, and a release
 * inside the button commits. The toggle state is the control's own value, and setToggleState
 * changes it together with the linked setting, the flashing and the width. Each draw also stores
 * how many characters fitted, which labelIsTruncated reads later.
 */
#include "qdbutton.h"

#include <cmath>
#include <utility>

#include "qdcontrol.h"
#include "qdflashtimer.h"
#include "qdfontgl.h"
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdsmoothinterpolation.h"
#include "qdstring.h"
#include "qdui.h"
#include "qduiconfig.h"
#include "qduictrlfactory.h"
#include "qduicursor.h"
#include "qduiusage.h"
#include "qduuid.h"
#include "qdviewereventrecorder.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDButton> sRegisterButton("button");

constexpr KEY KEY_ENTER = 129;
constexpr float GLOW_HALF_LIFE = 0.05f;

// An integer UI metric; a group that lacks it gets it declared with 0.
std::int32_t uiMetric(const std::string& name)
{
    // Without a config group the metric is 0, so a button can still be built before any settings
    // exist.
    QDControlGroup* config = qdUIConfigGroup();
    if (!config)
    {
        return 0;
    }
    if (!config->controlExists(name))
    {
        config->declareS32(name, 0, "Declared In Code", QDControlVariable::PERSIST_NO);
    }
    return config->getS32(name);
}

// Sounds need the UI root; a button built without one stays silent.
void playSound(const char* name)
{
    if (QDUI::instanceExists())
    {
        make_ui_sound(name);
    }
}

// The global position is not known here; the recorder fills it in.
void recordMouseEvent(std::int32_t x, std::int32_t y, const std::string& path)
{
    QDViewerEventRecorder* recorder = QDViewerEventRecorder::getInstance();
    if (recorder && QDViewerEventRecorder::isEventLoggingOn())
    {
        recorder->updateMouseEventInfo(x, y, -55, -55, path);
    }
}

// Flashing counts as enabled unless the setting says otherwise: a missing group gives true and a
// missing setting is declared true. draw asks while the button is flashing, so a changed setting
// shows at the next frame.
bool buttonFlashingEnabled()
{
    QDControlGroup* config = qdUIConfigGroup();
    if (!config)
    {
        return true;
    }
    if (!config->controlExists("EnableButtonFlashing"))
    {
        config->declareBOOL("EnableButtonFlashing", true, "Declared In Code", QDControlVariable::PERSIST_NO);
    }
    return config->getBOOL("EnableButtonFlashing");
}

QDColor4 withAlpha(const QDColor4& color, float alpha)
{
    return QDColor4(color.mV[0], color.mV[1], color.mV[2], color.mV[3] * alpha);
}

// A missing keyboard counts as no repeat here and as no key held in keyDown, so both can be called
// without one.
bool keyRepeated(KEY key)
{
    return gKeyboard && gKeyboard->getKeyRepeated(key);
}

bool keyDown(KEY key)
{
    return gKeyboard && gKeyboard->getKeyHeld(key);
}

// The button defaults of the skin alone, kept for comparing images. Rebuilt
// when the factory's defaults are rebuilt (a skin change, a test).
const QDButton::Params& skinDefaults()
{
    return QDUICtrlFactory::getInstance()->getDefaultParams<QDButton::Params>();
}
} // namespace

QDButton::Params::Params()
{
    addSynonym(is_toggle, "toggle");
    initial_value.set(QDSD(false), false);
    // The pads are read each time a block is constructed, so blocks made after the setting changes
    // get the new value.
    const std::int32_t hpad = uiMetric("ButtonHPad");
    pad_right.set(hpad, false);
    pad_left.set(hpad, false);
}

// The badge mix-in needs the handle of the QDUICtrl base, which therefore has to be constructed
// before it. Fields that copy one parameter are set in the list; those that depend on several are
// settled in the body, where the image fallbacks rely on the plain copies being in place.
QDButton::QDButton(const Params& p)
    : QDUICtrl(p), QDBadgeOwner(getHandle()), mGLFont(p.font()), mImageOverlayColor(p.image_overlay_color()),
      mImageOverlaySelectedColor(p.image_overlay_selected_color()),
      mImageOverlayDisabledColor(p.image_overlay_disabled_color()), mImageUnselected(p.image_unselected()),
      mUnselectedLabel(p.label()), mUnselectedLabelColor(p.label_color()), mImageSelected(p.image_selected()),
      mSelectedLabel(p.label_selected()), mSelectedLabelColor(p.label_color_selected()),
      mImageHoverSelected(p.image_hover_selected()), mImageHoverUnselected(p.image_hover_unselected()),
      mImageDisabled(p.image_disabled()), mDisabledLabelColor(p.label_color_disabled()),
      mImageDisabledSelected(p.image_disabled_selected()),
      mDisabledSelectedLabelColor(p.label_color_disabled_selected()), mImagePressed(p.image_pressed()),
      mImagePressedSelected(p.image_pressed_selected()), mImageFlash(p.image_flash()),
      mFlashBgColor(p.flash_color()), mImageColor(p.image_color()),
      mDisabledImageColor(p.image_color_disabled()), mIsToggle(p.is_toggle()), mScaleImage(p.scale_image()),
      mDropShadowedText(p.label_shadow()), mAutoResize(p.auto_resize()), mUseEllipses(p.use_ellipses()),
      mDisplayPressedState(p.display_pressed_state()), mUseDrawContextAlpha(p.use_draw_context_alpha()),
      mHandleRightMouse(p.handle_right_mouse()), mCommitOnReturn(p.commit_on_return()),
      mCommitOnCaptureLost(p.commit_on_capture_lost()), mHAlign(p.font_halign()), mLeftHPad(p.pad_left()),
      mRightHPad(p.pad_right()), mBottomVPad(p.pad_bottom()), mImageOverlayTopPad(p.image_top_pad()),
      mImageOverlayBottomPad(p.image_bottom_pad()), mImgOverlayLabelSpace(p.imgoverlay_label_space()),
      mHoverGlowStrength(p.hover_glow_amount())
{
    if (!mGLFont)
    {
        mGLFont = QDFontGL::getFontSansSerif();
    }
    // handleHover and onMouseCaptureLost take a started timer to mean that a press is under way,
    // so it must not run before the first mouse-down.
    mMouseDownTimer.stop();

    // Exactly one of the two delays applies; the other never holds back.
    const TimeIntervalParam& delay = p.held_down_delay();
    if (delay.interval_frames.isChosen())
    {
        mHeldDownFrameDelay = delay.interval_frames();
    }
    else
    {
        mHeldDownDelay = delay.interval_seconds();
    }

    mImageOverlay = p.image_overlay();
    const std::string& alignment = p.image_overlay_alignment();
    // An unrecognised alignment name falls back to the left without a warning.
    mImageOverlayAlignment = alignment == "right"    ? QDFontGL::RIGHT
                             : alignment == "center" ? QDFontGL::HCENTER
                                                     : QDFontGL::LEFT;

    if (p.button_flash_enable())
    {
        // The timer gets an empty callback because draw polls its state instead. A count or rate
        // that was not given is passed as 0.
        const std::int32_t count = p.button_flash_count.isProvided() ? p.button_flash_count() : 0;
        const float rate = p.button_flash_rate.isProvided() ? p.button_flash_rate() : 0.0f;
        mFlashingTimer = new QDFlashTimer(QDFlashTimer::callback_t(), count, rate);
    }

    // Without a selected label of its own, a toggle keeps the same text in both states.
    if (!p.label_selected.isProvided())
    {
        mSelectedLabel = mUnselectedLabel;
    }

    // Room for at least one character between the pads.
    const QDRectBase<int> rect = p.rect();
    // A width of 20 with pads of 10 and 10 leaves 0 pixels, less than a space, so both pads are
    // replaced by the smaller-button setting. A rectangle without a positive width is not judged,
    // since its real size is not known yet.
    if (rect.mRight >= 0 && rect.getWidth() > 0 && mGLFont &&
        rect.getWidth() - (mRightHPad + mLeftHPad) < mGLFont->getWidth(std::string(" ")))
    {
        const std::int32_t pad = uiMetric("UIButtonOrigHPad");
        mLeftHPad = pad;
        mRightHPad = pad;
    }

    // A button that replaces one image but leaves the related ones at the skin's would change its
    // look between states. Where a related image still equals the skin default, the custom image
    // stands in for it: a custom unselected image with the default disabled image is shown for the
    // disabled state too, at half opacity.
    const Params& defaults = skinDefaults();
    if (p.image_unselected() != defaults.image_unselected())
    {
        if (p.image_disabled() == defaults.image_disabled())
        {
            mImageDisabled = p.image_unselected();
            mFadeWhenDisabled = true;
        }
        if (p.image_pressed_selected() == defaults.image_pressed_selected())
        {
            mImagePressedSelected = mImageUnselected;
        }
    }
    if (p.image_selected() != defaults.image_selected())
    {
        if (p.image_disabled_selected() == defaults.image_disabled_selected())
        {
            mImageDisabledSelected = p.image_selected();
            mFadeWhenDisabled = true;
        }
        if (p.image_pressed() == defaults.image_pressed())
        {
            mImagePressed = mImageSelected;
        }
    }
    // A press previews the state that a release would toggle to: an unselected button shows its
    // selected image and a selected one its unselected image.
    if (!p.image_pressed.isProvided())
    {
        mImagePressed = mImageSelected;
    }
    if (!p.image_pressed_selected.isProvided())
    {
        mImagePressedSelected = mImageUnselected;
    }
    if (mImageUnselected.isNull())
    {
        QD_LOG_WARN() << "Button: " << getName() << " with no image!";
    }

    // The click callback is connected to the commit signal, so it also runs for key presses,
    // onCommit and a commit on lost capture, not just for mouse clicks.
    if (p.click_callback.isProvided())
    {
        setCommitCallback(initCommitCallback(p.click_callback()));
    }
    if (p.mouse_down_callback.isProvided())
    {
        setMouseDownCallback(initCommitCallback(p.mouse_down_callback()));
    }
    if (p.mouse_up_callback.isProvided())
    {
        setMouseUpCallback(initCommitCallback(p.mouse_up_callback()));
    }
    if (p.mouse_held_callback.isProvided())
    {
        setHeldDownCallback(initCommitCallback(p.mouse_held_callback()));
    }

    if (p.badge.isProvided())
    {
        initBadgeParams(p.badge());
    }
}

QDButton::~QDButton()
{
    mMouseDownSignal.reset();
    mMouseUpSignal.reset();
    mHeldDownSignal.reset();
    // The timer is not deleted here; unset() is called on it and the pointer dropped, so nothing
    // may reach the timer through the button afterwards.
    if (mFlashingTimer)
    {
        mFlashingTimer->unset();
        mFlashingTimer = nullptr;
    }
}

// A signal is created at its first connection. Until then the pointer stays null, which fireSignal
// takes as having nobody to call, so buttons without such callbacks carry no signal objects.
QDUICtrl::commit_signal_t& QDButton::ensureSignal(std::unique_ptr<commit_signal_t>& signal)
{
    if (!signal)
    {
        signal = std::make_unique<commit_signal_t>();
    }
    return *signal;
}

void QDButton::fireSignal(const std::unique_ptr<commit_signal_t>& signal, QDUICtrl* ctrl, const QDSD& value)
{
    if (signal)
    {
        (*signal)(ctrl, value);
    }
}

boost::signals2::connection QDButton::setClickedCallback(const commit_callback_t& cb)
{
    return setCommitCallback(cb);
}

boost::signals2::connection QDButton::setMouseDownCallback(const commit_callback_t& cb)
{
    return ensureSignal(mMouseDownSignal).connect(cb);
}

boost::signals2::connection QDButton::setMouseUpCallback(const commit_callback_t& cb)
{
    return ensureSignal(mMouseUpSignal).connect(cb);
}

boost::signals2::connection QDButton::setHeldDownCallback(const commit_callback_t& cb)
{
    return ensureSignal(mHeldDownSignal).connect(cb);
}

namespace
{
// The lambda captures the bare data pointer, so what it points to has to stay valid as long as the
// callback is connected.
QDUICtrl::commit_callback_t bindUserData(QDButton::button_callback_t cb, void* data)
{
    return [cb, data](QDUICtrl*, const QDSD&) { cb(data); };
}
} // namespace

boost::signals2::connection QDButton::setClickedCallback(button_callback_t cb, void* data)
{
    return setClickedCallback(bindUserData(cb, data));
}

boost::signals2::connection QDButton::setMouseDownCallback(button_callback_t cb, void* data)
{
    return setMouseDownCallback(bindUserData(cb, data));
}

boost::signals2::connection QDButton::setMouseUpCallback(button_callback_t cb, void* data)
{
    return setMouseUpCallback(bindUserData(cb, data));
}

boost::signals2::connection QDButton::setHeldDownCallback(button_callback_t cb, void* data)
{
    return setHeldDownCallback(bindUserData(cb, data));
}

// The badge's move to a holder waits until here because the search climbs from the button's
// parent, which must be set by then. The width is fitted to the label first.
bool QDButton::postBuild()
{
    autoResize();
    addBadgeToParentHolder();
    return QDUICtrl::postBuild();
}

// Acts out a whole click for a commit made from code: both mouse signals fire and both sounds
// play, as their flags allow, before the toggle and the commit itself.
void QDButton::onCommit()
{
    fireSignal(mMouseDownSignal, this, QDSD());
    fireSignal(mMouseUpSignal, this, QDSD());
    if (getSoundFlags() & 1)
    {
        playSound("UISndClick");
    }
    if (getSoundFlags() & 2)
    {
        playSound("UISndClickRelease");
    }
    if (mIsToggle)
    {
        // The state changes before the base class commits, so a commit callback that reads
        // getToggleState() sees the new state. The mouse, key and capture paths keep the same
        // order.
        toggleState();
    }
    QDUICtrl::onCommit();
}

// Calls the base onCommit directly, which leaves out the mouse signals and click sounds that the
// button's own onCommit would add.
void QDButton::pressFromKey()
{
    if (mIsToggle)
    {
        toggleState();
    }
    QDUICtrl::onCommit();
}

bool QDButton::handleUnicodeCharHere(std::uint32_t uni_char)
{
    // Repeats are refused because a held space bar would otherwise flip a toggle back and forth.
    if (uni_char == ' ' && !keyRepeated(' '))
    {
        pressFromKey();
        return true;
    }
    return false;
}

bool QDButton::handleKeyHere(KEY key, MASK mask)
{
    // Return works just for buttons that ask for it, and without modifiers, so other combinations
    // go on to further handlers.
    if (mCommitOnReturn && key == KEY_ENTER && mask == MASK_NONE && !keyRepeated(key))
    {
        pressFromKey();
        return true;
    }
    return false;
}

bool QDButton::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    // Children come first: when one of them takes the press, the button neither captures the mouse
    // nor starts its timer.
    if (childrenHandleMouseDown(x, y, mask))
    {
        return true;
    }
    // With the capture, the release reaches this button even if the pointer has left it, which
    // handleMouseUp needs to end the press.
    gFocusMgr.setMouseCapture(this);
    if (hasTabStop() && !getIsChrome())
    {
        setFocus(true);
    }
    if (!getFunctionName().empty())
    {
        QD_LOG_DEBUG("UIUsage") << "calling mouse down function " << getFunctionName();
        QDUIUsage::getInstance()->logCommand(getFunctionName());
        QDUIUsage::getInstance()->logControl(getPathname());
    }
    QDUICtrl::handleMouseDown(x, y, mask);
    recordMouseEvent(x, y, getPathname());
    fireSignal(mMouseDownSignal, this, QDSD());

    // The time, frame and count restart together, so the held-down delays and the count reported
    // to callbacks belong to this press alone.
    mMouseDownTimer.start();
    mMouseDownFrame = static_cast<std::int32_t>(QDFrameTimer::getFrameCount());
    mMouseHeldDownCount = 0;

    if (getSoundFlags() & 1)
    {
        playSound("UISndClick");
    }
    return true;
}

bool QDButton::handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask)
{
    // The second press of a quick pair counts as an ordinary press, so fast clicking loses no
    // clicks.
    return handleMouseDown(x, y, mask);
}

bool QDButton::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    if (hasMouseCapture())
    {
        // The timer stops before the capture is given up. Otherwise onMouseCaptureLost could find
        // it still started and, with commit on capture lost, commit a second time for the same
        // click.
        mMouseDownTimer.stop();
        mMouseDownTimer.reset();
        gFocusMgr.setMouseCapture(nullptr);
        QDUICtrl::handleMouseUp(x, y, mask);
        recordMouseEvent(x, y, getPathname());
        // The mouse-up signal fires wherever the pointer is; the sound, toggle and commit below
        // need the release inside the button, so dragging off cancels a click.
        fireSignal(mMouseUpSignal, this, QDSD());
        if (pointInView(x, y))
        {
            if (getSoundFlags() & 2)
            {
                playSound("UISndClickRelease");
            }
            if (mIsToggle)
            {
                toggleState();
            }
            QDUICtrl::onCommit();
        }
    }
    else
    {
        // A release without capture did not begin here, so it is offered to the children and
        // changes nothing in the button.
        childrenHandleMouseUp(x, y, mask);
    }
    return true;
}

bool QDButton::handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    // With right clicks turned off the event is still reported as handled, and the children are
    // not asked.
    if (!mHandleRightMouse)
    {
        return true;
    }
    if (childrenHandleRightMouseDown(x, y, mask))
    {
        return true;
    }
    gFocusMgr.setMouseCapture(this);
    if (hasTabStop() && !getIsChrome())
    {
        setFocus(true);
    }
    QDUICtrl::handleRightMouseDown(x, y, mask);
    return true;
}

bool QDButton::handleRightMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    if (!mHandleRightMouse)
    {
        return true;
    }
    if (hasMouseCapture())
    {
        gFocusMgr.setMouseCapture(nullptr);
    }
    else
    {
        childrenHandleRightMouseUp(x, y, mask);
    }
    QDUICtrl::handleRightMouseUp(x, y, mask);
    return true;
}

void QDButton::onMouseLeave(std::int32_t x, std::int32_t y, MASK mask)
{
    QDUICtrl::onMouseLeave(x, y, mask);
    mNeedsHighlight = false;
}

bool QDButton::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    QDMouseHandler* captor = gFocusMgr.getMouseCapture();
    // The highlight is decided before the children are asked, so the button lights up even when a
    // child takes the hover. While another control holds the capture, as in a drag, it stays
    // unlit. The flag remains set until onMouseLeave clears it.
    if (isInEnabledChain() && (!captor || captor == this))
    {
        mNeedsHighlight = true;
    }
    if (childrenHandleHover(x, y, mask))
    {
        return true;
    }
    if (mMouseDownTimer.getStarted())
    {
        const double elapsed = mMouseDownTimer.getElapsedSeconds();
        // Both frame counts are widened to 64 bits so that the subtraction cannot overflow.
        const std::int64_t frames = static_cast<std::int64_t>(QDFrameTimer::getFrameCount()) -
                                    static_cast<std::int64_t>(mMouseDownFrame);
        // The signal fires on every hover event once both delays have passed, not once per press.
        // The count sent along starts at 0, so a callback sees 0, 1, 2 and so on and can speed up
        // as the press goes on.
        if (elapsed >= mHeldDownDelay && frames >= mHeldDownFrameDelay)
        {
            QDSD info;
            info["count"] = mMouseHeldDownCount++;
            fireSignal(mHeldDownSignal, this, info);
        }
    }
    qdSetUICursor(UI_CURSOR_ARROW);
    QD_LOG_DEBUG("UserInput") << "hover handled by " << getName();
    return true;
}

void QDButton::onMouseCaptureLost()
{
    // A started timer means the capture was taken away during a press. With this option such a
    // press counts as a finished click, wherever the pointer is; without it the press is dropped.
    if (mCommitOnCaptureLost && mMouseDownTimer.getStarted())
    {
        fireSignal(mMouseUpSignal, this, QDSD());
        if (mIsToggle)
        {
            toggleState();
        }
        QDUICtrl::onCommit();
    }
    mMouseDownTimer.stop();
    mMouseDownTimer.reset();
}

bool QDButton::getToggleState() const
{
    return getValue().asBoolean();
}

void QDButton::setToggleState(bool state)
{
    // Setting the present state again does nothing at all: the setting is not written and a
    // running flash goes on.
    if (state == getToggleState())
    {
        return;
    }
    const QDSD value(state ? 1 : 0);
    // The linked setting and the button's value receive the same 1 or 0, so the two agree before
    // anything reads the state.
    setControlValue(value);
    setValue(value);
    // A change of state ends any flashing, forced or not, since the button has now been attended
    // to.
    mForceFlashing = false;
    mFlashing = false;
    if (mFlashingTimer)
    {
        mFlashingTimer->stopFlashing();
    }
    // The two labels may differ in length, so the width is checked against the one now shown.
    autoResize();
}

bool QDButton::toggleState()
{
    const bool state = !getToggleState();
    setToggleState(state);
    return state;
}

// The flags work with or without a timer. force_flashing matters to a selected button: draw
// normally drops its flash once the timer has run out, but keeps it when forced. The value is
// replaced at each call, so stopping without it clears the force as well.
void QDButton::setFlashing(bool flash, bool force_flashing)
{
    mForceFlashing = force_flashing;
    mFlashing = flash;
    if (mFlashingTimer)
    {
        if (flash)
        {
            mFlashingTimer->startFlashing();
        }
        else
        {
            mFlashingTimer->stopFlashing();
        }
    }
}

void QDButton::setLabel(const std::string& label)
{
    mUnselectedLabel = label;
    mSelectedLabel = label;
}

void QDButton::setLabelUnselected(const std::string& label)
{
    mUnselectedLabel = label;
}

void QDButton::setLabelSelected(const std::string& label)
{
    mSelectedLabel = label;
}

bool QDButton::setLabelArg(const std::string& key, const std::string& text)
{
    // The argument goes into both labels, so it is still filled in after a toggle.
    mUnselectedLabel.setArg(key, text);
    mSelectedLabel.setArg(key, text);
    return true;
}

std::string QDButton::getCurrentLabel() const
{
    return getToggleState() ? mSelectedLabel.getString() : mUnselectedLabel.getString();
}

bool QDButton::labelIsTruncated() const
{
    const QDWString& label = getToggleState() ? mSelectedLabel.getWString() : mUnselectedLabel.getWString();
    // The count comes from the latest draw, so the answer describes what was last on screen, not a
    // label set since. A negative count is raised to 0 first, because as an unsigned number it
    // would look larger than any label.
    return static_cast<std::size_t>(std::max(mLastDrawCharsCount, 0)) < label.size();
}

std::string QDButton::_getSearchText() const
{
    return getLabelUnselected() + getToolTip();
}

void QDButton::setImageUnselected(QDPointer<QDUIImage> image)
{
    // A null image is stored all the same; draw then paints a plain rectangle in the states that
    // rely on it.
    if (image.isNull())
    {
        QD_LOG_WARN() << "Setting default button image for: " << getName() << " to NULL";
    }
    mImageUnselected = std::move(image);
}

void QDButton::setImageSelected(QDPointer<QDUIImage> image)
{
    mImageSelected = std::move(image);
}

void QDButton::setImagePressed(QDPointer<QDUIImage> image)
{
    mImagePressed = std::move(image);
}

void QDButton::setImagePressedSelected(QDPointer<QDUIImage> image)
{
    mImagePressedSelected = std::move(image);
}

void QDButton::setImageHoverSelected(QDPointer<QDUIImage> image)
{
    mImageHoverSelected = std::move(image);
}

void QDButton::setImageHoverUnselected(QDPointer<QDUIImage> image)
{
    mImageHoverUnselected = std::move(image);
}

void QDButton::setImageDisabled(QDPointer<QDUIImage> image)
{
    mImageDisabled = std::move(image);
}

void QDButton::setImageDisabledSelected(QDPointer<QDUIImage> image)
{
    mImageDisabledSelected = std::move(image);
}

void QDButton::setImageFlash(QDPointer<QDUIImage> image)
{
    mImageFlash = std::move(image);
}

void QDButton::setImages(const std::string& image_name, const std::string& selected_name)
{
    setImageUnselected(QDRender2D::getUIImage(image_name));
    setImageSelected(QDRender2D::getUIImage(selected_name));
}

void QDButton::setImageOverlay(const std::string& image_name, QDFontGL::HAlign alignment,
                               const QDColor4& color)
{
    // An empty name removes the overlay but leaves its alignment and colour as they were; the
    // overload taking an id does the same for a null id.
    if (image_name.empty())
    {
        mImageOverlay = nullptr;
        return;
    }
    mImageOverlay = QDRender2D::getUIImage(image_name);
    mImageOverlayAlignment = alignment;
    mImageOverlayColor = color;
}

void QDButton::setImageOverlay(const QDUUID& image_id, QDFontGL::HAlign alignment, const QDColor4& color)
{
    if (image_id.isNull())
    {
        mImageOverlay = nullptr;
        return;
    }
    mImageOverlay = QDRender2D::getUIImageByID(image_id);
    mImageOverlayAlignment = alignment;
    mImageOverlayColor = color;
}

void QDButton::setColor(const QDColor4& color)
{
    mImageColor = color;
}

void QDButton::autoResize()
{
    resize(getCurrentLabel());
}

// Widens the button until the label, pads and overlay fit, and never narrows it, so a shorter
// label keeps the present width. The height stays as it is. The label setters do not call this;
// postBuild and setToggleState do, through autoResize.
void QDButton::resize(const std::string& label)
{
    if (!mAutoResize || !mGLFont)
    {
        return;
    }
    std::int32_t needed = mGLFont->getWidth(label) + mLeftHPad + mRightHPad;
    if (mImageOverlay.notNull())
    {
        const std::int32_t overlay_height = mImageOverlay->getHeight();
        std::int32_t overlay_width = 0;
        if (overlay_height > 0)
        {
            // The overlay's width follows from the height left between its pads. A 32 by 32
            // overlay in a button 24 high with pads of 2 and 2 has 20 available, so it counts as
            // 20 wide.
            const float available =
                static_cast<float>(getRect().getHeight() - mImageOverlayBottomPad - mImageOverlayTopPad);
            overlay_width = static_cast<std::int32_t>(std::floor(
                static_cast<float>(mImageOverlay->getWidth()) * available / overlay_height + 0.5f));
        }
        switch (mImageOverlayAlignment)
        {
        case QDFontGL::LEFT:
        case QDFontGL::RIGHT:
            // A side overlay stands next to the text, so the widths add up: text and pads of 48,
            // an overlay of 20 and a space of 2 need 70.
            needed += overlay_width + mImgOverlayLabelSpace;
            break;
        case QDFontGL::HCENTER:
            // A centred overlay shares its place with the text, so the wider of the two decides.
            needed = std::max(needed, overlay_width + mLeftHPad + mRightHPad);
            break;
        }
    }
    if (getRect().getWidth() < needed)
    {
        reshape(needed, getRect().getHeight(), true);
    }
}

bool QDButton::isPressed()
{
    // The keys count only with focus. With mouse capture the pointer must also be over the button,
    // so dragging off shows it released, matching handleMouseUp, which would not commit there. The
    // forced state applies when none of these holds.
    if (hasFocus() && keyDown(' '))
    {
        return true;
    }
    if (mCommitOnReturn && hasFocus() && keyDown(KEY_ENTER))
    {
        return true;
    }
    if (hasMouseCapture())
    {
        std::int32_t local_x = 0;
        std::int32_t local_y = 0;
        if (QDUI::instanceExists())
        {
            QDUI::getInstance()->getMousePositionLocal(this, &local_x, &local_y);
            if (pointInView(local_x, local_y))
            {
                return true;
            }
        }
    }
    return mForcePressedState;
}

// Works out the state once and then builds the picture from back to front: focus border, button
// image, glow, overlay image, label, and last the children through the base class. It also changes
// state, as it may end a flash, moves the glow towards its target and records the drawn character
// count.
void QDButton::draw()
{
    const float alpha =
        mUseDrawContextAlpha ? QDViewDrawContext::getCurrentContext().mAlpha : getCurrentTransparency();
    const bool pressed = isPressed();
    const bool enabled = isInEnabledChain();
    const bool selected = getToggleState();

    // A press ends the flash. So does being selected once the timer has finished, unless the flash
    // is forced. A button without a timer is left alone here and flashes until its flag is
    // cleared.
    if (mFlashingTimer &&
        (pressed || (selected && !mFlashingTimer->isFlashingInProgress() && !mForceFlashing)))
    {
        mFlashing = false;
    }
    const bool flash = mFlashing && buttonFlashingEnabled();

    bool use_glow = false;
    QDUIImage* image = nullptr;
    // A visible press outranks the hover highlight. Without a hover image of its own, a
    // highlighted button keeps its normal image and asks for a glow instead, so the highlight
    // still shows.
    if (pressed && mDisplayPressedState)
    {
        image = selected ? mImagePressedSelected.get() : mImagePressed.get();
    }
    else if (mNeedsHighlight)
    {
        if (selected)
        {
            image = mImageHoverSelected.get();
            if (!image)
            {
                image = mImageSelected.get();
                use_glow = true;
            }
        }
        else
        {
            image = mImageHoverUnselected.get();
            if (!image)
            {
                image = mImageUnselected.get();
                use_glow = true;
            }
        }
    }
    else
    {
        image = selected ? mImageSelected.get() : mImageUnselected.get();
    }

    const bool tentative = getTentative();
    // The disabled images override the choice above, pressed and hover included. An enabled button
    // with a tentative value uses the disabled-selected image too, whether selected or not. If the
    // matching image is missing, the earlier choice stands.
    if (mImageDisabledSelected.notNull() && ((enabled && tentative) || (!enabled && selected)))
    {
        image = mImageDisabledSelected.get();
    }
    else if (mImageDisabled.notNull() && !enabled && !selected)
    {
        image = mImageDisabled.get();
    }

    // The hover glow adds white light to the picture, because the destination factor is one. A
    // flash with a timer instead blends its own colour over the image, so that the colour itself
    // can be recognised.
    QDUIImage* glow_image = image;
    QDRender::eBlendFactor glow_source = QDRender::BF_SOURCE_ALPHA;
    QDRender::eBlendFactor glow_dest = QDRender::BF_ONE;
    QDColor4 glow_color = QDColor4::white;
    if (mFlashing)
    {
        // The setting for button flashing decides here whether the separate flash image is used;
        // the glow below depends on the timer.
        if (flash && mImageFlash.notNull())
        {
            glow_image = mImageFlash.get();
        }
        if (mFlashingTimer)
        {
            use_glow = true;
            glow_source = QDRender::BF_SOURCE_ALPHA;
            glow_dest = QDRender::BF_ONE_MINUS_SOURCE_ALPHA;
            glow_color = mFlashBgColor.get();
            // In the dim phase of a running flash a hovered button glows white, so the pointer
            // still has a visible effect.
            if (mFlashingTimer->isFlashingInProgress() && !mFlashingTimer->isCurrentlyHighlighted() &&
                mNeedsHighlight)
            {
                glow_color = QDColor4::white;
            }
        }
    }
    if (mNeedsHighlight && !image)
    {
        use_glow = true;
    }

    QDColor4 label_color;
    if (enabled)
    {
        label_color = selected ? mSelectedLabelColor.get() : mUnselectedLabelColor.get();
    }
    else
    {
        label_color = selected ? mDisabledSelectedLabelColor.get() : mDisabledLabelColor.get();
    }
    // An explicit highlight wins over the enabled, disabled and selected label colours.
    if (getHighlighted())
    {
        label_color = getHighlightColor();
    }

    if (hasFocus() && image)
    {
        const float flash_amount = gFocusMgr.getFocusFlashAmt();
        // The border follows the focus flash: an amount of 0 gives 1 pixel, 0.5 gives 2 and 1
        // gives 3. It is drawn before the image, so just the part that sticks out is seen around
        // it.
        const std::int32_t border = 1 + static_cast<std::int32_t>(std::floor(flash_amount * 2.0f + 0.5f));
        const QDColor4 focus = withAlpha(gFocusMgr.getFocusColor(), alpha);
        if (mScaleImage)
        {
            image->drawSolid(-border, -border, getRect().getWidth() + border * 2,
                             getRect().getHeight() + border * 2, focus);
        }
        else
        {
            image->drawSolid(-border, getRect().getHeight() - image->getHeight() - border,
                             image->getWidth() + border * 2, image->getHeight() + border * 2, focus);
        }
    }

    float glow_target = 0.0f;
    if (use_glow)
    {
        if (!mFlashing)
        {
            glow_target = mHoverGlowStrength;
        }
        else if (mFlashingTimer)
        {
            // The target switches between 1 and 0 with the timer's phases, which makes the pulse.
            // Once the timer has finished, or under the pointer, it stays at 1.
            glow_target = (mFlashingTimer->isCurrentlyHighlighted() ||
                           !mFlashingTimer->isFlashingInProgress() || mNeedsHighlight)
                              ? 1.0f
                              : 0.0f;
        }
        else
        {
            // Flashing by the flag alone: a steady full glow.
            glow_target = 1.0f;
        }
    }
    // Each frame covers a part of the remaining distance, so the glow fades in and out instead of
    // jumping. With an interpolant of 0.5 and a target of 1 it goes from 0 to 0.5 and then 0.75.
    // This runs even when no glow is wanted, so an old one can die away.
    mCurGlowStrength +=
        (glow_target - mCurGlowStrength) * QDSmoothInterpolation::getInterpolant(GLOW_HALF_LIFE);

    if (image)
    {
        QDColor4 image_color = enabled ? mImageColor.get() : mDisabledImageColor.get();
        if (!enabled && mFadeWhenDisabled)
        {
            // Marks a normal image that stands in for a disabled one; without the halving, such a
            // button would look enabled unless its disabled colour differed.
            image_color.mV[3] *= 0.5f;
        }
        image_color = withAlpha(image_color, alpha);
        const std::int32_t width = getRect().getWidth();
        const std::int32_t height = getRect().getHeight();
        if (mScaleImage)
        {
            image->draw(0, 0, width, height, image_color);
            // Below one hundredth the glow would hardly be seen, so the second drawing of the
            // image is skipped.
            if (mCurGlowStrength > 0.01f && glow_image)
            {
                gGL.setSceneBlendType(QDRender::BT_ALPHA);
                gGL.blendFunc(glow_source, glow_dest);
                glow_image->drawSolid(0, 0, width, height, withAlpha(glow_color, mCurGlowStrength * alpha));
                // The normal blend type is put back, since the glow factors would otherwise carry
                // over to the overlay, the label and whatever is drawn next.
                gGL.setSceneBlendType(QDRender::BT_ALPHA);
            }
        }
        else
        {
            // The y axis points up, so an unscaled image hangs from the button's top edge: a
            // height of 24 and an image of 20 give y 4.
            const std::int32_t y = height - image->getHeight();
            image->draw(0, y, image_color);
            if (mCurGlowStrength > 0.01f && glow_image)
            {
                gGL.blendFunc(glow_source, glow_dest);
                glow_image->drawSolid(0, y, glow_image->getWidth(), glow_image->getHeight(),
                                      withAlpha(glow_color, mCurGlowStrength * alpha));
                gGL.setSceneBlendType(QDRender::BT_ALPHA);
            }
        }
    }
    else
    {
        QD_LOG_DEBUG("UIButton") << "No image for button " << getName();
        // The pink rectangle makes a missing image obvious on screen and keeps the button's area
        // visible.
        gl_rect_2d(0, getRect().getHeight(), getRect().getWidth(), 0, withAlpha(QDColor4::pink1, alpha),
                   false);
    }

    std::int32_t text_left = mLeftHPad;
    std::int32_t text_right = getRect().getWidth() - mRightHPad;
    // These start as the space between the pads; a side overlay below takes its share before the
    // label is placed.
    std::int32_t text_width = getRect().getWidth() - mLeftHPad - mRightHPad;

    // Empty images are left out because the scale below divides by both dimensions.
    if (mImageOverlay.notNull() && mImageOverlay->getWidth() > 0 && mImageOverlay->getHeight() > 0)
    {
        const std::int32_t image_w = mImageOverlay->getWidth();
        const std::int32_t image_h = mImageOverlay->getHeight();
        // The smaller ratio keeps the proportions, and the limit of 1 means an overlay is shrunk
        // but never enlarged. A 32 by 32 image in a button of 100 by 16 gives 3.125, 0.5 and 1, so
        // it is drawn 16 by 16.
        const float scale = std::min({static_cast<float>(getRect().getWidth()) / image_w,
                                      static_cast<float>(getRect().getHeight()) / image_h, 1.0f});
        const std::int32_t overlay_width = static_cast<std::int32_t>(std::floor(image_w * scale + 0.5f));
        const std::int32_t overlay_height = static_cast<std::int32_t>(std::floor(image_h * scale + 0.5f));
        std::int32_t center_x = getRect().getWidth() / 2;
        std::int32_t center_y = getRect().getHeight() / 2;
        if (pressed && mDisplayPressedState)
        {
            // A pressed button moves its overlay one pixel right and down for a pushed-in look.
            // The horizontal step shows just for a centred overlay, since side overlays are placed
            // from the pads.
            center_x += 1;
            center_y -= 1;
        }
        // Unequal pads shift the centre: a bottom pad of 4 and a top pad of 1 raise the overlay by
        // 3.
        center_y += mImageOverlayBottomPad - mImageOverlayTopPad;
        QDColor4 overlay_color = !enabled   ? mImageOverlayDisabledColor.get()
                                 : selected ? mImageOverlaySelectedColor.get()
                                            : mImageOverlayColor.get();
        overlay_color = withAlpha(overlay_color, alpha);
        const std::int32_t bottom = center_y - overlay_height / 2;
        switch (mImageOverlayAlignment)
        {
        case QDFontGL::LEFT:
            // In a button 100 wide with pads of 4, an overlay of 16 and a space of 2 move the
            // text's left edge from 4 to 22 and cut its width from 92 to 74.
            text_left += overlay_width + mImgOverlayLabelSpace;
            text_width -= overlay_width + mImgOverlayLabelSpace;
            mImageOverlay->draw(mLeftHPad, bottom, overlay_width, overlay_height, overlay_color);
            break;
        case QDFontGL::HCENTER:
            mImageOverlay->draw(center_x - overlay_width / 2, bottom, overlay_width, overlay_height,
                                overlay_color);
            break;
        case QDFontGL::RIGHT:
            text_right -= overlay_width + mImgOverlayLabelSpace;
            text_width -= overlay_width + mImgOverlayLabelSpace;
            mImageOverlay->draw(getRect().getWidth() - mRightHPad - overlay_width, bottom, overlay_width,
                                overlay_height, overlay_color);
            break;
        }
    }

    QDWString label = selected ? mSelectedLabel.getWString() : mUnselectedLabel.getWString();
    // The copy is trimmed, not the stored label, so surrounding blanks do not push the drawn text
    // off its alignment.
    QDWStringUtil::trim(label);
    if (!label.empty() && mGLFont)
    {
        // x is the anchor the font aligns to, not always the left end of the text. With a left
        // edge of 22 and a width of 74, left-aligned text starts at 22, centred text lies around
        // 59 and right-aligned text ends at 96.
        std::int32_t x = text_left;
        if (mHAlign == QDFontGL::RIGHT)
        {
            x = text_right;
        }
        else if (mHAlign == QDFontGL::HCENTER)
        {
            x = text_left + text_width / 2;
        }
        if (pressed && mDisplayPressedState)
        {
            x += 1;
        }
        const std::int32_t y = getRect().getHeight() / 2 + mBottomVPad;
        // The text is limited to the width left by pads and overlay, and the number of characters
        // drawn is kept for labelIsTruncated.
        mLastDrawCharsCount =
            mGLFont->render(label, 0, static_cast<float>(x), static_cast<float>(y),
                            withAlpha(label_color, alpha), mHAlign, QDFontGL::VCENTER, QDFontGL::NORMAL,
                            mDropShadowedText ? QDFontGL::SHADOW_SOFT : QDFontGL::SHADOW_NONE, 2147483647,
                            text_width, nullptr, mUseEllipses);
    }
    else
    {
        mLastDrawCharsCount = 0;
    }

    // The base class draws last, so child views, including a badge that found no holder, appear on
    // top of the button.
    QDUICtrl::draw();
}
