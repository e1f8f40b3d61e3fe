/*
 * Shows one stored float as text in a child line editor, with two arrow buttons and an optional
 * label. Buttons, arrow keys and the wheel go through step(), typed text through onEditorCommit();
 * both clamp the number, store it with setValue(), ask the validate signal, then commit it or put
 * the old value back. The stored value and the editor text are separate: setValue() leaves the
 * text alone while the editor has focus, so paths that must refresh it call updateEditor()
 * themselves.
 */
#include "qdspinctrl.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <locale.h>
#include <sstream>

#include "qdfocusmgr.h"
#include "qdkeyboard.h"
#include "qdtextvalidate.h"
#include "qdui.h"
#include "qduicachedcontrol.h"
#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDSpinCtrl> sRegisterSpinCtrl("spinner");

constexpr std::int32_t MAX_PRECISION = 10;

std::int32_t uiMetric(const char* name)
{
    if (!QDUI::instanceExists())
    {
        return 0;
    }
    QDUICachedControl<std::int32_t> setting(name, 0);
    return setting();
}

void playSound(const char* name)
{
    if (QDUI::instanceExists())
    {
        make_ui_sound(name);
    }
}

// Numbers are read and shown with the user's decimal point, without switching
// the process locale.
float readNumber(const std::string& text)
{
    std::string plain = text;
    std::replace(plain.begin(), plain.end(), QDTextValidate::getDecimalPoint(), '.');
    // The C locale object is made on first use and kept for the life of the process. Text without
    // a number reads as 0; with a decimal comma, "1,5" becomes "1.5" and reads as 1.5.
    static const locale_t sClassic = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return static_cast<float>(::strtod_l(plain.c_str(), nullptr, sClassic));
}

std::string formatNumber(float value, std::int32_t precision)
{
    std::ostringstream out;
    // The classic locale writes no digit groups, so the only '.' to replace is the decimal point:
    // 1234.5 at precision 2 gives "1234.50", or "1234,50" with a decimal comma.
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(precision) << value;
    std::string text = out.str();
    std::replace(text.begin(), text.end(), '.', QDTextValidate::getDecimalPoint());
    return text;
}

// Halves go upward: 1.239 at precision 2 becomes 123.9, then 124, then 1.24, and -2.5 at precision
// 0 gives -2.
float roundToPrecision(float value, std::int32_t precision)
{
    double x = value;
    if (precision <= 0)
    {
        return static_cast<float>(std::floor(x + 0.5));
    }
    for (std::int32_t i = 0; i < precision; ++i)
    {
        x *= 10.0;
    }
    x = std::floor(x + 0.5);
    for (std::int32_t i = 0; i < precision; ++i)
    {
        x /= 10.0;
    }
    return static_cast<float>(x);
}
} // namespace

QDSpinCtrl::QDSpinCtrl(const Params& p)
    : QDF32UICtrl(p), mPrecision(static_cast<std::int32_t>(std::min<std::uint32_t>(p.decimal_digits(), MAX_PRECISION))),
      mTextEnabledColor(p.text_enabled_color()), mTextDisabledColor(p.text_disabled_color()),
      mInitialValue(QDF32UICtrl::getInitialValue())
{
    const std::int32_t spacing = uiMetric("UISpinctrlSpacing");
    const std::int32_t button_width = uiMetric("UISpinctrlBtnWidth");
    const std::int32_t button_height = uiMetric("UISpinctrlBtnHeight");
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    // The label may take all but 40 pixels of the width. In a control narrower than that the limit
    // is 0, since std::clamp needs ordered bounds.
    const std::int32_t label_width = std::clamp(p.label_width(), 0, std::max(0, width - 40));

    std::int32_t buttons_left = 0;
    if (!p.label().empty())
    {
        QDTextBox::Params label_p;
        label_p.name = "SpinCtrl Label";
        label_p.wrap = p.label_wrap();
        label_p.rect = QDRectBase<int>(0, height, label_width, height - 2 * button_height);
        label_p.initial_value = QDSD(p.label());
        if (p.font.isProvided())
        {
            label_p.font = p.font();
        }
        mLabelBox = QDUICtrlFactory::create<QDTextBox>(label_p);
        addChild(mLabelBox);
        buttons_left = label_width + spacing;
    }
    const std::int32_t buttons_right = buttons_left + button_width;

    QDButton::Params up_p(p.up_button());
    up_p.rect = QDRectBase<int>(buttons_left, height, buttons_right, height - button_height);
    up_p.commit_on_capture_lost = true;
    mUpBtn = QDUICtrlFactory::create<QDButton>(up_p);
    mUpBtn->setMouseUpCallback([this](QDUICtrl*, const QDSD&) { onUpBtn(); });
    mUpBtn->setHeldDownCallback([this](QDUICtrl*, const QDSD&) { onUpBtn(); });
    addChild(mUpBtn);

    QDButton::Params down_p(p.down_button());
    down_p.rect = QDRectBase<int>(buttons_left, height - button_height, buttons_right, height - 2 * button_height);
    down_p.commit_on_capture_lost = true;
    mDownBtn = QDUICtrlFactory::create<QDButton>(down_p);
    mDownBtn->setMouseUpCallback([this](QDUICtrl*, const QDSD&) { onDownBtn(); });
    mDownBtn->setHeldDownCallback([this](QDUICtrl*, const QDSD&) { onDownBtn(); });
    addChild(mDownBtn);

    QDLineEditor::Params editor_p;
    editor_p.name = "SpinCtrl Editor";
    editor_p.rect = QDRectBase<int>(buttons_right + 1, height, width, height - 2 * button_height);
    if (p.font.isProvided())
    {
        editor_p.font = p.font();
    }
    editor_p.follows.flags = FOLLOWS_LEFT | FOLLOWS_BOTTOM;
    mEditor = QDUICtrlFactory::create<QDLineEditor>(editor_p);
    mEditor->setMaxTextLength(255);
    mEditor->setCommitCallback([this](QDUICtrl*, const QDSD&) { onEditorCommit(); });
    mEditor->setFocusReceivedCallback([this](QDFocusableElement*) { QDUICtrl::onFocusReceived(); });
    mEditor->setFocusLostCallback([this](QDFocusableElement*) { onEditorLostFocus(); });
    if (p.allow_digits_only())
    {
        mEditor->setPrevalidateInput(QDTextValidate::validateNonNegativeS32NoSpace);
    }
    mEditor->setCommitSelectsAll(false);
    addChild(mEditor);

    updateEditor();
    setUseBoundingRect(true);
}

QDSpinCtrl::~QDSpinCtrl() = default;

void QDSpinCtrl::setValue(const QDSD& value)
{
    const float new_value = static_cast<float>(value.asReal());
    // The first call after construction or clear() goes through even when the number is unchanged,
    // because mHasBeenSet is still false.
    if (getValueF32() != new_value || !mHasBeenSet)
    {
        mHasBeenSet = true;
        QDF32UICtrl::setValue(value);
        if (!mEditor->hasFocus())
        {
            updateEditor();
        }
    }
}

// Differs from setValue() in replacing the text even while the editor has focus. An unchanged
// value that was already set is still skipped.
void QDSpinCtrl::forceSetValue(const QDSD& value)
{
    const float new_value = static_cast<float>(value.asReal());
    if (getValueF32() != new_value || !mHasBeenSet)
    {
        mHasBeenSet = true;
        QDF32UICtrl::setValue(value);
        updateEditor();
        mEditor->resetScrollPosition();
    }
}

void QDSpinCtrl::clear()
{
    setValue(QDSD(static_cast<double>(getMinValue())));
    // Emptied after setValue(), which may have just written the minimum into the editor. Dropping
    // mHasBeenSet lets the next setValue() fill the text again even if it brings that same
    // minimum.
    mEditor->clear();
    mHasBeenSet = false;
}

void QDSpinCtrl::updateEditor()
{
    // Only the text is rounded: 1.234 at precision 1 shows as 1.2 while the stored value stays
    // 1.234.
    const float value = roundToPrecision(static_cast<float>(getValue().asReal()), mPrecision);
    mEditor->setText(formatNumber(value, mPrecision));
}

void QDSpinCtrl::setPrecision(std::int32_t precision)
{
    if (precision < 0 || precision > MAX_PRECISION)
    {
        QD_LOG_ERROR() << "QDSpinCtrl::setPrecision - precision out of range";
        return;
    }
    mPrecision = precision;
    updateEditor();
}

void QDSpinCtrl::setLabel(const std::string& label)
{
    if (!mLabelBox)
    {
        QD_LOG_WARN() << "Attempting to set label on QDSpinCtrl constructed without one " << getName();
        return;
    }
    mLabelBox->setText(label);
    updateLabelColor();
}

void QDSpinCtrl::updateLabelColor()
{
    if (mLabelBox)
    {
        mLabelBox->setColor(getEnabled() ? mTextEnabledColor : mTextDisabledColor);
    }
}

void QDSpinCtrl::setAllowEdit(bool allow_edit)
{
    // Affects typing only: step() checks the spinner's own enabled state, so the buttons go on
    // working.
    mEditor->setEnabled(allow_edit);
}

void QDSpinCtrl::setEnabled(bool enabled)
{
    QDView::setEnabled(enabled);
    mEditor->setEnabled(enabled);
    updateLabelColor();
}

void QDSpinCtrl::setFocus(bool focus)
{
    QDUICtrl::setFocus(focus);
    mEditor->setFocus(focus);
}

void QDSpinCtrl::setTentative(bool tentative)
{
    mEditor->setTentative(tentative);
    QDUICtrl::setTentative(tentative);
}

void QDSpinCtrl::onTabInto()
{
    mEditor->onTabInto();
    QDUICtrl::onTabInto();
}

bool QDSpinCtrl::isMouseHeldDown() const
{
    return mUpBtn->hasMouseCapture() || mDownBtn->hasMouseCapture();
}

bool QDSpinCtrl::isDirty() const
{
    return getValueF32() != mInitialValue;
}

void QDSpinCtrl::resetDirty()
{
    mInitialValue = getValueF32();
}

void QDSpinCtrl::onUpBtn()
{
    step(1.f);
}

void QDSpinCtrl::onDownBtn()
{
    step(-1.f);
}

void QDSpinCtrl::step(float direction)
{
    if (!getEnabled())
    {
        return;
    }
    // Steps from the text, not the stored value, so typing that is not yet committed counts: with
    // 5 stored, 8 typed and an increment of 1, Up gives 9. Text that is not a number ends the
    // step.
    const std::string text = mEditor->getText();
    if (!QDLineEditor::postvalidateFloat(text))
    {
        return;
    }
    float value = readNumber(text) + direction * getIncrement();
    // Rounding comes before clamping so that it cannot push the result out of range: at precision
    // 1 with a maximum of 1.25, 1.3 ends as 1.25. A maximum below the minimum counts as equal to
    // it.
    value = roundToPrecision(value, mPrecision);
    const QDSD old_value = getValue();
    const float clamped = std::clamp(value, getMinValue(), std::max(getMinValue(), getMaxValue()));
    setValue(QDSD(static_cast<double>(clamped)));
    // The new value is already stored when the validators run, so they can read it from the
    // control too. A refusal puts the old one back without a commit.
    if (enable_signal_t* validate = getValidateSignal())
    {
        if (!(*validate)(this, getValue()))
        {
            setValue(old_value);
            playSound("UISndBadKeystroke");
            updateEditor();
            return;
        }
    }
    updateEditor();
    onCommit();
}

void QDSpinCtrl::onEditorCommit()
{
    bool success = false;
    if (mEditor->evaluateFloat())
    {
        const float typed = readNumber(mEditor->getText());
        const float old_value = getValueF32();
        // NaN would pass through std::clamp unchanged, so it becomes the minimum. Unlike in
        // step(), the number is not rounded.
        const float clamped = std::isnan(typed)
                                  ? getMinValue()
                                  : std::clamp(typed, getMinValue(), std::max(getMinValue(), getMaxValue()));
        setValue(QDSD(static_cast<double>(clamped)));
        enable_signal_t* validate = getValidateSignal();
        if (!validate || (*validate)(this, getValue()))
        {
            onCommit();
            success = true;
        }
        else
        {
            setValue(QDSD(static_cast<double>(old_value)));
        }
    }
    // Needed on both outcomes: setValue() skips a focused editor, so this shows the accepted
    // number in its final form or restores the old one.
    updateEditor();
    if (success)
    {
        mEditor->resetScrollPosition();
    }
    else
    {
        playSound("UISndBadKeystroke");
    }
}

void QDSpinCtrl::onEditorLostFocus()
{
    QDUICtrl::onFocusLost();
    // An editor that is not dirty but disagrees with the value may have missed a setValue() while
    // focused. Text the user changed is left as typed.
    if (readNumber(mEditor->getText()) != getValueF32() && !mEditor->isDirty())
    {
        updateEditor();
    }
}

void QDSpinCtrl::onCommit()
{
    setTentative(false);
    setControlValue(QDSD(static_cast<double>(getValueF32())));
    QDUICtrl::onCommit();
}

bool QDSpinCtrl::handleScrollWheel(std::int32_t, std::int32_t, std::int32_t clicks)
{
    // Positive clicks step down, negative ones up, and at most one of the loops runs. Each step is
    // validated and committed separately.
    for (std::int32_t i = 0; i < clicks; ++i)
    {
        onDownBtn();
    }
    for (std::int32_t i = 0; i < -clicks; ++i)
    {
        onUpBtn();
    }
    return true;
}

bool QDSpinCtrl::handleKeyHere(KEY key, MASK)
{
    if (!mEditor->hasFocus())
    {
        return false;
    }
    switch (key)
    {
    case KEY_UP:
        onUpBtn();
        return true;
    case KEY_DOWN:
        onDownBtn();
        return true;
    case KEY_ESCAPE:
        // Escape drops uncommitted typing by writing the stored value back before focus leaves.
        updateEditor();
        mEditor->resetScrollPosition();
        mEditor->setFocus(false);
        return true;
    default:
        return false;
    }
}
