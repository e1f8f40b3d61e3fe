/*
 * Checks that image dimensions can be read from the head of a file on disk without the rest of it.
 * Each test writes minimal files into a temporary directory and loads them with an explicit codec,
 * so the codec argument and not the file name selects the parser. One info object serves a whole
 * test, which also shows that a load does not depend on the one before.
 */
#include "qdimagedimensionsinfo.h"

#include "qdimage.h"
#include "qdlogcapture.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class QDImageDimensionsInfoTest : public qdtest::TempHomeFileTest
{
protected:
    // Each test gets its own pair of APR start and stop calls.
    void SetUp() override { qd_init_apr(); }
    void TearDown() override { qd_cleanup_apr(); }

    std::string file(const std::string& name, const std::string& bytes)
    {
        writeFile(name, bytes);
        return path(name);
    }
};

TEST_F(QDImageDimensionsInfoTest, HeadersOfEachFormat)
{
    QDImageDimensionsInfo info;
    // 26 bytes end just after the height field. The height bytes are fe ff ff ff, which is -2, and
    // the sign is kept.
    std::string bmp(26, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[18] = 3;
    bmp[22] = char(0xfe);
    bmp[23] = char(0xff);
    bmp[24] = char(0xff);
    bmp[25] = char(0xff);
    ASSERT_TRUE(info.load(file("a.bmp", bmp), IMAGE_CODEC_BMP));
    EXPECT_EQ(3, info.getWidth());
    EXPECT_EQ(-2, info.getHeight());

    // Filled with 'x' to show that the bytes before the sizes do not matter. Byte 15 has to be
    // zeroed, as it is the high half of the height.
    std::string tga(16, 'x');
    tga[12] = 1;
    tga[13] = 2;
    tga[14] = 3;
    tga[15] = 0;
    ASSERT_TRUE(info.load(file("a.tga", tga), IMAGE_CODEC_TGA));
    EXPECT_EQ(0x201, info.getWidth());
    EXPECT_EQ(3, info.getHeight());

    // The length is passed because the text contains zero bytes. PNG stores its sizes with the
    // highest byte first, so 00 00 01 00 is 256.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0\0\0\0\x20", 24);
    ASSERT_TRUE(info.load(file("a.png", png), IMAGE_CODEC_PNG));
    EXPECT_EQ(256, info.getWidth());
    EXPECT_EQ(32, info.getHeight());
}

TEST_F(QDImageDimensionsInfoTest, Refusals)
{
    QDImageDimensionsInfo info;
    qdtest::LogCapture log;
    // One byte less than the shortest BMP header accepted above; the 15-byte TGA is likewise one
    // short.
    EXPECT_FALSE(info.load(file("short.bmp", std::string(25, 'B')), IMAGE_CODEC_BMP));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Premature end of file"));
    EXPECT_FALSE(info.load(file("short.tga", std::string(15, 'x')), IMAGE_CODEC_TGA));
    EXPECT_FALSE(info.load(file("bad.bmp", std::string(26, 'x')), IMAGE_CODEC_BMP));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Not a BMP"));
    // Only the last signature byte is wrong, 0x0b for 0x0a, and the file has the full 24 bytes, so
    // length cannot be the cause.
    std::string png("\x89PNG\r\n\x1a\x0b", 8);
    EXPECT_FALSE(info.load(file("bad.png", png + std::string(16, '\0')), IMAGE_CODEC_PNG));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Not a PNG"));
    EXPECT_FALSE(info.load(file("x.jpg", "GIF89a"), IMAGE_CODEC_JPEG));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Not a JPEG"));
    // A start marker with nothing after it passes the signature check, so the failure comes from
    // libjpeg.
    EXPECT_FALSE(info.load(file("soi.jpg", "\xff\xd8"), IMAGE_CODEC_JPEG));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Libjpeg has encountered an error!"));
    EXPECT_EQ(0, info.getWidth());

    log.clear();
    // These two codecs are refused silently, with no log entry and an empty error text, even after
    // the failed loads above.
    EXPECT_FALSE(info.load(file("j.j2c", "0123456789"), IMAGE_CODEC_J2C));
    EXPECT_FALSE(info.load(file("d.dxt", "0123456789"), IMAGE_CODEC_DXT));
    EXPECT_EQ(0u, log.size());
    EXPECT_TRUE(info.getLastError().empty());

    const std::string empty = file("empty.png", "");
    EXPECT_FALSE(info.load(empty, IMAGE_CODEC_PNG));
    EXPECT_EQ("File is empty FILE: " + empty, info.getLastError());
    EXPECT_FALSE(info.load(path("missing.png"), IMAGE_CODEC_PNG));
    EXPECT_EQ("Unable to open file for reading FILE: " + path("missing.png"), info.getLastError());
}

} // namespace
