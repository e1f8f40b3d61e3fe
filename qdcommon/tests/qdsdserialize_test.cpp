/*
 * Checks the formatters and parsers that turn QDSD values into notation, binary and XML text and
 * back. Most tests run a table of cases through small helpers that wrap a string in a stream and
 * return the parser's count together with the value. Results are mostly compared through their
 * notation text, so a fault in the notation formatter can show up as failures in the tests of the
 * other forms. Shared themes are the count of values read, the byte limit on announced lengths,
 * the nesting limit, and what is left in the target value when parsing fails or finds nothing.
 */
#include "qdsdserialize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "qddate.h"
#include "qdlogcapture.h"
#include "qduri.h"
#include "qduuid.h"

namespace
{
// Lower-case hex is what the formatters write, so this text serves both as input and as expected
// output.
const char kIdText[] = "01234567-89ab-cdef-0123-456789abcdef";

// Appends byte by byte, so zero bytes survive where a C string would end early. Taking int lets
// the tables list values such as 0xFF without casts.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
    {
        out += char(v);
    }
    return out;
}

QDSD dateAt(double seconds)
{
    QDDate date;
    date.secondsSinceEpoch(seconds);
    return QDSD(date);
}

// Copies by iterator range, so embedded zero bytes are kept.
QDSD binaryOf(const std::string& text)
{
    return QDSD(QDSD::Binary(text.begin(), text.end()));
}

// The notation text of a value: how values are compared in these tests.
std::string notation(const QDSD& sd)
{
    std::ostringstream out;
    // The stream operator writes binary data as upper-case hex, so the bytes of "xyz" appear as
    // b16"78797A" in the expected texts.
    out << sd;
    return out.str();
}

// The formatter is constructed with plain layout; the options handed to format() are the ones a
// test varies.
template <class F>
std::string written(const QDSD& sd, QDSDFormatter::e_formatter_options_type options, bool booleanWords = false)
{
    F formatter(booleanWords, std::string(), QDSDFormatter::FORMAT_PLAIN);
    std::ostringstream out;
    formatter.format(sd, out, options);
    return out.str();
}

// The count includes containers as well as their contents, but not map keys: {'a':i1,'b':i2} gives
// 3. It is 0 when there was nothing to read and PARSE_FAILED on an error. The value starts
// undefined, so tests that need to see whether a parser touches its target use their own stream
// and a preset value instead.
struct ParseResult
{
    int32_t count;
    QDSD value;
};

// Leaving out the depth passes -1, which selects the parser's default nesting limit rather than
// unlimited depth.
ParseResult parseNotation(const std::string& text, int64_t maxBytes = QDSDSerialize::NO_BYTE_LIMIT,
                          int32_t maxDepth = -1)
{
    std::istringstream in(text);
    QDSDNotationParser parser;
    ParseResult result{0, QDSD()};
    result.count = parser.parse(in, result.value, maxBytes, maxDepth);
    return result;
}

ParseResult parseBinary(const std::string& text, int64_t maxBytes = QDSDSerialize::NO_BYTE_LIMIT,
                        int32_t maxDepth = -1)
{
    std::istringstream in(text);
    ParseResult result{0, QDSD()};
    result.count = QDSDSerialize::fromBinary(result.value, in, maxBytes, maxDepth);
    return result;
}

ParseResult parseXML(const std::string& text)
{
    std::istringstream in(text);
    ParseResult result{0, QDSD()};
    // The last argument turns on logging of XML errors; a test further down passes false to check
    // the quiet case.
    result.count = QDSDSerialize::fromXMLEmbedded(result.value, in, true);
    return result;
}

// A tree holding every type, nested.
QDSD sampleTree()
{
    // Reading this tree back must give a count of 17: the root, its 12 members, the 3 elements of
    // "array" and the one member of the map inside it. Adding or removing an entry means changing
    // that number in the round-trip tests of each form.
    QDSD tree;
    tree["undef"] = QDSD();
    tree["bool"] = true;
    tree["int"] = -42;
    tree["real"] = 0.5;
    // Mixes both quote characters, XML markup, a backslash, a tab and a two-byte UTF-8 character,
    // so the escaping of each text form is exercised.
    tree["string"] = std::string("it's \"quoted\" <&> \\ \t\xc3\xa9");
    tree["uuid"] = QDUUID(kIdText);
    tree["date"] = dateAt(1.5);
    tree["uri"] = QDURI("http://example.com/a%20b?x=1&y='2'");
    // The explicit length of 7 is needed because the data begins with a zero byte, which would
    // otherwise end the literal at once.
    tree["binary"] = binaryOf(std::string("\0\xff\"'xyz", 7));
    tree["empty map"] = QDSD::emptyMap();
    tree["empty array"] = QDSD::emptyArray();
    QDSD& array = tree["array"];
    array.append(1);
    array.append(QDSD::emptyMap());
    array.append(std::string());
    // Fills the map that was appended empty as the second element.
    array[1]["k"] = false;
    return tree;
}

// Repeats the opening text, puts the inner text once in the middle and closes as often: depth 2
// with "[", "i1" and "]" gives "[[i1]]". The value nests depth + 1 levels, because the innermost
// scalar is a level of its own.
std::string nested(int depth, const char* open, const char* inner, const char* close)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
    {
        text += open;
    }
    text += inner;
    for (int i = 0; i < depth; ++i)
    {
        text += close;
    }
    return text;
}
} // namespace

TEST(QDSDNotationFormatter, WritesEachType)
{
    // Reals come out with six significant digits, so 1234567 becomes 1.23457e+06. Strings are
    // wrapped in single quotes and leave a double quote bare, while URIs are wrapped in double
    // quotes and have both kinds escaped. Control characters and bytes outside ASCII turn into
    // short or \x escapes, and binary data is written raw after its length.
    const struct
    {
        QDSD value;
        std::string text;
    } cases[] = {
        {QDSD(), "!"},
        {QDSD(true), "1"},
        {QDSD(false), "0"},
        {QDSD(-42), "i-42"},
        {QDSD(0.5), "r0.5"},
        {QDSD(1.0), "r1"},
        {QDSD(1234567.0), "r1.23457e+06"},
        {QDSD(1.0 / 3.0), "r0.333333"},
        {QDSD(std::string("a'b\\c\"d\x07\x08\t\n\x0b\x0c\r\x1b\x7f\xc3\xa9")),
         "'a\\'b\\\\c\"d\\a\\b\\t\\n\\v\\f\\r\\x1b\\x7f\\xc3\\xa9'"},
        {QDSD(QDUUID(kIdText)), std::string("u") + kIdText},
        {dateAt(1.5), "d\"1970-01-01T00:00:01.50Z\""},
        {QDSD(QDURI("http://h/\xc3\xa9'")), "l\"http://h/\\xc3\\xa9\\'\""},
        {QDSD(QDURI("x\",i666,l\"")), "l\"x\\\",i666,l\\\"\""},
        {binaryOf("xyz"), "b(3)\"xyz\""},
        {QDSD::emptyMap(), "{}"},
        {QDSD::emptyArray(), "[]"},
        {qdsd::map("a", 1, "b", qdsd::array(2, 3)), "{'a':i1,'b':[i2,i3]}"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(written<QDSDNotationFormatter>(c.value, QDSDFormatter::FORMAT_PLAIN), c.text) << c.text;
    }
    // With the hex option each byte becomes two upper-case digits: 'x' is 78, 'y' is 79, then 00
    // and FE.
    EXPECT_EQ(written<QDSDNotationFormatter>(binaryOf(std::string("xy\0\xfe", 4)), QDSDFormatter::FORMAT_HEX_BINARY),
              "b16\"787900FE\"");
    EXPECT_EQ(written<QDSDNotationFormatter>(QDSD(true), QDSDFormatter::FORMAT_PLAIN, true), "true");
    std::ostringstream alpha;
    // The stream operator follows the stream's own boolalpha flag, so no formatter has to be built
    // to get words.
    alpha << std::boolalpha << QDSD(false);
    EXPECT_EQ(alpha.str(), "false");
}

TEST(QDSDNotationFormatter, PrettyLayoutAndCounts)
{
    const QDSD value = qdsd::map("a", 1, "b", qdsd::array(2, 3));
    QDSDNotationFormatter formatter;
    std::ostringstream out;
    // The formatter counts as the parsers do: the map, the value of "a", the array and its two
    // elements make 5.
    EXPECT_EQ(formatter.format(value, out, QDSDFormatter::FORMAT_PRETTY), 5);
    EXPECT_EQ(out.str(), "{\n    'a':i1,\n    'b':\n        [i2,i3]\n}");

    std::ostringstream array;
    QDSDSerialize::toPrettyNotation(qdsd::array(1, qdsd::map("k", 2)), array);
    // An array starts on a new line even at the top level. Scalars stay on the line, while a
    // nested map gets its own line, indented one step, with its key one step deeper.
    EXPECT_EQ(array.str(), "\n[i1,\n    {\n        'k':i2\n    }]");

    std::ostringstream streamed;
    streamed << QDSDOStreamer<QDSDNotationFormatter>(qdsd::map("a", 0.5), QDSDFormatter::FORMAT_HEX_BINARY);
    // The hex option without the pretty one keeps the output on a single line.
    EXPECT_EQ(streamed.str(), "{'a':r0.5}");
}

TEST(QDSDNotationParser, ReadsEveryAcceptedSpelling)
{
    // Separators are optional when the next value can be told apart, so [i1i2] reads like [i1,i2].
    // An unknown escape yields the character itself, and an odd hex digit at the end becomes the
    // high half of a byte: 787 gives 78 70. A key without a value before the closing brace is
    // dropped. For a repeated key the first value stays, yet both are counted, hence 3 for
    // {'a':i1,'a':i2}.
    const struct
    {
        const char* input;
        const char* expected;
        int32_t count;
    } cases[] = {
        {"  i42", "i42", 1},
        {"!", "!", 1},
        {"t", "1", 1},
        {"T", "1", 1},
        {"true", "1", 1},
        {"TRUE", "1", 1},
        {"tRuE", "1", 1},
        {"F", "0", 1},
        {"false", "0", 1},
        {"0", "0", 1},
        {"r-2.5e3", "r-2500", 1},
        {"'it\\'s'", "'it\\'s'", 1},
        {"\"it's\"", "'it\\'s'", 1},
        {"'\\x41\\t\\q'", "'A\\tq'", 1},
        {"s(3)'abc'", "'abc'", 1},
        {"s(0x3)\"abc\"", "'abc'", 1},
        {"b(3)\"xyz\"", "b16\"78797A\"", 1},
        {"b16\"78797a\"", "b16\"78797A\"", 1},
        {"b16\"787\"", "b16\"7870\"", 1},
        {"b64\"eHl6\"", "b16\"78797A\"", 1},
        {"u01234567-89AB-cdef-0123-456789abcdef", "u01234567-89ab-cdef-0123-456789abcdef", 1},
        {"d\"1970-01-01T00:00:01.50Z\"", "d\"1970-01-01T00:00:01.50Z\"", 1},
        {"l|http://h/\\x41|", "l\"http://h/A\"", 1},
        {"{'a':i1,'b':i2}", "{'a':i1,'b':i2}", 3},
        {"{'a' i1 'b' i2}", "{'a':i1,'b':i2}", 3},
        {"{'a'i1'b'i2}", "{'a':i1,'b':i2}", 3},
        {"{\"a\":i1,s(1)'b':i2}", "{'a':i1,'b':i2}", 3},
        {"{'a':}", "{}", 1},
        {"{'a':i1,'a':i2}", "{'a':i1}", 3},
        {"{'a':i1,}", "{'a':i1}", 2},
        {"[i1,i2]", "[i1,i2]", 3},
        {"[i1 i2]", "[i1,i2]", 3},
        {"[i1i2]", "[i1,i2]", 3},
        {"[]", "[]", 1},
        {"[[],{'x':[!]}]", "[[],{'x':[!]}]", 5},
    };
    for (const auto& c : cases)
    {
        const ParseResult result = parseNotation(c.input);
        EXPECT_EQ(result.count, c.count) << c.input;
        EXPECT_EQ(notation(result.value), c.expected) << c.input;
    }
}

TEST(QDSDNotationParser, EmptyInputLeavesValueAlone)
{
    for (const char* text : {"", "   \n\t"})
    {
        std::istringstream in(text);
        // The preset 7 shows that input with nothing but white space leaves the target untouched
        // and returns 0. That differs from malformed input, which clears it.
        QDSD value(7);
        EXPECT_EQ(QDSDSerialize::fromNotation(value, in, QDSDSerialize::NO_BYTE_LIMIT), 0);
        EXPECT_EQ(value.asInteger(), 7);
    }
    std::istringstream bang("!");
    // This overload returns the value itself and so has no count to tell an undefined value from
    // empty input.
    EXPECT_TRUE(QDSDSerialize::fromNotation(bang, QDSDSerialize::NO_BYTE_LIMIT).isUndefined());
}

TEST(QDSDNotationParser, StopsAfterOneValue)
{
    std::istringstream in("t,i5 'x'");
    QDSD value;
    QDSDNotationParser parser;
    EXPECT_EQ(parser.parse(in, value, -1), 1);
    EXPECT_TRUE(value.asBoolean());
    // The keyword ends before the comma, which stays in the stream. It has to be taken out by hand
    // here, since between top-level values it is not a separator the parser was asked to handle.
    EXPECT_EQ(in.get(), ',');
    EXPECT_EQ(parser.parse(in, value, -1), 1);
    EXPECT_EQ(value.asInteger(), 5);
    EXPECT_EQ(parser.parse(in, value, -1), 1);
    EXPECT_EQ(value.asString(), "x");
    // Once the stream is used up the result is 0, not a failure, so a caller can loop until
    // nothing is left.
    EXPECT_EQ(parser.parse(in, value, -1), 0);
}

TEST(QDSDNotationParser, MalformedInputFailsAndClears)
{
    // Covers cut-off words, a negative length, a length followed by something other than a quote,
    // a wrong separator, missing digits and input that ends inside a value or container. Failure
    // anywhere inside a container fails the whole parse.
    const char* inputs[] = {"tru,",   "fx",         "s(3)'abc",   "s(-1)''",    "s(3)xabcx", "[i1;i2]",
                            "[i1,",   "{'a':i1",    "{'a':x}",    "i",          "ix",        "r",
                            "'open",  "b(5)\"ab\"", "b16\"78",    "bxx\"\"",    "u0123",     "l\"abc",
                            "d",      "{",          "[",          "{'a\\x4",    "?"};
    for (const char* input : inputs)
    {
        std::istringstream in(input);
        // The preset 3 must be gone afterwards, proving that a failed parse clears the target
        // instead of leaving old data or part of the new.
        QDSD value(3);
        EXPECT_EQ(QDSDSerialize::fromNotation(value, in, QDSDSerialize::NO_BYTE_LIMIT), QDSDParser::PARSE_FAILED)
            << input;
        EXPECT_TRUE(value.isUndefined()) << input;
    }
}

TEST(QDSDNotationParser, LogsWhatFailed)
{
    qdtest::LogCapture log;
    EXPECT_EQ(parseNotation("x").count, QDSDParser::PARSE_FAILED);
    EXPECT_TRUE(log.contains("Unrecognized character while parsing: int(120)"));
    EXPECT_EQ(parseNotation("\xe9").count, QDSDParser::PARSE_FAILED);
    // The character is logged as a signed number: 0xE9 is 233, and 233 - 256 is -23.
    EXPECT_TRUE(log.contains("Unrecognized character while parsing: int(-23)"));

    const struct
    {
        const char* input;
        const char* message;
    } cases[] = {
        {"ix", "STREAM FAILURE reading integer."}, {"r?", "STREAM FAILURE reading real."},
        {"'abc", "STREAM FAILURE reading string."}, {"l\"abc", "STREAM FAILURE reading link."},
        {"d\"1970", "STREAM FAILURE reading date."}, {"b(4)\"ab", "STREAM FAILURE reading data."},
    };
    for (const auto& c : cases)
    {
        // Clearing first makes sure the message comes from this input and not from an earlier one.
        log.clear();
        EXPECT_EQ(parseNotation(c.input).count, QDSDParser::PARSE_FAILED) << c.input;
        EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, c.message)) << c.input;
    }
}

TEST(QDSDNotationParser, ByteLimitGuardsLengths)
{
    // Announces 100 bytes, which a limit of 10 must reject. The same text without a limit then
    // reads in full, so it is the limit that fails it and not the syntax.
    const std::string hundred = "s(100)'" + std::string(100, 'z') + "'";
    EXPECT_EQ(parseNotation(hundred, 10).count, QDSDParser::PARSE_FAILED);
    EXPECT_EQ(parseNotation(hundred).value.asString(), std::string(100, 'z'));
    EXPECT_EQ(parseNotation("b(100)\"" + std::string(100, 'z') + "\"", 10).count, QDSDParser::PARSE_FAILED);
    // Lengths of map keys are held to the limit as well as those of values.
    EXPECT_EQ(parseNotation("{s(100)'" + std::string(100, 'k') + "':i1}", 20).count, QDSDParser::PARSE_FAILED);
    // Limits on with nothing left: every announced length is too long.
    EXPECT_EQ(parseNotation("s(1)'a'", 0).count, QDSDParser::PARSE_FAILED);

    // Without a byte limit a huge announced length with little behind it
    // fails once the input runs out, without allocating the announced size.
    EXPECT_EQ(parseNotation("s(0x7fffffffffff)'abc'").count, QDSDParser::PARSE_FAILED);
    // The announced length is 2^47 - 1 bytes, so a buffer sized from it up front could not
    // reasonably be had.
    EXPECT_EQ(parseNotation("b(0x7fffffffffff)\"abc\"").count, QDSDParser::PARSE_FAILED);
}

TEST(QDSDParser, DocumentsReadWithTheirExactSize)
{
    // Quoted strings, keys, URIs and dates count their own bytes only, so a
    // raw or byte string at the very end still fits an exact allowance.
    for (const std::string& text :
         std::vector<std::string>{R"x(['','a','',b(0)""])x", R"({'k':"v",'q':s(1)'x'})",
                                  R"x([l"http://x/",d"2000-01-01T00:00:00Z",b(0)""])x"})
    {
        SCOPED_TRACE(text);
        // The limit is exactly the length of the text. If quotes or escapes were charged more than
        // the bytes they take, the item at the end would no longer fit and the parse would fail.
        EXPECT_GT(parseNotation(text, static_cast<int64_t>(text.size())).count, 0);
    }
    // An array of three: a quoted string, a map with a quoted key and value, and empty binary
    // data. The four bytes after '[', '{' and 'b' are counts or lengths.
    const std::string binary = bytes({'[', 0, 0, 0, 3}) + "'a'" + "{" + bytes({0, 0, 0, 1}) + "'k'" + "\"v\"" +
                               "}" + "b" + bytes({0, 0, 0, 0}) + "]";
    const ParseResult read = parseBinary(binary, static_cast<int64_t>(binary.size()));
    EXPECT_GT(read.count, 0);
    EXPECT_EQ(read.value.size(), 3u);
}

TEST(QDSDNotationParser, DepthLimit)
{
    // A scalar takes one level and so does an empty container, so both pass with a limit of 1. The
    // member in {'a':i5} is at level 2, and the number in [[i5]] at level 3, each one past its
    // limit.
    EXPECT_EQ(parseNotation("i5", -1, 1).count, 1);
    EXPECT_EQ(parseNotation("{}", -1, 1).count, 1);
    EXPECT_EQ(parseNotation("{'a':i5}", -1, 1).count, QDSDParser::PARSE_FAILED);
    EXPECT_EQ(parseNotation("[[i5]]", -1, 2).count, QDSDParser::PARSE_FAILED);

    std::istringstream in("i5");
    QDSD untouched(9);
    QDSDNotationParser parser;
    // A depth of 0 is refused before the target is touched, so the 9 survives, unlike after a
    // syntax error.
    EXPECT_EQ(parser.parse(in, untouched, -1, 0), QDSDParser::PARSE_FAILED);
    EXPECT_EQ(untouched.asInteger(), 9);

    // "No limit" still bounds nesting, so deep input fails instead of
    // exhausting the stack.
    const int deep = QDSDParser::DEFAULT_DEPTH_LIMIT;
    // Here deep - 1 arrays and the number inside them use exactly the permitted levels, and each
    // level is one counted value. One more array, as on the next line, goes over.
    EXPECT_EQ(parseNotation(nested(deep - 1, "[", "i1", "]")).count, deep);
    EXPECT_EQ(parseNotation(nested(deep, "[", "i1", "]")).count, QDSDParser::PARSE_FAILED);
    EXPECT_EQ(parseNotation(nested(100000, "{'a':", "i1", "}")).count, QDSDParser::PARSE_FAILED);
}

TEST(QDSDNotation, RoundTripsATree)
{
    const QDSD tree = sampleTree();
    for (auto options : {QDSDFormatter::FORMAT_PLAIN, QDSDFormatter::FORMAT_PRETTY, QDSDFormatter::FORMAT_HEX_BINARY,
                         QDSDFormatter::FORMAT_PRETTY | QDSDFormatter::FORMAT_HEX_BINARY})
    {
        const std::string text = written<QDSDNotationFormatter>(tree, options);
        // Passing the exact text size as limit also checks that escapes and indentation are not
        // charged twice.
        const ParseResult result = parseNotation(text, int64_t(text.size()));
        EXPECT_EQ(result.count, 17) << text;
        EXPECT_EQ(notation(result.value), notation(tree)) << text;
    }
}

TEST(QDSDNotation, UriTextComesBackWhole)
{
    // A quote inside a URI must not become structure when read again.
    const std::string text = "[l\"x\\\",i666,l\\\"\"]";
    // If the escaped quote ended the URI, i666 would be read as an element of its own. A count of
    // 2, the array and one URI, rules that out.
    const ParseResult read = parseNotation(text, int64_t(text.size()));
    ASSERT_EQ(read.count, 2);
    ASSERT_EQ(read.value.size(), 1);
    EXPECT_EQ(read.value[0].asURI().asString(), "x\",i666,l\"");
    EXPECT_EQ(written<QDSDNotationFormatter>(read.value, QDSDFormatter::FORMAT_PLAIN), text);

    for (const char* uri : {"x\",i666,l\"", ":x", "\"", "a'b\\c"})
    {
        SCOPED_TRACE(uri);
        // The number after the URI acts as a sentinel: were the URI to end too early or too late,
        // the array would not come back with two elements.
        const QDSD value = qdsd::array(QDSD(QDURI(uri)), 1);
        const std::string once = written<QDSDNotationFormatter>(value, QDSDFormatter::FORMAT_PLAIN);
        const ParseResult again = parseNotation(once, int64_t(once.size()));
        ASSERT_EQ(again.value.size(), 2) << once;
        EXPECT_EQ(again.value[0].asURI().asString(), uri) << once;
    }
}

TEST(QDSDBinaryFormatter, WritesExactBytes)
{
    // Containers, keys, strings, URIs and binary data carry a four-byte length or count, most
    // significant byte first, and integers use the same order. Reals do too, but dates are written
    // the other way round: 1.0 ends in F0 3F as a date and begins with 3F F0 as a real. Both
    // orders are part of the format that stored data depends on.
    const struct
    {
        QDSD value;
        std::string bytes;
    } cases[] = {
        {qdsd::map("a", 1), bytes({0x7B, 0, 0, 0, 1, 0x6B, 0, 0, 0, 1, 0x61, 0x69, 0, 0, 0, 1, 0x7D})},
        {qdsd::array(true, "x"), bytes({0x5B, 0, 0, 0, 2, 0x31, 0x73, 0, 0, 0, 1, 0x78, 0x5D})},
        {QDSD(1.0), bytes({0x72, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0})},
        {dateAt(1.0), bytes({0x64, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
        {QDSD::emptyMap(), bytes({0x7B, 0, 0, 0, 0, 0x7D})},
        {QDSD(), "!"},
        {QDSD(false), "0"},
        {QDSD(-2), bytes({0x69, 0xFF, 0xFF, 0xFF, 0xFE})},
        {QDSD(QDUUID(kIdText)),
         bytes({0x75, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef})},
        {QDSD(QDURI("a:b")), bytes({0x6C, 0, 0, 0, 3, 'a', ':', 'b'})},
        {binaryOf(std::string("\0\1", 2)), bytes({0x62, 0, 0, 0, 2, 0, 1})},
    };
    for (const auto& c : cases)
    {
        // Pretty layout is requested on purpose of the comparison: it must add no bytes to the
        // binary form.
        EXPECT_EQ(written<QDSDBinaryFormatter>(c.value, QDSDFormatter::FORMAT_PRETTY), c.bytes) << notation(c.value);
    }
}

TEST(QDSDBinary, RoundTripsATree)
{
    const QDSD tree = sampleTree();
    std::ostringstream out;
    EXPECT_EQ(QDSDSerialize::toBinary(tree, out), 17);
    const ParseResult result = parseBinary(out.str(), int64_t(out.str().size()));
    EXPECT_EQ(result.count, 17);
    EXPECT_EQ(notation(result.value), notation(tree));
    // Notation text keeps six digits, so comparing it would miss a small loss. The double is
    // therefore compared by value.
    EXPECT_DOUBLE_EQ(parseBinary(written<QDSDBinaryFormatter>(QDSD(0.1), {})).value.asReal(), 0.1);
}

TEST(QDSDBinaryParser, ContainerCountsMustMatch)
{
    // A container must hold as many entries as it announces: too few, too many or a missing
    // closing bracket fail, with count -1 and an undefined value. An announced count of FF FF FF
    // FF followed directly by the closing bracket reads as empty. The same length is accepted as
    // empty for binary data, but fails for a string.
    const struct
    {
        std::string input;
        int32_t count;
        // A map key may be length-prefixed or quoted. A different marker byte, such as 'x', gives
        // an empty key, and reading goes on with the value. As in notation, a repeated key keeps
        // its first value while both are counted.
        const char* expected;
    } cases[] = {
        {bytes({0x7B, 0, 0, 0, 1, 0x7D}), -1, "!"},
        {bytes({0x7B, 0, 0, 0, 0, 0x6B, 0, 0, 0, 1, 'a', '1', 0x7D}), -1, "!"},
        {bytes({0x7B, 0, 0, 0, 0, 0x7D}), 1, "{}"},
        {bytes({0x7B, 0xFF, 0xFF, 0xFF, 0xFF, 0x7D}), 1, "{}"},
        {bytes({0x7B, 0, 0, 0, 1, 0x22, 0x61, 0x22, 0x69, 0, 0, 0, 1, 0x7D}), 2, "{'a':i1}"},
        {bytes({0x7B, 0, 0, 0, 1, 'x', 0x69, 0, 0, 0, 1, 0x7D}), 2, "{'':i1}"},
        {bytes({0x7B, 0, 0, 0, 1, 0x69, 0, 0, 0, 1, 0x7D}), -1, "!"},
        {bytes({0x7B, 0, 0, 0, 2, 'k', 0, 0, 0, 1, 'a', '1', 'k', 0, 0, 0, 1, 'a', '0', 0x7D}), 3, "{'a':1}"},
        {bytes({0x5B, 0, 0, 0, 2, '1', '1', '1', 0x5D}), -1, "!"},
        {bytes({0x5B, 0, 0, 0, 2, '1', 0x5D}), -1, "!"},
        {bytes({0x5B, 0xFF, 0xFF, 0xFF, 0xFF, 0x5D}), 1, "[]"},
        {bytes({0x5B, 0, 0, 0, 0, 0x5D}), 1, "[]"},
        {bytes({0x5B, 0, 0, 0, 1, '!', 0x5D}), 2, "[!]"},
        {bytes({0x5B, 0, 0, 0, 1, '!'}), -1, "!"},
        {bytes({'\'', 'a', '\\', 'x', '4', '1', '\''}), 1, "'aA'"},
        {bytes({'b', 0xFF, 0xFF, 0xFF, 0xFF}), 1, "b16\"\""},
        {bytes({'s', 0xFF, 0xFF, 0xFF, 0xFF}), -1, "!"},
        {bytes({'s', 0, 0, 0, 5, 'a'}), -1, "!"},
        {bytes({'l', 0, 0, 0, 5, 'a'}), -1, "!"},
        {bytes({'b', 0, 0, 0, 5, 'a'}), -1, "!"},
        {bytes({'d', 0, 0}), -1, "!"},
        {bytes({'{', 0, 0, 0, 1, 'k', 0, 0, 0, 9, 'a'}), -1, "!"},
        {bytes({'\'', 'a'}), -1, "!"},
    };
    for (const auto& c : cases)
    {
        const ParseResult result = parseBinary(c.input);
        // Wrapping the input in a QDSD prints its unprintable bytes as escapes when a case fails.
        EXPECT_EQ(result.count, c.count) << notation(QDSD(c.input));
        EXPECT_EQ(notation(result.value), c.expected) << notation(QDSD(c.input));
    }
}

TEST(QDSDBinaryParser, TruncatedNumbersAndLogs)
{
    qdtest::LogCapture log;
    // Two of the four bytes are there; the missing ones count as zero, giving 0x12340000. The
    // shortage is logged, but the value is still returned and counted.
    const ParseResult truncated = parseBinary(bytes({'i', 0x12, 0x34}));
    EXPECT_EQ(truncated.count, 1);
    EXPECT_EQ(truncated.value.asInteger(), 0x12340000);
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "STREAM FAILURE reading binary integer."));

    // The cut-off real on its own would be tolerated in the same way, but the input also ends
    // before the closing bracket, so the array fails.
    const ParseResult inArray = parseBinary(bytes({'[', 0, 0, 0, 1, 'r', 0x3F}));
    EXPECT_EQ(inArray.count, QDSDParser::PARSE_FAILED);
    EXPECT_TRUE(log.contains("STREAM FAILURE reading binary real."));

    EXPECT_EQ(parseBinary("x").count, QDSDParser::PARSE_FAILED);
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "Unrecognized character while parsing: int(120)"));

    const struct
    {
        std::string input;
        const char* message;
    } cases[] = {
        {bytes({'u', 1}), "STREAM FAILURE reading binary uuid."},
        {bytes({'d', 1}), "STREAM FAILURE reading binary date."},
        {bytes({'s', 0, 0, 0, 2, 'a'}), "STREAM FAILURE reading binary string."},
        {bytes({'l', 0, 0, 0, 2, 'a'}), "STREAM FAILURE reading binary link."},
        {bytes({'"', 'a'}), "STREAM FAILURE reading binary (notation-style) string."},
        {bytes({'b', 0, 0, 0, 2, 'a'}), "STREAM FAILURE reading binary."},
    };
    for (const auto& c : cases)
    {
        log.clear();
        // A shortened UUID is logged and still counted as one value, whereas the other types in
        // this table fail.
        EXPECT_EQ(parseBinary(c.input).count, c.input[0] == 'u' ? 1 : QDSDParser::PARSE_FAILED) << c.message;
        EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, c.message)) << c.message;
    }
}

TEST(QDSDBinaryParser, EmptyInputAndDepth)
{
    std::istringstream empty("");
    QDSD value(4);
    // As in notation, empty input returns 0 and leaves the target as it was.
    EXPECT_EQ(QDSDSerialize::fromBinary(value, empty, -1), 0);
    EXPECT_EQ(value.asInteger(), 4);

    EXPECT_EQ(parseBinary(bytes({'{', 0, 0, 0, 0, '}'}), -1, 1).count, 1);
    // The map is level 1 and its member level 2, so a limit of 1 rejects it although the empty map
    // above passes.
    EXPECT_EQ(parseBinary(written<QDSDBinaryFormatter>(qdsd::map("a", 1), {}), -1, 1).count,
              QDSDParser::PARSE_FAILED);

    const int deep = QDSDParser::DEFAULT_DEPTH_LIMIT;
    // Builds depth one-element arrays around an undefined value. Each header announces exactly one
    // entry, so the counts match and nesting is the one thing that can make the parse fail.
    auto deepArray = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
        {
            text += bytes({'[', 0, 0, 0, 1});
        }
        return text + "!" + std::string(size_t(depth), ']');
    };
    EXPECT_EQ(parseBinary(deepArray(deep - 1)).count, deep);
    EXPECT_EQ(parseBinary(deepArray(deep)).count, QDSDParser::PARSE_FAILED);
    EXPECT_EQ(parseBinary(deepArray(200000)).count, QDSDParser::PARSE_FAILED);
}

TEST(QDSDBinaryParser, ByteLimitGuardsLengths)
{
    // The length bytes 03 E8 are 3 * 256 + 232 = 1000, matching the data that follows. Only the
    // limit of 100 makes the first parse fail.
    const std::string thousand = bytes({'b', 0, 0, 0x03, 0xE8}) + std::string(1000, 'q');
    EXPECT_EQ(parseBinary(thousand, 100).count, QDSDParser::PARSE_FAILED);
    EXPECT_EQ(parseBinary(thousand).value.asBinary().size(), 1000u);
    for (char type : {'s', 'l'})
    {
        // The length fits the data, so with a limit of 20 the announced 50 is what gets rejected.
        const std::string text = std::string(1, type) + bytes({0, 0, 0, 50}) + std::string(50, 'q');
        EXPECT_EQ(parseBinary(text, 20).count, QDSDParser::PARSE_FAILED);
        EXPECT_EQ(parseBinary(text).count, 1);
    }
    // The length of a map key is checked against the limit too.
    EXPECT_EQ(parseBinary(bytes({'{', 0, 0, 0, 1, 'k', 0, 0, 0, 50}) + std::string(50, 'k') + "!}", 20).count,
              QDSDParser::PARSE_FAILED);
    // Without a limit, lengths near 2 GiB with nothing behind them fail
    // without allocating the announced size.
    EXPECT_EQ(parseBinary(bytes({'s', 0x7F, 0xFF, 0xFF, 0xFF, 'a'})).count, QDSDParser::PARSE_FAILED);
    // Binary data takes its own path from strings, so the same announced length is tried on both.
    EXPECT_EQ(parseBinary(bytes({'b', 0x7F, 0xFF, 0xFF, 0xFF, 'a'})).count, QDSDParser::PARSE_FAILED);
}

TEST(QDSDSerialize, SerializeWritesHeaderLines)
{
    // The header line names the form, and its spelling differs in case between forms. The XML form
    // ends with a line break, while the other two stop right after the value.
    const struct
    {
        QDSDSerialize::EQDSD_Serialize form;
        std::string text;
    } cases[] = {
        {QDSDSerialize::FORM_NOTATION, "<? qdsd/notation ?>\ni5"},
        {QDSDSerialize::FORM_BINARY, "<? QDSD/Binary ?>\n" + bytes({'i', 0, 0, 0, 5})},
        {QDSDSerialize::FORM_XML, "<? QDSD/XML ?>\n<qdsd><integer>5</integer></qdsd>\n"},
    };
    for (const auto& c : cases)
    {
        std::ostringstream out;
        QDSDSerialize::serialize(QDSD(5), out, c.form, QDSDFormatter::FORMAT_PLAIN);
        EXPECT_EQ(out.str(), c.text);

        // No form is passed when reading back: deserialize() has to pick the parser from the
        // header line alone.
        std::istringstream in(out.str());
        QDSD value;
        EXPECT_TRUE(QDSDSerialize::deserialize(value, in, QDSDSerialize::NO_BYTE_LIMIT));
        EXPECT_EQ(notation(value), "i5");
    }

    qdtest::LogCapture log;
    std::ostringstream out;
    // The value 3 names none of the forms used above. Nothing is written, not even a header, and a
    // warning is logged.
    QDSDSerialize::serialize(QDSD(5), out, QDSDSerialize::EQDSD_Serialize(3));
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "serialize request for unknown EQDSD_Serialize"));
}

TEST(QDSDSerialize, DeserializeRecognisesHeaders)
{
    // The result tells whether the header was recognised, not whether the data could be read: a
    // good header followed by a lone "[" returns true with an undefined value. Without a
    // recognised header the result is false and the preset 7 stays. The notation name must match
    // in case, so QDSD/NOTATION is refused.
    const struct
    {
        std::string input;
        bool ok;
        const char* expected;
    } cases[] = {
        {"<? qdsd/notation ?>\n  i5", true, "i5"},
        {"<?qdsd/notation?>\ni5", true, "i5"},
        {"<? QDSD/NOTATION ?>\ni5", false, "i7"},
        {"<? qdsd/notation ?>\n[", true, "!"},
        {"<? QDSD/Binary ?>                \n" + bytes({'i', 0, 0, 0, 5}), true, "i5"},
        // Headerless XML is recognised in any case; element names are not.
        {"<QDSD><integer>5</integer></QDSD>\n", true, "!"},
        {"<qdsd>\n<map>\n<key>a</key><integer>5</integer></map></qdsd>", true, "{'a':i5}"},
        {"<? ?>\ni5", false, "i7"},
        {"<? qdsd/notation\ni5", false, "i7"},
        {"", false, "i7"},
        {"\ni5", false, "i7"},
    };
    for (const auto& c : cases)
    {
        std::istringstream in(c.input);
        QDSD value(7);
        EXPECT_EQ(QDSDSerialize::deserialize(value, in, QDSDSerialize::NO_BYTE_LIMIT), c.ok) << c.input;
        EXPECT_EQ(notation(value), c.expected) << c.input;
    }

    qdtest::LogCapture log;
    std::istringstream unknown("<? qdsd/json ?>\n{}");
    QDSD value;
    EXPECT_FALSE(QDSDSerialize::deserialize(value, unknown, -1));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "deserialize request for unknown EQDSD_Serialize"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "deserialize QDSD parse failure"));

    std::istringstream limited("<? qdsd/notation ?>\ns(10)'0123456789'");
    // The string announces 10 bytes against a limit of 5, so it fails to parse. The call still
    // returns true because the header was valid, and callers have to look at the value to notice.
    EXPECT_TRUE(QDSDSerialize::deserialize(value, limited, 5));
    EXPECT_TRUE(value.isUndefined());
}

TEST(QDSDSerialize, DeserializeExaminesOnlyNineteenCharacters)
{
    // The header is exactly 19 characters long, so the i5 right behind it is treated as data,
    // although no line break comes between them.
    std::istringstream in("<? qdsd/notation ?>i5 trailing\ni6");
    QDSD value;
    EXPECT_TRUE(QDSDSerialize::deserialize(value, in, -1));
    EXPECT_EQ(notation(value), "i5");
}

TEST(QDSDXMLFormatter, WritesEachType)
{
    // Reals carry 25 significant digits, enough to read the same double back, hence the long text
    // for 0.1. Map members come out in key order, not in the order given. Empty strings, binary
    // data, containers and a null UUID shrink to a single tag, but an empty URI keeps its pair of
    // tags.
    const struct
    {
        QDSD value;
        std::string inner;
    } cases[] = {
        {QDSD(), "<undef />"},
        {QDSD(true), "<boolean>1</boolean>"},
        {QDSD(false), "<boolean>0</boolean>"},
        {QDSD(-42), "<integer>-42</integer>"},
        {QDSD(0.1), "<real>0.1000000000000000055511151</real>"},
        {QDSD(1.0), "<real>1</real>"},
        {QDSD(100.0), "<real>100</real>"},
        {QDSD(-INFINITY), "<real>-inf</real>"},
        {QDSD(std::string("a<b&\"'>\r\x01")), "<string>a&lt;b&amp;&quot;&apos;&gt;\r\x01</string>"},
        {QDSD(std::string()), "<string />"},
        {QDSD(QDUUID(kIdText)), std::string("<uuid>") + kIdText + "</uuid>"},
        {QDSD(QDUUID()), "<uuid />"},
        {dateAt(0.0), "<date>1970-01-01T00:00:00Z</date>"},
        {QDSD(QDURI("http://h/?a=1&b=2")), "<uri>http://h/?a=1&amp;b=2</uri>"},
        {QDSD(QDURI()), "<uri></uri>"},
        {binaryOf("xyz!"), "<binary encoding=\"base64\">eHl6IQ==</binary>"},
        {binaryOf(""), "<binary />"},
        {QDSD::emptyMap(), "<map />"},
        {QDSD::emptyArray(), "<array />"},
        {qdsd::map("b", 2, "a", 1), "<map><key>a</key><integer>1</integer><key>b</key><integer>2</integer></map>"},
        {qdsd::array(1, "x"), "<array><integer>1</integer><string>x</string></array>"},
    };
    for (const auto& c : cases)
    {
        std::ostringstream out;
        // The expected count is 1 for the value plus 1 for each direct child, so the two-member
        // map gives 3. Strings are excluded because the size of a text is not a number of
        // children.
        EXPECT_EQ(QDSDSerialize::toXML(c.value, out), 1 + int(c.value.size() * (c.value.isString() ? 0 : 1)));
        EXPECT_EQ(out.str(), "<qdsd>" + c.inner + "</qdsd>\n");
    }

    EXPECT_EQ(written<QDSDXMLFormatter>(QDSD(true), QDSDFormatter::FORMAT_PLAIN, true),
              "<qdsd><boolean>true</boolean></qdsd>\n");
    EXPECT_EQ(QDSDXMLFormatter::escapeString("a<b&\""), "a&lt;b&amp;&quot;");

    std::ostringstream out;
    // Writing a real needs more digits than the caller's setting. The stream must have its
    // precision of 3 back afterwards, or later output by the caller would change.
    out.precision(3);
    QDSDSerialize::toXML(QDSD(0.1), out);
    EXPECT_EQ(out.precision(), 3);
}

TEST(QDSDXMLFormatter, PrettyLayout)
{
    std::ostringstream map;
    QDSDSerialize::toPrettyXML(qdsd::map("a", 1), map);
    // A key is indented like the map tag itself, and its value one step deeper.
    EXPECT_EQ(map.str(), "<qdsd>\n    <map>\n    <key>a</key>\n        <integer>1</integer>\n    </map>\n</qdsd>\n");

    std::ostringstream empty;
    QDSDSerialize::toPrettyXML(QDSD::emptyMap(), empty);
    EXPECT_EQ(empty.str(), "<qdsd>\n    <map />\n</qdsd>\n");

    std::ostringstream array;
    QDSDSerialize::toPrettyXML(qdsd::array(qdsd::array(1)), array);
    // Each array indents its contents by another step, which the nested array shows twice.
    EXPECT_EQ(array.str(), "<qdsd>\n    <array>\n        <array>\n            <integer>1</integer>\n"
                           "        </array>\n    </array>\n</qdsd>\n");

    std::ostringstream streamed;
    streamed << QDSDOStreamer<QDSDXMLFormatter>(QDSD(1), QDSDFormatter::FORMAT_PRETTY);
    EXPECT_EQ(streamed.str(), "<qdsd>\n    <integer>1</integer>\n</qdsd>\n");
}

TEST(QDSDXMLParser, ReadsDocuments)
{
    // Content that has no place is skipped without failing the document: a root with another name,
    // a second value after one key, and a key outside a map. When several values sit directly
    // under the root the last one stays, and each is counted.
    const struct
    {
        std::string input;
        // Skipped elements are not counted: base16 data adds nothing and leaves its key waiting,
        // so the following integer takes the key "a" and the count is 2. An unknown element inside
        // a map is counted, though, and becomes undefined.
        int32_t count;
        // Integers take the leading number: " 42xyz" gives 42, 3.9 gives 3, text without digits
        // gives 0, and a number that is too large stops at 2147483647. For booleans, "1" and
        // "true" count as true, while "TRUE" and "yes" do not.
        const char* expected;
    } cases[] = {
        {"<qdsd><map><key>a</key><integer>1</integer></map></qdsd>", 2, "{'a':i1}"},
        {"<?xml version=\"1.0\"?><!-- c --><qdsd x=\"1\"><?pi?><integer a=\"b\">1</integer></qdsd>", 1, "i1"},
        {"<qdsd/>", 0, "!"},
        {"<qdsd></qdsd>", 0, "!"},
        {"<other><integer>1</integer></other>", 0, "!"},
        {"<qdsd><map><key></key><integer>1</integer><key>b</key><integer>2</integer></map></qdsd>", 3,
         "{'':i1,'b':i2}"},
        {"<qdsd><map><key>a</key><integer>1</integer><integer>2</integer></map></qdsd>", 2, "{'a':i1}"},
        {"<qdsd><integer>1</integer><integer>2</integer></qdsd>", 2, "i2"},
        {"<qdsd><map><key>a</key><binary encoding=\"base16\">7879</binary><integer>3</integer></map></qdsd>", 2,
         "{'a':i3}"},
        {"<qdsd><binary>eHl6</binary></qdsd>", 1, "b16\"78797A\""},
        {"<qdsd><binary encoding=\"base64\">\n    eH\n    l6IQ==\n</binary></qdsd>", 1, "b16\"78797A21\""},
        {"<qdsd><integer> 42xyz</integer></qdsd>", 1, "i42"},
        {"<qdsd><integer>3.9</integer></qdsd>", 1, "i3"},
        {"<qdsd><integer>99999999999</integer></qdsd>", 1, "i2147483647"},
        {"<qdsd><integer>x</integer></qdsd>", 1, "i0"},
        {"<qdsd><map><key>a</key><thing>1</thing></map></qdsd>", 2, "{'a':!}"},
        {"<qdsd><array><integer/><boolean/><real/><string /><uuid/><binary/><undef/></array></qdsd>", 8,
         "[i0,0,r0,'',u00000000-0000-0000-0000-000000000000,b16\"\",!]"},
        {"<qdsd><map><key>a</key><integer>1</integer><key>a</key><integer>2</integer></map></qdsd>", 3,
         "{'a':i2}"},
        {"<qdsd><map><key>a</key><key>b</key><integer>2</integer></map></qdsd>", 2, "{'b':i2}"},
        {"<qdsd><array><boolean>1</boolean><boolean>true</boolean><boolean>TRUE</boolean>"
         "<boolean>yes</boolean></array></qdsd>",
         5, "[1,1,0,0]"},
        {"<qdsd><string>a\r\nb&lt;&#x41;</string></qdsd>", 1, "'a\\nb<A'"},
        {"<qdsd><real>2.5</real><date>1970-01-01T00:00:01.50Z</date></qdsd>", 2, "d\"1970-01-01T00:00:01.50Z\""},
        {"<qdsd><uri>http://h/?a&amp;b</uri></qdsd>", 1, "l\"http://h/?a&b\""},
        {"<qdsd><key>a</key><integer>1</integer></qdsd>", 1, "i1"},
        {"<qdsd><integer><integer>1</integer>5</integer></qdsd>", 1, "i15"},
        {"<qdsd><array><map><key>k</key><array><string>s</string></array></map></array></qdsd>", 4,
         "[{'k':['s']}]"},
    };
    // Unlike in the other two forms, a repeated key keeps its last value here: a first set to 1
    // and then to 2 ends as 2. A key followed by another key is replaced and leaves no member
    // behind.
    for (const auto& c : cases)
    {
        const ParseResult result = parseXML(c.input);
        EXPECT_EQ(result.count, c.count) << c.input;
        EXPECT_EQ(notation(result.value), c.expected) << c.input;
    }
}

TEST(QDSDXMLParser, RoundTripsATree)
{
    const QDSD tree = sampleTree();
    for (bool pretty : {false, true})
    {
        std::ostringstream out;
        pretty ? QDSDSerialize::toPrettyXML(tree, out) : QDSDSerialize::toXML(tree, out);
        const ParseResult result = parseXML(out.str());
        // Indentation and line breaks between the tags must not be taken for values, so the pretty
        // text has to give the same count as the compact one.
        EXPECT_EQ(result.count, 17);
        EXPECT_EQ(notation(result.value), notation(tree)) << out.str();
    }
}

TEST(QDSDXMLParser, EmptyKeyRoundTrips)
{
    QDSD map = QDSD::emptyMap();
    // An empty key has to stay distinct from a missing one, or its value would be dropped on
    // reading. The text also holds characters that look like a header and the end of a map.
    map[""] = "<? q}";
    map["b"] = 2;
    QDSD tree = QDSD::emptyArray();
    tree.append(5);
    tree.append(map);
    std::ostringstream out;
    QDSDSerialize::toXML(tree, out);
    EXPECT_EQ(out.str(), "<qdsd><array><integer>5</integer><map><key></key><string>&lt;? q}</string><key>b</key>"
                         "<integer>2</integer></map></array></qdsd>\n");
    const ParseResult result = parseXML(out.str());
    // The array, the 5, the map and its two members make 5.
    EXPECT_EQ(result.count, 5);
    EXPECT_EQ(notation(result.value), "[i5,{'':'<? q}','b':i2}]");
}

TEST(QDSDXMLParser, LargeBinaryRoundTrips)
{
    // Larger than the pieces in which Base64 text is written and decoded.
    std::string data(3200000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
    {
        // The cast keeps the low byte, so the data varies along its length and a lost or swapped
        // piece would show. For i = 20, 2620 >> 3 is 327, which is stored as 71.
        data[i] = char((i * 131) >> 3);
    }
    const QDSD value = binaryOf(data);
    std::ostringstream out;
    QDSDSerialize::toXML(value, out);
    EXPECT_EQ(parseXML(out.str()).value.asBinary(), value.asBinary());

    std::ostringstream notation;
    // Cuts the Base64 text out of the XML: the opening tags <qdsd><binary encoding="base64"> take
    // 32 characters, and </binary></qdsd> with its line break takes 17. The same text is then
    // decoded by the notation parser. A change to the XML wrapping would require new numbers here.
    notation << "b64\"" << out.str().substr(32, out.str().size() - 32 - 17) << "\"";
    EXPECT_EQ(parseNotation(notation.str()).value.asBinary(), value.asBinary());
}

TEST(QDSDXMLParser, MalformedDocumentsFail)
{
    qdtest::LogCapture log;
    // Empty input is an error for XML, whereas notation and binary return 0 for it.
    for (const char* input : {"<qdsd><integer>1</qdsd>", "<qdsd><integer>1</integer>", "", "not xml"})
    {
        const ParseResult result = parseXML(input);
        EXPECT_EQ(result.count, QDSDParser::PARSE_FAILED) << input;
        EXPECT_TRUE(result.value.isUndefined()) << input;
    }
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO,
                             "QDSDXMLParser::Impl::parse: XML_STATUS_ERROR parsing:<qdsd><integer>1</qdsd"));

    log.clear();
    std::istringstream quiet("<qdsd><integer>");
    QDSD value(1);
    // With logging off the parse still fails and still clears the preset 1; just the message is
    // left out.
    EXPECT_EQ(QDSDSerialize::fromXMLEmbedded(value, quiet, false), QDSDParser::PARSE_FAILED);
    EXPECT_TRUE(value.isUndefined());
    EXPECT_FALSE(log.contains("XML_STATUS_ERROR"));

    std::istringstream lines("<qdsd>\n<integer>\n");
    // Reading a document line by line reports its errors under a different name from the embedded
    // mode above.
    EXPECT_EQ(QDSDSerialize::fromXMLDocument(value, lines, true), QDSDParser::PARSE_FAILED);
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "QDSDXMLParser::Impl::parseLines: XML_STATUS_ERROR"));
}

TEST(QDSDXMLParser, ReadsOneDocumentAtATime)
{
    // Blank lines with both kinds of line ending separate the two documents, and the second is
    // itself spread over several lines.
    const std::string two = "<qdsd><integer>1</integer></qdsd>\n\r\n<qdsd>\n<integer>2</integer>\n</qdsd>\n";
    for (bool lineMode : {false, true})
    {
        std::istringstream in(two);
        QDSD value;
        EXPECT_EQ(lineMode ? QDSDSerialize::fromXMLDocument(value, in) : QDSDSerialize::fromXMLEmbedded(value, in),
                  1);
        EXPECT_EQ(value.asInteger(), 1);
        // The first call also consumes the line breaks behind its document, so the stream stands
        // right at the next one. Were they left, the second call would start on white space.
        EXPECT_EQ(in.peek(), '<');
        EXPECT_EQ(lineMode ? QDSDSerialize::fromXMLDocument(value, in) : QDSDSerialize::fromXMLEmbedded(value, in),
                  1);
        EXPECT_EQ(value.asInteger(), 2);
    }

    // The rest of the line on which the root closed is dropped in stream mode.
    std::istringstream rest("<qdsd><integer>1</integer></qdsd><junk\n<qdsd><integer>3</integer></qdsd>");
    QDSD first;
    EXPECT_EQ(QDSDSerialize::fromXMLEmbedded(first, rest), 1);
    EXPECT_EQ(QDSDSerialize::fromXMLEmbedded(first, rest), 1);
    EXPECT_EQ(first.asInteger(), 3);

    // Lines longer than the 1023-character line buffer are read in pieces.
    const std::string longText(3000, 'w');
    // The text of 3000 characters arrives in several pieces that have to be joined into one
    // string. The integer after it checks that parsing goes on correctly past the last piece.
    std::istringstream longLine("<qdsd><array><string>" + longText + "</string><integer>4</integer></array></qdsd>");
    QDSD array;
    EXPECT_EQ(QDSDSerialize::fromXMLDocument(array, longLine), 3);
    EXPECT_EQ(array[0].asString(), longText);
    EXPECT_EQ(array[1].asInteger(), 4);

    std::istringstream in("<qdsd><integer>1</integer></qdsd>\n");
    QDSDXMLParser parser;
    QDSD value;
    EXPECT_EQ(parser.parse(in, value, -1), 1);
    // An XML parser that has finished one document is reset before it is used on another stream.
    parser.reset();
    std::istringstream next("<qdsd><integer>2</integer></qdsd>");
    EXPECT_EQ(parser.parse(next, value, -1), 1);
    EXPECT_EQ(value.asInteger(), 2);
}

TEST(QDSDXMLParser, DeepNestingFails)
{
    const int deep = QDSDParser::DEFAULT_DEPTH_LIMIT;
    // The root tag does not use up a level: deep - 1 arrays and the undefined value inside them
    // just reach the limit.
    EXPECT_EQ(parseXML("<qdsd>" + nested(deep - 1, "<array>", "<undef/>", "</array>") + "</qdsd>").count, deep);
    EXPECT_EQ(parseXML("<qdsd>" + nested(deep, "<array>", "<undef/>", "</array>") + "</qdsd>").count,
              QDSDParser::PARSE_FAILED);
    // The nested maps form one very long line, so the limit is also reached while a line is being
    // read in pieces. The failure must clear the value here as well.
    std::istringstream lines("<qdsd>\n" + nested(100000, "<map><key>k</key>", "", "</map>") + "\n</qdsd>\n");
    QDSD value;
    EXPECT_EQ(QDSDSerialize::fromXMLDocument(value, lines), QDSDParser::PARSE_FAILED);
    EXPECT_TRUE(value.isUndefined());
}

TEST(QDSDSerialize, NonFiniteRealsReadBackInEveryForm)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The 2.5 at the end shows that reading continues in the right place after the special words.
    const QDSD value = qdsd::array(nan, -nan, inf, -inf, 2.5);
    for (auto form : {QDSDSerialize::FORM_BINARY, QDSDSerialize::FORM_XML, QDSDSerialize::FORM_NOTATION})
    {
        std::ostringstream out;
        QDSDSerialize::serialize(value, out, form);
        const std::string text = out.str();
        std::istringstream in(text);
        QDSD back;
        // The limit is the size of the whole text, header line included.
        ASSERT_TRUE(QDSDSerialize::deserialize(back, in, int64_t(text.size()))) << text;
        ASSERT_EQ(back.size(), 5) << text;
        // A NaN is unequal even to itself, so isnan() is needed. The sign of the second NaN is not
        // checked.
        EXPECT_TRUE(std::isnan(back[0].asReal())) << text;
        EXPECT_TRUE(std::isnan(back[1].asReal())) << text;
        EXPECT_EQ(back[2].asReal(), inf) << text;
        EXPECT_EQ(back[3].asReal(), -inf) << text;
        EXPECT_EQ(back[4].asReal(), 2.5) << text;
    }
    // Words that only begin like the special ones are still malformed.
    for (const std::string bad : {"[rna]", "[r-i]", "[rinfinity]"})
    {
        // A shortened "na" or "i" and the longer "infinity" must each fail the array rather than
        // be accepted in part.
        EXPECT_EQ(parseNotation(bad, int64_t(bad.size())).count, QDSDParser::PARSE_FAILED) << bad;
    }
}
