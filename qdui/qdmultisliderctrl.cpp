/*
 * Builds the control from an optional label, a bar and an optional text field, and moves values
 * between them. The bar is the one store of thumb values; mCurValue caches the current thumb's
 * value and the field shows that cache, so a change goes to the bar first, then through
 * readCurValue, then updateText. User input arrives in the static handlers onEditorCommit and
 * onSliderCommit, which ask the validate signal and end in either onCommit or refuseValue. The
 * constructor builds the bar last because its edges depend on the widths of the other two parts.
 */
#include "qdmultisliderctrl.h"

#include <algorithm>

#include "qdfontgl.h"
#include "qdsliderctrl.h"
#include "qdtextvalidate.h"
#include "qdui.h"
#include "qduictrlfactory.h"

namespace
{
// Registered while static objects are set up, so the "multi_slider" tag is known without any
// explicit call.
QDChildRegistry<QDDefaultChildRegistry>::Register<QDMultiSliderCtrl> sRegisterMultiSliderCtrl("multi_slider");

constexpr std::int32_t MAX_PRECISION = 10;

std::int32_t multiSliderSpacing()
{
    // The cached setting is created only once QDUI exists; before that the parts are laid out with
    // no gap.
    if (!QDUI::instanceExists())
    {
        return 0;
    }
    QDUICachedControl<std::int32_t> spacing("UIMultiSliderctrlSpacing", 0);
    return spacing();
}

void playSound(const char* name)
{
    if (QDUI::instanceExists())
    {
        make_ui_sound(name);
    }
}
} // namespace

QDMultiSliderCtrl::Params::Params()
{
    // mouse_opaque is inherited from the base block, so its default has to be set in the
    // constructor body.
    mouse_opaque = true;
}

QDMultiSliderCtrl::QDMultiSliderCtrl(const Params& p)
    : QDF32UICtrl(p), mFont(p.font()), mPrecision(p.decimal_digits()), mLabelWidth(p.label_width()),
      mTextEnabledColor(p.text_color()), mTextDisabledColor(p.text_disabled_color())
{
    const std::int32_t spacing = multiSliderSpacing();
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();

    if (!p.label().empty())
    {
        // A label_width of 0 means the label is measured with the font. Without a font the width
        // stays 0 and the bar starts at the left edge.
        if (mLabelWidth == 0 && mFont)
        {
            mLabelWidth = mFont->getWidth(p.label());
        }
        QDTextBox::Params label_p;
        label_p.name = "MultiSliderCtrl Label";
        label_p.rect = QDRectBase<int>(0, height, mLabelWidth, 0);
        label_p.initial_value = QDSD(p.label());
        label_p.font = mFont;
        mLabelBox = QDUICtrlFactory::create<QDTextBox>(label_p);
        addChild(mLabelBox);
    }

    std::int32_t slider_right = width;
    if (p.show_text())
    {
        // A given text_width wins. Otherwise the width is worked out from the range, increment and
        // decimals, so that the field suits the numbers it has to show.
        const std::int32_t text_width =
            p.text_width.isProvided()
                ? p.text_width()
                : QDSliderCtrl::fieldWidth(mFont, p.min_value(), p.max_value(), p.increment(), p.decimal_digits());
        // The layout is worked out from the right edge inwards. With a width of 200, a text width
        // of 40 and a spacing of 4, the field runs from 160 to 200 and the bar ends at 156.
        // Without a field the bar runs to the full width.
        const std::int32_t field_left = width - text_width;
        slider_right = field_left - spacing;
        const QDRectBase<int> field_rect(field_left, height, width, 0);
        if (p.can_edit_text())
        {
            QDLineEditor::Params editor_p;
            editor_p.name = "MultiSliderCtrl Editor";
            editor_p.rect = field_rect;
            editor_p.font = mFont;
            editor_p.follows.flags = FOLLOWS_LEFT | FOLLOWS_BOTTOM;
            mEditor = QDUICtrlFactory::create<QDLineEditor>(editor_p);
            mEditor->setMaxTextLength(10);
            // The handler is static and finds this control through getParent(), so the editor must
            // stay a direct child. The same holds for the bar.
            mEditor->setCommitCallback([](QDUICtrl* ctrl, const QDSD&) { onEditorCommit(ctrl); });
            mEditor->setPrevalidateInput(QDTextValidate::validateFloat);
            // Focus on the editor counts as focus on the whole control. The lambda holds this, so
            // the editor must not outlive the control.
            mEditor->setFocusReceivedCallback([this](QDFocusableElement*) { QDUICtrl::onFocusReceived(); });
            addChild(mEditor);
        }
        else
        {
            QDTextBox::Params text_p;
            text_p.name = "MultiSliderCtrl Text";
            text_p.rect = field_rect;
            text_p.font = mFont;
            text_p.follows.flags = FOLLOWS_LEFT | FOLLOWS_BOTTOM;
            mTextBox = QDUICtrlFactory::create<QDTextBox>(text_p);
            addChild(mTextBox);
        }
    }

    // A label 50 wide with a spacing of 4 puts the bar's left edge at 54. The test is on the
    // width, not on the label text, so a label_width given without a label still indents the bar.
    const std::int32_t slider_left = mLabelWidth ? mLabelWidth + spacing : 0;
    QDMultiSlider::Params bar_p;
    for (const QDMultiSlider::SliderParams& slider : p.sliders)
    {
        bar_p.sliders.add(slider);
    }
    bar_p.name = "multi_slider_bar";
    bar_p.rect = QDRectBase<int>(slider_left, height, slider_right, 0);
    // Optional settings are copied only when they were provided; otherwise the bar's own default
    // stays in force instead of being overwritten by this block's default.
    if (p.initial_value.isProvided())
    {
        bar_p.initial_value = p.initial_value();
    }
    bar_p.min_value = p.min_value();
    bar_p.max_value = p.max_value();
    bar_p.increment = p.increment();
    bar_p.max_sliders = p.max_sliders();
    bar_p.allow_overlap = p.allow_overlap();
    bar_p.loop_overlap = p.loop_overlap();
    if (p.overlap_threshold.isProvided())
    {
        bar_p.overlap_threshold = p.overlap_threshold();
    }
    if (p.orientation.isProvided())
    {
        bar_p.orientation = p.orientation();
    }
    if (p.thumb_image.isProvided())
    {
        bar_p.thumb_image = p.thumb_image();
    }
    if (p.thumb_highlight_color.isProvided())
    {
        bar_p.thumb_highlight_color = p.thumb_highlight_color();
    }
    if (p.thumb_width.isProvided())
    {
        bar_p.thumb_width = p.thumb_width();
    }
    bar_p.draw_track = p.draw_track();
    bar_p.use_triangle = p.use_triangle();
    if (p.control_name.isProvided())
    {
        bar_p.control_name = p.control_name();
    }
    mMultiSlider = QDUICtrlFactory::create<QDMultiSlider>(bar_p);
    // Connected after the bar is created, so nothing the bar does in its own constructor can reach
    // onSliderCommit while this object is half built.
    mMultiSlider->setCommitCallback([](QDUICtrl* ctrl, const QDSD&) { onSliderCommit(ctrl); });
    if (p.mouse_down_callback.isProvided())
    {
        // initCommitCallback can give back an empty function, and such a callback is not
        // connected.
        if (commit_callback_t cb = initCommitCallback(p.mouse_down_callback()))
        {
            mMultiSlider->setMouseDownCallback(cb);
        }
    }
    if (p.mouse_up_callback.isProvided())
    {
        if (commit_callback_t cb = initCommitCallback(p.mouse_up_callback()))
        {
            mMultiSlider->setMouseUpCallback(cb);
        }
    }
    addChild(mMultiSlider);
    // The bar may already hold thumbs from the parameters, so the cache and the field are filled
    // from it before the control is first used.
    readCurValue();
    updateText();
}

QDMultiSliderCtrl::~QDMultiSliderCtrl() = default;

void QDMultiSliderCtrl::readCurValue()
{
    // Call this after each change to the bar and before updateText, which shows the cached number
    // and does not ask the bar.
    mCurValue = mMultiSlider->getSliderValue(mMultiSlider->getCurSlider());
}

void QDMultiSliderCtrl::updateText()
{
    // With show_text off there is neither an editor nor a text box, and there is nothing to
    // refresh.
    if (!mEditor && !mTextBox)
    {
        return;
    }
    const std::string text = QDSliderCtrl::shownText(mCurValue, mPrecision);
    if (mEditor)
    {
        mEditor->setText(text);
    }
    else
    {
        mTextBox->setText(text);
    }
}

void QDMultiSliderCtrl::setValue(const QDSD& value)
{
    // The bar is null until the constructor has built it, so a value set before then is ignored.
    if (!mMultiSlider)
    {
        return;
    }
    mMultiSlider->setValue(value);
    readCurValue();
    updateText();
}

QDSD QDMultiSliderCtrl::getValue() const
{
    return mMultiSlider ? mMultiSlider->getValue() : QDSD::emptyMap();
}

void QDMultiSliderCtrl::setSliderValue(const std::string& name, float value, bool from_event)
{
    mMultiSlider->setSliderValue(name, value, from_event);
    readCurValue();
    updateText();
}

void QDMultiSliderCtrl::setCurSlider(const std::string& name)
{
    mMultiSlider->setCurSlider(name);
    readCurValue();
}

std::string QDMultiSliderCtrl::addSlider(float value)
{
    const std::string name = mMultiSlider->addSlider(value);
    // An empty name means the bar refused the thumb, so the cache and the field are still right.
    if (!name.empty())
    {
        readCurValue();
        updateText();
    }
    return name;
}

bool QDMultiSliderCtrl::addSlider(float value, const std::string& name)
{
    const bool added = mMultiSlider->addSlider(value, name);
    if (added)
    {
        readCurValue();
        updateText();
    }
    return added;
}

void QDMultiSliderCtrl::deleteSlider(const std::string& name)
{
    mMultiSlider->deleteSlider(name);
    // The deleted thumb may have been the current one, so the value is read again without checking
    // which thumb went.
    readCurValue();
    updateText();
}

float QDMultiSliderCtrl::getMinValue() const
{
    // The range is kept in the bar, where setMinValue and setMaxValue write it. The base class
    // answers only while there is no bar.
    return mMultiSlider ? mMultiSlider->getMinValue() : QDF32UICtrl::getMinValue();
}

float QDMultiSliderCtrl::getMaxValue() const
{
    return mMultiSlider ? mMultiSlider->getMaxValue() : QDF32UICtrl::getMaxValue();
}

void QDMultiSliderCtrl::setMinValue(float min_value)
{
    mMultiSlider->setMinValue(min_value);
}

void QDMultiSliderCtrl::setMaxValue(float max_value)
{
    mMultiSlider->setMaxValue(max_value);
}

void QDMultiSliderCtrl::setIncrement(float increment)
{
    mMultiSlider->setIncrement(increment);
}

void QDMultiSliderCtrl::setPrecision(std::int32_t precision)
{
    // Both ends are allowed: 0 and 10 are accepted, while -1 and 11 are logged and leave the old
    // precision in place.
    if (precision < 0 || precision > MAX_PRECISION)
    {
        QD_LOG_ERROR() << "QDMultiSliderCtrl::setPrecision - precision out of range";
        return;
    }
    mPrecision = precision;
    updateText();
}

void QDMultiSliderCtrl::refuseValue(float old_value)
{
    // Text that is not a number, or is out of range, never reached the bar, so there is nothing to
    // undo and only the sound is played. The bar is written back only when the value had already
    // moved.
    if (mCurValue != old_value)
    {
        mMultiSlider->setSliderValue(mMultiSlider->getCurSlider(), old_value, false);
        readCurValue();
        updateText();
    }
    playSound("UISndBadKeystroke");
}

void QDMultiSliderCtrl::onEditorCommit(QDUICtrl* ctrl)
{
    auto* self = ctrl ? dynamic_cast<QDMultiSliderCtrl*>(ctrl->getParent()) : nullptr;
    if (!self || !self->mEditor)
    {
        return;
    }
    // Saved before anything is written, as the readCurValue call below overwrites mCurValue.
    const float old_value = self->mCurValue;
    const std::string text = self->mEditor->getText();
    bool success = false;
    if (QDLineEditor::postvalidateFloat(text))
    {
        const float typed = QDLineEditor::readFloat(text);
        // Both limits are allowed. With a range of 0 to 1 and an old value of 0.4, typing 1.5
        // fails here; refuseValue then finds the value unchanged, and the final updateText puts
        // 0.4 back in the field.
        if (typed >= self->mMultiSlider->getMinValue() && typed <= self->mMultiSlider->getMaxValue())
        {
            // The bar takes the value before the validate signal runs, so a validator that queries
            // the control sees the new state. A refusal therefore has to be rolled back by
            // refuseValue.
            self->mMultiSlider->setSliderValue(self->mMultiSlider->getCurSlider(), typed, false);
            self->readCurValue();
            self->updateText();
            enable_signal_t* validate = self->getValidateSignal();
            // With no validate signal the value is accepted. The validator is given the number as
            // typed, not the one read back from the bar.
            if (!validate || (*validate)(self, QDSD(static_cast<double>(typed))))
            {
                self->onCommit();
                self->updateText();
                success = true;
            }
        }
    }
    if (!success)
    {
        self->refuseValue(old_value);
        self->updateText();
    }
}

void QDMultiSliderCtrl::onSliderCommit(QDUICtrl* ctrl)
{
    auto* self = ctrl ? dynamic_cast<QDMultiSliderCtrl*>(ctrl->getParent()) : nullptr;
    if (!self)
    {
        return;
    }
    // The bar has already changed by now, but mCurValue still holds what this control last read,
    // so it must be saved before readCurValue replaces it.
    const float old_value = self->mCurValue;
    self->readCurValue();
    enable_signal_t* validate = self->getValidateSignal();
    if (!validate || (*validate)(self, QDSD(static_cast<double>(self->mCurValue))))
    {
        self->onCommit();
    }
    else
    {
        self->refuseValue(old_value);
    }
    self->updateText();
}

bool QDMultiSliderCtrl::setLabelArg(const std::string& key, const std::string& text)
{
    if (!mLabelBox)
    {
        return false;
    }
    const bool result = mLabelBox->setTextArg(key, text);
    if (result && mFont && mLabelWidth == 0)
    {
        QDRectBase<int> label_rect = mLabelBox->getRect();
        const std::int32_t old_right = label_rect.mRight;
        label_rect.mRight = label_rect.mLeft + mFont->getWidth(mLabelBox->getText());
        const std::int32_t delta = label_rect.mRight - old_right;
        mLabelBox->setRect(label_rect);
        QDRectBase<int> bar_rect = mMultiSlider->getRect();
        // Only the left edge moves, by as much as the label grew, so the field on the right stays
        // put. With a right edge of 156 and a spacing of 4, the left edge cannot pass 152. The
        // inner max keeps the upper bound from falling below 0, since std::clamp needs its bounds
        // in order.
        bar_rect.mLeft =
            std::clamp(bar_rect.mLeft + delta, 0, std::max(0, bar_rect.mRight - multiSliderSpacing()));
        mMultiSlider->setRect(bar_rect);
    }
    return result;
}

void QDMultiSliderCtrl::setEnabled(bool enabled)
{
    QDView::setEnabled(enabled);
    // The label and the text box show the state by colour alone, while the bar and the editor are
    // given the flag itself.
    const QDUIColor& color = enabled ? mTextEnabledColor : mTextDisabledColor;
    if (mLabelBox)
    {
        mLabelBox->setColor(color);
    }
    if (mMultiSlider)
    {
        mMultiSlider->setEnabled(enabled);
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

void QDMultiSliderCtrl::clear()
{
    mMultiSlider->setSliderValue(mMultiSlider->getCurSlider(), 0.f, false);
    readCurValue();
    updateText();
    // Blanking has to come after updateText, which would otherwise write a number back into the
    // field.
    if (mEditor)
    {
        mEditor->setText("");
    }
    if (mTextBox)
    {
        mTextBox->setText("");
    }
    mMultiSlider->clear();
}

void QDMultiSliderCtrl::setTentative(bool tentative)
{
    if (mEditor)
    {
        mEditor->setTentative(tentative);
    }
    QDF32UICtrl::setTentative(tentative);
}

void QDMultiSliderCtrl::onCommit()
{
    // The tentative state ends before the base class handles the commit, so code run by that
    // commit finds the value settled.
    setTentative(false);
    if (mEditor)
    {
        mEditor->setTentative(false);
    }
    QDF32UICtrl::onCommit();
}

void QDMultiSliderCtrl::onTabInto()
{
    if (mEditor)
    {
        mEditor->onTabInto();
    }
    QDF32UICtrl::onTabInto();
}

void QDMultiSliderCtrl::setControlName(const std::string& name, QDView* context)
{
    // The name goes to the bar and not to this control's base class, so the setting is tied to the
    // part that stores the values. The constructor passes control_name on in the same way.
    if (mMultiSlider)
    {
        mMultiSlider->setControlName(name, context);
    }
}

boost::signals2::connection QDMultiSliderCtrl::setSliderMouseUpCallback(const commit_callback_t& cb)
{
    return mMultiSlider->setMouseUpCallback(cb);
}
