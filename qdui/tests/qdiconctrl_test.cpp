/*
 * Builds each icon straight from a parameter block, with no UI root, and checks how its value
 * moves between an image name and an id, and which mix of its two flags lets it take a hover.
 */
#include "qdiconctrl.h"

#include "qduuid.h"

#include <gtest/gtest.h>

namespace
{

QDIconCtrl::Params iconParams(bool interactable)
{
    QDIconCtrl::Params p;
    p.name = "icon";
    p.rect = QDRectBase<int>(0, 16, 16, 0);
    p.image_name = "Inv_Object";
    p.interactable = interactable;
    return p;
}

TEST(IconCtrlTest, ValueNamesTheImageAndIdTextBecomesAnId)
{
    QDIconCtrl icon(iconParams(false));
    EXPECT_EQ(icon.getValue().asString(), "Inv_Object");
    EXPECT_EQ(icon.getImageName(), "Inv_Object");

    const std::string id = "01234567-89ab-cdef-0123-456789abcdef";
    // Text in the form of an id is stored as an id, which leaves no image name to report; the text
    // set after it turns the value back into a string.
    icon.setValue(QDSD(id));
    EXPECT_TRUE(icon.getValue().isUUID());
    EXPECT_EQ(icon.getValue().asUUID(), QDUUID(id));
    EXPECT_EQ(icon.getImageName(), "");

    icon.setValue(QDSD("not-an-id"));
    EXPECT_TRUE(icon.getValue().isString());
    EXPECT_EQ(icon.getImageName(), "not-an-id");
}

TEST(IconCtrlTest, OnlyAnEnabledInteractableIconTakesTheHover)
{
    struct Case
    {
        bool interactable, enabled, handled;
    };
    for (const Case& c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}})
    {
        QDIconCtrl icon(iconParams(c.interactable));
        // The point hovered, (4, 4), is inside the 16 by 16 rectangle, so the outcome depends on
        // the two flags alone.
        icon.setEnabled(c.enabled);
        // Otherwise the hover goes on as a plain view's: no child takes it.
        EXPECT_EQ(icon.handleHover(4, 4, 0), c.handled) << c.interactable << c.enabled;
    }
}

} // namespace
