/*
 * Provides a recorder that stands in for the application behind a window. Each callback passes its
 * name and arguments to record, which appends one line to mCalls, and then returns an answer the
 * test can mostly choose through a member. Tests compare mCalls as a whole, so the wording and
 * field order of the lines are a contract with the expected strings in the tests. The window
 * pointer is left out of the lines, since its value would differ from run to run.
 */
#ifndef QD_QDWINDOWTESTSUPPORT_H
#define QD_QDWINDOWTESTSUPPORT_H

#include "qdwindowcallbacks.h"

#include <sstream>
#include <string>
#include <vector>

// Callbacks that write every call as one line of text, so that a test
// compares the whole conversation at once.
class RecordingCallbacks : public QDWindowCallbacks
{
public:
    std::vector<std::string> mCalls;
    // The answer of the key, character and mouse button callbacks; activation and screen changes
    // return true whatever it says.
    bool mHandled = true;
    // Set to false to refuse a close request.
    bool mAllowClose = true;
    // The answer to each drag and drop call, to be set before the call is made.
    DropVerdict mVerdict = DROP_NONE;

    // The fold writes a space before each argument, and bools print as 0 or 1: "keydown" with 83,
    // 1 and false becomes "keydown 83 1 0". A call without arguments is just its name, so the text
    // up to the first space names the kind of call.
    template <typename... ARGS> void record(const char* name, ARGS... args)
    {
        std::ostringstream out;
        out << name;
        ((out << ' ' << args), ...);
        mCalls.push_back(out.str());
    }

    // There is no space after the comma, so a position stays a single field of the line.
    static std::string pos(const QDCoordGL& p) { return std::to_string(p.mX) + "," + std::to_string(p.mY); }

    bool handleTranslatedKeyDown(KEY key, MASK mask, bool repeated) override
    {
        // The cast prints the key as a number even if KEY is a character type.
        record("keydown", int(key), mask, repeated);
        return mHandled;
    }
    bool handleTranslatedKeyUp(KEY key, MASK mask) override
    {
        record("keyup", int(key), mask);
        return mHandled;
    }
    void handleScanKey(KEY key, bool down, bool up, bool level) override
    {
        record("scan", int(key), down, up, level);
    }
    bool handleUnicodeChar(qdwchar c, MASK mask) override
    {
        // The cast makes the stream print the code in decimal, such as 233 for U+00E9.
        record("char", static_cast<unsigned long>(c), mask);
        return mHandled;
    }
    bool handleMouseDown(QDWindow*, QDCoordGL p, MASK mask) override
    {
        record("ldown", pos(p), mask);
        return mHandled;
    }
    bool handleMouseUp(QDWindow*, QDCoordGL p, MASK mask) override
    {
        record("lup", pos(p), mask);
        return mHandled;
    }
    bool handleDoubleClick(QDWindow*, QDCoordGL p, MASK mask) override
    {
        record("double", pos(p), mask);
        return mHandled;
    }
    bool handleRightMouseDown(QDWindow*, QDCoordGL p, MASK mask) override
    {
        record("rdown", pos(p), mask);
        return mHandled;
    }
    bool handleRightMouseUp(QDWindow*, QDCoordGL p, MASK mask) override
    {
        record("rup", pos(p), mask);
        return mHandled;
    }
    bool handleMiddleMouseDown(QDWindow*, QDCoordGL p, MASK mask) override
    {
        record("mdown", pos(p), mask);
        return mHandled;
    }
    bool handleMiddleMouseUp(QDWindow*, QDCoordGL p, MASK mask) override
    {
        record("mup", pos(p), mask);
        return mHandled;
    }
    bool handleOtherMouseDown(QDWindow*, QDCoordGL p, MASK mask, std::int32_t button) override
    {
        // The button number comes last, which tells the extra buttons apart although they share
        // this callback.
        record("odown", pos(p), mask, button);
        return mHandled;
    }
    bool handleOtherMouseUp(QDWindow*, QDCoordGL p, MASK mask, std::int32_t button) override
    {
        record("oup", pos(p), mask, button);
        return mHandled;
    }
    void handleMouseMove(QDWindow*, QDCoordGL p, MASK mask) override { record("move", pos(p), mask); }
    void handleMouseDragged(QDWindow*, QDCoordGL p, MASK mask) override { record("drag", pos(p), mask); }
    void handleMouseLeave(QDWindow*) override { record("leave"); }
    void handleScrollWheel(QDWindow*, std::int32_t clicks) override { record("wheel", clicks); }
    void handleScrollHWheel(QDWindow*, std::int32_t clicks) override { record("hwheel", clicks); }
    void handleResize(QDWindow*, std::int32_t w, std::int32_t h) override { record("resize", w, h); }
    void handleFocus(QDWindow*) override { record("focus"); }
    void handleFocusLost(QDWindow*) override { record("focuslost"); }
    bool handleActivate(QDWindow*, bool activated) override
    {
        record("activate", activated);
        return true;
    }
    bool handleCloseRequest(QDWindow*) override
    {
        record("closerequest");
        return mAllowClose;
    }
    void handleQuit(QDWindow*) override { record("quit"); }
    bool handleWindowDidChangeScreen(QDWindow*) override
    {
        record("screen");
        return true;
    }
    DropVerdict handleDragNDrop(QDWindow*, QDCoordGL, MASK mask, DragNDropAction action,
                                const std::string& data) override
    {
        // The drop position is not written, so a test can't check it through this line.
        record("dnd", mask, int(action), data);
        return mVerdict;
    }
};

#endif
