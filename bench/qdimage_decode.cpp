/*
 * Builds one synthetic picture, encodes it once per format with the codec classes, then times
 * decoding those bytes through the codec and through the plain library. The encoded bytes sit in
 * function-local statics, so both benchmarks of a format read identical input and the encoding
 * stays outside the timed loops. Every pass decodes the full picture again into storage that
 * outlives the loop.
 */
#include <benchmark/benchmark.h>

#include "qdimagejpeg.h"
#include "qdimagepng.h"

#include <csetjmp>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>
#include <png.h>

// PNG and JPEG decoding of a 1024x1024 RGB picture through the image codecs,
// beside libpng and libjpeg called directly on the same bytes. Throughput is
// counted in decoded (raw) bytes.

namespace
{

// The fixed seed gives the same pixels on every run. The first two channels can wrap: at x = 1023
// the gradient is 255, and noise of 15 makes 270, stored as 14. The third has no noise and peaks
// at 1023 / 8 = 127.
QDPointer<QDImageRaw> picture()
{
    QDPointer<QDImageRaw> raw = new QDImageRaw(1024, 1024, 3);
    std::mt19937 random(17);
    std::uint8_t* p = raw->getData();
    for (int y = 0; y < 1024; ++y)
    {
        for (int x = 0; x < 1024; ++x)
        {
            const int noise = int(random() % 16);
            *p++ = std::uint8_t((x / 4 + noise) & 0xff);
            *p++ = std::uint8_t((y / 4 + noise) & 0xff);
            *p++ = std::uint8_t(((x ^ y) / 8) & 0xff);
        }
    }
    return raw;
}

// Returns a copy of the encoded bytes, because the codec that holds them is let go by the caller's
// QDPointer right afterwards.
template <class Codec> std::vector<std::uint8_t> encodedWith(Codec* codec)
{
    QDPointer<QDImageRaw> raw = picture();
    codec->encode(raw.get(), 0.f);
    return std::vector<std::uint8_t>(codec->getData(), codec->getData() + codec->getDataSize());
}

const std::vector<std::uint8_t>& pngBytes()
{
    static const std::vector<std::uint8_t> bytes = []
    {
        QDPointer<QDImagePNG> png = new QDImagePNG();
        return encodedWith(png.get());
    }();
    return bytes;
}

const std::vector<std::uint8_t>& jpegBytes()
{
    static const std::vector<std::uint8_t> bytes = []
    {
        QDPointer<QDImageJPEG> jpeg = new QDImageJPEG(85);
        return encodedWith(jpeg.get());
    }();
    return bytes;
}

template <class Codec>
void decodeThroughCodec(benchmark::State& state, Codec* codec, const std::vector<std::uint8_t>& bytes)
{
    codec->copyData(bytes.data(), std::int32_t(bytes.size()));
    codec->updateData();
    QDPointer<QDImageRaw> raw = new QDImageRaw();
    for (auto _ : state)
    {
        codec->decode(raw.get(), 0.f);
        benchmark::DoNotOptimize(raw->getData());
    }
    // The size is read after the loop, since raw starts without a picture and gets its dimensions
    // from the decode.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * raw->getDataSize());
}

void BM_PNGDecodeCodec(benchmark::State& state)
{
    QDPointer<QDImagePNG> png = new QDImagePNG();
    decodeThroughCodec(state, png.get(), pngBytes());
}
BENCHMARK(BM_PNGDecodeCodec)->Unit(benchmark::kMillisecond);

void BM_PNGDecodeLibpng(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = pngBytes();
    std::vector<std::uint8_t> out(1024 * 1024 * 3);
    for (auto _ : state)
    {
        png_image image;
        // libpng needs the struct zeroed and the version set before the read begins.
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
        image.format = PNG_FORMAT_RGB;
        // The format has to be chosen between begin and finish. A row stride of 0 means tightly
        // packed rows, here 1024 * 3 = 3072 bytes, which is what out is sized for.
        png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(out.size()));
}
BENCHMARK(BM_PNGDecodeLibpng)->Unit(benchmark::kMillisecond);

void BM_JPEGDecodeCodec(benchmark::State& state)
{
    QDPointer<QDImageJPEG> jpeg = new QDImageJPEG(85);
    decodeThroughCodec(state, jpeg.get(), jpegBytes());
}
BENCHMARK(BM_JPEGDecodeCodec)->Unit(benchmark::kMillisecond);

void BM_JPEGDecodeLibjpeg(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = jpegBytes();
    std::vector<std::uint8_t> out(1024 * 1024 * 3);
    for (auto _ : state)
    {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr jerr;
        // The error manager goes in first, because jpeg_create_decompress already reports its
        // errors through it.
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
        jpeg_read_header(&cinfo, TRUE);
        // jpeg_read_header fills in a default output colour space, so this choice must follow it
        // and precede jpeg_start_decompress.
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height)
        {
            // jpeg_read_scanlines advances output_scanline, which both moves the row and ends the
            // loop. Scanline 2 lands at byte 2 * 1024 * 3 = 6144.
            JSAMPROW row = out.data() + std::size_t(cinfo.output_scanline) * cinfo.output_width * 3;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(out.size()));
}
BENCHMARK(BM_JPEGDecodeLibjpeg)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
