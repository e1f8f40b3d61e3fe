#ifndef QD_QDPROGRESSBAR_H
#define QD_QDPROGRESSBAR_H

#include <cstdint>
#include <string>

#include "qduicolor.h"
#include "qduiimage.h"
#include "qduictrl.h"


// Shows how far a task has got: a background across the bar and a fill from
// the left edge to the percentage, whose opacity pulses slowly. No input.
class QDProgressBar : public QDUICtrl
{
public:
    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Optional<QDUIImage*> image_bar{"image_bar"};
        Optional<QDUIImage*> image_fill{"image_fill"};
        Optional<QDUIColor> color_bar{"color_bar"};
        Optional<QDUIColor> color_bg{"color_bg"};
    };

    explicit QDProgressBar(const Params& p);
    ~QDProgressBar() override;

    // The percentage, clamped to 0 to 100.
    void setValue(const QDSD& value) override;
    float getPercent() const { return mPercentDone; }
    // The right edge of the fill in a bar of the given width.
    static std::int32_t fillRight(float percent, std::int32_t width);
    // The opacity factor of the fill after the given seconds: 0.5 to 1.
    static float pulse(float seconds);

    void draw() override;

private:
    float mPercentDone = 0.f;
    QDPointer<QDUIImage> mImageBar;
    QDUIColor mColorBar;
    QDUIColor mColorBackground;
    QDPointer<QDUIImage> mImageFill;
};

#endif
