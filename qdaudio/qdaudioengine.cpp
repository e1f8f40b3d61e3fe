/*
 * Owns the sources, sound data, channels and buffers, and decides in idle() what is heard. A
 * trigger creates a source; each idle pass ranks the sources, gives the best one waiting a
 * channel, moves queued data into play, starts synced sources with their master and frees buffers
 * long unused. Missing assets are fetched one at a time: startNextTransfer picks one,
 * assetCallback records the outcome, asks for the decode and starts the next. Sources, data,
 * channels and buffers refer to each other by plain pointers, so whoever deletes one must see that
 * the pointers to it are cleared.
 */
#include "qdaudioengine.h"

#include "qdaudiodecodemgr.h"
#include "qddir.h"
#include "qderror.h"
#include "qdlistener.h"
#include "qdstreamingaudio.h"

#include <algorithm>
#include <cmath>

QDAudioEngine* gAudiop = nullptr;

namespace
{

// Single-precision pi widened, as the wind mappings take it.
constexpr double WIND_PI = double(3.1415927f);
constexpr float WIND_ZERO_LENGTH = 1e-7f;
// Channels whose source ranks at or above this are never taken over.
constexpr float CHANNEL_PRIORITY_SENTINEL = 10000.f;

bool wantsFetch(const QDAudioData* adp)
{
    // Data that failed is not asked for again, so an asset that cannot be had does not block the
    // others by being picked each time.
    return adp && !adp->hasLocalData() && !adp->hasDecodeFailed();
}

QDAudioData* currentToFetch(QDAudioSource* source)
{
    QDAudioData* adp = source->getCurrentData();
    return wantsFetch(adp) ? adp : nullptr;
}

QDAudioData* queuedToFetch(QDAudioSource* source)
{
    QDAudioData* adp = source->getQueuedData();
    return wantsFetch(adp) ? adp : nullptr;
}

// Among a playing source's preloads the last one wanted is taken.
QDAudioData* lastPreloadToFetch(QDAudioSource* source)
{
    QDAudioData* found = nullptr;
    for (auto& [id, adp] : source->mPreloadMap)
    {
        if (wantsFetch(adp))
        {
            found = adp;
        }
    }
    return found;
}

// Any source's data still to fetch: its current, else its queued, else its
// first preload wanted.
QDAudioData* anyToFetch(QDAudioSource* source)
{
    if (QDAudioData* adp = currentToFetch(source))
    {
        return adp;
    }
    if (QDAudioData* adp = queuedToFetch(source))
    {
        return adp;
    }
    for (auto& [id, adp] : source->mPreloadMap)
    {
        if (wantsFetch(adp))
        {
            return adp;
        }
    }
    return nullptr;
}

// The id of the data that pick finds on the highest-ranked source that has
// any, or null. Sources that rank alike go to the first.
template <typename Range, typename SourceOf, typename Pick>
QDUUID highestRankedToFetch(const Range& range, SourceOf source_of, Pick pick)
{
    QDAudioData* found = nullptr;
    float max_pri = -1.f;
    for (const auto& entry : range)
    {
        QDAudioSource* source = source_of(entry);
        // The rank is tested before pick, and max_pri rises only when pick finds something, so a
        // high source with nothing to fetch does not hide a lower one.
        if (!source || source->getPriority() <= max_pri)
        {
            continue;
        }
        if (QDAudioData* adp = pick(source))
        {
            found = adp;
            max_pri = source->getPriority();
        }
    }
    return found ? found->getID() : QDUUID::null;
}

QDVector3 windUnit(const QDVector3& wind_vec)
{
    const float len = wind_vec.length();
    // The wind comes from the simulator: a vector that is not finite is
    // taken as calm, so that no NaN reaches the synthesiser's filter.
    if (len > WIND_ZERO_LENGTH && std::isfinite(len))
    {
        return QDVector3(wind_vec.mV[VX] / len, wind_vec.mV[VY] / len, wind_vec.mV[VZ] / len);
    }
    return QDVector3();
}

// The angle from +x, as a share of pi; rounding may leave the cosine just
// outside [-1, 1].
double windAngle(const QDVector3& norm)
{
    // Towards +x gives 0, across it 0.5 and towards -x 1. The zero vector that stands for calm has
    // a cosine of 0 and also gives 0.5.
    return double(std::acos(std::clamp(norm.mV[VX], -1.f, 1.f))) / WIND_PI;
}

} // namespace

QDAudioEngine::QDAudioEngine()
{
    mWindUpdateTimer.start();
}

QDAudioEngine::~QDAudioEngine() = default;

bool QDAudioEngine::init(void* user_data, const std::string&)
{
    mMaxWindGain = 1.f;
    mListenerp = nullptr;
    mMuted = false;
    mEnableWind = false;
    // The pointers are overwritten, not freed: init must run before any channel or buffer exists,
    // or after shutdown().
    std::fill(std::begin(mChannels), std::end(mChannels), nullptr);
    std::fill(std::begin(mBuffers), std::end(mBuffers), nullptr);
    mMasterGain = 1.f;
    // No real gain is negative, so the first setMasterGain or mute passes the comparison and
    // reaches setInternalGain.
    mInternalGain = -1.f;
    std::fill(std::begin(mSecondaryGain), std::end(mSecondaryGain), 1.f);
    mStreamingAudioImpl = nullptr;
    mUserData = user_data;
    allocateListener();
    QD_LOG_INFO("AudioEngine") << "QDAudioEngine::init() AudioEngine successfully initialized";
    return true;
}

void QDAudioEngine::shutdown()
{
    cleanupWind();
    for (auto& [id, source] : mAllSources)
    {
        delete source;
    }
    mAllSources.clear();
    for (auto& [id, data] : mAllData)
    {
        delete data;
    }
    mAllData.clear();
    for (QDAudioChannel*& channel : mChannels)
    {
        delete channel;
        channel = nullptr;
    }
    for (QDAudioBuffer*& buffer : mBuffers)
    {
        delete buffer;
        buffer = nullptr;
    }
}

// Ambient sounds rank 1 and muted ones 0; others fall off with the square of the distance. A gain
// of 1 ranks 0.01 at distance 10, and within distance 1 the divisor stays 1, so the rank does not
// exceed the gain. The result is also stored in the source for the later choices of channel and
// transfer.
float QDAudioEngine::computePriority(QDAudioSource* source)
{
    float priority;
    if (source->isAmbient())
    {
        priority = 1.f;
    }
    else if (source->isMuted())
    {
        priority = 0.f;
    }
    else
    {
        const QDVector3 delta = QDVector3(source->getPositionGlobal()) - getListenerPos();
        priority = source->getGain() / std::max(1.f, delta.lengthSquared());
    }
    source->setPriority(priority);
    return priority;
}

// Moves the data one step towards a buffer: loads a decoded file, or asks for a decode when just
// the asset is there. True does not promise a buffer, merely that nothing has to be fetched; with
// a null id no decode is requested.
bool QDAudioEngine::prepareBuffer(QDAudioData* adp, const QDUUID& audio_uuid)
{
    if (adp->getBuffer())
    {
        return true;
    }
    if (adp->hasDecodedData())
    {
        adp->load();
        return true;
    }
    if (adp->hasLocalData())
    {
        if (audio_uuid.notNull())
        {
            QDAudioDecodeMgr::getInstance()->addDecodeRequest(audio_uuid);
        }
        return true;
    }
    return false;
}

void QDAudioEngine::idle()
{
    // The marks are renewed on each pass; a buffer that nothing marks again becomes a candidate
    // for the cleanup further down.
    for (QDAudioBuffer* buffer : mBuffers)
    {
        if (buffer)
        {
            buffer->mInUse = false;
        }
    }

    QDAudioSource* best = nullptr;
    float best_priority = -1.f;
    for (auto it = mAllSources.begin(); it != mAllSources.end();)
    {
        QDAudioSource* source = it->second;
        source->update();
        const float priority = computePriority(source);
        if (source->isDone())
        {
            delete source;
            it = mAllSources.erase(it);
            continue;
        }
        ++it;
        if (source->isMuted() || source->getChannel())
        {
            continue;
        }
        QDAudioData* adp = source->getCurrentData();
        // Only sources whose sound is already in a buffer compete, and one of them at most gets a
        // channel here in a pass; the others wait for later ones.
        if (adp && adp->getBuffer() && priority > best_priority)
        {
            best = source;
            best_priority = priority;
        }
    }

    if (best)
    {
        QDAudioChannel* channel = getFreeChannel(best_priority);
        if (channel)
        {
            best->setChannel(channel);
            channel->setSource(best);
            if (best->isSyncSlave())
            {
                // A slave gets its channel but stays silent until the sync step below starts it;
                // the waiting mark keeps getFreeChannel from treating the channel as idle.
                channel->setWaiting(true);
            }
            else
            {
                channel->setWaiting(false);
                channel->play();
            }
        }
    }

    updateChannels();

    for (auto& [id, source] : mAllSources)
    {
        if (!source->getQueuedData() || source->isMuted())
        {
            continue;
        }
        QDAudioChannel* channel = source->getChannel();
        if (!channel)
        {
            source->takeQueuedData();
            source->resetAge();
            prepareBuffer(source->getCurrentData());
            source->setupChannel();
            channel = source->getChannel();
            if (channel)
            {
                channel->updateBuffer();
                channel->play();
            }
        }
        else if (channel->isPlaying())
        {
            // A playing loop is switched at its seam, not in the middle. A sound that plays but
            // does not loop keeps its queue until it ends and the branch below takes over.
            if (source->isLoop() && channel->hasLoopedThisFrame())
            {
                source->takeQueuedData();
                source->setupChannel();
                channel->play();
            }
        }
        else
        {
            source->takeQueuedData();
            source->resetAge();
            prepareBuffer(source->getCurrentData());
            source->setupChannel();
            channel->updateBuffer();
            channel->play();
        }
    }

    updateChannels();

    QDAudioSource* sync_master = nullptr;
    float max_priority = -1.f;
    for (auto& [id, source] : mAllSources)
    {
        if (!source->isMuted() && source->isSyncMaster() && source->getPriority() > max_priority)
        {
            sync_master = source;
            max_priority = source->getPriority();
        }
    }
    // Slaves start just when the master begins a new round, which lines the loops up.
    if (sync_master && sync_master->getChannel() && sync_master->getChannel()->hasLoopedThisFrame())
    {
        QDAudioChannel* master_channel = sync_master->getChannel();
        for (auto& [id, source] : mAllSources)
        {
            QDAudioChannel* channel = source->getChannel();
            if (source->isSyncSlave() && channel && !channel->isPlaying())
            {
                channel->playSynced(master_channel);
                channel->setWaiting(false);
            }
        }
    }

    if (mListenerp)
    {
        mListenerp->commitDeferredChanges();
    }

    for (QDAudioBuffer*& buffer : mBuffers)
    {
        // Three conditions protect a buffer from being freed: a mark from this pass, a channel
        // holding it, and recent use.
        if (buffer && !buffer->mInUse && !bufferHeldByChannel(buffer) &&
            buffer->mLastUseTimer.getElapsedTimeF32() > QD_AUDIO_BUFFER_IDLE_SECONDS)
        {
            if (buffer->mAudioDatap)
            {
                // The data must forget the buffer first; otherwise prepareBuffer would go on
                // reporting the freed one as ready.
                buffer->mAudioDatap->setBuffer(nullptr);
            }
            delete buffer;
            buffer = nullptr;
        }
    }

    for (QDAudioChannel* channel : mChannels)
    {
        if (channel)
        {
            // Cleared at the end, since the queue and sync steps above still read it.
            channel->setLoopedThisFrame(false);
        }
    }

    QDAudioDecodeMgr::getInstance()->processQueue();
    startNextTransfer();

    if (mStreamingAudioImpl)
    {
        mStreamingAudioImpl->update();
    }
}

void QDAudioEngine::updateChannels()
{
    for (QDAudioChannel* channel : mChannels)
    {
        if (channel)
        {
            channel->updateBuffer();
            channel->update3DPosition();
            channel->updateLoop();
        }
    }
}

bool QDAudioEngine::bufferHeldByChannel(const QDAudioBuffer* buffer) const
{
    for (const QDAudioChannel* channel : mChannels)
    {
        if (channel && channel->getBuffer() == buffer)
        {
            return true;
        }
    }
    return false;
}

// Looks first for an empty slot or a channel neither playing nor waiting, and failing that for the
// lowest-ranked source to displace. The former source is told that it has no channel, and the
// caller has to link the new one in both directions.
QDAudioChannel* QDAudioEngine::getFreeChannel(float priority)
{
    for (QDAudioChannel*& channel : mChannels)
    {
        if (!channel)
        {
            channel = createChannel();
            return channel;
        }
        if (channel->isPlaying() || channel->isWaiting())
        {
            continue;
        }
        channel->cleanup();
        if (channel->getSource())
        {
            channel->getSource()->setChannel(nullptr);
        }
        return channel;
    }

    QDAudioChannel* candidate = nullptr;
    float min_priority = CHANNEL_PRIORITY_SENTINEL;
    for (QDAudioChannel* channel : mChannels)
    {
        QDAudioSource* source = channel->getSource();
        if (source && source->getPriority() < min_priority)
        {
            candidate = channel;
            min_priority = source->getPriority();
        }
    }
    // An equal rank is enough to take over: with 0.01 as the lowest, a request at 0.01 gets the
    // channel and one at 0.005 gets null.
    if (!candidate || min_priority > priority)
    {
        return nullptr;
    }
    candidate->cleanup();
    if (candidate->getSource())
    {
        candidate->getSource()->setChannel(nullptr);
    }
    return candidate;
}

// Null means that every buffer is in use, which callers must expect.
QDAudioBuffer* QDAudioEngine::getFreeBuffer()
{
    for (QDAudioBuffer*& buffer : mBuffers)
    {
        if (!buffer)
        {
            buffer = createBuffer();
            return buffer;
        }
    }

    // A buffer that a channel still holds counts as in use even while the
    // marks are being renewed, so that no channel is left with a freed one.
    std::int32_t taken = -1;
    float max_age = -1.f;
    for (std::int32_t i = 0; i < QD_MAX_AUDIO_BUFFERS; ++i)
    {
        QDAudioBuffer* buffer = mBuffers[i];
        if (buffer->mInUse || bufferHeldByChannel(buffer))
        {
            continue;
        }
        const float age = buffer->mLastUseTimer.getElapsedTimeF32();
        if (age > max_age)
        {
            max_age = age;
            taken = i;
        }
    }
    if (taken < 0)
    {
        return nullptr;
    }
    QD_LOG_DEBUG() << "Taking over unused buffer " << taken;
    QDAudioBuffer*& slot = mBuffers[taken];
    if (slot->mAudioDatap)
    {
        slot->mAudioDatap->setBuffer(nullptr);
    }
    delete slot;
    slot = createBuffer();
    return slot;
}

// Empties the slot before deleting, so that getFreeBuffer can use it again. The sound data's own
// pointer to the buffer is for the caller to clear.
void QDAudioEngine::releaseBuffer(QDAudioBuffer* buffer)
{
    for (QDAudioBuffer*& slot : mBuffers)
    {
        if (slot == buffer)
        {
            slot = nullptr;
        }
    }
    delete buffer;
}

void QDAudioEngine::startNextTransfer()
{
    // One transfer runs at a time; while muted no new one is started.
    if (mCurrentTransfer.notNull() || mMuted)
    {
        return;
    }

    const auto playing = [](QDAudioChannel* channel) { return channel ? channel->getSource() : nullptr; };
    const auto any = [](const auto& entry) { return entry.second; };
    // What plays now comes first, then what is queued to play, then
    // preloads, then anything any source is waiting for.
    QDUUID asset_id = highestRankedToFetch(mChannels, playing, currentToFetch);
    if (asset_id.isNull())
    {
        asset_id = highestRankedToFetch(mChannels, playing, queuedToFetch);
    }
    if (asset_id.isNull())
    {
        asset_id = highestRankedToFetch(mChannels, playing, lastPreloadToFetch);
    }
    if (asset_id.isNull())
    {
        // Reaches sources without a channel, which the three searches above cannot see.
        asset_id = highestRankedToFetch(mAllSources, any, anyToFetch);
    }

    if (asset_id.notNull() && gAssetStorage)
    {
        QD_LOG_INFO() << "Getting asset data for: " << asset_id;
        // Noted before the request, so that a callback made during the call can already clear it;
        // noted afterwards, it could stay set and block all later transfers.
        mCurrentTransfer = asset_id;
        gAssetStorage->getAssetData(asset_id, QD_SOUND_ASSET_TYPE, &QDAudioEngine::assetCallback, nullptr, false);
    }
}

void QDAudioEngine::assetCallback(const QDUUID& uuid, QDAssetType::EType, void*, std::int32_t result_code,
                                  QDExtStat)
{
    if (!gAudiop)
    {
        QD_LOG_WARN("AudioEngine") << "QDAudioEngine instance doesn't exist!";
        return;
    }
    // getAudioData creates a missing entry, so the result is not null even when nobody holds the
    // sound any more.
    QDAudioData* adp = gAudiop->getAudioData(uuid);
    if (result_code)
    {
        QD_LOG_INFO() << "Boom, error in audio file transfer: " << QDAssetStorage::getErrorString(result_code) << " ("
                      << result_code << ")";
        adp->setHasLocalData(false);
        adp->setHasDecodedData(false);
        adp->setHasCompletedDecode(true);
        // This keeps wantsFetch from choosing the asset again when the next transfer is picked
        // below.
        adp->setHasDecodeFailed(true);
    }
    else
    {
        adp->setHasDecodeFailed(false);
        adp->setHasLocalData(true);
        QDAudioDecodeMgr::getInstance()->addDecodeRequest(uuid);
    }
    // Must be cleared first, or startNextTransfer would return at once.
    gAudiop->mCurrentTransfer.setNull();
    gAudiop->startNextTransfer();
}

void QDAudioEngine::triggerSound(const QDUUID& audio_uuid, const QDUUID& owner_id, float gain, std::int32_t type,
                                 const QDVector3d& pos_global)
{
    // Sounds triggered while muted are dropped, not kept for later.
    if (mMuted)
    {
        return;
    }
    QDUUID source_id;
    source_id.generate();
    auto* asp = new QDAudioSource(source_id, owner_id, gain, type);
    addAudioSource(asp);
    // A position of exactly 0, 0, 0 means a sound without a place: it plays as ambient and ranks 1
    // wherever the listener is.
    if (pos_global.mdV[VX] == 0.0 && pos_global.mdV[VY] == 0.0 && pos_global.mdV[VZ] == 0.0)
    {
        asp->setAmbient(true);
        asp->setPriority(1.f);
    }
    else
    {
        asp->setPositionGlobal(pos_global);
        computePriority(asp);
    }
    asp->play(audio_uuid);
}

void QDAudioEngine::triggerSound(SoundData& sound_data)
{
    triggerSound(sound_data.audio_uuid, sound_data.owner_id, sound_data.gain, sound_data.type,
                 sound_data.pos_global);
}

// Creates the data entry and asks for a decode. False means that the asset is not cached; no fetch
// starts here, because startNextTransfer looks for work among sources.
bool QDAudioEngine::preloadSound(const QDUUID& uuid)
{
    QD_LOG_DEBUG("AudioEngine") << "( " << uuid << " )";
    getAudioData(uuid);
    return QDAudioDecodeMgr::getInstance()->addDecodeRequest(uuid);
}

QDAudioData* QDAudioEngine::getAudioData(const QDUUID& audio_uuid)
{
    auto it = mAllData.find(audio_uuid);
    if (it != mAllData.end())
    {
        return it->second;
    }
    auto* adp = new QDAudioData(audio_uuid);
    mAllData[audio_uuid] = adp;
    return adp;
}

// The engine owns the source from here on and deletes it in idle(), cleanupAudioSource() or
// shutdown(). Ids must be unique, as an entry with the same id would be replaced without being
// deleted.
void QDAudioEngine::addAudioSource(QDAudioSource* asp)
{
    mAllSources[asp->getID()] = asp;
}

void QDAudioEngine::cleanupAudioSource(QDAudioSource* asp)
{
    auto it = mAllSources.find(asp->getID());
    // The pointer is compared too, so that a different source under the same id is left alone.
    if (it == mAllSources.end() || it->second != asp)
    {
        QD_LOG_WARN() << "Cleaning up unknown audio source!";
        return;
    }
    QD_LOG_DEBUG("AudioEngine") << "Cleaning up audio sources for " << asp->getID();
    delete asp;
    // Erased by iterator, because asp can no longer be asked for its id.
    mAllSources.erase(it);
}

QDAudioSource* QDAudioEngine::findAudioSource(const QDUUID& source_id)
{
    auto it = mAllSources.find(source_id);
    return it == mAllSources.end() ? nullptr : it->second;
}

std::string QDAudioEngine::getDecodedFilename(const QDUUID& uuid)
{
    return gDirUtilp->getExpandedFilename(QD_PATH_CACHE, uuid.asString()) + ".dsf";
}

bool QDAudioEngine::hasDecodedFile(const QDUUID& uuid)
{
    return gDirUtilp->fileExists(getDecodedFilename(uuid));
}

void QDAudioEngine::setMuted(bool muted)
{
    if (muted != mMuted)
    {
        mMuted = muted;
        // The master gain is kept through a mute: with 0.8 set, muting sends 0 and unmuting sends
        // 0.8 again.
        const float target = mMuted ? 0.f : mMasterGain;
        if (target != mInternalGain)
        {
            mInternalGain = target;
            setInternalGain(target);
        }
    }
    // Outside the test above, so a call that changes nothing can still start wind that is not
    // running.
    enableWind(!mMuted);
}

void QDAudioEngine::setMasterGain(float gain)
{
    mMasterGain = gain;
    // While muted the new gain is just remembered; setMuted applies it later.
    const float target = mMuted ? 0.f : gain;
    if (target != mInternalGain)
    {
        mInternalGain = target;
        setInternalGain(target);
    }
}

void QDAudioEngine::setSecondaryGain(std::int32_t type, float gain)
{
    if (type < 0 || type >= AUDIO_TYPE_COUNT)
    {
        QD_LOG_ERROR() << "Bad sound type " << type << " for a secondary gain";
        return;
    }
    mSecondaryGain[type] = gain;
}

float QDAudioEngine::getSecondaryGain(std::int32_t type) const
{
    if (type < 0 || type >= AUDIO_TYPE_COUNT)
    {
        return mSecondaryGain[AUDIO_TYPE_SFX];
    }
    return mSecondaryGain[type];
}

void QDAudioEngine::enableWind(bool enable)
{
    if (enable && !mEnableWind)
    {
        // Takes the result of initWind, so a failed start is tried again at the next call.
        mEnableWind = initWind();
    }
    else if (!enable && mEnableWind)
    {
        mEnableWind = false;
        cleanupWind();
    }
}

double QDAudioEngine::mapWindVecToGain(QDVector3 wind_vec)
{
    const float magnitude = wind_vec.length();
    if (magnitude == 0.f || std::isnan(magnitude))
    {
        return 0.0;
    }
    // Linear up to the saturation strength: half of it gives 0.5, anything stronger 1.
    return double(std::min(magnitude, QD_WIND_GAIN_SATURATION)) / double(QD_WIND_GAIN_SATURATION);
}

double QDAudioEngine::mapWindVecToPitch(QDVector3 wind_vec)
{
    double theta = windAngle(windUnit(wind_vec));
    // Folds the angle so that both directions along x give 0 and across gives the peak of 0.5:
    // 0.75 becomes 0.25.
    if (theta > 0.5)
    {
        theta = 1.0 - theta;
    }
    return std::max(0.0, theta);
}

double QDAudioEngine::mapWindVecToPan(QDVector3 wind_vec)
{
    return windAngle(windUnit(wind_vec));
}

void QDAudioEngine::setListener(QDVector3 pos, QDVector3 vel, QDVector3 up, QDVector3 at)
{
    // Here and in the position, velocity and orientation calls below a listener must exist, so
    // init() has to come first; the factor calls check for one.
    mListenerp->set(pos, vel, up, at);
}

void QDAudioEngine::setDopplerFactor(float factor)
{
    if (mListenerp)
    {
        mListenerp->setDopplerFactor(factor);
    }
}

float QDAudioEngine::getDopplerFactor()
{
    return mListenerp ? mListenerp->getDopplerFactor() : 0.f;
}

void QDAudioEngine::setRolloffFactor(float factor)
{
    if (mListenerp)
    {
        mListenerp->setRolloffFactor(factor);
    }
}

float QDAudioEngine::getRolloffFactor()
{
    return mListenerp ? mListenerp->getRolloffFactor() : 0.f;
}

QDVector3 QDAudioEngine::getListenerPos()
{
    return mListenerp ? mListenerp->getPosition() : QDVector3();
}

void QDAudioEngine::setListenerPos(QDVector3 vec)
{
    mListenerp->setPosition(vec);
}

void QDAudioEngine::setListenerVelocity(QDVector3 vec)
{
    mListenerp->setVelocity(vec);
}

void QDAudioEngine::orientListener(QDVector3 up, QDVector3 at)
{
    mListenerp->orient(up, at);
}

void QDAudioEngine::translateListener(QDVector3 vec)
{
    mListenerp->translate(vec);
}

void QDAudioEngine::startInternetStream(const std::string& url)
{
    if (mStreamingAudioImpl)
    {
        mStreamingAudioImpl->start(url);
    }
}

void QDAudioEngine::stopInternetStream()
{
    if (mStreamingAudioImpl)
    {
        mStreamingAudioImpl->stop();
    }
}

void QDAudioEngine::pauseInternetStream(int pause)
{
    if (mStreamingAudioImpl)
    {
        mStreamingAudioImpl->pause(pause);
    }
}

int QDAudioEngine::isInternetStreamPlaying()
{
    return mStreamingAudioImpl ? mStreamingAudioImpl->isPlaying() : 0;
}

void QDAudioEngine::setInternetStreamGain(float vol)
{
    if (mStreamingAudioImpl)
    {
        mStreamingAudioImpl->setGain(vol);
    }
}

std::string QDAudioEngine::getInternetStreamURL()
{
    return mStreamingAudioImpl ? mStreamingAudioImpl->getURL() : std::string();
}

void QDDeferredSounds::deferSound(SoundData& sound)
{
    soundVector.push_back(sound);
}

// Plays from the back, so the sound deferred last is triggered first. The list is emptied even
// without an engine, and its sounds are then lost.
void QDDeferredSounds::playdeferredSounds()
{
    while (!soundVector.empty())
    {
        if (gAudiop)
        {
            gAudiop->triggerSound(soundVector.back());
        }
        soundVector.pop_back();
    }
}
