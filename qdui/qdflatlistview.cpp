/*
 * Keeps a vertical list of panels, each paired with a value, inside a scroll container. mItemPairs
 * holds the display order and owns the pairs; mSelectedItemPairs points to the same pairs in order
 * of selection, and its back, the newest choice, carries the border and anchors shift ranges.
 * Mouse and keyboard selection go through selectItemPair(), which tells the panel, commits and
 * moves the border. After items change, rearrangeItems() must run before
 * notifyParentItemsRectChanged(), which measures the panel that the former sizes. QDFlatListViewEx
 * adds a text filter that hides panels without removing them.
 */
#include "qdflatlistview.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "qderror.h"
#include "qdfocusmgr.h"
#include "qdkeyboard.h"
#include "qdstring.h"
#include "qdui.h"
#include "qduictrlfactory.h"
#include "qduri.h"
#include "qdviewborder.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDFlatListView> sRegisterFlatList("flat_list_view");

QDSD selectionEvent(bool selected)
{
    QDSD event;
    event["selected"] = selected;
    return event;
}

// Room that rearrangeItems() takes off the item width when the list overflows. Without a QDUI
// instance it is 0 and the items keep the full width.
std::int32_t scrollbarSetting()
{
    if (!QDUI::instanceExists())
    {
        return 0;
    }
    QDUICachedControl<std::int32_t> setting("UIScrollbarSize", 0);
    return setting();
}

// Edges may coincide, so an empty rectangle such as (0, 0, 0, 0) passes and only inverted ones are
// refused.
bool rectIsValid(const QDRectBase<int>& r)
{
    return r.mTop >= r.mBottom && r.mRight >= r.mLeft;
}
} // namespace

const QDSD QDFlatListView::SELECTED_EVENT = selectionEvent(true);
const QDSD QDFlatListView::UNSELECTED_EVENT = selectionEvent(false);

// Values of different types are unequal even when their strings would agree. Maps are walked in
// parallel, key by key, and nested maps are compared by recursion.
bool qdsds_are_equal(const QDSD& a, const QDSD& b)
{
    if (a.type() != b.type())
    {
        return false;
    }
    if (a.isMap())
    {
        // Without this check a map that holds just the first entries of the other would pass,
        // since the loop ends with the shorter one.
        if (a.size() != b.size())
        {
            return false;
        }
        for (auto ia = a.beginMap(), ib = b.beginMap(); ia != a.endMap() && ib != b.endMap(); ++ia, ++ib)
        {
            if (ia->first != ib->first || !qdsds_are_equal(ia->second, ib->second))
            {
                return false;
            }
        }
        return true;
    }
    if (a.isUUID())
    {
        return a.asUUID() == b.asUUID();
    }
    return a.asString() == b.asString();
}

QDFlatListView::Params::Params()
{
    name = "flat_list_view";
}

// Builds three helper views: the items panel, the selection border and the comment shown when no
// item is visible. A creation may yield null, which is why the other methods test these pointers
// before use.
QDFlatListView::QDFlatListView(const Params& p)
    : QDScrollContainer(p), mItemPad(p.item_pad()), mAllowSelection(p.allow_select()),
      mMultipleSelection(p.multi_select()), mKeepOneItemSelected(p.keep_one_selected()),
      mKeepSelectionVisibleOnReshape(p.keep_selection_visible_on_reshape()), mLastNotifiedItemsRect(0, 0, 0, 0)
{
    mBorderThickness = getBorderWidth();
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    mItemsNoScrollWidth = width - 2 * mBorderThickness;

    QDPanel::Params panel_p(QDUICtrlFactory::getInstance()->getDefaultParams<QDPanel::Params>());
    panel_p.name = "items panel";
    // Starts with no height, just under the top border: a list of 200 by 100 with border 1 gives
    // (1, 99, 199, 99). rearrangeItems() keeps this top edge and lets the panel grow downwards.
    panel_p.rect = QDRectBase<int>(mBorderThickness, height - mBorderThickness, width - mBorderThickness,
                                   height - mBorderThickness);
    mItemsPanel = QDUICtrlFactory::create<QDPanel>(panel_p);
    if (mItemsPanel)
    {
        mItemsPanel->postBuild();
        addChild(mItemsPanel);
        // The bottom is left out so that a taller list does not stretch the panel; its height
        // belongs to rearrangeItems().
        mItemsPanel->setFollows(FOLLOWS_LEFT | FOLLOWS_RIGHT | FOLLOWS_TOP);
    }

    QDViewBorder::Params border_p(QDUICtrlFactory::getInstance()->getDefaultParams<QDViewBorder::Params>());
    border_p.name = "scroll border";
    border_p.visible = false;
    border_p.bevel_style = QDViewBorder::BEVEL_IN;
    // Nothing is selected yet, so this is (0, 0, 0, 0) until updateSelectionBorder() places the
    // border.
    border_p.rect = getLastSelectedItemRect();
    mSelectionBorder = QDUICtrlFactory::create<QDViewBorder>(border_p);
    if (mSelectionBorder)
    {
        mSelectionBorder->postBuild();
        if (mItemsPanel)
        {
            // A child of the items panel, so that it shares the items' coordinates and moves with
            // them when the list scrolls.
            mItemsPanel->addChild(mSelectionBorder);
        }
    }

    QDTextBox::Params text_p(p.no_items_text());
    if (!text_p.rect.isProvided())
    {
        // Fills the inside of the border. The min() calls keep a tiny list from giving an inverted
        // rectangle: width 1 with border 1 puts both left and right at 0.
        text_p.rect = QDRectBase<int>(std::min(mBorderThickness, width - mBorderThickness), height - mBorderThickness,
                                      width - mBorderThickness, std::min(mBorderThickness, height - mBorderThickness));
    }
    text_p.border_visible = false;
    if (!text_p.follows.isProvided())
    {
        text_p.follows.flags = FOLLOWS_ALL;
    }
    mNoItemsCommentTextbox = QDUICtrlFactory::create<QDTextBox>(text_p, this);
    if (mNoItemsCommentTextbox)
    {
        mNoItemsCommentTextbox->postBuild();
    }
}

QDFlatListView::~QDFlatListView()
{
    for (item_pair_t* item_pair : mItemPairs)
    {
        disposeItem(item_pair);
    }
    mItemPairs.clear();
    mSelectedItemPairs.clear();
}

bool QDFlatListView::postBuild()
{
    setTabStop(true);
    return QDScrollContainer::postBuild();
}

// Judges membership by the parent view instead of searching, so adding and removing must keep the
// panel's children in step with mItemPairs.
bool QDFlatListView::isInList(const QDPanel* item) const
{
    return item && mItemsPanel && item->getParent() == mItemsPanel;
}

// The callbacks hold the raw item_pair pointer. Their connections are therefore stored per pair,
// for unwireItem() to cut before the pair is deleted or its panel is handed back.
void QDFlatListView::wireItem(item_pair_t* item_pair, bool tab_stop_off)
{
    QDPanel* item = item_pair->first;
    std::vector<boost::signals2::connection>& connections = mItemConnections[item_pair];
    connections.push_back(item->setMouseDownCallback([this, item_pair](QDUICtrl*, std::int32_t, std::int32_t,
                                                                       MASK mask) { onItemMouseClick(item_pair, mask); }));
    connections.push_back(item->setRightMouseDownCallback(
        [this, item_pair](QDUICtrl*, std::int32_t, std::int32_t, MASK mask) { onItemRightMouseClick(item_pair, mask); }));
    if (tab_stop_off)
    {
        item->setTabStop(false);
    }
}

void QDFlatListView::unwireItem(item_pair_t* item_pair)
{
    auto found = mItemConnections.find(item_pair);
    if (found == mItemConnections.end())
    {
        return;
    }
    for (boost::signals2::connection& connection : found->second)
    {
        connection.disconnect();
    }
    mItemConnections.erase(found);
}

// Ends both the pair and its panel. The caller must take the pointer out of mItemPairs and
// mSelectedItemPairs beforehand, or clear them before anything reads them again.
void QDFlatListView::disposeItem(item_pair_t* item_pair)
{
    unwireItem(item_pair);
    if (item_pair->first)
    {
        if (mItemsPanel)
        {
            mItemsPanel->removeChild(item_pair->first);
        }
        item_pair->first->die();
    }
    delete item_pair;
}

// On success the list takes over the panel and will kill it with the pair; on false nothing has
// changed. An undefined value is refused because the lookups by value refuse it too and could not
// find the item. With rearrange off, the new panel stays unplaced until a later rearrangeItems(),
// for example through a "rearrange" message to notify().
bool QDFlatListView::addItem(QDPanel* item, const QDSD& value, EAddPosition pos, bool rearrange)
{
    if (!item || value.isUndefined() || isInList(item) || !mItemsPanel)
    {
        return false;
    }
    // Only the two ends are places in this list.
    if (pos != ADD_POSITION_TOP && pos != ADD_POSITION_BOTTOM)
    {
        return false;
    }
    auto* item_pair = new item_pair_t(item, value);
    if (pos == ADD_POSITION_TOP)
    {
        mItemPairs.push_front(item_pair);
        mItemsPanel->addChildInBack(item);
    }
    else
    {
        mItemPairs.push_back(item_pair);
        mItemsPanel->addChild(item);
    }
    wireItem(item_pair, true);
    if (rearrange)
    {
        rearrangeItems();
        notifyParentItemsRectChanged();
    }
    return true;
}

// All checks come before the allocation, so a failure leaves both the list and item_to_add
// untouched. The new pair goes directly behind after_item, even when that one is hidden.
bool QDFlatListView::insertItemAfter(QDPanel* after_item, QDPanel* item_to_add, const QDSD& value)
{
    if (!after_item || !item_to_add || value.isUndefined() || mItemPairs.empty() || isInList(item_to_add) ||
        !mItemsPanel)
    {
        return false;
    }
    item_pair_t* after_pair = getItemPair(after_item);
    if (!after_pair)
    {
        return false;
    }
    auto* item_pair = new item_pair_t(item_to_add, value);
    auto it = std::find(mItemPairs.begin(), mItemPairs.end(), after_pair);
    mItemPairs.insert(std::next(it), item_pair);
    mItemsPanel->addChild(item_to_add);
    wireItem(item_pair, false);
    rearrangeItems();
    notifyParentItemsRectChanged();
    return true;
}

// Merges a batch into the list in comparator order. The existing pairs are not sorted here, so
// they must already be in that order for the result to be sorted. The batch is passed by value,
// and sorting it leaves the caller's list as it was.
bool QDFlatListView::addItemPairs(pairs_list_t panel_list, bool rearrange)
{
    if (!mItemComparator)
    {
        QD_LOG_WARN_ONCE("FlatListView") << "No comparator specified for inserting FlatListView items.";
        return false;
    }
    if (panel_list.empty() || !mItemsPanel)
    {
        return false;
    }
    const ItemComparator* comparator = mItemComparator;
    auto less = [comparator](const item_pair_t* a, const item_pair_t* b)
    { return comparator->compare(a->first, b->first); };
    panel_list.sort(less);

    auto accept = [this](item_pair_t* item_pair)
    {
        if (!item_pair || !item_pair->first || isInList(item_pair->first))
        {
            return false;
        }
        mItemsPanel->addChild(item_pair->first);
        wireItem(item_pair, true);
        return true;
    };

    auto existing = mItemPairs.begin();
    auto incoming = panel_list.begin();
    while (existing != mItemPairs.end() && incoming != panel_list.end())
    {
        item_pair_t* new_pair = *incoming;
        // Tested again for each pair because a panel may occur twice in the batch: inserting it
        // the first time made it a child of mItemsPanel, so the second is skipped.
        if (!new_pair || !new_pair->first || isInList(new_pair->first))
        {
            ++incoming;
            continue;
        }
        // Only a strictly smaller item goes in front, so newcomers land behind equal ones. With
        // 10, 20 in the list and 10, 15 coming in, the new 10 passes the old one and is put before
        // 20, then 15 is put before 20 as well, giving 10, 10, 15, 20.
        if (comparator->compare(new_pair->first, (*existing)->first))
        {
            accept(new_pair);
            mItemPairs.insert(existing, new_pair);
            ++incoming;
        }
        else
        {
            ++existing;
        }
    }
    // The existing pairs have run out, and what is left of the batch is sorted, so it can go to
    // the end as it is.
    for (; incoming != panel_list.end(); ++incoming)
    {
        if (accept(*incoming))
        {
            mItemPairs.push_back(*incoming);
        }
    }
    if (rearrange)
    {
        rearrangeItems();
        notifyParentItemsRectChanged();
    }
    return true;
}

bool QDFlatListView::removeItem(QDPanel* item, bool rearrange)
{
    if (!isInList(item))
    {
        return false;
    }
    item_pair_t* item_pair = getItemPair(item);
    return item_pair && removeItemPair(item_pair, rearrange);
}

bool QDFlatListView::removeItemByValue(const QDSD& value, bool rearrange)
{
    if (value.isUndefined())
    {
        return false;
    }
    item_pair_t* item_pair = getItemPair(value);
    return item_pair && removeItemPair(item_pair, rearrange);
}

bool QDFlatListView::removeItemByUUID(const QDUUID& id, bool rearrange)
{
    return removeItemByValue(QDSD(id), rearrange);
}

// Removal by panel, value or UUID ends here. Both lists drop the pointer before disposeItem()
// deletes it, and the commit comes last, so that a listener finds neither the item nor its
// selection.
bool QDFlatListView::removeItemPair(item_pair_t* item_pair, bool rearrange)
{
    auto it = std::find(mItemPairs.begin(), mItemPairs.end(), item_pair);
    if (it == mItemPairs.end())
    {
        return false;
    }
    mItemPairs.erase(it);
    auto selected = std::find(mSelectedItemPairs.begin(), mSelectedItemPairs.end(), item_pair);
    const bool was_selected = selected != mSelectedItemPairs.end();
    if (was_selected)
    {
        mSelectedItemPairs.erase(selected);
    }
    disposeItem(item_pair);
    if (rearrange)
    {
        rearrangeItems();
        notifyParentItemsRectChanged();
    }
    if (was_selected && mCommitOnSelectionChange)
    {
        onCommit();
    }
    return true;
}

QDPanel* QDFlatListView::getItemByValue(const QDSD& value) const
{
    if (value.isUndefined())
    {
        return nullptr;
    }
    item_pair_t* item_pair = getItemPair(value);
    return item_pair ? item_pair->first : nullptr;
}

QDFlatListView::item_pair_t* QDFlatListView::getItemPair(QDPanel* item) const
{
    for (item_pair_t* item_pair : mItemPairs)
    {
        if (item_pair->first == item)
        {
            return item_pair;
        }
    }
    return nullptr;
}

// Nothing stops two items from having the same value; the one nearer the top of the list is then
// found.
QDFlatListView::item_pair_t* QDFlatListView::getItemPair(const QDSD& value) const
{
    for (item_pair_t* item_pair : mItemPairs)
    {
        if (qdsds_are_equal(item_pair->second, value))
        {
            return item_pair;
        }
    }
    return nullptr;
}

QDRectBase<int> QDFlatListView::getItemsRect() const
{
    return mItemsPanel ? mItemsPanel->getRect() : QDRectBase<int>(0, 0, 0, 0);
}

// Hidden items are included. An empty list returns early and leaves the vector as it came;
// otherwise its old contents are replaced.
void QDFlatListView::getItems(std::vector<QDPanel*>& items) const
{
    if (mItemPairs.empty())
    {
        return;
    }
    items.clear();
    for (const item_pair_t* item_pair : mItemPairs)
    {
        items.push_back(item_pair->first);
    }
}

void QDFlatListView::getValues(std::vector<QDSD>& values) const
{
    if (mItemPairs.empty())
    {
        return;
    }
    values.clear();
    for (const item_pair_t* item_pair : mItemPairs)
    {
        values.push_back(item_pair->second);
    }
}

// The visible items are counted afresh on each call, because a panel can be shown or hidden
// without the list being told.
std::uint32_t QDFlatListView::size(bool only_visible_items) const
{
    if (!only_visible_items)
    {
        return static_cast<std::uint32_t>(mItemPairs.size());
    }
    return static_cast<std::uint32_t>(std::count_if(mItemPairs.begin(), mItemPairs.end(),
                                                    [](const item_pair_t* p) { return p->first->getVisible(); }));
}

bool QDFlatListView::selectItem(QDPanel* item, bool select)
{
    if (!isInList(item))
    {
        return false;
    }
    item_pair_t* item_pair = getItemPair(item);
    return item_pair && selectItemPair(item_pair, select);
}

bool QDFlatListView::selectItemByValue(const QDSD& value, bool select)
{
    if (value.isUndefined())
    {
        return false;
    }
    item_pair_t* item_pair = getItemPair(value);
    return item_pair && selectItemPair(item_pair, select);
}

bool QDFlatListView::selectItemByUUID(const QDUUID& id, bool select)
{
    return selectItemByValue(QDSD(id), select);
}

// Asking for the state a pair already has succeeds without event or commit, so repeated calls stay
// quiet. mAllowSelection blocks selecting only; deselecting still works. The selection list
// changes before the panel is told and onCommit() runs, so that listeners read the new state.
bool QDFlatListView::selectItemPair(item_pair_t* item_pair, bool select)
{
    if (!item_pair || (!mAllowSelection && select))
    {
        return false;
    }
    if (isSelected(item_pair) == select)
    {
        return true;
    }
    if (select)
    {
        mSelectedItemPairs.push_back(item_pair);
    }
    else
    {
        mSelectedItemPairs.remove(item_pair);
    }
    item_pair->first->setValue(select ? SELECTED_EVENT : UNSELECTED_EVENT);
    if (mCommitOnSelectionChange)
    {
        onCommit();
    }
    // Reads the selection again after onCommit(), so the border fits even if a listener changed
    // it.
    updateSelectionBorder();
    // Any change counts as made by mouse or code unless selectNextItemPair() raises the flag again
    // afterwards.
    mArrowKeySelection = false;
    return true;
}

// Takes the front of the selection order, which need not be the topmost selected item.
QDSD QDFlatListView::getSelectedValue() const
{
    return mSelectedItemPairs.empty() ? QDSD() : mSelectedItemPairs.front()->second;
}

// Appends in selection order without clearing the vector, unlike getValues().
void QDFlatListView::getSelectedValues(std::vector<QDSD>& values) const
{
    for (const item_pair_t* item_pair : mSelectedItemPairs)
    {
        values.push_back(item_pair->second);
    }
}

// An empty selection and a value that is not a UUID both give QDUUID::null, so the result does not
// tell them apart.
QDUUID QDFlatListView::getSelectedUUID() const
{
    const QDSD value = getSelectedValue();
    return value.isUUID() ? value.asUUID() : QDUUID::null;
}

void QDFlatListView::getSelectedUUIDs(std::vector<QDUUID>& ids) const
{
    for (const item_pair_t* item_pair : mSelectedItemPairs)
    {
        ids.push_back(item_pair->second.asUUID());
    }
}

QDPanel* QDFlatListView::getSelectedItem() const
{
    return mSelectedItemPairs.empty() ? nullptr : mSelectedItemPairs.front()->first;
}

void QDFlatListView::getSelectedItems(std::vector<QDPanel*>& items) const
{
    for (const item_pair_t* item_pair : mSelectedItemPairs)
    {
        items.push_back(item_pair->first);
    }
}

// Commits only if something was selected and the caller did not ask for silence. The list is
// cleared before the commit, so that a listener finds the selection empty.
void QDFlatListView::resetSelection(bool no_commit_on_deselection)
{
    if (mSelectedItemPairs.empty())
    {
        return;
    }
    for (item_pair_t* item_pair : mSelectedItemPairs)
    {
        item_pair->first->setValue(UNSELECTED_EVENT);
    }
    mSelectedItemPairs.clear();
    if (mCommitOnSelectionChange && !no_commit_on_deselection)
    {
        onCommit();
    }
    updateSelectionBorder();
}

bool QDFlatListView::isSelected(item_pair_t* item_pair) const
{
    return std::find(mSelectedItemPairs.begin(), mSelectedItemPairs.end(), item_pair) != mSelectedItemPairs.end();
}

QDRectBase<int> QDFlatListView::getLastSelectedItemRect() const
{
    if (mSelectedItemPairs.empty())
    {
        return QDRectBase<int>(0, 0, 0, 0);
    }
    return mSelectedItemPairs.back()->first->getRect();
}

void QDFlatListView::updateSelectionBorder()
{
    if (!mSelectionBorder)
    {
        return;
    }
    const QDRectBase<int> r = getLastSelectedItemRect();
    // Draws the border one unit inside the item: (10, 100, 110, 80) becomes (11, 99, 109, 81). The
    // min() calls keep small rectangles from inverting; with nothing selected, (0, 0, 0, 0)
    // becomes (-1, -1, -1, -1), which has no size.
    mSelectionBorder->setRect(QDRectBase<int>(std::min(r.mLeft + 1, r.mRight - 1), r.mTop - 1, r.mRight - 1,
                                              std::min(r.mBottom + 1, r.mTop - 1)));
}

// Stacks the visible items from the top down and sizes the panel to fit them. Three items of
// height 20 with a pad of 5 need 3 * 20 + 2 * 5 = 70; they then span 70 to 50, 45 to 25 and 20 to
// 0 in panel coordinates, where y grows upwards. Hidden items take neither height nor pad.
void QDFlatListView::rearrangeItems()
{
    const std::uint32_t visible = size(true);
    if (mNoItemsCommentTextbox)
    {
        mNoItemsCommentTextbox->setVisible(visible == 0);
        if (mSelectionBorder)
        {
            mSelectionBorder->setVisible(visible != 0);
        }
    }
    // This returns before the panel is sized, which is why clear() and detachItems() flatten it
    // themselves when they empty the list.
    if (mItemPairs.empty() || !mItemsPanel)
    {
        return;
    }
    std::int32_t height = 0;
    for (const item_pair_t* item_pair : mItemPairs)
    {
        if (item_pair->first->getVisible())
        {
            height += item_pair->first->getRect().getHeight();
        }
    }
    // The count is unsigned, so with no visible item visible - 1 would wrap round to a huge
    // number; a single item has no gap to add.
    if (visible > 1)
    {
        height += static_cast<std::int32_t>(mItemPad * (visible - 1));
    }
    std::int32_t width = mItemsNoScrollWidth;
    // Items that exactly fill the inside of the border still fit. In a list of height 100 with
    // border 1, a total of 98 keeps the full width and 99 gives up the scrollbar's share.
    if (height > getRect().getHeight() - 2 * mBorderThickness)
    {
        width -= scrollbarSetting();
    }
    const QDRectBase<int> panel_rect = mItemsPanel->getRect();
    mItemsPanel->setRect(QDRectBase<int>(panel_rect.mLeft, panel_rect.mTop, panel_rect.mLeft + width,
                                         panel_rect.mTop - height));
    std::int32_t y = height;
    for (item_pair_t* item_pair : mItemPairs)
    {
        QDPanel* item = item_pair->first;
        if (!item->getVisible())
        {
            continue;
        }
        const std::int32_t item_height = item->getRect().getHeight();
        // The height is read before reshape() and imposed again by setRect(), so a panel that
        // changes its height at the new width still fits the total worked out above.
        item->reshape(width, item_height, true);
        const std::int32_t left = item->getRect().mLeft;
        item->setRect(QDRectBase<int>(left, y, left + width, y - item_height));
        y -= item_height + static_cast<std::int32_t>(mItemPad);
    }
    updateSelectionBorder();
}

// Tells the parent how much room the whole content would take. The last reported rectangle is
// remembered, so that calls which change nothing do not make the parent lay out again.
void QDFlatListView::notifyParentItemsRectChanged()
{
    if (!mItemsPanel)
    {
        return;
    }
    std::int32_t comment_height = 0;
    if (mNoItemsCommentTextbox && mNoItemsCommentTextbox->getVisible())
    {
        // Text height plus the gap between the list's top edge and the text box: list height 100,
        // box top at 98 and a text of 14 give 16.
        comment_height = mNoItemsCommentTextbox->getTextPixelHeight() +
                         (getRect().getHeight() - mNoItemsCommentTextbox->getRect().mTop);
    }
    const QDRectBase<int> r = mItemsPanel->getRect();
    const std::int32_t h = r.getHeight();
    // The panel's rectangle widened by the border on each side, with the comment's height used if
    // it is larger. A panel height of 70 with border 1 gives 72; a flat panel with a comment
    // height of 16 gives 18.
    QDRectBase<int> content(r.mLeft - mBorderThickness, r.mBottom + mBorderThickness + std::max(h, comment_height),
                            r.mRight + mBorderThickness, r.mBottom - mBorderThickness);
    content.mLeft = std::min(content.mLeft, content.mRight);
    content.mBottom = std::min(content.mBottom, content.mTop);
    if (content == mLastNotifiedItemsRect)
    {
        return;
    }
    mLastNotifiedItemsRect = content;
    if (getParent())
    {
        QDSD info;
        info["action"] = "size_changes";
        info["width"] = content.getWidth();
        info["height"] = content.getHeight();
        getParent()->notifyParent(info);
    }
}

void QDFlatListView::scrollItemIntoView(const QDPanel* item)
{
    const QDRectBase<int> r = item ? item->getRect() : QDRectBase<int>(0, 0, 0, 0);
    if (!rectIsValid(r))
    {
        return;
    }
    const QDRectBase<int>& inner = getInnerRect();
    // Only the size of the inner rectangle matters here, so it is passed with its lower left
    // corner moved to 0, 0.
    scrollToShowRect(r, QDRectBase<int>(0, inner.getHeight(), inner.getWidth(), 0));
}

void QDFlatListView::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    // Must be compared before the base call, which gives the list its new rectangle.
    const bool height_changed = height != getRect().getHeight();
    QDScrollContainer::reshape(width, height, called_from_parent);
    mItemsNoScrollWidth = width - 2 * mBorderThickness;
    // Items need their new positions before one of them can be scrolled into view below.
    rearrangeItems();
    // Without a selection there is nothing worth bringing into view.
    if (height_changed && mKeepSelectionVisibleOnReshape && !mSelectedItemPairs.empty())
    {
        scrollItemIntoView(mSelectedItemPairs.back()->first);
    }
}

// Moves only the pairs within the list, so the selection and its order stay valid, and items that
// compare equal keep their places. Sorting alone does not change the total height, so the parent
// is not told here; filterItems(), which also hides items, does that itself.
void QDFlatListView::sort()
{
    if (!mItemComparator)
    {
        QD_LOG_WARN("FlatListView") << "No comparator specified for sorting FlatListView items.";
        return;
    }
    const ItemComparator* comparator = mItemComparator;
    mItemPairs.sort([comparator](const item_pair_t* a, const item_pair_t* b)
                    { return comparator->compare(a->first, b->first); });
    rearrangeItems();
}

// The selection goes first, because resetSelection() calls setValue() on the selected panels and
// disposeItem() kills them. A listener on that commit still finds the items in the list.
void QDFlatListView::clear()
{
    resetSelection(false);
    for (item_pair_t* item_pair : mItemPairs)
    {
        disposeItem(item_pair);
    }
    mItemPairs.clear();
    if (mItemsPanel)
    {
        const QDRectBase<int> r = mItemsPanel->getRect();
        mItemsPanel->reshape(r.getWidth(), 0);
        // Flat against the unchanged top edge, as the constructor made it, so that the next items
        // grow down from the same place.
        mItemsPanel->setRect(QDRectBase<int>(r.mLeft, r.mTop, r.mRight, r.mTop));
    }
    if (mNoItemsCommentTextbox)
    {
        if (mSelectionBorder)
        {
            mSelectionBorder->setVisible(false);
        }
        mNoItemsCommentTextbox->setVisible(true);
    }
    notifyParentItemsRectChanged();
}

// Takes out the panels that answer 1 to a "detach" message and hands them over alive: they leave
// the items panel but are not killed, and only their pairs are deleted. From then on the caller is
// responsible for them. Panels with another answer stay in the list.
void QDFlatListView::detachItems(std::vector<QDPanel*>& detached)
{
    QDSD action;
    action["detach"] = QDSD();
    detached.clear();
    if (!mItemsPanel)
    {
        return;
    }
    // Collected first, because taking pairs out of mItemPairs inside the loop would break its
    // iteration.
    pairs_list_t gone;
    for (item_pair_t* item_pair : mItemPairs)
    {
        QDPanel* item = item_pair->first;
        if (item->notify(action) == 1)
        {
            // Done while the pair still exists, so that the panel gets its deselection event and
            // leaves the selection list before the pair is deleted.
            selectItemPair(item_pair, false);
            unwireItem(item_pair);
            mItemsPanel->removeChild(item);
            detached.push_back(item);
            gone.push_back(item_pair);
        }
    }
    if (gone.empty())
    {
        return;
    }
    if (gone.size() == mItemPairs.size())
    {
        for (item_pair_t* item_pair : mItemPairs)
        {
            delete item_pair;
        }
        mItemPairs.clear();
        const QDRectBase<int> r = mItemsPanel->getRect();
        mItemsPanel->reshape(r.getWidth(), 0);
        mItemsPanel->setRect(QDRectBase<int>(r.mLeft, r.mTop, r.mRight, r.mTop));
        if (mNoItemsCommentTextbox)
        {
            if (mSelectionBorder)
            {
                mSelectionBorder->setVisible(false);
            }
            mNoItemsCommentTextbox->setVisible(true);
        }
    }
    else
    {
        for (item_pair_t* item_pair : gone)
        {
            mItemPairs.remove(item_pair);
            delete item_pair;
        }
        rearrangeItems();
    }
    notifyParentItemsRectChanged();
}

void QDFlatListView::setNoItemsCommentText(const std::string& text)
{
    if (mNoItemsCommentTextbox)
    {
        mNoItemsCommentTextbox->setValue(QDSD(text));
    }
}

// A plain click replaces the selection, control toggles the item, and shift extends from the
// newest selected item if several may be selected. Shift together with control acts as control.
void QDFlatListView::onItemMouseClick(item_pair_t* item_pair, MASK mask)
{
    if (!item_pair)
    {
        return;
    }
    if (!item_pair->first)
    {
        QD_LOG_WARN("FlatListView") << "Attempt to selet an item pair containing null panel item";
        return;
    }
    setFocus(true);
    const bool was_selected = isSelected(item_pair);
    // The only selected item cannot be clicked away, whichever modifier keys are held.
    if (mKeepOneItemSelected && mSelectedItemPairs.size() == 1 && was_selected)
    {
        return;
    }
    const bool shift = (mask & MASK_SHIFT) != 0;
    const bool control = (mask & MASK_CTL) != 0;
    if (shift && !control && mMultipleSelection && !mSelectedItemPairs.empty())
    {
        selectItemsRange(item_pair);
        // A newly selected item got the border from selectItemPair(). One that was selected before
        // has only been moved to the back of the selection, so the border has to follow here.
        if (was_selected)
        {
            updateSelectionBorder();
        }
        return;
    }
    if (control)
    {
        if (!mMultipleSelection)
        {
            resetSelection(true);
        }
        selectItemPair(item_pair, !was_selected);
        return;
    }
    // Silent, so that replacing one item by another commits once, from the selectItemPair() below.
    resetSelection(true);
    selectItemPair(item_pair, true);
}

// Needs a selection that is not empty, which the caller checks. With items 1 to 5, item 4 selected
// last and a click on 2, the loop meets 2 first, collects 3 and stops at 4. The run is then
// reversed and closed with the clicked item, so 3 and 2 are selected in that order. The clicked
// item thus ends at the back, where it anchors the next shift click.
void QDFlatListView::selectItemsRange(item_pair_t* clicked)
{
    item_pair_t* anchor = mSelectedItemPairs.back();
    if (anchor == clicked)
    {
        return;
    }
    pairs_list_t run;
    bool inside = false;
    bool clicked_above = false;
    for (item_pair_t* item_pair : mItemPairs)
    {
        if (item_pair == anchor || item_pair == clicked)
        {
            if (inside)
            {
                break;
            }
            inside = true;
            clicked_above = item_pair == clicked;
            continue;
        }
        // Hidden items between the two ends are passed over, so a range does not select what the
        // user cannot see.
        if (inside && item_pair->first->getVisible())
        {
            run.push_back(item_pair);
        }
    }
    if (clicked_above)
    {
        run.reverse();
    }
    run.push_back(clicked);
    for (item_pair_t* item_pair : run)
    {
        if (isSelected(item_pair))
        {
            // Moved to the back to keep the order from anchor to click. Its state does not change,
            // so there is neither event nor commit.
            mSelectedItemPairs.remove(item_pair);
            mSelectedItemPairs.push_back(item_pair);
        }
        else
        {
            selectItemPair(item_pair, true);
        }
    }
}

// Without control, a right click on a selected item leaves a multiple selection as it is; passed
// on, it would shrink the selection to that one item.
void QDFlatListView::onItemRightMouseClick(item_pair_t* item_pair, MASK mask)
{
    if (!item_pair)
    {
        return;
    }
    if ((mask & MASK_CTL) == 0 && mMultipleSelection && isSelected(item_pair))
    {
        return;
    }
    onItemMouseClick(item_pair, mask);
}

bool QDFlatListView::handleKeyHere(KEY key, MASK mask)
{
    switch (key)
    {
    case KEY_RETURN:
        if (mask == MASK_NONE && !mSelectedItemPairs.empty())
        {
            mReturnSignal(this, getValue());
            return true;
        }
        break;
    case KEY_UP:
    case KEY_DOWN:
    {
        const bool up = key == KEY_UP;
        const bool shift_alone = mask == MASK_SHIFT;
        // Shift alone extends the selection, while an arrow with other keys or none replaces it.
        const bool moved = selectNextItemPair(up, !shift_alone);
        // At the end of the list the parent is offered the move, and a positive answer means it
        // was taken up, so the selection here is given up. Extending with shift stays inside the
        // list.
        if (!shift_alone && !moved)
        {
            QDSD info;
            info["action"] = up ? "select_prev" : "select_next";
            if (notifyParent(info) > 0)
            {
                resetSelection(false);
            }
        }
        // With a selection the key counts as handled even if nothing moved, so the base class does
        // not act on it as well.
        if (!mSelectedItemPairs.empty())
        {
            scrollItemIntoView(mSelectedItemPairs.back()->first);
            return true;
        }
        break;
    }
    case KEY_ESCAPE:
        if (mask == MASK_NONE)
        {
            // Gives up the focus, but the key still goes on to the base class.
            setFocus(false);
        }
        break;
    default:
        break;
    }
    return QDScrollContainer::handleKeyHere(key, mask);
}

// Moves or extends the selection by one visible item and returns false when there is none in that
// direction. Without reset_selection it can also shrink: from item 2, two steps down select 2, 3
// and 4; a step up then finds 3 already selected and deselects 4, which leaves 3 as the end to
// continue from.
bool QDFlatListView::selectNextItemPair(bool is_up_direction, bool reset_selection)
{
    if (size(true) == 0)
    {
        return false;
    }
    // The selection was last changed by mouse or code. Only its newest item is kept as the start
    // of the run, so that scattered earlier choices do not mix with it.
    if (!mArrowKeySelection && !mSelectedItemPairs.empty() && !reset_selection)
    {
        item_pair_t* current = mSelectedItemPairs.back();
        resetSelection(false);
        selectItemPair(current, true);
    }
    if (mSelectedItemPairs.empty())
    {
        if (is_up_direction)
        {
            selectLastItem();
        }
        else
        {
            selectFirstItem();
        }
        mArrowKeySelection = true;
        return true;
    }
    item_pair_t* current = mSelectedItemPairs.back();
    item_pair_t* found = nullptr;
    auto visible = [](const item_pair_t* p) { return p->first->getVisible(); };
    if (is_up_direction)
    {
        // On reverse iterators std::next() steps upwards, so the search starts with the item above
        // the current one.
        auto it = std::find(mItemPairs.rbegin(), mItemPairs.rend(), current);
        if (it != mItemPairs.rend())
        {
            auto next = std::find_if(std::next(it), mItemPairs.rend(), visible);
            found = next != mItemPairs.rend() ? *next : nullptr;
        }
    }
    else
    {
        auto it = std::find(mItemPairs.begin(), mItemPairs.end(), current);
        if (it != mItemPairs.end())
        {
            auto next = std::find_if(std::next(it), mItemPairs.end(), visible);
            found = next != mItemPairs.end() ? *next : nullptr;
        }
    }
    if (!found)
    {
        return false;
    }
    if (reset_selection)
    {
        resetSelection(false);
        selectItemPair(found, true);
    }
    else if (isSelected(found))
    {
        selectItemPair(current, false);
    }
    else
    {
        selectItemPair(found, true);
    }
    // Set last, because the selectItemPair() calls above clear it.
    mArrowKeySelection = true;
    return true;
}

// Skips hidden items and adds to the selection without clearing it first.
void QDFlatListView::selectFirstItem()
{
    for (item_pair_t* item_pair : mItemPairs)
    {
        if (item_pair->first->getVisible())
        {
            selectItemPair(item_pair, true);
            // With mAllowSelection off the call above is refused, and there may be nothing to
            // scroll to.
            if (!mSelectedItemPairs.empty())
            {
                scrollItemIntoView(mSelectedItemPairs.back()->first);
            }
            return;
        }
    }
}

void QDFlatListView::selectLastItem()
{
    for (auto it = mItemPairs.rbegin(); it != mItemPairs.rend(); ++it)
    {
        if ((*it)->first->getVisible())
        {
            selectItemPair(*it, true);
            if (!mSelectedItemPairs.empty())
            {
                scrollItemIntoView(mSelectedItemPairs.back()->first);
            }
            return;
        }
    }
}

// First means at the front of the selection order, not topmost in the list.
void QDFlatListView::scrollToShowFirstSelectedItem()
{
    if (!mSelectedItemPairs.empty())
    {
        scrollItemIntoView(mSelectedItemPairs.front()->first);
    }
}

bool QDFlatListView::canSelectAll() const
{
    return size(true) > 0 && mAllowSelection && mMultipleSelection;
}

// Writes the selection list directly instead of calling selectItemPair() for each item, so the
// whole change gives a single commit. The last item of the list ends at the back and gets the
// border.
void QDFlatListView::selectAll()
{
    if (!mAllowSelection || !mMultipleSelection)
    {
        return;
    }
    mSelectedItemPairs.clear();
    for (item_pair_t* item_pair : mItemPairs)
    {
        mSelectedItemPairs.push_back(item_pair);
        item_pair->first->setValue(SELECTED_EVENT);
    }
    if (mCommitOnSelectionChange)
    {
        onCommit();
    }
    updateSelectionBorder();
}

// Makes this list the target of edit commands while it has the focus. The border appears only if
// there is a visible item.
void QDFlatListView::onFocusReceived()
{
    if (mSelectionBorder && size(true) > 0)
    {
        mSelectionBorder->setVisible(true);
    }
    QDEditMenuHandler::gEditMenuHandler = this;
}

void QDFlatListView::onFocusLost()
{
    if (mSelectionBorder)
    {
        mSelectionBorder->setVisible(false);
    }
    // Another handler may have taken over already, and its entry must not be wiped.
    if (QDEditMenuHandler::gEditMenuHandler == this)
    {
        QDEditMenuHandler::gEditMenuHandler = nullptr;
    }
}

void QDFlatListView::draw()
{
    if (mSelectionBorder && mSelectionBorder->getVisible())
    {
        // Refreshed at each draw, so the highlight follows the focus without being kept in step
        // elsewhere.
        mSelectionBorder->setKeyboardFocusHighlight(hasFocus());
    }
    QDScrollContainer::draw();
}

// Returns 1 for a message it acted on and 0 otherwise. An "action" key decides alone: if its value
// is unknown, "rearrange" is not looked at. Through "select_first" and "select_last" another view
// can move the focus into this list at either end.
std::int32_t QDFlatListView::notify(const QDSD& info)
{
    if (info.has("action"))
    {
        const std::string action = info["action"].asString();
        if (action == "select_first")
        {
            setFocus(true);
            selectFirstItem();
            return 1;
        }
        if (action == "select_last")
        {
            setFocus(true);
            selectLastItem();
            return 1;
        }
        return 0;
    }
    if (info.has("rearrange"))
    {
        rearrangeItems();
        notifyParentItemsRectChanged();
        return 1;
    }
    return 0;
}

QDFlatListViewEx::Params::Params()
{
    name = "flat_list_view";
}

QDFlatListViewEx::QDFlatListViewEx(const Params& p)
    : QDFlatListView(p), mNoFilteredItemsMsg(p.no_filtered_items_msg()), mNoItemsMsg(p.no_items_msg())
{
}

// Case is ignored because filterItems() turns the text into upper case anyway, so going from
// "chair" to "Chair" ends here. The message is set before filtering, since filterItems() finishes
// by reporting a size that can include the height of this text.
void QDFlatListViewEx::setFilterSubString(const std::string& filter)
{
    if (QDStringUtilBase<char>::compareInsensitive(filter, mFilterSubString) == 0)
    {
        return;
    }
    mFilterSubString = filter;
    updateNoItemsMessage(mFilterSubString);
    filterItems();
}

void QDFlatListViewEx::updateNoItemsMessage(const std::string& filter)
{
    if (filter.empty())
    {
        setNoItemsCommentText(mNoItemsMsg);
        return;
    }
    // A copy, because format() fills in the placeholder in place and the template is needed again
    // for the next filter.
    std::string text = mNoFilteredItemsMsg;
    QDStringUtilBase<char>::format_map_t args;
    args["[SEARCH_TERM]"] = QDURI::escape(filter);
    QDStringUtilBase<char>::format(text, args);
    setNoItemsCommentText(text);
}

// An answer of 0 to the message means that the panel matches. Panels kept visible by
// mForceShowingUnmatchedItems do not raise mHasMatchedItems.
void QDFlatListViewEx::updateItemVisibility(QDPanel* item, const QDSD& action)
{
    if (!item)
    {
        return;
    }
    if (item->notify(action) == 0)
    {
        mHasMatchedItems = true;
        item->setVisible(true);
    }
    else if (mForceShowingUnmatchedItems)
    {
        item->setVisible(true);
    }
    else
    {
        // Deselected before it is hidden, so that the selection does not keep an item the user
        // cannot see.
        selectItem(item, false);
        item->setVisible(false);
    }
}

// Offers the filter to each panel and shows or hides it by the answer. Hidden panels stay in the
// list, so a later filter can bring them back.
void QDFlatListViewEx::filterItems()
{
    std::string upper = mFilterSubString;
    // The unsigned char parameter is needed: where char is signed, bytes above 127 would be
    // negative, and std::toupper() is undefined for such values.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    QDSD action;
    action["match_filter"] = upper;
    std::vector<QDPanel*> items;
    getItems(items);
    mHasMatchedItems = false;
    for (QDPanel* item : items)
    {
        updateItemVisibility(item, action);
    }
    // With a comparator set, sort() also lays out the items, so the panel has its new height
    // before the parent is told.
    sort();
    notifyParentItemsRectChanged();
}
