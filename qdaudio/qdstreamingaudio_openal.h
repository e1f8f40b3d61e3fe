#ifndef QD_QDSTREAMINGAUDIO_OPENAL_H
#define QD_QDSTREAMINGAUDIO_OPENAL_H

#include "qdstreamingaudio.h"

#include <AL/al.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class QDAudioEngine_OpenAL;

// Open states of a stream, numbered as the player tests them.
enum EStreamOpenState : int
{
    STREAM_OPENSTATE_READY = 0,
    STREAM_OPENSTATE_LOADING = 1,
    STREAM_OPENSTATE_ERROR = 2,
    STREAM_OPENSTATE_CONNECTING = 3,
    STREAM_OPENSTATE_BUFFERING = 4
};

// One opened internet stream: a thread of its own fetches it over HTTP
// (without blocking the caller) and decodes it, Ogg Vorbis or MP3, into a
// bounded queue of 16-bit PCM; the player moves that PCM into the buffer
// queue of an OpenAL source. Text read from the stream (tags) is bounded and
// made printable.
class QDAudioStreamManagerOpenAL
{
public:
    // Tags kept at most, and the longest tag value.
    static constexpr std::size_t MAX_TAGS = 16;
    static constexpr std::size_t MAX_TAG_LENGTH = 256;
    // A tag the decoder adds when the stream's sample rate changes.
    static constexpr const char* SAMPLE_RATE_CHANGE = "Sample Rate Change";

    struct Tag
    {
        std::string name;
        std::string value;
        float number = 0.f;
    };

    QDAudioStreamManagerOpenAL(const std::string& url, std::uint32_t net_buffer_bytes, std::uint32_t pcm_buffer_ms);
    ~QDAudioStreamManagerOpenAL();
    QDAudioStreamManagerOpenAL(const QDAudioStreamManagerOpenAL&) = delete;
    QDAudioStreamManagerOpenAL& operator=(const QDAudioStreamManagerOpenAL&) = delete;

    // Each output may be null. Without a sound the state is the error state.
    EStreamOpenState getOpenState(unsigned int* percentbuffered = nullptr, bool* starving = nullptr,
                                  bool* diskbusy = nullptr);
    // The OpenAL source the stream plays on, made paused; 0 when the stream
    // is not ready.
    ALuint startStream();
    bool hasSound() const { return mSound; }
    // Stops the fetch and the decoder and frees the OpenAL objects.
    void releaseSound();
    // Tells the fetch and the decoder to stop, without waiting for them.
    void releaseSoundLater();
    ALuint getStreamChannel() const { return mStreamChannel; }
    const std::string& getURL() const { return mInternetStreamURL; }

    // Moves decoded PCM into the source's queue; restarts the source after
    // an underrun unless held. Main thread.
    void feed(bool hold);
    // Tags changed since the last call: true, with the whole list.
    bool takeUpdatedTags(std::vector<Tag>& tags);

private:
    struct Shared;
    static void run(Shared* shared);

    std::string mInternetStreamURL;
    Shared* mShared = nullptr;
    std::thread mThread;
    bool mSound = false;
    ALuint mStreamChannel = 0;
    std::vector<ALuint> mBuffers;
    std::deque<ALuint> mFreeBuffers;
};

// The internet stream player over OpenAL.
class QDStreamingAudio_OpenAL : public QDStreamingAudioInterface
{
public:
    explicit QDStreamingAudio_OpenAL(QDAudioEngine_OpenAL* engine);
    ~QDStreamingAudio_OpenAL() override;

    void start(const std::string& url) override;
    void stop() override;
    void pause(int pause) override;
    void update() override;
    int isPlaying() override;
    void setGain(float vol) override;
    float getGain() override { return mGain; }
    std::string getURL() override { return mURL; }
    bool supportsAdjustableBufferSizes() override { return true; }
    void setBufferSizes(std::uint32_t streambuffertime, std::uint32_t decodebuffertime) override;

    // Moves decoded PCM to OpenAL; the engine calls it between loopback
    // renders, update() every frame.
    void feed();
    // Frees every OpenAL object before the engine closes its context.
    void releaseOutput();

    // How full the current stream's decoded queue is, in per cent.
    unsigned int getBufferedPercent();
    std::size_t getDeadStreamCount() const { return mDeadStreams.size(); }
    ALuint getStreamChannel() const { return mStreamChannel; }
    std::uint32_t getStreamBufferBytes() const { return mStreamBufferBytes; }

private:
    void killDeadStreams();

    QDAudioEngine_OpenAL* mEngine;
    QDAudioStreamManagerOpenAL* mCurrentInternetStreamp = nullptr;
    ALuint mStreamChannel = 0;
    std::list<QDAudioStreamManagerOpenAL*> mDeadStreams;
    std::string mURL;
    float mGain = 1.f;
    std::int32_t mRetryCount = 0;
    // Held while starving, until the buffer is nearly full again.
    bool mHeld = false;
    std::uint32_t mStreamBufferBytes = 0x28000;
    std::uint32_t mDecodeBufferMs = 2000;
    bool mReleased = false;
};

#endif
