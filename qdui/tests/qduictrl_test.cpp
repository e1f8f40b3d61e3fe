#include <gtest/gtest.h>

#include "qduictrl.h"
#include "qdview.h"

TEST(QDUICtrlTest, TransparencyFollowsTheTypeAndTheDrawContext)
{
    QDUICtrl::Params p;
    p.name = "ctrl";
    QDUICtrl ctrl(p);
    EXPECT_EQ(QDUICtrl::TRANSPARENCY_CONTEXT, ctrl.getTransparencyType());

    const float saved_active = QDUICtrl::sActiveControlTransparency;
    const float saved_inactive = QDUICtrl::sInactiveControlTransparency;
    QDUICtrl::sActiveControlTransparency = 0.8f;
    QDUICtrl::sInactiveControlTransparency = 0.6f;

    struct Case
    {
        int type;
        float expected;
    };
    const Case cases[] = {
        {QDUICtrl::TRANSPARENCY_CONTEXT, 0.25f}, {QDUICtrl::TRANSPARENCY_ACTIVE, 0.8f},
        {QDUICtrl::TRANSPARENCY_INACTIVE, 0.6f}, {QDUICtrl::TRANSPARENCY_FADING, 0.3f},
        {7, 0.0f},
    };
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
