/*
 * Declares a stack view that places panels next to each other, and the panel type it arranges. A
 * panel holds its own sizing state (visible and collapsed amounts, weight, target size), and the
 * stack, being its friend, can read and change that state directly. Changes are meant to be
 * gathered: setNeedsLayout raises a flag, and the static updateClass is the entry point that
 * serves the tracked stacks. The stack's list and its child views describe the same panels, so
 * adding and removing have to keep both in step.
 */
#ifndef QD_QDLAYOUTSTACK_H
#define QD_QDLAYOUTSTACK_H

#include <cstdint>
#include <list>
#include <string>

#include "qdinstancetracker.h"
#include "qdpanel.h"
#include "qduicolor.h"
#include "qduictrlfactory.h"

class QDLayoutStack;
class QDResizeBar;

// A panel of a layout stack: of fixed size (it keeps a target size) or
// auto-resizing (it shares the free space by a fractional weight); shown,
// hidden and collapsed with an animation run by its stack.
class QDLayoutPanel : public QDPanel
{
    // The stack can write the private amounts and sizes without a public setter, so a change to
    // these fields has to be checked against the stack's code too.
    friend class QDLayoutStack;

public:
    struct Params : public QDInitParam::Block<Params, QDPanel::Params>
    {
        Optional<std::int32_t> expanded_min_dim{"expanded_min_dim", 0};
        // The default of -1 keeps "no minimum" apart from a real minimum of 0.
        Optional<std::int32_t> min_dim{"min_dim", -1};
        Optional<bool> user_resize{"user_resize", false};
        Optional<bool> auto_resize{"auto_resize", true};
        Params();
    };

    explicit QDLayoutPanel(const Params& p);
    ~QDLayoutPanel() override;

    void initFromParams(const Params& p);
    void setVisible(bool visible) override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    void handleReshape(const QDRectBase<int>& new_rect, bool by_user) override;

    float getVisibleAmount() const { return mVisibleAmt; }
    float getCollapseAmount() const { return mCollapseAmt; }
    float getFractionalSize() const { return mFractionalSize; }
    std::int32_t getTargetDim() const { return mTargetDim; }
    // Asks for a new size as if the user had dragged the panel's edge.
    void setTargetDim(std::int32_t value);
    bool getCollapsed() const { return mCollapsed; }
    bool isAutoResize() const { return mAutoResize; }
    bool isUserResize() const { return mUserResize; }
    void setReshapeIgnored(bool ignore) { mIgnoreReshape = ignore; }
    // The pointer starts as null, so a caller has to allow for a panel that has no bar yet.
    QDResizeBar* getResizeBar() const { return mResizeBar; }

    // The smallest size the stack gives the panel; -1 for none.
    void setMinDim(std::int32_t value);
    std::int32_t getRelevantMinDim() const;
    std::int32_t getExpandedMinDim() const;
    std::int32_t getVisibleDim() const;
    std::int32_t getLayoutDim() const;
    // The product is 1 for a panel that is fully shown and not collapsed, and 0 once it is hidden
    // or fully collapsed. Half shown and a quarter collapsed gives 0.5 * (1 - 0.25) = 0.375.
    float getAutoResizeFactor() const { return mVisibleAmt * (1.f - mCollapseAmt); }

private:
    QDLayoutStack* parentStack() const;

    bool mAutoResize;
    bool mUserResize;
    std::int32_t mExpandedMinDim;
    bool mExpandedMinDimGiven;
    std::int32_t mMinDim;
    bool mCollapsed = false;
    float mVisibleAmt;
    float mCollapseAmt = 0.f;
    float mFractionalSize = 0.f;
    std::int32_t mTargetDim = 0;
    bool mIgnoreReshape = false;
    EOrientation mOrientation = HORIZONTAL;
    QDResizeBar* mResizeBar = nullptr;
};

// Arranges its layout panels side by side: left to right when horizontal,
// top to bottom when vertical. Every live stack is laid out once per frame.
class QDLayoutStack : public QDView, public QDInstanceTracker<QDLayoutStack>
{
public:
    class LayoutStackRegistry : public QDChildRegistry<LayoutStackRegistry>
    {
    };
    using child_registry_t = LayoutStackRegistry;

    struct Params : public QDInitParam::Block<Params, QDView::Params>
    {
        Mandatory<std::string> orientation{"orientation", std::string("horizontal")};
        Optional<std::int32_t> border_size{"border_size"};
        Optional<bool> animate{"animate", true};
        Optional<bool> clip{"clip", true};
        Optional<float> open_time_constant{"open_time_constant", 0.02f};
        Optional<float> close_time_constant{"close_time_constant", 0.03f};
        Optional<std::int32_t> resize_bar_overlap{"resize_bar_overlap", 1};
        Optional<bool> show_drag_handle{"show_drag_handle", false};
        Optional<std::int32_t> drag_handle_first_indent{"drag_handle_first_indent", 0};
        Optional<std::int32_t> drag_handle_second_indent{"drag_handle_second_indent", 0};
        Optional<std::int32_t> drag_handle_thickness{"drag_handle_thickness", 5};
        Optional<std::int32_t> drag_handle_shift{"drag_handle_shift", 2};
        Optional<QDUIColor> drag_handle_color{"drag_handle_color"};
        Params();
    };

    // addPanel defaults to NO_ANIMATE, so a caller that wants an animated entry has to ask for it.
    enum e_animate
    {
        NO_ANIMATE = 0,
        ANIMATE = 1
    };

    explicit QDLayoutStack(const Params& p);
    ~QDLayoutStack() override;

    bool addChild(QDView* view, std::int32_t tab_group = 0) override;
    void removeChild(QDView* view) override;
    bool postBuild() override;
    void deleteAllChildren() override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    void draw() override;

    void addPanel(QDLayoutPanel* panel, e_animate animate = NO_ANIMATE);
    void collapsePanel(QDPanel* panel, bool collapsed = true);
    void setPanelSpacing(std::int32_t spacing);
    std::int32_t getPanelSpacing() const { return mPanelSpacing; }
    // Counts list entries whatever their state, so hidden and collapsed panels are included.
    std::int32_t getNumPanels() const { return static_cast<std::int32_t>(mPanels.size()); }
    bool needsLayout() const { return mNeedsLayout; }
    // Does no work itself; it may be called many times at no more cost than setting the flag.
    void setNeedsLayout() { mNeedsLayout = true; }
    void updateLayout();
    void updatePanelRect(QDLayoutPanel* resized_panel, const QDRectBase<int>& new_rect);

    static void updateClass();

private:
    using panel_list_t = std::list<QDLayoutPanel*>;

    bool animatePanels();
    void createResizeBars();
    void updateFractionalSizes();
    void updateResizeBarLimits();
    QDLayoutPanel* findPanel(const QDView* view) const;

    EOrientation mOrientation;
    // The list holds plain pointers and frees nothing, so a panel has to leave it before the panel
    // is destroyed.
    panel_list_t mPanels;
    std::int32_t mPanelSpacing;
    bool mAnimatedThisFrame = false;
    bool mAnimate;
    bool mClip;
    float mOpenTimeConstant;
    float mCloseTimeConstant;
    // Starts true, so a new stack reports that it needs a layout before anything has been added.
    bool mNeedsLayout = true;
    std::int32_t mResizeBarOverlap;
    bool mShowDragHandle;
    std::int32_t mDragHandleFirstIndent;
    std::int32_t mDragHandleSecondIndent;
    std::int32_t mDragHandleThickness;
    std::int32_t mDragHandleShift;
    QDUIColor mDragHandleColor;
};

#endif
