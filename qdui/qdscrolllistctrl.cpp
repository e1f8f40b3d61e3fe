#include "qdscrolllistctrl.h"

#include <algorithm>
#include <cwctype>

#include "qdrender2dutils.h"
#include "qdsdutil.h"
#include "qdstring.h"
#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDScrollListCtrl> sRegisterScrollList("scroll_list");

// Typed characters within this time extend the type-ahead search.
constexpr float TYPE_AHEAD_TIMEOUT = 1.0f;

QDWString foldCase(QDWString text)
{
    for (wchar_t& c : text)
    {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return text;
}

QDWString trimmed(QDWString text)
{
    QDWStringUtil::trim(text);
    return text;
}
} // namespace

QDScrollListCtrl::Contents::Contents()
{
    addSynonym(rows, "rows");
}

QDScrollListCtrl::Params::Params() = default;

QDScrollListCtrl::QDScrollListCtrl(const Params& p)
    : QDUICtrl(p, new QDViewModel()), mPageLines(p.page_lines()), mColumnPadding(p.column_padding()),
      mRowPadding(p.row_padding()), mSearchColumn(p.search_column()),
      mAllowMultipleSelection(p.multi_select()), mCommitOnKeyboardMovement(p.commit_on_keyboard_movement()),
      mCommitOnSelectionChange(p.commit_on_selection_change()), mMouseWheelOpaque(p.mouse_wheel_opaque()),
      mBackgroundVisible(p.background_visible()), mFgUnselectedColor(p.fg_unselected_color()),
      mFgSelectedColor(p.fg_selected_color()), mBgSelectedColor(p.bg_selected_color()),
      mFgDisabledColor(p.fg_disable_color()), mBgWriteableColor(p.bg_writeable_color()),
      mHoveredColor(p.hovered_color()), mHighlightedColor(p.highlighted_color())
{
    mSearchTimer.start();
    for (const QDScrollListItem::Params& row : p.contents().rows)
    {
        addRow(row, ADD_POSITION_BOTTOM);
    }
}

QDScrollListCtrl::~QDScrollListCtrl()
{
    for (QDScrollListItem* item : mItemList)
    {
        delete item;
    }
    mItemList.clear();
}

bool QDScrollListCtrl::addItem(QDScrollListItem* item, EAddPosition pos)
{
    if (!item)
    {
        return false;
    }
    if (pos == ADD_POSITION_TOP)
    {
        mItemList.push_front(item);
    }
    else
    {
        mItemList.push_back(item);
    }
    if (mColumnNames.empty())
    {
        mColumnNames.push_back("default_column");
    }
    for (std::int32_t i = 0; i < item->getNumColumns(); ++i)
    {
        if (QDScrollListCell* cell = item->getColumn(i))
        {
            mLineHeight = std::max(mLineHeight, cell->getHeight() + mRowPadding);
        }
    }
    return true;
}

QDScrollListItem* QDScrollListCtrl::addRow(const QDScrollListItem::Params& p, EAddPosition pos)
{
    if (!p.validateBlock())
    {
        return nullptr;
    }
    auto* item = new QDScrollListItem(p);
    std::int32_t column = 0;
    for (const QDScrollListCell::Params& cell_params : p.columns)
    {
        item->setColumn(column++, QDScrollListCell::create(cell_params));
    }
    if (column == 0)
    {
        QDScrollListCell::Params cell_params;
        cell_params.value = p.value();
        item->setColumn(0, QDScrollListCell::create(cell_params));
    }
    addItem(item, pos);
    return item;
}

QDScrollListItem* QDScrollListCtrl::addElement(const QDSD& element, EAddPosition pos, void* userdata)
{
    QDScrollListItem::Params p;
    p.value = element.has("value") ? element["value"] : element["id"];
    if (element.has("enabled"))
    {
        p.enabled = element["enabled"].asBoolean();
    }
    const QDSD& columns = element.has("columns") ? element["columns"] : element["column"];
    for (std::size_t i = 0; i < columns.size(); ++i)
    {
        const QDSD& column = columns.get(i);
        QDScrollListCell::Params cell;
        cell.value = column["value"];
        if (column.has("column"))
        {
            cell.column = column["column"].asString();
        }
        p.columns.add(cell);
    }
    p.userdata = userdata;
    return addRow(p, pos);
}

QDScrollListItem* QDScrollListCtrl::addSimpleElement(const std::string& label, EAddPosition pos,
                                                     const QDSD& value)
{
    QDScrollListItem::Params p;
    p.value = value.isUndefined() ? QDSD(label) : value;
    QDScrollListCell::Params cell;
    cell.value = QDSD(label);
    cell.font = QDFontGL::getFontSansSerifSmall();
    p.columns.add(cell);
    return addRow(p, pos);
}

QDScrollListItem* QDScrollListCtrl::addSeparator(EAddPosition pos)
{
    QDScrollListItem::Params p;
    p.enabled = false;
    QDScrollListCell::Params cell;
    cell.value = QDSD(std::string());
    p.columns.add(cell);
    return addRow(p, pos);
}

void QDScrollListCtrl::clearRows()
{
    for (QDScrollListItem* item : mItemList)
    {
        delete item;
    }
    mItemList.clear();
    mScrollLines = 0;
    mLastSelected = nullptr;
    mMouseOverIndex = -1;
    mSearchString.clear();
    mDirty = false;
}

void QDScrollListCtrl::deleteSingleItem(std::int32_t index)
{
    if (index < 0 || index >= getItemCount())
    {
        return;
    }
    QDScrollListItem* item = mItemList[index];
    if (item == mLastSelected)
    {
        mLastSelected = nullptr;
    }
    mItemList.erase(mItemList.begin() + index);
    delete item;
    mMouseOverIndex = -1;
}

void QDScrollListCtrl::deleteSelectedItems()
{
    for (auto it = mItemList.begin(); it != mItemList.end();)
    {
        if ((*it)->getSelected())
        {
            if (*it == mLastSelected)
            {
                mLastSelected = nullptr;
            }
            delete *it;
            it = mItemList.erase(it);
        }
        else
        {
            ++it;
        }
    }
    mMouseOverIndex = -1;
    mDirty = true;
}

std::vector<QDScrollListItem*> QDScrollListCtrl::getAllData() const
{
    return std::vector<QDScrollListItem*>(mItemList.begin(), mItemList.end());
}

QDScrollListItem* QDScrollListCtrl::getItem(const QDSD& value) const
{
    for (QDScrollListItem* item : mItemList)
    {
        if (qdsd_equals(item->getValue(), value))
        {
            return item;
        }
    }
    return nullptr;
}

std::int32_t QDScrollListCtrl::getItemIndex(const QDScrollListItem* item) const
{
    auto found = std::find(mItemList.begin(), mItemList.end(), item);
    return found == mItemList.end() ? -1 : static_cast<std::int32_t>(found - mItemList.begin());
}

QDScrollListItem* QDScrollListCtrl::getItemByLabel(const std::string& label, bool case_sensitive,
                                                   std::int32_t column) const
{
    if (label.empty())
    {
        return nullptr;
    }
    const std::string wanted = case_sensitive ? label : utf8str_tolower(label);
    for (QDScrollListItem* item : mItemList)
    {
        QDScrollListCell* cell = item->getColumn(column);
        if (!cell)
        {
            continue;
        }
        const std::string text = cell->getValue().asString();
        if ((case_sensitive ? text : utf8str_tolower(text)) == wanted)
        {
            return item;
        }
    }
    return nullptr;
}

void QDScrollListCtrl::addColumn(const QDSD& column, EAddPosition)
{
    const std::string name = column.has("name") ? column["name"].asString() : std::string("0");
    if (std::find(mColumnNames.begin(), mColumnNames.end(), name) == mColumnNames.end())
    {
        mColumnNames.push_back(name);
    }
}

void QDScrollListCtrl::clearColumns()
{
    mColumnNames.clear();
}

void QDScrollListCtrl::setColumnLabel(const std::string&, const std::string&)
{
}

void QDScrollListCtrl::sortByColumn(const std::string&, bool ascending)
{
    sortOnce(0, ascending);
}

void QDScrollListCtrl::sortOnce(std::int32_t column, bool ascending)
{
    std::stable_sort(mItemList.begin(), mItemList.end(),
                     [column, ascending](const QDScrollListItem* a, const QDScrollListItem* b)
                     {
                         QDScrollListCell* ca = a->getColumn(column);
                         QDScrollListCell* cb = b->getColumn(column);
                         const std::string ta =
                             ca ? utf8str_tolower(ca->getValue().asString()) : std::string();
                         const std::string tb =
                             cb ? utf8str_tolower(cb->getValue().asString()) : std::string();
                         return ascending ? ta < tb : tb < ta;
                     });
}

void QDScrollListCtrl::selectItem(QDScrollListItem* item, bool select_single_item)
{
    if (!item)
    {
        return;
    }
    if (select_single_item)
    {
        for (QDScrollListItem* other : mItemList)
        {
            if (other != item && other->getSelected())
            {
                other->setSelected(false);
                mSelectionChanged = true;
            }
        }
    }
    if (!item->getSelected())
    {
        item->setSelected(true);
        mSelectionChanged = true;
    }
    mLastSelected = item;
    mSearchString.clear();
}

void QDScrollListCtrl::deselectItem(QDScrollListItem* item)
{
    if (item && item->getSelected())
    {
        if (mLastSelected == item)
        {
            mLastSelected = nullptr;
        }
        item->setSelected(false);
        mSelectionChanged = true;
    }
}

void QDScrollListCtrl::commitIfChanged()
{
    if (mSelectionChanged)
    {
        mDirty = true;
        mSelectionChanged = false;
        onCommit();
    }
}

bool QDScrollListCtrl::selectFirstItem()
{
    return selectNthItem(0);
}

bool QDScrollListCtrl::selectNthItem(int index)
{
    if (index < 0 || index >= getItemCount())
    {
        return false;
    }
    QDScrollListItem* item = mItemList[index];
    if (!item->getEnabled())
    {
        return false;
    }
    selectItem(item, true);
    if (mCommitOnSelectionChange)
    {
        commitIfChanged();
    }
    return true;
}

bool QDScrollListCtrl::selectItemRange(int first, int last)
{
    if (mItemList.empty())
    {
        return false;
    }
    const int count = getItemCount();
    if (last < 0 || last >= count)
    {
        last = count - 1;
    }
    first = std::max(first, 0);
    bool selected = false;
    for (int i = 0; i < count; ++i)
    {
        QDScrollListItem* item = mItemList[i];
        if (i >= first && i <= last && item->getEnabled())
        {
            selectItem(item, false);
            selected = true;
        }
        else
        {
            deselectItem(item);
        }
    }
    if (mCommitOnSelectionChange)
    {
        commitIfChanged();
    }
    return selected;
}

int QDScrollListCtrl::getFirstSelectedIndex() const
{
    for (std::size_t i = 0; i < mItemList.size(); ++i)
    {
        if (mItemList[i]->getSelected())
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QDScrollListItem* QDScrollListCtrl::getFirstSelected() const
{
    const int index = getFirstSelectedIndex();
    return index < 0 ? nullptr : mItemList[index];
}

std::vector<QDScrollListItem*> QDScrollListCtrl::getAllSelected() const
{
    std::vector<QDScrollListItem*> selected;
    for (QDScrollListItem* item : mItemList)
    {
        if (item->getSelected())
        {
            selected.push_back(item);
        }
    }
    return selected;
}

bool QDScrollListCtrl::selectByID(const QDUUID& id)
{
    return selectByValue(QDSD(id));
}

QDUUID QDScrollListCtrl::getStringUUIDSelectedItem() const
{
    QDScrollListItem* item = getFirstSelected();
    return item ? item->getUUID() : QDUUID();
}

bool QDScrollListCtrl::setSelectedByValue(const QDSD& value, bool selected)
{
    bool found = false;
    if (selected && !mAllowMultipleSelection)
    {
        deselectAllItems(true);
    }
    for (QDScrollListItem* item : mItemList)
    {
        if (!item->getEnabled())
        {
            continue;
        }
        const QDSD& item_value = item->getValue();
        const bool match = qdsd_equals(item_value, value) || (value.isUUID() && item_value.isString() &&
                                                              item_value.asString() == value.asString());
        if (match)
        {
            if (selected)
            {
                selectItem(item, !mAllowMultipleSelection);
            }
            else
            {
                deselectItem(item);
            }
            found = true;
            break;
        }
    }
    if (mCommitOnSelectionChange)
    {
        commitIfChanged();
    }
    return found;
}

QDSD QDScrollListCtrl::getSelectedValue()
{
    QDScrollListItem* item = getFirstSelected();
    return item ? item->getValue() : QDSD();
}

bool QDScrollListCtrl::isSelected(const QDSD& value) const
{
    for (QDScrollListItem* item : mItemList)
    {
        if (qdsd_equals(item->getValue(), value))
        {
            return item->getSelected();
        }
    }
    return false;
}

bool QDScrollListCtrl::operateOnSelection(EOperation op)
{
    if (op == OPERATION_DELETE)
    {
        deleteSelectedItems();
        return true;
    }
    if (op == OPERATION_DESELECT)
    {
        deselectAllItems();
    }
    return false;
}

bool QDScrollListCtrl::operateOnAll(EOperation op)
{
    if (op == OPERATION_DELETE)
    {
        clearRows();
        return true;
    }
    if (op == OPERATION_DESELECT)
    {
        deselectAllItems();
    }
    else if (op == OPERATION_SELECT)
    {
        selectItemRange(0, -1);
    }
    return false;
}

std::string QDScrollListCtrl::getSelectedItemLabel(std::int32_t column) const
{
    QDScrollListItem* item = getFirstSelected();
    if (!item)
    {
        return std::string();
    }
    QDScrollListCell* cell = item->getColumn(column);
    return cell ? cell->getValue().asString() : std::string();
}

bool QDScrollListCtrl::selectItemByLabel(const std::string& label, bool case_sensitive, std::int32_t column)
{
    deselectAllItems(true);
    QDScrollListItem* item = getItemByLabel(label, case_sensitive, column);
    if (item)
    {
        selectItem(item, true);
    }
    if (mCommitOnSelectionChange)
    {
        commitIfChanged();
    }
    return item != nullptr;
}

std::int32_t QDScrollListCtrl::searchColumn() const
{
    return std::clamp(mSearchColumn, 0, std::max(getNumColumns() - 1, 0));
}

bool QDScrollListCtrl::selectItemByPrefix(const QDWString& target, bool case_sensitive, std::int32_t column)
{
    if (column < 0)
    {
        column = searchColumn();
    }
    const QDWString wanted = case_sensitive ? target : foldCase(target);
    for (QDScrollListItem* item : mItemList)
    {
        if (!item->getEnabled())
        {
            continue;
        }
        auto* cell = dynamic_cast<QDScrollListText*>(item->getColumn(column));
        if (!cell)
        {
            continue;
        }
        const QDWString text = trimmed(utf8str_to_wstring(cell->getValue().asString()));
        const QDWString compared = case_sensitive ? text : foldCase(text);
        const bool match = target.empty() ? text.empty() : compared.compare(0, wanted.size(), wanted) == 0;
        if (match)
        {
            selectItem(item, true);
            cell->highlightText(0, static_cast<std::int32_t>(wanted.size()));
            mSearchString = target;
            if (mCommitOnSelectionChange)
            {
                commitIfChanged();
            }
            return true;
        }
    }
    return false;
}

void QDScrollListCtrl::deselectAllItems(bool no_commit_on_change)
{
    for (QDScrollListItem* item : mItemList)
    {
        deselectItem(item);
    }
    mLastSelected = nullptr;
    if (mCommitOnSelectionChange && !no_commit_on_change)
    {
        commitIfChanged();
    }
}

void QDScrollListCtrl::mouseOverHighlightNthItem(std::int32_t index)
{
    mMouseOverIndex = (index >= 0 && index < getItemCount()) ? index : -1;
}

void QDScrollListCtrl::setValue(const QDSD& value)
{
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        addElement(value.get(i));
    }
}

QDSD QDScrollListCtrl::getValue() const
{
    QDScrollListItem* item = getFirstSelected();
    return item ? item->getValue() : QDSD();
}

bool QDScrollListCtrl::isDirty() const
{
    return mDirty || getFirstSelectedIndex() != mOriginalSelection;
}

void QDScrollListCtrl::resetDirty()
{
    mDirty = false;
    mOriginalSelection = getFirstSelectedIndex();
}

std::int32_t QDScrollListCtrl::rowAt(std::int32_t y) const
{
    if (mLineHeight <= 0 || y < 0 || y >= getRect().getHeight())
    {
        return -1;
    }
    const std::int32_t row = (getRect().getHeight() - 1 - y) / mLineHeight + mScrollLines;
    return row < getItemCount() ? row : -1;
}

bool QDScrollListCtrl::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (childrenHandleMouseDown(x, y, mask))
    {
        return true;
    }
    setFocus(true);
    gFocusMgr.setMouseCapture(this);
    const std::int32_t row = rowAt(y);
    if (row >= 0 && mItemList[row]->getEnabled())
    {
        selectItem(mItemList[row], true);
    }
    return true;
}

bool QDScrollListCtrl::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    if (hasMouseCapture())
    {
        gFocusMgr.setMouseCapture(nullptr);
        // A press that started elsewhere (a drop-down button) selects on release.
        const std::int32_t row = rowAt(y);
        if (pointInView(x, y) && row >= 0 && mItemList[row]->getEnabled())
        {
            selectItem(mItemList[row], true);
        }
        if (mSelectionChanged || pointInView(x, y))
        {
            mSelectionChanged = false;
            mDirty = true;
            if (pointInView(x, y) && row >= 0)
            {
                onCommit();
            }
        }
        return true;
    }
    return QDUICtrl::handleMouseUp(x, y, mask);
}

bool QDScrollListCtrl::handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask)
{
    return handleMouseDown(x, y, mask);
}

bool QDScrollListCtrl::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    if (childrenHandleHover(x, y, mask))
    {
        return true;
    }
    mMouseOverIndex = rowAt(y);
    return true;
}

bool QDScrollListCtrl::handleScrollWheel(std::int32_t, std::int32_t, std::int32_t clicks)
{
    const std::int32_t before = mScrollLines;
    setScrollPos(mScrollLines + clicks);
    return mScrollLines != before || mMouseWheelOpaque;
}

void QDScrollListCtrl::onMouseLeave(std::int32_t, std::int32_t, MASK)
{
    mMouseOverIndex = -1;
}

bool QDScrollListCtrl::selectAndCommitByKeyboard(std::int32_t index)
{
    if (index < 0 || index >= getItemCount())
    {
        return false;
    }
    selectItem(mItemList[index], true);
    scrollToShowSelected();
    if (mCommitOnKeyboardMovement || mCommitOnSelectionChange)
    {
        commitIfChanged();
    }
    return true;
}

bool QDScrollListCtrl::handleKeyHere(KEY key, MASK mask)
{
    if (mask != MASK_NONE || mItemList.empty())
    {
        return false;
    }
    const std::int32_t count = getItemCount();
    const std::int32_t current = mLastSelected ? getItemIndex(mLastSelected) : -1;
    auto enabledFrom = [this, count](std::int32_t start, std::int32_t step)
    {
        for (std::int32_t i = start; i >= 0 && i < count; i += step)
        {
            if (mItemList[i]->getEnabled())
            {
                return i;
            }
        }
        return static_cast<std::int32_t>(-1);
    };
    switch (key)
    {
    case KEY_UP:
        selectAndCommitByKeyboard(enabledFrom(current < 0 ? 0 : current - 1, -1));
        return true;
    case KEY_DOWN:
        selectAndCommitByKeyboard(enabledFrom(current + 1, 1));
        return true;
    case KEY_HOME:
        selectAndCommitByKeyboard(enabledFrom(0, 1));
        return true;
    case KEY_END:
        selectAndCommitByKeyboard(enabledFrom(count - 1, -1));
        return true;
    case KEY_PAGE_UP:
        selectAndCommitByKeyboard(enabledFrom(std::max(current - getPageLines(), 0), 1));
        return true;
    case KEY_PAGE_DOWN:
        selectAndCommitByKeyboard(enabledFrom(std::min(current + getPageLines(), count - 1), -1));
        return true;
    case KEY_RETURN:
        if (mSelectionChanged)
        {
            commitIfChanged();
        }
        else if (mLastSelected)
        {
            onCommit();
        }
        return true;
    default:
        return false;
    }
}

bool QDScrollListCtrl::handleUnicodeCharHere(std::uint32_t uni_char)
{
    if (uni_char < 0x20 || uni_char == 0x7f)
    {
        return false;
    }
    if (mSearchTimer.getElapsedTimeF32() > TYPE_AHEAD_TIMEOUT)
    {
        mSearchString.clear();
    }
    mSearchTimer.reset();
    const QDWString search = mSearchString + static_cast<wchar_t>(uni_char);
    const QDScrollListItem* before = mLastSelected;
    if (selectItemByPrefix(search, false))
    {
        scrollToShowSelected();
        if (mLastSelected != before && mCommitOnKeyboardMovement)
        {
            commitIfChanged();
        }
    }
    else
    {
        // Keep what was typed, so a mistyped letter does not restart the search.
        mSearchString = search;
    }
    return true;
}

void QDScrollListCtrl::fitContents(std::int32_t max_width, std::int32_t max_height)
{
    const std::int32_t height = std::min(max_height, mLineHeight * getItemCount() + 2);
    (void)max_width;
    reshape(getRect().getWidth(), std::max(height, 0), true);
}

std::int32_t QDScrollListCtrl::calcMaxContentWidth() const
{
    std::int32_t widest = 0;
    for (QDScrollListItem* item : mItemList)
    {
        std::int32_t width = 0;
        for (std::int32_t i = 0; i < item->getNumColumns(); ++i)
        {
            if (QDScrollListCell* cell = item->getColumn(i))
            {
                width += cell->getContentWidth() + mColumnPadding;
            }
        }
        widest = std::max(widest, width);
    }
    return widest + 4;
}

std::int32_t QDScrollListCtrl::getPageLines() const
{
    if (mPageLines > 0)
    {
        return mPageLines;
    }
    return mLineHeight > 0 ? std::max(getRect().getHeight() / mLineHeight, 1) : 1;
}

void QDScrollListCtrl::setScrollPos(int pos)
{
    const std::int32_t last = std::max(getItemCount() - getPageLines(), 0);
    mScrollLines = std::clamp(pos, 0, last);
}

void QDScrollListCtrl::scrollToShowSelected()
{
    const std::int32_t index = mLastSelected ? getItemIndex(mLastSelected) : getFirstSelectedIndex();
    if (index < 0)
    {
        return;
    }
    const std::int32_t page = getPageLines();
    if (index < mScrollLines)
    {
        setScrollPos(index);
    }
    else if (index >= mScrollLines + page)
    {
        setScrollPos(index - page + 1);
    }
}

void QDScrollListCtrl::draw()
{
    const float alpha = QDViewDrawContext::getCurrentContext().mAlpha;
    auto faded = [alpha](const QDColor4& color)
    { return QDColor4(color.mV[0], color.mV[1], color.mV[2], color.mV[3] * alpha); };
    if (mBackgroundVisible)
    {
        gl_rect_2d(0, getRect().getHeight(), getRect().getWidth(), 0, faded(mBgWriteableColor.get()), true);
    }
    const std::int32_t width = getRect().getWidth();
    std::int32_t top = getRect().getHeight() - 1;
    for (std::int32_t i = mScrollLines; i < getItemCount() && mLineHeight > 0 && top - mLineHeight >= -1; ++i)
    {
        QDScrollListItem* item = mItemList[i];
        const QDRectBase<int> row(0, top, width, top - mLineHeight);
        item->setRect(row);
        QDColor4 bg(0.f, 0.f, 0.f, 0.f);
        QDColor4 fg = item->getEnabled() ? mFgUnselectedColor.get() : mFgDisabledColor.get();
        if (item->getSelected())
        {
            bg = mBgSelectedColor.get();
            fg = mFgSelectedColor.get();
        }
        else if (i == mMouseOverIndex && item->getEnabled())
        {
            bg = mHoveredColor.get();
        }
        item->draw(row, faded(fg), faded(bg), faded(mHighlightedColor.get()), mColumnPadding);
        top -= mLineHeight;
    }
    QDUICtrl::draw();
}
