/*
 * Keeps a scroll position within a document and shows it as a thumb between two buttons. Buttons,
 * wheel, keys, trough clicks and setValue go through setDocPos, which clamps the position, runs
 * the callback and lets updateThumbRect place the thumb. A drag runs the other way: handleHover
 * moves the thumb first and derives the position from it. mThumbRect is shared by hit testing,
 * dragging and drawing, so a change of size, page or bar length has to be followed by
 * updateThumbRect. Position 0 is at the top or left, while y grows upwards.
 */
#include "qdscrollbar.h"

#include <algorithm>

#include "qdcontrol.h"
#include "qdfocusmgr.h"
#include "qdkeyboard.h"
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdsmoothinterpolation.h"
#include "qdui.h"
#include "qduicursor.h"
#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDScrollbar> sRegisterScrollbar("scroll_bar");

// Shortest thumb, so that it can still be grabbed in a very long document; a shorter trough
// overrides it.
constexpr std::int32_t MIN_THUMB = 16;
constexpr float HOVER_GLOW = 0.15f;

// Gives 0 when there is no UI instance, no config group or no such setting, so a bar can be built
// without them.
std::int32_t configuredThickness()
{
    if (!QDUI::instanceExists())
    {
        return 0;
    }
    QDControlGroup* config = QDUI::getInstance()->getSettingsGroup("config");
    if (!config || !config->controlExists("UIScrollbarSize"))
    {
        return 0;
    }
    return config->getS32("UIScrollbarSize");
}

// Scales the colour's own alpha instead of replacing it, so a half-transparent colour drawn at
// alpha 0.5 ends up at a quarter.
QDColor4 faded(const QDColor4& color, float alpha)
{
    QDColor4 result = color;
    result.mV[3] *= alpha;
    return result;
}

void drawImage(const QDPointer<QDUIImage>& image, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
               const QDColor4& color, bool solid)
{
    if (image.isNull())
    {
        return;
    }
    gl_draw_scaled_image_with_border(x, y, w, h, image->getImage(), color, solid, image->getClipRegion(),
                                     image->getScaleRegion());
}
} // namespace

QDScrollbar::Params::Params() = default;

QDScrollbar::QDScrollbar(const Params& p)
    : QDUICtrl(p), mChangeCallback(p.change_callback()),
      mOrientation(p.orientation() == "vertical" ? VERTICAL : HORIZONTAL), mDocSize(p.doc_size()),
      mDocPos(p.doc_pos()), mPageSize(p.page_size()), mStepSize(p.step_size()), mTrackColor(p.track_color()),
      mThumbColor(p.thumb_color()), mBGColor(p.bg_color()), mBGVisible(p.bg_visible()),
      mThumbImageV(p.thumb_image_vertical()), mThumbImageH(p.thumb_image_horizontal()),
      mTrackImageV(p.track_image_vertical()), mTrackImageH(p.track_image_horizontal())
{
    // An explicitly given thickness wins, even 0. It must be set before the thumb and the buttons
    // are laid out.
    mThickness = p.thickness.isProvided() ? p.thickness() : configuredThickness();
    updateThumbRect();

    const std::int32_t t = mThickness;
    const std::int32_t w = getRect().getWidth();
    const std::int32_t h = getRect().getHeight();
    const bool vertical = mOrientation == VERTICAL;

    // One pair of buttons serves both orientations: "up" means towards position 0, which is the
    // left button of a horizontal bar. With height 200 and thickness 15, the vertical up button
    // covers y from 185 to 200 and the down button 0 to 15.
    QDButton::Params up_p(vertical ? p.up_button() : p.left_button());
    up_p.name = "Line Up";
    up_p.rect = vertical ? QDRectBase<int>(0, h, t, h - t) : QDRectBase<int>(0, t, t, 0);
    up_p.tab_stop = false;
    up_p.follows.flags = vertical ? (FOLLOWS_RIGHT | FOLLOWS_TOP) : (FOLLOWS_LEFT | FOLLOWS_BOTTOM);
    mLineUpBtn = QDUICtrlFactory::create<QDButton>(up_p);
    if (mLineUpBtn)
    {
        // Set again on the widget: a template may carry follows words of its own.
        mLineUpBtn->setFollows(vertical ? (FOLLOWS_RIGHT | FOLLOWS_TOP) : (FOLLOWS_LEFT | FOLLOWS_BOTTOM));
        // Click and hold share a handler, so holding the button keeps scrolling by the same step.
        mLineUpBtn->setClickedCallback([this](QDUICtrl*, const QDSD& v) { onLineUpBtnPressed(v); });
        mLineUpBtn->setHeldDownCallback([this](QDUICtrl*, const QDSD& v) { onLineUpBtnPressed(v); });
        addChild(mLineUpBtn);
    }

    QDButton::Params down_p(vertical ? p.down_button() : p.right_button());
    down_p.name = "Line Down";
    down_p.rect = vertical ? QDRectBase<int>(0, t, t, 0) : QDRectBase<int>(w - t, t, w, 0);
    down_p.tab_stop = false;
    down_p.follows.flags = FOLLOWS_RIGHT | FOLLOWS_BOTTOM;
    mLineDownBtn = QDUICtrlFactory::create<QDButton>(down_p);
    if (mLineDownBtn)
    {
        mLineDownBtn->setFollows(FOLLOWS_RIGHT | FOLLOWS_BOTTOM);
        mLineDownBtn->setClickedCallback([this](QDUICtrl*, const QDSD& v) { onLineDownBtnPressed(v); });
        mLineDownBtn->setHeldDownCallback([this](QDUICtrl*, const QDSD& v) { onLineDownBtnPressed(v); });
        addChild(mLineDownBtn);
    }
}

QDScrollbar::~QDScrollbar() = default;

std::int32_t QDScrollbar::length() const
{
    return mOrientation == VERTICAL ? getRect().getHeight() : getRect().getWidth();
}

// Stores the size first so the position is checked against the new document. The thumb is
// recomputed in the end because setDocPos returns early for an unchanged position, although the
// thumb's length may have changed with the size.
void QDScrollbar::setDocParams(std::int32_t size, std::int32_t pos)
{
    mDocSize = size;
    setDocPos(pos, true);
    mDocChanged = true;
    updateThumbRect();
}

// Returns whether the position changed after clamping; asking for a place beyond the end while
// already at the end gives false and runs no callback. The callback runs before the thumb is
// updated, so it sees the new position but still the old thumb rectangle.
bool QDScrollbar::setDocPos(std::int32_t pos, bool update_thumb)
{
    const std::int32_t new_pos = std::clamp(pos, 0, getDocPosMax());
    if (new_pos == mDocPos)
    {
        return false;
    }
    mDocPos = new_pos;
    changed();
    if (update_thumb)
    {
        updateThumbRect();
    }
    return true;
}

// The flag makes a drag in progress recompute its position at the next hover, even if the mouse
// didn't move.
void QDScrollbar::changed()
{
    mDocChanged = true;
    if (mChangeCallback)
    {
        mChangeCallback(mDocPos, this);
    }
}

void QDScrollbar::setDocSize(std::int32_t size)
{
    if (size == mDocSize)
    {
        return;
    }
    mDocSize = size;
    // Sets the present position again so that it is clamped if the document shrank; the callback
    // runs just when that moves it.
    setDocPos(mDocPos, true);
    mDocChanged = true;
    updateThumbRect();
}

void QDScrollbar::setPageSize(std::int32_t page_size)
{
    if (page_size == mPageSize)
    {
        return;
    }
    mPageSize = page_size;
    setDocPos(mDocPos, true);
    mDocChanged = true;
    updateThumbRect();
}

// overlap is the amount of the old page that stays in view: with a page of 100 and an overlap of
// 1, the step is 99. Nothing happens when the document fits on one page.
void QDScrollbar::pageUp(std::int32_t overlap)
{
    if (mDocSize > mPageSize)
    {
        setDocPos(mDocPos - (mPageSize - overlap), true);
    }
}

void QDScrollbar::pageDown(std::int32_t overlap)
{
    if (mDocSize > mPageSize)
    {
        setDocPos(mDocPos + (mPageSize - overlap), true);
    }
}

// A negative value asks for the configured thickness.
void QDScrollbar::setThickness(std::int32_t thickness)
{
    mThickness = thickness >= 0 ? thickness : configuredThickness();
}

// The thumb's length relates to the trough as the visible part relates to the document, and its
// offset as the position relates to the scrollable rest. An empty document, or one that fits on
// the page, fills the trough.
void QDScrollbar::updateThumbRect()
{
    const std::int32_t t = mThickness;
    // A bar shorter than its two buttons gets an empty trough, not a negative one.
    const std::int32_t trough = std::max(length() - 2 * t, 0);
    const std::int32_t visible = std::min(mPageSize, mDocSize);
    std::int32_t thumb = trough;
    if (mDocSize != 0)
    {
        // The product is computed in 64 bits because size times pixels can overflow 32. A page of
        // 250 in a document of 1000 and a trough of 170 gives 42; with a document of 10000 the
        // result 4 is raised to 16. min is applied last so that a trough below 16 limits the
        // thumb, where std::clamp would need ordered bounds.
        const std::int64_t scaled = static_cast<std::int64_t>(visible) * trough / mDocSize;
        thumb = static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(scaled, MIN_THUMB), trough));
    }
    // Zero when all is visible; both branches then skip the division and leave the thumb at the
    // start.
    const std::int32_t variable = mDocSize - visible;
    if (mOrientation == VERTICAL)
    {
        // The vertical thumb starts at the top of the trough and moves down. With thickness 15,
        // trough 170, thumb 42 and position 375 of 750, it moves by 64, so its top goes from 185
        // to 121.
        std::int32_t top = trough + t;
        if (variable != 0)
        {
            const std::int64_t moved = static_cast<std::int64_t>(trough - thumb) * mDocPos / variable;
            top = static_cast<std::int32_t>(
                std::min<std::int64_t>(std::max<std::int64_t>(trough + t - moved, t + MIN_THUMB), trough + t));
        }
        mThumbRect = QDRectBase<int>(0, top, t, top - thumb);
    }
    else
    {
        std::int32_t left = t;
        if (variable != 0)
        {
            const std::int64_t moved = static_cast<std::int64_t>(trough - thumb) * mDocPos / variable;
            left = static_cast<std::int32_t>(
                std::min<std::int64_t>(std::max<std::int64_t>(t + moved, t), trough + t - thumb));
        }
        mThumbRect = QDRectBase<int>(left, t, left + thumb, 0);
    }
}

void QDScrollbar::onLineUpBtnPressed(const QDSD&)
{
    setDocPos(mDocPos - mStepSize, true);
}

void QDScrollbar::onLineDownBtnPressed(const QDSD&)
{
    setDocPos(mDocPos + mStepSize, true);
}

// The control's value is the document position, clamped like any other.
void QDScrollbar::setValue(const QDSD& value)
{
    setDocPos(static_cast<std::int32_t>(value.asInteger()), true);
}

// The buttons get the press first. A press on the thumb starts a drag; one in the trough moves by
// a full page towards the mouse. The event is handled in all cases.
bool QDScrollbar::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (childrenHandleMouseDown(x, y, mask))
    {
        return true;
    }
    const QDRectBase<int>& r = mThumbRect;
    if (x >= r.mLeft && x < r.mRight && y >= r.mBottom && y < r.mTop)
    {
        gFocusMgr.setMouseCapture(this);
        // The drag is measured from this point and the thumb's rectangle at the press, so rounding
        // doesn't add up from one hover to the next.
        mDragStartX = x;
        mDragStartY = y;
        mOrigRect = mThumbRect;
        mLastDelta = 0;
        return true;
    }
    if (mOrientation == HORIZONTAL)
    {
        if (x < r.mLeft)
        {
            pageUp(0);
        }
        else if (x > r.mRight)
        {
            pageDown(0);
        }
    }
    else
    {
        // Above the thumb means earlier in the document.
        if (y > r.mTop)
        {
            pageUp(0);
        }
        else if (y < r.mBottom)
        {
            pageDown(0);
        }
    }
    return true;
}

// The second press of a fast pair acts like the first, so quick clicks in the trough page each
// time.
bool QDScrollbar::handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask)
{
    return handleMouseDown(x, y, mask);
}

bool QDScrollbar::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    if (hasMouseCapture())
    {
        gFocusMgr.setMouseCapture(nullptr);
        return true;
    }
    return QDUICtrl::handleMouseUp(x, y, mask);
}

// While dragging, places the thumb from the total mouse distance and derives the document position
// from it. Otherwise the buttons get the hover, and the arrow cursor is set if none takes it.
bool QDScrollbar::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    const std::int32_t t = mThickness;
    if (hasMouseCapture())
    {
        const std::int32_t w = getRect().getWidth();
        const std::int32_t h = getRect().getHeight();
        std::int32_t delta = 0;
        QDRectBase<int> moved = mOrigRect;
        if (mOrientation == VERTICAL)
        {
            delta = y - mDragStartY;
            // Lets the thumb go one pixel past the trough at most. With thickness 15, a thumb
            // bottom of 79 and a delta of -100, delta becomes -65 and the bottom 14; the clamp on
            // the position below absorbs that pixel.
            if (mOrigRect.mBottom + delta < t)
            {
                delta = t - mOrigRect.mBottom - 1;
            }
            else if (mOrigRect.mTop + delta > h - t)
            {
                delta = h - t - mOrigRect.mTop + 1;
            }
            moved.mTop += delta;
            moved.mBottom += delta;
        }
        else
        {
            delta = x - mDragStartX;
            if (mOrigRect.mLeft + delta < t)
            {
                delta = t - mOrigRect.mLeft - 1;
            }
            else if (mOrigRect.mRight + delta > w - t)
            {
                delta = w - t - mOrigRect.mRight + 1;
            }
            moved.mLeft += delta;
            moved.mRight += delta;
        }
        // The thumb stays where the mouse put it and isn't recomputed from the position, which
        // would make it jump between whole document steps.
        mThumbRect = moved;
        // Skips the work if the thumb didn't move and nothing else changed the document since the
        // last hover.
        if (delta != mLastDelta || mDocChanged)
        {
            const std::int32_t thumb_len = mOrientation == VERTICAL ? moved.getHeight() : moved.getWidth();
            // Free travel of the thumb. At zero it has nowhere to go, and the ratios below would
            // divide by zero.
            const std::int32_t usable = length() - 2 * t - thumb_len;
            if (usable > 0)
            {
                const float variable = static_cast<float>(getDocPosMax());
                std::int32_t new_pos = 0;
                if (mOrientation == VERTICAL)
                {
                    // The ratio runs from the bottom, where the position is largest, hence the
                    // subtraction. With 128 pixels of travel, thickness 15, a thumb bottom of 79
                    // and a maximum of 750, the ratio is 0.5 and the position 375. Adding 0.5
                    // rounds to the nearest step.
                    const float ratio = static_cast<float>(moved.mBottom - t) / static_cast<float>(usable);
                    new_pos = static_cast<std::int32_t>(variable - ratio * variable + 0.5f);
                }
                else
                {
                    const float ratio = static_cast<float>(moved.mLeft - t) / static_cast<float>(usable);
                    new_pos = static_cast<std::int32_t>(variable * ratio + 0.5f);
                }
                new_pos = std::clamp(new_pos, 0, getDocPosMax());
                if (new_pos != mDocPos)
                {
                    // Written directly instead of through setDocPos, whose thumb update would
                    // fight the drag.
                    mDocPos = new_pos;
                    changed();
                }
            }
        }
        mLastDelta = delta;
        qdSetUICursor(UI_CURSOR_ARROW);
        QD_LOG_DEBUG("UserInput") << "hover handled by " << getName() << " (active)";
    }
    else if (!childrenHandleHover(x, y, mask))
    {
        qdSetUICursor(UI_CURSOR_ARROW);
        QD_LOG_DEBUG("UserInput") << "hover handled by " << getName() << " (inactive)";
    }
    // Cleared at the end, so changes the callback makes during this hover don't force another
    // round.
    mDocChanged = false;
    return true;
}

// Positive clicks move towards the end: 2 clicks with a step of 3 take position 10 to 16. The
// event is reported as unhandled if the position can't move any further.
bool QDScrollbar::handleScrollWheel(std::int32_t, std::int32_t, std::int32_t clicks)
{
    return setDocPos(mDocPos + clicks * mStepSize, true);
}

// A vertical bar leaves the horizontal wheel unhandled.
bool QDScrollbar::handleScrollHWheel(std::int32_t x, std::int32_t y, std::int32_t clicks)
{
    if (mOrientation != HORIZONTAL)
    {
        return false;
    }
    return handleScrollWheel(x, y, clicks);
}

bool QDScrollbar::handleKeyHere(KEY key, MASK)
{
    // Keys are ignored when the bar is hidden and has nothing to scroll. A hidden bar with a
    // longer document still reacts.
    if (getDocPosMax() == 0 && !getVisible())
    {
        return false;
    }
    switch (key)
    {
    case KEY_UP:
        setDocPos(mDocPos - mStepSize, true);
        return true;
    case KEY_DOWN:
        setDocPos(mDocPos + mStepSize, true);
        return true;
    case KEY_HOME:
        setDocPos(0, true);
        return true;
    case KEY_END:
        setDocPos(getDocPosMax(), true);
        return true;
    // Paging moves the bar but lets the key go on to the parents.
    case KEY_PAGE_UP:
        // An overlap of 1 keeps one unit of the old page in view, unlike a click in the trough.
        pageUp(1);
        return false;
    case KEY_PAGE_DOWN:
        pageDown(1);
        return false;
    default:
        return false;
    }
}

bool QDScrollbar::handleDragAndDrop(std::int32_t, std::int32_t, MASK, bool, std::int32_t, void*, std::int32_t*,
                                    std::string&)
{
    return false;
}

void QDScrollbar::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    if (width == getRect().getWidth() && height == getRect().getHeight())
    {
        return;
    }
    QDUICtrl::reshape(width, height, called_from_parent);
    if (mOrientation == VERTICAL)
    {
        // Limits each button to half the bar so the two don't overlap: with thickness 15 and
        // height 20, both become 10 high.
        const std::int32_t size = std::min(mThickness, height / 2);
        for (QDButton* button : {mLineUpBtn, mLineDownBtn})
        {
            if (button)
            {
                button->reshape(button->getRect().getWidth(), size);
            }
        }
        if (mLineUpBtn)
        {
            // Moves the up button so that its top meets the new top of the bar, after its height
            // has been settled.
            mLineUpBtn->translate(0, height - mLineUpBtn->getRect().mTop);
        }
    }
    else
    {
        const std::int32_t size = std::min(mThickness, width / 2);
        for (QDButton* button : {mLineUpBtn, mLineDownBtn})
        {
            if (button)
            {
                button->reshape(size, button->getRect().getHeight());
            }
        }
        // The button at the right end has to be moved back to the edge; the left one starts at 0
        // anyway.
        if (mLineDownBtn)
        {
            mLineDownBtn->translate(width - mLineDownBtn->getRect().mRight, 0);
        }
    }
    updateThumbRect();
}

// Draws the background, track, focus frame, thumb and glow in that order, later ones over earlier
// ones, and leaves the rest to the base class.
void QDScrollbar::draw()
{
    const QDRectBase<int>& rect = getRect();
    if (rect.mLeft > rect.mRight || rect.mBottom > rect.mTop)
    {
        return;
    }
    const std::int32_t t = mThickness;
    const std::int32_t w = rect.getWidth();
    const std::int32_t h = rect.getHeight();
    const float alpha = QDViewDrawContext::getCurrentContext().mAlpha;
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
    if (mBGVisible)
    {
        gl_rect_2d(0, h, w, 0, faded(mBGColor.get(), alpha), true);
    }

    QDMouseHandler* captor = gFocusMgr.getMouseCapture();
    bool hovered = false;
    // The glow shows while this bar is being dragged or the mouse is over the thumb. When another
    // handler holds the mouse, the bar does not light up.
    if (getEnabled() && (!captor || captor == this))
    {
        if (captor == this)
        {
            hovered = true;
        }
        else if (QDUI::instanceExists())
        {
            std::int32_t mx = 0;
            std::int32_t my = 0;
            QDUI::getInstance()->getMousePositionLocal(this, &mx, &my);
            hovered = mx >= mThumbRect.mLeft && mx < mThumbRect.mRight && my >= mThumbRect.mBottom &&
                      my < mThumbRect.mTop;
        }
    }
    const float target = hovered ? HOVER_GLOW : 0.f;
    // Covers a part of the remaining distance each frame, so the glow fades in and out: from 0
    // towards 0.15, an interpolant of 0.5 gives 0.075.
    mCurGlowStrength += QDSmoothInterpolation::getInterpolant(0.05f) * (target - mCurGlowStrength);

    const bool vertical = mOrientation == VERTICAL;
    const QDPointer<QDUIImage>& track = vertical ? mTrackImageV : mTrackImageH;
    const QDPointer<QDUIImage>& thumb = vertical ? mThumbImageV : mThumbImageH;
    const QDRectBase<int>& r = mThumbRect;
    // Both images are needed; if either is missing, track and thumb are drawn as plain rectangles,
    // without focus frame or glow.
    if (track.isNull() || thumb.isNull())
    {
        if (vertical)
        {
            gl_rect_2d(0, h - t, w, t, faded(mTrackColor.get(), alpha), true);
        }
        else
        {
            gl_rect_2d(t, h, w - t, 0, faded(mTrackColor.get(), alpha), true);
        }
        gl_rect_2d(r.mLeft, r.mTop, r.mRight, r.mBottom, faded(mThumbColor.get(), alpha), true);
    }
    else
    {
        // Thumb rectangle widened by 2 on each side, so the focus colour shows as a frame around
        // the thumb drawn over it.
        const std::int32_t left = std::min(r.mLeft - 2, r.mRight + 2);
        const std::int32_t right = std::max(r.mLeft - 2, r.mRight + 2);
        const std::int32_t bottom = std::min(r.mBottom - 2, r.mTop + 2);
        const std::int32_t top = std::max(r.mBottom - 2, r.mTop + 2);
        if (vertical)
        {
            drawImage(track, 0, t, w, h - 2 * t, faded(mTrackColor.get(), alpha), true);
        }
        else
        {
            drawImage(track, t, 0, w - 2 * t, h, faded(mTrackColor.get(), alpha), true);
        }
        if (hasFocus())
        {
            drawImage(track, left, bottom, right - left, top - bottom, faded(gFocusMgr.getFocusColor(), alpha), false);
        }
        drawImage(thumb, r.mLeft, r.mBottom, r.getWidth(), r.getHeight(), faded(mThumbColor.get(), alpha), false);
        // Draws the thumb again in white with additive blending, which brightens it by the glow
        // strength. Tiny remainders of a fading glow are skipped.
        if (mCurGlowStrength > 0.01f)
        {
            gGL.setSceneBlendType(QDRender::BT_ADD_WITH_ALPHA);
            drawImage(thumb, r.mLeft, r.mBottom, r.getWidth(), r.getHeight(),
                      QDColor4(1.f, 1.f, 1.f, mCurGlowStrength), true);
            // Normal blending has to return before the base class draws, or what it draws would be
            // added to the picture as well.
            gGL.setSceneBlendType(QDRender::BT_ALPHA);
        }
    }
    QDUICtrl::draw();
}
