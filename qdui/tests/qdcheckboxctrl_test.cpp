/*
 * Tests of a check box made of an inner button and a label text box. Each test builds boxes from
 * XML and then works through clicks, direct calls or a bound setting, comparing the value, the
 * commits and the geometry of the two parts. The button is laid out to cover the label, which is
 * what makes the label clickable, so many checks compare the two rectangles. Settings live in a
 * group shared by the tests and are set to a known value before use.
 */
#include "qdcheckboxctrl.h"

#include "qdfocusmgr.h"
#include "qdtestimages.h"
#include "qduictrlfactory.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

namespace
{

class CheckBoxTest : public qdtest::SolidImageUITest
{
protected:
    // Boxes share the same left, bottom and width, so label rectangles of different boxes can be
    // compared directly. A failed build or another type gives null.
    QDCheckBoxCtrl* build(const std::string& attributes, const std::string& name = "check")
    {
        return dynamic_cast<QDCheckBoxCtrl*>(buildFromXUI("<check_box name=\"" + name +
                                                          "\" left=\"10\" bottom=\"200\" width=\"200\" " +
                                                          attributes + "/>"));
    }
};

TEST_F(CheckBoxTest, ClickOnTheLabelTogglesAndCommitsOnce)
{
    QDCheckBoxCtrl* check = build(R"(label="Show names")");
    ASSERT_NE(check, nullptr);
    int commits = 0;
    QDSD committed;
    check->setCommitCallback(
        [&](QDUICtrl* ctrl, const QDSD& value)
        {
            EXPECT_EQ(ctrl, check);
            committed = value;
            ++commits;
        });
    EXPECT_FALSE(check->get());
    // The button reaches over the label.
    const QDRectBase<int> label = check->getLabelBox()->getRect();
    EXPECT_GE(check->getButton()->getRect().mRight, label.mRight);
    std::int32_t x = 0;
    std::int32_t y = 0;
    // The label's rectangle is relative to the check box, while mouse events take screen
    // positions. The point lies two units inside the label's right edge at half its height, far
    // from the box image itself.
    check->localPointToScreen(label.mRight - 2, (label.mTop + label.mBottom) / 2, &x, &y);
    ASSERT_TRUE(mouseDown(x, y));
    mouseUp(x, y);
    EXPECT_TRUE(check->get());
    EXPECT_EQ(commits, 1);
    EXPECT_TRUE(committed.asBoolean());
    // The click made the value differ from its clean state. Resetting accepts the current value as
    // the new clean state without changing it.
    EXPECT_TRUE(check->isDirty());
    check->resetDirty();
    EXPECT_FALSE(check->isDirty());

    // Returns the new value, here false because the click had checked the box.
    EXPECT_FALSE(check->toggle());
    EXPECT_FALSE(check->get());
    // Checks the box first so that clearing it has a visible effect.
    check->set(true);
    check->clear();
    EXPECT_FALSE(check->get());
}

TEST_F(CheckBoxTest, BoundSettingFollowsClicksAndDrivesTheBox)
{
    QDControlGroup& config = qdtest::UIRoot::config();
    // Declared once because the group outlives the test, then set explicitly, since this test's
    // own click and other runs change the value.
    if (!config.controlExists("TestShowNames"))
    {
        config.declareBOOL("TestShowNames", true, "test", QDControlVariable::PERSIST_NO);
    }
    config.setBOOL("TestShowNames", true);
    QDCheckBoxCtrl* check = build(R"(label="Show names" control_name="TestShowNames")");
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->get());
    // The tentative mark is passed on to the inner button, and a click by the user removes it.
    check->setTentative(true);
    EXPECT_TRUE(check->getButton()->getTentative());
    std::int32_t x = 0;
    std::int32_t y = 0;
    check->localPointToScreen(5, 5, &x, &y);
    mouseDown(x, y);
    mouseUp(x, y);
    EXPECT_FALSE(check->get());
    EXPECT_FALSE(check->getTentative());
    EXPECT_FALSE(config.getBOOL("TestShowNames"));
    // The opposite direction: a change to the setting reaches the box without a click.
    config.setBOOL("TestShowNames", true);
    EXPECT_TRUE(check->get());
}

TEST_F(CheckBoxTest, InitialValueIsCheckedAndClean)
{
    QDCheckBoxCtrl* check = build(R"(label="On" initial_value="true")");
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->get());
    // A value given at build time is the starting point for the dirty check, not a change.
    EXPECT_FALSE(check->isDirty());
    // An empty label is a single space.
    QDCheckBoxCtrl* empty = dynamic_cast<QDCheckBoxCtrl*>(
        buildFromXUI(R"(<check_box name="empty" left="10" bottom="100" width="100"/>)"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getLabel(), " ");
}

TEST_F(CheckBoxTest, DisabledDoesNotCommitAndGreysTheLabel)
{
    QDCheckBoxCtrl* check = build(R"(label="Off")");
    ASSERT_NE(check, nullptr);
    int commits = 0;
    check->setCommitCallback([&](QDUICtrl*, const QDSD&) { ++commits; });
    check->setEnabled(false);
    // Called directly rather than by a click, so the test shows that the commit itself checks the
    // enabled state and does not rely on the mouse being ignored.
    check->onCommit();
    EXPECT_EQ(commits, 0);
    // The expected colours come from the widget's default parameters, so the test holds whatever
    // colours are configured.
    const QDTextBox::Params& defaults =
        QDUICtrlFactory::getInstance()->getDefaultParams<QDCheckBoxCtrl::Params>().label_text();
    EXPECT_EQ(check->getLabelBox()->getStyleParams().color().get(), defaults.text_readonly_color().get());
    check->setEnabled(true);
    EXPECT_EQ(check->getLabelBox()->getStyleParams().color().get(), defaults.text_color().get());
    check->onCommit();
    EXPECT_EQ(commits, 1);
}

TEST_F(CheckBoxTest, WordWrapKeepsTheFirstLineOrGrowsUp)
{
    const std::string long_label =
        R"(label="A label long enough that it has to wrap over several lines of this box")";
    // The same label is built in all three modes, so differences in the result come from the wrap
    // mode alone. The short one gives the reference position of a one-line label.
    QDCheckBoxCtrl* none = build(long_label + R"( word_wrap="none")");
    QDCheckBoxCtrl* up = build(long_label + R"( word_wrap="up")", "up");
    QDCheckBoxCtrl* down = build(long_label + R"( word_wrap="down")", "down");
    QDCheckBoxCtrl* one_line = build(R"(label="Short")", "short");
    ASSERT_TRUE(none && up && down && one_line);
    EXPECT_EQ(none->getLabelBox()->getLines().size(), 1u);
    // The position checks below mean nothing unless the text really wrapped, so these two stop the
    // test.
    ASSERT_GE(up->getLabelBox()->getLines().size(), 2u);
    ASSERT_GE(down->getLabelBox()->getLines().size(), 2u);
    const QDRectBase<int> single = one_line->getLabelBox()->getRect();
    // Up: the bottom stays, the label grows upwards.
    EXPECT_EQ(up->getLabelBox()->getRect().mBottom, single.mBottom);
    EXPECT_GT(up->getLabelBox()->getRect().mTop, single.mTop);
    // Down: the first line stays where a one-line label would be.
    const QDRectBase<int> hanging = down->getLabelBox()->getRect();
    const std::int32_t line_height = down->getLabelBox()->getFont()->getLineHeight();
    // A tolerance of 2 allows for small differences between the layout of wrapped and single-line
    // text.
    EXPECT_NEAR(hanging.mTop, single.mTop, 2);
    // Half a line below the reference is enough to prove that further lines hang down, without
    // depending on exact line spacing.
    EXPECT_LT(hanging.mBottom, single.mBottom - line_height / 2);
    // The wrapped label fits beside the box.
    EXPECT_LE(down->getLabelBox()->getRect().mRight, 200);
    for (QDCheckBoxCtrl* check : {none, up, down})
    {
        // The button has to follow the label in each mode, or the wrapped part would not react to
        // clicks. Its right edge reaches at least as far as the label's and its bottom at least as
        // low.
        EXPECT_GE(check->getButton()->getRect().mRight, check->getLabelBox()->getRect().mRight);
        EXPECT_LE(check->getButton()->getRect().mBottom, check->getLabelBox()->getRect().mBottom);
    }
}

TEST_F(CheckBoxTest, LabelChangesRelayoutAndSearchText)
{
    QDCheckBoxCtrl* check = build(R"(label="Hi [NAME]" tool_tip="tip")");
    ASSERT_NE(check, nullptr);
    const std::int32_t before = check->getButton()->getRect().mRight;
    // Filling in the placeholder lengthens the label after the build, so the button must be laid
    // out again; its right edge moves beyond the earlier one and still covers the text.
    EXPECT_TRUE(check->setLabelArg("[NAME]", "everybody in the whole region"));
    EXPECT_EQ(check->getLabel(), "Hi everybody in the whole region");
    EXPECT_GT(check->getButton()->getRect().mRight, before);
    EXPECT_GE(check->getButton()->getRect().mRight, check->getLabelBox()->getRect().mRight);
    check->setLabel("Bye");
    // Label and tool tip are joined without a separator: "Bye" and "tip" give "Byetip".
    EXPECT_EQ(check->getSearchText(), "Byetip");
}

TEST_F(CheckBoxTest, MissingNameGivesADummy)
{
    QDView* panel = buildFromXUI(R"(<panel name="p" left="0" bottom="0" width="100" height="100"/>)");
    ASSERT_NE(panel, nullptr);
    QDCheckBoxCtrl* dummy = panel->getChild<QDCheckBoxCtrl>("nowhere");
    ASSERT_NE(dummy, nullptr);
    EXPECT_FALSE(dummy->get());
}

} // namespace
