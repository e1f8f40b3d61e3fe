/*
 * Tests fonts from the pure naming rules up to pixels drawn through GL. The first tests need no GL
 * context: they check style names, descriptor normalising and the registry's reading of font
 * files. The rest run on a GL fixture that also starts the font manager, and cover atlas packing,
 * fallback faces, rendering, and fitting text to a width. Drawing tests install a registry in a
 * global, draw, flush, read the pixels back and measure the inked area, then destroy the global
 * fonts so that later tests start without them.
 */
#include "qdfontbitmapcache.h"
#include "qdfontfreetype.h"
#include "qdfontgl.h"
#include "qdfontregistry.h"
#include "qdrender.h"
#include "qdrendertestsupport.h"

#include "qdlogcapture.h"
#include "qdtemphome.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

namespace
{

// Without the environment variable the paths are relative to the working directory, so the tests
// must then be run from the source root.
std::string sourceDir()
{
    const char* root = std::getenv("QD_TEST_SOURCE_DIR");
    return root ? root : ".";
}

// Absolute paths to the DejaVu fonts. On a machine without them the face-loading tests stop at
// their first ASSERT.
const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// The ink of everything drawn, as (left, bottom, right, top) in pixels, or an
// empty box when nothing was drawn.
struct Box
{
    // The limits start inverted, so the first inked pixel replaces all four. Until then left is
    // greater than right, which is the test for empty; a single inked column has left equal to
    // right and counts as ink.
    int left = INT_MAX, bottom = INT_MAX, right = INT_MIN, top = INT_MIN;
    bool empty() const { return left > right; }
};

// Row 0 is taken as the bottom, as glReadPixels delivers it. There are four bytes per pixel and no
// padding between rows: with width 4, pixel (1, 2) is read at (2 * 4 + 1) * 4 = 36, its red byte.
// The background has no red, so even the faint edge of a smoothed glyph counts.
Box inkBox(const std::vector<std::uint8_t>& rgba, int width, int height)
{
    Box box;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Text is drawn in white over a dark blue background.
            if (rgba[(std::size_t(y) * width + x) * 4] > 0)
            {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.bottom = std::min(box.bottom, y);
                box.top = std::max(box.top, y);
            }
        }
    }
    return box;
}

} // namespace

// Styles are bit flags: bold and underline make 5 and bold and italic make 3, so bold is 1, italic
// 2 and underline 4. The leading bar is always written but is optional when parsing.
TEST(QDFontStyles, NamesAndAlignment)
{
    EXPECT_EQ(QDFontGL::getStringFromStyle(0), "|NORMAL");
    EXPECT_EQ(QDFontGL::getStringFromStyle(5), "|BOLD|UNDERLINE");
    EXPECT_EQ(QDFontGL::getStyleFromString("|BOLD|UNDERLINE"), 5);
    EXPECT_EQ(QDFontGL::getStyleFromString("BOLD|ITALIC"), 3);
    EXPECT_EQ(QDFontGL::getStyleFromString("NORMAL"), 0);
    EXPECT_EQ(QDFontGL::hAlignFromName("center"), QDFontGL::HCENTER);
    // Alignment names are case-sensitive, and a name that does not match falls back to left.
    EXPECT_EQ(QDFontGL::hAlignFromName("Center"), QDFontGL::LEFT);
    EXPECT_EQ(QDFontGL::hAlignFromName("right"), QDFontGL::RIGHT);
}

// Normalising moves size and style words out of the family name. The table shows the special
// cases: a missing size becomes Medium, but Monospace for that family; Big becomes Large;
// underline is dropped; the TEMPLATE size is kept; and a style found in the name joins the one
// passed in, so bold 1 with italic 2 gives 3.
TEST(QDFontDescriptors, Normalising)
{
    struct Case
    {
        const char* name;
        const char* size;
        std::uint8_t style;
        const char* normName;
        const char* normSize;
        std::uint8_t normStyle;
    } cases[] = {
        {"SansSerifSmallBold", "", 0, "SansSerif", "Small", QDFontGL::BOLD},
        {"SansSerif", "", 0, "SansSerif", "Medium", 0},
        {"Monospace", "", 0, "Monospace", "Monospace", 0},
        {"SansSerifBig", "", QDFontGL::UNDERLINE, "SansSerif", "Large", 0},
        {"SansSerifItalic", "TEMPLATE", QDFontGL::BOLD, "SansSerif", "TEMPLATE", 3},
    };
    for (const Case& c : cases)
    {
        QDFontDescriptor norm = QDFontDescriptor(c.name, c.size, c.style).normalize();
        EXPECT_EQ(norm.getName(), c.normName) << c.name;
        EXPECT_EQ(norm.getSize(), c.normSize) << c.name;
        EXPECT_EQ(norm.getStyle(), c.normStyle) << c.name;
    }
}

TEST(QDFontRegistryFile, LayersTemplatesAndSizes)
{
    qdtest::TempHome home;
    // Files listed under an os element count just on that system, so the list expected below, with
    // b.ttf and without mac.ttf, assumes a Linux build.
    home.writeFile("base.xml",
                   "<fonts name='x'>"
                   "<font name='SansSerif'><file>a.ttf</file><os name='Mac'><file>mac.ttf</file></os>"
                   "<os name='Linux'><file>b.ttf</file></os></font>"
                   "<font name='SansSerif' font_style='BOLD'><file>bold.ttf</file></font>"
                   "<font name='SansSerifSmall'><file>small.ttf</file></font>"
                   "<font_size name='Small' size='8'/><font_size name='Huge'/></fonts>");
    // Parsed second, this layer adds its file in front of the base files for the same font and
    // replaces the size of Small.
    home.writeFile("layer.xml", "<fonts><font name='SansSerif'><file>first.ttf</file></font>"
                                "<font_size name='Small' size='7.5'/></fonts>");
    // The root element must be fonts; another root makes the parse fail with a logged message.
    home.writeFile("bad.xml", "<notfonts/>");
    QDFontRegistry registry(false);
    qdtest::LogCapture capture;
    EXPECT_TRUE(registry.parseFontInfo(home.path("base.xml")));
    EXPECT_TRUE(registry.parseFontInfo(home.path("layer.xml")));
    EXPECT_FALSE(registry.parseFontInfo(home.path("bad.xml")));
    EXPECT_TRUE(capture.contains("Bad font info file: "));

    // A font entry whose name holds no size word is stored under the size TEMPLATE, which is why
    // the lookup uses that word.
    const QDFontDescriptor* sans = registry.getMatchingFontDesc(QDFontDescriptor("SansSerif", "TEMPLATE", 0));
    ASSERT_NE(sans, nullptr);
    // Order matters because earlier files take precedence: the later layer comes first, then the
    // base file's common entry, then the one for this system.
    EXPECT_EQ(sans->getFileNames(), (std::vector<std::string>{"first.ttf", "a.ttf", "b.ttf"}));
    float size = 0.f;
    EXPECT_TRUE(registry.nameToSize("Small", size));
    EXPECT_FLOAT_EQ(size, 7.5f);
    // Huge was declared without a size attribute, so it is not recorded, and createFont() further
    // down fails on it.
    EXPECT_FALSE(registry.nameToSize("Huge", size));
    // A size word in a family name makes an entry of that size, not a template.
    EXPECT_NE(registry.getMatchingFontDesc(QDFontDescriptor("SansSerif", "Small", 0)), nullptr);

    // Closest template: bold for bold-italic; nothing for a family without one.
    const QDFontDescriptor* closest = registry.getClosestFontTemplate(
        QDFontDescriptor("SansSerif", "TEMPLATE", QDFontGL::BOLD | QDFontGL::ITALIC));
    ASSERT_NE(closest, nullptr);
    // The bold template is preferred to the plain one because it shares a style bit with the
    // request. Having a template of another family is not enough, as the null for Serif shows.
    EXPECT_EQ(closest->getStyle(), QDFontGL::BOLD);
    EXPECT_EQ(registry.getClosestFontTemplate(QDFontDescriptor("Serif", "TEMPLATE", 0)), nullptr);
    EXPECT_EQ(registry.createFont(QDFontDescriptor("SansSerif", "Huge", 0)), nullptr);
    EXPECT_TRUE(capture.contains("createFont unrecognized size Huge"));
}

class QDFontTest : public QDRenderGLTest
{
protected:
    // This hides the base class's static function, and googletest runs just the one it finds here,
    // so the base setup has to be called by hand. It goes first to have the GL context ready for
    // the font manager.
    static void SetUpTestSuite()
    {
        QDRenderGLTest::SetUpTestSuite();
        QDFontManager::initClass();
    }
};

// The page side depends on the widest character: 10 gives 256, 13 already needs 512, and 40 stays
// at 512. A width of 0 still yields a small page of 2.
TEST_F(QDFontTest, AtlasPacking)
{
    struct Case
    {
        int maxWidth;
        int pageSize;
    } cases[] = {{0, 2}, {10, 256}, {13, 512}, {40, 512}};
    for (const Case& c : cases)
    {
        QDFontBitmapCache cache;
        cache.init(2, c.maxWidth, 10);
        int x = 0, y = 0, page = 0;
        cache.nextOpenPos(5, x, y, page);
        EXPECT_EQ(cache.getBitmapWidth(), c.pageSize) << c.maxWidth;
        // The first glyph starts at 1, not 0, which leaves a one-pixel margin at the page's edge.
        EXPECT_EQ(x, 1);
        EXPECT_EQ(y, 1);
        EXPECT_EQ(page, 0);
        // Asking for a page that has not been opened gives null.
        EXPECT_EQ(cache.getImageRaw(1), nullptr);
    }
    QDFontBitmapCache cache;
    cache.init(2, 10, 10);
    int x = 0, y = 0, page = 0;
    cache.nextOpenPos(5, x, y, page);
    cache.nextOpenPos(248, x, y, page);
    // The start at 1, the width of 5 and a gap of 1 make 7. The glyph of 248 placed there then
    // brings the cursor to 7 + 248 + 1 = 256, the full page width.
    EXPECT_EQ(x, 7);
    // Exactly filling the rest of the row starts a new one.
    cache.nextOpenPos(0, x, y, page);
    EXPECT_EQ(x, 1);
    // Rows advance by the maximum height of 10 plus a gap of 1, so the second starts at 1 + 11 =
    // 12.
    EXPECT_EQ(y, 12);
    // Rows run out: a new page.
    for (int i = 0; i < 30; ++i)
    {
        // A width of 255 needs a row to itself, so 30 calls ask for 30 rows of 11 pixels, 330 in
        // all: too many for the first page, but not enough for a third.
        cache.nextOpenPos(255, x, y, page);
    }
    EXPECT_EQ(cache.getNumPages(), 2u);
    EXPECT_EQ(page, 1);
    // Texel (0, 0) lies in the margin, so it still shows how a new page is filled: first component
    // full, second component zero.
    const std::uint8_t* texel = cache.getImageRaw(0)->getData();
    EXPECT_EQ(texel[0], 255);
    EXPECT_EQ(texel[1], 0);
}

TEST_F(QDFontTest, FacesFallbacksAndMissingGlyphs)
{
    QDPointer<QDFontFreetype> mono = new QDFontFreetype();
    ASSERT_TRUE(mono->loadFace(kMono, 8.f, 96.f, 96.f, 2, false));
    // Glyph 0 already sits at the first atlas position, (1, 1), so loading the face put it there
    // before any character was asked for.
    const QDFontGlyphInfo* zero = mono->getGlyphInfo(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->mXBitmapOffset, 1);
    EXPECT_EQ(zero->mYBitmapOffset, 1);

    // A character that the monospace face lacks and the sans face has.
    QDPointer<QDFontFreetype> sans = new QDFontFreetype();
    // 600 points at 96 dots per inch is 600 * 96 / 72 = 800 pixels per em. The last argument marks
    // the face as a fallback: it opens no atlas pages of its own, because its glyphs go into the
    // atlas of the face that asks.
    ASSERT_TRUE(sans->loadFace(kSans, 600.f, 96.f, 96.f, 2, true));
    EXPECT_EQ(sans->getFontBitmapCache()->getNumPages(), 0u);
    FT_Face monoFace = nullptr;
    FT_Face sansFace = nullptr;
    // FreeType returns 0 for success, hence ASSERT_FALSE. These two raw faces serve the search
    // below and are closed right after it.
    ASSERT_FALSE(FT_New_Face(gFTLibrary, kMono.c_str(), 0, &monoFace));
    ASSERT_FALSE(FT_New_Face(gFTLibrary, kSans.c_str(), 0, &sansFace));
    wchar_t onlyInSans = 0;
    // Looks for a glyph more than half an em high, which at 800 pixels per em means over 400
    // pixels. FT_Get_Char_Index gives 0 for a character the face lacks, and the glyph is loaded
    // just after both index checks have passed, since the metrics test reads the loaded slot.
    for (wchar_t c = 0x2000; c < 0x2c00 && !onlyInSans; ++c)
    {
        if (!FT_Get_Char_Index(monoFace, FT_ULong(c)) && FT_Get_Char_Index(sansFace, FT_ULong(c)) &&
            !FT_Load_Char(sansFace, FT_ULong(c), FT_LOAD_NO_SCALE) &&
            sansFace->glyph->metrics.height > sansFace->units_per_EM / 2)
        {
            onlyInSans = c;
        }
    }
    FT_Done_Face(monoFace);
    FT_Done_Face(sansFace);
    ASSERT_NE(onlyInSans, 0);

    std::size_t before = mono->getGlyphCount();
    const QDFontGlyphInfo* missing = mono->getGlyphInfo(0x10FFF0);
    // The code point lies in a private use area, so the face has no glyph for it and index 0
    // stands in. The result is cached: a second request returns the same pointer and the count
    // grows by one, not two.
    EXPECT_EQ(missing->mGlyphIndex, 0u);
    EXPECT_EQ(mono->getGlyphInfo(0x10FFF0), missing);
    EXPECT_EQ(mono->getGlyphCount(), before + 1);

    // The fallback renders at its own size, here taller than a whole page of
    // the mono face's atlas: the bitmap is cut at the page's edge, never
    // written past it.
    mono->setFallbackFonts({sans});
    const QDFontGlyphInfo* big = mono->getGlyphInfo(onlyInSans);
    ASSERT_NE(big, nullptr);
    EXPECT_NE(big->mGlyphIndex, 0u);
    EXPECT_GT(big->mHeight, mono->getFontBitmapCache()->getBitmapHeight());
    // Page numbers start at 0, so a glyph on the last page has a number one below the page count.
    EXPECT_EQ(mono->getFontBitmapCache()->getNumPages(), 1u + std::size_t(big->mBitmapNum));

    qdtest::LogCapture capture;
    mono->reset(96.f, 96.f);
    EXPECT_EQ(capture.count("no fallback fonts present"), 0u);
    QDPointer<QDFontFreetype> lone = new QDFontFreetype();
    ASSERT_TRUE(lone->loadFace(kSans, 8.f, 96.f, 96.f, 2, false));
    // Resetting a face without fallbacks logs a message, while the reset of the face above, which
    // has one, must not.
    lone->reset(96.f, 96.f);
    EXPECT_EQ(capture.count("QDFontGL::reset(), no fallback fonts present"), 1u);

    QDPointer<QDFontFreetype> broken = new QDFontFreetype();
    // An XML file is no font, so loading fails. The object must still answer afterwards, with a
    // null glyph and zero kerning.
    EXPECT_FALSE(broken->loadFace(sourceDir() + "/newview/fonts/fonts.xml", 8.f, 96.f, 96.f, 2, false));
    EXPECT_EQ(broken->getGlyphInfo(L'a'), nullptr);
    EXPECT_EQ(broken->getXKerning(L'A', L'V'), 0.f);
}

TEST_F(QDFontTest, RegistryDrawsTextWithInkInsideItsBox)
{
    // Clears whatever registry an earlier test may have left before a new one is assigned.
    QDFontGL::destroyDefaultFonts();
    QDFontGL::sFontRegistry = new QDFontRegistry(true);
    ASSERT_TRUE(QDFontGL::sFontRegistry->parseFontInfo(sourceDir() + "/newview/fonts/fonts.xml"));
    QDFontGL* font = QDFontGL::getFont(QDFontDescriptor("SansSerif", "Huge", 0));
    ASSERT_NE(font, nullptr);
    // The default family's files follow as fallbacks.
    EXPECT_GE(font->getFace()->getFallbackFonts().size(), 3u);
    QDFontGL* underlined = QDFontGL::getFont(QDFontDescriptor("SansSerif", "Huge", QDFontGL::UNDERLINE));
    ASSERT_NE(underlined, nullptr);
    // Underlining needs no glyphs of its own, so the two fonts share one face although they were
    // requested with different styles.
    EXPECT_EQ(underlined->getFace(), font->getFace());
    qdtest::LogCapture capture;
    EXPECT_EQ(QDFontGL::getFont(QDFontDescriptor("Fantasy", "Huge", 0)), nullptr);
    EXPECT_TRUE(capture.contains("createFont failed, no template found for Fantasy style [0]"));

    // Text is drawn in the user interface's GL state, blending on.
    QDGLSUIDefault uiState;
    context()->bindWindow(0, 0, 64, 255);
    const std::wstring text = L"Hg Quality";
    float width = font->getWidthF32(text.c_str());
    EXPECT_GT(width, 60.f);
    const float x = 20.f;
    const float y = 100.f;
    float rightX = 0.f;
    EXPECT_EQ(font->render(text, 0, x, y, QDColor4(1.f, 1.f, 1.f, 1.f), QDFontGL::LEFT, QDFontGL::BASELINE,
                           QDFontGL::NORMAL, QDFontGL::SHADOW_NONE, INT_MAX, INT_MAX, &rightX),
              std::int32_t(text.size()));
    // The reported right edge and the measured width come from separate calls, so a difference of
    // up to 2 pixels is allowed.
    EXPECT_NEAR(rightX - x, width, 2.f);
    // Drawing is batched; without this flush the pixels would be read before the text reaches the
    // framebuffer.
    gGL.flush();
    auto pixels = context()->readRGBA(0, 0, qdtest::GLContext::WIDTH, qdtest::GLContext::HEIGHT);
    qdtest::writeTestPicture("qdrender_text", pixels, qdtest::GLContext::WIDTH, qdtest::GLContext::HEIGHT);
    Box ink = inkBox(pixels, qdtest::GLContext::WIDTH, qdtest::GLContext::HEIGHT);
    ASSERT_FALSE(ink.empty());
    // One pixel of slack on each side allows for rounding and smoothed edges. With x at 20, ink
    // may begin at 19.
    EXPECT_GE(ink.left, int(x) - 1);
    EXPECT_LE(ink.right, int(x + width) + 1);
    EXPECT_GE(ink.bottom, int(y - std::ceil(font->getDescenderHeight())) - 1);
    EXPECT_LE(ink.top, int(y + std::ceil(font->getAscenderHeight())) + 1);
    // The descender of g reaches below the baseline.
    EXPECT_LT(ink.bottom, int(y));

    // Right alignment ends the text at x.
    context()->bindWindow(0, 0, 64, 255);
    font->render(L"Right", 0, 200.f, 50.f, QDColor4(1.f, 1.f, 1.f, 1.f), QDFontGL::RIGHT);
    gGL.flush();
    ink = inkBox(context()->readRGBA(0, 0, qdtest::GLContext::WIDTH, qdtest::GLContext::HEIGHT),
                 qdtest::GLContext::WIDTH, qdtest::GLContext::HEIGHT);
    EXPECT_LE(ink.right, 201);
    EXPECT_GE(ink.right, 195);

    // Clipping with an ellipsis draws fewer characters and the dots after.
    context()->bindWindow(0, 0, 64, 255);
    std::int32_t drawn =
        font->render(L"A long line of text", 0, 10.f, 50.f, QDColor4(1.f, 1.f, 1.f, 1.f), QDFontGL::LEFT,
                     QDFontGL::BASELINE, QDFontGL::NORMAL, QDFontGL::SHADOW_SOFT, INT_MAX, 80, &rightX, true);
    // The string has 19 characters, so fewer than 19 proves that it was cut. The right edge, dots
    // included, must stay within 10 + 80 plus one pixel.
    EXPECT_GT(drawn, 0);
    EXPECT_LT(drawn, 19);
    EXPECT_LE(rightX, 10.f + 80.f + 1.f);
    gGL.flush();
    qdtest::writeTestPicture("qdrender_text_ellipsis",
                             context()->readRGBA(0, 0, qdtest::GLContext::WIDTH, qdtest::GLContext::HEIGHT),
                             qdtest::GLContext::WIDTH, qdtest::GLContext::HEIGHT);
    QDFontGL::destroyDefaultFonts();
}

// The named getters must look the font up again once the registry changes. The pointer held here
// is not to be used after destroyDefaultFonts().
TEST_F(QDFontTest, NamedFontsFollowTheRegistry)
{
    // Asked for before the registry exists and after it is gone: never a stale font.
    QDFontGL::destroyDefaultFonts();
    EXPECT_EQ(QDFontGL::getFontSansSerif(), nullptr);
    QDFontGL::sFontRegistry = new QDFontRegistry(true);
    ASSERT_TRUE(QDFontGL::sFontRegistry->parseFontInfo(sourceDir() + "/newview/fonts/fonts.xml"));
    QDFontGL* font = QDFontGL::getFontSansSerif();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font, QDFontGL::getFont(QDFontDescriptor("SansSerif", "Medium", 0)));
    EXPECT_EQ(QDFontGL::getFontDefault(), font);
    QDFontGL::destroyDefaultFonts();
    EXPECT_EQ(QDFontGL::getFontSansSerif(), nullptr);
}

TEST_F(QDFontTest, FittingAndCaretPositions)
{
    QDFontGL font;
    ASSERT_TRUE(font.loadFace(kMono, 10.f, 96.f, 96.f, 2, false));
    // Monospace: every advance is the same whole number of pixels.
    float advance = font.getWidthF32(L"a") - 0.f;
    // The advance is rounded to whole pixels, as text layout does, so the widths below can be
    // given as multiples of one cell.
    float cell = std::floor(font.getFace()->getGlyphInfo(L'a')->mXAdvance + 0.5f);
    ASSERT_GT(cell, 4.f);
    EXPECT_GE(advance, cell);
    const wchar_t* text = L"hello world";
    // Room for "hello wo" and a little more.
    float width = cell * 8.f + 1.f;
    // Eight cells hold "hello wo". Both word modes go back to the break after the space, which
    // leaves 6 characters, while WRAP_ANYWHERE keeps all 8.
    EXPECT_EQ(font.maxDrawableChars(text, width, INT_MAX, QDFontGL::WRAP_WORDS_ONLY), 6);
    EXPECT_EQ(font.maxDrawableChars(text, width, INT_MAX, QDFontGL::WRAP_WORD_IF_POSSIBLE), 6);
    EXPECT_EQ(font.maxDrawableChars(text, width, INT_MAX, QDFontGL::WRAP_ANYWHERE), 8);
    EXPECT_EQ(font.maxDrawableChars(text, 1000.f), 11);
    EXPECT_EQ(font.maxDrawableChars(text, 1000.f, 4), 4);
    // A single word that does not fit has no break to go back to: words-only mode returns 0, and a
    // caller looping over lines must expect that. The other word mode cuts the word after 3
    // characters.
    EXPECT_EQ(font.maxDrawableChars(L"helloworld", cell * 3.f + 1.f, INT_MAX, QDFontGL::WRAP_WORDS_ONLY), 0);
    EXPECT_EQ(
        font.maxDrawableChars(L"helloworld", cell * 3.f + 1.f, INT_MAX, QDFontGL::WRAP_WORD_IF_POSSIBLE), 3);

    // Caret positions: the middle of a character decides in nearest mode.
    EXPECT_EQ(font.charFromPixelOffset(text, 0, cell * 2.f + cell * 0.4f), 2);
    // 2.6 cells lies past the middle of character 2, so nearest mode answers 3, where 2.4 cells
    // answers 2. With rounding off, 2.6 cells stays at 2.
    EXPECT_EQ(font.charFromPixelOffset(text, 0, cell * 2.f + cell * 0.6f), 3);
    EXPECT_EQ(font.charFromPixelOffset(text, 0, cell * 2.f + cell * 0.6f, float(INT_MAX), INT_MAX, false), 2);
    EXPECT_EQ(font.charFromPixelOffset(text, 0, 10000.f), 11);
    // Past the end of the text the result is its length, 11. When the limit of 5 characters ends
    // the search first, it is the index of the last one examined, 4.
    EXPECT_EQ(font.charFromPixelOffset(text, 0, 10000.f, float(INT_MAX), 5), 4);

    // From the end backwards: the last characters that fit.
    EXPECT_EQ(font.firstDrawableChar(text, cell * 3.f + 1.f, 11, 10), 8);
    // With room for three cells, the search back from index 10 keeps characters 8, 9 and 10. With
    // room for none it still returns the start index, so at least one character is shown.
    EXPECT_EQ(font.firstDrawableChar(text, 1.f, 11, 10), 10);
}
