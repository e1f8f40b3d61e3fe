/*
 * Checks that text editors and chat entries work together with the scroll container around their
 * text. The fixture fixes the scrollbar size at 16 before a widget is built, and its helpers
 * supply an editor with chosen attributes and a text too long for it. The tests set a text, reflow
 * so that the scrollbar knows the new height, and then compare scrollbar position and cursor after
 * keys, paging, resizing or a mode change.
 */
#include <gtest/gtest.h>

#include <string>

#include "qdchatentry.h"
#include "qdcontrol.h"
#include "qdkeyboard.h"
#include "qdscrollcontainer.h"
#include "qdtexteditor.h"
#include "qduifixture.h"

namespace
{
// Text widgets inside their scroll containers, with 16 pixel bars.
class TextScrollTest : public qdtest::UIFixture
{
protected:
    // The scrollbar size has to be declared before a test builds its widget, since the chat entry
    // test counts on bars that are 16 thick.
    void SetUp() override
    {
        qdtest::UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        qdtest::UIRoot::declare("UIScrollbarSize", TYPE_S32, QDSD(16));
    }

    QDTextEditor* editor(const std::string& attributes, const std::string& name = "ed")
    {
        // The cast gives null when the markup builds nothing or another type, so callers assert on
        // the result before using it.
        return dynamic_cast<QDTextEditor*>(
            buildFromXUI("<simple_text_editor name=\"" + name + "\" left=\"10\" bottom=\"10\" width=\"150\" height=\"60\" " +
                         attributes + " />"));
    }

    // Returns count numbered lines plus a closing "last" without a newline, so manyLines(40) has
    // 41 lines, far more than a 60 pixel editor can show.
    static std::string manyLines(int count)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
        {
            text += "line " + std::to_string(i) + "\n";
        }
        return text + "last";
    }
};
} // namespace

TEST_F(TextScrollTest, LongTextScrollsAndTracksTheEnd)
{
    QDTextEditor* ed = editor("read_only=\"true\" track_end=\"true\"");
    ASSERT_NE(ed, nullptr);
    QDScrollContainer* scroller = ed->getScrollContainer();
    ASSERT_NE(scroller, nullptr);
    EXPECT_EQ(ed->getDocumentView()->getParent(), scroller);

    ed->setText(manyLines(40));
    ed->reflow();
    ASSERT_TRUE(scroller->getVerticalScrollbar()->getVisible());
    EXPECT_TRUE(ed->scrolledToEnd());

    // Still at the end after more text and after a resize.
    ed->appendText("more", true);
    // Layout follows the text change only after a reflow, so the end position is read after it.
    ed->reflow();
    EXPECT_TRUE(ed->scrolledToEnd());
    ed->reshape(140, 50);
    ed->reflow();
    EXPECT_TRUE(ed->scrolledToEnd());

    // The read-only scrolling keys move the view.
    EXPECT_TRUE(ed->handleKeyHere(KEY_HOME, MASK_NONE));
    // Leaving the end with the Home key also shows that end tracking does not pull the view
    // straight back.
    EXPECT_FALSE(ed->scrolledToEnd());
    EXPECT_EQ(scroller->getVerticalScrollbar()->getDocPos(), 0);
    ed->handleKeyHere(KEY_DOWN, MASK_NONE);
    EXPECT_GT(scroller->getVerticalScrollbar()->getDocPos(), 0);
    if (glReady())
    {
        drawOneFrame();
        savePicture("textscroll");
    }
}

TEST_F(TextScrollTest, PagingMovesTheTextUnderTheCursor)
{
    QDTextEditor* ed = editor("");
    ASSERT_NE(ed, nullptr);
    ed->setText(manyLines(40));
    ed->reflow();
    QDScrollbar* bar = ed->getScrollContainer()->getVerticalScrollbar();
    EXPECT_EQ(bar->getDocPos(), 0);
    ed->changePage(1);
    const std::int32_t after_one = bar->getDocPos();
    // Only the direction is checked, because the size of a page depends on the font height.
    EXPECT_GT(after_one, 0);
    EXPECT_GT(ed->getCursorPos(), 0);
    ed->changePage(-1);
    EXPECT_LT(bar->getDocPos(), after_one);

    // Short text: paging goes to the ends.
    ed->setText("short");
    ed->reflow();
    ed->changePage(1);
    // "short" has five characters, so 5 is the cursor position behind the last one.
    EXPECT_EQ(ed->getCursorPos(), 5);
    ed->changePage(-1);
    EXPECT_EQ(ed->getCursorPos(), 0);
    ed->changePage(2);
    EXPECT_EQ(ed->getCursorPos(), 5);

    // Without a scroll container paging does nothing.
    QDTextEditor* plain = editor("allow_scroll=\"false\"", "plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getScrollContainer(), nullptr);
    plain->setText("short");
    plain->reflow();
    plain->changePage(1);
    // The cursor stays at 0 although the same text moved it to 5 in the scrolling editor.
    EXPECT_EQ(plain->getCursorPos(), 0);
    EXPECT_FALSE(plain->scrolledToEnd());
}

TEST_F(TextScrollTest, ChatEntrySingleLineModeHidesTheBars)
{
    QDChatEntry* chat = dynamic_cast<QDChatEntry*>(buildFromXUI(
        "<chat_editor name=\"chat\" left=\"10\" bottom=\"10\" width=\"120\" height=\"40\" "
        "allow_scroll=\"true\" />"));
    ASSERT_NE(chat, nullptr);
    ASSERT_NE(chat->getScrollContainer(), nullptr);
    chat->enableSingleLineMode(true);
    // Single line mode takes the bar's thickness down to 0 rather than removing the bar, so
    // leaving the mode can bring back the 16 pixels from the fixture.
    EXPECT_EQ(chat->getScrollContainer()->getVerticalScrollbar()->getThickness(), 0);
    chat->enableSingleLineMode(false);
    EXPECT_EQ(chat->getScrollContainer()->getVerticalScrollbar()->getThickness(), 16);
}
