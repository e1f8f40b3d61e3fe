/*
 * Rows and folders of a tree widget, with their layout, mouse and drag handling, selection and
 * drawing. A row takes its name, icons, permissions and filter result from an attached model item
 * and reports selection and hover to the root view. A folder keeps sub-folders and items in two
 * lists and walks them through displayOrder, so layout, stepping and range selection agree. Layout
 * is lazy: requestArrange marks a folder and its ancestors, and a later arrange from above places
 * the rows and moves an animated height towards its target. Y grows upwards, so a row's title line
 * is at the top of its rectangle.
 */
#include "qdfolderviewitem.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>

#include "qdclipboard.h"
#include "qdfocusmgr.h"
#include "qdfolderview.h"
#include "qdfontgl.h"
#include "qdfontregistry.h"
#include "qdframetimer.h"
#include "qdkeyboard.h"
#include "qdpanel.h"
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdtrans.h"
#include "qdui.h"
#include "qduicolortable.h"
#include "qduictrlfactory.h"
#include "qdwindow.h"

namespace
{

// Rounds halves upwards for both signs, so 2.5 gives 3 and -2.5 gives -2. A bare cast would cut
// towards zero and make sliding rows jump unevenly.
std::int32_t qdRoundPixel(float value)
{
    return static_cast<std::int32_t>(std::floor(value + 0.5f));
}

// Moves current towards target so that half the distance is left after one half-life.
float qdSmoothTowards(float current, float target, float half_life)
{
    const float dt = QDFrameTimer::getFrameDeltaTimeF32();
    // Using the frame time makes the movement independent of the frame rate: with a half-life of
    // 0.03 s, a 0.03 s frame covers half the distance and a 0.06 s frame three quarters. The
    // target is approached but not exactly met, so a caller that needs equality has to snap to it.
    // The half-life must not be zero.
    const float factor = 1.f - std::exp2(-dt / half_life);
    return current + (target - current) * factor;
}

// Places a view's bottom-left corner, keeping its size.
void qdMoveTo(QDView* view, std::int32_t left, std::int32_t bottom)
{
    // translate takes an offset, so the wanted corner is turned into a difference from the present
    // one.
    view->translate(left - view->getRect().mLeft, bottom - view->getRect().mBottom);
}

// Every tree's rows are built by the factory under this XUI tag.
QDDefaultChildRegistry::Register<QDFolderViewItem> sRegisterFolderViewItem("folder_view_item");

void qdSetCursor(ECursorType cursor)
{
    QDUI* ui = QDUI::getInstance();
    // Without a UI or a window the request is dropped, so hover code can call this
    // unconditionally.
    if (ui && ui->getWindow())
    {
        ui->getWindow()->setCursor(cursor);
    }
}

} // namespace

QDUIColor QDFolderViewItem::sFgColor;
QDUIColor QDFolderViewItem::sHighlightBgColor;
QDUIColor QDFolderViewItem::sFlashBgColor;
QDUIColor QDFolderViewItem::sFocusOutlineColor;
QDUIColor QDFolderViewItem::sMouseOverColor;
QDUIColor QDFolderViewItem::sFilterBGColor;
QDUIColor QDFolderViewItem::sFilterTextColor;
QDUIColor QDFolderViewItem::sSuffixColor;
bool QDFolderViewItem::sColorSetInitialized = false;
// Font pointers by label style, shared by the rows. The map does not own the fonts.
std::map<std::uint8_t, const QDFontGL*> QDFolderViewItem::sFonts;

// Forgets the cached pointers without deleting the fonts. A later label lookup fills the cache
// again.
void QDFolderViewItem::cleanupClass()
{
    sFonts.clear();
}

// Finds the font for a label style, falling back to the default font. The outcome is cached even
// if it is null, so a failed lookup is not repeated until cleanupClass; callers therefore have to
// check for null.
const QDFontGL* QDFolderViewItem::getLabelFontForStyle(std::uint8_t style)
{
    auto found = sFonts.find(style);
    if (found != sFonts.end())
    {
        return found->second;
    }
    const QDFontGL* font = QDFontGL::getFont(QDFontDescriptor("SansSerif", "Small", style));
    if (!font)
    {
        font = QDFontGL::getFontDefault();
    }
    sFonts[style] = font;
    return font;
}

QDFolderViewItem::QDFolderViewItem(const Params& p)
    : QDView(p), mLocalIndentation(p.folder_indentation), mItemHeight(p.item_height),
      mArrowSize(p.arrow_size), mTextPad(p.text_pad), mIconPad(p.icon_pad), mIconWidth(p.icon_width),
      mLeftPad(p.left_pad), mTextPadRight(p.text_pad_right), mMaxFolderItemOverlap(p.max_folder_item_overlap),
      mAllowWear(p.allow_wear), mAllowDrop(p.allow_drop), mSingleFolderMode(p.single_folder_mode),
      mDoubleClickOverride(p.double_click_override), mFontColor(p.font_color),
      mFontHighlightColor(p.font_highlight_color), mRoot(p.root), mViewModelItem(p.listener)
{
    // Rows are laid out from their folder's top line down.
    setFollows(FOLLOWS_LEFT | FOLLOWS_TOP);
    // A provisional label: postBuild replaces it with the model's display name when there is a
    // model item.
    mLabel = p.name;
    // The first row constructed loads the colours for the whole class, so the colour table must be
    // usable by then. White is passed as the default for each name.
    if (!sColorSetInitialized)
    {
        const QDUIColorTable* colors = QDUIColorTable::getInstance();
        const QDColor4 white(1.f, 1.f, 1.f, 1.f);
        sFgColor = colors->getColor("MenuItemEnabledColor", white);
        sHighlightBgColor = colors->getColor("MenuItemHighlightBgColor", white);
        sFlashBgColor = colors->getColor("MenuItemFlashBgColor", white);
        sFocusOutlineColor = colors->getColor("InventoryFocusOutlineColor", white);
        sMouseOverColor = colors->getColor("InventoryMouseOverColor", white);
        sFilterBGColor = colors->getColor("FilterBackgroundColor", white);
        sFilterTextColor = colors->getColor("FilterTextColor", white);
        sSuffixColor = colors->getColor("InventoryItemLinkColor", white);
        sColorSetInitialized = true;
    }
    // The link runs both ways: the row keeps the model item and the model item is told its row.
    // The destructor undoes the second half.
    if (mViewModelItem)
    {
        mViewModelItem->setFolderViewItem(this);
    }
}

// Takes the texts from the model but leaves icons, suffix and width marked as stale. The first
// arrange fetches and measures them, so building many rows does not measure text that may not be
// shown.
bool QDFolderViewItem::postBuild()
{
    if (mViewModelItem)
    {
        mLabel = mViewModelItem->getDisplayName();
        setToolTip(mViewModelItem->getName());
        mViewModelItem->dirtyFilter();
    }
    mSuffixNeedsRefresh = true;
    mLabelWidthDirty = true;
    return true;
}

QDFolderViewItem::~QDFolderViewItem()
{
    // The model item is not deleted here and may outlive the row, so its pointer back to the row
    // has to be cleared.
    if (mViewModelItem)
    {
        mViewModelItem->setFolderViewItem(nullptr);
    }
}

const std::string& QDFolderViewItem::getName() const
{
    // The function returns a reference, so the empty result needs a string that outlives the call.
    static const std::string sEmpty;
    return mViewModelItem ? mViewModelItem->getName() : sEmpty;
}

// Re-reads what the model shows after a change. Unlike postBuild it fetches icons and suffix at
// once; the width is still measured in the next arrange. The filter state is marked dirty because
// a new name may pass or fail differently.
void QDFolderViewItem::refresh()
{
    if (!mViewModelItem)
    {
        return;
    }
    mLabel = mViewModelItem->getDisplayName();
    setToolTip(mViewModelItem->getName());
    refreshSuffix();
    mViewModelItem->dirtyFilter();
}

// Fetches the icons and, if the root uses suffixes, the label style and suffix. It does not ask
// for a layout: it marks the width as stale, which takes effect when arrange next reaches the row.
void QDFolderViewItem::refreshSuffix()
{
    if (!mViewModelItem)
    {
        return;
    }
    QDPointer<QDUIImage> icon = mViewModelItem->getIcon();
    if (icon.get() != mIcon.get())
    {
        mIcon = icon;
    }
    QDPointer<QDUIImage> icon_open = mViewModelItem->getIconOpen();
    if (icon_open.get() != mIconOpen.get())
    {
        mIconOpen = icon_open;
    }
    QDPointer<QDUIImage> overlay = mViewModelItem->getIconOverlay();
    if (overlay.get() != mIconOverlay.get())
    {
        mIconOverlay = overlay;
    }
    if (mRoot && mRoot->useLabelSuffix())
    {
        mLabelStyle = mViewModelItem->getLabelStyle();
        mLabelSuffix = mViewModelItem->getLabelSuffix();
    }
    mLabelWidthDirty = true;
    mSuffixNeedsRefresh = false;
}

// Asks for a layout, which happens later, and optionally selects the row. The selection is made
// with open_item set, so the folders above the row open and it can be scrolled to.
void QDFolderViewItem::arrangeAndSet(bool set_selection, bool take_keyboard_focus)
{
    if (mParentFolder)
    {
        mParentFolder->requestArrange();
    }
    if (set_selection && mRoot)
    {
        mRoot->setSelection(this, true, take_keyboard_focus);
        mRoot->scrollToShowSelection();
    }
}

void QDFolderViewItem::buildContextMenu(QDMenuGL& menu, std::uint32_t flags)
{
    if (mViewModelItem)
    {
        mViewModelItem->buildContextMenu(menu, flags);
    }
}

// Tells whether the row is drawn faded because it, or a folder above it, was cut to the clipboard.
// The answer is kept until the clipboard's change count moves, so drawing many rows each frame
// does not query the model again. The call on the parent uses the parent's own cached answer in
// the same way.
bool QDFolderViewItem::isFadeItem()
{
    const QDClipboard* clipboard = QDClipboard::getInstance();
    if (mCutGeneration == clipboard->getChangeCount())
    {
        return mIsItemCut;
    }
    mCutGeneration = clipboard->getChangeCount();
    if (!clipboard->getCutFlag())
    {
        mIsItemCut = false;
    }
    else if (mParentFolder && mParentFolder->isFadeItem())
    {
        mIsItemCut = true;
    }
    else
    {
        mIsItemCut = mViewModelItem && mViewModelItem->isCutToClipboard();
    }
    return mIsItemCut;
}

void QDFolderViewItem::openItem()
{
    // A wearable item opens from here only if the row was created with mAllowWear; other items
    // open regardless.
    if (mViewModelItem && (mAllowWear || !mViewModelItem->isItemWearable()))
    {
        mViewModelItem->openItem();
    }
}

void QDFolderViewItem::addToFolder(QDFolderViewFolder* folder)
{
    folder->addItem(this);
    // Must follow addItem, which sets the parent whose indentation is added. A local indentation
    // of 8 under a folder at 16 gives 24.
    mIndentation = mLocalIndentation + (mParentFolder ? mParentFolder->getIndentation() : 0);
}

// Left edge of the label: indentation, arrow, text pad, icon, icon pad. draw places the icon by
// the same sum up to the text pad, so the two must be changed together.
std::int32_t QDFolderViewItem::getLabelXPos()
{
    return mArrowSize + mIndentation + mTextPad + mIconWidth + mIconPad;
}

// Widens the caller's width to fit the label and reports one line as the height. With ellipses the
// width is capped at the root's width instead of growing past it. The return value is the final
// height; for a plain row it equals the current height, while a folder's two values differ during
// its animation.
std::int32_t QDFolderViewItem::arrange(std::int32_t* width, std::int32_t* height)
{
    mIndentation = mLocalIndentation + (mParentFolder ? mParentFolder->getIndentation() : 0);
    if (mLabelWidthDirty)
    {
        // The suffix and label style have to be fetched before measuring, since both affect the
        // width. refreshSuffix also sets mLabelWidthDirty, so the flag is cleared after this step
        // and not before.
        if (mSuffixNeedsRefresh)
        {
            refreshSuffix();
        }
        const QDFontGL* label_font = getLabelFontForStyle(mLabelStyle);
        const QDFontGL* suffix_font = getLabelFontForStyle(QDFontGL::NORMAL);
        mLabelWidth = getLabelXPos() + (label_font ? label_font->getWidth(mLabel) : 0) +
                      (suffix_font ? suffix_font->getWidth(mLabelSuffix) : 0) + LABEL_RIGHT_MARGIN;
        mLabelWidthDirty = false;
    }
    *width = std::max(*width, mLabelWidth);
    if (mRoot && mRoot->useEllipses())
    {
        *width = std::min(*width, static_cast<std::int32_t>(mRoot->getRect().getWidth()));
    }
    *height = getItemHeight();
    return getItemHeight();
}

// Tells the model just on the change from unselected to selected, so selecting a selected row
// again has no effect.
void QDFolderViewItem::selectItem()
{
    if (!mIsSelected)
    {
        mIsSelected = true;
        if (mViewModelItem)
        {
            mViewModelItem->selectItem();
        }
    }
}

// Meant to be called on the whole tree with the one new selection: the matching row selects itself
// and the others drop their mark. True tells the calling folder that the selection lies inside it.
bool QDFolderViewItem::setSelection(QDFolderViewItem* selection, bool, bool)
{
    if (selection == this)
    {
        selectItem();
        return true;
    }
    mIsSelected = false;
    return false;
}

bool QDFolderViewItem::changeSelection(QDFolderViewItem* selection, bool selected)
{
    if (selection != this)
    {
        return false;
    }
    if (selected)
    {
        selectItem();
    }
    else
    {
        mIsSelected = false;
    }
    return true;
}

// Also true for a row inside a selected folder, since the walk goes up through the parents.
bool QDFolderViewItem::isInSelection() const
{
    for (const QDFolderViewItem* row = this; row; row = row->mParentFolder)
    {
        if (row->mIsSelected)
        {
            return true;
        }
    }
    return false;
}

bool QDFolderViewItem::isRemovable()
{
    return mViewModelItem && mViewModelItem->isItemRemovable();
}

bool QDFolderViewItem::isMovable()
{
    return mViewModelItem && mViewModelItem->isItemMovable();
}

// Asks the model to remove the item. The row itself is not destroyed here.
bool QDFolderViewItem::remove()
{
    return isRemovable() && mViewModelItem->removeItem();
}

// Passes a non-empty name to the model. The row's own label stays as it is until refresh reads the
// model again.
bool QDFolderViewItem::rename(const std::string& new_name)
{
    if (new_name.empty() || !mViewModelItem)
    {
        return false;
    }
    return mViewModelItem->renameItem(new_name);
}

// Unhooks the row and deletes it, so a caller must not touch the row afterwards. It leaves the
// root's selection list first: extractItem clears the root's whole selection if the row is still
// marked as selected.
void QDFolderViewItem::destroyView()
{
    if (mRoot)
    {
        mRoot->removeFromSelectionList(this);
    }
    if (mParentFolder)
    {
        mParentFolder->extractItem(this, true);
    }
    delete this;
}

bool QDFolderViewItem::passedFilter(std::int32_t filter_generation)
{
    return mViewModelItem && mViewModelItem->passedFilter(filter_generation);
}

bool QDFolderViewItem::isPotentiallyVisible(std::int32_t filter_generation)
{
    if (!mViewModelItem || !mRoot)
    {
        return false;
    }
    // A negative generation stands for the first generation whose result counts as a pass for the
    // current filter.
    if (filter_generation < 0)
    {
        filter_generation = mRoot->getViewModel()->getFilter().getFirstSuccessGeneration();
    }
    bool visible = mViewModelItem->passedFilter(filter_generation);
    // A row marked dirty at or after this generation has no settled result yet, so it keeps its
    // present state. With generation 5 and a dirty mark of 5, a shown row stays shown and a hidden
    // one stays hidden, which avoids rows blinking while the filter catches up.
    if (mViewModelItem->getMarkedDirtyGeneration() >= filter_generation)
    {
        visible = visible || getVisible();
    }
    return visible;
}

// Finds the next shown row in display order, or null at the end of the tree. The search is done by
// the parent folder, which knows the siblings and can climb further up.
QDFolderViewItem* QDFolderViewItem::getNextOpenNode(bool include_children)
{
    if (!mParentFolder)
    {
        return nullptr;
    }
    QDFolderViewItem* next = mParentFolder->getNextFromChild(this, include_children);
    while (next && !next->getVisible())
    {
        QDFolderViewItem* after = next->getParentFolder()->getNextFromChild(next, include_children);
        // If the search hands back the same row, the loop must stop, or it would run forever.
        if (after == next)
        {
            return next->getVisible() ? next : this;
        }
        next = after;
    }
    return next;
}

// Mirror of getNextOpenNode. Stepping back from the first shown row of a folder gives the folder
// itself.
QDFolderViewItem* QDFolderViewItem::getPreviousOpenNode(bool include_children)
{
    if (!mParentFolder)
    {
        return nullptr;
    }
    QDFolderViewItem* prev = mParentFolder->getPreviousFromChild(this, include_children);
    while (prev && !prev->getVisible())
    {
        QDFolderViewItem* before = prev->getParentFolder()->getPreviousFromChild(prev, include_children);
        if (before == prev)
        {
            return prev->getVisible() ? prev : this;
        }
        prev = before;
    }
    return prev;
}

QDFolderViewFolder::QDFolderViewFolder(const QDFolderViewItem::Params& p) : QDFolderViewItem(p)
{
}

QDFolderViewFolder::~QDFolderViewFolder()
{
    // The focus manager must not keep pointing at a folder that is being destroyed.
    gFocusMgr.releaseFocusIfNeeded(this);
    mItems.clear();
    mFolders.clear();
}

// Moves a row into this folder, taking it and its model item out of the previous folder first. No
// layout is requested here, so the caller has to do that when the row should appear.
void QDFolderViewFolder::addItem(QDFolderViewItem* item)
{
    if (item->getParentFolder())
    {
        item->getParentFolder()->extractItem(item, true);
    }
    item->setParentFolder(this);
    mItems.push_back(item);
    item->setRect(QDRectBase<int>(0, 0, getRect().getWidth(), 0));
    // The row has no height or place yet, so it stays hidden until arrange lays it out and decides
    // whether it shows.
    item->setVisible(false);
    addChild(item);
    QDFolderViewModelItem* model = item->getViewModelItem();
    // A model item that already has a parent keeps it, so adding views for an existing model tree
    // does not link its nodes twice.
    if (model && mViewModelItem && !model->hasParent())
    {
        mViewModelItem->addChild(model);
    }
}

// Same order of steps as addItem, for the folder list: the folder starts at the corner with this
// folder's width, no height, and hidden.
void QDFolderViewFolder::addFolder(QDFolderViewFolder* folder)
{
    if (folder->getParentFolder())
    {
        folder->getParentFolder()->extractItem(folder, true);
    }
    folder->setParentFolder(this);
    mFolders.push_back(folder);
    qdMoveTo(folder, 0, 0);
    folder->reshape(getRect().getWidth(), 0, true);
    folder->setVisible(false);
    addChild(folder);
    QDFolderViewModelItem* model = folder->getViewModelItem();
    if (model && mViewModelItem && !model->hasParent())
    {
        mViewModelItem->addChild(model);
    }
}

void QDFolderViewFolder::addToFolder(QDFolderViewFolder* folder)
{
    folder->addFolder(this);
    mIndentation = mLocalIndentation + folder->getIndentation();
    // If either folder is closed the new rows are not on show, so the layout can wait until
    // something opens.
    if (isOpen() && folder->isOpen())
    {
        requestArrange();
    }
}

// Takes a row out of this folder without deleting it. If the row is selected, the root's whole
// selection is cleared, not just this row's. With detach_model_item false the model tree stays as
// it was.
void QDFolderViewFolder::extractItem(QDFolderViewItem* item, bool detach_model_item)
{
    if (item->isSelected() && mRoot)
    {
        mRoot->clearSelection();
    }
    auto it = std::find(mItems.begin(), mItems.end(), item);
    if (it != mItems.end())
    {
        mItems.erase(it);
    }
    else
    {
        // A row that is not in mItems is taken to be a sub-folder. The cast pointer is merely
        // compared, and removing an absent one changes nothing.
        mFolders.remove(static_cast<QDFolderViewFolder*>(item));
    }
    if (detach_model_item && mViewModelItem && item->getViewModelItem())
    {
        mViewModelItem->removeChild(item->getViewModelItem());
    }
    requestArrange();
    item->setParentFolder(nullptr);
    removeChild(item);
}

// Destroys the subtree from the inside out, then the folder itself.
void QDFolderViewFolder::destroyView()
{
    while (!mItems.empty())
    {
        QDFolderViewItem* item = mItems.back();
        // The row leaves the list and loses its parent before it is destroyed. Its destroyView
        // then skips extractItem, which would otherwise work on the list being emptied here.
        mItems.pop_back();
        item->setParentFolder(nullptr);
        removeChild(item);
        item->destroyView();
    }
    while (!mFolders.empty())
    {
        QDFolderViewFolder* folder = mFolders.back();
        mFolders.pop_back();
        folder->setParentFolder(nullptr);
        removeChild(folder);
        folder->destroyView();
    }
    if (mRoot && mRoot != this)
    {
        // The root remembers folders for opening during a drag; it has to forget this one before
        // the pointer goes stale.
        mRoot->forgetAutoOpen(this);
    }
    QDFolderViewItem::destroyView();
}

// One fixed row anywhere below is enough to keep the whole folder. Rows hidden by the filter count
// too, because displayOrder includes them.
bool QDFolderViewFolder::isRemovable()
{
    if (!QDFolderViewItem::isRemovable())
    {
        return false;
    }
    for (QDFolderViewItem* row : displayOrder())
    {
        if (!row->isRemovable())
        {
            return false;
        }
    }
    return true;
}

bool QDFolderViewFolder::isMovable()
{
    if (!QDFolderViewItem::isMovable())
    {
        return false;
    }
    for (QDFolderViewItem* row : displayOrder())
    {
        if (!row->isMovable())
        {
            return false;
        }
    }
    return true;
}

// Sub-folders first, then items, hidden rows included. The result is a copy, so a caller can go on
// walking it while the folder's lists change.
std::vector<QDFolderViewItem*> QDFolderViewFolder::displayOrder() const
{
    std::vector<QDFolderViewItem*> rows(mFolders.begin(), mFolders.end());
    rows.insert(rows.end(), mItems.begin(), mItems.end());
    return rows;
}

void QDFolderViewFolder::setOpen(bool open)
{
    // In this mode a folder is not unfolded in place: either value of open navigates to it
    // instead.
    if (mSingleFolderMode)
    {
        if (mViewModelItem)
        {
            mViewModelItem->navigateToFolder(false, false);
        }
        return;
    }
    setOpenArrangeRecursively(open, RECURSE_NO);
}

// Sets the open state here and, depending on recurse, below or above. The model is told of real
// changes only, and a layout is requested only then.
void QDFolderViewFolder::setOpenArrangeRecursively(bool open, ERecurseType recurse)
{
    const bool was_open = mIsOpen;
    mIsOpen = open;
    if (!was_open && open)
    {
        if (mViewModelItem)
        {
            mViewModelItem->openItem();
        }
        // Once opened, the folder counts as complete, so drawOpenFolderArrow shows the arrow only
        // while there are rows to show.
        mIsFolderComplete = true;
    }
    else if (was_open && !open && mViewModelItem)
    {
        mViewModelItem->closeItem();
    }
    if (recurse == RECURSE_DOWN || recurse == RECURSE_UP_DOWN)
    {
        for (QDFolderViewFolder* folder : mFolders)
        {
            // Passing RECURSE_DOWN, even for RECURSE_UP_DOWN, keeps the children from climbing
            // back up. The upward step likewise passes RECURSE_UP, so siblings of this folder are
            // left alone.
            folder->setOpenArrangeRecursively(open, RECURSE_DOWN);
        }
    }
    if ((recurse == RECURSE_UP || recurse == RECURSE_UP_DOWN) && mParentFolder)
    {
        mParentFolder->setOpenArrangeRecursively(open, RECURSE_UP);
    }
    if (mIsOpen != was_open)
    {
        requestArrange();
    }
}

void QDFolderViewFolder::requestArrange()
{
    // Arrange generations start at 0 and count up, so -1 is out of date against any of them. The
    // ancestors are marked as well because their heights and the places of their later rows depend
    // on this folder.
    mLastArrangeGeneration = -1;
    if (mParentFolder)
    {
        mParentFolder->requestArrange();
    }
}

bool QDFolderViewFolder::needsArrange() const
{
    return mRoot && mLastArrangeGeneration < mRoot->getArrangeGeneration();
}

// Visits the whole subtree without stopping at a match, since the other rows have to drop their
// old selection mark.
bool QDFolderViewFolder::setSelection(QDFolderViewItem* selection, bool open_item, bool take_keyboard_focus)
{
    bool rv = false;
    if (selection == this)
    {
        selectItem();
        rv = true;
    }
    else
    {
        mIsSelected = false;
    }
    bool child_selected = false;
    for (QDFolderViewItem* row : displayOrder())
    {
        if (row->setSelection(selection, open_item, take_keyboard_focus))
        {
            child_selected = true;
        }
    }
    // As the result travels up, each folder above the selected row opens. The selected folder
    // itself is not opened by this.
    if (open_item && child_selected && !mSingleFolderMode)
    {
        setOpenArrangeRecursively(true, RECURSE_NO);
    }
    return rv || child_selected;
}

// Adds or removes one row and leaves the others as they are. For a folder, true means that its
// state really changed.
bool QDFolderViewFolder::changeSelection(QDFolderViewItem* selection, bool selected)
{
    bool rv = false;
    if (selection == this)
    {
        if (mIsSelected != selected)
        {
            if (selected)
            {
                selectItem();
            }
            else
            {
                mIsSelected = false;
            }
            rv = true;
        }
    }
    for (QDFolderViewItem* row : displayOrder())
    {
        if (row->changeSelection(selection, selected))
        {
            rv = true;
        }
    }
    return rv;
}

// Sorts, places and sizes the folder's rows. It works with two heights: mTargetHeight when the
// animation is done, which is returned, and mCurHeight as shown now, which goes out through
// height. A folder with a 20 pixel title and three 20 pixel rows has a target of 80 while its
// current height climbs from 20.
std::int32_t QDFolderViewFolder::arrange(std::int32_t* width, std::int32_t* height)
{
    if (mAreChildrenInited && mRoot && mRoot->getViewModel())
    {
        mRoot->getViewModel()->sort(this);
    }
    // Worked out for closed folders as well, because the arrow next to a closed folder depends on
    // it.
    mHasVisibleChildren = false;
    if (mAreChildrenInited && mViewModelItem && mViewModelItem->descendantsPassedFilter())
    {
        for (QDFolderViewItem* row : displayOrder())
        {
            if (row->isPotentiallyVisible())
            {
                mHasVisibleChildren = true;
                break;
            }
        }
    }
    if (!mIsFolderComplete && mAreChildrenInited && mRoot && mRoot->getViewModel())
    {
        mIsFolderComplete = mRoot->getViewModel()->isFolderComplete(this);
    }

    QDFolderViewItem::arrange(width, height);
    // The title line stays in view, so the animated height does not start below it.
    mCurHeight = std::max(mCurHeight, static_cast<float>(*height));
    float running_height = static_cast<float>(*height);

    const std::int32_t generation = mRoot ? mRoot->getArrangeGeneration() : 0;
    // Rows are placed again only if this folder was marked or the root's generation moved on.
    // Otherwise the last width is reported and just the height animation goes on.
    if (mLastArrangeGeneration < generation)
    {
        mLastArrangeGeneration = generation;
        mTargetHeight = running_height;
        if (mIsOpen)
        {
            // Places are measured down from the top of the present rectangle. The reshape at the
            // end may change the height, but the rows follow the top edge and so keep their
            // distance from it.
            const std::int32_t top = getRect().getHeight();
            for (QDFolderViewItem* row : displayOrder())
            {
                const bool visible = row->isPotentiallyVisible();
                row->setVisible(visible);
                if (!visible)
                {
                    continue;
                }
                std::int32_t child_width = *width;
                std::int32_t child_height = 0;
                const std::int32_t child_target = row->arrange(&child_width, &child_height);
                // A sub-folder has already sized itself at the end of its own arrange; a plain row
                // only reports its size and needs it applied here.
                if (dynamic_cast<QDFolderViewFolder*>(row) == nullptr)
                {
                    row->reshape(child_width, child_height, true);
                }
                *width = std::max(*width, child_width);
                // The running height sums current heights, not targets, so rows below an unfolding
                // sub-folder slide along with it. In a folder 100 high with a 20 pixel title, a
                // first row of 20 has its top at 80 and its bottom at 60.
                const std::int32_t child_top = top - qdRoundPixel(running_height);
                qdMoveTo(row, 0, child_top - row->getRect().getHeight());
                mTargetHeight += static_cast<float>(child_target);
                running_height += static_cast<float>(child_height);
            }
        }
        mLastCalculatedWidth = *width;
    }
    else
    {
        *width = mLastCalculatedWidth;
    }

    if (std::fabs(mCurHeight - mTargetHeight) > 1.f)
    {
        mCurHeight = qdSmoothTowards(mCurHeight, mTargetHeight, mIsOpen ? 0.03f : 0.02f);
        // Marks the folder and its ancestors again, so the next arrange takes another animation
        // step.
        requestArrange();
        const std::int32_t top = getRect().getHeight();
        // Rows below the height shown so far are hidden, or they would stick out of the folder. On
        // closing they were not laid out again, so they keep their places and vanish from the
        // bottom up.
        const std::int32_t shown = qdRoundPixel(mCurHeight) + mMaxFolderItemOverlap;
        for (QDFolderViewFolder* folder : mFolders)
        {
            // A sub-folder is judged by its title line alone, not by its full height. With top
            // 100, its top edge at 40 and a 20 pixel line, the line ends 80 down and is hidden if
            // 70 is shown.
            if (top - folder->getRect().mTop + folder->getItemHeight() > shown)
            {
                folder->setVisible(false);
            }
        }
        for (QDFolderViewItem* item : mItems)
        {
            if (top - item->getRect().mBottom > shown)
            {
                item->setVisible(false);
            }
        }
    }
    else
    {
        // The last pixel is skipped so that both heights become exactly equal;
        // QDFolderViewFolder::draw takes this equality as the end of the animation.
        mCurHeight = mTargetHeight;
    }

    reshape(*width, qdRoundPixel(mCurHeight), true);
    *height = qdRoundPixel(mCurHeight);
    return qdRoundPixel(mTargetHeight);
}

// Finds the shown row after item, or the first shown row if item is null. It looks inside item if
// that is an open folder, then among the later siblings, then after this folder in its parent.
QDFolderViewItem* QDFolderViewFolder::getNextFromChild(QDFolderViewItem* item, bool include_children)
{
    const std::vector<QDFolderViewItem*> rows = displayOrder();
    auto it = rows.begin();
    if (item)
    {
        it = std::find(rows.begin(), rows.end(), item);
        if (it == rows.end())
        {
            return nullptr;
        }
        auto* folder = dynamic_cast<QDFolderViewFolder*>(item);
        if (include_children && folder && folder->isOpen())
        {
            if (QDFolderViewItem* inside = folder->getNextFromChild(nullptr, true))
            {
                return inside;
            }
            // An open folder without visible rows: go on after it in this folder.
        }
        ++it;
    }
    for (; it != rows.end(); ++it)
    {
        if ((*it)->getVisible())
        {
            return *it;
        }
    }
    // A null item means that a caller is looking inside this folder. Null tells it that nothing is
    // shown here, so it can go on with its own siblings instead of having this folder climb back
    // up.
    if (item == nullptr)
    {
        return nullptr;
    }
    // include_children is false because this folder's rows are already behind; true would enter it
    // again from the top.
    return mParentFolder ? mParentFolder->getNextFromChild(this, false) : nullptr;
}

// Finds the shown row before item, or the last one if item is null. An open folder in the way is
// entered from its end, down to its deepest last shown row.
QDFolderViewItem* QDFolderViewFolder::getPreviousFromChild(QDFolderViewItem* item, bool include_children)
{
    const std::vector<QDFolderViewItem*> rows = displayOrder();
    auto it = rows.end();
    if (item)
    {
        it = std::find(rows.begin(), rows.end(), item);
        if (it == rows.end())
        {
            return nullptr;
        }
    }
    while (it != rows.begin())
    {
        --it;
        if (!(*it)->getVisible())
        {
            continue;
        }
        auto* folder = dynamic_cast<QDFolderViewFolder*>(*it);
        if (include_children && folder && folder->isOpen())
        {
            return folder->getPreviousFromChild(nullptr, true);
        }
        return *it;
    }
    // Nothing is shown before item, so the row above it is this folder's own title line. This also
    // covers an open folder without shown rows.
    return this;
}

// Reaches direct children only, and hands sub-folders to doItem rather than doFolder.
void QDFolderViewFolder::applyFunctorToChildren(QDFolderViewFunctor& functor)
{
    for (QDFolderViewItem* row : displayOrder())
    {
        functor.doItem(row);
    }
}

void QDFolderViewFolder::applyFunctorRecursively(QDFolderViewFunctor& functor)
{
    functor.doFolder(this);
    // The functor may move rows between folders or reorder them, so the walk uses copies of the
    // lists. The copies hold plain pointers: a functor must not delete a row that is still to be
    // visited.
    const folders_t folders = mFolders;
    for (QDFolderViewFolder* folder : folders)
    {
        folder->applyFunctorRecursively(functor);
    }
    const items_t items = mItems;
    for (QDFolderViewItem* item : items)
    {
        functor.doItem(item);
    }
}

bool QDFolderViewItem::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (childrenHandleMouseDown(x, y, mask))
    {
        return true;
    }
    // The captured mouse marks this row as the pressed one; handleHover starts a drag only while
    // the row has the capture.
    gFocusMgr.setMouseCapture(this);
    if (mIsSelected)
    {
        // A pressed selection may be dragged whole: it changes on release.
        mSelectPending = true;
    }
    else if (mRoot)
    {
        // The row is not selected in this branch, so Ctrl can only add it. Taking a selected row
        // out with Ctrl happens in handleMouseUp.
        if (mask & MASK_CTL)
        {
            mRoot->changeSelection(this, true);
        }
        else if ((mask & MASK_SHIFT) && mParentFolder)
        {
            mParentFolder->extendSelectionTo(this);
        }
        else
        {
            mRoot->setSelection(this, false, true);
        }
        make_ui_sound("UISndClick");
    }
    // handleHover measures the drag distance from this point.
    mDragStartX = x;
    mDragStartY = y;
    return true;
}

bool QDFolderViewItem::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    if (childrenHandleMouseUp(x, y, mask))
    {
        return true;
    }
    // Applies the selection change that handleMouseDown put off. If the button is released outside
    // the row, as after a drag, the selection stays as it was.
    if (pointInView(x, y) && mSelectPending && mRoot)
    {
        if (mask & MASK_CTL)
        {
            // Toggles: the row was selected when it was pressed, so a plain Ctrl-click takes it
            // out of the selection.
            mRoot->changeSelection(this, !mIsSelected);
        }
        else if ((mask & MASK_SHIFT) && mParentFolder)
        {
            mParentFolder->extendSelectionTo(this);
        }
        else
        {
            mRoot->setSelection(this, false, true);
        }
    }
    mSelectPending = false;
    if (hasMouseCapture())
    {
        if (mRoot)
        {
            mRoot->setShowSelectionContext(false);
        }
        gFocusMgr.setMouseCapture(nullptr);
    }
    return true;
}

// A row that is already selected keeps the whole selection, so a context menu can act on several
// rows.
bool QDFolderViewItem::handleRightMouseDown(std::int32_t, std::int32_t, MASK)
{
    if (!mIsSelected && mRoot)
    {
        mRoot->setSelection(this, false, true);
    }
    make_ui_sound("UISndClick");
    return true;
}

bool QDFolderViewItem::handleDoubleClick(std::int32_t, std::int32_t, MASK)
{
    openItem();
    return true;
}

void QDFolderViewItem::onMouseLeave(std::int32_t, std::int32_t, MASK)
{
    mIsMouseOverTitle = false;
    // The pointer may already be over another row that has reported itself, so only this row's own
    // entry is cleared.
    if (mRoot && mRoot->getHoveredItem() == this)
    {
        mRoot->setHoveredItem(nullptr);
    }
}

bool QDFolderViewItem::handleHover(std::int32_t x, std::int32_t y, MASK)
{
    static QDUICachedControl<std::int32_t> drag_threshold("DragAndDropDistanceThreshold", 3);
    // The title line is the top mItemHeight pixels: in an open folder 100 high with 20 pixel
    // lines, that is y above 80. The rows of the folder lie below it.
    mIsMouseOverTitle = y > getRect().getHeight() - mItemHeight;

    if (hasMouseCapture() && isMovable())
    {
        const std::int32_t dx = x - mDragStartX;
        const std::int32_t dy = y - mDragStartY;
        const std::int32_t threshold = drag_threshold;
        // Squared lengths are compared to save a square root. With a threshold of 3, a move by 2
        // and 2 gives 8, not more than 9, and is still a click; 3 and 1 gives 10 and counts as a
        // drag. startDrag comes last, so it runs once the other conditions hold.
        if (dx * dx + dy * dy > threshold * threshold && mRoot && mRoot->getAllowDrag() &&
            mRoot->getCurSelectedItem() && mRoot->startDrag())
        {
            mRoot->autoOpenTest(nullptr);
            mRoot->setShowSelectionContext(true);
            gFocusMgr.setKeyboardFocus(nullptr);
            qdSetCursor(UI_CURSOR_ARROW);
        }
        else if (x != mDragStartX || y != mDragStartY)
        {
            qdSetCursor(UI_CURSOR_NOLOCKED);
        }
        if (mRoot)
        {
            mRoot->setHoveredItem(nullptr);
        }
        return true;
    }
    if (mRoot)
    {
        mRoot->setHoveredItem(this);
        mRoot->setShowSelectionContext(false);
    }
    qdSetCursor(UI_CURSOR_ARROW);
    return false;
}

// Offers the cargo to the row's own model first and, if that declines, to the model of the folder
// around it. A drag between the items of a folder thus counts as a drag into that folder.
bool QDFolderViewItem::handleDragAndDrop(std::int32_t, std::int32_t, MASK mask, bool drop,
                                         std::int32_t cargo_type, void* cargo_data, std::int32_t* accept,
                                         std::string& tooltip_msg)
{
    if (mViewModelItem && mViewModelItem->dragOrDrop(mask, drop, cargo_type, cargo_data, tooltip_msg))
    {
        mDragAndDropTarget = true;
        *accept = ACCEPT_YES_MULTI;
        QD_LOG_DEBUG("UserInput") << "dragAndDrop handled by QDFolderViewItem";
        return true;
    }
    *accept = ACCEPT_NO;
    if (!mParentFolder)
    {
        return false;
    }
    // A drop on a row lands in its folder; the folder's model can ask which row it is over.
    if (mRoot)
    {
        mRoot->setDraggingOverItem(this);
    }
    QDFolderViewModelItem* parent_model = mParentFolder->getViewModelItem();
    if (parent_model && parent_model->dragOrDrop(mask, drop, cargo_type, cargo_data, tooltip_msg))
    {
        mParentFolder->mDragAndDropTarget = true;
        *accept = ACCEPT_YES_MULTI;
    }
    else
    {
        *accept = ACCEPT_NO;
    }
    if (mRoot)
    {
        // The pointer is over a row and not over a folder's title, so there is no folder to open
        // by waiting.
        mRoot->autoOpenTest(nullptr);
        // The dragged-over row is valid just for the dragOrDrop call above and must not be left
        // set.
        mRoot->setDraggingOverItem(nullptr);
    }
    QD_LOG_DEBUG("UserInput") << "dragAndDrop handled by QDFolderViewItem";
    return true;
}

// The clickable strip for the arrow, right of the indentation and with both ends excluded. With
// indentation 10, arrow 12 and pad 4 it covers x from 11 to 25. If isCollapsed is true, just the
// pad is left.
bool QDFolderViewFolder::inArrowZone(std::int32_t x)
{
    const std::int32_t arrow = isCollapsed() ? 0 : mArrowSize;
    return x > mIndentation && x < mIndentation + arrow + mTextPad;
}

bool QDFolderViewFolder::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (mIsOpen && childrenHandleMouseDown(x, y, mask))
    {
        return true;
    }
    // A press on the arrow opens or closes the folder on the way down and leaves the selection
    // alone.
    if (inArrowZone(x) && !mSingleFolderMode)
    {
        toggleOpen();
        return true;
    }
    QDFolderViewItem::handleMouseDown(x, y, mask);
    return true;
}

// Tries the possible meanings in a fixed order: navigation in single folder mode, the rows of an
// open folder, the navigation chosen by a setting, and last opening or closing in place.
bool QDFolderViewFolder::handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask)
{
    if (mSingleFolderMode)
    {
        static QDUICachedControl<bool> open_window("SingleModeDoubleClickOpenWindow", false);
        if (mViewModelItem)
        {
            mViewModelItem->navigateToFolder(open_window, false);
        }
        return true;
    }
    if (mIsOpen && childrenHandleDoubleClick(x, y, mask))
    {
        return true;
    }
    if (mDoubleClickOverride)
    {
        static QDUICachedControl<std::uint32_t> double_click_action("MultiModeDoubleClickFolder", 0);
        const std::uint32_t action = double_click_action;
        // Setting 1 calls navigateToFolder(true, false) and setting 2 calls
        // navigateToFolder(false, true). With any other value, or without a model item, the double
        // click falls through to toggling.
        if ((action == 1 || action == 2) && mViewModelItem)
        {
            mViewModelItem->navigateToFolder(action == 1, action == 2);
            return true;
        }
    }
    if (!inArrowZone(x) && mRoot)
    {
        mRoot->setSelection(this, false, true);
    }
    toggleOpen();
    return true;
}

bool QDFolderViewFolder::handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (mIsOpen && childrenHandleRightMouseDown(x, y, mask))
    {
        return true;
    }
    if (!mIsSelected && mRoot)
    {
        mRoot->setSelection(this, false, true);
    }
    make_ui_sound("UISndClick");
    return true;
}

// Extends or shrinks the selection from the current row to the given one. It collects the shown
// rows strictly between them, in order from the origin to the new row, and then walks that list
// back from the new row, toggling rows. The rows may lie in different folders.
void QDFolderViewFolder::extendSelectionTo(QDFolderViewItem* new_selection)
{
    if (!mRoot || !mRoot->getAllowMultiSelect() || !new_selection)
    {
        return;
    }
    QDFolderViewItem* origin = mRoot->getCurSelectedItem();
    if (!origin)
    {
        origin = new_selection;
    }
    bool reverse = false;
    QDFolderViewFolder* common = getCommonAncestor(origin, new_selection, reverse);
    if (!common)
    {
        return;
    }

    // Rows between the two, gathered level by level up to the common folder.
    std::vector<QDFolderViewItem*> forward;
    // Follows the climb: at the end it is the origin itself or the child of the common folder that
    // contains it. new_side does the same for the other end.
    QDFolderViewItem* origin_side = origin;
    for (QDFolderViewFolder* folder = origin->getParentFolder(); folder && folder != common;
         folder = folder->getParentFolder())
    {
        folder->gatherChildRangeExclusive(origin_side, nullptr, reverse, forward);
        origin_side = folder;
    }
    std::vector<QDFolderViewItem*> backward;
    QDFolderViewItem* new_side = new_selection;
    for (QDFolderViewFolder* folder = new_selection->getParentFolder(); folder && folder != common;
         folder = folder->getParentFolder())
    {
        // This side is gathered outwards from the new row, against the wanted direction, hence the
        // opposite flag here and the reversed insertion below.
        folder->gatherChildRangeExclusive(new_side, nullptr, !reverse, backward);
        new_side = folder;
    }
    common->gatherChildRangeExclusive(origin_side, new_side, reverse, forward);
    forward.insert(forward.end(), backward.rbegin(), backward.rend());

    // Shift-clicking a selected row shrinks the range back to it.
    bool deselecting = new_selection->isSelected();
    for (auto it = forward.rbegin(); it != forward.rend(); ++it)
    {
        QDFolderViewItem* row = *it;
        // Reaching a row that was already selected means the range has crossed the row where the
        // selection began. That row is kept and the rest up to the origin is taken out. With B and
        // C selected, origin C and a shift-click on A, B is kept, C is dropped and A added.
        if (row->isSelected() && !deselecting)
        {
            deselecting = true;
            continue;
        }
        mRoot->changeSelection(row, !row->isSelected());
    }
    if (deselecting)
    {
        mRoot->changeSelection(origin_side, false);
    }
    // Comes last because the new row has to end up selected in both the growing and the shrinking
    // case.
    mRoot->changeSelection(new_selection, true);
}

// Finds the deepest folder that contains both rows, and sets reverse if item_b is displayed before
// item_a. Null is returned if a row has no parent or the rows share no folder.
QDFolderViewFolder* QDFolderViewFolder::getCommonAncestor(QDFolderViewItem* item_a, QDFolderViewItem* item_b,
                                                          bool& reverse)
{
    reverse = false;
    if (!item_a || !item_b || !item_a->getParentFolder() || !item_b->getParentFolder())
    {
        return nullptr;
    }
    std::deque<QDFolderViewFolder*> chain_a;
    std::deque<QDFolderViewFolder*> chain_b;
    for (QDFolderViewFolder* folder = item_a->getParentFolder(); folder; folder = folder->getParentFolder())
    {
        chain_a.push_back(folder);
    }
    for (QDFolderViewFolder* folder = item_b->getParentFolder(); folder; folder = folder->getParentFolder())
    {
        chain_b.push_back(folder);
    }
    // Brings both chains to the same depth. A folder that is popped becomes the new item, so
    // item_a and item_b remain direct children of the folder at the front of their chain.
    while (chain_a.size() > chain_b.size())
    {
        item_a = chain_a.front();
        chain_a.pop_front();
    }
    while (chain_b.size() > chain_a.size())
    {
        item_b = chain_b.front();
        chain_b.pop_front();
    }
    while (!chain_a.empty() && !chain_b.empty())
    {
        if (chain_a.front() == chain_b.front())
        {
            QDFolderViewFolder* common = chain_a.front();
            const std::vector<QDFolderViewItem*> rows = common->displayOrder();
            // Both items are children of the common folder now, so the one met first comes first.
            // If one row contains the other, both have become the same child and reverse is false.
            for (QDFolderViewItem* row : rows)
            {
                if (row == item_a)
                {
                    reverse = false;
                    return common;
                }
                if (row == item_b)
                {
                    reverse = true;
                    return common;
                }
            }
            return nullptr;
        }
        item_a = chain_a.front();
        item_b = chain_b.front();
        chain_a.pop_front();
        chain_b.pop_front();
    }
    return nullptr;
}

// Appends the shown rows between start and end, both left out. A null start begins at the first
// row and a null end runs to the last. For rows 1 to 5, start 2 and end 4 give 3; with reverse,
// start 4 and end 2 give 3 as well.
void QDFolderViewFolder::gatherChildRangeExclusive(QDFolderViewItem* start, QDFolderViewItem* end,
                                                   bool reverse, std::vector<QDFolderViewItem*>& items)
{
    std::vector<QDFolderViewItem*> rows = displayOrder();
    if (reverse)
    {
        // Items from last to first, then sub-folders from last to first.
        std::reverse(rows.begin(), rows.end());
    }
    bool collecting = start == nullptr;
    for (QDFolderViewItem* row : rows)
    {
        // Tested before start, so an equal start and end collect nothing.
        if (row == end)
        {
            return;
        }
        if (row == start)
        {
            collecting = true;
            continue;
        }
        if (collecting && row->getVisible())
        {
            items.push_back(row);
        }
    }
}

void QDFolderViewItem::drawHighlight(bool show_context, bool filled, const QDUIColor& selection_color,
                                     const QDUIColor& flash_color, const QDUIColor& outline_color,
                                     const QDUIColor& mouse_over_color)
{
    const std::int32_t h = getRect().getHeight();
    const std::int32_t w = getRect().getWidth();
    const std::int32_t title_bottom = h - mItemHeight;
    // Judged by the height and not by the open flag, so the frame around the rows appears once the
    // animation has uncovered more than 4 pixels.
    const bool open_folder = h > mItemHeight + 4;
    const bool flashing = isFlashing();
    const QDColor4 background = flashing ? flash_color.get() : selection_color.get();

    if (isHighlightAllowed())
    {
        gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
        if (!isHighlightActive() && !flashing)
        {
            // Rows other than the current one fade in or out as the tree
            // switches between showing one and all selected rows.
            const float elapsed = mRoot ? mRoot->getMultiSelectionFadeTimer().getElapsedTimeF32() : 0.4f;
            const float progress = std::clamp(elapsed / 0.4f, 0.f, 1.f);
            const bool single = mRoot && mRoot->getShowSingleSelection();
            QDColor4 faded = background;
            // When a single row is to be shown, 0.1 s of the 0.4 s gives progress 0.25 and leaves
            // three quarters of the opacity; when showing all rows, the same moment gives one
            // quarter.
            faded.mV[3] = background.mV[3] * (single ? 1.f - progress : progress);
            gl_rect_2d(1, h, w - 2, title_bottom, faded, filled);
        }
        if (isHighlightActive())
        {
            gl_rect_2d(1, h, w - 2, title_bottom, background, filled);
            gl_rect_2d(1, h, w - 2, title_bottom, outline_color.get(), false);
        }
        if (open_folder)
        {
            gl_rect_2d(1, title_bottom + 1, w - 2, 0, outline_color.get(), false);
            if (show_context && !flashing)
            {
                gl_rect_2d(1, title_bottom + 1, w - 2, 0, background, true);
            }
        }
    }
    else if (mIsMouseOverTitle)
    {
        gl_rect_2d(1, h, w - 2, title_bottom, mouse_over_color.get(), false);
    }

    if (mDragAndDropTarget)
    {
        gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
        gl_rect_2d(1, h, w - 2, title_bottom, background, false);
        if (open_folder)
        {
            gl_rect_2d(1, title_bottom + 1, w - 2, 0, background, false);
        }
        // The mark lasts for one draw. The drag handlers set it again while the cargo stays over
        // the row, so the outline goes away by itself when the drag moves on.
        mDragAndDropTarget = false;
    }
}

void QDFolderViewItem::drawOpenFolderArrow(const Params& default_params, const QDUIColor& color)
{
    QDUIImage* arrow = default_params.folder_arrow_image;
    // No arrow if the folder is known to have nothing to show. While its content is still
    // incomplete the arrow stays, since rows may yet arrive.
    if (!arrow || (!mHasVisibleChildren && isFolderComplete()))
    {
        return;
    }
    const std::int32_t top_pad = default_params.item_top_pad;
    const std::int32_t h = getRect().getHeight();
    gl_draw_scaled_rotated_image(mIndentation, h - mArrowSize - mTextPad - top_pad, mArrowSize, mArrowSize,
                                 mArrowAngle, arrow->getImage(), color.get());
}

// Draws in layers: the box behind the filter match, the label with its suffix, then the matched
// characters once more in the filter colour. The match is given as a position in label and suffix
// joined together, so it may span both.
void QDFolderViewItem::drawLabel(const Params& default_params, bool filled)
{
    const QDFontGL* font = getLabelFontForStyle(mLabelStyle);
    const QDFontGL* suffix_font = getLabelFontForStyle(QDFontGL::NORMAL);
    if (!font || !suffix_font || mLabel.empty())
    {
        return;
    }
    const std::int32_t h = getRect().getHeight();
    const std::int32_t w = getRect().getWidth();
    const std::int32_t top_pad = default_params.item_top_pad;
    const std::int32_t line = font->getLineHeight();
    const float text_left = static_cast<float>(getLabelXPos());
    const float y = static_cast<float>(h - line - mTextPad - top_pad);

    std::size_t match_size = 0;
    std::size_t match_offset = 0;
    if (mViewModelItem && mViewModelItem->hasFilterStringMatch())
    {
        match_size = mViewModelItem->getFilterStringSize();
        match_offset = mViewModelItem->getFilterStringOffset();
    }

    // Character counts of the label and of the match, as the fonts count them. The model's match
    // may lie beyond what is shown (it searched another name): it is kept inside the shown text,
    // as the fonts read past the end of a text given a later start.
    const std::string joined = mLabel + mLabelSuffix;
    // Counted in characters and not in bytes, because offset and size are character positions; one
    // accented letter can take two bytes in UTF-8.
    const std::int32_t label_chars = static_cast<std::int32_t>(utf8str_to_wstring(mLabel).size());
    const std::int32_t joined_chars = static_cast<std::int32_t>(utf8str_to_wstring(joined).size());
    const std::int32_t offset = static_cast<std::int32_t>(
        std::min<std::size_t>(match_offset, static_cast<std::size_t>(joined_chars)));
    const std::int32_t size = static_cast<std::int32_t>(
        std::min<std::size_t>(match_size, static_cast<std::size_t>(joined_chars - offset)));
    // With one font the joined text can be measured and drawn in one go; with two, the match has
    // to be split at the end of the label.
    const bool shared_font = mLabelStyle == QDFontGL::NORMAL || mLabelSuffix.empty();

    // Each box starts 2 pixels left of its first matched character and is 2 pixels wider than the match.
    auto draw_box = [&](float left, float width)
    {
        QDUIImage* box = default_params.selection_image;
        const std::int32_t x0 = qdRoundPixel(left) - 2;
        const std::int32_t y0 = h - line - 3 - top_pad;
        if (box)
        {
            box->draw(x0, y0, static_cast<std::int32_t>(width) + 2, line + 3, sFilterBGColor.get());
        }
        else
        {
            gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
            gl_rect_2d(x0, y0 + line + 3, x0 + static_cast<std::int32_t>(width) + 2, y0, sFilterBGColor.get(),
                       true);
        }
    };
    const float label_width = font->getWidthF32(mLabel);
    // Splits the match. For a label of 5 characters and a suffix of 7, offset 3 and size 4 give 2
    // characters in the label and 2 from the start of the suffix. Offset 8 gives none in the label
    // and 4 from suffix position 3.
    const std::int32_t label_part = std::max(0, std::min(size, label_chars - offset));
    const std::int32_t suffix_start = std::max(offset - label_chars, 0);
    const std::int32_t suffix_part = size - label_part;
    if (size > 0)
    {
        if (shared_font)
        {
            draw_box(text_left + font->getWidthF32(joined, 0, offset),
                     font->getWidthF32(joined, offset, size));
        }
        else
        {
            if (label_part > 0)
            {
                draw_box(text_left + font->getWidthF32(mLabel, 0, offset),
                         font->getWidthF32(mLabel, offset, label_part));
            }
            if (suffix_part > 0)
            {
                draw_box(text_left + label_width + suffix_font->getWidthF32(mLabelSuffix, 0, suffix_start),
                         suffix_font->getWidthF32(mLabelSuffix, suffix_start, suffix_part));
            }
        }
    }

    const bool fade = isFadeItem();
    QDColor4 color = (filled && mIsSelected) ? mFontHighlightColor.get() : mFontColor.get();
    if (fade)
    {
        color.mV[3] *= 0.5f;
    }
    float right_x = text_left;
    // The label is cut off before the right margin. right_x takes the end of the drawn text, which
    // is where the suffix starts.
    font->renderUTF8(mLabel, 0, text_left, y, color, QDFontGL::LEFT, QDFontGL::BOTTOM, QDFontGL::NORMAL,
                     QDFontGL::SHADOW_NONE, INT_MAX,
                     std::max(0, w - static_cast<std::int32_t>(text_left) - LABEL_RIGHT_MARGIN), &right_x,
                     true);
    if (!mLabelSuffix.empty())
    {
        suffix_font->renderUTF8(mLabelSuffix, 0, right_x, y, fade ? color : sSuffixColor.get(),
                                QDFontGL::LEFT, QDFontGL::BOTTOM, QDFontGL::NORMAL, QDFontGL::SHADOW_NONE,
                                INT_MAX, INT_MAX, &right_x, false);
    }

    if (size > 0)
    {
        const QDColor4 match_color = sFilterTextColor.get();
        if (shared_font)
        {
            // The joined text is drawn in the label font: it matches the label when the suffix is empty.
            const float match_left = text_left + font->getWidthF32(joined, 0, offset);
            font->renderUTF8(joined, offset, match_left, y, match_color, QDFontGL::LEFT, QDFontGL::BOTTOM,
                             QDFontGL::NORMAL, QDFontGL::SHADOW_NONE, size, INT_MAX, nullptr, false);
        }
        else
        {
            if (label_part > 0)
            {
                const float match_left = text_left + font->getWidthF32(mLabel, 0, offset);
                font->renderUTF8(mLabel, offset, match_left, y, match_color, QDFontGL::LEFT, QDFontGL::BOTTOM,
                                 QDFontGL::NORMAL, QDFontGL::SHADOW_NONE, label_part, INT_MAX, nullptr,
                                 false);
            }
            if (suffix_part > 0)
            {
                const float match_left =
                    text_left + label_width + suffix_font->getWidthF32(mLabelSuffix, 0, suffix_start);
                suffix_font->renderUTF8(mLabelSuffix, suffix_start, match_left, y, match_color,
                                        QDFontGL::LEFT, QDFontGL::BOTTOM, QDFontGL::NORMAL,
                                        QDFontGL::SHADOW_NONE, suffix_part, INT_MAX, nullptr, false);
            }
        }
    }
}

void QDFolderViewItem::draw()
{
    const Params& defaults = QDUICtrlFactory::getInstance()->getDefaultParams<Params>();
    const bool show_context = mRoot && mRoot->getShowSelectionContext();
    const QDPanel* panel = mRoot ? mRoot->getParentPanel() : nullptr;
    const bool filled = show_context || (panel && panel->hasFocus());

    if (mViewModelItem)
    {
        // Runs before anything is drawn, so that changes the model makes to the row now can still
        // show in this frame.
        mViewModelItem->update();
    }
    if (!mSingleFolderMode)
    {
        drawOpenFolderArrow(defaults, sFgColor);
    }
    // Painted before the icon and label, which would otherwise be covered by a filled highlight.
    drawHighlight(show_context, filled, sHighlightBgColor, sFlashBgColor, sFocusOutlineColor,
                  sMouseOverColor);

    // The open icon appears when the arrow has turned more than 80 of its 90 degrees, near the end
    // of the turn. The angle is negative for an open folder, hence the absolute value.
    const QDUIImage* icon = (mIconOpen && std::fabs(mArrowAngle) > 80.f) ? mIconOpen.get() : mIcon.get();
    if (icon)
    {
        const std::int32_t h = getRect().getHeight();
        const std::int32_t icon_x = mIndentation + mArrowSize + mTextPad;
        const std::int32_t icon_y = h - icon->getHeight() - defaults.item_top_pad + 1;
        icon->draw(icon_x, icon_y);
        if (mIconOverlay && mRoot && mRoot->showItemLinkOverlays())
        {
            mIconOverlay->draw(icon_x, icon_y);
        }
    }
    drawLabel(defaults, filled);
}

void QDFolderViewFolder::updateLabelRotation()
{
    // While a drag waits over the folder, the arrow follows the countdown directly: 0.5 puts it at
    // -45 degrees. Otherwise it glides to -90 for an open folder or back to 0 for a closed one.
    if (mAutoOpenCountdown != 0.f)
    {
        mArrowAngle = mAutoOpenCountdown * -90.f;
    }
    else if (isOpen())
    {
        mArrowAngle = qdSmoothTowards(mArrowAngle, -90.f, 0.04f);
    }
    else
    {
        mArrowAngle = qdSmoothTowards(mArrowAngle, 0.f, 0.025f);
    }
}

void QDFolderViewFolder::draw()
{
    updateLabelRotation();
    QDFolderViewItem::draw();
    // The rows are drawn while a closed folder is still shrinking, too. The exact comparison works
    // because arrange sets the two heights equal when the animation ends.
    if (mRoot == this || mIsOpen || mCurHeight != mTargetHeight)
    {
        QDView::draw();
    }
}

bool QDFolderViewFolder::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    // Set before the children are asked, since a child that handles the hover ends the call and
    // the flag would keep its old value.
    mIsMouseOverTitle = y > getRect().getHeight() - mItemHeight;
    if (QDView::handleHover(x, y, mask))
    {
        return true;
    }
    return QDFolderViewItem::handleHover(x, y, mask);
}

// Rows of an open folder get the first chance; if none takes the drag, it counts as aimed at this
// folder. The result is true even for refused cargo, and the refusal is passed on through accept.
bool QDFolderViewFolder::handleDragAndDrop(std::int32_t x, std::int32_t y, MASK mask, bool drop,
                                           std::int32_t cargo_type, void* cargo_data, std::int32_t* accept,
                                           std::string& tooltip_msg)
{
    if (mIsOpen && childrenHandleDragAndDrop(x, y, mask, drop, cargo_type, cargo_data, accept, tooltip_msg))
    {
        return true;
    }
    handleDragAndDropToThisFolder(mask, drop, cargo_type, cargo_data, accept, tooltip_msg);
    QD_LOG_DEBUG("UserInput") << "dragAndDrop handled by QDFolderViewFolder";
    return true;
}

bool QDFolderViewFolder::handleDragAndDropToThisFolder(MASK mask, bool drop, std::int32_t cargo_type,
                                                       void* cargo_data, std::int32_t* accept,
                                                       std::string& tooltip_msg)
{
    if (!mAllowDrop)
    {
        *accept = ACCEPT_NO;
        tooltip_msg = QDTrans::getString("TooltipOutboxCannotDropOnRoot");
        return true;
    }
    if (mViewModelItem && mViewModelItem->dragOrDrop(mask, drop, cargo_type, cargo_data, tooltip_msg))
    {
        mDragAndDropTarget = true;
        *accept = ACCEPT_YES_MULTI;
        // The waiting time for opening runs only while accepted cargo hovers; an actual drop does
        // not open the folder.
        if (!drop && mRoot)
        {
            mRoot->autoOpenTest(this);
        }
    }
    else
    {
        *accept = ACCEPT_NO;
    }
    return true;
}

bool QDFolderViewFolder::descendantsPassedFilter(std::int32_t filter_generation)
{
    return mViewModelItem && mViewModelItem->descendantsPassedFilter(filter_generation);
}
