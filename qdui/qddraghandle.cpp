#include "qddraghandle.h"

#include "qdfloater.h"
#include "qdfocusmgr.h"
#include "qduicolortable.h"
#include "qduicursor.h"

QDDragHandle::Params::Params()
{
    drag_highlight_color.set(QDUIColorTable::getInstance()->getColor("DefaultHighlightLight"), false);
    drag_shadow_color.set(QDUIColorTable::getInstance()->getColor("DefaultShadowDark"), false);
    mouse_opaque.set(true, false);
}

std::int32_t QDDragHandle::sSnapMargin = 0;

QDDragHandle::QDDragHandle(const Params& p)
    : QDView(p), mDragHighlightColor(p.drag_highlight_color()), mDragShadowColor(p.drag_shadow_color())
{
    sSnapMargin = qdFloaterSettingS32("SnapMargin", 0);
    // A handle follows every edge of its floater unless told otherwise.
    if (!p.follows.isProvided())
    {
        setFollows(FOLLOWS_ALL);
    }
}

void QDDragHandle::initFromParams(const Params& p)
{
    QDView::initFromParams(p);
    setTitle(p.label());
}

void QDDragHandle::setValue(const QDSD& value)
{
    setTitle(value.asString());
}

bool QDDragHandle::handleMouseDown(std::int32_t x, std::int32_t y, MASK)
{
    gFocusMgr.setMouseCapture(this);
    localPointToScreen(x, y, &mDragLastScreenX, &mDragLastScreenY);
    mLastMouseScreenX = mDragLastScreenX;
    mLastMouseScreenY = mDragLastScreenY;
    return true;
}

bool QDDragHandle::handleMouseUp(std::int32_t, std::int32_t, MASK)
{
    if (hasMouseCapture())
    {
        gFocusMgr.setMouseCapture(nullptr);
    }
    return true;
}

bool QDDragHandle::handleHover(std::int32_t x, std::int32_t y, MASK)
{
    QDView* parent = getParent();
    if (!hasMouseCapture() || !parent)
    {
        qdSetUICursor(UI_CURSOR_ARROW);
        QD_LOG_DEBUG("UserInput") << "hover handled by " << getName() << " (inactive)";
        return true;
    }

    std::int32_t sx = 0;
    std::int32_t sy = 0;
    localPointToScreen(x, y, &sx, &sy);
    const std::int32_t dx = sx - mDragLastScreenX;
    const std::int32_t dy = sy - mDragLastScreenY;

    // A docked floater tears loose only after a vertical pull of 12 pixels,
    // and does not move in that event.
    if (QDFloater* floater = dynamic_cast<QDFloater*>(parent); floater && floater->isDocked())
    {
        if (dy >= -11 && dy <= 11)
        {
            return false;
        }
        floater->setDocked(false, false);
        return true;
    }

    // The parent gets the moved rectangle directly for the snap search.
    const QDRectBase<int> start = parent->getRect();
    QDRectBase<int> moved(start.mLeft + dx, start.mTop + dy, start.mRight + dx, start.mBottom + dy);
    parent->setRect(moved);
    const std::int32_t pre_snap_left = parent->getRect().mLeft;
    const std::int32_t pre_snap_bottom = parent->getRect().mBottom;
    mDragLastScreenX = sx;
    mDragLastScreenY = sy;

    // The last direction holds while the mouse pauses.
    mLastMouseDir.mX = sx != mLastMouseScreenX ? sx - mLastMouseScreenX : mLastMouseDir.mX;
    mLastMouseDir.mY = sy != mLastMouseScreenY ? sy - mLastMouseScreenY : mLastMouseDir.mY;
    mLastMouseScreenX = sx;
    mLastMouseScreenY = sy;

    QDRectBase<int> snapped;
    QDView* snap_view =
        parent->findSnapRect(snapped, mLastMouseDir, QDView::SNAP_PARENT_AND_SIBLINGS, sSnapMargin, 0);
    parent->setSnappedTo(snap_view);
    const std::int32_t snap_dx = snapped.mLeft - pre_snap_left;
    const std::int32_t snap_dy = snapped.mBottom - pre_snap_bottom;
    moved = QDRectBase<int>(moved.mLeft + snap_dx, moved.mTop + snap_dy, moved.mRight + snap_dx,
                            moved.mBottom + snap_dy);

    // One move, made by the user, so the parent's reshape handling sees it once.
    parent->setRect(start);
    parent->setShape(moved, true);

    // The mouse keeps its place relative to the parent.
    mDragLastScreenX += snap_dx;
    mDragLastScreenY += snap_dy;

    qdSetUICursor(UI_CURSOR_ARROW);
    QD_LOG_DEBUG("UserInput") << "hover handled by " << getName() << " (active)";
    return true;
}
