/*
 * Checks the BMP reader and writer against files assembled in memory. The bmp helper writes a
 * 54-byte header from its arguments without checking them, so the same helper yields valid files,
 * files with one unsupported field and files whose sizes contradict their content. Decoding goes
 * through updateData, which judges the header, and then decode, which needs the pixels; the tests
 * on single messages stop after the first step. Encoded images are read back by the same class to
 * close the circle.
 */
#include "qdimagebmp.h"

#include "imagetestutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using qdimagetest::decodedAs;
using qdimagetest::expectAllRefused;
using qdimagetest::imageOf;

using Bytes = std::vector<std::uint8_t>;

// Stores v with its lowest byte first, as BMP headers do: 54 becomes 0x36, 0, 0, 0. The vector
// must already reach at + 4 bytes.
void put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
    {
        b[at + i] = std::uint8_t(v >> (8 * i));
    }
}

// File and info headers (54 bytes) followed by body.
Bytes bmp(std::int32_t width, std::int32_t height, std::uint16_t bits, const Bytes& body,
          std::uint32_t compression = 0, std::uint32_t colors_used = 0, std::uint32_t offset = 54,
          std::uint32_t info_size = 40)
{
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, std::uint32_t(54 + body.size()));
    // The offset is written as given, even when it does not match the body, so that a test can
    // point it past a colour table or out of the file.
    put32(b, 10, offset);
    put32(b, 14, info_size);
    // A negative width or height keeps its two's complement bits; a negative height marks a file
    // stored from the top row down.
    put32(b, 18, std::uint32_t(width));
    put32(b, 22, std::uint32_t(height));
    b[26] = 1;
    b[28] = std::uint8_t(bits);
    b[29] = std::uint8_t(bits >> 8);
    put32(b, 30, compression);
    put32(b, 46, colors_used);
    b.resize(54 + body.size());
    // An empty vector may return a null pointer from data(), which must not be handed to memcpy.
    if (!body.empty())
    {
        std::memcpy(b.data() + 54, body.data(), body.size());
    }
    return b;
}

// 256 entries of blue, green, red and a zero byte, 1024 bytes in all. Entry i is the grey i, so an
// index byte decodes to its own value.
Bytes greyTable()
{
    Bytes table;
    for (int i = 0; i < 256; ++i)
    {
        table.insert(table.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
    }
    return table;
}

TEST(QDImageBMP, DecodesEveryAcceptedLayout)
{
    // 1x2 at 24 bits: rows of 3 bytes plus 1 of padding; bottom row first.
    const Bytes bottom_up{1, 2, 3, 0, 4, 5, 6, 0};
    // A raw image starts with its bottom row. The bottom-up file therefore keeps its row order and
    // the top-down one is turned over, and both give the same bytes. Blue, green, red in the file
    // becomes red, green, blue.
    const Bytes top_down{4, 5, 6, 0, 1, 2, 3, 0};
    const Bytes expected{3, 2, 1, 6, 5, 4};
    EXPECT_EQ(expected, decodedAs<QDImageBMP>(bmp(1, 2, 24, bottom_up)));
    EXPECT_EQ(expected, decodedAs<QDImageBMP>(bmp(1, -2, 24, top_down)));
    // At 32 bits a row needs no padding, and the fourth byte of each pixel, 99 here, is dropped.
    EXPECT_EQ(expected, decodedAs<QDImageBMP>(bmp(1, 2, 32, {1, 2, 3, 99, 4, 5, 6, 99})));

    // With compression 3 the body starts with three 4-byte masks, so the pixel begins at 54 + 12 =
    // 66. The mask bytes given here are placeholders that the put32 calls below replace.
    Bytes masked =
        bmp(1, 1, 32,
            {0x00, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0x12, 0x34, 0x56, 0x78},
            3, 0, 66);
    // Red in the low byte, green in the second, blue in the top.
    put32(masked, 54, 0x000000ff);
    put32(masked, 58, 0x0000ff00);
    put32(masked, 62, 0xff000000);
    // The pixel bytes are 12, 34, 56, 78 in hex. No mask covers the third, so 0x56 does not appear
    // in the result.
    EXPECT_EQ((Bytes{0x12, 0x34, 0x78}), decodedAs<QDImageBMP>(masked));

    Bytes grey = greyTable();
    grey.insert(grey.end(), {7, 0, 0, 0});
    // The single component describes the stored index byte; decoding looks it up in the table and
    // gives three bytes per pixel.
    QDPointer<QDImageBMP> eight = imageOf<QDImageBMP>(bmp(1, 1, 8, grey, 0, 0, 54 + 1024));
    ASSERT_TRUE(eight->updateData());
    EXPECT_EQ(1, eight->getComponents());
    EXPECT_EQ((Bytes{7, 7, 7}), decodedAs<QDImageBMP>(bmp(1, 1, 8, grey, 0, 0, 54 + 1024)));
    // Sixteen table entries cannot cover every index byte.
    Bytes short_table(16 * 4, 0);
    short_table.insert(short_table.end(), {1, 0, 0, 0});
    // The header passes, but decode fails although index 1 lies inside the 16 entries: the table
    // size decides, not the indices in use.
    QDPointer<QDImageBMP> sixteen = imageOf<QDImageBMP>(bmp(1, 1, 8, short_table, 0, 16, 54 + 64));
    EXPECT_TRUE(sixteen->updateData());
    QDPointer<QDImageRaw> raw = new QDImageRaw();
    EXPECT_FALSE(sixteen->decode(raw.get(), 0.f));
}

TEST(QDImageBMP, HeaderRefusals)
{
    Bytes os2 = bmp(1, 1, 24, {0, 0, 0, 0});
    os2[1] = 'A';
    struct Case
    {
        Bytes mFile;
        const char* mError;
    };
    // Some entries have no pixel data at all, so their messages must be found from the header
    // before the missing pixels matter. The three-byte file shows that the signature is looked at
    // before the length.
    const Case cases[] = {
        {os2, "OS/2 bitmap array BMP files are not supported"},
        {Bytes{'X', 'Y', 0}, "Does not appear to be a bitmap file"},
        {bmp(1, 1, 24, {}, 0, 0, 54, 12), "Windows 2.x and OS/2 1.x BMP files are not supported"},
        {bmp(1, 1, 24, {}, 0, 0, 54, 64), "OS/2 2.x BMP files are not supported"},
        {bmp(1, 1, 16, {}), "Unsupported bit depth"},
        {bmp(1, 1, 7, {}), "Unrecognized bit depth"},
        {bmp(1, 1, 24, {}, 1), "8 bit RLE compression not supported."},
        {bmp(1, 1, 24, {}, 2), "4 bit RLE compression not supported."},
        {bmp(1, 1, 24, {}, 4), "Unsupported compression format."},
        {bmp(1, 1, 24, Bytes(12, 0), 3), "Bitfield encoding requires 16 or 32 bits per pixel."},
        {bmp(1, 1, 32, Bytes(12, 0), 3, 5), "Bitfield encoding is not compatible with a color table."},
    };
    for (const Case& c : cases)
    {
        QDPointer<QDImageBMP> image = imageOf<QDImageBMP>(c.mFile);
        EXPECT_FALSE(image->updateData()) << c.mError;
        // The last error is static; each refusal has to replace the text of the one before.
        EXPECT_EQ(c.mError, QDImage::getLastError());
    }
}

TEST(QDImageBMP, HostileFilesFail)
{
    // A case passes whether updateData or decode refuses it. Examples are 10 bytes where 4 rows of
    // 12 are needed, an offset close to 2^32 that wraps when something is added, 300 colours for
    // an 8-bit index, a width of 70000 that does not fit 16 bits, and a height of -2^31 that has
    // no positive counterpart in 32 bits.
    expectAllRefused<QDImageBMP>({
        Bytes{'B', 'M', 0, 0},
        bmp(4, 4, 24, Bytes(10, 0)),
        bmp(2, 2, 32, Bytes(8, 0)),
        bmp(1, 1, 24, Bytes(4, 0), 0, 0, 0xfffffff0),
        bmp(1, 1, 8, Bytes(100, 0), 0, 300),
        bmp(1, 1, 8, Bytes(10, 0), 0, 0),
        bmp(-5, 1, 24, Bytes(4, 0)),
        bmp(70000, 1, 24, Bytes(4, 0)),
        bmp(1, std::int32_t(0x80000000), 24, Bytes(4, 0)),
        bmp(1, 1, 32, Bytes(4, 0), 3, 0, 54, 108),
    });
}

TEST(QDImageBMP, EncodeGreyAndColour)
{
    QDPointer<QDImageRaw> la = new QDImageRaw(2, 1, 2);
    // Two pixels of grey and alpha. The writer multiplies them: 255 at alpha 128 gives 128, and
    // 200 at alpha 0 gives 0.
    const Bytes pixels{255, 128, 200, 0};
    std::memcpy(la->getData(), pixels.data(), pixels.size());
    QDPointer<QDImageBMP> image = new QDImageBMP();
    ASSERT_TRUE(image->encode(la.get(), 0.f));
    // 54 header bytes and the 1024-byte table put the pixels at 1078; the row of 2 bytes is padded
    // to 4.
    ASSERT_EQ(1078 + 4, image->getDataSize());
    EXPECT_EQ(128, image->getData()[1078]);
    EXPECT_EQ(0, image->getData()[1079]);
    EXPECT_EQ((Bytes{128, 128, 128, 0, 0, 0}),
              decodedAs<QDImageBMP>(Bytes(image->getData(), image->getData() + image->getDataSize())));

    QDPointer<QDImageRaw> rgb = new QDImageRaw(1, 2, 3);
    const Bytes colours{1, 2, 3, 4, 5, 6};
    std::memcpy(rgb->getData(), colours.data(), colours.size());
    // The same object is encoded again, so the new file must fully replace the larger grey one.
    // Each of the two rows takes 3 bytes plus 1 of padding.
    ASSERT_TRUE(image->encode(rgb.get(), 0.f));
    EXPECT_EQ(54 + 8, image->getDataSize());
    EXPECT_EQ(colours,
              decodedAs<QDImageBMP>(Bytes(image->getData(), image->getData() + image->getDataSize())));
}

} // namespace
