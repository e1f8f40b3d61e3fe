/*
 * Declares a bar that resizes a separate view, given by pointer, along one side. The limits, the
 * snapping switches and the listener can be changed at any time and are read on the next mouse
 * event. The drag state lives in the screen coordinates below, which a press resets before any
 * captured hover uses them.
 */
#ifndef QD_QDRESIZEBAR_H
#define QD_QDRESIZEBAR_H

#include <cstdint>
#include <functional>
#include <limits>

#include "qdview.h"

// An invisible strip along one side of a view that moves that side when
// dragged, keeping the size within limits.
class QDResizeBar : public QDView
{
public:
    // The numbers are the values of the side parameter and are also cast straight to
    // QDView::ESnapEdge, so they must stay in step with that enum.
    enum Side
    {
        LEFT = 0,
        TOP = 1,
        RIGHT = 2,
        BOTTOM = 3
    };

    struct Params : public QDInitParam::Block<Params, QDView::Params>
    {
        Mandatory<QDView*> resizing_view{"resizing_view", nullptr};
        Mandatory<std::int32_t> side{"side", LEFT};
        // Set from code only.
        Optional<std::int32_t> min_size{"", 0};
        Optional<std::int32_t> max_size{"max_size", std::numeric_limits<std::int32_t>::max()};
        Optional<bool> snapping_enabled{"snapping_enabled", true};
        Optional<bool> allow_double_click_snapping{"allow_double_click_snapping", true};
        Params();
    };

    using listener_t = std::function<void(void*)>;

    explicit QDResizeBar(const Params& p);

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;

    // Stores the limits without resizing the view; they apply from the next drag or double click.
    void setResizeLimits(std::int32_t min_size, std::int32_t max_size)
    {
        mMinSize = min_size;
        mMaxSize = max_size;
    }
    void setResizeListener(listener_t listener) { mResizeListener = std::move(listener); }
    void setEnableSnapping(bool enable) { mSnappingEnabled = enable; }
    void setAllowDoubleClickSnapping(bool allow) { mAllowDoubleClickSnapping = allow; }
    Side getSide() const { return mSide; }
    std::int32_t getMinSize() const { return mMinSize; }
    std::int32_t getMaxSize() const { return mMaxSize; }

    // The bar's follows flags for a side.
    static std::uint32_t followsForSide(Side side);

private:
    // Equal limits, such as 200 and 200, leave nothing to drag and switch the bar off.
    bool canResize() const { return getEnabled() && mMinSize < mMaxSize; }
    std::int32_t clampSize(std::int32_t v) const;
    std::int32_t* movingEdge(QDRectBase<int>& rect) const;
    void finishHover();

    // Anchor of the drag: the screen point that matches the edge's current position.
    std::int32_t mDragLastScreenX = 0;
    std::int32_t mDragLastScreenY = 0;
    std::int32_t mLastMouseScreenX = 0;
    std::int32_t mLastMouseScreenY = 0;
    // Last non-zero step on each axis, passed to the snap search as direction.
    std::int32_t mLastMouseDirX = 0;
    std::int32_t mLastMouseDirY = 0;
    std::int32_t mMinSize;
    std::int32_t mMaxSize;
    Side mSide;
    bool mSnappingEnabled;
    bool mAllowDoubleClickSnapping;
    // Not owned. Hover and double click test it for null before use.
    QDView* mResizingView;
    listener_t mResizeListener;
};

#endif
