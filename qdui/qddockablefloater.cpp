/*
 * Ties a floater's docked state to the dock control it owns. Showing or docking a floater first
 * claims the shared instance handle, which hides the previous docked holder if docking is unique.
 * Each draw lets the dock control follow its widget before anything is painted, and that step may
 * itself undock the floater.
 */
#include "qddockablefloater.h"

#include "qdfloaterreg.h"
#include "qdfloaterview.h"
#include "qdfontgl.h"

QDHandle<QDView> QDDockableFloater::sInstanceHandle;

QDDockableFloater::QDDockableFloater(QDDockControl* dock_control, bool unique_docking, const QDSD& key,
                                     const Params& params)
    : QDFloater(key, params), mDockControl(dock_control), mUniqueDocking(unique_docking)
{
    // Without a dock control, or with its widget off screen, the floater starts undocked.
    setDocked(mDockControl && mDockControl->isDockVisible(), true);
    resetInstance();
    setCanClose(true);
    setCanDock(true);
    setCanMinimize(true);
    setOverlapsScreenChannel(false);
    mUseTongue = true;
}

QDDockableFloater::~QDDockableFloater() = default;

bool QDDockableFloater::postBuild()
{
    mDockTongue = QDRender2D::getUIImage("Flyout_Pointer");
    // Calls the base version directly, so the docked state is set without claiming the instance
    // handle or turning the dock control on.
    QDFloater::setDocked(true, true);
    return true;
}

void QDDockableFloater::resetInstance()
{
    // Floaters without unique docking neither hide the holder nor become it. The check for the
    // current holder keeps a floater from hiding itself.
    if (!mUniqueDocking || sInstanceHandle.get() == this)
    {
        return;
    }
    QDDockableFloater* current = dynamic_cast<QDDockableFloater*>(sInstanceHandle.get());
    if (current && current->isDocked())
    {
        current->setVisible(false);
    }
    sInstanceHandle = getHandle();
}

void QDDockableFloater::setVisible(bool visible)
{
    if (visible)
    {
        if (isDocked())
        {
            resetInstance();
        }
        if (mDockControl)
        {
            mDockControl->repositionDockable();
        }
        if (!isMinimized())
        {
            setFrontmost(getAutoFocus(), true);
        }
    }
    QDFloater::setVisible(visible);
}

void QDDockableFloater::setMinimized(bool minimize)
{
    // A docked floater is hidden rather than minimised.
    if (minimize && isDocked())
    {
        setVisible(false);
        return;
    }
    QDFloater::setMinimized(minimize);
}

void QDDockableFloater::setDocked(bool docked, bool pop_on_undock)
{
    if (mDockControl && mDockControl->isDockVisible())
    {
        if (docked)
        {
            resetInstance();
            mDockControl->on();
        }
        else
        {
            // Turned off before the 12 pixel shift, since an enabled control would pull the
            // floater back on its next reposition.
            mDockControl->off();
            if (pop_on_undock)
            {
                translate(0, 12);
            }
        }
    }
    QDFloater::setDocked(docked, pop_on_undock);
}

void QDDockableFloater::draw()
{
    if (mDockControl)
    {
        mDockControl->repositionDockable();
        // Tested after the reposition, which undocks the floater when the widget has gone. The
        // tongue is painted before the floater, so the floater lies over it.
        if (isDocked())
        {
            mDockControl->drawToungue();
        }
    }
    QDFloater::draw();
}

void QDDockableFloater::setDockControl(QDDockControl* dock_control)
{
    mDockControl.reset(dock_control);
    // Applies the present docked state again so that the new control is turned on or off to match
    // it.
    setDocked(isDocked(), true);
}

QDView* QDDockableFloater::getDockWidget() const
{
    return mDockControl ? mDockControl->getDock() : nullptr;
}

void QDDockableFloater::onDockHidden()
{
    setCanDock(false);
}

void QDDockableFloater::onDockShown()
{
    if (!isMinimized())
    {
        setCanDock(true);
    }
}

// Returns a reference to the member it has just replaced, so a later call for another side also
// changes what an earlier caller's reference shows.
const QDPointer<QDUIImage>& QDDockableFloater::getDockTongue(QDDockControl::DocAt dock_side)
{
    switch (dock_side)
    {
    case QDDockControl::RIGHT:
        mDockTongue = QDRender2D::getUIImage("Flyout_Right");
        break;
    case QDDockControl::LEFT:
        mDockTongue = QDRender2D::getUIImage("Flyout_Left");
        break;
    default:
        mDockTongue = QDRender2D::getUIImage("Flyout_Pointer");
        break;
    }
    return mDockTongue;
}

void QDDockableFloater::toggleInstance(const QDSD& sdname)
{
    const std::string name = sdname.asString();
    QDFloater* found = QDFloaterReg::findInstance(name, QDSD());
    QDDockableFloater* instance = dynamic_cast<QDDockableFloater*>(found);
    // Only an undocked dockable floater is handled here. A docked one, a floater of another class
    // or a name with no instance goes to the registry's toggle below.
    if (instance && !instance->isDocked())
    {
        instance->setMinimized(false);
        if (instance->getVisible())
        {
            instance->setVisible(false);
        }
        else
        {
            instance->setVisible(true);
            if (gFloaterView)
            {
                gFloaterView->bringToFront(instance, true, true);
            }
        }
        return;
    }
    QDFloaterReg::toggleInstance(name, QDSD());
    if (instance)
    {
        instance->storeVisibilityControl();
    }
}
