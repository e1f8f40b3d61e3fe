/*
 * One pass through the clipboard singleton, which keeps item ids itself and hands text to a test
 * window. The steps build on each other: the change counter, the stored ids and the window's text
 * carry over from one check to the next, so reordering them changes the expected values.
 */
#include <gtest/gtest.h>

#include "qdclipboard.h"
#include "qdclipboardwindow.h"
#include "qdlogcapture.h"

namespace
{
using qdtest::ClipboardWindow;

QDWString wide(const char* text)
{
    return utf8str_to_wstring(text);
}
} // namespace

TEST(QDClipboardTest, ItemsTextAndChangeCounter)
{
    // Other tests use the clipboard too: start from a fresh one.
    QDClipboard::deleteSingleton();
    ClipboardWindow window;
    QDClipboard& clipboard = *QDClipboard::getInstance();
    clipboard.setWindow(&window);
    EXPECT_EQ(clipboard.getChangeCount(), 1);
    clipboard.reset();
    EXPECT_EQ(clipboard.getChangeCount(), 2);

    // A length of -1 means up to the end, so starting at 6 gives "world". Copying text adds no
    // item and leaves the counter alone.
    EXPECT_TRUE(clipboard.copyToClipboard(wide("hello world"), 6, -1));
    EXPECT_EQ(wstring_to_utf8str(window.mText), "world");
    EXPECT_FALSE(clipboard.hasContents());
    EXPECT_EQ(clipboard.getChangeCount(), 2);
    // A start equal to the length is allowed and copies an empty text; 4 is past the end of "abc"
    // and is refused, as is -1.
    EXPECT_TRUE(clipboard.copyToClipboard(wide("abc"), 3, 5));
    EXPECT_TRUE(window.mText.empty());
    {
        qdtest::LogCapture log;
        EXPECT_FALSE(clipboard.copyToClipboard(wide("abc"), 4, 1));
        EXPECT_FALSE(clipboard.copyToClipboard(wide("abc"), -1, 1));
        EXPECT_TRUE(log.contains("Can't add the substring to clipboard: "));
    }

    const QDUUID id("11111111-2222-3333-4444-555555555555");
    // Holds one null id so that a failed paste can be seen to leave the vector alone; the later
    // successful paste replaces it.
    std::vector<QDUUID> pasted{QDUUID()};
    EXPECT_FALSE(clipboard.pasteFromClipboard(pasted));
    EXPECT_EQ(pasted.size(), 1u);
    EXPECT_FALSE(clipboard.addToClipboard(QDUUID()));
    EXPECT_TRUE(clipboard.addToClipboard(id));
    EXPECT_TRUE(clipboard.addToClipboard(id));
    // Two adds raise the counter from 2 to 4. The refused null id does not count, and the repeated
    // id is kept twice.
    EXPECT_EQ(clipboard.getChangeCount(), 4);
    ASSERT_TRUE(clipboard.pasteFromClipboard(pasted));
    EXPECT_EQ(pasted, (std::vector<QDUUID>{id, id}));
    EXPECT_TRUE(clipboard.isOnClipboard(id));

    // A knowable asset id goes to the system clipboard as text too; refused text keeps it out.
    EXPECT_TRUE(clipboard.copyToClipboard(id, QDAssetType::AT_TEXTURE));
    EXPECT_EQ(wstring_to_utf8str(window.mText), id.asString());
    window.mAccept = false;
    const QDUUID other("aaaaaaaa-2222-3333-4444-555555555555");
    EXPECT_FALSE(clipboard.addToClipboard(other, QDAssetType::AT_TEXTURE));
    EXPECT_FALSE(clipboard.isOnClipboard(other));

    QDWString text;
    // The window still holds the id's text, as the refused copy did not overwrite it.
    EXPECT_TRUE(clipboard.pasteFromClipboard(text));
    EXPECT_FALSE(clipboard.pasteFromClipboard(text, true));
    EXPECT_FALSE(clipboard.isTextAvailable(true));
    // The singleton outlives this test while the window is a local, so the pointer must be dropped
    // before the window is destroyed.
    clipboard.setWindow(nullptr);
}
