/*
 * Tests the OpenAL back end mostly by what it renders: a loopback engine gives its mix to the test
 * as interleaved stereo floats, whose level and pitch are then measured. A playback test stores an
 * encoded tone, plays it from a source, runs idle until the channel plays, then renders, changes
 * something and renders again. Sound advances by the frames a test renders, so 44100 frames stand
 * for one second whatever the real time. Other tests cover listener state, damaged WAV files,
 * missing devices and the wind generator on its own.
 */
#include "qdaudioengine_openal.h"

#include "audiotestenv.h"
#include "audiotestutil.h"
#include "qdaudiodecodemgr.h"
#include "qddir.h"
#include "qdlistener_openal.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"
#include "qdstreamingaudio_openal.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace qdaudiotest;

namespace
{

// Power of one frequency in a block of samples (Goertzel).
double toneLevel(const std::vector<float>& samples, double frequency, double rate, std::size_t first,
                 std::size_t stride)
{
    // Runs a two-term recurrence that resonates at the wanted frequency, so s1 and s2 grow with
    // the amount of that tone. The starting index and stride pick one channel: 0 and 2 read the
    // left side of stereo output.
    const double w = 2.0 * M_PI * frequency / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    std::size_t n = 0;
    for (std::size_t i = first; i < samples.size(); i += stride, ++n)
    {
        const double s = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // Dividing by the count makes blocks of different length comparable: a steady sine of
    // amplitude 0.5 gives about 0.25. An empty block gives 0.
    return n ? std::sqrt(power) / double(n) : 0.0;
}

class OpenALEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        emptyCaches();
        ensureGeneralPool();
        mFrames.runFrame();
        // Wind is tested on its own.
        ASSERT_TRUE(startLoopbackEngine(mEngine));
        mEngine->setMasterGain(1.f);
        // The arguments are position, velocity, up and forward. Facing -z with +y up puts +x on
        // the right, which the panning tests rely on.
        mEngine->setListener(QDVector3(), QDVector3(), QDVector3(0, 1, 0), QDVector3(0, 0, -1));
    }

    void TearDown() override
    {
        mFrames.runUntilFromOtherThread([] { return QDAudioDecodeMgr::getInstance()->getDecodesInFlight() == 0; });
        stopLoopbackEngine(*mEngine);
    }

    std::vector<float> render(std::size_t frames) { return renderLoopback(*mEngine, frames); }

    // A 440 Hz tone of the given amplitude, a second long, as a cached sound asset.
    QDUUID toneAsset(double amplitude = 0.5, std::size_t frames = 44100)
    {
        const QDUUID id = QDUUID::generateNewID();
        putSoundAsset(id, encodeOggVorbis(sineFloats(440.0, amplitude, frames), 1, 44100));
        return id;
    }

    // Runs engine frames until the source has a playing channel.
    bool untilPlaying(QDAudioSource* source)
    {
        return mFrames.runUntilFromOtherThread([&] {
            // Decoding, loading and starting take several passes of idle, and the source may have
            // no channel at first, hence the null check before isPlaying.
            mEngine->idle();
            return source->getChannel() && source->getChannel()->isPlaying();
        });
    }

    QDAudioSource* playAt(const QDUUID& sound, const QDVector3d& position, bool loop = true)
    {
        // Passed to the engine as a raw pointer and not deleted by the tests; the engine drops
        // finished sources from its own list.
        auto* source = new QDAudioSource(QDUUID::generateNewID(), QDUUID(), 1.f);
        source->setLoop(loop);
        // The origin serves as the mark for a sound without a place: it becomes ambient and plays
        // centred. The exact comparison works because callers pass a default vector.
        if (position.mdV[0] == 0.0 && position.mdV[1] == 0.0 && position.mdV[2] == 0.0)
        {
            source->setAmbient(true);
        }
        source->setPositionGlobal(position);
        mEngine->addAudioSource(source);
        source->play(sound);
        return source;
    }

    // The engine is declared last and so destroyed first, before the storage and the frame runner.
    qdtest::FrameRunner mFrames;
    FakeAssetStorage mStorage;
    std::unique_ptr<QDAudioEngine_OpenAL> mEngine;
};

TEST_F(OpenALEngineTest, ADecodedToneReachesTheOutputAtItsLevel)
{
    const QDUUID sound = toneAsset(0.5);
    QDAudioSource* source = playAt(sound, QDVector3d(), true);
    ASSERT_TRUE(untilPlaying(source));
    const std::vector<float> out = render(22050);
    const double left = rms(out, 0, 2);
    const double right = rms(out, 1, 2);
    // A centred mono sound reaches both sides equally: the tone's own RMS of
    // 0.354 times the stereo panning gain of the centre, about 0.6.
    EXPECT_NEAR(left, right, 0.005);
    EXPECT_NEAR(left, 0.212, 0.02);
    // Much more energy at 440 Hz than at 1000 Hz shows that the output is the tone itself and not
    // noise of the same level.
    EXPECT_GT(toneLevel(out, 440.0, 44100.0, 0, 2), 10.0 * toneLevel(out, 1000.0, 44100.0, 0, 2));
}

TEST_F(OpenALEngineTest, TheListenersPlacePansASource)
{
    const QDUUID sound = toneAsset(0.5);
    QDAudioSource* source = playAt(sound, QDVector3d(10.0, 0.0, 0.0), true);
    ASSERT_TRUE(untilPlaying(source));
    // Facing -z with the source on +x: it is on the right.
    std::vector<float> out = render(8820);
    const double right_side_left = rms(out, 0, 2);
    const double right_side_right = rms(out, 1, 2);
    EXPECT_GT(right_side_right, 2.0 * right_side_left);

    // Turned around, the same source is on the left.
    mEngine->setListener(QDVector3(), QDVector3(), QDVector3(0, 1, 0), QDVector3(0, 0, 1));
    // This output is dropped, so that the change of direction has settled before the next block is
    // measured.
    render(2048);
    out = render(8820);
    EXPECT_GT(rms(out, 0, 2), 2.0 * rms(out, 1, 2));

    // Walking past it to x = 20, facing -z again, puts it on the left too.
    mEngine->setListener(QDVector3(20, 0, 0), QDVector3(), QDVector3(0, 1, 0), QDVector3(0, 0, -1));
    render(2048);
    out = render(8820);
    EXPECT_GT(rms(out, 0, 2), 2.0 * rms(out, 1, 2));
}

TEST_F(OpenALEngineTest, StereoSoundsArePlacedLikeMonoOnes)
{
    // Without this extension OpenAL plays stereo buffers unplaced, so there would be no panning to
    // measure.
    if (!QDAudioEngine_OpenAL::sHasSourceSpatialize)
    {
        GTEST_SKIP() << "OpenAL cannot place stereo sources";
    }
    std::vector<float> stereo;
    for (float v : sineFloats(440.0, 0.5, 44100))
    {
        stereo.push_back(v);
        // Both channels carry the same signal, so a difference between left and right can come
        // only from the placement.
        stereo.push_back(v);
    }
    const QDUUID sound = QDUUID::generateNewID();
    putSoundAsset(sound, encodeOggVorbis(stereo, 2, 44100));
    QDAudioSource* source = playAt(sound, QDVector3d(10.0, 0.0, 0.0), true);
    ASSERT_TRUE(untilPlaying(source));
    const std::vector<float> out = render(8820);
    EXPECT_GT(rms(out, 1, 2), 2.0 * rms(out, 0, 2));
}

TEST_F(OpenALEngineTest, GainsAndMuteApply)
{
    const QDUUID sound = toneAsset(0.5);
    QDAudioSource* source = playAt(sound, QDVector3d(), true);
    ASSERT_TRUE(untilPlaying(source));
    render(4096);
    // Serves as the reference for the later checks, which makes them independent of the panning
    // gain.
    const double full = rms(render(8820), 0, 2);

    mEngine->setMasterGain(0.5f);
    render(4096);
    EXPECT_NEAR(rms(render(8820), 0, 2), full * 0.5, full * 0.05);

    mEngine->setMasterGain(1.f);
    mEngine->setSecondaryGain(AUDIO_TYPE_SFX, 0.25f);
    // The gain of a sound type is applied to the channels in this pass, whereas the master gain
    // above is expected to act without it.
    mEngine->updateChannels();
    render(4096);
    EXPECT_NEAR(rms(render(8820), 0, 2), full * 0.25, full * 0.05);

    mEngine->setMuted(true);
    render(4096);
    EXPECT_LT(rms(render(8820), 0, 2), 1e-4);
    mEngine->setMuted(false);
    mEngine->setSecondaryGain(AUDIO_TYPE_SFX, 1.f);
    mEngine->updateChannels();
    render(4096);
    EXPECT_NEAR(rms(render(8820), 0, 2), full, full * 0.05);
}

TEST_F(OpenALEngineTest, AOneShotSoundEndsAndItsSourceGoes)
{
    const QDUUID sound = toneAsset(0.5, 4410);
    mEngine->triggerSound(sound, QDUUID(), 1.f, AUDIO_TYPE_UI);
    ASSERT_EQ(mEngine->getSourceCount(), 1u);
    // triggerSound returns no source to watch, so the test looks at the first channel slot, which
    // may still be empty.
    ASSERT_TRUE(mFrames.runUntilFromOtherThread([&] {
        mEngine->idle();
        QDAudioChannel* channel = mEngine->getChannel(0);
        return channel && channel->isPlaying();
    }));
    EXPECT_GT(rms(render(2205), 0, 2), 0.1);
    // The sound lasts 4410 frames and 2205 have been rendered, so this block runs past its end and
    // the next must be silent.
    render(4410);
    EXPECT_LT(rms(render(2205), 0, 2), 1e-4);
    // Ending the playback does not remove the source; this pass notices the stopped channel and
    // lets it go.
    mEngine->idle();
    EXPECT_EQ(mEngine->getSourceCount(), 0u);
}

TEST_F(OpenALEngineTest, LoopingChannelsReportTheirLoopAndSlavesStartInStep)
{
    const QDUUID sound = toneAsset(0.5, 4410);
    QDAudioSource* master = playAt(sound, QDVector3d(), true);
    master->setSyncMaster(true);
    ASSERT_TRUE(untilPlaying(master));
    auto* slave = new QDAudioSource(QDUUID::generateNewID(), QDUUID(), 1.f);
    slave->setAmbient(true);
    slave->setLoop(true);
    slave->setSyncSlave(true);
    mEngine->addAudioSource(slave);
    slave->play(sound);
    ASSERT_NE(slave->getChannel(), nullptr);
    // A slave does not start on play: it holds a channel but waits until its master wraps around.
    EXPECT_TRUE(slave->getChannel()->isWaiting());
    EXPECT_FALSE(slave->getChannel()->isPlaying());

    bool looped = false;
    // The loop is 4410 frames long and each pass renders 1024, so a wrap is due within five
    // passes; ten is only a limit.
    for (int i = 0; i < 10 && !looped; ++i)
    {
        render(1024);
        mEngine->updateChannels();
        // Read straight after updateChannels, because the flag covers a single pass and idle runs
        // the engine again.
        looped = master->getChannel()->hasLoopedThisFrame();
        mEngine->idle();
    }
    EXPECT_TRUE(looped);
    EXPECT_TRUE(slave->getChannel()->isPlaying());
    EXPECT_FALSE(slave->getChannel()->isWaiting());
}

TEST_F(OpenALEngineTest, InternalGainIsClampedOntoTheListener)
{
    for (const auto& [gain, expected] : {std::pair{1.7f, 1.f}, std::pair{-0.2f, 0.f}, std::pair{0.3f, 0.3f}})
    {
        mEngine->setMasterGain(gain);
        // Starts outside the valid range, so a query that wrote nothing could not match an
        // expected gain.
        ALfloat value = -1.f;
        alGetListenerf(AL_GAIN, &value);
        EXPECT_FLOAT_EQ(value, expected);
    }
    EXPECT_EQ(mEngine->getDriverName(false), "OPENAL");
    // A result of 0 from rfind with position 0 means that the name starts with this text.
    EXPECT_EQ(mEngine->getDriverName(true).rfind("OpenAL ", 0), 0u);
}

TEST_F(OpenALEngineTest, ListenerChangesReachOpenAL)
{
    auto* listener = static_cast<QDListener_OpenAL*>(mEngine->getListener());
    // The pushes are compared with this count, since the fixture's own setListener call has
    // already raised it.
    const int before = listener->getPositionPushes();
    mEngine->setListener(QDVector3(10, 10, 10), QDVector3(1, 0, 0), QDVector3(0, 0, 1), QDVector3(1, 0, 0));
    listener->translate(QDVector3(1, 2, 3));
    ALfloat pos[3] = {};
    alGetListenerfv(AL_POSITION, pos);
    EXPECT_EQ(QDVector3(pos), QDVector3(11, 12, 13));
    ALfloat orientation[6] = {};
    // OpenAL reports the forward vector first and then up, the reverse of the order that
    // setListener takes them in.
    alGetListenerfv(AL_ORIENTATION, orientation);
    EXPECT_EQ(QDVector3(orientation), QDVector3(1, 0, 0));
    EXPECT_EQ(QDVector3(orientation + 3), QDVector3(0, 0, 1));
    // One push for setListener and one for translate, whose offset is added to the position: 10 +
    // 1, 10 + 2, 10 + 3.
    EXPECT_EQ(listener->getPositionPushes(), before + 2);

    // An unchanged roll-off factor moves nothing; a new one nudges twice.
    mEngine->setRolloffFactor(1.f);
    EXPECT_EQ(listener->getPositionPushes(), before + 2);
    mEngine->setRolloffFactor(2.f);
    EXPECT_EQ(listener->getPositionPushes(), before + 4);
    EXPECT_FLOAT_EQ(mEngine->getRolloffFactor(), 2.f);
    mEngine->setDopplerFactor(0.5f);
    EXPECT_FLOAT_EQ(alGetFloat(AL_DOPPLER_FACTOR), 0.5f);
}

TEST_F(OpenALEngineTest, BadDecodedFilesAreRefusedAndDeleted)
{
    WavSpec mono;
    const std::string good = makeWav(mono, sineBytes(440, 0.5, 1000));
    WavSpec six;
    six.channels = 6;
    WavSpec overstated;
    // Claims nearly 2 GiB of data while the file holds 100 bytes, so the length must be checked
    // against the real size.
    overstated.dataLengthField = 0x7FFFFFF0;
    WavSpec float32;
    float32.format = 3;
    // In order: empty, only a tag, cut inside the header, a wrong tag, six channels, an overstated
    // length, float samples, no samples, and a chunk whose length of 0x7fffffff leads far beyond
    // the file.
    const std::string cases[] = {
        "", "RIFF", good.substr(0, 30), "RIFX" + good.substr(4), makeWav(six, std::string(1200, '\0')),
        makeWav(overstated, std::string(100, '\0')), makeWav(float32, std::string(100, '\0')),
        makeWav(mono, ""), good.substr(0, 12) + std::string("junk\xff\xff\xff\x7f", 8),
    };
    // One buffer goes through all the failures and then loads a good file, so a refused load must
    // leave it usable.
    QDAudioBufferOpenAL buffer;
    for (const std::string& bytes : cases)
    {
        const std::string path = cacheDir() + "/bad.dsf";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        qdtest::LogCapture log;
        EXPECT_FALSE(buffer.loadWAV(path)) << bytes.size();
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Could not load data '" + path + "': ")) << bytes.size();
        // The refused file must be gone afterwards, so the same bad data is not met again.
        EXPECT_FALSE(gDirUtilp->fileExists(path));
        // A second try finds no file and logs nothing.
        qdtest::LogCapture quiet;
        EXPECT_FALSE(buffer.loadWAV(path));
        EXPECT_EQ(quiet.count("Could not load data"), 0u);
    }
    const std::string path = cacheDir() + "/good.dsf";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(good.data(), 1, good.size(), f);
    std::fclose(f);
    EXPECT_TRUE(buffer.loadWAV(path));
    // The length counts bytes of sample data: 1000 mono frames of 2 bytes.
    EXPECT_EQ(buffer.getLength(), 2000u);
}

TEST(OpenALEngineNoDevice, DriverNameBeforeInitIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            QDError::setFatalFunction([](const std::string& message) {
                std::fprintf(stderr, "fatal: %s\n", message.c_str());
                std::abort();
            });
            QDAudioEngine_OpenAL engine;
            engine.getDriverName(true);
        },
        "fatal: .*ASSERT \\(mDevice\\)");
}

TEST(OpenALEngineNoDevice, InitFailsWithoutADevice)
{
    // Naming a device that does not exist makes the open fail even on a machine with working sound
    // output.
    QDAudioEngine_OpenAL engine(QDAudioEngine_OpenAL::OUTPUT_DEVICE, "no such audio device");
    EXPECT_FALSE(engine.init(nullptr, "test"));
    EXPECT_FALSE(engine.isInited());
}

} // namespace

namespace
{

TEST(WindGen, CoefficientsAndSilence)
{
    QDWindGen<float> gen(44100);
    // The value is 2 / 44100, the period at half the output rate: one noise value serves two
    // output frames.
    EXPECT_NEAR(gen.getSamplePeriod(), 4.5351473e-5f, 1e-11f);
    // Equals exp(-2 pi x 50 x 2 / 44100), so it depends on the sample rate but not on the wind's
    // frequency.
    EXPECT_NEAR(gen.getB2(), 0.98585343f, 1e-7f);
    struct Case
    {
        float freq;
        float a1;
        float a0;
    };
    for (const Case& c : {Case{100.f, -1.9849466f, 0.00041544f}, Case{400.f, -1.9728677f, 0.0016120f}})
    {
        float a0 = 0.f;
        float a1 = 0.f;
        gen.coefficients(c.freq, a0, a1);
        EXPECT_NEAR(a1, c.a1, 2e-6f) << c.freq;
        EXPECT_NEAR(a0, c.a0, 2e-7f) << c.freq;
    }
    // Filled with ones, so the zeros checked below must have been written by the generator, whose
    // target gain was left alone. 1000 frames take 2000 floats.
    std::vector<float> out(2000, 1.f);
    gen.windGenerate(out.data(), 1000);
    for (float v : out)
    {
        ASSERT_EQ(v, 0.f);
    }
}

TEST(WindGen, FrequencySnapsWithinElevenPerCentAndGlidesBeyond)
{
    std::vector<float> out(4);
    QDWindGen<float> near(44100);
    // The generator starts at 100 Hz, so 111 is within eleven per cent and is taken over at once,
    // while 112 below is beyond it.
    near.mTargetFreq = 111.f;
    // Two frames use up a single noise value, so the frequency is adjusted just once.
    near.windGenerate(out.data(), 2);
    EXPECT_FLOAT_EQ(near.getCurrentFreq(), 111.f);

    QDWindGen<float> far(44100);
    far.mTargetFreq = 112.f;
    far.windGenerate(out.data(), 2);
    // One noise value moved it by 0.1 % of the distance.
    EXPECT_FLOAT_EQ(far.getCurrentFreq(), 0.999f * 100.f + 0.001f * 112.f);
}

TEST(WindGen, PanningSharesTheSignal)
{
    for (const float pan : {0.f, 0.5f, 1.f})
    {
        QDWindGen<float> gen(44100);
        gen.mTargetGain = 1.f;
        gen.mTargetPanGainR = pan;
        std::vector<float> out(2 * 44100);
        gen.windGenerate(out.data(), 44100);
        // After the smoothing has settled.
        std::vector<float> tail(out.begin() + 2 * 22050, out.end());
        const double left = rms(tail, 0, 2);
        const double right = rms(tail, 1, 2);
        // Guards the division below, which would have no meaning for silent output.
        ASSERT_GT(left + right, 0.0);
        EXPECT_NEAR(right / (left + right), pan, 0.01) << pan;
    }
}

TEST(WindGen, OddBuffersContinueTheRamp)
{
    QDWindGen<float> whole(44100);
    QDWindGen<float> split(44100);
    // Two fresh generators produce the same noise sequence, which is what makes a sample-by-sample
    // comparison possible.
    whole.mTargetGain = split.mTargetGain = 1.f;
    std::vector<float> a(2 * 1001);
    whole.windGenerate(a.data(), 1001);
    std::vector<float> b(2 * 1001);
    // An odd count ends in the middle of a pair of frames that share one noise value, the hard
    // case for carrying on.
    split.windGenerate(b.data(), 501);
    split.windGenerate(b.data() + 2 * 501, 500);
    // The same noise, filtered and ramped the same way, except that the
    // split buffer restarts its ramp from the last sample after frame 501.
    for (std::size_t i = 0; i < 2 * 501; ++i)
    {
        ASSERT_EQ(a[i], b[i]) << i;
    }
    EXPECT_NE(split.getLastSample(), 0.f);
    // The first left sample of the second call stays close to the last one of the first, so the
    // join makes no click.
    EXPECT_NEAR(b[2 * 501], b[2 * 500], 0.05);
}

TEST_F(OpenALEngineTest, WindPlaysAtThePitchAndLevelItsVectorAsksFor)
{
    mEngine->enableWind(true);
    ASSERT_TRUE(mEngine->isWindEnabled());
    // A full second of frame time puts this update well past the 0.1 s minimum interval.
    mFrames.runFrame(1.0);
    // Along +z: mapped gain 1 and pitch term 0.5, so 607.5 Hz at full gain.
    mEngine->updateWind(QDVector3(0, 0, 20), 0.f);
    QDWindGen<float>* gen = mEngine->getWindGen();
    ASSERT_NE(gen, nullptr);
    // 607.5 is 80 x 1.5 to the power 5.
    EXPECT_FLOAT_EQ(gen->mTargetFreq, 607.5f);
    EXPECT_FLOAT_EQ(gen->mTargetGain, 1.f);
    EXPECT_FLOAT_EQ(gen->mTargetPanGainR, 0.5f);

    // A second update within 0.1 s of frame time changes nothing.
    mFrames.runFrame(0.05);
    // A zero vector would set the target gain to 0 if it were taken, so a gain still at 1 proves
    // that the call was skipped.
    mEngine->updateWind(QDVector3(), 0.f);
    EXPECT_FLOAT_EQ(gen->mTargetGain, 1.f);

    // Half a second is rendered and dropped while gain and frequency glide to their targets.
    render(44100 / 2);
    const std::vector<float> out = render(44100);
    const double level = rms(out, 0, 2);
    EXPECT_GT(level, 0.005);
    // Band-passed around 607 Hz: far more there than an octave and more away.
    const double centre = toneLevel(out, 607.5, 44100.0, 0, 2);
    // 2500 Hz and 150 Hz lie about two octaves above and below 607.5 Hz, a factor of roughly four
    // each way.
    EXPECT_GT(centre, 5.0 * toneLevel(out, 2500.0, 44100.0, 0, 2));
    EXPECT_GT(centre, 5.0 * toneLevel(out, 150.0, 44100.0, 0, 2));

    // A calm wind fades to silence.
    mFrames.runFrame(0.2);
    mEngine->updateWind(QDVector3(), 0.f);
    EXPECT_FLOAT_EQ(gen->mTargetGain, 0.f);
    // 1.5 to the power 2.5 is about 2.756, so calm air still aims at a pitch near 220 Hz, only
    // with no gain.
    EXPECT_FLOAT_EQ(gen->mTargetFreq, 80.f * std::pow(1.5f, 2.5f));
    render(44100);
    // After a second of fading, less than a hundredth of the earlier level may remain.
    EXPECT_LT(rms(render(4410), 0, 2), level * 0.01);

    mEngine->enableWind(false);
    // From here on gen must not be used, as the engine no longer has a generator.
    EXPECT_EQ(mEngine->getWindGen(), nullptr);
    // Turning the wind off twice must be harmless, although there is nothing left to stop.
    mEngine->enableWind(false);
}

} // namespace
