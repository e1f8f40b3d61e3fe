/*
 * Encodes a generated texture once through the image layer and times decoding that codestream with
 * the layer and with OpenJPEG, at full size and with two resolution levels dropped. A third
 * benchmark times the layer's encoder. OpenJPEG reads from memory through three callbacks that
 * share a Reader, which carries the read position from call to call. The engine has to be
 * registered before the layer is used, which codestream() does for the decoding side.
 */
#include <benchmark/benchmark.h>

#include "qdimagej2ckdu.h"

#include <cstring>
#include <random>
#include <vector>

#include <openjpeg.h>

// JPEG 2000 decoding of one 1024x1024 RGB texture through the image layer,
// beside OpenJPEG called directly on the same codestream.

namespace
{

// A texture-like picture: smooth gradients with some fine noise.
QDPointer<QDImageRaw> texture()
{
    QDPointer<QDImageRaw> raw = new QDImageRaw(1024, 1024, 3);
    std::mt19937 random(11);
    std::uint8_t* p = raw->getData();
    for (int y = 0; y < 1024; ++y)
    {
        for (int x = 0; x < 1024; ++x)
        {
            // One noise value goes into all three channels. Sums over 255 wrap: 255 + 23 = 278 is
            // stored as 22.
            const int noise = int(random() % 24);
            *p++ = std::uint8_t((x / 4 + noise) & 0xff);
            *p++ = std::uint8_t((y / 4 + noise) & 0xff);
            *p++ = std::uint8_t(((x + y) / 8 + noise) & 0xff);
        }
    }
    return raw;
}

// The static initializer registers the engine and encodes on the first call only. Callers ask for
// the bytes before their timed loop, so neither step is measured.
const std::vector<std::uint8_t>& codestream()
{
    static const std::vector<std::uint8_t> bytes = []
    {
        QDImageJ2CKDU::registerEngine();
        QDPointer<QDImageRaw> raw = texture();
        QDPointer<QDImageJ2C> image = new QDImageJ2C();
        image->encode(raw.get(), 0.f);
        return std::vector<std::uint8_t>(image->getData(), image->getData() + image->getDataSize());
    }();
    return bytes;
}

void BM_J2CDecodeLayer(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = codestream();
    const std::int8_t discard = std::int8_t(state.range(0));
    QDPointer<QDImageJ2C> image = new QDImageJ2C();
    image->copyData(bytes.data(), std::int32_t(bytes.size()));
    image->updateData();
    QDPointer<QDImageRaw> raw = new QDImageRaw();
    for (auto _ : state)
    {
        // Set again before each decode, so that every pass asks for the same level whatever the
        // last decode left behind.
        image->setDiscardLevel(discard);
        image->decode(raw.get(), 0.f);
        benchmark::DoNotOptimize(raw->getData());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * raw->getDataSize());
    state.counters["codestream_bytes"] = double(bytes.size());
}
BENCHMARK(BM_J2CDecodeLayer)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// A view of the codestream that does not own it; the vector must outlive the stream. mPos must
// stay at or below mSize, because readBytes subtracts them as unsigned values.
struct Reader
{
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mPos;
};

// Hands over at most what is left. With 100,000 bytes and requests of 65,536, the calls return
// 65,536, then 34,464, then -1, which is how OpenJPEG is told that the stream has ended.
OPJ_SIZE_T readBytes(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* reader = static_cast<Reader*>(user);
    const std::size_t n = std::min<std::size_t>(count, reader->mSize - reader->mPos);
    if (n == 0)
    {
        return OPJ_SIZE_T(-1);
    }
    std::memcpy(buffer, reader->mData + reader->mPos, n);
    reader->mPos += n;
    return n;
}

OPJ_OFF_T skipBytes(OPJ_OFF_T count, void* user)
{
    auto* reader = static_cast<Reader*>(user);
    // The sum is signed and is capped at the end of the data: position 90 plus 20 in a stream of
    // 100 gives 100.
    reader->mPos =
        std::size_t(std::min<OPJ_OFF_T>(OPJ_OFF_T(reader->mPos) + count, OPJ_OFF_T(reader->mSize)));
    return count;
}

OPJ_BOOL seekBytes(OPJ_OFF_T position, void* user)
{
    static_cast<Reader*>(user)->mPos = std::size_t(position);
    return OPJ_TRUE;
}

void BM_J2CDecodeOpenJPEG(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = codestream();
    std::int64_t decoded = 0;
    for (auto _ : state)
    {
        Reader reader{bytes.data(), bytes.size(), 0};
        // OPJ_CODEC_J2K expects a bare codestream, without the JP2 file wrapper.
        opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        // Must follow the defaults call, which would overwrite it. Each level dropped halves both
        // sides, so 2 turns 1024x1024 into 256x256.
        parameters.cp_reduce = OPJ_UINT32(state.range(0));
        opj_setup_decoder(codec, &parameters);
        opj_stream_t* stream = opj_stream_create(64 * 1024, OPJ_TRUE);
        // The null free function leaves the Reader alone when the stream is destroyed, as it lives
        // on the stack.
        opj_stream_set_user_data(stream, &reader, nullptr);
        opj_stream_set_user_data_length(stream, bytes.size());
        opj_stream_set_read_function(stream, &readBytes);
        opj_stream_set_skip_function(stream, &skipBytes);
        opj_stream_set_seek_function(stream, &seekBytes);
        opj_image_t* image = nullptr;
        opj_read_header(stream, codec, &image);
        opj_decode(codec, stream, image);
        opj_end_decompress(codec, stream);
        // Uses the size after reduction and counts one byte per sample, although OpenJPEG stores
        // samples as 32-bit integers. Level 2 gives 256 * 256 * 3 = 196,608.
        decoded = std::int64_t(image->comps[0].w) * image->comps[0].h * image->numcomps;
        benchmark::DoNotOptimize(image->comps[0].data);
        opj_image_destroy(image);
        opj_stream_destroy(stream);
        opj_destroy_codec(codec);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * decoded);
}
BENCHMARK(BM_J2CDecodeOpenJPEG)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_J2CEncodeLayer(benchmark::State& state)
{
    // Registered here as well, because a benchmark filter can run this one without codestream()
    // ever being called.
    QDImageJ2CKDU::registerEngine();
    QDPointer<QDImageRaw> raw = texture();
    QDPointer<QDImageJ2C> image = new QDImageJ2C();
    for (auto _ : state)
    {
        image->encode(raw.get(), 0.f);
        benchmark::DoNotOptimize(image->getData());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * raw->getDataSize());
}
BENCHMARK(BM_J2CEncodeLayer)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
