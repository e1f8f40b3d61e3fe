/*
 * Builds TGA files in memory and checks how QDImageTGA decodes, refuses, encodes and loads them.
 * header() gives the 18 fixed bytes, and operator+ appends the id field, colour map and pixels in
 * file order. Files store blue first, while raw images store red first and the bottom row first.
 * updateData judges the header and must come before decodeAndProcess, which can still fail on a
 * header that was accepted.
 */
#include "qdimagetga.h"

#include "imagetestutil.h"

#include "qdlogcapture.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using qdimagetest::decodedAs;
using qdimagetest::expectAllRefused;
using qdimagetest::imageOf;

using Bytes = std::vector<std::uint8_t>;

// 16-bit fields are stored low byte first, so a map length of 300 becomes 44, 1. The four fixed
// zeros are the image origin. The defaults describe a bottom-up file without alpha bits, colour
// map or id field.
Bytes header(std::uint8_t type, std::uint16_t width, std::uint16_t height, std::uint8_t bits,
             std::uint8_t descriptor = 0, std::uint8_t map_type = 0, std::uint16_t map_first = 0,
             std::uint16_t map_length = 0, std::uint8_t map_bits = 0, std::uint8_t id_length = 0)
{
    return {id_length,
            map_type,
            type,
            std::uint8_t(map_first),
            std::uint8_t(map_first >> 8),
            std::uint8_t(map_length),
            std::uint8_t(map_length >> 8),
            map_bits,
            0,
            0,
            0,
            0,
            std::uint8_t(width),
            std::uint8_t(width >> 8),
            std::uint8_t(height),
            std::uint8_t(height >> 8),
            bits,
            descriptor};
}

// The left side is taken by value, so chained sums leave the shared constants unchanged.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A 3x2 picture: bottom row red, green, blue; top row white, black, grey.
const Bytes sPictureRGB{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128};

TEST(QDImageTGA, SamePictureInEveryLayout)
{
    // The same six pixels in two row orders. Descriptor bit 0x20 marks the top-down one, and both
    // must decode to the same raw bytes.
    const Bytes bgr_bottom_up{0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0, 128, 128, 128};
    const Bytes bgr_top_down{255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 255, 0, 255, 0, 255, 0, 0};
    // Run-length: a raw packet of 2 pixels, then a raw packet crossing the row
    // end, then a run of one pixel.
    const Bytes rle{0x01, 0, 0, 255, 0, 255, 0, 0x02, 255, 0, 0, 255, 255, 255, 0, 0, 0, 0x80, 128, 128, 128};
    // Colour map of four BGR entries starting at index 10.
    const Bytes map{0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
    const Bytes map_bottom_up{10, 11, 12, 13, 9, 200};
    const Bytes map_top_down{13, 9, 200, 10, 11, 12};
    // The high bit of a packet byte marks a run and the low seven bits hold the count less one, so
    // 0x82 repeats one index three times and fills a row here.
    const Bytes map_rle{0x82, 10, 0x82, 13};

    struct Case
    {
        const char* mName;
        Bytes mFile;
    };
    // In the last case the header announces three id bytes. If they were not skipped, the 1 would
    // be taken for a packet byte.
    const Case cases[] = {
        {"plain", header(2, 3, 2, 24) + bgr_bottom_up},
        {"plain top", header(2, 3, 2, 24, 0x20) + bgr_top_down},
        {"rle", header(10, 3, 2, 24) + rle},
        {"rle with id field", header(10, 3, 2, 24, 0, 0, 0, 0, 0, 3) + Bytes{1, 2, 3} + rle},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(sPictureRGB, decodedAs<QDImageTGA>(c.mFile)) << c.mName;
    }

    // Colour-mapped: index 9 clamps to the first entry, 200 to the last; the
    // picture becomes red green blue / white red white.
    const Bytes mapped{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 255, 255, 255};
    // Indices count from the map's first index, so 10 is the red entry and 13 the white one. Both
    // row orders must give the same picture.
    EXPECT_EQ(mapped, decodedAs<QDImageTGA>(header(1, 3, 2, 8, 0, 1, 10, 4, 24) + map + map_bottom_up));
    EXPECT_EQ(mapped, decodedAs<QDImageTGA>(header(1, 3, 2, 8, 0x20, 1, 10, 4, 24) + map + map_top_down));
    const Bytes runs{255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(runs, decodedAs<QDImageTGA>(header(9, 3, 2, 8, 0, 1, 10, 4, 24) + map + map_rle));
}

TEST(QDImageTGA, PixelFormats)
{
    std::int8_t components = 0;
    // The bytes form 0x7fff and 0x8000, low byte first. The first has 31 in each 5-bit channel and
    // becomes white; the second has only the top bit set, which adds no alpha channel, so it is
    // plain black.
    EXPECT_EQ((Bytes{255, 255, 255, 0, 0, 0}),
              decodedAs<QDImageTGA>(header(2, 2, 1, 16) + Bytes{0xff, 0x7f, 0x00, 0x80}));
    // 0x0443 holds red 1, green 2 and blue 3. Scaling by 255/31 with rounding gives 8, 16 and 25;
    // a plain shift by three bits would give 24 for blue.
    EXPECT_EQ((Bytes{8, 16, 25}), decodedAs<QDImageTGA>(header(10, 1, 1, 15) + Bytes{0x80, 0x43, 0x04}));

    // Both alpha values are 255, and the result has three components. The next file has one alpha
    // of 7 and keeps four.
    EXPECT_EQ((Bytes{3, 2, 1, 6, 5, 4}),
              decodedAs<QDImageTGA>(header(2, 2, 1, 32) + Bytes{1, 2, 3, 255, 4, 5, 6, 255}, &components));
    EXPECT_EQ(3, components);
    EXPECT_EQ(
        (Bytes{3, 2, 1, 255, 6, 5, 4, 7}),
        decodedAs<QDImageTGA>(header(10, 2, 1, 32) + Bytes{0x01, 1, 2, 3, 255, 4, 5, 6, 7}, &components));
    EXPECT_EQ(4, components);

    EXPECT_EQ((Bytes{9, 8}), decodedAs<QDImageTGA>(header(2, 2, 1, 8) + Bytes{9, 8}, &components));
    EXPECT_EQ(1, components);
    EXPECT_EQ((Bytes{7, 7, 7}), decodedAs<QDImageTGA>(header(11, 3, 1, 8) + Bytes{0x82, 7}));
}

TEST(QDImageTGA, HeaderRefusals)
{
    struct Case
    {
        Bytes mFile;
        const char* mError;
    };
    // The files consist of a header alone, so the refusal can't depend on pixel data. The texts
    // are compared character by character, including spelling and double spaces.
    const Case cases[] = {
        {header(0, 1, 1, 8), "Unable to load file.  TGA file contains no image data."},
        {header(1, 1, 1, 16), "Unable to load file.  Colormapped images must have 8 bits per pixel."},
        {header(3, 1, 1, 16), "Unable to load file.  Monochrome images must have 8 bits per pixel."},
        {header(5, 1, 1, 8), "Unable to load file.  Unrecoginzed TGA image type."},
        {header(2, 1, 1, 12), "Unable to load file. Unknown pixel size."},
    };
    for (const Case& c : cases)
    {
        QDPointer<QDImageTGA> image = imageOf<QDImageTGA>(c.mFile);
        EXPECT_FALSE(image->updateData()) << c.mError;
        EXPECT_EQ(c.mError, QDImage::getLastError());
    }
    QDPointer<QDImageTGA> empty = new QDImageTGA();
    EXPECT_FALSE(empty->updateData());
    EXPECT_EQ("QDImageTGA uninitialized", QDImage::getLastError());
}

TEST(QDImageTGA, HostileFilesFail)
{
    // Several entries promise more than they hold: 0x85 announces six pixels without a colour, a
    // map of 300 entries has three bytes, an id field of 200 runs past the end, and 0x81 supplies
    // 2 of 16 pixels. 65535 x 65535 at 4 bytes is about 17 billion, beyond 32 bits. Others have a
    // zero width, a map without entries, or descriptor bit 0x10, which asks for columns from right
    // to left.
    expectAllRefused<QDImageTGA>({
        Bytes{0, 0, 2, 0, 0},
        header(2, 2, 2, 24) + Bytes{1, 2, 3},
        header(10, 3, 2, 24) + Bytes{0x01, 0, 0, 255},
        header(10, 3, 1, 24) + Bytes{0x85},
        header(2, 65535, 65535, 32),
        header(10, 65535, 65535, 32) + Bytes{0xff, 1, 2, 3, 4},
        header(2, 0, 5, 24),
        header(1, 2, 1, 8, 0, 1, 0, 300, 24) + Bytes{1, 2, 3},
        header(1, 2, 1, 8, 0, 1, 0, 0, 24) + Bytes{0, 0},
        header(2, 1, 1, 24, 0, 0, 0, 0, 0, 200) + Bytes{1, 2, 3},
        header(9, 4, 4, 8, 0, 1, 0, 1, 24) + Bytes{0, 0, 255, 0x81},
        header(2, 1, 1, 24, 0x10) + Bytes{1, 2, 3},
    });
}

TEST(QDImageTGA, EncodeWritesUncompressedFiles)
{
    QDPointer<QDImageRaw> rgb = new QDImageRaw(3, 2, 3);
    std::memcpy(rgb->getData(), sPictureRGB.data(), sPictureRGB.size());
    QDPointer<QDImageTGA> image = new QDImageTGA();
    ASSERT_TRUE(image->encode(rgb.get(), 0.f));
    // Copied out because the same image object is encoded into again below.
    const Bytes file(image->getData(), image->getData() + image->getDataSize());
    EXPECT_EQ(header(2, 3, 2, 24), Bytes(file.begin(), file.begin() + 18));
    EXPECT_EQ((Bytes{0, 0, 255}), Bytes(file.begin() + 18, file.begin() + 21));
    EXPECT_EQ(sPictureRGB, decodedAs<QDImageTGA>(file));

    // TGA gets no two-channel form here: grey is repeated over three colours and alpha becomes the
    // fourth, hence 32 bits per pixel and 8 alpha bits in the descriptor.
    QDPointer<QDImageRaw> grey_alpha = new QDImageRaw(2, 1, 2);
    const Bytes la{10, 255, 20, 30};
    std::memcpy(grey_alpha->getData(), la.data(), la.size());
    ASSERT_TRUE(image->encode(grey_alpha.get(), 0.f));
    const Bytes file2(image->getData(), image->getData() + image->getDataSize());
    EXPECT_EQ(header(2, 2, 1, 32, 8), Bytes(file2.begin(), file2.begin() + 18));
    std::int8_t components = 0;
    EXPECT_EQ((Bytes{10, 10, 10, 255, 20, 20, 20, 30}), decodedAs<QDImageTGA>(file2, &components));
    EXPECT_EQ(4, components);
}

TEST(QDImageTGA, AlphaGradientProcessing)
{
    // Type 11 is run-length grey, and 0x03 starts a raw packet of four values.
    const Bytes file = header(11, 4, 1, 8) + Bytes{0x03, 0, 100, 254, 255};
    struct Case
    {
        float mDomain;
        float mWeight;
        Bytes mExpected;
    };
    // With domain 0 the result is a hard cut whose threshold falls as the weight rises: weight 0
    // lets only 255 through, weight 1 even 0. Domain 1 with weight 0 leaves the values unchanged.
    for (const Case& c : {Case{0.f, 0.f, {0, 0, 0, 255}}, Case{0.f, 1.f, {255, 255, 255, 255}},
                          Case{1.f, 0.f, {0, 100, 254, 255}}})
    {
        QDPointer<QDImageTGA> image = imageOf<QDImageTGA>(file);
        ASSERT_TRUE(image->updateData());
        QDPointer<QDImageRaw> raw = new QDImageRaw();
        ASSERT_TRUE(image->decodeAndProcess(raw.get(), c.mDomain, c.mWeight));
        EXPECT_EQ(c.mExpected, Bytes(raw->getData(), raw->getData() + 4)) << c.mDomain << " " << c.mWeight;
    }
    qdtest::LogCapture log;
    // Type 3 is grey without run-length packets, so the header is accepted but the gradient step
    // refuses it. The reason is looked up in the log, not in the last error.
    QDPointer<QDImageTGA> plain = imageOf<QDImageTGA>(header(3, 1, 1, 8) + Bytes{1});
    ASSERT_TRUE(plain->updateData());
    QDPointer<QDImageRaw> raw = new QDImageRaw();
    EXPECT_FALSE(plain->decodeAndProcess(raw.get(), 1.f, 0.f));
    EXPECT_TRUE(log.contains("not a standard RLE, one component image"));
    // A width of 0 passes updateData, so decodeAndProcess has to refuse the empty image itself.
    QDPointer<QDImageTGA> empty_rle = imageOf<QDImageTGA>(header(11, 0, 1, 8) + Bytes{0x80, 1});
    ASSERT_TRUE(empty_rle->updateData());
    EXPECT_FALSE(empty_rle->decodeAndProcess(raw.get(), 1.f, 0.f));
}

class QDImageTGAFileTest : public qdtest::TempHomeFileTest
{
};

TEST_F(QDImageTGAFileTest, LoadFileByName)
{
    const Bytes file = header(3, 1, 1, 8) + Bytes{42};
    // The upper-case extension is accepted when loading by name, unlike in getCodecFromExtension,
    // which returns 0 for "JPG".
    writeFile("a.TGA", std::string(file.begin(), file.end()));
    writeFile("bad.tga", "xx");
    QDPointer<QDImageTGA> image = new QDImageTGA(path("a.TGA"));
    EXPECT_EQ(19, image->getDataSize());
    QDPointer<QDImageTGA> other = new QDImageTGA();
    // A name that is nothing but the extension is refused.
    EXPECT_FALSE(other->loadFile(".tga"));
    qdtest::LogCapture log;
    EXPECT_FALSE(other->loadFile(path("missing.tga")));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Couldn't open file "));
    // Two bytes are less than a header, so the file opens but can't be decoded. The object must
    // not keep the bytes it read, as the null data pointer shows.
    EXPECT_FALSE(other->loadFile(path("bad.tga")));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Couldn't decode file "));
    EXPECT_EQ(nullptr, other->getData());
}

} // namespace
