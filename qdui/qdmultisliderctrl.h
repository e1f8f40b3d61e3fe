/*
 * Declares the control that wraps a QDMultiSlider and adds a label and a value field to it. Much
 * of the interface forwards to the bar, and the setters that change thumbs also refresh the cached
 * current value. Parts are plain pointers set by the constructor, and some stay null depending on
 * the parameters.
 */
#ifndef QD_QDMULTISLIDERCTRL_H
#define QD_QDMULTISLIDERCTRL_H

#include <cstdint>
#include <string>

#include "qdf32uictrl.h"
#include "qdlineeditor.h"
#include "qdmultislider.h"
#include "qdtextbox.h"
#include "qduicolor.h"

// A labelled bar with several named thumbs and a value field for the current
// thumb. The value is the bar's map of thumb values; the control keeps the
// field in step and checks typed and dragged values against its validate
// signal, rolling back refused ones.
class QDMultiSliderCtrl : public QDF32UICtrl
{
public:
    struct Params : public QDInitParam::Block<Params, QDF32UICtrl::Params>
    {
        // 0 asks for the width of the label text as measured by the font.
        Optional<std::int32_t> label_width{"label_width", 0};
        // Used only when provided; otherwise the width is computed from the range, so the 0 here
        // is never taken as a real width.
        Optional<std::int32_t> text_width{"text_width", 0};
        Optional<bool> show_text{"show_text", true};
        // Has an effect only with show_text on, where it chooses between an editor and a read-only
        // text box.
        Optional<bool> can_edit_text{"can_edit_text", false};
        // Sets the starting precision and also feeds the computed width of the field.
        Optional<std::int32_t> decimal_digits{"decimal_digits", 3};
        Optional<std::int32_t> thumb_width{"thumb_width", 0};
        Optional<std::int32_t> max_sliders{"max_sliders", 1};
        Optional<bool> allow_overlap{"allow_overlap", false};
        Optional<bool> loop_overlap{"loop_overlap", false};
        Optional<bool> draw_track{"draw_track", true};
        Optional<bool> use_triangle{"use_triangle", false};
        Optional<std::string> orientation{"orientation"};
        Optional<std::string> thumb_image{"thumb_image"};
        Optional<float> overlap_threshold{"overlap_threshold", 0.f};
        Optional<QDUIColor> text_color{"text_color"};
        Optional<QDUIColor> text_disabled_color{"text_disabled_color"};
        Optional<QDUIColor> thumb_highlight_color{"thumb_highlight_color"};
        Optional<CommitCallbackParam> mouse_down_callback{"mouse_down_callback"};
        Optional<CommitCallbackParam> mouse_up_callback{"mouse_up_callback"};
        // Uses the bar's own block type, so the entries are handed to the bar unchanged.
        Multiple<QDMultiSlider::SliderParams> sliders{"slider"};
        Params();
    };

    explicit QDMultiSliderCtrl(const Params& p);
    ~QDMultiSliderCtrl() override;

    void setValue(const QDSD& value) override;
    QDSD getValue() const override;
    void setSliderValue(const std::string& name, float value, bool from_event = false);
    // Like the other inline forwards here, this uses the bar without a null check, so it may be
    // called only once the constructor has built the bar.
    float getSliderValue(const std::string& name) const { return mMultiSlider->getSliderValue(name); }
    const std::string& getCurSlider() const { return mMultiSlider->getCurSlider(); }
    // Answers from the cache, not from the bar, so it is as fresh as the last readCurValue.
    float getCurSliderValue() const { return mCurValue; }
    void setCurSlider(const std::string& name);
    void resetCurSlider() { mMultiSlider->resetCurSlider(); }
    std::string addSlider(float value);
    bool addSlider(float value, const std::string& name);
    void deleteSlider(const std::string& name);
    float getNearestIncrement(float value) const { return mMultiSlider->getNearestIncrement(value); }
    float getSliderValueFromPos(std::int32_t x, std::int32_t y) const
    {
        return mMultiSlider->getSliderValueFromPos(x, y);
    }
    QDRectBase<int> getSliderThumbRect(const std::string& name) const
    {
        return mMultiSlider->getSliderThumbRect(name);
    }

    float getMinValue() const override;
    float getMaxValue() const override;
    void setMinValue(float min_value) override;
    void setMaxValue(float max_value) override;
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
    boost::signals2::connection setSliderMouseUpCallback(const commit_callback_t& cb);

    // Both handlers are static and take the child that committed, not this control. A null child,
    // or one whose parent is not a QDMultiSliderCtrl, is ignored.
    static void onEditorCommit(QDUICtrl* ctrl);
    static void onSliderCommit(QDUICtrl* ctrl);

    // A change made straight on the bar skips the refresh of mCurValue and the field unless the
    // bar commits. Prefer the setters of this class.
    QDMultiSlider* getMultiSlider() const { return mMultiSlider; }
    // At most one of the editor and the text box exists, and with show_text off both are null.
    QDLineEditor* getEditor() const { return mEditor; }
    QDTextBox* getTextBox() const { return mTextBox; }
    // Null when the control was built with an empty label; setLabelArg then returns false.
    QDTextBox* getLabelBox() const { return mLabelBox; }

private:
    void readCurValue();
    // Puts the current slider back to the value it had and sounds the refusal.
    void refuseValue(float old_value);
    void updateText();

    // May be null, so it is checked before text is measured. This class does not delete it.
    const QDFontGL* mFont;
    std::int32_t mPrecision;
    QDTextBox* mLabelBox = nullptr;
    // Starts as label_width and is replaced by the measured width when that was 0.
    std::int32_t mLabelWidth;
    // Copy of the current thumb's value. During a commit it also serves as the old value to go
    // back to.
    float mCurValue = 0.f;
    QDMultiSlider* mMultiSlider = nullptr;
    QDLineEditor* mEditor = nullptr;
    QDTextBox* mTextBox = nullptr;
    QDUIColor mTextEnabledColor;
    QDUIColor mTextDisabledColor;
};

#endif
