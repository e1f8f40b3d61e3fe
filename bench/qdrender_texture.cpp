// Texture upload MB/s through the GL image classes beside plain glTexImage2D
// of the same bytes.
#include "qdimage.h"
#include "qdimagegl.h"
#include "qdrenderbench.h"

#include <vector>

namespace
{

void BM_ImageGLUpload(benchmark::State& state)
{
    if (!qdBenchGLReady(state))
    {
        return;
    }
    // The first argument is the edge length in pixels, the second switches mipmaps on when it is
    // not zero.
    const int size = int(state.range(0));
    const bool mips = state.range(1) != 0;
    QDPointer<QDImageRaw> raw = new QDImageRaw(std::uint16_t(size), std::uint16_t(size), 4);
    raw->clear(10, 20, 30, 255);
    QDPointer<QDImageGL> image = new QDImageGL(mips);
    std::int64_t bytes = 0;
    for (auto _ : state)
    {
        // The same image object is uploaded to again in each pass, so the loop measures repeated
        // creation from one source.
        image->createGLTexture(0, raw.get());
        glFinish();
        // Only the base level is counted, also when mipmaps are on: 1024 x 1024 x 4 is 4,194,304
        // bytes.
        bytes += std::int64_t(size) * size * 4;
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ImageGLUpload)->Args({512, 0})->Args({1024, 0})->Args({512, 1})->Unit(benchmark::kMillisecond);

// The alpha analysis and pick mask of an upload alone, without GL.
void BM_AlphaAndPickMaskScan(benchmark::State& state)
{
    const int size = int(state.range(0));
    std::vector<std::uint8_t> texels(std::size_t(size) * size * 4, 255);
    QDPointer<QDImageGL> image = new QDImageGL(false);
    // No texture is created here, so the format is filled in by hand. It must be set before the
    // offset and stride are calculated, since that call takes no arguments and the scan follows
    // it.
    image->mFormatPrimary = GL_RGBA;
    image->mFormatType = GL_UNSIGNED_BYTE;
    image->calcAlphaChannelOffsetAndStride();
    for (auto _ : state)
    {
        image->analyzeAlphaAndPickMask(texels.data(), size, size);
        benchmark::DoNotOptimize(image->mIsAlphaMask);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(texels.size()));
}
BENCHMARK(BM_AlphaAndPickMaskScan)->Arg(512)->Arg(1024);

void BM_PlainTexImage2D(benchmark::State& state)
{
    if (!qdBenchGLReady(state))
    {
        return;
    }
    const int size = int(state.range(0));
    std::vector<std::uint8_t> bytesIn(std::size_t(size) * size * 4, 10);
    GLuint name = 0;
    glGenTextures(1, &name);
    // Binding through the renderer's texture unit keeps its record of the bound texture in step
    // with GL.
    gGL.getTexUnit(0)->bindManual(QDTexUnit::TT_TEXTURE, name);
    std::int64_t bytes = 0;
    for (auto _ : state)
    {
        // Respecifies the same texture name in full on each pass, so the storage request is timed
        // along with the transfer.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytesIn.data());
        glFinish();
        bytes += std::int64_t(bytesIn.size());
    }
    // Unbound before deletion, so the unit does not go on recording a name that GL may hand out
    // again.
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
    glDeleteTextures(1, &name);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PlainTexImage2D)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
