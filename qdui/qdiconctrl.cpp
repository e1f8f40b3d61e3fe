/*
 * Implements an image control that keeps its value and image name in step: setValue sorts a value
 * into texture id or skin name, and hovering shows a hand cursor while the control is interactable
 * and enabled.
 */
#include "qdiconctrl.h"

#include "qduictrlfactory.h"
#include "qduicursor.h"
#include "qduuid.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDIconCtrl> sRegisterIcon("icon");
}

QDIconCtrl::QDIconCtrl(const Params& p)
    : QDUICtrl(p), mMinWidth(p.min_width()), mMinHeight(p.min_height()),
      mUseDrawContextAlpha(p.use_draw_context_alpha()), mInteractable(p.interactable()), mColor(p.color()),
      mImageName(p.image_name())
{
    if (!mImageName.empty())
    {
        QDUICtrl::setValue(QDSD(mImageName));
    }
}

void QDIconCtrl::setValue(const QDSD& value, std::int32_t priority)
{
    mPriority = priority;
    QDSD stored = value;
    // A string in UUID form becomes a real UUID here, so the isUUID test below leaves the name
    // empty.
    if (value.isString() && QDUUID::validate(value.asString()))
    {
        stored = QDSD(QDUUID(value.asString()));
    }
    QDUICtrl::setValue(stored);
    mImageName = stored.isUUID() ? std::string() : stored.asString();
}

bool QDIconCtrl::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    if (mInteractable && getEnabled())
    {
        qdSetUICursor(UI_CURSOR_HAND);
        return true;
    }
    return QDUICtrl::handleHover(x, y, mask);
}
