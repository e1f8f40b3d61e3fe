/*
 * Checks QDUICtrl from its building out of XUI text to its deletion: where its value comes from,
 * how its enabled and visible state follow settings, which callbacks run with which parameter, and
 * how focus and help topics are found. A plain test covers transparency; the others share a
 * fixture that turns an XML string into a live control under a test root and offers two settings
 * to change from outside. The settings group, the callback registries, the focus manager and the
 * transparency values outlive a single control, so the order of setting them up, building, and
 * putting them back matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qdcontrol.h"
#include "qdfocusmgr.h"
#include "qdlogcapture.h"
#include "qdpanel.h"
#include "qdtabcontainer.h"
#include "qduictrlfactory.h"
#include "qduictrl.h"
#include "qduifixture.h"
#include "qdview.h"

TEST(QDUICtrlTest, TransparencyFollowsTheTypeAndTheDrawContext)
{
    QDUICtrl::Params p;
    p.name = "ctrl";
    QDUICtrl ctrl(p);
    EXPECT_EQ(QDUICtrl::TRANSPARENCY_CONTEXT, ctrl.getTransparencyType());

    // These values are static and shared by all controls, so they are kept here and put back after
    // the loop. The loop uses EXPECT, not ASSERT, so a failing row still reaches the restoring
    // lines.
    const float saved_active = QDUICtrl::sActiveControlTransparency;
    const float saved_inactive = QDUICtrl::sInactiveControlTransparency;
    QDUICtrl::sActiveControlTransparency = 0.8f;
    QDUICtrl::sInactiveControlTransparency = 0.6f;

    struct Case
    {
        int type;
        float expected;
    };
    // With active 0.8 and inactive 0.6, the fading type gives 0.3, half the inactive value. The
    // context type takes the product of the two draw contexts below, 0.5 * 0.5 = 0.25, which
    // leaves the other types alone. The number 7 matches none of the types above it and yields 0.
    const Case cases[] = {
        {QDUICtrl::TRANSPARENCY_CONTEXT, 0.25f}, {QDUICtrl::TRANSPARENCY_ACTIVE, 0.8f},
        {QDUICtrl::TRANSPARENCY_INACTIVE, 0.6f}, {QDUICtrl::TRANSPARENCY_FADING, 0.3f},
        {7, 0.0f},
    };
    // Both contexts must stay alive through the loop, since the context type reads whatever
    // nesting is in force at the moment of the call.
    QDViewDrawContext outer(0.5f);
    QDViewDrawContext inner(0.5f);
    for (const Case& c : cases)
    {
        ctrl.setTransparencyType(static_cast<QDUICtrl::ETypeTransparency>(c.type));
        EXPECT_FLOAT_EQ(c.expected, ctrl.getCurrentTransparency()) << c.type;
    }
    QDUICtrl::sActiveControlTransparency = saved_active;
    QDUICtrl::sInactiveControlTransparency = saved_inactive;
}

namespace
{
// Gives its tests two integer settings with known start values, 7 and 0, and a shortcut for
// building controls from XML.
class QDUICtrlXUITest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        QDControlGroup& config = qdtest::UIRoot::config();
        for (const char* name : {"CtrlTestValue", "CtrlTestFlag"})
        {
            // The settings group is kept from one test to the next, so a setting is declared just
            // once and afterwards has its value reset below.
            if (!config.controlExists(name))
            {
                config.declareS32(name, 0, "", QDControlVariable::PERSIST_NO);
            }
        }
        value()->setValue(QDSD(7), false);
        flag()->setValue(QDSD(0), false);
    }

    // Hands out a plain pointer that owns nothing; SetUp has declared the setting before a test
    // body can ask for it.
    static QDControlVariable* value() { return qdtest::UIRoot::config().getControl("CtrlTestValue").get(); }
    static QDControlVariable* flag() { return qdtest::UIRoot::config().getControl("CtrlTestFlag").get(); }

    // The cast gives null both when no view was built and when the view is of another type, which
    // is why callers check the result before using it.
    QDUICtrl* build(const std::string& xml) { return dynamic_cast<QDUICtrl*>(buildFromXUI(xml)); }
};

// Filled by the Test.Record callback as "control name:parameter". It lives at file level so that a
// lambda without captures can reach it, and the test that uses it clears it first.
std::vector<std::string> sCalls;
} // namespace

TEST_F(QDUICtrlXUITest, ValueComesFromTheBoundSettingElseTheAttribute)
{
    struct Case
    {
        const char* xml;
        QDSD expected;
        bool bound;
        bool warns;
    };
    // The third row has both sources: the setting's 7 wins over the attribute's 5. An empty
    // control_name counts as no binding and stays quiet, while a name with no setting behind it
    // leaves the control unbound, with an empty value and one warning.
    const Case cases[] = {
        {"<ui_ctrl name=\"c\" value=\"5\"/>", QDSD("5"), false, false},
        {"<ui_ctrl name=\"c\" initial_value=\"6\"/>", QDSD("6"), false, false},
        {"<ui_ctrl name=\"c\" value=\"5\" control_name=\"CtrlTestValue\"/>", QDSD(7), true, false},
        {"<ui_ctrl name=\"c\" control_name=\"\"/>", QDSD(), false, false},
        {"<ui_ctrl name=\"c\" control_name=\"NoSuchSetting\"/>", QDSD(), false, true},
    };
    for (const Case& c : cases)
    {
        // Made before the control, so that it catches warnings raised while building, and anew for
        // each row, so that the count belongs to that row alone.
        qdtest::LogCapture log;
        QDUICtrl* ctrl = build(c.xml);
        ASSERT_NE(nullptr, ctrl) << c.xml;
        // Compared as text because an attribute arrives as the string "5" while the setting holds
        // the integer 7.
        EXPECT_EQ(c.expected.asString(), ctrl->getValue().asString()) << c.xml;
        EXPECT_EQ(c.bound, ctrl->getControlVariable() != nullptr) << c.xml;
        EXPECT_EQ(c.warns ? 1u : 0u,
                  log.count("Failed to assign control variable to c: control NoSuchSetting does not exist."))
            << c.xml;
    }

    // The bound control follows the setting, and writes back as its saved value.
    QDUICtrl* bound = build("<ui_ctrl name=\"b\" control_name=\"CtrlTestValue\"/>");
    // From here the value travels both ways: 9 set on the setting shows up in the control, then 11
    // given to the control lands in the setting and is read back from both.
    value()->setValue(QDSD(9), false);
    EXPECT_EQ(9, bound->getValue().asInteger());
    EXPECT_TRUE(bound->setControlValue(QDSD(11)));
    EXPECT_EQ(11, value()->getSaveValue().asInteger());
    EXPECT_EQ(11, bound->getValue().asInteger());
    // Unbinding cuts both directions. The refused 12 and the setting's later 13 both leave the
    // control at 11, the last value it had while bound.
    bound->removeControlVariable();
    EXPECT_FALSE(bound->setControlValue(QDSD(12)));
    value()->setValue(QDSD(13), false);
    EXPECT_EQ(11, bound->getValue().asInteger());
}

TEST_F(QDUICtrlXUITest, EnabledAndVisibilityFollowTheirSettings)
{
    struct Case
    {
        const char* attribute;
        bool enabled_when_off;
        bool visible_when_off;
    };
    // The expected states are those with the flag at 0. Just two kinds start off: enabled_control
    // disables and visibility_control hides. The spellings "visiblity" and "invisiblity" are
    // accepted as well and must behave like the correct ones.
    const Case cases[] = {
        {"enabled_control", false, true},
        {"disabled_control", true, true},
        {"visibility_control", true, false},
        {"visiblity_control", true, false},
        {"invisibility_control", true, true},
        {"invisiblity_control", true, true},
    };
    for (const Case& c : cases)
    {
        // The previous row left the flag at 1, so it goes back to 0 before the next control is
        // built and takes its first state from it.
        flag()->setValue(QDSD(0), false);
        const std::string xml = std::string("<ui_ctrl name=\"c\" enabled=\"true\" visible=\"true\" ") +
                                c.attribute + "=\"CtrlTestFlag\"/>";
        QDUICtrl* ctrl = build(xml);
        ASSERT_NE(nullptr, ctrl) << xml;
        EXPECT_EQ(c.enabled_when_off, ctrl->getEnabled()) << xml;
        EXPECT_EQ(c.visible_when_off, ctrl->getVisible()) << xml;
        flag()->setValue(QDSD(1), false);
        // Tells the two groups apart by name: "enabled_control" and "disabled_control" contain
        // "abled", the visibility names do not. For disabled_control, enabled goes from true at 0
        // to false at 1, while visible stays true throughout.
        const bool flips_enabled = std::string(c.attribute).find("abled") != std::string::npos;
        EXPECT_EQ(flips_enabled ? !c.enabled_when_off : true, ctrl->getEnabled()) << xml;
        EXPECT_EQ(flips_enabled ? true : !c.visible_when_off, ctrl->getVisible()) << xml;
    }

    // A missing setting warns and leaves the attribute's state.
    qdtest::LogCapture log;
    // The attribute says false here, so a control that fell back to being enabled would be
    // noticed.
    QDUICtrl* ctrl = build("<ui_ctrl name=\"m\" enabled=\"false\" enabled_control=\"NoSuchSetting\"/>");
    EXPECT_FALSE(ctrl->getEnabled());
    EXPECT_TRUE(log.contains("Failed to assign 'enabled' control variable to m: control NoSuchSetting does "
                             "not exist."));

    // Once the control is gone, a change of its setting reaches nothing.
    root()->removeChild(ctrl);
    deleteView(ctrl);
    QDUICtrl* watched = build("<ui_ctrl name=\"w\" enabled_control=\"CtrlTestFlag\"/>");
    root()->removeChild(watched);
    deleteView(watched);
    // The loop above left the flag at 1, so this is a real change that notifies whoever still
    // listens. No value is compared: the step holds if the deleted control is not called.
    flag()->setValue(QDSD(0), false);
}

TEST_F(QDUICtrlXUITest, CallbacksResolvedByNameWithTheirParameters)
{
    QDUICtrl::CommitCallbackRegistry::ScopedRegistrar commits;
    QDUICtrl::EnableCallbackRegistry::ScopedRegistrar checks;
    // The scopes go in before building because names in the XML are looked up while the control is
    // built.
    QDUICtrl::CommitCallbackRegistry::instance().pushScope(&commits);
    QDUICtrl::EnableCallbackRegistry::instance().pushScope(&checks);
    sCalls.clear();
    commits.add("Test.Record", [](QDUICtrl* ctrl, const QDSD& param)
                { sCalls.push_back(ctrl->getName() + ":" + param.asString()); });
    checks.add("Test.Accept", [](QDUICtrl*, const QDSD& value) { return value.asString() != "bad"; });

    qdtest::LogCapture log;
    QDUICtrl* ctrl = build("<ui_ctrl name=\"c\" value=\"v\">"
                           "<ui_ctrl.commit_callback function=\"Test.Record\" parameter=\"fixed\"/>"
                           "<ui_ctrl.validate_callback function=\"Test.Accept\"/>"
                           "<ui_ctrl.init_callback function=\"Test.Record\" userdata=\"init\"/>"
                           "<ui_ctrl.mouseenter_callback function=\"Test.Record\"/>"
                           "<ui_ctrl.mouseleave_callback function=\"Test.Record\" parameter=\"left\"/>"
                           "</ui_ctrl>");
    ASSERT_NE(nullptr, ctrl);
    // The init callback has already run when build() returns. Its parameter came from "userdata",
    // which serves the same purpose here as "parameter" does in the other callbacks.
    EXPECT_EQ((std::vector<std::string>{"c:init"}), sCalls);
    EXPECT_EQ("Test.Record", ctrl->getFunctionName());

    ctrl->setValue(QDSD("committed"));
    ctrl->onCommit();
    ctrl->onMouseEnter(1, 1, 0);
    ctrl->onMouseLeave(1, 1, 0);
    // A parameter given in the XML wins over the control's value: the commit passes "fixed"
    // although the value is "committed". The mouseenter callback has no parameter, so it receives
    // the current value, and mouseleave passes "left".
    EXPECT_EQ((std::vector<std::string>{"c:init", "c:fixed", "c:committed", "c:left"}), sCalls);

    // Every validator is asked; all must accept.
    ASSERT_NE(nullptr, ctrl->getValidateSignal());
    EXPECT_TRUE((*ctrl->getValidateSignal())(ctrl, QDSD("good")));
    int asked = 0;
    // This validator joins the one from the XML instead of replacing it. For "bad" the first one
    // refuses, yet the counter still goes from 0 to 1, so a refusal does not stop the round.
    ctrl->setValidateBeforeCommit([&asked](const QDSD&) { ++asked; return true; });
    EXPECT_FALSE((*ctrl->getValidateSignal())(ctrl, QDSD("bad")));
    EXPECT_EQ(1, asked);

    // Unknown names: a commit warns once at build time, an enable or init name is silent.
    QDUICtrl* unknown = build("<ui_ctrl name=\"u\">"
                              "<ui_ctrl.commit_callback function=\"Test.Missing\"/>"
                              "<ui_ctrl.validate_callback function=\"Test.Missing\"/>"
                              "<ui_ctrl.init_callback function=\"Test.Missing\"/>"
                              "</ui_ctrl>");
    // Committing without a resolved function does nothing and adds no second warning to the one
    // from the build.
    unknown->onCommit();
    EXPECT_EQ(1u, log.count("No callback found for: 'Test.Missing' in control: u"));
    // A validator whose name was not found does not block anything: even "bad" is accepted.
    EXPECT_TRUE((*unknown->getValidateSignal())(unknown, QDSD("bad")));
    QDUICtrl* empty = build("<ui_ctrl name=\"e\"><ui_ctrl.commit_callback function=\"\"/></ui_ctrl>");
    empty->onCommit();
    EXPECT_EQ(0u, log.count("in control: e"));

    // The registrars are local objects, so the registries have to let go of them before this
    // function ends.
    QDUICtrl::CommitCallbackRegistry::instance().popScope(&commits);
    QDUICtrl::EnableCallbackRegistry::instance().popScope(&checks);
}

TEST_F(QDUICtrlXUITest, MouseSignalsFireWhetherOrNotTheViewHandledTheEvent)
{
    QDUICtrl* ctrl = build("<ui_ctrl name=\"c\" left=\"10\" bottom=\"10\" width=\"20\" height=\"20\"/>");
    ASSERT_NE(nullptr, ctrl);
    std::vector<std::string> seen;
    // The returned lambda copies the label but refers to "seen", so that vector has to outlive the
    // events sent below.
    auto record = [&seen](const char* what)
    {
        return [&seen, what](QDUICtrl*, std::int32_t x, std::int32_t y, MASK)
        { seen.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y)); };
    };
    ctrl->setMouseDownCallback(record("down"));
    ctrl->setMouseUpCallback(record("up"));
    ctrl->setRightMouseDownCallback(record("rdown"));
    ctrl->setRightMouseUpCallback(record("rup"));
    ctrl->setDoubleClickCallback(record("double"));
    // Injected clicks use root coordinates and arrive in the control's own: with its corner at
    // 10,10, the point 15,16 becomes 5,6. The handlers called directly further down are given
    // local points, which pass through unchanged.
    mouseDown(15, 16);
    mouseUp(15, 16);
    ctrl->handleRightMouseDown(1, 2, 0);
    ctrl->handleRightMouseUp(1, 2, 0);
    ctrl->handleDoubleClick(3, 4, 0);
    EXPECT_EQ((std::vector<std::string>{"down 5,6", "up 5,6", "rdown 1,2", "rup 1,2", "double 3,4"}), seen);
}

TEST_F(QDUICtrlXUITest, FocusChromeTopControlAndSharedModels)
{
    QDUICtrl* outer = build("<ui_ctrl name=\"outer\" chrome=\"true\">"
                            "<ui_ctrl name=\"inner\" requests_front=\"true\"/><ui_ctrl name=\"back\"/>"
                            "</ui_ctrl>");
    ASSERT_NE(nullptr, outer);
    QDUICtrl* inner = outer->getChild<QDUICtrl>("inner");
    QDUICtrl* back = outer->getChild<QDUICtrl>("back");
    // Only the outer control was marked as chrome; the inner one takes it from its ancestor.
    EXPECT_TRUE(inner->getIsChrome());
    EXPECT_FALSE(outer->getParentUICtrl());
    // Asked to the front after building: the first child drawn last.
    EXPECT_EQ(inner, outer->getChildList()->front());

    back->setEnabled(false);
    // Asking for focus on a disabled control has no effect.
    back->setFocus(true);
    EXPECT_FALSE(back->hasFocus());
    inner->setFocus(true);
    // A control counts as focused while a descendant holds the keyboard focus, and giving up focus
    // on the outer one takes it away from the inner one too.
    EXPECT_TRUE(outer->hasFocus());
    outer->setFocus(false);
    EXPECT_EQ(nullptr, gFocusMgr.getKeyboardFocus());

    // After sharing, both controls work on one model, so a value set on one is read from the
    // other.
    back->shareViewModelFrom(*inner);
    inner->setValue(QDSD("shared"));
    EXPECT_EQ("shared", back->getValue().asString());
    back->setTentative(true);
    EXPECT_TRUE(back->getTentative());

    qdtest::LogCapture log;
    // Deleting a control that is not the top one must leave the top control alone. Deleting the
    // holder itself logs a warning and clears the entry, so the focus manager is not left with a
    // dangling pointer.
    gFocusMgr.setTopCtrl(inner);
    outer->removeChild(back);
    deleteView(back);
    EXPECT_FALSE(log.contains("holding top ctrl"));
    outer->removeChild(inner);
    deleteView(inner);
    EXPECT_TRUE(log.contains("UI Control holding top ctrl deleted: inner.  Top view removed."));
    EXPECT_EQ(nullptr, gFocusMgr.getTopCtrl());
}

TEST_F(QDUICtrlXUITest, HelpTopicFromTheNearestVisiblePanel)
{
    QDView* built =
        buildFromXUI("<panel name=\"top\" help_topic=\"top_topic\">"
                     "<panel name=\"middle\">"
                     "<ui_ctrl name=\"leaf\"/>"
                     "<panel name=\"hidden\" visible=\"false\" help_topic=\"hidden_topic\"/>"
                     "<panel name=\"shown\"><panel name=\"deep\" help_topic=\"deep_topic\"/></panel>"
                     "</panel></panel>");
    ASSERT_NE(nullptr, built);
    QDUICtrl* middle = built->getChild<QDUICtrl>("middle");
    QDUICtrl* leaf = built->getChild<QDUICtrl>("leaf");
    std::string topic = "unchanged";
    // The leaf has nothing below it: the nearest panel above with a topic wins.
    EXPECT_TRUE(leaf->findHelpTopic(topic));
    EXPECT_EQ("top_topic", topic);
    // Below "middle", the first visible panel with a topic, breadth first.
    EXPECT_TRUE(middle->findHelpTopic(topic));
    EXPECT_EQ("deep_topic", topic);
    // Hiding "shown" also puts "deep" out of reach. Nothing visible below "middle" has a topic
    // then and "middle" has none itself, so the search climbs to "top".
    built->getChild<QDUICtrl>("shown")->setVisible(false);
    EXPECT_TRUE(middle->findHelpTopic(topic));
    EXPECT_EQ("top_topic", topic);

    // A hidden tab page of a shown tab container still gives its topic.
    QDView* tabbed = buildFromXUI("<panel name=\"outer\"><tab_container name=\"tabs\"/></panel>");
    ASSERT_NE(nullptr, tabbed);
    QDTabContainer* tabs = tabbed->getChild<QDTabContainer>("tabs");
    QDPanel::Params page_params;
    page_params.name = "page";
    page_params.help_topic = "page_topic";
    QDPanel* page = QDUICtrlFactory::create<QDPanel>(page_params);
    QDTabContainer::TabPanelParams tab;
    tab.panel = page;
    tab.select_tab = true;
    tabs->addTabPanel(tab);
    page->setVisible(false);
    EXPECT_TRUE(static_cast<QDUICtrl*>(tabbed)->findHelpTopic(topic));
    EXPECT_EQ("page_topic", topic);

    QDUICtrl* lone = build("<ui_ctrl name=\"lone\"/>");
    // A failed search must leave the caller's string as it was, which this marker value makes
    // visible.
    topic = "unchanged";
    EXPECT_FALSE(lone->findHelpTopic(topic));
    EXPECT_EQ("unchanged", topic);
}
