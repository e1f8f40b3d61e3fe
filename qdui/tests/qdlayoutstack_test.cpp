#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qdframetimer.h"
#include "qdlayoutstack.h"
#include "qdresizebar.h"
#include "qdrunframe.h"
#include "qdsmoothinterpolation.h"
#include "qduifixture.h"

namespace
{
class LayoutStackTest : public qdtest::UIFixture
{
protected:
    QDLayoutStack* build(const std::string& stack_attributes, const std::vector<std::string>& panels)
    {
        std::string xml = "<layout_stack name=\"stack\" left=\"0\" bottom=\"0\" width=\"100\" height=\"100\" " +
                          stack_attributes + ">";
        int index = 0;
        for (const std::string& panel : panels)
        {
            xml += "<layout_panel name=\"p" + std::to_string(index++) + "\" width=\"30\" height=\"30\" " + panel +
                   " />";
        }
        xml += "</layout_stack>";
        QDLayoutStack* stack = dynamic_cast<QDLayoutStack*>(buildFromXUI(xml));
        if (stack)
        {
            stack->updateLayout();
        }
        return stack;
    }

    static QDLayoutPanel* panel(QDLayoutStack* stack, int index)
    {
        return dynamic_cast<QDLayoutPanel*>(stack->findChildView("p" + std::to_string(index), false));
    }

    // One frame of the per-frame update on the test clock.
    void frame(double seconds)
    {
        mClock.advance(seconds);
        QDFrameTimer::updateFrameTime();
        QDSmoothInterpolation::updateInterpolants();
        QDLayoutStack::updateClass();
    }

    qdtest::TestClock mClock;
};
} // namespace

TEST_F(LayoutStackTest, SharesSpaceByFractionsAndSpacing)
{
    struct Case
    {
        const char* orientation;
        int spacing;
        std::vector<int> starts;
        std::vector<int> sizes;
    };
    const Case cases[] = {
        // The leftover pixel goes to the first panel.
        {"horizontal", 0, {0, 34, 67}, {34, 33, 33}},
        // Two gaps, none after the last panel.
        {"horizontal", 5, {0, 35, 70}, {30, 30, 30}},
        // Vertical stacks run from the top down.
        {"vertical", 5, {100, 65, 30}, {30, 30, 30}},
    };
    for (const Case& c : cases)
    {
        QDLayoutStack* stack = build(std::string("orientation=\"") + c.orientation + "\" border_size=\"" +
                                         std::to_string(c.spacing) + "\" animate=\"false\"",
                                     {"", "", ""});
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(stack->getNumPanels(), 3);
        const bool horizontal = std::string(c.orientation) == "horizontal";
        for (int i = 0; i < 3; ++i)
        {
            const QDRectBase<int>& r = panel(stack, i)->getRect();
            EXPECT_EQ(horizontal ? r.mLeft : r.mTop, c.starts[std::size_t(i)]) << c.orientation << c.spacing << i;
            EXPECT_EQ(horizontal ? r.getWidth() : r.getHeight(), c.sizes[std::size_t(i)])
                << c.orientation << c.spacing << i;
        }
        root()->removeChild(stack);
        delete stack;
    }

    // An empty stack lays out nothing.
    QDLayoutStack* empty = build("orientation=\"horizontal\" border_size=\"5\"", {});
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getNumPanels(), 0);
    EXPECT_FALSE(empty->needsLayout());
}

TEST_F(LayoutStackTest, FixedPanelsMinimumsAndCollapse)
{
    QDLayoutStack* stack = build("orientation=\"horizontal\" border_size=\"0\" animate=\"false\"",
                                 {"auto_resize=\"false\" min_dim=\"20\"", "", "auto_resize=\"false\""});
    ASSERT_NE(stack, nullptr);
    QDLayoutPanel* fixed = panel(stack, 0);
    EXPECT_EQ(fixed->getRect().getWidth(), 30);
    EXPECT_EQ(panel(stack, 1)->getRect().getWidth(), 40);
    EXPECT_EQ(panel(stack, 2)->getRect().mLeft, 70);

    // Resizing the stack only changes the auto-resizing panel.
    stack->reshape(160, 100);
    stack->updateLayout();
    EXPECT_EQ(fixed->getRect().getWidth(), 30);
    EXPECT_EQ(panel(stack, 1)->getRect().getWidth(), 100);

    // Collapsed, the fixed panel keeps its minimum of 20.
    stack->collapsePanel(fixed, true);
    stack->updateLayout();
    EXPECT_EQ(fixed->getVisibleDim(), 20);
    EXPECT_EQ(panel(stack, 1)->getRect().mLeft, 20);
    EXPECT_EQ(panel(stack, 1)->getRect().getWidth(), 110);

    // Without a minimum a collapsed panel ends at -1: the next panel
    // overlaps it by a pixel, and the layout still ends.
    stack->collapsePanel(fixed, false);
    stack->collapsePanel(panel(stack, 2), true);
    stack->updateLayout();
    EXPECT_EQ(panel(stack, 2)->getVisibleDim(), -1);
    EXPECT_FALSE(stack->needsLayout());

    // A foreign or null panel is ignored.
    stack->collapsePanel(nullptr, true);
    QDLayoutStack* other = build("orientation=\"horizontal\"", {""});
    stack->collapsePanel(panel(other, 0), true);
    EXPECT_FALSE(panel(other, 0)->getCollapsed());

    // Shrinking below what the panels need never hangs.
    for (int size : {0, 1, 5, 39, -1})
    {
        stack->reshape(size, 100);
        stack->updateLayout();
    }
}

TEST_F(LayoutStackTest, TargetDimAndResizeBarsMoveTheBoundary)
{
    QDLayoutStack* stack =
        build("orientation=\"horizontal\" border_size=\"0\" animate=\"false\"",
              {"auto_resize=\"false\" user_resize=\"true\"", "auto_resize=\"false\" user_resize=\"true\"", ""});
    ASSERT_NE(stack, nullptr);
    QDLayoutPanel* first = panel(stack, 0);
    QDLayoutPanel* second = panel(stack, 1);
    // Fixed, user-resizable panels without a minimum take their start size.
    first->setTargetDim(40);
    EXPECT_EQ(first->getTargetDim(), 40);
    EXPECT_EQ(second->getTargetDim(), 20);
    EXPECT_EQ(second->getRect().mLeft, 40);

    // The bar on the first panel's edge is limited to the pair's room.
    QDResizeBar* bar = first->getResizeBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->getVisible());
    EXPECT_EQ(bar->getMinSize(), 30);
    EXPECT_EQ(bar->getMaxSize(), 40 + 20 - 30);
    // The last panel's bar is hidden.
    EXPECT_FALSE(panel(stack, 2)->getResizeBar()->getVisible());

    // Dragging the bar right by 10 pixels moves the boundary.
    first->setTargetDim(30);
    const std::int32_t x = bar->getRect().mLeft + 1;
    mouseDown(x, 50);
    hover(x - 10, 50);
    hover(x + 5, 50);
    mouseUp(x + 5, 50);
    stack->updateLayout();
    EXPECT_EQ(first->getRect().getWidth() + second->getRect().getWidth(), 60);

    // An auto-resizing neighbour absorbs the change through the fractions.
    QDLayoutStack* mixed = build("orientation=\"horizontal\" border_size=\"0\" animate=\"false\"",
                                 {"auto_resize=\"false\" user_resize=\"true\"", "", ""});
    panel(mixed, 0)->setTargetDim(50);
    EXPECT_EQ(panel(mixed, 0)->getRect().getWidth(), 50);
    EXPECT_EQ(panel(mixed, 1)->getRect().getWidth() + panel(mixed, 2)->getRect().getWidth(), 50);
}

TEST_F(LayoutStackTest, PanelsOpenAndCloseOnTheTestClock)
{
    QDLayoutStack* stack = build("orientation=\"horizontal\" border_size=\"0\" open_time_constant=\"0.02\" "
                                 "close_time_constant=\"0.03\"",
                                 {"visible=\"false\"", "visible=\"false\"", ""});
    ASSERT_NE(stack, nullptr);
    QDLayoutPanel* first = panel(stack, 0);
    QDLayoutPanel* second = panel(stack, 1);
    EXPECT_EQ(first->getVisibleAmount(), 0.f);
    frame(0.02);
    first->setVisible(true);
    second->setVisible(true);
    const float expected[] = {0.5f, 0.75f, 0.875f, 0.9375f, 0.96875f, 0.984375f, 1.f};
    for (float amount : expected)
    {
        frame(0.02);
        EXPECT_NEAR(first->getVisibleAmount(), amount, 1e-4f);
        // The second waits until the first has finished.
        EXPECT_EQ(second->getVisibleAmount(), 0.f);
    }
    frame(0.02);
    EXPECT_NEAR(second->getVisibleAmount(), 0.5f, 1e-4f);
    for (int i = 0; i < 10; ++i)
    {
        frame(0.02);
    }
    EXPECT_EQ(second->getVisibleAmount(), 1.f);

    // Closing snaps to 0 at the tenth step.
    first->setVisible(false);
    for (int step = 1; step <= 10; ++step)
    {
        frame(0.03);
        if (step < 10)
        {
            EXPECT_GT(first->getVisibleAmount(), 0.f) << step;
        }
    }
    EXPECT_EQ(first->getVisibleAmount(), 0.f);
    frame(0.03);
    EXPECT_FALSE(stack->needsLayout());

    // Without animation a panel added animated shows at once.
    QDLayoutStack* still = build("orientation=\"horizontal\" animate=\"false\"", {});
    QDLayoutPanel::Params p;
    p.name = "added";
    p.rect = QDRectBase<int>(0, 30, 30, 0);
    QDLayoutPanel* added = QDUICtrlFactory::create<QDLayoutPanel>(p);
    still->addPanel(added, QDLayoutStack::ANIMATE);
    frame(0.02);
    EXPECT_EQ(added->getVisibleAmount(), 1.f);

    // A removed panel keeps its bar and outlives the stack safely.
    still->removeChild(added);
    EXPECT_EQ(still->getNumPanels(), 0);
    EXPECT_NE(added->getResizeBar(), nullptr);
    root()->removeChild(still);
    delete still;
    delete added;
    if (glReady())
    {
        drawOneFrame();
        savePicture("layoutstack");
    }
}
