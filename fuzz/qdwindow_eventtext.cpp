// Text that reaches the window from outside (typed text, input-method text,
// dropped files and text) as the event bridge sees it. The first byte picks
// the event; the rest is its text. Whatever reaches the callbacks or the text
// widget must be valid Unicode.

#include "qdwindowheadless.h"
#include "qdwindowsdlinput.h"

#include <SDL_events.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// Aborts unless the value is a Unicode scalar value: at most 0x10FFFF and outside the surrogate
// range 0xD800 to 0xDFFF. The cast to an unsigned type makes a negative character a very large
// number, so it fails the first test.
void check(qdwchar c)
{
    const auto value = static_cast<std::uint32_t>(c);
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    {
        std::abort();
    }
}

// Judges each element alone, so even a well-formed surrogate pair aborts; an empty text passes.
void check(const QDWString& text)
{
    for (qdwchar c : text)
    {
        check(c);
    }
}

class CheckingCallbacks : public QDWindowCallbacks
{
public:
    bool handleUnicodeChar(qdwchar c, MASK) override
    {
        check(c);
        return true;
    }
    DropVerdict handleDragNDrop(QDWindow*, QDCoordGL, MASK, DragNDropAction, const std::string& data) override
    {
        // The data arrives as UTF-8, so the check applies to what the conversion to wide text
        // makes of it.
        check(utf8str_to_wstring(data));
        return DROP_NONE;
    }
};

class CheckingPreeditor : public QDPreeditor
{
public:
    void resetPreedit() override {}
    void updatePreedit(const QDWString& text, const segment_lengths_t& lengths, const standouts_t&,
                       std::int32_t caret) override
    {
        check(text);
        // The caret may stand after the last character, so for a text of 3 the values 0 to 3 pass
        // and 4 aborts. The negative test comes first, because the cast would turn -1 into a huge
        // number. Exactly one segment is expected.
        if (caret < 0 || static_cast<std::size_t>(caret) > text.size() || lengths.size() != 1)
        {
            std::abort();
        }
    }
    void markAsPreedit(std::int32_t, std::int32_t) override {}
    void getPreeditRange(std::int32_t*, std::int32_t*) const override {}
    void getSelectionRange(std::int32_t*, std::int32_t*) const override {}
    bool getPreeditLocation(std::int32_t, QDCoordGL*, QDPreeditRect*, QDPreeditRect*) const override
    {
        return false;
    }
    float getPreeditFontSize() const override { return 0.f; }
    const QDWString& getPreeditString() const override { return mText; }
    bool handleUnicodeCharHere(qdwchar c) override
    {
        check(c);
        return true;
    }
    // Stays empty, since updatePreedit checks its text without storing it; it exists so that
    // getPreeditString has something lasting to refer to.
    QDWString mText;
};

class Host : public QDWindowSDLInput::Host
{
public:
    explicit Host(QDWindow* window) : mWindow(window) {}
    QDWindow* inputWindow() override { return mWindow; }
    // Checks the text, then passes it to the window's callbacks as a finished drop, where
    // CheckingCallbacks checks it again.
    void inputDragNDrop(const std::string& url, QDWindowCallbacks::DragNDropAction) override
    {
        check(utf8str_to_wstring(url));
        mWindow->getCallbacks()->handleDragNDrop(mWindow, QDCoordGL(), 0, QDWindowCallbacks::DRAG_DROP, url);
    }
    QDWindow* mWindow;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built once and kept for later inputs, in this order because the window takes the address of
    // the callbacks and the host that of the window. The input object below is made anew for each
    // run.
    static CheckingCallbacks callbacks;
    static QDWindowHeadless window(&callbacks, "", "", 0, 0, 0, 0, 0, false, false, false, false, false);
    static Host host(&window);
    static CheckingPreeditor preeditor;
    if (size == 0)
    {
        return 0;
    }
    QDWindowSDLInput input(host);
    input.setGeometry(64, 64, 1.f);
    // Bit 0x10 is apart from the two low bits that pick the event, so each event can meet both
    // settings: 0x11 is an editing event with text input allowed, 0x01 the same with it
    // disallowed.
    input.allowLanguageTextInput(&preeditor, (data[0] & 0x10) != 0);
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    SDL_Event event{};
    switch (data[0] % 4)
    {
    case 0:
        event.text.type = SDL_TEXTINPUT;
        // The event starts zeroed and at most all but its last byte is filled, so the text stays
        // terminated. The cut may fall inside a multi-byte character.
        std::memcpy(event.text.text, text.c_str(), std::min(text.size(), sizeof(event.text.text) - 1));
        break;
    case 1:
        event.edit.type = SDL_TEXTEDITING;
        // The first byte is 1 modulo 4 here, so start runs from -127 (byte 1) to 125 (byte 253)
        // and includes negative positions.
        event.edit.start = static_cast<Sint32>(data[0]) - 128;
        std::memcpy(event.edit.text, text.c_str(), std::min(text.size(), sizeof(event.edit.text) - 1));
        break;
    default:
    {
        // The event holds only a pointer, so this copy has to live until handleEvent returns.
        std::string payload = text;
        event.drop.type = data[0] % 4 == 2 ? SDL_DROPFILE : SDL_DROPTEXT;
        event.drop.file = payload.data();
        input.handleEvent(event);
        check(QDWindowSDLInput::sanitizedWide(payload.c_str()));
        return 0;
    }
    }
    input.handleEvent(event);
    // A second event commits or ends what the first one marked.
    SDL_Event commit{};
    commit.text.type = SDL_TEXTINPUT;
    // Eight bytes hold two three-byte characters and part of a third, so a broken sequence can be
    // committed too.
    std::memcpy(commit.text.text, text.c_str(), std::min(text.size(), std::size_t(8)));
    input.handleEvent(commit);
    input.interruptLanguageTextInput();
    return 0;
}
