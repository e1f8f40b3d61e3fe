/*
 * Drives a line editor built from XUI text with typed characters, keys, mouse, clipboard,
 * composition and spell checking, and checks its text, cursor, selection and drawn pixels. The
 * base fixture makes the UI root and points both the UI and the clipboard at one recording window,
 * which is freed only after those pointers are cleared. Refused input is recognised by the id of
 * the sound it plays, counted from the start of the test. The menu fixture at the end adds context
 * menus on top, and so sets up after the base fixture and tears down before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qdclipboard.h"
#include "qdclipboardwindow.h"
#include "qdcontrol.h"
#include "qdfile.h"
#include "qdfocusmgr.h"
#include "qdfontgl.h"
#include "qdframetimer.h"
#include "qdglcontext.h"
#include "qdkeyboard.h"
#include "qdlineeditor.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"
#include "qdspellcheck.h"
#include "qdui.h"
#include "qduifixture.h"

namespace
{
// A clipboard window that also records what the editor asks of it.
class EditorWindow : public qdtest::ClipboardWindow
{
public:
    // Counted so that a test can compare the number before and after a key: even a refused
    // character is expected to hide the mouse cursor.
    void hideCursorUntilMouseMove() override { ++mHides; }
    // Remembers the editor that is offered composition. A withdrawal stores null whichever editor
    // it comes from, so the field tells the state after the last call.
    void allowLanguageTextInput(QDPreeditor* editor, bool allowed) override
    {
        mPreeditor = allowed ? editor : nullptr;
    }

    int mHides = 0;
    QDPreeditor* mPreeditor = nullptr;
};

// SetUp writes this id into the bad-keystroke setting, so that a sound played with it can be told
// from others.
const QDUUID BAD_KEYSTROKE_SOUND("0badbad0-2222-3333-4444-555555555555");

// The bad-keystroke sounds the UI root has played since the test began.
int badKeystrokes()
{
    // The list is cleared in SetUp and not between steps, so the counts expected within a test add
    // up: a second refusal is checked as 2.
    const std::vector<QDUUID>& played = qdtest::UIRoot::played();
    return static_cast<int>(std::count(played.begin(), played.end(), BAD_KEYSTROKE_SOUND));
}

// Turns UTF-8 bytes into characters: the four bytes of "ab\xC3\xA9" become three characters, which
// is why byte and character limits give different results below.
QDWString wide(const std::string& text)
{
    return utf8str_to_wstring(text);
}

class LineEditorTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        if (!glReady())
        {
            // Leaves SetUp before the window is made. TearDown still runs after a skip and has to
            // cope with that.
            GTEST_SKIP() << "no GL on this machine";
        }
        // Comes first because the next line dereferences the QDUI instance.
        qdtest::UIRoot::ensure();
        QDUI& ui = *QDUI::getInstance();
        setSetting("UISndBadKeystroke", TYPE_STRING, QDSD(BAD_KEYSTROKE_SOUND.asString()));
        // A cursor of thickness 2 is what cursorLit looks for when it samples one pixel to either
        // side of a boundary.
        setSetting("UILineEditorCursorThickness", TYPE_S32, QDSD(2));
        mWindow = std::make_unique<EditorWindow>();
        // The UI and the clipboard each get a raw pointer, while mWindow keeps ownership; TearDown
        // has to clear both.
        ui.setWindow(mWindow.get());
        QDClipboard::getInstance()->setWindow(mWindow.get());
        gFocusMgr.setAppHasFocus(true);
        // Done last, so that sounds from the set-up itself are not counted as refused keys.
        qdtest::UIRoot::played().clear();
    }

    void TearDown() override
    {
        // A skipped SetUp may have left no UI instance, so it is asked for before it is used.
        if (QDUI::instanceExists())
        {
            QDUI::getInstance()->setWindow(nullptr);
        }
        QDClipboard::getInstance()->setWindow(nullptr);
        UIFixture::TearDown();
        // The window goes last, once both raw pointers to it are cleared and the base fixture has
        // taken the UI down.
        mWindow.reset();
    }

    static void setSetting(const std::string& name, e_control_type type, const QDSD& value)
    {
        QDControlGroup& group = QDUI::getInstance()->getControlControlGroup(name);
        // A control that already exists is given the new value; declaring is left for the case
        // where the group has none of that name.
        if (group.controlExists(name))
        {
            group.getControl(name)->setValue(value);
        }
        else
        {
            group.declareControl(name, type, value, "test", QDControlVariable::PERSIST_NO);
        }
    }

    // The field covers x 10 to 130 and y 100 to 122, and the mouse and pixel positions in the
    // tests rely on that. The attributes must not repeat one already written here, as XML forbids
    // duplicates. The result is null when the XUI yields no line editor.
    QDLineEditor* build(const std::string& attributes)
    {
        return dynamic_cast<QDLineEditor*>(buildFromXUI(
            "<line_editor name=\"editor\" left=\"10\" bottom=\"100\" width=\"120\" height=\"22\" " + attributes +
            " />"));
    }

    // Gives the new editor the focus, which typed characters and keys need to reach it. A failed
    // build is passed on as null for the caller to assert on.
    QDLineEditor* focused(const std::string& attributes)
    {
        QDLineEditor* editor = build(attributes);
        if (editor)
        {
            editor->setFocus(true);
        }
        return editor;
    }

    void type(const std::string& text)
    {
        // Sends one character at a time and ignores whether it was taken, so the rest of the text
        // is still sent after a refused character.
        for (qdwchar c : wide(text))
        {
            typeChar(static_cast<std::uint32_t>(c));
        }
    }

    // Screen x of the boundary before character index of the editor.
    std::int32_t screenXOf(QDLineEditor* editor, std::int32_t index)
    {
        const QDFontGL* font = QDFontGL::getFontSansSerif();
        // Measures from the first visible character, so the index must not be less than the scroll
        // position, or the count would be negative.
        const std::int32_t local = editor->getTextLeftEdge() +
                                   font->getWidth(editor->getWText().c_str(), editor->getScrollPos(),
                                                  index - editor->getScrollPos());
        std::int32_t x = 0;
        std::int32_t y = 0;
        // Local y 11 is the middle of the 22-pixel field; the screen y that comes back is not
        // used.
        editor->localPointToScreen(local, 11, &x, &y);
        return x;
    }

    std::unique_ptr<EditorWindow> mWindow;
};
} // namespace

TEST_F(LineEditorTest, LimitsFromXUI)
{
    // Longer than the limits in the table, so that each case shows where the text is cut.
    const std::string long_text(300, 'x');
    struct Case
    {
        std::string attributes;
        std::size_t chars;
        std::int32_t byte_limit;
        std::int32_t char_limit;
    };
    // The columns are the attributes, the characters kept, the byte limit and the character limit,
    // where 0 stands for none. max_length="7" sets the character limit and leaves the bytes at
    // 254. Text given as value is not cut: all 300 characters stay although the byte limit is 254.
    const Case cases[] = {
        {"default_text=\"" + long_text + "\"", 254, 254, 0},
        {"default_text=\"" + long_text + "\" max_length_chars=\"10\"", 10, 254, 10},
        {"default_text=\"" + long_text + "\" max_length=\"7\"", 7, 254, 7},
        {"default_text=\"" + long_text + "\" max_length_bytes=\"20\"", 20, 20, 0},
        {"value=\"" + long_text + "\"", 300, 254, 0},
        // Two-byte characters: a limit of 5 bytes cuts before the third.
        {"default_text=\"\xC3\xA9\xC3\xA9\xC3\xA9\" max_length_bytes=\"5\"", 2, 5, 0},
    };
    for (const Case& c : cases)
    {
        QDLineEditor* editor = build(c.attributes);
        ASSERT_NE(editor, nullptr) << c.attributes;
        EXPECT_EQ(editor->getWText().size(), c.chars) << c.attributes;
        EXPECT_EQ(editor->getMaxTextLength(), c.byte_limit) << c.attributes;
        EXPECT_EQ(editor->getMaxTextChars(), c.char_limit) << c.attributes;
        // The cursor is expected behind the last character that was kept, not at the length asked
        // for.
        EXPECT_EQ(editor->getCursor(), static_cast<std::int32_t>(c.chars)) << c.attributes;
        // Detached before it is deleted, so the root keeps no pointer to it and the next case
        // starts without another view named "editor".
        root()->removeChild(editor);
        delete editor;
    }
}

TEST_F(LineEditorTest, TypingRespectsLimitsAndOverwriteMode)
{
    // The limit is in bytes: a and b take one each and the accented letter two, which fills it
    // exactly, so the next character is refused.
    QDLineEditor* editor = focused("max_length_bytes=\"4\"");
    ASSERT_NE(editor, nullptr);
    int keystrokes = 0;
    editor->setKeystrokeCallback([&keystrokes](QDLineEditor*) { ++keystrokes; });
    type("ab\xC3\xA9");
    EXPECT_EQ(editor->getText(), "ab\xC3\xA9");
    EXPECT_EQ(badKeystrokes(), 0);
    type("c");
    EXPECT_EQ(editor->getText(), "ab\xC3\xA9");
    EXPECT_EQ(badKeystrokes(), 1);
    // The callback runs for a refused character too: three accepted and one refused make 4.
    EXPECT_EQ(keystrokes, 4);
    // Control characters are not typed at all.
    EXPECT_FALSE(typeChar(0x08));
    EXPECT_FALSE(typeChar(0x7f));

    editor->setMaxTextLength(254);
    // Three characters are present, so x and y reach the limit of 5 and z is the one refused.
    editor->setMaxTextChars(5);
    type("xy");
    EXPECT_EQ(editor->getText(), "ab\xC3\xA9xy");
    const int hides = mWindow->mHides;
    type("z");
    EXPECT_EQ(editor->getText(), "ab\xC3\xA9xy");
    EXPECT_EQ(badKeystrokes(), 2);
    EXPECT_GT(mWindow->mHides, hides);

    // Overwrite replaces the character under the cursor and appends at the end.
    editor->setMaxTextChars(0);
    // Insert switches a mode kept by the global keyboard, not by the editor. It is switched back
    // below so that it does not carry over to later tests.
    ASSERT_TRUE(key(KEY_INSERT));
    // Position 1 is before the b, which Q replaces without changing the length.
    editor->setCursor(1);
    type("Q");
    EXPECT_EQ(editor->getText(), "aQ\xC3\xA9xy");
    // Position 5 is the end, where there is nothing to replace, so W makes the text longer; this
    // needs the character limit lifted above.
    editor->setCursor(5);
    type("W");
    EXPECT_EQ(editor->getText(), "aQ\xC3\xA9xyW");
    ASSERT_TRUE(key(KEY_INSERT));
    EXPECT_EQ(gKeyboard->getInsertMode(), 0);

    // A read-only editor takes no typing.
    editor->setEnabled(false);
    EXPECT_FALSE(typeChar('k'));
    EXPECT_EQ(editor->getText(), "aQ\xC3\xA9xyW");
}

TEST_F(LineEditorTest, SetTextSelectionAndDirtyState)
{
    QDLineEditor* editor = focused("default_text=\"hello world\"");
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->isDirty());
    type("!");
    EXPECT_TRUE(editor->isDirty());
    // The cursor goes to the first argument and the other end of the selection to the second.
    // getSelectionRange reports them in text order: position 2, length 3.
    editor->setSelection(2, 5);
    EXPECT_EQ(editor->getCursor(), 2);
    std::int32_t position = 0;
    std::int32_t length = 0;
    editor->getSelectionRange(&position, &length);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(length, 3);

    // The same text keeps selection and dirty state; another resets the baseline.
    editor->setText("hello world!");
    EXPECT_TRUE(editor->hasSelection());
    EXPECT_TRUE(editor->isDirty());
    editor->setText("other");
    EXPECT_FALSE(editor->hasSelection());
    EXPECT_FALSE(editor->isDirty());

    // Everything selected stays everything selected, with the cursor at 0.
    editor->selectAll();
    // The new text has 13 characters, so the selection now runs from 13 back to 0.
    editor->setText("a longer text");
    EXPECT_EQ(editor->getSelectionStart(), 13);
    EXPECT_EQ(editor->getSelectionEnd(), 0);
    EXPECT_EQ(editor->getCursor(), 0);

    // Unlike setText with other text, clear leaves the editor dirty, so emptying it counts as a
    // change made to the old baseline.
    editor->clear();
    EXPECT_TRUE(editor->getText().empty());
    EXPECT_TRUE(editor->isDirty());
}

TEST_F(LineEditorTest, CursorKeysAndWordSteps)
{
    QDLineEditor* editor = focused("default_text=\"foo bar\"");
    ASSERT_NE(editor, nullptr);
    struct Case
    {
        std::int32_t from;
        KEY key;
        MASK mask;
        std::int32_t to;
    };
    // In "foo bar" the words start at 0 and 4 and the text ends at 7. Ctrl+Right goes to the start
    // of the next word, and Page Down acts as End in a single line. Ctrl+Left from 5, one
    // character into the second word, is expected at 0 and not at 4.
    const Case cases[] = {
        {7, KEY_LEFT, MASK_CTL, 4},  {4, KEY_LEFT, MASK_CTL, 0}, {5, KEY_LEFT, MASK_CTL, 0},
        {0, KEY_RIGHT, MASK_CTL, 4}, {3, KEY_RIGHT, MASK_NONE, 4}, {5, KEY_HOME, MASK_NONE, 0},
        {1, KEY_END, MASK_NONE, 7},  {2, KEY_PAGE_DOWN, MASK_NONE, 7},
    };
    for (const Case& c : cases)
    {
        editor->setCursor(c.from);
        EXPECT_TRUE(key(c.key, c.mask));
        EXPECT_EQ(editor->getCursor(), c.to) << c.from << " key " << int(c.key);
    }
    // None of the moves above was refused, which makes the two sounds counted next come from the
    // two ends alone.
    EXPECT_EQ(badKeystrokes(), 0);
    // At either end the key is still reported as handled, but it plays the sound: one at 0 and one
    // at 7.
    editor->setCursor(0);
    EXPECT_TRUE(key(KEY_LEFT));
    editor->setCursor(7);
    EXPECT_TRUE(key(KEY_RIGHT));
    EXPECT_EQ(badKeystrokes(), 2);

    // Left with a selection collapses it to its left end, or one before.
    editor->setSelection(5, 2);
    EXPECT_TRUE(key(KEY_LEFT));
    EXPECT_EQ(editor->getCursor(), 2);
    EXPECT_FALSE(editor->hasSelection());
    // The same range as before with the cursor at its left end: there Left moves on to 1, where a
    // cursor at 5 stopped at 2.
    editor->setSelection(2, 5);
    EXPECT_TRUE(key(KEY_LEFT));
    EXPECT_EQ(editor->getCursor(), 1);

    // Shift extends from the anchor; past the start is refused.
    editor->setCursor(3);
    // The anchor stays at 3 while the cursor goes to 2 and then 1, giving position 1 and length 2.
    EXPECT_TRUE(key(KEY_LEFT, MASK_SHIFT));
    EXPECT_TRUE(key(KEY_LEFT, MASK_SHIFT));
    std::int32_t position = 0;
    std::int32_t length = 0;
    editor->getSelectionRange(&position, &length);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(length, 2);
    // Selecting by keyboard also fills the primary selection, here with characters 1 and 2 of
    // "foo".
    EXPECT_EQ(wstring_to_utf8str(mWindow->mPrimary), "oo");
    // The moving end crosses the anchor at 3 and goes to 7, so the selection flips to the other
    // side with a length of 4.
    EXPECT_TRUE(key(KEY_END, MASK_SHIFT));
    editor->getSelectionRange(&position, &length);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(length, 4);

    // Ignored arrow keys leave plain movement to the owner.
    editor->deselect();
    editor->setArrowKeysIgnored(true);
    for (KEY k : {KEY_LEFT, KEY_RIGHT, KEY_HOME, KEY_END, KEY_PAGE_UP, KEY_PAGE_DOWN})
    {
        EXPECT_FALSE(key(k)) << int(k);
    }
    // Keys are only taken with the focus.
    editor->setFocus(false);
    // Calls the handler directly, because key() would not show that the editor itself turns the
    // key down without focus.
    EXPECT_FALSE(editor->handleKeyHere(KEY_LEFT, MASK_NONE));
}

TEST_F(LineEditorTest, BackspaceDeleteAndScrolling)
{
    QDLineEditor* editor = focused("default_text=\"abcdef\"");
    ASSERT_NE(editor, nullptr);
    // Backspace takes the c before position 3 and leaves the cursor at 2, where doDelete then
    // takes the d after it.
    editor->setCursor(3);
    EXPECT_TRUE(key(KEY_BACKSPACE));
    EXPECT_EQ(editor->getText(), "abdef");
    editor->doDelete();
    EXPECT_EQ(editor->getText(), "abef");
    // With a selection, Backspace removes the selected "be" and nothing more.
    editor->setSelection(1, 3);
    EXPECT_TRUE(key(KEY_BACKSPACE));
    EXPECT_EQ(editor->getText(), "af");
    // There is nothing before position 0, so the key is handled but refused with a sound.
    editor->setCursor(0);
    EXPECT_TRUE(key(KEY_BACKSPACE));
    EXPECT_EQ(badKeystrokes(), 1);
    // With delete passed on, Delete at the end is left to others.
    editor->setDeletePassedOn(true);
    // The text is "af", so 2 is its end and 1 still has the f to delete.
    editor->setCursor(2);
    EXPECT_FALSE(editor->canDoDelete());
    editor->setCursor(1);
    EXPECT_TRUE(editor->canDoDelete());

    // A long text scrolls to keep the cursor in view; stepping left at the
    // left edge brings four characters back, a jump goes exactly there.
    editor->setText(std::string(60, 'm'));
    editor->setCursor(60);
    const std::int32_t scrolled = editor->getScrollPos();
    // The steps below go back from this position, so it must be well clear of 0 for the
    // four-character step to show in full.
    ASSERT_GT(scrolled, 10);
    // The first visible character is already in view, so placing the cursor there must not scroll.
    editor->setCursor(scrolled);
    EXPECT_EQ(editor->getScrollPos(), scrolled);
    EXPECT_TRUE(key(KEY_LEFT));
    EXPECT_EQ(editor->getScrollPos(), scrolled - 4);
    // Scrolls to the end again, so that the jump to 3 starts from a view in which 3 is hidden.
    editor->setCursor(60);
    editor->setCursor(3);
    EXPECT_EQ(editor->getScrollPos(), 3);
}

TEST_F(LineEditorTest, WholeTextValidatorRollsBack)
{
    QDLineEditor* editor = focused("default_text=\"12\" prevalidate_callback=\"positive_s32\"");
    ASSERT_NE(editor, nullptr);
    // Composition is offered only without a whole-text validator.
    EXPECT_EQ(mWindow->mPreeditor, nullptr);
    // The cursor is at 1 with the 2 selected. Typing a would give "1a", which the validator
    // refuses, so the removed character, the cursor and both ends of the selection must all come
    // back.
    editor->setSelection(1, 2);
    type("a");
    EXPECT_EQ(editor->getText(), "12");
    EXPECT_EQ(editor->getCursor(), 1);
    EXPECT_EQ(editor->getSelectionStart(), 2);
    EXPECT_EQ(editor->getSelectionEnd(), 1);
    EXPECT_EQ(badKeystrokes(), 1);

    // The value must fit a positive 32-bit integer.
    editor->setText("429496729");
    editor->setCursor(9);
    // Would make 4294967297, which is 2^32 + 1 and would wrap round to 1 in 32 bits, so the check
    // must not work on a wrapped value.
    type("7");
    EXPECT_EQ(editor->getText(), "429496729");
    EXPECT_EQ(badKeystrokes(), 2);
    editor->setText("214748364");
    editor->setCursor(9);
    // Makes 2147483647, the largest signed 32-bit value, which is still accepted.
    type("7");
    EXPECT_EQ(editor->getText(), "2147483647");

    // An input validator drops pieces silently.
    editor->setPrevalidate(nullptr);
    editor->setPrevalidateInput([](const QDWString& piece) { return piece.find(L'x') == QDWString::npos; });
    type("x");
    EXPECT_EQ(editor->getText(), "2147483647");
    EXPECT_EQ(badKeystrokes(), 2);
    // With the whole-text validator gone, the editor is offered for composition again.
    EXPECT_EQ(mWindow->mPreeditor, editor->getPreeditor());
}

TEST_F(LineEditorTest, ClipboardCutCopyPaste)
{
    QDLineEditor* editor = focused("default_text=\"hello world\"");
    ASSERT_NE(editor, nullptr);
    // Copying leaves the text and the selection alone, so the cut that follows works on the same
    // five characters.
    editor->setSelection(0, 5);
    ASSERT_TRUE(editor->canCopy());
    editor->copy();
    EXPECT_EQ(wstring_to_utf8str(mWindow->mText), "hello");
    editor->cut();
    EXPECT_EQ(editor->getText(), " world");
    EXPECT_EQ(editor->getCursor(), 0);

    // Tabs and line feeds are cleaned; line feeds become pilcrows when asked.
    mWindow->mText = wide("a\tb\nc");
    // The tab and the line feed each become one space, and the text goes in at 0, in front of "
    // world".
    editor->paste();
    EXPECT_EQ(editor->getText(), "a b c world");
    editor->setNewlinesToSpaces(false);
    editor->setCursor(0);
    editor->paste();
    // The literal is in two parts because a hex escape takes in the hex digits that follow it, and
    // the c and a after the pilcrow would count as such.
    EXPECT_EQ(editor->getText(), "a b\xC2\xB6" "ca b c world");

    // Pastes that do not fit are cut, with a report; multi-byte characters stay whole.
    editor->setText("12345");
    // Five characters are there and 8 may be, so the first three of the pasted ten fit.
    editor->setMaxTextChars(8);
    editor->setCursor(5);
    mWindow->mText = wide("abcdefghij");
    editor->paste();
    EXPECT_EQ(editor->getText(), "12345abc");
    EXPECT_EQ(badKeystrokes(), 1);
    editor->setMaxTextChars(0);
    // The text takes 8 bytes, which leaves 2, and the euro sign needs 3. Nothing is pasted rather
    // than part of a character.
    editor->setMaxTextLength(10);
    mWindow->mText = wide("\xE2\x82\xAC\xE2\x82\xAC");
    editor->paste();
    EXPECT_EQ(editor->getText(), "12345abc");
    EXPECT_EQ(badKeystrokes(), 2);
    // Now 3 bytes are left, exactly enough for the first of the two euro signs.
    editor->setMaxTextLength(11);
    editor->paste();
    EXPECT_EQ(editor->getText(), "12345abc\xE2\x82\xAC");

    // A middle click pastes the primary selection at the click, keeping the selection.
    editor->setMaxTextLength(254);
    editor->setText("xyz");
    // The selected x must survive: the paste goes to the click at 3 and does not replace the
    // selection.
    editor->setSelection(0, 1);
    mWindow->mPrimary = wide("P");
    std::int32_t y = 0;
    std::int32_t x0 = 0;
    // The handler takes local coordinates while screenXOf gives screen ones, so the editor's left
    // edge on the screen is subtracted.
    editor->localPointToScreen(0, 11, &x0, &y);
    editor->handleMiddleMouseDown(screenXOf(editor, 3) - x0, 11, MASK_NONE);
    EXPECT_EQ(editor->getText(), "xyzP");

    // Passwords are never copied or cut.
    editor->setDrawAsterixes(true);
    editor->selectAll();
    EXPECT_FALSE(editor->canCopy());
    EXPECT_FALSE(editor->canCut());
    // Emptied so that a copy that puts something there would show; the text left from the pastes
    // would hide it.
    mWindow->mText.clear();
    editor->copy();
    EXPECT_TRUE(mWindow->mText.empty());
}

TEST_F(LineEditorTest, HistoryEscapeAndCommit)
{
    QDLineEditor* editor = focused("");
    ASSERT_NE(editor, nullptr);
    int commits = 0;
    editor->setCommitCallback([&commits](QDUICtrl*, const QDSD&) { ++commits; });
    editor->setHistoryEnabled(true);
    // Four commits leave three history lines: the repeated "two" is stored once, while the empty
    // line is stored like any other.
    for (const char* line : {"one", "two", "two", ""})
    {
        editor->setText(line);
        editor->onCommit();
    }
    EXPECT_EQ(editor->getLineHistory(), (std::vector<std::string>{"one", "two", ""}));
    EXPECT_EQ(commits, 4);

    editor->setText("");
    // The walk starts on the empty last line. The third Up finds nothing older and the third Down
    // nothing newer, so each keeps the text and plays the sound; the bad column holds the running
    // total.
    const struct
    {
        KEY key;
        const char* text;
        int bad;
    } steps[] = {{KEY_UP, "two", 0},   {KEY_UP, "one", 0}, {KEY_UP, "one", 1},
                 {KEY_DOWN, "two", 1}, {KEY_DOWN, "", 1},  {KEY_DOWN, "", 2}};
    for (const auto& step : steps)
    {
        EXPECT_TRUE(key(step.key));
        EXPECT_EQ(editor->getText(), step.text);
        EXPECT_EQ(badKeystrokes(), step.bad);
    }

    // Escape reverts and is not handled; the focus loss that follows does not commit.
    editor->setText("base");
    type("X");
    EXPECT_FALSE(key(KEY_ESCAPE));
    EXPECT_EQ(editor->getText(), "base");
    const int before = commits;
    // Taking the focus away is what would commit a changed text, but the revert has left nothing
    // changed.
    gFocusMgr.setKeyboardFocus(nullptr);
    EXPECT_EQ(commits, before);

    // Without the revert a changed text is committed when the focus goes.
    editor->setFocus(true);
    editor->setRevertOnEsc(false);
    type("Y");
    EXPECT_FALSE(key(KEY_ESCAPE));
    gFocusMgr.setKeyboardFocus(nullptr);
    // The count rises by exactly one, and the commit makes the new text the baseline, so the
    // editor is no longer dirty.
    EXPECT_EQ(commits, before + 1);
    EXPECT_FALSE(editor->isDirty());
}

TEST_F(LineEditorTest, MouseClicksAndDrags)
{
    QDLineEditor* editor = build("default_text=\"alpha beta gamma\"");
    ASSERT_NE(editor, nullptr);
    // The middle of the field, which reaches from 100 to 122.
    const std::int32_t y = 111;
    mouseDown(screenXOf(editor, 2), y);
    mouseUp(screenXOf(editor, 2), y);
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(editor->getCursor(), 2);

    // A drag selects, Shift-click moves the moving end.
    mouseDown(screenXOf(editor, 6), y);
    hover(screenXOf(editor, 10), y);
    mouseUp(screenXOf(editor, 10), y);
    std::int32_t position = 0;
    std::int32_t length = 0;
    editor->getSelectionRange(&position, &length);
    EXPECT_EQ(position, 6);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(wstring_to_utf8str(mWindow->mPrimary), "beta");
    // The anchor from the drag stays at 6 and the moving end goes from 10 to 16, so the length
    // becomes 10.
    mouseDown(screenXOf(editor, 16), y, MASK_SHIFT);
    mouseUp(screenXOf(editor, 16), y, MASK_SHIFT);
    editor->getSelectionRange(&position, &length);
    EXPECT_EQ(position, 6);
    EXPECT_EQ(length, 10);

    // A double click selects the word, a click soon after it everything.
    qdtest::TestClock clock;
    // This click puts the cursor inside "beta", where the double click that follows looks for its
    // word.
    mouseDown(screenXOf(editor, 7), y);
    mouseUp(screenXOf(editor, 7), y);
    // The x of 0 lies at the left of the field, yet "beta" gets selected: the word is taken from
    // the cursor and not from this point.
    editor->handleDoubleClick(0, 11, MASK_NONE);
    editor->getSelectionRange(&position, &length);
    EXPECT_EQ(position, 6);
    EXPECT_EQ(length, 4);
    // No time has passed on the test clock, so this counts as the click that completes a triple
    // click, and all 16 characters are selected.
    mouseDown(screenXOf(editor, 7), y);
    mouseUp(screenXOf(editor, 7), y);
    editor->getSelectionRange(&position, &length);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(length, 16);
    // Half a second later the click no longer belongs to the series; it clears the selection and
    // just places the cursor.
    clock.advance(0.5);
    mouseDown(screenXOf(editor, 3), y);
    mouseUp(screenXOf(editor, 3), y);
    EXPECT_FALSE(editor->hasSelection());
    EXPECT_EQ(editor->getCursor(), 3);
}

TEST_F(LineEditorTest, SelectOnFocusFirstClickOnlyFocuses)
{
    QDLineEditor* editor = build("default_text=\"alpha\" select_on_focus=\"true\"");
    ASSERT_NE(editor, nullptr);
    mouseDown(screenXOf(editor, 2), 111);
    mouseUp(screenXOf(editor, 2), 111);
    // The first click selects everything, from 5 back to the cursor at 0, and ignores where it
    // fell. The second one finds the editor focused and goes to 2.
    EXPECT_EQ(editor->getCursor(), 0);
    EXPECT_EQ(editor->getSelectionStart(), 5);
    mouseDown(screenXOf(editor, 2), 111);
    mouseUp(screenXOf(editor, 2), 111);
    EXPECT_EQ(editor->getCursor(), 2);
    EXPECT_FALSE(editor->hasSelection());
}

TEST_F(LineEditorTest, CompositionIsBoundedAndReplacedWhole)
{
    QDLineEditor* editor = focused("default_text=\"ab\" max_length_chars=\"3\"");
    ASSERT_NE(editor, nullptr);
    QDPreeditor* preeditor = editor->getPreeditor();
    editor->setCursor(1);
    // The composition has four characters in two segments of two, with one flag for each segment.
    // Its own cursor is at 1, which is position 2 in the text because the composition starts at 1.
    preeditor->updatePreedit(wide("XYZW"), {2, 2}, {1, 0}, 1);
    // Composed text is shown whole, past the character limit.
    EXPECT_EQ(editor->getText(), "aXYZWb");
    EXPECT_EQ(editor->getCursor(), 2);
    std::int32_t position = 0;
    std::int32_t length = 0;
    preeditor->getPreeditRange(&position, &length);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(length, 4);

    // A new composition replaces the old one as a whole.
    preeditor->updatePreedit(wide("Q"), {1}, {0}, 1);
    EXPECT_EQ(editor->getText(), "aQb");

    // Compositions whose segments do not add up, or that are too long, are refused.
    {
        qdtest::LogCapture log;
        // The segment lengths add up to 6 while there are 3 characters.
        preeditor->updatePreedit(wide("QRS"), {1, 5}, {0, 0}, 0);
        // One character over the maximum, with a segment length that matches, so the length alone
        // is the reason for the refusal.
        preeditor->updatePreedit(QDWString(QDLineEditor::MAX_PREEDIT_LENGTH + 1, L'z'),
                                 {QDLineEditor::MAX_PREEDIT_LENGTH + 1}, {0}, 0);
        EXPECT_EQ(log.count("Refusing a composition"), 2u);
    }
    EXPECT_EQ(editor->getText(), "aQb");

    // Removes the uncommitted Q, which leaves the two characters from before the composition.
    preeditor->resetPreedit();
    EXPECT_EQ(editor->getText(), "ab");
    EXPECT_FALSE(editor->hasPreeditString());

    // Committed characters arrive one by one and meet the limit.
    EXPECT_TRUE(preeditor->handleUnicodeCharHere(L'c'));
    // The c has brought the text to its limit of 3. The d is refused with a sound but still
    // reported as handled.
    EXPECT_TRUE(preeditor->handleUnicodeCharHere(L'd'));
    EXPECT_EQ(editor->getText(), "acb");
    EXPECT_EQ(badKeystrokes(), 1);

    // A composition scrolled out of view has no location.
    editor->setMaxTextChars(0);
    editor->setText(std::string(60, 'm'));
    editor->setCursor(0);
    // Marks the first two characters, already in the text, as the composition, so that moving the
    // cursor to 60 scrolls them out of view.
    preeditor->markAsPreedit(0, 2);
    editor->setCursor(60);
    QDCoordGL point;
    EXPECT_FALSE(preeditor->getPreeditLocation(0, &point, nullptr, nullptr));
    editor->setCursor(0);
    EXPECT_TRUE(preeditor->getPreeditLocation(0, &point, nullptr, nullptr));
}

TEST_F(LineEditorTest, NumbersFloatCheckAndEvaluation)
{
    struct Case
    {
        const char* text;
        bool valid;
    };
    // A true result does not mean that the whole text is a number: "1.2.3" and "12abc" pass, while
    // text without a digit and "+1" fail.
    const Case cases[] = {{"", false},       {"-", false},        {".", false},     {"abc", false},
                          {" 12 ", true},    {"-3.25", true},     {"1.2.3", true},  {"12abc", true},
                          {"-.5", true},     {"+1", false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(QDLineEditor::postvalidateFloat(c.text), c.valid) << c.text;
    }

    QDLineEditor* editor = focused("default_text=\"1+2\"");
    ASSERT_NE(editor, nullptr);
    // The sum replaces the text with six decimals. That makes 8 characters, and the selection is
    // expected to start at their end.
    EXPECT_TRUE(editor->evaluateFloat());
    EXPECT_EQ(editor->getText(), "3.000000");
    EXPECT_EQ(editor->getSelectionStart(), 8);
    // An expression that cannot be evaluated must leave the text as it was typed.
    editor->setText("2*");
    EXPECT_FALSE(editor->evaluateFloat());
    EXPECT_EQ(editor->getText(), "2*");
}

TEST_F(LineEditorTest, DrawsLabelTextSelectionAndCursor)
{
    QDLineEditor* label_editor = build("label=\"Search\" use_bg_color=\"true\"");
    ASSERT_NE(label_editor, nullptr);
    drawOneFrame();
    // The label shows in the tentative colour while the editor is empty and unfocused.
    bool grey_found = false;
    for (int x = 12; x < 60 && !grey_found; ++x)
    {
        for (int y = 102; y < 120; ++y)
        {
            const std::uint32_t p = pixel(x, y);
            // Red is in the top byte of a pixel and green in the next. A middling red with green
            // within 8 of it is taken as the grey of the label; blue is not compared.
            const int r = static_cast<int>(p >> 24);
            const int g = static_cast<int>((p >> 16) & 0xff);
            if (r > 90 && r < 160 && std::abs(r - g) < 8)
            {
                grey_found = true;
                break;
            }
        }
    }
    EXPECT_TRUE(grey_found);

    // The clock is under test control before the editor gets the focus, so the blinking can be
    // stepped from a known start.
    qdtest::TestClock clock;
    QDFrameTimer::updateFrameTime();
    label_editor->setFocus(true);
    label_editor->setText("abc");
    label_editor->setCursor(3);
    drawOneFrame();
    // The cursor is lit right after focus, then blinks with a period of one second.
    const std::int32_t cursor_x = screenXOf(label_editor, 3);
    auto cursorLit = [&]()
    {
        for (int dx = -1; dx <= 1; ++dx)
        {
            // Near black at the middle height of the field counts as the cursor; the search covers
            // one pixel to either side of the boundary.
            if (qdtest::nearColor(pixel(cursor_x + dx, 111), qdtest::rgba(0, 0, 0, 255), 12))
            {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(cursorLit());
    // At 1.2 seconds the cursor is dark, and at 1.7, half a period later, it is lit again. The
    // frame time is updated after each advance and before the drawing.
    clock.advance(1.2);
    QDFrameTimer::updateFrameTime();
    drawOneFrame();
    EXPECT_FALSE(cursorLit());
    clock.advance(0.5);
    QDFrameTimer::updateFrameTime();
    drawOneFrame();
    EXPECT_TRUE(cursorLit());

    // The selection bar is drawn in the highlight colour.
    label_editor->setSelection(0, 3);
    drawOneFrame();
    // Looks down one column at the boundary after the first letter. One row in the highlight
    // colour is enough, so rows covered by a glyph do not matter.
    const std::int32_t inside = screenXOf(label_editor, 1);
    bool azure_found = false;
    for (int y = 102; y < 121 && !azure_found; ++y)
    {
        azure_found = qdtest::nearColor(pixel(inside, y), qdtest::rgba(51, 133, 219, 255), 6);
    }
    EXPECT_TRUE(azure_found);
    savePicture("line_editor");
}

TEST_F(LineEditorTest, SpellCheckMarksVisibleWordsAndSuggests)
{
    if (!QDFile::isfile("/usr/share/hunspell/en_US.dic"))
    {
        GTEST_SKIP() << "the en_US hunspell dictionary is not installed";
    }
    // The checker is shared between tests, so it is thrown away here to start afresh with the
    // chosen dictionary, and again at the end.
    QDSpellChecker::deleteSingleton();
    QDSpellChecker::setUseSpellCheck("English (United States)");
    ASSERT_TRUE(QDSpellChecker::getUseSpellCheck());
    QDLineEditor* editor = focused("spellcheck=\"true\" use_bg_color=\"true\"");
    ASSERT_NE(editor, nullptr);
    qdtest::TestClock clock;
    type("a recieve it's");
    drawOneFrame();
    // Short words are never checked; an inner apostrophe keeps the word whole.
    ASSERT_EQ(editor->getMisspellRanges().size(), 1u);
    // A range runs from the first character to one past the last: "recieve" starts at 2 and has 7
    // letters, so it ends at 9.
    EXPECT_EQ(editor->getMisspellRanges()[0], (std::pair<std::uint32_t, std::uint32_t>(2, 9)));

    // The word being typed gets its squiggle half a second after the last key;
    // a word away from the cursor gets it at once.
    auto squiggled = [this]()
    {
        int red = 0;
        for (int x = 10; x < 130; ++x)
        {
            for (int y = 100; y < 122; ++y)
            {
                const std::uint32_t p = pixel(x, y);
                // Strong red with little green counts as squiggle; the scan covers the whole
                // field.
                red += (p >> 24) > 180 && ((p >> 16) & 0xff) < 90 ? 1 : 0;
            }
        }
        return red;
    };
    editor->setCursor(5);
    // Typing a character and removing it leaves the text alone but makes this a word that was
    // typed in just now.
    type("x");
    key(KEY_BACKSPACE);
    drawOneFrame();
    EXPECT_EQ(squiggled(), 0);
    // Passes the half second without touching a key, so the same text now shows its mark.
    clock.advance(0.6);
    drawOneFrame();
    EXPECT_GT(squiggled(), 4);
    // The same two keys at the end of the text, in another word. The clock is not advanced, so the
    // mark must show without a wait.
    editor->setCursor(14);
    type("x");
    key(KEY_BACKSPACE);
    drawOneFrame();
    EXPECT_GT(squiggled(), 4);

    editor->setCursor(4);
    EXPECT_TRUE(editor->canAddToDictionary());
    EXPECT_EQ(editor->getMisspelledWord(4), "recieve");
    editor->updateSuggestions();
    ASSERT_GT(editor->getSuggestionCount(), 0u);
    // The count itself stands for "not found", since valid indices are below it; the assertion
    // after the loop relies on that.
    std::size_t receive = editor->getSuggestionCount();
    for (std::size_t i = 0; i < editor->getSuggestionCount(); ++i)
    {
        if (editor->getSuggestion(i) == "receive")
        {
            receive = i;
        }
    }
    ASSERT_LT(receive, editor->getSuggestionCount());
    editor->replaceWithSuggestion(receive);
    EXPECT_EQ(editor->getText(), "a receive it's");
    // The replacement also has 7 letters and starts at 2, so the cursor ends up just behind it at
    // 9.
    EXPECT_EQ(editor->getCursor(), 9);
    drawOneFrame();
    EXPECT_TRUE(editor->getMisspellRanges().empty());

    // A settings change clears the marks; adding to the ignore list keeps it clear.
    editor->setText("zzqx fine");
    drawOneFrame();
    ASSERT_EQ(editor->getMisspellRanges().size(), 1u);
    editor->setCursor(1);
    editor->addToIgnore();
    // Checked before and after a frame: ignoring the word clears the mark at once, and the new
    // check while drawing must not bring it back.
    EXPECT_TRUE(editor->getMisspellRanges().empty());
    drawOneFrame();
    EXPECT_TRUE(editor->getMisspellRanges().empty());
    QDSpellChecker::setUseSpellCheck("");
    QDSpellChecker::deleteSingleton();
}

TEST_F(LineEditorTest, PasswordAndReadOnlyDrawing)
{
    QDLineEditor* editor = focused("is_password=\"true\" default_text=\"abc\" use_bg_color=\"true\"");
    ASSERT_NE(editor, nullptr);
    drawOneFrame();
    // Drawing masks the text only while it draws.
    EXPECT_EQ(editor->getText(), "abc");
    // The mouse measures the masking characters.
    const QDFontGL* font = QDFontGL::getFontSansSerif();
    // Three bullets, one for each letter of "abc". Positions are measured with their width, which
    // differs from that of the letters in a proportional font.
    const QDWString bullets(3, static_cast<qdwchar>(0x2022));
    const std::int32_t local_x = editor->getTextLeftEdge() + font->getWidth(bullets.c_str(), 0, 3);
    EXPECT_EQ(editor->calcCursorPos(local_x), 3);
    EXPECT_EQ(editor->calcCursorPos(editor->getTextLeftEdge() + font->getWidth(bullets.c_str(), 0, 1)), 1);

    // An empty focused read-only editor shows its label; an editable one does not.
    QDLineEditor* read_only = build("label=\"Hint\" enabled=\"false\" use_bg_color=\"true\"");
    ASSERT_NE(read_only, nullptr);
    EXPECT_TRUE(read_only->getReadOnly());
    read_only->setFocus(true);
    auto labelShows = [this]()
    {
        for (int x = 12; x < 60; ++x)
        {
            for (int y = 102; y < 120; ++y)
            {
                const std::uint32_t p = pixel(x, y);
                const int r = static_cast<int>(p >> 24);
                const int g = static_cast<int>((p >> 16) & 0xff);
                if (r > 90 && r < 160 && std::abs(r - g) < 8)
                {
                    return true;
                }
            }
        }
        return false;
    };
    // Both editors have the same rectangle, so the password field has to go before the pixels can
    // be read as the label's.
    root()->removeChild(editor);
    delete editor;
    drawOneFrame();
    EXPECT_TRUE(labelShows());
    // The editor stays empty and focused, so being editable is the one thing that changes between
    // the two pictures.
    read_only->setEnabled(true);
    drawOneFrame();
    EXPECT_FALSE(labelShows());
}

TEST_F(LineEditorTest, BackgroundImagesAndFocusRing)
{
    // The three fields sit at heights 180, 140 and 100, so they do not overlap and one frame shows
    // them together.
    QDLineEditor* plain = dynamic_cast<QDLineEditor*>(
        buildFromXUI("<line_editor name=\"plain\" left=\"10\" bottom=\"180\" width=\"120\" height=\"22\" "
                     "default_text=\"unfocused\" />"));
    QDLineEditor* read_only = dynamic_cast<QDLineEditor*>(
        buildFromXUI("<line_editor name=\"read_only\" left=\"10\" bottom=\"140\" width=\"120\" height=\"22\" "
                     "default_text=\"read only\" enabled=\"false\" />"));
    qdtest::TestClock clock;
    QDLineEditor* focused_editor = focused("default_text=\"focused\"");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(read_only, nullptr);
    ASSERT_NE(focused_editor, nullptr);
    // Past the focus flash the ring shows the plain focus colour.
    clock.advance(0.5);
    QDFrameTimer::updateFrameTime();
    drawOneFrame(40, 40, 40);
    // Inside the fields the white field image shows; the disabled one is greyer.
    const std::uint32_t inside_plain = pixel(100, 191);
    const std::uint32_t inside_read_only = pixel(100, 151);
    EXPECT_GT(static_cast<int>(inside_plain >> 24), 230);
    EXPECT_LT(static_cast<int>(inside_read_only >> 24), static_cast<int>(inside_plain >> 24));
    // The focused field is ringed in the focus colour just outside its rectangle.
    bool ring_found = false;
    // The focused field ends at y 122, so these rows take in its top edge and the few pixels above
    // it.
    for (int y = 121; y <= 124 && !ring_found; ++y)
    {
        const std::uint32_t ring = pixel(70, y);
        // White and grey have equal red and blue, so blue that exceeds red by more than 40 marks
        // the ring.
        ring_found = static_cast<int>((ring >> 8) & 0xff) > static_cast<int>(ring >> 24) + 40;
    }
    EXPECT_TRUE(ring_found);
    savePicture("line_editors");
}

#include "qdtesttextmenus.h"

namespace
{
// The line editor's context menu, loaded from the skin, over a menu holder.
class LineEditorMenuTest : public LineEditorTest
{
protected:
    void SetUp() override
    {
        LineEditorTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check the
        // menus would be made with no UI set up for them.
        if (IsSkipped())
        {
            return;
        }
        mMenus = std::make_unique<qdtest::TextMenus>(root());
    }

    void TearDown() override
    {
        // The menus are built over the root view, so they go before the base fixture takes it
        // down. After a skipped SetUp the pointer is null and this does nothing.
        mMenus.reset();
        LineEditorTest::TearDown();
    }

    QDLineEditor* buildWide(const std::string& attributes = std::string())
    {
        // Twice the width that build() gives, to leave room for the longer texts the menu tests
        // click in.
        auto* editor = dynamic_cast<QDLineEditor*>(buildFromXUI(
            "<line_editor name=\"editor\" left=\"10\" bottom=\"100\" width=\"240\" height=\"22\" " +
            attributes + " />"));
        if (editor)
        {
            editor->setFocus(true);
        }
        return editor;
    }

    // Right-clicks just after the boundary before the index, between two
    // frames as in the application.
    void rightClickAt(QDLineEditor* editor, std::int32_t index)
    {
        drawOneFrame();
        std::int32_t x = 0;
        std::int32_t y = 0;
        // Only x is needed, so the screen y is given as 0 and the click is made at the middle
        // height of the field.
        editor->screenPointToLocal(screenXOf(editor, index) + 2, 0, &x, &y);
        EXPECT_TRUE(editor->handleRightMouseDown(x, 11, 0));
        drawOneFrame();
    }

    struct Items
    {
        bool cut, copy, paste, del;
        bool operator==(const Items&) const = default;
    };
    static Items editItems(const QDMenuGL* menu)
    {
        auto on = [menu](const char* name)
        {
            // An item that is missing, hidden or disabled counts as not offered, so tests cannot
            // tell these three apart here.
            const QDMenuItemGL* item = qdtest::TextMenus::item(menu, name);
            return item && item->getVisible() && item->getEnabled();
        };
        return Items{on("Cut"), on("Copy"), on("Paste"), on("Delete")};
    }

    void pick(QDContextMenu* menu, const std::string& name)
    {
        QDMenuItemGL* item = qdtest::TextMenus::item(menu, name);
        // A failed assertion returns from pick() alone; the calling test goes on to its next line.
        ASSERT_TRUE(item && item->getVisible() && item->getEnabled()) << name;
        std::int32_t x = 0;
        std::int32_t y = 0;
        item->localPointToScreen(10, item->getRect().getHeight() / 2, &x, &y);
        mMenus->raise();
        // A view that still holds the mouse would receive the click instead of the menu item under
        // it.
        gFocusMgr.setMouseCapture(nullptr);
        mouseDown(x, y);
        mouseUp(x, y);
        EXPECT_FALSE(menu->getVisible()) << name;
    }

    std::unique_ptr<qdtest::TextMenus> mMenus;
};

TEST_F(LineEditorMenuTest, EditItemsFollowTheSelectionReadOnlyAndPasswordStates)
{
    QDLineEditor* editor = buildWide();
    ASSERT_NE(editor, nullptr);
    editor->setText("hello world");

    // Inside the selection: it stays and the cursor goes to its end.
    editor->setSelection(0, 5);
    rightClickAt(editor, 2);
    QDContextMenu* menu = editor->getContextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->getVisible());
    EXPECT_EQ(menu->getSpawnerView(), editor);
    EXPECT_EQ(QDEditMenuHandler::gEditMenuHandler, editor);
    EXPECT_EQ(editor->getCursor(), 5);
    // The test's window is new and its clipboard empty, so Paste is off; the Cut picked below
    // fills it, and Paste is on from then.
    EXPECT_EQ(editItems(menu), (Items{true, true, false, true}));
    for (const char* name :
         {"Suggestion 1", "Suggestion Separator", "Add to Dictionary", "Spellcheck Separator"})
    {
        EXPECT_FALSE(qdtest::TextMenus::item(menu, name)->getVisible()) << name;
    }
    pick(menu, "Cut");
    EXPECT_EQ(editor->getText(), " world");
    EXPECT_EQ(mWindow->mText, wide("hello"));

    // Outside it: the selection goes, the cursor is at the click, and the
    // paste lands there.
    editor->setSelection(0, 3);
    rightClickAt(editor, 6);
    // The second right click shows the menu that was already made, and does not load another.
    EXPECT_EQ(editor->getContextMenu(), menu);
    EXPECT_EQ(editor->getCursor(), 6);
    // Without a selection Cut and Copy go, while Delete stays on even with the cursor at the end
    // of the text.
    EXPECT_EQ(editItems(menu), (Items{false, false, true, true}));
    pick(menu, "Paste");
    EXPECT_EQ(editor->getText(), " worldhello");

    // Read-only editors offer copying only.
    editor->setEnabled(false);
    // The click at 1 falls inside this selection, which therefore stays and gives Copy something
    // to work on.
    editor->setSelection(0, 3);
    rightClickAt(editor, 1);
    EXPECT_EQ(editItems(menu), (Items{false, true, false, false}));
    editor->setEnabled(true);

    // A replaced menu is retired, and so is the last one with its editor.
    editor->setContextMenu(nullptr);
    // A retired menu is marked dead but not freed yet, which is why the old pointer can still be
    // asked.
    EXPECT_TRUE(menu->isDead());
    rightClickAt(editor, 1);
    QDContextMenu* second = editor->getContextMenu();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, menu);
    // Kept for its address alone: it is compared after the editor is deleted and must not be
    // dereferenced then.
    const QDEditMenuHandler* handler = editor;
    root()->removeChild(editor);
    delete editor;
    EXPECT_TRUE(second->isDead());
    EXPECT_NE(QDEditMenuHandler::gEditMenuHandler, handler);

    // Password editors never give their text away.
    QDLineEditor* password = buildWide("is_password=\"true\"");
    ASSERT_NE(password, nullptr);
    password->setText("secret");
    password->setSelection(0, 6);
    rightClickAt(password, 3);
    // Paste is on because the clipboard still holds the "hello" that was cut earlier.
    EXPECT_EQ(editItems(password->getContextMenu()), (Items{false, false, true, true}));
}

TEST_F(LineEditorMenuTest, SpellingItemsReplaceAddAndIgnore)
{
    if (!QDFile::isfile("/usr/share/hunspell/en_US.dic"))
    {
        GTEST_SKIP() << "the en_US hunspell dictionary is not installed";
    }
    QDSpellChecker::deleteSingleton();
    QDSpellChecker::setUseSpellCheck("English (United States)");
    ASSERT_TRUE(QDSpellChecker::getUseSpellCheck());
    QDLineEditor* editor = buildWide("spellcheck=\"true\"");
    ASSERT_NE(editor, nullptr);
    // Three unknown words, at 2 to 9, 10 to 17 and 18 to 25; the clicks at 4, 12 and 20 each fall
    // inside one of them.
    editor->setText("a recieve zorblax qwertyz");
    drawOneFrame();
    ASSERT_EQ(editor->getMisspellRanges().size(), 3u);

    rightClickAt(editor, 4);
    QDContextMenu* menu = editor->getContextMenu();
    ASSERT_NE(menu, nullptr);
    for (const char* name :
         {"Suggestion Separator", "Add to Dictionary", "Add to Ignore", "Spellcheck Separator"})
    {
        EXPECT_TRUE(qdtest::TextMenus::item(menu, name)->getVisible()) << name;
    }
    std::string receive_item;
    // Ten suggestion items at most are compared with the menu; items are numbered from 1 and
    // suggestions from 0.
    for (std::size_t i = 0; i < std::min<std::size_t>(editor->getSuggestionCount(), 10); ++i)
    {
        const std::string name = "Suggestion " + std::to_string(i + 1);
        EXPECT_EQ(qdtest::TextMenus::item(menu, name)->getLabel(), editor->getSuggestion(i));
        if (editor->getSuggestion(i) == "receive")
        {
            receive_item = name;
        }
    }
    ASSERT_FALSE(receive_item.empty());
    ASSERT_TRUE(qdtest::TextMenus::commit(menu, receive_item));
    // Both spellings have 7 letters, so the words after this one keep their places and the later
    // clicks still hit them.
    EXPECT_EQ(editor->getText(), "a receive zorblax qwertyz");

    rightClickAt(editor, 12);
    ASSERT_TRUE(qdtest::TextMenus::commit(menu, "Add to Dictionary"));
    // Asks the checker itself, which shows that the word reached its dictionary and was not just
    // unmarked in this editor.
    EXPECT_TRUE(QDSpellChecker::getInstance()->checkSpelling("zorblax"));
    rightClickAt(editor, 20);
    ASSERT_TRUE(qdtest::TextMenus::commit(menu, "Add to Ignore"));
    drawOneFrame();
    // One word was replaced, one added and one ignored, so a fresh check while drawing must find
    // none of the three.
    EXPECT_TRUE(editor->getMisspellRanges().empty());

    // A correct word offers no spelling items.
    rightClickAt(editor, 4);
    EXPECT_FALSE(qdtest::TextMenus::item(menu, "Add to Dictionary")->getVisible());
    EXPECT_FALSE(qdtest::TextMenus::item(menu, "Suggestion 1")->getVisible());
    QDSpellChecker::setUseSpellCheck("");
    QDSpellChecker::deleteSingleton();
}
} // namespace
