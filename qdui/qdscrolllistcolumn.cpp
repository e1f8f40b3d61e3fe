/*
 * Models one list column's width rule and sort preference, and runs the header button through
 * which a user acts on that column. Width changes go through setWidth, which keeps the owning
 * list's total of static widths in step. The header turns clicks into sort requests and edge drags
 * into width traded with resizable columns to its right, then has the list lay its columns out
 * again. Column, header and list refer to one another by raw pointer, so the header tests the
 * column and list links before it uses them.
 */
#include "qdscrolllistcolumn.h"

#include <algorithm>
#include <cstdlib>

#include "qdresizebar.h"
#include "qdscrolllistctrl.h"
#include "qduictrlfactory.h"

QDScrollListColumn::Params::Params()
{
    addSynonym(sort_column, "sort");
    addSynonym(relative_width, "relwidth");
}

QDScrollListColumn::QDScrollListColumn(const Params& p, QDScrollListCtrl* parent)
    : mName(p.name()), mSortColumn(p.sort_column()),
      mSortDirection(p.sort_direction() == "ascending" ? ASCENDING : DESCENDING),
      mRelativeWidth(p.relative_width.isProvided() ? p.relative_width() : -1.f),
      mDynamicWidth(p.dynamic_width() || (!p.width.isProvided() && !p.relative_width.isProvided())),
      mScrollList(parent)
{
    // An explicit sort_ascending beats sort_direction. Its default of true is not consulted, so a
    // column that gives neither starts as DESCENDING.
    if (p.sort_ascending.isProvided())
    {
        mSortDirection = p.sort_ascending() ? ASCENDING : DESCENDING;
    }
    mLabel.assign(p.label());
    if (!mDynamicWidth && mRelativeWidth <= 0.f)
    {
        setWidth(p.width());
    }
}

void QDScrollListColumn::setWidth(std::int32_t width)
{
    // The list must hear of the change before mWidth is overwritten, because
    // updateStaticColumnWidth reads the old width through getWidth() to work out the difference.
    if (isStatic() && mScrollList)
    {
        mScrollList->updateStaticColumnWidth(this, width);
    }
    mWidth = width;
}

namespace
{
// Headers take their defaults from the "scroll_column_header" template.
struct ColumnHeaderTemplate
{
    ColumnHeaderTemplate()
    {
        QDUICtrlFactory::registerWidget(typeid(QDScrollColumnHeader), typeid(QDScrollColumnHeader::Params),
                                        "scroll_column_header");
    }
} sRegisterColumnHeader;

constexpr std::int32_t MAX_SNAP_THRESHOLD = 10;
} // namespace

QDScrollColumnHeader::Params::Params() = default;

QDScrollColumnHeader::QDScrollColumnHeader(const Params& p) : QDButton(p), mColumn(p.column())
{
    setClickedCallback([this](QDUICtrl*, const QDSD&) { onClick(); });
    QDResizeBar::Params bar;
    bar.name = "resizebar";
    bar.resizing_view = this;
    bar.side = QDResizeBar::RIGHT;
    bar.min_size = MIN_COLUMN_WIDTH;
    bar.rect = QDRectBase<int>(getRect().getWidth() - 3, getRect().getHeight(), getRect().getWidth(), 0);
    // Starts disabled; updateResizeBars switches it on once it has counted which columns can trade
    // width.
    bar.enabled = false;
    mResizeBar = QDUICtrlFactory::create<QDResizeBar>(bar);
    if (mResizeBar)
    {
        addChild(mResizeBar);
    }
}

void QDScrollColumnHeader::onClick()
{
    if (mColumn && mColumn->mScrollList)
    {
        mColumn->mScrollList->onClickColumn(mColumn);
    }
}

bool QDScrollColumnHeader::canResize() const
{
    return getVisible() && (mHasResizableElement || (mColumn && mColumn->mDynamicWidth));
}

void QDScrollColumnHeader::setHasResizableElement(bool resizable)
{
    if (resizable != mHasResizableElement)
    {
        if (mColumn && mColumn->mScrollList)
        {
            mColumn->mScrollList->dirtyColumns();
        }
        mHasResizableElement = resizable;
    }
}

// A double click on the bar of a resizable header fits the column to its widest content. Elsewhere
// on the header it goes to onClick, just like a single click.
bool QDScrollColumnHeader::handleDoubleClick(std::int32_t x, std::int32_t y, MASK)
{
    const QDRectBase<int> bar = mResizeBar ? mResizeBar->getRect() : QDRectBase<int>();
    if (canResize() && mColumn && mColumn->mScrollList && x >= bar.mLeft && x < bar.mRight &&
        y >= bar.mBottom && y < bar.mTop)
    {
        mColumn->mScrollList->calcMaxContentWidth();
        QDRectBase<int> rect = getRect();
        rect.mRight = rect.mLeft + mColumn->mMaxContentWidth;
        setShape(rect, true);
    }
    else
    {
        onClick();
    }
    return true;
}

QDView* QDScrollColumnHeader::findSnapEdge(std::int32_t& new_edge_val, const QDCoordGL& mouse_dir, ESnapEdge,
                                           ESnapType, std::int32_t threshold, std::int32_t)
{
    QDScrollListCtrl* list = mColumn ? mColumn->mScrollList : nullptr;
    if (!list)
    {
        return this;
    }
    threshold = std::min(threshold, MAX_SNAP_THRESHOLD);
    const QDRectBase<int> snap_rect = getSnapRect();
    list->calcMaxContentWidth();

    std::int32_t delta = mColumn->mMaxContentWidth - snap_rect.getWidth();
    // Snaps only when the target is near and the mouse moves towards it. With the header spanning
    // 100 to 180, a content width of 86 and a threshold of 10, delta is 6, so a move to the right
    // puts the edge at 186.
    if (std::abs(delta) <= threshold && delta * mouse_dir.mX > 0)
    {
        new_edge_val = snap_rect.mLeft + mColumn->mMaxContentWidth;
        return this;
    }
    QDScrollListColumn* next = nullptr;
    for (std::int32_t i = mColumn->mIndex + 1; i < list->getNumColumns(); ++i)
    {
        QDScrollListColumn* column = list->getColumn(i);
        if (column && column->mHeader)
        {
            next = column;
            break;
        }
    }
    if (next)
    {
        // The next column's right edge stays put, so its ideal left edge is that edge minus its
        // content width. With 300, 125 and this edge at 180, the target is 175 and delta is -5,
        // reached by dragging left.
        delta = (next->mHeader->getSnapRect().mRight - next->mMaxContentWidth) - snap_rect.mRight;
        if (std::abs(delta) <= threshold && delta * mouse_dir.mX > 0)
        {
            new_edge_val = snap_rect.mRight + delta;
        }
    }
    return this;
}

void QDScrollColumnHeader::draw()
{
    QDScrollListCtrl* list = mColumn ? mColumn->mScrollList : nullptr;
    bool show_arrow = false;
    if (list && !mColumn->mLabel.empty() && list->isSorted())
    {
        const std::string sort_name = list->getSortColumnName();
        show_arrow = sort_name == mColumn->mSortColumn || sort_name == mColumn->mName;
    }
    if (show_arrow)
    {
        const bool ascending = list->getSortColumns().empty() || list->getSortColumns().back().second;
        setImageOverlay(ascending ? "up_arrow.tga" : "down_arrow.tga", QDFontGL::RIGHT, QDColor4::white);
    }
    else
    {
        setImageOverlay(QDUUID::null, QDFontGL::HCENTER, QDColor4::white);
    }
    QDButton::draw();
}

void QDScrollColumnHeader::handleReshape(const QDRectBase<int>& new_rect, bool)
{
    QDScrollListCtrl* list = mColumn ? mColumn->mScrollList : nullptr;
    if (!list)
    {
        return;
    }
    std::int32_t delta = new_rect.getWidth() - getRect().getWidth();
    if (delta == 0)
    {
        return;
    }
    const std::int32_t area = list->getItemListRect().getWidth();
    auto set_width = [area](QDScrollListColumn* column, std::int32_t width)
    {
        column->setWidth(width);
        if (column->mRelativeWidth > 0.f && area > 0)
        {
            column->mRelativeWidth = static_cast<float>(width) / static_cast<float>(area);
        }
    };
    // When growing, remaining is the width still to be found, as a negative number. Growing by 50
    // starts at -50; a neighbour 40 wide gives 20 and stops at the minimum, leaving -30; the next,
    // 100 wide, gives 30 and ends at 70. When shrinking, the first resizable neighbour with a
    // width takes it all.
    std::int32_t remaining = -delta;
    for (std::int32_t i = mColumn->mIndex + 1; i < list->getNumColumns(); ++i)
    {
        QDScrollListColumn* column = list->getColumn(i);
        if (!column || !column->mHeader || !column->mHeader->canResize())
        {
            continue;
        }
        const std::int32_t width = column->getWidth();
        if (delta < 0)
        {
            if (width > 0)
            {
                set_width(column, width + remaining);
                break;
            }
            continue;
        }
        const std::int32_t missing = -remaining;
        remaining += std::max(width - MIN_COLUMN_WIDTH, 0);
        if (width > 0)
        {
            set_width(column, width - std::min(width - MIN_COLUMN_WIDTH, missing));
        }
        if (remaining >= 0)
        {
            break;
        }
    }
    if (delta > 0)
    {
        // Whatever the neighbours could not supply is taken off the growth: if 30 of 50 pixels are
        // missing, the column grows by 20.
        delta += std::min(remaining, 0);
    }
    set_width(mColumn, getRect().getWidth() + delta - list->getColumnPadding());
    list->updateColumns(true);
}

void QDScrollColumnHeader::updateResizeBars()
{
    QDScrollListCtrl* list = mColumn ? mColumn->mScrollList : nullptr;
    if (!list)
    {
        return;
    }
    std::int32_t resizable = 0;
    for (std::int32_t i = 0; i < list->getNumColumns(); ++i)
    {
        QDScrollListColumn* column = list->getColumn(i);
        if (column && column->mHeader && column->mHeader->canResize())
        {
            ++resizable;
        }
    }
    std::int32_t enabled = 0;
    for (std::int32_t i = 0; i < list->getNumColumns(); ++i)
    {
        QDScrollListColumn* column = list->getColumn(i);
        if (!column || !column->mHeader || !column->mHeader->mResizeBar)
        {
            continue;
        }
        // With three resizable headers the first two bars are enabled; with only one, none is, as
        // it has nothing to trade with.
        const bool enable = resizable >= 2 && column->mHeader->canResize() && enabled < resizable - 1;
        column->mHeader->mResizeBar->setEnabled(enable);
        enabled += enable ? 1 : 0;
    }
}
