/*
 * Connects SDL key events to the shared keyboard state. An event's scancode and keycode are first
 * reduced to one native code, which the handlers look up in a table filled by the constructor and
 * pass on as a translated key with a converted modifier mask. Scancodes name physical positions
 * and keycodes name what the layout produces; the position is preferred and the keycode is the
 * fallback. Modifier state outside an event is read through mModifierSource.
 */
#include "qdkeyboardsdl.h"

#include <SDL.h>

namespace
{

// Scancodes appear once each, but several may share a key.
struct NativeKey
{
    SDL_Scancode scancode;
    KEY key;
};

// Physical positions of a PC keyboard. The keypad's digits, ".", "-", "=" and
// Enter give the codes of their main-block twins; the main-block "/" gives
// "Divide" and the keypad's "PAD_DIVIDE". Only the left Shift, Control and Alt
// keys are keys of their own.
const NativeKey sNativeKeyTable[] = {
    {SDL_SCANCODE_A, 'A'},
    {SDL_SCANCODE_B, 'B'},
    {SDL_SCANCODE_C, 'C'},
    {SDL_SCANCODE_D, 'D'},
    {SDL_SCANCODE_E, 'E'},
    {SDL_SCANCODE_F, 'F'},
    {SDL_SCANCODE_G, 'G'},
    {SDL_SCANCODE_H, 'H'},
    {SDL_SCANCODE_I, 'I'},
    {SDL_SCANCODE_J, 'J'},
    {SDL_SCANCODE_K, 'K'},
    {SDL_SCANCODE_L, 'L'},
    {SDL_SCANCODE_M, 'M'},
    {SDL_SCANCODE_N, 'N'},
    {SDL_SCANCODE_O, 'O'},
    {SDL_SCANCODE_P, 'P'},
    {SDL_SCANCODE_Q, 'Q'},
    {SDL_SCANCODE_R, 'R'},
    {SDL_SCANCODE_S, 'S'},
    {SDL_SCANCODE_T, 'T'},
    {SDL_SCANCODE_U, 'U'},
    {SDL_SCANCODE_V, 'V'},
    {SDL_SCANCODE_W, 'W'},
    {SDL_SCANCODE_X, 'X'},
    {SDL_SCANCODE_Y, 'Y'},
    {SDL_SCANCODE_Z, 'Z'},
    {SDL_SCANCODE_1, '1'},
    {SDL_SCANCODE_2, '2'},
    {SDL_SCANCODE_3, '3'},
    {SDL_SCANCODE_4, '4'},
    {SDL_SCANCODE_5, '5'},
    {SDL_SCANCODE_6, '6'},
    {SDL_SCANCODE_7, '7'},
    {SDL_SCANCODE_8, '8'},
    {SDL_SCANCODE_9, '9'},
    {SDL_SCANCODE_0, '0'},
    {SDL_SCANCODE_RETURN, KEY_RETURN},
    {SDL_SCANCODE_ESCAPE, KEY_ESCAPE},
    {SDL_SCANCODE_BACKSPACE, KEY_BACKSPACE},
    {SDL_SCANCODE_TAB, KEY_TAB},
    {SDL_SCANCODE_SPACE, KEY_SPACE},
    {SDL_SCANCODE_MINUS, '-'},
    {SDL_SCANCODE_EQUALS, '='},
    {SDL_SCANCODE_LEFTBRACKET, '['},
    {SDL_SCANCODE_RIGHTBRACKET, ']'},
    {SDL_SCANCODE_BACKSLASH, '\\'},
    {SDL_SCANCODE_SEMICOLON, ';'},
    {SDL_SCANCODE_APOSTROPHE, '\''},
    {SDL_SCANCODE_GRAVE, '`'},
    {SDL_SCANCODE_COMMA, ','},
    {SDL_SCANCODE_PERIOD, '.'},
    {SDL_SCANCODE_SLASH, KEY_DIVIDE},
    {SDL_SCANCODE_CAPSLOCK, KEY_CAPSLOCK},
    {SDL_SCANCODE_F1, 161},
    {SDL_SCANCODE_F2, 162},
    {SDL_SCANCODE_F3, 163},
    {SDL_SCANCODE_F4, 164},
    {SDL_SCANCODE_F5, 165},
    {SDL_SCANCODE_F6, 166},
    {SDL_SCANCODE_F7, 167},
    {SDL_SCANCODE_F8, 168},
    {SDL_SCANCODE_F9, 169},
    {SDL_SCANCODE_F10, 170},
    {SDL_SCANCODE_F11, 171},
    {SDL_SCANCODE_F12, 172},
    {SDL_SCANCODE_INSERT, KEY_INSERT},
    {SDL_SCANCODE_HOME, KEY_HOME},
    {SDL_SCANCODE_PAGEUP, KEY_PAGE_UP},
    {SDL_SCANCODE_DELETE, KEY_DELETE},
    {SDL_SCANCODE_END, KEY_END},
    {SDL_SCANCODE_PAGEDOWN, KEY_PAGE_DOWN},
    {SDL_SCANCODE_RIGHT, KEY_RIGHT},
    {SDL_SCANCODE_LEFT, KEY_LEFT},
    {SDL_SCANCODE_DOWN, KEY_DOWN},
    {SDL_SCANCODE_UP, KEY_UP},
    {SDL_SCANCODE_KP_DIVIDE, KEY_PAD_DIVIDE},
    {SDL_SCANCODE_KP_MULTIPLY, '*'},
    {SDL_SCANCODE_KP_MINUS, '-'},
    {SDL_SCANCODE_KP_PLUS, '+'},
    {SDL_SCANCODE_KP_ENTER, KEY_RETURN},
    {SDL_SCANCODE_KP_1, '1'},
    {SDL_SCANCODE_KP_2, '2'},
    {SDL_SCANCODE_KP_3, '3'},
    {SDL_SCANCODE_KP_4, '4'},
    {SDL_SCANCODE_KP_5, '5'},
    {SDL_SCANCODE_KP_6, '6'},
    {SDL_SCANCODE_KP_7, '7'},
    {SDL_SCANCODE_KP_8, '8'},
    {SDL_SCANCODE_KP_9, '9'},
    {SDL_SCANCODE_KP_0, '0'},
    {SDL_SCANCODE_KP_PERIOD, '.'},
    {SDL_SCANCODE_KP_EQUALS, '='},
    {SDL_SCANCODE_LCTRL, KEY_CONTROL},
    {SDL_SCANCODE_LSHIFT, KEY_SHIFT},
    {SDL_SCANCODE_LALT, KEY_ALT},
};

// Used by keyFromKeycode after the printable characters and the space have been dealt with.
struct KeycodeKey
{
    SDL_Keycode keycode;
    KEY key;
};

// Key codes of keys that have no character of their own.
const KeycodeKey sKeycodeTable[] = {
    {SDLK_RETURN, KEY_RETURN},
    {SDLK_ESCAPE, KEY_ESCAPE},
    {SDLK_BACKSPACE, KEY_BACKSPACE},
    {SDLK_TAB, KEY_TAB},
    {SDLK_CAPSLOCK, KEY_CAPSLOCK},
    {SDLK_F1, 161},
    {SDLK_F2, 162},
    {SDLK_F3, 163},
    {SDLK_F4, 164},
    {SDLK_F5, 165},
    {SDLK_F6, 166},
    {SDLK_F7, 167},
    {SDLK_F8, 168},
    {SDLK_F9, 169},
    {SDLK_F10, 170},
    {SDLK_F11, 171},
    {SDLK_F12, 172},
    {SDLK_INSERT, KEY_INSERT},
    {SDLK_HOME, KEY_HOME},
    {SDLK_PAGEUP, KEY_PAGE_UP},
    {SDLK_DELETE, KEY_DELETE},
    {SDLK_END, KEY_END},
    {SDLK_PAGEDOWN, KEY_PAGE_DOWN},
    {SDLK_RIGHT, KEY_RIGHT},
    {SDLK_LEFT, KEY_LEFT},
    {SDLK_DOWN, KEY_DOWN},
    {SDLK_UP, KEY_UP},
    {SDLK_KP_DIVIDE, KEY_PAD_DIVIDE},
    {SDLK_KP_ENTER, KEY_RETURN},
    {SDLK_LCTRL, KEY_CONTROL},
    {SDLK_LSHIFT, KEY_SHIFT},
    {SDLK_LALT, KEY_ALT},
};

} // namespace

// Fills both directions of the translation: the table gives scancode to key, and the reverse map
// is derived from it, so a new key needs only a table row.
QDKeyboardSDL::QDKeyboardSDL() : mModifierSource([] { return static_cast<std::uint32_t>(SDL_GetModState()); })
{
    for (const NativeKey& row : sNativeKeyTable)
    {
        mNativeToKey[static_cast<std::uint16_t>(row.scancode)] = row.key;
    }
    // Walking in ascending scancode order, a key reached from two positions
    // maps back to the higher one (the keypad's).
    for (const auto& [native, key] : mNativeToKey)
    {
        // For example, '1' is at scancode 30 in the main block and 89 on the keypad, so
        // inverseTranslateKey('1') returns 89.
        mKeyToNative[key] = native;
    }
}

// Each KMOD group covers the left and right key, so a right Shift sets MASK_SHIFT even though it
// has no row in the key table. Other bits, such as Caps Lock, are dropped.
MASK QDKeyboardSDL::maskFromModifiers(std::uint32_t modifiers)
{
    MASK mask = MASK_NONE;
    if (modifiers & KMOD_SHIFT)
    {
        mask |= MASK_SHIFT;
    }
    if (modifiers & KMOD_CTRL)
    {
        mask |= MASK_CTL;
    }
    if (modifiers & KMOD_ALT)
    {
        mask |= MASK_ALT;
    }
    return mask;
}

bool QDKeyboardSDL::handleKeyDown(std::uint16_t key, std::uint32_t mask)
{
    KEY translated_key = 0;
    // A code without a table row is refused before any key state changes, and the callbacks are
    // not told.
    if (!translateKey(key, &translated_key))
    {
        return false;
    }
    return handleTranslatedKeyDown(translated_key, maskFromModifiers(mask));
}

bool QDKeyboardSDL::handleKeyUp(std::uint16_t key, std::uint32_t mask)
{
    KEY translated_key = 0;
    // Uses the same table as the key-down path, so a given native code always releases the key
    // that it pressed.
    if (!translateKey(key, &translated_key))
    {
        return false;
    }
    return handleTranslatedKeyUp(translated_key, maskFromModifiers(mask));
}

// The answer is the same for mouse and keyboard events, so the argument is ignored.
MASK QDKeyboardSDL::currentMask(bool)
{
    return maskFromModifiers(mModifierSource());
}

// Only sets held flags: it clears none, sends no callbacks and leaves timers and frame counts
// alone. A following key-down for a marked key therefore counts as a repeat.
void QDKeyboardSDL::resetMaskKeys()
{
    const std::uint32_t modifiers = mModifierSource();
    if (modifiers & KMOD_SHIFT)
    {
        mKeyHeld[KEY_SHIFT] = true;
    }
    if (modifiers & KMOD_CTRL)
    {
        mKeyHeld[KEY_CONTROL] = true;
    }
    if (modifiers & KMOD_ALT)
    {
        mKeyHeld[KEY_ALT] = true;
    }
}

// Turns a layout-dependent SDL keycode into a key and returns false, with the output untouched,
// when it has none.
bool QDKeyboardSDL::keyFromKeycode(std::int32_t keycode, KEY* key)
{
    if (keycode >= 33 && keycode <= 126)
    {
        // Letters are folded to upper case, so 'a' (97) becomes 65. The slash becomes KEY_DIVIDE
        // to agree with the scancode table; other printable characters keep their code.
        const KEY upper = static_cast<KEY>(keycode >= 'a' && keycode <= 'z' ? keycode - 'a' + 'A' : keycode);
        *key = upper == '/' ? KEY_DIVIDE : upper;
        return true;
    }
    // Space is 32, just below the printable range tested above, so it needs its own case.
    if (keycode == SDLK_SPACE)
    {
        *key = KEY_SPACE;
        return true;
    }
    for (const KeycodeKey& row : sKeycodeTable)
    {
        if (row.keycode == keycode)
        {
            *key = row.key;
            return true;
        }
    }
    return false;
}

// Lists the same three left-hand keys that have rows in the scancode table.
bool QDKeyboardSDL::isModifierKey(std::int32_t scancode)
{
    return scancode == SDL_SCANCODE_LSHIFT || scancode == SDL_SCANCODE_LCTRL || scancode == SDL_SCANCODE_LALT;
}

// Picks the native code to hand to the key handlers, or 0 when the event matches no known key.
std::uint16_t QDKeyboardSDL::nativeKeyForEvent(std::int32_t scancode, std::int32_t keycode,
                                               bool key_down) const
{
    // Zero is SDL's unknown scancode and has no table row, so it can stand for no key. The range
    // check comes before the narrowing cast, which could otherwise turn an out-of-range value into
    // a valid code.
    const std::uint16_t native =
        scancode > 0 && scancode < SDL_NUM_SCANCODES ? static_cast<std::uint16_t>(scancode) : 0;
    KEY key = 0;
    if (native != 0 && translateKey(native, &key))
    {
        if (key_down)
        {
            // 'Z' and 'Y' each have a single position, so these look-ups give scancodes 29 and 28.
            const std::uint16_t z = inverseTranslateKey('Z');
            const std::uint16_t y = inverseTranslateKey('Y');
            // On a QWERTZ layout the key at the Z position types y. The pressed letter wins over
            // the position here, so shortcuts on Y and Z follow the key caps; the other keys stay
            // positional.
            if (keycode == SDLK_y && native == z)
            {
                return y;
            }
            if (keycode == SDLK_z && native == y)
            {
                return z;
            }
        }
        return native;
    }
    // Reached when the scancode is unknown or has no row. Keycode 'a' gives key 'A' and then
    // scancode 4.
    if (keyFromKeycode(keycode, &key))
    {
        // This is still 0 for a character with no position of its own, such as '!'.
        return inverseTranslateKey(key);
    }
    return 0;
}
