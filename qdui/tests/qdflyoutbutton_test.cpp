/*
 * Builds a flyout button and an icon combo box from XUI text and checks what they commit and show.
 * Mouse events go in at screen coordinates, so the left, bottom, width and height in the XUI
 * decide which part of a control a press hits. The flyout test depends on its order, because each
 * step reads the commits gathered so far.
 */
#include "qdflyoutbutton.h"
#include "qdiconscombobox.h"

#include "qdfocusmgr.h"
#include "qdtestimages.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

namespace
{

class FlyoutAndIconsTest : public qdtest::SolidImageUITest
{
};

TEST_F(FlyoutAndIconsTest, ActionButtonCommitsWithoutAValueAndTheListWithOne)
{
    auto* flyout = dynamic_cast<QDFlyoutButton*>(buildFromXUI(
        R"(<flyout_button name="flyout" label="Share" allow_text_entry="true"
           left="20" bottom="150" width="100" height="20">
             <flyout_button.item label="By mail" value="mail"/>
             <flyout_button.item label="By chat" value="chat"/>
           </flyout_button>)"));
    ASSERT_NE(flyout, nullptr);
    EXPECT_EQ(flyout->getTextEntry(), nullptr);
    QDButton* action = flyout->getActionButton();
    ASSERT_NE(action, nullptr);
    // The action button covers 76 of the control's 100 pixels, which leaves 24 at the right for
    // the drop-down part. With the control at left 20, a press at x 40 falls on the action button
    // and one at x 115, 95 pixels in, falls past it.
    EXPECT_EQ(action->getRect().getWidth(), 76);
    EXPECT_EQ(action->getLabelUnselected(), "Share");

    std::vector<QDSD> commits;
    flyout->setCommitCallback([&](QDUICtrl*, const QDSD& value) { commits.push_back(value); });
    // Choosing by index commits nothing: the one commit counted below comes from the click, which
    // also takes the index from 1 back to -1.
    flyout->setCurrentByIndex(1);
    ASSERT_TRUE(mouseDown(40, 160));
    mouseUp(40, 160);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_TRUE(commits[0].isUndefined());
    EXPECT_EQ(flyout->getCurrentIndex(), -1);

    // The uncovered right end opens the list; a release on an item chooses it.
    mouseDown(115, 160);
    ASSERT_TRUE(flyout->isListVisible());
    QDScrollListCtrl* list = flyout->getList();
    std::int32_t x = 0;
    std::int32_t y = 0;
    // Half a line below the list's top edge is the middle of its first row, "mail".
    list->localPointToScreen(10, list->getRect().getHeight() - 1 - list->getLineHeight() / 2, &x, &y);
    mouseUp(x, y);
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(commits[1].asString(), "mail");

    // The drop-down part never shows a label.
    drawOneFrame();
    EXPECT_EQ(flyout->getButton()->getLabelUnselected(), "");
}

TEST_F(FlyoutAndIconsTest, IconsComboShowsTheChosenItemsImage)
{
    auto* icons = dynamic_cast<QDIconsComboBox*>(buildFromXUI(
        R"(<icons_combo_box name="icons" left="20" bottom="150" width="120" height="20">
             <icons_combo_box.item value="r"><columns value="RedIcon"/><columns value="Red"/></icons_combo_box.item>
             <icons_combo_box.item value="n"><columns value=""/><columns value="Plain"/></icons_combo_box.item>
           </icons_combo_box>)"));
    ASSERT_NE(icons, nullptr);
    ASSERT_EQ(icons->getItemCount(), 2);
    EXPECT_EQ(icons->getCurrentIndex(), 0);
    EXPECT_EQ(icons->getButton()->getLabelUnselected(), "Red");
    ASSERT_TRUE(icons->getButton()->getImageOverlay().notNull());
    EXPECT_EQ(icons->getButton()->getImageOverlay()->getName(), "RedIcon");
    // No image name removes the overlay; the label still comes from its column.
    icons->setValue(QDSD("n"));
    EXPECT_TRUE(icons->getButton()->getImageOverlay().isNull());
    EXPECT_EQ(icons->getButton()->getLabelUnselected(), "Plain");
    // The search text is column 0: the image names.
    EXPECT_EQ(icons->getSearchText(), "RedIcon");
}

} // namespace
