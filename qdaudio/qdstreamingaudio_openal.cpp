/*
 * Plays a web audio stream through OpenAL. Each stream has a worker thread that downloads with
 * libcurl, decodes Ogg Vorbis or MP3 and queues 16-bit PCM in a shared block; the player's feed
 * moves that PCM into the buffers of one OpenAL source. Caps on the byte buffer and on the PCM
 * queue let slow playback hold back the download. The player on top owns the current stream,
 * restarts it after errors, and parks a stream stopped while connecting until its thread can be
 * joined without a long wait.
 */
#include "qdstreamingaudio_openal.h"

#include "qdaudioengine_openal.h"
#include "qderror.h"

#include <curl/curl.h>
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <AL/alext.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

namespace
{

constexpr long CONNECT_TIMEOUT_SECONDS = 15;
// A stream that delivers nothing for this long has failed.
constexpr long STALL_SECONDS = 30;
constexpr long MAX_REDIRECTS = 5;
// Longest wait for network activity in one pump round, and so roughly how long an idle transfer
// takes to notice a stop.
constexpr int POLL_MS = 20;
// Frames per OpenAL buffer and buffers per stream source.
constexpr std::size_t FRAMES_PER_CHUNK = 2048;
// Eight full stereo buffers hold 8 * 2048 = 16384 frames, about 341 ms at 48 kHz; the source runs
// dry if feeds are further apart than that.
constexpr int STREAM_BUFFERS = 8;
// Compared with > against a count that starts at 0, so counts 0 and 1 restart the stream and 2
// stops it: three attempts in all.
constexpr int MAX_RETRIES_BEFORE_STOP = 1;
constexpr int DEAD_STREAM_WAITS = 20;

// URLs come from parcels and tags from the stream: both are logged only in
// this form.
std::string printable(const std::string& text, std::size_t limit = 2048)
{
    // Control characters, line breaks included, become '?', so a text cannot break up a log line.
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 readable, though the limit counts bytes
    // and may cut a character in two.
    std::string out;
    for (char ch : text.substr(0, limit))
    {
        const auto c = static_cast<unsigned char>(ch);
        out.push_back(c < 0x20 || c == 0x7f ? '?' : ch);
    }
    return out;
}

// One decoded block of interleaved samples. The channel count must be 1 or 2 by the time it is
// queued, since both ends of the queue divide by it to count frames.
struct PcmChunk
{
    int channels = 0;
    long rate = 0;
    std::vector<std::int16_t> samples;
};

} // namespace

// State shared by the worker and the stream object. The URL and the two caps are written before
// the thread starts and only read afterwards, so they need no lock. The network fields need none
// either: the curl callbacks that touch them run inside the worker's own curl calls. The block
// must outlive the thread, so it is deleted only after the join.
struct QDAudioStreamManagerOpenAL::Shared
{
    std::string url;
    std::size_t netCap = 0;
    std::size_t pcmCapFrames = 0;

    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<bool> stop{false};
    std::atomic<int> state{STREAM_OPENSTATE_CONNECTING};

    // Guarded by the mutex.
    std::deque<PcmChunk> pcm;
    std::size_t pcmFrames = 0;
    bool eof = false;
    std::vector<Tag> tags;
    bool tagsUpdated = false;

    // The worker thread's own.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::string net;
    std::size_t netPos = 0;
    bool netDone = false;
    bool netFailed = false;
    bool netPaused = false;
    long lastRate = 0;

    std::size_t buffered() const { return net.size() - netPos; }

    // Takes the mutex itself, so the caller must not hold it. A full list loses its oldest tag to
    // make room.
    void addTag(const std::string& name, const std::string& value, float number = 0.f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (tags.size() >= MAX_TAGS)
        {
            tags.erase(tags.begin());
        }
        tags.push_back(Tag{printable(name, MAX_TAG_LENGTH), printable(value, MAX_TAG_LENGTH), number});
        tagsUpdated = true;
    }

    static std::size_t onData(char* data, std::size_t size, std::size_t nmemb, void* user)
    {
        auto* self = static_cast<Shared*>(user);
        const std::size_t bytes = size * nmemb;
        if (self->stop)
        {
            // Any count other than the one offered makes curl abort the transfer with a write
            // error.
            return 0;
        }
        // Above the cap the transfer is paused, and curl delivers the same block again after the
        // resume. An empty buffer accepts a block of any size, since otherwise one larger than the
        // cap could never get through.
        if (self->buffered() + bytes > self->netCap && self->buffered() > 0)
        {
            self->netPaused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // Consumed bytes are dropped only once they make up half of the string, so the cost of
        // moving the rest stays small: with 10000 bytes held, the move waits until 5000 have been
        // read.
        if (self->netPos > 0 && self->netPos >= self->net.size() / 2)
        {
            self->net.erase(0, self->netPos);
            self->netPos = 0;
        }
        self->net.append(data, bytes);
        return bytes;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        // A nonzero result makes curl abort, which ends a stopped transfer even when no data
        // arrives.
        return static_cast<Shared*>(user)->stop ? 1 : 0;
    }

    // One round of the transfer.
    void pump()
    {
        if (netDone)
        {
            return;
        }
        // Resuming at half the cap instead of just below it avoids a pause and resume on every
        // block: with a cap of 16384, reading restarts once fewer than 8192 bytes remain. The flag
        // is cleared before the call because curl_easy_pause may deliver data at once, and onData
        // may then set it again.
        if (netPaused && buffered() < netCap / 2)
        {
            netPaused = false;
            curl_easy_pause(easy, CURLPAUSE_CONT);
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
        {
            if (msg->msg == CURLMSG_DONE)
            {
                long status = 0;
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
                // To curl an HTTP error page is a successful transfer, so the status has to be
                // checked as well.
                netFailed = msg->data.result != CURLE_OK || status >= 400;
                netDone = true;
            }
        }
        if (!netDone && running)
        {
            curl_multi_poll(multi, nullptr, 0, POLL_MS, nullptr);
        }
        else if (!running)
        {
            // With no transfer running no more bytes can come, and need() relies on this flag to
            // leave its loop.
            netDone = true;
        }
    }

    // Waits for network bytes; false at the end of the transfer or on stop.
    bool need(std::size_t bytes)
    {
        while (buffered() < bytes && !netDone && !stop)
        {
            pump();
        }
        return buffered() >= bytes && !stop;
    }

    // Blocks until there is at least one byte, then copies what is buffered, up to the request. A
    // short count is normal; 0 from an empty buffer after the transfer has ended reads as end of
    // file to vorbisfile.
    std::size_t take(void* out, std::size_t bytes)
    {
        need(1);
        const std::size_t n = std::min(bytes, buffered());
        std::memcpy(out, net.data() + netPos, n);
        netPos += n;
        return n;
    }

    // Queues decoded PCM, waiting while the queue is full. False on stop.
    bool push(PcmChunk&& chunk)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The cap is tested before adding, so one chunk may overshoot it: with a cap of 4096 and
        // 4000 frames queued, a chunk of 2048 brings the queue to 6048. While the worker waits
        // here it does not pump the network either, which is how a full queue slows the download.
        cv.wait(lock, [this] { return stop || pcmFrames < pcmCapFrames; });
        if (stop)
        {
            return false;
        }
        pcmFrames += chunk.samples.size() / std::size_t(chunk.channels);
        pcm.push_back(std::move(chunk));
        // The first chunk moves the stream out of the connecting state; for later chunks this
        // changes nothing.
        state = STREAM_OPENSTATE_READY;
        return true;
    }

    // Queues interleaved 16-bit samples, whole frames only. False on stop.
    bool pushSamples(const void* bytes, std::size_t size, int channels, long rate)
    {
        PcmChunk chunk;
        chunk.channels = channels;
        chunk.rate = rate;
        const auto* samples = static_cast<const std::int16_t*>(bytes);
        chunk.samples.assign(samples, samples + size / 2);
        // Drops an incomplete last frame: 7 samples in stereo become 6. The channel count must not
        // be 0 here, and both decoders check its range before they call.
        chunk.samples.resize(chunk.samples.size() - chunk.samples.size() % std::size_t(channels));
        return chunk.samples.empty() || push(std::move(chunk));
    }

    // The first rate only sets the baseline, as 0 means none seen yet. A later, different rate is
    // reported through the tag list, which carries it to the thread that calls update.
    void noteRate(long rate)
    {
        if (lastRate && rate != lastRate)
        {
            addTag(SAMPLE_RATE_CHANGE, std::to_string(rate), float(rate));
        }
        lastRate = rate;
    }

    static std::size_t vorbisRead(void* ptr, std::size_t size, std::size_t nmemb, void* source)
    {
        if (!size)
        {
            return 0;
        }
        // Like fread, the result counts items and not bytes.
        return static_cast<Shared*>(source)->take(ptr, size * nmemb) / size;
    }

    bool decodeVorbis();
    bool decodeMp3();
};

// Decodes until the stream ends, fails or is stopped. Returns false for an open or decoding error
// or an unsupported format; a stop returns true, and run then marks the stream as failed because
// of the stop flag.
bool QDAudioStreamManagerOpenAL::Shared::decodeVorbis()
{
    OggVorbis_File vf;
    // Without a seek callback vorbisfile treats the source as a forward-only stream, which a
    // network transfer is. With no close callback, ov_clear leaves the shared block alone.
    const ov_callbacks callbacks{vorbisRead, nullptr, nullptr, nullptr};
    if (ov_open_callbacks(this, &vf, nullptr, 0, callbacks) < 0)
    {
        return false;
    }
    bool ok = true;
    int last_section = -1;
    int channels = 0;
    long rate = 0;
    char buffer[FRAMES_PER_CHUNK * 4];
    while (!stop)
    {
        int section = 0;
        // Asks for little-endian, 16-bit, signed samples, the layout that pushSamples expects. The
        // buffer's 8192 bytes hold 2048 stereo or 4096 mono frames.
        const long bytes = ov_read(&vf, buffer, int(sizeof(buffer)), 0, 2, 1, &section);
        if (bytes == 0)
        {
            break;
        }
        // A hole is a gap in the data, such as lost or damaged pages; decoding can go on after it,
        // unlike after the other negative results.
        if (bytes == OV_HOLE)
        {
            continue;
        }
        if (bytes < 0)
        {
            ok = false;
            break;
        }
        // A chained stream starts a new section, often one per song, which may change the rate,
        // the channels and the comments. One ov_read call never mixes two sections, so the format
        // read here fits the whole buffer.
        if (section != last_section)
        {
            last_section = section;
            const vorbis_info* vi = ov_info(&vf, -1);
            if (!vi || vi->channels < 1 || vi->channels > 2 || vi->rate < 1000 || vi->rate > 192000)
            {
                ok = false;
                break;
            }
            channels = vi->channels;
            rate = vi->rate;
            noteRate(rate);
            if (const vorbis_comment* vc = ov_comment(&vf, -1))
            {
                for (int i = 0; i < vc->comments && i < int(MAX_TAGS); ++i)
                {
                    // Vorbis comments come with explicit lengths, so the length is used here and
                    // bounded before copying.
                    const std::string entry(vc->user_comments[i],
                                            std::min<std::size_t>(std::size_t(std::max(vc->comment_lengths[i], 0)),
                                                                  MAX_TAG_LENGTH * 2));
                    const std::size_t eq = entry.find('=');
                    // "ARTIST=Someone" gives the name ARTIST and the value Someone; an entry
                    // without '=' becomes a name with an empty value.
                    addTag(entry.substr(0, eq), eq == std::string::npos ? std::string() : entry.substr(eq + 1));
                }
            }
        }
        if (!pushSamples(buffer, std::size_t(bytes), channels, rate))
        {
            break;
        }
    }
    ov_clear(&vf);
    return ok;
}

// Decodes in mpg123's feed mode: read until it asks for more, hand it buffered network bytes, and
// read again. Input that never gave any sound counts as failed even if mpg123 reported no error.
bool QDAudioStreamManagerOpenAL::Shared::decodeMp3()
{
    int error = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &error);
    if (!mh)
    {
        return false;
    }
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.);
    // Clears the default output formats, then allows every rate in signed 16-bit mono or stereo
    // only, so that the output always fits the int16 samples of a chunk.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    std::size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (std::size_t i = 0; i < rate_count; ++i)
    {
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    mpg123_open_feed(mh);
    bool ok = true;
    bool had_audio = false;
    int channels = 0;
    long rate = 0;
    unsigned char buffer[FRAMES_PER_CHUNK * 4];
    while (!stop)
    {
        std::size_t done = 0;
        const int ret = mpg123_read(mh, buffer, sizeof(buffer), &done);
        // Reported before the first samples and again whenever the format changes; until then
        // channels is 0 and nothing is queued.
        if (ret == MPG123_NEW_FORMAT)
        {
            int encoding = 0;
            mpg123_getformat(mh, &rate, &channels, &encoding);
            if (channels < 1 || channels > 2)
            {
                ok = false;
                break;
            }
            noteRate(rate);
        }
        // Handled before the result code, because a read that ends with a request for more input
        // can still have delivered samples.
        if (done && channels)
        {
            had_audio = true;
            if (!pushSamples(buffer, done, channels, rate))
            {
                break;
            }
        }
        if (ret == MPG123_NEED_MORE)
        {
            // The normal end of an MP3 stream: the decoder wants more, but the transfer is over or
            // the stream was stopped.
            if (!need(1))
            {
                break;
            }
            const std::size_t n = std::min<std::size_t>(buffered(), 16384);
            mpg123_feed(mh, reinterpret_cast<const unsigned char*>(net.data() + netPos), n);
            netPos += n;
        }
        else if (ret == MPG123_DONE)
        {
            break;
        }
        else if (ret != MPG123_OK && ret != MPG123_NEW_FORMAT)
        {
            ok = false;
            break;
        }
        if (mpg123_meta_check(mh) & MPG123_NEW_ID3)
        {
            mpg123_id3v1* v1 = nullptr;
            mpg123_id3v2* v2 = nullptr;
            if (mpg123_id3(mh, &v1, &v2) == MPG123_OK && v2 && v2->title && v2->title->p)
            {
                addTag("TITLE", std::string(v2->title->p, std::min(v2->title->fill, MAX_TAG_LENGTH)));
            }
        }
    }
    mpg123_delete(mh);
    return ok && had_audio;
}

// Body of the worker thread. It works on the shared block alone and never on the stream object.
// The final state is set last, so once a stopped stream leaves the connecting state, joining its
// thread takes little time.
void QDAudioStreamManagerOpenAL::run(Shared* shared)
{
    shared->multi = curl_multi_init();
    shared->easy = curl_easy_init();
    CURL* easy = shared->easy;
    curl_easy_setopt(easy, CURLOPT_URL, shared->url.c_str());
    // Only web streams: a parcel's URL must not reach local files or other
    // protocols.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
    // Together these abort a transfer that stays below 1 byte per second for 30 seconds.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, STALL_SECONDS);
    // Keeps curl from using signals for timeouts, which does not work well in a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Shared::onData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, shared);
    // The progress callback runs only when this option is 0.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Shared::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, shared);
    curl_multi_add_handle(shared->multi, easy);

    bool ok = false;
    if (shared->need(4))
    {
        // The type is told from the first bytes, not from a header sent by the server. They are
        // only looked at, so the decoder still reads them; whatever does not start with an Ogg
        // page goes to the MP3 decoder.
        const bool ogg = std::memcmp(shared->net.data() + shared->netPos, "OggS", 4) == 0;
        ok = ogg ? shared->decodeVorbis() : shared->decodeMp3();
    }
    // A broken connection looks like a normal end to the decoders, so the transfer's own result
    // has the last word.
    if (shared->netFailed)
    {
        ok = false;
    }

    // curl wants the easy handle removed from the multi handle before either is cleaned up.
    curl_multi_remove_handle(shared->multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(shared->multi);
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->eof = true;
        if (!ok || shared->stop)
        {
            shared->state = STREAM_OPENSTATE_ERROR;
        }
        else if (shared->state == STREAM_OPENSTATE_CONNECTING)
        {
            // Ended before any sound: nothing will ever play.
            shared->state = STREAM_OPENSTATE_ERROR;
        }
    }
}

QDAudioStreamManagerOpenAL::QDAudioStreamManagerOpenAL(const std::string& url, std::uint32_t net_buffer_bytes,
                                                       std::uint32_t pcm_buffer_ms)
    : mInternetStreamURL(url)
{
    mShared = new Shared;
    mShared->url = url;
    // The byte buffer never gets less than 16 KiB. The PCM limit counts 48 frames per millisecond,
    // the rate of 48 kHz: 1000 ms give 48000 frames, and anything under 86 ms is raised to two
    // chunks, 4096 frames.
    mShared->netCap = std::max<std::size_t>(net_buffer_bytes, 16384);
    mShared->pcmCapFrames = std::max<std::size_t>(std::size_t(pcm_buffer_ms) * 48, FRAMES_PER_CHUNK * 2);
    try
    {
        mThread = std::thread(&QDAudioStreamManagerOpenAL::run, mShared);
        // Set only if the thread started; otherwise the stream reports an error state and there is
        // nothing to join.
        mSound = true;
    }
    catch (const std::system_error& e)
    {
        QD_LOG_WARN("OpenAL") << "Couldn't open stream, error " << e.what();
    }
}

QDAudioStreamManagerOpenAL::~QDAudioStreamManagerOpenAL()
{
    releaseSound();
    delete mShared;
}

// Stops and joins the worker, then frees the OpenAL objects, blocking until the thread has ended.
// Each part resets what it released, so a second call, such as the destructor's, does nothing.
void QDAudioStreamManagerOpenAL::releaseSound()
{
    if (mSound)
    {
        mShared->stop = true;
        mShared->cv.notify_all();
        if (mThread.joinable())
        {
            mThread.join();
        }
        mSound = false;
    }
    if (mStreamChannel)
    {
        // The order matters: OpenAL refuses to delete a buffer still attached to a source, so the
        // source is stopped, emptied and deleted before its buffers.
        alSourceStop(mStreamChannel);
        alSourcei(mStreamChannel, AL_BUFFER, 0);
        alDeleteSources(1, &mStreamChannel);
        mStreamChannel = 0;
    }
    if (!mBuffers.empty())
    {
        alDeleteBuffers(ALsizei(mBuffers.size()), mBuffers.data());
        mBuffers.clear();
        mFreeBuffers.clear();
    }
}

// Signals the worker without joining it. The stream must stay alive until a later releaseSound or
// its destructor has done the join.
void QDAudioStreamManagerOpenAL::releaseSoundLater()
{
    mShared->stop = true;
    mShared->cv.notify_all();
}

EStreamOpenState QDAudioStreamManagerOpenAL::getOpenState(unsigned int* percentbuffered, bool* starving,
                                                          bool* diskbusy)
{
    // The output values are left untouched on this path, so callers set their own defaults first.
    if (!mSound)
    {
        return STREAM_OPENSTATE_ERROR;
    }
    // Held over all the reads so that state, end flag and frame count belong together. The
    // percentage is capped because the queue can overshoot its limit: 6048 of 4096 frames would
    // give 147.
    std::lock_guard<std::mutex> lock(mShared->mutex);
    const auto state = EStreamOpenState(mShared->state.load());
    if (percentbuffered)
    {
        *percentbuffered = unsigned(std::min<std::size_t>(100, mShared->pcmFrames * 100 / mShared->pcmCapFrames));
    }
    if (starving)
    {
        *starving = state == STREAM_OPENSTATE_READY && !mShared->eof && mShared->pcmFrames == 0;
    }
    if (diskbusy)
    {
        *diskbusy = false;
    }
    return state;
}

// Creates the source and its buffers but does not play; feed starts playback once something is
// queued. A second call returns the same source.
ALuint QDAudioStreamManagerOpenAL::startStream()
{
    if (!mSound || getOpenState() != STREAM_OPENSTATE_READY)
    {
        QD_LOG_WARN("OpenAL") << "No internet stream to start playing!";
        return 0;
    }
    if (mStreamChannel)
    {
        return mStreamChannel;
    }
    // Clears any earlier error, so that the check below sees only the result of alGenSources.
    alGetError();
    alGenSources(1, &mStreamChannel);
    if (alGetError() != AL_NO_ERROR)
    {
        QD_LOG_WARN("OpenAL") << "Couldn't make a source for the stream";
        mStreamChannel = 0;
        return 0;
    }
    mBuffers.resize(STREAM_BUFFERS);
    alGenBuffers(STREAM_BUFFERS, mBuffers.data());
    mFreeBuffers.assign(mBuffers.begin(), mBuffers.end());
    // A position of zero relative to the listener, with no roll-off, makes the stream sound the
    // same wherever the listener goes.
    alSourcei(mStreamChannel, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(mStreamChannel, AL_POSITION, 0.f, 0.f, 0.f);
    alSourcef(mStreamChannel, AL_ROLLOFF_FACTOR, 0.f);
    return mStreamChannel;
}

void QDAudioStreamManagerOpenAL::feed(bool hold)
{
    if (!mStreamChannel)
    {
        return;
    }
    // Only buffers that have been played to the end can be unqueued, and they are what the next
    // chunks are written into.
    ALint processed = 0;
    alGetSourcei(mStreamChannel, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0)
    {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(mStreamChannel, 1, &buffer);
        mFreeBuffers.push_back(buffer);
    }
    while (!mFreeBuffers.empty())
    {
        PcmChunk chunk;
        {
            // The lock covers just the removal from the queue; uploading to OpenAL happens outside
            // it, so the worker is not held up.
            std::lock_guard<std::mutex> lock(mShared->mutex);
            if (mShared->pcm.empty())
            {
                break;
            }
            chunk = std::move(mShared->pcm.front());
            mShared->pcm.pop_front();
            mShared->pcmFrames -= chunk.samples.size() / std::size_t(chunk.channels);
        }
        mShared->cv.notify_all();
        const ALuint buffer = mFreeBuffers.front();
        mFreeBuffers.pop_front();
        alBufferData(buffer, chunk.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, chunk.samples.data(),
                     ALsizei(chunk.samples.size() * sizeof(std::int16_t)), ALsizei(chunk.rate));
        alSourceQueueBuffers(mStreamChannel, 1, &buffer);
    }
    ALint state = AL_STOPPED;
    alGetSourcei(mStreamChannel, AL_SOURCE_STATE, &state);
    ALint queued = 0;
    alGetSourcei(mStreamChannel, AL_BUFFERS_QUEUED, &queued);
    // A held source is paused but its free buffers were still filled above, so data keeps building
    // up for the resume.
    if (hold)
    {
        if (state == AL_PLAYING)
        {
            alSourcePause(mStreamChannel);
        }
    }
    else if (state != AL_PLAYING && queued > 0)
    {
        alSourcePlay(mStreamChannel);
    }
}

bool QDAudioStreamManagerOpenAL::takeUpdatedTags(std::vector<Tag>& tags)
{
    std::lock_guard<std::mutex> lock(mShared->mutex);
    if (!mShared->tagsUpdated)
    {
        return false;
    }
    // The caller gets a copy of the whole list, earlier tags included; the flag only tells whether
    // anything was added since the last call.
    mShared->tagsUpdated = false;
    tags = mShared->tags;
    return true;
}

QDStreamingAudio_OpenAL::QDStreamingAudio_OpenAL(QDAudioEngine_OpenAL* engine) : mEngine(engine)
{
}

QDStreamingAudio_OpenAL::~QDStreamingAudio_OpenAL()
{
    if (mCurrentInternetStreamp)
    {
        QD_LOG_WARN("OpenAL") << "mCurrentInternetStreamp not null on shutdown!";
        stop();
    }
    // The stop above may have moved the current stream to the dead list, so that list is handled
    // after it.
    killDeadStreams();
    if (!mDeadStreams.empty())
    {
        QD_LOG_INFO("OpenAL") << "Waiting for " << mDeadStreams.size() << " streams to stop";
        int waits = 0;
        while (!mDeadStreams.empty() && waits < DEAD_STREAM_WAITS)
        {
            // Bounded: at most 200 ms in all.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ++waits;
            killDeadStreams();
        }
        if (mDeadStreams.empty())
        {
            QD_LOG_INFO("OpenAL") << "All streams stopped after " << waits * 10 << "ms";
        }
        else
        {
            QD_LOG_WARN("OpenAL") << "Failed to kill some audio streams";
            // Their threads are told to stop and are joined here; they no
            // longer wait on the network.
            for (QDAudioStreamManagerOpenAL* stream : mDeadStreams)
            {
                delete stream;
            }
        }
    }
    mDeadStreams.clear();
}

void QDStreamingAudio_OpenAL::releaseOutput()
{
    // Must come before the loop, as it can add the current stream to the dead list. Each delete
    // joins a worker and may block for a while. Afterwards start() creates no more streams.
    stop();
    for (QDAudioStreamManagerOpenAL* stream : mDeadStreams)
    {
        delete stream;
    }
    mDeadStreams.clear();
    mReleased = true;
}

void QDStreamingAudio_OpenAL::killDeadStreams()
{
    for (auto it = mDeadStreams.begin(); it != mDeadStreams.end();)
    {
        QDAudioStreamManagerOpenAL* stream = *it;
        if (stream->hasSound())
        {
            // A worker that has not finished yet would make the join block, so the stream is left
            // for a later call. Its state turns to error when run ends.
            if (stream->getOpenState() == STREAM_OPENSTATE_CONNECTING)
            {
                ++it;
                continue;
            }
            stream->releaseSound();
        }
        QD_LOG_INFO("OpenAL") << "Closed dead stream";
        delete stream;
        it = mDeadStreams.erase(it);
    }
}

void QDStreamingAudio_OpenAL::start(const std::string& url)
{
    stop();
    if (!url.empty() && !mReleased)
    {
        QD_LOG_INFO("OpenAL") << "Starting internet stream: " << printable(url);
        mCurrentInternetStreamp = new QDAudioStreamManagerOpenAL(url, mStreamBufferBytes, mDecodeBufferMs);
        mURL = url;
    }
    else
    {
        QD_LOG_INFO("OpenAL") << "Set internet stream to null";
        mURL.clear();
    }
    mRetryCount = 0;
}

void QDStreamingAudio_OpenAL::stop()
{
    // The source belongs to the stream object, which deletes it; here it is silenced and its id
    // forgotten.
    if (mStreamChannel)
    {
        alSourcePause(mStreamChannel);
        mStreamChannel = 0;
    }
    if (mCurrentInternetStreamp)
    {
        QD_LOG_INFO("OpenAL") << "Stopping internet stream: " << printable(mCurrentInternetStreamp->getURL());
        if (!mCurrentInternetStreamp->hasSound())
        {
            // No thread is running, so there is nothing to wait for.
            delete mCurrentInternetStreamp;
        }
        else if (mCurrentInternetStreamp->getOpenState() == STREAM_OPENSTATE_CONNECTING)
        {
            QD_LOG_WARN("OpenAL") << "Pushing stream to dead list: " << printable(mCurrentInternetStreamp->getURL());
            // Told to stop now; closed once it has.
            mCurrentInternetStreamp->releaseSoundLater();
            mDeadStreams.push_back(mCurrentInternetStreamp);
        }
        else
        {
            mCurrentInternetStreamp->releaseSound();
            delete mCurrentInternetStreamp;
        }
        // mURL is left alone, which lets pause(0) start the same stream again.
        mCurrentInternetStreamp = nullptr;
    }
    mHeld = false;
}

// Pausing closes the connection and resuming opens a new one, so playback continues from what the
// server sends then, not from where it stopped.
void QDStreamingAudio_OpenAL::pause(int pause)
{
    if (pause < 0)
    {
        pause = mCurrentInternetStreamp ? 1 : 0;
    }
    if (pause)
    {
        if (mCurrentInternetStreamp)
        {
            QD_LOG_INFO("OpenAL") << "Pausing internet stream";
            stop();
        }
    }
    else
    {
        start(getURL());
    }
}

void QDStreamingAudio_OpenAL::feed()
{
    if (mCurrentInternetStreamp)
    {
        mCurrentInternetStreamp->feed(mHeld);
    }
}

void QDStreamingAudio_OpenAL::update()
{
    killDeadStreams();
    if (!mCurrentInternetStreamp)
    {
        return;
    }
    unsigned int progress = 0;
    bool starving = false;
    bool diskbusy = false;
    const EStreamOpenState open_state = mCurrentInternetStreamp->getOpenState(&progress, &starving, &diskbusy);

    if (open_state == STREAM_OPENSTATE_ERROR)
    {
        QD_LOG_INFO("OpenAL") << "State: STREAM_OPENSTATE_ERROR Progress: " << progress
                              << " Starving: " << int(starving) << " Diskbusy: " << int(diskbusy);
        if (mRetryCount > MAX_RETRIES_BEFORE_STOP)
        {
            stop();
        }
        else
        {
            // Copied first because stop() deletes the stream. The restart does not go through
            // start(), which would reset the retry count and so retry a dead URL forever.
            const std::string url = mCurrentInternetStreamp->getURL();
            stop();
            ++mRetryCount;
            if (!url.empty())
            {
                QD_LOG_INFO("OpenAL") << "Restarting internet stream: " << printable(url) << ", attempt " << mRetryCount + 1;
                mCurrentInternetStreamp =
                    new QDAudioStreamManagerOpenAL(url, mStreamBufferBytes, mDecodeBufferMs);
                mURL = url;
            }
        }
        return;
    }

    if (open_state == STREAM_OPENSTATE_READY)
    {
        if (!mStreamChannel)
        {
            mStreamChannel = mCurrentInternetStreamp->startStream();
            if (mStreamChannel)
            {
                // A new source has OpenAL's default gain, so the stored one is applied.
                setGain(getGain());
                mHeld = false;
            }
        }
        // Any stream that gets as far as sound clears the count, so the limit applies to failures
        // in a row.
        mRetryCount = 0;
    }

    if (mStreamChannel)
    {
        std::vector<QDAudioStreamManagerOpenAL::Tag> tags;
        if (mCurrentInternetStreamp->takeUpdatedTags(tags))
        {
            for (const auto& tag : tags)
            {
                if (tag.name == QDAudioStreamManagerOpenAL::SAMPLE_RATE_CHANGE)
                {
                    // Each buffer carries its own rate; the change needs no
                    // more than a note.
                    QD_LOG_INFO("OpenAL") << "Stream forced changing sample rate to " << tag.number;
                }
                else
                {
                    QD_LOG_DEBUG("OpenAL") << "Stream tag " << tag.name << ": " << tag.value;
                }
            }
        }
        // Starving means that the PCM queue is empty, while the source may still hold queued
        // buffers. Holding it until the queue is more than 80 percent full trades one longer gap
        // for many short ones; between those two points mHeld keeps its value.
        if (starving)
        {
            if (!mHeld)
            {
                QD_LOG_INFO("OpenAL") << "Stream starvation detected! Pausing stream until buffer nearly full.";
                QD_LOG_INFO("OpenAL") << "  (diskbusy=" << int(diskbusy) << ")";
                QD_LOG_INFO("OpenAL") << "  (progress=" << progress << ")";
                mHeld = true;
            }
        }
        else if (progress > 80)
        {
            mHeld = false;
        }
    }
    feed();
}

unsigned int QDStreamingAudio_OpenAL::getBufferedPercent()
{
    unsigned int percent = 0;
    if (mCurrentInternetStreamp)
    {
        mCurrentInternetStreamp->getOpenState(&percent);
    }
    return percent;
}

int QDStreamingAudio_OpenAL::isPlaying()
{
    if (mCurrentInternetStreamp)
    {
        return 1;
    }
    // Paused means that there is no stream but its URL is still remembered.
    return mURL.empty() ? 0 : 2;
}

void QDStreamingAudio_OpenAL::setGain(float vol)
{
    mGain = vol;
    if (mStreamChannel)
    {
        // Squaring makes the volume control feel more even to the ear: 0.5 gives a gain of 0.25,
        // and 1.2 gives 1.44, cut to 1. mGain keeps the unsquared value.
        alSourcef(mStreamChannel, AL_GAIN, std::min(vol * vol, 1.f));
    }
}

void QDStreamingAudio_OpenAL::setBufferSizes(std::uint32_t streambuffertime, std::uint32_t decodebuffertime)
{
    // Counts whole seconds at 16 KiB each: 7000 ms give 114688 bytes, and 1500 ms count as one
    // second. Below 1000 the result is 0, which a new stream raises to its minimum. A running
    // stream keeps its sizes.
    mStreamBufferBytes = (streambuffertime / 1000) * 16384;
    mDecodeBufferMs = decodebuffertime;
}
