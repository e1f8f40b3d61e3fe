/*
 * Holds the floaters as child views, keeps them on screen and manages their front-to-back order,
 * which is the order of the child list with the frontmost first. Drawing starts with a refresh
 * that lays the floaters out again if the usable area has changed and then fits the visible ones
 * into it. A floater and its dependents act as a group when they are raised, highlighted or moved
 * by a new layout. Two separate mechanisms hide and restore: one remembers the floaters it hid and
 * watches them for closing, the other saves the children's visibility and blocks the registry from
 * opening floaters until it is restored.
 */
#include "qdfloaterview.h"

#include <algorithm>
#include <limits>

#include "qddraghandle.h"
#include "qdfloater.h"
#include "qdfloaterreg.h"
#include "qdfocusmgr.h"
#include "qdrender2dutils.h"
#include "qdui.h"
#include "qduictrlfactory.h"

QDFloaterView* gFloaterView = nullptr;

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDFloaterView> sRegisterFloaterView("floater_view");

// The overlap asked for when a floater may hang over the edge, so that a strip of it stays within
// reach.
constexpr std::int32_t MIN_VISIBLE_PIXELS = 16;
// Larger than any real floater, so passing it as the required overlap asks for the whole floater
// to be inside.
constexpr std::int32_t WHOLE_FLOATER = std::numeric_limits<std::int32_t>::max();

// A null view gives null, so the result of an expired handle can be passed in without a separate
// test.
QDFloater* asFloater(QDView* view)
{
    return dynamic_cast<QDFloater*>(view);
}

// A toolbar rect with no width or no height is treated as no toolbar.
bool hasArea(const QDRectBase<int>& r)
{
    return r.getWidth() != 0 && r.getHeight() != 0;
}

} // namespace

// The snap view starts out as this view itself, which makes getSnapRect() return the plain local
// rect until another view is set.
QDFloaterView::QDFloaterView(const Params& p) : QDUICtrl(p), mSnapView(getHandle())
{
}

QDFloaterView::~QDFloaterView()
{
    for (auto& hidden : mHiddenFloaters)
    {
        // The close callbacks capture this view. Left connected, a floater closed later would call
        // into a destroyed object.
        hidden.second.disconnect();
    }
    mHiddenFloaters.clear();
    // Cleared only if it still points here, so destroying one view does not unset another that has
    // taken its place.
    if (gFloaterView == this)
    {
        gFloaterView = nullptr;
    }
}

QDRectBase<int> QDFloaterView::getSnapRect() const
{
    QDRectBase<int> snap = getLocalRect();
    // The result is in this view's coordinates. If the snap view has been destroyed its handle
    // gives null and the local rect is used.
    if (QDView* view = mSnapView.get(); view && view != this)
    {
        view->localRectToOtherView(view->getLocalRect(), &snap, this);
    }
    return snap;
}

void QDFloaterView::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    QDView::reshape(width, height, called_from_parent);
    // Stored before the floaters are moved, so that refresh() does not take the same change for a
    // new one and reshape again.
    mLastSnapRect = getSnapRect();

    // A copy of the list, because positioning a floater could reorder the children during the
    // loop.
    const child_list_t children = *getChildList();
    for (QDView* child : children)
    {
        QDFloater* floater = asFloater(child);
        // Dependents are skipped because they move along with their dependee below. Minimised
        // floaters and those without an enabled drag handle keep their place.
        if (!floater || floater->getDependee() || floater->isMinimized() || !floater->getDragHandle() ||
            !floater->getDragHandle()->getEnabled())
        {
            continue;
        }
        const QDRectBase<int> before = floater->getRect();
        floater->applyPositioning(nullptr, false);
        // Dependents receive the same shift as their dependee. If it goes from left 100, bottom 50
        // to left 80, bottom 50, they move by -20 and 0 and keep their relative position.
        const std::int32_t dx = floater->getRect().mLeft - before.mLeft;
        const std::int32_t dy = floater->getRect().mBottom - before.mBottom;
        for (const QDHandle<QDView>& handle : floater->getDependents())
        {
            if (QDView* dependent = handle.get())
            {
                dependent->translate(dx, dy);
            }
        }
    }
}

void QDFloaterView::refresh()
{
    // The snap view can change while this view keeps its size, and then no reshape arrives from
    // the parent. Reshaping to the current size runs the layout again.
    if (getSnapRect() != mLastSnapRect)
    {
        reshape(getWidth(), getHeight(), true);
    }
    const child_list_t children = *getChildList();
    for (QDView* child : children)
    {
        QDFloater* floater = asFloater(child);
        if (floater && floater->getVisible())
        {
            // An open floater may hang over the edge as long as the minimum strip stays visible; a
            // minimised one is kept wholly inside.
            adjustToFitScreen(floater, !floater->isMinimized(), false);
        }
    }
}

void QDFloaterView::draw()
{
    // Must come before drawing so that this frame already shows the corrected positions.
    refresh();
    QDFloater* focused = getFocusedFloater();
    if (focused && mFocusCycleMode)
    {
        // Back to front, with the focused floater last so that it stays on top.
        const child_list_t& children = *getChildList();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
        {
            if (*it != focused)
            {
                drawChild(*it);
            }
        }
        drawChild(focused);
    }
    else
    {
        QDView::draw();
    }
}

void QDFloaterView::bringToFront(QDFloater* child, bool give_focus, bool restore)
{
    if (!child)
    {
        return;
    }
    // For the floater already in front only the focus is dealt with; the order is left alone and
    // restore has no effect.
    if (mFrontChild == child)
    {
        if (give_focus && !gFocusMgr.childHasKeyboardFocus(child))
        {
            child->setFocus(true);
        }
        return;
    }
    // Recorded before the host test, so a hosted floater also counts as the front child although
    // the order of this view's children is not changed for it.
    mFrontChild = child;
    if (child->getHost())
    {
        return;
    }

    if (child->getDependee())
    {
        // The floaters are collected first because sending one to the front changes the list being
        // walked. For a dependee D with dependents A and B this holds A, B, D; sending them in
        // reverse leaves A in front, then B, then D.
        std::vector<QDFloater*> to_front;
        for (QDView* view : *getChildList())
        {
            QDFloater* floater = asFloater(view);
            if (!floater || !floater->getDependents().count(child->getHandle()))
            {
                continue;
            }
            for (const QDHandle<QDView>& handle : floater->getDependents())
            {
                if (QDFloater* dependent = asFloater(handle.get()))
                {
                    to_front.push_back(dependent);
                }
            }
            to_front.push_back(floater);
        }
        // Sending each to the front in reverse keeps the list's order, frontmost first.
        for (auto it = to_front.rbegin(); it != to_front.rend(); ++it)
        {
            sendChildToFront(*it);
            // Only the dependee is restored here; the dependents are merely raised.
            if (!(*it)->getDependee())
            {
                (*it)->setMinimized(false);
            }
        }
    }

    // The child's own dependents are raised before the child, which therefore ends up in front of
    // them: child, X, Y for dependents X and Y.
    std::vector<QDFloater*> dependents;
    for (const QDHandle<QDView>& handle : child->getDependents())
    {
        if (QDFloater* dependent = asFloater(handle.get()))
        {
            dependents.push_back(dependent);
        }
    }
    for (auto it = dependents.rbegin(); it != dependents.rend(); ++it)
    {
        sendChildToFront(*it);
    }

    if (getChildList()->empty() || getChildList()->front() != child)
    {
        sendChildToFront(child);
    }
    if (restore)
    {
        child->setMinimized(false);
    }
    // Focus comes after raising and restoring, and is not requested again if something inside the
    // child already has it.
    if (give_focus && !gFocusMgr.childHasKeyboardFocus(child))
    {
        child->setFocus(true);
        // If the child did not take the focus, it is cleared so that it does not remain with a
        // floater now behind.
        if (!child->hasFocus())
        {
            gFocusMgr.setKeyboardFocus(nullptr);
        }
    }
}

void QDFloaterView::highlightFocusedFloater()
{
    const child_list_t children = *getChildList();
    for (QDView* view : children)
    {
        QDFloater* floater = asFloater(view);
        if (!floater || floater->getDependee())
        {
            continue;
        }
        // Focus in the floater or in one of its dependents marks the whole group as focused, so a
        // dialog and its owner light up together.
        bool focused = gFocusMgr.childHasKeyboardFocus(floater);
        for (const QDHandle<QDView>& handle : floater->getDependents())
        {
            if (QDView* dependent = handle.get(); dependent && gFocusMgr.childHasKeyboardFocus(dependent))
            {
                focused = true;
            }
        }

        std::vector<QDFloater*> group{floater};
        for (const QDHandle<QDView>& handle : floater->getDependents())
        {
            if (QDFloater* dependent = asFloater(handle.get()))
            {
                group.push_back(dependent);
            }
        }
        for (QDFloater* member : group)
        {
            // Members already in the right state are skipped, so repeated calls do work only when
            // the focus has moved between groups.
            if (member->isForeground() == focused)
            {
                continue;
            }
            member->setForeground(focused);
            if (QDDragHandle* handle = member->getDragHandle())
            {
                handle->setForeground(focused);
            }
            // A floater losing the foreground also gives up its popup entry, its focus and a mouse
            // capture held by it or its children, so input does not keep going to it.
            if (!focused)
            {
                if (QDUI::instanceExists())
                {
                    QDUI::getInstance()->removePopup(member);
                }
                member->setFocus(false);
                if (gFocusMgr.childHasMouseCapture(member) || member->hasMouseCapture())
                {
                    gFocusMgr.setMouseCapture(nullptr);
                }
            }
            member->setBackgroundOpaque(focused);
        }
        // Called after the loops over getDependents() have ended, so the set is not changed while
        // it is being walked.
        floater->cleanupHandles();
    }
}

void QDFloaterView::syncFloaterTabOrder()
{
    for (QDView* view : *getChildList())
    {
        QDFloater* dialog = asFloater(view);
        // The frontmost visible modal dialog takes precedence: it gets the popup entry, the
        // keyboard focus and the mouse capture, and the return leaves the order of the others
        // untouched. Focus or capture already held inside the dialog is not taken from its child.
        if (dialog && dialog->isModal() && dialog->getVisible())
        {
            if (QDUI::instanceExists())
            {
                QDUI::getInstance()->addPopup(dialog);
            }
            if (!gFocusMgr.childHasKeyboardFocus(dialog))
            {
                dialog->setFocus(true);
            }
            if (!gFocusMgr.childHasMouseCapture(dialog))
            {
                gFocusMgr.setMouseCapture(dialog);
            }
            return;
        }
    }
    const child_list_t& children = *getChildList();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        QDFloater* floater = asFloater(*it);
        if (floater && gFocusMgr.childHasKeyboardFocus(floater))
        {
            // The floater has the focus already, so only raising and restoring are asked for. The
            // break is needed because bringToFront() reorders the list this loop is walking.
            bringToFront(floater, false, true);
            break;
        }
    }
}

void QDFloaterView::adjustToFitScreen(QDFloater* floater, bool allow_partial_outside, bool snap_in_toolbars)
{
    // Only direct children are handled, so a hosted floater, whose parent is another view, is left
    // alone.
    if (!floater || floater->getParent() != this)
    {
        return;
    }
    const QDRectBase<int> snap = getSnapRect();
    const std::int32_t screen_w = snap.getWidth();
    const std::int32_t screen_h = snap.getHeight();

    if (floater->isResizable() && !floater->isMinimized())
    {
        const QDRectBase<int> rect = floater->getRect();
        const std::int32_t wanted_w = std::max(rect.getWidth(), floater->getMinWidth());
        const std::int32_t wanted_h = std::max(rect.getHeight(), floater->getMinHeight());
        if (wanted_w > screen_w || wanted_h > screen_h)
        {
            // Shrinks to the screen but not below the minimum. On a screen 1000 wide, a width of
            // 1200 becomes 1000; with a minimum of 1100 it becomes 1100 and still sticks out.
            const std::int32_t new_w = std::max(std::min(wanted_w, screen_w), floater->getMinWidth());
            const std::int32_t new_h = std::max(std::min(wanted_h, screen_h), floater->getMinHeight());
            floater->setShape(QDRectBase<int>(rect.mLeft, rect.mTop, rect.mLeft + new_w, rect.mTop - new_h), false);
            // The new shape kept the left edge, so a floater that follows the right side is
            // shifted by the width it lost. Going from 1200 to 1000 wide moves it 200 to the
            // right, which leaves its right edge where it was.
            if (floater->getFollows() & FOLLOWS_RIGHT)
            {
                floater->translate(rect.getWidth() - new_w, 0);
            }
            if (floater->getFollows() & FOLLOWS_TOP)
            {
                floater->translate(0, rect.getHeight() - new_h);
            }
        }
    }

    // Read again because the block above may have changed the shape. The margins are used further
    // down only if the floater has not been moved in between.
    const QDRectBase<int> rect = floater->getRect();
    const std::int32_t left_margin = hasArea(mToolbarLeftRect) ? mToolbarLeftRect.mRight - rect.mRight : 0;
    const std::int32_t bottom_margin = hasArea(mToolbarBottomRect) ? mToolbarBottomRect.mTop - rect.mTop : 0;
    const std::int32_t right_margin = hasArea(mToolbarRightRect) ? mToolbarRightRect.mLeft - rect.mLeft : 0;

    const QDRectBase<int> constraint = snap_in_toolbars ? snap : getRect();
    // If the floater had to be moved, it is detached from what it was snapped to and the toolbar
    // adjustments are skipped for this call.
    if (floater->translateIntoRect(constraint, allow_partial_outside ? MIN_VISIBLE_PIXELS : WHOLE_FLOATER))
    {
        floater->setSnappedTo(nullptr);
        return;
    }

    // Applies when the floater lies within the toolbar's height and its right edge falls short of
    // the toolbar's right edge. With edges at 45 and 60 it moves 15 to the right, so the two line
    // up. At most one of the three toolbar shifts is made per call.
    if (left_margin > 0 && rect.mTop < mToolbarLeftRect.mTop && rect.mBottom > mToolbarLeftRect.mBottom)
    {
        floater->translate(left_margin, 0);
    }
    else if (bottom_margin > 0 && rect.mLeft > mToolbarBottomRect.mLeft && rect.mRight < mToolbarBottomRect.mRight)
    {
        floater->translate(0, bottom_margin);
    }
    else if (right_margin < 0 && rect.mTop < mToolbarRightRect.mTop && rect.mBottom > mToolbarRightRect.mBottom)
    {
        floater->translate(right_margin, 0);
    }
}

// Only stores the rect. Floaters react the next time adjustToFitScreen() runs for them, which
// draw() brings about through refresh().
void QDFloaterView::setToolbarRect(std::int32_t location, const QDRectBase<int>& rect)
{
    switch (location)
    {
    case TOOLBAR_LEFT:
        mToolbarLeftRect = rect;
        break;
    case TOOLBAR_RIGHT:
        mToolbarRightRect = rect;
        break;
    case TOOLBAR_BOTTOM:
        mToolbarBottomRect = rect;
        break;
    default:
        QD_LOG_WARN() << "setToolbarRect() passed odd toolbar number " << location;
        break;
    }
}

void QDFloaterView::getMinimizePosition(std::int32_t* left, std::int32_t* bottom)
{
    const std::int32_t minimized_width = qdFloaterSettingS32("UIMinimizedWidth", 0);
    const std::int32_t h = QDFloater::getDefaultParams().header_height();
    QDRectBase<int> snap = getSnapRect();
    snap.mTop += mMinimizedTopOffset;
    *left = snap.mLeft;
    *bottom = snap.mBottom;
    // Without a positive cell size there is no grid: every minimised
    // floater goes to the corner.
    if (minimized_width <= 0 || h <= 0)
    {
        return;
    }
    // Cells are tried column by column from the left, and from the top down within a column. With
    // left 0, width 500 and cells 160 wide, the columns start at 0, 160 and 320. If no cell is
    // free, the corner set above remains the answer.
    for (std::int32_t col = snap.mLeft; col < snap.getWidth() - minimized_width; col += minimized_width)
    {
        for (std::int32_t row = snap.mTop - h; row > h; row -= h)
        {
            bool taken = false;
            for (QDView* view : *getChildList())
            {
                QDFloater* floater = asFloater(view);
                if (!floater || !floater->isMinimized())
                {
                    continue;
                }
                const QDRectBase<int>& r = floater->getRect();
                // Strict comparisons let neighbours touch. With a height of 25, a floater at
                // bottom 550 leaves row 575 free, while one at 560 occupies both 550 and 575.
                if (r.mBottom < row + h && r.mBottom > row - h && r.mLeft < col + minimized_width &&
                    r.mLeft > col - minimized_width)
                {
                    taken = true;
                    break;
                }
            }
            if (!taken)
            {
                *left = col;
                *bottom = row;
                return;
            }
        }
    }
}

QDRectBase<int> QDFloaterView::findNeighboringPosition(QDFloater* reference, QDFloater* neighbor)
{
    QDRectBase<int> r = reference->getRect();
    // Taken from the reference alone and not enlarged as r grows, so a dependent counts as
    // adjacent only if it is within 10 pixels of the reference itself.
    const QDRectBase<int> expanded(r.mLeft - 10, r.mTop + 10, r.mRight + 10, r.mBottom - 10);
    for (const QDHandle<QDView>& handle : reference->getDependents())
    {
        QDView* dependent = handle.get();
        // The neighbour may already be a dependent; its present position must not influence the
        // new one.
        if (!dependent || dependent == neighbor || !dependent->getVisible())
        {
            continue;
        }
        const QDRectBase<int>& d = dependent->getRect();
        if (d.mLeft <= expanded.mRight && d.mRight >= expanded.mLeft && d.mBottom <= expanded.mTop &&
            d.mTop >= expanded.mBottom)
        {
            // Adjacent dependents are merged into one area, so the neighbour is placed beyond the
            // whole cluster and not on top of a dependent.
            r = QDRectBase<int>(std::min(r.mLeft, d.mLeft), std::max(r.mTop, d.mTop), std::max(r.mRight, d.mRight),
                                std::min(r.mBottom, d.mBottom));
        }
    }
    const std::int32_t left_space = std::max(0, r.mLeft);
    const std::int32_t right_space = std::max(0, getWidth() - r.mRight);
    const std::int32_t below_space = std::max(0, r.mBottom);
    const std::int32_t above_space = std::max(0, getHeight() - r.mTop);
    const std::int32_t w = neighbor->getWidth();
    const std::int32_t h = neighbor->getHeight();
    // Tries right, left, below and above, allowing 20 more pixels of overhang each round. A
    // neighbour 300 wide with 250 free on the right is accepted there at 60, since 310 exceeds
    // 300, unless another side fits earlier.
    for (std::int32_t t = 0; t <= 80; t += 20)
    {
        if (right_space + t > w)
        {
            return QDRectBase<int>(r.mRight, r.mTop, r.mRight + w, r.mTop - h);
        }
        if (left_space + t > w)
        {
            return QDRectBase<int>(r.mLeft - w, r.mTop, r.mLeft, r.mTop - h);
        }
        if (below_space + t > h)
        {
            return QDRectBase<int>(r.mLeft, r.mBottom, r.mLeft + w, r.mBottom - h);
        }
        if (above_space + t > h)
        {
            return QDRectBase<int>(r.mLeft, r.mTop + h, r.mLeft + w, r.mTop);
        }
    }
    // No side has room even with 80 pixels of overhang, so the present position is returned. This
    // function moves nothing itself.
    return neighbor->getRect();
}

void QDFloaterView::shiftFloaters(std::int32_t x_offset, std::int32_t y_offset)
{
    for (QDView* view : *getChildList())
    {
        QDFloater* floater = asFloater(view);
        // Only minimised floaters are shifted; open ones stay where they are.
        if (floater && floater->isMinimized())
        {
            floater->translate(x_offset, y_offset);
        }
    }
}

void QDFloaterView::restoreAll()
{
    // Works on a copy because restoring a floater could change the order of the children.
    const child_list_t children = *getChildList();
    for (QDView* view : children)
    {
        if (QDFloater* floater = asFloater(view))
        {
            floater->setMinimized(false);
        }
    }
}

void QDFloaterView::closeAllChildren(bool app_quitting)
{
    // Closing one floater can destroy others. A handle then gives null, where a stored pointer
    // would dangle.
    std::vector<QDHandle<QDView>> handles;
    for (QDView* view : *getChildList())
    {
        handles.push_back(view->getHandle());
    }
    for (const QDHandle<QDView>& handle : handles)
    {
        QDFloater* floater = asFloater(handle.get());
        // Tested again just before closing, since an earlier close in this loop may have destroyed
        // a floater or moved it to another parent.
        if (!floater || floater->getParent() != this || !floater->canClose() || floater->isDead())
        {
            continue;
        }
        // When quitting, hidden floaters are closed as well; otherwise only the visible ones are.
        if (app_quitting)
        {
            floater->closeFloater(true);
        }
        else if (floater->getVisible())
        {
            floater->closeFloater(false);
        }
    }
}

bool QDFloaterView::allChildrenClosed()
{
    for (QDView* view : *getChildList())
    {
        QDFloater* floater = asFloater(view);
        // Hidden, dead and uncloseable floaters do not count as open, so the result can be true
        // while children remain.
        if (floater && floater->getVisible() && !floater->isDead() && floater->isCloseable())
        {
            return false;
        }
    }
    return true;
}

void QDFloaterView::hideAllFloaters()
{
    const child_list_t children = *getChildList();
    for (QDView* view : children)
    {
        QDFloater* floater = asFloater(view);
        // Floaters already hidden are not recorded, so they will not be shown later by mistake. A
        // second call adds only those that have become visible since the first.
        if (!floater || !floater->getVisible())
        {
            continue;
        }
        floater->setVisible(false);
        // A floater closed while hidden removes its own record, so showHiddenFloaters() does not
        // bring it back.
        boost::signals2::connection connection =
            floater->setCloseCallback([this, floater](QDUICtrl*, const QDSD&) { hiddenFloaterClosed(floater); });
        mHiddenFloaters.emplace_back(floater->getHandle(), connection);
    }
}

void QDFloaterView::showHiddenFloaters()
{
    for (auto& hidden : mHiddenFloaters)
    {
        // Null if the floater was destroyed in the meantime; the connection is dropped in either
        // case.
        if (QDView* floater = hidden.first.get())
        {
            floater->setVisible(true);
        }
        hidden.second.disconnect();
    }
    mHiddenFloaters.clear();
}

void QDFloaterView::hiddenFloaterClosed(QDFloater* floater)
{
    for (auto it = mHiddenFloaters.begin(); it != mHiddenFloaters.end(); ++it)
    {
        if (it->first.get() == floater)
        {
            // This runs from the floater's own close callback; boost::signals2 allows a slot to be
            // disconnected while it is executing. The return must follow erase(), which
            // invalidates the iterator.
            it->second.disconnect();
            mHiddenFloaters.erase(it);
            return;
        }
    }
}

void QDFloaterView::pushVisibleAll(bool visible, const std::set<QDView*>& skip)
{
    for (QDView* view : *getChildList())
    {
        if (skip.count(view))
        {
            continue;
        }
        // One state is kept per child, so a push has to be followed by its pop before the next
        // push; otherwise the pushed state would replace the original one.
        mSavedVisibility[view->getHandle()] = view->getVisible();
        view->setVisible(visible);
    }
    // Keeps the registry from opening floaters until popVisibleAll(), apart from the names on its
    // always showable list.
    QDFloaterReg::sBlockShowFloaters = true;
}

void QDFloaterView::popVisibleAll(const std::set<QDView*>& skip)
{
    const child_list_t children = *getChildList();
    for (QDView* view : children)
    {
        if (skip.count(view))
        {
            continue;
        }
        auto found = mSavedVisibility.find(view->getHandle());
        // Children added since the push have no saved state and stay as they are.
        if (found != mSavedVisibility.end())
        {
            view->setVisible(found->second);
        }
    }
    // Cleared completely, including states of children that were skipped here, so those cannot be
    // restored by a later pop.
    mSavedVisibility.clear();
    QDFloaterReg::sBlockShowFloaters = false;
}

QDFloater* QDFloaterView::getFocusedFloater() const
{
    for (QDView* view : *getChildList())
    {
        if (!view->isCtrl())
        {
            continue;
        }
        QDFloater* floater = asFloater(view);
        // Asks about the floater's own hasFocus(), not about its children through the focus
        // manager as highlightFocusedFloater() does.
        if (floater && floater->hasFocus())
        {
            return floater;
        }
    }
    return nullptr;
}

QDFloater* QDFloaterView::getFrontmostClosableFloater()
{
    for (QDView* view : *getChildList())
    {
        QDFloater* floater = asFloater(view);
        // The list runs front to back, so the first match is the frontmost. Visibility of the
        // whole parent chain is required, not just the floater's own flag.
        if (floater && floater->isInVisibleChain() && floater->isCloseable())
        {
            return floater;
        }
    }
    return nullptr;
}

void QDFloaterView::focusFrontFloater()
{
    for (QDView* view : *getChildList())
    {
        if (view->getVisible() && !view->isDead())
        {
            if (QDUICtrl* ctrl = dynamic_cast<QDUICtrl*>(view))
            {
                ctrl->setFocus(true);
            }
            // Stops at the first visible, living child even if it is not a control, in which case
            // the focus does not change.
            return;
        }
    }
}

QDFloater* QDFloaterView::getParentFloater(QDView* viewp) const
{
    QDView* view = viewp;
    // Climbs to the ancestor directly below this view, so for something inside a hosted floater
    // the result is the host. It is null if the view is not under this one or if that ancestor is
    // not a floater.
    while (view && view->getParent() != this)
    {
        view = view->getParent();
    }
    return view ? asFloater(view) : nullptr;
}

std::int32_t QDFloaterView::getZOrder(QDFloater* child)
{
    std::int32_t z = 0;
    for (QDView* view : *getChildList())
    {
        if (view == child)
        {
            return z;
        }
        ++z;
    }
    // A child that is not in the list gets the number of children: with three children the
    // rearmost has 2 and an unknown one gets 3.
    return z;
}
