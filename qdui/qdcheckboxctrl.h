/*
 * Declares a labelled check box that delegates its state to a child button and its text to a child
 * text box. The value accessors, including set() and get(), read and write the button. Params
 * carries a whole parameter block for each child, and the constructor adjusts these before it
 * builds them.
 */
#ifndef QD_QDCHECKBOXCTRL_H
#define QD_QDCHECKBOXCTRL_H

#include <string>

#include "qdbutton.h"
#include "qdsearchablecontrol.h"
#include "qdtextbox.h"
#include "qduictrl.h"

// A check box: a toggle button showing the box and a text box beside it with
// the label. The button is widened over the label, so a click on the label
// toggles the box; value and dirty state live in the button.
class QDCheckBoxCtrl : public QDUICtrl, public qd::ui::SearchableControl
{
    QD_LOG_CLASS(QDCheckBoxCtrl);

public:
    // Both wrapping modes limit the label to the width left beside the box. Only WRAP_DOWN then
    // moves it, so that the first line keeps its place.
    enum EWordWrap
    {
        WRAP_NONE = 0,
        WRAP_UP = 1,
        WRAP_DOWN = 2
    };

    struct WordWrap : public QDInitParam::TypeValuesHelper<EWordWrap, WordWrap>
    {
        static void declareValues();
    };

    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Optional<bool> initial_value{"initial_value", false};
        Optional<QDTextBox::Params> label_text{"label_text"};
        Optional<QDButton::Params> check_button{"check_button"};
        Optional<EWordWrap, WordWrap> word_wrap{"word_wrap", WRAP_NONE};
        Ignored radio_style{"radio_style"};

        Params();
    };

    explicit QDCheckBoxCtrl(const Params& p);
    ~QDCheckBoxCtrl() override;

    virtual bool toggle();

    void setEnabled(bool enabled) override;
    bool setLabelArg(const std::string& key, const std::string& text) override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    void setValue(const QDSD& value) override;
    QDSD getValue() const override;
    bool isDirty() const override;
    void resetDirty() override;
    void onCommit() override;
    void clear() override;
    void setTentative(bool tentative) override;
    bool getTentative() const override;
    void setControlName(const std::string& name, QDView* context = nullptr) override;

    // Does not call onCommit itself.
    void set(bool checked) { setValue(QDSD(checked)); }
    bool get() const { return getValue().asBoolean(); }

    void setLabel(const std::string& label);
    std::string getLabel() const;

    QDButton* getButton() const { return mButton; }
    QDTextBox* getLabelBox() const { return mLabel; }

protected:
    std::string _getSearchText() const override;
    void onSetHighlight() const override;

private:
    // Both children are handed to addChild, and the destructor here does not delete them.
    QDButton* mButton = nullptr;
    QDTextBox* mLabel = nullptr;
    const QDFontGL* mFont;
    // Kept from label_text so that the label can return to the right colour when it is enabled,
    // disabled or no longer highlighted.
    QDUIColor mTextEnabledColor;
    QDUIColor mTextDisabledColor;
    EWordWrap mWordWrap;
};

#endif
