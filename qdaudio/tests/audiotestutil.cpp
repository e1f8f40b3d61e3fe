#include "audiotestutil.h"

#include <lame/lame.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qdaudiotest
{

namespace
{

struct MemoryReader
{
    const std::string* bytes;
    std::size_t pos;
};

std::size_t memRead(void* ptr, std::size_t size, std::size_t nmemb, void* source)
{
    auto* reader = static_cast<MemoryReader*>(source);
    const std::size_t want = size * nmemb;
    const std::size_t n = std::min(want, reader->bytes->size() - reader->pos);
    std::memcpy(ptr, reader->bytes->data() + reader->pos, n);
    reader->pos += n;
    return size ? n / size : 0;
}

int memSeek(void* source, ogg_int64_t offset, int whence)
{
    auto* reader = static_cast<MemoryReader*>(source);
    const ogg_int64_t base = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? ogg_int64_t(reader->pos)
                                                                            : ogg_int64_t(reader->bytes->size()));
    const ogg_int64_t target = base + offset;
    if (target < 0 || target > ogg_int64_t(reader->bytes->size()))
    {
        return -1;
    }
    reader->pos = std::size_t(target);
    return 0;
}

long memTell(void* source)
{
    return long(static_cast<MemoryReader*>(source)->pos);
}

void appendPage(std::string& out, const ogg_page& page)
{
    out.append(reinterpret_cast<const char*>(page.header), std::size_t(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), std::size_t(page.body_len));
}

} // namespace

std::vector<float> sineFloats(double frequency, double amplitude, std::size_t frames, double rate)
{
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        out[i] = float(amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate));
    }
    return out;
}

std::string encodeOggVorbis(const std::vector<float>& samples, int channels, long rate, float quality,
                            const std::string& title, int serial)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, channels, rate, quality);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", title.c_str());
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    std::string out;
    ogg_packet h1;
    ogg_packet h2;
    ogg_packet h3;
    vorbis_analysis_headerout(&vd, &vc, &h1, &h2, &h3);
    ogg_stream_packetin(&os, &h1);
    ogg_stream_packetin(&os, &h2);
    ogg_stream_packetin(&os, &h3);
    ogg_page og;
    while (ogg_stream_flush(&os, &og))
    {
        appendPage(out, og);
    }
    const std::size_t frames = samples.size() / std::size_t(channels);
    std::size_t done = 0;
    bool eos = false;
    while (!eos)
    {
        const std::size_t n = std::min<std::size_t>(1024, frames - done);
        if (n)
        {
            float** buf = vorbis_analysis_buffer(&vd, int(n));
            for (std::size_t i = 0; i < n; ++i)
            {
                for (int c = 0; c < channels; ++c)
                {
                    buf[c][i] = samples[(done + i) * std::size_t(channels) + std::size_t(c)];
                }
            }
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        }
        else
        {
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1)
        {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op))
            {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og))
                {
                    appendPage(out, og);
                    eos = eos || ogg_page_eos(&og);
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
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
    std::vector<unsigned char> buffer(samples.size() * 5 / 4 + 7200 + 16384);
    std::vector<short> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        pcm[i] = short(std::lround(std::clamp(samples[i], -1.f, 1.f) * 32767.f));
    }
    int n = lame_encode_buffer(gf, pcm.data(), pcm.data(), int(pcm.size()), buffer.data(), int(buffer.size()));
    std::string out(reinterpret_cast<char*>(buffer.data()), std::size_t(std::max(n, 0)));
    n = lame_encode_flush(gf, buffer.data(), int(buffer.size()));
    out.append(reinterpret_cast<char*>(buffer.data()), std::size_t(std::max(n, 0)));
    lame_close(gf);
    return out;
}

std::vector<float> decodeOggVorbis(const std::string& bytes, int& channels, long& rate, int& comments)
{
    MemoryReader reader{&bytes, 0};
    OggVorbis_File vf;
    ov_callbacks callbacks{memRead, memSeek, nullptr, memTell};
    std::vector<float> out;
    channels = 0;
    rate = 0;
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
        if (n <= 0)
        {
            break;
        }
        for (long i = 0; i < n; ++i)
        {
            for (int c = 0; c < channels; ++c)
            {
                out.push_back(pcm[c][i]);
            }
        }
    }
    ov_clear(&vf);
    return out;
}

} // namespace qdaudiotest
