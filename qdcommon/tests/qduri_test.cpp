/*
 * Pins down how URIs are parsed, escaped, split into path segments and query maps, and built from
 * a prefix, a path and a query. The text of a URI keeps its escapes, while its path and query
 * accessors return decoded text, so many cases check both forms. Several tests feed the result of
 * one operation to its inverse to show that nothing is lost. Others compare captured log messages
 * word for word, so a change in logging breaks them too.
 */
#include "qduri.h"

#include "qdlogcapture.h"
#include "qdsd.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <vector>

namespace
{

// One row of expected results; an empty string means that the accessor returns nothing for that
// part.
struct UriParts
{
    const char* text;
    const char* scheme;
    const char* authority;
    const char* host;
    const char* path;
    const char* query;
};

TEST(QDURITest, ParsesIntoParts)
{
    const UriParts cases[] = {
        {"", "", "", "", "", ""},
        {"abc", "", "", "", "", ""},
        {"a/b:c", "a/b", "", "", "", ""},
        {"http://h:80/a%20b/c?x=1&y", "http", "h:80", "h", "/a b/c", "x=1&y"},
        {"http://h", "http", "h", "h", "", ""},
        {"http://h?x", "http", "h", "h", "", "x"},
        {"https://u:p@h:80/p?q?r", "https", "u:p@h:80", "h", "/p", "q?r"},
        {"vantomere://[::1]:80/", "vantomere", "[::1]:80", "[", "/", ""},
        {"x-grid-location-info://g%41/r", "x-grid-location-info", "gA", "gA", "/r", ""},
        {"ftp://", "ftp", "", "", "", ""},
        {"about:blank?x", "about", "", "", "blank", "x"},
        {"HTTP://h/a", "HTTP", "", "", "", ""},
        {"http:h/a", "http", "", "", "", ""},
        {"urn:x?y", "urn", "", "", "", ""},
        {"mailto:a@b", "mailto", "", "", "", ""},
        {":x", "", "", "", "", ""},
    };
    for (const UriParts& c : cases)
    {
        SCOPED_TRACE(c.text);
        const QDURI uri(c.text);
        // The text comes back as given, even where no part could be parsed.
        EXPECT_EQ(c.text, uri.asString());
        EXPECT_EQ(c.scheme, uri.scheme());
        EXPECT_EQ(c.authority, uri.authority());
        EXPECT_EQ(c.host, uri.hostName());
        EXPECT_EQ(c.path, uri.path());
        EXPECT_EQ(c.query, uri.query());
    }

    const QDURI empty;
    EXPECT_EQ("", empty.asString());
    EXPECT_EQ("", empty.scheme());
    EXPECT_EQ("", empty.path());
}

TEST(QDURITest, ComparesByText)
{
    const QDURI parsed("http://h/a");
    const QDURI built = QDURI::buildHTTP("h", QDSD("a"));
    EXPECT_FALSE(parsed != built);
    EXPECT_TRUE(parsed != QDURI("http://h/b"));
    // Comparison is by exact text, so even the case of the host makes two URIs differ.
    EXPECT_TRUE(QDURI("http://H/a") != parsed);
}

TEST(QDURITest, Unescape)
{
    // A percent sign whose next character is not a hex digit is kept along with that character,
    // which is why "%%41" is not decoded. An escape cut off by the end of the text is dropped:
    // "a%4" gives "a". A plus sign is not turned into a space.
    const std::pair<std::string, std::string> cases[] = {
        {"%41%4a", "AJ"}, {"%zz", "%zz"},         {"%4g", std::string("\x40") + "g"},
        {"a%", "a"},      {"a%4", "a"},           {"a+b", "a+b"},
        {"%%41", "%%41"}, {"%C3%A9", "\xC3\xA9"}, {"%00x", std::string("\0x", 2)},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
    {
        EXPECT_EQ(out, QDURI::unescape(in)) << in;
    }
}

TEST(QDURITest, EscapeWithUnreserved)
{
    EXPECT_EQ("%20%2F%C3%A9", QDURI::escape(" /\xC3\xA9"));
    EXPECT_EQ("-._~AZaz09", QDURI::escape("-._~AZaz09"));
    // The explicit length keeps the NUL in the string. The 0xFF byte must give two digits even
    // where char is signed.
    EXPECT_EQ("%0A%00%FF", QDURI::escape(std::string("\n\0\xFF", 3)));
    EXPECT_EQ("", QDURI::escape(""));

    std::string all;
    // The counter is an int because a char could not reach 256 to end the loop.
    for (int c = 0; c < 256; ++c)
    {
        all += static_cast<char>(c);
    }
    EXPECT_EQ(all, QDURI::unescape(QDURI::escape(all)));
}

TEST(QDURITest, EscapeWithAllowedSetGivesTheSameResultEitherWay)
{
    // Short text takes the linear search, long text the sorted copy; a caller's
    // sorted set is searched as given.
    const std::string allowed = "zba/";
    const std::string shortText = "a/c";
    const std::string longText = "ab/z y%c/ab/z y%c";
    // The given set replaces the default one, so even an ordinary letter such as c is escaped when
    // it is not listed.
    EXPECT_EQ("a/%63", QDURI::escape(shortText, allowed));
    EXPECT_EQ("ab/z%20%79%25%63/ab/z%20%79%25%63", QDURI::escape(longText, allowed));
    // The flag promises that the set is already in byte order, as "/abz" is.
    EXPECT_EQ("ab/z%20%79%25%63/ab/z%20%79%25%63", QDURI::escape(longText, "/abz", true));
    EXPECT_EQ("%61%62", QDURI::escape("ab", ""));
}

TEST(QDURITest, EncodeCharacterLeavesStreamInPlainDecimal)
{
    std::ostringstream out;
    // Unusual settings are applied first, to show that encoding replaces them: the 255 below is
    // padded with a space, not an asterisk, and printed in decimal.
    out << std::hex << std::uppercase << std::setfill('*');
    QDURI::encodeCharacter(out, ':');
    QDURI::encodeCharacter(out, '\xE9');
    out << std::setw(4) << 255;
    EXPECT_EQ("%3A%E9 255", out.str());
}

TEST(QDURITest, EscapePathAndData)
{
    // Base64 data pass through untouched, spaces included. Other data have their spaces escaped
    // but keep existing percent signs, so "%20" is not escaped twice. In ordinary text the
    // question mark and the hash stay as separators.
    const std::pair<std::string, std::string> cases[] = {
        {"data:image/png;base64,iVB OR==", "data:image/png;base64,iVB OR=="},
        {"data:text/plain,a b%20", "data:text/plain,a%20b%20"},
        {"data:text/plain;a b", "data:text/plain;a%20b"},
        {"data:a b", "data:a%20b"},
        {"h/a b?x=1 2#f g", "h/a%20b?x=1%202#f%20g"},
        {"a b", "a%20b"},
        {"a;b c", "a;b%20c"},
        {"a#b?c d", "a#b?c%20d"},
        {"p?\"q\xC3\xA9", "p?%22q%C3%A9"},
        {"http://h/\"x\"", "http://h/%22x%22"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
    {
        EXPECT_EQ(out, QDURI::escapePathAndData(in)) << in;
    }
}

TEST(QDURITest, PathArraySplitsEscapedSegments)
{
    const QDSD segments = QDURI("http://h:80/a%20b/c?x=1&y").pathArray();
    ASSERT_TRUE(segments.isArray());
    ASSERT_EQ(2u, segments.size());
    // Segments keep their escapes, unlike the decoded result of path().
    EXPECT_EQ("a%20b", segments[0].asString());
    EXPECT_EQ("c", segments[1].asString());

    // Empty segments between or after slashes are dropped, leaving just a and b.
    const QDSD skipped = QDURI("http://h//a///b/").pathArray();
    ASSERT_EQ(2u, skipped.size());
    EXPECT_EQ("b", skipped[1].asString());

    // With no segments left the result is undefined, not an empty array.
    EXPECT_TRUE(QDURI("http://h").pathArray().isUndefined());
    EXPECT_TRUE(QDURI("http://h///").pathArray().isUndefined());
}

TEST(QDURITest, QueryMapOfUri)
{
    // Must exist before the call, since the exact sequence of messages is part of what is checked.
    qdtest::LogCapture capture;
    const QDSD query = QDURI("http://h:80/a%20b/c?x=1&y").queryMap();
    const std::vector<std::string> expected = {"QDURI::queryMap query params: x=1&y",
                                               "inserting key x value 1", "inserting key y value true"};
    EXPECT_EQ(expected, capture.messages());
    ASSERT_TRUE(query.isMap());
    EXPECT_EQ(2u, query.size());
    EXPECT_TRUE(query["x"].isString());
    EXPECT_EQ("1", query["x"].asString());
    // A name without an equals sign becomes boolean true, whereas a given value stays a string.
    EXPECT_TRUE(query["y"].isBoolean());
    EXPECT_TRUE(query["y"].asBoolean());
}

TEST(QDURITest, QueryMapParsesPairs)
{
    // Empty pairs are skipped and a repeated name keeps its last value, so a ends as "2". Each
    // pair is split at its first equals sign before decoding: "c%3Dd=e%26f=g" gives the name "c=d"
    // and the value "e&f=g". The names left are a, b, the empty one and "c=d", four in all.
    const QDSD query = QDURI::queryMap("a=1&&b&=z&a=2&c%3Dd=e%26f=g");
    ASSERT_TRUE(query.isMap());
    EXPECT_EQ(4u, query.size());
    EXPECT_EQ("2", query["a"].asString());
    EXPECT_TRUE(query["b"].isBoolean());
    EXPECT_EQ("z", query[""].asString());
    EXPECT_EQ("e&f=g", query["c=d"].asString());

    // Without any pair the result is an empty array, so a caller that tests for a map gets false.
    for (const char* noPairs : {"", "&", "&&&"})
    {
        const QDSD none = QDURI::queryMap(noPairs);
        EXPECT_TRUE(none.isArray()) << noPairs;
        EXPECT_EQ(0u, none.size()) << noPairs;
    }
}

TEST(QDURITest, QueryMapOfAMegabyteOfPairs)
{
    // Each pair is taken where it lies; walking from the front of a shrinking
    // copy made this input take about a minute.
    std::string query;
    for (int i = 0; i < 250000; ++i)
    {
        query += "a=b&";
    }
    query += "last=1";
    const QDSD map = QDURI::queryMap(query);
    ASSERT_TRUE(map.isMap());
    // The 250000 equal names collapse into one entry, which leaves a and last.
    EXPECT_EQ(2u, map.size());
    EXPECT_EQ("b", map["a"].asString());
    EXPECT_EQ("1", map["last"].asString());
}

TEST(QDURITest, MapToQueryString)
{
    QDSD map;
    map["b"] = "2";
    map["a"] = "x y";
    map["c"] = QDSD();
    // Entries come out ordered by name, and an undefined value leaves the bare name.
    EXPECT_EQ("?a=x%20y&b=2&c", QDURI::mapToQueryString(map));

    QDSD special;
    special["a=b"] = "a=b&c";
    special["n"] = 5;
    // An equals sign is escaped in a name but not in a value, which still reads back correctly
    // because parsing splits at the first one.
    EXPECT_EQ("?a%3Db=a=b%26c&n=5", QDURI::mapToQueryString(special));

    EXPECT_EQ("", QDURI::mapToQueryString(QDSD::emptyMap()));
    EXPECT_EQ("", QDURI::mapToQueryString(QDSD("a=b")));
    EXPECT_EQ("", QDURI::mapToQueryString(QDSD()));
}

TEST(QDURITest, QueryStringRoundTrip)
{
    QDSD map;
    map["name with space"] = "v&a=l/u?e";
    map["\xC3\xA9"] = "+";
    // Drops the leading question mark, which would otherwise become part of the first name.
    const QDSD back = QDURI::queryMap(QDURI::mapToQueryString(map).substr(1));
    ASSERT_EQ(2u, back.size());
    EXPECT_EQ("v&a=l/u?e", back["name with space"].asString());
    EXPECT_EQ("+", back["\xC3\xA9"].asString());
}

// One call of buildHTTP and the text it must give; the type held by path selects how the path is
// added.
struct BuildCase
{
    const char* prefix;
    QDSD path;
    const char* text;
};

TEST(QDURITest, BuildHTTPWithPath)
{
    QDSD array;
    array.append(QDSD("cap"));
    array.append(QDSD("a b"));
    // An empty last element produces the trailing slash.
    array.append(QDSD(""));
    QDSD single;
    single.append(QDSD("a"));
    QDSD mixed;
    mixed.append(QDSD(1));
    // A slash inside an array element is data and is escaped, while in a string path it separates
    // segments.
    mixed.append(QDSD("x/y"));

    const BuildCase cases[] = {
        {"h:12043", array, "http://h:12043/cap/a%20b/"},
        {"https://h/base", QDSD("x//y/"), "https://h/base/x/y/"},
        {"https://h/base", QDSD(""), "https://h/base"},
        {"https://h/base", QDSD("/"), "https://h/base/"},
        {"https://h/base", QDSD(), "https://h/base"},
        {"https://h/base", mixed, "https://h/base/1/x%2Fy"},
        {"wss://h/x", single, "wss:///a"},
        {"h/p q", QDSD(), "http://h%2Fp%20q"},
        {"h", QDSD("a:@b c"), "http://h/a:@b%20c"},
    };
    for (const BuildCase& c : cases)
    {
        SCOPED_TRACE(c.prefix);
        EXPECT_EQ(c.text, QDURI::buildHTTP(c.prefix, c.path).asString());
    }

    const QDURI built = QDURI::buildHTTP("h:12043", array);
    EXPECT_EQ("http", built.scheme());
    EXPECT_EQ("h:12043", built.authority());
    EXPECT_EQ("h", built.hostName());
    EXPECT_EQ("/cap/a b/", built.path());
}

TEST(QDURITest, BuildHTTPIgnoresOtherPathTypes)
{
    const std::pair<QDSD, const char*> cases[] = {
        {QDSD(true), "type1"}, {QDSD(5), "type2"}, {QDSD(1.5), "type3"}, {QDSD::emptyMap(), "type9"}};
    for (const auto& [path, type] : cases)
    {
        // A fresh capture for each case, so that exactly one message is expected each time.
        qdtest::LogCapture capture;
        EXPECT_EQ("https://h/base", QDURI::buildHTTP("https://h/base", path).asString());
        EXPECT_EQ(
            std::vector<std::string>{
                std::string("Valid path arguments to buildHTTP are array, string, or undef, you passed ") +
                type},
            capture.messages());
    }
}

TEST(QDURITest, BuildHTTPWithQuery)
{
    // Without a query argument the prefix's query is still reported by query(), though the text
    // does not show it.
    const QDURI kept = QDURI::buildHTTP("https://h/cap?k=v", QDSD("x"));
    EXPECT_EQ("https://h/cap/x", kept.asString());
    EXPECT_EQ("k=v", kept.query());

    QDSD query;
    query["a"] = "1 2";
    query["b"] = QDSD();
    const QDURI replaced = QDURI::buildHTTP("https://h/cap?k=v", QDSD("x"), query);
    EXPECT_EQ("https://h/cap/x?a=1%202&b", replaced.asString());
    EXPECT_EQ("a=1 2&b", replaced.query());
    EXPECT_EQ("/cap/x", replaced.path());

    // Passing a query without usable entries differs from passing none: the prefix's own query is
    // removed.
    for (const QDSD& none : {QDSD::emptyMap(), QDSD("a=b"), QDSD()})
    {
        const QDURI bare = QDURI::buildHTTP("https://h/cap?k=v", QDSD(), none);
        EXPECT_EQ("https://h/cap", bare.asString());
        EXPECT_EQ("", bare.query());
    }
}

} // namespace
