/*
 * Checks the helper functions around QDSD values: packing numbers and addresses into binaries,
 * printing, matching against a prototype, deep comparison, drilling along paths, filtered copying
 * and conversion to argument types. Several tests push a table of labelled rows through one
 * helper, and SCOPED_TRACE names the row when an expectation fails. Expected texts are exact, down
 * to whitespace and buffer lengths, so a change of output format shows up here. The copy tests
 * compare impl() pointers as well as contents, because equal contents alone cannot tell a shared
 * value from a copied one.
 */
#include "qdsdutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "qdlogcapture.h"

namespace
{
// Lets a table row spell a binary as a braced list. An int constant outside 0 to 255 would be a
// narrowing conversion there and does not compile; bytes({}) gives an empty binary.
QDSD::Binary bytes(std::initializer_list<std::uint8_t> list)
{
    return QDSD::Binary(list);
}
} // namespace

TEST(QDSDUtil, NumbersPackBigEndian)
{
    // The most significant byte comes first whatever the byte order of the host, so 0x01020304
    // becomes 1, 2, 3, 4.
    EXPECT_EQ(qd_sd_from_U32(0x01020304u).asBinary(), bytes({1, 2, 3, 4}));
    EXPECT_EQ(qd_sd_from_U64(0x0102030405060708ull).asBinary(), bytes({1, 2, 3, 4, 5, 6, 7, 8}));

    struct Case
    {
        const char* label;
        QDSD value;
        std::uint32_t u32;
        std::uint64_t u64;
    };
    // Reading uses the leading bytes and ignores the rest: nine bytes still give a 64-bit value
    // without the final 9, and seven bytes give 0x01020304 as 32 bits but 0 as 64 bits. Too few
    // bytes, or a value that is not binary, give 0, so a caller cannot tell failure from a packed
    // zero. The string of eight digits shows that text is not read as raw bytes.
    const Case cases[] = {
        {"four bytes", QDSD(bytes({0xde, 0xad, 0xbe, 0xef})), 0xdeadbeefu, 0},
        {"eight bytes", QDSD(bytes({1, 2, 3, 4, 5, 6, 7, 8})), 0x01020304u, 0x0102030405060708ull},
        {"nine bytes", QDSD(bytes({0xff, 0, 0, 0, 0, 0, 0, 1, 9})), 0xff000000u, 0xff00000000000001ull},
        {"seven bytes", QDSD(bytes({1, 2, 3, 4, 5, 6, 7})), 0x01020304u, 0},
        {"three bytes", QDSD(bytes({1, 2, 3})), 0, 0},
        {"not binary", QDSD("12345678"), 0, 0},
        {"undefined", QDSD(), 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(qd_U32_from_sd(c.value), c.u32);
        EXPECT_EQ(qd_U64_from_sd(c.value), c.u64);
    }
    // Both round-trip values have the top bit set, so sign extension while the bytes are joined
    // would be noticed.
    EXPECT_EQ(qd_U32_from_sd(qd_sd_from_U32(0xfedcba98u)), 0xfedcba98u);
    EXPECT_EQ(qd_U64_from_sd(qd_sd_from_U64(0xfedcba9876543210ull)), 0xfedcba9876543210ull);
}

TEST(QDSDUtil, AddressesKeepMemoryOrder)
{
    const std::uint8_t octets[4] = {10, 0, 0, 1};
    std::uint32_t address;
    // Copying the octets keeps them in memory order, as the address helpers expect. On a
    // little-endian host the integer is then 0x0100000a, which qd_sd_from_U32 would pack as 1, 0,
    // 0, 10 instead of 10, 0, 0, 1.
    std::memcpy(&address, octets, 4);
    QDSD packed = qd_sd_from_ipaddr(address);
    EXPECT_EQ(packed.asBinary(), bytes({10, 0, 0, 1}));
    EXPECT_EQ(qd_ipaddr_from_sd(packed), address);
    EXPECT_EQ(qd_ipaddr_from_sd(QDSD(bytes({10, 0, 0}))), 0u);
}

TEST(QDSDUtil, PrintsXmlAndNotation)
{
    QDSD map = qdsd::map("a", 1);
    EXPECT_STREQ(qd_print_sd(map), "<qdsd><map><key>a</key><integer>1</integer></map></qdsd>\n");
    // The key sits at the same depth as its map tag while the value is one step deeper, and the
    // test pins that layout.
    EXPECT_STREQ(qd_pretty_print_sd(map),
                 "<qdsd>\n    <map>\n    <key>a</key>\n        <integer>1</integer>\n    </map>\n</qdsd>\n");
    // Notation marks the type of a number with a letter, r for a real here. The warnings checked
    // in the bad step test use the same form.
    EXPECT_EQ(qd_stream_notation_sd(qdsd::map("a", 0.5)), "{'a':r0.5}");

    // Long output is cut to fit the buffers.
    QDSD big(std::string(200000, 'x'));
    // 10239 characters and the terminating NUL fill 10240 bytes, and the 102399 of the pretty
    // printer fill 102400. The 200000 characters of input exceed both.
    EXPECT_EQ(std::strlen(qd_print_sd(big)), 10239u);
    // The two opening tags take 14 characters, which leaves 16 of the text; the cut therefore
    // falls at the end and the start is intact.
    EXPECT_EQ(std::string(qd_print_sd(big), 30), "<qdsd><string>xxxxxxxxxxxxxxxx");
    EXPECT_EQ(std::strlen(qd_pretty_print_sd(big)), 102399u);
}

TEST(QDSDUtil, MatchesReportsFirstMismatch)
{
    const std::string op = " required instead of ";
    // Only the types and keys of a prototype count, not its values, so 0 merely asks for something
    // usable as an integer.
    QDSD intProto = qdsd::map("a", 0);
    QDSD pairProto = qdsd::array(0, 0);
    struct Case
    {
        const char* label;
        QDSD prototype;
        QDSD data;
        // Leads the message for a mismatch at the top level, as in "top: Map required instead of
        // Integer". Further down only the innermost step is named: with "outer" the second array
        // element reports "[1]: ...", and the path m, 0, k reports just "['k']: ...".
        std::string pfx;
        // An empty string means the data matches.
        std::string expected;
    };
    // Missing keys are listed in sorted order, so z, b, m with only m present reports "b, z". An
    // array must have at least as many elements as its prototype; extra elements and extra map
    // keys are accepted. Scalars allow the conversions named in the message, which is why "5"
    // passes for an integer but an integer does not pass for a UUID.
    const Case cases[] = {
        {"undefined prototype", QDSD(), qdsd::array(1), "", ""},
        {"string for integer", intProto, qdsd::map("a", "5"), "", ""},
        {"extra keys ignored", intProto, qdsd::map("a", 1.5, "b", 2), "", ""},
        {"missing key", intProto, QDSD::emptyMap(), "", "Map missing keys: a"},
        {"missing keys in order", qdsd::map("z", 0, "b", 0, "m", 0), qdsd::map("m", 0), "",
         "Map missing keys: b, z"},
        {"array for integer", intProto, qdsd::map("a", QDSD::emptyArray()), "",
         "['a']: Integer (or Boolean, Real, String)" + op + "Array"},
        {"map expected", intProto, QDSD(3), "top", "top: Map" + op + "Integer"},
        {"array expected", pairProto, QDSD(), "", "Array" + op + "Undefined"},
        {"short array", pairProto, qdsd::array(1), "", "Array size 2" + op + "Array size 1"},
        {"long array", pairProto, qdsd::array(1, 2, 3), "", ""},
        {"element mismatch drops outer prefix", pairProto, qdsd::array(1, QDSD::emptyMap()), "outer",
         "[1]: Integer (or Boolean, Real, String)" + op + "Map"},
        {"nested path", qdsd::map("m", qdsd::array(qdsd::map("k", "s"))),
         qdsd::map("m", qdsd::array(qdsd::map("k", QDSD(bytes({1}))))), "",
         "['k']: String (or Boolean, Integer, Real, UUID, Date, URI)" + op + "Binary"},
        {"uuid from string", QDSD(QDUUID()), QDSD("x"), "", ""},
        {"uuid from integer", QDSD(QDUUID()), QDSD(1), "p", "p: UUID (or String)" + op + "Integer"},
        {"binary accepts nothing else", QDSD(bytes({})), QDSD(""), "", "Binary" + op + "String"},
        {"binary matches binary", QDSD(bytes({})), QDSD(bytes({1})), "", ""},
        {"undefined data", QDSD(true), QDSD(), "", "Boolean (or Integer, Real, String)" + op + "Undefined"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(qdsd_matches(c.prototype, c.data, c.pfx), c.expected);
    }
}

TEST(QDSDUtil, EqualsComparesDeeplyWithRealTolerance)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QDUUID id("01234567-89ab-cdef-0123-456789abcdef");
    struct Case
    {
        const char* label;
        QDSD a;
        QDSD b;
        // Tolerance for reals in bits of fraction, with -1 asking for exact equality. The
        // difference of 0.25 between 0.5 and 0.75 passes at 2 bits, a step of 1/4, and fails at 3
        // bits, a step of 1/8. A whole difference of 1 fails even at 0 bits.
        int bits;
        bool equal;
    };
    // Types are not converted, so integer 1 differs from real 1.0 and a UUID differs from its own
    // text. NaN equals nothing, itself included. The tolerance reaches into nested containers, as
    // the "maps" row shows. The difference of 2e300 fits no integer type, so a comparison that
    // casts it to one would be undefined.
    const Case cases[] = {
        {"integer against real", QDSD(1), QDSD(1.0), -1, false},
        {"within 2 bits", QDSD(0.5), QDSD(0.75), 2, true},
        {"outside 3 bits", QDSD(0.5), QDSD(0.75), 3, false},
        {"exact reals", QDSD(0.1), QDSD(0.1), -1, true},
        {"inexact reals exact mode", QDSD(0.5), QDSD(0.75), -1, false},
        {"difference of one", QDSD(1.0), QDSD(2.0), 0, false},
        {"huge difference", QDSD(1e300), QDSD(-1e300), 0, false},
        {"nan", QDSD(nan), QDSD(nan), -1, false},
        {"nan with bits", QDSD(nan), QDSD(nan), 4, false},
        {"undefined", QDSD(), QDSD(), -1, true},
        {"booleans", QDSD(true), QDSD(false), -1, false},
        {"strings", QDSD("a"), QDSD("a"), -1, true},
        {"string against uuid text", QDSD(id.asString()), QDSD(id), -1, false},
        {"uuids", QDSD(id), QDSD(id), -1, true},
        {"dates", QDSD(QDDate(1.5)), QDSD(QDDate(1.5)), -1, true},
        {"different dates", QDSD(QDDate(1.5)), QDSD(QDDate(2.5)), -1, false},
        {"uris", QDSD(QDURI("http://a/b")), QDSD(QDURI("http://a/b")), -1, true},
        {"different uris", QDSD(QDURI("http://a/b")), QDSD(QDURI("http://a/c")), -1, false},
        {"binaries", QDSD(bytes({1, 2})), QDSD(bytes({1, 2})), -1, true},
        {"binary lengths", QDSD(bytes({1, 2})), QDSD(bytes({1})), -1, false},
        {"maps", qdsd::map("a", 1, "b", qdsd::array(0.5)), qdsd::map("b", qdsd::array(0.75), "a", 1), 2, true},
        {"map keys differ", qdsd::map("a", 1), qdsd::map("b", 1), -1, false},
        {"map sizes differ", qdsd::map("a", 1), qdsd::map("a", 1, "b", 1), -1, false},
        {"arrays", qdsd::array(1, "x"), qdsd::array(1, "x"), -1, true},
        {"array order", qdsd::array(1, 2), qdsd::array(2, 1), -1, false},
        {"empty map against empty array", QDSD::emptyMap(), QDSD::emptyArray(), -1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(qdsd_equals(c.a, c.b, c.bits), c.equal);
        // The result must not depend on argument order; a map comparison that only looked up the
        // keys of the first map would pass one way and fail the other.
        EXPECT_EQ(qdsd_equals(c.b, c.a, c.bits), c.equal);
    }
}

TEST(QDSDUtil, DrillFollowsPaths)
{
    QDSD blob = QDSD::emptyMap();
    // A string step selects a map key and an integer step an array index, so this path means
    // element 2 of the array under "a".
    QDSD path = qdsd::array("a", 2);
    // Reading a path that does not exist gives undefined and must not create it, hence the size
    // check after it.
    EXPECT_TRUE(qdsd::drill(blob, path).isUndefined());
    EXPECT_EQ(blob.size(), 0u);

    // Unlike drill, drill_ref builds what is missing: "a" becomes an array of three elements, with
    // 0 and 1 undefined, and the returned reference is the element at 2. Assigning to it changes
    // blob itself.
    QDSD& leaf = qdsd::drill_ref(blob, path);
    leaf = "leaf";
    ASSERT_TRUE(blob["a"].isArray());
    EXPECT_EQ(blob["a"].size(), 3u);
    EXPECT_TRUE(blob["a"][0].isUndefined());
    EXPECT_EQ(blob["a"][2].asString(), "leaf");
    EXPECT_EQ(qdsd::drill(blob, path).asString(), "leaf");

    // A single key is the same as a path of one key; undefined is no step.
    EXPECT_EQ(&qdsd::drill_ref(blob, QDSD("a")), &blob["a"]);
    EXPECT_EQ(&qdsd::drill_ref(blob, QDSD()), &blob);
    EXPECT_EQ(qdsd::drill(blob, QDSD()).size(), 1u);

    // Read-only steps into the wrong kind of container find nothing.
    EXPECT_TRUE(qdsd::drill(blob, qdsd::array("a", "k")).isUndefined());
    // An integer step applied to a map, then an index below the range and one just past the end of
    // the three elements.
    EXPECT_TRUE(qdsd::drill(blob, qdsd::array(0)).isUndefined());
    EXPECT_TRUE(qdsd::drill(blob, qdsd::array("a", -1)).isUndefined());
    EXPECT_TRUE(qdsd::drill(blob, qdsd::array("a", 3)).isUndefined());
    // The failed reads have neither turned the array into another type nor made it grow.
    EXPECT_TRUE(blob["a"].isArray());
    EXPECT_EQ(blob["a"].size(), 3u);
}

TEST(QDSDUtil, DrillWithBadStepWarnsAndChangesNothing)
{
    qdtest::LogCapture log;
    QDSD blob = qdsd::map("a", 1);
    // The first step is valid and only the second is bad. The whole path has to be checked before
    // anything is created, or blob would be left with a stray "b".
    QDSD path = qdsd::array("b", 1.5);

    QDSD& scratch = qdsd::drill_ref(blob, path);
    EXPECT_TRUE(scratch.isUndefined());
    // The reference returned for a bad path lies outside blob, so this write is lost. The next bad
    // call must give undefined again and not the leftover "ignored".
    scratch = "ignored";
    EXPECT_FALSE(blob.has("b"));
    EXPECT_EQ(blob.size(), 1u);
    EXPECT_TRUE(qdsd::drill_ref(blob, path).isUndefined());
    // A lone value counts as a path of one step, so the message names path[0].
    EXPECT_TRUE(qdsd::drill(blob, QDSD(true)).isUndefined());

    // The warning shows the container and the path in notation, and the step index counts from 0.
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "drill({'a':i1}, ['b',r1.5]): path[1] bad type Real"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "): path[0] bad type Boolean"));
}

TEST(QDSDUtil, FiltersSelectKeys)
{
    QDSD value = qdsd::map("a", 1, "b", 2, "k", qdsd::map("a", 3, "k", 4));
    // Joins the keys in iteration order, which is sorted. With one-letter keys the result reads
    // unambiguously, such as "abk".
    auto keys = [](const QDSD& map) {
        std::string out;
        for (auto it = map.beginMap(); it != map.endMap(); ++it)
        {
            out += it->first;
        }
        return out;
    };
    struct Case
    {
        const char* label;
        QDSD filter;
        std::string top;
    };
    // A filter that is not a map keeps everything. In a map filter a listed key follows its own
    // value, "*" decides for the keys not listed, and without "*" those are dropped. With "*" true
    // and "k" false, a and b stay and k goes.
    const Case cases[] = {
        {"undefined keeps all", QDSD(), "abk"},
        {"non-map keeps all", QDSD(false), "abk"},
        {"star but k", qdsd::map("*", true, "k", false), "ab"},
        {"only a", qdsd::map("a", true), "a"},
        {"empty map keeps nothing", QDSD::emptyMap(), ""},
        {"false star", qdsd::map("*", false, "b", 1), "b"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(keys(qdsd_clone(value, c.filter)), c.top);
        EXPECT_EQ(keys(qdsd_shallow(value, c.filter)), c.top);
    }

    // The clone filters every level; the shallow copy only the top.
    QDSD filter = qdsd::map("a", true, "k", true);
    EXPECT_EQ(keys(qdsd_clone(value, filter)["k"]), "ak");
    // A filter with only k tells the two apart: the clone also drops the inner a, while the
    // shallow copy hands over the inner map whole.
    filter = qdsd::map("k", true);
    EXPECT_EQ(keys(qdsd_clone(value, filter)["k"]), "k");
    EXPECT_EQ(keys(qdsd_shallow(value, filter)["k"]), "ak");
}

TEST(QDSDUtil, CloneSharesNothingShallowSharesMembers)
{
    QDSD original = qdsd::map("s", "text", "bin", QDSD(bytes({1, 2})), "list", qdsd::array(1, QDSD(QDUUID())),
                              "date", QDSD(QDDate(2.0)), "uri", QDSD(QDURI("a:b")), "u", QDSD());
    QDSD clone = qdsd_clone(original);
    EXPECT_TRUE(qdsd_equals(clone, original));
    EXPECT_NE(clone.impl(), original.impl());
    for (auto it = original.beginMap(); it != original.endMap(); ++it)
    {
        SCOPED_TRACE(it->first);
        // The entry "u" is undefined and is left out of the pointer comparison.
        if (it->second.isDefined())
        {
            EXPECT_NE(clone[it->first].impl(), it->second.impl());
        }
    }
    // The loop covers just the top level, so this looks one level deeper, inside the array.
    EXPECT_NE(clone["list"][0].impl(), original["list"][0].impl());

    QDSD shallow = qdsd_shallow(original);
    EXPECT_TRUE(qdsd_equals(shallow, original));
    // The outer map is new, but its members are the same objects as in the original.
    EXPECT_NE(shallow.impl(), original.impl());
    EXPECT_EQ(shallow["list"].impl(), original["list"].impl());

    QDSD array = qdsd::array("x", qdsd::array(1));
    EXPECT_TRUE(qdsd_equals(qdsd_clone(array), array));
    EXPECT_EQ(qdsd_shallow(array)[1].impl(), array[1].impl());
    EXPECT_EQ(qdsd_shallow(QDSD(5)).asInteger(), 5);
    EXPECT_TRUE(qdsd_clone(QDSD()).isUndefined());
}

TEST(QDSDUtil, ParamConvertsToArgumentTypes)
{
    const QDUUID id("01234567-89ab-cdef-0123-456789abcdef");
    // The fixed parameter types force each QDSDParam to convert implicitly at the call, as it
    // would when passed to an ordinary function.
    auto takeString = [](const std::string& s) { return s; };
    auto takeId = [](QDUUID u) { return u; };
    auto takeInt = [](int i) { return i; };
    auto takeReal = [](double d) { return d; };
    auto takeBool = [](bool b) { return b; };

    // The wrapper is a temporary that lives until the call is over, and the lambda returns a copy,
    // so no reference outlives it.
    EXPECT_EQ(takeString(QDSDParam<const std::string&>(QDSD(12))), "12");
    EXPECT_EQ(takeId(QDSDParam<QDUUID>(QDSD(id.asString()))), id);
    EXPECT_EQ(takeInt(QDSDParam<int>(QDSD("7"))), 7);
    EXPECT_EQ(takeReal(QDSDParam<double>(QDSD(2))), 2.0);
    EXPECT_TRUE(takeBool(QDSDParam<bool>(QDSD("x"))));
    // Asking for QDSD itself passes the value on with its type unchanged.
    QDSD passed = QDSDParam<QDSD>(qdsd::map("k", 1));
    EXPECT_TRUE(passed.isMap());
}
