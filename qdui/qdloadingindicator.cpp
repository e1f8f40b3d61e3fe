/*
 * Registers the control and steps through its frames from draw, without a thread or callback: each
 * draw checks a timer, advances the index when it has expired and restarts it.
 */
#include "qdloadingindicator.h"

#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDLoadingIndicator>
    sRegisterLoadingIndicator("loading_indicator");
}

// A zero or negative rate becomes 1, so frameSeconds cannot divide by zero.
QDLoadingIndicator::QDLoadingIndicator(const Params& p)
    : QDUICtrl(p), mImagesPerSec(p.images_per_sec() > 0.0f ? p.images_per_sec() : 1.0f)
{
    mImageSwitchTimer.start();
    mImageSwitchTimer.setTimerExpirySec(0.0f);
}

void QDLoadingIndicator::initFromParams(const Params& p)
{
    QDUICtrl::initFromParams(p);
    for (const auto& name : p.images().image)
    {
        if (mImages.size() >= MAX_FRAMES)
        {
            QD_LOG_WARN() << "Loading indicator " << getName() << " keeps its first " << MAX_FRAMES
                          << " frames";
            break;
        }
        mImages.push_back(name.getValue());
    }
    start();
}

float QDLoadingIndicator::frameSeconds() const
{
    const std::size_t frames = mImages.empty() ? 1 : mImages.size();
    // Four frames at a rate of 1 show for 0.25 seconds each. An empty list counts as one frame.
    return 1.0f / (static_cast<float>(frames) * mImagesPerSec);
}

void QDLoadingIndicator::start()
{
    mImageSwitchTimer.start();
    mImageSwitchTimer.setTimerExpirySec(frameSeconds());
}

void QDLoadingIndicator::stop()
{
    mImageSwitchTimer.stop();
}

void QDLoadingIndicator::draw()
{
    if (mImageSwitchTimer.getStarted() && mImageSwitchTimer.hasExpired())
    {
        if (!mImages.empty())
        {
            // The sum is computed as int, so 127 + 1 wraps to 0 with 128 frames.
            mCurImageIdx =
                static_cast<std::int8_t>((mCurImageIdx + 1) % static_cast<std::int32_t>(mImages.size()));
        }
        start();
    }
    QDUICtrl::draw();
}
