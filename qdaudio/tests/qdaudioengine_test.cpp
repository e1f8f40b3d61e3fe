/*
 * Exercises the audio engine's bookkeeping of sources, channels, buffers, transfers and gains
 * against a fake back end, so no sound device is involved. The fixture publishes a fake engine
 * through the global gAudiop, and tests feed it sources and ready or missing sounds. Time passes
 * when a test moves the frame clock, and the engine then acts on the new time in idle(), where
 * sources age, channels are handed out and buffers expire. Results are read back from the engine's
 * tables, the fake's recorded calls and captured log messages. The wind, listener and
 * absent-engine tests run without the fixture, and the last of these needs gAudiop to be null.
 */
#include "qdaudioengine.h"

#include "audiotestenv.h"
#include "fakeaudioengine.h"
#include "qdaudiodecodemgr.h"
#include "qdlistener.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"
#include "qdstreamingaudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace qdaudiotest;

namespace
{

// Sources are created with new, handed to the engine and not deleted by the tests. Once a frame
// may have ended a source its pointer must not be used, so such checks look it up by its literal
// id instead.
class AudioEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        emptyCaches();
        // Timers start at the frame time, which must be this test's clock.
        mFrames.runFrame();
        mEngine = std::make_unique<FakeEngine>();
        // Sources and audio data find the engine through this global; AudioEngineAbsent shows the
        // warnings they log when it is null.
        gAudiop = mEngine.get();
        mEngine->init(nullptr, "test");
    }

    void TearDown() override
    {
        mEngine->shutdown();
        // The engine dies with the fixture, so the global must not keep pointing at it.
        // AudioEngineAbsent also asserts that it is null.
        gAudiop = nullptr;
    }

    // A sound whose decoded file is ready to load.
    QDUUID readySound()
    {
        // A new id for every call gives every call its own audio data, which the buffer pool test
        // needs to fill the pool with distinct sounds.
        QDUUID id;
        id.generate();
        putDecodedFile(id, std::string(64, 'x'));
        return id;
    }

    // The id is given as text so that a test can fix the id order and find the source again after
    // its pointer may have died.
    QDAudioSource* addSource(const char* id_text, float gain = 1.f)
    {
        auto* source = new QDAudioSource(QDUUID(id_text), QDUUID(), gain);
        mEngine->addAudioSource(source);
        return source;
    }

    // Moves the clock first and idles second, so idle() already sees the new time. Tests that want
    // time to pass without the engine reacting call mFrames.runFrame() directly.
    void frame(double seconds = 0.0)
    {
        mFrames.runFrame(seconds);
        mEngine->idle();
    }

    // Members are destroyed in reverse order, so the engine goes before the storage and the frame
    // runner declared ahead of it.
    qdtest::FrameRunner mFrames;
    FakeAssetStorage mStorage;
    std::unique_ptr<FakeEngine> mEngine;
};

TEST_F(AudioEngineTest, TriggerSoundPlacesAndRanksTheSource)
{
    const QDUUID sound = readySound();
    mEngine->triggerSound(sound, QDUUID(), 0.5f, AUDIO_TYPE_SFX);
    // With a squared distance of 1e-60 the quotient 2 / 1e-60 would not fit a float. The expected
    // priority is therefore the gain itself, 2.
    mEngine->triggerSound(sound, QDUUID(), 2.f, AUDIO_TYPE_SFX, QDVector3d(0.0, 0.0, 1e-30));
    // Priority falls with the square of the distance: gain 2 at distance 3 gives 2 / 9, about
    // 0.22.
    mEngine->triggerSound(sound, QDUUID(), 2.f, AUDIO_TYPE_SFX, QDVector3d(3.0, 0.0, 0.0));
    ASSERT_EQ(mEngine->getSourceCount(), 3u);
    int ambient = 0;
    int far = 0;
    // Sources are told apart by their ambient flag and position, so the test does not depend on
    // which slot got which sound.
    for (int slot = 0; slot < 3; ++slot)
    {
        QDAudioSource* source = mEngine->getChannel(slot)->getSource();
        ASSERT_NE(source, nullptr);
        if (source->isAmbient())
        {
            ++ambient;
            // An ambient source ranks at 1 even though it was triggered with gain 0.5.
            EXPECT_FLOAT_EQ(source->getPriority(), 1.f);
        }
        else if (source->getPositionGlobal().mdV[VX] == 3.0)
        {
            ++far;
            EXPECT_FLOAT_EQ(source->getGain(), 2.f);
            EXPECT_FLOAT_EQ(source->getPriority(), 2.f / 9.f);
        }
        else
        {
            // However small, a position is not ambient.
            EXPECT_FLOAT_EQ(source->getPriority(), 2.f);
        }
    }
    // With three sources in total, one ambient and one far leave exactly one for the last branch,
    // so no branch was skipped unnoticed.
    EXPECT_EQ(ambient, 1);
    EXPECT_EQ(far, 1);

    // A sound triggered while muted is dropped, not kept for later: after unmuting, one more
    // trigger makes 4 sources, not 5.
    mEngine->setMuted(true);
    mEngine->triggerSound(sound, QDUUID(), 1.f, AUDIO_TYPE_SFX);
    EXPECT_EQ(mEngine->getSourceCount(), 3u);
    mEngine->setMuted(false);
    mEngine->triggerSound(sound, QDUUID(), 1.f, AUDIO_TYPE_SFX);
    EXPECT_EQ(mEngine->getSourceCount(), 4u);
}

TEST_F(AudioEngineTest, EqualPrioritiesGetChannelsInIdOrderOnePerFrame)
{
    const QDUUID sound = readySound();
    // The source with the higher id is added first, so insertion order and id order disagree and
    // the test can tell which one decides.
    QDAudioSource* second = addSource("00000000-0000-0000-0000-000000000002");
    QDAudioSource* first = addSource("00000000-0000-0000-0000-000000000001");
    for (QDAudioSource* source : {first, second})
    {
        // Playing while muted sets the current data but takes no channel, so both sources reach
        // the first frame ready and still waiting for one.
        source->setMuted(true);
        source->play(sound);
        source->setMuted(false);
        source->setAmbient(true);
    }
    // Loading beforehand leaves the sound ready, so the two frames show how channels are handed
    // out and not how long loading takes.
    mEngine->getAudioData(sound)->load();
    frame();
    EXPECT_NE(first->getChannel(), nullptr);
    EXPECT_EQ(second->getChannel(), nullptr);
    frame();
    EXPECT_NE(second->getChannel(), nullptr);
}

TEST_F(AudioEngineTest, BusyChannelsAreTakenOverOnlyByEqualOrHigherPriority)
{
    const QDUUID sound = readySound();
    std::vector<QDAudioSource*> sources;
    // Each play takes the next free channel, so source i ends up on channel i. The checks on
    // channel 7 below rely on that.
    for (int i = 0; i < QD_MAX_AUDIO_CHANNELS; ++i)
    {
        auto* source = new QDAudioSource(QDUUID::generateNewID(), QDUUID(), 1.f);
        source->setAmbient(true);
        mEngine->addAudioSource(source);
        ASSERT_TRUE(source->play(sound));
        sources.push_back(source);
    }
    for (int i = 0; i < QD_MAX_AUDIO_CHANNELS; ++i)
    {
        // Two sources share the lowest priority to show how a tie is settled.
        sources[i]->setPriority(i == 7 || i == 9 ? 0.25f : 0.5f);
    }
    // A request at 0.2 is below the lowest holder at 0.25 and gets nothing. A request at 0.25
    // equals it and wins, taking channel 7 before channel 9.
    EXPECT_EQ(mEngine->getFreeChannel(0.2f), nullptr);
    QDAudioChannel* taken = mEngine->getFreeChannel(0.25f);
    EXPECT_EQ(taken, mEngine->getChannel(7));
    // The takeover also cuts the old source loose, so it does not go on believing that it owns the
    // channel.
    EXPECT_EQ(sources[7]->getChannel(), nullptr);

    // A channel waiting for its sync master is never free, and sources at
    // the sentinel priority are never taken over.
    static_cast<FakeChannel*>(taken)->setWaiting(true);
    // The link between source and channel is kept at both ends, so putting it back by hand takes
    // both calls.
    taken->setSource(sources[7]);
    sources[7]->setChannel(taken);
    for (QDAudioSource* source : sources)
    {
        source->setPriority(10000.f);
    }
    // The request is far above the sentinel of 10000, so it is the sentinel, not a lower rank,
    // that refuses it.
    EXPECT_EQ(mEngine->getFreeChannel(1e9f), nullptr);
    EXPECT_EQ(sources[7]->getChannel(), taken);
}

// The clock stands at 11, 11.1, 15.1, 59.1, 60.1 and 1060.1 seconds after the sources were added.
// A muted source that never played is gone by 11.1. An unmuted one is still there then and gone by
// 15.1. A one-shot whose channel never reports an end survives 59.1 but not 60.1, and a looping
// source outlives them all.
TEST_F(AudioEngineTest, SourcesEndByAgeAndState)
{
    const QDUUID sound = readySound();
    QDAudioSource* looping = addSource("00000000-0000-0000-0000-00000000000a");
    looping->setLoop(true);
    looping->play(sound);
    QDAudioSource* unplayed = addSource("00000000-0000-0000-0000-00000000000b");
    QDAudioSource* unplayed_muted = addSource("00000000-0000-0000-0000-00000000000c");
    unplayed_muted->setMuted(true);
    QDAudioSource* playing = addSource("00000000-0000-0000-0000-00000000000d");
    playing->play(sound);
    ASSERT_TRUE(playing->getChannel()->isPlaying());
    // Only looped channels count as played; a one-shot whose play set it
    // would be done at once.
    playing->setPlayedOnce(false);
    looping->setPlayedOnce(false);

    frame(11.0);
    EXPECT_NE(mEngine->findAudioSource(unplayed->getID()), nullptr);
    frame(0.1);
    // From here on the sources are found by literal id, because the pointers to those that ended
    // are no longer valid.
    EXPECT_EQ(mEngine->findAudioSource(QDUUID("00000000-0000-0000-0000-00000000000c")), nullptr);
    EXPECT_NE(mEngine->findAudioSource(QDUUID("00000000-0000-0000-0000-00000000000b")), nullptr);
    frame(4.0);
    EXPECT_EQ(mEngine->findAudioSource(QDUUID("00000000-0000-0000-0000-00000000000b")), nullptr);
    frame(44.0);
    EXPECT_NE(mEngine->findAudioSource(QDUUID("00000000-0000-0000-0000-00000000000d")), nullptr);
    frame(1.0);
    EXPECT_EQ(mEngine->findAudioSource(QDUUID("00000000-0000-0000-0000-00000000000d")), nullptr);
    frame(1000.0);
    EXPECT_NE(mEngine->findAudioSource(looping->getID()), nullptr);
}

TEST_F(AudioEngineTest, QueuedSoundsAndPendingPreloadsKeepASourceAlive)
{
    const QDUUID sound = readySound();
    QDUUID missing;
    missing.generate();
    QDAudioSource* source = addSource("00000000-0000-0000-0000-000000000001");
    // With false the data is only a preload. With true it becomes the current sound or, on a
    // queueing source that is already playing, the queued one.
    source->addAudioData(mEngine->getAudioData(missing), false);
    EXPECT_TRUE(source->hasPendingPreloads());
    // Twenty seconds is beyond the age at which SourcesEndByAgeAndState sees an unplayed source
    // end, so it is the pending preload that keeps this one alive.
    frame(20.0);
    EXPECT_FALSE(source->isDone());

    QDAudioSource* queued = addSource("00000000-0000-0000-0000-000000000002");
    queued->setQueueSounds(true);
    queued->play(sound);
    QDAudioData* other = mEngine->getAudioData(missing);
    queued->addAudioData(other, true);
    EXPECT_EQ(queued->getQueuedData(), other);
    // A second sound while one is queued is dropped.
    queued->addAudioData(mEngine->getAudioData(QDUUID::generateNewID()), true);
    EXPECT_EQ(queued->getQueuedData(), other);
    EXPECT_FALSE(queued->isDone());

    QDAudioSource* looping = addSource("00000000-0000-0000-0000-000000000003");
    looping->setQueueSounds(true);
    looping->setLoop(true);
    looping->play(sound);
    // Adding the sound that a looping source already plays queues nothing.
    looping->addAudioData(looping->getCurrentData(), true);
    EXPECT_EQ(looping->getQueuedData(), nullptr);
}

TEST_F(AudioEngineTest, PlayWithNullIdAndMutedPlay)
{
    const QDUUID sound = readySound();
    QDAudioSource* idle_source = addSource("00000000-0000-0000-0000-000000000001");
    idle_source->setMuted(true);
    // A muted play returns false and takes no channel, yet it remembers the sound as current data.
    EXPECT_FALSE(idle_source->play(sound));
    EXPECT_NE(idle_source->getCurrentData(), nullptr);
    EXPECT_EQ(idle_source->getChannel(), nullptr);
    // Without a channel the null id has nothing to stop, so the remembered data stays.
    EXPECT_FALSE(idle_source->play(QDUUID()));
    EXPECT_NE(idle_source->getCurrentData(), nullptr);

    QDAudioSource* playing = addSource("00000000-0000-0000-0000-000000000002");
    EXPECT_TRUE(playing->play(sound));
    // Kept aside because the source forgets its channel when it stops, and the channel's end of
    // the link is checked as well.
    QDAudioChannel* channel = playing->getChannel();
    ASSERT_NE(channel, nullptr);
    // On a playing source the null id means stop: it returns false, gives the channel back and
    // clears the current data.
    EXPECT_FALSE(playing->play(QDUUID()));
    EXPECT_EQ(playing->getChannel(), nullptr);
    EXPECT_EQ(playing->getCurrentData(), nullptr);
    EXPECT_EQ(channel->getSource(), nullptr);
}

TEST_F(AudioEngineTest, SourceGainIsClampedOnlyBySetGain)
{
    // The constructor stores its gain as given, which is how triggered sounds reach gain 2, while
    // setGain() limits it to 0 through 1: 1.5 becomes 1 and -0.2 becomes 0.
    QDAudioSource source(QDUUID(), QDUUID(), 3.f);
    EXPECT_FLOAT_EQ(source.getGain(), 3.f);
    source.setGain(1.5f);
    EXPECT_FLOAT_EQ(source.getGain(), 1.f);
    source.setGain(-0.2f);
    EXPECT_FLOAT_EQ(source.getGain(), 0.f);
}

TEST_F(AudioEngineTest, BuffersExpireAfterThirtySecondsUnused)
{
    QDAudioData* data = mEngine->getAudioData(readySound());
    data->load();
    ASSERT_NE(data->getBuffer(), nullptr);
    // Exactly 30 seconds is still within the limit; the buffer goes on the first frame past it,
    // here at 30.01.
    frame(30.0);
    EXPECT_NE(data->getBuffer(), nullptr);
    frame(0.01);
    EXPECT_EQ(data->getBuffer(), nullptr);
    // The engine's slot is emptied too, not just the data's pointer to it.
    EXPECT_EQ(mEngine->getBuffer(0), nullptr);
}

TEST_F(AudioEngineTest, FullBufferPoolTakesOverTheLongestUnusedAndNeverAHeldOne)
{
    std::vector<QDAudioData*> data;
    for (int i = 0; i < QD_MAX_AUDIO_BUFFERS; ++i)
    {
        data.push_back(mEngine->getAudioData(readySound()));
        data.back()->load();
        // Moves the clock without idling, so every buffer gets a different last use while no
        // expiry runs.
        mFrames.runFrame(0.1);
    }
    // The oldest is held by a playing channel: the next oldest goes.
    QDAudioSource* holder = addSource("00000000-0000-0000-0000-000000000001");
    // Makes the oldest data the current sound, and setupChannel() then ties its buffer to a
    // channel.
    holder->addAudioData(data[0], true);
    ASSERT_TRUE(holder->setupChannel());
    QDAudioData* fresh = mEngine->getAudioData(readySound());
    fresh->load();
    EXPECT_NE(fresh->getBuffer(), nullptr);
    EXPECT_NE(data[0]->getBuffer(), nullptr);
    // By age alone data[0] would go, but it is held, so data[1] pays for the fresh sound.
    EXPECT_EQ(data[1]->getBuffer(), nullptr);

    for (int i = 0; i < QD_MAX_AUDIO_BUFFERS; ++i)
    {
        if (mEngine->getBuffer(i))
        {
            // Marking every buffer as used leaves nothing to take over, so getFreeBuffer() returns
            // null and the next load ends as failed.
            mEngine->getBuffer(i)->mInUse = true;
        }
    }
    EXPECT_EQ(mEngine->getFreeBuffer(), nullptr);
    QDAudioData* starved = mEngine->getAudioData(readySound());
    starved->load();
    EXPECT_TRUE(starved->hasLoadFailed());
}

TEST_F(AudioEngineTest, GainsReachTheBackEndOnlyWhenTheyChange)
{
    mEngine->setMasterGain(0.5f);
    mEngine->setMasterGain(0.5f);
    // The recorded list is compared as a whole, so a repeated call with the same gain would show
    // up as an extra entry.
    EXPECT_EQ(mEngine->mInternalGains, std::vector<float>({0.5f}));
    mEngine->setMuted(true);
    // While muted the new gain is stored but not sent, since the back end stays at 0. Unmuting
    // then sends 0.8, not the older 0.5.
    mEngine->setMasterGain(0.8f);
    EXPECT_FLOAT_EQ(mEngine->getMasterGain(), 0.8f);
    EXPECT_EQ(mEngine->mInternalGains, std::vector<float>({0.5f, 0.f}));
    mEngine->setMuted(false);
    EXPECT_EQ(mEngine->mInternalGains, std::vector<float>({0.5f, 0.f, 0.8f}));

    // An unchanged mute still switches wind.
    const int cleanups = mEngine->mWindCleanups;
    mEngine->setMuted(false);
    mEngine->setMuted(true);
    mEngine->setMuted(true);
    // Two mutes in a row cost one cleanup; the repeated one adds none.
    EXPECT_EQ(mEngine->mWindCleanups, cleanups + 1);
    EXPECT_FALSE(mEngine->isWindEnabled());
}

TEST_F(AudioEngineTest, SecondaryGainFollowsTheSoundTypeAtEachBufferUpdate)
{
    auto* source = new QDAudioSource(QDUUID::generateNewID(), QDUUID(), 1.f, AUDIO_TYPE_UI);
    mEngine->addAudioSource(source);
    ASSERT_TRUE(source->play(readySound()));
    // Set after the play has started, so the channel has to pick it up in updateChannels().
    mEngine->setSecondaryGain(AUDIO_TYPE_UI, 0.25f);
    mEngine->updateChannels();
    EXPECT_FLOAT_EQ(source->getChannel()->getSecondaryGain(), 0.25f);

    // A sound type from outside reads as a sound effect.
    auto* odd = new QDAudioSource(QDUUID::generateNewID(), QDUUID(), 1.f, 99);
    mEngine->addAudioSource(odd);
    // Set before the play, which has to apply it without a separate updateChannels() call.
    mEngine->setSecondaryGain(AUDIO_TYPE_SFX, 0.75f);
    ASSERT_TRUE(odd->play(readySound()));
    EXPECT_FLOAT_EQ(odd->getChannel()->getSecondaryGain(), 0.75f);
}

TEST(AudioEngineWind, MapsWindVectors)
{
    struct Case
    {
        QDVector3 wind;
        double gain;
        double pitch;
        double pan;
    };
    // Gain is the wind's length divided by 20 and capped at 1: length 1 gives 0.05, 10 gives 0.5
    // and 40 gives 1. Pan runs from 0 for wind along +x to 1 along -x. Wind without a usable
    // direction gets the neutral 0.5 for pitch and pan.
    const Case cases[] = {
        {QDVector3(0, 0, 0), 0.0, 0.5, 0.5},
        {QDVector3(40, 0, 0), 1.0, 0.0, 0.0},
        {QDVector3(1, 0, 0), 0.05, 0.0, 0.0},
        {QDVector3(-1, 0, 0), 0.05, 0.0, 1.0},
        {QDVector3(0, 10, 0), 0.5, 0.5, 0.5},
        // From the simulator: never NaN.
        {QDVector3(std::nanf(""), 1, 0), 0.0, 0.5, 0.5},
        {QDVector3(INFINITY, 0, 0), 1.0, 0.5, 0.5},
    };
    for (const Case& c : cases)
    {
        // A NaN result would fail here as well, because no comparison with NaN holds.
        EXPECT_NEAR(QDAudioEngine::mapWindVecToGain(c.wind), c.gain, 1e-6);
        EXPECT_NEAR(QDAudioEngine::mapWindVecToPitch(c.wind), c.pitch, 1e-6);
        EXPECT_NEAR(QDAudioEngine::mapWindVecToPan(c.wind), c.pan, 1e-6);
    }
}

TEST_F(AudioEngineTest, DeferredSoundsPlayLastInFirstOut)
{
    std::vector<QDUUID> ids;
    for (int i = 0; i < 3; ++i)
    {
        ids.push_back(readySound());
        SoundData sound(ids.back(), QDUUID(), 1.f, AUDIO_TYPE_UI);
        QDDeferredSounds::getInstance()->deferSound(sound);
    }
    // The singleton outlives the fixture, so sounds left in it would leak into later tests;
    // playing them empties it.
    QDDeferredSounds::getInstance()->playdeferredSounds();
    EXPECT_EQ(QDDeferredSounds::getInstance()->size(), 0u);
    // Each played sound took the next free channel.
    ASSERT_NE(mEngine->getChannel(2), nullptr);
    // The sound deferred last plays first and so takes channel 0.
    EXPECT_EQ(mEngine->getChannel(0)->getSource()->getCurrentData()->getID(), ids[2]);
    EXPECT_EQ(mEngine->getChannel(1)->getSource()->getCurrentData()->getID(), ids[1]);
    EXPECT_EQ(mEngine->getChannel(2)->getSource()->getCurrentData()->getID(), ids[0]);
}

TEST_F(AudioEngineTest, FetchesOneSoundAtATimeAndFailedFetchesEndTheirSources)
{
    QDUUID a("00000000-0000-0000-0000-0000000000a1");
    QDUUID b("00000000-0000-0000-0000-0000000000b2");
    QDAudioSource* near = addSource("00000000-0000-0000-0000-000000000001");
    near->setAmbient(true);
    near->play(a);
    QDAudioSource* other = addSource("00000000-0000-0000-0000-000000000002");
    other->setAmbient(true);
    other->play(b);
    // The first play starts its fetch at once; the second has to wait, because one transfer is
    // already under way.
    EXPECT_EQ(mStorage.mRequested, std::vector<QDUUID>({a}));
    EXPECT_EQ(mEngine->getCurrentTransfer(), a);

    qdtest::LogCapture log;
    mStorage.complete(a, QD_ERR_TCP_TIMEOUT);
    EXPECT_TRUE(log.contains("Boom, error in audio file transfer: File transfer timeout (-23016)"));
    // The failure frees the transfer slot, and b is requested from within the completion, before
    // any frame runs.
    EXPECT_EQ(mStorage.mRequested, std::vector<QDUUID>({a, b}));
    EXPECT_TRUE(mEngine->getAudioData(a)->hasDecodeFailed());
    // One frame marks the source as corrupted and the next removes it, so both are needed.
    frame();
    EXPECT_TRUE(log.contains("Marking QDAudioSource corrupted for " + a.asString()));
    frame();
    EXPECT_EQ(mEngine->findAudioSource(QDUUID("00000000-0000-0000-0000-000000000001")), nullptr);
    // The other source stays, since its own fetch is still running.
    EXPECT_NE(mEngine->findAudioSource(QDUUID("00000000-0000-0000-0000-000000000002")), nullptr);
}

TEST_F(AudioEngineTest, PreloadsOfPlayingSourcesAreFetched)
{
    const QDUUID sound = readySound();
    QDAudioSource* source = addSource("00000000-0000-0000-0000-000000000001");
    source->setAmbient(true);
    ASSERT_TRUE(source->play(sound));
    const QDUUID p1("00000000-0000-0000-0000-0000000000c1");
    const QDUUID p2("00000000-0000-0000-0000-0000000000c2");
    // The map is filled directly, so startNextTransfer() is called by hand. Looking the data up in
    // the engine has not requested anything by itself.
    source->mPreloadMap[p1] = mEngine->getAudioData(p1);
    source->mPreloadMap[p2] = mEngine->getAudioData(p2);
    mEngine->startNextTransfer();
    // The last wanted preload of the chosen source wins.
    EXPECT_EQ(mStorage.mRequested, std::vector<QDUUID>({p2}));
    mStorage.complete(p2, QD_ERR_TCP_TIMEOUT);
    // Once p2 has failed it is no longer wanted, so the search comes to p1.
    EXPECT_EQ(mStorage.mRequested, std::vector<QDUUID>({p2, p1}));
}

TEST_F(AudioEngineTest, CleaningUpAnUnknownSourceOnlyWarns)
{
    // The source lives on the stack and was never added, so the engine must not delete it.
    QDAudioSource stray(QDUUID::generateNewID(), QDUUID(), 1.f);
    qdtest::LogCapture log;
    mEngine->cleanupAudioSource(&stray);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Cleaning up unknown audio source!"));
}

TEST(AudioListener, DefaultsAndTranslation)
{
    QDListener listener;
    EXPECT_EQ(listener.getPosition(), QDVector3(0, 0, 0));
    EXPECT_EQ(listener.getAt(), QDVector3(0, 0, -1));
    EXPECT_EQ(listener.getUp(), QDVector3(0, 1, 0));
    // The base listener ignores both factors and goes on reporting 1.
    listener.setDopplerFactor(3.f);
    listener.setRolloffFactor(3.f);
    EXPECT_FLOAT_EQ(listener.getDopplerFactor(), 1.f);
    EXPECT_FLOAT_EQ(listener.getRolloffFactor(), 1.f);
    listener.setPosition(QDVector3(10, 10, 10));
    listener.translate(QDVector3(1, 2, 3));
    EXPECT_EQ(listener.getPosition(), QDVector3(11, 12, 13));
}

TEST(AudioEngineAbsent, SourcesAndDataWarnWithoutAnEngine)
{
    // The test means nothing if an engine is still installed, so it stops here when an earlier
    // fixture has not cleared the global.
    ASSERT_EQ(gAudiop, nullptr);
    qdtest::LogCapture log;
    QDAudioData data(QDUUID::generateNewID());
    EXPECT_FALSE(data.hasLocalData());
    data.load();
    EXPECT_TRUE(data.hasLoadFailed());
    QDAudioSource source(QDUUID::generateNewID(), QDUUID(), 1.f);
    EXPECT_FALSE(source.play(QDUUID::generateNewID()));
    // Without an engine the calls fail and warn instead of dereferencing the null pointer.
    EXPECT_EQ(log.count("QDAudioEngine instance doesn't exist!"), 3u);
    // The null id asks nothing.
    QDAudioData null_data{QDUUID()};
    EXPECT_EQ(log.count("QDAudioEngine instance doesn't exist!"), 3u);
}

} // namespace
