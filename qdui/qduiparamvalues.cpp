#include "qduiparamvalues.h"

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
