/*
 * Combines a button, a drop-down list and, if text entry is allowed, a line editor into one
 * control. The list holds the rows and the selection, while the button label or the editor text
 * shows the choice. A press prepares and opens the list; a choice there is recorded, closes the
 * list and commits. Typing selects a matching row or completes the text from one.
 * mLastSelectedIndex ties these paths together: it remembers the accepted row, which is selected
 * again when the list closes, so it must be updated before hideList runs.
 */
#include "qdcombobox.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "qdcontrol.h"
#include "qdkeyboard.h"
#include "qdstring.h"
#include "qdui.h"
#include "qduiconfig.h"
#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDComboBox> sRegisterComboBox("combo_box");

// The arrow column is never narrower than this, even without an image.
constexpr std::int32_t MIN_ARROW_WIDTH = 8;
// Width passed to the list for its first fit; showList sets the final width afterwards.
constexpr std::int32_t LIST_FIT_WIDTH = 192;

// Width of the button's drop shadow in pixels.
std::int32_t dropShadowButton()
{
    QDControlGroup* config = qdUIConfigGroup();
    if (!config)
    {
        return 0;
    }
    if (!config->controlExists("DropShadowButton"))
    {
        config->declareS32("DropShadowButton", 0, "Declared In Code", QDControlVariable::PERSIST_NO);
    }
    return config->getS32("DropShadowButton");
}

// Lets the constructor's initialiser list fill a QDUIString through assign().
QDUIString copyOf(const std::string& text)
{
    QDUIString result;
    result.assign(text);
    return result;
}
} // namespace

void QDComboBox::PreferredPositionValues::declareValues()
{
    declare("above", ABOVE);
    declare("below", BELOW);
}

QDComboBox::Params::Params()
{
    addSynonym(items, "combo_item");
}

// Builds the button, then the list with its rows, and last sets the layout, which differs by mode:
// with text entry the button shrinks to an arrow beside the editor, otherwise it covers the whole
// control.
QDComboBox::QDComboBox(const Params& p)
    : QDUICtrl(p, new QDViewModel()), mListPosition(p.list_position()), mLabel(copyOf(p.label())),
      mAllowTextEntry(p.allow_text_entry()), mAllowNewValues(p.allow_new_values()), mMaxChars(p.max_chars()),
      mTextEntryTentative(p.show_text_as_tentative())
{
    // Callbacks that are not given stay empty, so each is tested before it is called.
    if (p.prearrange_callback.isProvided())
    {
        mPrearrangeCallback = initCommitCallback(p.prearrange_callback());
    }
    if (p.text_entry_callback.isProvided())
    {
        mTextEntryCallback = initCommitCallback(p.text_entry_callback());
    }
    if (p.text_changed_callback.isProvided())
    {
        mTextChangedCallback = initCommitCallback(p.text_changed_callback());
    }

    // The two modes take their button from different parameter blocks, so their looks can differ.
    QDButton::Params button_params = mAllowTextEntry ? p.combo_button() : p.drop_down_button();
    button_params.follows.flags = FOLLOWS_LEFT | FOLLOWS_RIGHT | FOLLOWS_BOTTOM;
    button_params.rect = p.rect();
    if (mAllowTextEntry)
    {
        button_params.pad_right = 2;
    }
    mArrowImage = button_params.image_unselected();
    // The arrow's width depends on its image, so the layout is redone when the image reports that
    // it has loaded.
    if (mArrowImage.notNull())
    {
        mImageLoadedConnection = mArrowImage->addLoadedCallback([this]() { imageLoaded(); });
    }
    mButton = QDUICtrlFactory::create<QDButton>(button_params);
    mButton->setMouseDownCallback([this](QDUICtrl*, const QDSD&) { onButtonMouseDown(); });
    addChild(mButton);
    if (mAllowTextEntry)
    {
        mButton->setRightHPad(2);
    }

    QDScrollListCtrl::Params list_params = p.combo_list();
    list_params.name = "ComboBox";
    list_params.visible = false;
    list_params.commit_on_keyboard_movement = false;
    mList = QDUICtrlFactory::create<QDScrollListCtrl>(list_params);
    mList->setCommitCallback([this](QDUICtrl*, const QDSD&) { onItemSelected(); });
    // A press on the button that ends in the list no longer shows it pressed.
    mList->setMouseUpCallback([this](QDUICtrl*, std::int32_t, std::int32_t, MASK)
                              { mButton->setForcePressedState(false); });
    addChild(mList);

    for (const ItemParams& item : p.items)
    {
        QDScrollListItem::Params row;
        row.enabled = item.enabled();
        if (item.value.isProvided())
        {
            row.value = item.value();
        }
        if (item.alt_value.isProvided())
        {
            row.alt_value = item.alt_value();
        }
        for (const QDScrollListCell::Params& cell : item.columns)
        {
            row.columns.add(cell);
        }
        // The label becomes one more cell after the explicit columns, so it is column 0, the one
        // shown as the choice, only when no columns are given.
        if (item.label.isProvided())
        {
            QDScrollListCell::Params cell;
            cell.value = QDSD(item.label());
            row.columns.add(cell);
        }
        mList->addRow(row, ADD_POSITION_BOTTOM);
    }

    // Falls back to the size in the parameters while the control's own rectangle is empty.
    const std::int32_t width = getRect().getWidth() > 0 ? getRect().getWidth() : p.rect().getWidth();
    const std::int32_t height = getRect().getHeight() > 0 ? getRect().getHeight() : p.rect().getHeight();
    if (mAllowTextEntry)
    {
        // With a width of 120 and an arrow of 16, the editor takes 0 to 104 and the button 104 to
        // 120.
        const std::int32_t arrow = arrowWidth();
        mButton->setRect(QDRectBase<int>(width - arrow, height, width, 0));
        mButton->setTabStop(false);
        mButton->setHAlign(QDFontGL::HCENTER);

        QDLineEditor::Params editor_params = p.combo_editor();
        editor_params.rect = QDRectBase<int>(0, height, width - arrow, 0);
        editor_params.default_text = std::string();
        editor_params.max_length.bytes = mMaxChars;
        editor_params.keystroke_callback = [this](QDLineEditor* editor) { onTextEntry(editor); };
        // Leaving the editor does not commit half-typed text.
        editor_params.commit_on_focus_lost = false;
        editor_params.follows.flags = FOLLOWS_ALL;
        editor_params.label = mLabel.getString();
        editor_params.ignore_tab = true;
        editor_params.commit_callback.function = [this](QDUICtrl*, const QDSD&) { onTextCommit(); };
        mTextEntry = QDUICtrlFactory::create<QDLineEditor>(editor_params);
        addChild(mTextEntry);
        setLabel(std::string());
        // The arrow stays at the right edge and keeps its width when the control is resized, while
        // the editor follows all sides.
        mButton->setFollows(FOLLOWS_RIGHT | FOLLOWS_TOP | FOLLOWS_BOTTOM);
    }
    else
    {
        mButton->setRect(QDRectBase<int>(0, height, width, 0));
        mButton->setLabel(mLabel.getString());
    }

    // Losing the top position closes the list, so it does not stay open over other controls.
    mTopLostSignalConnection = setTopLostCallback([this](QDFocusableElement*) { hideList(); });
}

QDComboBox::~QDComboBox()
{
    // Both callbacks hold a pointer to this control and must not run once it is gone.
    mTopLostSignalConnection.disconnect();
    mImageLoadedConnection.disconnect();
}

void QDComboBox::initFromParams(const Params& p)
{
    QDUICtrl::initFromParams(p);
    // A plain drop-down with no label would show nothing, so it starts on its first row.
    if (!mAllowTextEntry && mLabel.empty())
    {
        selectFirstItem();
    }
}

bool QDComboBox::postBuild()
{
    // The rows given in the parameters exist by now, so the setting's value can find its row.
    if (QDControlVariable* control = getControlVariable())
    {
        setValue(control->getValue());
    }
    return true;
}

std::int32_t QDComboBox::arrowWidth() const
{
    const std::int32_t image = mArrowImage.notNull() ? mArrowImage->getWidth() : 0;
    // An image 10 wide with a shadow of 2 gives 10 + 4 = 14; without an image it is 8 + 4 = 12.
    return std::max(MIN_ARROW_WIDTH, image) + 2 * dropShadowButton();
}

void QDComboBox::imageLoaded()
{
    // Without text entry the button fills the control, and the arrow's width does not affect the
    // layout.
    if (!mAllowTextEntry)
    {
        return;
    }
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    const std::int32_t arrow = arrowWidth();
    mButton->setRect(QDRectBase<int>(width - arrow, height, width, 0));
    // With the button hidden the editor has the full width and must keep it.
    if (mButton->getVisible() && mTextEntry)
    {
        mTextEntry->reshape(width - arrow, height, true);
    }
}

void QDComboBox::setButtonVisible(bool visible)
{
    mButton->setVisible(visible);
    if (mTextEntry)
    {
        const std::int32_t width = getRect().getWidth();
        mTextEntry->reshape(visible ? width - arrowWidth() : width, getRect().getHeight(), true);
    }
}

QDScrollListItem* QDComboBox::add(const std::string& label, EAddPosition pos, bool enabled)
{
    return add(label, QDSD(), pos, enabled);
}

QDScrollListItem* QDComboBox::add(const std::string& label, const QDUUID& id, EAddPosition pos, bool enabled)
{
    return add(label, QDSD(id), pos, enabled);
}

QDScrollListItem* QDComboBox::add(const std::string& label, const QDSD& value, EAddPosition pos, bool enabled)
{
    QDScrollListItem* item = mList->addSimpleElement(label, pos, value);
    if (item)
    {
        item->setEnabled(enabled);
    }
    // The new row may be the one the bound setting names, so the setting is applied again after
    // each addition. Without a setting, the selection goes back to the first row.
    if (!mAllowTextEntry && mLabel.empty())
    {
        if (QDControlVariable* control = getControlVariable())
        {
            setValue(control->getValue());
        }
        else
        {
            selectFirstItem();
        }
    }
    return item;
}

QDScrollListItem* QDComboBox::addSeparator(EAddPosition pos)
{
    return mList->addSeparator(pos);
}

bool QDComboBox::remove(const std::string& label)
{
    // The row is found by selecting it, so a successful call also changes the selection.
    if (!mList->selectItemByLabel(label, true, 0))
    {
        return false;
    }
    mList->deleteSingleItem(mList->getItemIndex(mList->getFirstSelected()));
    // Indices shift after a deletion, so the remembered one is read again.
    mLastSelectedIndex = mList->getFirstSelectedIndex();
    return true;
}

bool QDComboBox::remove(std::int32_t index)
{
    if (index < 0 || index >= mList->getItemCount())
    {
        return false;
    }
    mList->deleteSingleItem(index);
    setLabel(getSelectedItemLabel(0));
    return true;
}

// Empties what is shown and drops the selection but keeps the rows. With the index at -1, hideList
// has nothing to select again.
void QDComboBox::clear()
{
    if (mTextEntry)
    {
        mTextEntry->setText(std::string());
    }
    mButton->setLabelSelected(std::string());
    mButton->setLabelUnselected(std::string());
    mList->deselectAllItems(false);
    mLastSelectedIndex = -1;
}

void QDComboBox::sortByName(bool ascending)
{
    mList->sortOnce(0, ascending);
}

bool QDComboBox::itemExists(const std::string& label)
{
    return mList->getItemByLabel(label, true, 0) != nullptr;
}

void QDComboBox::setEnabledByValue(const QDSD& value, bool enabled)
{
    if (QDScrollListItem* item = mList->getItem(value))
    {
        item->setEnabled(enabled);
    }
}

// A value without a row resets the remembered index, so closing the list later does not bring back
// an older choice.
void QDComboBox::setValue(const QDSD& value)
{
    if (mList->selectByValue(value) && mList->getFirstSelected())
    {
        updateLabel();
        mLastSelectedIndex = mList->getFirstSelectedIndex();
    }
    else
    {
        mLastSelectedIndex = -1;
    }
}

// A selected row comes before typed text; with neither, the result is an undefined value.
QDSD QDComboBox::getValue() const
{
    if (QDScrollListItem* item = mList->getFirstSelected())
    {
        return item->getValue();
    }
    if (mAllowTextEntry && mTextEntry)
    {
        return mTextEntry->getValue();
    }
    return QDSD();
}

bool QDComboBox::isDirty() const
{
    return mList->isDirty();
}

void QDComboBox::resetDirty()
{
    mList->resetDirty();
}

std::string QDComboBox::getSimple() const
{
    // Typed text is used only when the selected row gives no label.
    const std::string label = getSelectedItemLabel(0);
    if (label.empty() && mAllowTextEntry && mTextEntry)
    {
        return mTextEntry->getText();
    }
    return label;
}

bool QDComboBox::setSimple(const std::string& label)
{
    if (!mList->selectItemByLabel(label, false, 0))
    {
        return false;
    }
    setLabel(label);
    mLastSelectedIndex = mList->getFirstSelectedIndex();
    return true;
}

// With an editor, the text also picks the row with that label, and text without a row gets the
// configured tentative look. Without an editor only the button changes, so callers select the row
// themselves first.
void QDComboBox::setLabel(const std::string& label)
{
    if (mTextEntry)
    {
        mTextEntry->setText(label);
        if (mList->selectItemByLabel(label, false, 0))
        {
            setEditorTentative(false);
            mLastSelectedIndex = mList->getFirstSelectedIndex();
        }
        else
        {
            setEditorTentative(mTextEntryTentative);
        }
    }
    if (!mAllowTextEntry)
    {
        mButton->setLabel(label);
    }
}

// Works the other way round from setLabel: the selection is already made and the display follows
// it.
void QDComboBox::updateLabel()
{
    if (mTextEntry)
    {
        mTextEntry->setText(getSelectedItemLabel(0));
        setEditorTentative(false);
    }
    if (!mAllowTextEntry)
    {
        mButton->setLabel(getSelectedItemLabel(0));
    }
}

std::string QDComboBox::getSelectedItemLabel(std::int32_t column) const
{
    return mList->getSelectedItemLabel(column);
}

bool QDComboBox::setCurrentByIndex(std::int32_t index)
{
    if (!mList->selectNthItem(index))
    {
        return false;
    }
    // The label is read after the selection has moved, so it belongs to the new row.
    setLabel(getSelectedItemLabel(0));
    mLastSelectedIndex = index;
    return true;
}

std::int32_t QDComboBox::getCurrentIndex() const
{
    return mList->getFirstSelectedIndex();
}

int QDComboBox::getItemCount() const
{
    return mList->getItemCount();
}

bool QDComboBox::selectItemRange(int first, int last)
{
    return mList->selectItemRange(first, last);
}

bool QDComboBox::setCurrentByID(const QDUUID& id)
{
    const bool found = mList->selectByID(id);
    if (found)
    {
        setLabel(getSelectedItemLabel(0));
        mLastSelectedIndex = mList->getFirstSelectedIndex();
    }
    return found;
}

QDUUID QDComboBox::getCurrentID() const
{
    return mList->getStringUUIDSelectedItem();
}

bool QDComboBox::setSelectedByValue(const QDSD& value, bool selected)
{
    const bool found = mList->setSelectedByValue(value, selected);
    if (found)
    {
        setLabel(getSelectedItemLabel(0));
    }
    return found;
}

QDSD QDComboBox::getSelectedValue()
{
    return mList->getSelectedValue();
}

bool QDComboBox::isSelected(const QDSD& value) const
{
    return mList->isSelected(value);
}

// Deletion is the only operation supported; any other returns false and changes nothing.
bool QDComboBox::operateOnSelection(EOperation op)
{
    if (op == OPERATION_DELETE)
    {
        mList->deleteSelectedItems();
        return true;
    }
    return false;
}

bool QDComboBox::operateOnAll(EOperation op)
{
    if (op == OPERATION_DELETE)
    {
        clearRows();
        return true;
    }
    return false;
}

void QDComboBox::addColumn(const QDSD& column, EAddPosition pos)
{
    // Existing columns are dropped first, so the list holds one column at a time.
    mList->clearColumns();
    mList->addColumn(column, pos);
}

void QDComboBox::clearColumns()
{
    mList->clearColumns();
}

void QDComboBox::setColumnLabel(const std::string& column, const std::string& label)
{
    mList->setColumnLabel(column, label);
}

QDScrollListItem* QDComboBox::addElement(const QDSD& value, EAddPosition pos, void* userdata)
{
    return mList->addElement(value, pos, userdata);
}

QDScrollListItem* QDComboBox::addSimpleElement(const std::string& value, EAddPosition pos, const QDSD& id)
{
    return mList->addSimpleElement(value, pos, id);
}

void QDComboBox::clearRows()
{
    mList->clearRows();
}

void QDComboBox::sortByColumn(const std::string& name, bool ascending)
{
    mList->sortByColumn(name, ascending);
}

void QDComboBox::onCommit()
{
    // With a row selected, its label replaces whatever is in the editor, so the text shown agrees
    // with the value committed.
    if (mAllowTextEntry && mTextEntry && mList->getFirstSelectedIndex() >= 0)
    {
        mTextEntry->setValue(QDSD(getSimple()));
        setEditorTentative(false);
    }
    // The bound setting is written before the base class commits.
    setControlValue(getValue());
    QDUICtrl::onCommit();
}

void QDComboBox::setTextEntry(const std::string& text)
{
    if (mTextEntry)
    {
        mTextEntry->setText(text);
        // The whole text now comes from the caller, so updateSelection must not treat its tail as
        // a completion.
        mHasAutocompletedText = false;
        updateSelection();
    }
}

void QDComboBox::setKeystrokeOnEsc(bool on)
{
    if (mTextEntry)
    {
        mTextEntry->setKeystrokeOnRevert(on);
    }
}

void QDComboBox::setLeftTextPadding(std::int32_t pad)
{
    if (mTextEntry)
    {
        std::int32_t left = 0;
        std::int32_t right = 0;
        // Both paddings are read so that the right one can be passed back unchanged.
        mTextEntry->getTextPadding(&left, &right);
        mTextEntry->setTextPadding(pad, right);
    }
}

// Gives the owner a chance to fill or reorder the rows before they are shown or matched. The
// filter carries the typed text when the call comes from typing.
void QDComboBox::prearrangeList(const std::string& filter)
{
    if (mPrearrangeCallback)
    {
        mPrearrangeCallback(this, QDSD(filter));
    }
}

void QDComboBox::onButtonMouseDown()
{
    // A second press closes the list again.
    if (mList->getVisible())
    {
        hideList();
        return;
    }
    // Must come before the count is tested, because the callback may add the first rows.
    prearrangeList();
    if (QDScrollListItem* last = mList->getLastSelectedItem())
    {
        mList->mouseOverHighlightNthItem(mList->getItemIndex(last));
    }
    // An empty list is not opened, but the control still takes the focus.
    if (mList->getItemCount() > 0)
    {
        showList();
    }
    setFocus(true);
    // The release of this press chooses in the list.
    if (mButton->hasMouseCapture())
    {
        gFocusMgr.setMouseCapture(mList);
        // The button no longer has the mouse capture, so its pressed look has to be forced until
        // the release or until the list closes.
        mButton->setForcePressedState(true);
    }
}

// Sizes the list to its contents, picks the side with room for it and opens it there. Positions
// are in this control's coordinates: 0 is its bottom edge, its height is its top edge, and
// anything below it is negative.
void QDComboBox::showList()
{
    std::int32_t max_height = 0;
    if (QDUI::instanceExists() && QDUI::getInstance()->getWindow())
    {
        max_height = static_cast<std::int32_t>(std::floor(QDUI::getInstance()->getWindowSize().mV[1])) - 50;
    }
    QDView* root = getRootView();
    if (max_height <= 0)
    {
        // Without a usable window height the root view sets the limit, with the same 50 pixels
        // held back.
        max_height = root->getRect().getHeight() - 50;
    }
    mList->fitContents(LIST_FIT_WIDTH, std::max(max_height, 0));
    const std::int32_t list_height = mList->getRect().getHeight();

    QDRectBase<int> root_rect;
    root->localRectToOtherView(root->getLocalRect(), &root_rect, this);
    const std::int32_t height = getRect().getHeight();
    const std::int32_t width = getRect().getWidth();
    // With a control 20 high and a root reaching from -300 to 500, there are 300 pixels below and
    // 480 above.
    const std::int32_t space_below = -root_rect.mBottom;
    const std::int32_t space_above = root_rect.mTop - height;

    const std::int32_t content = mList->calcMaxContentWidth();
    // The list is at least as wide as the control. The upper bound is raised to that width too,
    // since std::clamp needs its bounds in order: content of 90 in a control 120 wide gives 120.
    const std::int32_t list_width = std::clamp(content, width, std::max(MAX_COMBO_WIDTH, width));

    std::int32_t bottom = 0;
    std::int32_t top = 0;
    // The preferred side wins if the whole list fits there; otherwise the side with more room is
    // taken and the height limited to it. For a list of 400 with 300 below and 480 above, the top
    // is 20 + 400 = 420. If it does not fit on the preferred side and both have equal room, it
    // goes above.
    if (mListPosition == BELOW)
    {
        if (list_height <= space_below)
        {
            top = 0;
            bottom = -list_height;
        }
        else if (space_above < space_below)
        {
            top = 0;
            bottom = root_rect.mBottom;
        }
        else
        {
            bottom = height;
            top = height + std::min(list_height, space_above);
        }
    }
    else
    {
        if (list_height <= space_above)
        {
            bottom = height;
            top = height + list_height;
        }
        else if (space_above >= space_below)
        {
            bottom = height;
            top = root_rect.mTop;
        }
        else
        {
            top = 0;
            bottom = -std::min(list_height, space_below);
        }
    }

    const QDRectBase<int>& current = mList->getRect();
    // Moves the list to the control's left edge and the chosen bottom before its size is set.
    mList->translate(-current.mLeft, bottom - current.mBottom);
    mList->reshape(list_width, top - bottom, true);
    mList->translateIntoRect(root_rect, INT_MAX);

    std::int32_t screen_x = 0;
    std::int32_t screen_y = 0;
    mList->localPointToScreen(0, 0, &screen_x, &screen_y);
    // A list reaching below the screen's origin is pushed up by the overlap.
    if (screen_y < 0)
    {
        mList->translate(0, -screen_y);
    }

    mList->setFocus(true);
    mButton->setToggleState(true);
    mList->setVisible(true);
    if (QDUI::instanceExists())
    {
        QDUI::getInstance()->addPopup(this);
    }
    // The open list lies outside the control's own rectangle, so the bounds must include it until
    // hideList turns this off.
    setUseBoundingRect(true);
}

void QDComboBox::hideList()
{
    // Several events can close the list one after another, so a repeated call does nothing.
    if (!mList->getVisible())
    {
        return;
    }
    // Undoes browsing that ended without a choice: with row 2 accepted and the selection moved on
    // to row 5, Escape brings back row 2.
    if (mLastSelectedIndex >= 0)
    {
        mList->selectNthItem(mLastSelectedIndex);
    }
    mButton->setToggleState(false);
    mButton->setForcePressedState(false);
    mList->setVisible(false);
    mList->mouseOverHighlightNthItem(-1);
    setUseBoundingRect(false);
    if (QDUI::instanceExists())
    {
        QDUI::getInstance()->removePopup(this);
    }
}

// Accepts the choice made in the list. The index is recorded before hideList, which would
// otherwise select the old row again, and the commit comes last, when the list is closed and the
// text updated.
void QDComboBox::onItemSelected()
{
    if (QDScrollListItem* item = mList->getFirstSelected())
    {
        mLastSelectedIndex = mList->getItemIndex(item);
        if (mLastSelectedIndex != -1)
        {
            updateLabel();
            if (mAllowTextEntry && mTextEntry)
            {
                gFocusMgr.setKeyboardFocus(mTextEntry);
                mTextEntry->selectAll();
            }
        }
    }
    else
    {
        mLastSelectedIndex = -1;
    }
    mButton->setForcePressedState(false);
    hideList();
    onCommit();
}

bool QDComboBox::handleToolTip(std::int32_t x, std::int32_t y, MASK mask)
{
    if (QDUICtrl::handleToolTip(x, y, mask))
    {
        return true;
    }
    // A control without a tool tip of its own shows its choice; the tool-tip
    // service shows it when it exists.
    return true;
}

bool QDComboBox::handleKeyHere(KEY key, MASK mask)
{
    if (!hasFocus())
    {
        return false;
    }
    // Escape is taken only while the list is open; otherwise it goes on to the list's own handler.
    if (key == KEY_ESCAPE && mask == MASK_NONE && mList->getVisible())
    {
        hideList();
        return true;
    }
    QDScrollListItem* last = mList->getLastSelectedItem();
    // The highlight is set on the selected row first, so that the list handles the key with the
    // two in step.
    if (last)
    {
        mList->mouseOverHighlightNthItem(mList->getItemIndex(last));
    }
    const bool handled = mList->handleKeyHere(key, mask);
    // Plain Return raises the signal but is reported as unhandled, so others can still act on it.
    if (key == KEY_RETURN)
    {
        if (mask != MASK_NONE)
        {
            return false;
        }
        mOnReturnSignal(this, getValue());
        return false;
    }
    // Up and Down open the list even when the selection cannot move, such as at the last row;
    // other keys do so only if they changed the selection.
    if (mList->getLastSelectedItem() != last ||
        ((key == KEY_UP || key == KEY_DOWN) && mList->getCanSelect() && !mList->isEmpty()))
    {
        showList();
    }
    return handled;
}

bool QDComboBox::handleUnicodeCharHere(std::uint32_t uni_char)
{
    // A space is left for others to handle, as is any character typed while the focus is outside
    // this control.
    if (uni_char == ' ' || !gFocusMgr.childHasKeyboardFocus(this))
    {
        return false;
    }
    QDScrollListItem* last = mList->getLastSelectedItem();
    if (last)
    {
        mList->mouseOverHighlightNthItem(mList->getItemIndex(last));
    }
    const bool handled = mList->handleUnicodeCharHere(uni_char);
    // The list opens only if the character moved the selection to another row.
    if (mList->getLastSelectedItem() != last)
    {
        showList();
    }
    return handled;
}

void QDComboBox::setFocus(bool take_focus)
{
    QDUICtrl::setFocus(take_focus);
    if (take_focus)
    {
        // A search typed before the focus came back should not run on into the new one.
        mList->clearSearchString();
        if (mList->getVisible())
        {
            mList->setFocus(true);
        }
    }
}

void QDComboBox::onFocusLost()
{
    // Closing first puts the accepted row back, so the test below sees that row and not one merely
    // browsed.
    hideList();
    if (mAllowTextEntry && mTextEntry && mList->getFirstSelectedIndex() >= 0)
    {
        mTextEntry->selectAll();
    }
    mButton->setForcePressedState(false);
    QDUICtrl::onFocusLost();
}

// Runs on each editor keystroke and treats the keys in groups: cursor keys change nothing, Up and
// Down step through the rows, erasing matches without completing, and other keys may complete the
// text. The entry callback comes before all this, the changed callback after the selection is
// settled.
void QDComboBox::onTextEntry(QDLineEditor* line_editor)
{
    if (mTextEntryCallback)
    {
        mTextEntryCallback(line_editor, QDSD());
    }
    // The editor's callback does not carry the key, so it is read from the keyboard; without one
    // it counts as an ordinary key.
    const KEY key = gKeyboard ? gKeyboard->currentKey() : KEY(0);
    if (key == KEY_LEFT || key == KEY_RIGHT)
    {
        return;
    }
    if (key == KEY_UP || key == KEY_DOWN)
    {
        const std::int32_t selected = mList->getFirstSelectedIndex();
        const std::int32_t count = mList->getItemCount();
        std::int32_t index = 0;
        if (selected >= 0)
        {
            // The index stops at both ends: with 5 rows, Up on row 0 stays at 0 and Down on row 4
            // stays at 4. With nothing selected, either key starts at row 0.
            index = key == KEY_UP ? std::max(selected - 1, 0) : std::min(selected + 1, count - 1);
        }
        setCurrentByIndex(index);
        if (!mList->getVisible())
        {
            prearrangeList();
            if (mList->getItemCount() > 0)
            {
                showList();
            }
        }
        line_editor->selectAll();
        setEditorTentative(false);
    }
    else if (key == KEY_BACKSPACE || key == KEY_DELETE)
    {
        // Only a whole label counts here. Completing by prefix would put back the characters just
        // erased.
        if (mList->selectItemByLabel(line_editor->getText(), false, 0))
        {
            setEditorTentative(false);
            mLastSelectedIndex = mList->getFirstSelectedIndex();
        }
        else
        {
            setEditorTentative(mTextEntryTentative);
            mList->deselectAllItems(false);
            mLastSelectedIndex = -1;
        }
    }
    else
    {
        updateSelection();
    }
    if (mTextChangedCallback)
    {
        mTextChangedCallback(line_editor, QDSD());
    }
}

// Matches the editor's text against the rows: first the whole text, then the part before the
// cursor as a prefix, and failing both it drops the selection.
void QDComboBox::updateSelection()
{
    if (!mTextEntry)
    {
        return;
    }
    const QDWString full = mTextEntry->getWText();
    // The cursor is held within the text, so that substr gets a valid length.
    const std::int32_t cursor =
        std::clamp(mTextEntry->getCursor(), 0, static_cast<std::int32_t>(full.size()));
    const QDWString left = full.substr(0, static_cast<std::size_t>(cursor));
    // After a completion the text behind the cursor was added by this method, so only the part
    // before it counts as typed.
    const QDWString user = mHasAutocompletedText ? left : full;

    if (full.size() == 1)
    {
        // On the first character the owner may narrow the rows, so this comes before any matching.
        prearrangeList(mTextEntry->getText());
    }

    if (mList->selectItemByLabel(wstring_to_utf8str(full), false, 0))
    {
        setEditorTentative(false);
        mLastSelectedIndex = mList->getFirstSelectedIndex();
    }
    else if (mList->selectItemByPrefix(left, false))
    {
        const QDWString match = utf8str_to_wstring(getSelectedItemLabel(0));
        // With "ap" typed and a row "apple", the text becomes "apple" with 2 to 5 selected, so the
        // next key typed replaces the added "ple".
        const QDWString completed =
            left + (match.size() > left.size() ? match.substr(left.size()) : QDWString());
        mTextEntry->setText(wstring_to_utf8str(completed));
        mTextEntry->setSelection(static_cast<std::int32_t>(left.size()),
                                 static_cast<std::int32_t>(completed.size()));
        mTextEntry->endSelection();
        setEditorTentative(false);
        mHasAutocompletedText = true;
        mLastSelectedIndex = mList->getFirstSelectedIndex();
    }
    else
    {
        mList->deselectAllItems(false);
        // Takes away a completion that no longer fits and leaves what the user typed.
        mTextEntry->setText(wstring_to_utf8str(user));
        setEditorTentative(mTextEntryTentative);
        mHasAutocompletedText = false;
        mLastSelectedIndex = -1;
    }
}

void QDComboBox::onTextCommit()
{
    const std::string text = mTextEntry->getText();
    // Tries to select the row with this label; the commit follows whether or not there is one.
    setSimple(text);
    onCommit();
    mTextEntry->selectAll();
}

// Joins the first cell of every row and the tool tip, so a search can find the control by any of
// its choices.
std::string QDComboBox::_getSearchText() const
{
    std::string text;
    for (QDScrollListItem* item : mList->getAllData())
    {
        if (QDScrollListCell* cell = item->getColumn(0))
        {
            text += cell->getValue().asString();
        }
    }
    return text + getToolTip();
}

void QDComboBox::onSetHighlight() const
{
    if (mButton)
    {
        mButton->setHighlighted(getHighlighted());
    }
}
