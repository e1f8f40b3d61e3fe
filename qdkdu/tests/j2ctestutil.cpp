/*
 * Works OpenJPEG directly for tests, in both directions. An image is compressed through a write
 * callback that appends to a byte vector, and a codestream in memory is read back through a
 * callback that advances a position. When reading, the header has to come first, because that step
 * creates the image the decode fills.
 */
#include "j2ctestutil.h"

#include <algorithm>
#include <cstring>

namespace qdj2ctest
{

bool writeCodestream(opj_image_t* image, opj_cparameters_t& parameters, std::vector<std::uint8_t>& out)
{
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    if (!opj_setup_encoder(codec, &parameters, image))
    {
        opj_destroy_codec(codec);
        opj_image_destroy(image);
        return false;
    }
    opj_stream_t* stream = opj_stream_create(4096, OPJ_FALSE);
    opj_stream_set_user_data(stream, &out, nullptr);
    opj_stream_set_write_function(stream,
                                  [](void* buf, OPJ_SIZE_T n, void* user) -> OPJ_SIZE_T
                                  {
                                      auto* o = static_cast<std::vector<std::uint8_t>*>(user);
                                      o->insert(o->end(), static_cast<std::uint8_t*>(buf),
                                                static_cast<std::uint8_t*>(buf) + n);
                                      return n;
                                  });
    // A failed step skips the ones after it, yet stream, codec and image are still freed below.
    const bool written = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                         opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return written;
}

// The bytes are not copied, so the caller's buffer must outlive this object.
RawCodestream::RawCodestream(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size)
{
    mCodec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_setup_decoder(mCodec, &parameters);
    mStream = opj_stream_create(4096, OPJ_TRUE);
    opj_stream_set_user_data(mStream, this, nullptr);
    // OpenJPEG works out how many bytes are left from this length and checks tile-part lengths
    // against it.
    opj_stream_set_user_data_length(mStream, mSize);
    opj_stream_set_read_function(mStream, &RawCodestream::read);
}

RawCodestream::~RawCodestream()
{
    // The image stays null until a header has been read.
    if (mImage)
    {
        opj_image_destroy(mImage);
    }
    opj_stream_destroy(mStream);
    opj_destroy_codec(mCodec);
}

bool RawCodestream::readHeader()
{
    return opj_read_header(mStream, mCodec, &mImage);
}

bool RawCodestream::decode()
{
    return opj_decode(mCodec, mStream, mImage);
}

// Hands out what remains, then OpenJPEG's end-of-stream value of -1. With 5000 bytes and requests
// of 4096, the calls return 4096, 904 and -1.
OPJ_SIZE_T RawCodestream::read(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* self = static_cast<RawCodestream*>(user);
    const std::size_t available = std::min(count, self->mSize - self->mPos);
    if (available == 0)
    {
        return OPJ_SIZE_T(-1);
    }
    std::memcpy(buffer, self->mData + self->mPos, available);
    self->mPos += available;
    return available;
}

} // namespace qdj2ctest
