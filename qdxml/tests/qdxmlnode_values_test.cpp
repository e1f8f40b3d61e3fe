/*
 * Checks the conversion between a node's text and typed values in both directions, along with the
 * static number parsers. Reading tests build a node from plain text, ask a getter for a number of
 * elements and compare both the count returned and the values stored; a bad element shows up as a
 * short count. Writing tests compare the text a setter produces with the type, length, precision
 * and encoding it records, and in places read that text back, which works because the recorded
 * encoding steers the getters.
 */
#include "qdxmlnode.h"

#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

// A parsed-looking value node: type untyped, no declared length.
QDXMLNodePtr valueNode(const std::string& value, QDXMLNode::ValueType type = QDXMLNode::XML_TYPE_UNTYPED)
{
    QDXMLNodePtr node = new QDXMLNode("value", false);
    // The fields are filled directly and not through the XML parser, so quotes, backslashes and
    // whitespace reach the readers exactly as given.
    node->mValue = value;
    node->mType = type;
    return node;
}

// Holds what a getter returned together with the array cut to that many entries, so slots it did
// not report are left out of comparisons.
template <typename T> struct ReadResult
{
    std::uint32_t count;
    std::vector<T> values;
};

ReadResult<std::int32_t> readInts(const std::string& text, std::uint32_t count,
                                  QDXMLNode::Encoding encoding = QDXMLNode::XML_ENC_DEFAULT)
{
    // The filler -99 is not an expected result in any table, so a slot that is counted but never
    // written fails the comparison.
    std::vector<std::int32_t> values(count, -99);
    const std::uint32_t stored = valueNode(text)->getIntValue(count, values.data(), encoding);
    values.resize(stored);
    return {stored, values};
}

ReadResult<std::uint32_t> readUnsigned(const std::string& text, std::uint32_t count,
                                       QDXMLNode::Encoding encoding = QDXMLNode::XML_ENC_DEFAULT)
{
    std::vector<std::uint32_t> values(count, 99);
    const std::uint32_t stored = valueNode(text)->getUnsignedValue(count, values.data(), encoding);
    values.resize(stored);
    return {stored, values};
}

ReadResult<std::uint8_t> readBytes(const std::string& text, std::uint32_t count,
                                   QDXMLNode::Encoding encoding = QDXMLNode::XML_ENC_DEFAULT)
{
    std::vector<std::uint8_t> values(count, 99);
    const std::uint32_t stored = valueNode(text)->getByteValue(count, values.data(), encoding);
    values.resize(stored);
    return {stored, values};
}

ReadResult<float> readFloats(const std::string& text, std::uint32_t count,
                             QDXMLNode::Encoding encoding = QDXMLNode::XML_ENC_DEFAULT)
{
    std::vector<float> values(count, -99.0f);
    const std::uint32_t stored = valueNode(text)->getFloatValue(count, values.data(), encoding);
    values.resize(stored);
    return {stored, values};
}

} // namespace

TEST(QDXMLNodeValues, IntegerReadersTable)
{
    struct Case
    {
        const char* text;
        std::uint32_t count;
        std::vector<std::int32_t> expected;
    };
    // A fraction is read over and dropped, so "12.7 5" gives 12 and 5. Signs may be repeated or
    // stand apart from the digits. Text without digits is not refused: "abc" gives 0 for every
    // element asked for, unlike in the float reader. "0x10" is decimal here and yields its leading
    // 0. Running out of text just ends the list, so "1 2" with a count of 3 stores two.
    const Case cases[] = {
        {"1 2", 3, {1, 2}},    {"12.7 5", 2, {12, 5}},   {"-2147483647", 1, {-2147483647}},
        {"+-7", 1, {-7}},      {"- 7", 1, {-7}},         {"0x10", 1, {0}},
        {"abc", 3, {0, 0, 0}}, {"  \t\n 42  ", 1, {42}}, {"", 1, {}},
        {".5 3", 2, {0, 3}},   {"7\r", 1, {7}},
    };
    for (const Case& c : cases)
    {
        const auto result = readInts(c.text, c.count);
        EXPECT_EQ(result.count, c.expected.size()) << c.text;
        EXPECT_EQ(result.values, c.expected) << c.text;
    }
}

TEST(QDXMLNodeValues, IntegerRangeWarnings)
{
    struct Case
    {
        const char* text;
        const char* reader;
        const char* warning;
    };
    // The signed range is symmetric, so -2147483648 is refused although the type could hold it.
    // The value 18446744073709551617 is 2^64 + 1; if the accumulator wrapped it would come out as
    // 1 and look valid. For bytes the sign itself is enough to refuse, even in "-0".
    const Case cases[] = {
        {"2147483648", "int", "getIntValue: Value outside of valid range."},
        {"-2147483648", "int", "getIntValue: Value outside of valid range."},
        {"99999999999999999999999", "int", "getIntValue: Value outside of valid range."},
        {"-1", "unsigned", "getUnsignedValue: Value outside of valid range."},
        {"4294967296", "unsigned", "getUnsignedValue: Value outside of valid range."},
        {"18446744073709551617", "unsigned", "getUnsignedValue: Value outside of valid range."},
        {"256", "byte", "getByteValue: Value outside of valid range."},
        {"-0", "byte", "getByteValue: Value outside of valid range."},
    };
    for (const Case& c : cases)
    {
        qdtest::LogCapture log;
        std::uint32_t stored = 99;
        // The reader names are C strings, so they are compared by content; == would compare
        // addresses.
        if (std::strcmp(c.reader, "int") == 0)
        {
            stored = readInts(c.text, 1).count;
        }
        else if (std::strcmp(c.reader, "unsigned") == 0)
        {
            stored = readUnsigned(c.text, 1).count;
        }
        else
        {
            stored = readBytes(c.text, 1).count;
        }
        EXPECT_EQ(stored, 0u) << c.text;
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, c.warning)) << c.text;
    }

    // The largest value of each type is still accepted, one below the refused values in the table.
    EXPECT_EQ(readUnsigned("4294967295 0", 2).values, (std::vector<std::uint32_t>{4294967295u, 0u}));
    EXPECT_EQ(readBytes("255 0", 2).values, (std::vector<std::uint8_t>{255, 0}));

    // Elements read before the bad one are kept.
    qdtest::LogCapture log;
    // The third number exceeds 2147483647, so reading stops there and the 4 is never reached.
    EXPECT_EQ(readInts("1 2 3000000000 4", 4).values, (std::vector<std::int32_t>{1, 2}));
}

TEST(QDXMLNodeValues, HexadecimalReaders)
{
    // Hexadecimal elements have a fixed width, two digits for a byte and eight for 32 bits, and so
    // need no separator: FF10 is FF and 10, that is 255 and 16.
    EXPECT_EQ(readBytes("FF10", 2, QDXMLNode::XML_ENC_HEX).values, (std::vector<std::uint8_t>{255, 16}));
    EXPECT_EQ(readUnsigned("DEADBEEF 00000001", 2, QDXMLNode::XML_ENC_HEX).values,
              (std::vector<std::uint32_t>{3735928559u, 1u}));
    // Whitespace inside a group is passed over, so these two words form a single element.
    EXPECT_EQ(readUnsigned("dead beef", 1, QDXMLNode::XML_ENC_HEX).values,
              (std::vector<std::uint32_t>{0xDEADBEEFu}));
    // Two digits where eight are needed give no element at all; the value is not padded.
    EXPECT_EQ(readUnsigned("FF", 1, QDXMLNode::XML_ENC_HEX).count, 0u);
    EXPECT_EQ(readUnsigned("0000000G", 1, QDXMLNode::XML_ENC_HEX).count, 0u);
    EXPECT_EQ(readInts("FFFFFFFF", 1, QDXMLNode::XML_ENC_HEX).count, 0u) << "above the signed range";
    EXPECT_EQ(readInts("7FFFFFFF", 1, QDXMLNode::XML_ENC_HEX).values,
              (std::vector<std::int32_t>{2147483647}));

    // The node's own encoding applies when the reader asks for the default.
    QDXMLNodePtr node = valueNode("0000002A");
    // Read as hexadecimal, the text is 2 * 16 + 10 = 42.
    node->mEncoding = QDXMLNode::XML_ENC_HEX;
    std::uint32_t value = 0;
    EXPECT_EQ(node->getUnsignedValue(1, &value), 1u);
    EXPECT_EQ(value, 42u);
    // An explicit decimal request overrides it: the digits stop at the A.
    EXPECT_EQ(node->getUnsignedValue(1, &value, QDXMLNode::XML_ENC_DECIMAL), 1u);
    EXPECT_EQ(value, 2u);
}

TEST(QDXMLNodeValues, TypeAndLengthChecks)
{
    std::int32_t ints[3] = {};
    float floats[3] = {};
    bool bools[3] = {};

    // Types the reader does not accept give 0 silently.
    {
        qdtest::LogCapture log;
        EXPECT_EQ(valueNode("1", QDXMLNode::XML_TYPE_FLOAT)->getIntValue(1, ints), 0u);
        EXPECT_EQ(valueNode("1", QDXMLNode::XML_TYPE_CONTAINER)->getIntValue(1, ints), 0u);
        EXPECT_EQ(valueNode("1", QDXMLNode::XML_TYPE_INTEGER)->getFloatValue(1, floats), 0u);
        EXPECT_EQ(valueNode("true", QDXMLNode::XML_TYPE_INTEGER)->getBoolValue(1, bools), 0u);
        EXPECT_EQ(log.size(), 0u);
    }
    // Besides untyped nodes, a reader takes nodes of its own type, and the bool reader takes
    // string nodes as well.
    EXPECT_EQ(valueNode("5", QDXMLNode::XML_TYPE_INTEGER)->getIntValue(1, ints), 1u);
    EXPECT_EQ(valueNode("5", QDXMLNode::XML_TYPE_FLOAT)->getFloatValue(1, floats), 1u);
    EXPECT_EQ(valueNode("true", QDXMLNode::XML_TYPE_STRING)->getBoolValue(1, bools), 1u);

    QDXMLNodePtr node = valueNode("1 2 3 4");
    // A declared length must equal the count asked for. Asking for 3 of 4 stores nothing; it does
    // not give the first three.
    node->mLength = 4;
    {
        qdtest::LogCapture log;
        EXPECT_EQ(node->getIntValue(3, ints), 0u);
        EXPECT_TRUE(
            log.contains(QDError::LEVEL_WARN, "XMLNode::getIntValue asked for 3 elements, while node has 4"));
    }
    {
        qdtest::LogCapture log;
        std::string words[3];
        EXPECT_EQ(node->getStringValue(3, words), 0u);
        EXPECT_EQ(node->getBoolValue(3, bools), 0u);
        // The bool reader's length message also carries the name getStringValue, which makes two
        // with the one from the call before.
        EXPECT_EQ(log.count("XMLNode::getStringValue asked for 3 elements, while node has 4"), 2u);
    }
    {
        qdtest::LogCapture log;
        double doubles[3];
        std::uint8_t bytes[3];
        std::uint32_t unsigneds[3];
        // The results are not looked at here; these calls are made for the warnings each reader
        // logs under its own name.
        node->getFloatValue(3, floats);
        node->getDoubleValue(3, doubles);
        node->getByteValue(3, bytes);
        node->getUnsignedValue(3, unsigneds);
        EXPECT_TRUE(log.contains("XMLNode::getFloatValue asked for 3"));
        EXPECT_TRUE(log.contains("XMLNode::getDoubleValue asked for 3"));
        EXPECT_TRUE(log.contains("XMLNode::getByteValue asked for 3"));
        EXPECT_TRUE(log.contains("XMLNode::getUnsignedValue asked for 3"));
    }
    EXPECT_EQ(valueNode("1 2 3 4")->getIntValue(3, ints), 3u) << "length 0 accepts any count";
    EXPECT_EQ(valueNode("1 2")->getIntValue(0, ints), 0u);
}

TEST(QDXMLNodeValues, FloatReadersTable)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* text;
        std::uint32_t count;
        std::vector<float> expected;
    };
    // Only a small e starts an exponent: "1.5E3" ends after 1.5, and the E3 that remains is not a
    // number, so one element of two is stored. An e without digits spoils the whole number, so
    // "1e" gives nothing. Infinity may be written inf or 1.#INF, with or without a minus sign.
    const Case cases[] = {
        {"1e3", 1, {1000.0f}},
        {"1.5E3", 2, {1.5f}},
        {"inf", 1, {inf}},
        {"-inf 2", 2, {-inf, 2.0f}},
        {"1.#INF -1.#INF", 2, {inf, -inf}},
        {".5", 1, {0.5f}},
        {"+-2.25", 1, {-2.25f}},
        {"2.5e-2", 1, {0.025f}},
        {"3.e2", 1, {300.0f}},
        {"abc", 3, {}},
        {"1e", 1, {}},
        {"1 2 3", 2, {1.0f, 2.0f}},
        {"0.1", 1, {0.1f}},
        {"7.0000000000000000000000000000001", 1, {7.0f}},
    };
    for (const Case& c : cases)
    {
        const auto result = readFloats(c.text, c.count);
        EXPECT_EQ(result.count, c.expected.size()) << c.text;
        EXPECT_EQ(result.values, c.expected) << c.text;
    }
}

TEST(QDXMLNodeValues, DecimalFractionsAreExact)
{
    const char* texts[] = {
        "0.1", "0.333333333333333333",       "123.456", "0.000001", "1.9999999999999999999999999",
        "0.5", "0.0000000000000000000000001"};
    for (const char* text : texts)
    {
        double value = -1.0;
        const char* end = QDXMLNode::parseFloat(text, &value, 64, QDXMLNode::XML_ENC_DECIMAL);
        ASSERT_NE(end, nullptr) << text;
        // The parser must consume the whole text, including digits beyond what a double can hold.
        EXPECT_EQ(*end, '\0') << text;
        // The permitted error grows with the value but does not fall below 4e-16; for 123.456 it
        // is about 4.9e-14.
        EXPECT_NEAR(value, std::strtod(text, nullptr), 4e-16 * std::max(1.0, std::fabs(value))) << text;
    }
}

TEST(QDXMLNodeValues, NumberParserPositions)
{
    std::uint64_t value = 0;
    // Starts as true, so the later check proves that the parser writes the flag for positive
    // numbers too.
    bool negative = true;
    const char* text = "  12.75 rest";
    // The result points just past the number: two blanks and the five characters of 12.75 make 7.
    // The fraction is consumed although only 12 is stored.
    EXPECT_EQ(QDXMLNode::parseInteger(text, &value, &negative, 32, QDXMLNode::XML_ENC_DECIMAL), text + 7);
    EXPECT_EQ(value, 12u);
    EXPECT_FALSE(negative);

    // Null means that no number was read, here for blank text and below for an unknown encoding.
    EXPECT_EQ(QDXMLNode::parseInteger(" \t\n", &value, &negative, 32, QDXMLNode::XML_ENC_DECIMAL), nullptr);
    EXPECT_EQ(QDXMLNode::parseInteger("12", &value, &negative, 32, static_cast<QDXMLNode::Encoding>(7)),
              nullptr);

    const char* hex = "0123456789abcdefXY";
    // A precision of 64 bits takes 16 hexadecimal digits, and the parser stops in front of the X.
    EXPECT_EQ(QDXMLNode::parseInteger(hex, &value, &negative, 64, QDXMLNode::XML_ENC_HEX), hex + 16);
    EXPECT_EQ(value, 0x0123456789ABCDEFull);

    double real = 0.0;
    // A hexadecimal float is a bit pattern, and 16 bits is not an accepted width for one; 32 and
    // 64 are used below.
    EXPECT_EQ(QDXMLNode::parseFloat("1", &real, 16, QDXMLNode::XML_ENC_HEX), nullptr);
    EXPECT_EQ(QDXMLNode::parseFloat("1", &real, 32, static_cast<QDXMLNode::Encoding>(3)), nullptr);
    EXPECT_EQ(QDXMLNode::parseFloat("-", &real, 64, QDXMLNode::XML_ENC_DECIMAL), nullptr);
    const char* infinity = "infinity";
    // Only the first three letters are consumed, leaving "inity" for whatever reads next.
    EXPECT_EQ(QDXMLNode::parseFloat(infinity, &real, 64, QDXMLNode::XML_ENC_DECIMAL), infinity + 3);

    // As a 64-bit IEEE pattern, 3FF is the exponent for 2^0 and the leading 8 of the fraction adds
    // one half, giving 1.5.
    const char* pattern = "3FF8000000000000";
    EXPECT_EQ(QDXMLNode::parseFloat(pattern, &real, 64, QDXMLNode::XML_ENC_HEX), pattern + 16);
    EXPECT_EQ(real, 1.5);
    EXPECT_EQ(QDXMLNode::parseFloat("C0200000", &real, 32, QDXMLNode::XML_ENC_HEX),
              std::string_view("C0200000").end());
    EXPECT_EQ(real, -2.5);
}

TEST(QDXMLNodeValues, BoolAndStringReaders)
{
    bool bools[3] = {false, false, false};
    // The word yes is neither true nor false and takes no slot, so three words give two elements
    // and false lands in the second. Capitals are accepted.
    EXPECT_EQ(valueNode("TRUE yes false")->getBoolValue(3, bools), 2u);
    EXPECT_TRUE(bools[0]);
    EXPECT_FALSE(bools[1]);

    std::string words[4];
    // Blanks, tabs and newlines separate words, and with a count of 3 the d is left unread.
    EXPECT_EQ(valueNode("  a\tb\n c d")->getStringValue(3, words), 3u);
    EXPECT_EQ(words[0], "a");
    EXPECT_EQ(words[1], "b");
    EXPECT_EQ(words[2], "c");
    EXPECT_EQ(valueNode("one\r two ")->getStringValue(4, words), 2u);
    // A carriage return is not a separator, so it stays part of the word.
    EXPECT_EQ(words[0], "one\r");
    EXPECT_EQ(words[1], "two");
    EXPECT_EQ(valueNode("   ")->getStringValue(1, words), 0u);
}

TEST(QDXMLNodeValues, AttributeShortcuts)
{
    QDXMLNodePtr root;
    const std::string xml = "<panel visible=\"TRUE\" width=\"-12\" scale=\"0.25\" bad=\"x\"/>";
    ASSERT_TRUE(QDXMLNode::parseBuffer(xml.data(), static_cast<std::uint32_t>(xml.size()), root, nullptr));

    bool flag = false;
    std::int32_t number = 0;
    float real = 0.0f;
    EXPECT_TRUE(root->getAttributeBOOL("visible", flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(root->getAttributeS32("width", number));
    EXPECT_EQ(number, -12);
    EXPECT_TRUE(root->getAttributeF32("scale", real));
    EXPECT_EQ(real, 0.25f);

    // The integer shortcut is not tried on these letters; the integer reader turns text without
    // digits into 0, as its table shows.
    EXPECT_FALSE(root->getAttributeBOOL("bad", flag));
    EXPECT_FALSE(root->getAttributeF32("bad", real));
    EXPECT_FALSE(root->getAttributeS32("missing", number));
    EXPECT_FALSE(root->getAttributeBOOL("missing", flag));

    // The default node's attribute serves when the node lacks one.
    QDXMLNodePtr defaults;
    const std::string default_xml = "<panel height=\"30\"/>";
    ASSERT_TRUE(QDXMLNode::parseBuffer(default_xml.data(), static_cast<std::uint32_t>(default_xml.size()),
                                       defaults, nullptr));
    root->setDefault(defaults);
    EXPECT_TRUE(root->getAttributeS32("height", number));
    EXPECT_EQ(number, 30);
}

TEST(QDXMLNodeValues, IntegerWriters)
{
    QDXMLNodePtr node = valueNode("old");
    const std::int32_t ints[] = {-1, 0, 2147483647};
    node->setIntValue(3, ints);
    EXPECT_EQ(node->mValue, "-1 0 2147483647");
    EXPECT_EQ(node->mLength, 3u);
    EXPECT_EQ(node->mPrecision, 32u);
    EXPECT_EQ(node->mType, QDXMLNode::XML_TYPE_INTEGER);
    EXPECT_EQ(node->mEncoding, QDXMLNode::XML_ENC_DEFAULT);

    // Negative numbers are written as their 32-bit two's complement pattern, so -1 becomes
    // FFFFFFFF, and the groups follow one another without spaces.
    node->setIntValue(3, ints, QDXMLNode::XML_ENC_HEX);
    EXPECT_EQ(node->mValue, "FFFFFFFF000000007FFFFFFF");
    EXPECT_EQ(node->mEncoding, QDXMLNode::XML_ENC_HEX);

    // Seventeen elements are one more than fits in an unbroken run: hexadecimal output of 32-bit
    // values puts a space after every 16 groups, so the element 16 appears as " 00000010".
    std::vector<std::int32_t> many(17);
    for (std::int32_t i = 0; i < 17; ++i)
    {
        many[i] = i;
    }
    node->setIntValue(17, many.data(), QDXMLNode::XML_ENC_HEX);
    std::string expected;
    for (int i = 0; i < 16; ++i)
    {
        // Eight digits and the terminating NUL.
        char group[9];
        std::snprintf(group, sizeof(group), "%08X", i);
        expected += group;
    }
    expected += " 00000010";
    EXPECT_EQ(node->mValue, expected);
    std::vector<std::int32_t> back(17);
    // No encoding is passed, so the getter follows the hexadecimal encoding that the setter
    // recorded on the node.
    EXPECT_EQ(node->getIntValue(17, back.data()), 17u);
    EXPECT_EQ(back, many);

    const std::uint32_t unsigneds[] = {4294967295u, 7u};
    node->setUnsignedValue(2, unsigneds);
    EXPECT_EQ(node->mValue, "4294967295 7");
    node->setUnsignedValue(2, unsigneds, QDXMLNode::XML_ENC_DECIMAL);
    // The text is the same as with the default encoding, but the explicit choice is recorded as
    // given.
    EXPECT_EQ(node->mEncoding, QDXMLNode::XML_ENC_DECIMAL);
    EXPECT_EQ(node->mValue, "4294967295 7");

    // For 64-bit values the unbroken run is 8 groups, so nine elements show the space before the
    // last one.
    std::vector<std::uint64_t> longs(9, 0x0123456789ABCDEFull);
    longs[0] = 18446744073709551615ull;
    node->setLongValue(2, longs.data());
    EXPECT_EQ(node->mValue, "18446744073709551615 81985529216486895");
    EXPECT_EQ(node->mPrecision, 64u);
    node->setLongValue(9, longs.data(), QDXMLNode::XML_ENC_HEX);
    std::string expected_longs = "FFFFFFFFFFFFFFFF";
    for (int i = 1; i < 8; ++i)
    {
        expected_longs += "0123456789ABCDEF";
    }
    expected_longs += " 0123456789ABCDEF";
    EXPECT_EQ(node->mValue, expected_longs);
    EXPECT_EQ(node->mLength, 9u);

    // A count of 0 changes nothing.
    node->setIntValue(0, ints);
    EXPECT_EQ(node->mLength, 9u);
    EXPECT_EQ(node->mPrecision, 64u);

    // An unknown encoding empties the text but records the rest.
    node->setIntValue(3, ints, static_cast<QDXMLNode::Encoding>(5));
    EXPECT_EQ(node->mValue, "");
    EXPECT_EQ(node->mLength, 3u);
    EXPECT_EQ(node->mPrecision, 32u);
    EXPECT_EQ(node->mEncoding, 5);
}

TEST(QDXMLNodeValues, FloatWriters)
{
    QDXMLNodePtr node = valueNode("");
    const float tenth = 0.1f;
    node->setFloatValue(1, &tenth, QDXMLNode::XML_ENC_DEFAULT, 0);
    EXPECT_EQ(node->mValue, "0.1");
    EXPECT_EQ(node->mType, QDXMLNode::XML_TYPE_FLOAT);
    EXPECT_EQ(node->mPrecision, 32u);

    node->setFloatValue(1, &tenth, QDXMLNode::XML_ENC_DEFAULT, 40);
    // Although 40 digits are requested, the text has 25 significant ones. They show the value the
    // float really holds, which is slightly above 0.1.
    EXPECT_EQ(node->mValue, "0.1000000014901161193847656");
    node->setFloatValue(1, &tenth, QDXMLNode::XML_ENC_DEFAULT, 3);
    EXPECT_EQ(node->mValue, "0.1");

    const float pair[] = {1.5f, -2.0f};
    node->setFloatValue(2, pair, QDXMLNode::XML_ENC_HEX);
    // These are the two IEEE bit patterns, 3FC00000 for 1.5 and C0000000 for -2, so reading them
    // back gives exactly the same values.
    EXPECT_EQ(node->mValue, "3FC00000C0000000");
    EXPECT_EQ(node->mType, QDXMLNode::XML_TYPE_FLOAT);
    EXPECT_EQ(node->mPrecision, 32u);
    EXPECT_EQ(node->mEncoding, QDXMLNode::XML_ENC_HEX);
    float back[2] = {};
    EXPECT_EQ(node->getFloatValue(2, back), 2u);
    EXPECT_EQ(back[0], 1.5f);
    EXPECT_EQ(back[1], -2.0f);

    const double doubles[] = {1.5, 1.0 / 3.0};
    node->setDoubleValue(2, doubles, QDXMLNode::XML_ENC_DEFAULT, 17);
    // The precision counts significant digits: 17 for one third, while 1.5 is written without
    // trailing zeros.
    EXPECT_EQ(node->mValue, "1.5 0.33333333333333331");
    EXPECT_EQ(node->mPrecision, 64u);
    double dback[2] = {};
    EXPECT_EQ(node->getDoubleValue(2, dback), 2u);
    EXPECT_EQ(dback[0], 1.5);
    EXPECT_NEAR(dback[1], 1.0 / 3.0, 1e-16);

    node->setDoubleValue(2, doubles, QDXMLNode::XML_ENC_HEX);
    EXPECT_EQ(node->mValue, "3FF80000000000003FD5555555555555");
    EXPECT_EQ(node->getDoubleValue(2, dback), 2u);
    // The hexadecimal form is compared exactly, whereas the decimal form above is allowed a small
    // error.
    EXPECT_EQ(dback[1], 1.0 / 3.0);
}

TEST(QDXMLNodeValues, BoolAndStringWriters)
{
    QDXMLNodePtr node = valueNode("");
    // Precision and encoding start with unusual values to show what setBoolValue does to each: it
    // leaves the precision alone and resets the encoding to the default.
    node->mPrecision = 7;
    node->mEncoding = QDXMLNode::XML_ENC_HEX;
    const bool bools[] = {true, false, true};
    node->setBoolValue(3, bools);
    EXPECT_EQ(node->mValue, "true false true");
    EXPECT_EQ(node->mType, QDXMLNode::XML_TYPE_BOOLEAN);
    EXPECT_EQ(node->mEncoding, QDXMLNode::XML_ENC_DEFAULT);
    EXPECT_EQ(node->mPrecision, 7u);
    EXPECT_EQ(node->mLength, 3u);

    const std::string strings[] = {"a b", "c"};
    node->setStringValue(2, strings);
    // The strings are joined by a space without quoting, so the boundary between "a b" and "c" is
    // lost: the recorded length is 2, but the text reads as three words.
    EXPECT_EQ(node->mValue, "a b c");
    EXPECT_EQ(node->mType, QDXMLNode::XML_TYPE_STRING);
    EXPECT_EQ(node->mLength, 2u);
    // With the recorded length of 2 a request for 3 would be refused; 0 lifts that check.
    node->mLength = 0;
    std::string words[3];
    EXPECT_EQ(node->getStringValue(3, words), 3u);
    EXPECT_EQ(words[2], "c");
}

TEST(QDXMLNodeValues, TextContents)
{
    struct Case
    {
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"  \"hello world\"  ", "hello world"},
        {"\"first\"\n  \"second\"\n", "first\nsecond\n"},
        {"text \r\n", "text "},
        {"\t line one\r\nline two \n", "line one\nline two"},
        {"   ", ""},
        {"", ""},
        {"\"say \\\"hi\\\"\"", "say \"hi\""},
        {"\"a\\\\b\"", "a\\b"},
        {"\"done\" \"unterminated", "done\n"},
        {"\"unterminated", ""},
        {"\"x\" between \"y\"", "x\ny\n"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(valueNode(c.value)->getTextContents(), c.expected) << c.value;
    }

    QDXMLNodePtr attribute = new QDXMLNode("label", true);
    attribute->mValue = " \"quoted\" ";
    // For an attribute the value comes back untouched, blanks and quotes included; for an element
    // the same text goes through the quote handling tested above.
    EXPECT_EQ(attribute->getSanitizedValue(), " \"quoted\" ");
    EXPECT_EQ(valueNode(" \"quoted\" ")->getSanitizedValue(), "quoted");
}
