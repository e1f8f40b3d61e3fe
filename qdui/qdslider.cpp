/*
 * Draws a horizontal or vertical slider and turns mouse, key and wheel input into a value. That
 * input goes through setValueAndCommit, which stores the value by way of setValue and reports it
 * only if it changed. Both forms of setValue pass the number through snapped, then have
 * updateThumbRect place the thumb to match. A drag is a sequence: handleMouseDown takes the mouse
 * capture and notes where the thumb was grabbed, handleHover follows the pointer while the capture
 * lasts, and handleMouseUp gives it up.
 */
#include "qdslider.h"

#include <algorithm>
#include <cmath>

#include "qdfocusmgr.h"
#include "qdfontgl.h"
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdui.h"
#include "qduictrlfactory.h"
#include "qduicursor.h"
#include "qduiimage.h"

namespace
{
// Constructed during static initialization, which ties the tag name slider_bar to this class.
QDChildRegistry<QDDefaultChildRegistry>::Register<QDSlider> sRegisterSlider("slider_bar");

// Used when there is no thumb image, so that placement and hit testing still have a size to work
// with.
constexpr std::int32_t DEFAULT_THUMB_SIZE = 16;

void playSound(const char* name)
{
    if (QDUI::instanceExists())
    {
        make_ui_sound(name);
    }
}

void drawImage(const QDPointer<QDUIImage>& image, const QDRectBase<int>& rect, const QDColor4& color,
               bool solid = false)
{
    if (image.isNull())
    {
        return;
    }
    gl_draw_scaled_image_with_border(rect.mLeft, rect.mBottom, rect.getWidth(), rect.getHeight(), image->getImage(),
                                     color, solid, image->getClipRegion(), image->getScaleRegion());
}

QDColor4 scaledAlpha(const QDColor4& color, float factor)
{
    QDColor4 result = color;
    result.mV[3] *= factor;
    return result;
}
} // namespace

QDSlider::QDSlider(const Params& p)
    : QDF32UICtrl(p), mThumbImage(p.thumb_image()),
      mThumbImagePressed(p.thumb_image_pressed()),
      mThumbImageDisabled(p.thumb_image_disabled()),
      mTrackImageHorizontal(p.track_image_horizontal()),
      mTrackImageVertical(p.track_image_vertical()),
      mTrackHighlightHorizontalImage(p.track_highlight_horizontal_image()),
      mTrackHighlightVerticalImage(p.track_highlight_vertical_image()),
      mOrientation(p.orientation() == "horizontal" ? HORIZONTAL : VERTICAL),
      mThumbOutlineColor(p.thumb_outline_color()), mThumbCenterColor(p.thumb_center_color())
{
    updateThumbRect();
    mDragStartThumbRect = mThumbRect;
    // Snaps the starting value to the step and range; if that changes it, the control value is
    // updated too.
    setValue(getValueF32(), false);
    if (p.mouse_down_callback.isProvided())
    {
        if (commit_callback_t cb = initCommitCallback(p.mouse_down_callback()))
        {
            setMouseDownCallback(cb);
        }
    }
    if (p.mouse_up_callback.isProvided())
    {
        if (commit_callback_t cb = initCommitCallback(p.mouse_up_callback()))
        {
            setMouseUpCallback(cb);
        }
    }
}

QDSlider::~QDSlider() = default;

std::int32_t QDSlider::thumbWidth() const
{
    return mThumbImage.notNull() ? mThumbImage->getWidth() : DEFAULT_THUMB_SIZE;
}

std::int32_t QDSlider::thumbHeight() const
{
    return mThumbImage.notNull() ? mThumbImage->getHeight() : DEFAULT_THUMB_SIZE;
}

// Clamps to the range, then rounds to the nearest step, counted from the minimum rather than from
// zero. NaN and infinities give the minimum.
float QDSlider::snapped(float value) const
{
    const float min_value = getMinValue();
    const float max_value = getMaxValue();
    const float increment = getIncrement();
    if (!std::isfinite(value))
    {
        return min_value;
    }
    // The inner max keeps the upper limit from falling below the lower one, so a reversed range
    // yields the minimum.
    const float clamped = std::min(std::max(value, min_value), std::max(min_value, max_value));
    // Without a step or a range there is nothing to snap to.
    if (!(increment > 0.f) || !(max_value > min_value))
    {
        return clamped;
    }
    // Adding nearly half a step and cutting off the remainder rounds to the nearest step. With
    // minimum 0 and step 0.25, 0.4 becomes about 0.525, the remainder is about 0.025 and the
    // result 0.5. The divisor just above 2 sends halves down: with step 1, 2.5 becomes 2.
    const float x = (clamped - min_value) + increment / 2.0001f;
    const float r = std::fmod(x, increment);
    // A range that is not a whole number of steps could snap past the maximum.
    return std::min(x - r + min_value, max_value);
}

void QDSlider::setValue(float value, bool from_event)
{
    const float new_value = snapped(value);
    // Must compare before the base class stores the new number. With from_event set, the control
    // value is not written here.
    if (!from_event && new_value != getValueF32())
    {
        setControlValue(QDSD(static_cast<double>(new_value)));
    }
    QDF32UICtrl::setValue(QDSD(static_cast<double>(new_value)));
    updateThumbRect();
}

// Snaps like the other overload, but does not call setControlValue.
void QDSlider::setValue(const QDSD& value)
{
    QDF32UICtrl::setValue(QDSD(static_cast<double>(snapped(static_cast<float>(value.asReal())))));
    updateThumbRect();
}

void QDSlider::setMinValue(float min_value)
{
    QDF32UICtrl::setMinValue(min_value);
    updateThumbRect();
}

void QDSlider::setMaxValue(float max_value)
{
    QDF32UICtrl::setMaxValue(max_value);
    updateThumbRect();
}

void QDSlider::updateThumbRect()
{
    const float range = getMaxValue() - getMinValue();
    // An empty or reversed range puts the thumb at the start instead of dividing by zero or a
    // negative number.
    const float t = range > 0.f ? (getValueF32() - getMinValue()) / range : 0.f;
    const std::int32_t w = thumbWidth();
    const std::int32_t h = thumbHeight();
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    if (!isVertical())
    {
        // The travel is the slider's length less the thumb's: at t = 0.5, a width of 100 and a
        // thumb of 16 give 0.5 * 84 = 42, so the thumb spans 42 to 58.
        const std::int32_t left = static_cast<std::int32_t>(t * static_cast<float>(width - w + (w % 2)));
        const std::int32_t bottom = height / 2 - h / 2;
        mThumbRect = QDRectBase<int>(left, bottom + h, left + w, bottom);
    }
    else
    {
        const std::int32_t bottom = static_cast<std::int32_t>(t * static_cast<float>(height - h + (h % 2)));
        const std::int32_t left = width / 2 - w / 2;
        mThumbRect = QDRectBase<int>(left, bottom + h, left + w, bottom);
    }
}

boost::signals2::connection QDSlider::setMouseDownCallback(const commit_callback_t& cb)
{
    return qdConnectLazily(mMouseDownSignal, cb);
}

boost::signals2::connection QDSlider::setMouseUpCallback(const commit_callback_t& cb)
{
    return qdConnectLazily(mMouseUpSignal, cb);
}

// Compares the stored value before and after, so a move too small to reach another step, or a key
// press at the end of the range, commits nothing.
void QDSlider::setValueAndCommit(float value)
{
    const float old_value = getValueF32();
    setValue(value, false);
    if (getValueF32() != old_value)
    {
        onCommit();
    }
}

bool QDSlider::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (!getIsChrome())
    {
        setFocus(true);
    }
    // Sent before the press can change the value, so listeners get the old one.
    if (mMouseDownSignal)
    {
        (*mMouseDownSignal)(this, QDSD(static_cast<double>(getValueF32())));
    }
    // A control-click restores the initial value and takes no capture, so no drag follows from it.
    if (mask & MASK_CTL)
    {
        setValueAndCommit(getInitialValue());
    }
    else
    {
        const bool on_thumb =
            mThumbRect.mLeft <= x && x < mThumbRect.mRight && mThumbRect.mBottom <= y && y < mThumbRect.mTop;
        mMouseOffset = 0;
        if (on_thumb)
        {
            // Distance from the pointer to the thumb's centre, added back during the drag so that
            // the thumb does not jump when grabbed. A thumb from 42 to 58 pressed at 45 gives 42 -
            // 45 + 8 = 5, and 45 + 5 is the centre, 50. A press on the track keeps 0, so the
            // centre moves to the pointer at the next hover.
            mMouseOffset = isVertical() ? mThumbRect.mBottom - y + thumbHeight() / 2
                                        : mThumbRect.mLeft - x + thumbWidth() / 2;
        }
        gFocusMgr.setMouseCapture(this);
        // Kept for draw, which shows a faint thumb at this place during the drag.
        mDragStartThumbRect = mThumbRect;
    }
    playSound("UISndClick");
    return true;
}

bool QDSlider::handleHover(std::int32_t x, std::int32_t y, MASK)
{
    const bool captured = hasMouseCapture();
    if (captured)
    {
        const std::int32_t half = isVertical() ? thumbHeight() / 2 : thumbWidth() / 2;
        // The thumb's centre moves between half and limit. With length 100 and thumb 16 that is 8
        // to 92, so a centre at 50 gives 42 / 84 = 0.5.
        const std::int32_t limit = (isVertical() ? getRect().getHeight() : getRect().getWidth()) - half;
        std::int32_t pos = (isVertical() ? y : x) + mMouseOffset;
        pos = pos < half ? half : std::min(pos, limit);
        // A slider no longer than its thumb has no room to move: it stays at the start.
        const float t = limit > half ? static_cast<float>(pos - half) / static_cast<float>(limit - half) : 0.f;
        setValueAndCommit(getMinValue() + (getMaxValue() - getMinValue()) * t);
    }
    qdSetUICursor(UI_CURSOR_ARROW);
    QD_LOG_DEBUG("UserInput") << "hover handled by " << getName() << (captured ? " (active)" : " (inactive)");
    return true;
}

bool QDSlider::handleMouseUp(std::int32_t, std::int32_t, MASK)
{
    if (hasMouseCapture())
    {
        // Released before the signal is sent, so a callback already finds the drag finished.
        gFocusMgr.setMouseCapture(nullptr);
        if (mMouseUpSignal)
        {
            (*mMouseUpSignal)(this, QDSD(static_cast<double>(getValueF32())));
        }
        playSound("UISndClickRelease");
    }
    return true;
}

bool QDSlider::handleKeyHere(KEY key, MASK)
{
    switch (key)
    {
    case KEY_LEFT:
    case KEY_DOWN:
        // Clamping is left to setValueAndCommit. The key counts as handled even when the value
        // cannot move further.
        setValueAndCommit(getValueF32() - getIncrement());
        return true;
    case KEY_RIGHT:
    case KEY_UP:
        setValueAndCommit(getValueF32() + getIncrement());
        return true;
    default:
        return false;
    }
}

bool QDSlider::handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks)
{
    // Only a vertical slider uses the wheel itself; there, positive clicks lower the value.
    if (!isVertical())
    {
        return QDF32UICtrl::handleScrollWheel(x, y, clicks);
    }
    setValueAndCommit(getValueF32() - static_cast<float>(clicks) * getIncrement());
    return true;
}

void QDSlider::draw()
{
    const float opacity = QDViewDrawContext::getCurrentContext().mAlpha;
    // The thumb's place depends on the slider's size as well as its value, so it is worked out
    // afresh before drawing.
    updateThumbRect();
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);

    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    const std::int32_t thumb_w = thumbWidth();
    const QDPointer<QDUIImage>& track = isVertical() ? mTrackImageVertical : mTrackImageHorizontal;
    const QDPointer<QDUIImage>& highlight = isVertical() ? mTrackHighlightVerticalImage : mTrackHighlightHorizontalImage;
    QDRectBase<int> track_rect;
    QDRectBase<int> highlight_rect;
    if (!isVertical())
    {
        const std::int32_t th = track.notNull() ? track->getHeight() : 0;
        // Inset by half a thumb at both ends, about where the thumb's centre lies at the minimum
        // and the maximum.
        track_rect = QDRectBase<int>(thumb_w / 2, height / 2 + th / 2, width - thumb_w / 2, height / 2 - th / 2);
        highlight_rect = track_rect;
        highlight_rect.mRight = (mThumbRect.mLeft + mThumbRect.mRight) / 2;
    }
    else
    {
        const std::int32_t tw = track.notNull() ? track->getWidth() : 0;
        track_rect = QDRectBase<int>(width / 2 - tw / 2, height, width / 2 + tw / 2, 0);
        highlight_rect = track_rect;
    }
    const bool enabled = isInEnabledChain();
    const QDColor4 track_color(1.f, 1.f, 1.f, enabled ? opacity : 0.6f * opacity);
    drawImage(track, track_rect, track_color);
    drawImage(highlight, highlight_rect, track_color);

    if (hasFocus())
    {
        // Grows the ring by 1 pixel at a flash amount of 0 and by 3 at an amount of 1. It is drawn
        // before the thumb, which then covers its middle.
        const std::int32_t grow = static_cast<std::int32_t>(std::floor(2.f * gFocusMgr.getFocusFlashAmt() + 1.5f));
        QDRectBase<int> ring = mThumbRect;
        ring.mLeft -= grow;
        ring.mBottom -= grow;
        ring.mRight += grow;
        ring.mTop += grow;
        drawImage(mThumbImage, ring, scaledAlpha(gFocusMgr.getFocusColor(), opacity), true);
    }
    if (hasMouseCapture())
    {
        drawImage(mThumbImage, mDragStartThumbRect, scaledAlpha(mThumbCenterColor.get(), 0.3f * opacity));
        drawImage(mThumbImagePressed, mThumbRect, scaledAlpha(mThumbOutlineColor.get(), opacity));
    }
    else
    {
        drawImage(enabled ? mThumbImage : mThumbImageDisabled, mThumbRect,
                  scaledAlpha(mThumbCenterColor.get(), opacity));
    }
    QDF32UICtrl::draw();
}
