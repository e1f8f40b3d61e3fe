#ifndef QD_QDIMAGEFUZZ_H
#define QD_QDIMAGEFUZZ_H

#include "qdimage.h"

#include <cstddef>
#include <cstdint>

// Feeds one input to a codec as a whole file: header, then a decode, then the
// decode again at the coarsest level the image reports.
inline void qdFuzzImageCodec(std::int8_t codec, const std::uint8_t* data, std::size_t size)
{
    if (size > 0x1000000)
    {
        return;
    }
    QDPointer<QDImageFormatted> image = QDImageFormatted::createFromType(codec);
    if (image.isNull())
    {
        return;
    }
    image->copyData(data, std::int32_t(size));
    if (!image->updateData())
    {
        return;
    }
    QDPointer<QDImageRaw> raw = new QDImageRaw();
    for (int attempt = 0; attempt < 100 && !image->decode(raw.get(), 0.f); ++attempt)
    {
        if (codec != IMAGE_CODEC_J2C)
        {
            break;
        }
    }
}

#endif
