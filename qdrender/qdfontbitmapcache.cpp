/*
 * Hands out places for glyphs on square atlas pages, filling each page row by row and adding a
 * page when the newest is full. init must set the character size before nextOpenPos is called, as
 * it decides both row height and page size.
 */
#include "qdfontbitmapcache.h"

#include "qdrender.h"

#include <algorithm>

QDFontBitmapCache::~QDFontBitmapCache()
{
    reset();
}

void QDFontBitmapCache::init(std::int32_t numComponents, std::int32_t maxCharWidth, std::int32_t maxCharHeight)
{
    reset();
    mNumComponents = numComponents;
    mMaxCharWidth = maxCharWidth;
    mMaxCharHeight = maxCharHeight;
}

// Component count and character size survive, so the cache can be used again without init.
// Positions and page pointers given out earlier are no longer valid.
void QDFontBitmapCache::reset()
{
    mImageRawVec.clear();
    mImageGLVec.clear();
    mBitmapWidth = 0;
    mBitmapHeight = 0;
    mBitmapNum = -1;
    mCurrentOffsetX = 1;
    mCurrentOffsetY = 1;
}

bool QDFontBitmapCache::nextOpenPos(std::int32_t width, std::int32_t& posX, std::int32_t& posY,
                                    std::int32_t& bitmapNum)
{
    if (mBitmapNum >= 0 && mCurrentOffsetX + width < mBitmapWidth)
    {
        // Room in the current row.
    }
    else if (mBitmapNum >= 0 && mCurrentOffsetY + 2 * mMaxCharHeight + 2 <= mBitmapHeight)
    {
        mCurrentOffsetX = 1;
        mCurrentOffsetY += mMaxCharHeight + 1;
    }
    else
    {
        mImageRawVec.push_back(new QDImageRaw());
        mImageGLVec.push_back(new QDImageGL(false));
        mBitmapNum = std::int32_t(mImageRawVec.size()) - 1;
        std::int32_t size = 2;
        // Doubles until about twenty of the widest characters fit: width 10 needs 200 and gives
        // 256, width 30 needs 600 and stops at 512.
        while (size < 20 * mMaxCharWidth && size < MAX_PAGE_SIZE)
        {
            size *= 2;
        }
        size = std::min(size, MAX_PAGE_SIZE);
        mBitmapWidth = mBitmapHeight = size;
        QDImageRaw* raw = mImageRawVec.back().get();
        raw->resize(std::uint16_t(size), std::uint16_t(size), std::int8_t(mNumComponents));
        raw->clear(255, 0, 0, 0);
        mCurrentOffsetX = 1;
        mCurrentOffsetY = 1;
        QDImageGL* image = mImageGLVec.back().get();
        image->createGLTexture(0, raw, 0, true, QDImageGL::sMaxCategories - 1);
        gGL.getTexUnit(0)->bind(image);
        image->setFilteringOption(QDTexUnit::TFO_POINT);
    }
    posX = mCurrentOffsetX;
    posY = mCurrentOffsetY;
    bitmapNum = mBitmapNum;
    // The extra texel keeps neighbours apart: width 5 at X 1 fills 1 to 5 and the next glyph
    // starts at 7.
    mCurrentOffsetX += width + 1;
    return true;
}

QDImageRaw* QDFontBitmapCache::getImageRaw(std::uint32_t bitmapNum) const
{
    return bitmapNum < mImageRawVec.size() ? mImageRawVec[bitmapNum].get() : nullptr;
}

QDImageGL* QDFontBitmapCache::getImageGL(std::uint32_t bitmapNum) const
{
    return bitmapNum < mImageGLVec.size() ? mImageGLVec[bitmapNum].get() : nullptr;
}

void QDFontBitmapCache::destroyGL()
{
    for (auto& image : mImageGLVec)
    {
        image->destroyGLTexture();
    }
}
