#ifndef QD_QDICONSCOMBOBOX_H
#define QD_QDICONSCOMBOBOX_H

#include <cstdint>
#include <string>

#include "qdcombobox.h"

// A combo box whose items carry an icon: one column names the item's image,
// another holds its text; the button shows the chosen item's image.
class QDIconsComboBox : public QDComboBox
{
public:
    struct Params : public QDInitParam::Block<Params, QDComboBox::Params>
    {
        Optional<std::int32_t> icon_column{"icon_column", 0};
        Optional<std::int32_t> label_column{"label_column", 1};
    };

    explicit QDIconsComboBox(const Params& p);

    std::string getSelectedItemLabel(std::int32_t column = 0) const override;

private:
    std::int32_t mIconColumn;
    std::int32_t mLabelColumn;
};

#endif
