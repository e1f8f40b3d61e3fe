/*
 * Checks that a container view stacks its children under an optional title and derives its height
 * from them, whatever height is requested. Clicking the title switches the children on and off,
 * and the height follows. Stat views add two things: their open state comes from a setting and is
 * written back on destruction, and a nested view that changes height makes its parent adjust too.
 */
#include <gtest/gtest.h>

#include <string>

#include "qdcontainerview.h"
#include "qdcontrol.h"
#include "qdlogcapture.h"
#include "qduifixture.h"

namespace
{
class ContainerViewTest : public qdtest::UIFixture
{
protected:
    QDContainerView* build(const std::string& attributes, const std::string& children)
    {
        return dynamic_cast<QDContainerView*>(
            buildFromXUI("<container_view name=\"cv\" left=\"10\" bottom=\"10\" width=\"100\" height=\"50\" " +
                         attributes + ">" + children + "</container_view>"));
    }

    // The heights 30 and 40 differ, so a swapped order or a child counted twice changes the
    // expected numbers.
    static constexpr const char* TWO_CHILDREN = "<panel name=\"a\" left=\"0\" bottom=\"0\" width=\"50\" height=\"30\" />"
                                                "<panel name=\"b\" left=\"0\" bottom=\"0\" width=\"50\" height=\"40\" />";
};
} // namespace

TEST_F(ContainerViewTest, ArrangesChildrenTopToBottomAndTakesItsRequiredHeight)
{
    struct Case
    {
        const char* attributes;
        const char* children;
        int height;
    };
    // The title takes 20, and each shown child takes its height plus a gap of 2: 20 + 30 + 2 + 40
    // + 2 = 94. Collapsed views keep only the title, or nothing at all without one.
    const Case cases[] = {
        {"show_label=\"true\"", "", 20},
        {"", "", 0},
        {"show_label=\"true\"", TWO_CHILDREN, 94},
        {"show_label=\"true\" display_children=\"false\"", TWO_CHILDREN, 20},
        {"display_children=\"false\"", TWO_CHILDREN, 0},
    };
    for (const Case& c : cases)
    {
        QDContainerView* view = build(c.attributes, c.children);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->getRect().getHeight(), c.height) << c.attributes;
        EXPECT_EQ(view->getRequiredRect().getHeight(), c.height) << c.attributes;
        // A requested height is not used.
        view->reshape(120, 500);
        EXPECT_EQ(view->getRect().getHeight(), c.height) << c.attributes;
        EXPECT_EQ(view->getRect().getWidth(), 120);
        // The view is detached before it is deleted, so the root keeps no pointer to it and the
        // next case starts without it.
        root()->removeChild(view);
        delete view;
    }

    QDContainerView* view = build("show_label=\"true\" follows=\"left|bottom\"", TWO_CHILDREN);
    ASSERT_NE(view, nullptr);
    QDView* a = view->findChildView("a", false);
    QDView* b = view->findChildView("b", false);
    // The first child starts right under the title, at 94 - 20 = 74, and the second 2 below the
    // first one's bottom, at 42. Both are stretched from 10 to 2 short of the right edge, so their
    // own width of 50 is not kept.
    EXPECT_EQ(a->getRect(), QDRectBase<int>(10, 74, 98, 44));
    EXPECT_EQ(b->getRect(), QDRectBase<int>(10, 42, 98, 2));
    // Without following the top, the bottom stays put.
    EXPECT_EQ(view->getRect().mBottom, 10);
}

TEST_F(ContainerViewTest, TitleClicksCollapseAndExpand)
{
    QDContainerView* view = build("show_label=\"true\" label=\"Stats\" follows=\"left|bottom\"", TWO_CHILDREN);
    ASSERT_NE(view, nullptr);
    const std::int32_t h = view->getRect().getHeight();
    // Only the top ten pixels of the title react. With a height of 94, y 83 is just below that
    // strip and y 84 is its lowest row.
    EXPECT_FALSE(view->handleMouseDown(5, h - 11, MASK_NONE));
    EXPECT_TRUE(view->getDisplayChildren());
    EXPECT_TRUE(view->handleMouseDown(5, h - 10, MASK_NONE));
    EXPECT_FALSE(view->getDisplayChildren());
    EXPECT_EQ(view->getRect().getHeight(), 20);
    EXPECT_FALSE(view->findChildView("a", false)->getVisible());
    // The collapsed view is 20 high, so y 15 is again within its top ten pixels. A double click
    // toggles just as a press does.
    EXPECT_TRUE(view->handleDoubleClick(5, 15, MASK_NONE));
    EXPECT_EQ(view->getRect().getHeight(), 94);

    QDContainerView* unlabelled = build("", TWO_CHILDREN);
    EXPECT_FALSE(unlabelled->handleMouseDown(5, unlabelled->getRect().getHeight() - 1, MASK_NONE));

    // A hidden child of an expanded view is reported and still placed.
    qdtest::LogCapture log;
    // The child is hidden directly, behind the container's back; the reshape that follows runs the
    // layout, which notices the mismatch and logs it.
    unlabelled->findChildView("a", false)->setVisible(false);
    unlabelled->reshape(100, 0);
    EXPECT_TRUE(log.contains("Incorrect visibility!"));
    if (glReady())
    {
        drawOneFrame();
        savePicture("containerview");
    }
}

TEST_F(ContainerViewTest, StatViewsKeepTheirStateInASettingAndNest)
{
    qdtest::UIRoot::ensure();
    // The setting must exist before the view is built, because the view takes its initial state
    // from it.
    qdtest::UIRoot::config().declareBOOL("StatOpenTest", true, "test");
    QDStatView* view = dynamic_cast<QDStatView*>(buildFromXUI(
        "<stat_view name=\"outer\" left=\"0\" top=\"200\" width=\"100\" height=\"10\" setting=\"StatOpenTest\" "
        "display_children=\"false\">"
        "<stat_view name=\"inner\" label=\"inner\" width=\"80\" height=\"10\">"
        "<stat_view name=\"leaf\" width=\"60\" height=\"10\" />"
        "</stat_view></stat_view>"));
    ASSERT_NE(view, nullptr);
    // The setting wins over "display_children".
    EXPECT_TRUE(view->getDisplayChildren());
    auto* inner = dynamic_cast<QDStatView*>(view->findChildView("inner", false));
    ASSERT_NE(inner, nullptr);
    const std::int32_t outer_height = view->getRect().getHeight();
    const std::int32_t inner_height = inner->getRect().getHeight();
    EXPECT_EQ(outer_height, 20 + inner_height + 2);
    // Collapsing the nested view shrinks its parent on the same click.
    EXPECT_TRUE(inner->handleMouseDown(5, inner_height - 5, MASK_NONE));
    EXPECT_EQ(inner->getRect().getHeight(), 20);
    // The parent loses exactly what the nested view lost, since its own title and gap are
    // unchanged.
    EXPECT_EQ(view->getRect().getHeight(), outer_height - (inner_height - 20));

    // Collapsed at destruction: written back.
    view->setDisplayChildren(false);
    root()->removeChild(view);
    delete view;
    // The setting can be checked only after the delete, as the destructor is what writes the state
    // back.
    EXPECT_FALSE(qdtest::UIRoot::config().getBOOL("StatOpenTest"));
}
