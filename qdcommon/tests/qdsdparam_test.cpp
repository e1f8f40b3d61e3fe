/*
 * Checks how QDParamSDParser moves values between a QDSD tree and typed parameter blocks, in both
 * directions. The tests build input trees with two small helpers, read them into a block and look
 * at its parameters, or fill a block and convert a QDSDParamAdapter around it to QDSD. A log
 * capture shows which keys were reported as unknown. Parts of the last two tests bypass the blocks
 * and work on the parser's name stack directly.
 */
#include "qdsdparam.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "qddate.h"
#include "qdlogcapture.h"
#include "qduri.h"
#include "qduuid.h"

namespace
{
using namespace QDInitParam;

struct Item : public Block<Item>
{
    Optional<int> x{"x"};
};

// The quoted names are the keys looked up in the input map, so the test trees must use the same
// spelling.
struct Params : public Block<Params>
{
    Optional<std::int32_t> a{"a"};
    Optional<std::uint32_t> u{"u"};
    Optional<float> f{"f"};
    Optional<double> d{"d"};
    Optional<bool> on{"on"};
    Optional<std::string> name{"name"};
    Optional<QDUUID> id{"id"};
    Optional<QDDate> when{"when"};
    Optional<QDURI> where{"where"};
    Optional<Flag> flag{"flag"};
    Optional<QDSD> opt{"opt"};
    Multiple<std::string> p{"p"};
    Multiple<Item> items{"items"};
};

QDSD map(std::initializer_list<std::pair<const char*, QDSD>> members)
{
    // Starting from an empty map makes an empty list give a map, not an undefined value. A
    // repeated key keeps its last value.
    QDSD sd = QDSD::emptyMap();
    for (const auto& [key, value] : members)
    {
        sd[key] = value;
    }
    return sd;
}

QDSD array(std::initializer_list<QDSD> elements)
{
    QDSD sd = QDSD::emptyArray();
    for (const QDSD& element : elements)
    {
        sd.append(element);
    }
    return sd;
}

TEST(QDParamSDParser, ReadsLeavesWithLenientConversions)
{
    Params params;
    QDParamSDParser parser;
    const QDUUID id("00000000-0000-0000-0000-0000000000ab");
    // Several values have another type than their parameter: the text "7" becomes 7, the number 42
    // becomes "42", and -1 read as unsigned 32-bit wraps to 4294967295.
    parser.readSD(map({{"a", "7"},
                       {"u", -1},
                       {"f", 2.5},
                       {"d", "0.25"},
                       {"on", 1},
                       {"name", 42},
                       {"id", id},
                       {"when", QDDate(86400.0)},
                       {"where", QDURI("http://example.com/x")},
                       {"flag", QDSD()}}),
                  params);
    EXPECT_EQ(params.a(), 7);
    EXPECT_TRUE(params.a.isProvided());
    EXPECT_EQ(params.u(), 4294967295u);
    EXPECT_EQ(params.f(), 2.5f);
    EXPECT_EQ(params.d(), 0.25);
    EXPECT_TRUE(params.on());
    EXPECT_EQ(params.name(), "42");
    EXPECT_EQ(params.id(), id);
    EXPECT_EQ(params.when().secondsSinceEpoch(), 86400.0);
    EXPECT_EQ(params.where().asString(), "http://example.com/x");
    // A flag counts as provided because its key is present, even though the value under it is
    // undefined.
    EXPECT_TRUE(params.flag.isProvided());
}

TEST(QDParamSDParser, UnknownKeysWarnWithTheirPathUnlessSilent)
{
    Params params;
    QDParamSDParser parser;
    qdtest::LogCapture capture;
    // Two keys have no matching parameter: b at the top and y inside an array element. In the
    // logged path an array element appears as an empty pair of brackets.
    parser.readSD(map({{"b", 1}, {"a", 1}, {"items", array({map({{"y", 1}})})}}), params);
    EXPECT_EQ(params.a(), 1);
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "Failed to parse parameter \"sd[b]\""));
    EXPECT_TRUE(capture.contains("Failed to parse parameter \"sd[items][][y]\""));
    // The element held nothing but an unknown key, so it adds no Item.
    EXPECT_TRUE(params.items.empty());

    capture.clear();
    // The third argument silences the warnings. The adapter's constructor reads silently without
    // being told to, so the capture stays empty after both.
    parser.readSD(map({{"b", 1}}), params, true);
    QDSDParamAdapter<Params> adapted(map({{"b", 1}, {"a", 3}}));
    EXPECT_EQ(adapted.a(), 3);
    EXPECT_EQ(capture.size(), 0u);
}

TEST(QDParamSDParser, ArraysOfBlocksGiveOneElementEach)
{
    Params params;
    QDParamSDParser parser;
    parser.readSD(map({{"items", array({map({{"x", 1}}), map({{"x", 2}})})}, {"p", array({"s", "t"})}}), params);
    ASSERT_EQ(params.items.size(), 2u);
    EXPECT_EQ(params.items[0].x(), 1);
    EXPECT_EQ(params.items[1].x(), 2);
    ASSERT_EQ(params.p.size(), 2u);
    EXPECT_EQ(params.p[1], "t");
}

TEST(QDParamSDParser, StructuredParamKeepsTheWholeNestedValue)
{
    Params params;
    QDParamSDParser parser;
    const QDSD nested = map({{"k", array({1, 2})}, {"s", "v"}});
    parser.readSD(map({{"opt", nested}}), params);
    EXPECT_EQ(params.opt().get("k").size(), 2u);
    EXPECT_EQ(params.opt().get("k").get(1).asInteger(), 2);
    EXPECT_EQ(params.opt().get("s").asString(), "v");

    Params whole;
    // A plain scalar is kept as well as a container.
    parser.readSD(map({{"opt", 5}}), whole);
    EXPECT_EQ(whole.opt().asInteger(), 5);
}

TEST(QDParamSDParser, EmptyContainersReadNothing)
{
    Params params;
    QDParamSDParser parser;
    parser.readSD(QDSD::emptyMap(), params);
    // An empty map where a list is expected also reads as nothing.
    parser.readSD(map({{"p", QDSD::emptyArray()}, {"items", QDSD::emptyMap()}}), params);
    EXPECT_FALSE(params.isProvided());
    EXPECT_TRUE(params.p.empty());
}

TEST(QDParamSDParser, WritesProvidedParamsBack)
{
    Params params;
    params.a = 3;
    params.u = 4294967295u;
    params.f = 0.5f;
    params.on = true;
    params.flag = Flag();
    params.p.add("first");
    params.p.add("second");
    params.items.add().x = 9;
    params.opt = map({{"k", array({1})}});

    const QDSD sd = QDSDParamAdapter<Params>(params);
    EXPECT_EQ(sd.get("a").asInteger(), 3);
    EXPECT_TRUE(sd.get("u").isInteger());
    // Integers are stored signed with 32 bits, so 4294967295 comes out as -1.
    EXPECT_EQ(sd.get("u").asInteger(), -1);
    EXPECT_TRUE(sd.get("f").isReal());
    EXPECT_EQ(sd.get("f").asReal(), 0.5);
    EXPECT_TRUE(sd.get("on").asBoolean());
    EXPECT_TRUE(sd.has("flag"));
    // The flag's value is undefined, so its presence shows in the key alone.
    EXPECT_TRUE(sd.get("flag").isUndefined());
    ASSERT_TRUE(sd.get("p").isArray());
    ASSERT_EQ(sd.get("p").size(), 2u);
    EXPECT_EQ(sd.get("p").get(0).asString(), "first");
    EXPECT_EQ(sd.get("p").get(1).asString(), "second");
    EXPECT_EQ(sd.get("items").get(0).get("x").asInteger(), 9);
    EXPECT_EQ(sd.get("opt").get("k").get(0).asInteger(), 1);
    EXPECT_FALSE(sd.has("name"));
    EXPECT_FALSE(sd.has("d"));

    // Reading the tree back turns the stored -1 into 4294967295 again.
    QDSDParamAdapter<Params> round_trip(sd);
    EXPECT_EQ(round_trip.u(), 4294967295u);
    EXPECT_EQ(round_trip.p.size(), 2u);
    EXPECT_EQ(round_trip.items[0].x(), 9);
    EXPECT_TRUE(round_trip.flag.isProvided());
}

TEST(QDParamSDParser, ElementNameAndWriteNodes)
{
    QDSD root;
    // Each entry pairs a name with a marker for "new". The empty name in the middle stands for an
    // array element.
    Parser::name_stack_t stack{{"args", true}, {"", true}, {"k", true}};
    Parser::name_stack_range_t range(stack.begin(), stack.end());
    // Writing appends the first element of args and clears its marker.
    QDParamSDParserUtilities::getSDWriteNode(root, range) = 1;
    EXPECT_FALSE(stack[1].second);
    range = Parser::name_stack_range_t(stack.begin(), stack.end());
    // With the marker cleared the same element is found again, so 2 replaces 1.
    QDParamSDParserUtilities::getSDWriteNode(root, range) = 2;
    stack[1].second = true;
    range = Parser::name_stack_range_t(stack.begin(), stack.end());
    // Setting the marker once more makes the write append a second element.
    QDParamSDParserUtilities::getSDWriteNode(root, range) = 3;
    ASSERT_EQ(root.get("args").size(), 2u);
    EXPECT_EQ(root.get("args").get(0).get("k").asInteger(), 2);
    EXPECT_EQ(root.get("args").get(1).get("k").asInteger(), 3);

    // Names are read from the stack of the value being read.
    struct Spy : public Block<Spy>
    {
        Optional<int> n{"n"};
    };
    Spy spy;
    QDParamSDParser parser;
    qdtest::LogCapture capture;
    // Spy has no args parameter, so the leaf is reported with its full path.
    parser.readSD(map({{"args", array({map({{"k", 1}})})}}), spy);
    EXPECT_TRUE(capture.contains("sd[args][][k]"));
}

TEST(QDParamSDParser, WritingOutsideAWriteFails)
{
    QDParamSDParser parser;
    Parser::name_stack_t stack{{"a", true}};
    // No write is in progress here, so there is no tree to receive the value and the call reports
    // failure.
    EXPECT_FALSE(parser.writeValue(std::int32_t(1), stack));
    EXPECT_FALSE(parser.writeValue(Flag(), stack));
}
}
