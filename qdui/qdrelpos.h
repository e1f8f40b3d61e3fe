#ifndef QD_QDRELPOS_H
#define QD_QDRELPOS_H

#include <cstdint>
#include <string>

// A side or corner of a rectangle, as side flags.
struct QDRelPos
{
    enum Location : std::uint32_t
    {
        CENTER = 0,
        LEFT = 1 << 0,
        RIGHT = 1 << 1,
        TOP = 1 << 2,
        BOTTOM = 1 << 3,
        TOP_LEFT = TOP | LEFT,
        TOP_RIGHT = TOP | RIGHT,
        BOTTOM_LEFT = BOTTOM | LEFT,
        BOTTOM_RIGHT = BOTTOM | RIGHT
    };

    // The location of an XUI value name ("center", "top_left", ...); false
    // for an unknown name, leaving the location alone.
    static bool fromName(const std::string& name, Location& location);
};

#endif
