/*
 * Runs the internet stream player inside a real OpenAL engine that renders to memory, with a local
 * HTTP server supplying Ogg, MP3, broken and stalled content. A test starts a URL, pumps frames
 * until the player has an AL source, then measures the rendered samples or reads the state and the
 * log. The output advances only when a test renders, while download and decoding go on in the
 * background, so several tests wait for the buffer to fill before they listen. The playing state
 * reads 0 without a URL, 1 once a stream is started and 2 when it is stopped or paused with its
 * URL kept.
 */
#include "qdstreamingaudio_openal.h"

#include "audiotestenv.h"
#include "audiotestutil.h"
#include "qdaudioengine_openal.h"
#include "qdhttptestserver.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <memory>

using namespace qdaudiotest;

namespace
{

class StreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFrames.runFrame();
        ASSERT_TRUE(startLoopbackEngine(mEngine));
        // The tests need calls of the OpenAL player, such as its buffer level and stream channel.
        // The pointer is borrowed from the engine.
        mPlayer = dynamic_cast<QDStreamingAudio_OpenAL*>(mEngine->getStreamingAudioImpl());
        ASSERT_NE(mPlayer, nullptr);
    }

    void TearDown() override
    {
        // Held responses are let go first, so that no stream is still waiting for the server while
        // the engine shuts down.
        mServer.releaseSlow();
        stopLoopbackEngine(*mEngine);
    }

    // The result is interleaved stereo, two floats for each frame, which is why callers step
    // through it by 2.
    std::vector<float> render(std::size_t frames) { return renderLoopback(*mEngine, frames); }

    // Engine frames, each rendering a little, until the predicate holds.
    bool frames(const std::function<bool()>& predicate)
    {
        // 256 frames are about 6 ms at 44100 Hz. Without the rendering the AL source would not use
        // up its buffers, and a wait for starvation would never end.
        return mFrames.runUntilFromOtherThread([&] {
            mEngine->idle();
            render(256);
            return predicate();
        });
    }

    bool untilStreaming()
    {
        // OpenAL uses 0 for no source, so a non-zero channel means that the player has created
        // one.
        return frames([this] { return mPlayer->getStreamChannel() != 0; });
    }

    // Declared first and therefore destroyed last, after the engine whose streams read from it.
    qdtest::HttpTestServer mServer;
    qdtest::FrameRunner mFrames;
    std::unique_ptr<QDAudioEngine_OpenAL> mEngine;
    QDStreamingAudio_OpenAL* mPlayer = nullptr;
};

TEST_F(StreamTest, OggAndMp3StreamsStartPlayAndStop)
{
    mServer.setContent("/radio.ogg", "application/ogg",
                       encodeOggVorbis(sineFloats(440.0, 0.5, 44100 * 3), 1, 44100));
    mServer.setContent("/radio.mp3", "audio/mpeg", encodeMp3(sineFloats(660.0, 0.5, 44100 * 3), 44100));
    struct Case
    {
        const char* path;
        double frequency;
    };
    for (const Case& c : {Case{"/radio.ogg", 440.0}, Case{"/radio.mp3", 660.0}})
    {
        const std::string url = mServer.url(c.path);
        mEngine->startInternetStream(url);
        EXPECT_EQ(mEngine->isInternetStreamPlaying(), 1) << c.path;
        EXPECT_EQ(mEngine->getInternetStreamURL(), url);
        ASSERT_TRUE(untilStreaming()) << c.path;
        // Rendering runs far faster than real time: the decoder gets ahead
        // first, so that what follows is heard without gaps.
        ASSERT_TRUE(mFrames.runUntilFromOtherThread([this] { return mPlayer->getBufferedPercent() > 80; }));
        // One more idle passes decoded sound on to the AL source before the long render, during
        // which nothing refills it.
        mEngine->idle();
        // Throws away a tenth of a second, so the start of playback does not distort the
        // measurement.
        render(4410);
        const std::vector<float> out = render(22050);
        const double level = rms(out, 0, 2);
        // The files are mono, so both output channels must carry the same level.
        EXPECT_NEAR(level, rms(out, 1, 2), 0.01) << c.path;
        // A sine of amplitude 0.5 has an rms of about 0.35, which leaves a wide margin above 0.1.
        EXPECT_GT(level, 0.1) << c.path;
        const double other = c.frequency == 440.0 ? 660.0 : 440.0;
        // The tone at its own frequency and nothing much at the other's.
        std::vector<float> left;
        for (std::size_t i = 0; i < out.size(); i += 2)
        {
            left.push_back(out[i]);
        }
        // Goertzel filter: a two-term recursion over the samples whose final state gives the
        // strength of the single frequency f. The 22050 samples hold 220 whole cycles of 440 Hz
        // and 330 of 660 Hz, so a pure tone at one frequency adds almost nothing at the other.
        const auto goertzel = [&](double f) {
            const double coeff = 2.0 * std::cos(2.0 * M_PI * f / 44100.0);
            double s1 = 0.0;
            double s2 = 0.0;
            for (float x : left)
            {
                const double s = x + coeff * s1 - s2;
                s2 = s1;
                s1 = s;
            }
            return std::sqrt(s1 * s1 + s2 * s2 - coeff * s1 * s2);
        };
        EXPECT_GT(goertzel(c.frequency), 20.0 * goertzel(other)) << c.path;

        mEngine->stopInternetStream();
        EXPECT_EQ(mEngine->isInternetStreamPlaying(), 2) << c.path;
        EXPECT_EQ(mEngine->getInternetStreamURL(), url);
        // Lets anything still in the mixer run out before silence is measured.
        render(1024);
        EXPECT_LT(rms(render(4410), 0, 2), 1e-4) << c.path;
    }
    // An empty URL also forgets the old one, so the state becomes 0, where a plain stop gives 2.
    mEngine->startInternetStream("");
    EXPECT_EQ(mEngine->isInternetStreamPlaying(), 0);
    EXPECT_EQ(mEngine->getInternetStreamURL(), "");
}

TEST_F(StreamTest, AStarvingStreamWaitsUntilItsBufferIsNearlyFull)
{
    // Noise makes many pages, so that the first part holds whole ones.
    std::vector<float> samples = sineFloats(440.0, 0.5, 44100 * 4);
    std::uint32_t noise = 1;
    for (float& v : samples)
    {
        // A cheap repeatable generator that relies on unsigned wrap-around. Its upper 24 bits are
        // scaled to between -0.05 and 0.05, so each run encodes the same samples.
        noise = noise * 1664525u + 1013904223u;
        v += float(noise >> 8) / 16777216.f * 0.1f - 0.05f;
    }
    const std::string bytes = encodeOggVorbis(samples, 1, 44100);
    // The headers and about a second and a half of sound come at once.
    mServer.setContent("/held.ogg", "application/ogg", bytes, bytes.size() * 4 / 10);
    qdtest::LogCapture log;
    mEngine->startInternetStream(mServer.url("/held.ogg"));
    ASSERT_TRUE(untilStreaming());
    // Played until what came first is used up.
    ASSERT_TRUE(frames([&] { return log.contains("Stream starvation detected! Pausing stream until buffer nearly full."); }));
    EXPECT_TRUE(log.contains("  (progress=0)"));
    // Plays out what is already in the mixer, so the next block shows the paused stream.
    render(4096);
    EXPECT_LT(rms(render(4410), 0, 2), 1e-4);

    mServer.releaseSlow();
    // Waits without idling or rendering, so the buffer can only fill. The single idle afterwards
    // sees it above 80 percent and resumes playing.
    ASSERT_TRUE(mFrames.runUntilFromOtherThread([this] { return mPlayer->getBufferedPercent() > 80; }));
    mEngine->idle();
    render(1024);
    EXPECT_GT(rms(render(4410), 0, 2), 0.1);
}

TEST_F(StreamTest, GainIsSquaredAndCapped)
{
    mServer.setContent("/radio.ogg", "application/ogg", encodeOggVorbis(sineFloats(440.0, 0.5, 44100), 1, 44100));
    mEngine->startInternetStream(mServer.url("/radio.ogg"));
    ASSERT_TRUE(untilStreaming());
    // The AL source gets the square of the gain, at most 1: 0.5 gives 0.25, while 1.5 gives 2.25
    // and is cut to 1. The player still reports the gain as it was set.
    for (const auto& [gain, expected] : {std::pair{0.5f, 0.25f}, std::pair{1.5f, 1.f}})
    {
        mEngine->setInternetStreamGain(gain);
        // Starts at a value that no case expects, so a query that writes nothing cannot pass.
        ALfloat value = -1.f;
        alGetSourcef(mPlayer->getStreamChannel(), AL_GAIN, &value);
        EXPECT_FLOAT_EQ(value, expected);
        EXPECT_FLOAT_EQ(mPlayer->getGain(), gain);
    }
    // A master gain change re-applies the stream's own gain.
    mEngine->setMasterGain(0.5f);
    ALfloat value = -1.f;
    alGetSourcef(mPlayer->getStreamChannel(), AL_GAIN, &value);
    // Still the capped 1 from the stream's gain of 1.5; the master gain of 0.5 is not multiplied
    // into this source.
    EXPECT_FLOAT_EQ(value, 1.f);
}

TEST_F(StreamTest, FailingStreamsAreRetriedTwiceThenStopped)
{
    // Served as MP3 but without any decodable audio, so the request succeeds and the decoder is
    // what fails.
    mServer.setContent("/junk", "audio/mpeg", std::string(20000, '\x55'));
    // Only web streams are fetched: a local file is refused like a failure.
    const std::string urls[] = {mServer.url("/status/404"), mServer.url("/junk"), "file:///etc/hostname"};
    for (const std::string& url : urls)
    {
        const std::string& path = url;
        // A new capture for each URL keeps the counts apart.
        qdtest::LogCapture log;
        mEngine->startInternetStream(url);
        ASSERT_TRUE(frames([this] { return mEngine->isInternetStreamPlaying() == 2; })) << path;
        EXPECT_EQ(log.count("Restarting internet stream: " + url + ", attempt 2"), 1u) << path;
        EXPECT_EQ(log.count("Restarting internet stream: " + url + ", attempt 3"), 1u) << path;
        // One error for the first attempt and one for each of the two retries. The player then
        // settles in state 2 with the URL kept.
        EXPECT_EQ(log.count("State: STREAM_OPENSTATE_ERROR"), 3u) << path;
        EXPECT_EQ(mEngine->getInternetStreamURL(), url);
    }
}

TEST_F(StreamTest, AConnectingStreamIsParkedUntilItHasStopped)
{
    const std::string url = mServer.url("/slow");
    mEngine->startInternetStream(url);
    // Makes sure that the request has reached the server, so the stop meets a stream that is still
    // connecting.
    ASSERT_TRUE(mServer.waitForSlowWaiting(1));
    qdtest::LogCapture log;
    mEngine->stopInternetStream();
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Pushing stream to dead list: " + url));
    EXPECT_EQ(mPlayer->getDeadStreamCount(), 1u);
    // The test has not released the held response, so the parked stream has to close without
    // waiting for an answer.
    ASSERT_TRUE(frames([this] { return mPlayer->getDeadStreamCount() == 0; }));
    EXPECT_TRUE(log.contains("Closed dead stream"));
}

TEST_F(StreamTest, PauseKeepsTheUrlAndResumeOpensItAgain)
{
    mServer.setContent("/radio.ogg", "application/ogg", encodeOggVorbis(sineFloats(440.0, 0.5, 44100), 1, 44100));
    const std::string url = mServer.url("/radio.ogg");
    mEngine->startInternetStream(url);
    ASSERT_TRUE(untilStreaming());
    mEngine->pauseInternetStream(1);
    EXPECT_EQ(mEngine->isInternetStreamPlaying(), 2);
    EXPECT_EQ(mEngine->getInternetStreamURL(), url);
    // Counted after the pause, so the exact difference of one shows that resuming opens a single
    // new connection.
    const std::size_t requests = mServer.requestCount();
    mEngine->pauseInternetStream(0);
    EXPECT_EQ(mEngine->isInternetStreamPlaying(), 1);
    ASSERT_TRUE(untilStreaming());
    EXPECT_EQ(mServer.requestCount(), requests + 1);
    // A value of -1 toggles: the playing stream pauses, and the second call starts it again.
    mPlayer->pause(-1);
    EXPECT_EQ(mEngine->isInternetStreamPlaying(), 2);
    mPlayer->pause(-1);
    EXPECT_EQ(mEngine->isInternetStreamPlaying(), 1);
}

TEST_F(StreamTest, UrlsAreLoggedPrintable)
{
    qdtest::LogCapture log;
    mEngine->startInternetStream(mServer.url("/status/404") + "\n\x1b[2Jfake line");
    mEngine->stopInternetStream();
    // Each control character becomes one question mark, so the newline and the escape give two.
    // The printable rest stays as it was.
    EXPECT_TRUE(log.contains("Starting internet stream: " + mServer.url("/status/404") + "??[2Jfake line"));
    for (const std::string& message : log.messages())
    {
        EXPECT_EQ(message.find('\n'), std::string::npos);
        EXPECT_EQ(message.find('\x1b'), std::string::npos);
    }
}

TEST_F(StreamTest, BufferSizesFollowTheSettings)
{
    EXPECT_TRUE(mPlayer->supportsAdjustableBufferSizes());
    EXPECT_EQ(mPlayer->getStreamBufferBytes(), 163840u);
    // The sizes fit whole decode intervals times 16384 bytes: 5000 / 1000 is 5 and gives 81920. A
    // buffer shorter than one interval, 999 / 1000, rounds down to 0.
    mPlayer->setBufferSizes(5000, 1000);
    EXPECT_EQ(mPlayer->getStreamBufferBytes(), 81920u);
    mPlayer->setBufferSizes(999, 1000);
    EXPECT_EQ(mPlayer->getStreamBufferBytes(), 0u);
}

TEST_F(StreamTest, RateChangesAreNotedAndTagsArePrintable)
{
    std::string chained = encodeOggVorbis(sineFloats(440.0, 0.5, 22050, 22050.0), 1, 22050, 0.4f,
                                          "first\x01\x1b[31m" + std::string(1000, 'x'), 1);
    // Two complete Ogg streams back to back, at 22050 and 44100 Hz, so the sample rate changes
    // within one connection.
    chained += encodeOggVorbis(sineFloats(440.0, 0.5, 44100), 1, 44100, 0.4f, "second", 2);
    mServer.setContent("/chained.ogg", "application/ogg", chained);
    qdtest::LogCapture log;
    mEngine->startInternetStream(mServer.url("/chained.ogg"));
    ASSERT_TRUE(frames([&] { return log.contains("Stream forced changing sample rate to 44100"); }));
    for (const std::string& message : log.messages())
    {
        for (char c : message)
        {
            // Without the cast a signed char of 0x80 or above would be negative and wrongly count
            // as a control character.
            ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20) << message;
        }
        // The title is over 1000 characters long, so this holds only if tags are shortened before
        // they are logged.
        ASSERT_LT(message.size(), 600u);
    }
    EXPECT_TRUE(log.contains("Stream tag TITLE: first??[31mxxx"));
}

} // namespace
