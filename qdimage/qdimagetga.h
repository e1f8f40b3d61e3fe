#ifndef QD_QDIMAGETGA_H
#define QD_QDIMAGETGA_H

#include "qdimage.h"

#include <cstdint>
#include <memory>
#include <string>

// Truevision TGA files: colour-mapped, true-colour and greyscale, plain or
// run-length encoded, read; uncompressed true-colour or greyscale written.
class QDImageTGA : public QDImageFormatted
{
public:
    QDImageTGA();
    explicit QDImageTGA(const std::string& file_name);

    std::string getExtension() const override { return "tga"; }
    bool updateData() override;
    bool decode(QDImageRaw* raw_image, float decode_time) override;
    bool encode(const QDImageRaw* raw_image, float encode_time) override;

    // Decodes an 8-bit run-length greyscale image through a contrast table
    // built from domain and weight (a threshold when domain is not positive).
    bool decodeAndProcess(QDImageRaw* raw_image, float domain, float weight);

    bool loadFile(const std::string& file_name);

    static const std::uint8_t s5to8bits[32];

protected:
    ~QDImageTGA() override;

private:
    bool decodeColorMap(QDImageRaw* raw_image, bool rle, bool flipped);
    bool decodeTruecolor(QDImageRaw* raw_image, bool rle, bool flipped);
    bool decodeTruecolorNonRle(QDImageRaw* raw_image, bool& alpha_opaque);
    bool decodeTruecolorRle8(QDImageRaw* raw_image);
    bool decodeTruecolorRle15(QDImageRaw* raw_image);
    bool decodeTruecolorRle24(QDImageRaw* raw_image);
    bool decodeTruecolorRle32(QDImageRaw* raw_image, bool& alpha_opaque);
    // Colour-map entry of one index byte into one output pixel.
    void decodeColorMapPixel(std::uint8_t* dst, std::uint8_t index) const;
    bool compactOpaque(QDImageRaw* raw_image);

    std::uint32_t mDataOffset = 0;
    std::uint8_t mIDLength = 0;
    std::uint8_t mColorMapType = 0;
    std::uint8_t mImageType = 0;
    std::uint8_t mColorMapIndexLo = 0;
    std::uint8_t mColorMapIndexHi = 0;
    std::uint8_t mColorMapLengthLo = 0;
    std::uint8_t mColorMapLengthHi = 0;
    std::uint8_t mColorMapDepth = 0;
    std::uint8_t mXOffsetLo = 0;
    std::uint8_t mXOffsetHi = 0;
    std::uint8_t mYOffsetLo = 0;
    std::uint8_t mYOffsetHi = 0;
    std::uint8_t mWidthLo = 0;
    std::uint8_t mWidthHi = 0;
    std::uint8_t mHeightLo = 0;
    std::uint8_t mHeightHi = 0;
    std::uint8_t mPixelSize = 0;
    std::uint8_t mAttributeBits = 0;
    std::uint8_t mOriginRightBit = 0;
    std::uint8_t mOriginTopBit = 0;
    std::uint8_t mInterleave = 0;

    std::unique_ptr<std::uint8_t[]> mColorMap;
    std::int32_t mColorMapStart = 0;
    std::int32_t mColorMapLength = 0;
    std::int32_t mColorMapBytesPerEntry = 0;
    bool mIs15Bit = false;
};

#endif
