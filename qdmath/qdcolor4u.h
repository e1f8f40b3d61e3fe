/*
 * Holds a colour in four bytes, with conversion from the float colour, packing into one 32-bit
 * integer and parsing from text. Alpha defaults to 255, so a colour is opaque unless the caller
 * says otherwise.
 */
#ifndef QD_QDCOLOR4U_H
#define QD_QDCOLOR4U_H

#include <cstdint>
#include <ostream>
#include <string>

#include "qdmath.h"

class QDSD;
class QDColor4;

// Red, green, blue and alpha as unsigned bytes: the packed colour.
class QDColor4U
{
public:
    std::uint8_t mV[4];

    static const QDColor4U white;
    static const QDColor4U black;

    // Opaque black, the same value as the black constant.
    constexpr QDColor4U() : mV{0, 0, 0, 255} {}
    constexpr QDColor4U(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) : mV{r, g, b, a}
    {
    }
    // Each component scaled by 255, rounded and clamped to 0..255.
    explicit QDColor4U(const QDColor4& c);

    QDSD getValue() const;

    void set(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
    {
        mV[VRED] = r;
        mV[VGREEN] = g;
        mV[VBLUE] = b;
        mV[VALPHA] = a;
    }
    void setVec(const QDColor4U& c) { *this = c; }
    void setVecScaleClamp(const QDColor4& c);

    // Red goes in the lowest byte and alpha in the highest: (1, 2, 3, 4) packs to 0x04030201. The
    // shifts fix this integer value on any machine, but its byte order in memory follows the
    // machine's.
    std::uint32_t asRGBA() const
    {
        return std::uint32_t(mV[VRED]) | (std::uint32_t(mV[VGREEN]) << 8) | (std::uint32_t(mV[VBLUE]) << 16) |
               (std::uint32_t(mV[VALPHA]) << 24);
    }

    // Four integers 0 to 255, comma- or space-separated; out is written only
    // on success.
    static bool parseColor4U(const std::string& text, QDColor4U* out);

    // The index is not checked: i must be 0 to 3.
    std::uint8_t operator[](int i) const { return mV[i]; }
    std::uint8_t& operator[](int i) { return mV[i]; }
};

inline constexpr QDColor4U QDColor4U::white{255, 255, 255, 255};
inline constexpr QDColor4U QDColor4U::black{0, 0, 0, 255};

inline bool operator==(const QDColor4U& a, const QDColor4U& b)
{
    return a.mV[0] == b.mV[0] && a.mV[1] == b.mV[1] && a.mV[2] == b.mV[2] && a.mV[3] == b.mV[3];
}

inline bool operator!=(const QDColor4U& a, const QDColor4U& b)
{
    return !(a == b);
}

std::ostream& operator<<(std::ostream& s, const QDColor4U& c);

#endif
