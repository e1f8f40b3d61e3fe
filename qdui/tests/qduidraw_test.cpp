/*
 * Draws views into a real GL window and reads pixels back to prove where backgrounds, clip
 * rectangles and offset children end up. Panels are built from XUI text, one frame is drawn, and
 * single points are compared with a colour, mostly with a small tolerance. Coordinates start at
 * the bottom left, and rectangles are written left, top, right, bottom. The scissor arithmetic is
 * tested without a window.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qdfocusmgr.h"
#include "qdgl.h"
#include "qdlocalcliprect.h"
#include "qdpanel.h"
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qduifixture.h"
#include "qdview.h"

namespace
{
class QDUIDrawTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        // Skipping inside SetUp keeps the test body from running, so the tests below may rely on a
        // working context.
        if (!glReady())
        {
            GTEST_SKIP() << "no GL on this machine: " << qdtest::GLContext::error();
        }
    }
};

// The outer panel covers x 16 to 240 and y 16 to 176. Its children use topleft layout, so their
// "top" counts downwards from y 176: "right" spans x 128 to 232 and y 24 to 136. The hidden red
// panel covers the whole area and would spoil all colours if it were drawn.
const char* kPanelXUI =
    "<panel name=\"sample\" left=\"16\" bottom=\"16\" width=\"224\" height=\"160\""
    " background_visible=\"true\" background_opaque=\"true\" bg_opaque_color=\"Slate\">"
    "<panel name=\"header\" layout=\"topleft\" left=\"8\" top=\"8\" width=\"208\" height=\"24\""
    " background_visible=\"true\" bg_alpha_color=\"Azure\"/>"
    "<panel name=\"left\" layout=\"topleft\" left=\"8\" top=\"40\" width=\"96\" height=\"112\""
    " background_visible=\"true\" bg_alpha_color=\"LtGrey\"/>"
    "<panel name=\"right\" layout=\"topleft\" left=\"112\" top=\"40\" width=\"104\" height=\"112\""
    " background_visible=\"true\" bg_alpha_color=\"0.9 0.35 0.15 1\" visible=\"true\"/>"
    "<panel name=\"hidden\" layout=\"topleft\" left=\"0\" top=\"0\" width=\"224\" height=\"160\""
    " background_visible=\"true\" bg_alpha_color=\"1 0 0 1\" visible=\"false\"/>"
    "</panel>";
} // namespace

TEST_F(QDUIDrawTest, PanelBuiltFromXUIDrawsItsBackgroundsInPlace)
{
    QDView* view = buildFromXUI(kPanelXUI);
    ASSERT_NE(view, nullptr);
    drawOneFrame();
    savePicture("qdui_sample_panel");

    // Outside the panel: the cleared window.
    EXPECT_TRUE(qdtest::nearColor(pixel(4, 4), qdtest::rgba(0, 0, 0, 255)));
    // The panel's own opaque background (Slate), between its children.
    EXPECT_TRUE(qdtest::nearColor(pixel(20, 20), qdtest::rgba(59, 69, 84, 255), 3));
    // The header strip sits 8 pixels below the panel's top edge: screen y 176 - 8 - 24 = 144 .. 168.
    EXPECT_TRUE(qdtest::nearColor(pixel(100, 150), qdtest::rgba(51, 133, 219, 255), 3));
    // Above the header, whose strip ends at y 168, and still below the panel's edge at 176, so the
    // panel's own colour shows.
    EXPECT_TRUE(qdtest::nearColor(pixel(100, 170), qdtest::rgba(59, 69, 84, 255), 3));
    // The two columns, the hidden full-size panel not drawn over them.
    EXPECT_TRUE(qdtest::nearColor(pixel(60, 80), qdtest::rgba(199, 201, 204, 255), 3));
    // The colour given as fractions becomes bytes: 0.9 * 255 = 229.5, read as 230, then 89 and 38.
    EXPECT_TRUE(qdtest::nearColor(pixel(180, 80), qdtest::rgba(230, 89, 38, 255), 3));
}

TEST_F(QDUIDrawTest, InjectedClicksReachTheViewUnderThePoint)
{
    QDView* view = buildFromXUI(kPanelXUI);
    ASSERT_NE(view, nullptr);
    // With this switch on, the path of the view that handled the click is written to
    // sMouseHandlerMessage. Both are static, so the text is emptied first and the switch is turned
    // off again afterwards.
    QDView::sDebugMouseHandling = true;
    QDView::sMouseHandlerMessage.clear();
    EXPECT_TRUE(mouseDown(180, 80));
    // The hidden panel lies over this point too, but an invisible view does not take clicks.
    EXPECT_EQ(QDView::sMouseHandlerMessage, "/sample/right");
    QDView::sDebugMouseHandling = false;
    EXPECT_FALSE(mouseDown(4, 4));
    EXPECT_FALSE(key(KEY_RETURN));
}

TEST_F(QDUIDrawTest, ClipRectanglesCoverExactlyTheirPixels)
{
    drawOneFrame();
    {
        QDLocalClipRect outer(QDRect(10, 50, 30, 20));
        // The fill spans the whole window, so the clip rectangle alone decides which pixels turn
        // white.
        gl_rect_2d(0, qdtest::GLContext::HEIGHT, qdtest::GLContext::WIDTH, 0, QDColor4(1.f, 1.f, 1.f, 1.f));
        // Queued geometry has to be drawn while the clip is still in force; flushed after the
        // block, it would be drawn without it.
        gGL.flush();
    }
    gGL.flush();
    const std::uint32_t white = qdtest::rgba(255, 255, 255, 255);
    const std::uint32_t black = qdtest::rgba(0, 0, 0, 255);
    // Left and bottom edges belong to the rectangle, right and top do not: x 10 to 29 and y 20 to
    // 49 are white, and one step further in each direction is black.
    EXPECT_EQ(pixel(10, 20), white);
    EXPECT_EQ(pixel(29, 49), white);
    EXPECT_EQ(pixel(30, 30), black);
    EXPECT_EQ(pixel(20, 50), black);
    EXPECT_EQ(pixel(9, 30), black);
    EXPECT_EQ(pixel(20, 19), black);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));

    const auto& stack = QDScreenClipRect::getClipRectStack();
    {
        QDScreenClipRect outer(QDRect(0, 100, 100, 0));
        QDScreenClipRect inner(QDRect(50, 150, 150, 50));
        {
            QDScreenClipRect apart(QDRect(200, 300, 300, 200));
            QDScreenClipRect off(QDRect(0, 10, 10, 0), false);
            // Four objects make three entries, because the one built with false does not take
            // part.
            ASSERT_EQ(stack.size(), 3u);
            // A nested clip is cut to the one around it: 0 to 100 and 50 to 150 overlap from 50 to
            // 100 on both axes. The third does not touch that area and becomes an empty rectangle.
            EXPECT_EQ(stack[1], QDRect(50, 100, 100, 50));
            EXPECT_EQ(stack[2], QDRect(0, 0, 0, 0));
        }
        EXPECT_EQ(stack.size(), 2u);
        GLint box[4];
        glGetIntegerv(GL_SCISSOR_BOX, box);
        // GL reports x, y, width and height. The inner clip is in force again once the nested
        // block has ended.
        EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{50, 50, 50, 50}));
    }
    EXPECT_TRUE(stack.empty());
}

TEST(QDClipRectMath, ScissorBoxesAndNesting)
{
    struct Case
    {
        QDRect rect;
        float scale;
        std::int32_t box[4];
    };
    // In the second row the scaled rectangle runs from 4.5 to 7.5 and from 1.5 to 10.5. The box is
    // rounded outwards to 4 to 8 and 1 to 11, giving a width of 4 and a height of 10, so no partly
    // covered pixel is lost.
    const Case cases[] = {
        {{10, 50, 30, 20}, 1.f, {10, 20, 20, 30}},
        {{3, 7, 5, 1}, 1.5f, {4, 1, 4, 10}},
        {{0, 0, 0, 0}, 1.f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        std::int32_t box[4];
        QDScreenClipRect::scissorBox(c.rect, c.scale, c.scale, box);
        EXPECT_EQ(std::vector<std::int32_t>(box, box + 4), std::vector<std::int32_t>(c.box, c.box + 4));
    }
}

namespace
{
// Draws only its hidden first child, moved right, through drawChild.
class OffsetDrawer : public QDView
{
public:
    OffsetDrawer() : QDView(params()) {}
    void draw() override
    {
        drawChild(getChildList()->front(), 100, 0, true);
        drawChild(getChildList()->back(), 100, 0, false);
        drawChild(nullptr);
        // The parent is not a child of this view; drawing it from here would lead back into this
        // same draw().
        drawChild(getParent());
    }

private:
    // Static because it runs to feed the base constructor, before the object itself exists.
    static Params params()
    {
        Params p;
        p.name = "drawer";
        p.rect = QDRectBase<int>(0, 40, 40, 0);
        return p;
    }
};
} // namespace

TEST_F(QDUIDrawTest, DrawChildDrawsAChosenChildAtAnOffset)
{
    auto* drawer = new OffsetDrawer();
    root()->addChild(drawer);
    QDView* forced =
        buildFromXUI("<panel name=\"forced\" left=\"0\" bottom=\"0\" width=\"20\" height=\"20\""
                     " background_visible=\"true\" bg_alpha_color=\"1 0 0 1\" visible=\"false\"/>");
    ASSERT_NE(nullptr, forced);
    // Views built from XUI start under the root, so the panel is detached before it moves to the
    // drawer.
    root()->removeChild(forced);
    drawer->addChild(forced);
    QDView* hidden =
        buildFromXUI("<panel name=\"hidden\" left=\"20\" bottom=\"20\" width=\"20\" height=\"20\""
                     " background_visible=\"true\" bg_alpha_color=\"0 1 0 1\" visible=\"false\"/>");
    root()->removeChild(hidden);
    // Placed at the back so that "forced" stays at the front, which is how draw() tells the two
    // apart.
    drawer->addChildInBack(hidden);
    ASSERT_EQ(forced, drawer->getChildList()->front());
    drawOneFrame();
    // The panel covers 0 to 20 and is shifted by 100, so its red is found at x 110 and must be
    // absent from its own place at x 10.
    EXPECT_TRUE(qdtest::nearColor(pixel(110, 10), qdtest::rgba(255, 0, 0, 255), 3))
        << std::hex << pixel(110, 10);
    EXPECT_TRUE(qdtest::nearColor(pixel(10, 10), qdtest::rgba(0, 0, 0, 255), 3));
    // A hidden child is drawn only when forced.
    EXPECT_TRUE(qdtest::nearColor(pixel(130, 30), qdtest::rgba(0, 0, 0, 255), 3))
        << std::hex << pixel(130, 30);
}
