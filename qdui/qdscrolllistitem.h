#ifndef QD_QDSCROLLLISTITEM_H
#define QD_QDSCROLLLISTITEM_H

#include <cstdint>
#include <string>
#include <vector>

#include "qdrect.h"
#include "qdscrolllistcell.h"
#include "qduuid.h"

// One row of a scroll list: a cell per column, a value by which the list
// finds and selects it, and the row's selection state. Owns its cells.
class QDScrollListItem
{
public:
    struct Params : public QDInitParam::Block<Params>
    {
        Optional<bool> enabled{"enabled", true};
        Optional<void*> userdata{""};
        Optional<QDSD> value{"value"};
        Optional<QDSD> alt_value{"alt_value"};
        Multiple<QDScrollListCell::Params> columns{"columns"};
        Ignored name{"name"};
        Ignored type{"type"};
        Ignored length{"length"};

        Params();
    };

    explicit QDScrollListItem(const Params& p);
    virtual ~QDScrollListItem();
    QDScrollListItem(const QDScrollListItem&) = delete;
    QDScrollListItem& operator=(const QDScrollListItem&) = delete;

    virtual QDUUID getUUID() const;
    // The selection colour fills the row, or only the selected cell when one
    // is; the background fills the row, or only the hovered cell.
    virtual void draw(const QDRectBase<int>& rect, const QDColor4& fg_color, const QDColor4& bg_color,
                      const QDColor4& select_color, const QDColor4& highlight_color,
                      std::int32_t column_padding);

    void setSelected(bool selected)
    {
        mSelected = selected;
        mSelectedColumn = -1;
    }
    bool getSelected() const { return mSelected; }
    void setHighlighted(bool highlighted)
    {
        mHighlighted = highlighted;
        mHoverColumn = -1;
    }
    bool getHighlighted() const { return mHighlighted; }
    void setSelectedCell(std::int32_t cell) { mSelectedColumn = cell; }
    std::int32_t getSelectedCell() const { return mSelectedColumn; }
    void setHoverCell(std::int32_t cell) { mHoverColumn = cell; }
    std::int32_t getHoverCell() const { return mHoverColumn; }
    // The cells' values joined by ", ": what copying the row gives.
    std::string getContentsCSV() const;
    void setEnabled(bool enabled) { mEnabled = enabled; }
    bool getEnabled() const { return mEnabled; }
    void setUserdata(void* userdata) { mUserdata = userdata; }
    void* getUserdata() const { return mUserdata; }
    const QDSD& getValue() const { return mItemValue; }
    void setValue(const QDSD& value) { mItemValue = value; }
    const QDSD& getAltValue() const { return mItemAltValue; }
    void setAltValue(const QDSD& value) { mItemAltValue = value; }

    // Replaces and deletes the cell there; an index outside the row is a
    // programming error.
    void setColumn(std::int32_t column, QDScrollListCell* cell);
    void setNumColumns(std::int32_t columns);
    std::int32_t getNumColumns() const { return static_cast<std::int32_t>(mColumns.size()); }
    QDScrollListCell* getColumn(std::int32_t index) const;

    void setRect(const QDRectBase<int>& rect) { mRectangle = rect; }
    const QDRectBase<int>& getRect() const { return mRectangle; }

private:
    bool mSelected = false;
    bool mHighlighted = false;
    std::int32_t mHoverColumn = -1;
    std::int32_t mSelectedColumn = -1;
    bool mEnabled;
    void* mUserdata;
    QDSD mItemValue;
    QDSD mItemAltValue;
    std::vector<QDScrollListCell*> mColumns;
    QDRectBase<int> mRectangle;
};

#endif
