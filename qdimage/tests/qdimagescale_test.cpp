/*
 * Checks how raw images are resampled, cropped and reduced to mips, mostly by exact values, so a
 * change in rounding shows up here. The column tables of QDScaleInfo are tested first, then
 * scaled(), which returns a new image, and scale(), which changes the image it is called on. An
 * unsupported component count makes these two return null or false, while mismatched images in
 * copyScaled and a bad channel count in generateMip end the process.
 */
#include "qderror.h"
#include "qdimage.h"
#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// The bytes must not outnumber width * height * components, since the copy is sized by the vector
// and not by the image.
QDPointer<QDImageRaw> makeImage(std::uint16_t width, std::uint16_t height, std::int8_t components,
                                const std::vector<std::uint8_t>& bytes)
{
    QDPointer<QDImageRaw> image = new QDImageRaw(width, height, components);
    std::memcpy(image->getData(), bytes.data(), bytes.size());
    return image;
}

TEST(QDScaleInfo, ColumnTables)
{
    const std::uint8_t src[4] = {};
    struct Case
    {
        std::uint32_t mSrc;
        std::uint32_t mDst;
        std::vector<std::int32_t> mOffsets;
        std::vector<std::int32_t> mWeights;
    };
    // When growing, a weight is the share of the next pixel in 256ths. For 2 to 4 the output
    // centres lie at -0.25, 0.25, 0.75 and 1.25 in the source, giving weights 64 and 192 in the
    // middle and 0 at the clamped ends. When shrinking, a weight packs two 16-bit values, and the
    // offsets advance by the two source pixels that form each output pixel.
    const Case cases[] = {
        {2, 4, {0, 0, 0, 1}, {0, 64, 192, 0}},
        {2, 5, {0, 0, 0, 0, 1}, {0, 25, 127, 230, 0}},
        {4, 2, {0, 2}, {(8193 << 16) | 8193, (8193 << 16) | 8193}},
    };
    for (const Case& c : cases)
    {
        QDScaleInfo info(src, c.mSrc, 1, c.mDst, 1, c.mSrc);
        for (std::uint32_t i = 0; i < c.mDst; ++i)
        {
            EXPECT_EQ(c.mOffsets[i], info.mColumnOffsets[i]) << c.mSrc << "->" << c.mDst << " at " << i;
            EXPECT_EQ(c.mWeights[i], info.mColumnWeights[i]) << c.mSrc << "->" << c.mDst << " at " << i;
        }
    }
}

TEST(QDImageScale, ResamplerValues)
{
    // The mean of 100 and 200 is 150, but the fixed-point weights truncate to 149.
    QDPointer<QDImageRaw> row = makeImage(4, 1, 1, {100, 200, 100, 200});
    QDPointer<QDImageRaw> shrunk = row->scaled(2, 1);
    ASSERT_TRUE(shrunk.notNull());
    EXPECT_EQ(149, shrunk->getData()[0]);
    EXPECT_EQ(149, shrunk->getData()[1]);

    QDPointer<QDImageRaw> square = makeImage(2, 2, 1, {0, 255, 255, 0});
    QDPointer<QDImageRaw> grown = square->scaled(4, 4);
    ASSERT_TRUE(grown.notNull());
    // Row 1 lies a quarter of the way to the second source row: 255 / 4 is 63. One column further
    // the shares of the two 255 pixels add up to 3/8, which gives 95.
    EXPECT_EQ(63, grown->getData()[4 + 0]);
    EXPECT_EQ(95, grown->getData()[4 + 1]);

    // Shrinking in both directions averages boxes.
    QDPointer<QDImageRaw> flat = makeImage(4, 4, 3, std::vector<std::uint8_t>(48, 90));
    QDPointer<QDImageRaw> tiny = flat->scaled(1, 1);
    EXPECT_NEAR(90, tiny->getData()[0], 1);
}

TEST(QDImageScale, ScaleInPlaceAndCrop)
{
    QDPointer<QDImageRaw> image = makeImage(2, 2, 1, {1, 2, 3, 4});
    std::uint8_t* before = image->getData();
    EXPECT_TRUE(image->scale(2, 2));
    EXPECT_EQ(before, image->getData());

    // A zero side returns true but leaves the image as it was.
    EXPECT_TRUE(image->scale(0, 5));
    EXPECT_EQ(2, image->getWidth());

    // With false as the last argument pixels are not resampled: they keep their row and column,
    // and the added space is filled with zeros.
    EXPECT_TRUE(image->scale(4, 3, false));
    const std::vector<std::uint8_t> expected{1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expected, std::vector<std::uint8_t>(image->getData(), image->getData() + 12));

    EXPECT_TRUE(image->scale(8, 6));
    EXPECT_EQ(8, image->getWidth());
    EXPECT_EQ(48, image->getDataSize());

    QDPointer<QDImageRaw> two = new QDImageRaw(2, 2, 2);
    EXPECT_FALSE(two->scale(4, 4));
    EXPECT_TRUE(two->scaled(4, 4).isNull());
}

TEST(QDImageScale, ScaledToSameSizeIsADistinctCopy)
{
    QDPointer<QDImageRaw> image = makeImage(2, 1, 3, {1, 2, 3, 4, 5, 6});
    QDPointer<QDImageRaw> copy = image->scaled(2, 1);
    EXPECT_NE(image.get(), copy.get());
    EXPECT_EQ(0, std::memcmp(image->getData(), copy->getData(), 6));
}

TEST(QDImageScale, PowerOfTwoRules)
{
    struct Case
    {
        std::int32_t mDim;
        std::int32_t mMax;
        std::int32_t mExpected;
    };
    // The nearer power wins, not the next one up: 300 goes down to 256 and 450 up to 512. The
    // midpoint 3 goes up to 4, and the maximum caps 100 at 4.
    for (const Case& c : {Case{300, 2048, 256}, Case{450, 2048, 512}, Case{3, 2048, 4}, Case{100, 4, 4}})
    {
        EXPECT_EQ(c.mExpected, QDImageRaw::biasedDimToPowerOfTwo(c.mDim, c.mMax)) << c.mDim << " " << c.mMax;
    }
    QDPointer<QDImageRaw> image = new QDImageRaw(5, 300, 3);
    // Expanding rounds up, so 300 becomes 512 here, although the biased rule above gives 256.
    EXPECT_TRUE(image->expandToPowerOfTwo(2048));
    EXPECT_EQ(8, image->getWidth());
    EXPECT_EQ(512, image->getHeight());
    QDPointer<QDImageRaw> wide = new QDImageRaw(1000, 4, 1);
    // The limit may be overshot when it is not a power of two: 1000 with limit 600 still gives
    // 1024.
    EXPECT_TRUE(wide->expandToPowerOfTwo(600));
    EXPECT_EQ(1024, wide->getWidth());
}

TEST(QDImageScale, GenerateMipAveragesBlocks)
{
    const std::uint8_t in[4] = {1, 2, 3, 5};
    std::uint8_t out[1] = {0};
    // The sizes are those of the output. The sum 11 over 4 pixels is 2.75, which truncates to 2.
    QDImageBase::generateMip(in, out, 1, 1, 1);
    EXPECT_EQ(2, out[0]);
}

TEST(QDImageScaleDeathTest, ProgrammingErrorsAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // This is called inside each death statement, because each one runs in its own child process.
    auto report = [] {
        qdtest::reportFatalOnStderr();
    };
    EXPECT_DEATH(
        {
            report();
            QDPointer<QDImageRaw> src = new QDImageRaw(2, 2, 3);
            QDPointer<QDImageRaw> dst = new QDImageRaw(4, 4, 4);
            dst->copyScaled(src.get());
        },
        "fatal: ASSERT \\(src->getComponents\\(\\) == dst->getComponents\\(\\)\\)");
    EXPECT_DEATH(
        {
            report();
            std::uint8_t data[4] = {};
            QDImageBase::generateMip(data, data, 1, 1, 5);
        },
        "fatal: generateMmip called with bad num channels");
}

} // namespace
