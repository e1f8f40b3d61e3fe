#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "qdmatrix4.h"
#include "qdmatrix4a.h"
#include "qdvector3.h"
#include "qdvector4a.h"

namespace
{

TEST(QDVector4aTest, LoadsAndLanes)
{
    const float src[4] = {1.f, 2.f, 3.f, 4.f};
    QDVector4a v;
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
    EXPECT_TRUE(out.equals3(QDVector4a(expected.mV[VX], expected.mV[VY], expected.mV[VZ]), 1e-6f));
    am.rotate(p, out);
    QDVector3 rotated = rotate_vector(QDVector3(1.f, 0.f, 0.f), m);
    EXPECT_TRUE(out.equals3(QDVector4a(rotated.mV[VX], rotated.mV[VY], rotated.mV[VZ]), 1e-6f));
}

} // namespace
