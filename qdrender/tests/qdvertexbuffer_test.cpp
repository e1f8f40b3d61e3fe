/*
 * Tests vertex buffers from the layout arithmetic up to drawn pixels. A buffer is allocated,
 * written through striders or maps, flushed, set with an attribute mask and then drawn; its
 * storage is a mapped GL buffer, a GL buffer fed from a client copy, or plain client memory.
 * Writes are recorded as regions so that a flush sends only what changed. Static switches and
 * counters are shared by all buffers, so tests restore the former and compare the latter as
 * differences. Misuse that is fatal is checked in child processes.
 */
#include "qdglslshader.h"
#include "qdrender.h"
#include "qdrendertestsupport.h"
#include "qdvertexbuffer.h"

#include "qdlogcapture.h"

#include <gtest/gtest.h>

using qdtest::rgba;

// Attributes lie in separate blocks, each rounded up to 16 bytes, with 16 bytes of slack at the
// end. Three vertices with texture coordinates take 3 x 16 = 48 for positions and 3 x 8 = 24,
// rounded to 32, which with the slack makes 96. No attributes at all still give 16.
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
        // Zeroed because calcOffsets leaves the entries of absent attributes alone, and the cases
        // expect 0 for them.
        std::int32_t offsets[QDVertexBuffer::TYPE_MAX] = {};
        EXPECT_EQ(QDVertexBuffer::calcOffsets(c.mask, offsets, c.count), c.size) << c.mask;
        EXPECT_EQ(offsets[QDVertexBuffer::TYPE_TEXCOORD0], c.texcoordOffset) << c.mask;
        EXPECT_EQ(offsets[QDVertexBuffer::TYPE_COLOR], c.colorOffset) << c.mask;
        // The texture index sits in the last 4 bytes of the 16 byte position, so its offset is 12
        // whatever the mask.
        EXPECT_EQ(offsets[QDVertexBuffer::TYPE_TEXTURE_INDEX], 12) << c.mask;
        EXPECT_EQ(QDVertexBuffer::calcVertexSize(c.mask), c.vertexSize) << c.mask;
    }
}

// The static switches can turn the requested usage into another one. Preferring stream draw makes
// a dynamic buffer unmappable, a stream request with stream draw disabled falls back to client
// memory, and usage 0 means client memory from the start.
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
        // Only constructed, never allocated, so this needs no GL context.
        QDPointer<QDVertexBuffer> vb = new QDVertexBuffer(QDVertexBuffer::MAP_VERTEX, c.requested);
        EXPECT_EQ(vb->useVBOs(), c.vbo) << c.requested;
        EXPECT_EQ(vb->isMappable(), c.mappable) << c.requested;
    }
    // The switches are global; the buffer tests that follow rely on these values.
    QDVertexBuffer::sEnableVBOs = true;
    QDVertexBuffer::sUseStreamDraw = true;
    QDVertexBuffer::sPreferStreamDraw = false;
    QDVertexBuffer::sDisableVBOMapping = false;
}

using QDVertexBufferTest = QDRenderGLTest;

namespace
{

// A quad from (x0, y0) to (x1, y1) as two indexed triangles, coloured.
QDPointer<QDVertexBuffer> makeQuad(std::int32_t usage, float x0, float y0, float x1, float y1,
                                   QDColor4U color)
{
    QDPointer<QDVertexBuffer> vb = new QDVertexBuffer(
        QDVertexBuffer::MAP_VERTEX | QDVertexBuffer::MAP_TEXCOORD0 | QDVertexBuffer::MAP_COLOR, usage);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns
    // a pointer.
    EXPECT_TRUE(vb->allocateBuffer(4, 6, true));
    QDStrider<QDVector3> pos;
    QDStrider<QDVector2> tc;
    QDStrider<QDColor4U> col;
    QDStrider<std::uint16_t> idx;
    EXPECT_TRUE(vb->getVertexStrider(pos));
    EXPECT_TRUE(vb->getTexCoord0Strider(tc));
    EXPECT_TRUE(vb->getColorStrider(col));
    EXPECT_TRUE(vb->getIndexStrider(idx));
    // The corners run anticlockwise from (x0, y0), so vertices 2 and 3 are the top edge.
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
    // Ends the writing by unmapping or uploading. The striders must not be used after this.
    vb->flush();
    return vb;
}

} // namespace

// Draws the same kind of quad from the three sorts of storage and expects the same result from
// each, then changes part of the stream buffer and draws it again.
TEST_F(QDVertexBufferTest, DrawsFromMappedCopiedAndClientBuffers)
{
    const std::uint32_t mask =
        QDVertexBuffer::MAP_VERTEX | QDVertexBuffer::MAP_TEXCOORD0 | QDVertexBuffer::MAP_COLOR;
    const std::int32_t mappedBefore = QDVertexBuffer::sMappedCount;
    QDPointer<QDVertexBuffer> mapped =
        makeQuad(GL_DYNAMIC_DRAW, 10.f, 10.f, 50.f, 50.f, QDColor4U(255, 0, 0, 255));
    QDPointer<QDVertexBuffer> stream =
        makeQuad(GL_STREAM_DRAW, 60.f, 10.f, 100.f, 50.f, QDColor4U(0, 0, 255, 255));
    QDPointer<QDVertexBuffer> client = makeQuad(0, 110.f, 10.f, 150.f, 50.f, QDColor4U(0, 255, 0, 255));
    EXPECT_TRUE(mapped->isMappable());
    EXPECT_FALSE(stream->isMappable());
    EXPECT_FALSE(client->useVBOs());
    // makeQuad has flushed, so no mapping may be left open, and the count is back at its earlier
    // value.
    EXPECT_EQ(QDVertexBuffer::sMappedCount, mappedBefore);
    EXPECT_FALSE(mapped->isLocked());

    mapped->setBuffer(mask);
    std::uint32_t binds = QDVertexBuffer::sBindCount;
    std::uint32_t sets = QDVertexBuffer::sSetCount;
    // Setting the same buffer with the same mask again must cost neither a bind nor a new
    // attribute set-up.
    mapped->setBuffer(mask);
    EXPECT_EQ(QDVertexBuffer::sBindCount, binds);
    EXPECT_EQ(QDVertexBuffer::sSetCount, sets);
    // The range names the first and last vertex, both included, so 0 to 3 covers the four
    // vertices; 6 is the index count.
    mapped->drawRange(QDRender::TRIANGLES, 0, 3, 6, 0);
    // Drawing a dynamic buffer ends its mappable state; it cannot be written again afterwards.
    EXPECT_FALSE(mapped->isMappable());

    stream->setBuffer(mask);
    stream->draw(QDRender::TRIANGLES, 6, 0);
    client->setBuffer(mask);
    client->draw(QDRender::TRIANGLES, 6, 0);
    QDVertexBuffer::unbind();
    EXPECT_EQ(QDVertexBuffer::sLastMask, 0u);

    EXPECT_EQ(pixel(30, 30), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixel(80, 30), rgba(0, 0, 255, 255));
    EXPECT_EQ(pixel(130, 30), rgba(0, 255, 0, 255));
    EXPECT_EQ(pixel(55, 30), rgba(0, 0, 0, 0));

    // Rewriting the top corners of a stream buffer uploads just that range;
    // the rest of the GL copy is left as it was.
    QDStrider<QDColor4U> col;
    // Maps two vertices starting at vertex 2, the top edge. The strider counts from there, so
    // col[0] is vertex 2.
    ASSERT_TRUE(stream->getColorStrider(col, 2, 2));
    ASSERT_EQ(stream->getMappedVertexRegions().size(), 1u);
    col[0] = QDColor4U(255, 255, 255, 255);
    col[1] = QDColor4U(255, 255, 255, 255);
    // setBuffer also sends pending writes, so no separate flush is needed before the draw.
    stream->setBuffer(mask);
    EXPECT_FALSE(stream->isLocked());
    stream->draw(QDRender::TRIANGLES, 6, 0);
    QDVertexBuffer::unbind();
    // Red rises towards the rewritten top corners only.
    EXPECT_GT(pixel(98, 48) >> 24, 0xc0u);
    // Red is the top byte of a pixel. It grows with height from 0 at y 10 to 255 at y 50: about
    // 245 at row 48 and about 10 at row 11.
    EXPECT_LT(pixel(61, 11) >> 24, 0x40u);
}

TEST_F(QDVertexBufferTest, RangedMapsFlushOnlyTheirRegionsOfTheMapping)
{
    const std::uint32_t mask = QDVertexBuffer::MAP_VERTEX | QDVertexBuffer::MAP_COLOR;
    QDPointer<QDVertexBuffer> vb = new QDVertexBuffer(mask, GL_DYNAMIC_DRAW);
    ASSERT_TRUE(vb->allocateBuffer(4, 6, true));
    ASSERT_TRUE(vb->isMappable());
    // Positions and indices by ranged maps, colours in two halves.
    QDStrider<QDVector3> pos;
    ASSERT_TRUE(vb->getVertexStrider(pos, 0, 4, true));
    // Holds only for offsets 0 to 15, so the aligned start of the mapping is less than 16 bytes
    // before the requested one.
    EXPECT_EQ(vb->getAlignedOffset() % 16, vb->getAlignedOffset());
    QDStrider<QDColor4U> low;
    QDStrider<QDColor4U> high;
    // The vertex storage is already mapped here, so the colours ask without the range flag, which
    // hands out a pointer into the existing mapping.
    ASSERT_TRUE(vb->getColorStrider(low, 0, 2));
    ASSERT_TRUE(vb->getColorStrider(high, 2, 2));
    // One region is for positions and one for colours: the halves 0..2 and 2..4 touch and have
    // become a single region of 4.
    ASSERT_EQ(vb->getMappedVertexRegions().size(), 2u);
    EXPECT_EQ(vb->getMappedVertexRegions()[1].mIndex, 0);
    EXPECT_EQ(vb->getMappedVertexRegions()[1].mCount, 4);
    QDStrider<std::uint16_t> idx;
    // Indices have a mapping of their own, so a ranged request is allowed although the vertices
    // are locked.
    ASSERT_TRUE(vb->getIndexStrider(idx, 0, 6, true));
    const float xs[4] = {10.f, 40.f, 40.f, 10.f};
    const float ys[4] = {10.f, 10.f, 40.f, 40.f};
    for (int i = 0; i < 4; ++i)
    {
        pos[i] = QDVector3(xs[i], ys[i], 0.f);
    }
    low[0] = low[1] = high[0] = high[1] = QDColor4U(0, 255, 255, 255);
    const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
    {
        idx[i] = indices[i];
    }
    // There is no explicit flush: setBuffer has to flush the regions and unmap before the buffer
    // can be drawn.
    vb->setBuffer(mask);
    EXPECT_FALSE(vb->isLocked());
    EXPECT_TRUE(vb->getMappedVertexRegions().empty());
    vb->draw(QDRender::TRIANGLES, 6, 0);
    QDVertexBuffer::unbind();
    EXPECT_EQ(pixel(25, 25), rgba(0, 255, 255, 255));
}

TEST_F(QDVertexBufferTest, StorageIsMadeAgainOnlyWhenTooSmallOrTwiceTooLarge)
{
    const std::int32_t vertexCountBefore = QDVertexBuffer::sVertexCount;
    QDPointer<QDVertexBuffer> stream = new QDVertexBuffer(QDVertexBuffer::MAP_VERTEX, GL_STREAM_DRAW);
    // Zero vertices still get a GL buffer of the smallest size, 2048 bytes, whereas zero indices
    // get none and the name stays 0.
    EXPECT_TRUE(stream->allocateBuffer(0, 0, true));
    EXPECT_EQ(stream->getSize(), 2048);
    EXPECT_EQ(stream->getGLIndices(), 0u);
    EXPECT_NE(stream->getGLBuffer(), 0u);
    EXPECT_TRUE(stream->allocateBuffer(4, 10, true));
    EXPECT_EQ(stream->getIndicesSize(), 2048);
    const std::uint32_t name = stream->getGLBuffer();
    // 100 vertices need 100 x 16 + 16 = 1616 bytes and 101 need 1632. Both fit in 2048, so the GL
    // name must not change.
    EXPECT_TRUE(stream->resizeBuffer(100, 10));
    EXPECT_TRUE(stream->resizeBuffer(101, 10));
    EXPECT_EQ(stream->getGLBuffer(), name);
    // The static count follows the vertices asked for, not the capacity behind them.
    EXPECT_EQ(QDVertexBuffer::sVertexCount - vertexCountBefore, 101);

    // Client memory: 16 bytes a vertex plus 16 of slack, indices plus 16.
    QDPointer<QDVertexBuffer> client = new QDVertexBuffer(QDVertexBuffer::MAP_VERTEX, 0);
    EXPECT_TRUE(client->allocateBuffer(100, 10, true));
    EXPECT_EQ(client->getSize(), 1616);
    // Ten 16 bit indices are 20 bytes, plus 16 of slack.
    EXPECT_EQ(client->getIndicesSize(), 36);
    struct Case
    {
        std::int32_t vertices;
        std::int32_t size;
    } cases[] = {
        {101, 1632}, // grows past the storage
        {100, 1632}, // a small shrink keeps it
        {51, 1632},  // just above half is kept
        {50, 816},   // half or less is made again
    };
    // The cases depend on their order, as each starts from the storage the one before it left. At
    // 1632 bytes, 51 vertices need 832, above the half of 816, and keep it; 50 need exactly 816
    // and cause a new allocation.
    for (const Case& c : cases)
    {
        EXPECT_TRUE(client->resizeBuffer(c.vertices, 10));
        EXPECT_EQ(client->getSize(), c.size) << c.vertices;
    }

    qdtest::LogCapture log;
    // 16 bit indices can name 65536 vertices, so a larger count is cut to that with a warning, and
    // the call still succeeds.
    EXPECT_TRUE(client->updateNumVerts(65537));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Vertex buffer overflow!"));
    EXPECT_EQ(client->getNumVerts(), 65536);
}

// Regions of one attribute merge when they touch or overlap: 0..10 and 10..20 give 0..20, and
// 5..15 with 0..7 gives 0..15. A gap, as between 10 and 12, keeps them apart, and so does a
// different attribute. A count of -1 means up to the end, here 40 - 30 = 10.
TEST_F(QDVertexBufferTest, TouchingWritesOfOneAttributeShareARegion)
{
    QDPointer<QDVertexBuffer> vb =
        new QDVertexBuffer(QDVertexBuffer::MAP_VERTEX | QDVertexBuffer::MAP_TEXCOORD0, GL_STREAM_DRAW);
    ASSERT_TRUE(vb->allocateBuffer(40, 12, true));
    struct Map
    {
        std::int32_t type, first, count;
    };
    struct Case
    {
        std::vector<Map> maps;
        std::vector<std::pair<std::int32_t, std::int32_t>> regions;
    } cases[] = {
        {{{QDVertexBuffer::TYPE_TEXCOORD0, 0, 10}, {QDVertexBuffer::TYPE_TEXCOORD0, 10, 10}}, {{0, 20}}},
        {{{QDVertexBuffer::TYPE_TEXCOORD0, 0, 10}, {QDVertexBuffer::TYPE_TEXCOORD0, 12, 8}},
         {{0, 10}, {12, 8}}},
        {{{QDVertexBuffer::TYPE_TEXCOORD0, 5, 10}, {QDVertexBuffer::TYPE_TEXCOORD0, 0, 7}}, {{0, 15}}},
        {{{QDVertexBuffer::TYPE_TEXCOORD0, 0, 10}, {QDVertexBuffer::TYPE_VERTEX, 0, 10}}, {{0, 10}, {0, 10}}},
        {{{QDVertexBuffer::TYPE_VERTEX, 30, -1}}, {{30, 10}}},
    };
    for (const Case& c : cases)
    {
        for (const Map& m : c.maps)
        {
            ASSERT_NE(vb->mapVertexBuffer(m.type, m.first, m.count, false), nullptr);
        }
        const auto& regions = vb->getMappedVertexRegions();
        ASSERT_EQ(regions.size(), c.regions.size());
        for (std::size_t i = 0; i < regions.size(); ++i)
        {
            EXPECT_EQ(regions[i].mIndex, c.regions[i].first) << i;
            EXPECT_EQ(regions[i].mCount, c.regions[i].second) << i;
        }
        // Clears the recorded regions, so that the next case starts from none.
        vb->flush();
    }
    QDStrider<std::uint16_t> idx;
    // Without a count the map runs to the end: 12 - 4 = 8 indices.
    ASSERT_TRUE(vb->getIndexStrider(idx, 4));
    ASSERT_EQ(vb->getMappedIndexRegions().size(), 1u);
    EXPECT_EQ(vb->getMappedIndexRegions()[0].mCount, 8);
    vb->flush();
    EXPECT_TRUE(vb->getMappedIndexRegions().empty());
}

TEST_F(QDVertexBufferTest, RefusedMappingIsAWarningAndLeavesNothingLocked)
{
    QDPointer<QDVertexBuffer> vb = new QDVertexBuffer(QDVertexBuffer::MAP_VERTEX, GL_DYNAMIC_DRAW);
    ASSERT_TRUE(vb->allocateBuffer(4, 0, true));
    // GL refuses to map a buffer that is mapped already.
    glBindBuffer(GL_ARRAY_BUFFER, vb->getGLBuffer());
    // Mapped by plain GL calls, so the buffer object does not know of it and its own attempt is
    // refused by GL.
    ASSERT_NE(glMapBufferRange(GL_ARRAY_BUFFER, 0, 16, GL_MAP_WRITE_BIT), nullptr);
    const std::int32_t mappedBefore = QDVertexBuffer::sMappedCount;
    qdtest::LogCapture log;
    QDStrider<QDVector3> pos;
    // A refusal by GL comes back as false with warnings, unlike a wrong request, which is fatal.
    // The lock flag and the count of mappings must not have moved.
    EXPECT_FALSE(vb->getVertexStrider(pos));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "glMapBuffer returned NULL (no vertex data)"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "mapVertexBuffer failed!"));
    EXPECT_FALSE(vb->isLocked());
    EXPECT_EQ(QDVertexBuffer::sMappedCount, mappedBefore);
    glBindBuffer(GL_ARRAY_BUFFER, vb->getGLBuffer());
    glUnmapBuffer(GL_ARRAY_BUFFER);
    // Takes away the error left by the refused mapping, which would otherwise fail the check in
    // TearDown.
    glGetError();
    QDVertexBuffer::unbind();

    // A buffer released while mapped is unmapped first.
    ASSERT_TRUE(vb->getVertexStrider(pos));
    EXPECT_TRUE(vb->isLocked());
    // Drops the last reference while the buffer is still mapped. From here on pos points into
    // released storage and must not be used.
    vb = nullptr;
    EXPECT_EQ(QDVertexBuffer::sMappedCount, mappedBefore);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

using QDVertexBufferDeathTest = QDRenderGLTest;

// The buffer has 4 vertices and 6 indices. Vertex 4 is one past the last valid index of 3, 6
// indices from offset 1 end at 7, and 70000 vertices exceed the 65536 that 16 bit indices can
// address.
TEST_F(QDVertexBufferDeathTest, DrawRangesAreChecked)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QDPointer<QDVertexBuffer> vb = makeQuad(0, 0.f, 0.f, 1.f, 1.f, QDColor4U(0, 0, 0, 255));
    vb->setBuffer(QDVertexBuffer::MAP_VERTEX);
    // The outer parentheses keep the comma expression a single macro argument, so that the
    // reporting is switched on in the child before the call that dies.
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), vb->drawRange(QDRender::TRIANGLES, 0, 4, 6, 0)),
                 "Bad vertex buffer draw range: \\[0, 4\\] vs 4");
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), vb->draw(QDRender::TRIANGLES, 6, 1)),
                 "Bad index buffer draw range: \\[1, 7\\]");
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), vb->draw(8, 3, 0)), "Invalid draw mode: 8");
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), vb->allocateBuffer(70000, 0, true)),
                 "Bad vertex buffer allocation: 70000 : 0");
    QDVertexBuffer::unbind();
}

TEST_F(QDVertexBufferDeathTest, MapRequestsAreChecked)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QDPointer<QDVertexBuffer> vb = makeQuad(GL_STREAM_DRAW, 0.f, 0.f, 1.f, 1.f, QDColor4U(0, 0, 0, 255));
    QDStrider<QDVector3> normals;
    // The quad has no normals, and asking for an attribute outside the buffer's mask is a fatal
    // error.
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), vb->getNormalStrider(normals)),
                 "VertexBufferStrider could not find valid vertex data.");
    // Vertices 2 to 4 would need five, but the buffer holds four.
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), vb->mapVertexBuffer(QDVertexBuffer::TYPE_VERTEX, 2, 3, false)),
                 "Bad vertex buffer map range: 2 \\+ 3 vs 4");
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), vb->mapIndexBuffer(7, -1, false)),
                 "Bad index buffer map range: 7 \\+ -1 vs 6");
    // Locks the buffer with a ranged map for the two checks that follow. Each child runs the test
    // body again up to its own statement, so it reaches them in the same state.
    ASSERT_NE(vb->mapVertexBuffer(QDVertexBuffer::TYPE_VERTEX, 0, 2, true), nullptr);
    // Without a range a locked buffer hands out its pointer again.
    EXPECT_NE(vb->mapVertexBuffer(QDVertexBuffer::TYPE_COLOR, 0, 2, false), nullptr);
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), vb->mapVertexBuffer(QDVertexBuffer::TYPE_COLOR, 2, 2, true)),
                 "Attempted to map a specific range of a buffer that was already mapped.");
    // Releases the lock, so that the buffer is not left mapped when the test goes on.
    vb->flush();

    // A dynamic buffer that has been drawn has no copy left to write.
    QDPointer<QDVertexBuffer> drawn = makeQuad(GL_DYNAMIC_DRAW, 0.f, 0.f, 1.f, 1.f, QDColor4U(0, 0, 0, 255));
    drawn->setBuffer(QDVertexBuffer::MAP_VERTEX);
    drawn->draw(QDRender::TRIANGLES, 6, 0);
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), drawn->mapVertexBuffer(QDVertexBuffer::TYPE_VERTEX, 0, -1, false)),
                 "memory allocation for vertex data failed.");
    QDVertexBuffer::unbind();
}

// Follows a pool through its life. Requests that find no stock are counted as misses, seed turns
// the misses into stock, later requests use that stock up, and cleanup clears both. wpo2 is the
// base 2 logarithm rounded down, so 3 gives 1, and 0 is defined as 0.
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
    // Makes one buffer for each recorded miss: 2 x 4096 = 8192 bytes in stock.
    pool.seed();
    EXPECT_EQ(pool.getFreeListSize(2), 2u);
    EXPECT_EQ(QDVBOPool::sBytesPooled - pooledBefore, 8192u);
    // A hit comes from stock and counts no miss.
    std::uint32_t c = 0;
    // The client copy belongs to the caller and is released apart from the GL name, which is
    // deleted further down.
    QDVBOPool::freeClientData(pool.allocate(c, 4096));
    EXPECT_EQ(pool.getMissCount(2), 2u);
    EXPECT_EQ(pool.getFreeListSize(2), 1u);
    pool.cleanup();
    EXPECT_EQ(pool.getFreeListSize(2), 0u);
    EXPECT_EQ(pool.getMissCount(2), 0u);
    EXPECT_EQ(QDVBOPool::sBytesPooled, pooledBefore);
    // These names were handed out and are no longer stock, so cleanup did not cover them.
    for (std::uint32_t name : {a, b, c})
    {
        pool.deleteBuffer(name);
    }
    QDVBOPool::freeClientData(copyA);
    QDVBOPool::freeClientData(copyB);

    // Mappable dynamic buffers have no client copy in the pool.
    QDVBOPool dynamic(GL_DYNAMIC_DRAW, GL_ARRAY_BUFFER);
    std::uint32_t d = 0;
    // Null is the normal result here and not a failure: the caller writes through a mapping, and d
    // still receives a buffer name.
    EXPECT_EQ(dynamic.allocate(d, 2048), nullptr);
    dynamic.deleteBuffer(d);
}

// The shader reads a normal that the mask does not provide. The fragment shader uses the value,
// since an attribute without effect could be dropped by the GL compiler and would then not be
// missed. gDebugGL is set inside the child only, so the check stays off for other tests.
TEST_F(QDVertexBufferDeathTest, ShaderReadingMissingAttributeIsFatalInDebugRuns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QDGLSLShader lit;
            lit.mName = "lit";
            lit.createShaderFromSource("uniform mat4 modelview_projection_matrix; attribute vec3 position;"
                                       "attribute vec3 normal; varying vec3 n; void main() { n = normal;"
                                       " gl_Position = modelview_projection_matrix * vec4(position, 1.0); }",
                                       "varying vec3 n; void main() { gl_FragColor = vec4(n, 1.0); }");
            lit.bind();
            QDPointer<QDVertexBuffer> vb = makeQuad(0, 0.f, 0.f, 1.f, 1.f, QDColor4U(0, 0, 0, 255));
            gDebugGL = 1;
            vb->setBuffer(QDVertexBuffer::MAP_VERTEX);
        },
        "Shader consumption mismatches data provision.");
}
