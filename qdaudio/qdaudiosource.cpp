/*
 * Decides what each sound source plays and when it is finished, and links it to its data, buffer
 * and channel. play() looks up the data through the global engine, makes it current or queues it,
 * has its buffer prepared and then takes a channel. The channel reads the source's current buffer
 * in updateBuffer() and tracks buffer changes there. Source and channel point at each other, so
 * whichever goes first has to clear the other's pointer. The engine may be absent, and the methods
 * that need it check for that.
 */
#include "qdaudioengine.h"

#include "qdaudiodecodemgr.h"
#include "qderror.h"

#include <algorithm>

namespace
{

// Muted sources that never got a channel end sooner.
constexpr float UNPLAYED_MUTED_LIFETIME = 11.f;
// Seconds since the source was created or last given a sound to play. It also ends a source whose
// channel has fallen silent.
constexpr float UNPLAYED_LIFETIME = 15.f;
constexpr float PLAYING_LIFETIME = 60.f;

// A failed decode no longer counts as pending; otherwise one bad preload would keep isDone() from
// ever letting the source end.
bool stillPreloading(const QDAudioData* adp)
{
    return adp && !adp->hasDecodedData() && !adp->hasDecodeFailed();
}

} // namespace

QDAudioSource::QDAudioSource(const QDUUID& id, const QDUUID& owner_id, float gain, std::int32_t type)
    : mID(id), mOwnerID(owner_id), mGain(gain), mType(type)
{
    mAgeTimer.start();
}

QDAudioSource::~QDAudioSource()
{
    if (mChannelp)
    {
        // Stops the voice and clears the channel's pointer to this source, which would otherwise
        // dangle.
        mChannelp->setSource(nullptr);
        mChannelp = nullptr;
    }
}

void QDAudioSource::setGain(float gain)
{
    mGain = gain < 0.f ? 0.f : std::min(gain, 1.f);
}

QDAudioBuffer* QDAudioSource::getCurrentBuffer() const
{
    return mCurrentDatap ? mCurrentDatap->getBuffer() : nullptr;
}

// Moves the current sound along while it has no buffer: loads it once decoded, or gives the source
// up if decoding failed. A failed load is not retried here.
void QDAudioSource::update()
{
    if (mCorrupted)
    {
        return;
    }
    QDAudioData* adp = getCurrentData();
    if (!adp || adp->getBuffer())
    {
        return;
    }
    if (adp->hasDecodedData() && !adp->hasLoadFailed())
    {
        adp->load();
    }
    else if (adp->hasCompletedDecode() && adp->hasDecodeFailed())
    {
        QD_LOG_WARN() << "Marking QDAudioSource corrupted for " << adp->getID();
        mCorrupted = true;
    }
}

bool QDAudioSource::hasPendingPreloads() const
{
    return std::any_of(mPreloadMap.begin(), mPreloadMap.end(),
                       [](const auto& entry) { return stillPreloading(entry.second); });
}

// The order of the tests matters. A corrupted source is done even if it loops, while a looping one
// is otherwise never done, and pending or queued sounds hold off the age limits. At 12 seconds
// without a channel, a muted source is done (limit 11), but an unmuted one (limit 15) only if it
// has already played.
bool QDAudioSource::isDone() const
{
    if (mCorrupted)
    {
        return true;
    }
    if (mLoop)
    {
        return false;
    }
    if (hasPendingPreloads() || mQueuedDatap)
    {
        return false;
    }
    const float age = mAgeTimer.getElapsedTimeF32();
    if (!mChannelp)
    {
        if (age > (mSourceMuted ? UNPLAYED_MUTED_LIFETIME : UNPLAYED_LIFETIME))
        {
            return true;
        }
        return mPlayedOnce;
    }
    if (mChannelp->isPlaying())
    {
        return age > PLAYING_LIFETIME;
    }
    if (age > UNPLAYED_LIFETIME)
    {
        return true;
    }
    return mPlayedOnce;
}

bool QDAudioSource::play(const QDUUID& audio_uuid)
{
    // A null id means stop: the channel is given up. A muted source keeps its current data here,
    // which is why stop() clears it separately.
    if (audio_uuid.isNull())
    {
        if (mChannelp)
        {
            mChannelp->setSource(nullptr);
            mChannelp = nullptr;
            if (!mSourceMuted)
            {
                mCurrentDatap = nullptr;
            }
        }
        return false;
    }

    mAgeTimer.reset();
    if (!gAudiop)
    {
        QD_LOG_WARN("AudioEngine") << "QDAudioEngine instance doesn't exist!";
        return false;
    }
    QDAudioData* adp = gAudiop->getAudioData(audio_uuid);
    addAudioData(adp, true);
    // The data is registered before this point, so a muted source still gets its sound fetched but
    // takes no channel.
    if (mSourceMuted)
    {
        return false;
    }
    if (!gAudiop->prepareBuffer(adp, audio_uuid))
    {
        return false;
    }
    if (!setupChannel())
    {
        return false;
    }
    if (mSyncSlave)
    {
        // A slave is not started here, only marked as waiting, so that it can be started in step
        // with its master.
        mChannelp->setWaiting(true);
    }
    else
    {
        mChannelp->play();
    }
    return true;
}

void QDAudioSource::stop()
{
    play(QDUUID());
    mCurrentDatap = nullptr;
}

// Keeps a channel the source already has; otherwise asks the engine for one by priority, which may
// yield none. It binds the sound but does not start it.
bool QDAudioSource::setupChannel()
{
    QDAudioData* adp = getCurrentData();
    if (!adp || !adp->getBuffer())
    {
        return false;
    }
    if (!gAudiop)
    {
        QD_LOG_WARN("AudioEngine") << "QDAudioEngine instance doesn't exist!";
        return false;
    }
    if (!mChannelp)
    {
        mChannelp = gAudiop->getFreeChannel(gAudiop->computePriority(this));
        if (!mChannelp)
        {
            return false;
        }
    }
    mChannelp->setSource(this);
    return true;
}

// Without set_current the data is only noted as a preload, and adp must not be null. Otherwise it
// becomes the current sound, or is queued behind the current one if the source queues sounds.
void QDAudioSource::addAudioData(QDAudioData* adp, bool set_current)
{
    if (!gAudiop)
    {
        QD_LOG_WARN("AudioEngine") << "QDAudioEngine instance doesn't exist!";
        return;
    }
    if (!set_current)
    {
        mPreloadMap[adp->getID()] = adp;
        gAudiop->startNextTransfer();
        return;
    }
    if (mCurrentDatap)
    {
        if (mQueueSounds)
        {
            // There is one queue slot, so a further sound is dropped while it is taken. A looping
            // sound is not queued behind itself.
            if (mQueuedDatap || (adp == mCurrentDatap && mLoop))
            {
                return;
            }
            mQueuedDatap = adp;
            gAudiop->startNextTransfer();
            return;
        }
        if (adp == mCurrentDatap)
        {
            return;
        }
    }
    mCurrentDatap = adp;
    // A source that already has a channel switches over at once, binding the new buffer before
    // playing.
    if (mChannelp)
    {
        mChannelp->updateBuffer();
        mChannelp->play();
    }
    gAudiop->startNextTransfer();
}

QDAudioData::QDAudioData(const QDUUID& uuid) : mID(uuid)
{
    if (uuid.isNull())
    {
        return;
    }
    if (!gAudiop)
    {
        QD_LOG_WARN("AudioEngine") << "QDAudioEngine instance doesn't exist!";
        return;
    }
    // A decoded file on disk means both fetching and decoding can be skipped. With only the asset
    // stored locally, decoding is still to be done.
    if (gAudiop->hasDecodedFile(uuid))
    {
        mHasLocalData = true;
        mHasDecodedData = true;
        mHasCompletedDecode = true;
    }
    else if (gAssetStorage && gAssetStorage->hasLocalAsset(uuid, QD_SOUND_ASSET_TYPE))
    {
        mHasLocalData = true;
    }
}

// Borrows a buffer from the engine and fills it from the decoded file. On failure the buffer goes
// back to the engine and mHasLoadFailed keeps QDAudioSource::update() from trying again.
bool QDAudioData::load()
{
    if (mBufferp)
    {
        QD_LOG_INFO() << "Already have a buffer for this sound, don't bother loading!";
        mHasLoadFailed = false;
        return true;
    }
    if (!gAudiop)
    {
        QD_LOG_WARN("AudioEngine") << "QDAudioEngine instance doesn't exist!";
        mHasLoadFailed = true;
        return false;
    }
    mBufferp = gAudiop->getFreeBuffer();
    if (!mBufferp)
    {
        QD_LOG_INFO() << "Not able to allocate a new audio buffer, aborting.";
        mHasLoadFailed = true;
        return false;
    }
    const bool ok = mBufferp->loadWAV(gAudiop->getDecodedFilename(mID));
    mHasLoadFailed = !ok;
    if (ok)
    {
        mBufferp->mAudioDatap = this;
        return true;
    }
    gAudiop->releaseBuffer(mBufferp);
    mBufferp = nullptr;
    return false;
}

QDAudioChannel::~QDAudioChannel()
{
    // The source may have moved to another channel since, and that link must not be cut.
    if (mCurrentSourcep && mCurrentSourcep->getChannel() == this)
    {
        mCurrentSourcep->setChannel(nullptr);
    }
    mCurrentBufferp = nullptr;
}

void QDAudioChannel::setSource(QDAudioSource* sourcep)
{
    if (!sourcep)
    {
        // Resets only the channel's side; the caller clears the source's pointer to the channel.
        cleanup();
        mCurrentSourcep = nullptr;
        mWaiting = false;
        return;
    }
    QD_LOG_DEBUG("AudioEngine") << "( id: " << sourcep->getID() << ")";
    mCurrentSourcep = sourcep;
    // Comes before the positioning, which needs a bound buffer to act on.
    updateBuffer();
    update3DPosition();
}

// Returns true only when a different, non-null buffer was taken over, which tells an override that
// it has to bind it. False covers the unchanged case as well as failures.
bool QDAudioChannel::updateBuffer()
{
    if (!gAudiop)
    {
        QD_LOG_WARN("AudioEngine") << "QDAudioEngine instance doesn't exist!";
        return false;
    }
    if (!mCurrentSourcep)
    {
        return false;
    }
    mSecondaryGain = gAudiop->getSecondaryGain(mCurrentSourcep->getType());
    QDAudioBuffer* bufferp = mCurrentSourcep->getCurrentBuffer();
    if (bufferp != mCurrentBufferp)
    {
        // Has to precede the assignment, because an override of cleanup() may set mCurrentBufferp
        // to null.
        cleanup();
        mCurrentBufferp = bufferp;
        if (bufferp)
        {
            bufferp->mLastUseTimer.reset();
            bufferp->mInUse = true;
            return true;
        }
        return false;
    }
    if (mCurrentBufferp)
    {
        // Refreshed even when nothing changed, so a buffer that is still assigned does not look
        // idle.
        mCurrentBufferp->mLastUseTimer.reset();
        mCurrentBufferp->mInUse = true;
    }
    return false;
}
