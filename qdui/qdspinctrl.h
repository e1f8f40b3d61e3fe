#ifndef QD_QDSPINCTRL_H
#define QD_QDSPINCTRL_H

#include <cstdint>
#include <string>

#include "qdbutton.h"
#include "qdf32uictrl.h"
#include "qdlineeditor.h"
#include "qdtextbox.h"
#include "qduicolor.h"

// A number field with an up and a down arrow button and an optional label.
// The number is typed (an arithmetic expression is evaluated), stepped with
// the buttons, the Up and Down keys or the wheel; every change is clamped to
// the range, offered to the validate signal and committed. Values are not
// snapped: the increment is only the step, the precision only the display.
class QDSpinCtrl : public QDF32UICtrl
{
public:
    struct Params : public QDInitParam::Block<Params, QDF32UICtrl::Params>
    {
        Optional<std::int32_t> label_width{"label_width", 0};
        Optional<std::uint32_t> decimal_digits{"decimal_digits", 0};
        Optional<bool> allow_text_entry{"allow_text_entry", true};
        Optional<bool> allow_digits_only{"allow_digits_only", false};
        Optional<bool> label_wrap{"label_wrap", false};
        Optional<QDUIColor> text_enabled_color{"text_enabled_color"};
        Optional<QDUIColor> text_disabled_color{"text_disabled_color"};
        Optional<QDButton::Params> up_button{"up_button"};
        Optional<QDButton::Params> down_button{"down_button"};
    };

    explicit QDSpinCtrl(const Params& p);
    ~QDSpinCtrl() override;

    void setValue(const QDSD& value) override;
    virtual void forceSetValue(const QDSD& value);
    void clear() override;
    void onCommit() override;
    // 0 to 10 decimals; anything else is a programming error.
    virtual void setPrecision(std::int32_t precision);
    std::int32_t getPrecision() const { return mPrecision; }
    void setLabel(const std::string& label);
    void updateLabelColor();
    void setAllowEdit(bool allow_edit);
    void setEnabled(bool enabled) override;
    void setFocus(bool focus) override;
    void setTentative(bool tentative) override;
    void onTabInto() override;
    bool isMouseHeldDown() const;
    bool isDirty() const override;
    void resetDirty() override;
    float getInitialValue() const override { return mInitialValue; }

    bool handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) override;
    bool handleKeyHere(KEY key, MASK mask) override;

    void onUpBtn();
    void onDownBtn();
    void onEditorCommit();
    void updateEditor();

    QDLineEditor* getEditor() const { return mEditor; }
    QDTextBox* getLabelBox() const { return mLabelBox; }
    QDButton* getUpButton() const { return mUpBtn; }
    QDButton* getDownButton() const { return mDownBtn; }

private:
    void step(float direction);
    void onEditorLostFocus();

    std::int32_t mPrecision;
    QDTextBox* mLabelBox = nullptr;
    QDLineEditor* mEditor = nullptr;
    QDUIColor mTextEnabledColor;
    QDUIColor mTextDisabledColor;
    QDButton* mUpBtn = nullptr;
    QDButton* mDownBtn = nullptr;
    bool mHasBeenSet = false;
    float mInitialValue;
};

#endif
