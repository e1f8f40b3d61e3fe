/*
 * Converts four floats to and from structured data, where w travels as the fourth element, and
 * provides printing and a normalisation limited to x, y and z.
 */
#include "qdvector4.h"

#include "qdsd.h"

QDVector4::QDVector4(const QDSD& sd)
{
    setValue(sd);
}

QDSD QDVector4::getValue() const
{
    QDSD ret;
    for (int i = 0; i < 4; ++i)
    {
        ret[i] = double(mV[i]);
    }
    return ret;
}

void QDVector4::setValue(const QDSD& sd)
{
    for (int i = 0; i < 4; ++i)
    {
        mV[i] = static_cast<float>(sd[i].asReal());
    }
}

float QDVector4::normalize()
{
    float len = length();
    if (len > QD_FP_MAG_THRESHOLD)
    {
        float inv = 1.f / len;
        mV[VX] *= inv;
        mV[VY] *= inv;
        mV[VZ] *= inv;
    }
    else
    {
        // clear() would also set w to 1, so the three components are zeroed directly.
        mV[VX] = mV[VY] = mV[VZ] = 0.f;
    }
    return len;
}

std::ostream& operator<<(std::ostream& s, const QDVector4& v)
{
    return s << "{ " << v.mV[VX] << ", " << v.mV[VY] << ", " << v.mV[VZ] << ", " << v.mV[VW] << " }";
}
