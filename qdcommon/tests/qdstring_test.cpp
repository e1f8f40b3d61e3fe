/*
 * Pins down the string library: conversions between UTF-8, UTF-16 and wide text, trimming and
 * truncation, ordering, parsing, tokenizing and placeholder formatting. Most tests run a table of
 * inputs through one function and compare the result, often presetting the output variable to show
 * whether a call wrote to it. The formatting tests depend on static name lists, offsets and a
 * locale, so their fixture sets up the date codes before each test and clears that state
 * afterwards. Log output is checked through a capture object created before the call that should
 * warn.
 */
#include "qdstring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "qdsd.h"
#include "qdlogcapture.h"
#include "qdtemphome.h"

namespace
{
// Builds a string from byte values, zero bytes included. It avoids hex escapes in literals, where
// a following hex digit would be taken as part of the escape.
std::string bytes(std::initializer_list<unsigned char> list)
{
    return std::string(list.begin(), list.end());
}

TEST(QDStringUtf8, DecodingReplacesEachMalformedSequenceWithOneQuestionMark)
{
    struct Case
    {
        std::string in;
        QDWString out;
    };
    // A truncated sequence (E4 B8), an overlong form (C0 80, E0 80 AF) and a stray continuation
    // byte (80) each give one mark. When a lead byte is followed by a non-continuation byte, as in
    // C3 41, only the lead is replaced and the 41 is decoded by itself. FE and FF can't start a
    // sequence, so each counts as its own error.
    const Case cases[] = {
        {bytes({0xE4, 0xB8}), L"?"},
        {bytes({0xC0, 0x80}), L"?"},
        {bytes({0x80, 0x41}), L"?A"},
        {bytes({0xC3, 0x41}), L"?A"},
        {bytes({0xFE, 0xFF}), L"??"},
        {bytes({0xE0, 0x80, 0xAF}), L"?"},
        {bytes({0x61, 0xC3, 0xA9}), QDWString{L'a', 0xE9}},
        {bytes({0xF0, 0x9F, 0x98, 0x80}), QDWString{0x1F600}},
        // Surrogates and values beyond 0x10FFFF pass unchanged.
        {bytes({0xED, 0xA0, 0x80}), QDWString{0xD800}},
        {bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}), QDWString{0x7FFFFFFF}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(utf8str_to_wstring(c.in), c.out) << ::testing::PrintToString(c.in);
    }
}

TEST(QDStringUtf8, DecodingNeverReadsPastTheGivenLength)
{
    const char text[] = "\xC3\xA9";
    // The array really holds the continuation byte A9 behind the given length, so a decoder that
    // looked too far would return one valid character instead of the mark.
    EXPECT_EQ(utf8str_to_wstring(text, 1), L"?");
    EXPECT_EQ(utf8str_to_wstring(text, 0), L"");
}

TEST(QDStringUtf8, EncodingUsesTheSixByteScheme)
{
    struct Case
    {
        qdwchar in;
        std::string out;
    };
    // For 0x20AC the top bits give 2, hence E2, the middle six bits give 2, hence 82, and the low
    // six bits give 2C, hence AC. The last two rows lie beyond Unicode's range and need the five
    // and six byte forms.
    const Case cases[] = {
        {0x41, "A"},
        {0xE9, bytes({0xC3, 0xA9})},
        {0x20AC, bytes({0xE2, 0x82, 0xAC})},
        {0x1F600, bytes({0xF0, 0x9F, 0x98, 0x80})},
        {0x200000, bytes({0xF8, 0x88, 0x80, 0x80, 0x80})},
        {0x7FFFFFFF, bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF})},
    };
    for (const Case& c : cases)
    {
        char buf[8];
        // The returned count alone marks the end of the bytes in buf, so the comparison string is
        // built from it and not from a terminator.
        const int n = wchar_to_utf8chars(c.in, buf);
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), c.out) << static_cast<long>(c.in);
        EXPECT_EQ(wchar_utf8_length(c.in), n);
        EXPECT_EQ(utf8str_to_wstring(c.out), QDWString(1, c.in));
    }
}

TEST(QDStringUtf8, NegativeCodePointBecomesQuestionMarkWithOneWarning)
{
    qdtest::LogCapture capture;
    EXPECT_EQ(wstring_to_utf8str(QDWString{L'a', -1, L'b'}), "a?b");
    // The message prints the code point as unsigned 32 bits, so -1 appears as 4294967295.
    EXPECT_EQ(capture.count("Invalid Unicode character 4294967295!"), 1u);
    EXPECT_EQ(wchar_utf8_length(-1), 1);
}

TEST(QDStringUtf8, LengthsAndRawRepair)
{
    EXPECT_EQ(wstring_utf8_length(QDWString()), 0);
    // One byte for 'a', two for 0xE9 and four for 0x1F600 make 7.
    EXPECT_EQ(wstring_utf8_length(QDWString{L'a', 0xE9, 0x1F600}), 7);
    // The first C3 has no continuation and becomes a question mark, the 41 after it survives, and
    // the valid pair C3 A9 is left as it was.
    EXPECT_EQ(rawstr_to_utf8(bytes({0x61, 0xC3, 0x41, 0xC3, 0xA9})), bytes({0x61, '?', 0x41, 0xC3, 0xA9}));
}

TEST(QDStringUtf16, SurrogatePairsRoundTrip)
{
    // 0xD83D contributes 0x3D * 0x400 = 0xF400 and 0xDE00 contributes 0x200; with 0x10000 added,
    // that makes 0x1F600.
    const qdutf16string pair{0xD83D, 0xDE00};
    EXPECT_EQ(utf16str_to_wstring(pair), QDWString{0x1F600});
    EXPECT_EQ(wstring_to_utf16str(QDWString{0x1F600}), pair);
    EXPECT_EQ(utf16str_to_utf8str(pair), bytes({0xF0, 0x9F, 0x98, 0x80}));
    // A lone surrogate below 0x10000 is one unit either way.
    EXPECT_EQ(wstring_to_utf16str(QDWString{0xDC00, L'a'}), (qdutf16string{0xDC00, 'a'}));
}

TEST(QDStringUtf16, TrailingSurrogateAndUnrepresentableValues)
{
    const unsigned short units[] = {'a', 0xD83D, 0xDE00};
    // A length of 2 cuts the pair in half, and the lone high surrogate is kept as a character of
    // its own.
    EXPECT_EQ(utf16str_to_wstring(units, 2), (QDWString{L'a', 0xD83D}));
    // Surrogate pairs reach no further than 0x10FFFF, so 0x110000 and the negative value each
    // become a question mark.
    EXPECT_EQ(wstring_to_utf16str(QDWString{0x110000, -5}), (qdutf16string{'?', '?'}));
}

TEST(QDStringUtf16, WideLengthFromUtf16Length)
{
    // These characters take 1, 2, 1 and 1 units. From start 0, two units cover 'a' and half of the
    // pair, so the result is 1 and the position is unaligned; three units cover both characters
    // exactly. A start that is negative or at or past the end gives 0, and a count that is too
    // large stops at the end of the text.
    const QDWString w{L'a', 0x1F600, L'b', L'c'};
    struct Case
    {
        int start;
        int units;
        int result;
        bool unaligned;
    };
    const Case cases[] = {
        {0, 1, 1, false}, {0, 2, 1, true}, {0, 3, 2, false}, {0, 4, 3, false},
        {0, 99, 4, false}, {1, 1, 0, true}, {1, 2, 1, false}, {2, 0, 0, false},
        {4, 3, 0, false}, {9, 3, 0, false}, {-1, 3, 0, false},
    };
    for (const Case& c : cases)
    {
        // Starts as the opposite of the expected value, so the check fails if the function leaves
        // the flag unwritten.
        bool unaligned = !c.unaligned;
        EXPECT_EQ(wstring_wstring_length_from_utf16_length(w, c.start, c.units, &unaligned), c.result)
            << c.start << "," << c.units;
        EXPECT_EQ(unaligned, c.unaligned) << c.start << "," << c.units;
    }
}

TEST(QDStringUtf8, TruncationNeverSplitsACharacter)
{
    const std::string ae = bytes({0x61, 0xC3, 0xA9});
    // Byte 2 falls between C3 and A9, so the cut moves back to the start of that character.
    EXPECT_EQ(utf8str_truncate(ae, 2), "a");
    EXPECT_EQ(utf8str_truncate(ae, 3), ae);
    EXPECT_EQ(utf8str_truncate(bytes({0xC3, 0xA9}), 5), bytes({0xC3, 0xA9}));
    // The first character alone needs two bytes, so a limit of one leaves nothing.
    EXPECT_EQ(utf8str_truncate(bytes({0xC3, 0xA9, 0x62}), 1), "");
    EXPECT_EQ(utf8str_truncate(ae, 0), "");
    EXPECT_EQ(utf8str_truncate(ae, -3), "");
    EXPECT_EQ(utf8str_truncate("abcdef", 4), "abcd");

    // The symbol variant counts characters, not bytes: two symbols here are the three bytes 61 C3
    // A9.
    EXPECT_EQ(utf8str_symbol_truncate(bytes({0x61, 0xC3, 0xA9, 0x62}), 2), ae);
    EXPECT_EQ(utf8str_symbol_truncate(ae, 0), "");
    EXPECT_EQ(utf8str_symbol_truncate(ae, 2), ae);
    EXPECT_EQ(utf8str_symbol_truncate(bytes({0xC3, 0xA9, 0xC3, 0xA9}), 3), bytes({0xC3, 0xA9, 0xC3, 0xA9}));
}

TEST(QDStringUtf8, TrimLowerAndRemoveCR)
{
    // Only the carriage return goes; the line feed stays.
    EXPECT_EQ(utf8str_removeCRLF(bytes({0x61, 0x0D, 0x0A, 0x62})), bytes({0x61, 0x0A, 0x62}));
    EXPECT_EQ(utf8str_removeCRLF(""), "");
    EXPECT_EQ(utf8str_trim(" \t\xC3\xA9 \n"), "\xC3\xA9");
    // Trimming also repairs the text: the lone lead byte comes back as a question mark.
    EXPECT_EQ(utf8str_trim(bytes({' ', 0xC3, ' '})), "?");
    EXPECT_EQ(utf8str_tolower("ABC def"), "abc def");
}

TEST(QDStringUtil, TrimAndCase)
{
    std::string s = " \t\r\n\v\fab c \n";
    QDStringUtil::trim(s);
    EXPECT_EQ(s, "ab c");
    s = "   ";
    QDStringUtil::trim(s);
    EXPECT_EQ(s, "");
    QDWString w = L"  x y  ";
    QDWStringUtil::trim(w);
    EXPECT_EQ(w, L"x y");
    s = "aBc1";
    QDStringUtil::toUpper(s);
    EXPECT_EQ(s, "ABC1");
}

TEST(QDStringUtil, DictionaryOrder)
{
    // Digit runs are compared as a whole, so 9 comes before 10. A longer run sorts after a shorter
    // one even with a leading zero, which puts x01 after x2. Upper case precedes lower case when
    // the texts otherwise match, and a prefix precedes the longer text.
    const std::pair<std::string, std::string> ascending[] = {
        {"file9", "file10"}, {"Abc", "abc"}, {"abc", "abd"}, {"a", "ab"}, {"file2b", "file10a"},
        {"x2", "x01"}, {"aB", "ab"}, {"", "a"},
    };
    for (const auto& [a, b] : ascending)
    {
        EXPECT_TRUE(QDStringUtil::precedesDict(a, b)) << a << " < " << b;
        // Testing the reverse as well rules out a comparison that holds in both directions.
        EXPECT_FALSE(QDStringUtil::precedesDict(b, a)) << b << " !< " << a;
    }
    EXPECT_EQ(QDStringUtil::compareDict("same", "same"), 0);
    EXPECT_FALSE(QDStringUtil::precedesDict("", ""));
    EXPECT_LT(QDStringUtil::compareDict("abc", "abd"), 0);
}

TEST(QDStringUtil, CompareInsensitive)
{
    EXPECT_EQ(QDStringUtil::compareInsensitive(std::string("Hello"), std::string("hELLO")), 0);
    EXPECT_LT(QDStringUtil::compareInsensitive(std::string("apple"), std::string("Banana")), 0);
    const char* same = "x";
    EXPECT_EQ(QDStringUtil::compareInsensitive(same, same), 0);
    // Null and empty texts sort after text with content, the reverse of the dictionary order
    // above, where an empty text comes first.
    EXPECT_EQ(QDStringUtil::compareInsensitive(nullptr, "a"), 1);
    EXPECT_EQ(QDStringUtil::compareInsensitive("", ""), 0);
    EXPECT_EQ(QDStringUtil::compareInsensitive(static_cast<const char*>(nullptr), nullptr), 0);
    EXPECT_EQ(QDStringUtil::compareInsensitive("a", ""), -1);
    EXPECT_EQ(QDStringUtil::compareInsensitive("a", nullptr), -1);
}

TEST(QDStringUtil, BooleanConversion)
{
    for (const char* yes : {"1", "T", "t", "TRUE", "true", "True", "  True \t"})
    {
        // Starts as the opposite of the expected result, so a conversion that reports success
        // without writing is caught.
        bool value = false;
        EXPECT_TRUE(QDStringUtil::convertToBOOL(yes, value)) << yes;
        EXPECT_TRUE(value) << yes;
    }
    for (const char* no : {"0", "F", "f", "FALSE", "false", "False"})
    {
        bool value = true;
        EXPECT_TRUE(QDStringUtil::convertToBOOL(no, value)) << no;
        EXPECT_FALSE(value) << no;
    }
    // Only fixed spellings count, so the mixed case "tRUE" is refused. Surrounding blanks are
    // dropped, but blanks alone are no value.
    for (const char* bad : {"", "yes", "tRUE", "2", " "})
    {
        bool value = true;
        EXPECT_FALSE(QDStringUtil::convertToBOOL(bad, value)) << bad;
        // A refused text leaves the caller's value untouched.
        EXPECT_TRUE(value) << bad;
    }
}

TEST(QDStringUtil, NumberConversions)
{
    std::int32_t i = 7;
    // Leading blanks are skipped and parsing stops at the first character that doesn't fit, so
    // "42x" gives 42 and "1234.56" gives 1234.
    EXPECT_TRUE(QDStringUtil::convertToS32(" 42x", i));
    EXPECT_EQ(i, 42);
    EXPECT_TRUE(QDStringUtil::convertToS32("1234.56", i));
    EXPECT_EQ(i, 1234);
    i = 7;
    EXPECT_FALSE(QDStringUtil::convertToS32("", i));
    EXPECT_FALSE(QDStringUtil::convertToS32("x42", i));
    EXPECT_FALSE(QDStringUtil::convertToS32("99999999999", i));
    // None of the three failures, empty, non-numeric or out of range, may overwrite the 7.
    EXPECT_EQ(i, 7);

    std::uint32_t u = 0;
    EXPECT_TRUE(QDStringUtil::convertToU32("4294967295", u));
    EXPECT_EQ(u, 4294967295u);

    double d = 0;
    EXPECT_TRUE(QDStringUtil::convertToF64("1e39", d));
    EXPECT_EQ(d, 1e39);

    float f = 5.0f;
    // 1e39 fits a double but exceeds the largest float, about 3.4e38, so the narrower conversion
    // fails in both directions and keeps the old value.
    EXPECT_FALSE(QDStringUtil::convertToF32("1e39", f));
    EXPECT_FALSE(QDStringUtil::convertToF32("-1e39", f));
    EXPECT_EQ(f, 5.0f);
    EXPECT_TRUE(QDStringUtil::convertToF32(" 2.5 ", f));
    EXPECT_EQ(f, 2.5f);
}

TEST(QDStringUtil, SimpleTokenizerTrimsAndKeepsBlankTokens)
{
    std::vector<std::string> tokens;
    QDStringUtil::getTokens("a, ,,b", tokens, ",");
    // The blank between the first two commas is trimmed to an empty token and kept, while the
    // empty stretch between adjacent commas yields no token.
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "", "b"}));
    tokens.clear();
    QDStringUtil::getTokens(",,,", tokens, ",");
    EXPECT_TRUE(tokens.empty());
}

TEST(QDStringUtil, QuoteAwareTokenizer)
{
    struct Case
    {
        std::string text;
        std::string drop;
        std::string keep;
        std::string quotes;
        std::string escapes;
        std::vector<std::string> tokens;
    };
    // Characters in drop separate tokens and vanish; those in keep separate tokens and become
    // tokens themselves. A quote that is never closed is ordinary text, so the blank after it
    // still splits. Adjacent quoted parts join into one token, which turns 'it''s' into its. An
    // escape at the very end has nothing to escape and stays.
    const Case cases[] = {
        {"a \"b c\" d\\ e", " ", "", "\"", "\\", {"a", "b c", "d e"}},
        {"a \"b c", " ", "", "\"", "", {"a", "\"b", "c"}},
        {"x=1;y", "", "=;", "", "", {"x", "=", "1", ";", "y"}},
        {"'it''s' \"q\\\"x\"", " ", "", "\"'", "\\", {"its", "q\"x"}},
        {"end\\", " ", "", "", "\\", {"end\\"}},
        {"a\\\"b \"c", " ", "", "\"", "\\", {"a\"b", "\"c"}},
        {"  ", " ", "", "", "", {}},
        {"cmd  'one two'\t\"three\"\n", " \t\r\n", "", "\"'", "\\", {"cmd", "one two", "three"}},
    };
    for (const Case& c : cases)
    {
        // The old entry must be gone afterwards, since this overload replaces the vector's
        // contents.
        std::vector<std::string> tokens{"stale"};
        QDStringUtil::getTokens(c.text, tokens, c.drop, c.keep, c.quotes, c.escapes);
        EXPECT_EQ(tokens, c.tokens) << c.text;
    }
}

TEST(QDStringUtil, QuoteReplaceAndStrip)
{
    // Quotes are added only if the text contains one of the trigger characters, and a text already
    // in quotes is left alone. With no triggers given, the text is quoted anyway and its inner
    // quotes are escaped.
    EXPECT_EQ(QDStringUtil::quote("a b", " ", "\\"), "\"a b\"");
    EXPECT_EQ(QDStringUtil::quote("ab", " ", "\\"), "ab");
    EXPECT_EQ(QDStringUtil::quote("\"a b\"", " ", "\\"), "\"a b\"");
    EXPECT_EQ(QDStringUtil::quote("say \"hi\"", "", "\\"), "\"say \\\"hi\\\"\"");

    std::string s = "aaa";
    // The search must go on behind the inserted text. Looking at it again would find another "a"
    // each time and never finish; as it is, three letters become six.
    QDStringUtil::replaceString(s, "a", "aa");
    EXPECT_EQ(s, "aaaaaa");
    // An empty pattern would match everywhere, so it changes nothing.
    QDStringUtil::replaceString(s, "", "x");
    EXPECT_EQ(s, "aaaaaa");

    s = "\ta\t";
    QDStringUtil::replaceTabsWithSpaces(s, 2);
    EXPECT_EQ(s, "  a  ");
    s = "\ta\t";
    QDStringUtil::replaceTabsWithSpaces(s, 0);
    EXPECT_EQ(s, "a");

    // The explicit length of 8 keeps the embedded NUL. The expected result ends there, so the
    // printable 'c' behind it is dropped too.
    s = std::string("a\x01\xC3\xA9 b\0c", 8);
    QDStringUtil::stripNonprintable(s);
    EXPECT_EQ(s, "a b");

    s = "a\x01\xC3\x7F";
    QDStringFn::replace_nonprintable_in_ascii(s, '_');
    // This function replaces bytes above 0x7F as well as control characters but leaves 0x7F; the
    // next one leaves the high byte C3 alone.
    EXPECT_EQ(s, "a__\x7F");
    s = "a\x01\xC3";
    QDStringFn::replace_ascii_controlchars(s, '_');
    EXPECT_EQ(s, "a_\xC3");
}

TEST(QDStringUtil, ColonSplit)
{
    std::vector<std::string> out{"stale"};
    tokenizeStringToArray("", out);
    // Empty input gives one empty token, not an empty list, and a trailing colon likewise adds an
    // empty last token.
    EXPECT_EQ(out, (std::vector<std::string>{""}));
    tokenizeStringToArray("a:b:", out);
    EXPECT_EQ(out, (std::vector<std::string>{"a", "b", ""}));
}

TEST(QDStringUtil, Environment)
{
    ::setenv("QD_STRING_TEST_EMPTY", "", 1);
    ::unsetenv("QD_STRING_TEST_UNSET");
    // A variable set to an empty text counts as present, so the default applies only to one that
    // is unset.
    EXPECT_EQ(qdstring_getoptenv("QD_STRING_TEST_EMPTY"), std::optional<std::string>(""));
    EXPECT_FALSE(qdstring_getoptenv("QD_STRING_TEST_UNSET").has_value());
    EXPECT_EQ(QDStringUtil::getenv("QD_STRING_TEST_EMPTY", "dflt"), "");
    EXPECT_EQ(QDStringUtil::getenv("QD_STRING_TEST_UNSET", "dflt"), "dflt");
    ::unsetenv("QD_STRING_TEST_EMPTY");
}

class QDStringFileTest : public qdtest::TempHomeTest
{
};

TEST_F(QDStringFileTest, ReadsWholeFileOrReportsMissingOne)
{
    const std::string path = mHome.path("data.bin");
    const std::string content("a\0b\r\n", 5);
    {
        // The inner scope closes the stream, so the content is on disk before it is read back.
        // Binary mode keeps the line ending bytes unchanged.
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    std::string read = "old";
    EXPECT_TRUE(_read_file_into_string(read, path));
    EXPECT_EQ(read, content);

    qdtest::LogCapture capture;
    read = "old";
    EXPECT_FALSE(_read_file_into_string(read, path + ".missing"));
    // A failed open leaves the caller's string as it was.
    EXPECT_EQ(read, "old");
    EXPECT_TRUE(capture.contains(QDError::LEVEL_INFO, "Unable to open file " + path + ".missing"));
}

class QDStringFormatTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDStringOps::setupDatetimeInfo(false);
    }

    // The lists, offsets and locale are static and would otherwise leak into later tests.
    void TearDown() override
    {
        QDStringOps::sWeekDayList.clear();
        QDStringOps::sWeekDayShortList.clear();
        QDStringOps::sMonthList.clear();
        QDStringOps::sDayFormat.clear();
        QDStringOps::sAM.clear();
        QDStringOps::sPM.clear();
        QDStringOps::sLocalTimeOffset = 0;
        QDStringUtil::setLocale("");
    }

    // Takes the text by value because format rewrites it in place, then checks the number of
    // substitutions and returns the result.
    static std::string fmt(std::string text, const QDStringUtil::format_map_t& args, int expected_count)
    {
        EXPECT_EQ(QDStringUtil::format(text, args), expected_count) << text;
        return text;
    }
};

TEST_F(QDStringFormatTest, KeysAndPlainPlaceholders)
{
    const QDStringUtil::format_map_t name{{"NAME", "Bob"}};
    const QDStringUtil::format_map_t bracketed{{"[NAME]", "Bob"}};
    EXPECT_EQ(fmt("Hi [NAME]!", name, 1), "Hi Bob!");
    EXPECT_EQ(fmt("Hi [NAME]!", bracketed, 1), "Hi Bob!");
    EXPECT_EQ(fmt("Hi [OTHER]! []", name, 0), "Hi [OTHER]! []");
    // Only the inner brackets belong to the placeholder; the outer pair is plain text.
    EXPECT_EQ(fmt("[[NAME]]", name, 1), "[Bob]");
    // An unknown format name leaves its placeholder in place and uncounted, hence 2 and not 3.
    EXPECT_EQ(fmt("[NAME][NAME] [ , ] [NAME,bogus]", name, 2), "BobBob [ , ] [NAME,bogus]");
    EXPECT_EQ(fmt("[EMPTY]x", {{"EMPTY", ""}}, 1), "x");
    EXPECT_EQ(fmt("open [NAME", name, 0), "open [NAME");
}

TEST_F(QDStringFormatTest, Numbers)
{
    // Blanks around the parts are ignored, and the third part sets the number of decimals.
    EXPECT_EQ(fmt("[ NAME , number , 2 ]", {{"NAME", "1234.5"}}, 1), "1234.50");
    // With no decimals given the fraction is cut off; rounding would give 1235.
    EXPECT_EQ(fmt("[N,number]", {{"N", "1234.56"}}, 1), "1234");
    EXPECT_EQ(fmt("[N,number,1]", {{"N", "abc"}}, 1), "abc");
    // A value that can't be converted to float is inserted as it stands and still counts as a
    // substitution.
    EXPECT_EQ(fmt("[N,number,2]", {{"N", "1e39"}}, 1), "1e39");
    EXPECT_EQ(fmt("[M,number,2]", {{"N", "1"}}, 0), "[M,number,2]");
}

TEST_F(QDStringFormatTest, UnknownLocaleWarnsOnceAndFormatsPlainly)
{
    QDStringUtil::setLocale("no_such_locale.XYZ");
    // Created after setLocale, so the single warning it sees comes from formatting and isn't
    // repeated by the second call.
    qdtest::LogCapture capture;
    EXPECT_EQ(fmt("[N,number]", {{"N", "1234"}}, 1), "1234");
    EXPECT_EQ(fmt("[N,number]", {{"N", "1234"}}, 1), "1234");
    EXPECT_EQ(capture.count("Cannot set locale to no_such_locale.XYZ"), 1u);
}

TEST_F(QDStringFormatTest, DatesWithNamesAndZones)
{
    // The list starts with Sunday, and the epoch was a Thursday.
    QDStringOps::setupWeekDaysNames("Sun:Mon:Tue:Wed:Thu:Fri:Sat");
    QDStringOps::setupMonthNames("Jan:Feb:Mar:Apr:May:Jun:Jul:Aug:Sep:Oct:Nov:Dec");
    const QDStringUtil::format_map_t epoch{{"datetime", "0"}};
    EXPECT_EQ(fmt("[weekday,datetime,utc]", epoch, 1), "Thu");
    EXPECT_EQ(fmt("[month,datetime,utc] [year,datetime,utc]", epoch, 2), "Jan 1970");
    // Local time has an empty label. The fixture chose standard time, hence PST; after the switch
    // to daylight time below, the label is PDT.
    EXPECT_EQ(fmt("[timezone,datetime,utc]|[timezone,datetime,local]|[timezone,datetime,pacific]", epoch, 3),
              "GMT||PST");
    QDStringOps::setupDatetimeInfo(true);
    QDStringOps::sLocalTimeOffset = 3600;
    EXPECT_EQ(fmt("[timezone,datetime,slt]", epoch, 1), "PDT");
    EXPECT_EQ(fmt("[timezone,datetime]", epoch, 1), "PDT");

    // 32700 seconds are 9 hours and 5 minutes. The local offset of 3600 is subtracted, which gives
    // 08:05.
    const QDStringUtil::format_map_t nine_five{{"datetime", "32700"}};
    EXPECT_EQ(fmt("[hour12,datetime,utc]:[min,datetime,utc] [hour24,datetime,utc]", nine_five, 3), "9:05 09");
    // Times before the zone offset clamp to the epoch.
    EXPECT_EQ(fmt("[hour,datetime,local]:[min,datetime,local]", nine_five, 2), "08:05");
    EXPECT_EQ(fmt("[hour,datetime,local] [mthnum,datetime,local]", epoch, 2), "00 01");
    EXPECT_EQ(fmt("[year,datetime]", epoch, 1), "1970");
    // 864000 seconds are ten whole days after 1 January, so the day is the 11th.
    EXPECT_EQ(fmt("[sday,datetime,utc]", {{"datetime", "864000"}}, 1), "11");
}

TEST_F(QDStringFormatTest, DateFallbacksAndFailures)
{
    // Six names don't make a week, so the list isn't used and the English name appears.
    QDStringOps::setupWeekDaysNames("a:b:c:d:e:f");
    const QDStringUtil::format_map_t epoch{{"datetime", "0"}};
    EXPECT_EQ(fmt("[weekday,datetime,utc]", epoch, 1), "Thursday");
    EXPECT_EQ(fmt("[ampm,datetime,utc]", epoch, 1), "AM");
    QDStringOps::sAM = "vorm.";
    QDStringOps::sPM = "nachm.";
    // 43200 seconds is noon, the first second that counts as PM.
    EXPECT_EQ(fmt("[ampm,datetime,utc]", {{"datetime", "43200"}}, 1), "nachm.");
    QDStringOps::setupDayFormat("the [MDAY].");
    EXPECT_EQ(fmt("[day,datetime,utc]", epoch, 1), "the 1.");

    // A missing or non-numeric datetime leaves the placeholder as it is and counts nothing.
    EXPECT_EQ(fmt("[day,datetime,utc]", {}, 0), "[day,datetime,utc]");
    EXPECT_EQ(fmt("[day,datetime,utc]", {{"datetime", "soon"}}, 0), "[day,datetime,utc]");
    EXPECT_EQ(fmt("[nosuch,datetime,utc]", epoch, 0), "[nosuch,datetime,utc]");
}

TEST_F(QDStringFormatTest, StructuredValueSubstitutions)
{
    QDSD args = QDSD::emptyMap();
    args["NAME"] = "Bob";
    args["[COUNT]"] = 3;
    std::string text = "[NAME] has [COUNT] at [hour24,datetime,utc]";
    // The third substitution is the time: these args hold no datetime, yet it is formatted as hour
    // 00, unlike the string map case, which leaves the placeholder alone.
    EXPECT_EQ(QDStringUtil::format(text, args), 3);
    EXPECT_EQ(text, "Bob has 3 at 00");

    text = "[NAME]";
    EXPECT_EQ(QDStringUtil::format(text, QDSD("not a map")), 0);
    EXPECT_EQ(text, "[NAME]");
}

TEST(QDStringOps, ReadableNumbers)
{
    // 1234567 / 1000000 is 1.234567, shown with two decimals. The unit follows the magnitude, so
    // -1500 gets K and keeps its sign.
    EXPECT_EQ(QDStringOps::getReadableNumber(1234567), "1.23M");
    EXPECT_EQ(QDStringOps::getReadableNumber(-1500), "-1.50K");
    EXPECT_EQ(QDStringOps::getReadableNumber(999), "999.00");
    EXPECT_EQ(QDStringOps::getReadableNumber(2.5e9), "2.50B");
}

TEST(QDStringOps, DatetimeCodesAndNameListsAreReplacedWhole)
{
    QDStringOps::setupDatetimeInfo(false);
    EXPECT_EQ(QDStringOps::datetimeToCodes.size(), 17u);
    EXPECT_EQ(QDStringOps::datetimeToCodes["sday"], "%-d");
    // Eight hours in seconds, the standard time offset selected by passing false.
    EXPECT_EQ(QDStringOps::sPacificTimeOffset, 28800);
    QDStringOps::setupMonthShortNames("a:b");
    QDStringOps::setupMonthShortNames("c");
    EXPECT_EQ(QDStringOps::sMonthShortList, (std::vector<std::string>{"c"}));
    // The list is static and no fixture clears it for this test.
    QDStringOps::sMonthShortList.clear();
}
}
