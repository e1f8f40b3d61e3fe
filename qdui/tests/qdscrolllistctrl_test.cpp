#include "qdscrolllistctrl.h"

#include "qdframetimer.h"
#include "qdrunframe.h"
#include "qduictrlfactory.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

class ScrollListTest : public qdtest::UIFixture
{
protected:
    std::unique_ptr<QDScrollListCtrl> makeList()
    {
        QDScrollListCtrl::Params p(
            QDUICtrlFactory::getInstance()->getDefaultParams<QDScrollListCtrl::Params>());
        p.name = "list";
        p.rect = QDRectBase<int>(0, 100, 100, 0);
        p.commit_on_keyboard_movement = true;
        auto list = std::make_unique<QDScrollListCtrl>(p);
        for (const char* label : {"Apple", "apricot", "Banana", "Cherry"})
        {
            list->addSimpleElement(label, ADD_POSITION_BOTTOM, QDSD());
        }
        return list;
    }
};

TEST_F(ScrollListTest, LookupsAndDeletionStayInBounds)
{
    auto list = makeList();
    EXPECT_EQ(list->getItemCount(), 4);
    EXPECT_EQ(list->getItemByLabel(""), nullptr);
    EXPECT_EQ(list->getItemByLabel("banana"), nullptr);
    ASSERT_NE(list->getItemByLabel("banana", false), nullptr);
    // A row without a value takes its label as value.
    EXPECT_EQ(list->getItem(QDSD("Cherry")), list->getAllData()[3]);
    for (std::int32_t index : {-1, 4, 100})
    {
        list->deleteSingleItem(index);
    }
    EXPECT_EQ(list->getItemCount(), 4);

    ASSERT_TRUE(list->selectNthItem(2));
    EXPECT_EQ(list->getLastSelectedItem(), list->getAllData()[2]);
    list->deleteSingleItem(2);
    EXPECT_EQ(list->getLastSelectedItem(), nullptr);
    EXPECT_EQ(list->getFirstSelectedIndex(), -1);
    EXPECT_FALSE(list->selectNthItem(3));
}

TEST_F(ScrollListTest, KeysSkipDisabledRowsAndCommit)
{
    auto list = makeList();
    int commits = 0;
    list->setCommitCallback([&](QDUICtrl*, const QDSD&) { ++commits; });
    list->getAllData()[1]->setEnabled(false);
    EXPECT_FALSE(list->selectNthItem(1));
    ASSERT_TRUE(list->selectNthItem(0));
    EXPECT_TRUE(list->handleKeyHere(KEY_DOWN, MASK_NONE));
    EXPECT_EQ(list->getFirstSelectedIndex(), 2);
    EXPECT_EQ(commits, 1);
    EXPECT_TRUE(list->handleKeyHere(KEY_END, MASK_NONE));
    EXPECT_EQ(list->getFirstSelectedIndex(), 3);
    // At the end: nothing moves, nothing commits.
    EXPECT_TRUE(list->handleKeyHere(KEY_DOWN, MASK_NONE));
    EXPECT_EQ(commits, 2);
    EXPECT_FALSE(list->handleKeyHere(KEY_DOWN, MASK_SHIFT));
}

TEST_F(ScrollListTest, TypeAheadExtendsWithinASecond)
{
    qdtest::TestClock clock;
    QDFrameTimer::updateFrameTime();
    auto list = makeList();
    EXPECT_TRUE(list->handleUnicodeCharHere('a'));
    EXPECT_EQ(list->getSelectedItemLabel(0), "Apple");
    clock.advance(0.2);
    QDFrameTimer::updateFrameTime();
    list->handleUnicodeCharHere('p');
    list->handleUnicodeCharHere('r');
    EXPECT_EQ(list->getSelectedItemLabel(0), "apricot");
    // After a pause the search starts again.
    clock.advance(2.0);
    QDFrameTimer::updateFrameTime();
    list->handleUnicodeCharHere('b');
    EXPECT_EQ(list->getSelectedItemLabel(0), "Banana");
    EXPECT_FALSE(list->handleUnicodeCharHere(0x08));

    // An empty prefix finds the first enabled row with an empty cell.
    list->addSimpleElement("", ADD_POSITION_BOTTOM, QDSD("empty"));
    EXPECT_TRUE(list->selectItemByPrefix(QDWString(), false));
    EXPECT_EQ(list->getSelectedValue().asString(), "empty");
}

TEST_F(ScrollListTest, FitsItsRowsAndMeasuresItsContent)
{
    auto list = makeList();
    const std::int32_t line = list->getLineHeight();
    ASSERT_GT(line, 0);
    list->fitContents(192, 1000);
    EXPECT_EQ(list->getRect().getHeight(), line * 4 + 2);
    list->fitContents(192, 30);
    EXPECT_EQ(list->getRect().getHeight(), 30);
    EXPECT_EQ(list->getRect().getWidth(), 100);
    EXPECT_GE(list->calcMaxContentWidth(),
              QDFontGL::getFontSansSerifSmall()->getWidth(std::string("apricot")));
}

} // namespace
