#include <gtest/gtest.h>

#include <vector>

#include "qdcontrol.h"
#include "qdfocusmgr.h"
#include "qdlogcapture.h"
#include "qduifixture.h"
#include "qdui.h"
#include "qdview.h"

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
        if (mConfig.controlExists("Language"))
        {
            return;
        }
        mConfig.declareControl("Language", TYPE_STRING, QDSD(std::string("default")), "",
                               QDControlVariable::PERSIST_NO);
        mConfig.declareControl("InstallLanguage", TYPE_STRING, QDSD(std::string("fr")), "",
                               QDControlVariable::PERSIST_NO);
        mConfig.declareControl("UISndClick", TYPE_STRING,
                               QDSD(std::string("99999999-2222-3333-4444-555555555555")), "",
                               QDControlVariable::PERSIST_NO);
        mConfig.declareControl("UISndSilent", TYPE_STRING, QDSD(std::string(QDUUID().asString())), "",
                               QDControlVariable::PERSIST_NO);
        mConfig.declareControl("UISndBroken", TYPE_STRING, QDSD(std::string("not an id")), "",
                               QDControlVariable::PERSIST_NO);
        mAccount.declareBOOL("OnlyInAccount", true, "", QDControlVariable::PERSIST_NO);
    }

    QDControlGroup& mConfig = qdtest::UIRoot::config();
    QDControlGroup& mIgnores = qdtest::UIRoot::ignores();
    QDControlGroup& mAccount = qdtest::UIRoot::account();
    std::vector<QDUUID>& mPlayed = qdtest::UIRoot::played();
};
} // namespace

TEST_F(QDUITest, SettingsLanguageSoundsAndPaths)
{
    QDUI& ui = *QDUI::getInstance();
    EXPECT_EQ(&ui.getControlControlGroup("OnlyInAccount"), &mAccount);
    EXPECT_EQ(&ui.getControlControlGroup("Nowhere"), &mConfig);
    EXPECT_EQ(ui.getUILanguage(), "fr");
    EXPECT_EQ(QDView::findControl("OnlyInAccount"), mAccount.getControl("OnlyInAccount"));
    EXPECT_EQ(QDView::findControl("NoSuchSetting"), nullptr);

    mPlayed.clear();
    qdtest::LogCapture log;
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
    QDView* deep = new QDView(named("a/b"));
    root.addChild(panel);
    panel->addChild(deep);
    ui.setRootView(&root);
    EXPECT_EQ(ui.resolvePath(nullptr, ""), &root);
    EXPECT_EQ(ui.resolvePath(nullptr, "/panel/a%2Fb"), deep);
    EXPECT_EQ(ui.resolvePath(nullptr, "//a%2Fb"), deep);
    EXPECT_EQ(ui.resolvePath(nullptr, "/a%2Fb"), nullptr);
    EXPECT_EQ(ui.resolvePath(panel, "a%2Fb"), deep);
    ui.setRootView(nullptr);
}

TEST_F(QDUITest, ScaleAndPopupsThroughTheFocusManager)
{
    QDUI& ui = *QDUI::getInstance();
    const QDVector2 saved = QDUI::getScaleFactor();
    QDUI::setScaleFactor(QDVector2(1.5f, 2.f));
    std::int32_t x = 0;
    std::int32_t y = 0;
    ui.screenPointToGL(3, -5, &x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, -10);
    QDUI::setScaleFactor(saved);

    std::vector<QDView*> removed;
    int cleared = 0;
    ui.setPopupFuncs([](QDView*) {}, [&removed](QDView* v) { removed.push_back(v); },
                     [&cleared]() { ++cleared; });
    QDView view(named("popup"));
    gFocusMgr.releaseFocusIfNeeded(&view);
    gFocusMgr.setAppHasFocus(false);
    gFocusMgr.setAppHasFocus(true);
    EXPECT_EQ(removed, (std::vector<QDView*>{&view}));
    EXPECT_EQ(cleared, 1);
    ui.setPopupFuncs(nullptr, nullptr, nullptr);
}
