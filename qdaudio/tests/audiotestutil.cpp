/*
 * Builds test signals and passes them through real codecs: a sine generator, a mono MP3 encoder
 * over LAME and an Ogg Vorbis decoder over libvorbisfile. The sine comes out in the float form
 * that the encoder takes, and the decoder reads its bytes through the in-memory callbacks of
 * oggtestutil.h. No state is kept between calls.
 */
#include "audiotestutil.h"

#include <lame/lame.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qdaudiotest
{

std::vector<float> sineFloats(double frequency, double amplitude, std::size_t frames, double rate)
{
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        out[i] = float(amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate));
    }
    return out;
}

std::string encodeMp3(const std::vector<float>& samples, int rate)
{
    lame_global_flags* gf = lame_init();
    lame_set_num_channels(gf, 1);
    lame_set_in_samplerate(gf, rate);
    lame_set_out_samplerate(gf, rate);
    lame_set_mode(gf, MONO);
    lame_set_brate(gf, 128);
    lame_set_write_id3tag_automatic(gf, 0);
    lame_init_params(gf);
    // LAME's worst case is 1.25 bytes per sample plus 7200; the rest is headroom. 44100 samples
    // give 55125 + 7200 + 16384 = 78709 bytes.
    std::vector<unsigned char> buffer(samples.size() * 5 / 4 + 7200 + 16384);
    std::vector<short> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        // Clamping first keeps the cast in range: 1.5 becomes 32767 instead of overflowing a
        // short.
        pcm[i] = short(std::lround(std::clamp(samples[i], -1.f, 1.f) * 32767.f));
    }
    int n = lame_encode_buffer(gf, pcm.data(), pcm.data(), int(pcm.size()), buffer.data(), int(buffer.size()));
    std::string out(reinterpret_cast<char*>(buffer.data()), std::size_t(std::max(n, 0)));
    // The flush writes from the start of the same buffer, so the encoded bytes must already be
    // copied to out.
    n = lame_encode_flush(gf, buffer.data(), int(buffer.size()));
    out.append(reinterpret_cast<char*>(buffer.data()), std::size_t(std::max(n, 0)));
    lame_close(gf);
    return out;
}

std::vector<float> decodeOggVorbis(const std::string& bytes, int& channels, long& rate, int& comments)
{
    OggMemory reader{&bytes, 0};
    OggVorbis_File vf;
    ov_callbacks callbacks = oggMemoryCallbacks();
    std::vector<float> out;
    channels = 0;
    rate = 0;
    // Stays -1 when the open fails, which tells that apart from a file with zero comments.
    comments = -1;
    if (ov_open_callbacks(&reader, &vf, nullptr, 0, callbacks) < 0)
    {
        return out;
    }
    vorbis_info* vi = ov_info(&vf, -1);
    channels = vi->channels;
    rate = vi->rate;
    comments = ov_comment(&vf, -1)->comments;
    for (;;)
    {
        float** pcm = nullptr;
        int section = 0;
        const long n = ov_read_float(&vf, &pcm, 4096, &section);
        // Zero is the end of the stream and a negative value an error; both keep the samples read
        // so far.
        if (n <= 0)
        {
            break;
        }
        for (long i = 0; i < n; ++i)
        {
            for (int c = 0; c < channels; ++c)
            {
                // libvorbisfile returns one array per channel, so walking frame by frame
                // interleaves them.
                out.push_back(pcm[c][i]);
            }
        }
    }
    ov_clear(&vf);
    return out;
}

} // namespace qdaudiotest
