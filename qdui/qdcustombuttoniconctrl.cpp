/*
 * Keeps a square icon inside a button and reserves label space for it. setIcon swaps the child and
 * then calls updateLayout, which derives the icon's rectangle from the button's current size, so
 * it has to run again after a resize.
 */
#include "qdcustombuttoniconctrl.h"

#include "qdiconctrl.h"

QDCustomButtonIconCtrl::Params::Params() = default;

QDCustomButtonIconCtrl::QDCustomButtonIconCtrl(const Params& p) : QDButton(p), mIconCtrlPad(p.icon_ctrl_pad())
{
}

QDCustomButtonIconCtrl::~QDCustomButtonIconCtrl() = default;

void QDCustomButtonIconCtrl::setIcon(QDIconCtrl* icon, QDFontGL::HAlign alignment)
{
    // Passing the current icon again must not destroy it; it is only added again and laid out with
    // the new alignment.
    if (mIcon && mIcon != icon)
    {
        removeChild(mIcon);
        mIcon->die();
    }
    mIcon = icon;
    mIconAlignment = alignment;
    if (mIcon)
    {
        addChild(mIcon, 0);
        updateLayout();
    }
}

void QDCustomButtonIconCtrl::updateLayout()
{
    if (!mIcon)
    {
        return;
    }
    // The icon is a child, so it is placed in the button's own coordinates.
    const std::int32_t left = 0;
    const std::int32_t right = getRect().getWidth();
    const std::int32_t top = getRect().getHeight();
    const std::int32_t height = getRect().getHeight();
    const std::int32_t pad = mIconCtrlPad;
    // A button 20 high with a pad of 1 gives a side of 18, so a left icon spans 1 to 19 and the
    // label is padded by the full 20.
    const std::int32_t side = height - 2 * pad;
    QDRectBase<int> icon_rect = mIcon->getRect();
    icon_rect.mTop = top - pad;
    icon_rect.mBottom = top - pad - side;
    switch (mIconAlignment)
    {
    case QDFontGL::LEFT:
        icon_rect.mLeft = left + pad;
        icon_rect.mRight = left + pad + side;
        setLeftHPad(height);
        break;
    case QDFontGL::RIGHT:
        icon_rect.mLeft = right - pad - side;
        icon_rect.mRight = right - pad;
        setRightHPad(height);
        break;
    case QDFontGL::HCENTER:
        icon_rect.mLeft = right - (right - left + pad - side) / 2;
        icon_rect.mRight = icon_rect.mLeft + side;
        setRightHPad(height);
        break;
    default:
        return;
    }
    mIcon->setRect(icon_rect);
}
