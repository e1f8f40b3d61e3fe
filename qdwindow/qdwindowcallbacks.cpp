/*
 * Supplies the default behaviour of every window callback, so that an application overrides only
 * the events it cares about. The boolean handlers answer false, meaning not handled, except
 * handleCloseRequest, which agrees to the close. The others do nothing or return an empty result,
 * and handleFocus also logs a warning. No state is kept between calls.
 */
#include "qdwindowcallbacks.h"

#include "qderror.h"

bool QDWindowCallbacks::handleTranslatedKeyDown(KEY, MASK, bool)
{
    return false;
}

bool QDWindowCallbacks::handleTranslatedKeyUp(KEY, MASK)
{
    return false;
}

void QDWindowCallbacks::handleScanKey(KEY, bool, bool, bool)
{
}

bool QDWindowCallbacks::handleUnicodeChar(qdwchar, MASK)
{
    return false;
}

bool QDWindowCallbacks::handleMouseDown(QDWindow*, QDCoordGL, MASK)
{
    return false;
}

bool QDWindowCallbacks::handleMouseUp(QDWindow*, QDCoordGL, MASK)
{
    return false;
}

void QDWindowCallbacks::handleMouseLeave(QDWindow*)
{
}

// Answers true, so a close is allowed unless an override objects. The default handleQuit does
// nothing, so actually ending the application is left to an override of that one.
bool QDWindowCallbacks::handleCloseRequest(QDWindow*)
{
    return true;
}

void QDWindowCallbacks::handleQuit(QDWindow*)
{
}

bool QDWindowCallbacks::handleRightMouseDown(QDWindow*, QDCoordGL, MASK)
{
    return false;
}

bool QDWindowCallbacks::handleRightMouseUp(QDWindow*, QDCoordGL, MASK)
{
    return false;
}

bool QDWindowCallbacks::handleMiddleMouseDown(QDWindow*, QDCoordGL, MASK)
{
    return false;
}

bool QDWindowCallbacks::handleMiddleMouseUp(QDWindow*, QDCoordGL, MASK)
{
    return false;
}

// The button number is ignored along with the rest, so every extra button counts as not handled
// until this is overridden.
bool QDWindowCallbacks::handleOtherMouseDown(QDWindow*, QDCoordGL, MASK, std::int32_t)
{
    return false;
}

bool QDWindowCallbacks::handleOtherMouseUp(QDWindow*, QDCoordGL, MASK, std::int32_t)
{
    return false;
}

bool QDWindowCallbacks::handleActivate(QDWindow*, bool)
{
    return false;
}

bool QDWindowCallbacks::handleActivateApp(QDWindow*, bool)
{
    return false;
}

void QDWindowCallbacks::handleMouseMove(QDWindow*, QDCoordGL, MASK)
{
}

void QDWindowCallbacks::handleMouseDragged(QDWindow*, QDCoordGL, MASK)
{
}

void QDWindowCallbacks::handleScrollWheel(QDWindow*, std::int32_t)
{
}

void QDWindowCallbacks::handleScrollHWheel(QDWindow*, std::int32_t)
{
}

void QDWindowCallbacks::handleResize(QDWindow*, std::int32_t, std::int32_t)
{
}

// The warning shows that a focus event reached the default; an override that does not call the
// base leaves it out. Losing the focus is not logged.
void QDWindowCallbacks::handleFocus(QDWindow*)
{
    QD_LOG_WARN("COCOA") << "Called handleFocus proto";
}

void QDWindowCallbacks::handleFocusLost(QDWindow*)
{
}

void QDWindowCallbacks::handleMenuSelect(QDWindow*, std::int32_t)
{
}

bool QDWindowCallbacks::handlePaint(QDWindow*, std::int32_t, std::int32_t, std::int32_t, std::int32_t)
{
    return false;
}

bool QDWindowCallbacks::handleDoubleClick(QDWindow*, QDCoordGL, MASK)
{
    return false;
}

void QDWindowCallbacks::handleWindowBlock(QDWindow*)
{
}

void QDWindowCallbacks::handleWindowUnblock(QDWindow*)
{
}

// The data pointer is neither read nor freed here.
void QDWindowCallbacks::handleDataCopy(QDWindow*, std::int32_t, void*)
{
}

bool QDWindowCallbacks::handleTimerEvent(QDWindow*)
{
    return false;
}

bool QDWindowCallbacks::handleDeviceChange(QDWindow*)
{
    return false;
}

bool QDWindowCallbacks::handleDPIChanged(QDWindow*, float, std::int32_t, std::int32_t)
{
    return false;
}

bool QDWindowCallbacks::handleWindowDidChangeScreen(QDWindow*)
{
    return false;
}

// The same verdict is given for every action, DRAG_DROP included, so nothing is accepted by
// default.
QDWindowCallbacks::DropVerdict QDWindowCallbacks::handleDragNDrop(QDWindow*, QDCoordGL, MASK, DragNDropAction,
                                                                  const std::string&)
{
    return DROP_NONE;
}

void QDWindowCallbacks::handlePingWatchdog(QDWindow*, const char*)
{
}

void QDWindowCallbacks::handlePauseWatchdog(QDWindow*)
{
}

void QDWindowCallbacks::handleResumeWatchdog(QDWindow*)
{
}

// Returns an empty string and not the tag, so a caller that shows the result shows no text until
// this is overridden.
std::string QDWindowCallbacks::translateString(const char*)
{
    return std::string();
}

// The arguments are dropped too; this overload does not forward to the one without them, so each
// has to be overridden separately.
std::string QDWindowCallbacks::translateString(const char*, const std::map<std::string, std::string>&)
{
    return std::string();
}
