#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "qdcontrol.h"
#include "qderror.h"
#include "qdfocusmgr.h"
#include "qdkeyboard.h"
#include "qdspinctrl.h"
#include "qdui.h"
#include "qduifixture.h"

namespace
{
const QDUUID BAD_KEYSTROKE_SOUND("0badbad0-2222-3333-4444-555555555556");

class SpinCtrlTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        qdtest::UIRoot::declare("UISpinctrlSpacing", TYPE_S32, QDSD(2));
        qdtest::UIRoot::declare("UISpinctrlBtnWidth", TYPE_S32, QDSD(10));
        qdtest::UIRoot::declare("UISpinctrlBtnHeight", TYPE_S32, QDSD(10));
        qdtest::UIRoot::declare("UISndBadKeystroke", TYPE_STRING, QDSD(BAD_KEYSTROKE_SOUND.asString()));
        qdtest::UIRoot::played().clear();
    }

    static int badKeystrokes() { return qdtest::UIRoot::timesPlayed(BAD_KEYSTROKE_SOUND); }

    QDSpinCtrl* build(const std::string& attributes)
    {
        auto* spinner = dynamic_cast<QDSpinCtrl*>(buildFromXUI(
            "<spinner name=\"spin\" left=\"10\" bottom=\"100\" width=\"200\" height=\"20\" " + attributes + " />"));
        if (spinner)
        {
            mCommits.clear();
            spinner->setCommitCallback([this](QDUICtrl*, const QDSD& value) { mCommits.push_back(value.asReal()); });
        }
        return spinner;
    }

    std::vector<double> mCommits;
};
} // namespace

TEST_F(SpinCtrlTest, LayoutAndSteps)
{
    QDSpinCtrl* spinner =
        build("label=\"Size\" label_width=\"500\" decimal_digits=\"2\" increment=\"0.05\" max_val=\"10\"");
    ASSERT_NE(spinner, nullptr);
    // A label wider than the control leaves 40 pixels for buttons and field.
    ASSERT_NE(spinner->getLabelBox(), nullptr);
    EXPECT_EQ(spinner->getLabelBox()->getRect().getWidth(), 160);
    EXPECT_EQ(spinner->getUpButton()->getRect().mLeft, 162);
    EXPECT_EQ(spinner->getEditor()->getRect().mLeft, 173);

    // Steps start from the text in the field and round to the precision.
    spinner->getEditor()->setText("1.234");
    spinner->onUpBtn();
    EXPECT_NEAR(spinner->getValueF32(), 1.28f, 1e-5f);
    EXPECT_EQ(spinner->getEditor()->getText(), "1.28");
    EXPECT_EQ(mCommits.size(), 1u);
    // Text that is no number makes a step do nothing, silently.
    spinner->getEditor()->setText("abc");
    spinner->onDownBtn();
    EXPECT_EQ(mCommits.size(), 1u);
    EXPECT_EQ(badKeystrokes(), 0);

    // The wheel steps once per click, each committing.
    spinner->forceSetValue(QDSD(2.0));
    EXPECT_EQ(spinner->getEditor()->getText(), "2.00");
    EXPECT_TRUE(spinner->handleScrollWheel(0, 0, -3));
    EXPECT_NEAR(spinner->getValueF32(), 2.15f, 1e-5f);
    EXPECT_EQ(mCommits.size(), 4u);
    EXPECT_TRUE(spinner->handleScrollWheel(0, 0, 0));
}

TEST_F(SpinCtrlTest, ClampedStepsTypedValuesAndVeto)
{
    QDSpinCtrl* spinner = build("decimal_digits=\"0\" increment=\"1\" min_val=\"0\" max_val=\"10\" value=\"10\"");
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->getEditor()->getText(), "10");
    spinner->onUpBtn();
    EXPECT_FLOAT_EQ(spinner->getValueF32(), 10.f);
    EXPECT_EQ(mCommits.size(), 1u);

    // Typed expressions are evaluated and clamped.
    spinner->getEditor()->setText("2*3");
    spinner->onEditorCommit();
    EXPECT_FLOAT_EQ(spinner->getValueF32(), 6.f);
    spinner->getEditor()->setText("500");
    spinner->onEditorCommit();
    EXPECT_FLOAT_EQ(spinner->getValueF32(), 10.f);
    EXPECT_EQ(mCommits.size(), 3u);
    spinner->getEditor()->setText("xyz");
    spinner->onEditorCommit();
    EXPECT_EQ(spinner->getEditor()->getText(), "10");
    EXPECT_EQ(badKeystrokes(), 1);

    // A validate signal that refuses restores the previous value.
    spinner->setValidateCallback([](QDUICtrl*, const QDSD& value) { return value.asReal() < 8.0; });
    spinner->getEditor()->setText("4");
    spinner->onEditorCommit();
    EXPECT_FLOAT_EQ(spinner->getValueF32(), 4.f);
    spinner->getEditor()->setText("9");
    spinner->onEditorCommit();
    EXPECT_FLOAT_EQ(spinner->getValueF32(), 4.f);
    EXPECT_EQ(spinner->getEditor()->getText(), "4");
    EXPECT_EQ(badKeystrokes(), 2);
    spinner->getEditor()->setText("7");
    spinner->onUpBtn();
    EXPECT_FLOAT_EQ(spinner->getValueF32(), 4.f);
    EXPECT_EQ(badKeystrokes(), 3);
}

TEST_F(SpinCtrlTest, SetValueKeysAndDirtyState)
{
    QDSpinCtrl* spinner = build("decimal_digits=\"1\" increment=\"1\" max_val=\"100\" allow_digits_only=\"true\"");
    ASSERT_NE(spinner, nullptr);
    spinner->setValue(QDSD(5.0));
    EXPECT_EQ(spinner->getEditor()->getText(), "5.0");
    EXPECT_TRUE(spinner->isDirty());
    spinner->resetDirty();
    EXPECT_FALSE(spinner->isDirty());

    // While the field has focus a new value is stored, not shown.
    spinner->getEditor()->setFocus(true);
    spinner->setValue(QDSD(6.0));
    EXPECT_EQ(spinner->getEditor()->getText(), "5.0");
    spinner->forceSetValue(QDSD(7.0));
    EXPECT_EQ(spinner->getEditor()->getText(), "7.0");

    // Only digits can be typed; Up steps from the typed text.
    spinner->getEditor()->setText("");
    typeChar('-');
    typeChar('.');
    typeChar('3');
    EXPECT_EQ(spinner->getEditor()->getText(), "3");
    EXPECT_TRUE(spinner->handleKeyHere(KEY_UP, MASK_NONE));
    EXPECT_FLOAT_EQ(spinner->getValueF32(), 4.f);
    // Escape shows the stored value again and gives the focus up.
    spinner->getEditor()->setText("9");
    EXPECT_TRUE(spinner->handleKeyHere(KEY_ESCAPE, MASK_NONE));
    EXPECT_EQ(spinner->getEditor()->getText(), "4.0");
    EXPECT_FALSE(spinner->getEditor()->hasFocus());
    EXPECT_FALSE(spinner->handleKeyHere(KEY_UP, MASK_NONE));

    // A fresh control refreshes even for its current value.
    spinner->clear();
    EXPECT_TRUE(spinner->getEditor()->getText().empty());
    spinner->setValue(QDSD(0.0));
    EXPECT_EQ(spinner->getEditor()->getText(), "0.0");

    spinner->setPrecision(3);
    EXPECT_EQ(spinner->getEditor()->getText(), "0.000");
}

// Kept in the ordinary suite: a death suite would run first and load the
// button defaults before the button tests install their images.
TEST_F(SpinCtrlTest, PrecisionOutOfRangeIsAProgrammingError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QDSpinCtrl* spinner = build("");
    ASSERT_NE(spinner, nullptr);
    EXPECT_DEATH(
        {
            QDError::setFatalFunction([](const std::string& message)
                                      { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
            spinner->setPrecision(11);
        },
        "fatal: QDSpinCtrl::setPrecision - precision out of range");
    spinner->setPrecision(10);
    EXPECT_EQ(spinner->getPrecision(), 10);
}
