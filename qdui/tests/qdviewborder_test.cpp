/*
 * Parses small view_border XML snippets into Params and checks what the resulting border reports,
 * then renders one frame and reads pixels back. The attribute test builds borders directly and
 * needs no graphics, while the drawing test goes through a fixture that skips when GL is
 * unavailable.
 */
#include <gtest/gtest.h>

#include <string>

#include "qdrender.h"
#include "qduifixture.h"
#include "qdviewborder.h"
#include "qdxmlnode.h"
#include "qdxuiparser.h"

namespace
{
QDViewBorder::Params fromXUI(const std::string& xml)
{
    QDXMLNodePtr root;
    EXPECT_TRUE(QDXMLNode::parseBuffer(xml.data(), static_cast<std::uint32_t>(xml.size()), root, nullptr));
    QDViewBorder::Params p;
    QDXUIParser().readXUI(root, p, "border.xml");
    return p;
}

class QDViewBorderDrawTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        // The base setup runs before glReady is consulted, and a skip raised here keeps the test
        // body from running.
        UIFixture::SetUp();
        if (!glReady())
        {
            GTEST_SKIP() << "no GL on this machine: " << qdtest::GLContext::error();
        }
    }
};
} // namespace

TEST(QDViewBorderTest, AttributesByNameNumberAndSynonym)
{
    struct Case
    {
        const char* xml;
        QDViewBorder::e_bevel bevel;
        QDViewBorder::e_style style;
        int thickness;
    };
    // The first row pins the defaults. The others show that an enum can be given by name or by
    // number, so "3" reads as BEVEL_NONE, and that style and thickness work as short forms of
    // border_style and border_thickness.
    const Case cases[] = {
        {"<view_border name=\"b\"/>", QDViewBorder::BEVEL_OUT, QDViewBorder::STYLE_LINE, 0},
        {"<view_border name=\"b\" bevel_style=\"in\" border_style=\"texture\" border_thickness=\"2\"/>",
         QDViewBorder::BEVEL_IN, QDViewBorder::STYLE_TEXTURE, 2},
        {"<view_border name=\"b\" bevel_style=\"3\" style=\"1\" thickness=\"1\"/>", QDViewBorder::BEVEL_NONE,
         QDViewBorder::STYLE_TEXTURE, 1},
    };
    for (const Case& c : cases)
    {
        QDViewBorder border(fromXUI(c.xml));
        EXPECT_EQ(border.getBevel(), c.bevel) << c.xml;
        EXPECT_EQ(border.getStyle(), c.style) << c.xml;
        EXPECT_EQ(border.getBorderWidth(), c.thickness) << c.xml;
    }
    QDViewBorder border(fromXUI("<view_border name=\"b\"/>"));
    // The array carries left, top, right, bottom, the same order as the QDRectBase constructor.
    QDSD rect = QDSD::emptyArray();
    for (int v : {10, 50, 110, 0})
    {
        rect.append(QDSD(v));
    }
    border.setValue(rect);
    EXPECT_EQ(border.getRect(), QDRectBase<int>(10, 50, 110, 0));
}

TEST_F(QDViewBorderDrawTest, OnePixelFrameTakesTheBevelColours)
{
    // Left 20 plus width 100 puts the right edge at x=120, and bottom 20 plus height 60 puts the
    // top edge at y=80. The probes below sit on those edges.
    QDView* view =
        buildFromXUI("<view_border name=\"frame\" left=\"20\" bottom=\"20\" width=\"100\" height=\"60\""
                     " bevel_style=\"out\" border_thickness=\"1\" highlight_light_color=\"1 1 1 1\""
                     " shadow_dark_color=\"1 0 0 1\"/>");
    ASSERT_NE(view, nullptr);
    drawOneFrame();
    savePicture("qdui_view_border");
    // Lines land on one of the two pixels beside their ideal position.
    auto near = [this](int x, int y, std::uint32_t color, bool vertical)
    {
        return qdtest::nearColor(pixel(x, y), color) ||
               qdtest::nearColor(vertical ? pixel(x - 1, y) : pixel(x, y - 1), color);
    };
    // With an outward bevel the left and top edges take the highlight, and the bottom and right
    // edges take the shadow. The centre stays black because only the frame is drawn.
    EXPECT_TRUE(near(20, 50, qdtest::rgba(255, 255, 255, 255), true));
    EXPECT_TRUE(near(60, 80, qdtest::rgba(255, 255, 255, 255), false));
    EXPECT_TRUE(near(60, 20, qdtest::rgba(255, 0, 0, 255), false));
    EXPECT_TRUE(near(120, 50, qdtest::rgba(255, 0, 0, 255), true));
    EXPECT_TRUE(qdtest::nearColor(pixel(60, 50), qdtest::rgba(0, 0, 0, 255)));
}
