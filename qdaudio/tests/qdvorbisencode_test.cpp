/*
 * Exercises the WAV format check, the Vorbis encoder and the frame conversion with generated
 * sounds, comparing result codes, message keys, log lines and decoded audio. The file-based tests
 * write their input into a temporary home and pass its path to the check or the encoder; the frame
 * conversion is tested on bytes in memory.
 */
#include "qdvorbisencode.h"

#include "audiotestutil.h"
#include "qdapr.h"
#include "qdlogcapture.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace qdaudiotest;

namespace
{

class VorbisEncodeTest : public qdtest::TempHomeFileTest
{
protected:
    void SetUp() override { qd_init_apr(); }

    // Saves the bytes as in.wav, runs the check on that file and returns the message key, with the
    // numeric result in code. A later call overwrites the file, so one test can run many cases.
    std::string check(const std::string& bytes, std::int32_t& code)
    {
        writeFile("in.wav", bytes);
        // If the check leaves the key untouched, this value comes back and fails the comparison.
        std::string key = "stale";
        code = check_for_invalid_wav_formats(path("in.wav"), key);
        return key;
    }
};

TEST_F(VorbisEncodeTest, CheckNamesEachProblem)
{
    WavSpec stereo16;
    stereo16.channels = 2;
    WavSpec extensible;
    extensible.format = 0xFFFE;
    WavSpec rate48k;
    rate48k.rate = 48000;
    WavSpec bits24;
    bits24.bits = 24;
    WavSpec six;
    six.channels = 6;
    // The length field claims 1004 bytes where 1000 follow. That is accepted while 1005 is refused
    // with code 11, so the pair pins the tolerance at four bytes.
    WavSpec overstated4;
    overstated4.dataLengthField = 1004;
    WavSpec overstated5;
    overstated5.dataLengthField = 1005;

    const std::string pcm1000(1000, '\0');
    struct Case
    {
        const char* name;
        std::string bytes;
        std::int32_t code;
        const char* key;
    };
    // At 44100 frames of 4 bytes a second, 30 s is 5292000 bytes, which passes; one frame more is
    // too long. The 20-byte case gives its length explicitly because the literal contains zero
    // bytes that would otherwise end it. Cutting a file at 36 bytes keeps the 12-byte RIFF header
    // and the 24-byte format chunk and drops the data chunk.
    const Case cases[] = {
        {"30 s exactly", makeWav(stereo16, std::string(5292000, '\0')), 0, ""},
        {"over 30 s", makeWav(stereo16, std::string(5292004, '\0')), 10, "SoundFileInvalidTooLong"},
        {"mono 8-bit", makeWav([] { WavSpec s; s.bits = 8; return s; }(), pcm1000), 0, ""},
        {"not RIFF", "RIFX" + makeWav(stereo16, pcm1000).substr(4), 3, "SoundFileNotRIFF"},
        {"too short for WAVE", "RIFF", 3, "SoundFileNotRIFF"},
        {"20 bytes, no walk", std::string("RIFF\0\0\0\0WAVEfmt \0\0\0\0", 20), 4, "SoundFileNotPCM"},
        {"extensible", makeWav(extensible, pcm1000), 4, "SoundFileNotPCM"},
        {"six channels", makeWav(six, pcm1000), 7, "SoundFileInvalidChannelCount"},
        {"48 kHz", makeWav(rate48k, pcm1000), 8, "SoundFileInvalidSampleRate"},
        {"24-bit", makeWav(bits24, pcm1000), 9, "SoundFileInvalidWordSize"},
        {"no data chunk", makeWav(stereo16, "").substr(0, 36), 10, "SoundFileInvalidHeader"},
        {"empty data", makeWav(stereo16, ""), 10, "SoundFileInvalidHeader"},
        {"data overstated by 4", makeWav(overstated4, pcm1000), 0, ""},
        {"data overstated by 5", makeWav(overstated5, pcm1000), 11, "SoundFileInvalidChunkSize"},
        {"chunk length near 4 GiB", makeWav([] { WavSpec s; s.dataLengthField = 0xFFFFFFF0; return s; }(), pcm1000),
         11, "SoundFileInvalidChunkSize"},
    };
    for (const Case& c : cases)
    {
        // No case expects -1, so a code that is never set gets noticed.
        std::int32_t code = -1;
        EXPECT_EQ(check(c.bytes, code), c.key) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }
}

TEST_F(VorbisEncodeTest, ZeroByteRateCountsAsTooLong)
{
    std::string wav = makeWav(WavSpec(), std::string(100, '\0'));
    // Bytes 28 to 31 hold the bytes-per-second field. 100 data bytes are far below the length
    // limit, so the result comes from the zero rate.
    wav[28] = wav[29] = wav[30] = wav[31] = 0;
    std::int32_t code = -1;
    EXPECT_EQ(check(wav, code), "SoundFileInvalidTooLong");
    EXPECT_EQ(code, 10);
}

TEST_F(VorbisEncodeTest, MissingInputIsReportedByCheckAndEncoder)
{
    std::string key;
    EXPECT_EQ(check_for_invalid_wav_formats(path("missing.wav"), key), 1);
    EXPECT_EQ(key, "CannotUploadSoundFile");

    // Capturing starts after the direct check, so the warning has to come from the encoder.
    qdtest::LogCapture log;
    EXPECT_EQ(encode_vorbis_file(path("missing.wav"), path("out.ogg")), 1);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "CannotUploadSoundFile: " + path("missing.wav")));
}

TEST_F(VorbisEncodeTest, EncoderRefusesFilesBeyondTheLimits)
{
    WavSpec stereo;
    stereo.channels = 2;
    writeFile("long.wav", makeWav(stereo, std::string(5292004, '\0')));
    qdtest::LogCapture log;
    EXPECT_EQ(encode_vorbis_file(path("long.wav"), path("out.ogg")), 10);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "SoundFileInvalidTooLong: " + path("long.wav")));
}

TEST_F(VorbisEncodeTest, UnwritableOutputGivesCode2)
{
    // The input is valid, which leaves the missing output directory as the cause of the failure.
    writeFile("in.wav", makeWav(WavSpec(), sineBytes(440, 0.5, 4410)));
    qdtest::LogCapture log;
    EXPECT_EQ(encode_vorbis_file(path("in.wav"), path("no/such/dir/out.ogg")), 2);
    EXPECT_TRUE(log.contains("Couldn't open temporary ogg file for writing: "));
}

// Expected values are the mean of the channels scaled to -1 to 1. In 16-bit stereo, 32767 and
// -32768 average -0.5, and dividing by 32768 gives -1/65536. 8-bit samples are unsigned around
// 128, so 255 gives 127/128 = 0.9921875.
TEST(VorbisFrameToFloat, ConvertsEachLayout)
{
    struct Case
    {
        std::vector<std::uint8_t> frame;
        std::uint32_t channels;
        std::uint32_t bits;
        float expected;
    };
    const Case cases[] = {
        {{0x00, 0x40, 0x00, 0x40}, 2, 16, 0.5f},
        {{0xFF, 0x7F, 0x00, 0x80}, 2, 16, -1.f / 65536.f},
        {{0x00, 0x80}, 1, 16, -1.f},
        {{0x00, 0x40}, 1, 16, 0.5f},
        {{128}, 1, 8, 0.f},
        {{0}, 1, 8, -1.f},
        {{255}, 1, 8, 0.9921875f},
        {{255, 1}, 2, 8, 0.f},
        {{0, 0}, 2, 8, -1.f},
    };
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(qdVorbisFrameToFloat(c.frame.data(), c.channels, c.bits), c.expected);
    }
}

TEST_F(VorbisEncodeTest, StereoInputRoundTripsAsMonoVorbis)
{
    WavSpec stereo;
    stereo.channels = 2;
    // One second of a 440 Hz tone at half scale, the same on both channels.
    writeFile("in.wav", makeWav(stereo, sineBytes(440, 0.5, 44100, 2)));
    ASSERT_EQ(encode_vorbis_file(path("in.wav"), path("out.ogg")), 0);

    const std::string ogg = readFile("out.ogg");
    ASSERT_EQ(ogg.substr(0, 4), "OggS");
    int channels = 0;
    long rate = 0;
    // Starts at -1 so that the expected 0 must have been written by the decoder.
    int comments = -1;
    const std::vector<float> pcm = decodeOggVorbis(ogg, channels, rate, comments);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(comments, 0);
    EXPECT_NEAR(double(pcm.size()), 44100.0, 2.0);
    // A sine of amplitude 0.5 has an RMS of 0.354; the low quality setting
    // keeps it within a few per cent.
    EXPECT_NEAR(rms(pcm), 0.5 / std::sqrt(2.0), 0.03);
}

} // namespace
