/*
 * Declares the text interface: QDFontGL draws and measures strings through a face, and QDRender2D
 * keeps the UI transform and the font origin moving as one. The usual order is initClass(), then a
 * getter for a font, then render() or a measuring call; the getters return null while there is no
 * registry. Positions and widths are in unscaled UI units, and the scale is applied inside. Scale,
 * origin, depth and registry are static, so they hold for all fonts at once.
 */
#ifndef QD_QDFONTGL_H
#define QD_QDFONTGL_H

#include "qdcolor4.h"
#include "qdfontfreetype.h"
#include "qdfontregistry.h"
#include "qdpointer.h"
#include "qdrect.h"
#include "qduiimage.h"
#include "qduuid.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

// A font as the program holds it: draws and measures wide strings through
// its face's glyph atlas.
class QDFontGL
{
public:
    enum HAlign
    {
        LEFT = 0,
        RIGHT = 1,
        HCENTER = 2
    };
    // Says which part of the text sits at y; BASELINE uses y as it is. The numbers carry on from
    // HAlign, so the two sets don't overlap.
    enum VAlign
    {
        TOP = 3,
        VCENTER = 4,
        BASELINE = 5,
        BOTTOM = 6
    };
    // Bit flags to be combined with |, so a new style needs the next free power of two, 8.
    enum StyleFlags
    {
        NORMAL = 0,
        BOLD = 1,
        ITALIC = 2,
        UNDERLINE = 4
    };
    // A hard shadow costs 2 quads a glyph and a soft one 6. A kind with another count must still
    // divide GLYPH_BATCH_SIZE.
    enum ShadowType
    {
        SHADOW_NONE = 0,
        SHADOW_HARD,
        SHADOW_SOFT
    };
    // WRAP_WORDS_ONLY can leave a line empty when its first word is too long;
    // WRAP_WORD_IF_POSSIBLE cuts the word instead.
    enum e_word_wrap_style
    {
        WRAP_WORDS_ONLY = 0,
        WRAP_WORD_IF_POSSIBLE,
        WRAP_ANYWHERE
    };

    // Saved by pushMatrix() beside a push of the UI matrix, so this stack and that one must stay
    // equally deep.
    struct OriginEntry
    {
        std::int32_t mX;
        std::int32_t mY;
        float mDepth;
    };

    QDFontGL();
    ~QDFontGL();
    // Copying is off; to use one face in two fonts, call shareFace().
    QDFontGL(const QDFontGL&) = delete;
    QDFontGL& operator=(const QDFontGL&) = delete;

    bool loadFace(const std::string& filename, float pointSize, float vertDPI, float horzDPI,
                  std::int32_t components, bool isFallback, std::int32_t faceN = 0);
    std::int32_t getNumFaces(const std::string& filename);
    void reset();
    void destroyGL();

    // y grows upward, and maxChars counts from beginOffset. INT_MAX means no limit for maxChars
    // and maxPixels. rightX may be null; it isn't written when the text is empty or there is no
    // face, so give it a value beforehand.
    std::int32_t render(const std::wstring& text, std::int32_t beginOffset, float x, float y,
                        const QDColor4& color, HAlign halign = LEFT, VAlign valign = BASELINE,
                        std::uint8_t style = NORMAL, ShadowType shadow = SHADOW_NONE,
                        std::int32_t maxChars = INT_MAX, std::int32_t maxPixels = INT_MAX,
                        float* rightX = nullptr, bool useEllipses = false) const;
    std::int32_t render(const std::wstring& text, std::int32_t beginOffset, const QDRect& rect,
                        const QDColor4& color, HAlign halign = LEFT, VAlign valign = BASELINE,
                        std::uint8_t style = NORMAL, ShadowType shadow = SHADOW_NONE,
                        std::int32_t maxChars = INT_MAX, float* rightX = nullptr,
                        bool useEllipses = false) const;
    std::int32_t renderUTF8(const std::string& text, std::int32_t beginOffset, float x, float y,
                            const QDColor4& color, HAlign halign = LEFT, VAlign valign = BASELINE,
                            std::uint8_t style = NORMAL, ShadowType shadow = SHADOW_NONE,
                            std::int32_t maxChars = INT_MAX, std::int32_t maxPixels = INT_MAX,
                            float* rightX = nullptr, bool useEllipses = false) const;

    // A maxChars of 0 or less gives width 0, unlike render(), where -1 means the whole string.
    float getWidthF32(const wchar_t* wchars, std::int32_t beginOffset = 0,
                      std::int32_t maxChars = INT_MAX) const;
    std::int32_t getWidth(const wchar_t* wchars, std::int32_t beginOffset = 0,
                          std::int32_t maxChars = INT_MAX) const;
    float getWidthF32(const std::string& utf8text, std::int32_t beginOffset = 0,
                      std::int32_t maxChars = INT_MAX) const;
    std::int32_t getWidth(const std::string& utf8text, std::int32_t beginOffset = 0,
                          std::int32_t maxChars = INT_MAX) const;

    std::int32_t maxDrawableChars(const wchar_t* wchars, float maxPixels, std::int32_t maxChars = INT_MAX,
                                  e_word_wrap_style endOnWordBoundary = WRAP_ANYWHERE) const;
    // startPos is the last character to show. textLen must not exceed the real length, as reading
    // can start at textLen - 1.
    std::int32_t firstDrawableChar(const wchar_t* wchars, float maxPixels, std::int32_t textLen,
                                   std::int32_t startPos = INT_MAX, std::int32_t maxChars = INT_MAX) const;
    std::int32_t charFromPixelOffset(const wchar_t* wchars, std::int32_t beginOffset, float x,
                                     float maxPixels = float(INT_MAX), std::int32_t maxChars = INT_MAX,
                                     bool round = true) const;

    std::int32_t getLineHeight() const;
    float getAscenderHeight() const;
    float getDescenderHeight() const;
    void generateASCIIglyphs();

    const QDFontDescriptor& getFontDesc() const { return mFontDescriptor; }
    void setFontDesc(const QDFontDescriptor& desc) { mFontDescriptor = desc; }
    // A plain pointer: it stays good while some QDPointer holds the face.
    QDFontFreetype* getFace() const { return mFontFreetype.get(); }
    // Both fonts then use one face, so loadFace(), reset() or destroyGL() on either acts on the
    // other too.
    void shareFace(const QDFontGL& other) { mFontFreetype = other.mFontFreetype; }

    static std::string nameFromFont(const QDFontGL* font);
    static std::string sizeFromFont(const QDFontGL* font);
    static std::uint8_t getStyleFromString(const std::string& style);
    static std::string getStringFromStyle(std::uint8_t style);
    static HAlign hAlignFromName(const std::string& name);

    static void initClass(float screenDPI, float xScale, float yScale, const std::string& appDir,
                          bool createGLTextures = true);
    static bool loadDefaultFonts();
    static void loadCommonFonts();
    static void destroyDefaultFonts();
    static void destroyAllGL();
    static QDFontGL* getFontSansSerifSmall();
    static QDFontGL* getFontSansSerif();
    static QDFontGL* getFontSansSerifBig();
    static QDFontGL* getFontSansSerifHuge();
    static QDFontGL* getFontSansSerifBold();
    static QDFontGL* getFontMonospace();
    static QDFontGL* getFontSansSerifSmallBold();
    static QDFontGL* getFontSansSerifSmallItalic();
    static QDFontGL* getFontDefault();
    static QDFontGL* getFont(const QDFontDescriptor& desc);
    static QDFontGL* getFontByName(const std::string& name);
    static std::string getFontPathSystem();
    static std::string getFontPathLocal();

    static float sVertDPI;
    static float sHorizDPI;
    static float sScaleX;
    static float sScaleY;
    static QDColor4 sShadowColor;
    // Change these through QDRender2D; writing them directly would part the text from other UI
    // drawing.
    static std::int32_t sCurOriginX;
    static std::int32_t sCurOriginY;
    static float sCurDepth;
    static std::vector<OriginEntry> sOriginStack;
    static std::string sAppDir;
    // Owned here: initClass() creates it and destroyDefaultFonts() deletes it.
    static QDFontRegistry* sFontRegistry;

private:
    QDFontDescriptor mFontDescriptor;
    // Null until loadFace(), getNumFaces() or shareFace() sets it; until then measuring gives 0
    // and render() draws nothing.
    QDPointer<QDFontFreetype> mFontFreetype;
};

// The parameter object of 2D drawing: UI transforms that keep the font origin
// in step, the line width, and UI image look-ups.
class QDRender2D
{
public:
    // Made by the UI root with the application's image list.
    static void createInstance(QDImageProviderInterface* provider);
    static void deleteInstance();
    static QDPointer<QDUIImage> getUIImage(const std::string& name, std::int32_t priority = 0);
    static QDPointer<QDUIImage> getUIImageByID(const QDUUID& id, std::int32_t priority = 0);
    static void resetProvider();

    static void translate(float x, float y, float z = 0.f);
    // Pair each call with popMatrix(), or later pops restore the wrong origin.
    static void pushMatrix();
    static void popMatrix();
    static void loadIdentity();
    static void setLineWidth(float width);

private:
    static bool sExists;
    // Borrowed, not owned; null means that image look-ups return null.
    static QDImageProviderInterface* sProvider;
};

#endif
