/*
 * Loads a font face through FreeType and turns characters into atlas glyphs the first time they
 * are asked for. getGlyphInfo looks in the character map and on a miss calls addGlyph, which picks
 * this font or a fallback; addGlyphFromFont then renders with the chosen face, reserves a place in
 * this font's own atlas, records the metrics and uploads the page. The character map and the atlas
 * must be cleared together, because each map entry holds a position in a page.
 */
#include "qdfontfreetype.h"

#include "qderror.h"
#include "qdfontgl.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// Shared by all faces. FT_Done_FreeType also destroys the faces opened from it, so fonts have to
// be gone before cleanupClass runs.
FT_LibraryRec_* gFTLibrary = nullptr;
QDFontManager* gFontManagerp = nullptr;

void QDFontManager::initClass()
{
    if (!gFontManagerp)
    {
        gFontManagerp = new QDFontManager();
    }
}

void QDFontManager::cleanupClass()
{
    delete gFontManagerp;
    gFontManagerp = nullptr;
}

QDFontManager::QDFontManager()
{
    if (FT_Init_FreeType(&gFTLibrary))
    {
        QD_LOG_ERROR("render") << "Freetype initialization failure!";
    }
}

QDFontManager::~QDFontManager()
{
    FT_Done_FreeType(gFTLibrary);
    gFTLibrary = nullptr;
}

QDFontFreetype::QDFontFreetype() : mFontBitmapCachep(std::make_unique<QDFontBitmapCache>())
{
}

QDFontFreetype::~QDFontFreetype()
{
    if (mFTFace)
    {
        FT_Done_Face(mFTFace);
    }
    mFTFace = nullptr;
}

bool QDFontFreetype::loadFace(const std::string& filename, float pointSize, float vertDPI, float horzDPI,
                              std::int32_t components, bool isFallback, std::int32_t)
{
    if (mFTFace)
    {
        FT_Done_Face(mFTFace);
        mFTFace = nullptr;
    }
    // On failure the font stays without a face, and requests for new glyphs return null.
    if (!gFTLibrary || FT_New_Face(gFTLibrary, filename.c_str(), 0, &mFTFace))
    {
        mFTFace = nullptr;
        return false;
    }
    mIsFallback = isFallback;
    // FreeType counts sizes in 64ths of a point, so 12 points become 768; a width of 0 means the
    // same as the height.
    if (FT_Set_Char_Size(mFTFace, 0, FT_F26Dot6(pointSize * 64), FT_UInt(horzDPI), FT_UInt(vertDPI)))
    {
        FT_Done_Face(mFTFace);
        mFTFace = nullptr;
        return false;
    }
    // A point is 1/72 inch: 12 points at 96 DPI give 16 pixels per em, and with 2048 units per em
    // one font unit is 16 / 2048 of a pixel.
    float pixelsPerEm = pointSize / 72.f * vertDPI;
    float pixelsPerUnit = mFTFace->units_per_EM ? pixelsPerEm / float(mFTFace->units_per_EM) : 0.f;
    mAscender = float(mFTFace->ascender) * pixelsPerUnit;
    // FreeType gives the descender as a negative number below the baseline; it is kept here as a
    // positive distance.
    mDescender = -float(mFTFace->descender) * pixelsPerUnit;
    // Adding 1 before the floor always ends above the exact size: 15.2 becomes 16 and 16.0 becomes
    // 17.
    std::int32_t maxWidth =
        std::int32_t(std::floor(float(mFTFace->bbox.xMax - mFTFace->bbox.xMin) * pixelsPerUnit + 0.5f + 0.5f));
    std::int32_t maxHeight =
        std::int32_t(std::floor(float(mFTFace->bbox.yMax - mFTFace->bbox.yMin) * pixelsPerUnit + 0.5f + 0.5f));
    mFontBitmapCachep->init(components, std::max(maxWidth, 0), std::max(maxHeight, 0));
    mCharGlyphInfoMap.clear();
    // FreeType selects a Unicode map by itself when the font has one. Other fonts, such as some
    // symbol fonts, would find no characters without this choice.
    if (!mFTFace->charmap && mFTFace->num_charmaps > 0)
    {
        FT_Set_Charmap(mFTFace, mFTFace->charmaps[0]);
    }
    if (!mIsFallback)
    {
        // Glyph 0 is the font's missing-character shape, stored under character 0. Fallback fonts
        // skip this because their glyphs are drawn into the atlas of the font that asks.
        addGlyphFromFont(this, 0, 0);
    }
    mName = filename;
    mPointSize = pointSize;
    mStyle = 0;
    if (mFTFace->style_flags & FT_STYLE_FLAG_BOLD)
    {
        mStyle |= QDFontGL::BOLD;
    }
    if (mFTFace->style_flags & FT_STYLE_FLAG_ITALIC)
    {
        mStyle |= QDFontGL::ITALIC;
    }
    return true;
}

// Calling this drops the loaded face, so loadFace has to run again before new glyphs can be added.
std::int32_t QDFontFreetype::getNumFaces(const std::string&)
{
    if (mFTFace)
    {
        FT_Done_Face(mFTFace);
        mFTFace = nullptr;
    }
    return 1;
}

// Although const, this may render a glyph and grow the atlas. The map owns the result, which is
// valid until the cache is reset or the face is loaded again.
const QDFontGlyphInfo* QDFontFreetype::getGlyphInfo(wchar_t wch) const
{
    auto it = mCharGlyphInfoMap.find(wch);
    if (it != mCharGlyphInfoMap.end())
    {
        return it->second.get();
    }
    return addGlyph(wch);
}

QDFontGlyphInfo* QDFontFreetype::addGlyph(wchar_t wch) const
{
    if (!mFTFace)
    {
        return nullptr;
    }
    FT_UInt index = FT_Get_Char_Index(mFTFace, FT_ULong(wch));
    if (index)
    {
        return addGlyphFromFont(this, wch, index);
    }
    // The first fallback that knows the character wins, so the order of the list is its priority.
    for (const auto& fallback : mFallbackFonts)
    {
        if (fallback.isNull() || !fallback->mFTFace)
        {
            continue;
        }
        FT_UInt fallbackIndex = FT_Get_Char_Index(fallback->mFTFace, FT_ULong(wch));
        if (fallbackIndex)
        {
            return addGlyphFromFont(fallback.get(), wch, fallbackIndex);
        }
    }
    // The missing-character shape is cached under this character too, so a fallback added later is
    // not consulted for it until the cache is cleared.
    return addGlyphFromFont(this, wch, 0);
}

// The result stays in the face's glyph slot, which the next load overwrites, so the caller must
// copy it out first.
bool QDFontFreetype::renderGlyph(std::uint32_t glyphIndex) const
{
    // Font files come from outside: a glyph that does not load or render is
    // drawn as an empty glyph rather than stopping the program.
    if (FT_Load_Glyph(mFTFace, glyphIndex, FT_LOAD_FORCE_AUTOHINT))
    {
        QD_LOG_WARN_ONCE("render") << "Cannot load glyph " << glyphIndex << " of " << mName;
        return false;
    }
    if (FT_Render_Glyph(mFTFace->glyph, FT_RENDER_MODE_NORMAL))
    {
        QD_LOG_WARN_ONCE("render") << "Cannot render glyph " << glyphIndex << " of " << mName;
        return false;
    }
    return true;
}

// The source face renders, but the place, the metrics and the map entry belong to this font. The
// glyph index is therefore an index into the source's face.
QDFontGlyphInfo* QDFontFreetype::addGlyphFromFont(const QDFontFreetype* source, wchar_t wch,
                                                  std::uint32_t glyphIndex) const
{
    if (!mFTFace || !source || !source->mFTFace)
    {
        return nullptr;
    }
    if (!source->renderGlyph(glyphIndex))
    {
        // Caching the empty glyph also keeps a broken one from being loaded again at each request.
        auto empty = std::make_unique<QDFontGlyphInfo>(glyphIndex);
        QDFontGlyphInfo* result = empty.get();
        insertGlyphInfo(wch, empty.release());
        return result;
    }
    FT_GlyphSlot slot = source->mFTFace->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    std::int32_t width = std::int32_t(bitmap.width);
    std::int32_t height = std::int32_t(bitmap.rows);
    std::int32_t posX = 0;
    std::int32_t posY = 0;
    std::int32_t page = 0;
    mFontBitmapCachep->nextOpenPos(width, posX, posY, page);

    auto info = std::make_unique<QDFontGlyphInfo>(glyphIndex);
    info->mWidth = width;
    info->mHeight = height;
    // Advances come in 64ths of a pixel: 640 means 10 pixels.
    info->mXAdvance = float(slot->advance.x) / 64.f;
    info->mYAdvance = float(slot->advance.y) / 64.f;
    info->mXBitmapOffset = posX;
    info->mYBitmapOffset = posY;
    info->mXBearing = slot->bitmap_left;
    info->mYBearing = slot->bitmap_top;
    info->mBitmapNum = page;
    QDFontGlyphInfo* result = info.get();
    insertGlyphInfo(wch, info.release());

    // Bitmaps in other pixel modes keep their place and metrics, but nothing is drawn into the
    // page.
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO || bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
    {
        // Coverage as rows of bytes, top row first, whatever the bitmap's
        // pitch sign and depth.
        std::vector<std::uint8_t> coverage(std::size_t(width) * std::size_t(height));
        std::int32_t pitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
        for (std::int32_t y = 0; y < height; ++y)
        {
            // A negative pitch stores the rows bottom first.
            std::int32_t srcRow = bitmap.pitch < 0 ? height - 1 - y : y;
            // With height 3 and pitch -4, the top row y = 0 is stored row 2 and starts at byte 8.
            const std::uint8_t* row = bitmap.buffer + std::size_t(srcRow) * pitch;
            for (std::int32_t x = 0; x < width; ++x)
            {
                std::uint8_t value = 0;
                if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                {
                    // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by
                    // 5. The bit becomes full or no coverage.
                    value = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
                }
                else
                {
                    value = row[x];
                }
                coverage[std::size_t(y) * width + x] = value;
            }
        }
        QDImageRaw* raw = mFontBitmapCachep->getImageRaw(std::uint32_t(page));
        QDImageGL* image = mFontBitmapCachep->getImageGL(std::uint32_t(page));
        if (raw && image && raw->getData())
        {
            std::int32_t pageWidth = raw->getWidth();
            std::int32_t pageHeight = raw->getHeight();
            std::int32_t components = raw->getComponents();
            std::uint8_t* dst = raw->getData();
            for (std::int32_t i = 0; i < height; ++i)
            {
                std::int32_t ty = posY + i;
                // A glyph larger than its cell is cut at the page's edge.
                if (ty < 0 || ty >= pageHeight)
                {
                    continue;
                }
                // Pages are stored bottom row first: for height 12, i = 0 takes coverage row 11,
                // so the glyph's lowest row lands at posY.
                const std::uint8_t* src = &coverage[std::size_t(height - 1 - i) * width];
                for (std::int32_t x = 0; x < width; ++x)
                {
                    std::int32_t tx = posX + x;
                    if (tx < 0 || tx >= pageWidth)
                    {
                        continue;
                    }
                    std::uint8_t* texel = dst + (std::size_t(ty) * pageWidth + tx) * components;
                    // Only the last component takes the coverage; the others keep what the page
                    // was cleared to.
                    texel[components - 1] = src[x];
                }
            }
            // Sends the whole page, so each newly drawn glyph costs a full page upload.
            image->setSubImage(raw, 0, 0, pageWidth, pageHeight);
        }
    }
    return result;
}

void QDFontFreetype::insertGlyphInfo(wchar_t wch, QDFontGlyphInfo* info) const
{
    // Takes ownership and deletes any earlier entry for the character, so pointers to that entry
    // become invalid.
    mCharGlyphInfoMap[wch].reset(info);
}

float QDFontFreetype::getXAdvance(const QDFontGlyphInfo* glyph) const
{
    if (!mFTFace || !glyph)
    {
        return 0.f;
    }
    return glyph->mXAdvance;
}

float QDFontFreetype::getXKerning(const QDFontGlyphInfo* left, const QDFontGlyphInfo* right) const
{
    if (!mFTFace)
    {
        return 0.f;
    }
    FT_Vector delta{0, 0};
    // A missing side counts as glyph 0. Unfitted kerning is not rounded to whole pixels: -32 gives
    // -0.5.
    FT_Get_Kerning(mFTFace, left ? left->mGlyphIndex : 0, right ? right->mGlyphIndex : 0, FT_KERNING_UNFITTED,
                   &delta);
    return float(delta.x) / 64.f;
}

float QDFontFreetype::getXKerning(wchar_t left, wchar_t right) const
{
    if (!mFTFace)
    {
        return 0.f;
    }
    // Looking up the pair may render either glyph and add it to the atlas.
    return getXKerning(getGlyphInfo(left), getGlyphInfo(right));
}

void QDFontFreetype::resetBitmapCache()
{
    mCharGlyphInfoMap.clear();
    mFontBitmapCachep->reset();
    // Puts the missing-character glyph back, as loadFace does for a font that is not a fallback.
    if (!mIsFallback && mFTFace)
    {
        addGlyphFromFont(this, 0, 0);
    }
}

void QDFontFreetype::reset(float vertDPI, float horzDPI)
{
    resetBitmapCache();
    // The component count can still be read here because resetting the cache leaves it alone.
    loadFace(mName, mPointSize, vertDPI, horzDPI, mFontBitmapCachep->getNumComponents(), mIsFallback);
    if (!mIsFallback)
    {
        if (mFallbackFonts.empty())
        {
            QD_LOG_WARN("render") << "QDFontGL::reset(), no fallback fonts present";
        }
        for (auto& fallback : mFallbackFonts)
        {
            // Fallbacks need the new DPI as well, or their glyphs would come out at the old size
            // beside this font's.
            fallback->reset(vertDPI, horzDPI);
        }
    }
}

void QDFontFreetype::destroyGL()
{
    mFontBitmapCachep->destroyGL();
}
