#ifndef QD_QDSCROLLLISTCOLUMN_H
#define QD_QDSCROLLLISTCOLUMN_H

#include <cstdint>
#include <string>

#include "qdbutton.h"
#include "qdinitparam.h"
#include "qduistring.h"

class QDResizeBar;
class QDScrollColumnHeader;
class QDScrollListCtrl;

// One column of a scroll list: its name, header text, width rule and the
// direction its header sorts in first.
class QDScrollListColumn
{
public:
    enum e_sort_direction
    {
        DESCENDING = 0,
        ASCENDING = 1
    };

    struct Params : public QDInitParam::Block<Params>
    {
        Optional<std::string> name{"name"};
        Optional<std::string> tool_tip{"tool_tip"};
        Optional<std::string> sort_column{"sort_column"};
        Optional<std::string> sort_direction{"sort_direction", "descending"};
        Optional<bool> sort_ascending{"sort_ascending", true};
        // Width rule: fixed pixels, a fraction of the row area, or a share of
        // what the others leave. None given means a share.
        Optional<bool> dynamic_width{"dynamic_width", false};
        Optional<std::int32_t> width{"width", 0};
        Optional<float> relative_width{"relative_width", -1.f};
        Optional<std::string> label{"label"};
        Optional<std::string> halign{"halign", "left"};
        Optional<QDUIImage*> image{"image"};

        Params();
    };

    QDScrollListColumn(const Params& p, QDScrollListCtrl* parent);

    bool isStatic() const { return !mDynamicWidth && mRelativeWidth <= 0.f; }
    // Static widths are summed by the list, so it hears of every change.
    void setWidth(std::int32_t width);
    std::int32_t getWidth() const { return mWidth; }

    std::string mName;
    std::string mSortColumn;
    e_sort_direction mSortDirection;
    QDUIString mLabel;
    float mRelativeWidth;
    bool mDynamicWidth;
    std::int32_t mMaxContentWidth = 0;
    std::int32_t mIndex = -1;
    QDScrollListCtrl* mScrollList;
    QDScrollColumnHeader* mHeader = nullptr;

private:
    std::int32_t mWidth = 0;
};

// The button above a column: a click sorts by the column, an arrow shows the
// sort direction, and a bar on its right edge lets the user trade width with
// the columns to its right.
class QDScrollColumnHeader : public QDButton
{
public:
    static constexpr std::int32_t MIN_COLUMN_WIDTH = 20;

    struct Params : public QDInitParam::Block<Params, QDButton::Params>
    {
        Mandatory<QDScrollListColumn*> column{"", nullptr};
        Params();
    };

    explicit QDScrollColumnHeader(const Params& p);

    bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) override;
    // While the resize bar drags the right edge: snaps it to the column's
    // content width, or to where the next column would fit its content.
    QDView* findSnapEdge(std::int32_t& new_edge_val, const QDCoordGL& mouse_dir, ESnapEdge snap_edge,
                         ESnapType snap_type, std::int32_t threshold, std::int32_t padding = 0) override;
    void draw() override;
    void handleReshape(const QDRectBase<int>& new_rect, bool by_user) override;

    bool canResize() const;
    void setHasResizableElement(bool resizable);
    bool getHasResizableElement() const { return mHasResizableElement; }
    // Enables every resizable header's bar but the last, so that each enabled
    // bar has a resizable column to its right.
    void updateResizeBars();
    QDResizeBar* getResizeBar() const { return mResizeBar; }
    QDScrollListColumn* getColumn() const { return mColumn; }

private:
    void onClick();

    QDScrollListColumn* mColumn;
    QDResizeBar* mResizeBar = nullptr;
    bool mHasResizableElement = false;
};

#endif
