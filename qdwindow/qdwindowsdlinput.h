#ifndef QD_QDWINDOWSDLINPUT_H
#define QD_QDWINDOWSDLINPUT_H

#include "qdcoord.h"
#include "qdkeyboard.h"
#include "qdpreeditor.h"
#include "qdsd.h"
#include "qdstring.h"
#include "qdtimer.h"
#include "qdwindowcallbacks.h"

#include <SDL_events.h>

#include <cstdint>
#include <string>

class QDWindow;

// Tells a double click from two single ones: a left press within the interval
// and radius of the previous one. The press that completes a double click
// starts afresh, so a third press is a single one again. Times come from
// QDTimer, so a test clock drives it.
class QDDoubleClickTracker
{
public:
    static constexpr float sDefaultInterval = 0.5f;
    static constexpr std::int32_t sDefaultRadius = 4;

    // True when this press completes a double click.
    bool press(const QDCoordGL& pos);
    void reset() { mHavePrevious = false; }
    void setInterval(float seconds) { mInterval = seconds; }
    void setRadius(std::int32_t pixels) { mRadius = pixels; }

private:
    QDTimer mSincePrevious;
    QDCoordGL mPrevious;
    bool mHavePrevious = false;
    float mInterval = sDefaultInterval;
    std::int32_t mRadius = sDefaultRadius;
};

// The raw key event being handled, as getNativeKeyData reports it.
struct QDNativeKeyEventData
{
    enum EKind
    {
        KEYUNKNOWN = 0,
        KEYUP = 1,
        KEYDOWN = 2,
        KEYCHAR = 3
    };

    std::int32_t mKind = KEYUNKNOWN;
    std::uint32_t mEventType = 0;
    std::uint32_t mModifiers = 0;
    std::uint32_t mScancode = 0;
    std::uint32_t mChars = 0;
    std::uint32_t mUnmodChars = 0;
    bool mIsRepeat = false;

    QDSD asSD() const;
};

// Turns SDL events into calls of the keyboard model (gKeyboard) and of the
// window callbacks: positions converted to GL space, modifiers to masks,
// text to wide characters (invalid UTF-8 replaced), double clicks told apart,
// marked text of the input method shown through the focused QDPreeditor.
// It holds no SDL window, so tests feed it events built by hand.
class QDWindowSDLInput
{
public:
    // What the bridge needs of the window it serves.
    class Host
    {
    public:
        virtual ~Host() = default;
        // The window handed to the callbacks; its callbacks receive events.
        virtual QDWindow* inputWindow() = 0;
        // A URL was dropped on the window.
        virtual void inputDragNDrop(const std::string& url, QDWindowCallbacks::DragNDropAction action) = 0;
    };

    explicit QDWindowSDLInput(Host& host);

    // Events of other windows are ignored; 0 takes every window's.
    void setWindowID(std::uint32_t id) { mWindowID = id; }
    // Drawable size in pixels and pixels per window point.
    void setGeometry(std::int32_t drawable_width, std::int32_t drawable_height, float pixels_per_point);
    std::int32_t getDrawableWidth() const { return mDrawableWidth; }
    std::int32_t getDrawableHeight() const { return mDrawableHeight; }
    float getPixelsPerPoint() const { return mPixelsPerPoint; }

    // Window points (origin top-left, y down) to GL (bottom-left, y up) and back.
    QDCoordGL pointsToGL(std::int32_t x, std::int32_t y) const;
    void glToPoints(const QDCoordGL& gl, std::int32_t* x, std::int32_t* y) const;

    // Handles one event; true when it concerned this window.
    bool handleEvent(const SDL_Event& event);

    // Relative motion: while detached, motion is reported as the position the
    // cursor was warped to plus each event's relative motion.
    void setCursorDetached(bool detached, const QDCoordGL& anchor);
    bool getCursorDetached() const { return mCursorDetached; }
    void skipNextDelta() { mSkipNextDelta = true; }
    const QDCoordGL& getCursorDelta() const { return mCursorDelta; }
    const QDCoordGL& getCursorAnchor() const { return mCursorAnchor; }

    // Input-method text.
    void allowLanguageTextInput(QDPreeditor* preeditor, bool allow);
    void interruptLanguageTextInput();
    bool getTextInputAllowed() const { return mTextInputAllowed; }
    QDPreeditor* getPreeditor() const { return mPreeditor; }
    bool hasMarkedText() const { return mHasMarkedText; }

    QDDoubleClickTracker& doubleClick() { return mDoubleClick; }

    // The key event being handled now, or an empty map.
    QDSD getNativeKeyData() const;

    // Untrusted UTF-8 (clipboard, drops, input method) as wide text: every
    // malformed sequence, surrogate and value beyond U+10FFFF becomes "?".
    static QDWString sanitizedWide(const char* utf8);
    static std::string sanitizedUTF8(const char* utf8);
    // A "file://" URL for a local path, with everything outside the
    // unreserved characters and "/" percent-encoded.
    static std::string fileURL(const std::string& path);

private:
    QDWindowCallbacks* callbacks();
    MASK currentMask(bool for_mouse);
    bool forThisWindow(std::uint32_t window_id) const;

    void keyDown(const SDL_KeyboardEvent& key);
    void keyUp(const SDL_KeyboardEvent& key);
    void textInput(const char* text);
    void textEditing(const SDL_TextEditingEvent& editing);
    void mouseButton(const SDL_MouseButtonEvent& button, bool down);
    void mouseMotion(const SDL_MouseMotionEvent& motion);
    void mouseWheel(const SDL_MouseWheelEvent& wheel);
    void windowEvent(const SDL_WindowEvent& window);
    void drop(const SDL_DropEvent& drop);
    void unmarkText();
    void placeCandidateWindow(std::int32_t caret);

    Host& mHost;
    std::uint32_t mWindowID = 0;
    std::int32_t mDrawableWidth = 0;
    std::int32_t mDrawableHeight = 0;
    float mPixelsPerPoint = 1.f;

    QDDoubleClickTracker mDoubleClick;
    bool mCursorDetached = false;
    bool mSkipNextDelta = false;
    QDCoordGL mCursorAnchor;
    QDCoordGL mCursorDelta;
    bool mMinimized = false;

    bool mTextInputAllowed = false;
    QDPreeditor* mPreeditor = nullptr;
    bool mHasMarkedText = false;
    QDWString mMarkedText;

    const QDNativeKeyEventData* mRawKeyEvent = nullptr;
};

#endif
