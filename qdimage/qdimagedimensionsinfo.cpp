/*
 * Finds an image's width and height by reading a few fixed header fields, or by letting libjpeg
 * parse the header in the case of JPEG. load() opens the file, picks the reader for the codec and
 * sets both sides back to zero if that reader fails. The BMP, TGA and PNG readers share mInfile
 * through readHeader(), while the JPEG reader closes it and opens the file again as a C stream.
 * Libjpeg errors come back by a long jump into readJpegSize().
 */
#include "qdimagedimensionsinfo.h"

#include "qderror.h"
#include "qdfile.h"
#include "qdimage.h"
#include "qdimagejpeg.h"

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace
{

// One flag for the whole process, cleared at the start of a JPEG read and set by the error
// handler.
std::atomic<bool> sJpegErrorEncountered{false};

// mPub has to stay the first member: libjpeg hands back a pointer to it, and on_jpeg_error() casts
// that pointer to the whole struct to reach the jump buffer.
struct DimensionsJpegError
{
    jpeg_error_mgr mPub;
    std::jmp_buf mSetjmpBuffer;
};

// Libjpeg requires that error_exit does not return, so control jumps back to the setjmp in
// readJpegSize(), which then sees the value 1.
void on_jpeg_error(j_common_ptr cinfo)
{
    sJpegErrorEncountered = true;
    QD_LOG_WARN() << "Libjpeg has encountered an error!";
    std::longjmp(reinterpret_cast<DimensionsJpegError*>(cinfo->err)->mSetjmpBuffer, 1);
}

// Replaces libjpeg's default output, which prints messages to stderr.
void silent_output(j_common_ptr)
{
}

// Keeps the recovery point's frame free of objects with destructors.
bool readJpegSize(FILE* file, std::int32_t* width, std::int32_t* height)
{
    jpeg_decompress_struct cinfo;
    DimensionsJpegError jerr;
    // jpeg_std_error() fills in every handler, so the two replacements must be assigned after it.
    cinfo.err = jpeg_std_error(&jerr.mPub);
    jerr.mPub.error_exit = &on_jpeg_error;
    jerr.mPub.output_message = &silent_output;
    if (setjmp(jerr.mSetjmpBuffer))
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // The memory manager exists only after jpeg_create_decompress(), so the limit cannot be set
    // earlier.
    cinfo.mem->max_memory_to_use = QDImageJPEG::MAX_LIBJPEG_MEMORY;
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    // Works out the output size without starting decompression. No scaling is requested, so it
    // equals the size stored in the header.
    jpeg_calc_output_dimensions(&cinfo);
    *width = std::int32_t(cinfo.output_width);
    *height = std::int32_t(cinfo.output_height);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

inline std::uint32_t readLE32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

inline std::uint32_t readBE32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

} // namespace

QDImageDimensionsInfo::~QDImageDimensionsInfo()
{
    mInfile.close();
}

void QDImageDimensionsInfo::setLastError(const std::string& message, const std::string& filename)
{
    mWarning = message;
    if (!filename.empty())
    {
        mWarning += " FILE: " + filename;
    }
}

// The object can be used for several files in turn: the previous file is closed and the old size
// cleared first. A failed load therefore leaves 0 by 0.
bool QDImageDimensionsInfo::load(const std::string& src_filename, std::uint32_t codec)
{
    mInfile.close();
    mWidth = 0;
    mHeight = 0;
    mSrcFilename = src_filename;
    std::int32_t file_size = 0;
    mInfile.open(src_filename, APR_READ | APR_BINARY, nullptr, &file_size);
    if (!mInfile.isOpen())
    {
        setLastError("Unable to open file for reading", src_filename);
        return false;
    }
    if (file_size == 0)
    {
        setLastError("File is empty", src_filename);
        return false;
    }
    bool found = false;
    switch (codec)
    {
    case IMAGE_CODEC_BMP:
        found = getImageDimensionsBmp();
        break;
    case IMAGE_CODEC_TGA:
        found = getImageDimensionsTga();
        break;
    case IMAGE_CODEC_JPEG:
        found = getImageDimensionsJpeg();
        break;
    case IMAGE_CODEC_PNG:
        found = getImageDimensionsPng();
        break;
    default:
        return false;
    }
    if (!found)
    {
        mWidth = 0;
        mHeight = 0;
    }
    return found;
}

bool QDImageDimensionsInfo::readHeader(std::uint8_t* buf, std::int32_t size)
{
    // A file shorter than the requested header is refused, so the readers can index their whole
    // buffer.
    if (mInfile.read(buf, size) != size)
    {
        QD_LOG_WARN() << "Premature end of file";
        return false;
    }
    mInfile.seek(APR_SET, 0);
    return true;
}

bool QDImageDimensionsInfo::getImageDimensionsBmp()
{
    std::uint8_t header[26];
    if (!readHeader(header, sizeof(header)))
    {
        return false;
    }
    if (header[0] != 'B' || header[1] != 'M')
    {
        QD_LOG_WARN() << "Not a BMP";
        return false;
    }
    // The file header takes 14 bytes and the size field of the info header 4, which puts the width
    // at 18 and the height at 22. The 26 bytes read end right after the height.
    mWidth = std::int32_t(readLE32(header + 18));
    mHeight = std::int32_t(readLE32(header + 22));
    return true;
}

bool QDImageDimensionsInfo::getImageDimensionsTga()
{
    std::uint8_t header[16];
    if (!readHeader(header, sizeof(header)))
    {
        return false;
    }
    // TGA has no leading signature to test. The sides are 16-bit little-endian values: bytes 00 02
    // give 2 * 256 = 512.
    mWidth = header[12] | (header[13] << 8);
    mHeight = header[14] | (header[15] << 8);
    return true;
}

bool QDImageDimensionsInfo::getImageDimensionsPng()
{
    static const std::uint8_t signature[8] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a};
    std::uint8_t header[24];
    if (!readHeader(header, sizeof(header)))
    {
        return false;
    }
    if (std::memcmp(header, signature, sizeof(signature)) != 0)
    {
        QD_LOG_WARN() << "Not a PNG";
        return false;
    }
    // After the 8-byte signature come the length and type of the first chunk, 4 bytes each, so the
    // width starts at 16 and the height at 20. PNG stores both in big-endian order.
    mWidth = std::int32_t(readBE32(header + 16));
    mHeight = std::int32_t(readBE32(header + 20));
    return true;
}

bool QDImageDimensionsInfo::getImageDimensionsJpeg()
{
    sJpegErrorEncountered = false;
    // Libjpeg's stdio source needs a FILE pointer, so the file is opened a second time by name.
    mInfile.close();
    FILE* file = QDFile::fopen(mSrcFilename, "rb");
    if (!file)
    {
        setLastError("Unable to open file for reading", mSrcFilename);
        return false;
    }
    std::uint8_t marker[2] = {0, 0};
    if (std::fread(marker, 1, 2, file) != 2)
    {
        QD_LOG_WARN() << "Premature end of file";
        std::fclose(file);
        return false;
    }
    if (marker[0] != 0xff || marker[1] != 0xd8)
    {
        QD_LOG_WARN() << "Not a JPEG";
        std::fclose(file);
        return false;
    }
    // Libjpeg expects to read the start marker itself, so the two bytes tested above must be given
    // back.
    std::fseek(file, 0, SEEK_SET);
    std::int32_t width = 0;
    std::int32_t height = 0;
    const bool ok = readJpegSize(file, &width, &height);
    // readJpegSize() returns here even after a libjpeg error, so this one call closes the stream
    // on both outcomes.
    std::fclose(file);
    if (ok && !sJpegErrorEncountered)
    {
        mWidth = width;
        mHeight = height;
        return true;
    }
    return false;
}
