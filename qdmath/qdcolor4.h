/*
 * Holds a colour as four floats, with named constants and small inline operators; text parsing,
 * HSL and the QDSD and byte conversions are defined in qdcolor4.cpp. The setters and constructors
 * store what they are given without clamping, so brightness above 1 survives until a conversion
 * such as QDColor4U's clamps it. The overloads differ mainly in what they do to alpha: some copy
 * it, some set it to 1 and some leave it alone, so check that before swapping one for another.
 */
#ifndef QD_QDCOLOR4_H
#define QD_QDCOLOR4_H

#include <ostream>
#include <string>

#include "qdcolor3.h"
#include "qdcolor4u.h"
#include "qdmath.h"

// Declarations alone can use the incomplete type; code that calls the QDSD members needs qdsd.h as
// well.
class QDSD;

// Red, green, blue and alpha as floats, nominally 0 to 1; other values are
// kept. Default-constructed it is opaque black.
class QDColor4
{
public:
    // The constructors fill this by position while the setters go through VRED to VALPHA, so those
    // indices must be 0 to 3 in that order.
    float mV[4];

    // Declared const here and defined as inline constexpr below the class, because a constexpr
    // member of the class's own type can't be defined while the class is still incomplete.
    static const QDColor4 red;
    static const QDColor4 red1;
    static const QDColor4 red2;
    static const QDColor4 red3;
    static const QDColor4 red4;
    static const QDColor4 red5;
    static const QDColor4 green;
    static const QDColor4 green1;
    static const QDColor4 green2;
    static const QDColor4 green3;
    static const QDColor4 green4;
    static const QDColor4 green5;
    static const QDColor4 green6;
    static const QDColor4 blue;
    static const QDColor4 blue1;
    static const QDColor4 blue2;
    static const QDColor4 blue3;
    static const QDColor4 blue4;
    static const QDColor4 blue5;
    static const QDColor4 blue6;
    static const QDColor4 yellow;
    static const QDColor4 yellow1;
    static const QDColor4 yellow2;
    static const QDColor4 yellow3;
    static const QDColor4 yellow4;
    static const QDColor4 yellow5;
    static const QDColor4 yellow6;
    static const QDColor4 orange;
    static const QDColor4 orange1;
    static const QDColor4 orange2;
    static const QDColor4 orange3;
    static const QDColor4 orange4;
    static const QDColor4 orange5;
    static const QDColor4 orange6;
    static const QDColor4 magenta;
    static const QDColor4 magenta1;
    static const QDColor4 magenta2;
    static const QDColor4 magenta3;
    static const QDColor4 magenta4;
    static const QDColor4 purple;
    static const QDColor4 purple1;
    static const QDColor4 purple2;
    static const QDColor4 purple3;
    static const QDColor4 purple4;
    static const QDColor4 purple5;
    static const QDColor4 purple6;
    static const QDColor4 pink;
    static const QDColor4 pink1;
    static const QDColor4 pink2;
    static const QDColor4 cyan;
    static const QDColor4 cyan1;
    static const QDColor4 cyan2;
    static const QDColor4 cyan3;
    static const QDColor4 cyan4;
    static const QDColor4 cyan5;
    static const QDColor4 cyan6;
    static const QDColor4 grey;
    static const QDColor4 grey1;
    static const QDColor4 grey2;
    static const QDColor4 grey3;
    static const QDColor4 grey4;
    static const QDColor4 black;
    static const QDColor4 white;
    static const QDColor4 smoke;
    static const QDColor4 transparent;

    constexpr QDColor4() : mV{0.f, 0.f, 0.f, 1.f} {}
    // Leaving out a gives an opaque colour, so QDColor4(0.f, 0.f, 0.f) is black and not
    // transparent.
    constexpr QDColor4(float r, float g, float b, float a = 1.f) : mV{r, g, b, a} {}
    // Reads four floats, so v must not be null and must point at four elements; a three-float
    // array has to go through QDColor3.
    explicit QDColor4(const float* v) : mV{v[VRED], v[VGREEN], v[VBLUE], v[VALPHA]} {}
    // Alpha has no default here, so the caller has to choose one.
    QDColor4(const QDColor3& c, float a) : mV{c.mV[VRED], c.mV[VGREEN], c.mV[VBLUE], a} {}
    // Each byte multiplied by 1/255.
    explicit QDColor4(const QDColor4U& c) { setVec(c); }
    explicit QDColor4(const QDSD& sd);

    // Red, green and blue copied; alpha set to 1.
    QDColor4& operator=(const QDColor3& c)
    {
        set(c.mV[VRED], c.mV[VGREEN], c.mV[VBLUE], 1.f);
        return *this;
    }

    // Writes red, green, blue and alpha to elements 0 to 3, the layout that setValue reads back.
    QDSD getValue() const;
    void setValue(const QDSD& sd);

    // Leaving out a sets alpha to 1 and does not keep the old value; use the one-argument setVec
    // with a QDColor3 to keep it.
    void set(float r, float g, float b, float a = 1.f)
    {
        mV[VRED] = r;
        mV[VGREEN] = g;
        mV[VBLUE] = b;
        mV[VALPHA] = a;
    }
    void setVec(float r, float g, float b, float a = 1.f) { set(r, g, b, a); }
    // Goes through the implicit copy assignment, so alpha is copied too.
    void setVec(const QDColor4& c) { *this = c; }
    // Red, green and blue copied; alpha unchanged.
    void setVec(const QDColor3& c)
    {
        mV[VRED] = c.mV[VRED];
        mV[VGREEN] = c.mV[VGREEN];
        mV[VBLUE] = c.mV[VBLUE];
    }
    // Unlike the overload without a, this one replaces alpha.
    void setVec(const QDColor3& c, float a) { set(c.mV[VRED], c.mV[VGREEN], c.mV[VBLUE], a); }
    // All four bytes are converted, so the old alpha is lost.
    void setVec(const QDColor4U& c);
    void setAlpha(float a) { mV[VALPHA] = a; }
    // Alpha becomes 1 as well, so a transparent colour turns opaque; setToWhite does the same.
    void setToBlack() { set(0.f, 0.f, 0.f, 1.f); }
    void setToWhite() { set(1.f, 1.f, 1.f, 1.f); }

    // Hue, saturation and luminance of red, green and blue in [0, 1]; each
    // output is written only when its pointer is not null.
    void calcHSL(float* hue, float* saturation, float* luminance) const;
    // Red, green and blue from HSL; alpha unchanged.
    void setHSL(float hue, float saturation, float luminance);

    // A colour name or two to four numbers separated by commas and spaces;
    // false only when there is nothing to parse (see the definition).
    static bool parseColor(const std::string& text, QDColor4* out);
    // Exactly four floats, comma- or space-separated; out written only on
    // success.
    static bool parseColor4(const std::string& text, QDColor4* out);

    // The index is not checked: i must be 0 to 3.
    float operator[](int i) const { return mV[i]; }
    float& operator[](int i) { return mV[i]; }
};

// A new constant needs a declaration in the class, a definition here and, for parseColor to find
// it, a row in the name table in qdcolor4.cpp. Except for orange and grey, a family's plain name
// and its 1 variant hold the same value, so the two compare equal.
inline constexpr QDColor4 QDColor4::red{1.f, 0.f, 0.f, 1.f};
inline constexpr QDColor4 QDColor4::red1{1.f, 0.f, 0.f, 1.f};
inline constexpr QDColor4 QDColor4::red2{0.6f, 0.f, 0.f, 1.f};
inline constexpr QDColor4 QDColor4::red3{1.f, 0.2f, 0.2f, 1.f};
inline constexpr QDColor4 QDColor4::red4{0.5f, 0.1f, 0.1f, 1.f};
inline constexpr QDColor4 QDColor4::red5{0.8f, 0.1f, 0.f, 1.f};
inline constexpr QDColor4 QDColor4::green{0.f, 1.f, 0.f, 1.f};
inline constexpr QDColor4 QDColor4::green1{0.f, 1.f, 0.f, 1.f};
inline constexpr QDColor4 QDColor4::green2{0.f, 0.6f, 0.f, 1.f};
inline constexpr QDColor4 QDColor4::green3{0.f, 0.4f, 0.f, 1.f};
inline constexpr QDColor4 QDColor4::green4{0.f, 1.f, 0.4f, 1.f};
inline constexpr QDColor4 QDColor4::green5{0.2f, 0.6f, 0.4f, 1.f};
inline constexpr QDColor4 QDColor4::green6{0.4f, 0.6f, 0.2f, 1.f};
inline constexpr QDColor4 QDColor4::blue{0.f, 0.f, 1.f, 1.f};
inline constexpr QDColor4 QDColor4::blue1{0.f, 0.f, 1.f, 1.f};
inline constexpr QDColor4 QDColor4::blue2{0.f, 0.4f, 1.f, 1.f};
inline constexpr QDColor4 QDColor4::blue3{0.2f, 0.2f, 0.8f, 1.f};
inline constexpr QDColor4 QDColor4::blue4{0.f, 0.f, 0.6f, 1.f};
inline constexpr QDColor4 QDColor4::blue5{0.4f, 0.2f, 1.f, 1.f};
inline constexpr QDColor4 QDColor4::blue6{0.4f, 0.5f, 1.f, 1.f};
inline constexpr QDColor4 QDColor4::yellow{1.f, 1.f, 0.f, 1.f};
inline constexpr QDColor4 QDColor4::yellow1{1.f, 1.f, 0.f, 1.f};
inline constexpr QDColor4 QDColor4::yellow2{0.6f, 0.6f, 0.f, 1.f};
inline constexpr QDColor4 QDColor4::yellow3{0.8f, 1.f, 0.2f, 1.f};
inline constexpr QDColor4 QDColor4::yellow4{1.f, 1.f, 0.4f, 1.f};
inline constexpr QDColor4 QDColor4::yellow5{0.6f, 0.4f, 0.2f, 1.f};
inline constexpr QDColor4 QDColor4::yellow6{1.f, 0.8f, 0.4f, 1.f};
// Differs from orange1, which has green 0.8, so the two names are not interchangeable.
inline constexpr QDColor4 QDColor4::orange{1.f, 0.5f, 0.f, 1.f};
inline constexpr QDColor4 QDColor4::orange1{1.f, 0.8f, 0.f, 1.f};
inline constexpr QDColor4 QDColor4::orange2{1.f, 0.6f, 0.f, 1.f};
inline constexpr QDColor4 QDColor4::orange3{1.f, 0.4f, 0.2f, 1.f};
inline constexpr QDColor4 QDColor4::orange4{0.8f, 0.4f, 0.f, 1.f};
inline constexpr QDColor4 QDColor4::orange5{0.9f, 0.5f, 0.f, 1.f};
inline constexpr QDColor4 QDColor4::orange6{1.f, 0.8f, 0.2f, 1.f};
inline constexpr QDColor4 QDColor4::magenta{1.f, 0.f, 1.f, 1.f};
inline constexpr QDColor4 QDColor4::magenta1{1.f, 0.f, 1.f, 1.f};
inline constexpr QDColor4 QDColor4::magenta2{0.6f, 0.2f, 0.4f, 1.f};
inline constexpr QDColor4 QDColor4::magenta3{1.f, 0.4f, 0.6f, 1.f};
inline constexpr QDColor4 QDColor4::magenta4{1.f, 0.2f, 0.8f, 1.f};
inline constexpr QDColor4 QDColor4::purple{0.6f, 0.2f, 0.8f, 1.f};
inline constexpr QDColor4 QDColor4::purple1{0.6f, 0.2f, 0.8f, 1.f};
inline constexpr QDColor4 QDColor4::purple2{0.8f, 0.2f, 1.f, 1.f};
inline constexpr QDColor4 QDColor4::purple3{0.6f, 0.f, 1.f, 1.f};
inline constexpr QDColor4 QDColor4::purple4{0.4f, 0.f, 0.8f, 1.f};
inline constexpr QDColor4 QDColor4::purple5{0.6f, 0.f, 0.8f, 1.f};
inline constexpr QDColor4 QDColor4::purple6{0.8f, 0.f, 0.6f, 1.f};
inline constexpr QDColor4 QDColor4::pink{1.f, 0.5f, 0.8f, 1.f};
inline constexpr QDColor4 QDColor4::pink1{1.f, 0.5f, 0.8f, 1.f};
inline constexpr QDColor4 QDColor4::pink2{1.f, 0.8f, 0.9f, 1.f};
inline constexpr QDColor4 QDColor4::cyan{0.f, 1.f, 1.f, 1.f};
inline constexpr QDColor4 QDColor4::cyan1{0.f, 1.f, 1.f, 1.f};
inline constexpr QDColor4 QDColor4::cyan2{0.4f, 0.8f, 0.8f, 1.f};
inline constexpr QDColor4 QDColor4::cyan3{0.f, 1.f, 0.6f, 1.f};
inline constexpr QDColor4 QDColor4::cyan4{0.6f, 1.f, 1.f, 1.f};
inline constexpr QDColor4 QDColor4::cyan5{0.2f, 0.6f, 1.f, 1.f};
inline constexpr QDColor4 QDColor4::cyan6{0.2f, 0.6f, 0.6f, 1.f};
inline constexpr QDColor4 QDColor4::grey{0.5f, 0.5f, 0.5f, 1.f};
// The numbered greys run from light to dark, 0.8 down to 0.3; plain grey at 0.5 falls between
// grey2 and grey3.
inline constexpr QDColor4 QDColor4::grey1{0.8f, 0.8f, 0.8f, 1.f};
inline constexpr QDColor4 QDColor4::grey2{0.6f, 0.6f, 0.6f, 1.f};
inline constexpr QDColor4 QDColor4::grey3{0.4f, 0.4f, 0.4f, 1.f};
inline constexpr QDColor4 QDColor4::grey4{0.3f, 0.3f, 0.3f, 1.f};
inline constexpr QDColor4 QDColor4::black{0.f, 0.f, 0.f, 1.f};
inline constexpr QDColor4 QDColor4::white{1.f, 1.f, 1.f, 1.f};
// The same red, green and blue as grey, at half alpha. This and transparent are the constants
// whose alpha is below 1.
inline constexpr QDColor4 QDColor4::smoke{0.5f, 0.5f, 0.5f, 0.5f};
// parseColor has no row for this name; the text "clear" gives the same four zeros.
inline constexpr QDColor4 QDColor4::transparent{0.f, 0.f, 0.f, 0.f};

// Exact comparison with no tolerance. A colour that has been through bytes can come back unequal:
// 0.5 is stored as 128 and returns as about 0.502. A NaN component makes a colour unequal even to
// itself.
inline bool operator==(const QDColor4& a, const QDColor4& b)
{
    return a.mV[VRED] == b.mV[VRED] && a.mV[VGREEN] == b.mV[VGREEN] && a.mV[VBLUE] == b.mV[VBLUE] &&
           a.mV[VALPHA] == b.mV[VALPHA];
}

// Defined through == so that the two can't disagree, NaN included.
inline bool operator!=(const QDColor4& a, const QDColor4& b)
{
    return !(a == b);
}

// Compares red, green and blue only.
inline bool operator!=(const QDColor4& a, const QDColor3& b)
{
    // Both QDColor4::grey and QDColor4::smoke give false against QDColor3::grey, although their
    // alphas differ.
    return a.mV[VRED] != b.mV[VRED] || a.mV[VGREEN] != b.mV[VGREEN] || a.mV[VBLUE] != b.mV[VBLUE];
}

// Scales brightness and carries alpha over unchanged: (0.4, 0.2, 0, 0.5) * 2 gives (0.8, 0.4, 0,
// 0.5). Nothing is clamped, so white * 2 holds 2 in each colour channel.
inline QDColor4 operator*(const QDColor4& a, float k)
{
    return QDColor4(a.mV[VRED] * k, a.mV[VGREEN] * k, a.mV[VBLUE] * k, a.mV[VALPHA]);
}

// Blends alpha along with the colours: red to blue at u 0.25 gives (0.75, 0, 0.25, 1). u is not
// clamped, so values outside 0 to 1 run past a or b.
inline QDColor4 lerp(const QDColor4& a, const QDColor4& b, float u)
{
    return QDColor4(
        a.mV[VRED] + (b.mV[VRED] - a.mV[VRED]) * u, a.mV[VGREEN] + (b.mV[VGREEN] - a.mV[VGREEN]) * u,
        a.mV[VBLUE] + (b.mV[VBLUE] - a.mV[VBLUE]) * u, a.mV[VALPHA] + (b.mV[VALPHA] - a.mV[VALPHA]) * u);
}

// "{ red, green, blue, alpha }" with the stream's number formatting.
std::ostream& operator<<(std::ostream& s, const QDColor4& c);

#endif
