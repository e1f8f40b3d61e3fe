/*
 * Keeps rows under named column headers and handles their sorting, selection, searching, scrolling
 * and drawing. Rows are owned as raw pointers in mItemList and columns through mColumns, while
 * mColumnsIndexed is a by-position view that dirtyColumns rebuilds. Changes often just mark state
 * as out of date (mSorted, mColumnsDirty, mNeedsScroll), and draw then settles it in order: sort,
 * column widths, scroll position. Selecting, swapping or deleting by index runs a pending sort
 * first, so that an index means the row as shown. Selection changes gather in mSelectionChanged
 * until a commit reports them.
 */
#include "qdscrolllistctrl.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <limits>

#include "qdavatarnamecache.h"
#include "qdcachename.h"
#include "qdclipboard.h"
#include "qdcontextmenu.h"
#include "qdmenuholdergl.h"
#include "qdgl.h"
#include "qdlocalcliprect.h"
#include "qdrender2dutils.h"
#include "qdscrollbar.h"
#include "qdsdutil.h"
#include "qdstring.h"
#include "qdtextbox.h"
#include "qdtooltip.h"
#include "qdui.h"
#include "qduicolortable.h"
#include "qduictrlfactory.h"
#include "qdurlaction.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDScrollListCtrl> sRegisterScrollList("scroll_list");

float typeAheadTimeout()
{
    // Lists drawn before the UI exists (tools, early start-up) use the fallback.
    if (!QDUI::instanceExists())
    {
        return 0.f;
    }
    // A function-local static is built the first time control gets here, so the setting is not
    // touched until the UI exists. Later calls reuse it.
    static QDUICachedControl<float> timeout("TypeAheadTimeout", 0.f);
    return static_cast<float>(timeout);
}

// Folds one character at a time, so the result is as long as the input and an offset found in it
// also fits the unfolded text. selectItemByPrefix relies on that for its highlight range.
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
std::int32_t scrollbarWidth()
{
    if (!QDUI::instanceExists())
    {
        return 0;
    }
    QDUICachedControl<std::int32_t> setting("UIScrollbarSize", 0);
    return setting();
}
} // namespace

QDScrollListCtrl::Contents::Contents()
{
    addSynonym(columns, "columns");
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
      mBgReadOnlyColor(p.bg_readonly_color()), mHoveredColor(p.hovered_color()),
      mHighlightedColor(p.highlighted_color())
{
    mCanSort = p.can_sort();
    mDisplayColumnHeaders = p.draw_heading();
    mDrawStripes = p.draw_stripes();
    mBgStripeColor = p.bg_stripe_color();
    mHeadingHeight = p.heading_height();
    // Rows keep clear of the border only when one is drawn.
    mBorderThickness = p.draw_border() ? 2 : 0;
    if (p.selection_type() == "cell")
    {
        mSelectionType = CELL;
    }
    else if (p.selection_type() == "header")
    {
        mSelectionType = HEADER;
    }
    // Coordinates grow upwards from the bottom edge. With a view of 300 by 200, a border of 2 and
    // a heading of 20, the row area spans 2 to 298 across and 2 to 178 up. It has to be set before
    // the columns are added, because addColumn sizes relative and dynamic columns from it.
    mItemListRect = QDRectBase<int>(mBorderThickness,
                                    getRect().getHeight() - mBorderThickness -
                                        (mDisplayColumnHeaders ? mHeadingHeight : 0),
                                    getRect().getWidth() - mBorderThickness, mBorderThickness);
    mSearchTimer.start();
    if (p.sort_column() >= 0)
    {
        // The column may not exist yet; the order takes effect once it does.
        mSortColumns.emplace_back(p.sort_column(), p.sort_ascending());
    }
    // Columns come before rows, because addRow makes a plain column for a name it can't find, and
    // the declared width and label would then be ignored as a duplicate. Both loops run before
    // mCommentText and mScrollbar are created, which is why addColumn and updateLayout test those
    // pointers.
    for (const QDScrollListColumn::Params& column : p.contents().columns)
    {
        addColumn(column, ADD_POSITION_BOTTOM);
    }
    for (const QDScrollListItem::Params& row : p.contents().rows)
    {
        addRow(row, ADD_POSITION_BOTTOM);
    }
    QDTextBox::Params comment(QDUICtrlFactory::getInstance()->getDefaultParams<QDTextBox::Params>());
    comment.name = "comment_text";
    comment.border_visible = false;
    comment.rect = mItemListRect;
    comment.follows.flags = FOLLOWS_ALL;
    comment.wrap = true;
    comment.visible = mItemList.empty();
    mCommentText = QDUICtrlFactory::create<QDTextBox>(comment);
    if (mCommentText)
    {
        addChild(mCommentText);
    }

    const std::int32_t width = getRect().getWidth();
    const std::int32_t bar_width = scrollbarWidth();
    QDScrollbar::Params bar(QDUICtrlFactory::getInstance()->getDefaultParams<QDScrollbar::Params>());
    bar.name = "Scrollbar";
    bar.rect = QDRectBase<int>(width - mBorderThickness - bar_width, mItemListRect.mTop, width - mBorderThickness,
                               mItemListRect.mBottom);
    bar.orientation = std::string("vertical");
    bar.doc_size = getItemCount();
    bar.doc_pos = mScrollLines;
    bar.page_size = getPageLines();
    bar.change_callback = [this](std::int32_t new_pos, QDScrollbar* scrollbar) { onScrollChange(new_pos, scrollbar); };
    bar.follows.flags = FOLLOWS_RIGHT | FOLLOWS_TOP | FOLLOWS_BOTTOM;
    // Stays hidden until updateLayout finds more rows than the row area can hold.
    bar.visible = false;
    if (p.scroll_bar_bg_visible.isProvided())
    {
        bar.bg_visible = p.scroll_bar_bg_visible();
    }
    if (p.scroll_bar_bg_color.isProvided())
    {
        bar.bg_color = p.scroll_bar_bg_color();
    }
    mScrollbar = QDUICtrlFactory::create<QDScrollbar>(bar);
    if (mScrollbar)
    {
        mScrollbar->postBuild();
        addChild(mScrollbar);
    }

    if (p.draw_border())
    {
        QDViewBorder::Params border(p.border());
        border.rect = QDRectBase<int>(0, getRect().getHeight(), width, 0);
        mBorder = QDUICtrlFactory::create<QDViewBorder>(border);
        if (mBorder)
        {
            addChild(mBorder);
            mBorder->reshape(width, getRect().getHeight(), true);
        }
    }
    // Runs again now that the comment text and the scroll bar exist; the calls made while rows
    // were being added could neither place them nor set aside the bar's width.
    updateLayout();
}

void QDScrollListCtrl::setCommentText(const std::string& text)
{
    if (mCommentText)
    {
        mCommentText->setValue(QDSD(text));
    }
}

// Deletes the rows, then has clearColumns detach and delete the headers. The popup menu was
// created under the shared menu container rather than under this list, so it is told to die here,
// through a handle that is tested first because the menu may already be gone.
QDScrollListCtrl::~QDScrollListCtrl()
{
    for (QDScrollListItem* item : mItemList)
    {
        delete item;
    }
    mItemList.clear();
    clearColumns();
    if (QDView* menu = mPopupMenuHandle.get())
    {
        menu->die();
    }
    mPopupMenuHandle.markDead();
}

// Starts again from zero, so the height can shrink as well as grow. addItem only ever raises
// mLineHeight, and the delete methods leave it alone, so this is the way to get a smaller height
// after the tallest row has gone.
void QDScrollListCtrl::updateLineHeight()
{
    mLineHeight = 0;
    for (const QDScrollListItem* item : mItemList)
    {
        for (std::int32_t k = 0; k < item->getNumColumns(); ++k)
        {
            if (const QDScrollListCell* cell = item->getColumn(k))
            {
                mLineHeight = std::max(mLineHeight, cell->getHeight() + mRowPadding);
            }
        }
    }
}

bool QDScrollListCtrl::preProcessChildNode(const std::string& element_name)
{
    return element_name == "column" || element_name == "row";
}

// Takes ownership of item only when it returns true. On false, for a null item or a list already
// at mMaxItemCount, the caller still owns it. Clearing mSorted means that a list with sort columns
// may move the row away from the requested end at the next updateSort.
bool QDScrollListCtrl::addItem(QDScrollListItem* item, EAddPosition pos, bool needs_column)
{
    if (!item || getItemCount() >= mMaxItemCount)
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
    mSorted = false;
    // A list without columns gets a single dynamic one. With nothing static beside it, addColumn
    // gives it the whole row area, so a plain list needs no column setup.
    if (needs_column && mColumns.empty())
    {
        QDScrollListColumn::Params column;
        column.name = "default_column";
        column.label = "";
        column.dynamic_width = true;
        addColumn(column);
    }
    // New cells must be given the current widths here, because updateColumns passes widths down
    // only when one has changed or when it is forced. The smaller count bounds the loop, as a row
    // can have more or fewer cells than the list has columns.
    const std::int32_t cells = std::min(item->getNumColumns(), getNumColumns());
    for (std::int32_t k = 0; k < cells; ++k)
    {
        if (QDScrollListCell* cell = item->getColumn(k); cell && mColumnsIndexed[k])
        {
            cell->setWidth(mColumnsIndexed[k]->getWidth());
        }
    }
    for (std::int32_t i = 0; i < item->getNumColumns(); ++i)
    {
        if (QDScrollListCell* cell = item->getColumn(i))
        {
            mLineHeight = std::max(mLineHeight, cell->getHeight() + mRowPadding);
        }
    }
    updateLayout();
    return true;
}

QDScrollListItem* QDScrollListCtrl::addRow(const QDScrollListItem::Params& p, EAddPosition pos)
{
    if (!p.validateBlock())
    {
        return nullptr;
    }
    auto* item = new QDScrollListItem(p);
    if (!addRow(item, p, pos))
    {
        // Refused at the row limit: the row was never the list's, so it goes here.
        delete item;
        return nullptr;
    }
    return item;
}

// Turns the parameter block into cells, creating columns as needed, and hands the row to addItem.
// Each cell is stored at its column's index, not in the order given, so a row may list its columns
// in any order. On a null result the caller keeps ownership of item, while columns created on the
// way stay in the list.
QDScrollListItem* QDScrollListCtrl::addRow(QDScrollListItem* item, const QDScrollListItem::Params& p,
                                           EAddPosition pos)
{
    if (!item || !p.validateBlock())
    {
        return nullptr;
    }
    item->setNumColumns(static_cast<std::int32_t>(mColumns.size()));
    std::int32_t n = 0;
    for (const QDScrollListCell::Params& cell_params : p.columns)
    {
        std::string name = cell_params.column();
        // An unnamed cell uses its position as the column name: "0" for the first, "1" for the
        // second. addColumn names unnamed columns by the same kind of count, so plain rows line up
        // with plain columns.
        if (name.empty())
        {
            name = std::to_string(n);
        }
        QDScrollListColumn* column = getColumn(name);
        if (!column)
        {
            // A width on the cell makes the new column static. Without one the column comes out
            // dynamic, since neither width nor relative_width is provided.
            QDScrollListColumn::Params column_params;
            column_params.name = name;
            column_params.label = name;
            if (cell_params.width.isProvided())
            {
                column_params.width = cell_params.width();
            }
            addColumn(column_params);
            column = getColumn(name);
            // The row was sized before this column existed, so it has to grow before setColumn can
            // use the new index.
            item->setNumColumns(static_cast<std::int32_t>(mColumns.size()));
        }
        QDScrollListCell::Params cell_copy = cell_params;
        if (!cell_params.width.isProvided() && column)
        {
            cell_copy.width = column->getWidth();
        }
        if (column)
        {
            QDScrollListCell* cell = QDScrollListCell::create(cell_copy);
            item->setColumn(column->mIndex, cell);
            // Text in a cell is what makes a static or relative column resizable: canResize reads
            // this flag. A column holding only icons or blank text keeps its bar disabled unless
            // it is dynamic.
            if (column->mHeader && cell && cell->isText() && !cell->getValue().asString().empty())
            {
                column->mHeader->setHasResizableElement(true);
            }
        }
        ++n;
    }
    // A row given without cells shows its own value in the cell at index 0, and a column named "0"
    // is added first if the list has none.
    if (n == 0)
    {
        if (mColumns.empty())
        {
            QDScrollListColumn::Params column_params;
            column_params.name = "0";
            addColumn(column_params);
            item->setNumColumns(static_cast<std::int32_t>(mColumns.size()));
        }
        QDScrollListCell::Params cell_params;
        cell_params.value = p.value();
        QDScrollListCell* cell = QDScrollListCell::create(cell_params);
        item->setColumn(0, cell);
        QDScrollListColumn* first = mColumns.empty() ? nullptr : mColumns.begin()->second.get();
        if (first && first->mHeader && cell && cell->isText() && !cell->getValue().asString().empty())
        {
            first->mHeader->setHasResizableElement(true);
        }
    }
    // Columns the row did not mention get a spacer as wide as the column, so the row has a cell at
    // each column's index and the cells after a gap keep their place.
    for (const auto& [name, column] : mColumns)
    {
        if (column->mIndex >= 0 && !item->getColumn(column->mIndex))
        {
            QDScrollListCell::Params spacer;
            spacer.type = "spacer";
            spacer.width = column->getWidth();
            item->setColumn(column->mIndex, new QDScrollListSpacer(spacer));
        }
    }
    return addItem(item, pos, true) ? item : nullptr;
}

// Refuses a limit below the current row count, so no rows are dropped to meet it. With 10 rows,
// asking for 5 keeps the old limit and returns false; asking for 10 or more is stored and returns
// true.
bool QDScrollListCtrl::setMaxItemCount(std::int32_t count)
{
    if (count >= getItemCount())
    {
        mMaxItemCount = count;
    }
    return mMaxItemCount == count;
}

// Converts loose data into row parameters. The row's value comes from "value", or else from "id";
// its cells come from "columns", or else from "column", and either of those may be one map or an
// array of maps. Keys that are absent leave the parameter unprovided, so its default applies.
QDScrollListItem* QDScrollListCtrl::addElement(const QDSD& element, EAddPosition pos, void* userdata)
{
    QDScrollListItem::Params p;
    p.value = element.has("value") ? element["value"] : element["id"];
    if (element.has("enabled"))
    {
        p.enabled = element["enabled"].asBoolean();
    }
    if (element.has("alt_value"))
    {
        p.alt_value = element["alt_value"];
    }
    const QDSD& columns = element.has("columns") ? element["columns"] : element["column"];
    for (std::size_t i = 0; i < columns.size(); ++i)
    {
        const QDSD& column = columns.isArray() ? columns.get(i) : columns;
        QDScrollListCell::Params cell;
        cell.value = column["value"];
        if (column.has("column"))
        {
            cell.column = column["column"].asString();
        }
        if (column.has("type"))
        {
            cell.type = column["type"].asString();
        }
        if (column.has("width"))
        {
            cell.width = column["width"].asInteger();
        }
        if (column.has("alt_value"))
        {
            cell.alt_value = column["alt_value"];
        }
        if (column.has("tool_tip"))
        {
            cell.tool_tip = column["tool_tip"].asString();
        }
        p.columns.add(cell);
        // For a single map, size() is the number of its keys and not of cells, so the loop must
        // end after one pass. A map with column, value and width would otherwise add the same cell
        // three times.
        if (!columns.isArray())
        {
            break;
        }
    }
    p.userdata = userdata;
    return addRow(p, pos);
}

// The label doubles as the row's value when none is passed, so the row can later be found by its
// text through getItem.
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

QDScrollListItem* QDScrollListCtrl::addStringUUIDItem(const std::string& label, const QDUUID& id,
                                                      EAddPosition pos, bool enabled)
{
    // Tested up front so that no row is built just for addItem to refuse it.
    if (getItemCount() >= mMaxItemCount)
    {
        return nullptr;
    }
    QDScrollListItem::Params p;
    p.enabled = enabled;
    p.value = QDSD(id);
    QDScrollListCell::Params cell;
    cell.value = QDSD(label);
    cell.type = "text";
    p.columns.add(cell);
    return addRow(p, pos);
}

// The row is disabled, which is what keeps it from being picked: hitItem returns null for it, and
// the arrow keys and text searches pass over disabled rows.
QDScrollListItem* QDScrollListCtrl::addSeparator(EAddPosition pos)
{
    QDScrollListItem::Params p;
    p.enabled = false;
    QDScrollListCell::Params cell;
    cell.type = "icon";
    cell.value = QDSD("menu_separator");
    cell.color = QDUIColor(QDColor4(0.f, 0.f, 0.f, 0.7f));
    cell.font_halign = QDFontGL::HCENTER;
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
    if (mScrollbar)
    {
        mScrollbar->setDocParams(0, 0);
    }
    // Both refer to rows that have just been deleted. selectItem dereferences mLastSelected to
    // clear its search highlight, so a stale pointer there would be read on the next selection.
    mLastSelected = nullptr;
    mMouseOverIndex = -1;
    updateLayout();
    mDirty = false;
}

void QDScrollListCtrl::deleteSingleItem(std::int32_t index)
{
    if (index < 0 || index >= getItemCount())
    {
        return;
    }
    // The index counts rows in sorted order, so a pending sort has to run before it is used, or a
    // different row would be deleted.
    updateSort();
    QDScrollListItem* item = mItemList[index];
    if (item == mLastSelected)
    {
        mLastSelected = nullptr;
    }
    mItemList.erase(mItemList.begin() + index);
    delete item;
    // Rows below the deleted one have moved up by one, so the stored hover index could now name a
    // different row. The next handleHover sets it afresh.
    mMouseOverIndex = -1;
    dirtyColumns();
}

// Removes all rows whose value has the same text form, disabled ones included. Since asString() is
// compared, values of different types match when they print alike. erase() returns the next
// position, so the loop advances by itself only when a row is kept.
void QDScrollListCtrl::deleteItems(const QDSD& value)
{
    const std::string wanted = value.asString();
    for (auto it = mItemList.begin(); it != mItemList.end();)
    {
        if ((*it)->getValue().asString() == wanted)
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
    dirtyColumns();
}

void QDScrollListCtrl::deleteSelectedItems()
{
    for (auto it = mItemList.begin(); it != mItemList.end();)
    {
        if ((*it)->getSelected())
        {
            delete *it;
            it = mItemList.erase(it);
        }
        else
        {
            ++it;
        }
    }
    mLastSelected = nullptr;
    mMouseOverIndex = -1;
    dirtyColumns();
}

// Sorts first so that index means the row as shown, but leaves mSorted alone, so the swap is not
// undone straight away. In a list with sort columns it lasts until something clears mSorted, such
// as adding a row; the sort order then wins.
void QDScrollListCtrl::swapWithNext(std::int32_t index)
{
    if (index < 0 || index >= getItemCount() - 1)
    {
        return;
    }
    updateSort();
    std::swap(mItemList[index], mItemList[index + 1]);
}

void QDScrollListCtrl::swapWithPrevious(std::int32_t index)
{
    if (index < 1 || index >= getItemCount())
    {
        return;
    }
    updateSort();
    std::swap(mItemList[index], mItemList[index - 1]);
}

std::vector<QDScrollListItem*> QDScrollListCtrl::getAllData() const
{
    return std::vector<QDScrollListItem*>(mItemList.begin(), mItemList.end());
}

QDScrollListItem* QDScrollListCtrl::getItem(const QDSD& value) const
{
    const std::string wanted = value.asString();
    for (QDScrollListItem* item : mItemList)
    {
        if (item->getValue().asString() == wanted)
        {
            return item;
        }
    }
    return nullptr;
}

std::int32_t QDScrollListCtrl::getItemIndex(const QDScrollListItem* item) const
{
    updateSort();
    auto found = std::find(mItemList.begin(), mItemList.end(), item);
    return found == mItemList.end() ? -1 : static_cast<std::int32_t>(found - mItemList.begin());
}

std::int32_t QDScrollListCtrl::getItemIndex(const QDUUID& id) const
{
    updateSort();
    for (std::size_t i = 0; i < mItemList.size(); ++i)
    {
        if (mItemList[i]->getUUID() == id)
        {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

QDScrollListItem* QDScrollListCtrl::getItemByLabel(const std::string& label, bool case_sensitive,
                                                   std::int32_t column) const
{
    // An empty label finds nothing, rather than the first row with a blank cell.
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

void QDScrollListCtrl::addColumn(const QDSD& column, EAddPosition pos)
{
    QDScrollListColumn::Params p;
    // Copies a key only when it is present, so isProvided() stays false for the others. That
    // matters to the column's constructor: a column with neither width nor relative_width becomes
    // dynamic, and a provided sort_ascending overrides sort_direction.
    const auto text = [&column](const char* key, auto& param)
    {
        if (column.has(key))
        {
            param = column[key].asString();
        }
    };
    text("name", p.name);
    text("label", p.label);
    text("tool_tip", p.tool_tip);
    text("sort_column", p.sort_column);
    // Read after "sort_column", so "sort" wins when both are given.
    text("sort", p.sort_column);
    text("sort_direction", p.sort_direction);
    if (column.has("sort_ascending"))
    {
        p.sort_ascending = column["sort_ascending"].asBoolean();
    }
    if (column.has("width"))
    {
        p.width = column["width"].asInteger();
    }
    if (column.has("relative_width") || column.has("relwidth"))
    {
        p.relative_width = static_cast<float>(
            (column.has("relative_width") ? column["relative_width"] : column["relwidth"]).asReal());
    }
    if (column.has("dynamic_width"))
    {
        p.dynamic_width = column["dynamic_width"].asBoolean();
    }
    addColumn(p, pos);
}

// Adds a column unless its name is taken; a second column of the same name changes nothing and the
// first is kept. Columns are numbered in order of arrival, mIndex being the count before
// insertion, and the position argument is ignored. dirtyColumns runs in both cases, which also
// puts the new column into mColumnsIndexed.
void QDScrollListCtrl::addColumn(const QDScrollListColumn::Params& p, EAddPosition)
{
    if (!p.validateBlock())
    {
        return;
    }
    std::string name = p.name();
    if (name.empty())
    {
        name = std::to_string(mColumnsIndexed.size());
    }
    if (mColumns.count(name) == 0)
    {
        auto column = std::make_unique<QDScrollListColumn>(p, this);
        column->mName = name;
        column->mIndex = static_cast<std::int32_t>(mColumns.size());
        QDScrollListColumn* added = column.get();
        mColumns[name] = std::move(column);
        // A static column of width 0 gets no header and adds no padding, so it can hold data to
        // sort or search by without being shown.
        if (added->getWidth() > 0 || added->mRelativeWidth > 0.f || added->mDynamicWidth)
        {
            // mColumnsIndexed does not include the new column yet, so the first column adds
            // nothing, and three visible columns add the padding twice: it belongs between
            // columns.
            if (!mColumnsIndexed.empty())
            {
                mTotalColumnPadding += mColumnPadding;
            }
            const std::int32_t area = mItemListRect.getWidth();
            if (added->mRelativeWidth >= 0.f)
            {
                // Rounds to the nearest pixel: a quarter of a 298 pixel area is 74.5, which
                // becomes 75.
                added->setWidth(static_cast<std::int32_t>(std::floor(added->mRelativeWidth * area + 0.5f)));
            }
            else if (added->mDynamicWidth)
            {
                // Counted before dividing, so the new column is part of the split and the divisor
                // is at least 1. With an area of 300, 100 static, 10 padding and one earlier
                // dynamic column, the share is 190 / 2 = 95; updateColumns later cuts the earlier
                // column to its new share.
                ++mNumDynamicColumns;
                added->setWidth((area - mTotalStaticColumnWidth - mTotalColumnPadding) / mNumDynamicColumns);
            }
            // The header starts after the visible columns with a lower index. mColumns is ordered
            // by name, not by position, so the whole map is scanned and mIndex decides which
            // widths count.
            std::int32_t left = mItemListRect.mLeft;
            for (const auto& [other_name, other] : mColumns)
            {
                if (other.get() != added && other->mIndex < added->mIndex && other->getWidth() > 0)
                {
                    left += other->getWidth() + mColumnPadding;
                }
            }
            QDScrollColumnHeader::Params header(
                QDUICtrlFactory::getInstance()->getDefaultParams<QDScrollColumnHeader::Params>());
            header.name = "btn_" + name;
            header.rect = QDRectBase<int>(left, mItemListRect.mTop + mHeadingHeight, left + added->getWidth(),
                                          mItemListRect.mTop);
            header.column = added;
            header.tool_tip = p.tool_tip();
            header.tab_stop = false;
            header.visible = mDisplayColumnHeaders;
            if (p.image.isProvided() && p.image())
            {
                header.image_unselected = p.image();
                header.image_selected = p.image();
            }
            else
            {
                header.label = p.label();
            }
            added->mHeader = QDUICtrlFactory::create<QDScrollColumnHeader>(header);
            if (added->mHeader)
            {
                addChild(added->mHeader);
                // The new header was added after the bar, so the bar is raised again to stay in
                // front of it.
                if (mScrollbar)
                {
                    sendChildToFront(mScrollbar);
                }
            }
        }
    }
    dirtyColumns();
}

void QDScrollListCtrl::clearColumns()
{
    for (auto& [name, column] : mColumns)
    {
        if (column->mHeader)
        {
            removeChild(column->mHeader);
            delete column->mHeader;
            column->mHeader = nullptr;
        }
    }
    // The totals go back to zero with the columns, or they would skew the widths of those added
    // next. The sort keys go as well, because they are column indexes. Rows and their cells stay
    // as they are.
    mColumns.clear();
    mSortColumns.clear();
    mNumDynamicColumns = 0;
    mTotalStaticColumnWidth = 0;
    mTotalColumnPadding = 0;
    dirtyColumns();
}

void QDScrollListCtrl::setColumnLabel(const std::string& name, const std::string& label)
{
    if (QDScrollListColumn* column = getColumn(name))
    {
        column->mLabel.assign(label);
        if (column->mHeader)
        {
            column->mHeader->setLabel(label);
        }
    }
}

QDScrollListColumn* QDScrollListCtrl::getColumn(std::int32_t index) const
{
    if (index < 0 || index >= getNumColumns())
    {
        return nullptr;
    }
    return mColumnsIndexed[index];
}

QDScrollListColumn* QDScrollListCtrl::getColumn(const std::string& name) const
{
    auto found = mColumns.find(name);
    return found == mColumns.end() ? nullptr : found->second.get();
}

// Adds the difference to the running total, counting a negative width as 0: a static column going
// from 80 to 100 adds 20, and one going from 80 to -1 takes off 80. Only static columns are
// reported here; relative and dynamic ones take their widths from the area and from this total.
void QDScrollListCtrl::updateStaticColumnWidth(QDScrollListColumn* column, std::int32_t new_width)
{
    mTotalStaticColumnWidth += std::max(new_width, 0) - std::max(column->getWidth(), 0);
}

// Width calculation and header placement wait for updateColumns, but mColumnsIndexed is rebuilt at
// once, so getColumn(index) is right immediately after a change. clearColumns depends on this to
// drop pointers to the columns it has just destroyed.
void QDScrollListCtrl::dirtyColumns()
{
    mColumnsDirty = true;
    mColumnWidthsDirty = true;
    mColumnsIndexed.assign(mColumns.size(), nullptr);
    for (const auto& [name, column] : mColumns)
    {
        if (column->mIndex >= 0 && column->mIndex < static_cast<std::int32_t>(mColumnsIndexed.size()))
        {
            mColumnsIndexed[column->mIndex] = column.get();
        }
    }
}

// Works in three passes: set each width from its rule, place the headers from left to right, then
// stretch the last shown column. Cells get widths only if one changed here or force is set.
// QDScrollColumnHeader::handleReshape forces it because it has already stored new widths itself,
// which the comparison below would not notice.
void QDScrollListCtrl::updateColumns(bool force)
{
    if (!mColumnsDirty && !force)
    {
        return;
    }
    mColumnsDirty = false;
    const std::int32_t area = mItemListRect.getWidth();
    bool changed = false;
    QDScrollListColumn* last = nullptr;
    for (QDScrollListColumn* column : mColumnsIndexed)
    {
        if (!column)
        {
            continue;
        }
        std::int32_t width = column->getWidth();
        if (column->mRelativeWidth >= 0.f)
        {
            width = static_cast<std::int32_t>(std::floor(column->mRelativeWidth * area + 0.5f));
        }
        else if (column->mDynamicWidth && mNumDynamicColumns > 0)
        {
            // Integer division drops the remainder: 200 pixels over three dynamic columns gives 66
            // each, and the 2 left over go to whichever column is stretched at the end.
            width = (area - mTotalStaticColumnWidth - mTotalColumnPadding) / mNumDynamicColumns;
        }
        if (width != column->getWidth())
        {
            column->setWidth(width);
            changed = true;
        }
        if (column->getWidth() >= 0)
        {
            last = column;
        }
    }
    QDScrollColumnHeader* last_header = nullptr;
    std::int32_t left = mItemListRect.mLeft;
    for (QDScrollListColumn* column : mColumnsIndexed)
    {
        if (!column || !column->mHeader || column->getWidth() < 0)
        {
            continue;
        }
        // Which headers can resize may have changed since the last layout, for instance when the
        // first text cell arrived, so the bars are set again here.
        column->mHeader->updateResizeBars();
        std::int32_t right = left + column->getWidth();
        if (column->mIndex != getNumColumns() - 1)
        {
            right += mColumnPadding;
        }
        // Keeps the header inside the row area. The outer max stops the width going negative once
        // earlier columns have used the area up; a header squeezed to 0 is hidden.
        right = std::max(left, std::min(mItemListRect.getWidth(), right));
        column->mHeader->reshape(right - left, mHeadingHeight, true);
        column->mHeader->translate(left - column->mHeader->getRect().mLeft,
                                   mItemListRect.mTop - column->mHeader->getRect().mBottom);
        column->mHeader->setVisible(mDisplayColumnHeaders && right - left > 0);
        left = right;
        last_header = column->mHeader;
    }
    if (last_header)
    {
        const std::int32_t width = std::max(0, mItemListRect.mRight - last_header->getRect().mLeft);
        last_header->reshape(width, last_header->getRect().getHeight(), true);
        last_header->setVisible(mDisplayColumnHeaders && width > 0);
        // A column with a header takes precedence over the last one found by width, so a trailing
        // column without a header is not the one that gets stretched.
        last = last_header->getColumn();
    }
    // The last shown column reaches the right edge of the row area.
    if (last)
    {
        // Counted from 0 because it is subtracted from a width, not used as a position. With an
        // area of 300, padding 5 and earlier columns of 100 and 60, last_left is 170 and the last
        // column gets 130.
        std::int32_t last_left = 0;
        for (QDScrollListColumn* column : mColumnsIndexed)
        {
            if (column == last)
            {
                break;
            }
            if (column && column->getWidth() > 0)
            {
                last_left += column->getWidth() + mColumnPadding;
            }
        }
        const std::int32_t width = std::max(0, area - last_left);
        if (width != last->getWidth())
        {
            last->setWidth(width);
            changed = true;
        }
    }
    if (changed || force)
    {
        for (QDScrollListItem* item : mItemList)
        {
            const std::int32_t cells = std::min(item->getNumColumns(), getNumColumns());
            for (std::int32_t i = 0; i < cells; ++i)
            {
                if (QDScrollListCell* cell = item->getColumn(i); cell && mColumnsIndexed[i])
                {
                    cell->setWidth(mColumnsIndexed[i]->getWidth());
                }
            }
        }
    }
}

// The padding after a column counts as part of it, so a click in the gap still names a column.
// With widths 50 and 80 and padding 5, x = 52 is column 0 and x = 55 is column 1. An x beyond the
// last column gives the last index, and a list without columns gives -1, which getColumn turns
// into null.
std::int32_t QDScrollListCtrl::getColumnIndexFromOffset(std::int32_t x) const
{
    std::int32_t left = 0;
    std::int32_t index = 0;
    for (; index < getNumColumns(); ++index)
    {
        const QDScrollListColumn* column = mColumnsIndexed[index];
        const std::int32_t right = left + (column ? column->getWidth() : 0) + mColumnPadding;
        if (x >= left && x < right)
        {
            break;
        }
        left = right;
    }
    return std::min(index, getNumColumns() - 1);
}

// row is the position in the whole list and mScrollLines shifts it to the screen. With mTop at
// 178, a line height of 20 and mScrollLines at 3, row 4 spans 138 to 158. A row that is scrolled
// out gives a rectangle outside the row area.
QDRectBase<int> QDScrollListCtrl::getCellRect(std::int32_t row, std::int32_t column) const
{
    std::int32_t left = mItemListRect.mLeft;
    for (std::int32_t i = 0; i < column && i < getNumColumns(); ++i)
    {
        left += (mColumnsIndexed[i] ? mColumnsIndexed[i]->getWidth() : 0) + mColumnPadding;
    }
    const std::int32_t bottom = mItemListRect.mTop - (row - mScrollLines + 1) * mLineHeight;
    const QDScrollListColumn* cell_column = getColumn(column);
    return QDRectBase<int>(left, bottom + mLineHeight, left + (cell_column ? cell_column->getWidth() : 0),
                           bottom);
}

// Makes the column the main sort key and keeps earlier keys as tie-breakers, the most important
// last. From name then date, sorting by name again gives date then name. The return value tells
// whether the main key or its direction changed; an index without a column returns false and
// changes nothing. Rows are not moved until updateSort.
bool QDScrollListCtrl::setSort(std::int32_t index, bool ascending)
{
    QDScrollListColumn* column = getColumn(index);
    if (!column)
    {
        return false;
    }
    column->mSortDirection = ascending ? QDScrollListColumn::ASCENDING : QDScrollListColumn::DESCENDING;
    mSorted = false;
    if (mSortColumns.empty())
    {
        mSortColumns.emplace_back(index, ascending);
        return true;
    }
    const sort_column_t previous = mSortColumns.back();
    std::erase_if(mSortColumns, [index](const sort_column_t& key) { return key.first == index; });
    mSortColumns.emplace_back(index, ascending);
    return previous != mSortColumns.back();
}

void QDScrollListCtrl::sortByColumn(const std::string& name, bool ascending)
{
    if (QDScrollListColumn* column = getColumn(name))
    {
        sortByColumnIndex(column->mIndex, ascending);
    }
}

void QDScrollListCtrl::sortByColumnIndex(std::int32_t column, bool ascending)
{
    setSort(column, ascending);
    updateSort();
}

// Walks the keys from the back, where setSort puts the main one, and lets the first key that tells
// the rows apart decide. Rows equal on all keys give false both ways round, as std::stable_sort
// needs in order to treat them as ties.
bool QDScrollListCtrl::itemBefore(const std::vector<sort_column_t>& keys, const QDScrollListItem* a,
                                  const QDScrollListItem* b) const
{
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
    {
        const QDScrollListCell* cell_a = a->getColumn(key->first);
        const QDScrollListCell* cell_b = b->getColumn(key->first);
        if (!cell_a || !cell_b)
        {
            continue;
        }
        int cmp = 0;
        if (!mSortCallback.empty())
        {
            // With several callbacks the largest result counts, so the search starts from the
            // smallest int. If one answers -1 and another 0, the rows are equal on this key and
            // the next key decides.
            cmp = std::numeric_limits<int>::min();
            for (const sort_slot_t& slot : mSortCallback)
            {
                cmp = std::max(cmp, slot(key->first, a, b));
            }
        }
        else
        {
            const std::string alt_a = mAlternateSort ? cell_a->getAltValue().asString() : std::string();
            const std::string alt_b = mAlternateSort ? cell_b->getAltValue().asString() : std::string();
            // Alternate values are used only when both cells have one; otherwise both fall back to
            // their normal values, so that like is compared with like within a pair.
            if (!alt_a.empty() && !alt_b.empty())
            {
                cmp = QDStringUtil::compareDict(alt_a, alt_b);
            }
            else
            {
                cmp = QDStringUtil::compareDict(cell_a->getValue().asString(), cell_b->getValue().asString());
            }
        }
        if (cmp != 0)
        {
            return key->second ? cmp < 0 : cmp > 0;
        }
    }
    return false;
}

// Const so that lookups such as getItemIndex can settle a pending sort before they give out an
// index; it reorders mItemList but adds and removes nothing. The sort is stable, so ties keep the
// order they had. Without sort columns it returns at once and the rows stay in the order they were
// added or swapped into.
void QDScrollListCtrl::updateSort() const
{
    if (mSortColumns.empty() || mSorted)
    {
        return;
    }
    std::stable_sort(mItemList.begin(), mItemList.end(),
                     [this](const QDScrollListItem* a, const QDScrollListItem* b)
                     { return itemBefore(mSortColumns, a, b); });
    mSorted = true;
}

// Sorts by one key without recording it in mSortColumns or touching mSorted. The order holds until
// the next updateSort that really sorts, and even then, being stable, that sort keeps this order
// among ties.
void QDScrollListCtrl::sortOnce(std::int32_t column, bool ascending)
{
    const std::vector<sort_column_t> keys{{column, ascending}};
    std::stable_sort(mItemList.begin(), mItemList.end(),
                     [this, &keys](const QDScrollListItem* a, const QDScrollListItem* b)
                     { return itemBefore(keys, a, b); });
}

void QDScrollListCtrl::onClickColumn(QDScrollListColumn* column)
{
    if (!column || column->mScrollList != this || !mCanSort)
    {
        return;
    }
    std::int32_t index = column->mIndex;
    bool ascending = column->mSortDirection == QDScrollListColumn::ASCENDING;
    // A column may name another one to sort by, for example an icon column that points at a text
    // column. If no column has that name, the clicked one is used.
    if (!column->mSortColumn.empty() && column->mSortColumn != column->mName)
    {
        if (QDScrollListColumn* other = getColumn(column->mSortColumn))
        {
            index = other->mIndex;
        }
    }
    // Clicking the column that is already the main key flips its direction; any other column
    // starts in its own mSortDirection. So a DESCENDING column that was not the main key sorts
    // down on the first click and up on the second.
    if (!mSortColumns.empty() && mSortColumns.back().first == index)
    {
        ascending = !mSortColumns.back().second;
    }
    sortByColumnIndex(index, ascending);
    if (mSortChangedCallback)
    {
        mSortChangedCallback();
    }
}

std::string QDScrollListCtrl::getSortColumnName() const
{
    if (mSortColumns.empty())
    {
        return std::string();
    }
    const QDScrollListColumn* column = getColumn(mSortColumns.back().first);
    return column ? column->mName : std::string();
}

void QDScrollListCtrl::clearSearchHighlight(QDScrollListItem* item)
{
    // The cast gives null both for a missing cell and for one that is not text, so one test covers
    // both.
    if (auto* cell = dynamic_cast<QDScrollListText*>(item->getColumn(searchColumn())))
    {
        cell->highlightText(0, 0);
    }
}

// The common path for selecting a row. A row that is already selected returns early, so
// select_single_item does not clear the others in that case; a caller that needs this deselects
// first, as selectItemAt does. Nothing is committed here: mSelectionChanged is set, and the caller
// decides when to report it.
void QDScrollListCtrl::selectItem(QDScrollListItem* item, std::int32_t cell, bool select_single_item)
{
    if (!item || item->getSelected())
    {
        return;
    }
    if (mLastSelected)
    {
        clearSearchHighlight(mLastSelected);
    }
    if (select_single_item)
    {
        for (QDScrollListItem* other : mItemList)
        {
            deselectItem(other);
        }
    }
    item->setSelected(true);
    switch (mSelectionType)
    {
    case CELL:
        item->setSelectedCell(cell);
        break;
    case HEADER:
        // In HEADER mode cell 0 and anything below it are stored as -1. handleHover treats column
        // 0 the same way.
        item->setSelectedCell(cell < 1 ? -1 : cell);
        break;
    case ROW:
        break;
    }
    mLastSelected = item;
    mSelectionChanged = true;
}

// Clears mLastSelected when it was this row, so a later Shift click has no anchor left from a row
// that is no longer selected. A row that isn't selected returns early and does not set
// mSelectionChanged.
void QDScrollListCtrl::deselectItem(QDScrollListItem* item)
{
    if (!item || !item->getSelected())
    {
        return;
    }
    if (mLastSelected == item)
    {
        mLastSelected = nullptr;
    }
    item->setSelected(false);
    clearSearchHighlight(item);
    mSelectionChanged = true;
}

void QDScrollListCtrl::commitIfChanged()
{
    if (mCommitOnSelectionChange && mSelectionChanged)
    {
        mDirty = true;
        // Cleared before onCommit, so a handler that changes the selection again sets the flag
        // afresh instead of having its change wiped afterwards.
        mSelectionChanged = false;
        onCommit();
    }
}

void QDScrollListCtrl::keyboardCommit()
{
    // With mCommitOnSelectionChange set, the select call has already committed through
    // commitIfChanged, and a second commit for the same key press would follow without this test.
    if (mCommitOnKeyboardMovement && !mCommitOnSelectionChange)
    {
        onCommit();
    }
}

// Only the front row is a candidate: if it is disabled, the search does not move on, nothing ends
// up selected and the result is false. Setting mOriginalSelection to 0 makes this row the baseline
// that isDirty compares with, so selecting it does not count as an edit in a single-selection
// list.
bool QDScrollListCtrl::selectFirstItem()
{
    bool selected = false;
    bool first = true;
    for (QDScrollListItem* item : mItemList)
    {
        if (first && item->getEnabled())
        {
            if (!item->getSelected())
            {
                selectItem(item, mSelectionType == CELL ? 0 : -1, true);
            }
            selected = true;
            mOriginalSelection = 0;
        }
        else
        {
            deselectItem(item);
        }
        first = false;
    }
    commitIfChanged();
    return selected;
}

bool QDScrollListCtrl::selectNthItem(int index)
{
    // An index past either end names no row; clamping would select a wrong one.
    if (index < 0 || index >= getItemCount())
    {
        return false;
    }
    return selectItemRange(index, index);
}

// A negative last means up to the end, and other bounds are clamped: with 10 rows, (3, -1) selects
// 3 to 9 and (8, 20) selects 8 and 9. Rows outside the range are deselected; disabled rows inside
// it are left as they were. The result is false when the range holds no enabled row.
bool QDScrollListCtrl::selectItemRange(int first, int last)
{
    if (mItemList.empty())
    {
        return false;
    }
    updateSort();
    const int count = getItemCount();
    first = std::clamp(first, 0, count - 1);
    last = last < 0 ? count - 1 : std::clamp(last, first, count - 1);
    bool selected = false;
    for (int i = 0; i < count; ++i)
    {
        QDScrollListItem* item = mItemList[i];
        if (i >= first && i <= last)
        {
            if (item->getEnabled())
            {
                selectItem(item, -1, false);
                selected = true;
            }
        }
        else
        {
            deselectItem(item);
        }
    }
    commitIfChanged();
    mSearchString.clear();
    return selected;
}

void QDScrollListCtrl::selectPrevItem(bool extend)
{
    if (!hasSelectedItem())
    {
        selectNthItem(getItemCount() - 1);
    }
    else
    {
        updateSort();
        QDScrollListItem* previous = nullptr;
        // Remembers the last enabled row before the first selected one, so disabled rows are
        // jumped over: with A, a disabled B and a selected C, A is chosen. If no enabled row comes
        // before it, the selection stays and a sound is played.
        for (QDScrollListItem* item : mItemList)
        {
            if (item->getSelected())
            {
                if (previous)
                {
                    // The cell selected in the old row is carried over, so moving up or down stays
                    // in the same column.
                    selectItem(previous, item->getSelectedCell(), !extend);
                }
                else
                {
                    make_ui_sound("UISndBadKeystroke");
                }
                break;
            }
            if (item->getEnabled())
            {
                previous = item;
            }
        }
    }
    if ((mCommitOnSelectionChange || mCommitOnKeyboardMovement) && mSelectionChanged)
    {
        mDirty = true;
        mSelectionChanged = false;
        onCommit();
    }
    mSearchString.clear();
}

void QDScrollListCtrl::selectNextItem(bool extend)
{
    if (!hasSelectedItem())
    {
        selectFirstItem();
    }
    else
    {
        updateSort();
        QDScrollListItem* next = nullptr;
        // Runs from the bottom up, so it meets the last selected row first. Extending a selection
        // downwards therefore grows it at its lower end, where selectPrevItem grows it at the
        // upper end.
        for (auto it = mItemList.rbegin(); it != mItemList.rend(); ++it)
        {
            QDScrollListItem* item = *it;
            if (item->getSelected())
            {
                if (next)
                {
                    selectItem(next, item->getSelectedCell(), !extend);
                }
                else
                {
                    make_ui_sound("UISndBadKeystroke");
                }
                break;
            }
            if (item->getEnabled())
            {
                next = item;
            }
        }
    }
    if (mCommitOnKeyboardMovement)
    {
        onCommit();
    }
    mSearchString.clear();
}

void QDScrollListCtrl::deselectAllItems(bool no_commit_on_change)
{
    for (QDScrollListItem* item : mItemList)
    {
        deselectItem(item);
    }
    if (!no_commit_on_change)
    {
        commitIfChanged();
    }
}

std::int32_t QDScrollListCtrl::selectMultiple(std::vector<QDUUID> ids)
{
    std::int32_t count = 0;
    for (QDScrollListItem* item : mItemList)
    {
        if (!item->getEnabled())
        {
            continue;
        }
        auto found = std::find(ids.begin(), ids.end(), item->getUUID());
        if (found != ids.end())
        {
            selectItem(item, -1, false);
            ++count;
            // Each id is used up by the first enabled row that has it. The vector is a copy, so
            // the caller's list is untouched. Rows selected earlier stay selected, and the count
            // includes matches that already were.
            ids.erase(found);
        }
    }
    commitIfChanged();
    return count;
}

int QDScrollListCtrl::getFirstSelectedIndex() const
{
    updateSort();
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
    for (QDScrollListItem* item : mItemList)
    {
        if (item->getSelected())
        {
            return item;
        }
    }
    return nullptr;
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

std::int32_t QDScrollListCtrl::getNumSelected() const
{
    return static_cast<std::int32_t>(std::count_if(mItemList.begin(), mItemList.end(),
                                                   [](const QDScrollListItem* item)
                                                   { return item->getSelected(); }));
}

bool QDScrollListCtrl::selectByID(const QDUUID& id)
{
    return setSelectedByValue(QDSD(id), true);
}

QDUUID QDScrollListCtrl::getStringUUIDSelectedItem() const
{
    QDScrollListItem* item = getFirstSelected();
    return item ? item->getUUID() : QDUUID();
}

// Acts on the first enabled row whose value matches and then stops, so later rows with the same
// value are left out. Binary values are compared byte for byte, the rest by their text form. The
// result says whether such a row exists, not whether the selection changed.
bool QDScrollListCtrl::setSelectedByValue(const QDSD& value, bool selected)
{
    bool found = false;
    if (selected && !mAllowMultipleSelection)
    {
        // Passing true holds the commit back, so clearing the old row and selecting the new one
        // reach listeners as a single change.
        deselectAllItems(true);
    }
    for (QDScrollListItem* item : mItemList)
    {
        if (!item->getEnabled())
        {
            continue;
        }
        const QDSD& item_value = item->getValue();
        bool match = false;
        if (value.isBinary())
        {
            match = item_value.isBinary() && item_value.asBinary() == value.asBinary();
        }
        else
        {
            match = item_value.asString() == value.asString();
        }
        if (match)
        {
            if (selected)
            {
                selectItem(item, -1, true);
            }
            else
            {
                deselectItem(item);
            }
            found = true;
            break;
        }
    }
    commitIfChanged();
    return found;
}

QDSD QDScrollListCtrl::getSelectedValue()
{
    QDScrollListItem* item = getFirstSelected();
    return item ? item->getValue() : QDSD();
}

bool QDScrollListCtrl::isSelected(const QDSD& value) const
{
    const std::string wanted = value.asString();
    for (QDScrollListItem* item : mItemList)
    {
        if (item->getValue().asString() == wanted)
        {
            return item->getSelected();
        }
    }
    return false;
}

// Only a delete returns true. Deselecting is carried out but returns false, and other operations
// are ignored.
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
        selectAll();
    }
    return false;
}

void QDScrollListCtrl::copy()
{
    std::string text;
    for (const QDScrollListItem* item : getAllSelected())
    {
        text += item->getContentsCSV();
        text += '\n';
    }
    // Converted first, because the length handed to the clipboard counts wide characters and not
    // the bytes of the UTF-8 text.
    const QDWString wide = utf8str_to_wstring(text);
    QDClipboard::getInstance()->copyToClipboard(wide, 0, static_cast<std::int32_t>(wide.size()));
}

bool QDScrollListCtrl::canCopy() const
{
    return getFirstSelected() != nullptr;
}

void QDScrollListCtrl::cut()
{
    copy();
    doDelete();
}

bool QDScrollListCtrl::canCut() const
{
    return canCopy() && canDoDelete();
}

void QDScrollListCtrl::selectAll()
{
    for (QDScrollListItem* item : mItemList)
    {
        if (item->getEnabled())
        {
            selectItem(item, -1, false);
        }
    }
    commitIfChanged();
}

bool QDScrollListCtrl::canSelectAll() const
{
    // A mMaxSelectable of 0 means no limit. With a limit of 5, selecting everything is offered
    // only while the list has at most 5 rows.
    return getCanSelect() && mAllowMultipleSelection &&
           (mMaxSelectable == 0 || mMaxSelectable >= static_cast<std::uint32_t>(getItemCount()));
}

void QDScrollListCtrl::deselect()
{
    deselectAllItems(true);
    commitIfChanged();
}

bool QDScrollListCtrl::canDeselect() const
{
    return getCanSelect();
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
    // Runs before the lookup, so a label that matches no row leaves nothing selected. The commit
    // is held back until the new row is in place.
    deselectAllItems(true);
    QDScrollListItem* item = getItemByLabel(label, case_sensitive, column);
    if (item)
    {
        selectItem(item, -1, true);
    }
    commitIfChanged();
    return item != nullptr;
}

// Unless a search column was set, takes the first column whose cell in the front row is text and
// stores it in mSearchColumn. The choice is therefore made once and not revisited when rows or
// columns change later. While there is no row with a text cell the member stays negative and 0 is
// returned.
std::int32_t QDScrollListCtrl::searchColumn()
{
    if (mSearchColumn < 0 && !mItemList.empty())
    {
        const QDScrollListItem* first = mItemList.front();
        for (std::int32_t i = 0; i < getNumColumns(); ++i)
        {
            const QDScrollListCell* cell = first->getColumn(i);
            if (cell && cell->isText())
            {
                mSearchColumn = i;
                break;
            }
        }
    }
    return std::clamp(mSearchColumn, 0, std::max(getNumColumns(), 0));
}

bool QDScrollListCtrl::selectItemByPrefix(const std::string& target, bool case_sensitive, std::int32_t column)
{
    return selectItemByPrefix(utf8str_to_wstring(target), case_sensitive, column);
}

// Selects the first enabled row whose text starts with target, ignoring blanks at the start of
// that text; an empty target looks for an enabled row with empty text instead. Rows are tried in
// list order, and a search that finds nothing leaves the selection as it was, which type-ahead
// relies on.
bool QDScrollListCtrl::selectItemByPrefix(const QDWString& target, bool case_sensitive, std::int32_t column)
{
    if (column < 0)
    {
        column = searchColumn();
    }
    bool found = false;
    const std::size_t n = target.size();
    if (n == 0)
    {
        for (QDScrollListItem* item : mItemList)
        {
            QDScrollListCell* cell = item->getColumn(column);
            if (item->getEnabled() && cell && cell->getValue().asString().empty())
            {
                selectItem(item, -1, true);
                found = true;
                break;
            }
        }
    }
    else
    {
        const QDWString wanted = case_sensitive ? target : foldCase(target);
        for (QDScrollListItem* item : mItemList)
        {
            QDScrollListCell* cell = item->getColumn(column);
            if (!cell)
            {
                continue;
            }
            QDWString label = utf8str_to_wstring(cell->getValue().asString());
            if (!case_sensitive)
            {
                label = foldCase(label);
            }
            const QDWString trimmed_label = trimmed(label);
            if (item->getEnabled() && trimmed_label.size() >= n && trimmed_label.compare(0, n, wanted) == 0)
            {
                // The match was made on the trimmed text, but the cell holds the untrimmed one, so
                // the offset is looked up there. For "  Anna" and the prefix "an" it is 2.
                const std::size_t offset = label.find(wanted);
                if (auto* text = dynamic_cast<QDScrollListText*>(cell))
                {
                    text->highlightText(offset == QDWString::npos ? -1 : static_cast<std::int32_t>(offset),
                                        static_cast<std::int32_t>(n));
                }
                selectItem(item, -1, true);
                found = true;
                break;
            }
        }
    }
    commitIfChanged();
    return found;
}

std::int32_t QDScrollListCtrl::searchItems(const std::string& substring, bool case_sensitive, bool focus)
{
    return searchItems(utf8str_to_wstring(substring), case_sensitive, focus);
}

// Looks for the substring anywhere in the text, unlike selectItemByPrefix, and replaces the
// selection with all matching rows, or with the first one in a single-selection list. An empty
// substring returns 0 before anything is deselected, while a search without matches leaves nothing
// selected.
std::int32_t QDScrollListCtrl::searchItems(const QDWString& substring, bool case_sensitive, bool focus)
{
    if (substring.empty())
    {
        return 0;
    }
    deselectAllItems(true);
    const QDWString wanted = case_sensitive ? substring : foldCase(substring);
    const std::int32_t column = searchColumn();
    std::int32_t count = 0;
    for (QDScrollListItem* item : mItemList)
    {
        QDScrollListCell* cell = item->getColumn(column);
        if (!item->getEnabled() || !cell)
        {
            continue;
        }
        QDWString label = utf8str_to_wstring(cell->getValue().asString());
        if (!case_sensitive)
        {
            label = foldCase(label);
        }
        label = trimmed(label);
        const std::size_t found = label.find(wanted);
        if (found == QDWString::npos)
        {
            continue;
        }
        if (auto* text = dynamic_cast<QDScrollListText*>(cell))
        {
            text->highlightText(static_cast<std::int32_t>(found), static_cast<std::int32_t>(wanted.size()));
        }
        selectItem(item, -1, false);
        ++count;
        if (!mAllowMultipleSelection)
        {
            break;
        }
    }
    if (focus && count > 0)
    {
        // Scrolling is left to draw, which sorts first, so the row's final position is the one
        // scrolled to.
        mNeedsScroll = true;
    }
    commitIfChanged();
    return count;
}

// Marks rows instead of selecting them, and looks only at column 0. Rows that don't match have
// their mark removed, so a changed filter needs no clearing first. An empty filter or a single
// space removes all marks and returns false.
bool QDScrollListCtrl::highlightMatchingItems(const std::string& filter)
{
    if (filter.empty() || filter == " ")
    {
        clearHighlightedItems();
        return false;
    }
    mHighlightedColor =
        QDUIColorTable::getInstance()->getColor("SearchableControlHighlightColor", QDColor4::red);
    std::string filter_lc = filter;
    QDStringUtil::toLower(filter_lc);
    bool any = false;
    for (QDScrollListItem* item : mItemList)
    {
        const QDScrollListCell* cell = item->getColumn(0);
        if (!cell)
        {
            continue;
        }
        std::string text = cell->getValue().asString();
        QDStringUtil::toLower(text);
        const bool match = text.find(filter_lc) != std::string::npos;
        item->setHighlighted(match);
        any = any || match;
    }
    return any;
}

void QDScrollListCtrl::clearHighlightedItems()
{
    for (QDScrollListItem* item : mItemList)
    {
        item->setHighlighted(false);
    }
}

// Resets the hover cell of the old row only; handleHover sets the one of the new row after this
// call. The range test is there because rows may have gone since the index was stored.
void QDScrollListCtrl::mouseOverHighlightNthItem(std::int32_t index)
{
    if (index == mMouseOverIndex)
    {
        return;
    }
    if (mMouseOverIndex >= 0 && mMouseOverIndex < getItemCount())
    {
        mItemList[mMouseOverIndex]->setHoverCell(-1);
    }
    mMouseOverIndex = index;
}

// Appends a row for each entry of an array and ignores other values. Existing rows stay, so a
// caller that wants to replace them calls clearRows first. getValue is not its mirror: it returns
// the value of the first selected row.
void QDScrollListCtrl::setValue(const QDSD& value)
{
    if (!value.isArray())
    {
        return;
    }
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

// A single-selection list compares the selected index with the stored one, so going back to the
// original row makes it unmodified again. A multiple-selection list uses the mDirty flag instead,
// which stays set until resetDirty or clearRows.
bool QDScrollListCtrl::isDirty() const
{
    return mAllowMultipleSelection ? mDirty : mOriginalSelection != getFirstSelectedIndex();
}

void QDScrollListCtrl::resetDirty()
{
    mDirty = false;
    mOriginalSelection = getFirstSelectedIndex();
}

// Converts a height into a row number, or -1 outside the rows. Subtracting 1 gives the topmost
// pixel to the first row: with mTop at 178, a line height of 20 and no scrolling, y = 177 and y =
// 158 are both row 0 and y = 157 is row 1. A line height of 0 is refused before the division.
std::int32_t QDScrollListCtrl::rowAt(std::int32_t y) const
{
    if (mLineHeight <= 0 || y < mItemListRect.mBottom || y >= mItemListRect.mTop)
    {
        return -1;
    }
    const std::int32_t row = (mItemListRect.mTop - 1 - y) / mLineHeight + mScrollLines;
    return row < getItemCount() ? row : -1;
}

// Disabled rows give null as well, which keeps clicks, hovering and the context menu off them. The
// sort has to come first, because rowAt returns a position in the sorted order.
QDScrollListItem* QDScrollListCtrl::hitItem(std::int32_t x, std::int32_t y)
{
    if (x < mItemListRect.mLeft || x >= mItemListRect.mRight)
    {
        return nullptr;
    }
    updateSort();
    const std::int32_t row = rowAt(y);
    if (row < 0)
    {
        return nullptr;
    }
    QDScrollListItem* item = mItemList[row];
    return item->getEnabled() ? item : nullptr;
}

// Applies a click to the selection: with multiple selection on, Shift adds a range and Ctrl
// toggles one row; otherwise the hit row becomes the only one. mSelectionChanged is reset first,
// so the result tells whether this call changed anything. Committing is left to the mouse
// handlers.
bool QDScrollListCtrl::selectItemAt(std::int32_t x, std::int32_t y, MASK mask)
{
    QDScrollListItem* hit = getCanSelect() ? hitItem(x, y) : nullptr;
    if (!hit)
    {
        return false;
    }
    mSelectionChanged = false;
    const std::int32_t cell = getColumnIndexFromOffset(x);
    const bool limit_reached =
        mMaxSelectable > 0 && static_cast<std::uint32_t>(getNumSelected()) >= mMaxSelectable;
    if (mAllowMultipleSelection && (mask & MASK_SHIFT) && mLastSelected)
    {
        // Saved first, because selectItem moves mLastSelected to each row it selects and the far
        // end of the range would be lost.
        QDScrollListItem* anchor = mLastSelected;
        bool selecting = false;
        for (QDScrollListItem* item : mItemList)
        {
            // Tested before each row, so a range that reaches the limit is cut short and the
            // callback runs once.
            if (mMaxSelectable > 0 && static_cast<std::uint32_t>(getNumSelected()) >= mMaxSelectable)
            {
                if (mOnMaxSelectionCallback)
                {
                    mOnMaxSelectionCallback();
                }
                break;
            }
            // The two ends can come in either order: the first one met switches selecting on and
            // the second switches it off, so ends at rows 2 and 5 select 2 to 5. If the hit row is
            // also the anchor there is no second end, and the flag has to stay off or the rest of
            // the list would be selected.
            if (item == hit || item == anchor)
            {
                selectItem(item, cell, false);
                selecting = hit == anchor ? false : !selecting;
            }
            else if (selecting)
            {
                selectItem(item, cell, false);
            }
        }
    }
    else if (mAllowMultipleSelection && (mask & MASK_SHIFT))
    {
        selectItem(hit, cell, true);
    }
    else if (mAllowMultipleSelection && (mask & MASK_CTL))
    {
        if (hit->getSelected())
        {
            deselectItem(hit);
        }
        else if (limit_reached)
        {
            if (mOnMaxSelectionCallback)
            {
                mOnMaxSelectionCallback();
            }
        }
        else
        {
            selectItem(hit, cell, false);
        }
    }
    else
    {
        // With multiple selection on, all rows are cleared even if the hit one is selected,
        // because selectItem would otherwise return early and leave the others selected. In a
        // single-selection list a repeated click on the selected row changes nothing.
        if (mAllowMultipleSelection || !hit->getSelected())
        {
            deselectAllItems(true);
        }
        selectItem(hit, cell, true);
    }
    return mSelectionChanged;
}

bool QDScrollListCtrl::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    // Headers and the scroll bar are children, so they get the press before it is taken as a click
    // on a row.
    if (childrenHandleMouseDown(x, y, mask))
    {
        return true;
    }
    setFocus(true);
    mSelectionChanged = false;
    handleClick(x, y, mask);
    return true;
}

// Returns true when the cell took the click itself, in which case its value is spread to the
// selected rows and committed here. Otherwise the row is selected, the mouse is captured so that
// handleHover can go on selecting during a drag, and the commit waits for handleMouseUp.
bool QDScrollListCtrl::handleClick(std::int32_t x, std::int32_t y, MASK mask)
{
    QDScrollListItem* hit = hitItem(x, y);
    const std::int32_t column = getColumnIndexFromOffset(x);
    QDScrollListCell* cell = hit ? hit->getColumn(column) : nullptr;
    if (cell && cell->handleClick())
    {
        // If the row is already selected the selection is left as it is, so that changing a cell
        // in one of several selected rows reaches all of them.
        if (!hit->getSelected())
        {
            selectItemAt(x, y, mask);
            gFocusMgr.setMouseCapture(this);
            mNeedsScroll = true;
        }
        // The new state goes to the same column of every selected row.
        const QDSD value = cell->getValue();
        for (QDScrollListItem* item : getAllSelected())
        {
            if (QDScrollListCell* other = item->getColumn(column))
            {
                other->setValue(value);
                other->onCommit();
            }
            // onCommit can run code that removes rows. clearRows and deleteSelectedItems both set
            // mLastSelected to null, so the loop stops there instead of going on with pointers
            // from the copied list.
            if (!mLastSelected)
            {
                break;
            }
        }
        onCommit();
        return true;
    }
    selectItemAt(x, y, mask);
    gFocusMgr.setMouseCapture(this);
    mNeedsScroll = true;
    return false;
}

bool QDScrollListCtrl::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    if (hasMouseCapture())
    {
        // Released before anything else, because scrollToShowSelected does nothing while the list
        // holds the mouse.
        gFocusMgr.setMouseCapture(nullptr);
        if (mask == MASK_NONE)
        {
            selectItemAt(x, y, mask);
            mNeedsScroll = true;
        }
    }
    // A release inside the row area commits whether or not the selection changed, so listeners
    // also hear of a second click on the same row. A drag that ends outside does not commit here.
    if (x >= mItemListRect.mLeft && x < mItemListRect.mRight && y >= mItemListRect.mBottom &&
        y < mItemListRect.mTop)
    {
        mDirty = mDirty || mSelectionChanged;
        mSelectionChanged = false;
        onCommit();
    }
    return QDUICtrl::handleMouseUp(x, y, mask);
}

// The cell under the pointer has first call, then the child views. The callback runs only if an
// enabled row was hit, so a double click on empty space is not reported.
bool QDScrollListCtrl::handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask)
{
    if (handleClick(x, y, mask))
    {
        return true;
    }
    if (childrenHandleDoubleClick(x, y, mask))
    {
        return true;
    }
    if (getCanSelect() && hitItem(x, y) && mOnDoubleClickCallback)
    {
        mOnDoubleClickCallback();
    }
    return true;
}

bool QDScrollListCtrl::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    if (hasMouseCapture())
    {
        // A move without modifier keys drags the selection along. With Shift or Ctrl held, the
        // selection stays as the click made it.
        if (mask == MASK_NONE)
        {
            selectItemAt(x, y, mask);
            mNeedsScroll = true;
        }
        return true;
    }
    if (childrenHandleHover(x, y, mask))
    {
        return true;
    }
    if (getCanSelect())
    {
        QDScrollListItem* hit = hitItem(x, y);
        mouseOverHighlightNthItem(hit ? getItemIndex(hit) : -1);
        if (hit && mSelectionType != ROW)
        {
            const std::int32_t column = getColumnIndexFromOffset(x);
            hit->setHoverCell(mSelectionType == CELL || column >= 1 ? column : -1);
        }
    }
    return true;
}

bool QDScrollListCtrl::handleScrollWheel(std::int32_t, std::int32_t, std::int32_t clicks)
{
    if (mScrollbar)
    {
        return mScrollbar->handleScrollWheel(0, 0, clicks) || mMouseWheelOpaque;
    }
    const std::int32_t before = mScrollLines;
    setScrollPos(mScrollLines + clicks);
    // With mMouseWheelOpaque set, the wheel is used up even when the list can't scroll any
    // further; otherwise false leaves it to the surroundings.
    return mScrollLines != before || mMouseWheelOpaque;
}

bool QDScrollListCtrl::handleScrollHWheel(std::int32_t, std::int32_t, std::int32_t clicks)
{
    const bool handled = mScrollbar && mScrollbar->handleScrollHWheel(0, 0, clicks);
    return handled || mMouseWheelOpaque;
}

void QDScrollListCtrl::onScrollChange(std::int32_t new_pos, QDScrollbar*)
{
    mScrollLines = new_pos;
}

QDRectBase<int> QDScrollListCtrl::getRequiredRect()
{
    const std::int32_t heading = mDisplayColumnHeaders ? mHeadingHeight : 0;
    // Adds up heading, rows and both borders: 10 rows of 20 pixels, a heading of 20 and a border
    // of 2 need 224.
    return QDRectBase<int>(0, heading + mLineHeight * getItemCount() + 2 * mBorderThickness, getRect().getWidth(), 0);
}

bool QDScrollListCtrl::handleToolTip(std::int32_t x, std::int32_t y, MASK mask)
{
    const std::int32_t column_index = getColumnIndexFromOffset(x);
    QDScrollListColumn* column = getColumn(column_index);
    if (!column)
    {
        return false;
    }
    QDScrollListItem* hit = hitItem(x, y);
    if (!hit)
    {
        // Over anything but an enabled row, the tip comes from the header of the column under the
        // pointer.
        if (column->mHeader)
        {
            return column->mHeader->handleToolTip(x, y, mask);
        }
        return false;
    }
    QDScrollListCell* cell = hit->getColumn(column_index);
    if (!cell)
    {
        return false;
    }
    if (cell->isText() && cell->needsToolTip())
    {
        const QDRectBase<int> cell_rect = getCellRect(getItemIndex(hit), column_index);
        QDRectBase<int> screen;
        localRectToScreen(cell_rect, &screen);
        QDToolTip::Params params;
        params.message = cell->getToolTip();
        params.text_font = QDFontGL::getFontSansSerifSmall();
        params.pos = QDCoordGL(screen.mLeft - 5, screen.mTop + 6);
        params.delay_time = 0.2f;
        params.sticky_rect = screen;
        QDToolTipMgr::getInstance()->show(params);
    }
    // True even when no tip was shown, so a cell whose text needs none still counts as having
    // handled the request.
    return true;
}

namespace
{
const std::string AGENT_URL_PREFIX = "vantomere:///app/agent/";

std::string profileUrl(const std::string& id, bool is_group)
{
    return std::string("vantomere:///app/") + (is_group ? "group" : "agent") + "/" + id + "/about";
}

std::string agentUrl(const std::string& id)
{
    return AGENT_URL_PREFIX + id + "/about";
}

// Registers the name menu's commands for as long as the menu is being built.
class NameMenuCommands
{
public:
    // The actions capture id and is_group by value, because they run when the user picks an entry,
    // which is after this object and the caller's arguments have gone.
    NameMenuCommands(const std::string& id, bool is_group)
    {
        using registry_t = QDUICtrl::CommitCallbackRegistry;
        const auto add = [this](const char* name, std::function<void()> action)
        { mCommands.add(name, [action](QDUICtrl*, const QDSD&) { action(); }); };
        add("Url.ShowProfile", [id, is_group]() { QDScrollListCtrl::showProfile(id, is_group); });
        add("Url.SendIM", [id]() { QDScrollListCtrl::sendIM(id); });
        add("Url.AddFriend", [id]() { QDScrollListCtrl::addFriend(id); });
        add("Url.RemoveFriend", [id]() { QDScrollListCtrl::removeFriend(id); });
        add("Url.ReportAbuse", [id, is_group]() { QDScrollListCtrl::reportAbuse(id, is_group); });
        add("Url.Execute", [id, is_group]() { QDScrollListCtrl::showNameDetails(id, is_group); });
        add("Url.CopyLabel", [id, is_group]() { QDScrollListCtrl::copyNameToClipboard(id, is_group); });
        add("Url.CopyUrl", [id, is_group]() { QDScrollListCtrl::copyVNURLToClipboard(id, is_group); });
        registry_t::instance().pushScope(&mCommands);
    }
    ~NameMenuCommands() { QDUICtrl::CommitCallbackRegistry::instance().popScope(&mCommands); }
    // A copy would pop the same scope a second time in its destructor.
    NameMenuCommands(const NameMenuCommands&) = delete;
    NameMenuCommands& operator=(const NameMenuCommands&) = delete;

private:
    QDUICtrl::CommitCallbackRegistry::ScopedRegistrar mCommands;
};
} // namespace

// Shows the name menu for the row under the pointer if the list has a menu type and the row's
// value is a non-null id; other enabled rows go to the base class. The previous popup is ended
// before its handle is replaced, as the handle is the list's only link to it.
bool QDScrollListCtrl::handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    QDScrollListItem* hit = hitItem(x, y);
    if (!hit)
    {
        return false;
    }
    const std::string id_text = hit->getValue().asString();
    const QDUUID id(id_text);
    if (id.isNull() || mContextMenuType == MENU_NONE)
    {
        return QDUICtrl::handleRightMouseDown(x, y, mask);
    }
    const bool is_group = mContextMenuType == MENU_GROUP;
    QDContextMenu* menu = nullptr;
    {
        // Lives in its own block so that the commands are withdrawn as soon as loading ends,
        // whether or not it produced a menu.
        NameMenuCommands commands(id_text, is_group);
        if (QDView* previous = mPopupMenuHandle.get())
        {
            previous->die();
        }
        mPopupMenuHandle.markDead();
        menu = QDUICtrlFactory::createFromFile<QDContextMenu>(is_group ? "menu_url_group.xml"
                                                                       : "menu_url_agent.xml",
                                                              QDMenuGL::sMenuContainer);
    }
    if (!menu)
    {
        return QDUICtrl::handleRightMouseDown(x, y, mask);
    }
    mPopupMenuHandle = menu->getHandle();
    if (mIsFriendSignal)
    {
        // With no slot connected the signal returns an empty optional, which counts as not being a
        // friend. The add and remove entries are then set to opposite states, so only one of them
        // can be picked.
        const boost::optional<bool> answer = (*mIsFriendSignal)(id);
        const bool is_friend = answer && *answer;
        QDView* add_friend = menu->findChildView("add_friend", true);
        QDView* remove_friend = menu->findChildView("remove_friend", true);
        if (add_friend && remove_friend)
        {
            add_friend->setEnabled(!is_friend);
            remove_friend->setEnabled(is_friend);
        }
    }
    std::int32_t screen_x = x;
    std::int32_t screen_y = y;
    localPointToScreen(x, y, &screen_x, &screen_y);
    menu->show(screen_x, screen_y, this);
    std::int32_t mouse_x = x;
    std::int32_t mouse_y = y;
    if (menu->getParent())
    {
        localPointToOtherView(x, y, &mouse_x, &mouse_y, menu->getParent());
    }
    menu->showPopup(this, x, y, mouse_x, mouse_y);
    return true;
}

boost::signals2::connection QDScrollListCtrl::setIsFriendCallback(const is_friend_signal_t::slot_type& slot)
{
    return qdConnectLazily(mIsFriendSignal, slot);
}

QDContextMenu* QDScrollListCtrl::getPopupMenu() const
{
    return dynamic_cast<QDContextMenu*>(mPopupMenuHandle.get());
}

void QDScrollListCtrl::showProfile(std::string id, bool is_group)
{
    QDUrlAction::showProfile(profileUrl(id, is_group));
}

void QDScrollListCtrl::sendIM(std::string id)
{
    QDUrlAction::sendIM(agentUrl(id));
}

void QDScrollListCtrl::addFriend(std::string id)
{
    QDUrlAction::addFriend(agentUrl(id));
}

void QDScrollListCtrl::removeFriend(std::string id)
{
    QDUrlAction::removeFriend(agentUrl(id));
}

void QDScrollListCtrl::reportAbuse(std::string id, bool is_group)
{
    // Only agents can be reported; for a group the command does nothing.
    if (!is_group)
    {
        QDUrlAction::reportAbuse(agentUrl(id));
    }
}

void QDScrollListCtrl::showNameDetails(std::string id, bool is_group)
{
    QDUrlAction::clickAction(profileUrl(id, is_group), true);
}

void QDScrollListCtrl::copyNameToClipboard(std::string id, bool is_group)
{
    std::string name;
    if (is_group)
    {
        if (gCacheName)
        {
            gCacheName->getGroupName(QDUUID(id), name);
        }
    }
    else
    {
        QDAvatarName av_name;
        if (QDAvatarNameCache::get(QDUUID(id), &av_name))
        {
            name = av_name.getUserName();
        }
    }
    QDUrlAction::copyURLToClipboard(name);
}

void QDScrollListCtrl::copyVNURLToClipboard(std::string id, bool is_group)
{
    QDUrlAction::copyURLToClipboard(profileUrl(id, is_group));
}

void QDScrollListCtrl::onMouseLeave(std::int32_t, std::int32_t, MASK)
{
    mouseOverHighlightNthItem(-1);
}

// Handles keys pressed without modifiers while the list is enabled; a false result passes the key
// on. Movement keys work when the list has the focus, or at any time if mAllowKeyboardMovement is
// set. Page Up, Home and End report through keyboardCommit, while Up and Down leave committing to
// the select methods they call.
bool QDScrollListCtrl::handleKeyHere(KEY key, MASK mask)
{
    if (mask != MASK_NONE || !getCanSelect())
    {
        return false;
    }
    const bool may_move = mAllowKeyboardMovement || hasFocus();
    const std::int32_t page = getPageLines();
    switch (key)
    {
    case KEY_RETURN:
        // In this mode movement has already committed, so Return has nothing to add and is passed
        // on.
        if (mCommitOnKeyboardMovement)
        {
            return false;
        }
        onCommit();
        mSearchString.clear();
        return true;
    case KEY_UP:
        if (!may_move)
        {
            return false;
        }
        selectPrevItem(false);
        // The direct call scrolls now; the flag has draw do it again once sorting and column
        // layout are settled.
        mNeedsScroll = true;
        scrollToShowSelected();
        return true;
    case KEY_DOWN:
        if (!may_move)
        {
            return false;
        }
        selectNextItem(false);
        mNeedsScroll = true;
        scrollToShowSelected();
        return true;
    case KEY_HOME:
    case KEY_END:
    case KEY_PAGE_UP:
    case KEY_PAGE_DOWN:
    {
        if (!may_move)
        {
            return false;
        }
        const std::int32_t first = getFirstSelectedIndex();
        if (key == KEY_HOME)
        {
            selectFirstItem();
        }
        else if (key == KEY_END)
        {
            selectNthItem(getItemCount() - 1);
        }
        else if (key == KEY_PAGE_UP)
        {
            // One row of the old page stays in view: from row 25 with a page of 10 the target is
            // 16. From row 3 the sum is -6, raised to 0 because selectNthItem rejects negative
            // indexes.
            selectNthItem(std::max(0, first + 1 - page));
        }
        else
        {
            selectNthItem(std::max(0, first + page - 1));
        }
        mNeedsScroll = true;
        scrollToShowSelected();
        keyboardCommit();
        return true;
    }
    case KEY_LEFT:
    case KEY_RIGHT:
    {
        if (!may_move)
        {
            return false;
        }
        QDScrollListItem* item = getFirstSelected();
        if (!item)
        {
            return false;
        }
        if (mSelectionType != ROW)
        {
            const std::int32_t step = key == KEY_LEFT ? -1 : 1;
            // In HEADER mode the lowest cell is 1, as -1 stands for the first column, so Right on
            // a row without a selected cell goes to 1; in CELL mode it goes to 0. The max around
            // the upper bound matters for a row with a single cell in HEADER mode, since
            // std::clamp needs the low bound not to exceed the high one.
            const std::int32_t lowest = mSelectionType == HEADER ? 1 : 0;
            const std::int32_t cell = std::clamp(item->getSelectedCell() + step, lowest,
                                                 std::max(item->getNumColumns() - 1, lowest));
            item->setSelectedCell(cell);
        }
        return true;
    }
    case KEY_BACKSPACE:
        mSearchTimer.reset();
        if (!mSearchString.empty())
        {
            mSearchString.pop_back();
        }
        // The shortened prefix is searched from the top again, so the selection can move back to
        // an earlier row. Once the prefix is empty there is nothing to search for, and only the
        // highlight is removed.
        if (!mSearchString.empty())
        {
            if (selectItemByPrefix(mSearchString, false))
            {
                mNeedsScroll = true;
                keyboardCommit();
            }
        }
        else if (QDScrollListItem* item = getFirstSelected())
        {
            clearSearchHighlight(item);
        }
        return false;
    default:
        return false;
    }
}

// Type-ahead: typed characters build up mSearchString, and each one selects the first row that
// starts with the whole of it. A pause longer than the timeout begins a new word. A character that
// leads to no match is not kept, so the next one is tried against the last prefix that worked.
// Printable characters return true even when nothing matches.
bool QDScrollListCtrl::handleUnicodeCharHere(std::uint32_t uni_char)
{
    if (uni_char < 0x20 || uni_char == 0x7f)
    {
        return false;
    }
    if (mSearchTimer.getElapsedTimeF32() > typeAheadTimeout())
    {
        mSearchString.clear();
    }
    const auto ch = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(uni_char)));
    const QDWString candidate = mSearchString + ch;
    if (selectItemByPrefix(candidate, false))
    {
        mNeedsScroll = true;
        mSearchString += ch;
        mSearchTimer.reset();
        keyboardCommit();
        return true;
    }
    // If "a" has matched and "a" is typed again, the candidate is "aa". When no row starts with
    // that, the loop below steps to the next row with "a"; an unmatched "ab" ends here with the
    // selection unchanged.
    const bool same_letter = std::all_of(candidate.begin(), candidate.end(),
                                         [&candidate](wchar_t c) { return c == candidate[0]; });
    if (!same_letter || mItemList.empty())
    {
        return true;
    }
    // Typing one letter again walks through the rows starting with it.
    const std::int32_t count = getItemCount();
    // This lookup also runs a pending sort, so the positions used in the loop are those on screen.
    std::int32_t start = getFirstSelectedIndex();
    if (start < 0)
    {
        start = 0;
    }
    const std::int32_t column = searchColumn();
    // Starts one past the selected row, wraps round and stops before reaching it again. With 5
    // rows and row 3 selected it tries 4, 0, 1 and 2; with a single row it does not run.
    for (std::int32_t i = (start + 1) % count; i != start; i = (i + 1) % count)
    {
        QDScrollListItem* item = mItemList[i];
        QDScrollListCell* cell = item->getColumn(column);
        if (!item->getEnabled() || !cell)
        {
            continue;
        }
        const QDWString text = utf8str_to_wstring(cell->getValue().asString());
        if (!text.empty() && std::towlower(static_cast<wint_t>(text[0])) == static_cast<wint_t>(ch))
        {
            selectItem(item, -1, true);
            mNeedsScroll = true;
            if (auto* text_cell = dynamic_cast<QDScrollListText*>(cell))
            {
                text_cell->highlightText(0, 1);
            }
            mSearchTimer.reset();
            keyboardCommit();
            break;
        }
    }
    return true;
}

void QDScrollListCtrl::setFocus(bool take_focus)
{
    if (!hasSelectedItem())
    {
        selectFirstItem();
    }
    QDUICtrl::setFocus(take_focus);
}

void QDScrollListCtrl::onFocusReceived()
{
    // Changes made before the focus arrived are dropped, so they don't set off a commit later.
    mSelectionChanged = false;
    QDUICtrl::onFocusReceived();
}

void QDScrollListCtrl::onFocusLost()
{
    if (hasMouseCapture())
    {
        gFocusMgr.setMouseCapture(nullptr);
    }
    // Typing after the focus comes back starts a new word, even within the timeout.
    mSearchString.clear();
    QDUICtrl::onFocusLost();
}

void QDScrollListCtrl::setEnabled(bool enabled)
{
    mCanSelect = enabled;
    setTabStop(enabled);
    if (mScrollbar)
    {
        // A disabled list can still be scrolled from the keyboard.
        mScrollbar->setTabStop(!enabled && mScrollbar->getPageSize() < mScrollbar->getDocSize());
    }
    QDUICtrl::setEnabled(enabled);
}

void QDScrollListCtrl::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    QDUICtrl::reshape(width, height, called_from_parent);
    updateLayout();
}

// Rebuilds the row area from the view's size, then fits the comment text, scroll bar and scroll
// position to it. It runs on each reshape and when rows are added or cleared. It ends with
// dirtyColumns because relative and dynamic widths are taken from mItemListRect, whose width
// changes when the bar comes or goes.
void QDScrollListCtrl::updateLayout()
{
    const std::int32_t heading = mDisplayColumnHeaders ? mHeadingHeight : 0;
    mItemListRect = QDRectBase<int>(mBorderThickness, getRect().getHeight() - mBorderThickness - heading,
                                    getRect().getWidth() - mBorderThickness, mBorderThickness);
    if (mCommentText)
    {
        mCommentText->setShape(mItemListRect, false);
        mCommentText->setVisible(mItemList.empty());
    }
    const std::int32_t page = getPageLines();
    // An area 200 pixels high holds 10 rows of 20 pixels without a bar; the 11th brings it in, and
    // the row area then gives up the bar's width.
    const bool needs_bar = mLineHeight * getItemCount() > mItemListRect.getHeight();
    if (mScrollbar)
    {
        const std::int32_t bar_width = scrollbarWidth();
        if (needs_bar)
        {
            mItemListRect.mRight -= bar_width;
        }
        const QDRectBase<int>& bar_rect = mScrollbar->getRect();
        mScrollbar->translate(getRect().getWidth() - mBorderThickness - bar_width - bar_rect.mLeft,
                              mItemListRect.mBottom - bar_rect.mBottom);
        // The bar also runs up beside the heading, so it is taller than the row area by that much.
        mScrollbar->reshape(bar_width, mItemListRect.getHeight() + heading, true);
        mScrollbar->setPageSize(page);
        mScrollbar->setDocSize(getItemCount());
        mScrollbar->setVisible(needs_bar);
    }
    setScrollPos(mScrollLines);
    dirtyColumns();
}

// Sets the height to what the rows need, capped by max_height and, if page lines are configured,
// by that many rows. With 30 rows of 20 pixels, a heading of 20, a border of 2, 8 page lines and a
// max_height of 400, the need of 624 is cut to 400 and then to 184. The width is kept.
void QDScrollListCtrl::fitContents(std::int32_t, std::int32_t max_height)
{
    const std::int32_t heading = mDisplayColumnHeaders ? mHeadingHeight : 0;
    std::int32_t height = std::min(max_height, heading + mLineHeight * getItemCount() + 2 * mBorderThickness);
    if (mPageLines > 0)
    {
        height = std::min(height, mPageLines * mLineHeight + 2 * mBorderThickness + heading);
    }
    reshape(getRect().getWidth(), std::max(height, 0), true);
}

// Measures the cells only when mColumnWidthsDirty is set, which dirtyColumns does; otherwise it
// adds up the widths stored in the columns. The saving counts because findSnapEdge calls this
// while an edge is being dragged. Callers often ignore the total and read each column's
// mMaxContentWidth, which this call brings up to date.
std::int32_t QDScrollListCtrl::calcMaxContentWidth()
{
    const QDFontGL* font = QDFontGL::getFontSansSerifSmall();
    std::int32_t total = 0;
    for (QDScrollListColumn* column : mColumnsIndexed)
    {
        if (!column)
        {
            continue;
        }
        if (mColumnWidthsDirty)
        {
            std::int32_t widest = 0;
            // Label text counts only for a column that has a header to show it; the cells below
            // can still make the column wider.
            if (column->mHeader && font)
            {
                widest = static_cast<std::int32_t>(font->getWidth(column->mLabel.getString())) +
                         mColumnPadding + 25;
            }
            for (QDScrollListItem* item : mItemList)
            {
                if (const QDScrollListCell* cell = item->getColumn(column->mIndex))
                {
                    const std::string text = cell->getValue().asString();
                    const std::int32_t width =
                        font ? static_cast<std::int32_t>(font->getWidth(text)) : cell->getContentWidth();
                    widest = std::max(widest, width + mColumnPadding + 10);
                }
            }
            column->mMaxContentWidth = widest;
        }
        total += column->mMaxContentWidth;
    }
    mColumnWidthsDirty = false;
    return total;
}

QDColor4 QDScrollListCtrl::typeAheadColor() const
{
    // Full strength until 70% of the timeout has passed, then fading out.
    const float timeout = typeAheadTimeout();
    const float fade_start = 0.7f * timeout;
    float alpha = 0.4f;
    // The two are equal when the timeout is 0, and the division below would then be by zero. The
    // color keeps its full alpha of 0.4 in that case.
    if (fade_start != timeout)
    {
        const float elapsed = mSearchTimer.getElapsedTimeF32();
        // With a timeout of 1 second the fade starts at 0.7. At 0.2 the formula gives about 1.07,
        // clamped to 0.4; at 0.85 it gives 0.2, and from 1 second on the result is 0.
        alpha = std::clamp(0.4f - 0.4f * (fade_start - elapsed) / (fade_start - timeout), 0.f, 0.4f);
    }
    return QDColor4(1.f, 1.f, 1.f, alpha);
}

// A configured mPageLines wins. Otherwise it is the number of whole rows that fit, 9 for 195
// pixels and rows of 20, and at least 1 so that a very low list still shows a row. Before any cell
// has given a line height, the row count stands in for it.
std::int32_t QDScrollListCtrl::getPageLines() const
{
    if (mPageLines > 0)
    {
        return mPageLines;
    }
    return mLineHeight > 0 ? std::max(mItemListRect.getHeight() / mLineHeight, 1)
                           : std::max(getItemCount(), 1);
}

void QDScrollListCtrl::setScrollPos(int pos)
{
    const std::int32_t last = std::max(getItemCount() - getPageLines(), 0);
    if (mScrollbar)
    {
        // Rows deleted since the last layout must not leave the bar scrolling past the end.
        mScrollbar->setDocSize(getItemCount());
        mScrollbar->setDocPos(pos);
        // The position is read back from the bar, which has the first say, and then held to the
        // list's own range: with 12 rows and a page of 10 the top row is at most 2. When all rows
        // fit, last is 0 and the list stays at the top.
        mScrollLines = std::clamp(mScrollbar->getDocPos(), 0, last);
        return;
    }
    mScrollLines = std::clamp(pos, 0, last);
}

void QDScrollListCtrl::scrollToShowSelected()
{
    // During a drag the rows must stay still; scrolling would put other rows under the pointer and
    // change what the drag selects.
    if (hasMouseCapture())
    {
        return;
    }
    const std::int32_t index = getFirstSelectedIndex();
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
        // Scrolls just far enough to make the row the last one on the page: row 12 with a page of
        // 10 gives 3, so rows 3 to 12 are shown. A row already on the page causes no scrolling.
        setScrollPos(index - page + 1);
    }
}

void QDScrollListCtrl::draw()
{
    QDLocalClipRect clip_control(getLocalRect());
    updateSort();
    updateColumns();
    if (mNeedsScroll)
    {
        scrollToShowSelected();
        mNeedsScroll = false;
    }
    const float alpha = QDViewDrawContext::getCurrentContext().mAlpha;
    // Multiplies the color's own alpha by that of the drawing context, so the list fades together
    // with whatever it is drawn in.
    auto faded = [alpha](const QDColor4& color)
    { return QDColor4(color.mV[0], color.mV[1], color.mV[2], color.mV[3] * alpha); };
    if (mBackgroundVisible)
    {
        const QDColor4 bg = getEnabled() ? mBgWriteableColor.get() : mBgReadOnlyColor.get();
        gl_rect_2d(0, getRect().getHeight(), getRect().getWidth(), 0, faded(bg), true);
    }
    if (mCommentText)
    {
        mCommentText->setVisible(mItemList.empty());
    }
    {
        QDGLSUIDefault gls_ui;
        QDLocalClipRect clip(mItemListRect);
        const std::int32_t page = getPageLines();
        // Stops at the page's end or the last row, whichever comes first: 12 rows, mScrollLines at
        // 5 and a page of 10 give 11. An empty list gives -1, so the loop is skipped.
        const std::int32_t last = std::min(getItemCount() - 1, mScrollLines + page - 1);
        std::int32_t top = mItemListRect.mTop;
        std::int32_t max_cells = 0;
        auto average = [](const QDColor4& a, const QDColor4& b)
        {
            return QDColor4((a.mV[0] + b.mV[0]) * 0.5f, (a.mV[1] + b.mV[1]) * 0.5f,
                            (a.mV[2] + b.mV[2]) * 0.5f, (a.mV[3] + b.mV[3]) * 0.5f);
        };
        for (std::int32_t i = mScrollLines; i <= last && mLineHeight > 0; ++i)
        {
            QDScrollListItem* item = mItemList[i];
            const QDRectBase<int> row(mItemListRect.mLeft, top, mItemListRect.mRight, top - mLineHeight);
            item->setRect(row);
            max_cells = std::max(max_cells, item->getNumColumns());
            QDColor4 bg(0.f, 0.f, 0.f, 0.f);
            QDColor4 selection(0.f, 0.f, 0.f, 0.f);
            QDColor4 fg = item->getEnabled() ? mFgUnselectedColor.get() : mFgDisabledColor.get();
            // The selection color is kept apart from bg and passed on separately, so a selected
            // row under the pointer carries both. A list that can't be selected from shows no
            // selection, although its rows keep their state.
            if (item->getSelected() && mCanSelect)
            {
                selection = item->getHighlighted() ? average(mBgSelectedColor.get(), mHighlightedColor.get())
                                                   : mBgSelectedColor.get();
                fg = item->getEnabled() ? mFgSelectedColor.get() : mFgDisabledColor.get();
            }
            // A row gets one background, in this order: hover, highlight, stripe. The read-only
            // color of a disabled row then replaces whichever was chosen.
            if (i == mMouseOverIndex && mCanSelect)
            {
                bg = item->getHighlighted() ? average(mHoveredColor.get(), mHighlightedColor.get())
                                            : mHoveredColor.get();
            }
            else if (item->getHighlighted())
            {
                bg = mHighlightedColor.get();
            }
            else if (mDrawStripes && i % 2 == 0 && max_cells >= 2)
            {
                // The test uses the row's number in the whole list, so a stripe stays with its row
                // when the list scrolls. Stripes begin only once a row with at least two cells has
                // come up in this pass.
                bg = mBgStripeColor.get();
            }
            if (!item->getEnabled())
            {
                bg = mBgReadOnlyColor.get();
            }
            item->draw(row, faded(fg), faded(bg), faded(selection), faded(typeAheadColor()), mColumnPadding);
            top -= mLineHeight;
        }
    }
    if (mBorder)
    {
        mBorder->setKeyboardFocusHighlight(hasFocus());
    }
    // Drawn after the rows and outside their clip rectangle, so headers, border and scroll bar are
    // not cut off at the row area.
    QDUICtrl::draw();
}
