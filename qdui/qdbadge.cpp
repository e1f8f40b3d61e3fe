/*
 * Places a text label on a flat background over an owner view and draws it. The constructor turns
 * the location parameters into either a fixed centre or a fraction of the owner's rectangle;
 * computePlacement combines that with the current label, font metrics and owner position, and draw
 * renders the result. Placement is worked out afresh on each draw, so a moved owner or a changed
 * label needs no notification. The owner is held through a handle, and a hidden or vanished owner
 * means nothing is drawn.
 */
#include "qdbadge.h"

#include <cmath>

#include "qdfontfreetype.h"
#include "qdfontgl.h"
#include "qdrender.h"
#include "qduictrlfactory.h"
#include "qdvector3.h"

namespace
{

QDChildRegistry<QDDefaultChildRegistry>::Register<QDBadge> sRegisterBadge("badge");

bool sameColor(const QDUIColor& a, const QDUIColor& b)
{
    return a.get() == b.get();
}

} // namespace

bool QDBadge::Params::equals(const Params& other) const
{
    // Compares values and does not ask whether an attribute was provided, so a block that spells
    // out the default values equals the defaults, and QDBadgeOwner makes no badge for it. An
    // attribute missing from this list would be ignored in that test.
    return border_image() == other.border_image() && sameColor(border_color(), other.border_color()) &&
           image() == other.image() && sameColor(image_color(), other.image_color()) &&
           label() == other.label() && sameColor(label_color(), other.label_color()) &&
           label_offset_horiz() == other.label_offset_horiz() &&
           label_offset_vert() == other.label_offset_vert() && location() == other.location() &&
           location_offset_hcenter() == other.location_offset_hcenter() &&
           location_offset_vcenter() == other.location_offset_vcenter() &&
           location_percent_hcenter() == other.location_percent_hcenter() &&
           location_percent_vcenter() == other.location_percent_vcenter() &&
           padding_horiz() == other.padding_horiz() && padding_vert() == other.padding_vert();
}

QDBadge::QDBadge(const Params& p)
    : QDUICtrl(p), mBorderImageName(p.border_image()), mBorderColor(p.border_color()),
      mFont(QDFontGL::getFontSansSerif()), mImageName(p.image()), mImageColor(p.image_color()),
      mBadgeLabel(p.label()), mLabelColor(p.label_color()), mLabelOffsetHoriz(p.label_offset_horiz()),
      mLabelOffsetVert(p.label_offset_vert()), mPaddingHoriz(p.padding_horiz()),
      mPaddingVert(p.padding_vert())
{
    if (p.owner())
    {
        mOwner = p.owner()->getHandle();
    }
    if (!QDRelPos::fromName(p.location(), mLocation))
    {
        QD_LOG_WARN() << "Badge " << getName() << " has an unknown location \"" << p.location()
                      << "\"; using top_left";
    }
    if (mImageName.empty())
    {
        QD_LOG_WARN() << "Badge: " << getName() << " with no image!";
    }
    // The block's default of 0 is itself a valid offset, so isProvided() has to tell the cases
    // apart; otherwise UNSET stays and the fraction decides.
    if (p.location_offset_hcenter.isProvided())
    {
        mLocationOffsetHCenter = p.location_offset_hcenter();
    }
    if (p.location_offset_vcenter.isProvided())
    {
        mLocationOffsetVCenter = p.location_offset_vcenter();
    }
    // The percentage moves the centre from the middle towards the named edge: with RIGHT, 0 gives
    // 0.5, 50 gives 0.75 and 100 gives 1.0, while LEFT with 50 gives 0.25. A location without a
    // horizontal or vertical part keeps 0.5 on that axis.
    if (mLocation != QDRelPos::CENTER)
    {
        const float ph = static_cast<float>(p.location_percent_hcenter()) * 0.01f;
        if (mLocation & QDRelPos::RIGHT)
        {
            mCenterFractionH = (1.0f + ph) * 0.5f;
        }
        else if (mLocation & QDRelPos::LEFT)
        {
            mCenterFractionH = (1.0f - ph) * 0.5f;
        }
        const float pv = static_cast<float>(p.location_percent_vcenter()) * 0.01f;
        if (mLocation & QDRelPos::TOP)
        {
            mCenterFractionV = (1.0f + pv) * 0.5f;
        }
        else if (mLocation & QDRelPos::BOTTOM)
        {
            mCenterFractionV = (1.0f - pv) * 0.5f;
        }
    }
}

bool QDBadge::addToView(QDView* view)
{
    if (!view || !view->addChild(this, 0))
    {
        return false;
    }
    setShape(view->getLocalRect(), false);
    return true;
}

bool QDBadge::computePlacement(float& cx, float& cy, float& width, float& height) const
{
    const std::string label = mBadgeLabel.getString();
    QDView* owner = mOwner.get();
    // An early return leaves the output arguments untouched, so they mean something only when the
    // result is true.
    if (label.empty() || !owner || !owner->isInVisibleChain() || !mFont)
    {
        return false;
    }
    const std::wstring wide(utf8str_to_wstring(label));
    const float label_width = mFont->getWidthF32(wide.c_str());
    const float line_height = static_cast<float>(mFont->getLineHeight());

    QDRectBase<int> owner_rect;
    // The badge may be a child of a holder several levels above the owner, so the owner's
    // rectangle is converted to the badge's coordinates before use.
    owner->localRectToOtherView(owner->getLocalRect(), &owner_rect, this);

    width = label_width + 2.0f * mPaddingHoriz;
    height = line_height + 2.0f * mPaddingVert;
    // An explicit offset counts from the badge's own origin, not from the owner. Otherwise an
    // owner with left 10, width 80 and fraction 0.75 gives a centre at 70.
    cx = mLocationOffsetHCenter != UNSET ? static_cast<float>(mLocationOffsetHCenter)
                                         : static_cast<float>(owner_rect.mLeft) +
                                               static_cast<float>(owner_rect.getWidth()) * mCenterFractionH;
    if (mLocationOffsetVCenter != UNSET)
    {
        cy = static_cast<float>(mLocationOffsetVCenter);
    }
    else if (mDrawAtTop)
    {
        // Puts the badge's upper edge one pixel below the owner's top: a top of 30 and a height of
        // 12 give a centre of 23.
        cy = static_cast<float>(owner_rect.mTop) - 0.5f * height - 1.0f;
    }
    else
    {
        cy = static_cast<float>(owner_rect.mBottom) +
             static_cast<float>(owner_rect.getHeight()) * mCenterFractionV;
    }
    return true;
}

void QDBadge::draw()
{
    float cx = 0.0f;
    float cy = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    if (!computePlacement(cx, cy, width, height))
    {
        return;
    }
    const float alpha = QDViewDrawContext::getCurrentContext().mAlpha;

    // Named images are drawn by the holder's skin once they can be looked
    // up; until then every badge has the plain background.
    QD_LOG_DEBUG() << "No image for badge " << getName() << " on owner " << mOwner.get()->getName();
    QDColor4 background = mImageColor.get();
    background.mV[3] *= alpha;
    qdRenderBadgeBackground(cx, cy, width, height, QDColor4U(background));

    QDColor4 label_color = mLabelColor.get();
    label_color.mV[3] *= alpha;
    mFont->render(utf8str_to_wstring(mBadgeLabel.getString()), 0, cx + static_cast<float>(mLabelOffsetHoriz),
                  cy + static_cast<float>(mLabelOffsetVert), label_color, QDFontGL::HCENTER,
                  QDFontGL::VCENTER, QDFontGL::NORMAL, QDFontGL::SHADOW_SOFT);
}

void qdRenderBadgeBackground(float x, float y, float width, float height, const QDColor4U& color)
{
    gGL.pushUIMatrix();
    gGL.loadUIIdentity();
    gGL.setSceneBlendType(QDRender::BT_REPLACE);
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
    gGL.color4ubv(color.mV);
    gGL.texCoord2f(0.0f, 0.0f);

    // The vertices bypass the UI matrix, so the current origin is added by hand. Origin 100, x
    // 20.3 and width 11 give 115.3, floored to 115; the size itself is not rounded.
    const float left = std::floor(static_cast<float>(QDFontGL::sCurOriginX) + x - width * 0.5f + 0.5f);
    const float bottom = std::floor(static_cast<float>(QDFontGL::sCurOriginY) + y - height * 0.5f + 0.5f);
    const float right = left + width;
    const float top = bottom + height;
    const QDVector3 vertices[] = {QDVector3(right, bottom, 1.0f), QDVector3(left, bottom, 1.0f),
                                  QDVector3(left, top, 1.0f), QDVector3(right, top, 1.0f)};
    gGL.begin(QDRender::QUADS);
    gGL.vertexBatchPreTransformed(vertices, 4);
    gGL.end();
    gGL.popUIMatrix();
}
