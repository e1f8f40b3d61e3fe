/*
 * Checks the axis scaling of statistics bars as plain arithmetic, then checks bars drawn from
 * recorded data on a clock the tests move by hand. Data takes one path: a test records values
 * through a stat handle, frame() closes the period that holds them, and drawOneFrame() lets the
 * bar refresh its text and pixels. The order matters, since a value recorded after frame() belongs
 * to the next period. The frame recording is shared by the whole process, so the fixture restarts
 * it before each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qdcontainerview.h"
#include "qdframetimer.h"
#include "qdrunframe.h"
#include "qdsmoothinterpolation.h"
#include "qdstatbar.h"
#include "qdtrace.h"
#include "qdtracerecording.h"
#include "qdtrans.h"
#include "qduictrlfactory.h"
#include "qduifixture.h"

TEST(StatBarScaleTest, TickValues)
{
    struct Case
    {
        float min;
        float max;
        float tick;
    };
    const Case cases[] = {
        {0.f, 100.f, 20.f}, {0.f, 7.f, 0.7f}, {5.f, 45.f, 10.f}, {10.f, 20.f, 1.f},   {0.f, 0.3f, 0.05f},
        {0.f, 1.f, 0.2f},   {0.f, 10.f, 2.f}, {0.f, 12.f, 2.f},  {0.f, 1000.f, 200.f}, {2.f, 2.f, 0.f},
    };
    for (const Case& c : cases)
    {
        // The tolerance grows with ticks above 1, as float error does: a tick of 200 may be off by
        // 0.002, while 0.05 must still match within 0.00001.
        EXPECT_NEAR(calc_tick_value(c.min, c.max), c.tick, 1e-5f * std::max(1.f, c.tick)) << c.min << ".." << c.max;
    }
}

TEST(StatBarScaleTest, AutoScaledRanges)
{
    struct Case
    {
        float min;
        float max;
        float scaled_min;
        float scaled_max;
        float tick;
    };
    const Case cases[] = {
        {0.f, 100.f, 0.f, 100.f, 20.f}, {0.f, 7.f, 0.f, 10.f, 2.f},     {0.f, 10.5f, 0.f, 15.f, 5.f},
        {-3.f, 12.f, -10.f, 15.f, 5.f}, {5.f, 45.f, 0.f, 50.f, 10.f},   {-50.f, -5.f, -50.f, 0.f, 10.f},
        {0.f, 1.7f, 0.f, 2.f, 1.f},     {-0.2f, 0.f, -0.2f, 0.f, 0.1f}, {0.f, 0.f, 0.f, 0.f, 0.f},
    };
    for (const Case& c : cases)
    {
        // The call takes both ends by reference and rewrites them, so it works on copies and the
        // failure text can still show the input. For -3 to 12 the copies become -10 and 15, with a
        // tick of 5.
        float min = c.min;
        float max = c.max;
        const float tick = calc_auto_scale_range(min, max, 0.f);
        EXPECT_NEAR(min, c.scaled_min, 1e-5f) << c.min << ".." << c.max;
        EXPECT_NEAR(max, c.scaled_max, 1e-5f) << c.min << ".." << c.max;
        EXPECT_NEAR(tick, c.tick, 1e-5f) << c.min << ".." << c.max;
    }
}

TEST(StatBarScaleTest, ExtremeRangesEndWithoutNonsense)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = std::numeric_limits<float>::max();
    // Each of these reaches a logarithm of zero or infinity, or a range
    // that overflows.
    const float pairs[][2] = {{-1.f, 5.f}, {0.f, inf}, {-inf, inf}, {nan, 1.f}, {-big, big}, {1e-30f, 2e-30f},
                              {3e9f, 4e9f}};
    for (const auto& pair : pairs)
    {
        // No particular tick is expected for such input, only that the call returns. The cast
        // marks the result as deliberately unused.
        const float tick = calc_tick_value(pair[0], pair[1]);
        (void)tick;
        float min = pair[0];
        float max = pair[1];
        const float auto_tick = calc_auto_scale_range(min, max, 0.f);
        if (!std::isfinite(pair[0]) || !std::isfinite(pair[1]))
        {
            EXPECT_EQ(auto_tick, 0.f);
            // An input that is not finite gives a tick of 0 and leaves the minimum as it was. NaN
            // is unequal even to itself, so that case needs isnan instead of ==.
            EXPECT_TRUE(std::isnan(pair[0]) ? std::isnan(min) : min == pair[0]);
        }
        else
        {
            // A finite range must take in zero afterwards, even one that starts far from it, such
            // as 3e9 to 4e9.
            EXPECT_LE(min, 0.f);
            EXPECT_GE(max, 0.f);
        }
    }
}

namespace
{
// One handle for each kind of statistic the bars tell apart. The stat attribute in the tests' XML
// names them by these exact strings, so a string changed here must change there too.
QDTrace::SampleStatHandle<> sLevel("qdstatbar test level", "A level sampled once a frame");
QDTrace::EventStatHandle<> sEvents("qdstatbar test events", "Events of a frame");
QDTrace::CountStatHandle<> sCount("qdstatbar test count", "Things counted");

// Statistics bars drawn frame by frame on a test clock, each frame closing
// one period of the frame recording.
class StatBarTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        // The frame recording starts over, writing through this thread's
        // recorder.
        QDTrace::PeriodicRecording& frames = QDTrace::get_frame_recording();
        frames.stop();
        frames.reset();
        frames.start();
        // Closes one period with nothing recorded in it. A test that needs a recording without any
        // period has to restart it once more, as the count test does.
        frame(0.1);
    }

    void TearDown() override
    {
        // Stopped while mRecorder still exists: the fixture's members are destroyed only after
        // TearDown returns.
        QDTrace::get_frame_recording().stop();
        UIFixture::TearDown();
    }

    // The frame recording takes what was recorded since the last frame.
    void frame(double seconds)
    {
        // The clock moves first so that the period being closed lasts the given time. Rates depend
        // on that length: a count of 2 closed by frame(0.2) is 10 a second. Frame time and
        // interpolants follow, so the next draw works with the new time.
        mClock.advance(seconds);
        QDTrace::get_frame_recording().nextPeriod();
        QDFrameTimer::updateFrameTime();
        QDSmoothInterpolation::updateInterpolants();
    }

    QDStatBar* make(const std::string& attributes, int width = 200, int height = 60)
    {
        auto* view = dynamic_cast<QDStatView*>(buildFromXUI(
            "<stat_view name=\"stats\" left=\"0\" bottom=\"0\" width=\"400\" height=\"300\">"
            "<stat_bar name=\"bar\" left=\"20\" bottom=\"20\" width=\"" +
            std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" " + attributes +
            "/></stat_view>"));
        QDStatBar* bar = view ? view->getChild<QDStatBar>("bar") : nullptr;
        if (bar)
        {
            // Drawn straight on the root where the test asks, whatever the
            // view's stacking would do.
            view->removeChild(bar);
            // The root holds the bar from here on, so it outlives the view deleted below. The
            // caller gets null when the XML did not yield a bar.
            root()->addChild(bar);
            // The corners come in the order left, top, right, bottom, with y pointing up. The
            // default size gives 20, 80, 220, 20.
            bar->setShape(QDRectBase<int>(20, 20 + height, 20 + width, 20));
        }
        if (view)
        {
            root()->removeChild(view);
            delete view;
        }
        return bar;
    }

    // A pixel of the bar at its own coordinates.
    std::uint32_t barPixel(const QDStatBar* bar, int x, int y) const
    {
        std::int32_t sx = 0;
        std::int32_t sy = 0;
        bar->localPointToScreen(x, y, &sx, &sy);
        return pixel(sx, sy);
    }

    QDTrace::ThreadRecorder mRecorder;
    qdtest::TestClock mClock;
};

std::uint8_t red(std::uint32_t rgba)
{
    return static_cast<std::uint8_t>(rgba >> 24);
}
std::uint8_t green(std::uint32_t rgba)
{
    // Red sits in the top byte and green in the one below. After the shift red is still above
    // green, and the cast to 8 bits cuts it off: 0xFF800000 becomes 0xFF80, then 0x80.
    return static_cast<std::uint8_t>(rgba >> 16);
}
} // namespace

TEST_F(StatBarTest, SampleShowsWholeValuesAtOnceAndTheMeanOfRapidChanges)
{
    QDStatBar* bar = make("label=\"Level\" stat=\"qdstatbar test level\" show_bar=\"true\"");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getStatKind(), QDStatBar::STAT_SAMPLE);
    EXPECT_EQ(bar->getStat()->getDescription(), "A level sampled once a frame");
    for (int i = 0; i < 5; ++i)
    {
        QDTrace::sample(sLevel, 7.0);
        frame(0.1);
        drawOneFrame();
    }
    // A whole number that rarely changes shows at once without decimals.
    EXPECT_EQ(bar->getValueText(), "         7 ");
    // Both ends follow the data: tidy ends round the values, ticks from them.
    EXPECT_FLOAT_EQ(bar->getTargetMin(), 0.f);
    EXPECT_FLOAT_EQ(bar->getTargetMax(), 10.f);
    EXPECT_FLOAT_EQ(bar->getTickValue(), 2.f);

    // More than 10 changes within the last second show the mean, updated at
    // most every quarter second.
    for (int i = 0; i < 30; ++i)
    {
        QDTrace::sample(sLevel, i % 2 ? 1.0 : 3.0);
        frame(0.05);
        drawOneFrame();
    }
    // Long enough for the next draw to refresh the text. No period is closed here, so the mean
    // still rests on the alternating 3 and 1, which average 2.
    mClock.advance(0.3);
    QDFrameTimer::updateFrameTime();
    drawOneFrame();
    EXPECT_EQ(bar->getValueText(), "     2.000 ");
    for (int i = 0; i < 2; ++i)
    {
        // Two frames of 0.05 s are only 0.1 s since the last refresh, so the old text stays
        // although 50 has been recorded. The 0.2 s further down makes it 0.3 s, and the text moves
        // on.
        QDTrace::sample(sLevel, 50.0);
        frame(0.05);
        drawOneFrame();
        EXPECT_EQ(bar->getValueText(), "     2.000 ");
    }
    frame(0.2);
    drawOneFrame();
    EXPECT_NE(bar->getValueText(), "     2.000 ");
}

TEST_F(StatBarTest, CountShowsARateAndNothingWithoutRecordedPeriods)
{
    QDTrace::PeriodicRecording& frames = QDTrace::get_frame_recording();
    // SetUp has already closed one period, so the recording is emptied again to have none at all.
    frames.stop();
    frames.reset();
    frames.start();
    QDStatBar* bar =
        make("stat=\"qdstatbar test count\" unit_label=\"things\" show_bar=\"true\" bar_min=\"0\" bar_max=\"10\"");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getStatKind(), QDStatBar::STAT_COUNT);
    // Within the first quarter second the value shown is the initial one.
    drawOneFrame();
    EXPECT_EQ(bar->getValueText(), "     0.000 /s");
    mClock.advance(0.3);
    QDFrameTimer::updateFrameTime();
    drawOneFrame();
    // No period yet: the mean is not a number, and no band or marker shows.
    EXPECT_EQ(bar->getValueText(), QDTrans::getString("na"));
    const QDRectBase<int> area = bar->getBarRect();
    const int middle = (area.mTop + area.mBottom) / 2;
    for (int x : {2, 50, 100, 150, 199})
    {
        EXPECT_LT(red(barPixel(bar, x, middle)), 20) << x;
    }

    // Five things a second, then ten in the last frame; "things" is not
    // the unit of a rate.
    frames.stop();
    frames.reset();
    frames.start();
    for (double count : {1.0, 1.0, 1.0, 2.0})
    {
        QDTrace::addCount(sCount, count);
        frame(0.2);
    }
    // The four periods of 0.2 s hold 1 + 1 + 1 + 2 = 5 things, so the mean is 5 / 0.8 = 6.25 a
    // second, while the last period alone runs at 2 / 0.2 = 10.
    mClock.advance(0.3);
    QDFrameTimer::updateFrameTime();
    drawOneFrame();
    EXPECT_EQ(bar->getValueText(), "     6.250 /s");
    if (glReady())
    {
        // The last rate at the end of the fixed range, the mean in green.
        EXPECT_GT(red(barPixel(bar, 199, middle)), 200);
        // A mean of 6.25 on a range of 0 to 10 lies at 0.625 of 200 pixels, which is x = 125.
        // Pixel 50 stands for 2.5 a second, below the lowest rate of 5, and stays dark.
        EXPECT_GT(green(barPixel(bar, 125, middle)), 200);
        EXPECT_LT(red(barPixel(bar, 50, middle)), 20);
    }
}

TEST_F(StatBarTest, VerticalAndHorizontalBarsPlaceTheirMarkersOnTheirValueAxis)
{
    if (!glReady())
    {
        GTEST_SKIP() << "no GL";
    }
    struct Case
    {
        const char* orientation;
        bool vertical;
    };
    for (const Case c : {Case{"vertical", true}, Case{"horizontal", false}})
    {
        QDStatBar* bar = make(std::string("stat=\"qdstatbar test events\" show_bar=\"true\" bar_min=\"0\" "
                                          "bar_max=\"100\" tick_spacing=\"25\" orientation=\"") +
                              c.orientation + "\"");
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->getOrientation(), c.vertical ? QDView::VERTICAL : QDView::HORIZONTAL);
        for (int i = 0; i < 3; ++i)
        {
            // These two events give each frame a range of 20 to 80, a mean of 50 and a last value
            // of 80. With the axis fixed at 0 to 100, a percentage along it equals the value
            // there.
            QDTrace::record(sEvents, 20.0);
            QDTrace::record(sEvents, 80.0);
            frame(0.1);
            drawOneFrame();
        }
        // A fixed range with its own ticks is never recomputed.
        EXPECT_FLOAT_EQ(bar->getTargetMax(), 100.f);
        EXPECT_FLOAT_EQ(bar->getTickValue(), 25.f);
        const QDRectBase<int> area = bar->getBarRect();
        // Along the value axis: 10 % (outside the range band), 35 % (inside
        // it), 50 % (the mean, green) and 80 % (the last value, red).
        const auto at = [&](float fraction) -> std::uint32_t
        {
            // A vertical bar runs its values from left to right and a horizontal one from bottom
            // to top. The other coordinate stays in the middle of the bar.
            if (c.vertical)
            {
                return barPixel(bar, static_cast<int>(fraction * area.mRight), (area.mTop + area.mBottom) / 2);
            }
            return barPixel(bar, area.mRight / 2, static_cast<int>(fraction * area.mTop));
        };
        EXPECT_LT(red(at(0.1f)), 20) << c.orientation;
        EXPECT_GT(red(at(0.35f)), 40) << c.orientation;
        // The upper bound matters as much as the lower: it tells the dim band from the bright
        // marker of the last value.
        EXPECT_LT(red(at(0.35f)), 120) << c.orientation;
        EXPECT_GT(green(at(0.5f)), 200) << c.orientation;
        EXPECT_GT(red(at(0.8f)), 200) << c.orientation;
        EXPECT_LT(green(at(0.8f)), 20) << c.orientation;
        // The next orientation's bar takes the same place, so this one must be gone before that is
        // drawn.
        root()->removeChild(bar);
        delete bar;
    }
}

TEST_F(StatBarTest, ClicksCycleTheDisplayAndAnUnknownStatisticShowsNoBar)
{
    QDStatBar* bar = make("label=\"Nothing\" stat=\"no such statistic\" show_bar=\"true\" max_height=\"90\"");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getStatKind(), QDStatBar::STAT_NONE);
    EXPECT_EQ(bar->getStat(), nullptr);
    mClock.advance(0.3);
    QDFrameTimer::updateFrameTime();
    drawOneFrame();
    EXPECT_EQ(bar->getValueText(), "     0.000 ");
    EXPECT_LT(red(barPixel(bar, 100, (bar->getBarRect().mTop + bar->getBarRect().mBottom) / 2)), 20);

    // Vertical: bar, bar and history, hidden; each changes the height asked for.
    std::vector<int> heights;
    for (int i = 0; i < 3; ++i)
    {
        // The bar starts without history. The first click adds it and asks for the max_height of
        // 90, the second hides the bar and asks for 14, the third returns to the bar alone at 40.
        bar->handleMouseDown(5, 5, 0);
        heights.push_back(bar->getRequiredRect().getHeight());
    }
    EXPECT_EQ(heights, (std::vector<int>{90, 14, 40}));

    QDStatBar* flat = make("stat=\"qdstatbar test level\" orientation=\"horizontal\" show_bar=\"true\"");
    ASSERT_NE(flat, nullptr);
    // A horizontal bar shown without history goes straight to hidden.
    flat->handleMouseDown(5, 5, 0);
    EXPECT_FALSE(flat->getShowBar());
    flat->handleMouseDown(5, 5, 0);
    EXPECT_TRUE(flat->getShowBar());
    EXPECT_TRUE(flat->getShowHistory());
    flat->setStat("qdstatbar test events");
    EXPECT_EQ(flat->getStatKind(), QDStatBar::STAT_EVENT);
    // An unknown name leaves the current statistic in place.
    flat->setStat("still no such statistic");
    EXPECT_EQ(flat->getStatKind(), QDStatBar::STAT_EVENT);
}

TEST_F(StatBarTest, TickWalksEndForRangesFarFromZero)
{
    QDStatBar* bar = make("stat=\"qdstatbar test level\" show_bar=\"true\" show_history=\"true\"");
    ASSERT_NE(bar, nullptr);
    // Near 1e9 neighbouring floats are 64 apart, so adding a tick of 10 changes nothing, and a
    // walk that only adds ticks would never reach the end. Near 5e6 the gap is 0.5. A failure here
    // shows as a hang, not as a failed expectation.
    const float ranges[][2] = {{1e9f, 1e9f + 100.f}, {5e6f, 5e6f + 1.f}, {-3e30f, 3e30f}, {0.f, 1e-30f}};
    for (const auto& range : ranges)
    {
        bar->setRange(range[0], range[1]);
        for (int i = 0; i < 3; ++i)
        {
            QDTrace::sample(sLevel, static_cast<double>(range[1]));
            frame(0.1);
            drawOneFrame();
        }
    }
    // Frame counts of none or below none look back over no frame.
    for (const char* frames : {"num_frames=\"0\" num_frames_short=\"0\"", "num_frames=\"-1\" num_frames_short=\"-5\""})
    {
        QDStatBar* empty = make(std::string("stat=\"qdstatbar test events\" show_bar=\"true\" decimal_digits=\"-4\" ") +
                                frames);
        ASSERT_NE(empty, nullptr);
        for (int i = 0; i < 3; ++i)
        {
            QDTrace::record(sEvents, 4.0);
            frame(0.3);
            drawOneFrame();
            // A click after each draw takes the bar through its display states, so the empty
            // look-back is drawn with the bar alone, with history and hidden.
            empty->handleMouseDown(1, 1, 0);
        }
        EXPECT_EQ(empty->getValueText(), QDTrans::getString("na")) << frames;
        root()->removeChild(empty);
        delete empty;
    }
}

TEST_F(StatBarTest, PictureOfBarsInBothOrientations)
{
    if (!glReady())
    {
        GTEST_SKIP() << "no GL";
    }
    QDStatBar* history = make("label=\"Events\" stat=\"qdstatbar test events\" show_bar=\"true\" "
                              "show_history=\"true\" num_frames=\"40\"",
                              220, 100);
    QDStatBar* level = make("label=\"Level\" stat=\"qdstatbar test level\" show_bar=\"true\" "
                            "orientation=\"horizontal\"",
                            200, 100);
    ASSERT_TRUE(history && level);
    // Moved above the first bar, which ends at y = 120, so the picture shows both without overlap.
    level->setShape(QDRectBase<int>(20, 240, 220, 140));
    for (int i = 0; i < 60; ++i)
    {
        // The cycles of 7, 5 and 9 frames differ, so the shapes vary over the 40 frames of
        // history. The events span 10 to 40 and 30 to 62, the samples 40 to 88.
        QDTrace::record(sEvents, 10.0 + (i % 7) * 5.0);
        QDTrace::record(sEvents, 30.0 + (i % 5) * 8.0);
        QDTrace::sample(sLevel, 40.0 + (i % 9) * 6.0);
        frame(0.05);
        drawOneFrame(30, 30, 30);
    }
    // Only the saving of the picture is checked; its look is compared with nothing.
    EXPECT_FALSE(savePicture("stat_bars").empty());
}
