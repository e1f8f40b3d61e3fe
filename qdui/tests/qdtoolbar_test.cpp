/*
 * Builds toolbars from markup and drives them with direct calls, simulated mouse input and drawn
 * frames, checking layout, dragging, command execution, the context menu and reading and writing.
 * The test commands are entered once in the shared command manager; their callbacks append to one
 * log and read two global flags, which the fixture resets before each test. Most tests build a bar
 * with fixed button sizes, add commands, and compare rectangles, lists or the log with numbers
 * worked out by hand. Checks that depend on drawing are left out where there is no GL context.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qdcommandmanager.h"
#include "qdcontextmenu.h"
#include "qdcontrol.h"
#include "qdeventtimer.h"
#include "qdflashtimer.h"
#include "qdfocusmgr.h"
#include "qdinventory.h"
#include "qdlogcapture.h"
#include "qdmenuholdergl.h"
#include "qdmenuholdertest.h"
#include "qdrunframe.h"
#include "qdsimplexuiparser.h"
#include "qdtoolbar.h"
#include "qdtrans.h"
#include "qdxuiparser.h"
#include "qduicolortable.h"
#include "qduifixture.h"

namespace
{

// What the commands of these tests did, in order: "run:<param>",
// "stop:<param>", each with the name of the control that ran it.
std::vector<std::string>& ran()
{
    // A local static is built on first use, so the callbacks in the global registries can log at
    // any time without relying on the order in which globals are set up.
    static std::vector<std::string> sRan;
    return sRan;
}
// The two state callbacks read these flags at the moment they are asked, so a test can change a
// command's state without rebuilding its button.
bool gCommandEnabled = true;
bool gCommandRunning = false;

// Test commands, entered once per program: "tb_click" runs on a click,
// "tb_hold" runs on press and stops on release, "tb_0".."tb_5" are plain.
void addTestCommands()
{
    QDCommandManager* manager = QDCommandManager::getInstance();
    // The manager and the callback registries outlive a single test. The commands are added
    // together, so finding the first one means that the others are there too.
    if (manager->getCommand(std::string("tb_click")))
    {
        return;
    }
    auto& commits = QDUICtrl::CommitCallbackRegistry::instance().defaultRegistrar();
    // The control may be null, in which case the name after the "@" stays empty. A click on
    // tb_click logs "run:tb_click@tb_click".
    commits.add("ToolbarTest.Run", [](QDUICtrl* ctrl, const QDSD& param)
                { ran().push_back("run:" + param.asString() + "@" + (ctrl ? ctrl->getName() : "")); });
    commits.add("ToolbarTest.Stop", [](QDUICtrl* ctrl, const QDSD& param)
                { ran().push_back("stop:" + param.asString() + "@" + (ctrl ? ctrl->getName() : "")); });
    auto& checks = QDUICtrl::EnableCallbackRegistry::instance().defaultRegistrar();
    checks.add("ToolbarTest.Enabled", [](QDUICtrl*, const QDSD&) { return gCommandEnabled; });
    checks.add("ToolbarTest.Running", [](QDUICtrl*, const QDSD&) { return gCommandRunning; });

    auto add = [manager](const std::string& name, bool hold, bool checks_state)
    {
        QDCommand::Params p;
        p.name = name;
        p.icon = "Command_Map_Icon";
        p.label_ref = "Command_Map_Label";
        p.tooltip_ref = "Command_Map_Tooltip";
        p.execute_function = "ToolbarTest.Run";
        // A plain command passes its own name as parameter, while the press-and-release command
        // passes fixed words. The log therefore tells a press from a release as well as one
        // command from another.
        p.execute_parameters = QDSD(hold ? "press" : name);
        if (hold)
        {
            p.execute_stop_function = "ToolbarTest.Stop";
            p.execute_stop_parameters = QDSD("release");
            // Only the press-and-release command may flash; the display mode test relies on the
            // plain ones having no flash timer.
            p.is_flashing_allowed = true;
        }
        // Commands without these functions do not react to the two flags, so tb_0 to tb_5 can be
        // used where the state should play no part.
        if (checks_state)
        {
            p.is_enabled_function = "ToolbarTest.Enabled";
            p.is_running_function = "ToolbarTest.Running";
        }
        // The manager takes ownership of the command, which is why it lives on after this
        // function.
        manager->addCommand(std::make_unique<QDCommand>(p));
    };
    add("tb_click", false, true);
    add("tb_hold", true, true);
    for (int i = 0; i < 6; ++i)
    {
        add("tb_" + std::to_string(i), false, false);
    }
}

QDCommandId cmd(const std::string& name)
{
    // An id is made from the name alone without asking the manager, so a test can also make ids of
    // commands that do not exist.
    return QDCommandId(name);
}

class ToolBarTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        qdtest::UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        QDControlGroup& config = qdtest::UIRoot::config();
        // The configuration may still hold this setting from an earlier test, and it is declared
        // only when absent. The drag test reckons with the threshold of 3 pixels.
        if (!config.controlExists("DragAndDropDistanceThreshold"))
        {
            config.declareS32("DragAndDropDistanceThreshold", 3, "test");
        }
        // The commands have to exist before a toolbar is built, because a bar refuses or skips
        // names that the manager does not know.
        addTestCommands();
        ran().clear();
        gCommandEnabled = true;
        gCommandRunning = false;

        // Context menus are placed in this holder and not in the toolbar, so the right-click tests
        // need it in the view tree.
        mHolder = qdtest::addMenuHolder(root());
    }

    void TearDown() override
    {
        // The static pointer is cleared before the base class takes the views down, so that it
        // cannot go on pointing at a destroyed menu holder.
        QDMenuGL::sMenuContainer = nullptr;
        qdtest::UIFixture::TearDown();
        // Flash timers of destroyed buttons are reclaimed at their next tick.
        qdtest::TestClock clock;
        // Moving the test clock on by a minute makes the outstanding timers due, and the update
        // that follows lets them go before the next test starts.
        clock.advance(60.0);
        QDEventTimer::updateClass();
    }

    // A toolbar whose buttons are exactly 50 by 20 pixels.
    QDToolBar* build(const std::string& attributes, const std::string& children = "")
    {
        // Equal minimum and maximum widths and switched-off automatic resizing keep font and label
        // from changing the layout. In icon-only mode the width is 24 instead of 50. The
        // attributes go into the opening tag, the children behind the button settings, so a test
        // can add commands or a caret icon.
        const std::string xml = "<toolbar name=\"tb\" button_display_mode=\"icons_with_text\" " + attributes +
                                ">"
                                "<toolbar.button_icon_and_text auto_resize=\"false\" desired_height=\"20\">"
                                "<button_icon_and_text.button_width min=\"50\" max=\"50\"/>"
                                "</toolbar.button_icon_and_text>"
                                "<toolbar.button_icon label=\"\" desired_height=\"20\">"
                                "<button_icon.button_width min=\"24\" max=\"24\"/>"
                                "</toolbar.button_icon>" +
                                children + "</toolbar>";
        return dynamic_cast<QDToolBar*>(buildFromXUI(xml));
    }

    // A null toolbar is handed back untouched, so the caller's assertion reports a failed build.
    // The commands are tb_0 up to count - 1, and with six plain commands count must not exceed 6.
    static QDToolBar* fill(QDToolBar* toolbar, int count)
    {
        for (int i = 0; toolbar && i < count; ++i)
        {
            EXPECT_TRUE(toolbar->addCommand(cmd("tb_" + std::to_string(i))));
        }
        return toolbar;
    }

    // A view's rectangle in the coordinates of another.
    static QDRectBase<int> rectIn(const QDView* view, const QDView* other)
    {
        // The toolbar's own handlers take positions in its local coordinates, and this conversion
        // supplies them. The panel sits inside a centring layout, so its offset is measured here
        // rather than assumed.
        QDRectBase<int> r;
        view->localRectToOtherView(view->getLocalRect(), &r, other);
        return r;
    }

    // The fixture's simulated mouse works in screen coordinates, unlike the toolbar handlers that
    // are called directly.
    static QDRectBase<int> screenRect(const QDView* view) { return view->calcScreenRect(); }

    static int centreX(const QDRectBase<int>& r) { return (r.mLeft + r.mRight) / 2; }
    static int centreY(const QDRectBase<int>& r) { return (r.mTop + r.mBottom) / 2; }

    QDMenuHolderGL* mHolder = nullptr;
};

TEST_F(ToolBarTest, HorizontalButtonsWrapIntoRowsAndTheBarFitsThem)
{
    QDToolBar* toolbar = fill(build("side=\"bottom\" left=\"0\" bottom=\"0\" width=\"200\" height=\"60\" "
                                    "pad_left=\"5\" pad_right=\"5\" pad_top=\"3\" pad_bottom=\"3\" pad_between=\"2\""),
                              4);
    ASSERT_NE(toolbar, nullptr);
    const auto& buttons = toolbar->getButtons();
    ASSERT_EQ(buttons.size(), 4u);
    QDPanel* panel = toolbar->getButtonPanel();
    // Three buttons fit in 190 pixels; the fourth starts a second row.
    const int top = panel->getRect().getHeight() - 3;
    // Each button starts 50 + 2 pixels after the last: 5, 57, 109. A fourth in the same row would
    // bring the total to 206, more than the 190 between the pads, so it goes back to 5 and down by
    // 20 + 2.
    const int lefts[] = {5, 57, 109, 5};
    const int tops[] = {top, top, top, top - 22};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(buttons[i]->getRect().mLeft, lefts[i]);
        EXPECT_EQ(buttons[i]->getRect().mTop, tops[i]);
        EXPECT_EQ(buttons[i]->getRect().getWidth(), 50);
        EXPECT_EQ(buttons[i]->getRect().getHeight(), 20);
    }
    // Girth: two rows, the gap between them and the pads; the bottom edge stays.
    EXPECT_EQ(toolbar->getRect(), QDRectBase<int>(0, 48, 200, 0));
    // The width is the left pad of 5 plus three buttons with the gap behind each, 5 + 3 * 52 =
    // 161. The height is 3 + 20 + 2 + 20 + 3 = 48.
    EXPECT_EQ(panel->getRect().getWidth(), 161);
    EXPECT_EQ(panel->getRect().getHeight(), 48);
    // The centring stack keeps the buttons in the middle of the bar.
    const QDRectBase<int> placed = rectIn(panel, toolbar);
    // 39 pixels are left over and cannot be halved evenly, so one pixel of difference is allowed.
    EXPECT_NEAR(placed.mLeft, (200 - 161) / 2, 1);
}

TEST_F(ToolBarTest, WrappingRulesAndEmptyBars)
{
    // width_min serves as both ends of the button's width range, lefts holds the expected left
    // edge of each button, and girth is the bar's height, since these bars are horizontal.
    struct Case
    {
        const char* what;
        const char* attributes;
        int width_min;
        int commands;
        std::vector<int> lefts;
        int girth;
    };
    // The bar is 200 wide with no side pads. Five buttons of 50 end at 250, but without wrapping
    // they stay in one row of 20. Buttons of 300 fit nowhere, so each gets a row to itself, 2 * 20
    // = 40. With no buttons the pads give 4 + 6 = 10, and a min_girth of 30 wins over a pad of 4.
    const Case cases[] = {
        {"no wrap keeps one row past the end", "wrap=\"false\" pad_top=\"0\" pad_bottom=\"0\"", 50, 5,
         {0, 50, 100, 150, 200}, 20},
        {"a long first button never wraps", "pad_top=\"0\" pad_bottom=\"0\"", 300, 2, {0, 0}, 40},
        {"an empty bar is as thick as its pads", "pad_top=\"4\" pad_bottom=\"6\"", 50, 0, {}, 10},
        {"an empty bar is at least min_girth", "pad_top=\"4\" pad_bottom=\"0\" min_girth=\"30\"", 50, 0, {},
         30},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The markup is written out here because the usual helper fixes the button width at 50,
        // while these cases vary it.
        const std::string xml =
            std::string("<toolbar name=\"tb\" button_display_mode=\"icons_with_text\" side=\"bottom\" "
                        "left=\"0\" bottom=\"0\" width=\"200\" height=\"60\" pad_left=\"0\" pad_right=\"0\" "
                        "pad_between=\"0\" ") +
            c.attributes +
            "><toolbar.button_icon_and_text auto_resize=\"false\" desired_height=\"20\">"
            "<button_icon_and_text.button_width min=\"" +
            std::to_string(c.width_min) + "\" max=\"" + std::to_string(c.width_min) +
            "\"/></toolbar.button_icon_and_text></toolbar>";
        auto* toolbar = fill(dynamic_cast<QDToolBar*>(buildFromXUI(xml)), c.commands);
        ASSERT_NE(toolbar, nullptr);
        if (c.commands == 0)
        {
            // Only a layout run sizes an empty bar: reshaping asks for one.
            if (!glReady())
            {
                continue;
            }
            drawOneFrame();
            // With no buttons there is no place to drop between, and the rank is -1.
            EXPECT_EQ(toolbar->getRankFromPosition(10, 10), -1);
        }
        ASSERT_EQ(toolbar->getButtons().size(), c.lefts.size());
        for (std::size_t i = 0; i < c.lefts.size(); ++i)
        {
            EXPECT_EQ(toolbar->getButtons()[i]->getRect().mLeft, c.lefts[i]) << i;
        }
        EXPECT_EQ(toolbar->getRect().getHeight(), c.girth);
        // The bar is deleted before the next case builds another one under the same name.
        deleteView(toolbar);
    }
}

TEST_F(ToolBarTest, VerticalBarsStackDownAndKeepTheirWindowEdge)
{
    for (const char* side : {"left", "right"})
    {
        SCOPED_TRACE(side);
        QDToolBar* toolbar = fill(build(std::string("side=\"") + side +
                                        "\" left=\"100\" bottom=\"0\" width=\"80\" height=\"100\" pad_left=\"0\" "
                                        "pad_right=\"0\" pad_top=\"0\" pad_bottom=\"0\" pad_between=\"0\""),
                                  6);
        ASSERT_NE(toolbar, nullptr);
        const auto& buttons = toolbar->getButtons();
        const int top = toolbar->getButtonPanel()->getRect().getHeight();
        // Five 20-pixel buttons fill the height; the sixth starts a new column.
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ(buttons[i]->getRect().mLeft, 0) << i;
            EXPECT_EQ(buttons[i]->getRect().mTop, top - 20 * i) << i;
        }
        // The sixth button goes one button width to the right and starts again at the top. Two
        // columns of 50 make the bar 100 wide, up from the 80 it was built with.
        EXPECT_EQ(buttons[5]->getRect().mLeft, 50);
        EXPECT_EQ(buttons[5]->getRect().mTop, top);
        EXPECT_EQ(toolbar->getRect().getWidth(), 100);
        // The bar was built from x 100 to 180. Growing to 100 pixels, a left bar keeps its left
        // edge at 100 and a right bar keeps its right edge at 180, so both grow away from the
        // window's edge.
        if (std::string(side) == "left")
        {
            EXPECT_EQ(toolbar->getRect().mLeft, 100);
        }
        else
        {
            EXPECT_EQ(toolbar->getRect().mRight, 180);
        }
        deleteView(toolbar);
    }
}

TEST_F(ToolBarTest, TopBarsKeepTheirTopEdge)
{
    QDToolBar* toolbar = fill(build("side=\"top\" left=\"0\" bottom=\"100\" width=\"300\" height=\"60\" "
                                    "pad_top=\"2\" pad_bottom=\"2\""),
                              1);
    ASSERT_NE(toolbar, nullptr);
    // The bar starts with its top at 100 + 60 = 160. One row needs 20 + 2 + 2 = 24, so the bottom
    // edge comes up to 136 and the top stays.
    EXPECT_EQ(toolbar->getRect(), QDRectBase<int>(0, 160, 300, 136));
}

TEST_F(ToolBarTest, RankFromPositionAndCaretOfAHorizontalBar)
{
    QDToolBar* toolbar = fill(build("side=\"bottom\" left=\"0\" bottom=\"0\" width=\"200\" height=\"60\" "
                                    "pad_left=\"5\" pad_right=\"5\" pad_top=\"3\" pad_bottom=\"3\" pad_between=\"2\""),
                              4);
    ASSERT_NE(toolbar, nullptr);
    const auto& buttons = toolbar->getButtons();
    // The bar has the measures of the wrapping test: buttons 0 to 2 in the first row and button 3
    // alone in the second.
    const QDRectBase<int> b1 = rectIn(buttons[1], toolbar);
    const QDRectBase<int> b2 = rectIn(buttons[2], toolbar);
    const QDRectBase<int> b3 = rectIn(buttons[3], toolbar);
    struct Case
    {
        const char* what;
        int x;
        int y;
        int rank;
        int caret_x;
    };
    // The rank is the index a dropped command would get: the left half of a button gives its own
    // index, the right half the next one. Beyond the end of the first row the rank is 4, behind
    // the last button, and not 3, the start of the second row.
    const Case cases[] = {
        {"left half of the second button", b1.mLeft + 5, centreY(b1), 1, b1.mLeft - 5},
        {"right half of the second button", b1.mRight - 5, centreY(b1), 2, b1.mRight + 5 - 1},
        {"left half of the first button of row two", b3.mLeft + 2, centreY(b3), 3, b3.mLeft - 5},
        {"past the end of row one", b2.mRight + 20, centreY(b2), 4, b3.mRight + 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(toolbar->getRankFromPosition(c.x, c.y), c.rank);
        // The caret rectangle takes no position of its own; it belongs to the rank query just
        // before it, so the two calls have to stay in this order.
        const QDRectBase<int> caret = toolbar->getCaretRect();
        // No caret icon in this bar: the caret is a line at caret x.
        EXPECT_EQ(caret.mLeft, c.caret_x + 1);
        // The caret spans the row and both pads, 26 pixels in total.
        EXPECT_EQ(caret.getHeight(), 20 + 3 + 3);
    }
}

TEST_F(ToolBarTest, DraggingACommandOverTheBarShowsTheCaretOnlyWhereADropChangesSomething)
{
    QDToolBar* toolbar = fill(build("side=\"bottom\" left=\"0\" bottom=\"0\" width=\"400\" height=\"60\""), 4);
    ASSERT_NE(toolbar, nullptr);
    std::string tip;
    std::int32_t accept = 0;
    // The cargo carries the command's id as its item id, and that is how the toolbar can tell
    // whether the dragged command is one of its own.
    QDPointer<QDInventoryObject> second = new QDInventoryObject(cmd("tb_1").uuid(), QDUUID::null,
                                                                QDAssetType::AT_WIDGET, "");
    QDPointer<QDInventoryObject> outside = new QDInventoryObject(cmd("tb_5").uuid(), QDUUID::null,
                                                                 QDAssetType::AT_WIDGET, "");
    // Without a drop handler nothing is accepted.
    EXPECT_FALSE(toolbar->handleDragAndDrop(10, 10, 0, false, QDToolBar::DAD_WIDGET, second.get(), &accept, tip));
    // The missing handler is answered through the accept value as well as through the return
    // value.
    EXPECT_EQ(accept, QDToolBar::ACCEPT_NO);

    std::vector<std::pair<int, int>> drops;
    toolbar->setHandleDropCallback([&drops](void*, std::int32_t x, std::int32_t y, QDToolBar*)
                                   {
                                       drops.emplace_back(x, y);
                                       return true;
                                   });
    const auto& buttons = toolbar->getButtons();
    const QDRectBase<int> b1 = rectIn(buttons[1], toolbar);
    const QDRectBase<int> b3 = rectIn(buttons[3], toolbar);
    struct Case
    {
        const char* what;
        QDInventoryObject* cargo;
        int x;
        int caret;
    };
    // tb_1 has index 1. Dropping it on its left half gives rank 1 and on its right half rank 2,
    // and neither changes the order, so no caret appears. Rank 3 would move it, and tb_5 is not in
    // the bar, so it would change the list wherever it lands.
    const Case cases[] = {
        {"over its own place", second.get(), b1.mLeft + 2, false},
        {"just after its own place", second.get(), b1.mRight - 2, false},
        {"further along", second.get(), b3.mLeft + 2, true},
        {"a command from elsewhere", outside.get(), b1.mLeft + 2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The value is reset so that the answer to an earlier case cannot pass for this one.
        accept = 0;
        EXPECT_TRUE(toolbar->handleDragAndDrop(c.x, centreY(b1), 0, false, QDToolBar::DAD_WIDGET, c.cargo,
                                               &accept, tip));
        EXPECT_EQ(accept, QDToolBar::ACCEPT_YES_SINGLE);
        EXPECT_EQ(toolbar->getShowCaret(), c.caret);
    }
    // Other cargo is not for toolbars; a drop goes to the handler.
    EXPECT_FALSE(toolbar->handleDragAndDrop(b1.mLeft, centreY(b1), 0, false, 3, second.get(), &accept, tip));
    // A refused drag also takes away the caret that the last accepted one had switched on.
    EXPECT_FALSE(toolbar->getShowCaret());
    EXPECT_TRUE(toolbar->handleDragAndDrop(7, 8, 0, true, QDToolBar::DAD_WIDGET, second.get(), &accept, tip));
    // The hovering calls above left the list of drops empty; only the call with the drop flag set
    // reached the handler, with the position unchanged.
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], std::make_pair(7, 8));
}

TEST_F(ToolBarTest, TheCaretIconShowsForOneDrawAtTheDropPlace)
{
    if (!glReady())
    {
        GTEST_SKIP() << "no GL on this machine";
    }
    QDToolBar* toolbar = fill(build("side=\"bottom\" left=\"0\" bottom=\"0\" width=\"250\" height=\"60\"",
                                    "<icon name=\"caret\" image_name=\"Toolbar_Caret\" width=\"4\" height=\"16\" "
                                    "visible=\"false\"/>"),
                              3);
    ASSERT_NE(toolbar, nullptr);
    // The icon is declared invisible in the markup and is looked up among the toolbar's direct
    // children.
    auto* caret = toolbar->findChildView("caret", false);
    ASSERT_NE(caret, nullptr);
    // A handler has to be present even though nothing is dropped, because a bar without one
    // accepts no drag and so shows no caret.
    toolbar->setHandleDropCallback([](void*, std::int32_t, std::int32_t, QDToolBar*) { return true; });
    QDPointer<QDInventoryObject> cargo = new QDInventoryObject(cmd("tb_5").uuid(), QDUUID::null,
                                                               QDAssetType::AT_WIDGET, "");
    const QDRectBase<int> b1 = rectIn(toolbar->getButtons()[1], toolbar);
    std::string tip;
    std::int32_t accept = 0;
    ASSERT_TRUE(toolbar->handleDragAndDrop(b1.mLeft + 2, centreY(b1), 0, false, QDToolBar::DAD_WIDGET, cargo.get(),
                                           &accept, tip));
    // The frame places the icon and then switches it off again. Its centre lies 4 left of the
    // button plus a shift of 1, so a width of 4 runs from b1.mLeft - 5 to b1.mLeft - 1. The height
    // is stretched from the declared 16 to 20 + 4 + 4 = 28.
    drawOneFrame();
    // Centred on the gap before the second button, as high as a padded row.
    EXPECT_EQ(caret->getRect(), QDRectBase<int>(b1.mLeft - 4 - 2 + 1, b1.mTop + 4, b1.mLeft - 4 + 2 + 1,
                                                b1.mBottom - 4));
    EXPECT_FALSE(caret->getVisible());
    // A drag has to ask for the caret again before each frame, so it disappears by itself once the
    // pointer leaves or the drag ends.
    EXPECT_FALSE(toolbar->getShowCaret());
}

TEST_F(ToolBarTest, ReadOnlyBarsShowNoCaretNoMenuAndAskNoState)
{
    QDToolBar* toolbar = build("side=\"bottom\" read_only=\"true\" left=\"0\" bottom=\"0\" width=\"400\" height=\"60\"");
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(toolbar->addCommand(cmd("tb_click")));
    toolbar->setHandleDropCallback([](void*, std::int32_t, std::int32_t, QDToolBar*) { return true; });
    QDPointer<QDInventoryObject> cargo = new QDInventoryObject(cmd("tb_5").uuid(), QDUUID::null,
                                                               QDAssetType::AT_WIDGET, "");
    std::string tip;
    std::int32_t accept = 0;
    // The drag is still answered with true on a read-only bar; what is missing is the caret.
    EXPECT_TRUE(toolbar->handleDragAndDrop(5, 5, 0, false, QDToolBar::DAD_WIDGET, cargo.get(), &accept, tip));
    EXPECT_FALSE(toolbar->getShowCaret());
    const QDRectBase<int> b = rectIn(toolbar->getButtons()[0], toolbar);
    // Without a menu to offer, the bar leaves the right click unhandled.
    EXPECT_FALSE(toolbar->handleRightMouseDown(centreX(b), centreY(b), 0));
    EXPECT_EQ(toolbar->getContextMenu(), nullptr);
    // No command functions are bound: a click runs nothing.
    toolbar->getButtons()[0]->onCommit();
    EXPECT_TRUE(ran().empty());
    EXPECT_FALSE(toolbar->stopCommandInProgress(cmd("tb_click")));
}

TEST_F(ToolBarTest, ClickCommandsRunOnReleaseOnlyWhileEnabled)
{
    QDToolBar* toolbar = build("side=\"bottom\" left=\"0\" bottom=\"0\" width=\"400\" height=\"60\"");
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(toolbar->addCommand(cmd("tb_click")));
    QDToolBarButton* button = toolbar->getButtons()[0];
    // The rectangle is read once and used for both clicks, which works because nothing changes the
    // layout in between.
    const QDRectBase<int> r = screenRect(button);
    mouseDown(centreX(r), centreY(r));
    EXPECT_TRUE(ran().empty());
    mouseUp(centreX(r), centreY(r));
    // The first part is the command's parameter and the part behind the "@" is the button's name.
    // They agree because the button is named after its command.
    EXPECT_EQ(ran(), std::vector<std::string>{"run:tb_click@tb_click"});

    ran().clear();
    gCommandEnabled = false;
    mouseDown(centreX(r), centreY(r));
    mouseUp(centreX(r), centreY(r));
    // The direct commit goes around the mouse handling, so it shows that the enabled check is made
    // when the command is about to run and not only on a click.
    button->onCommit();
    EXPECT_TRUE(ran().empty());
}

TEST_F(ToolBarTest, PressAndReleaseCommandsRunAndStop)
{
    QDToolBar* toolbar = build("side=\"bottom\" left=\"0\" bottom=\"0\" width=\"400\" height=\"60\"");
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(toolbar->addCommand(cmd("tb_hold")));
    // The button reports the function that runs on press, not the stop function.
    EXPECT_EQ(toolbar->getButtons()[0]->getFunctionName(), "ToolbarTest.Run");
    const QDRectBase<int> r = screenRect(toolbar->getButtons()[0]);
    mouseDown(centreX(r), centreY(r));
    // Unlike a click command, this one runs while the mouse button is still down, and the release
    // then adds the stop entry.
    EXPECT_EQ(ran(), std::vector<std::string>{"run:press@tb_hold"});
    mouseUp(centreX(r), centreY(r));
    EXPECT_EQ(ran(), (std::vector<std::string>{"run:press@tb_hold", "stop:release@tb_hold"}));

    // Stopping a command in progress presses and releases its button.
    ran().clear();
    // True here means that the command can be stopped, not that anything happened: while the
    // running flag is off, the log stays empty.
    EXPECT_TRUE(toolbar->stopCommandInProgress(cmd("tb_hold")));
    EXPECT_TRUE(ran().empty());
    gCommandRunning = true;
    // Now that the command reports itself as running, its button is pressed and released, which
    // leaves the run entry as well as the stop entry.
    EXPECT_TRUE(toolbar->stopCommandInProgress(cmd("tb_hold")));
    EXPECT_EQ(ran(), (std::vector<std::string>{"run:press@tb_hold", "stop:release@tb_hold"}));

    ran().clear();
    gCommandEnabled = false;
    mouseDown(centreX(r), centreY(r));
    mouseUp(centreX(r), centreY(r));
    // While disabled, the release runs no stop function either, so a press that did nothing is not
    // followed by a stray stop.
    EXPECT_TRUE(ran().empty());

    // Commands without a stop function, absent ones and the null id are not stopped.
    EXPECT_TRUE(toolbar->addCommand(cmd("tb_click")));
    EXPECT_FALSE(toolbar->stopCommandInProgress(cmd("tb_click")));
    // tb_0 exists in the manager but was not added to this bar.
    EXPECT_FALSE(toolbar->stopCommandInProgress(cmd("tb_0")));
    EXPECT_FALSE(toolbar->stopCommandInProgress(QDCommandId::null));
}

TEST_F(ToolBarTest, DrawingAsksEveryButtonItsEnabledAndRunningState)
{
    if (!glReady())
    {
        GTEST_SKIP() << "no GL on this machine";
    }
    QDToolBar* toolbar = build("side=\"bottom\" left=\"0\" bottom=\"0\" width=\"400\" height=\"60\"");
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(toolbar->addCommand(cmd("tb_hold")));
    QDToolBarButton* button = toolbar->getButtons()[0];
    const QDPointer<QDUIImage> normal = button->getImageUnselected();
    // Changing the flags does nothing to the button by itself; the next frame asks the command and
    // applies the answer.
    gCommandRunning = true;
    gCommandEnabled = false;
    drawOneFrame();
    // The running state shows as the button's toggle state. The disabled state only swaps the
    // image, and the control itself stays enabled.
    EXPECT_TRUE(button->getToggleState());
    EXPECT_EQ(button->getImageUnselected(), button->getImageDisabled());
    EXPECT_TRUE(button->getEnabled());
    gCommandRunning = false;
    gCommandEnabled = true;
    drawOneFrame();
    EXPECT_FALSE(button->getToggleState());
    // Comparing with the pointer kept from before shows that the original image is put back.
    EXPECT_EQ(button->getImageUnselected(), normal);
}

TEST_F(ToolBarTest, DisabledLookChangesImagesAndColoursOnly)
{
    QDToolBar* toolbar = build("side=\"bottom\" left=\"0\" bottom=\"0\" width=\"400\" height=\"60\"");
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(toolbar->addCommand(cmd("tb_0")));
    QDToolBarButton* button = toolbar->getButtons()[0];
    // Images and colours are kept before the change so that the last part can tell a true
    // restoration from a mere change.
    const QDPointer<QDUIImage> unselected = button->getImageUnselected();
    const QDPointer<QDUIImage> selected = button->getImageSelected();
    const QDColor4 label = button->getLabelColor();
    const QDColor4 overlay = button->getImageOverlayColor();
    EXPECT_TRUE(toolbar->enableCommand(cmd("tb_0"), false));
    EXPECT_EQ(button->getImageUnselected(), button->getImageDisabled());
    EXPECT_EQ(button->getImageSelected(), button->getImageDisabledSelected());
    // The pressed image is replaced too; otherwise pressing a button with the disabled look would
    // briefly show it as usable.
    EXPECT_EQ(button->getImagePressed(), button->getImageDisabled());
    EXPECT_NE(button->getLabelColor(), label);
    // The control stays enabled so that it still receives the mouse, which dragging a
    // disabled-looking button needs.
    EXPECT_TRUE(button->getEnabled());
    EXPECT_TRUE(toolbar->enableCommand(cmd("tb_0"), true));
    EXPECT_EQ(button->getImageUnselected(), unselected);
    EXPECT_EQ(button->getImageSelected(), selected);
    EXPECT_EQ(button->getLabelColor(), label);
    EXPECT_EQ(button->getImageOverlayColor(), overlay);
    // tb_1 is not in this bar, and the null id names no command, so there is nothing to change and
    // the answer is false.
    EXPECT_FALSE(toolbar->enableCommand(cmd("tb_1"), true));
    EXPECT_FALSE(toolbar->enableCommand(QDCommandId::null, true));
}

TEST_F(ToolBarTest, ButtonsDragTheirCommandPastTheThreshold)
{
    QDToolBar* toolbar = build("side=\"bottom\" left=\"0\" bottom=\"0\" width=\"400\" height=\"60\"");
    ASSERT_NE(toolbar, nullptr);
    // A bar without drag callbacks never drags.
    ASSERT_TRUE(toolbar->addCommand(cmd("tb_0")));
    QDRectBase<int> r = screenRect(toolbar->getButtons()[0]);
    mouseDown(centreX(r), centreY(r));
    // 20 pixels is far past the threshold of 3, so only the missing callbacks can keep the drag
    // from starting.
    hover(centreX(r) + 20, centreY(r));
    EXPECT_FALSE(toolbar->getButtons()[0]->isDragged());
    mouseUp(centreX(r) + 20, centreY(r));
    // Removing the first command makes the next one button 0 again, and clearing the log drops
    // what the mouse release may have run.
    toolbar->removeCommand(cmd("tb_0"));
    ran().clear();

    std::vector<QDToolBarButton*> started;
    std::vector<std::pair<QDUUID, QDAssetType::EType>> dragged;
    // Two callbacks are involved: this one hears of the start of a drag and gets the button, the
    // next one hears of later movement and gets the command's id and type.
    toolbar->setStartDragCallback([&started](std::int32_t, std::int32_t, QDToolBarButton* b) { started.push_back(b); });
    toolbar->setHandleDragCallback(
        [&dragged](std::int32_t, std::int32_t, const QDUUID& id, QDAssetType::EType type)
        {
            dragged.emplace_back(id, type);
            return true;
        });
    ASSERT_TRUE(toolbar->addCommand(cmd("tb_click")));
    // A disabled-looking button still drags.
    gCommandEnabled = false;
    toolbar->enableCommand(cmd("tb_click"), false);
    QDToolBarButton* button = toolbar->getButtons()[0];
    r = screenRect(button);
    const int x = centreX(r);
    const int y = centreY(r);
    mouseDown(x, y);
    // The drag starts only beyond 3 pixels measured in a straight line. Moving by (3, 0) gives
    // exactly 3 and (2, 2) about 2.8, so neither starts it. (3, 1) gives about 3.2 and does.
    // Adding up the two axes would already have started it at (2, 2).
    hover(x + 3, y);
    hover(x + 2, y + 2);
    EXPECT_TRUE(started.empty());
    hover(x + 3, y + 1);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], button);
    // The move that starts the drag does not also report a drag; that begins with the next move.
    EXPECT_TRUE(dragged.empty());
    hover(x + 10, y + 10);
    ASSERT_EQ(dragged.size(), 1u);
    EXPECT_EQ(dragged[0].first, cmd("tb_click").uuid());
    EXPECT_EQ(dragged[0].second, QDAssetType::AT_WIDGET);
    // Taking the mouse capture away ends the drag without a release, so the button must drop its
    // dragged state on its own and no command may run.
    gFocusMgr.setMouseCapture(nullptr);
    EXPECT_FALSE(button->isDragged());
    EXPECT_TRUE(ran().empty());
}

TEST_F(ToolBarTest, AddingAndRemovingCommandsKeepsListsAndSignalsInStep)
{
    QDToolBar* toolbar = build("side=\"bottom\" left=\"0\" bottom=\"0\" width=\"400\" height=\"60\"");
    ASSERT_NE(toolbar, nullptr);
    std::vector<std::string> events;
    toolbar->setButtonAddCallback([&events](QDView* b) { events.push_back("add " + b->getName()); });
    toolbar->setButtonRemoveCallback(
        [&events, toolbar](QDView* b)
        {
            // Still alive and still in the bar when the listeners hear of it.
            events.push_back("remove " + b->getName() + (b->getParent() == toolbar->getButtonPanel() ? "" : "!"));
        });
    // The id can be made, but the manager knows no such command, so the bar refuses it and adds no
    // button.
    EXPECT_FALSE(toolbar->addCommand(cmd("no such command")));
    EXPECT_TRUE(toolbar->addCommand(cmd("tb_0")));
    EXPECT_TRUE(toolbar->addCommand(cmd("tb_1")));
    EXPECT_TRUE(toolbar->addCommand(cmd("tb_2"), 0));
    EXPECT_TRUE(toolbar->addCommand(cmd("tb_3"), 99));
    EXPECT_TRUE(toolbar->addCommand(cmd("tb_4"), 2));
    // Step by step the list becomes 0, then 0 1, then 2 0 1 with the insertion at rank 0. Rank 99
    // lies past the end and appends, which gives 2 0 1 3. Rank 2 then puts tb_4 between tb_0 and
    // tb_1.
    const std::vector<QDCommandId> expected = {cmd("tb_2"), cmd("tb_0"), cmd("tb_4"), cmd("tb_1"), cmd("tb_3")};
    EXPECT_EQ(toolbar->getCommandsList(), expected);
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        // The button list is kept beside the command list, and the two must agree index by index,
        // since ranks are used for both.
        EXPECT_EQ(toolbar->getButtons()[i]->getCommandId(), expected[i]);
    }
    events.clear();
    // Removing returns the rank the command had, and -1 when it is not in the bar.
    EXPECT_EQ(toolbar->removeCommand(cmd("tb_4")), 2);
    EXPECT_EQ(events, std::vector<std::string>{"remove tb_4"});
    EXPECT_FALSE(toolbar->hasCommand(cmd("tb_4")));
    EXPECT_EQ(toolbar->removeCommand(cmd("tb_4")), -1);
    EXPECT_EQ(toolbar->removeCommand(QDCommandId::null), -1);
    EXPECT_FALSE(toolbar->hasCommand(QDCommandId::null));
    EXPECT_EQ(toolbar->getButtonPanel()->getChildList()->size(), 4u);

    // A command added twice leaves no button behind that cannot be removed.
    EXPECT_TRUE(toolbar->addCommand(cmd("tb_0")));
    // With the second tb_0 at the end, the list is 2 0 1 3 0. The first removal takes the earlier
    // one at rank 1 and leaves 2 1 3 0, so the second removal finds the other at rank 3.
    EXPECT_EQ(toolbar->removeCommand(cmd("tb_0")), 1);
    EXPECT_TRUE(toolbar->hasCommand(cmd("tb_0")));
    EXPECT_EQ(toolbar->removeCommand(cmd("tb_0")), 3);
    EXPECT_FALSE(toolbar->hasCommand(cmd("tb_0")));
    EXPECT_EQ(toolbar->getButtons().size(), 3u);
    // The panel's children are counted as well, because a button dropped only from the list would
    // still be drawn and clickable.
    EXPECT_EQ(toolbar->getButtonPanel()->getChildList()->size(), 3u);

    events.clear();
    toolbar->clearCommandsList();
    EXPECT_TRUE(toolbar->getButtons().empty());
    EXPECT_TRUE(toolbar->getCommandsList().empty());
    // Clearing announces the removal of each of the three remaining buttons, just as single
    // removals do.
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(toolbar->getButtonPanel()->getChildList()->size(), 0u);
}

TEST_F(ToolBarTest, SwitchingTheDisplayModeKeepsOrderAndFlashing)
{
    QDToolBar* toolbar = build("side=\"bottom\" left=\"0\" bottom=\"0\" width=\"400\" height=\"60\"");
    ASSERT_NE(toolbar, nullptr);
    for (const char* name : {"tb_hold", "tb_0", "tb_1"})
    {
        ASSERT_TRUE(toolbar->addCommand(cmd(name)));
    }
    EXPECT_TRUE(toolbar->flashCommand(cmd("tb_hold"), true));
    // tb_5 is not in this bar, so there is no button to flash.
    EXPECT_FALSE(toolbar->flashCommand(cmd("tb_5"), true));
    EXPECT_FALSE(toolbar->flashCommand(QDCommandId::null, true));
    ASSERT_NE(toolbar->getButtons()[0]->getFlashTimer(), nullptr);
    ASSERT_TRUE(toolbar->getButtons()[0]->getFlashTimer()->isFlashingInProgress());
    // This is a copy, so the comparison after the rebuild is made with the old order and not with
    // the list itself.
    const std::vector<QDCommandId> order = toolbar->getCommandsList();

    toolbar->setButtonType(QDToolBarEnums::BTNTYPE_ICONS_ONLY);
    EXPECT_EQ(toolbar->getCommandsList(), order);
    ASSERT_EQ(toolbar->getButtons().size(), 3u);
    // Changing the mode creates new buttons, so the pointer is fetched again. The flashing has to
    // be carried over to the new one.
    QDToolBarButton* flashing = toolbar->getButtons()[0];
    EXPECT_EQ(flashing->getCommandId(), cmd("tb_hold"));
    ASSERT_NE(flashing->getFlashTimer(), nullptr);
    EXPECT_TRUE(flashing->getFlashTimer()->isFlashingInProgress());
    // 24 is the width set for icon-only buttons, which shows that the new button was built from
    // the other set of parameters.
    EXPECT_EQ(flashing->getWidthRange().mMaximum, 24);
    EXPECT_EQ(toolbar->getButtons()[1]->getFlashTimer(), nullptr);

    // Switching to the mode in use rebuilds nothing; a mode outside the
    // enumeration is refused.
    toolbar->setButtonType(QDToolBarEnums::BTNTYPE_ICONS_ONLY);
    // The same pointer as before proves that the button was not replaced.
    EXPECT_EQ(toolbar->getButtons()[0], flashing);
    qdtest::LogCapture log;
    // 7 lies outside the known modes. The old mode stays in force and the refusal is logged.
    toolbar->setButtonType(static_cast<QDToolBarEnums::ButtonType>(7));
    EXPECT_EQ(toolbar->getButtonType(), QDToolBarEnums::BTNTYPE_ICONS_ONLY);
    EXPECT_TRUE(log.contains("unknown button display mode"));
}

TEST_F(ToolBarTest, RightClickMenuSwitchesModesAndRemovesTheClickedButton)
{
    QDToolBar* toolbar = build("side=\"bottom\" left=\"0\" bottom=\"0\" width=\"400\" height=\"60\"");
    ASSERT_NE(toolbar, nullptr);
    fill(toolbar, 3);
    std::vector<std::string> removed;
    toolbar->setButtonRemoveCallback([&removed](QDView* b) { removed.push_back(b->getName()); });

    // Outside the button panel the click is not the bar's.
    const QDRectBase<int> panel = rectIn(toolbar->getButtonPanel(), toolbar);
    // Five pixels left of the panel is still inside the toolbar, but a menu is offered only over
    // the panel.
    EXPECT_FALSE(toolbar->handleRightMouseDown(panel.mLeft - 5, centreY(panel), 0));
    EXPECT_EQ(toolbar->getContextMenu(), nullptr);

    // Empty panel area: the menu opens with "Remove button" disabled.
    ASSERT_TRUE(toolbar->handleRightMouseDown(panel.mRight - 1, panel.mBottom, 0));
    QDContextMenu* menu = toolbar->getContextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->getVisible());
    // The menu belongs to the holder and not to the toolbar, so it does not automatically go away
    // together with the bar.
    EXPECT_EQ(menu->getParent(), mHolder);
    EXPECT_EQ(menu->getBackgroundColor(),
              QDUIColorTable::getInstance()->getColor("MenuPopupBgColor", QDColor4::magenta).get());
    // The item is found by its name in the whole menu. The pointer is used until the end of the
    // test, which works because later clicks reuse the same menu.
    auto* remove = dynamic_cast<QDMenuItemGL*>(menu->findChildView("Remove button", true));
    ASSERT_NE(remove, nullptr);
    EXPECT_FALSE(remove->getEnabled());

    // On a button: enabled, and it removes that button's command.
    const QDRectBase<int> b1 = rectIn(toolbar->getButtons()[1], toolbar);
    EXPECT_TRUE(toolbar->handleRightMouseDown(centreX(b1), centreY(b1), 0));
    EXPECT_EQ(toolbar->getContextMenu(), menu);
    EXPECT_TRUE(remove->getEnabled());
    // Committing the item directly stands in for a click on it. The target is the button under the
    // last right click, here tb_1.
    remove->onCommit();
    EXPECT_EQ(removed, std::vector<std::string>{"tb_1"});
    EXPECT_FALSE(toolbar->hasCommand(cmd("tb_1")));

    // The button under the last right-click may go meanwhile: nothing is left
    // pointing at it.
    const QDRectBase<int> b0 = rectIn(toolbar->getButtons()[0], toolbar);
    EXPECT_TRUE(toolbar->handleRightMouseDown(centreX(b0), centreY(b0), 0));
    toolbar->removeCommand(cmd("tb_0"));
    // removeCommand has itself just signalled tb_0, so the list is emptied before checking that
    // the menu item removes nothing more.
    removed.clear();
    remove->onCommit();
    EXPECT_TRUE(removed.empty());
    // Only tb_2 is left: the menu took tb_1, the direct call took tb_0, and the last commit took
    // nothing.
    EXPECT_EQ(toolbar->getButtons().size(), 1u);

    // The display mode items switch the mode and show which is on.
    auto* icons_only = dynamic_cast<QDMenuItemGL*>(menu->findChildView("Icons Only", true));
    ASSERT_NE(icons_only, nullptr);
    icons_only->onCommit();
    // The bar starts with icons and text, so the first commit is a real change and the second one
    // brings it back.
    EXPECT_EQ(toolbar->getButtonType(), QDToolBarEnums::BTNTYPE_ICONS_ONLY);
    auto* with_text = dynamic_cast<QDMenuItemGL*>(menu->findChildView("Icons With Text", true));
    ASSERT_NE(with_text, nullptr);
    with_text->onCommit();
    EXPECT_EQ(toolbar->getButtonType(), QDToolBarEnums::BTNTYPE_ICONS_WITH_TEXT);
}

TEST_F(ToolBarTest, TheMenuOfADestroyedBarIsHiddenAndHarmless)
{
    QDToolBar* toolbar = fill(build("side=\"bottom\" left=\"0\" bottom=\"0\" width=\"400\" height=\"60\""), 2);
    ASSERT_NE(toolbar, nullptr);
    const QDRectBase<int> b0 = rectIn(toolbar->getButtons()[0], toolbar);
    // The right click leaves the menu open with a button as its target, the state in which
    // deleting the bar matters most.
    ASSERT_TRUE(toolbar->handleRightMouseDown(centreX(b0), centreY(b0), 0));
    QDContextMenu* menu = toolbar->getContextMenu();
    ASSERT_NE(menu, nullptr);
    // A handle turns null when its view is deleted, so it can tell a menu that still waits from
    // one that is gone, which a plain pointer cannot.
    const QDHandle<QDView> menu_handle = menu->getHandle();
    deleteView(toolbar);
    // The menu waits for its deferred deletion; its items no longer reach the bar.
    ASSERT_EQ(menu_handle.get(), menu);
    EXPECT_FALSE(menu->getVisible());
    // These items act on the toolbar and on the clicked button, and both are gone by now. The test
    // passes if the commits return without reaching them.
    for (const char* name : {"Icons Only", "Remove button"})
    {
        if (auto* item = dynamic_cast<QDMenuItemGL*>(menu->findChildView(name, true)))
        {
            item->onCommit();
        }
    }
    // This runs the deferred deletions, and only after it does the handle come back empty.
    QDMortician::updateClass();
    EXPECT_EQ(menu_handle.get(), nullptr);
}

TEST_F(ToolBarTest, ToolTipsNameTheCommandWhenTheLabelIsCut)
{
    // Buttons wide enough for the whole label.
    auto* toolbar = dynamic_cast<QDToolBar*>(
        buildFromXUI("<toolbar name=\"tb\" side=\"bottom\" button_display_mode=\"icons_with_text\" left=\"0\" "
                     "bottom=\"0\" width=\"256\" height=\"60\"><toolbar.button_icon_and_text auto_resize=\"false\">"
                     "<button_icon_and_text.button_width min=\"250\" max=\"250\"/></toolbar.button_icon_and_text>"
                     "</toolbar>"));
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(toolbar->addCommand(cmd("tb_0")));
    // Label and tip are read from the string table, so the test does not depend on their wording.
    const std::string label = QDTrans::getString("Command_Map_Label");
    const std::string tip = QDTrans::getString("Command_Map_Tooltip");
    // Not drawn yet, so nothing of the label has been shown.
    EXPECT_EQ(toolbar->getButtons()[0]->getToolTip(), label + " -- " + tip);
    // In icon-only mode no label is shown, so the tip has to name the command first.
    toolbar->setButtonType(QDToolBarEnums::BTNTYPE_ICONS_ONLY);
    EXPECT_EQ(toolbar->getButtons()[0]->getToolTip(), label + " -- " + tip);
    // The skip comes only here, so the two checks above still count on a machine without GL.
    if (!glReady())
    {
        GTEST_SKIP() << "no GL on this machine";
    }
    toolbar->setButtonType(QDToolBarEnums::BTNTYPE_ICONS_WITH_TEXT);
    drawOneFrame();
    // The frame has drawn the label in full on a 250 pixel button, so repeating it in the tip is
    // no longer needed.
    EXPECT_EQ(toolbar->getButtons()[0]->getToolTip(), tip);
}

TEST_F(ToolBarTest, ButtonWidthStaysInItsRange)
{
    QDToolBarButton::Params p;
    p.name = "b";
    p.button_width.minimum = 30;
    p.button_width.maximum = 60;
    QDToolBarButton* button = QDUICtrlFactory::create<QDToolBarButton>(p);
    // Pairs of requested and resulting width for the range 30 to 60: 10 is raised to 30, 45 passes
    // unchanged and 100 is cut to 60.
    const std::pair<int, int> cases[] = {{10, 30}, {45, 45}, {100, 60}};
    for (const auto& [asked, got] : cases)
    {
        button->reshape(asked, 20);
        EXPECT_EQ(button->getRect().getWidth(), got) << asked;
    }
    // The button was made by the factory without being added to a parent view, so the test has to
    // delete it.
    delete button;

    qdtest::LogCapture log;
    QDToolBarButton::Params bad;
    bad.name = "bad";
    bad.button_width.minimum = 50;
    bad.button_width.maximum = 10;
    button = QDUICtrlFactory::create<QDToolBarButton>(bad);
    // A minimum above the maximum is logged and pulled down to it, so the range (50, 10) becomes
    // 10 to 10.
    EXPECT_TRUE(log.contains("Bad interval range (50, 10)"));
    EXPECT_EQ(button->getWidthRange().mMinimum, 10);
    EXPECT_EQ(button->getWidthRange().mMaximum, 10);
    delete button;
}

TEST_F(ToolBarTest, TheCentrePanelReportsTheButtonArea)
{
    QDToolBar* toolbar = build("side=\"bottom\" left=\"0\" bottom=\"0\" width=\"400\" height=\"60\"");
    ASSERT_NE(toolbar, nullptr);
    std::vector<std::pair<QDToolBarEnums::EToolBarLocation, QDRectBase<int>>> reports;
    // The centre panel does not know by itself which bar it belongs to; it starts with no location
    // and passes on whatever location it is given.
    QDToolBar::QDCenterLayoutPanel* centre = toolbar->getCenterLayoutPanel();
    EXPECT_EQ(centre->getLocationId(), QDToolBarEnums::TOOLBAR_NONE);
    centre->setLocationId(QDToolBarEnums::TOOLBAR_BOTTOM);
    centre->setReshapeCallback([&reports](QDToolBarEnums::EToolBarLocation where, const QDRectBase<int>& r)
                               { reports.emplace_back(where, r); });
    ASSERT_TRUE(toolbar->addCommand(cmd("tb_0")));
    // Adding a button changes the layout and so triggers the report. Several may come while the
    // layout settles, and only the last one is compared.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().first, QDToolBarEnums::TOOLBAR_BOTTOM);
    // Without a floater view the area stays in the centre panel's
    // coordinates, widened by 16 on every side.
    const QDRectBase<int> panel = toolbar->getButtonPanel()->getRect();
    // The y axis points up, so widening adds 16 to the top and takes 16 from the bottom.
    EXPECT_EQ(reports.back().second,
              QDRectBase<int>(panel.mLeft - 16, panel.mTop + 16, panel.mRight + 16, panel.mBottom - 16));
}

TEST_F(ToolBarTest, ToolbarsReadFromXUIKeepTheirKnownCommandsInOrder)
{
    qdtest::LogCapture log;
    // Five command elements go in. The unknown "gone" and the one without a name are passed over,
    // and the other three keep their written order.
    QDToolBar* toolbar = build("side=\"left\" left=\"0\" bottom=\"0\" width=\"60\" height=\"300\"",
                               "<command name=\"tb_2\"/><command name=\"gone\"/><command name=\"tb_0\"/>"
                               "<command/><command name=\"tb_1\"/>");
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->getCommandsList(), (std::vector<QDCommandId>{cmd("tb_2"), cmd("tb_0"), cmd("tb_1")}));
    EXPECT_TRUE(log.contains("unknown command 'gone' skipped"));
    EXPECT_EQ(toolbar->getSideType(), QDToolBarEnums::SIDE_LEFT);
}

TEST_F(ToolBarTest, BrokenToolbarElementsBuildWithDefaults)
{
    struct Case
    {
        const char* what;
        const char* xml;
        QDToolBarEnums::SideType side;
        QDToolBarEnums::ButtonType mode;
        std::size_t commands;
    };
    // Missing or out-of-range values fall back to the top side and to icons with text. One bad
    // attribute does not spoil the others: the bar with an unreadable pad and flag still takes its
    // side and mode. A command with an empty name does not count, which leaves tb_3 alone, and
    // unknown elements are ignored.
    const Case cases[] = {
        {"no side", "<toolbar name=\"t\" button_display_mode=\"icons_only\"><command name=\"tb_0\"/></toolbar>",
         QDToolBarEnums::SIDE_TOP, QDToolBarEnums::BTNTYPE_ICONS_ONLY, 1},
        {"no display mode", "<toolbar name=\"t\" side=\"left\"/>", QDToolBarEnums::SIDE_LEFT,
         QDToolBarEnums::BTNTYPE_ICONS_WITH_TEXT, 0},
        {"numbers out of range", "<toolbar name=\"t\" side=\"9\" button_display_mode=\"-3\"/>",
         QDToolBarEnums::SIDE_TOP, QDToolBarEnums::BTNTYPE_ICONS_WITH_TEXT, 0},
        {"bad numbers and flags",
         "<toolbar name=\"t\" side=\"right\" button_display_mode=\"icons_only\" pad_left=\"wide\" wrap=\"maybe\" "
         "min_girth=\"99999999999999\"><command name=\"\"/><command name=\"tb_3\"/></toolbar>",
         QDToolBarEnums::SIDE_RIGHT, QDToolBarEnums::BTNTYPE_ICONS_ONLY, 1},
        {"unknown children", "<toolbar name=\"t\" side=\"bottom\" button_display_mode=\"icons_only\">"
                             "<nonsense/><command name=\"tb_4\"><deeper/></command></toolbar>",
         QDToolBarEnums::SIDE_BOTTOM, QDToolBarEnums::BTNTYPE_ICONS_ONLY, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new capture for each case makes sure that the message counted below comes from this
        // element.
        qdtest::LogCapture log;
        auto* toolbar = dynamic_cast<QDToolBar*>(buildFromXUI(c.xml));
        ASSERT_NE(toolbar, nullptr);
        EXPECT_EQ(toolbar->getSideType(), c.side);
        EXPECT_EQ(toolbar->getButtonType(), c.mode);
        EXPECT_EQ(toolbar->getCommandsList().size(), c.commands);
        EXPECT_GT(log.size(), 0u);
        deleteView(toolbar);
    }
}

TEST_F(ToolBarTest, InstalledCommandsNameStringsAndImagesThatExist)
{
    // QD_TEST_SOURCE_DIR has to be set in the environment, because both files are read from the
    // source tree rather than from an installed copy.
    std::ifstream in(std::string(std::getenv("QD_TEST_SOURCE_DIR")) + "/newview/skins/default/xui/en/strings.xml");
    std::stringstream strings;
    strings << in.rdbuf();
    // Read apart from the shared table, which other tests refill.
    QDCommandManager::Params installed;
    // The commands are read into a parameter block of their own, so the shared manager with its
    // test commands is left unchanged.
    ASSERT_TRUE(QDSimpleXUIParser().readXUI(
        std::string(std::getenv("QD_TEST_SOURCE_DIR")) + "/newview/app_settings/commands.xml", installed));
    ASSERT_TRUE(installed.validateBlock());
    for (const QDCommand::Params& p : installed.commands)
    {
        const QDCommand command(p);
        SCOPED_TRACE(command.name());
        for (const std::string& ref : {command.labelRef(), command.tooltipRef()})
        {
            // A plain text search for the name attribute is enough here. It includes the closing
            // quote, so a longer name with the same beginning does not count.
            EXPECT_NE(strings.str().find("name=\"" + ref + "\""), std::string::npos) << ref;
        }
        if (glReady())
        {
            // Images can only be looked up with GL, while the string checks run on any machine.
            EXPECT_TRUE(QDRender2D::getUIImage(command.icon()).notNull()) << command.icon();
        }
    }
}

TEST_F(ToolBarTest, TheTagAndTheMediaButtonImagesAreThere)
{
    // The tag check needs no GL, so it stands before the skip.
    EXPECT_TRUE(QDDefaultChildRegistry::instance().exists("toolbar"));
    if (!glReady())
    {
        GTEST_SKIP() << "no GL on this machine";
    }
    for (const char* name : {"button_anim_play.tga", "button_anim_pause.tga", "map_home.tga"})
    {
        const QDPointer<QDUIImage> image = QDRender2D::getUIImage(name);
        ASSERT_TRUE(image.notNull()) << name;
        // A width of 16 shows that the image has the expected size and not merely that the name
        // leads to something.
        EXPECT_EQ(image->getWidth(), 16) << name;
    }
}

TEST_F(ToolBarTest, AToolbarWrittenOutReadsBackTheSame)
{
    QDToolBar* toolbar = build("side=\"left\" left=\"0\" bottom=\"0\" width=\"60\" height=\"200\"");
    ASSERT_NE(toolbar, nullptr);
    for (const char* name : {"tb_2", "tb_0", "tb_hold"})
    {
        ASSERT_TRUE(toolbar->addCommand(cmd(name)));
    }
    // The mode differs from the one the bar was built with, so the written text must reflect the
    // current state and not the original markup.
    toolbar->setButtonType(QDToolBarEnums::BTNTYPE_ICONS_ONLY);

    // Written as the toolbar's own element: ids go out as command names.
    QDToolBar::Params saved;
    saved.name = "tb";
    saved.side = toolbar->getSideType();
    saved.button_display_mode = toolbar->getButtonType();
    for (const QDCommandId& id : toolbar->getCommandsList())
    {
        QDCommandId::Params command;
        // The toolbar only hands out ids, so the manager is asked for the name. The pointer is
        // used unchecked, which relies on a bar holding only commands that the manager knows.
        command.name = QDCommandManager::getInstance()->getCommand(id)->name();
        saved.commands.add(command);
    }
    QDXMLNodePtr out(new QDXMLNode("toolbar", false));
    QDXUIParser().writeXUI(out, saved);
    std::ostringstream text;
    out->writeToOstream(text, "", false);
    const std::string xml = text.str();
    EXPECT_NE(xml.find("button_display_mode=\"icons_only\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("side=\"left\""), std::string::npos) << xml;
    // Comparing the positions in the text shows that the commands are written in bar order.
    EXPECT_LT(xml.find("name=\"tb_2\""), xml.find("name=\"tb_0\"")) << xml;
    EXPECT_LT(xml.find("name=\"tb_0\""), xml.find("name=\"tb_hold\"")) << xml;

    auto* back = dynamic_cast<QDToolBar*>(buildFromXUI(xml));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getSideType(), toolbar->getSideType());
    EXPECT_EQ(back->getButtonType(), toolbar->getButtonType());
    // The new bar is built from the written text alone, so equal lists mean that names, order and
    // count all came through.
    EXPECT_EQ(back->getCommandsList(), toolbar->getCommandsList());
}

TEST_F(ToolBarTest, ButtonsTellTheBarWhenThePointerComesAndGoes)
{
    QDToolBar* toolbar = fill(build("side=\"bottom\" left=\"0\" bottom=\"0\" width=\"400\" height=\"60\""), 2);
    ASSERT_NE(toolbar, nullptr);
    std::vector<std::string> events;
    toolbar->setButtonEnterCallback([&events](QDView* b) { events.push_back("enter " + b->getName()); });
    toolbar->setButtonLeaveCallback([&events](QDView* b) { events.push_back("leave " + b->getName()); });
    QDToolBarButton* button = toolbar->getButtons()[1];
    button->onMouseEnter(1, 1, 0);
    // The handlers are called directly, so the highlight can be checked without placing a pointer.
    EXPECT_TRUE(button->getNeedsHighlight());
    button->onMouseLeave(1, 1, 0);
    EXPECT_FALSE(button->getNeedsHighlight());
    // While another view holds the mouse, entering does not highlight.
    gFocusMgr.setMouseCapture(toolbar->getButtons()[0]);
    button->onMouseEnter(1, 1, 0);
    // Only the highlight is withheld during a capture; the bar is still told of the entry, which
    // is why the list below holds a second "enter tb_1".
    EXPECT_FALSE(button->getNeedsHighlight());
    // The capture is global state and is given back before the test ends.
    gFocusMgr.setMouseCapture(nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"enter tb_1", "leave tb_1", "enter tb_1"}));
}

} // namespace
