/*
 * Checks the base image classes through their in-memory behaviour: buffers, counters, pixel
 * operations and the error text. Tests build small images from literal bytes with makeImage, call
 * one operation, and compare the whole buffer through bytesOf, so that stray writes inside the
 * buffer show up as well as wrong values. The last error, the byte range settings and the raw
 * image counters are static and shared by the tests, so a test either sets them again or compares
 * against values read at its start. Log messages are checked through a capture object that must
 * exist before the call that logs.
 */
#include "qdimage.h"

#include "qdcolor4u.h"
#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Copies the bytes into a new image. There must be exactly width * height * components of them:
// the copy takes its length from the vector, while the buffer is sized from the dimensions.
QDPointer<QDImageRaw> makeImage(std::uint16_t width, std::uint16_t height, std::int8_t components,
                                const std::vector<std::uint8_t>& bytes)
{
    QDPointer<QDImageRaw> image = new QDImageRaw(width, height, components);
    EXPECT_EQ(bytes.size(), std::size_t(image->getDataSize()));
    std::memcpy(image->getData(), bytes.data(), bytes.size());
    return image;
}

// Returns a copy of getDataSize() bytes, so a comparison covers the size as well as the content,
// and the result outlives later changes to the image.
std::vector<std::uint8_t> bytesOf(const QDImageRaw* image)
{
    return std::vector<std::uint8_t>(image->getData(), image->getData() + image->getDataSize());
}

TEST(QDImageLastError, NoErrorUntilSetAndLockOptional)
{
    // An empty text is what makes getLastError answer "No Error"; it is set here because an
    // earlier test may have left another one.
    QDImage::setLastError("");
    EXPECT_EQ("No Error", QDImage::getLastError());
    QDImage::setLastError("broken");
    EXPECT_EQ("broken", QDImage::getLastError());
    // Setting the error worked before initClass; it has to work in the same way between initClass
    // and cleanupClass.
    QDImage::initClass(true, 80);
    EXPECT_TRUE(QDImage::sUseNewByteRange);
    EXPECT_EQ(80, QDImage::sMinimalReverseByteRangePercent);
    QDImage::setLastError("locked");
    EXPECT_EQ("locked", QDImage::getLastError());
    QDImage::cleanupClass();
    // The byte range settings are static, so a second pair of calls sets them to false and 75
    // instead of leaving true and 80 to later tests.
    QDImage::initClass(false, 75);
    QDImage::cleanupClass();
    QDImage::setLastError("");
}

TEST(QDImageRaw, AllocationLimitsAndFailureState)
{
    qdtest::LogCapture log;
    QDPointer<QDImageRaw> empty = new QDImageRaw();
    // With a size of -1 the complaint is about the dimensions, which are still 0x0x0, and the
    // image is marked invalid.
    EXPECT_EQ(nullptr, empty->allocateData(-1));
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN, "QDImageBase::allocateData called with bad dimensions: 0x0x0"));
    EXPECT_TRUE(empty->isBufferInvalid());

    QDPointer<QDImageRaw> image = new QDImageRaw(4, 4, 3);
    ASSERT_FALSE(image->isBufferInvalid());
    // The size is 2^28 + 1 bytes. The refusal also costs the image its former 4x4 size: width and
    // height drop to 0, while the 3 components stay.
    EXPECT_EQ(nullptr, image->allocateData(268435457));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "QDImageBase::allocateData: bad size: 268435457"));
    EXPECT_EQ(0, image->getWidth());
    EXPECT_EQ(0, image->getHeight());
    EXPECT_EQ(3, image->getComponents());
    // Cleared so that the next message can only come from getData, which warns and returns null on
    // an invalid buffer.
    log.clear();
    EXPECT_EQ(nullptr, image->getData());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Bad memory allocation for the image buffer!"));

    // The same size passes once oversize is allowed, now with an info message in place of the
    // warning. The buffer is a real one of over 256 MiB, hence the prompt deleteData.
    image->setAllowOversize(true);
    log.clear();
    std::uint8_t* big = image->allocateData(268435457);
    EXPECT_NE(nullptr, big);
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "Oversize: 268435457"));
    image->deleteData();
}

TEST(QDImageRaw, CountersFollowBuffers)
{
    // Other images may be alive, so the expectations are relative to these starting values.
    const std::int32_t images = QDImageRaw::sRawImageCount;
    const std::int32_t memory = QDImageRaw::sGlobalRawMemory;
    {
        QDPointer<QDImageRaw> image = new QDImageRaw(4, 2, 3);
        EXPECT_EQ(images + 1, QDImageRaw::sRawImageCount);
        EXPECT_EQ(memory + 24, QDImageRaw::sGlobalRawMemory);
        std::uint8_t* same = image->getData();
        // 4 * 2 * 3 is 24 bytes, the size already held: the same buffer comes back and is not
        // counted twice.
        EXPECT_EQ(same, image->allocateData(24));
        EXPECT_EQ(memory + 24, QDImageRaw::sGlobalRawMemory);
        image->reallocateData(10);
        EXPECT_EQ(memory + 10, QDImageRaw::sGlobalRawMemory);
        image->deleteData();
        EXPECT_EQ(memory, QDImageRaw::sGlobalRawMemory);

        auto* owned = static_cast<std::uint8_t*>(std::malloc(12));
        // The last argument makes the image take over the pointer without a copy. Such a buffer is
        // not added to the global memory count.
        QDPointer<QDImageRaw> adopted = new QDImageRaw(owned, 2, 2, 3, true);
        EXPECT_EQ(owned, adopted->getData());
        EXPECT_EQ(memory, QDImageRaw::sGlobalRawMemory);
        // releaseData lets go of the buffer without freeing it, so the test still owns it and has
        // to free it; the image is left with a width of 0.
        adopted->releaseData();
        std::free(owned);
        EXPECT_EQ(0, adopted->getWidth());
    }
    // Both images went out of scope with the block, so the counters must be back at their starting
    // values.
    EXPECT_EQ(images, QDImageRaw::sRawImageCount);
    EXPECT_EQ(memory, QDImageRaw::sGlobalRawMemory);
}

TEST(QDImageRaw, ReallocateKeepsLeadingBytes)
{
    QDPointer<QDImageRaw> image = makeImage(2, 1, 3, {1, 2, 3, 4, 5, 6});
    image->reallocateData(4);
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3, 4}), bytesOf(image.get()));
}

TEST(QDImageRaw, ClearFlipAndSubImage)
{
    QDPointer<QDImageRaw> rgb = new QDImageRaw(2, 1, 3);
    rgb->clear(10, 20, 30, 40);
    EXPECT_EQ((std::vector<std::uint8_t>{10, 20, 30, 10, 20, 30}), bytesOf(rgb.get()));
    QDPointer<QDImageRaw> grey = new QDImageRaw(3, 1, 1);
    // A grey image takes only the first of the four values; the RGB image above takes the first
    // three.
    grey->clear(10, 20, 30, 40);
    EXPECT_EQ((std::vector<std::uint8_t>{10, 10, 10}), bytesOf(grey.get()));

    QDPointer<QDImageRaw> rows = makeImage(1, 3, 1, {1, 2, 3});
    rows->verticalFlip();
    EXPECT_EQ((std::vector<std::uint8_t>{3, 2, 1}), bytesOf(rows.get()));
    QDPointer<QDImageRaw> single = makeImage(2, 1, 1, {1, 2});
    single->verticalFlip();
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2}), bytesOf(single.get()));

    QDPointer<QDImageRaw> target = makeImage(3, 3, 1, std::vector<std::uint8_t>(9, 0));
    const std::uint8_t patch[] = {1, 2, 3, 4};
    // The stride of 0 means tightly packed rows, here 2 bytes each. The final true reverses the
    // row order: 3, 4 lands in row 1 and 1, 2 in row 2.
    EXPECT_TRUE(target->setSubImage(1, 1, 2, 2, patch, 0, true));
    EXPECT_EQ((std::vector<std::uint8_t>{0, 0, 0, 0, 3, 4, 0, 1, 2}), bytesOf(target.get()));
    // An empty area counts as success with nothing to do. A null source is refused, and so is a
    // 2x2 patch at (2, 2), which would reach column and row 4 of a 3x3 image.
    EXPECT_TRUE(target->setSubImage(0, 0, 1, 0, patch));
    EXPECT_FALSE(target->setSubImage(0, 0, 1, 1, nullptr));
    EXPECT_FALSE(target->setSubImage(2, 2, 2, 2, patch));
}

TEST(QDImageRaw, CompositeBlendsByAlpha)
{
    QDPointer<QDImageRaw> dst = makeImage(3, 1, 3, {200, 200, 200, 200, 200, 200, 200, 200, 200});
    // The three alphas cover a mix, no effect and full replacement. For 128 the sum is 100 * 128 /
    // 255 + 200 * 127 / 255, about 149.8, which rounds to 150.
    QDPointer<QDImageRaw> src = makeImage(3, 1, 4, {100, 100, 100, 128, 9, 9, 9, 0, 7, 8, 9, 255});
    dst->composite(src.get());
    EXPECT_EQ((std::vector<std::uint8_t>{150, 150, 150, 200, 200, 200, 7, 8, 9}), bytesOf(dst.get()));

    QDPointer<QDImageRaw> four = makeImage(1, 1, 4, {1, 2, 3, 4});
    // A target with four components is left as it was.
    four->composite(src.get());
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3, 4}), bytesOf(four.get()));

    qdtest::LogCapture log;
    dst->composite(nullptr);
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN, "QDImageRaw::composite: Source: Null pointer; Destination: OK."));
}

TEST(QDImageRaw, CompositeScaledBlendsResampledSource)
{
    QDPointer<QDImageRaw> dst = makeImage(1, 1, 3, {0, 0, 0});
    // The source is twice the size of the target in both directions, which takes the scaling path.
    // Opaque white must stay exactly 255 through resampling and blending.
    QDPointer<QDImageRaw> src = makeImage(2, 2, 4,
                                          std::vector<std::uint8_t>{255, 255, 255, 255, 255, 255, 255, 255,
                                                                    255, 255, 255, 255, 255, 255, 255, 255});
    dst->composite(src.get());
    EXPECT_EQ((std::vector<std::uint8_t>{255, 255, 255}), bytesOf(dst.get()));
}

TEST(QDImageRaw, CopyConvertsComponentsAndMask)
{
    QDPointer<QDImageRaw> rgb = makeImage(2, 1, 3, {1, 2, 3, 4, 5, 6});
    QDPointer<QDImageRaw> rgba = new QDImageRaw(2, 1, 4);
    // Going from three to four components fills alpha with 255; going back drops it, so the round
    // trip returns the first bytes.
    rgba->copy(rgb.get());
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}), bytesOf(rgba.get()));
    QDPointer<QDImageRaw> back = new QDImageRaw(2, 1, 3);
    back->copy(rgba.get());
    EXPECT_EQ(bytesOf(rgb.get()), bytesOf(back.get()));

    QDPointer<QDImageRaw> wide = new QDImageRaw(4, 1, 4);
    // Different widths make copy rescale while it converts. Only the first pixel is compared, as
    // its value does not depend on how the pixels between are interpolated.
    wide->copy(rgb.get());
    EXPECT_EQ(255, wide->getData()[3]);
    EXPECT_EQ(1, wide->getData()[0]);
    QDPointer<QDImageRaw> wide_rgb = new QDImageRaw(4, 1, 3);
    wide_rgb->copy(rgba.get());
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3}),
              std::vector<std::uint8_t>(wide_rgb->getData(), wide_rgb->getData() + 3));

    QDPointer<QDImageRaw> mask = makeImage(2, 1, 1, {7, 9});
    QDPointer<QDImageRaw> filled = new QDImageRaw(2, 1, 4);
    // Red, green and blue come from the colour and alpha from the mask; the colour's own alpha of
    // 40 is not used.
    filled->copyUnscaledAlphaMask(mask.get(), QDColor4U(10, 20, 30, 40));
    EXPECT_EQ((std::vector<std::uint8_t>{10, 20, 30, 7, 10, 20, 30, 9}), bytesOf(filled.get()));
}

TEST(QDImageRaw, DuplicateCopiesOnlyWhenShared)
{
    QDPointer<QDImageRaw> image = makeImage(1, 1, 1, {5});
    // The pointer returned here dies with the statement, so the image has a single owner again
    // before second is made. With two owners duplicate must return a separate object with equal
    // bytes.
    EXPECT_EQ(image.get(), image->duplicate().get());
    QDPointer<QDImageRaw> second = image;
    QDPointer<QDImageRaw> copy = image->duplicate();
    EXPECT_NE(image.get(), copy.get());
    EXPECT_EQ(bytesOf(image.get()), bytesOf(copy.get()));
}

TEST(QDImageRawDeathTest, SanityCheckFailureIsFatal)
{
    // This style runs the death test in a freshly started process instead of continuing from a
    // fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // setSize alone allocates nothing, so the data size is 0 where 4096 * 4 * 3 is needed. The
    // pattern stops at "data" because a value that changes from run to run may follow.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QDPointer<QDImageRaw> image = new QDImageRaw();
            image->setSize(4096, 4, 3);
            image->sanityCheck();
        },
        "fatal: Failed QDImageBase::sanityCheck width 4096height 4datasize 0components 3data");
}

} // namespace
