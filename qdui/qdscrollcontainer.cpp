/*
 * Shows one large child view through a smaller window and keeps up to two scrollbars in step with
 * it. The bars hold the scroll state: key, wheel, paging and drag code changes a bar's position,
 * and updateScroll then moves the content to match. The bars do not report to the container, so
 * draw also runs updateScroll and picks up whatever moved a bar since the last frame.
 * calcVisibleSize decides which bars are needed and how much room is left, and layout, scrolling
 * and drawing share its answer. Auto-scroll during a drag sets a flag that draw turns into a
 * rising speed.
 */
#include "qdscrollcontainer.h"

#include <algorithm>
#include <cmath>

#include "qdfocusmgr.h"
#include "qdframetimer.h"
#include "qdlocalcliprect.h"
#include "qdpanel.h"
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdui.h"
#include "qdviewborder.h"

namespace
{
// These two objects do their work by being constructed: each enters a tag name in a registry. No
// code here refers to them again, but without them the tags would not be registered.
QDChildRegistry<QDDefaultChildRegistry>::Register<QDScrollContainer> sRegisterScrollContainer("scroll_container");
QDChildRegistry<QDScrollContainerRegistry>::Register<QDPanel> sRegisterContainerPanel("panel", &QDPanel::fromXML);

// Passed to both bars as their step size, in pixels.
constexpr std::int32_t STEP_SIZE = 16;
// Pixels per second the auto-scroll speed gains each second of a drag.
constexpr float AUTO_SCROLL_RAMP = 120.f;
// The acceptance that refuses a drop.
constexpr std::int32_t ACCEPT_NO = 1;

// The child draws in its own coordinates, so the origin is moved to its lower left corner and
// restored afterwards. A hidden child or an inverted rectangle returns before the push, which
// keeps pushes and pops balanced.
void drawChildAt(QDView* child)
{
    const QDRectBase<int>& r = child->getRect();
    if (!child->getVisible() || r.mLeft > r.mRight || r.mBottom > r.mTop)
    {
        return;
    }
    QDRender2D::pushMatrix();
    QDRender2D::translate(static_cast<float>(r.mLeft), static_cast<float>(r.mBottom));
    child->draw();
    QDRender2D::popMatrix();
}

// The right and top edges count as outside: for a rectangle from 0 to 10, an x of 9 is inside and
// 10 is not. An empty rectangle contains no point.
bool inside(const QDRectBase<int>& r, std::int32_t x, std::int32_t y)
{
    return x >= r.mLeft && x < r.mRight && y >= r.mBottom && y < r.mTop;
}
} // namespace

QDScrollContainer::Params::Params()
{
    // Set in the constructor, so a caller can still overwrite them before the container is built.
    name = "scroll_container";
    mouse_opaque = true;
    tab_stop = false;
}

QDScrollContainer::QDScrollContainer(const Params& p)
    : QDUICtrl(p), mSize(p.size()), mIsOpaque(p.is_opaque()), mBackgroundColor(p.bg_color()),
      mReserveScrollCorner(p.reserve_scroll_corner()), mMinAutoScrollRate(p.min_auto_scroll_rate()),
      mMaxAutoScrollRate(p.max_auto_scroll_rate()), mMaxAutoScrollZone(p.max_auto_scroll_zone()),
      mHideScrollbar(p.hide_scrollbar())
{
    const std::int32_t w = getRect().getWidth();
    const std::int32_t h = getRect().getHeight();

    QDViewBorder::Params border_p;
    border_p.name = "scroll border";
    border_p.rect = QDRectBase<int>(0, h, w, 0);
    border_p.visible = p.border_visible();
    border_p.bevel_style = QDViewBorder::BEVEL_IN;
    border_p.border_thickness = 1;
    mBorder = QDUICtrlFactory::create<QDViewBorder>(border_p);
    if (mBorder)
    {
        // The qualified call matters: this class's own addChild would take the first view it
        // receives for the scrolled content.
        QDView::addChild(mBorder);
    }

    // Has to follow the border, whose width it subtracts, and precede the bars, which are placed
    // from its result.
    updateInnerRect();
    const std::int32_t sb = scrollbarSize();
    const QDRectBase<int>& inner = mInnerRect;

    // Both bars start hidden and empty; a container given its own bar size
    // gives it to its bars as well.
    auto addBar = [&](EOrientation which, const char* name, const QDRectBase<int>& rect, const char* orientation,
                      std::int32_t doc_size, std::uint32_t follows)
    {
        QDScrollbar::Params bp;
        bp.name = name;
        bp.rect = rect;
        bp.orientation = std::string(orientation);
        bp.doc_size = doc_size;
        bp.doc_pos = 0;
        // A page as large as the document gives a maximum position of 0, so there is nothing to
        // scroll until real sizes arrive.
        bp.page_size = doc_size;
        bp.step_size = STEP_SIZE;
        // A size of -1 means that none was given; the thickness is then left out of the bar's
        // parameters.
        if (mSize != -1)
        {
            bp.thickness = mSize;
        }
        bp.follows.flags = follows;
        bp.visible = false;
        // Both bars share one callback, whose second argument tells which bar moved.
        if (p.scroll_callback.isProvided())
        {
            bp.change_callback = p.scroll_callback();
        }
        mScrollbar[which] = QDUICtrlFactory::create<QDScrollbar>(bp);
        if (mScrollbar[which])
        {
            mScrollbar[which]->setFollows(follows);
            QDView::addChild(mScrollbar[which]);
        }
    };
    addBar(VERTICAL, "scrollable vertical", QDRectBase<int>(inner.mRight - sb, inner.mTop, inner.mRight, inner.mBottom),
           "vertical", inner.getHeight(), FOLLOWS_RIGHT | FOLLOWS_TOP | FOLLOWS_BOTTOM);
    addBar(HORIZONTAL, "scrollable horizontal", QDRectBase<int>(0, sb, inner.getWidth(), 0), "horizontal",
           inner.getWidth(), FOLLOWS_LEFT | FOLLOWS_RIGHT | FOLLOWS_BOTTOM);
}

QDScrollContainer::~QDScrollContainer()
{
    // These pointers only name child views; they are cleared here, not deleted.
    mScrolledView = nullptr;
    mScrollbar[VERTICAL] = nullptr;
    mScrollbar[HORIZONTAL] = nullptr;
    mBorder = nullptr;
}

// Gives the container's own size, or the shared setting when that size is -1. Without a QDUI
// instance the setting is not read and the bars count as 0 pixels thick.
std::int32_t QDScrollContainer::scrollbarSize() const
{
    if (mSize != -1)
    {
        return mSize;
    }
    if (!QDUI::instanceExists())
    {
        return 0;
    }
    QDUICachedControl<std::int32_t> setting("UIScrollbarSize", 0);
    return setting();
}

// A hidden border takes no room. Showing or hiding it therefore changes the layout, but mInnerRect
// follows only at the next updateInnerRect.
std::int32_t QDScrollContainer::getBorderWidth() const
{
    return mBorder && mBorder->getVisible() ? mBorder->getBorderWidth() : 0;
}

// Takes the border off all four sides: a width of 100 with a border of 1 gives 1 to 99. When the
// container is narrower than two borders, the left edge is pulled back to the right one, so a
// width of 1 gives 0 to 0 and not an inverted rectangle. The height is treated the same way.
void QDScrollContainer::updateInnerRect()
{
    const std::int32_t bw = getBorderWidth();
    const std::int32_t w = getRect().getWidth();
    const std::int32_t h = getRect().getHeight();
    mInnerRect = QDRectBase<int>(std::min(bw, w - bw), h - bw, w - bw, std::min(bw, h - bw));
}

// The first view added through here becomes the scrolled content; later ones are plain children
// that scrolling does not move. Once the content is removed, the next view added takes over its
// role.
bool QDScrollContainer::addChild(QDView* view, std::int32_t tab_group)
{
    if (!mScrolledView && view)
    {
        mScrolledView = view;
    }
    const bool added = QDUICtrl::addChild(view, tab_group);
    // The new child may cover the bars, so both are brought to the front again.
    if (mScrollbar[HORIZONTAL])
    {
        sendChildToFront(mScrollbar[HORIZONTAL]);
    }
    if (mScrollbar[VERTICAL])
    {
        sendChildToFront(mScrollbar[VERTICAL]);
    }
    return added;
}

void QDScrollContainer::removeChild(QDView* view)
{
    // The references must never outlive the children they name.
    if (view == mScrolledView)
    {
        mScrolledView = nullptr;
    }
    // Iterates by reference, so that the assignment clears the array slot and not a copy of the
    // pointer.
    for (QDScrollbar*& bar : mScrollbar)
    {
        if (view == bar)
        {
            bar = nullptr;
        }
    }
    if (view == mBorder)
    {
        mBorder = nullptr;
    }
    QDUICtrl::removeChild(view);
}

// Without content the result is an empty rectangle, which lets calcVisibleSize measure it without
// a null test.
QDRectBase<int> QDScrollContainer::getScrolledViewRect() const
{
    return mScrolledView ? mScrolledView->getRect() : QDRectBase<int>(0, 0, 0, 0);
}

// Places the content absolutely: its left edge goes pos pixels to the left of the inner left edge.
// The present offset is subtracted, so a second call with the same position moves nothing.
void QDScrollContainer::scrollHorizontal(std::int32_t pos)
{
    if (mScrolledView)
    {
        const QDRectBase<int> rect = mScrolledView->getRect();
        mScrolledView->translate(mInnerRect.mLeft - pos - rect.mLeft, 0);
    }
}

// Here y grows upwards, so a larger position raises the content. With an inner top of 99 and a
// position of 30, the content's top edge goes to 129 and its first 30 pixels are out of view.
void QDScrollContainer::scrollVertical(std::int32_t pos)
{
    if (mScrolledView)
    {
        const QDRectBase<int> rect = mScrolledView->getRect();
        mScrolledView->translate(0, mInnerRect.mTop + pos - rect.mTop);
    }
}

void QDScrollContainer::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    QDUICtrl::reshape(width, height, called_from_parent);
    updateInnerRect();
    if (mScrolledView)
    {
        const QDRectBase<int> content = getScrolledViewRect();
        std::int32_t visible_width = 0;
        std::int32_t visible_height = 0;
        bool show_h = false;
        bool show_v = false;
        calcVisibleSize(&visible_width, &visible_height, &show_h, &show_v);
        // The bars get their sizes here as well as in updateScroll, because that method returns
        // early while the container is hidden.
        if (mScrollbar[VERTICAL])
        {
            mScrollbar[VERTICAL]->setDocSize(content.getHeight());
            mScrollbar[VERTICAL]->setPageSize(visible_height);
        }
        if (mScrollbar[HORIZONTAL])
        {
            mScrollbar[HORIZONTAL]->setDocSize(content.getWidth());
            mScrollbar[HORIZONTAL]->setPageSize(visible_width);
        }
        updateScroll();
    }
}

// Works out the room left for the content, and which bars are needed, from the sizes alone; it
// changes no view. Callers can therefore ask before the bars have been laid out, and get the same
// answer as long as the sizes stay the same.
void QDScrollContainer::calcVisibleSize(std::int32_t* visible_width, std::int32_t* visible_height,
                                        bool* show_h_scrollbar, bool* show_v_scrollbar) const
{
    const QDRectBase<int> doc = getScrolledViewRect();
    const std::int32_t doc_width = doc.getWidth();
    const std::int32_t doc_height = doc.getHeight();
    const std::int32_t bw = getBorderWidth();
    const std::int32_t sb = scrollbarSize();
    *visible_width = getRect().getWidth() - 2 * bw;
    *visible_height = getRect().getHeight() - 2 * bw;
    *show_h_scrollbar = false;
    *show_v_scrollbar = false;
    // Content may still overflow in this mode; it then has the whole area inside the border and no
    // bar is reported.
    if (mHideScrollbar)
    {
        return;
    }
    // One pixel of overflow is not worth a bar.
    if (doc_height - *visible_height > 1)
    {
        *show_v_scrollbar = true;
        *visible_width -= sb;
    }
    if (doc_width - *visible_width > 1)
    {
        *show_h_scrollbar = true;
        *visible_height -= sb;
        // The horizontal bar has just taken height away, so content that fitted before may now
        // overflow. Take a 200 by 100 area, bars of 15 and a document of 250 by 95: the height
        // fits at first, the width needs a bar, 85 pixels of height remain, and 95 no longer fits.
        // Both bars are then shown and 185 by 85 is left.
        if (!*show_v_scrollbar && doc_height - *visible_height > 1)
        {
            *show_v_scrollbar = true;
            *visible_width -= sb;
        }
    }
}

// Brings content and bars into agreement: it moves the content to the bars' positions, shows,
// hides and places the bars, and passes them the current sizes. Any code that changes a bar's
// position needs this call before the content follows. It does nothing while the container is
// hidden or has no content.
void QDScrollContainer::updateScroll()
{
    if (!getVisible() || !mScrolledView)
    {
        return;
    }
    QDScrollbar* vbar = mScrollbar[VERTICAL];
    QDScrollbar* hbar = mScrollbar[HORIZONTAL];
    const QDRectBase<int> doc = mScrolledView->getRect();
    const std::int32_t doc_width = doc.getWidth();
    const std::int32_t doc_height = doc.getHeight();
    std::int32_t visible_width = 0;
    std::int32_t visible_height = 0;
    bool show_h = false;
    bool show_v = false;
    calcVisibleSize(&visible_width, &visible_height, &show_h, &show_v);
    const std::int32_t bw = getBorderWidth();
    const std::int32_t sb = scrollbarSize();
    const std::int32_t h = getRect().getHeight();

    if (show_v && vbar)
    {
        if (doc.mTop < h - bw)
        {
            mScrolledView->translate(0, h - bw - doc.mTop);
        }
        scrollVertical(vbar->getDocPos());
        vbar->setVisible(true);
        std::int32_t bar_height = visible_height;
        // With the corner reserved, a lone bar gives up the space that the other bar would use. A
        // visible height of 100 and a bar size of 15 give a bar 85 high that starts 15 above the
        // inner bottom edge. When both bars show, calcVisibleSize has already taken that space
        // off.
        if (!show_h && mReserveScrollCorner)
        {
            bar_height -= sb;
        }
        vbar->reshape(sb, bar_height, true);
        const std::int32_t offset = (show_h || mReserveScrollCorner) ? sb : 0;
        vbar->translate(0, mInnerRect.mBottom + offset - vbar->getRect().mBottom);
    }
    else
    {
        // Content that needs no bar is pinned to the top edge. The position returns to 0, so a bar
        // that appears later starts from the top.
        mScrolledView->translate(0, h - bw - mScrolledView->getRect().mTop);
        if (vbar)
        {
            vbar->setVisible(false);
            vbar->setDocPos(0);
        }
    }

    if (show_h && hbar)
    {
        const QDRectBase<int> now = mScrolledView->getRect();
        // A left edge inside the border would leave a gap beside the content, so it is moved back
        // to the border and the position restarts at 0.
        if (now.mLeft > bw)
        {
            mScrolledView->translate(bw - now.mLeft, 0);
            hbar->setDocPos(0);
        }
        else
        {
            scrollHorizontal(hbar->getDocPos());
        }
        hbar->setVisible(true);
        std::int32_t bar_width = visible_width;
        if (!show_v && mReserveScrollCorner)
        {
            bar_width -= sb;
        }
        hbar->reshape(bar_width, sb, true);
    }
    else
    {
        mScrolledView->translate(bw - mScrolledView->getRect().mLeft, 0);
        if (hbar)
        {
            hbar->setVisible(false);
            hbar->setDocPos(0);
        }
    }

    // Hidden bars are updated too, since goToBottom and scrollToShowRect read the vertical bar's
    // document size without testing whether it is shown.
    if (hbar)
    {
        hbar->setDocSize(doc_width);
        hbar->setPageSize(visible_width);
    }
    if (vbar)
    {
        vbar->setDocSize(doc_height);
        vbar->setPageSize(visible_height);
    }
}

// The result is in the container's coordinates. updateScroll has to run first, because the bottom
// edge is taken from the horizontal bar's rectangle when that bar is shown.
QDRectBase<int> QDScrollContainer::getContentWindowRect()
{
    updateScroll();
    std::int32_t visible_width = 0;
    std::int32_t visible_height = 0;
    bool show_h = false;
    bool show_v = false;
    calcVisibleSize(&visible_width, &visible_height, &show_h, &show_v);
    const std::int32_t bw = getBorderWidth();
    const std::int32_t bottom =
        show_h && mScrollbar[HORIZONTAL] ? mScrollbar[HORIZONTAL]->getRect().mTop : bw;
    return QDRectBase<int>(bw, bottom + visible_height, bw + visible_width, bottom);
}

// The same window counted from the content's lower left corner. With the content's bottom at -300
// and the window's bottom at 0, the result starts at 300.
QDRectBase<int> QDScrollContainer::getVisibleContentRect()
{
    updateScroll();
    QDRectBase<int> rect = getContentWindowRect();
    const QDRectBase<int> content = getScrolledViewRect();
    rect.mLeft -= content.mLeft;
    rect.mRight -= content.mLeft;
    rect.mTop -= content.mBottom;
    rect.mBottom -= content.mBottom;
    return rect;
}

// Scrolls as little as possible to bring rect inside constraint. rect is in content coordinates,
// while constraint is relative to the visible window, so it can keep a margin or a fixed header
// free. A position that already satisfies both limits is kept.
void QDScrollContainer::scrollToShowRect(const QDRectBase<int>& rect, const QDRectBase<int>& constraint)
{
    if (!mScrolledView)
    {
        QD_LOG_WARN() << "QDScrollContainer::scrollToShowRect with no view!";
        return;
    }
    updateScroll();
    std::int32_t visible_width = 0;
    std::int32_t visible_height = 0;
    bool show_h = false;
    bool show_v = false;
    calcVisibleSize(&visible_width, &visible_height, &show_h, &show_v);

    // A rectangle larger than the constraint keeps its top-left corner.
    QDRectBase<int> shown = rect;
    // With a constraint 200 high, a rect from 500 down to 100 is cut to 500 down to 300. This also
    // keeps each lower limit below from exceeding its upper one.
    shown.mBottom = std::max(rect.mBottom, rect.mTop - constraint.getHeight());
    shown.mRight = std::min(rect.mRight, rect.mLeft + constraint.getWidth());

    QDScrollbar* vbar = mScrollbar[VERTICAL];
    QDScrollbar* hbar = mScrollbar[HORIZONTAL];
    std::int32_t vpos = vbar ? vbar->getDocPos() : 0;
    if (vbar)
    {
        const std::int32_t doc = vbar->getDocSize();
        // Positions count down from the top while rectangles count up from the bottom, hence the
        // document size in both limits. For a document of 1000, a window and constraint of 200 and
        // a rect from 480 to 500, lower is 320 and upper is 500. A position of 0 becomes 320, 600
        // becomes 500, and 400 stays.
        const std::int32_t lower = doc + constraint.mBottom - visible_height - shown.mBottom;
        const std::int32_t upper = doc + constraint.mTop - rect.mTop - visible_height;
        vpos = vpos < lower ? lower : std::min(vpos, upper);
    }
    std::int32_t hpos = hbar ? hbar->getDocPos() : 0;
    {
        const std::int32_t lower = shown.mRight - constraint.mRight;
        const std::int32_t upper = rect.mLeft - constraint.mLeft;
        hpos = hpos < lower ? lower : std::min(hpos, upper);
    }
    const QDRectBase<int> content = mScrolledView->getRect();
    // Sizes go in before the position, because setDocPos clamps against the maximum that they
    // define.
    if (vbar)
    {
        vbar->setDocSize(content.getHeight());
        vbar->setPageSize(visible_height);
        vbar->setDocPos(vpos);
    }
    if (hbar)
    {
        hbar->setDocSize(content.getWidth());
        hbar->setPageSize(visible_width);
        hbar->setDocPos(hpos);
    }
    updateScroll();

    QDRectBase<int> screen;
    localPointToScreen(shown.mLeft, shown.mTop, &screen.mLeft, &screen.mTop);
    localPointToScreen(shown.mRight, shown.mBottom, &screen.mRight, &screen.mBottom);
    QDSD notice;
    notice["scrollToShowRect"] = screen.getValue();
    notifyParent(notice);
}

// The bar works out the new position. Without the updateScroll that follows, the content would lag
// behind it until the next draw.
void QDScrollContainer::pageUp(std::int32_t overlap)
{
    if (mScrollbar[VERTICAL])
    {
        mScrollbar[VERTICAL]->pageUp(overlap);
    }
    updateScroll();
}

void QDScrollContainer::pageDown(std::int32_t overlap)
{
    if (mScrollbar[VERTICAL])
    {
        mScrollbar[VERTICAL]->pageDown(overlap);
    }
    updateScroll();
}

void QDScrollContainer::goToTop()
{
    if (mScrollbar[VERTICAL])
    {
        mScrollbar[VERTICAL]->setDocPos(0);
    }
    updateScroll();
}

void QDScrollContainer::goToBottom()
{
    if (mScrollbar[VERTICAL])
    {
        // The document size is deliberately too large a position when a page has any height;
        // setDocPos clamps it. A document of 1000 with a page of 200 ends at 800.
        mScrollbar[VERTICAL]->setDocPos(mScrollbar[VERTICAL]->getDocSize());
    }
    updateScroll();
}

// Changes the thickness only. Bars that are shown get their new shape at the next updateScroll,
// which reads the size through scrollbarSize.
void QDScrollContainer::setSize(std::int32_t size)
{
    mSize = size;
    for (QDScrollbar* bar : mScrollbar)
    {
        if (bar)
        {
            bar->setThickness(size);
        }
    }
}

// Takes left, top, right and bottom, in that order, as the inner rectangle; other types and
// shorter arrays are ignored. The next reshape computes the rectangle afresh and replaces these
// numbers.
void QDScrollContainer::setValue(const QDSD& value)
{
    if (value.isArray() && value.size() >= 4)
    {
        mInnerRect = QDRectBase<int>(static_cast<int>(value[0].asInteger()), static_cast<int>(value[1].asInteger()),
                                     static_cast<int>(value[2].asInteger()), static_cast<int>(value[3].asInteger()));
    }
}

// The content is asked first, then the horizontal bar, then the vertical one, and the first to
// handle the key ends the search. Only a bar's success needs updateScroll, since the bar changes
// its position but not the content.
bool QDScrollContainer::handleKeyHere(KEY key, MASK mask)
{
    if (mScrolledView && mScrolledView->handleKeyHere(key, mask))
    {
        return true;
    }
    QDScrollbar* hbar = mScrollbar[HORIZONTAL];
    QDScrollbar* vbar = mScrollbar[VERTICAL];
    if ((hbar && hbar->handleKeyHere(key, mask)) || (vbar && vbar->handleKeyHere(key, mask)))
    {
        updateScroll();
        return true;
    }
    return false;
}

bool QDScrollContainer::handleUnicodeCharHere(std::uint32_t uni_char)
{
    return mScrolledView ? mScrolledView->handleUnicodeCharHere(uni_char) : false;
}

// The result has three states: no value when the bar is missing, hidden or disabled, false when a
// usable bar did not handle the wheel, and true when it did. The callers rely on the difference
// between the first two.
std::optional<bool> QDScrollContainer::wheelOnBar(std::int32_t orientation, std::int32_t x, std::int32_t y,
                                                  std::int32_t clicks, bool sideways)
{
    QDScrollbar* bar = mScrollbar[orientation];
    if (!bar || !bar->getVisible() || !bar->getEnabled())
    {
        return std::nullopt;
    }
    std::int32_t bar_x = 0;
    std::int32_t bar_y = 0;
    localPointToOtherView(x, y, &bar_x, &bar_y, bar);
    const bool moved =
        sideways ? bar->handleScrollHWheel(bar_x, bar_y, clicks) : bar->handleScrollWheel(bar_x, bar_y, clicks);
    if (moved)
    {
        updateScroll();
    }
    return moved;
}

bool QDScrollContainer::handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks)
{
    // A child with a bar of its own scrolls first.
    if (QDUICtrl::handleScrollWheel(x, y, clicks))
    {
        return true;
    }
    // A usable vertical bar takes the wheel even at its end.
    if (wheelOnBar(VERTICAL, x, y, clicks, false))
    {
        // The condition tests whether the optional holds a value, not the value itself, so a false
        // from a usable bar ends here as well.
        return true;
    }
    // Reached only when the vertical bar is not usable; the plain wheel then scrolls sideways.
    return wheelOnBar(HORIZONTAL, x, y, clicks, false).value_or(false);
}

bool QDScrollContainer::handleScrollHWheel(std::int32_t x, std::int32_t y, std::int32_t clicks)
{
    if (QDUICtrl::handleScrollHWheel(x, y, clicks))
    {
        return true;
    }
    return wheelOnBar(HORIZONTAL, x, y, clicks, true).value_or(false);
}

bool QDScrollContainer::handleDragAndDrop(std::int32_t x, std::int32_t y, MASK mask, bool drop,
                                          std::int32_t cargo_type, void* cargo_data, std::int32_t* accept,
                                          std::string& tooltip_msg)
{
    // The refusal is written first, so it stands unless a child replaces it.
    if (accept)
    {
        *accept = ACCEPT_NO;
    }
    // While the drag is scrolling the container, the children are not asked, not even about a
    // drop.
    if (!autoScroll(x, y))
    {
        childrenHandleDragAndDrop(x, y, mask, drop, cargo_type, cargo_data, accept, tooltip_msg);
    }
    return true;
}

bool QDScrollContainer::autoScroll(std::int32_t x, std::int32_t y)
{
    return autoScrollStep(x, y, true);
}

// A trial run of the same zone tests that moves nothing. The flag answers at once when a scroll
// has already happened since the last draw.
bool QDScrollContainer::canAutoScroll(std::int32_t x, std::int32_t y)
{
    return mAutoScrolling || autoScrollStep(x, y, false);
}

// Tests the pointer against a zone along each edge that has a visible bar, and moves that bar when
// do_scroll is set. It returns true when the pointer is in a zone whose bar can still move that
// way, so at the end of the range a drag reaches the children again. The content itself moves at
// the next updateScroll.
bool QDScrollContainer::autoScrollStep(std::int32_t x, std::int32_t y, bool do_scroll)
{
    QDScrollbar* hbar = mScrollbar[HORIZONTAL];
    QDScrollbar* vbar = mScrollbar[VERTICAL];
    const bool h_visible = hbar && hbar->getVisible();
    const bool v_visible = vbar && vbar->getVisible();
    if (!h_visible && !v_visible)
    {
        return false;
    }
    // The area of the root view in this container's coordinates; without a root the container's
    // own area serves.
    QDRectBase<int> screen(0, getRect().getHeight(), getRect().getWidth(), 0);
    if (QDView* root = getRootView())
    {
        root->localRectToOtherView(root->getLocalRect(), &screen, this);
    }
    const std::int32_t sb = scrollbarSize();
    QDRectBase<int> r(0, mInnerRect.getHeight(), mInnerRect.getWidth(), 0);
    if (h_visible)
    {
        r.mBottom += sb;
    }
    if (v_visible)
    {
        r.mRight -= sb;
    }
    // Only the part of the container that is on screen counts, so the zones stay reachable when it
    // hangs over an edge.
    r.mLeft = std::max(r.mLeft, screen.mLeft);
    r.mTop = std::min(r.mTop, screen.mTop);
    r.mRight = std::min(r.mRight, screen.mRight);
    r.mBottom = std::max(r.mBottom, screen.mBottom);
    // If that leaves nothing, the edges are pulled together so that width and height do not go
    // negative.
    r.mLeft = std::min(r.mLeft, r.mRight);
    r.mBottom = std::min(r.mBottom, r.mTop);

    // Rounds to whole pixels for this frame: a rate of 100 over 0.016 seconds is 1.6 and moves 2.
    // A slow rate can round to 0.
    const std::int32_t speed =
        static_cast<std::int32_t>(std::floor(mAutoScrollRate * QDFrameTimer::getFrameDeltaTimeF32() + 0.5f));
    // The limit of a third keeps opposite zones from meeting in a small container: with a maximum
    // of 16, a width of 300 gives 16 and a width of 30 gives 10.
    const std::int32_t zone_w = std::min<std::int32_t>(r.getWidth() / 3, static_cast<std::int32_t>(mMaxAutoScrollZone));
    const std::int32_t zone_h =
        std::min<std::int32_t>(r.getHeight() / 3, static_cast<std::int32_t>(mMaxAutoScrollZone));

    bool active = false;
    if (h_visible)
    {
        // The zone runs from the edge of the screen to zone_w inside the visible area, so a
        // pointer beyond the container's edge scrolls too.
        QDRectBase<int> left_zone = screen;
        left_zone.mRight = r.mLeft + zone_w;
        if (inside(left_zone, x, y) && hbar->getDocPos() > 0)
        {
            if (do_scroll)
            {
                hbar->setDocPos(hbar->getDocPos() - speed);
                // Set even when speed is 0, so that the rate goes on rising and movement starts
                // after a few frames.
                mAutoScrolling = true;
            }
            active = true;
        }
        QDRectBase<int> right_zone = screen;
        right_zone.mLeft = r.mRight - zone_w;
        if (inside(right_zone, x, y) && hbar->getDocPos() < hbar->getDocPosMax())
        {
            if (do_scroll)
            {
                hbar->setDocPos(hbar->getDocPos() + speed);
                mAutoScrolling = true;
            }
            active = true;
        }
    }
    if (v_visible)
    {
        // Larger positions show lower content, so the bottom zone adds to the position and the top
        // zone subtracts.
        QDRectBase<int> bottom_zone = screen;
        bottom_zone.mTop = r.mBottom + zone_h;
        if (inside(bottom_zone, x, y) && vbar->getDocPos() < vbar->getDocPosMax())
        {
            if (do_scroll)
            {
                vbar->setDocPos(vbar->getDocPos() + speed);
                mAutoScrolling = true;
            }
            active = true;
        }
        QDRectBase<int> top_zone = screen;
        top_zone.mBottom = r.mTop - zone_h;
        if (inside(top_zone, x, y) && vbar->getDocPos() > 0)
        {
            if (do_scroll)
            {
                vbar->setDocPos(vbar->getDocPos() - speed);
                mAutoScrolling = true;
            }
            active = true;
        }
    }
    return active;
}

void QDScrollContainer::draw()
{
    // The rate rises only while scrolling continues from frame to frame: a frame of 0.05 seconds
    // adds 6, up to the maximum. One frame without auto-scroll drops it back to the minimum. This
    // comes before the early return below, so the rate is kept up even when nothing is drawn.
    if (mAutoScrolling)
    {
        mAutoScrollRate =
            std::min(mAutoScrollRate + QDFrameTimer::getFrameDeltaTimeF32() * AUTO_SCROLL_RAMP, mMaxAutoScrollRate);
    }
    else
    {
        mAutoScrollRate = mMinAutoScrollRate;
    }
    // Cleared on each draw, so the next drag event has to set it again.
    mAutoScrolling = false;

    // Dragging a thumb pulls keyboard focus into the container.
    if (!hasFocus())
    {
        QDMouseHandler* captor = gFocusMgr.getMouseCapture();
        if (captor && (captor == mScrollbar[VERTICAL] || captor == mScrollbar[HORIZONTAL]))
        {
            focusFirstItem(false, true);
        }
    }

    const QDRectBase<int>& rect = getRect();
    if (rect.mLeft > rect.mRight || rect.mBottom > rect.mTop)
    {
        return;
    }
    if (mIsOpaque)
    {
        // With a texture still bound, the fill would not come out as a plain colour.
        gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
        QDColor4 color = mBackgroundColor.get();
        color.mV[3] *= getCurrentTransparency();
        gl_rect_2d(mInnerRect.mLeft, mInnerRect.mTop, mInnerRect.mRight, mInnerRect.mBottom, color, true);
    }
    if (mScrolledView)
    {
        // Runs before the drawing, so the content appears where the bars now stand, including
        // after a thumb drag.
        updateScroll();
        std::int32_t visible_width = 0;
        std::int32_t visible_height = 0;
        bool show_h = false;
        bool show_v = false;
        calcVisibleSize(&visible_width, &visible_height, &show_h, &show_v);
        const std::int32_t sb = scrollbarSize();
        const std::int32_t h = show_h ? sb : 0;
        const std::int32_t v = show_v ? sb : 0;
        // Keeps the content off the border and the bars. With an inner bottom of 1 and a
        // horizontal bar of 15, the clip starts at 16.
        const QDRect clip(mInnerRect.mLeft, mInnerRect.mBottom + h + visible_height, mInnerRect.mRight - v,
                          mInnerRect.mBottom + h);
        QDLocalClipRect clipper(clip);
        drawChildAt(mScrolledView);
    }
    if (mBorder && mBorder->getVisible())
    {
        // Has to be set before the loop below, which draws the border along with the other
        // children.
        mBorder->setKeyboardFocusHighlight(hasFocus());
    }
    const child_list_t& children = *getChildList();
    // Walks the list from its end, so the first child is drawn last and lies on top. The content
    // is skipped because it has already been drawn inside the clip.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        QDView* child = *it;
        if (child != mScrolledView && child->getVisible())
        {
            drawChildAt(child);
        }
    }
}
