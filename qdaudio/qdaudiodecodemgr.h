#ifndef QD_QDAUDIODECODEMGR_H
#define QD_QDAUDIODECODEMGR_H

#include "qdlfsthread.h"
#include "qdpointer.h"
#include "qdrefcount.h"
#include "qdsingleton.h"
#include "qduuid.h"

#include <vorbis/vorbisfile.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QDFileSystem;

// Limits of a sound asset that is decoded: 180 seconds at 44100 Hz, and a
// size estimate (frames x channels x 2 + 2048 bytes) of twice that in mono.
constexpr std::int32_t QD_DECODE_MAX_SAMPLES = 7938000;
constexpr std::int64_t QD_DECODE_MAX_ESTIMATE = 15876000;
constexpr std::size_t QD_DSF_HEADER_SIZE = 44;

// One decode of a sound asset into a decoded sound file (".dsf"): a WAV file
// of signed 16-bit PCM in the cache directory. Used by a pool thread, then by
// the main thread; the file write's responder holds it too.
class QDVorbisDecodeState : public QDThreadSafeRefCount
{
public:
    class WriteResponder : public QDLFSThread::Responder
    {
    public:
        explicit WriteResponder(QDVorbisDecodeState* decoder) : mDecoder(decoder) {}
        void completed(std::int32_t bytes) override;

    private:
        QDPointer<QDVorbisDecodeState> mDecoder;
    };

    QDVorbisDecodeState(const QDUUID& uuid, const std::string& out_filename);

    // Opens and checks the stream and writes the header template; false when
    // the asset cannot be decoded.
    bool initDecode();
    // One read step; true when nothing more is to be read.
    bool decodeSection();
    // The first call completes the buffer and queues the file write; every
    // call tells whether the decode is over (true) or the write pending.
    bool finishDecode();
    // Removes the cached asset.
    void flushBadFile();

    bool isValid() const { return mValid; }
    bool isDone() const { return mDone; }
    const QDUUID& getUUID() const { return mUUID; }
    const std::vector<std::uint8_t>& getWAVBuffer() const { return mWAVBuffer; }
    std::int32_t getBytesWritten() const { return mBytesWritten.load(); }

    // Checks a stream's sample count (frames) and channel count against the
    // limits, logging each problem; gives the size estimate.
    static bool checkStreamLimits(std::int64_t total, int channels, bool have_info, std::int64_t& size_guess);

    // Fades the first and last min(128, PCM bytes / 8) samples of the PCM
    // after the header in and out.
    static void fadeEnds(std::vector<std::uint8_t>& wav);

protected:
    ~QDVorbisDecodeState() override;

private:
    bool mValid = false;
    bool mDone = false;
    std::atomic<std::int32_t> mBytesWritten{-1};
    QDUUID mUUID;
    std::vector<std::uint8_t> mWAVBuffer;
    std::string mOutFilename;
    std::uint32_t mFileHandle = 0;
    QDFileSystem* mInFilep = nullptr;
    OggVorbis_File mVF;
    bool mReaderOpen = false;
    int mCurrentSection = 0;
    // Bytes the stream announced; decoding more than this fails.
    std::size_t mMaxBytes = 0;
};

// Turns requested sound assets into decoded sound files: decodes on the
// "General" thread pool, at most 2 x its threads at a time, writes through
// the local file I/O thread and reports to the engine's sound data on the
// main thread.
class QDAudioDecodeMgr : public QDSingleton<QDAudioDecodeMgr>
{
    QDSINGLETON(QDAudioDecodeMgr);
    ~QDAudioDecodeMgr() override;

public:
    // True when the file exists or the request was queued; false when there
    // is no cached asset to decode.
    bool addDecodeRequest(const QDUUID& uuid);
    // Once per engine idle pass.
    void processQueue();

    std::size_t getQueueSize() const;
    std::size_t getDecodesInFlight() const;

    class Impl;

private:
    std::shared_ptr<Impl> mImpl;
};

// The work of a pool thread: decodes one asset and queues its file write;
// null on failure.
QDPointer<QDVorbisDecodeState> beginDecodingAndWritingAudio(const QDUUID& decode_id);
// Main thread: true when the decode is over and the sound data was told.
bool tryFinishAudio(const QDUUID& decode_id, QDPointer<QDVorbisDecodeState> decode_state);

// The reader callbacks over a cached asset file.
std::size_t qdCacheRead(void* ptr, std::size_t size, std::size_t nmemb, void* datasource);
int qdCacheSeek(void* datasource, ogg_int64_t offset, int whence);
int qdCacheClose(void* datasource);
long qdCacheTell(void* datasource);

#endif
