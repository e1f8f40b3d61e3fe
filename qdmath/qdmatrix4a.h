#ifndef QD_QDMATRIX4A_H
#define QD_QDMATRIX4A_H

#include "qdvector4a.h"

class QDMatrix4;

// A 16-byte aligned 4×4 float matrix of four rows, row 3 the translation; a
// point transforms as x·row0 + y·row1 + z·row2 + row3.
class alignas(16) QDMatrix4a
{
public:
    QDVector4a mMatrix[4];

    QDMatrix4a() = default;
    explicit QDMatrix4a(const QDMatrix4& m) { loadu(m); }

    void loadu(const QDMatrix4& m);
    void loadu(const float* src)
    {
        for (int i = 0; i < 4; ++i)
        {
            mMatrix[i].loadua(src + 4 * i);
        }
    }

    void setIdentity()
    {
        mMatrix[0].set(1.f, 0.f, 0.f, 0.f);
        mMatrix[1].set(0.f, 1.f, 0.f, 0.f);
        mMatrix[2].set(0.f, 0.f, 1.f, 0.f);
        mMatrix[3].set(0.f, 0.f, 0.f, 1.f);
    }

    const float* getF32ptr() const { return mMatrix[0].getF32ptr(); }
    float* getF32ptr() { return mMatrix[0].getF32ptr(); }

    // x·row0 + y·row1 + z·row2 + row3 over all four lanes.
    void affineTransform(const QDVector4a& v, QDVector4a& res) const
    {
        QDVector4a x(v[0]);
        QDVector4a y(v[1]);
        QDVector4a z(v[2]);
        x.mul(mMatrix[0]);
        y.mul(mMatrix[1]);
        z.mul(mMatrix[2]);
        x.add(y);
        x.add(z);
        res.setAdd(x, mMatrix[3]);
    }

    // x·row0 + y·row1 + z·row2: rotation and scale only.
    void rotate(const QDVector4a& v, QDVector4a& res) const
    {
        QDVector4a x(v[0]);
        QDVector4a y(v[1]);
        QDVector4a z(v[2]);
        x.mul(mMatrix[0]);
        y.mul(mMatrix[1]);
        z.mul(mMatrix[2]);
        x.add(y);
        res.setAdd(x, z);
    }
};

static_assert(sizeof(QDMatrix4a) == 64);

#endif
