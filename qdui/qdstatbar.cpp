/*
 * Draws one trace statistic as a label with its value and, if switched on, a scaled bar with tick
 * marks and a history of past frames. Each draw() gathers figures from the frame recording, moves
 * the visible range part of the way to the target range, then draws text, ticks and bar. Drawing
 * the ticks also updates the target range of auto-scaled ends, which the visible range follows
 * from the next frame on. In the vertical orientation values run from left to right and history
 * goes upward; in the horizontal one values run upward and history goes from right to left.
 */
#include "qdstatbar.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "qdcontainerview.h"
#include "qdfontgl.h"
#include "qdgl.h"
#include "qdlocalcliprect.h"
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdsmoothinterpolation.h"
#include "qdtooltip.h"
#include "qdtracerecording.h"
#include "qdtrans.h"
#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDStatViewRegistry>::Register<QDStatBar> sRegisterStatBar("stat_bar");

constexpr float LOG10_FACTOR = 0.4342945f;
// Digit searches never go past this many decimal places.
constexpr std::int32_t MAX_DIGITS = 6;
// A tick walk never draws more than this many ticks.
constexpr std::int32_t MAX_TICKS = 4096;
// Despite its name, this half-life paces how the visible range glides to the target range in
// draw().
constexpr float MEAN_HALF_LIFE = 0.05f;
// Paces the slow return of the remembered extremes in drawTicks(). It is 200 times the one above,
// so they widen at once but shrink gently.
constexpr float FLOATING_HALF_LIFE = 10.f;
constexpr float DISPLAY_PERIOD = 0.25f;
constexpr double CHANGE_WINDOW = 1.0;
constexpr std::int32_t MAX_RAPID_CHANGES = 10;

float log10Approx(float value)
{
    return std::log(value) * LOG10_FACTOR;
}

// Close enough when the bit patterns differ by less than 2.
bool approximatelyEqual(float a, float b)
{
    std::int32_t ia = 0;
    std::int32_t ib = 0;
    std::memcpy(&ia, &a, sizeof(ia));
    std::memcpy(&ib, &b, sizeof(ib));
    // Neighbouring floats of one sign have neighbouring bit patterns, so equal values and the next
    // float either way pass. Patterns of opposite sign can lie too far apart for a 32-bit
    // difference.
    return std::llabs(static_cast<long long>(ia) - static_cast<long long>(ib)) < 2;
}

bool isIntegral(float value)
{
    // Outside the 32-bit range a truncation can never match again.
    if (!std::isfinite(value) || std::fabs(value) >= 2147483648.f)
    {
        return false;
    }
    return approximatelyEqual(value, static_cast<float>(static_cast<std::int32_t>(value)));
}

float lerp(float from, float to, float t)
{
    return from + (to - from) * t;
}

std::string formatValue(float value, std::int32_t digits)
{
    char text[64];
    // The buffer holds the longest result: the largest float has 39 digits before the point, and a
    // sign, the point and 20 decimals make that 61 characters.
    std::snprintf(text, sizeof(text), "%.*f", static_cast<int>(std::clamp(digits, 0, 20)),
                  static_cast<double>(value));
    return text;
}

// Positions come from statistics of any size; far-off edges are clamped so
// that they still convert to pixels.
std::int32_t toPixel(float value)
{
    return static_cast<std::int32_t>(std::clamp(value, -1073741824.f, 1073741824.f));
}

void fillRect(float left, float top, float right, float bottom, const QDColor4& color)
{
    // std::clamp lets NaN through, and converting NaN to an integer is undefined, so a rectangle
    // with an unknown edge is not drawn.
    if (std::isnan(left) || std::isnan(top) || std::isnan(right) || std::isnan(bottom))
    {
        return;
    }
    gl_rect_2d(toPixel(left), toPixel(top), toPixel(right), toPixel(bottom), color, true);
}
} // namespace

QDStatBar::Params::Params()
{
    follows.flags = FOLLOWS_TOP | FOLLOWS_LEFT;
}

QDStatBar::QDStatBar(const Params& p)
    : QDView(p), mTargetMin(std::min(p.bar_min(), p.bar_max())), mTargetMax(std::max(p.bar_min(), p.bar_max())),
      mFloatingMin(mTargetMin), mFloatingMax(mTargetMax), mCurMin(0.f), mCurMax(p.bar_max()),
      mTickValue(p.tick_spacing()), mDecimalDigits(p.decimal_digits()), mNumFramesLong(p.num_frames()),
      mNumFramesShort(p.num_frames_short()), mMaxHeight(p.max_height()),
      mOrientation(p.orientation() == "horizontal" ? HORIZONTAL : VERTICAL), mLabel(p.label()),
      mUnitLabel(p.unit_label()), mShowBar(p.show_bar()), mShowHistory(p.show_history()),
      mShowMedian(p.show_median()), mAutoScaleMax(!p.bar_max.isProvided()), mAutoScaleMin(!p.bar_min.isProvided())
{
    // With both ends fixed and no spacing given, the step can be worked out now. If either end is
    // auto-scaled, drawTicks() works it out from the data.
    if (!p.tick_spacing.isProvided() && p.bar_min.isProvided() && p.bar_max.isProvided())
    {
        mTickValue = calc_tick_value(mTargetMin, mTargetMax);
    }
    mLastDisplayValueTimer.start();
    setStat(p.stat());
}

QDStatBar::~QDStatBar() = default;

// Tries each kind of statistic in turn and binds the first match, so a name used by two kinds goes
// to the earlier one. A name found in none leaves the current binding as it was. mStatKind tells
// which stat pointer is in use and must be checked before one is followed.
void QDStatBar::setStat(const std::string& name)
{
    using namespace QDTrace;
    if (auto count = StatType<CountAccumulator>::getInstance(name))
    {
        mStatKind = STAT_COUNT;
        mCountStat = count.get();
    }
    else if (auto event = StatType<EventAccumulator>::getInstance(name))
    {
        mStatKind = STAT_EVENT;
        mEventStat = event.get();
    }
    else if (auto sample = StatType<SampleAccumulator>::getInstance(name))
    {
        mStatKind = STAT_SAMPLE;
        mSampleStat = sample.get();
    }
    else if (auto mem = StatType<MemAccumulator>::getInstance(name))
    {
        mStatKind = STAT_MEM;
        mMemStat = mem.get();
    }
}

const QDTrace::StatBase* QDStatBar::getStat() const
{
    switch (mStatKind)
    {
    case STAT_COUNT:
        return mCountStat;
    case STAT_EVENT:
        return mEventStat;
    case STAT_SAMPLE:
        return mSampleStat;
    case STAT_MEM:
        return mMemStat;
    default:
        return nullptr;
    }
}

// Resets the remembered extremes along with the targets, so auto-scaling starts again from the new
// range. The visible range is left alone and glides there in draw().
void QDStatBar::setRange(float bar_min, float bar_max)
{
    mTargetMin = std::min(bar_min, bar_max);
    mFloatingMin = mTargetMin;
    mTargetMax = std::max(bar_min, bar_max);
    mFloatingMax = mTargetMax;
    mTickValue = calc_tick_value(bar_min, bar_max);
}

QDRectBase<int> QDStatBar::getRequiredRect()
{
    std::int32_t height = 14;
    if (mShowBar)
    {
        height = mShowHistory ? mMaxHeight : 40;
    }
    return QDRectBase<int>(0, height, 0, 0);
}

bool QDStatBar::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (childrenHandleMouseDown(x, y, mask))
    {
        return true;
    }
    // In the vertical orientation clicks step through label only, bar, bar with history, and back
    // to label only. The horizontal one switches bar and history together.
    if (mOrientation == VERTICAL)
    {
        if (!mShowBar)
        {
            mShowBar = true;
        }
        else if (!mShowHistory)
        {
            mShowHistory = true;
        }
        else
        {
            mShowBar = false;
            mShowHistory = false;
        }
    }
    else
    {
        const bool show = !mShowBar;
        mShowBar = show;
        mShowHistory = show;
    }
    // The parent keeps its size; the reshape gives it the chance to place its children again, as
    // getRequiredRect() may now return another height.
    if (QDView* parent = getParent())
    {
        parent->reshape(parent->getRect().getWidth(), parent->getRect().getHeight(), false);
    }
    return true;
}

bool QDStatBar::handleHover(std::int32_t, std::int32_t, MASK)
{
    if (const QDTrace::StatBase* stat = getStat())
    {
        QDToolTip::Params params;
        params.message = stat->getDescription();
        params.sticky_rect = calcScreenRect();
        QDToolTipMgr::getInstance()->show(params);
    }
    return true;
}

// The top 15 pixels are left for the label. In the vertical orientation the bar's bottom sits 20
// pixels up, above the tick labels, unless that would leave the bar less than 5 high: a view
// height of 100 gives a bar from 20 to 85, 40 one from 20 to 25, and 14 one from 0 to 5. In the
// horizontal orientation tick labels get the 40 pixels on the right.
QDRectBase<int> QDStatBar::getBarRect() const
{
    const std::int32_t width = getRect().getWidth();
    const std::int32_t top = std::max(getRect().getHeight() - 15, 5);
    if (mOrientation == VERTICAL)
    {
        return QDRectBase<int>(0, top, width, std::min(top - 5, 20));
    }
    return QDRectBase<int>(0, top, width - 40, 0);
}

QDStatBar::Values QDStatBar::gatherValues()
{
    using namespace QDTrace;
    Values values;
    values.mDigits = mDecimalDigits;
    PeriodicRecording& frames = get_frame_recording();
    const std::size_t frames_wanted = static_cast<std::size_t>(std::max(
        mShowHistory ? mNumFramesLong : mNumFramesShort, 0));
    const std::size_t recorded = frames.getNumRecordedPeriods();
    Recording& last = frames.getLastRecording();
    const auto unit_of = [this](const StatBase* stat)
    { return mUnitLabel.empty() ? std::string(stat->getUnitLabel()) : mUnitLabel; };

    switch (mStatKind)
    {
    case STAT_COUNT:
    {
        values.mUnit = std::string(mCountStat->getUnitLabel()) + "/s";
        values.mCurrent = static_cast<float>(last.getPerSec(*mCountStat));
        const std::size_t n = std::min(frames_wanted, recorded);
        double min = DBL_MAX;
        double max = DBL_MIN;
        double sum = 0.0;
        for (std::size_t k = 1; k <= n; ++k)
        {
            Recording& period = frames.getPrevRecording(k);
            const double rate = period.getPerSec(*mCountStat);
            min = std::min(min, rate);
            max = std::max(max, rate);
            if (period.getDuration() > 0.0)
            {
                sum += rate;
            }
        }
        values.mMin = static_cast<float>(min);
        values.mMax = static_cast<float>(max);
        // With no period there is no mean; NaN makes drawLabelAndValue() print the "na" text and
        // fillRect() skip the mark.
        values.mMean = n > 0 ? static_cast<float>(sum / static_cast<double>(n))
                             : std::numeric_limits<float>::quiet_NaN();
        values.mDisplay = mShowMedian ? static_cast<float>(frames.getPeriodMedianPerSec(*mCountStat, frames_wanted))
                                      : values.mMean;
        break;
    }
    case STAT_EVENT:
        values.mUnit = unit_of(mEventStat);
        values.mCurrent = static_cast<float>(last.getLastValue(*mEventStat));
        values.mMin = static_cast<float>(frames.getPeriodMin(*mEventStat, frames_wanted));
        values.mMax = static_cast<float>(frames.getPeriodMax(*mEventStat, frames_wanted));
        values.mMean = static_cast<float>(frames.getPeriodMean(*mEventStat, frames_wanted));
        values.mDisplay = values.mMean;
        break;
    case STAT_SAMPLE:
    {
        values.mUnit = unit_of(mSampleStat);
        values.mCurrent = static_cast<float>(last.getLastValue(*mSampleStat));
        values.mMin = static_cast<float>(frames.getPeriodMin(*mSampleStat, frames_wanted));
        values.mMax = static_cast<float>(frames.getPeriodMax(*mSampleStat, frames_wanted));
        values.mMean = static_cast<float>(frames.getPeriodMean(*mSampleStat, frames_wanted));
        if (mShowMedian)
        {
            values.mDisplay = static_cast<float>(frames.getPeriodMedian(*mSampleStat, frames_wanted));
            break;
        }
        // Counts value changes between neighbouring periods, walking back until the time covered
        // passes CHANGE_WINDOW. With 11 changes the mean is shown, with 10 still the current
        // value. Fewer than 3 recorded periods leave the count at 0.
        std::int32_t changes = 0;
        if (recorded >= 3)
        {
            double previous = frames.getPrevRecording(1).getLastValue(*mSampleStat);
            double elapsed = 0.0;
            for (std::size_t k = 2; k < recorded; ++k)
            {
                Recording& period = frames.getPrevRecording(k);
                const double value = period.getLastValue(*mSampleStat);
                if (value != previous)
                {
                    ++changes;
                }
                previous = value;
                elapsed += period.getDuration();
                if (elapsed > CHANGE_WINDOW)
                {
                    break;
                }
            }
        }
        if (changes > MAX_RAPID_CHANGES)
        {
            values.mDisplay = values.mMean;
        }
        else
        {
            // A value that rarely changes shows at once, and whole numbers
            // without decimals.
            values.mDisplay = values.mCurrent;
            // draw() repeats mLastDisplayValue while its hold period runs, so writing it here lets
            // the new value through at once.
            mLastDisplayValue = values.mCurrent;
            if (isIntegral(values.mCurrent))
            {
                values.mDigits = 0;
            }
        }
        break;
    }
    case STAT_MEM:
        values.mUnit = unit_of(mMemStat);
        values.mCurrent = static_cast<float>(last.getLastValue(*mMemStat));
        values.mMin = static_cast<float>(frames.getPeriodMin(*mMemStat, frames_wanted));
        values.mMax = static_cast<float>(frames.getPeriodMax(*mMemStat, frames_wanted));
        values.mMean = static_cast<float>(frames.getPeriodMean(*mMemStat, frames_wanted));
        values.mDisplay = values.mCurrent;
        break;
    case STAT_NONE:
        break;
    }
    return values;
}

void QDStatBar::drawLabelAndValue(float value, const std::string& unit, const QDRectBase<int>& bar_rect,
                                  std::int32_t digits)
{
    if (std::isnan(value))
    {
        mValueText = QDTrans::getString("na");
    }
    else
    {
        char text[128];
        std::snprintf(text, sizeof(text), "%10.*f %s", static_cast<int>(std::clamp(digits, 0, 20)),
                      static_cast<double>(value), unit.c_str());
        mValueText = text;
    }
    const QDFontGL* font = QDFontGL::getFontMonospace();
    if (!font)
    {
        return;
    }
    const float top = static_cast<float>(getRect().getHeight());
    font->renderUTF8(mLabel.getString(), 0, 0.f, top, QDColor4::white, QDFontGL::LEFT, QDFontGL::TOP,
                     QDFontGL::NORMAL, QDFontGL::SHADOW_NONE);
    font->renderUTF8(mValueText, 0, static_cast<float>(bar_rect.mRight), top, QDColor4::white, QDFontGL::RIGHT,
                     QDFontGL::TOP, QDFontGL::NORMAL, QDFontGL::SHADOW_NONE);
}

void QDStatBar::drawTicks(float min, float max, float scale, const QDRectBase<int>& bar_rect)
{
    // Auto-scaling comes before the checks that may end the method, so it goes on even when draw()
    // passes a scale of 0; otherwise an empty range could not open up.
    if (!std::isnan(min) && (mAutoScaleMin || mAutoScaleMax))
    {
        const float t = QDSmoothInterpolation::getInterpolant(FLOATING_HALF_LIFE);
        // The one further out wins, the fresh extreme or the remembered one moved a little toward
        // it. With a remembered maximum of 100 and t = 0.1, a fresh 40 gives 94 and a fresh 120
        // gives 120.
        mFloatingMin = std::min(min, lerp(mFloatingMin, min, t));
        mFloatingMax = std::max(max, lerp(mFloatingMax, max, t));
        float range_min = mAutoScaleMin ? mFloatingMin : mTargetMin;
        float range_max = mAutoScaleMax ? mFloatingMax : mTargetMax;
        // This rounds both ends in place, but only auto-scaled ends are stored. If the other end
        // is fixed, the returned step may not suit it, so the step is worked out again from the
        // targets.
        const float tick = calc_auto_scale_range(range_min, range_max, mTickValue);
        if (mAutoScaleMin)
        {
            mTargetMin = range_min;
        }
        if (mAutoScaleMax)
        {
            mTargetMax = range_max;
        }
        mTickValue = mAutoScaleMin && mAutoScaleMax ? tick : calc_tick_value(mTargetMin, mTargetMax);
    }
    // The negated comparisons are also true for NaN, so an unusable scale or step ends the method
    // here. A step of 0 would never advance the walk below.
    if (!(scale > 0.f) || !(mTickValue > 0.f) || !std::isfinite(scale) || !std::isfinite(mTickValue) ||
        !std::isfinite(mCurMin) || !std::isfinite(mCurMax))
    {
        return;
    }
    const bool vertical = mOrientation == VERTICAL;
    const std::int32_t tick_spacing = vertical ? 30 : 20;
    const std::int32_t label_spacing = vertical ? 60 : 30;
    const QDFontGL* font = QDFontGL::getFontMonospace();

    // The walk starts on a multiple of the step, so 0 gets a tick when it is in view. With a step
    // of 10, mCurMin -25 starts it at -30, and mCurMin 50000 at 49990 instead of using up the tick
    // limit on the way from 0.
    float start = 0.f;
    if (mCurMin < 0.f)
    {
        start = -std::ceil(-mCurMin / mTickValue) * mTickValue;
    }
    else if (mCurMin / mTickValue > static_cast<float>(MAX_TICKS))
    {
        // Far above zero: begin just below the visible range.
        start = (std::floor(mCurMin / mTickValue) - 1.f) * mTickValue;
    }
    // Held in 64 bits so that adding the spacing cannot overflow, and low enough for the first
    // tick and label to pass the spacing tests.
    std::int64_t last_tick = INT_MIN;
    std::int64_t last_label = INT_MIN;
    float value = start;
    for (std::int32_t step = 0; step < MAX_TICKS; ++step, value += mTickValue)
    {
        // Once the step is below the float resolution at this value, adding it changes nothing and
        // the walk is stuck.
        if (step > 0 && value + mTickValue == value)
        {
            break;
        }
        const std::int64_t pos =
            static_cast<std::int64_t>(std::floor(std::clamp(position(value, scale), -1073741824.f, 1073741824.f)));
        // A tick too close to the last one drawn is skipped. The end of the range is tested here
        // as well, because continue bypasses the test at the bottom of the loop.
        if (pos < last_tick + tick_spacing)
        {
            if (value > mCurMax)
            {
                break;
            }
            continue;
        }
        const std::string text = formatValue(value, isIntegral(value) ? 0 : mDecimalDigits);
        const float p = static_cast<float>(pos);
        if (pos > last_label + label_spacing)
        {
            if (vertical)
            {
                fillRect(p, static_cast<float>(bar_rect.mTop), p + 1.f, static_cast<float>(bar_rect.mBottom - 4),
                         QDColor4(1.f, 1.f, 1.f, 0.25f));
                const float text_width = font ? static_cast<float>(font->getWidth(text)) : 0.f;
                const float bar_width = static_cast<float>(std::max(bar_rect.getWidth(), 1));
                // Shifts the text left in proportion to its place, so it begins at the left edge
                // of the bar and ends at the right one: in a 200-pixel bar, a 40-pixel text at p =
                // 100 starts at 80.
                const float x = p - std::floor(p / bar_width * text_width + 0.5f);
                if (font)
                {
                    font->renderUTF8(text, 0, x, static_cast<float>(bar_rect.mBottom - 4),
                                     QDColor4(1.f, 1.f, 1.f, 0.5f), QDFontGL::LEFT, QDFontGL::TOP);
                }
                last_label = static_cast<std::int64_t>(x);
            }
            else
            {
                fillRect(static_cast<float>(bar_rect.mLeft), p + 1.f, static_cast<float>(bar_rect.mRight - 4), p,
                         QDColor4(1.f, 1.f, 1.f, 0.25f));
                if (font)
                {
                    font->renderUTF8(text, 0, static_cast<float>(bar_rect.mRight), p, QDColor4(1.f, 1.f, 1.f, 0.5f),
                                     QDFontGL::LEFT, QDFontGL::VCENTER);
                }
                last_label = pos;
            }
        }
        else if (vertical)
        {
            fillRect(p, static_cast<float>(bar_rect.mTop), p + 1.f, static_cast<float>(bar_rect.mBottom - 2),
                     QDColor4(1.f, 1.f, 1.f, 0.1f));
        }
        else
        {
            fillRect(static_cast<float>(bar_rect.mLeft), p + 1.f, static_cast<float>(bar_rect.mRight - 2), p,
                     QDColor4(1.f, 1.f, 1.f, 0.1f));
        }
        last_tick = pos;
        // Tested after drawing, so one tick past the maximum may be drawn; the clip rectangle set
        // in draw() keeps it inside the view.
        if (value > mCurMax)
        {
            break;
        }
    }
}

void QDStatBar::drawHistory(std::int32_t frames_wanted, float scale, const QDRectBase<int>& bar_rect)
{
    using namespace QDTrace;
    PeriodicRecording& frames = get_frame_recording();
    const std::size_t recorded = frames.getNumRecordedPeriods();
    // One recorded period is held back below, so nothing can be drawn until there are two.
    if (recorded < 2 || frames_wanted <= 0)
    {
        return;
    }
    const std::size_t periods = std::min(static_cast<std::size_t>(frames_wanted), recorded - 1);
    const bool vertical = mOrientation == VERTICAL;
    const float span = static_cast<float>(vertical ? bar_rect.getHeight() : bar_rect.getWidth());
    const QDColor4 red(1.f, 0.f, 0.f, 1.f);
    for (std::size_t k = 1; k <= periods; ++k)
    {
        Recording& period = frames.getPrevRecording(k);
        double min = 0.0;
        double max = 0.0;
        std::int32_t samples = 0;
        switch (mStatKind)
        {
        case STAT_COUNT:
            min = max = period.getPerSec(*mCountStat);
            samples = period.getSampleCount(*mCountStat);
            break;
        case STAT_EVENT:
            min = period.getMin(*mEventStat);
            max = period.getMax(*mEventStat);
            samples = period.getSampleCount(*mEventStat);
            break;
        case STAT_SAMPLE:
            min = period.getMin(*mSampleStat);
            max = period.getMax(*mSampleStat);
            samples = period.getSampleCount(*mSampleStat);
            break;
        case STAT_MEM:
            min = period.getMin(*mMemStat);
            max = period.getMax(*mMemStat);
            samples = 1;
            break;
        case STAT_NONE:
            break;
        }
        if (samples == 0)
        {
            continue;
        }
        // Divides by the frames asked for, not those available, so a short history fills only part
        // of the bar: with 100 wanted and a span of 65, period 10 lies 6.5 pixels from the edge.
        const float offset = static_cast<float>(k) / static_cast<float>(frames_wanted) * span;
        const float lo = position(static_cast<float>(min), scale);
        // At least one pixel long, so a period whose minimum equals its maximum, as for every
        // count, stays visible.
        const float hi = std::max(lo + 1.f, position(static_cast<float>(max), scale));
        if (vertical)
        {
            const float y = static_cast<float>(bar_rect.mBottom) + offset;
            fillRect(lo, y + 1.f, hi, y, red);
        }
        else
        {
            const float x = static_cast<float>(bar_rect.mRight) - offset;
            fillRect(x - 1.f, hi, x, lo, red);
        }
    }
}

void QDStatBar::draw()
{
    QDLocalClipRect clip(getLocalRect());
    Values values = gatherValues();
    const QDRectBase<int> bar_rect = getBarRect();
    const bool vertical = mOrientation == VERTICAL;

    const float t = QDSmoothInterpolation::getInterpolant(MEAN_HALF_LIFE);
    mCurMax = lerp(mCurMax, mTargetMax, t);
    mCurMin = lerp(mCurMin, mTargetMin, t);

    float display = values.mDisplay;
    // Within the hold period the previous number is drawn again, which keeps a fast-changing value
    // readable.
    if (mLastDisplayValueTimer.getElapsedTimeF32() < DISPLAY_PERIOD)
    {
        display = mLastDisplayValue;
    }
    else
    {
        mLastDisplayValueTimer.reset();
    }
    drawLabelAndValue(display, values.mUnit, bar_rect, values.mDigits);
    mLastDisplayValue = display;

    if (mShowBar && mStatKind != STAT_NONE)
    {
        QDGLSUIDefault gls_ui;
        gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
        float scale = 0.f;
        // The scale is in pixels per unit: a bar 200 wide over a range of 0 to 50 gives 4. Equal
        // ends leave it at 0, which avoids the division and tells drawTicks() to draw no marks.
        if (mCurMax != mCurMin)
        {
            const float extent = static_cast<float>(vertical ? bar_rect.mRight : bar_rect.mTop - bar_rect.mBottom);
            scale = extent / (mCurMax - mCurMin);
        }
        drawTicks(values.mMin, values.mMax, scale, bar_rect);
        gl_rect_2d(bar_rect, QDColor4(0.f, 0.f, 0.f, 0.25f), true);

        if (!std::isnan(display) && QDTrace::get_frame_recording().getNumRecordedPeriods() > 0)
        {
            const float right = static_cast<float>(bar_rect.mRight);
            const float top = static_cast<float>(bar_rect.mTop);
            const float bottom = static_cast<float>(bar_rect.mBottom);
            const float begin = std::max(0.f, std::trunc(std::clamp(position(values.mMin, scale), -1e9f, 1e9f)));
            const float end = position(values.mMax, scale);
            if (vertical)
            {
                fillRect(begin, top, end, bottom, QDColor4(1.f, 0.f, 0.f, 0.25f));
            }
            else
            {
                fillRect(0.f, end, right, begin, QDColor4(1.f, 0.f, 0.f, 0.25f));
            }
            const QDColor4 red(1.f, 0.f, 0.f, 1.f);
            if (mShowHistory)
            {
                drawHistory(mNumFramesLong, scale, bar_rect);
            }
            else
            {
                const float p = std::trunc(position(values.mCurrent, scale));
                if (vertical)
                {
                    fillRect(p - 1.f, top, p + 1.f, bottom, red);
                }
                else
                {
                    fillRect(0.f, p + 1.f, right, p - 1.f, red);
                }
            }
            const float m = std::trunc(position(values.mMean, scale));
            const QDColor4 green(0.f, 1.f, 0.f, 1.f);
            if (vertical)
            {
                fillRect(m - 1.f, top + 2.f, m + 1.f, bottom - 2.f, green);
            }
            else
            {
                fillRect(-2.f, m + 1.f, right + 2.f, m - 1.f, green);
            }
        }
    }
    QDView::draw();
}

// Tries to split the range into 6, 8, 10, 4 or 5 steps and keeps the divisor for which min plus
// the step times a power of ten is whole at the lowest power; on a tie the earlier one stays. For
// 0 to 10, steps of 1.25 need power 2, steps of 1 are tested from power 1 on, and steps of 2 pass
// at power 0, so the result is 2. If none fits, the range is divided by 10.
float calc_tick_value(float min, float max)
{
    const float range = max - min;
    std::int32_t best_digits = INT_MAX;
    float best_divisor = 10.f;
    for (const float divisor : {6.f, 8.f, 10.f, 4.f, 5.f})
    {
        const float step = range / divisor;
        const float base = std::fabs(min + step);
        // Without a usable logarithm the search starts at no decimal places;
        // either way it runs a bounded number of steps.
        std::int32_t first = 0;
        if (std::isfinite(base) && base > 0.f)
        {
            // The search may begin at negative powers, which favours rounder large steps: from a
            // min of 0, a step of 200 is whole at power -2, one of 250 only at -1.
            const float start = 1.f - std::ceil(log10Approx(base));
            first = static_cast<std::int32_t>(std::clamp(start, -64.f, static_cast<float>(MAX_DIGITS)));
        }
        for (std::int32_t digits = first; digits < MAX_DIGITS; ++digits)
        {
            const float test = static_cast<float>(static_cast<double>(min) +
                                                  static_cast<double>(step) * std::pow(10.0, digits));
            if (isIntegral(test))
            {
                if (digits < best_digits)
                {
                    best_digits = digits;
                    best_divisor = divisor;
                }
                break;
            }
        }
    }
    return approximatelyEqual(range, 0.f) ? 0.f : range / best_divisor;
}

// Widens the range in place to neat ends and returns the tick step. Both ends share one power of
// ten, taken from the larger magnitude, and each moves out to the first NICE multiple that covers
// it. For 0 to 37 the power is 10, the maximum becomes 50 and the step 10; a minimum of -3 would
// become -10.
float calc_auto_scale_range(float& min, float& max, float)
{
    if (!std::isfinite(min) || !std::isfinite(max))
    {
        return 0.f;
    }
    min = std::min({0.f, min, max});
    max = std::max(0.f, max);

    auto exponent = [](float value) -> std::int64_t
    {
        if (approximatelyEqual(std::fabs(value), 0.f))
        {
            // Zero has no logarithm, so it gets an exponent that loses to the other end's. If both
            // ends are 0, the power underflows to 0 and the returned step is 0 too.
            return static_cast<std::int64_t>(INT_MIN) + 1;
        }
        return static_cast<std::int64_t>(std::ceil(log10Approx(std::fabs(value))));
    };
    const std::int64_t digits = std::max(exponent(max), exponent(min));
    // One below the rounded-up exponent, so the larger end is about 1 to 10 times this power, the
    // span the NICE multipliers cover.
    const float power = static_cast<float>(std::pow(10.0, static_cast<double>(digits - 1)));

    struct Nice
    {
        float multiplier;
        float fraction;
    };
    constexpr Nice NICE[] = {{1.f, 0.25f}, {1.5f, 0.5f}, {2.f, 1.f}, {3.f, 1.f}, {5.f, 1.f}, {10.f, 2.f}};

    float max_fraction = 0.f;
    if (max > 0.f)
    {
        for (const Nice& nice : NICE)
        {
            if (power * nice.multiplier >= max)
            {
                max = power * nice.multiplier;
                max_fraction = nice.fraction;
                break;
            }
        }
    }
    float min_fraction = 0.f;
    if (min < 0.f)
    {
        for (const Nice& nice : NICE)
        {
            if (-power * nice.multiplier <= min)
            {
                min = -power * nice.multiplier;
                min_fraction = nice.fraction;
                break;
            }
        }
    }
    // The coarser spacing wins: for -3 to 37 the fractions are 0.25 and 1, so the step is 10 and
    // not 2.5.
    return power * std::max(max_fraction, min_fraction);
}
