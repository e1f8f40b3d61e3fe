#ifndef QD_QDCOLOR3_H
#define QD_QDCOLOR3_H

#include <ostream>

#include "qdmath.h"

class QDSD;
class QDColor4;

// Red, green and blue as floats, nominally 0 to 1; other values are kept.
class QDColor3
{
public:
    float mV[3];

    static const QDColor3 white;
    static const QDColor3 black;
    static const QDColor3 grey;

    constexpr QDColor3() : mV{0.f, 0.f, 0.f} {}
    constexpr QDColor3(float r, float g, float b) : mV{r, g, b} {}
    explicit QDColor3(const float* v) : mV{v[VRED], v[VGREEN], v[VBLUE]} {}
    explicit QDColor3(const QDColor4& c);
    explicit QDColor3(const QDSD& sd);

    QDColor3& operator=(const QDColor4& c);

    QDSD getValue() const;
    void setValue(const QDSD& sd);

    void set(float r, float g, float b)
    {
        mV[VRED] = r;
        mV[VGREEN] = g;
        mV[VBLUE] = b;
    }
    void setVec(float r, float g, float b) { set(r, g, b); }
    void setVec(const QDColor3& c) { *this = c; }
    void setToBlack() { set(0.f, 0.f, 0.f); }
    void setToWhite() { set(1.f, 1.f, 1.f); }

    // Hue, saturation and luminance in [0, 1]; each output is written only
    // when its pointer is not null.
    void calcHSL(float* hue, float* saturation, float* luminance) const;

    float operator[](int i) const { return mV[i]; }
    float& operator[](int i) { return mV[i]; }
};

inline constexpr QDColor3 QDColor3::white{1.f, 1.f, 1.f};
inline constexpr QDColor3 QDColor3::black{0.f, 0.f, 0.f};
inline constexpr QDColor3 QDColor3::grey{0.5f, 0.5f, 0.5f};

inline bool operator==(const QDColor3& a, const QDColor3& b)
{
    return a.mV[VRED] == b.mV[VRED] && a.mV[VGREEN] == b.mV[VGREEN] && a.mV[VBLUE] == b.mV[VBLUE];
}

inline bool operator!=(const QDColor3& a, const QDColor3& b)
{
    return !(a == b);
}

// HSL of a red, green, blue triple, shared by the colour types; each output is
// written only when its pointer is not null.
void qd_calc_hsl(float red, float green, float blue, float* hue, float* saturation, float* luminance);

std::ostream& operator<<(std::ostream& s, const QDColor3& c);

#endif
