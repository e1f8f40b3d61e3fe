/*
 * Tests that drive buttons which open floaters or ask for help, then check both the button and the
 * registry or help object behind it. The base fixture writes a small floater description to disk
 * and registers it under a name, and the button callbacks reach the floater through that name. The
 * help fixture adds a recording help object and a listener on notifications, so a help request
 * ends up either in the list of shown topics or in the list of raised notifications. Settings,
 * registry, notification channel and help object are shared state, so setup and teardown order
 * matters.
 */
#include "qdbutton.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qdcontrol.h"
#include "qdfloater.h"
#include "qdfloaterreg.h"
#include "qdfloaterview.h"
#include "qdfloaterviewtest.h"
#include "qdhelp.h"
#include "qdmortician.h"
#include "qdnotifications.h"
#include "qdui.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

namespace
{

// Registers a floater named "toggled" for each test. It is built from its file when something
// first asks the registry to show it, so a test starts with no visible instance.
class ButtonFloaterToggleTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        QDControlGroup& config = qdtest::UIRoot::config();
        // The settings group is shared between tests, so a setting is declared only when an
        // earlier setup has not done so already.
        for (const auto& [name, value] :
             {std::pair{"UIFloaterCloseBoxSize", 16}, std::pair{"UICloseBoxFromTop", 5},
              std::pair{"UIMinimizedWidth", 160}, std::pair{"SnapMargin", 10}})
        {
            if (!config.controlExists(name))
            {
                config.declareS32(name, value, "test", QDControlVariable::PERSIST_NO);
            }
        }
        qdtest::addFloaterView(root());
        // A static flag, so a value left by earlier code would carry over into this test.
        QDFloater::sQuitting = false;

        const std::string path = std::string(std::getenv("HOME")) + "/toggled.xml";
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file before the registry can read it.
        std::ofstream(path)
            << "<floater name=\"toggled\" title=\"Toggled\" width=\"120\" height=\"80\" left=\"100\" "
               "bottom=\"100\" positioning=\"specified\" save_visibility=\"true\"/>";
        QDFloaterReg::add("toggled", path, [](const QDSD& key) { return new QDFloater(key); });
    }

    void TearDown() override
    {
        // Floaters are dropped from the registry before the base fixture tears down the views. The
        // mortician then runs to finish deletions that were merely queued, and the global view
        // pointer is cleared last so the next test does not inherit it.
        QDFloaterReg::clear();
        UIFixture::TearDown();
        QDMortician::updateClass();
        gFloaterView = nullptr;
    }
};

TEST_F(ButtonFloaterToggleTest, ButtonFollowsTheFloatersVisibility)
{
    // With is_toggle false a click by itself does not flip the button, so its toggle state can
    // come only from the floater bound by the init callback. The button spans x 10 to 70 and y 10
    // to 30, so clicks at (20, 15) land on it.
    auto* button = dynamic_cast<QDButton*>(buildFromXUI(
        R"(<button name="open" label="Open" is_toggle="false" left="10" bottom="10" width="60" height="20">
             <button.init_callback function="Button.SetFloaterToggle" parameter="toggled"/>
           </button>)"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->getToggleState());
    mouseDown(20, 15);
    mouseUp(20, 15);
    EXPECT_TRUE(QDFloaterReg::instanceVisible("toggled"));
    EXPECT_TRUE(button->getToggleState());
    // Hidden by other means: the button follows.
    QDFloaterReg::hideInstance("toggled");
    EXPECT_FALSE(button->getToggleState());
    mouseDown(20, 15);
    mouseUp(20, 15);
    EXPECT_TRUE(QDFloaterReg::instanceVisible("toggled"));
}

TEST_F(ButtonFloaterToggleTest, ToggleFloaterSetsTheButtonAndSparesOtherControls)
{
    QDButton::Params bp;
    bp.name = "b";
    QDButton button(bp);
    // The static callback is called directly with a button that sits in no view tree, so no click
    // or layout is involved.
    QDButton::toggleFloaterAndSetToggleState(&button, QDSD("toggled"));
    EXPECT_TRUE(QDFloaterReg::instanceVisible("toggled"));
    EXPECT_TRUE(button.getToggleState());

    QDUICtrl::Params cp;
    cp.name = "plain";
    QDUICtrl plain(cp);
    // The floater is still visible from the call above, so this second toggle hides it. A control
    // that is not a button still toggles the floater; just the button part is skipped.
    QDButton::toggleFloaterAndSetToggleState(&plain, QDSD("toggled"));
    EXPECT_FALSE(QDFloaterReg::instanceVisible("toggled"));
    // Binding a control that is not a button does nothing.
    QDButton::setFloaterToggle(&plain, QDSD("toggled"));
    EXPECT_EQ(plain.getControlVariable(), nullptr);
}

// Shows topics by recording them.
class RecordingHelp : public QDHelp
{
public:
    void showTopic(const std::string& topic) override { mShown.push_back(topic); }
    std::string getURL(const std::string& topic) override { return "help:" + topic; }
    std::string defaultTopic() override { return "default"; }
    std::string preLoginTopic() override { return "pre_login"; }
    std::string f1HelpTopic() override { return "f1"; }

    std::vector<std::string> mShown;
};

// Adds the two recorders, mHelp for topics and mRaised for notification names. The help object is
// not installed here; each test installs it when needed, so the case without help can be tested
// too.
class HelpTest : public ButtonFloaterToggleTest
{
protected:
    void SetUp() override
    {
        ButtonFloaterToggleTest::SetUp();
        if (QDNotifications::instanceExists())
        {
            // Starting from a new channel keeps notifications and listeners of earlier tests out
            // of mRaised.
            QDNotifications::deleteSingleton();
        }
        // Notifications raised while the test runs, by name.
        mConnection = QDNotifications::getInstance()->connectChangedImpl(
            [this](const QDSD& payload)
            {
                // The channel also signals other changes to a notification, and counting those
                // would list one notification several times. The payload carries just an id, so
                // the name has to be looked up, and the lookup may find nothing.
                if (payload["sigtype"].asString() == "add")
                {
                    if (QDNotificationPtr n = QDNotifications::getInstance()->find(payload["id"].asUUID()))
                    {
                        mRaised.push_back(n->getName());
                    }
                }
                return false;
            });
    }

    void TearDown() override
    {
        // The help pointer refers to a member of this fixture, so it is removed before the fixture
        // dies. The listener captures this and is disconnected before the channel it listens to is
        // deleted.
        QDUI::getInstance()->setHelpImpl(nullptr);
        mConnection.disconnect();
        QDNotifications::deleteSingleton();
        ButtonFloaterToggleTest::TearDown();
    }

    RecordingHelp mHelp;
    boost::signals2::scoped_connection mConnection;
    std::vector<std::string> mRaised;
};

TEST_F(HelpTest, HelpButtonsShowTheNearestTopicOrSayTheyCannot)
{
    // The topic is set on the outer panel alone. The button and the inner panel have none, so the
    // search has to climb two levels to find "outer_topic".
    QDView* panel = buildFromXUI(R"(<panel name="outer" help_topic="outer_topic" left="0" bottom="0" width="200"
                                          height="100">
             <panel name="inner" left="0" bottom="0" width="200" height="50">
               <button name="help" label="?" left="10" bottom="10" width="30" height="20">
                 <button.commit_callback function="Button.ShowHelp"/>
               </button>
             </panel>
           </panel>)");
    ASSERT_NE(panel, nullptr);
    auto* button = dynamic_cast<QDButton*>(panel->findChildView("help", true));
    ASSERT_NE(button, nullptr);
    QDButton::Params lone;
    lone.name = "lone";
    // Has neither a topic nor a parent to inherit one from.
    QDButton without_topic(lone);

    struct Case
    {
        const char* name;
        bool with_help;
        QDUICtrl* ctrl;
        std::vector<std::string> shown;
        std::vector<std::string> raised;
    };
    // Exactly one of the two lists is filled in each case: a topic is shown when both a help
    // object and a topic exist, otherwise one notification is raised. The first case has a topic
    // but no help object, the last two the reverse.
    const Case cases[] = {
        {"no help at all", false, button, {}, {"UnableToFindHelpTopic"}},
        {"help and an ancestor's topic", true, button, {"outer_topic"}, {}},
        {"help but no topic", true, &without_topic, {}, {"UnableToFindHelpTopic"}},
        {"help but no control", true, nullptr, {}, {"UnableToFindHelpTopic"}},
    };
    for (const Case& c : cases)
    {
        mHelp.mShown.clear();
        mRaised.clear();
        QDUI::getInstance()->setHelpImpl(c.with_help ? &mHelp : nullptr);
        // The panel's button is clicked so the callback name in its XML is resolved as well. The
        // other two cases have nothing on screen to click, one of them being a null control, so
        // they call the handler directly.
        if (c.ctrl == button)
        {
            // Through the named callback, by a click.
            mouseDown(20, 20);
            mouseUp(20, 20);
        }
        else
        {
            QDButton::showHelp(c.ctrl, QDSD());
        }
        EXPECT_EQ(mHelp.mShown, c.shown) << c.name;
        EXPECT_EQ(mRaised, c.raised) << c.name;
    }
}

TEST_F(HelpTest, TheFloatersHelpButtonShowsTheFloatersTopic)
{
    const std::string path = std::string(std::getenv("HOME")) + "/helpful.xml";
    std::ofstream(path) << "<floater name=\"helpful\" title=\"Helpful\" help_topic=\"helpful_topic\" width=\"120\" "
                           "height=\"80\" left=\"20\" bottom=\"20\" positioning=\"specified\"/>";
    QDFloaterReg::add("helpful", path, [](const QDSD& key) { return new QDFloater(key); });
    QDFloater* floater = QDFloaterReg::showInstance("helpful");
    ASSERT_NE(floater, nullptr);
    auto* help_button = dynamic_cast<QDButton*>(floater->findChildView("qdfloater_help_btn", false));
    ASSERT_NE(help_button, nullptr);

    QDUI::getInstance()->setHelpImpl(&mHelp);
    help_button->onCommit();
    EXPECT_EQ(mHelp.mShown, std::vector<std::string>{"helpful_topic"});
    EXPECT_TRUE(mRaised.empty());

    // The topic is still there but the help object is gone. The recorder must keep its single
    // entry from the first commit while one notification is added.
    QDUI::getInstance()->setHelpImpl(nullptr);
    help_button->onCommit();
    EXPECT_EQ(mRaised, std::vector<std::string>{"UnableToFindHelpTopic"});
    EXPECT_EQ(mHelp.mShown.size(), 1u);
}

} // namespace
