/*
 * Defines the interface through which mouse input is delivered, together with the click types that
 * name a button. A caller either calls a per-button handler directly or goes through
 * handleAnyMouseClick, which picks one of them. That dispatch is the one operation with a body
 * here; the other operations are pure virtual, so a concrete handler has to supply them all.
 */
#ifndef QD_QDMOUSEHANDLER_H
#define QD_QDMOUSEHANDLER_H

#include "qdkeyboard.h"

#include <cstdint>
#include <string>

// Values after CLICK_LMB follow by one, up to 5 for CLICK_DOUBLE_LMB. handleAnyMouseClick logs
// value plus one as the button number, so reordering the entries changes what it reports.
enum EMouseClickType
{
    // Stands for no button; handleAnyMouseClick has no case for it, so it ends in the warning and
    // a false result.
    CLICK_NONE = -1,
    CLICK_LMB = 0,
    CLICK_MMB,
    CLICK_RMB,
    CLICK_MB4,
    CLICK_MB5,
    CLICK_DOUBLE_LMB
};

// Everything that takes mouse input. Coordinates are in the handler's local
// space; a true result means the event was handled.
class QDMouseHandler
{
public:
    QDMouseHandler() = default;
    virtual ~QDMouseHandler() = default;

    // Calls the per-button handler that matches a click type and direction.
    virtual bool handleAnyMouseClick(std::int32_t x, std::int32_t y, MASK mask, EMouseClickType clicktype,
                                     bool down);
    virtual bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) = 0;
    virtual bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) = 0;
    virtual bool handleMiddleMouseDown(std::int32_t x, std::int32_t y, MASK mask) = 0;
    virtual bool handleMiddleMouseUp(std::int32_t x, std::int32_t y, MASK mask) = 0;
    virtual bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) = 0;
    virtual bool handleRightMouseUp(std::int32_t x, std::int32_t y, MASK mask) = 0;
    virtual bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) = 0;
    virtual bool handleHover(std::int32_t x, std::int32_t y, MASK mask) = 0;
    virtual bool handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) = 0;
    virtual bool handleScrollHWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) = 0;
    virtual bool handleToolTip(std::int32_t x, std::int32_t y, MASK mask) = 0;
    // Returns a reference, so an implementation must hand out a string that outlives the call,
    // such as a member, and not a local.
    virtual const std::string& getName() const = 0;
    virtual void onMouseCaptureLost() = 0;
    virtual void screenPointToLocal(std::int32_t screen_x, std::int32_t screen_y, std::int32_t* local_x,
                                    std::int32_t* local_y) const = 0;
    virtual void localPointToScreen(std::int32_t local_x, std::int32_t local_y, std::int32_t* screen_x,
                                    std::int32_t* screen_y) const = 0;
    virtual bool hasMouseCapture() = 0;
};

#endif
