/*
 * Reads and writes BMP files held in the encoded image's buffer. updateData parses the headers and
 * stores the pixel offset, bit depth, row direction, channel masks and palette; decode relies on
 * those fields, so it has to run after a successful updateData on the same bytes. decode then
 * picks a routine by bit depth, and each routine checks that its pixel data fits the file before
 * writing three-channel rows. encode goes the other way and builds a complete file, with a grey
 * palette for one-channel output or 24-bit pixels otherwise.
 */
#include "qdimagebmp.h"

#include "qderror.h"

#include <cstring>
#include <new>

namespace
{

constexpr std::uint32_t FILE_HEADER_SIZE = 14;
constexpr std::uint32_t INFO_HEADER_SIZE = 40;

// Assembled byte by byte because BMP fields are little-endian and several, such as the one at
// offset 10, are not aligned for a direct 32-bit read. Bytes 54, 4, 0, 0 give 54 + 4 * 256 = 1078.
inline std::uint32_t readU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

inline void writeU32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

inline void writeU16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// Channel value of a masked pixel; a zero mask gives 0.
inline std::uint8_t maskedChannel(std::uint32_t value, std::uint32_t mask)
{
    if (mask == 0)
    {
        return 0;
    }
    value &= mask;
    // Ends because the mask has at least one set bit by now. Mask 0x00ff0000 on value 0x00123456
    // leaves 0x00120000, and sixteen shifts bring it down to 0x12.
    while (!(mask & 1))
    {
        mask >>= 1;
        value >>= 1;
    }
    return std::uint8_t(value & 0xff);
}

} // namespace

QDImageBMP::QDImageBMP() : QDImageFormatted(IMAGE_CODEC_BMP)
{
}

QDImageBMP::~QDImageBMP() = default;

// Returns true only when the fields decode needs have been read and the format is one it accepts.
// Most refusals leave a text through setLastError.
bool QDImageBMP::updateData()
{
    resetLastError();
    const std::uint8_t* data = getData();
    const std::uint32_t size = std::uint32_t(getDataSize());
    if (!data || size == 0)
    {
        setLastError("Uninitialized instance of QDImageBMP");
        return false;
    }
    if (size < 2 || data[0] != 'B' || data[1] != 'M')
    {
        if (size >= 2 && data[0] == 'B' && data[1] == 'A')
        {
            setLastError("OS/2 bitmap array BMP files are not supported");
        }
        else
        {
            setLastError("Does not appear to be a bitmap file");
        }
        return false;
    }
    // All fixed header fields read below lie in these first 54 bytes, so one check covers them.
    if (size < FILE_HEADER_SIZE + INFO_HEADER_SIZE)
    {
        setLastError("BMP file is truncated");
        return false;
    }
    mBitmapOffset = readU32(data + 10);
    const std::uint32_t header_size = readU32(data + 14);
    const std::int32_t width = std::int32_t(readU32(data + 18));
    std::int32_t height = std::int32_t(readU32(data + 22));
    const std::int16_t bits = std::int16_t(data[28] | (data[29] << 8));
    const std::int16_t compression = std::int16_t(data[30] | (data[31] << 8));
    const std::uint32_t colors_used = readU32(data + 46);

    bool bitfield_mode = false;
    bool v4_mode = false;
    // For a 40-byte header, compression 3 means three channel masks follow it directly. Headers of
    // 108 bytes or more carry the masks inside themselves, and so are handled separately further
    // down.
    if (header_size == 40)
    {
        bitfield_mode = compression == 3;
    }
    else if (header_size == 12)
    {
        setLastError("Windows 2.x and OS/2 1.x BMP files are not supported");
        return false;
    }
    else if (header_size >= 13 && header_size <= 64)
    {
        setLastError("OS/2 2.x BMP files are not supported");
        return false;
    }
    else
    {
        v4_mode = header_size >= 108;
    }

    mOriginAtTop = false;
    if (height < 0)
    {
        mOriginAtTop = true;
        // A negative height marks rows stored top first. INT32_MIN has no positive counterpart, so
        // negating it would overflow; it becomes INT32_MAX, which the size check below refuses.
        height = height == INT32_MIN ? INT32_MAX : -height;
    }
    mBitsPerPixel = bits;
    std::int32_t components = 0;
    switch (bits)
    {
    case 1:
    case 4:
    case 16:
        setLastError("Unsupported bit depth");
        return false;
    case 24:
    case 32:
        components = 3;
        break;
    case 8:
        // Describes the stored pixels, one index byte each; decode still expands them to three
        // channels through the palette.
        components = 1;
        break;
    default:
        setLastError("Unrecognized bit depth");
        return false;
    }
    if (width <= 0 || height <= 0 || width > QDImage::MAX_IMAGE_DIMENSION ||
        height > QDImage::MAX_IMAGE_DIMENSION)
    {
        // The raw image holds 16-bit sides; other sizes cannot be decoded.
        setLastError("Unsupported image size");
        return false;
    }
    setSize(width, height, components);

    if (compression == 1)
    {
        setLastError("8 bit RLE compression not supported.");
        return false;
    }
    if (compression == 2)
    {
        setLastError("4 bit RLE compression not supported.");
        return false;
    }
    if (compression > 3 || compression < 0)
    {
        setLastError("Unsupported compression format.");
        return false;
    }

    // Clears what an earlier parse left behind, so a new file cannot pick up an old palette. Zero
    // masks also tell decodeColorMask32 to use its defaults.
    mColorPalette.reset();
    mColorPaletteColors = 0;
    std::memset(mBitfieldMask, 0, sizeof(mBitfieldMask));
    if (bitfield_mode)
    {
        if (bits != 16 && bits != 32)
        {
            setLastError("Bitfield encoding requires 16 or 32 bits per pixel.");
            return false;
        }
        if (colors_used != 0)
        {
            setLastError("Bitfield encoding is not compatible with a color table.");
            return false;
        }
        // The three masks occupy bytes 54 to 65, just past the 40-byte header.
        if (size < 66)
        {
            setLastError("BMP file is truncated");
            return false;
        }
        mBitfieldMask[0] = readU32(data + 54);
        mBitfieldMask[1] = readU32(data + 58);
        mBitfieldMask[2] = readU32(data + 62);
        return true;
    }
    if (v4_mode && compression == 3)
    {
        // Four masks of 4 bytes from offset 54 end at byte 70.
        if (size < 70)
        {
            setLastError("BMP file is truncated");
            return false;
        }
        for (int i = 0; i < 4; ++i)
        {
            mBitfieldMask[i] = readU32(data + 54 + 4 * i);
        }
    }
    // The palette follows the header: at 54 for the 40-byte form, and at 14 + 108 = 122 for a
    // 108-byte one. Adding in 64 bits keeps a huge header size from wrapping round to a small
    // offset that would pass the check below.
    const std::uint64_t table_offset = v4_mode ? FILE_HEADER_SIZE + std::uint64_t(header_size) : 54;
    if (bits != 8)
    {
        return true;
    }
    // A count of 0 stands for the full 256 entries. After a 40-byte header the file then needs at
    // least 54 + 4 * 256 = 1078 bytes.
    const std::uint64_t colors = colors_used ? colors_used : 256;
    if (colors > 256 || table_offset + 4 * colors > size)
    {
        // The table must lie inside the file, and no index addresses more.
        setLastError("BMP color table does not fit the file");
        return false;
    }
    mColorPaletteColors = std::int32_t(colors);
    mColorPalette.reset(new (std::nothrow) std::uint8_t[4 * colors]);
    if (!mColorPalette)
    {
        QD_LOG_ERROR() << "Out of memory in QDImageBMP::updateData()";
        return false;
    }
    std::memcpy(mColorPalette.get(), data + table_offset, 4 * colors);
    return true;
}

bool QDImageBMP::decode(QDImageRaw* raw_image, float)
{
    if (!raw_image)
    {
        QD_LOG_ERROR() << "ASSERT (raw_image)";
        return false;
    }
    resetLastError();
    if (!getData() || getDataSize() == 0)
    {
        setLastError("qdimagebmp trying to decode an image with no data!");
        return false;
    }
    // The output has three channels at every bit depth, so the routines below can write 3 * width
    // * height bytes without checking dst.
    if (!raw_image->resize(getWidth(), getHeight(), 3))
    {
        setLastError("qdimagebmp failed to resize image!");
        return false;
    }
    // The decode routines subtract this offset from the data size in unsigned arithmetic. A larger
    // offset would wrap to a huge remainder and defeat their size checks.
    if (mBitmapOffset > std::uint32_t(getDataSize()))
    {
        return false;
    }
    const std::uint8_t* src = getData() + mBitmapOffset;
    std::uint8_t* dst = raw_image->getData();
    bool success = false;
    switch (mBitsPerPixel)
    {
    case 8:
        success = decodeColorTable8(dst, src);
        break;
    case 24:
        success = decodeTruecolor24(dst, src);
        break;
    case 32:
        success = decodeColorMask32(dst, src);
        break;
    default:
        break;
    }
    // The raw image keeps its bottom row first, as ordinary BMP files do, so only top-first files
    // need turning over.
    if (success && mOriginAtTop)
    {
        raw_image->verticalFlip();
    }
    return success;
}

bool QDImageBMP::decodeColorTable8(std::uint8_t* dst, const std::uint8_t* src)
{
    // Any index byte from 0 to 255 can occur, so a full table is required and the loop needs no
    // check per pixel. An image with a shorter palette passes updateData but is refused here.
    if (mColorPaletteColors < 256 || !mColorPalette)
    {
        return false;
    }
    const std::uint64_t width = getWidth();
    const std::uint64_t height = getHeight();
    // Rows are filled up to a multiple of 4 bytes: width 5 needs 3 more, width 8 none. The size
    // check counts the padding of the last row too.
    const std::uint64_t padding = (4 - width % 4) % 4;
    if ((width + padding) * height > std::uint64_t(getDataSize()) - mBitmapOffset)
    {
        return false;
    }
    for (std::uint64_t y = 0; y < height; ++y)
    {
        for (std::uint64_t x = 0; x < width; ++x)
        {
            // Palette entries are stored as blue, green, red and a fourth byte that is skipped, so
            // the three colours are written in reverse.
            const std::uint8_t* entry = mColorPalette.get() + 4 * std::size_t(*src++);
            *dst++ = entry[2];
            *dst++ = entry[1];
            *dst++ = entry[0];
        }
        src += padding;
    }
    return true;
}

bool QDImageBMP::decodeTruecolor24(std::uint8_t* dst, const std::uint8_t* src)
{
    const std::uint64_t width = getWidth();
    const std::uint64_t height = getHeight();
    // Counted in bytes, not pixels: width 5 takes 15 bytes and 1 of padding, width 4 takes 12 and
    // none.
    const std::uint64_t padding = (4 - (3 * width) % 4) % 4;
    if ((3 * width + padding) * height > std::uint64_t(getDataSize()) - mBitmapOffset)
    {
        return false;
    }
    for (std::uint64_t y = 0; y < height; ++y)
    {
        for (std::uint64_t x = 0; x < width; ++x, src += 3, dst += 3)
        {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
        src += padding;
    }
    return true;
}

bool QDImageBMP::decodeColorMask32(std::uint8_t* dst, const std::uint8_t* src)
{
    // With no masks from the file, use the usual layout of blue in the lowest byte, then green,
    // then red. These stay set until updateData clears them.
    if (!mBitfieldMask[0] && !mBitfieldMask[1] && !mBitfieldMask[2])
    {
        mBitfieldMask[0] = 0x00ff0000;
        mBitfieldMask[1] = 0x0000ff00;
        mBitfieldMask[2] = 0x000000ff;
    }
    // Four-byte pixels end each row on a multiple of 4, so there is no padding to count or skip.
    const std::uint64_t pixels = std::uint64_t(getWidth()) * getHeight();
    if (4 * pixels > std::uint64_t(getDataSize()) - mBitmapOffset)
    {
        return false;
    }
    for (std::uint64_t i = 0; i < pixels; ++i, src += 4, dst += 3)
    {
        const std::uint32_t value = readU32(src);
        dst[0] = maskedChannel(value, mBitfieldMask[0]);
        dst[1] = maskedChannel(value, mBitfieldMask[1]);
        dst[2] = maskedChannel(value, mBitfieldMask[2]);
    }
    return true;
}

bool QDImageBMP::encode(const QDImageRaw* raw_image, float)
{
    if (!raw_image)
    {
        QD_LOG_ERROR() << "ASSERT (raw_image)";
        return false;
    }
    resetLastError();
    const std::int32_t src_components = raw_image->getComponents();
    if (src_components == 2 || src_components == 4)
    {
        QD_LOG_INFO() << "Dropping alpha information during BMP encoding";
    }
    if (src_components < 1 || src_components > 4)
    {
        return false;
    }
    // One or two channels become 8-bit grey, three or four become 24-bit colour. This image takes
    // the output's channel count, while the loop below steps through the source by its own.
    const std::int32_t components = src_components <= 2 ? 1 : 3;
    setSize(raw_image->getWidth(), raw_image->getHeight(), components);
    const std::int64_t width = getWidth();
    const std::int64_t height = getHeight();
    const std::uint8_t* src = raw_image->getData();
    if (!src || width * height * src_components > raw_image->getDataSize())
    {
        return false;
    }
    const std::int64_t row_bytes = components * width;
    // Gives the bytes missing to the next multiple of 4, since 3n and -n leave the same remainder:
    // 5 row bytes give 15 % 4 = 3, and 6 give 18 % 4 = 2.
    const std::int64_t padding = (3 * row_bytes) % 4;
    // The 8-bit form always carries 256 entries of 4 bytes, which puts its pixels at 54 + 1024 =
    // 1078, the offset written below.
    const std::int64_t table = components == 1 ? 1024 : 0;
    const std::int64_t total = (row_bytes + padding) * height + 54 + table;
    if (total > 0x7fffffff || !allocateData(std::int32_t(total)))
    {
        return false;
    }
    std::uint8_t* out = getData();
    // Header fields not written below, such as compression and the colour count, must read as 0,
    // and so must the row padding the pixel loop skips.
    std::memset(out, 0, std::size_t(total));
    out[0] = 'B';
    out[1] = 'M';
    writeU32(out + 2, std::uint32_t(total));
    writeU32(out + 10, components == 1 ? 1078 : 54);
    writeU32(out + 14, 40);
    writeU32(out + 18, std::uint32_t(width));
    // A positive height declares bottom-first rows, the order the raw image already has, so rows
    // are copied without flipping.
    writeU32(out + 22, std::uint32_t(height));
    writeU16(out + 26, 1);
    writeU16(out + 28, components == 1 ? 8 : 24);
    writeU32(out + 38, 2834);
    writeU32(out + 42, 2834);
    std::uint8_t* dst = out + 54;
    if (components == 1)
    {
        for (int i = 0; i < 256; ++i, dst += 4)
        {
            // Entry i is the grey level i, which lets the pixel bytes hold grey values directly.
            dst[0] = dst[1] = dst[2] = std::uint8_t(i);
            dst[3] = 0;
        }
    }
    for (std::int64_t y = 0; y < height; ++y)
    {
        for (std::int64_t x = 0; x < width; ++x, src += src_components)
        {
            switch (src_components)
            {
            case 1:
                *dst++ = src[0];
                break;
            // Grey with alpha is darkened by its alpha, as if laid over black: 200 at alpha 128
            // gives 25600 / 255 = 100. A four-channel source has its alpha skipped instead.
            case 2:
                *dst++ = std::uint8_t(std::uint32_t(src[0]) * src[1] / 255);
                break;
            default:
                *dst++ = src[2];
                *dst++ = src[1];
                *dst++ = src[0];
                break;
            }
        }
        dst += padding;
    }
    return true;
}
