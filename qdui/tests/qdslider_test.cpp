/*
 * Checks how a slider turns a requested number into the value it keeps, how mouse, keys and wheel
 * change that value, how a bound setting takes part, and what ends up on screen; a progress bar
 * gets similar checks for percent and fill. The tests build sliders from XUI at one fixed place,
 * then drive them by direct calls or by mouse events in screen coordinates. Requested numbers are
 * clamped and snapped before they are kept, and the commit counts show that input which leaves the
 * value as it was commits nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "qdcontrol.h"
#include "qdfocusmgr.h"
#include "qdkeyboard.h"
#include "qdprogressbar.h"
#include "qdslider.h"
#include "qduifixture.h"

namespace
{
class SliderTest : public qdtest::UIFixture
{
protected:
    // The pixel numbers in the tests rest on this 100 by 20 size. The cast gives null when the XUI
    // yields no slider, so callers assert before use.
    QDSlider* build(const std::string& attributes)
    {
        return dynamic_cast<QDSlider*>(buildFromXUI(
            "<slider_bar name=\"slider\" left=\"20\" bottom=\"100\" width=\"100\" height=\"20\" " + attributes +
            " />"));
    }

    // Screen coordinates of a point in the slider.
    void toScreen(QDSlider* slider, std::int32_t x, std::int32_t y, std::int32_t& sx, std::int32_t& sy)
    {
        slider->localPointToScreen(x, y, &sx, &sy);
    }
};
} // namespace

TEST_F(SliderTest, ValuesAreClampedAndSnapped)
{
    struct Case
    {
        float min;
        float max;
        float increment;
        float value;
        float expected;
    };
    // With step 0.1, 0.449 falls to 0.4 and 0.451 rises to 0.5. An exact tie goes to the lower
    // step: with step 0.5, 0.25 gives 0 and 0.75 gives 0.5.
    const Case cases[] = {
        {0.f, 1.f, 0.1f, 0.449f, 0.4f}, {0.f, 1.f, 0.1f, 0.451f, 0.5f}, {0.f, 1.f, 0.1f, 7.f, 1.f},
        {0.f, 1.f, 0.1f, -3.f, 0.f},    {0.f, 1.f, 0.5f, 0.25f, 0.f},   {0.f, 1.f, 0.5f, 0.75f, 0.5f},
        {-1.f, 1.f, 0.5f, 0.3f, 0.5f},
        // A step past the maximum is pulled back to it.
        {0.f, 1.f, 0.35f, 1.f, 1.f},
        // No range or no step: the value is only clamped.
        {2.f, 2.f, 0.1f, 5.f, 2.f},     {0.f, 1.f, 0.f, 0.33f, 0.33f},
    };
    QDSlider* slider = build("");
    ASSERT_NE(slider, nullptr);
    for (const Case& c : cases)
    {
        // Range and step go in before the value, because setValue works with the limits in force
        // when it is called.
        slider->setMinValue(c.min);
        slider->setMaxValue(c.max);
        slider->setIncrement(c.increment);
        slider->setValue(c.value);
        EXPECT_NEAR(slider->getValueF32(), c.expected, 1e-5f) << c.value << " in " << c.min << ".." << c.max;
        slider->setValue(QDSD(static_cast<double>(c.value)));
        EXPECT_NEAR(slider->getValueF32(), c.expected, 1e-5f) << c.value;
    }
    // A lowered maximum leaves the value until it is next set.
    slider->setMinValue(0.f);
    slider->setMaxValue(1.f);
    slider->setIncrement(0.1f);
    slider->setValue(0.8f);
    slider->setMaxValue(0.5f);
    EXPECT_NEAR(slider->getValueF32(), 0.8f, 1e-5f);
    // The same number is asked for again, yet it is clamped afresh.
    slider->setValue(0.8f);
    EXPECT_NEAR(slider->getValueF32(), 0.5f, 1e-5f);
}

TEST_F(SliderTest, ThumbPlaceAndMouse)
{
    QDSlider* slider = build("min_val=\"0\" max_val=\"1\" increment=\"0.1\" value=\"0.5\"");
    ASSERT_NE(slider, nullptr);
    int commits = 0;
    slider->setCommitCallback([&commits](QDUICtrl*, const QDSD&) { ++commits; });
    // The thumb (16 pixels without an image) sits centred on t = 0.5.
    slider->updateThumbRect();
    // The thumb's centre travels from 8 to 92, half a thumb in from each end. At t = 0.5 it is 8 +
    // 0.5 * 84 = 50, so the edges are 42 and 58; in the height of 20 the centre is 10, giving 2
    // and 18.
    const QDRectBase<int> thumb = slider->getThumbRect();
    EXPECT_EQ(thumb.mLeft, 42);
    EXPECT_EQ(thumb.mRight, 58);
    EXPECT_EQ(thumb.mBottom, 2);
    EXPECT_EQ(thumb.mTop, 18);

    // A press beside the thumb changes nothing until the first hover.
    std::int32_t x = 0;
    std::int32_t y = 0;
    toScreen(slider, 80, 10, x, y);
    EXPECT_TRUE(mouseDown(x, y));
    EXPECT_FLOAT_EQ(slider->getValueF32(), 0.5f);
    // The capture taken by the press lets the later hover at x + 200, far beyond the slider, still
    // reach it.
    EXPECT_TRUE(slider->hasMouseCapture());
    EXPECT_TRUE(hover(x, y));
    // (80 - 8) / (92 - 8) of the range, snapped.
    EXPECT_NEAR(slider->getValueF32(), 0.9f, 1e-5f);
    EXPECT_EQ(commits, 1);
    // Moves within one step commit nothing; past the end the value pins.
    EXPECT_TRUE(hover(x + 1, y));
    // One pixel on is (81 - 8) / 84 = 0.869, which still snaps to 0.9.
    EXPECT_EQ(commits, 1);
    EXPECT_TRUE(hover(x + 200, y));
    EXPECT_FLOAT_EQ(slider->getValueF32(), 1.f);
    EXPECT_EQ(commits, 2);
    EXPECT_TRUE(mouseUp(x + 200, y));
    EXPECT_FALSE(slider->hasMouseCapture());
    // A release without capture is still reported as handled.
    EXPECT_TRUE(slider->handleMouseUp(0, 0, MASK_NONE));

    // Control-click resets to the initial value and starts no drag.
    toScreen(slider, 5, 10, x, y);
    // The initial value is the 0.5 from the XUI; going there from 1 is a real change, so it
    // commits.
    EXPECT_TRUE(mouseDown(x, y, MASK_CTL));
    EXPECT_FLOAT_EQ(slider->getValueF32(), 0.5f);
    EXPECT_EQ(commits, 3);
    EXPECT_FALSE(slider->hasMouseCapture());
}

TEST_F(SliderTest, KeysAndWheel)
{
    QDSlider* slider = build("min_val=\"0\" max_val=\"1\" increment=\"0.1\" value=\"0.9\"");
    ASSERT_NE(slider, nullptr);
    int commits = 0;
    slider->setCommitCallback([&commits](QDUICtrl*, const QDSD&) { ++commits; });
    EXPECT_TRUE(slider->handleKeyHere(KEY_UP, MASK_NONE));
    EXPECT_FLOAT_EQ(slider->getValueF32(), 1.f);
    // Already at the maximum: the key counts as handled, but the value stays 1 and nothing is
    // committed.
    EXPECT_TRUE(slider->handleKeyHere(KEY_RIGHT, MASK_NONE));
    EXPECT_EQ(commits, 1);
    EXPECT_TRUE(slider->handleKeyHere(KEY_LEFT, MASK_NONE));
    EXPECT_TRUE(slider->handleKeyHere(KEY_DOWN, MASK_NONE));
    EXPECT_NEAR(slider->getValueF32(), 0.8f, 1e-5f);
    EXPECT_FALSE(slider->handleKeyHere(KEY_HOME, MASK_NONE));

    // Only a vertical slider takes the wheel; positive clicks lower it.
    EXPECT_FALSE(slider->handleScrollWheel(10, 10, 2));
    QDSlider* vertical = build("orientation=\"vertical\" value=\"0.5\"");
    ASSERT_NE(vertical, nullptr);
    EXPECT_TRUE(vertical->isVertical());
    // No increment is given, so the default step of 0.1 applies: two clicks take 0.5 to 0.3.
    EXPECT_TRUE(vertical->handleScrollWheel(10, 10, 2));
    EXPECT_NEAR(vertical->getValueF32(), 0.3f, 1e-5f);
}

TEST(ProgressBarTest, PercentAndFill)
{
    QDProgressBar::Params params;
    params.name = "bar";
    params.rect = QDRectBase<int>(0, 10, 200, 0);
    QDProgressBar bar(params);
    struct Case
    {
        double value;
        float percent;
    };
    for (const Case& c : {Case{-5, 0.f}, Case{250, 100.f}, Case{33.3, 33.3f}})
    {
        bar.setValue(QDSD(c.value));
        EXPECT_FLOAT_EQ(bar.getPercent(), c.percent) << c.value;
    }
    // The fill edge is rounded to the nearest pixel: 66.6 gives 67, 0.4 gives 0 and 0.6 gives 1.
    EXPECT_EQ(QDProgressBar::fillRight(33.3f, 200), 67);
    EXPECT_EQ(QDProgressBar::fillRight(0.2f, 200), 0);
    EXPECT_EQ(QDProgressBar::fillRight(0.3f, 200), 1);
    EXPECT_FLOAT_EQ(QDProgressBar::pulse(0.f), 0.75f);
    for (float t = 0.f; t < 3.f; t += 0.1f)
    {
        EXPECT_GE(QDProgressBar::pulse(t), 0.5f);
        EXPECT_LE(QDProgressBar::pulse(t), 1.f);
    }
}

TEST_F(SliderTest, BoundSettingFollowsUserChangesOnly)
{
    qdtest::UIRoot::ensure();
    QDControlGroup& config = qdtest::UIRoot::config();
    // The settings group outlives a test, so the setting is declared once and then put back to
    // 0.3, whatever it held before.
    if (!config.controlExists("SliderTestLevel"))
    {
        config.declareF32("SliderTestLevel", 0.3f, "test", QDControlVariable::PERSIST_NO);
    }
    config.setF32("SliderTestLevel", 0.3f);
    QDSlider* slider = build("control_name=\"SliderTestLevel\"");
    ASSERT_NE(slider, nullptr);
    EXPECT_NEAR(slider->getValueF32(), 0.3f, 1e-5f);
    // The setting moves the slider; a program's change with from_event false writes back.
    config.setF32("SliderTestLevel", 0.72f);
    EXPECT_NEAR(slider->getValueF32(), 0.7f, 1e-5f);
    slider->setValue(0.449f, false);
    // The snapped 0.4 is written back, not the requested 0.449.
    EXPECT_NEAR(config.getF32("SliderTestLevel"), 0.4f, 1e-5f);
    slider->setValue(0.9f, true);
    // With from_event true the setting is left alone.
    EXPECT_NEAR(config.getF32("SliderTestLevel"), 0.4f, 1e-5f);
}

TEST_F(SliderTest, DrawsTrackFillAndThumb)
{
    if (!glReady())
    {
        GTEST_SKIP() << "no GL on this machine";
    }
    QDSlider* slider = build("value=\"0.5\"");
    ASSERT_NE(slider, nullptr);
    buildFromXUI("<progress_bar name=\"progress\" left=\"20\" bottom=\"70\" width=\"100\" height=\"12\" value=\"40\" />");
    buildFromXUI("<spinner name=\"spin\" label=\"Size\" left=\"20\" bottom=\"40\" width=\"160\" height=\"20\" value=\"2.5\" />");
    buildFromXUI("<xy_vector name=\"vector\" left=\"140\" bottom=\"100\" width=\"100\" height=\"100\" />");
    drawOneFrame(40, 40, 40);
    // The thumb's centre shows the thumb tinted with its centre colour (light grey).
    std::int32_t x = 0;
    std::int32_t y = 0;
    const QDRectBase<int> thumb = slider->getThumbRect();
    toScreen(slider, (thumb.mLeft + thumb.mRight) / 2, (thumb.mTop + thumb.mBottom) / 2, x, y);
    // Red is in the top byte of a pixel, then green, then blue.
    auto red = [](std::uint32_t p) { return static_cast<int>(p >> 24); };
    auto green = [](std::uint32_t p) { return static_cast<int>((p >> 16) & 0xff); };
    auto blue = [](std::uint32_t p) { return static_cast<int>((p >> 8) & 0xff); };
    const std::uint32_t centre = pixel(x, y);
    EXPECT_GT(red(centre), 150);
    EXPECT_NEAR(red(centre), blue(centre), 30);
    // Left of the thumb the track is filled in blue; right of it, it is grey.
    toScreen(slider, thumb.mLeft - 12, 10, x, y);
    const std::uint32_t filled = pixel(x, y);
    EXPECT_GT(blue(filled), red(filled) + 40);
    toScreen(slider, thumb.mRight + 12, 10, x, y);
    const std::uint32_t empty = pixel(x, y);
    EXPECT_LT(std::abs(blue(empty) - red(empty)), 20);
    // The 40, 40, 40 given to drawOneFrame is grey too, so this brightness check is what shows
    // that the track was drawn.
    EXPECT_GT(green(empty), 100);
    savePicture("value_controls");
}
