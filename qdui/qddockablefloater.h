#ifndef QD_QDDOCKABLEFLOATER_H
#define QD_QDDOCKABLEFLOATER_H

#include <memory>

#include "qddockcontrol.h"
#include "qdfloater.h"

// A floater that can be docked to another view of the screen, its dock
// widget, and stays next to it with a tongue drawn between the two. With
// unique docking at most one such floater is docked at a time.
class QDDockableFloater : public QDFloater
{
public:
    QDDockableFloater(QDDockControl* dock_control, bool unique_docking, const QDSD& key,
                      const Params& params = getDefaultParams());
    ~QDDockableFloater() override;

    bool postBuild() override;
    void setVisible(bool visible) override;
    void setMinimized(bool minimize) override;
    void setDocked(bool docked, bool pop_on_undock = true) override;
    void draw() override;

    virtual void onDockHidden();
    virtual void onDockShown();
    virtual bool overlapsScreenChannel() const { return mOverlapsScreenChannel && getVisible() && isDocked(); }
    virtual void setOverlapsScreenChannel(bool overlaps) { mOverlapsScreenChannel = overlaps; }

    void resetInstance();
    void setDockControl(QDDockControl* dock_control);
    QDDockControl* getDockControl() const { return mDockControl.get(); }
    QDView* getDockWidget() const;
    const QDPointer<QDUIImage>& getDockTongue(QDDockControl::DocAt dock_side = QDDockControl::TOP);
    bool getUseTongue() const { return mUseTongue; }
    void setUseTongue(bool use) { mUseTongue = use; }
    bool isUniqueDocking() const { return mUniqueDocking; }

    static void toggleInstance(const QDSD& sdname);
    static QDHandle<QDView> sInstanceHandle;

private:
    std::unique_ptr<QDDockControl> mDockControl;
    QDPointer<QDUIImage> mDockTongue;
    bool mUniqueDocking;
    bool mUseTongue = true;
    bool mOverlapsScreenChannel = false;
};

#endif
