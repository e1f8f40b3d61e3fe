/*
 * Keeps six square face images in a single GL cube-map texture and switches that texture on and
 * off for drawing. init checks the source images, then runs initGL to create the texture,
 * initRawData to turn the pixels into GL's face orientation and initGLData to upload them; the
 * order matters because each step fills what the next one reads. For drawing, enable picks the
 * texture stage that bind and disable use later, while setMatrix and restoreMatrix bracket a
 * change to the texture matrix.
 */
#include "qdcubemap.h"

#include "qderror.h"
#include "qdimage.h"
#include "qdrender.h"

// Read by initGL, enable and disable alike. Clearing it between an enable and its disable would
// leave the unit switched on, since disable then does nothing.
bool QDCubeMap::sUseCubeMaps = true;

// The order of the targets fixes which source image lands on which face: image 0 is negative X,
// image 1 positive X, and so on. The cases in initRawData depend on the same order.
QDCubeMap::QDCubeMap(bool srgb)
    : mIssRGB(srgb),
      mTargets{GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
               GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, GL_TEXTURE_CUBE_MAP_POSITIVE_Z}
{
}

QDCubeMap::~QDCubeMap()
{
    releaseImages();
    for (auto& raw : mRawImages)
    {
        raw = nullptr;
    }
}

void QDCubeMap::releaseImages()
{
    // The six faces share one GL name: only the first deletes it, so that a
    // name handed out again meanwhile is never deleted by a later face.
    for (int i = 1; i < 6; ++i)
    {
        if (mImages[i].notNull())
        {
            mImages[i]->mTexName = 0;
            mImages[i]->mTextureMemory = 0;
        }
    }
    for (auto& image : mImages)
    {
        image = nullptr;
    }
}

bool QDCubeMap::init(const std::vector<QDPointer<QDImageRaw>>& rawImages)
{
    if (gGLManager.mIsDisabled)
    {
        return false;
    }
    if (rawImages.size() != 6)
    {
        QD_LOG_WARN("render") << "A cube map needs six face images, not " << rawImages.size();
        return false;
    }
    // initRawData copies without checks, so every image must hold at least 64 * 64 * 4 = 16384
    // bytes before it runs.
    for (const auto& raw : rawImages)
    {
        if (raw.isNull() || raw->isBufferInvalid() || raw->getWidth() != FACE_SIZE || raw->getHeight() != FACE_SIZE ||
            raw->getComponents() != 4 || raw->getDataSize() < FACE_SIZE * FACE_SIZE * 4)
        {
            QD_LOG_WARN("render") << "Cube map face images must be 64x64 with 4 components";
            return false;
        }
    }
    initGL();
    initRawData(rawImages);
    return initGLData();
}

void QDCubeMap::initGL()
{
    if (!gGLManager.mHasCubeMap || !sUseCubeMaps)
    {
        QD_LOG_WARN("render") << "Using cube map without extension!";
        return;
    }
    // The first face stands for all six, so a second call keeps the existing texture. After
    // destroyGL the texture is built anew along with blank raw images, and the pixels have to be
    // supplied again.
    if (mImages[0].isNull())
    {
        std::uint32_t name = 0;
        QDImageGL::generateTextures(1, &name);
        QDTexUnit* unit = gGL.getTexUnit(0);
        for (int i = 0; i < 6; ++i)
        {
            mImages[i] = new QDImageGL(FACE_SIZE, FACE_SIZE, 4, false);
            mImages[i]->setTarget(mTargets[i], QDTexUnit::TT_CUBE_MAP);
            if (mIssRGB)
            {
                // With an sRGB format the GPU converts colour to linear values when sampling;
                // alpha is taken as it is.
                mImages[i]->setExplicitFormat(GL_SRGB8_ALPHA8, GL_RGBA);
            }
            mRawImages[i] = new QDImageRaw(FACE_SIZE, FACE_SIZE, 4);
            mImages[i]->createGLTexture(0, mRawImages[i].get(), name, true, QDImageGL::sMaxCategories - 1);
            unit->bindManual(QDTexUnit::TT_CUBE_MAP, name, false);
            mImages[i]->setAddressMode(QDTexUnit::TAM_CLAMP);
            assert_glerror();
        }
        unit->disable();
    }
    // When the current stage is 0, this also turns ordinary 2D texturing back on for unit 0.
    disable();
}

// Needs six images that passed the checks in init. For each target texel it works out which source
// texel to read, so every target texel is written exactly once.
void QDCubeMap::initRawData(const std::vector<QDPointer<QDImageRaw>>& rawImages)
{
    for (int face = 0; face < 6; ++face)
    {
        if (mRawImages[face].isNull())
        {
            mRawImages[face] = new QDImageRaw(FACE_SIZE, FACE_SIZE, 4);
        }
        const std::uint8_t* src = rawImages[face]->getData();
        std::uint8_t* dst = mRawImages[face]->getData();
        for (int y = 0; y < FACE_SIZE; ++y)
        {
            for (int x = 0; x < FACE_SIZE; ++x)
            {
                int sx = x;
                int sy = y;
                // Faces 0 and 2 are flipped top to bottom, face 1 is turned by half, face 3 is
                // copied as it is, face 4 is mirrored across a diagonal and face 5 is turned by a
                // quarter. On face 5, target (0, 0) reads source (63, 0) and target (63, 0) reads
                // source (63, 63). The 63 is FACE_SIZE - 1 and must change with it.
                switch (face)
                {
                case 0:
                case 2:
                    sy = 63 - y;
                    break;
                case 1:
                    sx = 63 - x;
                    sy = 63 - y;
                    break;
                case 3:
                    break;
                case 4:
                    sx = 63 - y;
                    sy = 63 - x;
                    break;
                case 5:
                    sx = 63 - y;
                    sy = x;
                    break;
                }
                const std::uint8_t* s = src + 4 * (FACE_SIZE * sy + sx);
                std::uint8_t* d = dst + 4 * (FACE_SIZE * y + x);
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = s[3];
            }
        }
    }
}

bool QDCubeMap::initGLData()
{
    bool ok = false;
    for (int i = 0; i < 6; ++i)
    {
        // Faces are missing when initGL returned early because cube maps are unsupported or
        // switched off; init then reports false.
        if (mImages[i].isNull())
        {
            return false;
        }
        ok = mImages[i]->setSubImage(mRawImages[i].get(), 0, 0, FACE_SIZE, FACE_SIZE);
    }
    return ok;
}

std::uint32_t QDCubeMap::getGLName() const
{
    return mImages[0].notNull() ? mImages[0]->getTexName() : 0;
}

// Uses the stage last given to enable, or unit 0 if there was none.
bool QDCubeMap::bind()
{
    return gGL.getTexUnit(std::uint32_t(mTextureStage))->bind(this);
}

void QDCubeMap::enable(std::int32_t stage)
{
    mTextureStage = stage;
    if (stage >= 0 && gGLManager.mHasCubeMap && sUseCubeMaps)
    {
        gGL.getTexUnit(std::uint32_t(stage))->enable(QDTexUnit::TT_CUBE_MAP);
    }
}

void QDCubeMap::disable()
{
    if (gGLManager.mHasCubeMap && mTextureStage >= 0 && sUseCubeMaps)
    {
        gGL.getTexUnit(std::uint32_t(mTextureStage))->disable();
        // Unit 0 goes back to 2D texturing, so later drawing does not have to enable it again.
        if (mTextureStage == 0)
        {
            gGL.getTexUnit(0)->enable(QDTexUnit::TT_TEXTURE);
        }
    }
}

void QDCubeMap::setMatrix(std::int32_t stage)
{
    mMatrixStage = stage;
    // The negative stage is remembered, so restoreMatrix also returns early and pops nothing that
    // was not pushed.
    if (stage < 0)
    {
        return;
    }
    gGL.getTexUnit(std::uint32_t(stage))->activate();
    const float* m = gGLModelView;
    // Rows are the first three columns of the model-view; transposed, this is
    // the inverse of the camera rotation.
    QDGLMatrix4 rotation;
    // The translation in m[12] to m[14] is left out, so moving the camera without turning it does
    // not shift the reflection.
    const float rows[3][3] = {{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}};
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            rotation.m[c * 4 + r] = rows[r][c];
        }
    }
    QDGLMatrix4 transposed = rotation.transpose();
    gGL.matrixMode(QDRender::MM_TEXTURE);
    gGL.pushMatrix();
    gGL.loadMatrix(transposed.m);
    gGL.matrixMode(QDRender::MM_MODELVIEW);
}

// Undoes the push in setMatrix, so it must run exactly once for each setMatrix call; the stage
// stays stored afterwards.
void QDCubeMap::restoreMatrix()
{
    if (mMatrixStage < 0)
    {
        return;
    }
    gGL.getTexUnit(std::uint32_t(mMatrixStage))->activate();
    gGL.matrixMode(QDRender::MM_TEXTURE);
    gGL.popMatrix();
    gGL.matrixMode(QDRender::MM_MODELVIEW);
}

void QDCubeMap::destroyGL()
{
    releaseImages();
}
