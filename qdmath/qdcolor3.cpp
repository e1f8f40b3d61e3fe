/*
 * Converts three-float colours to and from QDSD values and four-float colours, and holds the HSL
 * calculation. That calculation takes loose floats, so QDColor3::calcHSL and QDColor4::calcHSL
 * both hand their components to it. Copying from a QDColor4 drops alpha, and none of the
 * conversions clamps.
 */
#include "qdcolor3.h"

#include <algorithm>

#include "qdcolor4.h"
#include "qdsd.h"

QDColor3::QDColor3(const QDColor4& c) : mV{c.mV[VRED], c.mV[VGREEN], c.mV[VBLUE]}
{
}

QDColor3::QDColor3(const QDSD& sd)
{
    setValue(sd);
}

QDColor3& QDColor3::operator=(const QDColor4& c)
{
    set(c.mV[VRED], c.mV[VGREEN], c.mV[VBLUE]);
    return *this;
}

QDSD QDColor3::getValue() const
{
    QDSD ret;
    ret[0] = double(mV[VRED]);
    ret[1] = double(mV[VGREEN]);
    ret[2] = double(mV[VBLUE]);
    return ret;
}

void QDColor3::setValue(const QDSD& sd)
{
    mV[VRED] = static_cast<float>(sd[0].asReal());
    mV[VGREEN] = static_cast<float>(sd[1].asReal());
    mV[VBLUE] = static_cast<float>(sd[2].asReal());
}

// Hue is a fraction of a full turn. Orange (1, 0.5, 0) has max 1 and min 0, so luminance 0.5 and
// saturation 1; d_b - d_g is 0.6667 - 0.5833, giving hue 0.0833.
void qd_calc_hsl(float red, float green, float blue, float* hue, float* saturation, float* luminance)
{
    float max = std::max(std::max(red, green), blue);
    float min = std::min(std::min(red, green), blue);
    float l = 0.5f * (max + min);
    float delta = max - min;
    float h = 0.f;
    float s = 0.f;

    // A grey has no spread, so hue and saturation stay 0 and the divisions by delta are skipped.
    if (delta != 0.f)
    {
        s = l < 0.5f ? delta / (max + min) : delta / (2.f - max - min);

        float d_r = ((max - red) / 6.f + delta * 0.5f) / delta;
        float d_g = ((max - green) / 6.f + delta * 0.5f) / delta;
        float d_b = ((max - blue) / 6.f + delta * 0.5f) / delta;

        if (red >= max)
        {
            h = d_b - d_g;
        }
        else if (green >= max)
        {
            h = (d_r + 0.33333334f) - d_b;
        }
        else if (blue >= max)
        {
            h = (d_g + 0.6666667f) - d_r;
        }

        // Magenta (1, 0, 1) takes the red branch and gives -0.1667, which wraps to 0.8333.
        if (h < 0.f)
        {
            h += 1.f;
        }
        if (h > 1.f)
        {
            h -= 1.f;
        }
    }

    if (hue)
    {
        *hue = h;
    }
    if (saturation)
    {
        *saturation = s;
    }
    if (luminance)
    {
        *luminance = l;
    }
}

void QDColor3::calcHSL(float* hue, float* saturation, float* luminance) const
{
    qd_calc_hsl(mV[VRED], mV[VGREEN], mV[VBLUE], hue, saturation, luminance);
}

std::ostream& operator<<(std::ostream& s, const QDColor3& c)
{
    return s << "{ " << c.mV[VRED] << ", " << c.mV[VGREEN] << ", " << c.mV[VBLUE] << " }";
}
