/*
 * Feeds hand-made SDL events to QDWindowSDLInput and compares what comes out, as lines of text,
 * with the expected conversation. The fixture is itself the input's host: it supplies a headless
 * window, collects drops, and installs a real QDKeyboardSDL as gKeyboard. Keys therefore travel
 * from handleEvent through the keyboard to the recording callbacks, while mouse and window events
 * are recorded from the same callbacks. Marked text goes to a recording preeditor once a test has
 * allowed text input for it.
 */
#include "qdwindowsdlinput.h"

#include "qdkeyboardsdl.h"
#include "qdrunframe.h"
#include "qdwindowheadless.h"
#include "qdwindowtestsupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Stands in for a text widget that is composing text. The calls that change its state are written
// to mCalls in order; the range and location queries leave their output arguments untouched, so
// the input code must not depend on them here.
class RecordingPreeditor : public QDPreeditor
{
public:
    std::vector<std::string> mCalls;
    QDWString mText;

    void resetPreedit() override { mCalls.push_back("reset"); }
    void updatePreedit(const QDWString& text, const segment_lengths_t& lengths, const standouts_t& standouts,
                       std::int32_t caret) override
    {
        // Each segment is added as length/standout, so two characters in one highlighted segment
        // with the caret after the first end in "caret 1 seg 2/1".
        std::string line = "update " + wstring_to_utf8str(text) + " caret " + std::to_string(caret);
        for (std::size_t i = 0; i < lengths.size(); ++i)
        {
            line += " seg " + std::to_string(lengths[i]) + "/" + std::to_string(standouts[i]);
        }
        mCalls.push_back(line);
    }
    void markAsPreedit(std::int32_t, std::int32_t) override {}
    void getPreeditRange(std::int32_t*, std::int32_t*) const override {}
    void getSelectionRange(std::int32_t*, std::int32_t*) const override {}
    bool getPreeditLocation(std::int32_t, QDCoordGL*, QDPreeditRect*, QDPreeditRect*) const override
    {
        return false;
    }
    float getPreeditFontSize() const override { return 12.f; }
    const QDWString& getPreeditString() const override { return mText; }
    bool handleUnicodeCharHere(qdwchar c) override
    {
        // The character is written as its decimal code, which keeps the expected lines readable
        // for text outside ASCII.
        mCalls.push_back("commit " + std::to_string(static_cast<unsigned long>(c)));
        return true;
    }
};

class InputTest : public ::testing::Test, public QDWindowSDLInput::Host
{
protected:
    InputTest()
        : mWindow(&mCallbacks, "t", "n", 0, 0, 200, 100, 0, false, false, false, false, false), mInput(*this)
    {
        // gKeyboard is a plain owning global. Whatever it holds is deleted before being replaced,
        // and the destructor deletes the replacement, whose modifier source points back into this
        // fixture.
        delete gKeyboard;
        auto* keyboard = new QDKeyboardSDL();
        // The lambda reads mModifiers whenever it is asked, so a test changes the held modifiers
        // by assigning the member before it sends an event.
        keyboard->setModifierSource([this] { return mModifiers; });
        keyboard->setCallbacks(&mCallbacks);
        gKeyboard = keyboard;
        // The helpers below stamp their events with this same id; an event for another window is
        // turned down by handleEvent.
        mInput.setWindowID(7);
        // With 100 rows at scale 1, window row y becomes GL row 99 - y, which explains the y
        // values in the expected lines.
        mInput.setGeometry(200, 100, 1.f);
    }
    ~InputTest() override
    {
        delete gKeyboard;
        gKeyboard = nullptr;
    }

    QDWindow* inputWindow() override { return &mWindow; }
    void inputDragNDrop(const std::string& url, QDWindowCallbacks::DragNDropAction action) override
    {
        mDrops.push_back(std::to_string(action) + " " + url);
    }

    // The modifiers of a key event come from its own mod field, not from mModifiers, which serves
    // text and mouse events.
    void key(Uint32 type, SDL_Scancode scancode, SDL_Keycode keycode, Uint16 mod, Uint8 repeat = 0)
    {
        SDL_Event e{};
        e.key.type = type;
        e.key.windowID = 7;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = keycode;
        e.key.keysym.mod = mod;
        EXPECT_TRUE(mInput.handleEvent(e));
    }

    void text(const char* utf8, Uint32 type = SDL_TEXTINPUT, Sint32 start = 0)
    {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_TEXTINPUT)
        {
            e.text.windowID = 7;
            // The event was zeroed and the copy stops one byte short of the array, so the text
            // always ends in a zero byte.
            std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
        }
        else
        {
            e.edit.windowID = 7;
            e.edit.start = start;
            std::strncpy(e.edit.text, utf8, sizeof(e.edit.text) - 1);
        }
        EXPECT_TRUE(mInput.handleEvent(e));
    }

    // The clicks field stays 0, so a double click in these tests can only come from the input's
    // own timing and distance check.
    void button(Uint32 type, Uint8 which, Sint32 x, Sint32 y)
    {
        SDL_Event e{};
        e.button.type = type;
        e.button.windowID = 7;
        e.button.button = which;
        e.button.x = x;
        e.button.y = y;
        EXPECT_TRUE(mInput.handleEvent(e));
    }

    // Both forms of movement are needed: x and y are used while the cursor is attached, xrel and
    // yrel while it is detached.
    void motion(Sint32 x, Sint32 y, Sint32 xrel, Sint32 yrel, Uint32 state = 0)
    {
        SDL_Event e{};
        e.motion.type = SDL_MOUSEMOTION;
        e.motion.windowID = 7;
        e.motion.x = x;
        e.motion.y = y;
        e.motion.xrel = xrel;
        e.motion.yrel = yrel;
        e.motion.state = state;
        EXPECT_TRUE(mInput.handleEvent(e));
    }

    // Returns the result instead of expecting true, because one test sends an event for a foreign
    // window id and wants it refused.
    bool window(SDL_WindowEventID id, Sint32 data1 = 0, Sint32 data2 = 0, Uint32 window_id = 7)
    {
        SDL_Event e{};
        e.window.type = SDL_WINDOWEVENT;
        e.window.windowID = window_id;
        e.window.event = id;
        e.window.data1 = data1;
        e.window.data2 = data2;
        return mInput.handleEvent(e);
    }

    void drop(Uint32 type, const char* payload)
    {
        // The payload lives in a local string, so handleEvent may neither free the pointer nor
        // keep it after it returns.
        std::string copy(payload);
        SDL_Event e{};
        e.drop.type = type;
        e.drop.windowID = 7;
        e.drop.file = copy.data();
        EXPECT_TRUE(mInput.handleEvent(e));
    }

    RecordingCallbacks mCallbacks;
    QDWindowHeadless mWindow;
    QDWindowSDLInput mInput;
    // Holds SDL KMOD bits, not the MASK values that show up in the recorded lines; KMOD_LALT here
    // comes out as mask 2.
    std::uint32_t mModifiers = 0;
    std::vector<std::string> mDrops;
};

using Calls = std::vector<std::string>;

// Records the native key data seen while a key is being handled.
class NativeDataCallbacks : public RecordingCallbacks
{
public:
    explicit NativeDataCallbacks(QDWindowSDLInput& input) : mInput(input) {}
    bool handleTranslatedKeyDown(KEY, MASK, bool) override
    {
        // Runs while handleEvent is still on the stack, the one time the native data is filled in.
        // The copy in mSeen lets the test look at it afterwards.
        mSeen = mInput.getNativeKeyData();
        return true;
    }
    QDWindowSDLInput& mInput;
    QDSD mSeen;
};

} // namespace

TEST_F(InputTest, KeysReachTheKeyboardTranslated)
{
    key(SDL_KEYDOWN, SDL_SCANCODE_S, SDLK_s, KMOD_LCTRL);
    key(SDL_KEYDOWN, SDL_SCANCODE_S, SDLK_s, KMOD_LCTRL, 1);
    key(SDL_KEYUP, SDL_SCANCODE_S, SDLK_s, KMOD_LCTRL | KMOD_LSHIFT);
    // The modifier keys themselves carry no mask.
    key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT);
    key(SDL_KEYUP, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_NONE);
    // Right-hand modifiers and unknown keys give no key event.
    key(SDL_KEYDOWN, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_RSHIFT);
    // A German layout types "z" on the key the table calls Y.
    key(SDL_KEYDOWN, SDL_SCANCODE_Y, SDLK_z, KMOD_NONE);
    key(SDL_KEYUP, SDL_SCANCODE_Y, SDLK_z, KMOD_NONE);
    // The fields are key, mask and repeat. 83 is 'S'; its mask is 1 for control, and 1 + 4 = 5
    // once shift is held too. Left shift is 137 with mask 0, right shift leaves no line, and the
    // German key gives 90, which is 'Z'.
    const Calls expected = {"keydown 83 1 0",  "keydown 83 1 1", "keyup 83 5",
                            "keydown 137 0 0", "keyup 137 0",    "keydown 90 0 0"};
    EXPECT_EQ(mCallbacks.mCalls, expected);
}

TEST_F(InputTest, ReturnAlsoTypesACarriageReturn)
{
    key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE);
    key(SDL_KEYUP, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE);
    key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_LSHIFT);
    key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL);
    // Both Return keys arrive as 129. The keypad press is never released, so the next press counts
    // as a repeat although its event says 0. Its character also loses the control bit: the key has
    // mask 1, the character mask 0.
    const Calls expected = {"keydown 129 0 0", "char 13 0",       "keyup 129 0", "keydown 129 4 0",
                            "char 13 4",       "keydown 129 1 1", "char 13 0"};
    EXPECT_EQ(mCallbacks.mCalls, expected);
}

TEST_F(InputTest, NativeKeyDataOnlyDuringAKey)
{
    NativeDataCallbacks callbacks(mInput);
    // Replaces the recorder set by the fixture, so that the key down is seen from inside its
    // handler.
    gKeyboard->setCallbacks(&callbacks);
    key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT);
    ASSERT_TRUE(callbacks.mSeen.isMap());
    EXPECT_EQ(callbacks.mSeen["event_type"].asInteger(), SDL_KEYDOWN);
    EXPECT_EQ(callbacks.mSeen["event_modifiers"].asInteger(), KMOD_LSHIFT);
    // event_keycode carries the scancode, while event_chars carries the layout's symbol, which
    // stays a lower case 'a' even with shift held.
    EXPECT_EQ(callbacks.mSeen["event_keycode"].asInteger(), SDL_SCANCODE_A);
    EXPECT_EQ(callbacks.mSeen["event_chars"].asInteger(), 'a');
    EXPECT_FALSE(callbacks.mSeen["event_isrepeat"].asBoolean());
    EXPECT_EQ(mInput.getNativeKeyData().size(), 0);

    key(SDL_KEYDOWN, SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE);
    // F1 types no character, so the entry is left out rather than set to 0.
    EXPECT_TRUE(callbacks.mSeen["event_chars"].isUndefined());
}

TEST_F(InputTest, TextArrivesAsCharactersWithInvalidBytesReplaced)
{
    // Text events bring no modifiers of their own, so the mask is taken from the modifier source.
    // The right shift counts there as mask 4.
    mModifiers = KMOD_RSHIFT;
    // Seven bytes make three characters: 97, 233 for U+00E9 and 128512 for U+1F600, which arrives
    // whole and not as a surrogate pair.
    text("a\xC3\xA9\xF0\x9F\x98\x80");
    // The byte FF can't occur in UTF-8, and ED A0 80 would encode a surrogate. Each of the two bad
    // sequences turns into a single '?', code 63, and the letters around them survive.
    text("x\xFFy\xED\xA0\x80z");
    const Calls expected = {"char 97 4", "char 233 4", "char 128512 4", "char 120 4",
                            "char 63 4", "char 121 4", "char 63 4",     "char 122 4"};
    EXPECT_EQ(mCallbacks.mCalls, expected);
}

TEST_F(InputTest, MarkedTextGoesToThePreeditor)
{
    RecordingPreeditor preeditor;
    // Marked text is ignored while no widget accepts it.
    text("ka", SDL_TEXTEDITING, 2);
    EXPECT_TRUE(preeditor.mCalls.empty());

    mInput.allowLanguageTextInput(&preeditor, true);
    // Caret and segment lengths count characters, not bytes: these six bytes are two characters,
    // so the caret is 1 and the segment length 2.
    text("\xE3\x81\x8B\xE3\x81\xAA", SDL_TEXTEDITING, 1);
    EXPECT_TRUE(mInput.hasMarkedText());
    // Committed text first clears the marked text, hence the "reset" before "commit 20206", which
    // is U+4EEE.
    text("\xE4\xBB\xAE");
    EXPECT_FALSE(mInput.hasMarkedText());
    // A start of 9 lies beyond the two characters and is limited to 2. The empty update that
    // follows only resets the preeditor.
    text("ab", SDL_TEXTEDITING, 9);
    text("", SDL_TEXTEDITING);
    const Calls expected = {"reset", "update \xE3\x81\x8B\xE3\x81\xAA caret 1 seg 2/1",
                            "reset", "commit 20206",
                            "reset", "update ab caret 2 seg 2/1",
                            "reset"};
    EXPECT_EQ(preeditor.mCalls, expected);
    EXPECT_TRUE(mCallbacks.mCalls.empty());
}

TEST_F(InputTest, ClickCommitsMarkedText)
{
    RecordingPreeditor preeditor;
    mInput.allowLanguageTextInput(&preeditor, true);
    text("ab", SDL_TEXTEDITING, 2);
    // Drops the lines from the marked text above, leaving just what the click causes.
    preeditor.mCalls.clear();
    // The click finishes the composition character by character and is still delivered as a click,
    // at GL row 99 - 5 = 94.
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 5);
    const Calls expected = {"reset", "commit 97", "commit 98"};
    EXPECT_EQ(preeditor.mCalls, expected);
    EXPECT_EQ(mCallbacks.mCalls, Calls{"ldown 5,94 0"});

    // Another widget switching input off late changes nothing.
    RecordingPreeditor other;
    // Turning input off has an effect only when it comes from the preeditor that currently holds
    // it; otherwise a widget losing focus late would cut off its successor.
    mInput.allowLanguageTextInput(&other, false);
    EXPECT_EQ(mInput.getPreeditor(), &preeditor);
    mInput.allowLanguageTextInput(&preeditor, false);
    EXPECT_EQ(mInput.getPreeditor(), nullptr);
    EXPECT_FALSE(mInput.getTextInputAllowed());
}

TEST_F(InputTest, ButtonsAndPositions)
{
    mModifiers = KMOD_LALT;
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 0, 0);
    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 199, 99);
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 10, 20);
    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 10, 20);
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 10, 20);
    button(SDL_MOUSEBUTTONUP, SDL_BUTTON_X2, 10, 20);
    // The rows follow 99 - y, so 0, 99 and 20 become 99, 0 and 79. The extra buttons share one
    // pair of callbacks and pass their SDL number, 4 or 5, as the last field.
    const Calls expected = {"rdown 0,99 2", "rup 199,0 2",     "mdown 10,79 2",
                            "mup 10,79 2",  "odown 10,79 2 4", "oup 10,79 2 5"};
    EXPECT_EQ(mCallbacks.mCalls, expected);
}

TEST_F(InputTest, DoubleClicksOnTheTestClock)
{
    // The double click check reads this clock, so the test moves time with advance and never
    // sleeps.
    qdtest::TestClock clock;
    struct Step
    {
        double wait;
        Sint32 x;
        const char* call;
    };
    // Presses, each followed by its release.
    const Step steps[] = {
        {0.0, 10, "ldown 10,89 0"},  {0.3, 11, "double 11,89 0"}, // second press within time and radius
        {0.1, 11, "ldown 11,89 0"},                               // a third press starts afresh
        {0.6, 11, "ldown 11,89 0"},                               // too late
        {0.1, 30, "ldown 30,89 0"},                               // too far
        {0.5, 30, "double 30,89 0"},                              // just in time
    };
    for (const Step& step : steps)
    {
        // Time moves before the press, so wait is the gap since the previous press. A gap of 0.5
        // still pairs and 0.6 does not; a press that fails to pair becomes the first of a new
        // pair, as the last two steps show.
        clock.advance(step.wait);
        mCallbacks.mCalls.clear();
        button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, step.x, 10);
        button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, step.x, 10);
        // The release is an ordinary "lup" even after a double click.
        const Calls expected = {step.call, std::string("lup ") + std::to_string(step.x) + ",89 0"};
        EXPECT_EQ(mCallbacks.mCalls, expected) << step.call;
    }
}

TEST_F(InputTest, MotionAttachedAndDetached)
{
    motion(20, 30, 5, 5);
    // A held button in the state field turns the same movement into a drag.
    motion(21, 30, 1, 0, SDL_BUTTON_LMASK);
    // Detached: reported from where the cursor was warped, the warp's own
    // motion dropped, then each relative motion added (window y grows down).
    mInput.setCursorDetached(true, QDCoordGL(100, 100));
    // Drops the delta of 40, 40 in the next event, which is therefore reported at the warp point
    // 100,100 itself.
    mInput.skipNextDelta();
    motion(150, 50, 40, 40);
    motion(150, 50, 3, -3);
    // Each delta is added to the warp point, not to the previous result: 100 + 3 gives 103,103
    // before, and 100 - 2 with 100 - 5 gives 98,95 here.
    motion(150, 50, -2, 5, SDL_BUTTON_RMASK);
    // A button press uses the event's own position plus the last delta: 150 - 2 = 148, and row 99
    // - 50 = 49 less 5 is 44.
    button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 150, 50);
    mInput.setCursorDetached(false, QDCoordGL());
    motion(20, 30, 5, 5);
    const Calls expected = {"move 20,69 0", "drag 21,69 0",   "move 100,100 0", "move 103,103 0",
                            "drag 98,95 0", "mdown 148,44 0", "move 20,69 0"};
    EXPECT_EQ(mCallbacks.mCalls, expected);
}

TEST_F(InputTest, WheelHorizontalFirst)
{
    struct Case
    {
        Sint32 x;
        Sint32 y;
        Uint32 direction;
        const char* hwheel;
        const char* wheel;
    };
    const Case cases[] = {
        {0, 1, SDL_MOUSEWHEEL_NORMAL, "hwheel 0", "wheel -1"},
        {0, -3, SDL_MOUSEWHEEL_NORMAL, "hwheel 0", "wheel 3"},
        {2, 0, SDL_MOUSEWHEEL_NORMAL, "hwheel 2", "wheel 0"},
        {2, 1, SDL_MOUSEWHEEL_FLIPPED, "hwheel -2", "wheel 1"},
    };
    // Each event makes two calls, the horizontal one first, even when an amount is 0. The vertical
    // amount changes sign, the horizontal one doesn't, and a flipped wheel negates both: 2, 1
    // becomes -2 and then -(-1) = 1.
    for (const Case& c : cases)
    {
        mCallbacks.mCalls.clear();
        SDL_Event e{};
        e.wheel.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = 7;
        e.wheel.x = c.x;
        e.wheel.y = c.y;
        e.wheel.direction = c.direction;
        EXPECT_TRUE(mInput.handleEvent(e));
        EXPECT_EQ(mCallbacks.mCalls, (Calls{c.hwheel, c.wheel}));
    }
}

TEST_F(InputTest, WindowEvents)
{
    mInput.setGeometry(200, 100, 2.f);
    // The event gives the size in points, and the scale of 2 turns 320x240 into the 640x480 that
    // is reported.
    EXPECT_TRUE(window(SDL_WINDOWEVENT_SIZE_CHANGED, 320, 240));
    EXPECT_EQ(mInput.getDrawableHeight(), 480);
    window(SDL_WINDOWEVENT_FOCUS_GAINED);
    window(SDL_WINDOWEVENT_FOCUS_LOST);
    // This restore follows no minimize and is not reported. The one after the minimize gives
    // "activate 1".
    window(SDL_WINDOWEVENT_RESTORED);
    window(SDL_WINDOWEVENT_MINIMIZED);
    window(SDL_WINDOWEVENT_RESTORED);
    window(SDL_WINDOWEVENT_LEAVE);
    window(SDL_WINDOWEVENT_DISPLAY_CHANGED);
    window(SDL_WINDOWEVENT_CLOSE);
    // From here the callbacks refuse to close, so the second close ends at "closerequest" without
    // a "quit".
    mCallbacks.mAllowClose = false;
    window(SDL_WINDOWEVENT_CLOSE);
    // Another window's events are not ours.
    EXPECT_FALSE(window(SDL_WINDOWEVENT_FOCUS_GAINED, 0, 0, 8));
    const Calls expected = {"resize 640 480", "focus",  "focuslost",    "activate 0", "activate 1",
                            "leave",          "screen", "closerequest", "quit",       "closerequest"};
    EXPECT_EQ(mCallbacks.mCalls, expected);
}

TEST_F(InputTest, DropsBecomeURLs)
{
    drop(SDL_DROPFILE, "/tmp/a b/%x\xC3\xA9.txt");
    drop(SDL_DROPTEXT, "  https://example.com/x\r\nhttps://example.com/y");
    drop(SDL_DROPTEXT, "bad\xFF");
    drop(SDL_DROPTEXT, "\n");
    // A path is escaped byte by byte with its slashes kept. Dropped text is stripped of leading
    // blanks and cut at its first line end, a bad byte becomes '?', and text with nothing left
    // makes no drop at all. The leading 3 is the action.
    const Calls expected = {"3 file:///tmp/a%20b/%25x%C3%A9.txt", "3 https://example.com/x", "3 bad?"};
    EXPECT_EQ(mDrops, expected);
}

TEST(QDWindowSDLInput, PointConversionsRoundTrip)
{
    struct NoHost : QDWindowSDLInput::Host
    {
        QDWindow* inputWindow() override { return nullptr; }
        void inputDragNDrop(const std::string&, QDWindowCallbacks::DragNDropAction) override {}
    } host;
    QDWindowSDLInput input(host);
    // The geometry is in pixels, two per point. Point 10,149 is pixel 20,298, and 299 - 298 gives
    // GL row 1; glToPoints goes back the same way.
    input.setGeometry(400, 300, 2.f);
    EXPECT_EQ(input.pointsToGL(0, 0), QDCoordGL(0, 299));
    EXPECT_EQ(input.pointsToGL(10, 149), QDCoordGL(20, 1));
    std::int32_t x = 0;
    std::int32_t y = 0;
    input.glToPoints(QDCoordGL(20, 1), &x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 149);
    // No window: events are ignored without harm.
    SDL_Event e{};
    e.button.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    EXPECT_TRUE(input.handleEvent(e));
}
