/*
 * Exercises the keyboard model without a real input device: static conversions between keys, masks
 * and text, then the per-key state that events and scans build up. State tests feed translated key
 * events, call scanKeyboard once per simulated frame and compare the strings recorded by the
 * callbacks. The string translator is shared by the whole process, so tests that install one clear
 * it again before they end.
 */
#include "qdkeyboard.h"

#include "qderrorcontrol.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"
#include "qdwindowtestsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace
{

// Modifier names become marked symbols; key names get a marker only when
// they are words, so that the space rule sees "=", "-" and "+" unchanged.
std::string fakeTranslator(const char* text)
{
    // "A" and "=" pass through as they are, while "Enter" becomes "<Enter>", so an expected string
    // shows which parts were translated.
    const std::string s(text);
    return s.size() > 1 ? "<" + s + ">" : s;
}

// Gives each test a fresh keyboard wired to recording callbacks. The clock is declared first, so
// it is in place before the keyboard is built and goes away after it.
class KeyboardTest : public ::testing::Test
{
protected:
    KeyboardTest() { mKeyboard.setCallbacks(&mCallbacks); }

    qdtest::TestClock mClock;
    QDKeyboardHeadless mKeyboard;
    RecordingCallbacks mCallbacks;
};

// Modifier state read from a variable, so forced releases see a known mask.
class MaskedKeyboard : public QDKeyboardHeadless
{
public:
    MASK currentMask(bool) override
    {
        // Counting the calls lets a test prove that one mask is read for a whole batch of
        // releases, not one per key.
        ++mReads;
        return mMask;
    }
    MASK mMask = MASK_NONE;
    int mReads = 0;
};

} // namespace

TEST(QDKeyboardNames, KeyFromString)
{
    QDKeyboardHeadless keyboard;
    struct Case
    {
        const char* name;
        int key;
    };
    // Letters ignore case and give the capital's code, so "a" is 65. Longer names ignore case too:
    // three spellings of the keypad Enter all give 203.
    const Case cases[] = {
        {"a", 65},          {"A", 65},     {"/", 47},          {"-", 45},
        {"=", 61},          {"`", 96},     {"{", 123},         {"~", 126},
        {"pgup", 142},      {"PgUp", 142}, {"pad_enter", 203}, {"PAD_ENTER", 203},
        {"pAd_EnTeR", 203}, {"Space", 32}, {"f12", 172},       {"PAD_BUTTON15", 223},
    };
    for (const Case& c : cases)
    {
        KEY key = 0;
        EXPECT_TRUE(QDKeyboard::keyFromString(c.name, &key)) << c.name;
        EXPECT_EQ(key, c.key) << c.name;
    }
}

TEST(QDKeyboardNames, KeyFromStringFailures)
{
    QDKeyboardHeadless keyboard;
    qdtest::LogCapture log;
    // 77 is a sentinel: the last check of this test still expects it, so a failed lookup must
    // leave the output alone.
    KEY key = 77;
    EXPECT_FALSE(QDKeyboard::keyFromString("", &key));
    // An empty name fails silently. This has to be checked before the next lookup, which logs a
    // warning.
    EXPECT_EQ(log.size(), 0u);
    EXPECT_FALSE(QDKeyboard::keyFromString(" ", &key));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "keyFromString failed:  "));
    EXPECT_FALSE(QDKeyboard::keyFromString("NotAKey", &key));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "keyFromString failed: NotAKey"));
    // A lone byte beyond ASCII is negative where char is signed, so it must be refused as a name
    // rather than used as a key.
    EXPECT_FALSE(QDKeyboard::keyFromString("\xC3", &key));
    EXPECT_EQ(key, 77);
}

// Run in a child process, so that no keyboard of another test filled the
// name tables before.
TEST(QDKeyboardNamesDeathTest, NamesWorkBeforeAnyKeyboardExists)
{
    // The child's exit status carries the result: 0 only if both directions of the lookup worked.
    EXPECT_EXIT(
        {
            KEY key = 0;
            const bool ok = QDKeyboard::stringFromKey(129, false) == "Enter" &&
                            QDKeyboard::keyFromString("PgUp", &key) && key == 142;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(QDKeyboardNames, StringFromKeyAndTranslation)
{
    QDKeyboardHeadless keyboard;
    QDKeyboard::setStringTranslatorFunc(nullptr);
    // Key 144 reads "-" although looking up "-" gives 45, so text and key don't always round-trip.
    EXPECT_EQ(QDKeyboard::stringFromKey(144, false), "-");
    EXPECT_EQ(QDKeyboard::stringFromKey(65, false), "A");
    EXPECT_EQ(QDKeyboard::stringFromKey(0, false), "");
    // Asking for translation with no translator installed falls back to the plain name.
    EXPECT_EQ(QDKeyboard::stringFromKey(203, true), "PAD_Enter");
    QDKeyboard::setStringTranslatorFunc(fakeTranslator);
    EXPECT_EQ(QDKeyboard::stringFromKey(65, true), "A");
    EXPECT_EQ(QDKeyboard::stringFromKey(129, true), "<Enter>");
    EXPECT_EQ(QDKeyboard::stringFromKey(129, false), "Enter");
    QDKeyboard::setStringTranslatorFunc(nullptr);
}

TEST(QDKeyboardNames, Accelerators)
{
    QDKeyboardHeadless keyboard;
    QDKeyboard::setStringTranslatorFunc(fakeTranslator);
    struct Case
    {
        MASK mask;
        KEY key;
        const char* text;
    };
    // A space separates modifiers from a key such as "=" or "-", but not from "S", and there is
    // none without modifiers. MASK_MAC_CTRL counts only together with MASK_CTL, where it replaces
    // the command marker with the control one. KEY_NONE gives empty text whatever the mask.
    const Case cases[] = {
        {MASK_CTL | MASK_SHIFT, 61, "<accel-mac-command><accel-mac-shift> ="},
        {MASK_NONE, 61, "="},
        {MASK_CTL | MASK_SHIFT, 83, "<accel-mac-command><accel-mac-shift>S"},
        {MASK_CTL | MASK_MAC_CTRL, 83, "<accel-mac-control>S"},
        {MASK_MAC_CTRL, 83, "S"},
        {MASK_ALT, 45, "<accel-mac-option> -"},
        {MASK_CTL_ALT_SHIFT, KEY_NONE, ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(QDKeyboard::stringFromAccelerator(c.mask, c.key), c.text) << c.mask << " " << int(c.key);
    }
    QDKeyboard::setStringTranslatorFunc(nullptr);
}

TEST(QDKeyboardNamesDeathTest, AcceleratorWithoutTranslatorIsFatal)
{
    QDKeyboardHeadless keyboard;
    QDKeyboard::setStringTranslatorFunc(nullptr);
    // Fatal reports are sent to stderr inside the dying child, because that is the output the
    // death test matches.
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), QDKeyboard::stringFromAccelerator(MASK_CTL)), "No mKeyStringTranslator");
}

TEST(QDKeyboardNames, MaskFromString)
{
    struct Case
    {
        const char* name;
        bool ok;
        MASK mask;
    };
    // Only fixed spellings are accepted: lower case and a swapped order such as "SHIFT_CTL" fail,
    // and the mask then keeps its starting 99.
    const Case cases[] = {
        {"NONE", true, 0},      {"SHIFT", true, 4},       {"CTL", true, 1},     {"ALT", true, 2},
        {"CTL_SHIFT", true, 5}, {"ALT_SHIFT", true, 6},   {"CTL_ALT", true, 3}, {"CTL_ALT_SHIFT", true, 7},
        {"ctl", false, 99},     {"SHIFT_CTL", false, 99}, {"", false, 99},
    };
    for (const Case& c : cases)
    {
        MASK mask = 99;
        EXPECT_EQ(QDKeyboard::maskFromString(c.name, &mask), c.ok) << c.name;
        EXPECT_EQ(mask, c.mask) << c.name;
    }
}

TEST_F(KeyboardTest, RepeatedKeyDownKeepsTimerAndFrameCount)
{
    EXPECT_TRUE(mKeyboard.handleTranslatedKeyDown('A', MASK_SHIFT));
    mKeyboard.scanKeyboard();
    mClock.advance(0.25);
    // No key-up came in between, so this press is a repeat. It restarts neither the timer, still
    // 0.25 from the first press, nor the frame count, which reaches 2 on the second scan.
    EXPECT_TRUE(mKeyboard.handleTranslatedKeyDown('A', MASK_SHIFT));
    EXPECT_TRUE(mKeyboard.getKeyRepeated('A'));
    mKeyboard.scanKeyboard();
    EXPECT_EQ(mKeyboard.getKeyElapsedFrameCount('A'), 2);
    EXPECT_FLOAT_EQ(mKeyboard.getKeyElapsedTime('A'), 0.25f);
    const std::vector<std::string> expected = {"keydown 65 4 0", "scan 65 1 0 1", "keydown 65 4 1",
                                               "scan 65 1 0 1"};
    EXPECT_EQ(mCallbacks.mCalls, expected);
    EXPECT_EQ(mKeyboard.currentKey(), 'A');
    EXPECT_EQ(mKeyboard.getCurrentScanKey(), 'A');
}

TEST_F(KeyboardTest, PressAndReleaseWithinOneFrame)
{
    mKeyboard.handleTranslatedKeyDown('B', MASK_NONE);
    mKeyboard.handleTranslatedKeyUp('B', MASK_NONE);
    mKeyboard.scanKeyboard();
    mKeyboard.scanKeyboard();
    // The one scan carries both edges, down 1 and up 1, with the held flag already 0. The second
    // scan adds nothing, because the first one used up the edges.
    const std::vector<std::string> expected = {"keydown 66 0 0", "keyup 66 0", "scan 66 1 1 0"};
    EXPECT_EQ(mCallbacks.mCalls, expected);
    EXPECT_EQ(mKeyboard.getKeyElapsedFrameCount('B'), 0);
}

TEST_F(KeyboardTest, HeldKeyIsReportedEveryFrame)
{
    mKeyboard.handleTranslatedKeyDown(KEY_UP, MASK_NONE);
    mKeyboard.scanKeyboard();
    EXPECT_EQ(mKeyboard.getKeyElapsedFrameCount(KEY_UP), 1);
    mKeyboard.scanKeyboard();
    mKeyboard.handleTranslatedKeyUp(KEY_UP, MASK_NONE);
    mKeyboard.scanKeyboard();
    // The down edge shows in the first frame only and the up edge only after the release; the
    // middle frame reports nothing but the held flag.
    const std::vector<std::string> expected = {"keydown 132 0 0", "scan 132 1 0 1", "scan 132 0 0 1",
                                               "keyup 132 0", "scan 132 0 1 0"};
    EXPECT_EQ(mCallbacks.mCalls, expected);
}

TEST_F(KeyboardTest, KeyUpOfKeyNotHeldIsNotHandled)
{
    qdtest::LogCapture log;
    // The message is logged at debug level, so the threshold is lowered for this one call and then
    // put back for later tests.
    QDError::setDefaultLevel(QDError::LEVEL_DEBUG);
    EXPECT_FALSE(mKeyboard.handleTranslatedKeyUp('C', MASK_NONE));
    QDError::setDefaultLevel(QDError::LEVEL_INFO);
    EXPECT_TRUE(mCallbacks.mCalls.empty());
    EXPECT_TRUE(log.contains("keyup -C-"));
}

TEST(QDKeyboard, ForcedReleaseReadsTheMaskOnceAndReleasesInOrder)
{
    MaskedKeyboard keyboard;
    RecordingCallbacks callbacks;
    keyboard.setCallbacks(&callbacks);
    keyboard.handleTranslatedKeyDown(KEY_SHIFT, MASK_NONE);
    keyboard.handleTranslatedKeyDown('A', MASK_NONE);
    callbacks.mCalls.clear();
    // Both keys went down with no modifiers. The releases must carry the mask in force now, 2,
    // rather than the one from the presses.
    keyboard.mMask = MASK_ALT;
    keyboard.resetKeyDownAndHandle();
    // Releases go by rising key code, not by order of pressing: 65 comes before 137 although shift
    // went down first. That leaves shift as the current key.
    const std::vector<std::string> expected = {"keyup 65 2", "keyup 137 2"};
    EXPECT_EQ(callbacks.mCalls, expected);
    EXPECT_EQ(keyboard.mReads, 1);
    EXPECT_EQ(keyboard.currentKey(), KEY_SHIFT);
    EXPECT_FALSE(keyboard.getKeyHeld('A'));
    callbacks.mCalls.clear();
    keyboard.scanKeyboard();
    const std::vector<std::string> scanned = {"scan 65 0 1 0", "scan 137 0 1 0"};
    EXPECT_EQ(callbacks.mCalls, scanned);
}

TEST_F(KeyboardTest, ResetKeysKeepsTimersAndFrameCounts)
{
    mKeyboard.handleTranslatedKeyDown('D', MASK_NONE);
    mKeyboard.scanKeyboard();
    mKeyboard.scanKeyboard();
    mClock.advance(1.0);
    // Unlike the forced release above, this drops the held state without any up edge, so the next
    // scan has nothing to report.
    mKeyboard.resetKeys();
    EXPECT_FALSE(mKeyboard.getKeyHeld('D'));
    EXPECT_EQ(mKeyboard.getKeyElapsedFrameCount('D'), 2);
    EXPECT_FLOAT_EQ(mKeyboard.getKeyElapsedTime('D'), 1.0f);
    mCallbacks.mCalls.clear();
    mKeyboard.scanKeyboard();
    EXPECT_TRUE(mCallbacks.mCalls.empty());
}

TEST_F(KeyboardTest, HeadlessIgnoresNativeEvents)
{
    EXPECT_FALSE(mKeyboard.handleKeyDown(4, 0));
    EXPECT_FALSE(mKeyboard.handleKeyUp(4, 0));
    EXPECT_TRUE(mCallbacks.mCalls.empty());
    EXPECT_EQ(mKeyboard.currentMask(false), MASK_NONE);
    // A failed translation writes 0 over the 9, whereas a failed name lookup leaves its output
    // untouched.
    KEY key = 9;
    EXPECT_FALSE(mKeyboard.translateKey(4, &key));
    EXPECT_EQ(key, 0);
    EXPECT_EQ(mKeyboard.inverseTranslateKey('A'), 0);
}

TEST_F(KeyboardTest, InsertModeToggles)
{
    EXPECT_EQ(mKeyboard.getInsertMode(), 0);
    EXPECT_EQ(mKeyboard.toggleInsertMode(), 1);
    EXPECT_EQ(mKeyboard.toggleInsertMode(), 0);
}
