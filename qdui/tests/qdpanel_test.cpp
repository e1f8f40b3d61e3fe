/*
 * Runs XUI text and skin files through the control factory and checks the panels that come out,
 * from template defaults and borders to callbacks and export. The fixture writes a small skin into
 * a temporary home, and its build() parses a string and hands the node to the factory under a
 * shared root view. The colour table, callback registries and usage counters live outside the
 * fixture, so tests set or clear what they depend on before reading it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qddir.h"
#include "qdlogcapture.h"
#include "qdpanel.h"
#include "qdtemphome.h"
#include "qduicolortable.h"
#include "qduictrlfactory.h"
#include "qduiusage.h"

namespace
{
QDXMLNodePtr parse(const std::string& text)
{
    QDXMLNodePtr root;
    EXPECT_TRUE(QDXMLNode::parseBuffer(text.data(), static_cast<std::uint32_t>(text.size()), root, nullptr));
    return root;
}

class QDPanelTest : public qdtest::TempHomeFileTest
{
protected:
    // The skin files are written before a new factory can read them, and the old factory is
    // dropped before a test builds its panels; otherwise defaults cached from an earlier skin
    // would be used.
    void SetUp() override
    {
        gDirUtilp->initAppDirs("Vantomere", path("app"));
        std::filesystem::create_directories(path("app/skins/default/xui/en/widgets"));
        // These become the defaults of a panel that does not set the attribute itself. The first
        // test reads the 0.1 0.2 0.3 colour back from a panel that gives no alpha colour.
        writeFile("app/skins/default/xui/en/widgets/panel.xml",
                  "<panel name=\"panel\" bg_alpha_color=\"0.1 0.2 0.3 1\" min_width=\"7\"/>\n");
        writeFile("app/skins/default/xui/en/panel_referenced.xml",
                  "<panel name=\"referenced\" width=\"50\" height=\"40\" help_topic=\"from_file\">"
                  "<view name=\"from_file_child\"/></panel>\n");
        writeFile("app/skins/default/xui/en/not_a_panel.xml",
                  "<view name=\"plain\" width=\"5\" height=\"5\"/>\n");
        gDirUtilp->setSkinFolder("default", "en");
        // Template defaults are read once per factory: a fresh one reads this skin.
        QDUICtrlFactory::deleteSingleton();
        mRoot = std::make_unique<QDView>(rootParams());
    }

    static QDView::Params rootParams()
    {
        QDView::Params p;
        p.name = "root";
        p.rect = QDRectBase<int>(0, 200, 300, 0);
        return p;
    }

    // The new view is parented to mRoot. The cast gives null both when nothing was built and when
    // the result is not a panel.
    QDPanel* build(const std::string& xml)
    {
        QDXMLNodePtr node = parse(xml);
        QDView* view = QDUICtrlFactory::getInstance()->createFromXML(
            node, mRoot.get(), "test.xml", QDDefaultChildRegistry::instance(), QDXMLNodePtr());
        return dynamic_cast<QDPanel*>(view);
    }

    std::unique_ptr<QDView> mRoot;
};
} // namespace

TEST_F(QDPanelTest, BuildsATreeFromXUIWithStringsAndTemplateDefaults)
{
    QDUIColorTable::getInstance()->setColor("PanelTestColor", QDColor4(0.f, 1.f, 0.f, 1.f));
    qdtest::LogCapture log;
    QDPanel* panel = build("<Panel name=\"main\" left=\"10\" bottom=\"20\" width=\"100\" height=\"80\""
                           " background_visible=\"true\" bg_opaque_color=\"PanelTestColor\" follows=\"all\">"
                           "<string name=\"greeting\">Hello [WHO]</string>"
                           "<view name=\"first\" width=\"30\" height=\"10\" left=\"0\" top=\"0\"/>"
                           "<panel name=\"inner\" width=\"40\" height=\"20\"><view name=\"deep\"/></panel>"
                           "<gizmo name=\"unknown\"/>"
                           "</Panel>");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getParent(), mRoot.get());
    EXPECT_EQ(panel->getName(), "main");
    // Left 10 plus width 100 gives right 110, and bottom 20 plus height 80 gives top 100.
    EXPECT_EQ(panel->getRect(), QDRectBase<int>(10, 100, 110, 20));
    EXPECT_EQ(panel->getFollows(), 0x33u);
    EXPECT_TRUE(panel->getFromXUI());
    EXPECT_TRUE(panel->getBackgroundVisible());
    // The background is visible but not opaque, so the alpha colour applies. It comes from the
    // skin's panel.xml because the XUI sets just the opaque one.
    EXPECT_EQ(panel->getBackgroundColor().get(), QDColor4(0.1f, 0.2f, 0.3f, 1.f));
    EXPECT_NE(panel->findChildView("deep"), nullptr);
    EXPECT_EQ(panel->findChildView("first")->getParent(), panel);
    EXPECT_EQ(panel->getString("greeting"), "Hello [WHO]");
    QDStringUtil::format_map_t args;
    args["WHO"] = "you";
    EXPECT_EQ(panel->getString("greeting", args), "Hello you");
    EXPECT_TRUE(log.contains("Could not create widget named gizmo"));
    // inner is the one control counted: first is a plain view, gizmo was never made, and deep is a
    // view inside inner.
    EXPECT_EQ(panel->getCtrlList().size(), 1u);

    QDPanel* opaque =
        build("<panel name=\"o\" background_opaque=\"true\" bg_opaque_color=\"PanelTestColor\"/>");
    EXPECT_EQ(opaque->getBackgroundColor().get(), QDColor4(0.f, 1.f, 0.f, 1.f));

    // The first XUI child sits at the parent's top in top-left terms it was given.
    const QDView* first = panel->findChildView("first");
    EXPECT_EQ(first->getRect().mTop, 0);
}

TEST_F(QDPanelTest, BorderFromTheUnnamedBlock)
{
    QDPanel* panel = build("<panel name=\"framed\" width=\"40\" height=\"30\" border=\"true\""
                           " border_thickness=\"2\" bevel_style=\"bright\"/>");
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->getBorder(), nullptr);
    EXPECT_EQ(panel->getBorder()->getParent(), panel);
    EXPECT_EQ(panel->getBorder()->getBorderWidth(), 2);
    EXPECT_EQ(panel->getBorder()->getBevel(), QDViewBorder::BEVEL_BRIGHT);
    EXPECT_EQ(panel->getBorder()->getRect(), QDRectBase<int>(0, 30, 40, 0));
    EXPECT_EQ(build("<panel name=\"plain\"/>")->getBorder(), nullptr);
}

TEST_F(QDPanelTest, MissingChildrenGetDummiesOfTheirType)
{
    QDPanel* panel = build("<panel name=\"p\"/>");
    qdtest::LogCapture log;
    // A failed lookup returns a usable panel instead of null. The second lookup must return the
    // same pointer, which is why the message is logged once for two calls.
    QDPanel* dummy = panel->getChild<QDPanel>("nowhere");
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(panel->getChild<QDPanel>("nowhere"), dummy);
    EXPECT_EQ(log.count("Making dummy"), 1u);
    EXPECT_EQ(dummy->getName(), "nowhere");
}

TEST_F(QDPanelTest, FilesReferencedAndRefused)
{
    // Attributes on the referencing tag win over those in the file, so help_topic is own and not
    // from_file, while the file's child is still built.
    QDPanel* with_file =
        build("<panel name=\"outer\" filename=\"panel_referenced.xml\" help_topic=\"own\"/>");
    ASSERT_NE(with_file, nullptr);
    EXPECT_EQ(with_file->getHelpTopic(), "own");
    EXPECT_NE(with_file->findChildView("from_file_child"), nullptr);

    qdtest::LogCapture log;
    // One panel goes through two failed loads and then a good one, which shows that a refusal
    // leaves it fit for another try.
    QDPanel standalone;
    EXPECT_FALSE(standalone.buildFromFile("not_a_panel.xml"));
    EXPECT_TRUE(log.contains("Root node should be named panel in : not_a_panel.xml"));
    EXPECT_FALSE(standalone.buildFromFile("missing.xml"));
    EXPECT_TRUE(log.contains("Couldn't parse panel from: missing.xml"));
    EXPECT_TRUE(standalone.buildFromFile("panel_referenced.xml"));
    EXPECT_EQ(standalone.getRect().getWidth(), 50);

    EXPECT_EQ(QDUICtrlFactory::createFromFile<QDPanel>("not_a_panel.xml", mRoot.get()), nullptr);
    EXPECT_TRUE(log.contains("instead of expected type"));
    EXPECT_EQ(QDUICtrlFactory::getInstance()->getCurFileName(), "");
}

TEST_F(QDPanelTest, HostileNestingIsBoundedAndUnknownClassesWarn)
{
    // Makes 200 panels nested in one another, n0 outermost and n199 innermost, deeper than the
    // factory will follow. The outer part is still built and returned; levels past the limit are
    // dropped with a log message.
    std::string xml;
    for (int i = 0; i < 200; ++i)
    {
        xml += "<panel name=\"n" + std::to_string(i) + "\">";
    }
    for (int i = 0; i < 200; ++i)
    {
        xml += "</panel>";
    }
    qdtest::LogCapture log;
    QDPanel* outer = build(xml);
    ASSERT_NE(outer, nullptr);
    EXPECT_TRUE(log.contains("are not built"));
    EXPECT_EQ(outer->findChildView("n199"), nullptr);

    QDPanel* classed = build("<panel name=\"c\" class=\"no_such_class\"/>");
    ASSERT_NE(classed, nullptr);
    EXPECT_TRUE(log.contains("Panel class \"no_such_class\" not registered."));
}

namespace
{
// Registers its handler in the constructor, so the name can be found by the time the factory
// builds the child controls. Calls are kept as control name, colon, value.
class ActionPanel : public QDPanel
{
public:
    ActionPanel()
    {
        getCommitCallbackRegistrar().add("Test.Action", [this](QDUICtrl* ctrl, const QDSD& value)
                                         { mCalls.push_back(ctrl->getName() + ":" + value.asString()); });
    }
    std::vector<std::string> mCalls;
};

QDPanelInjector<ActionPanel> sInjectActionPanel("test_action_panel");
} // namespace

TEST_F(QDPanelTest, CommitCallbacksNamedInXUIResolveThroughThePanelsRegistrar)
{
    QDUICtrl::CommitCallbackRegistry::instance().defaultRegistrar().add(
        "Test.Init", [](QDUICtrl* ctrl, const QDSD& value) { ctrl->setValue(value); });
    qdtest::LogCapture log;
    // ok has no parameter, so its handler gets the control's own value. fixed passes the parameter
    // x instead, and its init callback has already set its value to 7 when the build returns. lost
    // names a function that is not registered, which is logged and leaves it without a handler.
    QDPanel* panel =
        build("<panel name=\"p\" class=\"test_action_panel\">"
              "<ui_ctrl name=\"ok\" value=\"5\"><commit_callback function=\"Test.Action\"/></ui_ctrl>"
              "<ui_ctrl name=\"fixed\"><commit_callback function=\"Test.Action\" parameter=\"x\"/>"
              "<init_callback function=\"Test.Init\" parameter=\"7\"/></ui_ctrl>"
              "<ui_ctrl name=\"lost\"><commit_callback function=\"Test.Nowhere\"/></ui_ctrl>"
              "</panel>");
    ActionPanel* actions = dynamic_cast<ActionPanel*>(panel);
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(log.contains("No callback found for: 'Test.Nowhere' in control: lost"));

    QDUIUsage::getInstance()->clear();
    panel->getChild<QDUICtrl>("ok")->onCommit();
    QDUICtrl* fixed = panel->getChild<QDUICtrl>("fixed");
    EXPECT_EQ(fixed->getValue().asString(), "7");
    fixed->onCommit();
    panel->getChild<QDUICtrl>("lost")->onCommit();
    // fixed reports x although its value is 7, since a parameter takes the place of the value.
    // lost adds no entry.
    EXPECT_EQ(actions->mCalls, (std::vector<std::string>{"ok:5", "fixed:x"}));
    EXPECT_EQ(QDUIUsage::getInstance()->asQDSD()["commands"]["Test_Action"].asInteger(), 2);

    // Outside the panel's build its callbacks are not visible.
    EXPECT_EQ(QDUICtrl::CommitCallbackRegistry::instance().getValue("Test.Action"), nullptr);
}

TEST_F(QDPanelTest, LocatePlaceholdersAndExportOfWhatDiffersFromDefaults)
{
    QDXMLNodePtr node = parse("<locate name=\"spot\" width=\"12\" height=\"8\"/>");
    QDXMLNodePtr output(new QDXMLNode("", false));
    QDView* view = QDUICtrlFactory::getInstance()->createFromXML(node, mRoot.get(), "test.xml",
                                                                 QDDefaultChildRegistry::instance(), output);
    QDUICtrlLocate* locate = dynamic_cast<QDUICtrlLocate*>(view);
    ASSERT_NE(locate, nullptr);
    EXPECT_EQ(locate->getName(), "spot");
    // No tab stop is the default for this control, so the export leaves tab_stop out, whereas the
    // name was given and is written.
    EXPECT_FALSE(locate->hasTabStop());
    EXPECT_EQ(std::string(output->getNameText()), "locate");
    std::string name;
    EXPECT_TRUE(output->getAttributeString("name", name));
    EXPECT_EQ(name, "spot");
    EXPECT_FALSE(output->hasAttribute("tab_stop"));
}
