#include "qdiconscombobox.h"

#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDIconsComboBox> sRegisterIconsComboBox("icons_combo_box");
}

QDIconsComboBox::QDIconsComboBox(const Params& p)
    : QDComboBox(p), mIconColumn(p.icon_column()), mLabelColumn(p.label_column())
{
}

std::string QDIconsComboBox::getSelectedItemLabel(std::int32_t) const
{
    // Every path that shows the choice comes here, so the image follows it.
    mButton->setImageOverlay(mList->getSelectedItemLabel(mIconColumn), mButton->getImageOverlayHAlign(),
                             QDColor4::white);
    return mList->getSelectedItemLabel(mLabelColumn);
}
