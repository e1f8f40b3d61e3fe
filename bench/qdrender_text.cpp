// Glyphs drawn per second for a paragraph of cached glyphs, and the first
// rasterisation of 1,000 glyphs.
#include "qdfontfreetype.h"
#include "qdfontgl.h"
#include "qdrenderbench.h"

#include <string>

namespace
{

const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

const std::wstring kParagraph =
    L"The quick brown fox jumps over the lazy dog while five boxing wizards jump quickly; "
    L"pack my box with five dozen liquor jugs and sphinx of black quartz, judge my vow.";

void BM_DrawCachedParagraph(benchmark::State& state)
{
    if (!qdBenchGLReady(state))
    {
        return;
    }
    // The font manager is set up before a font is created or loaded.
    QDFontManager::initClass();
    QDFontGL font;
    if (!font.loadFace(kSans, 9.f, 96.f, 96.f, 2, false))
    {
        state.SkipWithError("no DejaVu Sans");
        return;
    }
    // Glyphs are generated and the paragraph measured ahead of the loop, so the timed draws work
    // from glyphs already in the cache.
    font.generateASCIIglyphs();
    font.getWidthF32(kParagraph.c_str());
    std::int64_t glyphs = 0;
    for (auto _ : state)
    {
        for (int line = 0; line < 10; ++line)
        {
            // The total is summed from what render returns, not from the string length. Ten lines
            // sit 12 units apart, from 0 to 108.
            glyphs += font.render(kParagraph, 0, 0.f, float(line * 12), QDColor4(1.f, 1.f, 1.f, 1.f));
        }
        gGL.flush();
        glFinish();
    }
    state.counters["glyphs/s"] = benchmark::Counter(double(glyphs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawCachedParagraph)->Unit(benchmark::kMillisecond);

void BM_FirstRasterisation1000(benchmark::State& state)
{
    if (!qdBenchGLReady(state))
    {
        return;
    }
    QDFontManager::initClass();
    QDPointer<QDFontFreetype> face = new QDFontFreetype();
    if (!face->loadFace(kSans, 12.f, 96.f, 96.f, 2, false))
    {
        state.SkipWithError("no DejaVu Sans");
        return;
    }
    // 1,000 characters that the face has: Latin, Greek and Cyrillic.
    std::vector<wchar_t> chars;
    // Starts at the first printable character after the space. A thousand consecutive codes end at
    // 0x408, well below the 0x2000 limit.
    for (wchar_t c = 0x21; chars.size() < 1000 && c < 0x2000; ++c)
    {
        chars.push_back(c);
    }
    std::int64_t glyphs = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Empties the cache off the clock, so each pass rasterises its glyphs again instead of
        // finding those of the pass before.
        face->resetBitmapCache();
        state.ResumeTiming();
        for (wchar_t c : chars)
        {
            // The result is ignored; asking for a glyph that is not cached is what causes it to be
            // rasterised.
            face->getGlyphInfo(c);
        }
        glFinish();
        glyphs += std::int64_t(chars.size());
    }
    state.counters["glyphs/s"] = benchmark::Counter(double(glyphs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FirstRasterisation1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
