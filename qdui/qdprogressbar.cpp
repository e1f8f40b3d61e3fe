/*
 * Draws a background image across the whole bar and over it a fill image that ends at the stored
 * percentage. setValue brings its input into range, so draw can use the percentage unchecked.
 */
#include "qdprogressbar.h"

#include <algorithm>
#include <cmath>

#include "qdfocusmgr.h"
#include "qdfontgl.h"
#include "qdrender2dutils.h"
#include "qdtimer.h"
#include "qduictrlfactory.h"
#include "qduiimage.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDProgressBar> sRegisterProgressBar("progress_bar");

// One clock for every bar, so that bars pulse in step.
const QDTimer& pulseTimer()
{
    static QDTimer sTimer;
    return sTimer;
}

void drawImage(const QDPointer<QDUIImage>& image, std::int32_t width, std::int32_t height, const QDColor4& color)
{
    gl_draw_scaled_image_with_border(0, 0, width, height, image->getImage(), color, false, image->getClipRegion(),
                                     image->getScaleRegion());
}
} // namespace

QDProgressBar::QDProgressBar(const Params& p)
    : QDUICtrl(p, new QDViewModel()), mImageBar(p.image_bar()), mColorBar(p.color_bar()),
      mColorBackground(p.color_bg()), mImageFill(p.image_fill())
{
}

QDProgressBar::~QDProgressBar()
{
    gFocusMgr.releaseFocusIfNeeded(this);
}

void QDProgressBar::setValue(const QDSD& value)
{
    // std::clamp would let not-a-number through, and converting that to an integer in fillRight is
    // undefined. An input of -5 becomes 0 and 250 becomes 100.
    const float percent = static_cast<float>(value.asReal());
    // Not-a-number counts as nothing done.
    mPercentDone = std::isnan(percent) ? 0.f : std::clamp(percent, 0.f, 100.f);
}

std::int32_t QDProgressBar::fillRight(float percent, std::int32_t width)
{
    // Adding a half before floor rounds to the nearest pixel: 50 percent of 25 is 12.5, which
    // gives 13.
    return static_cast<std::int32_t>(std::floor(percent / 100.f * static_cast<float>(width) + 0.5f));
}

float QDProgressBar::pulse(float seconds)
{
    // The sine runs from -1 to 1, so the result starts at 0.75 and completes a cycle in about 2.1
    // seconds.
    return 0.5f + 0.25f * (1.f + std::sin(3.f * seconds));
}

void QDProgressBar::draw()
{
    const float elapsed = pulseTimer().getElapsedTimeF32();
    const float alpha = QDViewDrawContext::getCurrentContext().mAlpha;
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    if (mImageBar.notNull())
    {
        QDColor4 color = mColorBackground.get();
        // Replaces the colour's own alpha, whereas the fill below multiplies its alpha in.
        color.mV[3] = alpha;
        drawImage(mImageBar, width, height, color);
    }
    if (mImageFill.notNull())
    {
        QDColor4 color = mColorBar.get();
        color.mV[3] *= alpha * pulse(elapsed);
        drawImage(mImageFill, fillRight(mPercentDone, width), height, color);
    }
}
