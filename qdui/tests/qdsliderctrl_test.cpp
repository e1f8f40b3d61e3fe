/*
 * Checks the compound control that joins a slider with an optional label and a text box or editor:
 * its layout, the text it shows, and how typed or stepped values are accepted. A typed text goes
 * through onEditorCommit, is parsed and range checked, offered to the validate callback, and then
 * reaches the slider and the commit callback. Refusals show up as a played sound and a missing
 * commit, which the fixture records for each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "qdcontrol.h"
#include "qderror.h"
#include "qdfontgl.h"
#include "qdsliderctrl.h"
#include "qdui.h"
#include "qduifixture.h"

namespace
{
// Installed as the bad keystroke sound, so that refusals can be counted by this id.
const QDUUID BAD_KEYSTROKE_SOUND("0badbad0-2222-3333-4444-555555555557");

class SliderCtrlTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        // The layout numbers in the tests depend on this gap of 4 pixels.
        qdtest::UIRoot::declare("UISliderctrlSpacing", TYPE_S32, QDSD(4));
        qdtest::UIRoot::declare("UISndBadKeystroke", TYPE_STRING, QDSD(BAD_KEYSTROKE_SOUND.asString()));
        // The list of played sounds is shared between tests, so counting has to start from empty.
        qdtest::UIRoot::played().clear();
    }

    static int badKeystrokes() { return qdtest::UIRoot::timesPlayed(BAD_KEYSTROKE_SOUND); }

    QDSliderCtrl* build(const std::string& attributes)
    {
        auto* ctrl = dynamic_cast<QDSliderCtrl*>(buildFromXUI(
            "<slider name=\"ctrl\" left=\"10\" bottom=\"100\" width=\"220\" height=\"20\" " + attributes + " />"));
        if (ctrl)
        {
            // The callback is attached after the build, so mCommits holds nothing from
            // construction, only what the test itself causes.
            mCommits.clear();
            ctrl->setCommitCallback([this](QDUICtrl*, const QDSD& value) { mCommits.push_back(value.asReal()); });
        }
        return ctrl;
    }

    std::vector<double> mCommits;
};
} // namespace

TEST_F(SliderCtrlTest, LayoutAndFieldWidth)
{
    const QDFontGL* font = QDFontGL::getFontSansSerif();
    ASSERT_NE(font, nullptr);
    const std::int32_t zero = font->getWidth(std::string("0"));
    const std::int32_t point = font->getWidth(std::string("."));
    const std::int32_t minus = font->getWidth(std::string("-"));
    // Six digits are three before the point for 100 and three decimals; 8 pixels are added around
    // the text. A negative minimum adds room for the minus sign, and with an increment of 1 the
    // point takes no room.
    EXPECT_EQ(QDSliderCtrl::fieldWidth(font, 0.f, 100.f, 0.1f, 3), 6 * zero + point + 8);
    EXPECT_EQ(QDSliderCtrl::fieldWidth(font, -1.f, 100.f, 0.1f, 3), 6 * zero + point + minus + 8);
    EXPECT_EQ(QDSliderCtrl::fieldWidth(font, 0.f, 0.5f, 1.f, 3), 4 * zero + 8);

    QDSliderCtrl* ctrl =
        build("label=\"Level\" label_width=\"50\" show_text=\"true\" text_width=\"40\" can_edit_text=\"true\"");
    ASSERT_NE(ctrl, nullptr);
    ASSERT_NE(ctrl->getLabelBox(), nullptr);
    ASSERT_NE(ctrl->getEditor(), nullptr);
    EXPECT_EQ(ctrl->getTextBox(), nullptr);
    // Rectangles are left, top, right, bottom. The label ends at 50 and the gap puts the slider at
    // 54; the 40 pixel field starts at 220 - 40 = 180, so the slider stops at 176.
    EXPECT_EQ(ctrl->getSlider()->getRect(), QDRectBase<int>(54, 20, 176, 0));
    EXPECT_EQ(ctrl->getEditor()->getRect(), QDRectBase<int>(180, 20, 220, 0));

    // A wider control keeps the field at the right edge and stretches the slider.
    ctrl->reshape(260, 20);
    EXPECT_EQ(ctrl->getEditor()->getRect().mRight, 260);
    EXPECT_EQ(ctrl->getSlider()->getRect(), QDRectBase<int>(54, 20, 216, 0));
}

TEST_F(SliderCtrlTest, ShownValuesAndEditorCommits)
{
    QDSliderCtrl* ctrl = build("show_text=\"true\" can_edit_text=\"true\" increment=\"0.001\" decimal_digits=\"2\" "
                               "min_val=\"-5\" max_val=\"5\"");
    ASSERT_NE(ctrl, nullptr);
    // The step of 0.001 keeps 0.125 exact, so only the display rounds. Ties go upwards: 0.125
    // shows 0.13, 2.5 shows 3 and -2.5 shows -2.
    ctrl->setValue(0.125f);
    EXPECT_EQ(ctrl->getEditor()->getText(), "0.13");
    ctrl->setPrecision(0);
    ctrl->setValue(2.5f);
    EXPECT_EQ(ctrl->getEditor()->getText(), "3");
    ctrl->setValue(-2.5f);
    EXPECT_EQ(ctrl->getEditor()->getText(), "-2");
    // One decimal lets the kept -2.5 be shown in full when a text is refused.
    ctrl->setPrecision(1);

    // Not a number, or out of range: refused with the old value shown again.
    for (const char* text : {"", "-", "7"})
    {
        ctrl->getEditor()->setText(text);
        // Setting the text commits nothing by itself; the editor's commit handler is called by
        // hand.
        QDSliderCtrl::onEditorCommit(ctrl->getEditor());
        EXPECT_FLOAT_EQ(ctrl->getValueF32(), -2.5f) << text;
        EXPECT_EQ(ctrl->getEditor()->getText(), "-2.5") << text;
    }
    EXPECT_EQ(badKeystrokes(), 3);
    EXPECT_TRUE(mCommits.empty());

    // Spaces around a number are accepted.
    ctrl->getEditor()->setText(" 1.5 ");
    QDSliderCtrl::onEditorCommit(ctrl->getEditor());
    EXPECT_NEAR(ctrl->getValueF32(), 1.5f, 1e-5f);
    ASSERT_EQ(mCommits.size(), 1u);
    EXPECT_NEAR(mCommits[0], 1.5, 1e-5);
}

TEST_F(SliderCtrlTest, ValidationOfTypedAndDraggedValues)
{
    QDSliderCtrl* ctrl = build("show_text=\"true\" can_edit_text=\"true\" increment=\"0.1\" value=\"0.5\"");
    ASSERT_NE(ctrl, nullptr);
    std::vector<double> offered;
    bool accept = true;
    // Records what is offered and answers with the current accept flag, so a test step can switch
    // to refusing.
    ctrl->setValidateCallback(
        [&offered, &accept](QDUICtrl*, const QDSD& value)
        {
            offered.push_back(value.asReal());
            return accept;
        });
    // The validate signal sees the typed number; the slider keeps the snapped one.
    ctrl->getEditor()->setText("0.34");
    QDSliderCtrl::onEditorCommit(ctrl->getEditor());
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_NEAR(offered[0], 0.34, 1e-6);
    EXPECT_NEAR(ctrl->getValueF32(), 0.3f, 1e-6f);
    EXPECT_EQ(ctrl->getEditor()->getText(), "0.300");

    // A veto snaps the slider back after a step.
    accept = false;
    // The key is handled even though its result is refused: the step to 0.4 is undone, the sound
    // plays and no commit follows.
    EXPECT_TRUE(ctrl->getSlider()->handleKeyHere(KEY_RIGHT, MASK_NONE));
    EXPECT_NEAR(ctrl->getValueF32(), 0.3f, 1e-6f);
    EXPECT_EQ(badKeystrokes(), 1);
    EXPECT_EQ(mCommits.size(), 1u);

    // Increment changes reach the slider only; clearing goes to 0 within the range.
    ctrl->setIncrement(0.5f);
    EXPECT_FLOAT_EQ(ctrl->getIncrement(), 0.1f);
    ctrl->setMinValue(0.2f);
    accept = true;
    ctrl->clear();
    EXPECT_NEAR(ctrl->getValueF32(), 0.2f, 1e-6f);
    // The field is left empty although the value is 0.2, since clearing does not write the number
    // back.
    EXPECT_TRUE(ctrl->getEditor()->getText().empty());
}

TEST_F(SliderCtrlTest, BoundSettingAndGrowingLabel)
{
    QDControlGroup& config = qdtest::UIRoot::config();
    if (!config.controlExists("SliderCtrlTestLevel"))
    {
        config.declareF32("SliderCtrlTestLevel", 0.2f, "test", QDControlVariable::PERSIST_NO);
    }
    config.setF32("SliderCtrlTestLevel", 0.2f);
    QDSliderCtrl* ctrl = build("label=\"[WHAT]\" show_text=\"true\" control_name=\"SliderCtrlTestLevel\"");
    ASSERT_NE(ctrl, nullptr);
    EXPECT_NEAR(ctrl->getValueF32(), 0.2f, 1e-6f);
    ctrl->setValue(QDSD(0.6));
    // A value set as QDSD moves the control but not the setting; the float form with false, next,
    // writes it.
    EXPECT_NEAR(config.getF32("SliderCtrlTestLevel"), 0.2f, 1e-6f);
    ctrl->setValue(0.7f, false);
    EXPECT_NEAR(config.getF32("SliderCtrlTestLevel"), 0.7f, 1e-6f);
    ASSERT_NE(ctrl->getTextBox(), nullptr);
    EXPECT_EQ(ctrl->getTextBox()->getText(), "0.700");

    const std::int32_t slider_left = ctrl->getSlider()->getRect().mLeft;
    EXPECT_TRUE(ctrl->setLabelArg("[WHAT]", "A much longer label"));
    EXPECT_GT(ctrl->getSlider()->getRect().mLeft, slider_left);
    // However long the label grows, the slider's left edge stops 4 pixels short of its right edge.
    // Two hundred letters are far wider than the control and reach that limit.
    EXPECT_LE(ctrl->getSlider()->getRect().mLeft, ctrl->getSlider()->getRect().mRight - 4);
    EXPECT_TRUE(ctrl->setLabelArg("[WHAT]", std::string(200, 'W')));
    EXPECT_EQ(ctrl->getSlider()->getRect().mLeft, ctrl->getSlider()->getRect().mRight - 4);
}

// Kept in the ordinary suite, like the other widget tests, so that it runs in
// their order.
TEST_F(SliderCtrlTest, PrecisionOutOfRangeIsAProgrammingError)
{
    // In this style the child process runs the test binary anew up to the death statement, instead
    // of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QDSliderCtrl* ctrl = build("show_text=\"true\"");
    ASSERT_NE(ctrl, nullptr);
    // 10 is the highest precision allowed; 11 and -1 lie just outside the range.
    ctrl->setPrecision(10);
    EXPECT_EQ(ctrl->getPrecision(), 10);
    for (std::int32_t precision : {11, -1})
    {
        // The handler is set inside the statement, so only the dying child gets it. It prints to
        // stderr because that is where EXPECT_DEATH looks for the pattern.
        EXPECT_DEATH(
            {
                QDError::setFatalFunction([](const std::string& message)
                                          { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
                ctrl->setPrecision(precision);
            },
            "fatal: QDSliderCtrl::setPrecision - precision out of range");
    }
}
