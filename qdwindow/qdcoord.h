#ifndef QD_QDCOORD_H
#define QD_QDCOORD_H

#include <cstdint>

// A pair of integer coordinates tagged with the space they are in.
template <typename CONVERSION> class QDCoord
{
public:
    using self_t = QDCoord<CONVERSION>;

    QDCoord() = default;
    QDCoord(std::int32_t x, std::int32_t y) : mX(x), mY(y) {}

    void set(std::int32_t x, std::int32_t y)
    {
        mX = x;
        mY = y;
    }

    bool operator==(const self_t& other) const { return mX == other.mX && mY == other.mY; }
    bool operator!=(const self_t& other) const { return !(*this == other); }

    std::int32_t mX = 0;
    std::int32_t mY = 0;
};

struct QD_COORD_TYPE_GL;
struct QD_COORD_TYPE_SCREEN;
struct QD_COORD_TYPE_WINDOW;

// The drawable: origin at the bottom-left corner, y up, in drawable pixels.
// Every mouse position given to the window callbacks is in this space.
using QDCoordGL = QDCoord<QD_COORD_TYPE_GL>;
// The desktop's coordinates as the window system reports them (y down).
using QDCoordScreen = QDCoord<QD_COORD_TYPE_SCREEN>;
// The window's content area; the windows of this library treat it as the
// same space as the drawable.
using QDCoordWindow = QDCoord<QD_COORD_TYPE_WINDOW>;
// The hub other coordinate spaces convert through; laid out as GL space.
using QDCoordCommon = QDCoord<QD_COORD_TYPE_GL>;

struct QD_COORD_TYPE_GL
{
};

struct QD_COORD_TYPE_SCREEN
{
};

// Window coordinates convert through the first live window.
struct QD_COORD_TYPE_WINDOW
{
    static QDCoordCommon convertToCommon(const QDCoordWindow& window_coord);
    static void convertFromCommon(const QDCoordCommon& from, QDCoordWindow& to);
};

#endif
