#ifndef QD_QDCUBEMAP_H
#define QD_QDCUBEMAP_H

#include "qdimagegl.h"
#include "qdpointer.h"
#include "qdrefcount.h"

#include <cstdint>
#include <vector>

class QDImageRaw;

// The environment cube map: six 64x64 RGBA faces in one GL cube-map texture.
class QDCubeMap : public QDRefCount
{
public:
    static constexpr std::int32_t FACE_SIZE = 64;
    static bool sUseCubeMaps;

    explicit QDCubeMap(bool srgb = false);

    // Builds the faces from six 64x64 four-component images; false (with a
    // warning) for images of another shape.
    bool init(const std::vector<QDPointer<QDImageRaw>>& rawImages);
    void initGL();
    void initRawData(const std::vector<QDPointer<QDImageRaw>>& rawImages);
    bool initGLData();
    bool bind();
    void enable(std::int32_t stage);
    void enableTexture(std::int32_t stage) { enable(stage); }
    void disable();
    void setMatrix(std::int32_t stage);
    void restoreMatrix();
    void destroyGL();

    std::uint32_t getGLName() const;
    QDImageGL* getFace(std::int32_t face) const { return mImages[face].get(); }
    std::int32_t getStage() const { return mTextureStage; }

protected:
    ~QDCubeMap() override;

private:
    void releaseImages();

    bool mIssRGB;
    std::uint32_t mTargets[6];
    std::int32_t mTextureStage = 0;
    std::int32_t mMatrixStage = 0;
    QDPointer<QDImageGL> mImages[6];
    QDPointer<QDImageRaw> mRawImages[6];
};

#endif
