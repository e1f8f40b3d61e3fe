/*
 * Tears a drop-down menu out of its holder into a floater, works it there with keys, mouse and
 * focus, and checks how it goes back. The fixture parses a small menu from XUI text, hangs it
 * under a branch row and clicks its tear-off row at real screen positions, so most checks pass
 * through ordinary input handling. The floater view, the menu container and the keyboard mode are
 * globals that setup and teardown must keep in step. Closed floaters and retired menus are deleted
 * only when QDMortician::updateClass() runs, so the tests look at them before that call and use
 * handles after it.
 */
#include "qdtearoffmenu.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "qdfloaterview.h"
#include "qdfloaterviewtest.h"
#include "qdfocusmgr.h"
#include "qdframetimer.h"
#include "qdmenubargl.h"
#include "qdmenugl.h"
#include "qdmenuholdergl.h"
#include "qdmenuholdertest.h"
#include "qdmortician.h"
#include "qdrunframe.h"
#include "qdsmoothinterpolation.h"
#include "qdui.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

namespace
{

// tear_off puts the tear-off row at index 0, which makes alpha, beta and gamma items 1, 2 and 3.
// The tests rely on these numbers.
const char* const TOOLS_XUI =
    "<menu name=\"tools\" label=\"Tools\" tear_off=\"true\" create_jump_keys=\"true\">"
    "<menu_item_call name=\"alpha\" label=\"Alpha\"/>"
    "<menu_item_call name=\"beta\" label=\"Beta\"/>"
    "<menu_item_call name=\"gamma\" label=\"Gamma\"/>"
    "</menu>";

class TearOffMenuTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        QDControlGroup& config = qdtest::UIRoot::config();
        const std::pair<const char*, std::int32_t> metrics[] = {{"UIFloaterCloseBoxSize", 16},
                                                                {"UICloseBoxFromTop", 5},
                                                                {"UIMinimizedWidth", 160},
                                                                {"SnapMargin", 10},
                                                                {"UITabCntrCloseBtnSize", 16}};
        for (const auto& metric : metrics)
        {
            // A control that is already declared keeps its value; the numbers above only fill
            // gaps.
            if (!config.controlExists(metric.first))
            {
                config.declareS32(metric.first, metric.second, "test", QDControlVariable::PERSIST_NO);
            }
        }
        qdtest::addFloaterView(root());

        mHolder = qdtest::addMenuHolder(root());
        // The flag is static, so a value left by an earlier test would carry over into this one.
        QDMenuGL::sKeyboardMode = false;
    }

    void TearDown() override
    {
        // The base fixture ends first, then updateClass() deletes what is still queued so that
        // nothing waits for the next test. The two globals outlive the fixture and would otherwise
        // keep this test's pointers.
        UIFixture::TearDown();
        QDMortician::updateClass();
        QDMenuGL::sMenuContainer = nullptr;
        gFloaterView = nullptr;
    }

    // "Top" with a branch to "Tools", whose rows record their commits.
    QDMenuGL* makeTree()
    {
        QDMenuGL::Params p;
        p.name = "top";
        p.rect = QDRectBase<int>(20, HEIGHT - 20, 220, HEIGHT - 120);
        mTop = new QDMenuGL(p);
        mHolder->addChild(mTop);
        auto* tools = dynamic_cast<QDMenuGL*>(buildFromXUI(TOOLS_XUI));
        EXPECT_NE(tools, nullptr);
        // Starts at 1 to pass over the tear-off row. The number recorded is the item's index, so a
        // commit of beta followed by gamma reads {2, 3}.
        for (int i = 1; i < tools->getItemCount(); ++i)
        {
            tools->getItem(i)->setCommitCallback([this, i](QDUICtrl*, const QDSD&)
                                                 { mCommitted.push_back(i); });
        }
        mTop->appendMenu(tools);
        mTop->arrange();
        mTop->setVisible(true);
        // Highlighting the branch row is what opens the sub-menu. It has to be showing before
        // tearOff() can click one of its rows.
        mTop->getItem(0)->setHighlight(true);
        EXPECT_TRUE(tools->getVisible());
        return tools;
    }

    // Clicks the menu's tear-off row where it is shown.
    QDTearOffMenu* tearOff(QDMenuGL* menu)
    {
        // The click goes to a point 20 across and 5 up in the row. The result is the menu's parent
        // afterwards: the new floater, or null if the parent is no tear-off floater, as when the
        // click closed one.
        QDMenuItemTearOffGL* row = menu->getTearOffItem();
        EXPECT_NE(row, nullptr);
        std::int32_t x = 0;
        std::int32_t y = 0;
        row->localPointToScreen(20, 5, &x, &y);
        mouseDown(x, y);
        mouseUp(x, y);
        return dynamic_cast<QDTearOffMenu*>(menu->getParent());
    }

    // One frame of the main loop's clocks, then the floater's drawing.
    void frame(QDTearOffMenu* floater, double seconds)
    {
        // The order matters: the frame time is taken from the advanced clock, the interpolants
        // from the frame time, and draw() uses the interpolants. A null floater moves the clocks
        // alone.
        mClock.advance(seconds);
        QDFrameTimer::updateFrameTime();
        QDSmoothInterpolation::updateInterpolants();
        if (floater)
        {
            floater->draw();
        }
    }

    qdtest::TestClock mClock;
    QDMenuHolderGL* mHolder = nullptr;
    QDMenuGL* mTop = nullptr;
    // Item indices in the order they were committed. Nothing clears it during a test, so later
    // checks see the earlier entries too.
    std::vector<int> mCommitted;
};

TEST_F(TearOffMenuTest, TearingOffMovesTheMenuIntoAFloaterThatGrowsToItsTitle)
{
    // Brings the frame time up to the test clock before any growth is measured.
    frame(nullptr, 0.0);
    QDMenuGL* tools = makeTree();
    // Both sizes are taken while the menu is still a drop-down, as the floater is measured against
    // them.
    const std::int32_t width = tools->getRect().getWidth();
    const std::int32_t height = tools->getRect().getHeight();
    QDTearOffMenu* floater = tearOff(tools);
    ASSERT_NE(floater, nullptr);
    EXPECT_EQ(floater->getParent(), gFloaterView);
    EXPECT_TRUE(floater->getVisible());
    EXPECT_TRUE(floater->hasFocus());
    EXPECT_EQ(floater->getName(), "tools");
    EXPECT_EQ(floater->getTitle(), "Tools");
    EXPECT_TRUE(tools->getTornOff());
    EXPECT_TRUE(tools->getVisible());
    EXPECT_FALSE(tools->getDropShadowed());
    // The menu keeps its size and sits one pixel in from the left and bottom. If it is 100 wide it
    // spans 1 to 101 in a floater 104 wide, which leaves 3 pixels on the right.
    EXPECT_EQ(tools->getRect(), QDRectBase<int>(1, 1 + height, 1 + width, 1));
    // The first row after the tear-off row is highlighted.
    EXPECT_EQ(tools->getHighlightedItem(), tools->getItem(1));
    // The parent menu stays open.
    EXPECT_TRUE(mTop->getVisible());
    EXPECT_TRUE(mCommitted.empty());

    // The width is final from the start, while the height begins without room for the header. A
    // menu 80 high under a header of 20 starts at 80 and grows to 100.
    EXPECT_EQ(floater->getRect().getWidth(), width + 4);
    EXPECT_EQ(floater->getRect().getHeight(), height);
    const std::int32_t target = height + floater->getHeaderHeight();
    EXPECT_EQ(floater->getTargetHeight(), target);
    // Skipping returns from the test, so the checks above still count but the row-hiding part at
    // the end is not run.
    if (!glReady())
    {
        GTEST_SKIP() << "growing is seen through drawing, which needs GL";
    }
    int frames = 0;
    // The limit of 200 turns growth that stalls into a failed check below instead of an endless
    // loop.
    while (floater->getRect().getHeight() != target && frames < 200)
    {
        const std::int32_t before = floater->getRect().getHeight();
        frame(floater, 0.005);
        // Still the value that draw() used, since interpolants are updated only inside frame().
        const float f = QDSmoothInterpolation::getInterpolant(0.05f);
        // Rounding up guarantees progress. From 80 towards 100 with f at 0.1 the next height is
        // 82; from 99 it is 99.1, which becomes 100, where rounding down would stay at 99 for
        // good.
        const auto expected = static_cast<std::int32_t>(
            std::ceil(static_cast<float>(before) + static_cast<float>(target - before) * f));
        EXPECT_EQ(floater->getRect().getHeight(), expected) << "frame " << frames;
        ++frames;
    }
    EXPECT_EQ(floater->getRect().getHeight(), target);
    // One frame would mean that the floater jumped to its full height.
    EXPECT_GT(frames, 1);
    EXPECT_EQ(floater->getRect().getWidth(), width + 4);

    // Hiding a row resizes the floater at once.
    tools->setItemVisible("beta", false);
    tools->arrange();
    // No frame() comes between arrange() and these checks, so the new height cannot come from the
    // gradual growth.
    EXPECT_EQ(floater->getTargetHeight(), tools->getRect().getHeight() + floater->getHeaderHeight());
    EXPECT_EQ(floater->getRect().getHeight(), floater->getTargetHeight());
    EXPECT_EQ(tools->getRect().mBottom, 1);
}

TEST_F(TearOffMenuTest, TheTornOffMenuIsUsedWithKeysAndTheMouse)
{
    QDMenuGL* tools = makeTree();
    QDTearOffMenu* floater = tearOff(tools);
    ASSERT_NE(floater, nullptr);
    // The keys sent below reach the menu through the focused floater, so there is no point in
    // going on without focus.
    ASSERT_TRUE(floater->hasFocus());
    EXPECT_TRUE(tools->jumpKeysActive());
    EXPECT_TRUE(tools->isOpen());

    // Without a highlight Up starts from the end and Down from the top.
    tools->clearHoverItem();
    EXPECT_TRUE(key(KEY_UP));
    EXPECT_EQ(tools->getHighlightedItem(), tools->getItem(3));
    tools->clearHoverItem();
    // The top here means item 1: the tear-off row at index 0 is passed over.
    EXPECT_TRUE(key(KEY_DOWN));
    EXPECT_EQ(tools->getHighlightedItem(), tools->getItem(1));
    EXPECT_TRUE(key(KEY_DOWN));
    EXPECT_EQ(tools->getHighlightedItem(), tools->getItem(2));

    // Return and jump keys commit rows and the menu stays torn off and open.
    EXPECT_TRUE(key(KEY_RETURN));
    // Return commits the highlighted beta, item 2, and the letter g goes straight to gamma, item
    // 3.
    EXPECT_TRUE(typeChar('g'));
    EXPECT_EQ(mCommitted, (std::vector<int>{2, 3}));
    EXPECT_TRUE(tools->getVisible());
    EXPECT_EQ(tools->getParent(), floater);

    // A click on a row commits it.
    std::int32_t x = 0;
    std::int32_t y = 0;
    tools->getItem(1)->localPointToScreen(10, 5, &x, &y);
    mouseDown(x, y);
    mouseUp(x, y);
    EXPECT_EQ(mCommitted.back(), 1);
    EXPECT_TRUE(tools->getVisible());

    // Closing every menu of the holder leaves the torn-off one alone.
    mHolder->hideMenus();
    // The menu is a child of the floater by now, not of the holder.
    EXPECT_TRUE(tools->getVisible());

    // A diagonal drag drops the highlight; a straight one keeps it.
    tools->getItem(2)->setHighlight(true);
    floater->translate(5, 0);
    EXPECT_EQ(tools->getHighlightedItem(), tools->getItem(2));
    floater->translate(0, -5);
    EXPECT_EQ(tools->getHighlightedItem(), tools->getItem(2));
    floater->translate(5, 5);
    EXPECT_EQ(tools->getHighlightedItem(), nullptr);

    // Losing focus drops the highlight and the jump keys.
    tools->getItem(2)->setHighlight(true);
    floater->setFocus(false);
    EXPECT_EQ(tools->getHighlightedItem(), nullptr);
    EXPECT_FALSE(tools->jumpKeysActive());
    // The menu stops counting as open when focus goes, though nothing has closed the floater.
    EXPECT_FALSE(tools->isOpen());
}

TEST_F(TearOffMenuTest, ClosingPutsTheMenuBackAsADropDown)
{
    QDMenuGL* tools = makeTree();
    // Hidden beforehand so that the later check proves closing turns the background on, and not
    // just that it was left alone.
    tools->setBackgroundVisible(false);
    QDTearOffMenu* floater = tearOff(tools);
    ASSERT_NE(floater, nullptr);
    const QDHandle<QDView> floater_handle = floater->getHandle();

    // The tear-off row of a torn-off menu closes its floater.
    QDTearOffMenu* again = tearOff(tools);
    // Null is the expected result, because the click handed the menu back to the holder.
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(tools->getParent(), mHolder);
    EXPECT_FALSE(tools->getVisible());
    EXPECT_FALSE(tools->getTornOff());
    EXPECT_TRUE(tools->getDropShadowed());
    EXPECT_TRUE(tools->getBackgroundVisible());
    EXPECT_EQ(tools->getHighlightedItem(), nullptr);
    // The pointer can still be used here, since deletion waits for updateClass() below.
    EXPECT_TRUE(floater->getQuitRequested());
    EXPECT_FALSE(floater->getVisible());

    // Focus notifications to the closed floater change nothing.
    floater->onFocusReceived();
    EXPECT_EQ(tools->getHighlightedItem(), nullptr);

    // The closed floater goes away without taking the menu along.
    QDMortician::updateClass();
    EXPECT_EQ(floater_handle.get(), nullptr);
    EXPECT_EQ(tools->getParent(), mHolder);

    // The branch opens it as a drop-down again.
    mTop->setVisible(true);
    // makeTree() left the row highlighted, so it is cleared first to make the next call a real
    // change.
    mTop->getItem(0)->setHighlight(false);
    mTop->getItem(0)->setHighlight(true);
    EXPECT_TRUE(tools->getVisible());
    EXPECT_EQ(tools->getParent(), mHolder);
}

TEST_F(TearOffMenuTest, TheFloaterClosesWhenItsMenuDies)
{
    QDMenuGL* tools = makeTree();
    QDTearOffMenu* floater = tearOff(tools);
    ASSERT_NE(floater, nullptr);
    const QDHandle<QDView> floater_handle = floater->getHandle();
    const QDHandle<QDView> menu_handle = tools->getHandle();

    // Removing the branch row retires its sub-menu, torn off or not.
    mTop->erase(0, 1);
    // Deletes the retired menu while the floater lives on with nothing to show.
    QDMortician::updateClass();
    EXPECT_EQ(menu_handle.get(), nullptr);
    // An assertion, because the raw pointer is used on the lines below.
    ASSERT_EQ(floater_handle.get(), floater);
    EXPECT_EQ(floater->getMenu(), nullptr);
    // Key and character handling find no menu and do nothing.
    EXPECT_FALSE(floater->handleKeyHere(KEY_DOWN, MASK_NONE));
    floater->onFocusReceived();
    // Drawing without a menu closes the floater, and the next updateClass() deletes it.
    floater->draw();
    EXPECT_FALSE(floater->getVisible());
    QDMortician::updateClass();
    EXPECT_EQ(floater_handle.get(), nullptr);
}

TEST_F(TearOffMenuTest, DestroyingTheFloaterGivesTheMenuBack)
{
    QDMenuGL* tools = makeTree();
    QDTearOffMenu* floater = tearOff(tools);
    ASSERT_NE(floater, nullptr);
    // Deletes directly, with neither closeFloater() nor the deferred queue, so the destructor
    // alone has to return the menu. Only the menu may be looked at afterwards.
    delete floater;
    EXPECT_EQ(tools->getParent(), mHolder);
    EXPECT_FALSE(tools->getTornOff());
    EXPECT_FALSE(tools->getVisible());
}

TEST_F(TearOffMenuTest, AMenuOfAMenuBarInAFloaterTearsOffAsItsDependent)
{
    QDFloater::Params fp(QDFloater::getDefaultParams());
    fp.name = "host";
    fp.rect = QDRectBase<int>(100, 300, 400, 100);
    auto* host = new QDFloater(QDSD(), fp);
    QDMenuBarGL::Params bp;
    bp.name = "bar";
    // The host is 300 by 200; the bar spans its width as a strip 20 high, from 150 up to 170.
    bp.rect = QDRectBase<int>(0, 170, 300, 150);
    auto* bar = new QDMenuBarGL(bp);
    host->addChild(bar);
    auto* tools = dynamic_cast<QDMenuGL*>(buildFromXUI(TOOLS_XUI));
    ASSERT_NE(tools, nullptr);
    ASSERT_TRUE(bar->appendMenu(tools));
    bar->arrange();
    host->openFloater();
    std::int32_t x = 0;
    std::int32_t y = 0;
    bar->getItem(0)->localPointToScreen(5, 5, &x, &y);
    // The press alone opens the menu. tearOff() then sends a press and release of its own.
    mouseDown(x, y);
    ASSERT_TRUE(tools->getVisible());
    QDTearOffMenu* floater = tearOff(tools);
    ASSERT_NE(floater, nullptr);
    EXPECT_EQ(host->getDependents().count(floater->getHandle()), 1u);
    floater->closeFloater();
    // The menu goes to the holder, not back under the bar it was opened from.
    EXPECT_EQ(tools->getParent(), mHolder);
}

TEST_F(TearOffMenuTest, WithoutAFloaterViewNothingIsTornOff)
{
    QDMenuGL* tools = makeTree();
    QDFloaterView* view = gFloaterView;
    gFloaterView = nullptr;
    // Called directly, without a click, so that the null result itself can be checked.
    EXPECT_EQ(QDTearOffMenu::create(tools), nullptr);
    EXPECT_FALSE(tools->getTornOff());
    // Only EXPECT checks stand between clearing the global and this line, so a failed one still
    // reaches the restore.
    gFloaterView = view;
}

} // namespace
