#ifndef QD_QDVORBISENCODE_H
#define QD_QDVORBISENCODE_H

#include <cstdint>
#include <string>

// Results of the WAV check and of the encoder; 0 is success.
enum EVorbisEncodeResult : std::int32_t
{
    QDVORBISENC_NOERR = 0,
    QDVORBISENC_SOURCE_OPEN_ERR = 1,
    QDVORBISENC_DEST_OPEN_ERR = 2,
    QDVORBISENC_WAV_FORMAT_ERR = 3,
    QDVORBISENC_PCM_FORMAT_ERR = 4,
    QDVORBISENC_MULTICHANNEL_ERR = 7,
    QDVORBISENC_UNSUPPORTED_SAMPLE_RATE = 8,
    QDVORBISENC_UNSUPPORTED_WORD_SIZE = 9,
    QDVORBISENC_CLIP_TOO_LONG = 10,
    QDVORBISENC_CHUNK_SIZE_ERR = 11
};

// Upload limits of a sound clip.
constexpr std::uint32_t QD_VORBIS_UPLOAD_SAMPLE_RATE = 44100;
constexpr float QD_VORBIS_UPLOAD_MAX_SECONDS = 30.f;

// Validates a WAV file against the upload limits (PCM, one or two channels,
// 44100 Hz, 8 or 16 bits, at most 30 seconds). On failure the key names the
// user notification that explains the problem.
std::int32_t check_for_invalid_wav_formats(const std::string& in_fname, std::string& error_msg);

// Checks the WAV file, then encodes it as a mono Ogg Vorbis file.
std::int32_t encode_vorbis_file(const std::string& in_fname, const std::string& out_fname);

// One frame of WAV samples as the single float sample the encoder takes:
// the average of the channels, 8-bit samples unsigned, 16-bit signed.
float qdVorbisFrameToFloat(const std::uint8_t* frame, std::uint32_t channels, std::uint32_t bits);

#endif
