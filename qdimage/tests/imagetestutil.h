#ifndef QD_IMAGETESTUTIL_H
#define QD_IMAGETESTUTIL_H

#include "qdimage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace qdimagetest
{

// An image of the given format holding a file's bytes; the arguments go to
// its constructor.
template <typename Image, typename... Args>
QDPointer<Image> imageOf(const std::vector<std::uint8_t>& bytes, Args... args)
{
    QDPointer<Image> image = new Image(args...);
    image->copyData(bytes.data(), std::int32_t(bytes.size()));
    return image;
}

// The pixels a file decodes to in the given format, and their components;
// nothing when the file is refused.
template <typename Image>
std::vector<std::uint8_t> decodedAs(const std::vector<std::uint8_t>& file, std::int8_t* components = nullptr)
{
    QDPointer<Image> image = imageOf<Image>(file);
    if (!image->updateData())
    {
        return {};
    }
    QDPointer<QDImageRaw> raw = new QDImageRaw();
    if (!image->decode(raw.get(), 0.f))
    {
        return {};
    }
    if (components)
    {
        *components = raw->getComponents();
    }
    return std::vector<std::uint8_t>(raw->getData(), raw->getData() + raw->getDataSize());
}

// Every file is refused by the format.
template <typename Image> void expectAllRefused(std::initializer_list<std::vector<std::uint8_t>> files)
{
    int index = 0;
    for (const std::vector<std::uint8_t>& file : files)
    {
        EXPECT_TRUE(decodedAs<Image>(file).empty()) << "case " << index;
        ++index;
    }
}

} // namespace qdimagetest

#endif
