#ifndef QD_QDSTREAMINGAUDIO_H
#define QD_QDSTREAMINGAUDIO_H

#include <cstdint>
#include <string>

// An internet audio stream player, driven by the audio engine.
class QDStreamingAudioInterface
{
public:
    virtual ~QDStreamingAudioInterface() = default;

    // Stops the current stream and plays the URL; an empty URL only stops.
    virtual void start(const std::string& url) = 0;
    virtual void stop() = 0;
    // 1 pauses, 0 resumes, -1 toggles.
    virtual void pause(int pause) = 0;
    // Per-frame work.
    virtual void update() = 0;
    // 0 stopped, 1 playing (connecting and buffering included), 2 paused.
    virtual int isPlaying() = 0;
    virtual void setGain(float vol) = 0;
    virtual float getGain() = 0;
    virtual std::string getURL() = 0;
    virtual bool supportsAdjustableBufferSizes() { return false; }
    virtual void setBufferSizes(std::uint32_t streambuffertime, std::uint32_t decodebuffertime)
    {
        (void)streambuffertime;
        (void)decodebuffertime;
    }
};

#endif
