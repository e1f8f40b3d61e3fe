/*
 * Converts between composite parameter values and the separate fields they are written with in
 * XUI. Each updateValueFromBlock works out the value from the fields, and each
 * updateBlockFromValue writes a value back into them, passing on a flag that says whether the
 * fields now count as the source. The declareValues functions list the words accepted for font
 * enums.
 */
#include "qduiparamvalues.h"

#include "qduicolortable.h"

void QDRectParamValue::updateValueFromBlock()
{
    std::int32_t l = left();
    std::int32_t r = right();
    // A size counts only when an edge is missing. Left 10 with width 100 gives right 110; right
    // 200 with width 50 gives left 150. With both edges provided, width is ignored.
    if (!(left.isProvided() && right.isProvided()) && width.isProvided())
    {
        if (right.isProvided())
        {
            l = r - width();
        }
        else
        {
            r = l + width();
        }
    }
    std::int32_t t = top();
    std::int32_t b = bottom();
    if (!(top.isProvided() && bottom.isProvided()) && height.isProvided())
    {
        // The y axis points up, so top 300 with height 20 gives bottom 280. With neither edge
        // provided, bottom's default is the anchor.
        if (top.isProvided())
        {
            b = t - height();
        }
        else
        {
            t = b + height();
        }
    }
    mValue = QDRectBase<int>(l, t, r, b);
}

void QDRectParamValue::updateBlockFromValue(bool make_block_authoritative)
{
    const QDRectBase<int> value = getValue();
    // Right and top are passed false whatever the flag, leaving left, bottom, width and height to
    // describe the rectangle without redundancy.
    right.set(value.mRight, false);
    left.set(value.mLeft, make_block_authoritative);
    width.set(value.getWidth(), make_block_authoritative);
    top.set(value.mTop, false);
    bottom.set(value.mBottom, make_block_authoritative);
    height.set(value.getHeight(), make_block_authoritative);
}

void QDInitParam::ParamValue<QDUIColor, false>::updateValueFromBlock()
{
    // A named colour takes precedence over the channels; magenta is handed over as the fallback
    // for the lookup.
    if (control.isProvided() && !control().empty())
    {
        mValue = QDUIColorTable::getInstance()->getColor(control(), QDColor4::magenta);
    }
    else
    {
        mValue = QDUIColor(QDColor4(red(), green(), blue(), alpha()));
    }
}

void QDInitParam::ParamValue<QDUIColor, false>::updateBlockFromValue(bool make_block_authoritative)
{
    const QDColor4 color = getValue().get();
    red.set(color.mV[0], make_block_authoritative);
    green.set(color.mV[1], make_block_authoritative);
    blue.set(color.mV[2], make_block_authoritative);
    alpha.set(color.mV[3], make_block_authoritative);
    // Emptied so that the next updateValueFromBlock takes the channels and not an old name.
    control.set(std::string(), make_block_authoritative);
}

void QDFontParamValue::updateValueFromBlock()
{
    // The name alone is tried first, and a match ignores size and style. Otherwise all three form
    // a descriptor, with the default font as the last resort.
    if (const QDFontGL* font = QDFontGL::getFontByName(name()))
    {
        mValue = font;
        return;
    }
    const QDFontDescriptor desc(name(), size(), QDFontGL::getStyleFromString(style()));
    const QDFontGL* font = QDFontGL::getFont(desc);
    mValue = font ? font : QDFontGL::getFontDefault();
}

void QDFontParamValue::updateBlockFromValue(bool make_block_authoritative)
{
    const QDFontGL* font = getValue();
    // Without a font there is nothing to describe, so the fields keep their contents.
    if (!font)
    {
        return;
    }
    name.set(QDFontGL::nameFromFont(font), make_block_authoritative);
    size.set(QDFontGL::sizeFromFont(font), make_block_authoritative);
    style.set(QDFontGL::getStringFromStyle(font->getFontDesc().getStyle()), make_block_authoritative);
}

bool QDInitParam::ParamCompare<const QDFontGL*>::equals(const QDFontGL* a, const QDFontGL* b)
{
    if (!a || !b)
    {
        return a == b;
    }
    const QDFontDescriptor& da = a->getFontDesc();
    const QDFontDescriptor& db = b->getFontDesc();
    // Descriptors are equal when neither sorts before the other, so two font objects with
    // equivalent descriptors match. A null font equals only another null.
    return !(da < db) && !(db < da);
}

void QDCoordGLParamValue::updateValueFromBlock()
{
    mValue.set(x(), y());
}

void QDCoordGLParamValue::updateBlockFromValue(bool make_block_authoritative)
{
    const QDCoordGL value = getValue();
    x.set(value.mX, make_block_authoritative);
    y.set(value.mY, make_block_authoritative);
}

void QDInitParam::TypeValues<QDFontGL::HAlign>::declareValues()
{
    declare("left", QDFontGL::LEFT);
    declare("right", QDFontGL::RIGHT);
    declare("center", QDFontGL::HCENTER);
}

void QDInitParam::TypeValues<QDFontGL::VAlign>::declareValues()
{
    declare("top", QDFontGL::TOP);
    // The word "center" is also declared for HAlign, where it means HCENTER; the enum type decides
    // which table applies.
    declare("center", QDFontGL::VCENTER);
    declare("baseline", QDFontGL::BASELINE);
    declare("bottom", QDFontGL::BOTTOM);
}

void QDInitParam::TypeValues<QDFontGL::ShadowType>::declareValues()
{
    declare("none", QDFontGL::SHADOW_NONE);
    declare("hard", QDFontGL::SHADOW_HARD);
    declare("soft", QDFontGL::SHADOW_SOFT);
}
