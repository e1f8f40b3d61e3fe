#include <gtest/gtest.h>

#include <vector>

#include "qdcontrol.h"
#include "qdfocusmgr.h"
#include "qdlogcapture.h"
#include "qduifixture.h"
#include "qdui.h"
#include "qduictrl.h"
#include "qdview.h"
#include "qdwindowheadless.h"

namespace
{
QDView::Params named(const char* name)
{
    QDView::Params p;
    p.name = name;
    return p;
}

class QDUITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qdtest::UIRoot::ensure();
        // Other tests in this program may have declared or changed these
        // settings: every test sets the values it relies on.
        for (const auto& [name, value] :
             {std::make_pair("Language", std::string("default")), std::make_pair("InstallLanguage", std::string("fr")),
              std::make_pair("UISndClick", std::string("99999999-2222-3333-4444-555555555555")),
              std::make_pair("UISndSilent", QDUUID().asString()), std::make_pair("UISndBroken", std::string("not an id"))})
        {
            // An existing setting is given the value and a missing one is declared with it, so the
            // result does not depend on which tests ran earlier.
            if (mConfig.controlExists(name))
            {
                mConfig.getControl(name)->setValue(QDSD(value));
            }
            else
            {
                mConfig.declareControl(name, TYPE_STRING, QDSD(value), "", QDControlVariable::PERSIST_NO);
            }
        }
        // Declared in the account group alone, so that finding it proves the search goes beyond
        // the main settings.
        if (!mAccount.controlExists("OnlyInAccount"))
        {
            mAccount.declareBOOL("OnlyInAccount", true, "", QDControlVariable::PERSIST_NO);
        }
    }

    QDControlGroup& mConfig = qdtest::UIRoot::config();
    QDControlGroup& mIgnores = qdtest::UIRoot::ignores();
    QDControlGroup& mAccount = qdtest::UIRoot::account();
    // Collects the ids of sounds that were played. It is shared by tests, so clear it before
    // counting.
    std::vector<QDUUID>& mPlayed = qdtest::UIRoot::played();
};
} // namespace

TEST_F(QDUITest, SettingsLanguageSoundsAndPaths)
{
    QDUI& ui = *QDUI::getInstance();
    EXPECT_EQ(&ui.getControlControlGroup("OnlyInAccount"), &mAccount);
    // A name found in no group falls back to the main settings group, not to null.
    EXPECT_EQ(&ui.getControlControlGroup("Nowhere"), &mConfig);
    // "default" as the language hands the choice to InstallLanguage, which is "fr".
    EXPECT_EQ(ui.getUILanguage(), "fr");
    EXPECT_EQ(QDView::findControl("OnlyInAccount"), mAccount.getControl("OnlyInAccount"));
    EXPECT_EQ(QDView::findControl("NoSuchSetting"), nullptr);

    mPlayed.clear();
    qdtest::LogCapture log;
    // Of the four calls only the first reaches the player. A default-constructed id plays nothing,
    // and the last two end in a warning.
    make_ui_sound("UISndClick");
    make_ui_sound("UISndSilent");
    make_ui_sound("UISndBroken");
    make_ui_sound("UISndMissing");
    ASSERT_EQ(mPlayed.size(), 1u);
    EXPECT_EQ(mPlayed[0].asString(), "99999999-2222-3333-4444-555555555555");
    EXPECT_TRUE(log.contains("UI sound named: UISndBroken does not translate to a valid uuid"));
    EXPECT_TRUE(log.contains("tried to make UI sound for unknown sound name: UISndMissing"));

    QDView root(named("root"));
    QDView* panel = new QDView(named("panel"));
    // The slash belongs to the name, so a path has to write it as %2F to keep it from splitting
    // the name in two.
    QDView* deep = new QDView(named("a/b"));
    root.addChild(panel);
    panel->addChild(deep);
    ui.setRootView(&root);
    EXPECT_EQ(ui.resolvePath(nullptr, ""), &root);
    // A single slash steps to a direct child, and a double one searches at any depth. "/a%2Fb"
    // finds nothing because that view is a grandchild of the root. With a starting view and no
    // leading slash, the search begins at that view.
    EXPECT_EQ(ui.resolvePath(nullptr, "/panel/a%2Fb"), deep);
    EXPECT_EQ(ui.resolvePath(nullptr, "//a%2Fb"), deep);
    EXPECT_EQ(ui.resolvePath(nullptr, "/a%2Fb"), nullptr);
    EXPECT_EQ(ui.resolvePath(panel, "a%2Fb"), deep);
    // root is a local, and QDUI would otherwise keep a pointer to it after the test.
    ui.setRootView(nullptr);
}

TEST_F(QDUITest, ScaleAndPopupsThroughTheFocusManager)
{
    QDUI& ui = *QDUI::getInstance();
    // The scale is static and affects other tests, so it is put back right after the conversion.
    const QDVector2 saved = QDUI::getScaleFactor();
    QDUI::setScaleFactor(QDVector2(1.5f, 2.f));
    std::int32_t x = 0;
    std::int32_t y = 0;
    ui.screenPointToGL(3, -5, &x, &y);
    // 3 * 1.5 = 4.5 is rounded to 5 and not cut to 4; -5 * 2 = -10 needs no rounding.
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, -10);
    QDUI::setScaleFactor(saved);

    std::vector<QDView*> removed;
    int cleared = 0;
    ui.setPopupFuncs([](QDView*) {}, [&removed](QDView* v) { removed.push_back(v); },
                     [&cleared]() { ++cleared; });
    QDView view(named("popup"));
    // The view never had the focus, yet the remove function is still called for it.
    gFocusMgr.releaseFocusIfNeeded(&view);
    // Losing and regaining the focus together clear the popups once, not once for each change.
    gFocusMgr.setAppHasFocus(false);
    gFocusMgr.setAppHasFocus(true);
    EXPECT_EQ(removed, (std::vector<QDView*>{&view}));
    EXPECT_EQ(cleared, 1);
    // The functions hold references to the locals above and must be gone before those are.
    ui.setPopupFuncs(nullptr, nullptr, nullptr);
}

namespace
{
// A headless window whose cursor stands where the test puts it.
class CursorWindow : public QDWindowHeadless
{
public:
    CursorWindow() : QDWindowHeadless(nullptr, "t", "t", 0, 0, 256, 256, 0, false, false, false, false, false)
    {
    }
    bool getCursorPosition(QDCoordWindow* position) override
    {
        *position = mCursor;
        return true;
    }
    QDCoordWindow mCursor;
};
} // namespace

TEST_F(QDUITest, ViewPlacedNearTheMouseStaysInsideItsParentAndOffTheCursor)
{
    QDUI& ui = *QDUI::getInstance();
    CursorWindow window;
    ui.setWindow(&window);
    QDView::Params p = named("parent");
    p.rect = QDRectBase<int>(0, 256, 256, 0);
    QDView parent(p);
    QDView::Params tip_params = named("tip");
    // 60 wide and 20 high. Placement moves the view but must keep this size.
    tip_params.rect = QDRectBase<int>(0, 20, 60, 0);
    QDView* tip = new QDView(tip_params);
    parent.addChild(tip);

    struct Case
    {
        int mouse_x;
        int mouse_y;
        int spawn_x;
        int spawn_y;
    };
    // Mixes mouse positions in the middle and near the edges with full, partial and absent spawn
    // points. The loop checks the size and the bounds, and exact places follow after it.
    const Case cases[] = {
        {100, 100, QDUI::NO_SPAWN_POINT, 100}, {100, 100, 30, QDUI::NO_SPAWN_POINT}, {250, 10, 30, 40},
        {100, 100, 10, 200},                   {2, 250, QDUI::NO_SPAWN_POINT, QDUI::NO_SPAWN_POINT},
    };
    for (const Case& c : cases)
    {
        window.mCursor = QDCoordWindow(c.mouse_x, c.mouse_y);
        ui.positionViewNearMouse(tip, c.spawn_x, c.spawn_y);
        const QDRectBase<int>& r = tip->getRect();
        const std::string where = std::to_string(c.mouse_x) + "," + std::to_string(c.mouse_y);
        EXPECT_EQ(60, r.getWidth()) << where;
        EXPECT_EQ(20, r.getHeight()) << where;
        EXPECT_TRUE(r.mLeft >= 0 && r.mRight <= 256 && r.mBottom >= 0 && r.mTop <= 256) << where;
    }
    // Without a spawn point, the view hangs below and right of the mouse;
    // a given y alone does not count.
    window.mCursor = QDCoordWindow(100, 100);
    ui.positionViewNearMouse(tip, QDUI::NO_SPAWN_POINT, 5);
    // Left is 100 + 8 and top 100 - 16; adding the width of 60 gives 168, and taking off the
    // height of 20 gives 64. The 5 passed as y shows up nowhere.
    EXPECT_EQ(QDRectBase<int>(108, 84, 168, 64), tip->getRect());
    // Pushed back inside from the right edge, it stops left of the cursor.
    window.mCursor = QDCoordWindow(250, 100);
    ui.positionViewNearMouse(tip);
    // 250 + 8 + 60 = 318 is beyond the parent's 256. Moving the view just inside would give 196 to
    // 256, across the mouse's x, so it goes on to end at 249, one pixel before the mouse.
    EXPECT_EQ(QDRectBase<int>(189, 84, 249, 64), tip->getRect());
    // Given explicitly, the point is where the view's top left goes.
    ui.positionViewNearMouse(tip, 150, 200);
    // The offsets of 8 and 16 are not added here: right is 150 + 60, bottom 200 - 20.
    EXPECT_EQ(QDRectBase<int>(150, 200, 210, 180), tip->getRect());
    // window is a local, so QDUI must forget it before the test returns.
    ui.setWindow(nullptr);
}

TEST_F(QDUITest, CachedSettingsFindTheirGroupOrAreDeclared)
{
    mAccount.declareS32("CachedInAccount", 12, "", QDControlVariable::PERSIST_NO);
    // The fallback of 3 goes unused because the account group already has the setting.
    QDUICachedControl<std::int32_t> in_account("CachedInAccount", 3);
    EXPECT_EQ(12, in_account());
    // The cached object was made before this change and must still report it.
    mAccount.getControl("CachedInAccount")->setValue(QDSD(14), false);
    EXPECT_EQ(14, in_account());

    // The name must be unknown to the groups at this point; the cached object then declares it in
    // the main settings with the given value.
    QDUICachedControl<bool> declared("CachedDeclaredHere", true);
    EXPECT_TRUE(declared());
    ASSERT_TRUE(mConfig.controlExists("CachedDeclaredHere"));
    EXPECT_EQ("Declared In Code", mConfig.getControl("CachedDeclaredHere")->getComment());
}

TEST_F(QDUITest, StandardFloaterCallbacksAreRegistered)
{
    const auto& commits = QDUICtrl::CommitCallbackRegistry::instance();
    for (const char* name : {"Floater.Toggle", "Floater.ToggleOrBringToFront", "Floater.Show",
                             "Floater.ShowOrBringToFront", "Floater.Hide", "Button.SetFloaterToggle",
                             "Button.SetDockableFloaterToggle", "Button.ShowHelp", "Button.ToggleFloater"})
    {
        EXPECT_NE(nullptr, commits.getValue(name)) << name;
    }
    const auto& checks = QDUICtrl::EnableCallbackRegistry::instance();
    for (const char* name : {"Floater.Visible", "Floater.IsOpen"})
    {
        const QDUICtrl::enable_callback_t* check = checks.getValue(name);
        // Fatal, because the pointer is called on the next line.
        ASSERT_NE(nullptr, check) << name;
        // A floater name that nobody knows must answer false, and the check has to work without a
        // control.
        EXPECT_FALSE((*check)(nullptr, QDSD("no_such_floater"))) << name;
    }
    // A second registration under a name keeps the first.
    qdtest::LogCapture log;
    // The registry lives as long as the process. If this empty function replaced the first, the
    // callback would do nothing for later users.
    QDUICtrl::CommitCallbackRegistry::instance().defaultRegistrar().add("Floater.Hide",
                                                                         [](QDUICtrl*, const QDSD&) {});
    EXPECT_TRUE(log.contains("Callback Floater.Hide is already registered"));
}
