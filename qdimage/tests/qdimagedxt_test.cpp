/*
 * Checks the DXT container: the layout encode writes, the mip levels it builds or takes over, and
 * which headers are accepted on reading. Encoded files hold a 128-byte header followed by the
 * levels from smallest to largest, and the offsets and totals in the tests follow from that order.
 * Reading takes two steps, updateData for the header and decode for the pixels of the current
 * discard level, so a file may pass the first and still fail the second.
 */
#include "qdimagedxt.h"

#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Reads a header field with the lowest byte first, whatever the byte order of the machine.
std::uint32_t read32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// Byte i holds i modulo 256, so in these small images a value tells which source byte it came
// from.
QDPointer<QDImageRaw> filled(std::uint16_t width, std::uint16_t height, std::int8_t components)
{
    QDPointer<QDImageRaw> raw = new QDImageRaw(width, height, components);
    for (std::int32_t i = 0; i < raw->getDataSize(); ++i)
    {
        raw->getData()[i] = std::uint8_t(i);
    }
    return raw;
}

TEST(QDImageDXT, EncodedLayout)
{
    struct Case
    {
        std::uint16_t mWidth;
        std::uint16_t mHeight;
        std::int8_t mComponents;
        const char* mTag;
        std::uint32_t mLevels;
        std::int32_t mTotal;
    };
    // The level sizes are rounded up to a multiple of 4. For 4x2 RGB they are 24 bytes and 2x1x3 =
    // 6, stored as 8, so the file has 128 + 24 + 8 = 160 bytes. Levels stop once the shorter side
    // is 1, hence 2 levels for 4x2 and 3 for 4x4.
    for (const Case& c :
         {Case{4, 4, 4, "RGBA", 3, 212}, Case{4, 2, 3, "RGB ", 2, 160}, Case{1, 1, 1, "A8  ", 1, 132}})
    {
        QDPointer<QDImageDXT> image = new QDImageDXT();
        ASSERT_TRUE(image->encode(filled(c.mWidth, c.mHeight, c.mComponents).get(), 0.f));
        const std::uint8_t* data = image->getData();
        EXPECT_EQ(c.mTotal, image->getDataSize()) << c.mTag;
        EXPECT_EQ(0, std::memcmp(data, "DDS ", 4));
        EXPECT_EQ(0, std::memcmp(data + 84, c.mTag, 4));
        EXPECT_EQ(c.mLevels, read32(data + 28));
        EXPECT_EQ(c.mWidth, read32(data + 16));
        EXPECT_EQ(c.mHeight, read32(data + 12));
        // Level 0 is stored last, so the data needed for it is the whole file.
        EXPECT_EQ(image->getDataSize(), image->calcDataSize(0));
    }
    QDPointer<QDImageDXT> image = new QDImageDXT();
    ASSERT_TRUE(image->encode(filled(4, 4, 4).get(), 0.f));
    // The levels take 4, 16 and 64 bytes. Level 2 sits right after the header, and level 0 starts
    // at 128 + 4 + 16 = 148.
    EXPECT_EQ(128, image->getMipOffset(2));
    EXPECT_EQ(132, image->getMipOffset(1));
    EXPECT_EQ(148, image->getMipOffset(0));
    EXPECT_EQ(128 + 4, image->calcDataSize(2));
    // Level 1 averages 2x2 blocks of level 0.
    const std::uint8_t* level1 = image->getData() + 132;
    // The first components of the four pixels are bytes 0, 4, 16 and 20, and their mean is 10.
    EXPECT_EQ((0 + 4 + 16 + 20) >> 2, level1[0]);

    qdtest::LogCapture log;
    EXPECT_FALSE(image->encode(filled(2, 2, 2).get(), 0.f));
    EXPECT_TRUE(log.contains("QDImageDXT::encode: Unhandled channel number: 2"));
}

TEST(QDImageDXT, ExplicitMips)
{
    // The source holds the 16x16 base in its first 16 rows and the smaller levels side by side in
    // the 8 rows below: 8x8 at column 0, 4x4 at column 8 and 2x2 at column 12. Pixel values are y
    // * 16 + x cut to one byte.
    QDPointer<QDImageRaw> raw = new QDImageRaw(16, 24, 1);
    for (int y = 0; y < 24; ++y)
    {
        for (int x = 0; x < 16; ++x)
        {
            raw->getData()[y * 16 + x] = std::uint8_t(y * 16 + x);
        }
    }
    QDPointer<QDImageDXT> image = new QDImageDXT();
    // The true argument makes encodeDXT take the levels from the image instead of averaging them,
    // so the encoded height is 16 and not 24.
    ASSERT_TRUE(image->encodeDXT(raw.get(), 0.f, true));
    EXPECT_EQ(16, image->getHeight());
    const std::uint8_t* level1 = image->getData() + image->getMipOffset(1);
    EXPECT_EQ(std::uint8_t(16 * 16 + 0), level1[0]);
    // Last pixel of level 1, from row 23 and column 7: 375 cut to a byte is 119.
    EXPECT_EQ(std::uint8_t(23 * 16 + 7), level1[7 * 8 + 7]);
    const std::uint8_t* level2 = image->getData() + image->getMipOffset(2);
    EXPECT_EQ(std::uint8_t(16 * 16 + 8), level2[0]);
    // Index 4 is the start of the second row of a 4x4 level, so this fails if rows are copied with
    // the source's width of 16.
    EXPECT_EQ(std::uint8_t(17 * 16 + 8), level2[4]);
    EXPECT_EQ(std::uint8_t(19 * 16 + 11), level2[15]);
    // The 2x2 level is packed into its 4 bytes.
    const std::uint8_t* level3 = image->getData() + image->getMipOffset(3);
    EXPECT_EQ(std::uint8_t(16 * 16 + 12), level3[0]);
    EXPECT_EQ(std::uint8_t(17 * 16 + 13), level3[3]);
}

TEST(QDImageDXT, HeadersAndDecode)
{
    QDPointer<QDImageDXT> image = new QDImageDXT();
    QDPointer<QDImageRaw> source = filled(4, 4, 3);
    ASSERT_TRUE(image->encode(source.get(), 0.f));
    ASSERT_TRUE(image->updateData());
    EXPECT_EQ(0, image->getDiscardLevel());
    QDPointer<QDImageRaw> raw = new QDImageRaw();
    ASSERT_TRUE(image->decode(raw.get(), 0.f));
    // 4 * 4 * 3 is 48 bytes: level 0 comes back without loss.
    EXPECT_EQ(0, std::memcmp(raw->getData(), source->getData(), 48));
    // A discard level of 1 selects the next smaller level, so the same file now decodes to a width
    // of 2.
    image->setDiscardLevel(1);
    ASSERT_TRUE(image->decode(raw.get(), 0.f));
    EXPECT_EQ(2, raw->getWidth());

    // The older 16-byte header: format, highest level, width, height.
    Bytes old{3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 9, 8, 7, 0};
    QDPointer<QDImageDXT> older = new QDImageDXT();
    older->copyData(old.data(), std::int32_t(old.size()));
    ASSERT_TRUE(older->updateData());
    EXPECT_EQ(16, older->getHeaderSize());
    // The size of the header as it was read is 16, while calcHeaderSize gives that of the current
    // format.
    EXPECT_EQ(128, older->calcHeaderSize());
    EXPECT_EQ("dxt", older->getExtension());
    ASSERT_TRUE(older->decode(raw.get(), 0.f));
    EXPECT_EQ((Bytes{9, 8, 7}), Bytes(raw->getData(), raw->getData() + 3));

    qdtest::LogCapture log;
    Bytes dds(100, 0);
    std::memcpy(dds.data(), "DDS ", 4);
    QDPointer<QDImageDXT> short_dds = new QDImageDXT();
    // The signature is right, but 100 bytes cannot hold the 128-byte header.
    short_dds->copyData(dds.data(), 100);
    EXPECT_FALSE(short_dds->updateData());
    EXPECT_TRUE(log.contains("QDImageDXT: not enough data"));

    Bytes dxt1(128 + 8, 0);
    std::memcpy(dxt1.data(), "DDS ", 4);
    std::memcpy(dxt1.data() + 84, "DXT1", 4);
    // One level of 4x4 pixels, which is a single DXT1 block of 8 bytes.
    dxt1[28] = 1;
    dxt1[16] = 4;
    dxt1[12] = 4;
    QDPointer<QDImageDXT> compressed = new QDImageDXT();
    compressed->copyData(dxt1.data(), std::int32_t(dxt1.size()));
    // A compressed file is accepted and described, as its header is enough for that; only decoding
    // to raw pixels is refused.
    ASSERT_TRUE(compressed->updateData());
    EXPECT_EQ(QDImageDXT::FORMAT_DXT1, compressed->getFileFormat());
    EXPECT_EQ(3, compressed->getComponents());
    EXPECT_FALSE(compressed->decode(raw.get(), 0.f));
    EXPECT_TRUE(log.contains("Attempt to decode compressed QDImageDXT to Raw (unsupported)"));

    // A level that is not all there, and sides no raw image holds.
    Bytes cut(image->getData(), image->getData() + image->getDataSize() - 10);
    // The full file has 128 + 4 + 12 + 48 = 192 bytes, and 182 are kept. The two smaller levels
    // are complete and level 0 lacks its last 10 bytes.
    QDPointer<QDImageDXT> partial = new QDImageDXT();
    partial->copyData(cut.data(), std::int32_t(cut.size()));
    ASSERT_TRUE(partial->updateData());
    // Level 0 is requested explicitly, so decode has to notice the shortage itself.
    partial->setDiscardLevel(0);
    EXPECT_FALSE(partial->decode(raw.get(), 0.f));
    EXPECT_EQ("QDImageDXT trying to decode an image with not enough data!", QDImage::getLastError());
    // A level count of -2^31 in the current header.
    Bytes odd_count(128 + 16, 0);
    std::memcpy(odd_count.data(), "DDS ", 4);
    std::memcpy(odd_count.data() + 84, "RGBA", 4);
    // Byte 31 is the top byte of the level count at offset 28, so 0x80 sets only the sign bit. The
    // header still passes, and the discard level is -1.
    odd_count[31] = 0x80;
    odd_count[16] = 2;
    odd_count[12] = 2;
    QDPointer<QDImageDXT> counted = new QDImageDXT();
    counted->copyData(odd_count.data(), std::int32_t(odd_count.size()));
    EXPECT_TRUE(counted->updateData());
    EXPECT_EQ(-1, counted->getDiscardLevel());
    // An older header with both sides at 2^31 - 1, far above the 16 bits of a raw image side and
    // large enough to overflow a 32-bit product.
    Bytes huge{4, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0x7f};
    QDPointer<QDImageDXT> giant = new QDImageDXT();
    giant->copyData(huge.data(), 16);
    EXPECT_FALSE(giant->updateData());
}

} // namespace
