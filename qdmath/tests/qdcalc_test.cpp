#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qdcalc.h"
#include "qdcalcparser.h"
#include "qdlogcapture.h"

namespace
{

class QDCalcTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDCalc::cleanUp();
        mCalc = QDCalc::getInstance();
    }

    void TearDown() override { QDCalc::cleanUp(); }

    QDCalc* mCalc = nullptr;
};

struct ValueCase
{
    const char* expression;
    float expected;
};

// Results that single-precision evaluation gives exactly.
TEST_F(QDCalcTest, EvaluatesExactly)
{
    const ValueCase cases[] = {
        {"1 + 2 * 3", 7.0f},
        {"  3  ", 3.0f},
        {"=PI*2", 6.28318548f},
        {"= 4", 4.0f},
        {"10 - 4 - 3", 3.0f},
        {"8 / 4 / 2", 1.0f},
        {"(1 + 2) * 3", 9.0f},
        {"2^3^2", 64.0f},
        {"-2^2", 4.0f},
        {"2^-1", 0.5f},
        {"+2", 2.0f},
        {"3 - -2", 5.0f},
        {"7 % 3", 1.0f},
        {"-7 % 3", -1.0f},
        {"7.5 % 2", 1.5f},
        {"2 * 3 ^ 2", 18.0f},
        {"-(2 + 3)", -5.0f},
        {"1e3", 1000.0f},
        {"2.5E-1", 0.25f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"\t1\n+\r2 ", 3.0f},
        {"SIN (90)", 1.0f},
        {"cos(0)", 1.0f},
        {"ASIN(1)", 90.0f},
        {"sqrt(16)", 4.0f},
        {"EXP(0)", 1.0f},
        {"LOG(1)", 0.0f},
        {"FLR(-2.5)", -3.0f},
        {"FLR(2.9)", 2.0f},
        {"CEIL(2.1)", 3.0f},
        {"CEIL(-2.9)", -2.0f},
        {"ABS(-4)", 4.0f},
        {"ABS(4)", 4.0f},
        {"MAX(2, 3)", 3.0f},
        {"MAX(3, 2)", 3.0f},
        {"MIN(2, 3)", 2.0f},
        {"min ( 3 , 2 )", 2.0f},
        {"MAX(MIN(1, 2), ABS(-5)) * 2", 10.0f},
        {"2 * (3 + (4 - 1) * 2) - 1", 17.0f},
        {"FLR(1e20)", 2147483648.0f},
        {"CEIL(-1e20)", -2147483648.0f},
        {"FLR(1/0)", 2147483648.0f},
        {"gravity", -9.8f},
    };
    for (const ValueCase& c : cases)
    {
        float result = -12345.0f;
        EXPECT_TRUE(mCalc->evalString(c.expression, result)) << c.expression;
        EXPECT_EQ(c.expected, result) << c.expression;
        EXPECT_EQ(0, mCalc->getLastErrorPos()) << c.expression;
    }
}

// Trigonometry goes through library functions, so it is compared closely
// rather than bit for bit.
TEST_F(QDCalcTest, EvaluatesFunctionsInDegrees)
{
    const ValueCase cases[] = {
        {"sin(30)", 0.5f},
        {"COS(60)", 0.5f},
        {"TAN(45)", 1.0f},
        {"ACOS(0)", 90.0f},
        {"ATAN(1)", 45.0f},
        {"ATAN2(1, 1)", 0.785398185f},
        {"ATAN2(1, -1)", 2.35619449f},
        {"EXP(1)", 2.71828175f},
        {"SQRT(2)", 1.41421354f},
    };
    for (const ValueCase& c : cases)
    {
        float result = 0.0f;
        EXPECT_TRUE(mCalc->evalString(c.expression, result)) << c.expression;
        EXPECT_NEAR(c.expected, result, 1e-6f) << c.expression;
    }
}

TEST_F(QDCalcTest, InfinityPassesAndOperatorNaNIsAResult)
{
    float result = 0.0f;
    EXPECT_TRUE(mCalc->evalString("LOG(0)", result));
    EXPECT_EQ(-std::numeric_limits<float>::infinity(), result);
    EXPECT_TRUE(mCalc->evalString("1/0", result));
    EXPECT_EQ(std::numeric_limits<float>::infinity(), result);
    // Only factor values are checked: a NaN made between factors is the result.
    EXPECT_TRUE(mCalc->evalString("0/0", result));
    EXPECT_TRUE(std::isnan(result));
}

struct ErrorCase
{
    const char* expression;
    std::int32_t position;
    const char* descriptor;
};

// Parser errors: the position and the logged descriptor; the result keeps
// what it held before the call.
TEST_F(QDCalcTest, ParserErrorsReportPositionAndDescriptor)
{
    const ErrorCase cases[] = {
        {"", 0, "Syntax error"},
        {"   ", 3, "Syntax error"},
        {"=", 1, "Syntax error"},
        {"--2", 1, "Syntax error"},
        {"+-2", 0, "Syntax error"},
        {"(1", 2, "Syntax error"},
        {"2 * )", 4, "Syntax error"},
        {"2*-)", 3, "Syntax error"},
        {"1 +", 3, "Syntax error"},
        {"1 + ", 4, "Syntax error"},
        {"2 ^", 3, "Syntax error"},
        {"4 %", 3, "Syntax error"},
        {"()", 1, "Syntax error"},
        {"SIN()", 4, "Syntax error"},
        {"SIN(1", 5, "Syntax error"},
        {"MAX(1, 2", 8, "Syntax error"},
        {"MAX(1, )", 7, "Syntax error"},
        {"1E", 0, "Syntax error"},
        {"SQRT(-1)", 8, "Domain error"},
        {"SQRT(-1)  ", 8, "Domain error"},
        {"(0/0)", 5, "Domain error"},
        {"1 + ACOS(2) * 3", 11, "Domain error"},
        {"FLR(0/0)", 8, "Domain error"},
        {"FOO + 1", 3, "Unknown symbol FOO"},
        {"MIN(1)", 3, "Unknown symbol MIN"},
        {"SINX(1)", 4, "Unknown symbol SINX"},
        {"_a1 * 2", 3, "Unknown symbol _A1"},
        {"2 + (x_y)", 8, "Unknown symbol X_Y"},
    };
    for (const ErrorCase& c : cases)
    {
        qdtest::LogCapture log;
        float result = 42.0f;
        EXPECT_FALSE(mCalc->evalString(c.expression, result)) << c.expression;
        EXPECT_EQ(c.position, mCalc->getLastErrorPos()) << c.expression;
        EXPECT_EQ(42.0f, result) << c.expression;
        const std::string expected = std::string("Calc parser exception: ") + c.descriptor + " at " +
                                     std::to_string(c.position) + " in expression: " + c.expression;
        EXPECT_EQ(std::vector<std::string>{expected}, log.messages()) << c.expression;
        EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, expected)) << c.expression;
    }
}

// Text left after a complete expression: the leading expression's value is
// already in the result, and the position is that of the remaining text.
TEST_F(QDCalcTest, IncompleteParseReportsRemainingText)
{
    const struct
    {
        const char* expression;
        std::int32_t position;
        float leading;
    } cases[] = {
        {"2 3", 2, 2.0f}, {"2PI", 1, 2.0f}, {"1+2)", 3, 3.0f}, {"3 ,", 2, 3.0f}, {"2 == 2", 2, 2.0f},
    };
    for (const auto& c : cases)
    {
        qdtest::LogCapture log;
        float result = 42.0f;
        EXPECT_FALSE(mCalc->evalString(c.expression, result)) << c.expression;
        EXPECT_EQ(c.position, mCalc->getLastErrorPos()) << c.expression;
        EXPECT_EQ(c.leading, result) << c.expression;
        const std::string expected =
            "Unhandled syntax error at " + std::to_string(c.position) + " in expression: " + c.expression;
        EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, expected)) << c.expression;
    }
}

std::string nestedOne(std::size_t depth)
{
    return std::string(depth, '(') + "1" + std::string(depth, ')');
}

// Pasted text cannot recurse the parser until the stack runs out.
TEST_F(QDCalcTest, NestingIsLimited)
{
    const std::size_t deepest = QDCalcParser::MAX_NESTING - 1;
    float result = 0.0f;
    EXPECT_TRUE(mCalc->evalString(nestedOne(deepest) + " + " + nestedOne(deepest), result));
    EXPECT_EQ(2.0f, result);
    std::string calls;
    for (std::size_t i = 0; i < deepest; ++i)
    {
        calls += i % 2 ? "max(0, " : "abs(";
    }
    EXPECT_TRUE(mCalc->evalString(calls + "-1" + std::string(deepest, ')'), result));
    EXPECT_EQ(1.0f, result);

    // The error points at the first sub-expression beyond the limit.
    const struct
    {
        std::size_t depth;
        std::int32_t position;
    } tooDeep[] = {{deepest + 1, QDCalcParser::MAX_NESTING + 1}, {100000, QDCalcParser::MAX_NESTING}};
    for (const auto& c : tooDeep)
    {
        qdtest::LogCapture log;
        result = 42.0f;
        EXPECT_FALSE(mCalc->evalString(std::string(c.depth, '(') + " 1", result));
        EXPECT_EQ(c.position, mCalc->getLastErrorPos());
        EXPECT_EQ(42.0f, result);
        EXPECT_TRUE(log.contains("Calc parser exception: Expression too deeply nested at " +
                                 std::to_string(c.position)));
    }
}

TEST_F(QDCalcTest, LogsEachEvaluationAtDebug)
{
    qdtest::LogCapture log;
    float result = 0.0f;
    EXPECT_TRUE(mCalc->evalString("pi / 2", result));
    EXPECT_FALSE(mCalc->evalString("2 3", result));
    EXPECT_EQ((std::vector<std::string>{"Math expression: pi / 2 = 1.5708", "Math expression: 2 3 = 2",
                                        "Unhandled syntax error at 2 in expression: 2 3"}),
              log.messages());
    EXPECT_TRUE(log.contains(QDError::LEVEL_DEBUG, "Math expression: pi / 2 = 1.5708"));
    EXPECT_TRUE(log.contains("evalString"));
}

TEST_F(QDCalcTest, ErrorPositionResetsOnNextEvaluation)
{
    float result = 0.0f;
    EXPECT_FALSE(mCalc->evalString("1 + FOO", result));
    EXPECT_EQ(7, mCalc->getLastErrorPos());
    EXPECT_TRUE(mCalc->evalString("1", result));
    EXPECT_EQ(0, mCalc->getLastErrorPos());
}

TEST_F(QDCalcTest, ConstantsHaveExactValues)
{
    const struct
    {
        const char* name;
        std::uint32_t bits;
    } constants[] = {
        {"PI", 0x40490FDB},          {"TWO_PI", 0x40C90FDB},     {"PI_BY_TWO", 0x3FC90FDB},
        {"SQRT_TWO_PI", 0x40206C99}, {"SQRT2", 0x3FB504F3},      {"SQRT3", 0x3FDDB3D7},
        {"DEG_TO_RAD", 0x3C8EFA35},  {"RAD_TO_DEG", 0x42652EE1}, {"GRAVITY", 0xC11CCCCD},
    };
    for (const auto& c : constants)
    {
        float result = 0.0f;
        EXPECT_TRUE(mCalc->evalString(c.name, result)) << c.name;
        EXPECT_EQ(c.bits, std::bit_cast<std::uint32_t>(result)) << c.name;
    }
}

TEST_F(QDCalcTest, VariablesAreLookedUpAfterConstantsByExactName)
{
    float result = 0.0f;
    mCalc->setVar("PI", 5.0f);
    EXPECT_TRUE(mCalc->evalString("PI", result));
    EXPECT_EQ(3.14159274f, result);

    // Names are stored as given, but the expression is upper-cased.
    mCalc->setVar("px", 1.0f);
    EXPECT_FALSE(mCalc->evalString("px", result));
    EXPECT_EQ(2, mCalc->getLastErrorPos());

    mCalc->setVar(QDCalc::X_POS, 1.0f);
    EXPECT_TRUE(mCalc->evalString("px*2", result));
    EXPECT_EQ(2.0f, result);
    mCalc->setVar(QDCalc::X_POS, 4.0f);
    EXPECT_TRUE(mCalc->evalString("PX+0.5", result));
    EXPECT_EQ(4.5f, result);

    // A variable's NaN is caught as any factor's.
    mCalc->setVar(QDCalc::HOLLOW, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(mCalc->evalString("1 + HLW", result));
    EXPECT_EQ(7, mCalc->getLastErrorPos());

    mCalc->clearVar(QDCalc::X_POS);
    mCalc->clearVar("NOT_THERE");
    EXPECT_FALSE(mCalc->evalString("PX", result));

    mCalc->setVar(QDCalc::Y_POS, 2.0f);
    mCalc->clearAllVariables();
    EXPECT_FALSE(mCalc->evalString("PY", result));
    EXPECT_TRUE(mCalc->evalString("SQRT2", result));
}

TEST_F(QDCalcTest, CleanUpDropsVariablesAndKeepsConstants)
{
    mCalc->setVar(QDCalc::Z_POS, 3.0f);
    QDCalc::cleanUp();
    EXPECT_EQ(nullptr, QDCalc::sInstance);
    QDCalc::cleanUp();

    QDCalc* fresh = QDCalc::getInstance();
    EXPECT_EQ(fresh, QDCalc::sInstance);
    EXPECT_EQ(fresh, QDCalc::getInstance());
    float result = 0.0f;
    EXPECT_FALSE(fresh->evalString("PZ", result));
    EXPECT_TRUE(fresh->evalString("TWO_PI", result));
    EXPECT_EQ(6.28318548f, result);
}

TEST_F(QDCalcTest, NameTable)
{
    const std::string names[] = {
        QDCalc::X_POS,
        QDCalc::Y_POS,
        QDCalc::Z_POS,
        QDCalc::X_SCALE,
        QDCalc::Y_SCALE,
        QDCalc::Z_SCALE,
        QDCalc::X_ROT,
        QDCalc::Y_ROT,
        QDCalc::Z_ROT,
        QDCalc::HOLLOW,
        QDCalc::CUT_BEGIN,
        QDCalc::CUT_END,
        QDCalc::PATH_BEGIN,
        QDCalc::PATH_END,
        QDCalc::TWIST_BEGIN,
        QDCalc::TWIST_END,
        QDCalc::X_SHEAR,
        QDCalc::Y_SHEAR,
        QDCalc::X_TAPER,
        QDCalc::Y_TAPER,
        QDCalc::RADIUS_OFFSET,
        QDCalc::REVOLUTIONS,
        QDCalc::SKEW,
        QDCalc::X_HOLE,
        QDCalc::Y_HOLE,
        QDCalc::TEX_U_SCALE,
        QDCalc::TEX_V_SCALE,
        QDCalc::TEX_U_OFFSET,
        QDCalc::TEX_V_OFFSET,
        QDCalc::TEX_ROTATION,
        QDCalc::TEX_TRANSPARENCY,
        QDCalc::TEX_GLOW,
    };
    const char* expected[] = {"PX",  "PY",  "PZ",  "SX",  "SY",  "SZ",  "RX",  "RY",   "RZ",   "HLW", "CB",
                              "CE",  "PB",  "PE",  "TB",  "TE",  "SHX", "SHY", "TPX",  "TPY",  "ROF", "REV",
                              "SKW", "HLX", "HLY", "TSU", "TSV", "TOU", "TOV", "TROT", "TRNS", "GLOW"};
    ASSERT_EQ(std::size(expected), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i)
    {
        EXPECT_EQ(expected[i], names[i]);
        // Every published name can be referred to from an expression.
        mCalc->setVar(names[i], static_cast<float>(i));
        float result = -1.0f;
        EXPECT_TRUE(mCalc->evalString(names[i], result)) << names[i];
        EXPECT_EQ(static_cast<float>(i), result) << names[i];
    }
}

// A parser without a constants table cannot resolve any identifier.
TEST(QDCalcParserTest, LookupWithoutConstantsTable)
{
    float result = 0.0f;
    QDCalc::calc_map_t vars{{"PX", 1.0f}};
    const QDCalcParser parser(result, nullptr, &vars);
    const std::string text = "1+PX";
    try
    {
        parser.lookup(text.data() + 2, text.data() + 4);
        FAIL() << "no parser error";
    }
    catch (const QDCalcParser::error_t& e)
    {
        EXPECT_EQ("Missing constants table", e.descriptor);
        EXPECT_EQ(text.data() + 4, e.where);
    }

    // Without a variables table only constants resolve.
    QDCalc::calc_map_t constants{{"PI", 3.0f}};
    const QDCalcParser noVars(result, &constants, nullptr);
    const std::string pi = "PI";
    EXPECT_EQ(3.0f, noVars.lookup(pi.data(), pi.data() + 2));
    EXPECT_THROW(noVars.lookup(text.data() + 2, text.data() + 4), QDCalcParser::error_t);
}

} // namespace
