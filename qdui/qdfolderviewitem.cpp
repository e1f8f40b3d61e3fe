#include "qdfolderviewitem.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "qdfolderview.h"
#include "qdfontgl.h"
#include "qdfocusmgr.h"
#include "qdframetimer.h"
#include "qdkeyboard.h"
#include "qdpanel.h"
#include "qdrender2dutils.h"
#include "qduicolortable.h"
#include "qdui.h"

namespace
{

std::int32_t qdRoundPixel(float value)
{
    return static_cast<std::int32_t>(std::floor(value + 0.5f));
}

// Moves current towards target so that half the distance is left after one half-life.
float qdSmoothTowards(float current, float target, float half_life)
{
    const float dt = QDFrameTimer::getFrameDeltaTimeF32();
    const float factor = 1.f - std::exp2(-dt / half_life);
    return current + (target - current) * factor;
}

// Places a view's bottom-left corner, keeping its size.
void qdMoveTo(QDView* view, std::int32_t left, std::int32_t bottom)
{
    view->translate(left - view->getRect().mLeft, bottom - view->getRect().mBottom);
}

} // namespace

QDFolderViewItem::QDFolderViewItem(const Params& p)
    : QDView(p),
      mLocalIndentation(p.folder_indentation),
      mItemHeight(p.item_height),
      mArrowSize(p.arrow_size),
      mTextPad(p.text_pad),
      mIconPad(p.icon_pad),
      mIconWidth(p.icon_width),
      mMaxFolderItemOverlap(p.max_folder_item_overlap),
      mAllowWear(p.allow_wear),
      mAllowDrop(p.allow_drop),
      mSingleFolderMode(p.single_folder_mode),
      mDoubleClickOverride(p.double_click_override),
      mRoot(p.root),
      mViewModelItem(p.listener)
{
    // Rows are laid out from their folder's top line down.
    setFollows(FOLLOWS_LEFT | FOLLOWS_TOP);
    mLabel = p.name;
    if (mViewModelItem)
    {
        mViewModelItem->setFolderViewItem(this);
    }
}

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
    if (mViewModelItem)
    {
        mViewModelItem->setFolderViewItem(nullptr);
    }
}

const std::string& QDFolderViewItem::getName() const
{
    static const std::string sEmpty;
    return mViewModelItem ? mViewModelItem->getName() : sEmpty;
}

void QDFolderViewItem::refresh()
{
    if (!mViewModelItem)
    {
        return;
    }
    mLabel = mViewModelItem->getDisplayName();
    setToolTip(mViewModelItem->getName());
    if (mRoot && mRoot->useLabelSuffix())
    {
        mLabelSuffix = mViewModelItem->getLabelSuffix();
    }
    mViewModelItem->dirtyFilter();
    mLabelWidthDirty = true;
    mSuffixNeedsRefresh = false;
}

void QDFolderViewItem::openItem()
{
    if (mViewModelItem && (mAllowWear || !mViewModelItem->isItemWearable()))
    {
        mViewModelItem->openItem();
    }
}

void QDFolderViewItem::addToFolder(QDFolderViewFolder* folder)
{
    folder->addItem(this);
    mIndentation = mLocalIndentation + (mParentFolder ? mParentFolder->getIndentation() : 0);
}

std::int32_t QDFolderViewItem::getLabelXPos()
{
    return mArrowSize + mIndentation + mTextPad + mIconWidth + mIconPad;
}

std::int32_t QDFolderViewItem::arrange(std::int32_t* width, std::int32_t* height)
{
    mIndentation = mLocalIndentation + (mParentFolder ? mParentFolder->getIndentation() : 0);
    if (mLabelWidthDirty)
    {
        if (mSuffixNeedsRefresh && mViewModelItem && mRoot && mRoot->useLabelSuffix())
        {
            mLabelSuffix = mViewModelItem->getLabelSuffix();
            mSuffixNeedsRefresh = false;
        }
        const QDFontGL* font = QDFontGL::getFontSansSerifSmall();
        mLabelWidth = getLabelXPos() + (font ? font->getWidth(mLabel) + font->getWidth(mLabelSuffix) : 0) +
                      LABEL_RIGHT_MARGIN;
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

bool QDFolderViewItem::remove()
{
    return isRemovable() && mViewModelItem->removeItem();
}

bool QDFolderViewItem::rename(const std::string& new_name)
{
    if (new_name.empty() || !mViewModelItem)
    {
        return false;
    }
    return mViewModelItem->renameItem(new_name);
}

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
    if (filter_generation < 0)
    {
        filter_generation = mRoot->getViewModel()->getFilter().getFirstSuccessGeneration();
    }
    bool visible = mViewModelItem->passedFilter(filter_generation);
    if (mViewModelItem->getMarkedDirtyGeneration() >= filter_generation)
    {
        visible = visible || getVisible();
    }
    return visible;
}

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
        if (after == next)
        {
            return next->getVisible() ? next : this;
        }
        next = after;
    }
    return next;
}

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

QDFolderViewFolder::QDFolderViewFolder(const QDFolderViewItem::Params& p) : QDFolderViewItem(p) {}

QDFolderViewFolder::~QDFolderViewFolder()
{
    mItems.clear();
    mFolders.clear();
}

void QDFolderViewFolder::addItem(QDFolderViewItem* item)
{
    if (item->getParentFolder())
    {
        item->getParentFolder()->extractItem(item, true);
    }
    item->setParentFolder(this);
    mItems.push_back(item);
    item->setRect(QDRectBase<int>(0, 0, getRect().getWidth(), 0));
    item->setVisible(false);
    addChild(item);
    QDFolderViewModelItem* model = item->getViewModelItem();
    if (model && mViewModelItem && !model->hasParent())
    {
        mViewModelItem->addChild(model);
    }
}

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
    if (isOpen() && folder->isOpen())
    {
        requestArrange();
    }
}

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

void QDFolderViewFolder::destroyView()
{
    while (!mItems.empty())
    {
        QDFolderViewItem* item = mItems.back();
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
    QDFolderViewItem::destroyView();
}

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

std::vector<QDFolderViewItem*> QDFolderViewFolder::displayOrder() const
{
    std::vector<QDFolderViewItem*> rows(mFolders.begin(), mFolders.end());
    rows.insert(rows.end(), mItems.begin(), mItems.end());
    return rows;
}

void QDFolderViewFolder::setOpen(bool open)
{
    if (mRoot && mRoot->isSingleFolderMode())
    {
        if (mViewModelItem)
        {
            mViewModelItem->navigateToFolder(false, false);
        }
        return;
    }
    setOpenArrangeRecursively(open, RECURSE_NO);
}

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
    if (open_item && child_selected && !(mRoot && mRoot->isSingleFolderMode()))
    {
        setOpenArrangeRecursively(true, RECURSE_NO);
    }
    return rv || child_selected;
}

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

std::int32_t QDFolderViewFolder::arrange(std::int32_t* width, std::int32_t* height)
{
    if (mAreChildrenInited && mRoot && mRoot->getViewModel())
    {
        mRoot->getViewModel()->sort(this);
    }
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
    mCurHeight = std::max(mCurHeight, static_cast<float>(*height));
    float running_height = static_cast<float>(*height);

    const std::int32_t generation = mRoot ? mRoot->getArrangeGeneration() : 0;
    if (mLastArrangeGeneration < generation)
    {
        mLastArrangeGeneration = generation;
        mTargetHeight = running_height;
        if (mIsOpen)
        {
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
                if (dynamic_cast<QDFolderViewFolder*>(row) == nullptr)
                {
                    row->reshape(child_width, child_height, true);
                }
                *width = std::max(*width, child_width);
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
        requestArrange();
        const std::int32_t top = getRect().getHeight();
        const std::int32_t shown = qdRoundPixel(mCurHeight) + mMaxFolderItemOverlap;
        for (QDFolderViewFolder* folder : mFolders)
        {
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
        mCurHeight = mTargetHeight;
    }

    reshape(*width, qdRoundPixel(mCurHeight), true);
    *height = qdRoundPixel(mCurHeight);
    return qdRoundPixel(mTargetHeight);
}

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
    if (item == nullptr)
    {
        return nullptr;
    }
    return mParentFolder ? mParentFolder->getNextFromChild(this, false) : nullptr;
}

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
    return this;
}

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
    gFocusMgr.setMouseCapture(this);
    if (mIsSelected)
    {
        // A pressed selection may be dragged whole: it changes on release.
        mSelectPending = true;
    }
    else if (mRoot)
    {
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
    if (pointInView(x, y) && mSelectPending && mRoot)
    {
        if (mask & MASK_CTL)
        {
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
    if (mRoot && mRoot->getHoveredItem() == this)
    {
        mRoot->setHoveredItem(nullptr);
    }
}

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
    if (inArrowZone(x) && !(mRoot && mRoot->isSingleFolderMode()))
    {
        toggleOpen();
        return true;
    }
    QDFolderViewItem::handleMouseDown(x, y, mask);
    return true;
}

bool QDFolderViewFolder::handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask)
{
    if (mRoot && mRoot->isSingleFolderMode())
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

void QDFolderViewFolder::extendSelectionTo(QDFolderViewItem* new_selection)
{
    // Range selection walks the rows shown between the current row and the
    // new one, in display order, across folders.
    if (!mRoot || !mRoot->getAllowMultiSelect() || !new_selection)
    {
        return;
    }
    QDFolderViewItem* origin = mRoot->getCurSelectedItem();
    if (!origin)
    {
        origin = new_selection;
    }
    std::vector<QDFolderViewItem*> order;
    for (QDFolderViewItem* row = mRoot->getNextFromChild(nullptr, true); row;)
    {
        order.push_back(row);
        QDFolderViewItem* next = row->getNextOpenNode(true);
        if (next == row)
        {
            break;
        }
        row = next;
    }
    auto from = std::find(order.begin(), order.end(), origin);
    auto to = std::find(order.begin(), order.end(), new_selection);
    if (from == order.end() || to == order.end())
    {
        return;
    }
    const bool deselecting = new_selection->isSelected();
    if (deselecting)
    {
        // Shrinking back: rows after the clicked one, up to the old end, leave the selection.
        const bool forward = from > to;
        auto it = to;
        while (it != from)
        {
            it = forward ? it + 1 : it - 1;
            mRoot->changeSelection(*it, false);
        }
    }
    else
    {
        const bool forward = from < to;
        for (auto it = from; it != to;)
        {
            it = forward ? it + 1 : it - 1;
            if (it != to && !(*it)->isSelected())
            {
                mRoot->changeSelection(*it, true);
            }
        }
    }
    mRoot->changeSelection(new_selection, true);
}

void QDFolderViewItem::drawHighlight(bool filled)
{
    if (!mIsSelected)
    {
        return;
    }
    QDUIColorTable* colors = QDUIColorTable::getInstance();
    static const QDColor4 white(1.f, 1.f, 1.f, 1.f);
    const QDColor4 background = colors->getColor("MenuItemHighlightBgColor", white).get();
    const std::int32_t h = getRect().getHeight();
    const std::int32_t w = getRect().getWidth();
    gl_rect_2d(1, h, w - 2, h - mItemHeight, background, filled);
    if (mIsCurSelection)
    {
        gl_rect_2d(1, h, w - 2, h - mItemHeight, colors->getColor("InventoryFocusOutlineColor", white).get(),
                   false);
    }
}

void QDFolderViewItem::draw()
{
    if (mViewModelItem)
    {
        mViewModelItem->update();
    }
    const QDPanel* panel = mRoot ? mRoot->getParentPanel() : nullptr;
    const bool filled = (mRoot && mRoot->getShowSelectionContext()) || (panel && panel->hasFocus());
    drawHighlight(filled);
    const QDFontGL* font = QDFontGL::getFontSansSerifSmall();
    if (font && !mLabel.empty())
    {
        const std::int32_t h = getRect().getHeight();
        const std::int32_t text_left = getLabelXPos();
        const QDColor4 colour =
            QDUIColorTable::getInstance()->getColor("LabelTextColor", QDColor4(1.f, 1.f, 1.f, 1.f)).get();
        font->renderUTF8(mLabel, 0, static_cast<float>(text_left),
                         static_cast<float>(h - font->getLineHeight() - mTextPad), colour, QDFontGL::LEFT,
                         QDFontGL::BOTTOM, QDFontGL::NORMAL, QDFontGL::SHADOW_NONE, INT_MAX,
                         std::max(0, getRect().getWidth() - text_left - LABEL_RIGHT_MARGIN), nullptr, true);
    }
}

void QDFolderViewFolder::draw()
{
    QDFolderViewItem::draw();
    if (mIsOpen || mCurHeight != mTargetHeight)
    {
        QDView::draw();
    }
}
