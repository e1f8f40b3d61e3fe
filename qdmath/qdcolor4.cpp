/*
 * Reads colours from text, converts them from bytes and HSL and to and from QDSD, and prints them.
 * parseColor splits the text into tokens, looks a lone token up in a table of names and reads
 * several tokens as numbers; parseColor4 is the stricter reader, which wants four floats and never
 * rescales them. Both leave out untouched when they return false.
 */
#include "qdcolor4.h"

#include <cstdio>
#include <vector>

#include "qderror.h"
#include "qdsd.h"
#include "qdstring.h"

namespace
{

struct NamedColor
{
    const char* name;
    const QDColor4* color;
};

const QDColor4 sClear(0.f, 0.f, 0.f, 0.f);

// Searched in order for an exact, case-sensitive match. A constant without a row here can't be
// reached by name.
const NamedColor sNamedColors[] = {
    {"red", &QDColor4::red},
    {"red1", &QDColor4::red1},
    {"red2", &QDColor4::red2},
    {"red3", &QDColor4::red3},
    {"red4", &QDColor4::red4},
    {"red5", &QDColor4::red5},
    {"green", &QDColor4::green},
    {"green1", &QDColor4::green1},
    {"green2", &QDColor4::green2},
    {"green3", &QDColor4::green3},
    {"green4", &QDColor4::green4},
    {"green5", &QDColor4::green5},
    {"green6", &QDColor4::green6},
    {"blue", &QDColor4::blue},
    {"blue1", &QDColor4::blue1},
    {"blue2", &QDColor4::blue2},
    {"blue3", &QDColor4::blue3},
    {"blue4", &QDColor4::blue4},
    {"blue5", &QDColor4::blue5},
    {"blue6", &QDColor4::blue6},
    {"black", &QDColor4::black},
    {"white", &QDColor4::white},
    {"yellow", &QDColor4::yellow},
    {"yellow1", &QDColor4::yellow1},
    {"yellow2", &QDColor4::yellow2},
    {"yellow3", &QDColor4::yellow3},
    {"yellow4", &QDColor4::yellow4},
    {"yellow5", &QDColor4::yellow5},
    {"yellow6", &QDColor4::yellow6},
    {"magenta", &QDColor4::magenta},
    {"magenta1", &QDColor4::magenta1},
    {"magenta2", &QDColor4::magenta2},
    {"magenta3", &QDColor4::magenta3},
    {"magenta4", &QDColor4::magenta4},
    {"purple", &QDColor4::purple},
    {"purple1", &QDColor4::purple1},
    {"purple2", &QDColor4::purple2},
    {"purple3", &QDColor4::purple3},
    {"purple4", &QDColor4::purple4},
    {"purple5", &QDColor4::purple5},
    {"purple6", &QDColor4::purple6},
    {"pink", &QDColor4::pink},
    {"pink1", &QDColor4::pink1},
    {"pink2", &QDColor4::pink2},
    {"cyan", &QDColor4::cyan},
    {"cyan1", &QDColor4::cyan1},
    {"cyan2", &QDColor4::cyan2},
    {"cyan3", &QDColor4::cyan3},
    {"cyan4", &QDColor4::cyan4},
    {"cyan5", &QDColor4::cyan5},
    {"cyan6", &QDColor4::cyan6},
    {"smoke", &QDColor4::smoke},
    {"grey", &QDColor4::grey},
    {"grey1", &QDColor4::grey1},
    {"grey2", &QDColor4::grey2},
    {"grey3", &QDColor4::grey3},
    {"grey4", &QDColor4::grey4},
    {"orange", &QDColor4::orange},
    {"orange1", &QDColor4::orange1},
    {"orange2", &QDColor4::orange2},
    {"orange3", &QDColor4::orange3},
    {"orange4", &QDColor4::orange4},
    {"orange5", &QDColor4::orange5},
    {"orange6", &QDColor4::orange6},
    {"clear", &sClear},
};

// Runs of separators collapse: "1,, 2" gives "1" and "2", and text made only of commas and spaces
// gives an empty list. A tab is not a separator and stays inside its token.
std::vector<std::string> splitColorTokens(const std::string& text)
{
    std::vector<std::string> tokens;
    std::string current;
    for (char ch : text)
    {
        if (ch == ',' || ch == ' ')
        {
            if (!current.empty())
            {
                tokens.push_back(current);
                current.clear();
            }
        }
        else
        {
            current.push_back(ch);
        }
    }
    if (!current.empty())
    {
        tokens.push_back(current);
    }
    return tokens;
}

// Gives one channel from its place on the hue circle: rising from v1 to v2 over the first sixth,
// v2 up to one half, falling back by two thirds, then v1. With v1 0 and v2 1, h 1/12 gives 0.5.
// The wrap moves h by one turn at most, which covers setHSL's offsets of a third when hue is in
// [0, 1].
float hueToRgb(float v1, float v2, float h)
{
    if (h < 0.f)
    {
        h += 1.f;
    }
    if (h > 1.f)
    {
        h -= 1.f;
    }
    if (6.f * h < 1.f)
    {
        return v1 + (v2 - v1) * 6.f * h;
    }
    if (2.f * h < 1.f)
    {
        return v2;
    }
    if (3.f * h < 2.f)
    {
        return v1 + (v2 - v1) * ((2.f / 3.f) - h) * 6.f;
    }
    return v1;
}

} // namespace

QDColor4::QDColor4(const QDSD& sd)
{
    setValue(sd);
}

void QDColor4::setVec(const QDColor4U& c)
{
    for (int i = 0; i < 4; ++i)
    {
        mV[i] = c.mV[i] * 0.003921569f;
    }
}

QDSD QDColor4::getValue() const
{
    QDSD ret;
    for (int i = 0; i < 4; ++i)
    {
        ret[i] = double(mV[i]);
    }
    return ret;
}

void QDColor4::setValue(const QDSD& sd)
{
    for (int i = 0; i < 4; ++i)
    {
        mV[i] = static_cast<float>(sd[i].asReal());
    }
}

void QDColor4::calcHSL(float* hue, float* saturation, float* luminance) const
{
    qd_calc_hsl(mV[VRED], mV[VGREEN], mV[VBLUE], hue, saturation, luminance);
}

void QDColor4::setHSL(float hue, float saturation, float luminance)
{
    // With almost no saturation hue has no effect, so all three channels take the luminance.
    if (saturation < 0.00001f)
    {
        mV[VRED] = mV[VGREEN] = mV[VBLUE] = luminance;
        return;
    }
    // v2 is the upper channel level and v1 the lower, with luminance midway. Luminance 0.5 and
    // saturation 1 give v2 1 and v1 0, and hue 0 then yields pure red.
    float v2 =
        luminance < 0.5f ? luminance * (1.f + saturation) : (luminance + saturation) - saturation * luminance;
    float v1 = 2.f * luminance - v2;
    mV[VRED] = hueToRgb(v1, v2, hue + (1.f / 3.f));
    mV[VGREEN] = hueToRgb(v1, v2, hue);
    mV[VBLUE] = hueToRgb(v1, v2, hue - (1.f / 3.f));
}

bool QDColor4::parseColor(const std::string& text, QDColor4* out)
{
    if (!out || text.empty())
    {
        return false;
    }
    std::vector<std::string> tokens = splitColorTokens(text);
    if (tokens.empty())
    {
        return false;
    }

    // A lone number such as "0.5" also lands here and is looked up as a name.
    if (tokens.size() == 1)
    {
        for (const NamedColor& named : sNamedColors)
        {
            if (tokens[0] == named.name)
            {
                *out = *named.color;
                return true;
            }
        }
        QD_LOG_WARN() << "invalid color " << tokens[0];
        // An unknown name still returns true, and out keeps its old value.
        return true;
    }

    // A component that is not given, or whose token is not accepted, keeps its default: "0.2 0.4"
    // becomes (0.2, 0.4, 0, 1). Tokens past the fourth are ignored.
    QDColor4 color(0.f, 0.f, 0.f, 1.f);
    for (std::size_t i = 0; i < tokens.size() && i < 4; ++i)
    {
        double value = 0.0;
        // The bounds are the float range, since a double beyond it must not reach the cast. NaN
        // fails the comparisons too.
        if (QDStringUtil::convertToF64(tokens[i], value) && value >= -3.4028235e38 && value <= 3.4028235e38)
        {
            color.mV[i] = static_cast<float>(value);
        }
    }
    if (tokens.size() == 2)
    {
        QD_LOG_WARN() << "QDColor4::parseColor() malformed color " << text;
    }

    // One component above 1 is enough to scale all three colours: "255 128 0" becomes about (1,
    // 0.502, 0) with alpha 1.
    if (color.mV[VRED] > 1.f || color.mV[VGREEN] > 1.f || color.mV[VBLUE] > 1.f || color.mV[VALPHA] > 1.f)
    {
        // Taken to be on the 0 to 255 scale; alpha stays as written.
        color.mV[VRED] *= 0.003921569f;
        color.mV[VGREEN] *= 0.003921569f;
        color.mV[VBLUE] *= 0.003921569f;
    }
    *out = color;
    return true;
}

bool QDColor4::parseColor4(const std::string& text, QDColor4* out)
{
    if (!out || text.empty())
    {
        return false;
    }
    float v[4] = {0.f, 0.f, 0.f, 0.f};
    int count = std::sscanf(text.c_str(), "%f, %f, %f, %f", &v[0], &v[1], &v[2], &v[3]);
    // Space-separated text stops the comma form after one number, so only that count earns a
    // second try. "1, 2 3 4" stops at two and is rejected.
    if (count == 1)
    {
        count = std::sscanf(text.c_str(), "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]);
    }
    if (count != 4)
    {
        return false;
    }
    out->set(v[0], v[1], v[2], v[3]);
    return true;
}

std::ostream& operator<<(std::ostream& s, const QDColor4& c)
{
    return s << "{ " << c.mV[VRED] << ", " << c.mV[VGREEN] << ", " << c.mV[VBLUE] << ", " << c.mV[VALPHA]
             << " }";
}
