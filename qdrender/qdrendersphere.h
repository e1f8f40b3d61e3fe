#ifndef QD_QDRENDERSPHERE_H
#define QD_QDRENDERSPHERE_H

#include "qdcolor4u.h"
#include "qdvector3.h"

#include <cstdint>
#include <vector>

class QDVertexBuffer;

// A unit sphere drawn through gGL; the caller sets the transform and colour.
class QDRenderSphere
{
public:
    void render();
    void renderGGL();
    const std::vector<std::vector<QDVector3>>& getPoints() const { return mPoints; }

private:
    std::vector<std::vector<QDVector3>> mPoints;
};

extern QDRenderSphere gSphere;

// Triangles and vertex buffers of the pathfinding display.
class QDRenderNavPrim
{
public:
    void renderQDTri(const QDVector3& a, const QDVector3& b, const QDVector3& c, const QDColor4U& color) const;
    void renderNavMeshVB(std::uint32_t mode, QDVertexBuffer* vb, std::int32_t vertCount);
};

extern QDRenderNavPrim gRenderNav;

#endif
