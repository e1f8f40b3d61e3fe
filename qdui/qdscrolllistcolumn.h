#ifndef QD_QDSCROLLLISTCOLUMN_H
#define QD_QDSCROLLLISTCOLUMN_H

#include <cstdint>
#include <string>

#include "qdinitparam.h"
#include "qduistring.h"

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
        Ignored image{"image"};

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

private:
    std::int32_t mWidth = 0;
};

#endif
