#ifndef QD_QDSTATGRAPH_H
#define QD_QDSTATGRAPH_H

#include <cstdint>
#include <string>
#include <vector>

#include "qdframetimer.h"
#include "qdtrace.h"
#include "qduicolor.h"
#include "qdview.h"

// A small level meter: a box filled from the bottom in proportion to a value
// within a range, coloured by the band of thresholds the value falls into,
// with a tool tip that shows the value and its units.
class QDStatGraph : public QDView
{
public:
    struct StatParams : public QDInitParam::ChoiceBlock<StatParams>
    {
        Alternative<QDTrace::CountStatHandle<>*> count_stat_float{""};
        Alternative<QDTrace::EventStatHandle<>*> event_stat_float{""};
        Alternative<QDTrace::SampleStatHandle<>*> sample_stat_float{""};
    };

    struct ThresholdParams : public QDInitParam::Block<ThresholdParams>
    {
        Mandatory<float> value{"value"};
        Optional<QDUIColor> color{"color", QDUIColor(QDColor4(1.f, 1.f, 1.f, 1.f))};
    };

    struct Thresholds : public QDInitParam::Block<Thresholds>
    {
        Multiple<ThresholdParams> threshold{"threshold"};
    };

    struct Params : public QDInitParam::Block<Params, QDView::Params>
    {
        Mandatory<StatParams> stat{"stat"};
        Optional<std::string> label{"label"};
        Optional<std::string> units{"units"};
        Optional<std::int32_t> precision{"precision", 0};
        Optional<float> min{"min", 0.f};
        Optional<float> max{"max", 125.f};
        Optional<bool> per_sec{"per_sec", true};
        Optional<float> value{"value", 0.f};
        Optional<Thresholds> thresholds{"thresholds"};
        Params();
    };

    explicit QDStatGraph(const Params& p);
    ~QDStatGraph() override;

    void setMin(float min) { mMin = min; }
    void setMax(float max) { mMax = max; }
    void setValue(float value) { mValue = value; }
    float getValue() const { return mValue; }
    // The colour of the band the current value falls into.
    QDColor4 getLevelColor() const;
    // The height of the filled part of a box h pixels high.
    std::int32_t getLevelHeight(std::int32_t h) const;

    void draw() override;

private:
    QDTrace::CountStatHandle<>* mNewStatFloatp = nullptr;
    bool mPerSec;
    float mValue;
    float mMin;
    float mMax;
    QDFrameTimer mUpdateTimer;
    std::string mLabel;
    std::string mUnits;
    std::int32_t mPrecision;
    std::vector<std::pair<float, QDUIColor>> mThresholds;
};

#endif
