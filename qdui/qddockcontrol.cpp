/*
 * Positions a floater beside a widget and works out where the tongue between them is drawn.
 * repositionDockable is the entry point: it compares the current rectangles and visibility with
 * those of its last full pass, and on a change either calls moveDockable or undocks the floater.
 * on and off decide whether a pass may move the floater, but the watching goes on either way. All
 * placement is done in screen coordinates with y growing upwards, and converted to local ones at
 * the end.
 */
#include "qddockcontrol.h"

#include <algorithm>

#include "qddockablefloater.h"
#include "qdfloater.h"
#include "qdui.h"
#include "qdview.h"

QDDockControl::QDDockControl(QDView* dock_widget, QDFloater* floater, const QDPointer<QDUIImage>& dock_tongue,
                             DocAt dock_at, get_allowed_rect_callback_t get_allowed_rect_callback)
    : mDockAt(dock_at), mDockableFloater(floater), mDockTongue(dock_tongue)
{
    if (dock_widget)
    {
        mDockWidget = dock_widget->getHandle();
    }
    if (mDockableFloater && mDockableFloater->isDocked())
    {
        on();
    }
    // Has to be set before the first repositionDockable, which calls it without a check.
    mGetAllowedRectCallback =
        get_allowed_rect_callback ? get_allowed_rect_callback : get_allowed_rect_callback_t(&getAllowedRect);
    if (dock_widget)
    {
        repositionDockable();
    }
    mDockWidgetVisible = mDockWidget.notNull() && isDockVisible();
}

QDDockControl::~QDDockControl() = default;

// Does nothing while the widget is hidden or, for top and bottom docking, horizontally off screen.
// With no widget at all it still enables the control.
void QDDockControl::on()
{
    QDView* widget = mDockWidget.get();
    if (widget)
    {
        if (!widget->isInVisibleChain())
        {
            return;
        }
        if ((mDockAt == TOP || mDockAt == BOTTOM) && !isDockVisible())
        {
            return;
        }
    }
    mEnabled = true;
    // Forces the next pass to place the floater even if no rectangle has changed since the last
    // one.
    mRecalculateDockablePosition = true;
}

void QDDockControl::off()
{
    mEnabled = false;
}

void QDDockControl::setDock(QDView* dock_widget)
{
    if (dock_widget)
    {
        mDockWidget = dock_widget->getHandle();
        repositionDockable();
        mDockWidgetVisible = isDockVisible();
    }
    else
    {
        mDockWidget = QDHandle<QDView>();
        mDockWidgetVisible = false;
    }
}

bool QDDockControl::isDockVisible() const
{
    QDView* widget = mDockWidget.get();
    if (!widget)
    {
        // No widget counts as visible, so a floater whose control has none can still be docked.
        return true;
    }
    if (!widget->isInVisibleChain())
    {
        return false;
    }
    if (mDockAt == TOP || mDockAt == BOTTOM)
    {
        QDView* root = widget->getRootView();
        const QDRectBase<int> w = widget->calcScreenRect();
        const QDRectBase<int> r = root->calcScreenRect();
        // Only the horizontal overlap matters, and touching edges do not count: with a root from 0
        // to 1000, a widget at 990 to 1030 is visible and one at 1000 to 1040 is not.
        return w.mRight > r.mLeft && w.mLeft < r.mRight;
    }
    return true;
}

void QDDockControl::getAllowedRect(QDRectBase<int>& rect)
{
    QDView* root = QDUI::instanceExists() ? QDUI::getInstance()->getRootView() : nullptr;
    QDView* panel = root ? root->findChildView("non_toolbar_panel", true) : nullptr;
    // If the panel is not found, rect keeps the value the caller gave it.
    if (panel)
    {
        rect = panel->getRect();
    }
}

bool QDDockControl::tongueCounts() const
{
    // A floater that is not a QDDockableFloater fails the cast and is placed without a gap for a
    // tongue.
    const QDDockableFloater* dockable = dynamic_cast<const QDDockableFloater*>(mDockableFloater);
    return dockable && dockable->getUseTongue();
}

void QDDockControl::repositionDockable()
{
    QDView* widget = mDockWidget.get();
    if (!widget || !mDockableFloater)
    {
        return;
    }
    const QDRectBase<int> dock_rect = widget->calcScreenRect();
    QDRectBase<int> root_rect;
    mGetAllowedRectCallback(root_rect);
    const QDRectBase<int> floater_rect = mDockableFloater->calcScreenRect();
    const bool visible = isDockVisible();
    if (dock_rect == mPrevDockRect && root_rect == mRootRect && floater_rect == mFloaterRect &&
        visible == mDockWidgetVisible && !mRecalculateDockablePosition)
    {
        return;
    }
    QDDockableFloater* dockable = dynamic_cast<QDDockableFloater*>(mDockableFloater);
    if (visible)
    {
        if (mEnabled)
        {
            moveDockable();
        }
        if (dockable)
        {
            dockable->onDockShown();
        }
    }
    else
    {
        mDockableFloater->setDocked(false, true);
        // Needed here because QDDockableFloater::setDocked calls off only while the widget is
        // visible, which it no longer is.
        mEnabled = false;
        if (dockable)
        {
            dockable->onDockHidden();
        }
    }
    mPrevDockRect = dock_rect;
    mRootRect = root_rect;
    // Read again after the move. Storing the rectangle from before it would make the next call see
    // a change and run another full pass.
    mFloaterRect = mDockableFloater->calcScreenRect();
    mRecalculateDockablePosition = false;
    mDockWidgetVisible = isDockVisible();
}

void QDDockControl::moveDockable()
{
    QDView* widget = mDockWidget.get();
    if (!widget || !mDockableFloater)
    {
        return;
    }
    const QDRectBase<int> d = widget->calcScreenRect();
    QDRectBase<int> a;
    mGetAllowedRectCallback(a);
    const QDRectBase<int> f = mDockableFloater->calcScreenRect();
    const std::int32_t w = f.getWidth();
    const std::int32_t h = f.getHeight();
    const bool use_tongue = tongueCounts();
    const std::int32_t tw = use_tongue && mDockTongue.notNull() ? mDockTongue->getWidth() : 0;
    const std::int32_t th = use_tongue && mDockTongue.notNull() ? mDockTongue->getHeight() : 0;
    const std::int32_t cx = (d.mLeft + d.mRight) / 2;
    const std::int32_t cy = (d.mTop + d.mBottom) / 2;

    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t tongue_x = 0;
    std::int32_t tongue_y = 0;

    // Clamps the tongue's centre to the widget's parent, for a widget that is partly outside it.
    // With a parent from 100 to 300, a centre of 320 and a tongue 20 wide, the result is 290.
    auto tongueXOverDock = [&]()
    {
        std::int32_t centre = cx;
        if (QDView* parent = widget->getParent())
        {
            const QDRectBase<int> p = parent->calcScreenRect();
            if (centre < p.mLeft)
            {
                return p.mLeft - tw / 2;
            }
            if (centre > p.mRight)
            {
                return p.mRight - tw / 2;
            }
        }
        return centre - tw / 2;
    };
    // The right edge is checked last and wins when the floater is too wide: 120 in an area from 0
    // to 100 ends at x = -20.
    auto limitX = [&]()
    {
        x = std::max(x, a.mLeft);
        if (x + w > a.mRight)
        {
            x = a.mRight - w;
        }
    };

    switch (mDockAt)
    {
    case TOP:
        x = cx - w / 2;
        // y is the floater's top edge. With the widget's top at 30, a floater 100 high and a
        // tongue 10 high, y is 140 and the floater's bottom 40, leaving 30 to 40 for the tongue
        // unless the allowed top is lower.
        y = use_tongue ? std::min(d.mTop + h + th, a.mTop) : d.mTop + h;
        limitX();
        tongue_x = tongueXOverDock();
        tongue_y = d.mTop;
        break;
    case BOTTOM:
        x = cx - w / 2;
        y = use_tongue ? d.mBottom - th : d.mBottom;
        limitX();
        tongue_x = tongueXOverDock();
        tongue_y = d.mBottom - th;
        break;
    case LEFT:
        x = use_tongue ? d.mLeft - w - tw : d.mLeft - w;
        y = cy + h / 2;
        tongue_x = f.mRight;
        tongue_y = (f.mBottom + f.mTop) / 2 - th / 2;
        break;
    case RIGHT:
        x = use_tongue ? d.mRight + tw : d.mRight;
        y = cy + h / 2;
        tongue_x = d.mRight;
        tongue_y = (f.mBottom + f.mTop) / 2 - th / 2;
        break;
    }

    const std::int32_t max_height = a.mTop + tongue_y - 2 * a.mBottom - th;
    QDRectBase<int> screen(x, y, x + w, y - h);
    if (use_tongue && h >= max_height)
    {
        mDockableFloater->reshape(w, max_height, true);
        screen = QDRectBase<int>(x, y, x + w, y - max_height);
    }
    QDRectBase<int> local;
    if (QDView* parent = mDockableFloater->getParent())
    {
        parent->screenRectToLocal(screen, &local);
    }
    else
    {
        local = screen;
    }
    mDockableFloater->setRect(local);
    // Must follow setRect, because the local point depends on where the floater now stands.
    // drawToungue uses it during the floater's own draw.
    mDockableFloater->screenPointToLocal(tongue_x, tongue_y, &mDockTongueX, &mDockTongueY);
}

void QDDockControl::drawToungue()
{
    if (mEnabled && tongueCounts() && mDockTongue.notNull())
    {
        mDockTongue->draw(mDockTongueX, mDockTongueY);
    }
}
