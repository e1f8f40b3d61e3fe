#ifndef QD_QDAUDIOENGINE_H
#define QD_QDAUDIOENGINE_H

#include "qdassetstorage.h"
#include "qdassettype.h"
#include "qdframetimer.h"
#include "qdsingleton.h"
#include "qduuid.h"
#include "qdvector3.h"
#include "qdvector3d.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QDAudioSource;
class QDAudioData;
class QDAudioChannel;
class QDAudioBuffer;
class QDListener;
class QDStreamingAudioInterface;

constexpr std::int32_t QD_MAX_AUDIO_CHANNELS = 30;
constexpr std::int32_t QD_MAX_AUDIO_BUFFERS = 40;
// A buffer unused for longer than this is freed.
constexpr float QD_AUDIO_BUFFER_IDLE_SECONDS = 30.f;
// Sounds are fetched with this asset type.
constexpr QDAssetType::EType QD_SOUND_ASSET_TYPE = QDAssetType::AT_SOUND;
// Wind at this speed or more plays at full gain.
constexpr float QD_WIND_GAIN_SATURATION = 20.f;

// Sound types select one of the engine's secondary gains.
enum ESoundType : std::int32_t
{
    AUDIO_TYPE_NONE = 0,
    AUDIO_TYPE_SFX = 1,
    AUDIO_TYPE_UI = 2,
    AUDIO_TYPE_AMBIENT = 3,
    AUDIO_TYPE_COUNT = 4
};

// One sound request, used to trigger and to defer sounds. An all-zero
// position means the sound has no place in the world.
struct SoundData
{
    SoundData(const QDUUID& audio_uuid, const QDUUID& owner_id, float gain, std::int32_t type,
              const QDVector3d& pos_global = QDVector3d())
        : audio_uuid(audio_uuid), owner_id(owner_id), gain(gain), type(type), pos_global(pos_global)
    {
    }

    QDUUID audio_uuid;
    QDUUID owner_id;
    float gain;
    std::int32_t type;
    QDVector3d pos_global;
};

// The one manager of every sound: sources, sound data per asset, the pools
// of channels and buffers, the listener, gains, mute, wind and the internet
// stream player. A back end supplies channels, buffers, the listener, wind
// and the output gain. Main thread only.
class QDAudioEngine
{
public:
    QDAudioEngine();
    // Frees the maps' nodes only; shutdown() must have run.
    virtual ~QDAudioEngine();
    QDAudioEngine(const QDAudioEngine&) = delete;
    QDAudioEngine& operator=(const QDAudioEngine&) = delete;

    virtual bool init(void* user_data, const std::string& app_title);
    virtual std::string getDriverName(bool verbose) = 0;
    virtual void shutdown();

    virtual void setListener(QDVector3 pos, QDVector3 vel, QDVector3 up, QDVector3 at);
    virtual void updateWind(QDVector3 direction, float camera_height_above_water) = 0;
    virtual void idle();
    virtual void updateChannels();
    virtual bool isWindEnabled() { return mEnableWind; }
    virtual void enableWind(bool state_b);
    virtual void setDopplerFactor(float factor);
    virtual float getDopplerFactor();
    virtual void setRolloffFactor(float factor);
    virtual float getRolloffFactor();
    virtual void setMaxWindGain(float gain) { mMaxWindGain = gain; }
    virtual QDVector3 getListenerPos();

    void triggerSound(const QDUUID& sound_id, const QDUUID& owner_id, float gain, std::int32_t type,
                      const QDVector3d& pos_global = QDVector3d());
    void triggerSound(SoundData& sound_data);
    bool preloadSound(const QDUUID& id);
    // Never null: made and kept when missing.
    QDAudioData* getAudioData(const QDUUID& audio_uuid);
    // The engine owns the source from then on.
    void addAudioSource(QDAudioSource* asp);
    void cleanupAudioSource(QDAudioSource* asp);
    QDAudioSource* findAudioSource(const QDUUID& source_id);
    bool hasDecodedFile(const QDUUID& uuid);
    std::string getDecodedFilename(const QDUUID& uuid);

    QDAudioChannel* getFreeChannel(float priority);
    QDAudioBuffer* getFreeBuffer();
    // Takes the buffer out of its slot and deletes it.
    void releaseBuffer(QDAudioBuffer* buffer);
    void startNextTransfer();
    static void assetCallback(const QDUUID& uuid, QDAssetType::EType type, void* user_data, std::int32_t result_code,
                              QDExtStat ext_status);

    void setMuted(bool muted);
    bool getMuted() const { return mMuted; }
    void setMasterGain(float gain);
    float getMasterGain() const { return mMasterGain; }
    void setSecondaryGain(std::int32_t type, float gain);
    // Gains of unknown sound types read as the sound effects' gain.
    float getSecondaryGain(std::int32_t type) const;
    float getInternalGain() const { return mInternalGain; }
    float getMaxWindGain() const { return mMaxWindGain; }

    static double mapWindVecToGain(QDVector3 wind_vec);
    static double mapWindVecToPitch(QDVector3 wind_vec);
    static double mapWindVecToPan(QDVector3 wind_vec);

    void startInternetStream(const std::string& url);
    void stopInternetStream();
    void pauseInternetStream(int pause);
    int isInternetStreamPlaying();
    void setInternetStreamGain(float vol);
    std::string getInternetStreamURL();
    QDStreamingAudioInterface* getStreamingAudioImpl() { return mStreamingAudioImpl; }
    // The old player is not deleted.
    void setStreamingAudioImpl(QDStreamingAudioInterface* impl) { mStreamingAudioImpl = impl; }

    // The priority of a source as the engine ranks it; stored in the source.
    float computePriority(QDAudioSource* source);

    QDListener* getListener() const { return mListenerp; }
    const QDUUID& getCurrentTransfer() const { return mCurrentTransfer; }
    QDAudioChannel* getChannel(std::int32_t slot) const { return mChannels[slot]; }
    QDAudioBuffer* getBuffer(std::int32_t slot) const { return mBuffers[slot]; }
    std::size_t getSourceCount() const { return mAllSources.size(); }

    // Loads the data's decoded file when there is one, or asks for the
    // decode when only the asset is here; whether the data can play.
    bool prepareBuffer(QDAudioData* adp, const QDUUID& audio_uuid = QDUUID());

protected:
    virtual QDAudioBuffer* createBuffer() = 0;
    virtual QDAudioChannel* createChannel() = 0;
    virtual bool initWind() = 0;
    virtual void cleanupWind() = 0;
    virtual void setInternalGain(float gain) = 0;
    // Must set mListenerp.
    virtual void allocateListener() = 0;

    virtual void setListenerPos(QDVector3 vec);
    virtual void setListenerVelocity(QDVector3 vec);
    virtual void orientListener(QDVector3 up, QDVector3 at);
    virtual void translateListener(QDVector3 vec);

    bool bufferHeldByChannel(const QDAudioBuffer* buffer) const;

    float mMaxWindGain = 1.f;
    QDListener* mListenerp = nullptr;
    bool mMuted = false;
    void* mUserData = nullptr;
    bool mEnableWind = false;
    QDUUID mCurrentTransfer;

    std::map<QDUUID, QDAudioSource*> mAllSources;
    std::map<QDUUID, QDAudioData*> mAllData;
    QDAudioChannel* mChannels[QD_MAX_AUDIO_CHANNELS] = {};
    QDAudioBuffer* mBuffers[QD_MAX_AUDIO_BUFFERS] = {};

    float mMasterGain = 1.f;
    // The gain last handed to setInternalGain; -1 so that the first change
    // always reaches the back end.
    float mInternalGain = -1.f;
    float mSecondaryGain[AUDIO_TYPE_COUNT] = {1.f, 1.f, 1.f, 1.f};

    QDFrameTimer mWindUpdateTimer;

private:
    QDStreamingAudioInterface* mStreamingAudioImpl = nullptr;
};

// One sound emitter: the sound it plays now, at most one queued next sound,
// sounds to preload, its gain, priority, position and play flags, and the
// channel it plays on.
class QDAudioSource
{
public:
    QDAudioSource(const QDUUID& id, const QDUUID& owner_id, float gain, std::int32_t type = AUDIO_TYPE_SFX);
    virtual ~QDAudioSource();

    virtual void update();
    virtual void setGain(float gain);

    bool play(const QDUUID& audio_id);
    void stop();
    bool setupChannel();
    bool isDone() const;
    void addAudioData(QDAudioData* adp, bool set_current = true);
    bool hasPendingPreloads() const;

    QDAudioData* getCurrentData() const { return mCurrentDatap; }
    QDAudioData* getQueuedData() const { return mQueuedDatap; }
    QDAudioBuffer* getCurrentBuffer() const;
    QDAudioChannel* getChannel() const { return mChannelp; }
    void setChannel(QDAudioChannel* channelp) { mChannelp = channelp; }

    const QDUUID& getID() const { return mID; }
    const QDUUID& getOwnerID() const { return mOwnerID; }
    float getPriority() const { return mPriority; }
    void setPriority(float priority) { mPriority = priority; }
    float getGain() const { return mGain; }
    std::int32_t getType() const { return mType; }

    bool isMuted() const { return mSourceMuted; }
    void setMuted(bool muted) { mSourceMuted = muted; }
    bool isAmbient() const { return mAmbient; }
    void setAmbient(bool ambient) { mAmbient = ambient; }
    bool isLoop() const { return mLoop; }
    void setLoop(bool loop) { mLoop = loop; }
    bool isSyncMaster() const { return mSyncMaster; }
    void setSyncMaster(bool master) { mSyncMaster = master; }
    bool isSyncSlave() const { return mSyncSlave; }
    void setSyncSlave(bool slave) { mSyncSlave = slave; }
    bool isQueueSounds() const { return mQueueSounds; }
    void setQueueSounds(bool queue) { mQueueSounds = queue; }
    bool getPlayedOnce() const { return mPlayedOnce; }
    void setPlayedOnce(bool played_once) { mPlayedOnce = played_once; }
    bool isCorrupted() const { return mCorrupted; }

    const QDVector3d& getPositionGlobal() const { return mPositionGlobal; }
    void setPositionGlobal(const QDVector3d& position) { mPositionGlobal = position; }
    const QDVector3& getVelocity() const { return mVelocity; }
    void setVelocity(const QDVector3& velocity) { mVelocity = velocity; }

    // Restarts the source's age; the queue pass does it when it makes a
    // queued sound current.
    void resetAge() { mAgeTimer.reset(); }
    float getAge() const { return mAgeTimer.getElapsedTimeF32(); }

    // The queued sound becomes the current one.
    void takeQueuedData()
    {
        mCurrentDatap = mQueuedDatap;
        mQueuedDatap = nullptr;
    }

protected:
    QDUUID mID;
    QDUUID mOwnerID;
    float mPriority = 0.f;
    float mGain;
    bool mSourceMuted = false;
    bool mAmbient = false;
    bool mLoop = false;
    bool mSyncMaster = false;
    bool mSyncSlave = false;
    bool mQueueSounds = false;
    bool mPlayedOnce = false;
    bool mCorrupted = false;
    std::int32_t mType;
    QDVector3d mPositionGlobal;
    QDVector3 mVelocity;

    QDAudioChannel* mChannelp = nullptr;
    QDAudioData* mCurrentDatap = nullptr;
    QDAudioData* mQueuedDatap = nullptr;

public:
    std::map<QDUUID, QDAudioData*> mPreloadMap;

protected:
    QDFrameTimer mAgeTimer;
};

// One sound asset: how far it has come (fetched, decoded, loaded) and which
// buffer holds it. Shared by every source that plays it.
class QDAudioData
{
public:
    explicit QDAudioData(const QDUUID& uuid);

    // Loads the decoded file into a free buffer; the outcome shows in
    // hasLoadFailed() and getBuffer().
    bool load();

    const QDUUID& getID() const { return mID; }
    QDAudioBuffer* getBuffer() const { return mBufferp; }
    void setBuffer(QDAudioBuffer* bufferp) { mBufferp = bufferp; }

    bool hasLocalData() const { return mHasLocalData; }
    bool hasDecodedData() const { return mHasDecodedData; }
    bool hasCompletedDecode() const { return mHasCompletedDecode; }
    bool hasDecodeFailed() const { return mHasDecodeFailed; }
    bool hasLoadFailed() const { return mHasLoadFailed; }

    void setHasLocalData(bool v) { mHasLocalData = v; }
    void setHasDecodedData(bool v) { mHasDecodedData = v; }
    void setHasCompletedDecode(bool v) { mHasCompletedDecode = v; }
    void setHasDecodeFailed(bool v) { mHasDecodeFailed = v; }
    void setLoadFailed(bool v) { mHasLoadFailed = v; }

private:
    QDUUID mID;
    QDAudioBuffer* mBufferp = nullptr;
    bool mHasLocalData = false;
    bool mHasDecodedData = false;
    bool mHasCompletedDecode = false;
    bool mHasDecodeFailed = false;
    bool mHasLoadFailed = false;
};

// One playback voice of the engine's pool; the back end does the playing.
class QDAudioChannel
{
public:
    QDAudioChannel() = default;
    virtual ~QDAudioChannel();
    QDAudioChannel(const QDAudioChannel&) = delete;
    QDAudioChannel& operator=(const QDAudioChannel&) = delete;

    virtual void setSource(QDAudioSource* sourcep);
    virtual void play() = 0;
    virtual void playSynced(QDAudioChannel* channelp) = 0;
    // Stops playing and releases the back end's voice.
    virtual void cleanup() = 0;
    virtual bool isPlaying() = 0;
    // True when the source's buffer changed and the back end must set up its
    // voice for it.
    virtual bool updateBuffer();
    virtual void update3DPosition() = 0;
    virtual void updateLoop() = 0;

    QDAudioSource* getSource() const { return mCurrentSourcep; }
    QDAudioBuffer* getBuffer() const { return mCurrentBufferp; }
    bool isWaiting() const { return mWaiting; }
    void setWaiting(bool waiting) { mWaiting = waiting; }
    bool hasLoopedThisFrame() const { return mLoopedThisFrame; }
    void setLoopedThisFrame(bool looped) { mLoopedThisFrame = looped; }
    float getSecondaryGain() const { return mSecondaryGain; }

protected:
    QDAudioSource* mCurrentSourcep = nullptr;
    QDAudioBuffer* mCurrentBufferp = nullptr;
    bool mLoopedThisFrame = false;
    bool mWaiting = false;
    float mSecondaryGain = 1.f;
};

// One loaded sound of the engine's pool of buffers.
class QDAudioBuffer
{
public:
    QDAudioBuffer() = default;
    virtual ~QDAudioBuffer() = default;
    QDAudioBuffer(const QDAudioBuffer&) = delete;
    QDAudioBuffer& operator=(const QDAudioBuffer&) = delete;

    virtual bool loadWAV(const std::string& filename) = 0;
    // The length in bytes of the sound's samples.
    virtual std::uint32_t getLength() = 0;

    bool mInUse = false;
    QDAudioData* mAudioDatap = nullptr;
    QDFrameTimer mLastUseTimer;
};

// User-interface sounds recorded to be played later, last in first out.
class QDDeferredSounds : public QDSingleton<QDDeferredSounds>
{
    QDSINGLETON_EMPTY_CTOR(QDDeferredSounds);

public:
    void deferSound(SoundData& sound);
    void playdeferredSounds();
    std::size_t size() const { return soundVector.size(); }

private:
    std::vector<SoundData> soundVector;
};

extern QDAudioEngine* gAudiop;

#endif
