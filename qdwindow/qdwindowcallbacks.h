/*
 * Declares the interface through which a window tells the application about keys, mouse, focus,
 * size, drag and drop and its other events. The application derives from it and overrides what it
 * needs, while the defaults cover the rest. Most calls name the window they come from; the
 * keyboard and translation calls do not. Some results steer what follows, such as the answer to a
 * close request or the verdict on a drag, so they are more than a report.
 */
#ifndef QD_QDWINDOWCALLBACKS_H
#define QD_QDWINDOWCALLBACKS_H

#include "qdcoord.h"
#include "qdkeyboard.h"
#include "qdstring.h"

#include <cstdint>
#include <map>
#include <string>

// A forward declaration is enough, because windows appear here only as pointers.
class QDWindow;

// What a window reports to the application. Every operation has a default;
// a true result means "handled". Positions are GL coordinates.
class QDWindowCallbacks
{
public:
    // Lets an application object be deleted through a pointer to this base.
    virtual ~QDWindowCallbacks() = default;

    virtual bool handleTranslatedKeyDown(KEY key, MASK mask, bool repeated);
    virtual bool handleTranslatedKeyUp(KEY key, MASK mask);
    // Takes three separate flags for the key's state and returns nothing, so unlike the translated
    // key handlers it cannot report a key as handled.
    virtual void handleScanKey(KEY key, bool key_down, bool key_up, bool key_level);
    // Delivers text one character per call, apart from the key handlers, which carry a KEY and no
    // text.
    virtual bool handleUnicodeChar(qdwchar uni_char, MASK mask);

    virtual bool handleMouseDown(QDWindow* window, QDCoordGL pos, MASK mask);
    virtual bool handleMouseUp(QDWindow* window, QDCoordGL pos, MASK mask);
    virtual void handleMouseLeave(QDWindow* window);
    // True lets handleQuit follow.
    virtual bool handleCloseRequest(QDWindow* window);
    virtual void handleQuit(QDWindow* window);
    virtual bool handleRightMouseDown(QDWindow* window, QDCoordGL pos, MASK mask);
    virtual bool handleRightMouseUp(QDWindow* window, QDCoordGL pos, MASK mask);
    virtual bool handleMiddleMouseDown(QDWindow* window, QDCoordGL pos, MASK mask);
    virtual bool handleMiddleMouseUp(QDWindow* window, QDCoordGL pos, MASK mask);
    // Buttons beyond the middle one; the number counts from 1 for the left.
    virtual bool handleOtherMouseDown(QDWindow* window, QDCoordGL pos, MASK mask, std::int32_t button);
    // Uses the numbering of the press. EMouseClickType starts at 0 for the left button, so its
    // values cannot be passed here unchanged.
    virtual bool handleOtherMouseUp(QDWindow* window, QDCoordGL pos, MASK mask, std::int32_t button);
    virtual bool handleActivate(QDWindow* window, bool activated);
    virtual bool handleActivateApp(QDWindow* window, bool activating);
    virtual void handleMouseMove(QDWindow* window, QDCoordGL pos, MASK mask);
    virtual void handleMouseDragged(QDWindow* window, QDCoordGL pos, MASK mask);
    // Carries neither a position nor a modifier mask; a handler that needs the pointer's place has
    // to get it elsewhere, for example from the last handleMouseMove.
    virtual void handleScrollWheel(QDWindow* window, std::int32_t clicks);
    virtual void handleScrollHWheel(QDWindow* window, std::int32_t clicks);
    virtual void handleResize(QDWindow* window, std::int32_t width, std::int32_t height);
    virtual void handleFocus(QDWindow* window);
    virtual void handleFocusLost(QDWindow* window);
    virtual void handleMenuSelect(QDWindow* window, std::int32_t menu_item);
    virtual bool handlePaint(QDWindow* window, std::int32_t x, std::int32_t y, std::int32_t width,
                             std::int32_t height);
    virtual bool handleDoubleClick(QDWindow* window, QDCoordGL pos, MASK mask);
    virtual void handleWindowBlock(QDWindow* window);
    virtual void handleWindowUnblock(QDWindow* window);
    // The pointer is untyped and comes without a size, so a handler has only data_type to tell it
    // how to read the data.
    virtual void handleDataCopy(QDWindow* window, std::int32_t data_type, void* data);
    virtual bool handleTimerEvent(QDWindow* window);
    virtual bool handleDeviceChange(QDWindow* window);
    virtual bool handleDPIChanged(QDWindow* window, float ui_scale_factor, std::int32_t window_width,
                                  std::int32_t window_height);
    virtual bool handleWindowDidChangeScreen(QDWindow* window);

    enum DragNDropAction
    {
        DRAG_ENTER = 0,
        DRAG_TRACK = 1,
        DRAG_EXIT = 2,
        DRAG_DROP = 3
    };

    // The answer to a drag event. DROP_NONE is 0, so a verdict tested as a condition is false
    // exactly when nothing is accepted.
    enum DropVerdict
    {
        DROP_NONE = 0,
        DROP_CONSUMED = 1,
        DROP_COPY = 2,
        DROP_NAVIGATE = 3
    };

    // One handler serves all stages of a drag, so an override must look at action before it acts
    // on the data; otherwise it would act on DRAG_ENTER or DRAG_TRACK as if the item had been
    // dropped.
    virtual DropVerdict handleDragNDrop(QDWindow* window, QDCoordGL pos, MASK mask, DragNDropAction action,
                                        const std::string& data);
    virtual void handlePingWatchdog(QDWindow* window, const char* msg);
    virtual void handlePauseWatchdog(QDWindow* window);
    virtual void handleResumeWatchdog(QDWindow* window);

    // Overriding just one of these two overloads hides the other in the derived class, so calls
    // through that type need a using declaration or both overrides.
    virtual std::string translateString(const char* tag);
    virtual std::string translateString(const char* tag, const std::map<std::string, std::string>& args);
};

#endif
