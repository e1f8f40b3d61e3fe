#ifndef QD_QDIMAGEPNG_H
#define QD_QDIMAGEPNG_H

#include "qdimage.h"

#include <cstdint>
#include <string>

// PNG images: every PNG libpng reads, normalised to 8-bit RGB or RGBA; written
// as 8-bit grey, grey-alpha, RGB or RGBA.
class QDImagePNG : public QDImageFormatted
{
public:
    QDImagePNG();

    std::string getExtension() const override { return "png"; }
    bool updateData() override;
    bool decode(QDImageRaw* raw_image, float decode_time) override;
    bool encode(const QDImageRaw* raw_image, float encode_time) override;

protected:
    ~QDImagePNG() override;
};

#endif
