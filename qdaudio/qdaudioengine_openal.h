#ifndef QD_QDAUDIOENGINE_OPENAL_H
#define QD_QDAUDIOENGINE_OPENAL_H

#include "qdaudioengine.h"
#include "qdwindgen.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QDWindStreamOpenAL;

// The audio engine over OpenAL Soft. It plays on the default output device,
// or renders into memory (loopback) for tests and benchmarks; without a
// usable device init fails and the program runs silent.
class QDAudioEngine_OpenAL : public QDAudioEngine
{
public:
    enum EOutput
    {
        OUTPUT_DEVICE,
        OUTPUT_LOOPBACK
    };

    // The device name is OpenAL's (empty for the default device).
    explicit QDAudioEngine_OpenAL(EOutput output = OUTPUT_DEVICE, const std::string& device_name = std::string());
    ~QDAudioEngine_OpenAL() override;

    bool init(void* user_data, const std::string& app_title) override;
    std::string getDriverName(bool verbose) override;
    void shutdown() override;
    void updateWind(QDVector3 direction, float camera_height_above_water) override;

    // Loopback output only: mixes that many stereo frames of 32-bit floats
    // into the buffer, feeding the wind and the stream as it goes.
    void renderLoopback(float* out, std::uint32_t frames);

    std::uint32_t getOutputRate() const { return mOutputRate; }
    bool isInited() const { return mInited; }
    QDWindGen<float>* getWindGen() const { return mWindGen.get(); }
    ALCcontext* getContext() const { return mContext; }

    // Whether the library spatialises stereo sources (a positioned stereo
    // sound is then heard from its place like a mono one).
    static bool sHasSourceSpatialize;

    // Feeds the wind stream; called by the feeder thread, or between
    // loopback renders.
    void serviceStreams();

protected:
    QDAudioBuffer* createBuffer() override;
    QDAudioChannel* createChannel() override;
    bool initWind() override;
    void cleanupWind() override;
    void setInternalGain(float gain) override;
    void allocateListener() override;

private:
    bool openOutput();
    void startFeeder();
    void stopFeeder();

    EOutput mOutput;
    std::string mDeviceName;
    bool mInited = false;
    ALCdevice* mDevice = nullptr;
    ALCcontext* mContext = nullptr;
    std::uint32_t mOutputRate = 44100;

    std::unique_ptr<QDWindGen<float>> mWindGen;
    std::unique_ptr<QDWindStreamOpenAL> mWindStream;

    // Refills the wind's buffer queue on a real device.
    std::thread mFeeder;
    std::mutex mFeederMutex;
    std::condition_variable mFeederWake;
    bool mFeederStop = false;
};

// One playback voice: an OpenAL source that plays one buffer.
class QDAudioChannelOpenAL : public QDAudioChannel
{
public:
    QDAudioChannelOpenAL();
    ~QDAudioChannelOpenAL() override;

    void play() override;
    void playSynced(QDAudioChannel* channelp) override;
    void cleanup() override;
    bool isPlaying() override;
    bool updateBuffer() override;
    void update3DPosition() override;
    void updateLoop() override;

    ALuint getALSource() const { return mALSource; }
    bool hasVoice() const { return mHasVoice; }

private:
    ALuint mALSource = 0;
    // The source has a buffer bound and has not been stopped since.
    bool mHasVoice = false;
    std::uint32_t mLastSamplePos = 0;
};

// One sound in memory: an OpenAL buffer loaded from a decoded sound file.
class QDAudioBufferOpenAL : public QDAudioBuffer
{
public:
    QDAudioBufferOpenAL() = default;
    ~QDAudioBufferOpenAL() override;

    bool loadWAV(const std::string& filename) override;
    std::uint32_t getLength() override;

    ALuint getALBuffer() const { return mALBuffer; }

    // The largest decoded sound file that is loaded.
    static constexpr std::size_t MAX_FILE_SIZE = 32 * 1024 * 1024;

private:
    ALuint mALBuffer = 0;
};

// The PCM of a WAV file, checked: PCM format, 1 or 2 channels, 8 or 16
// bits, a sane rate, and chunks inside the file.
struct QDWavData
{
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
    const std::uint8_t* pcm = nullptr;
    std::size_t pcmSize = 0;
};
// Parses the bytes; on failure gives the reason.
bool qdParseWav(const std::uint8_t* bytes, std::size_t size, QDWavData& out, std::string& reason);

#endif
