/*
 * Declares an image format class that keeps mip levels behind a header and plugs into its base
 * through the virtual size, update, decode and encode methods. An object holds its current format
 * and header size, starting as unknown and zero. The static helpers take the format as an argument
 * and need no object.
 */
#ifndef QD_QDIMAGEDXT_H
#define QD_QDIMAGEDXT_H

#include "qdimage.h"

#include <cstdint>
#include <string>

// A container of mip levels, smallest first and full size last, so that any
// prefix holds a complete lower-resolution image. Uncompressed levels are
// decoded and written; block-compressed ones are only sized.
class QDImageDXT : public QDImageFormatted
{
public:
    // The fixed 32-bit base lets an integer of that width be cast to the enum with a defined
    // result even when it matches no name.
    enum EFileFormat : std::int32_t
    {
        FORMAT_UNKNOWN = 0,
        FORMAT_I8 = 1,
        FORMAT_A8 = 2,
        FORMAT_RGB8 = 3,
        FORMAT_RGBA8 = 4,
        FORMAT_DXT1 = 5,
        FORMAT_DXT2 = 6,
        FORMAT_DXT3 = 7,
        FORMAT_DXT4 = 8,
        FORMAT_DXT5 = 9,
        FORMAT_DXR1 = 10,
        FORMAT_DXR2 = 11,
        FORMAT_DXR3 = 12,
        FORMAT_DXR4 = 13,
        FORMAT_DXR5 = 14,
        FORMAT_NOFILE = 0xff
    };

    QDImageDXT();

    std::string getExtension() const override { return "dxt"; }
    // A constant, unlike getHeaderSize(), which returns the stored member and so gives 0 until
    // that is set.
    std::int32_t calcHeaderSize() override { return 128; }
    std::int32_t calcDataSize(std::int32_t discard_level = 0) override;
    bool updateData() override;
    bool decode(QDImageRaw* raw_image, float decode_time) override;
    bool encode(const QDImageRaw* raw_image, float encode_time) override;
    bool encodeDXT(const QDImageRaw* raw_image, float encode_time, bool explicit_mips);

    std::int32_t getMipOffset(std::int32_t discard) const;
    EFileFormat getFileFormat() const { return mFileFormat; }
    std::int32_t getHeaderSize() const { return mHeaderSize; }

    static std::int32_t formatBits(EFileFormat format);
    static std::int32_t formatComponents(EFileFormat format);
    static std::int32_t formatBytes(EFileFormat format, std::int32_t width, std::int32_t height);
    static void extractMip(const std::uint8_t* indata, std::uint8_t* mipdata, std::int32_t width,
                           std::int32_t height, std::int32_t mip_width, std::int32_t mip_height,
                           EFileFormat format);

protected:
    // Protected, so outside code can neither delete an object directly nor put one on the stack.
    ~QDImageDXT() override;

private:
    EFileFormat mFileFormat = FORMAT_UNKNOWN;
    std::int32_t mHeaderSize = 0;
};

#endif
