/*
 * Draws a value as a vertical meter. On each draw() the value is first refreshed from the last
 * frame's recording if a count statistic is bound, then the tool tip is rewritten when its timer
 * has run out, and finally the box is painted using getLevelHeight() and getLevelColor(). With no
 * bound statistic, the value from Params or setValue() stays in place.
 */
#include "qdstatgraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdtracerecording.h"
#include "qduicolortable.h"

namespace
{
// Seconds between refreshes of the tool tip.
constexpr float TOOL_TIP_PERIOD = 0.5f;
}

QDStatGraph::Params::Params() = default;

// Precision is held to 0 to 20 because a negative one would make the "%.*f" in draw() fall back to
// six decimals.
QDStatGraph::QDStatGraph(const Params& p)
    : QDView(p), mPerSec(p.per_sec()), mValue(p.value()), mMin(p.min()), mMax(p.max()), mLabel(p.label()),
      mUnits(p.units()), mPrecision(std::clamp(p.precision(), 0, 20))
{
    mUpdateTimer.start();
    if (p.stat.isProvided() && p.stat().count_stat_float.isChosen())
    {
        mNewStatFloatp = p.stat().count_stat_float();
    }
    if (p.thresholds.isProvided())
    {
        for (const ThresholdParams& threshold : p.thresholds().threshold)
        {
            mThresholds.emplace_back(threshold.value(), threshold.color());
        }
    }
    // Without a list of its own the graph runs green, yellow, red.
    if (mThresholds.empty())
    {
        mThresholds = {{0.f, QDUIColor(QDColor4(0.f, 1.f, 0.f, 1.f))},
                       {0.33f, QDUIColor(QDColor4(1.f, 1.f, 0.f, 1.f))},
                       {0.5f, QDUIColor(QDColor4(1.f, 0.f, 0.f, 1.f))},
                       {0.75f, QDUIColor(QDColor4(1.f, 0.f, 0.f, 1.f))}};
    }
    // The view's name serves as the tool tip until draw() first replaces it with the value.
    setToolTip(getName());
}

QDStatGraph::~QDStatGraph() = default;

QDColor4 QDStatGraph::getLevelColor() const
{
    // Without thresholds there is no band to pick from.
    if (mThresholds.empty())
    {
        return QDColor4(1.f, 1.f, 1.f, 1.f);
    }
    // The search needs thresholds in ascending order; they are kept in the order given. With the
    // default list, 50 of 125 gives 0.4: the first entry not below it is 0.5, and one step back
    // lands on 0.33, yellow. A fraction exactly on a threshold still takes the band beneath it.
    const float fraction = mValue / mMax;
    auto it = std::lower_bound(mThresholds.begin(), mThresholds.end(), fraction,
                               [](const std::pair<float, QDUIColor>& entry, float f) { return entry.first < f; });
    if (it != mThresholds.begin())
    {
        --it;
    }
    return it->second.get();
}

std::int32_t QDStatGraph::getLevelHeight(std::int32_t h) const
{
    float fraction = (mValue - mMin) / (mMax - mMin);
    // An empty range divides by zero; show it empty rather than nonsense.
    if (!std::isfinite(fraction))
    {
        // When both ends are equal, a finite value at or above them fills the box and a lower one
        // leaves it empty. NaN must be replaced here, since clamp would let it through to the
        // integer cast.
        fraction = mValue >= mMax && mMax == mMin && std::isfinite(mValue) ? 1.f : 0.f;
    }
    fraction = std::clamp(fraction, 0.f, 1.f);
    // Adding a half before floor rounds to the nearest pixel: 0.32 of 20 is 6.4, which gives 6.
    return static_cast<std::int32_t>(std::floor(fraction * static_cast<float>(h) + 0.5f));
}

void QDStatGraph::draw()
{
    if (mNewStatFloatp)
    {
        QDTrace::Recording& last = QDTrace::get_frame_recording().getLastRecording();
        mValue = static_cast<float>(mPerSec ? last.getPerSec(*mNewStatFloatp) : last.getSum(*mNewStatFloatp));
    }
    if (mUpdateTimer.getElapsedTimeF32() > TOOL_TIP_PERIOD)
    {
        char text[256];
        std::snprintf(text, sizeof(text), "%s%.*f%s", mLabel.c_str(), static_cast<int>(mPrecision),
                      static_cast<double>(mValue), mUnits.c_str());
        setToolTip(text);
        mUpdateTimer.reset();
    }

    const std::int32_t w = getRect().getWidth();
    const std::int32_t h = getRect().getHeight();
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
    gl_rect_2d(0, h, w, 0, QDUIColorTable::getInstance()->getColor("MenuDefaultBgColor").get(), true);
    gl_rect_2d(0, h, w, 0, QDColor4(0.f, 0.f, 0.f, 1.f), false);
    // Painted last, over background and outline, and inset one pixel left and right so the side
    // borders stay visible.
    gl_rect_2d(1, getLevelHeight(h), w - 1, 0, getLevelColor(), true);
}
