/*
 * Draws a rectangular line frame for a view, coloured by bevel and tinted when keyboard focus is
 * shown. draw() picks a one- or two-line routine by thickness, and those routines read the bevel,
 * the four colours and the focus flag afresh on each call. The value tables and Params turn the
 * names in a description into the enums and fields that the constructor copies, and the static
 * registration makes the type known as "view_border".
 */
#include "qdviewborder.h"

#include "qdfontfreetype.h"
#include "qdfontgl.h"
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDViewBorder> sRegisterViewBorder("view_border");
}

void QDViewBorder::BevelValues::declareValues()
{
    declare("in", BEVEL_IN);
    declare("out", BEVEL_OUT);
    declare("bright", BEVEL_BRIGHT);
    declare("none", BEVEL_NONE);
}

void QDViewBorder::StyleValues::declareValues()
{
    declare("line", STYLE_LINE);
    declare("texture", STYLE_TEXTURE);
}

QDViewBorder::Params::Params()
{
    addSynonym(render_style, "style");
    addSynonym(border_thickness, "thickness");
}

QDViewBorder::QDViewBorder(const Params& p)
    : QDView(p), mBevel(p.bevel_style()), mStyle(p.render_style()),
      mHighlightLight(p.highlight_light_color()), mHighlightDark(p.highlight_dark_color()),
      mShadowLight(p.shadow_light_color()), mShadowDark(p.shadow_dark_color()),
      mBorderWidth(p.border_thickness())
{
}

// The value is a rectangle in the order left, top, right, bottom: [0, 20, 100, 0] gives a frame
// 100 wide and 20 high at the origin.
void QDViewBorder::setValue(const QDSD& value)
{
    setRect(QDRectBase<int>(value[0].asInteger(), value[1].asInteger(), value[2].asInteger(),
                            value[3].asInteger()));
}

void QDViewBorder::draw()
{
    // Only thicknesses 1 and 2 produce lines. Others, including the default 0, and the texture
    // style go straight to the base draw.
    if (mStyle == STYLE_LINE)
    {
        if (mBorderWidth == 2)
        {
            drawTwoPixelLines();
        }
        else if (mBorderWidth == 1)
        {
            drawOnePixelLines();
        }
    }
    QDView::draw();
}

void QDViewBorder::drawOnePixelLines()
{
    // The texture is unbound first so that the lines take the plain vertex colour.
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
    QDColor4 top_color = mHighlightLight.get();
    // Bright and none change neither colour below, so at this thickness both draw all four sides
    // in the light highlight.
    QDColor4 bottom_color = mHighlightLight.get();
    if (mBevel == BEVEL_IN)
    {
        top_color = mShadowDark.get();
    }
    else if (mBevel == BEVEL_OUT)
    {
        bottom_color = mShadowDark.get();
    }
    if (mHasKeyboardFocus)
    {
        top_color = gFocusMgr.getFocusColor();
        bottom_color = top_color;
        // Width follows the focus flash: an amount of 0.5 gives 2.0, and 0 gives 1.0.
        QDRender2D::setLineWidth(2.f * gFocusMgr.getFocusFlashAmt() + 1.f);
    }
    const std::int32_t w = getWidth();
    const std::int32_t h = getHeight();
    gGL.color4fv(top_color.mV);
    gl_line_2d(0, 0, 0, h);
    gl_line_2d(0, h, w, h);
    gGL.color4fv(bottom_color.mV);
    gl_line_2d(w, h, w, 0);
    gl_line_2d(0, 0, w, 0);
    // Line width is shared render state, so it goes back to 1 for whatever draws next.
    QDRender2D::setLineWidth(1.f);
}

void QDViewBorder::drawTwoPixelLines()
{
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
    const QDColor4 focus_color = gFocusMgr.getFocusColor();
    // Opaque black remains in use if mBevel matches no case below.
    QDColor4 top_out(0.f, 0.f, 0.f, 1.f);
    QDColor4 top_in = top_out;
    QDColor4 bottom_out = top_out;
    QDColor4 bottom_in = top_out;
    switch (mBevel)
    {
    case BEVEL_IN:
        top_out = mShadowLight.get();
        top_in = mShadowDark.get();
        bottom_out = mHighlightLight.get();
        bottom_in = mHighlightDark.get();
        break;
    case BEVEL_OUT:
        top_out = mHighlightDark.get();
        top_in = mHighlightLight.get();
        bottom_out = mShadowDark.get();
        bottom_in = mShadowLight.get();
        break;
    case BEVEL_BRIGHT:
        top_out = top_in = bottom_out = bottom_in = mHighlightLight.get();
        break;
    case BEVEL_NONE:
        top_out = top_in = bottom_out = bottom_in = mShadowDark.get();
        break;
    }
    if (mHasKeyboardFocus)
    {
        // Focus recolours just the outer ring; the inner ring keeps its bevel colours.
        top_out = focus_color;
        bottom_out = focus_color;
    }
    const std::int32_t w = getWidth();
    const std::int32_t h = getHeight();
    gGL.color3fv(top_out.mV);
    gl_line_2d(0, 0, 0, h - 1);
    gl_line_2d(0, h - 1, w, h - 1);
    // The inner ring is inset by one pixel: with a height of 20 the outer top line lies at y 19
    // and this one at 18.
    gGL.color3fv(top_in.mV);
    gl_line_2d(1, 1, 1, h - 2);
    gl_line_2d(1, h - 2, w - 1, h - 2);
    gGL.color3fv(bottom_out.mV);
    gl_line_2d(w - 1, h - 1, w - 1, 0);
    gl_line_2d(0, 0, w, 0);
    gGL.color3fv(bottom_in.mV);
    gl_line_2d(w - 2, h - 2, w - 2, 1);
    gl_line_2d(1, 1, w - 1, 1);
}
