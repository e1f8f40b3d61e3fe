/*
 * Edits several named values on one bar, each shown as a thumb that can be dragged. mValue and
 * mThumbRects are parallel maps from name to value and to rectangle, and mCurSlider names the
 * thumb that mouse and keys act on. Changes go through setSliderValue, which rounds the value,
 * refuses forbidden overlaps and moves the thumb to match. A press picks a thumb and takes the
 * mouse capture, hovering turns the position into a value and commits it, and the release gives
 * the capture back.
 */
#include "qdmultislider.h"

#include <algorithm>
#include <cmath>

#include "qdcontrol.h"
#include "qdfocusmgr.h"
#include "qdrender2dutils.h"
#include "qdui.h"
#include "qduiconfig.h"
#include "qduictrlfactory.h"
#include "qduicursor.h"

namespace
{

QDChildRegistry<QDDefaultChildRegistry>::Register<QDMultiSlider> sRegisterMultiSlider("multi_slider_bar");

// The right and top edges are outside, so thumbs that merely touch never both claim a pixel: a
// thumb from 0 to 10 contains 9 but not 10.
bool contains(const QDRectBase<int>& rect, std::int32_t x, std::int32_t y)
{
    return rect.mLeft <= x && x < rect.mRight && rect.mBottom <= y && y < rect.mTop;
}

// The track's thickness: the UI setting "UIMultiTrackHeight", 0 when undeclared.
std::int32_t trackHeight()
{
    QDControlGroup* config = qdUIConfigGroup();
    return config && config->controlExists("UIMultiTrackHeight") ? config->getS32("UIMultiTrackHeight") : 0;
}

void playSound(const char* name)
{
    if (QDUI::instanceExists())
    {
        make_ui_sound(name);
    }
}

// The candidate steps of a free-value search: every step of the range once.
constexpr std::int32_t MAX_SEARCH_STEPS = 100000;

} // namespace

// Shared by all bars, so a generated name is not handed out twice.
std::int32_t QDMultiSlider::sNameCounter = 0;

QDMultiSlider::QDMultiSlider(const Params& p)
    : QDF32UICtrl(p), mValue(QDSD::emptyMap()), mMaxNumSliders(p.max_sliders()),
      mAllowOverlap(p.allow_overlap()), mLoopOverlap(p.loop_overlap()), mDrawTrack(p.draw_track()),
      mUseTriangle(p.use_triangle()), mOrientation(p.orientation() == "vertical" ? VERTICAL : HORIZONTAL),
      mThumbWidth(std::max(0, p.thumb_width())), mTrackColor(p.track_color()),
      mThumbOutlineColor(p.thumb_outline_color()), mThumbCenterColor(p.thumb_center_color()),
      mThumbCenterSelectedColor(p.thumb_center_selected_color()),
      mDisabledThumbColor(p.thumb_disabled_color()), mTriangleColor(p.triangle_color())
{
    // The thumb spans the full thickness of the bar; only its extent along the bar depends on
    // mThumbWidth.
    mDragStartThumbRect = isVertical() ? QDRectBase<int>(0, mThumbWidth, getRect().getWidth(), 0)
                                       : QDRectBase<int>(0, getRect().getHeight(), mThumbWidth, 0);
    // Only the part of the threshold beyond one increment is stored. A threshold of 5 with an
    // increment of 1 stores 4, while a threshold of 1 or less stores 0.
    mOverlapThreshold = 0.0f;
    if (p.overlap_threshold.isProvided() && p.overlap_threshold() > getIncrement())
    {
        mOverlapThreshold = p.overlap_threshold() - getIncrement();
    }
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
    for (const SliderParams& slider : p.sliders)
    {
        if (slider.name.isProvided())
        {
            addSlider(slider.value(), slider.name());
        }
        else
        {
            addSlider(slider.value());
        }
    }
}

// Clamps to the range, then rounds to the nearest step counted from the minimum. With minimum 0
// and increment 10, 16 becomes 20.99975 after the half step is added, and dropping the remainder
// gives 20. Dividing by slightly more than 2 makes an exact half round down, so 15 gives 10.
float QDMultiSlider::getNearestIncrement(float value) const
{
    const float min_value = getMinValue();
    const float max_value = getMaxValue();
    float clamped = value < min_value ? min_value : std::min(value, max_value);
    const float increment = getIncrement();
    // Without a step there is nothing to round to; a broken range keeps the minimum.
    if (!(increment > 0.0f) || !(max_value > min_value))
    {
        return std::isfinite(clamped) ? clamped : min_value;
    }
    const float shifted = (clamped - min_value) + increment / 2.0001f;
    const float result = shifted - std::fmod(shifted, increment) + min_value;
    // Rounding up can pass the end when the range is not a whole number of steps: with a maximum
    // of 97 and a step of 10, 97 rounds to 100 and is cut back to 97.
    return std::min(result, max_value);
}

// Moves value forward one increment at a time until no slider is too close, wrapping from the
// maximum to the minimum. With sliders at 0 and 10, an increment of 10, an initial value of 0 and
// overlap allowed, a request for 0 ends at 20. On failure it returns false, and value may still
// have been changed.
bool QDMultiSlider::findUnusedValue(float& value) const
{
    // Even when overlap is allowed, a new slider may not start on practically the same value as
    // another, or its thumb would be hidden.
    const float threshold = mAllowOverlap ? 0.00001f : thresholdDistance();
    const float increment = getIncrement();
    for (std::int32_t step = 0; step <= MAX_SEARCH_STEPS; ++step)
    {
        bool collides = false;
        for (auto entry_it = mValue.beginMap(); entry_it != mValue.endMap(); ++entry_it)
        {
            const float d = value - static_cast<float>(entry_it->second.asReal());
            if (d > -threshold && d < threshold)
            {
                collides = true;
                break;
            }
        }
        if (!collides)
        {
            return true;
        }
        value += increment;
        if (value > getMaxValue())
        {
            value = getMinValue();
        }
        // Back where it started, or every step tried, or no step at all.
        const std::int32_t range_steps =
            increment > 0.0f ? static_cast<std::int32_t>((getMaxValue() - getMinValue()) / increment) + 1 : 0;
        if (value == getInitialValue() || step >= std::min(range_steps, MAX_SEARCH_STEPS))
        {
            break;
        }
    }
    QD_LOG_WARN() << "Whoa! Too many multi slider elements to add one to";
    return false;
}

// Adds a slider and makes it the current one. The value used may differ from the one passed,
// because findUnusedValue can move it. An existing name is overwritten, yet the call is still
// refused when the bar is full.
bool QDMultiSlider::addSlider(float value, const std::string& name)
{
    if (static_cast<std::int32_t>(mValue.size()) >= mMaxNumSliders || !findUnusedValue(value))
    {
        return false;
    }
    mThumbRects[name] = isVertical() ? QDRectBase<int>(0, mThumbWidth, getRect().getWidth(), 0)
                                     : QDRectBase<int>(0, getRect().getHeight(), mThumbWidth, 0);
    // The entry has to exist before setSliderValue is called, since that ignores unknown names.
    mValue[name] = value;
    mCurSlider = name;
    setSliderValue(name, value, true);
    return true;
}

// Returns the generated name, or an empty string when the bar is full or no value is free. The
// named overload searches again but stops at once, because value is already free.
std::string QDMultiSlider::addSlider(float value)
{
    if (static_cast<std::int32_t>(mValue.size()) >= mMaxNumSliders)
    {
        return std::string();
    }
    const std::string name = "sldr" + std::to_string(sNameCounter++);
    if (!findUnusedValue(value))
    {
        return std::string();
    }
    addSlider(value, name);
    return name;
}

void QDMultiSlider::deleteSlider(const std::string& name)
{
    if (mValue.size() == 0)
    {
        return;
    }
    mValue.erase(name);
    mThumbRects.erase(name);
    // The last name in the map becomes current after any deletion, not only after that of the
    // current slider. clear depends on this to find its next victim.
    if (!mThumbRects.empty())
    {
        mCurSlider = mThumbRects.rbegin()->first;
    }
}

void QDMultiSlider::clear()
{
    while (!mThumbRects.empty() && mValue.size() > 0)
    {
        const std::size_t before = mThumbRects.size() + mValue.size();
        deleteSlider(mCurSlider);
        // A current name that is not a thumb would never shrink the maps.
        if (mThumbRects.size() + mValue.size() == before)
        {
            break;
        }
    }
    if (!mThumbRects.empty() || mValue.size() > 0)
    {
        QD_LOG_WARN() << "Failed to fully clear Multi slider";
    }
}

// Stores the rounded value and places the thumb, or leaves both unchanged if the name is unknown
// or the place is taken. It does not commit, so callers that act for the user call onCommit
// themselves. The third argument is ignored.
void QDMultiSlider::setSliderValue(const std::string& name, float value, bool)
{
    if (!mValue.has(name))
    {
        return;
    }
    const float new_value = getNearestIncrement(value);
    const float min_value = getMinValue();
    const float max_value = getMaxValue();

    if (!mAllowOverlap)
    {
        const float t = thresholdDistance();
        // Limits just outside the range, which no value within it can cross; they matter only when
        // the wrap check below tightens them.
        float lower = min_value - 1.0f;
        float upper = max_value + 1.0f;
        // Treats the two ends of the range as neighbours. With a range of 0 to 100 and a distance
        // of 5, moving to 98 reaches 3 past the end, so lower becomes 3 and a stored value below 3
        // blocks the move. Moving to 2 sets upper to 97 in the same way.
        if (mLoopOverlap)
        {
            if (value + t > max_value)
            {
                lower = min_value + (value + t - max_value);
            }
            if (value - t < min_value)
            {
                upper = max_value + (value - t - min_value);
            }
        }
        for (auto entry_it = mValue.beginMap(); entry_it != mValue.endMap(); ++entry_it)
        {
            const float other = static_cast<float>(entry_it->second.asReal());
            const float d = new_value - other;
            // The slider's own old value is left out of this test; otherwise it could not move by
            // less than the distance.
            if (d > -t && d < t && entry_it->first != name)
            {
                return;
            }
            if (mLoopOverlap && (other < lower || other > upper))
            {
                return;
            }
        }
    }

    mValue[name] = new_value;

    const float range = max_value - min_value;
    const float fraction = range > 0.0f ? (new_value - min_value) / range : 0.0f;
    // Half a thumb is reserved at each end so that the thumb stays inside the bar. With a width of
    // 200 and a thumb of 10, travel is 190, and a fraction of 0.5 puts the left edge at 95 and the
    // right at 105. Only the edges along the bar change; the others keep what addSlider set. An
    // empty range puts the thumb at the start.
    const std::int32_t half = mThumbWidth / 2;
    const std::int32_t travel = (isVertical() ? getRect().getHeight() : getRect().getWidth()) - 2 * half;
    const std::int32_t pos = static_cast<std::int32_t>(fraction * static_cast<float>(travel));
    const std::int32_t center = pos + half;
    QDRectBase<int>& rect = mThumbRects[name];
    if (isVertical())
    {
        rect.mBottom = center - half;
        rect.mTop = center + half;
    }
    else
    {
        rect.mLeft = pos;
        rect.mRight = center + half;
    }
}

float QDMultiSlider::getSliderValue(const std::string& name) const
{
    return mValue.has(name) ? static_cast<float>(mValue[name].asReal()) : 0.0f;
}

void QDMultiSlider::setCurSlider(const std::string& name)
{
    if (mValue.has(name))
    {
        mCurSlider = name;
    }
}

QDRectBase<int> QDMultiSlider::getSliderThumbRect(const std::string& name) const
{
    auto found = mThumbRects.find(name);
    return found == mThumbRects.end() ? QDRectBase<int>() : found->second;
}

// The reverse of the thumb placement in setSliderValue. With a width of 200, a thumb of 10, no
// offset and a range of 0 to 100, x = 100 gives 95 / 190, which is 50. The result is not rounded,
// as setSliderValue does that.
float QDMultiSlider::getSliderValueFromPos(std::int32_t x, std::int32_t y) const
{
    const std::int32_t half = mThumbWidth / 2;
    const std::int32_t end = (isVertical() ? getRect().getHeight() : getRect().getWidth()) - half;
    std::int32_t coord = (isVertical() ? y : x) + mMouseOffset;
    coord = std::max(half, std::min(coord, end));
    // A bar no longer than its thumb has no travel: the minimum.
    if (end <= half)
    {
        return getMinValue();
    }
    return getMinValue() + (getMaxValue() - getMinValue()) * static_cast<float>(coord - half) /
                               static_cast<float>(end - half);
}

// Updates existing sliders from a map of names to values and never adds any. Entries are applied
// one by one, each checked against what is stored at that moment, so without overlap the order can
// decide whether a move is accepted. Anything but a filled map is ignored.
void QDMultiSlider::setValue(const QDSD& value)
{
    if (!value.isMap() || value.size() == 0)
    {
        return;
    }
    mCurSlider = value.beginMap()->first;
    for (auto entry_it = value.beginMap(); entry_it != value.endMap(); ++entry_it)
    {
        setSliderValue(entry_it->first, static_cast<float>(entry_it->second.asReal()), true);
    }
}

// Where thumbs overlap, the first in map order wins. An empty string means no thumb was hit.
std::string QDMultiSlider::thumbAt(std::int32_t x, std::int32_t y) const
{
    for (const auto& entry : mThumbRects)
    {
        if (contains(entry.second, x, y))
        {
            return entry.first;
        }
    }
    return std::string();
}

boost::signals2::connection QDMultiSlider::setMouseDownCallback(const commit_callback_t& cb)
{
    return qdConnectLazily(mMouseDownSignal, cb);
}

boost::signals2::connection QDMultiSlider::setMouseUpCallback(const commit_callback_t& cb)
{
    return qdConnectLazily(mMouseUpSignal, cb);
}

bool QDMultiSlider::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (!getIsChrome())
    {
        setFocus(true);
    }
    if (mMouseDownSignal)
    {
        (*mMouseDownSignal)(this, QDSD());
    }
    // Ctrl+click resets the slider that was already current, wherever the click landed, and starts
    // no drag.
    if (mask & MASK_CTL)
    {
        setSliderValue(mCurSlider, getInitialValue());
        onCommit();
        playSound("UISndClick");
        return true;
    }
    const std::string hit = thumbAt(x, y);
    if (!hit.empty())
    {
        mCurSlider = hit;
    }
    // A click beside the thumbs still starts a drag of the current one. Its offset is then 0, so
    // its centre jumps to the mouse at the next hover.
    if (!mCurSlider.empty())
    {
        const QDRectBase<int> current = getSliderThumbRect(mCurSlider);
        mMouseOffset = 0;
        if (contains(current, x, y))
        {
            // Distance from the mouse to the thumb's centre, so that grabbing it off centre does
            // not make it jump. For a thumb from 40 to 50 pressed at 47 this is 40 - 47 + 5 = -2,
            // and 47 - 2 gives the centre, 45.
            mMouseOffset = (isVertical() ? current.mBottom - y : current.mLeft - x) + mThumbWidth / 2;
        }
        gFocusMgr.setMouseCapture(this);
        mDragStartThumbRect = current;
    }
    playSound("UISndClick");
    return true;
}

bool QDMultiSlider::handleMouseUp(std::int32_t, std::int32_t, MASK)
{
    // Without the capture there was no drag to end, so neither the signal nor the sound is sent,
    // though the event is still consumed.
    if (hasMouseCapture())
    {
        gFocusMgr.setMouseCapture(nullptr);
        if (mMouseUpSignal)
        {
            (*mMouseUpSignal)(this, QDSD());
        }
        playSound("UISndClickRelease");
    }
    return true;
}

bool QDMultiSlider::handleHover(std::int32_t x, std::int32_t y, MASK)
{
    if (hasMouseCapture())
    {
        // A refused position leaves the thumb where it was, but the commit below is sent for each
        // hover event of the drag all the same.
        setSliderValue(mCurSlider, getSliderValueFromPos(x, y));
        onCommit();
        qdSetUICursor(UI_CURSOR_ARROW);
        QD_LOG_DEBUG("UserInput") << "hover handled by " << getName() << " (active)";
    }
    else
    {
        mHoverSlider.clear();
        if (getEnabled())
        {
            mHoverSlider = thumbAt(x, y);
        }
        qdSetUICursor(UI_CURSOR_ARROW);
        QD_LOG_DEBUG("UserInput") << "hover handled by " << getName() << " (inactive)";
    }
    return true;
}

void QDMultiSlider::onMouseLeave(std::int32_t x, std::int32_t y, MASK mask)
{
    mHoverSlider.clear();
    QDF32UICtrl::onMouseLeave(x, y, mask);
}

// Left and right change the current value by one increment, whatever the orientation. Up and down
// are consumed without effect, so they do not travel further.
bool QDMultiSlider::handleKeyHere(KEY key, MASK)
{
    switch (key)
    {
    case KEY_LEFT:
        setSliderValue(mCurSlider, getSliderValue(mCurSlider) - getIncrement());
        onCommit();
        return true;
    case KEY_RIGHT:
        setSliderValue(mCurSlider, getSliderValue(mCurSlider) + getIncrement());
        onCommit();
        return true;
    case KEY_UP:
    case KEY_DOWN:
        return true;
    default:
        return false;
    }
}

void QDMultiSlider::draw()
{
    const float opacity = getEnabled() ? 1.0f : 0.3f;
    auto faded = [](const QDUIColor& color, float alpha)
    {
        QDColor4 c = color.get();
        c.mV[3] *= alpha;
        return c;
    };

    if (mDrawTrack)
    {
        const std::int32_t w = getRect().getWidth();
        const std::int32_t h = getRect().getHeight();
        const std::int32_t track = trackHeight();
        // Centres the track across the bar. For a horizontal bar 20 high with a track of 6, the
        // offset is 7 and the track runs from 8 to 12. The max calls keep its edges from crossing
        // on a very small bar.
        const std::int32_t offset_x = isVertical() ? (w - track) / 2 : 0;
        const std::int32_t offset_y = isVertical() ? 0 : (h - track) / 2;
        const std::int32_t left = offset_x + 1;
        const std::int32_t right = std::max(left, w - offset_x - 1);
        const std::int32_t bottom = offset_y + 1;
        const std::int32_t top = std::max(bottom, h - offset_y - 1);
        gl_rect_2d(left, top, right, bottom, faded(mTrackColor, opacity), true);
    }

    if (mUseTriangle)
    {
        for (const auto& entry : mThumbRects)
        {
            const QDRectBase<int>& r = entry.second;
            // The triangle points down: two corners on the top edge and the tip at the middle of
            // the bottom edge.
            gl_triangle_2d(r.mLeft, r.mTop, r.mRight, r.mTop, r.mLeft + r.getWidth() / 2, r.mBottom,
                           faded(mTriangleColor, opacity), true);
        }
    }
    else
    {
        // Thumbs are painted in layers: ordinary ones, then the current one, then the hovered one,
        // so that the important ones stay visible where they overlap. During a drag the hovered
        // thumb gets no layer of its own and is painted with the ordinary ones.
        const bool defer_hover = getEnabled() && !hasMouseCapture();
        for (const auto& entry : mThumbRects)
        {
            if (entry.first == mCurSlider || (defer_hover && entry.first == mHoverSlider))
            {
                continue;
            }
            const QDRectBase<int>& r = entry.second;
            gl_rect_2d(r.mLeft, r.mTop, r.mRight, r.mBottom, mThumbCenterColor.get(), true);
        }
        auto current = mThumbRects.find(mCurSlider);
        if (current != mThumbRects.end())
        {
            const QDRectBase<int>& r = current->second;
            gl_rect_2d(r.mLeft, r.mTop, r.mRight, r.mBottom, mThumbCenterSelectedColor.get(), true);
        }
        // During a drag an outline marks where the thumb was when it was pressed.
        if (hasMouseCapture())
        {
            const QDRectBase<int>& r = mDragStartThumbRect;
            gl_rect_2d(r.mLeft, r.mTop, r.mRight, r.mBottom, faded(mThumbCenterColor, opacity), false);
        }
        else
        {
            auto hovered = mThumbRects.find(mHoverSlider);
            if (hovered != mThumbRects.end())
            {
                const QDRectBase<int>& r = hovered->second;
                gl_rect_2d(r.mLeft, r.mTop, r.mRight, r.mBottom, mThumbCenterSelectedColor.get(), true);
            }
        }
    }
    QDF32UICtrl::draw();
}
