/*
 * Builds a split button on a combo box by laying an action button over all but its right-hand
 * strip. A click there commits the control, and the stored toggle state reaches both buttons at
 * the next draw.
 */
#include "qdflyoutbutton.h"

#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDFlyoutButton> sRegisterFlyoutButton("flyout_button");

// A flyout button never has a text editor, whatever its block says.
QDFlyoutButton::Params withoutTextEntry(const QDFlyoutButton::Params& p)
{
    QDFlyoutButton::Params copy(p);
    copy.allow_text_entry = false;
    return copy;
}
} // namespace

QDFlyoutButton::QDFlyoutButton(const Params& p) : QDComboBox(withoutTextEntry(p))
{
    const QDRectBase<int> rect = p.rect();
    QDButton::Params button = p.action_button();
    button.name = p.label();
    button.label = p.label();
    // Left, top, right, bottom: a control 100 wide gives an action button from 0 to 76.
    button.rect = QDRectBase<int>(0, rect.getHeight(), rect.getWidth() - DROP_DOWN_WIDTH, 0);
    button.follows.flags = FOLLOWS_ALL;
    mActionButton = QDUICtrlFactory::create<QDButton>(button);
    mActionButton->setClickedCallback([this](QDUICtrl*, const QDSD&) { onActionButtonClick(); });
    addChild(mActionButton);
}

QDFlyoutButton::~QDFlyoutButton() = default;

void QDFlyoutButton::onActionButtonClick()
{
    // Deselecting comes before the commit, so commit handlers can tell this click from a chosen
    // alternative.
    mList->deselect();
    onCommit();
}

void QDFlyoutButton::draw()
{
    mActionButton->setToggleState(mToggleState);
    mButton->setToggleState(mToggleState);
    QDComboBox::setLabel(std::string());
    QDView::draw();
}
