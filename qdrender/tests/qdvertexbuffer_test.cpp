#include "qdvertexbuffer.h"
#include "qdrender.h"
#include "qdrendertestsupport.h"

#include "qdlogcapture.h"

#include <gtest/gtest.h>

using qdtest::rgba;

TEST(QDVertexBufferLayout, OffsetsAndSizes)
{
    struct Case
    {
        std::uint32_t mask;
        std::int32_t count;
        std::int32_t size;
        std::int32_t texcoordOffset;
        std::int32_t colorOffset;
        std::int32_t vertexSize;
    } cases[] = {
        {QDVertexBuffer::MAP_VERTEX | QDVertexBuffer::MAP_TEXCOORD0, 3, 96, 48, 0, 24},
        {QDVertexBuffer::MAP_VERTEX | QDVertexBuffer::MAP_COLOR, 1, 48, 0, 16, 20},
        {0, 5, 16, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        std::int32_t offsets[QDVertexBuffer::TYPE_MAX] = {};
        EXPECT_EQ(QDVertexBuffer::calcOffsets(c.mask, offsets, c.count), c.size) << c.mask;
        EXPECT_EQ(offsets[QDVertexBuffer::TYPE_TEXCOORD0], c.texcoordOffset) << c.mask;
        EXPECT_EQ(offsets[QDVertexBuffer::TYPE_COLOR], c.colorOffset) << c.mask;
        EXPECT_EQ(offsets[QDVertexBuffer::TYPE_TEXTURE_INDEX], 12) << c.mask;
        EXPECT_EQ(QDVertexBuffer::calcVertexSize(c.mask), c.vertexSize) << c.mask;
    }
}

TEST(QDVertexBufferLayout, UsageRules)
{
    struct Case
    {
        bool enable, stream, prefer, noMapping;
        std::int32_t requested;
        bool vbo, mappable;
    } cases[] = {
        {true, true, false, false, GL_DYNAMIC_DRAW, true, true},
        {true, true, true, false, GL_DYNAMIC_DRAW, true, false},
        {true, false, false, false, GL_STREAM_DRAW, false, false},
        {false, true, false, false, GL_DYNAMIC_DRAW, false, false},
        {true, true, false, true, GL_STATIC_DRAW, true, false},
        {true, true, false, false, 0, false, false},
    };
    for (const Case& c : cases)
    {
        QDVertexBuffer::sEnableVBOs = c.enable;
        QDVertexBuffer::sUseStreamDraw = c.stream;
        QDVertexBuffer::sPreferStreamDraw = c.prefer;
        QDVertexBuffer::sDisableVBOMapping = c.noMapping;
        QDPointer<QDVertexBuffer> vb = new QDVertexBuffer(QDVertexBuffer::MAP_VERTEX, c.requested);
        EXPECT_EQ(vb->useVBOs(), c.vbo) << c.requested;
        EXPECT_EQ(vb->isMappable(), c.mappable) << c.requested;
    }
    QDVertexBuffer::sEnableVBOs = true;
    QDVertexBuffer::sUseStreamDraw = true;
    QDVertexBuffer::sPreferStreamDraw = false;
    QDVertexBuffer::sDisableVBOMapping = false;
}

using QDVertexBufferTest = QDRenderGLTest;

namespace
{

// A quad from (x0, y0) to (x1, y1) as two indexed triangles, coloured.
QDPointer<QDVertexBuffer> makeQuad(std::int32_t usage, float x0, float y0, float x1, float y1, QDColor4U color)
{
    QDPointer<QDVertexBuffer> vb =
        new QDVertexBuffer(QDVertexBuffer::MAP_VERTEX | QDVertexBuffer::MAP_TEXCOORD0 | QDVertexBuffer::MAP_COLOR,
                           usage);
    EXPECT_TRUE(vb->allocateBuffer(4, 6, true));
    QDStrider<QDVector3> pos;
    QDStrider<QDVector2> tc;
    QDStrider<QDColor4U> col;
    QDStrider<std::uint16_t> idx;
    EXPECT_TRUE(vb->getVertexStrider(pos));
    EXPECT_TRUE(vb->getTexCoord0Strider(tc));
    EXPECT_TRUE(vb->getColorStrider(col));
    EXPECT_TRUE(vb->getIndexStrider(idx));
    const float xs[4] = {x0, x1, x1, x0};
    const float ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i)
    {
        pos[i] = QDVector3(xs[i], ys[i], 0.f);
        tc[i] = QDVector2(0.f, 0.f);
        col[i] = color;
    }
    const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
    {
        idx[i] = indices[i];
    }
    vb->flush();
    return vb;
}

} // namespace

TEST_F(QDVertexBufferTest, DrawsFromBufferObjectsAndClientMemory)
{
    const std::uint32_t mask =
        QDVertexBuffer::MAP_VERTEX | QDVertexBuffer::MAP_TEXCOORD0 | QDVertexBuffer::MAP_COLOR;
    QDPointer<QDVertexBuffer> object = makeQuad(GL_DYNAMIC_DRAW, 10.f, 10.f, 50.f, 50.f, QDColor4U(255, 0, 0, 255));
    QDPointer<QDVertexBuffer> client = makeQuad(0, 60.f, 10.f, 100.f, 50.f, QDColor4U(0, 255, 0, 255));
    EXPECT_TRUE(object->useVBOs());
    EXPECT_FALSE(client->useVBOs());

    object->setBuffer(mask);
    std::uint32_t binds = QDVertexBuffer::sBindCount;
    std::uint32_t sets = QDVertexBuffer::sSetCount;
    object->setBuffer(mask);
    EXPECT_EQ(QDVertexBuffer::sBindCount, binds);
    EXPECT_EQ(QDVertexBuffer::sSetCount, sets);
    object->drawRange(QDRender::TRIANGLES, 0, 3, 6, 0);
    EXPECT_FALSE(object->isMappable());

    client->setBuffer(mask);
    client->draw(QDRender::TRIANGLES, 6, 0);
    QDVertexBuffer::unbind();
    EXPECT_EQ(QDVertexBuffer::sLastMask, 0u);

    EXPECT_EQ(pixel(30, 30), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixel(80, 30), rgba(0, 255, 0, 255));
    EXPECT_EQ(pixel(55, 30), rgba(0, 0, 0, 0));

    // Rewriting part of a stream buffer uploads just that range.
    QDStrider<QDColor4U> col;
    ASSERT_TRUE(object->getColorStrider(col, 2, 2));
    col[0] = QDColor4U(0, 0, 255, 255);
    col[1] = QDColor4U(0, 0, 255, 255);
    object->setBuffer(mask);
    object->draw(QDRender::TRIANGLES, 6, 0);
    QDVertexBuffer::unbind();
    // The top-right corner is now blue; the bottom-left still red.
    std::uint32_t corner = pixel(48, 48);
    EXPECT_GT(corner & 0x0000ff00u, 0x00008000u);
    EXPECT_GT(pixel(11, 11) >> 24, 0xc0u);
}

using QDVertexBufferDeathTest = QDRenderGLTest;

TEST_F(QDVertexBufferDeathTest, DrawRangesAreChecked)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto fatal = [] {
        QDError::setFatalFunction([](const std::string& m) { std::fprintf(stderr, "fatal: %s\n", m.c_str()); });
    };
    QDPointer<QDVertexBuffer> vb = makeQuad(0, 0.f, 0.f, 1.f, 1.f, QDColor4U(0, 0, 0, 255));
    vb->setBuffer(QDVertexBuffer::MAP_VERTEX);
    EXPECT_DEATH((fatal(), vb->drawRange(QDRender::TRIANGLES, 0, 4, 6, 0)), "Bad vertex buffer draw range: \\[0, 4\\] vs 4");
    EXPECT_DEATH((fatal(), vb->draw(QDRender::TRIANGLES, 6, 1)), "Bad index buffer draw range: \\[1, 7\\]");
    EXPECT_DEATH((fatal(), vb->draw(8, 3, 0)), "Invalid draw mode: 8");
    EXPECT_DEATH((fatal(), vb->allocateBuffer(70000, 0, true)), "Bad vertex buffer allocation: 70000 : 0");
    QDVertexBuffer::unbind();
}

TEST_F(QDVertexBufferTest, PoolsSeedFromMisses)
{
    EXPECT_EQ(wpo2(0), 0u);
    EXPECT_EQ(wpo2(3), 1u);
    EXPECT_EQ(wpo2(4), 2u);
    QDVBOPool pool(GL_STREAM_DRAW, GL_ARRAY_BUFFER);
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint8_t* copyA = pool.allocate(a, 4096);
    std::uint8_t* copyB = pool.allocate(b, 4096);
    EXPECT_NE(copyA, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(pool.getMissCount(2), 2u);
    std::uint32_t pooledBefore = QDVBOPool::sBytesPooled;
    pool.seed();
    EXPECT_EQ(pool.getFreeListSize(2), 2u);
    EXPECT_EQ(QDVBOPool::sBytesPooled - pooledBefore, 8192u);
    // A hit comes from stock and counts no miss.
    std::uint32_t c = 0;
    QDVBOPool::freeClientData(pool.allocate(c, 4096));
    EXPECT_EQ(pool.getMissCount(2), 2u);
    EXPECT_EQ(pool.getFreeListSize(2), 1u);
    pool.cleanup();
    EXPECT_EQ(pool.getFreeListSize(2), 0u);
    EXPECT_EQ(pool.getMissCount(2), 0u);
    EXPECT_EQ(QDVBOPool::sBytesPooled, pooledBefore);
    for (std::uint32_t name : {a, b, c})
    {
        pool.deleteBuffer(name);
    }
    QDVBOPool::freeClientData(copyA);
    QDVBOPool::freeClientData(copyB);

    // Mappable dynamic buffers have no client copy in the pool.
    QDVBOPool dynamic(GL_DYNAMIC_DRAW, GL_ARRAY_BUFFER);
    std::uint32_t d = 0;
    EXPECT_EQ(dynamic.allocate(d, 2048), nullptr);
    dynamic.deleteBuffer(d);
}
