/*
 * Checks how XUI nodes are read into parameter blocks and written back. The read tests parse a
 * short text, run readXUI on a fresh block and look at three things: the values taken, the
 * warnings logged and the child nodes left in the tree. The write tests start from a filled block,
 * inspect the nodes produced, then read them into a second block to see what survives the round
 * trip.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "qdcolor4.h"
#include "qdinitparam.h"
#include "qdlogcapture.h"
#include "qdtoolbar.h"
#include "qduicolor.h"
#include "qdxmlnode.h"
#include "qdxuiparser.h"

namespace
{
// Entry of the repeated string parameter. Its value can come from an attribute or from the
// element's text, as the dotted and plain elements test shows.
struct Entry : public QDInitParam::Block<Entry>
{
    Optional<std::string> name{"name"};
    Optional<std::string> value{"value"};
};

struct Box : public QDInitParam::Block<Box>
{
    Optional<std::int32_t> left{"left", 0};
    Optional<std::int32_t> width{"width", 0};
};

// Target block for most tests. Several defaults differ from zero or false, so that a value which
// was refused or never read can be told from one that was taken.
struct TestPanel : public QDInitParam::Block<TestPanel>
{
    Optional<std::string> name{"name"};
    Optional<std::string> follows{"follows"};
    Optional<bool> visible{"visible", true};
    // With 7 as the default, a refused 300 is visible: the block still holds 7.
    Optional<std::uint8_t> small{"small", 7};
    Optional<std::int8_t> tiny{"tiny", 0};
    Optional<QDUIColor> color{"color"};
    Optional<QDInitParam::Flag> marker{"marker"};
    Optional<std::string> label{"label"};
    Optional<Box> rect{"rect"};
    Multiple<Entry> string{"string"};
};

// A parse failure is recorded together with the text but does not stop the test, so the caller
// goes on with whatever root was set.
QDXMLNodePtr parse(const std::string& text)
{
    QDXMLNodePtr root;
    const bool ok =
        QDXMLNode::parseBuffer(text.data(), static_cast<std::uint32_t>(text.size()), root, nullptr);
    EXPECT_TRUE(ok) << text;
    return root;
}

// Reading takes the elements it has used out of the tree, so a count made after readXUI tells what
// was left over. The node must not be null.
int countChildren(const QDXMLNodePtr& node)
{
    int count = 0;
    for (QDXMLNodePtr child = node->getFirstChild(); child.notNull(); child = child->getNextSibling())
    {
        ++count;
    }
    return count;
}
} // namespace

TEST(QDXUIParserRead, RootAttributesAndStrayAttributeWarningNamesFileAndLine)
{
    // The misspelt attribute must not reach visible, which keeps its default of true although the
    // text says false.
    QDXMLNodePtr root = parse("<panel name=\"main\" follows=\"left|top\"\n visbile=\"false\"/>");
    TestPanel block;
    qdtest::LogCapture log;
    QDXUIParser().readXUI(root, block, "panel_main.xml");
    EXPECT_EQ(block.name(), "main");
    EXPECT_EQ(block.follows(), "left|top");
    EXPECT_TRUE(block.visible());
    bool warned = false;
    for (const std::string& message : log.messages())
    {
        // The period sits inside the quotes in the expected message, and the open bracket after
        // the file name starts the position.
        if (message.find("Failed to parse parameter \"visbile.\"") != std::string::npos &&
            message.find("panel_main.xml(") != std::string::npos)
        {
            warned = true;
        }
    }
    EXPECT_TRUE(warned);
}

TEST(QDXUIParserRead, DottedAndPlainElementsFillMultipleEntries)
{
    // An element matches string either by its bare name or with the root's own name as prefix. So
    // panel.string and string are taken, while floater.string is not.
    QDXMLNodePtr root = parse("<panel name=\"p\">"
                              "<panel.string name=\"a\" value=\"one\"/>"
                              "<string name=\"b\">Hello</string>"
                              "<floater.string name=\"skipped\"/>"
                              "<button name=\"child_widget\"/>"
                              "</panel>");
    TestPanel block;
    QDXUIParser().readXUI(root, block, "t.xml");
    ASSERT_EQ(block.string.numValidElements(), 2u);
    EXPECT_EQ(block.string[0].name(), "a");
    EXPECT_EQ(block.string[0].value(), "one");
    EXPECT_EQ(block.string[1].name(), "b");
    // This entry has no value attribute; the text between its tags fills value.
    EXPECT_EQ(block.string[1].value(), "Hello");
    // The wrongly prefixed element and the child widget stay for the builder.
    EXPECT_EQ(countChildren(root), 2);
}

TEST(QDXUIParserRead, FlagsEmptyElementsAndNestedBlocks)
{
    // The two rect elements fill the same block: left comes from the first and width from the
    // second, and the second does not reset the first.
    QDXMLNodePtr root = parse("<panel><marker/><label/><rect left=\"4\"/><panel.rect width=\"9\"/></panel>");
    TestPanel block;
    // Set beforehand to show that an empty element overwrites the text with an empty one instead
    // of being skipped.
    block.label = "before";
    QDXUIParser().readXUI(root, block);
    EXPECT_TRUE(block.marker.isProvided());
    EXPECT_EQ(block.label(), "");
    EXPECT_EQ(block.rect().left(), 4);
    EXPECT_EQ(block.rect().width(), 9);
    EXPECT_EQ(countChildren(root), 0);
}

TEST(QDXUIParserRead, ValueSyntax)
{
    struct Case
    {
        const char* xml;
        bool visible;
        unsigned small;
        int tiny;
    };
    // The two narrow types treat 300 differently. The unsigned one refuses it and keeps 7, while
    // the signed one keeps the low byte: 300 - 256 = 44.
    const Case cases[] = {
        {"<panel visible=\"TRUE\"/>", true, 7, 0},
        {"<panel visible=\"1\"/>", true, 7, 0},
        {"<panel visible=\"false\" small=\"300\"/>", false, 7, 0},
        {"<panel small=\"255\" tiny=\"300\"/>", true, 255, 44},
    };
    for (const Case& c : cases)
    {
        TestPanel block;
        QDXUIParser().readXUI(parse(c.xml), block, "v.xml", true);
        EXPECT_EQ(block.visible(), c.visible) << c.xml;
        EXPECT_EQ(block.small(), c.small) << c.xml;
        EXPECT_EQ(block.tiny(), c.tiny) << c.xml;
    }
}

TEST(QDXUIParserRead, ElementTextQuotedAndPlain)
{
    TestPanel quoted;
    QDXUIParser().readXUI(parse("<panel><label>  \"one\" \"t\\\"wo\"</label></panel>"), quoted);
    // The XML node decides what follows the last string.
    EXPECT_EQ(quoted.label().substr(0, 8), "one\nt\"wo");
    TestPanel plain;
    QDXUIParser().readXUI(parse("<panel><label>\n  some text \r\n</label></panel>"), plain);
    // Unquoted text loses the blanks and line breaks around it but keeps the space inside.
    EXPECT_EQ(plain.label(), "some text");
}

TEST(QDXUIParserRead, ColourFromNumbers)
{
    TestPanel block;
    QDXUIParser().readXUI(parse("<panel color=\"1 0 0\"/>"), block);
    // Three numbers are enough for a colour; alpha is then 1.
    EXPECT_EQ(block.color().get(), QDColor4(1.f, 0.f, 0.f, 1.f));
    TestPanel two;
    QDXUIParser().readXUI(parse("<panel color=\"1 0\"/>"), two, "c.xml", true);
    // Two numbers are not a colour, so the text is taken as a colour name, unknown here.
    EXPECT_EQ(two.color().get(), QDColor4::magenta);
}

TEST(QDXUIParserRead, EnumerationWordsThatAreNoNameAreRefusedWithAWarning)
{
    struct Placement : public QDInitParam::Block<Placement>
    {
        Optional<QDToolBarEnums::SideType> side{"side", QDToolBarEnums::SIDE_TOP};
    };
    struct Bar : public QDInitParam::Block<Bar>
    {
        Optional<QDToolBarEnums::SideType> side{"side", QDToolBarEnums::SIDE_TOP};
        Optional<Placement> place{"place"};
    };
    struct Case
    {
        const char* word;
        bool taken;
        QDToolBarEnums::SideType side;
    };
    // No accepted word maps to SIDE_TOP, the default, so a side still at the top means the word
    // was refused. Matching is exact: a capital letter or a trailing space is enough to fail,
    // while a number such as 2 is accepted.
    const Case cases[] = {
        {"left", true, QDToolBarEnums::SIDE_LEFT}, {"bottom", true, QDToolBarEnums::SIDE_BOTTOM},
        {"2", true, QDToolBarEnums::SIDE_RIGHT},   {"diagonal", false, QDToolBarEnums::SIDE_TOP},
        {"Left", false, QDToolBarEnums::SIDE_TOP}, {"left ", false, QDToolBarEnums::SIDE_TOP},
        {"", false, QDToolBarEnums::SIDE_TOP},     {"-", false, QDToolBarEnums::SIDE_TOP},
    };
    for (const Case& c : cases)
    {
        // At the root and in a nested element, where other failures are not reported.
        for (const char* form : {"<toolbar side=\"%s\"/>", "<toolbar><place side=\"%s\"/></toolbar>"})
        {
            // The longest text, with diagonal in the nested form, takes 43 characters and the
            // terminator, well within the buffer.
            char xml[128];
            std::snprintf(xml, sizeof(xml), form, c.word);
            SCOPED_TRACE(xml);
            Bar block;
            // A new capture for each text keeps a warning from one case out of the next.
            qdtest::LogCapture log;
            QDXUIParser().readXUI(parse(xml), block, "bar.xml");
            const bool nested = std::strstr(form, "place") != nullptr;
            EXPECT_EQ(nested ? block.place().side() : block.side(), c.side);
            EXPECT_EQ(nested ? block.place().side.isProvided() : block.side.isProvided(), c.taken);
            // A nested parameter is named by its path from the root block, so the inner side is
            // reported as place.side.
            const std::string warning = "Unknown value \"" + std::string(c.word) + "\" for parameter \"" +
                                        (nested ? "place.side" : "side");
            EXPECT_EQ(log.contains(warning + "\":\tbar.xml("), !c.taken);
        }
    }
}

TEST(QDXUIParserRead, NullNodeWarnsAndDeepNestingIsBounded)
{
    TestPanel block;
    qdtest::LogCapture log;
    QDXUIParser().readXUI(QDXMLNodePtr(), block, "none.xml");
    // Stops the test here if nothing was logged, since front() needs at least one message.
    ASSERT_FALSE(log.messages().empty());
    EXPECT_NE(log.messages().front().find("Invalid node"), std::string::npos);

    // A tree built in code can be deeper than any parsed file.
    QDXMLNodePtr root(new QDXMLNode("panel", false));
    QDXMLNode* current = root.get();
    for (int i = 0; i < 10000; ++i)
    {
        // The raw pointer stays usable because the parent holds the new child; the pointer
        // returned by createChild is a temporary.
        current = current->createChild("rect", false).get();
    }
    current->createChild("left", true)->setValue("1");
    QDXUIParser().readXUI(root, block, "deep.xml", true);
    // The read has to come back from 10000 nested rect elements without taking the left value at
    // the bottom as a provided rect.
    EXPECT_FALSE(block.rect.isProvided());
}

TEST(QDXUIParserWrite, LongTextsBecomeElementsAndFlagsAttributes)
{
    TestPanel block;
    // 40 and 41 characters sit on either side of the limit: name stays an attribute, label becomes
    // a child element with the text as its value.
    block.name = std::string(40, 'a');
    block.label = std::string(41, 'b');
    block.marker = QDInitParam::Flag();
    QDXMLNodePtr out(new QDXMLNode("panel", false));
    QDXUIParser().writeXUIImpl(out, block, QDInitParam::default_parse_rules(), nullptr);

    std::string name;
    EXPECT_TRUE(out->getAttributeString("name", name));
    EXPECT_EQ(name, std::string(40, 'a'));
    EXPECT_FALSE(out->hasAttribute("label"));
    QDXMLNodePtr label;
    ASSERT_TRUE(out->getChild("label", label, false));
    EXPECT_EQ(label->getValue(), std::string(41, 'b'));
    QDXMLNodePtr marker;
    ASSERT_TRUE(out->getAttribute("marker", marker, false));
    // A set flag is written as an attribute with an empty value.
    EXPECT_EQ(marker->getValue(), "");

    // An exported flag attribute does not set the flag when read back.
    TestPanel back;
    QDXUIParser().readXUI(out, back, "out.xml", true);
    EXPECT_FALSE(back.marker.isProvided());
    EXPECT_EQ(back.label(), std::string(41, 'b'));
}

TEST(QDXUIParserWrite, EntriesOfMultipleGetTheirOwnElements)
{
    TestPanel block;
    Entry first;
    first.name = "x";
    Entry second;
    second.name = "y";
    block.string.add(first);
    block.string.add(second);
    QDXMLNodePtr out(new QDXMLNode("panel", false));
    QDXUIParser().writeXUI(out, block);
    // Both entries share the parameter name string, and attributes of one node could not hold two
    // sets of values, so each gets an element even though its name is a single letter.
    EXPECT_EQ(countChildren(out), 2);

    TestPanel back;
    QDXUIParser().readXUI(out, back);
    ASSERT_EQ(back.string.numValidElements(), 2u);
    // The order of the entries survives the round trip.
    EXPECT_EQ(back.string[1].name(), "y");
}
