/*
 * Tests the SDL keyboard's translation of scancodes and modifier bits into the program's keys and
 * masks. Native key events go in and either the returned keys or the recorded callback strings are
 * compared. The live modifier state comes from a function the fixture supplies, so nothing depends
 * on the keys really held. Scancodes without a table entry must leave both the callbacks and the
 * current key untouched.
 */
#include "qdkeyboardsdl.h"

#include "qdwindowtestsupport.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace
{

class KeyboardSDLTest : public ::testing::Test
{
protected:
    KeyboardSDLTest()
    {
        mKeyboard.setCallbacks(&mCallbacks);
        // The lambda reads mModifiers at each call, so a test changes the live modifiers simply by
        // assigning to the member.
        mKeyboard.setModifierSource([this] { return mModifiers; });
    }

    QDKeyboardSDL mKeyboard;
    RecordingCallbacks mCallbacks;
    std::uint32_t mModifiers = 0;
};

} // namespace

TEST_F(KeyboardSDLTest, ScancodeTable)
{
    struct Case
    {
        SDL_Scancode scancode;
        int key;
    };
    // Some keys share a code with the keypad and some don't: both zeros give 48 and both Enter
    // keys 129, but the main slash is 152 and the keypad's 207.
    const Case cases[] = {
        {SDL_SCANCODE_A, 65},           {SDL_SCANCODE_Z, 90},          {SDL_SCANCODE_0, 48},
        {SDL_SCANCODE_KP_0, 48},        {SDL_SCANCODE_SLASH, 152},     {SDL_SCANCODE_KP_DIVIDE, 207},
        {SDL_SCANCODE_KP_MULTIPLY, 42}, {SDL_SCANCODE_KP_PLUS, 43},    {SDL_SCANCODE_KP_ENTER, 129},
        {SDL_SCANCODE_RETURN, 129},     {SDL_SCANCODE_MINUS, 45},      {SDL_SCANCODE_KP_MINUS, 45},
        {SDL_SCANCODE_GRAVE, 96},       {SDL_SCANCODE_APOSTROPHE, 39}, {SDL_SCANCODE_INSERT, 146},
        {SDL_SCANCODE_DELETE, 136},     {SDL_SCANCODE_F1, 161},        {SDL_SCANCODE_F12, 172},
        {SDL_SCANCODE_LSHIFT, 137},     {SDL_SCANCODE_LCTRL, 138},     {SDL_SCANCODE_LALT, 139},
        {SDL_SCANCODE_SPACE, 32},       {SDL_SCANCODE_ESCAPE, 134},    {SDL_SCANCODE_PAGEDOWN, 143},
    };
    for (const Case& c : cases)
    {
        KEY key = 0;
        EXPECT_TRUE(mKeyboard.translateKey(c.scancode, &key)) << c.scancode;
        EXPECT_EQ(key, c.key) << c.scancode;
    }
    // Only the left-hand modifiers are in the table. A miss returns false and also clears the
    // output, which is why it starts at 7.
    for (SDL_Scancode missing : {SDL_SCANCODE_RSHIFT, SDL_SCANCODE_RCTRL, SDL_SCANCODE_RALT,
                                 SDL_SCANCODE_LGUI, SDL_SCANCODE_NUMLOCKCLEAR, SDL_SCANCODE_UNKNOWN})
    {
        KEY key = 7;
        EXPECT_FALSE(mKeyboard.translateKey(missing, &key)) << missing;
        EXPECT_EQ(key, 0);
    }
}

TEST_F(KeyboardSDLTest, KeysReachedTwiceMapBackToTheKeypad)
{
    // Both Enter keys translate to KEY_RETURN, so the way back has to pick one, and the keypad
    // wins. Key 144 is reached from no scancode and gives 0.
    EXPECT_EQ(mKeyboard.inverseTranslateKey(KEY_RETURN), SDL_SCANCODE_KP_ENTER);
    EXPECT_EQ(mKeyboard.inverseTranslateKey('5'), SDL_SCANCODE_KP_5);
    EXPECT_EQ(mKeyboard.inverseTranslateKey('-'), SDL_SCANCODE_KP_MINUS);
    EXPECT_EQ(mKeyboard.inverseTranslateKey('Z'), SDL_SCANCODE_Z);
    EXPECT_EQ(mKeyboard.inverseTranslateKey(144), 0);
}

TEST_F(KeyboardSDLTest, EventModifiersBecomeMasks)
{
    struct Case
    {
        std::uint32_t mods;
        MASK mask;
    };
    // Left and right modifiers give the same mask bit, while the GUI key, Num Lock and Caps Lock
    // add nothing.
    const Case cases[] = {
        {KMOD_NONE, MASK_NONE}, {KMOD_LCTRL, MASK_CTL},
        {KMOD_RCTRL, MASK_CTL}, {KMOD_LSHIFT | KMOD_RCTRL, MASK_CTL | MASK_SHIFT},
        {KMOD_RALT, MASK_ALT},  {KMOD_LGUI | KMOD_NUM | KMOD_CAPS, MASK_NONE},
    };
    for (const Case& c : cases)
    {
        mCallbacks.mCalls.clear();
        EXPECT_TRUE(mKeyboard.handleKeyDown(SDL_SCANCODE_S, c.mods));
        // Stops the test here if nothing was recorded, since the next line indexes the vector.
        ASSERT_EQ(mCallbacks.mCalls.size(), 1u);
        EXPECT_EQ(mCallbacks.mCalls[0], "keydown 83 " + std::to_string(c.mask) + " 0") << c.mods;
        // Without this release the next press of S would count as a repeat, and its string would
        // end in 1 instead of 0.
        mKeyboard.handleKeyUp(SDL_SCANCODE_S, c.mods);
    }
}

TEST_F(KeyboardSDLTest, UnknownScancodeChangesNothing)
{
    EXPECT_FALSE(mKeyboard.handleKeyDown(SDL_SCANCODE_RSHIFT, 0));
    EXPECT_FALSE(mKeyboard.handleKeyDown(SDL_SCANCODE_LGUI, KMOD_LGUI));
    EXPECT_FALSE(mKeyboard.handleKeyUp(SDL_SCANCODE_RSHIFT, 0));
    EXPECT_TRUE(mCallbacks.mCalls.empty());
    EXPECT_EQ(mKeyboard.currentKey(), KEY_NONE);
}

TEST_F(KeyboardSDLTest, RepeatsFollowTheHeldState)
{
    mKeyboard.handleKeyDown(SDL_SCANCODE_W, 0);
    // The call passes no repeat flag: the second press is a repeat only because the key is still
    // held, hence the final 1.
    mKeyboard.handleKeyDown(SDL_SCANCODE_W, 0);
    mKeyboard.handleKeyUp(SDL_SCANCODE_W, 0);
    const std::vector<std::string> expected = {"keydown 87 0 0", "keydown 87 0 1", "keyup 87 0"};
    EXPECT_EQ(mCallbacks.mCalls, expected);
}

TEST_F(KeyboardSDLTest, CurrentMaskAndMaskKeys)
{
    // The GUI key doesn't stand in for Control, whether the mask is wanted for the mouse or for
    // the keyboard.
    mModifiers = KMOD_LGUI;
    EXPECT_EQ(mKeyboard.currentMask(true), MASK_NONE);
    EXPECT_EQ(mKeyboard.currentMask(false), MASK_NONE);
    mModifiers = KMOD_RCTRL | KMOD_LALT;
    EXPECT_EQ(mKeyboard.currentMask(true), MASK_CTL | MASK_ALT);
    EXPECT_EQ(mKeyboard.currentMask(false), MASK_CTL | MASK_ALT);

    mModifiers = KMOD_RSHIFT;
    // Marks the mask keys that are down as held without telling the callbacks. The right shift
    // ends up as KEY_SHIFT although its scancode translates to no key.
    mKeyboard.resetMaskKeys();
    EXPECT_TRUE(mKeyboard.getKeyHeld(KEY_SHIFT));
    EXPECT_FALSE(mKeyboard.getKeyHeld(KEY_CONTROL));
    EXPECT_TRUE(mCallbacks.mCalls.empty());
    // Nothing is cleared when the modifier is no longer held.
    mModifiers = 0;
    mKeyboard.resetMaskKeys();
    EXPECT_TRUE(mKeyboard.getKeyHeld(KEY_SHIFT));
}

TEST_F(KeyboardSDLTest, NativeKeyForEvent)
{
    struct Case
    {
        SDL_Scancode scancode;
        SDL_Keycode keycode;
        bool down;
        int native;
    };
    // The native value is a scancode, or 0 when no usable one exists. The right shift gives 0 even
    // though its scancode is known, because the key table has no entry for it.
    const Case cases[] = {
        // A layout that swaps Y and Z reports the letter it types on key-down.
        {SDL_SCANCODE_Z, SDLK_y, true, SDL_SCANCODE_Y},
        {SDL_SCANCODE_Y, SDLK_z, true, SDL_SCANCODE_Z},
        {SDL_SCANCODE_Z, SDLK_y, false, SDL_SCANCODE_Z},
        {SDL_SCANCODE_Z, SDLK_z, true, SDL_SCANCODE_Z},
        // Other letters keep their physical position.
        {SDL_SCANCODE_Q, SDLK_a, true, SDL_SCANCODE_Q},
        // A key with no known scancode is found through its key code.
        {SDL_SCANCODE_UNKNOWN, SDLK_F5, true, SDL_SCANCODE_F5},
        {SDL_SCANCODE_UNKNOWN, SDLK_b, true, SDL_SCANCODE_B},
        {SDL_SCANCODE_UNKNOWN, SDLK_SLASH, true, SDL_SCANCODE_SLASH},
        {SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, true, 0},
        {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, true, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(mKeyboard.nativeKeyForEvent(c.scancode, c.keycode, c.down), c.native)
            << c.scancode << " " << c.keycode << " " << c.down;
    }
}
