/*
 * Drives search and filter editors through focus, typed characters and key presses, then checks
 * the values and counts their callbacks record. The fixture puts its own keyboard behind the
 * global pointer for the length of each test, so the test decides which key counts as current
 * while input is handled. Widgets are built from markup with a fixed 150 by 22 rectangle, and the
 * button position checked later is worked out from that width.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qdfocusmgr.h"
#include "qdkeyboard.h"
#include "qdsearcheditor.h"
#include "qduifixture.h"

namespace
{
// A keyboard whose current key the test chooses.
class ChosenKeyKeyboard : public QDKeyboardHeadless
{
public:
    void setCurrent(KEY key) { mCurrentKey = key; }
};

class SearchEditorTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        // Saved only after the base set-up, so the pointer put back later is the one in place once
        // the base has finished.
        mSavedKeyboard = gKeyboard;
        gKeyboard = &mKeyboard;
    }
    void TearDown() override
    {
        // Must happen before mKeyboard is destroyed with the fixture, or gKeyboard would be left
        // pointing at a dead object.
        gKeyboard = mSavedKeyboard;
        UIFixture::TearDown();
    }

    template <typename T> T* build(const std::string& tag, const std::string& attributes)
    {
        // The cast yields null when the built control is not a T, which is why callers assert the
        // result before using it.
        return dynamic_cast<T*>(buildFromXUI("<" + tag +
                                             " name=\"search\" left=\"10\" bottom=\"100\" width=\"150\" "
                                             "height=\"22\" " +
                                             attributes + " />"));
    }

    void type(const std::string& text)
    {
        for (char c : text)
        {
            // Clears a key left over from an earlier step, such as KEY_LEFT, so that it is not
            // still current while the character is handled. Each char is sent as one code point,
            // so the text has to be ASCII.
            mKeyboard.setCurrent(KEY_NONE);
            typeChar(static_cast<std::uint32_t>(c));
        }
    }

    ChosenKeyKeyboard mKeyboard;
    QDKeyboard* mSavedKeyboard = nullptr;
};
} // namespace

TEST_F(SearchEditorTest, ButtonsPadsAndCommits)
{
    auto* plain = build<QDSearchEditor>("search_editor", "text_pad_left=\"3\" text_pad_right=\"5\"");
    ASSERT_NE(plain, nullptr);
    QDLineEditor* plain_editor = plain->getLineEditor();
    EXPECT_EQ(plain_editor->getRect(), plain->getLocalRect());
    std::int32_t left = 0;
    std::int32_t right = 0;
    plain_editor->getTextPadding(&left, &right);
    EXPECT_EQ(left, 3);
    EXPECT_EQ(right, 5);
    EXPECT_EQ(plain->getSearchButton(), nullptr);
    EXPECT_EQ(plain->getClearButton(), nullptr);

    auto* search = build<QDSearchEditor>(
        "search_editor", "text_pad_left=\"3\" search_button_visible=\"true\" clear_button_visible=\"true\"");
    ASSERT_NE(search, nullptr);
    QDLineEditor* editor = search->getLineEditor();
    ASSERT_NE(search->getSearchButton(), nullptr);
    ASSERT_NE(search->getClearButton(), nullptr);
    editor->getTextPadding(&left, &right);
    // The attribute's 3 plus 14 for the search button.
    EXPECT_EQ(left, 3 + 14);
    // pad_right 4 + width 14 + pad_left 2 from the right edge.
    EXPECT_EQ(right, 20);
    EXPECT_EQ(search->getClearButton()->getRect().mRight, 150 - 4);

    std::vector<std::string> commits;
    search->setCommitCallback([&commits](QDUICtrl*, const QDSD& value) { commits.push_back(value.asString()); });
    // A frame is drawn before each visibility check: the clear button is hidden while the text is
    // empty and shown once it holds "ab".
    drawOneFrame();
    EXPECT_FALSE(search->getClearButton()->getVisible());
    editor->setFocus(true);
    type("ab");
    drawOneFrame();
    EXPECT_TRUE(search->getClearButton()->getVisible());
    EXPECT_EQ(search->getValue().asString(), "ab");

    // The search button commits the text as it is; the clear button empties and commits once.
    search->getSearchButton()->onCommit();
    EXPECT_EQ(commits, (std::vector<std::string>{"ab"}));
    search->getClearButton()->onCommit();
    EXPECT_EQ(commits, (std::vector<std::string>{"ab", ""}));
    EXPECT_TRUE(editor->getText().empty());

    // Escape does not revert the embedded editor.
    type("xy");
    // False means the editor left the key unhandled, so "xy" stays.
    EXPECT_FALSE(editor->handleKeyHere(KEY_ESCAPE, MASK_NONE));
    EXPECT_EQ(editor->getText(), "xy");
    // Losing the focus commits the changed text.
    gFocusMgr.setKeyboardFocus(nullptr);
    EXPECT_EQ(commits.back(), "xy");
}

TEST_F(SearchEditorTest, KeystrokeCallbacksAndHighlight)
{
    auto* search = build<QDSearchEditor>("search_editor", "highlight_text_field=\"true\"");
    ASSERT_NE(search, nullptr);
    int keystrokes = 0;
    int entries = 0;
    search->setKeystrokeCallback([&keystrokes](QDUICtrl*, const QDSD&) { ++keystrokes; });
    search->setTextEntryCallback([&entries](QDUICtrl*, const QDSD&) { ++entries; });
    QDLineEditor* editor = search->getLineEditor();
    editor->setFocus(true);
    type("abc");
    EXPECT_EQ(keystrokes, 3);
    EXPECT_EQ(entries, 3);
    // The arrow key changes no text, so the keystroke count goes from 3 to 4 while the text entry
    // count stays at 3.
    mKeyboard.setCurrent(KEY_LEFT);
    key(KEY_LEFT);
    EXPECT_EQ(keystrokes, 4);
    EXPECT_EQ(entries, 3);

    // Read before this test draws its first frame, because drawing with text present may swap the
    // image; after the text is emptied and another frame drawn, the same pointer must be back.
    QDUIImage* plain_image = editor->getBgImage();
    drawOneFrame();
    // While holding text the field shows the highlight image, else its own.
    search->setValue(QDSD(std::string()));
    drawOneFrame();
    EXPECT_EQ(editor->getBgImage(), plain_image);
}

TEST_F(SearchEditorTest, FilterEditorCommitsEveryKeystrokeNotOnFocusLoss)
{
    auto* filter = build<QDFilterEditor>("filter_editor", "");
    ASSERT_NE(filter, nullptr);
    std::vector<std::string> commits;
    filter->setCommitCallback([&commits](QDUICtrl*, const QDSD& value) { commits.push_back(value.asString()); });
    filter->getLineEditor()->setFocus(true);
    type("abc");
    EXPECT_EQ(commits, (std::vector<std::string>{"a", "ab", "abc"}));
    gFocusMgr.setKeyboardFocus(nullptr);
    // Still three: unlike the search editor above, losing the focus adds no commit here, as "abc"
    // was already committed by its last keystroke.
    EXPECT_EQ(commits.size(), 3u);
}
