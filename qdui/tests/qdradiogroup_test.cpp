#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qdkeyboard.h"
#include "qdlogcapture.h"
#include "qdradiogroup.h"
#include "qduifixture.h"

namespace
{
class RadioGroupTest : public qdtest::UIFixture
{
protected:
    QDRadioGroup* build(const std::string& attributes, const std::string& items)
    {
        return dynamic_cast<QDRadioGroup*>(
            buildFromXUI("<radio_group name=\"group\" left=\"10\" bottom=\"100\" width=\"120\" height=\"60\" " +
                         attributes + ">" + items + "</radio_group>"));
    }

    static std::string abcItems()
    {
        return "<radio_item name=\"first\" label=\"A\" value=\"a\" left=\"0\" bottom=\"40\" width=\"100\" "
               "height=\"16\" />"
               "<radio_item name=\"second\" label=\"B\" value=\"b\" left=\"0\" bottom=\"20\" width=\"100\" "
               "height=\"16\" />"
               "<radio_item name=\"high\" label=\"C\" left=\"0\" bottom=\"0\" width=\"100\" height=\"16\" />";
    }
};
} // namespace

TEST_F(RadioGroupTest, ValuesPayloadsAndTabStops)
{
    QDRadioGroup* group = build("", abcItems());
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->getItemCount(), 3);
    const std::vector<QDRadioCtrl*>& buttons = group->getButtons();
    EXPECT_FALSE(group->hasTabStop());
    EXPECT_EQ(group->getSelectedIndex(), -1);
    EXPECT_TRUE(group->getValue().isUndefined());
    for (QDRadioCtrl* button : buttons)
    {
        EXPECT_TRUE(button->hasTabStop());
    }
    // Items are laid out inside the group.
    EXPECT_EQ(buttons[0]->getRect().mBottom, 40);

    EXPECT_TRUE(group->setSelectedIndex(1));
    EXPECT_FALSE(buttons[0]->hasTabStop());
    EXPECT_TRUE(buttons[1]->hasTabStop());
    EXPECT_EQ(buttons[1]->getValue().asInteger(), 1);
    EXPECT_TRUE(buttons[2]->hasTabStop());

    group->setValue(QDSD("b"));
    EXPECT_EQ(group->getValue().asString(), "b");
    EXPECT_TRUE(group->isSelected(QDSD("b")));
    EXPECT_FALSE(group->isSelected(QDSD("a")));
    // An item without a value has its name as payload.
    group->setValue(QDSD("high"));
    EXPECT_EQ(group->getSelectedIndex(), 2);
    // An integer that is no payload selects by position; out of range changes nothing.
    group->setValue(QDSD(0));
    EXPECT_EQ(group->getSelectedIndex(), 0);
    group->setValue(QDSD(7));
    EXPECT_EQ(group->getSelectedIndex(), 0);
    // Without deselection an unmatched value is refused.
    group->setValue(QDSD());
    EXPECT_EQ(group->getSelectedIndex(), 0);
    EXPECT_TRUE(group->selectItemRange(2, 0));
    EXPECT_EQ(group->getSelectedIndex(), 2);
    EXPECT_FALSE(group->setSelectedIndex(-2));
    EXPECT_FALSE(group->setSelectedIndex(3));
    EXPECT_FALSE(group->setCurrentByID(QDUUID()));
    EXPECT_FALSE(group->operateOnAll(QDCtrlSelectionInterface::OPERATION_SELECT));
}

TEST_F(RadioGroupTest, ClicksKeysAndDeselection)
{
    QDRadioGroup* group = build("allow_deselect=\"true\"", abcItems());
    ASSERT_NE(group, nullptr);
    std::vector<std::string> commits;
    group->setCommitCallback([&commits](QDUICtrl*, const QDSD& value) { commits.push_back(value.asString()); });
    const std::vector<QDRadioCtrl*>& buttons = group->getButtons();

    buttons[1]->onCommit();
    EXPECT_EQ(group->getSelectedIndex(), 1);
    // Clicking the chosen button again clears the choice and commits nothing chosen.
    buttons[1]->onCommit();
    EXPECT_EQ(group->getSelectedIndex(), -1);
    EXPECT_EQ(commits, (std::vector<std::string>{"b", ""}));

    // Keys: with nothing chosen Right picks the first; past the ends is refused but taken.
    EXPECT_TRUE(group->handleKeyHere(KEY_RIGHT, MASK_NONE));
    EXPECT_EQ(group->getSelectedIndex(), 0);
    EXPECT_TRUE(group->handleKeyHere(KEY_LEFT, MASK_NONE));
    EXPECT_EQ(group->getSelectedIndex(), -1);
    group->setSelectedIndex(2);
    EXPECT_TRUE(group->handleKeyHere(KEY_DOWN, MASK_NONE));
    EXPECT_EQ(group->getSelectedIndex(), 2);
    EXPECT_TRUE(group->handleKeyHere(KEY_UP, MASK_NONE));
    EXPECT_EQ(group->getSelectedIndex(), 1);
    EXPECT_FALSE(group->handleKeyHere(KEY_UP, MASK_SHIFT));
    EXPECT_FALSE(group->handleKeyHere(KEY_HOME, MASK_NONE));
    EXPECT_EQ(commits.size(), 5u);
    // An undefined value clears the choice when deselection is allowed.
    group->setValue(QDSD());
    EXPECT_EQ(group->getSelectedIndex(), -1);

    // A stray button's click changes nothing.
    QDRadioGroup* other = build("", abcItems());
    ASSERT_NE(other, nullptr);
    qdtest::LogCapture log;
    group->onClickButton(other->getButtons()[0]);
    EXPECT_TRUE(log.contains("clicked button that isn't a child"));
    EXPECT_EQ(commits.size(), 5u);
}
