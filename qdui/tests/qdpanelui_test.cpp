/*
 * Builds panels from XUI under a UI fixture and checks how they behave once live: nested factories
 * and callbacks, keys and tab order, child helpers, background drawing, scoped tags and missing
 * strings. Names offered by a panel or a scope are found while that panel is being built or the
 * scope is pushed, so scopes are pushed before a build and popped right after it. Settings live in
 * one shared config, so a test that turns one on turns it off again or does so in a child process.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qdbutton.h"
#include "qdfocusmgr.h"
#include "qdlogcapture.h"
#include "qdpanel.h"
#include "qdskinimageprovider.h"
#include "qduictrlfactory.h"
#include "qduifixture.h"

namespace
{
class PanelUITest : public qdtest::UIFixture
{
protected:
    QDPanel* build(const std::string& xml) { return dynamic_cast<QDPanel*>(buildFromXUI(xml)); }
};

// A panel that remembers which factory made it.
class MadePanel : public QDPanel
{
public:
    explicit MadePanel(const std::string& maker) : mMaker(maker) {}
    std::string mMaker;
};

// Panels offering a sub-panel factory and a check under the same names.
template <int N> class OfferingPanel : public QDPanel
{
public:
    // Both instantiations offer the same two names, so the answer a nested build gives tells which
    // panel supplied it: outer or inner for the factory, true or false for the check.
    OfferingPanel()
    {
        // Static because the factory map is given a raw pointer to it. A template has a separate
        // string per instantiation, so the two panels do not share one.
        static std::string sMaker = N == 1 ? "outer" : "inner";
        getFactoryMap()["sub"] = QDCallbackMap(
            [](void* data) -> void* { return new MadePanel(*static_cast<std::string*>(data)); }, &sMaker);
        getEnableCallbackRegistrar().add("Test.Check",
                                         [](QDUICtrl*, const QDSD&) { return N == 1 ? true : false; });
    }
};
QDPanelInjector<OfferingPanel<1>> sInjectOuter("test_outer_offering");
QDPanelInjector<OfferingPanel<2>> sInjectInner("test_inner_offering");

// A control that takes typed text and counts its commits.
class TypingCtrl : public QDUICtrl
{
public:
    explicit TypingCtrl(const char* name) : QDUICtrl(params(name)) {}
    bool acceptsTextInput() const override { return true; }
    // Replaces the base version without calling it, so a commit is counted here and no commit
    // callback is run.
    void onCommit() override { ++mCommits; }
    int mCommits = 0;

private:
    static Params params(const char* name)
    {
        Params p;
        p.name = name;
        p.rect = QDRectBase<int>(0, 20, 50, 0);
        return p;
    }
};
} // namespace

TEST_F(PanelUITest, OuterFactoriesAndInnerCallbacksWin)
{
    // Both panels surround sub and checked, so the two offers compete. The factory is taken from
    // the outer panel, giving outer, while the check is taken from the inner one, giving false.
    QDPanel* outer = build("<panel name=\"o\" class=\"test_outer_offering\">"
                           "<panel name=\"i\" class=\"test_inner_offering\">"
                           "<panel name=\"sub\"/>"
                           "<ui_ctrl name=\"checked\"><ui_ctrl.validate_callback function=\"Test.Check\"/>"
                           "</ui_ctrl></panel></panel>");
    ASSERT_NE(nullptr, outer);
    MadePanel* sub = dynamic_cast<MadePanel*>(outer->findChildView("sub"));
    ASSERT_NE(nullptr, sub);
    EXPECT_EQ("outer", sub->mMaker);
    QDUICtrl* checked = outer->getChild<QDUICtrl>("checked");
    ASSERT_NE(nullptr, checked->getValidateSignal());
    EXPECT_FALSE((*checked->getValidateSignal())(checked, QDSD()));

    // Outside a build nothing is offered: a plain panel, no scoped callback.
    QDPanel* plain = QDPanel::createFactoryPanel("sub");
    EXPECT_EQ(nullptr, dynamic_cast<MadePanel*>(plain));
    deleteView(plain);
    EXPECT_EQ(nullptr, QDUICtrl::EnableCallbackRegistry::instance().getValue("Test.Check"));
}

TEST_F(PanelUITest, VisibleCallbackHearsEveryVisibilityChange)
{
    std::vector<std::string> heard;
    QDUICtrl::CommitCallbackRegistry::ScopedRegistrar scope;
    scope.add("Test.Visible", [&heard](QDUICtrl* ctrl, const QDSD& value)
              { heard.push_back(ctrl->getName() + ":" + value.asString()); });
    // The name is looked up during the build, so the scope can be popped straight after it and the
    // callback still fires for the later setVisible calls.
    QDUICtrl::CommitCallbackRegistry::instance().pushScope(&scope);
    QDPanel* panel = build("<panel name=\"p\"><panel.visible_callback function=\"Test.Visible\"/></panel>");
    QDUICtrl::CommitCallbackRegistry::instance().popScope(&scope);
    ASSERT_NE(nullptr, panel);
    panel->setVisible(false);
    panel->setVisible(true);
    EXPECT_EQ((std::vector<std::string>{"p:0", "p:1"}), heard);
}

TEST_F(PanelUITest, EscapeTabAndReturnKeys)
{
    QDPanel* panel = build("<panel name=\"p\" focus_root=\"true\" width=\"200\" height=\"100\">"
                           "<ui_ctrl name=\"first\" tab_stop=\"true\" width=\"20\" height=\"20\"/>"
                           "<ui_ctrl name=\"second\" tab_stop=\"true\" width=\"20\" height=\"20\"/>"
                           "<button name=\"go\" commit_on_return=\"false\" width=\"40\" height=\"20\"/>"
                           "</panel>");
    ASSERT_NE(nullptr, panel);
    QDUICtrl* first = panel->getChild<QDUICtrl>("first");
    QDUICtrl* second = panel->getChild<QDUICtrl>("second");
    auto* typing = new TypingCtrl("typing");
    panel->addChild(typing);

    // Giving the panel focus moves it to the first item in tab order.
    panel->setFocus(true);
    // The starting control is remembered, not assumed by name: Tab must leave it and Shift-Tab
    // must come back to exactly that one.
    QDFocusableElement* start = gFocusMgr.getKeyboardFocus();
    ASSERT_NE(nullptr, start);
    EXPECT_TRUE(panel->handleKeyHere(KEY_TAB, MASK_NONE));
    QDFocusableElement* next = gFocusMgr.getKeyboardFocus();
    EXPECT_NE(start, next);
    EXPECT_TRUE(panel->handleKeyHere(KEY_TAB, MASK_SHIFT));
    EXPECT_EQ(start, gFocusMgr.getKeyboardFocus());
    // Control-Tab is not the panel's.
    EXPECT_FALSE(panel->handleKeyHere(KEY_TAB, MASK_CTL));

    // Return: nothing focused does nothing, even with a default button.
    QDButton* go = panel->getChild<QDButton>("go");
    int pressed = 0;
    go->setCommitCallback([&pressed](QDUICtrl*, const QDSD&) { ++pressed; });
    panel->setDefaultBtn("go");
    EXPECT_EQ(go, panel->getDefaultBtn());
    // pressed is a running count over the Return checks: it stays 0 here with nothing focused,
    // goes to 1 with a focused control, and must still be 1 once the button is disabled.
    gFocusMgr.setKeyboardFocus(nullptr);
    EXPECT_FALSE(panel->handleKeyHere(KEY_RETURN, MASK_NONE));
    EXPECT_EQ(0, pressed);

    // Focused control: the default button is pressed.
    first->setFocus(true);
    EXPECT_TRUE(panel->handleKeyHere(KEY_RETURN, MASK_NONE));
    EXPECT_EQ(1, pressed);
    // A disabled default button is skipped: a focused text control commits.
    go->setEnabled(false);
    typing->setFocus(true);
    EXPECT_TRUE(panel->handleKeyHere(KEY_RETURN, MASK_NONE));
    EXPECT_EQ(1, typing->mCommits);
    EXPECT_EQ(1, pressed);
    // second takes no text and the default button is disabled, so nothing is left to use the key
    // and it is reported as unhandled.
    second->setFocus(true);
    EXPECT_FALSE(panel->handleKeyHere(KEY_RETURN, MASK_NONE));

    // Escape with modifiers still drops focus.
    EXPECT_TRUE(panel->handleKeyHere(KEY_ESCAPE, MASK_SHIFT));
    EXPECT_EQ(nullptr, gFocusMgr.getKeyboardFocus());
}

TEST_F(PanelUITest, ChildFunctionsActOnlyOnChildrenOfTheRightKind)
{
    QDPanel* panel = build("<panel name=\"p\">"
                           "<ui_ctrl name=\"ctrl\" value=\"1\"/><view name=\"plain\"/>"
                           "<panel name=\"inner\"><ui_ctrl name=\"nested\"/></panel>"
                           "<button name=\"btn\"/></panel>");
    ASSERT_NE(nullptr, panel);
    panel->childSetValue("ctrl", QDSD("two"));
    EXPECT_EQ("two", panel->childGetValue("ctrl").asString());
    // A plain view has no value to set, so the call is ignored, and reading it gives undefined
    // just as a missing name does.
    panel->childSetValue("plain", QDSD("ignored"));
    EXPECT_TRUE(panel->childGetValue("plain").isUndefined());
    EXPECT_TRUE(panel->childGetValue("missing").isUndefined());
    EXPECT_FALSE(panel->childSetTextArg("ctrl", "[X]", "y"));
    EXPECT_FALSE(panel->childSetLabelArg("missing", "[X]", "y"));
    EXPECT_EQ(nullptr, panel->childGetSelectionInterface("ctrl"));
    EXPECT_EQ(nullptr, panel->childGetListInterface("plain"));

    // The lambda captures nothing, so the total has to be static to be reachable from it, and the
    // amount to add comes through the data pointer: 0 + 3 = 3.
    static int sCommits = 0;
    static int sAmount = 3;
    panel->childSetCommitCallback(
        "ctrl", [](QDUICtrl*, void* data) { sCommits += *static_cast<int*>(data); }, &sAmount);
    panel->getChild<QDUICtrl>("ctrl")->onCommit();
    EXPECT_EQ(3, sCommits);

    int clicks = 0;
    panel->childSetAction(
        "btn", [](void* data) { ++*static_cast<int*>(data); }, &clicks);
    panel->childSetAction(
        "ctrl", [](void* data) { ++*static_cast<int*>(data); }, &clicks);
    panel->getChild<QDButton>("btn")->onCommit();
    EXPECT_EQ(1, clicks);

    // Only direct child controls are cleared and disabled.
    panel->clearCtrls();
    EXPECT_FALSE(panel->getChild<QDUICtrl>("ctrl")->getEnabled());
    // inner is itself a control and a direct child, so it is disabled, but the clearing does not
    // go down into it and nested stays enabled.
    EXPECT_FALSE(panel->getChild<QDUICtrl>("inner")->getEnabled());
    EXPECT_TRUE(panel->getChild<QDUICtrl>("nested")->getEnabled());
}

TEST_F(PanelUITest, BackgroundImageTintedByItsOverlay)
{
    if (!glReady())
    {
        GTEST_SKIP() << "no GL on this machine: " << qdtest::GLContext::error();
    }
    QDRender2D::createInstance(QDSkinImageProvider::getInstance());
    QDPanel* panel = build("<panel name=\"p\" left=\"10\" bottom=\"10\" width=\"60\" height=\"40\""
                           " background_visible=\"true\" bg_alpha_image=\"white\""
                           " bg_alpha_image_overlay=\"1 0 0 1\" bg_alpha_color=\"0 0 1 1\"/>");
    ASSERT_NE(nullptr, panel);
    ASSERT_NE(nullptr, panel->getBackgroundImage());
    EXPECT_EQ("white", panel->getBackgroundImage()->getName());
    QDPanel* plain = build("<panel name=\"q\" left=\"100\" bottom=\"10\" width=\"60\" height=\"40\""
                           " background_visible=\"true\" bg_alpha_color=\"0 0 1 1\"/>");
    ASSERT_NE(nullptr, plain);
    drawOneFrame();
    // The first panel covers x 10 to 70 and y 10 to 50, so 40, 30 is its centre. The white image
    // tinted by the red overlay gives red, and the blue bg_alpha_color must not show. The second
    // covers x 100 to 160 and has no image, so its centre at 130, 30 is plain blue.
    EXPECT_TRUE(qdtest::nearColor(pixel(40, 30), qdtest::rgba(255, 0, 0, 255), 3))
        << std::hex << pixel(40, 30);
    EXPECT_TRUE(qdtest::nearColor(pixel(130, 30), qdtest::rgba(0, 0, 255, 255), 3))
        << std::hex << pixel(130, 30);
}

TEST_F(PanelUITest, ScopedChildRegistryOffersTagsWhileOpen)
{
    QDChildRegistryBase::ScopedRegistrar scope;
    scope.add("scoped_view",
              [](QDXMLNodePtr, QDView* parent, QDXMLNodePtr) -> QDView*
              {
                  QDView::Params p;
                  // The name differs from the x in the XUI, so finding it proves that this
                  // function made the view. The function also attaches the view to the parent
                  // itself.
                  p.name = "made_by_scope";
                  auto* view = new QDView(p);
                  parent->addChild(view);
                  return view;
              });
    QDDefaultChildRegistry::instance().pushScope(&scope);
    QDPanel* panel = build("<panel name=\"p\"><scoped_view name=\"x\"/></panel>");
    QDDefaultChildRegistry::instance().popScope(&scope);
    ASSERT_NE(nullptr, panel);
    EXPECT_NE(nullptr, panel->findChildView("made_by_scope"));

    qdtest::LogCapture log;
    build("<panel name=\"q\"><scoped_view name=\"x\"/></panel>");
    EXPECT_TRUE(log.contains("Could not create widget named scoped_view"));
}

TEST_F(PanelUITest, MissingStringIsEmptyAndFatalOnlyInQAMode)
{
    QDPanel* panel = build("<panel name=\"p\"><string name=\"known\">Known</string></panel>");
    ASSERT_NE(nullptr, panel);
    qdtest::UIRoot::ensure();
    QDControlGroup& config = qdtest::UIRoot::config();
    // The config is shared between tests, and another may have declared the setting already.
    if (!config.controlExists("QAMode"))
    {
        config.declareBOOL("QAMode", false, "", QDControlVariable::PERSIST_NO);
    }
    qdtest::LogCapture log;
    EXPECT_EQ("", panel->getString("unknown"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Failed to find string unknown in panel p"));

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so neither the fatal function nor the QAMode setting
    // reaches later tests. The message is printed to stderr because that is where the death test
    // looks for the expected text.
    EXPECT_DEATH(
        {
            QDError::setFatalFunction([](const std::string& message)
                                      { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
            config.setBOOL("QAMode", true);
            panel->getString("unknown");
        },
        "fatal: Failed to find string unknown in panel p");
}

TEST_F(PanelUITest, TabToTextFieldsOnlySkipsOtherControls)
{
    qdtest::UIRoot::ensure();
    QDPanel* panel = build("<panel name=\"p\" focus_root=\"true\" width=\"200\" height=\"100\">"
                           "<ui_ctrl name=\"plain\" tab_stop=\"true\" width=\"20\" height=\"20\"/></panel>");
    ASSERT_NE(nullptr, panel);
    auto* first = new TypingCtrl("first");
    auto* second = new TypingCtrl("second");
    // The second argument is the tab group: 1 for first and 3 for second puts both after the plain
    // control's 0, with a gap between them.
    panel->addChild(first, 1);
    panel->addChild(second, 3);
    panel->getChild<QDUICtrl>("plain")->setFocus(true);
    // Tab order: the plain control (group 0), then first (1), then second (3).
    EXPECT_TRUE(panel->focusNextItem(false));
    EXPECT_TRUE(first->hasFocus());

    QDControlGroup& config = qdtest::UIRoot::config();
    if (!config.controlExists("TabToTextFieldsOnly"))
    {
        config.declareBOOL("TabToTextFieldsOnly", false, "", QDControlVariable::PERSIST_NO);
    }
    config.setBOOL("TabToTextFieldsOnly", true);
    EXPECT_TRUE(panel->focusNextItem(false));
    EXPECT_TRUE(second->hasFocus());
    // Wrapping round skips the plain control too.
    EXPECT_TRUE(panel->focusNextItem(false));
    EXPECT_TRUE(first->hasFocus());
    // Switched off again for the tests that follow and for the next check: going back from first
    // now reaches plain.
    config.setBOOL("TabToTextFieldsOnly", false);
    EXPECT_TRUE(panel->focusPrevItem(false));
    EXPECT_TRUE(panel->getChild<QDUICtrl>("plain")->hasFocus());
}
