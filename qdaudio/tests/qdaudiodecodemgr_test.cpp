/*
 * Tests the path from a cached Ogg Vorbis asset to a decoded WAV file, with the stream limits and
 * end fades applied on the way. The fixture installs a fake engine as gAudiop; a typical test
 * stores an asset, requests its decode and runs frames with processQueue until the sound's data
 * reports completion. Decodes run on a pool and their replies arrive on the main loop, so frames
 * must run before results or freed slots show. The limit and fade tests call static functions of
 * the decode state directly.
 */
#include "qdaudiodecodemgr.h"

#include "audiotestenv.h"
#include "audiotestutil.h"
#include "fakeaudioengine.h"
#include "qdfilesystem.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qdaudiotest;

namespace
{

// Skips the 44-byte header and joins two little-endian bytes; index 0 reads bytes 44 and 45. The
// casts to unsigned stop a byte such as 0xff from being sign-extended over the other. The index
// must lie within the data, as nothing checks it here.
std::int16_t sampleOf(const std::string& wav, std::size_t index)
{
    const std::size_t at = 44 + index * 2;
    return std::int16_t(std::uint16_t(std::uint8_t(wav[at]) | (std::uint8_t(wav[at + 1]) << 8)));
}

// Widens each byte to 32 unsigned bits before shifting, so the top byte cannot land in a sign bit.
// The bytes 44 AC 00 00 give 0xAC44, which is 44100.
std::uint32_t le32At(const std::string& bytes, std::size_t at)
{
    return std::uint32_t(std::uint8_t(bytes[at])) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 8) |
           (std::uint32_t(std::uint8_t(bytes[at + 2])) << 16) | (std::uint32_t(std::uint8_t(bytes[at + 3])) << 24);
}

class DecodeMgrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        emptyCaches();
        ensureGeneralPool();
        mFrames.runFrame();
        mEngine = std::make_unique<FakeEngine>();
        // A raw alias of the object that mEngine owns. The manager reaches the engine through it,
        // so TearDown clears it before the fixture's members are destroyed.
        gAudiop = mEngine.get();
        mEngine->init(nullptr, "test");
    }

    void TearDown() override
    {
        // Let decodes still in flight reply before the engine goes.
        mFrames.runUntilFromOtherThread([] { return QDAudioDecodeMgr::getInstance()->getDecodesInFlight() == 0; });
        mEngine->shutdown();
        gAudiop = nullptr;
    }

    // A singleton that outlives each test, which is why work left in flight has to drain before
    // the next one starts.
    QDAudioDecodeMgr* mgr() { return QDAudioDecodeMgr::getInstance(); }

    // Runs frames, each with the manager's pass, until the sound's decode is over.
    bool decodeOver(const QDUUID& id)
    {
        QDAudioData* data = mEngine->getAudioData(id);
        return mFrames.runUntilFromOtherThread([&] {
            mgr()->processQueue();
            return data->hasCompletedDecode();
        });
    }

    std::string decodedFile(const QDUUID& id) { return readFileBytes(mEngine->getDecodedFilename(id)); }

    // Members are destroyed in reverse order, so the engine goes first, while the storage and the
    // frame runner still exist.
    qdtest::FrameRunner mFrames;
    FakeAssetStorage mStorage;
    std::unique_ptr<FakeEngine> mEngine;
};

TEST_F(DecodeMgrTest, RequestsNeedACachedAssetAndSkipDecodedSounds)
{
    const QDUUID decoded = QDUUID::generateNewID();
    // Four bytes are enough: the request succeeds because a decoded file exists, and its content
    // is not decoded again.
    putDecodedFile(decoded, "RIFF");
    EXPECT_TRUE(mgr()->addDecodeRequest(decoded));
    EXPECT_FALSE(mgr()->addDecodeRequest(QDUUID::generateNewID()));
    // Neither call queued anything: one sound was already decoded and the other had no asset to
    // decode.
    EXPECT_EQ(mgr()->getQueueSize(), 0u);
}

TEST_F(DecodeMgrTest, DecodesAToneIntoAFadedWavFile)
{
    const QDUUID id = QDUUID::generateNewID();
    putSoundAsset(id, encodeOggVorbis(sineFloats(440.0, 0.5, 22050), 1, 44100));
    qdtest::LogCapture log;
    ASSERT_TRUE(mgr()->addDecodeRequest(id));
    // A repeated request is accepted as well, but must not cause a second decode; the log count
    // below checks that.
    ASSERT_TRUE(mgr()->addDecodeRequest(id));
    const bool over = decodeOver(id);
    ASSERT_TRUE(over);
    EXPECT_EQ(log.count("Decoding " + id.asString() + " from audio queue!"), 1u);

    QDAudioData* data = mEngine->getAudioData(id);
    EXPECT_TRUE(data->hasDecodedData());
    EXPECT_FALSE(data->hasDecodeFailed());
    const std::string wav = decodedFile(id);
    ASSERT_GT(wav.size(), 44u + 1024u);
    // Header written field by field.
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF length leaves out its own first 8 bytes. 22050 mono samples make a 44144-byte file,
    // so the field holds 44136.
    EXPECT_EQ(le32At(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32At(wav, 16), 16u);
    // Two 16-bit fields read as one: PCM format 1 in the low half and 1 channel in the high half.
    EXPECT_EQ(le32At(wav, 20), 0x00010001u);
    EXPECT_EQ(le32At(wav, 24), 44100u);
    // Bytes per second: 44100 frames of one 2-byte sample.
    EXPECT_EQ(le32At(wav, 28), 88200u);
    // The low half is the 2-byte frame size, the high half 0x10, or 16 bits per sample.
    EXPECT_EQ(le32At(wav, 32), 0x00100002u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le32At(wav, 40), wav.size() - 44);
    EXPECT_EQ((wav.size() - 44) / 2, 22050u);

    const std::size_t samples = (wav.size() - 44) / 2;
    // The fades bring the outermost samples to exactly zero.
    EXPECT_EQ(sampleOf(wav, 0), 0);
    EXPECT_EQ(sampleOf(wav, samples - 1), 0);
    double sum = 0.0;
    // Leaving out 1000 samples at each end keeps the fades from lowering the measured level.
    for (std::size_t i = 1000; i < samples - 1000; ++i)
    {
        sum += double(sampleOf(wav, i)) * sampleOf(wav, i);
    }
    // A sine of peak 0.5 has an RMS of 0.5 / sqrt(2), about 0.354.
    EXPECT_NEAR(std::sqrt(sum / double(samples - 2000)) / 32768.0, 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_TRUE(mEngine->hasDecodedFile(id));
}

TEST_F(DecodeMgrTest, StereoStreamsKeepTheirChannelsAndRate)
{
    const QDUUID id = QDUUID::generateNewID();
    std::vector<float> stereo;
    for (float v : sineFloats(440.0, 0.5, 11025, 22050.0))
    {
        stereo.push_back(v);
        stereo.push_back(-v);
    }
    putSoundAsset(id, encodeOggVorbis(stereo, 2, 22050));
    ASSERT_TRUE(mgr()->addDecodeRequest(id));
    ASSERT_TRUE(decodeOver(id));
    const std::string wav = decodedFile(id);
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(le32At(wav, 20), 0x00020001u);
    EXPECT_EQ(le32At(wav, 24), 22050u);
    // 22050 frames of 4 bytes happen to give the same byte rate as mono at 44100, so the rate and
    // channel fields are checked too.
    EXPECT_EQ(le32At(wav, 28), 88200u);
    EXPECT_EQ((wav.size() - 44) / 4, 11025u);
}

TEST_F(DecodeMgrTest, BadAssetsFailAndFreeTheirSlots)
{
    std::vector<QDUUID> bad;
    for (int i = 0; i < 5; ++i)
    {
        bad.push_back(QDUUID::generateNewID());
        // Starts with the Ogg capture pattern, but the filler after it forms no valid page, so
        // opening the stream fails.
        putSoundAsset(bad.back(), std::string("OggS") + std::string(300, char('a' + i)));
        ASSERT_TRUE(mgr()->addDecodeRequest(bad.back()));
    }
    // Queued behind five bad assets, so failures that held on to their slots could keep this one
    // from finishing.
    const QDUUID good = QDUUID::generateNewID();
    putSoundAsset(good, encodeOggVorbis(sineFloats(440.0, 0.5, 4410), 1, 44100));
    ASSERT_TRUE(mgr()->addDecodeRequest(good));
    qdtest::LogCapture log;
    ASSERT_TRUE(decodeOver(good));
    for (const QDUUID& id : bad)
    {
        // The good sound being done says nothing about the bad ones, so each is waited for as
        // well.
        ASSERT_TRUE(decodeOver(id));
        EXPECT_TRUE(mEngine->getAudioData(id)->hasDecodeFailed());
        EXPECT_FALSE(mEngine->hasDecodedFile(id));
        // Assets that do not open are left in the cache.
        EXPECT_TRUE(QDFileSystem::getExists(id, QD_SOUND_ASSET_TYPE));
    }
    EXPECT_TRUE(mEngine->getAudioData(good)->hasDecodedData());
    EXPECT_TRUE(log.contains("Input to vorbis decode does not appear to be an Ogg bitstream: " + bad[0].asString()));
}

TEST_F(DecodeMgrTest, TruncatedAssetsEndCleanly)
{
    const std::string whole = encodeOggVorbis(sineFloats(440.0, 0.5, 44100), 1, 44100);
    // The cuts leave a stream that stops inside its headers, one with a third of its bytes, and
    // one whose last page is damaged.
    for (std::size_t cut : {std::size_t(60), whole.size() / 3, whole.size() - 10})
    {
        const QDUUID id = QDUUID::generateNewID();
        putSoundAsset(id, whole.substr(0, cut));
        ASSERT_TRUE(mgr()->addDecodeRequest(id));
        ASSERT_TRUE(decodeOver(id)) << cut;
        QDAudioData* data = mEngine->getAudioData(id);
        // For two bools, "not equal" means exactly one is true: a cut stream may decode or fail,
        // but must not report both or neither.
        EXPECT_NE(data->hasDecodedData(), data->hasDecodeFailed()) << cut;
    }
}

TEST(DecodeLimits, SampleCountsAndSizesAreBounded)
{
    struct Case
    {
        std::int64_t samples;
        int channels;
        bool have_info;
        bool accepted;
        const char* message;
    };
    // The expected sizes follow samples x channels x 2 + 2048, with 15876000 still accepted:
    // 7936976 mono samples reach it exactly and one more gives 15876002. For 7938001 the message
    // shows that the count is checked before the size. 0x100000010 must be refused although its
    // low 32 bits, which the message prints, are only 16.
    const Case cases[] = {
        {7936976, 1, true, true, ""},
        {7936977, 1, true, false, "Illegal sample size: 15876002"},
        {3968488, 2, true, true, ""},
        {3968489, 2, true, false, "Illegal sample size: 15876004"},
        {7938000, 0, false, false, "No default bitstream found"},
        {0, 1, true, false, "Illegal sample count: 0"},
        {7938001, 1, true, false, "Illegal sample count: 7938001"},
        {0x100000010ll, 1, true, false, "Illegal sample count: 16"},
        {100, 3, true, false, "Bad channel count: 3"},
    };
    for (const Case& c : cases)
    {
        qdtest::LogCapture log;
        std::int64_t estimate = 0;
        EXPECT_EQ(QDVorbisDecodeState::checkStreamLimits(c.samples, c.channels, c.have_info, estimate), c.accepted)
            << c.samples;
        if (!c.accepted)
        {
            EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, c.message)) << c.message;
        }
    }
}

TEST_F(DecodeMgrTest, StreamsOutsideTheLimitsAreCanceled)
{
    const std::string mono = encodeOggVorbis(sineFloats(440.0, 0.5, 4410), 1, 44100);
    std::vector<float> three(4410 * 3, 0.1f);
    struct Case
    {
        std::string bytes;
        const char* message;
    };
    // The total length of a stream comes from the granule position of its last page, so a 0 there
    // claims no samples although audio is present.
    const Case cases[] = {
        {withLastGranule(mono, 0), "Illegal sample count: 0"},
        {encodeOggVorbis(three, 3, 44100), "Bad channel count: 3"},
    };
    for (const Case& c : cases)
    {
        const QDUUID id = QDUUID::generateNewID();
        putSoundAsset(id, c.bytes);
        // Driving the state directly, without the manager or the pool, exposes initDecode's return
        // value.
        QDPointer<QDVorbisDecodeState> state = new QDVorbisDecodeState(id, cacheDir() + "/out.dsf");
        qdtest::LogCapture log;
        EXPECT_FALSE(state->initDecode()) << c.message;
        EXPECT_TRUE(log.contains(c.message)) << c.message;
        EXPECT_TRUE(log.contains("Canceling initDecode. Bad asset: " + id.asString()));
        // The vendor string comes from the libvorbis that encoded the test data; matching only its
        // start allows for any version after it.
        EXPECT_TRUE(log.contains("Bad asset encoded by: Xiph.Org libVorbis"));
    }
}

TEST(DecodeFade, FadesUpTo128SamplesAtEachEnd)
{
    struct Case
    {
        std::size_t pcm_bytes;
        std::size_t faded;
    };
    // The fade lengths fit a quarter of the samples, capped at 128: 3 samples give 0, 8 give 2,
    // 512 give 128 and 2000 still give 128.
    for (const Case c : {Case{6, 0}, Case{16, 2}, Case{1024, 128}, Case{4000, 128}})
    {
        std::vector<std::uint8_t> wav(44, 0);
        for (std::size_t i = 0; i < c.pcm_bytes / 2; ++i)
        {
            // Each sample is 0x4000, or 16384, so a gain below 1 always shows as a change.
            wav.push_back(0x00);
            wav.push_back(0x40);
        }
        QDVorbisDecodeState::fadeEnds(wav);
        const std::size_t samples = c.pcm_bytes / 2;
        std::size_t changed = 0;
        for (std::size_t i = 0; i < samples; ++i)
        {
            const auto s = std::int16_t(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8));
            changed += s != 0x4000;
        }
        EXPECT_EQ(changed, 2 * c.faded) << c.pcm_bytes;
        if (c.faded)
        {
            EXPECT_EQ(wav[44] | (wav[45] << 8), 0);
            EXPECT_EQ(wav[44 + 2 * (samples - 1)] | (wav[45 + 2 * (samples - 1)] << 8), 0);
            // floor((1/F) x 16384)
            EXPECT_EQ(std::int16_t(wav[46] | (wav[47] << 8)), std::int16_t(16384 / c.faded));
        }
    }
}

TEST_F(DecodeMgrTest, AClosedPoolRefusesDecodesOncePerId)
{
    const QDUUID a = QDUUID::generateNewID();
    const QDUUID b = QDUUID::generateNewID();
    // One byte is no valid sound, but that does not matter, since the closed pool refuses the work
    // before any decoding.
    putSoundAsset(a, "x");
    putSoundAsset(b, "y");
    mgr()->addDecodeRequest(a);
    mgr()->addDecodeRequest(b);
    closeGeneralPool();
    qdtest::LogCapture log;
    mgr()->processQueue();
    // Reopened before the checks, so that a failure there cannot leave the pool closed for later
    // tests.
    restartGeneralPool();
    EXPECT_EQ(log.count("Tried to start decoding on shutdown"), 2u);
    // A refused start must not occupy a slot, or the count would stay above zero and later waits
    // would not end.
    EXPECT_EQ(mgr()->getDecodesInFlight(), 0u);
}

TEST_F(DecodeMgrTest, RepliesAfterTheEngineIsGoneAreDropped)
{
    const QDUUID id = QDUUID::generateNewID();
    putSoundAsset(id, encodeOggVorbis(sineFloats(440.0, 0.5, 4410), 1, 44100));
    mgr()->addDecodeRequest(id);
    mgr()->processQueue();
    // No frame runs between starting the decode and this shutdown, so the reply cannot have been
    // handled yet.
    mEngine->shutdown();
    gAudiop = nullptr;
    // The pool's answer arrives on the main loop with no engine to tell; its
    // slot is freed all the same.
    EXPECT_TRUE(mFrames.runUntilFromOtherThread([this] { return mgr()->getDecodesInFlight() == 0; }));
    // Brings the engine back because TearDown shuts it down once more.
    gAudiop = mEngine.get();
    mEngine->init(nullptr, "test");
}

TEST(DecodeMgrDeath, StartingDecodesWithoutAnEngineIsFatal)
{
    // This style runs the test binary afresh for the child instead of only forking, which suits a
    // process that has pool threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            QDError::setFatalFunction([](const std::string& message) {
                // EXPECT_DEATH matches its pattern against the child's stderr, so the message must
                // be printed there before the abort.
                std::fprintf(stderr, "fatal: %s\n", message.c_str());
                std::abort();
            });
            QDAudioDecodeMgr::getInstance()->processQueue();
        },
        "fatal: .*ASSERT \\(gAudiop\\)");
}

} // namespace
