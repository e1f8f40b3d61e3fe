/*
 * Declares the atlas as two parallel lists of pages, raw and GL, joined by a common index. Only
 * the newest page still takes glyphs, and the private counters describe that page alone.
 */
#ifndef QD_QDFONTBITMAPCACHE_H
#define QD_QDFONTBITMAPCACHE_H

#include "qdimage.h"
#include "qdimagegl.h"
#include "qdpointer.h"

#include <cstdint>
#include <vector>

// The glyph atlas of one face: square pages kept both as raw images that
// glyphs are copied into and as GL textures that text drawing samples.
class QDFontBitmapCache
{
public:
    static constexpr std::int32_t MAX_PAGE_SIZE = 512;

    QDFontBitmapCache() = default;
    ~QDFontBitmapCache();
    QDFontBitmapCache(const QDFontBitmapCache&) = delete;
    QDFontBitmapCache& operator=(const QDFontBitmapCache&) = delete;

    void init(std::int32_t numComponents, std::int32_t maxCharWidth, std::int32_t maxCharHeight);
    void reset();
    // The width is not checked against the page, so a glyph that is too wide still gets a place
    // and the caller has to clip it.
    bool nextOpenPos(std::int32_t width, std::int32_t& posX, std::int32_t& posY, std::int32_t& bitmapNum);
    QDImageRaw* getImageRaw(std::uint32_t bitmapNum) const;
    QDImageGL* getImageGL(std::uint32_t bitmapNum) const;
    void destroyGL();

    std::int32_t getNumComponents() const { return mNumComponents; }
    std::int32_t getBitmapWidth() const { return mBitmapWidth; }
    std::int32_t getBitmapHeight() const { return mBitmapHeight; }
    std::size_t getNumPages() const { return mImageRawVec.size(); }

private:
    std::int32_t mNumComponents = 0;
    std::int32_t mBitmapWidth = 0;
    std::int32_t mBitmapHeight = 0;
    // Index of the newest page; -1 means there is none, which makes the next request create one.
    std::int32_t mBitmapNum = -1;
    std::int32_t mMaxCharWidth = 0;
    std::int32_t mMaxCharHeight = 0;
    // Next free texel; starting at 1 leaves an empty border along the page's edge.
    std::int32_t mCurrentOffsetX = 1;
    std::int32_t mCurrentOffsetY = 1;
    std::vector<QDPointer<QDImageRaw>> mImageRawVec;
    std::vector<QDPointer<QDImageGL>> mImageGLVec;
};

#endif
