#ifndef QD_QDLOADINGINDICATOR_H
#define QD_QDLOADINGINDICATOR_H

#include <cstdint>
#include <string>
#include <vector>

#include "qdframetimer.h"
#include "qduictrl.h"

// The animated busy sign: shows one frame of a list at a time and steps to
// the next while it runs; a whole cycle takes 1 / rate seconds.
class QDLoadingIndicator : public QDUICtrl
{
public:
    struct Images : public QDInitParam::Block<Images>
    {
        Multiple<std::string> image{"image"};
    };

    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Optional<float> images_per_sec{"images_per_sec", 1.0f};
        Optional<Images> images{"images"};
    };

    // Frames past this many are not shown: the frame index is 8 bits wide.
    static constexpr std::size_t MAX_FRAMES = 128;

    explicit QDLoadingIndicator(const Params& p);

    void initFromParams(const Params& p);
    void start();
    void stop();
    void draw() override;

    std::int32_t getCurrentFrame() const { return mCurImageIdx; }
    std::size_t getFrameCount() const { return mImages.size(); }
    bool isRunning() const { return mImageSwitchTimer.getStarted(); }

private:
    float frameSeconds() const;

    float mImagesPerSec;
    std::int8_t mCurImageIdx = 0;
    QDFrameTimer mImageSwitchTimer;
    // Frame names; an entry that resolves to no image draws nothing.
    std::vector<std::string> mImages;
};

#endif
