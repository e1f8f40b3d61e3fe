#include "qdmultislider.h"

#include "qdcontrol.h"
#include "qdfocusmgr.h"
#include "qdlogcapture.h"
#include "qdui.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

class MultiSliderTest : public qdtest::UIFixture
{
protected:
    // A horizontal bar 110 pixels long with 10-pixel thumbs over [0, 1] by 0.1.
    std::unique_ptr<QDMultiSlider> makeSlider(std::int32_t max_sliders = 4, bool loop = false,
                                              float min = 0.0f, float max = 1.0f, float increment = 0.1f)
    {
        QDMultiSlider::Params p;
        p.name = "slider";
        p.rect = QDRectBase<int>(0, 20, 110, 0);
        p.max_sliders = max_sliders;
        p.loop_overlap = loop;
        p.thumb_width = 10;
        p.min_value = min;
        p.max_value = max;
        p.increment = increment;
        return std::make_unique<QDMultiSlider>(p);
    }
};

TEST_F(MultiSliderTest, NearestIncrementRoundsHalfDownAndClamps)
{
    auto slider = makeSlider();
    struct Case
    {
        float in, out;
    };
    for (const Case& c : {Case{0.149f, 0.1f}, Case{0.15f, 0.1f}, Case{0.151f, 0.2f}, Case{0.98f, 1.0f},
                          Case{-3.0f, 0.0f}, Case{7.0f, 1.0f}})
    {
        EXPECT_NEAR(slider->getNearestIncrement(c.in), c.out, 1e-5) << c.in;
    }
    // A maximum off the grid is never passed.
    auto off_grid = makeSlider(4, false, 0.0f, 1.05f, 0.1f);
    EXPECT_LE(off_grid->getNearestIncrement(1.05f), 1.05f);
}

TEST_F(MultiSliderTest, GeneratedNamesAndTheThumbLimit)
{
    auto slider = makeSlider(1);
    const std::int32_t counter = QDMultiSlider::sNameCounter;
    const std::string name = slider->addSlider(0.5f);
    EXPECT_EQ(name, "sldr" + std::to_string(counter));
    EXPECT_EQ(slider->getCurSlider(), name);
    // Full: refused without using up a name.
    EXPECT_EQ(slider->addSlider(0.2f), "");
    EXPECT_EQ(QDMultiSlider::sNameCounter, counter + 1);
}

TEST_F(MultiSliderTest, ThumbsKeepTheirDistance)
{
    auto slider = makeSlider();
    ASSERT_TRUE(slider->addSlider(0.5f, "a"));
    // A new thumb on a taken value moves up by steps.
    ASSERT_TRUE(slider->addSlider(0.5f, "b"));
    EXPECT_NEAR(slider->getSliderValue("b"), 0.6f, 1e-5);
    // One step apart is allowed, nothing closer.
    slider->setSliderValue("b", 0.5f);
    EXPECT_NEAR(slider->getSliderValue("b"), 0.6f, 1e-5);
    slider->setSliderValue("b", 0.9f);
    EXPECT_NEAR(slider->getSliderValue("b"), 0.9f, 1e-5);
    EXPECT_EQ(slider->getSliderValue("missing"), 0.0f);

    // Looping: near the top end, a thumb at the bottom end is too close.
    auto looped = makeSlider(4, true);
    ASSERT_TRUE(looped->addSlider(0.0f, "low"));
    ASSERT_TRUE(looped->addSlider(0.5f, "mid"));
    looped->setSliderValue("mid", 0.98f);
    EXPECT_NEAR(looped->getSliderValue("mid"), 0.5f, 1e-5);
}

TEST_F(MultiSliderTest, FreeValueSearchEndsWhenTheRangeIsFull)
{
    auto slider = makeSlider(50);
    int added = 0;
    while (!slider->addSlider(0.0f).empty())
    {
        ++added;
        ASSERT_LE(added, 11);
    }
    EXPECT_GE(added, 10);
    // With an initial value off the grid the candidates never meet it; the
    // search still ends.
    QDMultiSlider::Params p;
    p.name = "off_grid";
    p.rect = QDRectBase<int>(0, 20, 110, 0);
    p.max_sliders = 50;
    p.initial_value = QDSD(0.55);
    QDMultiSlider off_grid(p);
    for (float v = 0.0f; v < 1.05f; v += 0.1f)
    {
        off_grid.addSlider(v);
    }
    qdtest::LogCapture log;
    float value = 0.01f;
    EXPECT_FALSE(off_grid.findUnusedValue(value));
    EXPECT_TRUE(log.contains("Too many multi slider elements"));
}

TEST_F(MultiSliderTest, EmptyRangeAndZeroStepStayFinite)
{
    for (auto [min, max, step] : {std::tuple{0.5f, 0.5f, 0.1f}, std::tuple{0.0f, 1.0f, 0.0f}})
    {
        auto slider = makeSlider(4, false, min, max, step);
        const std::string name = slider->addSlider(0.7f);
        ASSERT_FALSE(name.empty());
        const float value = slider->getSliderValue(name);
        EXPECT_TRUE(std::isfinite(value));
        EXPECT_GE(value, min);
        EXPECT_LE(value, max);
        const float from_pos = slider->getSliderValueFromPos(55, 5);
        EXPECT_TRUE(std::isfinite(from_pos));
    }
}

TEST_F(MultiSliderTest, DragKeysAndValueMap)
{
    auto slider = makeSlider();
    root()->addChild(slider.get());
    ASSERT_TRUE(slider->addSlider(0.0f, "a"));
    ASSERT_TRUE(slider->addSlider(1.0f, "b"));
    int commits = 0;
    int downs = 0;
    int ups = 0;
    slider->setCommitCallback([&](QDUICtrl*, const QDSD&) { ++commits; });
    slider->setMouseDownCallback([&](QDUICtrl*, const QDSD&) { ++downs; });
    slider->setMouseUpCallback([&](QDUICtrl*, const QDSD&) { ++ups; });
    // Thumb "a" covers pixels 0..9: pressing at its middle keeps the offset.
    EXPECT_EQ(slider->getSliderThumbRect("a"), QDRectBase<int>(0, 20, 10, 0));
    ASSERT_TRUE(mouseDown(5, 10));
    EXPECT_EQ(slider->getCurSlider(), "a");
    EXPECT_EQ(gFocusMgr.getMouseCapture(), slider.get());
    hover(55, 10);
    EXPECT_NEAR(slider->getSliderValue("a"), 0.5f, 1e-5);
    mouseUp(55, 10);
    EXPECT_EQ(gFocusMgr.getMouseCapture(), nullptr);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(commits, 1);

    EXPECT_TRUE(slider->handleKeyHere(KEY_RIGHT, 0));
    EXPECT_NEAR(slider->getSliderValue("a"), 0.6f, 1e-5);
    EXPECT_TRUE(slider->handleKeyHere(KEY_LEFT, 0));
    EXPECT_TRUE(slider->handleKeyHere(KEY_UP, 0));
    EXPECT_NEAR(slider->getSliderValue("a"), 0.5f, 1e-5);
    EXPECT_FALSE(slider->handleKeyHere('A', 0));
    // Left and right commit, up and down only swallow the key.
    EXPECT_EQ(commits, 3);
    // A refused move still commits: "b" cannot come onto "a".
    slider->setCurSlider("b");
    slider->setSliderValue("b", 0.6f);
    slider->handleKeyHere(KEY_LEFT, 0);
    EXPECT_NEAR(slider->getSliderValue("b"), 0.6f, 1e-5);
    EXPECT_EQ(commits, 4);
    // Control-click puts the current thumb back to the initial value (0).
    slider->setCurSlider("a");
    EXPECT_TRUE(slider->handleMouseDown(90, 10, MASK_CTL));
    EXPECT_NEAR(slider->getSliderValue("a"), 0.0f, 1e-5);
    EXPECT_EQ(slider->getCurSlider(), "a");
    EXPECT_EQ(commits, 5);
    EXPECT_EQ(gFocusMgr.getMouseCapture(), nullptr);

    // The value is the map; a non-map or empty map changes nothing.
    slider->setValue(QDSD(3));
    slider->setValue(QDSD::emptyMap());
    EXPECT_EQ(slider->getCurSlider(), "a");
    QDSD values = QDSD::emptyMap();
    values["b"] = 0.3;
    values["zz"] = 0.1;
    slider->setValue(values);
    EXPECT_EQ(slider->getCurSlider(), "b");
    EXPECT_NEAR(slider->getValue()["b"].asReal(), 0.3, 1e-5);
    EXPECT_FALSE(slider->getValue().has("zz"));

    // Deleting the current thumb makes the last name current.
    slider->deleteSlider("b");
    EXPECT_EQ(slider->getCurSlider(), "a");
    slider->clear();
    EXPECT_EQ(slider->getSliderCount(), 0u);
    root()->removeChild(slider.get());
}

} // namespace

namespace
{

TEST_F(MultiSliderTest, BuiltFromXUIWithSkinDefaultsAndDrawn)
{
    if (!glReady())
    {
        GTEST_SKIP() << "no GL on this machine";
    }
    // Only the widget itself goes through the factory here, so that no other
    // type's skin defaults are fixed by this test.
    auto* bar = dynamic_cast<QDMultiSlider*>(buildFromXUI(
        R"(<multi_slider_bar name="bar" left="28" bottom="200" width="200" height="16" max_sliders="3"
        increment="0.05"/>)"));
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->addSlider(0.2f).empty());
    EXPECT_FALSE(bar->addSlider(0.5f).empty());
    EXPECT_FALSE(bar->addSlider(0.9f).empty());
    EXPECT_TRUE(bar->addSlider(0.3f).empty());
    // The track shows when its thickness is set.
    std::unique_ptr<QDControlGroup> config;
    if (!QDUI::instanceExists())
    {
        config = std::make_unique<QDControlGroup>("config");
        config->declareS32("UIMultiTrackHeight", 4, "test", QDControlVariable::PERSIST_NO);
    }
    drawOneFrame();
    // The current thumb (the last added, at 0.9) is drawn in the selected colour.
    const QDRectBase<int> thumb = bar->getSliderThumbRect(bar->getCurSlider());
    EXPECT_EQ(thumb.getWidth(), 8);
    std::int32_t x = 0;
    std::int32_t y = 0;
    bar->localPointToScreen((thumb.mLeft + thumb.mRight) / 2, (thumb.mTop + thumb.mBottom) / 2, &x, &y);
    EXPECT_TRUE(qdtest::nearColor(pixel(x, y), qdtest::rgba(51, 133, 219, 255), 3));
    savePicture("multi_slider");
}

} // namespace
