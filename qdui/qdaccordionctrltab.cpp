/*
 * Implements a collapsible tab: a header strip above one content panel, which is either stretched
 * to fit or scrolled by a bar of the tab's own. Clicks, keys, a lingering drag and restored states
 * all go through changeOpenClose, which resizes the tab, lays it out again and fires the commit
 * signal. Layout runs from getContentRect through adjustContainerPanel to updateLayout, in local
 * coordinates with y growing upward. Requests about focus, selection, size and scrolling travel as
 * small keyed messages, down through notify and up through notifyParent. Content should be added
 * before postBuild, which settles the content panel and creates the bar.
 */
#include "qdaccordionctrltab.h"

#include <algorithm>

#include "qdaccordionctrl.h"
#include "qdfocusmgr.h"
#include "qdfontregistry.h"
#include "qdkeyboard.h"
#include "qdlocalcliprect.h"
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdscrollbar.h"
#include "qdtextbox.h"
#include "qdtextutil.h"
#include "qdui.h"
#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDAccordionCtrlTab> sRegisterAccordionTab("accordion_tab");

// The name is also how addChild and pickContentPanel tell the header from content, so a content
// view that used it would be taken for the header.
const char* const HEADER_NAME = "dd_header";
const char* const TITLE_NAME = "dd_textbox";
constexpr std::int32_t SCROLL_STEP = 16;
// Left edge of the title, leaving room for the open/close icon.
constexpr std::int32_t TITLE_LEFT = 30;
constexpr std::int32_t ICON_LEFT = 5;
// Seconds a drag must rest on a closed header before the tab opens.
constexpr double AUTO_OPEN_DELAY = 1.0;
// The smallest content height a "size_changes" notice can ask for.
constexpr std::int32_t MIN_CONTENT_HEIGHT = 10;

bool overlaps(const QDRectBase<int>& a, const QDRectBase<int>& b)
{
    // Rectangles that only touch at an edge count as overlapping.
    return a.mLeft <= b.mRight && a.mRight >= b.mLeft && a.mBottom <= b.mTop && a.mTop >= b.mBottom;
}

// Builds a map with the single key "action", the form that notify, notifyParent and notifyChildren
// test for before they read anything else.
QDSD actionNotice(const char* action)
{
    return QDSD().with("action", QDSD(action));
}
} // namespace

std::int32_t qdAccordionScrollbarSize()
{
    if (!QDUI::instanceExists())
    {
        // Without the interface there are no settings to ask, and a width of 0 makes the layout
        // reserve no room for a bar.
        return 0;
    }
    QDUICachedControl<std::int32_t> setting("UIScrollbarSize", 0);
    return setting();
}

QDAccordionCtrlTab::Params::Params()
{
    mouse_opaque = false;
}

// The header is created here rather than in postBuild, so it is in place before any content
// arrives. Its name makes addChild skip the resizing that content causes.
QDAccordionCtrlTab::QDAccordionCtrlTab(const Params& p)
    : QDUICtrl(p), mDisplayChildren(p.display_children()), mCollapsible(p.collapsible()),
      mHeaderVisible(p.header_visible()), mFitPanel(p.fit_panel()), mPaddingLeft(p.padding_left()),
      mPaddingRight(p.padding_right()), mPaddingTop(p.padding_top()), mPaddingBottom(p.padding_bottom()),
      mSelectionEnabled(p.selection_enabled())
{
    QDAccordionCtrlTabHeader::Params header_p;
    header_p.name = HEADER_NAME;
    header_p.title = p.title();
    mHeader = QDUICtrlFactory::create<QDAccordionCtrlTabHeader>(header_p);
    addChild(mHeader, 1);

    // Held as members, so they end before the control base gives the focus
    // up while the tab is being destroyed.
    mFocusReceivedConnection = QDFocusableElement::setFocusReceivedCallback([this](QDFocusableElement*)
                                                                            { selectOnFocusReceived(); });
    // With selection disabled, a tab counts as current just while it has the focus, so losing the
    // focus must be reported. With selection enabled nothing is connected, and the selection
    // outlives the focus.
    if (!mSelectionEnabled)
    {
        mFocusLostConnection = setFocusLostCallback([this](QDFocusableElement*) { deselectOnFocusLost(); });
    }
    // Gives the header a first place inside a nominal 100 by 200 area. The tab's own rectangle is
    // not changed by this call.
    reshape(100, 200, false);
}

QDAccordionCtrlTab::~QDAccordionCtrlTab()
{
    // Leave the parent while this is still a whole tab, so that an accordion
    // drops it from its list before it is gone.
    if (QDView* parent = getParent())
    {
        parent->removeChild(this);
    }
}

std::int32_t QDAccordionCtrlTab::getHeaderHeight() const
{
    return mHeaderVisible ? HEADER_HEIGHT : 0;
}

// The area left for content in the tab's own coordinates. The header is taken off the top, and a
// hidden header takes nothing: a 200 by 300 tab with a hidden header and paddings of 2 gives left
// 2, top 298, right 198 and bottom 2.
QDRectBase<int> QDAccordionCtrlTab::getContentRect(std::int32_t width, std::int32_t height) const
{
    return QDRectBase<int>(mPaddingLeft, height - mPaddingTop - getHeaderHeight(), width - mPaddingRight,
                           mPaddingBottom);
}

bool QDAccordionCtrlTab::headerHasFocus() const
{
    return mHeader && mHeader->hasFocus();
}

// Takes the first visible child, in list order, that is neither the header nor the tab's own bar.
// When none qualifies the member keeps its value, so a caller that wants a fresh choice must clear
// it first.
void QDAccordionCtrlTab::pickContentPanel()
{
    for (QDView* child : *getChildList())
    {
        if (child->getVisible() && child->getName() != HEADER_NAME && child != mScrollbar)
        {
            mContainerPanel = child;
            return;
        }
    }
}

bool QDAccordionCtrlTab::addChild(QDView* view, std::int32_t tab_group)
{
    const bool is_content = view && view->getName() != HEADER_NAME;
    if (is_content)
    {
        // This lays out the inside for the new view's size plus the header. The tab's own
        // rectangle stays as it was, so the expanded height stored next is the height the owner
        // gave the tab.
        reshape(view->getRect().getWidth(), view->getRect().getHeight() + HEADER_HEIGHT, true);
        mExpandedHeight = getRect().getHeight();
    }
    const bool added = QDUICtrl::addChild(view, tab_group);
    if (is_content)
    {
        // A tab that cannot collapse is forced open whatever its parameters asked, since the user
        // would have no way to open it.
        setDisplayChildren(mCollapsible ? mDisplayChildren : true);
    }
    // The panel is picked after setDisplayChildren has run. Were it known earlier, a closed tab
    // would already have hidden it, and pickContentPanel passes over hidden views.
    if (!mContainerPanel)
    {
        pickContentPanel();
    }
    return added;
}

void QDAccordionCtrlTab::removeChild(QDView* view)
{
    // The references must never outlive the children they name.
    if (view == mContainerPanel)
    {
        mContainerPanel = nullptr;
    }
    if (view == mScrollbar)
    {
        mScrollbar = nullptr;
    }
    if (view == mHeader)
    {
        mHeader = nullptr;
    }
    // The members are cleared before the base class lets the view go, so nothing that runs during
    // the removal can reach it through them.
    QDUICtrl::removeChild(view);
}

bool QDAccordionCtrlTab::postBuild()
{
    if (mHeader)
    {
        mHeader->setVisible(mHeaderVisible);
    }
    // The choice is made again now that the children are in place. It has to come before the panel
    // is shown or hidden below, because a hidden view is not picked.
    mContainerPanel = nullptr;
    pickContentPanel();

    // A fitted panel has the size of the content area and needs no bar. The second test keeps a
    // repeated call from adding another one.
    if (!mFitPanel && !mScrollbar)
    {
        const std::int32_t sb = qdAccordionScrollbarSize();
        const std::int32_t w = getRect().getWidth();
        const std::int32_t h = getRect().getHeight();
        QDScrollbar::Params bar_p;
        bar_p.name = "scrollable vertical";
        bar_p.rect = QDRectBase<int>(w - sb, h, w, 1);
        bar_p.orientation = std::string("vertical");
        // Document and page start equally long, so there is nothing to scroll until showScrollbar
        // supplies the real sizes.
        bar_p.doc_size = h;
        bar_p.doc_pos = 0;
        bar_p.page_size = h;
        bar_p.step_size = SCROLL_STEP;
        bar_p.follows.flags = FOLLOWS_RIGHT | FOLLOWS_TOP | FOLLOWS_BOTTOM;
        bar_p.change_callback = [this](std::int32_t pos, QDScrollbar* bar)
        { onScrollPosChangeCallback(pos, bar); };
        mScrollbar = QDUICtrlFactory::create<QDScrollbar>(bar_p);
        if (mScrollbar)
        {
            // The base class version is called on purpose: the tab's own addChild would treat the
            // bar as content and resize the tab around it.
            QDUICtrl::addChild(mScrollbar);
            mScrollbar->setFollows(FOLLOWS_RIGHT | FOLLOWS_TOP | FOLLOWS_BOTTOM);
            mScrollbar->setVisible(false);
        }
    }
    if (mContainerPanel)
    {
        mContainerPanel->setVisible(mDisplayChildren);
    }
    return QDUICtrl::postBuild();
}

// Sets the state and the tab's height while the top edge stays put, so the tab grows and shrinks
// downward: with its top at 500 and an expanded height of 200, the bottom goes to 300. It neither
// moves the header nor fires the commit signal; changeOpenClose does both after calling it.
void QDAccordionCtrlTab::setDisplayChildren(bool display)
{
    mDisplayChildren = display;
    const QDRectBase<int> rect = getRect();
    const std::int32_t height = display ? mExpandedHeight : HEADER_HEIGHT;
    setRect(QDRectBase<int>(rect.mLeft, rect.mTop, rect.mRight, rect.mTop - height));
    if (mContainerPanel)
    {
        mContainerPanel->setVisible(display);
    }
    if (display)
    {
        // The panel must be laid out again on opening, because reshape leaves the content alone
        // while the tab is closed.
        adjustContainerPanel(getContentRect(getRect().getWidth(), getRect().getHeight()));
    }
    else if (mScrollbar)
    {
        // The bar is a sibling of the panel, so hiding the panel does not hide it.
        mScrollbar->setVisible(false);
    }
}

// The argument is the state the tab is in now, not the one wanted: true closes an open tab and
// false opens a closed one. Passing getDisplayChildren() therefore toggles.
void QDAccordionCtrlTab::changeOpenClose(bool is_open)
{
    if (is_open)
    {
        // A tab its owner resized reopens at that size.
        mExpandedHeight = getRect().getHeight();
    }
    setDisplayChildren(!is_open);
    // The height has just changed and the header hangs from the top in local coordinates, so it
    // must be placed again.
    reshape(getRect().getWidth(), getRect().getHeight(), false);
    // Listeners run last, when the size and layout are final, and receive the new state: true for
    // open.
    if (commit_signal_t* signal = getCommitSignal())
    {
        (*signal)(this, QDSD(getDisplayChildren()));
    }
}

// The state change is reported through the ordinary commit signal, so the callback hears every
// commit of this control and gets the open state as its value.
boost::signals2::connection QDAccordionCtrlTab::setDropDownStateChangedCallback(const commit_callback_t& cb)
{
    return setCommitCallback(cb);
}

// Connects to the header's focus rather than the tab's, because clicks and keyboard moves put the
// focus on the header. The constructor names the base class explicitly to reach the tab's own
// signal. Without a header the returned connection is empty.
boost::signals2::connection QDAccordionCtrlTab::setFocusReceivedCallback(const focus_slot_t& cb)
{
    return mHeader ? mHeader->setFocusReceivedCallback(cb) : boost::signals2::connection();
}

void QDAccordionCtrlTab::reshape(std::int32_t width, std::int32_t height, bool)
{
    // The tab's own rectangle is its owner's to set; only the inside follows.
    if (mHeader)
    {
        mHeader->setRect(QDRectBase<int>(0, height, width, height - HEADER_HEIGHT));
        mHeader->reshape(width, HEADER_HEIGHT, true);
    }
    // A closed tab leaves its content untouched; setDisplayChildren catches up when it opens.
    if (mDisplayChildren)
    {
        adjustContainerPanel(getContentRect(width, height));
    }
}

void QDAccordionCtrlTab::adjustContainerPanel(const QDRectBase<int>& rect)
{
    if (!mContainerPanel)
    {
        return;
    }
    // A fitted panel takes the size of the content area. Any other panel keeps its own height and
    // is scrolled when that is too much.
    if (mFitPanel)
    {
        mContainerPanel->reshape(rect.getWidth(), rect.getHeight(), true);
        mContainerPanel->setRect(rect);
        return;
    }
    // The panel must be strictly taller: one that fits exactly gets no bar.
    if (mContainerPanel->getRect().getHeight() > rect.getHeight())
    {
        showScrollbar(rect);
    }
    else if (mScrollbar && mScrollbar->getVisible())
    {
        // The bar is hidden before its position is reset, so that a layout triggered by the reset
        // already ignores the bar's width and offset.
        mScrollbar->setVisible(false);
        mScrollbar->setDocPos(0);
        updateLayout(rect);
    }
    updateLayout(rect);
}

void QDAccordionCtrlTab::updateLayout(const QDRectBase<int>& rect)
{
    if (!mContainerPanel)
    {
        return;
    }
    const bool bar_shown = mScrollbar && mScrollbar->getVisible();
    // Scrolling down lifts the panel. With a content top of 180, a position of 40 and a panel 300
    // high, the panel runs from 220 down to -80, and draw clips what sticks out.
    const std::int32_t top = rect.mTop + (bar_shown ? mScrollbar->getDocPos() : 0);
    // The panel gives up the bar's width while the bar is shown, so that the two do not overlap.
    const std::int32_t width = rect.getWidth() - (bar_shown ? qdAccordionScrollbarSize() : 0);
    // The height is read before reshape and used for the final rectangle, so a change of width
    // alone does not alter the height.
    const std::int32_t height = mContainerPanel->getRect().getHeight();
    mContainerPanel->reshape(width, height, true);
    mContainerPanel->setRect(QDRectBase<int>(rect.mLeft, top, rect.mLeft + width, top - height));
}

void QDAccordionCtrlTab::showScrollbar(const QDRectBase<int>& rect)
{
    if (!mContainerPanel || !mScrollbar)
    {
        return;
    }
    const std::int32_t sb = qdAccordionScrollbarSize();
    const std::int32_t w = rect.getWidth();
    const std::int32_t h = rect.getHeight();
    const bool was_visible = mScrollbar->getVisible();
    mScrollbar->setVisible(true);
    mScrollbar->reshape(sb, h - 10, true);
    // The bar stays 5 clear of both ends: in a content area 200 high it runs from 5 to 195, the
    // 190 passed to reshape above.
    mScrollbar->setRect(QDRectBase<int>(w - sb, h - 5, w, 5));
    mScrollbar->setPageSize(h);
    const std::int32_t panel_height = mContainerPanel->getRect().getHeight();
    mScrollbar->setDocParams(panel_height, mScrollbar->getDocPos());
    if (was_visible)
    {
        // The tab may have grown or the panel shrunk since the last layout, and an old position
        // could then leave a gap under the panel. With a panel of 500 in an area of 200 the
        // position is held to 299. The limit cannot be negative, since adjustContainerPanel comes
        // here only when the panel is taller than the area.
        mScrollbar->setDocPos(std::min(mScrollbar->getDocPos(), panel_height - h - 1), true);
    }
    else
    {
        updateLayout(rect);
    }
}

// Both arguments are ignored because updateLayout reads the position from the bar itself.
void QDAccordionCtrlTab::onScrollPosChangeCallback(std::int32_t, QDScrollbar*)
{
    updateLayout(getContentRect(getRect().getWidth(), getRect().getHeight()));
}

void QDAccordionCtrlTab::onUpdateScrollToChild(const QDView* child)
{
    if (child && mScrollbar && mScrollbar->getVisible())
    {
        // The child is brought inside the content rectangle: above it the
        // header would still cover the child.
        QDRectBase<int> r;
        child->localRectToOtherView(child->getLocalRect(), &r, this);
        const QDRectBase<int> shown = getContentRect(getRect().getWidth(), getRect().getHeight());
        if (r.mBottom < shown.mBottom || r.mTop > shown.mTop)
        {
            // A larger position moves the content up. At position 60, with a content area from 5
            // to 180, a child whose bottom is at -35 leads to 100, and one whose top is at 190
            // leads to 50. A child that sticks out at both ends is aligned by its bottom edge.
            const std::int32_t pos = mScrollbar->getDocPos();
            const std::int32_t new_pos = r.mBottom < shown.mBottom ? pos + shown.mBottom - r.mBottom
                                                                   : std::min(pos, pos + shown.mTop - r.mTop);
            mScrollbar->setDocPos(new_pos, true);
        }
    }
    // The base class hears of the request whether or not this tab scrolled.
    QDUICtrl::onUpdateScrollToChild(child);
}

// The content gets the wheel first, so a scrolling view inside it wins over the tab's bar. With no
// bar shown the result is false, which leaves the wheel to the caller.
bool QDAccordionCtrlTab::handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks)
{
    if (QDUICtrl::handleScrollWheel(x, y, clicks))
    {
        return true;
    }
    if (mScrollbar && mScrollbar->getVisible())
    {
        return mScrollbar->handleScrollWheel(0, 0, clicks);
    }
    return false;
}

bool QDAccordionCtrlTab::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    // The header is hit by height alone, counted from the top edge, and the click is taken before
    // any child sees it.
    if (mCollapsible && mHeaderVisible && y >= getRect().getHeight() - HEADER_HEIGHT)
    {
        if (mHeader)
        {
            // The focus lets handleKey act on the keys that follow the click.
            mHeader->setFocus(true);
        }
        changeOpenClose(getDisplayChildren());
        // A toggle by hand overrules a stored state: a later "restore_state" then finds nothing to
        // restore and leaves the user's choice alone.
        mWasStateStored = false;
        return true;
    }
    return QDUICtrl::handleMouseDown(x, y, mask);
}

bool QDAccordionCtrlTab::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    return QDUICtrl::handleMouseUp(x, y, mask);
}

bool QDAccordionCtrlTab::handleToolTip(std::int32_t x, std::int32_t y, MASK mask)
{
    // The header answers for the strip along the top, since it holds the full title when that is
    // cut short. The content is not asked there, even if the header shows nothing.
    if (mHeader && y >= getRect().getHeight() - TOOLTIP_STRIP)
    {
        mHeader->handleToolTip(x, y, mask);
        return true;
    }
    return QDUICtrl::handleToolTip(x, y, mask);
}

bool QDAccordionCtrlTab::handleKey(KEY key, MASK mask, bool called_from_parent)
{
    // The keys below belong to the header. With the focus inside the content, or with a modifier
    // held, the base class handles the key.
    if (!headerHasFocus() || mask != MASK_NONE)
    {
        return QDUICtrl::handleKey(key, mask, called_from_parent);
    }
    const bool expanded = getDisplayChildren();
    QDView* parent = getParent();
    switch (key)
    {
    case KEY_RETURN:
        changeOpenClose(expanded);
        return true;
    case KEY_LEFT:
    case KEY_SUBTRACT:
        // A key that would change nothing, such as left on a closed tab, falls through to the base
        // class instead of being swallowed.
        if (expanded)
        {
            changeOpenClose(true);
            return true;
        }
        break;
    case KEY_RIGHT:
    case KEY_ADD:
        if (!expanded)
        {
            changeOpenClose(false);
            return true;
        }
        break;
    case KEY_DOWN:
        // Down enters an open tab's content at its first item, while on a closed tab it asks the
        // parent for the next tab.
        if (expanded && mContainerPanel)
        {
            mContainerPanel->notify(actionNotice("select_first"));
            return true;
        }
        if (!expanded && parent)
        {
            parent->notifyParent(actionNotice("select_next"));
            return true;
        }
        break;
    case KEY_UP:
        if (parent)
        {
            parent->notifyParent(actionNotice("select_prev"));
            return true;
        }
        break;
    default:
        break;
    }
    return QDUICtrl::handleKey(key, mask, called_from_parent);
}

void QDAccordionCtrlTab::drawChild(const QDRectBase<int>& bounds, QDView* child)
{
    if (!child || !child->getVisible())
    {
        return;
    }
    const QDRectBase<int>& r = child->getRect();
    // An inverted rectangle has nothing to draw; one of zero width or height still passes.
    if (r.mLeft > r.mRight || r.mBottom > r.mTop)
    {
        return;
    }
    const QDRectBase<int> screen = child->calcScreenRect();
    // Skips a child that lies outside the root view or outside the area being redrawn. The test
    // uses screen coordinates, as the child's own rectangle is relative to this tab.
    if (!overlaps(screen, bounds) || !overlaps(screen, sDirtyRect))
    {
        return;
    }
    // The child draws from its own origin, so the matrix is moved to its lower left corner and
    // restored afterwards for the next child.
    QDRender2D::pushMatrix();
    QDRender2D::translate(static_cast<float>(r.mLeft), static_cast<float>(r.mBottom));
    child->draw();
    QDRender2D::popMatrix();
}

void QDAccordionCtrlTab::draw()
{
    // A fitted panel stays within the content area, so ordinary drawing will do. Otherwise the
    // header, the bar and the content panel are drawn one by one, and any other child is left out.
    if (mFitPanel)
    {
        QDUICtrl::draw();
        return;
    }
    QDView* root = getRootView();
    const QDRectBase<int> bounds = root->getRect();
    drawChild(bounds, mHeader);
    drawChild(bounds, mScrollbar);
    {
        // A scrolled panel can reach up behind the header and below the tab. The clip confines it
        // to the content area, and the braces end the clip with the panel.
        QDLocalClipRect clip(getContentRect(getRect().getWidth(), getRect().getHeight()));
        drawChild(bounds, mContainerPanel);
    }
}

std::int32_t QDAccordionCtrlTab::notify(const QDSD& info)
{
    if (!info.has("action"))
    {
        return 0;
    }
    const std::string action = info["action"].asString();
    if (action == "select_first")
    {
        showAndFocusHeader();
        return 1;
    }
    if (action == "select_last")
    {
        // A closed tab can offer nothing but its header as its last item. An open one passes the
        // request on, so that the selection lands at the end of the content.
        if (!getDisplayChildren())
        {
            showAndFocusHeader();
        }
        else if (mContainerPanel)
        {
            mContainerPanel->notify(actionNotice("select_last"));
        }
    }
    return 0;
}

std::int32_t QDAccordionCtrlTab::notifyParent(const QDSD& info)
{
    if (info.has("action"))
    {
        const std::string action = info["action"].asString();
        if (action == "size_changes")
        {
            const std::int32_t height =
                std::max(static_cast<std::int32_t>(info["height"].asInteger()), MIN_CONTENT_HEIGHT);
            // The content reports its own height, and paddings and header are added to get the
            // tab's. A report of 4 is raised to 10, so paddings of 2 and 2 make it 14 plus the
            // header.
            mExpandedHeight = height + mPaddingTop + mPaddingBottom + HEADER_HEIGHT;
            // A closed tab just remembers the height for its next opening. An open one takes it at
            // once, again with its top edge fixed.
            if (getDisplayChildren() && !mIgnoreSizeChanges)
            {
                const QDRectBase<int> rect = getRect();
                reshape(rect.getWidth(), mExpandedHeight, true);
                setRect(QDRectBase<int>(rect.mLeft, rect.mTop, rect.mRight, rect.mTop - mExpandedHeight));
            }
            if (QDView* parent = getParent())
            {
                // The notice goes on even when this tab kept its size, so the parent can react to
                // it.
                parent->notifyParent(info);
            }
            return 1;
        }
        // Sent from below when the selection moves up past the content's first item; the header is
        // the next stop.
        if (action == "select_prev")
        {
            showAndFocusHeader();
            return 1;
        }
    }
    else if (info.has("scrollToShowRect"))
    {
        const QDAccordionCtrl* accordion = dynamic_cast<const QDAccordionCtrl*>(getParent());
        // The request is answered here, without scrolling, when the accordion fits its parent or
        // the tab is closed and its content out of sight. showAndFocusHeader calls the parent
        // directly, so a closed tab's header can still be scrolled into view.
        if ((accordion && accordion->getFitParent()) || !getDisplayChildren())
        {
            return 1;
        }
        return getParent() ? getParent()->notifyParent(info) : 0;
    }
    return QDUICtrl::notifyParent(info);
}

std::int32_t QDAccordionCtrlTab::notifyChildren(const QDSD& info)
{
    if (info.has("action"))
    {
        const std::string action = info["action"].asString();
        if (action == "store_state")
        {
            // A state already stored is kept until it is restored.
            if (!mWasStateStored)
            {
                mStoredOpenCloseState = getDisplayChildren();
                mWasStateStored = true;
            }
            return 1;
        }
        if (action == "restore_state")
        {
            if (mWasStateStored)
            {
                // changeOpenClose can only toggle, so it is called just when the states differ. A
                // tab stored as closed and opened since is closed again, and listeners are told as
                // for any other change.
                if (getDisplayChildren() != mStoredOpenCloseState)
                {
                    changeOpenClose(getDisplayChildren());
                }
                mWasStateStored = false;
            }
            return 1;
        }
    }
    return QDUICtrl::notifyChildren(info);
}

void QDAccordionCtrlTab::onVisibilityChange(bool new_visibility)
{
    QDUICtrl::onVisibilityChange(new_visibility);
    // The notice starts at this tab's own notifyParent, which has no case for it and hands it to
    // the base class.
    notifyParent(
        QDSD().with("child_visibility_change", QDSD(static_cast<QDSD::Integer>(new_visibility ? 1 : 0))));
}

// The tab does not track the selection itself; it asks its parent to make it the current one.
// deselectOnFocusLost is the counterpart, connected when selection is disabled.
void QDAccordionCtrlTab::selectOnFocusReceived()
{
    if (QDView* parent = getParent())
    {
        parent->notifyParent(actionNotice("select_current"));
    }
}

void QDAccordionCtrlTab::deselectOnFocusLost()
{
    if (QDView* parent = getParent())
    {
        parent->notifyParent(actionNotice("deselect_current"));
    }
}

void QDAccordionCtrlTab::showAndFocusHeader()
{
    if (!mHeader)
    {
        return;
    }
    mHeader->setFocus(true);
    // With selection disabled this clears the mark, and the header is highlighted by focus alone.
    mHeader->setSelected(mSelectionEnabled);
    if (QDView* parent = getParent())
    {
        // The rectangle is in screen coordinates, so the receiver has to convert it to its own
        // before comparing.
        parent->notifyParent(QDSD().with("scrollToShowRect", mHeader->calcScreenRect().getValue()));
    }
}

// The header can be gone after removeChild, so this then gives an empty title, and the setters
// below do nothing.
std::string QDAccordionCtrlTab::getTitle() const
{
    return mHeader ? mHeader->getTitle() : std::string();
}

void QDAccordionCtrlTab::setTitle(const std::string& title, const std::string& highlight)
{
    if (mHeader)
    {
        mHeader->setTitle(title, highlight);
    }
}

void QDAccordionCtrlTab::setTitleFontStyle(const std::string& style)
{
    if (mHeader)
    {
        mHeader->setTitleFontStyle(style);
    }
}

void QDAccordionCtrlTab::setTitleColor(const QDUIColor& color)
{
    if (mHeader)
    {
        mHeader->setTitleColor(color);
    }
}

void QDAccordionCtrlTab::setSelected(bool selected)
{
    if (mHeader)
    {
        mHeader->setSelected(selected);
    }
}

QDAccordionCtrlTab::QDAccordionCtrlTabHeader::QDAccordionCtrlTabHeader(const Params& p)
    : QDUICtrl(p), mImageCollapsed(p.header_collapse_img()), mImageExpanded(p.header_expand_img()),
      mImageCollapsedPressed(p.header_collapse_img_pressed()),
      mImageExpandedPressed(p.header_expand_img_pressed()), mImageHeader(p.header_image()),
      mImageHeaderOver(p.header_image_over()), mImageHeaderPressed(p.header_image_pressed()),
      mImageHeaderFocused(p.header_image_focused()), mHeaderBGColor(p.header_bg_color())
{
    // The drag-over delay counts from the drag's first arrival, not from the
    // header's creation.
    mAutoOpenTimer.stop();

    QDTextBox::Params text_p;
    text_p.name = TITLE_NAME;
    text_p.initial_value = QDSD(p.title());
    text_p.text_color = p.header_text_color();
    text_p.font = p.font();
    // The header's reshape places the title itself, so it must not also follow the edges.
    text_p.follows.flags = FOLLOWS_NONE;
    text_p.font_shadow = QDFontGL::SHADOW_NONE;
    text_p.use_ellipses = true;
    text_p.bg_visible = false;
    // The mouse passes through the title, which leaves hovering and clicks to the header and the
    // tab.
    text_p.mouse_opaque = false;
    text_p.parse_urls = false;
    mHeaderTextbox = QDUICtrlFactory::create<QDTextBox>(text_p);
    if (mHeaderTextbox)
    {
        addChild(mHeaderTextbox);
    }
}

QDAccordionCtrlTab::QDAccordionCtrlTabHeader::~QDAccordionCtrlTabHeader() = default;

// Null while the header has no tab as its parent, as during its own construction, so callers must
// check.
QDAccordionCtrlTab* QDAccordionCtrlTab::QDAccordionCtrlTabHeader::getTab() const
{
    return dynamic_cast<QDAccordionCtrlTab*>(getParent());
}

void QDAccordionCtrlTab::QDAccordionCtrlTabHeader::removeChild(QDView* view)
{
    if (view == mHeaderTextbox)
    {
        mHeaderTextbox = nullptr;
    }
    QDUICtrl::removeChild(view);
}

bool QDAccordionCtrlTab::QDAccordionCtrlTabHeader::postBuild()
{
    return true;
}

std::string QDAccordionCtrlTab::QDAccordionCtrlTabHeader::getTitle() const
{
    return mHeaderTextbox ? mHeaderTextbox->getText() : std::string();
}

void QDAccordionCtrlTab::QDAccordionCtrlTabHeader::setTitle(const std::string& title,
                                                            const std::string& highlight)
{
    if (mHeaderTextbox)
    {
        // Uses the stored style, so a font chosen through setTitleFontStyle survives a change of
        // title.
        QDTextUtil::textboxSetHighlightedVal(mHeaderTextbox, mStyleParams, title, highlight);
    }
}

void QDAccordionCtrlTab::QDAccordionCtrlTabHeader::setTitleFontStyle(const std::string& style)
{
    if (!mHeaderTextbox)
    {
        return;
    }
    // The text is read first and set again at the end, because the style is handed over together
    // with the text.
    const std::string text = mHeaderTextbox->getText();
    const QDFontGL* font = mHeaderTextbox->getFont();
    if (font)
    {
        QDFontDescriptor desc = font->getFontDesc();
        desc.setStyle(QDFontGL::getStyleFromString(style));
        // When no font exists for the wanted style, the current one is kept.
        if (const QDFontGL* styled = QDFontGL::getFont(desc))
        {
            font = styled;
        }
        mStyleParams.font = font;
    }
    mHeaderTextbox->setText(text, mStyleParams);
}

void QDAccordionCtrlTab::QDAccordionCtrlTabHeader::setTitleColor(const QDUIColor& color)
{
    if (mHeaderTextbox)
    {
        mHeaderTextbox->setColor(QDUIColor(color.get()));
    }
}

// Lays out the title but leaves the header's own rectangle alone; the tab sets that just before
// calling.
void QDAccordionCtrlTab::QDAccordionCtrlTabHeader::reshape(std::int32_t width, std::int32_t height, bool)
{
    if (!mHeaderTextbox)
    {
        return;
    }
    const std::int32_t text_height = mHeaderTextbox->getTextPixelHeight();
    // Centres the title vertically and runs it to the right edge. A header 23 high with text 13
    // high puts the title between 18 and 5, and a width of 200 leaves it 170.
    const QDRectBase<int> text_rect(TITLE_LEFT, (height + text_height) / 2, width,
                                    (height - text_height) / 2);
    mHeaderTextbox->reshape(width - TITLE_LEFT, text_rect.getHeight(), true);
    mHeaderTextbox->setRect(text_rect);
    // A title cut short by the header shows whole in the tool tip.
    if (mHeaderTextbox->getTextPixelWidth() > mHeaderTextbox->getRect().getWidth())
    {
        setToolTip(mHeaderTextbox->getText());
    }
    else
    {
        setToolTip(std::string());
    }
}

bool QDAccordionCtrlTab::QDAccordionCtrlTabHeader::handleKey(KEY key, MASK mask, bool called_from_parent)
{
    // Only a key pressed here goes to the tab: the tab hands the keys it does
    // not use down to its children, this header among them.
    QDAccordionCtrlTab* tab = getTab();
    // Left and right are offered to the tab first, so they close or open it even though the header
    // holds the focus.
    if (!called_from_parent && tab && mask == MASK_NONE && (key == KEY_LEFT || key == KEY_RIGHT) &&
        tab->handleKey(key, MASK_NONE, true))
    {
        return true;
    }
    return QDUICtrl::handleKey(key, mask, called_from_parent);
}

bool QDAccordionCtrlTab::QDAccordionCtrlTabHeader::handleDragAndDrop(std::int32_t x, std::int32_t y,
                                                                     MASK mask, bool drop,
                                                                     std::int32_t cargo_type,
                                                                     void* cargo_data, std::int32_t* accept,
                                                                     std::string& tooltip_msg)
{
    QDAccordionCtrlTab* tab = getTab();
    if (tab && !tab->getDisplayChildren() && tab->getCollapsible())
    {
        // Nothing runs in the background: the delay is checked when another drag event arrives.
        // The first event starts the timer, one after 0.4 seconds goes to the base class, and one
        // after 1.2 seconds opens the tab.
        if (mAutoOpenTimer.getStarted() && mAutoOpenTimer.getElapsedSeconds() > AUTO_OPEN_DELAY)
        {
            // Unlike a click on the header, this keeps a stored state, so "restore_state" can
            // still close the tab again.
            tab->changeOpenClose(false);
            mAutoOpenTimer.stop();
            return true;
        }
        if (!mAutoOpenTimer.getStarted())
        {
            mAutoOpenTimer.start();
        }
    }
    return QDUICtrl::handleDragAndDrop(x, y, mask, drop, cargo_type, cargo_data, accept, tooltip_msg);
}

void QDAccordionCtrlTab::QDAccordionCtrlTabHeader::draw()
{
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    QDAccordionCtrlTab* tab = getTab();

    QDColor4 bg = mHeaderBGColor.get();
    bg.mV[3] *= getCurrentTransparency();
    // With no texture bound, the rectangle is filled with the plain background colour.
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
    gl_rect_2d(0, height - 1, width - 1, 0, bg, true);

    // Selection and focus share one look, so a selected tab stays highlighted after the focus has
    // moved elsewhere.
    const bool focused = (tab && tab->hasFocus()) || mSelected;
    const QDPointer<QDUIImage>& background = focused ? mImageHeaderFocused : mImageHeader;
    if (background)
    {
        background->draw(0, 0, width, height);
    }
    if (mHover && mImageHeaderOver)
    {
        mImageHeaderOver->draw(0, 0, width, height);
    }
    // A tab that cannot collapse shows no open or close icon.
    if (tab && tab->getCollapsible())
    {
        const QDPointer<QDUIImage>& icon = tab->getDisplayChildren() ? mImageExpanded : mImageCollapsed;
        if (icon)
        {
            icon->draw(ICON_LEFT, (height - icon->getHeight()) / 2);
        }
    }
    // The base class draws last, so the title lies on top of the background, the hover image and
    // the icon.
    QDUICtrl::draw();
}

void QDAccordionCtrlTab::QDAccordionCtrlTabHeader::onMouseEnter(std::int32_t x, std::int32_t y, MASK mask)
{
    QDUICtrl::onMouseEnter(x, y, mask);
    mHover = true;
}

void QDAccordionCtrlTab::QDAccordionCtrlTabHeader::onMouseLeave(std::int32_t x, std::int32_t y, MASK mask)
{
    QDUICtrl::onMouseLeave(x, y, mask);
    mHover = false;
    // Leaving cancels the wait, so a drag that returns must rest for the whole delay again.
    mAutoOpenTimer.stop();
}
