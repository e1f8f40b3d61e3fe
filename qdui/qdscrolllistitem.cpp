/*
 * Keeps one row of a scroll list and draws it. setNumColumns has to come before setColumn, which
 * refuses an index without a slot. The row deletes a cell when it is replaced, when its slot is
 * cut off or when the row itself goes. A slot may hold null, and drawing and copying cope with
 * that.
 */
#include "qdscrolllistitem.h"

#include "qdfontgl.h"
#include "qdrender2dutils.h"

QDScrollListItem::Params::Params()
{
    addSynonym(value, "id");
    addSynonym(columns, "column");
}

QDScrollListItem::QDScrollListItem(const Params& p)
    : mEnabled(p.enabled()), mUserdata(p.userdata()), mItemValue(p.value()), mItemAltValue(p.alt_value())
{
}

QDScrollListItem::~QDScrollListItem()
{
    for (QDScrollListCell* cell : mColumns)
    {
        delete cell;
    }
}

QDUUID QDScrollListItem::getUUID() const
{
    // QDSimpleXUIParser stores a QDSD parameter as a string, so a string in UUID form has to be
    // accepted as well. Other values yield a default-constructed QDUUID.
    if (mItemValue.isUUID())
    {
        return mItemValue.asUUID();
    }
    if (mItemValue.isString() && QDUUID::validate(mItemValue.asString()))
    {
        return QDUUID(mItemValue.asString());
    }
    return QDUUID();
}

void QDScrollListItem::setColumn(std::int32_t column, QDScrollListCell* cell)
{
    if (column < 0 || column >= getNumColumns())
    {
        // The list sizes the row to its columns before filling it.
        QD_LOG_ERROR() << "QDScrollListItem::setColumn: bad column: " << column;
        return;
    }
    delete mColumns[column];
    mColumns[column] = cell;
}

void QDScrollListItem::setNumColumns(std::int32_t columns)
{
    const std::int32_t previous = getNumColumns();
    // The vector holds bare pointers, so cells past the new end are deleted before resize drops
    // them: going from 5 to 3 deletes cells 3 and 4. Growing adds null slots.
    for (std::int32_t i = columns; i < previous; ++i)
    {
        delete mColumns[i];
    }
    mColumns.resize(static_cast<std::size_t>(std::max(columns, 0)), nullptr);
}

QDScrollListCell* QDScrollListItem::getColumn(std::int32_t index) const
{
    if (index < 0 || index >= getNumColumns())
    {
        return nullptr;
    }
    return mColumns[index];
}

void QDScrollListItem::draw(const QDRectBase<int>& rect, const QDColor4& fg_color, const QDColor4& bg_color,
                            const QDColor4& select_color, const QDColor4& highlight_color,
                            std::int32_t column_padding)
{
    // Fully transparent fills are skipped: they would change nothing.
    if (mSelectedColumn < 0 && mSelected)
    {
        if (select_color.mV[3] > 0.f)
        {
            gl_rect_2d(rect.mLeft, rect.mTop, rect.mRight, rect.mBottom, select_color, true);
        }
    }
    else if (mHoverColumn < 0 && bg_color.mV[3] > 0.f)
    {
        gl_rect_2d(rect.mLeft, rect.mTop, rect.mRight, rect.mBottom, bg_color, true);
    }
    // Cells run from the row's left edge: with mLeft 10, widths 50 and 30 and padding 5 they start
    // at 10 and 65. A skipped cell takes up neither width nor padding.
    std::int32_t x = rect.mLeft;
    for (std::size_t k = 0; k < mColumns.size(); ++k)
    {
        const QDScrollListCell* cell = mColumns[k];
        if (!cell || cell->getWidth() < 0 || !cell->getVisible())
        {
            continue;
        }
        QDRender2D::pushMatrix();
        // Moves the origin to the cell's lower left corner, so the fills below start at 0; the pop
        // keeps offsets from adding up.
        QDRender2D::translate(static_cast<float>(x), static_cast<float>(rect.mBottom));
        const auto index = static_cast<std::int32_t>(k);
        // Tested before hover, so a cell that is both shows the selection colour.
        if (index == mSelectedColumn)
        {
            gl_rect_2d(0, cell->getHeight(), cell->getWidth(), 0, select_color, true);
        }
        else if (index == mHoverColumn)
        {
            gl_rect_2d(0, cell->getHeight(), cell->getWidth(), 0, bg_color, true);
        }
        cell->draw(fg_color, highlight_color);
        QDRender2D::popMatrix();
        x += cell->getWidth() + column_padding;
    }
}

std::string QDScrollListItem::getContentsCSV() const
{
    std::string text;
    for (std::size_t i = 0; i < mColumns.size(); ++i)
    {
        // The separator depends on the index alone, so an empty slot keeps its place: "a", null,
        // "c" gives "a, , c".
        if (i > 0)
        {
            text += ", ";
        }
        if (mColumns[i])
        {
            text += mColumns[i]->getValue().asString();
        }
    }
    return text;
}
