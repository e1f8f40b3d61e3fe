/*
 * Checks QDImagePNG and QDPngWrapper against files that libpng writes in memory, then against
 * damaged files and a destination that is too small. writeWithLibpng collects its output through
 * appendBytes, pngOf copies it into an image, and decoded runs updateData and decode. The decoded
 * files come out with 8 bits per channel, three or four components and the bottom row first. A
 * failed decode gives an empty vector, so comparing with expected pixels also catches a refusal.
 */
#include "qdimagepng.h"
#include "qdpngwrapper.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <random>
#include <vector>

#include <png.h>

namespace
{

using Bytes = std::vector<std::uint8_t>;

// libpng calls this for each piece of output; the io pointer is the vector that was passed to
// png_set_write_fn.
void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Writes a PNG with libpng itself; rows are given top row first, already
// packed for the bit depth.
Bytes writeWithLibpng(std::uint32_t width, std::uint32_t height, int bit_depth, int color_type,
                      const std::vector<Bytes>& rows, const std::vector<png_color>& palette = {},
                      const Bytes& trns = {})
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports a failure by jumping back here, so this must be
    // armed before the calls below. The write struct is then released and the caller gets an empty
    // file.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng write failed";
        return {};
    }
    png_set_write_fn(png, &out, &appendBytes, nullptr);
    png_set_IHDR(png, info, width, height, bit_depth, color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency must be set before png_write_info, which writes them ahead of the
    // pixel data.
    if (!palette.empty())
    {
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    }
    if (!trns.empty())
    {
        png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
    }
    png_write_info(png, info);
    for (const Bytes& row : rows)
    {
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

QDPointer<QDImagePNG> pngOf(const Bytes& bytes)
{
    QDPointer<QDImagePNG> image = new QDImagePNG();
    image->copyData(bytes.data(), std::int32_t(bytes.size()));
    return image;
}

// Decoded bytes and components, or nothing when the decode fails.
Bytes decoded(const Bytes& file, std::int8_t* components = nullptr)
{
    QDPointer<QDImagePNG> image = pngOf(file);
    QDPointer<QDImageRaw> raw = new QDImageRaw();
    // The header must be accepted before decode is tried; either failure ends in the same empty
    // result.
    if (!image->updateData() || !image->decode(raw.get(), 0.f))
    {
        return {};
    }
    if (components)
    {
        *components = raw->getComponents();
    }
    return Bytes(raw->getData(), raw->getData() + raw->getDataSize());
}

TEST(QDImagePNG, NormalisesEveryColourType)
{
    // 1-bit rows are packed from the high bit, so 0x80 holds 1,0 and 0x40 holds 0,1. The bottom
    // row comes out first, 1 becomes 255 and grey spreads over three channels.
    std::int8_t components = 0;
    // 1-bit grey: top row 1,0; bottom row 0,1.
    EXPECT_EQ((Bytes{0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0}),
              decoded(writeWithLibpng(2, 2, 1, PNG_COLOR_TYPE_GRAY, {{0x80}, {0x40}}), &components));
    EXPECT_EQ(3, components);

    // The row holds index 1, then index 0. The transparency list gives alpha by index, so the
    // first pixel takes the second colour with alpha 128 and the second takes the first colour
    // with 255.
    const std::vector<png_color> palette{{10, 20, 30}, {40, 50, 60}};
    EXPECT_EQ((Bytes{40, 50, 60, 128, 10, 20, 30, 255}),
              decoded(writeWithLibpng(2, 1, 8, PNG_COLOR_TYPE_PALETTE, {{1, 0}}, palette, {255, 128}),
                      &components));
    EXPECT_EQ(4, components);

    // 16-bit channels keep their high byte: 0x1234 becomes 0x12.
    EXPECT_EQ((Bytes{0x12, 0x56, 0x9a, 0xde}),
              decoded(writeWithLibpng(1, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA,
                                      {{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0}}),
                      &components));
    EXPECT_EQ(4, components);

    EXPECT_EQ((Bytes{7, 7, 7, 9}),
              decoded(writeWithLibpng(1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {{7, 9}}), &components));
    EXPECT_EQ(4, components);
}

TEST(QDImagePNG, RoundTripKeepsRowOrder)
{
    QDPointer<QDImageRaw> grey = new QDImageRaw(2, 2, 1);
    const Bytes pixels{1, 2, 3, 4};
    std::memcpy(grey->getData(), pixels.data(), 4);
    QDPointer<QDImagePNG> image = new QDImagePNG();
    // This round trip alone would also pass if neither direction flipped the rows, so the file
    // written by libpng below fixes which way up they go.
    ASSERT_TRUE(image->encode(grey.get(), 0.f));
    EXPECT_EQ((Bytes{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}),
              decoded(Bytes(image->getData(), image->getData() + image->getDataSize())));

    // The file's first row is the raw image's last.
    const Bytes file = writeWithLibpng(1, 2, 8, PNG_COLOR_TYPE_GRAY, {{200}, {100}});
    EXPECT_EQ((Bytes{100, 100, 100, 200, 200, 200}), decoded(file));
}

TEST(QDImagePNG, BadAndCutFiles)
{
    QDPointer<QDImagePNG> junk = pngOf(Bytes{'n', 'o', 't'});
    EXPECT_FALSE(junk->updateData());
    EXPECT_EQ("QDImagePNG data does not have a valid PNG header!", QDImage::getLastError());

    Bytes file = writeWithLibpng(64, 64, 8, PNG_COLOR_TYPE_RGB, std::vector<Bytes>(64, Bytes(192, 77)));
    // The closing IEND chunk takes 12 bytes, so dropping 30 also removes the end of the image
    // data. The header at the front is whole, which is why updateData still succeeds and only
    // decode fails.
    file.resize(file.size() - 30);
    QDPointer<QDImagePNG> cut = pngOf(file);
    EXPECT_TRUE(cut->updateData());
    QDPointer<QDImageRaw> raw = new QDImageRaw();
    EXPECT_FALSE(cut->decode(raw.get(), 0.f));
    EXPECT_EQ("Data read error. Requested data size exceeds available data size.", QDImage::getLastError());

    // A header claiming sides no raw image holds is refused before any row.
    Bytes huge = writeWithLibpng(1, 1, 8, PNG_COLOR_TYPE_GRAY, {{0}});
    // The width is four bytes at offset 16, high byte first, after the 8-byte signature and the
    // chunk's length and type. The patch turns 1 into 0x00010001, or 65537, more than 16 bits can
    // hold.
    huge[16] = 0x00;
    huge[17] = 0x01;
    EXPECT_TRUE(decoded(huge).empty());
}

TEST(QDImagePNG, WriteBeyondTheDestinationFails)
{
    QDPointer<QDImageRaw> noise = new QDImageRaw(64, 64, 4);
    std::mt19937 random(7);
    for (std::int32_t i = 0; i < noise->getDataSize(); ++i)
    {
        noise->getData()[i] = std::uint8_t(random());
    }
    // 16384 random bytes can't be compressed into 1000, so the writer runs out of room partway and
    // must stop at the given size.
    Bytes destination(1000);
    QDPngWrapper wrapper;
    EXPECT_FALSE(wrapper.writePng(noise.get(), destination.data(), std::int32_t(destination.size())));
    EXPECT_EQ("Data write error. Requested data size exceeds available data size.",
              wrapper.getErrorMessage());

    // The same wrapper is used again, so its message must be replaced by that of the new failure.
    QDPointer<QDImageRaw> five = new QDImageRaw(1, 1, 4);
    five->setSize(1, 1, 5);
    EXPECT_FALSE(wrapper.writePng(five.get(), destination.data(), std::int32_t(destination.size())));
    EXPECT_EQ("Unsupported image: unexpected number of channels", wrapper.getErrorMessage());
}

} // namespace
