/*
 * Checks how a small level graph turns its value into a colour, a fill height and a tooltip.
 * Colour and height are asked for directly after setValue(), without drawing, while the tooltip
 * test needs a draw and a clock moved by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "qdframetimer.h"
#include "qdrunframe.h"
#include "qdstatgraph.h"
#include "qduictrlfactory.h"
#include "qduifixture.h"

namespace
{
class StatGraphTest : public qdtest::UIFixture
{
protected:
    QDStatGraph* make(float min, float max, std::int32_t precision = 0)
    {
        QDStatGraph::Params p;
        p.name = "graph";
        p.rect = QDRectBase<int>(10, 110, 30, 10);
        p.min = min;
        p.max = max;
        p.precision = precision;
        p.label = "Up ";
        // Label and units carry their own spaces, since the tooltip joins them straight to the
        // number.
        p.units = " Kbps";
        QDStatGraph* graph = QDUICtrlFactory::create<QDStatGraph>(p);
        root()->addChild(graph);
        return graph;
    }
};

const QDColor4 GREEN(0.f, 1.f, 0.f, 1.f);
const QDColor4 YELLOW(1.f, 1.f, 0.f, 1.f);
const QDColor4 RED(1.f, 0.f, 0.f, 1.f);
} // namespace

TEST_F(StatGraphTest, ColourBandsAndLevel)
{
    QDStatGraph* graph = make(0.f, 125.f);
    struct Case
    {
        float value;
        QDColor4 color;
        int level;
    };
    // With a maximum of 125, 41.25 is exactly 33 % and still green, and 62.5 is 50 % and still
    // yellow: each limit belongs to the lower band.
    const Case cases[] = {
        {41.25f, GREEN, 33}, {41.3f, YELLOW, 33}, {62.5f, YELLOW, 50}, {62.6f, RED, 50},
        {93.75f, RED, 75},   {0.f, GREEN, 0},     {-5.f, GREEN, 0},    {500.f, RED, 100},
    };
    for (const Case& c : cases)
    {
        graph->setValue(c.value);
        EXPECT_EQ(graph->getLevelColor(), c.color) << c.value;
        EXPECT_EQ(graph->getLevelHeight(100), c.level) << c.value;
    }

    // The colour divides by the maximum, the level by the range.
    graph->setMin(50.f);
    graph->setMax(100.f);
    // 75 / 100 is 0.75, hence red, while (75 - 50) / (100 - 50) fills half.
    graph->setValue(75.f);
    EXPECT_EQ(graph->getLevelHeight(100), 50);
    EXPECT_EQ(graph->getLevelColor(), RED);

    // An empty range shows an empty box instead of dividing by zero.
    graph->setMin(10.f);
    graph->setMax(10.f);
    graph->setValue(5.f);
    EXPECT_EQ(graph->getLevelHeight(100), 0);
}

TEST_F(StatGraphTest, ToolTipShowsTheValueWithItsPrecision)
{
    if (!glReady())
    {
        GTEST_SKIP() << "no GL";
    }
    qdtest::TestClock clock;
    QDFrameTimer::updateFrameTime();
    struct Case
    {
        std::int32_t precision;
        const char* text;
    };
    // Without decimals 41.75 is rounded to 42, not cut to 41.
    const Case cases[] = {{0, "Up 42 Kbps"}, {2, "Up 41.75 Kbps"}};
    for (const Case& c : cases)
    {
        QDStatGraph* graph = make(0.f, 125.f, c.precision);
        EXPECT_EQ(graph->getToolTip(), "graph");
        graph->setValue(41.75f);
        clock.advance(0.6);
        QDFrameTimer::updateFrameTime();
        drawOneFrame();
        EXPECT_EQ(graph->getToolTip(), c.text);
        root()->removeChild(graph);
        delete graph;
    }
}
