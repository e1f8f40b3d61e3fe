/*
 * Checks the conversion between JSON and QDSD values in both directions. Input text is parsed into
 * a JSON tree, converted, and compared structurally with an expected value. In the other
 * direction, the converted tree is written as compact text so that a whole nested result can be
 * compared as one string. Types that JSON doesn't have become text, except binary, which becomes
 * null with a warning.
 */
#include "qdsdjson.h"

#include <gtest/gtest.h>

#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <string>

#include "qdlogcapture.h"
#include "qdsdutil.h"

namespace
{
// A parse failure marks the test as failed and shows the parser's errors, but the function still
// returns.
Json::Value parseJson(const std::string& text)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
    return value;
}

std::string compact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    // An empty indentation makes the writer put everything on one line without extra blanks, which
    // the expected strings rely on.
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}
} // namespace

TEST(QDSDJson, FromJsonMapsEveryKind)
{
    QDSD sd = QdsdFromJson(parseJson(R"({"b": 1, "a": [true, null, 2.5, "x"], "o": {}, "e": []})"));
    QDSD expected = qdsd::map("b", 1, "a", qdsd::array(true, QDSD(), 2.5, "x"), "o", QDSD::emptyMap(), "e",
                              QDSD::emptyArray());
    EXPECT_TRUE(qdsd_equals(sd, expected)) << qd_stream_notation_sd(sd);

    struct Case
    {
        const char* json;
        QDSD expected;
    };
    // Whole numbers up to 4294967295 become 32-bit integers, wrapping above the signed range:
    // 4294967295 gives -1 and 2147483648 gives the lowest integer. Past that, 4294967296 becomes a
    // real, as does -2147483649, which lies just below the signed range.
    const Case cases[] = {
        {"null", QDSD()},
        {"-7", QDSD(-7)},
        {"4294967295", QDSD(-1)},
        {"2147483648", QDSD(-2147483647 - 1)},
        {"-2147483648", QDSD(-2147483647 - 1)},
        {"-2147483649", QDSD(-2147483649.0)},
        {"4294967296", QDSD(4294967296.0)},
        {"0.25", QDSD(0.25)},
        {"\"s\"", QDSD("s")},
        {"false", QDSD(false)},
    };
    // Values made by hand rather than by the reader carry the unsigned kind.
    EXPECT_EQ(QdsdFromJson(Json::Value(Json::UInt(4294967295u))).asInteger(), -1);
    // Two to the power of 40 doesn't fit in 32 bits, so it is read back as a real.
    EXPECT_EQ(QdsdFromJson(Json::Value(Json::UInt64(1) << 40)).asReal(), 1099511627776.0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        QDSD value = QdsdFromJson(parseJson(c.json));
        EXPECT_TRUE(qdsd_equals(value, c.expected)) << qd_stream_notation_sd(value);
    }
}

TEST(QDSDJson, ToJsonWritesTextForTypedScalars)
{
    QDSD sd = qdsd::map("id", QDUUID("01234567-89AB-CDEF-0123-456789ABCDEF"), "date", QDDate(1.5), "uri",
                        QDURI("http://h/p"), "list", qdsd::array(1, 2.5, true, QDSD(), "s"), "empty",
                        QDSD::emptyMap(), "none", QDSD::emptyArray());
    EXPECT_EQ(compact(QdsdToJson(sd)),
              R"({"date":"1970-01-01T00:00:01.50Z","empty":{},"id":"01234567-89ab-cdef-0123-456789abcdef",)"
              R"("list":[1,2.5,true,null,"s"],"none":[],"uri":"http://h/p"})");
    EXPECT_TRUE(QdsdToJson(QDSD()).isNull());
    EXPECT_TRUE(QdsdToJson(QDSD(3)).isInt());
    // A real stays a double in JSON even when it has no fraction, so 3.0 is not turned into an
    // integer.
    EXPECT_TRUE(QdsdToJson(QDSD(3.0)).isDouble());
    EXPECT_TRUE(QdsdFromJson(QdsdToJson(QDSD())).isUndefined());
}

TEST(QDSDJson, BinaryBecomesNullWithWarning)
{
    qdtest::LogCapture log;
    QDSD sd = qdsd::map("bin", QDSD(QDSD::Binary{1, 2}), "n", 1);
    EXPECT_EQ(compact(QdsdToJson(sd)), R"({"bin":null,"n":1})");
    // The number in the message is the type's enumeration value, which is 8 for binary.
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Unsupported conversion to JSON from QDSD type (8)."));
}
