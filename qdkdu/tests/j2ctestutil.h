#ifndef QD_J2CTESTUTIL_H
#define QD_J2CTESTUTIL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include <openjpeg.h>

namespace qdj2ctest
{

// Compresses an image straight through OpenJPEG into a raw codestream, for
// inputs the library itself would not write, and frees the image. False when
// OpenJPEG refuses.
bool writeCodestream(opj_image_t* image, opj_cparameters_t& parameters, std::vector<std::uint8_t>& out);

// Opens a codestream straight through OpenJPEG, to look at what the library
// wrote.
class RawCodestream
{
public:
    RawCodestream(const std::uint8_t* data, std::size_t size);
    ~RawCodestream();
    RawCodestream(const RawCodestream&) = delete;
    RawCodestream& operator=(const RawCodestream&) = delete;

    bool readHeader();
    bool decode();

    opj_codec_t* codec() const { return mCodec; }
    opj_image_t* image() const { return mImage; }

private:
    static OPJ_SIZE_T read(void* buffer, OPJ_SIZE_T count, void* user);

    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mPos = 0;
    opj_codec_t* mCodec = nullptr;
    opj_stream_t* mStream = nullptr;
    opj_image_t* mImage = nullptr;
};

} // namespace qdj2ctest

#endif
