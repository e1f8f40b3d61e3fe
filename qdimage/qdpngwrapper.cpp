/*
 * Reads PNG data held in memory into a raw image, and writes a raw image as PNG into a buffer the
 * caller supplies, both through libpng. Each direction has an outer method that runs the libpng
 * steps and then frees what they created, whether they succeeded or not. A libpng failure stores
 * its message and jumps back to the setjmp point in the running steps method, which returns false.
 * Libpng structures and the row table are members, so they can still be released after such a
 * jump. Rows are reversed both ways, because the raw image starts with the bottom row.
 */
#include "qdpngwrapper.h"

#include "qdimage.h"

#include <csetjmp>
#include <cstring>
#include <new>

namespace
{

// The memory a read consumes or a write fills.
struct PngStream
{
    std::uint8_t* mData = nullptr;
    // Stays at or below mSize, since both callbacks check before they copy and advance.
    std::uint32_t mOffset = 0;
    std::uint32_t mSize = 0;
};

// Libpng compares this header version with the linked library and returns a null structure if they
// are incompatible.
const char* const PNG_LIBRARY_VERSION = PNG_LIBPNG_VER_STRING;

} // namespace

QDPngWrapper::QDPngWrapper() = default;

QDPngWrapper::~QDPngWrapper()
{
    releaseResources();
}

bool QDPngWrapper::isValidPng(const std::uint8_t* src, std::int32_t size)
{
    // The null and length tests come first because png_sig_cmp reads eight bytes. Only the
    // signature is checked, so a file damaged further on still passes.
    if (!src || size < 8 || png_sig_cmp(src, 0, 8) != 0)
    {
        mErrorMessage = "Invalid or corrupt PNG file";
        return false;
    }
    return true;
}

// Libpng requires that an error handler does not return. The error pointer is the wrapper passed
// when the structure was created.
void QDPngWrapper::errorHandler(png_structp png_ptr, png_const_charp msg)
{
    auto* self = static_cast<QDPngWrapper*>(png_get_error_ptr(png_ptr));
    if (self)
    {
        self->mErrorMessage = msg ? msg : "QDPngWrapper";
    }
    // libpng is C: its frames are left by its own error jump, not by unwinding.
    png_longjmp(png_ptr, 1);
}

void QDPngWrapper::readDataCallback(png_structp png_ptr, png_bytep dest, png_size_t length)
{
    auto* stream = static_cast<PngStream*>(png_get_io_ptr(png_ptr));
    // The sum is made in 64 bits so that a large length cannot wrap past the test. With size 100
    // and offset 90, a length of 10 passes and 20 fails; png_error does not return, so the copy is
    // then skipped.
    if (std::uint64_t(stream->mOffset) + length > stream->mSize)
    {
        png_error(png_ptr, "Data read error. Requested data size exceeds available data size.");
    }
    std::memcpy(dest, stream->mData + stream->mOffset, length);
    stream->mOffset += std::uint32_t(length);
}

void QDPngWrapper::writeDataCallback(png_structp png_ptr, png_bytep src, png_size_t length)
{
    auto* stream = static_cast<PngStream*>(png_get_io_ptr(png_ptr));
    // The output buffer cannot grow, so running out of room ends the write. Bytes stored before
    // that stay in the buffer.
    if (std::uint64_t(stream->mOffset) + length > stream->mSize)
    {
        png_error(png_ptr, "Data write error. Requested data size exceeds available data size.");
    }
    std::memcpy(stream->mData + stream->mOffset, src, length);
    stream->mOffset += std::uint32_t(length);
}

// Memory needs no flushing, but passing null instead would make libpng use its default flush,
// which treats the stream pointer as a FILE.
void QDPngWrapper::writeFlush(png_structp)
{
}

bool QDPngWrapper::readPng(const std::uint8_t* src, std::int32_t size, QDImageRaw* raw_image, ImageInfo* info)
{
    bool ok = false;
    try
    {
        ok = readSteps(src, size, raw_image, info);
    }
    catch (const std::bad_alloc&)
    {
        mErrorMessage = "QDPngWrapper";
        ok = false;
    }
    releaseResources();
    return ok;
}

bool QDPngWrapper::readSteps(const std::uint8_t* src, std::int32_t size, QDImageRaw* raw_image,
                             ImageInfo* info)
{
    // Libpng keeps a pointer to this local, so nothing may be read through mReadPngPtr once this
    // method has returned.
    PngStream stream;
    stream.mData = const_cast<std::uint8_t*>(src);
    stream.mOffset = 0;
    stream.mSize = size > 0 ? std::uint32_t(size) : 0;

    mReadPngPtr = png_create_read_struct(PNG_LIBRARY_VERSION, this, &QDPngWrapper::errorHandler, nullptr);
    if (!mReadPngPtr)
    {
        mErrorMessage = "Problem creating png read structure";
        return false;
    }
    // Must be set before the calls below, whose errors land here. The outer method does the
    // releasing.
    if (setjmp(png_jmpbuf(mReadPngPtr)))
    {
        return false;
    }
    mReadInfoPtr = png_create_info_struct(mReadPngPtr);
    if (!mReadInfoPtr)
    {
        png_error(mReadPngPtr, "Problem creating png read structure");
    }
    // Sides beyond what a raw image holds are refused by libpng itself,
    // before any row is read.
    png_set_user_limits(mReadPngPtr, QDImage::MAX_IMAGE_DIMENSION, QDImage::MAX_IMAGE_DIMENSION);
    png_set_read_fn(mReadPngPtr, &stream, &QDPngWrapper::readDataCallback);
    // No signature bytes were consumed beforehand, so src must begin with the signature.
    png_set_sig_bytes(mReadPngPtr, 0);
    png_read_info(mReadPngPtr, mReadInfoPtr);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bit_depth = 0;
    int color_type = 0;
    int interlace = 0;
    int compression = 0;
    int filter = 0;
    png_get_IHDR(mReadPngPtr, mReadInfoPtr, &width, &height, &bit_depth, &color_type, &interlace,
                 &compression, &filter);
    mWidth = width;
    mHeight = height;
    mBitDepth = bit_depth;
    mColorType = color_type;
    mInterlaceType = interlace;
    mCompressionType = compression;
    mFilterMethod = filter;

    // Needs the header fields read above, and must precede png_read_update_info, which applies the
    // requested conversions to the reported format.
    normalizeImage();
    png_read_update_info(mReadPngPtr, mReadInfoPtr);
    // Read again because the conversions change the layout: a 4-bit palette image with
    // transparency now reports 8 bits and 4 channels.
    mWidth = png_get_image_width(mReadPngPtr, mReadInfoPtr);
    mHeight = png_get_image_height(mReadPngPtr, mReadInfoPtr);
    mBitDepth = png_get_bit_depth(mReadPngPtr, mReadInfoPtr);
    mColorType = png_get_color_type(mReadPngPtr, mReadInfoPtr);
    mChannels = png_get_channels(mReadPngPtr, mReadInfoPtr);

    // With a null raw_image only the information before the pixels is read, which is enough to
    // fill info.
    if (raw_image)
    {
        // The limits are tested before the narrowing casts, and the product is taken in 64 bits.
        if (mWidth > QDImage::MAX_IMAGE_DIMENSION || mHeight > QDImage::MAX_IMAGE_DIMENSION ||
            std::uint64_t(mWidth) * mHeight * mChannels > std::uint64_t(QDImage::MAX_IMAGE_DATA_SIZE) ||
            !raw_image->resize(std::uint16_t(mWidth), std::uint16_t(mHeight), std::int8_t(mChannels)))
        {
            png_error(mReadPngPtr, "Failed to resize image");
        }
        mRowPointers = new (std::nothrow) png_bytep[mHeight];
        if (!mRowPointers)
        {
            png_error(mReadPngPtr, "QDPngWrapper");
        }
        std::uint8_t* base = raw_image->getData();
        const std::size_t row_bytes = std::size_t(mWidth) * mChannels;
        for (std::uint32_t i = 0; i < mHeight; ++i)
        {
            // With three rows, file row 0 goes to base + 2 * row_bytes and row 2 to base.
            mRowPointers[i] = base + (mHeight - 1 - i) * row_bytes;
        }
        // Takes the whole row table because an interlaced image visits its rows in several passes.
        png_read_image(mReadPngPtr, mRowPointers);
        png_read_end(mReadPngPtr, nullptr);
    }
    if (info)
    {
        info->mWidth = std::uint16_t(mWidth);
        info->mHeight = std::uint16_t(mHeight);
        info->mComponents = std::int8_t(mChannels);
    }
    mFinalSize = stream.mOffset;
    return true;
}

// Brings every accepted format to 8-bit RGB or RGBA, which lets readSteps count one byte per
// channel. The tests use the file's original colour type and depth, as the calls only register
// conversions.
void QDPngWrapper::normalizeImage()
{
    if (mColorType == PNG_COLOR_TYPE_PALETTE)
    {
        png_set_palette_to_rgb(mReadPngPtr);
    }
    if (mColorType == PNG_COLOR_TYPE_GRAY && mBitDepth < 8)
    {
        png_set_expand_gray_1_2_4_to_8(mReadPngPtr);
    }
    if (mColorType == PNG_COLOR_TYPE_GRAY || mColorType == PNG_COLOR_TYPE_GRAY_ALPHA)
    {
        png_set_gray_to_rgb(mReadPngPtr);
    }
    if (png_get_valid(mReadPngPtr, mReadInfoPtr, PNG_INFO_tRNS))
    {
        png_set_tRNS_to_alpha(mReadPngPtr);
    }
    if (mBitDepth < 8)
    {
        png_set_packing(mReadPngPtr);
    }
    else if (mBitDepth == 16)
    {
        png_set_strip_16(mReadPngPtr);
    }
    const double screen_gamma = 2.2;
    if (png_get_gAMA(mReadPngPtr, mReadInfoPtr, &mGamma))
    {
        png_set_gamma(mReadPngPtr, screen_gamma, mGamma);
    }
    else
    {
        // Without a stored gamma, 1 / 2.2 is assumed; multiplied by the screen's 2.2 it gives 1,
        // so samples stay as they are.
        png_set_gamma(mReadPngPtr, screen_gamma, 1.0 / screen_gamma);
    }
}

// raw_image must not be null, and dest_size is the full capacity of dest. On success mFinalSize
// holds the bytes used.
bool QDPngWrapper::writePng(const QDImageRaw* raw_image, std::uint8_t* dest, std::int32_t dest_size)
{
    const bool ok = writeSteps(raw_image, dest, dest_size);
    releaseResources();
    return ok;
}

bool QDPngWrapper::writeSteps(const QDImageRaw* raw_image, std::uint8_t* dest, std::int32_t dest_size)
{
    PngStream stream;
    stream.mData = dest;
    stream.mOffset = 0;
    stream.mSize = dest_size > 0 ? std::uint32_t(dest_size) : 0;

    const std::int32_t components = raw_image->getComponents();
    switch (components)
    {
    case 1:
        mColorType = PNG_COLOR_TYPE_GRAY;
        break;
    case 2:
        mColorType = PNG_COLOR_TYPE_GRAY_ALPHA;
        break;
    case 3:
        mColorType = PNG_COLOR_TYPE_RGB;
        break;
    case 4:
        mColorType = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
    default:
        mColorType = -1;
        mErrorMessage = "Unsupported image: unexpected number of channels";
        return false;
    }
    const std::uint8_t* data = raw_image->getData();
    const std::size_t row_bytes = std::size_t(raw_image->getWidth()) * components;
    // Guarantees that every row the loop below addresses lies inside the buffer: 100 by 50 pixels
    // with 3 components need 15000 bytes.
    if (!data || row_bytes * raw_image->getHeight() > std::size_t(raw_image->getDataSize()))
    {
        mErrorMessage = "Invalid image buffer";
        return false;
    }
    mWritePngPtr = png_create_write_struct(PNG_LIBRARY_VERSION, this, &QDPngWrapper::errorHandler, nullptr);
    if (!mWritePngPtr)
    {
        mErrorMessage = "Problem creating png write structure";
        return false;
    }
    if (setjmp(png_jmpbuf(mWritePngPtr)))
    {
        return false;
    }
    mWriteInfoPtr = png_create_info_struct(mWritePngPtr);
    if (!mWriteInfoPtr)
    {
        png_error(mWritePngPtr, "Problem creating png write structure");
    }
    png_set_write_fn(mWritePngPtr, &stream, &QDPngWrapper::writeDataCallback, &QDPngWrapper::writeFlush);
    mWidth = raw_image->getWidth();
    mHeight = raw_image->getHeight();
    mBitDepth = 8;
    // Libpng raises an error here for a zero width or height.
    png_set_IHDR(mWritePngPtr, mWriteInfoPtr, mWidth, mHeight, mBitDepth, mColorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(mWritePngPtr, mWriteInfoPtr);
    for (std::uint32_t i = 0; i < mHeight; ++i)
    {
        // Last stored row first, undoing the reversal made on reading.
        png_write_row(mWritePngPtr, const_cast<png_bytep>(data + (mHeight - 1 - i) * row_bytes));
    }
    png_write_end(mWritePngPtr, mWriteInfoPtr);
    mFinalSize = stream.mOffset;
    return true;
}

// Can be called repeatedly, since the pointers are null afterwards. The row table is freed, but
// the pixels it points to belong to the raw image.
void QDPngWrapper::releaseResources()
{
    if (mReadPngPtr || mReadInfoPtr)
    {
        png_destroy_read_struct(&mReadPngPtr, &mReadInfoPtr, nullptr);
        mReadPngPtr = nullptr;
        mReadInfoPtr = nullptr;
    }
    if (mWritePngPtr || mWriteInfoPtr)
    {
        png_destroy_write_struct(&mWritePngPtr, &mWriteInfoPtr);
        mWritePngPtr = nullptr;
        mWriteInfoPtr = nullptr;
    }
    delete[] mRowPointers;
    mRowPointers = nullptr;
}
