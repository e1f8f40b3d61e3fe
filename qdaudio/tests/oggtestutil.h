/*
 * Encodes float samples to a complete Ogg Vorbis file held in a string, and lets libvorbisfile
 * read such a string as if it were a file. The encoder sends blocks of samples through libvorbis,
 * packs the resulting packets into Ogg pages and appends those to the output. For reading, a small
 * cursor struct is handed to the callbacks as their data source.
 */
#ifndef QD_OGGTESTUTIL_H
#define QD_OGGTESTUTIL_H

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Ogg Vorbis helpers free of the test framework, so that benchmarks can use
// them too.
namespace qdaudiotest
{

// Bytes in memory read through libvorbisfile's callbacks.
struct OggMemory
{
    // Borrowed, so the string must outlive the reader and stay unchanged while a decoder uses it.
    const std::string* bytes;
    std::size_t pos;
};

inline ov_callbacks oggMemoryCallbacks()
{
    const auto read = [](void* ptr, std::size_t size, std::size_t nmemb, void* source) -> std::size_t
    {
        auto* m = static_cast<OggMemory*>(source);
        // The unsigned subtraction relies on pos not passing the size, which seek ensures by
        // refusing targets beyond the end. At the end it gives 0, which reads as end of file.
        const std::size_t n = std::min(size * nmemb, m->bytes->size() - m->pos);
        std::memcpy(ptr, m->bytes->data() + m->pos, n);
        m->pos += n;
        // Counts whole items, as fread does, and avoids dividing by a zero size.
        return size ? n / size : 0;
    };
    const auto seek = [](void* source, ogg_int64_t offset, int whence) -> int
    {
        auto* m = static_cast<OggMemory*>(source);
        const ogg_int64_t base =
            whence == SEEK_SET ? 0
                               : (whence == SEEK_CUR ? ogg_int64_t(m->pos) : ogg_int64_t(m->bytes->size()));
        // A target exactly at the end is allowed; a refused one leaves pos where it was.
        if (base + offset < 0 || base + offset > ogg_int64_t(m->bytes->size()))
        {
            return -1;
        }
        m->pos = std::size_t(base + offset);
        return 0;
    };
    const auto tell = [](void* source) -> long { return long(static_cast<OggMemory*>(source)->pos); };
    // The null close callback leaves the string to its owner. The lambdas capture nothing, so they
    // convert to plain function pointers.
    return ov_callbacks{read, seek, nullptr, tell};
}

inline void appendOggPage(std::string& out, const ogg_page& page)
{
    // The page points into libogg's own storage, which later calls on the stream may reuse, so its
    // bytes are copied at once.
    out.append(reinterpret_cast<const char*>(page.header), std::size_t(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), std::size_t(page.body_len));
}

// Encodes float samples (interleaved when stereo) as an Ogg Vorbis file in
// memory; an empty title writes no comment.
inline std::string encodeOggVorbis(const std::vector<float>& samples, int channels, long rate,
                                   float quality = 0.4f, const std::string& title = "test tone",
                                   int serial = 1234)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, channels, rate, quality);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    if (!title.empty())
    {
        vorbis_comment_add_tag(&vc, "TITLE", title.c_str());
    }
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
    // Flushing forces the three header packets out now, so that audio starts on a fresh page as
    // the Vorbis mapping requires.
    while (ogg_stream_flush(&os, &og))
    {
        appendOggPage(out, og);
    }
    // Rounds down, dropping an incomplete last frame: 7 stereo samples make 3 frames.
    const std::size_t frames = samples.size() / std::size_t(channels);
    std::size_t done = 0;
    bool eos = false;
    while (!eos)
    {
        // 2500 frames go in as 1024, 1024 and 452; the next round gets 0 and takes the branch that
        // ends the stream.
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
            // A count of zero tells libvorbis that the input is over, so that it marks its last
            // packet. Without it no page would carry the end flag and the outer loop would not
            // finish.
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
                    appendOggPage(out, og);
                    eos = eos || ogg_page_eos(&og);
                }
            }
        }
    }
    // The block goes before the dsp state it belongs to, and the info last, because the dsp state
    // refers to it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

} // namespace qdaudiotest

#endif
