/*
 * Converts the two-float vector to and from structured data, normalises it in place and prints it.
 * The angle computation works on normalised copies, so its inputs keep their values.
 */
#include "qdvector2.h"

#include "qdsd.h"

QDVector2::QDVector2(const QDSD& sd)
{
    setValue(sd);
}

QDSD QDVector2::getValue() const
{
    QDSD ret;
    ret[0] = double(mV[VX]);
    ret[1] = double(mV[VY]);
    return ret;
}

void QDVector2::setValue(const QDSD& sd)
{
    mV[VX] = static_cast<float>(sd[0].asReal());
    mV[VY] = static_cast<float>(sd[1].asReal());
}

float QDVector2::normalize()
{
    float len = length();
    if (len > QD_FP_MAG_THRESHOLD)
    {
        float inv = 1.f / len;
        mV[VX] *= inv;
        mV[VY] *= inv;
    }
    else
    {
        clear();
    }
    return len;
}

float angle_between(const QDVector2& a, const QDVector2& b)
{
    float c = dot(a.normalized(), b.normalized());
    // Rounding can lift the dot product of two unit vectors slightly above 1, where acos returns
    // NaN.
    if (c >= 1.f)
    {
        return 0.f;
    }
    if (c <= -1.f)
    {
        return QD_PI;
    }
    return std::acos(c);
}

std::ostream& operator<<(std::ostream& s, const QDVector2& v)
{
    return s << "{ " << v.mV[VX] << ", " << v.mV[VY] << " }";
}
