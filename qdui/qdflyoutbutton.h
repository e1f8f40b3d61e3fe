#ifndef QD_QDFLYOUTBUTTON_H
#define QD_QDFLYOUTBUTTON_H

#include "qdcombobox.h"

// A split button: a wide action button that commits the control, and beside
// it the narrow end of the drop-down button that opens the alternatives.
class QDFlyoutButton : public QDComboBox
{
public:
    struct Params : public QDInitParam::Block<Params, QDComboBox::Params>
    {
        Optional<QDButton::Params> action_button{"action_button"};
    };

    // The part of the drop-down button left uncovered.
    static constexpr std::int32_t DROP_DOWN_WIDTH = 24;

    explicit QDFlyoutButton(const Params& p);
    ~QDFlyoutButton() override;

    void draw() override;

    QDButton* getActionButton() const { return mActionButton; }
    void setToggleState(bool state) { mToggleState = state; }
    bool getToggleState() const { return mToggleState; }

private:
    void onActionButtonClick();

    QDButton* mActionButton = nullptr;
    bool mToggleState = false;
};

#endif
