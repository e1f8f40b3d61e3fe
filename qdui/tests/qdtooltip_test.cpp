/*
 * Takes tool tips through their whole life, from request to fade-out, against a clock and cursor
 * that the tests move by hand. A request goes to the manager through show(), which at most leaves
 * it pending; the next draw() of gToolTipView builds the tip, and later draws time it out by where
 * the cursor stands. Showing a tip also blocks further requests until the mouse moves away, the
 * tip times out or a test unblocks them. The clock is QDFrameTimer::sFrameTime, a process-wide
 * value that the fixture saves and restores. Tests therefore advance the time first, then make the
 * request, then draw.
 */
#include <gtest/gtest.h>

#include <string>

#include "qdbutton.h"
#include "qdcontrol.h"
#include "qdframetimer.h"
#include "qdlogcapture.h"
#include "qdskinimageprovider.h"
#include "qdtextbox.h"
#include "qdtooltip.h"
#include "qdui.h"
#include "qduictrlfactory.h"
#include "qduifixture.h"
#include "qdwindowheadless.h"

namespace
{
// A headless window whose cursor stands where the test puts it.
class PointerWindow : public QDWindowHeadless
{
public:
    PointerWindow()
        : QDWindowHeadless(nullptr, "t", "t", 0, 0, 256, 256, 0, false, false, false, false, false)
    {
    }
    bool getCursorPosition(QDCoordWindow* position) override
    {
        *position = mCursor;
        return true;
    }
    bool isCursorHidden() override { return mHidden; }
    // Tests change this between draws to put the mouse near or far. The expected rectangles below
    // are counted from the starting point (100, 100).
    QDCoordWindow mCursor{100, 100};
    bool mHidden = false;
};

class ToolTipTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        QDControlGroup& config = qdtest::UIRoot::config();
        // The tests' time steps are chosen against these values: 0.5 s of rest falls short of the
        // 0.7 s delay, and 9 s lies between the far and near time-outs of 2 s and 10 s. Changing
        // one means rechecking the steps.
        const std::pair<const char*, float> times[] = {{"ToolTipDelay", 0.7f},
                                                       {"ToolTipFastDelay", 0.1f},
                                                       {"ToolTipVisibleTimeOver", 100.f},
                                                       {"ToolTipVisibleTimeNear", 10.f},
                                                       {"ToolTipVisibleTimeFar", 2.f},
                                                       {"ToolTipFadeTime", 0.2f}};
        for (const auto& [name, value] : times)
        {
            if (!config.controlExists(name))
            {
                config.declareF32(name, value, "", QDControlVariable::PERSIST_NO);
            }
            // Set even when the setting already existed, so a value left by another test in the
            // process does not count.
            config.setF32(name, value);
        }
        QDRender2D::createInstance(QDSkinImageProvider::getInstance());
        QDUI::getInstance()->setWindow(&mWindow);
        QDToolTipView::Params p;
        p.name = "tooltip view";
        // The order is left, top, right, bottom with y growing upwards, so the top is HEIGHT and
        // the bottom 0.
        p.rect = QDRectBase<int>(0, HEIGHT, WIDTH, 0);
        gToolTipView = new QDToolTipView(p);
        root()->addChild(gToolTipView);
        QDToolTipMgr::deleteSingleton();
        // A fresh manager now, so that tests which capture the log do not
        // see the note about one deleted by an earlier test.
        QDToolTipMgr::getInstance();
        mSavedFrameTime = QDFrameTimer::sFrameTime;
        // The time is set before the idle timer is reset, so that the mouse's rest is counted from
        // 1000 s and not from whatever the clock held before.
        setTime(1000.0);
        QDUI::getInstance()->resetMouseIdleTimer();
    }

    void TearDown() override
    {
        QDToolTipMgr::deleteSingleton();
        // Clears the global without deleting the view, which SetUp added to root(). The next test
        // installs its own.
        gToolTipView = nullptr;
        // mWindow is a member of this fixture and dies with it, so QDUI must let go of it here.
        QDUI::getInstance()->setWindow(nullptr);
        QDFrameTimer::sFrameTime = mSavedFrameTime;
        UIFixture::TearDown();
    }

    static void setTime(double seconds) { QDFrameTimer::sFrameTime = seconds; }
    static void advance(double seconds) { QDFrameTimer::sFrameTime += seconds; }
    static QDToolTipMgr& manager() { return *QDToolTipMgr::getInstance(); }

    // A request after the mouse rested, built by the next frame.
    void showNow(const QDToolTip::Params& params)
    {
        // One second is more than the 0.7 s delay, so the request cannot be refused for coming too
        // early.
        advance(1.0);
        manager().show(params);
        // A failed assertion returns from this helper but not from the test that called it.
        ASSERT_TRUE(manager().needsToolTip());
        gToolTipView->draw();
    }

    static QDToolTip::Params message(const std::string& text)
    {
        QDToolTip::Params p;
        p.message = text;
        return p;
    }

    PointerWindow mWindow;
    double mSavedFrameTime = 0.0;
};
} // namespace

TEST_F(ToolTipTest, RequestsNeedContentAndARestingMouse)
{
    qdtest::LogCapture log;
    // The mouse has rested long enough here, which leaves the missing content as the reason for
    // refusal.
    advance(1.0);
    manager().show(QDToolTip::Params());
    manager().show(std::string());
    EXPECT_FALSE(manager().needsToolTip());
    EXPECT_FALSE(log.contains(QDError::LEVEL_WARN, ""));

    // The mouse moved just now: too early.
    QDUI::getInstance()->resetMouseIdleTimer();
    // Rest so far is 0.5 s, under the 0.7 s delay. The 0.3 s added below makes it 0.8 s, and the
    // same kind of request is then accepted.
    advance(0.5);
    manager().show("early");
    EXPECT_FALSE(manager().needsToolTip());
    advance(0.3);
    manager().show("rested");
    EXPECT_TRUE(manager().needsToolTip());
}

TEST_F(ToolTipTest, ShownNearTheMouseOnceThenBlockedUntilTheMouseMovesAway)
{
    showNow(message("Hello there"));
    QDToolTip* tip = manager().getToolTip();
    ASSERT_NE(nullptr, tip);
    EXPECT_TRUE(manager().toolTipVisible());
    // Building the tip sets the block by itself; no test code asked for it.
    EXPECT_TRUE(manager().toolTipsBlocked());
    std::string text;
    manager().getToolTipMessage(text);
    EXPECT_EQ("Hello there", text);
    // Below and right of the mouse at (100, 100).
    EXPECT_EQ(108, tip->getRect().mLeft);
    EXPECT_EQ(84, tip->getRect().mTop);
    // The text sits inside, padded, whatever its follows flags.
    EXPECT_EQ(4, tip->getTextBox()->getRect().mBottom);
    EXPECT_EQ(tip->getRect().getHeight() - 4, tip->getTextBox()->getRect().mTop);
    // The 3 by 3 square round the mouse is its near rectangle.
    EXPECT_EQ(QDRectBase<int>(99, 102, 102, 99), manager().getMouseNearRect());
    drawOneFrame();
    savePicture("qdui_tooltip");

    // The same request while it shows is not rebuilt.
    manager().unblockToolTips();
    advance(0.1);
    manager().show("Hello there");
    EXPECT_FALSE(manager().needsToolTip());

    // Another request waits until the mouse leaves the near rectangle along
    // both axes.
    manager().blockToolTips();
    gToolTipView->handleHover(100, 100, 0);
    // One pixel to the right is still within 99 to 102, so the block stays.
    gToolTipView->handleHover(101, 100, 0);
    manager().show("Other");
    EXPECT_FALSE(manager().needsToolTip());
    EXPECT_TRUE(manager().toolTipsBlocked());
    // (150, 150) is outside on both axes. No time passes between the two requests for the same
    // text, so the block alone decides their different outcomes.
    gToolTipView->handleHover(150, 150, 0);
    EXPECT_FALSE(manager().toolTipsBlocked());
    manager().show("Other");
    EXPECT_TRUE(manager().needsToolTip());
}

TEST_F(ToolTipTest, TimesOutByWhereTheMouseIsThenFades)
{
    showNow(message("Timed"));
    QDToolTip* tip = manager().getToolTip();
    ASSERT_NE(nullptr, tip);
    // Mouse at (100, 100): inside the near rectangle, not over the tip.
    advance(9.0);
    gToolTipView->draw();
    EXPECT_FALSE(tip->isFading());
    // Far away the far time-out (2 s) applies.
    mWindow.mCursor = QDCoordWindow(10, 240);
    gToolTipView->draw();
    EXPECT_TRUE(tip->isFading());
    EXPECT_FALSE(manager().toolTipsBlocked());
    // A fading tip still counts as visible; it is hidden by a later draw, once the fade has run
    // out.
    EXPECT_TRUE(tip->getVisible());

    // Drawn fading: alpha falls to 0 over the fade time, then it stops drawing.
    advance(0.1);
    tip->draw();
    EXPECT_TRUE(tip->getVisible());
    advance(0.15);
    tip->draw();
    EXPECT_FALSE(tip->getVisible());
    EXPECT_FALSE(manager().toolTipVisible());

    // A new request during or after the fade rebuilds it even with the same text.
    advance(1.0);
    manager().show("Timed");
    EXPECT_TRUE(manager().needsToolTip());
}

TEST_F(ToolTipTest, PressesScrollsAndAHiddenCursorHideAndBlock)
{
    showNow(message("Pressed"));
    QDToolTip* tip = manager().getToolTip();
    ASSERT_NE(nullptr, tip);
    // Showing the tip set the block, so it is lifted before each event below; otherwise the checks
    // would pass without the event doing anything.
    manager().unblockToolTips();
    // The view reacts to the press but returns false, so the event is not consumed by it.
    EXPECT_FALSE(gToolTipView->handleMouseDown(5, 5, 0));
    EXPECT_TRUE(tip->isFading());
    EXPECT_TRUE(manager().toolTipsBlocked());
    manager().unblockToolTips();
    EXPECT_FALSE(gToolTipView->handleScrollWheel(5, 5, 1));
    EXPECT_TRUE(manager().toolTipsBlocked());

    manager().unblockToolTips();
    mWindow.mHidden = true;
    // The hidden cursor is noticed while drawing, not through an event.
    gToolTipView->draw();
    EXPECT_TRUE(manager().toolTipsBlocked());
    mWindow.mHidden = false;
}

TEST_F(ToolTipTest, InfoIconAndMediaButtonsLayOutBesideTheText)
{
    int clicks = 0;
    QDToolTip::Params p = message("With icon");
    p.image = QDRender2D::getUIImage("Checkbox_Off").get();
    p.click_callback = [&clicks]() { ++clicks; };
    showNow(p);
    QDToolTip* tip = manager().getToolTip();
    ASSERT_NE(nullptr, tip);
    ASSERT_NE(nullptr, tip->getInfoButton());
    EXPECT_EQ(24, tip->getTextBox()->getRect().mLeft);
    // A tip with a click callback has to take the mouse itself.
    EXPECT_TRUE(tip->getMouseOpaque());
    // The near rectangle grows over the tool tip.
    const QDRectBase<int>& near_rect = manager().getMouseNearRect();
    // The mouse can thus travel onto the tip to click it and still count as near.
    EXPECT_LE(near_rect.mLeft, tip->getRect().mLeft);
    EXPECT_GE(near_rect.mRight, tip->getRect().mRight);
    // 4 pixels beyond the right-most and highest child.
    EXPECT_EQ(tip->getTextBox()->getRect().mRight + 4, tip->getRect().getWidth());
    // The button's commit and a mouse release on the tip itself each run the callback, which makes
    // two clicks.
    tip->getInfoButton()->onCommit();
    tip->handleMouseUp(2, 2, 0);
    EXPECT_EQ(2, clicks);

    QDToolTip::Params media = message("Media");
    media.image = QDRender2D::getUIImage("Checkbox_Off").get();
    media.time_based_media = true;
    // The first tip's block would refuse the second request, and showNow() does not lift it.
    manager().unblockToolTips();
    showNow(media);
    ASSERT_NE(nullptr, manager().getToolTip()->getPlayMediaButton());
    // The play button moves the text 20 pixels further right than the icon alone did, from 24 to
    // 44.
    EXPECT_EQ(44, manager().getToolTip()->getTextBox()->getRect().mLeft);
}

TEST_F(ToolTipTest, ToolTipGoesWithItsView)
{
    showNow(message("Doomed"));
    ASSERT_NE(nullptr, manager().getToolTip());
    // Detached from its parent before deletion. Deleting the view clears the global pointer and
    // takes the shown tip with it, while the manager lives on and reports no tip.
    root()->removeChild(gToolTipView);
    deleteView(gToolTipView);
    EXPECT_EQ(nullptr, gToolTipView);
    EXPECT_EQ(nullptr, manager().getToolTip());
    EXPECT_FALSE(manager().toolTipVisible());
}

TEST_F(ToolTipTest, ViewsAskForTheirOwnToolTips)
{
    QDView* view = buildFromXUI(
        R"(<view name="tipped" left="20" bottom="30" width="40" height="10" tool_tip="About this"/>)");
    ASSERT_NE(nullptr, view);
    advance(1.0);
    EXPECT_TRUE(view->handleToolTip(5, 5, 0));
    ASSERT_TRUE(manager().needsToolTip());
    gToolTipView->draw();
    // For a view's own tip the near rectangle is the view's rectangle and not the small square
    // round the mouse: left 20, top 30 + 10 = 40, right 20 + 40 = 60, bottom 30.
    EXPECT_EQ(QDRectBase<int>(20, 40, 60, 30), manager().getMouseNearRect());
    // While one shows, the next asks with the short delay.
    EXPECT_FLOAT_EQ(0.1f, QDView::getTooltipTimeout());
}

TEST_F(ToolTipTest, InspectorTipsStartFromTheirOwnTemplate)
{
    QDUICtrlFactory& factory = *QDUICtrlFactory::getInstance();
    const QDInspector::Params& defaults = factory.getDefaultParams<QDInspector::Params>();
    const QDToolTip::Params& plain = factory.getDefaultParams<QDToolTip::Params>();
    EXPECT_EQ(defaults.name(), "inspector");
    EXPECT_EQ(defaults.max_width(), 300);
    EXPECT_EQ(defaults.padding(), 8);
    EXPECT_EQ(plain.max_width(), 200);
    EXPECT_EQ(plain.padding(), 4);
    // What the inspector's template leaves out comes from the tool tip's.
    EXPECT_TRUE(defaults.font.isProvided());
    EXPECT_EQ(defaults.font(), plain.font());

    // Copying the defaults carries the inspector's width of 300 and padding of 8 into a request
    // that showNow() takes as plain tool tip parameters.
    QDInspector::Params p(defaults);
    p.message = "An inspector tip wraps later than a plain one, with more room round its text";
    showNow(p);
    QDToolTip* tip = manager().getToolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->getTextBox()->getRect().mBottom, 8);
    // More than 200 would be impossible under the plain tip's limit, so this and the next check
    // show that the inspector's limit was used.
    EXPECT_GT(tip->getTextBox()->getRect().getWidth(), 200);
    EXPECT_LE(tip->getTextBox()->getRect().getWidth(), 300);
}
