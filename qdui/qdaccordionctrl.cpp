/*
 * Stacks collapsible tabs from the top edge down and scrolls them when they are taller than the
 * control. The stack order lives in mAccordionTabs, apart from the child list. Adding, sorting,
 * resizing and opening or closing a tab lead to arrange(), which sets the tab heights, after which
 * finishArrange() measures the total and shows or hides the scroll bar. updateLayout() then moves
 * the stack by the bar's position without changing heights, and it also runs alone when the bar
 * reports a change. A drag near an edge scrolls through autoScroll(), whose speed draw() adjusts
 * from frame to frame.
 */
#include "qdaccordionctrl.h"

#include <algorithm>
#include <cmath>

#include "qdaccordionctrltab.h"
#include "qdframetimer.h"
#include "qdlocalcliprect.h"
#include "qdscrollbar.h"
#include "qdstring.h"
#include "qduictrlfactory.h"
#include "qduri.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDAccordionCtrl> sRegisterAccordion("accordion");

// Space between the accordion's edges and its tabs.
constexpr std::int32_t BORDER_MARGIN = 2;
// Handed to the scroll bar as its step size.
constexpr std::int32_t SCROLL_STEP = 16;
// The scroll bar stands this far in from the top and bottom edges.
constexpr std::int32_t SCROLLBAR_INSET = 5;
// Auto-scrolling starts at this many pixels per second, gains as many every
// second and stops gaining at the maximum.
constexpr float AUTO_SCROLL_RATE_MIN = 120.f;
constexpr float AUTO_SCROLL_RATE_ACCEL = 120.f;
constexpr float AUTO_SCROLL_RATE_MAX = 500.f;
// Upper limit for the height of the two zones that start auto-scrolling; a visible area under 30
// pixels gets smaller zones, see autoScroll().
constexpr std::int32_t AUTO_SCROLL_REGION_MAX = 10;
// The acceptance that refuses a drop.
constexpr std::int32_t ACCEPT_NO = 1;

// Builds the same kind of map that notifyParent() reads, with the action's name under "action".
QDSD actionNotice(const char* action)
{
    return QDSD().with("action", QDSD(action));
}
} // namespace

QDAccordionCtrl::QDAccordionCtrl(const Params& p)
    : QDPanel(p), mSingleExpansion(p.single_expansion()), mFitParent(p.fit_parent())
{
    // The text is kept unformatted because setFilterSubString() fills in its placeholder again for
    // each new filter.
    mNoVisibleTabsOrigString = p.no_visible_tabs_text().initial_value().asString();
    initNoTabsWidget(p.no_matched_tabs_text());
    if (mFitParent && !mSingleExpansion)
    {
        QD_LOG_INFO() << "fit_parent works best when combined with single_expansion";
    }
}

// Nothing is deleted here: the connections and the pointers to tabs and child controls are only
// dropped.
QDAccordionCtrl::~QDAccordionCtrl()
{
    mTabConnections.clear();
    mAccordionTabs.clear();
    mSelectedTab = nullptr;
    mScrollbar = nullptr;
    mNoVisibleTabsHelpText = nullptr;
}

// The help text covers the whole local area and is made a child of the accordion through the
// second argument of create(). It starts with the "no matched tabs" wording, whose raw form is
// kept as a template for later filters.
void QDAccordionCtrl::initNoTabsWidget(const QDTextBox::Params& tb_params)
{
    QDTextBox::Params tp = tb_params;
    tp.rect = getLocalRect();
    mNoMatchedTabsOrigString = tp.initial_value().asString();
    mNoVisibleTabsHelpText = QDUICtrlFactory::create<QDTextBox>(tp, this);
}

// Creates the scroll bar hidden, then adopts the tabs that are already children, lays them out
// and, in single expansion, leaves just the first one open.
bool QDAccordionCtrl::postBuild()
{
    const std::int32_t sb = qdAccordionScrollbarSize();
    const std::int32_t w = getRect().getWidth();
    const std::int32_t h = getRect().getHeight();
    QDScrollbar::Params bar_p;
    bar_p.name = "scrollable vertical";
    // The arguments run left, top, right, bottom, with y growing upwards. This place is
    // provisional, since showScrollbar() sets the real one before the bar is seen.
    bar_p.rect = QDRectBase<int>(w - sb, h, w, 1);
    bar_p.orientation = std::string("vertical");
    bar_p.doc_size = mInnerRect.getHeight();
    bar_p.doc_pos = 0;
    bar_p.page_size = mInnerRect.getHeight();
    bar_p.step_size = SCROLL_STEP;
    bar_p.follows.flags = FOLLOWS_RIGHT | FOLLOWS_TOP | FOLLOWS_BOTTOM;
    bar_p.change_callback = [this](std::int32_t pos, QDScrollbar* bar)
    { onScrollPosChangeCallback(pos, bar); };
    if (!mScrollbar)
    {
        mScrollbar = QDUICtrlFactory::create<QDScrollbar>(bar_p);
        if (mScrollbar)
        {
            addChild(mScrollbar);
            mScrollbar->setVisible(false);
            mScrollbar->setFollows(FOLLOWS_RIGHT | FOLLOWS_TOP | FOLLOWS_BOTTOM);
        }
    }

    // The front of the child list holds the newest child: adopting the tabs
    // from the back keeps the order in which they were added.
    std::vector<QDAccordionCtrlTab*> found;
    // Tabs already stacked through addCollapsibleCtrl() are passed over, so they keep their place
    // ahead of those found here.
    for (QDView* child : *getChildList())
    {
        QDAccordionCtrlTab* tab = dynamic_cast<QDAccordionCtrlTab*>(child);
        if (tab && std::find(mAccordionTabs.begin(), mAccordionTabs.end(), tab) == mAccordionTabs.end())
        {
            found.push_back(tab);
        }
    }
    for (auto it = found.rbegin(); it != found.rend(); ++it)
    {
        addCollapsibleCtrl(*it);
    }

    arrange();

    // Only tabs whose state differs are touched, and the second layout is skipped when none did.
    if (mSingleExpansion && !mAccordionTabs.empty())
    {
        bool changed = false;
        if (!mAccordionTabs.front()->getDisplayChildren())
        {
            mAccordionTabs.front()->setDisplayChildren(true);
            changed = true;
        }
        for (std::size_t i = 1; i < mAccordionTabs.size(); ++i)
        {
            if (mAccordionTabs[i]->getDisplayChildren())
            {
                mAccordionTabs[i]->setDisplayChildren(false);
                changed = true;
            }
        }
        // Tabs that changed size leave the layout above stale.
        if (changed)
        {
            arrange();
        }
    }
    updateNoTabsHelpTextVisibility();
    return true;
}

// Gives false for an empty stack, so an accordion without tabs shows the help text just like one
// whose tabs are all hidden.
bool QDAccordionCtrl::anyTabVisible() const
{
    return std::any_of(mAccordionTabs.begin(), mAccordionTabs.end(),
                       [](const QDAccordionCtrlTab* tab) { return tab->getVisible(); });
}

void QDAccordionCtrl::updateNoTabsHelpTextVisibility()
{
    if (mNoVisibleTabsHelpText)
    {
        mNoVisibleTabsHelpText->setVisible(!anyTabVisible());
    }
}

bool QDAccordionCtrl::scrollbarShown() const
{
    return mScrollbar && mScrollbar->getVisible();
}

// Reads as 0 without a bar, which updateLayout() takes as an unscrolled stack.
std::int32_t QDAccordionCtrl::scrollPos() const
{
    return mScrollbar ? mScrollbar->getDocPos() : 0;
}

// Views that are not tabs are ignored. A tab that is already a child, as in postBuild(), is not
// added to the child list again, only to the stack.
void QDAccordionCtrl::addCollapsibleCtrl(QDView* view)
{
    QDAccordionCtrlTab* tab = dynamic_cast<QDAccordionCtrlTab*>(view);
    if (!tab)
    {
        return;
    }
    if (tab->getParent() != this)
    {
        addChild(tab, 0);
    }
    // A tab is stacked once, however often it is added.
    if (std::find(mAccordionTabs.begin(), mAccordionTabs.end(), tab) == mAccordionTabs.end())
    {
        mAccordionTabs.push_back(tab);
        // The callback finds the tab by identity: its position changes with
        // sorting and with the removal of the tabs above it.
        mTabConnections[tab] = tab->setDropDownStateChangedCallback([this](QDUICtrl* ctrl, const QDSD&)
                                                                    { onCollapseCtrlCloseOpen(ctrl); });
    }
    arrange();
}

// Drops the tab from the stack, the connections and the selection together, so that none of the
// three keeps a pointer to it. The view is only compared by address and never called, and one that
// is not in the stack changes nothing.
void QDAccordionCtrl::forgetTab(const QDView* view)
{
    auto found = std::find(mAccordionTabs.begin(), mAccordionTabs.end(), view);
    if (found == mAccordionTabs.end())
    {
        return;
    }
    mAccordionTabs.erase(found);
    mTabConnections.erase(view);
    if (mSelectedTab == view)
    {
        mSelectedTab = nullptr;
    }
}

void QDAccordionCtrl::removeCollapsibleCtrl(QDView* view)
{
    QDAccordionCtrlTab* tab = dynamic_cast<QDAccordionCtrlTab*>(view);
    if (!tab)
    {
        return;
    }
    if (tab->getParent() == this)
    {
        removeChild(tab);
    }
    // removeChild() has already done this for a child of the accordion; the call matters for a tab
    // that is still stacked but has another parent. Doing it twice is harmless, as the second
    // search finds nothing.
    forgetTab(tab);
}

void QDAccordionCtrl::removeChild(QDView* view)
{
    // A tab that leaves the children, or is destroyed, leaves the stack too.
    forgetTab(view);
    // The scroll bar and the help text can leave the child list too. Their pointers are cleared
    // here, and the other methods check them for null before use.
    if (view == mScrollbar)
    {
        mScrollbar = nullptr;
    }
    if (view == mNoVisibleTabsHelpText)
    {
        mNoVisibleTabsHelpText = nullptr;
    }
    QDPanel::removeChild(view);
}

// Chooses the layout by the number of tabs and the expansion mode. The help text is updated before
// the early return, so that it also appears when the last tab has gone.
void QDAccordionCtrl::arrange()
{
    updateNoTabsHelpTextVisibility();
    if (mAccordionTabs.empty())
    {
        return;
    }
    if (mAccordionTabs.size() == 1)
    {
        const std::int32_t w = getRect().getWidth();
        const std::int32_t h = getRect().getHeight();
        QDAccordionCtrlTab* tab = mAccordionTabs.front();
        // A lone tab fills the control between the margins unless it keeps its own height: with a
        // control 200 high it becomes 196 high.
        const std::int32_t panel_height =
            tab->getFitPanel() ? tab->getRect().getHeight() : h - 2 * BORDER_MARGIN;
        const std::int32_t left = tab->getRect().mLeft;
        tab->reshape(w - 2 * BORDER_MARGIN, panel_height, true);
        tab->setRect(QDRectBase<int>(left, h - BORDER_MARGIN, left + w - 2 * BORDER_MARGIN,
                                     h - BORDER_MARGIN - panel_height));
        finishArrange();
        return;
    }
    if (mSingleExpansion)
    {
        arrangeSingle();
    }
    else
    {
        arrangeMultiple();
    }
}

// Stacks the visible tabs on the understanding that at most one is open. With mFitParent that one
// takes all the room the collapsed tabs leave.
void QDAccordionCtrl::arrangeSingle()
{
    const std::int32_t w = getRect().getWidth();
    const std::int32_t h = getRect().getHeight();
    std::int32_t y = h - BORDER_MARGIN;
    std::int32_t collapsed_height = 0;
    for (const QDAccordionCtrlTab* tab : mAccordionTabs)
    {
        if (tab->getVisible() && !tab->getDisplayChildren())
        {
            collapsed_height += tab->getRect().getHeight();
        }
    }
    // Only the top margin is taken off. With a height of 300 and two collapsed tabs of 25, the
    // open tab gets 300 - 2 - 50 = 248. The total is then 298, the largest that finishArrange()
    // accepts without a scroll bar.
    const std::int32_t fill = h - BORDER_MARGIN - collapsed_height;
    for (QDAccordionCtrlTab* tab : mAccordionTabs)
    {
        if (!tab->getVisible())
        {
            continue;
        }
        const std::int32_t header = tab->getHeaderHeight();
        std::int32_t height = tab->getRect().getHeight();
        if (tab->getDisplayChildren())
        {
            if (mFitParent)
            {
                height = fill;
            }
            else if (const QDView* panel = tab->getContentPanel())
            {
                // Without mFitParent the tab follows its content: a panel of 100 under a header of
                // 25 makes 129.
                height = panel->getRect().getHeight() + header + 2 * BORDER_MARGIN;
            }
        }
        // In a low control the fill can drop below the header or even below zero. The header then
        // sets the minimum, and the stack grows past the control and gets a scroll bar.
        height = std::max(height, header);
        tab->reshape(w - 2 * BORDER_MARGIN, height, true);
        tab->setRect(QDRectBase<int>(BORDER_MARGIN, y, w - BORDER_MARGIN, y - height));
        y -= tab->getRect().getHeight();
    }
    finishArrange();
    updateLayout(w, h);
}

// Stacks the visible tabs when several may be open. Without mFitParent they keep their heights;
// with it, open tabs divide the room that is left from the current y down.
void QDAccordionCtrl::arrangeMultiple()
{
    const std::int32_t w = getRect().getWidth();
    const std::int32_t h = getRect().getHeight();
    std::int32_t y = h - BORDER_MARGIN;
    for (std::size_t i = 0; i < mAccordionTabs.size(); ++i)
    {
        QDAccordionCtrlTab* tab = mAccordionTabs[i];
        if (!tab->getVisible())
        {
            continue;
        }
        std::int32_t height = tab->getRect().getHeight();
        if (!tab->getDisplayChildren())
        {
            tab->reshape(w - 2 * BORDER_MARGIN, height, true);
            tab->setRect(QDRectBase<int>(BORDER_MARGIN, y, w - BORDER_MARGIN, y - height));
            height = tab->getRect().getHeight();
        }
        else if (mFitParent)
        {
            // The tabs below share the room left, each tab taking no more
            // than its content needs.
            std::int32_t expanded = 0;
            std::int32_t collapsed_headers = 0;
            // Counting starts at this tab, which is open, so expanded is at least 1 and the
            // division below is never by zero.
            for (std::size_t j = i; j < mAccordionTabs.size(); ++j)
            {
                if (mAccordionTabs[j]->getDisplayChildren())
                {
                    ++expanded;
                }
                else
                {
                    collapsed_headers += mAccordionTabs[j]->getHeaderHeight();
                }
            }
            // Worked out afresh for each open tab, so room that one leaves unused passes to those
            // below. Take y = 302 and an open, a collapsed and an open tab with headers of 20: the
            // first share is (302 - 2 - 20) / 2 = 140. If the first tab needs only 74, y falls to
            // 228 and then to 208 past the collapsed tab, and the last share is 208 - 2 = 206.
            const std::int32_t share = (y - BORDER_MARGIN - collapsed_headers) / expanded;
            // The tab gets its share and its new width before the panel's required height is read,
            // and its final height only after that.
            tab->reshape(w - 2 * BORDER_MARGIN, share, true);
            tab->setRect(QDRectBase<int>(BORDER_MARGIN, y, w - BORDER_MARGIN, y - share));
            // A tab with nothing in it needs only its header.
            QDView* panel = tab->getContentPanel();
            const std::int32_t required = panel ? panel->getRequiredRect().getHeight() : 0;
            const std::int32_t header = tab->getHeaderHeight();
            // With a share of 140, a required height of 50 and a header of 20, the tab becomes 50
            // + 20 + 4 = 74 high. The header is the lower limit when the share is smaller than
            // that or negative.
            height = std::max(std::min(share, required + header + 2 * BORDER_MARGIN), header);
            tab->reshape(w - 2 * BORDER_MARGIN, height, true);
            tab->setRect(QDRectBase<int>(BORDER_MARGIN, y, w - BORDER_MARGIN, y - height));
        }
        else
        {
            tab->reshape(w - 2 * BORDER_MARGIN, height, true);
            tab->setRect(QDRectBase<int>(BORDER_MARGIN, y, w - BORDER_MARGIN, y - height));
        }
        y -= height;
    }
    finishArrange();
    updateLayout(w, h);
}

// Measures the visible tabs and decides on the scroll bar, so the tab heights must be final before
// this runs.
void QDAccordionCtrl::finishArrange()
{
    const std::int32_t w = getRect().getWidth();
    const std::int32_t h = getRect().getHeight();
    std::int32_t total = 0;
    for (const QDAccordionCtrlTab* tab : mAccordionTabs)
    {
        if (tab->getVisible())
        {
            total += tab->getRect().getHeight();
        }
    }
    // The height of this rectangle is the total plus one margin, the same sum that is compared
    // with h below. Tabs of 298 in a control of 300 give 300 and need no bar; one pixel more
    // brings it up.
    mInnerRect = QDRectBase<int>(0, total + 2 * BORDER_MARGIN, w, BORDER_MARGIN);
    if (total + BORDER_MARGIN > h)
    {
        showScrollbar(w, h);
    }
    else
    {
        hideScrollbar(w, h);
    }
}

void QDAccordionCtrl::showScrollbar(std::int32_t width, std::int32_t height)
{
    if (!mScrollbar)
    {
        return;
    }
    const std::int32_t sb = qdAccordionScrollbarSize();
    // Must be read before the bar is made visible, as the clamp at the end applies only to a bar
    // that was already showing.
    const bool was_visible = mScrollbar->getVisible();
    mScrollbar->setVisible(true);
    mScrollbar->reshape(sb, height - 2 * SCROLLBAR_INSET, true);
    mScrollbar->setRect(QDRectBase<int>(width - BORDER_MARGIN - sb, height - SCROLLBAR_INSET,
                                        width - BORDER_MARGIN, SCROLLBAR_INSET));
    // The page is the full height of the control, although the bar itself is shorter by its two
    // insets.
    mScrollbar->setPageSize(height);
    mScrollbar->setDocParams(mInnerRect.getHeight(), mScrollbar->getDocPos());
    if (was_visible)
    {
        // A stack that has shrunk may end above the old position, so the position is pulled back.
        // A content height of 500 in a control of 300 limits it to 199. The limit can't be
        // negative, because the bar is shown only when the content is higher than the control.
        mScrollbar->setDocPos(std::min(mScrollbar->getDocPos(), mInnerRect.getHeight() - height - 1), true);
    }
}

// Gives the tabs back the width the bar took and returns the stack to the top. With the bar
// already hidden it leaves the tabs alone.
void QDAccordionCtrl::hideScrollbar(std::int32_t width, std::int32_t height)
{
    if (!mScrollbar || !mScrollbar->getVisible())
    {
        return;
    }
    // The bar is hidden before its position changes, so that an updateLayout() run by its callback
    // already uses the full width and no scroll offset.
    mScrollbar->setVisible(false);
    for (QDAccordionCtrlTab* tab : mAccordionTabs)
    {
        const QDRectBase<int> rect = tab->getRect();
        tab->reshape(width - 2 * BORDER_MARGIN, rect.getHeight(), true);
        tab->setRect(
            QDRectBase<int>(rect.mLeft, rect.mTop, rect.mLeft + width - 2 * BORDER_MARGIN, rect.mBottom));
    }
    mScrollbar->setDocPos(0, true);
    if (mAccordionTabs.empty())
    {
        return;
    }
    // Measured after the position is reset, so it is right whether or not the tabs have moved by
    // then. A first tab still 40 above its place gives -40, and one already in place gives 0.
    const std::int32_t offset = height - BORDER_MARGIN - mAccordionTabs.front()->getRect().mTop;
    for (QDAccordionCtrlTab* tab : mAccordionTabs)
    {
        tab->translate(0, offset);
    }
}

// Places the visible tabs one below the other with their present heights, at the scrolled position
// and at a width that leaves room for the bar. Hidden tabs take no space.
void QDAccordionCtrl::updateLayout(std::int32_t width, std::int32_t height)
{
    const bool bar_shown = scrollbarShown();
    // Scrolling down raises the stack: with a height of 300 and a position of 40 the first tab's
    // top is at 338, 38 above the control's top edge.
    std::int32_t y = height - BORDER_MARGIN + (bar_shown ? scrollPos() : 0);
    const std::int32_t tab_width = width - 2 * BORDER_MARGIN - (bar_shown ? qdAccordionScrollbarSize() : 0);
    for (QDAccordionCtrlTab* tab : mAccordionTabs)
    {
        if (!tab->getVisible())
        {
            continue;
        }
        const QDRectBase<int> rect = tab->getRect();
        const std::int32_t tab_height = rect.getHeight();
        tab->reshape(tab_width, tab_height, true);
        tab->setRect(QDRectBase<int>(rect.mLeft, y, rect.mLeft + tab_width, y - tab_height));
        y -= tab_height;
    }
}

// Both arguments can be ignored, because updateLayout() reads the position from the bar itself.
void QDAccordionCtrl::onScrollPosChangeCallback(std::int32_t, QDScrollbar*)
{
    updateLayout(getRect().getWidth(), getRect().getHeight());
}

// Keeps the lower left corner in place and grows or shrinks towards the top and right.
// QDPanel::reshape() is not called; the tabs get their new sizes from arrange().
void QDAccordionCtrl::reshape(std::int32_t width, std::int32_t height, bool)
{
    // The help text never asks its parent back: that would come here again.
    if (mNoVisibleTabsHelpText)
    {
        mNoVisibleTabsHelpText->reshape(width, height, true);
    }
    const QDRectBase<int> rect = getRect();
    setRect(QDRectBase<int>(rect.mLeft, rect.mBottom + height, rect.mLeft + width, rect.mBottom));
    if (mNoVisibleTabsHelpText)
    {
        mNoVisibleTabsHelpText->setRect(getLocalRect());
    }
    arrange();
}

// Takes a rectangle in the accordion's own coordinates and scrolls just far enough to bring it in.
// One that lies wholly inside changes nothing.
void QDAccordionCtrl::scrollToShowRect(const QDRectBase<int>& rect)
{
    if (!mScrollbar)
    {
        return;
    }
    const std::int32_t w = getRect().getWidth();
    const std::int32_t h = getRect().getHeight();
    if (rect.mLeft >= 0 && rect.mBottom >= 0 && rect.mRight <= w && rect.mTop <= h)
    {
        return;
    }
    const std::int32_t pos = mScrollbar->getDocPos();
    // A bottom at -30 with the position at 40 moves it to 70; a top 20 above the edge moves it
    // back to 20. The min() keeps the position when the rectangle sticks out only at the side,
    // where scrolling wouldn't help.
    const std::int32_t new_pos = rect.mBottom < 0 ? pos - rect.mBottom : std::min(pos, pos + h - rect.mTop);
    mScrollbar->setDocPos(new_pos, true);
}

void QDAccordionCtrl::onUpdateScrollToChild(const QDView* child)
{
    if (child && scrollbarShown())
    {
        QDRectBase<int> rect;
        // The child may be nested deep inside a tab, so its rectangle is converted before it is
        // compared with the accordion's edges.
        child->localRectToOtherView(child->getLocalRect(), &rect, this);
        scrollToShowRect(rect);
    }
    QDPanel::onUpdateScrollToChild(child);
}

bool QDAccordionCtrl::handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    return QDPanel::handleRightMouseDown(x, y, mask);
}

// The base class gets the wheel first, and the accordion scrolls only if it was not used there.
bool QDAccordionCtrl::handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks)
{
    if (QDPanel::handleScrollWheel(x, y, clicks))
    {
        return true;
    }
    if (scrollbarShown())
    {
        return mScrollbar->handleScrollWheel(0, 0, clicks);
    }
    return false;
}

// Here the visible scroll bar comes first, the reverse of the order for the wheel.
bool QDAccordionCtrl::handleKeyHere(KEY key, MASK mask)
{
    if (scrollbarShown() && mScrollbar->handleKeyHere(key, mask))
    {
        return true;
    }
    return QDPanel::handleKeyHere(key, mask);
}

bool QDAccordionCtrl::handleDragAndDrop(std::int32_t x, std::int32_t y, MASK mask, bool drop,
                                        std::int32_t cargo_type, void* cargo_data, std::int32_t* accept,
                                        std::string& tooltip_msg)
{
    if (accept)
    {
        *accept = ACCEPT_NO;
    }
    // While the accordion scrolls, the children are not asked and the refusal set above stands, so
    // nothing is dropped on a tab moving under the pointer.
    if (!autoScroll(x, y))
    {
        childrenHandleDragAndDrop(x, y, mask, drop, cargo_type, cargo_data, accept, tooltip_msg);
    }
    return true;
}

// Scrolls by one step when the pointer is in a zone at the visible top or bottom edge, and returns
// whether it did. At the end of the range it returns false, so the tabs there can take the drop.
bool QDAccordionCtrl::autoScroll(std::int32_t x, std::int32_t y)
{
    if (!scrollbarShown())
    {
        return false;
    }
    const std::int32_t h = getRect().getHeight();
    // The visible area is the accordion cut to the root view, so the zones stay within reach when
    // part of the control lies outside the root.
    QDRectBase<int> screen = getLocalRect();
    if (QDView* root = getRootView(); root != this)
    {
        root->localRectToOtherView(root->getLocalRect(), &screen, this);
    }
    std::int32_t bottom = std::max(screen.mBottom, 0);
    const std::int32_t top = std::min(h, screen.mTop);
    if (bottom > top)
    {
        bottom = top;
    }
    // Limiting a zone to a third of the visible height keeps the two apart: 300 pixels give zones
    // of 10, and 24 pixels give zones of 8.
    const std::int32_t region = std::min((top - bottom) / 3, AUTO_SCROLL_REGION_MAX);
    // Speed times frame time, rounded to whole pixels: 120 pixels per second over a 60th of a
    // second makes 2.
    const std::int32_t step =
        static_cast<std::int32_t>(std::floor(QDFrameTimer::getFrameDeltaTimeF32() * mAutoScrollRate + 0.5f));
    const bool across = x >= screen.mLeft && x < screen.mRight;

    bool scrolled = false;
    const std::int32_t pos_max = std::max(mScrollbar->getDocSize() - mScrollbar->getPageSize(), 0);
    // The lower zone moves towards the end of the content and the upper one, below, back towards
    // its start.
    if (across && y >= screen.mBottom && y < bottom + region && mScrollbar->getDocPos() < pos_max)
    {
        mScrollbar->setDocPos(mScrollbar->getDocPos() + step, true);
        mAutoScrolling = true;
        scrolled = true;
    }
    if (across && y >= top - region && y < screen.mTop && mScrollbar->getDocPos() > 0)
    {
        mScrollbar->setDocPos(mScrollbar->getDocPos() - step, true);
        mAutoScrolling = true;
        scrolled = true;
    }
    return scrolled;
}

// Besides drawing, this advances the auto-scroll speed once per frame.
void QDAccordionCtrl::draw()
{
    if (mAutoScrolling)
    {
        // Starting from 120, one second of continuous scrolling gives 240, and the limit of 500 is
        // reached after a little over three seconds.
        mAutoScrollRate =
            std::min(mAutoScrollRate + QDFrameTimer::getFrameDeltaTimeF32() * AUTO_SCROLL_RATE_ACCEL,
                     AUTO_SCROLL_RATE_MAX);
    }
    else
    {
        mAutoScrollRate = AUTO_SCROLL_RATE_MIN;
    }
    // autoScroll() has to set the flag again before the next frame; otherwise the speed falls back
    // to the minimum.
    mAutoScrolling = false;

    // Scrolled tabs reach beyond the control's edges, and the clip keeps them from being drawn
    // there.
    QDLocalClipRect clip(getLocalRect());
    QDPanel::draw();
}

std::int32_t QDAccordionCtrl::focusedTabIndex() const
{
    for (std::size_t i = 0; i < mAccordionTabs.size(); ++i)
    {
        if (mAccordionTabs[i]->hasFocus())
        {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

// Receives messages as maps. The return value is 1 for a handled message and 0 when a selection
// request finds no tab to act on; what isn't answered here goes to the base class.
std::int32_t QDAccordionCtrl::notifyParent(const QDSD& info)
{
    if (info.has("action"))
    {
        const std::string action = info["action"].asString();
        if (action == "size_changes")
        {
            arrange();
            return 1;
        }
        if (action == "select_next")
        {
            const std::int32_t focused = focusedTabIndex();
            if (focused < 0)
            {
                return 0;
            }
            // Searches down from the focused tab, skipping hidden ones, and enters the next tab at
            // its first item. There is no wrap-around: at the end of the stack the answer is 0.
            for (std::size_t i = static_cast<std::size_t>(focused) + 1; i < mAccordionTabs.size(); ++i)
            {
                if (mAccordionTabs[i]->getVisible())
                {
                    mAccordionTabs[i]->notify(actionNotice("select_first"));
                    return 1;
                }
            }
            return 0;
        }
        if (action == "select_prev")
        {
            const std::int32_t focused = focusedTabIndex();
            // With no tab focused the index is -1, so the loop starts at -2, never runs, and the
            // answer is 0.
            for (std::int32_t i = focused - 1; i >= 0; --i)
            {
                if (mAccordionTabs[static_cast<std::size_t>(i)]->getVisible())
                {
                    mAccordionTabs[static_cast<std::size_t>(i)]->notify(actionNotice("select_last"));
                    return 1;
                }
            }
            return 0;
        }
        if (action == "select_current")
        {
            const std::int32_t focused = focusedTabIndex();
            if (focused < 0)
            {
                return 0;
            }
            QDAccordionCtrlTab* tab = mAccordionTabs[static_cast<std::size_t>(focused)];
            // At most one tab is selected through here: the old one is deselected before the new
            // one is set, and a repeated request for the same tab changes nothing.
            if (tab != mSelectedTab)
            {
                if (mSelectedTab)
                {
                    mSelectedTab->setSelected(false);
                }
                mSelectedTab = tab;
                mSelectedTab->setSelected(true);
            }
            return 1;
        }
        if (action == "deselect_current")
        {
            if (!mSelectedTab)
            {
                return 0;
            }
            mSelectedTab->setSelected(false);
            mSelectedTab = nullptr;
            return 1;
        }
    }
    else if (info.has("scrollToShowRect"))
    {
        // Four integers in the order left, top, right, bottom, in screen coordinates.
        const QDSD& value = info["scrollToShowRect"];
        const QDRectBase<int> screen(
            static_cast<int>(value[0].asInteger()), static_cast<int>(value[1].asInteger()),
            static_cast<int>(value[2].asInteger()), static_cast<int>(value[3].asInteger()));
        QDRectBase<int> local;
        screenRectToLocal(screen, &local);
        scrollToShowRect(local);
        return 1;
    }
    else if (info.has("child_visibility_change"))
    {
        // One child turning visible is enough to hide the help text, while one being hidden calls
        // for another look at all tabs. Either way the message still goes on to the base class
        // below.
        if (info["child_visibility_change"].asInteger() != 0)
        {
            if (mNoVisibleTabsHelpText)
            {
                mNoVisibleTabsHelpText->setVisible(false);
            }
        }
        else
        {
            updateNoTabsHelpTextVisibility();
        }
    }
    return QDPanel::notifyParent(info);
}

// Passes the key on to the tabs' contents, open or collapsed. A tab whose content is missing or
// not a QDPanel is skipped.
void QDAccordionCtrl::onOpen(const QDSD& key)
{
    for (QDAccordionCtrlTab* tab : mAccordionTabs)
    {
        if (QDPanel* panel = dynamic_cast<QDPanel*>(tab->getContentPanel()))
        {
            panel->onOpen(key);
        }
    }
}

// Runs after a tab has opened or closed. In single expansion the other open tabs are closed in
// both cases, so closing the open tab leaves none open.
void QDAccordionCtrl::onCollapseCtrlCloseOpen(const QDUICtrl* ctrl)
{
    auto changed = std::find(mAccordionTabs.begin(), mAccordionTabs.end(), ctrl);
    if (changed == mAccordionTabs.end())
    {
        return;
    }
    if (mSingleExpansion)
    {
        for (auto it = mAccordionTabs.begin(); it != mAccordionTabs.end(); ++it)
        {
            if (it != changed && (*it)->getDisplayChildren())
            {
                (*it)->setDisplayChildren(false);
            }
        }
    }
    arrange();
}

// Opens the first tab in stack order and closes the rest, whatever the expansion mode.
void QDAccordionCtrl::expandDefaultTab()
{
    if (mAccordionTabs.empty())
    {
        return;
    }
    if (!mAccordionTabs.front()->getDisplayChildren())
    {
        mAccordionTabs.front()->setDisplayChildren(true);
    }
    for (std::size_t i = 1; i < mAccordionTabs.size(); ++i)
    {
        if (mAccordionTabs[i]->getDisplayChildren())
        {
            mAccordionTabs[i]->setDisplayChildren(false);
        }
    }
    arrange();
}

// Returns the first open tab in stack order, even if several are open, or null if there is none.
QDAccordionCtrlTab* QDAccordionCtrl::getExpandedTab() const
{
    for (QDAccordionCtrlTab* tab : mAccordionTabs)
    {
        if (tab->getDisplayChildren())
        {
            return tab;
        }
    }
    return nullptr;
}

void QDAccordionCtrl::sort()
{
    if (!mTabComparator)
    {
        QD_LOG_WARN() << "No comparator specified for sorting accordion tabs.";
        return;
    }
    // Only the stack is reordered, not the child list. The comparator must give a strict weak
    // ordering, as std::sort requires. The connections stay valid because they are keyed by the
    // tab's address.
    std::sort(mAccordionTabs.begin(), mAccordionTabs.end(), QDComparatorAdaptor(*mTabComparator));
    arrange();
}

void QDAccordionCtrl::reset()
{
    if (mScrollbar)
    {
        mScrollbar->setDocPos(0, true);
    }
}

// Changes only the help text and doesn't filter the tabs. An empty filter selects the "no visible
// tabs" wording, any other the "no matched tabs" wording.
void QDAccordionCtrl::setFilterSubString(const std::string& filter)
{
    // Formatting works on a copy, so the placeholder survives in the stored template for the next
    // filter.
    std::string text = filter.empty() ? mNoVisibleTabsOrigString : mNoMatchedTabsOrigString;
    QDStringUtil::format_map_t args;
    args["[SEARCH_TERM]"] = QDURI::escape(filter);
    QDStringUtil::format(text, args);
    if (mNoVisibleTabsHelpText)
    {
        mNoVisibleTabsHelpText->setValue(QDSD(text));
    }
}
