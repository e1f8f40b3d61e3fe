#ifndef QD_QDDOCKCONTROL_H
#define QD_QDDOCKCONTROL_H

#include <cstdint>
#include <functional>

#include "qdhandle.h"
#include "qdpointer.h"
#include "qdrect.h"
#include "qduiimage.h"

class QDFloater;
class QDView;

// Keeps a floater next to its dock widget: watches the widget's screen
// rectangle, the floater's and the area floaters may use, and moves the
// floater whenever one of them changes. When the widget leaves the screen
// the floater is undocked.
class QDDockControl
{
public:
    enum DocAt : std::int32_t
    {
        TOP = 0,
        LEFT = 1,
        RIGHT = 2,
        BOTTOM = 3
    };

    using get_allowed_rect_callback_t = std::function<void(QDRectBase<int>&)>;

    QDDockControl(QDView* dock_widget, QDFloater* floater, const QDPointer<QDUIImage>& dock_tongue, DocAt dock_at,
                  get_allowed_rect_callback_t get_allowed_rect_callback = get_allowed_rect_callback_t());
    virtual ~QDDockControl();

    void on();
    void off();
    bool isEnabled() const { return mEnabled; }
    void setDock(QDView* dock_widget);
    QDView* getDock() const { return mDockWidget.get(); }
    bool isDockVisible() const;
    void repositionDockable();
    virtual void moveDockable();
    void drawToungue();
    static void getAllowedRect(QDRectBase<int>& rect);

    std::int32_t getTongueX() const { return mDockTongueX; }
    std::int32_t getTongueY() const { return mDockTongueY; }

private:
    bool tongueCounts() const;

    get_allowed_rect_callback_t mGetAllowedRectCallback;
    bool mEnabled = false;
    bool mRecalculateDockablePosition = false;
    bool mDockWidgetVisible = false;
    DocAt mDockAt;
    QDHandle<QDView> mDockWidget;
    QDRectBase<int> mPrevDockRect;
    QDRectBase<int> mRootRect;
    QDRectBase<int> mFloaterRect;
    QDFloater* mDockableFloater;
    QDPointer<QDUIImage> mDockTongue;
    std::int32_t mDockTongueX = 0;
    std::int32_t mDockTongueY = 0;
};

#endif
