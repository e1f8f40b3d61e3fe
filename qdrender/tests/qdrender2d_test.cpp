// The font header comes first so that this file fails to build when the
// header stops bringing in what its inline users need.
#include "qdfontgl.h"

#include <gtest/gtest.h>

TEST(QDRender2DTest, ImageLookupsWithoutProviderGiveNull)
{
    QDRender2D::resetProvider();
    EXPECT_TRUE(QDRender2D::getUIImage("checkbox_off.png").isNull());
    EXPECT_TRUE(QDRender2D::getUIImage("").isNull());
    EXPECT_TRUE(QDRender2D::getUIImageByID(QDUUID()).isNull());
}
