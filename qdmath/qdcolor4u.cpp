/*
 * Converts float colours to bytes, bytes to QDSD integers, and text to bytes. Float input is
 * clamped by toByte, whereas text with a number out of range is rejected whole.
 */
#include "qdcolor4u.h"

#include <cmath>
#include <cstdio>

#include "qdcolor4.h"
#include "qdsd.h"

namespace
{

// Adding 0.5 before the floor rounds to nearest: 0.5 gives 128 and 1 gives 255, while 1.01 reaches
// 258 and is capped at 255.
std::uint8_t toByte(float c)
{
    float v = std::floor(c * 255.f + 0.5f);
    // Compared as floats so that NaN and huge values never reach an integer
    // conversion.
    if (!(v >= 0.f))
    {
        return 0;
    }
    if (v >= 256.f)
    {
        return 255;
    }
    return static_cast<std::uint8_t>(static_cast<int>(v));
}

} // namespace

QDColor4U::QDColor4U(const QDColor4& c)
{
    setVecScaleClamp(c);
}

void QDColor4U::setVecScaleClamp(const QDColor4& c)
{
    for (int i = 0; i < 4; ++i)
    {
        mV[i] = toByte(c.mV[i]);
    }
}

QDSD QDColor4U::getValue() const
{
    QDSD ret;
    for (int i = 0; i < 4; ++i)
    {
        ret[i] = int(mV[i]);
    }
    return ret;
}

bool QDColor4U::parseColor4U(const std::string& text, QDColor4U* out)
{
    if (!out || text.empty())
    {
        return false;
    }
    unsigned int v[4] = {0, 0, 0, 0};
    int count = std::sscanf(text.c_str(), "%u, %u, %u, %u", &v[0], &v[1], &v[2], &v[3]);
    if (count == 1)
    {
        count = std::sscanf(text.c_str(), "%u %u %u %u", &v[0], &v[1], &v[2], &v[3]);
    }
    if (count != 4)
    {
        return false;
    }
    // All four are checked before out is touched. "-1" is read by %u as a huge unsigned value and
    // fails here.
    for (unsigned int c : v)
    {
        if (c > 255)
        {
            return false;
        }
    }
    out->set(std::uint8_t(v[0]), std::uint8_t(v[1]), std::uint8_t(v[2]), std::uint8_t(v[3]));
    return true;
}

std::ostream& operator<<(std::ostream& s, const QDColor4U& c)
{
    // Without the casts the stream would print the bytes as characters.
    return s << "{ " << int(c.mV[VRED]) << ", " << int(c.mV[VGREEN]) << ", " << int(c.mV[VBLUE]) << ", "
             << int(c.mV[VALPHA]) << " }";
}
