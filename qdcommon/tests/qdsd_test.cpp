/*
 * Checks a variant value that can be undefined, a scalar, a map or an array. Reads convert between
 * types and fall back to defaults, while writes through a non-const value can change its kind,
 * create members or grow an array. Copies share one reference-counted implementation until one of
 * them is written, so many tests compare impl() pointers to see when sharing ends. The tests go
 * from scalar conversions and assignment to containers, copy-on-write, the builder helpers and the
 * allocation counters.
 */
#include "qdsd.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
QDSD::Binary bytes(std::initializer_list<std::uint8_t> list)
{
    return QDSD::Binary(list);
}

// Collects the keys in iteration order. The const reference selects the read-only iterators, so
// listing the keys does not write to the map.
std::vector<std::string> keysOf(const QDSD& map)
{
    std::vector<std::string> keys;
    for (auto it = map.beginMap(); it != map.endMap(); ++it)
    {
        keys.push_back(it->first);
    }
    return keys;
}
} // namespace

TEST(QDSD, UndefinedValueAnswersDefaults)
{
    const QDSD undef;
    EXPECT_EQ(undef.type(), QDSD::TypeUndefined);
    EXPECT_TRUE(undef.isUndefined());
    EXPECT_FALSE(undef.asBoolean());
    EXPECT_EQ(undef.asInteger(), 0);
    EXPECT_EQ(undef.asReal(), 0.0);
    EXPECT_EQ(undef.asString(), "");
    EXPECT_EQ(undef.asStringRef(), "");
    EXPECT_TRUE(undef.asUUID().isNull());
    EXPECT_EQ(undef.asDate().secondsSinceEpoch(), 0.0);
    EXPECT_EQ(undef.asURI().asString(), "");
    EXPECT_TRUE(undef.asBinary().empty());
    EXPECT_EQ(undef.size(), 0u);
    EXPECT_FALSE(undef.has("a"));
    EXPECT_TRUE(undef.get("a").isUndefined());
    EXPECT_TRUE(undef.get(0).isUndefined());
    // The value is const, so these lookups take the reading form of the operator and can't create
    // a member as the writable form does.
    EXPECT_TRUE(undef["a"].isUndefined());
    EXPECT_TRUE(undef[0].isUndefined());
    EXPECT_EQ(undef.beginMap(), undef.endMap());
    EXPECT_EQ(undef.beginArray(), undef.endArray());
    // Reading never turns it into a container.
    EXPECT_TRUE(undef.isUndefined());
}

TEST(QDSD, TypeNames)
{
    const char* names[] = {"Undefined", "Boolean", "Integer", "Real", "String", "UUID",
                           "Date",      "URI",     "Binary",  "Map",  "Array"};
    for (int t = 0; t < 11; ++t)
    {
        EXPECT_EQ(QDSD::typeString(static_cast<QDSD::Type>(t)), names[t]);
    }
    // A number outside the enumeration gives a text containing that number, so the function has an
    // answer for corrupt values too.
    EXPECT_EQ(QDSD::typeString(static_cast<QDSD::Type>(11)), "** invalid type value 11");
    EXPECT_EQ(QDSD::typeString(static_cast<QDSD::Type>(-3)), "** invalid type value -3");
}

TEST(QDSD, ScalarConversionTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* label;
        QDSD value;
        QDSD::Type type;
        bool asBoolean;
        int asInteger;
        double asReal;
        std::string asString;
    };
    // Reals turn into integers by dropping the fraction, so 2.9 gives 2 and -2.9 gives -2. The
    // range is judged after that: 2147483647.9 becomes INT_MAX, while 1e10 does not fit and gives
    // INT_MIN. As text, a real keeps six significant digits, so 3.14159265 gives 3.14159. A string
    // counts as a number only if all of it parses: leading blanks are accepted, but "12 " and
    // "12abc" give 0. "1e999" is clamped to the largest double, which as an integer gives INT_MIN.
    // Each non-empty string in the table is true, even "false".
    const Case cases[] = {
        {"false", QDSD(false), QDSD::TypeBoolean, false, 0, 0.0, ""},
        {"true", QDSD(true), QDSD::TypeBoolean, true, 1, 1.0, "true"},
        {"int 0", QDSD(0), QDSD::TypeInteger, false, 0, 0.0, "0"},
        {"int -17", QDSD(-17), QDSD::TypeInteger, true, -17, -17.0, "-17"},
        {"real 2.9", QDSD(2.9), QDSD::TypeReal, true, 2, 2.9, "2.9"},
        {"real -2.9", QDSD(-2.9), QDSD::TypeReal, true, -2, -2.9, "-2.9"},
        {"real 0.1", QDSD(0.1), QDSD::TypeReal, true, 0, 0.1, "0.1"},
        {"real pi", QDSD(3.14159265), QDSD::TypeReal, true, 3, 3.14159265, "3.14159"},
        {"real 1e20", QDSD(1e20), QDSD::TypeReal, true, INT_MIN, 1e20, "1e+20"},
        {"real 1e10", QDSD(1e10), QDSD::TypeReal, true, INT_MIN, 1e10, "1e+10"},
        {"real -2147483648.5", QDSD(-2147483648.5), QDSD::TypeReal, true, INT_MIN, -2147483648.5, "-2.14748e+09"},
        {"real 2147483647.9", QDSD(2147483647.9), QDSD::TypeReal, true, INT_MAX, 2147483647.9, "2.14748e+09"},
        {"real 0.0", QDSD(0.0), QDSD::TypeReal, false, 0, 0.0, "0"},
        {"float", QDSD(1.5f), QDSD::TypeReal, true, 1, 1.5, "1.5"},
        {"text 12", QDSD("12"), QDSD::TypeString, true, 12, 12.0, "12"},
        {"text blanks 12", QDSD("  12"), QDSD::TypeString, true, 12, 12.0, "  12"},
        {"text 12 blank", QDSD("12 "), QDSD::TypeString, true, 0, 0.0, "12 "},
        {"text 12abc", QDSD("12abc"), QDSD::TypeString, true, 0, 0.0, "12abc"},
        {"text 1.9", QDSD("1.9"), QDSD::TypeString, true, 1, 1.9, "1.9"},
        {"text -1.9", QDSD("-1.9"), QDSD::TypeString, true, -1, -1.9, "-1.9"},
        {"text +5", QDSD("+5"), QDSD::TypeString, true, 5, 5.0, "+5"},
        {"text .5", QDSD(".5"), QDSD::TypeString, true, 0, 0.5, ".5"},
        {"text 1e3", QDSD("1e3"), QDSD::TypeString, true, 1000, 1000.0, "1e3"},
        {"text 1e", QDSD("1e"), QDSD::TypeString, true, 0, 0.0, "1e"},
        {"text 0x10", QDSD("0x10"), QDSD::TypeString, true, 0, 0.0, "0x10"},
        {"text inf", QDSD("inf"), QDSD::TypeString, true, 0, 0.0, "inf"},
        {"text 1e-400", QDSD("1e-400"), QDSD::TypeString, true, 0, 0.0, "1e-400"},
        {"text 1e999", QDSD("1e999"), QDSD::TypeString, true, INT_MIN, std::numeric_limits<double>::max(), "1e999"},
        {"text abc", QDSD("abc"), QDSD::TypeString, true, 0, 0.0, "abc"},
        {"text false", QDSD("false"), QDSD::TypeString, true, 0, 0.0, "false"},
        {"text empty", QDSD(""), QDSD::TypeString, false, 0, 0.0, ""},
        {"null C string", QDSD(static_cast<const char*>(nullptr)), QDSD::TypeString, false, 0, 0.0, ""},
        {"std::string", QDSD(std::string("x\0y", 3)), QDSD::TypeString, true, 0, 0.0, std::string("x\0y", 3)},
        {"binary", QDSD(bytes({1, 2})), QDSD::TypeBinary, false, 0, 0.0, ""},
        {"date 1.75", QDSD(QDDate(1.75)), QDSD::TypeDate, false, 1, 1.75, "1970-01-01T00:00:01.75Z"},
        {"date 1e10", QDSD(QDDate(1e10)), QDSD::TypeDate, false, INT_MIN, 1e10, "2286-11-20T17:46:40Z"},
        {"uri", QDSD(QDURI("http://h/p?q")), QDSD::TypeURI, false, 0, 0.0, "http://h/p?q"},
        {"empty map", QDSD::emptyMap(), QDSD::TypeMap, false, 0, 0.0, ""},
        {"map", qdsd::map("a", 1), QDSD::TypeMap, true, 0, 0.0, ""},
        {"empty array", QDSD::emptyArray(), QDSD::TypeArray, false, 0, 0.0, ""},
        {"array", qdsd::array(1), QDSD::TypeArray, true, 0, 0.0, ""},
    };
    for (const Case& c : cases)
    {
        // The label names the failing row, since the loop reports the same source line for every
        // case.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.value.type(), c.type);
        EXPECT_EQ(c.value.asBoolean(), c.asBoolean);
        EXPECT_EQ(c.value.asInteger(), c.asInteger);
        EXPECT_EQ(c.value.asReal(), c.asReal);
        EXPECT_EQ(c.value.asString(), c.asString);
        // Only a String answers asStringRef, and only a Binary asBinary.
        EXPECT_EQ(c.value.asStringRef(), c.type == QDSD::TypeString ? c.asString : "");
        // The binary row is left out because its bytes are really there; TypedConversions compares
        // the contents of a binary value.
        if (c.type != QDSD::TypeBinary)
        {
            EXPECT_TRUE(c.value.asBinary().empty());
        }
    }

    // The fraction is dropped toward zero, so -1.75 gives -1 and not -2.
    EXPECT_EQ(QDSD(QDDate(-1.75)).asInteger(), -1);

    // NaN is unequal to itself, so the table's equality check on asReal could not pass for it and
    // it is tested apart.
    QDSD notANumber(nan);
    EXPECT_FALSE(notANumber.asBoolean());
    EXPECT_EQ(notANumber.asInteger(), 0);
    EXPECT_TRUE(std::isnan(notANumber.asReal()));
}

TEST(QDSD, TypedConversions)
{
    const QDUUID id("01234567-89ab-cdef-0123-456789abcdef");
    const QDSD uuid(id);
    EXPECT_EQ(uuid.asUUID(), id);
    EXPECT_EQ(uuid.asString(), "01234567-89ab-cdef-0123-456789abcdef");
    EXPECT_FALSE(uuid.asBoolean());
    EXPECT_EQ(uuid.size(), 0u);
    EXPECT_TRUE(uuid.asDate().secondsSinceEpoch() == 0.0 && uuid.asURI().asString().empty());

    const QDSD text("01234567-89AB-CDEF-0123-456789ABCDEF");
    // The text has upper-case digits and still parses to the same id, though an id is written back
    // in lower case.
    EXPECT_EQ(text.asUUID(), id);
    EXPECT_EQ(text.size(), 36u);
    EXPECT_EQ(QDSD("1970-01-01T00:00:01.50Z").asDate().secondsSinceEpoch(), 1.5);
    EXPECT_EQ(QDSD("http://x/y").asURI().asString(), "http://x/y");

    const QDSD date(QDDate(86400.0));
    EXPECT_EQ(date.asDate().secondsSinceEpoch(), 86400.0);
    EXPECT_TRUE(date.asUUID().isNull());

    const QDSD binary(bytes({0, 255, 7}));
    EXPECT_EQ(binary.asBinary(), bytes({0, 255, 7}));
    // For a binary value, size is 0 and not the number of bytes. Among the scalars tested here,
    // only strings report a length.
    EXPECT_EQ(binary.size(), 0u);

    EXPECT_EQ(QDSD(5).size(), 0u);
    EXPECT_EQ(QDSD("abc").size(), 3u);
}

TEST(QDSD, AssignmentChangesTypeAndKeepsOthersIntact)
{
    QDSD v;
    v = 5;
    EXPECT_EQ(v.type(), QDSD::TypeInteger);
    v = "text";
    EXPECT_EQ(v.asString(), "text");
    // A null C string assigns an empty string; it does not make the value undefined.
    v = static_cast<const char*>(nullptr);
    EXPECT_TRUE(v.isString());
    EXPECT_EQ(v.asString(), "");
    v = 2.5;
    EXPECT_EQ(v.asReal(), 2.5);
    v = true;
    EXPECT_TRUE(v.isBoolean());
    v = QDUUID("01234567-89ab-cdef-0123-456789abcdef");
    EXPECT_TRUE(v.isUUID());
    v = QDDate(3.0);
    EXPECT_TRUE(v.isDate());
    v = QDURI("a:b");
    EXPECT_TRUE(v.isURI());
    v = bytes({1});
    EXPECT_TRUE(v.isBinary());
    v = std::string("s");
    EXPECT_TRUE(v.isString());
    v.clear();
    EXPECT_TRUE(v.isUndefined());

    // A copy of a scalar keeps its value when the original is assigned.
    QDSD a(1);
    QDSD b(a);
    b = 7;
    EXPECT_EQ(a.asInteger(), 1);
    EXPECT_EQ(b.asInteger(), 7);
    a = "x";
    EXPECT_EQ(b.asInteger(), 7);

    // Self assignment and assignment from a member of the value itself.
    QDSD self = qdsd::map("k", qdsd::map("inner", 3));
    const QDSD& alias = self;
    // The alias names the same object, so this is a true self assignment, and the nested members
    // must still be there afterwards.
    self = alias;
    EXPECT_EQ(self["k"]["inner"].asInteger(), 3);
    // The source is a member of the map being replaced. Its contents must be held before the old
    // map is released, or they would be destroyed along with it.
    self = self["k"];
    EXPECT_EQ(self["inner"].asInteger(), 3);
    QDSD moved = qdsd::map("k", 4);
    // The same hazard with a move: the member being moved from sits inside the value that is being
    // overwritten.
    moved = std::move(moved["k"]);
    EXPECT_EQ(moved.asInteger(), 4);
}

TEST(QDSD, ScalarAssignmentInPlaceOnlyWhenUnshared)
{
    QDSD v("first");
    const QDSD::Impl* impl = v.impl();
    // The allocation counter is read as a baseline: assigning another string to an unshared string
    // must reuse the implementation, so both the pointer and the counter stay the same.
    std::uint32_t allocations = QDSD::Impl::sAllocationCount.load();
    v = "second";
    EXPECT_EQ(v.impl(), impl);
    EXPECT_EQ(QDSD::Impl::sAllocationCount.load(), allocations);

    QDSD copy(v);
    EXPECT_EQ(copy.impl(), v.impl());
    EXPECT_EQ(v.impl()->useCount(), 2u);
    // Two values now share the implementation, so writing in place would also change the copy. The
    // write gives v a new one, and the old one drops from two users to one.
    v = "third";
    EXPECT_NE(v.impl(), copy.impl());
    EXPECT_EQ(copy.asString(), "second");
    EXPECT_EQ(copy.impl()->useCount(), 1u);

    // Another type always makes a new implementation.
    v = 3;
    EXPECT_TRUE(v.isInteger());
}

TEST(QDSD, MapOperations)
{
    QDSD m;
    m.insert("a", 1);
    // insert keeps an existing member, so "a" stays 1. Only assigning through the index operator
    // replaces it.
    m.insert("a", 2);
    EXPECT_EQ(m["a"].asInteger(), 1);
    m["a"] = 2;
    EXPECT_EQ(m["a"].asInteger(), 2);

    // with returns the value itself, which allows chaining, and like insert it does not replace an
    // existing key: "b" stays "x" and the size is 3.
    m.with("b", "x").with("c", 3.5).with("b", "ignored");
    EXPECT_EQ(m.size(), 3u);
    EXPECT_EQ(m.get("b").asString(), "x");
    EXPECT_TRUE(m.has("c"));
    EXPECT_FALSE(m.has("d"));
    EXPECT_TRUE(m.get("d").isUndefined());

    const QDSD& cm = m;
    EXPECT_TRUE(cm["missing"].isUndefined());
    // A failed read returns a reference to one shared undefined value, so comparing addresses
    // proves that no new member was made.
    EXPECT_EQ(&cm["missing"], &QDSD::Impl::undef());
    EXPECT_FALSE(m.has("missing"));

    m.erase("b");
    // Erasing a key that isn't there changes nothing.
    m.erase("nothing");
    EXPECT_EQ(keysOf(m), (std::vector<std::string>{"a", "c"}));

    // Writing a member of an undefined value makes a map of one member.
    QDSD fresh;
    fresh["k"] = 1;
    EXPECT_TRUE(fresh.isMap());
    EXPECT_EQ(fresh.size(), 1u);
    EXPECT_TRUE(QDSD::emptyMap().isMap());
    // Each call makes its own implementation. Both temporaries live until the comparison is done,
    // so the second can't simply reuse the address of the first.
    EXPECT_NE(QDSD::emptyMap().impl(), QDSD::emptyMap().impl());

    // Keys order byte by byte, with bytes above 0x7F after ASCII.
    QDSD order;
    for (const char* key : {"b", "\xc3\xa9", "a", "ab", "B", ""})
    {
        order[key] = 0;
    }
    EXPECT_EQ(keysOf(order), (std::vector<std::string>{"", "B", "a", "ab", "b", "\xc3\xa9"}));

    // The keys come back as an array in map order. The empty key is first, so index 1 holds "B".
    QDSD keys = order.impl()->getKeys();
    ASSERT_EQ(keys.size(), 6u);
    EXPECT_EQ(keys[1].asString(), "B");
    EXPECT_TRUE(QDSD(1).impl()->getKeys().isArray());

    // The writable iterators let members change.
    for (auto it = m.beginMap(); it != m.endMap(); ++it)
    {
        it->second = 0;
    }
    EXPECT_EQ(m["c"].asInteger(), 0);
}

TEST(QDSD, ContainerKindChangesOnWrite)
{
    QDSD map = qdsd::map("k", 1);
    // Erasing by index is an array operation, so it turns the map into an empty array even though
    // there is nothing to erase. The reverse happens below when an array is erased by key.
    map.erase(0);
    EXPECT_TRUE(map.isArray());
    EXPECT_EQ(map.size(), 0u);

    QDSD array = qdsd::array(1, 2);
    // Reading with the wrong kind of key is harmless to the container: it gives an undefined value
    // and the array stays an array.
    EXPECT_TRUE(array.get("k").isUndefined());
    EXPECT_TRUE(array.isArray());
    array.erase("k");
    EXPECT_TRUE(array.isMap());
    EXPECT_EQ(array.size(), 0u);

    QDSD scalar("text");
    // Appending to a scalar discards its value: the result has one element, not the old text
    // followed by 1.
    scalar.append(1);
    EXPECT_TRUE(scalar.isArray());
    EXPECT_EQ(scalar.size(), 1u);

    // A value taken from inside the container survives the container's
    // replacement.
    QDSD holder = qdsd::map("x", "kept");
    holder.set(0, holder["x"]);
    ASSERT_TRUE(holder.isArray());
    EXPECT_EQ(holder[0].asString(), "kept");
    QDSD list = qdsd::array("kept");
    list.insert("k", list[0]);
    EXPECT_EQ(list["k"].asString(), "kept");
}

TEST(QDSD, ArrayOperations)
{
    const QDSD x("x");
    {
        QDSD a = QDSD::emptyArray();
        // Setting past the end fills the gap with undefined values, so index 3 in an empty array
        // gives a size of 4.
        a.set(3, x);
        ASSERT_EQ(a.size(), 4u);
        EXPECT_TRUE(a[0].isUndefined() && a[2].isUndefined());
        EXPECT_EQ(a[3].asString(), "x");
    }
    {
        QDSD a = QDSD::emptyArray();
        // Inserting past the end differs from setting: index 3 gives a size of 5, with an
        // undefined element after the new one.
        a.insert(3, x);
        ASSERT_EQ(a.size(), 5u);
        EXPECT_EQ(a[3].asString(), "x");
        EXPECT_TRUE(a[4].isUndefined());
    }
    {
        QDSD a = QDSD::emptyArray();
        // Negative indexes are ignored by set and insert, so the array stays empty.
        a.set(-1, x);
        a.insert(-1, x);
        EXPECT_TRUE(a.isArray());
        EXPECT_EQ(a.size(), 0u);
        // The writable index operator grows the array even if nothing is assigned: index 5 gives a
        // size of 6.
        a[5];
        EXPECT_EQ(a.size(), 6u);
    }
    {
        QDSD a;
        // As a 32-bit signed index, 4294967295 is -1. The writable operator sends a negative index
        // to element 0, creating it if needed, while the const operator below returns the shared
        // undefined value.
        a[4294967295u] = 9;
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].asInteger(), 9);
        a[-1] = 8;
        EXPECT_EQ(a[0].asInteger(), 8);
        const QDSD& ca = a;
        EXPECT_EQ(&ca[4294967295u], &QDSD::Impl::undef());
        EXPECT_EQ(&ca[7], &QDSD::Impl::undef());
        EXPECT_EQ(a.size(), 1u);
    }
    {
        QDSD a = qdsd::array(0, 1, 2, 3);
        // Starting from 0, 1, 2, 3, the insert gives 0, in, 1, 2, 3. The set replaces the first
        // element and erase(2) removes the 1, leaving set, in, 2, 3. Erasing at -1 or 40 has no
        // effect.
        a.insert(1, "in");
        a.set(0, "set");
        a.erase(2);
        a.erase(-1);
        a.erase(40);
        std::vector<std::string> texts;
        for (auto it = a.beginArray(); it != a.endArray(); ++it)
        {
            texts.push_back(it->asString());
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"set", "in", "2", "3"}));
        std::vector<std::string> reversed;
        for (auto it = a.rbeginArray(); it != a.rendArray(); ++it)
        {
            reversed.push_back(it->asString());
        }
        EXPECT_EQ(reversed, (std::vector<std::string>{"3", "2", "in", "set"}));
        EXPECT_TRUE(a.get(-1).isUndefined());
        EXPECT_TRUE(a.get(4).isUndefined());
        EXPECT_EQ(a.get(1).asString(), "in");
        // append returns a reference to the stored element, so the assignment below changes the
        // array itself. It should not be used after a further append, which may move the elements.
        QDSD& added = a.append(5);
        added = 6;
        EXPECT_EQ(a[4].asInteger(), 6);
        // The argument refers to an element of the same array, so its value has to survive any
        // growth caused by the append.
        a.append(a[0]);
        EXPECT_EQ(a[5].asString(), "set");
    }
}

TEST(QDSD, CopyOnWriteCopiesOnlyThePathWritten)
{
    QDSD a = qdsd::map("inner", qdsd::map("b", 1), "other", qdsd::array(1, 2));
    QDSD b(a);
    EXPECT_EQ(a.impl(), b.impl());

    // This write gives b its own outer map, but the new map's members still point to the same
    // implementations as those of a.
    b["x"] = 1;
    EXPECT_FALSE(a.has("x"));
    EXPECT_TRUE(b.has("x"));
    EXPECT_NE(a.impl(), b.impl());
    // Untouched members still share their implementations.
    EXPECT_EQ(a["inner"].impl(), b["inner"].impl());
    EXPECT_EQ(a["other"].impl(), b["other"].impl());

    // Writing two levels down separates the inner map as well. The array under "other" is not on
    // the path and stays shared.
    b["inner"]["b"] = 2;
    EXPECT_EQ(a["inner"]["b"].asInteger(), 1);
    EXPECT_EQ(b["inner"]["b"].asInteger(), 2);
    EXPECT_EQ(a["other"].impl(), b["other"].impl());

    QDSD c(a);
    // Appending through the copy must separate both the outer map and this array, or a would see
    // the third element too.
    c["other"].append(3);
    EXPECT_EQ(a["other"].size(), 2u);
    EXPECT_EQ(c["other"].size(), 3u);

    // Lookups through const access do not copy.
    QDSD d(a);
    const QDSD& cd = d;
    cd["inner"]["b"].asInteger();
    cd.beginMap();
    // This must be checked before the next line: a is not const, so a["inner"] is a writable
    // lookup that may separate a from d.
    EXPECT_EQ(d.impl(), a.impl());
    EXPECT_EQ(d.get("inner").impl(), a["inner"].impl());
}

TEST(QDSD, BuildersFollowArgumentOrder)
{
    // With a repeated key the last pair wins, so "a" is 2. This is the opposite of insert, which
    // keeps the first value.
    QDSD m = qdsd::map("a", 1, "a", 2);
    EXPECT_EQ(m.size(), 1u);
    EXPECT_EQ(m["a"].asInteger(), 2);

    QDSD typed = qdsd::map("s", "text", std::string("r"), 0.5, "b", true, "n", QDSD(), "sub", qdsd::map("k", 1));
    EXPECT_TRUE(typed["s"].isString());
    EXPECT_TRUE(typed["r"].isReal());
    EXPECT_TRUE(typed["b"].isBoolean());
    EXPECT_TRUE(typed.has("n"));
    EXPECT_TRUE(typed["n"].isUndefined());
    EXPECT_EQ(typed["sub"]["k"].asInteger(), 1);

    QDSD existing = qdsd::map("keep", 1);
    // map_ writes into an existing map and replaces members that are already there: "keep" goes
    // from 1 to 3.
    qdsd::map_(existing, "add", 2, "keep", 3);
    EXPECT_EQ(existing["keep"].asInteger(), 3);
    EXPECT_EQ(existing["add"].asInteger(), 2);

    // Without arguments there is no write to turn the value into a map, so the result is undefined
    // and not an empty map.
    EXPECT_TRUE(qdsd::map().isUndefined());

    QDSD fromBuilder = QDSDMap("k", 1)("j", "v");
    EXPECT_TRUE(fromBuilder.isMap());
    EXPECT_EQ(fromBuilder["j"].asString(), "v");
    // A member with an undefined value still counts, so the result is a map of size 1.
    QDSD undefinedMember = QDSDMap("k", QDSD());
    EXPECT_TRUE(undefinedMember.isMap());
    EXPECT_EQ(undefinedMember.size(), 1u);

    QDSD arr = qdsd::array("x", 2, 1.5f, 2.5);
    ASSERT_EQ(arr.size(), 4u);
    EXPECT_TRUE(arr[0].isString());
    EXPECT_TRUE(arr[1].isInteger());
    EXPECT_TRUE(arr[2].isReal());
    EXPECT_TRUE(arr[3].isReal());
    // array_ appends to the existing array, so after four elements the new one is at index 4.
    qdsd::array_(arr, true);
    EXPECT_TRUE(arr[4].isBoolean());
}

TEST(QDSD, CountersBalanceWhenTreesAreFreed)
{
    // The first use of some operations creates shared static values; make
    // them before taking the baseline.
    {
        QDSD warm = qdsd::map("a", qdsd::array(1, "two", 3.0), "b", qdsd::map("c", bytes({1})));
        QDSD warmCopy(warm);
        warmCopy["a"].append(4);
    }
    // These counters are global, so the test compares them with a baseline and doesn't expect
    // absolute values.
    std::uint32_t outstanding = QDSD::Impl::sOutstandingCount.load();
    std::int32_t netValues = qdsd::sQDSDNetObjects.load();
    std::int32_t allocations = qdsd::sQDSDAllocationCount.load();
    {
        QDSD tree = qdsd::map("a", qdsd::array(1, "two", 3.0), "b", qdsd::map("c", bytes({1})));
        QDSD copy(tree);
        // The append makes the copy separate the path it writes, so both shared and separated
        // implementations have to be released at the end of the block.
        copy["a"].append(4);
        EXPECT_GT(QDSD::Impl::sOutstandingCount.load(), outstanding);
    }
    EXPECT_EQ(QDSD::Impl::sOutstandingCount.load(), outstanding);
    EXPECT_EQ(qdsd::sQDSDNetObjects.load(), netValues);
    // The allocation count is a running total that freeing doesn't lower, so it must have grown
    // while the other two counters return to their baselines.
    EXPECT_GT(qdsd::sQDSDAllocationCount.load(), allocations);
}

TEST(QDSD, DumpStatsPrintsTypeTable)
{
    // The string is held both by this variable and by the map, so the table must list it as
    // shared. The other members have only one holder.
    QDSD shared("s");
    QDSD m = qdsd::map("i", 1, "s", shared, "u", QDSD());
    // dumpStats prints to standard output, so the capture has to start before the call.
    testing::internal::CaptureStdout();
    m.impl()->dumpStats();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Map size: 3\n"), std::string::npos);
    EXPECT_NE(out.find("QDSD Net Objects: "), std::string::npos);
    EXPECT_NE(out.find("QDSD::Impl allocations: "), std::string::npos);
    EXPECT_NE(out.find("Undefined type 1 objects, 0 shared\n"), std::string::npos);
    EXPECT_NE(out.find("Integer type 1 objects, 0 shared\n"), std::string::npos);
    EXPECT_NE(out.find("String type 1 objects, 1 shared\n"), std::string::npos);
    EXPECT_NE(out.find("Map type 1 objects, 0 shared\n"), std::string::npos);
    EXPECT_NE(out.find("Array type 0 objects, 0 shared\n"), std::string::npos);
}
