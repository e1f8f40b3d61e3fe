/*
 * Declares the bitmap codec behind the QDImageFormatted interface, with a separate private decoder
 * for each of the three pixel depths it reads.
 */
#ifndef QD_QDIMAGEBMP_H
#define QD_QDIMAGEBMP_H

#include "qdimage.h"

#include <cstdint>
#include <memory>
#include <string>

// Windows bitmaps: uncompressed 8-, 24- and 32-bit files read (32-bit with
// bit-field masks too); 8-bit grey or 24-bit files written.
class QDImageBMP : public QDImageFormatted
{
public:
    QDImageBMP();

    std::string getExtension() const override { return "bmp"; }
    bool updateData() override;
    bool decode(QDImageRaw* raw_image, float decode_time) override;
    bool encode(const QDImageRaw* raw_image, float encode_time) override;

protected:
    ~QDImageBMP() override;

private:
    bool decodeColorTable8(std::uint8_t* dst, const std::uint8_t* src);
    bool decodeTruecolor24(std::uint8_t* dst, const std::uint8_t* src);
    bool decodeColorMask32(std::uint8_t* dst, const std::uint8_t* src);

    std::int32_t mColorPaletteColors = 0;
    std::unique_ptr<std::uint8_t[]> mColorPalette;
    std::uint32_t mBitmapOffset = 0;
    std::int32_t mBitsPerPixel = 0;
    std::uint32_t mBitfieldMask[4] = {0, 0, 0, 0};
    // Bitmap rows run from the bottom up unless the header gives a negative height, which marks a
    // file whose first stored row is the top one.
    bool mOriginAtTop = false;
};

#endif
