// Immediate-mode vertices per second and vertex-buffer upload MB/s through the
// renderer, each beside a plain GL loop doing the same work in the same run.
#include "qdrenderbench.h"
#include "qdvertexbuffer.h"

#include <vector>

namespace
{

constexpr int kQuads = 10000;

void BM_ImmediateModeQuads(benchmark::State& state)
{
    // When the helper reports that GL is not ready, the benchmark returns before its timed loop
    // and makes no GL calls.
    if (!qdBenchGLReady(state))
    {
        return;
    }
    for (auto _ : state)
    {
        gGL.begin(QDRender::QUADS);
        for (int i = 0; i < kQuads; ++i)
        {
            // Quads step along rows of 200: i = 450 lands at x = 50, y = 2. They are two units
            // wide but one unit apart, so neighbours overlap.
            float x = float(i % 200);
            float y = float(i / 200 % 200);
            // The green value wraps at 256, so quad 300 gets 44.
            gGL.color4ub(255, std::uint8_t(i), 0, 255);
            gGL.texCoord2f(0.f, 0.f);
            gGL.vertex2f(x, y);
            gGL.vertex2f(x, y + 2.f);
            gGL.vertex2f(x + 2.f, y + 2.f);
            gGL.vertex2f(x + 2.f, y);
        }
        gGL.end();
        gGL.flush();
        // Waits until GL has finished, so the time covers execution of the draws and not just
        // their submission.
        glFinish();
    }
    // Four vertices per quad make 40,000 per pass; kIsRate divides the total by the elapsed time.
    state.counters["vertices/s"] =
        benchmark::Counter(double(kQuads) * 4.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImmediateModeQuads)->Unit(benchmark::kMillisecond);

// The same quads written into client arrays and drawn 4096 vertices at a
// time with the same program: GL reached directly.
void BM_PlainGLQuads(benchmark::State& state)
{
    if (!qdBenchGLReady(state))
    {
        return;
    }
    // Pending renderer vertices are drawn first, and the matrices are brought up to date by hand
    // because the direct draws below do not pass through gGL.
    gGL.flush();
    gGL.syncMatrices();
    struct Vertex
    {
        float x, y, z;
    };
    std::vector<Vertex> positions(4096);
    std::vector<float> texcoords(4096 * 2, 0.f);
    std::vector<std::uint8_t> colors(4096 * 4);
    // With a buffer bound, the pointers given below would be taken as offsets into it instead of
    // addresses in client memory.
    QDVertexBuffer::unbind();
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(2);
    glEnableVertexAttribArray(6);
    // The addresses are handed over once, before the loop. They stay valid because the vectors are
    // not resized afterwards.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), positions.data());
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, texcoords.data());
    // GL_TRUE normalises the bytes, so 255 reaches the shader as 1.0.
    glVertexAttribPointer(6, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, colors.data());
    for (auto _ : state)
    {
        int count = 0;
        for (int i = 0; i < kQuads; ++i)
        {
            float x = float(i % 200);
            float y = float(i / 200 % 200);
            const Vertex quad[4] = {
                {x, y, 0.f}, {x, y + 2.f, 0.f}, {x + 2.f, y + 2.f, 0.f}, {x + 2.f, y, 0.f}};
            for (const Vertex& v : quad)
            {
                positions[std::size_t(count)] = v;
                std::uint8_t* c = &colors[std::size_t(count) * 4];
                c[0] = 255;
                c[1] = std::uint8_t(i);
                c[2] = 0;
                c[3] = 255;
                ++count;
            }
            // 4,096 is a multiple of four, so a full batch ends on a quad boundary. Refilling the
            // arrays straight after the draw is fine because glDrawArrays has read client memory
            // by the time it returns.
            if (count == 4096)
            {
                glDrawArrays(GL_QUADS, 0, count);
                count = 0;
            }
        }
        // 40,000 vertices make nine full batches and leave 3,136 for this last draw.
        if (count)
        {
            glDrawArrays(GL_QUADS, 0, count);
        }
        glFinish();
    }
    // The arrays must be disabled before the vectors go away, or a later draw could read freed
    // memory.
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(2);
    glDisableVertexAttribArray(6);
    state.counters["vertices/s"] =
        benchmark::Counter(double(kQuads) * 4.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainGLQuads)->Unit(benchmark::kMillisecond);

constexpr int kBufferVertices = 65536;

// Positions and colours written through striders into a buffer of the given
// usage and handed over by its flush.
void stridedUpload(benchmark::State& state, GLenum usage)
{
    if (!qdBenchGLReady(state))
    {
        return;
    }
    QDPointer<QDVertexBuffer> buffer =
        new QDVertexBuffer(QDVertexBuffer::MAP_VERTEX | QDVertexBuffer::MAP_COLOR, usage);
    buffer->allocateBuffer(kBufferVertices, 0, true);
    std::int64_t bytes = 0;
    for (auto _ : state)
    {
        // Fetched again in each pass, since the flush at the end of the previous one handed over
        // what was written through the old striders.
        QDStrider<QDVector3> positions;
        QDStrider<QDColor4U> colors;
        if (!buffer->getVertexStrider(positions) || !buffer->getColorStrider(colors))
        {
            // Marks the run as failed. The break is still needed, because SkipWithError does not
            // leave the loop by itself.
            state.SkipWithError("mapping refused");
            break;
        }
        for (int i = 0; i < kBufferVertices; ++i)
        {
            positions[std::size_t(i)] = QDVector3(float(i), 1.f, 2.f);
            colors[std::size_t(i)] = QDColor4U(std::uint8_t(i), 0, 0, 255);
        }
        buffer->flush();
        glFinish();
        // Positions count as 16 bytes, room for four floats, and colours as 4, giving 1,310,720
        // bytes per pass. The plain GL upload uses the same sum.
        bytes += std::int64_t(kBufferVertices) * (16 + 4);
    }
    state.SetBytesProcessed(bytes);
}

// A stream buffer, uploaded from its client-side copy.
void BM_VertexBufferUpload(benchmark::State& state)
{
    stridedUpload(state, GL_STREAM_DRAW);
}
BENCHMARK(BM_VertexBufferUpload)->Unit(benchmark::kMillisecond);

// A dynamic buffer that is never drawn, so it stays mappable: the striders
// write into the GL mapping and the flush hands over the written ranges.
void BM_VertexBufferMappedUpload(benchmark::State& state)
{
    stridedUpload(state, GL_DYNAMIC_DRAW);
}
BENCHMARK(BM_VertexBufferMappedUpload)->Unit(benchmark::kMillisecond);

// The same bytes written into memory and handed over with glBufferSubData.
void BM_PlainGLBufferUpload(benchmark::State& state)
{
    if (!qdBenchGLReady(state))
    {
        return;
    }
    QDVertexBuffer::unbind();
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    const std::size_t size = std::size_t(kBufferVertices) * (16 + 4);
    // The null pointer only reserves storage; the contents arrive through glBufferSubData in the
    // loop.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size), nullptr, GL_STREAM_DRAW);
    std::vector<std::uint8_t> data(size);
    std::int64_t bytes = 0;
    for (auto _ : state)
    {
        float* positions = reinterpret_cast<float*>(data.data());
        // Colours follow the whole block of positions, at byte 1,048,576, instead of being
        // interleaved with them.
        std::uint8_t* colors = data.data() + std::size_t(kBufferVertices) * 16;
        for (int i = 0; i < kBufferVertices; ++i)
        {
            // Four floats per position, of which three are written. The fourth keeps the zero the
            // vector was created with.
            positions[i * 4 + 0] = float(i);
            positions[i * 4 + 1] = 1.f;
            positions[i * 4 + 2] = 2.f;
            colors[i * 4 + 0] = std::uint8_t(i);
            colors[i * 4 + 1] = 0;
            colors[i * 4 + 2] = 0;
            colors[i * 4 + 3] = 255;
        }
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(size), data.data());
        glFinish();
        bytes += std::int64_t(size);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &name);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PlainGLBufferUpload)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
