/*
 * Checks a WAV file against the upload limits and turns it into a mono Ogg Vorbis file. The
 * encoder runs the check first, then opens the file again and walks its chunks a second time,
 * because the check hands back only a result and a message key. Blocks of frames are then mixed
 * down to one float per frame and go through libvorbis analysis, its bitrate stage and the Ogg
 * stream, whose finished pages are written out.
 */
#include "qdvorbisencode.h"

#include "qdapr.h"
#include "qderror.h"
#include "qdrand.h"

#include <vorbis/vorbisenc.h>

#include <cstring>
#include <vector>

namespace
{

constexpr std::uint32_t WAV_HEADER_SIZE = 44;
constexpr float ENCODE_QUALITY = 0.05f;
constexpr int FRAMES_PER_BLOCK = 1024;

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// The bytes 0x44 0xAC give 0xAC44, which is 44100.
std::uint16_t le16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

// Reads the 44-byte block at a position; bytes past the end read as zero.
void readBlock(QDAPRFile& file, std::uint32_t position, std::uint8_t* block)
{
    // Callers reuse one block for the whole walk, so without the clearing a short read near the
    // end would leave bytes of the previous chunk in it.
    std::memset(block, 0, WAV_HEADER_SIZE);
    if (file.seek(APR_SET, std::int32_t(position)) >= 0)
    {
        file.read(block, WAV_HEADER_SIZE);
    }
}

void writePage(QDAPRFile& out, const ogg_page& page)
{
    out.write(page.header, std::int32_t(page.header_len));
    out.write(page.body, std::int32_t(page.body_len));
}

} // namespace

// The sum of two channels is divided by twice the full scale, which averages and scales in one
// step: 16-bit 16384 and 0 give 16384 / 65536 = 0.25. Word sizes other than 16 are read as 8 bits
// and channel counts other than 1 as two, so callers check both first.
float qdVorbisFrameToFloat(const std::uint8_t* frame, std::uint32_t channels, std::uint32_t bits)
{
    if (bits == 16)
    {
        const auto left = std::int16_t(le16(frame));
        if (channels == 1)
        {
            return float(left) / 32768.f;
        }
        const auto right = std::int16_t(le16(frame + 2));
        return float(int(left) + int(right)) / 65536.f;
    }
    if (channels == 1)
    {
        return float(int(frame[0]) - 128) / 128.f;
    }
    return float(int(frame[0]) + int(frame[1]) - 256) / 256.f;
}

// The order of the tests decides which key is reported when several things are wrong: file header,
// chunk sizes, PCM, channels, rate, word size, then length.
std::int32_t check_for_invalid_wav_formats(const std::string& in_fname, std::string& error_msg)
{
    error_msg.clear();
    QDAPRFile infile;
    infile.open(in_fname, APR_READ | APR_BINARY);
    if (!infile.getFileHandle())
    {
        error_msg = "CannotUploadSoundFile";
        return QDVORBISENC_SOURCE_OPEN_ERR;
    }

    std::uint8_t block[WAV_HEADER_SIZE] = {};
    infile.read(block, WAV_HEADER_SIZE);
    const std::int32_t end = infile.seek(APR_END, 0);
    const std::uint32_t file_length = end > 0 ? std::uint32_t(end) : 0;

    if (std::memcmp(block, "RIFF", 4) != 0 || std::memcmp(block + 8, "WAVE", 4) != 0)
    {
        error_msg = "SoundFileNotRIFF";
        return QDVORBISENC_WAV_FORMAT_ERR;
    }

    bool uncompressed_pcm = false;
    std::uint32_t num_channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t bytes_per_sec = 0;
    std::uint32_t bits_per_sample = 0;
    std::uint32_t raw_data_length = 0;

    // Needs more than the 12-byte file header and one 8-byte chunk header. A shorter file skips
    // the walk and is refused below as not PCM.
    if (file_length > 20)
    {
        std::uint32_t position = 12;
        std::uint32_t next = position;
        do
        {
            position = next;
            readBlock(infile, position, block);
            const std::uint32_t chunk_length = le32(block + 4);
            // The position is always more than 8 bytes before the end here, so the unsigned
            // subtraction cannot wrap. In a 100-byte file a chunk at 12 may claim up to 84 bytes.
            if (chunk_length > (file_length - 4) - position)
            {
                error_msg = "SoundFileInvalidChunkSize";
                return QDVORBISENC_CHUNK_SIZE_ERR;
            }
            if (std::memcmp(block, "fmt ", 4) == 0)
            {
                if (le16(block + 8) == 1)
                {
                    uncompressed_pcm = true;
                }
                num_channels = le16(block + 10);
                sample_rate = le32(block + 12);
                bytes_per_sec = le32(block + 16);
                bits_per_sample = le16(block + 22);
            }
            else if (std::memcmp(block, "data", 4) == 0)
            {
                raw_data_length = chunk_length;
            }
            // 64-bit so that a length near the limit cannot wrap the walk
            // back to the start.
            const std::uint64_t following = std::uint64_t(position) + 8 + chunk_length;
            // Each unclamped step advances by at least 8 bytes, so the walk ends even with empty
            // chunks; the clamp makes an overlong last chunk finish it.
            next = following > file_length ? file_length : std::uint32_t(following);
        } while (std::uint64_t(next) + 8 < file_length);
    }
    infile.close();

    if (!uncompressed_pcm)
    {
        error_msg = "SoundFileNotPCM";
        return QDVORBISENC_PCM_FORMAT_ERR;
    }
    if (num_channels < 1 || num_channels > 2)
    {
        error_msg = "SoundFileInvalidChannelCount";
        return QDVORBISENC_MULTICHANNEL_ERR;
    }
    if (sample_rate != QD_VORBIS_UPLOAD_SAMPLE_RATE)
    {
        error_msg = "SoundFileInvalidSampleRate";
        return QDVORBISENC_UNSUPPORTED_SAMPLE_RATE;
    }
    if (bits_per_sample != 16 && bits_per_sample != 8)
    {
        error_msg = "SoundFileInvalidWordSize";
        return QDVORBISENC_UNSUPPORTED_WORD_SIZE;
    }
    if (!raw_data_length)
    {
        error_msg = "SoundFileInvalidHeader";
        return QDVORBISENC_CLIP_TOO_LONG;
    }
    // A byte rate of 0 would divide to infinity, which is too long as well.
    const float clip_length = float(raw_data_length) / float(bytes_per_sec);
    // Written as a negation so that a value that is not a number would fail too. At 176400 bytes a
    // second, 5292000 bytes are exactly 30 seconds and pass.
    if (!(clip_length <= QD_VORBIS_UPLOAD_MAX_SECONDS))
    {
        error_msg = "SoundFileInvalidTooLong";
        return QDVORBISENC_CLIP_TOO_LONG;
    }
    return QDVORBISENC_NOERR;
}

// Returns the check's own code when that fails. The output is truncated on opening, so what it
// held before is lost even if encoding then stops.
std::int32_t encode_vorbis_file(const std::string& in_fname, const std::string& out_fname)
{
    std::string error_msg;
    const std::int32_t format_error = check_for_invalid_wav_formats(in_fname, error_msg);
    if (format_error)
    {
        QD_LOG_WARN() << error_msg << ": " << in_fname;
        return format_error;
    }

    QDAPRFile infile;
    infile.open(in_fname, APR_READ | APR_BINARY);
    if (!infile.getFileHandle())
    {
        QD_LOG_WARN() << "Couldn't open upload sound file for reading: " << in_fname;
        return QDVORBISENC_SOURCE_OPEN_ERR;
    }
    QDAPRFile outfile;
    outfile.open(out_fname, APR_READ | APR_WRITE | APR_CREATE | APR_TRUNCATE | APR_BINARY);
    if (!outfile.getFileHandle())
    {
        QD_LOG_WARN() << "Couldn't open temporary ogg file for writing: " << out_fname;
        return QDVORBISENC_DEST_OPEN_ERR;
    }

    const std::int32_t end = infile.seek(APR_END, 0);
    const std::uint32_t file_length = end > 0 ? std::uint32_t(end) : 0;
    std::uint32_t num_channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t bits_per_sample = 0;
    std::uint32_t data_left = 0;
    std::uint8_t block[WAV_HEADER_SIZE];
    // Stops at the first data chunk with the file placed on its first sample. With a 16-byte
    // format chunk at 12 the next chunk is at 12 + 8 + 16 = 36 and the samples start at 44.
    for (std::uint64_t position = 12; position < file_length;)
    {
        readBlock(infile, std::uint32_t(position), block);
        data_left = le32(block + 4);
        if (std::memcmp(block, "fmt ", 4) == 0)
        {
            num_channels = le16(block + 10);
            sample_rate = le32(block + 12);
            bits_per_sample = le16(block + 22);
        }
        if (std::memcmp(block, "data", 4) == 0)
        {
            infile.seek(APR_SET, std::int32_t(position + 8));
            break;
        }
        position += 8 + std::uint64_t(data_left);
        // Without a data chunk the count must end as 0, or the loop below would take a skipped
        // chunk's length for sound.
        data_left = 0;
    }
    // The file may have changed since the check: never trust more than it.
    if ((num_channels != 1 && num_channels != 2) || (bits_per_sample != 8 && bits_per_sample != 16) ||
        sample_rate != QD_VORBIS_UPLOAD_SAMPLE_RATE)
    {
        QD_LOG_WARN() << "SoundFileInvalidHeader: " << in_fname;
        return QDVORBISENC_WAV_FORMAT_ERR;
    }

    vorbis_info vi;
    vorbis_info_init(&vi);
    // One channel whatever the source has, since each frame is mixed down before analysis.
    if (vorbis_encode_init_vbr(&vi, 1, long(sample_rate), ENCODE_QUALITY))
    {
        QD_LOG_WARN() << "unable to initialize vorbis codec at quality " << ENCODE_QUALITY;
        vorbis_info_clear(&vi);
        return QDVORBISENC_DEST_OPEN_ERR;
    }

    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, qd_rand());

    {
        ogg_packet header;
        ogg_packet header_comm;
        ogg_packet header_code;
        vorbis_analysis_headerout(&vd, &vc, &header, &header_comm, &header_code);
        ogg_stream_packetin(&os, &header);
        ogg_stream_packetin(&os, &header_comm);
        ogg_stream_packetin(&os, &header_code);
        ogg_page og;
        // Flushing ends the page even when it is not full, so that audio packets start on a page
        // of their own.
        while (ogg_stream_flush(&os, &og))
        {
            writePage(outfile, og);
        }
    }

    const std::uint32_t bytes_per_frame = num_channels * (bits_per_sample / 8);
    std::vector<std::uint8_t> readbuffer(bytes_per_frame * FRAMES_PER_BLOCK);
    bool eos = false;
    while (!eos)
    {
        std::uint32_t want = std::uint32_t(readbuffer.size());
        // Keeps chunks that follow the samples from being encoded as sound.
        if (want > data_left)
        {
            want = data_left;
        }
        const std::int32_t bytes = want ? infile.read(readbuffer.data(), std::int32_t(want)) : 0;
        if (bytes > 0)
        {
            float** buffer = vorbis_analysis_buffer(&vd, FRAMES_PER_BLOCK);
            const std::uint32_t frames = std::uint32_t(bytes) / bytes_per_frame;
            for (std::uint32_t i = 0; i < frames; ++i)
            {
                buffer[0][i] = qdVorbisFrameToFloat(&readbuffer[i * bytes_per_frame], num_channels, bits_per_sample);
            }
            // A remainder shorter than one frame counts as 0 frames, which libvorbis takes as the
            // end of the stream.
            vorbis_analysis_wrote(&vd, int(frames));
            data_left -= std::uint32_t(bytes);
        }
        else
        {
            // Zero samples mark the end; libvorbis then hands out what it holds and flags its last
            // packet, which leads to the page that ends the loop.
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
                ogg_page og;
                while (!eos && ogg_stream_pageout(&os, &og))
                {
                    writePage(outfile, og);
                    if (ogg_page_eos(&og))
                    {
                        eos = true;
                    }
                }
            }
        }
    }

    // The info goes last because the analysis state refers to it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    QD_LOG_INFO() << "Vorbis encoding: Done.";
    return QDVORBISENC_NOERR;
}
