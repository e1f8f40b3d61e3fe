#include "qdbutton.h"

#include <cstdlib>
#include <fstream>

#include "qdcontrol.h"
#include "qdfloater.h"
#include "qdfloaterreg.h"
#include "qdfloaterview.h"
#include "qdlogcapture.h"
#include "qdmortician.h"
#include "qdui.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

namespace
{

class ButtonFloaterToggleTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        QDControlGroup& config = qdtest::UIRoot::config();
        for (const auto& [name, value] :
             {std::pair{"UIFloaterCloseBoxSize", 16}, std::pair{"UICloseBoxFromTop", 5},
              std::pair{"UIMinimizedWidth", 160}, std::pair{"SnapMargin", 10}})
        {
            if (!config.controlExists(name))
            {
                config.declareS32(name, value, "test", QDControlVariable::PERSIST_NO);
            }
        }
        QDFloaterView::Params p;
        p.name = "Floater View";
        p.rect = QDRectBase<int>(0, HEIGHT, WIDTH, 0);
        p.mouse_opaque = false;
        gFloaterView = new QDFloaterView(p);
        root()->addChild(gFloaterView);
        QDFloater::sQuitting = false;

        const std::string path = std::string(std::getenv("HOME")) + "/toggled.xml";
        std::ofstream(path)
            << "<floater name=\"toggled\" title=\"Toggled\" width=\"120\" height=\"80\" left=\"100\" "
               "bottom=\"100\" positioning=\"specified\" save_visibility=\"true\"/>";
        QDFloaterReg::add("toggled", path, [](const QDSD& key) { return new QDFloater(key); });
    }

    void TearDown() override
    {
        QDFloaterReg::clear();
        UIFixture::TearDown();
        QDMortician::updateClass();
        gFloaterView = nullptr;
    }
};

TEST_F(ButtonFloaterToggleTest, ButtonFollowsTheFloatersVisibility)
{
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
    QDButton::toggleFloaterAndSetToggleState(&button, QDSD("toggled"));
    EXPECT_TRUE(QDFloaterReg::instanceVisible("toggled"));
    EXPECT_TRUE(button.getToggleState());

    QDUICtrl::Params cp;
    cp.name = "plain";
    QDUICtrl plain(cp);
    QDButton::toggleFloaterAndSetToggleState(&plain, QDSD("toggled"));
    EXPECT_FALSE(QDFloaterReg::instanceVisible("toggled"));
    // Binding a control that is not a button does nothing.
    QDButton::setFloaterToggle(&plain, QDSD("toggled"));
    EXPECT_EQ(plain.getControlVariable(), nullptr);

    // No help handler: a warning names the missing topic.
    qdtest::LogCapture log;
    QDButton::showHelp(&button, QDSD());
    EXPECT_TRUE(log.contains("UnableToFindHelpTopic"));
}

} // namespace
