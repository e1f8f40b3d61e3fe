/*
 * Turns SDL2 events for one window into calls on the global keyboard, the window's callbacks and
 * the text widget being composed into. Events enter through handleEvent, which drops those of
 * other windows and hands the rest to one handler per kind. The handlers share three pieces of
 * state: the geometry that maps SDL's points to GL pixels, the marked (still uncommitted)
 * input-method text with its preeditor, and the motion delta used while the cursor is detached.
 * Geometry has to be set before positions mean anything, since the GL y axis is flipped against
 * the drawable height. While a key or character is being dispatched, its raw data can be read
 * through getNativeKeyData.
 */
#include "qdwindowsdlinput.h"

#include "qderror.h"
#include "qdkeyboardsdl.h"
#include "qdsdserialize.h"
#include "qdwindow.h"

#include <SDL_keyboard.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

// A press counts as the second of a pair when it comes within the interval and inside a square of
// mRadius around the previous one, limits included. A hit forgets the previous press, so three
// quick clicks give single, double, single rather than two doubles.
bool QDDoubleClickTracker::press(const QDCoordGL& pos)
{
    const bool is_double = mHavePrevious && mSincePrevious.getElapsedTimeF32() <= mInterval &&
                           std::abs(pos.mX - mPrevious.mX) <= mRadius &&
                           std::abs(pos.mY - mPrevious.mY) <= mRadius;
    if (is_double)
    {
        mHavePrevious = false;
        return true;
    }
    mHavePrevious = true;
    mPrevious = pos;
    mSincePrevious.reset();
    return false;
}

// A character code of zero is written as an undefined value, so a reader can tell a key without a
// character from one with a code.
QDSD QDNativeKeyEventData::asSD() const
{
    QDSD data = QDSD::emptyMap();
    data["event_type"] = static_cast<int>(mEventType);
    data["event_modifiers"] = static_cast<int>(mModifiers);
    data["event_keycode"] = static_cast<int>(mScancode);
    if (mChars)
    {
        data["event_chars"] = static_cast<int>(mChars);
    }
    else
    {
        data["event_chars"] = QDSD();
    }
    if (mUnmodChars)
    {
        data["event_umodchars"] = static_cast<int>(mUnmodChars);
    }
    else
    {
        data["event_umodchars"] = QDSD();
    }
    data["event_isrepeat"] = mIsRepeat;
    return data;
}

QDWindowSDLInput::QDWindowSDLInput(Host& host) : mHost(host)
{
}

void QDWindowSDLInput::setGeometry(std::int32_t drawable_width, std::int32_t drawable_height,
                                   float pixels_per_point)
{
    // Width and height are in drawable pixels. A scale of zero or less becomes 1, because
    // glToPoints divides by it.
    mDrawableWidth = drawable_width;
    mDrawableHeight = drawable_height;
    mPixelsPerPoint = pixels_per_point > 0.f ? pixels_per_point : 1.f;
}

// Scales points to pixels, then flips y so that the top row becomes height - 1. With a height of
// 600 and 2 pixels per point, y = 10 gives row 20 from the top and GL y 579.
QDCoordGL QDWindowSDLInput::pointsToGL(std::int32_t x, std::int32_t y) const
{
    const auto px = static_cast<std::int32_t>(std::floor(static_cast<float>(x) * mPixelsPerPoint));
    const auto py = static_cast<std::int32_t>(std::floor(static_cast<float>(y) * mPixelsPerPoint));
    return QDCoordGL(px, mDrawableHeight - 1 - py);
}

// The reverse of pointsToGL: the flip is undone in pixels before scaling down. With a height of
// 600 and scale 2, GL y 579 and 578 are rows 20 and 21, and both give point 10.
void QDWindowSDLInput::glToPoints(const QDCoordGL& gl, std::int32_t* x, std::int32_t* y) const
{
    *x = static_cast<std::int32_t>(std::floor(static_cast<float>(gl.mX) / mPixelsPerPoint));
    *y = static_cast<std::int32_t>(
        std::floor(static_cast<float>(mDrawableHeight - 1 - gl.mY) / mPixelsPerPoint));
}

// Asked of the host anew for each event instead of being kept; callers must expect null.
QDWindowCallbacks* QDWindowSDLInput::callbacks()
{
    QDWindow* window = mHost.inputWindow();
    return window ? window->getCallbacks() : nullptr;
}

MASK QDWindowSDLInput::currentMask(bool for_mouse)
{
    return gKeyboard ? gKeyboard->currentMask(for_mouse) : MASK_NONE;
}

bool QDWindowSDLInput::forThisWindow(std::uint32_t window_id) const
{
    // Until a window id is set, events of every window are accepted.
    return mWindowID == 0 || window_id == mWindowID;
}

// True means the event was of a handled type and meant for this window, not that a callback ran:
// keyDown, for one, returns early when there is no keyboard.
bool QDWindowSDLInput::handleEvent(const SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (!forThisWindow(event.key.windowID))
        {
            return false;
        }
        event.type == SDL_KEYDOWN ? keyDown(event.key) : keyUp(event.key);
        return true;
    case SDL_TEXTINPUT:
        if (!forThisWindow(event.text.windowID))
        {
            return false;
        }
        textInput(event.text.text);
        return true;
    case SDL_TEXTEDITING:
        if (!forThisWindow(event.edit.windowID))
        {
            return false;
        }
        textEditing(event.edit);
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (!forThisWindow(event.button.windowID))
        {
            return false;
        }
        mouseButton(event.button, event.type == SDL_MOUSEBUTTONDOWN);
        return true;
    case SDL_MOUSEMOTION:
        if (!forThisWindow(event.motion.windowID))
        {
            return false;
        }
        mouseMotion(event.motion);
        return true;
    case SDL_MOUSEWHEEL:
        if (!forThisWindow(event.wheel.windowID))
        {
            return false;
        }
        mouseWheel(event.wheel);
        return true;
    case SDL_WINDOWEVENT:
        if (!forThisWindow(event.window.windowID))
        {
            return false;
        }
        windowEvent(event.window);
        return true;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
        if (!forThisWindow(event.drop.windowID))
        {
            return false;
        }
        drop(event.drop);
        return true;
    default:
        return false;
    }
}

namespace
{

// The raw data of a key event, as handlers see it while it is dispatched.
QDNativeKeyEventData rawKeyData(const SDL_KeyboardEvent& key, QDNativeKeyEventData::EKind kind)
{
    const std::int32_t keycode = key.keysym.sym;
    // SDL sets this bit in keycodes that stand for no character, such as the arrow and function
    // keys; for the others the keycode is the character itself.
    const std::uint32_t character = (keycode & SDLK_SCANCODE_MASK) ? 0 : static_cast<std::uint32_t>(keycode);
    QDNativeKeyEventData data;
    data.mKind = kind;
    data.mEventType = key.type;
    data.mModifiers = key.keysym.mod;
    data.mScancode = static_cast<std::uint32_t>(key.keysym.scancode);
    data.mChars = character;
    data.mUnmodChars = character;
    return data;
}

// The keyboard model's key for an event: the SDL keyboard's own mapping, or
// the scancode for any other keyboard.
std::uint16_t nativeKey(const SDL_KeyboardEvent& key, bool down)
{
    // The cast also gives null when there is no keyboard at all, and the scancode is used then
    // too.
    const auto* sdl_keyboard = dynamic_cast<const QDKeyboardSDL*>(gKeyboard);
    return sdl_keyboard ? sdl_keyboard->nativeKeyForEvent(key.keysym.scancode, key.keysym.sym, down)
                        : static_cast<std::uint16_t>(key.keysym.scancode);
}

// The modifier keys themselves arrive without a modifier mask.
std::uint32_t keyModifiers(const SDL_KeyboardEvent& key)
{
    return QDKeyboardSDL::isModifierKey(key.keysym.scancode) ? 0 : key.keysym.mod;
}

} // namespace

void QDWindowSDLInput::keyDown(const SDL_KeyboardEvent& key)
{
    if (!gKeyboard)
    {
        return;
    }
    const std::int32_t keycode = key.keysym.sym;
    QDNativeKeyEventData data = rawKeyData(key, QDNativeKeyEventData::KEYDOWN);
    data.mIsRepeat = key.repeat != 0;
    // Points at a local, so it must be cleared before the function returns. Handlers run
    // synchronously inside the call below, which is the only time the data can be read.
    mRawKeyEvent = &data;
    gKeyboard->handleKeyDown(nativeKey(key, true), keyModifiers(key));
    mRawKeyEvent = nullptr;

    // Return types no text of its own; it reaches text widgets as a carriage
    // return, with the modifiers only when Shift or Alt is held.
    if (keycode == SDLK_RETURN || keycode == SDLK_KP_ENTER)
    {
        // Ctrl+Return therefore arrives with no mask, while Ctrl+Shift+Return passes the whole
        // modifier set to maskFromModifiers, Ctrl included.
        const MASK mask = (key.keysym.mod & (KMOD_SHIFT | KMOD_ALT))
                              ? QDKeyboardSDL::maskFromModifiers(key.keysym.mod)
                              : MASK_NONE;
        if (QDWindowCallbacks* cb = callbacks())
        {
            QDNativeKeyEventData text_data;
            text_data.mKind = QDNativeKeyEventData::KEYCHAR;
            text_data.mModifiers = key.keysym.mod;
            text_data.mChars = 13;
            text_data.mUnmodChars = 13;
            mRawKeyEvent = &text_data;
            cb->handleUnicodeChar(13, mask);
            mRawKeyEvent = nullptr;
        }
    }
}

void QDWindowSDLInput::keyUp(const SDL_KeyboardEvent& key)
{
    if (!gKeyboard)
    {
        return;
    }
    QDNativeKeyEventData data = rawKeyData(key, QDNativeKeyEventData::KEYUP);
    mRawKeyEvent = &data;
    gKeyboard->handleKeyUp(nativeKey(key, false), keyModifiers(key));
    mRawKeyEvent = nullptr;
}

// Text takes one of two ways: while a composition is showing it goes straight to the preeditor,
// otherwise it goes to the window callbacks one character at a time.
void QDWindowSDLInput::textInput(const char* text)
{
    const QDWString chars = sanitizedWide(text);
    if (mHasMarkedText && mPreeditor)
    {
        // The provisional text has to go before the final characters are inserted, or the widget
        // would hold both.
        mPreeditor->resetPreedit();
        for (qdwchar c : chars)
        {
            mPreeditor->handleUnicodeCharHere(c);
        }
        mHasMarkedText = false;
        mMarkedText.clear();
        return;
    }
    mHasMarkedText = false;
    mMarkedText.clear();
    QDWindowCallbacks* cb = callbacks();
    if (!cb)
    {
        return;
    }
    // Read once, so all characters of one event carry the same mask.
    const MASK mask = currentMask(false);
    for (qdwchar c : chars)
    {
        QDNativeKeyEventData data;
        data.mKind = QDNativeKeyEventData::KEYCHAR;
        data.mChars = static_cast<std::uint32_t>(c);
        data.mUnmodChars = static_cast<std::uint32_t>(c);
        mRawKeyEvent = &data;
        cb->handleUnicodeChar(c, mask);
        mRawKeyEvent = nullptr;
    }
}

void QDWindowSDLInput::textEditing(const SDL_TextEditingEvent& editing)
{
    // A composition nobody may receive is not shown, and whatever was marked earlier is thrown
    // away.
    if (!mTextInputAllowed || !mPreeditor)
    {
        if (mHasMarkedText)
        {
            unmarkText();
        }
        return;
    }
    const QDWString text = sanitizedWide(editing.text);
    // An empty composition means the input method has ended or cancelled it, so the marked text is
    // removed without being committed.
    if (text.empty())
    {
        unmarkText();
        return;
    }
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t caret = editing.start;
    // A caret outside the text goes to its end: with three characters, a start of 5 or -1 becomes
    // 3.
    if (caret < 0 || caret > length)
    {
        caret = length;
    }
    // Each event carries the composition as it now stands, so the old one is cleared first. The
    // new text is passed as a single highlighted segment spanning its full length.
    mPreeditor->resetPreedit();
    mPreeditor->updatePreedit(text, QDPreeditor::segment_lengths_t{length}, QDPreeditor::standouts_t{1},
                              caret);
    mHasMarkedText = true;
    // Kept because interruptLanguageTextInput may have to commit it later without another event
    // from SDL.
    mMarkedText = text;
    placeCandidateWindow(caret);
}

// Discards the marked text; interruptLanguageTextInput is the counterpart that commits it.
void QDWindowSDLInput::unmarkText()
{
    if (mPreeditor)
    {
        mPreeditor->resetPreedit();
    }
    mHasMarkedText = false;
    mMarkedText.clear();
}

// Tells SDL where the caret is, in window points, so the input method can put its candidate list
// there. When the preeditor cannot give a location, the last rectangle stays in force.
void QDWindowSDLInput::placeCandidateWindow(std::int32_t caret)
{
    QDCoordGL coord;
    QDPreeditRect bounds;
    if (!mPreeditor || !mPreeditor->getPreeditLocation(caret, &coord, &bounds, nullptr))
    {
        return;
    }
    SDL_Rect rect{0, 0, 0, 0};
    glToPoints(coord, &rect.x, &rect.y);
    SDL_SetTextInputRect(&rect);
}

void QDWindowSDLInput::allowLanguageTextInput(QDPreeditor* preeditor, bool allow)
{
    // A widget that lost the focus may switch input off late: ignore it.
    if (!allow && preeditor != mPreeditor)
    {
        return;
    }
    // Pending text belongs to the old preeditor, so it is committed before mPreeditor changes.
    // Allowing the same preeditor again skips this and leaves its composition alone.
    if (!allow || preeditor != mPreeditor)
    {
        if (mTextInputAllowed)
        {
            interruptLanguageTextInput();
        }
        mPreeditor = allow ? preeditor : nullptr;
    }
    mTextInputAllowed = allow;
}

void QDWindowSDLInput::interruptLanguageTextInput()
{
    if (!mHasMarkedText)
    {
        return;
    }
    // The marked text is committed as it stands and the input method forgets it.
    const QDWString committed = mMarkedText;
    // The state is cleared before the preeditor is called: should inserting a character lead back
    // here, the nested call finds nothing marked and the text is not committed twice.
    mHasMarkedText = false;
    mMarkedText.clear();
    if (mPreeditor)
    {
        mPreeditor->resetPreedit();
        for (qdwchar c : committed)
        {
            mPreeditor->handleUnicodeCharHere(c);
        }
    }
    // Without this the input method would still hold the composition and could deliver the same
    // text again.
    SDL_ClearComposition();
}

void QDWindowSDLInput::mouseButton(const SDL_MouseButtonEvent& button, bool down)
{
    QDWindowCallbacks* cb = callbacks();
    QDWindow* window = mHost.inputWindow();
    if (!cb)
    {
        return;
    }
    QDCoordGL pos = pointsToGL(button.x, button.y);
    if (button.button == SDL_BUTTON_LEFT || button.button == SDL_BUTTON_RIGHT)
    {
        // A click commits pending input-method text.
        if (mTextInputAllowed)
        {
            interruptLanguageTextInput();
        }
    }
    else
    {
        // Left and right clicks report the exact position; the other buttons add the delta of the
        // last motion, which is zero unless the cursor is detached.
        pos.mX += mCursorDelta.mX;
        pos.mY += mCursorDelta.mY;
    }
    const MASK mask = currentMask(true);
    switch (button.button)
    {
    // Only presses reach the double-click tracker. The second press of a pair is reported as a
    // double click instead of a mouse down, yet its release still arrives as a mouse up.
    case SDL_BUTTON_LEFT:
        if (!down)
        {
            cb->handleMouseUp(window, pos, mask);
        }
        else if (mDoubleClick.press(pos))
        {
            cb->handleDoubleClick(window, pos, mask);
        }
        else
        {
            cb->handleMouseDown(window, pos, mask);
        }
        break;
    case SDL_BUTTON_RIGHT:
        down ? cb->handleRightMouseDown(window, pos, mask) : cb->handleRightMouseUp(window, pos, mask);
        break;
    case SDL_BUTTON_MIDDLE:
        down ? cb->handleMiddleMouseDown(window, pos, mask) : cb->handleMiddleMouseUp(window, pos, mask);
        break;
    default:
        // Numbered from 1 for the left button: the first side button is 4.
        down ? cb->handleOtherMouseDown(window, pos, mask, button.button)
             : cb->handleOtherMouseUp(window, pos, mask, button.button);
        break;
    }
}

// While detached, motion is reported as an offset from the anchor instead of the real cursor
// position. Attaching again clears the delta, so a later side-button click is not shifted by an
// old movement.
void QDWindowSDLInput::setCursorDetached(bool detached, const QDCoordGL& anchor)
{
    mCursorDetached = detached;
    mCursorAnchor = anchor;
    if (!detached)
    {
        mCursorDelta = QDCoordGL();
    }
}

// Detached positions do not accumulate: each is the anchor plus that event's own movement. With
// the anchor at (400, 300), scale 2 and a relative motion of (3, 2), the delta is (6, -4) and the
// callback gets (406, 296).
void QDWindowSDLInput::mouseMotion(const SDL_MouseMotionEvent& motion)
{
    mCursorDelta = QDCoordGL();
    if (mCursorDetached)
    {
        // Window points grow downward, GL upward.
        mCursorDelta.mX =
            static_cast<std::int32_t>(std::floor(static_cast<float>(motion.xrel) * mPixelsPerPoint + 0.5f));
        mCursorDelta.mY =
            static_cast<std::int32_t>(std::floor(0.5f - static_cast<float>(motion.yrel) * mPixelsPerPoint));
        // Swallows the movement of one event only. The callback still runs, with the position at
        // the anchor.
        if (mSkipNextDelta)
        {
            mCursorDelta = QDCoordGL();
            mSkipNextDelta = false;
        }
    }
    QDWindowCallbacks* cb = callbacks();
    if (!cb)
    {
        return;
    }
    QDCoordGL pos = mCursorDetached ? mCursorAnchor : pointsToGL(motion.x, motion.y);
    pos.mX += mCursorDelta.mX;
    pos.mY += mCursorDelta.mY;
    const MASK mask = currentMask(true);
    // The state is a bit mask of the buttons held, so any button turns the move into a drag.
    if (motion.state != 0)
    {
        cb->handleMouseDragged(mHost.inputWindow(), pos, mask);
    }
    else
    {
        cb->handleMouseMove(mHost.inputWindow(), pos, mask);
    }
}

void QDWindowSDLInput::mouseWheel(const SDL_MouseWheelEvent& wheel)
{
    QDWindowCallbacks* cb = callbacks();
    if (!cb)
    {
        return;
    }
    std::int32_t x = wheel.x;
    std::int32_t y = wheel.y;
    // SDL negates both axes for a flipped ("natural") wheel; negating again restores the physical
    // direction. A turn away from the user thus ends as -1 click whether it came as y = 1 normal
    // or y = -1 flipped.
    if (wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
    {
        x = -x;
        y = -y;
    }
    // A wheel turned away from the user scrolls up: negative clicks.
    cb->handleScrollHWheel(mHost.inputWindow(), x);
    cb->handleScrollWheel(mHost.inputWindow(), -y);
}

void QDWindowSDLInput::windowEvent(const SDL_WindowEvent& window_event)
{
    QDWindow* window = mHost.inputWindow();
    QDWindowCallbacks* cb = callbacks();
    switch (window_event.event)
    {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    {
        // The event gives the size in points, while callbacks and geometry use pixels: 800 x 600
        // at scale 2 becomes 1600 x 1200.
        const auto width =
            static_cast<std::int32_t>(static_cast<float>(window_event.data1) * mPixelsPerPoint);
        const auto height =
            static_cast<std::int32_t>(static_cast<float>(window_event.data2) * mPixelsPerPoint);
        // Comes before handleResize so that positions converted inside the callback are flipped
        // against the new height. It is also done when there are no callbacks.
        setGeometry(width, height, mPixelsPerPoint);
        if (cb)
        {
            cb->handleResize(window, width, height);
        }
        break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        if (cb)
        {
            cb->handleFocus(window);
        }
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (cb)
        {
            cb->handleFocusLost(window);
        }
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        mMinimized = true;
        if (cb)
        {
            cb->handleActivate(window, false);
        }
        break;
    case SDL_WINDOWEVENT_RESTORED:
        // SDL sends the same event when a maximized window returns to normal size, so only a
        // restore that follows a minimize counts as an activation.
        if (mMinimized)
        {
            mMinimized = false;
            if (cb)
            {
                cb->handleActivate(window, true);
            }
        }
        break;
    case SDL_WINDOWEVENT_LEAVE:
        if (cb)
        {
            cb->handleMouseLeave(window);
        }
        break;
    case SDL_WINDOWEVENT_CLOSE:
        // The window stays open unless the application agrees to quit.
        if (cb && cb->handleCloseRequest(window))
        {
            cb->handleQuit(window);
        }
        break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        if (cb)
        {
            cb->handleWindowDidChangeScreen(window);
        }
        break;
    default:
        break;
    }
}

// Files and text both end up as a URL for the host. Text that begins with a line break, or whose
// first line is blank, leaves an empty string and is not passed on.
void QDWindowSDLInput::drop(const SDL_DropEvent& drop)
{
    if (!drop.file)
    {
        return;
    }
    std::string url;
    if (drop.type == SDL_DROPFILE)
    {
        url = fileURL(sanitizedUTF8(drop.file));
    }
    else
    {
        // Dropped text may hold a list of URLs: the first line is taken.
        url = sanitizedUTF8(drop.file);
        const std::size_t end = url.find_first_of("\r\n");
        if (end != std::string::npos)
        {
            url.resize(end);
        }
        url = utf8str_trim(url);
    }
    if (!url.empty())
    {
        mHost.inputDragNDrop(url, QDWindowCallbacks::DRAG_DROP);
    }
}

QDSD QDWindowSDLInput::getNativeKeyData() const
{
    // Outside a key or character dispatch there is no raw event, and the result is an empty map.
    QDSD result = mRawKeyEvent ? mRawKeyEvent->asSD() : QDSD::emptyMap();
    QD_LOG_DEBUG() << "native key data is: " << result;
    return result;
}

QDWString QDWindowSDLInput::sanitizedWide(const char* utf8)
{
    if (!utf8)
    {
        return QDWString();
    }
    QDWString wide = utf8str_to_wstring(utf8, std::strlen(utf8));
    for (qdwchar& c : wide)
    {
        const auto value = static_cast<std::uint32_t>(c);
        // Surrogates and values past the end of Unicode are not valid characters. Each is replaced
        // one for one, so the length and any caret index into the text stay the same.
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        {
            c = L'?';
        }
    }
    return wide;
}

// Goes through wide characters and back so that the UTF-8 handed on has had the same replacements.
std::string QDWindowSDLInput::sanitizedUTF8(const char* utf8)
{
    return wstring_to_utf8str(sanitizedWide(utf8));
}

std::string QDWindowSDLInput::fileURL(const std::string& path)
{
    static const char sHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Encodes byte by byte, so a space becomes %20, a percent sign %25, and a two-byte character
    // such as C3 A9 becomes %C3%A9. The bytes must be unsigned: a negative value would index
    // outside sHex.
    for (unsigned char c : path)
    {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~' || c == '/')
        {
            url.push_back(static_cast<char>(c));
        }
        else
        {
            url.push_back('%');
            url.push_back(sHex[c >> 4]);
            url.push_back(sHex[c & 0xF]);
        }
    }
    return url;
}
