/*
 * Runs the root of a folder tree widget: it keeps the ordered selection, turns keyboard, mouse and
 * drag input into changes of it, and passes clipboard, delete and rename commands on to the model
 * items of the selected rows. The last entry of mSelectedItems is the current row, and many
 * methods rely on that. Selection and scroll requests are only noted in mSignalSelectCallback and
 * mNeedsScroll; update() then filters, drops hidden rows from the selection, arranges, scrolls and
 * emits the select signal, in that order. draw() ends what has expired since the last frame:
 * auto-opened folders, type-ahead text and a rename field scrolled out of view.
 */
#include "qdfolderview.h"

#include <algorithm>
#include <cmath>

#include "qdclipboard.h"
#include "qderror.h"
#include "qdfocusmgr.h"
#include "qdfontgl.h"
#include "qdkeyboard.h"
#include "qdlineeditor.h"
#include "qdmenugl.h"
#include "qdmenuholdergl.h"
#include "qdpanel.h"
#include "qdscrollcontainer.h"
#include "qdtextbox.h"
#include "qdtextvalidate.h"
#include "qdui.h"
#include "qduicolortable.h"
#include "qduictrlfactory.h"

// Seconds a drag has to stay on one folder before autoOpenTest() opens it.
float QDFolderView::sAutoOpenTime = 1.0f;
// Both factories are optional: update() skips the step if a factory is unset or returns a null
// functor.
QDFolderView::functor_maker_t QDFolderView::sMakeSelectFirstFilteredItem;
QDFolderView::functor_maker_t QDFolderView::sMakeOpenFilteredFolders;

namespace
{

// Rounds halves upward, for negative values too: 2.5 gives 3 and -2.5 gives -2.
std::int32_t qdRoundHeight(float value)
{
    return static_cast<std::int32_t>(std::floor(value + 0.5f));
}

// Touching edges count as overlapping.
bool qdRectsOverlap(const QDRectBase<int>& a, const QDRectBase<int>& b)
{
    // Y grows upward, so mBottom is the smaller edge. A span of 0 to 20 against one of 20 to 100
    // passes, because 20 <= 20.
    return a.mLeft <= b.mRight && b.mLeft <= a.mRight && a.mBottom <= b.mTop && b.mBottom <= a.mTop;
}

} // namespace

QDFolderView::QDFolderView(const Params& p)
    : QDFolderViewFolder(p), mMenuFileName(p.options_menu), mAllowMultiSelect(p.allow_multiselect),
      mAllowDrag(p.allow_drag), mShowEmptyMessage(p.show_empty_message), mUseLabelSuffix(p.use_label_suffix),
      mShowItemLinkOverlays(p.show_item_link_overlays), mSuppressFolderMenu(p.suppress_folder_menu),
      mViewModel(p.view_model), mGroupedItemModel(p.grouped_item_model), mUseEllipses(p.use_ellipses)
{
    QDPanel* panel = p.parent_panel;
    if (mViewModel == nullptr || panel == nullptr)
    {
        QD_LOG_ERROR() << "Folder view " << getName() << " built without a view model or a parent panel";
    }
    // Kept as a handle and resolved on each use, which is why callers of getParentPanel() test the
    // result for null.
    mParentPanel = panel->getDerivedHandle<QDPanel>();
    mSearchTimer.start();
    mMultiSelectionFadeTimer.start();

    mViewModel->setFolderView(this);
    setRootSelf(this);

    const QDRectBase<int> rect = p.rect;
    setRect(rect);
    reshape(rect.getWidth(), rect.getHeight(), true);

    // forgetAutoOpen() builds a replacement stack and has to give it this same depth.
    mAutoOpenItems.setDepth(AUTO_OPEN_STACK_DEPTH);
    mAutoOpenCandidate = nullptr;
    mAutoOpenTimer.stop();
    mKeyboardSelection = false;
    mIndentation = 0;
    mLabel.clear();

    QDLineEditor::Params renamer_params;
    renamer_params.name = "ren";
    renamer_params.rect = rect;
    renamer_params.font = getLabelFontForStyle(QDFontGL::NORMAL);
    renamer_params.max_length.bytes = 63;
    // The value handed to the callback is not used; commitRename() reads the text from the field
    // itself.
    renamer_params.commit_callback.function = [this](QDUICtrl*, const QDSD& value) { commitRename(value); };
    renamer_params.prevalidate_callback = &QDTextValidate::validateASCIIPrintableNoPipe;
    // Leaving the field counts as accepting the name, so the callback above also runs for a click
    // elsewhere.
    renamer_params.commit_on_focus_lost = true;
    renamer_params.visible = false;
    mRenamer = QDUICtrlFactory::create<QDLineEditor>(renamer_params);
    addChild(mRenamer);

    const QDFontGL* font = getLabelFontForStyle(mLabelStyle);
    QDTextBox::Params text_params;
    text_params.name = getName();
    // One line high is only a starting shape: draw() gives the box the whole local rect before it
    // shows any text.
    const std::int32_t top = rect.mTop - mTextPad;
    text_params.rect = QDRectBase<int>(rect.mLeft + mIconPad, top, rect.mRight, top - font->getLineHeight());
    text_params.font = font;
    text_params.visible = false;
    text_params.parse_urls = true;
    text_params.wrap = true;
    text_params.v_pad = 8;
    text_params.h_pad = 6;
    text_params.follows.flags = FOLLOWS_LEFT | FOLLOWS_TOP;
    mStatusTextBox = QDUICtrlFactory::create<QDTextBox>(text_params);
    addChild(mStatusTextBox);

    if (mViewModelItem)
    {
        mViewModelItem->openItem();
    }
    // The root has to count as open: sanitizeSelection() checks each ancestor up to the root and
    // would otherwise deselect every row.
    mIsOpen = true;
    setChildrenInited(true);
}

// The renamer popup is closed first, while mRenamer is still set. clearSelection() calls into each
// selected row, so it has to run while those rows exist, before the base class destructors.
QDFolderView::~QDFolderView()
{
    closeRenamer();
    mScrollContainer = nullptr;
    mStatusTextBox = nullptr;
    mRenamer = nullptr;
    mRenameItem = nullptr;
    if (QDView* menu = mPopupMenuHandle.get())
    {
        // The menu was created under the shared menu container, not under this view, so it has to
        // be ended here explicitly.
        menu->die();
    }
    mPopupMenuHandle = QDHandle<QDView>();
    mAutoOpenItems.removeAllNodes();
    mAutoOpenCandidate = nullptr;
    clearSelection();
    mItems.clear();
    mFolders.clear();
    mViewModel = nullptr;
}

// Much the same teardown as the destructor, but the object lives on, so mDraggingOverItem is reset
// too and the view model is kept. The renamer and the status box are children themselves; their
// pointers must be null before the base class deletes them, and the null tests elsewhere cover the
// time after.
void QDFolderView::deleteAllChildren()
{
    closeRenamer();
    if (QDView* menu = mPopupMenuHandle.get())
    {
        menu->die();
    }
    mPopupMenuHandle = QDHandle<QDView>();
    mAutoOpenItems.removeAllNodes();
    mAutoOpenCandidate = nullptr;
    mDraggingOverItem = nullptr;
    mScrollContainer = nullptr;
    mStatusTextBox = nullptr;
    mRenamer = nullptr;
    mRenameItem = nullptr;
    clearSelection();
    mItems.clear();
    mFolders.clear();
    QDView::deleteAllChildren();
}

QDPanel* QDFolderView::getParentPanel() const
{
    return mParentPanel.get();
}

// Makes the row the current one by placing it last. A row that is already selected is taken out
// first, so the list holds no duplicates: appending A to [A, B, C] gives [B, C, A]. The two
// callers follow up with the base class version of their own method.
void QDFolderView::appendToSelection(QDFolderViewItem* item)
{
    if (item->isSelected())
    {
        removeFromSelectionList(item);
    }
    if (!mSelectedItems.empty())
    {
        mSelectedItems.back()->setIsCurSelection(false);
    }
    item->setIsCurSelection(true);
    mSelectedItems.push_back(item);
}

// Replaces the whole selection with one row, or with nothing for null. The root itself is refused
// before the old selection is cleared, so that selection survives the attempt.
bool QDFolderView::setSelection(QDFolderViewItem* selection, bool open_item, bool take_keyboard_focus)
{
    // 2 stands for a user action and 1 for a change made by code; update() passes the difference
    // on to the select signal.
    mSignalSelectCallback = take_keyboard_focus ? 2 : 1;
    if (selection == this)
    {
        return false;
    }
    if (selection && take_keyboard_focus)
    {
        if (QDPanel* panel = getParentPanel())
        {
            panel->setFocus(true);
        }
    }
    clearSelection();
    if (selection)
    {
        appendToSelection(selection);
    }
    const bool rv = QDFolderViewFolder::setSelection(selection, open_item, take_keyboard_focus);
    if (selection && open_item && selection->getParentFolder())
    {
        // An opened row can change its height, so the folder around it needs a new layout.
        selection->getParentFolder()->requestArrange();
    }
    return rv;
}

// Adds or removes a single row and leaves the others alone, except in single-selection mode, where
// the old selection is cleared first. The change is reported as a user action in every case that
// gets past the null and root test.
bool QDFolderView::changeSelection(QDFolderViewItem* selection, bool selected)
{
    if (selection == nullptr || selection == this)
    {
        return false;
    }
    if (!mAllowMultiSelect)
    {
        clearSelection();
    }
    // Looked up after the possible clear above: in single-selection mode the row is then no longer
    // listed and is appended afresh.
    const bool listed =
        std::find(mSelectedItems.begin(), mSelectedItems.end(), selection) != mSelectedItems.end();
    if (selected && !listed)
    {
        appendToSelection(selection);
    }
    else if (!selected && listed)
    {
        removeFromSelectionList(selection);
    }
    const bool rv = QDFolderViewFolder::changeSelection(selection, selected);
    mSignalSelectCallback = 2;
    return rv;
}

void QDFolderView::removeFromSelectionList(QDFolderViewItem* item)
{
    // The current mark is taken off the last row before the erase and put on the new last row
    // after it. That covers both cases: removing C from [A, B, C] moves the mark to B, and
    // removing A leaves it on C.
    if (!mSelectedItems.empty())
    {
        mSelectedItems.back()->setIsCurSelection(false);
    }
    mSelectedItems.erase(std::remove(mSelectedItems.begin(), mSelectedItems.end(), item),
                         mSelectedItems.end());
    if (!mSelectedItems.empty())
    {
        mSelectedItems.back()->setIsCurSelection(true);
    }
}

void QDFolderView::clearSelection()
{
    for (QDFolderViewItem* item : mSelectedItems)
    {
        // Each row carries its own selected flag, so emptying the list alone would leave the rows
        // marked.
        item->setIsSelected(false);
    }
    mSelectedItems.clear();
}

QDFolderViewItem* QDFolderView::getCurSelectedItem()
{
    return mSelectedItems.empty() ? nullptr : mSelectedItems.back();
}

// The set is ordered by pointer, so the order of selection is lost and the current row cannot be
// told from it.
std::set<QDFolderViewItem*> QDFolderView::getSelectionList() const
{
    return std::set<QDFolderViewItem*>(mSelectedItems.begin(), mSelectedItems.end());
}

// One folder among the selected rows is enough, and an empty selection gives false.
// handleRightMouseDown() uses this to hold back the menu when mSuppressFolderMenu is set.
bool QDFolderView::isFolderSelected()
{
    return std::any_of(mSelectedItems.begin(), mSelectedItems.end(),
                       [](QDFolderViewItem* item)
                       { return dynamic_cast<QDFolderViewFolder*>(item) != nullptr; });
}

// Picks the row to select once the selected ones are gone, so it must be called before they are
// removed. It looks below the current row first and then above it: with B and C selected in A, B,
// C, D and C current, the answer is D; without D it is A.
QDFolderViewItem* QDFolderView::getNextUnselectedItem()
{
    if (mSelectedItems.empty())
    {
        return nullptr;
    }
    QDFolderViewItem* last = mSelectedItems.back();
    for (QDFolderViewItem* row = last->getNextOpenNode(false); row; row = row->getNextOpenNode(false))
    {
        if (!row->isSelected())
        {
            return row;
        }
        // A row that names itself as its own neighbour marks the end of the walk; without this
        // test the loop would never finish.
        if (row->getNextOpenNode(false) == row)
        {
            break;
        }
    }
    for (QDFolderViewItem* row = last->getPreviousOpenNode(false); row; row = row->getPreviousOpenNode(false))
    {
        if (!row->isInSelection())
        {
            return row;
        }
        if (row->getPreviousOpenNode(false) == row)
        {
            break;
        }
    }
    return nullptr;
}

// Removes rows the user can no longer see or that are covered by a selected folder, and falls back
// to an ancestor if nothing stays selected. Rows are collected first and deselected afterwards,
// because changeSelection() edits the list.
void QDFolderView::sanitizeSelection()
{
    QDFolderViewItem* original = getCurSelectedItem();
    std::vector<QDFolderViewItem*> removals;
    const selected_items_t selected = mSelectedItems;
    for (QDFolderViewItem* item : selected)
    {
        bool visible = item->getViewModelItem() && item->getViewModelItem()->potentiallyVisible();
        for (QDFolderViewFolder* ancestor = item->getParentFolder(); ancestor;
             ancestor = ancestor->getParentFolder())
        {
            // One closed or filtered-out ancestor is enough to hide the row, however deep it lies.
            visible = visible && ancestor->isOpen() && ancestor->getViewModelItem() &&
                      ancestor->getViewModelItem()->potentiallyVisible();
        }
        if (!visible)
        {
            removals.push_back(item);
        }
        for (QDFolderViewItem* other : selected)
        {
            for (QDFolderViewFolder* ancestor = other->getParentFolder(); ancestor;
                 ancestor = ancestor->getParentFolder())
            {
                // A row inside a selected folder is dropped and the folder stays, so a command on
                // the selection does not meet the same content twice.
                if (ancestor == item)
                {
                    removals.push_back(other);
                    break;
                }
            }
        }
        if (item == this)
        {
            removals.push_back(item);
        }
    }
    // A row can be in here twice, once as hidden and once as covered by a folder; the second call
    // no longer finds it in the list.
    for (QDFolderViewItem* item : removals)
    {
        changeSelection(item, false);
    }

    // Walks up from the old current row. The nearest ancestor that can be visible is taken first,
    // and each closed one further up replaces it, because a closed folder hides all below it. With
    // A closed, B open inside A and the lost row in B, B is taken first and then A, while the open
    // root changes nothing.
    if (mSelectedItems.empty() && original)
    {
        QDFolderViewFolder* replacement = nullptr;
        for (QDFolderViewFolder* ancestor = original->getParentFolder(); ancestor;
             ancestor = ancestor->getParentFolder())
        {
            QDFolderViewModelItem* model = ancestor->getViewModelItem();
            if (!model || !model->potentiallyVisible())
            {
                continue;
            }
            if (!replacement || !ancestor->isOpen())
            {
                replacement = ancestor;
            }
        }
        if (replacement)
        {
            // Neither opens the folder nor takes the focus, so the change is signalled as one made
            // by code.
            setSelection(replacement, false, false);
        }
    }
}

void QDFolderView::setShowSingleSelection(bool show)
{
    // The fade timer restarts only on a real change; restarting it for repeated calls with the
    // same value would hold the fade at its start.
    if (show != mShowSingleSelection)
    {
        mMultiSelectionFadeTimer.start();
        mShowSingleSelection = show;
    }
}

// The row is stored as a handle, not as a pointer; getHoveredItem() resolves it and gives null
// when no row is behind it.
void QDFolderView::setHoveredItem(QDFolderViewItem* item)
{
    mHoveredItem = item ? item->getHandle() : QDHandle<QDView>();
}

QDFolderViewItem* QDFolderView::getHoveredItem() const
{
    return dynamic_cast<QDFolderViewItem*>(mHoveredItem.get());
}

// Only asks for the scroll. update() carries it out and may repeat it over several calls, until
// filter and layout have settled.
void QDFolderView::scrollToShowSelection()
{
    if (!mSelectedItems.empty())
    {
        mNeedsScroll = true;
    }
}

void QDFolderView::closeAllFolders()
{
    setOpenArrangeRecursively(false, RECURSE_DOWN);
    // The root itself always stays open.
    mIsOpen = true;
    arrangeAll();
}

// Gives the part of the tree that shows in the container, in the tree's own coordinates. With a
// 200 by 100 container and the tree's lower left corner at (0, -300), the result runs from 300 to
// 400 in height and from 0 to 200 in width. Without a container it has no size.
QDRectBase<int> QDFolderView::getVisibleRect()
{
    const std::int32_t visible_height = mScrollContainer ? mScrollContainer->getRect().getHeight() : 0;
    const std::int32_t visible_width = mScrollContainer ? mScrollContainer->getRect().getWidth() : 0;
    const QDRectBase<int>& rect = getRect();
    return QDRectBase<int>(-rect.mLeft, visible_height - rect.mBottom, visible_width - rect.mLeft,
                           -rect.mBottom);
}

// The root takes no row of its own while it has visible children; otherwise it reserves the height
// of the status text.
std::int32_t QDFolderView::getItemHeight() const
{
    if (mHasVisibleChildren || mStatusTextBox == nullptr)
    {
        return 0;
    }
    return std::max(0, mStatusTextBox->getTextPixelHeight());
}

// Both parameters are ignored, so callers pass null. The tree is given the size it has now,
// mCurHeight, while the returned value is mTargetHeight, which update() and draw() report to the
// parent.
std::int32_t QDFolderView::arrange(std::int32_t*, std::int32_t*)
{
    mMinWidth = 0;
    std::int32_t target_height = 0;
    QDFolderViewFolder::arrange(&mMinWidth, &target_height);
    const QDRectBase<int> old_content = contentWindowRect();
    reshape(std::max(old_content.getWidth(), mMinWidth), qdRoundHeight(mCurHeight), true);
    if (contentWindowRect().getWidth() != old_content.getWidth())
    {
        // A scroll bar came or went.
        reshape(std::max(old_content.getWidth(), mMinWidth), qdRoundHeight(mCurHeight), true);
    }
    // The rows may have moved, so an open rename field has to follow its row.
    updateRenamerPosition();
    return qdRoundHeight(mTargetHeight);
}

QDRectBase<int> QDFolderView::contentWindowRect()
{
    return mScrollContainer ? mScrollContainer->getContentWindowRect() : QDRectBase<int>();
}

void QDFolderView::reshape(std::int32_t width_in, std::int32_t height_in, bool called_from_parent)
{
    // The content window of a scroll container widens the tree; without one
    // the tree takes exactly its content size.
    QDRectBase<int> content;
    if (mScrollContainer)
    {
        // A first pass with the requested size, because the content window read next can depend on
        // it. The final size comes from mMinWidth, mCurHeight and that window, not from the
        // arguments.
        QDView::reshape(width_in, height_in, called_from_parent);
        content = mScrollContainer->getContentWindowRect();
    }
    std::int32_t width = std::max(mMinWidth, content.getWidth());
    const std::int32_t height = std::max(qdRoundHeight(mCurHeight), content.getHeight());
    if (mUseEllipses && content.getWidth() > 0)
    {
        // With ellipses the window width wins even over the minimum: at a window of 150 and
        // mMinWidth 220 the tree is 150 wide, and no sideways scrolling is needed.
        width = content.getWidth();
    }
    QDView::reshape(width, height, called_from_parent);
    // Sent on each reshape, even if the size came out unchanged.
    mReshapeSignal(mSelectedItems, false);
}

void QDFolderView::filter(QDFolderViewFilter& filter)
{
    // Each call gets a fresh time slice. A filter that runs out of time keeps its modified state
    // in update() and goes on with the next call.
    filter.resetTime(filterBudgetMs());
    if (mViewModelItem)
    {
        mViewModelItem->filter(filter);
    }
}

std::int32_t QDFolderView::filterBudgetMs() const
{
    static QDUICachedControl<std::int32_t> visible_time("FilterItemsMaxTimePerFrameVisible", 10);
    static QDUICachedControl<std::int32_t> hidden_time("FilterItemsMaxTimePerFrameUnvisible", 1);
    const QDPanel* panel = getParentPanel();
    const std::int32_t budget = (panel && panel->getVisible()) ? static_cast<std::int32_t>(visible_time)
                                                               : static_cast<std::int32_t>(hidden_time);
    // A setting of 0 still gives 1 ms, so filtering goes forward, and a setting of 500 is cut to
    // 100 so that one frame is not held up for long.
    return std::clamp(budget, 1, 100);
}

// Opens the rename field over the selected row. This needs a visible, enabled view and exactly one
// selected row whose model allows renaming; otherwise the only effect is the scroll request.
void QDFolderView::startRenamingSelectedItem()
{
    QD_LOG_DEBUG("Inventory") << "Starting inventory renamer";
    scrollToShowSelection();
    if (mSelectedItems.empty() || mRenamer == nullptr)
    {
        return;
    }
    QDFolderViewItem* item = mSelectedItems.front();
    if (!getVisible() || !getEnabled() || mSelectedItems.size() != 1 || !item->getViewModelItem() ||
        !item->getViewModelItem()->isItemRenameable())
    {
        return;
    }
    // Has to be set before the next call, which does nothing without a row to place the field on.
    mRenameItem = item;
    updateRenamerPosition();
    mRenamer->setText(item->getName());
    mRenamer->selectAll();
    mRenamer->setVisible(true);
    mRenamer->setFocus(true);
    // closeRenamer() and the rename methods only take the popup down. Hiding the field and
    // clearing mRenameItem is left to this callback, which runs once the field is no longer the
    // top control.
    mRenamer->setTopLostCallback([this](QDFocusableElement*) { onRenamerLost(); });
    QDUI::getInstance()->addPopup(mRenamer);
}

void QDFolderView::updateRenamerPosition()
{
    if (!mRenameItem || !mRenamer)
    {
        return;
    }
    std::int32_t x = mRenameItem->getLabelXPos();
    // The label sits at the top of the row's rect, and an open folder is taller than its label.
    // With a rect 100 high and a label row of 20, y is 79.
    std::int32_t y = mRenameItem->getRect().getHeight() - mRenameItem->getItemHeight() - 1;
    std::int32_t screen_x = 0;
    std::int32_t screen_y = 0;
    // The row can be nested at any depth, so the point goes through screen coordinates to reach
    // the tree's own.
    mRenameItem->localPointToScreen(x, y, &screen_x, &screen_y);
    screenPointToLocal(screen_x, screen_y, &x, &y);
    // Moves by the difference to the present place, so repeated calls do not add up.
    mRenamer->translate(x - mRenamer->getRect().mLeft, y - mRenamer->getRect().mBottom);

    const std::int32_t available =
        mScrollContainer ? mScrollContainer->getContentWindowRect().getWidth()
                         : static_cast<std::int32_t>(QDUI::getInstance()->getWindowSize().mV[0]);
    // Ends at the row's right edge or at the window's, whichever comes first; a negative mLeft
    // means the tree is scrolled sideways. With x 60, a row width of 300, a window of 250 and
    // mLeft -40, the choice is between 240 and 230, so 230.
    std::int32_t width = std::min(mRenameItem->getRect().getWidth() - x, available - x - getRect().mLeft);
    // The field keeps at least 80 pixels to type in, even if it then reaches past the row.
    width = std::max(width, 80);
    const std::int32_t height = mRenameItem->getItemHeight() - 1;
    mRenamer->reshape(width, height, true);
}

// Runs as the commit callback of the rename field. The layout is redone at once, since a new name
// can change the width of the row.
void QDFolderView::commitRename(const QDSD&)
{
    if (!mRenamer)
    {
        return;
    }
    if (mRenameItem)
    {
        mRenameItem->rename(mRenamer->getText());
    }
    if (mRenamer->getVisible())
    {
        QDUI::getInstance()->removePopup(mRenamer);
    }
    arrange(nullptr, nullptr);
}

// Writes the typed name and closes the field like commitRename(), but without a new layout. Return
// and a field scrolled out of view both end here.
void QDFolderView::finishRenamingItem()
{
    if (!mRenamer)
    {
        return;
    }
    if (mRenameItem)
    {
        mRenameItem->rename(mRenamer->getText());
    }
    if (mRenamer->getVisible())
    {
        QDUI::getInstance()->removePopup(mRenamer);
    }
}

// Takes the popup down without writing the name itself; used by Escape and by both teardown paths.
void QDFolderView::closeRenamer()
{
    if (mRenamer && mRenamer->getVisible())
    {
        QDUI::getInstance()->removePopup(mRenamer);
    }
}

void QDFolderView::onRenamerLost()
{
    if (mRenamer && mRenamer->getVisible())
    {
        // This comes before mRenameItem is cleared below: commitRename(), which losing the focus
        // can set off, renames nothing without it.
        mRenamer->setVisible(false);
        mRenamer->setFocus(false);
    }
    if (mRenameItem)
    {
        QDFolderViewItem* item = mRenameItem;
        // Cleared before the selection changes, so that nothing called from setSelection() still
        // sees a rename under way. The local copy keeps the row for that call.
        mRenameItem = nullptr;
        setSelection(item, true, true);
    }
}

void QDFolderView::onMouseLeave(std::int32_t x, std::int32_t y, MASK mask)
{
    mShowSelectionContext = false;
    QDFolderViewFolder::onMouseLeave(x, y, mask);
}

void QDFolderView::draw()
{
    // handleDragAndDrop() sets this flag and the end of draw() clears it, so a frame that finds it
    // unset has had no drag event since the last one.
    if (!mDragAndDropThisFrame)
    {
        // The drag has gone: folders it opened close again.
        while (!mAutoOpenItems.empty() && mAutoOpenItems.check())
        {
            mAutoOpenItems.pop()->setOpen(false);
        }
        if (mAutoOpenCandidate)
        {
            mAutoOpenCandidate->setAutoOpenCountdown(0.f);
        }
        mAutoOpenCandidate = nullptr;
        mAutoOpenTimer.stop();
    }

    static QDUICachedControl<float> type_ahead_timeout("TypeAheadTimeout", 1.5f);
    // The timer restarts with each typed character, so the text expires after a pause and not at a
    // fixed time after its first letter.
    if (mSearchTimer.getElapsedTimeF32() > static_cast<float>(type_ahead_timeout) || mSearchString.empty())
    {
        mSearchString.clear();
    }

    if (mStatusTextBox)
    {
        if (mHasVisibleChildren)
        {
            mStatusTextBox->setVisible(false);
        }
        else if (mShowEmptyMessage)
        {
            // The model can word the message differently for a folder with no rows at all and for
            // one whose rows are all filtered out.
            const bool empty_folder = mFolders.empty() && mItems.empty();
            mStatusTextBox->setValue(QDSD(mViewModel->getStatusText(empty_folder)));
            mStatusTextBox->setVisible(true);
            // The shape has to be set before the text is measured: the text wraps, so its height
            // depends on the width.
            mStatusTextBox->setShape(getLocalRect());
            if (getRect().getHeight() < mStatusTextBox->getTextPixelHeight())
            {
                // getItemHeight() reports the text height while no row is visible, so a new layout
                // can make room for the message.
                const std::int32_t height = arrange(nullptr, nullptr);
                QDSD info;
                info["action"] = "size_changes";
                info["height"] = height;
                notifyParent(info);
                // The parent may have moved the tree: draw from its new corner.
                if (getParent())
                {
                    // One pop and one push leave the matrix stack as deep as the caller expects.
                    QDRender2D::popMatrix();
                    QDRender2D::pushMatrix();
                    QDRender2D::translate(static_cast<float>(getRect().mLeft),
                                          static_cast<float>(getRect().mBottom));
                }
            }
        }
    }

    // Both rects are in the tree's coordinates. A field scrolled out of sight is finished, not
    // cancelled, so the typed name is kept.
    if (mRenameItem && mRenamer && mRenamer->getVisible() &&
        !qdRectsOverlap(mRenamer->getRect(), getVisibleRect()))
    {
        QD_LOG_DEBUG("Inventory") << "Renamer out of bounds, hiding";
        finishRenamingItem();
    }

    QDView::draw();
    mDragAndDropThisFrame = false;
}

// Scrolls the container just enough to bring the row inside the constraint, a rect relative to the
// window. update() passes either the whole window or the pinned place of the row.
void QDFolderView::scrollToShowItem(QDFolderViewItem* item, const QDRectBase<int>& constraint)
{
    if (!mScrollContainer)
    {
        return;
    }
    QDView* captor = dynamic_cast<QDView*>(gFocusMgr.getMouseCapture());
    // While the mouse is held inside the container, for instance on a scroll bar, the user decides
    // the position, and the pending request is dropped so that it does not jump back later.
    if (captor && (captor == mScrollContainer || captor->hasAncestor(mScrollContainer)))
    {
        mNeedsScroll = false;
        return;
    }
    if (!item)
    {
        return;
    }
    const QDFontGL* font = getLabelFontForStyle(mLabelStyle);
    const std::int32_t label_height = font ? font->getLineHeight() : 0;
    const std::int32_t icon_height = mIcon ? mIcon->getHeight() : 0;
    std::int32_t max_height = item->getRect().getHeight();
    // An open folder can be taller than the window, so only its label row has to show. With a rect
    // height of 400, an icon of 16, a label of 14 and a pad of 2, the target spans 382 to 400.
    if (item->isOpen() && mScrollContainer->hasFocus())
    {
        max_height = std::max(icon_height, label_height) + item->getIconPad();
    }
    const std::int32_t item_height = item->getRect().getHeight();
    const QDRectBase<int> local(item->getIndentation(), item_height,
                                std::min(item->getLabelXPos() - item->getIndentation() + 40,
                                         static_cast<std::int32_t>(item->getRect().getWidth())),
                                std::max(0, item_height - max_height));
    QDRectBase<int> in_root;
    item->localRectToOtherView(local, &in_root, this);
    mScrollContainer->scrollToShowRect(in_root, constraint);
}

bool QDFolderView::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    // After a click, the next arrow key first reduces the selection to the current row.
    mKeyboardSelection = false;
    mSearchString.clear();
    if (QDPanel* panel = getParentPanel())
    {
        panel->setFocus(true);
    }
    // The edit menu has one handler at a time; a click makes this tree the target of its commands.
    QDEditMenuHandler::gEditMenuHandler = this;
    return QDView::handleMouseDown(x, y, mask);
}

bool QDFolderView::handleKeyHere(KEY key, MASK mask)
{
    hideOpenMenus();
    const bool renaming = mRenameItem && mRenamer && mRenamer->getVisible();
    QDFolderViewItem* current = getCurSelectedItem();
    switch (key)
    {
    case KEY_RETURN:
        // Return is only used up while renaming; otherwise it is passed on for others to handle.
        if (mask == MASK_NONE && renaming)
        {
            finishRenamingItem();
            mSearchString.clear();
            return true;
        }
        return false;
    case KEY_ESCAPE:
        mSearchString.clear();
        if (renaming)
        {
            closeRenamer();
            return true;
        }
        return false;
    case KEY_F1 + 1: // F2
        mSearchString.clear();
        startRenamingSelectedItem();
        return true;
    case KEY_HOME:
        mSearchString.clear();
        if (mScrollContainer)
        {
            mScrollContainer->goToTop();
        }
        return true;
    case KEY_END:
        mSearchString.clear();
        if (mScrollContainer)
        {
            mScrollContainer->goToBottom();
        }
        return false;
    case KEY_PAGE_UP:
    case KEY_PAGE_DOWN:
        mSearchString.clear();
        if (mScrollContainer)
        {
            key == KEY_PAGE_UP ? mScrollContainer->pageUp(30) : mScrollContainer->pageDown(30);
        }
        return true;
    case KEY_RIGHT:
        if (!current)
        {
            return false;
        }
        current->setOpen(true);
        mSearchString.clear();
        return true;
    case KEY_LEFT:
    {
        if (!current || current->getSingleFolderMode())
        {
            return false;
        }
        QDFolderViewFolder* parent = current->getParentFolder();
        // The first Left closes an open folder and the next one moves to its parent. Testing for a
        // grandparent leaves out the root, which setSelection() refuses.
        if (parent && parent->getParentFolder() && !current->isOpen())
        {
            setSelection(parent, false, true);
        }
        else
        {
            current->setOpen(false);
        }
        mSearchString.clear();
        scrollToShowSelection();
        return true;
    }
    case KEY_UP:
    case KEY_DOWN:
    {
        if (!current || !mScrollContainer)
        {
            return false;
        }
        const bool shift = (mask & MASK_SHIFT) != 0;
        const bool up = key == KEY_UP;
        QDFolderViewItem* other =
            up ? current->getPreviousOpenNode(!shift) : current->getNextOpenNode(!shift);
        // Going up, the walk ends at the root; going down, it ends with null or with the same row
        // again.
        const bool at_end = up ? other == this : (other == nullptr || other == current);
        // Reduces a selection made by mouse to its current row, so that a range extended with
        // Shift starts from one row. The same happens when a plain arrow key meets the end of the
        // tree.
        if (!mKeyboardSelection || (!shift && at_end))
        {
            setSelection(current, false, true);
            mKeyboardSelection = true;
        }
        if (shift)
        {
            if (other && other->isSelected())
            {
                // Moving back over a selected row shrinks the range: with A, B and C selected and
                // C current, Shift and Up deselects C and makes B current.
                changeSelection(current, false);
            }
            else if (other && other->getParentFolder() == current->getParentFolder())
            {
                // Only a row of the same folder is added, so a range extended with Shift does not
                // cross into another folder.
                changeSelection(other, true);
            }
        }
        else if (at_end)
        {
            QDSD info;
            info["action"] = up ? "select_prev" : "select_next";
            // Asks the parent to carry the selection on into a neighbouring view. A positive
            // answer means it was taken over, so this tree gives up its own.
            if (notifyParent(info) > 0)
            {
                clearSelection();
                return true;
            }
            return false;
        }
        else if (other)
        {
            setSelection(other, false, true);
        }
        scrollToShowSelection();
        mSearchString.clear();
        return true;
    }
    default:
        return false;
    }
}

// Collects typed letters and jumps to the first row whose name starts with them. Control
// characters are turned away, and so is input while the panel has no focus.
bool QDFolderView::handleUnicodeCharHere(std::uint32_t uni_char)
{
    if (uni_char < 32 || uni_char == 127)
    {
        return false;
    }
    if (uni_char >= 128)
    {
        QD_LOG_WARN() << "QDFolderView::handleUnicodeCharHere - Don't handle non-ascii yet, aborting";
        return false;
    }
    QDPanel* panel = getParentPanel();
    if (!panel || !panel->hasFocus())
    {
        return false;
    }
    hideOpenMenus();
    static QDUICachedControl<float> type_ahead_timeout("TypeAheadTimeout", 1.5f);
    if (mSearchTimer.getElapsedTimeF32() > static_cast<float>(type_ahead_timeout))
    {
        mSearchString.clear();
    }
    mSearchTimer.start();
    // Characters beyond 128 are dropped, and the search then simply repeats with the text so far.
    if (mSearchString.size() < 128)
    {
        mSearchString += static_cast<char>(uni_char);
    }
    // The current row is tested first: if "a" found a row, adding "b" stays on it as long as its
    // name also starts with "ab".
    search(getCurSelectedItem(), mSearchString, false);
    return true;
}

// Looks for a name that starts with the text, ignoring case, testing the start row first and
// wrapping around at the end. From B in A, B, C the order is B, C, A. Without a start row it
// begins at the first visible child.
bool QDFolderView::search(QDFolderViewItem* start, const std::string& text, bool backward)
{
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    if (!start)
    {
        start = getNextFromChild(nullptr, true);
    }
    if (!start)
    {
        return false;
    }
    auto matches = [&upper](QDFolderViewItem* row)
    {
        const QDFolderViewModelItem* model = row->getViewModelItem();
        if (!model)
        {
            return false;
        }
        const std::string& name = model->getSearchableName();
        if (name.size() < upper.size())
        {
            return false;
        }
        for (std::size_t i = 0; i < upper.size(); ++i)
        {
            // The cast is needed because toupper() is undefined for negative char values.
            if (std::toupper(static_cast<unsigned char>(name[i])) != static_cast<unsigned char>(upper[i]))
            {
                return false;
            }
        }
        return true;
    };
    QDFolderViewItem* row = start;
    bool found = false;
    while (row)
    {
        if (matches(row))
        {
            found = true;
            break;
        }
        QDFolderViewItem* next = backward ? row->getPreviousOpenNode(true) : row->getNextOpenNode(true);
        if (!next || next == row || next == this)
        {
            // The end of the tree continues at the opposite end; the test below stops the walk
            // once it is back at the start row.
            next = backward ? getPreviousFromChild(nullptr, true) : getNextFromChild(nullptr, true);
        }
        if (!next || next == start || next == this)
        {
            break;
        }
        row = next;
    }
    if (found)
    {
        setSelection(row, false, true);
        scrollToShowSelection();
    }
    return found;
}

// Answers a parent that moves the selection in from a neighbouring view. A known action returns 1
// even if no row could be selected; all else returns 0.
std::int32_t QDFolderView::notify(const QDSD& info)
{
    if (!info.has("action"))
    {
        return 0;
    }
    const std::string action = info["action"].asString();
    if (action == "select_first")
    {
        bool searched = false;
        // Folders are taken to lie above loose items, so they come first here and last for
        // "select_last". The child of the folder is selected, not the folder itself.
        for (QDFolderViewFolder* folder : mFolders)
        {
            if (folder->getVisible())
            {
                if (QDFolderViewItem* child = folder->getNextFromChild(nullptr, true))
                {
                    setSelection(child, false, true);
                }
                searched = true;
                break;
            }
        }
        if (!searched)
        {
            for (QDFolderViewItem* item : mItems)
            {
                if (item->getVisible())
                {
                    setSelection(item, false, true);
                    break;
                }
            }
        }
        scrollToShowSelection();
        return 1;
    }
    if (action == "select_last")
    {
        bool selected = false;
        for (auto it = mItems.rbegin(); it != mItems.rend(); ++it)
        {
            if ((*it)->getVisible())
            {
                setSelection(*it, false, true);
                selected = true;
                break;
            }
        }
        if (!selected)
        {
            for (auto it = mFolders.rbegin(); it != mFolders.rend(); ++it)
            {
                if ((*it)->getVisible())
                {
                    if (QDFolderViewItem* child = (*it)->getPreviousFromChild(nullptr, true))
                    {
                        setSelection(child, false, true);
                    }
                    break;
                }
            }
        }
        scrollToShowSelection();
        return 1;
    }
    return 0;
}

// Per-frame work whose order matters: the filter decides which rows show, the selection is cleaned
// to match, the layout follows, and only then can the scroll position be right and the selection
// be reported.
void QDFolderView::update()
{
    if (!mViewModel)
    {
        return;
    }
    QDFolderViewFilter& filter_state = mViewModel->getFilter();
    QDPanel* panel = getParentPanel();
    // Has to be read before the filter runs, since the modified state may be cleared just below.
    if (filter_state.isModified() && filter_state.isNotDefault() && panel && panel->getVisible())
    {
        mNeedsAutoSelect = true;
    }
    filter(filter_state);
    // Saved because clearModified() may wipe it, while the test for a finished filter further down
    // still needs it.
    const bool modified = filter_state.isModified();
    if (modified && !filter_state.isTimedOut())
    {
        filter_state.clearModified();
    }
    if (mNeedsAutoSelect)
    {
        QDFolderViewItem* current = getCurSelectedItem();
        // Moves to the first match only if the filter has hidden the current row; a row that still
        // shows is left selected.
        if (current && !mAutoSelectOverride && current->getViewModelItem() &&
            !current->getViewModelItem()->potentiallyVisible() && sMakeSelectFirstFilteredItem)
        {
            if (std::unique_ptr<QDFolderViewFunctor> functor = sMakeSelectFirstFilteredItem())
            {
                applyFunctorRecursively(*functor);
            }
        }
        if (filter_state.showAllResults() && sMakeOpenFilteredFolders)
        {
            if (std::unique_ptr<QDFolderViewFunctor> functor = sMakeOpenFilteredFolders())
            {
                applyFunctorRecursively(*functor);
            }
        }
        scrollToShowSelection();
    }

    // The filter counts as finished once the root has passed. It also does when the root was
    // tested in a recent enough generation and nothing has changed since: with a first success
    // generation of 7 and the root last filtered at 7, the answer is final even without a match.
    const bool finished = mViewModel->contentsReady() && mViewModelItem &&
                          (mViewModelItem->passedFilter() || (mViewModelItem->getLastFilterGeneration() >=
                                                                  filter_state.getFirstSuccessGeneration() &&
                                                              !modified));
    QDView* captor = dynamic_cast<QDView*>(gFocusMgr.getMouseCapture());
    // Focus or mouse capture inside the panel means the user is at work there, so automatic
    // selection stops and does not pull the selection away.
    if (finished || (panel && (panel->hasFocus() || gFocusMgr.childHasKeyboardFocus(panel))) ||
        (panel && captor && captor->hasAncestor(panel)))
    {
        mNeedsAutoSelect = false;
    }

    // A tree that is not on screen skips cleaning and layout unless mForceArrange asks for them.
    const bool visible = isInVisibleChain() || mForceArrange;
    if (visible)
    {
        sanitizeSelection();
        if (needsArrange())
        {
            const std::int32_t height = arrange(nullptr, nullptr);
            QDSD info;
            info["action"] = "size_changes";
            info["height"] = height;
            notifyParent(info);
        }
    }

    const QDRectBase<int> content = contentWindowRect();
    QDRectBase<int> constraint(0, content.getHeight(), content.getWidth(), 0);
    if (finished)
    {
        // The pin is only released once the layout has settled too; otherwise the selected row
        // could jump during the last rearrangement.
        if (!needsArrange())
        {
            mPinningSelectedItem = false;
        }
    }
    else if (!mPinningSelectedItem && !mSelectedItems.empty())
    {
        // Pinning starts while the filter still runs: the row's present place in the window is
        // recorded, so that it stays put while rows appear and vanish around it.
        mPinningSelectedItem = true;
        const QDRectBase<int> visible_rect =
            mScrollContainer ? mScrollContainer->getVisibleContentRect() : QDRectBase<int>();
        QDFolderViewItem* item = getCurSelectedItem();
        QDRectBase<int> item_rect;
        item->localRectToOtherView(item->getLocalRect(), &item_rect, this);
        const std::int32_t overlap = std::max(0, std::min(item_rect.mTop, visible_rect.mTop) -
                                                     std::max(item_rect.mBottom, visible_rect.mBottom));
        // Pins the row's own place only if enough of it shows. A row from 300 to 320 in a window
        // starting at 250 is held at 50 to 70. If the window ended at 310, only 10 of its 20
        // pixels would show, and the whole window is used instead.
        if (overlap >= item->getItemHeight())
        {
            mScrollConstraintRect = QDRectBase<int>(
                item_rect.mLeft - visible_rect.mLeft, item_rect.mTop - visible_rect.mBottom,
                item_rect.mRight - visible_rect.mLeft, item_rect.mBottom - visible_rect.mBottom);
        }
        else
        {
            mScrollConstraintRect = constraint;
        }
    }
    if (mPinningSelectedItem)
    {
        constraint = mScrollConstraintRect;
    }

    if (!mSelectedItems.empty())
    {
        QDFolderViewItem* current = getCurSelectedItem();
        if (mNeedsScroll)
        {
            scrollToShowItem(current, constraint);
            const std::int32_t first_success = filter_state.getFirstSuccessGeneration();
            const bool filtered = mViewModelItem &&
                                  mViewModelItem->getLastFilterGeneration() >= first_success &&
                                  (!current->getViewModelItem() ||
                                   current->getViewModelItem()->getLastFilterGeneration() >= first_success);
            const bool rearranging =
                needsArrange() || (getParentFolder() && getParentFolder()->needsArrange());
            // The request stays set until the filter is done, both root and row have been through
            // it, and no layout is pending, because each of these can still move the row. For a
            // hidden tree a pending layout does not count.
            if (finished && filtered && !(visible && rearranging))
            {
                mNeedsScroll = false;
            }
        }
        if (mNeedsAutoRename && mNeedsScroll && !current->getVisible())
        {
            // Leaves mSignalSelectCallback as it is, so the signal is only put off to a later
            // update.
            return;
        }
        if (mSignalSelectCallback != 0)
        {
            // Several changes between two updates give one signal, and it carries the final list.
            mSelectSignal(mSelectedItems, mSignalSelectCallback == 2);
        }
    }
    // Also reset when nothing is selected, so emptying the selection sends no signal.
    mSignalSelectCallback = 0;
}

// The context also holds while the popup menu is visible, even after the mouse has left the tree.
bool QDFolderView::getShowSelectionContext() const
{
    if (mShowSelectionContext)
    {
        return true;
    }
    const QDView* menu = mPopupMenuHandle.get();
    return menu && menu->getVisible();
}

QDMenuGL* QDFolderView::getPopupMenu() const
{
    return dynamic_cast<QDMenuGL*>(mPopupMenuHandle.get());
}

void QDFolderView::hideOpenMenus()
{
    QDMenuGL* menu = getPopupMenu();
    if (menu && menu->isOpen() && QDMenuGL::sMenuContainer)
    {
        QDMenuGL::sMenuContainer->hideMenus();
    }
}

// Makes this tree's callbacks known while its menu is built and shown. Each call needs a matching
// popRegistrars(), which takes the scopes off in reverse order.
void QDFolderView::pushRegistrars()
{
    if (mCallbackRegistrar)
    {
        QDUICtrl::CommitCallbackRegistry::instance().pushScope(mCallbackRegistrar);
    }
    if (mEnableRegistrar)
    {
        QDUICtrl::EnableCallbackRegistry::instance().pushScope(mEnableRegistrar);
    }
}

void QDFolderView::popRegistrars()
{
    if (mEnableRegistrar)
    {
        QDUICtrl::EnableCallbackRegistry::instance().popScope(mEnableRegistrar);
    }
    if (mCallbackRegistrar)
    {
        QDUICtrl::CommitCallbackRegistry::instance().popScope(mCallbackRegistrar);
    }
}

bool QDFolderView::handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask)
{
    // Goes straight to QDView, past whatever QDFolderViewFolder does, as handleHover() does too.
    return QDView::handleDoubleClick(x, y, mask);
}

bool QDFolderView::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    return QDView::handleHover(x, y, mask);
}

bool QDFolderView::handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (QDPanel* panel = getParentPanel())
    {
        panel->setFocus(true);
    }
    // The rows get the click first and may change the selection, so the count is only taken
    // afterwards.
    const bool handled = childrenHandleRightMouseDown(x, y, mask) != nullptr;
    const std::size_t count = mSelectedItems.size();

    QDMenuGL* menu = getPopupMenu();
    // The menu is built on the first right click and then reused; an empty one stands in if the
    // file yields none.
    if (!menu)
    {
        pushRegistrars();
        QDView* holder = QDMenuGL::sMenuContainer;
        menu = QDUICtrlFactory::createFromFile<QDMenuGL>(mMenuFileName, holder);
        if (!menu)
        {
            QDMenuGL::Params params;
            params.name = "inventory_menu";
            menu = QDUICtrlFactory::create<QDMenuGL>(params, holder);
        }
        if (menu)
        {
            menu->setBackgroundColor(
                QDUIColorTable::getInstance()->getColor("MenuPopupBgColor", QDColor4::magenta));
            mPopupMenuHandle = menu->getHandle();
        }
        popRegistrars();
    }

    bool item_clicked = false;
    for (QDFolderViewItem* item : mSelectedItems)
    {
        const QDRectBase<int>& r = item->getRect();
        if (x >= r.mLeft && x < r.mRight && y >= r.mBottom && y < r.mTop)
        {
            item_clicked = true;
            break;
        }
    }
    // In single-folder mode a click beside the selected rows is meant for the folder itself; with
    // an empty selection updateMenuOptions() builds the root's own menu.
    if (!item_clicked && mSingleFolderMode)
    {
        clearSelection();
    }

    const bool hide_folder_menu = mSuppressFolderMenu && isFolderSelected();
    // Single-folder mode shows the menu wherever the click lands. Otherwise a row must have taken
    // the click, something must be selected and rows must be visible.
    if (menu && !hide_folder_menu && (mSingleFolderMode || (handled && count > 0 && mHasVisibleChildren)))
    {
        pushRegistrars();
        updateMenuOptions(menu);
        if (QDMenuGL::sMenuContainer)
        {
            menu->updateParent(QDMenuGL::sMenuContainer);
        }
        menu->showPopup(this, x, y);
        popRegistrars();
        return handled;
    }
    if (menu && menu->getVisible())
    {
        menu->setVisible(false);
    }
    setSelection(nullptr, false, true);
    return handled;
}

void QDFolderView::updateMenuOptions(QDMenuGL* menu)
{
    if (!menu)
    {
        return;
    }
    for (QDMenuItemGL* entry : menu->getItems())
    {
        // The menu is reused, so what the last selection left on its entries is reset before the
        // rows set it up again.
        entry->setVisible(false);
        entry->pushVisible(true);
        entry->setEnabled(true);
    }
    // With three rows selected, the first gets both flags and the other two only
    // ITEM_IN_MULTI_SELECTION.
    std::uint32_t flags = FIRST_SELECTED_ITEM;
    if (mSelectedItems.size() > 1)
    {
        flags |= ITEM_IN_MULTI_SELECTION;
    }
    for (QDFolderViewItem* item : mSelectedItems)
    {
        item->buildContextMenu(*menu, flags);
        flags &= ~FIRST_SELECTED_ITEM;
    }
    if (mSingleFolderMode && mSelectedItems.empty())
    {
        buildContextMenu(*menu, FIRST_SELECTED_ITEM);
    }
    if (mGroupedItemModel)
    {
        mGroupedItemModel->groupFilterContextMenu(mSelectedItems, *menu);
    }
    // Comes last because it checks whether the steps above left any entry visible.
    addNoOptions(menu);
}

// Shows a disabled "--no options--" entry if the menu would otherwise appear empty. The menu must
// already contain an entry of that name; without one nothing changes and the result is false.
bool QDFolderView::addNoOptions(QDMenuGL* menu) const
{
    QDMenuItemGL* no_options = nullptr;
    for (QDMenuItemGL* entry : menu->getItems())
    {
        if (entry->getVisible())
        {
            return false;
        }
        if (entry->getName() == "--no options--")
        {
            no_options = entry;
        }
    }
    if (!no_options)
    {
        return false;
    }
    no_options->setVisible(true);
    no_options->setEnabled(false);
    return true;
}

void QDFolderView::updateMenu()
{
    QDMenuGL* menu = getPopupMenu();
    if (menu && menu->getVisible())
    {
        updateMenuOptions(menu);
        menu->needsArrange();
    }
}

bool QDFolderView::handleDragAndDrop(std::int32_t x, std::int32_t y, MASK mask, bool drop,
                                     std::int32_t cargo_type, void* cargo_data, std::int32_t* accept,
                                     std::string& tooltip_msg)
{
    // Set even if nothing accepts the cargo: it tells draw() that a drag is still going on and
    // keeps auto-opened folders open.
    mDragAndDropThisFrame = true;
    bool handled = QDView::handleDragAndDrop(x, y, mask, drop, cargo_type, cargo_data, accept, tooltip_msg);
    if (!handled)
    {
        // If no child takes the cargo, the root acts as the drop folder.
        handled = QDFolderViewFolder::handleDragAndDrop(x, y, mask, drop, cargo_type, cargo_data, accept,
                                                        tooltip_msg);
    }
    return handled;
}

bool QDFolderView::startDrag()
{
    if (mSelectedItems.empty() || !mViewModel)
    {
        return false;
    }
    std::vector<QDFolderViewModelItem*> items;
    items.reserve(mSelectedItems.size());
    for (QDFolderViewItem* item : mSelectedItems)
    {
        items.push_back(item->getViewModelItem());
    }
    return mViewModel->startDrag(items);
}

// Meant to be called over and over during a hover. With a limit of 1.0, the first call starts the
// timer, a call at 0.4 seconds sets the countdown to 0.4, and one at 1.1 opens the folder and
// returns true. The timer is then stopped, so further calls for that folder return false.
bool QDFolderView::autoOpenTest(QDFolderViewFolder* folder)
{
    if (folder && folder == mAutoOpenCandidate)
    {
        if (!mAutoOpenTimer.getStarted())
        {
            return false;
        }
        const float elapsed = mAutoOpenTimer.getElapsedTimeF32();
        if (!folder->isOpen())
        {
            // A limit of zero or less must not be divided by, so the countdown then stays at 0.
            const float countdown = sAutoOpenTime > 0.f ? std::clamp(elapsed / sAutoOpenTime, 0.f, 1.f) : 0.f;
            folder->setAutoOpenCountdown(countdown);
        }
        if (elapsed > sAutoOpenTime)
        {
            autoOpenItem(folder);
            mAutoOpenTimer.stop();
            return true;
        }
        return false;
    }
    if (mAutoOpenCandidate)
    {
        // The drag has moved on, so the folder it left must not keep a half-run countdown.
        mAutoOpenCandidate->setAutoOpenCountdown(0.f);
    }
    mAutoOpenCandidate = folder;
    mAutoOpenTimer.start();
    return false;
}

void QDFolderView::autoOpenItem(QDFolderViewFolder* folder)
{
    if (folder == mAutoOpenItems.check() || mAutoOpenItems.getDepth() >= AUTO_OPEN_STACK_DEPTH ||
        (folder && folder->isOpen()))
    {
        return;
    }
    if (!folder)
    {
        return;
    }
    // Folders opened for an earlier hover that are not ancestors of this one close again.
    while (mAutoOpenItems.check() && mAutoOpenItems.check() != folder->getParentFolder())
    {
        // With A and B on the stack, B inside A, a hover over C in A closes B and stops at A,
        // leaving A and C. If the parent is not on the stack, all entries are closed.
        mAutoOpenItems.pop()->setOpenArrangeRecursively(false, RECURSE_NO);
    }
    folder->requestArrange();
    mAutoOpenItems.push(folder);
    folder->setOpen(true);
    if (!folder->getSingleFolderMode())
    {
        const QDRectBase<int> content = contentWindowRect();
        scrollToShowItem(folder, QDRectBase<int>(0, content.getHeight(), content.getWidth(), 0));
    }
}

// Takes a folder out of the auto-open state, wherever it is on the stack. The folder is only
// compared, never called.
void QDFolderView::forgetAutoOpen(QDFolderViewFolder* folder)
{
    if (mAutoOpenCandidate == folder)
    {
        mAutoOpenCandidate = nullptr;
        mAutoOpenTimer.stop();
    }
    QDDepthStack<QDFolderViewFolder> kept;
    kept.setDepth(AUTO_OPEN_STACK_DEPTH);
    std::vector<QDFolderViewFolder*> entries;
    while (!mAutoOpenItems.empty())
    {
        entries.push_back(mAutoOpenItems.pop());
    }
    // The entries came off top first, so they are pushed back in reverse: taking B out of A, B, C
    // leaves A, C in the same order.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    {
        if (*it != folder)
        {
            kept.push(*it);
        }
    }
    mAutoOpenItems = kept;
}

void QDFolderView::removeSelectedItems()
{
    if (!getVisible() || !getEnabled())
    {
        return;
    }
    mRenameItem = nullptr;
    if (mSelectedItems.empty())
    {
        return;
    }
    // A copy, because moving the selection below empties the member list.
    const std::vector<QDFolderViewItem*> items(mSelectedItems.begin(), mSelectedItems.end());
    for (QDFolderViewItem* item : items)
    {
        // All or nothing: one row that cannot be removed stops the command before anything has
        // changed.
        if (!item->isRemovable())
        {
            QD_LOG_INFO() << "Cannot delete " << item->getName();
            return;
        }
    }
    // Must be chosen while the rows still exist and are still marked as selected.
    QDFolderViewItem* new_selection = getNextUnselectedItem();
    const QDPanel* panel = getParentPanel();
    const bool focus = panel && panel->hasFocus();
    if (items.size() == 1)
    {
        QDFolderViewItem* item = items.front();
        // For a single row the selection moves on only after the removal succeeded; a refused
        // removal leaves it where it was.
        if (item->getParentFolder() && item->remove())
        {
            setSelection(new_selection, new_selection ? new_selection->isOpen() : false, focus);
        }
        arrangeAll();
    }
    else
    {
        // For several rows the selection moves away first, so it no longer refers to rows that the
        // batch is about to remove.
        setSelection(new_selection, new_selection ? new_selection->isOpen() : false, focus);
        std::vector<QDFolderViewModelItem*> batch;
        for (QDFolderViewItem* item : items)
        {
            QDFolderViewModelItem* model = item->getViewModelItem();
            if (model && std::find(batch.begin(), batch.end(), model) == batch.end())
            {
                batch.push_back(model);
            }
        }
        if (!batch.empty())
        {
            // The whole list goes to the first model in one call; nulls and duplicates were left
            // out above.
            batch.front()->removeBatch(batch);
        }
        arrangeAll();
    }
    scrollToShowSelection();
}

bool QDFolderView::canCopy() const
{
    if (!getVisible() || !getEnabled() || mSelectedItems.empty())
    {
        return false;
    }
    // One row without a model or without permission blocks the copy of the whole selection.
    return std::all_of(mSelectedItems.begin(), mSelectedItems.end(),
                       [](QDFolderViewItem* item) {
                           return item->getViewModelItem() && item->getViewModelItem()->isItemCopyable(true);
                       });
}

void QDFolderView::copy()
{
    // Emptied before the visibility test, so a copy that finds nothing to do still leaves an empty
    // clipboard.
    QDClipboard::getInstance()->reset();
    if (getVisible() && getEnabled())
    {
        for (QDFolderViewItem* item : mSelectedItems)
        {
            if (QDFolderViewModelItem* model = item->getViewModelItem())
            {
                model->copyToClipboard();
            }
        }
    }
    mSearchString.clear();
}

bool QDFolderView::canCut() const
{
    if (!getVisible() || !getEnabled() || mSelectedItems.empty())
    {
        return false;
    }
    return std::all_of(mSelectedItems.begin(), mSelectedItems.end(),
                       [](QDFolderViewItem* item)
                       { return item->getViewModelItem() && item->getViewModelItem()->isItemRemovable(); });
}

void QDFolderView::cut()
{
    QDClipboard::getInstance()->reset();
    if (getVisible() && getEnabled() && !mSelectedItems.empty())
    {
        // Found before the cut, for the same reason as in removeSelectedItems().
        QDFolderViewItem* new_selection = getNextUnselectedItem();
        // Cutting may change the selection list: walk a copy.
        const std::set<QDFolderViewItem*> cut_items = getSelectionList();
        for (QDFolderViewItem* item : cut_items)
        {
            if (QDFolderViewModelItem* model = item->getViewModelItem())
            {
                model->cutToClipboard();
            }
        }
        const QDPanel* panel = getParentPanel();
        setSelection(new_selection, new_selection ? new_selection->isOpen() : false,
                     panel && panel->hasFocus());
    }
    mSearchString.clear();
}

// Each selected row has to offer a place to paste: itself, or else the folder it lies in. One row
// with neither makes the answer false.
bool QDFolderView::canPaste() const
{
    if (!getVisible() || !getEnabled() || mSelectedItems.empty())
    {
        return false;
    }
    for (QDFolderViewItem* item : mSelectedItems)
    {
        const QDFolderViewModelItem* model = item->getViewModelItem();
        if (model && model->isClipboardPasteable())
        {
            continue;
        }
        const QDFolderViewFolder* parent = item->getParentFolder();
        const QDFolderViewModelItem* parent_model = parent ? parent->getViewModelItem() : nullptr;
        if (!parent_model || !parent_model->isClipboardPasteable())
        {
            return false;
        }
    }
    return true;
}

void QDFolderView::paste()
{
    if (getVisible() && getEnabled())
    {
        // Each folder receives the clipboard once, however many of its rows are selected.
        std::vector<QDFolderViewItem*> targets;
        for (QDFolderViewItem* item : mSelectedItems)
        {
            QDFolderViewItem* target = item;
            if (!dynamic_cast<QDFolderViewFolder*>(item))
            {
                // A row that is not a folder stands for the folder around it. Two items of folder
                // F selected together with F itself give one target, F.
                target = item->getParentFolder();
            }
            if (target && std::find(targets.begin(), targets.end(), target) == targets.end())
            {
                targets.push_back(target);
            }
        }
        for (QDFolderViewItem* target : targets)
        {
            QDFolderViewModelItem* model = target->getViewModelItem();
            // Tested for each target on its own, so a folder that cannot take the clipboard is
            // skipped and the others still receive it.
            if (model && model->isClipboardPasteable())
            {
                model->pasteFromClipboard();
            }
        }
    }
    mSearchString.clear();
}

// Reports a rect only if the scrolled view is a folder tree; with no view or another kind it is
// empty.
QDRectBase<int> QDFolderViewScrollContainer::getScrolledViewRect() const
{
    const QDView* view = getScrolledView();
    if (dynamic_cast<const QDFolderView*>(view))
    {
        return view->getRect();
    }
    return QDRectBase<int>();
}

// Gathers one answer over the whole walk: once false it stays false, and a null folder counts as a
// failure. A folder needs both its own pass and that of its descendants, an item only its own.
void QDAllDescendentsPassedFilter::doFolder(QDFolderViewFolder* folder)
{
    mAllDescendentsPassedFilter = mAllDescendentsPassedFilter && folder && folder->passedFilter(-1) &&
                                  folder->descendantsPassedFilter(-1);
}

void QDAllDescendentsPassedFilter::doItem(QDFolderViewItem* item)
{
    mAllDescendentsPassedFilter = mAllDescendentsPassedFilter && item && item->passedFilter(-1);
}
