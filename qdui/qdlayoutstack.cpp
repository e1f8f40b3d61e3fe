/*
 * Lays out panels in a row or a column, shares the spare room among the auto-resizing ones, and
 * animates showing, hiding and collapsing. Changes mostly just raise mNeedsLayout; updateLayout
 * later advances the animation, computes each mTargetDim, shapes panels and resize bars, and sets
 * the bars' limits. A user's resize enters through the panel's handleReshape and goes to
 * updatePanelRect, which rewrites the fractional sizes and lays out again. updateClass ends the
 * animation step for each stack by clearing mAnimatedThisFrame, so repeated layouts in between do
 * not speed the animation up.
 */
#include "qdlayoutstack.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qdcontrol.h"
#include "qdiconctrl.h"
#include "qdlocalcliprect.h"
#include "qdrender.h"
#include "qdresizebar.h"
#include "qdsmoothinterpolation.h"
#include "qdui.h"
#include "qduicolortable.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDLayoutStack> sRegisterLayoutStack("layout_stack");
// Registered with the stack's own child registry, not the default one that holds layout_stack.
QDChildRegistry<QDLayoutStack::LayoutStackRegistry>::Register<QDLayoutPanel> sRegisterLayoutPanel("layout_panel");

// The lower bound stays above zero because fractions are later scaled by multiplication: a share
// of exactly 0 could never grow that way again.
constexpr float MIN_FRACTIONAL_SIZE = 0.00001f;
constexpr float MAX_FRACTIONAL_SIZE = 1.f;

// Halves round upwards for either sign: 2.5 gives 3 and -2.5 gives -2.
std::int32_t nearest(float value)
{
    return static_cast<std::int32_t>(std::floor(value + 0.5f));
}

float clampFraction(float value)
{
    return std::clamp(value, MIN_FRACTIONAL_SIZE, MAX_FRACTIONAL_SIZE);
}

// Gives the default panel spacing. Without a UI instance or a "config" group it is 0, and the
// setting is declared before its first read if it does not exist yet.
std::int32_t resizeBarHeightSetting()
{
    if (!QDUI::instanceExists())
    {
        return 0;
    }
    QDControlGroup* config = QDUI::getInstance()->getSettingsGroup("config");
    if (!config)
    {
        return 0;
    }
    if (!config->controlExists("UIResizeBarHeight"))
    {
        config->declareS32("UIResizeBarHeight", 0, "Declared In Code");
    }
    return config->getS32("UIResizeBarHeight");
}

QDUIColor namedColor(const char* name)
{
    return QDUIColorTable::getInstance()->getColor(name);
}

// Draws one child translated to its origin; a hidden child only when forced.
void drawChildAt(QDView* child, bool force)
{
    const QDRectBase<int>& r = child->getRect();
    // Only inverted rectangles are dropped here; one of zero width or height still passes.
    if ((!child->getVisible() && !force) || r.mLeft > r.mRight || r.mBottom > r.mTop)
    {
        return;
    }
    QDRender2D::pushMatrix();
    QDRender2D::translate(static_cast<float>(r.mLeft), static_cast<float>(r.mBottom));
    child->draw();
    QDRender2D::popMatrix();
}
} // namespace

// Both names feed the same parameter, since the stack's orientation decides whether the minimum is
// a width or a height.
QDLayoutPanel::Params::Params()
{
    addSynonym(min_dim, "min_width");
    addSynonym(min_dim, "min_height");
}

// A panel that starts out visible gets a visible amount of 1, so it appears at full size without
// an opening animation. mExpandedMinDimGiven records whether the expanded minimum was set
// separately or has to follow mMinDim.
QDLayoutPanel::QDLayoutPanel(const Params& p)
    : QDPanel(p), mAutoResize(p.auto_resize()), mUserResize(p.user_resize()),
      mExpandedMinDim(p.expanded_min_dim.isProvided() ? p.expanded_min_dim() : p.min_dim()),
      mExpandedMinDimGiven(p.expanded_min_dim.isProvided()), mMinDim(p.min_dim()),
      mVisibleAmt(p.visible() ? 1.f : 0.f)
{
}

// The panel owns its resize bar although the bar is a child of the stack, so the bar is taken out
// of its parent's child list before it is deleted; otherwise the parent would keep a dangling
// pointer.
QDLayoutPanel::~QDLayoutPanel()
{
    if (mResizeBar)
    {
        if (QDView* parent = mResizeBar->getParent())
        {
            parent->removeChild(mResizeBar);
        }
        delete mResizeBar;
        mResizeBar = nullptr;
    }
}

void QDLayoutPanel::initFromParams(const Params& p)
{
    QDPanel::initFromParams(p);
    // Comes after the base initialisation so that it has the last word: the stack sets the panel's
    // rectangle, and edge-following would compete with it.
    setFollows(FOLLOWS_NONE);
}

// Null when the panel has no parent or sits in some other kind of view, so callers test the
// result.
QDLayoutStack* QDLayoutPanel::parentStack() const
{
    return dynamic_cast<QDLayoutStack*>(getParent());
}

// A negative expanded minimum counts as unset and falls back to mMinDim, itself raised to at least
// 0; with both at -1 the result is 0.
std::int32_t QDLayoutPanel::getExpandedMinDim() const
{
    return mExpandedMinDim >= 0 ? mExpandedMinDim : std::max(0, mMinDim);
}

void QDLayoutPanel::setMinDim(std::int32_t value)
{
    mMinDim = value;
    // An expanded minimum given in the parameters stays as it was; otherwise the two minimums move
    // together.
    if (!mExpandedMinDimGiven)
    {
        mExpandedMinDim = value;
    }
    if (QDLayoutStack* stack = parentStack())
    {
        stack->setNeedsLayout();
    }
}

// A collapsed panel shrinks towards mMinDim, while an open one may not go below its expanded
// minimum.
std::int32_t QDLayoutPanel::getRelevantMinDim() const
{
    return mCollapsed ? mMinDim : getExpandedMinDim();
}

std::int32_t QDLayoutPanel::getLayoutDim() const
{
    const QDRectBase<int>& r = getRect();
    return nearest(static_cast<float>(mOrientation == HORIZONTAL ? r.getWidth() : r.getHeight()));
}

// Gives the length the panel takes up at this point of its animation. With a minimum of 100, a
// target of 300 and a collapse amount of 0.5, the length is 200; at a visible amount of 0.5 that
// becomes 100.
std::int32_t QDLayoutPanel::getVisibleDim() const
{
    const float min_dim = static_cast<float>(getRelevantMinDim());
    return nearest(mVisibleAmt * (min_dim + (static_cast<float>(mTargetDim) - min_dim) * (1.f - mCollapseAmt)));
}

// Keeps the left edge of a horizontal panel, or the bottom edge of a vertical one, and moves the
// opposite edge; mTargetDim itself is not written here.
void QDLayoutPanel::setTargetDim(std::int32_t value)
{
    QDRectBase<int> rect = getRect();
    if (mOrientation == HORIZONTAL)
    {
        rect.mRight = rect.mLeft + value;
    }
    else
    {
        rect.mTop = rect.mBottom + value;
    }
    setShape(rect, true);
}

void QDLayoutPanel::setVisible(bool visible)
{
    // Only a real change asks for a layout. The visible amount is left alone, as animatePanels
    // moves it towards the new state.
    if (visible != getVisible())
    {
        if (QDLayoutStack* stack = parentStack())
        {
            stack->setNeedsLayout();
        }
    }
    QDPanel::setVisible(visible);
}

void QDLayoutPanel::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    if (width == getRect().getWidth() && height == getRect().getHeight() && !QDView::sForceReshape)
    {
        return;
    }
    // The new size becomes the target only for a fixed panel. An auto-resizing panel has its
    // target recomputed in each layout, and mIgnoreReshape is up while the stack itself does the
    // shaping.
    if (!mIgnoreReshape && !mAutoResize)
    {
        mTargetDim = mOrientation == HORIZONTAL ? width : height;
        if (QDLayoutStack* stack = parentStack())
        {
            stack->setNeedsLayout();
        }
    }
    QDPanel::reshape(width, height, called_from_parent);
}

void QDLayoutPanel::handleReshape(const QDRectBase<int>& new_rect, bool by_user)
{
    if (QDLayoutStack* stack = parentStack())
    {
        if (by_user)
        {
            // Pending changes are laid out first because updatePanelRect measures the drag against
            // the current target sizes; with stale ones it would work out a wrong difference.
            stack->updateLayout();
            stack->updatePanelRect(this, new_rect);
        }
        stack->setNeedsLayout();
    }
    QDPanel::handleReshape(new_rect, by_user);
}

QDLayoutStack::Params::Params()
{
    addSynonym(border_size, "drag_handle_gap");
}

// An explicit border_size wins over the UIResizeBarHeight setting, and an explicit handle colour
// over the colour table. An orientation other than "vertical" gives a horizontal stack.
QDLayoutStack::QDLayoutStack(const Params& p)
    : QDView(p), mOrientation(p.orientation() == "vertical" ? VERTICAL : HORIZONTAL),
      mPanelSpacing(p.border_size.isProvided() ? p.border_size() : resizeBarHeightSetting()), mAnimate(p.animate()),
      mClip(p.clip()), mOpenTimeConstant(p.open_time_constant()), mCloseTimeConstant(p.close_time_constant()),
      mResizeBarOverlap(p.resize_bar_overlap()), mShowDragHandle(p.show_drag_handle()),
      mDragHandleFirstIndent(p.drag_handle_first_indent()), mDragHandleSecondIndent(p.drag_handle_second_indent()),
      mDragHandleThickness(p.drag_handle_thickness()), mDragHandleShift(p.drag_handle_shift()),
      mDragHandleColor(p.drag_handle_color.isProvided() ? p.drag_handle_color() : namedColor("ResizebarBody"))
{
}

QDLayoutStack::~QDLayoutStack()
{
    // The loop runs over a copy while mPanels is already empty, so a search of mPanels made during
    // a panel's destruction cannot meet a panel that is already gone.
    const panel_list_t panels = mPanels;
    mPanels.clear();
    for (QDLayoutPanel* panel : panels)
    {
        delete panel;
    }
}

// Compares addresses only, so a null pointer, a resize bar or a panel of another stack gives null.
QDLayoutPanel* QDLayoutStack::findPanel(const QDView* view) const
{
    for (QDLayoutPanel* panel : mPanels)
    {
        if (panel == view)
        {
            return panel;
        }
    }
    return nullptr;
}

bool QDLayoutStack::addChild(QDView* view, std::int32_t tab_group)
{
    if (QDLayoutPanel* panel = dynamic_cast<QDLayoutPanel*>(view); panel && !findPanel(panel))
    {
        // The orientation must be set before getLayoutDim, which uses it to choose between width
        // and height.
        panel->mOrientation = mOrientation;
        const std::int32_t dim = panel->getLayoutDim();
        // A fixed panel that the user can resize and that has no minimum takes its starting size
        // as the minimum, so it cannot be dragged smaller than it began.
        if (!panel->mAutoResize && panel->mUserResize && panel->mMinDim == -1)
        {
            panel->mMinDim = dim;
        }
        // A panel 150 wide with a minimum of 200 starts with a target of 200; an unset minimum of
        // -1 counts as 0.
        panel->mTargetDim = std::max(std::max(0, panel->mMinDim), dim);
        mPanels.push_back(panel);
        createResizeBars();
        mNeedsLayout = true;
    }
    const bool added = QDView::addChild(view, tab_group);
    // Runs for each child added, so the shares of the auto-resizing panels add up to about 1 again
    // once a newcomer has joined.
    updateFractionalSizes();
    return added;
}

void QDLayoutStack::addPanel(QDLayoutPanel* panel, e_animate animate)
{
    addChild(panel);
    if (panel && animate == ANIMATE)
    {
        // Starting from 0 makes animatePanels open the panel gradually; otherwise one built
        // visible would already stand at 1.
        panel->mVisibleAmt = 0.f;
        panel->setVisible(true);
    }
}

void QDLayoutStack::removeChild(QDView* view)
{
    if (QDLayoutPanel* panel = findPanel(view))
    {
        mPanels.remove(panel);
        // The panel keeps its bar; the bar leaves with it so that the stack
        // never deletes a bar its panel still owns.
        if (panel->mResizeBar && panel->mResizeBar->getParent() == this)
        {
            QDView::removeChild(panel->mResizeBar);
        }
        QDView::removeChild(view);
        // The panels that stay divide the removed panel's share between them.
        updateFractionalSizes();
        mNeedsLayout = true;
        return;
    }
    QDView::removeChild(view);
}

void QDLayoutStack::deleteAllChildren()
{
    // Panels delete their resize bars, which are children too: take the bars
    // out of the child list first so nothing is deleted twice.
    for (QDLayoutPanel* panel : mPanels)
    {
        if (panel->mResizeBar && panel->mResizeBar->getParent() == this)
        {
            QDView::removeChild(panel->mResizeBar);
        }
    }
    mPanels.clear();
    QDView::deleteAllChildren();
    updateFractionalSizes();
    mNeedsLayout = true;
}

bool QDLayoutStack::postBuild()
{
    updateLayout();
    return true;
}

void QDLayoutStack::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    mNeedsLayout = true;
    QDView::reshape(width, height, called_from_parent);
}

// Only records the new state; animatePanels then moves the collapse amount towards it. A panel
// that is not in this stack is ignored.
void QDLayoutStack::collapsePanel(QDPanel* panel, bool collapsed)
{
    if (QDLayoutPanel* found = findPanel(panel))
    {
        found->mCollapsed = collapsed;
        mNeedsLayout = true;
    }
}

void QDLayoutStack::setPanelSpacing(std::int32_t spacing)
{
    if (spacing != mPanelSpacing)
    {
        mPanelSpacing = spacing;
        mNeedsLayout = true;
    }
}

// Rebuilds each auto-resizing panel's share from its present size above its minimum. Headrooms of
// 300 and 100 give shares of 0.75 and 0.25. A panel with no headroom counts as
// MIN_FRACTIONAL_SIZE, which also keeps total above zero for the division.
void QDLayoutStack::updateFractionalSizes()
{
    float total = 0.f;
    std::int32_t count = 0;
    for (QDLayoutPanel* panel : mPanels)
    {
        if (panel->mAutoResize)
        {
            total += std::max(MIN_FRACTIONAL_SIZE,
                              static_cast<float>(panel->getLayoutDim() - panel->getRelevantMinDim()));
            ++count;
        }
    }
    if (count == 0)
    {
        return;
    }
    float sum = 0.f;
    for (QDLayoutPanel* panel : mPanels)
    {
        if (panel->mAutoResize)
        {
            const float share = std::max(MIN_FRACTIONAL_SIZE,
                                         static_cast<float>(panel->getLayoutDim() - panel->getRelevantMinDim()));
            panel->mFractionalSize = clampFraction(share / total);
            sum += panel->mFractionalSize;
        }
    }
    // Clamping can shift the sum away from 1, so the shares are divided by their actual sum.
    for (QDLayoutPanel* panel : mPanels)
    {
        if (panel->mAutoResize)
        {
            panel->mFractionalSize = sum == 0.f ? 1.f / static_cast<float>(count) : panel->mFractionalSize / sum;
        }
    }
}

// Moves the visible and collapse amounts towards their goals and returns true while an animated
// change is in progress. With mAnimate off, the amounts jump straight to their goals.
bool QDLayoutStack::animatePanels()
{
    const float open_factor = QDSmoothInterpolation::getInterpolant(mOpenTimeConstant);
    const float close_factor = QDSmoothInterpolation::getInterpolant(mCloseTimeConstant);
    bool still_animating = false;
    for (QDLayoutPanel* panel : mPanels)
    {
        if (panel->getVisible())
        {
            if (mAnimate && panel->mVisibleAmt < 1.f)
            {
                // The flag is shared by the whole stack and raised inside this loop: once a panel
                // has stepped, later steps wait until updateClass clears it, yet the function
                // still reports an animation in progress.
                if (!mAnimatedThisFrame)
                {
                    // Covers a fixed part of the remaining distance: from 0.4 with a factor of 0.5
                    // the amount goes to 0.7, then 0.85.
                    panel->mVisibleAmt += (1.f - panel->mVisibleAmt) * open_factor;
                    // Such steps only creep towards 1, so the last stretch is cut off to let the
                    // animation end.
                    if (panel->mVisibleAmt > 0.99f)
                    {
                        panel->mVisibleAmt = 1.f;
                    }
                }
                mAnimatedThisFrame = true;
                still_animating = true;
            }
            else if (panel->mVisibleAmt != 1.f)
            {
                panel->mVisibleAmt = 1.f;
                mAnimatedThisFrame = true;
            }
        }
        else
        {
            if (mAnimate && panel->mVisibleAmt > 0.f)
            {
                if (!mAnimatedThisFrame)
                {
                    panel->mVisibleAmt -= panel->mVisibleAmt * close_factor;
                    if (panel->mVisibleAmt < 0.001f)
                    {
                        panel->mVisibleAmt = 0.f;
                    }
                }
                mAnimatedThisFrame = true;
                still_animating = true;
            }
            else if (panel->mVisibleAmt != 0.f)
            {
                panel->mVisibleAmt = 0.f;
                mAnimatedThisFrame = true;
            }
        }

        // Collapsing and expanding both move at the close rate; the open rate serves only panels
        // that are becoming visible.
        const float goal = panel->mCollapsed ? 1.f : 0.f;
        if (panel->mCollapseAmt != goal)
        {
            if (mAnimate)
            {
                if (!mAnimatedThisFrame)
                {
                    panel->mCollapseAmt += (goal - panel->mCollapseAmt) * close_factor;
                }
                if (std::fabs(goal - panel->mCollapseAmt) < 0.001f)
                {
                    panel->mCollapseAmt = goal;
                }
                mAnimatedThisFrame = true;
                still_animating = true;
            }
            else
            {
                panel->mCollapseAmt = goal;
                mAnimatedThisFrame = true;
            }
        }
    }
    if (mAnimatedThisFrame)
    {
        mNeedsLayout = true;
    }
    return still_animating;
}

// Does nothing unless a layout was asked for, which makes it cheap to call from draw and
// updateClass. Fixed panels keep their target size; auto-resizing ones start at their minimum and
// divide what is left of the stack's length.
void QDLayoutStack::updateLayout()
{
    if (!mNeedsLayout)
    {
        return;
    }
    const bool still_animating = animatePanels();
    const bool horizontal = mOrientation == HORIZONTAL;
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    std::int32_t space = horizontal ? width : height;
    float total_fraction = 0.f;
    for (QDLayoutPanel* panel : mPanels)
    {
        if (panel->mAutoResize)
        {
            // Set before getVisibleDim is called below, so that only the minimum is charged and
            // not the size from the previous layout.
            panel->mTargetDim = panel->getRelevantMinDim();
        }
        space -= panel->getVisibleDim() + nearest(static_cast<float>(mPanelSpacing) * panel->mVisibleAmt);
        total_fraction += panel->mFractionalSize * panel->getAutoResizeFactor();
    }
    if (!mPanels.empty())
    {
        // The loop charged a gap after each panel, but none follows the last. Three shown panels
        // with a spacing of 5 in a width of 300 are charged 15 and get 5 back, which leaves 290
        // for the panels.
        space += nearest(static_cast<float>(mPanelSpacing) * mPanels.back()->mVisibleAmt);
    }

    if (total_fraction > 0.f && space > 0)
    {
        // Keeps the starting amount, since space shrinks inside the loop and each share is a part
        // of the whole.
        const float shared = static_cast<float>(space);
        for (QDLayoutPanel* panel : mPanels)
        {
            if (panel->mAutoResize)
            {
                const std::int32_t delta = nearest(((1.f - panel->mCollapseAmt) * panel->mVisibleAmt *
                                                    panel->mFractionalSize) /
                                                   total_fraction * shared);
                panel->mTargetDim += delta;
                space -= delta;
            }
        }
    }

    // One pass only: at most a pixel per panel, so this ends for any size.
    for (QDLayoutPanel* panel : mPanels)
    {
        // Rounding leaves a few pixels over or short. Three equal panels with no minimum in a
        // width of 100 and no spacing get 33 each, and the remaining pixel makes the first one 34.
        if (space == 0)
        {
            break;
        }
        if (panel->mAutoResize && !panel->mCollapsed && panel->getVisible())
        {
            const std::int32_t step = space > 0 ? 1 : -1;
            panel->mTargetDim += step;
            space -= step;
        }
    }

    // A vertical stack fills from the top down: y grows upwards, so the position starts at the
    // height and decreases.
    float pos = horizontal ? 0.f : static_cast<float>(height);
    for (QDLayoutPanel* panel : mPanels)
    {
        // The rectangle has the panel's full length even while it opens or closes; only the
        // position moves by the visible part. A fixed panel with a target of 200 at a visible
        // amount of 0.5 and a spacing of 6 is shaped 200 long, but the next one starts 103 further
        // on. draw clips off the rest.
        const float dim = static_cast<float>(std::max(panel->getExpandedMinDim(), panel->mTargetDim));
        QDRectBase<int> rect;
        if (horizontal)
        {
            rect.mLeft = nearest(pos);
            rect.mRight = rect.mLeft + nearest(dim);
            rect.mBottom = 0;
            rect.mTop = height;
        }
        else
        {
            rect.mTop = nearest(pos);
            rect.mBottom = rect.mTop - nearest(dim);
            rect.mLeft = 0;
            rect.mRight = width;
        }
        const float spacing = static_cast<float>(mPanelSpacing) * panel->mVisibleAmt;
        const std::int32_t s = nearest(spacing);
        const float visible = static_cast<float>(panel->getVisibleDim());
        pos += horizontal ? visible + spacing : -(visible + spacing);

        QDRectBase<int> bar_rect = rect;
        if (horizontal)
        {
            // The handle gets its own thickness only if the gap is wider than that; otherwise the
            // bar covers the gap and reaches mResizeBarOverlap into both neighbours.
            if (mShowDragHandle && s > mDragHandleThickness)
            {
                bar_rect.mLeft = rect.mRight + mDragHandleShift;
                bar_rect.mRight = bar_rect.mLeft + mDragHandleThickness;
            }
            else
            {
                bar_rect.mLeft = rect.mRight - mResizeBarOverlap;
                bar_rect.mRight = rect.mRight + s + mResizeBarOverlap;
            }
            if (mShowDragHandle)
            {
                bar_rect.mBottom += mDragHandleSecondIndent;
                bar_rect.mTop -= mDragHandleFirstIndent;
            }
        }
        else
        {
            if (mShowDragHandle && s > mDragHandleThickness)
            {
                bar_rect.mTop = rect.mBottom - mDragHandleShift;
                bar_rect.mBottom = bar_rect.mTop - mDragHandleThickness;
            }
            else
            {
                bar_rect.mTop = rect.mBottom + mResizeBarOverlap;
                bar_rect.mBottom = rect.mBottom - s - mResizeBarOverlap;
            }
            if (mShowDragHandle)
            {
                bar_rect.mLeft += mDragHandleFirstIndent;
                bar_rect.mRight -= mDragHandleSecondIndent;
            }
        }
        // Without this, a reshape set off by setShape would store the laid-out size as a fixed
        // panel's target. A target of 80 under an expanded minimum of 100 would turn into 100 for
        // good.
        panel->setReshapeIgnored(true);
        panel->setShape(rect, false);
        panel->setReshapeIgnored(false);
        if (panel->mResizeBar)
        {
            panel->mResizeBar->setShape(bar_rect, false);
        }
    }
    // The limits are computed from getVisibleDim, so they have to wait until the target sizes are
    // final.
    updateResizeBarLimits();
    // Written last, as it replaces the request that animatePanels raised: the flag stays up only
    // while an animation still needs another layout.
    mNeedsLayout = still_animating;
}

// Turns a new size for one panel into new shares or target sizes, so that the next shown panel
// takes up the difference. With two auto-resizing panels of 400, minimums of 100 and shares of
// 0.5, growing the first to 520 gives it 420/600 = 0.7 and leaves 0.3 for the second, which
// becomes 280.
void QDLayoutStack::updatePanelRect(QDLayoutPanel* resized_panel, const QDRectBase<int>& new_rect)
{
    if (!resized_panel)
    {
        return;
    }
    const bool horizontal = mOrientation == HORIZONTAL;
    const std::int32_t new_dim = horizontal ? new_rect.getWidth() : new_rect.getHeight();
    const std::int32_t delta = new_dim - resized_panel->getVisibleDim();
    if (delta == 0)
    {
        return;
    }

    float old_headroom = 0.f;
    float total_visible_fraction = 0.f;
    QDLayoutPanel* following = nullptr;
    QDLayoutPanel* candidate = nullptr;
    // Going backwards, candidate is the nearest shown panel after the current one, so it is the
    // resized panel's neighbour when that panel is reached; hidden and collapsed panels are
    // skipped.
    for (auto it = mPanels.rbegin(); it != mPanels.rend(); ++it)
    {
        QDLayoutPanel* panel = *it;
        const bool shown = panel->getVisible() && !panel->mCollapsed;
        if (panel->mAutoResize)
        {
            old_headroom += static_cast<float>(panel->mTargetDim - panel->getRelevantMinDim());
            if (shown)
            {
                total_visible_fraction += panel->mFractionalSize;
            }
        }
        if (panel == resized_panel)
        {
            following = candidate;
        }
        if (shown)
        {
            candidate = panel;
        }
    }

    // The room shared by the auto-resizing panels changes only when a drag moves length between a
    // fixed and an auto-resizing panel. A fixed panel that grows by 60 beside an auto-resizing one
    // takes 60 from it; between two panels of the same kind the change is 0.
    std::int32_t headroom_change = 0;
    if (resized_panel->mAutoResize)
    {
        headroom_change = (!following || !following->mAutoResize) ? delta : 0;
    }
    else
    {
        headroom_change = (!following || following->mAutoResize) ? -delta : 0;
    }
    float new_headroom = old_headroom + static_cast<float>(headroom_change);

    enum Phase
    {
        BEFORE,
        RESIZED,
        NEXT,
        AFTER
    };
    Phase phase = BEFORE;
    // given_up collects the share released so far, negative if more was taken; remaining is the
    // share held by panels not yet visited.
    float given_up = 0.f;
    float remaining = 1.f;
    for (QDLayoutPanel* panel : mPanels)
    {
        if (!panel->getVisible() || panel->mCollapsed)
        {
            if (panel->mAutoResize)
            {
                remaining -= panel->mFractionalSize;
            }
            continue;
        }
        if (panel == resized_panel)
        {
            phase = RESIZED;
        }
        switch (phase)
        {
        case BEFORE:
            if (panel->mAutoResize)
            {
                // Keeps the panel's length while the shared room changes: a share of 0.5 of 600
                // becomes 0.5556 of 540, which is 300 both times.
                const float factor = new_headroom == 0.f ? 1.f : old_headroom / new_headroom;
                const float old_size = panel->mFractionalSize;
                const float new_size = clampFraction(old_size * factor);
                given_up -= new_size - old_size;
                remaining -= old_size;
                panel->mFractionalSize = new_size;
            }
            break;
        case RESIZED:
            if (panel->mAutoResize)
            {
                const float old_size = panel->mFractionalSize;
                const float new_size =
                    new_headroom == 0.f
                        ? 1.f
                        : clampFraction(total_visible_fraction *
                                        static_cast<float>(new_dim - panel->getExpandedMinDim()) / new_headroom);
                given_up -= new_size - old_size;
                remaining -= old_size;
                panel->mFractionalSize = new_size;
            }
            else
            {
                panel->mTargetDim = new_dim;
            }
            phase = NEXT;
            break;
        case NEXT:
            if (panel->mAutoResize)
            {
                remaining -= panel->mFractionalSize;
                if (resized_panel->mAutoResize)
                {
                    // Both panels resize automatically, so the neighbour absorbs the whole
                    // difference and nothing is left for the panels after it.
                    panel->mFractionalSize = clampFraction(panel->mFractionalSize + given_up);
                    given_up = 0.f;
                }
                else
                {
                    // Keeps the divisor at 1 or more when the drag has used up the shared room.
                    new_headroom = std::max(new_headroom, 1.f);
                    const float old_size = panel->mFractionalSize;
                    const float new_size = clampFraction(
                        total_visible_fraction *
                        static_cast<float>((panel->mTargetDim - panel->getExpandedMinDim()) + headroom_change) /
                        new_headroom);
                    // What the neighbour releases goes to the panels behind it. If the room
                    // shrinks from 600 to 540, a neighbour with 300 drops to 240/540 = 0.444, and
                    // a last panel with a share of 0.5 rises to 0.5556, still 300.
                    given_up -= new_size - old_size;
                    panel->mFractionalSize = new_size;
                }
            }
            else
            {
                // Between fixed neighbours the length is simply moved across, so their sum stays
                // the same.
                panel->mTargetDim -= delta;
            }
            phase = AFTER;
            break;
        case AFTER:
            // A share of nothing left to share stays as it is.
            if (panel->mAutoResize && given_up != 0.f && remaining != 0.f)
            {
                panel->mFractionalSize =
                    clampFraction(panel->mFractionalSize + (panel->mFractionalSize / remaining) * given_up);
            }
            break;
        }
    }
    mNeedsLayout = true;
    updateLayout();
}

// Goes backwards so that next is the nearest shown panel after the current one; the last shown
// panel has none, and its bar is hidden.
void QDLayoutStack::updateResizeBarLimits()
{
    QDLayoutPanel* next = nullptr;
    for (auto it = mPanels.rbegin(); it != mPanels.rend(); ++it)
    {
        QDLayoutPanel* panel = *it;
        QDResizeBar* bar = panel->mResizeBar;
        if (!panel->getVisible() || panel->mCollapsed)
        {
            if (bar)
            {
                bar->setVisible(false);
            }
            continue;
        }
        // At least one of the two must be resizable by the user, and each must be able to change
        // size at all, by the user or automatically.
        const bool resizable = next && (panel->mUserResize || next->mUserResize) &&
                               (panel->mAutoResize || panel->mUserResize) &&
                               (next->mAutoResize || next->mUserResize);
        if (bar)
        {
            if (resizable)
            {
                bar->setVisible(true);
                // The panel can grow only by what its neighbour has above its minimum: at 300
                // beside a neighbour of 250 with a minimum of 100, the upper limit is 450.
                bar->setResizeLimits(panel->getRelevantMinDim(),
                                     panel->getVisibleDim() + (next->getVisibleDim() - next->getRelevantMinDim()));
            }
            else
            {
                bar->setVisible(false);
            }
        }
        next = panel;
    }
}

// Gives a bar to each panel that lacks one, so it can be called again after every added panel. If
// creation fails the panel stays without a bar, which is why other code tests mResizeBar.
void QDLayoutStack::createResizeBars()
{
    for (QDLayoutPanel* panel : mPanels)
    {
        if (panel->mResizeBar)
        {
            continue;
        }
        QDResizeBar::Params bar_p;
        bar_p.name = "resize";
        bar_p.resizing_view = panel;
        bar_p.min_size = panel->getRelevantMinDim();
        bar_p.side = mOrientation == HORIZONTAL ? QDResizeBar::RIGHT : QDResizeBar::BOTTOM;
        bar_p.snapping_enabled = false;
        QDResizeBar* bar = QDUICtrlFactory::create<QDResizeBar>(bar_p);
        if (!bar)
        {
            continue;
        }
        if (mShowDragHandle)
        {
            const QDRectBase<int> local(0, bar->getRect().getHeight(), bar->getRect().getWidth(), 0);
            QDPanel::Params bg_p;
            bg_p.name = "resize_handle_bg_panel";
            bg_p.rect = local;
            bg_p.follows.flags = FOLLOWS_ALL;
            bg_p.tab_stop = false;
            bg_p.background_visible = true;
            bg_p.bg_alpha_color = mDragHandleColor;
            bg_p.has_border = true;
            bg_p.border.border_thickness = 1;
            bg_p.border.highlight_light_color = namedColor("ResizebarBorderLight");
            bg_p.border.shadow_dark_color = namedColor("ResizebarBorderDark");
            QDPanel* bg = QDUICtrlFactory::create<QDPanel>(bg_p);

            QDIconCtrl::Params icon_p;
            icon_p.name = "resize_handle_image";
            icon_p.rect = local;
            icon_p.follows.flags = FOLLOWS_ALL;
            // The bar between side-by-side panels stands upright, so a horizontal stack uses the
            // vertical handle image.
            icon_p.image_name = std::string(mOrientation == HORIZONTAL ? "Vertical Drag Handle"
                                                                       : "Horizontal Drag Handle");
            QDIconCtrl* icon = QDUICtrlFactory::create<QDIconCtrl>(icon_p);
            if (bg)
            {
                if (icon)
                {
                    bg->addChild(icon);
                }
                bar->addChild(bg);
            }
            else
            {
                // With no background panel to take it, the icon has no owner and is freed here; a
                // null icon does no harm.
                delete icon;
            }
        }
        panel->mResizeBar = bar;
        // Uses the base addChild because a bar is not a panel and needs none of the panel handling
        // in this class.
        QDView::addChild(bar);
    }
    for (QDLayoutPanel* panel : mPanels)
    {
        if (panel->mResizeBar)
        {
            // Bars may overlap their neighbours by mResizeBarOverlap, so they are put in front of
            // the panels.
            sendChildToFront(panel->mResizeBar);
        }
    }
}

void QDLayoutStack::draw()
{
    updateLayout();
    const QDRectBase<int> local(0, getRect().getHeight(), getRect().getWidth(), 0);
    QDLocalClipRect stack_clip(local);
    for (QDLayoutPanel* panel : mPanels)
    {
        // A hidden or collapsed panel is still drawn while animation is on and its visible amount
        // is not yet near 0, which lets it shrink away on screen.
        if ((!panel->getVisible() || panel->mCollapsed) && (panel->mVisibleAmt < 0.001f || !mAnimate))
        {
            continue;
        }
        QDRectBase<int> clip = panel->getRect();
        if (mOrientation == HORIZONTAL)
        {
            clip.mRight = clip.mLeft + panel->getVisibleDim();
        }
        else
        {
            clip.mBottom = clip.mTop - panel->getVisibleDim();
        }
        // Forces the drawing of a panel that is already marked hidden but still has some visible
        // length.
        const bool has_area = clip.mLeft != clip.mRight && clip.mTop != clip.mBottom;
        {
            // The clip lasts only for this block: the bar can lie beyond the panel's visible part
            // and would otherwise be cut off.
            QDLocalClipRect panel_clip(clip, mClip);
            drawChildAt(panel, has_area);
        }
        if (panel->mResizeBar && panel->mResizeBar->getVisible())
        {
            drawChildAt(panel->mResizeBar, false);
        }
    }
}

void QDLayoutStack::updateClass()
{
    instance_snapshot stacks;
    for (auto it = stacks.begin(); it != stacks.end(); ++it)
    {
        QDLayoutStack& stack = *it;
        // The layout comes before the flag is cleared: if draw has already stepped the animation
        // since the last call, this layout does not step it again.
        stack.updateLayout();
        stack.mAnimatedThisFrame = false;
    }
}
