#include "qdcubemap.h"
#include "qdgltexture.h"
#include "qdimage.h"
#include "qdimagegl.h"
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdrendertestsupport.h"
#include "qdthread.h"
#include "qduiimage.h"
#include "qdwindowcallbacks.h"
#include "qdwindowheadless.h"
#include "workqueue.h"

#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <future>

using qdtest::rgba;

namespace
{

QDPointer<QDImageRaw> solidImage(int width, int height, int components, std::uint8_t r, std::uint8_t g,
                                 std::uint8_t b, std::uint8_t a)
{
    QDPointer<QDImageRaw> raw =
        new QDImageRaw(std::uint16_t(width), std::uint16_t(height), std::int8_t(components));
    raw->clear(r, g, b, a);
    return raw;
}

} // namespace

TEST(QDImageGLSizes, DiscardLevelsAndByteSizes)
{
    struct Case
    {
        int width, height, components, discard;
        bool ok;
        int maxDiscard;
    } cases[] = {{0, 0, 0, -1, true, 5}, {1024, 256, 4, -1, true, 5}, {4, 1024, 4, -1, true, 2},
                 {1, 1, 4, -1, true, 0}, {64, 64, 4, 7, true, 7},     {96, 64, 4, -1, false, 5}};
    for (const Case& c : cases)
    {
        QDPointer<QDImageGL> image = new QDImageGL(false);
        qdtest::LogCapture capture;
        EXPECT_EQ(image->setSize(c.width, c.height, c.components, c.discard), c.ok)
            << c.width << "x" << c.height;
        EXPECT_EQ(image->getMaxDiscardLevel(), c.maxDiscard) << c.width << "x" << c.height;
        if (!c.ok)
        {
            EXPECT_TRUE(capture.contains("Texture has non power of two dimension: 96x64"));
        }
    }
    EXPECT_EQ(QDImageGL::dataFormatBytes(GL_RGB, 2, 1), 8);
    EXPECT_EQ(QDImageGL::dataFormatBytes(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 1, 1), 8);

    QDPointer<QDImageGL> mipped = new QDImageGL(256, 256, 4, true);
    mipped->mFormatPrimary = GL_RGBA;
    mipped->mCurrentDiscardLevel = 0;
    int expected = 0;
    for (int s = 256; s >= 1; s /= 2)
    {
        expected += s * s * 4;
    }
    EXPECT_EQ(mipped->getMipBytes(0), expected);
    QDPointer<QDImageGL> dxt = new QDImageGL(8, 8, 4, true);
    dxt->mFormatPrimary = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    dxt->mCurrentDiscardLevel = 0;
    EXPECT_EQ(dxt->getMipBytes(0), 32 + 8 + 8 + 8);
}

using QDImageGLTest = QDRenderGLTest;

TEST_F(QDImageGLTest, UploadsDrawAndAccountMemory)
{
    std::int32_t before = QDImageGL::sGlobalTextureMemory;
    QDPointer<QDImageRaw> raw = solidImage(16, 16, 3, 200, 40, 10, 255);
    QDPointer<QDGLTexture> texture = new QDGLTexture(raw.get(), true);
    ASSERT_TRUE(texture->hasGLTexture());
    EXPECT_EQ(texture->getWidth(0), 16);
    EXPECT_EQ(QDImageGL::sGlobalTextureMemory - before, texture->getGLTexture()->getMipBytes(0));
    std::uint32_t name = texture->getTexName();

    // Same level again reuses the name and the counted bytes.
    QDPointer<QDImageRaw> other = solidImage(16, 16, 3, 10, 40, 200, 255);
    ASSERT_TRUE(texture->createGLTexture(0, other.get()));
    EXPECT_EQ(texture->getTexName(), name);
    EXPECT_EQ(QDImageGL::sGlobalTextureMemory - before, texture->getGLTexture()->getMipBytes(0));

    gl_draw_scaled_image(10, 10, 64, 64, texture.get());
    EXPECT_EQ(pixel(40, 40), rgba(10, 40, 200, 255));

    texture->destroyGLTexture();
    EXPECT_EQ(texture->getTextureState(), QDGLTexture::DELETED);
    EXPECT_EQ(QDImageGL::sGlobalTextureMemory, before);
}

TEST_F(QDImageGLTest, OutsideImagesAreCheckedBeforeUpload)
{
    qdtest::LogCapture capture;
    QDPointer<QDImageGL> image = new QDImageGL(false);
    QDPointer<QDImageRaw> npot = solidImage(96, 64, 4, 0, 0, 0, 255);
    EXPECT_FALSE(image->createGLTexture(0, npot.get()));
    EXPECT_TRUE(capture.contains("Trying to create a texture with incorrect dimensions!"));
    QDPointer<QDImageRaw> empty = new QDImageRaw();
    EXPECT_FALSE(image->createGLTexture(0, empty.get()));
    EXPECT_TRUE(capture.contains("Trying to create a texture from invalid image data"));
    QDPointer<QDImageRaw> huge = solidImage(64, 64, 4, 0, 0, 0, 255);
    EXPECT_FALSE(image->createGLTexture(12, huge.get()));
    EXPECT_EQ(image->getTexName(), 0u);

    // An explicit RGBA format on three components falls back to RGB.
    QDPointer<QDImageGL> rgb = new QDImageGL(false);
    rgb->setExplicitFormat(GL_RGBA8, GL_RGBA);
    QDPointer<QDImageRaw> three = solidImage(4, 4, 3, 1, 2, 3, 255);
    EXPECT_TRUE(rgb->createGLTexture(0, three.get()));
    EXPECT_TRUE(capture.contains("Incorrect format: 1908 components: 3"));
    EXPECT_EQ(rgb->mFormatPrimary, std::uint32_t(GL_RGB));
}

TEST_F(QDImageGLTest, SubImagesAndReadBack)
{
    QDPointer<QDImageGL> image = new QDImageGL(false);
    QDPointer<QDImageRaw> raw = solidImage(8, 8, 4, 0, 0, 0, 255);
    ASSERT_TRUE(image->createGLTexture(0, raw.get()));
    QDPointer<QDImageRaw> patch = solidImage(4, 4, 4, 255, 128, 0, 255);
    EXPECT_TRUE(image->setSubImage(patch.get(), 2, 2, 2, 2));

    QDImageGL::sAllowReadBackRaw = 1;
    QDPointer<QDImageRaw> back = new QDImageRaw();
    ASSERT_TRUE(image->readBackRaw(0, back.get(), false));
    QDImageGL::sAllowReadBackRaw = 0;
    ASSERT_EQ(back->getWidth(), 8);
    const std::uint8_t* texel = back->getData() + (3 * 8 + 3) * 4;
    EXPECT_EQ(texel[0], 255);
    EXPECT_EQ(texel[1], 128);
    EXPECT_EQ(back->getData()[0], 0);
}

TEST_F(QDImageGLTest, LargeReadBackIsRefused)
{
    QDPointer<QDImageGL> image = new QDImageGL(false);
    QDPointer<QDImageRaw> raw = solidImage(4096, 4, 4, 0, 0, 0, 255);
    ASSERT_TRUE(image->createGLTexture(0, raw.get()));
    qdtest::LogCapture capture;
    QDImageGL::sAllowReadBackRaw = 1;
    QDPointer<QDImageRaw> back = new QDImageRaw();
    EXPECT_FALSE(image->readBackRaw(0, back.get(), false));
    QDImageGL::sAllowReadBackRaw = 0;
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "QDImageGL::readBackRaw: bogus params: 4096 x 4 x 4"));
}

TEST_F(QDImageGLTest, AlphaMaskAndPickMask)
{
    // Left half transparent, right half opaque: a clean mask.
    QDPointer<QDImageRaw> raw = solidImage(8, 8, 4, 255, 255, 255, 255);
    for (int y = 0; y < 8; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            raw->getData()[(y * 8 + x) * 4 + 3] = 0;
        }
    }
    QDPointer<QDImageGL> image = new QDImageGL(false);
    ASSERT_TRUE(image->createGLTexture(0, raw.get()));
    EXPECT_TRUE(image->getIsAlphaMask());
    EXPECT_FALSE(image->getMask(QDVector2(0.1f, 0.5f)));
    EXPECT_TRUE(image->getMask(QDVector2(0.9f, 0.5f)));
    EXPECT_TRUE(image->getMask(QDVector2(1.9f, 0.5f)));

    // A smooth ramp of alpha is no mask.
    for (int i = 0; i < 64; ++i)
    {
        raw->getData()[i * 4 + 3] = std::uint8_t(i * 4);
    }
    ASSERT_TRUE(image->createGLTexture(0, raw.get()));
    EXPECT_FALSE(image->getIsAlphaMask());
}

namespace
{

// The alpha analysis written out plainly: a histogram of sixteen ranges over
// every texel of each 2x2 block and four entries for each block's sum.
bool referenceIsAlphaMask(const std::vector<std::uint8_t>& alphas, int w, int h)
{
    std::uint64_t counters[16] = {};
    std::uint64_t total = 0;
    for (int y = 0; y + 1 < h; y += 2)
    {
        for (int x = 0; x + 1 < w; x += 2)
        {
            int s[4] = {alphas[y * w + x], alphas[(y + 1) * w + x], alphas[y * w + x + 1],
                        alphas[(y + 1) * w + x + 1]};
            for (int a : s)
            {
                ++counters[a / 16];
            }
            int sum = s[0] + s[1] + s[2] + s[3];
            total += 2 * std::uint64_t(sum);
            counters[sum / 64] += 4;
        }
    }
    std::uint64_t length = 2 * std::uint64_t(w) * h;
    std::uint64_t mid = 0, lower = 0, upper = 0;
    for (int i = 0; i < 16; ++i)
    {
        mid += (i >= 2 && i <= 12) ? counters[i] : 0;
        (i < 8 ? lower : upper) += counters[i];
    }
    return !(mid > length / 48 || (lower == length && total != 0) ||
             (upper == length && total != 255 * length));
}

std::vector<std::uint8_t> referencePickMask(const std::vector<std::uint8_t>& alphas, int w, int h)
{
    std::vector<std::uint8_t> mask((std::size_t(w / 2 + 1) * std::size_t(h / 2 + 1) + 7) / 8, 0);
    for (int r = 0; r * 2 < h; ++r)
    {
        for (int c = 0; c * 2 < w; ++c)
        {
            std::size_t i = std::size_t(r) * ((w + 1) / 2) + c;
            if (alphas[std::size_t(r * 2) * w + c * 2] > 32)
            {
                mask[i / 8] |= std::uint8_t(1u << (i % 8));
            }
        }
    }
    return mask;
}

} // namespace

TEST_F(QDImageGLTest, AlphaAnalysisCases)
{
    // The first n blocks of the 32 x 32 mix alpha 0 and 255; the rest are clear.
    auto mixedBlocks = [](int n)
    {
        return [n](int x, int y)
        { return std::uint8_t(y % 2 == 0 && x % 2 && (y / 2) * 32 + x / 2 < n ? 255 : 0); };
    };
    // Alpha v on the first texel of each of the first n blocks, the rest of
    // the top half clear and the bottom half opaque (so the image is not
    // nearly transparent as a whole).
    auto lone = [](int n, std::uint8_t v)
    {
        return [n, v](int x, int y) {
            return std::uint8_t(y >= 32 ? 255 : x % 2 == 0 && y % 2 == 0 && (y / 2) * 32 + x / 2 < n ? v : 0);
        };
    };
    // The first n blocks hold 255, 255, 255 and v.
    auto full = [](int n, std::uint8_t v)
    {
        return [n, v](int x, int y)
        { return std::uint8_t((y / 2) * 32 + x / 2 < n ? (x % 2 && y % 2 ? v : 255) : 0); };
    };
    struct Case
    {
        const char* what;
        std::function<std::uint8_t(int, int)> alpha;
        bool mask;
    } cases[] = {
        {"left transparent, right opaque", [](int x, int) { return std::uint8_t(x < 32 ? 0 : 255); }, true},
        {"all half transparent", [](int, int) { return std::uint8_t(128); }, false},
        {"fully transparent", [](int, int) { return std::uint8_t(0); }, true},
        {"nearly transparent", [](int x, int y) { return std::uint8_t(1 + (x + y) % 15); }, false},
        {"nearly opaque", [](int x, int y) { return std::uint8_t(240 + (x * y) % 15); }, false},
        {"fully opaque", [](int, int) { return std::uint8_t(255); }, true},
        // A block mixing 0 and 255 counts in the mid range: 42 of 1024 pass, 43 do not.
        {"42 mixed blocks", mixedBlocks(42), true},
        {"43 mixed blocks", mixedBlocks(43), false},
        // At most 170 mid-range entries pass: a texel of 207 adds itself and
        // its block, one of 208 only its block.
        {"34 lone 207s", lone(34, 207), true},
        {"35 lone 207s", lone(35, 207), false},
        {"42 lone 208s", lone(42, 208), true},
        {"43 lone 208s", lone(43, 208), false},
        {"40 blocks summing to 832", full(40, 67), true},
        {"35 blocks summing to 831", full(35, 66), false},
        {"171 lone 32s", lone(171, 32), false},
        {"171 lone 31s", lone(171, 31), true},
    };
    for (const Case& c : cases)
    {
        QDPointer<QDImageRaw> raw = solidImage(64, 64, 4, 10, 20, 30, 0);
        for (int y = 0; y < 64; ++y)
        {
            for (int x = 0; x < 64; ++x)
            {
                raw->getData()[(y * 64 + x) * 4 + 3] = c.alpha(x, y);
            }
        }
        QDPointer<QDImageGL> image = new QDImageGL(false);
        ASSERT_TRUE(image->createGLTexture(0, raw.get()));
        EXPECT_EQ(image->getIsAlphaMask(), c.mask) << c.what;
    }
}

// Random images, with alphas crowded around every threshold, give the plain
// analysis's answer and pick mask whatever their size, alpha position and
// upload path.
TEST_F(QDImageGLTest, AlphaAnalysisMatchesThePlainRules)
{
    const std::uint8_t edges[] = {0, 1, 15, 16, 31, 32, 33, 127, 128, 129, 207, 208, 239, 240, 254, 255};
    std::uint32_t seed = 12345;
    auto next = [&seed]() { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    struct Size
    {
        int w, h;
    } sizes[] = {{256, 256}, {64, 64}, {48, 16}, {34, 6}, {96, 4}, {66, 6}, {2, 2}, {18, 2}, {5, 4}, {7, 3}};
    int masks = 0;
    for (const Size& size : sizes)
    {
        for (int round = 0; round < 24; ++round)
        {
            // Rounds alternate between near-uniform images (which are masks
            // or nearly so) and scattered ones.
            const std::uint8_t base = edges[next() % 16];
            const std::uint32_t spread = round % 3 == 0 ? 0 : round % 3 == 1 ? 50 : 2;
            std::vector<std::uint8_t> alphas(std::size_t(size.w) * size.h);
            for (std::uint8_t& a : alphas)
            {
                a = next() % 100 < spread ? edges[next() % 16] : base;
            }
            const bool expected = referenceIsAlphaMask(alphas, size.w, size.h);
            masks += expected;
            for (std::uint32_t offset : {3u, 0u})
            {
                std::vector<std::uint8_t> texels(alphas.size() * 4, 77);
                for (std::size_t i = 0; i < alphas.size(); ++i)
                {
                    texels[i * 4 + offset] = alphas[i];
                }
                QDPointer<QDImageGL> image = new QDImageGL(false);
                image->mFormatPrimary = GL_RGBA;
                image->mFormatType = offset == 3 ? GL_UNSIGNED_BYTE : GL_UNSIGNED_INT_8_8_8_8;
                image->calcAlphaChannelOffsetAndStride();
                image->mIsAlphaMask = !expected;
                if (offset == 3)
                {
                    image->analyzeAlphaAndPickMask(texels.data(), size.w, size.h);
                    ASSERT_TRUE(image->mPickMask);
                    std::vector<std::uint8_t> pick = referencePickMask(alphas, size.w, size.h);
                    EXPECT_TRUE(std::equal(pick.begin(), pick.end(), image->mPickMask.get()))
                        << size.w << "x" << size.h << " round " << round;
                    // The pick mask alone, as every level given with mips makes it.
                    image->updatePickMask(size.w, size.h, texels.data());
                    ASSERT_TRUE(image->mPickMask);
                    EXPECT_TRUE(std::equal(pick.begin(), pick.end(), image->mPickMask.get()))
                        << size.w << "x" << size.h << " round " << round << " alone";
                }
                else
                {
                    image->analyzeAlpha(texels.data(), std::uint32_t(size.w), std::uint32_t(size.h));
                }
                EXPECT_EQ(bool(image->mIsAlphaMask), expected)
                    << size.w << "x" << size.h << " offset " << offset << " round " << round;
            }
        }
    }
    // The rounds reach both answers.
    EXPECT_GT(masks, 20);
    EXPECT_LT(masks, 24 * 10 - 20);
}

namespace
{

// The texel at (x, y) of a level read back from GL.
std::array<std::uint8_t, 4> readTexel(QDImageGL& image, int discard, int x, int y)
{
    QDImageGL::sAllowReadBackRaw = 1;
    QDPointer<QDImageRaw> back = new QDImageRaw();
    const bool ok = image.readBackRaw(discard, back.get(), false);
    QDImageGL::sAllowReadBackRaw = 0;
    if (!ok)
    {
        ADD_FAILURE() << "no read-back at discard " << discard;
        return {};
    }
    const std::uint8_t* t = back->getData() + (y * back->getWidth() + x) * back->getComponents();
    return {t[0], t[1], t[2], back->getComponents() > 3 ? t[3] : std::uint8_t(255)};
}

} // namespace

TEST_F(QDImageGLTest, MipLevelsMadeOnTheProcessorOrGivenWithTheData)
{
    const std::int32_t generation = gGLManager.mHasMipMapGeneration;
    gGLManager.mHasMipMapGeneration = 0;
    // Left half red, right half blue.
    QDPointer<QDImageRaw> raw = solidImage(16, 16, 4, 255, 0, 0, 255);
    for (int y = 0; y < 16; ++y)
    {
        for (int x = 8; x < 16; ++x)
        {
            std::uint8_t* t = raw->getData() + (y * 16 + x) * 4;
            t[0] = 0;
            t[2] = 255;
        }
    }
    QDPointer<QDImageGL> made = new QDImageGL(true);
    ASSERT_TRUE(made->createGLTexture(0, raw.get()));
    gGLManager.mHasMipMapGeneration = generation;
    EXPECT_EQ(made->mMipLevelCount, made->getMaxDiscardLevel() + 1);
    EXPECT_EQ(readTexel(*made, 1, 1, 3), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(readTexel(*made, 1, 6, 3), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    // The last level averages both halves.
    std::array<std::uint8_t, 4> last = readTexel(*made, made->getMaxDiscardLevel(), 0, 0);
    EXPECT_NEAR(last[0], 127, 1);
    EXPECT_NEAR(last[2], 127, 1);
    // Masks come from the full level.
    EXPECT_TRUE(made->getIsAlphaMask());
    EXPECT_EQ(made->mPickMaskWidth, 8);

    // Levels given with the data: the smallest first, the largest last. The
    // full level is clear, the 1 x 1 level opaque: the alpha analysis sees
    // the first, the pick mask the last.
    std::vector<std::uint8_t> levels(4 + 2 * 2 * 4 + 4 * 4 * 4, 0);
    levels[0] = 10;
    levels[1] = 20;
    levels[2] = 30;
    levels[3] = 255;
    QDPointer<QDImageGL> given = new QDImageGL(4, 4, 4, true);
    given->setExplicitFormat(GL_RGBA8, GL_RGBA);
    ASSERT_TRUE(given->createGLTexture(0, levels.data() + 4 + 16, true));
    EXPECT_EQ(given->getMaxDiscardLevel(), 2);
    EXPECT_EQ(readTexel(*given, 2, 0, 0), (std::array<std::uint8_t, 4>{10, 20, 30, 255}));
    EXPECT_EQ(readTexel(*given, 0, 3, 3), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_TRUE(given->getIsAlphaMask());
    ASSERT_TRUE(given->mPickMask);
    EXPECT_EQ(given->mPickMaskWidth, 0);
    EXPECT_EQ(given->mPickMask[0] & 1, 1);
}

TEST_F(QDImageGLTest, CompressedBlocksUploadAsTheyAre)
{
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!extensions || !std::strstr(extensions, "GL_EXT_texture_compression_s3tc"))
    {
        GTEST_SKIP() << "this GL has no S3TC texture compression";
    }
    // One DXT1 block: colour 0 pure red, colour 1 pure blue, every texel
    // index 0.
    const std::uint8_t block[8] = {0x00, 0xf8, 0x1f, 0x00, 0, 0, 0, 0};
    QDPointer<QDImageGL> image = new QDImageGL(4, 4, 4, false);
    image->setExplicitFormat(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
    ASSERT_TRUE(image->createGLTexture(0, block));
    EXPECT_EQ(image->mTextureMemory, 8u);
    EXPECT_FALSE(image->mPickMask);

    gGL.getTexUnit(0)->bindManual(QDTexUnit::TT_TEXTURE, image->getTexName());
    gGL.color4ub(255, 255, 255, 255);
    gGL.begin(QDRender::QUADS);
    gGL.texCoord2f(0.f, 0.f);
    gGL.vertex2i(10, 10);
    gGL.texCoord2f(1.f, 0.f);
    gGL.vertex2i(40, 10);
    gGL.texCoord2f(1.f, 1.f);
    gGL.vertex2i(40, 40);
    gGL.texCoord2f(0.f, 1.f);
    gGL.vertex2i(10, 40);
    gGL.end();
    gGL.flush();
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
    EXPECT_EQ(pixel(25, 25), rgba(255, 0, 0, 255));
}

TEST_F(QDImageGLTest, NamePoolHandsOutNamesFromTheEnd)
{
    std::uint32_t a[3] = {};
    std::uint32_t b[2000] = {};
    QDImageGL::generateTextures(3, a);
    EXPECT_NE(a[0], 0u);
    QDImageGL::generateTextures(2000, b);
    EXPECT_NE(b[1999], 0u);
    QDImageGL::deleteTextures(3, a);
    QDImageGL::deleteTextures(2000, b);
}

TEST_F(QDImageGLTest, CubeMapFaceIsSampledInItsDirection)
{
    std::vector<QDPointer<QDImageRaw>> faces;
    const std::uint8_t colours[6][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                        {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    for (const auto& c : colours)
    {
        faces.push_back(solidImage(64, 64, 4, c[0], c[1], c[2], 255));
    }
    QDPointer<QDCubeMap> cube = new QDCubeMap(false);
    ASSERT_TRUE(cube->init(faces));
    ASSERT_NE(cube->getGLName(), 0u);

    // Render the +X face (face 1) into the window through a shader that looks
    // up a fixed direction.
    QDGLSLShader lookup;
    lookup.mName = "cube lookup";
    ASSERT_TRUE(lookup.createShaderFromSource(
        "uniform mat4 modelview_projection_matrix; attribute vec3 position; attribute vec2 texcoord0;"
        "varying vec2 tc; void main() { tc = texcoord0; gl_Position = modelview_projection_matrix * "
        "vec4(position, 1.0); }",
        "uniform samplerCube environmentMap; varying vec2 tc;"
        "void main() { gl_FragColor = textureCube(environmentMap, vec3(1.0, tc.y - 0.5, tc.x - 0.5)); }"));
    lookup.bind();
    cube->enable(0);
    EXPECT_TRUE(cube->bind());
    gl_rect_2d_simple_tex(32, 32);
    gGL.flush();
    cube->disable();
    EXPECT_EQ(pixel(16, 16), rgba(0, 255, 0, 255));
    gUIProgram.bind();

    // Faces of another shape are refused.
    faces[3] = solidImage(32, 32, 4, 0, 0, 0, 255);
    QDPointer<QDCubeMap> bad = new QDCubeMap(false);
    qdtest::LogCapture capture;
    EXPECT_FALSE(bad->init(faces));
    EXPECT_TRUE(capture.contains("Cube map face images must be 64x64 with 4 components"));
}

TEST_F(QDImageGLTest, NineSliceKeepsBordersAndStretchesCentre)
{
    // 64 x 32: a red border of 16 (left, right) and 8 (top, bottom) around a
    // green centre.
    QDPointer<QDImageRaw> raw = solidImage(64, 32, 4, 255, 0, 0, 255);
    for (int y = 8; y < 24; ++y)
    {
        for (int x = 16; x < 48; ++x)
        {
            std::uint8_t* t = raw->getData() + (y * 64 + x) * 4;
            t[0] = 0;
            t[1] = 255;
        }
    }
    QDPointer<QDGLTexture> texture = new QDGLTexture(raw.get(), false);
    texture->setFilteringOption(QDTexUnit::TFO_POINT);
    QDPointer<QDUIImage> image = new QDUIImage("nine", texture);
    image->setScaleRegion(QDRectf(0.25f, 0.75f, 0.75f, 0.25f));
    EXPECT_EQ(image->getWidth(), 64);
    EXPECT_EQ(image->getHeight(), 32);

    // Scale inner at 200 x 100: borders keep 16 and 8 points.
    image->draw(20, 20, 200, 100);
    // Scale outer at 100 x 60: the centre keeps its 32 x 16.
    image->setScaleStyle(QDUIImage::SCALE_OUTER);
    image->draw(20, 140, 100, 60);
    savePicture("qdrender_nine_slice");

    EXPECT_EQ(pixel(20 + 8, 70), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixel(20 + 17, 70), rgba(0, 255, 0, 255));
    EXPECT_EQ(pixel(20 + 183, 70), rgba(0, 255, 0, 255));
    EXPECT_EQ(pixel(20 + 190, 70), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixel(120, 20 + 4), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixel(120, 20 + 9), rgba(0, 255, 0, 255));
    EXPECT_EQ(pixel(120, 20 + 95), rgba(255, 0, 0, 255));
    // Outer: centre 32 x 16 about (70, 170).
    EXPECT_EQ(pixel(70, 170), rgba(0, 255, 0, 255));
    EXPECT_EQ(pixel(70 - 18, 170), rgba(255, 0, 0, 255));
    EXPECT_EQ(pixel(70 + 14, 170), rgba(0, 255, 0, 255));
    EXPECT_EQ(pixel(70, 170 + 10), rgba(255, 0, 0, 255));

    // A scale rectangle covering the whole image draws as a plain scaled image.
    QDPointer<QDUIImage> whole = new QDUIImage("whole", texture);
    int loaded = 0;
    whole->onImageLoaded();
    whole->addLoadedCallback([&loaded] { ++loaded; });
    whole->addLoadedCallback([&loaded] { ++loaded; });
    whole->onImageLoaded();
    EXPECT_EQ(loaded, 2);
}

TEST_F(QDImageGLTest, NineSliceIn3DScalesBordersIntoSmallRects)
{
    // 64 x 32: blue side columns of 16; between them a green centre of 32 x
    // 16 with red above and below it.
    QDPointer<QDImageRaw> raw = solidImage(64, 32, 4, 0, 0, 255, 255);
    for (int y = 0; y < 32; ++y)
    {
        for (int x = 16; x < 48; ++x)
        {
            std::uint8_t* t = raw->getData() + (y * 64 + x) * 4;
            const bool centre = y >= 8 && y < 24;
            t[0] = centre ? 0 : 255;
            t[1] = centre ? 255 : 0;
            t[2] = 0;
        }
    }
    QDPointer<QDGLTexture> texture = new QDGLTexture(raw.get(), false);
    texture->setFilteringOption(QDTexUnit::TFO_POINT);
    QDPointer<QDUIImage> image = new QDUIImage("nine", texture);
    image->setScaleRegion(QDRectf(0.25f, 0.75f, 0.75f, 0.25f));
    const QDVector3 origin(0.f, 0.f, 0.f);
    const QDVector3 x(1.f, 0.f, 0.f);
    const QDVector3 y(0.f, 1.f, 0.f);
    const QDColor4 white(1.f, 1.f, 1.f, 1.f);
    // 64 x 40 holds the borders of 32 x 16 whole: 16 a side, 8 above and below.
    image->draw3D(origin, x, y, QDRect(20, 60, 84, 20), white);
    // 60 x 10 is too low for them: 16 - 10 > 32 - 60, so they shrink by
    // 10 / 16 to 10 a side and 5 above and below, leaving no centre row.
    image->draw3D(origin, x, y, QDRect(120, 30, 180, 20), white);
    // 20 x 10: 16 - 10 is not above 32 - 20, so the width sets the scale,
    // 20 / 32: the side columns meet in the middle.
    image->draw3D(origin, x, y, QDRect(200, 30, 220, 20), white);
    // A scale rectangle of the whole image has no borders: the centre is the
    // whole image over the whole rect.
    QDPointer<QDUIImage> whole = new QDUIImage("whole", texture);
    whole->draw3D(QDVector3(0.f, 100.f, 0.f), x, y, QDRect(20, 40, 84, 8), white);
    gGL.flush();
    savePicture("qdrender_ui_image_3d");

    const std::uint32_t blue = rgba(0, 0, 255, 255);
    const std::uint32_t red = rgba(255, 0, 0, 255);
    const std::uint32_t green = rgba(0, 255, 0, 255);
    EXPECT_EQ(pixel(20 + 8, 40), blue);
    EXPECT_EQ(pixel(20 + 20, 40), green);
    EXPECT_EQ(pixel(20 + 32, 20 + 4), red);
    EXPECT_EQ(pixel(20 + 32, 60 - 4), red);
    EXPECT_EQ(pixel(84 - 8, 40), blue);

    EXPECT_EQ(pixel(120 + 8, 25), blue);
    EXPECT_EQ(pixel(120 + 12, 25), red);
    EXPECT_EQ(pixel(180 - 8, 25), blue);
    EXPECT_EQ(pixel(180 - 12, 25), red);

    EXPECT_EQ(pixel(200 + 3, 25), blue);
    EXPECT_EQ(pixel(220 - 3, 25), blue);

    EXPECT_EQ(pixel(20 + 5, 100 + 20), blue);
    EXPECT_EQ(pixel(20 + 32, 100 + 24), green);
    EXPECT_EQ(pixel(20 + 32, 100 + 10), red);
}

namespace
{

// A window whose worker contexts come from the surfaceless test context.
class SharedContextWindow : public QDWindowHeadless
{
public:
    explicit SharedContextWindow(QDWindowCallbacks* callbacks)
        : QDWindowHeadless(callbacks, "t", "n", 0, 0, 1, 1, 0, false, false, false, false, false)
    {
    }
    void* createSharedContext() override { return qdtest::GLContext::get()->createSharedContext(); }
    void makeContextCurrent(void* context) override { qdtest::GLContext::get()->makeCurrent(context); }
    void destroySharedContext(void* context) override
    {
        qdtest::GLContext::get()->destroySharedContext(context);
    }
};

} // namespace

TEST_F(QDImageGLTest, TexturesMadeOnTheImageThreadReachTheMainThread)
{
    ASSERT_TRUE(on_main_thread());
    auto mainloop = std::make_unique<QD::WorkQueue>("mainloop", 1024);
    QDWindowCallbacks callbacks;
    SharedContextWindow window(&callbacks);
    QDImageGL::initClass(&window, 1, false, true);
    ASSERT_TRUE(QDImageGLThread::sEnabled);
    auto queue = QD::WorkQueue::getInstance("QDImageGL");
    ASSERT_TRUE(queue);

    QDPointer<QDImageRaw> raw = solidImage(8, 8, 4, 0, 200, 100, 255);
    QDPointer<QDImageGL> image = new QDImageGL(false);
    std::promise<bool> created;
    queue->post([&]() { created.set_value(image->createGLTexture(0, raw.get())); });
    ASSERT_TRUE(created.get_future().get());
    // Not installed until the main loop runs the hand-over.
    EXPECT_EQ(image->getTexName(), 0u);
    // Runs what is queued now; returns as soon as nothing is ready.
    mainloop->runFor(std::chrono::seconds(10));
    ASSERT_NE(image->getTexName(), 0u);

    gGL.getTexUnit(0)->bind(image.get());
    gGL.color4f(1.f, 1.f, 1.f, 1.f);
    gl_rect_2d_simple_tex(16, 16);
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
    EXPECT_EQ(pixel(8, 8), rgba(0, 200, 100, 255));

    // Mesa has no memory query: the free video memory keeps its default.
    EXPECT_EQ(QDImageGLThread::getFreeVRAMMegabytes(), 4096);

    // The queue waits at its end for every holder to let go.
    queue.reset();
    QDImageGL::cleanupClass();
    EXPECT_FALSE(QD::WorkQueue::getInstance("QDImageGL"));
    image->syncTexName(0);
    EXPECT_NE(image->getTexName(), 0u);
    image->forceToInvalidateGLTexture();
    EXPECT_EQ(image->getTexName(), 0u);
    EXPECT_EQ(image->getDiscardLevel(), -1);
    QDImageGLThread::sEnabled = false;
}
