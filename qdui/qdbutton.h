/*
 * Declares a control that takes mouse and key input, reports presses through signals and a commit,
 * and keeps a separate image, label text and colour for its various states. Params gathers the
 * settings handed to the constructor, and many of them live on as members that setters can change
 * later. The setters written inline here just store their value: they neither redraw, resize nor
 * notify listeners themselves. Flashing, highlight and forced-press flags are held apart from the
 * toggle state, so setting the inline ones alters no value. Listeners attach through the callback
 * setters, which return a connection for later removal.
 */
#ifndef QD_QDBUTTON_H
#define QD_QDBUTTON_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qdbadge.h"
#include "qdbadgeowner.h"
#include "qdframetimer.h"
#include "qdsearchablecontrol.h"
#include "qduicolor.h"
#include "qduictrl.h"
#include "qduiimage.h"
#include "qduistring.h"

// Forward declarations are enough because QDFlashTimer is held by pointer and QDUUID is taken by
// reference. Storing either by value in this class would need its full definition here.
class QDFlashTimer;
class QDUUID;

// The push and toggle button: one of several images by state, an optional
// overlay icon and a one-line label. Its value is its toggle state.
class QDButton : public QDUICtrl, public QDBadgeOwner, public qd::ui::SearchableControl
{
    QD_LOG_CLASS(QDButton);

public:
    // A delay given either as a time or as a number of frames.
    struct TimeIntervalParam : public QDInitParam::ChoiceBlock<TimeIntervalParam>
    {
        // Seconds and frames are not interchangeable: 30 frames last 0.5 seconds at 60 frames a
        // second but a full second at 30, so a delay in frames stretches when rendering slows
        // down.
        Alternative<float> interval_seconds{"seconds", 0.0f};
        Alternative<std::int32_t> interval_frames{"frames", 0};
        TimeIntervalParam() = default;
    };

    // Extends the parameters of QDUICtrl, so a button also accepts what a plain control does.
    // Every entry added here is Optional. Those with no second argument name no default, so code
    // reading them has to cope with a value that was not given.
    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Optional<std::string> label_selected{"label_selected"};
        Optional<bool> label_shadow{"label_shadow", true};
        Optional<bool> auto_resize{"auto_resize", false};
        Optional<bool> use_ellipses{"use_ellipses", false};

        Optional<QDUIImage*> image_unselected{"image_unselected"};
        Optional<QDUIImage*> image_selected{"image_selected"};
        Optional<QDUIImage*> image_hover_selected{"image_hover_selected"};
        Optional<QDUIImage*> image_hover_unselected{"image_hover_unselected"};
        Optional<QDUIImage*> image_disabled_selected{"image_disabled_selected"};
        Optional<QDUIImage*> image_disabled{"image_disabled"};
        // Set by code only.
        Optional<QDUIImage*> image_flash{""};
        Optional<QDUIImage*> image_pressed{"image_pressed"};
        Optional<QDUIImage*> image_pressed_selected{"image_pressed_selected"};
        Optional<QDUIImage*> image_overlay{"image_overlay"};
        // Given as text here but held as a QDFontGL::HAlign in mImageOverlayAlignment, so it has
        // to be converted on the way. Centre is also the default of that member and of both
        // setImageOverlay overloads; change all of them together or the default will depend on how
        // the overlay was set.
        Optional<std::string> image_overlay_alignment{"image_overlay_alignment", "center"};

        Optional<QDUIColor> label_color{"label_color"};
        Optional<QDUIColor> label_color_selected{"label_color_selected"};
        Optional<QDUIColor> label_color_disabled{"label_color_disabled"};
        Optional<QDUIColor> label_color_disabled_selected{"label_color_disabled_selected"};
        Optional<QDUIColor> image_color{"image_color"};
        Optional<QDUIColor> image_color_disabled{"image_color_disabled"};
        // The three overlay defaults are all white and differ in opacity: 0.75 normally, plain
        // white when selected and 0.3 when disabled. The icon itself needs no separate artwork for
        // these states.
        Optional<QDUIColor> image_overlay_color{"image_overlay_color", QDColor4(1.f, 1.f, 1.f, 0.75f)};
        Optional<QDUIColor> image_overlay_selected_color{"image_overlay_selected_color", QDColor4::white};
        Optional<QDUIColor> image_overlay_disabled_color{"image_overlay_disabled_color",
                                                         QDColor4(1.f, 1.f, 1.f, 0.3f)};
        Optional<QDUIColor> flash_color{"flash_color"};

        // Unlike pad_bottom, the side pads name no default, so an omitted pad can be told from an
        // explicit 0.
        Optional<std::int32_t> pad_right{"pad_right"};
        Optional<std::int32_t> pad_left{"pad_left"};
        Optional<std::int32_t> pad_bottom{"pad_bottom", 0};
        Optional<std::int32_t> image_top_pad{"image_top_pad", 0};
        Optional<std::int32_t> image_bottom_pad{"image_bottom_pad", 0};
        Optional<std::int32_t> imgoverlay_label_space{"imgoverlay_label_space", 1};

        Optional<CommitCallbackParam> click_callback{"click_callback"};
        Optional<CommitCallbackParam> mouse_down_callback{"mouse_down_callback"};
        Optional<CommitCallbackParam> mouse_up_callback{"mouse_up_callback"};
        Optional<CommitCallbackParam> mouse_held_callback{"mouse_held_callback"};

        Optional<bool> is_toggle{"is_toggle", false};
        Optional<bool> scale_image{"scale_image", true};
        Optional<bool> commit_on_return{"commit_on_return", true};
        Optional<bool> commit_on_capture_lost{"commit_on_capture_lost", false};
        Optional<bool> display_pressed_state{"display_pressed_state", true};
        Optional<float> hover_glow_amount{"hover_glow_amount", 0.0f};
        Optional<TimeIntervalParam> held_down_delay{"held_down_delay"};
        Optional<bool> use_draw_context_alpha{"use_draw_context_alpha", true};
        Optional<QDBadge::Params> badge{"badge"};
        Optional<bool> handle_right_mouse{"handle_right_mouse", false};
        // Enabling this alone leaves the count and the rate below at 0, so a caller wanting
        // particular flash timing has to supply those as well.
        Optional<bool> button_flash_enable{"button_flash_enable", false};
        Optional<std::int32_t> button_flash_count{"button_flash_count", 0};
        Optional<float> button_flash_rate{"button_flash_rate", 0.0f};

        Params();
    };

    explicit QDButton(const Params& p);
    ~QDButton() override;

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    void onMouseCaptureLost() override;
    bool postBuild() override;
    bool setLabelArg(const std::string& key, const std::string& text) override;
    void draw() override;
    void onMouseLeave(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleKeyHere(KEY key, MASK mask) override;
    bool handleUnicodeCharHere(std::uint32_t uni_char) override;
    // Presses the button from code: both mouse signals, the sounds, the
    // toggle and the commit.
    void onCommit() override;
    void setColor(const QDColor4& color) override;

    // Discarding the returned connection does not detach the callback. Keep it and call
    // disconnect() when the listener may go away before the button, or hold it in a
    // boost::signals2::scoped_connection, which disconnects when destroyed.
    boost::signals2::connection setClickedCallback(const commit_callback_t& cb);
    boost::signals2::connection setMouseDownCallback(const commit_callback_t& cb);
    boost::signals2::connection setMouseUpCallback(const commit_callback_t& cb);
    boost::signals2::connection setHeldDownCallback(const commit_callback_t& cb);
    // The same with a plain function bound to a user-data pointer.
    using button_callback_t = void (*)(void*);
    // The void pointer carries neither type nor ownership. Whatever it points to has to stay alive
    // for as long as the callback can still fire, and the callback must cast it back to the type
    // that was passed in.
    boost::signals2::connection setClickedCallback(button_callback_t cb, void* data);
    boost::signals2::connection setMouseDownCallback(button_callback_t cb, void* data);
    boost::signals2::connection setMouseUpCallback(button_callback_t cb, void* data);
    boost::signals2::connection setHeldDownCallback(button_callback_t cb, void* data);

    bool getToggleState() const;
    void setToggleState(bool state);
    bool toggleState();
    bool getIsToggle() const { return mIsToggle; }
    // Changes the mode only. A button that is toggled on keeps that value when this is set to
    // false, so call setToggleState() as well if it should end up off.
    void setIsToggle(bool is_toggle) { mIsToggle = is_toggle; }

    void setFlashing(bool flash, bool force_flashing = false);
    // Reports mFlashing alone. It does not reveal whether flashing was forced, nor whether
    // setHighlight() has been called.
    bool getFlashing() const { return mFlashing; }
    void setHighlight(bool highlight) { mNeedsHighlight = highlight; }
    bool getNeedsHighlight() const { return mNeedsHighlight; }
    // Stores a display override and fires no signal, commits nothing and leaves the toggle state
    // alone. It has no timeout here, so whoever sets it to true has to set it back to false.
    void setForcePressedState(bool pressed) { mForcePressedState = pressed; }
    bool getForcePressedState() const { return mForcePressedState; }

    void setLabel(const std::string& label);
    void setLabelUnselected(const std::string& label);
    void setLabelSelected(const std::string& label);
    // The label getters return copies, so editing the result has no effect on the button; write it
    // back through the matching setter.
    std::string getLabelUnselected() const { return mUnselectedLabel.getString(); }
    std::string getLabelSelected() const { return mSelectedLabel.getString(); }
    std::string getCurrentLabel() const;
    bool labelIsTruncated() const;
    // Starts at 0, so before the first draw a zero says nothing about whether the label is empty.
    std::int32_t getLastDrawCharsCount() const { return mLastDrawCharsCount; }

    void setImageUnselected(QDPointer<QDUIImage> image);
    void setImageSelected(QDPointer<QDUIImage> image);
    void setImagePressed(QDPointer<QDUIImage> image);
    void setImagePressedSelected(QDPointer<QDUIImage> image);
    void setImageHoverSelected(QDPointer<QDUIImage> image);
    void setImageHoverUnselected(QDPointer<QDUIImage> image);
    void setImageDisabled(QDPointer<QDUIImage> image);
    void setImageDisabledSelected(QDPointer<QDUIImage> image);
    void setImageFlash(QDPointer<QDUIImage> image);
    void setImages(const std::string& image_name, const std::string& selected_name);
    // Arguments left out are passed as HCENTER and white, not as the button's present alignment
    // and colour. To swap the icon of a left-aligned overlay, pass the alignment again, for
    // example from getImageOverlayHAlign().
    void setImageOverlay(const std::string& image_name, QDFontGL::HAlign alignment = QDFontGL::HCENTER,
                         const QDColor4& color = QDColor4::white);
    void setImageOverlay(const QDUUID& image_id, QDFontGL::HAlign alignment = QDFontGL::HCENTER,
                         const QDColor4& color = QDColor4::white);
    QDPointer<QDUIImage> getImageUnselected() const { return mImageUnselected; }
    QDPointer<QDUIImage> getImageSelected() const { return mImageSelected; }
    QDPointer<QDUIImage> getImagePressed() const { return mImagePressed; }
    QDPointer<QDUIImage> getImagePressedSelected() const { return mImagePressedSelected; }
    QDPointer<QDUIImage> getImageDisabled() const { return mImageDisabled; }
    QDPointer<QDUIImage> getImageDisabledSelected() const { return mImageDisabledSelected; }
    QDPointer<QDUIImage> getImageOverlay() const { return mImageOverlay; }
    QDFontGL::HAlign getImageOverlayHAlign() const { return mImageOverlayAlignment; }
    // Leaves the two disabled label colours as they were, so a recoloured button still shows its
    // earlier colours when disabled.
    void setLabelColors(const QDUIColor& unselected, const QDUIColor& selected)
    {
        mUnselectedLabelColor = unselected;
        mSelectedLabelColor = selected;
    }
    // Covers the normal and selected states only; mImageOverlayDisabledColor keeps its value.
    void setImageOverlayColors(const QDUIColor& unselected, const QDUIColor& selected)
    {
        mImageOverlayColor = unselected;
        mImageOverlaySelectedColor = selected;
    }
    QDColor4 getLabelColor() const { return mUnselectedLabelColor.get(); }
    QDColor4 getLabelSelectedColor() const { return mSelectedLabelColor.get(); }
    // Returns the unselected colour even while the button is toggled on.
    QDColor4 getImageOverlayColor() const { return mImageOverlayColor.get(); }
    bool getFadeWhenDisabled() const { return mFadeWhenDisabled; }

    const QDFontGL* getFont() const { return mGLFont; }
    // Passing null selects the sans-serif font instead of clearing the pointer. The font is not
    // owned by the button, so it has to outlive its use here.
    void setFont(const QDFontGL* font) { mGLFont = font ? font : QDFontGL::getFontSansSerif(); }
    std::int32_t getLeftHPad() const { return mLeftHPad; }
    std::int32_t getRightHPad() const { return mRightHPad; }
    // Stores the pad without touching the button's size. A caller that fitted the width to the
    // label earlier has to ask for a new fit itself.
    void setLeftHPad(std::int32_t pad) { mLeftHPad = pad; }
    void setRightHPad(std::int32_t pad) { mRightHPad = pad; }
    bool getAutoResize() const { return mAutoResize; }
    // Setting the flag does not resize anything at that moment; autoResize() and resize() are
    // separate calls.
    void setAutoResize(bool auto_resize) { mAutoResize = auto_resize; }
    void setCommitOnReturn(bool commit) { mCommitOnReturn = commit; }
    bool getCommitOnReturn() const { return mCommitOnReturn; }
    void setHAlign(QDFontGL::HAlign align) { mHAlign = align; }
    float getCurGlowStrength() const { return mCurGlowStrength; }
    bool isMouseDownTimerRunning() const { return mMouseDownTimer.getStarted(); }
    // May be null, as the member starts out that way, so test it before use. The caller gets no
    // ownership and must not delete it.
    QDFlashTimer* getFlashTimer() const { return mFlashingTimer; }

    void autoResize();
    void resize(const std::string& label);

    // Commit functions that tie a button to a floater by name, registered as
    // "Button.SetFloaterToggle", "Button.SetDockableFloaterToggle",
    // "Button.ToggleFloater" and "Button.ShowHelp".
    static void setFloaterToggle(QDUICtrl* ctrl, const QDSD& sdname);
    static void setDockableFloaterToggle(QDUICtrl* ctrl, const QDSD& sdname);
    static void toggleFloaterAndSetToggleState(QDUICtrl* ctrl, const QDSD& sdname);
    static void showHelp(QDUICtrl* ctrl, const QDSD& sdname);

protected:
    std::string _getSearchText() const override;

private:
    // Whether the button shows as pressed right now.
    bool isPressed();
    void pressFromKey();
    // The mouse signals, made on first connection.
    static commit_signal_t& ensureSignal(std::unique_ptr<commit_signal_t>& signal);
    // Takes the pointer rather than the signal because a button without listeners still has a null
    // one.
    static void fireSignal(const std::unique_ptr<commit_signal_t>& signal, QDUICtrl* ctrl, const QDSD& value);

    // All three start null, which spares buttons without mouse listeners the cost of a signal
    // object. Check for null before using one directly.
    std::unique_ptr<commit_signal_t> mMouseDownSignal;
    std::unique_ptr<commit_signal_t> mMouseUpSignal;
    std::unique_ptr<commit_signal_t> mHeldDownSignal;

    const QDFontGL* mGLFont;

    std::int32_t mMouseDownFrame = 0;
    std::int32_t mMouseHeldDownCount = 0;
    // The two delays mirror the two forms of TimeIntervalParam: a float for seconds and an integer
    // for frames. Both start at 0.
    float mHeldDownDelay = 0.0f;
    std::int32_t mHeldDownFrameDelay = 0;
    std::int32_t mLastDrawCharsCount = 0;

    QDPointer<QDUIImage> mImageOverlay;
    QDFontGL::HAlign mImageOverlayAlignment = QDFontGL::HCENTER;
    QDUIColor mImageOverlayColor;
    QDUIColor mImageOverlaySelectedColor;
    QDUIColor mImageOverlayDisabledColor;

    // Any of the image pointers may be empty, since each image parameter is optional and has no
    // default. Test one before drawing with it or reading its size.
    QDPointer<QDUIImage> mImageUnselected;
    // Held separately from mSelectedLabel, so a change made to one text does not reach the other.
    QDUIString mUnselectedLabel;
    QDUIColor mUnselectedLabelColor;

    QDPointer<QDUIImage> mImageSelected;
    QDUIString mSelectedLabel;
    QDUIColor mSelectedLabelColor;

    QDPointer<QDUIImage> mImageHoverSelected;
    QDPointer<QDUIImage> mImageHoverUnselected;
    QDPointer<QDUIImage> mImageDisabled;
    QDUIColor mDisabledLabelColor;
    QDPointer<QDUIImage> mImageDisabledSelected;
    QDUIColor mDisabledSelectedLabelColor;
    QDPointer<QDUIImage> mImagePressed;
    QDPointer<QDUIImage> mImagePressedSelected;
    QDPointer<QDUIImage> mImageFlash;

    QDUIColor mFlashBgColor;
    QDUIColor mImageColor;
    QDUIColor mDisabledImageColor;

    // Flags without an initialiser here, like the alignment and pads further down, get their value
    // from the constructor. Reading one before it is set is undefined behaviour, so a new member
    // of this kind needs either an initialiser or a line in the constructor.
    bool mIsToggle;
    bool mScaleImage;
    bool mDropShadowedText;
    bool mAutoResize;
    bool mUseEllipses;
    bool mBorderEnabled = false;
    bool mFlashing = false;
    bool mForceFlashing = false;
    bool mFadeWhenDisabled = false;
    bool mForcePressedState = false;
    bool mDisplayPressedState;
    bool mUseDrawContextAlpha;
    bool mHandleRightMouse;
    bool mCommitOnReturn;
    bool mCommitOnCaptureLost;
    bool mNeedsHighlight = false;

    QDFontGL::HAlign mHAlign;
    std::int32_t mLeftHPad;
    std::int32_t mRightHPad;
    std::int32_t mBottomVPad;
    std::int32_t mImageOverlayTopPad;
    std::int32_t mImageOverlayBottomPad;
    std::int32_t mImgOverlayLabelSpace;

    // The configured strength, kept apart from mCurGlowStrength, which starts at 0 and is the
    // value getCurGlowStrength() returns.
    float mHoverGlowStrength;
    float mCurGlowStrength = 0.0f;

    // isMouseDownTimerRunning() reads this timer's started flag, not the mouse itself, so starting
    // or stopping it for some other purpose would change that answer.
    QDFrameTimer mMouseDownTimer;
    // Released with unset(), never deleted here: the timer pass deletes it.
    QDFlashTimer* mFlashingTimer = nullptr;
};

#endif
