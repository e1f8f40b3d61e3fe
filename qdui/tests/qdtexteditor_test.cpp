/*
 * Drives QDTextEditor the way a user and an application would, through typed characters, keys,
 * mouse events, the clipboard, composition, import and export, and compares the text, cursor,
 * selection and undo state afterwards. The base fixture connects a fake clipboard window and gives
 * the editor keyboard focus; derived fixtures add a spell checker and the context menu. Misspelled
 * ranges and pixels are read after drawOneFrame, because drawing produces them. Keyboard mode,
 * clipboard window, spell checker and menu container are global, so fixtures and tests put them
 * into a known state and back.
 */
#include "qdtexteditor.h"

#include <gtest/gtest.h>

#include <string>

#include "qdclipboard.h"
#include "qdclipboardwindow.h"
#include "qdfocusmgr.h"
#include "qdlogcapture.h"
#include "qdmortician.h"
#include "qduifixture.h"

namespace
{
using qdtest::ClipboardWindow;

// Shared base for the plain, spelling and menu tests. Derived fixtures call its SetUp first and
// its TearDown last.
class TextEditorTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        if (!glReady())
        {
            GTEST_SKIP() << "no GL on this machine: " << qdtest::GLContext::error();
        }
        QDClipboard::getInstance()->setWindow(&mWindow);
        // The keyboard object outlives a single test. The expected texts assume that typing
        // inserts, so an overwrite mode left behind by another test is switched off here.
        if (gKeyboard && gKeyboard->getInsertMode() != 0)
        {
            gKeyboard->toggleInsertMode();
        }
    }

    void TearDown() override
    {
        // The clipboard holds a pointer to mWindow, which dies with the fixture, so the pointer is
        // cleared before anything else is torn down.
        QDClipboard::getInstance()->setWindow(nullptr);
        UIFixture::TearDown();
        // Inline views of destroyed editors go at the end of a frame.
        QDMortician::updateClass();
    }

    // The attributes are spliced into the XUI tag as written, so they must be complete
    // name="value" pairs. Returns null if the tag builds no QDTextEditor; otherwise the editor
    // already has keyboard focus, which typeChar and key need to reach it.
    QDTextEditor* build(const std::string& attributes = std::string())
    {
        QDView* view = buildFromXUI("<simple_text_editor name=\"ed\" left=\"10\" bottom=\"10\" width=\"300\""
                                    " height=\"120\" " +
                                    attributes + "/>");
        auto* editor = dynamic_cast<QDTextEditor*>(view);
        if (editor)
        {
            gFocusMgr.setKeyboardFocus(editor);
        }
        return editor;
    }

    // Sends one event per character, so a whole word tests the merging of separate keystrokes.
    // Results are not checked, which lets tests type characters that the editor is expected to
    // refuse.
    void type(const std::wstring& text)
    {
        for (wchar_t c : text)
        {
            typeChar(std::uint32_t(c));
        }
    }

    static std::wstring text(const QDTextEditor* editor) { return editor->getWText(); }

    // Stands in for the system clipboard: mText is what copy and paste use, mPrimary the primary
    // selection, which is written when text is selected by key or mouse.
    ClipboardWindow mWindow;
};

TEST_F(TextEditorTest, TypedCharactersMergeIntoOneUndoStep)
{
    QDTextEditor* ed = build();
    ASSERT_NE(ed, nullptr);
    type(L"abc");
    EXPECT_EQ(text(ed), L"abc");
    EXPECT_EQ(ed->getCursorPos(), 3);
    // Three keystrokes went in, and one undo takes all of them out.
    ed->undo();
    EXPECT_EQ(text(ed), L"");
    ed->redo();
    EXPECT_EQ(text(ed), L"abc");

    // Typing elsewhere starts a new step.
    ed->setCursorPos(1);
    type(L"X");
    EXPECT_EQ(text(ed), L"aXbc");
    ed->undo();
    EXPECT_EQ(text(ed), L"abc");
    // Two steps exist by now, "abc" and the "X" put in at 1, so it takes two undos to reach the
    // empty text.
    ed->undo();
    EXPECT_EQ(text(ed), L"");
    EXPECT_FALSE(ed->canUndo());
    // Control characters and DEL are not typed.
    EXPECT_FALSE(typeChar(7));
    EXPECT_FALSE(typeChar(127));
}

TEST_F(TextEditorTest, ANewEditAfterUndoDropsTheRedoHistory)
{
    QDTextEditor* ed = build();
    ASSERT_NE(ed, nullptr);
    type(L"ab");
    // Moving to the front keeps "c" from continuing the "ab" step, which gives two steps to undo.
    ed->setCursorPos(0);
    type(L"c");
    EXPECT_EQ(ed->getUndoStackSize(), 2u);
    ed->undo();
    ed->undo();
    EXPECT_TRUE(ed->canRedo());
    type(L"z");
    EXPECT_FALSE(ed->canRedo());
    // Both undone steps were discarded when "z" was typed, so the stack holds just the new one.
    EXPECT_EQ(ed->getUndoStackSize(), 1u);
    EXPECT_EQ(text(ed), L"z");
}

// Covers typing that adds no step of its own. After "X" is undone, the current step is "ab", and a
// character typed at its end is merged into it. The undone "X" must be dropped even so, or a redo
// would put it into a text it was not recorded for.
TEST_F(TextEditorTest, TypingThatExtendsAnOlderStepDropsTheUndoneSteps)
{
    QDTextEditor* ed = build();
    ASSERT_NE(ed, nullptr);
    type(L"ab");
    ed->setCursorPos(0);
    type(L"X");
    ed->undo();
    EXPECT_TRUE(ed->canRedo());
    // Typing right after "ab" continues its step.
    ed->setCursorPos(2);
    type(L"c");
    EXPECT_EQ(text(ed), L"abc");
    EXPECT_FALSE(ed->canRedo());
    // Nothing is left to redo, so this call must leave the text alone.
    ed->redo();
    EXPECT_EQ(text(ed), L"abc");
    // "c" became part of the "ab" step, so one undo removes all three characters.
    ed->undo();
    EXPECT_EQ(text(ed), L"");
    ed->redo();
    EXPECT_EQ(text(ed), L"abc");
}

TEST_F(TextEditorTest, PristineAndDirtyFollowUndo)
{
    QDTextEditor* ed = build();
    ASSERT_NE(ed, nullptr);
    ed->makePristine();
    EXPECT_TRUE(ed->isPristine());
    EXPECT_FALSE(ed->isDirty());
    type(L"a");
    EXPECT_TRUE(ed->isDirty());
    // The pristine mark now sits after "a". If "b" were merged into the same step, undo would jump
    // past the mark to the empty text.
    ed->makePristine();
    type(L"b");
    ed->undo();
    // Typing after makePristine started a new command: undo returns exactly there.
    EXPECT_EQ(text(ed), L"a");
    EXPECT_TRUE(ed->isPristine());
    type(L"c");
    // Goes back from "ac" to the marked state by undoing the "c".
    EXPECT_TRUE(ed->tryToRevertToPristineState());
    EXPECT_EQ(text(ed), L"a");
    // Blocking undo gives up the way back to the marked state, so the editor no longer counts as
    // pristine although its text is still "a".
    ed->blockUndo();
    EXPECT_FALSE(ed->isPristine());
    // A disabled editor reports itself as not dirty, even though isPristine was false just before.
    ed->setEnabled(false);
    EXPECT_FALSE(ed->isDirty());
}

TEST_F(TextEditorTest, ValidatorRefusesEditsAndRecordsNothing)
{
    QDTextEditor* ed = build();
    ASSERT_NE(ed, nullptr);
    // The validator accepts a text without digits. It applies to typing at the end, typing at the
    // front and setText alike, and a refusal leaves the old text in place.
    ed->setPrevalidate([](const QDWString& s) { return s.find_first_of(L"0123456789") == QDWString::npos; });
    type(L"a1");
    EXPECT_EQ(text(ed), L"a");
    ed->setCursorPos(0);
    // At position 0 this character could not merge with the "a" step, so a wrongly recorded edit
    // would show up as a second entry on the stack.
    type(L"2");
    EXPECT_EQ(text(ed), L"a");
    EXPECT_EQ(ed->getUndoStackSize(), 1u);
    ed->setText("b3");
    EXPECT_EQ(text(ed), L"a");
}

TEST_F(TextEditorTest, TheSizeLimitRefusesACharacterThatWouldPassIt)
{
    QDTextEditor* ed = build("max_length=\"4\"");
    ASSERT_NE(ed, nullptr);
    type(L"abc");
    // The limit counts UTF-8 bytes, not characters. The euro sign takes three, and 3 + 3 passes 4,
    // so it is refused whole; the "d" typed next takes one and fills the limit exactly.
    type(L"\u20ac");
    EXPECT_EQ(text(ed), L"abc");
    type(L"d");
    EXPECT_EQ(text(ed), L"abcd");
}

TEST_F(TextEditorTest, KeysMoveSelectAndEdit)
{
    QDTextEditor* ed = build();
    ASSERT_NE(ed, nullptr);
    type(L"one two");
    // The selection start is the fixed end and stays at 7, while the selection end follows the
    // cursor back to the start of "two" at 4. Start may therefore be larger than end.
    EXPECT_TRUE(key(KEY_LEFT, MASK_SHIFT | MASK_CTL));
    EXPECT_EQ(ed->getSelectionStart(), 7);
    EXPECT_EQ(ed->getSelectionEnd(), 4);
    EXPECT_EQ(wstring_to_utf8str(mWindow.mPrimary), "two");
    EXPECT_TRUE(key(KEY_BACKSPACE));
    EXPECT_EQ(text(ed), L"one ");
    EXPECT_TRUE(key(KEY_HOME, MASK_CTL));
    EXPECT_EQ(ed->getCursorPos(), 0);
    // The text is "one " by now, so the next word position after 0 is the end of the text, 4.
    EXPECT_TRUE(key(KEY_RIGHT, MASK_CTL));
    EXPECT_EQ(ed->getCursorPos(), 4);
    EXPECT_TRUE(key(KEY_LEFT));
    EXPECT_EQ(ed->getCursorPos(), 3);
    // Left at the start is refused but handled.
    ed->setCursorPos(0);
    EXPECT_TRUE(key(KEY_LEFT));
    EXPECT_EQ(ed->getCursorPos(), 0);
    // Tab is left to the focus manager by default.
    EXPECT_FALSE(ed->handleKeyHere(KEY_TAB, MASK_NONE));
}

TEST_F(TextEditorTest, EnterIndentsLikeTheLineAndABraceUnindents)
{
    QDTextEditor* ed = build();
    ASSERT_NE(ed, nullptr);
    type(L"    if {");
    // The new line copies the four leading spaces and gets four more because the line ends in an
    // opening brace, which makes eight.
    EXPECT_TRUE(key(KEY_RETURN));
    EXPECT_EQ(text(ed), L"    if {\n        ");
    // The brace is typed where the line holds nothing but spaces, so one level of four is removed
    // before it.
    type(L"}");
    EXPECT_EQ(text(ed), L"    if {\n    }");
}

// Tab stops lie four columns apart, and a tab is stored as spaces. The number of spaces depends on
// the column of the cursor, so the cases start on a stop and between two stops.
TEST_F(TextEditorTest, TabsInsertToTheNextStopAndBackspaceRemovesThem)
{
    QDTextEditor* ed = build("ignore_tab=\"false\"");
    ASSERT_NE(ed, nullptr);
    struct Case
    {
        std::wstring before;
        std::size_t spaces;
    };
    // From column 0 to 4 takes four spaces, from 5 to 8 takes three, and from 8, already on a
    // stop, a full four to 12.
    for (const Case& c : {Case{L"", 4}, Case{L"abcde", 3}, Case{L"abcdefgh", 4}})
    {
        ed->setText(wstring_to_utf8str(c.before));
        ed->endOfDoc();
        EXPECT_TRUE(key(KEY_TAB));
        EXPECT_EQ(text(ed), c.before + std::wstring(c.spaces, L' '));
    }
    ed->setText("        ");
    ed->endOfDoc();
    // With only spaces before the cursor, one backspace goes back a whole stop, from 8 to 4.
    EXPECT_TRUE(key(KEY_BACKSPACE));
    EXPECT_EQ(text(ed), L"    ");
    // Each removed space is its own step.
    ed->undo();
    EXPECT_EQ(text(ed), L"     ");
    ed->setText("a   ");
    ed->endOfDoc();
    // Here a letter precedes the spaces, so backspace removes a single character even though the
    // cursor is at column 4.
    EXPECT_TRUE(key(KEY_BACKSPACE));
    EXPECT_EQ(text(ed), L"a  ");
}

TEST_F(TextEditorTest, ShiftTabUnindentsEverySelectedLine)
{
    QDTextEditor* ed = build("ignore_tab=\"false\"");
    ASSERT_NE(ed, nullptr);
    ed->setText("      a\n  b\nc");
    // Positions 2 to 11 start inside the indent of the first line and end after "b", so two lines
    // are touched and "c" is not.
    ed->selectByCursorPosition(2, 11);
    EXPECT_TRUE(key(KEY_TAB, MASK_SHIFT));
    // At most four spaces go from a line: the first keeps two of its six, and the second loses the
    // two it has.
    EXPECT_EQ(text(ed), L"  a\nb\nc");
    // The selection grows to whole lines, from the start of the first to the start of "c", which
    // is at 6 in the shortened text.
    EXPECT_EQ(ed->getSelectionStart(), 0);
    EXPECT_EQ(ed->getSelectionEnd(), 6);
}

TEST_F(TextEditorTest, CutCopyAndPasteWithLineBreaksAsOneStep)
{
    QDTextEditor* ed = build();
    ASSERT_NE(ed, nullptr);
    type(L"hello world");
    ed->selectByCursorPosition(0, 5);
    ed->copy();
    EXPECT_EQ(mWindow.mText, L"hello");
    ed->cut();
    EXPECT_EQ(text(ed), L" world");
    mWindow.mText = L"x\r\ny";
    // This selects all of " world", so the paste both removes and inserts. The single undo below
    // has to reverse the two together.
    ed->selectByCursorPosition(0, 6);
    ed->paste();
    // A CR LF pair becomes two line breaks.
    EXPECT_EQ(text(ed), L"x\n\ny");
    ed->undo();
    EXPECT_EQ(text(ed), L" world");
    ed->redo();
    EXPECT_EQ(text(ed), L"x\n\ny");

    mWindow.mText = L"a\tb";
    ed->selectAll();
    ed->paste();
    // A pasted tab becomes four spaces whatever its column; after "a", filling up to the next stop
    // would have given three.
    EXPECT_EQ(text(ed), L"a    b");
}

TEST_F(TextEditorTest, MouseClickDragAndDoubleClickSelect)
{
    QDTextEditor* ed = build();
    ASSERT_NE(ed, nullptr);
    ed->setText("alpha a_b2 gamma, delta");
    ed->reflow();
    // Gives a window point for the character at an index: the local rectangle plus the editor's
    // offset of 10, one pixel in from the left edge so that the point falls on that character and
    // not on the one before. Needs an up-to-date layout, hence the reflow above.
    auto at = [&](std::int32_t index)
    {
        const QDRect r = ed->getLocalRectFromDocIndex(index);
        return std::make_pair(10 + r.mLeft + 1, 10 + (r.mTop + r.mBottom) / 2);
    };
    auto [x0, y0] = at(0);
    auto [x5, y5] = at(5);
    EXPECT_TRUE(mouseDown(x0, y0));
    EXPECT_TRUE(hover(x5, y5));
    EXPECT_TRUE(mouseUp(x5, y5));
    // Compared by minimum and maximum because which end is the start depends on the direction of
    // the selection.
    EXPECT_EQ(std::min(ed->getSelectionStart(), ed->getSelectionEnd()), 0);
    EXPECT_EQ(std::max(ed->getSelectionStart(), ed->getSelectionEnd()), 5);
    EXPECT_EQ(mWindow.mPrimary, L"alpha");

    auto [x7, y7] = at(7);
    // The handler takes local coordinates, so the offset of 10 comes off again. Index 7 is the
    // underscore in "a_b2"; underscores and digits belong to a word, so 6 to 10 is selected.
    ed->handleDoubleClick(x7 - 10, y7 - 10, 0);
    EXPECT_EQ(std::min(ed->getSelectionStart(), ed->getSelectionEnd()), 6);
    EXPECT_EQ(std::max(ed->getSelectionStart(), ed->getSelectionEnd()), 10);

    // Punctuation selects itself, a space nothing.
    auto [xc, yc] = at(16);
    ed->handleDoubleClick(xc - 10, yc - 10, 0);
    EXPECT_EQ(std::abs(ed->getSelectionStart() - ed->getSelectionEnd()), 1);
    auto [xs, ys] = at(17);
    ed->handleDoubleClick(xs - 10, ys - 10, 0);
    EXPECT_FALSE(ed->hasSelection());
}

TEST_F(TextEditorTest, MiddleClickPastesThePrimarySelectionAtThePoint)
{
    QDTextEditor* ed = build();
    ASSERT_NE(ed, nullptr);
    ed->setText("ab");
    ed->selectByCursorPosition(0, 1);
    // Selecting text can write the primary selection, so the test's own content is put in after
    // the selection is made.
    mWindow.mPrimary = L"P";
    ed->reflow();
    const QDRect r = ed->getLocalRectFromDocIndex(2);
    // Five pixels to the right of index 2 is past the last character, so the paste lands at the
    // end and not at the cursor or over the selected "a".
    ed->handleMiddleMouseDown(r.mLeft + 5, (r.mTop + r.mBottom) / 2, 0);
    EXPECT_EQ(text(ed), L"abP");
    EXPECT_FALSE(ed->hasSelection());
}

TEST_F(TextEditorTest, SearchWrapsAndReplaceAllReplacesEveryMatch)
{
    QDTextEditor* ed = build();
    ASSERT_NE(ed, nullptr);
    ed->setText("banana");
    ed->setCursorPos(0);
    // Pairs of match start and match end for the three letters "a" in "banana"; the fourth search
    // wraps round to the first. The selection end holds the start of the match, so the cursor side
    // is on its left.
    const std::pair<int, int> expected[] = {{1, 2}, {3, 4}, {5, 6}, {1, 2}};
    for (const auto& e : expected)
    {
        ed->selectNext("a", false, true);
        EXPECT_EQ(ed->getSelectionEnd(), e.first);
        EXPECT_EQ(ed->getSelectionStart(), e.second);
    }
    // The upper-case pattern matches "an" at 1 and at 3, as the last argument makes the search
    // ignore case. The replacements leave "b", "o", "o", "a".
    ed->replaceTextAll("AN", "o", true);
    EXPECT_EQ(text(ed), L"booa");
}

// An inline view stands in the document as a fixed run of text, here "WXY" at 2 to 5. The cursor
// and removals have to treat that run as one unit, or the text and the view would no longer match.
TEST_F(TextEditorTest, ARemovalEndingInsideAFixedSegmentTakesTheWholeSegment)
{
    QDTextEditor* ed = build();
    ASSERT_NE(ed, nullptr);
    ed->setText("ab");
    QDView::Params vp;
    vp.name = "inline";
    vp.rect = QDRect(0, 10, 10, 0);
    QDInlineViewSegment::Params ip;
    // The test never deletes this view; it goes with the editor, and TearDown runs QDMortician to
    // finish that.
    ip.view = new QDView(vp);
    ed->appendWidget(ip, "WXY", true);
    ed->appendText("cd", false);
    EXPECT_EQ(text(ed), L"abWXYcd");
    // The cursor cannot rest inside the view's text.
    ed->setCursorPos(3);
    // Position 3 lies inside the run 2 to 5 and is moved on to its end.
    EXPECT_EQ(ed->getCursorPos(), 5);
    ed->setCursorPos(1);
    ASSERT_TRUE(ed->getPreviousSegment().notNull());
    EXPECT_EQ(ed->getPreviousSegment()->getEnd(), 2);
    // The range 1 to 3 ends inside the view's text, so it is stretched to 5. The result is the
    // change in length: "b" and "WXY" make -4.
    EXPECT_EQ(ed->remove(1, 2, false), -4);
    EXPECT_EQ(text(ed), L"acd");
    // An empty range removes nothing and returns 0.
    EXPECT_EQ(ed->remove(1, 0, false), 0);
}

// The stored form is a version line, an opening brace, a length line, the raw text and a closing
// brace. The brace follows the text directly, so the reader has to rely on the length to find it.
TEST_F(TextEditorTest, BufferRoundTripAndHandWrittenBuffers)
{
    QDTextEditor* ed = build();
    ASSERT_NE(ed, nullptr);
    std::string buffer;
    ASSERT_TRUE(ed->exportBuffer(buffer));
    EXPECT_EQ(buffer, "Quarve text version 1\n{\nText length 0\n}\n");

    ed->setText("h\xc3\xa9llo\nworld");
    ASSERT_TRUE(ed->exportBuffer(buffer));
    // The length counts UTF-8 bytes: the text has eleven characters, but the accented letter takes
    // two bytes, which makes 12.
    EXPECT_EQ(buffer, "Quarve text version 1\n{\nText length 12\nh\xc3\xa9llo\nworld}\n");
    ed->setText("");
    ASSERT_TRUE(ed->importBuffer(buffer.data(), std::int32_t(buffer.size())));
    EXPECT_EQ(ed->getText(), "h\xc3\xa9llo\nworld");
    // Imported text is a new starting point, not an edit that can be undone.
    EXPECT_FALSE(ed->canUndo());

    // The header is read loosely: extra spaces before the version number and words after it are
    // accepted.
    const std::string spaced = "Quarve text version  1 extra\n{\nText length 2\nok}\n";
    EXPECT_TRUE(ed->importBuffer(spaced.data(), std::int32_t(spaced.size())));
    EXPECT_EQ(ed->getText(), "ok");

    struct Case
    {
        std::string buffer;
        std::string warning;
    };
    // Each entry breaks a different rule, in the order of the format: version, header, brace,
    // length field, length too large or negative, text shorter than declared, and no brace where
    // the declared text ends. In the last one the third byte, "c", stands where the brace should
    // be.
    const Case cases[] = {
        {"Quarve text version 2\n{\nText length 1\na}\n", "Invalid Quarve text file version: 2"},
        {"Other header\n", "Invalid Quarve text file header "},
        {"Quarve text version 1\nx\n", "Invalid Quarve text file format"},
        {"Quarve text version 1\n{\nText size 1\n", "Invalid Quarve text length field"},
        {"Quarve text version 1\n{\nText length 999999\n", "Invalid Quarve text length: 999999"},
        {"Quarve text version 1\n{\nText length -3\n", "Invalid Quarve text length: -3"},
        {"Quarve text version 1\n{\nText length 9\nabcde", "Invalid text length: 5 != 9 "},
        {"Quarve text version 1\n{\nText length 2\nabc}\n", "missing terminal }"},
    };
    for (const Case& c : cases)
    {
        // A fresh capture for each case, so a warning logged by an earlier one cannot satisfy the
        // check.
        qdtest::LogCapture log;
        ed->setText("keep");
        EXPECT_FALSE(ed->importBuffer(c.buffer.data(), std::int32_t(c.buffer.size()))) << c.buffer;
        EXPECT_TRUE(log.contains(c.warning)) << c.warning;
        // A refused buffer must leave the old text whole, so nothing may be replaced before the
        // buffer has passed its checks.
        EXPECT_EQ(ed->getText(), "keep");
    }
}

TEST_F(TextEditorTest, ImportStopsAtTheGivenSizeEvenWithoutATerminator)
{
    QDTextEditor* ed = build();
    ASSERT_NE(ed, nullptr);
    // The declared length reaches past the given size; the bytes after it
    // belong to someone else and must not be read.
    const std::string memory = "Quarve text version 1\n{\nText length 6\nabcSECRET}\n";
    // The size ends right behind "abc", so three of the six declared bytes are there, which gives
    // the 3 != 6 in the warning.
    const std::int32_t given = std::int32_t(memory.find("SECRET"));
    qdtest::LogCapture log;
    EXPECT_FALSE(ed->importBuffer(memory.data(), given));
    EXPECT_TRUE(log.contains("Invalid text length: 3 != 6 "));
    EXPECT_EQ(ed->getText(), "");
}

TEST_F(TextEditorTest, CompositionIsShownInlineAndNeverUndone)
{
    QDTextEditor* ed = build();
    ASSERT_NE(ed, nullptr);
    ed->setText("0123456789");
    ed->setCursorPos(10);
    // The composition has two segments of two characters and one, with its caret at 3. Starting at
    // 10, the segment borders are 10, 12 and 13, and the cursor lands on 10 + 3.
    ed->updatePreedit(L"xyz", {2, 1}, {1, 0}, 3);
    EXPECT_EQ(ed->getPreeditPositions(), (std::vector<std::int32_t>{10, 12, 13}));
    EXPECT_EQ(ed->getCursorPos(), 13);
    EXPECT_EQ(text(ed), L"0123456789xyz");
    std::int32_t pos = 0;
    std::int32_t len = 0;
    ed->getPreeditRange(&pos, &len);
    EXPECT_EQ(pos, 10);
    EXPECT_EQ(len, 3);
    // Draws with the composition still active; no pixel is checked, the frame just has to get
    // through.
    drawOneFrame();
    ed->resetPreedit();
    EXPECT_EQ(text(ed), L"0123456789");
    // Neither showing nor removing the composition may leave an undo step, or undo could bring
    // back half-composed text.
    EXPECT_FALSE(ed->canUndo());
    // The committed result is typed.
    ed->handleUnicodeCharHere(qdwchar(L'Z'));
    EXPECT_EQ(text(ed), L"0123456789Z");
    ed->undo();
    EXPECT_EQ(text(ed), L"0123456789");
    EXPECT_FALSE(ed->canUndo());
}

TEST_F(TextEditorTest, OverwriteCompositionHidesAndRestoresTheText)
{
    QDTextEditor* ed = build();
    ASSERT_NE(ed, nullptr);
    ASSERT_NE(gKeyboard, nullptr);
    ed->setText("abcd");
    ed->setCursorPos(1);
    // From here on the composition covers existing characters. At position 1, "XY" hides "bc",
    // which the editor must keep in order to restore it.
    gKeyboard->toggleInsertMode();
    ed->updatePreedit(L"XY", {2}, {0}, 2);
    EXPECT_EQ(text(ed), L"aXYd");
    // The composition is reset before the keyboard is switched back, so both its start and its end
    // happen in overwrite mode.
    ed->resetPreedit();
    gKeyboard->toggleInsertMode();
    EXPECT_EQ(text(ed), L"abcd");
}

TEST_F(TextEditorTest, CompositionThatDoesNotFitIsRefusedWhole)
{
    QDTextEditor* ed = build("max_length=\"8\"");
    ASSERT_NE(ed, nullptr);
    ed->setText("abcdef");
    ed->setCursorPos(6);
    qdtest::LogCapture log;
    // Six bytes plus three would pass the limit of 8. The composition is not cut down to the two
    // characters that fit, since its segment lengths would no longer match its text.
    ed->updatePreedit(L"xyz", {3}, {0}, 3);
    EXPECT_EQ(text(ed), L"abcdef");
    EXPECT_FALSE(ed->hasPreeditString());
    // The segment claims five characters but the string has two, so it is refused although its
    // text would fit.
    ed->updatePreedit(L"xy", {5}, {0}, 1);
    EXPECT_FALSE(ed->hasPreeditString());
    // A caret beyond the string is brought back to its end: 6 + 2 gives 8. The text also fills the
    // limit exactly, which is allowed.
    ed->updatePreedit(L"xy", {2}, {0}, 99);
    EXPECT_EQ(ed->getCursorPos(), 8);
    EXPECT_TRUE(log.contains("Refused a composition"));
}

TEST_F(TextEditorTest, PreeditLocationFollowsTheQueryOffset)
{
    QDTextEditor* ed = build();
    ASSERT_NE(ed, nullptr);
    ed->setText("abc");
    ed->setCursorPos(3);
    ed->updatePreedit(L"de", {2}, {0}, 2);
    // Locations come from the layout, which has to include the composition just added.
    ed->reflow();
    QDCoordGL coord;
    QDPreeditRect bounds;
    QDPreeditRect control;
    // Offsets count from the start of the composition, not of the document. "de" has two
    // characters, so 1 is inside and 5 is refused.
    EXPECT_TRUE(ed->getPreeditLocation(1, &coord, &bounds, &control));
    EXPECT_FALSE(ed->getPreeditLocation(5, &coord, &bounds, &control));
    // A negative offset asks for the cursor, which lies inside the composition.
    EXPECT_TRUE(ed->getPreeditLocation(-1, &coord, nullptr, nullptr));
}

} // namespace

#include "qdfile.h"
#include "qdspellcheck.h"

namespace
{
// Adds a real en_US dictionary to the editor fixture. The checker is a singleton, so it is created
// afresh for each test and dropped again afterwards.
class TextEditorSpellTest : public TextEditorTest
{
protected:
    void SetUp() override
    {
        TextEditorTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be asked for here
        // before going on.
        if (IsSkipped())
        {
            return;
        }
        if (!QDFile::isfile("/usr/share/hunspell/en_US.dic"))
        {
            GTEST_SKIP() << "the en_US hunspell dictionary is not installed";
        }
        // Words that an earlier test added or ignored must not carry over, so the old checker goes
        // before the dictionary is chosen.
        QDSpellChecker::deleteSingleton();
        QDSpellChecker::setUseSpellCheck("English (United States)");
        ASSERT_TRUE(QDSpellChecker::getUseSpellCheck());
    }

    // Also runs after a skipped SetUp, so it cannot assume that a checker was created.
    void TearDown() override
    {
        QDSpellChecker::setUseSpellCheck("");
        QDSpellChecker::deleteSingleton();
        TextEditorTest::TearDown();
    }

    // Returns the words behind the editor's misspelled ranges, in document order. A range runs
    // from its first character up to, but not including, its second. The ranges date from the last
    // drawn frame, so a test draws after changing the text.
    std::vector<std::wstring> marked(const QDTextEditor* ed) const
    {
        std::vector<std::wstring> words;
        for (const auto& range : ed->getMisspelledRanges())
        {
            words.push_back(ed->getWText().substr(range.first, range.second - range.first));
        }
        return words;
    }
};

TEST_F(TextEditorSpellTest, VisibleWordsAreCheckedWholeAndShortWordsNever)
{
    QDTextEditor* ed = build("spellcheck=\"true\"");
    ASSERT_NE(ed, nullptr);
    ed->setText("xq don't 'recieve' foo_barz zzqx");
    drawOneFrame();
    // "xq" is too short to be checked, "don't" is looked up with its apostrophe, and the quotes
    // around "recieve" are not part of the word. The underscore keeps "foo_barz" together.
    EXPECT_EQ(marked(ed), (std::vector<std::wstring>{L"recieve", L"foo_barz", L"zzqx"}));

    // Position 4 is inside "don't", which is spelled correctly, so there is nothing to ignore; 11
    // is inside "recieve".
    ed->setCursorPos(4);
    EXPECT_FALSE(ed->canAddToIgnore());
    ed->setCursorPos(11);
    EXPECT_EQ(ed->getMisspelledWord(11), "recieve");
    ed->addToIgnore();
    drawOneFrame();
    EXPECT_EQ(marked(ed), (std::vector<std::wstring>{L"foo_barz", L"zzqx"}));

    // A suggestion replaces the word under the cursor outside the undo history.
    ed->setCursorPos(30);
    // The list is a reference into the editor, so the assignment below replaces its suggestions.
    // The test then does not depend on what the dictionary would offer.
    auto& suggestions = ed->getSuggestionList();
    suggestions = {"quiz"};
    ed->replaceWithSuggestion(0);
    EXPECT_EQ(ed->getText(), "xq don't 'recieve' foo_barz quiz");
    // "zzqx" started at 28, and the cursor goes to the end of the four new letters, 32.
    EXPECT_EQ(ed->getCursorPos(), 32);
    EXPECT_FALSE(ed->canUndo());
}

TEST_F(TextEditorSpellTest, PictureOfStyledTextWithAMisspelledWord)
{
    QDTextEditor* ed =
        build("spellcheck=\"true\" bg_writeable_color=\"0.1 0.1 0.15 1\" bg_focus_color=\"0.1 0.1 0.15 1\"");
    ASSERT_NE(ed, nullptr);
    gFocusMgr.setAppHasFocus(true);
    ed->setText("Styled text in a multi-line editor.");
    QDStyle::Params red;
    red.color = QDUIColor(QDColor4(1.f, 0.4f, 0.3f, 1.f));
    red.font = QDFontGL::getFontSansSerifBold();
    ed->appendText("Bold warm words", true, red);
    QDStyle::Params link;
    link.color = QDUIColor(QDColor4(0.4f, 0.7f, 1.f, 1.f));
    link.link_href = "https://example.com/";
    ed->appendText(" and a link.", false, link);
    ed->appendText("This sentense has a typo.", true);
    ed->selectByCursorPosition(7, 11);
    drawOneFrame();
    // Stops the test if the list is not as expected; taking front() of an empty one below would be
    // undefined.
    ASSERT_EQ(marked(ed), (std::vector<std::wstring>{L"sentense"}));
    savePicture("qdui_text_editor");

    // Red zigzag pixels lie under the misspelled word.
    const auto& range = ed->getMisspelledRanges().front();
    const QDRect word_left = ed->getLocalRectFromDocIndex(std::int32_t(range.first));
    const QDRect word_right = ed->getLocalRectFromDocIndex(std::int32_t(range.second));
    int red_pixels = 0;
    // Scans the width of the word in a band from six pixels below the bottom of its line to two
    // above, since the exact height of the zigzag is not fixed.
    for (int x = 10 + word_left.mLeft; x < 10 + word_right.mLeft; ++x)
    {
        for (int y = 10 + word_left.mBottom - 6; y <= 10 + word_left.mBottom + 2; ++y)
        {
            const std::uint32_t p = pixel(x, y);
            // The lowest byte of a pixel is red and the next one green.
            const int r = int(p & 0xff);
            const int g = int((p >> 8) & 0xff);
            // Strong red with little green. The warm bold text does not pass, as its green of 0.4
            // is about 102.
            if (r > 150 && g < 80)
            {
                ++red_pixels;
            }
        }
    }
    EXPECT_GT(red_pixels, 5);
}

} // namespace

#include "qdrunframe.h"

namespace
{
TEST_F(TextEditorTest, BackgroundSelectionAndBlinkingCursorAreDrawn)
{
    // Each state gets its own pure colour: green with focus, blue without, red when read-only. One
    // pixel then tells which background was chosen.
    QDTextEditor* ed =
        build("bg_writeable_color=\"0 0 1 1\" bg_focus_color=\"0 1 0 1\" bg_readonly_color=\"1 0 0 1\" "
              "bg_selected_color=\"1 1 1 1\" cursor_color=\"1 1 0 1\" border_visible=\"false\"");
    ASSERT_NE(ed, nullptr);
    gFocusMgr.setAppHasFocus(true);
    qdtest::TestClock clock;
    // Takes over the test clock's time, so that later frames measure from it.
    QDFrameTimer::updateFrameTime();
    ed->setText("WWWW");
    ed->reflow();
    // Inside the editor, below the text.
    const int bx = 200;
    const int by = 20;

    drawOneFrame();
    EXPECT_TRUE(qdtest::nearColor(pixel(bx, by), qdtest::rgba(0, 255, 0, 255), 3));
    gFocusMgr.setKeyboardFocus(nullptr);
    drawOneFrame();
    EXPECT_TRUE(qdtest::nearColor(pixel(bx, by), qdtest::rgba(0, 0, 255, 255), 3));
    ed->setEnabled(false);
    drawOneFrame();
    EXPECT_TRUE(qdtest::nearColor(pixel(bx, by), qdtest::rgba(255, 0, 0, 255), 3));
    ed->setEnabled(true);

    // The selection shows at 0.3 without focus, 0.7 with it, over the background.
    ed->selectByCursorPosition(0, 4);
    const QDRect first = ed->getLocalRectFromDocIndex(0);
    const int sx = 10 + first.mLeft + 1;
    const int sy = 10 + first.mBottom + 1;
    drawOneFrame();
    const std::uint32_t unfocused = pixel(sx, sy);
    gFocusMgr.setKeyboardFocus(ed);
    drawOneFrame();
    const std::uint32_t focused = pixel(sx, sy);
    // Both backgrounds, blue without focus and green with it, have no red, so the red channel
    // shows the white selection alone: about 77 at 0.3 and 178 at 0.7.
    EXPECT_GT(int(focused & 0xff), int(unfocused & 0xff));

    // The cursor is steady for a second after a reset, then blinks.
    ed->deselect();
    ed->setCursorPos(4);
    const QDRect cursor = ed->getLocalRectFromDocIndex(4);
    const int cx = 10 + cursor.mLeft;
    const int cy = 10 + (cursor.mTop + cursor.mBottom) / 2;
    // Restarts the blink, moves the clock and draws, then tells whether the cursor's yellow is at
    // its place. The reset makes each call independent of the earlier ones, and the frame time has
    // to be updated before drawing or the advance would not be seen.
    auto cursor_shown = [&](double at)
    {
        ed->resetCursorBlink();
        clock.advance(at);
        QDFrameTimer::updateFrameTime();
        drawOneFrame();
        return qdtest::nearColor(pixel(cx, cy), qdtest::rgba(255, 255, 0, 255), 3);
    };
    EXPECT_TRUE(cursor_shown(0.5));
    // 1.2 seconds falls into the first hidden phase after the steady second, and 1.7 into the
    // shown phase that follows.
    EXPECT_FALSE(cursor_shown(1.2));
    EXPECT_TRUE(cursor_shown(1.7));
    // A read-only editor shows none.
    ed->setEnabled(false);
    // At 0.1 seconds a writable editor would show a steady cursor, so its absence comes from the
    // read-only state alone.
    EXPECT_FALSE(cursor_shown(0.1));
}
} // namespace

namespace
{
TEST_F(TextEditorTest, DefaultTextCallbacksAndReadOnlyEditing)
{
    QDTextEditor* ed = build("default_text=\"start\" commit_on_focus_lost=\"true\"");
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->getText(), "start");
    // The default text is the starting content and not an edit.
    EXPECT_FALSE(ed->canUndo());

    int keystrokes = 0;
    // The scoped connections are declared after the variables their lambdas capture, so they
    // disconnect first. The editor lives on until TearDown and could otherwise call into variables
    // that are gone.
    boost::signals2::scoped_connection on_key =
        ed->setKeystrokeCallback([&](QDTextEditor*) { ++keystrokes; });
    std::vector<std::string> commits;
    boost::signals2::scoped_connection on_commit =
        ed->setCommitCallback([&](QDUICtrl*, const QDSD& value) { commits.push_back(value.asString()); });
    ed->endOfDoc();
    typeChar('!');
    EXPECT_EQ(keystrokes, 1);
    // Losing focus commits at once, with the whole text as the value.
    gFocusMgr.setKeyboardFocus(nullptr);
    EXPECT_EQ(commits, std::vector<std::string>{"start!"});

    // A read-only editor refuses typing and editing keys but inserts text from code.
    ed->setEnabled(false);
    gFocusMgr.setKeyboardFocus(ed);
    EXPECT_FALSE(typeChar('x'));
    EXPECT_FALSE(ed->handleKeyHere(KEY_BACKSPACE, MASK_NONE));
    // The "!" typed earlier was an edit, but a read-only editor offers no undo for it.
    EXPECT_FALSE(ed->canUndo());
    ed->insertText(std::string(" more"));
    EXPECT_EQ(ed->getText(), "start! more");
    EXPECT_TRUE(ed->getReadOnly());
}

TEST_F(TextEditorTest, AutoreplaceRewritesTypedText)
{
    QDTextEditor* ed = build();
    ASSERT_NE(ed, nullptr);
    // Replaces "teh" with "the" as soon as it is typed.
    ed->setAutoreplaceCallback(
        [](std::int32_t& start, std::int32_t& length, QDWString& replacement, std::int32_t& cursor,
           const QDWString& text)
        {
            // The size test must come first: with fewer than three characters, size() - 3 would
            // wrap around and compare would throw. When nothing matches, the arguments are left as
            // they came and the text stays as typed.
            if (text.size() >= 3 && text.compare(text.size() - 3, 3, L"teh") == 0)
            {
                // For "teh" the start is 0 and the length 3, and the cursor goes behind the
                // replacement at 3.
                start = std::int32_t(text.size()) - 3;
                length = 3;
                replacement = L"the";
                cursor = std::int32_t(text.size());
            }
        });
    type(L"teh");
    EXPECT_EQ(text(ed), L"the");
    EXPECT_EQ(ed->getCursorPos(), 3);
}
} // namespace

#include "qdtesttextmenus.h"
#include "qdurlaction.h"

namespace
{
// The editor's context menu, loaded from the skin, over a menu holder.
template <typename BASE> class WithTextMenus : public BASE
{
protected:
    // The base is a template parameter, so its members need this-> to be found. The menus are
    // built over the root view that the base fixture set up, hence the order.
    void SetUp() override
    {
        BASE::SetUp();
        if (this->IsSkipped())
        {
            return;
        }
        qdtest::UIRoot::ensure();
        mMenus = std::make_unique<qdtest::TextMenus>(this->root());
    }

    void TearDown() override
    {
        // The menus were built over the root, so they go before the base tears it down. After a
        // skip the pointer is null and the reset does nothing.
        mMenus.reset();
        BASE::TearDown();
    }

    // Right-clicks the middle of the character at the index between two
    // frames, as in the application: drawing finds the misspelled words, and
    // the shown menu lays out its items for the editor.
    void rightClickAt(QDTextEditor* ed, std::int32_t index)
    {
        this->drawOneFrame();
        const QDRect r = ed->getLocalRectFromDocIndex(index);
        EXPECT_TRUE(ed->handleRightMouseDown(r.mLeft + 2, (r.mTop + r.mBottom) / 2, 0));
        this->drawOneFrame();
    }

    // A missing item counts as not shown, so a check that an item is hidden does not prove that it
    // exists.
    static bool shown(const QDMenuGL* menu, const std::string& name)
    {
        const QDMenuItemGL* item = qdtest::TextMenus::item(menu, name);
        return item && item->getVisible();
    }
    // An item counts as enabled only if it is visible too, since the user could not pick a hidden
    // one.
    static bool enabled(const QDMenuGL* menu, const std::string& name)
    {
        const QDMenuItemGL* item = qdtest::TextMenus::item(menu, name);
        return item && item->getVisible() && item->getEnabled();
    }

    // Clicks the named item as the user would; the menu then closes.
    void pick(QDContextMenu* menu, const std::string& name)
    {
        QDMenuItemGL* item = qdtest::TextMenus::item(menu, name);
        // A failure here returns from pick only, and the calling test goes on.
        ASSERT_TRUE(item && item->getVisible() && item->getEnabled()) << name;
        std::int32_t x = 0;
        std::int32_t y = 0;
        // Aims ten pixels in and at half height, converted from the item's own coordinates to the
        // screen.
        item->localPointToScreen(10, item->getRect().getHeight() / 2, &x, &y);
        mMenus->raise();
        // A view that still held the capture would receive the press instead of the menu item
        // under it.
        gFocusMgr.setMouseCapture(nullptr);
        this->mouseDown(x, y);
        this->mouseUp(x, y);
        EXPECT_FALSE(menu->getVisible()) << name;
    }

    // The spelling menu with its suggestions is taller than the test window.
    static void commit(QDContextMenu* menu, const std::string& name)
    {
        ASSERT_TRUE(qdtest::TextMenus::commit(menu, name)) << name;
        EXPECT_FALSE(menu->getVisible()) << name;
    }

    std::unique_ptr<qdtest::TextMenus> mMenus;
};

using TextEditorMenuTest = WithTextMenus<TextEditorTest>;

TEST_F(TextEditorMenuTest, EditItemsFollowTheSelectionAndTheReadOnlyState)
{
    QDTextEditor* ed = build("show_context_menu=\"true\"");
    ASSERT_NE(ed, nullptr);
    ed->setText("hello world");
    ed->reflow();
    // An empty clipboard is what makes Paste unavailable in the first check; the later Cut fills
    // it.
    mWindow.mText.clear();

    // Inside a selection: the selection stays and the cursor goes to its end.
    ed->selectByCursorPosition(0, 5);
    rightClickAt(ed, 2);
    QDContextMenu* menu = ed->getContextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->getVisible());
    EXPECT_EQ(menu->getSpawnerView(), ed);
    EXPECT_EQ(QDEditMenuHandler::gEditMenuHandler, ed);
    EXPECT_TRUE(ed->hasSelection());
    EXPECT_EQ(ed->getCursorPos(), 5);
    struct State
    {
        bool cut, copy, paste, del;
    };
    // Reads the menu anew at each call, so it is called again after every right click that updates
    // the items.
    auto state = [&]
    {
        return State{enabled(menu, "Cut"), enabled(menu, "Copy"), enabled(menu, "Paste"),
                     enabled(menu, "Delete")};
    };
    State s = state();
    EXPECT_TRUE(s.cut && s.copy && !s.paste && s.del);
    // No spell checking: no spelling items.
    for (const char* name : {"Suggestion 1", "Suggestion Separator", "Add to Dictionary", "Add to Ignore",
                             "Spellcheck Separator"})
    {
        EXPECT_FALSE(shown(menu, name)) << name;
    }
    pick(menu, "Cut");
    EXPECT_EQ(text(ed), L" world");
    EXPECT_EQ(mWindow.mText, L"hello");

    // Outside any selection: nothing to cut or copy; paste at the click.
    rightClickAt(ed, 6);
    // The editor keeps one menu and shows it again, so the pointer taken earlier stays good for
    // the rest of the test.
    EXPECT_EQ(ed->getContextMenu(), menu);
    s = state();
    EXPECT_TRUE(!s.cut && !s.copy && s.paste);
    pick(menu, "Paste");
    EXPECT_EQ(text(ed), L" worldhello");

    // A click outside the selection drops it.
    ed->selectByCursorPosition(0, 3);
    rightClickAt(ed, 8);
    EXPECT_FALSE(ed->hasSelection());
    pick(menu, "Select All");
    EXPECT_TRUE(ed->hasSelection());
    // The click falls inside the full selection and keeps it, so Copy takes the whole text.
    // Copying leaves it selected for the Delete that follows.
    rightClickAt(ed, 4);
    pick(menu, "Copy");
    EXPECT_EQ(mWindow.mText, L" worldhello");
    rightClickAt(ed, 4);
    pick(menu, "Delete");
    EXPECT_EQ(text(ed), L"");

    // Read-only: only copying is offered.
    ed->setText("fixed text");
    ed->reflow();
    ed->setEnabled(false);
    ed->selectByCursorPosition(0, 5);
    rightClickAt(ed, 2);
    s = state();
    EXPECT_TRUE(!s.cut && s.copy && !s.paste && !s.del);

    // The menu goes with its editor.
    root()->removeChild(ed);
    delete ed;
    EXPECT_TRUE(menu->isDead());
}

TEST_F(TextEditorMenuTest, MenuOnlyWhenAskedForAndLinksKeepTheirOwn)
{
    QDTextEditor* plain = build();
    ASSERT_NE(plain, nullptr);
    plain->setText("words");
    plain->reflow();
    rightClickAt(plain, 1);
    EXPECT_EQ(plain->getContextMenu(), nullptr);
    // The second editor is built at the same place, so the first is taken away.
    root()->removeChild(plain);
    delete plain;

    // This callback is static and outlasts the editors, so it is cleared again at the end of the
    // test.
    QDUrlAction::setOpenURLCallback([](const std::string&) {});
    QDTextEditor* ed = build("show_context_menu=\"true\"");
    ASSERT_NE(ed, nullptr);
    ed->setText("go ");
    QDStyle::Params link;
    link.link_href = "https://example.com/";
    ed->appendText("there", false, link);
    ed->appendText(" now", false);
    ed->reflow();

    // On a link outside a selection the link's menu wins.
    rightClickAt(ed, 5);
    ASSERT_NE(ed->getPopupMenu(), nullptr);
    EXPECT_TRUE(ed->getPopupMenu()->getVisible());
    EXPECT_EQ(ed->getContextMenu(), nullptr);

    // Strictly inside a selection the editor's menu opens at once.
    ed->getPopupMenu()->hide();
    ed->selectByCursorPosition(1, 10);
    rightClickAt(ed, 5);
    ASSERT_NE(ed->getContextMenu(), nullptr);
    EXPECT_TRUE(ed->getContextMenu()->getVisible());
    EXPECT_FALSE(ed->getPopupMenu()->getVisible());
    QDUrlAction::setOpenURLCallback(nullptr);
}

TEST_F(TextEditorMenuTest, AMenuThatCannotBeBuiltIsLogged)
{
    QDTextEditor* ed = build("show_context_menu=\"true\"");
    ASSERT_NE(ed, nullptr);
    ed->setText("words");
    ed->reflow();
    // Without a container the menu cannot be built. The click is still reported as handled, which
    // rightClickAt checks.
    QDMenuGL::sMenuContainer = nullptr;
    qdtest::LogCapture log;
    rightClickAt(ed, 1);
    // The container is static, so it is put back before the checks.
    QDMenuGL::sMenuContainer = mMenus->holder();
    EXPECT_EQ(ed->getContextMenu(), nullptr);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Failed to create menu for QDTextEditor: ed"));
    // The failure is not remembered: the next click tries again and gets its menu.
    rightClickAt(ed, 1);
    EXPECT_NE(ed->getContextMenu(), nullptr);
}

using TextEditorSpellMenuTest = WithTextMenus<TextEditorSpellTest>;

TEST_F(TextEditorSpellMenuTest, SuggestionsReplaceTheWordAndAddingOrIgnoringUnmarksIt)
{
    QDTextEditor* ed = build("spellcheck=\"true\" show_context_menu=\"true\"");
    ASSERT_NE(ed, nullptr);
    ed->setText("This sentense has zorblaxian and qwertyzz words");
    drawOneFrame();
    ASSERT_EQ(marked(ed), (std::vector<std::wstring>{L"sentense", L"zorblaxian", L"qwertyzz"}));

    // Index 7 is inside "sentense", which spans 5 to 13.
    rightClickAt(ed, 7);
    QDContextMenu* menu = ed->getContextMenu();
    ASSERT_NE(menu, nullptr);
    for (const char* name :
         {"Suggestion Separator", "Add to Dictionary", "Add to Ignore", "Spellcheck Separator"})
    {
        EXPECT_TRUE(shown(menu, name)) << name;
    }
    // One item per suggestion, labelled with it; the unused ones are hidden.
    const std::size_t count = ed->getSuggestionCount();
    ASSERT_GT(count, 0u);
    std::string sentence_item;
    for (std::size_t i = 0; i < 10; ++i)
    {
        const std::string name = "Suggestion " + std::to_string(i + 1);
        // Items up to the suggestion count must be shown and the rest hidden; the count itself
        // depends on the dictionary.
        EXPECT_EQ(shown(menu, name), i < count) << name;
        if (i < count)
        {
            EXPECT_EQ(qdtest::TextMenus::item(menu, name)->getLabel(), ed->getSuggestion(i));
            if (ed->getSuggestion(i) == "sentence")
            {
                sentence_item = name;
            }
        }
    }
    // The dictionary has to offer "sentence", since its position in the list is not known
    // beforehand and there would be no item to commit.
    ASSERT_FALSE(sentence_item.empty());
    commit(menu, sentence_item);
    EXPECT_EQ(ed->getText(), "This sentence has zorblaxian and qwertyzz words");
    // The marks are renewed by drawing, so a frame is needed before they are compared.
    drawOneFrame();
    EXPECT_EQ(marked(ed), (std::vector<std::wstring>{L"zorblaxian", L"qwertyzz"}));

    // "sentence" is as long as the word it replaced, so the other words have not moved: 20 is
    // inside "zorblaxian" and 36 inside "qwertyzz".
    rightClickAt(ed, 20);
    commit(menu, "Add to Dictionary");
    // Adding changes the shared checker and not just this editor's marks, so the checker is asked
    // directly.
    EXPECT_TRUE(QDSpellChecker::getInstance()->checkSpelling("zorblaxian"));
    rightClickAt(ed, 36);
    commit(menu, "Add to Ignore");
    drawOneFrame();
    EXPECT_TRUE(marked(ed).empty());

    // A correct word offers no spelling items.
    rightClickAt(ed, 1);
    for (const char* name : {"Suggestion 1", "Suggestion Separator", "Add to Dictionary", "Add to Ignore",
                             "Spellcheck Separator"})
    {
        EXPECT_FALSE(shown(menu, name)) << name;
    }
}
} // namespace
