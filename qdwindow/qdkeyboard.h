#ifndef QD_QDKEYBOARD_H
#define QD_QDKEYBOARD_H

#include "qdtimer.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

class QDWindowCallbacks;

// One byte per key: printable keys carry their (upper-case) ASCII code, named
// keys the codes of the name table, KEY_NONE no key at all.
using KEY = std::uint8_t;
// Modifier bits of key and mouse events and of accelerators.
using MASK = std::uint32_t;

constexpr KEY KEY_NONE = 255;
constexpr KEY KEY_SPACE = 32;
constexpr KEY KEY_RETURN = 129;
constexpr KEY KEY_LEFT = 130;
constexpr KEY KEY_RIGHT = 131;
constexpr KEY KEY_UP = 132;
constexpr KEY KEY_DOWN = 133;
constexpr KEY KEY_ESCAPE = 134;
constexpr KEY KEY_BACKSPACE = 135;
constexpr KEY KEY_DELETE = 136;
constexpr KEY KEY_SHIFT = 137;
constexpr KEY KEY_CONTROL = 138;
constexpr KEY KEY_ALT = 139;
constexpr KEY KEY_HOME = 140;
constexpr KEY KEY_END = 141;
constexpr KEY KEY_PAGE_UP = 142;
constexpr KEY KEY_PAGE_DOWN = 143;
constexpr KEY KEY_HYPHEN = 144;
constexpr KEY KEY_EQUALS = 145;
constexpr KEY KEY_INSERT = 146;
constexpr KEY KEY_CAPSLOCK = 147;
constexpr KEY KEY_TAB = 148;
constexpr KEY KEY_ADD = 149;
constexpr KEY KEY_SUBTRACT = 150;
constexpr KEY KEY_MULTIPLY = 151;
constexpr KEY KEY_DIVIDE = 152;
constexpr KEY KEY_F1 = 161;
constexpr KEY KEY_F12 = 172;
constexpr KEY KEY_PAD_UP = 192;
constexpr KEY KEY_PAD_DOWN = 193;
constexpr KEY KEY_PAD_LEFT = 194;
constexpr KEY KEY_PAD_RIGHT = 195;
constexpr KEY KEY_PAD_HOME = 196;
constexpr KEY KEY_PAD_END = 197;
constexpr KEY KEY_PAD_PGUP = 198;
constexpr KEY KEY_PAD_PGDN = 199;
constexpr KEY KEY_PAD_CENTER = 200;
constexpr KEY KEY_PAD_INS = 201;
constexpr KEY KEY_PAD_DEL = 202;
constexpr KEY KEY_PAD_RETURN = 203;
constexpr KEY KEY_PAD_DIVIDE = 207;
constexpr KEY KEY_BUTTON0 = 208;
constexpr KEY KEY_BUTTON15 = 223;

constexpr MASK MASK_NONE = 0x0000;
constexpr MASK MASK_CTL = 0x0001;
constexpr MASK MASK_ALT = 0x0002;
constexpr MASK MASK_SHIFT = 0x0004;
constexpr MASK MASK_CTL_ALT_SHIFT = MASK_CTL | MASK_ALT | MASK_SHIFT;
// Accelerators only: the shortcut means the physical Control key.
constexpr MASK MASK_MAC_CTRL = 0x0008;

// The process's record of the keyboard: key names, per-key state between two
// frame scans, and delivery of translated keys to the window callbacks. A
// platform class fills the native key table and reads the system's modifiers.
// Everything runs on the main thread.
class QDKeyboard
{
public:
    using StringTranslator = std::string (*)(const char*);

    QDKeyboard();
    virtual ~QDKeyboard();
    QDKeyboard(const QDKeyboard&) = delete;
    QDKeyboard& operator=(const QDKeyboard&) = delete;

    // Native events: a platform key code and the platform's modifier flags.
    // True when the callbacks handled the key.
    virtual bool handleKeyUp(std::uint16_t key, std::uint32_t mask) = 0;
    virtual bool handleKeyDown(std::uint16_t key, std::uint32_t mask) = 0;
    virtual void handleModifier(MASK mask) = 0;
    // Marks the modifier keys the system reports held (after a focus gain).
    virtual void resetMaskKeys() = 0;
    // The once-per-frame report of every key that is held, went down or up.
    virtual void scanKeyboard() = 0;
    virtual MASK currentMask(bool for_mouse_event) = 0;
    virtual KEY currentKey() { return mCurrentKey; }

    void setCallbacks(QDWindowCallbacks* callbacks) { mWindowCallbacks = callbacks; }

    bool handleTranslatedKeyDown(KEY translated_key, MASK translated_mask);
    bool handleTranslatedKeyUp(KEY translated_key, MASK translated_mask);
    // Releases every held key through the callbacks (focus loss).
    void resetKeyDownAndHandle();
    void resetKeys();

    bool translateKey(std::uint16_t os_key, KEY* translated_key) const;
    std::uint16_t inverseTranslateKey(KEY translated_key) const;

    bool getKeyHeld(KEY key) const { return mKeyHeld[key]; }
    bool getKeyPressed(KEY key) const { return mKeyPressed[key]; }
    bool getKeyRepeated(KEY key) const { return mKeyRepeat[key]; }
    float getKeyElapsedTime(KEY key) const;
    std::int32_t getKeyElapsedFrameCount(KEY key) const { return mKeyHeldFrames[key]; }
    KEY getCurrentScanKey() const { return mCurrentScanKey; }
    std::int32_t getInsertMode() const { return mInsertMode; }
    std::int32_t toggleInsertMode();

    static bool keyFromString(const std::string& str, KEY* key);
    static std::string stringFromKey(KEY key, bool translate = true);
    static std::string stringFromAccelerator(MASK accel_mask);
    static std::string stringFromAccelerator(MASK accel_mask, KEY key);
    static bool maskFromString(const std::string& str, MASK* mask);
    static void setStringTranslatorFunc(StringTranslator translator);
    static bool hasStringTranslator() { return mStringTranslator != nullptr; }

protected:
    static void addKeyName(KEY key, const std::string& name);
    // The frame scan shared by every platform keyboard.
    void scanKeyboardFrame();

    std::map<std::uint16_t, KEY> mNativeToKey;
    std::map<KEY, std::uint16_t> mKeyToNative;
    QDWindowCallbacks* mWindowCallbacks = nullptr;

    std::array<QDTimer, 256> mKeyHeldTimer;
    std::array<std::int32_t, 256> mKeyHeldFrames{};
    std::array<bool, 256> mKeyHeld{};
    std::array<bool, 256> mKeyRepeat{};
    std::array<bool, 256> mKeyReleased{};
    std::array<bool, 256> mKeyPressed{};

    KEY mCurrentKey = KEY_NONE;
    KEY mCurrentScanKey = KEY_NONE;
    std::int32_t mInsertMode = 0;

    static void addStandardKeyNames();
    static std::map<KEY, std::string> sKeysToNames;
    static std::map<std::string, KEY> sNamesToKeys;
    static StringTranslator mStringTranslator;
};

// The keyboard of a window without a display: native events are ignored, keys
// arrive only already translated.
class QDKeyboardHeadless : public QDKeyboard
{
public:
    bool handleKeyUp(std::uint16_t, std::uint32_t) override { return false; }
    bool handleKeyDown(std::uint16_t, std::uint32_t) override { return false; }
    void handleModifier(MASK) override {}
    void resetMaskKeys() override {}
    void scanKeyboard() override { scanKeyboardFrame(); }
    MASK currentMask(bool) override { return MASK_NONE; }
};

// The one keyboard of the process: made by the window, deleted at clean-up.
extern QDKeyboard* gKeyboard;

#endif
