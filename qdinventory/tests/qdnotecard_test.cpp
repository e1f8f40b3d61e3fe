/*
 * Checks the text format of notecards by writing it, reading it back and feeding the reader
 * hand-made variants. The format nests a block of embedded items, led by its count, ahead of a
 * text whose length is stated in bytes. Writing is compared with literal output, so a change in
 * spacing or line order shows up here. For broken input the tests expect a false result, a warning
 * that names the failed check and a notecard whose text is still empty.
 */
#include "qdlogcapture.h"
#include "qdnotecard.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{

// The limit is inclusive: a text of exactly 65536 bytes is read, and a stated length of 65537 is
// refused.
constexpr std::int32_t kMaxText = 65536;

// The items share the same creator and asset ids, so the tests tell them apart by item id and
// name. The new object goes straight into a QDPointer, which then manages its lifetime.
QDPointer<QDInventoryItem> makeItem(const char* id, const char* name)
{
    QDPermissions perm;
    perm.init(QDUUID("11111111-1111-1111-1111-111111111111"), QDUUID::null, QDUUID::null, QDUUID::null);
    return new QDInventoryItem(QDUUID(id), QDUUID::null, perm, QDUUID("99999999-0000-0000-0000-000000000000"),
                               QDAssetType::AT_LANDMARK, QDInventoryType::IT_LANDMARK, name, "", QDSaleInfo(), 0, 0);
}

// Ends right after the count line, with both braces still open. The caller supplies the items and
// the closing brace, and may pass a count that doesn't fit them.
std::string header(int count)
{
    return "Quarve text version 2\n{\nQDEmbeddedItems version 1\n{\ncount " + std::to_string(count) + "\n";
}

TEST(QDNotecardTest, WritesTheAssetText)
{
    QDNotecard notecard(kMaxText);
    notecard.setText("abc");
    std::ostringstream out;
    ASSERT_TRUE(notecard.exportStream(out));
    // The closing brace follows the text with no newline in between, so a reader has to go by the
    // length and not by lines.
    EXPECT_EQ(out.str(), header(0) + "}\nText length 3\nabc}\n");

    QDNotecard wide(kMaxText);
    // Two accented letters of two bytes each and a plain "t" make 2 + 1 + 2 = 5 bytes. The "t"
    // also ends the hex escape before it; a letter from a to f there would be swallowed by it.
    wide.setText("\xc3\xa9t\xc3\xa9");
    std::ostringstream wide_out;
    wide.exportStream(wide_out);
    EXPECT_NE(wide_out.str().find("Text length 5\n"), std::string::npos) << "bytes, not characters";
}

TEST(QDNotecardTest, EmbeddedItemsRoundTrip)
{
    QDNotecard notecard(kMaxText);
    notecard.setItems({makeItem("aaaaaaaa-0000-0000-0000-000000000001", "Home"),
                       makeItem("aaaaaaaa-0000-0000-0000-000000000002", "Work")});
    notecard.setText("abc");
    std::ostringstream out;
    ASSERT_TRUE(notecard.exportStream(out));
    // The second item gets index 1, which ties its place in the list to the text.
    EXPECT_NE(out.str().find("{\next char index 1\n\tinv_item\t0\n"), std::string::npos);

    std::istringstream in(out.str());
    QDNotecard read(kMaxText);
    ASSERT_TRUE(read.importStream(in));
    ASSERT_EQ(read.getItems().size(), 2u);
    EXPECT_EQ(read.getItems()[0]->getName(), "Home");
    EXPECT_EQ(read.getItems()[1]->getName(), "Work");
    EXPECT_EQ(read.getItems()[1]->getAssetUUID(), QDUUID("99999999-0000-0000-0000-000000000000"));
    EXPECT_EQ(read.getText(), "abc");
    EXPECT_EQ(read.getVersion(), 2);
    EXPECT_EQ(read.getEmbeddedVersion(), 1);
}

TEST(QDNotecardTest, ReadsHandWrittenVariants)
{
    // Index 5 on a single item is deliberate: the index needn't match the item's position for the
    // item to be read.
    const std::string item = "{\next char index 5\n\tinv_item\t0\n\t{\n\t\ttype\ttexture\n\t\tname\tPic|\n\t}\n}\n";
    struct Case
    {
        const char* label;
        std::string text;
        std::size_t items;
        std::string body;
    };
    const Case cases[] = {
        {"version 1", "Quarve text version 1\n{\nQDEmbeddedItems version 1\n{\ncount 0\n}\nText length 2\nhi}\n", 0,
         "hi"},
        {"blank lines before keywords",
         "\n  Quarve text version 2\n\n{\n  QDEmbeddedItems version 1\n {\n count 1\n\n" + item + "}\nText length 0\n}\n",
         1, ""},
        {"NUL ends the text", header(0) + "}\nText length 5\n" + std::string("ab\0cd}\n", 7), 0, "ab"},
        {"exact maximum", header(0) + "}\nText length 65536\n" + std::string(65536, 'x') + "}\n", 0,
         std::string(65536, 'x')},
    };
    for (const Case& c : cases)
    {
        std::istringstream in(c.text);
        QDNotecard read(kMaxText);
        ASSERT_TRUE(read.importStream(in)) << c.label;
        EXPECT_EQ(read.getItems().size(), c.items) << c.label;
        EXPECT_EQ(read.getText(), c.body) << c.label;
    }
}

TEST(QDNotecardTest, RejectsMalformedAssets)
{
    // A well-formed item with an empty body, which lets a case get past the item block and fail on
    // the text length instead.
    const std::string item = "{\next char index 0\n\tinv_item\t0\n\t{\n\t}\n}\n";
    struct Case
    {
        const char* label;
        std::string text;
        const char* warning;
    };
    const Case cases[] = {
        {"bad header", "Quarve text, version 2\n", "Invalid Quarve text file header "},
        {"version 3", "Quarve text version 3\n{\n", "Invalid Quarve text file version: 3"},
        {"missing brace", "Quarve text version 2\n[\n", "Invalid Quarve text file format"},
        {"embedded version", "Quarve text version 2\n{\nQDEmbeddedItems version 2\n",
         "Invalid QDEmbeddedItems version: 2"},
        {"negative count", header(-1), "Invalid QDEmbeddedItems count value: -1"},
        {"count without items", header(2000000000) + "}\n", "Invalid QDEmbeddedItems file format: missing {"},
        {"missing index", header(1) + "{\nindex 0\n", "missing ext char index"},
        {"missing inv_item", header(1) + "{\next char index 0\ninv_object\t0\n", "missing inv_item"},
        {"missing item close", header(1) + "{\next char index 0\n\tinv_item\t0\n\t{\n\t}\n", "missing }"},
        {"blank line before length", header(0) + "}\n\nText length 1\na}\n", "Invalid Quarve text length field"},
        {"too long", header(0) + "}\nText length 65537\n", "Invalid Quarve text length: 65537"},
        {"negative length", header(0) + "}\nText length -1\n", "Invalid Quarve text length: -1"},
        {"short text", header(1) + item + "}\nText length 100\nabc", "text shorter than text length: 100"},
        {"over-long length line", header(0) + "}\n" + std::string(300, 'T') + "\n", "Invalid Quarve text length field"},
    };
    for (const Case& c : cases)
    {
        qdtest::LogCapture log;
        std::istringstream in(c.text);
        QDNotecard read(kMaxText);
        EXPECT_FALSE(read.importStream(in)) << c.label;
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, c.warning)) << c.label;
        // Holds even for the case that supplies 3 of 100 promised bytes: a partly read text isn't
        // left behind in the notecard.
        EXPECT_TRUE(read.getText().empty()) << c.label;
    }
}

} // namespace
