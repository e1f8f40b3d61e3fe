/*
 * Runs the OpenAL output: device and context, playback voices, sound buffers and the generated
 * wind. init() opens a device, makes its context current and, for a real device, starts a thread
 * that keeps the wind queue full. A loopback engine has no such thread, so renderLoopback() does
 * the refilling between chunks. Sound data goes from a WAV file through qdParseWav() into a
 * buffer, which a channel binds to its source in updateBuffer() before play() can start it.
 * mFeederMutex guards the wind stream pointer, and OpenAL objects have to be gone before the
 * context is destroyed.
 */
#include "qdaudioengine_openal.h"

#include "qddir.h"
#include "qderror.h"
#include "qdfile.h"
#include "qdlistener_openal.h"
#include "qdstreamingaudio.h"
#include "qdstreamingaudio_openal.h"

#include <AL/alext.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

// Set by init() once a context is current. Channels test it before using the spatialize attribute,
// which a library without the extension would reject with an error.
bool QDAudioEngine_OpenAL::sHasSourceSpatialize = false;

namespace
{

constexpr ALCint OUTPUT_RATE = 44100;
constexpr ALCint SOFTWARE_CHANNELS = 32;
// Half a wind buffer (1024 frames), so a loopback render gets back to refilling the queue well
// before it drains.
constexpr std::uint32_t LOOPBACK_CHUNK = 512;

// Extension entry points, looked up by openOutput() for loopback output only and shared by all
// engine instances. They stay null until then.
LPALCLOOPBACKOPENDEVICESOFT sLoopbackOpenDevice = nullptr;
LPALCRENDERSAMPLESSOFT sRenderSamples = nullptr;

std::uint32_t le32(const std::uint8_t* p)
{
    // Each byte is widened to unsigned before the shift, since a top byte of 128 or more shifted
    // by 24 would overflow a signed int. Bytes 44 AC 00 00 (hex) give 0xAC44, which is 44100.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

std::uint16_t le16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

// Whether OpenAL reported an error since the last check; logs it.
bool checkALError(const char* context)
{
    // Reading the error also clears it. OpenAL keeps the first error until it is read, so callers
    // that want to judge their own calls clear it beforehand with a bare alGetError().
    const ALenum error = alGetError();
    if (error == AL_NO_ERROR)
    {
        return false;
    }
    const ALchar* text = alGetString(error);
    QD_LOG_DEBUG("OpenAL") << context << " Error: " << (text ? text : "unknown");
    return true;
}

} // namespace

// The wind as a streaming source: a queue of stereo float buffers, each
// refilled from the generator as soon as OpenAL has played it.
class QDWindStreamOpenAL
{
public:
    static constexpr int NUM_BUFFERS = 4;
    static constexpr int FRAMES_PER_BUFFER = 1024;

    // Fills and queues all the buffers before starting the source, so playback begins with a full
    // queue. mValid becomes true only if every step went through; otherwise service() does
    // nothing. The generator is borrowed and has to outlive the stream.
    explicit QDWindStreamOpenAL(QDWindGen<float>* gen) : mGen(gen), mSamples(FRAMES_PER_BUFFER * 2)
    {
        alGetError();
        alGenSources(1, &mSource);
        alGenBuffers(NUM_BUFFERS, mBuffers);
        if (checkALError("alGenSources wind"))
        {
            mSource = 0;
            return;
        }
        // A position of zero relative to the listener, with no rolloff, keeps the wind at the same
        // level wherever the listener goes.
        alSourcei(mSource, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(mSource, AL_POSITION, 0.f, 0.f, 0.f);
        alSourcef(mSource, AL_ROLLOFF_FACTOR, 0.f);
        for (ALuint buffer : mBuffers)
        {
            fill(buffer);
            alSourceQueueBuffers(mSource, 1, &buffer);
        }
        alSourcePlay(mSource);
        mValid = !checkALError("alSourcePlay wind");
    }

    ~QDWindStreamOpenAL()
    {
        if (mSource)
        {
            alSourceStop(mSource);
            // Detaches the whole queue. OpenAL refuses to delete a buffer that is still attached
            // to a source.
            alSourcei(mSource, AL_BUFFER, 0);
            alDeleteSources(1, &mSource);
        }
        alDeleteBuffers(NUM_BUFFERS, mBuffers);
        // Drops any error raised by the deletions, so that the next check elsewhere does not
        // report it as its own.
        alGetError();
    }

    bool isValid() const { return mValid; }

    // Refills every played buffer; restarts the source after an underrun.
    void service()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mValid)
        {
            return;
        }
        ALint processed = 0;
        alGetSourcei(mSource, AL_BUFFERS_PROCESSED, &processed);
        // Played buffers come off the front of the queue and go back on at the end, so the same
        // four buffers circulate and the order of the sound is kept.
        while (processed-- > 0)
        {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(mSource, 1, &buffer);
            fill(buffer);
            alSourceQueueBuffers(mSource, 1, &buffer);
        }
        // Checked after the refill on purpose: a stopped source starts again from the head of its
        // queue, and before the refill that would replay old samples.
        ALint state = AL_PLAYING;
        alGetSourcei(mSource, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING)
        {
            alSourcePlay(mSource);
        }
    }

private:
    void fill(ALuint buffer)
    {
        ALint rate = 44100;
        mGen->windGenerate(mSamples.data(), FRAMES_PER_BUFFER);
        rate = ALint(mGen->getInputSamplingRate());
        // OpenAL copies the samples, so the one mSamples array serves every buffer. Its 2048
        // floats are 1024 stereo frames.
        alBufferData(buffer, AL_FORMAT_STEREO_FLOAT32, mSamples.data(), ALsizei(mSamples.size() * sizeof(float)),
                     rate);
    }

    QDWindGen<float>* mGen;
    ALuint mSource = 0;
    ALuint mBuffers[NUM_BUFFERS] = {};
    std::vector<float> mSamples;
    std::mutex mMutex;
    bool mValid = false;
};

QDAudioEngine_OpenAL::QDAudioEngine_OpenAL(EOutput output, const std::string& device_name)
    : mOutput(output), mDeviceName(device_name)
{
}

QDAudioEngine_OpenAL::~QDAudioEngine_OpenAL()
{
    // The feeder thread calls OpenAL, so it is joined before the context goes. After a shutdown()
    // this and the steps below find nothing left to do.
    stopFeeder();
    // Left by an init that failed after making it.
    delete mListenerp;
    mListenerp = nullptr;
    if (mContext)
    {
        if (alcGetCurrentContext() == mContext)
        {
            // The context is released as current before it is destroyed, and destroyed before the
            // device is closed, because OpenAL will not close a device that still has contexts.
            alcMakeContextCurrent(nullptr);
        }
        alcDestroyContext(mContext);
    }
    if (mDevice)
    {
        alcCloseDevice(mDevice);
    }
}

bool QDAudioEngine_OpenAL::openOutput()
{
    // A null name asks OpenAL for its default device.
    const char* name = mDeviceName.empty() ? nullptr : mDeviceName.c_str();
    if (mOutput == OUTPUT_LOOPBACK)
    {
        // Loopback is an extension, so its presence is checked first and its functions are fetched
        // by name instead of being linked.
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
        {
            QD_LOG_WARN("AppInit") << "OpenAL has no loopback device";
            return false;
        }
        sLoopbackOpenDevice =
            reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        sRenderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        mDevice = sLoopbackOpenDevice ? sLoopbackOpenDevice(name) : nullptr;
    }
    else
    {
        mDevice = alcOpenDevice(name);
    }
    return mDevice != nullptr;
}

bool QDAudioEngine_OpenAL::init(void* user_data, const std::string& app_title)
{
    QD_LOG_DEBUG("AppInit") << "QDAudioEngine_OpenAL::init() initializing OpenAL";
    // Comes before the base class init, so that a machine without a device leaves here with
    // nothing else set up.
    if (!openOutput())
    {
        QD_LOG_INFO("AppInit") << "QDAudioEngine_OpenAL::init() no audio output device";
        return false;
    }

    QDAudioEngine::init(user_data, app_title);

    // Stereo sources: the wind and the internet stream.
    std::vector<ALCint> attributes = {ALC_MONO_SOURCES, SOFTWARE_CHANNELS, ALC_STEREO_SOURCES, 4,
                                      ALC_HRTF_SOFT, ALC_FALSE};
    if (mOutput == OUTPUT_LOOPBACK)
    {
        // A loopback device has no hardware format to adopt, so the channels, sample type and rate
        // must be given. Stereo floats match what renderLoopback() hands out.
        attributes.insert(attributes.end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                             ALC_FLOAT_SOFT, ALC_FREQUENCY, OUTPUT_RATE});
    }
    attributes.push_back(0);
    mContext = alcCreateContext(mDevice, attributes.data());
    if (!mContext)
    {
        QD_LOG_DEBUG("AppInit") << "Error initializing OpenAL with default settings, retrying with other format";
        // The second try no longer asks for source counts, only for the rate and for HRTF to stay
        // off.
        const ALCint stereo[] = {ALC_FREQUENCY, OUTPUT_RATE, ALC_HRTF_SOFT, ALC_FALSE, 0};
        mContext = alcCreateContext(mDevice, stereo);
    }
    if (!mContext || !alcMakeContextCurrent(mContext))
    {
        QD_LOG_DEBUG("AppInit") << "Error initializing OpenAL";
        return false;
    }
    alGetError();
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    sHasSourceSpatialize = alIsExtensionPresent("AL_SOFT_source_spatialize");
    // The listener was made before the context existed.
    static_cast<QDListener_OpenAL*>(mListenerp)->setContext(mContext);

    ALCint rate = 0;
    // The rate the device really runs at, which may differ from the one asked for. initWind()
    // builds the generator with it; 44100 stands in when the device reports nothing usable.
    alcGetIntegerv(mDevice, ALC_FREQUENCY, 1, &rate);
    mOutputRate = rate > 0 ? std::uint32_t(rate) : std::uint32_t(OUTPUT_RATE);

    // A player that is already set is kept, so a caller can install its own before init().
    if (!getStreamingAudioImpl())
    {
        setStreamingAudioImpl(new QDStreamingAudio_OpenAL(this));
    }

    QD_LOG_INFO("AppInit") << "QDAudioEngine_OpenAL::init() OpenAL initialized correctly";
    ALCint refresh = 0;
    alcGetIntegerv(mDevice, ALC_REFRESH, 1, &refresh);
    const ALCchar* device_name = alcGetString(mDevice, ALC_DEVICE_SPECIFIER);
    QD_LOG_INFO("AppInit") << "QDAudioEngine_OpenAL::init(): r_name=\"" << (device_name ? device_name : "") << "\"";
    // The refresh rate is in updates per second, so 50 gives 1000 / 50 = 20 ms. The figure is only
    // logged, with 100 when the rate is unknown.
    const int latency = refresh > 0 ? int(1000.f / float(refresh)) : 100;
    QD_LOG_INFO("AppInit") << "QDAudioEngine_OpenAL::init(): latency=" << latency << "ms";

    // In loopback, time advances only as frames are rendered, so a thread running on the wall
    // clock would be out of step with it.
    if (mOutput == OUTPUT_DEVICE)
    {
        startFeeder();
    }
    mInited = true;
    QD_LOG_INFO("AppInit") << "QDAudioEngine_OpenAL::init(): initialization complete.";
    return true;
}

std::string QDAudioEngine_OpenAL::getDriverName(bool verbose)
{
    if (!mDevice)
    {
        QD_LOG_ERROR() << "ASSERT (" << "mDevice" << ")";
        return std::string();
    }
    // The version string can only be queried through a context; without one the plain name is
    // returned.
    if (verbose && mContext)
    {
        const ALchar* version = alGetString(AL_VERSION);
        if (version)
        {
            return std::string("OpenAL ") + version;
        }
    }
    return "OPENAL";
}

void QDAudioEngine_OpenAL::shutdown()
{
    stopInternetStream();
    QD_LOG_INFO("OpenAL") << "About to QDAudioEngine::shutdown()";
    // Joined before any OpenAL object is released, because the thread may be in the middle of
    // refilling the wind.
    stopFeeder();
    // The stream player keeps OpenAL objects of its own; they go before the
    // context. The application deletes the player itself later.
    if (auto* player = dynamic_cast<QDStreamingAudio_OpenAL*>(getStreamingAudioImpl()))
    {
        player->releaseOutput();
    }
    // Runs while the context is still current: the destructors of channels, buffers and the wind
    // stream make OpenAL calls, so whatever is freed here needs it.
    QDAudioEngine::shutdown();
    QD_LOG_INFO("OpenAL") << "QDAudioEngine_OpenAL::shutdown() closing OpenAL";
    if (mContext)
    {
        if (alcGetCurrentContext() == mContext)
        {
            alcMakeContextCurrent(nullptr);
        }
        alcDestroyContext(mContext);
        mContext = nullptr;
    }
    if (mDevice)
    {
        alcCloseDevice(mDevice);
        mDevice = nullptr;
    }
    QD_LOG_INFO("OpenAL") << "QDAudioEngine_OpenAL::shutdown() done closing OpenAL";
    delete mListenerp;
    mListenerp = nullptr;
    mInited = false;
}

void QDAudioEngine_OpenAL::allocateListener()
{
    mListenerp = new QDListener_OpenAL(mContext);
}

QDAudioBuffer* QDAudioEngine_OpenAL::createBuffer()
{
    return new QDAudioBufferOpenAL();
}

QDAudioChannel* QDAudioEngine_OpenAL::createChannel()
{
    return new QDAudioChannelOpenAL();
}

// Sets the master volume through the listener, whose gain scales all sources of the context. Calls
// before init() has finished are ignored.
void QDAudioEngine_OpenAL::setInternalGain(float gain)
{
    if (!mInited)
    {
        return;
    }
    alListenerf(AL_GAIN, std::clamp(gain, 0.f, 1.f));
    if (QDStreamingAudioInterface* player = getStreamingAudioImpl())
    {
        // Hands the player its own gain back, so its setGain() runs again after each change of the
        // master gain.
        player->setGain(player->getGain());
    }
}

// Does nothing more if the wind is already running, and fails if there is no context yet.
bool QDAudioEngine_OpenAL::initWind()
{
    if (mWindStream)
    {
        return true;
    }
    if (!mContext)
    {
        return false;
    }
    mWindGen = std::make_unique<QDWindGen<float>>(mOutputRate);
    {
        // The feeder thread reads mWindStream under this mutex, so it sees either no stream or a
        // fully built one.
        std::lock_guard<std::mutex> lock(mFeederMutex);
        mWindStream = std::make_unique<QDWindStreamOpenAL>(mWindGen.get());
    }
    if (!mWindStream->isValid())
    {
        // Called after the block above has released the mutex. cleanupWind() locks it again, and a
        // std::mutex locked twice by one thread would deadlock.
        cleanupWind();
        return false;
    }
    return true;
}

void QDAudioEngine_OpenAL::cleanupWind()
{
    std::unique_ptr<QDWindStreamOpenAL> stream;
    {
        std::lock_guard<std::mutex> lock(mFeederMutex);
        // Once the pointer is moved out, the feeder finds null and leaves the stream alone, so the
        // stream can be torn down without holding the lock.
        stream = std::move(mWindStream);
    }
    // The stream goes first, since it holds a plain pointer to the generator.
    stream.reset();
    mWindGen.reset();
}

// Turns the wind vector into targets for the generator, at most once every 0.1 seconds; calls in
// between are dropped.
void QDAudioEngine_OpenAL::updateWind(QDVector3 wind_vec, float)
{
    if (!mEnableWind || !mWindGen)
    {
        return;
    }
    if (!mWindUpdateTimer.checkExpirationAndReset(0.1f))
    {
        return;
    }
    // The wind's axes as the mappings take them.
    wind_vec = QDVector3(-wind_vec.mV[VY], wind_vec.mV[VZ], -wind_vec.mV[VX]);
    const double pitch = 1.0 + mapWindVecToPitch(wind_vec);
    const double gain = mapWindVecToGain(wind_vec);
    // With a mapped pitch of 0.5 and a gain of 0.2, this is 80 * 1.5^(1.2 * 2.5) = 80 * 3.375 =
    // 270. A mapped pitch of 0 gives 80 whatever the gain.
    mWindGen->mTargetFreq = float(80.0 * std::pow(pitch, (1.0 + gain) * 2.5));
    mWindGen->mTargetGain = float(gain) * mMaxWindGain;
    mWindGen->mTargetPanGainR = float(mapWindVecToPan(wind_vec));
}

void QDAudioEngine_OpenAL::serviceStreams()
{
    std::lock_guard<std::mutex> lock(mFeederMutex);
    if (mWindStream)
    {
        mWindStream->service();
    }
}

void QDAudioEngine_OpenAL::renderLoopback(float* out, std::uint32_t frames)
{
    // An engine that cannot render still fills the caller's buffer with silence, two floats per
    // frame, so it is never left uninitialised.
    if (mOutput != OUTPUT_LOOPBACK || !mDevice || !sRenderSamples)
    {
        std::fill(out, out + std::size_t(frames) * 2, 0.f);
        return;
    }
    auto* player = dynamic_cast<QDStreamingAudio_OpenAL*>(getStreamingAudioImpl());
    while (frames)
    {
        // 1200 frames are rendered as 512, 512 and 176, with the wind and the stream fed before
        // each piece.
        const std::uint32_t chunk = std::min(frames, LOOPBACK_CHUNK);
        serviceStreams();
        if (player)
        {
            player->feed();
        }
        sRenderSamples(mDevice, out, ALCsizei(chunk));
        // Two floats per frame: a chunk of 512 frames moves the pointer by 1024.
        out += std::size_t(chunk) * 2;
        frames -= chunk;
    }
}

void QDAudioEngine_OpenAL::startFeeder()
{
    // Reset before the thread exists, so no lock is needed here.
    mFeederStop = false;
    mFeeder = std::thread([this]() {
        // Held for the whole loop except inside wait_for(), which releases it while sleeping. That
        // is when initWind(), cleanupWind() and stopFeeder() get their turn.
        std::unique_lock<std::mutex> lock(mFeederMutex);
        while (!mFeederStop)
        {
            // A wind buffer lasts about 23 ms: refilling every 10 ms keeps
            // the queue from running dry.
            mFeederWake.wait_for(lock, std::chrono::milliseconds(10));
            if (mWindStream)
            {
                mWindStream->service();
            }
        }
    });
}

void QDAudioEngine_OpenAL::stopFeeder()
{
    // Makes a second call harmless: shutdown() stops the thread and the destructor calls this
    // again.
    if (!mFeeder.joinable())
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mFeederMutex);
        mFeederStop = true;
    }
    // The lock is already released here. The feeder has to retake it to leave its wait, so joining
    // while holding it would hang.
    mFeederWake.notify_all();
    mFeeder.join();
}

// If OpenAL has no source left to give, the channel stays usable as an object but never gets a
// voice, and its playback methods return early.
QDAudioChannelOpenAL::QDAudioChannelOpenAL()
{
    alGetError();
    alGenSources(1, &mALSource);
    if (checkALError("alGenSources"))
    {
        mALSource = 0;
    }
}

QDAudioChannelOpenAL::~QDAudioChannelOpenAL()
{
    // Done here because a base class destructor can no longer reach this class's cleanup().
    cleanup();
    if (mALSource)
    {
        alDeleteSources(1, &mALSource);
    }
}

// The base version decides whether the buffer changed and, if so, calls cleanup(), which drops the
// old voice. This one then binds the new buffer and refreshes gain and looping on every call. It
// returns true whenever a source is set, even if nothing changed, but false if the new buffer has
// no OpenAL data.
bool QDAudioChannelOpenAL::updateBuffer()
{
    if (!mCurrentSourcep)
    {
        return false;
    }
    if (QDAudioChannel::updateBuffer())
    {
        auto* buffer = static_cast<QDAudioBufferOpenAL*>(mCurrentSourcep->getCurrentBuffer());
        if (!buffer || !buffer->getALBuffer())
        {
            QD_LOG_ERROR() << "No OpenAL buffer!";
            return false;
        }
        if (!mHasVoice && mALSource)
        {
            alGetError();
            alSourcei(mALSource, AL_BUFFER, ALint(buffer->getALBuffer()));
            // Puts the source in the initial state, which play() needs to see before it starts
            // anything.
            alSourceRewind(mALSource);
            mHasVoice = !checkALError("alSourcei AL_BUFFER");
            mLastSamplePos = 0;
        }
    }
    if (mHasVoice)
    {
        alSourcef(mALSource, AL_GAIN, mSecondaryGain * mCurrentSourcep->getGain());
        alSourcei(mALSource, AL_LOOPING, mCurrentSourcep->isLoop() ? AL_TRUE : AL_FALSE);
    }
    return true;
}

void QDAudioChannelOpenAL::update3DPosition()
{
    if (!mHasVoice || !mCurrentBufferp || !mCurrentSourcep)
    {
        return;
    }
    // An ambient sound is pinned to the listener and kept out of spatial processing, so neither
    // distance nor direction affects it.
    if (mCurrentSourcep->isAmbient())
    {
        alSourcei(mALSource, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(mALSource, AL_POSITION, 0.f, 0.f, 0.f);
        alSource3f(mALSource, AL_VELOCITY, 0.f, 0.f, 0.f);
        if (QDAudioEngine_OpenAL::sHasSourceSpatialize)
        {
            alSourcei(mALSource, AL_SOURCE_SPATIALIZE_SOFT, AL_FALSE);
        }
        return;
    }
    const QDVector3 position(mCurrentSourcep->getPositionGlobal());
    const QDVector3& velocity = mCurrentSourcep->getVelocity();
    alSourcei(mALSource, AL_SOURCE_RELATIVE, AL_FALSE);
    alSource3f(mALSource, AL_POSITION, position.mV[VX], position.mV[VY], position.mV[VZ]);
    alSource3f(mALSource, AL_VELOCITY, velocity.mV[VX], velocity.mV[VY], velocity.mV[VZ]);
    alSourcef(mALSource, AL_ROLLOFF_FACTOR, gAudiop ? gAudiop->getRolloffFactor() : 1.f);
    if (QDAudioEngine_OpenAL::sHasSourceSpatialize)
    {
        alSourcei(mALSource, AL_SOURCE_SPATIALIZE_SOFT, AL_TRUE);
    }
}

// Notices a loop by the play position going backwards: from byte 40000 at the last call to byte
// 1200 now, for example. Despite its name, mLastSamplePos holds bytes.
void QDAudioChannelOpenAL::updateLoop()
{
    if (!mHasVoice)
    {
        return;
    }
    ALint offset = 0;
    alGetSourcei(mALSource, AL_BYTE_OFFSET, &offset);
    const auto position = std::uint32_t(std::max(offset, 0));
    if (position < mLastSamplePos)
    {
        mLoopedThisFrame = true;
    }
    mLastSamplePos = position;
}

void QDAudioChannelOpenAL::play()
{
    if (!mHasVoice)
    {
        QD_LOG_WARN() << "Playing without a channel handle, aborting";
        return;
    }
    // Like un-pausing: a voice whose sound has ended is not started again.
    ALint state = AL_STOPPED;
    alGetSourcei(mALSource, AL_SOURCE_STATE, &state);
    // Calling alSourcePlay on a source that is already playing would restart it from the
    // beginning, so that state is left alone too.
    if (state == AL_INITIAL || state == AL_PAUSED)
    {
        alSourcePlay(mALSource);
        checkALError("alSourcePlay");
    }
    if (mCurrentSourcep)
    {
        mCurrentSourcep->setPlayedOnce(true);
    }
}

// Starts this voice at the master's current position. Both voices need a bound buffer; otherwise
// nothing is started.
void QDAudioChannelOpenAL::playSynced(QDAudioChannel* channelp)
{
    auto* master = dynamic_cast<QDAudioChannelOpenAL*>(channelp);
    if (!master || !master->mHasVoice || !mHasVoice || !mCurrentBufferp)
    {
        return;
    }
    ALint position = 0;
    alGetError();
    alGetSourcei(master->mALSource, AL_BYTE_OFFSET, &position);
    if (checkALError("Unable to retrieve current position"))
    {
        return;
    }
    const std::uint32_t length = mCurrentBufferp->getLength();
    // The master's sound may be the longer one, so its position is wrapped: byte 50000 in a sound
    // of 44100 bytes becomes 5900. An empty buffer gives 0 and avoids dividing by zero.
    const std::uint32_t offset = length ? std::uint32_t(std::max(position, 0)) % length : 0;
    alSourcei(mALSource, AL_BYTE_OFFSET, ALint(offset));
    checkALError("Unable to set current position");
    play();
}

void QDAudioChannelOpenAL::cleanup()
{
    if (!mHasVoice)
    {
        return;
    }
    // Stopped first, because the buffer of a playing source cannot be changed. Unbinding also lets
    // the buffer be deleted later.
    alSourceStop(mALSource);
    alSourcei(mALSource, AL_BUFFER, 0);
    mHasVoice = false;
    mCurrentBufferp = nullptr;
}

bool QDAudioChannelOpenAL::isPlaying()
{
    if (!mHasVoice)
    {
        return false;
    }
    ALint state = AL_STOPPED;
    alGetSourcei(mALSource, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

// Finds the format and the samples by walking the chunks. out.pcm points into the caller's bytes
// and is not a copy, so they must stay alive while it is used. On failure out may be partly
// filled.
bool qdParseWav(const std::uint8_t* bytes, std::size_t size, QDWavData& out, std::string& reason)
{
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
    {
        reason = "not a RIFF WAVE file";
        return false;
    }
    bool have_format = false;
    std::size_t position = 12;
    // Chunks are walked only inside the file; every length is checked
    // against what is left before it is used.
    while (position + 8 <= size)
    {
        const std::uint8_t* chunk = bytes + position;
        const std::uint32_t length = le32(chunk + 4);
        // Cannot wrap below zero, as the loop condition guarantees that the 8 header bytes fit.
        const std::size_t left = size - position - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            // The fields read below end at byte 24 of the chunk: 8 of header plus 16 of format
            // data.
            if (length < 16 || length > left)
            {
                reason = "bad format chunk";
                return false;
            }
            if (le16(chunk + 8) != 1)
            {
                reason = "not PCM";
                return false;
            }
            out.channels = le16(chunk + 10);
            out.rate = le32(chunk + 12);
            out.bits = le16(chunk + 22);
            have_format = true;
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            if (!have_format)
            {
                reason = "data before format";
                return false;
            }
            if (length > left)
            {
                reason = "data chunk runs past the end of the file";
                return false;
            }
            out.pcm = chunk + 8;
            out.pcmSize = length;
            // The first data chunk ends the walk; whatever follows it is not looked at.
            break;
        }
        if (length > left)
        {
            reason = "chunk runs past the end of the file";
            return false;
        }
        // Chunks are padded to an even size, and the pad byte is not part of the length: a length
        // of 5 moves on by 8 + 5 + 1 = 14.
        position += 8 + std::size_t(length) + (length & 1);
    }
    if (!have_format || !out.pcm)
    {
        reason = "no format or data chunk";
        return false;
    }
    if (out.channels < 1 || out.channels > 2 || (out.bits != 8 && out.bits != 16) || out.rate < 1000 ||
        out.rate > 192000)
    {
        reason = "unsupported format";
        return false;
    }
    const std::size_t frame = std::size_t(out.channels) * (out.bits / 8);
    // Cuts off an incomplete last frame. For 16-bit stereo a frame is 4 bytes, so 1003 bytes
    // become 1000.
    out.pcmSize -= out.pcmSize % frame;
    if (!out.pcmSize)
    {
        reason = "no samples";
        return false;
    }
    return true;
}

QDAudioBufferOpenAL::~QDAudioBufferOpenAL()
{
    if (mALBuffer)
    {
        alDeleteBuffers(1, &mALBuffer);
    }
}

// Replaces the buffer's contents with the file's. The old OpenAL buffer is deleted first, so a
// failed load leaves this object empty rather than holding the previous sound.
bool QDAudioBufferOpenAL::loadWAV(const std::string& filename)
{
    if (filename.empty() || !gDirUtilp->fileExists(filename))
    {
        return false;
    }
    if (mALBuffer)
    {
        alDeleteBuffers(1, &mALBuffer);
        mALBuffer = 0;
    }

    std::string reason;
    std::vector<std::uint8_t> bytes;
    {
        // Opened at the end, so the position is the file size. It is checked against the limit
        // before any memory is reserved.
        std::ifstream in(filename, std::ios::binary | std::ios::ate);
        const std::streamoff size = in ? std::streamoff(in.tellg()) : std::streamoff(-1);
        if (size < 0)
        {
            reason = "cannot read the file";
        }
        else if (std::size_t(size) > MAX_FILE_SIZE)
        {
            reason = "file too large";
        }
        else
        {
            bytes.resize(std::size_t(size));
            in.seekg(0);
            in.read(reinterpret_cast<char*>(bytes.data()), size);
            if (!in)
            {
                reason = "cannot read the file";
            }
        }
    }

    QDWavData wav;
    if (reason.empty() && qdParseWav(bytes.data(), bytes.size(), wav, reason))
    {
        ALenum format = 0;
        if (wav.channels == 1)
        {
            format = wav.bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
        }
        else
        {
            format = wav.bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
        }
        alGetError();
        alGenBuffers(1, &mALBuffer);
        // OpenAL copies the samples, so the file's bytes can be freed on return.
        alBufferData(mALBuffer, format, wav.pcm, ALsizei(wav.pcmSize), ALsizei(wav.rate));
        const ALenum error = alGetError();
        if (error == AL_NO_ERROR)
        {
            return true;
        }
        const ALchar* text = alGetString(error);
        reason = text ? text : "OpenAL refused the data";
        alDeleteBuffers(1, &mALBuffer);
        mALBuffer = 0;
    }
    QD_LOG_WARN() << "Could not load data '" << filename << "': " << reason;
    // Decoded again later from the asset.
    QDFile::remove(filename, 0);
    return false;
}

// The length in bytes, not samples, which is the unit playSynced() needs for its byte offsets.
// Without a buffer it is 0.
std::uint32_t QDAudioBufferOpenAL::getLength()
{
    if (!mALBuffer)
    {
        return 0;
    }
    ALint size = 0;
    alGetBufferi(mALBuffer, AL_SIZE, &size);
    return std::uint32_t(std::max(size, 0));
}
