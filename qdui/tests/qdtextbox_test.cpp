/*
 * Exercises QDTextBox through boxes built from an XUI string: late text arguments, clicks and
 * links, fitting the box to its text, and the enabled state. build() puts the box at 10, 10, so
 * window coordinates given to mouseDown and mouseUp are local ones plus 10. Clicks are counted in
 * variables local to the test, reached through a void pointer or a lambda capture.
 */
#include "qdtextbox.h"

#include <gtest/gtest.h>

#include "qdfocusmgr.h"
#include "qduifixture.h"

namespace
{
class TextBoxTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        if (!glReady())
        {
            // GTEST_SKIP returns from SetUp and keeps the test body from running, so the bodies
            // can rely on a GL context.
            GTEST_SKIP() << "no GL on this machine: " << qdtest::GLContext::error();
        }
    }

    QDTextBox* build(const std::string& attributes = std::string())
    {
        QDView* view = buildFromXUI("<text name=\"box\" left=\"10\" bottom=\"10\" width=\"200\" height=\"40\" " +
                                    attributes + ">Hello [NAME]</text>");
        // A view of another class gives null here, which the callers catch with ASSERT_NE.
        return dynamic_cast<QDTextBox*>(view);
    }

    static void count(void* data) { ++*static_cast<int*>(data); }
};

TEST_F(TextBoxTest, BuiltFromXUIWithArgumentsFilledLater)
{
    QDTextBox* box = build();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getText(), "Hello [NAME]");
    EXPECT_TRUE(box->setTextArg("[NAME]", "Ann"));
    EXPECT_EQ(box->getText(), "Hello Ann");
    EXPECT_EQ(box->getValue().asString(), "Hello Ann");
    box->setValue(QDSD("plain"));
    EXPECT_EQ(box->getText(), "plain");
}

TEST_F(TextBoxTest, ClickCallbackRunsOnceEvenWhenReleasedOutside)
{
    QDTextBox* box = build();
    ASSERT_NE(box, nullptr);
    box->setText("click me");
    // Without a callback a press on plain text takes no capture.
    mouseDown(20, 40);
    EXPECT_EQ(gFocusMgr.getMouseCapture(), nullptr);
    int clicks = 0;
    box->setClickedCallback(&TextBoxTest::count, &clicks);
    EXPECT_TRUE(mouseDown(20, 40));
    EXPECT_TRUE(mouseUp(400, 400));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(gFocusMgr.getMouseCapture(), nullptr);
}

TEST_F(TextBoxTest, ALinkTakesTheClickInsteadOfTheCallback)
{
    QDTextBox* box = build();
    ASSERT_NE(box, nullptr);
    box->setText("");
    QDStyle::Params link;
    link.link_href = "https://example.com/";
    box->appendText("link", false, link);
    int clicks = 0;
    int links = 0;
    box->setClickedCallback(&TextBoxTest::count, &clicks);
    box->setURLClickedCallback([&](QDUICtrl*, const QDSD&) { ++links; });
    box->reflow();
    // The text was emptied first, so index 1 is the second character of the link.
    const QDRect r = box->getLocalRectFromDocIndex(1);
    const int y = 10 + (r.mTop + r.mBottom) / 2;
    EXPECT_TRUE(mouseDown(10 + r.mLeft, y));
    EXPECT_TRUE(mouseUp(10 + r.mLeft, y));
    EXPECT_EQ(links, 1);
    EXPECT_EQ(clicks, 0);
}

TEST_F(TextBoxTest, ReshapeToFitTextAddsThePadsTwice)
{
    QDTextBox* box = build("h_pad=\"2\" v_pad=\"3\"");
    ASSERT_NE(box, nullptr);
    box->setText("fit");
    const std::int32_t w = box->getTextPixelWidth();
    const std::int32_t h = box->getTextPixelHeight();
    box->reshapeToFitText();
    // Each pad counts on both sides: 2 + 2 in width and 3 + 3 in height.
    EXPECT_EQ(box->getRect().getWidth(), w + 4);
    EXPECT_EQ(box->getRect().getHeight(), h + 6);
}

TEST_F(TextBoxTest, DisablingMakesItReadOnlyAndATripleClickSelectsNothing)
{
    QDTextBox* box = build("read_only=\"false\"");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->getReadOnly());
    box->setEnabled(false);
    EXPECT_TRUE(box->getReadOnly());
    box->setEnabled(true);
    EXPECT_FALSE(box->getReadOnly());
    box->setText("one line");
    box->handleDoubleClick(5, 20, 0);
    // The press straight after the double click makes it a triple click; both handlers take local
    // coordinates.
    box->handleMouseDown(5, 20, 0);
    EXPECT_FALSE(box->hasSelection());
}

} // namespace
