#ifndef QD_QDKEYBOARDSDL_H
#define QD_QDKEYBOARDSDL_H

#include "qdkeyboard.h"

#include <cstdint>
#include <functional>

// The keyboard of the SDL window. Native key codes are SDL scancodes, which
// name physical key positions (the US layout's letters whatever layout is
// active); the text a key types arrives separately as text input. Native
// modifier flags are SDL_Keymod bits.
class QDKeyboardSDL : public QDKeyboard
{
public:
    // Reads the modifier flags held now; SDL_GetModState by default.
    using ModifierSource = std::function<std::uint32_t()>;

    QDKeyboardSDL();

    bool handleKeyUp(std::uint16_t key, std::uint32_t mask) override;
    bool handleKeyDown(std::uint16_t key, std::uint32_t mask) override;
    void handleModifier(MASK) override {}
    void resetMaskKeys() override;
    void scanKeyboard() override { scanKeyboardFrame(); }
    // Shift, Control and Alt as held now; the Super keys count for nothing.
    MASK currentMask(bool for_mouse_event) override;

    void setModifierSource(ModifierSource source) { mModifierSource = std::move(source); }

    // The modifier mask of a set of SDL_Keymod flags.
    static MASK maskFromModifiers(std::uint32_t modifiers);

    // The scancode an event is handled as. A layout that swaps Y and Z reports
    // the letter it types on key-down; a scancode missing from the table is
    // replaced through the event's key code when that names a known key; 0
    // when neither helps.
    std::uint16_t nativeKeyForEvent(std::int32_t scancode, std::int32_t keycode, bool key_down) const;
    // The key a key code names, when it names one; for keys without a scancode.
    static bool keyFromKeycode(std::int32_t keycode, KEY* key);
    // True for the modifier keys delivered as keys of their own (left Shift,
    // Control and Alt); their events carry no modifier mask.
    static bool isModifierKey(std::int32_t scancode);

private:
    ModifierSource mModifierSource;
};

#endif
