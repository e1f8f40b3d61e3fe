#include "qdscrolllistcolumn.h"

#include "qdscrolllistctrl.h"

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
    if (isStatic() && mScrollList)
    {
        mScrollList->updateStaticColumnWidth(this, width);
    }
    mWidth = width;
}
