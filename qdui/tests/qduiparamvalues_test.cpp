/*
 * Checks how XUI attributes and child elements become typed parameter values: alignments, shadows,
 * fonts, points and integer ranges. Most tests parse a short XML string into one parameter block
 * and compare the result, including what remains when a name is unknown or a range is reversed.
 * Others go the opposite way and mirror a finished value back into its block.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "qdfontgl.h"
#include "qdinitparam.h"
#include "qdlogcapture.h"
#include "qdui.h"
#include "qduictrl.h"
#include "qduifixture.h"
#include "qduiparamvalues.h"
#include "qdxmlnode.h"
#include "qdxuiparser.h"

namespace
{
// One block with a parameter of each tested type, so that a single XML element can exercise them.
// The defaults given here are what the tests expect when an attribute is missing or not
// understood.
struct Styled : public QDInitParam::Block<Styled>
{
    Optional<QDFontGL::HAlign> halign{"halign", QDFontGL::LEFT};
    Optional<QDFontGL::VAlign> valign{"valign", QDFontGL::BASELINE};
    Optional<QDFontGL::ShadowType> shadow{"shadow", QDFontGL::SHADOW_NONE};
    Optional<const QDFontGL*> font{"font"};
    Optional<QDCoordGL> origin{"origin"};
    Optional<QDUI::RangeS32::Params> range{"range"};
};

void read(const std::string& text, Styled& block)
{
    QDXMLNodePtr root;
    // A failed ASSERT leaves just this helper, not the calling test, which then goes on with a
    // block that still holds its defaults.
    ASSERT_TRUE(QDXMLNode::parseBuffer(text.data(), static_cast<std::uint32_t>(text.size()), root, nullptr));
    QDXUIParser().readXUI(root, block, "values.xml", true);
}

using QDUIParamValuesTest = qdtest::UIFixture;

TEST_F(QDUIParamValuesTest, AlignmentAndShadowNamesDependOnTheEnumeration)
{
    Styled block;
    // The same word is looked up in the table of the parameter's own type, so "center" means
    // HCENTER for one attribute and VCENTER for the other.
    read("<panel halign=\"center\" valign=\"center\" shadow=\"soft\"/>", block);
    EXPECT_EQ(QDFontGL::HCENTER, block.halign());
    EXPECT_EQ(QDFontGL::VCENTER, block.valign());
    EXPECT_EQ(QDFontGL::SHADOW_SOFT, block.shadow());

    struct Case
    {
        const char* xml;
        QDFontGL::HAlign h;
        QDFontGL::VAlign v;
    };
    const Case cases[] = {
        {"<panel halign=\"right\" valign=\"top\"/>", QDFontGL::RIGHT, QDFontGL::TOP},
        {"<panel halign=\"left\" valign=\"bottom\"/>", QDFontGL::LEFT, QDFontGL::BOTTOM},
        {"<panel valign=\"baseline\"/>", QDFontGL::LEFT, QDFontGL::BASELINE},
        // A vertical name is no horizontal value: the default stays.
        {"<panel halign=\"top\"/>", QDFontGL::LEFT, QDFontGL::BASELINE},
    };
    for (const Case& c : cases)
    {
        Styled b;
        read(c.xml, b);
        EXPECT_EQ(c.h, b.halign()) << c.xml;
        EXPECT_EQ(c.v, b.valign()) << c.xml;
    }
    // The opposite direction, from the enumeration value back to its name.
    EXPECT_EQ("hard", QDInitParam::TypeValues<QDFontGL::ShadowType>::calcValueName(QDFontGL::SHADOW_HARD));
}

TEST_F(QDUIParamValuesTest, FontByRegisteredNameDescriptorOrDefault)
{
    struct Case
    {
        const char* xml;
        std::string name;
        std::string size;
        std::uint8_t style;
    };
    // Registered names and descriptor sizes differ: SANSSERIF_BIG has the size "Large". An unknown
    // face does not keep the rest of the request either: asking for "Small" still ends at the
    // default font, SansSerif Medium.
    const Case cases[] = {
        {"<panel font=\"SANSSERIF_SMALL\"/>", "SansSerif", "Small", 0},
        // A registered name wins over size and style.
        {"<panel><font name=\"SANSSERIF_BIG\" size=\"Small\" style=\"BOLD\"/></panel>", "SansSerif", "Large", 0},
        {"<panel><font name=\"SansSerif\" size=\"Small\" style=\"BOLD|ITALIC\"/></panel>", "SansSerif", "Small",
         QDFontGL::BOLD | QDFontGL::ITALIC},
        {"<panel><font name=\"NoSuchFace\" size=\"Small\"/></panel>", "SansSerif", "Medium", 0},
        {"<panel/>", "SansSerif", "Medium", 0},
    };
    for (const Case& c : cases)
    {
        Styled block;
        read(c.xml, block);
        const QDFontGL* font = block.font();
        ASSERT_NE(nullptr, font) << c.xml;
        EXPECT_EQ(c.name, font->getFontDesc().getName()) << c.xml;
        EXPECT_EQ(c.size, font->getFontDesc().getSize()) << c.xml;
        EXPECT_EQ(c.style, font->getFontDesc().getStyle()) << c.xml;
    }
}

TEST_F(QDUIParamValuesTest, FontBlockMirrorsTheFontAndEqualityUsesDescriptors)
{
    // A null font is replaced by the default one, so the value can be used without a null check.
    QDFontParamValue fromNull(nullptr);
    EXPECT_EQ(QDFontGL::getFontDefault(), fromNull.getValue());

    QDFontParamValue value(QDFontGL::getFontSansSerifSmallBold());
    EXPECT_EQ("SansSerif", value.name());
    EXPECT_EQ("Small", value.size());
    // The style text begins with a separator, even when it holds a single flag.
    EXPECT_EQ("|BOLD", value.style());
    // Mirrored parts can be read at once but do not count as provided until
    // updateBlockFromValue(true) marks them so.
    EXPECT_FALSE(value.name.isProvided());
    value.updateBlockFromValue(true);
    EXPECT_TRUE(value.style.isProvided());

    // A separate font object with the same descriptor. Comparing pointers would call the two
    // different, but equality goes by descriptor, so a change of style or size is what makes them
    // unequal.
    QDFontGL copy;
    copy.setFontDesc(QDFontGL::getFontSansSerif()->getFontDesc());
    using Compare = QDInitParam::ParamCompare<const QDFontGL*>;
    EXPECT_TRUE(Compare::equals(&copy, QDFontGL::getFontSansSerif()));
    EXPECT_FALSE(Compare::equals(&copy, QDFontGL::getFontSansSerifBold()));
    EXPECT_FALSE(Compare::equals(&copy, QDFontGL::getFontSansSerifSmall()));
    EXPECT_FALSE(Compare::equals(&copy, nullptr));
}

TEST_F(QDUIParamValuesTest, GLPointFromPartsAndMirroredBack)
{
    Styled block;
    read("<panel><origin x=\"12\" y=\"-3\"/></panel>", block);
    EXPECT_EQ(QDCoordGL(12, -3), block.origin());

    QDCoordGLParamValue value(QDCoordGL(5, 7));
    EXPECT_EQ(5, value.x());
    EXPECT_EQ(7, value.y());
    // As with fonts, the parts are filled in from the value without being marked as given.
    EXPECT_FALSE(value.x.isProvided());
    value.updateBlockFromValue(true);
    EXPECT_TRUE(value.y.isProvided());
}

TEST_F(QDUIParamValuesTest, IntegerRangeFromBlockIsSanitised)
{
    struct Case
    {
        const char* xml;
        std::int32_t min;
        std::int32_t max;
        bool warns;
    };
    // Without a block the range is 0 to INT32_MAX. Equal ends such as -5 and -5 are valid and
    // raise no warning. In the last row the maximum is kept and the minimum of 8 is lowered to 3.
    const Case cases[] = {
        {"<panel/>", 0, INT32_MAX, false},
        {"<panel><range min=\"4\" max=\"9\"/></panel>", 4, 9, false},
        {"<panel><range min=\"-5\" max=\"-5\"/></panel>", -5, -5, false},
        {"<panel><range min=\"8\" max=\"3\"/></panel>", 3, 3, true},
    };
    for (const Case& c : cases)
    {
        Styled block;
        read(c.xml, block);
        // Created after the XML has been read, so it records what building the range logs and
        // nothing from the parser.
        qdtest::LogCapture log;
        const QDUI::RangeS32 range(block.range());
        EXPECT_EQ(c.min, range.mMinimum) << c.xml;
        EXPECT_EQ(c.max, range.mMaximum) << c.xml;
        EXPECT_EQ(c.warns, log.contains(QDError::LEVEL_WARN, "Bad interval range (8, 3)")) << c.xml;
    }
}
} // namespace

TEST_F(QDUIParamValuesTest, ControlCarriesFontAndAlignment)
{
    QDUICtrl::Params defaults;
    EXPECT_EQ(QDFontGL::getFontSansSerif(), defaults.font());
    EXPECT_EQ(QDFontGL::LEFT, defaults.font_halign());
    // Compared as a plain number, since the default is the value 0 and not a named alignment here.
    EXPECT_EQ(0, static_cast<int>(defaults.font_valign()));

    // In XML the attributes are "halign" and "valign", while the control's parameters are
    // font_halign and font_valign; this checks that the names are joined correctly.
    const std::string text = "<ctrl name=\"c\" font=\"SANSSERIF_BIG\" halign=\"right\" valign=\"top\"/>";
    QDXMLNodePtr root;
    ASSERT_TRUE(QDXMLNode::parseBuffer(text.data(), static_cast<std::uint32_t>(text.size()), root, nullptr));
    QDUICtrl::Params p;
    QDXUIParser().readXUI(root, p, "ctrl.xml", true);
    EXPECT_EQ(QDFontGL::getFontSansSerifBig(), p.font());
    EXPECT_EQ(QDFontGL::RIGHT, p.font_halign());
    EXPECT_EQ(QDFontGL::TOP, p.font_valign());
}
