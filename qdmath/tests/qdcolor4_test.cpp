/*
 * Tests the float RGBA colour together with the three-component and byte colours it converts to
 * and from. The cases cover byte conversion, HSL, text parsing, structured data and stream output.
 * Most tests run a table of inputs through one call, and the parser tests start from a known
 * colour so that a write on a failed or ignored input shows up. Where the parser is expected to
 * warn, a LogCapture is created before the call and then searched for the message.
 */
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "qdcolor3.h"
#include "qdcolor4.h"
#include "qdcolor4u.h"
#include "qdlogcapture.h"
#include "qdsd.h"

namespace
{

// Compares the four components separately, so a failure names the index that is off and prints the
// whole actual colour beside it.
void expectColor(const QDColor4& expected, const QDColor4& actual, float tolerance = 1e-6f)
{
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(expected.mV[i], actual.mV[i], tolerance) << "component " << i << " of " << actual;
    }
}

TEST(QDColor4Test, ToBytesRoundsAndClamps)
{
    struct Case
    {
        float in;
        int out;
    };
    // Scaling rounds to nearest: 0.5 * 255 = 127.5 gives 128, and 0.498 * 255 = 126.99 gives 127
    // where truncation would give 126. Inputs outside 0 to 1 stop at 0 or 255 instead of wrapping
    // round.
    const Case cases[] = {{0.5f, 128}, {0.498f, 127}, {-0.2f, 0}, {1.7f, 255}, {1.f, 255}, {0.f, 0}};
    for (const Case& c : cases)
    {
        QDColor4U u(QDColor4(c.in, 0.f, 0.f, 1.f));
        EXPECT_EQ(c.out, u.mV[VRED]) << c.in;
        EXPECT_EQ(255, u.mV[VALPHA]);
    }

    // NaN and huge values are clamped without an integer overflow.
    QDColor4U odd(QDColor4(std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f, 0.f));
    // NaN ends up as 0, 1e30 as 255 and -1e30 as 0, so the clamp has to come before the conversion
    // to an integer.
    EXPECT_EQ(QDColor4U(0, 255, 0, 0), odd);
}

TEST(QDColor4Test, FromBytesMultipliesByReciprocal)
{
    QDColor4 c(QDColor4U(128, 255, 0, 51));
    // Exact equality is intended here: the expected value is built with the same float
    // multiplication, and a division by 255 may differ in the last bit.
    EXPECT_EQ(128 * 0.003921569f, c.mV[VRED]);
    EXPECT_NEAR(0.50196f, c.mV[VRED], 1e-5f);
    EXPECT_EQ(255 * 0.003921569f, c.mV[VGREEN]);
    EXPECT_EQ(0.f, c.mV[VBLUE]);
    EXPECT_NEAR(0.2f, c.mV[VALPHA], 1e-6f);
}

TEST(QDColor4Test, Color3Conversions)
{
    QDColor4 c(0.1f, 0.2f, 0.3f, 0.4f);
    // setVec() with a three-component colour replaces only red, green and blue, so alpha stays
    // 0.4. The plain assignment below differs: it sets alpha to 1.
    c.setVec(QDColor3(1.f, 2.f, 3.f));
    EXPECT_EQ(QDColor4(1.f, 2.f, 3.f, 0.4f), c);
    c = QDColor3(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(QDColor4(0.5f, 0.5f, 0.5f, 1.f), c);
    EXPECT_EQ(QDColor4(1.f, 0.f, 0.f, 0.25f), QDColor4(QDColor3(1.f, 0.f, 0.f), 0.25f));
    EXPECT_EQ(QDColor3(0.1f, 0.2f, 0.3f), QDColor3(QDColor4(0.1f, 0.2f, 0.3f, 0.4f)));

    // Inequality with a QDColor3 ignores alpha.
    EXPECT_FALSE(QDColor4(0.1f, 0.2f, 0.3f, 0.9f) != QDColor3(0.1f, 0.2f, 0.3f));
    EXPECT_TRUE(QDColor4(0.1f, 0.2f, 0.4f, 1.f) != QDColor3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(QDColor4(0.f, 0.f, 0.f, 1.f), QDColor4());
}

TEST(QDColor4Test, CalcHSL)
{
    struct Case
    {
        QDColor3 in;
        float h;
        float s;
        float l;
    };
    // Hue is a fraction of a full turn, so green is 1/3 and magenta wraps to a positive 5/6. In
    // the last row l = (0.8 + 0.4) / 2 = 0.6, s = 0.4 / (2 - 1.2) = 0.5 and h = (0.6 - 0.4) / 0.4
    // / 6 = 1/12. Grey has no hue, and both h and s are expected to be 0.
    const Case cases[] = {
        {{1.f, 0.f, 0.f}, 0.f, 1.f, 0.5f},       {{0.f, 1.f, 0.f}, 1.f / 3.f, 1.f, 0.5f},
        {{0.f, 0.f, 1.f}, 2.f / 3.f, 1.f, 0.5f}, {{0.5f, 0.5f, 0.5f}, 0.f, 0.f, 0.5f},
        {{1.f, 0.f, 1.f}, 5.f / 6.f, 1.f, 0.5f}, {{0.8f, 0.6f, 0.4f}, 1.f / 12.f, 0.5f, 0.6f},
    };
    for (const Case& c : cases)
    {
        // -1 is no valid result, so an output that calcHSL() fails to write is caught even where 0
        // is expected.
        float h = -1.f;
        float s = -1.f;
        float l = -1.f;
        c.in.calcHSL(&h, &s, &l);
        EXPECT_NEAR(c.h, h, 1e-6f) << c.in;
        EXPECT_NEAR(c.s, s, 1e-6f) << c.in;
        EXPECT_NEAR(c.l, l, 1e-6f) << c.in;

        float h4 = -1.f;
        // Null outputs are skipped, so a caller may ask for the hue alone. The four-component
        // colour must give exactly the same hue as the three-component one.
        QDColor4(c.in, 0.3f).calcHSL(&h4, nullptr, nullptr);
        EXPECT_EQ(h, h4);
    }
}

TEST(QDColor4Test, SetHSLKeepsAlpha)
{
    QDColor4 c(0.f, 0.f, 0.f, 0.25f);
    // With zero saturation the hue of 0.7 has no effect, and the lightness is copied to the three
    // colour components without rounding error.
    c.setHSL(0.7f, 0.f, 0.4f);
    EXPECT_EQ(QDColor4(0.4f, 0.4f, 0.4f, 0.25f), c);

    c.setHSL(0.f, 1.f, 0.5f);
    expectColor(QDColor4(1.f, 0.f, 0.f, 0.25f), c);
    // The 2/3 - t branch leaves a trace of blue.
    EXPECT_GT(c.mV[VBLUE], 0.f);
    EXPECT_LT(c.mV[VBLUE], 1e-6f);

    // Round trip through HSL.
    QDColor4 orig(0.8f, 0.6f, 0.4f, 1.f);
    float h, s, l;
    orig.calcHSL(&h, &s, &l);
    QDColor4 back;
    back.setHSL(h, s, l);
    // The tolerance is wider here because both conversions round. Alpha matches since a default
    // colour has alpha 1 and setHSL() leaves it alone.
    expectColor(orig, back, 1e-5f);
}

TEST(QDColor4Test, ParseColorNames)
{
    struct Case
    {
        const char* text;
        QDColor4 out;
    };
    // A name sets alpha as well: "clear" gives 0 and "smoke" 0.5. Blanks around a name are
    // ignored, as " purple2 " shows.
    const Case cases[] = {
        {"red3", {1.f, 0.2f, 0.2f, 1.f}},    {"clear", {0.f, 0.f, 0.f, 0.f}},
        {"smoke", {0.5f, 0.5f, 0.5f, 0.5f}}, {"grey4", {0.3f, 0.3f, 0.3f, 1.f}},
        {"orange6", {1.f, 0.8f, 0.2f, 1.f}}, {" purple2 ", {0.8f, 0.2f, 1.f, 1.f}},
        {"cyan", {0.f, 1.f, 1.f, 1.f}},
    };
    for (const Case& c : cases)
    {
        // None of the expected colours contains 0.9, so a component the parser left unset would
        // fail the comparison.
        QDColor4 out(0.9f, 0.9f, 0.9f, 0.9f);
        EXPECT_TRUE(QDColor4::parseColor(c.text, &out)) << c.text;
        EXPECT_EQ(c.out, out) << c.text;
    }
}

TEST(QDColor4Test, ParseColorUnknownNameWarnsAndKeepsColor)
{
    // Names are case sensitive, and a single token is looked up as a name even when it reads as a
    // number, so "0.5" is not taken as grey.
    for (const char* text : {"Red", "0.5", "red7"})
    {
        qdtest::LogCapture log;
        QDColor4 out(0.9f, 0.8f, 0.7f, 0.6f);
        // The result is true although no colour was found, so callers can't detect an unknown name
        // from it. Only the warning and the unchanged colour tell.
        EXPECT_TRUE(QDColor4::parseColor(text, &out)) << text;
        EXPECT_EQ(QDColor4(0.9f, 0.8f, 0.7f, 0.6f), out);
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, std::string("invalid color ") + text)) << text;
    }
}

TEST(QDColor4Test, ParseColorNumbers)
{
    struct Case
    {
        const char* text;
        QDColor4 out;
        bool malformed;
    };
    // Values above 1 switch red, green and blue to the byte scale, so 255 becomes 255 *
    // 0.003921569, while alpha is never scaled. Missing components take 0, or 1 for alpha. Two
    // numbers are still accepted but logged as malformed. 1e40 doesn't fit a float and is treated
    // like a token that is no number.
    const Case cases[] = {
        {"1, 0.5", {1.f, 0.5f, 0.f, 1.f}, true},
        {"0.5 0.5 0.5", {0.5f, 0.5f, 0.5f, 1.f}, false},
        {"255, 128, 0", {255 * 0.003921569f, 128 * 0.003921569f, 0.f, 1.f}, false},
        // Alpha written on the byte scale stays as written.
        {"255, 128, 0, 255", {255 * 0.003921569f, 128 * 0.003921569f, 0.f, 255.f}, false},
        // An alpha above 1 alone switches the colour to the byte scale.
        {"0.2, 0.4, 0.6, 2", {0.2f * 0.003921569f, 0.4f * 0.003921569f, 0.6f * 0.003921569f, 2.f}, false},
        // A token that is no number keeps its starting value; extra tokens
        // are ignored.
        {"0.1,abc,0.3,0.4,9", {0.1f, 0.f, 0.3f, 0.4f}, false},
        {"1e40 0.5 0.5", {0.f, 0.5f, 0.5f, 1.f}, false},
    };
    for (const Case& c : cases)
    {
        qdtest::LogCapture log;
        QDColor4 out;
        EXPECT_TRUE(QDColor4::parseColor(c.text, &out)) << c.text;
        EXPECT_EQ(c.out, out) << c.text;
        // Comparing the flag with the search result also proves that the well-formed rows don't
        // log this warning.
        EXPECT_EQ(c.malformed, log.contains(QDError::LEVEL_WARN,
                                            std::string("QDColor4::parseColor() malformed color ") + c.text))
            << c.text;
    }
}

TEST(QDColor4Test, ParseColorNothingToParse)
{
    QDColor4 out(0.1f, 0.2f, 0.3f, 0.4f);
    // Text made only of separators counts as empty. These failures return false and leave the
    // colour as it was, unlike an unknown name, which returns true.
    EXPECT_FALSE(QDColor4::parseColor(",, ,", &out));
    EXPECT_FALSE(QDColor4::parseColor("", &out));
    EXPECT_FALSE(QDColor4::parseColor("red", nullptr));
    EXPECT_EQ(QDColor4(0.1f, 0.2f, 0.3f, 0.4f), out);
}

TEST(QDColor4Test, ParseColor4AndColor4U)
{
    QDColor4 c(9.f, 9.f, 9.f, 9.f);
    // parseColor4() takes the numbers as written, with no byte scaling: 300 stays 300. It needs
    // four of them, and after a failure the earlier colour is still in place.
    EXPECT_TRUE(QDColor4::parseColor4("1 2 3 4", &c));
    EXPECT_EQ(QDColor4(1.f, 2.f, 3.f, 4.f), c);
    EXPECT_TRUE(QDColor4::parseColor4("0.1, 0.2, 0.3, 300", &c));
    EXPECT_EQ(QDColor4(0.1f, 0.2f, 0.3f, 300.f), c);
    EXPECT_FALSE(QDColor4::parseColor4("1, 2, 3", &c));
    EXPECT_FALSE(QDColor4::parseColor4("", &c));
    EXPECT_FALSE(QDColor4::parseColor4("1 2 3 4", nullptr));
    EXPECT_EQ(QDColor4(0.1f, 0.2f, 0.3f, 300.f), c);

    QDColor4U u(1, 2, 3, 4);
    // 256 doesn't fit a byte, so the whole text is rejected. The three valid zeros before it must
    // not reach u either, which the comparison with (1, 2, 3, 4) checks.
    EXPECT_FALSE(QDColor4U::parseColor4U("0, 0, 0, 256", &u));
    EXPECT_FALSE(QDColor4U::parseColor4U("0 0 0", &u));
    EXPECT_EQ(QDColor4U(1, 2, 3, 4), u);
    EXPECT_TRUE(QDColor4U::parseColor4U("0 0 0 255", &u));
    EXPECT_EQ(QDColor4U(0, 0, 0, 255), u);
    EXPECT_TRUE(QDColor4U::parseColor4U("10, 20, 30, 40", &u));
    EXPECT_EQ(QDColor4U(10, 20, 30, 40), u);
}

TEST(QDColor4Test, StructuredAndStreamForms)
{
    QDSD sd = QDColor4(1.f, 0.5f, 0.f, 0.25f).getValue();
    // The size is asserted first because the lines below index into the array. Float colours are
    // stored as reals and byte colours as integers.
    ASSERT_EQ(4u, sd.size());
    EXPECT_EQ(QDSD::TypeReal, sd[1].type());
    QDColor4 back;
    back.setValue(sd);
    EXPECT_EQ(QDColor4(1.f, 0.5f, 0.f, 0.25f), back);

    QDSD usd = QDColor4U(1, 2, 3, 255).getValue();
    ASSERT_EQ(4u, usd.size());
    EXPECT_EQ(QDSD::TypeInteger, usd[3].type());
    EXPECT_EQ(255, usd[3].asInteger());

    QDColor3 c3(QDColor3(0.25f, 0.5f, 1.f).getValue());
    EXPECT_EQ(QDColor3(0.25f, 0.5f, 1.f), c3);

    std::ostringstream out;
    out << QDColor4::white << QDColor4(0.5f, 0.25f, 0.f, 1.f);
    EXPECT_EQ("{ 1, 1, 1, 1 }{ 0.5, 0.25, 0, 1 }", out.str());
}

} // namespace
