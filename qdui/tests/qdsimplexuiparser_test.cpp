/*
 * Feeds small XML documents to the parser and checks what reaches the parameter blocks: accepted
 * value spellings, flags, element text, redirected elements, mismatched names and failures. Most
 * tests go through a fixture helper that writes the string to a file in a temporary home and
 * parses it into a block. A block's defaults matter to the checks, since a refused value shows up
 * as the default still being there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qdcolor4.h"
#include "qdlogcapture.h"
#include "qdsimplexuiparser.h"
#include "qdtemphome.h"
#include "qduicolor.h"

namespace
{
// Serves both as the repeated child of Data and as the separate target a callback hands out. Text
// inside the element lands in value.
struct Item : public QDInitParam::Block<Item>
{
    Optional<std::string> label{"label"};
    Optional<std::string> value{"value"};
};

struct Data : public QDInitParam::Block<Data>
{
    // With an empty name, the flag is provided by the mere presence of the element, as with a bare
    // data element.
    Optional<QDInitParam::Flag> flag{""};
    Optional<bool> on{"on", false};
    // The default is not zero, so a refused number reads as 7 and cannot be mistaken for a parsed
    // 0.
    Optional<std::uint32_t> count{"count", 7};
    Optional<std::int8_t> small{"small", 0};
    Optional<QDColor4> color{"color"};
    Optional<std::string> text{"text"};
    Optional<std::string> value{"value"};
    Optional<std::string> after{"after"};
    Multiple<Item> items{"item"};
};

class QDSimpleXUIParserTest : public qdtest::TempHomeFileTest
{
protected:
    bool read(const std::string& xml, QDInitParam::BaseBlock& block,
              QDSimpleXUIParser::element_start_callback_t cb = nullptr)
    {
        writeFile("data.xml", xml);
        return QDSimpleXUIParser(cb).readXUI(path("data.xml"), block, true);
    }
};
} // namespace

TEST_F(QDSimpleXUIParserTest, StrictValueSyntax)
{
    struct Case
    {
        const char* xml;
        bool on;
        std::uint32_t count;
        int small;
    };
    // The 300 is accepted and wraps into eight bits: 300 - 256 = 44. "True" and "12 " are refused
    // because case and trailing spaces count, and 4294967296 is one above the largest 32-bit
    // unsigned value. A leading plus is allowed for the signed field.
    const Case cases[] = {
        {"<data on=\"true\" count=\"12\" small=\"300\"/>", true, 12, 44},
        {"<data on=\"True\" count=\"12 \"/>", false, 7, 0},
        {"<data count=\"-5\" small=\"-5\"/>", false, 7, -5},
        {"<data count=\"4294967296\" small=\"+3\"/>", false, 7, 3},
        {"<data count=\"1.5\"/>", false, 7, 0},
    };
    for (const Case& c : cases)
    {
        Data data;
        // A refused value does not fail the read; only its field keeps the default.
        EXPECT_TRUE(read(c.xml, data)) << c.xml;
        EXPECT_EQ(data.on(), c.on) << c.xml;
        EXPECT_EQ(data.count(), c.count) << c.xml;
        EXPECT_EQ(data.small(), c.small) << c.xml;
    }
    Data three;
    read("<data color=\"1 0 0\"/>", three);
    // Three components are too few for a colour, while four with a leading space are accepted
    // below.
    EXPECT_FALSE(three.color.isProvided());
    Data four;
    read("<data color=\" 1 0 0 0.5\"/>", four);
    EXPECT_EQ(four.color(), QDColor4(1.f, 0.f, 0.f, 0.5f));
}

TEST_F(QDSimpleXUIParserTest, FlagsTextAndEmptyElements)
{
    Data root_flag;
    EXPECT_TRUE(read("<data/>", root_flag));
    EXPECT_TRUE(root_flag.flag.isProvided());

    Data data;
    EXPECT_TRUE(read("<data><text/><data.after>  \n </data.after></data>", data));
    // An empty element gives a string field the literal "no_value", whereas content of nothing but
    // whitespace leaves the field not provided.
    EXPECT_EQ(data.text(), "no_value");
    EXPECT_FALSE(data.after.isProvided());

    Data split;
    EXPECT_TRUE(read("<data> first <item label=\"x\"/> second </data>", split));
    // The child splits the text into two runs; the later one replaces "first" and is trimmed.
    EXPECT_EQ(split.value(), "second");
    ASSERT_EQ(split.items.numValidElements(), 1u);
    EXPECT_EQ(split.items[0].label(), "x");
}

TEST_F(QDSimpleXUIParserTest, ElementCallbackSwitchesTheTargetBlock)
{
    Data data;
    std::vector<std::unique_ptr<Item>> items;
    auto cb = [&items](QDSimpleXUIParser&, const char* name) -> QDInitParam::BaseBlock*
    {
        if (std::string(name) != "entry")
        {
            // Null leaves the element to the current block, so the item element still fills
            // data.items.
            return nullptr;
        }
        // The vector owns each block through a pointer, so the address returned to the parser
        // stays valid when the vector grows.
        items.push_back(std::make_unique<Item>());
        return items.back().get();
    };
    EXPECT_TRUE(
        read("<data><entry label=\"a\">one</entry><entry label=\"b\"/><item label=\"t\"/></data>", data, cb));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->label(), "a");
    EXPECT_EQ(items[0]->value(), "one");
    EXPECT_EQ(items[1]->label(), "b");
    // Once an entry closes, data is the target again, so the following item lands there.
    ASSERT_EQ(data.items.numValidElements(), 1u);
    EXPECT_EQ(data.items[0].label(), "t");
}

TEST_F(QDSimpleXUIParserTest, MismatchedScopesKeepTheStacksBalanced)
{
    Data data;
    // A dotted name is matched against the enclosing element: "data.item" counts as an item, while
    // "other.text" and "wrong.x" are dropped with their content. The items after them must still
    // arrive, and "other.label" must not overwrite "z".
    EXPECT_TRUE(
        read("<data><other.text>lost</other.text><wrong.x><wrong.y/></wrong.x><x./>"
             "<data.item label=\"kept\"/><item label=\"z\"><other.label>no</other.label></item></data>",
             data));
    ASSERT_EQ(data.items.numValidElements(), 2u);
    EXPECT_EQ(data.items[0].label(), "kept");
    EXPECT_EQ(data.items[1].label(), "z");
}

TEST_F(QDSimpleXUIParserTest, FileProblemsAndHostileDepthFailWithWarnings)
{
    Data data;
    qdtest::LogCapture log;
    EXPECT_FALSE(QDSimpleXUIParser().readXUI(path("missing.xml"), data));
    EXPECT_TRUE(log.contains("Unable to open file " + path("missing.xml")));
    EXPECT_FALSE(QDSimpleXUIParser().readXUI(path("missing.xml"), data, true));

    // The text element is never closed, so parsing starts and then fails, unlike the missing file
    // above.
    writeFile("broken.xml", "<data><text>x</data>");
    EXPECT_FALSE(QDSimpleXUIParser().readXUI(path("broken.xml"), data));
    EXPECT_TRUE(log.contains("Error while parsing file  "));

    std::string deep;
    for (int i = 0; i < 5000; ++i)
    {
        // None of these tags is closed, so the input is both very deep and ill-formed, and the
        // read has to return false.
        deep += "<item>";
    }
    EXPECT_FALSE(read(deep, data));
}
