/*
 * Draws and measures text by walking a string glyph by glyph, and keeps the static state that
 * places text on screen. Drawing and measuring follow the same pen rule (add the advance, add
 * kerning, round to a whole pixel), so a change to one must be carried to the others or aligned
 * text drifts from its measured width. Fonts come from a registry that initClass() builds.
 * QDRender2D moves the UI transform and the font origin together, because render() resets the UI
 * transform and places glyphs from that origin itself.
 */
#include "qdfontgl.h"

#include "qdcolor4u.h"
#include "qderror.h"
#include "qdfontfreetype.h"
#include "qdrender.h"
#include "qdstreamtools.h"
#include "qdstring.h"
#include "qduiimage.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

float QDFontGL::sVertDPI = 96.f;
float QDFontGL::sHorizDPI = 96.f;
float QDFontGL::sScaleX = 1.f;
float QDFontGL::sScaleY = 1.f;
QDColor4 QDFontGL::sShadowColor(0.f, 0.f, 0.f, 1.f);
// Whole-number UI offset that render() adds to the text position after scaling; pushMatrix() saves
// it with the depth and popMatrix() restores both.
std::int32_t QDFontGL::sCurOriginX = 0;
std::int32_t QDFontGL::sCurOriginY = 0;
float QDFontGL::sCurDepth = 0.f;
std::vector<QDFontGL::OriginEntry> QDFontGL::sOriginStack;
std::string QDFontGL::sAppDir;
QDFontRegistry* QDFontGL::sFontRegistry = nullptr;

namespace
{

// Rounds to the nearest whole pixel with ties going up: 2.5 gives 3 and -2.5 gives -2, where
// std::round would give -3.
float snap(float v)
{
    return std::floor(v + 0.5f);
}

// Offsets and counts passed to the UTF-8 overloads apply to this decoded string, not to bytes.
std::wstring toWide(const std::string& utf8)
{
    QDWString w = utf8str_to_wstring(utf8);
    return std::wstring(w.begin(), w.end());
}

// render() checks for room once per glyph and then adds 1, 2 or 6 quads, so this size must stay a
// multiple of 6. With 30, soft-shadowed text fills the batch exactly at the fifth glyph; with 32,
// the sixth glyph would start at 30 quads and run past the arrays.
constexpr std::int32_t GLYPH_BATCH_SIZE = 30;

// Collects quads that share one texture so they go out in one draw. The caller must flush before
// binding another texture and after the last glyph, since destruction flushes nothing.
struct GlyphBatch
{
    QDVector3 positions[GLYPH_BATCH_SIZE * 4];
    QDVector2 uvs[GLYPH_BATCH_SIZE * 4];
    QDColor4U colors[GLYPH_BATCH_SIZE * 4];
    std::int32_t quads = 0;

    void flush()
    {
        if (quads == 0)
        {
            return;
        }
        gGL.begin(QDRender::QUADS);
        gGL.vertexBatchPreTransformed(positions, uvs, colors, quads * 4);
        gGL.end();
        quads = 0;
    }

    // Writes positions and texture coordinates in the same corner order, counter-clockwise from
    // the top right with y upward. The caller must have made room. dx and dy shift only the screen
    // position, so shadow and bold copies reuse the same atlas cell.
    void quad(const QDRectf& screen, const QDRectf& uv, const QDColor4U& color, float dx, float dy)
    {
        std::int32_t base = quads * 4;
        positions[base + 0] = QDVector3(screen.mRight + dx, screen.mTop + dy, 0.f);
        positions[base + 1] = QDVector3(screen.mLeft + dx, screen.mTop + dy, 0.f);
        positions[base + 2] = QDVector3(screen.mLeft + dx, screen.mBottom + dy, 0.f);
        positions[base + 3] = QDVector3(screen.mRight + dx, screen.mBottom + dy, 0.f);
        uvs[base + 0] = QDVector2(uv.mRight, uv.mTop);
        uvs[base + 1] = QDVector2(uv.mLeft, uv.mTop);
        uvs[base + 2] = QDVector2(uv.mLeft, uv.mBottom);
        uvs[base + 3] = QDVector2(uv.mRight, uv.mBottom);
        for (int i = 0; i < 4; ++i)
        {
            colors[base + i] = color;
        }
        ++quads;
    }
};

} // namespace

QDFontGL::QDFontGL() = default;

QDFontGL::~QDFontGL() = default;

// Creates the face on first use. A later call loads into the same object, so fonts that took it
// through shareFace() are affected too.
bool QDFontGL::loadFace(const std::string& filename, float pointSize, float vertDPI, float horzDPI,
                        std::int32_t components, bool isFallback, std::int32_t faceN)
{
    if (mFontFreetype.isNull())
    {
        mFontFreetype = new QDFontFreetype();
    }
    return mFontFreetype->loadFace(filename, pointSize, vertDPI, horzDPI, components, isFallback, faceN);
}

std::int32_t QDFontGL::getNumFaces(const std::string& filename)
{
    if (mFontFreetype.isNull())
    {
        mFontFreetype = new QDFontFreetype();
    }
    return mFontFreetype->getNumFaces(filename);
}

void QDFontGL::reset()
{
    if (mFontFreetype.notNull())
    {
        mFontFreetype->reset(sVertDPI, sHorizDPI);
    }
}

void QDFontGL::destroyGL()
{
    if (mFontFreetype.notNull())
    {
        mFontFreetype->destroyGL();
    }
}

// BASELINE and BOTTOM both take the bottom edge as the anchor height. The rectangle's width
// becomes the pixel limit: mLeft 10 and mRight 110 allow 100 pixels before scaling.
std::int32_t QDFontGL::render(const std::wstring& text, std::int32_t beginOffset, const QDRect& rect,
                              const QDColor4& color, HAlign halign, VAlign valign, std::uint8_t style,
                              ShadowType shadow, std::int32_t maxChars, float* rightX, bool useEllipses) const
{
    float y = float(rect.mBottom);
    if (valign == TOP)
    {
        y = float(rect.mTop);
    }
    else if (valign == VCENTER)
    {
        y = float(rect.mTop + rect.mBottom) * 0.5f;
    }
    return render(text, beginOffset, float(rect.mLeft), y, color, halign, valign, style, shadow, maxChars,
                  std::int32_t(rect.mRight - rect.mLeft), rightX, useEllipses);
}

std::int32_t QDFontGL::renderUTF8(const std::string& text, std::int32_t beginOffset, float x, float y,
                                  const QDColor4& color, HAlign halign, VAlign valign, std::uint8_t style,
                                  ShadowType shadow, std::int32_t maxChars, std::int32_t maxPixels,
                                  float* rightX, bool useEllipses) const
{
    return render(toWide(text), beginOffset, x, y, color, halign, valign, style, shadow, maxChars, maxPixels,
                  rightX, useEllipses);
}

// Returns the number of characters drawn, without the ellipsis dots; it falls short of the text
// when a glyph is missing or the pixel limit is hit. The order is: find the baseline, measure for
// alignment and ellipsis, queue quads glyph by glyph, flush, then add underline and dots. x, y and
// maxPixels come in unscaled, while the pen runs in scaled pixels.
std::int32_t QDFontGL::render(const std::wstring& text, std::int32_t beginOffset, float x, float y,
                              const QDColor4& color, HAlign halign, VAlign valign, std::uint8_t style,
                              ShadowType shadow, std::int32_t maxChars, std::int32_t maxPixels, float* rightX,
                              bool useEllipses) const
{
    if (text.empty() || mFontFreetype.isNull())
    {
        return 0;
    }
    beginOffset = std::clamp<std::int32_t>(beginOffset, 0, std::int32_t(text.size()));
    gGL.getTexUnit(0)->enable(QDTexUnit::TT_TEXTURE);
    // INT_MAX means no limit and must pass through unscaled: the product could leave the int32
    // range, and the test for INT_MAX in the loop would miss it.
    std::int32_t scaledMaxPixels =
        maxPixels == INT_MAX ? INT_MAX : std::int32_t(std::ceil(float(maxPixels) * sScaleX));
    std::uint8_t styleToAdd = style | mFontDescriptor.getStyle();

    float shadowStrength = 0.f;
    if (shadow != SHADOW_NONE)
    {
        // Shadow strength follows the lightness of the text colour: 0.35 gives 0, 0.475 gives 0.5,
        // and 0.6 or more gives 1. Darker text gets no shadow at all.
        float lightness = 0.f;
        color.calcHSL(nullptr, nullptr, &lightness);
        shadowStrength = std::clamp((lightness - 0.35f) / (0.6f - 0.35f), 0.f, 1.f);
        if (lightness < 0.35f)
        {
            shadow = SHADOW_NONE;
        }
    }

    // The UI transform is reset because origin and scale are applied by hand below; left in place,
    // it could count the offset twice.
    gGL.pushUIMatrix();
    gGL.loadUIIdentity();
    // Floored so that a fractional scale still gives a whole-pixel origin: 5 at scale 1.5 becomes
    // 7.
    float originX = std::floor(float(sCurOriginX) * sScaleX);
    float originY = std::floor(float(sCurOriginY) * sScaleY);
    // The depth moves the glyphs for this call only; it is taken back below.
    float depth = sCurDepth;
    if (depth != 0.f)
    {
        gGL.translatef(0.f, 0.f, depth);
    }

    std::int32_t length = std::int32_t(text.size()) - beginOffset;
    // -1 means the whole rest of the string; other negative counts draw nothing.
    if (maxChars != -1 && maxChars < length)
    {
        length = std::max(maxChars, 0);
    }
    gGL.setSceneBlendType(QDRender::BT_ALPHA);

    float curX = x * sScaleX + originX;
    float curY = originY + y * sScaleY;
    float ascender = mFontFreetype->getAscenderHeight();
    float descender = mFontFreetype->getDescenderHeight();
    // Moves curY from the requested edge to the baseline. With ascender 12.3 and descender 3.2,
    // BOTTOM adds 4, TOP takes off 13 and VCENTER takes off ceil((13 - 4) * 0.5) = 5.
    switch (valign)
    {
    case BOTTOM:
        curY += std::ceil(descender);
        break;
    case VCENTER:
        curY -= std::ceil((std::ceil(ascender) - std::ceil(descender)) * 0.5f);
        break;
    case TOP:
        curY -= std::ceil(ascender);
        break;
    default:
        break;
    }
    // getWidthF32() returns unscaled units, hence the multiplication. The cap stops text that will
    // be cut from being shifted by its full width.
    std::int32_t width = std::int32_t(std::min<float>(
        float(scaledMaxPixels), snap(getWidthF32(text.c_str(), beginOffset, length) * sScaleX)));
    if (halign == RIGHT)
    {
        curX -= float(width);
    }
    else if (halign == HCENTER)
    {
        curX -= float(width / 2);
    }
    // Fixed left edge for the pixel limit and the underline, while curX moves on.
    float startX = snap(curX);

    const QDFontBitmapCache* cache = mFontFreetype->getFontBitmapCache();
    float invWidth = cache->getBitmapWidth() ? 1.f / float(cache->getBitmapWidth()) : 1.f;
    float invHeight = cache->getBitmapHeight() ? 1.f / float(cache->getBitmapHeight()) : 1.f;

    bool drawEllipses = false;
    if (useEllipses)
    {
        std::int32_t stringWidth =
            std::int32_t(snap(getWidthF32(text.c_str(), beginOffset, maxChars) * sScaleX));
        if (scaledMaxPixels < stringWidth)
        {
            drawEllipses = true;
            scaledMaxPixels = std::max(0, scaledMaxPixels - std::int32_t(snap(getWidthF32(L"...."))));
        }
    }
    // Only styles the face lacks are imitated. BOLD plus UNDERLINE (5) on a face that is already
    // bold (1) leaves 4, so the glyphs aren't doubled and just the line is added.
    styleToAdd &= std::uint8_t(~mFontFreetype->getStyle());

    GlyphBatch batch;
    QDColor4U textColor(color);
    std::int32_t boundPage = -1;
    const QDFontGlyphInfo* nextGlyph = nullptr;
    std::int32_t drawn = 0;
    for (std::int32_t i = beginOffset; i < beginOffset + length; ++i)
    {
        // The glyph fetched for kerning in the previous step is used again, which saves a second
        // look-up.
        const QDFontGlyphInfo* glyph =
            nextGlyph ? nextGlyph : mFontFreetype->getGlyphInfo(text[std::size_t(i)]);
        nextGlyph = nullptr;
        if (!glyph)
        {
            QD_LOG_ERROR("render") << "Missing Glyph Info";
            break;
        }
        // Queued quads belong to the page bound now, so they must go out before another page is
        // bound.
        if (glyph->mBitmapNum != boundPage)
        {
            batch.flush();
            QDImageGL* page = cache->getImageGL(std::uint32_t(glyph->mBitmapNum));
            if (page)
            {
                gGL.getTexUnit(0)->bind(page);
            }
            boundPage = glyph->mBitmapNum;
        }
        // Tests the edge of the ink, not the advance; a glyph that would cross the limit is left
        // out whole.
        if (scaledMaxPixels != INT_MAX &&
            curX + float(glyph->mXBearing) + float(glyph->mWidth) > startX + float(scaledMaxPixels))
        {
            break;
        }
        // The vertical range is widened by half a texel at both ends, and the larger row goes with
        // the upper screen edge. For offset 64 and height 10 in a page 128 texels high, v runs
        // from 63.5/128 at the bottom to 74.5/128 at the top.
        QDRectf uv(float(glyph->mXBitmapOffset) * invWidth,
                   (float(glyph->mYBitmapOffset) + float(glyph->mHeight) + 0.5f) * invHeight,
                   float(glyph->mXBitmapOffset + glyph->mWidth) * invWidth,
                   (float(glyph->mYBitmapOffset) - 0.5f) * invHeight);
        float left = snap(curX + float(glyph->mXBearing));
        float top = snap(curY + float(glyph->mYBearing));
        QDRectf screen(left, top, left + float(glyph->mWidth), top - float(glyph->mHeight));
        if (batch.quads >= GLYPH_BATCH_SIZE)
        {
            batch.flush();
        }
        // Bold is imitated by a second copy one pixel to the right. This branch comes first, so
        // imitated bold text takes no shadow.
        if (styleToAdd & BOLD)
        {
            batch.quad(screen, uv, textColor, 0.f, 0.f);
            batch.quad(screen, uv, textColor, 1.f, 0.f);
        }
        else if (shadow == SHADOW_SOFT)
        {
            QDColor4U shadowColor(sShadowColor);
            // Five faint copies overlap to blur the edge, so each gets 0.3 of the text's alpha: at
            // full strength, 255 becomes 76. The text quad is queued last so that it covers them.
            shadowColor.mV[3] = std::uint8_t(float(textColor.mV[3]) * shadowStrength * 0.3f);
            const float offsets[5][2] = {{-1.f, -1.f}, {1.f, -1.f}, {1.f, 1.f}, {-1.f, 1.f}, {0.f, -2.f}};
            for (const auto& o : offsets)
            {
                batch.quad(screen, uv, shadowColor, o[0], o[1]);
            }
            batch.quad(screen, uv, textColor, 0.f, 0.f);
        }
        else if (shadow == SHADOW_HARD)
        {
            QDColor4U shadowColor(sShadowColor);
            shadowColor.mV[3] = std::uint8_t(float(textColor.mV[3]) * shadowStrength);
            batch.quad(screen, uv, shadowColor, 1.f, -1.f);
            batch.quad(screen, uv, textColor, 0.f, 0.f);
        }
        else
        {
            batch.quad(screen, uv, textColor, 0.f, 0.f);
        }
        curX += glyph->mXAdvance;
        curY += glyph->mYAdvance;
        if (i + 1 < std::int32_t(text.size()))
        {
            wchar_t next = text[std::size_t(i + 1)];
            // Kerning is applied just for following characters 1 to 254. getWidthF32() has the
            // same test, and the two must agree.
            if (next > 0 && next < 255)
            {
                nextGlyph = mFontFreetype->getGlyphInfo(next);
                curX += mFontFreetype->getXKerning(glyph, nextGlyph);
            }
        }
        curX = snap(curX);
        ++drawn;
    }
    batch.flush();
    // Converted back to the caller's units with the origin taken out, so it can serve as x for
    // text that follows. With an ellipsis, the nested call below overwrites it with the end of the
    // dots.
    if (rightX)
    {
        *rightX = (curX - originX) / sScaleX;
    }
    if (styleToAdd & UNDERLINE)
    {
        // Drops from the baseline to the foot of the text. The batch has been flushed by now, so
        // unbinding the texture doesn't touch queued glyphs.
        curY -= std::floor(descender);
        gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
        gGL.begin(QDRender::LINES);
        gGL.vertex2f(startX, curY);
        gGL.vertex2f(curX, curY);
        gGL.end();
    }
    if (drawEllipses)
    {
        // The nested call gets the original y and valign because it works out the baseline anew,
        // and LEFT because x is already the pen position. Passing false for useEllipses ends the
        // recursion.
        gGL.pushUIMatrix();
        render(L"...", 0, (curX - originX) / sScaleX, y, color, LEFT, valign, styleToAdd, shadow, INT_MAX,
               maxPixels, rightX, false);
        gGL.popUIMatrix();
    }
    if (depth != 0.f)
    {
        gGL.translatef(0.f, 0.f, -depth);
    }
    gGL.popUIMatrix();
    return drawn;
}

// Needs a null-terminated string with beginOffset inside it. The result, in unscaled units, is the
// final pen position plus any ink that sticks out beyond it.
float QDFontGL::getWidthF32(const wchar_t* wchars, std::int32_t beginOffset, std::int32_t maxChars) const
{
    if (!wchars || maxChars <= 0 || mFontFreetype.isNull())
    {
        return 0.f;
    }
    float curX = 0.f;
    float overhang = 0.f;
    const QDFontGlyphInfo* nextGlyph = nullptr;
    // 64 bits, because beginOffset plus the default INT_MAX would overflow an int32.
    std::int64_t end = std::int64_t(beginOffset) + maxChars;
    for (std::int64_t i = beginOffset; wchars[i] != 0 && i < end; ++i)
    {
        const QDFontGlyphInfo* glyph = nextGlyph ? nextGlyph : mFontFreetype->getGlyphInfo(wchars[i]);
        nextGlyph = nullptr;
        if (!glyph)
        {
            break;
        }
        float advance = mFontFreetype->getXAdvance(glyph);
        // Tracks how far ink reaches beyond the pen. A glyph with advance 8, bearing 1 and width 9
        // leaves 2; a next one with advance 8, bearing 0 and width 7 brings it back to 0.
        overhang =
            std::max(std::max(0.f, overhang - advance), float(glyph->mXBearing + glyph->mWidth) - advance);
        curX += advance;
        if (i + 1 < end && wchars[i + 1] > 0 && wchars[i + 1] < 255)
        {
            nextGlyph = mFontFreetype->getGlyphInfo(wchars[i + 1]);
            curX += mFontFreetype->getXKerning(glyph, nextGlyph);
        }
        curX = snap(curX);
    }
    return (curX + overhang) / sScaleX;
}

std::int32_t QDFontGL::getWidth(const wchar_t* wchars, std::int32_t beginOffset, std::int32_t maxChars) const
{
    return std::int32_t(std::floor(getWidthF32(wchars, beginOffset, maxChars) + 0.5f));
}

float QDFontGL::getWidthF32(const std::string& utf8text, std::int32_t beginOffset,
                            std::int32_t maxChars) const
{
    std::wstring w = toWide(utf8text);
    return getWidthF32(w.c_str(), beginOffset, maxChars);
}

std::int32_t QDFontGL::getWidth(const std::string& utf8text, std::int32_t beginOffset,
                                std::int32_t maxChars) const
{
    std::wstring w = toWide(utf8text);
    return getWidth(w.c_str(), beginOffset, maxChars);
}

// Returns how many characters fit, for breaking lines. If "hello world" overflows at index 8, both
// word styles give 6, the start of "world", and WRAP_ANYWHERE gives 8. If one long word overflows
// at index 8, WRAP_WORDS_ONLY gives 0, so its caller must handle a line without progress, while
// WRAP_WORD_IF_POSSIBLE gives 8.
std::int32_t QDFontGL::maxDrawableChars(const wchar_t* wchars, float maxPixels, std::int32_t maxChars,
                                        e_word_wrap_style endOnWordBoundary) const
{
    if (!wchars || maxChars <= 0 || !wchars[0] || mFontFreetype.isNull())
    {
        return 0;
    }
    float scaledMax = maxPixels * sScaleX;
    float curX = 0.f;
    float overhang = 0.f;
    bool inWord = false;
    std::int32_t startOfLastWord = 0;
    const QDFontGlyphInfo* nextGlyph = nullptr;
    std::int32_t i = 0;
    for (; wchars[i]; ++i)
    {
        wchar_t c = wchars[i];
        if (inWord)
        {
            // A no-break space (0x00A0) doesn't end a word, so word wrapping keeps both sides
            // together.
            if (std::iswspace(wint_t(c)) && c != 0x00A0)
            {
                inWord = false;
            }
            if (iswindividual(c))
            {
                // Such a character is a break point by itself unless punctuation follows; then the
                // word goes on, so the mark isn't pushed to the start of the next line.
                inWord = std::iswpunct(wint_t(wchars[i + 1])) != 0;
                if (!inWord)
                {
                    startOfLastWord = i;
                }
            }
        }
        else
        {
            inWord = !(std::iswspace(wint_t(c)) && iswindividual(c));
            startOfLastWord = i;
        }
        const QDFontGlyphInfo* glyph = nextGlyph ? nextGlyph : mFontFreetype->getGlyphInfo(c);
        nextGlyph = nullptr;
        if (!glyph)
        {
            // A missing glyph gives 0 for the whole string, where getWidthF32() keeps the width
            // reached so far.
            return 0;
        }
        curX += glyph->mXAdvance;
        overhang = std::max(std::max(0.f, overhang - glyph->mXAdvance),
                            float(glyph->mXBearing + glyph->mWidth) - glyph->mXAdvance);
        if (curX + overhang > scaledMax)
        {
            switch (endOnWordBoundary)
            {
            case WRAP_WORDS_ONLY:
                return startOfLastWord;
            case WRAP_WORD_IF_POSSIBLE:
                return startOfLastWord ? startOfLastWord : i;
            default:
                return i;
            }
        }
        if (i + 1 >= maxChars)
        {
            return i + 1;
        }
        if (wchars[i + 1])
        {
            nextGlyph = mFontFreetype->getGlyphInfo(wchars[i + 1]);
            curX += mFontFreetype->getXKerning(glyph, nextGlyph);
        }
        curX = snap(curX);
    }
    return i;
}

// Scans backwards from startPos for the earliest character from which the text still fits. With
// startPos 9 inside the text, if characters 9, 8 and 7 fit and 6 doesn't, k is 3 and the result is
// 9 - 3 + 1 = 7.
std::int32_t QDFontGL::firstDrawableChar(const wchar_t* wchars, float maxPixels, std::int32_t textLen,
                                         std::int32_t startPos, std::int32_t maxChars) const
{
    if (!wchars || maxChars == 0 || !wchars[0] || textLen <= 0 || mFontFreetype.isNull())
    {
        return 0;
    }
    std::int32_t scanStart = std::min(textLen - 1, startPos);
    if (scanStart < 0)
    {
        return startPos;
    }
    float scaledMax = maxPixels * sScaleX;
    float total = 0.f;
    std::int32_t counted = 1;
    for (std::int32_t k = 0;; ++k)
    {
        std::int32_t index = scanStart - k;
        const QDFontGlyphInfo* glyph = mFontFreetype->getGlyphInfo(wchars[index]);
        if (!glyph)
        {
            return startPos - k;
        }
        // The last character ends the text, so just its ink has to fit; those before it take their
        // full advance.
        float width = k == 0 ? float(glyph->mXBearing + glyph->mWidth) : glyph->mXAdvance;
        if (total + width > scaledMax)
        {
            return k == 0 ? startPos : startPos - k + 1;
        }
        if (counted >= maxChars || index <= 0)
        {
            return startPos - k;
        }
        // Reading index - 1 needs index above 0, which the return just above ensures.
        total =
            std::floor(total + width + mFontFreetype->getXKerning(wchars[index - 1], wchars[index]) + 0.5f);
        ++counted;
    }
}

// Turns a horizontal position into a character count relative to beginOffset, not to the start of
// the string.
std::int32_t QDFontGL::charFromPixelOffset(const wchar_t* wchars, std::int32_t beginOffset, float targetX,
                                           float maxPixels, std::int32_t maxChars, bool round) const
{
    if (!wchars || maxChars == 0 || !wchars[0] || mFontFreetype.isNull())
    {
        return 0;
    }
    std::int64_t limit =
        std::min<std::int64_t>(std::int64_t(INT_MAX) - beginOffset, std::int64_t(maxChars) - 1);
    if (limit <= 0)
    {
        return 0;
    }
    targetX *= sScaleX;
    maxPixels *= sScaleX;
    std::int64_t end = beginOffset + limit;
    std::int64_t pos = beginOffset;
    float curX = 0.f;
    const QDFontGlyphInfo* nextGlyph = nullptr;
    while (wchars[pos])
    {
        const QDFontGlyphInfo* glyph = nextGlyph ? nextGlyph : mFontFreetype->getGlyphInfo(wchars[pos]);
        nextGlyph = nullptr;
        if (!glyph)
        {
            break;
        }
        float advance = glyph->mXAdvance;
        // With round, a glyph counts as passed from its middle on. For a pen at 20 and an advance
        // of 10, target 24 stops before the glyph and 26 goes past it; without round, the target
        // must reach 30.
        if (round ? curX + advance * 0.5f > targetX : curX + advance > targetX)
        {
            break;
        }
        curX += advance;
        // pos hasn't moved yet, so the glyph that crosses maxPixels isn't counted.
        if (curX > maxPixels)
        {
            break;
        }
        if (pos + 1 >= end)
        {
            ++pos;
            break;
        }
        if (wchars[pos + 1])
        {
            nextGlyph = mFontFreetype->getGlyphInfo(wchars[pos + 1]);
            curX += mFontFreetype->getXKerning(glyph, nextGlyph);
        }
        curX = snap(curX);
        ++pos;
    }
    return std::int32_t(std::min<std::int64_t>(pos - beginOffset, maxChars));
}

// Both parts are rounded up separately, as render() does for alignment: 12.3 and 3.2 at scale 1
// give 13 + 4 = 17, not 16.
std::int32_t QDFontGL::getLineHeight() const
{
    if (mFontFreetype.isNull())
    {
        return 0;
    }
    return std::int32_t(std::ceil(mFontFreetype->getAscenderHeight() / sScaleY)) +
           std::int32_t(std::ceil(mFontFreetype->getDescenderHeight() / sScaleY));
}

float QDFontGL::getAscenderHeight() const
{
    return mFontFreetype.isNull() ? 0.f : mFontFreetype->getAscenderHeight() / sScaleY;
}

float QDFontGL::getDescenderHeight() const
{
    return mFontFreetype.isNull() ? 0.f : mFontFreetype->getDescenderHeight() / sScaleY;
}

// The results are dropped; the look-ups themselves let the face prepare the printable characters
// 32 to 126 ahead of drawing.
void QDFontGL::generateASCIIglyphs()
{
    if (mFontFreetype.isNull())
    {
        return;
    }
    for (wchar_t c = 32; c < 127; ++c)
    {
        mFontFreetype->getGlyphInfo(c);
    }
}

std::string QDFontGL::nameFromFont(const QDFontGL* font)
{
    return font ? font->mFontDescriptor.getName() : std::string();
}

std::string QDFontGL::sizeFromFont(const QDFontGL* font)
{
    return font ? font->mFontDescriptor.getSize() : std::string();
}

// Searches for upper-case substrings, so separators don't matter: "BOLD|ITALIC" gives 1 + 2 = 3.
// "NORMAL" and unknown words give 0.
std::uint8_t QDFontGL::getStyleFromString(const std::string& style)
{
    std::uint8_t result = 0;
    if (style.find("BOLD") != std::string::npos)
    {
        result |= BOLD;
    }
    if (style.find("ITALIC") != std::string::npos)
    {
        result |= ITALIC;
    }
    if (style.find("UNDERLINE") != std::string::npos)
    {
        result |= UNDERLINE;
    }
    return result;
}

// Puts a bar before each name, as in "|BOLD|ITALIC" for 3; getStyleFromString() turns that back
// into the same flags.
std::string QDFontGL::getStringFromStyle(std::uint8_t style)
{
    if (style == 0)
    {
        return "|NORMAL";
    }
    std::string result;
    if (style & BOLD)
    {
        result += "|BOLD";
    }
    if (style & ITALIC)
    {
        result += "|ITALIC";
    }
    if (style & UNDERLINE)
    {
        result += "|UNDERLINE";
    }
    return result;
}

QDFontGL::HAlign QDFontGL::hAlignFromName(const std::string& name)
{
    if (name == "right")
    {
        return RIGHT;
    }
    if (name == "center")
    {
        return HCENTER;
    }
    return LEFT;
}

// Can run again when the scale changes: with a registry in place it resets that one, and
// createGLTextures is ignored. The statics are set first because QDFontGL::reset() takes its
// resolution from them.
void QDFontGL::initClass(float screenDPI, float xScale, float yScale, const std::string& appDir,
                         bool createGLTextures)
{
    // Cut down to a whole number: 96 at scale 1.1 is 105.6 and becomes 105.
    sVertDPI = std::floor(screenDPI * yScale);
    sHorizDPI = std::floor(screenDPI * xScale);
    sScaleX = xScale;
    sScaleY = yScale;
    sAppDir = appDir;
    if (sFontRegistry)
    {
        sFontRegistry->reset();
    }
    else
    {
        sFontRegistry = new QDFontRegistry(createGLTextures);
        sFontRegistry->parseFontInfo("fonts.xml");
    }
    getFontSansSerifSmall();
    getFontSansSerif();
    getFontSansSerifBig();
    getFontSansSerifHuge();
    getFontSansSerifBold();
    getFontMonospace();
}

// Each getter runs before its "&& ok", so one missing font makes the result false but doesn't stop
// the requests for the rest.
bool QDFontGL::loadDefaultFonts()
{
    bool ok = getFontSansSerifSmall() != nullptr;
    ok = getFontSansSerif() != nullptr && ok;
    ok = getFontSansSerifBig() != nullptr && ok;
    ok = getFontSansSerifHuge() != nullptr && ok;
    ok = getFontSansSerifBold() != nullptr && ok;
    ok = getFontMonospace() != nullptr && ok;
    return ok;
}

void QDFontGL::loadCommonFonts()
{
    getFont(QDFontDescriptor("SansSerif", "Small", BOLD));
    getFont(QDFontDescriptor("SansSerif", "Large", BOLD));
    getFont(QDFontDescriptor("SansSerif", "Huge", BOLD));
    getFont(QDFontDescriptor("Monospace", "Medium", 0));
}

// Clearing the pointer makes getFont() return null and lets a later initClass() build a new
// registry.
void QDFontGL::destroyDefaultFonts()
{
    delete sFontRegistry;
    sFontRegistry = nullptr;
}

void QDFontGL::destroyAllGL()
{
    if (sFontRegistry)
    {
        sFontRegistry->destroyGL();
    }
}

// Each use writes a getter that asks the registry on every call and keeps no pointer of its own,
// so it stays correct after the registry is replaced.
#define QD_NAMED_FONT(getter, name, size, style)                                                             \
    QDFontGL* QDFontGL::getter()                                                                             \
    {                                                                                                        \
        return getFont(QDFontDescriptor(name, size, style));                                                 \
    }

QD_NAMED_FONT(getFontSansSerifSmall, "SansSerif", "Small", 0)
QD_NAMED_FONT(getFontSansSerif, "SansSerif", "Medium", 0)
QD_NAMED_FONT(getFontSansSerifBig, "SansSerif", "Large", 0)
QD_NAMED_FONT(getFontSansSerifHuge, "SansSerif", "Huge", 0)
QD_NAMED_FONT(getFontSansSerifBold, "SansSerif", "Medium", BOLD)
QD_NAMED_FONT(getFontMonospace, "Monospace", "Monospace", 0)
QD_NAMED_FONT(getFontSansSerifSmallBold, "SansSerif", "Small", BOLD)
QD_NAMED_FONT(getFontSansSerifSmallItalic, "SansSerif", "Small", ITALIC)

#undef QD_NAMED_FONT

QDFontGL* QDFontGL::getFontDefault()
{
    return getFontSansSerif();
}

QDFontGL* QDFontGL::getFont(const QDFontDescriptor& desc)
{
    return sFontRegistry ? sFontRegistry->getFont(desc) : nullptr;
}

// Names must match exactly, in upper case. SMALL and OCRA both give the monospace font; an unknown
// name gives null, so callers must check.
QDFontGL* QDFontGL::getFontByName(const std::string& name)
{
    if (name == "SANSSERIF")
    {
        return getFontSansSerif();
    }
    if (name == "SANSSERIF_SMALL")
    {
        return getFontSansSerifSmall();
    }
    if (name == "SANSSERIF_BIG")
    {
        return getFontSansSerifBig();
    }
    if (name == "SMALL" || name == "OCRA")
    {
        return getFontMonospace();
    }
    return nullptr;
}

std::string QDFontGL::getFontPathSystem()
{
    return "/usr/share/fonts/truetype/";
}

// Ends in a slash, so a file name can be appended directly. Without an application directory the
// path is relative to the working directory.
std::string QDFontGL::getFontPathLocal()
{
    return sAppDir.empty() ? std::string("./fonts/") : sAppDir + "/fonts/";
}

bool QDRender2D::sExists = false;
QDImageProviderInterface* QDRender2D::sProvider = nullptr;

// Borrows the provider; deleteInstance() doesn't delete it. The callback clears sProvider, after
// which image look-ups return null instead of using an old pointer.
void QDRender2D::createInstance(QDImageProviderInterface* provider)
{
    sExists = true;
    sProvider = provider;
    if (sProvider)
    {
        sProvider->addOnRemovalCallback(&QDRender2D::resetProvider);
    }
}

void QDRender2D::deleteInstance()
{
    if (sProvider)
    {
        sProvider->cleanUp();
        sProvider->removeOnRemovalCallback(&QDRender2D::resetProvider);
    }
    sProvider = nullptr;
    sExists = false;
}

QDPointer<QDUIImage> QDRender2D::getUIImage(const std::string& name, std::int32_t priority)
{
    if (name.empty() || !sProvider)
    {
        return nullptr;
    }
    return sProvider->getUIImage(name, priority);
}

QDPointer<QDUIImage> QDRender2D::getUIImageByID(const QDUUID& id, std::int32_t priority)
{
    return sProvider ? sProvider->getUIImageByID(id, priority) : nullptr;
}

void QDRender2D::resetProvider()
{
    if (sExists)
    {
        sProvider = nullptr;
    }
}

// Text would stay behind if just gGL moved, since render() works from the font origin. That origin
// holds whole numbers and the cast cuts toward zero: x 2.7 adds 2.
void QDRender2D::translate(float x, float y, float z)
{
    gGL.translateUI(x, y, z);
    QDFontGL::sCurOriginX += std::int32_t(x);
    QDFontGL::sCurOriginY += std::int32_t(y);
    QDFontGL::sCurDepth += z;
}

void QDRender2D::pushMatrix()
{
    gGL.pushUIMatrix();
    QDFontGL::sOriginStack.push_back({QDFontGL::sCurOriginX, QDFontGL::sCurOriginY, QDFontGL::sCurDepth});
}

void QDRender2D::popMatrix()
{
    // An unmatched pop would blow the UI transform stack: warn and keep both.
    if (QDFontGL::sOriginStack.empty())
    {
        QD_LOG_WARN("render") << "QDRender2D::popMatrix without a matching push";
        return;
    }
    gGL.popUIMatrix();
    // entry refers into the stack, so its fields are copied out before pop_back() destroys it.
    const QDFontGL::OriginEntry& entry = QDFontGL::sOriginStack.back();
    QDFontGL::sCurOriginX = entry.mX;
    QDFontGL::sCurOriginY = entry.mY;
    QDFontGL::sCurDepth = entry.mDepth;
    QDFontGL::sOriginStack.pop_back();
}

// Leaves sOriginStack alone, so a later popMatrix() still restores the saved origin.
void QDRender2D::loadIdentity()
{
    gGL.loadUIIdentity();
    QDFontGL::sCurOriginX = 0;
    QDFontGL::sCurOriginY = 0;
    QDFontGL::sCurDepth = 0.f;
}

void QDRender2D::setLineWidth(float width)
{
    // Vertices already batched belong to the old width, so they are drawn before it changes.
    gGL.flush();
    float sx = QDRender::sUIGLScaleFactor.mV[0];
    float sy = QDRender::sUIGLScaleFactor.mV[1];
    // Scales by the mean of both axes: 1 and 2 make 1.5, so width 2 becomes 3.
    glLineWidth(width * (sx + (sy - sx) * 0.5f));
}
