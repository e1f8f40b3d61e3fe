/*
 * Builds and runs a composite control: a label, a slider bar and a text box or line editor that
 * shows the number. The constructor lays the children out from left to right and hooks their
 * commits to two static handlers, which find the control again through the child's parent. The
 * slider holds the current number, while mValue remembers the last one taken over, so that a
 * refused change can be undone. Changes of the value, range or precision end in updateText(),
 * which rewrites the field from the slider. The slider must exist before the setters are used, as
 * they call it without a null check.
 */
#include "qdsliderctrl.h"

#include <algorithm>
#include <cmath>

#include "qdfontgl.h"
#include "qdtextvalidate.h"
#include "qdui.h"
#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDSliderCtrl> sRegisterSliderCtrl("slider");

constexpr std::int32_t MAX_PRECISION = 10;

// Gap in pixels between neighbouring parts. Without a QDUI instance there is no setting to read,
// so the parts touch.
std::int32_t sliderSpacing()
{
    if (!QDUI::instanceExists())
    {
        return 0;
    }
    QDUICachedControl<std::int32_t> spacing("UISliderctrlSpacing", 0);
    return spacing();
}

void playSound(const char* name)
{
    if (QDUI::instanceExists())
    {
        make_ui_sound(name);
    }
}

// One positive dimension is enough for a configured rectangle to be kept; otherwise the
// constructor computes one.
bool validRect(const QDRectBase<int>& rect)
{
    return rect.getWidth() > 0 || rect.getHeight() > 0;
}
} // namespace

// Reserves room for the decimals plus the whole digits of the maximum, measured in widths of "0".
// With a maximum of 250, an increment of 0.1 and 3 decimals, log10 gives 2.39, cut to 2, so 3 + 2
// + 1 = 6 digits are reserved, then a point and 8 pixels of padding. A null font gives 0.
std::int32_t QDSliderCtrl::fieldWidth(const QDFontGL* font, float min_value, float max_value, float increment,
                                      std::int32_t decimal_digits)
{
    if (!font)
    {
        return 0;
    }
    std::int32_t width = 0;
    // log10 of zero is minus infinity, which must not reach the integer cast.
    if (max_value != 0.f)
    {
        // A negative maximum reserves the digits of its magnitude.
        const std::int32_t whole_digits = static_cast<std::int32_t>(std::log10(std::fabs(max_value)));
        width = font->getWidth(std::string("0")) * (decimal_digits + whole_digits + 1);
    }
    if (increment < 1.0f)
    {
        width += font->getWidth(std::string("."));
    }
    if (min_value < 0.f || max_value < 0.f)
    {
        width += font->getWidth(std::string("-"));
    }
    return width + 8;
}

std::string QDSliderCtrl::shownText(float value, std::int32_t precision)
{
    // The constructor stores decimal_digits without the range check of setPrecision(), so the
    // limit is applied here as well.
    precision = std::clamp(precision, 0, MAX_PRECISION);
    const double scale = std::pow(10.0, precision);
    // Adding 0.5 and taking the floor sends ties upwards for both signs: with precision 0, 2.5
    // becomes 3 and -2.5 becomes -2. The scaling is done in double to keep float rounding out of
    // the tie.
    const float shown = static_cast<float>(std::floor(static_cast<double>(value) * scale + 0.5) / scale);
    return QDLineEditor::formatFloat(shown, precision);
}

QDSliderCtrl::QDSliderCtrl(const Params& p)
    : QDF32UICtrl(p), mFont(p.font()), mShowText(p.show_text()), mCanEditText(p.can_edit_text()),
      mPrecision(p.decimal_digits()), mLabelWidth(p.label_width()), mTextEnabledColor(p.text_color()),
      mTextDisabledColor(p.text_disabled_color())
{
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    // Starts from the configured width; a label without one is measured with the font instead.
    std::int32_t label_width = p.label_width();
    if (!p.label().empty())
    {
        if (!p.label_width.isProvided() && mFont)
        {
            label_width = mFont->getWidth(p.label());
        }
        QDTextBox::Params label_p(p.slider_label());
        if (!label_p.rect.isProvided() || !validRect(label_p.rect()))
        {
            // Rectangles are given as left, top, right, bottom with the origin at the bottom, so
            // height is the top edge and 0 the bottom.
            label_p.rect = QDRectBase<int>(0, height, label_width, 0);
        }
        if (!label_p.font.isProvided() || !label_p.font())
        {
            label_p.font = mFont;
        }
        label_p.initial_value = QDSD(p.label());
        mLabelBox = QDUICtrlFactory::create<QDTextBox>(label_p);
        // Remembered because the label may have a font of its own, and setLabelArg() has to
        // measure with the same one.
        mLabelFont = label_p.font();
        addChild(mLabelBox);
    }

    std::int32_t text_width = p.text_width();
    if (mShowText && !p.text_width.isProvided())
    {
        text_width = fieldWidth(mFont, p.min_value(), p.max_value(), p.increment(), p.decimal_digits());
    }

    const std::int32_t spacing = sliderSpacing();
    // With a width of 200, a label of 50, a field of 40 and a spacing of 4, the slider runs from
    // 54 to 156 and the field from 160 to 200. Without a label or a field the slider reaches that
    // edge with no gap.
    const std::int32_t slider_left = label_width ? label_width + spacing : 0;
    const std::int32_t slider_right = mShowText ? width - text_width - spacing : width;
    QDSlider::Params slider_p(p.slider_bar());
    slider_p.name = "slider_bar";
    if (!slider_p.rect.isProvided() || !validRect(slider_p.rect()))
    {
        slider_p.rect = QDRectBase<int>(slider_left, height, slider_right, 0);
    }
    // From here on, what the slider_bar block provides itself wins; the outer parameters only fill
    // the gaps.
    if (!slider_p.initial_value.isProvided())
    {
        slider_p.initial_value = QDSD(p.initial_value().asReal());
    }
    if (!slider_p.min_value.isProvided())
    {
        slider_p.min_value = p.min_value();
    }
    if (!slider_p.max_value.isProvided())
    {
        slider_p.max_value = p.max_value();
    }
    if (!slider_p.increment.isProvided())
    {
        slider_p.increment = p.increment();
    }
    if (!slider_p.orientation.isProvided())
    {
        slider_p.orientation = p.orientation();
    }
    if (p.control_name.isProvided())
    {
        slider_p.control_name = p.control_name();
    }
    mSlider = QDUICtrlFactory::create<QDSlider>(slider_p);
    // The handler casts the slider's parent to QDSliderCtrl, so it works only while the slider is
    // a direct child, as addChild() below makes it.
    mSlider->setCommitCallback([](QDUICtrl* ctrl, const QDSD&) { onSliderCommit(ctrl); });
    if (p.mouse_down_callback.isProvided())
    {
        // A callback parameter that resolves to an empty function is not connected.
        if (commit_callback_t cb = initCommitCallback(p.mouse_down_callback()))
        {
            mSlider->setMouseDownCallback(cb);
        }
    }
    if (p.mouse_up_callback.isProvided())
    {
        if (commit_callback_t cb = initCommitCallback(p.mouse_up_callback()))
        {
            mSlider->setMouseUpCallback(cb);
        }
    }
    addChild(mSlider);

    if (mShowText)
    {
        const QDRectBase<int> field_rect(width - text_width, height, width, 0);
        if (!mCanEditText)
        {
            QDTextBox::Params text_p(p.value_text());
            if (!text_p.rect.isProvided() || !validRect(text_p.rect()))
            {
                text_p.rect = field_rect;
            }
            if (!text_p.font.isProvided() || !text_p.font())
            {
                text_p.font = mFont;
            }
            mTextBox = QDUICtrlFactory::create<QDTextBox>(text_p);
            addChild(mTextBox);
        }
        else
        {
            QDLineEditor::Params editor_p(p.value_editor());
            if (!editor_p.rect.isProvided() || !validRect(editor_p.rect()))
            {
                editor_p.rect = field_rect;
            }
            if (!editor_p.font.isProvided() || !editor_p.font())
            {
                editor_p.font = mFont;
            }
            mEditor = QDUICtrlFactory::create<QDLineEditor>(editor_p);
            mEditor->setCommitCallback([](QDUICtrl* ctrl, const QDSD&) { onEditorCommit(ctrl); });
            mEditor->setPrevalidateInput(QDTextValidate::validateFloat);
            // Focus landing in the editor is reported as focus of the whole control.
            mEditor->setFocusReceivedCallback([this](QDFocusableElement*) { QDUICtrl::onFocusReceived(); });
            addChild(mEditor);
        }
    }
    // Read back from the slider rather than from the parameters, since the slider may have clamped
    // or snapped the initial number.
    mValue = mSlider->getValueF32();
    updateText();
}

QDSliderCtrl::~QDSliderCtrl() = default;

// The slider decides the final number, so mValue and the text are taken from it and not from the
// argument. With a range of 0 to 10, passing 12 stores and shows 10.
void QDSliderCtrl::setValue(float value, bool from_event)
{
    mSlider->setValue(value, from_event);
    mValue = mSlider->getValueF32();
    updateText();
}

void QDSliderCtrl::setValue(const QDSD& value)
{
    setValue(static_cast<float>(value.asReal()), true);
}

float QDSliderCtrl::getValueF32() const
{
    return mSlider ? mSlider->getValueF32() : 0.f;
}

// Answers from the slider's range; the base class range counts only while there is no slider.
float QDSliderCtrl::getMinValue() const
{
    return mSlider ? mSlider->getMinValue() : QDF32UICtrl::getMinValue();
}

float QDSliderCtrl::getMaxValue() const
{
    return mSlider ? mSlider->getMaxValue() : QDF32UICtrl::getMaxValue();
}

void QDSliderCtrl::setMinValue(float min_value)
{
    mSlider->setMinValue(min_value);
    updateText();
}

void QDSliderCtrl::setMaxValue(float max_value)
{
    mSlider->setMaxValue(max_value);
    updateText();
}

void QDSliderCtrl::setIncrement(float increment)
{
    mSlider->setIncrement(increment);
}

// An out-of-range precision is logged and dropped, leaving the old one in force. Only the shown
// text changes, not the stored number.
void QDSliderCtrl::setPrecision(std::int32_t precision)
{
    if (precision < 0 || precision > MAX_PRECISION)
    {
        QD_LOG_ERROR() << "QDSliderCtrl::setPrecision - precision out of range";
        return;
    }
    mPrecision = precision;
    updateText();
}

void QDSliderCtrl::updateText()
{
    if (!mEditor && !mTextBox)
    {
        return;
    }
    const std::string text = shownText(getValueF32(), mPrecision);
    if (mEditor)
    {
        mEditor->setText("");
        mEditor->setText(text);
    }
    else
    {
        mTextBox->setText(text);
    }
}

// Takes over typed text in stages: it must parse as a number, lie within the range and pass the
// validate signal. The number is set before the validator runs, so a validator that reads the
// control sees the new state. A failure at any stage ends in the rollback at the bottom.
void QDSliderCtrl::onEditorCommit(QDUICtrl* ctrl)
{
    auto* self = ctrl ? dynamic_cast<QDSliderCtrl*>(ctrl->getParent()) : nullptr;
    if (!self || !self->mEditor)
    {
        return;
    }
    // Saved first because setValue() below overwrites mValue.
    const float old_value = self->mValue;
    const std::string text = self->mEditor->getText();
    bool success = false;
    if (QDLineEditor::postvalidateFloat(text))
    {
        const float typed = QDLineEditor::readFloat(text);
        // Typed numbers outside the range are refused, not clamped: with 0 to 100, typing 150
        // brings back the old number and plays the sound.
        if (typed >= self->mSlider->getMinValue() && typed <= self->mSlider->getMaxValue())
        {
            self->setValue(typed, false);
            enable_signal_t* validate = self->getValidateSignal();
            if (!validate || (*validate)(self, QDSD(static_cast<double>(typed))))
            {
                // The control's own commit runs before the editor signal, so those listeners find
                // the control value already written.
                self->onCommit();
                if (self->mEditorCommitSignal)
                {
                    (*self->mEditorCommitSignal)(self, QDSD(static_cast<double>(self->getValueF32())));
                }
                self->updateText();
                success = true;
            }
        }
    }
    if (!success)
    {
        // Only a validator's refusal can leave a changed number behind; text that failed earlier
        // never reached the slider, and rewriting the field is enough.
        if (self->getValueF32() != old_value)
        {
            self->setValue(old_value, false);
        }
        playSound("UISndBadKeystroke");
        self->updateText();
    }
}

// By the time this runs the slider already holds the new number, so the previous one can come only
// from mValue. mValue is updated before validation, and a refusal restores both through
// setValue().
void QDSliderCtrl::onSliderCommit(QDUICtrl* ctrl)
{
    auto* self = ctrl ? dynamic_cast<QDSliderCtrl*>(ctrl->getParent()) : nullptr;
    if (!self)
    {
        return;
    }
    const float old_value = self->mValue;
    const float new_value = self->mSlider->getValueF32();
    self->mValue = new_value;
    enable_signal_t* validate = self->getValidateSignal();
    if (!validate || (*validate)(self, QDSD(static_cast<double>(new_value))))
    {
        self->onCommit();
    }
    else
    {
        if (new_value != old_value)
        {
            self->setValue(old_value, false);
        }
        playSound("UISndBadKeystroke");
    }
    self->updateText();
}

// Returns whether the label accepted the argument. When no label width was configured, the label
// is resized to its new text and the slider's left edge moves by the same amount.
bool QDSliderCtrl::setLabelArg(const std::string& key, const std::string& text)
{
    if (!mLabelBox)
    {
        return false;
    }
    const bool result = mLabelBox->setTextArg(key, text);
    if (result && mLabelFont && mLabelWidth == 0)
    {
        QDRectBase<int> label_rect = mLabelBox->getRect();
        const std::int32_t old_right = label_rect.mRight;
        label_rect.mRight = label_rect.mLeft + mLabelFont->getWidth(mLabelBox->getText());
        const std::int32_t delta = label_rect.mRight - old_right;
        mLabelBox->setRect(label_rect);

        QDRectBase<int> slider_rect = mSlider->getRect();
        // If the label grows from 40 to 55, the left edge moves 15 to the right. The clamp keeps
        // it from going below 0 or past the slider's right edge less the spacing.
        slider_rect.mLeft = std::clamp(slider_rect.mLeft + delta, 0, std::max(0, slider_rect.mRight - sliderSpacing()));
        mSlider->setRect(slider_rect);
    }
    return result;
}

// The slider and the editor receive the enabled state itself, while the label and the read-only
// field show it through their colour.
void QDSliderCtrl::setEnabled(bool enabled)
{
    QDView::setEnabled(enabled);
    const QDUIColor& color = enabled ? mTextEnabledColor : mTextDisabledColor;
    if (mLabelBox)
    {
        mLabelBox->setColor(color);
    }
    if (mSlider)
    {
        mSlider->setEnabled(enabled);
    }
    if (mEditor)
    {
        mEditor->setEnabled(enabled);
    }
    if (mTextBox)
    {
        mTextBox->setColor(color);
    }
}

// The field is blanked after setValue(), which would otherwise fill it again. The number itself
// becomes 0, or what the slider makes of 0 within its range.
void QDSliderCtrl::clear()
{
    setValue(0.f, false);
    if (mEditor)
    {
        mEditor->setText("");
    }
    if (mTextBox)
    {
        mTextBox->setText("");
    }
}

void QDSliderCtrl::setTentative(bool tentative)
{
    if (mEditor)
    {
        mEditor->setTentative(tentative);
    }
    QDF32UICtrl::setTentative(tentative);
}

// Writes the control value before the base class commit, so that commit callbacks which read the
// setting find the new number.
void QDSliderCtrl::onCommit()
{
    setTentative(false);
    if (mEditor)
    {
        mEditor->setTentative(false);
    }
    setControlValue(QDSD(static_cast<double>(getValueF32())));
    QDF32UICtrl::onCommit();
}

void QDSliderCtrl::onTabInto()
{
    if (mEditor)
    {
        mEditor->onTabInto();
    }
    QDF32UICtrl::onTabInto();
}

// The slider is given the same control name, as in the constructor, so that both stay tied to one
// setting.
void QDSliderCtrl::setControlName(const std::string& name, QDView* context)
{
    QDF32UICtrl::setControlName(name, context);
    if (mSlider)
    {
        mSlider->setControlName(name, context);
    }
}

void QDSliderCtrl::setRect(const QDRectBase<int>& rect)
{
    QDF32UICtrl::setRect(rect);
    updateSliderRect();
}

void QDSliderCtrl::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    QDF32UICtrl::reshape(width, height, called_from_parent);
    updateSliderRect();
}

// Recomputes the layout after a size change. The editor keeps its width and sticks to the right
// edge; the slider takes what is left. With a width of 300, an editor of 50, a spacing of 5 and a
// label of 60, the editor spans 250 to 300 and the slider 65 to 245. It does nothing before the
// slider exists.
void QDSliderCtrl::updateSliderRect()
{
    if (!mSlider)
    {
        return;
    }
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    const std::int32_t spacing = sliderSpacing();
    std::int32_t right = width;
    if (mEditor)
    {
        QDRectBase<int> editor_rect = mEditor->getRect();
        const std::int32_t editor_width = editor_rect.getWidth();
        editor_rect.mLeft = width - editor_width;
        editor_rect.mRight = width;
        mEditor->setRect(editor_rect);
        right = width - editor_width - spacing;
    }
    if (mTextBox)
    {
        // Only the width of a read-only field is subtracted; its rectangle is not moved here.
        right -= mTextBox->getRect().getWidth() + spacing;
    }
    const std::int32_t left = mLabelBox ? mLabelBox->getRect().getWidth() + spacing : 0;
    mSlider->setRect(QDRectBase<int>(left, height, right, 0));
}

boost::signals2::connection QDSliderCtrl::setSliderMouseUpCallback(const commit_callback_t& cb)
{
    return mSlider->setMouseUpCallback(cb);
}

boost::signals2::connection QDSliderCtrl::setSliderEditorCommitCallback(const commit_callback_t& cb)
{
    return qdConnectLazily(mEditorCommitSignal, cb);
}

std::string QDSliderCtrl::_getSearchText() const
{
    std::string text = mLabelBox ? mLabelBox->getLabel().getString() : std::string();
    return text + getToolTip();
}

// Without a highlight the label returns to the colour that setEnabled() would choose.
void QDSliderCtrl::onSetHighlight() const
{
    if (mLabelBox)
    {
        // The label shows a search match in the highlight colour.
        mLabelBox->setColor(getHighlighted() ? QDUIColor(getHighlightColor())
                                             : (getEnabled() ? mTextEnabledColor : mTextDisabledColor));
    }
}
