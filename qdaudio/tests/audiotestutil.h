#ifndef QD_AUDIOTESTUTIL_H
#define QD_AUDIOTESTUTIL_H

#include "oggtestutil.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace qdaudiotest
{

inline void putLE(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
    {
        out.push_back(char((value >> (8 * i)) & 0xff));
    }
}

// The bytes of a canonical WAV file, written field by field.
struct WavSpec
{
    std::uint16_t format = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 44100;
    std::uint16_t bits = 16;
    // When 0, computed from the other fields.
    std::uint32_t byteRate = 0;
    // When set, written as the data chunk's length instead of the real one.
    std::int64_t dataLengthField = -1;
};

inline std::string makeWav(const WavSpec& spec, const std::string& data)
{
    const std::uint32_t byteRate = spec.byteRate ? spec.byteRate : spec.rate * spec.channels * (spec.bits / 8);
    std::string out = "RIFF";
    putLE(out, std::uint32_t(36 + data.size()), 4);
    out += "WAVEfmt ";
    putLE(out, 16, 4);
    putLE(out, spec.format, 2);
    putLE(out, spec.channels, 2);
    putLE(out, spec.rate, 4);
    putLE(out, byteRate, 4);
    putLE(out, std::uint32_t(spec.channels * (spec.bits / 8)), 2);
    putLE(out, spec.bits, 2);
    out += "data";
    putLE(out, spec.dataLengthField >= 0 ? std::uint32_t(spec.dataLengthField) : std::uint32_t(data.size()), 4);
    out += data;
    return out;
}

// Interleaved signed 16-bit samples of a sine tone, as little-endian bytes.
inline std::string sineBytes(double frequency, double amplitude, std::size_t frames, int channels = 1,
                             double rate = 44100.0)
{
    std::string out;
    out.reserve(frames * channels * 2);
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double v = amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate);
        const auto s = std::int16_t(std::lround(v * 32767.0));
        for (int c = 0; c < channels; ++c)
        {
            putLE(out, std::uint16_t(s), 2);
        }
    }
    return out;
}

inline double rms(const std::vector<float>& samples, std::size_t first = 0, std::size_t stride = 1)
{
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = first; i < samples.size(); i += stride)
    {
        sum += double(samples[i]) * samples[i];
        ++n;
    }
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

// Encodes mono float samples as an MP3 stream in memory.
std::string encodeMp3(const std::vector<float>& samples, int rate);
// Mono float samples of a sine tone.
std::vector<float> sineFloats(double frequency, double amplitude, std::size_t frames, double rate = 44100.0);
// Decodes an Ogg Vorbis file in memory to interleaved floats; reports its
// channel count, rate and comment count.
std::vector<float> decodeOggVorbis(const std::string& bytes, int& channels, long& rate, int& comments);

} // namespace qdaudiotest

#endif
