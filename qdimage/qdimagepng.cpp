/*
 * Moves PNG data held in memory to and from QDImageRaw pixels, leaving the codec work to
 * QDPngWrapper. Each operation builds its own wrapper, so what lasts between calls is the encoded
 * buffer, the size and the last error. Reading checks the signature before calling readPng, and
 * writing goes through a scratch buffer from which only the finished bytes are copied.
 */
#include "qdimagepng.h"

#include "qderror.h"
#include "qdpngwrapper.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

QDImagePNG::QDImagePNG() : QDImageFormatted(IMAGE_CODEC_PNG)
{
}

QDImagePNG::~QDImagePNG() = default;

bool QDImagePNG::updateData()
{
    resetLastError();
    if (!getData() || getDataSize() == 0)
    {
        setLastError("Uninitialized instance of QDImagePNG");
        return false;
    }
    QDPngWrapper png;
    if (!png.isValidPng(getData(), getDataSize()))
    {
        setLastError("QDImagePNG data does not have a valid PNG header!");
        return false;
    }
    QDPngWrapper::ImageInfo info;
    // No raw image is passed, so this call serves only to fill info, which becomes this object's
    // size.
    if (!png.readPng(getData(), getDataSize(), nullptr, &info))
    {
        setLastError(png.getErrorMessage());
        return false;
    }
    setSize(info.mWidth, info.mHeight, info.mComponents);
    return true;
}

bool QDImagePNG::decode(QDImageRaw* raw_image, float)
{
    if (!raw_image)
    {
        QD_LOG_ERROR() << "ASSERT (raw_image)";
        return false;
    }
    resetLastError();
    if (!getData() || getDataSize() == 0)
    {
        setLastError("QDImagePNG trying to decode an image with no data!");
        return false;
    }
    QDPngWrapper png;
    if (!png.isValidPng(getData(), getDataSize()))
    {
        setLastError("QDImagePNG data does not have a valid PNG header!");
        return false;
    }
    if (!png.readPng(getData(), getDataSize(), raw_image))
    {
        setLastError(png.getErrorMessage());
        return false;
    }
    return true;
}

bool QDImagePNG::encode(const QDImageRaw* raw_image, float)
{
    if (!raw_image)
    {
        QD_LOG_ERROR() << "ASSERT (raw_image)";
        return false;
    }
    resetLastError();
    setSize(raw_image->getWidth(), raw_image->getHeight(), raw_image->getComponents());
    // Raw size plus 8192 bytes of headroom: 100 by 100 RGB gives 30000 + 8192 = 38192. The sum is
    // 64-bit so that it can be tested before it is narrowed to the 32-bit size writePng receives.
    const std::int64_t scratch_size =
        std::int64_t(raw_image->getWidth()) * raw_image->getHeight() * raw_image->getComponents() + 8192;
    if (scratch_size > 0x7fffffff)
    {
        setLastError("QDImagePNG::out of memory");
        return false;
    }
    std::unique_ptr<std::uint8_t[]> scratch(new (std::nothrow) std::uint8_t[std::size_t(scratch_size)]);
    if (!scratch)
    {
        setLastError("QDImagePNG::out of memory");
        return false;
    }
    QDPngWrapper png;
    if (!png.writePng(raw_image, scratch.get(), std::int32_t(scratch_size)))
    {
        setLastError(png.getErrorMessage());
        return false;
    }
    const std::int32_t final_size = std::int32_t(png.getFinalSize());
    if (allocateData(final_size))
    {
        std::memcpy(getData(), scratch.get(), final_size);
    }
    return true;
}
