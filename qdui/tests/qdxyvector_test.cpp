/*
 * Checks an XY vector control built from layout text: where its parts sit, how a mouse drag
 * becomes a value, how typed and assigned values are limited, and how the logarithmic mapping
 * behaves. Each test builds a 200 by 200 control through the fixture, which also counts commits.
 * The drag helper then sends press, hover and release, and the tests compare the resulting values
 * and the commit count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qdfocusmgr.h"
#include "qduifixture.h"
#include "qdxyvector.h"

namespace
{
class XYVectorTest : public qdtest::UIFixture
{
protected:
    QDXYVector* build(const std::string& attributes)
    {
        auto* vector = dynamic_cast<QDXYVector*>(buildFromXUI(
            "<xy_vector name=\"vector\" left=\"0\" bottom=\"0\" width=\"200\" height=\"200\" " + attributes + " />"));
        if (vector)
        {
            // Starts the count at zero for each build. The callback captures the fixture, so the
            // fixture must outlive any commit.
            mCommits = 0;
            vector->setCommitCallback([this](QDUICtrl*, const QDSD&) { ++mCommits; });
        }
        return vector;
    }

    // Drags from the centre of the area to (x, y) of the control and releases.
    void drag(QDXYVector* vector, std::int32_t x, std::int32_t y)
    {
        // The touch area spans 4 to 196 across and 4 to 178 up, so its centre is (100, 91).
        EXPECT_TRUE(vector->handleMouseDown(100, 91, MASK_NONE));
        EXPECT_TRUE(vector->handleHover(x, y, MASK_NONE));
        // Releasing at the centre instead of (x, y) shows that the hover set the value and the
        // release leaves it alone.
        EXPECT_TRUE(vector->handleMouseUp(100, 91, MASK_NONE));
    }

    int mCommits = 0;
};
} // namespace

TEST_F(XYVectorTest, LayoutAndLinearDrag)
{
    QDXYVector* vector = build("");
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(vector->getTouchArea()->getRect(), QDRectBase<int>(4, 178, 196, 4));
    EXPECT_EQ(vector->getXEntry()->getRect(), QDRectBase<int>(20, 196, 100, 182));
    EXPECT_EQ(vector->getYEntry()->getRect(), QDRectBase<int>(120, 196, 196, 182));

    struct Case
    {
        std::int32_t x;
        float expected;
    };
    // With half a width of 96 pixels, 150 gives 50 / 96 = 0.52, rounded to 0.5, and 101 gives
    // 0.01, rounded to 0. At 0 the pointer is outside the area and -1.04 is clamped to -1.
    for (const Case& c : {Case{196, 1.f}, Case{150, 0.5f}, Case{101, 0.f}, Case{0, -1.f}})
    {
        drag(vector, c.x, 91);
        EXPECT_NEAR(vector->getValueX(), c.expected, 1e-5f) << c.x;
        EXPECT_NEAR(vector->getValueY(), 0.f, 1e-5f) << c.x;
    }
    EXPECT_EQ(mCommits, 4);
    EXPECT_FALSE(vector->hasMouseCapture());

    // A press outside the area takes no capture.
    vector->handleMouseDown(150, 190, MASK_NONE);
    EXPECT_FALSE(vector->hasMouseCapture());
    gFocusMgr.setMouseCapture(nullptr);
    drawOneFrame();
}

TEST_F(XYVectorTest, ValuesTypedAndSet)
{
    QDXYVector* vector = build("min_val_x=\"0\" max_val_x=\"1\"");
    ASSERT_NE(vector, nullptr);
    // The left half maps to negative candidates, clamped to the minimum.
    drag(vector, 20, 91);
    EXPECT_FLOAT_EQ(vector->getValueX(), 0.f);

    QDSD value = QDSD::emptyArray();
    value.append(QDSD(0.52));
    value.append(QDSD(-3.0));
    vector->setValue(value);
    EXPECT_NEAR(vector->getValueX(), 0.5f, 1e-5f);
    EXPECT_NEAR(vector->getValueY(), -1.f, 1e-5f);
    EXPECT_NEAR(vector->getValue()[0].asReal(), 0.5, 1e-5);
    // Taken after the valid setValue, so the test does not depend on whether that call commits.
    const int commits = mCommits;
    vector->setValue(QDSD("not an array"));
    EXPECT_NEAR(vector->getValueX(), 0.5f, 1e-5f);
    EXPECT_EQ(mCommits, commits);

    // Typing the value already held changes nothing; another value commits, clamped.
    vector->getXEntry()->setText("0.50");
    vector->onEditChange();
    EXPECT_EQ(mCommits, commits);
    EXPECT_EQ(vector->getXEntry()->getText(), "0.50");
    vector->getXEntry()->setText("7");
    vector->onEditChange();
    EXPECT_EQ(mCommits, commits + 1);
    EXPECT_FLOAT_EQ(vector->getValueX(), 1.f);
    // A disabled control takes no typed values.
    vector->setEnabled(false);
    vector->getXEntry()->setText("0.25");
    vector->onEditChange();
    EXPECT_FLOAT_EQ(vector->getValueX(), 1.f);
}

TEST_F(XYVectorTest, LogarithmicMapping)
{
    QDXYVector* vector = build("logarithmic=\"1\" max_val_x=\"30\" min_val_x=\"-30\"");
    ASSERT_NE(vector, nullptr);
    // This is ln(30) / 96, the logarithm of the maximum spread over half the area's width.
    EXPECT_NEAR(vector->getLogScaleX(), 0.0354291f, 1e-6f);
    // The approximation gives about 0.971 at zero where the true exponential is 1, so the centre
    // pixel below reads -0.029 and rounds to -0.05.
    EXPECT_NEAR(QDXYVector::fastExp(0.f), 0.9710078f, 1e-6f);
    struct Case
    {
        std::int32_t x;
        float raw;
        float rounded;
    };
    for (const Case& c : {Case{100, -0.0289922f, -0.05f}, Case{101, -0.0034356f, 0.f}, Case{150, 4.9907494f, 5.f},
                          Case{196, 28.5825043f, 28.6f}})
    {
        float vx = 0.f;
        float vy = 0.f;
        vector->pixelToValue(c.x, 91, vx, vy);
        EXPECT_NEAR(vx, c.raw, 1e-4f) << c.x;
        EXPECT_NEAR(QDXYVector::clampAndRound(vx, -30.f, 30.f, 0.05f), c.rounded, 1e-4f) << c.x;
    }
    std::int32_t px = 0;
    std::int32_t py = 0;
    // The two directions are not exact inverses: 30 maps to pixel 196, but pixel 196 reads back as
    // about 28.58.
    vector->valueToPixel(30.f, 0.f, px, py);
    EXPECT_EQ(px, 196);

    // Without a logarithmic range (maximum 1) the area maps linearly rather than dividing by zero.
    EXPECT_FLOAT_EQ(vector->getLogScaleY(), 0.f);
    vector->valueToPixel(0.f, 1.f, px, py);
    EXPECT_EQ(py, 178);
    float vx = 0.f;
    float vy = 0.f;
    vector->pixelToValue(100, 178, vx, vy);
    EXPECT_NEAR(vy, 1.f, 1e-5f);
    EXPECT_TRUE(std::isfinite(vx));
}
