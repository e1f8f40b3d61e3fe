/*
 * Checks the 3x3 and 4x4 matrices against results worked by hand and against the quaternion for
 * the same rotation. Vectors are rows and stand on the left, so in a product the left factor acts
 * first, and a 4x4 matrix keeps its translation in row 3. Each test builds its own matrices and
 * shares no state with the others. The expect helpers compare within a tolerance, for results that
 * have been through sines and cosines, where an exact match cannot be relied on.
 */
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "qdmatrix3.h"
#include "qdmatrix4.h"
#include "qdmatrix4a.h"
#include "qdquaternion.h"
#include "qdsd.h"

namespace
{

void expectVec(const QDVector3& expected, const QDVector3& actual, float tolerance = 1e-6f)
{
    EXPECT_NEAR(expected.mV[VX], actual.mV[VX], tolerance) << actual;
    EXPECT_NEAR(expected.mV[VY], actual.mV[VY], tolerance) << actual;
    EXPECT_NEAR(expected.mV[VZ], actual.mV[VZ], tolerance) << actual;
}

// Compares component by component, so q and -q count as different although they are the same
// rotation. A test that uses this must get the sign right too.
void expectQuat(const QDQuaternion& expected, const QDQuaternion& actual, float tolerance = 1e-6f)
{
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(expected.mQ[i], actual.mQ[i], tolerance) << actual;
    }
}

void expectMat4(const QDMatrix4& expected, const QDMatrix4& actual, float tolerance = 1e-6f)
{
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(expected.mMatrix[r][c], actual.mMatrix[r][c], tolerance)
                << "[" << r << "][" << c << "] of " << actual;
        }
    }
}

TEST(QDMatrix3Test, EulerRotationActsYawPitchRollAboutFixedAxes)
{
    // Quarter turns pin down the sign of each angle: yaw takes x to y, roll takes y to z, and
    // pitch takes x to -z.
    expectVec(QDVector3::y_axis, QDVector3::x_axis * QDMatrix3(0.f, 0.f, QD_PI_BY_TWO));
    expectVec(QDVector3::z_axis, QDVector3::y_axis * QDMatrix3(QD_PI_BY_TWO, 0.f, 0.f));
    expectVec(QDVector3::z_axis_neg, QDVector3::x_axis * QDMatrix3(0.f, QD_PI_BY_TWO, 0.f));

    const float roll = 0.3f;
    const float pitch = -0.7f;
    const float yaw = 1.1f;
    QDMatrix3 combined(roll, pitch, yaw);
    // With row vectors the left factor acts first, so this product yaws, then pitches, then rolls.
    // Reversing the factors would give a different rotation for these angles.
    QDMatrix3 stepwise = QDMatrix3(0.f, 0.f, yaw) * QDMatrix3(0.f, pitch, 0.f) * QDMatrix3(roll, 0.f, 0.f);
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(stepwise.mMatrix[r][c], combined.mMatrix[r][c], 1e-6f);
        }
    }

    // The same rotation through the quaternion's Euler form.
    QDQuaternion q;
    q.setQuat(roll, pitch, yaw);
    QDMatrix3 from_quat(q);
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(from_quat.mMatrix[r][c], combined.mMatrix[r][c], 1e-6f);
        }
    }
}

TEST(QDMatrix3Test, Invert)
{
    const float diag[9] = {2.f, 0.f, 0.f, 0.f, 4.f, 0.f, 0.f, 0.f, 8.f};
    QDMatrix3 m(diag);
    m.invert();
    const float inv[9] = {0.5f, 0.f, 0.f, 0.f, 0.25f, 0.f, 0.f, 0.f, 0.125f};
    // The reciprocals of 2, 4 and 8 are exact in a float, so equality can be demanded here.
    EXPECT_EQ(QDMatrix3(inv), m);

    // The determinant is only 1e-7. The matrix counts as singular, and invert() leaves it as it
    // was instead of dividing by that number.
    const float singular[9] = {1e-7f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f};
    QDMatrix3 s(singular);
    s.invert();
    EXPECT_EQ(QDMatrix3(singular), s);

    // The determinant is 1*(0 - 24) - 2*(0 - 20) + 3*(0 - 5) = 1, far from singular, and the
    // non-zero elements off the diagonal bring the cofactors into play.
    const float general[9] = {1.f, 2.f, 3.f, 0.f, 1.f, 4.f, 5.f, 6.f, 0.f};
    QDMatrix3 g(general);
    QDMatrix3 gi(general);
    gi.invert();
    QDMatrix3 product = g * gi;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(r == c ? 1.f : 0.f, product.mMatrix[r][c], 1e-5f);
        }
    }
}

TEST(QDMatrix3Test, QuaternionOfMatrix)
{
    EXPECT_EQ(QDQuaternion(0.f, 0.f, 0.f, 1.f), QDMatrix3().quaternion());

    // Half turns take the largest-diagonal branch.
    const float about_x[9] = {1.f, 0.f, 0.f, 0.f, -1.f, 0.f, 0.f, 0.f, -1.f};
    // The trace is 1 - 1 - 1 = -1, and w² = (1 + trace) / 4 is then 0, so w is no use as a
    // divisor. The x element is the largest on the diagonal, which makes x the component to start
    // from.
    EXPECT_EQ(QDQuaternion(1.f, 0.f, 0.f, 0.f), QDMatrix3(about_x).quaternion());
    const float about_y[9] = {-1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, -1.f};
    EXPECT_EQ(QDQuaternion(0.f, 1.f, 0.f, 0.f), QDMatrix3(about_y).quaternion());
    const float about_z[9] = {-1.f, 0.f, 0.f, 0.f, -1.f, 0.f, 0.f, 0.f, 1.f};
    EXPECT_EQ(QDQuaternion(0.f, 0.f, 1.f, 0.f), QDMatrix3(about_z).quaternion());

    // Round trip through the rotation matrix.
    QDQuaternion q(1.2f, QDVector3(1.f, -2.f, 0.5f));
    expectQuat(q, QDMatrix3(q).quaternion());
    // An angle of 3 gives w = cos(1.5), about 0.07, and a trace of 4w² - 1, about -0.98, so this
    // round trip has a negative trace without being a half turn. Both test rotations have a
    // positive w, because a matrix cannot tell q from -q.
    QDQuaternion big(3.f, QDVector3(0.f, 1.f, 1.f));
    expectQuat(big, QDQuaternion(QDMatrix3(big)));
}

TEST(QDMatrix3Test, OrthogonalizeAndRows)
{
    QDMatrix3 m;
    // Row 0 shrinks to (1, 0, 0). Row 1 loses its x part and becomes (0, 1, 0), which leaves (0,
    // 0, 1) for row 2, so the result is the identity.
    m.setRows(QDVector3(2.f, 0.f, 0.f), QDVector3(1.f, 3.f, 0.f), QDVector3(5.f, 5.f, 5.f));
    m.orthogonalize();
    EXPECT_EQ(QDMatrix3(), m);

    QDMatrix3 rows;
    rows.setRows(QDVector3(1.f, 2.f, 3.f), QDVector3(4.f, 5.f, 6.f), QDVector3(7.f, 8.f, 9.f));
    EXPECT_EQ(QDVector3(4.f, 5.f, 6.f), rows.getLeftRow());
    EXPECT_EQ(QDVector3(7.f, 8.f, 9.f), rows.getUpRow());
    // v·M = x·row0 + y·row1 + z·row2.
    EXPECT_EQ(QDVector3(30.f, 36.f, 42.f), QDVector3(1.f, 2.f, 3.f) * rows);
    QDVector3d vd = QDVector3d(1.0, 2.0, 3.0) * rows;
    EXPECT_EQ(QDVector3d(30.0, 36.0, 42.0), vd);
    rows.transpose();
    EXPECT_EQ(QDVector3(1.f, 4.f, 7.f), rows.getFwdRow());
    EXPECT_TRUE(rows != QDMatrix3());
}

TEST(QDMatrix3Test, AngleAxisConstruction)
{
    // The axis has length 2 and must be brought to unit length first, or the matrix would not be a
    // pure rotation.
    expectVec(QDVector3::y_axis, QDVector3::x_axis * QDMatrix3(QD_PI_BY_TWO, QDVector3(0.f, 0.f, 2.f)));
    expectVec(QDVector3::y_axis, QDVector3::x_axis * QDMatrix3(QD_PI_BY_TWO, QDVector3d(0.0, 0.0, 1.0)));
    // An axis too short to give a direction yields the identity, whatever the angle.
    EXPECT_EQ(QDMatrix3(), QDMatrix3(1.f, QDVector3(0.f, 0.f, 1e-8f)));
}

TEST(QDMatrix4Test, InvertRigidTransform)
{
    QDMatrix4 m(QDQuaternion(0.8f, QDVector3(1.f, 1.f, 0.f)), QDVector4(1.f, 2.f, 3.f, 1.f));
    QDMatrix4 inv = m;
    inv.invert();
    expectMat4(QDMatrix4(), m * inv);
    expectMat4(QDMatrix4(), inv * m);

    // A scale by 2 is not a rigid transform, and invert() is expected not to undo it. Code that
    // scales its matrices cannot rely on this method for an inverse.
    QDMatrix4 scale;
    scale.initScale(QDVector3(2.f, 2.f, 2.f));
    QDMatrix4 not_inv = scale;
    not_inv.invert();
    EXPECT_FALSE((scale * not_inv).isIdentity());
}

TEST(QDMatrix4Test, InitAllKeepsLastColumn)
{
    QDMatrix4 m;
    // Set beforehand to show that initAll() does not write this element. A matrix that is reused
    // keeps what stood there.
    m.mMatrix[0][3] = 7.f;
    m.initAll(QDVector3(2.f, 3.f, 4.f), QDQuaternion(), QDVector3(1.f, 2.f, 3.f));
    EXPECT_EQ(7.f, m.mMatrix[0][3]);
    EXPECT_EQ(QDMatrix4(2.f, 0.f, 0.f, 7.f, 0.f, 3.f, 0.f, 0.f, 0.f, 0.f, 4.f, 0.f, 1.f, 2.f, 3.f, 1.f), m);

    // Rotation: row 0 is the scaled image of x.
    QDMatrix4 r;
    // The scale acts before the rotation: x grows to (2, 0, 0) and then turns to (0, 2, 0). In the
    // other order the result would be (0, 1, 0), as the scale along y is 1.
    r.initAll(QDVector3(2.f, 1.f, 1.f), QDQuaternion(QD_PI_BY_TWO, QDVector3::z_axis), QDVector3::zero);
    expectVec(QDVector3(0.f, 2.f, 0.f), QDVector3(r.mMatrix[0]));
}

TEST(QDMatrix4Test, ConditionZeroesTinyRotationElementsOnly)
{
    QDMatrix4 m;
    // The values lie on both sides of the cut-off: 1e-8 of either sign becomes 0, while 2e-7
    // stays. The same 1e-8 in the translation row and in the last column must survive.
    m.mMatrix[0][1] = 1e-8f;
    m.mMatrix[0][2] = 2e-7f;
    m.mMatrix[1][0] = -1e-8f;
    m.mMatrix[3][0] = 1e-8f;
    m.mMatrix[0][3] = 1e-8f;
    m.condition();
    EXPECT_EQ(0.f, m.mMatrix[0][1]);
    EXPECT_EQ(2e-7f, m.mMatrix[0][2]);
    EXPECT_EQ(0.f, m.mMatrix[1][0]);
    EXPECT_EQ(1e-8f, m.mMatrix[3][0]);
    EXPECT_EQ(1e-8f, m.mMatrix[0][3]);
}

TEST(QDMatrix4Test, LessThanIsLexicographic)
{
    QDMatrix4 a;
    QDMatrix4 b;
    // Equal matrices are not less than each other in either direction, as a strict weak ordering
    // requires.
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    // Twelve equal elements come before this one in row order, so the comparison has to run into
    // the last row to find a difference.
    b.mMatrix[3][0] = 1.f;
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    // An earlier element decides before a later one.
    a.mMatrix[0][1] = 1.f;
    EXPECT_TRUE(b < a);
}

TEST(QDMatrix4Test, StructuredForm)
{
    QDSD sd = QDMatrix4().getValue();
    ASSERT_EQ(16u, sd.size());
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(QDSD::TypeReal, sd[i].type());
        // The indices 0, 5, 10 and 15 are the diagonal when the rows are stored one after another.
        EXPECT_EQ(i % 5 == 0 ? 1.0 : 0.0, sd[i].asReal()) << i;
    }

    QDMatrix4 m(1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f, 9.f, 10.f, 11.f, 12.f, 13.f, 14.f, 15.f, 16.f);
    QDMatrix4 back;
    back.setValue(m.getValue());
    EXPECT_EQ(m, back);
    EXPECT_EQ(3.0, m.getValue()[2].asReal());
}

TEST(QDMatrix4Test, ProductsAndVectors)
{
    QDMatrix4 m(1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f, 9.f, 10.f, 11.f, 12.f, 13.f, 14.f, 15.f, 16.f);
    // The first component is 1*1 + 2*5 + 3*9 + 4*13 = 90.
    EXPECT_EQ(QDVector4(90.f, 100.f, 110.f, 120.f), QDVector4(1.f, 2.f, 3.f, 4.f) * m);
    // rotate_vector() leaves out the translation row: 1*1 + 2*5 + 3*9 = 38. The product on the
    // next line takes the vector as a point and adds 13 from row 3, giving 51, with no division by
    // w.
    EXPECT_EQ(QDVector3(38.f, 44.f, 50.f), rotate_vector(QDVector3(1.f, 2.f, 3.f), m));
    EXPECT_EQ(QDVector3(51.f, 58.f, 65.f), QDVector3(1.f, 2.f, 3.f) * m);

    QDMatrix4 sq = m;
    sq *= m;
    EXPECT_EQ(QDMatrix4(90.f, 100.f, 110.f, 120.f, 202.f, 228.f, 254.f, 280.f, 314.f, 356.f, 398.f, 440.f,
                        426.f, 484.f, 542.f, 600.f),
              sq);
    // Neighbouring rows differ by the same (4, 4, 4, 4), so the rows are linearly dependent. With
    // whole numbers this small the terms cancel exactly.
    EXPECT_EQ(0.f, m.determinant());

    QDMatrix4 scale;
    scale.initScale(QDVector3(2.f, 3.f, 4.f));
    EXPECT_EQ(24.f, scale.determinant());

    QDMatrix4 t = m;
    t.transpose();
    EXPECT_EQ(5.f, t.mMatrix[0][1]);
    EXPECT_EQ(4.f, t.mMatrix[3][0]);
}

TEST(QDMatrix4Test, RotateAppliesAfterExistingTransform)
{
    QDMatrix4 m;
    m.setTranslation(QDVector3(1.f, 0.f, 0.f));
    m.rotate(QDQuaternion(QD_PI_BY_TWO, QDVector3::z_axis));
    // The translation row turns with the rotation.
    expectVec(QDVector3(0.f, 1.f, 0.f), m.getTranslation());
    // The point moves first and turns second: (1, 0, 0) goes to (2, 0, 0) and then to (0, 2, 0).
    expectVec(QDVector3(0.f, 2.f, 0.f), QDVector3(1.f, 0.f, 0.f) * m);

    // The offset is added to the translation row as given, without being turned by the rotation
    // already in the matrix: (0, 1, 0) becomes (1, 2, 1).
    m.translate(QDVector3(1.f, 1.f, 1.f));
    expectVec(QDVector3(1.f, 2.f, 1.f), m.getTranslation());
}

TEST(QDMatrix4Test, RowsColumnsAndInitialisers)
{
    // The setters overwrite each other's elements on purpose, so their order matters. Row 2 starts
    // as (3, 0, 1), becomes (7, 8, 9), takes 6 from the left column and 1 from the up column, and
    // is (7, 6, 1) when it is checked.
    QDMatrix4 m;
    m.setFwdCol(QDVector3(1.f, 2.f, 3.f));
    EXPECT_EQ(2.f, m.mMatrix[1][0]);
    m.setUpRow(QDVector3(7.f, 8.f, 9.f));
    EXPECT_EQ(QDVector4(7.f, 8.f, 9.f, 0.f), m.getUpRow4());
    m.setLeftCol(QDVector3(4.f, 5.f, 6.f));
    EXPECT_EQ(QDVector4(2.f, 5.f, 0.f, 0.f), m.getLeftRow4());
    m.setUpCol(QDVector3(0.f, 0.f, 1.f));
    m.setFwdRow(QDVector3(1.f, 0.f, 0.f));
    m.setLeftRow(QDVector3(0.f, 1.f, 0.f));
    EXPECT_EQ(QDVector4(7.f, 6.f, 1.f, 0.f), m.getUpRow4());
    m.setUpRow(QDVector3(0.f, 0.f, 1.f));
    EXPECT_TRUE(m.isIdentity());

    QDMatrix4 rows;
    rows.initRows(QDVector4(1.f, 2.f, 3.f, 4.f), QDVector4(5.f, 6.f, 7.f, 8.f),
                  QDVector4(9.f, 10.f, 11.f, 12.f), QDVector4(13.f, 14.f, 15.f, 16.f));
    EXPECT_EQ(
        QDMatrix4(1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f, 9.f, 10.f, 11.f, 12.f, 13.f, 14.f, 15.f, 16.f),
        rows);

    QDMatrix4 rt;
    rt.initRotTrans(QD_PI_BY_TWO, QDVector3::z_axis, QDVector3(1.f, 2.f, 3.f));
    // The rotation takes x to (0, 1, 0) and the translation (1, 2, 3) is added after it, which
    // gives (1, 3, 3).
    expectVec(QDVector3(1.f, 3.f, 3.f), QDVector3(1.f, 0.f, 0.f) * rt);
    EXPECT_EQ(1.f, rt.mMatrix[3][3]);

    QDMatrix4 euler;
    euler.initRotation(0.f, 0.f, QD_PI_BY_TWO);
    expectVec(QDVector3::y_axis, QDVector3::x_axis * euler);
    EXPECT_EQ(QDVector3::zero, euler.getTranslation());

    // Only the first three components name the axis, and the 5 in w has no influence.
    QDMatrix4 from_axis(QD_PI_BY_TWO, QDVector4(0.f, 0.f, 1.f, 5.f));
    expectVec(QDVector3::y_axis, QDVector3::x_axis * from_axis);

    QDMatrix4 from3(QDMatrix3(0.f, 0.f, 1.f));
    EXPECT_EQ(0.f, from3.mMatrix[0][3]);
    EXPECT_EQ(1.f, from3.mMatrix[3][3]);
    EXPECT_EQ(QDMatrix3(0.f, 0.f, 1.f), from3.getMat3());

    QDQuaternion q(0.5f, QDVector3(1.f, 2.f, 3.f));
    expectQuat(q, QDMatrix4(q).quaternion());
    expectQuat(q, QDQuaternion(QDMatrix4(q)));

    QDMatrix4a aligned(rows);
    EXPECT_EQ(rows, QDMatrix4(aligned));
}

} // namespace
