/*
 * Decodes cached Ogg Vorbis sound assets into WAV files in the cache directory. addDecodeRequest
 * queues an id, and each processQueue pass first settles decodes whose file write has ended and
 * then starts more. A pool thread runs beginDecodingAndWritingAudio, which opens and checks the
 * stream, collects the PCM in memory and queues the file write; its result goes back to the main
 * loop. There tryFinishAudio polls the write until it is over and sets the flags of the engine's
 * sound data. The queue and the map have no lock, so they belong to the main thread.
 */
#include "qdaudiodecodemgr.h"

#include "qdassetstorage.h"
#include "qdaudioengine.h"
#include "qddir.h"
#include "qderror.h"
#include "qdfilesystem.h"
#include "threadpool.h"
#include "workqueue.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <new>

namespace
{

constexpr int READ_CHUNK = 4096;
constexpr std::int32_t MAX_FADE_SAMPLES = 128;

void putLE32(std::uint8_t* p, std::uint32_t value)
{
    p[0] = std::uint8_t(value);
    p[1] = std::uint8_t(value >> 8);
    p[2] = std::uint8_t(value >> 16);
    p[3] = std::uint8_t(value >> 24);
}

void putLE16(std::uint8_t* p, std::uint16_t value)
{
    p[0] = std::uint8_t(value);
    p[1] = std::uint8_t(value >> 8);
}

// The index counts single 16-bit samples, not frames: in stereo, index 3 is the second channel of
// frame 1, at byte 50. The cast to a signed type turns 0xFFFF back into -1.
std::int16_t sampleAt(const std::vector<std::uint8_t>& wav, std::size_t index)
{
    const std::size_t at = QD_DSF_HEADER_SIZE + index * 2;
    return std::int16_t(std::uint16_t(wav[at] | (wav[at + 1] << 8)));
}

void setSampleAt(std::vector<std::uint8_t>& wav, std::size_t index, std::int16_t value)
{
    putLE16(&wav[QD_DSF_HEADER_SIZE + index * 2], std::uint16_t(value));
}

// Keeps text from a hostile stream printable in the log.
std::string printable(const char* text, std::size_t limit = 128)
{
    std::string out;
    for (std::size_t i = 0; text && text[i] && i < limit; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out.push_back(c < 0x20 || c == 0x7f ? '?' : char(c));
    }
    return out;
}

} // namespace

// Follows the contract of fread, as vorbisfile expects: the result counts whole items, not bytes,
// and 0 stands for an end or a failure.
std::size_t qdCacheRead(void* ptr, std::size_t size, std::size_t nmemb, void* datasource)
{
    auto* file = static_cast<QDFileSystem*>(datasource);
    if (!size)
    {
        return 0;
    }
    const std::uint64_t want = std::uint64_t(size) * nmemb;
    const auto bytes = std::int32_t(std::min<std::uint64_t>(want, std::numeric_limits<std::int32_t>::max()));
    if (file->read(static_cast<std::uint8_t*>(ptr), bytes))
    {
        return std::size_t(file->getLastBytesRead()) / size;
    }
    return 0;
}

int qdCacheSeek(void* datasource, ogg_int64_t offset, int whence)
{
    auto* file = static_cast<QDFileSystem*>(datasource);
    // Refusing here keeps the cast below from wrapping a far offset into a valid one.
    if (offset > std::numeric_limits<std::int32_t>::max() || offset < std::numeric_limits<std::int32_t>::min())
    {
        return -1;
    }
    std::int32_t origin = 0;
    switch (whence)
    {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        origin = -1;
        break;
    case SEEK_END:
        origin = file->getSize();
        break;
    default:
        QD_LOG_ERROR() << "Invalid whence argument to cache_seek";
        return -1;
    }
    return file->seek(std::int32_t(offset), origin) ? 0 : -1;
}

// vorbisfile calls this from ov_clear, so clearing an opened reader also frees the file object.
// That is why mInFilep is set to null, not deleted, after each ov_clear.
int qdCacheClose(void* datasource)
{
    delete static_cast<QDFileSystem*>(datasource);
    return 0;
}

long qdCacheTell(void* datasource)
{
    return static_cast<QDFileSystem*>(datasource)->tell();
}

void QDVorbisDecodeState::WriteResponder::completed(std::int32_t bytes)
{
    // Runs when the write ends; finishDecode polls this value, which is atomic because the two may
    // be on different threads.
    mDecoder->mBytesWritten.exchange(bytes);
}

QDVorbisDecodeState::QDVorbisDecodeState(const QDUUID& uuid, const std::string& out_filename)
    : mUUID(uuid), mOutFilename(out_filename)
{
    std::memset(&mVF, 0, sizeof(mVF));
}

QDVorbisDecodeState::~QDVorbisDecodeState()
{
    // An opened reader owns the file and frees it through qdCacheClose; deleting it here as well
    // would free it twice. Without a reader, as after a failed open, the file is still ours.
    if (mReaderOpen)
    {
        ov_clear(&mVF);
    }
    else
    {
        delete mInFilep;
    }
    mInFilep = nullptr;
}

bool QDVorbisDecodeState::checkStreamLimits(std::int64_t total, int channels, bool have_info,
                                            std::int64_t& size_guess)
{
    const auto sample_count = std::int32_t(total);
    bool ok = true;
    if (have_info)
    {
        // Two bytes per sample plus 2048 to spare: one second of stereo at 44100 Hz gives 44100 x
        // 2 x 2 + 2048 = 178448.
        size_guess = std::int64_t(sample_count) * 2 * channels + 2048;
        if (channels < 1 || channels > 2)
        {
            ok = false;
            QD_LOG_WARN("AudioEngine") << "Bad channel count: " << channels;
        }
    }
    else
    {
        ok = false;
        QD_LOG_WARN("AudioEngine") << "No default bitstream found";
        size_guess = std::int64_t(sample_count) * 2 + 2048;
    }
    // The truncation to 32 bits is checked against the full value too, so
    // that a huge total cannot wrap into the accepted range.
    if (sample_count <= 0 || sample_count > QD_DECODE_MAX_SAMPLES || total != std::int64_t(sample_count))
    {
        ok = false;
        QD_LOG_WARN("AudioEngine") << "Illegal sample count: " << sample_count;
    }
    // With the 2048 included this is the tighter limit: mono passes up to 7936976 frames and
    // stereo up to 3968488, about 90 seconds at 44100 Hz.
    if (size_guess > QD_DECODE_MAX_ESTIMATE)
    {
        ok = false;
        QD_LOG_WARN("AudioEngine") << "Illegal sample size: " << size_guess;
    }
    return ok;
}

bool QDVorbisDecodeState::initDecode()
{
    QD_LOG_DEBUG("AudioEngine") << "Initing decode from vfile: " << mUUID;
    mInFilep = new QDFileSystem(mUUID, QD_SOUND_ASSET_TYPE);
    if (!mInFilep->getSize())
    {
        QD_LOG_WARN("AudioEngine") << "unable to open vorbis source vfile for reading";
        delete mInFilep;
        mInFilep = nullptr;
        return false;
    }

    const ov_callbacks callbacks{qdCacheRead, qdCacheSeek, qdCacheClose, qdCacheTell};
    const int r = ov_open_callbacks(mInFilep, &mVF, nullptr, 0, callbacks);
    // vorbisfile does not close the source when opening fails, so mInFilep stays set and the
    // destructor deletes it.
    if (r < 0)
    {
        QD_LOG_WARN("AudioEngine") << r << " Input to vorbis decode does not appear to be an Ogg bitstream: "
                                   << mUUID;
        return false;
    }
    mReaderOpen = true;

    // Link -1 asks for the total over the whole stream. For a stream that cannot be seeked the
    // answer is a negative error code, which checkStreamLimits refuses as a sample count.
    const ogg_int64_t total = ov_pcm_total(&mVF, -1);
    const vorbis_info* vi = ov_info(&mVF, -1);
    std::int64_t size_guess = 0;
    bool abort_decode = !checkStreamLimits(total, vi ? vi->channels : 0, vi != nullptr, size_guess);
    if (vi && !abort_decode)
    {
        // Every link of a chained stream must match the first, since the
        // decoded file has one format.
        for (long link = 1; link < ov_streams(&mVF) && !abort_decode; ++link)
        {
            const vorbis_info* other = ov_info(&mVF, int(link));
            if (!other || other->channels != vi->channels || other->rate != vi->rate)
            {
                abort_decode = true;
                QD_LOG_WARN("AudioEngine") << "Chained stream changes format at link " << link;
            }
        }
        if (vi->rate < 1 || vi->rate > 192000)
        {
            abort_decode = true;
            QD_LOG_WARN("AudioEngine") << "Bad sample rate: " << vi->rate;
        }
    }

    if (abort_decode)
    {
        QD_LOG_WARN("AudioEngine") << "Canceling initDecode. Bad asset: " << mUUID;
        // Read before ov_clear, which frees the comment along with the rest of the reader.
        const vorbis_comment* comment = ov_comment(&mVF, -1);
        if (comment && comment->vendor)
        {
            QD_LOG_WARN("AudioEngine") << "Bad asset encoded by: " << printable(comment->vendor);
        }
        ov_clear(&mVF);
        mReaderOpen = false;
        mInFilep = nullptr;
        return false;
    }

    try
    {
        // The estimate less its spare 2048 is exactly the announced PCM size; decodeSection holds
        // the stream to it.
        mMaxBytes = std::size_t(size_guess) - 2048;
        mWAVBuffer.reserve(std::size_t(size_guess));
        mWAVBuffer.resize(QD_DSF_HEADER_SIZE);
    }
    catch (const std::bad_alloc&)
    {
        QD_LOG_WARN("AudioEngine") << "Out of memory when trying to alloc buffer: " << size_guess;
        ov_clear(&mVF);
        mReaderOpen = false;
        mInFilep = nullptr;
        return false;
    }

    // The header describes the PCM as the stream delivers it.
    const std::uint16_t channels = std::uint16_t(vi->channels);
    const auto rate = std::uint32_t(vi->rate);
    std::uint8_t* h = mWAVBuffer.data();
    std::memcpy(h, "RIFF", 4);
    putLE32(h + 4, 0);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLE32(h + 16, 16);
    putLE16(h + 20, 1);
    putLE16(h + 22, channels);
    putLE32(h + 24, rate);
    putLE32(h + 28, rate * 2 * channels);
    putLE16(h + 32, std::uint16_t(2 * channels));
    putLE16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    putLE32(h + 40, 0);
    return true;
}

bool QDVorbisDecodeState::decodeSection()
{
    // True with mDone and mValid still false: the caller must ask both, since true only means that
    // reading has stopped.
    if (!mInFilep)
    {
        QD_LOG_WARN("AudioEngine") << "No cache file to decode in vorbis!";
        return true;
    }
    if (mDone)
    {
        return true;
    }
    char pcmout[READ_CHUNK];
    // Asks for little-endian, 2-byte, signed samples, matching the header. One call yields at most
    // 4096 bytes, so a second of mono at 44100 Hz (88200 bytes) takes 22 calls or more.
    const long ret = ov_read(&mVF, pcmout, READ_CHUNK, 0, 2, 1, &mCurrentSection);
    if (ret == 0)
    {
        mValid = true;
        mDone = true;
        return true;
    }
    // A stream that delivers more than it announced is refused rather than
    // allowed to grow without bound.
    if (ret < 0 || mWAVBuffer.size() - QD_DSF_HEADER_SIZE + std::size_t(ret) > mMaxBytes)
    {
        QD_LOG_WARN("AudioEngine") << "BAD vorbis decode in decodeSection.";
        mValid = false;
        mDone = true;
        return true;
    }
    mWAVBuffer.insert(mWAVBuffer.end(), pcmout, pcmout + ret);
    return false;
}

void QDVorbisDecodeState::fadeEnds(std::vector<std::uint8_t>& wav)
{
    const auto data_length = std::int32_t(wav.size() - QD_DSF_HEADER_SIZE);
    if (data_length < 8)
    {
        return;
    }
    // The PCM length is in bytes and the fade in single samples, so each fade covers at most a
    // quarter of the data: 400 bytes are 200 samples and fade over 50. From 1024 bytes on the
    // limit of 128 holds, which in stereo is 64 frames.
    const std::int32_t fade_length = std::min(MAX_FADE_SAMPLES, data_length / 8);
    const std::size_t samples = std::size_t(data_length) / 2;
    for (std::int32_t i = 0; i < fade_length; ++i)
    {
        const float scale = float(i) / float(fade_length);
        setSampleAt(wav, std::size_t(i), std::int16_t(std::floor(scale * float(sampleAt(wav, std::size_t(i))))));
    }
    for (std::int32_t k = 0; k < fade_length; ++k)
    {
        const std::size_t index = samples - std::size_t(fade_length) + std::size_t(k);
        // The mirror of the fade in: with 128 samples it starts at 127/128 and the very last
        // sample becomes 0, so the sound does not end in a click.
        const float scale = float(fade_length - 1 - k) / float(fade_length);
        setSampleAt(wav, index, std::int16_t(std::floor(scale * float(sampleAt(wav, index)))));
    }
}

bool QDVorbisDecodeState::finishDecode()
{
    if (!mValid)
    {
        QD_LOG_WARN("AudioEngine") << "Bogus vorbis decode state for " << mUUID << ", aborting!";
        return true;
    }
    // A handle of 0 means that the write is not queued yet, so this block completes the file; once
    // the handle is set, calls go straight to the poll below.
    if (mFileHandle == 0)
    {
        if (mReaderOpen)
        {
            ov_clear(&mVF);
            mReaderOpen = false;
            mInFilep = nullptr;
        }
        const auto length = std::uint32_t(mWAVBuffer.size());
        // For 1000 bytes of PCM the buffer is 1044 long: the data size becomes 1000 and the RIFF
        // size, which leaves out the first 8 bytes, 1036.
        putLE32(&mWAVBuffer[40], length - 44);
        putLE32(&mWAVBuffer[4], length - 8);
        fadeEnds(mWAVBuffer);
        // True for a bare header of 44 bytes, that is, a stream that ended without a sample.
        if (length - 8 == 36)
        {
            QD_LOG_WARN("AudioEngine") << "BAD Vorbis decode in finishDecode!";
            mValid = false;
            return true;
        }
        // Must come before the write is queued: the responder may report from another thread at
        // once, and a later store would wipe out its count.
        mBytesWritten = -1;
        // The responder's counted pointer keeps this state, and with it the buffer, alive for as
        // long as the responder exists.
        mFileHandle = QDLFSThread::sLocal->write(mOutFilename, mWAVBuffer.data(), 0, std::int32_t(length),
                                                 new WriteResponder(this));
    }

    // Three outcomes: -1 is still pending, 0 is a failed write, and a positive count ends the
    // decode.
    const std::int32_t written = mBytesWritten.load();
    if (written < 0)
    {
        return false;
    }
    if (written == 0)
    {
        QD_LOG_WARN("AudioEngine") << "Unable to write file in QDVorbisDecodeState::finishDecode";
        mValid = false;
        return true;
    }
    mDone = true;
    QD_LOG_DEBUG("AudioEngine") << "Finished decode for " << mUUID;
    return true;
}

void QDVorbisDecodeState::flushBadFile()
{
    // Needs the file object, so it must be called before finishDecode, which gives that up.
    if (mInFilep)
    {
        QD_LOG_WARN("AudioEngine") << "Flushing bad vorbis file from cache for " << mUUID;
        mInFilep->remove();
    }
}

// Held by a shared pointer so that callbacks waiting in the main loop can keep a weak one and
// notice that the manager is gone.
class QDAudioDecodeMgr::Impl : public std::enable_shared_from_this<QDAudioDecodeMgr::Impl>
{
public:
    void processQueue()
    {
        checkDecodesFinished();
        startMoreDecodes();
    }

    void checkDecodesFinished();
    void startMoreDecodes();
    void enqueueFinishAudio(const QDUUID& decode_id, QDPointer<QDVorbisDecodeState>& decode_state);

    std::deque<QDUUID> mDecodeQueue;
    // A null entry is a slot taken by a decode still on the pool; a set one waits for its file
    // write. Both count against the limit in startMoreDecodes.
    std::map<QDUUID, QDPointer<QDVorbisDecodeState>> mDecodes;
};

QDPointer<QDVorbisDecodeState> beginDecodingAndWritingAudio(const QDUUID& decode_id)
{
    QD_LOG_DEBUG() << "Decoding " << decode_id << " from audio queue!";
    // Must match QDAudioEngine::getDecodedFilename, or hasDecodedFile would not find the result.
    const std::string filename = gDirUtilp->getExpandedFilename(QD_PATH_CACHE, decode_id.asString()) + ".dsf";
    QDPointer<QDVorbisDecodeState> state = new QDVorbisDecodeState(decode_id, filename);
    if (!state->initDecode())
    {
        return nullptr;
    }
    while (!state->decodeSection())
    {
    }
    if (!state->isDone())
    {
        QD_LOG_WARN("AudioEngine") << decode_id << " has invalid vorbis data or decode has been canceled, aborting decode";
        state->flushBadFile();
        return nullptr;
    }
    if (!state->isValid())
    {
        QD_LOG_WARN("AudioEngine") << decode_id << " has invalid vorbis data, aborting decode";
        state->flushBadFile();
        return nullptr;
    }
    state->finishDecode();
    return state;
}

bool tryFinishAudio(const QDUUID& decode_id, QDPointer<QDVorbisDecodeState> decode_state)
{
    if (!decode_state->finishDecode())
    {
        return false;
    }
    if (!gAudiop)
    {
        QD_LOG_ERROR() << "ASSERT (" << "gAudiop" << ")";
        return true;
    }
    QDAudioData* adp = gAudiop->getAudioData(decode_id);
    if (!adp)
    {
        QD_LOG_WARN("AudioEngine") << "Missing QDAudioData for decode of " << decode_id;
        return true;
    }
    // Read only after finishDecode, because an empty stream or a failed write clears it there.
    const bool valid = decode_state->isValid();
    adp->setHasDecodedData(valid);
    adp->setHasCompletedDecode(true);
    adp->setHasDecodeFailed(!valid);
    if (valid)
    {
        adp->setLoadFailed(false);
    }
    return true;
}

void QDAudioDecodeMgr::Impl::checkDecodesFinished()
{
    for (auto it = mDecodes.begin(); it != mDecodes.end();)
    {
        if (it->second.notNull() && tryFinishAudio(it->first, it->second))
        {
            it = mDecodes.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

// Receives the pool's result on the main loop, where the caller has checked gAudiop. The null slot
// is either erased, when the decode failed or its write is already over, or replaced by the state
// for checkDecodesFinished to poll.
void QDAudioDecodeMgr::Impl::enqueueFinishAudio(const QDUUID& decode_id,
                                                QDPointer<QDVorbisDecodeState>& decode_state)
{
    if (decode_state.isNull())
    {
        mDecodes.erase(decode_id);
        QDAudioData* adp = gAudiop->getAudioData(decode_id);
        adp->setHasDecodedData(false);
        adp->setHasCompletedDecode(true);
        adp->setHasDecodeFailed(true);
        return;
    }
    if (tryFinishAudio(decode_id, decode_state))
    {
        mDecodes.erase(decode_id);
        return;
    }
    mDecodes[decode_id] = decode_state;
}

void QDAudioDecodeMgr::Impl::startMoreDecodes()
{
    std::shared_ptr<QD::WorkQueue> main_queue = QD::WorkQueue::getInstance("mainloop");
    std::shared_ptr<QD::WorkQueue> general_queue = QD::WorkQueue::getInstance("General");
    std::shared_ptr<QD::ThreadPool> general_thread_pool = QD::ThreadPool::getInstance("General");
    if (!gAudiop)
    {
        QD_LOG_ERROR() << "ASSERT (" << "gAudiop" << ")";
        return;
    }
    if (!main_queue)
    {
        QD_LOG_ERROR() << "ASSERT (" << "main_queue" << ")";
        return;
    }
    if (!general_queue)
    {
        QD_LOG_ERROR() << "ASSERT (" << "general_queue" << ")";
        return;
    }
    if (!general_thread_pool)
    {
        QD_LOG_ERROR() << "ASSERT (" << "general_thread_pool" << ")";
        return;
    }

    // Four threads allow 8 decodes, counting those that only wait for their write.
    const std::size_t max_decodes = general_thread_pool->getWidth() * 2;
    std::weak_ptr<Impl> weak_self = weak_from_this();
    while (!mDecodeQueue.empty() && mDecodes.size() < max_decodes)
    {
        const QDUUID decode_id = mDecodeQueue.front();
        mDecodeQueue.pop_front();
        // The queue may hold an id twice, and an earlier request may have been served meanwhile;
        // such entries are dropped here.
        if (mDecodes.count(decode_id) || gAudiop->hasDecodedFile(decode_id))
        {
            continue;
        }
        mDecodes[decode_id] = nullptr;
        try
        {
            // The first function runs on the pool and captures just the id; the second gets its
            // result back on the main loop and is the one to touch the manager.
            main_queue->postTo(
                general_queue, [decode_id]() { return beginDecodingAndWritingAudio(decode_id); },
                [weak_self, decode_id](QDPointer<QDVorbisDecodeState> result) {
                    // The manager and the engine may both be gone by the time
                    // the pool answers.
                    std::shared_ptr<Impl> self = weak_self.lock();
                    if (!self)
                    {
                        return;
                    }
                    if (gAudiop)
                    {
                        self->enqueueFinishAudio(decode_id, result);
                    }
                    else
                    {
                        // Nothing to tell, but the slot is free again.
                        self->mDecodes.erase(decode_id);
                    }
                });
        }
        catch (const QDThreadSafeQueueInterrupt&)
        {
            // The post failed, so no callback will release the slot and it has to be given back
            // here.
            mDecodes.erase(decode_id);
            QD_LOG_WARN() << "Tried to start decoding on shutdown";
        }
    }
}

QDAudioDecodeMgr::QDAudioDecodeMgr() : mImpl(std::make_shared<Impl>())
{
}

QDAudioDecodeMgr::~QDAudioDecodeMgr() = default;

void QDAudioDecodeMgr::processQueue()
{
    mImpl->processQueue();
}

std::size_t QDAudioDecodeMgr::getQueueSize() const
{
    return mImpl->mDecodeQueue.size();
}

std::size_t QDAudioDecodeMgr::getDecodesInFlight() const
{
    return mImpl->mDecodes.size();
}

bool QDAudioDecodeMgr::addDecodeRequest(const QDUUID& uuid)
{
    if (gAudiop && gAudiop->hasDecodedFile(uuid))
    {
        QD_LOG_DEBUG("AudioEngine") << "addDecodeRequest for " << uuid << " has decoded file already";
        return true;
    }
    if (!gAssetStorage || !gAssetStorage->hasLocalAsset(uuid, QD_SOUND_ASSET_TYPE))
    {
        QD_LOG_DEBUG("AudioEngine") << "addDecodeRequest for " << uuid << " no file available";
        return false;
    }
    QD_LOG_DEBUG("AudioEngine") << "addDecodeRequest for " << uuid << " has local asset file already";
    mImpl->mDecodeQueue.push_back(uuid);
    return true;
}
