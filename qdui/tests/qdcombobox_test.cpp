/*
 * Drives combo boxes with clicks, keys, typed text and direct calls, then checks the choice, the
 * button label, the open list and the callbacks. Boxes built from XUI sit at a known place, so
 * mouse tests can use literal coordinates; the two list geometry tests create their boxes directly
 * in a screen view of their own. Throughout, the item highlighted in the open list is distinct
 * from the chosen one, and closing the list without choosing falls back to the chosen item. With
 * text entry allowed, typed text is matched against the labels and stays tentative while nothing
 * matches.
 */
#include "qdcombobox.h"

#include "qdcheckboxctrl.h"
#include "qdfocusmgr.h"
#include "qdkeyboard.h"
#include "qdkeyboardtest.h"
#include "qduictrlfactory.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

class ComboBoxTest : public qdtest::KeyboardUITest
{
protected:
    // Two labels share the prefix "ap" but differ in the case of their first letter, so
    // completion, list order and case handling can be told apart. The values differ from the
    // labels, which shows whether a check reads one or the other.
    static constexpr const char* FRUIT = R"(<combo_box.item label="Apple" value="a"/>
        <combo_box.item label="apricot" value="p"/>
        <combo_box.item label="Banana" value="b"/>
        <combo_box.item label="Cherry" value="c"/>)";

    // The attributes and items are pasted into the element as they are, so they must form valid
    // XML. The box covers x 20 to 120 and y 150 to 170, and the mouse test relies on that. The
    // cast gives null if the XUI yields something other than a combo box, so callers assert on the
    // result first.
    QDComboBox* build(const std::string& attributes, const std::string& items = FRUIT)
    {
        return dynamic_cast<QDComboBox*>(
            buildFromXUI("<combo_box name=\"combo\" left=\"20\" bottom=\"150\" width=\"100\" height=\"20\" " +
                         attributes + ">" + items + "</combo_box>"));
    }

    // Types a character the way the window does: the key goes down first.
    void type(char c)
    {
        // Letter keys are identified by their upper-case character, so 'a' goes down and up as 'A'
        // while the character event keeps the typed case.
        gKeyboard->handleTranslatedKeyDown(static_cast<KEY>(std::toupper(c)), MASK_NONE);
        typeChar(static_cast<std::uint32_t>(c));
        gKeyboard->handleTranslatedKeyUp(static_cast<KEY>(std::toupper(c)), MASK_NONE);
    }

    void press(KEY k, MASK mask = MASK_NONE)
    {
        // The keyboard is told of the key before the event is delivered and of its release
        // afterwards, so the key counts as down while the event is handled.
        gKeyboard->handleTranslatedKeyDown(k, mask);
        key(k, mask);
        gKeyboard->handleTranslatedKeyUp(k, mask);
    }
};

TEST_F(ComboBoxTest, WithoutALabelTheFirstItemIsChosen)
{
    QDComboBox* combo = build("");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->getItemCount(), 4);
    EXPECT_EQ(combo->getCurrentIndex(), 0);
    EXPECT_EQ(combo->getValue().asString(), "a");
    EXPECT_EQ(combo->getButton()->getLabelUnselected(), "Apple");
    EXPECT_FALSE(combo->acceptsTextInput());

    QDComboBox* labelled = dynamic_cast<QDComboBox*>(buildFromXUI(
        R"(<combo_box name="labelled" label="Pick one" left="20" bottom="100" width="100" height="20">
           <combo_box.item label="Apple" value="a"/></combo_box>)"));
    ASSERT_NE(labelled, nullptr);
    // A label stands in for a choice: no index is current and the value is undefined, although the
    // list has an item.
    EXPECT_EQ(labelled->getCurrentIndex(), -1);
    EXPECT_EQ(labelled->getButton()->getLabelUnselected(), "Pick one");
    EXPECT_TRUE(labelled->getValue().isUndefined());
}

TEST_F(ComboBoxTest, BoundSettingChoosesAndIsWritten)
{
    QDControlGroup& config = qdtest::UIRoot::config();
    // The settings group can outlive a single test, so the control is declared only if missing.
    // Setting it to "c" explicitly afterwards keeps a value left by an earlier run in the same
    // process from deciding the outcome.
    if (!config.controlExists("TestFruit"))
    {
        config.declareControl("TestFruit", TYPE_STRING, QDSD("c"), "test", QDControlVariable::PERSIST_NO);
    }
    config.setString("TestFruit", "c");
    QDComboBox* combo = build(R"(control_name="TestFruit")");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->getValue().asString(), "c");
    EXPECT_EQ(combo->getButton()->getLabelUnselected(), "Cherry");
    combo->setValue(QDSD("p"));
    combo->onCommit();
    EXPECT_EQ(config.getString("TestFruit"), "p");
}

TEST_F(ComboBoxTest, PressOpensAndReleaseOnAnItemChooses)
{
    QDComboBox* combo = build("");
    ASSERT_NE(combo, nullptr);
    int commits = 0;
    combo->setCommitCallback([&](QDUICtrl*, const QDSD&) { ++commits; });

    // The point is inside the box, 40 pixels from its left edge and 10 above its bottom.
    ASSERT_TRUE(mouseDown(60, 160));
    EXPECT_TRUE(combo->isListVisible());
    EXPECT_TRUE(combo->getButton()->getToggleState());
    // The press lands on the button but the list holds the mouse capture, so the release that
    // follows goes to the list. That is how one press, drag and release can open the list and
    // choose from it.
    EXPECT_EQ(gFocusMgr.getMouseCapture(), combo->getList());
    EXPECT_TRUE(combo->getButton()->getForcePressedState());
    // Opens below the control.
    QDScrollListCtrl* list = combo->getList();
    // The list's rectangle is in the combo box's own coordinates, where 0 is the bottom edge of
    // the box.
    EXPECT_EQ(list->getRect().mTop, 0);
    EXPECT_EQ(list->getRect().getWidth(), 100);

    // The third row.
    const std::int32_t line = list->getLineHeight();
    ASSERT_GT(line, 0);
    std::int32_t x = 0;
    std::int32_t y = 0;
    // Counts down from the list's top pixel by two whole rows and half of the next, which hits the
    // middle of the third. With a row height of 16 that is 32 + 8 = 40 pixels down, within that
    // row's span of 32 to 47. A row height of zero would leave the point on the top edge, hence
    // the assertion before it.
    list->localPointToScreen(10, list->getRect().getHeight() - 1 - line * 2 - line / 2, &x, &y);
    mouseUp(x, y);
    EXPECT_FALSE(combo->isListVisible());
    EXPECT_FALSE(combo->getButton()->getToggleState());
    EXPECT_FALSE(combo->getButton()->getForcePressedState());
    EXPECT_EQ(combo->getValue().asString(), "b");
    EXPECT_EQ(combo->getButton()->getLabelUnselected(), "Banana");
    // The press and the release together make a single commit, so opening the list does not add
    // one.
    EXPECT_EQ(commits, 1);

    // A second press on the button closes an open list; a release outside
    // the list leaves it open and the button no longer pressed.
    mouseDown(60, 160);
    EXPECT_TRUE(combo->isListVisible());
    mouseUp(60, 160);
    EXPECT_TRUE(combo->isListVisible());
    EXPECT_FALSE(combo->getButton()->getForcePressedState());
    mouseDown(60, 160);
    EXPECT_FALSE(combo->isListVisible());
    mouseUp(60, 160);
}

TEST_F(ComboBoxTest, ListWidthFollowsItsContentWithinBounds)
{
    for (std::int32_t control_width : {40, 100, 600})
    {
        QDView::Params rp;
        rp.name = "screen";
        // Rectangles are given as left, top, right, bottom, so this screen is 800 by 800 with its
        // origin at the bottom left.
        rp.rect = QDRectBase<int>(0, 800, 800, 0);
        QDView screen(rp);
        QDComboBox::Params p(QDUICtrlFactory::getInstance()->getDefaultParams<QDComboBox::Params>());
        p.name = "combo";
        p.rect = QDRectBase<int>(10, 400, 10 + control_width, 380);
        auto* combo = QDUICtrlFactory::create<QDComboBox>(p, &screen);
        combo->add("A label of a fair length for a list");
        combo->showList();
        const std::int32_t content = combo->getList()->calcMaxContentWidth();
        // The expected width is that of the content, but no less than the control's and no more
        // than MAX_COMBO_WIDTH. The upper bound is raised to the control's width when that is
        // larger, because std::clamp is undefined if its upper bound is below its lower one.
        EXPECT_EQ(combo->getList()->getRect().getWidth(),
                  std::clamp(content, control_width, std::max(QDComboBox::MAX_COMBO_WIDTH, control_width)))
            << control_width;
        combo->hideList();
    }
}

TEST_F(ComboBoxTest, ListOpensWhereThereIsRoom)
{
    // Spaces below and above the control, given in multiples of the list's
    // natural height L plus pixels: {below_L, below_px, above_L, above_px}.
    struct Case
    {
        const char* name;
        QDComboBox::e_preferred_position position;
        float below_l;
        std::int32_t below_px;
        float above_l;
        std::int32_t above_px;
        const char* expect;
    };
    // With a natural height of 200, the first row leaves 210 below and 100 above, so the preferred
    // side fits. The second leaves 30 and 280, so the list flips. The third leaves 160 and 120:
    // neither side fits, and the list is cut to the larger one. The last two rows mirror the first
    // two with the preference reversed.
    const Case cases[] = {
        {"fits_below", QDComboBox::BELOW, 1.0f, 10, 0.0f, 100, "below"},
        {"more_room_above", QDComboBox::BELOW, 0.0f, 30, 1.0f, 80, "above"},
        {"short_both_more_below", QDComboBox::BELOW, 0.8f, 0, 0.6f, 0, "fill_below"},
        {"fits_above", QDComboBox::ABOVE, 0.0f, 100, 1.0f, 10, "above"},
        {"more_room_below", QDComboBox::ABOVE, 1.0f, 80, 0.0f, 30, "below"},
    };
    for (const Case& c : cases)
    {
        // Each case gets a screen and a box of its own, because both are moved and resized further
        // down.
        QDView::Params rp;
        rp.name = "screen";
        rp.rect = QDRectBase<int>(0, 2000, 400, 0);
        QDView screen(rp);
        QDComboBox::Params p(QDUICtrlFactory::getInstance()->getDefaultParams<QDComboBox::Params>());
        p.name = "combo";
        p.list_position = c.position;
        const std::int32_t height = 20;
        p.rect = QDRectBase<int>(10, 100 + height, 110, 100);
        auto* combo = QDUICtrlFactory::create<QDComboBox>(p, &screen);
        for (int i = 0; i < 20; ++i)
        {
            combo->add("item " + std::to_string(i));
        }
        // Sizing the list to its contents gives the natural height from which the spaces are then
        // derived. Fixed pixel counts would instead depend on the row height of the font in use.
        combo->getList()->fitContents(192, 1900);
        const std::int32_t natural = combo->getList()->getRect().getHeight();
        // The cast cuts the product to whole pixels. The expectations use the resulting integers,
        // so the lost fraction cannot make a case fail.
        const std::int32_t below = static_cast<std::int32_t>(c.below_l * natural) + c.below_px;
        const std::int32_t above = static_cast<std::int32_t>(c.above_l * natural) + c.above_px;
        // The screen's bottom lies "below" pixels under the control.
        combo->setRect(QDRectBase<int>(10, below + height, 110, below));
        // The screen's height is the lower space, the box and the upper space added up: 160 + 20 +
        // 120 = 300 in the third case with a natural height of 200. It has to be set before
        // showList, which picks the side from the room it finds.
        screen.setRect(QDRectBase<int>(0, below + height + above, 400, 0));
        combo->showList();
        const QDRectBase<int> list = combo->getList()->getRect();
        const std::string expect = c.expect;
        if (expect == "below")
        {
            EXPECT_EQ(list.mTop, 0) << c.name;
            EXPECT_EQ(list.getHeight(), natural) << c.name;
        }
        else if (expect == "fill_below")
        {
            EXPECT_EQ(list.mTop, 0) << c.name;
            // A list that fills the space runs from the bottom of the box to the bottom of the
            // screen, which lies at minus "below" in the box's coordinates.
            EXPECT_EQ(list.mBottom, -below) << c.name;
        }
        else
        {
            // A list that opens upwards stands on the top edge of the box, at y 20 in its
            // coordinates, and must not pass the top of the screen.
            EXPECT_EQ(list.mBottom, height) << c.name;
            EXPECT_LE(list.mTop, height + above) << c.name;
            EXPECT_EQ(list.getHeight(), std::min(natural, above)) << c.name;
        }
        combo->hideList();
    }
}

TEST_F(ComboBoxTest, KeysEnterEscapeAndTypeAhead)
{
    QDComboBox* combo = build("");
    ASSERT_NE(combo, nullptr);
    int returns = 0;
    combo->setReturnCallback([&](QDUICtrl*, const QDSD&) { ++returns; });
    combo->setFocus(true);
    ASSERT_TRUE(combo->hasFocus());

    // Return runs the return callback yet is reported as not handled, so the caller can still
    // offer the key elsewhere. With Shift held the callback does not run.
    EXPECT_FALSE(combo->handleKeyHere(KEY_RETURN, MASK_NONE));
    EXPECT_EQ(returns, 1);
    EXPECT_FALSE(combo->handleKeyHere(KEY_RETURN, MASK_SHIFT));
    EXPECT_EQ(returns, 1);

    // Down opens the list and moves the highlight; Escape closes it.
    EXPECT_TRUE(combo->handleKeyHere(KEY_DOWN, MASK_NONE));
    EXPECT_TRUE(combo->isListVisible());
    EXPECT_TRUE(combo->handleKeyHere(KEY_ESCAPE, MASK_NONE));
    EXPECT_FALSE(combo->isListVisible());
    // Closing restores the chosen item.
    EXPECT_EQ(combo->getCurrentIndex(), 0);

    // Space is never type-ahead; a letter selects by prefix and opens.
    EXPECT_FALSE(combo->handleUnicodeCharHere(' '));
    // The letter moves the highlight in the list to "Cherry" without making it the choice, which
    // is why hideList brings the index back to 0.
    EXPECT_TRUE(combo->handleUnicodeCharHere('c'));
    EXPECT_TRUE(combo->isListVisible());
    EXPECT_EQ(combo->getList()->getSelectedItemLabel(0), "Cherry");
    combo->hideList();
    EXPECT_EQ(combo->getCurrentIndex(), 0);
}

TEST_F(ComboBoxTest, ValueLabelAndItemOperations)
{
    QDComboBox* combo = build("");
    ASSERT_NE(combo, nullptr);
    combo->setValue(QDSD("c"));
    EXPECT_EQ(combo->getLastSelectedIndex(), 3);
    EXPECT_EQ(combo->getButton()->getLabelUnselected(), "Cherry");
    // Unknown value: label kept, nothing committed as chosen.
    combo->setValue(QDSD("zzz"));
    EXPECT_EQ(combo->getLastSelectedIndex(), -1);
    EXPECT_EQ(combo->getButton()->getLabelUnselected(), "Cherry");

    // Removal by label is case-sensitive, while setSimple ignores case and getSimple then reports
    // the item's own spelling.
    EXPECT_FALSE(combo->remove(std::string("banana")));
    EXPECT_TRUE(combo->setSimple("banana"));
    EXPECT_EQ(combo->getSimple(), "Banana");
    EXPECT_TRUE(combo->remove(std::string("Banana")));
    EXPECT_FALSE(combo->itemExists("Banana"));
    // Three items remain at this point, so indexes 7 and 9 are out of range and both calls return
    // false.
    EXPECT_FALSE(combo->remove(7));
    EXPECT_FALSE(combo->setCurrentByIndex(9));

    // Added columns do not pile up: after two calls the list still has a single one.
    combo->addColumn(QDSD().with("name", "a"));
    combo->addColumn(QDSD().with("name", "b"));
    EXPECT_EQ(combo->getList()->getNumColumns(), 1);

    // Clearing drops the choice and the button label but leaves the items. The search text shows
    // this, being the three remaining labels joined with no separator.
    combo->clear();
    EXPECT_EQ(combo->getLastSelectedIndex(), -1);
    EXPECT_EQ(combo->getCurrentIndex(), -1);
    EXPECT_EQ(combo->getButton()->getLabelUnselected(), "");

    EXPECT_EQ(combo->getSearchText(), "AppleapricotCherry");
    EXPECT_TRUE(combo->operateOnAll(QDCtrlSelectionInterface::OPERATION_DELETE));
    EXPECT_EQ(combo->getItemCount(), 0);
    EXPECT_FALSE(combo->operateOnAll(QDCtrlSelectionInterface::OPERATION_SELECT));
}

TEST_F(ComboBoxTest, TypingCompletesFromTheItems)
{
    QDComboBox* combo = build(R"(allow_text_entry="true")");
    ASSERT_NE(combo, nullptr);
    QDLineEditor* editor = combo->getTextEntry();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(combo->acceptsTextInput());
    EXPECT_EQ(editor->getText(), "");
    // An empty editor matches no item, so its text is tentative from the start.
    EXPECT_TRUE(combo->isTextTentative());
    // The arrow keeps to the right end; the editor fills the rest.
    EXPECT_EQ(combo->getButton()->getRect().mRight, 100);
    EXPECT_EQ(editor->getRect().mRight, combo->getButton()->getRect().mLeft);

    // Typed characters go to the view with keyboard focus, so the editor needs it before the first
    // one.
    gFocusMgr.setKeyboardFocus(editor);
    type('a');
    type('p');
    // Both "Apple" and "apricot" begin with "ap", and the first in list order wins. The typed
    // letters keep their case and only the tail is filled in from the label, which gives "apple"
    // rather than "Apple".
    EXPECT_EQ(editor->getText(), "apple");
    EXPECT_EQ(combo->getCurrentIndex(), 0);
    EXPECT_FALSE(combo->isTextTentative());
    // Typing on replaces the completed tail: "ap" and 'r' give "apr", which matches only the
    // second item.
    type('r');
    EXPECT_EQ(editor->getText(), "apricot");
    EXPECT_EQ(combo->getCurrentIndex(), 1);

    // Backspace removes the completed tail and completes nothing new.
    press(KEY_BACKSPACE);
    EXPECT_EQ(editor->getText(), "apr");
    EXPECT_TRUE(combo->isTextTentative());
    EXPECT_EQ(combo->getCurrentIndex(), -1);

    // Text matching nothing stays as typed and tentative.
    type('x');
    EXPECT_EQ(editor->getText(), "aprx");
    EXPECT_TRUE(combo->isTextTentative());
    EXPECT_EQ(combo->getLastSelectedIndex(), -1);
    // With no item selected, the value is the typed text itself.
    EXPECT_EQ(combo->getValue().asString(), "aprx");

    // Another case of an item's label selects it and keeps the typed case.
    combo->setTextEntry("BANANA");
    EXPECT_EQ(editor->getText(), "BANANA");
    EXPECT_EQ(combo->getCurrentIndex(), 2);

    // The editor stretches with the box, and Return in it commits the box.
    EXPECT_EQ(editor->getFollows(), QDView::FOLLOWS_ALL);
    int commits = 0;
    combo->setCommitCallback([&](QDUICtrl*, const QDSD&) { ++commits; });
    // The editor still has the focus given above, so Return reaches it first and leads from there
    // to the box's commit callback.
    press(KEY_RETURN);
    EXPECT_EQ(commits, 1);
}

TEST_F(ComboBoxTest, PictureOfAPanelWithControls)
{
    // Drawing needs a GL context, so without one the test is skipped instead of failing.
    if (!glReady())
    {
        GTEST_SKIP() << "no GL";
    }
    QDView* panel = buildFromXUI(R"(
        <panel name="panel" left="0" bottom="0" width="256" height="256" background_visible="true"
               bg_alpha_color="PanelBackground">
          <button name="ok" label="OK" left="10" bottom="10" width="70" height="23"/>
          <button name="toggle" label="Toggle" is_toggle="true" left="90" bottom="10" width="80" height="23"/>
          <check_box name="check" label="Show names" left="10" bottom="50" width="150" initial_value="true"/>
          <combo_box name="combo" left="10" bottom="200" width="150" height="23">
            <combo_box.item label="Apple" value="a"/>
            <combo_box.item label="Banana" value="b"/>
            <combo_box.item label="Cherry" value="c"/>
          </combo_box>
        </panel>)");
    ASSERT_NE(panel, nullptr);
    auto* combo = panel->getChild<QDComboBox>("combo");
    auto* toggle = panel->getChild<QDButton>("toggle");
    toggle->setToggleState(true);
    combo->showList();
    drawOneFrame(40, 40, 40);
    EXPECT_FALSE(savePicture("controls_panel").empty());
    // The open list is drawn below the combo box in its background colour.
    const QDRectBase<int> list = combo->getList()->calcScreenRect();
    // The sample is taken near the list's lower right corner, away from the short labels, and
    // compared with the colour the frame was cleared to.
    EXPECT_NE(pixel(list.mLeft + list.getWidth() - 3, list.mBottom + 2), qdtest::rgba(40, 40, 40, 255));
}

} // namespace
