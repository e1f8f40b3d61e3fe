/*
 * Turns mouse drags on a strip into size changes of another view, mResizingView. A press captures
 * the mouse and stores a screen anchor; each captured hover then measures the distance from that
 * anchor, clamps the new size, tries to snap the moving edge, applies the shape and advances the
 * anchor by what the edge really moved. A double click goes the other way round: it snaps first
 * and clamps afterwards. Coordinates grow to the right and upwards, so the top and bottom sides
 * use opposite signs for the height.
 */
#include "qdresizebar.h"

#include "qdfloater.h"
#include "qdfocusmgr.h"
#include "qduicursor.h"

QDResizeBar::Params::Params()
{
    name = "resize_bar";
}

// The bar sticks to its own side and to both neighbouring sides, so it stretches with the length
// of the side it sits on. A left bar keeps to the left edge and follows top and bottom.
std::uint32_t QDResizeBar::followsForSide(Side side)
{
    switch (side)
    {
    case LEFT:
        return FOLLOWS_LEFT | FOLLOWS_TOP | FOLLOWS_BOTTOM;
    case TOP:
        return FOLLOWS_LEFT | FOLLOWS_RIGHT | FOLLOWS_TOP;
    case RIGHT:
        return FOLLOWS_RIGHT | FOLLOWS_TOP | FOLLOWS_BOTTOM;
    case BOTTOM:
        return FOLLOWS_LEFT | FOLLOWS_RIGHT | FOLLOWS_BOTTOM;
    }
    return FOLLOWS_NONE;
}

namespace
{

// Checks the raw number before the cast, since the switches over the side expect one of the four
// enumerators. A value such as 7 is logged and becomes LEFT.
QDResizeBar::Side sideFromValue(std::int32_t value)
{
    if (value < QDResizeBar::LEFT || value > QDResizeBar::BOTTOM)
    {
        QD_LOG_WARN() << "Resize bar side " << value << " is none of 0 to 3; using the left side";
        return QDResizeBar::LEFT;
    }
    return static_cast<QDResizeBar::Side>(value);
}

} // namespace

QDResizeBar::QDResizeBar(const Params& p)
    : QDView(p), mMinSize(p.min_size()), mMaxSize(p.max_size()), mSide(sideFromValue(p.side())),
      mSnappingEnabled(p.snapping_enabled()), mAllowDoubleClickSnapping(p.allow_double_click_snapping()),
      mResizingView(p.resizing_view())
{
    setFollows(followsForSide(mSide));
}

// With limits of 100 and 400, a size of 90 becomes 100, 450 becomes 400 and 250 stays.
std::int32_t QDResizeBar::clampSize(std::int32_t v) const
{
    if (v < mMinSize)
    {
        return mMinSize;
    }
    return v < mMaxSize ? v : mMaxSize;
}

// Leaves the press unhandled while the bar is disabled or its limits leave no room. The anchor is
// kept in screen coordinates because the bar can move along with the edge during the drag, which
// would shift local coordinates under a resting mouse.
bool QDResizeBar::handleMouseDown(std::int32_t x, std::int32_t y, MASK)
{
    if (!canResize())
    {
        return false;
    }
    gFocusMgr.setMouseCapture(this);
    localPointToScreen(x, y, &mDragLastScreenX, &mDragLastScreenY);
    mLastMouseScreenX = mDragLastScreenX;
    mLastMouseScreenY = mDragLastScreenY;
    return true;
}

// The event counts as handled even if no drag was going on.
bool QDResizeBar::handleMouseUp(std::int32_t, std::int32_t, MASK)
{
    if (hasMouseCapture())
    {
        gFocusMgr.setMouseCapture(nullptr);
    }
    return true;
}

// Common end of every hover, dragging or not: the listener is called even when no size changed, so
// it can't take the call as proof of a resize.
void QDResizeBar::finishHover()
{
    if (canResize())
    {
        qdSetUICursor(mSide == LEFT || mSide == RIGHT ? UI_CURSOR_SIZEWE : UI_CURSOR_SIZENS);
    }
    if (mResizeListener)
    {
        mResizeListener(nullptr);
    }
}

bool QDResizeBar::handleHover(std::int32_t x, std::int32_t y, MASK)
{
    if (!hasMouseCapture())
    {
        finishHover();
        return true;
    }

    std::int32_t sx = 0;
    std::int32_t sy = 0;
    localPointToScreen(x, y, &sx, &sy);
    // Distance from the anchor, not from the previous hover, so movement the edge has not followed
    // yet is still included.
    const std::int32_t dx = sx - mDragLastScreenX;
    const std::int32_t dy = sy - mDragLastScreenY;
    // The last direction holds while the mouse pauses.
    if (sx != mLastMouseScreenX)
    {
        mLastMouseDirX = sx - mLastMouseScreenX;
    }
    if (sy != mLastMouseScreenY)
    {
        mLastMouseDirY = sy - mLastMouseScreenY;
    }
    mLastMouseScreenX = sx;
    mLastMouseScreenY = sy;

    QDView* root = getRootView();
    // Outside the root view the resize pauses but the anchor stays, so the whole distance is
    // applied once the mouse comes back.
    const bool inside = sx >= 0 && sy >= 0 && sx < root->getWidth() && sy < root->getHeight();
    if (inside && mResizingView)
    {
        const std::int32_t width = mResizingView->getWidth();
        const std::int32_t height = mResizingView->getHeight();
        const QDRectBase<int> orig = mResizingView->getRect();
        QDRectBase<int> rect = orig;
        std::int32_t new_width = width;
        std::int32_t new_height = height;
        std::int32_t requested = 0;
        // requested is the distance the dragged edge should travel after clamping. Left side with
        // width 200, minimum 100 and dx 150: the width becomes 100 and requested 100, not 150.
        // Both vertical edges are shifted here and the right one is set again below.
        switch (mSide)
        {
        case LEFT:
            new_width = clampSize(width - dx);
            requested = width - new_width;
            rect.mLeft += requested;
            rect.mRight += requested;
            break;
        case TOP:
            new_height = clampSize(height + dy);
            requested = new_height - height;
            break;
        case RIGHT:
            new_width = clampSize(width + dx);
            requested = new_width - width;
            break;
        case BOTTOM:
            new_height = clampSize(height - dy);
            requested = height - new_height;
            rect.mBottom += requested;
            rect.mTop += requested;
            break;
        }

        // The parent hears the clamped size before snapping and before the shape is applied, so
        // the final size can still differ from this message.
        QDSD info;
        info["action"] = "resize";
        info["view_name"] = mResizingView->getName();
        info["new_height"] = new_height;
        info["new_width"] = new_width;
        notifyParent(info);

        // Rebuilds the far edges from the size. For a left drag this puts the right edge back
        // where it was: left 0 moved to 100, plus width 100, gives 200 again.
        rect.mTop = rect.mBottom + new_height;
        rect.mRight = rect.mLeft + new_width;
        // The view gets the proposed rectangle directly for the snap search.
        mResizingView->setRect(rect);
        QDView* snap_view = nullptr;
        if (mSnappingEnabled)
        {
            const QDCoordGL dir(mLastMouseDirX, mLastMouseDirY);
            const std::int32_t margin = qdFloaterSettingS32("SnapMargin", 0);
            // The pointer leads into the local rect, so an edge moved by the snap search ends up
            // in the shape applied below.
            std::int32_t* edge = movingEdge(rect);
            snap_view = mResizingView->findSnapEdge(*edge, dir, static_cast<QDView::ESnapEdge>(mSide),
                                                    QDView::SNAP_PARENT_AND_SIBLINGS, margin, 0);
        }
        // Stays null when snapping is off, which replaces a snap target set earlier.
        mResizingView->setSnappedTo(snap_view);
        // The old rectangle goes back first so that setShape starts from the real former geometry
        // and not from the proposal.
        mResizingView->setRect(orig);
        mResizingView->setShape(rect, true);

        // Only the dragged edge may move, whatever the view did to itself.
        const QDRectBase<int> actual = mResizingView->getRect();
        QDRectBase<int> edge_only = orig;
        std::int32_t moved = 0;
        switch (mSide)
        {
        case LEFT:
            edge_only.mLeft = actual.mLeft;
            moved = actual.mLeft - orig.mLeft;
            break;
        case TOP:
            edge_only.mTop = actual.mTop;
            moved = actual.mTop - orig.mTop;
            break;
        case RIGHT:
            edge_only.mRight = actual.mRight;
            moved = actual.mRight - orig.mRight;
            break;
        case BOTTOM:
            edge_only.mBottom = actual.mBottom;
            moved = actual.mBottom - orig.mBottom;
            break;
        }
        // A snap or the view's own adjustments made the edge travel another distance than asked
        // for. With requested 10 and moved 14, the shape is set again from the original rectangle
        // with just that edge moved by 14.
        if (moved != requested)
        {
            mResizingView->setShape(edge_only, true);
        }
        // The anchor follows the edge, not the mouse. If the mouse went 30 and a limit stopped the
        // edge at 20, the remaining 10 stay in the next dx, so moving back by 10 leaves the edge
        // at rest until the mouse meets it again.
        if (mSide == LEFT || mSide == RIGHT)
        {
            mDragLastScreenX += moved;
        }
        else
        {
            mDragLastScreenY += moved;
        }
    }
    finishHover();
    return true;
}

bool QDResizeBar::handleDoubleClick(std::int32_t, std::int32_t, MASK)
{
    // The edge jumps to the nearest edge of the parent or a sibling; the
    // event is taken either way.
    if (!mSnappingEnabled || !mAllowDoubleClickSnapping || !mResizingView)
    {
        return true;
    }
    QDRectBase<int> rect = mResizingView->getRect();
    std::int32_t* edge = movingEdge(rect);
    // A zero direction and the largest possible margin take the place of the drag direction and
    // the SnapMargin setting used while dragging.
    mResizingView->findSnapEdge(*edge, QDCoordGL(0, 0), static_cast<QDView::ESnapEdge>(mSide),
                                QDView::SNAP_PARENT_AND_SIBLINGS, std::numeric_limits<std::int32_t>::max(), 0);
    // Clamps the snapped size against the opposite edge, which stays put. If the snap gives a
    // width of 500 and the maximum is 400, a left edge ends up 400 left of the right edge. Unlike
    // a drag, this path neither notifies the parent nor calls the listener.
    switch (mSide)
    {
    case LEFT:
        rect.mLeft = rect.mRight - clampSize(rect.mRight - rect.mLeft);
        break;
    case TOP:
        rect.mTop = rect.mBottom + clampSize(rect.mTop - rect.mBottom);
        break;
    case RIGHT:
        rect.mRight = rect.mLeft + clampSize(rect.mRight - rect.mLeft);
        break;
    case BOTTOM:
        rect.mBottom = rect.mTop - clampSize(rect.mTop - rect.mBottom);
        break;
    }
    mResizingView->setShape(rect, true);
    return true;
}

// The result points into the caller's rectangle, so it is usable just as long as that rectangle
// lives. BOTTOM leaves the switch and shares the final return, which gives every path a value.
std::int32_t* QDResizeBar::movingEdge(QDRectBase<int>& rect) const
{
    switch (mSide)
    {
    case LEFT:
        return &rect.mLeft;
    case TOP:
        return &rect.mTop;
    case RIGHT:
        return &rect.mRight;
    case BOTTOM:
        break;
    }
    return &rect.mBottom;
}
