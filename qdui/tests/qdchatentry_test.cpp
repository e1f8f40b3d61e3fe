/*
 * Tests of a chat input field: its history of sent lines, the keys it handles or leaves to its
 * owner, its growth with the text and its label. Each test builds the entry from XML with keyboard
 * focus, then feeds it text, keys or drawn frames and reads back the state. Size checks come after
 * a drawn frame, as the entry adapts its height while drawing.
 */
#include "qdchatentry.h"

#include <gtest/gtest.h>

#include "qdfocusmgr.h"
#include "qduifixture.h"

namespace
{
class ChatEntryTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        // Skipping in SetUp keeps the test body from running, so a machine without GL reports a
        // skip instead of failures.
        if (!glReady())
        {
            GTEST_SKIP() << "no GL on this machine: " << qdtest::GLContext::error();
        }
    }

    // The attributes go into the tag as they are, so a caller can switch on features such as
    // has_history. The result is null if building fails or yields another type, which is why
    // callers assert on it before use.
    QDChatEntry* build(const std::string& attributes = std::string())
    {
        auto* entry = dynamic_cast<QDChatEntry*>(
            buildFromXUI("<chat_editor name=\"chat\" left=\"10\" bottom=\"10\" width=\"120\" height=\"20\" " +
                         attributes + "/>"));
        if (entry)
        {
            gFocusMgr.setKeyboardFocus(entry);
        }
        return entry;
    }

    // Plays the part of the owner: the commit records the line in the history, and the owner then
    // empties the field. Without the final clear the next walk would not start from an empty
    // entry.
    void send(QDChatEntry* entry, const std::string& line)
    {
        entry->setText(line);
        entry->onCommit();
        entry->setText("");
    }
};

TEST_F(ChatEntryTest, HistoryKeepsSentLinesAndWalksThem)
{
    QDChatEntry* entry = build();
    ASSERT_NE(entry, nullptr);
    send(entry, "a");
    send(entry, "a");
    send(entry, "b");
    send(entry, "");
    // Four sends leave two lines: the second "a" repeats the line before it and the empty line is
    // not stored.
    EXPECT_EQ(entry->getHistory(), (std::list<std::string>{"a", "b"}));

    struct Step
    {
        KEY key;
        MASK mask;
        bool handled;
        const char* text;
    };
    // The walk starts past the newest line. Up gives "b", then "a", and stays at "a" at the oldest
    // end; down gives "b", then the empty text past the newest, and stays there. Keys at either
    // end still count as handled. The modifier must be control alone, so the last two steps are
    // refused and leave the text as it was.
    const Step steps[] = {
        {KEY_UP, MASK_CTL, true, "b"},
        {KEY_UP, MASK_CTL, true, "a"},
        {KEY_UP, MASK_CTL, true, "a"},
        {KEY_DOWN, MASK_CTL, true, "b"},
        {KEY_DOWN, MASK_CTL, true, ""},
        {KEY_DOWN, MASK_CTL, true, ""},
        {KEY_UP, MASK_CTL | MASK_SHIFT, false, ""},
        {KEY_UP, MASK_ALT, false, ""},
    };
    for (const Step& s : steps)
    {
        EXPECT_EQ(entry->handleSpecialKey(s.key, s.mask), s.handled) << s.key << " " << s.mask;
        EXPECT_EQ(entry->getText(), s.text);
    }
    // Recalled lines replace the text without leaving anything to undo.
    EXPECT_FALSE(entry->canUndo());
}

TEST_F(ChatEntryTest, EnterIsLeftToTheOwnerAndKeepsTheSelection)
{
    QDChatEntry* entry = build();
    ASSERT_NE(entry, nullptr);
    entry->setText("hello");
    entry->selectByCursorPosition(0, 5);
    // An unhandled Return lets the owner send the line. Were it treated as typing, it would
    // replace the selected "hello" with a line break.
    EXPECT_FALSE(entry->handleSpecialKey(KEY_RETURN, MASK_NONE));
    EXPECT_EQ(entry->getText(), "hello");
}

TEST_F(ChatEntryTest, WithoutHistoryTheKeysGoToTheOwner)
{
    QDChatEntry* entry = build("has_history=\"false\"");
    ASSERT_NE(entry, nullptr);
    send(entry, "a");
    EXPECT_TRUE(entry->getHistory().empty());
    EXPECT_FALSE(entry->handleSpecialKey(KEY_UP, MASK_CTL));
}

TEST_F(ChatEntryTest, ExpandableEntryGrowsUpwardAndShrinksBack)
{
    QDChatEntry* entry = build("is_expandable=\"true\" expand_lines_count=\"3\"");
    ASSERT_NE(entry, nullptr);
    int expansions = 0;
    entry->setTextExpandedCallback([&](QDUICtrl*, const QDSD&) { ++expansions; });
    const std::int32_t bottom = entry->getRect().mBottom;

    entry->setText("one");
    drawOneFrame();
    const std::int32_t one_line = entry->getRect().getHeight();
    entry->setText("one\ntwo");
    drawOneFrame();
    const std::int32_t two_lines = entry->getRect().getHeight();
    EXPECT_GT(two_lines, one_line);
    entry->setText("one\ntwo\nthree");
    drawOneFrame();
    const std::int32_t three_lines = entry->getRect().getHeight();
    EXPECT_GT(three_lines, two_lines);
    // Its lines fit whole inside the borders of the entry and its scroller.
    ASSERT_NE(entry->getScrollContainer(), nullptr);
    const auto shown = entry->getVisibleLines(true);
    EXPECT_EQ(shown.second - shown.first, 3);
    // Three notices for three texts, so the first one-line layout counts as well.
    EXPECT_EQ(expansions, 3);

    // A fourth line scrolls the text without a resize or a notice.
    entry->setText("one\ntwo\nthree\nfour");
    // A second frame gives a delayed resize or notice the chance to show up before the checks.
    drawOneFrame();
    drawOneFrame();
    EXPECT_EQ(entry->getRect().getHeight(), three_lines);
    EXPECT_EQ(expansions, 3);
    entry->setText("one\ntwo");
    drawOneFrame();
    EXPECT_EQ(entry->getRect().getHeight(), two_lines);
    // The bottom edge is the fixed one, so growing and shrinking move the top. Shrinking sends a
    // notice too, which makes four.
    EXPECT_EQ(entry->getRect().mBottom, bottom);
    EXPECT_EQ(expansions, 4);

    // One long paragraph wrapped over three lines collapses to one line.
    entry->setText("a paragraph long enough to wrap over three lines");
    drawOneFrame();
    EXPECT_EQ(entry->getRect().getHeight(), three_lines);
    // Single-line mode turns word wrap off, so the paragraph takes one line although its text is
    // unchanged. Leaving the mode wraps it again and brings back the three-line height.
    entry->enableSingleLineMode(true);
    drawOneFrame();
    drawOneFrame();
    EXPECT_EQ(entry->getRect().getHeight(), one_line);
    EXPECT_FALSE(entry->getWordWrap());
    entry->enableSingleLineMode(false);
    drawOneFrame();
    drawOneFrame();
    EXPECT_EQ(entry->getRect().getHeight(), three_lines);
}

TEST_F(ChatEntryTest, LabelShowsWhenEmptyEvenWithFocus)
{
    QDChatEntry* entry = build();
    ASSERT_NE(entry, nullptr);
    entry->setLabel("Say something");
    EXPECT_TRUE(entry->hasFocus());
    // Focus alone does not hide the label; it depends on the text being empty, so one typed
    // character removes it and deleting that character restores it.
    EXPECT_TRUE(entry->useLabel());
    typeChar('h');
    EXPECT_FALSE(entry->useLabel());
    EXPECT_EQ(entry->getText(), "h");
    key(KEY_BACKSPACE);
    EXPECT_TRUE(entry->useLabel());
}

} // namespace
