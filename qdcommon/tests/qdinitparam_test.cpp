/*
 * Exercises parameter blocks, structs whose members are typed params that can be read, merged,
 * validated, written and inspected. TestParser stands in for an input format: submit() hands a
 * block a path of names and an optional text, and the block finds the param and calls the read
 * function registered for its type. write() goes the other way and returns one line per value
 * written. The function tables are static and filled by the first parser built, so all parsers
 * share them. The tests then look at the value, at whether it counts as provided, and at what was
 * logged.
 */
#include "qdinitparam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qdlogcapture.h"
#include "qdstring.h"

namespace
{
enum EColor
{
    COLOR_RED = 1,
    COLOR_GREEN = 2
};
}

namespace QDInitParam
{
// Two names share one value here. Looking up the name of COLOR_RED gives "red", while a param that
// was read from "rouge" remembers "rouge" and is written out that way.
template <>
struct TypeValues<EColor> : public TypeValuesHelper<EColor>
{
    static void declareValues()
    {
        declare("red", COLOR_RED);
        declare("green", COLOR_GREEN);
        declare("rouge", COLOR_RED);
    }
};
}

namespace
{
using namespace QDInitParam;

// Reads one text value (or none, for a bare presence) and records every
// write as path = value, with "[]" for an array element.
class TestParser : public Parser
{
public:
    TestParser() : Parser(sRead, sWrite, sInspect)
    {
        // The tables are shared by all parsers, so only the first one fills them; later parsers
        // find them filled and register nothing.
        if (sRead.empty())
        {
            registerParserFuncs<std::int32_t>(&readInt, &writeInt);
            registerParserFuncs<std::string>(&readString, &writeString);
            registerParserFuncs<Flag>(&readFlag, &writeFlag);
            // A second registration for a type must not displace the first. If it did, each string
            // read would fail, because readNothing refuses everything.
            registerParserFuncs<std::string>(&readNothing, nullptr);
            registerInspectFunc<std::int32_t>(&inspectInt);
        }
    }

    // The tests match this name in the logged warnings, so changing it means changing the expected
    // texts too.
    std::string getCurrentElementName() override { return "elem"; }

    bool submit(BaseBlock& block, const std::vector<std::string>& names, std::optional<std::string> value)
    {
        name_stack_t stack;
        for (const std::string& name : names)
        {
            // The true marks the name as newly met, so each call through this overload starts
            // another element of a Multiple block. To add to an element already begun, a test
            // keeps its own stack and uses the other overload.
            stack.emplace_back(name, true);
        }
        return submit(block, stack, value);
    }

    // The stack is passed on by reference, so changes made to its entries during reading stay
    // visible to the caller. The test of Multiple blocks depends on this.
    bool submit(BaseBlock& block, name_stack_t& stack, std::optional<std::string> value)
    {
        mValue = value;
        return block.submitValue(stack, *this);
    }

    std::vector<std::string> write(const BaseBlock& block, predicate_rule_t rule = default_parse_rules(),
                                   const BaseBlock* reference = nullptr)
    {
        // Cleared first so that one parser can write several blocks and return only the lines of
        // the latest.
        mWritten.clear();
        name_stack_t stack;
        block.serializeBlock(*this, stack, rule, reference);
        return mWritten;
    }

    static inline std::vector<std::string> sInspected;

private:
    static std::string path(const name_stack_t& stack)
    {
        std::string out;
        for (const auto& entry : stack)
        {
            // An empty name stands for an array element: the entries "num" and "" give "num/[]".
            // An empty stack gives an empty path, which is why an unnamed param is written as
            // "=free".
            out += (out.empty() ? "" : "/") + (entry.first.empty() ? std::string("[]") : entry.first);
        }
        return out;
    }

    static bool readInt(Parser& p, void* value)
    {
        TestParser& self = static_cast<TestParser&>(p);
        // A missing text is refused before any conversion, so a bare presence never passes for a
        // number.
        return self.mValue && QDStringUtil::convertToS32(*self.mValue, *static_cast<std::int32_t*>(value));
    }

    static bool readString(Parser& p, void* value)
    {
        TestParser& self = static_cast<TestParser&>(p);
        if (!self.mValue)
        {
            return false;
        }
        *static_cast<std::string*>(value) = *self.mValue;
        return true;
    }

    static bool readNothing(Parser&, void*) { return false; }

    // Succeeds only when there is no text at all. Nothing is stored through the pointer, since
    // being present is all a flag has to say.
    static bool readFlag(Parser& p, void*) { return !static_cast<TestParser&>(p).mValue; }

    static bool writeInt(Parser& p, const void* value, name_stack_t& stack)
    {
        static_cast<TestParser&>(p).mWritten.push_back(path(stack) + "=" +
                                                       std::to_string(*static_cast<const std::int32_t*>(value)));
        return true;
    }

    static bool writeString(Parser& p, const void* value, name_stack_t& stack)
    {
        static_cast<TestParser&>(p).mWritten.push_back(path(stack) + "=" + *static_cast<const std::string*>(value));
        return true;
    }

    static bool writeFlag(Parser& p, const void*, name_stack_t& stack)
    {
        static_cast<TestParser&>(p).mWritten.push_back(path(stack) + "!");
        return true;
    }

    static void inspectInt(const name_stack_t& stack, std::int32_t min_count, std::int32_t max_count,
                           const possible_values_t*)
    {
        sInspected.push_back(path(stack) + ":" + std::to_string(min_count) + ".." + std::to_string(max_count));
    }

    // The base constructor receives these tables before any ordinary member of this class would be
    // constructed, so they have to be static.
    static inline parser_read_func_map_t sRead;
    static inline parser_write_func_map_t sWrite;
    static inline parser_inspect_func_map_t sInspect;

    std::optional<std::string> mValue;
    std::vector<std::string> mWritten;
};

// An Inner without y is invalid, and the validation tests use a default-built one for exactly
// that.
struct Inner : public Block<Inner>
{
    Optional<int> x{"x"};
    Mandatory<std::string> y{"y"};
};

struct Base : public Block<Base>
{
    Optional<int> a{"a", 1};
    Optional<std::string> label{"label"};
};

struct Derived : public Block<Derived, Base>
{
    // Takes the same name as Base's a on purpose. The defaults, 20 here and 1 there, tell the two
    // apart when a test checks which of them a value reached.
    Optional<int> a2{"a", 20};
    Optional<int> b{"b", 2};
    Optional<Inner> inner{"inner"};
    Multiple<Inner> items{"items"};
    Multiple<int, AtMost<3>> nums{"num"};
    // Has no name, so it receives values whose path matches no named param.
    Optional<std::string> text;
    Optional<EColor> color{"color", COLOR_GREEN};

    // Adds a second name for the same param, not a second param.
    Derived() { addSynonym(b, "bee"); }
};

std::vector<param_handle_t> handles(const BlockDescriptor& descriptor)
{
    std::vector<param_handle_t> out;
    // Keeps the order of the table, so comparing two results shows reordering as well as
    // additions.
    for (const ParamDescriptorPtr& param : descriptor.mAllParams)
    {
        out.push_back(param->mParamHandle);
    }
    return out;
}

TEST(QDInitParamRegistration, FirstObjectsBuildTheTableOnceWithBaseParamsFirst)
{
    Derived first;
    Derived second;
    const BlockDescriptor& descriptor = Derived::getBlockDescriptor();
    EXPECT_EQ(descriptor.mInitializationState, BlockDescriptor::INITIALIZED);
    const std::vector<param_handle_t> before = handles(descriptor);
    // Building another object must leave the finished table as it was; a constructor that
    // registered its params again would lengthen the list.
    Derived third;
    EXPECT_EQ(handles(descriptor), before);
    // Two params come from Base (a, label) and seven from Derived (a2, b, inner, items, nums,
    // text, color). The synonym adds none.
    ASSERT_EQ(before.size(), 9u);
    EXPECT_EQ(before[0], third.getHandleFromParam(&third.a));
    EXPECT_EQ(before[1], third.getHandleFromParam(&third.label));
    EXPECT_EQ(before[2], third.getHandleFromParam(&third.a2));
    EXPECT_EQ(descriptor.mUnnamedParams.size(), 1u);
    EXPECT_EQ(descriptor.mValidationList.size(), 2u);
    EXPECT_EQ(descriptor.mNamedParams.at("bee"), descriptor.mNamedParams.at("b"));
}

TEST(QDInitParamReading, NamesResolveMemberByMember)
{
    Derived block;
    TestParser parser;
    // The derived member wins the shared name, so a2 takes 5 while Base's a keeps its default 1
    // and stays unprovided.
    EXPECT_TRUE(parser.submit(block, {"a"}, "5"));
    EXPECT_EQ(block.a2(), 5);
    EXPECT_TRUE(block.a2.isProvided());
    EXPECT_EQ(block.a(), 1);
    EXPECT_FALSE(block.a.isProvided());
    EXPECT_TRUE(block.isProvided());

    EXPECT_TRUE(parser.submit(block, {"bee"}, "7"));
    EXPECT_EQ(block.b(), 7);
    EXPECT_TRUE(parser.submit(block, {"inner", "x"}, "3"));
    EXPECT_EQ(block.inner().x(), 3);
    EXPECT_TRUE(block.inner.isProvided());
    // Derived does not redeclare this name, so the lookup has to reach the param inherited from
    // Base.
    EXPECT_TRUE(parser.submit(block, {"label"}, "hi"));
    EXPECT_EQ(block.label(), "hi");
}

TEST(QDInitParamReading, UnmatchedValuesFallThroughToUnnamedParamsThenFailOnce)
{
    Derived block;
    TestParser parser;
    EXPECT_TRUE(parser.submit(block, {}, "free text"));
    EXPECT_EQ(block.text(), "free text");

    qdtest::LogCapture capture;
    EXPECT_FALSE(parser.submit(block, {"nosuch"}, "1"));
    // The name "a" exists, but an int has no members to take the rest of the path, so the whole
    // read fails. Each of the two failed calls logs one warning.
    EXPECT_FALSE(parser.submit(block, {"a", "deeper"}, "1"));
    EXPECT_EQ(capture.count("Failed to parse parameter \"elem\""), 2u);

    parser.setParseSilently(true);
    // Still fails, but the count of warnings stays at 2 because the parser is now silent.
    EXPECT_FALSE(parser.submit(block, {"nosuch"}, "1"));
    EXPECT_EQ(capture.count("Failed to parse parameter"), 2u);

    struct Wrapper : public Block<Wrapper>
    {
        Optional<int> own{"own"};
        Optional<Inner> body;
    };
    Wrapper wrapper;
    // Wrapper itself has no "x". The name is tried inside the unnamed body, which then counts as
    // provided.
    EXPECT_TRUE(parser.submit(wrapper, {"x"}, "4"));
    EXPECT_EQ(wrapper.body().x(), 4);
    EXPECT_TRUE(wrapper.body.isProvided());
}

TEST(QDInitParamReading, BarePresenceIsAFlag)
{
    struct Flags : public Block<Flags>
    {
        Optional<Flag> on{"on"};
        Optional<int> n{"n"};
    };
    Flags block;
    TestParser parser;
    EXPECT_TRUE(parser.submit(block, {"on"}, std::nullopt));
    EXPECT_TRUE(block.on.isProvided());
    // With neither a name nor a text, the block itself is taken as present. The same empty path
    // with a text fails, as Flags has no unnamed param to hold it.
    EXPECT_TRUE(parser.submit(block, {}, std::nullopt));
    EXPECT_FALSE(parser.submit(block, {}, "text"));
    EXPECT_FALSE(parser.submit(block, {"n"}, std::nullopt));
}

TEST(QDInitParamReading, MultipleBlocksStartAnElementPerOccurrence)
{
    Derived block;
    TestParser parser;
    name_stack_t stack{{"items", true}, {"x", true}};
    EXPECT_TRUE(parser.submit(block, stack, "1"));
    // Only the last entry is replaced. The "items" entry has been used by the first read and no
    // longer counts as new, so y joins x in the same element; the fresh stack further down starts
    // the second one.
    stack.back() = {"y", true};
    EXPECT_TRUE(parser.submit(block, stack, "one"));
    stack = {{"items", true}, {"x", true}};
    EXPECT_TRUE(parser.submit(block, stack, "2"));
    ASSERT_EQ(block.items.size(), 2u);
    EXPECT_EQ(block.items[0].x(), 1);
    EXPECT_EQ(block.items[0].y(), "one");
    EXPECT_EQ(block.items[1].x(), 2);

    // Array elements of one name: an empty name that is new starts an element.
    stack = {{"items", false}, {"", true}, {"x", true}};
    EXPECT_TRUE(parser.submit(block, stack, "3"));
    EXPECT_EQ(block.items.size(), 3u);

    // A failed read of a new element leaves no element behind.
    qdtest::LogCapture capture;
    stack = {{"items", true}, {"nosuch", true}};
    EXPECT_FALSE(parser.submit(block, stack, "4"));
    EXPECT_EQ(block.items.size(), 3u);
}

TEST(QDInitParamReading, NamedConstantsAreReadAndRemembered)
{
    Derived block;
    TestParser parser;
    EXPECT_TRUE(parser.submit(block, {"color"}, "rouge"));
    EXPECT_EQ(block.color(), COLOR_RED);
    EXPECT_EQ(block.color.getValueName(), "rouge");
    qdtest::LogCapture capture;
    // A refused word must leave the earlier value in place.
    EXPECT_FALSE(parser.submit(block, {"color"}, "blue"));
    EXPECT_EQ(block.color(), COLOR_RED);
    EXPECT_EQ(TypeValues<EColor>::calcValueName(COLOR_RED), "red");
    EXPECT_EQ(*TypeValues<EColor>::getPossibleValues(), (possible_values_t{"green", "red", "rouge"}));
}

TEST(QDInitParamReading, EnumerationTakesNamesOrNumbersAndRefusesOtherWords)
{
    struct Colors : public Block<Colors>
    {
        Optional<EColor> one{"one", COLOR_GREEN};
        Multiple<EColor> many{"many"};
    };
    struct Case
    {
        const char* text;
        bool taken;
        EColor value;
        bool warned;
    };
    const Case cases[] = {
        {"red", true, COLOR_RED, false},
        {"1", true, COLOR_RED, false},
        {" 3", true, static_cast<EColor>(3), false},
        {"blue", false, COLOR_GREEN, true},
        {"Red", false, COLOR_GREEN, true},
        {"", false, COLOR_GREEN, true},
    };
    TestParser parser;
    for (const Case& c : cases)
    {
        // Each row runs against a single and a Multiple param. In the refused rows COLOR_GREEN is
        // just the default that "one" keeps, while "many" must stay without elements. The row " 3"
        // shows that a number needs no declared constant and may have a leading space, and "Red"
        // that names are case-sensitive.
        for (const char* name : {"one", "many"})
        {
            SCOPED_TRACE(std::string(name) + "=" + c.text);
            Colors block;
            qdtest::LogCapture capture;
            EXPECT_EQ(parser.submit(block, {name}, c.text), c.taken);
            if (std::string(name) == "one")
            {
                EXPECT_EQ(block.one(), c.value);
                EXPECT_EQ(block.one.isProvided(), c.taken);
            }
            else
            {
                ASSERT_EQ(block.many.size(), c.taken ? 1u : 0u);
                if (c.taken)
                {
                    EXPECT_EQ(block.many[0], c.value);
                }
            }
            EXPECT_EQ(
                capture.contains("Unknown value \"" + std::string(c.text) + "\" for parameter \"elem\""),
                c.warned);
        }
    }
}

TEST(QDInitParamMerge, OverwriteDecidesWhichProvidedValueWins)
{
    Derived dst;
    Derived src;
    dst.b = 10;
    src.b = 20;
    src.a2 = 30;
    dst.nums.add(1);
    src.nums.add(2);

    // Both merges start from copies of dst, so neither sees the result of the other.
    Derived filled = dst;
    EXPECT_TRUE(filled.fillFrom(src));
    EXPECT_EQ(filled.b(), 10);
    // Filling still takes 30 here, because dst never provided this param.
    EXPECT_EQ(filled.a2(), 30);
    // The elements of the winning side come last: filling gives 2, 1 and keeps dst's element at
    // the end, overwriting gives 1, 2 with src's there.
    EXPECT_EQ(filled.nums[0], 2);
    EXPECT_EQ(filled.nums[1], 1);

    Derived overwritten = dst;
    EXPECT_TRUE(overwritten.overwriteFrom(src));
    EXPECT_EQ(overwritten.b(), 20);
    EXPECT_EQ(overwritten.nums[0], 1);
    EXPECT_EQ(overwritten.nums[1], 2);

    Derived untouched;
    // Merging from a block with nothing provided reports success but must not mark anything as
    // provided.
    EXPECT_TRUE(untouched.overwriteFrom(Derived()));
    EXPECT_FALSE(untouched.b.isProvided());
    EXPECT_FALSE(untouched.nums.isProvided());
}

struct Holder : public Block<Holder>
{
    // The same Inner appears twice, and only the Atomic wrapper differs, so any difference after a
    // merge comes from it.
    Optional<Inner> plain{"plain"};
    Optional<BaseBlock::Atomic<Inner>> atomic{"atomic"};
};

TEST(QDInitParamMerge, AtomicBlocksAreReplacedWhole)
{
    Holder dst;
    TestParser parser;
    for (const char* name : {"plain", "atomic"})
    {
        parser.submit(dst, {name, "x"}, "1");
        parser.submit(dst, {name, "y"}, "old");
    }
    Holder src;
    for (const char* name : {"plain", "atomic"})
    {
        // Only y is given. The plain block merges member by member and keeps x at 1; the atomic
        // one is replaced as a whole, so its x falls back to an unprovided 0.
        parser.submit(src, {name, "y"}, "new");
    }
    EXPECT_TRUE(dst.overwriteFrom(src));
    EXPECT_EQ(dst.plain().y(), "new");
    EXPECT_EQ(dst.plain().x(), 1);
    EXPECT_EQ(dst.atomic().y(), "new");
    EXPECT_FALSE(dst.atomic().x.isProvided());
    EXPECT_EQ(dst.atomic().x(), 0);
}

TEST(QDInitParamValidation, MandatoryAndCountsAreCheckedOnceUntilChanged)
{
    Inner inner;
    qdtest::LogCapture capture;
    EXPECT_FALSE(inner.validateBlock());
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "Invalid param \"y\""));
    // Gives the same answer without a second warning.
    EXPECT_FALSE(inner.validateBlock(false));
    EXPECT_EQ(capture.count("Invalid param"), 1u);
    inner.y = "set";
    EXPECT_TRUE(inner.validateBlock());
    // A change that is not user-provided keeps the cached result.
    inner.y.set("again", false);
    EXPECT_TRUE(inner.validateBlock());

    Derived block;
    Inner valid;
    valid.y = "v";
    for (int i = 0; i < 3; ++i)
    {
        block.nums.add(i);
    }
    EXPECT_TRUE(block.validateBlock());
    // The values 0, 1 and 2 reached the limit of AtMost<3>. This fourth one has to discard the
    // cached good result, or the block would still pass.
    block.nums.add(4);
    capture.clear();
    EXPECT_FALSE(block.validateBlock());
    EXPECT_TRUE(capture.contains("Invalid param \"num\""));
}

TEST(QDInitParamValidation, OnlyValidBlockElementsCount)
{
    struct Few : public Block<Few>
    {
        Multiple<Inner, AtMost<3>> items{"items"};
        Multiple<int, AtLeast<1>> some{"some"};
    };
    Few block;
    Inner valid;
    valid.y = "v";
    block.some.add(1);
    for (int i = 0; i < 3; ++i)
    {
        block.items.add(valid);
    }
    // Has no y and is therefore invalid, so the four elements count as three and stay within the
    // limit. The next valid one makes four that count.
    block.items.add(Inner());
    EXPECT_TRUE(block.validateBlock());
    block.items.add(valid);
    EXPECT_FALSE(block.validateBlock(false));

    Few empty;
    // Fails because "some" needs at least one value, even though nothing is wrong with the empty
    // items.
    EXPECT_FALSE(empty.validateBlock(false));
}

TEST(QDInitParamWriting, ProvidedValuesAreWrittenUnderTheirNames)
{
    Derived block;
    TestParser parser;
    // Defaults alone, such as the 2 in b, are not written.
    EXPECT_TRUE(parser.write(block).empty());
    block.b = 3;
    block.nums.add(4);
    block.nums.add(5);
    block.text = "free";
    parser.submit(block, {"color"}, "rouge");
    parser.submit(block, {"items", "x"}, "9");
    std::vector<std::string> written = parser.write(block);
    // Sorted so that the comparison does not depend on the order in which the block writes its
    // params.
    std::sort(written.begin(), written.end());
    // A synonym is a name of its own and is written as well.
    EXPECT_EQ(written, (std::vector<std::string>{"=free", "b=3", "bee=3", "color=rouge", "items/[]/x=9",
                                                 "num/[]=4", "num/[]=5"}));
}

TEST(QDInitParamWriting, ReferenceValuesAreLeftOut)
{
    Derived block;
    Derived reference;
    block.b = 3;
    reference.b = 3;
    block.a2 = 4;
    TestParser parser;
    parser.submit(block, {"color"}, "rouge");
    parser.submit(reference, {"color"}, "rouge");
    // The values of b and color match the reference and drop out. The 4 in a2 differs from the
    // reference's default 20, so it is the only line left.
    EXPECT_EQ(parser.write(block, default_parse_rules(), &reference), (std::vector<std::string>{"a=4"}));

    // With a value equal to the reference but a different remembered name, the name is written.
    parser.submit(block, {"color"}, "red");
    EXPECT_EQ(parser.write(block, default_parse_rules(), &reference).size(), 2u);

    // A rule that rejects default values skips them without a reference too.
    Derived defaults;
    // Sets the param to its own default: it is provided, yet the rule refuses it because the value
    // is still 20. With 5 it is written.
    defaults.a2 = 20;
    const predicate_rule_t not_default = default_parse_rules() && !predicate_rule_t(HAS_DEFAULT_VALUE);
    EXPECT_TRUE(parser.write(defaults, not_default, &defaultValue<Derived>()).empty());
    defaults.a2 = 5;
    EXPECT_EQ(parser.write(defaults, not_default, &defaultValue<Derived>()), (std::vector<std::string>{"a=5"}));
}

TEST(QDInitParamWriting, EmptyBlocksWriteAPresenceWhenTheRuleAllowsIt)
{
    struct Nothing : public Block<Nothing>
    {
        Optional<int> n{"n"};
    };
    Nothing block;
    TestParser parser;
    // A default-built rule accepts any value, so even the unprovided n is written, with its 0.
    EXPECT_EQ(parser.write(block, predicate_rule_t()), (std::vector<std::string>{"n=0"}));
    // This rule lets no param through. What remains is the presence of the block, written through
    // writeFlag with an empty path.
    EXPECT_EQ(parser.write(block, predicate_rule_t(EMPTY)), (std::vector<std::string>{"!"}));
    EXPECT_TRUE(parser.write(block).empty());
}

TEST(QDInitParamPredicates, RulesAndValues)
{
    EXPECT_EQ(default_parse_rules().bits(), 0xAAAAu);
    predicate_value_t value;
    value.set(PROVIDED, true);
    value.set(EMPTY, false);
    EXPECT_TRUE(default_parse_rules().check(value));
    // PROVIDED is the only thing changed here, so it alone turns the answer of the default rules
    // from true to false.
    value.set(PROVIDED, false);
    EXPECT_FALSE(default_parse_rules().check(value));
    EXPECT_TRUE(predicate_rule_t().check(value));
    EXPECT_TRUE(predicate_rule_t(0u).isAllOrNone(HAS_DEFAULT_VALUE));
    EXPECT_FALSE(default_parse_rules().isAllOrNone(HAS_DEFAULT_VALUE));
}

struct Shape : public ChoiceBlock<Shape>
{
    // The defaults 5 and "sq" are what an alternative reads as while it is not the chosen one,
    // which lets the tests see which side won.
    Alternative<int> circle{"circle", 5};
    Alternative<std::string> square{"square", "sq"};
};

TEST(QDInitParamChoice, ChangingAnAlternativeMakesItTheChoice)
{
    Shape shape;
    TestParser parser;
    EXPECT_TRUE(parser.submit(shape, {"circle"}, "7"));
    EXPECT_EQ(shape.circle(), 7);
    EXPECT_TRUE(shape.circle.isChosen());
    EXPECT_TRUE(parser.submit(shape, {"square"}, "box"));
    EXPECT_TRUE(shape.square.isChosen());
    EXPECT_FALSE(shape.circle.isProvided());
    // Reads the default again, not the 7 submitted earlier, because the choice has moved to
    // square.
    EXPECT_EQ(shape.circle(), 5);
    EXPECT_EQ(shape.square(), "box");
}

struct Callback : public Block<Callback>
{
    Optional<std::string> function_name{"function"};
    // TestParser has no functions for this type, so a callback can only be set in code and does
    // not appear in written output.
    Optional<std::function<int()>> function{""};
};

// A block whose constructor gives a member a value of its own.
struct Preset : public Block<Preset>
{
    Optional<int> level{"level"};
    Preset() { level = 4; }
};

struct Widget : public Block<Widget>
{
    Optional<Shape> shape{"shape"};
    Optional<Inner> inner{"inner"};
    Optional<Callback> callback{"callback"};
    Optional<Preset> preset{"preset"};
};

// The defaults a widget is filled from: a square, as a template would give.
Widget templateDefaults()
{
    Widget defaults;
    TestParser parser;
    EXPECT_TRUE(parser.submit(defaults, {"shape", "square"}, "tmpl"));
    return defaults;
}

TEST(QDInitParamChoice, AChoiceGivenInCodeOrReadSurvivesFillingFromDefaults)
{
    struct Case
    {
        const char* how;
        std::function<void(Widget&)> give;
        bool overwrite;
        bool circle_chosen;
        int circle;
        std::string square;
    };
    // Circle 7 with square "sq" means the widget's own circle survived. Circle 5 with "tmpl" means
    // the square from the defaults was taken, either because nothing had been given or because
    // overwriting lets the source win.
    const Case cases[] = {
        {"nothing given", [](Widget&) {}, false, false, 5, "tmpl"},
        {"member set", [](Widget& w) { w.shape.circle = 7; }, false, true, 7, "sq"},
        {"whole value set",
         [](Widget& w)
         {
             Shape shape;
             shape.circle = 7;
             w.shape = shape;
         },
         false, true, 7, "sq"},
        {"read",
         [](Widget& w) {
             TestParser().submit(w, {"shape", "circle"}, "7");
         },
         false, true, 7, "sq"},
        {"own square", [](Widget& w) { w.shape.square = "own"; }, false, false, 5, "own"},
        {"member set, overwritten", [](Widget& w) { w.shape.circle = 7; }, true, false, 5, "tmpl"},
    };
    const Widget defaults = templateDefaults();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        Widget widget;
        c.give(widget);
        if (c.overwrite)
        {
            widget.overwriteFrom(defaults);
        }
        else
        {
            widget.fillFrom(defaults);
        }
        // Holds for every row, including the first, where the shape comes entirely from the
        // defaults.
        EXPECT_TRUE(widget.shape.isProvided());
        EXPECT_EQ(widget.shape().circle.isChosen(), c.circle_chosen);
        EXPECT_EQ(widget.shape().circle(), c.circle);
        EXPECT_EQ(widget.shape().square(), c.square);
    }

    // A block with no provided choice merges nothing into one that has a choice.
    Shape own;
    own.circle = 3;
    // The false says that nothing was merged; own keeps its circle of 3.
    EXPECT_FALSE(own.overwriteFrom(Shape()));
    EXPECT_TRUE(own.circle.isChosen());
    EXPECT_EQ(own.circle(), 3);
}

TEST(QDInitParamMerge, MembersOfABlockValueSetInCodeMakeItProvided)
{
    Widget widget;
    EXPECT_FALSE(widget.preset.isProvided()) << "a value's own constructor gives no value";
    // Setting a member deep inside has to mark the enclosing inner and the widget as provided too,
    // or filling would treat the inner block as absent and could lose the 3.
    widget.inner.x = 3;
    widget.callback.function = [] { return 42; };
    EXPECT_TRUE(widget.inner.isProvided());
    EXPECT_TRUE(widget.callback.isProvided());
    EXPECT_TRUE(widget.isProvided());

    Widget defaults = templateDefaults();
    TestParser parser;
    // Competes with the 3 set in code and must lose, while y has no rival and is taken over.
    parser.submit(defaults, {"inner", "x"}, "9");
    parser.submit(defaults, {"inner", "y"}, "from template");
    parser.submit(defaults, {"callback", "function"}, "named");
    widget.fillFrom(defaults);

    EXPECT_EQ(widget.inner().x(), 3);
    EXPECT_EQ(widget.inner().y(), "from template");
    ASSERT_TRUE(widget.callback().function.isProvided());
    EXPECT_EQ(widget.callback().function()(), 42);
    EXPECT_EQ(widget.callback().function_name(), "named");

    // Written out, a member set in code is there like a read one.
    std::vector<std::string> written = parser.write(widget);
    std::sort(written.begin(), written.end());
    // Two things are absent on purpose: the std::function, which has no write function, and
    // preset's level, whose value from the constructor does not count as provided.
    EXPECT_EQ(written, (std::vector<std::string>{"callback/function=named", "inner/x=3",
                                                 "inner/y=from template", "shape/square=tmpl"}));
}

TEST(QDInitParamInspect, ReportsEveryParamWithItsCounts)
{
    struct Described : public Block<Described>
    {
        Optional<int> one{"one"};
        Multiple<int, AtLeast<1>> many{"many"};
    };
    Described block;
    TestParser parser;
    // The list is static and may hold entries from an earlier inspection.
    TestParser::sInspected.clear();
    EXPECT_TRUE(block.inspectBlock(parser));
    std::sort(TestParser::sInspected.begin(), TestParser::sInspected.end());
    // An Optional reports 0..1. With AtLeast<1> there is no upper limit, which shows as -1.
    EXPECT_EQ(TestParser::sInspected, (std::vector<std::string>{"many:1..-1", "one:0..1"}));
}

// An integer given whole or as the sum of its two parts.
struct Sum : public CustomParamValue<Sum, int>
{
    Optional<int> a{"a"};
    Optional<int> b{"b"};

    // Derives the whole from its parts, for instance 2 and 3 give 5.
    void updateValueFromBlock() { mValue = a() + b(); }
    // Puts the whole into a and zero into b, so that adding them gives the same value back: 5
    // becomes 5 and 0. The parts are set as not provided, since the user gave only the whole.
    void updateBlockFromValue(bool)
    {
        a.set(mValue, false);
        b.set(0, false);
    }
};

struct WithSum : public Block<WithSum>
{
    Optional<Sum> sum{"sum"};
};

TEST(QDInitParamCustom, ValueGivenWholeOrByParts)
{
    WithSum whole;
    TestParser parser;
    EXPECT_TRUE(parser.submit(whole, {"sum"}, "5"));
    EXPECT_EQ(whole.sum().getValue(), 5);
    // The value was read whole, so it is the parts that are out of date.
    EXPECT_EQ(whole.sum().getValueAge(), Sum::BLOCK_NEEDS_UPDATE);
    EXPECT_EQ(parser.write(whole), (std::vector<std::string>{"sum=5"}));

    WithSum parts;
    EXPECT_TRUE(parser.submit(parts, {"sum", "a"}, "2"));
    EXPECT_TRUE(parser.submit(parts, {"sum", "b"}, "3"));
    // After reading parts it is the value that is out of date. The next getValue() computes it
    // from them and leaves it authoritative, so the order of these checks matters.
    EXPECT_EQ(parts.sum().getValueAge(), Sum::VALUE_NEEDS_UPDATE);
    EXPECT_EQ(parts.sum().getValue(), 5);
    EXPECT_EQ(parts.sum().getValueAge(), Sum::VALUE_AUTHORITATIVE);

    // Equal to the reference's value once that is brought up to date: nothing written.
    EXPECT_TRUE(parser.write(whole, default_parse_rules(), &parts).empty());
}

} // namespace

// A plain value type read through two sub-parameters.
struct Span
{
    int mFrom = 0;
    int mTo = 0;
};

namespace QDInitParam
{
// Lets Span be read by parts while Span itself stays a plain struct. The two update functions are
// the only link between value and parts, so a new field in Span needs a param here and an entry in
// both.
template <>
class ParamValue<Span, false> : public CustomBlockParamValue<ParamValue<Span, false>, Span>
{
    using super_t = CustomBlockParamValue<ParamValue<Span, false>, Span>;

public:
    Optional<int> from{"from", 0};
    Optional<int> to{"to", 0};

    ParamValue(const Span& value = Span()) : super_t(value) {}
    void updateValueFromBlock() { mValue = Span{from(), to()}; }
    void updateBlockFromValue(bool authoritative)
    {
        // The argument becomes the provided state of each part. An authoritative whole value thus
        // marks both parts as given, and filling from another block cannot replace one of them.
        from.set(mValue.mFrom, authoritative);
        to.set(mValue.mTo, authoritative);
    }
};
} // namespace QDInitParam

namespace
{
struct WithSpan : public Block<WithSpan>
{
    Optional<Span> span{"span"};
};

TEST(QDInitParamCustom, BlockValueMergesWholeValuesWholeAndPartsByPart)
{
    WithSpan given_whole;
    given_whole.span = Span{3, 9};

    // A provided value is kept when filling, replaced when overwriting.
    WithSpan target;
    target.span = Span{1, 2};
    target.fillFrom(given_whole);
    EXPECT_EQ(1, target.span().mFrom);
    target.overwriteFrom(given_whole);
    EXPECT_EQ(3, target.span().mFrom);
    EXPECT_EQ(9, target.span().mTo);

    // Parts merge one by one: a part not given keeps the target's.
    TestParser parser;
    WithSpan by_parts;
    EXPECT_TRUE(parser.submit(by_parts, {"span", "from"}, "4"));
    EXPECT_TRUE(parser.submit(by_parts, {"span", "to"}, "5"));
    WithSpan part;
    EXPECT_TRUE(parser.submit(part, {"span", "to"}, "7"));
    // The part holds only "to", so 5 becomes 7 while "from" stays at 4.
    by_parts.overwriteFrom(part);
    EXPECT_EQ(4, by_parts.span().mFrom);
    EXPECT_EQ(7, by_parts.span().mTo);

    // A part set in code makes the value provided, so filling keeps it.
    WithSpan part_in_code;
    part_in_code.span.from = 6;
    EXPECT_TRUE(part_in_code.span.isProvided());
    part_in_code.fillFrom(given_whole);
    EXPECT_EQ(6, part_in_code.span().mFrom);

    // A value set whole is complete: filling from parts leaves it whole.
    WithSpan whole_target;
    whole_target.span = Span{1, 2};
    // The source holds 4 and 7 by now, and neither may get in.
    whole_target.fillFrom(by_parts);
    EXPECT_EQ(1, whole_target.span().mFrom);
    EXPECT_EQ(2, whole_target.span().mTo);
}

struct WrongBase : public Block<WrongBase>
{
    Optional<int> base{"base"};
};

TEST(QDInitParamDeathTest, ParamOfADerivedClassInTheBaseTableIsFatal)
{
    // Inherits from WrongBase directly and not through Block with its own type, as Derived does.
    // Its extra param therefore tries to register in the table of WrongBase, although it lies
    // outside that struct.
    struct Wrong : public WrongBase
    {
        Optional<int> extra{"extra"};
    };
    // This style runs the test binary again for the child process, so the param tables there start
    // out unbuilt.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            Wrong wrong;
        },
        "fatal: Attempted to register param with block defined for parent class");
}

struct Huge : public Block<Huge>
{
    // Takes 2^23 = 8388608 bytes, which pushes the offset of the next member just past that
    // number.
    char mPadding[1 << 23];
    Optional<int> late{"late"};
};

TEST(QDInitParamDeathTest, ParamBeyondTheOffsetRangeIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The object goes on the heap because more than 8 MiB could overflow the stack and end the
    // process without the expected message. The two dots in the pattern match the last digits of
    // the offset, which depend on what the layout places before the padding.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            auto huge = std::make_unique<Huge>();
        },
        "fatal: Param offset 83886.. does not fit its block");
}
}
