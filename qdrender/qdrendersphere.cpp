/*
 * Draws a unit sphere as triangles and, separately, single coloured triangles and vertex buffers.
 * The sphere's grid points are computed once, on the first draw, and kept for later ones, so
 * getPoints() returns an empty list before that. render() is renderGGL() plus a flush; renderGGL()
 * alone leaves the flush to its caller.
 */
#include "qdrendersphere.h"

#include "qdcolor4.h"
#include "qdrender.h"
#include "qdvertexbuffer.h"

#include <cmath>

QDRenderSphere gSphere;
QDRenderNavPrim gRenderNav;

namespace
{

constexpr int kRows = 20;
constexpr int kColumns = 30;
constexpr float kTwoPi = 6.2831855f;

} // namespace

void QDRenderSphere::render()
{
    renderGGL();
    gGL.flush();
}

void QDRenderSphere::renderGGL()
{
    if (mPoints.empty())
    {
        mPoints.resize(kRows + 1);
        for (int i = 0; i <= kRows; ++i)
        {
            float a = float(i) / float(kRows) * kTwoPi;
            mPoints[std::size_t(i)].reserve(kColumns + 1);
            // One point more than there are columns: the last repeats the angle of the first, so
            // the quad at j = 29 closes the seam without wrapping the index.
            for (int j = 0; j <= kColumns; ++j)
            {
                float b = float(j) / float(kColumns) * kTwoPi;
                mPoints[std::size_t(i)].emplace_back(std::cos(b) * std::sin(a), std::sin(b) * std::sin(a),
                                                     std::cos(a));
            }
        }
    }
    gGL.begin(QDRender::TRIANGLES);
    for (std::size_t i = 0; i < kRows; ++i)
    {
        for (std::size_t j = 0; j < kColumns; ++j)
        {
            gGL.vertex3fv(mPoints[i][j].mV);
            gGL.vertex3fv(mPoints[i][j + 1].mV);
            gGL.vertex3fv(mPoints[i + 1][j].mV);
            gGL.vertex3fv(mPoints[i + 1][j].mV);
            gGL.vertex3fv(mPoints[i][j + 1].mV);
            gGL.vertex3fv(mPoints[i + 1][j + 1].mV);
        }
    }
    gGL.end();
}

void QDRenderNavPrim::renderQDTri(const QDVector3& a, const QDVector3& b, const QDVector3& c,
                                  const QDColor4U& color) const
{
    QDColor4 cf(color);
    gGL.color4fv(cf.mV);
    gGL.begin(QDRender::TRIANGLES);
    gGL.vertex3fv(a.mV);
    gGL.vertex3fv(b.mV);
    gGL.vertex3fv(c.mV);
    gGL.end();
}

// vb must hold positions, normals and colours, since all three are requested before the draw.
// vertCount must not be negative: the cast would turn it into a huge count.
void QDRenderNavPrim::renderNavMeshVB(std::uint32_t mode, QDVertexBuffer* vb, std::int32_t vertCount)
{
    vb->setBuffer(QDVertexBuffer::MAP_VERTEX | QDVertexBuffer::MAP_NORMAL | QDVertexBuffer::MAP_COLOR);
    vb->drawArrays(mode, 0, std::uint32_t(vertCount));
}
