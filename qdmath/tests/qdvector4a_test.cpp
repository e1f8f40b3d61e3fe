/*
 * Checks the four-lane vector type: loading, arithmetic, normalisation, use with the aligned
 * matrix, shared constants and the block copy. Plain arithmetic is compared with zero tolerance,
 * while the matrix results are held against the scalar matrix code. The copy test surrounds its
 * target with a fill pattern to catch stray writes, and a death test covers the refused arguments.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "qderror.h"
#include "qdmatrix4.h"
#include "qdmatrix4a.h"
#include "qdvector3.h"
#include "qdvector4a.h"
#include "qdlogcapture.h"

namespace
{

TEST(QDVector4aTest, LoadsAndLanes)
{
    const float src[4] = {1.f, 2.f, 3.f, 4.f};
    QDVector4a v;
    // load3 must leave 0 in the fourth lane, not the 4 that follows in src.
    v.load3(src);
    EXPECT_EQ(0.f, v[3]);
    EXPECT_EQ(QDVector3(1.f, 2.f, 3.f), QDVector3(v));
    v.loadua(src);
    EXPECT_EQ(4.f, v[3]);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&v) % 16, 0u);
}

TEST(QDVector4aTest, Arithmetic)
{
    QDVector4a a(1.f, -2.f, 3.f, 0.f);
    QDVector4a b(4.f, 5.f, -6.f, 0.f);

    QDVector4a c;
    c.setCross3(a, b);
    // x = -2 * -6 - 3 * 5 = -3, y = 3 * 4 - 1 * -6 = 18, z = 1 * 5 - -2 * 4 = 13.
    EXPECT_TRUE(c.equals3(QDVector4a(-3.f, 18.f, 13.f), 0.f));
    EXPECT_EQ(0.f, c[3]);

    EXPECT_EQ(1.f * 4.f + -2.f * 5.f + 3.f * -6.f, a.dot3(b));

    QDVector4a m;
    m.setMin(a, b);
    EXPECT_TRUE(m.equals3(QDVector4a(1.f, -2.f, -6.f), 0.f));
    m.setMax(a, b);
    EXPECT_TRUE(m.equals3(QDVector4a(4.f, 5.f, 3.f), 0.f));
    m.setAbs(a);
    EXPECT_TRUE(m.equals3(QDVector4a(1.f, 2.f, 3.f), 0.f));
    m.setNeg(a);
    EXPECT_TRUE(m.equals3(QDVector4a(-1.f, 2.f, -3.f), 0.f));
    // Bit i stands for lane i: -2 < 0 and 3 < 10 set bits 1 and 2, giving 6; the equal fourth
    // lanes set neither mask.
    EXPECT_EQ(0x6, a.lessThanMask(QDVector4a(0.f, 0.f, 10.f, 0.f)));
    EXPECT_EQ(0x1, a.greaterThanMask(QDVector4a(0.f, 0.f, 10.f, 0.f)));
}

TEST(QDVector4aTest, Normalisation)
{
    QDVector4a fast(3.f, 0.f, 4.f, 0.f);
    fast.normalize3fast();
    // The approximate reciprocal square root is good to about 12 bits.
    EXPECT_NEAR(0.6f, fast[0], 1e-3f);
    EXPECT_NEAR(0.8f, fast[2], 1e-3f);

    QDVector4a exact(3.f, 0.f, 4.f, 7.f);
    EXPECT_EQ(5.f, exact.normalize3());
    EXPECT_TRUE(exact.equals3(QDVector4a(0.6f, 0.f, 0.8f), 1e-7f));
    EXPECT_EQ(5.f, QDVector4a(0.f, 3.f, 4.f).getLength3());

    QDVector4a tiny(1e-8f, 0.f, 0.f, 0.f);
    tiny.normalize3();
    EXPECT_TRUE(tiny.equals4(QDVector4a(0.f, 0.f, 0.f, 0.f), 0.f));
}

TEST(QDVector4aTest, MatrixTransform)
{
    QDMatrix4 m(QDQuaternion(QD_PI_BY_TWO, QDVector3::z_axis), QDVector4(1.f, 2.f, 3.f, 1.f));
    QDMatrix4a am(m);
    QDVector4a p(1.f, 0.f, 0.f, 1.f);
    QDVector4a out;
    am.affineTransform(p, out);
    QDVector3 expected = QDVector3(1.f, 0.f, 0.f) * m;
    // (1, 0, 0) turns to (0, 1, 0) and moves by (1, 2, 3) to (1, 3, 3); rotate leaves out the
    // move.
    EXPECT_TRUE(out.equals3(QDVector4a(expected.mV[VX], expected.mV[VY], expected.mV[VZ]), 1e-6f));
    am.rotate(p, out);
    QDVector3 rotated = rotate_vector(QDVector3(1.f, 0.f, 0.f), m);
    EXPECT_TRUE(out.equals3(QDVector4a(rotated.mV[VX], rotated.mV[VY], rotated.mV[VZ]), 1e-6f));
}

TEST(QDVector4aTest, Constants)
{
    EXPECT_TRUE(QD_V4A_ZERO.equals4(QDVector4a(0.f, 0.f, 0.f, 0.f), 0.f));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(9.99999975e-06f, QD_V4A_EPSILON[i]);
    }
}

TEST(QDVector4aTest, MemcpyNonAliased16MatchesMemcpy)
{
    constexpr std::size_t kMax = 65536;
    // Room for the largest offset, 48, plus the 64 guard bytes checked behind the copy.
    constexpr std::size_t kSlack = 256;
    alignas(64) static unsigned char src[kMax + kSlack];
    alignas(64) static unsigned char dst[kMax + kSlack];
    for (std::size_t i = 0; i < sizeof(src); ++i)
    {
        // 131 is odd, so the bytes run through all 256 values before repeating, and data taken
        // from 16 bytes off does not match.
        src[i] = static_cast<unsigned char>(i * 131 + 7);
    }

    // Sizes are multiples of 16 at, below and just past multiples of 64, where a copy in larger
    // blocks has to finish the rest.
    const std::size_t sizes[] = {0, 16, 48, 64, 80, 128, 208, 1024, 4112, kMax};
    const std::size_t offsets[] = {0, 16, 32, 48};
    for (std::size_t bytes : sizes)
    {
        for (std::size_t dst_off : offsets)
        {
            for (std::size_t src_off : {std::size_t(0), std::size_t(16)})
            {
                std::memset(dst, 0xAB, sizeof(dst));
                QDVector4a::memcpyNonAliased16(reinterpret_cast<float*>(dst + dst_off),
                                               reinterpret_cast<const float*>(src + src_off), bytes);
                ASSERT_EQ(0, std::memcmp(dst + dst_off, src + src_off, bytes))
                    << bytes << " bytes at " << dst_off << " from " << src_off;
                for (std::size_t i = 0; i < dst_off; ++i)
                {
                    ASSERT_EQ(0xAB, dst[i]);
                }
                for (std::size_t i = dst_off + bytes; i < dst_off + bytes + 64; ++i)
                {
                    ASSERT_EQ(0xAB, dst[i]) << bytes << " bytes overran at " << i;
                }
            }
        }
    }
}

TEST(QDVector4aDeathTest, MemcpyNonAliased16RejectsPartialMoves)
{
    alignas(16) float src[8] = {};
    alignas(16) float dst[8] = {};
    // The comma expression runs in the child process, so the fatal message reaches its standard
    // error, which EXPECT_DEATH matches. 20 is not a multiple of 16.
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), QDVector4a::memcpyNonAliased16(dst, src, 20)),
                 "Unaligned block copy of 20 bytes");
    // dst + 1 is 4 bytes past a 16-byte boundary, so the call is refused though the size is fine.
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), QDVector4a::memcpyNonAliased16(dst + 1, src, 16)), "Unaligned block copy");
}

} // namespace
