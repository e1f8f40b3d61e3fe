/*
 * Converts between TGA files and QDImageRaw pixels, reading plain or run-length data and writing
 * plain data. updateData must succeed before decode: it parses the header into members, keeps a
 * colour map if the image uses one and leaves mDataOffset at the first pixel. decode takes the
 * colour-map path when mColorMap is set, and the run-length variants share decodeRle, each with
 * its own pixel converter. Files store blue first and raw images red first; raw images also keep
 * the bottom row first, so top-origin files are flipped.
 */
#include "qdimagetga.h"

#include "qddir.h"
#include "qderror.h"
#include "qdfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

const std::uint8_t QDImageTGA::s5to8bits[32] = {0,   8,   16,  25,  33,  41,  49,  58,  66,  74,  82,
                                                90,  99,  107, 115, 123, 132, 140, 148, 156, 165, 173,
                                                181, 189, 197, 206, 214, 222, 230, 239, 247, 255};

namespace
{

constexpr std::uint32_t HEADER_SIZE = 18;

// Unpacks a little-endian 16-bit pixel with five bits per channel, red in bits 10 to 14; the top
// bit is dropped. Bytes 0x00 0x7c form 0x7c00 and select table entries 31, 0 and 0. The masks keep
// each index within the 32 entries.
inline void decode15(std::uint8_t* dst, const std::uint8_t* src)
{
    const std::uint32_t v = std::uint32_t(src[0]) | (std::uint32_t(src[1]) << 8);
    dst[0] = QDImageTGA::s5to8bits[(v >> 10) & 31];
    dst[1] = QDImageTGA::s5to8bits[(v >> 5) & 31];
    dst[2] = QDImageTGA::s5to8bits[v & 31];
}

// Reads run-length packets of in_bytes-sized source pixels and writes out_bytes
// per pixel through convert until pixels pixels are written. A packet running
// past the last pixel is clipped; running out of data fails.
template <class Convert>
bool decodeRle(const std::uint8_t* src, std::size_t src_size, std::size_t offset, std::uint8_t* dst,
               std::size_t pixels, std::size_t in_bytes, std::size_t out_bytes, Convert convert)
{
    std::size_t written = 0;
    while (written < pixels)
    {
        if (offset >= src_size)
        {
            return false;
        }
        const std::uint8_t header = src[offset++];
        // The low seven bits hold the pixel count less one and the top bit marks a run: 0x83
        // repeats one pixel four times, while 0x02 is followed by three separate pixels.
        const std::size_t count = std::min<std::size_t>((header & 0x7f) + 1, pixels - written);
        const std::size_t packet = (header & 0x7f) + 1;
        if (header & 0x80)
        {
            if (src_size - offset < in_bytes)
            {
                return false;
            }
            std::uint8_t pixel[4];
            // A run is converted once and then copied, so the converter sees a repeated pixel a
            // single time. The local buffer limits out_bytes to 4.
            convert(pixel, src + offset);
            offset += in_bytes;
            for (std::size_t i = 0; i < count; ++i)
            {
                std::memcpy(dst + (written + i) * out_bytes, pixel, out_bytes);
            }
        }
        else
        {
            // Dividing the bytes left avoids a product that could overflow. Only the clipped count
            // has to be present, so the last packet may announce more pixels than the data holds.
            if ((src_size - offset) / in_bytes < count)
            {
                return false;
            }
            for (std::size_t i = 0; i < count; ++i)
            {
                convert(dst + (written + i) * out_bytes, src + offset + i * in_bytes);
            }
            // The limit keeps offset within src_size; otherwise the unsigned subtractions above
            // could wrap.
            offset += std::min((src_size - offset), packet * in_bytes);
        }
        written += count;
    }
    return true;
}

} // namespace

QDImageTGA::QDImageTGA() : QDImageFormatted(IMAGE_CODEC_TGA)
{
}

QDImageTGA::QDImageTGA(const std::string& file_name) : QDImageFormatted(IMAGE_CODEC_TGA)
{
    loadFile(file_name);
}

QDImageTGA::~QDImageTGA() = default;

// Parses the header and sets the size without decoding pixels. On failure the fields may be partly
// filled, so decode must not follow.
bool QDImageTGA::updateData()
{
    resetLastError();
    if (!getData() || getDataSize() == 0)
    {
        setLastError("QDImageTGA uninitialized");
        return false;
    }
    const std::uint8_t* data = getData();
    const std::uint32_t size = std::uint32_t(getDataSize());
    if (size < HEADER_SIZE)
    {
        setLastError("Unable to load file.  TGA file is truncated.");
        return false;
    }
    mDataOffset = 0;
    // Listed in file order because the loop fills them byte by byte; with the descriptor that
    // follows they make up the 18 bytes tested above.
    std::uint8_t* fields[17] = {&mIDLength,        &mColorMapType,     &mImageType,        &mColorMapIndexLo,
                                &mColorMapIndexHi, &mColorMapLengthLo, &mColorMapLengthHi, &mColorMapDepth,
                                &mXOffsetLo,       &mXOffsetHi,        &mYOffsetLo,        &mYOffsetHi,
                                &mWidthLo,         &mWidthHi,          &mHeightLo,         &mHeightHi,
                                &mPixelSize};
    for (std::uint8_t* field : fields)
    {
        *field = data[mDataOffset++];
    }
    // One byte holds four values: 0x28, for example, means 8 attribute bits and a top origin.
    const std::uint8_t descriptor = data[mDataOffset++];
    mAttributeBits = descriptor & 0x0f;
    mOriginRightBit = (descriptor & 0x10) >> 4;
    mOriginTopBit = (descriptor & 0x20) >> 5;
    mInterleave = (descriptor & 0xc0) >> 6;

    // Types 9, 10 and 11 are the run-length forms of 1, 2 and 3, told apart by bit 0x08. The pixel
    // size of type 9 is tested later, in decodeColorMap.
    switch (mImageType)
    {
    case 0:
        setLastError("Unable to load file.  TGA file contains no image data.");
        return false;
    case 1:
        if (mPixelSize != 8)
        {
            setLastError("Unable to load file.  Colormapped images must have 8 bits per pixel.");
            return false;
        }
        break;
    case 2:
    case 9:
    case 10:
        break;
    case 3:
    case 11:
        if (mPixelSize != 8)
        {
            setLastError("Unable to load file.  Monochrome images must have 8 bits per pixel.");
            return false;
        }
        break;
    default:
        setLastError("Unable to load file.  Unrecoginzed TGA image type.");
        return false;
    }

    // Skips the ID field of up to 255 bytes. Both branches below compare the resulting offset with
    // the file size.
    mDataOffset += mIDLength;

    // Clears what an earlier file left behind; a stale mColorMap would send decode down the wrong
    // path.
    mColorMap.reset();
    mColorMapStart = 0;
    mColorMapLength = 0;
    mColorMapBytesPerEntry = 0;
    mIs15Bit = false;
    if (mColorMapType == 1 && mColorMapDepth != 0)
    {
        mColorMapStart = mColorMapIndexLo | (mColorMapIndexHi << 8);
        mColorMapLength = mColorMapLengthLo | (mColorMapLengthHi << 8);
        // Entry depths round up to whole bytes, so 15 and 16 bits both take 2.
        if (mColorMapDepth >= 25)
        {
            mColorMapBytesPerEntry = 4;
        }
        else if (mColorMapDepth >= 17)
        {
            mColorMapBytesPerEntry = 3;
        }
        else if (mColorMapDepth >= 9)
        {
            mColorMapBytesPerEntry = 2;
        }
        else
        {
            mColorMapBytesPerEntry = 1;
        }
        const std::uint32_t map_bytes = std::uint32_t(mColorMapBytesPerEntry) * mColorMapLength;
        if (std::uint64_t(mDataOffset) + map_bytes > size)
        {
            setLastError("Unable to load file.  TGA file is truncated.");
            return false;
        }
        // Other image types may carry a map too; it is stepped over but not kept.
        if (mImageType == 1 || mImageType == 9)
        {
            // A map without entries still gets one byte, so that null means only a failed
            // allocation. decodeColorMap refuses the zero length later.
            mColorMap.reset(new (std::nothrow) std::uint8_t[map_bytes ? map_bytes : 1]);
            if (!mColorMap)
            {
                QD_LOG_ERROR() << "Out of Memory in bool QDImageTGA::updateData()";
                return false;
            }
            std::memcpy(mColorMap.get(), data + mDataOffset, map_bytes);
        }
        mDataOffset += map_bytes;
    }
    else if (mDataOffset > size)
    {
        setLastError("Unable to load file.  TGA file is truncated.");
        return false;
    }

    // With a map, the output format follows the map entries rather than the 8-bit indexes: 24-bit
    // entries give 3 components. Data of 15 or 16 bits also expands to 3.
    const std::uint8_t bits = mColorMap ? mColorMapDepth : mPixelSize;
    std::int32_t components = 0;
    switch (bits)
    {
    case 8:
        components = 1;
        break;
    case 15:
    case 16:
        components = 3;
        mIs15Bit = true;
        break;
    case 24:
        components = 3;
        break;
    case 32:
        components = 4;
        mAttributeBits = 8;
        break;
    default:
        setLastError("Unable to load file. Unknown pixel size.");
        return false;
    }
    // Sides are little-endian 16-bit values: low byte 0x80 and high byte 0x02 give 640.
    setSize(mWidthLo | (mWidthHi << 8), mHeightLo | (mHeightHi << 8), components);
    return true;
}

// Works from the fields updateData parsed. raw_image is resized before the format checks, so it
// may have changed even when the result is false.
bool QDImageTGA::decode(QDImageRaw* raw_image, float)
{
    if (!raw_image)
    {
        QD_LOG_ERROR() << "ASSERT (raw_image)";
        return false;
    }
    if (!getData() || getDataSize() == 0)
    {
        setLastError("QDImageTGA trying to decode an image with no data!");
        return false;
    }
    if (!raw_image->resize(getWidth(), getHeight(), getComponents()))
    {
        setLastError("QDImageTGA::out of memory");
        return false;
    }
    if (getComponents() != 1 && getComponents() != 3 && getComponents() != 4)
    {
        setLastError("TGA images with a number of components other than 1, 3, and 4 are not supported.");
        return false;
    }
    if (raw_image->isBufferInvalid())
    {
        setLastError("QDImageTGA::out of memory");
        return false;
    }
    if (mOriginRightBit)
    {
        setLastError("TGA images with origin on right side are not supported.");
        return false;
    }
    const bool rle = (mImageType & 0x08) != 0;
    const bool flipped = mOriginTopBit != 0;
    return mColorMap ? decodeColorMap(raw_image, rle, flipped) : decodeTruecolor(raw_image, rle, flipped);
}

// Looks up one index. The map may start at a later index, and values outside it are clamped to its
// ends: with a start of 16 and 16 entries, index 20 reads entry 4, index 5 reads entry 0 and index
// 200 reads entry 15. The map needs at least one entry, or the clamp bounds would be reversed;
// decodeColorMap checks that.
void QDImageTGA::decodeColorMapPixel(std::uint8_t* dst, std::uint8_t index) const
{
    const std::int32_t entry = std::clamp<std::int32_t>(index - mColorMapStart, 0, mColorMapLength - 1);
    const std::uint8_t* src = mColorMap.get() + entry * mColorMapBytesPerEntry;
    switch (mColorMapBytesPerEntry)
    {
    case 1:
        dst[0] = src[0];
        break;
    case 2:
        decode15(dst, src);
        break;
    case 3:
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        break;
    default:
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = src[3];
        break;
    }
}

bool QDImageTGA::decodeColorMap(QDImageRaw* raw_image, bool rle, bool flipped)
{
    if (mPixelSize != 8 || mColorMapBytesPerEntry < 1 || mColorMapBytesPerEntry > 4 || mColorMapLength < 1)
    {
        return false;
    }
    const std::int32_t components = raw_image->getComponents();
    // The map's entry size decides the components; a mismatch would write
    // more bytes per pixel than the raw image holds.
    const std::int32_t entry_components = mColorMapBytesPerEntry == 2 ? 3 : mColorMapBytesPerEntry;
    if (entry_components != components)
    {
        return false;
    }
    const std::uint8_t* src = getData();
    const std::size_t src_size = std::size_t(getDataSize());
    std::uint8_t* dst = raw_image->getData();
    const std::size_t width = getWidth();
    const std::size_t height = getHeight();
    if (rle)
    {
        // Packets can only be read forwards, so a top-origin image is decoded whole and then
        // turned over. The plain path below picks the mirrored source row instead.
        if (!decodeRle(src, src_size, mDataOffset, dst, width * height, 1, components,
                       [this](std::uint8_t* out, const std::uint8_t* in)
                       { decodeColorMapPixel(out, in[0]); }))
        {
            return false;
        }
        if (flipped)
        {
            raw_image->verticalFlip();
        }
        return true;
    }
    // With one byte per index, the bytes left divided by the width give the number of full rows
    // present. The max avoids dividing by zero when the width is 0.
    if (src_size < mDataOffset || (src_size - mDataOffset) / std::max<std::size_t>(width, 1) < height)
    {
        return false;
    }
    for (std::size_t row = 0; row < height; ++row)
    {
        const std::size_t src_row = flipped ? height - 1 - row : row;
        const std::uint8_t* in = src + mDataOffset + src_row * width;
        std::uint8_t* out = dst + row * width * components;
        for (std::size_t x = 0; x < width; ++x)
        {
            decodeColorMapPixel(out + x * components, in[x]);
        }
    }
    return true;
}

// Handles images without a map, grey included. When every alpha is 255, raw_image is cut down to 3
// components, so afterwards it can have fewer than getComponents() reports. The flip comes last
// and works on the final buffer.
bool QDImageTGA::decodeTruecolor(QDImageRaw* raw_image, bool rle, bool flipped)
{
    bool success = false;
    bool alpha_opaque = false;
    if (rle)
    {
        switch (getComponents())
        {
        case 1:
            success = decodeTruecolorRle8(raw_image);
            break;
        case 3:
            success = mIs15Bit ? decodeTruecolorRle15(raw_image) : decodeTruecolorRle24(raw_image);
            break;
        case 4:
            success = decodeTruecolorRle32(raw_image, alpha_opaque);
            if (success && alpha_opaque)
            {
                success = compactOpaque(raw_image);
            }
            break;
        default:
            break;
        }
    }
    else
    {
        success = decodeTruecolorNonRle(raw_image, alpha_opaque);
        // The plain routine also leaves the flag set for formats without alpha, hence the extra
        // test for 4 components.
        if (success && alpha_opaque && raw_image->getComponents() == 4)
        {
            success = compactOpaque(raw_image);
        }
    }
    if (success && flipped)
    {
        raw_image->verticalFlip();
    }
    return success;
}

// Drops the alpha channel. The pixels wait in a temporary image because raw_image itself is
// resized in between. A failed allocation makes the whole decode fail.
bool QDImageTGA::compactOpaque(QDImageRaw* raw_image)
{
    QDPointer<QDImageRaw> compact = new QDImageRaw(raw_image->getWidth(), raw_image->getHeight(), 3);
    if (compact->isBufferInvalid())
    {
        return false;
    }
    compact->copy(raw_image);
    if (!raw_image->resize(raw_image->getWidth(), raw_image->getHeight(), 3))
    {
        return false;
    }
    raw_image->copy(compact.get());
    return true;
}

bool QDImageTGA::decodeTruecolorNonRle(QDImageRaw* raw_image, bool& alpha_opaque)
{
    alpha_opaque = true;
    const std::int32_t components = getComponents();
    // Pixels of 15 or 16 bits take 2 bytes in the file but 3 in the image, and the size test needs
    // the file's figure: 10 by 10 pixels need 200 bytes after mDataOffset.
    const std::size_t bytes_per_pixel = mIs15Bit ? 2 : components;
    const std::size_t pixels = std::size_t(getWidth()) * getHeight();
    const std::size_t src_size = std::size_t(getDataSize());
    if (src_size < mDataOffset || (src_size - mDataOffset) / bytes_per_pixel < pixels)
    {
        return false;
    }
    const std::uint8_t* src = getData() + mDataOffset;
    std::uint8_t* dst = raw_image->getData();
    if (components == 1)
    {
        std::memcpy(dst, src, pixels);
    }
    else if (components == 3 && mIs15Bit)
    {
        for (std::size_t i = 0; i < pixels; ++i, src += 2, dst += 3)
        {
            decode15(dst, src);
        }
    }
    else if (components == 3)
    {
        for (std::size_t i = 0; i < pixels; ++i, src += 3, dst += 3)
        {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    else if (components == 4)
    {
        for (std::size_t i = 0; i < pixels; ++i, src += 4, dst += 4)
        {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = src[3];
            if (src[3] != 255)
            {
                alpha_opaque = false;
            }
        }
    }
    else
    {
        return false;
    }
    return true;
}

bool QDImageTGA::decodeTruecolorRle8(QDImageRaw* raw_image)
{
    return decodeRle(getData(), std::size_t(getDataSize()), mDataOffset, raw_image->getData(),
                     std::size_t(getWidth()) * getHeight(), 1, 1,
                     [](std::uint8_t* out, const std::uint8_t* in) { out[0] = in[0]; });
}

// Two bytes go in and three come out, as decode15 widens each pixel.
bool QDImageTGA::decodeTruecolorRle15(QDImageRaw* raw_image)
{
    return decodeRle(getData(), std::size_t(getDataSize()), mDataOffset, raw_image->getData(),
                     std::size_t(getWidth()) * getHeight(), 2, 3, decode15);
}

bool QDImageTGA::decodeTruecolorRle24(QDImageRaw* raw_image)
{
    return decodeRle(getData(), std::size_t(getDataSize()), mDataOffset, raw_image->getData(),
                     std::size_t(getWidth()) * getHeight(), 3, 3,
                     [](std::uint8_t* out, const std::uint8_t* in)
                     {
                         out[0] = in[2];
                         out[1] = in[1];
                         out[2] = in[0];
                     });
}

// The converter also watches alpha: the flag starts true and is cleared by a value other than 255.
// Seeing each run once is enough, since its pixels share one alpha. The flag is meaningful only
// when the call succeeds.
bool QDImageTGA::decodeTruecolorRle32(QDImageRaw* raw_image, bool& alpha_opaque)
{
    alpha_opaque = true;
    return decodeRle(getData(), std::size_t(getDataSize()), mDataOffset, raw_image->getData(),
                     std::size_t(getWidth()) * getHeight(), 4, 4,
                     [&alpha_opaque](std::uint8_t* out, const std::uint8_t* in)
                     {
                         out[0] = in[2];
                         out[1] = in[1];
                         out[2] = in[0];
                         out[3] = in[3];
                         if (in[3] != 255)
                         {
                             alpha_opaque = false;
                         }
                     });
}

// Replaces the held data with an uncompressed, bottom-origin file. Rows are copied in order
// because raw images also start at the bottom. Two-component pixels are widened to 32 bits, with
// the first value repeated as blue, green and red and the second stored as alpha.
bool QDImageTGA::encode(const QDImageRaw* raw_image, float)
{
    if (!raw_image)
    {
        QD_LOG_ERROR() << "ASSERT (raw_image)";
        return false;
    }
    deleteData();
    setSize(raw_image->getWidth(), raw_image->getHeight(), raw_image->getComponents());
    const std::int32_t components = raw_image->getComponents();
    std::int32_t bytes_per_pixel = 0;
    switch (components)
    {
    case 1:
        mImageType = 3;
        mPixelSize = 8;
        mAttributeBits = 0;
        bytes_per_pixel = 1;
        break;
    case 2:
    case 4:
        mImageType = 2;
        mPixelSize = 32;
        mAttributeBits = 8;
        bytes_per_pixel = 4;
        break;
    case 3:
        mImageType = 2;
        mPixelSize = 24;
        mAttributeBits = 0;
        bytes_per_pixel = 3;
        break;
    default:
        return false;
    }
    const std::size_t pixels = std::size_t(getWidth()) * getHeight();
    const std::uint8_t* src = raw_image->getData();
    // The copy loops below do not check bounds, so the source must be shown to hold all pixels
    // here.
    if (!src || std::size_t(raw_image->getDataSize()) < pixels * components)
    {
        return false;
    }
    mIDLength = 0;
    mColorMapType = 0;
    mColorMapIndexLo = mColorMapIndexHi = 0;
    mColorMapLengthLo = mColorMapLengthHi = 0;
    mColorMapDepth = 0;
    mXOffsetLo = mXOffsetHi = mYOffsetLo = mYOffsetHi = 0;
    mWidthLo = std::uint8_t(getWidth() & 0xff);
    mWidthHi = std::uint8_t(getWidth() >> 8);
    mHeightLo = std::uint8_t(getHeight() & 0xff);
    mHeightHi = std::uint8_t(getHeight() >> 8);
    mOriginRightBit = 0;
    mOriginTopBit = 0;
    mInterleave = 0;
    mDataOffset = HEADER_SIZE;

    // Computed in 64 bits before narrowing: 10 by 10 pixels with two components take 18 + 100 * 4
    // = 418 bytes.
    const std::int64_t total = HEADER_SIZE + std::int64_t(pixels) * bytes_per_pixel;
    if (total > 0x7fffffff || !allocateData(std::int32_t(total)))
    {
        return false;
    }
    std::uint8_t* dst = getData();
    // The nine zeros are the five colour-map bytes and the four offset bytes. The last byte holds
    // the attribute count alone, because the origin and interleave bits are 0.
    const std::uint8_t header[HEADER_SIZE] = {
        mIDLength, mColorMapType, mImageType,    0, 0, 0, 0, 0, 0, 0, 0, 0, mWidthLo, mWidthHi, mHeightLo,
        mHeightHi, mPixelSize,    mAttributeBits};
    std::memcpy(dst, header, HEADER_SIZE);
    dst += HEADER_SIZE;
    switch (components)
    {
    case 1:
        std::memcpy(dst, src, pixels);
        break;
    case 2:
        for (std::size_t i = 0; i < pixels; ++i, src += 2, dst += 4)
        {
            dst[0] = dst[1] = dst[2] = src[0];
            dst[3] = src[1];
        }
        break;
    case 3:
        for (std::size_t i = 0; i < pixels; ++i, src += 3, dst += 3)
        {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
        break;
    default:
        for (std::size_t i = 0; i < pixels; ++i, src += 4, dst += 4)
        {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = src[3];
        }
        break;
    }
    return true;
}

// Decodes an 8-bit run-length image while mapping each value through a table, which turns a
// gradient into a mask. A higher weight lets lower values through, and a larger domain gives a
// softer edge. Top-origin files are refused because nothing is flipped here.
bool QDImageTGA::decodeAndProcess(QDImageRaw* raw_image, float domain, float weight)
{
    if (!raw_image)
    {
        QD_LOG_ERROR() << "ASSERT (raw_image)";
        return false;
    }
    if (!getData() || getDataSize() == 0)
    {
        setLastError("QDImageTGA trying to decode an image with no data!");
        return false;
    }
    if (getComponents() != 1 || mImageType != 11 || mOriginTopBit || mOriginRightBit)
    {
        QD_LOG_WARN()
            << "QDImageTGA trying to alpha-gradient process an image that's not a standard RLE, one "
               "component image";
        return false;
    }
    if (!raw_image->resize(getWidth(), getHeight(), 1))
    {
        // The size comes from the file: refuse it rather than stop.
        QD_LOG_WARN() << "QDImageTGA: Failed to resize image";
        return false;
    }
    const float w = std::clamp(1.f - weight, 0.f, 1.f);
    std::uint8_t lut[256];
    if (domain > 0)
    {
        const float scale = 1.f / domain;
        // With domain 0.5 and weight 0.5, w is 0.5, scale 2 and offset 0.5, so value works out as
        // 2 * i - 127.5: 64 becomes 0, 128 stays 128 and 192 is clamped to 255.
        const float offset = (1.f - domain) * w * scale;
        for (int i = 0; i < 256; ++i)
        {
            const float value = 255.f * ((float(i) / 255.f) * scale - offset);
            lut[i] = static_cast<std::uint8_t>(std::clamp(value, 0.f, 255.f));
        }
    }
    else
    {
        // Without a domain the mask has a hard edge. A weight of 0.25 gives w = 0.75 and a
        // threshold of 191, while a weight of 1 gives 0 and makes all entries 255.
        const std::uint8_t threshold = static_cast<std::uint8_t>(std::int32_t(255.f * w) & 0xff);
        for (int i = 0; i < 256; ++i)
        {
            lut[i] = i >= threshold ? 255 : 0;
        }
    }
    return decodeRle(getData(), std::size_t(getDataSize()), mDataOffset, raw_image->getData(),
                     std::size_t(getWidth()) * getHeight(), 1, 1,
                     [&lut](std::uint8_t* out, const std::uint8_t* in) { out[0] = lut[in[0]]; });
}

// Reads and parses in one go, so decode may follow a true result. Five characters is the shortest
// name with something before the extension, as in a.tga. If reading or parsing fails, the data is
// dropped again.
bool QDImageTGA::loadFile(const std::string& file_name)
{
    if (file_name.size() < 5 || gDirUtilp->getExtension(file_name) != "tga")
    {
        return false;
    }
    FILE* file = QDFile::fopen(file_name, "rb");
    if (!file)
    {
        QD_LOG_WARN() << "Couldn't open file " << file_name;
        return false;
    }
    long file_size = 0;
    if (std::fseek(file, 0, SEEK_END) == 0)
    {
        file_size = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
    }
    // A failed seek leaves file_size at 0 and a failed ftell makes it -1, so one test catches
    // both. The order matters: the size is bounded before it is narrowed, and the buffer is
    // allocated before fread fills it.
    if (file_size <= 0 || file_size > QDImage::MAX_IMAGE_DATA_SIZE ||
        !allocateData(std::int32_t(file_size)) ||
        std::fread(getData(), 1, std::size_t(file_size), file) != std::size_t(file_size))
    {
        deleteData();
        QD_LOG_WARN() << "Couldn't read file " << file_name;
        std::fclose(file);
        return false;
    }
    std::fclose(file);
    if (!updateData())
    {
        QD_LOG_WARN() << "Couldn't decode file " << file_name;
        deleteData();
        return false;
    }
    return true;
}
