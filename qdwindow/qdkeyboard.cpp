/*
 * Keeps the state of 256 keys and converts between key codes, key names and accelerator text.
 * Translated key events update the held, pressed and released flags first and then go to the
 * window callbacks. Once per frame the scan reports the active keys and clears the pressed and
 * released flags, while held lasts until a release or a reset. The name tables and the string
 * translator are static, so they are shared by every keyboard and usable without one.
 */
#include "qdkeyboard.h"

#include "qderror.h"
#include "qdwindowcallbacks.h"

#include <cctype>

QDKeyboard* gKeyboard = nullptr;

// Names keep their spelling here for display; the reverse table below is keyed by the upper-cased
// name, so look-ups ignore case.
std::map<KEY, std::string> QDKeyboard::sKeysToNames;
std::map<std::string, KEY> QDKeyboard::sNamesToKeys;
QDKeyboard::StringTranslator QDKeyboard::mStringTranslator = nullptr;

namespace
{

struct KeyName
{
    KEY key;
    const char* name;
};

// Codes 144 and 145 display as "-" and "=", but keyFromString turns those single characters into
// their ASCII codes, 45 and 61, before it consults the names.
const KeyName sKeyNameTable[] = {
    {32, "Space"},
    {129, "Enter"},
    {130, "Left"},
    {131, "Right"},
    {132, "Up"},
    {133, "Down"},
    {134, "Esc"},
    {135, "Backsp"},
    {136, "Del"},
    {137, "Shift"},
    {138, "Ctrl"},
    {139, "Alt"},
    {140, "Home"},
    {141, "End"},
    {142, "PgUp"},
    {143, "PgDn"},
    {144, "-"},
    {145, "="},
    {146, "Ins"},
    {147, "CapsLock"},
    {148, "Tab"},
    {149, "Add"},
    {150, "Subtract"},
    {151, "Multiply"},
    {152, "Divide"},
    {161, "F1"},
    {162, "F2"},
    {163, "F3"},
    {164, "F4"},
    {165, "F5"},
    {166, "F6"},
    {167, "F7"},
    {168, "F8"},
    {169, "F9"},
    {170, "F10"},
    {171, "F11"},
    {172, "F12"},
    {192, "PAD_UP"},
    {193, "PAD_DOWN"},
    {194, "PAD_LEFT"},
    {195, "PAD_RIGHT"},
    {196, "PAD_HOME"},
    {197, "PAD_END"},
    {198, "PAD_PGUP"},
    {199, "PAD_PGDN"},
    {200, "PAD_CENTER"},
    {201, "PAD_INS"},
    {202, "PAD_DEL"},
    {203, "PAD_Enter"},
    {207, "PAD_DIVIDE"},
    {208, "PAD_BUTTON0"},
    {209, "PAD_BUTTON1"},
    {210, "PAD_BUTTON2"},
    {211, "PAD_BUTTON3"},
    {212, "PAD_BUTTON4"},
    {213, "PAD_BUTTON5"},
    {214, "PAD_BUTTON6"},
    {215, "PAD_BUTTON7"},
    {216, "PAD_BUTTON8"},
    {217, "PAD_BUTTON9"},
    {218, "PAD_BUTTON10"},
    {219, "PAD_BUTTON11"},
    {220, "PAD_BUTTON12"},
    {221, "PAD_BUTTON13"},
    {222, "PAD_BUTTON14"},
    {223, "PAD_BUTTON15"},
};

std::string upperCased(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
    {
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace

QDKeyboard::QDKeyboard()
{
    addStandardKeyNames();
}

// The name tables serve the static look-ups too, which may run before any
// keyboard exists: they are filled once, on first need.
void QDKeyboard::addStandardKeyNames()
{
    // A static local is initialised once, so the table is walked on the first call and later calls
    // cost almost nothing.
    static const bool added = [] {
        for (const KeyName& row : sKeyNameTable)
        {
            addKeyName(row.key, row.name);
        }
        return true;
    }();
    (void)added;
}

QDKeyboard::~QDKeyboard() = default;

// A later call with the same key or name replaces the earlier entry in the table concerned.
void QDKeyboard::addKeyName(KEY key, const std::string& name)
{
    sKeysToNames[key] = name;
    sNamesToKeys[upperCased(name)] = key;
}

bool QDKeyboard::handleTranslatedKeyDown(KEY translated_key, MASK translated_mask)
{
    bool repeated = false;
    // A down event for a key already held is a repeat. The timer and frame count restart only on
    // the first down, so they measure the whole hold.
    if (!mKeyHeld[translated_key])
    {
        mKeyHeld[translated_key] = true;
        mKeyHeldTimer[translated_key].reset();
        mKeyHeldFrames[translated_key] = 0;
    }
    else
    {
        repeated = true;
    }
    mKeyRepeat[translated_key] = repeated;
    // Also set for repeats, so the next scan reports the key as pressed again.
    mKeyPressed[translated_key] = true;
    mCurrentKey = translated_key;
    // All state is written before the callback runs, so the callback can query this keyboard and
    // see the key as down.
    return mWindowCallbacks &&
           mWindowCallbacks->handleTranslatedKeyDown(translated_key, translated_mask, repeated);
}

bool QDKeyboard::handleTranslatedKeyUp(KEY translated_key, MASK translated_mask)
{
    bool handled = false;
    // A release is delivered only for a held key. After resetKeyDownAndHandle has released a key,
    // the system's late key-up is therefore ignored. The pressed flag stays set, so a tap within
    // one frame still shows both edges in the scan.
    if (mKeyHeld[translated_key])
    {
        mKeyHeld[translated_key] = false;
        mKeyReleased[translated_key] = true;
        handled =
            mWindowCallbacks && mWindowCallbacks->handleTranslatedKeyUp(translated_key, translated_mask);
    }
    QD_LOG_DEBUG("UserInput") << "keyup -" << static_cast<char>(translated_key) << "-";
    return handled;
}

void QDKeyboard::resetKeyDownAndHandle()
{
    const MASK mask = currentMask(false);
    for (int i = 0; i < 256; ++i)
    {
        if (mKeyHeld[i])
        {
            // Dropping the pending press makes the next scan report this key as released only.
            mKeyPressed[i] = false;
            mKeyHeld[i] = false;
            mKeyReleased[i] = true;
            mCurrentKey = static_cast<KEY>(i);
            if (mWindowCallbacks)
            {
                mWindowCallbacks->handleTranslatedKeyUp(static_cast<KEY>(i), mask);
            }
        }
    }
}

// Unlike resetKeyDownAndHandle, this tells the callbacks nothing, and a later key-up for a key
// that was down is ignored. Timers and frame counts keep their values.
void QDKeyboard::resetKeys()
{
    mKeyHeld.fill(false);
    mKeyRepeat.fill(false);
    mKeyReleased.fill(false);
    mKeyPressed.fill(false);
}

void QDKeyboard::scanKeyboardFrame()
{
    for (int i = 0; i < 256; ++i)
    {
        if (mKeyHeld[i] || mKeyPressed[i] || mKeyReleased[i])
        {
            mCurrentScanKey = static_cast<KEY>(i);
            if (mWindowCallbacks)
            {
                mWindowCallbacks->handleScanKey(static_cast<KEY>(i), mKeyPressed[i], mKeyReleased[i],
                                                mKeyHeld[i]);
            }
        }
    }
    // Flags are cleared in a second pass so that every scan callback still sees the pressed state
    // of all keys for this frame.
    for (int i = 0; i < 256; ++i)
    {
        mKeyPressed[i] = false;
        mKeyReleased[i] = false;
        if (mKeyHeld[i])
        {
            // Counted after the report, so a newly pressed key is scanned with a count of 0, then
            // 1 in the next frame.
            ++mKeyHeldFrames[i];
        }
    }
}

bool QDKeyboard::translateKey(std::uint16_t os_key, KEY* translated_key) const
{
    auto found = mNativeToKey.find(os_key);
    if (found == mNativeToKey.end())
    {
        *translated_key = 0;
        return false;
    }
    *translated_key = found->second;
    return true;
}

// Returns 0 when no native code produces the key, so 0 must not be used as a real native code.
std::uint16_t QDKeyboard::inverseTranslateKey(KEY translated_key) const
{
    auto found = mKeyToNative.find(translated_key);
    return found == mKeyToNative.end() ? 0 : found->second;
}

// The timer is not stopped by a release, so check getKeyHeld first if the length of a current hold
// is wanted.
float QDKeyboard::getKeyElapsedTime(KEY key) const
{
    return mKeyHeldTimer[key].getElapsedTimeF32();
}

std::int32_t QDKeyboard::toggleInsertMode()
{
    mInsertMode = mInsertMode == 0 ? 1 : 0;
    return mInsertMode;
}

// On failure the output key is left untouched.
bool QDKeyboard::keyFromString(const std::string& str, KEY* key)
{
    if (str.empty())
    {
        return false;
    }
    if (str.size() == 1)
    {
        const int c = std::toupper(static_cast<unsigned char>(str[0]));
        // A single character is its own code after upper-casing, so "a" gives 65. A space (32) is
        // outside both ranges and is accepted only by its name, "Space".
        if ((c >= 33 && c <= 96) || (c >= 123 && c <= 126))
        {
            *key = static_cast<KEY>(c);
            return true;
        }
    }
    addStandardKeyNames();
    auto found = sNamesToKeys.find(upperCased(str));
    if (found != sNamesToKeys.end())
    {
        *key = found->second;
        return true;
    }
    QD_LOG_WARN() << "keyFromString failed: " << str;
    return false;
}

std::string QDKeyboard::stringFromKey(KEY key, bool translate)
{
    addStandardKeyNames();
    std::string res;
    auto found = sKeysToNames.find(key);
    if (found != sKeysToNames.end())
    {
        res = found->second;
    }
    else if (key != 0)
    {
        // A key without a name is shown as its character, so 65 gives "A"; key 0 gives an empty
        // string.
        res = std::string(1, static_cast<char>(key));
    }
    if (translate && mStringTranslator)
    {
        return mStringTranslator(res.c_str());
    }
    return res;
}

std::string QDKeyboard::stringFromAccelerator(MASK accel_mask)
{
    if (!mStringTranslator)
    {
        QD_LOG_ERROR() << "No mKeyStringTranslator";
        return std::string();
    }
    std::string res;
    // MASK_MAC_CTRL only chooses the wording here and has no effect unless MASK_CTL is set too.
    if (accel_mask & MASK_CTL)
    {
        res += mStringTranslator((accel_mask & MASK_MAC_CTRL) ? "accel-mac-control" : "accel-mac-command");
    }
    if (accel_mask & MASK_ALT)
    {
        res += mStringTranslator("accel-mac-option");
    }
    if (accel_mask & MASK_SHIFT)
    {
        res += mStringTranslator("accel-mac-shift");
    }
    return res;
}

std::string QDKeyboard::stringFromAccelerator(MASK accel_mask, KEY key)
{
    if (key == KEY_NONE)
    {
        return std::string();
    }
    std::string res = stringFromAccelerator(accel_mask);
    const std::string key_text = stringFromKey(key, true);
    // The space keeps a key such as "-" from running into the modifier text. The test looks at the
    // translated key text, not the key code.
    if ((accel_mask & MASK_CTL_ALT_SHIFT) && !key_text.empty() &&
        (key_text[0] == '+' || key_text[0] == '-' || key_text[0] == '='))
    {
        res += " ";
    }
    return res + key_text;
}

// Names must match exactly and in this order: "CTL_SHIFT" is accepted, "SHIFT_CTL" is not. The
// output mask is left untouched on failure.
bool QDKeyboard::maskFromString(const std::string& str, MASK* mask)
{
    static const struct
    {
        const char* name;
        MASK mask;
    } sMaskNames[] = {
        {"NONE", MASK_NONE},
        {"SHIFT", MASK_SHIFT},
        {"CTL", MASK_CTL},
        {"ALT", MASK_ALT},
        {"CTL_SHIFT", MASK_CTL | MASK_SHIFT},
        {"ALT_SHIFT", MASK_ALT | MASK_SHIFT},
        {"CTL_ALT", MASK_CTL | MASK_ALT},
        {"CTL_ALT_SHIFT", MASK_CTL | MASK_ALT | MASK_SHIFT},
    };
    for (const auto& row : sMaskNames)
    {
        if (str == row.name)
        {
            *mask = row.mask;
            return true;
        }
    }
    return false;
}

void QDKeyboard::setStringTranslatorFunc(StringTranslator translator)
{
    mStringTranslator = translator;
}
