/*
 * Reads and writes a mipmapped texture container whose levels are stored from the smallest to the
 * largest after a header. updateData() parses either a DDS header or an older 16-byte one and sets
 * the format, size, header size and best available level that the other methods work from.
 * decode() copies one uncompressed level into a raw image and turns down block-compressed formats.
 * encodeDXT() writes a DDS header and fills the levels, either by scaling down or by cutting them
 * out of a source that already contains them. getMipOffset() and formatBytes() define the layout
 * for both directions.
 */
#include "qdimagedxt.h"

#include "qderror.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace
{

// A DDS file starts with a 4-byte magic and a 124-byte header. The old header is four 32-bit
// fields: format, highest level, width and height.
constexpr std::int32_t DDS_HEADER_SIZE = 128;
constexpr std::int32_t OLD_HEADER_SIZE = 16;

// Puts the first character in the lowest byte, matching what readU32() makes of the same four
// bytes in a file. The casts through uint8_t keep a negative char from spreading its sign bits
// over the others.
constexpr std::uint32_t fourCC(char a, char b, char c, char d)
{
    return std::uint32_t(std::uint8_t(a)) | (std::uint32_t(std::uint8_t(b)) << 8) |
           (std::uint32_t(std::uint8_t(c)) << 16) | (std::uint32_t(std::uint8_t(d)) << 24);
}

const struct
{
    std::uint32_t mTag;
    QDImageDXT::EFileFormat mFormat;
} sFormatTags[] = {
    {fourCC('I', '8', ' ', ' '), QDImageDXT::FORMAT_I8},
    {fourCC('A', '8', ' ', ' '), QDImageDXT::FORMAT_A8},
    {fourCC('R', 'G', 'B', ' '), QDImageDXT::FORMAT_RGB8},
    {fourCC('R', 'G', 'B', 'A'), QDImageDXT::FORMAT_RGBA8},
    {fourCC('D', 'X', 'T', '1'), QDImageDXT::FORMAT_DXT1},
    {fourCC('D', 'X', 'T', '2'), QDImageDXT::FORMAT_DXT2},
    {fourCC('D', 'X', 'T', '3'), QDImageDXT::FORMAT_DXT3},
    {fourCC('D', 'X', 'T', '4'), QDImageDXT::FORMAT_DXT4},
    {fourCC('D', 'X', 'T', '5'), QDImageDXT::FORMAT_DXT5},
    {fourCC('D', 'X', 'R', '1'), QDImageDXT::FORMAT_DXR1},
    {fourCC('D', 'X', 'R', '2'), QDImageDXT::FORMAT_DXR2},
    {fourCC('D', 'X', 'R', '3'), QDImageDXT::FORMAT_DXR3},
    {fourCC('D', 'X', 'R', '4'), QDImageDXT::FORMAT_DXR4},
    {fourCC('D', 'X', 'R', '5'), QDImageDXT::FORMAT_DXR5},
};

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

// Compressed formats store blocks of 4 by 4 pixels, so no level takes less than one block. The
// range test relies on the enum listing DXT1 to DXR5 in one run.
std::int32_t blockSize(QDImageDXT::EFileFormat format)
{
    return format >= QDImageDXT::FORMAT_DXT1 && format <= QDImageDXT::FORMAT_DXR5 ? 4 : 1;
}

// Counting stops as soon as either side is 1, not when both are: 8x4 gives 8x4, 4x2 and 2x1, so 3
// levels. An empty image has none.
std::int32_t mipLevelCount(std::int32_t width, std::int32_t height)
{
    if (width <= 0 || height <= 0)
    {
        return 0;
    }
    std::int32_t levels = 1;
    while (width > 1 && height > 1)
    {
        width >>= 1;
        height >>= 1;
        ++levels;
    }
    return levels;
}

// Bytes in one row, rounded up to a multiple of 4: 5 pixels of 24 bits take 15 bytes and give 16.
std::int32_t rowSize(std::int32_t width, std::int32_t bits)
{
    const std::int64_t bytes = (std::int64_t(width) * bits + 7) >> 3;
    return std::int32_t((bytes + 3) & ~std::int64_t(3));
}

bool isOldFormat(QDImageDXT::EFileFormat format)
{
    return format >= QDImageDXT::FORMAT_DXT1 && format <= QDImageDXT::FORMAT_DXT5;
}

} // namespace

QDImageDXT::QDImageDXT() : QDImageFormatted(IMAGE_CODEC_DXT)
{
}

QDImageDXT::~QDImageDXT() = default;

// Bits per pixel. For the compressed formats this is an average over a block: 8 bytes for 16
// pixels make 4 bits, 16 bytes make 8. Other formats give 0 with a warning.
std::int32_t QDImageDXT::formatBits(EFileFormat format)
{
    switch (format)
    {
    case FORMAT_I8:
    case FORMAT_A8:
        return 8;
    case FORMAT_RGB8:
        return 24;
    case FORMAT_RGBA8:
        return 32;
    case FORMAT_DXT1:
    case FORMAT_DXR1:
        return 4;
    case FORMAT_DXT3:
    case FORMAT_DXT5:
    case FORMAT_DXR3:
    case FORMAT_DXR5:
        return 8;
    default:
        QD_LOG_WARN() << "QDImageDXT::Unknown format: " << std::int32_t(format);
        return 0;
    }
}

std::int32_t QDImageDXT::formatComponents(EFileFormat format)
{
    switch (format)
    {
    case FORMAT_I8:
    case FORMAT_A8:
        return 1;
    case FORMAT_RGB8:
    case FORMAT_DXT1:
    case FORMAT_DXR1:
        return 3;
    case FORMAT_RGBA8:
    case FORMAT_DXT3:
    case FORMAT_DXT5:
    case FORMAT_DXR3:
    case FORMAT_DXR5:
        return 4;
    default:
        QD_LOG_WARN() << "QDImageDXT::Unknown format: " << std::int32_t(format);
        return 0;
    }
}

// Space one level takes in the container. The level as a whole is rounded up to 4 bytes, not each
// row: 5x3 in RGB8 is 45 bytes and takes 48. A 2x2 DXT1 level counts as 4x4 and takes 8. The sum
// is done in 64 bits and capped at the largest 32-bit value.
std::int32_t QDImageDXT::formatBytes(EFileFormat format, std::int32_t width, std::int32_t height)
{
    const std::int32_t m = blockSize(format);
    const std::int64_t bytes =
        (std::int64_t(std::max(m, width)) * std::max(m, height) * formatBits(format) + 7) >> 3;
    const std::int64_t rounded = (bytes + 3) & ~std::int64_t(3);
    return std::int32_t(std::min<std::int64_t>(rounded, 0x7fffffff));
}

// Adds up the levels smaller than the wanted one, since they come first in the file. For 4x4 RGBA8
// with a 128-byte header, level 2 starts at 128, level 1 at 132 and level 0 at 148.
std::int32_t QDImageDXT::getMipOffset(std::int32_t discard) const
{
    if (isOldFormat(mFileFormat))
    {
        QD_LOG_WARN() << "getMipOffset called with old (unsupported) format";
    }
    const std::int32_t levels = mipLevelCount(getWidth(), getHeight());
    if (levels == 0)
    {
        return mHeaderSize;
    }
    // A level beyond the last one falls back to the smallest, and a negative one to the full size.
    discard = std::clamp(discard, 0, levels - 1);
    std::int64_t offset = mHeaderSize;
    for (std::int32_t k = discard + 1; k < levels; ++k)
    {
        offset += formatBytes(mFileFormat, getWidth() >> k, getHeight() >> k);
    }
    return std::int32_t(std::min<std::int64_t>(offset, 0x7fffffff));
}

// Number of bytes from the start of the file to the end of the given level. This prefix also holds
// every smaller level. For 4x4 RGBA8 behind a DDS header, level 1 needs 132 + 16 = 148 bytes and
// level 0 needs 148 + 64 = 212.
std::int32_t QDImageDXT::calcDataSize(std::int32_t discard_level)
{
    if (mFileFormat == FORMAT_UNKNOWN)
    {
        QD_LOG_WARN() << "calcDataSize called with unloaded QDImageDXT";
        return 0;
    }
    if (discard_level < 0)
    {
        discard_level = std::max<std::int32_t>(mRawDiscardLevel, 0);
    }
    // Shifting a 32-bit value by 32 or more is undefined, so the level is capped before the shifts
    // below.
    discard_level = std::min(discard_level, 31);
    const std::int64_t size =
        std::int64_t(getMipOffset(discard_level)) +
        formatBytes(mFileFormat, getWidth() >> discard_level, getHeight() >> discard_level);
    return std::int32_t(std::min<std::int64_t>(size, 0x7fffffff));
}

bool QDImageDXT::updateData()
{
    resetLastError();
    const std::uint8_t* data = getData();
    const std::int32_t size = getDataSize();
    if (!data || size == 0)
    {
        setLastError("QDImageDXT uninitialized");
        return false;
    }
    // The size test comes first so that the four magic bytes are not read from a shorter buffer.
    const bool dds = size >= 4 && readU32(data) == fourCC('D', 'D', 'S', ' ');
    mHeaderSize = dds ? DDS_HEADER_SIZE : OLD_HEADER_SIZE;
    if (size < mHeaderSize)
    {
        // Nothing beyond the data is read: the image stays without a format.
        QD_LOG_WARN() << "QDImageDXT: not enough data";
        mFileFormat = FORMAT_UNKNOWN;
        setSize(0, 0, 0);
        return false;
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t highest = 0;
    if (dds)
    {
        const std::uint32_t tag = readU32(data + 84);
        mFileFormat = FORMAT_UNKNOWN;
        for (const auto& entry : sFormatTags)
        {
            if (entry.mTag == tag)
            {
                mFileFormat = entry.mFormat;
            }
        }
        // DDS stores the number of levels, while the code wants the highest index: 4 becomes 3,
        // and 0 becomes -1. The subtraction is done in 64 bits so that the lowest 32-bit value
        // cannot overflow.
        highest = std::int32_t(
            std::clamp<std::int64_t>(std::int64_t(std::int32_t(readU32(data + 28))) - 1, -1, 31));
        // DDS puts the height before the width; the old header below has them the other way round.
        width = std::int32_t(readU32(data + 16));
        height = std::int32_t(readU32(data + 12));
    }
    else
    {
        const std::uint32_t format = readU32(data);
        // The old header stores the enum value itself. Comparing it unsigned against the last
        // value keeps numbers outside the enum from being cast.
        mFileFormat = format <= FORMAT_DXR5 ? EFileFormat(format) : FORMAT_UNKNOWN;
        highest = std::int32_t(std::clamp<std::int64_t>(std::int32_t(readU32(data + 4)), -1, 31));
        width = std::int32_t(readU32(data + 8));
        height = std::int32_t(readU32(data + 12));
    }
    // Sides of 2^31 and above arrive here as negative numbers and are refused along with those
    // that are too large.
    if (width < 0 || height < 0 || width > QDImage::MAX_IMAGE_DIMENSION ||
        height > QDImage::MAX_IMAGE_DIMENSION)
    {
        setLastError("QDImageDXT has an unsupported size");
        mFileFormat = FORMAT_UNKNOWN;
        setSize(0, 0, 0);
        return false;
    }
    const std::int32_t components = mFileFormat == FORMAT_UNKNOWN ? 0 : formatComponents(mFileFormat);
    setSize(width, height, components);
    const std::int8_t fits = mFileFormat == FORMAT_UNKNOWN ? -1 : calcDiscardLevelBytes(size);
    // Keeps the lowest of what the data allows, what the header lists and 11. An unknown format
    // gives -1 and still returns true; decode() turns such an image down later.
    mRawDiscardLevel = std::int8_t(std::min<std::int32_t>(fits, std::min(highest, 11)));
    return true;
}

bool QDImageDXT::decode(QDImageRaw* raw_image, float)
{
    if (!raw_image)
    {
        QD_LOG_ERROR() << "ASSERT (raw_image)";
        return false;
    }
    if (mFileFormat >= FORMAT_DXT1 && mFileFormat <= FORMAT_DXR5)
    {
        QD_LOG_WARN() << "Attempt to decode compressed QDImageDXT to Raw (unsupported)";
        return false;
    }
    if (mFileFormat == FORMAT_UNKNOWN || getComponents() <= 0)
    {
        setLastError("QDImageDXT trying to decode an image with not enough data!");
        return false;
    }
    std::int32_t width = getWidth();
    std::int32_t height = getHeight();
    const std::int32_t discard = mRawDiscardLevel;
    std::int32_t offset = 0;
    // A negative level means none was settled on, and the full-size level is tried.
    if (discard < 0)
    {
        offset = getMipOffset(0);
    }
    else
    {
        offset = getMipOffset(discard);
        // Halving stops once a side is 1, in step with mipLevelCount(), so the size matches the
        // offset that getMipOffset() clamps. An 8x2 image at level 3 ends as 4x1, its last level.
        for (std::int32_t i = 0; i < discard && width >= 2 && height >= 2; ++i)
        {
            width >>= 1;
            height >>= 1;
        }
    }
    const std::int32_t m = blockSize(mFileFormat);
    width = std::max(width, m);
    height = std::max(height, m);
    const std::int64_t level_size = formatBytes(mFileFormat, width, height);
    // Checks in 64 bits that the whole level lies inside the data before the copy below reads it.
    if (std::int64_t(offset) + level_size > getDataSize() || width < 1 || height < 1)
    {
        setLastError("QDImageDXT trying to decode an image with not enough data!");
        return false;
    }
    if (!raw_image->resize(std::uint16_t(width), std::uint16_t(height), getComponents()))
    {
        setLastError("qdImageDXT failed to resize image!");
        return false;
    }
    // The stored level may carry up to 3 padding bytes, so the copy stops at the end of the raw
    // image if that is smaller.
    const std::int64_t bytes = std::min<std::int64_t>(level_size, raw_image->getDataSize());
    std::memcpy(raw_image->getData(), getData() + offset, std::size_t(bytes));
    return true;
}

bool QDImageDXT::encode(const QDImageRaw* raw_image, float encode_time)
{
    return encodeDXT(raw_image, encode_time, false);
}

// With explicit_mips the source holds the full image in its upper two thirds and the smaller
// levels side by side in the strip below. A source 48 rows high thus gives 48 / 3 * 2 = 32 rows
// for level 0. Without it, the whole source is level 0 and the rest is scaled down from it.
bool QDImageDXT::encodeDXT(const QDImageRaw* raw_image, float, bool explicit_mips)
{
    if (!raw_image)
    {
        QD_LOG_ERROR() << "ASSERT (raw_image)";
        return false;
    }
    const std::int32_t components = raw_image->getComponents();
    EFileFormat format = FORMAT_UNKNOWN;
    switch (components)
    {
    case 1:
        format = FORMAT_A8;
        break;
    case 3:
        format = FORMAT_RGB8;
        break;
    case 4:
        format = FORMAT_RGBA8;
        break;
    default:
        QD_LOG_WARN() << "QDImageDXT::encode: Unhandled channel number: " << components;
        return false;
    }
    std::int32_t width = raw_image->getWidth();
    std::int32_t height = explicit_mips ? raw_image->getHeight() / 3 * 2 : raw_image->getHeight();
    const std::uint8_t* src = raw_image->getData();
    // Tests the source's own height, not the reduced one, because the strip of smaller levels is
    // read too.
    if (!src ||
        std::int64_t(raw_image->getWidth()) * raw_image->getHeight() * components > raw_image->getDataSize())
    {
        return false;
    }
    // Size, header size and format must be set before the loop that writes the levels, since
    // getMipOffset() works from these members.
    setSize(width, height, components);
    mHeaderSize = DDS_HEADER_SIZE;
    mFileFormat = format;
    const std::int32_t levels = mipLevelCount(width, height);
    std::int64_t total = DDS_HEADER_SIZE;
    for (std::int32_t k = 0; k < levels; ++k)
    {
        // For 4x4 RGBA8 the total is 128 + 64 + 16 + 4 = 212, the same figure calcDataSize() gives
        // for level 0.
        total += formatBytes(format, width >> k, height >> k);
    }
    if (total > 0x7fffffff || !allocateData(std::int32_t(total)))
    {
        return false;
    }
    std::uint8_t* data = getData();
    // Header fields that are not written below stay zero.
    std::memset(data, 0, DDS_HEADER_SIZE);
    static const char tags[] = "I8  A8  RGB RGBADXT1DXT2DXT3";
    writeU32(data, fourCC('D', 'D', 'S', ' '));
    if (format <= 7)
    {
        // The string lists four-character tags in enum order, starting from the value 1.
        // FORMAT_RGB8 as 3 would pick the characters from index 8, "RGB ".
        std::memcpy(data + 84, tags + 4 * (format - 1), 4);
    }
    writeU32(data + 28, std::uint32_t(levels));
    writeU32(data + 16, std::uint32_t(width));
    writeU32(data + 12, std::uint32_t(height));

    // Small levels of an explicit-mip layout may read past the last row
    // because rows are rounded up to 4 bytes: read from a padded copy then.
    std::unique_ptr<std::uint8_t[]> padded;
    if (explicit_mips)
    {
        const std::size_t raw_size = std::size_t(raw_image->getDataSize());
        const std::size_t needed = raw_size + 2 * std::size_t(rowSize(width, formatBits(format))) + 16;
        padded.reset(new (std::nothrow) std::uint8_t[needed]());
        if (!padded)
        {
            return false;
        }
        std::memcpy(padded.get(), src, raw_size);
        src = padded.get();
    }
    const std::int32_t full_width = width;
    const std::int32_t full_height = height;
    std::int32_t level_width = width;
    std::int32_t level_height = height;
    std::uint8_t* previous = nullptr;
    // Levels are filled from the largest down, although the largest lies last in the file, because
    // each generated level is made from the one before it.
    for (std::int32_t k = 0; k < levels; ++k)
    {
        std::uint8_t* dst = data + getMipOffset(k);
        if (k == 0)
        {
            std::memcpy(dst, src, std::size_t(level_width) * level_height * components);
        }
        else if (!explicit_mips)
        {
            generateMip(previous, dst, level_width, level_height, components);
        }
        else
        {
            extractMip(src, dst, full_width, full_height, level_width, level_height, format);
        }
        previous = dst;
        // The lower limit of 1 has an effect only after the last level, as mipLevelCount() ends
        // the run once a side reaches 1.
        level_width = std::max(1, level_width >> 1);
        level_height = std::max(1, level_height >> 1);
    }
    return true;
}

// Copies one smaller level out of a source that has the levels next to each other below the full
// image. Source rows are a full image row apart, while the destination rows follow each other
// without a gap.
void QDImageDXT::extractMip(const std::uint8_t* indata, std::uint8_t* mipdata, std::int32_t width,
                            std::int32_t height, std::int32_t mip_width, std::int32_t mip_height,
                            EFileFormat format)
{
    const std::int32_t bits = formatBits(format);
    const std::int64_t level0 = formatBytes(format, width, height);
    const std::int32_t full_row = rowSize(width, bits);
    std::int64_t x_offset = 0;
    // Skips the levels that lie to the left of the wanted one. With a width of 8 in RGBA8, the
    // level of width 2 comes after the one of width 4, so the offset is 4 * 4 = 16 bytes.
    for (std::int32_t w = width >> 1; w > mip_width; w >>= 1)
    {
        x_offset += rowSize(w, bits);
    }
    // Rows are written packed: rows rounded up to 4 bytes would overrun a
    // small level's space in the container.
    const std::size_t packed_row = std::size_t((std::int64_t(mip_width) * bits + 7) >> 3);
    for (std::int32_t r = 0; r < mip_height; ++r)
    {
        // For an 8x8 RGBA8 image, row 1 of the 2x2 level is read from 256 + 16 + 32 = 304 and
        // written at byte 8 of the level.
        std::memcpy(mipdata + std::size_t(r) * packed_row,
                    indata + level0 + x_offset + std::int64_t(r) * full_row, packed_row);
    }
}
