/*
 * Exercises the part of the image classes that does not depend on one format: codec numbers, sizes
 * per discard level, ownership of the encoded bytes and the errors of load and save. QDImageTGA
 * serves as the concrete class where one is needed. Two pieces of static state link the checks:
 * sGlobalFormattedMemory, which is compared with an earlier reading, and the text behind
 * QDImage::getLastError(), which must be read before another call replaces it.
 */
#include "qdimage.h"

#include "qdapr.h"
#include "qderror.h"
#include "qdimagejpeg.h"
#include "qdimagetga.h"
#include "qdtemphome.h"
#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

class QDImageFormattedTest : public qdtest::TempHomeFileTest
{
protected:
    // APR comes up before each test of this fixture and goes down after it. Images held by a
    // QDPointer local to the test body are released before TearDown runs.
    void SetUp() override { qd_init_apr(); }
    void TearDown() override { qd_cleanup_apr(); }
};

TEST(QDImageFormatted, CodecFromExtension)
{
    struct Case
    {
        const char* mExtension;
        std::int8_t mCodec;
    };
    // The lookup is case-sensitive and takes no leading dot, so "JPG" and ".png" give 0 just as ""
    // does. Names can share a code: "texture" and "jp2" both give 2.
    for (const Case& c : {Case{"jpeg", 5}, Case{"texture", 2}, Case{"JPG", 0}, Case{"", 0}, Case{".png", 0},
                          Case{"png", 7}, Case{"mip", 6}, Case{"bmp", 3}, Case{"tga", 4}, Case{"jp2", 2}})
    {
        EXPECT_EQ(c.mCodec, QDImageBase::getCodecFromExtension(c.mExtension)) << c.mExtension;
    }
}

TEST(QDImageFormatted, CreateFromType)
{
    // These codes lie just outside the range 2 to 7 that yields an object; the result is null, not
    // an error.
    for (std::int8_t code : {0, 1, 8})
    {
        EXPECT_EQ(nullptr, QDImageFormatted::createFromType(code)) << int(code);
    }
    for (std::int8_t code = 2; code < 8; ++code)
    {
        QDPointer<QDImageFormatted> image = QDImageFormatted::createFromType(code);
        ASSERT_TRUE(image.notNull());
        EXPECT_EQ(code, image->getCodec());
        EXPECT_EQ(-1, image->getDiscardLevel());
    }
    // The static_cast below relies on this code producing a QDImageJPEG.
    QDPointer<QDImageFormatted> jpeg = QDImageFormatted::createFromType(IMAGE_CODEC_JPEG);
    EXPECT_EQ(75, static_cast<QDImageJPEG*>(jpeg.get())->getEncodeQuality());
}

TEST(QDImageFormatted, DataSizesPerLevel)
{
    QDPointer<QDImageTGA> image = new QDImageTGA();
    image->setSize(256, 128, 3);
    // Each level halves both sides: 256x128 at level 2 is 64x32, times 3 components is 6144. At
    // level 10 the sides stop at 1, leaving 3 bytes.
    EXPECT_EQ(6144, image->calcDataSize(2));
    EXPECT_EQ(3, image->calcDataSize(10));
    image->setSize(256, 256, 4);
    // The answer is the lowest level that fits the byte count. Level 0 needs 262144 and level 1
    // needs 65536, so 70000 gives 1; level 8 is one pixel of 4 bytes, so 3 bytes fit nothing and
    // give -1.
    EXPECT_EQ(0, image->calcDiscardLevelBytes(262144));
    EXPECT_EQ(1, image->calcDiscardLevelBytes(70000));
    EXPECT_EQ(8, image->calcDiscardLevelBytes(4));
    EXPECT_EQ(-1, image->calcDiscardLevelBytes(3));
}

TEST(QDImageFormatted, CopySetAndAppendData)
{
    QDPointer<QDImageTGA> image = new QDImageTGA();
    const std::int32_t memory = QDImageFormatted::sGlobalFormattedMemory;
    auto* first = static_cast<std::uint8_t*>(std::malloc(10));
    std::memset(first, 1, 10);
    // With no data yet, the image adopts the block itself. The test frees neither malloc block,
    // since appendData takes them over.
    image->appendData(first, 10);
    EXPECT_EQ(first, image->getData());
    auto* more = static_cast<std::uint8_t*>(std::malloc(5));
    std::memset(more, 2, 5);
    image->appendData(more, 5);
    ASSERT_EQ(15, image->getDataSize());
    EXPECT_EQ(1, image->getData()[9]);
    EXPECT_EQ(2, image->getData()[10]);
    EXPECT_EQ(memory + 15, QDImageFormatted::sGlobalFormattedMemory);
    std::uint8_t* held = image->getData();
    // Handing back the buffer already held must not free it first, or the image would keep a
    // dangling pointer.
    image->setData(held, 15);
    EXPECT_EQ(held, image->getData());
    const std::uint8_t bytes[3] = {7, 8, 9};
    EXPECT_TRUE(image->copyData(bytes, 3));
    EXPECT_EQ(3, image->getDataSize());
    EXPECT_EQ(9, image->getData()[2]);
    image->deleteData();
    EXPECT_EQ(memory, QDImageFormatted::sGlobalFormattedMemory);
}

TEST_F(QDImageFormattedTest, LoadAndSaveReportErrors)
{
    QDPointer<QDImageTGA> image = new QDImageTGA();
    const std::string missing = path("missing.tga");
    EXPECT_FALSE(image->load(missing));
    EXPECT_EQ("Unable to open file for reading FILE: " + missing, QDImage::getLastError());
    writeFile("empty.tga", "");
    EXPECT_FALSE(image->load(path("empty.tga")));
    EXPECT_EQ("File is empty FILE: " + path("empty.tga"), QDImage::getLastError());

    // An uncompressed 1x1 grey TGA, followed by bytes a short load skips.
    std::string tga("\0\0\3\0\0\0\0\0\0\0\0\0\1\0\1\0\x08\0\x7f", 19);
    // The file has 1019 bytes, but the limit of 19 covers just the 18-byte header and one pixel.
    writeFile("grey.tga", tga + std::string(1000, 'x'));
    EXPECT_TRUE(image->load(path("grey.tga"), 19));
    EXPECT_EQ(19, image->getDataSize());
    // A successful load also resets the text left by the failures above.
    EXPECT_EQ("No Error", QDImage::getLastError());

    EXPECT_TRUE(image->save(path("copy.tga")));
    EXPECT_EQ(tga, readFile("copy.tga"));
    EXPECT_FALSE(image->save(path("no/such/dir/x.tga")));
    EXPECT_EQ("Unable to open file for writing FILE: " + path("no/such/dir/x.tga"), QDImage::getLastError());
}

} // namespace

namespace
{

// A codec code past the table, as only a faulty subclass could make.
class BadCodec : public QDImageFormatted
{
public:
    BadCodec() : QDImageFormatted(9) {}
    std::string getExtension() const override { return "bad"; }
    bool updateData() override { return false; }
    bool decode(QDImageRaw*, float) override { return false; }
    bool encode(const QDImageRaw*, float) override { return false; }
};

TEST(QDImageFormattedDeathTest, SanityCheckOfCodec)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXPECT_DEATH matches what the child process writes to stderr, so fatal reports are sent
    // there first. The expected text runs the fields together without separators.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QDPointer<BadCodec> image = new BadCodec();
            image->sanityCheck();
        },
        "fatal: Failed QDImageFormatted::sanityCheck decoding 0decoded 0codec 9");
}

} // namespace
