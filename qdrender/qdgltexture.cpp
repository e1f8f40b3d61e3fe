/*
 * Keeps a texture's nominal size and a life state beside one QDImageGL, which does the GL work.
 * generateGLTexture makes that image from the stored size; the upload form of createGLTexture then
 * fills it and copies the real size and component count back. The upload form does not make an
 * image itself, so the raw-image constructor or generateGLTexture must have run before it.
 */
#include "qdgltexture.h"

#include "qdimage.h"

#include <algorithm>

const QDUUID QDGLTexture::sStubUUID;

QDGLTexture::QDGLTexture(bool useMipMaps) : mUseMipMaps(useMipMaps)
{
}

QDGLTexture::QDGLTexture(std::uint32_t width, std::uint32_t height, std::uint8_t components, bool useMipMaps)
    : mFullWidth(std::int32_t(width)), mFullHeight(std::int32_t(height)), mUseMipMaps(useMipMaps),
      mComponents(std::int8_t(components))
{
    setTexelsPerImage();
}

QDGLTexture::QDGLTexture(const QDImageRaw* raw, bool useMipMaps) : mUseMipMaps(useMipMaps)
{
    mGLTexturep = new QDImageGL(raw, useMipMaps);
}

QDGLTexture::~QDGLTexture()
{
    // Others may still hold a pointer to the image, so its GL texture is released here and not
    // left to the last holder.
    if (mGLTexturep.notNull())
    {
        mGLTexturep->cleanup();
    }
    mGLTexturep = nullptr;
}

void QDGLTexture::setActive()
{
    if (mTextureState != NO_DELETE)
    {
        mTextureState = ACTIVE;
    }
}

std::int32_t QDGLTexture::getWidth(std::int32_t discardLevel) const
{
    return mGLTexturep->getWidth(discardLevel);
}

std::int32_t QDGLTexture::getHeight(std::int32_t discardLevel) const
{
    return mGLTexturep->getHeight(discardLevel);
}

void QDGLTexture::dump()
{
    if (mGLTexturep.notNull())
    {
        mGLTexturep->dump();
    }
}

void QDGLTexture::setTexelsPerImage()
{
    // Each side counts for at most 1024 texels: 2048 by 512 gives 1024 * 512 = 524288.
    std::uint32_t w = std::min<std::uint32_t>(std::uint32_t(mFullWidth), 1024);
    std::uint32_t h = std::min<std::uint32_t>(std::uint32_t(mFullHeight), 1024);
    mTexelsPerImage = std::int32_t(w * h);
}

void QDGLTexture::generateGLTexture()
{
    if (mGLTexturep.isNull())
    {
        mGLTexturep = new QDImageGL(std::uint32_t(mFullWidth), std::uint32_t(mFullHeight),
                                    std::uint8_t(mComponents), mUseMipMaps);
    }
}

bool QDGLTexture::createGLTexture()
{
    generateGLTexture();
    return mGLTexturep->createGLTexture();
}

bool QDGLTexture::createGLTexture(std::int32_t discardLevel, const QDImageRaw* imageRaw, std::uint32_t useName,
                                  bool toCreate, std::int32_t category, bool deferCopy, std::uint32_t* texName)
{
    bool ok = mGLTexturep->createGLTexture(discardLevel, imageRaw, useName, toCreate, category, deferCopy, texName);
    if (ok)
    {
        // The upload may have changed the size: a 256-wide image at level 2 makes the full width
        // 1024.
        mFullWidth = mGLTexturep->mWidth;
        mFullHeight = mGLTexturep->mHeight;
        mComponents = mGLTexturep->mComponents;
        setTexelsPerImage();
    }
    return ok;
}

void QDGLTexture::destroyGLTexture()
{
    if (mGLTexturep.notNull() && mGLTexturep->getTexName())
    {
        mGLTexturep->destroyGLTexture();
        mTextureState = DELETED;
    }
}
