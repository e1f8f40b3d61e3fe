/*
 * Resizes the parent view from one of its corners, moving two edges at once. A press inside the
 * grip captures the mouse and sets a screen anchor; each captured hover computes a new size,
 * limits it to the minimums, snaps both edges, applies the shape to the parent and moves the
 * anchor by the distance the edges really covered. Sign factors for the two axes let one
 * computation serve all four corners, with y growing upwards.
 */
#include "qdresizehandle.h"

#include <algorithm>

#include "qdfloater.h"
#include "qdfocusmgr.h"
#include "qdfontgl.h"
#include "qduicursor.h"

namespace
{

// Width of the outer band of a corner that takes the mouse.
constexpr std::int32_t GRIP_BAND = 3;

// Numbers outside 0 to 3 are logged and replaced, so the cast can't produce a corner that the code
// below doesn't know.
QDResizeHandle::ECorner cornerFromValue(std::int32_t value)
{
    if (value < QDResizeHandle::LEFT_TOP || value > QDResizeHandle::RIGHT_BOTTOM)
    {
        QD_LOG_WARN() << "Resize handle corner " << value << " is none of 0 to 3; using the left-top corner";
        return QDResizeHandle::LEFT_TOP;
    }
    return static_cast<QDResizeHandle::ECorner>(value);
}

// The handle keeps to the two sides that meet in its corner and so holds its size when the parent
// is resized.
std::uint32_t followsForCorner(QDResizeHandle::ECorner corner)
{
    switch (corner)
    {
    case QDResizeHandle::LEFT_TOP:
        return QDView::FOLLOWS_LEFT | QDView::FOLLOWS_TOP;
    case QDResizeHandle::LEFT_BOTTOM:
        return QDView::FOLLOWS_LEFT | QDView::FOLLOWS_BOTTOM;
    case QDResizeHandle::RIGHT_TOP:
        return QDView::FOLLOWS_RIGHT | QDView::FOLLOWS_TOP;
    case QDResizeHandle::RIGHT_BOTTOM:
        return QDView::FOLLOWS_RIGHT | QDView::FOLLOWS_BOTTOM;
    }
    return QDView::FOLLOWS_NONE;
}

} // namespace

QDResizeHandle::Params::Params()
{
    name = "resize_handle";
}

QDResizeHandle::QDResizeHandle(const Params& p)
    : QDView(p), mMinWidth(p.min_width()), mMinHeight(p.min_height()), mCorner(cornerFromValue(p.corner()))
{
    // The other corners leave mImage null, which draw() and callers of getImage() have to expect.
    if (mCorner == RIGHT_BOTTOM)
    {
        mImage = QDRender2D::getUIImage("Resize_Corner");
    }
    setFollows(followsForCorner(mCorner));
}

void QDResizeHandle::draw()
{
    // Only the bottom-right corner shows its grip.
    if (mImage.notNull() && getVisible() && mCorner == RIGHT_BOTTOM)
    {
        mImage->draw(0, 0);
    }
}

// For three corners the grip is an L along the two outer sides, leaving the inner part to other
// views. In a 16 by 16 left-top handle a point counts when x is at most 3 or y at least 13, so (8,
// 8) is outside. The right-bottom corner reacts over its whole area.
bool QDResizeHandle::pointInGrip(std::int32_t x, std::int32_t y) const
{
    if (!pointInView(x, y))
    {
        return false;
    }
    const std::int32_t w = getWidth();
    const std::int32_t h = getHeight();
    switch (mCorner)
    {
    case LEFT_TOP:
        return x <= GRIP_BAND || y >= h - GRIP_BAND;
    case LEFT_BOTTOM:
        return x <= GRIP_BAND || y <= GRIP_BAND;
    case RIGHT_TOP:
        return y >= h - GRIP_BAND || x >= w - GRIP_BAND;
    case RIGHT_BOTTOM:
        return true;
    }
    return false;
}

// A press outside the grip is left unhandled. The anchor uses screen coordinates because the
// handle may move with the parent's corner while it is dragged.
bool QDResizeHandle::handleMouseDown(std::int32_t x, std::int32_t y, MASK)
{
    if (!pointInGrip(x, y))
    {
        return false;
    }
    gFocusMgr.setMouseCapture(this);
    localPointToScreen(x, y, &mDragLastScreenX, &mDragLastScreenY);
    mLastMouseScreenX = mDragLastScreenX;
    mLastMouseScreenY = mDragLastScreenY;
    return true;
}

// The end of a drag is handled wherever the mouse is; without a drag, just a release inside the
// grip is.
bool QDResizeHandle::handleMouseUp(std::int32_t x, std::int32_t y, MASK)
{
    if (hasMouseCapture())
    {
        gFocusMgr.setMouseCapture(nullptr);
        return true;
    }
    return pointInGrip(x, y);
}

// Opposite corners share a diagonal, so two cursor shapes are enough.
void QDResizeHandle::showCursor() const
{
    qdSetUICursor(mCorner == LEFT_TOP || mCorner == RIGHT_BOTTOM ? UI_CURSOR_SIZENWSE : UI_CURSOR_SIZENESW);
}

bool QDResizeHandle::handleHover(std::int32_t x, std::int32_t y, MASK)
{
    if (!hasMouseCapture())
    {
        if (!pointInGrip(x, y))
        {
            return false;
        }
        showCursor();
        return true;
    }

    std::int32_t sx = 0;
    std::int32_t sy = 0;
    localPointToScreen(x, y, &sx, &sy);
    // The mouse is kept inside the window, and the resize goes on there.
    const QDView* root = getRootView();
    sx = std::clamp(sx, 0, root->getWidth());
    sy = std::clamp(sy, 0, root->getHeight());

    QDView* parent = getParent();
    // Without a parent there is nothing to resize, but the hover still counts as handled.
    if (!parent)
    {
        showCursor();
        return true;
    }
    // A corner resize undocks a docked floater and goes on at once.
    if (QDFloater* floater = dynamic_cast<QDFloater*>(parent); floater && floater->isDocked())
    {
        floater->setDocked(false, false);
    }
    // Read after the undocking, so the sizes below start from the floater's state once it is
    // undocked.
    const QDRectBase<int> orig = parent->getRect();
    const std::int32_t width = orig.getWidth();
    const std::int32_t height = orig.getHeight();
    std::int32_t dx = sx - mDragLastScreenX;
    std::int32_t dy = sy - mDragLastScreenY;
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

    // The signs turn mouse movement into growth: the width of a left corner grows when the mouse
    // goes left, the height of a bottom corner when it goes down.
    const bool left = mCorner == LEFT_TOP || mCorner == LEFT_BOTTOM;
    const bool bottom = mCorner == LEFT_BOTTOM || mCorner == RIGHT_BOTTOM;
    const std::int32_t x_sign = left ? -1 : 1;
    const std::int32_t y_sign = bottom ? -1 : 1;

    // dx is cut back together with the width, as it later moves the edge and is compared with the
    // real movement. Left corner, width 300, minimum 200, dx 150: the width would be 150, so it
    // becomes 200 and dx becomes 100.
    std::int32_t new_width = width + x_sign * dx;
    if (new_width < mMinWidth)
    {
        new_width = mMinWidth;
        dx = (mMinWidth - width) * x_sign;
    }
    std::int32_t new_height = height + y_sign * dy;
    if (new_height < mMinHeight)
    {
        new_height = mMinHeight;
        dy = (mMinHeight - height) * y_sign;
    }

    // The edges opposite the corner keep their place: a left edge moved by 100 plus a width cut
    // from 300 to 200 gives the old right edge.
    QDRectBase<int> rect = orig;
    if (left)
    {
        rect.mLeft += dx;
        rect.mRight = rect.mLeft + new_width;
    }
    else
    {
        rect.mRight = rect.mLeft + new_width;
    }
    if (bottom)
    {
        rect.mBottom += dy;
        rect.mTop = rect.mBottom + new_height;
    }
    else
    {
        rect.mTop = rect.mBottom + new_height;
    }
    // The parent gets the proposed rectangle directly for the snap search;
    // a handle always snaps, the horizontal edge first.
    parent->setRect(rect);
    const QDCoordGL dir(mLastMouseDirX, mLastMouseDirY);
    const std::int32_t margin = qdFloaterSettingS32("SnapMargin", 0);
    // The searched edge is passed out of the local rect, so a snap found here goes into the shape
    // set below. The two axes are searched separately and can find different views.
    QDView* snap_x = parent->findSnapEdge(left ? rect.mLeft : rect.mRight, dir,
                                          left ? QDView::SNAP_LEFT : QDView::SNAP_RIGHT,
                                          QDView::SNAP_PARENT_AND_SIBLINGS, margin, 0);
    QDView* snap_y = parent->findSnapEdge(bottom ? rect.mBottom : rect.mTop, dir,
                                          bottom ? QDView::SNAP_BOTTOM : QDView::SNAP_TOP,
                                          QDView::SNAP_PARENT_AND_SIBLINGS, margin, 0);
    // One snap target can be stored, and the horizontal one wins when both axes found a view. Null
    // is stored if neither did.
    parent->setSnappedTo(snap_x ? snap_x : snap_y);
    // Restores the former rectangle so that setShape sees the step from the old geometry to the
    // new one.
    parent->setRect(orig);
    parent->setShape(rect, true);

    // Only the two dragged edges may move, whatever the parent did to itself.
    const QDRectBase<int> actual = parent->getRect();
    QDRectBase<int> edges_only = orig;
    std::int32_t moved_x = 0;
    std::int32_t moved_y = 0;
    if (left)
    {
        edges_only.mLeft = actual.mLeft;
        moved_x = actual.mLeft - orig.mLeft;
    }
    else
    {
        edges_only.mRight = actual.mRight;
        moved_x = actual.mRight - orig.mRight;
    }
    if (bottom)
    {
        edges_only.mBottom = actual.mBottom;
        moved_y = actual.mBottom - orig.mBottom;
    }
    else
    {
        edges_only.mTop = actual.mTop;
        moved_y = actual.mTop - orig.mTop;
    }
    // The shape is set again from the original rectangle when a snap or the parent changed either
    // distance, which undoes side effects on the other two edges.
    if (moved_x != dx || moved_y != dy)
    {
        parent->setShape(edges_only, true);
    }
    // Each axis advances by what its edge covered. If a minimum held the width back by 25, those
    // 25 stay in the next dx, and the edge waits until the mouse has come back to it.
    mDragLastScreenX += moved_x;
    mDragLastScreenY += moved_y;
    showCursor();
    return true;
}
