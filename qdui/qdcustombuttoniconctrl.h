#ifndef QD_QDCUSTOMBUTTONICONCTRL_H
#define QD_QDCUSTOMBUTTONICONCTRL_H

#include <cstdint>

#include "qdbutton.h"

class QDIconCtrl;

// A tab button with room for a square icon (an avatar's or a group's) at
// one end of its label.
class QDCustomButtonIconCtrl : public QDButton
{
public:
    struct Params : public QDInitParam::Block<Params, QDButton::Params>
    {
        Optional<std::int32_t> icon_ctrl_pad{"icon_ctrl_pad", 1};
        Params();
    };

    explicit QDCustomButtonIconCtrl(const Params& p);
    ~QDCustomButtonIconCtrl() override;

    // Places the icon as a square inside the button, padded from its top and
    // from the end its alignment names, and keeps the label clear of it.
    void updateLayout();
    // Takes the icon as a child; the previous one, if any, goes to deferred
    // destruction.
    void setIcon(QDIconCtrl* icon, QDFontGL::HAlign alignment);
    QDIconCtrl* getIcon() const { return mIcon; }
    QDFontGL::HAlign getIconAlignment() const { return mIconAlignment; }
    std::int32_t getIconCtrlPad() const { return mIconCtrlPad; }

private:
    QDIconCtrl* mIcon = nullptr;
    QDFontGL::HAlign mIconAlignment = QDFontGL::HCENTER;
    std::int32_t mIconCtrlPad;
};

#endif
