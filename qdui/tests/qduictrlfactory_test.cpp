/*
 * Checks that parameters set in code win over the template defaults when the factory creates a
 * button. Each way of giving the follow flags gets its own button, which is then clicked to show
 * that the callback from the same parameters survived as well.
 */
#include "qduictrlfactory.h"

#include "qdbutton.h"
#include "qdtestimages.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace
{

constexpr std::uint32_t RIGHT_BOTTOM = QDView::FOLLOWS_RIGHT | QDView::FOLLOWS_BOTTOM;

class UICtrlFactoryTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, with the image provider installed
        // in between.
        UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        qdtest::SolidImageProvider::install();
        // Template defaults are read once per factory: a fresh one reads the
        // source skin, whatever skin an earlier test left it with.
        QDUICtrlFactory::deleteSingleton();
    }

    void TearDown() override
    {
        qdtest::SolidImageProvider::uninstall();
        UIFixture::TearDown();
    }
};

TEST_F(UICtrlFactoryTest, FollowsAndCallbacksSetInCodeSurviveTheTemplateDefaults)
{
    struct Case
    {
        const char* how;
        std::function<void(QDButton::Params&)> give;
        std::uint32_t follows;
    };
    const Case cases[] = {
        {"not given: the template's", [](QDButton::Params&) {}, QDView::FOLLOWS_LEFT | QDView::FOLLOWS_TOP},
        {"flags", [](QDButton::Params& p) { p.follows.flags = RIGHT_BOTTOM; }, RIGHT_BOTTOM},
        {"no flags", [](QDButton::Params& p) { p.follows.flags = QDView::FOLLOWS_NONE; },
         QDView::FOLLOWS_NONE},
        {"whole value",
         [](QDButton::Params& p)
         {
             QDView::Follows follows;
             follows.flags = RIGHT_BOTTOM;
             p.follows = follows;
         },
         RIGHT_BOTTOM},
        {"keywords", [](QDButton::Params& p) { p.follows.string = "right|bottom"; }, RIGHT_BOTTOM},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        int clicks = 0;
        QDButton::Params params;
        params.name = "button";
        // Left 10, top 30, right 110, bottom 10, so the click at 50,20 falls inside the button.
        params.rect = QDRectBase<int>(10, 30, 110, 10);
        // The counter is declared inside the loop, so each button has to reach exactly one click
        // by itself.
        params.click_callback.function = [&clicks](QDUICtrl*, const QDSD&) { ++clicks; };
        c.give(params);

        std::unique_ptr<QDButton> button(QDUICtrlFactory::create<QDButton>(params, root()));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->getFollows(), c.follows);
        mouseDown(50, 20);
        mouseUp(50, 20);
        EXPECT_EQ(clicks, 1);
        // The root holds the button as a child while the unique_ptr owns it; detaching it first
        // keeps the root from pointing at a deleted view.
        root()->removeChild(button.get());
    }
}

} // namespace
