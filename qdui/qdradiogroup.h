#ifndef QD_QDRADIOGROUP_H
#define QD_QDRADIOGROUP_H

#include <cstdint>
#include <vector>

#include "qdcheckboxctrl.h"
#include "qdctrlselectioninterface.h"
#include "qduictrl.h"

// One option of a radio group: a check box carrying a payload, checked while
// it is the group's choice.
class QDRadioCtrl : public QDCheckBoxCtrl
{
public:
    struct Params : public QDInitParam::Block<Params, QDCheckBoxCtrl::Params>
    {
        Optional<QDSD> value{"value"};
        Params();
    };

    explicit QDRadioCtrl(const Params& p);

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool postBuild() override;
    // The inner button is a tab stop exactly while the option is chosen.
    void setValue(const QDSD& value) override;
    const QDSD& getPayload() const { return mPayload; }

private:
    QDSD mPayload;
};

// A choice of one among several radio buttons; its value is the chosen
// button's payload. Arrow keys move the choice; every click commits.
class QDRadioGroup : public QDUICtrl, public QDCtrlSelectionInterface
{
public:
    using ItemParams = QDRadioCtrl::Params;

    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Optional<bool> allow_deselect{"allow_deselect", false};
        Multiple<ItemParams, AtLeast<1>> items{"item"};
        Params();
    };

    explicit QDRadioGroup(const Params& p);
    void initFromParams(const Params& p);

    bool postBuild() override;
    bool handleKeyHere(KEY key, MASK mask) override;

    bool setSelectedIndex(std::int32_t index, bool from_event = false);
    std::int32_t getSelectedIndex() const { return mSelectedIndex; }
    void setValue(const QDSD& value) override;
    QDSD getValue() const override;
    const std::vector<QDRadioCtrl*>& getButtons() const { return mRadioButtons; }
    // The commit of one of the group's buttons.
    void onClickButton(QDUICtrl* caller);

    bool getCanSelect() const override { return true; }
    int getItemCount() const override { return static_cast<int>(mRadioButtons.size()); }
    bool selectFirstItem() override { return setSelectedIndex(0); }
    bool selectNthItem(int index) override { return setSelectedIndex(index); }
    bool selectItemRange(int first, int) override { return setSelectedIndex(first); }
    int getFirstSelectedIndex() const override { return mSelectedIndex; }
    bool setCurrentByID(const QDUUID&) override { return false; }
    QDUUID getCurrentID() const override { return QDUUID(); }
    bool setSelectedByValue(const QDSD& value, bool selected) override;
    QDSD getSelectedValue() override { return getValue(); }
    bool isSelected(const QDSD& value) const override;
    bool operateOnSelection(EOperation) override { return false; }
    bool operateOnAll(EOperation) override { return false; }

private:
    std::int32_t findPayload(const QDSD& value) const;

    const QDFontGL* mFont;
    std::int32_t mSelectedIndex = -1;
    std::vector<QDRadioCtrl*> mRadioButtons;
    bool mAllowDeselect;
};

#endif
