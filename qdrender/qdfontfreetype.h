/*
 * Declares the face layer beneath QDFontGL: a character goes in, and a glyph record with metrics
 * and a place in a bitmap atlas comes out. QDFontGL gets a record from getGlyphInfo(), steps the
 * pen by its advance and getXKerning(), and binds the atlas page the record names. Faces are
 * reference counted, so several QDFontGL objects can share one face along with its cache.
 */
#ifndef QD_QDFONTFREETYPE_H
#define QD_QDFONTFREETYPE_H

#include "qdfontbitmapcache.h"
#include "qdpointer.h"
#include "qdrefcount.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// FreeType's FT_Face and FT_Library are pointers to these structs, so naming them here spares
// includers the FreeType headers.
struct FT_FaceRec_;
struct FT_LibraryRec_;

// Owns the process's FreeType library.
class QDFontManager
{
public:
    static void initClass();
    static void cleanupClass();

private:
    QDFontManager();
    ~QDFontManager();
};

extern FT_LibraryRec_* gFTLibrary;
extern QDFontManager* gFontManagerp;

// One glyph as drawing and measurement use it.
struct QDFontGlyphInfo
{
    explicit QDFontGlyphInfo(std::uint32_t index) : mGlyphIndex(index) {}

    std::uint32_t mGlyphIndex;
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    float mXAdvance = 0.f;
    float mYAdvance = 0.f;
    // Texel position inside atlas page mBitmapNum; render() divides it by the page size to get
    // texture coordinates.
    std::int32_t mXBitmapOffset = 0;
    std::int32_t mYBitmapOffset = 0;
    // Offset from the pen on the baseline to the bitmap's left and top edges.
    std::int32_t mXBearing = 0;
    std::int32_t mYBearing = 0;
    std::int32_t mBitmapNum = 0;
};

// One font face at one size and resolution, with its glyph cache, atlas and
// fallback faces.
class QDFontFreetype : public QDRefCount
{
public:
    using font_vector_t = std::vector<QDPointer<QDFontFreetype>>;

    QDFontFreetype();

    bool loadFace(const std::string& filename, float pointSize, float vertDPI, float horzDPI,
                  std::int32_t components, bool isFallback, std::int32_t faceN = 0);
    std::int32_t getNumFaces(const std::string& filename);
    void setFallbackFonts(const font_vector_t& fonts) { mFallbackFonts = fonts; }
    const font_vector_t& getFallbackFonts() const { return mFallbackFonts; }

    float getAscenderHeight() const { return mAscender; }
    float getDescenderHeight() const { return mDescender; }
    float getPointSize() const { return mPointSize; }
    bool isLoaded() const { return mFTFace != nullptr; }

    const QDFontGlyphInfo* getGlyphInfo(wchar_t wch) const;
    float getXAdvance(const QDFontGlyphInfo* glyph) const;
    float getXKerning(const QDFontGlyphInfo* left, const QDFontGlyphInfo* right) const;
    float getXKerning(wchar_t left, wchar_t right) const;

    void reset(float vertDPI, float horzDPI);
    void resetBitmapCache();
    void destroyGL();

    QDFontBitmapCache* getFontBitmapCache() const { return mFontBitmapCachep.get(); }
    std::uint8_t getStyle() const { return mStyle; }
    std::size_t getGlyphCount() const { return mCharGlyphInfoMap.size(); }

protected:
    // Protected, so outside code can't delete a face directly and its lifetime stays with the
    // reference count.
    ~QDFontFreetype() override;

private:
    QDFontGlyphInfo* addGlyph(wchar_t wch) const;
    QDFontGlyphInfo* addGlyphFromFont(const QDFontFreetype* source, wchar_t wch, std::uint32_t glyphIndex) const;
    bool renderGlyph(std::uint32_t glyphIndex) const;
    void insertGlyphInfo(wchar_t wch, QDFontGlyphInfo* info) const;

    std::string mName;
    std::uint8_t mStyle = 0;
    float mPointSize = 0.f;
    float mAscender = 0.f;
    // Used as a positive distance below the baseline: bottom-aligned text is raised by it.
    float mDescender = 0.f;
    FT_FaceRec_* mFTFace = nullptr;
    bool mIsFallback = false;
    font_vector_t mFallbackFonts;
    // Mutable, so const look-ups can add glyphs. Each record is allocated on its own and keeps its
    // address while the map grows, which lets render() hold one glyph while it fetches the next.
    mutable std::unordered_map<wchar_t, std::unique_ptr<QDFontGlyphInfo>> mCharGlyphInfoMap;
    std::unique_ptr<QDFontBitmapCache> mFontBitmapCachep;
};

#endif
