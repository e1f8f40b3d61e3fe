/*
 * Feeds QDImageJPEG with streams that libjpeg writes in memory, some of them cut or patched
 * afterwards, and checks sizes, pixels and error text. writeWithLibjpeg makes the bytes, jpegOf
 * copies them into an image, updateData reads the header and decode fills a QDImageRaw. Raw images
 * hold the bottom row first, the reverse of the file. A true result from decode does not prove
 * success: damaged input also gives true, and only QDImage::getLastError() tells the difference.
 */
#include "qdimagejpeg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

namespace
{

using Bytes = std::vector<std::uint8_t>;

// A JPEG written by libjpeg itself; rows top first.
Bytes writeWithLibjpeg(int width, int height, int components, const Bytes& pixels, int quality = 95)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error manager must be in place before jpeg_create_compress, which can already report
    // errors through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer and size 0, libjpeg allocates the output with malloc and
    // enlarges it as needed. Both variables are final only after jpeg_finish_compress, and the
    // caller must free the buffer.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality comes after, since
    // the defaults would overwrite it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height)
    {
        // jpeg_write_scanlines advances next_scanline, which both selects the row and ends the
        // loop.
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + cinfo.next_scanline * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

QDPointer<QDImageJPEG> jpegOf(const Bytes& bytes)
{
    QDPointer<QDImageJPEG> image = new QDImageJPEG(75);
    image->copyData(bytes.data(), std::int32_t(bytes.size()));
    return image;
}

TEST(QDImageJPEG, GreyscaleDecodesToEqualChannelsTopRowLast)
{
    // The top 8 rows are 220 and the rest 40. The edge falls on a border between 8x8 JPEG blocks,
    // so each block is flat and the tolerance of 3 is enough.
    Bytes pixels(16 * 16, 40);
    std::fill(pixels.begin(), pixels.begin() + 16 * 8, 220);
    QDPointer<QDImageJPEG> image = jpegOf(writeWithLibjpeg(16, 16, 1, pixels));
    ASSERT_TRUE(image->updateData());
    EXPECT_EQ(16, image->getWidth());
    EXPECT_EQ(3, image->getComponents());
    QDPointer<QDImageRaw> raw = new QDImageRaw();
    EXPECT_TRUE(image->decode(raw.get(), 0.f));
    EXPECT_EQ("No Error", QDImage::getLastError());
    ASSERT_EQ(3, raw->getComponents());
    // Row 15 of the raw image, at byte 720, is the top row of the file.
    const std::uint8_t* last_row = raw->getData() + 15 * 16 * 3;
    EXPECT_NEAR(220, last_row[0], 3);
    EXPECT_EQ(last_row[0], last_row[1]);
    EXPECT_EQ(last_row[0], last_row[2]);
    EXPECT_NEAR(40, raw->getData()[0], 3);
}

TEST(QDImageJPEG, CutAndForeignData)
{
    Bytes pixels(64 * 64 * 3);
    // Noise compresses badly, so half of the stream still holds the whole header and the cut falls
    // in the pixel data. The fixed seed makes each run alike.
    std::mt19937 random(3);
    for (auto& b : pixels)
    {
        b = std::uint8_t(random());
    }
    Bytes file = writeWithLibjpeg(64, 64, 3, pixels);
    file.resize(file.size() / 2);
    QDPointer<QDImageJPEG> cut = jpegOf(file);
    QDPointer<QDImageRaw> raw = new QDImageRaw();
    // A cut stream still gives true and a full-size image; the error text is the only sign of the
    // loss.
    EXPECT_TRUE(cut->decode(raw.get(), 0.f));
    EXPECT_NE("No Error", QDImage::getLastError());
    EXPECT_EQ(64, raw->getWidth());

    QDPointer<QDImageJPEG> junk = jpegOf(Bytes{'G', 'I', 'F', '8'});
    EXPECT_FALSE(junk->updateData());
    EXPECT_EQ("Not a JPEG file: starts with 0x47 0x49", QDImage::getLastError());
    EXPECT_TRUE(junk->decode(raw.get(), 0.f));

    QDPointer<QDImageJPEG> empty = new QDImageJPEG(75);
    EXPECT_FALSE(empty->updateData());
    EXPECT_EQ("Uninitialized instance of QDImageJPEG", QDImage::getLastError());
}

TEST(QDImageJPEG, RecoverableCorruptionDecodesWithAWarning)
{
    Bytes file = writeWithLibjpeg(16, 16, 3, Bytes(16 * 16 * 3, 120));
    // Stray bytes between the first two markers: libjpeg warns and goes on.
    std::size_t second_marker = 2;
    while (file[second_marker] != 0xff)
    {
        ++second_marker;
    }
    // A segment's length is two bytes, high byte first, and counts itself but not the two marker
    // bytes. A first segment at offset 2 with length 16 therefore ends at 20, where the stray
    // bytes go.
    second_marker += 2 + ((file[second_marker + 2] << 8) | file[second_marker + 3]);
    file.insert(file.begin() + std::ptrdiff_t(second_marker), {0x01, 0x02, 0x03});
    QDPointer<QDImageJPEG> image = jpegOf(file);
    QDPointer<QDImageRaw> raw = new QDImageRaw();
    EXPECT_TRUE(image->decode(raw.get(), 0.f));
    EXPECT_EQ("Unable to decode JPEG image.", QDImage::getLastError());
    EXPECT_NEAR(120, raw->getData()[raw->getDataSize() - 1], 3);
}

TEST(QDImageJPEG, HugeHeaderIsRefusedWithoutAllocating)
{
    Bytes file = writeWithLibjpeg(8, 8, 3, Bytes(8 * 8 * 3, 9));
    // Both sides of the SOF0 frame header set to 65500.
    for (std::size_t i = 2; i + 9 < file.size(); ++i)
    {
        // In the SOF0 segment the marker, length and precision take five bytes, then come height
        // and width, high byte first. 65500 is the largest side libjpeg accepts, so the refusal
        // comes from sizing the raw image: three components would need about 12.9 billion bytes.
        if (file[i] == 0xff && file[i + 1] == 0xc0)
        {
            file[i + 5] = 0xff;
            file[i + 6] = 0xdc;
            file[i + 7] = 0xff;
            file[i + 8] = 0xdc;
            break;
        }
    }
    QDPointer<QDImageJPEG> image = jpegOf(file);
    QDPointer<QDImageRaw> raw = new QDImageRaw();
    EXPECT_TRUE(image->decode(raw.get(), 0.f));
    EXPECT_EQ("QDImageJPEG failed to resize image!", QDImage::getLastError());
}

TEST(QDImageJPEG, EncodeRoundTripAndGrowingBuffer)
{
    QDPointer<QDImageRaw> two = new QDImageRaw(2, 2, 2);
    QDPointer<QDImageJPEG> image = new QDImageJPEG(75);
    EXPECT_FALSE(image->encode(two.get(), 0.f));
    EXPECT_EQ("Unable to encode a JPEG image that doesn't have 1 or 3 components.", QDImage::getLastError());

    QDPointer<QDImageRaw> rgb = new QDImageRaw(16, 16, 3);
    rgb->clear(10, 10, 10);
    // Only the last raw row, the top of the picture, is bright, so a flip in just one direction of
    // the round trip would show. The limits 200 and 40 are loose because the edge lies inside a
    // JPEG block and blurs.
    std::memset(rgb->getData() + 15 * 16 * 3, 250, 16 * 3);
    ASSERT_TRUE(image->encode(rgb.get(), 0.f));
    EXPECT_EQ(0xff, image->getData()[0]);
    EXPECT_EQ(0xd8, image->getData()[1]);
    QDPointer<QDImageRaw> back = new QDImageRaw();
    ASSERT_TRUE(image->updateData());
    EXPECT_TRUE(image->decode(back.get(), 0.f));
    EXPECT_GT(back->getData()[15 * 16 * 3], 200);
    EXPECT_LT(back->getData()[0], 40);

    QDPointer<QDImageRaw> noise = new QDImageRaw(128, 128, 1);
    std::mt19937 random(5);
    for (std::int32_t i = 0; i < noise->getDataSize(); ++i)
    {
        noise->getData()[i] = std::uint8_t(random());
    }
    QDPointer<QDImageJPEG> best = new QDImageJPEG(100);
    ASSERT_TRUE(best->encode(noise.get(), 0.f));
    // At quality 100 the noise takes more than 17408 bytes, over 1024 more than the raw pixels. An
    // output buffer sized from the pixel count has to grow without losing what is already written.
    EXPECT_GT(best->getDataSize(), 128 * 128 + 1024);
    ASSERT_TRUE(best->updateData());
    EXPECT_EQ(128, best->getWidth());
}

} // namespace
