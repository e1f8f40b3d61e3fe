#ifndef QD_QDSTATBAR_H
#define QD_QDSTATBAR_H

#include <cstdint>
#include <string>

#include "qdframetimer.h"
#include "qdtrace.h"
#include "qduistring.h"
#include "qdview.h"

// One named statistic as a line of text (label, value and unit) and,
// optionally, a bar below it: ticks with value labels, the range of recent
// frames, the current value or a history of recent frames, and the mean.
// The bar's range is fixed or follows the data. A click cycles what is shown.
class QDStatBar : public QDView
{
    QD_LOG_CLASS(QDStatBar);

public:
    struct Params : public QDInitParam::Block<Params, QDView::Params>
    {
        Optional<std::string> label{"label"};
        Optional<std::string> unit_label{"unit_label"};
        Optional<float> bar_min{"bar_min", 0.f};
        Optional<float> bar_max{"bar_max", 0.f};
        Optional<float> tick_spacing{"tick_spacing", 0.f};
        Optional<bool> show_bar{"show_bar", false};
        Optional<bool> show_history{"show_history", false};
        // Accepted and without effect.
        Optional<bool> scale_range{"scale_range", true};
        Optional<bool> show_median{"show_median", false};
        Optional<std::int32_t> decimal_digits{"decimal_digits", 3};
        Optional<std::int32_t> num_frames{"num_frames", 200};
        Optional<std::int32_t> num_frames_short{"num_frames_short", 20};
        Optional<std::int32_t> max_height{"max_height", 100};
        Optional<std::string> stat{"stat"};
        Optional<std::string> orientation{"orientation", "vertical"};
        Params();
    };

    enum EStatKind
    {
        STAT_NONE,
        STAT_COUNT,
        STAT_EVENT,
        STAT_SAMPLE,
        STAT_MEM
    };

    explicit QDStatBar(const Params& p);
    ~QDStatBar() override;

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    QDRectBase<int> getRequiredRect() override;
    void draw() override;

    // Binds the statistic of that name, looked up among count, event, sample
    // and memory statistics in that order; an unknown name keeps the binding.
    void setStat(const std::string& name);
    void setRange(float bar_min, float bar_max);

    EStatKind getStatKind() const { return mStatKind; }
    const QDTrace::StatBase* getStat() const;
    bool getShowBar() const { return mShowBar; }
    bool getShowHistory() const { return mShowHistory; }
    EOrientation getOrientation() const { return mOrientation; }
    float getTargetMin() const { return mTargetMin; }
    float getTargetMax() const { return mTargetMax; }
    float getCurrentMin() const { return mCurMin; }
    float getCurrentMax() const { return mCurMax; }
    float getTickValue() const { return mTickValue; }
    float getLastDisplayValue() const { return mLastDisplayValue; }
    // The value text of the last draw, as drawn right of the label.
    const std::string& getValueText() const { return mValueText; }
    // Where the bar is drawn, in the bar's own coordinates.
    QDRectBase<int> getBarRect() const;

private:
    struct Values
    {
        std::string mUnit;
        float mCurrent = 0.f;
        float mMin = 0.f;
        float mMax = 0.f;
        float mMean = 0.f;
        float mDisplay = 0.f;
        std::int32_t mDigits = 0;
    };

    Values gatherValues();
    void drawLabelAndValue(float value, const std::string& unit, const QDRectBase<int>& bar_rect,
                           std::int32_t digits);
    void drawTicks(float min, float max, float scale, const QDRectBase<int>& bar_rect);
    void drawHistory(std::int32_t frames, float scale, const QDRectBase<int>& bar_rect);
    // The position of a value along the bar's value axis.
    float position(float value, float scale) const { return (value - mCurMin) * scale; }

    float mTargetMin;
    float mTargetMax;
    float mFloatingMin;
    float mFloatingMax;
    float mCurMin;
    float mCurMax;
    float mTickValue = 0.f;
    std::int32_t mDecimalDigits;
    std::int32_t mNumFramesLong;
    std::int32_t mNumFramesShort;
    std::int32_t mMaxHeight;
    EOrientation mOrientation;
    float mLastDisplayValue = 0.f;
    QDFrameTimer mLastDisplayValueTimer;
    EStatKind mStatKind = STAT_NONE;
    const QDTrace::StatType<QDTrace::CountAccumulator>* mCountStat = nullptr;
    const QDTrace::StatType<QDTrace::EventAccumulator>* mEventStat = nullptr;
    const QDTrace::StatType<QDTrace::SampleAccumulator>* mSampleStat = nullptr;
    const QDTrace::StatType<QDTrace::MemAccumulator>* mMemStat = nullptr;
    QDUIString mLabel;
    std::string mUnitLabel;
    std::string mValueText;
    bool mShowBar;
    bool mShowHistory;
    bool mShowMedian;
    bool mAutoScaleMax;
    bool mAutoScaleMin;
};

// Tick spacing and auto-scaled ranges of statistics bars.

// The value step between ticks of the range [min, max]: a fraction of the
// range chosen so that tick labels need as few decimal digits as possible;
// 0 for an empty range.
float calc_tick_value(float min, float max);

// Widens [min, max] in place to include 0 and end on tidy multiples of a
// power of ten; returns the tick value for the widened range. A range with
// an end that is not finite is left as it is, with a tick of 0.
float calc_auto_scale_range(float& min, float& max, float tick);

#endif
