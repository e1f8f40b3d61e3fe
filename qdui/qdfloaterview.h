/*
 * Keeps floaters as children of one view and acts on them as a group: their order, focus,
 * visibility and position. The inline setters only store a value and move nothing themselves.
 * Views to be remembered are held through handles, apart from the front child, which is a plain
 * pointer. Callers reach the container through gFloaterView and have to allow for null early in
 * startup.
 */
#ifndef QD_QDFLOATERVIEW_H
#define QD_QDFLOATERVIEW_H

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <utility>

#include <boost/signals2.hpp>

#include "qduictrl.h"

class QDFloater;

// The container of every floater that is not hosted elsewhere. Its child list
// is the stacking order, frontmost first.
class QDFloaterView : public QDUICtrl
{
    QD_LOG_CLASS(QDFloaterView);

public:
    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
    };

    enum EToolbarLocation
    {
        // Numbering starts at 1, so a zero location matches no edge.
        TOOLBAR_LEFT = 1,
        TOOLBAR_RIGHT = 2,
        TOOLBAR_BOTTOM = 3
    };

    explicit QDFloaterView(const Params& p);
    ~QDFloaterView() override;

    QDRectBase<int> getSnapRect() const override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    void refresh();
    void draw() override;

    void bringToFront(QDFloater* child, bool give_focus = true, bool restore = true);
    void highlightFocusedFloater();
    void syncFloaterTabOrder();
    void adjustToFitScreen(QDFloater* floater, bool allow_partial_outside, bool snap_in_toolbars = false);
    // The location is a plain integer, so the compiler does not hold callers to the
    // EToolbarLocation values.
    void setToolbarRect(std::int32_t location, const QDRectBase<int>& rect);
    void getMinimizePosition(std::int32_t* left, std::int32_t* bottom);
    QDRectBase<int> findNeighboringPosition(QDFloater* reference, QDFloater* neighbor);
    void shiftFloaters(std::int32_t x_offset, std::int32_t y_offset);
    void restoreAll();
    void closeAllChildren(bool app_quitting);
    bool allChildrenClosed();
    void hideAllFloaters();
    void showHiddenFloaters();
    void hiddenFloaterClosed(QDFloater* floater);
    void pushVisibleAll(bool visible, const std::set<QDView*>& skip = std::set<QDView*>());
    void popVisibleAll(const std::set<QDView*>& skip = std::set<QDView*>());

    QDFloater* getFocusedFloater() const;
    QDFloater* getFrontmostClosableFloater();
    void focusFrontFloater();
    QDFloater* getParentFloater(QDView* viewp) const;
    std::int32_t getZOrder(QDFloater* child);

    void setCycleMode(bool mode) { mFocusCycleMode = mode; }
    bool getCycleMode() const { return mFocusCycleMode; }
    // Passing null stores an empty handle, which clears the snap view.
    void setSnapView(QDView* view) { mSnapView = view ? view->getHandle() : QDHandle<QDView>(); }
    void setMinimizedTopOffset(std::int32_t offset) { mMinimizedTopOffset = offset; }

private:
    QDRectBase<int> mLastSnapRect;
    QDRectBase<int> mToolbarLeftRect;
    QDRectBase<int> mToolbarBottomRect;
    QDRectBase<int> mToolbarRightRect;
    QDHandle<QDView> mSnapView;
    bool mFocusCycleMode = false;
    std::int32_t mMinimizedTopOffset = 0;
    // The connection is kept beside its floater so that it can be cut. Erasing an entry does not
    // do that, since a boost::signals2::connection leaves its slot connected when destroyed.
    std::list<std::pair<QDHandle<QDView>, boost::signals2::connection>> mHiddenFloaters;
    // One flag for each view, so there is room for a single saved level of visibility, not for
    // nested ones.
    std::map<QDHandle<QDView>, bool> mSavedVisibility;
    // Not owned through this pointer, and not reset by itself when the floater is destroyed.
    QDFloater* mFrontChild = nullptr;
};

// The one floater view of the application; null until the main window makes it.
extern QDFloaterView* gFloaterView;

#endif
