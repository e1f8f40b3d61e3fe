#include "qduiparamvalues.h"

#include "qduicolortable.h"

void QDRectParamValue::updateValueFromBlock()
{
    std::int32_t l = left();
    std::int32_t r = right();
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
    right.set(value.mRight, false);
    left.set(value.mLeft, make_block_authoritative);
    width.set(value.getWidth(), make_block_authoritative);
    top.set(value.mTop, false);
    bottom.set(value.mBottom, make_block_authoritative);
    height.set(value.getHeight(), make_block_authoritative);
}

void QDInitParam::ParamValue<QDUIColor, false>::updateValueFromBlock()
{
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
    control.set(std::string(), make_block_authoritative);
}
