/*
 * Turns one generic click, given as a type and a direction, into a call of the matching per-button
 * virtual on the same object and hands that handler's result back unchanged.
 */
#include "qdmousehandler.h"

#include "qderror.h"

bool QDMouseHandler::handleAnyMouseClick(std::int32_t x, std::int32_t y, MASK mask, EMouseClickType clicktype,
                                         bool down)
{
    switch (clicktype)
    {
    case CLICK_LMB:
        return down ? handleMouseDown(x, y, mask) : handleMouseUp(x, y, mask);
    case CLICK_MMB:
        return down ? handleMiddleMouseDown(x, y, mask) : handleMiddleMouseUp(x, y, mask);
    case CLICK_RMB:
        return down ? handleRightMouseDown(x, y, mask) : handleRightMouseUp(x, y, mask);
    // The direction is not looked at here, so a call with down false reaches handleDoubleClick as
    // well.
    case CLICK_DOUBLE_LMB:
        return handleDoubleClick(x, y, mask);
    // The enum counts from 0, so CLICK_MB4, value 3, is logged as button 4.
    case CLICK_MB4:
    case CLICK_MB5:
        // Only an override of this dispatch handles the extra buttons.
        QD_LOG_INFO() << "Handle mouse button " << (static_cast<int>(clicktype) + 1)
                      << (down ? " down." : " up.");
        return false;
    default:
        QD_LOG_WARN() << "Unhandled enum.";
        return false;
    }
}
