#include "qdimagefuzz.h"
#include "qdimagej2ckdu.h"

#include <algorithm>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QDImageJ2CKDU::registerEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qdFuzzImageCodec(IMAGE_CODEC_J2C, data, size);
    // The same bytes as a partly downloaded texture: a prefix, decoded at the
    // level its size delivers, and the auxiliary channel.
    if (size > 32)
    {
        QDPointer<QDImageJ2C> image = new QDImageJ2C();
        image->copyData(data, std::int32_t(std::min<std::size_t>(size, 0x1000000)));
        image->setMaxBytes(std::int32_t(size / 2));
        QDPointer<QDImageRaw> aux = new QDImageRaw();
        if (image->updateData())
        {
            image->decodeChannels(aux.get(), 0.f, 4, 4);
        }
    }
    return 0;
}
