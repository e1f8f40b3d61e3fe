/*
 * Declares a control that joins a slider with a caption and a number field and acts towards its
 * users as a single float control. Setters and range queries go to the slider, and its commits
 * come back through a static handler, as do those of the editor. Both handlers compare with a
 * remembered number so that a refused change can be taken back. Size changes pass through
 * setRect() or reshape(), which lay the parts out again.
 */
#ifndef QD_QDSLIDERCTRL_H
#define QD_QDSLIDERCTRL_H

#include <cstdint>
#include <memory>
#include <string>

#include "qdf32uictrl.h"
#include "qdlineeditor.h"
#include "qdsearchablecontrol.h"
#include "qdslider.h"
#include "qdtextbox.h"
#include "qduicolor.h"

// A labelled slider: an optional label, a slider bar and an optional value
// field, read-only or editable. The value lives in the slider; every change
// from the slider or the field is offered to the validate signal and
// committed, or rolled back with a bad-keystroke sound.
class QDSliderCtrl : public QDF32UICtrl, public qd::ui::SearchableControl
{
public:
    struct Params : public QDInitParam::Block<Params, QDF32UICtrl::Params>
    {
        Optional<std::string> orientation{"orientation", std::string("horizontal")};
        // If not provided, the width is measured from the label text.
        Optional<std::int32_t> label_width{"label_width", 0};
        // If not provided and the field is shown, fieldWidth() computes it from the range,
        // increment and decimals.
        Optional<std::int32_t> text_width{"text_width", 0};
        Optional<bool> show_text{"show_text", false};
        // Matters only together with show_text: it chooses the line editor over the read-only text
        // box.
        Optional<bool> can_edit_text{"can_edit_text", false};
        Optional<bool> is_volume_slider{"volume", false};
        Optional<std::int32_t> decimal_digits{"decimal_digits", 3};
        Optional<QDUIColor> text_color{"text_color"};
        Optional<QDUIColor> text_disabled_color{"text_disabled_color"};
        Optional<CommitCallbackParam> mouse_down_callback{"mouse_down_callback"};
        Optional<CommitCallbackParam> mouse_up_callback{"mouse_up_callback"};
        // These nested blocks configure the children. A rectangle or font given in them is kept,
        // and the outer parameters serve as the fallback.
        Optional<QDSlider::Params> slider_bar{"slider_bar"};
        Optional<QDLineEditor::Params> value_editor{"value_editor"};
        Optional<QDTextBox::Params> value_text{"value_text"};
        Optional<QDTextBox::Params> slider_label{"slider_label"};
    };

    explicit QDSliderCtrl(const Params& p);
    ~QDSliderCtrl() override;

    void setValue(float value, bool from_event = false);
    void setValue(const QDSD& value) override;
    float getValueF32() const override;
    float getMinValue() const override;
    float getMaxValue() const override;
    void setMinValue(float min_value) override;
    void setMaxValue(float max_value) override;
    void setMinValue(const QDSD& value) override { setMinValue(static_cast<float>(value.asReal())); }
    void setMaxValue(const QDSD& value) override { setMaxValue(static_cast<float>(value.asReal())); }
    void setIncrement(float increment) override;
    // 0 to 10 decimals; anything else is a programming error.
    virtual void setPrecision(std::int32_t precision);
    std::int32_t getPrecision() const { return mPrecision; }

    bool setLabelArg(const std::string& key, const std::string& text) override;
    void setEnabled(bool enabled) override;
    void clear() override;
    void setTentative(bool tentative) override;
    void onCommit() override;
    void onTabInto() override;
    void setControlName(const std::string& name, QDView* context = nullptr) override;
    void setRect(const QDRectBase<int>& rect) override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;

    boost::signals2::connection setSliderMouseUpCallback(const commit_callback_t& cb);
    // Fires only for numbers accepted from the line editor; slider drags do not reach it.
    boost::signals2::connection setSliderEditorCommitCallback(const commit_callback_t& cb);

    // Both handlers expect the child that committed and look up its parent. They return quietly if
    // ctrl is null or its parent is not a QDSliderCtrl.
    static void onEditorCommit(QDUICtrl* ctrl);
    static void onSliderCommit(QDUICtrl* ctrl);

    QDSlider* getSlider() const { return mSlider; }
    // Null unless the field is shown and editable; getTextBox() is null unless it is shown and
    // read-only.
    QDLineEditor* getEditor() const { return mEditor; }
    QDTextBox* getTextBox() const { return mTextBox; }
    QDTextBox* getLabelBox() const { return mLabelBox; }
    // The text a value field shows: rounded half up to the precision.
    static std::string shownText(float value, std::int32_t precision);
    // The field width computed from the digits the range needs.
    static std::int32_t fieldWidth(const QDFontGL* font, float min_value, float max_value, float increment,
                                   std::int32_t decimal_digits);

protected:
    std::string _getSearchText() const override;
    void onSetHighlight() const override;

private:
    void updateText();
    void updateSliderRect();

    const QDFontGL* mFont;
    const QDFontGL* mLabelFont = nullptr;
    bool mShowText;
    bool mCanEditText;
    std::int32_t mPrecision;
    QDTextBox* mLabelBox = nullptr;
    // The configured width; 0 lets setLabelArg() resize the label to its text.
    std::int32_t mLabelWidth;
    // The last number taken over, which the commit handlers fall back to. During a slider commit
    // it lags behind the slider until the handler runs.
    float mValue = 0.f;
    // The child pointers are handed to addChild(); the defaulted destructor does not delete them.
    // At most one of mEditor and mTextBox is set.
    QDSlider* mSlider = nullptr;
    QDLineEditor* mEditor = nullptr;
    QDTextBox* mTextBox = nullptr;
    QDUIColor mTextEnabledColor;
    QDUIColor mTextDisabledColor;
    // Stays null until a callback is first connected, so it is tested before firing.
    std::unique_ptr<commit_signal_t> mEditorCommitSignal;
};

#endif
