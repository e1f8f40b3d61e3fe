/*
 * Tests the control that joins a label, a multi slider bar and a text field, built from XUI markup
 * with the factory. The fixture declares the settings the control uses, and build() makes one
 * control and counts its commits. The tests then move values between the bar and the field in both
 * directions and check the layout, the refusal of bad input and the limits on precision. Refused
 * input is seen through a sound, which the shared UI root records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "qdcontrol.h"
#include "qderror.h"
#include "qdfontgl.h"
#include "qdmultisliderctrl.h"
#include "qdui.h"
#include "qduifixture.h"

namespace
{
const QDUUID BAD_KEYSTROKE_SOUND("0badbad0-2222-3333-4444-555555555558");

class MultiSliderCtrlTest : public qdtest::UIFixture
{
protected:
    // The spacing of 4 goes into the expected rectangles below. The list of played sounds belongs
    // to the shared UI root, so it is emptied here to let badKeystrokes() start from zero.
    void SetUp() override
    {
        UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        qdtest::UIRoot::declare("UIMultiSliderctrlSpacing", TYPE_S32, QDSD(4));
        qdtest::UIRoot::declare("UISndBadKeystroke", TYPE_STRING, QDSD(BAD_KEYSTROKE_SOUND.asString()));
        qdtest::UIRoot::played().clear();
    }

    static int badKeystrokes() { return qdtest::UIRoot::timesPlayed(BAD_KEYSTROKE_SOUND); }

    // Returns null when the factory yields another type or nothing, so callers assert on it first.
    // The commit count restarts with the control, and commits made while the children were being
    // built are not counted.
    QDMultiSliderCtrl* build(const std::string& attributes, const std::string& children = "")
    {
        auto* ctrl = dynamic_cast<QDMultiSliderCtrl*>(
            buildFromXUI("<multi_slider name=\"ctrl\" left=\"10\" bottom=\"100\" width=\"220\" height=\"20\" " +
                         attributes + ">" + children + "</multi_slider>"));
        if (ctrl)
        {
            mCommits = 0;
            ctrl->setCommitCallback([this](QDUICtrl*, const QDSD&) { ++mCommits; });
        }
        return ctrl;
    }

    int mCommits = 0;
};
} // namespace

TEST_F(MultiSliderCtrlTest, LayoutLabelAndFields)
{
    QDMultiSliderCtrl* labelled = build("label=\"Time\" text_width=\"40\"");
    ASSERT_NE(labelled, nullptr);
    const std::int32_t label_width = QDFontGL::getFontSansSerif()->getWidth(std::string("Time"));
    ASSERT_NE(labelled->getLabelBox(), nullptr);
    EXPECT_EQ(labelled->getLabelBox()->getRect().getWidth(), label_width);
    // The bar starts one spacing after the label and ends one spacing before the field: 220 - 40 -
    // 4 = 176.
    EXPECT_EQ(labelled->getMultiSlider()->getRect(), QDRectBase<int>(label_width + 4, 20, 176, 0));
    ASSERT_NE(labelled->getTextBox(), nullptr);

    // A label width without a label still reserves its room; no field reaches the edge.
    QDMultiSliderCtrl* bare = build("label_width=\"60\" show_text=\"false\"");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getLabelBox(), nullptr);
    EXPECT_EQ(bare->getTextBox(), nullptr);
    EXPECT_EQ(bare->getEditor(), nullptr);
    // The reserved 60 pixels plus the spacing of 4 put the left edge at 64.
    EXPECT_EQ(bare->getMultiSlider()->getRect(), QDRectBase<int>(64, 20, 220, 0));
}

TEST_F(MultiSliderCtrlTest, ThumbsValuesAndTypedCommits)
{
    QDMultiSliderCtrl* ctrl = build("can_edit_text=\"true\" max_sliders=\"3\" increment=\"0.05\" decimal_digits=\"2\"",
                                    "<slider name=\"dawn\" value=\"0.25\"/><slider name=\"dusk\" value=\"0.75\"/>");
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(ctrl->getValue().size(), 2u);
    ctrl->setCurSlider("dawn");
    EXPECT_FLOAT_EQ(ctrl->getCurSliderValue(), 0.25f);
    ctrl->setSliderValue("dawn", 0.3f);
    // Setting the current thumb's value also rewrites the field, with two digits as decimal_digits
    // asks.
    EXPECT_EQ(ctrl->getEditor()->getText(), "0.30");

    // Switching thumbs reads the value at once but leaves the field until the next refresh.
    ctrl->setCurSlider("dusk");
    EXPECT_FLOAT_EQ(ctrl->getCurSliderValue(), 0.75f);
    EXPECT_EQ(ctrl->getEditor()->getText(), "0.30");

    // Typed numbers move the current thumb; bad ones are refused with the sound.
    ctrl->getEditor()->setText("0.6");
    QDMultiSliderCtrl::onEditorCommit(ctrl->getEditor());
    EXPECT_NEAR(ctrl->getSliderValue("dusk"), 0.6f, 1e-5f);
    EXPECT_EQ(mCommits, 1);
    // Each refused text is replaced by the value still in force, which makes three sounds in all
    // and no commit.
    for (const char* text : {"1.2.3", "-", "3"})
    {
        ctrl->getEditor()->setText(text);
        QDMultiSliderCtrl::onEditorCommit(ctrl->getEditor());
        EXPECT_NEAR(ctrl->getSliderValue("dusk"), 0.6f, 1e-5f) << text;
        EXPECT_EQ(ctrl->getEditor()->getText(), "0.60") << text;
    }
    EXPECT_EQ(badKeystrokes(), 3);
    EXPECT_EQ(mCommits, 1);

    // A vetoed drag moves the thumb back with the sound and no commit.
    ctrl->setValidateCallback([](QDUICtrl*, const QDSD&) { return false; });
    // Moving the bar directly leaves the control's own value at 0.6, which is what the veto goes
    // back to.
    ctrl->getMultiSlider()->setSliderValue("dusk", 0.9f, false);
    QDMultiSliderCtrl::onSliderCommit(ctrl->getMultiSlider());
    EXPECT_NEAR(ctrl->getSliderValue("dusk"), 0.6f, 1e-5f);
    EXPECT_EQ(badKeystrokes(), 4);
    EXPECT_EQ(mCommits, 1);

    // Dawn and dusk take two of the three places, so one more thumb fits and the next gets an
    // empty name.
    EXPECT_FALSE(ctrl->addSlider(0.1f).empty());
    EXPECT_TRUE(ctrl->addSlider(0.5f).empty());
    ctrl->deleteSlider("dawn");
    EXPECT_EQ(ctrl->getValue().size(), 2u);
    ctrl->clear();
    EXPECT_EQ(ctrl->getValue().size(), 0u);
    EXPECT_TRUE(ctrl->getEditor()->getText().empty());
}

TEST_F(MultiSliderCtrlTest, PrecisionOutOfRangeIsAProgrammingError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QDMultiSliderCtrl* ctrl = build("");
    ASSERT_NE(ctrl, nullptr);
    ctrl->setPrecision(10);
    EXPECT_EQ(ctrl->getPrecision(), 10);
    // The fatal function is replaced inside the statement, which runs in the child process, so the
    // test program keeps its own.
    EXPECT_DEATH(
        {
            QDError::setFatalFunction([](const std::string& message)
                                      { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
            ctrl->setPrecision(-1);
        },
        "fatal: QDMultiSliderCtrl::setPrecision - precision out of range");
}
